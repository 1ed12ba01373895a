// The native look's boxes: window frames and their title bands, title-bar
// widgets, control frames (edit text, list box, focus ring, group), window
// regions, grow boxes and the frame margins.
//
// Window kinds 0 to 9 take a rectangle at the structure's origin with the
// content's size; control frames take content coordinates.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/float/float_drawing.h"
#include "graphics/float/smooth_shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "pictures/gworld_image.h"
#include "themes/native/native_colors.h"
#include "themes/native/native_look.h"
#include "themes/native/native_support.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"

namespace {

// Widens a 0xRRGGBB colour to 16-bit channels. Multiplying by 257 repeats the byte, so 0xFF
// becomes 0xFFFF and 0x80 becomes 0x8080; a shift by 8 would leave full white at 0xFF00.
RGBColor ToRGBColor(uint32_t rgb) {
  auto channel = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 257); };
  return RGBColor{channel(rgb >> 16), channel(rgb >> 8), channel(rgb)};
}

void FillGreyGradient(const Rect& r, float from, float to, uint16_t direction) {
  const float greys[2] = {from, to};
  FillNativeGreys(kSmoothRect, r, 0, greys, 2, direction);
}

void FrameGrey(const Rect& r, float width, float grey) { FrameNative(kSmoothRect, r, 0, width, GreyRGB(grey)); }

// The last pixel row of a band, as a line through its centre.
void BottomLine(const Rect& r, float width, float grey) {
  // The bottom edge is exclusive, so half a pixel above it is the centre of the last row: for a
  // bottom of 24 the line runs at 23.5 and stays inside the band.
  const float y = float(r.bottom) - 0.5f;
  LineNative(float(r.left), y, float(r.right), y, width, GreyRGB(grey));
}

// Makes the title band transparent before it is drawn (mode 2) and folds
// its alpha into the colours after (mode 3), so its corners blend.
void ClearBand(GraphicsPort* port, const Rect& band, int16_t mode) {
  // A frame without a top inset has an empty band, and there is then nothing to clear or fold.
  // Both calls must get the same band, one before the drawing and one after it.
  if (port && !IsEmpty(band)) FillGWorldRectRGBA(port, &band, 0, 0, 0, 0, mode);
}

// ---- Widget pictures: loaded once from the theme folder current at first use ----

struct WidgetPicture {
  const char* file;
  GraphicsPort* world;
};
// The order is the family index that FamilyIndex returns: 0 close, 1 collapse, 2 zoom. Reordering
// the entries means changing FamilyIndex and DrawWidgetGlyph with them.
WidgetPicture gWidgetPictures[3] = {
    {"MacWidgetClose.png", nullptr}, {"MacWidgetCollapse.png", nullptr}, {"MacWidgetZoomout.png", nullptr}};

// Vector glyphs of the hover state, drawn when the theme has no picture:
// a cross, a bar, a plus, in a dark shade of the family.
void DrawWidgetGlyph(int family, const Rect& r) {
  const float w = float(r.right - r.left), h = float(r.bottom - r.top);
  // Half the glyph's reach is a share of the widget's width, so it scales with it: 13 pixels give
  // 2.86, 8 pixels give 1.76.
  const float cx = float(r.left) + w / 2, cy = float(r.top) + h / 2, a = w * 0.22f;
  const uint32_t ink = family == 0 ? 0x4D0000 : family == 1 ? 0x995700 : 0x006500;
  // A tenth of the width, but at least one pixel: 1.3 for a 13-pixel widget, while 8 pixels would
  // give 0.8 and are raised to 1.
  const float pen = std::max(1.0f, w / 10);
  if (family == 0) {
    LineNative(cx - a, cy - a, cx + a, cy + a, pen, ink);
    LineNative(cx - a, cy + a, cx + a, cy - a, pen, ink);
  } else {
    LineNative(cx - a * 1.2f, cy, cx + a * 1.2f, cy, pen, ink);
    if (family == 2) LineNative(cx, cy - a * 1.2f, cx, cy + a * 1.2f, pen, ink);
  }
}

