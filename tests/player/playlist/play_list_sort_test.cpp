// Sorting a play list: each column kind's order both ways with the marked
// entry followed, the kinds that do not sort, and the category order.
#include "player/playlist/play_list_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/playlist/play_list_categories.h"
#include "player/playlist/play_list_file.h"

namespace {

// Sorts real in-memory play lists and checks where every entry ends up. An entry carries its
// insertion number in reservedValue, so the ids read back in list order show the new order. A test
// fills the fixture's list, marks an entry, sorts, then compares the ids and the row the sort
// returns. Filling empties the list first, so marking has to come after it. The category
// comparison is tested on bare codes, without a list.
PlayListEntry Entry(int id) {
  PlayListEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.fileName, sizeof entry.fileName, "file%d.mid", id);
  // The zeroed code would mean index 0 at all levels, so having no category must be written
  // explicitly.
  for (uint32_t& code : entry.categoryCodes) code = kNoCategory;
  entry.reservedValue = static_cast<uint32_t>(id);
  return entry;
}

class PlayListSort : public ::testing::Test {
 protected:
  void SetUp() override { ResetJukeboxList(&list); }
  void TearDown() override { DisposeJukeboxListContents(&list); }
  // Returns void because ASSERT_TRUE needs that; a failed insertion ends only this call, not the
  // test that made it.
  void Fill(size_t count, const std::function<void(PlayListEntry&, int)>& set) {
    DisposeJukeboxListContents(&list);
    ResetJukeboxList(&list);
    for (size_t i = 0; i < count; ++i) {
      PlayListEntry entry = Entry(static_cast<int>(i));
      set(entry, static_cast<int>(i));
      // Inserting at entryCount appends, so before a sort each entry's row equals its id.
      ASSERT_TRUE(InsertPlayListEntry(list.entryCount, &entry, &list));
    }
  }
  // The entries' ids in list order.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (int16_t i = 0; i < list.entryCount; ++i) ids.push_back(static_cast<int>(GetPlayListEntry(&list, i)->reservedValue));
    return ids;
  }
  JukeboxList list{};
};

void SetText(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text); }
// A macro, because sizeof must see the array itself; inside SetText the field is only a pointer.
#define SET(field, text) SetText(field, sizeof(field), text)

// The descending order is checked as the exact reverse of ascending, so the entries of a case need
// distinct sort keys: ties would keep their list order both ways.
struct SortCase {
  PlayListColumnKind kind;
  size_t count;
  std::function<void(PlayListEntry&, int)> set;
  std::vector<int> ascending;  // ids from first to last
};

