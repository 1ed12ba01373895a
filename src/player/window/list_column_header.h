// The play list's column header (item 2 of the player window): the shown
// columns in the list's order on dark green, the sorted column brighter with
// its direction icon, and its clicks: sort by a column (again to reverse),
// drag a column's right edge to resize it, drag a column (Command, Shift or
// the secondary button) to another place, and column 0's menu of the shown
// columns; nothing while the list is locked. The header scrolls with the columns' scroll bar. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"

struct JukeboxList;
struct WindowRecord;

inline constexpr uint32_t kHeaderColumnColour = 0x0A2E02;
inline constexpr uint32_t kHeaderSortedColumnColour = 0x26BC54;
inline constexpr uint32_t kHeaderFrameColour = 0x16344E;
inline constexpr uint32_t kHeaderTitleColour = 0x399EF4;
inline constexpr uint32_t kHeaderSortedTitleColour = 0x88C5F9;
// Below this list pane width the header draws nothing and takes no click.
inline constexpr int16_t kHeaderLeastPaneWidth = 65;
inline constexpr int16_t kLeastColumnWidth = 16;
inline constexpr int16_t kNoListColumn = 21;

// ---- Where the columns lie (origin: the item's left less the scroll offset) ----
int16_t ListColumnLeft(const JukeboxList* list, int16_t origin, int16_t n);
// The first shown column whose right side + 4 is at or right of h; 21 for none.
int16_t ListColumnAt(const JukeboxList* list, int16_t origin, int16_t h);
// The column under h, -1 for none; edge: h lies in the right boundary zone
// (more than its right side - 4).
int16_t ListColumnHit(const JukeboxList* list, int16_t origin, int16_t h, bool* edge);

// The same on the player window's header item and the application list.
int16_t GetListColumnLeft(int16_t n);
inline int16_t GetPlayListColumnLeft(int16_t n) { return GetListColumnLeft(n); }
int16_t FindListColumnAt(Point point);
int16_t HitTestListColumn(WindowRecord* window, int16_t item, Point point, int16_t* edge);

// ---- Changes a click makes ----
// A click on a column: column 0 ends the sort; the sorted column flips its
// direction; another column becomes the sorted one.
void ApplyHeaderSortClick(JukeboxList* list, int16_t column);
// The column's width for a pointer at h, never below 16.
int16_t ColumnWidthForPointer(int16_t columnLeft, int16_t h);
// Moves descriptor from to the place of to (never before column 0); the
// others shift. False when nothing moves.
bool MoveListColumn(JukeboxList* list, int16_t from, int16_t to);
// The title of a column kind from the column title list of the interface
// language (string kind + 10).
std::string ListColumnTitle(uint32_t kind);
// The column title list of an interface language; string n of it (in the
// resource encoding), the English one when the language's is empty.
int16_t ColumnTitleListId(int16_t language);
std::string GetColumnTitleString(int16_t n);

void DrawListColumnHeader(WindowRecord* window, int16_t item);
// The same into the current port, for a header rectangle and offset.
void DrawListColumnHeaderIn(const JukeboxList* list, const Rect& header, int16_t scrollOffset);
void ClickListColumnHeader(WindowRecord* window, int16_t item, Point point);
