/*
 * Draws the play list as a table in a dialog item and handles the mouse on it: selecting,
 * dragging, colouring, rating, editing and sorting. The list manager's rows carry no text;
 * PlayListCellHook draws each one from the application's JukeboxList by its row number, so the row
 * count must be brought back in step whenever entries come or go. Clicks enter through
 * ClickPlayListView, and a newly chosen entry passes through SelectPlayListItem, which makes it
 * current and opens it in the score view if that is shown. gView holds the one view;
 * CreatePlayListView must run before SetHeaderScrollBar, because creating starts with a dispose
 * that forgets the header bar.
 */
#include "player/window/play_list_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/strings.h"
#include "foundation/text/value_text.h"
#include "foundation/time/time_services.h"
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
#include "player/instance/player_instance.h"
#include "player/view/popups/popup_string_list.h"
#include "player/player_state.h"
#include "player/playlist/play_list_categories.h"
#include "player/playlist/play_list_sort.h"
#include "player/window/application_commands.h"
#include "player/window/colour_palette.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/host_hooks.h"
#include "player/window/inline_text_field.h"
#include "player/instance/mixer_strips.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/layer_startup.h"
#include "ui/lists/list_manager.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/windows/window_record.h"

namespace {

// The state of the single view. A null list means there is no view, and the functions that need
// one test for that. rowHeight outlives DisposePlayListView, so a height set earlier or while no
// view exists applies to the next one created.
struct ViewState {
  DialogRecord* dialog = nullptr;
  int16_t listItem = 1;
  int16_t headerItem = 2;
  ListHandle list = nullptr;
  ControlHandle headerBar = nullptr;
  int16_t rowHeight = kDefaultPlayListRowHeight;
};
ViewState gView;

const PlayerWindowHooks& Hooks() { return PlayerWindowHooksTable().Get(); }

constexpr int16_t kScoreViewItem = 22;

constexpr int16_t kScrollBarWidth = 16;
constexpr int16_t kLyricsMarkColourIndex = 247;
constexpr int16_t kMarkIconId = 352;
constexpr uint32_t kLinkColour = 0x0000FF;


JukeboxList* List() { return GetApplicationJukeboxList(); }

Rect ItemRect(int16_t item) {
  Rect r{};
  if (gView.dialog) GetDialogItemRect(gView.dialog, item, &r);
  return r;
}

// The list's view: the item inset by 1, the scroll bar's room off the right.
Rect ViewRectOf(const Rect& item) {
  // The std::max calls keep an item that is too small from giving a rectangle with negative width
  // or height; it collapses to an empty one. An item from 0 to 200 across and 0 to 100 down gives
  // a view from 1 to 183 and 1 to 99.
  return MakeRect(item.left + 1, item.top + 1, std::max<int>(item.left + 1, item.right - 1 - kScrollBarWidth),
                  std::max<int>(item.top + 1, item.bottom - 1));
}

// The port's text state around a row.
class ListTextState {
 public:
  // Font and size are read from the port before they are changed, so the destructor can put them
  // back. Without a current port the defaults 0 and 9 are what it restores.
  ListTextState() {
    GraphicsPort* port = GetCurrentPort();
    if (port) {
      font_ = GetPortTextFont(port);
      size_ = GetPortTextSize(port);
    }
    TextFont(0);
    TextSize(10);
    TextFace(0);
  }
  // Only the font and size return to their earlier values. The face always ends plain and the
  // colours black on white, so a caller that had set others must set them again after a row was
  // drawn.
  ~ListTextState() {
    TextFont(font_);
    TextSize(size_);
    TextFace(0);
    ForeColorRGB24(0x000000);
    BackColorRGB24(0xFFFFFF);
  }
  ListTextState(const ListTextState&) = delete;
  ListTextState& operator=(const ListTextState&) = delete;

