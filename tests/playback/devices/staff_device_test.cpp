/*
 * Checks how notes pass through a staff's pending table to its playback device, and how staves
 * take and give back the devices of their instruments. The table tests fill a staff's play state
 * by hand, set the transport's position and call the stop and start routines directly, while the
 * device tests run a whole score start. What reached a device is read from the static call list of
 * RecordingDevice, so a test that looks only at later calls clears that list first. The last test
 * renders a score to its end to see which staves sound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/time/time_services.h"
#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "playback/playback_fixture.h"
#include "score/time/measure_table.h"

namespace {

TEST(PendingNotes, AFullTableDropsTheNoteAndCountsIt) {
  PlaybackScore s(1, 1);
  StaffPlayState& state = (*s.staff(0))->playState;
  state.PendingCount = 0;
  Transport().DroppedNotes = 0;
  // One note more than the table holds. Note code k goes in at place k, so the last place must
  // still hold kMaxPendingNotes - 1: the extra note is dropped and overwrites nothing.
  for (int32_t k = 0; k < kMaxPendingNotes + 1; ++k) AddPendingNote(&state, s.staff(0), 0, k, k, k + 10, -1, -1, 0);
  EXPECT_EQ(state.PendingCount, kMaxPendingNotes);
  EXPECT_EQ(Transport().DroppedNotes.load(), 1);
  EXPECT_EQ(state.PendingNotes[kMaxPendingNotes - 1].noteCode, kMaxPendingNotes - 1);
  state.PendingCount = 0;
}

// StopDueNotes alone takes an ended note out of the table without playing it, yet the device still
// gets a Stop for it. At position 300 the note 100 to 200 is over, while the note 250 to 900 moves
// down to the first place and is left for StartDueNotes.
TEST(PendingNotes, ANoteOverBeforeItStartedIsRemovedUnheard) {
  RecordingDevice device;
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kQuarterTicks).Refresh();
  ASSERT_TRUE(StartAndRun(s.score()));
  StaffHandle staff = s.staff(0);
  StaffPlayState& state = (*staff)->playState;
  // The mutex is held from the emptying of the table until the last step on it, since playback is
  // already running and the hand-made notes and position must not be mixed with its own steps.
  LockSynthMutex();
  state.PendingCount = 0;
  AddPendingNote(&state, staff, 0, 7, 100, 200, -1, -1, 0);  // over by 300
  AddPendingNote(&state, staff, 0, 8, 250, 900, -1, -1, 0);  // still due
  Transport().PlayPosition = 300.0;
  StopDueNotes(staff, 0);
  ASSERT_EQ(state.PendingCount, 1);
  EXPECT_EQ(state.PendingNotes[0].noteCode, 8);
  EXPECT_EQ(state.PendingNotes[1].symbolIndex, -1);  // the freed place
  StartDueNotes();
  UnlockSynthMutex();
  std::vector<int32_t> played;
  std::vector<int32_t> stopped;
  for (const RecordedCall& c : RecordingDevice::Calls()) {
    if (c.call == DeviceCall::Play) played.push_back(c.noteCode);
    if (c.call == DeviceCall::Stop) stopped.push_back(c.noteCode);
  }
  EXPECT_EQ(played, (std::vector<int32_t>{8}));
  EXPECT_EQ(stopped, (std::vector<int32_t>{7}));
}

// In the sequencer's step a note that began and ended between two steps is
// still heard: started, then stopped at once.
TEST(PendingNotes, TheStepStartsANoteThatEndedBetweenTwoSteps) {
  // Differs from the test above in the routine called: StopDueNotesAllStaves plays note 7 before
  // it stops it, where StopDueNotes with 0 only stops it.
  RecordingDevice device;
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kQuarterTicks).Refresh();
  ASSERT_TRUE(StartAndRun(s.score()));
  StaffHandle staff = s.staff(0);
  StaffPlayState& state = (*staff)->playState;
  LockSynthMutex();
  state.PendingCount = 0;
  RecordingDevice::Clear();
  AddPendingNote(&state, staff, 0, 7, 100, 200, -1, -1, 0);  // over by 300, never started
  AddPendingNote(&state, staff, 0, 8, 250, 900, -1, -1, 0);  // still due
  Transport().PlayPosition = 300.0;
  StopDueNotesAllStaves();
  ASSERT_EQ(state.PendingCount, 1);
  EXPECT_EQ(state.PendingNotes[0].noteCode, 8);
  UnlockSynthMutex();
  std::vector<std::pair<DeviceCall, int32_t>> calls;
  for (const RecordedCall& c : RecordingDevice::Calls())
    if (c.call == DeviceCall::Play || c.call == DeviceCall::Stop) calls.emplace_back(c.call, c.noteCode);
  // Compared as one ordered list, because Play has to come before Stop. Note 8 is absent although
  // its start has passed: StartDueNotes is not called here.
  EXPECT_EQ(calls, (std::vector<std::pair<DeviceCall, int32_t>>{{DeviceCall::Play, 7}, {DeviceCall::Stop, 7}}));
}

TEST(PendingNotes, TransposeAndVelocity) {
  struct Case {
    int32_t pitch, velocity, transpose, offset, scale;
    int32_t pitchOut, velocityOut;
  };
  // A velocity is scaled by scale / 127, so 100 x 64 / 127 gives 50, and the result is held within
  // 0 to 127: 100 + 40 gives 127 and 10 - 20 gives 0. A pitch moved out of range, such as 110 + 24
  // = 134 or 5 - 24 = -19, is returned as it is, but with velocity 0, which silences the note.
  const Case cases[] = {
      {60, 64, 0, 0, 127, 60, 64},  {60, 64, 12, 0, 127, 72, 64}, {110, 64, 24, 0, 127, 134, 0},
      {5, 64, -24, 0, 127, -19, 0}, {60, 100, 0, 0, 64, 60, 50},  {60, 100, 0, 40, 127, 60, 127},
      {60, 10, 0, -20, 127, 60, 0},
  };
  for (const Case& c : cases) {
    int32_t p = c.pitch;
    int32_t v = c.velocity;
    ApplyTransposeAndVelocity(&p, &v, c.transpose, c.offset, c.scale);
    EXPECT_EQ(p, c.pitchOut);
    EXPECT_EQ(v, c.velocityOut) << c.pitch << " " << c.velocity;
  }
}

// Pan 64 is the centre, where both sides get the full level. Away from it only the opposite side
// falls, in proportion: at 96 the left gets 254 x (128 - 96) / 64 = 127 and the right keeps 254.
// With pan disabled the value is ignored, so even pan 0 leaves both sides full.
TEST(StaffLevels, PanSplitsTheLevel) {
  struct Case {
    uint8_t panEnabled;
    int16_t pan;
    int32_t left, right;
  };
  // A velocity 64 note just started: level 64; volume 127: v = 127 x 64 / 32 = 254.
  const Case cases[] = {{1, 64, 254, 254}, {1, 0, 254, 0}, {1, 128, 0, 254}, {1, 96, 127, 254}, {0, 0, 254, 254}};
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kQuarterTicks).Refresh();
  StaffHandle staff = s.staff(0);
  StaffPlayState& state = (*staff)->playState;
  state.PendingCount = 0;
  AddPendingNote(&state, staff, 0, 0, 0, kQuarterTicks, -1, -1, 0);
  Transport().PlayPosition = 0.0;
  InstrumentRecord* instrument = GetScoreInstrument(s.score(), (*staff)->instrumentIndex);
  for (const Case& c : cases) {
    instrument->panEnabled = c.panEnabled;
    instrument->pan = c.pan;
    // Starts at a value no case expects, so a call that writes nothing fails.
    int32_t left = -1;
    int32_t right = -1;
    GetStaffNoteLevel(staff, &left, &right);
    EXPECT_EQ(left, c.left) << c.pan;
    EXPECT_EQ(right, c.right) << c.pan;
  }
  // Halfway through, the level has fallen by half.
  Transport().PlayPosition = kQuarterTicks / 2.0;
  instrument->panEnabled = 0;
  int32_t left = 0;
  int32_t right = 0;
  GetStaffNoteLevel(staff, &left, &right);
  // Velocity 64 has decayed to 32 at half the note's length, which gives 127, half of the 254 at
  // the start.
  EXPECT_EQ(left, 127 * 32 / 32);
  state.PendingCount = 0;
}

// Both staves point to one instrument record before the start, so the start counts two holders on
// it. Giving up the first staff only lowers the count, and no call reaches the device. The second
// brings it to 0, which sends the single Release and clears the staff's instrument pointer.
TEST(StaffDevices, AShareInstrumentIsReleasedByItsLastStaff) {
  RecordingDevice device;
  PlaybackScore s(2, 1);
  (*s.staff(1))->instrumentIndex = (*s.staff(0))->instrumentIndex;
  ASSERT_TRUE(StartAndRun(s.score()));
  const InstrumentRecord* shared = GetScoreInstrument(s.score(), (*s.staff(0))->instrumentIndex);
  EXPECT_EQ(shared->deviceRefCount, 2u);
  RecordingDevice::Clear();
  ReleaseStaffDevice(s.score(), s.staff(0));
  EXPECT_EQ(shared->deviceRefCount, 1u);
  EXPECT_TRUE(RecordingDevice::Calls().empty());
  ReleaseStaffDevice(s.score(), s.staff(1));
  EXPECT_EQ(shared->deviceRefCount, 0u);
  ASSERT_EQ(RecordingDevice::Calls().size(), 1u);
  EXPECT_EQ(RecordingDevice::Calls()[0].call, DeviceCall::Release);
  EXPECT_EQ((*s.staff(1))->playState.Instrument, nullptr);
}

// The alert callback captures nothing, so it reaches the running test's list through this pointer,
// which has to be set before a start can raise an alert.
std::vector<std::string>* gMessages = nullptr;

// A failed start is all or nothing: it returns 0, leaves no playing score, raises one alert naming
// the failing staff, and returns every reference it took. The case without a kind matters most for
// the undo, as two staves come before the one that fails.
TEST(StaffDevices, AStaffWithoutADeviceFailsTheStartAndUndoesTheOthers) {
  std::vector<std::string> messages;
  gMessages = &messages;
  ScopedPlaybackHost host({.AlertMessage = [](const char* text) { gMessages->push_back(text); }});
  struct Case {
    const char* name;
    bool noKind;
    bool failPrepare;
  };
  const Case cases[] = {{"an instrument never given a device", true, false},
                        {"sounds that cannot be prepared", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    RecordingDevice device;
    RecordingDevice::failPrepare = c.failPrepare;
    PlaybackScore s(3, 1);
    // Neither name contains the other, so searching the alert tells the third staff from the first
    // two.
    for (int32_t i = 0; i < 3; ++i) SetStaffName(s.staff(i), i == 2 ? "Viola" : "Violin");
    // Without a device kind the third staff fails; with failing sounds the first.
    if (c.noKind) GetScoreInstrument(s.score(), (*s.staff(2))->instrumentIndex)->deviceKind = 0;
    EXPECT_EQ(StartPlayback(s.score(), 1), 0);
    EXPECT_FALSE(HasPlayingScore());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.noKind ? "Viola" : "Violin"), std::string::npos);
    for (int32_t i = 0; i < 3; ++i) {
      const InstrumentRecord* r = GetScoreInstrument(s.score(), (*s.staff(i))->instrumentIndex);
      EXPECT_EQ(r->deviceRefCount, 0u) << i;
    }
  }
}

// A tempo staff gets a PlayNote callback, so it can be called like other staves, but has no
// instrument and no tick hook. A lyrics line has no PlayNote at all, so callers must expect null
// there.
TEST(StaffDevices, TempoStavesGetTheSilentDeviceAndLyricsLinesNone) {
  RecordingDevice device;
  PlaybackScore s(1, 1);
  StaffHandle tempo = s.AddStaff(kTempoStaff);
  StaffHandle lyrics = s.AddStaff(kLyricsLineStaff);
  ASSERT_TRUE(StartAndRun(s.score()));
  EXPECT_NE((*tempo)->playState.callbacks.PlayNote, nullptr);
  EXPECT_EQ((*tempo)->playState.callbacks.TickHook, nullptr);
  EXPECT_EQ((*tempo)->playState.Instrument, nullptr);
  EXPECT_EQ((*lyrics)->playState.callbacks.PlayNote, nullptr);
  int32_t prepared = 0;
  // Adds 1 for each Prepare. Only the ordinary staff accounts for one, so neither added staff
  // reaches the recording device.
  for (const RecordedCall& c : RecordingDevice::Calls()) prepared += c.call == DeviceCall::Prepare;
  EXPECT_EQ(prepared, 1);
}

TEST(StaffDevices, HooksAreCalledForEveryStepOfPlayedStaves) {
  RecordingDevice device;
  PlaybackScore s(2, 1);
  (*s.staff(1))->playEnabled = 0;
  ASSERT_TRUE(StartAndRun(s.score()));
  RecordingDevice::Clear();
  RenderChunks(5);
  int32_t steps0 = 0;
  int32_t steps1 = 0;
  int32_t ticks = 0;
  for (const RecordedCall& c : RecordingDevice::Calls()) {
    // The conditional yields the counter itself, not a copy, so the increment lands on the chosen
    // staff's count.
    if (c.call == DeviceCall::Step) (c.staff == 0 ? steps0 : steps1)++;
    if (c.call == DeviceCall::Tick) ++ticks;
  }
  EXPECT_EQ(steps0, 5);
  EXPECT_EQ(steps1, 0);  // an unplayed staff gets no step hook
  // 5 chunks x 2 staves: switching a staff's playing off stops its step hook but not its tick
  // hook.
  EXPECT_EQ(ticks, 10);  // every staff with an instrument gets the tick hook
}

}  // namespace

namespace {

// A measure-repeat sign is played from the staff's hidden expanded copy: the
// source is silenced and the copy sounds its notes, the repeated bar included.
TEST(InstrumentSetups, PlaybackSoundsTheRepeatCopyInsteadOfItsSource) {
  struct Case {
    bool repeatSign;
    int32_t staves;  // after the preparation
    std::vector<int32_t> heardStaves;  // one entry per note played
  };
  // With the sign, the copy is staff 2 and sounds the two notes of bar one twice, hence four
  // entries, plus the one note of staff 1. Without it no copy is made, and staff 0 sounds its own
  // two notes.
  const Case cases[] = {{true, 3, {1, 2, 2, 2, 2}}, {false, 2, {0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeatSign);
    RecordingDevice device;
    PlaybackScore s(2, 2, 120);
    constexpr int32_t kBar = 4 * kQuarterTicks;
    s.Note(s.staff(0), 0, 60, 2 * kQuarterTicks).Note(s.staff(0), 2 * kQuarterTicks, 62, 2 * kQuarterTicks);
    // The negative pitch makes this symbol the repeat sign rather than a note; it fills the second
    // bar.
    if (c.repeatSign) s.Note(s.staff(0), kBar, -3, kBar);
    s.Note(s.staff(1), 0, 67, kBar);
    s.Refresh();
    ASSERT_TRUE(StartAndRun(s.score()));
    ScoreHandle score = s.score();
    ASSERT_EQ(c.staves, (*score)->staffCount);
    EXPECT_EQ(c.repeatSign ? 1 : 0, (*s.staff(0))->IsSilenced);
    EXPECT_EQ(0, (*s.staff(1))->IsSilenced);
    if (c.repeatSign) {
      EXPECT_EQ(6u, (*s.staff(2))->generatedTag);
      EXPECT_EQ(0, (*s.staff(2))->IsSilenced);
    }
    RenderUntilEnd(10000);
    std::vector<int32_t> heard;
    for (const RecordedCall& p : RecordingDevice::Plays()) heard.push_back(p.staff);
    // Notes of different staves can start together, so the check is on how many each staff sounds,
    // not on their order.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(c.heardStaves, heard);
    StopPlayback(1);
  }
}

}  // namespace
