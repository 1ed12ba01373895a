// Staff devices: opening and release; the pending-note passes; levels.
#include "playback/devices/staff_device.h"

#include <algorithm>
#include <cstdio>

#include "foundation/time/time_services.h"
#include "playback/devices/digital_output.h"
#include "playback/instruments.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_host.h"
#include "playback/playback_preparation.h"
#include "playback/transport.h"
#include "score/staff_symbols.h"
#include "score/time/tempo_map.h"
#include "synth/effects/effect_channels.h"

namespace {

// Number 193 selects the attach message and any other number the preparation message. Without an
// installed alert the failure is reported only through the caller's return value.
void SendMessage(int32_t number, StaffHandle staff) {
  auto alert = PlaybackHost().AlertMessage;
  if (!alert) return;
  char text[320];
  std::snprintf(text, sizeof text, number == 193 ? "The sound of staff \"%s\" cannot be attached."
                                                 : "The sounds of staff \"%s\" cannot be prepared.",
                (*staff)->name);
  alert(text);
}

// Callers dereference the result unchecked. That holds because they stay below StepStaffCount,
// which is 0 when no score is playing.
StaffHandle PlayingStaff(int32_t i) {
  ScoreHandle score = Transport().PlayingScore;
  return score ? GetScoreStaff(score, i) : nullptr;
}

// The smaller of the two counts keeps the index valid for the score as it is now: 12 staves in the
// transport and 10 in the score give 10.
int32_t StepStaffCount() {
  ScoreHandle score = Transport().PlayingScore;
  if (!score) return 0;
  return std::min<int32_t>(Transport().StaffCount, (*score)->staffCount);
}

bool IsHeard(StaffHandle staff) { return (*staff)->IsPlayable && !(*staff)->IsSilenced && !PlaysNoInstrument(staff); }

// Starts one due entry: its duration in milliseconds through the time map;
// an entry whose duration is not positive stays pending without sounding.
void StartPendingNote(ScoreHandle score, StaffHandle staff, StaffPlayState& state, PendingNote& note,
                      bool playOrderMap) {
  // Both ends go through the time map and are subtracted, so a tempo change inside the note is
  // counted. The unsigned ticks are capped first because the map takes signed 32-bit positions.
  const double ms =
      PositionToTimeExact(score, static_cast<int32_t>(std::min<uint32_t>(note.endTick, INT32_MAX)), playOrderMap) -
      PositionToTimeExact(score, static_cast<int32_t>(std::min<uint32_t>(note.startTick, INT32_MAX)), playOrderMap);
  // Adding a half before the cast rounds to the nearest millisecond: 249.6 becomes 250, while 0.4
  // becomes 0 and does not sound. The clamp keeps the cast within range.
  const int32_t duration = static_cast<int32_t>(std::clamp(ms + 0.5, -1.0, 2147483647.0));
  if (duration <= 0) return;
  state.callbacks.PlayNote(staff, &state, note.symbolIndex, note.noteCode, note.pitch, note.velocity, note.sustain,
                           duration);
  // Set only once the note has really been handed over: StartDueNotes then passes it by, and
  // StopAllStaffNotes knows it has something to stop.
  note.started = 1;
}

// Wipes the whole array and not just the counted part, so no slot keeps an old symbol index.
void ClearPending(StaffPlayState& state) {
  for (PendingNote& note : state.PendingNotes) {
    note.symbolIndex = -1;
    note.noteCode = -1;
  }
  state.PendingCount = 0;
}

}  // namespace

// ---- Opening and release ------------------------------------------------------------

int16_t OpenStaffPlaybackDevice(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return 0;
  StaffPlayState& state = (*staff)->playState;
  // Audio tracks and sung staves sound through the digital output itself, so no instrument is
  // attached and deviceOpen is left as it was.
  if ((*staff)->kind == kAudioTrackStaff || IsStaffSungNow(staff)) {
    // A failed start frees what it made (the voices and the pitch table).
    return StartDigitalOutput(Transport().PlayingScore ? Transport().PlayingScore : score, &GetDigitalOutputConfig());
  }
  // Nothing to open still counts as success; a 0 here would make OpenPlaybackDevices give up on
  // the whole score.
  if ((*staff)->kind == kLyricsLineStaff || (*staff)->singsOnly) return 1;
  if (!AttachStaffDevice(score, staff)) {
    SendMessage(193, staff);
    return 0;
  }
  // Attaching comes first because the instrument and the callbacks are read here. A staff without
  // an instrument or without a PrepareSounds callback passes as prepared.
  if (state.Instrument && state.callbacks.PrepareSounds &&
      !state.callbacks.PrepareSounds(staff, &state, 0, (*staff)->symbolCount)) {
    SendMessage(194, staff);
    StopDigitalOutput(1);
    return 0;
  }
  // Entries left from an earlier run must be gone before the device counts as open, or their old
  // ticks could come due at once.
  ClearPending(state);
  state.deviceOpen = 1;
  return 1;
}

