/*
 * Starts the process in a fixed order: the arguments are kept, the desktop is opened, the names
 * and the timer are set up, and the installed player main runs last. SetPlayerMainProc has to be
 * called before ApplicationEntry, or start-up finishes without running a player. Without a desktop
 * nothing after it is started.
 */
#include "ui/application_entry.h"

#include <cstdio>

#include "foundation/files/bundle_paths.h"
#include "foundation/host/app_settings.h"
#include "foundation/time/time_services.h"
#include "platform/platform_desktop.h"

namespace {

PlayerMainProc gPlayerMain = nullptr;
int gArgc = 0;
char** gArgv = nullptr;

}  // namespace

void SetPlayerMainProc(PlayerMainProc playerMain) { gPlayerMain = playerMain; }

int GetApplicationArgc() { return gArgc; }
char** GetApplicationArgv() { return gArgv; }

int ApplicationEntry(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  const uint32_t start = TickCount();
  if (!PlatformStartDesktop()) {
    // Ending quietly with 0 would read as success to whoever started us.
    std::fprintf(stderr, "Cavelo Player needs a desktop display (X11) to run.\n");
    return 1;
  }
  std::fprintf(stderr, "*** Oxel release 64 bits starting\n");
  if (argc > 0 && argv && argv[0]) AppFileName(argv[0]);
  SetApplicationName();
  StartTimer1000();
  // Ticks are sixtieths of a second, hence the division by 60.
  std::fprintf(stderr, "*** Oxel Starting time : %f secs\n", static_cast<double>(TickCount() - start) / 60.0);
  std::fflush(stdout);
  if (gPlayerMain) gPlayerMain(argc, argv);
  return 0;
}
