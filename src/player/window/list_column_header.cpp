/*
 * Lays out, draws and tracks the header above the play list. The pure functions work out positions
 * from a list and an origin, and the Get and HitTest versions feed them the application list and
 * the scrolled header item. A click runs through HitTestListColumn to one of four ends: the column
 * menu, a width drag, a move drag or a sort. Those change the column descriptors in the shared
 * list, after which the header, the rows or the scroll range are refreshed. Hidden columns keep
 * their place in the array but take up no width.
 */
#include "player/window/list_column_header.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/modifier_keys.h"
#include "foundation/host/window_services.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "graphics/geometry.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "pictures/icons.h"
#include "platform/platform_events.h"
#include "player/playlist/jukebox_list.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/host_hooks.h"
#include "player/window/play_list_view.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_record.h"
#include "ui/events/event_pump.h"
#include "ui/events/mouse.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"

namespace {

constexpr int16_t kColumnMenuId = 1082;
constexpr int16_t kColumnOptionsIcon = 117;
constexpr int16_t kSortedDescendingIcon = 350;
constexpr int16_t kSortedAscendingIcon = 351;
constexpr int16_t kRestoreColumnsString = 31;


JukeboxList* List() { return GetApplicationJukeboxList(); }

Rect HeaderRect() {
  Rect r{};
  GetPlayListHeaderRect(&r);
  return r;
}

// The header's left side as if it were unscrolled columns that begin there: left 10 with a scroll
// offset of 30 gives -20, so column 0 starts outside the item.
int16_t Origin(const Rect& header) { return static_cast<int16_t>(header.left - GetHeaderScrollOffset()); }

// The icon at its own size with its top left at (left, top).
void PlotIconAt(int16_t id, int left, int top) {
  ColorIconHandle icon = GetColorIcon(id);
  if (!icon) return;
  const Rect bounds = ColorIconBounds(icon);
  const Rect to = MakeRect(left, top, left + (bounds.right - bounds.left), top + (bounds.bottom - bounds.top));
  PlotColorIcon(&to, icon, 0);
  DisposeColorIcon(icon);
}

void RefreshColumns() {
  RefreshPlayListHeader();
  RefreshPlayListView();
  UpdateHeaderScrollRange();
}

// The tracking loops call this on each turn: pumping lets the button and pointer state move on,
// and the wait keeps the loop from spinning.
void WaitABit() {
  PumpNativeEvents();
  PlatformWaitForEvent(16667);
}

// Column 0's menu: the columns 1 to 20 by title, checked while shown, then
// the default set.
void ChooseShownColumns(Point local) {
  JukeboxList* list = List();
  MenuHandle menu = NewMenu(kColumnMenuId, "");
  if (!menu) return;
  // Item numbers count from 1, so item c is column c. The separator then gets number
  // kPlayListColumnCount and the default set the number after it, which the tests on the answer
  // below rely on.
  for (int16_t c = 1; c < kPlayListColumnCount; ++c) {
    std::string title = ListColumnTitle(list->columns[c].kind);
    // Menu metacharacters would change the item; the title is only shown.
    for (char& ch : title)
      if (std::strchr(";^!<(/", ch)) ch = ' ';
    // An empty title goes in as a space, since the numbering needs one item for each column.
    AppendMenu(menu, title.empty() ? " " : title.c_str());
    CheckMenuItem(menu, c, list->columns[c].shown != 0);
  }
  AppendMenu(menu, "-");
  // ListColumnTitle adds 10 to the kind it gets; taking 10 off first makes it fetch string 31.
  std::string restore = ListColumnTitle(kRestoreColumnsString - 10);
  AppendMenu(menu, restore.empty() ? " " : restore.c_str());
  InsertMenu(menu, -1);
  Point where{static_cast<int16_t>(local.v + 4), static_cast<int16_t>(local.h + 4)};
  LocalToGlobal(&where);
  const int32_t choice = PopUpMenuSelect(menu, where.v, where.h, 0);
  DeleteMenu(kColumnMenuId);
  DisposeMenu(menu);
  const int16_t item = static_cast<int16_t>(choice & 0xFFFF);
  // The answer holds the menu id in its high word and the item in its low word; a menu closed
  // without a choice fails this test and changes nothing.
  if ((choice >> 16) != kColumnMenuId || item <= 0) return;
  if (item < kPlayListColumnCount) {
    list->columns[item].shown = list->columns[item].shown ? 0 : 1;
  } else if (item == kPlayListColumnCount + 1) {
    SetDefaultPlayListColumns(list);
  } else {
    return;
  }
  list->modified = 1;
  // The header and the scroll range are left to ClickListColumnHeader, which refreshes both after
  // this returns.
  RefreshPlayListView();
}

void TrackColumnWidth(int16_t column) {
  JukeboxList* list = List();
  // The left side is the sum of the columns before this one, so the width being dragged does not
  // enter into it and one reading serves the whole drag.
  const int16_t left = GetListColumnLeft(column);
  int16_t shown = list->columns[column].width;
  while (StillDown()) {
    Point mouse{};
    GetMouse(&mouse);
    const int16_t width = ColumnWidthForPointer(left, mouse.h);
    // Redrawing only on a new width avoids repainting the header and the rows while the pointer
    // rests.
    if (width != shown) {
      list->columns[column].width = width;
      list->modified = 1;
      RefreshColumns();
      shown = width;
    }
    WaitABit();
  }
}

void TrackColumnMove(int16_t column) {
  JukeboxList* list = List();
  const Rect header = HeaderRect();
  SetCursorById(7);
  const int16_t width = list->columns[column].width;
  Point start{};
  GetMouse(&start);
  // The distance from the column's left side to the pointer; keeping it constant makes the outline
  // follow the pointer without a jump at the start.
  const int16_t grab = static_cast<int16_t>(start.h - GetListColumnLeft(column));
  Point mouse = start;
  // A position no normal drag gives, so the first turn draws the outline even before the pointer
  // has moved.
  int16_t drawnAt = -32768;
  while (StillDown()) {
    GetMouse(&mouse);
    const int16_t left = static_cast<int16_t>(mouse.h - grab);
    if (left != drawnAt) {
      // Repainting the header wipes the previous outline, so it has to come before the new one is
      // drawn.
      RefreshPlayListHeader();
      // A grey outline of the column where it would go.
      ScopedClip clip(header, ScopedClip::kReplacing);
      ForeColorRGB24(0x909090);
      PenSize(2, 2);
      const Rect outline = MakeRect(left, header.top, left + width, header.bottom);
      FrameRect(&outline);
      PenNormal();
      ForeColorRGB24(0x000000);
      drawnAt = left;
    }
    WaitABit();
  }
  SetCursorById(21);
  // The target is the column under the last pointer position, not under the outline's left side.
  // Past the last shown column it becomes the last place in the array.
  int16_t to = ListColumnAt(list, Origin(header), mouse.h);
  if (to >= kNoListColumn) to = static_cast<int16_t>(kPlayListColumnCount - 1);
  if (MoveListColumn(list, column, to)) list->modified = 1;
  RefreshColumns();
}

}  // namespace

