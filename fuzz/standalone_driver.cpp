// A small mutation driver for fuzz targets when libFuzzer is not in use.
// Usage: target [--seconds=N] [--seed=N] [file-or-folder ...]
// Every input file is replayed first; then inputs are mutated from them (or
// from random bytes when none was given) until N seconds after the start,
// and for at least a second (or N, if less) after the replay: a growing
// corpus takes its time from the mutation, not from the test command. When a run
// dies (a sanitizer report, an abort, a trap, a bad access), the input that
// caused it is written to "crash-input" in the current folder first.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present only when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// The input of the run under way. The target sees a copy, so this stays
// intact whatever the target overwrites.
const uint8_t* volatile gCurrentData = nullptr;
volatile size_t gCurrentSize = 0;

// Called from a sanitizer's death callback or a signal handler: only
// async-signal-safe calls.
void SaveCurrent() {
  const uint8_t* data = gCurrentData;
  if (!data) return;
  const int fd = open("crash-input", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (size_t done = 0, size = gCurrentSize; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void OnFatalSignal(int sig) {
  SaveCurrent();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The sanitizers report their own errors (and bad accesses, which they catch
// themselves) through the death callback; the signals they leave alone get
// our handler.
void InstallCrashSaver() {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);
  for (const int sig : {SIGABRT, SIGILL, SIGSEGV, SIGBUS, SIGFPE}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void RunOne(const std::vector<uint8_t>& input) {
  static const uint8_t kEmpty = 0;
  gCurrentData = input.empty() ? &kEmpty : input.data();
  gCurrentSize = input.size();
  // A copy of exactly the input's size, so reads past its end are caught.
  std::vector<uint8_t> copy(input);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
  gCurrentData = nullptr;
}

void AddInputs(const std::filesystem::path& path, std::vector<std::vector<uint8_t>>& inputs) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
      if (entry.is_regular_file()) AddInputs(entry.path(), inputs);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& base, std::mt19937_64& rng) {
  std::vector<uint8_t> out(base);
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    const size_t n = out.size();
    switch (rng() % 8) {
      case 0: if (n) out[rng() % n] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: if (n) out[rng() % n] = static_cast<uint8_t>(rng()); break;
      case 2: if (n) out.resize(rng() % n); break;
      case 3: out.insert(out.begin() + static_cast<std::ptrdiff_t>(n ? rng() % n : 0),
                         static_cast<uint8_t>(rng())); break;
      case 4: {  // an interesting value over 1, 2 or 4 bytes
        static const uint32_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                           0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        if (n) {
          const uint32_t v = kValues[rng() % (sizeof kValues / sizeof kValues[0])];
          const size_t width = size_t{1} << (rng() % 3);
          const size_t at = rng() % n;
          for (size_t b = 0; b < width && at + b < n; ++b)
            out[at + b] = static_cast<uint8_t>(v >> (8 * (width - 1 - b)));
        }
        break;
      }
      case 5: if (n > 1) {  // duplicate a chunk
          const size_t at = rng() % n, len = 1 + rng() % std::min<size_t>(n - at, 64);
          std::vector<uint8_t> chunk(out.begin() + static_cast<std::ptrdiff_t>(at),
                                     out.begin() + static_cast<std::ptrdiff_t>(at + len));
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(rng() % n), chunk.begin(), chunk.end());
        }
        break;
      case 6: if (n > 1) {  // erase a chunk
          const size_t at = rng() % n, len = 1 + rng() % std::min<size_t>(n - at, 64);
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                    out.begin() + static_cast<std::ptrdiff_t>(at + len));
        }
        break;
      default: for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(rng())); break;
    }
    if (out.size() > (1u << 20)) out.resize(1u << 20);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  uint64_t seed = 1;
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    else if (std::strncmp(argv[i], "--seed=", 7) == 0) seed = std::strtoull(argv[i] + 7, nullptr, 10);
    else AddInputs(argv[i], inputs);
  }
  std::remove("crash-input");
  InstallCrashSaver();

  const auto start = std::chrono::steady_clock::now();
  for (const auto& input : inputs) RunOne(input);
  RunOne({});

  std::mt19937_64 rng(seed);
  if (inputs.empty()) {
    for (int i = 0; i < 16; ++i) {
      std::vector<uint8_t> random(rng() % 512);
      for (auto& b : random) b = static_cast<uint8_t>(rng());
      inputs.push_back(random);
    }
  }
  const auto least = std::chrono::duration<double>(std::min(seconds, 1.0));
  const auto deadline = std::max(start + std::chrono::duration<double>(seconds),
                                 std::chrono::steady_clock::now() + least);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int k = 0; k < 64; ++k, ++runs) {
      std::vector<uint8_t> input = Mutate(inputs[rng() % inputs.size()], rng);
      RunOne(input);
      // Keep a few mutants as new bases so that mutations can stack.
      if (inputs.size() < 4096 && rng() % 32 == 0) inputs.push_back(std::move(input));
    }
  }
  std::printf("fuzz: %llu runs, no crash\n", static_cast<unsigned long long>(runs));
  return 0;
}
