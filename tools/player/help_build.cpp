// cavelo-helpbuild: the build step that splits each language's combined help
// file into its linked pages, beside it. Not installed: its output is.
#include <cstdio>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "player/window/help_page_builder.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-helpbuild", "PRINTABLE...",
    "Splits each combined help file (printable.htm) into the linked pages it holds, written\n"
    "beside it with the template templates/template.htm of the folder above.",
    ""};

}  // namespace

int main(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  std::vector<std::string> files;
  while (args.Next()) {
    if (args.Operands(&files)) continue;
    args.Unknown();
  }
  if (args.Stopped()) return args.ExitStatus();
  if (files.empty()) {
    std::fprintf(stderr, "cavelo-helpbuild: no file named\n");
    return tools::kExitUsage;
  }
  int status = tools::kExitOk;
  for (const std::string& file : files) {
    bool skipped = false;
    const bool read = BuildHelpPages(file.c_str(), [&](const char* line) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), line);
      skipped = true;
    });
    if (!read) std::fprintf(stderr, "cavelo-helpbuild: cannot read %s\n", file.c_str());
    // Our own files build whole: a skipped page is a fault in them.
    if (!read || skipped) status = tools::kExitFailure;
  }
  return status;
}
