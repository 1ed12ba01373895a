// The playback block every staff carries: where the sequencer stands in the
// staff's symbols, the notes scheduled and sounding, the instrument attached
// and the device procedures the sequencer drives. Playback owns the
// procedures that fill and walk it (src/playback/); the score only holds it.
#pragma once
#include <cstdint>

struct StaffRecord;
struct InstrumentRecord;
using StaffHandle = StaffRecord**;

constexpr int32_t kMaxPendingNotes = 1024;

// A note scheduled or sounding on a staff. Ticks are play-clock ticks
// (40320 a quarter, repeats unfolded).
struct PendingNote {
  int32_t symbolIndex;  // -1: a free entry (a staff holds more than 32767 symbols)
  int16_t noteCode;     // 0 the symbol's own note; others from ornaments and links
  uint8_t started;
  uint8_t sustain;
  int8_t pitch;     // -1: the symbol's own pitch
  int8_t velocity;  // -1: the symbol's own velocity
  uint32_t startTick;
  uint32_t endTick;
};

struct StaffPlayState;

// The nine slots of a staff's sound device, in their stored order. Any slot
// may be null; every caller tests its slot. Symbols are passed by index
// (-1 with a null staff: every note of every voice).
struct PlaybackDeviceCallbacks {
  bool (*PrepareSounds)(StaffHandle staff, StaffPlayState* state, int32_t firstSymbol, int32_t symbolCount);
  // durationMs: the note's length through the score's time map.
  void (*PlayNote)(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, int8_t pitch,
                   int8_t velocity, uint8_t sustain, int32_t durationMs);
  void (*StopNote)(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, uint8_t allVoices);
  void (*StepHook)(StaffHandle staff, StaffPlayState* state);
  void (*ReleaseSounds)(StaffHandle staff, StaffPlayState* state);
  void (*TickHook)(StaffHandle staff, StaffPlayState* state, int32_t scoreTick, int32_t stavesLeft);
  void (*SetController)(StaffHandle staff, StaffPlayState* state, int16_t value);  // 0..100
  void (*Spare7)(StaffHandle staff, StaffPlayState* state);                       // never called
  void (*Spare8)(StaffHandle staff, StaffPlayState* state);                       // never called
};

// Render thread: walked and changed under the synthesizer mutex. Main
// thread: filled at preparation, before the output runs, and changed under
// the same mutex afterwards.
struct StaffPlayState {
  int32_t NextSymbol;
  int32_t NextSymbolTime;  // ticks from the start of the transport's current measure
  PendingNote PendingNotes[kMaxPendingNotes];  // packed at the front
  int16_t PendingCount;
  InstrumentRecord* Instrument;  // while the device is attached
  int32_t NextDynamicsTick;      // score tick, -1 none
  int16_t NextDynamicsLevel;     // 0..100
  int16_t ControllerLevel;
  PlaybackDeviceCallbacks callbacks;
  uint8_t deviceOpen;
  void* deviceData;  // the device's own state; null for the devices that keep none
};