int16_t OpenPlaybackDevices(ScoreHandle score) {
  if (!score) return 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    if (OpenStaffPlaybackDevice(score, GetScoreStaff(score, i))) continue;
    // The failing staff is included, since it may have been attached before its sounds failed to
    // prepare. Staves that hold no instrument fall through ReleaseStaffDevice without effect.
    for (int32_t k = 0; k <= i; ++k) ReleaseStaffDevice(score, GetScoreStaff(score, k));
    return 0;
  }
  Transport().HasSampledStaves = HasSampledStaves(score);
  return 1;
}

void ReleaseStaffDevice(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return;
  StaffPlayState& state = (*staff)->playState;
  state.deviceOpen = 0;
  // The test for zero keeps the count from being lowered below it when a staff is released twice.
  if (!state.callbacks.ReleaseSounds || !state.Instrument || state.Instrument->deviceRefCount == 0) return;
  // The count belongs to the instrument, which staves can share: with a count of 2 the first
  // release leaves 1, and the second reaches 0 and frees the sounds. The callback runs before the
  // pointer is cleared, so it can still reach the instrument through the state.
  if (--state.Instrument->deviceRefCount == 0) {
    state.callbacks.ReleaseSounds(staff, &state);
    state.Instrument = nullptr;
  }
}

// ---- Pending notes ------------------------------------------------------------------------

void AddPendingNote(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int32_t noteCode, int64_t start,
                    int64_t end, int32_t pitch, int32_t velocity, int32_t sustain) {
  if (!state) return;
  if (state->PendingCount < 0) state->PendingCount = 0;
  // A full list drops the new note and counts it, leaving the entries already waiting untouched.
  if (state->PendingCount >= kMaxPendingNotes) {
    Transport().DroppedNotes.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A strummed chord's notes are spread in time by their place in the strum.
  if (IsPhysicalModelInstrument(state->Instrument)) ComputeStrumOffset(state->Instrument, staff, symbolIndex, &start, &end, GetPlayTempo());
  // The ticks stay signed and 64 bits wide until the strum has moved them, and are narrowed only
  // here: -5 becomes 0, and a value too large becomes the highest tick.
  auto tick = [](int64_t t) { return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, UINT32_MAX)); };
  PendingNote& note = state->PendingNotes[state->PendingCount++];
  note.symbolIndex = symbolIndex;
  note.noteCode = static_cast<int16_t>(noteCode);
  note.started = 0;
  note.sustain = static_cast<uint8_t>(sustain);
  note.pitch = static_cast<int8_t>(pitch);
  note.velocity = static_cast<int8_t>(velocity);
  note.startTick = tick(start);
  note.endTick = tick(end);
}

void StartDueNotes() {
  ScoreHandle score = Transport().PlayingScore;
  if (!score) return;
  // Read once, so that every staff in this pass is measured against the same position even if the
  // transport moves on meanwhile.
  const double position = Transport().PlayPosition.load(std::memory_order_relaxed);
  const bool playOrderMap = Transport().OrderMode == 0;
  const int32_t staves = StepStaffCount();
  for (int32_t i = 0; i < staves; ++i) {
    StaffHandle staff = PlayingStaff(i);
    StaffPlayState& state = (*staff)->playState;
    if (state.PendingCount <= 0 || !IsHeard(staff) || !state.callbacks.PlayNote) continue;
    for (int32_t k = 0; k < state.PendingCount; ++k) {
      PendingNote& note = state.PendingNotes[k];
      // A note is due from its start tick on: with a start of 1000, position 999.5 waits and 1000
      // plays.
      if (note.symbolIndex < 0 || note.started || position < static_cast<double>(note.startTick)) continue;
      StartPendingNote(score, staff, state, note, playOrderMap);
    }
  }
}