 private:
  int16_t font_ = 0;
  float size_ = 9;
};

// Entries hold UTF-8 (file names, the texts read from lists and documents):
// measured and drawn as such.
int16_t MeasureText(const char* text) {
  // Rounds to the nearest pixel, 12.6 to 13, and clamps first, because a very long text could be
  // wider than an int16_t can hold.
  return static_cast<int16_t>(std::clamp(MeasureUTF8CStringWidth(text) + 0.5f, 0.0f, 32767.0f));
}

void PaintRgb(const Rect& r, uint32_t rgb) {
  ForeColorRGB24(rgb);
  PaintRect(&r);
}

void VerticalLine(int16_t x, int16_t top, int16_t bottom, uint32_t rgb) {
  ForeColorRGB24(rgb);
  MoveTo(x, top);
  // The pen also paints its end point, so the line stops at bottom - 1 to stay inside a rectangle
  // whose bottom is exclusive.
  LineTo(x, static_cast<int16_t>(bottom - 1));
}

// Text from left + 2 on the baseline that centres the font in the rectangle,
// clipped to it.
void DrawListText(const std::string& text, const Rect& r) {
  if (text.empty() || RectWidth(r) <= 0) return;
  ScopedClip clip(r);
  FontInfoF info{};
  GetFontInfo(&info);
  // For a row 16 high at top 0 with ascent 9 and descent 2 this is (16 + 9 - 2) / 2 = 11, which
  // leaves about the same room above the ascent and below the descent.
  const int baseline = r.top + (RectHeight(r) + static_cast<int>(info.ascent) - static_cast<int>(info.descent)) / 2;
  MoveTo(static_cast<int16_t>(r.left + 2), static_cast<int16_t>(baseline));
  DrawUTF8CString(text.c_str());
}

// Draws what TruncateCellText lets through, with " ..." against the cell's right edge when the
// text was cut. The text starts 4 pixels in, 2 from inner and 2 from DrawListText, which is the 4
// that TruncateCellText takes off the cell's width; change one and the other must follow.
void DrawTruncatedCellText(const Rect& cell, const std::string& text, bool underline) {
  const TruncatedCellText fit = TruncateCellText(text, RectWidth(cell), MeasureText);
  if (fit.text.empty() && !fit.ellipsis) return;
  Rect textRect = cell;
  if (fit.ellipsis) {
    const int16_t dots = MeasureText(" ...");
    textRect.right = static_cast<int16_t>(cell.right - dots);
    // Starts 2 pixels early because DrawListText adds 2 to the left again, so the dots begin
    // exactly where the shortened text's rectangle ends.
    const Rect dotsRect = MakeRect(textRect.right - 2, cell.top, cell.right, cell.bottom);
    DrawListText(" ...", dotsRect);
  }
  const Rect inner = MakeRect(textRect.left + 2, textRect.top, textRect.right, textRect.bottom);
  DrawListText(fit.text, inner);
  if (underline) {
    FontInfoF info{};
    GetFontInfo(&info);
    // The same baseline as in DrawListText, worked out again so that the underline can sit one
    // pixel below it. The line is as long as the drawn text but no longer than the cell allows.
    const int baseline = cell.top + (RectHeight(cell) + static_cast<int>(info.ascent) - static_cast<int>(info.descent)) / 2;
    const int16_t width = std::min<int16_t>(MeasureText(fit.text.c_str()), static_cast<int16_t>(RectWidth(inner) - 2));
    ScopedClip clip(inner);
    MoveTo(static_cast<int16_t>(inner.left + 2), static_cast<int16_t>(baseline + 1));
    LineTo(static_cast<int16_t>(inner.left + 2 + width), static_cast<int16_t>(baseline + 1));
  }
}

void PlotIconAt(int16_t id, int16_t left, int16_t top, int16_t size) {
  if (ColorIconHandle icon = GetColorIcon(id)) {
    const Rect r = MakeRect(left, top, left + size, top + size);
    PlotColorIcon(&r, icon, 0);
    DisposeColorIcon(icon);
  }
}

// Styles 0 to 6 have an icon each; a larger value, as an entry's byte can hold, falls back to the
// icon of style 0 instead of reading past the table.
int16_t RatingIconId(uint8_t style) {
  static const int16_t kIcons[7] = {82, 74, 72, 71, 75, 73, 70};
  return style <= 6 ? kIcons[style] : 82;
}

// Draws the columns that have no text. It runs after the cell's text colour was set, so the lyrics
// dot takes that colour unless the karaoke display is off and the row is not grey.
void DrawCellMarks(const PlayListEntry& entry, PlayListColumnKind kind, const Rect& cell, bool grey) {
  switch (kind) {
    case kLyricsColumn:
      if (entry.hasLyrics) {
        if (List()->karaokeShown == 0 && !grey) ForeColorIndex(kLyricsMarkColourIndex);
        const Rect dot = MakeRect(cell.left + 4, cell.top + 2, cell.left + 12, cell.top + 10);
        ScopedClip clip(cell);
        PaintOval(&dot);
      }
      break;
    case kDocumentFlagColumn:
      if (entry.documentFlag) {
        ScopedClip clip(cell);
        PlotIconAt(kMarkIconId, static_cast<int16_t>(cell.left + 4), static_cast<int16_t>(cell.top + 2), 16);
      }
      break;
    case kRatingColumn: {
      ScopedClip clip(cell);
      // Centres the 16 pixel icons vertically: a cell from 0 to 24 gives top 4. The icons step by
      // 12, so neighbours overlap by 4 and three of them start at 4, 16 and 28 from the cell's
      // left; the clip cuts those that run over.
      const int16_t top = static_cast<int16_t>((cell.top + cell.bottom) / 2 - 8);
      for (int i = 0; i < entry.ratingCount; ++i)
        PlotIconAt(RatingIconId(entry.ratingStyle), static_cast<int16_t>(cell.left + 4 + 12 * i), top, 16);
      break;
    }
    default: break;
  }
}

// The answer is the sum in total, with hidden columns left out and a negative width counted as 0.
// The return value is true in every case.
bool ShownColumnsFit(const JukeboxList* list, int32_t* total) {
  int32_t sum = 0;
  for (const PlayListColumn& c : list->columns)
    if (c.shown) sum += std::max<int16_t>(c.width, 0);
  *total = sum;
  return true;
}

// The list row geometry: rows visible in the view.
int16_t VisibleRows() {
  if (!gView.list) return 0;
  const ListRecord& l = **gView.list;
  // At least 1, so the division below cannot be by zero. Only whole rows count: a view 200 high
  // with rows of 16 has 12.
  const int16_t height = std::max<int16_t>(l.cellSize.v, 1);
  return static_cast<int16_t>(std::max(0, RectHeight(l.rView) / height));
}


}  // namespace

// ---- What a row shows ----

std::string PlayListCellText(const PlayListEntry& entry, int16_t row, PlayListColumnKind kind) {
  // The buffer starts empty, so a case that writes nothing, such as the columns drawn as marks or
  // a file name without an extension, yields an empty string. Texts longer than the buffer are cut
  // by snprintf.
  char text[1024] = "";
  switch (kind) {
    // Rows count from 0 but are shown from 1, and a played entry carries a mark: row 4 reads "5",
    // or ">5" once played.
    case kNumberColumn: std::snprintf(text, sizeof text, entry.played ? ">%d" : "%d", row + 1); break;
    case kNameColumn:
      std::snprintf(text, sizeof text, "%s", entry.tuneNumber != 0 ? entry.alternativeTitle : entry.fileName);
      break;
    case kFolderColumn: {
      std::snprintf(text, sizeof text, "%s", entry.relativeFolderPath);
      // Removes all trailing separators, so that "Songs/Jazz/" is shown as "Songs/Jazz".
      size_t n = std::strlen(text);
      while (n > 0 && (text[n - 1] == '\\' || text[n - 1] == ':' || text[n - 1] == '/')) text[--n] = '\0';
      break;
    }
    case kCategoryColumn:
      if (entry.categoryCodes[0] != kNoCategory) {
        std::string path;
        GetCategoryPath(entry.categoryCodes[0], &path);
        std::snprintf(text, sizeof text, "%s", path.c_str());
      }
      break;
    case kDateColumn: FormatDateTime(entry.date, text, sizeof text); break;
    case kDurationColumn:
      // A negative duration marks a file that could not be played.
      if (entry.duration >= 0 && entry.duration < 3600)
        FormatDuration(static_cast<uint32_t>(entry.duration), text, sizeof text);
      else
        std::snprintf(text, sizeof text, "Err");
      break;
    case kWebAddressColumn: std::snprintf(text, sizeof text, "%s", entry.webAddress); break;
    case kMailAddressColumn: std::snprintf(text, sizeof text, "%s", entry.mailAddress); break;
    case kFileSizeColumn: {
      char number[64], unit[64];
      FormatByteSize(number, sizeof number, unit, sizeof unit, static_cast<float>(entry.fileSize));
      std::snprintf(text, sizeof text, "%s%s", number, unit);
      break;
    }
    case kTitleColumn: std::snprintf(text, sizeof text, "%s", entry.title); break;
    case kComposerColumn: std::snprintf(text, sizeof text, "%s", entry.composer); break;
    case kRemarksColumn: std::snprintf(text, sizeof text, "%s", entry.remarks); break;
    case kDocumentTimeColumn: FormatDuration(entry.documentTime, text, sizeof text); break;
    case kEditionColumn: {
      static const char* const kEditions[7] = {"Free", "Lite", "Home", "Standard", "Pro", "Studio", "School"};
      std::snprintf(text, sizeof text, "%s", entry.editionCode <= 6 ? kEditions[entry.editionCode] : "????");
      break;
    }
    case kCommentColumn: std::snprintf(text, sizeof text, "%s", entry.comment); break;
    // The precision bounds the read to the field's size, so a play order that fills the field
    // without a terminating zero does not run on into the next member.
    case kPlayOrderColumn: std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof entry.playOrderText), entry.playOrderText); break;
    case kExtensionColumn: {
      char name[kPlayListPathSize], extension[kPlayListPathSize];
      if (SplitFileExtension(entry.fileName, name, sizeof name, extension, sizeof extension)) {
        std::snprintf(text, sizeof text, "%s", extension);
        UpperCaseStringFoldAccents(text);
      }
      break;
    }
    case kDocumentWordColumn: std::snprintf(text, sizeof text, "%x", entry.documentWord); break;
    default: break;  // the lyrics, flag and rating columns draw marks
  }
  // A carriage return in a remark or comment would not break the line in a one-line row, so it is
  // shown as a space.
  for (char* p = text; *p; ++p)
    if (*p == '\r') *p = ' ';
  return text;
}

