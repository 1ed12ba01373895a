/*
 * Exercises a score's patterns and rehearsal marks, in memory and through a native file. The first
 * test checks what a new pattern takes over from the score and from earlier patterns, the second
 * how a mark's label follows from the marks before it. The third writes a document to bytes and
 * loads them into a second record, then loads shortened copies that must be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/text/string_source.h"
#include "score/native/native_reader.h"
#include "score/objects/patterns.h"
#include "score/objects/rehearsal_marks.h"
#include "score/score_handles.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

TEST(Patterns, NewPatternsTakeTheFirstSignatureAndTheEarlierInstruments) {
  ScoreBuilder b;
  b.Signature(0, 3, 4);
  ScoreHandle score = b.score();
  EXPECT_EQ(0, AddPattern(score, true));  // the first has nothing to copy
  const PatternRecord* p = GetPattern(score, 0);
  EXPECT_EQ(1, p->lengthInMeasures);
  EXPECT_EQ(3, p->numerator);
  EXPECT_EQ(4, p->denominator);
  EXPECT_EQ(0, p->trackCount);
  // Instrument 5 comes twice. The next pattern gets two tracks from these three, so a repeated
  // instrument is taken over once.
  for (uint16_t instrument : {5, 9, 5}) {
    const int32_t t = AddPatternTrack((*score)->patterns, 0);
    ASSERT_GE(t, 0);
    // Looked up again after every added track, since growing the list may move its memory and
    // leave an earlier pointer stale.
    PatternTrack* track = GetPatternTrack(score, 0, t);
    track->instrumentId = instrument;
    std::snprintf(track->name, sizeof track->name, "track %u", instrument);
  }
  ASSERT_EQ(1, AddPattern(score, true));
  ASSERT_EQ(2, GetPattern(score, 1)->trackCount);
  EXPECT_EQ(5, GetPatternTrack(score, 1, 0)->instrumentId);
  EXPECT_STREQ("track 9", GetPatternTrack(score, 1, 1)->name);
  // The copied track has the instrument and the name but starts without notes.
  EXPECT_EQ(nullptr, GetPatternTrack(score, 1, 1)->notes);
  // With false nothing is copied, although two earlier patterns have tracks.
  EXPECT_EQ(2, AddPattern(score, false));
  EXPECT_EQ(0, GetPattern(score, 2)->trackCount);
  EXPECT_EQ(3, CountPatterns(score));
  DisposeScorePatterns(score);
  EXPECT_EQ(0, CountPatterns(score));
  EXPECT_EQ(nullptr, (*score)->patterns);
}

// Answers a single lookup and returns an empty string otherwise, so the word "Section" in the
// names below can come only from here.
const char* MarkWord(int16_t list, int16_t index) { return list == 1097 && index == 1 ? "Section" : ""; }

TEST(RehearsalMarks, LabelsCountTheMarksNotExcluded) {
  ScopedLocalizedStringSource words(MarkWord);
  ScoreBuilder b;
  b.Measures(40);
  DocumentRecord* d = b.document();
  // One mark for each of the measures 0 to 29, so a mark's index equals its measure. Measures 30
  // to 39 stay without one.
  for (int32_t m = 0; m < 30; ++m) ASSERT_EQ(m, AddRehearsalMark(d, m));
  EXPECT_STREQ("Section #3", GetRehearsalMark(b.score(), 2)->markName);
  // Excluding the first mark lowers the counted number of those after it by one, but the stored
  // names keep theirs: mark 5 is number 5 and still "Section #6".
  GetRehearsalMark(b.score(), 0)->excluded = 1;
  // The length of a measure in ticks. The cases ask 5 ticks after a measure's start, so the lookup
  // has to find the measure that contains the tick.
  const int32_t bar = 161280;
  struct Case {
    int32_t measure;
    uint16_t style;
    const char* label;  // null: no label
  };
  // The label comes from the counted marks before this one. Measure 26 has 25 of them and gets Z,
  // measure 27 has 26 and gets AA. Measure 0 is excluded and measure 35 has no mark, so neither
  // has a label.
  const Case cases[] = {
      {28, kLabelLetters, "AB"},  // 27 counted marks before it
      {28, kLabelNumbers, "28"},  {1, kLabelLetters, "A"},   {26, kLabelLetters, "Z"},
      {27, kLabelLetters, "AA"},  {5, 0, "Section #6"},      {0, kLabelNumbers, nullptr},
      {35, kLabelNumbers, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    // The buffer starts with other text, so the comparison also proves that a call without a label
    // empties it.
    char text[64] = "junk";
    EXPECT_EQ(c.label != nullptr, FormatRehearsalMarkLabel(d, c.style, c.measure * bar + 5, text, sizeof text));
    EXPECT_STREQ(c.label ? c.label : "", text);
  }
  char letters[16];
  for (auto [n, expected] : {std::pair<int, const char*>{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"},
                             {702, "AAA"}}) {
    // The number counts from 0. Single letters cover 0 to 25 and the 26 * 26 = 676 pairs cover 26
    // to 701, so 702 is the first with three letters.
    FormatMarkLetters(n, letters, sizeof letters);
    EXPECT_STREQ(expected, letters) << n;
  }
  // A second mark of measure 5: the tick finds the measure's first, the
  // index each one; any style but numbers and letters shows the name.
  const int32_t second = AppendRehearsalMark(b.score(), RehearsalMark{"bis", 5, 0});
  ASSERT_GT(second, 0);
  // The count follows the position in the list, not the measure: the appended mark sits at index
  // 30 with 29 counted marks before it and gets number 30, although it belongs to measure 5. The
  // excluded mark 0 gives no text even when its name is asked for.
  for (const auto& [index, style, expected] :
       {std::tuple<int32_t, uint16_t, const char*>{second, kLabelNames, "bis"}, {5, kLabelNames, "Section #6"},
        {second, kLabelNumbers, "30"}, {0, kLabelNames, ""}}) {
    char text[64] = "junk";
    EXPECT_EQ(*expected != 0, FormatRehearsalMarkLabelAt(b.score(), style, index, text, sizeof text)) << index;
    EXPECT_STREQ(expected, text) << index;
  }
  char text[64];
  ASSERT_TRUE(FormatRehearsalMarkLabel(d, kLabelNames, 5 * bar + 5, text, sizeof text));
  EXPECT_STREQ("Section #6", text);
  EXPECT_EQ(5, FindRehearsalMark(d, 5));
  EXPECT_EQ(-1, FindRehearsalMark(d, 31));
  (*b.score())->rehearsalSettings.autoNumber = 0;
  // With automatic numbering off, a new mark starts out excluded.
  EXPECT_EQ(1, GetRehearsalMark(b.score(), AddRehearsalMark(d, 33))->excluded);
  FreeRehearsalMarks(b.score());
  EXPECT_EQ(0, CountRehearsalMarks(b.score()));
}

TEST(PatternsAndMarks, AreReadBackFromAFileAndDamageFailsCleanly) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320);
  ScoreHandle score = b.score();
  ASSERT_EQ(0, AddPattern(score, false));
  std::strcpy(GetPattern(score, 0)->name, "Waltz");
  GetPattern(score, 0)->patternKind = 2;
  ASSERT_EQ(0, AddPatternTrack((*score)->patterns, 0));
  PatternTrack* track = GetPatternTrack(score, 0, 0);
  track->instrumentId = 33;
  track->notes = NewRecordHandle<StaffSymbol>(2, MakeTag("T148"));
  InitStaffSymbol(&(*track->notes)[0], 43, 40320);
  InitStaffSymbol(&(*track->notes)[1], 50, 80640);
  // The count is stored apart from the handle and has to agree with the two notes allocated above.
  track->noteCount = 2;
  RehearsalMark mark = {};
  std::strcpy(mark.markName, "Coda");
  mark.markId = 0;
  // A value other than the cleared 0, so the check after loading shows that the field really went
  // through the file.
  mark.excluded = 1;
  ASSERT_EQ(0, AppendRehearsalMark(score, mark));
  b.Refresh();
  const std::vector<uint8_t> file = WriteNativeFile(b.document(), false);
  DocumentRecord read;
  InitDocumentRecord(&read);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &read, &error)) << error;
  ScoreHandle r = read.scoreList[0];
  ASSERT_EQ(1, CountPatterns(r));
  EXPECT_STREQ("Waltz", GetPattern(r, 0)->name);
  EXPECT_EQ(2, GetPattern(r, 0)->patternKind);
  ASSERT_EQ(1, GetPattern(r, 0)->trackCount);
  const PatternTrack* t = GetPatternTrack(r, 0, 0);
  EXPECT_EQ(33, t->instrumentId);
  ASSERT_EQ(2, t->noteCount);
  EXPECT_EQ(50, (*t->notes)[1].pitch);
  EXPECT_EQ(80640u, (*t->notes)[1].duration);
  ASSERT_EQ(1, CountRehearsalMarks(r));
  EXPECT_STREQ("Coda", GetRehearsalMark(r, 0)->markName);
  EXPECT_EQ(1, GetRehearsalMark(r, 0)->excluded);
  DisposeDocumentContents(&read);
  // Every cut through the pattern fails without a crash or a leak.
  const auto at = std::search(file.begin(), file.end(), std::begin("Waltz"), std::end("Waltz") - 1);
  // The search leaves out the literal's closing zero byte, so the five letters match whatever
  // follows them in the file.
  ASSERT_NE(file.end(), at);
  const size_t from = static_cast<size_t>(at - file.begin());
  // Starts right at the pattern's name and cuts at every second byte, for at most 70 loads or up
  // to the end of the file.
  for (size_t cut = from; cut < from + 140 && cut < file.size(); cut += 2) {
    DocumentRecord broken;
    InitDocumentRecord(&broken);
    EXPECT_FALSE(LoadNativeScoreBytes(file.data(), cut, &broken, &error)) << cut;
    // Disposed after a failed load too, because the record may already hold the parts read before
    // the cut.
    DisposeDocumentContents(&broken);
  }
}

}  // namespace
