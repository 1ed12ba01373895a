/*
 * Checks that a staff can be fingered on a fixed set of strings, given as open pitches and fret
 * counts, without harm to a tablature it already has. The fixture writes five notes, then a case
 * adds a tablature or none and stamps known bytes into the notes. Finger() makes the call under
 * test, and its result code tells whether the stamped bytes were kept or new positions written.
 * The last test builds the temporary tablature directly.
 */
#include "notation/tablature/physical_tablature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"
#include "synth/sounds/neck_definitions.h"

namespace {

constexpr int32_t kQuarter = 40320;
// The model's strings, lowest first, and their frets.
const std::vector<int16_t> kModel = {40, 45, 50, 55, 59, 64};
const std::vector<int16_t> kFrets(6, 19);

class ModelFingering : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNotationLayer();
    // Neck definitions are freed before and after each test, so none carry over from one test to
    // the next.
    FreeNeckDefinitions();
    builder_.Measures(4);
    staff_ = builder_.AddStaff();
    builder_.Refresh();
    builder_.Note(staff_, 0, 52, kQuarter).Note(staff_, kQuarter, 47, kQuarter).Chord(staff_, 2 * kQuarter, {43, 47, 50}, kQuarter);
  }
  void TearDown() override {
    FreeNeckDefinitions();
  }
  void AddTablature(const std::vector<int>& strings) {
    ASSERT_NE(CreateStaffTablature(staff_, kFrettedTablature), nullptr);
    TablatureRecord* tab = TablatureOf((*staff_)->tablature);
    tab->stringCount = static_cast<int16_t>(strings.size());
    // Strings get 20 frets against the model's 19, so the kept results expected below rest on the
    // open pitches and not on equal fret counts.
    for (size_t i = 0; i < strings.size(); ++i) tab->strings[i] = {static_cast<uint16_t>(strings[i]), 20, 0};
    tab->usePlaybackPitch = 0;
  }
  // Marks every note with a position no fingering would give, as the
  // score's own stored bytes.
  void StoreOwnBytes() {
    for (int32_t i = 0; i < (*staff_)->symbolCount; ++i) {
      StaffSymbol* s = GetStaffSymbol(staff_, i);
      if (s->pitch < 0) continue;
      // Fret 17 on string index 4 of the model would sound 59 + 17 = 76, which is none of the
      // staff's pitches, so bytes left in place are easy to tell from new ones.
      s->fretting[0] = 17;
      s->fretting[1] = 4;
    }
    if (TablatureRecord* tab = TablatureOf((*staff_)->tablature)) tab->fingeringValid = 1;
  }
  int16_t Finger() {
    // The count comes from kModel alone, so kFrets must hold at least as many entries.
    return FingerStaffOnModelStrings(staff_, kModel.data(), kFrets.data(), static_cast<int16_t>(kModel.size()));
  }
  ScoreBuilder builder_;
  StaffHandle staff_ = nullptr;
};

TEST_F(ModelFingering, ATablatureTunedAsTheModelKeepsItsFingering) {
  struct Case {
    const char* what;
    std::vector<int> strings;
    int16_t result;
  } cases[] = {
      {"listed lowest first", {40, 45, 50, 55, 59, 64}, kTablatureFingeringKept},
      {"listed highest first", {64, 59, 55, 50, 45, 40}, kTablatureFingeringKeptReversed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one staff, so the tablature of the case before has to go first.
    RemoveStaffTablature(staff_);
    AddTablature(c.strings);
    StoreOwnBytes();
    EXPECT_EQ(Finger(), c.result);
    for (int32_t i = 0; i < (*staff_)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff_, i);
      if (s->pitch < 0) continue;
      EXPECT_EQ(s->fretting[0], 17);
      EXPECT_EQ(s->fretting[1], 4);
    }
  }
}

TEST_F(ModelFingering, AnyOtherStaffIsFingeredOnTheModelsStrings) {
  struct Case {
    const char* what;
    std::vector<int> strings;
  } cases[] = {
      {"no tablature", {}},
      {"a dropped low string", {64, 59, 55, 50, 45, 38}},
      {"a bass", {43, 38, 33, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveStaffTablature(staff_);
    if (!c.strings.empty()) AddTablature(c.strings);
    StoreOwnBytes();
    const Handle own = (*staff_)->tablature;
    std::vector<unsigned char> before;
    // The bytes are copied because comparing the handle alone would miss a change made inside its
    // block.
    if (own) before.assign(*own, *own + GetHandleSize(own));
    EXPECT_EQ(Finger(), kFingeredOnModelStrings);
    for (int32_t i = 0; i < (*staff_)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff_, i);
      if (s->pitch < 0) continue;
      // Read as signed, a byte of 255 becomes -1 and fails the range check before it can index
      // kModel.
      const int string = static_cast<int8_t>(s->fretting[1]);
      ASSERT_GE(string, 0) << "pitch " << int{s->pitch};
      ASSERT_LT(string, 6);
      // Open pitch plus fret must give the note: 43 can only be string 0 at fret 3, since string 1
      // already starts at 45.
      EXPECT_EQ(kModel[static_cast<size_t>(string)] + s->fretting[0], s->pitch);
    }
    // The staff's own tablature is the one it had, byte for byte.
    EXPECT_EQ((*staff_)->tablature, own);
    if (own) {
      ASSERT_EQ(GetHandleSize(own), static_cast<int32_t>(before.size()));
      EXPECT_EQ(std::memcmp(*own, before.data(), before.size()), 0);
    }
  }
}

TEST_F(ModelFingering, TheStandInTablatureHasTheModelsStrings) {
  Handle made = BuildPhysicalTablature(kModel.data(), kFrets.data(), static_cast<int16_t>(kModel.size()));
  ASSERT_NE(made, nullptr);
  const TablatureRecord* tab = TablatureOf(made);
  EXPECT_EQ(tab->subType, kFrettedTablature);
  EXPECT_EQ(tab->stringCount, 6);
  EXPECT_EQ(tab->strings[0].openPitch, 40);
  EXPECT_EQ(tab->strings[5].fretCount, 19);
  EXPECT_EQ(tab->sharedWithGroup, 1);
  DisposeHandle(made);
  // Twenty strings are more than a record holds, so the count must stop at the maximum.
  std::vector<int16_t> many(20, 50), frets(20, 12);
  made = BuildPhysicalTablature(many.data(), frets.data(), 20);
  EXPECT_EQ(TablatureOf(made)->stringCount, kMaxTablatureStrings);
  DisposeHandle(made);
}

}  // namespace
