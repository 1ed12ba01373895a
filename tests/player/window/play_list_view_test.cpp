// The play-list view: what each column shows, the fitting of a cell's text,
// where a dragged row lands, the rows drawn into an offscreen port, and the
// view on a real dialog (SDL's dummy video): rows that follow the entries,
// the row under a point, scrolling and the selection.
#include "player/window/play_list_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/pixels/screens.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/play_list_categories.h"
#include "player/window/colour_palette.h"
#include "player/window/list_column_header.h"
#include "player/playlist/mixer_strip.h"
#include "player/playlist/play_list_file.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/events/event_queue.h"
#include "ui/events/mouse.h"
#include "ui/lists/list_manager.h"
#include "ui/windows/window_fixture.h"
#include "foundation/files/folder_table.h"
#include "platform/platform_events.h"
#include "support/test_support.h"

namespace {

// The zero fill gives empty strings and null handles. The category codes need their own loop:
// 0xFFFFFFFF is the code that shows no category, while a top byte of 0 would name the first top
// level.
PlayListEntry Entry(const char* name) {
  PlayListEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.fileName, sizeof entry.fileName, "%s", name);
  entry.available = 1;
  for (uint32_t& code : entry.categoryCodes) code = 0xFFFFFFFF;
  return entry;
}

// Inserting at entryCount appends, so the rows end up in the order of the names. ASSERT_TRUE needs
// a void function, and when it fails it returns from this helper only.
void FillList(JukeboxList* list, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const PlayListEntry entry = Entry(name.c_str());
    ASSERT_TRUE(InsertPlayListEntry(list->entryCount, &entry, list));
  }
}

// Joins the file names with single spaces in row order, so that one string comparison checks the
// whole order of a list. An empty list gives an empty string.
std::string Names(JukeboxList* list) {
  std::string names;
  for (int16_t i = 0; i < list->entryCount; ++i)
    names += std::string(names.empty() ? "" : " ") + GetPlayListEntry(list, i)->fileName;
  return names;
}

// ---- What a cell shows ----

TEST(PlayListCellText, EachColumnKindShowsItsField) {
  PlayListEntry e = Entry("Song.mid");
  std::snprintf(e.alternativeTitle, sizeof e.alternativeTitle, "Second tune");
  // The trailing backslash and colon are not part of what the folder column shows: the case below
  // expects only "Folk\Dances".
  std::snprintf(e.relativeFolderPath, sizeof e.relativeFolderPath, "Folk\\Dances\\:");
  std::snprintf(e.title, sizeof e.title, "The title");
  std::snprintf(e.composer, sizeof e.composer, "A. Composer");
  std::snprintf(e.remarks, sizeof e.remarks, "Some remarks");
  // A carriage return in a comment is shown as a space, since a cell has one line.
  std::snprintf(e.comment, sizeof e.comment, "line one\rline two");
  std::snprintf(e.playOrderText, sizeof e.playOrderText, "1-4,2");
  e.documentWord = 0x1F2;
  e.editionCode = 9;
  // The row matters only to kind 0, which shows it counted from 1 (row 11 gives "12"); the other
  // kinds read the entry. Kind 20 prints its word as lower-case hexadecimal without a prefix.
  struct Case {
    PlayListColumnKind kind;
    int16_t row;
    const char* shown;
  } cases[] = {
      {0, 0, "1"},           {0, 11, "12"},           {1, 0, "Song.mid"},  {2, 0, "Folk\\Dances"},
      {10, 0, "The title"},  {11, 0, "A. Composer"},   {12, 0, "Some remarks"},
      {17, 0, "line one line two"},                   {18, 0, "1-4,2"},    {19, 0, "MID"},
      {20, 0, "1f2"},        {16, 0, "????"},          {3, 0, ""},          {5, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayListCellText(e, c.row, c.kind), c.shown) << "kind " << c.kind;

  // The alternative title was already filled in for the cases above and "Song.mid" was still
  // shown: it is the tune number that switches the name column, not the presence of a title.
  e.tuneNumber = 2;
  EXPECT_EQ(PlayListCellText(e, 0, 1), "Second tune") << "a tune of a file shows its own title";
  e.played = 1;
  EXPECT_EQ(PlayListCellText(e, 11, 0), ">12") << "played in random mode";
}

TEST(PlayListCellText, TheCategoryColumnShowsThePathOfTheFirstCode) {
  const StagedResourceFiles files(CAVELO_APP_DIR);
  ASSERT_TRUE(files.ok());
  const std::vector<std::string> tree = LoadCategoryTree();
  ASSERT_GE(tree.size(), 2u);
  // rfind with position 0 is a "starts with" test. A child is marked by a leading "*", which
  // substr(1) takes off below, as the cell shows the path without it.
  ASSERT_EQ(tree[1].rfind("*", 0), 0u) << "the first top level has a child";
  PlayListEntry e = Entry("a.mid");
  // The code is read a byte per level from the top, and 0xFF ends the path: 00 00 FF FF is the
  // first top level and its first child, 00 FF FF FF the top level alone.
  e.categoryCodes[0] = 0x0000FFFF;
  e.categoryCodes[1] = 0x01FFFFFF;  // only the first code is shown
  EXPECT_EQ(PlayListCellText(e, 0, kCategoryColumn), tree[0] + ">" + tree[1].substr(1));
  e.categoryCodes[0] = 0x00FFFFFF;
  EXPECT_EQ(PlayListCellText(e, 0, kCategoryColumn), tree[0]);
  e.categoryCodes[0] = 0xFFFFFFFF;
  EXPECT_EQ(PlayListCellText(e, 0, kCategoryColumn), "") << "no category";
}

TEST(PlayListCellText, DurationsOfAnHourOrMoreAndUnplayableFilesShowErr) {
  PlayListEntry e = Entry("a.mid");
  // The limits sit on both sides of the hour: 3599 is the last second that is formatted, 3600 the
  // first "Err". A negative duration counts as unplayable too.
  const struct {
    int32_t seconds;
    bool err;
  } cases[] = {{0, false}, {59, false}, {3599, false}, {3600, true}, {86400, true}, {-1, true}};
  for (const auto& c : cases) {
    e.duration = c.seconds;
    // Only "Err" is compared exactly here; for the durations that can be shown it is enough that
    // some other text appears. The format itself is checked once, for 59 seconds.
    const std::string text = PlayListCellText(e, 0, 6);
    if (c.err)
      EXPECT_EQ(text, "Err") << c.seconds;
    else
      EXPECT_TRUE(!text.empty() && text != "Err") << c.seconds << ": " << text;
  }
  e.duration = 59;
  EXPECT_EQ(PlayListCellText(e, 0, 6), "59sec");
}

// Every character 6 pixels wide.
int16_t SixEach(const char* text) { return static_cast<int16_t>(6 * std::strlen(text)); }

TEST(TruncateCellText, ACellTooNarrowStaysEmptyAndALongTextEndsInDots) {
  // " ..." is 24 pixels: a cell of 28 or less shows nothing.
  EXPECT_EQ(TruncateCellText("abc", 28, SixEach).text, "");
  // "abc" takes 18 pixels and would fit into 28 - 4 = 24, yet nothing is shown: the test for a too
  // narrow cell comes before the test whether the text fits. Such a cell gets no dots either.
  EXPECT_FALSE(TruncateCellText("abc", 28, SixEach).ellipsis);
  const TruncatedCellText fits = TruncateCellText("abcdef", 40, SixEach);  // 36 <= 40 - 4
  EXPECT_EQ(fits.text, "abcdef");
  EXPECT_FALSE(fits.ellipsis);
  // The text comes back without its dots; the flag tells that they belong after it. The room for
  // characters is 40 - 4 - 24 = 12 pixels, which is two of them.
  const TruncatedCellText cut = TruncateCellText("abcdefg", 40, SixEach);  // 42 > 36
  EXPECT_TRUE(cut.ellipsis);
  EXPECT_EQ(cut.text, "ab") << "12 + 24 fits in 36";
  // 780 characters measure 4680 pixels, well inside the int16_t that SixEach returns. A text of
  // more than 5461 characters would no longer fit that type.
  const TruncatedCellText longest = TruncateCellText(std::string(780, 'x'), 100, SixEach);
  EXPECT_EQ(longest.text, std::string(12, 'x')) << "72 + 24 fits in 96, 78 + 24 does not";
  // Never half a UTF-8 character.
  const TruncatedCellText accents = TruncateCellText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 40, SixEach);
  // SixEach counts bytes, so the four accents measure 48 pixels and must be cut. Each is two bytes
  // long, so an odd size would mean that a lead byte was left without its second half.
  EXPECT_TRUE(accents.ellipsis);
  EXPECT_EQ(accents.text.size() % 2, 0u);
}

