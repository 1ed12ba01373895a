/*
 * Carries out the window messages for a standard window; StandardWindowDef hands each one to its
 * own function. wNew derives the class, frame kind and attribute bits from the procedure id and
 * stores them in the window record, where the later messages read them. wCalcRgns fills the
 * structure and content regions, which wHit needs before it can find anything. wDraw passes the
 * prepared title through TitleProc to DrawWindowTitleText. With noGui set, wNew picks the frame
 * kind without interface and the drawing messages do nothing.
 */
#include "ui/windows/standard_window_def.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/host/app_settings.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_pieces.h"
#include "themes/skins/skin_windows.h"
#include "themes/theme_manager.h"
#include "ui/windows/screens.h"

namespace {

constexpr FourCharTag kStateDataTag = MakeTag("Ask1");
constexpr FourCharTag kThemeStringTag = MakeTag("tstg");
constexpr int16_t kGrowDirection = 10;
constexpr int16_t kNoColourWindowIcon = -9997;  // the record's 'wcic' id without one

bool NoGui() { return GetLayerAppSettings().noGui != 0; }

// When known is false the other fields mean nothing, and the window keeps the class and frame kind
// it already had.
struct FrameChoice {
  bool known;
  int32_t windowClass;
  uint16_t frameKind;
  uint32_t bits;
};

// The procedure id's theme class, frame kind and attribute bits.
FrameChoice ChooseFrame(int16_t procID, bool dialog) {
  const int32_t documentOrDialog = dialog ? kThemeClassModal : kThemeClassDocument;
  switch (procID) {
    case 0:
    case 8:
      // Id 0 gives 0x0881 and id 8 gives 0x0899, that is, the bits 0x08 and 0x10 on top. Both
      // contain kWindowHasGrowBox (0x01).
      return {true, documentOrDialog, 0, 0x0800u | ((procID & 8) ? 0x99u : 0x81u)};
    case 1: return {true, kThemeClassModal, 1, 0x80};
    case 2: return {true, kThemeClassModal, 5, 0};
    case 3: return {true, kThemeClassModal, 6, 0};
    case 4: return {true, documentOrDialog, 0, 0x80};
    case 5: return {true, kThemeClassMovableModal, 2, 0x80};
    case 6: return {true, kThemeClassPlain, 7, 0};
    case 7: return {true, kThemeClassAlert, 3, 0};
    case 12: return {true, documentOrDialog, 0, 0x98};
    case 16: return {true, kThemeClassDocument, 0, 0x80};
    case 20: return {true, kThemeClassPlain, 1, 0};
    default: break;
  }
  // Only the odd ids of this range are floating windows. Id 1063 gives v = 39 (0x27), so 0x02 and
  // 0x04 are set, the bits become 0x89 and the title bar is on top. Id 1073 gives v = 49 (0x31),
  // so only 0x10 counts, the bits stay 0x80 and the title bar is at the side.
  if (procID >= 1057 && procID <= 1087 && (procID & 1)) {
    const int32_t v = procID - 1024;  // the variant bits
    uint32_t bits = 0x80;
    if (v & 0x02) bits |= 0x01;
    if (v & 0x0E) {
      if (v & 0x04) bits |= 0x08;
      if (v & 0x08) bits |= 0x10;
    }
    return {true, kThemeClassFloating, static_cast<uint16_t>((v & 0x10) ? kFrameKindFloatingSide : kFrameKindFloating),
            bits};
  }
  return {false, 0, 0, 0};
}

uint32_t FrameState(const WindowRecord* w) { return w->hilited ? kThemeStateActive : kThemeStateInactive; }

// Only the size is taken from PortRect; the position comes from ScreenPosition. A port 300 wide
// and 200 high at v 50, h 80 gives top 50, left 80, bottom 250, right 380.
Rect GlobalContent(const WindowRecord* w) {
  const Point at = w->port.ScreenPosition;
  const int32_t width = w->port.PortRect.right - w->port.PortRect.left;
  const int32_t height = w->port.PortRect.bottom - w->port.PortRect.top;
  return Rect{at.v, at.h, static_cast<int16_t>(at.v + height), static_cast<int16_t>(at.h + width)};
}

// The frame's insets (top, left, bottom, right in a Rect's order) when the
// theme's regions give none.
Rect FallbackInsets(uint16_t kind) {
  Rect insets{0, 0, 0, 0};
  GetSkinFrameInsets(static_cast<int16_t>(kind), false, &insets);
  return insets;
}

// The structure and content regions of the window (global coordinates).
void ThemeRegions(WindowRecord* w, RegionHandle structure, RegionHandle content) {
  // Either region may be null and is then skipped. When the theme call fails or leaves a region
  // empty, the content becomes the plain content rectangle and the structure comes from the skin.
  const Rect c = GlobalContent(w);
  const uint32_t state = FrameState(w);
  const bool haveContent =
      content && GetThemeWindowRegion(static_cast<int16_t>(w->frameKind), &c, state, nullptr, w->attributes,
                                      kThemeContentRgn, content) == 0 && !EmptyRgn(content);
  const bool haveStructure =
      structure && GetThemeWindowRegion(static_cast<int16_t>(w->frameKind), &c, state, nullptr, w->attributes,
                                        kThemeStructureRgn, structure) == 0 && !EmptyRgn(structure);
  if (content && !haveContent) RectRgn(content, &c);
  if (structure && !haveStructure) GetSkinWindowStructureRgn(static_cast<int16_t>(w->frameKind), false, &c, structure);
}

// The insets the structure region gives the port, as RecomputeStructureInsets
// computes them.
bool InsetsDiffer(const WindowRecord* w, const Rect& structure) {
  // The four insets are stored in the order top, left, bottom, right.
  const Rect c = GlobalContent(w);
  const int16_t* in = w->port.StructureInsets;
  return c.top - structure.top != in[0] || c.left - structure.left != in[1] ||
         structure.bottom - c.bottom != in[2] || structure.right - c.right != in[3];
}

int32_t NewWindowMessage(WindowRecord* w) {
  // The attributes are rebuilt from nothing, so bits set before this message are lost. They must
  // be complete before ThemeRegions runs below, because the theme calls receive them.
  w->attributes = 0;
  if (NoGui()) {
    w->frameKind = kFrameKindNoInterface;
    return 0;
  }
  if (w->goAwayFlag) w->attributes |= kWindowHasCloseBox;
  const FrameChoice choice = ChooseFrame(w->procID, w->windowKind == dialogKind);
  if (choice.known) {
    w->windowClass = choice.windowClass;
    w->frameKind = choice.frameKind;
    w->attributes |= choice.bits;
  }
  // The message may come again for the same window, so the earlier state data is released first.
  DisposeHandle(w->dataHandle);
  w->dataHandle = NewHandleClearTagged(sizeof(WindowStateData), kStateDataTag);
  // Without state data the message answers 0, but the class, frame kind and attributes chosen
  // above stay set.
  if (!w->dataHandle) return 0;
  // The standard state: the main screen's usable area less the menu bar and
  // the frame this window will have (its port has no insets yet).
  Rect screen{}, menuBar{};
  GetMainScreenVisibleRect(&screen);
  GetMenuBarRect(&menuBar);
  RegionHandle structure = NewRgn();
  // These insets are used only when no region can be allocated; otherwise the measured ones
  // replace them.
  Rect in = FallbackInsets(w->frameKind);
  if (structure) {
    ThemeRegions(w, structure, nullptr);
    Rect s{};
    CopyRegionBounds(structure, &s);
    const Rect c = GlobalContent(w);
    in = Rect{static_cast<int16_t>(c.top - s.top), static_cast<int16_t>(c.left - s.left),
              static_cast<int16_t>(s.bottom - c.bottom), static_cast<int16_t>(s.right - c.right)};
    DisposeRgn(structure);
  }
  WindowStateData data{};
  // With a usable area of 0, 0, 900, 1440 and insets of 22, 1, 1, 1, the top is 0 + 22 for the
  // menu bar + 22 for the frame = 44, and the whole is 44, 1, 899, 1439.
  data.standardState = Rect{static_cast<int16_t>(screen.top + (menuBar.bottom - menuBar.top) + in.top),
                            static_cast<int16_t>(screen.left + in.left), static_cast<int16_t>(screen.bottom - in.bottom),
                            static_cast<int16_t>(screen.right - in.right)};
  data.userState = GlobalContent(w);
  std::memcpy(*w->dataHandle, &data, sizeof data);
  return 1;
}

// The frame drawing's title procedure: the title data is the title text.
void TitleProc(const Rect* bounds, int16_t, bool, void* titleData) {
  DrawWindowTitleText(bounds, static_cast<const char*>(titleData));
}

// Parameter 0 draws the whole frame and 4 to 8 redraw a single title-bar widget; other values draw
// nothing. The port's foreground colour is read first and put back at the end, because the title
// is drawn in the window's own text colour.
void DrawFrameMessage(WindowRecord* w, int32_t parameter) {
  if (NoGui()) return;
  SetSkinWindowIconId(WindowTitleIconId(w));
  ScopedPort saved(&w->port);
  RGBColor fore{};
  GetForeColor(&fore);
  ForeColor(w->textColorIndex);
  if (parameter == 0) {
    char title[264];
    // The title lives in this function's buffer, so it is valid only while the frame call below
    // runs TitleProc.
    WindowFrameTitle(w, title);
    DrawThemeWindowFrame(static_cast<int16_t>(w->frameKind), &w->port.PortRect, FrameState(w), nullptr, w->attributes,
                         TitleProc, title);
    // The grow box is drawn after the frame, through the same message a caller would send for it
    // alone.
    if (w->attributes & kWindowHasGrowBox) StandardWindowDef(w->procID, w, wDrawGIcon, 0);
  } else if (parameter >= 4 && parameter <= 8) {
    static const int16_t kWidgetOfCode[5] = {kThemeWidgetCloseBox, kThemeWidgetAlternateZoom, kThemeWidgetZoomBox,
                                             kThemeWidgetTitleIcon, kThemeWidgetCollapseBox};
    // The pressed flag counts only in a highlighted window; an inactive window's widgets are drawn
    // inactive whatever the flag says.
    const uint32_t state = !w->hilited ? kThemeStateInactive
                           : (w->frameFlags & kFramePartPressed) ? kThemeStatePressed
                                                                 : kThemeStateActive;
    DrawThemeTitleBarWidget(static_cast<int16_t>(w->frameKind), &w->port.PortRect, state, nullptr, w->attributes,
                            kWidgetOfCode[parameter - 4]);
  }
  RGBForeColor(&fore);
}

int32_t HitMessage(WindowRecord* w, int32_t parameter) {
  if (!w->visible) return wNoHit;
  // The point comes packed with v in the high half and h in the low half: 0x00640032 is v 100, h
  // 50. The casts keep the sign, so a low half of 0xFFF6 is h -10, as on a screen left of the main
  // one.
  const Point global{static_cast<int16_t>(static_cast<uint32_t>(parameter) >> 16),
                     static_cast<int16_t>(parameter & 0xFFFF)};
  // The structure region must have been computed by wCalcRgns; without it every point misses.
  if (!w->strucRgn || !PtInRgn(global, w->strucRgn)) return wNoHit;
  const Rect c = GlobalContent(w);
  // The start value matches no region code, so a hit reported without a code ends as wNoHit.
  int16_t code = -1;
  if (!GetThemeWindowRegionHit(static_cast<int16_t>(w->frameKind), &c, FrameState(w), nullptr, w->attributes, global,
                               &code)) {
    // No theme region answered: the content is the content, the rest of
    // the frame drags.
    return w->contRgn && PtInRgn(global, w->contRgn) ? wInContent : wInDrag;
  }
  switch (code) {
    case kThemeTitleBarRgn:
    case kThemeTitleTextRgn:
    case kThemeDragRgn:
      return wInDrag;
    case kThemeCloseBoxRgn: return wInGoAway;
    // One zoom box serves both ways: in a zoomed window it leads back, otherwise it zooms out.
    case kThemeZoomBoxRgn: return (w->attributes & kWindowZoomed) ? wInZoomIn : wInZoomOut;
    case kThemeGrowRgn: return wInGrow;
    case kThemeCollapseBoxRgn: return wInProxyIcon;
    case kThemeTitleProxyIconRgn: return wInCollapseBox;
    case kThemeContentRgn: return wInContent;
    default: return wNoHit;
  }
}

void CalcRegionsMessage(WindowRecord* w) {
  ThemeRegions(w, w->strucRgn, w->contRgn);
  // With no structure to measure from, the port keeps the insets it has.
  if (!w->strucRgn || EmptyRgn(w->strucRgn)) return;
  Rect s{};
  CopyRegionBounds(w->strucRgn, &s);
  // Reallocating the port's pixels for the same insets would only cost.
  if (InsetsDiffer(w, s)) RecomputeStructureInsets(&w->port, w->strucRgn);
}


void DrawGrowBoxMessage(WindowRecord* w) {
  if (NoGui()) return;
  ScopedPort saved(&w->port);
  const bool small = w->frameKind == kFrameKindFloating || w->frameKind == kFrameKindFloatingSide;
  const int16_t side = small ? 12 : 15;
  const Rect& r = w->port.PortRect;
  // The box sits in the bottom right corner of the port: with bottom 200 and right 300, a side of
  // 15 puts its origin at v 185, h 285.
  const Point origin{static_cast<int16_t>(r.bottom - side), static_cast<int16_t>(r.right - side)};
  RegionHandle clip = NewRgn();
  if (clip) {
    // The clip is opened to the whole port so that the one left by earlier drawing cannot cut the
    // box, and is put back afterwards. If no region can be allocated, the box is drawn under the
    // present clip.
    GetClip(clip);
    ClipRect(&w->port.PortRect);
  }
  if (w->attributes & kWindowHasGrowBox)
    DrawThemeStandaloneGrowBox(origin, kGrowDirection, small, FrameState(w));
  else
    DrawThemeStandaloneNoGrowBox(origin, kGrowDirection, small, FrameState(w));
  if (clip) {
    SetClip(clip);
    DisposeRgn(clip);
  }
}

}  // namespace