void DrawWidgetPicture(int family, const Rect& r) {
  WidgetPicture& picture = gWidgetPictures[family];
  // Folder and file name are joined without a separator, so the folder path has to end in one. The
  // path is also needed for the message at the end.
  const std::string path = std::string(GetCurrentThemeFolderPath()) + picture.file;
  // With no theme folder nothing is loaded. A failed load leaves the world null, so the next hover
  // drawing tries again; a loaded picture is kept even if the theme folder changes later.
  if (!picture.world && GetCurrentThemeFolderPath()[0]) picture.world = LoadImageFileAsGWorld(path.c_str());
  if (picture.world) {
    // Over the widget's fill: the picture's transparent parts leave it seen.
    // The copy composites only into a port that keeps alpha; a window's
    // opaque port is blended into the same way for the call.
    GraphicsPort* port = GetQDThePort();
    if (!port) return;
    // The port's mode and alpha flag are saved here and put back in reverse order after the copy.
    // Leaving without restoring them would change how later drawing into the same port blends.
    const uint8_t mode = SetPortStructureMode(port, 1);
    const auto alpha = port->GWorldAlphaFlag;
    port->GWorldAlphaFlag = 1;
    const Rect source = picture.world->PortBits.bounds;
    CopyGWorldScaled(picture.world, &source, &r, true);
    port->GWorldAlphaFlag = alpha;
    SetPortStructureMode(port, mode);
    return;
  }
  std::printf("OxelMacDrawThemeTitleBarWidget : err:  %s\n", path.c_str());
  DrawWidgetGlyph(family, r);
}

// ---- Window titles ----

// Drops control characters; a text running past `room` less the width of
// "..." loses whole UTF-8 characters from its front until it fits there,
// and "..." goes first.
std::string FitTitle(const char* title, float room, bool* cut) {
  // A null title is treated as an empty one.
  std::string text(title ? title : "");
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  *cut = false;
  const float dots = MeasureUTF8CStringWidth("...");
  // The width of the dots is held back even for a text that would fit without them. With a room of
  // 100 and dots of 10, a text 95 wide is cut until it is at most 90.
  if (MeasureUTF8CStringWidth(text.c_str()) <= room - dots) return text;
  *cut = true;
  while (!text.empty() && MeasureUTF8CStringWidth(text.c_str()) > room - dots) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so they go together with the lead byte
    // before them: the two bytes of an accented letter are erased in one step. Starting at 1
    // ensures progress on malformed text too, so the loop ends.
    size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    text.erase(0, n);
  }
  // The dots are not part of the result; the caller draws them when `cut` is set.
  return text;
}