// ---- Where a dragged row lands ----

TEST(PlayListDropTarget, TheRowLandsAfterTheRowDroppedOn) {
  // The target is the index the row has after the move, or -1 for no move. Downwards it equals the
  // drop row, because taking the source out shifts the rows between up by one: "c" dropped on "d"
  // in a b c d gives a b d c, index 3. Upwards nothing above the drop shifts, so it is the drop
  // row plus one.
  const struct {
    int16_t source, dropRow, count, target;
  } cases[] = {
      {2, 5, 6, 5},   // onto the last row: the end
      {2, 3, 6, 3},   // just below: after the former row 3
      {4, 1, 6, 2},   // upwards: after row 1
      {2, -1, 6, 0},  // above the first row
      {2, 2, 6, -1},  // onto itself
      {0, -1, 6, -1}, // the first row above the first row
      {3, 2, 6, -1},  // after the row above it: where it is
      {2, 6, 6, -1},  // below every row: no drop
      {6, 1, 6, -1},  // no such source
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlayListDropTarget(c.source, c.dropRow, c.count), c.target)
        << c.source << " onto " << c.dropRow << " of " << c.count;
}

class PlayListRows : public ::testing::Test {
 protected:
  // These tests work on a list of their own, not on the application's, so they need no port and no
  // window.
  void SetUp() override { ResetJukeboxList(&list); }
  void TearDown() override { DisposeJukeboxListContents(&list); }
  JukeboxList list{};
};

TEST_F(PlayListRows, DraggingARowReordersTheListAndEndsTheSort) {
  FillList(&list, {"a", "b", "c", "d", "e", "f"});
  // A sort column is set beforehand so that the -1 after the move can only come from the move.
  list.sortColumn = 10;
  // Two cleared strips, of which the second gets the number 7 as a mark. Finding the 7 again after
  // the move shows that the same strips arrived with the entry, not an empty block.
  Handle strips = NewHandleClearTagged(2 * static_cast<int32_t>(sizeof(MixerStrip)), MakeTag("slid"));
  reinterpret_cast<MixerStrip*>(*strips)[1].stripNumber = 7;
  GetPlayListEntry(&list, 2)->mixerStrips = strips;

  // Row 2 dropped on row 5 has the target 5. The current entry is expected to follow the row that
  // moved.
  ASSERT_TRUE(MovePlayListRow(&list, 2, 5));
  EXPECT_EQ(Names(&list), "a b d e f c");
  EXPECT_EQ(list.sortColumn, -1);
  EXPECT_EQ(list.modified, 1);
  EXPECT_EQ(list.currentEntry, 5);
  ASSERT_NE(GetPlayListEntry(&list, 5)->mixerStrips, nullptr) << "the strips move with the entry";
  EXPECT_EQ(reinterpret_cast<MixerStrip*>(*GetPlayListEntry(&list, 5)->mixerStrips)[1].stripNumber, 7);

  // A drop at -1 is above the first row and gives target 0. The next move takes row 4, now "e",
  // onto row 1 and so puts it at index 2.
  ASSERT_TRUE(MovePlayListRow(&list, 5, -1));
  EXPECT_EQ(Names(&list), "c a b d e f");
  ASSERT_TRUE(MovePlayListRow(&list, 4, 1));
  EXPECT_EQ(Names(&list), "c a e b d f");

  // The earlier moves set the flag, so it is cleared to show that the refused drops leave it
  // alone. One drop is onto the row itself, the other beyond the six rows.
  list.modified = 0;
  EXPECT_FALSE(MovePlayListRow(&list, 1, 1));
  EXPECT_FALSE(MovePlayListRow(&list, 1, 9));
  EXPECT_EQ(Names(&list), "c a e b d f");
  EXPECT_EQ(list.modified, 0) << "a drop that moves nothing changes nothing";
}

// ---- Rows drawn ----

uint32_t PixelAt(GWorldPtr port, int x, int y) {
  // Packs the channels as 0xRRGGBB, the form of the colour constants compared with; the alpha is
  // read but dropped.
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// DrawPlayListRow takes neither a list nor a port: it reads the application's list and draws into
// the current port. The fixture therefore fills that shared list and makes its own offscreen port
// current.
class RowDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A function's static is initialised once per process, so the graphics layer and the fonts are
    // set up a single time however often the suite is entered.
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    list = GetApplicationJukeboxList();
    ResetJukeboxList(list);
    port = NewGWorld(900, 64, 32);
    ASSERT_NE(port, nullptr);
    SetGWorld(port);
  }
  void TearDown() override {
    // The port stops being the current one before it is disposed of, so that no later drawing can
    // go to a port that is gone.
    SetGWorld(nullptr);
    DisposeGWorld(port);
    DisposeJukeboxListContents(list);
    // The list belongs to the application and outlives this test; it is left empty and with its
    // default columns for whichever test uses it next.
    ResetJukeboxList(list);
  }
  // Pixels of a colour in a band of the port.
  int Count(int left, int top, int right, int bottom, uint32_t rgb) const {
    // The right and bottom edges are exclusive, as in a Rect. A full match of a band is therefore
    // its width times its height.
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += PixelAt(port, x, y) == rgb;
    return n;
  }
  JukeboxList* list = nullptr;
  GWorldPtr port = nullptr;
};

