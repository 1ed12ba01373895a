// cavelo-player: starts the toolbox layer in its fixed order, shows the
// program's window and turns the event loop until the quit request
// (Ctrl-Q, or the desktop closing the window). Documents, the player window
// and its play list come with the player library; until then the window
// stays empty and no document is opened.
#include <cstdio>

#include "common/tool_cli.h"
#include "foundation/types.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "themes/loading/theme_folders.h"
#include "ui/application_entry.h"
#include "ui/events/command_files.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-player", "",
    "Starts Cavelo Player on the desktop (an X11 display). This build starts the\n"
    "toolbox layer and shows the program's window; Ctrl-Q quits.",
    ""};

bool gKeepRunning = true;

OSErr HandleQuit(const AppleEvent*, AppleEvent*, intptr_t) {
  gKeepRunning = false;
  return noErr;
}

void InitLayerServices() {
  StartToolboxLayer(0);
  LayerStartHook();
}

void DrawWindowContent(WindowRecord* window) {
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  SetPort(&window->port);
  Rect all{};
  GetWindowPortBounds(window, &all);
  EraseRect(&all);
  ValidWindowRgn(window->updateRgn);
  AddWindowDirtyRect(window, all.left, all.top, static_cast<int16_t>(all.right - 1),
                     static_cast<int16_t>(all.bottom - 1));
  SetPort(saved);
}

// The player always ends with its own theme, whatever "settings.txt" chose.
void ChoosePlayerTheme() {
  SetThemeOverride("Aqua107", nullptr);
  SetTheme("Aqua107");
}

int RunShell(int, char**) {
  InitLayerServices();
  ChoosePlayerTheme();
  WriteAppPathCommandFile("Vtl");
  AEInstallEventHandler(0, 3, NewAEEventHandlerUPP(HandleQuit));
  const Rect bounds{80, 80, 480, 720};
  WindowRecord* window = NewCWindow(nullptr, &bounds, "Cavelo Player", true, 0, kFrontmost, true, 0);
  if (window) SelectWindow(window);
  while (gKeepRunning) {
    EventRecord event{};
    if (!WaitNextEvent(everyEvent, &event, 1, nullptr)) continue;
    switch (event.what) {
      case kHighLevelEvent:
        AEProcessEvent(&event);
        break;
      case updateEvt:
        DrawWindowContent(reinterpret_cast<WindowRecord*>(event.message));
        break;
      case mouseDown: {
        WindowRecord* hit = nullptr;
        FindWindow(event.where, &hit);
        if (hit) HandleWindowMouseDown(&event, hit);
        break;
      }
      default:
        break;
    }
  }
  if (window) DisposeWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) args.Unknown();
  if (args.Stopped()) return args.ExitStatus();
  SetPlayerMainProc(RunShell);
  return ApplicationEntry(argc, argv);
}
