// cavelo-voicedata SUBCOMMAND ...: builds the singing voice's data files from
// their sources at build time.
#include <cstdio>
#include <cstring>

#include "common/tool_cli.h"
#include "voicedata/voicedata.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
};

constexpr Subcommand kSubcommands[] = {
    {"rules", voicedata::RunRules},
};

const tools::ToolDescription kTool = {
    "cavelo-voicedata", "SUBCOMMAND [OPTIONS]",
    "Builds the singing voice's data files from their sources. Subcommands:\n"
    "  rules --english LEXICON --table SAMPA_TABLE OUT.dic\n"
    "        learns English pronunciation rules from a pronouncing lexicon and writes\n"
    "        them as a compiled rule file; prints the held-out figures.\n"
    "Each subcommand answers --help.",
    ""};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (const Subcommand& s : kSubcommands)
      if (std::strcmp(argv[1], s.name) == 0) return s.run(argc - 1, argv + 1);
  }
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) args.Unknown();
  if (args.Stopped()) return args.ExitStatus();
  args.Require(false, "subcommand");
  return args.ExitStatus();
}
