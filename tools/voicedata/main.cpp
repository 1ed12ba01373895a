// cavelo-voicedata SUBCOMMAND ARGUMENTS: the build's converter of the
// singing voice's data. Each subcommand reads authored sources from
// data/voice/ and writes the files the program reads.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/tool_cli.h"
#include "voicedata/subcommands.h"
#include "voicedata/voicedata.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};
constexpr Subcommand kSubcommands[] = {
    {"fragments", RunFragments, "TABLE OUTPUT [--parametric-only]: the voice fragments file from data/voice/fragments.tsv"},
    {"rules", voicedata::RunRules, "--english LEXICON --table SAMPA_TABLE OUT.dic: English rules from a lexicon"},
};

const tools::ToolDescription kTool = {
    "cavelo-voicedata", "SUBCOMMAND ARGUMENTS",
    "Builds the singing voice's data files from their authored sources. Subcommands:\n"
    "  fragments TABLE OUTPUT [--parametric-only]\n"
    "      writes the voice fragments file (\"VoiceFragments.vsv\") built from the fragment table:\n"
    "      spectral vowels, continuants and breath with their parametric twins, parametric\n"
    "      consonants; with --parametric-only every fragment parametric.\n"
    "Each subcommand answers --help.",
    ""};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-')
    for (const Subcommand& s : kSubcommands)
      if (std::strcmp(argv[1], s.name) == 0) return s.run(argc - 1, argv + 1);
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) args.Unknown();
  if (args.Stopped()) return args.ExitStatus();
  args.Require(false, "SUBCOMMAND");
  return args.ExitStatus();
}