void DrawWindowTitle(int16_t kind, const Rect* rect, uint32_t state, uint32_t attributes, const char* title,
                     int16_t height) {
  const Rect band = MakeRect(rect->left, rect->top, rect->right, rect->top + height);
  // The title may not start left of this limit: 8 pixels after the rightmost widget present, or
  // after the band's edge if there is none. For kind 0 at left 0, a zoom box ends at 62 and the
  // limit becomes 70.
  int limit = band.left + 8;
  for (int16_t widget : {kThemeWidgetCloseBox, kThemeWidgetCollapseBox, kThemeWidgetZoomBox}) {
    Rect w;
    if (GetMacTitleBarWidgetRect(kind, rect, attributes, widget, &w)) limit = std::max(limit, w.right + 8);
  }
  // Room for the proxy icon, which is drawn from 20 to 2 pixels before the text. With the limit of
  // 70 above, the text starts at 96 or later and the icon at 76 or later, clear of the zoom box.
  if (attributes & kThemeWindowHasProxyIcon) limit += 26;
  char name[256] = {0};
  int16_t size = 0;
  if (GetSystemThemeFontName("kThemeMenuTitleFont", name, &size, nullptr) == 0 || !name[0]) {  // 1: known
    std::snprintf(name, sizeof name, "%s", "LucidaGrande");
    size = 12;
  }
  if (size <= 0) size = 12;
  // A low band, such as the 12 pixels of kind 8, takes smaller text whatever size the theme's font
  // asks for.
  if (height < 16) size = 10;
  int16_t font = 0;
  GetFNum(name, &font);
  // Font, size and face must be set before the widths are measured below, since the measuring
  // calls are given nothing but the text.
  TextFont(font);
  TextSize(size);
  TextFace(0);
  const NativeLookColors& c = NativeColors();
  const RGBColor ink = ToRGBColor(state == kThemeStateActive ? c.titleTextActive : c.titleTextInactive);
  RGBForeColor(&ink);
  // Puts the baseline 0.4 of the text size below the band's middle, so the letters look centred:
  // size 12 in a band from 0 to 24 gives 16.8.
  const float baseline = float(size) * 0.4f + float(band.top + band.bottom) / 2;
  bool cut = false;
  const float width = MeasureUTF8CStringWidth(title ? title : "");
  // Centred on the whole band, then pushed right if it would run into the widgets. In a band from
  // 0 to 300 with a limit of 70, a title 100 wide starts at 100, while one 280 wide would start at
  // 10 and is moved to 70, which leaves it a room of 230.
  float x = float(band.left + band.right) / 2 - width / 2;
  if (x < float(limit)) x = float(limit);
  std::string text = FitTitle(title, float(band.right) - x, &cut);
  if (attributes & kThemeWindowHasProxyIcon) {
    const Rect icon = MakeRect(int(x) - 20, band.top + 4, int(x) - 2, band.top + 22);
    DrawMacProxyIcon(&icon, state == kThemeStateActive);
  }
  MoveToF(x, baseline);
  // The text is given no position of its own, so it follows the dots from where the pen stands
  // after them.
  if (cut) DrawUTF8CString("...");
  DrawUTF8CString(text.c_str());
  MarkDirty(band);
}

// Any widget code not named here gets the close colours, matching the fallback to 0 in
// FamilyIndex. The two functions must group the codes alike, or a widget would show another one's
// picture.
const NativeWidgetFamily& FamilyOf(int16_t widget) {
  if (widget == kThemeWidgetZoomBox || widget == kThemeWidgetAlternateZoom) return kNativeZoomWidget;
  if (widget == kThemeWidgetCollapseBox) return kNativeCollapseWidget;
  return kNativeCloseWidget;
}

int FamilyIndex(int16_t widget) {
  if (widget == kThemeWidgetCollapseBox) return 1;
  if (widget == kThemeWidgetZoomBox || widget == kThemeWidgetAlternateZoom) return 2;
  return 0;
}

}  // namespace

// Kinds without a case keep zero margins, and a null `out` is ignored.
void GetMacFrameMargins(int16_t kind, SkinFrameMargins* out) {
  if (!out) return;
  *out = SkinFrameMargins{};
  // The order here is left, top, right, bottom, whereas a port's StructureInsets begin with top
  // and then left.
  auto set = [out](int16_t l, int16_t t, int16_t r, int16_t b) {
    out->left = l, out->top = t, out->right = r, out->bottom = b;
  };
  switch (kind) {
    case 0: case 2: case 4:
      set(1, 24, 1, 1);
      out->further[0] = 6;  // the fifth and sixth values
      out->further[1] = 6;
      break;
    case 1: case 3: case 6: set(4, 4, 4, 4); break;
    case 5: case 7: set(1, 1, 1, 1); break;
    case 8: set(0, 12, 0, 0); break;
    case 9: set(10, 0, 0, 0); break;
    case kSkinEditTextFrame: set(3, 3, 3, 3); break;
    case kSkinListBoxFrame: set(2, 2, 2, 2); break;
    case kSkinFocusRing: set(4, 4, 4, 4); break;
    default: break;
  }
}

