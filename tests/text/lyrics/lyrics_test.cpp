#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <cstring>
#include <string>

#include "graphics/fonts/port_text.h"
#include "text/lyrics_test_support.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/lyrics/lyrics_import.h"
#include "text/measuring_port.h"
#include "text/strings/styled_string.h"
#include "text/staff_texts/text_bands.h"
#include "text/strings/text_edit_record.h"

namespace {

constexpr int32_t kQ = 40320;
const char* const kTwoVerses =
    "Twin-kle twin-kle/lit-tle star,/how I won-der/what you are/"
    "Up a-bove the/world so high,/like a dia-mond/in the sky";

int16_t Distribute(StaffHandle staff, const char* text) {
  return DistributeLyricsOverMeasures(staff, 1, text, static_cast<int32_t>(std::strlen(text)), nullptr, false);
}

TEST_F(LyricsTest, TwoVersesTypedAsTextAreSplitOverThePlayOrderAndFitted) {
  StaffHandle staff = Twinkle();
  builder_->PlayOrder({0, 1, 2, 3, 0, 1, 2, 3});
  ASSERT_EQ(Distribute(staff, kTwoVerses), 1);
  struct Line {
    int32_t measure, verse;
    const char* text;
  };
  // A final blank is added where a line has no separator of its own.
  const Line lines[] = {
      {0, 0, "Twin-kle twin-kle "}, {1, 0, "lit-tle star, "}, {2, 0, "how I won-der "}, {3, 0, "what you are "},
      {0, 1, "Up a-bove the "},     {1, 1, "world so high, "}, {2, 1, "like a dia-mond "}, {3, 1, "in the sky "},
  };
  for (const Line& l : lines) EXPECT_EQ(TextAt(staff, l.measure, l.verse), l.text) << l.measure << "/" << l.verse;

  // Each syllable lies on its note, verse by verse.
  SyllableSlot slots[kMaxSyllableSlots];
  const char* const sung[2][13] = {
      {"Twin", "kle", "twin", "kle", "lit", "tle", "star,", "how", "I", "won", "der", "what", "you"},
      {"Up", "a", "bove", "the", "world", "so", "high,", "like", "a", "dia", "mond", "in", "the"}};
  for (int32_t verse = 0; verse < 2; ++verse) {
    SyllableSlot slot{};
    int32_t measure = -1, index = -1;
    ASSERT_EQ(BeginSyllableWalk(slots, staff, 1, 0, &slot, &measure, &index), 1);
    for (int32_t n = 0; n < 13; ++n) {
      char text[kBandTextBufferSize];
      GetCurrentSyllableText(text, verse);
      EXPECT_STREQ(text, sung[verse][n]) << "syllable " << n;
      const int32_t noteTick = GetSymbolTime(staff, n);
      EXPECT_EQ(slot.timeOffset, noteTick) << "syllable " << n;
      if (n < 12) {
        ASSERT_EQ(NextSyllable(slots, &slot, &measure, &index), 1);
      }
    }
  }
}

// A rebuilt lyrics band has the score's verses recounted through playback.
TEST_F(LyricsTest, RebuildingTheBandRecountsTheVerses) {
  static std::vector<ScoreHandle> counted;
  counted.clear();
  ScopedScorePlayback playback({.AssignLyricVerseCounts = [](ScoreHandle s) { counted.push_back(s); }});
  StaffHandle staff = Twinkle();
  RefreshTextBand(staff, 1);
  EXPECT_EQ(counted, std::vector<ScoreHandle>{score()});
}

TEST_F(LyricsTest, LinesAreFittedToTheirSlotCounts) {
  struct Case {
    const char* text;
    int32_t slots;
    const char* fitted;
    bool store;
  };
  const Case cases[] = {
      {"a-b-c-d-e", 3, "a-b-c=d=e ", true},  // the surplus joins the last slot's syllable
      {"a_b c d ", 2, "a_b^c^d ", true},
      {"a b", 4, "a b   ", true},  // four separators for four slots
      {"la-", 3, "la---", true},   // padded with hyphens after a hyphen
      {"a b ", 2, "a b ", false},  // equal: nothing to store
      {"one", 1, "one ", true},
      {"", 3, "", false},
  };
  for (const Case& c : cases) {
    char text[kBandTextBufferSize];
    std::snprintf(text, sizeof text, "%s", c.text);
    EXPECT_EQ(FitLyricLineText(text, c.slots), c.store) << c.text;
    EXPECT_STREQ(text, c.fitted) << c.text;
  }
  // A line never grows past 511 bytes.
  char text[kBandTextBufferSize];
  std::memset(text, 'x', 510);
  text[510] = 0;
  FitLyricLineText(text, 200);
  EXPECT_EQ(std::strlen(text), 511u);
}

TEST_F(LyricsTest, StoringALineJoinsTheSurplusOfItsLastSlot) {
  StaffHandle staff = Twinkle();
  builder_->Refresh();
  ComputeTextBandHeight(staff, 1);
  LyricLineIterator* it = NewLyricLineIterator(builder_->document(), staff, 1, 1, 0, true);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->slotCount, 3);
  std::snprintf(it->lineText, sizeof it->lineText, "%s", "a b c d-e ");
  StoreLyricLine(it);
  EXPECT_EQ(TextAt(staff, 1, 0), "a b c^d=e ");
  DisposeLyricLineIterator(it);
}