TEST_F(RowDrawing, RowsAlternateTheirTintsAndTheSelectedRowIsBlue) {
  FillList(list, {"one", "two"});
  // A Rect is written top, left, bottom, right, so these are three bands of 16 pixels one below
  // the other.
  const Rect r0{0, 0, 16, 900}, r1{16, 0, 32, 900}, r2{32, 0, 48, 900};
  DrawPlayListRow(r0, 0, false, false);
  DrawPlayListRow(r1, 1, false, false);
  // Row 1 is drawn a second time in the third band, now selected: the selection colour replaces
  // the odd tint. The row number picks the entry and the tint, the rectangle only the place.
  DrawPlayListRow(r2, 1, true, false);
  // The lyrics column (kind 5, 16 wide) of these entries is blank: sample it.
  int x = 0;
  // Adds up the widths of the shown columns before kind 5, which gives its left edge. Hidden
  // columns take no room and must be skipped.
  for (const PlayListColumn& c : list->columns) {
    if (!c.shown) continue;
    if (c.kind == 5) break;
    x += c.width;
  }
  // Six pixels into a 16-pixel column is clear of the separators, which are drawn on the last
  // pixel of a column.
  EXPECT_EQ(PixelAt(port, x + 6, 8), kPlayListEvenRowColour);
  EXPECT_EQ(PixelAt(port, x + 6, 24), kPlayListOddRowColour);
  EXPECT_EQ(PixelAt(port, x + 6, 40), kPlayListSelectedRowColour);
  // The separator of the first column (32 wide) at x 31.
  EXPECT_EQ(PixelAt(port, 31, 8), kPlayListSeparatorColour);
  EXPECT_EQ(PixelAt(port, 31, 24), kPlayListSeparatorColour);
}

TEST_F(RowDrawing, AnUnavailableEntryIsDrawnInGreyWhateverItsColour) {
  FillList(list, {"Missing file with a long name.mid"});
  PlayListEntry* e = GetPlayListEntry(list, 0);
  // The entry has a colour of its own, so the grey can only come from its being unavailable.
  e->textColourIndex = 215;  // red
  e->available = 0;
  const Rect row{0, 0, 16, 900};
  DrawPlayListRow(row, 0, false, false);
  // The name column (after the 32-pixel row number): the text's darkest
  // pixels are the grey itself (its edges blend into the tint), none darker
  // and none coloured.
  int inked = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 33; x < 230; ++x) {
      // The tint of an even row has less red than green, so grey ink blended into it never turns
      // redder than green. The check below leaves two steps for rounding.
      const uint32_t p = PixelAt(port, x, y);
      const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
      if (std::max({r, g, b}) < 0xA0) ++inked;
      EXPECT_GE(std::min({r, g, b}), 0x7A) << x << "," << y;
      EXPECT_LE(r, g + 2) << x << "," << y;  // grey to cyan: never redder than green
    }
  EXPECT_GT(inked, 20) << "the name is drawn";
  // The same entry when available takes its own colour.
  e->available = 1;
  // The second drawing goes over the first without clearing the port: a row paints its own
  // background, so no grey text is left under the red.
  DrawPlayListRow(row, 0, false, false);
  int red = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 33; x < 230; ++x) {
      const uint32_t p = PixelAt(port, x, y);
      // A pixel counts as red when its red exceeds its green by more than 0x40. Neither the tint
      // nor grey ink reaches that.
      red += static_cast<int>(p >> 16) > static_cast<int>((p >> 8) & 0xFF) + 0x40;
    }
  EXPECT_GT(red, 20);
}

TEST_F(RowDrawing, NamesAreDrawnAsTheirUtf8Characters) {
  // Accented names, each accent two bytes: drawn byte by byte they would be
  // wider by a glyph each.
  const char* const names[] = {"\xC3\x87" "a ira \xC3\xA0 Paris.mid", "Gr\xC3\xBC\xC3\x9F Gott.abc"};
  for (const char* name : names) {
    // The list is emptied for each name, as the name is always looked for in row 0.
    DisposeJukeboxListContents(list);
    ResetJukeboxList(list);
    FillList(list, {name});
    // With every other column hidden and these two in front, the name cell runs from x 32 to 631,
    // wide enough that no name is cut. The three values of a column are shown, kind and width.
    for (PlayListColumn& c : list->columns) c.shown = 0;
    list->columns[0] = {1, kNumberColumn, 32};
    list->columns[1] = {1, kNameColumn, 600};
    const Rect row{0, 0, 16, 900};
    DrawPlayListRow(row, 0, false, false);
    int left = 900, right = -1;
    for (int y = 0; y < 16; ++y)
      for (int x = 33; x < 630; ++x) {
        const uint32_t p = PixelAt(port, x, y);
        // The distance to the even row's tint, summed over the three channels. A pixel 30 steps
        // off in each channel sums to 90 and does not yet count, which leaves out the faintest
        // edges of the glyphs.
        const int d = std::abs(static_cast<int>(p >> 16) - 0xCB) + std::abs(static_cast<int>((p >> 8) & 0xFF) - 0xF1) +
                      std::abs(static_cast<int>(p & 0xFF) - 0xF3);
        if (d > 90) left = std::min(left, x), right = std::max(right, x);
      }
    // The measuring uses the font of the current port, so it is set first. The comparison holds
    // only as long as rows are drawn in this font and size.
    TextFont(0);
    TextSize(10);
    const int width = static_cast<int>(MeasureUTF8CStringWidth(name) + 0.5f);
    ASSERT_GE(right, left) << name;
    // The ink may be up to four pixels narrower than the measured width, as glyphs have blank
    // margins and faint edges are not counted. A second glyph for each accent would go well past
    // the upper limit.
    EXPECT_LE(right - left + 1, width + 1) << name;
    EXPECT_GE(right - left + 1, width - 4) << name;
  }
}

TEST_F(RowDrawing, RowsPastTheEntriesShowOnlyTheColumnSeparators) {
  FillList(list, {"one"});
  const Rect row{0, 0, 16, 900};
  // Row 3 is odd and has no entry, so it still gets the odd tint. The 30 pixels counted below lie
  // left of the first separator at x 31, where a row number would be.
  DrawPlayListRow(row, 3, false, false);
  EXPECT_EQ(PixelAt(port, 31, 8), kPlayListSeparatorColour);
  EXPECT_EQ(Count(0, 0, 30, 16, kPlayListOddRowColour), 30 * 16) << "no row number for an empty row";
}

// ---- The view on a dialog ----