namespace {

// With startMissed, an entry that never started (a note shorter than a step
// can begin and end between two steps) is started just before it is
// stopped, so that it is heard.
void StopDue(StaffHandle staff, int16_t allVoices, bool startMissed) {
  if (!staff) return;
  StaffPlayState& state = (*staff)->playState;
  const double position = Transport().PlayPosition.load(std::memory_order_relaxed);
  // Starting a missed note needs the playing score's time map and a PlayNote callback, and a staff
  // that is not heard must not sound on its way out.
  startMissed = startMissed && Transport().PlayingScore && IsHeard(staff) && state.callbacks.PlayNote;
  // The loop header does not advance k: removing an entry moves the next one into slot k, which
  // must then be examined in turn.
  for (int32_t k = 0; k < state.PendingCount;) {
    PendingNote& note = state.PendingNotes[k];
    // An index outside the staff is stepped over, so StopNote is not handed a symbol the staff
    // does not have.
    if (note.symbolIndex < 0 || note.symbolIndex >= (*staff)->symbolCount ||
        static_cast<double>(note.endTick) > position) {
      ++k;
      continue;
    }
    if (startMissed && !note.started)
      StartPendingNote(Transport().PlayingScore, staff, state, note, Transport().OrderMode == 0);
    // This must come before the removal, because the shift below overwrites the entry that the
    // reference names.
    if (state.callbacks.StopNote) state.callbacks.StopNote(staff, &state, note.symbolIndex, note.noteCode, allVoices);
    // Closes the gap and keeps the order: removing entry 1 of 4 moves entries 2 and 3 down one
    // place, leaves a count of 3 and marks slot 3 empty.
    std::copy(&state.PendingNotes[k + 1], &state.PendingNotes[state.PendingCount], &state.PendingNotes[k]);
    --state.PendingCount;
    state.PendingNotes[state.PendingCount].symbolIndex = -1;
    state.PendingNotes[state.PendingCount].noteCode = -1;
  }
}

}  // namespace

void StopDueNotes(StaffHandle staff, int16_t allVoices) { StopDue(staff, allVoices, false); }

void StopDueNotesAllStaves() {
  const int32_t staves = StepStaffCount();
  for (int32_t i = 0; i < staves; ++i) {
    StaffHandle staff = PlayingStaff(i);
    // Missed notes are started here, unlike in StopDueNotes, so even a note that fell between two
    // steps gets its PlayNote before its StopNote.
    if ((*staff)->playState.PendingCount > 0) StopDue(staff, 0, true);
  }
}

void StopAllStaffNotes(StaffHandle staff) {
  if (!staff) return;
  StaffPlayState& state = (*staff)->playState;
  if (auto stop = state.callbacks.StopNote) {
    // A StopNote callback must accept this call without staff, state or symbol; it comes once,
    // before the staff's own notes are stopped.
    stop(nullptr, nullptr, -1, -1, 1);
    for (int32_t k = 0; k < state.PendingCount; ++k) {
      const PendingNote& note = state.PendingNotes[k];
      if (note.started) stop(staff, &state, note.symbolIndex, note.noteCode, 1);
    }
  }
  // Done even without a StopNote callback, so that notes still waiting cannot start after the
  // stop.
  ClearPending(state);
}

void CallStaffStepHooks() {
  const int32_t staves = StepStaffCount();
  for (int32_t i = 0; i < staves; ++i) {
    StaffHandle staff = PlayingStaff(i);
    StaffPlayState& state = (*staff)->playState;
    // Unlike IsHeard, this does not ask whether the staff plays an instrument, so such a staff
    // still gets its hook.
    if (!(*staff)->IsPlayable || (*staff)->IsSilenced || !state.callbacks.StepHook) continue;
    if (!IsStaffRuleDriven(staff)) state.callbacks.StepHook(staff, &state);
  }
}

// ---- Velocity and levels -------------------------------------------------------------------

void ApplyTransposeAndVelocity(int32_t* pitch, int32_t* velocity, int32_t transpose, int32_t velocityOffset,
                               int32_t velocityScale) {
  if (!pitch || !velocity) return;
  *pitch += transpose;
  // Velocity 100 with scale 64 and offset 10 gives 100 * 64 / 127 = 50, then 60. A pitch
  // transposed out of range is left as computed and silenced through velocity 0.
  if (*pitch >= 0 && *pitch <= 127) {
    *velocity = std::clamp(*velocity * velocityScale / 127 + velocityOffset, 0, 127);
  } else {
    *velocity = 0;
  }
}

