// The play-list view of the player window: one row per entry of the
// application list, drawn on demand from the entry across the list's shown
// columns (alternating tints, the selected row, grey unavailable entries),
// under the column header whose scroll bar shifts every column; the
// selection, the current entry, scrolling, and the mouse in the rows (click
// to select, press and hold to drag a row to a new place). The view's list
// holds no cell data: rows follow the entry array one for one. Main thread
// only; rows are 0-based.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/installed_table.h"
#include "foundation/types.h"
#include "player/playlist/jukebox_list.h"
#include "ui/lists/list_record.h"

struct DialogRecord;
struct PlayerInstance;
struct WindowRecord;

inline constexpr int16_t kDefaultPlayListRowHeight = 16;
// The row colours (24-bit RGB).
inline constexpr uint32_t kPlayListEvenRowColour = 0xCBF1F3;
inline constexpr uint32_t kPlayListOddRowColour = 0xD5F2F3;
inline constexpr uint32_t kPlayListSelectedRowColour = 0xA5CFF3;
inline constexpr uint32_t kPlayListSeparatorColour = 0x909090;
inline constexpr uint32_t kPlayListUnavailableColour = 0x808080;
inline constexpr uint32_t kPlayListEditFrameColour = 0xE0E0F0;

// What the view and the window's items ask of the player window they live
// in; the window installs the table when it is made and takes it back when
// it goes. An empty slot does nothing (isPlaying: false).
struct PlayerWindowHooks {
  bool (*isPlaying)() = nullptr;     // the user wants tunes to play
  void (*requestStart)() = nullptr;  // start the current entry at the next due time
  void (*playEntry)() = nullptr;     // a double click: play the current entry
  void (*addFiles)() = nullptr;      // the add-files command
  void (*removeEntry)() = nullptr;   // the remove command on the current entry
};
InstalledTable<PlayerWindowHooks>& PlayerWindowHooksTable();
inline const PlayerWindowHooks& GetPlayerWindowHooks() { return PlayerWindowHooksTable().Get(); }
// Tests put in their hooks and put the old ones back afterwards.
class ScopedPlayerWindowHooks : public InstalledTable<PlayerWindowHooks>::Scoped {
 public:
  explicit ScopedPlayerWindowHooks(const PlayerWindowHooks& fake) : Scoped(PlayerWindowHooksTable(), fake) {}
};

// ---- The view ----
// Makes the view's list in the list item (inset by 1, 16 pixels on the right
// for its vertical scroll bar), with one row per entry of the application
// list, and installs its drawing as the item's procedure. The header item is
// remembered for the header's redraws.
void CreatePlayListView(DialogRecord* dialog, int16_t listItem, int16_t headerItem);
void DisposePlayListView();
ListHandle GetPlayListViewHandle();
// The dialog the view lives in (null before it is made).
DialogRecord* GetPlayListViewDialog();
// Moves the view to its item's rectangle after the window's layout changed.
void PlacePlayListView();
void GetPlayListItemRect(Rect* rect);
void GetPlayListHeaderRect(Rect* rect);

// Draws one row; rows outside the entries draw the empty column bands. A
// drag image paints no background.
void DrawPlayListRow(const Rect& rect, int16_t row, bool selected, bool dragImage);
// The view's cell procedure: a row drawn for the draw and highlight messages.
void PlayListCellHook(int16_t message, bool selected, const Rect* rect, Cell cell, int32_t dataOffset,
                      int32_t dataLength, ListHandle list);
// The row drawn as a drag image with its top left at (h, v).
void DrawDraggedPlayListRow(int16_t h, int16_t v, int16_t row);
// The item procedure of the list item: the visible rows, then empty rows to
// the view's bottom.
void RedrawPlayListView(WindowRecord* window, int16_t item);
void RefreshPlayListView();
void RefreshPlayListHeader();
void AddPlayListViewRows(int16_t count, int16_t row);
void DeletePlayListViewRows(int16_t count, int16_t row);
// The view's rows made to match the application list's entries again.
void SyncPlayListViewRows();
void SetPlayListRowHeight(int16_t height);
int16_t GetPlayListRowHeight();
float GetPlayListTextScale();

// ---- The header's horizontal offset ----
// The columns' scroll bar (a control, or null before it exists): its value
// shifts rows and header left.
void SetHeaderScrollBar(ControlHandle control);
int16_t GetHeaderScrollOffset();
// maximum = shown widths + 16 - the list item's width, at least 0.
void UpdateHeaderScrollRange();
int32_t HeaderScrollRange(const JukeboxList* list, int16_t itemWidth);
// A click on the columns' scroll bar (local point): the thumb dragged, the
// arrows by 1 pixel, the page areas by 16; rows and header follow.
void TrackHeaderScrollBar(DialogRecord* dialog, Point local);
void HeaderScrollAction(ControlHandle control, int16_t part);
// How far the bar moves for a part: arrows 1, pages 16.
int32_t HeaderScrollStep(int16_t part);