class PlayListViewOnDialog : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitDialogs();
    list = GetApplicationJukeboxList();
    ResetJukeboxList(list);
    // One user item 1 at (10, 20)..(330, 122): 100 rows of view, 6 of 16 px.
    std::string b;
    // Writes a number with its high byte first, the byte order of a resource, whatever the order
    // of the machine.
    auto put16 = [&](int v) {
      b += static_cast<char>((v >> 8) & 0xFF);
      b += static_cast<char>(v & 0xFF);
    };
    // A dialog item list starts with the number of its items less one, so 1 stands for two items.
    put16(1);
    // Item 1 is the list, item 2 the strip of 16 pixels above it that serves as the column header.
    for (const Rect& r : {Rect{20, 10, 122, 330}, Rect{4, 10, 20, 330}}) {
      // Each item is four bytes of placeholder for its handle, its rectangle, a type byte and a
      // length byte. Type 0 is a user item, and length 0 means that no data follows.
      b += std::string(4, '\0');
      put16(r.top), put16(r.left), put16(r.bottom), put16(r.right);
      b += static_cast<char>(0);
      b += static_cast<char>(0);
    }
    Handle items = NewHandleTagged(static_cast<int32_t>(b.size()), MakeTag("DITL"));
    std::memcpy(*items, b.data(), b.size());
    const Rect bounds{100, 100, 300, 500};
    dialog = NewDialog(nullptr, &bounds, "List", true, 0, kFrontmost, false, 0, items);
    ASSERT_NE(dialog, nullptr);
    SetPort(GetDialogPort(dialog));
  }
  void TearDown() override {
    // The view lives in the dialog and goes first, then the dialog, which is null if the set-up
    // stopped early. The base class is torn down last, as it was set up first.
    DisposePlayListView();
    if (dialog) DisposeDialog(dialog);
    DisposeJukeboxListContents(list);
    ResetJukeboxList(list);
    WindowTest::TearDown();
  }
  void Make(int entries) {
    std::vector<std::string> names;
    for (int i = 0; i < entries; ++i) names.push_back("tune" + std::to_string(i));
    // The entries are in the list before the view is created, so the view starts with one row for
    // each. They are named tune0, tune1 and so on.
    FillList(list, names);
    CreatePlayListView(dialog, 1, 2);
    ASSERT_NE(GetPlayListViewHandle(), nullptr);
  }
  JukeboxList* list = nullptr;
  DialogRecord* dialog = nullptr;
};

TEST_F(PlayListViewOnDialog, TheViewHasOneRowPerEntryAndFollowsAddsAndDeletes) {
  Make(4);
  // A reference to the record itself, not a copy, so each check below sees the state after the
  // call before it.
  ListRecord& l = **GetPlayListViewHandle();
  EXPECT_EQ(l.dataBounds.bottom, 4);
  EXPECT_EQ(l.cellSize.v, 16);
  // The item inset by 1, 16 pixels off the right for the scroll bar.
  EXPECT_EQ(l.rView.left, 11);
  EXPECT_EQ(l.rView.top, 21);
  EXPECT_EQ(l.rView.right, 313);
  EXPECT_EQ(l.rView.bottom, 121);
  // The first argument is the number of rows, the second the place: 4 + 2 gives 6, less 3 gives 3.
  // These calls change the view only. The list still has its four entries, and the sync brings the
  // view back to that count.
  AddPlayListViewRows(2, 1);
  EXPECT_EQ(l.dataBounds.bottom, 6);
  DeletePlayListViewRows(3, 0);
  EXPECT_EQ(l.dataBounds.bottom, 3);
  SyncPlayListViewRows();
  EXPECT_EQ(l.dataBounds.bottom, 4);
}

TEST_F(PlayListViewOnDialog, TheRowUnderAPointCountsFromTheFirstVisibleRow) {
  Make(10);
  // The row is (v - 21) / 16 rounded down, plus the first visible row: v 36 is still row 0, v 37
  // is row 1, and v 120 gives 99 / 16 = 6. The right and bottom edges, 313 and 121, are already
  // outside.
  const struct {
    Point where;  // v, h
    int16_t row;
  } cases[] = {
      {{21, 11}, 0},   {{36, 200}, 0}, {{37, 200}, 1},  {{120, 312}, 6},
      {{20, 100}, -1},  // on the item's frame
      {{60, 320}, -1},  // over the scroll bar
      {{60, 5}, -1},    // left of the list
      {{130, 50}, -1},  // below the view
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPlayListRowAt(c.where), c.row) << c.where.h << "," << c.where.v;
  // The same point at the top now answers row 2, as the scroll offset is added to the visible row.
  ScrollPlayListTo(2);
  EXPECT_EQ(GetPlayListFirstVisibleRow(), 2);
  EXPECT_EQ(GetPlayListRowAt(Point{21, 11}), 2);
}

TEST_F(PlayListViewOnDialog, APointBelowTheLastEntryIsNoRow) {
  Make(2);
  // Two rows cover v 21 to 52. At v 40 the point is in row 1; at v 60 it would be in row 2, which
  // lies inside the view but has no entry.
  EXPECT_EQ(GetPlayListRowAt(Point{40, 50}), 1);
  EXPECT_EQ(GetPlayListRowAt(Point{60, 50}), -1);
}

TEST_F(PlayListViewOnDialog, ScrollingIsHeldWithinTheRows) {
  Make(10);
  // 100 pixels show 6 whole rows and part of a seventh: the list scrolls
  // until its last row is in view, so the first visible row is at most 3.
  ASSERT_EQ(GetPlayListVisibleRowCount(), 6);
  // The cases run on from one another. Asking for 4 starts at row 0, where -5 left the list, and
  // so has to travel to the limit of 3.
  const struct {
    int16_t asked, first;
  } cases[] = {{3, 3}, {100, 3}, {-5, 0}, {4, 3}, {0, 0}};
  for (const auto& c : cases) {
    ScrollPlayListTo(c.asked);
    EXPECT_EQ(GetPlayListFirstVisibleRow(), c.first) << c.asked;
  }
}

TEST_F(PlayListViewOnDialog, SelectingARowDeselectsTheOtherAndScrollsItIntoView) {
  Make(10);
  SetPlayListSelection(3);
  EXPECT_EQ(GetPlayListSelection(), 3);
  EXPECT_EQ(list->currentEntry, 3);
  SetPlayListSelection(9);
  EXPECT_EQ(GetPlayListSelection(), 9);
  // LGetSelect looks for a selected cell from the given one onwards and writes back the one it
  // finds. Without the step to the next row it would find the same cell again without end.
  Cell next{0, 0};
  int selected = 0;
  while (LGetSelect(true, &next, GetPlayListViewHandle())) {
    ++selected;
    ++next.v;
  }
  EXPECT_EQ(selected, 1);
  EXPECT_GE(9, GetPlayListFirstVisibleRow());
  // The extra 1 allows for the partly visible row: with first row 3 and six whole rows, row 9 is
  // the seventh.
  EXPECT_LT(9, GetPlayListFirstVisibleRow() + GetPlayListVisibleRowCount() + 1);
  SetPlayListSelection(-1);
  EXPECT_EQ(GetPlayListSelection(), -1);
}