void GetStaffNoteLevel(StaffHandle staff, int32_t* left, int32_t* right) {
  int32_t l = 0;
  int32_t r = 0;
  // Without a staff, score or instrument the level stays 0 on both sides, and the outputs are
  // still written.
  const InstrumentRecord* instrument =
      staff && (*staff)->score ? GetScoreInstrument((*staff)->score, (*staff)->instrumentIndex) : nullptr;
  if (instrument) {
    const StaffPlayState& state = (*staff)->playState;
    const double position = Transport().PlayPosition.load(std::memory_order_relaxed);
    double level = 0.0;
    for (int32_t k = 0; k < state.PendingCount; ++k) {
      const PendingNote& note = state.PendingNotes[k];
      const StaffSymbol* first = GetStaffSymbol(staff, note.symbolIndex);
      // The duration is a divisor below, so a symbol of zero length is passed over.
      if (!first || first->duration == 0) continue;
      const double duration = first->duration;
      const double remaining = std::max(0.0, static_cast<double>(note.endTick) - position);
      // One entry stands for its whole chord: the walk goes on while chordNext is set and the
      // loudest member counts.
      for (int32_t s = note.symbolIndex; const StaffSymbol* symbol = GetStaffSymbol(staff, s); ++s) {
        const int32_t velocity =
            std::clamp(symbol->velocity * instrument->velocityScale / 127 + instrument->velocityOffset, 0, 127);
        // The level falls in a straight line towards the note's end: velocity 96, duration 480 and
        // 120 ticks left give 24. The smaller of duration and remainder caps a note that has not
        // begun at its full velocity.
        level = std::max(level, velocity * std::min(duration, remaining) / duration);
        if (!(symbol->flags & chordNext)) break;
      }
    }
    const int32_t whole = static_cast<int32_t>(level);
    // Volume 100 and level 64 give 200, and louder products stop at 255. Without a volume the
    // level is doubled, so 127 reaches 254.
    const int32_t v = instrument->volumeEnabled ? std::min(255, instrument->volume * whole / 32) : 2 * whole;
    if (instrument->panEnabled) {
      const int32_t pan = std::clamp<int32_t>(instrument->pan, 0, 128);
      // Pan 64 is the centre, with both sides at full level. Moving away lowers only the far side:
      // at pan 96 the right keeps v and the left gets 32 * v / 64, half of it.
      if (pan < 65) {
        l = v;
        r = pan * v / 64;
      } else {
        r = v;
        l = (128 - pan) * v / 64;
      }
    } else {
      l = r = v;
    }
  }
  if (left) *left = l;
  if (right) *right = r;
}

void GetStaffLevels(ScoreHandle score, StaffHandle staff, int32_t* left, int32_t* right, int32_t* rearLeft,
                    int32_t* rearRight) {
  int32_t levels[4] = {0, 0, 0, 0};
  // The mixer's own levels are used when GetChannelLevels has them; without a playing score, score
  // or staff all four outputs are 0.
  if (Transport().PlayingScore && score && staff &&
      !GetChannelLevels(staff, &levels[0], &levels[1], &levels[2], &levels[3])) {
    // Not mixed here: the meter follows the pending notes, and a source
    // staff whose copy plays instead shows the copy's.
    levels[2] = levels[3] = 0;
    GetStaffNoteLevel(staff, &levels[0], &levels[1]);
    const int16_t index = (*staff)->index;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle other = GetScoreStaff(score, i);
      // Only generated staves tagged 4 to 6 that name this staff as their source count. The louder
      // of staff and copy is taken for each side, not the sum, so a doubled note does not read
      // twice as loud.
      if ((*other)->generatedTag < 4 || (*other)->generatedTag > 6 || (*other)->sourceStaff != index) continue;
      int32_t a = 0;
      int32_t b = 0;
      GetStaffNoteLevel(other, &a, &b);
      levels[0] = std::max(levels[0], a);
      levels[1] = std::max(levels[1], b);
    }
  }
  if (left) *left = levels[0];
  if (right) *right = levels[1];
  if (rearLeft) *rearLeft = levels[2];
  if (rearRight) *rearRight = levels[3];
}
