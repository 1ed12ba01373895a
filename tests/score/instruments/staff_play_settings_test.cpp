/*
 * Checks how a staff's play switch reaches its generated copies and how a sung staff gets its
 * voice parameters. ScoreBuilder makes the scores in memory, and staff fields are set and read
 * directly through the handles. The voice tests supply their own callbacks through
 * ScopedScoreVoice, which has to exist before EnsureStaffVoiceParameters is called.
 */
#include "score/instruments/staff_play_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/memory/memory.h"
#include "score/score_host.h"
#include "support/score_builder.h"

namespace {

TEST(StaffPlaySettings, CopiesOfTheStaffFollowItsPlaySwitch) {
  ScoreBuilder b;
  StaffHandle source = b.AddStaff();
  StaffHandle other = b.AddStaff();
  StaffHandle copies[3] = {b.AddStaff(), b.AddStaff(), b.AddStaff()};
  StaffHandle accompaniment = b.AddStaff();
  StaffHandle copyOfOther = b.AddStaff();
  // Staves with these three tags count as copies of the staff whose index is in sourceStaff;
  // source was added first, so 0 names it. Both must match: tag 2 or another source leaves a staff
  // alone.
  const uint32_t tags[3] = {4, 5, 6};
  for (int i = 0; i < 3; ++i) {
    (*copies[i])->generatedTag = tags[i];
    (*copies[i])->sourceStaff = 0;
  }
  (*accompaniment)->generatedTag = 2;
  (*accompaniment)->sourceStaff = 0;
  (*copyOfOther)->generatedTag = 5;
  (*copyOfOther)->sourceStaff = (*other)->index;
  struct Case {
    uint8_t enabled, active;
    uint8_t copyEnabled, copyActive;
  };
  // A copy is active only when its source is both enabled and active: enabled 0 with active 1
  // gives 0 and 0.
  for (const Case& c : {Case{1, 0, 1, 0}, Case{1, 1, 1, 1}, Case{0, 1, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.enabled) << int(c.active));
    // 7 is neither outcome, so a staff that was passed over still shows it.
    for (StaffHandle s : {copies[0], copies[1], copies[2], accompaniment, copyOfOther}) {
      (*s)->playEnabled = 7;
      (*s)->playActive = 7;
    }
    (*source)->playEnabled = c.enabled;
    (*source)->playActive = c.active;
    PropagatePlaySettingsToCopies(b.score(), source);
    for (StaffHandle s : copies) {
      EXPECT_EQ(c.copyEnabled, (*s)->playEnabled);
      EXPECT_EQ(c.copyActive, (*s)->playActive);
    }
    EXPECT_EQ(7, (*accompaniment)->playEnabled);  // not a playback copy
    EXPECT_EQ(7, (*copyOfOther)->playActive);     // another source
  }
}

std::string gPreset;

TEST(StaffPlaySettings, SungStavesGetVoiceParametersOnce) {
  ScoreBuilder b;
  StaffHandle sung = b.AddStaff(kFourLineStaff);
  StaffHandle plain = b.AddStaff();
  static int copiesMade;
  // The callbacks capture nothing and report through static storage, so it is cleared in case the
  // test runs again in one process.
  copiesMade = 0;
  gPreset.clear();
  ScoreVoiceProcs procs{};
  procs.IsSungStaff = [](StaffHandle s) { return (*s)->kind == kFourLineStaff; };
  procs.CopyCurrentVoiceParameters = []() -> Handle {
    ++copiesMade;
    return NewHandleClearTagged(16, MakeTag("vxcf"));
  };
  procs.LoadStaffVoicePreset = [](StaffHandle, const char* preset) { gPreset = preset; };
  ScopedScoreVoice host(procs);
  EnsureStaffVoiceParameters(plain);
  EXPECT_EQ(nullptr, (*plain)->voiceParameters);
  EXPECT_EQ(0, (*plain)->sungVoice);
  EnsureStaffVoiceParameters(sung);
  EnsureStaffVoiceParameters(sung);
  EXPECT_EQ(1, copiesMade);
  EXPECT_NE(nullptr, (*sung)->voiceParameters);
  EXPECT_EQ(1, (*sung)->sungVoice);
  EXPECT_EQ(":Classical:Gregorian.prv", gPreset);
}

// With no parameters to attach, sungVoice must stay 0; a null staff is accepted too.
TEST(StaffPlaySettings, WithoutVoiceParametersTheStaffIsNotMarkedSung) {
  ScoreBuilder b;
  StaffHandle sung = b.AddStaff();
  ScoreVoiceProcs procs{};
  procs.IsSungStaff = [](StaffHandle) { return true; };
  procs.CopyCurrentVoiceParameters = []() -> Handle { return nullptr; };
  ScopedScoreVoice host(procs);
  EnsureStaffVoiceParameters(sung);
  EXPECT_EQ(0, (*sung)->sungVoice);
  EnsureStaffVoiceParameters(nullptr);
}

TEST(StaffPlaySettings, NewInstrumentsStartOnTheDefaultDevice) {
  FourCharTag tag = 0;
  int32_t value = 5;
  GetDefaultDeviceKind(&tag, &value);
  EXPECT_EQ(MakeTag("obsn"), tag);
  EXPECT_EQ(0, value);
}

}  // namespace