TEST_F(PlayListViewOnDialog, TheCurrentEntryIsClampedToTheList) {
  Make(5);
  PlayerInstance instance{};
  // Entry 12 of five is held to the last, index 4. The instance counts its entry from 1 and so
  // gets 5.
  SetCurElement(&instance, list, 12);
  EXPECT_EQ(list->currentEntry, 4);
  EXPECT_EQ(instance.albumEntry, 5);
  EXPECT_EQ(GetPlayListSelection(), 4);
  SetCurElement(&instance, list, -3);
  EXPECT_EQ(list->currentEntry, 0);

  // The rows leave the view before the entries leave the list, so that the view has no row whose
  // entry is gone.
  DeletePlayListViewRows(5, 0);
  while (list->entryCount) RemovePlayListEntry(0, list);
  SetCurElement(&instance, list, 3);
  // An empty list gives the same values as its first entry would, 0 and 1, so a current entry of 0
  // does not prove that there is an entry.
  EXPECT_EQ(list->currentEntry, 0);
  EXPECT_EQ(instance.albumEntry, 1);
}

TEST_F(PlayListViewOnDialog, AClickSelectsTheRowUnderThePointer) {
  Make(8);
  ScoreViewShown = false;  // nothing to open
  SetPlayListSelection(0);
  // Four pixels into the fourth row: (73 - 21) / 16 is 3.
  ClickPlayListView(GetDialogWindow(dialog), false, Point{21 + 16 * 3 + 4, 60});
  EXPECT_EQ(GetPlayListSelection(), 3);
  EXPECT_EQ(list->currentEntry, 3);
}

TEST_F(PlayListViewOnDialog, CellsAreFoundByColumnAndEditedInsideTheirBounds) {
  Make(3);
  for (PlayListColumn& c : list->columns) c.shown = 0;
  list->columns[0] = {1, 0, 32};
  // This column is hidden, so its 40 pixels take no room and column 2 follows column 0 directly.
  // The answer is still an index into the columns array, not a count of the shown ones, which is
  // why the cases jump from 0 to 2.
  list->columns[1] = {0, 15, 40};
  list->columns[2] = {1, 17, 100};
  // The view starts at x 11: column 0 covers 11..42, column 2 43..142.
  const struct {
    int16_t h, column;
  } cases[] = {{11, 0}, {42, 0}, {43, 2}, {142, 2}, {143, -1}};
  for (const auto& c : cases) EXPECT_EQ(GetPlayListColumnAt(Point{30, c.h}), c.column) << c.h;
  Rect edit{};
  // The column starts at 43 and the edit place 5 pixels further in; its right end is the column's
  // own. One pixel is left free at the top and the bottom of the row.
  GetPlayListCellEditRect(1, 2, &edit);
  EXPECT_EQ(edit.left, 48);
  EXPECT_EQ(edit.right, 143);
  EXPECT_EQ(edit.top, 21 + 16 + 1);
  EXPECT_EQ(edit.bottom, 21 + 32 - 1);
  // The rectangle still holds the place of the cell before, so the zero width shows that it was
  // written for the hidden column too.
  GetPlayListCellEditRect(1, 1, &edit);
  EXPECT_EQ(edit.right - edit.left, 0) << "a hidden column has no edit place";
}

TEST_F(PlayListViewOnDialog, AHeaderClickSortsByItsColumnAgainTheOtherWayAndTheSelectionStays) {
  // Names out of order: tune0..tune4 given durations that run the other way.
  Make(5);
  // The formula gives 100, 70, 90, 60 and 80 for tune0 to tune4: all different, so the sorted
  // order has no ties and can be known by its durations.
  for (int16_t i = 0; i < 5; ++i) GetPlayListEntry(list, i)->duration = 100 - 10 * ((i * 3) % 5);
  for (PlayListColumn& c : list->columns) c.shown = 0;
  list->columns[0] = {1, kNumberColumn, 32};
  list->columns[1] = {1, kDurationColumn, 60};
  list->columns[2] = {1, kPlayOrderColumn, 60};
  list->sortColumn = -1;
  list->sortAscending = 1;  // a new sort column keeps the direction
  SetPlayListSelection(2);  // tune2, 90 s
  auto durations = [&] {
    std::string text;
    for (int16_t i = 0; i < list->entryCount; ++i) text += std::to_string(GetPlayListEntry(list, i)->duration) + " ";
    return text;
  };
  // The header item runs from x 10: column 1 at 42..101, column 2 at 102..161.
  const Point onDuration{10, 60}, onPlayOrder{10, 120};
  list->modified = 0;
  ClickListColumnHeader(GetDialogWindow(dialog), 2, onDuration);
  EXPECT_EQ(list->sortColumn, kDurationColumn);
  EXPECT_EQ(durations(), "60 70 80 90 100 ");
  // The selection stays with the entry, not with the row: tune2 has 90 seconds and is fourth when
  // sorted upwards, then second when sorted downwards. The current entry goes along.
  EXPECT_EQ(GetPlayListSelection(), 3);
  EXPECT_EQ(std::string(GetPlayListEntry(list, 3)->fileName), "tune2");
  EXPECT_EQ(list->currentEntry, 3);
  EXPECT_TRUE(list->modified);
  ClickListColumnHeader(GetDialogWindow(dialog), 2, onDuration);
  EXPECT_EQ(durations(), "100 90 80 70 60 ") << "a second click reverses";
  EXPECT_EQ(GetPlayListSelection(), 1);
  EXPECT_EQ(std::string(GetPlayListEntry(list, 1)->fileName), "tune2");
  // The order is taken after the second click, so the click on the play order is compared with the
  // list as sorted downwards. It changes the sort column but leaves the rows.
  const std::string before = Names(list);
  ClickListColumnHeader(GetDialogWindow(dialog), 2, onPlayOrder);
  EXPECT_EQ(list->sortColumn, kPlayOrderColumn);
  EXPECT_EQ(Names(list), before) << "the play order does not reorder";
  EXPECT_EQ(GetPlayListSelection(), 1);
  list->locked = 1;
  ClickListColumnHeader(GetDialogWindow(dialog), 2, onDuration);
  EXPECT_EQ(Names(list), before) << "a locked list is not sorted";
}

// Keys as the event queue holds them: the character, the virtual key above.
constexpr uint64_t kKeyReturn = 0x240D, kKeyEnter = 0x4C03, kKeyTab = 0x3009, kKeyEscape = 0x351B,
                   kKeyBackspace = 0x3308, kKeyDown = 0x7D1F;
