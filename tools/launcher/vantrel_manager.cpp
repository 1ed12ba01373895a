// vantrel-manager: started by the desktop with the documents to open (or to
// print, with --print). Each document's request goes to the command file of
// the application that handles it, which is then woken or started; the
// program ends at once with status 0, whatever became of the requests.
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "launcher/app_delegate.h"

namespace {

const tools::ToolDescription kTool = {
    "vantrel-manager", "[--print] FILE...",
    "Passes each FILE to the application that handles it, as the desktop's \"open\"\n"
    "does: scores, MIDI and MusicXML files and play lists join the running Cavelo\n"
    "Player's list after its current entry, or start the player. PDF and QND files\n"
    "go to their own applications. Requests that no application takes wait for\n"
    "its next start.",
    "  --print            ask for the files to be printed instead of opened\n"};

}  // namespace

int main(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  bool print = false;
  std::vector<std::string> files;
  while (args.Next()) {
    if (args.Flag("--print", &print) || args.Operands(&files)) continue;
    args.Unknown();
  }
  if (args.Stopped()) return args.ExitStatus();
  AppDelegate delegate;
  return NSApplicationMain(delegate, print, files);
}
