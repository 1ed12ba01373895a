// cavelo-guitardata COMMAND ...: the dispatch table of the subcommands.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/tool_cli.h"
#include "guitardata.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Command kCommands[] = {
    {"chunks", guitardata::ChunksCommand, "compile a chunk source into a tagged chunk file, or --dump one"},
    {"body", guitardata::BodyCommand, "write a body model's spectrum file \"NAME_IR.dat\""},
    {"strokes", guitardata::StrokesCommand, "write the synthesized stroke WAVs and their golpe-config.txt"},
    {"plectrum", guitardata::PlectrumCommand, "write the synthesized plectrum hits \"0.wav\" onward"},
    {"pluck", guitardata::PluckCommand, "render one string of a model, fretted and plucked, to a WAV"},
};

std::string Help() {
  std::string text =
      "Usage: cavelo-guitardata COMMAND [OPTIONS]\n"
      "Builds the plucked-string synthesizer's data (VtlSynth/Guitars/) from readable sources.\n"
      "\nCommands:\n";
  for (const Command& c : kCommands) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
    text += line;
  }
  text +=
      "\n'cavelo-guitardata COMMAND --help' describes a command.\n\nOptions:\n"
      "  --help             show this help and exit\n"
      "  --version          show the version and exit\n"
      "\nExit status: 0 on success, 1 when a file cannot be read or the output cannot be\n"
      "written, 2 for an unknown option or a bad value.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? tools::kExitOk : tools::kExitFailure;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("cavelo-guitardata (Cavelo Player) %s\n", CAVELO_VERSION);
    return std::fflush(stdout) == 0 ? tools::kExitOk : tools::kExitFailure;
  }
  if (argc < 2) {
    std::fprintf(stderr, "cavelo-guitardata: missing COMMAND\nTry 'cavelo-guitardata --help' for more information.\n");
    return tools::kExitUsage;
  }
  for (const Command& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  const bool option = argv[1][0] == '-' && argv[1][1] != '\0';
  std::fprintf(stderr, "cavelo-guitardata: unknown %s '%s'\nTry 'cavelo-guitardata --help' for more information.\n",
               option ? "option" : "command", argv[1]);
  return tools::kExitUsage;
}
