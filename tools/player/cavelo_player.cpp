// cavelo-player: the desktop program. It starts the layer and the engine in
// their fixed order, opens the program's resource files and runs the player
// window's main loop until a quit request (Ctrl-Q, the File menu's quit, or
// the desktop closing the program). Files named on the command line (the
// desktop's "open with") reach the player as the desktop's open requests.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/tool_cli.h"
#include "player/player_startup.h"
#include "ui/application_entry.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-player", "[FILE...]",
    "Starts Cavelo Player on the desktop (an X11 display): the player window with\n"
    "its play list and score view. Each FILE (a score, a MIDI or MusicXML file, a\n"
    "play list) is opened as the desktop opens a file with the player. Ctrl-Q quits.",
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
  // The program changes folders while it starts: the names are made whole
  // against the folder it was started in.
  std::vector<std::string> whole;
  for (const std::string& file : files) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file, error);
    whole.push_back(error ? file : path.lexically_normal().string());
  }
  std::vector<char*> arguments = {argv[0]};
  for (std::string& file : whole) arguments.push_back(file.data());
  arguments.push_back(nullptr);
  SetPlayerMainProc(PlayerMain);
  return ApplicationEntry(static_cast<int>(whole.size() + 1), arguments.data());
}