int16_t OxelMacDrawThemeBox(bool inStructure, bool, const Rect* rectIn, bool addTitleExtra, int16_t kind,
                            uint32_t state, uint16_t adornment) {
  if (!rectIn) return 0;
  // Callers pass the port's own rectangle, which the structure mode below
  // widens by the insets: the frame is measured from the rectangle as given.
  const Rect given = *rectIn;
  const Rect* rect = &given;
  // Window kinds and control kinds are told apart here once; the choice decides the drawing mode,
  // the coordinates and the return value below.
  const bool window = kind >= 0 && kind <= 9;
  if (!window && (kind < kSkinEditTextFrame || kind > kSkinBackTab)) {
    std::printf("OxelMacDrawThemeBox type %d not processed\n", kind);
    return 0;
  }
  // Control frames are given in content coordinates and always drawn in
  // structure mode; window frames use the caller's choice.
  NativeDrawScope scope(inStructure || !window);
  GraphicsPort* port = scope.port();
  // A window kind reports 1 even with no port to draw on, so the result tells the kind of frame
  // and not whether anything was drawn.
  if (!port) return window ? 1 : 0;
  PenNormal();
  const NativeLookColors& c = NativeColors();
  Rect insets;
  GetSkinFrameInsets(kind, addTitleExtra, &insets);
  // The origin stays and the size grows by the insets on both sides. With insets of 1, 24, 1 and 1
  // (left, top, right, bottom), a 200 by 100 rectangle at 0, 0 gives a frame of 202 by 125.
  const Rect frame = MakeRect(rect->left, rect->top, rect->right + insets.left + insets.right,
                              rect->bottom + insets.top + insets.bottom);
  // The band's height and the side strip's width come from the port's own insets, while the
  // frame's size comes from the insets looked up for the kind.
  const int16_t top = port->StructureInsets[0], left = port->StructureInsets[1];
  const Rect band = MakeRect(frame.left, frame.top, frame.right, frame.top + top);
  const bool active = state == kThemeStateActive;
  // Window rectangles are already in structure coordinates; a control's content rectangle has to
  // be shifted by the insets.
  const Rect r = window ? *rect : ToStructure(*rect);
  switch (kind) {
    case 0: case 2: case 4: {
      ClearBand(port, band, 2);
      MarkDirty(frame);
      if (active) {
        FillGreyGradient(band, c.activeTitleTop, c.activeTitleBottom, 0);
        FrameGrey(band, 0.65f, c.activeTitleLine);
        BottomLine(band, 0.65f, c.activeTitleLine);
      } else {
        FillGreyGradient(band, c.inactiveTitleTop, c.inactiveTitleBottom, 0);
        BottomLine(band, 1.0f, c.inactiveTitleLine);
      }
      // The body's frame starts on the band's last row, so its top edge falls on the line just
      // drawn there and no second line appears below it. For a band from 0 to 24 it starts at 23.
      FrameGrey(MakeRect(frame.left, band.bottom - 1, frame.right, frame.bottom), 1.0f,
                active ? c.activeTitleLine : c.inactiveOutline);
      ClearBand(port, band, 3);
      break;
    }
    case 1: case 3: case 5: case 6: {
      ClearBand(port, band, 2);
      MarkDirty(frame);
      // The wide background border goes first and the thin outline over it; the other way round
      // the outline would be covered. Insets of 4 give a border 5 wide.
      FrameGrey(frame, float(std::max(insets.bottom, insets.right) + 1), c.windowBackground);
      FrameGrey(frame, 1.0f, c.dialogOutline);
      ClearBand(port, band, 3);
      break;
    }
    case 7:
      MarkDirty(frame);
      FrameGrey(frame, float(std::max(insets.bottom, insets.right) + 1), c.windowBackground);
      FrameGrey(frame, 1.0f, 0.0f);
      break;
    case 8: {
      // Just the title strip along the top is drawn and marked dirty for this kind; there is no
      // outline around the content.
      const Rect utility = MakeRect(frame.left, frame.top, frame.right, frame.top + top);
      FillGreyGradient(utility, c.utilityTitleTop, c.utilityTitleBottom, 1);
      BottomLine(utility, 1.0f, c.utilityTitleLine);
      MarkDirty(utility);
      break;
    }
    case 9: {
      // The same strip turned on its side: it takes the left inset as its width and runs the full
      // height, with its closing line in the last column.
      const Rect utility = MakeRect(frame.left, frame.top, frame.left + left, frame.bottom);
      FillGreyGradient(utility, c.utilityTitleTop, c.utilityTitleBottom, 0);
      const float x = float(utility.right) - 0.5f;
      LineNative(x, float(utility.top), x, float(utility.bottom), 1.0f, GreyRGB(c.utilityTitleLine));
      MarkDirty(utility);
      break;
    }
    case kSkinEditTextFrame: {
      // Two nested one-pixel frames, one and two pixels outside the control, within the margin of
      // 3 that GetMacFrameMargins gives this kind.
      const Rect outer = Outset(r, 2), inner = Outset(r, 1);
      FrameGrey(outer, 1.0f, c.editTextOuter);
      FrameGrey(inner, 1.0f, c.editTextInner);
      MarkDirty(outer);
      break;
    }
    case kSkinListBoxFrame: {
      const Rect outer = Outset(r, 1);
      FrameGrey(outer, 1.0f, c.listBoxFrame);
      MarkDirty(outer);
      break;
    }
    case kSkinFocusRing: {
      Rect ring = Outset(r, 2);
      if (adornment & kThemeAdornmentFocus) {
        FrameNative(kSmoothRoundRect, ring, 2, 4, c.focusColour);
      } else {
        // Without the focus adornment the ring is drawn in grey and one pixel further out, so 3
        // pixels from the control instead of 2.
        ring = Outset(ring, 1);
        FrameNative(kSmoothRoundRect, ring, 2, 4, GreyRGB(c.focusGrey));
      }
      MarkDirty(ring);
      break;
    }
    case kSkinPrimaryGroup: {
      FrameNative(kSmoothRoundRect, r, 3, 1, GreyRGB(c.groupOuter));
      // The second frame, moved one pixel right and down, is drawn over the first for an etched
      // look. The dirty rectangle is one pixel larger on those sides to take in both.
      const Rect moved = MakeRect(r.left + 1, r.top + 1, r.right + 1, r.bottom + 1);
      FrameNative(kSmoothRoundRect, moved, 3, 1, GreyRGB(c.groupInner));
      MarkDirty(MakeRect(r.left, r.top, r.right + 1, r.bottom + 1));
      break;
    }
    case kSkinPushButton: DrawMacWidgetShape(kMacShapePushButton, state, 0, &r, -1, 3); break;
    case kSkinBevelButton: case kSkinBevelButtonOther: case kSkinBevelButtonThird:
      DrawMacWidgetShape(kMacShapePushButton, state, 0, &r, -1, 1);
      break;
    case kSkinFrontTab: DrawMacWidgetShape(kMacShapeTab, state, 1, &r, -1, 3); break;
    case kSkinBackTab: DrawMacWidgetShape(kMacShapeTab, state, 0, &r, -1, 3); break;
    default:
      // 1005: pop-up frames have no box of their own in this look.
      std::printf("OxelMacDrawThemeBox type %d not processed\n", kind);
      break;
  }
  return window ? 1 : 0;
}