void WindowTitleForDisplay(const char* title, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!title) return;
  const char* from = title;
  // "ICON:128,Notes" shows as "Notes", while "ICON:128" without a comma shows as an empty title.
  if (std::strncmp(title, "ICON:", 5) == 0) {
    const char* comma = std::strchr(title, ',');
    from = comma ? comma + 1 : title + std::strlen(title);
  }
  std::snprintf(out, 256, "%s", from);
}

int16_t WindowTitleIconId(const WindowRecord* window) {
  if (!window) return 0;
  const char* title = window->title;
  if (std::strncmp(title, "ICON:", 5) == 0 && std::strchr(title, ',')) {
    long id = 0;
    const char* c = title + 5;
    bool digits = false;
    const bool negative = *c == '-';
    if (negative) ++c;
    // The loop stops once id passes 32768, so a long row of digits cannot overflow it. 32768
    // itself must get through, because -32768 is a valid id.
    for (; *c >= '0' && *c <= '9' && id <= 32768; ++c, digits = true) id = id * 10 + (*c - '0');
    if (negative) id = -id;
    // The number counts only if the comma follows it directly. "ICON:40000,x", "ICON:0,x" and
    // "ICON:12a,x" all fall through to the window's own icon.
    if (digits && *c == ',' && id >= -32768 && id <= 32767 && id != 0) return static_cast<int16_t>(id);
  }
  return window->iconIds[1] != kNoColourWindowIcon ? window->iconIds[1] : 0;
}

