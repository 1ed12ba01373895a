// Strokes: the percussive sounds of a plucked-string instrument that the
// strings do not make (nail clicks, knocks, thumb and palm hits, wipes).
// WAV files listed in "golpe-config.txt" fill one process-wide bank at the
// output rate; each instrument keeps a copy of every stroke filtered through
// its own body and plays them through ten slots, mixing the dry (bank) and
// wet (filtered) sound. The bank is loaded and the copies built at
// preparation, on the main thread; the slots are stepped by the render.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PhysicalBody;

enum StrokeKind : int32_t { kStrokeNail = 0, kStrokeKnock = 1, kStrokeThumb = 2, kStrokePalm = 3, kStrokeWipe = 4 };

constexpr int32_t kStrokeSlotCount = 10;
// A resampled stroke longer than this (25 minutes at 44.1 kHz) is refused.
constexpr int32_t kMaxStrokeSamples = 1 << 26;

struct StrokeSample {
  int32_t kind;
  int16_t min;  // the levels that select this sample
  int16_t max;
  int32_t length;    // samples
  int16_t* samples;  // mono at the output rate ('glps'; an instrument's filtered copy 'glsm')
};

struct StrokeSlot {
  uint32_t state;  // 0 free, 1 being claimed, 2 playing
  int16_t strokeIndex;
  float volume;
  uint32_t length;          // samples
  const int16_t* samples;   // the bank's unfiltered samples
  uint32_t position;
};

// The stroke part of a physical-model instrument.
struct InstrumentStrokes {
  int16_t strokeCount;
  StrokeSample* strokes;  // 'glws', the bank's entries with body-filtered samples
  StrokeSlot strokeSlots[kStrokeSlotCount];
  // The kinds whose copies are filtered: every kind unless someKinds is 1,
  // then those whose bits are set (MarkStrokeKindWanted); builtKinds the
  // set the copies were made for.
  uint8_t someKinds;
  uint32_t wantedKinds, builtKinds;
};

// The bank.
int16_t LoadGolpeConfig(float rate);  // "golpe-config.txt" of the current folder; 0 when it cannot be opened
// The definitions of a "golpe-config.txt" text appended to the bank, their
// files read relative to the current folder.
void ReadGolpeConfigText(Handle text, float rate);
void FreeStrokeBank();
// Appends the file (relative to the current folder) read at the rate: 1, or
// 0 when it cannot be read (nothing is added).
int16_t AddStroke(const char* fileName, int32_t kind, int16_t min, int16_t max, float rate);
int32_t CountStrokeBank();
const StrokeSample* GetStrokeBankEntry(int32_t index);  // null past the last
float GetStrokeBankRate();

// A handle of 16-bit mono samples at the rate (r <= 0 means 44100 Hz):
// 'wavl', or 'wav2' after resampling; null when the file is no usable WAV.
Handle ReadWavFile(const char* path, float rate);
// The same from bytes in memory.
Handle ReadWavBytes(const uint8_t* bytes, size_t size, float rate);

// The instrument's filtered copies of the bank through its prepared body.
void BuildInstrumentStrokes(InstrumentStrokes* strokes, const PhysicalBody* body);
// Frees the copies; every slot free.
void FreeInstrumentStrokes(InstrumentStrokes* strokes);
// Limits the filtered copies to the kinds marked from now on (none for
// kNoStrokeKind, every kind for a kind outside 0..31); the marks only grow.
constexpr int32_t kNoStrokeKind = -1;
void MarkStrokeKindWanted(InstrumentStrokes* strokes, int32_t kind);
// True when kinds were marked that the copies were not made for.
bool StrokesLackWantedKinds(const InstrumentStrokes* strokes);
// A deep copy of the copies into to (overwritten, not freed), slots free: 1,
// or 0 when memory ran out (to then owns nothing).
int16_t CopyInstrumentStrokes(const InstrumentStrokes* from, InstrumentStrokes* to);
// 2 when a stroke of the kind for the level started, 0 otherwise.
int16_t PlayStroke(InstrumentStrokes* strokes, int32_t kind, float level);
// One frame of every playing slot, added to dry and wet.
void StepStrokeSlots(InstrumentStrokes* strokes, float* dry, float* wet);
// Whether a slot is playing: when none is, StepStrokeSlots adds nothing
// until a stroke is played.
bool AnyStrokePlaying(const InstrumentStrokes* strokes);
