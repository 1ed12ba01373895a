/*
 * Builds small scores with the LyricsTest fixture and checks how a staff's list of text items is
 * sorted, shifted, edited, searched and drawn into verse lines. A test usually makes a staff with
 * Melody, adds items through Put or the staff text calls, runs one operation, and then reads the
 * list back by index or through TextAt. Items carry a tick range, a vertical range, a kind and a
 * view tag, and the operations are told apart by which of these they read or change. Tests that
 * look up lyrics by measure and verse first need a line height in the lyrics band, either computed
 * or set by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/lyrics_test_support.h"
#include "score/time/measure_attributes.h"
#include "score/structure/measure_range_removal.h"
#include "score/time/measure_table.h"
#include "score/objects/staff_objects.h"
#include "text/staff_texts/staff_text_drawing.h"
#include "text/staff_texts/text_bands.h"
#include "text/text_host.h"

namespace {

// Ticks in one quarter, so a measure of four quarters spans 161280 ticks.
constexpr int32_t kQ = 40320;

class StaffTexts : public LyricsTest {
 protected:
  // Index -1 makes PutStaffText add a new item instead of replacing one. The record starts zeroed,
  // so the view tag, style and anchor are 0 unless a test sets them afterwards.
  int32_t Put(StaffHandle staff, int32_t start, int32_t end, int32_t top, int32_t bottom, const char* text,
              int32_t kind = kFreeTextItem) {
    TextItem item{};
    item.start = start;
    item.end = end;
    item.top = top;
    item.bottom = bottom;
    item.kind = kind;
    return PutStaffText(staff, -1, &item, text);
  }
  // Returns the strings in list order, so comparing the result checks both which items remain and
  // how they are ordered.
  std::vector<std::string> Texts(StaffHandle staff) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < CountStaffTexts(staff); ++i) out.push_back(GetStaffTextItemString(staff, i));
    return out;
  }
};

// The start decides first, then the top, then the bottom. "a" leads because it starts at 0
// although its top is 50; "a2" comes next with top 1; "b" beats "c" by bottom 8 against 9; "c"
// stays before "d" because it was added first.
TEST_F(StaffTexts, SortingOrdersByStartTopAndBottomAndKeepsTies) {
  StaffHandle staff = Melody({{0, kQ}}, 1);
  Put(staff, 10, 20, 5, 9, "c");
  Put(staff, 10, 20, 5, 8, "b");
  Put(staff, 0, 20, 50, 60, "a");
  Put(staff, 10, 20, 5, 9, "d");  // equal to "c" in all three
  Put(staff, 10, 20, 1, 99, "a2");
  SortStaffTexts(staff);
  EXPECT_EQ(Texts(staff), (std::vector<std::string>{"a", "a2", "b", "c", "d"}));
}

// The gap runs from tick 100 to 200, so what follows it moves back by 100. An item's start alone
// decides its case: 50 to 150 reaches into the gap yet keeps its end, while a start of exactly 200
// counts as after the gap and becomes 100.
TEST_F(StaffTexts, ShiftingClosesATickGap) {
  struct Case {
    int32_t start, end;
    bool keep;
    bool kept;
    int32_t wantStart, wantEnd;
  };
  const Case cases[] = {
      {250, 300, false, true, 150, 200},  // after the gap: moves back
      {150, 180, false, false, 0, 0},     // inside: deleted
      {150, 180, true, true, 100, 130},   // inside, kept: moved to the gap's start
      {50, 150, false, true, 50, 150},    // before: stays
      {200, 210, false, true, 100, 110},
  };
  for (const Case& c : cases) {
    // A new builder per case gives a score whose staff has no items left from the case before, so
    // the count is either 0 or 1.
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Melody({{0, kQ}}, 1);
    Put(staff, c.start, c.end, 0, 10, "x");
    ShiftStaffTexts(staff, 100, 200, c.keep);
    ASSERT_EQ(CountStaffTexts(staff), c.kept ? 1 : 0) << c.start;
    if (c.kept) {
      EXPECT_EQ(GetStaffTextItem(staff, 0)->start, c.wantStart) << c.start;
      EXPECT_EQ(GetStaffTextItem(staff, 0)->end, c.wantEnd) << c.start;
    }
  }
}

// Removing two measures shortens the score by 2 * M ticks, so an item from measure 3 on loses that
// much from its start and end. Items are judged by their start: the one at M - 1 stays unchanged
// although its end lies inside the removed measures.
TEST_F(StaffTexts, RemovingMeasuresTakesTheirTextsAndDynamicsAndMovesTheLaterOnes) {
  constexpr int32_t M = 4 * kQ;
  // Six measures; measures 1 and 2 go.
  struct Case {
    const char* text;
    int32_t start;
    bool kept;
    int32_t newStart;
  };
  const Case cases[] = {
      {"before", 10, true, 10},          {"last tick before", M - 1, true, M - 1},
      {"first inside", M, false, 0},     {"inside", 2 * M + kQ, false, 0},
      {"right after", 3 * M, true, M},   {"after", 5 * M + 7, true, 3 * M + 7},
  };
  std::vector<std::pair<int32_t, int32_t>> notes;
  // One whole note fills each of the six measures.
  for (int32_t m = 0; m < 6; ++m) notes.push_back({m * M, M});
  StaffHandle staff = Melody(notes, 6);
  for (const Case& c : cases) Put(staff, c.start, c.start + kQ, 0, 10, c.text);
  // The band's line height must be known before SetStaffTextAt, which derives an item's top and
  // bottom from it.
  ComputeTextBandHeight(staff, 1);
  ASSERT_GE(SetStaffTextAt(staff, 3, 0, 1, "la", nullptr), 0);  // a lyric line of measure 3
  ASSERT_GE(SetStaffTextAt(staff, 2, 0, 1, "gone", nullptr), 0);
  // Two hairpins, one starting in measure 3 and one in the removed measure 1. CreateHairpin
  // returns the new object's index, hence 0 and then 1.
  ASSERT_EQ(0, CreateHairpin(score(), staff, 3 * M, 0, 70, 70));
  ASSERT_EQ(1, CreateHairpin(score(), staff, M + kQ, 0, 70, 70));

  RemoveMeasureRange(score(), 1, 2, true, true, kRemoveStaffTexts | kRemoveStaffObjects, true);

  std::vector<std::string> want;
  for (const Case& c : cases)
    if (c.kept) want.push_back(c.text);
  // "la" was put after the table's items and stays last, even though its new start M is below the
  // 3 * M + 7 of "after". The removal keeps the list order and does not sort.
  want.push_back("la");
  EXPECT_EQ(Texts(staff), want);
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
    // Items are matched to their case by text. "la" has no case and is checked through TextAt
    // below.
    for (const Case& c : cases)
      if (GetStaffTextItemString(staff, i) == std::string(c.text)) {
        EXPECT_EQ(GetStaffTextItem(staff, i)->start, c.newStart) << c.text;
        EXPECT_EQ(GetStaffTextItem(staff, i)->end, c.newStart + kQ) << c.text;
      }
  }
  EXPECT_EQ(TextAt(staff, 1, 0), "la");  // the lyric line moved with its measure
  EXPECT_EQ(TextAt(staff, 3, 0), "");
  int32_t count = 0;
  const DynamicsObject* o = GetStaffObjects(staff, &count);
  ASSERT_EQ(count, 1);
  // The surviving hairpin is the one from measure 3, moved from 3 * M to M.
  EXPECT_EQ(o->startTick, M);
}

TEST_F(StaffTexts, ListOperations) {
  StaffHandle staff = Melody({{0, kQ}}, 2);
  EXPECT_EQ(AddStaffText(staff, "one"), 0);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->viewTag, kStaffViewsTag);
  // An item with an empty string is a real list entry until DeleteEmptyStaffTexts takes it out.
  Put(staff, 0, 10, 0, 10, "", kLyricItem);
  Put(staff, 0, 10, 0, 10, "two", kChordNameItem);
  Put(staff, 0, 10, 0, 10, "three", kChordNameItem);
  EXPECT_EQ(CountStaffTextsOfKind(staff, kChordNameItem), 2);
  DeleteEmptyStaffTexts(staff);
  EXPECT_EQ(Texts(staff), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(SetStaffTextString(staff, 1, "deux"));
  EXPECT_FALSE(SetStaffTextString(staff, 9, "x"));
  DeleteStaffTextsOfKind(staff, kChordNameItem);
  EXPECT_EQ(Texts(staff), (std::vector<std::string>{"one"}));
  // A bad index is reported (BIG_BAD_ERROR) and changes nothing.
  DeleteStaffText(staff, 1);
  DeleteStaffText(staff, -1);
  EXPECT_EQ(CountStaffTexts(staff), 1);
  // PutStaffText keeps the item's own string handle and resolves a positive view tag.
  TextItem record = *GetStaffTextItem(staff, 0);
  // The handle is set to null in the local copy only; the item in the list still holds its string
  // when PutStaffText replaces the record at index 0.
  Handle own = record.text;
  record.text = nullptr;
  record.viewTag = 7;
  EXPECT_EQ(PutStaffText(staff, 0, &record, "uno"), 0);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->viewTag, builder_->document()->currentViewIndex);
  EXPECT_NE(GetStaffTextItem(staff, 0)->text, nullptr);
  (void)own;
  EXPECT_STREQ(GetStaffTextItemString(staff, 0), "uno");
  // A duplicated staff has its own copies of the strings.
  StaffHandle copy = DuplicateStaff(score(), staff);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(CountStaffTexts(copy), 1);
  // Different handles mean that changing the copy's string cannot reach the original, which still
  // reads "uno".
  EXPECT_NE(GetStaffTextItem(copy, 0)->text, GetStaffTextItem(staff, 0)->text);
  SetStaffTextString(copy, 0, "changed");
  EXPECT_STREQ(GetStaffTextItemString(staff, 0), "uno");
  // Freeing also clears the staff's list handle, and counting on a null list gives 0.
  FreeStaffTexts(staff);
  EXPECT_EQ(CountStaffTexts(staff), 0);
  EXPECT_EQ((*staff)->texts, nullptr);
}

// Both ends of the item's range count as part of it: 0 to 100 and 200 to 300 touch the item at 100
// to 200, while 201 to 300 misses it. An empty range such as 150 to 150 overlaps nothing, even
// inside the item, and an index past the list gives false.
TEST_F(StaffTexts, RangesOverlap) {
  StaffHandle staff = Melody({{0, kQ}}, 1);
  Put(staff, 100, 200, 0, 10, "x");
  struct Case {
    int32_t from, to;
    bool overlaps;
  };
  const Case cases[] = {{0, 99, false}, {0, 100, true}, {150, 160, true}, {200, 300, true}, {201, 300, false},
                        {150, 150, false}};
  for (const Case& c : cases) EXPECT_EQ(TextItemOverlapsRange(staff, 0, c.from, c.to), c.overlaps) << c.from;
  EXPECT_FALSE(TextItemOverlapsRange(staff, 5, 0, 1000));
}

TEST_F(StaffTexts, BandItemsByMeasureAndVerse) {
  StaffHandle staff = Melody({{0, kQ}, {4 * kQ, kQ}}, 2);
  ComputeTextBandHeight(staff, 1);
  const int16_t h = (*staff)->textBands.lyricsBand.lineHeight;
  ASSERT_GT(h, 0);
  // The arguments after the staff are measure 1, verse 1 and band 1, the lyrics band; measures and
  // verses count from 0.
  EXPECT_GE(SetStaffTextAt(staff, 1, 1, 1, "[x]la-la", nullptr), 0);
  const TextItem* item = GetStaffTextItem(staff, 0);
  // The item covers its whole measure, ending on the last tick before the next one. Verse v starts
  // at v * h + 2, so with a line height of 16 verse 1 would run from 18 to 34.
  EXPECT_EQ(item->start, 4 * kQ);
  EXPECT_EQ(item->end, 8 * kQ - 1);
  EXPECT_EQ(item->top, h + 2);
  EXPECT_EQ(item->bottom, 2 * h + 2);
  EXPECT_EQ(item->kind, kLyricItem);
  EXPECT_TRUE(item->style.tsFace & kTransparentFace);
  EXPECT_EQ(TextAt(staff, 1, 1), "[x]la-la");
  char buffer[kBandTextBufferSize];
  GetStaffTextAtWithoutBrackets(staff, 1, 1, 1, buffer, nullptr);
  EXPECT_STREQ(buffer, "la-la");
  EXPECT_EQ(TextAt(staff, 0, 1), "");
  EXPECT_EQ(TextAt(staff, 1, 0), "");
  // Replacing keeps one item; an empty text deletes it.
  SetStaffTextAt(staff, 1, 1, 1, "lo", nullptr);
  EXPECT_EQ(CountStaffTexts(staff), 1);
  EXPECT_EQ(SetStaffTextAt(staff, 1, 1, 1, "", nullptr), -1);
  EXPECT_EQ(CountStaffTexts(staff), 0);
  // A verse that the measure's verse map hides.
  SetMeasureAttributes(score(), staff, 1, nullptr, nullptr, 0, 0, 0, -1);
  MeasureAttributeRecord* change = GetAttributeChange(staff, FindAttributeChangeAt(staff, 1));
  ASSERT_NE(change, nullptr);
  // Each verse first maps to its own line, so that only verse 2 is hidden by the -3. The map is
  // edited in place, which is why the staff's cached measure is reset to 65535 before the next
  // lookup.
  for (int32_t v = 0; v < kVerseLineCount; ++v) change->verseLines[v] = static_cast<int16_t>(v);
  change->verseLines[2] = -3;
  (*staff)->attrCacheMeasure = 65535;
  const int32_t index = SetStaffTextAt(staff, 1, 2, 1, "hidden", nullptr);
  ASSERT_GE(index, 0);
  // A hidden verse still gets an item: the negative map value becomes its top, the bottom is one
  // more, and notShown is set.
  EXPECT_EQ(GetStaffTextItem(staff, index)->top, -3);
  EXPECT_EQ(GetStaffTextItem(staff, index)->bottom, -2);
  EXPECT_EQ(GetStaffTextItem(staff, index)->notShown, 1);
  // With the band off nothing is set or found.
  (*staff)->textBands.lyricsBandOn = 0;
  EXPECT_EQ(SetStaffTextAt(staff, 0, 0, 1, "x", nullptr), -1);
  EXPECT_EQ(FindBandItemAt(staff, 1, 1, 2), -1);
  EXPECT_EQ(SetStaffTextAt(staff, 0, 0, 3, "x", nullptr), -1);
}

// The two UTF-8 bytes of the accented letter become the single Mac Roman byte 8E. A text of 700
// letters is cut to 511, which with the closing zero makes 512 bytes.
TEST_F(StaffTexts, ConvertedTextIsCutToTheBuffer) {
  StaffHandle staff = Melody({{0, kQ}}, 1);
  ComputeTextBandHeight(staff, 1);
  SetStaffTextAt(staff, 0, 0, 1, "caf\xC3\xA9", nullptr);
  char buffer[kBandTextBufferSize];
  GetStaffTextAtConverted(staff, 0, 0, 1, buffer, nullptr, 2);  // Mac Roman
  EXPECT_STREQ(buffer, "caf\x8E");
  std::string longText(700, 'a');
  SetStaffTextAt(staff, 0, 0, 1, longText.c_str(), nullptr);
  GetStaffTextAtConverted(staff, 0, 0, 1, buffer, nullptr, 2);
  EXPECT_EQ(std::strlen(buffer), 511u);
}

TEST_F(StaffTexts, SwitchingLyricsConvertsItems) {
  StaffHandle staff = Melody({{0, kQ}, {4 * kQ, kQ}}, 2);
  (*staff)->textBands.lyricsBandOn = 0;
  (*staff)->textBands.lyricsBand.lineHeight = 16;
  // A free text on the first verse's line at the start of measure 1, and one elsewhere.
  Put(staff, 4 * kQ, 5 * kQ, 0, 16, "sung");
  // Its top of 100 is far from the first verse's line, 0 to 16, so this one stays a free text when
  // the lyrics are switched on.
  Put(staff, 4 * kQ, 5 * kQ, 100, 116, "title");
  ToggleStaffLyrics(staff, false);
  EXPECT_TRUE((*staff)->textBands.lyricsBandOn);
  int32_t lyrics = 0;
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i) lyrics += GetStaffTextItem(staff, i)->kind == kLyricItem;
  EXPECT_EQ(lyrics, 1);
  // The conversion to a lyric adds a space after the text.
  EXPECT_EQ(TextAt(staff, 1, 0), "sung ");
  // Switching back turns the lyric into another kind without deleting it, so the staff still has
  // two items.
  ToggleStaffLyrics(staff, false);
  EXPECT_FALSE((*staff)->textBands.lyricsBandOn);
  EXPECT_EQ(CountStaffTextsOfKind(staff, kLyricItem), 0);
  EXPECT_EQ(CountStaffTexts(staff), 2);
}

TEST_F(StaffTexts, FreeTextsOfTheImporters) {
  StaffHandle staff = Melody({{0, kQ}}, 2);
  // The top is 20 and the ticks run from 100 to 200. No bottom is passed; it is set 14 below the
  // top, giving 34.
  const int32_t a = AddFreeStaffText(staff, kFreeTextItem, 20, 100, 200, "event");
  const TextItem* item = GetStaffTextItem(staff, a);
  EXPECT_EQ(item->bottom, 34);
  EXPECT_EQ(item->style.tsSize, 10);
  EXPECT_EQ(item->style.tsFace, kTransparentFace);
  EXPECT_EQ(item->viewTag, kAllViewsTag);
  GraphicsPort* port = NewGWorld(20, 20, 32);
  SetGWorld(port);
  const int32_t b = AddTextAtTick(staff, "Allegro", font_, 12, 0, kQ, 5, 12.7);
  // A copy of the record, so the comparison with the framed text does not rely on a pointer into
  // the list after another item is added.
  const TextItem placedCopy = *GetStaffTextItem(staff, b);
  const TextItem* placed = &placedCopy;
  EXPECT_EQ(placed->start, kQ);
  // The end is not passed in but follows from the text's width: "Allegro" must take more ticks
  // than 30 units of width do.
  EXPECT_GT(placed->end, kQ + WidthToDuration(score(), 30));
  // The angle is stored as a whole number, 12.7 cut to 12.
  EXPECT_EQ(placed->angle, 12);
  EXPECT_GT(placed->bottom, placed->top + 10);
  const int32_t framed = AddTextAtTick(staff, "$XAllegro", font_, 12, 0, kQ, 5, 0);
  EXPECT_GT(GetStaffTextItem(staff, framed)->bottom, placed->bottom);
  // The saved port is made current again first, so that the port being disposed of is not the
  // current one.
  SetPort(saved_);
  DisposeGWorld(port);
}

// A current view index of -1 stands for the main layout. A tag for one view is compared with that
// view's viewId, not with its index in the list.
TEST_F(StaffTexts, ViewTags) {
  DocumentRecord* document = builder_->document();
  document->currentViewIndex = -1;
  EXPECT_TRUE(MatchesViewTag(document, kAllViewsTag));
  EXPECT_TRUE(MatchesViewTag(document, kMainLayoutTag));
  EXPECT_FALSE(MatchesViewTag(document, kScoreViewsOnlyTag));
  const int32_t view = builder_->AddView();
  document->currentViewIndex = static_cast<int16_t>(view);
  EXPECT_FALSE(MatchesViewTag(document, kMainLayoutTag));
  EXPECT_TRUE(MatchesViewTag(document, kScoreViewsOnlyTag));
  EXPECT_TRUE(MatchesViewTag(document, static_cast<int32_t>((*document->scoreViews)[view].viewId)));
  EXPECT_FALSE(MatchesViewTag(document, 12345));
  document->currentViewIndex = -1;
}

}  // namespace

namespace {

class StaffTextAnchors : public LyricsTest {};

// Anchoring stores a symbol and part for a free text's start tick; reanchoring turns them back
// into a tick and moves the text there. AnchorStaffTexts therefore has to run before
// ReanchorStaffTexts.
TEST_F(StaffTextAnchors, FreeTextsFollowTheirAnchors) {
  StaffHandle staff = Melody({{0, kQ}}, 2);
  AddFreeStaffText(staff, kFreeTextItem, 0, 100, 150, "free");
  TextItem lyric{};
  lyric.kind = kLyricItem;
  lyric.start = 300;
  lyric.end = 400;
  lyric.anchor = -7;  // names no symbol
  PutStaffText(staff, -1, &lyric, "band");
  // Without engraving's anchors nothing moves.
  AnchorStaffTexts(builder_->document(), 1);
  ReanchorStaffTexts(builder_->document(), 1);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->start, 100);
  ScopedTextHost anchors({.AnchorFromPosition = [](ScoreHandle, int32_t, int32_t, int32_t tick, int16_t,
                                                  int32_t* part) {
                            *part = 5;
                            return tick / 10;
                          },
                          .PositionFromAnchor = [](ScoreHandle, int32_t, int32_t, int16_t, int32_t anchor,
                                                   int32_t part) { return anchor < 0 ? -1 : anchor * 20 + part; }});
  AnchorStaffTexts(builder_->document(), 1);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->anchor, 10);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->anchorPart, 5);
  EXPECT_EQ(GetStaffTextItem(staff, 1)->anchor, -7);  // only free texts are anchored
  ReanchorStaffTexts(builder_->document(), 1);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->start, 205);
  EXPECT_EQ(GetStaffTextItem(staff, 0)->end, 255);  // its length kept
  EXPECT_EQ(GetStaffTextItem(staff, 1)->start, 300);
}

}  // namespace

namespace {

// Texts holding "$!" (the automatic rehearsal numbers) go from every staff
// when the score numbers its marks itself; nothing goes otherwise.
TEST_F(StaffTexts, MarkedTextsGoOnlyWhenRehearsalMarksAreNumberedAutomatically) {
  // Two staves with the same four texts show that the removal is not limited to the first staff.
  // The pair "$!" is found anywhere in a text, but "$ !" with a space between does not match.
  StaffHandle first = Melody({{0, kQ}}, 1);
  StaffHandle second = builder_->AddStaff();
  for (StaffHandle staff : {first, second}) {
    Put(staff, 0, 10, 0, 10, "A $!");
    Put(staff, 0, 10, 0, 10, "$ ! apart");
    Put(staff, 0, 10, 0, 10, "$!");
    Put(staff, 0, 10, 0, 10, "plain");
  }
  DocumentRecord* document = builder_->document();
  document->currentScore = score();
  (*score())->rehearsalSettings.autoNumber = 0;
  RemoveMarkedStaffTexts(document);
  EXPECT_EQ(4, CountStaffTexts(second));
  (*score())->rehearsalSettings.autoNumber = 1;
  RemoveMarkedStaffTexts(document);
  for (StaffHandle staff : {first, second}) EXPECT_EQ(Texts(staff), (std::vector<std::string>{"$ ! apart", "plain"}));
  // A null document is accepted and does nothing.
  RemoveMarkedStaffTexts(nullptr);
}

}  // namespace