bool IsEditablePlayListColumn(PlayListColumnKind kind) { return kind == kRatingColumn || kind == kCommentColumn || kind == kPlayOrderColumn; }

// Fits a text into a cell, keeping 4 pixels free. With 6 pixels per character, " ..." takes 24; in
// a cell of 100 the room is 96, so a text of 20 characters (120) is cut to 12, as 72 + 24 = 96. A
// cell of 28 or less gets nothing, not even the dots.
TruncatedCellText TruncateCellText(const std::string& text, int16_t cellWidth, int16_t (*measure)(const char*)) {
  const int16_t dots = measure(" ...");
  if (cellWidth <= dots + 4) return {"", false};
  const int room = cellWidth - 4;
  if (measure(text.c_str()) <= room) return {text, false};
  // The longest beginning that leaves room for " ...", never half a UTF-8
  // character, found by halving (widths grow with the length).
  std::vector<size_t> ends;  // prefix lengths that end on a character
  // Bytes of the form 10xxxxxx continue a character, so a cut is allowed only in front of other
  // bytes. The whole length is left out, because the full text has already proved too wide.
  for (size_t i = 1; i < text.size(); ++i)
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  size_t lo = 0, hi = ends.size();  // ends[0..lo) fit; ends[hi..) do not
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (measure(text.substr(0, ends[mid]).c_str()) + dots <= room)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo counts the prefixes that fit, so the longest is the one before it. With lo at 0 not even
  // the first character fits beside the dots and only the dots are shown.
  const std::string head = lo == 0 ? std::string() : text.substr(0, ends[lo - 1]);
  return {head, true};
}

// ---- Drawing ----

void DrawPlayListRow(const Rect& rect, int16_t row, bool selected, bool dragImage) {
  JukeboxList* list = List();
  ListTextState textState;
  // The text follows the row height: 16 gives 10 and 24 gives 15, while anything under 9 is raised
  // to 9. EditCellText uses the same formula so that the text keeps its size while it is edited;
  // change both together.
  TextSize(std::max(9, gView.rowHeight * 10 / 16));
  if (!dragImage)
    PaintRgb(rect, selected ? kPlayListSelectedRowColour : (row & 1) ? kPlayListOddRowColour : kPlayListEvenRowColour);
  ForeColorRGB24(0x000000);
  // The horizontal scroll is done here: the first column starts to the left of the row by the
  // header's offset, and cells that end before the row's left edge are passed over but still move
  // x on.
  int x = rect.left - GetHeaderScrollOffset();
  const PlayListEntry* entry = GetPlayListEntry(list, row);
  // Rows past the last entry show only the background and the column lines, so that the table
  // reaches the bottom of the view.
  if (!entry) {
    for (const PlayListColumn& c : list->columns) {
      if (!c.shown) continue;
      x += c.width;
      if (x - 1 >= rect.left && x - 1 < rect.right)
        VerticalLine(static_cast<int16_t>(x - 1), rect.top, rect.bottom, kPlayListSeparatorColour);
    }
    return;
  }
  const bool grey = !entry->available || dragImage;
  for (const PlayListColumn& c : list->columns) {
    if (x >= rect.right) break;
    if (!c.shown) continue;
    const Rect cell = MakeRect(x, rect.top, x + c.width, rect.bottom);
    // Face and colour are set afresh for each cell, because drawing the marks, the edit frame and
    // the separator changes the colour for whatever follows.
    TextFace(0);
    if (grey)
      ForeColorRGB24(kPlayListUnavailableColour);
    else if (c.kind == kWebAddressColumn || c.kind == kMailAddressColumn)
      ForeColorRGB24(kLinkColour);
    else
      ForeColorIndex(entry->textColourIndex);
    if (cell.right > rect.left) {
      DrawTruncatedCellText(cell, PlayListCellText(*entry, row, c.kind), c.kind == kWebAddressColumn || c.kind == kMailAddressColumn);
      DrawCellMarks(*entry, c.kind, cell, grey);
      // On the selected row, a thin frame shows which cells the user can change by clicking.
      if (selected && IsEditablePlayListColumn(c.kind)) {
        ForeColorRGB24(kPlayListEditFrameColour);
        const Rect frame = MakeRect(cell.left + 2, cell.top + 1, cell.right - 2, cell.bottom - 1);
        FrameRect(&frame);
      }
      VerticalLine(static_cast<int16_t>(x + c.width - 1), rect.top, rect.bottom, kPlayListSeparatorColour);
    }
    x += c.width;
  }
}