void OxelMacDrawThemeWindowFrame(int16_t kind, const Rect* rectIn, uint32_t state, const ThemeWindowMetrics* metrics,
                                 uint32_t attributes, WindowTitleDrawingProc titleProc, void* titleText) {
  if (!rectIn) return;
  // A copy: the port's rectangle grows by the insets while the title is drawn.
  const Rect given = *rectIn;
  const Rect* rect = &given;
  // The box has to come first: it clears and refills the title band, and would wipe out widgets or
  // a title drawn before it.
  const int16_t drawn = OxelMacDrawThemeBox(true, false, rect, attributes & kThemeWindowHasGrow, kind, state, 0);
  if (attributes & kThemeWindowHasCloseBox)
    OxelMacDrawThemeTitleBarWidget(kind, rect, state, metrics, attributes, kThemeWidgetCloseBox);
  if (attributes & kThemeWindowHasFullZoom)
    OxelMacDrawThemeTitleBarWidget(kind, rect, state, metrics, attributes,
                                   (attributes & kThemeWindowAlternateZoom) ? kThemeWidgetAlternateZoom
                                                                            : kThemeWidgetZoomBox);
  if (attributes & kThemeWindowHasCollapseBox)
    OxelMacDrawThemeTitleBarWidget(kind, rect, state, metrics, attributes, kThemeWidgetCollapseBox);
  const GraphicsPort* port = GetQDThePort();
  // Control kinds return 0 from the box and so get no title.
  if (drawn != 1 || !(attributes & kThemeWindowHasTitleText) || !titleProc || !port) return;
  const int16_t height = port->StructureInsets[0];
  // Too low for text. This also keeps titles off frames whose title strip is at the side and whose
  // top inset is zero.
  if (height < 9) return;
  NativeDrawScope scope(true);
  // The native look draws the title itself: the title data is its UTF-8
  // text, and the procedure only says that a title is wanted.
  DrawWindowTitle(kind, rect, state, attributes, static_cast<const char*>(titleText), height);
}

