/*
 * Checks the list of effect entries that a staff owns: adding, deleting and copying entries,
 * adjusting their tick ranges when measures go, and reading them from a stream. A list is a handle
 * with a separate count, and tests compare it as start and end pairs. The stream tests set
 * CurrentFileVersion, build bytes in the layout of that version and open a ReadBytesStream, from
 * which the read functions draw without being handed it. A marker word behind the data shows
 * whether the reader stopped at the right byte.
 */
#include "score/instruments/staff_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/native/instrument_blocks.h"
#include "score/structure/measure_range_removal.h"
#include "score/native_block_bytes.h"
#include "score/read_bytes_stream.h"
#include "score/native/score_format.h"
#include "score/score_host.h"
#include "score/native/score_stream.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t M = 4 * Q;  // one 4/4 measure

std::vector<std::pair<int32_t, int32_t>> Ranges(StaffHandle staff) {
  std::vector<std::pair<int32_t, int32_t>> out;
  const int32_t n = EffectEntryCount((*staff)->effectCount, (*staff)->effects);
  // The pairs come in list order, not sorted by time, so a comparison also shows which entry was
  // deleted and whether the rest kept their order.
  for (int32_t i = 0; i < n; ++i) out.emplace_back(EffectEntries((*staff)->effects)[i].startTick, EffectEntries((*staff)->effects)[i].endTick);
  return out;
}

void AddRange(StaffHandle staff, int32_t start, int32_t end) {
  // The entry is looked up only after the add, since growing the list may move it. A failed ASSERT
  // leaves just this helper, and the calling test goes on.
  const int32_t at = AddStaffEffect(staff);
  ASSERT_GE(at, 0);
  EffectEntries((*staff)->effects)[at].startTick = start;
  EffectEntries((*staff)->effects)[at].endTick = end;
}

TEST(StaffEffects, NewEntriesCarryTheDefaults) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  EXPECT_EQ(0, AddStaffEffect(staff));
  // The second entry is the one examined, so the defaults are checked on a list that has grown.
  EXPECT_EQ(1, AddStaffEffect(staff));
  ASSERT_EQ(2, (*staff)->effectCount);
  const StaffEffectEntry& e = EffectEntries((*staff)->effects)[1];
  EXPECT_EQ(3, e.style.tsFont);
  EXPECT_EQ(1, e.style.tsFace);
  EXPECT_EQ(9, e.style.tsSize);
  EXPECT_EQ(1, e.shown);
  EXPECT_EQ(0, e.parameters.resonatorMode);
  EXPECT_EQ(1000, e.parameters.fixedFrequency);
  EXPECT_EQ(-100, e.parameters.fading);
  EXPECT_EQ(3000, e.parameters.reverbTime);
  EXPECT_EQ(100, e.parameters.limiter);
}

TEST(StaffEffects, DeleteClearDuplicate) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  for (int32_t i = 0; i < 3; ++i) AddRange(staff, i * M, i * M + Q);
  {
    // Indexes outside 0..2 raise an error alert. This host answers it with 0 and is in force only
    // inside the braces.
    ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
    DeleteStaffEffect(staff, 3);  // reported, nothing changes
    DeleteStaffEffect(staff, -1);
  }
  EXPECT_EQ(3, (*staff)->effectCount);
  DeleteStaffEffect(staff, 1);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, Q}, {2 * M, 2 * M + Q}}), Ranges(staff));
  Handle copy = DuplicateStaffEffects(staff);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(copy, (*staff)->effects);
  EXPECT_EQ(2, EffectEntryCount(2, copy));
  EXPECT_EQ(2 * M, EffectEntries(copy)[1].startTick);
  // The duplicate belongs to the caller and hangs on no staff, so it has to be disposed of here.
  DisposeHandle(copy);
  // A duplicated staff owns its own copy of the list.
  StaffHandle twin = DuplicateStaff(b.score(), staff);
  ASSERT_NE(nullptr, twin);
  EXPECT_EQ(Ranges(staff), Ranges(twin));
  EXPECT_NE((*staff)->effects, (*twin)->effects);
  ClearStaffEffects(staff);
  EXPECT_EQ(0, (*staff)->effectCount);
  EXPECT_EQ(nullptr, (*staff)->effects);
  EXPECT_EQ(2, (*twin)->effectCount);
}

// A range, whether it is to be kept whole, and the range expected after the removal.
struct ShiftCase {
  int32_t start, end;
  bool keep;
  int32_t wantStart, wantEnd;
};