void PlayListCellHook(int16_t message, bool selected, const Rect* rect, Cell cell, int32_t, int32_t, ListHandle) {
  if ((message != lDrawMsg && message != lHiliteMsg) || !rect) return;
  DrawPlayListRow(*rect, cell.v, selected, false);
}

void DrawDraggedPlayListRow(int16_t h, int16_t v, int16_t row) {
  if (!gView.list) return;
  const ListRecord& l = **gView.list;
  const Rect r = MakeRect(h, v, h + RectWidth(l.rView), v + l.cellSize.v);
  DrawPlayListRow(r, row, false, true);
}

// Redraws the entry rows through LUpdate, which calls PlayListCellHook, then paints the space
// below them itself, as the list manager has no rows there. It serves both as the dialog item's
// drawing procedure and, through RefreshPlayListView, as an immediate redraw.
void RedrawPlayListView(WindowRecord*, int16_t item) {
  if (!gView.list || !gView.dialog || !IsDialogItemVisible(gView.dialog, item)) return;
  const Rect itemRect = ItemRect(item);
  ScopedClip clip(itemRect);
  ListRecord& l = **gView.list;
  RegionHandle all = NewRgn();
  if (all) {
    RectRgn(all, &l.rView);
    LUpdate(all, gView.list);
    DisposeRgn(all);
  }
  // Empty rows from the last entry row to the view's bottom.
  const int16_t height = std::max<int16_t>(l.cellSize.v, 1);
  // The first row to fill. With 3 entries, nothing scrolled, a height of 16 and the view's top at
  // 20, row is 3 and its top is 20 + 48 = 68. Carrying on with real row numbers keeps the odd and
  // even stripes alternating.
  int row = std::max<int>(l.dataBounds.bottom, l.visible.top);
  for (int top = l.rView.top + (row - l.visible.top) * height; top < l.rView.bottom; top += height, ++row) {
    const Rect r = MakeRect(l.rView.left, top, l.rView.right, std::min<int>(top + height, l.rView.bottom));
    ScopedClip inner(l.rView);
    DrawPlayListRow(r, static_cast<int16_t>(row), false, false);
  }
}

void RefreshPlayListView() { RedrawPlayListView(nullptr, gView.listItem); }

void RefreshPlayListHeader() {
  if (gView.dialog) RedrawDialogItem(gView.dialog, gView.headerItem);
}

// ---- The view ----

void CreatePlayListView(DialogRecord* dialog, int16_t listItem, int16_t headerItem) {
  DisposePlayListView();
  gView.dialog = dialog;
  gView.listItem = listItem;
  gView.headerItem = headerItem;
  if (!dialog) return;
  const Rect view = ViewRectOf(ItemRect(listItem));
  // No rows and one column: a list row is a single cell as wide as the view, and its columns are
  // drawn inside that cell by DrawPlayListRow.
  const Rect bounds{0, 0, 0, 1};
  const ListDefSpec spec{0, PlayListCellHook};
  ListHandle list = nullptr;
  if (LNew(&view, &bounds, Point{gView.rowHeight, RectWidth(view)}, &spec, GetDialogWindow(dialog), false, false, false,
           true, &list) != noErr)
    return;
  gView.list = list;
  (*list)->selFlags = lOnlyOne;
  if ((*list)->vScroll) SetControlReference((*list)->vScroll, -1);
  // The rows are added while drawing is still off, as LNew was told, so that they do not appear
  // one batch at a time; drawing is turned on afterwards.
  SyncPlayListViewRows();
  LSetDrawingMode(true, list);
  DefAfficheItem(dialog, listItem, RedrawPlayListView);
}

void DisposePlayListView() {
  if (gView.list) LDispose(gView.list);
  gView.list = nullptr;
  gView.dialog = nullptr;
  // The bar is only forgotten, not disposed of. Until SetHeaderScrollBar is called again the
  // horizontal offset counts as 0.
  gView.headerBar = nullptr;
}

ListHandle GetPlayListViewHandle() { return gView.list; }
DialogRecord* GetPlayListViewDialog() { return gView.dialog; }

InstalledTable<PlayerWindowHooks>& PlayerWindowHooksTable() {
  // Made at the first call, so other code may install its hooks during start-up without depending
  // on the order in which global objects are built.
  static InstalledTable<PlayerWindowHooks> table;
  return table;
}

// Brings the list in line with its dialog item after that moved or was resized. LSize sets only
// width and height, so the corner is written into the record first; the cell must then be made as
// wide as the view, and the header's range depends on the new width.
void PlacePlayListView() {
  if (!gView.list) return;
  const Rect view = ViewRectOf(ItemRect(gView.listItem));
  ListRecord& l = **gView.list;
  l.rView.left = view.left;
  l.rView.top = view.top;
  LSize(RectWidth(view), RectHeight(view), gView.list);
  LCellSize(Point{gView.rowHeight, RectWidth(view)}, gView.list);
  UpdateHeaderScrollRange();
}

void GetPlayListItemRect(Rect* rect) {
  if (rect) *rect = ItemRect(gView.listItem);
}
void GetPlayListHeaderRect(Rect* rect) {
  if (rect) *rect = ItemRect(gView.headerItem);
}

void AddPlayListViewRows(int16_t count, int16_t row) {
  if (gView.list && count > 0) LAddRow(count, row, gView.list);
}

void DeletePlayListViewRows(int16_t count, int16_t row) {
  if (gView.list && count > 0) LDelRow(count, row, gView.list);
}

// Adds or removes rows at the end until the list has as many as there are entries. Which rows go
// makes no difference to the content, since they hold none, but a view with too few rows would
// leave the last entries undrawn and unselectable.
void SyncPlayListViewRows() {
  if (!gView.list) return;
  const int16_t have = (*gView.list)->dataBounds.bottom;
  const int16_t want = std::max<int16_t>(List()->entryCount, 0);
  if (have < want) AddPlayListViewRows(static_cast<int16_t>(want - have), have);
  if (have > want) DeletePlayListViewRows(static_cast<int16_t>(have - want), want);
}

