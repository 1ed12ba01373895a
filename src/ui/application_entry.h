// The process entry of the player: the desktop, the executable's folder, the
// application settings and the timer thread, then the player's own start-up
// and main loop (installed by the program, which sits above this layer).
#pragma once

// The player's start-up and main loop: (argc, argv) -> its result.
using PlayerMainProc = int (*)(int argc, char** argv);
void SetPlayerMainProc(PlayerMainProc playerMain);

// 0 after the player's main returns; 1 when no desktop display can be had
// (a failure to start, reported on standard error).
int ApplicationEntry(int argc, char** argv);

// The arguments the process was started with.
int GetApplicationArgc();
char** GetApplicationArgv();