void WindowFrameTitle(const WindowRecord* window, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!window) return;
  // This writes at most 255 characters and the end mark; the suffix adds four bytes, one space and
  // a three-byte bullet, which still fits in 264.
  WindowTitleForDisplay(window->title, out);
  if ((window->attributes & kWindowDocumentModified) && !IsThemeDrawnByHand())
    std::strncat(out, " \xE2\x80\xA2", 263 - std::strlen(out));
}

// The variant is not used: the procedure id is read from the window record. Only wHit and wNew
// give a meaningful answer, the other messages answer 0.
int32_t StandardWindowDef(int16_t, WindowRecord* window, int16_t message, int32_t parameter) {
  if (!window) return 0;
  switch (message) {
    case wDraw:
      DrawFrameMessage(window, parameter);
      return 0;
    case wHit:
      return HitMessage(window, parameter);
    case wCalcRgns:
      CalcRegionsMessage(window);
      return 0;
    case wNew:
      return NewWindowMessage(window);
    case wDispose:
      DisposeHandle(window->dataHandle);
      // Clearing the field makes GetWindowStandardState answer false from now on.
      window->dataHandle = nullptr;
      return 0;
    case wGrow:
      // A rectangle's address does not fit the 32-bit parameter here:
      // StandardWindowGrow does this message's work.
      return 0;
    case wDrawGIcon:
      DrawGrowBoxMessage(window);
      return 0;
    default:
      return 0;
  }
}