// The keys are posted before the edit is started, because the edit reads events itself and returns
// only when a key ends it. When the case's own key ends it, the extra Escape stays in the queue,
// so the tests flush the events after each edit.
void Type(const std::vector<uint64_t>& keys) {
  for (uint64_t key : keys) PostEvent(keyDown, key);
  // Should the field not end on the keys a case gives, this ends it (and
  // gives the old text back, which the case then reports).
  PostEvent(keyDown, kKeyEscape);
}
// Each character becomes a key with no virtual key above it, which is enough for typing. Meant for
// plain ASCII: the cast of a larger char may extend its sign.
std::vector<uint64_t> Letters(const std::string& text) { return std::vector<uint64_t>(text.begin(), text.end()); }
std::vector<uint64_t> operator+(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PlayListViewOnDialog, ACommentIsEditedInPlaceAndEscapeKeepsTheOldOne) {
  Make(3);
  for (PlayListColumn& c : list->columns) c.shown = 0;
  list->columns[0] = {1, kNumberColumn, 32};
  list->columns[1] = {1, kCommentColumn, 200};
  list->columns[2] = {1, kPlayOrderColumn, 80};
  // Typing goes on at the end of the old text: five backspaces take off "words" and leave "old "
  // for "tunes". Return, Enter, Tab and Down end the edit and keep the text, Escape gives the old
  // one back. Return without a change counts as no edit.
  const struct {
    std::vector<uint64_t> keys;
    const char* comment;
    bool changed;
  } cases[] = {
      {Letters(" and more") + std::vector<uint64_t>{kKeyReturn}, "old words and more", true},
      {Letters("!") + std::vector<uint64_t>{kKeyEnter}, "old words!", true},
      {std::vector<uint64_t>(5, kKeyBackspace) + Letters("tunes") + std::vector<uint64_t>{kKeyTab}, "old tunes", true},
      {Letters("s") + std::vector<uint64_t>{kKeyDown}, "old wordss", true},
      {Letters(" lost") + std::vector<uint64_t>{kKeyEscape}, "old words", false},
      {{kKeyReturn}, "old words", false},
  };
  for (const auto& c : cases) {
    // The previous case may have changed the comment and set the flag, so both are put back for
    // each case.
    std::snprintf(GetPlayListEntry(list, 1)->comment, 256, "old words");
    list->modified = 0;
    Type(c.keys);
    EXPECT_EQ(EditPlayListComment(GetDialogWindow(dialog), 1, 1), c.changed) << c.comment;
    FlushEvents(everyEvent, 0);
    EXPECT_STREQ(GetPlayListEntry(list, 1)->comment, c.comment);
    EXPECT_EQ(list->modified != 0, c.changed) << c.comment;
  }
  // A comment at its limit stays within its 255 bytes.
  std::string full(250, 'c');
  std::snprintf(GetPlayListEntry(list, 0)->comment, 256, "%s", full.c_str());
  Type(Letters("0123456789") + std::vector<uint64_t>{kKeyReturn});
  EXPECT_TRUE(EditPlayListComment(GetDialogWindow(dialog), 0, 1));
  FlushEvents(everyEvent, 0);
  // 250 bytes leave room for five of the ten digits typed, and the rest are not taken. The edit
  // still counts as a change.
  EXPECT_EQ(std::string(GetPlayListEntry(list, 0)->comment), full + "01234");
  // A locked list, a row that is no entry and a hidden column edit nothing.
  list->locked = 1;
  // No keys are posted for these three calls. They have to refuse before a field is opened, as
  // nothing in the queue would end it.
  EXPECT_FALSE(EditPlayListComment(GetDialogWindow(dialog), 1, 1));
  list->locked = 0;
  EXPECT_FALSE(EditPlayListComment(GetDialogWindow(dialog), 7, 1));
  list->columns[1].shown = 0;
  EXPECT_FALSE(EditPlayListComment(GetDialogWindow(dialog), 1, 1));
}

TEST_F(PlayListViewOnDialog, AnEditedCommentInAListSortedByCommentsIsSortedAgain) {
  Make(3);
  ScoreViewShown = false;
  for (PlayListColumn& c : list->columns) c.shown = 0;
  list->columns[0] = {1, kNumberColumn, 32};
  list->columns[1] = {1, kCommentColumn, 200};
  const char* const comments[] = {"alpha", "beta", "gamma"};
  for (int16_t i = 0; i < 3; ++i) std::snprintf(GetPlayListEntry(list, i)->comment, 256, "%s", comments[i]);
  list->sortColumn = kCommentColumn;
  list->sortAscending = 1;
  SetPlayListSelection(0);
  // "alpha" becomes "zulu": last, and still selected.
  Type(std::vector<uint64_t>(5, kKeyBackspace) + Letters("zulu") + std::vector<uint64_t>{kKeyReturn});
  EXPECT_TRUE(EditPlayListComment(GetDialogWindow(dialog), 0, 1));
  FlushEvents(everyEvent, 0);
  EXPECT_EQ(Names(list), "tune1 tune2 tune0");
  EXPECT_EQ(GetPlayListSelection(), 2);
  // The play order is edited the same way; its own column does not sort.
  list->columns[2] = {1, kPlayOrderColumn, 80};
  // The play order of this entry is empty, so there is nothing to delete first. The list stays
  // sorted by comments, which this edit does not touch, so the rows keep their places.
  Type(Letters("1,2") + std::vector<uint64_t>{kKeyReturn});
  EXPECT_TRUE(EditPlayListPlayOrder(GetDialogWindow(dialog), 2, 2));
  FlushEvents(everyEvent, 0);
  EXPECT_STREQ(GetPlayListEntry(list, 2)->playOrderText, "1,2");
  EXPECT_EQ(Names(list), "tune1 tune2 tune0");
}

// The hooks are lambdas without captures and count their calls here. The test sets the counters to
// zero before it installs them.
int gPlayed = 0, gAdded = 0, gRemoved = 0;

TEST_F(PlayListViewOnDialog, TheRowMenuSelectsTheRowThenRunsItsCommand) {
  Make(5);
  ScoreViewShown = false;  // nothing to open
  gPlayed = gAdded = gRemoved = 0;
  // The last three hooks are for playing, adding and removing; the first two are not used here.
  // They only count, so no entry is really added or removed and the row numbers below stay valid.
  ScopedPlayerWindowHooks hooks({nullptr, nullptr, [] { ++gPlayed; }, [] { ++gAdded; }, [] { ++gRemoved; }});
  ApplyPlayListRowMenuItem(kRowMenuPlay, 3);
  EXPECT_EQ(GetPlayListSelection(), 3);
  EXPECT_EQ(gPlayed, 1);
  ApplyPlayListRowMenuItem(kRowMenuAddFiles, 1);
  EXPECT_EQ(GetPlayListSelection(), 1);
  EXPECT_EQ(gAdded, 1);
  ApplyPlayListRowMenuItem(kRowMenuRemove, 4);
  EXPECT_EQ(list->currentEntry, 4);
  EXPECT_EQ(gRemoved, 1);
  list->locked = 1;
  ApplyPlayListRowMenuItem(kRowMenuRemove, 2);
  ApplyPlayListRowMenuItem(kRowMenuAddFiles, 2);
  EXPECT_EQ(gRemoved, 1) << "a locked list removes nothing";
  EXPECT_EQ(gAdded, 1) << "and adds nothing";
  list->locked = 0;
  // With row -1 there is nothing to play, and item 0 is a menu left without a choice, so the count
  // of plays stays at 1.
  ApplyPlayListRowMenuItem(kRowMenuPlay, -1);
  ApplyPlayListRowMenuItem(0, 2);
  EXPECT_EQ(gPlayed, 1) << "no row, no choice: nothing";
}