// Computes where a widget lies, for drawing, for the title's left limit and for the window
// regions, so a change here moves all three together. `out` may be null for a mere test, and is
// emptied first so that a false result leaves no stale rectangle.
bool GetMacTitleBarWidgetRect(int16_t kind, const Rect* rect, uint32_t attributes, int16_t widget, Rect* out) {
  if (out) *out = Rect{0, 0, 0, 0};
  if (!rect) return false;
  // Slots are fixed per widget: a window without a close box keeps its collapse box in the second
  // place.
  int slot = 0;
  switch (widget) {
    case kThemeWidgetCloseBox:
      if (!(attributes & kThemeWindowHasCloseBox)) return false;
      slot = 0;
      break;
    case kThemeWidgetCollapseBox:
      if (!(attributes & kThemeWindowHasCollapseBox)) return false;
      slot = 1;
      break;
    case kThemeWidgetZoomBox:
      if (!(attributes & kThemeWindowHasFullZoom)) return false;
      slot = 2;
      break;
    default: return false;  // the alternative zoom and the title icon have none
  }
  Rect r;
  if (kind == kThemeUtilitySideWindow) {
    // On the side strip the widgets are stacked downwards, 8 pixels high and 12 apart: for a top
    // of 0 they start at 2, 14 and 26.
    const int y = rect->top + 2 + 12 * slot;
    r = MakeRect(rect->left, y, rect->left + 8, y + 8);
  } else {
    SkinFrameMargins m;
    GetMacFrameMargins(kind, &m);
    const bool utility = kind == kThemeUtilityWindow;
    const int size = utility ? 8 : 13, step = utility ? 12 : 20;
    // For kind 0 at left 0 the margin of 1 is taken from 10, so the widgets start at 9, 29 and 49.
    // For the utility window, with no left margin, they start at 4, 16 and 28.
    const int x = rect->left + (utility ? 4 : 10) - m.left + step * slot;
    const int y = rect->top + (utility ? 1 : 4);
    r = MakeRect(x, y, x + size, y + size);
  }
  if (out) *out = r;
  return true;
}