TEST_F(LyricsTest, SyllableSlotsOfAMeasure) {
  SyllableSlot slots[kMaxSyllableSlots];
  // 300 sixty-fourth triplets would overflow the slot array: 256 at most.
  {
    std::vector<std::pair<int32_t, int32_t>> notes;
    for (int32_t i = 0; i < 300; ++i) notes.push_back({i * 500, 500});
    StaffHandle staff = Melody(notes, 2);
    EXPECT_EQ(CollectMeasureSyllableSlots(slots, staff, 3, 0, 0, true, true, true), 256);
  }
  builder_ = std::make_unique<ScoreBuilder>();
  StaffHandle staff = Melody({{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}}, 9);
  struct Case {
    int32_t mode, count, measure, slots, kind;
  };
  const Case cases[] = {
      {3, 0, 0, 4, kNoteSlot},      // one slot per note
      {3, 0, 1, 4, kDivisionSlot},  // no notes: the beats
      {0, 4, 4, 1, kDivisionSlot},  // every fourth measure
      {0, 4, 5, 0, 0},
      {0, 0, 0, 0, 0},
      {1, 3, 2, 3, kDivisionSlot},
      {4, 0, 2, 4, kDivisionSlot},
      {9, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t n = CollectMeasureSyllableSlots(slots, staff, c.mode, c.count, c.measure, true, true, true);
    EXPECT_EQ(n, c.slots) << "mode " << c.mode << " measure " << c.measure;
    if (n > 0) {
      EXPECT_EQ(slots[0].slotKind, c.kind);
    }
  }
  EXPECT_EQ(CollectMeasureSyllableSlots(slots, staff, 3, 0, 1, true, true, false), 0);
  // Slots of mode 1 divide the measure exactly.
  CollectMeasureSyllableSlots(slots, staff, 1, 3, 2, true, true, true);
  EXPECT_EQ(slots[1].timeOffset, 4 * kQ / 3);
}

// A measure-repeat measure takes its slots from the measure it repeats, as
// engraving steps back over it.
TEST_F(LyricsTest, ARepeatedMeasureHasTheSlotsOfTheMeasureItRepeats) {
  StaffHandle staff = Melody({{0, kQ}, {2 * kQ, 2 * kQ}}, 2);
  builder_->Note(staff, 4 * kQ, -3, 4 * kQ).Refresh();  // the one-measure repeat sign
  SyllableSlot slots[kMaxSyllableSlots];
  ScoreEngravingProcs procs{};
  procs.StepBackOverSpecialMeasures = [](StaffHandle, int32_t measure) { return measure == 1 ? 0 : measure; };
  ScopedScoreEngraving engraving(procs);
  ASSERT_EQ(2, CollectMeasureSyllableSlots(slots, staff, 3, 0, 1, false, true, false));
  EXPECT_EQ(kNoteSlot, slots[1].slotKind);
  EXPECT_EQ(2 * kQ, slots[1].timeOffset);
}

TEST_F(LyricsTest, ARestMarksTheNoteBeforeIt) {
  StaffHandle staff = Melody({{0, kQ}, {2 * kQ, kQ}}, 1);
  SyllableSlot slots[kMaxSyllableSlots];
  ASSERT_EQ(CollectMeasureSyllableSlots(slots, staff, 3, 0, 0, true, true, true), 2);
  EXPECT_EQ(slots[0].slotKind, kNoteBeforeRestSlot);
  EXPECT_EQ(slots[1].timeOffset, 2 * kQ);
  EXPECT_GT(slots[1].outputX, slots[0].outputX);
  EXPECT_EQ(slots[0].outputWidth, slots[1].outputX - slots[0].outputX);
}

TEST_F(LyricsTest, SyllableBoundsIncludeTheirSeparator) {
  const char* text = "one-two_three four";
  struct Case {
    int32_t index, start, end, remainder;
  };
  const Case cases[] = {{0, 0, 4, 0}, {1, 4, 8, 0}, {2, 8, 14, 0}, {3, 14, 18, 0}, {5, 18, 18, 2}};
  for (const Case& c : cases) {
    int32_t start = -1, end = -1, remainder = -1;
    StyledStringSyllableBounds(text, c.index, &start, &end, &remainder);
    EXPECT_EQ(start, c.start) << c.index;
    EXPECT_EQ(end, c.end) << c.index;
    EXPECT_EQ(remainder, c.remainder) << c.index;
  }
}

// The widest syllable over its slot's width, measured here as the fitting measures it.
double NeededFactor(StaffHandle staff, int32_t measure, const std::vector<std::string>& syllables) {
  SyllableSlot slots[kMaxSyllableSlots];
  const int32_t n = CollectMeasureSyllableSlots(slots, staff, 3, 0, measure, true, true, true);
  ScopedMeasuringPort measuring;
  SetLyricRunFont(staff, &(*staff)->textBands.lyricsBand.style);
  double factor = 1.0;
  for (int32_t k = 0; k < n && k < static_cast<int32_t>(syllables.size()); ++k) {
    // Character by character, the end kept whole after each one.
    int32_t end = 0;
    for (size_t c = 0; c < syllables[k].size(); ++c)
      end = static_cast<int32_t>(end + MeasurePortText(measuring.port(), syllables[k].c_str(), static_cast<int32_t>(c), 1));
    factor = std::max(factor, end / static_cast<double>(slots[k].outputWidth));
  }
  return factor;
}

TEST_F(LyricsTest, AMeasureTooNarrowForItsSyllablesWidensByTheMeasuredAmount) {
  StaffHandle staff = Twinkle();
  (*staff)->textBands.lyricsBand.style.tsSize = 30;
  const std::vector<std::string> first = {"Twin", "kle", "twin", "kle"};
  const double needed = NeededFactor(staff, 0, first);
  ASSERT_GT(needed, 1.05);  // a quarter is 40 pixels; "Twin" in 30 points is wider
  EXPECT_LT(NeededFactor(staff, 1, {"a", "b", "c"}), 1.0001);
  (*staff)->textBands.lyricsBand.alwaysWiden = 1;
  ASSERT_EQ(Distribute(staff, "Twin-kle twin-kle/a b c/a b c d/a b c"), 1);
  EXPECT_EQ(GetMeasureWidthFactor(score(), 0), static_cast<int32_t>(needed * 1000));
  EXPECT_EQ(GetMeasureWidthFactor(score(), 1), 1000);  // its syllables fit
  // After widening every syllable fits under its note.
  EXPECT_LE(NeededFactor(staff, 0, first), 1.0001);
}

// Centred syllables: what two neighbours need (half of each over the gap
// between their notes) and what the last needs (its half before the
// measure's end), each as a factor of the measure's width.
struct CentredNeed {
  double pairs = 0, last = 0;
};
CentredNeed CentredNeeded(ScoreHandle score, StaffHandle staff, int32_t measure,
                          const std::vector<std::string>& syllables) {
  SyllableSlot slots[kMaxSyllableSlots];
  const int32_t n = std::min<int32_t>(CollectMeasureSyllableSlots(slots, staff, 3, 0, measure, true, true, true),
                                      static_cast<int32_t>(syllables.size()));
  ScopedMeasuringPort measuring;
  SetLyricRunFont(staff, &(*staff)->textBands.lyricsBand.style);
  std::vector<double> width;
  for (int32_t k = 0; k < n; ++k) {
    int32_t end = 0;
    for (size_t c = 0; c < syllables[k].size(); ++c)
      end = static_cast<int32_t>(
          end + MeasurePortText(measuring.port(), syllables[k].c_str(), static_cast<int32_t>(c), 1));
    width.push_back(end);
  }
  CentredNeed need;
  for (int32_t k = 0; k + 1 < n; ++k)
    need.pairs = std::max(need.pairs, (width[k] + width[k + 1]) / 2 / (slots[k + 1].outputX - slots[k].outputX));
  auto x = [&](int32_t tick) {
    if (auto f = ScoreEngraving().GetXOfTime) return f(score, tick);
    return TimeToXPosition(score, tick);
  };
  const int32_t right = x(GetMeasureStartTime(score, measure + 1)) - x(GetMeasureStartTime(score, measure));
  need.last = width[n - 1] / 2 / (right - slots[n - 1].outputX);
  return need;
}

// Centred, a measure widens by what its neighbours need not to overlap or
// what its last syllable needs to end inside it, whichever is more: the
// last decides when its note is the shortest.
void ExpectCentredWideningFits(ScoreHandle score, StaffHandle staff, const char* text,
                               const std::vector<std::string>& syllables, bool lastDecides) {
  TextBand& band = (*staff)->textBands.lyricsBand;
  band.style.tsSize = 30;
  band.alignment = kAlignCentre;
  band.alwaysWiden = 1;
  const CentredNeed before = CentredNeeded(score, staff, 0, syllables);
  ASSERT_GT(std::max(before.pairs, before.last), 1.05);
  EXPECT_EQ(lastDecides, before.last > before.pairs) << before.pairs << " " << before.last;
  ASSERT_EQ(Distribute(staff, text), 1);
  // The measure widens by the measured amount.
  const double need = std::max(before.pairs, before.last);
  EXPECT_NEAR(GetMeasureWidthFactor(score, 0), need * 1000, need * 10);
  if (lastDecides) return;
  // Neighbours then fit, and no wider than that, to the pixels' rounding.
  RefreshDirtyScore(score, kDirtyAll);
  const CentredNeed after = CentredNeeded(score, staff, 0, syllables);
  EXPECT_LE(after.pairs, 1.02);
  EXPECT_GE(after.pairs, 0.97);
}

TEST_F(LyricsTest, CentredNeighboursWidenTheirMeasureToMeetWithoutOverlapping) {
  StaffHandle staff = Melody({{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}}, 1);
  ExpectCentredWideningFits(score(), staff, "Twin-kle twin-kle", {"Twin", "kle", "twin", "kle"}, false);
}

TEST_F(LyricsTest, ACentredLastSyllableWidensItsMeasureToEndInside) {
  StaffHandle staff = Melody({{0, 3 * kQ}, {3 * kQ, kQ}}, 1);
  ExpectCentredWideningFits(score(), staff, "a Unbelievable", {"a", "Unbelievable"}, true);
}

TEST_F(LyricsTest, AVeryLongLineWidensOnlyItsOwnMeasureAndOnlyToTheLimit) {
  StaffHandle staff = Melody({{0, 4 * kQ}, {4 * kQ, 4 * kQ}, {8 * kQ, 4 * kQ}}, 3);
  (*staff)->textBands.lyricsBand.alwaysWiden = 1;
  std::string text = "a/";
  text += std::string(600, 'W');  // longer than a line may be: cut at 511 bytes
  text += "/b";
  ASSERT_EQ(Distribute(staff, text.c_str()), 1);
  EXPECT_EQ(GetMeasureWidthFactor(score(), 1), 6000);
  EXPECT_EQ(GetMeasureWidthFactor(score(), 0), 1000);
  EXPECT_EQ(GetMeasureWidthFactor(score(), 2), 1000);
  // The rest of the long line is skipped: "b" stays with the third measure.
  EXPECT_EQ(TextAt(staff, 2, 0), "b ");
  EXPECT_EQ(TextAt(staff, 1, 0).size(), 511u);
  RefreshDirtyScore(score(), kDirtyAll);
  EXPECT_LT(GetMeasureXStart(score(), 0), GetMeasureXStart(score(), 1));
  EXPECT_LT(GetMeasureXStart(score(), 1), GetMeasureXStart(score(), 2));
  // Widening again changes nothing more: the limit holds.
  EXPECT_EQ(WidenMeasuresForLyrics(false, staff, 1), 0);
  EXPECT_EQ(GetMeasureWidthFactor(score(), 1), 6000);
}

TEST_F(LyricsTest, WideningDoesNothingUnderEngraveSpacingOrWithTheBandOff) {
  StaffHandle staff = Twinkle();
  (*staff)->textBands.lyricsBand.style.tsSize = 40;
  Distribute(staff, "Twin-kle twin-kle");
  SetMeasureWidthFactor(score(), 0, 1000);
  (*score())->engraveSettings[0] = 1;
  EXPECT_EQ(WidenMeasuresForLyrics(false, staff, 1), 0);
  EXPECT_EQ(GetMeasureWidthFactor(score(), 0), 1000);
  (*score())->engraveSettings[0] = 0;
  (*staff)->textBands.lyricsBandOn = 0;
  EXPECT_EQ(WidenMeasuresForLyrics(false, staff, 1), 0);
  (*staff)->textBands.lyricsBandOn = 1;
  EXPECT_EQ(WidenMeasuresForLyrics(false, staff, 1), 1);
  EXPECT_GT(GetMeasureWidthFactor(score(), 0), 1000);
  EXPECT_EQ(WidenMeasuresForLyrics(true, staff, 1), 1);  // reset, then widened again
}

TEST_F(LyricsTest, RepeatedMeasuresSingTheirVersesAndShowTheLastOneAgain) {
  StaffHandle staff = Melody({{0, 4 * kQ}, {4 * kQ, 4 * kQ}}, 2);
  builder_->PlayOrder({0, 1, 1});
  ASSERT_EQ(Distribute(staff, "one/two"), 1);
  EXPECT_EQ(TextAt(staff, 0, 0), "one ");
  EXPECT_EQ(TextAt(staff, 1, 0), "two ");
  EXPECT_EQ(FindBandItemAt(staff, 1, 1, 1), -1);
  BandTextIndex index = nullptr;
  StyledTextRecord* display = BuildBandTextRecord(staff, 1, false, false, &index, 0, 0, 0);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->text, "one two two ");
  ASSERT_EQ(RecordCount(index), 3);
  EXPECT_EQ((*index)[2].itemIndex, -1);
  EXPECT_EQ((*index)[2].measure, 1);
  EXPECT_EQ((*index)[1].firstTick, 4 * kQ);
  EXPECT_EQ((*index)[1].lastTick, 8 * kQ - 1);
  EXPECT_EQ(FindBandTextEntryAtTick(9 * kQ, index), 2);
  EXPECT_EQ(FindBandTextEntryAtTick(-5, index), -1);
  EXPECT_EQ(FindBandTextEntryByPosition(1, index), 1);
  EXPECT_EQ(FindBandTextEntryByPosition(7, index), -1);
  DisposeStyledTERecord(display);
  DisposeRecordHandle(index);
  StyledTextRecord* slash = BuildBandTextRecord(staff, 1, true, true, nullptr, 0, 0, 0);
  EXPECT_EQ(slash->text, "one /two //");
  DisposeStyledTERecord(slash);
  StyledTextRecord* second = BuildBandTextRecord(staff, 1, true, true, nullptr, 2, 0, 0);
  EXPECT_EQ(second->text, "/");  // only second playings, and measure 1's has no text
  DisposeStyledTERecord(second);
}