int16_t gPickedCell = -1;
int gPickerOpened = 0;
ColourPickerLayout gPickerShown{};
// Takes the place of the picker's mouse tracking: it keeps the layout it was given for later
// checks and answers the cell the test has put into gPickedCell, where -1 means none.
int16_t PickScriptedCell(const ColourPickerLayout& layout) {
  ++gPickerOpened;
  gPickerShown = layout;
  return gPickedCell;
}

TEST_F(PlayListViewOnDialog, AShiftClickColoursTheRowWhichIsDrawnAndSavedInThatColour) {
  const StagedResourceFiles files(CAVELO_APP_DIR);
  ASSERT_TRUE(files.ok());
  // Any palette an earlier test has loaded is dropped first, so that the one used here is read
  // from the resource files opened above.
  DisposeColourPalette();
  LoadColourPalette();
  const std::vector<uint16_t>& table = ColourPaletteIndexes();
  // A red of the palette, so that the row's ink can be told from black.
  int16_t red = -1;
  // Cell 0 is the "none" cell, so the search starts at 1. The result is the number of a cell; the
  // colour index kept in an entry is table[red].
  for (size_t cell = 1; cell < table.size() && red < 0; ++cell) {
    // The channels have 16 bits: red above three quarters of full strength, green and blue below
    // one quarter.
    RGBColor c{};
    GetIndexedColor(table[cell], &c);
    if (c.red > 0xC000 && c.green < 0x4000 && c.blue < 0x4000) red = static_cast<int16_t>(cell);
  }
  ASSERT_GT(red, 0) << "the palette offers a red";
  Make(4);
  SetPlayListSelection(0);
  SetColourCellTracker(PickScriptedCell);
  SetLastNativeModifierFlags(kPlatformModShift);
  // Row 2 (rows of 16 from y 21), in the name column after the 32-pixel number.
  const Point onRow2{21 + 2 * 16 + 8, 11 + 60}, belowTheRows{21 + 5 * 16 + 8, 11 + 60};
  GraphicsPort* port = GetDialogPort(dialog);
  // The dialog's port can have several pixels to a unit of its coordinates, so positions are
  // multiplied by this scale before pixels are read.
  const int s = GetPortPixelScale(port);
  auto redInk = [&](int row) {
    int n = 0;
    for (int y = (21 + row * 16) * s; y < (21 + row * 16 + 16) * s; ++y)
      for (int x = 44 * s; x < 300 * s; ++x) {
        const uint32_t p = PixelAt(port, x, y);
        n += static_cast<int>(p >> 16) > static_cast<int>((p >> 8) & 0xFF) + 0x40;
      }
    return n;
  };
  // The cases build on each other, as the row keeps the colour the one before gave it. That is why
  // the same red again changes nothing, and the last case makes the row red once more for the
  // drawing and the file below.
  const struct {
    Point where;
    int16_t cell;
    uint16_t colour;  // of row 2 afterwards
    bool modified;
  } cases[] = {
      {onRow2, -1, 0, false},                     // the picker closed outside its cells
      {onRow2, red, table[red], true},            // the palette's red
      {onRow2, red, table[red], false},           // the same colour again changes nothing
      {belowTheRows, 3, table[red], false},       // no entry, no picker
      {onRow2, 0, 0, true},                       // the "none" cell: the default colour
      {onRow2, red, table[red], true},
  };
  for (const auto& c : cases) {
    list->modified = 0;
    gPickedCell = c.cell;
    gPickerOpened = 0;
    EXPECT_EQ(ClickPlayListView(GetDialogWindow(dialog), true, c.where), 1);
    // The counter was set to zero for this case, so 1 means that this click opened the picker. A
    // click below the entries must not open it.
    EXPECT_EQ(gPickerOpened, c.where.v == onRow2.v ? 1 : 0) << c.cell;
    EXPECT_EQ(GetPlayListEntry(list, 2)->textColourIndex, c.colour) << c.cell;
    EXPECT_EQ(list->modified != 0, c.modified) << c.cell;
    EXPECT_EQ(GetPlayListSelection(), 0) << "a Shift-click does not select";
  }
  EXPECT_EQ(gPickerShown.cells, static_cast<int16_t>(table.size())) << "the palette's cells";
  EXPECT_EQ(GetPlayListEntry(list, 1)->textColourIndex, 0) << "only the clicked row";
  EXPECT_GT(redInk(2), 20) << "row 2 is drawn in red";
  EXPECT_EQ(redInk(1), 0) << "row 1 stays black";
  // The modifier keys and the tracker are global, and a Shift left down would change the clicks of
  // later tests.
  SetLastNativeModifierFlags(0);
  SetColourCellTracker(nullptr);

  // The colour is kept through the list file.
  TempFolder temp;
  // File paths are worked out from here on against the temporary folder. The table is reset at the
  // end, before that folder goes away.
  ResetFolderTableForTesting(temp.path());
  const std::string path = temp.File("coloured.box");
  std::snprintf(list->folderPath, sizeof list->folderPath, "%s/", temp.path().c_str());
  ASSERT_EQ(WriteJukeboxList(nullptr, path.c_str(), list), 1) << PlayListFileError();
  JukeboxList read{};
  ResetJukeboxList(&read);
  // The static player instance is copied before the read and put back right after it, so that
  // nothing the read may do to it reaches other tests.
  const PlayerInstance saved = *GetStaticPlayerInstance();
  ASSERT_EQ(ReadJukeboxList(nullptr, path.c_str(), &read), 1) << PlayListFileError();
  *GetStaticPlayerInstance() = saved;
  ASSERT_EQ(read.entryCount, 4);
  EXPECT_EQ(GetPlayListEntry(&read, 2)->textColourIndex, table[red]);
  EXPECT_EQ(GetPlayListEntry(&read, 1)->textColourIndex, 0);
  DisposeJukeboxListContents(&read);
  ResetFolderTableForTesting("");
  DisposeColourPalette();
}