// ---- Rows and the selection ----
// The entry row under a point of the window (local coordinates); -1 when
// the point is outside the rows or below the last entry.
int16_t GetPlayListRowAt(Point local);
// The first visible row.
int16_t GetPlayListFirstVisibleRow();
int16_t GetPlayListVisibleRowCount();
// Makes n the first visible row, held so that the last rows fill the view.
void ScrollPlayListTo(int16_t firstRow);
int16_t GetPlayListSelection();
// The first selected row of a list, -1 for none; SelectListRow selects the
// row alone (none for a negative row) and scrolls it into view.
int16_t GetFirstSelectedRow(ListHandle list);
void SelectListRow(ListHandle list, int16_t row);
// The list's current entry becomes index; that row alone is selected and
// scrolled into view (no row for a negative index).
void SetPlayListSelection(int16_t index);
// The current entry clamped to the list (0 for an empty one), the
// instance's entry number index + 1, the row selected.
void SetCurElement(PlayerInstance* instance, JukeboxList* list, int16_t index);
// Selects the entry and opens it in the score view when shown; a wish to
// play carries over to the new entry.
void SelectPlayListItem(int16_t index);
// The entry after the current one, or the first after the last.
void SelectNextPlayListItem();

// ---- What a row shows ----
// The text of one cell (empty for the kinds that draw a mark or icons);
// carriage returns become blanks.
std::string PlayListCellText(const PlayListEntry& entry, int16_t row, PlayListColumnKind kind);
// The comment and play-order cells take a frame on the selected row.
bool IsEditablePlayListColumn(PlayListColumnKind kind);
// The text that fits a cell of this width: the whole text, its beginning
// followed by " ...", or nothing for a cell narrower than " ..." + 4.
struct TruncatedCellText {
  std::string text;
  bool ellipsis;
};
TruncatedCellText TruncateCellText(const std::string& text, int16_t cellWidth, int16_t (*measure)(const char*));

// The shown column (descriptor index) under a local point of the rows, -1
// for none.
int16_t GetPlayListColumnAt(Point local);
// Where a cell is edited in place: from the column's left + 5 to its right,
// the row inset by 1 above and below. Empty for a row or column not shown.
void GetPlayListCellEditRect(int16_t row, int16_t column, Rect* rect);

// ---- Cell actions ----
// The address a web cell opens: http and https addresses as they are, "http://"
// before an address without a scheme; "" for another scheme or no text.
std::string WebAddressToOpen(const char* text);
// The rating menu's choice (1-based): items 1 to 7 choose the style (at
// least one star), items 9 and above the count (item - 9). False when
// nothing changed.
bool ApplyRatingChoice(PlayListEntry* entry, int16_t item);

// ---- The mouse ----
// The row's menu of the secondary button (string list 1149): 1 the double
// click's action, 2 play, 3 add files, 4 remove, 5 show the file in its
// folder.
enum PlayListMenuItem : int16_t {
  kRowMenuOpen = 1, kRowMenuPlay, kRowMenuAddFiles, kRowMenuRemove, kRowMenuReveal
};
// The column (descriptor index, -1 none) says what the first item does: on a
// comment or play-order cell it edits the cell in place.
void ApplyPlayListRowMenuItem(int16_t item, int16_t row, int16_t column = -1);
// A mouse-down in the list item at a local point: the secondary button
// gives the row's menu, a press and hold drags the row (when mayDrag and
// the list is not locked), otherwise the click selects the row. Answers 1.
int16_t ClickPlayListView(WindowRecord* window, bool mayDrag, Point local);
// Where a row dropped at dropRow (-1: above the first row) lands, as the
// list is reordered: the source deleted, then the copy inserted at the
// answer. -1 when nothing moves.
int16_t PlayListDropTarget(int16_t source, int16_t dropRow, int16_t count);
// Moves the entry from source to the place dropRow gives, in the list and
// the view; the moved row is selected, the list no longer sorted. False
// when nothing moved.
bool MovePlayListRow(JukeboxList* list, int16_t source, int16_t dropRow);

// ---- The same calls under the window's names for them ----
inline void AddPlayListRows(int16_t count, int16_t row) { AddPlayListViewRows(count, row); }
inline int16_t ClickPlayList(WindowRecord* window, bool mayDrag, Point local) {
  return ClickPlayListView(window, mayDrag, local);
}
inline void SetPlayListFirstVisibleRow(int16_t n) { ScrollPlayListTo(n); }
inline void DeletePlayListRows(int16_t count, int16_t row) { DeletePlayListViewRows(count, row); }
inline int16_t GetSelectedPlayListRow() { return GetPlayListSelection(); }
inline void GetListColumnHeaderRect(Rect* rect) { GetPlayListHeaderRect(rect); }
inline void GetPlayListViewRect(Rect* rect) { GetPlayListItemRect(rect); }
inline void RedrawListColumnHeader() { RefreshPlayListHeader(); }
inline int16_t GetColumnScrollOffset() { return GetHeaderScrollOffset(); }
inline void UpdateColumnScrollRange() { UpdateHeaderScrollRange(); }
inline void TrackColumnScrollBar(DialogRecord* dialog, Point local) { TrackHeaderScrollBar(dialog, local); }

// ---- Editing in place ----
// The comment or the play order of the row's entry edited in the cell of
// that descriptor column. Escape gives the old text back; another ending
// keeps a changed text: the list is marked modified and sorted again when it
// is sorted by that text (the play order: or by duration). A locked list or
// a row that is no entry edits nothing. True when the text changed.
bool EditPlayListComment(WindowRecord* window, int16_t row, int16_t column);
bool EditPlayListPlayOrder(WindowRecord* window, int16_t row, int16_t column);

// ---- Sorting ----
// The entry of the first selected row is marked, the list sorted by the
// criterion (kNoSort: only the selection put back), then that entry's new
// row selected and made current, and the view redrawn.
void MarkCurrentEntryForSort();
void RestoreSelectionAfterSort();
int16_t SortPlayList(int32_t criterion, bool ascending);
// The list sorted by its sort column and direction, and marked modified.
void SortPlayListByColumn(WindowRecord* window);
