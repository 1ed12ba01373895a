// Fixed answers for other subsystems: procedures that do nothing or answer
// a constant, for callers that need a procedure value. Each names its caller.
#pragma once
#include <cstdint>

// The player's click handling: the last step of its chain of handlers,
// reached when no other handler took the event.
void IgnoreUnhandledClick();
// The player: its pop-up list menu was disposed.
void IgnorePopUpListMenuDisposal();
// The control manager asks for the definition procedure of a custom kind of
// control: null, so the default procedure is used.
void* NoCustomControlDefinition();
// The score import hands the pair (3 and 100) to the rhythm re-notation as
// its setting.
void FillDefaultPair(int32_t pair[2]);

// The options of the rhythm re-notation that the importers hand over: the
// first field is the grid exponent, the second is kept for the caller.
struct RenotationOptions {
  int16_t gridExponent;
  uint8_t firstFlags[2];
  int16_t secondValue;
  uint8_t secondFlags[2];
};
// 3 and 100, the flag bytes 0.
void DefaultRenotationOptions(RenotationOptions* options);
// The player has no MIDI output to check a port against: every port is valid.
int16_t IsMidiOutputPortValid(int32_t port);
