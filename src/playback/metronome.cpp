// Metronome and count-in: instruments and staves; the beats; the click ring.
#include "foundation/saturate.h"
#include "playback/metronome.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/time/time_services.h"
#include "playback/instruments.h"
#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"

namespace {

// Ticks from a click's note-on event to its note-off event.
constexpr int32_t kClickLength = 10080;
// Can equal neither a clamped measure number nor a beat grouping, so the comparisons in
// BuildMetronomeBeats fail and the events are rebuilt.
constexpr int16_t kUnset = -9999;

MetronomeState gMetronome;

bool ValidInstrument(ScoreHandle score, int32_t index) {
  const InstrumentRecord* r = GetScoreInstrument(score, index);
  return r && r->used;
}

// Returns the table index, or -1 when no record could be had. The code is 20000 + program, so 34
// gives kMetronomeBellCode and 33 gives kMetronomeClickCode.
int32_t MakeMetronomeInstrument(ScoreHandle score, const char* name, uint16_t program, int16_t pan) {
  const int32_t index = AllocateInstrument(score);
  if (index < 0) return -1;
  InstrumentRecord* r = GetScoreInstrument(score, index);
  if (!r) return -1;
  InitInstrumentRecord(r);
  r->index = static_cast<int16_t>(index);
  SetInstrumentName(score, index, name);
  r->channel = 9;
  r->deviceKind = MakeTag("obsn");
  r->devicePort = 0;
  r->program = program;
  r->programCode = 20000 + program;
  r->velocityScale = 127;
  r->volume = 127;
  r->pan = pan;
  r->panEnabled = 1;
  r->defaultFlag = 1;
  r->percussion = 1;
  r->used = 1;
  UpdateInstrumentBankFields(r);
  return index;
}

// Sets the cursor one event before the first event at or after position, so TickMetronome fires
// that earlier event again. With ticks 0, 10080, 100800 and position 100, the cursor is 0 and the
// beat at 0 still sounds. Past the end it rests on the last event, and with no events on 0.
void FindEventCursor(MetronomeState& m, int32_t position) {
  int32_t first = 0;
  while (first < m.EventCount && m.ClickEvents[first].tick < position) ++first;
  if (first >= m.EventCount) m.EventCursor = static_cast<int16_t>(std::max(0, m.EventCount - 1));
  else m.EventCursor = static_cast<int16_t>(first == 0 ? 0 : first - 1);
}

// A count-in sounds both voices whatever their staves' play flags say.
bool Audible(MetronomeState& m, StaffHandle staff) {
  return m.CountInMeasures.load(std::memory_order_relaxed) > 0 ||
         ((*staff)->playEnabled && (*staff)->IsPlayable);
}

int32_t VoicePitch(ScoreHandle score, int32_t voice) {
  if (!score) return 0;
  return voice == 1 ? (*score)->metronomeBellValue : (*score)->metronomeClickValue;
}

// Events beyond kMaxClickEvents are dropped silently, so callers limit their beats beforehand.
void AddEvent(MetronomeState& m, int32_t tick, uint16_t kind, uint16_t voice) {
  if (m.EventCount >= kMaxClickEvents) return;
  m.ClickEvents[m.EventCount++] = {tick, kind, 0, voice};
}

}  // namespace

MetronomeState& Metronome() { return gMetronome; }

void CreateMetronomeInstruments(ScoreHandle score) {
  if (!score) return;
  (*score)->metronomeBellOn = 1;
  const int32_t bell = MakeMetronomeInstrument(score, "Metronome Bell", 34, 32);
  const int32_t click = MakeMetronomeInstrument(score, "Metronome Click", 33, 96);
  (*score)->metronomeBellInstrument = static_cast<int16_t>(bell);
  (*score)->metronomeClickInstrument = static_cast<int16_t>(click);
  // A nonzero value already in the score is kept. These values are the pitches VoicePitch hands to
  // PlayNote.
  if ((*score)->metronomeBellValue == 0) (*score)->metronomeBellValue = 34;
  if ((*score)->metronomeClickValue == 0) (*score)->metronomeClickValue = 33;
}

// The index >= 0 test matters because a failed creation stores -1 in the score's instrument
// fields.
bool IsMetronomeInstrument(ScoreHandle score, int32_t index) {
  return score && index >= 0 &&
         (index == (*score)->metronomeClickInstrument || index == (*score)->metronomeBellInstrument);
}

