// cavelo-player: the desktop program. It starts the layer and the engine in
// their fixed order, opens the program's resource files and runs the player
// window's main loop until a quit request (Ctrl-Q, the File menu's quit, or
// the desktop closing the program).
#include "common/tool_cli.h"
#include "player/player_startup.h"
#include "ui/application_entry.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-player", "",
    "Starts Cavelo Player on the desktop (an X11 display): the player window with\n"
    "its play list and score view. Ctrl-Q quits.",
    ""};

}  // namespace

int main(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) args.Unknown();
  if (args.Stopped()) return args.ExitStatus();
  SetPlayerMainProc(PlayerMain);
  return ApplicationEntry(argc, argv);
}
