/*
 * Turns jump marks, or a typed measure list, into the sequence of measures played, and checks that
 * sequence with its passes, times and lyric line counts. Marks are written straight into the
 * score's list through AddMark or AllocateJumpMark, then RebuildPlayOrder unfolds them, and the
 * result is read through PlayIndexToMeasure or the play order items. The rebuild has to follow the
 * marks, since AddMark only fills in a record. The rebuild also refreshes the lyric line counts;
 * after an edit to a verse table the tests call AssignLyricVerseCounts directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/play_order/jump_mark_edit.h"
#include "playback/play_order/play_order.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/staff_record.h"
#include "playback/playback_fixture.h"

namespace {

// Template numbers of the marks used below.
enum : int32_t {
  kTuneEnd = 2,
  kRepeatStart = 3,
  kRepeatEnd = 4,
  kVoltaStart = 9,
  kVoltaEnd = 10,
  kSegno = 11,
  kCoda = 12,
  kFine = 13,
  kToCoda = 14,
  kDaCapo = 15,
  kDalSegno = 16,
  kDaCapoAlFine = 17,
  kDalSegnoAlCoda = 20,
};

struct MarkSpec {
  int32_t templateIndex;
  int32_t bar;
  std::vector<int32_t> endings = {};  // flag indexes of a volta start
  // -1 keeps the template's limit, so a negative limit cannot be asked for here; the test that
  // needs one writes passLimit itself.
  int32_t limit = -1;
  int32_t number = -2;  // -2: the template's (0 for a segno or coda)
};

// The template is copied over the whole record, so bar, endings, limit and number have to be
// written after it. A failed ASSERT leaves only this helper, and the calling test runs on.
void AddMark(ScoreHandle score, const MarkSpec& spec) {
  const int32_t index = AllocateJumpMark(score);
  ASSERT_GE(index, 0);
  JumpMark& mark = GetJumpMarks(score)[index];
  mark = GetJumpMarkTemplate(spec.templateIndex);
  mark.bar = static_cast<int16_t>(spec.bar);
  if (!spec.endings.empty()) {
    // Clearing first makes the spec's list exact. Flags count from 0, so {1} alone means the
    // second ending.
    for (uint8_t& flag : mark.endingFlags) flag = 0;
    for (int32_t e : spec.endings) mark.endingFlags[e] = 1;
  } else if (mark.kind == kJumpVoltaStart) {
    mark.endingFlags[0] = 1;
  }
  if (spec.limit >= 0) mark.passLimit = static_cast<int16_t>(spec.limit);
  if (mark.number < 0) mark.number = 0;
  if (spec.number != -2) mark.number = static_cast<int16_t>(spec.number);
}

// Walks the play index until it maps to no measure. Without an unfolded order the walk covers the
// score's measures once; with one it takes at most 20000 steps, so a looping order still ends.
std::vector<int32_t> PlayedMeasures(ScoreHandle score) {
  std::vector<int32_t> measures;
  const int32_t limit = (*score)->playOrder ? 20000 : (*score)->measureCount;
  for (int32_t i = 0; i < limit; ++i) {
    const int32_t m = PlayIndexToMeasure(score, i);
    if (m < 0) break;
    measures.push_back(m);
  }
  return measures;
}

struct OrderCase {
  const char* name;
  int32_t measures;
  std::vector<MarkSpec> marks;
  std::vector<int32_t> played;
};

// Measures count from 0, and a repeat's limit is how often it goes back: 2 plays bars 2 to 4 three
// times. In the nested case the inner repeat is played in full again on the outer one's second
// pass, so 1, 2, 1, 2 comes twice. With endings, the second pass goes from bar 1 straight to bar
// 3. After a D.C. the repeat is not taken again. In D.S. al Coda, To Coda at bar 2 lets the first
// pass through and leaps to bar 5 on the second.
TEST(PlayOrder, MarksUnfoldIntoTheMeasuresPlayed) {
  const OrderCase cases[] = {
      {"no marks", 6, {}, {0, 1, 2, 3, 4, 5}},
      {"repeat 2-4", 6, {{kRepeatStart, 2}, {kRepeatEnd, 4}}, {0, 1, 2, 3, 4, 2, 3, 4, 5}},
      {"repeat 2-4 twice more", 6, {{kRepeatStart, 2}, {kRepeatEnd, 4, {}, 2}},
       {0, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5}},
      {"repeat end without a start repeats from the top", 5, {{kRepeatEnd, 2}}, {0, 1, 2, 0, 1, 2, 3, 4}},
      {"nested repeats", 5, {{kRepeatStart, 0}, {kRepeatStart, 1}, {kRepeatEnd, 2}, {kRepeatEnd, 3}},
       {0, 1, 2, 1, 2, 3, 0, 1, 2, 1, 2, 3, 4}},
      {"first and second ending, second closed",
       6,
       {{kRepeatStart, 0}, {kVoltaStart, 2, {0}}, {kRepeatEnd, 2}, {kVoltaStart, 3, {1}}, {kVoltaEnd, 3}},
       {0, 1, 2, 0, 1, 3, 4, 5}},
      {"first ending closed at its own bar",
       5,
       {{kVoltaStart, 2, {0}}, {kVoltaEnd, 2}, {kRepeatEnd, 2}, {kVoltaStart, 3, {1}}, {kVoltaEnd, 3}},
       {0, 1, 2, 0, 1, 3, 4}},
      {"D.C. al Fine", 6, {{kFine, 2}, {kDaCapoAlFine, 5}}, {0, 1, 2, 3, 4, 5, 0, 1, 2}},
      {"D.C. plays the repeat once", 5, {{kRepeatStart, 1}, {kRepeatEnd, 2}, {kDaCapo, 3}},
       {0, 1, 2, 1, 2, 3, 0, 1, 2, 3, 4}},
      {"Fine without a jump ends the piece", 6, {{kFine, 2}}, {0, 1, 2}},
      {"D.S. al Coda",
       7,
       {{kSegno, 1}, {kToCoda, 2}, {kDalSegnoAlCoda, 4}, {kCoda, 5}},
       {0, 1, 2, 3, 4, 1, 2, 5, 6}},
      {"To Coda without the D.S. acts at its last pass", 7, {{kSegno, 1}, {kToCoda, 2}, {kCoda, 5}}, {0, 1, 2, 5, 6}},
      {"D.S. without its segno does not jump", 6, {{kDalSegno, 4}}, {0, 1, 2, 3, 4, 5}},
      {"D.S. to the segno of its own number", 6, {{kSegno, 1, {}, -1, 1}, {kSegno, 3, {}, -1, 0}, {kDalSegno, 4}},
       {0, 1, 2, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4}},
      {"tune end ends the run", 6, {{kTuneEnd, 3}}, {0, 1, 2, 3}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(c.measures);
    for (const MarkSpec& m : c.marks) AddMark(b.score(), m);
    RebuildPlayOrder(b.score(), 1);
    std::vector<int32_t> played = PlayedMeasures(b.score());
    // A D.S. that always acts loops until the item limit: compare the start.
    if (played.size() > c.played.size() && std::string(c.name).find("own number") != std::string::npos) {
      // The words "own number" in the case's name select this branch. Renaming that case would
      // compare the whole looping list with 13 entries and fail.
      EXPECT_GE(played.size(), 9000u);
      played.resize(c.played.size());
    }
    EXPECT_EQ(played, c.played);
  }
}

// A mark that acts at its pass limit, with a limit below any count (a
// damaged file), never acts instead of acting on every pass.
TEST(PlayOrder, AMarkAtANegativeLimitNeverActs) {
  ScoreBuilder b;
  b.Measures(4);
  AddMark(b.score(), {kDaCapo, 2});
  // The limit is set on the record itself because AddMark takes a negative one as unset. No mark
  // is added before the rebuild, so the reference stays usable.
  JumpMark& mark = GetJumpMarks(b.score())[0];
  mark.condition = kPassAtLimit;
  mark.passLimit = -1;
  RebuildPlayOrder(b.score(), 1);
  EXPECT_EQ(PlayedMeasures(b.score()), (std::vector<int32_t>{0, 1, 2, 3}));
}

// A lyrics staff gets a line per verse its measures sing: the repeated
// measures' second pass sings verse 2, unless their verse map hides it or
// sends it to another verse. Staves without lyrics keep their count.
TEST(PlayOrder, LyricVerseCountsFollowThePasses) {
  ScoreBuilder b;
  b.Measures(6).Signature(3, 3, 4);
  // The 7 given to the plain staff below is a count that no step of this test produces, so an
  // overwrite would show.
  StaffHandle sung = b.AddStaff(), plain = b.AddStaff(), track = b.AddStaff(kAudioTrackStaff);
  (*sung)->textBands.lyricsBandOn = 1;
  (*plain)->textBands.lyricsBand.lineCount = 7;
  AssignLyricVerseCounts(b.score());
  EXPECT_EQ(1, (*sung)->textBands.lyricsBand.lineCount) << "no play order: the first pass";
  AddMark(b.score(), {kRepeatStart, 2});
  AddMark(b.score(), {kRepeatEnd, 4});
  // The rebuild updates the line counts itself: no AssignLyricVerseCounts call stands between it
  // and the checks. The audio track gets the count too, though the test turns no lyrics band on
  // for it.
  RebuildPlayOrder(b.score(), 1);
  EXPECT_EQ(2, (*sung)->textBands.lyricsBand.lineCount);
  EXPECT_EQ(2, (*track)->textBands.lyricsBand.lineCount);
  EXPECT_EQ(7, (*plain)->textBands.lyricsBand.lineCount);
  SetMeasureAttributes(b.score(), sung, 2, nullptr, nullptr, 0, 0, 0, -1);
  MeasureAttributeRecord* change = GetAttributeChange(sung, FindAttributeChangeAt(sung, 2));
  ASSERT_NE(change, nullptr);
  // Entry v is the verse line sung on pass v + 1, with lines counted from 0. The table starts with
  // each pass singing its own verse; then -1 silences the second pass.
  for (int32_t v = 0; v < kVerseLineCount; ++v) change->verseLines[v] = static_cast<int16_t>(v);
  change->verseLines[1] = -1;
  (*sung)->attrCacheMeasure = 65535;
  AssignLyricVerseCounts(b.score());
  EXPECT_EQ(1, (*sung)->textBands.lyricsBand.lineCount) << "the second pass sings nothing";
  change->verseLines[1] = 3;
  (*sung)->attrCacheMeasure = 65535;
  AssignLyricVerseCounts(b.score());
  EXPECT_EQ(4, (*sung)->textBands.lyricsBand.lineCount);
}

TEST(PlayOrder, ItemsCarryPassesAndTimes) {
  ScoreBuilder b;
  // Bars from measure 3 on are in 3/4 and so shorter. Item 5, the second pass of measure 2, starts
  // after three whole-note bars and two 3/4 bars; counting equal bars would give a wrong tick.
  b.Measures(6).Signature(3, 3, 4);
  AddMark(b.score(), {kRepeatStart, 2});
  AddMark(b.score(), {kRepeatEnd, 4});
  RebuildPlayOrder(b.score(), 1);
  const PlayOrderItem* items = *(*b.score())->playOrder;
  // Passes count per measure: bars 2 to 4 return as items 5 to 7 with pass 2, while bar 5, played
  // once, has pass 1.
  const std::vector<int32_t> passes = {1, 1, 1, 1, 1, 2, 2, 2, 1};
  int32_t running = 0;
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].pass, passes[i]);
    EXPECT_EQ(items[i].playTick, running);
    EXPECT_EQ(items[i].scoreTick, GetMeasureStartTime(b.score(), items[i].measure));
    // Added after the checks, because playTick is where the measure starts. After the loop this is
    // the total length, and GetPlayedLength is one less.
    running += GetMeasureDuration(b.score(), items[i].measure);
  }
  EXPECT_EQ(CountMeasurePlays(b.score(), 3), 2);
  EXPECT_EQ(CountMeasurePlays(b.score(), 5), 1);
  EXPECT_EQ(GetPlayedLength(b.score()), running - 1);
  // Play ticks map back to the score: the second pass of measure 2 starts at its own tick.
  EXPECT_EQ(PlayTimeToScoreTime(b.score(), items[5].playTick + 7), GetMeasureStartTime(b.score(), 2) + 7);
}

// A lyrics staff gets as many verse lines as the passes of its measures
// sing verses: a repeat gives two, a verse table can send a pass elsewhere.
TEST(PlayOrder, TheLyricsBandsGetTheirVerseCountFromThePasses) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle lyrics = b.AddStaff();
  StaffHandle plain = b.AddStaff();
  (*lyrics)->textBands.lyricsBandOn = 1;
  (*plain)->textBands.lyricsBand.lineCount = 7;
  AddMark(b.score(), {kRepeatStart, 1});
  AddMark(b.score(), {kRepeatEnd, 2});
  RebuildPlayOrder(b.score(), 1);
  EXPECT_EQ((*lyrics)->textBands.lyricsBand.lineCount, 2);
  EXPECT_EQ((*plain)->textBands.lyricsBand.lineCount, 7);  // no lyrics band: left alone
  // From measure 2 on, the second pass sings the fourth verse.
  KeyRecord key;
  // The key in force at measure 2 is read and stored back there, which gives the staff a change
  // record whose verse table can be edited.
  GetKeyAtMeasure(lyrics, 2, &key);
  ASSERT_TRUE(StoreAttributeChange(lyrics, 2, &key, nullptr, 0, 0, -1));
  (*reinterpret_cast<MeasureAttributeRecord**>((*lyrics)->measureAttrs))[FindAttributeChangeAt(lyrics, 2)].verseLines[1] = 3;
  // On the second pass measure 1 still sings verse 2 and measure 2 sings verse 4. The band gets
  // lines up to the highest verse, 4, and not just the three that are sung.
  AssignLyricVerseCounts(b.score());
  EXPECT_EQ((*lyrics)->textBands.lyricsBand.lineCount, 4);
}

TEST(PlayOrder, ABadLastPassJumpReportsOnceAndKeepsWhatWasUnfolded) {
  std::vector<std::string> messages;
  // Static so that the lambda can use it without a capture. It points at this run's messages, and
  // the host, declared after that vector, is destroyed before it.
  static std::vector<std::string>* sink = nullptr;
  sink = &messages;
  ScopedPlaybackHost host({.AlertMessage = [](const char* text) { sink->push_back(text); }});
  ScoreBuilder b;
  b.Measures(4);
  const int32_t at = AllocateJumpMark(b.score());
  JumpMark& go = GetJumpMarks(b.score())[at];
  go = GetJumpMarkTemplate(0);
  go.kind = kJumpToMeasure;
  go.placement = kJumpAtEnd;
  go.condition = kPassAtLastPass;
  // Bar 2 comes up once, so its first pass is also its last and the jump falls due there, but -5
  // names no measure. The bars already unfolded stay and the order runs on to bar 3.
  go.number = -5;
  go.bar = 2;
  RebuildPlayOrder(b.score(), 1);
  EXPECT_EQ(PlayedMeasures(b.score()), (std::vector<int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Numero de mesure incorrect lors d'un renvoi");
  // Within ten seconds the same fault is not reported again.
  RebuildPlayOrder(b.score(), 1);
  EXPECT_EQ(messages.size(), 1u);
}

TEST(PlayOrder, ATypedOrderReplacesTheMarks) {
  ScoreBuilder b;
  b.Measures(5);
  AddMark(b.score(), {kRepeatStart, 1});
  AddMark(b.score(), {kRepeatEnd, 2});
  RebuildPlayOrder(b.score(), 1);
  ASSERT_EQ(PlayedMeasures(b.score()), (std::vector<int32_t>{0, 1, 2, 1, 2, 3, 4}));
  // The text counts measures from 1, so it stands for 0, 1, 2, 1. The length passed leaves out the
  // terminating zero.
  const char text[] = "1-3,2";
  ASSERT_EQ(ParsePlayOrder(b.score(), text, sizeof text - 1, nullptr), 1);
  (*b.score())->playOrderOn = 1;
  // playOrderOn is set before this rebuild, which then keeps the typed list; the repeat marks
  // still in the score add nothing.
  RebuildPlayOrder(b.score(), 1);
  EXPECT_EQ(PlayedMeasures(b.score()), (std::vector<int32_t>{0, 1, 2, 1}));
}

}  // namespace