// Each output may be null when the caller does not need it. The content is PortRect itself, in
// port coordinates, unlike the global rectangle used for regions and hits.
bool GetWindowThemeFrame(WindowRecord* window, int16_t* kind, Rect* content, uint32_t* state, uint32_t* attributes) {
  if (!window) return false;
  if (kind) *kind = static_cast<int16_t>(window->frameKind);
  if (content) *content = window->port.PortRect;
  if (state) *state = FrameState(window);
  if (attributes) *attributes = window->attributes;
  return true;
}

bool GetWindowStandardState(WindowRecord* window, Rect* out) {
  // The size is checked before the copy, so a handle too small for the two rectangles is refused
  // and not read past its end.
  if (!window || !window->dataHandle || GetHandleSize(window->dataHandle) < static_cast<int32_t>(sizeof(WindowStateData)))
    return false;
  WindowStateData data{};
  std::memcpy(&data, *window->dataHandle, sizeof data);
  if (out) *out = data.standardState;
  return true;
}

namespace {

// The theme's string item decides. Without one, titles start at the left.
bool CentresTitles() {
  char value[8] = {0};
  // One byte is held back, so the zeroed buffer stays terminated.
  int32_t size = sizeof value - 1;
  if (GetCollectionItem(GetCurrentThemeCollection(), kThemeStringTag, 1, &size, value) != 0) return false;
  // A Pascal string or plain text: the first letter of either.
  return value[0] == 'Y' || (size > 1 && static_cast<uint8_t>(value[0]) < 8 && value[1] == 'Y');
}

// Draws text from the pen, clipped to `clip` (port coordinates), when given.
void DrawClipped(const char* text, const Rect* clip) {
  // The given clip is intersected with the present one, so it can only narrow the drawing. If a
  // region cannot be allocated, the text is drawn without the narrowing, and a clip that was saved
  // is still put back.
  RegionHandle saved = clip ? NewRgn() : nullptr;
  if (saved) {
    GetClip(saved);
    RegionHandle narrowed = NewRgn();
    if (narrowed) {
      RectRgn(narrowed, clip);
      SectRgn(narrowed, saved, narrowed);
      SetClip(narrowed);
      DisposeRgn(narrowed);
    }
  }
  DrawUTF8CString(text);
  if (saved) {
    SetClip(saved);
    DisposeRgn(saved);
  }
}

}  // namespace