StaffHandle CreateMetronomeStaff(ScoreHandle score, const char* name, int32_t instrument) {
  StaffHandle staff = CreateStaffKeepDirty(score, kStandardStaff, 0);
  if (!staff) return nullptr;
  (*staff)->generatedTag = kMetronomeStaffTag;
  (*staff)->playEnabled = 1;
  (*staff)->visible = 0;
  (*staff)->instrumentIndex = static_cast<int16_t>(instrument);
  std::snprintf((*staff)->name, sizeof (*staff)->name, "%s", name);
  return staff;
}

// Old metronome staves go first, so repeated calls do not pile them up. If either instrument is
// unusable, both are created again. Returns 1 only when both staves exist.
int16_t SetUpMetronomeStaves(ScoreHandle score) {
  if (!score) return 0;
  RemoveMetronomeStaves(score);
  if (!ValidInstrument(score, (*score)->metronomeClickInstrument) ||
      !ValidInstrument(score, (*score)->metronomeBellInstrument))
    CreateMetronomeInstruments(score);
  StaffHandle bell = CreateMetronomeStaff(score, "Metronome Bell", (*score)->metronomeBellInstrument);
  StaffHandle click = bell ? CreateMetronomeStaff(score, "Metronome Click", (*score)->metronomeClickInstrument) : nullptr;
  // click is also null when the bell staff failed, so this one test covers both. Removal finds a
  // lone bell staff by its tag.
  if (!click) {
    RemoveMetronomeStaves(score);
    return 0;
  }
  // Must come before ApplyMetronomeAudibility, which reaches the staves through the voices filled
  // in here.
  ResetMetronome(score, click, bell);
  SetMetronomeEnabled(score, (*score)->metronomeOn);
  ApplyMetronomeAudibility(score);
  return 1;
}

int16_t RemoveMetronomeStaves(ScoreHandle score) {
  if (!score) return 0;
  // Clicks are stopped while the voices still point to their staves. FreeMetronome then clears
  // those pointers before the staves are deleted.
  SetMetronomeEnabled(score, 0);
  FreeMetronome();
  int16_t removed = 0;
  // Counting down keeps a deletion from shifting the staves still to be visited.
  for (int32_t i = (*score)->staffCount - 1; i >= 0; --i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->generatedTag != kMetronomeStaffTag) continue;
    if (Transport().PlayingScore == score) {
      LockSynthMutex();
      StopDueNotes(staff, 1);
      UnlockSynthMutex();
      ReleaseStaffDevice(score, staff);
    }
    DeleteStaff(score, i, false);
    removed = 1;
  }
  return removed;
}

// Voice 0 is the click and voice 1 the bell, matching the voice numbers in the events. The event
// list, the on flag and the count-in are left alone; the unset markers make the next
// BuildMetronomeBeats refill the list.
void ResetMetronome(ScoreHandle score, StaffHandle clickStaff, StaffHandle bellStaff) {
  MetronomeState& m = gMetronome;
  m.voices[0] = {score, clickStaff, 0};
  m.voices[1] = {score, bellStaff, 0};
  m.LastMeasure = m.LastBeats = kUnset;
  m.LastCountIn = 0;
  m.LastMeasureLength = kUnset;
  m.EventsLength = 0;
  m.StepCounter = 0;
  m.ringHead = m.ringTail = 0;
  m.ringReady = true;
}

void FreeMetronome() {
  ResetMetronome(nullptr, nullptr, nullptr);
  MetronomeState& m = gMetronome;
  m.EventCount = 0;
  m.EventCursor = 0;
  m.MetronomeOn = 0;
  // Has to follow ResetMetronome, which sets it to true. While it is false TickMetronome does
  // nothing, even in a count-in.
  m.ringReady = false;
}

void SetMetronomeEnabled(ScoreHandle score, uint8_t on) {
  MetronomeState& m = gMetronome;
  if (!on) {
    LockSynthMutex();
    // Runs before the flag is stored, because StopMetronomeClicks returns at once when MetronomeOn
    // is already 0.
    StopMetronomeClicks(score);
    UnlockSynthMutex();
  }
  m.MetronomeOn = on;
}

