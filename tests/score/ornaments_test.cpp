// Ornaments expanded into timed notes: turns, mordents, grace groups and the steps that do not fit.
#include <gtest/gtest.h>

#include <vector>

#include "score/ornaments.h"
#include "score/time/measure_table.h"

namespace {

struct Out {
  int32_t pitch, velocity, duration;
  bool tied;
  bool operator==(const Out&) const = default;
};

std::vector<Out> Notes(const StaffSymbol* notes, int16_t count) {
  std::vector<Out> out;
  for (int16_t k = 0; k < count; ++k)
    out.push_back({notes[k].pitch, notes[k].velocity, static_cast<int32_t>(notes[k].duration), (notes[k].flags & 1) != 0});
  return out;
}

SymbolAttributeRecord Record() {
  SymbolAttributeRecord r{};
  r.ornamentNoteLength = 256;  // a quarter with the sequencer's unit
  for (int16_t& g : r.graceNotes) g = 127;
  return r;
}

void Step(SymbolAttributeRecord& r, int32_t k, int8_t offset, uint8_t shift, bool atEnd, bool tied = false,
          int8_t velocity = -1) {
  r.ornamentSteps[k] = {1, static_cast<uint8_t>(atEnd), offset, shift, velocity, static_cast<uint8_t>(tied)};
}

struct Expanded {
  std::vector<Out> opening, closing;
};
Expanded Expand(const SymbolAttributeRecord* r, int32_t duration, int32_t pitch = 60) {
  StaffSymbol a[kMaxOrnamentNotes], b[kMaxOrnamentNotes];
  int16_t na = -1, nb = -1;
  ExpandOrnamentNotes(r, duration, kQuarterTicks, pitch, &na, a, &nb, b);
  return {Notes(a, na), Notes(b, nb)};
}

TEST(Ornaments, NoRecordGivesNothing) {
  const Expanded e = Expand(nullptr, kQuarterTicks);
  EXPECT_TRUE(e.opening.empty());
  EXPECT_TRUE(e.closing.empty());
}

TEST(Ornaments, ATurnOfFourQuartersOfTheUnitFillsTheNoteExactly) {
  SymbolAttributeRecord r = Record();
  const int8_t offsets[4] = {2, 0, -1, 0};
  for (int32_t k = 0; k < 4; ++k) Step(r, k, offsets[k], 2, false);
  const Expanded e = Expand(&r, kQuarterTicks);
  const int32_t q = kQuarterTicks / 4;
  EXPECT_EQ(e.opening, (std::vector<Out>{{62, 255, q, false}, {60, 255, q, false}, {59, 255, q, false}, {60, 255, q, false}}));
}

TEST(Ornaments, AnOpeningStepTooLongStopsOnlyTheOpeningNotes) {
  SymbolAttributeRecord r = Record();
  Step(r, 0, 1, 1, false);  // half the unit: fits
  Step(r, 1, 2, 0, false);  // a whole unit more: does not
  Step(r, 2, 3, 2, false);  // never tried: the opening notes stopped
  Step(r, 9, -1, 3, true);
  r.graceGroupOn = 1;
  r.graceNoteLength = 32;  // an eighth of the unit
  r.graceNotes[0] = 5;
  const Expanded e = Expand(&r, kQuarterTicks);
  EXPECT_EQ(e.opening, (std::vector<Out>{{61, 255, kQuarterTicks / 2, false}, {65, 255, kQuarterTicks / 8, false}}));
  EXPECT_EQ(e.closing, (std::vector<Out>{{59, 255, kQuarterTicks / 8, false}}));
}

TEST(Ornaments, GraceGroupSkipsEmptySlotsAndWhatDoesNotFit) {
  SymbolAttributeRecord r = Record();
  r.graceGroupOn = 1;
  r.graceNoteLength = 64;
  r.graceNotes[0] = 2;
  r.graceNotes[2] = 0;
  EXPECT_EQ(Expand(&r, kQuarterTicks).opening.size(), 2u);
  r.graceNotes[1] = 4;
  r.graceNotes[3] = 7;
  // Four quarters of the note: the last would reach its end and is skipped.
  EXPECT_EQ(Expand(&r, kQuarterTicks).opening.size(), 3u);
}

TEST(Ornaments, ClosingStepsComeOutInPlayingOrderAndTheLastIsNotCounted) {
  SymbolAttributeRecord r = Record();
  Step(r, 7, 1, 1, true, false, 90);
  Step(r, 8, 2, 1, true);
  Step(r, 9, 3, 1, true);
  // Lengths of 7 and 8 (half a unit each) fill the note; 9's is never counted.
  const Expanded e = Expand(&r, kQuarterTicks);
  const int32_t h = kQuarterTicks / 2;
  EXPECT_EQ(e.closing, (std::vector<Out>{{61, 90, h, false}, {62, 255, h, false}, {63, 255, h, false}}));
  EXPECT_EQ(Expand(&r, kQuarterTicks - 1).closing.size(), 2u);
}

TEST(Ornaments, TiedStepsAddNoTimeBeforeTheNextAndHugeShiftsAreHarmless) {
  SymbolAttributeRecord r = Record();
  Step(r, 0, 4, 0, false, true);  // sounds with the next: its length is not counted
  Step(r, 1, 7, 0, false);
  Step(r, 2, 1, 200, false);
  const Expanded e = Expand(&r, kQuarterTicks);
  EXPECT_EQ(e.opening,
            (std::vector<Out>{{64, 255, kQuarterTicks, true}, {67, 255, kQuarterTicks, false}, {61, 255, 0, false}}));
}

}  // namespace