void DrawWindowTitleText(const Rect* titleRect, const char* title) {
  if (!titleRect || !title) return;
  char text[256];
  WindowTitleForDisplay(title, text);
  // Control characters become spaces before the text is measured, so that the widths match what is
  // drawn. The unsigned cast leaves the bytes of multi-byte UTF-8 characters alone.
  for (char* c = text; *c; ++c)
    if (static_cast<uint8_t>(*c) < 32) *c = ' ';
  const Rect& r = *titleRect;
  const float width = MeasureUTF8CStringWidth(text);
  const float dots = MeasureUTF8CStringWidth("...");
  FontInfoF info{};
  GetFontInfo(&info);
  const int32_t across = r.right - r.left, along = r.bottom - r.top;
  if (across >= along) {
    // Ascent and descent together are centred in the bar: at a height of 21 with ascent 12 and
    // descent 3, the baseline lies 3 + 12 = 15 below the top.
    const float baseline = r.top + (along - (info.ascent + info.descent)) / 2 + info.ascent;
    if (width > across) {
      // Room is kept for the dots and a gap of 2. With a right edge of 300 and dots 12 wide, the
      // text is cut at 286 and the dots run from there to 298.
      const Rect clip{r.top, r.left, r.bottom, static_cast<int16_t>(r.right - dots - 2)};
      MoveToF(r.left, baseline);
      DrawClipped(text, &clip);
      MoveToF(clip.right, baseline);
      DrawUTF8CString("...");
    } else {
      MoveToF(CentresTitles() ? r.left + (across - width) / 2 : r.left, baseline);
      DrawUTF8CString(text);
    }
    return;
  }
  // A vertical bar: the text turned by 90 degrees, reading upwards, centred
  // along the bar.
  GraphicsPort* port = GetCurrentPort();
  // The port's text angle is kept so that the turn to 90 degrees does not leak into later drawing.
  const float angle = port ? port->TxAngle : 0;
  SetTextAngle(90);
  const float baseline = r.left + (across - (info.ascent + info.descent)) / 2 + info.ascent;
  if (width > along) {
    // The text starts at the bottom and runs upwards, so the room for the dots is taken from the
    // top. With top 50 and dots 12 long, the text is cut at 64 and the dots end at 52.
    const Rect clip{static_cast<int16_t>(r.top + dots + 2), r.left, r.bottom, r.right};
    MoveToF(baseline, r.bottom);
    DrawClipped(text, &clip);
    MoveToF(baseline, clip.top);
    DrawUTF8CString("...");
  } else {
    // The pen starts half the spare length above the bottom: a text 100 long in a bar from 0 to
    // 200 starts at 150 and ends at 50. The theme's centring choice is not asked here.
    MoveToF(baseline, r.bottom - (along - width) / 2);
    DrawUTF8CString(text);
  }
  SetTextAngle(angle);
}
