// Metronome and count-in: two generated staves, "Metronome Bell" (the first
// beat) and "Metronome Click" (the others), clicked through their devices.
// The beats of each measure (or of the whole count-in) are events in play
// ticks, delayed through a ring by the score's playback delay.
//
// Set-up, removal and the switches run on the main thread; BuildMetronomeBeats
// and TickMetronome on the render side under the synthesizer mutex. The ring
// is fixed storage, so the render side never allocates.
#pragma once
#include <atomic>
#include <cstdint>

#include "score/score_record.h"
#include "score/staff_record.h"

constexpr uint32_t kMetronomeStaffTag = 3;
constexpr int32_t kMaxClickEvents = 256;
constexpr int32_t kClickRingSize = 1000;

struct ClickEvent {
  int32_t tick;
  uint16_t kind;  // 1 note on, 2 note off
  uint16_t zero;
  uint16_t voice;  // 1 bell, 0 click
};

struct ClickRingEntry {
  uint32_t dueStep;
  uint32_t kind;
  uint16_t voice;
};

struct MetronomeVoice {
  ScoreHandle score;
  StaffHandle staff;
  uint8_t sounding;
};

struct MetronomeState {
  MetronomeVoice voices[2];  // 0 click, 1 bell
  int16_t LastMeasure;
  uint8_t LastCountIn;
  int16_t LastBeats;
  int32_t LastMeasureLength;
  int32_t EventsLength;
  uint32_t StepCounter;
  std::atomic<uint8_t> MetronomeOn;
  std::atomic<int16_t> CountInMeasures;
  ClickEvent ClickEvents[kMaxClickEvents];
  int32_t EventCount;
  int16_t EventCursor;
  ClickRingEntry ClickRing[kClickRingSize];
  int32_t ringHead;
  int32_t ringTail;
  bool ringReady;  // ResetMetronome made the ring ready for use
};

MetronomeState& Metronome();

void CreateMetronomeInstruments(ScoreHandle score);
bool IsMetronomeInstrument(ScoreHandle score, int32_t index);
int16_t SetUpMetronomeStaves(ScoreHandle score);
StaffHandle CreateMetronomeStaff(ScoreHandle score, const char* name, int32_t instrument);
int16_t RemoveMetronomeStaves(ScoreHandle score);
void ResetMetronome(ScoreHandle score, StaffHandle clickStaff, StaffHandle bellStaff);
void FreeMetronome();
// Main thread: switching off stops the sounding clicks under the synthesizer mutex.
void SetMetronomeEnabled(ScoreHandle score, uint8_t on);
void ApplyMetronomeAudibility(ScoreHandle score);
// After the score's metronome byte changed: enabled (or stopped) and its
// staves made audible (or silent) to match.
void RearmMetronome(ScoreHandle score);
// Render side (or with the synthesizer mutex held).
void StopMetronomeClicks(ScoreHandle score);
bool IsCountInActive();
void SetCountInActive(int16_t measures);
// The beat grouping of the measure's displayed beat type: 4 for a quarter
// or an eighth (and shorter), 2 for a half, 1 for a whole or a signature
// shown as a single number.
int32_t GetMeasureBeatTypeGrouping(ScoreHandle score, int32_t measure);
void BuildMetronomeBeats(ScoreHandle score, int32_t measure, int32_t position, int16_t countIn);
int16_t TickMetronome(ScoreHandle score, int32_t position, int16_t wrap);