TEST_F(PlayListSort, EachSortableColumnOrdersBothWaysAndTheMarkedEntryFollows) {
  // Expects Tune1, tune9, tune10: case is ignored and digits compare by value, where plain byte
  // order would put tune10 before tune9.
  const char* const names[] = {"tune10.mid", "tune9.mid", "Tune1.mid"};
  const char* const words[] = {"beta", "Alpha", "gamma"};
  // The numeric cases also pin signedness. Dates 0x90000000 and 0x80000000 and the word 0x8000
  // come last, so they compare unsigned; duration -1 and file size -5 come first, and so does
  // edition 0xFFFF, which counts as -1.
  const SortCase cases[] = {
      {kNameColumn, 3, [&](PlayListEntry& e, int i) { SET(e.fileName, names[i]); }, {2, 1, 0}},
      {kNameColumn, 2,
       [](PlayListEntry& e, int i) {
         // A tune of a file sorts by its own title.
         SET(e.fileName, i == 0 ? "a.abc" : "z.abc");
         // Tune number 0 leaves entry 1 sorting as z.abc, ahead of "Zebra reel" because '.' is
         // below 'e'. Sorting both by file name would put entry 0 first.
         e.tuneNumber = static_cast<int16_t>(i == 0 ? 3 : 0);
         SET(e.alternativeTitle, "Zebra reel");
       },
       {1, 0}},
      {kFolderColumn, 3,
       [](PlayListEntry& e, int i) {
         // "a" and "A" tie as folders, so the file name decides: x9 before x10. "B" comes last
         // although its x.mid is the shortest name.
         static const char* const folders[] = {"B", "a", "A"};
         static const char* const files[] = {"x.mid", "x10.mid", "x9.mid"};
         SET(e.relativeFolderPath, folders[i]);
         SET(e.fileName, files[i]);
       },
       {2, 1, 0}},
      {kCategoryColumn, 4,
       [](PlayListEntry& e, int i) {
         // Ascending here is the reverse of the order CompareCategoryCodes gives: index 0 alone,
         // its child 1, index 1, and no category last.
         static const uint32_t codes[] = {kNoCategory, 0x0001FFFF, 0x01FFFFFF, 0x00FFFFFF};
         e.categoryCodes[0] = codes[i];
         e.categoryCodes[1] = 0x00FFFFFF;  // only the first code sorts
       },
       {3, 1, 2, 0}},
      {kDateColumn, 3, [](PlayListEntry& e, int i) { e.date = (i == 0 ? 0x90000000u : 100u + i); }, {1, 2, 0}},
      {kLyricsColumn, 2, [](PlayListEntry& e, int i) { e.hasLyrics = static_cast<uint8_t>(1 - i); }, {1, 0}},
      {kDurationColumn, 3, [](PlayListEntry& e, int i) { e.duration = i == 0 ? 30 : (i == 1 ? -1 : 4000); }, {1, 0, 2}},
      {kWebAddressColumn, 3, [&](PlayListEntry& e, int i) { SET(e.webAddress, words[i]); }, {1, 0, 2}},
      {kMailAddressColumn, 3, [&](PlayListEntry& e, int i) { SET(e.mailAddress, words[i]); }, {1, 0, 2}},
      {kFileSizeColumn, 3, [](PlayListEntry& e, int i) { e.fileSize = i == 0 ? 70000 : (i == 1 ? -5 : 100); }, {1, 2, 0}},
      {kTitleColumn, 3, [&](PlayListEntry& e, int i) { SET(e.title, words[i]); }, {1, 0, 2}},
      {kComposerColumn, 3, [&](PlayListEntry& e, int i) { SET(e.composer, words[i]); }, {1, 0, 2}},
      {kRemarksColumn, 3, [&](PlayListEntry& e, int i) { SET(e.remarks, words[i]); }, {1, 0, 2}},
      {kDocumentTimeColumn, 3, [](PlayListEntry& e, int i) { e.documentTime = i == 0 ? 0x80000000u : 5u * i; }, {1, 2, 0}},
      {kDocumentFlagColumn, 2, [](PlayListEntry& e, int i) { e.documentFlag = static_cast<uint8_t>(1 - i); }, {1, 0}},
      {kRatingColumn, 4,
       [](PlayListEntry& e, int i) {
         // Style from high to low (255 counts -1), then fewer stars first.
         static const uint8_t styles[] = {1, 2, 1, 255}, counts[] = {3, 1, 1, 2};
         // Style 2 leads, the two entries of style 1 follow with 1 star before 3, and 255 ends the
         // list.
         e.ratingStyle = styles[i];
         e.ratingCount = counts[i];
       },
       {1, 2, 0, 3}},
      {kEditionColumn, 3, [](PlayListEntry& e, int i) { e.editionCode = i == 0 ? 3 : (i == 1 ? 0xFFFF : 1); }, {1, 2, 0}},
      {kCommentColumn, 3, [&](PlayListEntry& e, int i) { SET(e.comment, words[i]); }, {1, 0, 2}},
      {kExtensionColumn, 3,
       [](PlayListEntry& e, int i) {
         static const char* const files[] = {"a.mid", "b.ABC", "c.kar"};
         SET(e.fileName, files[i]);
       },
       {1, 2, 0}},
      {kDocumentWordColumn, 3, [](PlayListEntry& e, int i) { e.documentWord = i == 0 ? 0x8000 : 0x10 * i; }, {1, 2, 0}},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE("column kind " + std::to_string(c.kind));
    const PlayListSortCriterion criterion = ColumnSortCriterion(static_cast<int32_t>(c.kind));
    ASSERT_NE(criterion, kNoSort);
    // Every entry takes a turn as the marked one, in both directions. The list is refilled each
    // time because the sort works in place.
    for (int marked = 0; marked < static_cast<int>(c.count); ++marked) {
      for (bool ascending : {true, false}) {
        Fill(c.count, c.set);
        MarkPlayListEntry(&list, static_cast<int16_t>(marked));
        const int16_t at = SortPlayListEntries(&list, criterion, ascending);
        std::vector<int> expected = c.ascending;
        if (!ascending) expected.assign(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(Ids(), expected) << (ascending ? "ascending" : "descending");
        // These two checks must stop the test on failure, since the row is used as an index just
        // below.
        ASSERT_GE(at, 0);
        ASSERT_LT(at, list.entryCount);
        EXPECT_EQ(Ids()[static_cast<size_t>(at)], marked) << "the marked entry's new row";
        EXPECT_TRUE(GetPlayListEntry(&list, at)->currentMarker);
      }
    }
  }
}

TEST_F(PlayListSort, TheRowNumberPlayOrderAndUnknownKindsDoNotReorder) {
  for (int32_t kind : {0, 18, 21, -1, 255}) {
    EXPECT_EQ(ColumnSortCriterion(kind), kNoSort) << kind;
    // Durations 10, 9, 8 run downwards, so an ascending sort by duration would visibly turn the
    // list round.
    Fill(3, [](PlayListEntry& e, int i) { e.duration = 10 - i; });
    MarkPlayListEntry(&list, 2);
    EXPECT_EQ(SortPlayListEntries(&list, ColumnSortCriterion(kind), true), 2);
    EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2}));
  }
  EXPECT_EQ(SortPlayListEntries(&list, kSortCriterionCount, true), 2) << "a criterion past the last";
  EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2}));
}