// ---- Where the columns lie ----

int16_t ListColumnLeft(const JukeboxList* list, int16_t origin, int16_t n) {
  // Column n's own width is left out, and for n of 0 the answer is the origin.
  int x = origin;
  for (int16_t c = 0; c < n && c < kPlayListColumnCount; ++c)
    if (list->columns[c].shown) x += list->columns[c].width;
  return static_cast<int16_t>(x);
}

int16_t ListColumnAt(const JukeboxList* list, int16_t origin, int16_t h) {
  int x = origin;
  for (int16_t c = 0; c < kPlayListColumnCount; ++c) {
    if (!list->columns[c].shown) continue;
    // The 4 extra pixels let a boundary be caught from its right side as well. With origin 0 and
    // widths 20 and 100, h = 24 still answers the first column and h = 25 the second. There is no
    // test on the left, so an h before the origin answers the first shown column.
    if (h <= x + list->columns[c].width + 4) return c;
    x += list->columns[c].width;
  }
  return kNoListColumn;
}

int16_t ListColumnHit(const JukeboxList* list, int16_t origin, int16_t h, bool* edge) {
  if (edge) *edge = false;
  const int16_t c = ListColumnAt(list, origin, h);
  if (c >= kNoListColumn) return -1;
  const int left = ListColumnLeft(list, origin, c);
  // For a column 20 wide at 0 the edge zone is 17 to 24: above 20 - 4 here, and up to 20 + 4
  // through ListColumnAt.
  if (edge) *edge = h > left + list->columns[c].width - 4;
  return c;
}

