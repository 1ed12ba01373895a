// cavelo-guitardata pluck MODEL --string S --fret F [--slap A] [--position CM] [--play MODE] -o OUT.wav
// Until scores drive the plucked-string model, this renders one string of a
// model file to a 16-bit mono WAV: the model is read as the player reads it,
// prepared at the rate, fretted, plucked (or slapped) and rendered chunk by
// chunk through the instrument's own render.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "foundation/memory/memory.h"
#include "guitardata.h"
#include "platform/platform_regular_file.h"
#include "platform/wav_header.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/play_parameters.h"
#include "synth/strings/tagged_chunks.h"

namespace guitardata {

namespace {

const tools::ToolDescription kTool = {
    "cavelo-guitardata pluck", "MODEL --string S --fret F [--slap A] [--position CM] [--play MODE] -o OUT.wav",
    "Renders one string of a plucked-string model (an instrument file with the physical part\n"
    "\"IPHY\" at its top level, or an instrument chunk \"INST\" as scores embed it) to a 16-bit\n"
    "mono WAV: the string is fretted, plucked at the position (or slapped) and left to ring.\n"
    "With --play the strike levels, microphone rows and slap come from a play-mode file (its\n"
    "\"PLAY\" chunk); without it every strength plucks with the brightest wave tables over one\n"
    "period, half of it held.",
    "  --string S         the string, 1 for the model's first (its \"STRG\" 0)\n"
    "  --fret F           the fret, 0 for the open string\n"
    "  --slap A           slap amount 0..1 (default 0: a pluck)\n"
    "  --play MODE        the play-mode file to pluck with\n"
    "  --position CM      where the string is struck, in cm from the bridge (default a fifth\n"
    "                     of its length)\n"
    "  --strength V       strength 0..1 (default 0.8)\n"
    "  --seconds T        length of the sound, 0.01..60 (default 3)\n"
    "  --rate HZ          sample rate 8000..192000 (default 44100)\n"
    "  -o FILE            the WAV to write\n"};

bool ParseNumber(tools::Arguments& args, const std::string& text, const char* name, double low, double high,
                 double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(v >= low && v <= high)) {
    args.Fail("invalid value '%s' for %s (%g..%g)", text.c_str(), name, low, high);
    return false;
  }
  *value = v;
  return true;
}

bool ReadModelBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  FILE* f = OpenRegularFileStream(path.c_str(), "rb", &reason);
  if (!f) return false;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > (1U << 30)) break;
  }
  const bool failed = std::ferror(f) != 0 || bytes.size() > (1U << 30);
  std::fclose(f);
  if (failed) reason = "read error";
  return !failed;
}

// The model as the player reads it: an embedded instrument, or the physical
// part of an instrument file. 0 with the reason when it is no playable model.
PhysicalInstrument* ReadModel(const std::vector<uint8_t>& bytes, std::string& reason) {
  Handle file = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("gdpl"));
  if (!file) {
    reason = "out of memory";
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(*file, bytes.data(), bytes.size());
  PhysicalInstrument* p = CreatePhysicalInstrument();
  int16_t ok = 0;
  if (p) ok = FindChunk(file, 0, "INST", 0) >= 0 ? ReadInstrumentChunk(file, 0, p) : ReadPhysicalChunk(file, 0, p);
  DisposeHandle(file);
  if (p && ok && p->nbStrings > 0) return p;
  char why[160] = "no \"INST\" or \"IPHY\" chunk";
  if (p && ok) std::snprintf(why, sizeof why, "the model has no strings");
  if (p && !ok) ValidatePhysicalModel(p, why, sizeof why);
  reason = why;
  DisposePhysicalInstrument(p);
  return nullptr;
}

// Every strength plucks alike until play-mode files are read.
void SetDefaultPlay(PhysicalInstrument* p) {
  for (int32_t i = 0; i < kStrikeLevelCount; ++i) {
    StrikeLevel& s = p->playMode.strikeLevels[i];
    s.present = 1;
    s.bodyharmotilt = 1.0F;
    s.harmopower = 1.0F;
    s.harmolen = 1.0F;
    s.harmosustainratio = 0.5F;
  }
  PluckPlayMode& m = p->playMode;
  m.volMicRow1 = m.volMicRow2 = m.volMicRow3 = 1.0F;
  m.slapsize = 512;
  m.slappower = 0.5F;
  m.slapsharpness = 0.5F;
}

// The "PLAY" chunk of a play-mode file into the model, as the player reads it.
bool ReadPlayMode(const std::string& path, PhysicalInstrument* p, std::string& reason) {
  std::vector<uint8_t> bytes;
  if (!ReadModelBytes(path, bytes, reason)) return false;
  Handle file = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("gdpm"));
  if (!file) {
    reason = "out of memory";
    return false;
  }
  if (!bytes.empty()) std::memcpy(*file, bytes.data(), bytes.size());
  const bool ok = ReadStrumParameters(file, 0, p) != 0;
  DisposeHandle(file);
  if (!ok) reason = "no \"PLAY\" chunk";
  return ok;
}

