// Speech in this process beside the engine's own program.
//
// First the voices `espeak-ng --voices` lists, each looked for by the
// search with its name, language, region and gender. Then a table: each
// sentence spoken here (the voice found by its language, the usual rate and
// pitch) against `espeak-ng -v VOICE -s RATE -p PITCH --stdout` with the
// same voice name, rate and pitch: by a fresh engine (a child forked before
// this process spoke anything) and by the running one (after the sentences
// before it); the frames both have that differ, by how much at most, and
// the frames only the program has at its end (it asks for a pause after
// the text). Then the time of 20 sentences spoken here against the program
// run once for each with `-w FILE`.
//
// Needs espeak-ng on the PATH; the program's files go to a private folder
// under /tmp, removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/platform_speech.h"
#include "ui/speech/speech.h"

namespace {

struct Sentence {
  const char* language;
  const char* text;
};

const Sentence kSentences[] = {
    {"en", "The quick brown fox jumps over the lazy dog."},
    {"en", "Good morning, and welcome to the concert."},
    {"en", "Please turn to the second page of the score."},
    {"en", "The choir sings the first verse alone."},
    {"en", "Play it again, a little slower this time."},
    {"en", "Every good boy deserves fruit."},
    {"en", "The orchestra tunes to the oboe's A."},
    {"en", "Count four bars of rest before you come in."},
    {"en", "She sells sea shells by the sea shore."},
    {"en", "Thank you all for listening tonight."},
    {"fr", "Le vif renard brun saute par-dessus le chien paresseux."},
    {"fr", "Bonjour, et bienvenue au concert de ce soir."},
    {"fr", "Tournez la page, s'il vous plaît."},
    {"fr", "Le chœur chante le premier couplet seul."},
    {"fr", "Jouez-le encore une fois, un peu plus lentement."},
    {"fr", "Les violons entrent à la deuxième mesure."},
    {"fr", "Comptez quatre mesures de silence avant d'entrer."},
    {"fr", "Il pleut doucement sur la ville."},
    {"fr", "La flûte reprend le thème en mineur."},
    {"fr", "Merci à tous de votre écoute."},
};

constexpr int32_t kRate = 175;  // words a minute, the engine's usual
constexpr int32_t kPitch = 50;  // of its 0..100

struct Voice {
  int32_t number = 0;
  std::string name;
};

Voice VoiceFor(const char* language) {
  Voice v;
  v.number = FindSpeechVoice(nullptr, language, "", -1, -1, -1, 1);
  char name[256] = "", locale[256] = "";
  if (v.number > 0) PlatformSpeechVoiceAttributes(v.number, name, sizeof name, locale, sizeof locale, nullptr, nullptr);
  v.name = name;
  return v;
}

// The program run without a shell; its standard output when wanted.
bool Run(const std::vector<std::string>& args, std::string* out) {
  int pipeFds[2] = {-1, -1};
  if (out && pipe(pipeFds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (out) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out) {
    close(pipeFds[1]);
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out->append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> ProgramArgs(const Voice& v, const char* text) {
  return {"espeak-ng", "-v", v.name, "-s", std::to_string(kRate), "-p", std::to_string(kPitch), text};
}

// The 16-bit samples of a WAV image and its rate; none when it is not one.
std::vector<int16_t> WavSamples(const std::string& image, int32_t* rate) {
  std::vector<int16_t> samples;
  *rate = 0;
  if (image.size() < 12 || image.compare(0, 4, "RIFF") != 0 || image.compare(8, 4, "WAVE") != 0) return samples;
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(image[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(image[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(image[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(image[at + 3])) << 24;
  };
  for (size_t at = 12; at + 8 <= image.size();) {
    const uint32_t size = u32(at + 4);
    if (image.compare(at, 4, "fmt ") == 0 && at + 16 <= image.size()) *rate = static_cast<int32_t>(u32(at + 12));
    if (image.compare(at, 4, "data") == 0) {
      // Written to a pipe, the sizes cannot be filled in: the rest is data.
      const size_t n = std::min<size_t>(image.size() - at - 8, size) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), image.data() + at + 8, n * 2);
      return samples;
    }
    if (size > image.size() - at - 8) break;
    at += 8 + size + (size & 1);
  }
  return samples;
}

// The sentence spoken by an engine that has spoken nothing yet: in a child
// forked before this process spoke anything, its samples back through a pipe.
std::vector<int16_t> SpeakFresh(const Voice& v, const char* text) {
  std::vector<int16_t> samples;
  int fds[2];
  if (pipe(fds) != 0) return samples;
  const pid_t pid = fork();
  if (pid < 0) return samples;
  if (pid == 0) {
    close(fds[0]);
    std::vector<int16_t> spoken;
    int32_t rate = 0;
    if (PlatformSelectSpeechVoiceNumber(v.number)) {
      PlatformSetSpeechRate(kRate);
      PlatformSetSpeechBasePitch(kPitch);
      PlatformSpeakAtEngineRate(text, &spoken, &rate);
    }
    const char* at = reinterpret_cast<const char*>(spoken.data());
    for (size_t left = spoken.size() * 2; left > 0;) {
      const ssize_t n = write(fds[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  samples.resize(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct Difference {
  int64_t differ = 0, maxDiff = 0, extra = 0, extraPeak = 0;
};

// The frames both have that differ, by how much at most, and the frames
// only the program has at the end (negative: only ours) with their peak.
Difference Differences(const std::vector<int16_t>& here, const std::vector<int16_t>& program) {
  Difference d;
  const size_t common = std::min(here.size(), program.size());
  for (size_t i = 0; i < common; ++i) {
    const int64_t e = std::abs(static_cast<int64_t>(here[i]) - program[i]);
    d.differ += e != 0;
    d.maxDiff = std::max(d.maxDiff, e);
  }
  const std::vector<int16_t>& longer = here.size() > program.size() ? here : program;
  for (size_t i = common; i < longer.size(); ++i) d.extraPeak = std::max<int64_t>(d.extraPeak, std::abs(longer[i]));
  d.extra = static_cast<int64_t>(program.size()) - static_cast<int64_t>(here.size());
  return d;
}

// Each sentence by a fresh engine; none is spoken in this process.
std::vector<std::vector<int16_t>> FreshSamples() {
  std::vector<std::vector<int16_t>> all;
  for (const Sentence& s : kSentences) all.push_back(SpeakFresh(VoiceFor(s.language), s.text));
  return all;
}

void Compare(const std::vector<std::vector<int16_t>>& fresh) {
  std::printf("%-3s %-56s %7s | %-37s | %-40s | %s\n", "lng", "sentence", "program", "fresh engine: frames differ max extra",
              "running engine: frames differ max extra", "voice");
  int64_t freshDiffer = 0, runningDiffer = 0, compared = 0;
  size_t index = 0;
  for (const Sentence& s : kSentences) {
    const std::vector<int16_t>& first = fresh[index++];
    const Voice v = VoiceFor(s.language);
    if (v.number <= 0 || !PlatformSelectSpeechVoiceNumber(v.number)) {
      std::printf("%s: no voice\n", s.language);
      continue;
    }
    PlatformSetSpeechRate(kRate);
    PlatformSetSpeechBasePitch(kPitch);
    std::vector<int16_t> running;
    int32_t hereRate = 0;
    PlatformSpeakAtEngineRate(s.text, &running, &hereRate);
    std::vector<std::string> args = ProgramArgs(v, s.text);
    args.insert(args.end() - 1, "--stdout");
    std::string image;
    int32_t programRate = 0;
    const std::vector<int16_t> program = Run(args, &image) ? WavSamples(image, &programRate) : std::vector<int16_t>{};
    if (program.empty() || programRate != hereRate) {
      std::printf("%s: the program gave no samples at %d Hz (%d)\n", s.text, hereRate, programRate);
      continue;
    }
    const Difference f = Differences(first, program), r = Differences(running, program);
    freshDiffer += f.differ;
    runningDiffer += r.differ;
    compared += static_cast<int64_t>(std::min(first.size(), program.size()));
    std::printf("%-3s %-56.56s %7zu | %7zu %6lld %5lld %+6lld | %7zu %6lld %5lld %+6lld | %s, end peak %lld/%lld\n",
                s.language, s.text, program.size(), first.size(), static_cast<long long>(f.differ),
                static_cast<long long>(f.maxDiff), static_cast<long long>(f.extra), running.size(),
                static_cast<long long>(r.differ), static_cast<long long>(r.maxDiff), static_cast<long long>(r.extra), v.name.c_str(),
                static_cast<long long>(f.extraPeak), static_cast<long long>(r.extraPeak));
  }
  std::printf("frames compared %lld: differing from the program %lld (fresh engine), %lld (running engine)\n\n",
              static_cast<long long>(compared), static_cast<long long>(freshDiffer),
              static_cast<long long>(runningDiffer));
}

// The voices as the program lists them: their count beside the search's.
void CompareVoiceLists() {
  std::string listing;
  if (!Run({"espeak-ng", "--voices"}, &listing)) {
    std::printf("espeak-ng --voices failed\n");
    return;
  }
  int32_t programVoices = -1;  // the heading line
  std::vector<std::string> missing;
  size_t from = 0;
  while (from < listing.size()) {
    size_t end = listing.find('\n', from);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(from, end - from);
    from = end + 1;
    if (line.empty()) continue;
    if (++programVoices == 0) continue;
    // "Pty Language Age/Gender VoiceName File Other Languages"
    char language[64] = "", ageGender[16] = "", name[128] = "";
    if (std::sscanf(line.c_str(), "%*d %63s %15s %127s", language, ageGender, name) != 3) continue;
    std::string code = language;
    std::string region;
    if (const size_t dash = code.find('-'); dash != std::string::npos) {
      region = code.substr(dash + 1);
      code.resize(dash);
    }
    const char g = ageGender[std::strlen(ageGender) - 1];
    const int32_t gender = g == 'M' ? 1 : g == 'F' ? 2 : -1;
    // Names with spaces are written with underscores.
    std::string spaced = name;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    if (FindSpeechVoice(spaced.c_str(), code.c_str(), region.c_str(), gender, -1, -1, 1) == 0 &&
        FindSpeechVoice(name, code.c_str(), region.c_str(), gender, -1, -1, 1) == 0)
      missing.push_back(line);
  }
  std::printf("voices: %d listed by the program, %d by the search, %zu of the program's not found by their name, "
              "language, region and gender\n",
              programVoices, PlatformSpeechVoiceCount(), missing.size());
  for (const std::string& line : missing) std::printf("  not found: %s\n", line.c_str());
  std::printf("\n");
}

void BM_TwentySentencesHere(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    for (const Sentence& s : kSentences) {
      SelectVoice(static_cast<int16_t>(VoiceFor(s.language).number));
      ResetSpeech();  // the usual rate and pitch, kRate and kPitch
      uint32_t rate = 0;
      uint8_t stereo = 0, isSigned = 0;
      int16_t bits = 0;
      Handle said = OxelSayOnMemory(s.text, 0, &rate, &stereo, &bits, &isSigned);
      frames += said ? GetHandleSize(said) / 2 : 0;
      DisposeHandle(said);
    }
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TwentySentencesHere)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TwentySentencesWithTheProgram(benchmark::State& state) {
  char pattern[] = "/tmp/cavelo-speech-bench-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (!folder) {
    state.SkipWithError("no private folder");
    return;
  }
  const std::string file = std::string(folder) + "/said.wav";
  int failed = 0;
  for (auto _ : state) {
    for (const Sentence& s : kSentences) {
      std::vector<std::string> args = ProgramArgs(VoiceFor(s.language), s.text);
      args.insert(args.end() - 1, {"-w", file});
      failed += Run(args, nullptr) ? 0 : 1;
    }
  }
  std::filesystem::remove_all(folder);
  if (failed) state.SkipWithError("espeak-ng failed");
}
BENCHMARK(BM_TwentySentencesWithTheProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!PlatformSpeechAvailable()) {
    std::fprintf(stderr, "no speech engine\n");
    return 1;
  }
  CompareVoiceLists();
  const std::vector<std::vector<int16_t>> fresh = FreshSamples();  // before this process speaks
  Compare(fresh);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