int16_t GetListColumnLeft(int16_t n) { return ListColumnLeft(List(), Origin(HeaderRect()), n); }

int16_t FindListColumnAt(Point point) { return ListColumnAt(List(), Origin(HeaderRect()), point.h); }

int16_t HitTestListColumn(WindowRecord*, int16_t, Point point, int16_t* edge) {
  if (edge) *edge = 0;
  const Rect header = HeaderRect();
  // ListColumnAt looks at the horizontal position alone and has no left limit, so points outside
  // the item must be turned away first.
  if (point.h < header.left || point.h >= header.right || point.v < header.top || point.v >= header.bottom) return -1;
  bool onEdge = false;
  const int16_t c = ListColumnHit(List(), Origin(header), point.h, &onEdge);
  if (c >= 0 && edge) *edge = onEdge ? 1 : 0;
  return c;
}

// ---- Changes a click makes ----

void ApplyHeaderSortClick(JukeboxList* list, int16_t column) {
  if (column < 0 || column >= kPlayListColumnCount) return;
  if (column == 0) {
    list->sortColumn = -1;
    return;
  }
  // The sort is remembered by the column's kind, not its position, so moving columns about leaves
  // the same one sorted. A newly chosen column keeps the direction in force.
  const int16_t kind = static_cast<int16_t>(list->columns[column].kind);
  if (list->sortColumn == kind)
    list->sortAscending = list->sortAscending ? 0 : 1;
  else
    list->sortColumn = kind;
}

int16_t ColumnWidthForPointer(int16_t columnLeft, int16_t h) {
  // With the column's left at 100, a pointer at 150 gives 50, and one at 90 gives the least width,
  // 16.
  return static_cast<int16_t>(std::max(static_cast<int>(kLeastColumnWidth), h - columnLeft));
}

bool MoveListColumn(JukeboxList* list, int16_t from, int16_t to) {
  if (to == 0) to = 1;  // column 0 stays first
  if (from <= 0 || from >= kPlayListColumnCount || to < 1 || to >= kPlayListColumnCount || from == to) return false;
  // The descriptor is copied out first because the shift overwrites its slot. Moving 1 to 3 in A B
  // C D shifts C and D one place left and puts B last: A C D B.
  const PlayListColumn moved = list->columns[from];
  if (from < to)
    std::memmove(&list->columns[from], &list->columns[from + 1], (to - from) * sizeof(PlayListColumn));
  else
    std::memmove(&list->columns[to + 1], &list->columns[to], (from - to) * sizeof(PlayListColumn));
  list->columns[to] = moved;
  return true;
}

int16_t ColumnTitleListId(int16_t language) {
  switch (language) {
    case 0: return 331;
    case 3: return 332;
    case 4: return 333;
    case 7: return 334;
    default: return 330;
  }
}

std::string GetColumnTitleString(int16_t n) {
  char text[256] = "";
  GetIndStringFromResource(text, ColumnTitleListId(GetInterfaceLanguage()), n);
  // A language without its own title takes the English one.
  if (!text[0]) GetIndStringFromResource(text, 330, n);
  return text;
}

std::string ListColumnTitle(uint32_t kind) {
  // The kind is unsigned, so a negative value converted to it is refused here too.
  if (kind > 30) return "";
  // One Mac Roman byte becomes at most three bytes of UTF-8, so a title bounded to 256 bytes still
  // fits after the conversion in place.
  char text[256 * 3] = "";
  CopyStringBounded(text, GetColumnTitleString(static_cast<int16_t>(kind + 10)).c_str(), 256);
  MacRomanToUtf8InPlace(text, static_cast<int32_t>(sizeof text));
  return text;
}

// ---- Drawing and clicks ----

void DrawListColumnHeader(WindowRecord*, int16_t) { DrawListColumnHeaderIn(List(), HeaderRect(), GetHeaderScrollOffset()); }