void SetPlayListRowHeight(int16_t height) {
  // Heights outside 8 to 64 are brought to the nearer limit. The value is kept even without a
  // view, for the next CreatePlayListView.
  gView.rowHeight = std::clamp<int16_t>(height, 8, 64);
  if (!gView.list) return;
  LCellSize(Point{gView.rowHeight, RectWidth((*gView.list)->rView)}, gView.list);
  if (gView.dialog) InvalidateDialogItem(gView.dialog, gView.listItem);
}

int16_t GetPlayListRowHeight() { return gView.rowHeight; }
float GetPlayListTextScale() { return static_cast<float>(gView.rowHeight) / 16.0f; }

// ---- The header's offset ----

void SetHeaderScrollBar(ControlHandle control) {
  gView.headerBar = control;
  UpdateHeaderScrollRange();
}

int16_t GetHeaderScrollOffset() {
  return gView.headerBar ? static_cast<int16_t>(GetControl32BitValue(gView.headerBar)) : 0;
}

// How far the columns can be scrolled, in pixels, with 16 added for the vertical scroll bar.
// Columns of 500 in an item of 400 give 116; columns of 300 give -84, which becomes 0, no
// scrolling.
int32_t HeaderScrollRange(const JukeboxList* list, int16_t itemWidth) {
  int32_t total = 0;
  ShownColumnsFit(list, &total);
  return std::max<int32_t>(0, total + 16 - itemWidth);
}

void UpdateHeaderScrollRange() {
  if (!gView.headerBar) return;
  SetControlMaximumAtLeastZero(gView.headerBar, HeaderScrollRange(List(), RectWidth(ItemRect(gView.listItem))));
  Draw1Control(gView.headerBar);
}

int32_t HeaderScrollStep(int16_t part) {
  switch (part) {
    case kControlUpButtonPart: return -1;
    case kControlDownButtonPart: return 1;
    case kControlPageUpPart: return -16;
    case kControlPageDownPart: return 16;
    default: return 0;
  }
}

// Called again and again while an arrow or page area is held down, so the rows and the header
// follow at once. When the control did not move, as at an end of its range, the redraw is skipped.
void HeaderScrollAction(ControlHandle control, int16_t part) {
  if (ScrollControlBy(control, HeaderScrollStep(part)) == 0) return;
  RefreshPlayListView();
  RefreshPlayListHeader();
}

void TrackHeaderScrollBar(DialogRecord*, Point local) {
  ControlHandle bar = gView.headerBar;
  if (!bar) return;
  const int16_t part = TestControl(bar, local);
  if (part == kControlNoPart) return;
  if (part == kControlIndicatorPart) {
    // The thumb is tracked without an action procedure, so the table is redrawn once, after the
    // button is released and the control has its new value.
    TrackControl(bar, local, nullptr);
    RefreshPlayListView();
    RefreshPlayListHeader();
    return;
  }
  TrackControl(bar, local, HeaderScrollAction);
}

// ---- Rows and the selection ----

int16_t GetPlayListRowAt(Point local) {
  if (!gView.list) return -1;
  const ListRecord& l = **gView.list;
  if (local.h < l.rView.left || local.h >= l.rView.right || local.v < l.rView.top || local.v >= l.rView.bottom)
    return -1;
  // With row 10 at the top, the view's top at 20 and rows of 16, a point at 55 gives 10 + 35 / 16
  // = 12. The empty rows drawn below the last entry are not rows here and give -1.
  const int row = l.visible.top + (local.v - l.rView.top) / std::max<int16_t>(l.cellSize.v, 1);
  return row < List()->entryCount ? static_cast<int16_t>(row) : -1;
}

int16_t GetPlayListFirstVisibleRow() { return gView.list ? (*gView.list)->visible.top : 0; }
int16_t GetPlayListVisibleRowCount() { return VisibleRows(); }

void ScrollPlayListTo(int16_t firstRow) {
  if (!gView.list) return;
  const int16_t count = List()->entryCount;
  // The last row may not rise above the bottom of the view: 100 entries with 20 visible stop at
  // row 80. A list shorter than the view gives a negative limit, which becomes 0. LScroll wants a
  // distance, hence the subtraction below.
  const int target = std::max(0, std::min<int>(count - VisibleRows(), firstRow));
  LScroll(0, static_cast<int16_t>(target - (*gView.list)->visible.top), gView.list);
}

int16_t GetFirstSelectedRow(ListHandle list) {
  if (!list) return -1;
  Cell cell{0, 0};
  return LGetSelect(true, &cell, list) ? cell.v : static_cast<int16_t>(-1);
}

// Clears the old selection itself before setting the new one, so that one row at most stays
// selected. A row outside the list, such as -1, only clears.
void SelectListRow(ListHandle list, int16_t row) {
  if (!list) return;
  const int16_t selected = GetFirstSelectedRow(list);
  if (selected >= 0 && selected != row) LSetSelect(false, Cell{selected, 0}, list);
  if (row >= 0 && row < (*list)->dataBounds.bottom) {
    LSetSelect(true, Cell{row, 0}, list);
    LAutoScroll(list);
  }
}

int16_t GetPlayListSelection() { return GetFirstSelectedRow(gView.list); }

// Moves the current index and the highlight and nothing more: the index is not clamped and no file
// is opened. SelectPlayListItem is the call for a real change of entry.
void SetPlayListSelection(int16_t index) {
  List()->currentEntry = index;
  SelectListRow(gView.list, index);
}

// Makes an entry current. The mixer strips are saved first, while currentEntry still names the
// entry being left, and freed last. The index is brought into the list, with 0 for an empty one,
// and albumEntry holds it counted from 1.
void SetCurElement(PlayerInstance* instance, JukeboxList* list, int16_t index) {
  SaveMixerStripsToEntry(instance, list);
  const int16_t count = list->entryCount;
  index = count <= 0 ? 0 : std::clamp<int16_t>(index, 0, static_cast<int16_t>(count - 1));
  list->currentEntry = index;
  if (instance) instance->albumEntry = static_cast<int16_t>(index + 1);
  if (PlayerTraceFlag) std::printf("SetCurElement %d\n", index);
  if (list == List()) SetPlayListSelection(index);
  // The next entry opened brings its own.
  FreeInstanceMixerStrips(instance);
}