TEST(StaffEffects, ShiftRangesOverARemovedSpan) {
  // The span [100, 200) goes.
  const ShiftCase cases[] = {
      {250, 400, false, 150, 300},  // after the span: moved down
      {150, 400, false, 100, 300},  // starts inside: start at a, end shortened
      {150, 180, false, 100, 100},  // wholly inside: empty
      {50, 400, false, 50, 300},    // around it: shortened by the span
      {50, 150, false, 50, 100},    // ends inside: cut at a
      {50, 80, false, 50, 80},      // before it: unchanged
      {100, 150, false, 100, 100},  // starts at a, ends inside
      {150, 180, true, 100, 130},   // kept: moved to a with its length
      {250, 400, true, 150, 300},
      {50, 80, true, 50, 80},
  };
  for (const ShiftCase& c : cases) {
    StaffEffectEntry e;
    InitStaffEffectEntry(&e);
    e.startTick = c.start, e.endTick = c.end;
    ShiftEffectRanges(1, &e, 100, 200, c.keep);
    EXPECT_EQ(c.wantStart, e.startTick) << c.start << ".." << c.end << " keep " << c.keep;
    EXPECT_EQ(c.wantEnd, e.endTick) << c.start << ".." << c.end << " keep " << c.keep;
  }
}

// Measures 1 and 2 are the ticks from M to 3 * M. ShiftEffectRanges leaves an entry wholly inside
// as an empty range, while this call deletes it. The other three keep their order; the last, 2 *
// M..4 * M, becomes M..2 * M.
TEST(StaffEffects, MeasureRemovalDeletesOrShortensEntries) {
  ScoreBuilder b;
  b.Measures(6);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  AddRange(staff, M, 3 * M);      // wholly in measures 1-2: deleted
  AddRange(staff, 0, 5 * M);      // around them: shortened by two measures
  AddRange(staff, 4 * M, 5 * M);  // after them: moved down
  AddRange(staff, 2 * M, 4 * M);  // starts inside: starts at measure 1
  RemoveStaffEffectsInMeasures(staff, 1, 2);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 3 * M}, {2 * M, 3 * M}, {M, 2 * M}}), Ranges(staff));
}

// The same work reached through the removal of measures from the score, asked for by
// kRemoveStaffEffects. The entry in measure 1 goes, and 4 * M..6 * M moves down by two measures to
// 2 * M..4 * M.
TEST(StaffEffects, RemovingMeasuresOfTheScoreReachesTheLists) {
  ScoreBuilder b;
  b.Measures(6);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  AddRange(staff, M, 2 * M);
  AddRange(staff, 4 * M, 6 * M);
  RemoveMeasureRange(b.score(), 1, 2, true, true, kRemoveStaffEffects, false);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{2 * M, 4 * M}}), Ranges(staff));
}

// In the template list `top` serves as the key: asking for 7 picks entries 0 and 2 and passes over
// the 8.
TEST(StaffEffects, TemplateEntriesAreCopiedOnceUntilTheMarksAreCleared) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  int16_t count = 0;
  Handle list = nullptr;
  for (int32_t top : {7, 8, 7}) {
    const int32_t at = AppendEffectEntry(&count, &list);
    ASSERT_GE(at, 0);
    EffectEntries(list)[at].top = top;
    EffectEntries(list)[at].startTick = at * M;
  }
  CopyTemplateEffects(count, list, 7, staff);
  ASSERT_EQ(2, (*staff)->effectCount);
  const StaffEffectEntry& e = EffectEntries((*staff)->effects)[1];
  // The second copy comes from list entry 2 and keeps its start. Its end is set 100800 ticks
  // later, two and a half quarters, and the key in `top` is replaced by -42.
  EXPECT_EQ(2 * M, e.startTick);
  EXPECT_EQ(2 * M + 100800, e.endTick);
  EXPECT_EQ(-42, e.top);
  EXPECT_EQ(-10, e.bottom);
  // Copied entries are marked in the template list, not on the staff, so asking again adds
  // nothing. Clearing the marks makes both available once more, and the count goes from 2 to 4.
  CopyTemplateEffects(count, list, 7, staff);
  EXPECT_EQ(2, (*staff)->effectCount);
  ClearStaffEffectFlags(count, list);
  CopyTemplateEffects(count, list, 7, staff);
  EXPECT_EQ(4, (*staff)->effectCount);
  DisposeHandle(list);
}