TEST_F(LyricsTest, DisplayFormFiltersJoinsMarkupAndHyphens) {
  StaffHandle staff = Melody({{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}}, 1);
  ComputeTextBandHeight(staff, 1);
  SetStaffTextAt(staff, 0, 0, 1, "Hal-le=lu^jah_[note]$(4)x ", nullptr);
  StyledTextRecord* plain = BuildBandTextRecord(staff, 1, false, false, nullptr, 0, 0, 0);
  EXPECT_EQ(plain->text, "Halle-lu jah x ");
  DisposeStyledTERecord(plain);
  StyledTextRecord* kept = BuildBandTextRecord(staff, 1, false, true, nullptr, 0, 0, 0);
  EXPECT_EQ(kept->text, "Hal-le^lu jah x ");
  DisposeStyledTERecord(kept);
}

TEST_F(LyricsTest, VerseLineTablesAreEdited) {
  struct Case {
    int32_t operation, verse;
    std::vector<int16_t> before, after;
  };
  const Case cases[] = {
      {kInsertVerseLine, 1, {0, 1, 2, 3}, {0, 2, 3, 4}},
      {kDeleteVerseLine, 1, {0, 1, 2, 3}, {0, -2, 1, 2}},
      {kDeleteVerseLine, 1, {0, -2, 2, 3}, {0, -2, 1, 2}},
      {kCompactVerseLines, 0, {0, -2, 4, 7}, {0, -2, 1, 2}},
      {kShowAllVerseLines, 0, {0, -2, 1, 2}, {0, 1, 2, 3}},
      {99, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    int16_t table[kVerseLineCount];
    for (int32_t i = 0; i < kVerseLineCount; ++i) table[i] = static_cast<int16_t>(i < 4 ? c.before[i] : 100 + i);
    EditVerseLineTable(table, c.operation, c.verse);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(table[i], c.after[i]) << "operation " << c.operation << " entry " << i;
  }
}

TEST_F(LyricsTest, HidingAVerseKeepsTheLyricsOfTheOthers) {
  StaffHandle staff = Twinkle();
  builder_->PlayOrder({0, 1, 2, 3, 0, 1, 2, 3});
  ASSERT_EQ(Distribute(staff, kTwoVerses), 1);
  EditVerseLineTables(score(), staff, kDeleteVerseLine, 0, 0, 0);
  EXPECT_LT(MapVerseToLineAtMeasure(staff, 0, 0), 0);
  EXPECT_EQ(MapVerseToLineAtMeasure(staff, 1, 0), 0);
  EXPECT_EQ(TextAt(staff, 1, 0), "lit-tle star, ");
  EXPECT_EQ(TextAt(staff, 3, 1), "in the sky ");
}

TEST_F(LyricsTest, SyllablesStayWithTheirNotesWhenAMeasureIsInserted) {
  StaffHandle staff = Twinkle();
  ASSERT_EQ(Distribute(staff, "Twin-kle twin-kle/lit-tle star,"), 1);
  NumberScoreSymbols(score());
  SavedSyllableList saved = SaveScoreSyllables(score(), 1);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(RecordCount(saved), 7);
  // The notes move one measure on.
  StaffSymbol rest{};
  InitStaffSymbol(&rest, kRestPitch, 4 * kQ);
  ASSERT_GE(InsertStaffSymbol(staff, 0), 0);
  *GetStaffSymbol(staff, 0) = rest;
  InvalidateSymbolTimes(staff, 0);
  NumberScoreSymbols(score());  // the rest takes number 1; the notes keep theirs only by id
  // Put the ids back as they were before the edit: each note one later.
  for (int32_t i = 1; i < (*staff)->symbolCount; ++i) {
    const int32_t id = i;
    std::memcpy(GetStaffSymbol(staff, i)->extra, &id, sizeof id);
  }
  const int32_t none = 0;
  std::memcpy(GetStaffSymbol(staff, 0)->extra, &none, sizeof none);
  RestoreScoreSyllables(score(), 1, saved);
  EXPECT_EQ(TextAt(staff, 0, 0), "");
  EXPECT_EQ(TextAt(staff, 1, 0), "Twin-kle twin-kle ");
  EXPECT_EQ(TextAt(staff, 2, 0), "lit-tle star, ");
}

TEST_F(LyricsTest, TheTuneStaffIsChosenByNameSourceAndNotes) {
  Twinkle();
  StaffHandle bass = builder_->AddStaff();
  StaffHandle melody = builder_->AddStaff();
  StaffHandle texts = builder_->AddStaff(kLyricsLineStaff);
  for (int32_t i = 0; i < 4; ++i) builder_->Note(bass, i * kQ, 40, kQ).Note(melody, i * kQ, 70, kQ);
  SetStaffName(bass, "Bass");
  SetStaffName(melody, "m\xC3\xA9lodie");
  builder_->Refresh();
  EXPECT_EQ(ScoreTuneStaffCandidate(score(), melody, nullptr), 20000 + 8);
  EXPECT_EQ(ScoreTuneStaffCandidate(score(), bass, nullptr), 8);
  EXPECT_EQ(FindTuneStaff(score(), nullptr, DefaultTuneStaffFilter), melody);
  // A staff that already has texts scores nothing.
  AddFreeStaffText(melody, kFreeTextItem, 0, 0, kQ, "x");
  EXPECT_EQ(ScoreTuneStaffCandidate(score(), melody, nullptr), 0);
  EXPECT_NE(FindTuneStaff(score(), nullptr, DefaultTuneStaffFilter), melody);
  // The lyrics-line staff itself is not a candidate when it carries the text.
  EXPECT_NE(FindTuneStaff(score(), texts, nullptr), texts);
  EXPECT_EQ(FindTuneStaff(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(DefaultTuneStaffFilter(texts, nullptr), 1);
}

TEST_F(LyricsTest, KaraokeTextIsCleaned) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Twin kle", "Twin-kle"},         // a word cut into events
      {"star,^ how", "star, how"},      // a join next to a blank goes
      {"lit^/tle", "lit /tle"},         // a join before the bar becomes the blank
      {"a/^b", "a /b"},                 // the word break moves before the bar
      {"twin/kle", "twin-/kle"},        // letters on both sides: a hyphen before the bar
      {"a^/ b", "a / b"},
      {"a / b", "a-/-b"},               // padding blanks between letters are syllable breaks
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    CleanKaraokeText(&text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST_F(LyricsTest, KaraokeEventsBecomeTheTuneStaffsLyrics) {
  StaffHandle tune = Twinkle();
  StaffHandle texts = builder_->AddStaff(kLyricsLineStaff);
  builder_->Refresh();
  struct Event {
    int32_t tick;
    const char* text;
  };
  const Event events[] = {{0, "Twin"}, {kQ, "kle "}, {2 * kQ, "twin"}, {3 * kQ, "kle "},
                          {4 * kQ, "lit"}, {5 * kQ, "tle "}, {6 * kQ, "star "}};
  for (const Event& e : events) AddFreeStaffText(texts, kFreeTextItem, 0, e.tick, e.tick + kQ / 2, e.text);
  const int32_t staves = (*score())->staffCount;
  ASSERT_EQ(ImportKaraokeLyrics(texts, tune), 1);
  EXPECT_EQ((*score())->staffCount, staves - 1);  // the text staff is gone
  EXPECT_EQ(TextAt(tune, 0, 0), "Twin-kle twin-kle ");
  EXPECT_EQ(TextAt(tune, 1, 0), "lit-tle star ");
  EXPECT_TRUE((*tune)->textBands.lyricsBandOn);
  // A text staff without text leaves the score as it was.
  StaffHandle empty = builder_->AddStaff(kLyricsLineStaff);
  EXPECT_EQ(ImportKaraokeLyrics(empty, tune), 0);
}

}  // namespace