// The full change of entry: current index, highlight, playback stopped, file located and opened.
// Opening is skipped when the list is empty or the score view is not shown. Playback is requested
// again only if isPlaying still answers true after the stop and the opening.
void SelectPlayListItem(int16_t index) {
  SetCursorById(39);
  JukeboxList* list = List();
  SetCurElement(GetStaticPlayerInstance(), list, index);
  if (gView.dialog) InvalidateDialogItem(gView.dialog, gView.listItem);
  StopPlayerPlayback(ScoreViewShown);
  if (list->entryCount > 0 && ScoreViewShown && gView.dialog) {
    PlayListEntry* entry = GetPlayListEntry(list, list->currentEntry);
    // An entry stored with a relative folder (the sample list's) is found
    // beside the list before it opens.
    PushPath();
    if (entry) LocatePlayListEntryFile(entry, list);
    PopPath();
    if (entry) OpenPlayListEntry(GetDialogWindow(gView.dialog), entry, true);
  }
  if (gView.dialog) InvalidateDialogItem(gView.dialog, kScoreViewItem);
  if (Hooks().isPlaying && Hooks().isPlaying() && Hooks().requestStart) Hooks().requestStart();
  SetCursorById(21);
}

void SelectNextPlayListItem() {
  const JukeboxList* list = List();
  // Wraps from the last entry to the first. On an empty list it gives 0, which SelectPlayListItem
  // accepts without opening anything.
  const int16_t next = list->currentEntry + 1 >= list->entryCount ? 0 : static_cast<int16_t>(list->currentEntry + 1);
  SelectPlayListItem(next);
}

// Returns a position in list->columns, not a PlayListColumnKind; callers must read the kind from
// the column found there. Only the horizontal position is tested, so the row has to be checked
// separately.
int16_t GetPlayListColumnAt(Point local) {
  if (!gView.list) return -1;
  const JukeboxList* list = List();
  int x = (**gView.list).rView.left - GetHeaderScrollOffset();
  for (int16_t c = 0; c < kPlayListColumnCount; ++c) {
    if (!list->columns[c].shown) continue;
    if (local.h >= x && local.h < x + list->columns[c].width) return c;
    x += list->columns[c].width;
  }
  return -1;
}

void GetPlayListCellEditRect(int16_t row, int16_t column, Rect* rect) {
  if (!rect) return;
  *rect = Rect{};
  const JukeboxList* list = List();
  if (!gView.list || column < 0 || column >= kPlayListColumnCount || !list->columns[column].shown) return;
  Rect cell{};
  LRect(&cell, Cell{row, 0}, gView.list);
  int left = (**gView.list).rView.left - GetHeaderScrollOffset();
  // Only shown columns take up room. With widths 30, 100 (hidden) and 50, nothing scrolled and the
  // view at 0, column 2 starts at 30 and its field runs from 35 to 80.
  for (int16_t c = 0; c < column; ++c)
    if (list->columns[c].shown) left += list->columns[c].width;
  *rect = MakeRect(left + 5, cell.top + 1, left + list->columns[column].width, cell.bottom - 1);
}

// ---- Cell actions ----

std::string WebAddressToOpen(const char* text) {
  if (!text || !*text) return "";
  const std::string address = text;
  auto startsWith = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (address.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    return true;
  };
  if (startsWith("http://") || startsWith("https://")) return address;
  // Any other scheme (file:, javascript: ...) is refused.
  const size_t colon = address.find(':');
  const size_t slash = address.find('/');
  // A colon after the first slash belongs to the path, as in "host/a:b", and does not start a
  // scheme.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    bool scheme = colon > 0;
    for (size_t i = 0; i < colon && scheme; ++i)
      scheme = std::isalnum(static_cast<unsigned char>(address[i])) || address[i] == '+' || address[i] == '-' ||
               address[i] == '.';
    // "host:8080/page" has a port, not a scheme.
    const bool port = colon + 1 < address.size() && std::isdigit(static_cast<unsigned char>(address[colon + 1]));
    if (scheme && !port) return "";
  }
  return "http://" + address;
}

// Items 1 to 7 set the style 0 to 6, and items from 9 on set the count, so item 12 means 3. Other
// items, including 0 for no choice, change nothing. The result tells whether the list needs to be
// marked as modified.
bool ApplyRatingChoice(PlayListEntry* entry, int16_t item) {
  if (!entry) return false;
  const uint8_t style = entry->ratingStyle, count = entry->ratingCount;
  if (item >= 1 && item <= 7) {
    entry->ratingStyle = static_cast<uint8_t>(item - 1);
    // A count of 0 draws no icon, so choosing a style would otherwise show nothing.
    if (entry->ratingCount < 1) entry->ratingCount = 1;
  } else if (item >= 9 && item <= 9 + 255) {
    entry->ratingCount = static_cast<uint8_t>(item - 9);
  }
  return entry->ratingStyle != style || entry->ratingCount != count;
}

// ---- The mouse ----

int16_t PlayListDropTarget(int16_t source, int16_t dropRow, int16_t count) {
  if (source < 0 || source >= count || dropRow < -1 || dropRow >= count || dropRow == source) return -1;
  int16_t target = dropRow < 0 ? 0 : static_cast<int16_t>(dropRow + 1);
  const int16_t newCount = static_cast<int16_t>(count - 1);
  if (target >= newCount)
    target = newCount;
  else if (target > source)
    --target;
  return target == source ? static_cast<int16_t>(-1) : target;
}

bool MovePlayListRow(JukeboxList* list, int16_t source, int16_t dropRow) {
  const int16_t target = PlayListDropTarget(source, dropRow, list->entryCount);
  if (target < 0) return false;
  PlayListEntry* copy = CopyPlayListEntry(source, list);
  if (!copy) return false;
  // The copy goes in before the source leaves, so that a failed insert
  // loses nothing.
  const int16_t at = target > source ? static_cast<int16_t>(target + 1) : target;
  const bool inserted = InsertPlayListEntry(at, copy, list);
  // After a successful insert the list's entry holds the strips' handle, so only the copied record
  // is freed. After a failed one nobody else holds it and it is disposed of here.
  if (!inserted && copy->mixerStrips) DisposeHandle(copy->mixerStrips);
  DisposePtrTagged(copy);
  if (!inserted) return false;
  // When the copy went in above the source, it pushed the source one row down.
  RemovePlayListEntry(at > source ? source : static_cast<int16_t>(source + 1), list);
  list->modified = 1;
  // An order made by hand follows no column. With -1 here, a later edit of a comment or play order
  // does not sort the list again and undo the move.
  list->sortColumn = -1;
  list->currentEntry = target;
  return true;
}