TEST_F(PlayListSort, EqualEntriesKeepTheirOrderAndNothingMarkedAnswersRowZero) {
  // Durations 0, 1, 0, 1, 0: descending puts ids 1 and 3 first, then 0, 2, 4, with ties in
  // insertion order rather than reversed.
  Fill(5, [](PlayListEntry& e, int i) { e.duration = i % 2; });
  MarkPlayListEntry(&list, -1);
  EXPECT_EQ(SortPlayListEntries(&list, kSortByDuration, false), 0);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 0, 2, 4}));
  Fill(0, [](PlayListEntry&, int) {});
  EXPECT_EQ(SortPlayListEntries(&list, kSortByName, true), 0) << "an empty list";
}

TEST_F(PlayListSort, ALongShuffledListComesOutInOrderWithEveryEntryOnce) {
  // Durations 0..299 in a scrambled order (a multiplier prime to 300).
  Fill(300, [](PlayListEntry& e, int i) {
    // Since 7 and 300 share no factor, each duration occurs once; entry 43, for example, gets 301
    // % 300 = 1.
    e.duration = (i * 7) % 300;
    std::snprintf(e.comment, sizeof e.comment, "entry %d", i);
  });
  // Marked once for both passes. Entry 123 has duration 861 % 300 = 261, so it lands on row 261
  // ascending and row 38 descending.
  MarkPlayListEntry(&list, 123);
  // No refill between passes: the descending sort starts from the list already in ascending order.
  for (bool ascending : {true, false}) {
    const int16_t at = SortPlayListEntries(&list, kSortByDuration, ascending);
    std::vector<int> seen(300, 0);
    for (int16_t i = 0; i < list.entryCount; ++i) {
      const PlayListEntry* e = GetPlayListEntry(&list, i);
      EXPECT_EQ(e->duration, ascending ? i : 299 - i);
      const int id = static_cast<int>(e->reservedValue);
      ++seen[static_cast<size_t>(id)];
      EXPECT_EQ(std::string(e->comment), "entry " + std::to_string(id)) << "each entry moved whole";
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 300);
    EXPECT_EQ(GetPlayListEntry(&list, at)->reservedValue, 123u);
  }
}

TEST_F(PlayListSort, FieldsFilledToTheEndSortWithoutReadingPastThem) {
  Fill(2, [](PlayListEntry& e, int i) {
    // Filling the whole array leaves no terminating zero, so a comparison has to stop at the
    // field's size.
    std::memset(e.title, i == 0 ? 'b' : 'a', sizeof e.title);
    std::memset(e.fileName, i == 0 ? 'b' : 'a', sizeof e.fileName);
  });
  SortPlayListEntries(&list, kSortByTitle, true);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 0}));
  // These names have no dot to find; the resulting order is left unchecked.
  SortPlayListEntries(&list, kSortByExtension, false);
  SortPlayListEntries(&list, kSortByName, false);
  EXPECT_EQ(Ids(), (std::vector<int>{0, 1}));
}

TEST(CompareCategoryCodes, NoCategoryFirstThenHigherIndexesAndAnAbsentLevelCountsMinusOne) {
  // A code holds one level per byte, highest byte first, with 0xFF for an absent level. For
  // 0xFF00FFFF against 0x00FFFFFF the first level decides: -1 against 0, and the lower index sorts
  // later, giving 1.
  struct Case {
    uint32_t a, b;
    int32_t answer;
  } cases[] = {
      {kNoCategory, kNoCategory, 0}, {kNoCategory, 0x00FFFFFF, -1}, {0x00FFFFFF, kNoCategory, 1},
      {0x01FFFFFF, 0x00FFFFFF, -1},  {0x00FFFFFF, 0x0001FFFF, 1},  {0x0001FFFF, 0x0000FFFF, -1},
      {0x00010203, 0x00010203, 0},   {0x00010204, 0x00010203, -1}, {0xFF00FFFF, 0x00FFFFFF, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareCategoryCodes(c.a, c.b), c.answer) << std::hex << c.a << " " << c.b;
}

}  // namespace
