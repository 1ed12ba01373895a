// cavelo-voicedata fragments TABLE OUTPUT [--parametric-only]: reads the
// fragment table, computes the spectral fragments' spectra, writes the
// fragments file and reads it back: a file that does not reload as its
// table is not written.
#include <cstdio>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "rescomp/tool_io.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voicedata/subcommands.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-voicedata fragments", "TABLE OUTPUT [--parametric-only]",
    "Builds a voice fragments file from a fragment table (tab-separated; see data/voice/fragments.tsv):\n"
    "each row becomes a parametric fragment, and a row with a spectrum form also a spectral one\n"
    "(256 bins computed from its formants) stored in that form. The file is read back before it is\n"
    "kept.",
    "  --parametric-only  every fragment parametric (no spectra)\n"};

constexpr char kName[] = "cavelo-voicedata";

}  // namespace

int RunFragments(int argc, char** argv) {
  std::string table, output;
  bool parametricOnly = false;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Flag("--parametric-only", &parametricOnly) || args.Operand(&table) || args.Operand(&output)) continue;
    args.Unknown();
  }
  args.Require(!table.empty(), "TABLE");
  args.Require(!output.empty(), "OUTPUT");
  if (args.Stopped()) return args.ExitStatus();

  std::string text, error;
  if (!ReadFileBytes(table, text, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kName, table.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  std::vector<FragmentTableRow> rows;
  if (!ParseFragmentTable(text, &rows, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kName, table.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  std::vector<BuiltFragment> built = BuildFragmentRecords(rows, parametricOnly);
  const std::string file = WriteVoiceFragmentsText(built, 1);
  VoiceFragmentSet check{1, nullptr};
  const bool reloads = ReadVoiceFragmentsBytes(&check, reinterpret_cast<const uint8_t*>(file.data()),
                                               static_cast<int32_t>(file.size())) == 1 &&
                       FragmentCount(&check) == static_cast<int32_t>(built.size());
  FreeFragmentSet(&check);
  FreeBuiltFragments(&built);
  if (!reloads) {
    std::fprintf(stderr, "%s: the file built from %s does not read back whole\n", kName, table.c_str());
    return tools::kExitFailure;
  }
  if (!WriteOutputBytes(output, file, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kName, output.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}