TEST(StaffEffects, AnchorsCarryTheStartAcrossAStructuralChange) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  AddRange(staff, 2 * M, 3 * M);
  ScoreEngravingProcs fake;
  // The anchor is the tick halved; restoring answers twice the anchor plus one.
  fake.AnchorFromPosition = [](ScoreHandle, int32_t, int32_t, int32_t tick, int16_t, int32_t* part) {
    *part = 1;
    // The two fakes do not cancel out: the start 2 * M becomes anchor M with part 1, and comes
    // back as 2 * M + 1. The extra tick shows that the part was stored along with the anchor.
    return tick / 2;
  };
  fake.PositionFromAnchor = [](ScoreHandle, int32_t, int32_t, int16_t, int32_t anchor, int32_t part) {
    return anchor * 2 + part;
  };
  ScopedScoreEngraving engraving(fake);
  AnchorStaffEffects(b.score(), 1);
  EXPECT_EQ(static_cast<uint32_t>(M), EffectEntries((*staff)->effects)[0].anchor);
  RestoreStaffEffectAnchors(b.score(), 1);
  // The end moves by the same tick as the start, so the entry keeps its length M.
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{2 * M + 1, 3 * M + 1}}), Ranges(staff));
}

// ---- The stream form ----

// The effect block's fields in stored order, each given its own value: words
// 1000 + n, bytes n (n counts the fields from 0).
NativeBytes& NumberedEffect(NativeBytes& b, uint16_t version, const std::vector<int16_t>& levels) {
  // The number runs on even where a version lacks fields: before 2404 three are skipped without
  // being written. Later fields keep their values that way, and equalizerGain is 1058 in version
  // 2000 as well as in 2404.
  int32_t n = 0;
  auto w = [&](const char* layout) {
    // One letter is one field, 'b' a byte and otherwise a 16-bit word. As neighbouring values
    // differ, a reader that swaps or skips a field shows up in the checks.
    for (const char* p = layout; *p; ++p, ++n) *p == 'b' ? b.U8(static_cast<uint8_t>(n)) : b.U16(static_cast<uint16_t>(1000 + n));
  };
  w("wwwww" "wbwb" "wwwww" "bwwb" "wwwww" "bw" "wwwwww" "wwww" "wwwwwwb");
  if (version >= 2404) w("www");
  else n += 3;
  w("wwbwwwwww");
  if (version >= 1808) w("wwwbwbw");
  if (version >= 2404) {
    w("w");
    // The number of levels comes before them, so a reader can pass over those it has no room for.
    b.U16(static_cast<uint16_t>(levels.size()));
    for (int16_t l : levels) b.U16(static_cast<uint16_t>(l));
  }
  if (version >= 38917) b.U32(2).U8(1).U8(2);
  return b;
}

