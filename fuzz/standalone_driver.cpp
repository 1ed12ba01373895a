// A small mutation driver for fuzz targets when libFuzzer is not in use.
// Usage: target [--seconds=N] [--seed=N] [file-or-folder ...]
// Every input file is replayed first; then inputs are mutated from them (or
// from random bytes when none was given) until the time is up. A crash stops
// the process under the sanitizers, and the input that caused it is written
// to "crash-input" in the current folder first.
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

namespace {

std::vector<uint8_t> gCurrent;

void SaveCurrent() {
  if (FILE* f = std::fopen("crash-input", "wb")) {
    std::fwrite(gCurrent.data(), 1, gCurrent.size(), f);
    std::fclose(f);
  }
}

void RunOne(const std::vector<uint8_t>& input) {
  gCurrent = input;
  // A copy of exactly the input's size, so reads past its end are caught.
  std::vector<uint8_t> copy(input);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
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
  std::atexit(SaveCurrent);
  std::at_quick_exit(SaveCurrent);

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int k = 0; k < 64; ++k, ++runs) {
      std::vector<uint8_t> input = Mutate(inputs[rng() % inputs.size()], rng);
      RunOne(input);
      // Keep a few mutants as new bases so that mutations can stack.
      if (inputs.size() < 4096 && rng() % 32 == 0) inputs.push_back(std::move(input));
    }
  }
  gCurrent.clear();
  std::printf("fuzz: %llu runs, no crash\n", static_cast<unsigned long long>(runs));
  std::remove("crash-input");
  return 0;
}