namespace {

// The row dragged while the button stays down: the insertion mark follows
// the pointer; the answer is the row dropped on (-1 above the first row),
// or -9999 for no drop.
int16_t TrackRowDrag(int16_t source) {
  const ListRecord& l = **gView.list;
  int16_t destination = -9999;
  uint32_t lastScroll = 0;
  Point start{};
  GetMouse(&start);
  Rect sourceRect{};
  LRect(&sourceRect, Cell{source, 0}, gView.list);
  // Where in the row the pointer took hold, so that the drag image keeps that distance instead of
  // jumping to the pointer.
  const int16_t grab = static_cast<int16_t>(start.v - sourceRect.top);
  // A position the pointer will not have, so that the first pass draws the image and the mark.
  Point drawnAt{-32768, -32768};
  while (Button()) {
    Point mouse{};
    GetMouse(&mouse);
    // Above or below the view the list scrolls by one row, at most once every 10 ticks, however
    // fast the loop runs.
    if (mouse.v < l.rView.top && TickCount() - lastScroll >= 10) {
      ScrollPlayListTo(static_cast<int16_t>(GetPlayListFirstVisibleRow() - 1));
      lastScroll = TickCount();
    } else if (mouse.v >= l.rView.bottom && TickCount() - lastScroll >= 10) {
      ScrollPlayListTo(static_cast<int16_t>(GetPlayListFirstVisibleRow() + 1));
      lastScroll = TickCount();
    }
    const int16_t over = GetPlayListRowAt(mouse);
    if (over >= 0)
      destination = over;
    else if (mouse.h >= l.rView.left && mouse.h < l.rView.right && mouse.v < l.rView.top)
      destination = -1;
    else
      destination = -9999;
    if (mouse.v != drawnAt.v || mouse.h != drawnAt.h) {
      // Redrawing the whole view wipes the previous drag image and mark. It is done only when the
      // pointer has moved, which limits the flicker.
      RefreshPlayListView();
      {
        ScopedClip clip(l.rView);
        TextFace(1);
        DrawDraggedPlayListRow(l.rView.left, static_cast<int16_t>(mouse.v - grab), source);
      }
      if (destination >= 0) {
        Rect r{};
        LRect(&r, Cell{destination, 0}, gView.list);
        if (r.top >= l.rView.top) {
          ForeColorRGB24(0x000000);
          const Rect mark = MakeRect(l.rView.left, r.top, l.rView.right - 4, r.top + 2);
          PaintRect(&mark);
        }
      }
      drawnAt = mouse;
    }
    PumpNativeEvents();
    PlatformWaitForEvent(16667);
  }
  RefreshPlayListView();
  return destination;
}

}  // namespace

namespace {

constexpr int16_t kRatingStringList = 104;
constexpr int16_t kRowMenuStringList = 1149;

int16_t PopUpRatingMenu() { return PopUpStringList(kRatingStringList, 0); }

}  // namespace

// Runs a choice from the row menu; row or column may be -1 when the click hit none. Opening on a
// comment or play order cell edits that cell, on any other it selects the entry and plays it. A
// value outside the menu does nothing.
void ApplyPlayListRowMenuItem(int16_t item, int16_t row, int16_t column) {
  JukeboxList* list = List();
  switch (item) {
    case kRowMenuOpen:
      if (column >= 0 && column < kPlayListColumnCount && GetPlayListEntry(list, row)) {
        if (list->columns[column].kind == kCommentColumn) {
          EditPlayListComment(nullptr, row, column);
          break;
        }
        if (list->columns[column].kind == kPlayOrderColumn) {
          EditPlayListPlayOrder(nullptr, row, column);
          break;
        }
      }
      if (row >= 0 && Hooks().playEntry) {
        SelectPlayListItem(row);
        Hooks().playEntry();
      }
      break;
    case kRowMenuPlay:
      if (row < 0) break;
      SelectPlayListItem(row);
      if (Hooks().playEntry) Hooks().playEntry();
      break;
    case kRowMenuAddFiles:
      if (row >= 0) SelectPlayListItem(row);
      if (!list->locked && Hooks().addFiles) Hooks().addFiles();
      break;
    case kRowMenuRemove:
      if (row < 0 || list->locked) break;
      // removeEntry takes no argument and works on the current entry, so the clicked row has to
      // become current first. Adding files selects the row first as well, if there was one.
      SelectPlayListItem(row);
      if (Hooks().removeEntry) Hooks().removeEntry();
      break;
    case kRowMenuReveal:
      if (const PlayListEntry* entry = GetPlayListEntry(list, row))
        RevealFileInFileViewer(entry->folderPath, entry->fileName);
      break;
    default: break;
  }
}