TEST(StaffEffects, StreamParametersLandInTheirFields) {
  CurrentFileVersion = 38917;
  NativeBytes b;
  NumberedEffect(b, 38917, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  // The marker follows the block directly. A reader that took one byte too many or too few would
  // not get 0x4242 back.
  b.U16(0x4242);
  ReadBytesStream s(b.Bytes());
  EffectParameters p;
  ASSERT_TRUE(ReadEffectParameters(&p)) << InstrumentBlockError();
  EXPECT_EQ(0x4242, ReadInt16BE());  // the tail and the extra levels were passed over
  // Modes are fields 0..4.
  EXPECT_EQ(1000, p.resonatorMode);
  EXPECT_EQ(1003, p.panningMode);
  EXPECT_EQ(1004, p.reverbMode);
  EXPECT_EQ(1005, p.fixedFrequency);
  EXPECT_EQ(6, p.fixedFrequencySmoothing);
  EXPECT_EQ(1007, p.fixedResonance);
  EXPECT_EQ(1013, p.lfoResonance);
  EXPECT_EQ(14, p.lfoResonanceSmoothing);
  EXPECT_EQ(17, p.lfoDirection);
  EXPECT_EQ(1022, p.wahResonance);
  EXPECT_EQ(23, p.wahResonanceSmoothing);
  EXPECT_EQ(1024, p.wahGain);
  EXPECT_EQ(1030, p.overdriveTone);
  EXPECT_EQ(1034, p.flangerPower);
  EXPECT_EQ(1035, p.stereo);
  // 1036 is 4 * 256 + 12, so the byte field holds 12. In the same way 1050 gives 26 and 1053 gives
  // 29 below.
  EXPECT_EQ(static_cast<uint8_t>(1036), p.stereoSmoothing);  // the low byte of its word
  EXPECT_EQ(1040, p.lfoPanningPeriod);
  EXPECT_EQ(41, p.lfoPanningDirection);
  EXPECT_EQ(1042, p.fading);
  EXPECT_EQ(1044, p.lfoFadingMax);
  EXPECT_EQ(1045, p.delayTime);
  EXPECT_EQ(47, p.delayPingPong);
  EXPECT_EQ(static_cast<uint8_t>(1050), p.multiDelayPingPong);
  EXPECT_EQ(static_cast<uint8_t>(1053), p.reverbPingPong);
  EXPECT_EQ(1054, p.equalizerMode);
  EXPECT_EQ(57, p.bassTrebleSmoothing);
  EXPECT_EQ(1058, p.equalizerGain);
  EXPECT_EQ(59, p.gainSmoothing);
  EXPECT_EQ(1060, p.limiter);
  EXPECT_EQ(1061, p.multibandGain);
  EXPECT_EQ(1, p.multibandLevels[0]);
  EXPECT_EQ(11, p.multibandLevels[10]);
}

// Version 1280 lacks the fading fields, the equalizer block and the levels, 2000 lacks the first
// and the last of these, and 2404 has all three. What a version lacks must show its default, such
// as a fading of -100 where 2404 reads 1042.
TEST(StaffEffects, OlderFilesKeepTheDefaultsOfWhatTheyLack) {
  struct Case {
    uint16_t version;
    int16_t fading, equalizerGain, limiter;
  };
  for (const Case c : {Case{1280, -100, 100, 100}, Case{2000, -100, 1058, 1060}, Case{2404, 1042, 1058, 1060}}) {
    CurrentFileVersion = c.version;
    NativeBytes b;
    NumberedEffect(b, c.version, {5, 6, 7});
    b.U16(0x4242);
    ReadBytesStream s(b.Bytes());
    EffectParameters p;
    ASSERT_TRUE(ReadEffectParameters(&p)) << c.version;
    EXPECT_EQ(0x4242, ReadInt16BE()) << c.version;
    EXPECT_EQ(c.fading, p.fading) << c.version;
    EXPECT_EQ(c.version >= 2404 ? 1043 : -100, p.lfoFadingMin) << c.version;
    EXPECT_EQ(c.equalizerGain, p.equalizerGain) << c.version;
    EXPECT_EQ(c.limiter, p.limiter) << c.version;
    // Three levels are written from 2404 on, so index 2 holds 7 and index 3 stays 0. Older
    // versions store none, and index 2 stays 0 too.
    EXPECT_EQ(c.version >= 2404 ? 7 : 0, p.multibandLevels[2]) << c.version;
    EXPECT_EQ(0, p.multibandLevels[3]) << c.version;
  }
}

TEST(StaffEffects, EntriesOfOldFilesReadTheShownFlagAndIconsWithoutOffsets) {
  CurrentFileVersion = 1808;
  NativeBytes b;
  b.PStr("Echo").PStr("").Style(1808, 3, "", 1, 9);
  b.U32(0).U32(static_cast<uint32_t>(-59)).U32(215000).U32(static_cast<uint32_t>(-27));
  // The shown flag is a single byte here and the two 1024-byte pictures follow at once. A reader
  // that looked for offsets in between would take picture bytes for them.
  b.U8(0).Fill(1024, 0x11).Fill(1024, 0x22);
  NumberedEffect(b, 1808, {});
  b.U16(0x4242);
  const std::vector<uint8_t> whole = b.Bytes();
  {
    ReadBytesStream s(whole);
    auto e = std::make_unique<StaffEffectEntry>();
    ASSERT_TRUE(ReadStaffEffectEntry(e.get())) << InstrumentBlockError();
    EXPECT_STREQ("Echo", e->name);
    EXPECT_EQ(-59, e->top);
    EXPECT_EQ(215000, e->endTick);
    EXPECT_EQ(0, e->shown);
    EXPECT_EQ(0, e->leftOffset);
    EXPECT_EQ(0x11, e->icon[0]);
    EXPECT_EQ(0x22, e->colour[1023]);
    EXPECT_EQ(1004, e->parameters.reverbMode);
    EXPECT_EQ(0x4242, ReadInt16BE());
  }
  // Cut anywhere: refused, the caller's entry as it was.
  for (size_t n = 0; n + 2 < whole.size(); n += 61) {
    // The loop bound leaves out the two marker bytes, so each cut falls inside the entry, starting
    // with an empty stream at n = 0 and going on in steps of 61.
    ReadBytesStream s(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    auto e = std::make_unique<StaffEffectEntry>();
    // The name is set beforehand so that an entry filled in part before the read failed would be
    // noticed.
    std::strcpy(e->name, "kept");
    EXPECT_FALSE(ReadStaffEffectEntry(e.get())) << n;
    EXPECT_STREQ("kept", e->name) << n;
  }
}

}  // namespace