bool WriteWav(const std::string& path, int32_t rate, const std::vector<int16_t>& samples, std::string& reason) {
  const std::vector<uint8_t> header = BuildWavHeader(rate, 16, 1, 0, static_cast<int64_t>(samples.size()) * 2);
  std::vector<uint8_t> data;
  data.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
    data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  ok = ok && (data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size());
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    reason = "write error";
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace

int PluckCommand(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  std::string model, out, slapText, positionText, strengthText, secondsText, playMode;
  int string = 0;
  int fret = -1;
  int rate = 44100;
  while (args.Next()) {
    if (args.Int("--string", 1, 32767, &string) || args.Int("--fret", 0, 32767, &fret) ||
        args.Int("--rate", 8000, 192000, &rate) || args.Value("--slap", &slapText) ||
        args.Value("--position", &positionText) || args.Value("--strength", &strengthText) ||
        args.Value("--seconds", &secondsText) || args.Value("--play", &playMode) || args.Value("-o", &out) ||
        args.Operand(&model)) {
      continue;
    }
    args.Unknown();
  }
  double slap = 0.0, position = -1.0, strength = 0.8, seconds = 3.0;
  if (!args.Stopped() && !slapText.empty()) ParseNumber(args, slapText, "--slap", 0.0, 1.0, &slap);
  if (!args.Stopped() && !positionText.empty()) ParseNumber(args, positionText, "--position", 0.0, 1000.0, &position);
  if (!args.Stopped() && !strengthText.empty()) ParseNumber(args, strengthText, "--strength", 0.0, 1.0, &strength);
  if (!args.Stopped() && !secondsText.empty()) ParseNumber(args, secondsText, "--seconds", 0.01, 60.0, &seconds);
  if (!args.Stopped()) args.Require(!model.empty(), "MODEL");
  if (!args.Stopped()) args.Require(string > 0, "--string S");
  if (!args.Stopped()) args.Require(fret >= 0, "--fret F");
  if (!args.Stopped()) args.Require(!out.empty(), "-o OUT.wav");
  if (args.Stopped()) return args.ExitStatus();

  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadModelBytes(model, bytes, reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, model.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  PhysicalInstrument* p = ReadModel(bytes, reason);
  if (!p) {
    std::fprintf(stderr, "%s: %s: not a playable model: %s\n", kTool.name, model.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  if (string > p->nbStrings) {
    std::fprintf(stderr, "%s: %s has %d strings (1..%d)\n", kTool.name, model.c_str(), p->nbStrings, p->nbStrings);
    DisposePhysicalInstrument(p);
    return tools::kExitUsage;
  }
  if (fret >= std::max<int>(p->strings[string - 1]->nbfrets, 1)) {
    std::fprintf(stderr, "%s: string %d of %s has frets 0..%d\n", kTool.name, string, model.c_str(),
                 std::max<int>(p->strings[string - 1]->nbfrets - 1, 0));
    DisposePhysicalInstrument(p);
    return tools::kExitUsage;
  }
  if (playMode.empty()) {
    SetDefaultPlay(p);
  } else if (!ReadPlayMode(playMode, p, reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, playMode.c_str(), reason.c_str());
    DisposePhysicalInstrument(p);
    return tools::kExitFailure;
  }
  PreparePhysicalInstrument(p, static_cast<float>(rate));
  ResetPhysicalInstrumentPlay(p);
  PluckedString* s = p->strings[string - 1];
  if (position < 0.0) position = s->lengthincm / 5.0;
  GlideString(s, s->nbfrets > 0 ? s->frets[fret] : 1.0F, 1.0F, 0.0F);
  ExciteString(p, s, static_cast<float>(position), static_cast<float>(strength), static_cast<float>(slap));

  // Chunks of about 5 ms, as the mixer asks for them; the other strings stay
  // silent.
  const int32_t chunk = std::max(1, static_cast<int32_t>(std::lround(rate / 200.0)));
  const auto total = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<int16_t> samples;
  samples.reserve(total);
  std::vector<int32_t> left(static_cast<size_t>(chunk));
  while (samples.size() < total) {
    std::fill(left.begin(), left.end(), 0);
    RenderPhysicalInstrument(p, left.data(), nullptr, chunk, 16, 1.0F);
    for (int32_t v : left) {
      if (samples.size() == total) break;
      samples.push_back(static_cast<int16_t>(std::clamp(v, -32768, 32767)));
    }
  }
  DisposePhysicalInstrument(p);
  if (!WriteWav(out, rate, samples, reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, out.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}

}  // namespace guitardata