// Tries the kinds of click in turn: with Shift the text colour, with the second button the row
// menu, press and hold a drag, and otherwise a plain click. The first three return before LClick,
// so they do not go through the list manager's own selection.
int16_t ClickPlayListView(WindowRecord* window, bool mayDrag, Point local) {
  JukeboxList* list = List();
  if (!gView.list) return 1;
  const ListRecord& l = **gView.list;
  const int16_t row = GetPlayListRowAt(local);
  if (GetCocoaModifiers() & shiftKey) {
    if (PlayListEntry* entry = GetPlayListEntry(list, row)) {
      uint16_t colour = entry->textColourIndex;
      if (PopUpColourIndex(kColourPaletteId, &colour) && colour != entry->textColourIndex) {
        entry->textColourIndex = colour;
        list->modified = 1;
      }
    }
    RefreshPlayListView();
    return 1;
  }
  if (Button() >= 2) {
    const int16_t column = GetPlayListColumnAt(local);
    ApplyPlayListRowMenuItem(PopUpStringList(kRowMenuStringList, 0), row, column);
    RefreshPlayListView();
    return 1;
  }
  if (mayDrag && !list->locked && row >= 0 && local.h < l.rView.right && WaitForPressAndHold()) {
    SetCursorById(7);
    const int16_t dropped = TrackRowDrag(row);
    SetCursorById(40);
    // Takes -1, a drop above the first row, and refuses -9999, which stands for no drop.
    if (dropped >= -1 && dropped != row) {
      const int16_t target = PlayListDropTarget(row, dropped, list->entryCount);
      if (MovePlayListRow(list, row, dropped)) {
        SelectPlayListItem(target);
        RefreshPlayListView();
        RefreshPlayListHeader();
      }
    }
    return 1;
  }
  // A plain click: the list's own click (scroll bar, selection).
  const int16_t before = GetPlayListSelection();
  const bool doubleClick = LClick(local, 0, gView.list);
  if (GetPlayListSelection() < 0 && row < 0 && local.v >= l.rView.top && local.v < l.rView.bottom && local.h >= l.rView.left && local.h < l.rView.right && list->entryCount > 0) {
    // A click below the last row selects the last one.
    SetPlayListSelection(static_cast<int16_t>(list->entryCount - 1));
  }
  const Rect item = ItemRect(gView.listItem);
  // A click in the scroll bar was fully handled by LClick and must not be taken for a click on a
  // cell.
  if (local.h >= item.right - kScrollBarWidth) return 1;
  const int16_t now = GetPlayListSelection();
  if (now < 0) return 1;
  PlayListEntry* entry = GetPlayListEntry(list, now);
  // A column counts only when the click was on the selected row itself; a click below the last row
  // selects that row but must not open its address or its rating menu.
  const int16_t columnIndex = row == now && entry ? GetPlayListColumnAt(local) : static_cast<int16_t>(-1);
  if (const PlayListColumn* column = columnIndex >= 0 ? &list->columns[columnIndex] : nullptr) {
    switch (column->kind) {
      case kWebAddressColumn:
        if (entry->webAddress[0]) {
          const std::string address = WebAddressToOpen(entry->webAddress);
          if (!address.empty()) OpenURL(address.c_str());
          return 1;
        }
        break;
      case kMailAddressColumn:
        if (entry->mailAddress[0]) {
          std::printf("EnvoieMail not done\n");
          return 1;
        }
        break;
      case kRatingColumn:
        if (ApplyRatingChoice(entry, PopUpRatingMenu())) list->modified = 1;
        RefreshPlayListView();
        return 1;
      case kCommentColumn:
        if (!list->locked && doubleClick) {
          EditPlayListComment(window, now, columnIndex);
          return 1;
        }
        break;
      case kPlayOrderColumn:
        if (!list->locked && doubleClick) {
          EditPlayListPlayOrder(window, now, columnIndex);
          return 1;
        }
        break;
      default: break;
    }
  }
  // Only a change of selection opens an entry, so clicking the current one again does not restart
  // it. A double click goes to playEntry without opening the entry a second time.
  if (!doubleClick && now != before) SelectPlayListItem(now);
  else if (doubleClick && Hooks().playEntry) Hooks().playEntry();
  (void)window;
  return 1;
}

// ---- Sorting ----

void MarkCurrentEntryForSort() { MarkPlayListEntry(List(), GetPlayListSelection()); }

// Sorting moves entries to new indexes, so the selected one is found again by the mark that
// MarkCurrentEntryForSort set before. Only the index and highlight are updated; the entry is not
// opened again.
void RestoreSelectionAfterSort() {
  const int16_t index = FindMarkedPlayListEntry(List());
  RefreshPlayListView();
  SetPlayListSelection(index);
}

int16_t SortPlayList(int32_t criterion, bool ascending) {
  if (criterion < 0) return 1;
  MarkCurrentEntryForSort();
  SortPlayListEntries(List(), criterion, ascending);
  RestoreSelectionAfterSort();
  return 1;
}

void SortPlayListByColumn(WindowRecord*) {
  SetCursorById(39);
  JukeboxList* list = List();
  SortPlayList(ColumnSortCriterion(list->sortColumn), list->sortAscending != 0);
  list->modified = 1;
  SetCursorById(40);
}

// ---- Editing in place ----

namespace {

// The cell's text edited; true when it changed and was kept.
bool EditCellText(int16_t row, int16_t column, char* field, size_t size) {
  JukeboxList* list = List();
  if (list->locked || !GetPlayListEntry(list, row) || !gView.list) return false;
  Rect rect{};
  GetPlayListCellEditRect(row, column, &rect);
  if (RectWidth(rect) <= 0 || RectHeight(rect) <= 0) return false;
  // strnlen stops at the field's end, so a text that fills it without a terminating zero is still
  // read correctly.
  const std::string old(field, strnlen(field, size));
  std::string text = old;
  int16_t ending = kInlineEscape;
  {
    ListTextState textState;
    TextSize(std::max(9, gView.rowHeight * 10 / 16));
    ending = EditTextInline(rect, false, &text, nullptr, size, false, 0);
  }
  // The entry is found again: nothing may have moved it, but the field's
  // owner is the list.
  const bool changed = ending != kInlineEscape && text != old;
  if (changed) {
    // Clearing the whole field first and copying at most size - 1 bytes leaves it terminated: a
    // field of 32 keeps no more than 31 bytes, and nothing of a longer old text remains behind a
    // shorter new one.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
    list->modified = 1;
  }
  RefreshPlayListView();
  return changed;
}

}  // namespace

bool EditPlayListComment(WindowRecord* window, int16_t row, int16_t column) {
  PlayListEntry* entry = GetPlayListEntry(List(), row);
  if (!entry || !EditCellText(row, column, entry->comment, sizeof entry->comment)) return false;
  // Sorting may move the entry, so row and the entry pointer must not be used after this call.
  if (List()->sortColumn == kCommentColumn) SortPlayListByColumn(window);
  return true;
}

bool EditPlayListPlayOrder(WindowRecord* window, int16_t row, int16_t column) {
  PlayListEntry* entry = GetPlayListEntry(List(), row);
  if (!entry || !EditCellText(row, column, entry->playOrderText, sizeof entry->playOrderText)) return false;
  // The shown entry is opened again so that the new play order applies; a
  // wish to play carries over to it.
  if (row == List()->currentEntry && ScoreViewShown) SelectPlayListItem(row);
  // The sort comes last, because row names the edited entry only until the entries change places.
  // The duration column counts too, since opening the entry under a new play order can change what
  // that column shows.
  const int16_t sorted = List()->sortColumn;
  if (sorted == kPlayOrderColumn || sorted == kDurationColumn) SortPlayListByColumn(window);
  return true;
}