// The mouse as a user moves it: at the pointer when the picker opens, then
// over the aimed offset; the button is let go after a few looks.
Point gPressedAt{300, 400};
Point gAimedOffset{10, 50};
int gMouseLooks = 0;
// The first look answers the point where the button went down, the later ones that point plus the
// aimed offset. A picker that looked only once would not see the mouse move.
void ScriptedMouse(Point* where) {
  ++gMouseLooks;
  *where = gMouseLooks == 1 ? gPressedAt
                            : Point{static_cast<int16_t>(gPressedAt.v + gAimedOffset.v), static_cast<int16_t>(gPressedAt.h + gAimedOffset.h)};
  // The release comes from inside the hook, because ChooseColourFromPalette returns only after it;
  // the test has no other place to let go of the button.
  if (gMouseLooks >= 5) SetMouseButtonState(0);
}

TEST_F(PlayListViewOnDialog, ThePickerWindowAnswersTheCellUnderTheMouseAtTheRelease) {
  const StagedResourceFiles files(CAVELO_APP_DIR);
  ASSERT_TRUE(files.ok());
  DisposeColourPalette();
  LoadColourPalette();
  const std::vector<uint16_t>& table = ColourPaletteIndexes();
  ASSERT_GE(table.size(), 4u);
  SetColourCellTracker(nullptr);
  // In mode 129 the cells lie in one row of 20 pixels each: h 50 is cell 2, h 10 is cell 0, which
  // answers the colour 0. The system colours have 32 cells to a row, so a row down and two cells
  // right of 77 is 111.
  const struct {
    int16_t mode;
    Point offset;  // from the pointer, in the picker
    bool chosen;
    int32_t colour;
  } cases[] = {
      {129, {10, 50}, true, table[2]},        // the third cell of 20 pixels
      {129, {10, 10}, true, 0},               // the "none" cell
      {129, {40, 50}, false, 77},             // below the row: no cell
      {kSystemColoursMode, {10, 20}, true, 77 + 32 + 2},  // cell 77 opens under the pointer: a row down, two cells right
  };
  for (const auto& c : cases) {
    // The old colour is 77. It must still be there when no cell is chosen, and it tells the system
    // palette which cell to open under the pointer.
    uint16_t colour = 77;
    gAimedOffset = c.offset;
    gMouseLooks = 0;
    // The hook and the pressed button have to be in place before the picker opens. Both are taken
    // back before the results are checked.
    SetMousePositionHook(ScriptedMouse);
    SetMouseButtonState(1);
    const bool chosen = ChooseColourFromPalette(c.mode, &colour);
    SetMousePositionHook(nullptr);
    SetMouseButtonState(0);
    EXPECT_EQ(chosen, c.chosen) << c.mode << " " << c.offset.v << "," << c.offset.h;
    EXPECT_EQ(colour, c.colour) << c.mode << " " << c.offset.v << "," << c.offset.h;
    EXPECT_GE(gMouseLooks, 5) << "the picker follows the mouse until the release";
  }
  ResetMouseForTesting();
  DisposeColourPalette();
}

TEST(HeaderScrollRange, TheRangeIsTheShownWidthsBeyondTheItem) {
  JukeboxList list{};
  ResetJukeboxList(&list);
  int32_t shown = 0;
  for (const PlayListColumn& c : list.columns)
    if (c.shown) shown += c.width;
  // The 16 is added to the widths of the shown columns before the item's width is taken off. An
  // item wider than that would give a negative range (-84 in the next check), which is held at 0.
  EXPECT_EQ(HeaderScrollRange(&list, 300), shown + 16 - 300);
  EXPECT_EQ(HeaderScrollRange(&list, static_cast<int16_t>(shown + 100)), 0);
  for (PlayListColumn& c : list.columns) c.shown = 0;
  // With no column shown only the 16 is left: 16 - 10 = 6.
  EXPECT_EQ(HeaderScrollRange(&list, 10), 6);
  DisposeJukeboxListContents(&list);
}

}  // namespace

namespace {

TEST(HeaderScrollStep, ArrowsStepOnePixelAndPagesSixteen) {
  // Negative steps go towards the start of the columns. The indicator has no step of its own, so
  // it answers 0.
  EXPECT_EQ(HeaderScrollStep(kControlUpButtonPart), -1);
  EXPECT_EQ(HeaderScrollStep(kControlDownButtonPart), 1);
  EXPECT_EQ(HeaderScrollStep(kControlPageUpPart), -16);
  EXPECT_EQ(HeaderScrollStep(kControlPageDownPart), 16);
  EXPECT_EQ(HeaderScrollStep(kControlIndicatorPart), 0);
}

}  // namespace

namespace {

TEST(WebAddressToOpen, OnlyWebAddressesAreOpenedAndABareOneGetsItsScheme) {
  const struct {
    const char* text;
    const char* opened;
  } cases[] = {
      {"http://example.org/a", "http://example.org/a"},
      {"https://example.org/a", "https://example.org/a"},  // never "http://https://"
      {"HTTPS://EXAMPLE.ORG", "HTTPS://EXAMPLE.ORG"},
      {"example.org/tunes", "http://example.org/tunes"},
      {"example.org:8080/tunes", "http://example.org:8080/tunes"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"mailto:me@example.org", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WebAddressToOpen(c.text), c.opened) << c.text;
  // A null pointer is answered like an empty text.
  EXPECT_EQ(WebAddressToOpen(nullptr), "");
}

TEST(ApplyRatingChoice, StylesGiveAtLeastOneStarAndCountsKeepTheStyle) {
  // The menu has two runs around the separator, item 8. Before it the style is the item less 1 (3
  // gives 2, 7 gives 6), after it the number of stars is the item less 9 (9 gives 0, 12 gives 3).
  PlayListEntry e{};
  EXPECT_TRUE(ApplyRatingChoice(&e, 3));
  EXPECT_EQ(e.ratingStyle, 2) << "item 3: style 2";
  EXPECT_EQ(e.ratingCount, 1) << "an entry without stars gets one";
  EXPECT_TRUE(ApplyRatingChoice(&e, 12));
  EXPECT_EQ(e.ratingCount, 3) << "item 12: three stars";
  EXPECT_EQ(e.ratingStyle, 2) << "of the style it had";
  EXPECT_TRUE(ApplyRatingChoice(&e, 7));
  EXPECT_EQ(e.ratingStyle, 6);
  EXPECT_EQ(e.ratingCount, 3) << "a style keeps the count";
  EXPECT_TRUE(ApplyRatingChoice(&e, 9));
  EXPECT_EQ(e.ratingCount, 0);
  // False tells the caller that the entry was not changed. The separator, no choice and a null
  // entry all answer it.
  EXPECT_FALSE(ApplyRatingChoice(&e, 8)) << "the separator";
  EXPECT_FALSE(ApplyRatingChoice(&e, 0)) << "nothing chosen";
  EXPECT_FALSE(ApplyRatingChoice(nullptr, 3));
}

}  // namespace
