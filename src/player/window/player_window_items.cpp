/*
 * Draws the player window's items and computes their rectangles, icons and texts. A drawing
 * function looks up the item's rectangle, returns when it is empty, sets up an ItemDrawingState,
 * erases with a background and then draws. What appears follows shared state read at that moment:
 * PlayMode, PlayerVolume, ScoreViewShown, the playing hook and the application list with its lock.
 * Geometry and text building are kept in functions that take their input as parameters, so drawing
 * and highlighting work from the same boxes.
 */
#include "player/window/player_window_items.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/value_text.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/view/band_drawing.h"
#include "player/view/view_drawing.h"
#include "player/window/application_commands.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/play_list_view.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_record.h"

namespace {

// The window's items by number.
enum : int16_t {
  kHeaderItem = 4, kHelpItem, kNewListItem, kOpenListItem, kSaveListItem, kSaveListAsItem, kAudioSettingsItem,
  kAddFilesItem = 13, kAddFolderItem, kRemoveItem, kPlayModeItem, kPlayItem, kStopItem,
  kBandItem = 20, kGrowBoxItem, kSplitterItem = 23
};

constexpr RGBColor kBoxFrame{0x6000, 0x6000, 0xB000};
constexpr RGBColor kBoxMark{0xC000, 0xC000, 0xF000};
constexpr RGBColor kBoxHot{0xFFFF, 0, 0};
constexpr size_t kHeaderTextBytes = 512;

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// A null window stands for the list view's dialog, which may itself be null.
DialogRecord* Dialog(WindowRecord* window) { return window ? AsDialog(window) : GetPlayListViewDialog(); }

// Without a dialog the rectangle stays all zero, which IsEmpty reports as empty. One emptiness
// test in the callers therefore covers a closed window as well as an item with no area.
Rect ItemRect(WindowRecord* window, int16_t item) {
  Rect r{};
  if (DialogRecord* dialog = Dialog(window)) GetDialogItemRect(dialog, item, &r);
  return r;
}

// The player's background: the dark green until a colour scheme says
// otherwise.
RGBColor Background() {
  // Pure black counts as "no colour set", so a black PlayerBackColour also comes out as the dark
  // green.
  const RGBColor& c = PlayerBackColour;
  if (c.red == 0 && c.green == 0 && c.blue == 0) return RGBColor{0x0A00, 0x2E00, 0x0200};
  return c;
}

void EraseWithBackground(const Rect& r) {
  const RGBColor c = Background();
  EraseRectWithColor(&r, &c);
}

// The hook is optional; while it is unset the player counts as not playing.
bool IsPlayingWanted() {
  const PlayerWindowHooks& hooks = GetPlayerWindowHooks();
  return hooks.isPlaying && hooks.isPlaying();
}

bool ListLocked() { return GetApplicationJukeboxList()->locked != 0; }

// The port's pen and text put back after an item's drawing.
class ItemDrawingState {
 public:
  // Only font and size are remembered. With no current port the defaults, font 0 and size 9, are
  // what the destructor sets.
  ItemDrawingState() {
    GraphicsPort* port = GetCurrentPort();
    if (port) {
      font_ = GetPortTextFont(port);
      size_ = GetPortTextSize(port);
    }
  }
  // Pen, face and colours go back to fixed values (normal pen, plain text, black on white), not to
  // what they were before. Code that runs after a nested ItemDrawingState has ended must set its
  // face and colours again.
  ~ItemDrawingState() {
    PenNormal();
    TextFont(font_);
    TextSize(size_);
    TextFace(0);
    ForeColorRGB24(0x000000);
    BackColorRGB24(0xFFFFFF);
  }
  ItemDrawingState(const ItemDrawingState&) = delete;
  ItemDrawingState& operator=(const ItemDrawingState&) = delete;