void ApplyMetronomeAudibility(ScoreHandle score) {
  if (!score) return;
  MetronomeState& m = gMetronome;
  m.MetronomeOn = (*score)->metronomeOn;
  StaffHandle click = m.voices[0].staff, bell = m.voices[1].staff;
  if ((*score)->metronomeOn) {
    if (bell) (*bell)->playEnabled = 1;
    if (click) (*click)->playEnabled = (*score)->metronomeBellOn ? 1 : 0;
  } else {
    if (bell) (*bell)->playEnabled = 0;
    if (click) (*click)->playEnabled = 0;
    LockSynthMutex();
    // Switched off: sounding clicks stop even though the flag is already down.
    for (MetronomeVoice& v : m.voices) {
      if (!v.staff || !v.sounding) continue;
      StaffPlayState& state = (*v.staff)->playState;
      if (state.Instrument && state.callbacks.StopNote) state.callbacks.StopNote(v.staff, &state, -1, 0, 0);
      v.sounding = 0;
    }
    UnlockSynthMutex();
  }
}

// The order matters when switching off: the first call stops the clicks while the flag is still
// up, and the second lowers the staves' play flags.
void RearmMetronome(ScoreHandle score) {
  if (!score) return;
  SetMetronomeEnabled(score, (*score)->metronomeOn);
  ApplyMetronomeAudibility(score);
}

void StopMetronomeClicks(ScoreHandle) {
  MetronomeState& m = gMetronome;
  if (!m.MetronomeOn.load(std::memory_order_relaxed)) return;
  for (MetronomeVoice& v : m.voices) {
    if (!v.staff) continue;
    StaffPlayState& state = (*v.staff)->playState;
    if (state.Instrument && state.callbacks.StopNote && v.sounding) state.callbacks.StopNote(v.staff, &state, -1, 0, 0);
    v.sounding = 0;
  }
}

bool IsCountInActive() { return gMetronome.CountInMeasures.load(std::memory_order_relaxed) > 0; }
void SetCountInActive(int16_t measures) { gMetronome.CountInMeasures.store(std::max<int16_t>(0, measures)); }

int32_t GetMeasureBeatTypeGrouping(ScoreHandle score, int32_t measure) {
  TimeSignature sig{};
  GetMeasureTimeSignature(score, measure, &sig);
  if (sig.denominator <= 1) return 1;
  if (sig.denominator == 2) return 2;
  return 4;
}

// Repeated calls for the same measure and mode return early without looking at position. Only the
// normal mode uses position; a count-in starts at its first event.
void BuildMetronomeBeats(ScoreHandle score, int32_t measure, int32_t position, int16_t countIn) {
  MetronomeState& m = gMetronome;
  if (!score) return;
  const int16_t mm = SaturateToInt16Between(measure, 0, INT16_MAX);
  const uint8_t mode = countIn ? 1 : 0;
  if (mm == m.LastMeasure && mode == m.LastCountIn) return;
  m.LastMeasure = mm;
  m.LastCountIn = mode;
  const int32_t g = std::max(1, GetMeasureBeatGrouping(score, mm));
  const int32_t d = GetMeasureDuration(score, mm);
  if (!countIn) {
    m.EventsLength = d;
    // Measures with equal grouping and length keep their events and only move the cursor. For d =
    // 403200 and g = 4, s is 100800: the bell sounds at 0, and clicks at 100800, 201600 and
    // 302400.
    if (g != m.LastBeats || d != m.LastMeasureLength) {
      const int32_t s = d / g;
      m.LastMeasureLength = d;
      StopMetronomeClicks(score);
      // 128 beats with two events each exactly fill the 256 entries.
      m.LastBeats = static_cast<int16_t>(std::min(g, 128));
      m.EventCount = 0;
      for (int32_t i = 0; i < m.LastBeats; ++i) {
        const uint16_t voice = i == 0 ? 1 : 0;
        AddEvent(m, i * s, 1, voice);
        AddEvent(m, i * s + kClickLength, 2, voice);
      }
    }
    FindEventCursor(m, position);
    return;
  }
  StopMetronomeClicks(score);
  // The next measure's events are built afresh after the count-in.
  m.LastBeats = kUnset;
  m.LastMeasureLength = kUnset;
  const int32_t p = GetMeasureBeatTypeGrouping(score, mm);
  // Scales the measure from g beats to p: d = 302400, g = 3 and p = 4 give 403200. The 64-bit
  // product cannot overflow.
  const int32_t length = static_cast<int32_t>(int64_t{d} * p / g);
  const int32_t measures = m.CountInMeasures.load(std::memory_order_relaxed);
  m.EventsLength = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{measures} * length));
  m.EventCount = 0;
  int64_t at = 0;
  for (int32_t j = 0; j < measures; ++j) {
    // With an even p, measures before the last get half the clicks. For two measures, p = 4 and
    // length 403200, clicks fall at 0 and 201600, then at 403200, 504000, 604800 and 705600.
    const int32_t n = (p % 2 == 1 || j == measures - 1) ? p : p / 2;
    const int32_t step = length / n;
    // The margin of two keeps each note-on together with its note-off.
    for (int32_t k = 0; k < n && m.EventCount < kMaxClickEvents - 2; ++k) {
      AddEvent(m, static_cast<int32_t>(at + int64_t{k} * step), 1, 0);
      AddEvent(m, static_cast<int32_t>(at + int64_t{k} * step + kClickLength), 2, 0);
    }
    at += int64_t{n} * step;
  }
  m.EventCursor = 0;
}

