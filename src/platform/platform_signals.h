// The signals that ask a program to end (SIGINT, SIGTERM, SIGHUP), caught
// and only noted: the main loop takes the note and ends the way its quit
// request does, its files saved. Nothing else is done in the handler.
#pragma once

// Catches the three; one the program was started ignoring (nohup's SIGHUP,
// a background job's SIGINT) stays ignored. A second one caught before the
// program has ended ends it at once, as the signal's default does: a loop
// that no longer looks is not waited for.
void PlatformCatchEndSignals();
// The signal caught, or 0; it stays noted.
int PlatformEndSignal();
// Tests: forget the note and give the three their defaults back.
void PlatformResetEndSignalsForTesting();