 private:
  int16_t font_ = 0;
  float size_ = 9;
};

void DrawHeaderBox(bool on, bool zoom) {
  DialogRecord* dialog = GetPlayListViewDialog();
  if (!dialog) return;
  Rect header{};
  GetDialogItemRect(dialog, kHeaderItem, &header);
  if (IsEmpty(header)) return;
  // The box is derived from the header item of the list view's dialog, whichever window the caller
  // was drawing.
  const Rect box = zoom ? GetHeaderZoomBoxRect(header) : GetHeaderCloseBoxRect(header);
  ItemDrawingState state;
  if (on)
    EraseRectWithColor(&box, &kBoxHot);
  else
    EraseWithBackground(box);
  RGBForeColor(&kBoxFrame);
  FrameRect(&box);
  RGBForeColor(&kBoxMark);
  PenSize(2, 2);
  // The pen hangs right of and below its position, so strokes start 2 further left to sit centred.
  // For a box from 8 to 28 the inner edges are 12 and 24; a stroke from 10 to 24 with the 2 pixel
  // pen covers 10 to 26, leaving 2 pixels on both sides.
  const Rect in = MakeRect(box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
  // Zoom is marked by one bar along the bottom, close by two crossing diagonals.
  if (zoom) {
    MoveTo(static_cast<int16_t>(in.left - 2), in.bottom);
    LineTo(in.right, in.bottom);
  } else {
    MoveTo(static_cast<int16_t>(in.left - 2), static_cast<int16_t>(in.top - 2));
    LineTo(in.right, in.bottom);
    MoveTo(in.right, static_cast<int16_t>(in.top - 2));
    LineTo(static_cast<int16_t>(in.left - 2), in.bottom);
  }
}

}  // namespace

// ---- Buttons ----

int16_t PlayerButtonIcon(int16_t item, int16_t playMode, bool playing, bool instanceRunning, bool scoreViewShown) {
  static const int16_t kModeIcons[6] = {147, 148, 149, 150, 151, 153};
  switch (item) {
    case kHelpItem: return 134;
    case kNewListItem: return 135;
    case kOpenListItem: return 136;
    case kSaveListItem: return 137;
    case kSaveListAsItem: return 154;
    case kAudioSettingsItem: return 138;
    case kAddFilesItem: return 130;
    case kAddFolderItem: return 144;
    case kRemoveItem: return 131;
    // A play mode outside 0 to 5 gives no icon instead of reading past the table.
    case kPlayModeItem: return playMode >= 0 && playMode <= 5 ? kModeIcons[playMode] : 0;
    // Three states: 128 when playing is not wanted, 159 when it is wanted and the instance runs,
    // 158 when it is wanted but the instance is not running.
    case kPlayItem: return !playing ? 128 : instanceRunning ? 159 : 158;
    case kStopItem: return 129;
    case kGrowBoxItem: return scoreViewShown ? 140 : 139;
    case kSplitterItem: return 141;
    default: return 0;
  }
}

bool DrawPlayerButton(WindowRecord* window, int16_t item, int16_t dh, int16_t dv) {
  // The range still holds numbers without an icon, such as the band's 20; those are turned away by
  // the icon 0 test below.
  if (item < kHelpItem || item > kSplitterItem) return false;
  Rect r = ItemRect(window, item);
  if (IsEmpty(r)) return false;
  const int16_t icon = PlayerButtonIcon(item, PlayMode, IsPlayingWanted(), IsInstancePlaying(), ScoreViewShown);
  if (icon == 0) return false;
  ItemDrawingState state;
  // The grow box beside the score view lies over the view's own colour.
  if (icon != 140) EraseWithBackground(r);
  // The offset comes after the erase, so the item's own place is cleared while the icon lands
  // moved by (dh, dv).
  OffsetRect(&r, dh, dv);
  PlotViewIcon(icon, &r);
  return true;
}

void DrawPlayerButtonItem(WindowRecord* window, int16_t item) {
  if (ListLocked()) {
    switch (item) {
      // These buttons are erased, not just skipped, so an icon drawn before the list was locked
      // disappears.
      case kSaveListItem: case kSaveListAsItem: case kAddFilesItem: case kAddFolderItem: case kRemoveItem: {
        const Rect r = ItemRect(window, item);
        if (!IsEmpty(r)) EraseWithBackground(r);
        return;
      }
      default: break;
    }
  }
  DrawPlayerButton(window, item, 0, 0);
}

void RedrawGrowBoxOnColour(uint32_t rgb) {
  // The null window selects the list view's dialog. The icon choice must stay in step with
  // kGrowBoxItem in PlayerButtonIcon.
  const Rect r = ItemRect(nullptr, kGrowBoxItem);
  if (IsEmpty(r)) return;
  ItemDrawingState state;
  EraseRectWithRGB24(&r, rgb);
  PlotViewIcon(ScoreViewShown ? 140 : 139, &r);
}

// ---- The header ----

Rect GetHeaderCloseBoxRect(const Rect& header) {
  // A 20 pixel square centred vertically: a header from 0 to 40 gives top 10 and bottom 30.
  const int top = header.top + (RectHeight(header) - 20) / 2;
  return MakeRect(header.left + 8, top, header.left + 28, top + 20);
}

Rect GetHeaderZoomBoxRect(const Rect& header) {
  Rect r = GetHeaderCloseBoxRect(header);
  // Moving by 28 leaves an 8 pixel gap after the 20 pixel close box: 8 to 28 becomes 36 to 56.
  OffsetRect(&r, 28, 0);
  return r;
}

Rect GetHeaderReservedRect(const Rect& header) {
  const int top = header.top + (RectHeight(header) - 14) / 2;
  return MakeRect(header.right - 8 - 14, top, header.right - 8, top + 14);
}

std::string HeaderTitleText(const JukeboxList* list, const std::string& version) {
  std::string text;
  if (!list || list->filePath[0] == '\0') {
    text = "Cavelo Player " + version;
  } else {
    // Both fields are fixed arrays; strnlen stops at the array's end should one be filled without
    // a terminator.
    text = std::string(list->folderPath, strnlen(list->folderPath, sizeof list->folderPath)) +
           std::string(list->filePath, strnlen(list->filePath, sizeof list->filePath));
    if (list->modified) text += "\xE2\x9C\x93";
  }
  if (text.size() > kHeaderTextBytes) {
    // text[end] is the first byte to be dropped. If it continues a UTF-8 character, the cut moves
    // back to that character's lead byte and drops it whole. With the three-byte check mark at 511
    // to 513, byte 512 is a continuation, so the text is cut to 511 bytes.
    size_t end = kHeaderTextBytes;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

size_t HeaderTitleStart(const std::string& text, int16_t limit, int16_t (*measure)(const char*)) {
  // Whole characters are taken off the front until the tail and the dots fit. The dots' width is
  // counted even for the full text: width 100, dots 12 and limit 105 already lead to trimming.
  // When nothing fits, the result is the text's size and the tail is empty.
  const int dots = measure("...");
  size_t i = 0;
  while (i < text.size() && measure(text.c_str() + i) + dots > limit) {
    ++i;
    while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

int16_t HeaderTextWidth(const char* text) {
  // Rounded to the nearest pixel and clamped before the cast, because converting an out-of-range
  // float to int16_t is undefined.
  return static_cast<int16_t>(std::clamp(MeasureUTF8CStringWidth(text) + 0.5f, 0.0f, 32767.0f));
}

void DrawHeaderTitle(const std::string& text, const Rect& area, int baseline) {
  // The title is UTF-8 (the list's path, the modified mark): drawn as such,
  // not as the 8-bit system text.
  const int16_t limit = static_cast<int16_t>(RectWidth(area) - 8);
  const size_t start = HeaderTitleStart(text, limit, HeaderTextWidth);
  // A shortened title starts at the left edge and keeps its end, where the file name stands.
  if (start > 0) {
    MoveTo(area.left, static_cast<int16_t>(baseline));
    DrawUTF8CString(("..." + text.substr(start)).c_str());
  } else {
    const int16_t width = HeaderTextWidth(text.c_str());
    MoveTo(static_cast<int16_t>(area.left + (RectWidth(area) - width) / 2), static_cast<int16_t>(baseline));
    DrawUTF8CString(text.c_str());
  }
}

void DrawHeaderItem(WindowRecord* window, int16_t item) {
  const Rect header = ItemRect(window, item);
  if (IsEmpty(header)) return;
  ItemDrawingState state;
  EraseWithBackground(header);
  const std::string text = HeaderTitleText(GetApplicationJukeboxList(), GetVersionStringForTitle());
  TextFont(0);
  TextSize(16);
  TextFace(1);  // bold
  ForeColorRGB24(0xFFFFFF);
  const Rect zoom = GetHeaderZoomBoxRect(header);
  const Rect reserved = GetHeaderReservedRect(header);
  // The right edge is held at or beyond the left one. In a very narrow header the area has width
  // 0, the limit becomes -8, and HeaderTitleStart trims everything, so just "..." is drawn.
  const Rect area = MakeRect(zoom.right + 8, header.top, std::max<int>(zoom.right + 8, reserved.left - 8), header.bottom);
  FontInfoF info{};
  GetFontInfo(&info);
  // Half the ascent below the middle: a header from 0 to 40 with ascent 16 puts the baseline at
  // 28.
  const int baseline = (header.top + header.bottom) / 2 + static_cast<int>(info.ascent) / 2;
  DrawHeaderTitle(text, area, baseline);
  // The boxes come after the title: their own ItemDrawingState leaves plain face and black text
  // behind, which would spoil the title's bold white.
  HighlightCloseButton(false);
  HighlightZoomButton(false);
  if (ListLocked()) {
    // The 20 pixel lock reaches 18 pixels into the title's area, hence the erase before its icon
    // is plotted.
    const Rect lock = MakeRect(reserved.left - 26, reserved.top - 4, reserved.left - 6, reserved.top + 16);
    EraseWithBackground(lock);
    PlotViewIcon(kLockedListIconId, &lock);
  }
}

void HighlightCloseButton(bool on) { DrawHeaderBox(on, false); }
void HighlightZoomButton(bool on) { DrawHeaderBox(on, true); }

void DrawScoreViewToggleItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  if (IsEmpty(r)) return;
  ItemDrawingState state;
  EraseWithBackground(r);
  // Tested after the erase, so a locked list shows plain background here and no toggle.
  if (ListLocked()) return;
  const Rect icon = MakeRect(r.left + 5, r.top, r.right - 5, r.bottom);
  if (!IsEmpty(icon)) PlotViewIcon(ScoreViewShown ? 142 : 143, &icon);
}

void DrawBlankItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  if (IsEmpty(r)) return;
  ItemDrawingState state;
  EraseWithBackground(r);
}

// ---- Volume and totals ----

Rect GetVolumeBarRect(const Rect& item) { return MakeRect(item.left + 4, item.bottom - 16, item.right - 4, item.bottom - 6); }

int32_t PlayListTotalSeconds(const JukeboxList* list) {
  // Summed in 64 bits and capped at INT32_MAX, so a long list cannot wrap to a negative total. A
  // null list gives 0, and entries with a duration of 0 or less add nothing.
  int64_t total = 0;
  for (int16_t i = 0; list && i < list->entryCount; ++i) {
    const PlayListEntry* entry = GetPlayListEntry(const_cast<JukeboxList*>(list), i);
    if (entry && entry->duration > 0) total += entry->duration;
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

std::string FormatPlayListTotals(const std::string& format, int32_t count, const std::string& duration) {
  std::string out;
  // The placeholders are replaced by hand because the format is a message string: given to printf,
  // a surplus placeholder would read an argument that was not passed. "%%" yields one "%". With
  // count 3, "%%: %d of %d" becomes "%: 3 of %d"; a "%" at the very end is copied.
  bool countDone = false, durationDone = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char next = format[i + 1];
      if (next == 'd' && !countDone) {
        out += std::to_string(count);
        countDone = true;
        ++i;
        continue;
      }
      if (next == 's' && !durationDone) {
        out += duration;
        durationDone = true;
        ++i;
        continue;
      }
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

void DrawVolumeItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  if (IsEmpty(r)) return;
  ItemDrawingState state;
  EraseWithBackground(r);
  // The item has two uses: the volume bar while the score view is hidden, the list's totals while
  // it is shown.
  if (!ScoreViewShown) {
    Rect bar = GetVolumeBarRect(r);
    if (IsEmpty(bar)) return;
    ForeColorRGB24(0xFFFFFF);
    FrameRect(&bar);
    InsetRect(&bar, 1, 1);
    const int volume = std::clamp<int>(PlayerVolume, 0, 200);
    // Volume runs from 0 to 200 over the inside of the frame. An item from 0 to 110 has its bar at
    // 4 to 106, inside 5 to 105; volume 150 fills 75 pixels, up to 80. The clamp above keeps the
    // fill within the frame.
    bar.right = static_cast<int16_t>(bar.left + volume * (bar.right - bar.left) / 200);
    ForeColorRGB24(kVolumeFillColour);
    if (!IsEmpty(bar)) PaintRect(&bar);
    return;
  }
  const JukeboxList* list = GetApplicationJukeboxList();
  // An empty list or a single entry gets no totals, just the erased background.
  if (list->entryCount < 2) return;
  std::string format = GetPlayerMessageString(1);
  if (format.empty()) format = "%d entries, %s";
  char duration[128];
  FormatDuration(static_cast<uint32_t>(PlayListTotalSeconds(list)), duration, sizeof duration);
  const std::string text = FormatPlayListTotals(format, list->entryCount, duration);
  TextFont(0);
  TextFace(0);
  ForeColorRGB24(0xFFFFFF);
  // Sizes 14 down to 6 are tried until the text fits. If none does, the loop leaves 5, which has
  // not been set on the port yet; the TextSize after the loop applies it.
  int size = 14;
  for (; size > 5; --size) {
    TextSize(static_cast<float>(size));
    if (CStringWidth(text.c_str()) <= RectWidth(r)) break;
  }
  TextSize(static_cast<float>(size));
  MoveTo(r.left, static_cast<int16_t>(r.bottom - 6));
  DrawCString(text.c_str());
}

// ---- The information band ----

uint32_t BandTextColour(int16_t level) {
  // Each channel moves from the band's value towards 255 in whole-number steps. At level 50 red is
  // 10 + 245 * 50 / 100 = 132, green 150 and blue 128, giving 0x849680. The clamp keeps a channel
  // from spilling into its neighbour.
  const int l = std::clamp<int>(level, 0, 100);
  uint32_t rgb = 0;
  for (int shift : {16, 8, 0}) {
    const int back = static_cast<int>((kInfoBandColour >> shift) & 0xFF);
    rgb |= static_cast<uint32_t>(back + (255 - back) * l / 100) << shift;
  }
  return rgb;
}

void DrawInfoBandText(WindowRecord* window, const std::string& text, bool centred, int16_t level) {
  const Rect r = ItemRect(window, kBandItem);
  if (IsEmpty(r)) return;
  ItemDrawingState state;
  EraseRectWithRGB24(&r, kInfoBandColour);
  TextFont(0);
  TextSize(14);
  TextFace(0);
  ForeColorRGB24(BandTextColour(level));
  FontInfoF info{};
  GetFontInfo(&info);
  // Centres the span from ascent to descent: height 30, ascent 13 and descent 3 put the baseline
  // 20 below the top, with the text from 7 to 23.
  const int baseline = r.top + (RectHeight(r) + static_cast<int>(info.ascent) - static_cast<int>(info.descent)) / 2;
  const int16_t width = CStringWidth(text.c_str());
  // Text wider than the band starts at its left edge, so its beginning stays visible.
  const int left = centred ? r.left + std::max(0, (RectWidth(r) - width) / 2) : r.left + 4;
  MoveTo(static_cast<int16_t>(left), static_cast<int16_t>(baseline));
  DrawCString(text.c_str());
}