// Events reached by position enter the ring, and ring entries that are due go to the devices.
// Returns 0 when inactive, when position lies past the events' length, or when the cursor had to
// move back.
int16_t TickMetronome(ScoreHandle score, int32_t position, int16_t wrap) {
  MetronomeState& m = gMetronome;
  const bool countIn = m.CountInMeasures.load(std::memory_order_relaxed) > 0;
  if (!m.MetronomeOn.load(std::memory_order_relaxed) && !countIn) return 0;
  if (!score || !m.ringReady) return 0;
  // The ring's clock counts active calls, not ticks, so the playback delay is measured in calls
  // too.
  ++m.StepCounter;
  int16_t result = 1;
  if (position > m.EventsLength) {
    result = 0;
    // With length 403200, position 403300 becomes 100. The zero test prevents a division by zero.
    if (wrap && m.EventsLength != 0) position %= m.EventsLength;
  }
  // The last event handled lies ahead of position, so playback jumped back or wrapped and the
  // cursor must be found again.
  if (m.EventCursor > 0 && m.EventCursor <= m.EventCount && m.ClickEvents[m.EventCursor - 1].tick > position) {
    FindEventCursor(m, position);
    result = 0;
  }
  for (MetronomeVoice& v : m.voices) {
    if (!v.staff) continue;
    StaffPlayState& state = (*v.staff)->playState;
    if (Audible(m, v.staff) && state.callbacks.TickHook) state.callbacks.TickHook(v.staff, &state, 0, 0);
  }
  const uint32_t delay = static_cast<uint32_t>(std::max(0, (*score)->playbackDelay));
  while (m.EventCursor < m.EventCount && m.ClickEvents[m.EventCursor].tick <= position) {
    const ClickEvent& e = m.ClickEvents[m.EventCursor];
    const int32_t next = (m.ringHead + 1) % kClickRingSize;
    // One slot stays empty so that equal head and tail mean an empty ring. When the ring is full
    // the event is lost, but the cursor still advances.
    if (next != m.ringTail) {
      // With a delay of 3 at step 50, the entry is due at step 53. With no delay it plays in this
      // same call.
      m.ClickRing[m.ringHead] = {delay + m.StepCounter, e.kind, e.voice};
      m.ringHead = next;
    }
    ++m.EventCursor;
  }
  while (m.ringTail != m.ringHead && m.ClickRing[m.ringTail].dueStep <= m.StepCounter) {
    const ClickRingEntry e = m.ClickRing[m.ringTail];
    // The entry is consumed before the checks below, so a skipped one cannot block the ring.
    m.ringTail = (m.ringTail + 1) % kClickRingSize;
    if (e.voice > 1) continue;
    MetronomeVoice& v = m.voices[e.voice];
    // Audibility is tested when the click is due, so clicks queued before a switch-off are
    // discarded.
    if (!v.staff || !Audible(m, v.staff)) continue;
    StaffPlayState& state = (*v.staff)->playState;
    if (!state.Instrument) continue;
    // The clamp keeps the pitch within int8_t for the cast below.
    const int32_t pitch = std::clamp(VoicePitch(score, e.voice), 0, 127);
    if (e.kind == 2) {
      if (state.callbacks.StopNote) state.callbacks.StopNote(v.staff, &state, -1, 0, 0);
      v.sounding = 0;
    } else if (e.kind == 1) {
      if (state.callbacks.PlayNote)
        state.callbacks.PlayNote(v.staff, &state, -1, 0, static_cast<int8_t>(pitch), 64, 0, 10);
      v.sounding = 1;
    }
  }
  return result;
}