void DrawListColumnHeaderIn(const JukeboxList* list, const Rect& header, int16_t scrollOffset) {
  if (RectWidth(header) < kHeaderLeastPaneWidth) return;
  GraphicsPort* port = GetCurrentPort();
  const int16_t font = port ? GetPortTextFont(port) : 0;
  {
    ScopedClip clip(header, ScopedClip::kReplacing);
    TextFont(0);
    TextFace(0);
    TextSize(10);
    FontInfoF info{};
    GetFontInfo(&info);
    // Centres the text between ascent and descent: a header 20 high with ascent 10 and descent 2
    // puts the baseline 14 below the top, leaving 4 pixels above and below.
    const int baseline =
        header.top + ((header.bottom - header.top) + static_cast<int>(info.ascent) - static_cast<int>(info.descent)) / 2;
    int x = ListColumnLeft(list, static_cast<int16_t>(header.left - scrollOffset), 0);
    for (int16_t c = 0; c < kPlayListColumnCount && x < header.right; ++c) {
      const PlayListColumn& column = list->columns[c];
      if (!column.shown) continue;
      // The test for zero or more must precede the cast: -1, meaning no sort, would turn into a
      // huge unsigned kind.
      const bool sorted = c != 0 && list->sortColumn >= 0 && static_cast<uint32_t>(list->sortColumn) == column.kind;
      const Rect r = MakeRect(x, header.top, x + column.width, header.bottom);
      ForeColorRGB24(sorted ? kHeaderSortedColumnColour : kHeaderColumnColour);
      PaintRect(&r);
      ForeColorRGB24(kHeaderFrameColour);
      FrameRect(&r);
      if (c == 0) {
        PlotIconAt(kColumnOptionsIcon, x + 4, header.top + 2);
      } else {
        Rect title = MakeRect(x + 4, header.top, x + column.width - 2, header.bottom);
        // Room for the direction icon: a column at 0 with width 100 has its title end at 82
        // instead of 98, and the icon starts at 88.
        if (sorted) title.right = static_cast<int16_t>(title.right - 16);
        {
          ScopedClip titleClip(title, ScopedClip::kReplacing);
          ForeColorRGB24(sorted ? kHeaderSortedTitleColour : kHeaderTitleColour);
          MoveTo(title.left, static_cast<int16_t>(baseline));
          DrawUTF8CString(ListColumnTitle(column.kind).c_str());  // converted to UTF-8 when read
        }
        if (sorted)
          PlotIconAt(list->sortAscending ? kSortedAscendingIcon : kSortedDescendingIcon, title.right + 6,
                     header.top + 6);
      }
      x += column.width;
    }
    // Fills what the shown columns leave free on the right, so nothing of an earlier, wider layout
    // stays visible.
    if (x < header.right) {
      const Rect rest = MakeRect(x, header.top, header.right, header.bottom);
      ForeColorRGB24(kHeaderColumnColour);
      PaintRect(&rest);
      ForeColorRGB24(kHeaderFrameColour);
      FrameRect(&rest);
    }
  }
  ForeColorRGB24(0x000000);
  TextFont(font);
  TextSize(9);
}

void ClickListColumnHeader(WindowRecord* window, int16_t item, Point point) {
  const Rect header = HeaderRect();
  if (RectWidth(header) < kHeaderLeastPaneWidth || List()->locked) return;
  int16_t edge = 0;
  const int16_t column = HitTestListColumn(window, item, point, &edge);
  if (column < 0) return;
  JukeboxList* list = List();
  // The right edge of column 0 is excluded here, so it can still be dragged to resize. Elsewhere
  // in column 0 a click ends the sort, and within its first 14 pixels it also opens the menu.
  if (column == 0 && !edge) {
    list->sortColumn = -1;
    if (point.h - GetListColumnLeft(0) < 14) ChooseShownColumns(point);
    RefreshPlayListHeader();
    UpdateHeaderScrollRange();
    return;
  }
  if (edge) {
    TrackColumnWidth(column);
    return;
  }
  if (IsCommandKeyDown() || IsShiftKeyDown() || Button() >= 2) {
    TrackColumnMove(column);
    return;
  }
  ApplyHeaderSortClick(list, column);
  SortPlayListByColumn(window);
  RefreshPlayListHeader();
}
