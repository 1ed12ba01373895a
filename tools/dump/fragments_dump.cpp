// cavelo-dump --fragments [FILE]: a voice fragments file as the singing
// voice loads it (sorted, spectral formants filled), one line a fragment.
#include <cstdio>
#include <string>
#include <vector>

#include "common/app_folder.h"
#include "common/tool_cli.h"
#include "rescomp/tool_io.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"

namespace {

std::string Numbers(const char* label, const float* values, int32_t count) {
  std::string text = std::string(" ") + label;
  for (int32_t i = 0; i < count; ++i) text += " " + FormatFragmentNumber(values[i]);
  return text;
}

std::string FragmentLine(const VoiceFragment& f) {
  std::string line = std::string(f.name, strnlen(f.name, sizeof f.name)) + " kind " + std::to_string(f.kind) +
                     " weight " + std::to_string(f.weight) + " duration " + FormatFragmentNumber(f.duration);
  if (f.voiceOwn) line += " voice";
  if (f.parametric) {
    float values[kFragmentTrackCount];
    for (int32_t i = 0; i < kFragmentTrackCount; ++i) values[i] = f.variant.parametric.tracks[i].Val;
    return line + " parametric" + Numbers("F", values + kPrmF1, 6) + Numbers("B", values + kPrmB1, 6) +
           Numbers("A", values + kPrmA1, 6) + Numbers("AV", values + kPrmAV, 1) + Numbers("RL", values + kPrmRL, 1) +
           Numbers("ASP", values + kPrmASP, 1) + Numbers("AF", values + kPrmAF, 1);
  }
  const SpectralFragmentPart& s = f.variant.spectral;
  double sum = 0, peak = 0;
  const int64_t count = s.spectra ? int64_t{s.NbSpectre} * s.TailleSpectre : 0;
  for (int64_t i = 0; i < count; ++i) {
    sum += s.spectra[i];
    if (s.spectra[i] > peak) peak = s.spectra[i];
  }
  char text[160];
  std::snprintf(text, sizeof text, " spectral rows %d size %d step %d trans %d %d noise %d", s.NbSpectre,
                s.TailleSpectre, s.StepLength, s.BeginTrans, s.EndTrans, s.NoiseRatio);
  return line + text + Numbers("power", &s.PowerStart, 1) + " " + FormatFragmentNumber(s.PowerMax) +
         Numbers("lips", &s.CloseLips, 1) + Numbers("formants", s.formants, 6) + " peak " +
         FormatFragmentNumber(static_cast<float>(peak)) + " sum " + std::to_string(static_cast<long long>(sum));
}

}  // namespace

int DumpFragmentsFile(const char* tool, std::string path) {
  std::string reason;
  if (path.empty() && !tools::FindApplicationItem("Chorivox/Data/VoiceFragments.vsv", &path, &reason)) {
    std::fprintf(stderr, "%s: %s\n", tool, reason.c_str());
    return tools::kExitFailure;
  }
  std::string text;
  if (!ReadFileBytes(path, text, &reason)) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", tool, path.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: %s: cannot be read or is empty\n", tool, path.c_str());
    return tools::kExitFailure;
  }
  VoiceFragmentSet set{1, nullptr};
  if (!ReadVoiceFragmentsBytes(&set, bytes.data(), static_cast<int32_t>(bytes.size()))) {
    std::fprintf(stderr, "%s: %s: no fragment could be read (damaged or not a fragments file)\n", tool, path.c_str());
    return tools::kExitFailure;
  }
  std::string dump = "fragments " + std::to_string(FragmentCount(&set)) + " version " + std::to_string(set.version) + "\n";
  for (int32_t i = 0; i < FragmentCount(&set); ++i) dump += FragmentLine(*FragmentAt(&set, i)) + "\n";
  FreeFragmentSet(&set);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return tools::FinishStandardOutput(tool, 0);
}
