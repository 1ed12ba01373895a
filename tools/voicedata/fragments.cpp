// cavelo-voicedata fragments TABLE OUTPUT [--parametric-only]: reads the
// fragment table, computes the spectral fragments' spectra, writes the
// fragments file and reads it back: a file that does not reload as its
// table is not written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/tool_cli.h"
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

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return !in.bad();
}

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
  if (!ReadText(table, &text)) {
    std::fprintf(stderr, "%s: %s: cannot be read\n", kTool.name, table.c_str());
    return tools::kExitFailure;
  }
  std::vector<FragmentTableRow> rows;
  if (!ParseFragmentTable(text, &rows, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, table.c_str(), error.c_str());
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
    std::fprintf(stderr, "%s: the file built from %s does not read back whole\n", kTool.name, table.c_str());
    return tools::kExitFailure;
  }
  const std::string temporary = output + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written || std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "%s: %s: cannot be written\n", kTool.name, output.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}