int16_t OxelMacDrawThemeTitleBarWidget(int16_t kind, const Rect* rect, uint32_t state, const ThemeWindowMetrics*,
                                       uint32_t attributes, int16_t widget) {
  Rect r;
  // A widget without a rectangle draws nothing and gives the same 0 as one that was drawn, so the
  // result can't tell them apart.
  if (!GetMacTitleBarWidgetRect(kind, rect, attributes, widget, &r)) return 0;
  NativeDrawScope scope(true);
  const NativeWidgetFamily& family = FamilyOf(widget);
  const bool utility = kind == kThemeUtilityWindow || kind == kThemeUtilitySideWindow;
  uint32_t fill = family.fill, frame = family.frame;
  // The order of the tests matters: an active utility window is caught here and gets the grey of
  // an inactive one, though hover and press still show its colours. Any state other than inactive,
  // active or rollover counts as pressed.
  if (state == kThemeStateInactive || (state == kThemeStateActive && utility)) {
    fill = frame = kNativeWidgetInactive;
  } else if (state == kThemeStateRollover) {
    fill = family.rolloverFill;
  } else if (state != kThemeStateActive) {
    fill = family.pressedFill;
  }
  FillNative(kSmoothOval, r, 0, &fill, 1);
  FrameNative(kSmoothOval, r, 0, 0.5f, frame);
  const bool modifiedClose = widget == kThemeWidgetCloseBox && (attributes & kThemeWindowCloseBoxModified);
  // The black dot of a modified document takes precedence over the hover picture. Drawn 4 pixels
  // in from each side, it is 5 pixels across in a 13-pixel widget.
  if (modifiedClose) {
    const uint32_t black = 0x000000;
    FillNative(kSmoothOval, Outset(r, -4), 0, &black, 1);
  } else if (state == kThemeStateRollover) {
    DrawWidgetPicture(FamilyIndex(widget), r);
  }
  MarkDirty(r);
  return 0;
}

void RedrawMacTitleBarWidget(WindowRecord* window, int16_t partCode, uint32_t state) {
  int16_t widget;
  switch (partCode) {
    case 6: widget = kThemeWidgetCloseBox; break;
    case 7: case 8: widget = kThemeWidgetZoomBox; break;
    case 10: widget = kThemeWidgetCollapseBox; break;
    default: return;
  }
  const ThemeHostProcs& host = ThemeHost();
  // The host may not have supplied these procedures, and nothing is redrawn without them.
  if (!window || !host.GetWindowPort || !host.GetWindowThemeFrame) return;
  GraphicsPort* port = host.GetWindowPort(window);
  int16_t kind = 0;
  Rect content{};
  // The host's own state for the window is read but not used: the widget is drawn in the state the
  // caller passed.
  uint32_t ignored = 0, attributes = 0;
  if (!port || !host.GetWindowThemeFrame(window, &kind, &content, &ignored, &attributes)) return;
  // Makes the window's port current for the drawing, as the widget code draws on the current port;
  // the earlier one comes back when the function ends.
  ScopedPort saved(port);
  if (widget == kThemeWidgetZoomBox && (attributes & kThemeWindowAlternateZoom)) widget = kThemeWidgetAlternateZoom;
  OxelMacDrawThemeTitleBarWidget(kind, &content, state, nullptr, attributes, widget);
}

int16_t GetMacWindowRegion(int16_t kind, const Rect* rect, uint32_t, const ThemeWindowMetrics*, uint32_t attributes,
                           int16_t regionCode, RegionHandle region) {
  int16_t widget;
  switch (regionCode) {
    case kThemeCloseBoxRgn: widget = kThemeWidgetCloseBox; break;
    case kThemeZoomBoxRgn: widget = kThemeWidgetZoomBox; break;
    case kThemeCollapseBoxRgn: widget = kThemeWidgetCollapseBox; break;
    case kThemeTitleProxyIconRgn: widget = kThemeWidgetTitleIcon; break;
    default: return -1;  // the frame's other regions: the caller's geometry
  }
  // Checked after the code, so an unhandled region code still gives -1 when the region is null.
  if (!region) return paramErr;
  SkinFrameMargins m;
  GetMacFrameMargins(kind, &m);
  Rect r;
  // Taking off the margins turns structure coordinates into content ones. The close box of kind 0
  // at 0, 0 lies at 9, 4 and becomes 8, -20, above the content's top edge. A widget that is
  // absent, and the title icon, which has no rectangle, give an empty region and still noErr.
  if (GetMacTitleBarWidgetRect(kind, rect, attributes, widget, &r))
    SetRectRgn(region, static_cast<int16_t>(r.left - m.left), static_cast<int16_t>(r.top - m.top),
               static_cast<int16_t>(r.right - m.left), static_cast<int16_t>(r.bottom - m.top));
  else
    SetRectRgn(region, 0, 0, 0, 0);
  return noErr;
}

void DrawMacGrowBox(Point origin, int16_t direction, bool small, uint32_t state) {
  Rect bounds;
  // Any error from the bounds call means there is no area to fill, so nothing is drawn or marked.
  if (GetThemeStandaloneGrowBoxBounds(origin, direction, small, &bounds) != 0) return;
  NativeDrawScope scope(true);
  const Rect r = ToStructure(bounds);
  const NativeLookColors& c = NativeColors();
  // One grey makes a flat fill. States other than inactive, pressed included, take the grip's
  // grey.
  FillNativeGreys(kSmoothRect, r, 0, state == kThemeStateInactive ? &c.growBoxPlain : &c.growBoxGrip, 1);
  MarkDirty(r);
}

void DrawMacNoGrowBox(Point origin, int16_t direction, bool small) {
  Rect bounds;
  if (GetThemeStandaloneGrowBoxBounds(origin, direction, small, &bounds) != 0) return;
  NativeDrawScope scope(true);
  const Rect r = ToStructure(bounds);
  FillNativeGreys(kSmoothRect, r, 0, &NativeColors().growBoxPlain, 1);
  MarkDirty(r);
}

void DrawMacScrollBarArrows() {}

void EraseMacBackground(const Rect* rect) {
  if (!rect) return;
  NativeDrawScope scope(true);
  const Rect r = ToStructure(*rect);
  FillNativeGreys(kSmoothRect, r, 0, &NativeColors().windowBackground, 1);
  MarkDirty(r);
}

// Opens no drawing scope and doesn't convert the rectangle, so the caller must already be in
// structure mode, as DrawWindowTitle is.
void DrawMacProxyIcon(const Rect* rect, bool active) {
  if (!rect || IsEmpty(*rect)) return;
  // A sheet of paper with a folded corner; an inactive window's at half
  // opacity over the title band's grey.
  const Rect& r = *rect;
  const uint32_t band = GreyRGB(NativeColors().inactiveTitleTop);
  // Averages each 8-bit channel with the band's grey, which gives the half-opaque look without
  // alpha. Masking each channel first keeps a sum from spilling into its neighbour: 0xFF with 0xF0
  // gives 0xF7.
  auto half = [band](uint32_t c) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) out |= ((((c >> shift) & 0xFF) + ((band >> shift) & 0xFF)) / 2) << shift;
    return out;
  };
  const uint32_t paper = active ? 0xFFFFFF : half(0xFFFFFF), edge = active ? 0x7F7F7F : half(0x7F7F7F);
  // A third of the width but at least 3 pixels, so a small icon still shows its fold; the title's
  // 18-pixel icon gets 6.
  const int fold = std::max(3, (r.right - r.left) / 3);
  FillNative(kSmoothRect, r, 0, &paper, 1);
  FrameNative(kSmoothRect, r, 0, 1, edge);
  LineNative(float(r.right - fold), float(r.top), float(r.right), float(r.top + fold), 1, edge);
  MarkDirty(*rect);
}
