// The skin's menus and tabs. Sections: shared colours and glyphs; the menu
// bar and titles; menu panes and items; separators; tab panes and tabs.
#include "themes/skins/skin_menus.h"

#include <algorithm>
#include <cstring>

#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "themes/effects/text_effects.h"
#include "themes/fonts/theme_fonts.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"

namespace {

constexpr int16_t kMenuBarHeight = 22;
constexpr int16_t kSeparatorHeight = 2;
constexpr int16_t kTitleExtra = 14;
constexpr int16_t kMenuBrush = 103;
constexpr int16_t kFrontTabElement = 1009;
constexpr int16_t kBackTabElement = 1010;
constexpr int16_t kIconLeft = 16;  // an item's icon and text start this far in

// Pairs entering and leaving the theme's text scope, so an early return cannot leave it open.
// Where it is declared before the saved drawing state, C++ destroys it after that state, so the
// port is restored while the text scope is still open.
class TextScope {
 public:
  TextScope() { EnterThemeTextScope(); }
  ~TextScope() { LeaveThemeTextScope(); }
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;
};

void Fore(uint32_t rgb) { ForeColorRGB24(rgb); }
void ForeGrey(uint16_t level) { ForeColorRGB(level, level, level); }

void EraseIn(const Rect& r, uint32_t rgb) {
  // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 0xEC becomes 0xECEC
  // and 0xFF becomes 0xFFFF. The mask drops the higher channels that the shifts leave in place.
  auto channel = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 257); };
  const RGBColor back{channel(rgb >> 16), channel(rgb >> 8), channel(rgb)};
  RGBBackColor(&back);
  // An erase fills with the back pattern, so without a white one an earlier brush would show
  // instead of the flat colour.
  BackPatWhite();
  EraseRect(&r);
}

void EraseGrey(const Rect& r, uint16_t level) {
  const RGBColor back{level, level, level};
  RGBBackColor(&back);
  BackPatWhite();
  EraseRect(&r);
}

void LineBetween(int h1, int v1, int h2, int v2) {
  MoveTo(static_cast<int16_t>(h1), static_cast<int16_t>(v1));
  LineTo(static_cast<int16_t>(h2), static_cast<int16_t>(v2));
}

// The whole item is read for this test, so a damaged glyph counts as missing, and the test costs
// as much as loading it.
bool SkinGlyphExists(int32_t id) { return HasSkinPiece(MakeTag("tico"), id); }

// The glyph with its ends kept and its middle stretched; false when the
// theme has none.
bool DrawSkinGlyphStretchedMiddle(int32_t id, const Rect* rect) {
  static SkinPiece piece;  // 32 KiB: not on the stack; drawing is not re-entrant
  if (!GetSkinPiece(MakeTag("tico"), id, &piece)) return false;
  DrawSkinPieceStretchedMiddle(&piece, rect);
  return true;
}

// The flat back colour of a bar, title or item in a state (0xRRGGBB).
uint32_t MenuBackColour(uint32_t state) {
  const bool dark = IsThemeDark();
  if (state == kSkinMenuUnderMouse) return dark ? 0x00FFFF : 0xC0C0FF;
  if (state == kThemeMenuSelected) return 0x0000FF;
  // Normal and disabled share this neutral colour, as does a state not tested above.
  return dark ? 0xE0E0E0 : 0xECE9D8;
}

// The bar's background in a state: its glyph with the ends kept, else the
// flat colour over a white and a blue-grey line at the bottom.
void DrawBarBackground(const Rect& r, uint32_t state) {
  // The state is added to the base id, so a selected title (state 1) looks for glyph 0x2701.
  if (DrawSkinGlyphStretchedMiddle(kSkinMenuBarGlyph + static_cast<int32_t>(state), &r)) return;
  EraseIn(r, MenuBackColour(state));
  Fore(0xFFFFFF);
  // A line paints the pixel at its end point too, so it stops at right - 1 to stay inside the
  // rectangle.
  LineBetween(r.left, r.bottom - 2, r.right - 1, r.bottom - 2);
  ForeColorRGB(0x7F00, 0x9D00, 0xB900);
  LineBetween(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
}

bool ThemeEffect(int32_t element, uint32_t state, ThemeTextEffect* effect) {
  return GetThemeTextEffect(element, static_cast<int32_t>(state), effect);
}

int16_t MenuItemFontSize() {
  // Preset so that the size is defined even if the descriptor call writes nothing.
  int16_t pixels = 12;
  GetThemeFontDescriptor(GetCurrentThemeCollection(), kThemeMenuItemFont, nullptr, &pixels, nullptr);
  return pixels;
}

Rect Moved(const Rect& r, int dh, int dv) {
  Rect m = r;
  OffsetRect(&m, static_cast<int16_t>(dh), static_cast<int16_t>(dv));
  return m;
}

// ---- Item parts ----

// The icon left of the item's text; answers the text's offset.
int16_t DrawItemIcon(const ThemeMenuItemInfo& item, const Rect& itemRect, bool enabled) {
  const int16_t x = static_cast<int16_t>(itemRect.left + kIconLeft);
  const int16_t centre = static_cast<int16_t>((itemRect.top + itemRect.bottom) / 2);
  const ThemeHostProcs& host = ThemeHost();
  // An image in the record wins over an icon number. It is drawn at its own size, centred on the
  // item's height: in an item from 100 to 120 a 16-pixel image takes rows 102 to 118.
  if (item.iconImage) {
    GraphicsPort* image = item.iconImage;
    const int16_t w = static_cast<int16_t>(image->PortRect.right - image->PortRect.left);
    const int16_t h = static_cast<int16_t>(image->PortRect.bottom - image->PortRect.top);
    // Fading is done on a copy because the image belongs to the item and would otherwise stay
    // faded. If no copy can be made, the disabled item shows the image at full strength.
    GraphicsPort* faded = enabled ? nullptr : DuplicateGWorld(image);
    if (faded) SetGWorldOpacity(faded, 50);
    GraphicsPort* source = faded ? faded : image;
    const Rect to{static_cast<int16_t>(centre - h / 2), x, static_cast<int16_t>(centre - h / 2 + h),
                  static_cast<int16_t>(x + w)};
    CopyBits(GetPortBitMapForCopyBits(source), GetPortBitMapForCopyBits(GetQDThePort()), &source->PortRect, &to,
             0, nullptr);
    if (faded) DisposeGWorld(faded);
    return w;
  }
  // Number 0 means no icon and no text offset; otherwise the resource id is the number plus 256,
  // so 1 selects 257.
  if (item.iconNumber == 0) return 0;
  const int16_t id = static_cast<int16_t>(item.iconNumber + 256);
  if (item.iconKind == kThemeMenuIconSmall) {
    if (Handle list = GetResource(MakeTag("SICN"), id))
      PlotSmallIcon(list, 0, Point{static_cast<int16_t>(centre - 8), static_cast<int16_t>(item.rect.left + kIconLeft)},
                    enabled);
    // The width is answered even when the resource is missing, so the text starts in the same
    // place either way.
    return 16;
  }
  int16_t w = 16, h = 16;
  // A reduced icon stays 16 square. Others start at 32 square, and the host may replace that with
  // the icon's real size, which then also sets the text's offset.
  if (item.iconKind != kThemeMenuIconReduced) {
    w = h = 32;
    if (host.GetMenuItemIconSize) host.GetMenuItemIconSize(item.iconNumber, &w, &h);
  }
  const Rect to{static_cast<int16_t>(centre - h / 2), x, static_cast<int16_t>(centre - h / 2 + h),
                static_cast<int16_t>(x + w)};
  if (host.PlotIconByID) host.PlotIconByID(&to, id, enabled);
  return w;
}

void DrawCheckMark(const Rect& itemRect) {
  FontInfoF info{};
  GetFontInfo(&info);
  // The strokes scale with the font size. At 12 pixels the thick stroke goes from 4 to 7 pixels
  // right of the item's left edge and down 3 to the baseline, then the thin one goes 3 right and 9
  // up. The last move brings the pen back to the baseline.
  const float m = MenuItemFontSize();
  const float height = static_cast<float>(itemRect.bottom - itemRect.top);
  // Centres the font's line in the item: height 20, ascent 11 and descent 3 put the baseline 14
  // below the top. The item font must already be set.
  MoveToF(itemRect.left, itemRect.top + info.ascent + (height - info.ascent - info.descent) / 2);
  MoveF(6, 0);
  PenSizeF(2, 2);
  MoveF(-m / 6, -m / 4);
  LineF(m / 4, m / 4);
  MoveF(0.5f, 0);
  PenSizeF(1, 1);
  LineF(m / 4, -3 * m / 4);
  MoveF(0, 3 * m / 4);
}

void DrawSubmenuArrow(const Rect& textRect) {
  // Half the font size is both the arrow's width and half its height: at 12 pixels it is 6 wide
  // and 12 high, with its tip 2 inside the right edge.
  const int16_t k = static_cast<int16_t>(MenuItemFontSize() / 2);
  const int16_t x = static_cast<int16_t>(textRect.right - 2);
  const int16_t y = static_cast<int16_t>((textRect.top + textRect.bottom) / 2);
  PolygonHandle triangle = OpenPoly();
  MoveTo(x, y);
  Line(-k, -k);
  Line(0, static_cast<int16_t>(2 * k));
  Line(k, -k);
  ClosePoly();
  if (!triangle) return;
  // The solid pattern paints in the current fore colour. No colour is set here, so the arrow takes
  // whatever the text drawing left.
  PenPatBlack();
  PaintPoly(triangle);
  KillPoly(triangle);
}

}  // namespace

// ---- The menu bar and titles ----

int16_t DrawSkinMenuBarBackground(const Rect* rect, uint32_t state) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved(true);
  DrawBarBackground(*rect, state);
  return noErr;
}

int16_t DrawSkinMenuTitle(const Rect*, const Rect* titleRect, uint32_t state, MenuTitleDrawingProc titleProc,
                          void* titleData) {
  if (!titleRect) return paramErr;
  TextScope scope;
  ScopedThemeDrawingState saved(true);
  DrawBarBackground(*titleRect, state);
  if (!titleProc) return noErr;
  UseThemeFont(kThemeMenuTitleFont, 0);
  ThemeTextEffect effect;
  // An effect for this state takes over the whole title; the plain colours below serve themes that
  // have none.
  if (ThemeEffect(kTextEffectMenuTitle, state, &effect)) {
    OxelDrawEffectText(&effect, kEffectVectorMenuTitle, titleProc, titleRect, titleData);
    return noErr;
  }
  if (state == kThemeMenuSelected) Fore(0xFFFFFF);
  else if (state == kThemeMenuDisabled) ForeGrey(0xA000);
  else Fore(0x000000);
  titleProc(titleRect, 24, true, titleData);
  return noErr;
}

int16_t GetSkinMenuBarHeight() { return kMenuBarHeight; }

// ---- Menu panes and items ----

int16_t DrawSkinMenuBackground(const Rect* rect) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved(true);
  // The brush becomes the back pattern, which the erase then paints.
  SetThemeBrush(kMenuBrush);
  EraseRect(rect);
  return noErr;
}

int16_t DrawSkinMenuItem(const Rect*, const Rect* itemRect, int16_t, int16_t, uint32_t state, uint16_t itemType,
                         MenuItemDrawingProc itemProc, void* itemRecord) {
  if (!itemRect) return paramErr;
  TextScope scope;
  ScopedThemeDrawingState saved(true);
  const Rect& r = *itemRect;
  // One row more than the item: an item from 10 to 28 is cleared to 29. The flat colour fallback
  // below covers just the item itself.
  const Rect taller{r.top, r.left, static_cast<int16_t>(r.bottom + 1), r.right};
  // Normal and disabled items show the pane's own background, so they use the same brush as
  // DrawSkinMenuBackground. Other states share one highlight glyph.
  if (state == kThemeMenuActive || state == kThemeMenuDisabled) {
    SetThemeBrush(kMenuBrush);
    EraseRect(&taller);
  } else if (!DrawSkinGlyphStretchedMiddle(kSkinMenuItemGlyph, &taller)) {
    EraseIn(r, MenuBackColour(state));
  }
  if (!itemProc) return noErr;
  UseThemeFont(kThemeMenuItemFont, 0);
  const ThemeMenuItemInfo empty{};
  // A null record is read as an item without icon, mark or text, but the item procedure is still
  // handed the null pointer.
  const ThemeMenuItemInfo& item = itemRecord ? *static_cast<const ThemeMenuItemInfo*>(itemRecord) : empty;
  // A leading dash makes the item a separator: the line goes into the record's own rectangle and
  // the item procedure is not called.
  if (item.text && item.text[0] == '-') {
    DrawSkinMenuSeparator(&item.rect);
    return noErr;
  }
  const bool disabled = state == kThemeMenuDisabled;
  const int16_t offset = DrawItemIcon(item, r, !disabled);
  Rect text = r;
  // Text starts 16 in without an icon and 32 in with a 16-pixel one. The sum is capped at 32767
  // because a wrapped 16-bit coordinate would put the text far to the left.
  text.left = static_cast<int16_t>(std::min<int>(r.left + kIconLeft + offset, 32767));
  ThemeTextEffect effect;
  if (ThemeEffect(kTextEffectMenuItem, state, &effect)) {
    OxelDrawEffectText(&effect, kEffectVectorMenuItem, itemProc, &text, itemRecord);
  } else if (disabled && IsThemeDrawnByHand()) {
    Fore(IsThemeDark() ? 0x606060 : 0x606020);
    itemProc(&text, 24, true, itemRecord);
  } else if (disabled) {
    // Embossed: a white copy one pixel down and right under the grey.
    Fore(0xFFFFFF);
    // The white copy has to come first, so that the grey text covers it where the two overlap.
    const Rect shadow = Moved(text, 1, 1);
    itemProc(&shadow, 24, true, itemRecord);
    ForeGrey(0xA000);
    itemProc(&text, 24, true, itemRecord);
  } else {
    Fore(state == kThemeMenuSelected || IsThemeDark() ? 0xFFFFFF : 0x000000);
    itemProc(&text, 24, true, itemRecord);
  }
  const uint8_t kind = item.iconKind;
  // Items of these three icon kinds get no mark, whatever markChar holds.
  if (item.markChar != 0 && kind != kThemeMenuIconSubmenu && kind != kThemeMenuIconReduced &&
      kind != kThemeMenuIconSmall) {
    if (item.markChar == 0x12)
      DrawCheckMark(r);
    else
      DrawChar(item.markChar);
  }
  // The item type decides on the arrow, not the icon kind. The text rectangle still has the item's
  // right edge, so an icon does not move the arrow.
  if (itemType == kThemeMenuItemHierarchical) DrawSubmenuArrow(text);
  return noErr;
}

// ---- Separators ----

int16_t DrawSkinMenuSeparator(const Rect* rect) {
  if (!rect) return paramErr;
  ScopedThemeDrawingState saved(true);
  const Rect& r = *rect;
  // A rectangle taller than it is wide gets a vertical line; a square one counts as horizontal.
  // Grey with white beside it reads as a groove: in rows 10 to 16 the grey lies on 13 and the
  // white on 14.
  if (r.right - r.left < r.bottom - r.top) {
    ForeGrey(0xA000);
    LineBetween(r.left, r.top, r.left, r.bottom - 1);
    Fore(0xFFFFFF);
    LineBetween(r.left + 1, r.top, r.left + 1, r.bottom - 1);
  } else {
    const int y = (r.top + r.bottom) / 2;
    ForeGrey(0xA000);
    LineBetween(r.left + 4, y, r.right - 4, y);
    Fore(0xFFFFFF);
    LineBetween(r.left + 4, y + 1, r.right - 4, y + 1);
  }
  return noErr;
}

int16_t GetSkinMenuSeparatorHeight() { return kSeparatorHeight; }

int16_t GetSkinMenuTitleExtra(int16_t* width) {
  if (width) *width = kTitleExtra;
  return noErr;
}

// ---- Tab panes and tabs ----

int16_t DrawSkinTabPane(const Rect* rect, uint32_t state) {
  if (!rect) return paramErr;
  // The last two columns and rows are kept for the shadow lines. With a rectangle 100 wide the
  // pane ends at 98 and the shadow fills columns 98 and 99, so nothing is drawn outside.
  const Rect R{rect->top, rect->left, static_cast<int16_t>(rect->bottom - 2), static_cast<int16_t>(rect->right - 2)};
  // A pane too small for its frame is skipped, which is not reported as an error.
  if (R.right - R.left <= 4 || R.bottom - R.top <= 4) return noErr;
  ScopedThemeDrawingState saved(true);
  EraseGrey(R, SkinGlyphExists(kSkinMenuBarGlyph + static_cast<int32_t>(state)) ? 0xE000 : 0xC000);
  ForeGrey(0x9000);
  FrameRect(&R);
  ForeGrey(0xB000);
  // Both shadow lines start one pixel in from the pane's top and left, which makes the shadow look
  // cast down and to the right. The second is lighter, so it fades outwards.
  MoveTo(R.right, static_cast<int16_t>(R.top + 1));
  LineTo(R.right, R.bottom);
  LineTo(static_cast<int16_t>(R.left + 1), R.bottom);
  ForeGrey(0xC000);
  MoveTo(static_cast<int16_t>(R.right + 1), static_cast<int16_t>(R.top + 1));
  LineTo(static_cast<int16_t>(R.right + 1), static_cast<int16_t>(R.bottom + 1));
  LineTo(static_cast<int16_t>(R.left + 1), static_cast<int16_t>(R.bottom + 1));
  return noErr;
}

int16_t DrawSkinTab(const Rect* rect, int16_t style, int16_t direction, ThemeTabTitleDrawProc labelProc,
                    void* userData) {
  if (!rect) return paramErr;
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  Rect R = *rect;
  if (style == kThemeTabFront) {
    ++R.top;
    ++R.right;
    // Order matters: the dark shade layer lies under the tab's pieces and the light layer goes
    // over them.
    DrawSkinElementShades(&R, kFrontTabElement, 0);
    DrawSkinElement(false, true, &R, false, kFrontTabElement, kThemeStateActive, 0);
    DrawSkinElementShades(&R, kFrontTabElement, 1);
    ForeGrey(0xE000);
    PenNormal();
    // This row is the first one below the tab. Painting it in the light pane grey covers the
    // pane's border there, so the front tab and its pane look joined.
    LineBetween(R.left + 1, R.bottom, R.right - 1, R.bottom);
    // Undoes the widening, so that the label is not placed off centre by it.
    --R.right;
  } else {
    ++R.top;
    ++R.left;
    DrawSkinElementShades(&R, kBackTabElement, 0);
    DrawSkinElement(false, true, &R, false, kBackTabElement, kThemeStateActive, 0);
    DrawSkinElementShades(&R, kBackTabElement, 1);
  }
  InsetRect(&R, 2, 2);
  if (labelProc) {
    TextScope scope;
    UseThemeFont(kThemeTabTitleFont, 0);
    ThemeTextEffect effect;
    // The tab's style serves as the effect's state, so front and back tabs can have different
    // label effects.
    if (ThemeEffect(kTextEffectTab, static_cast<uint32_t>(style), &effect))
      OxelDrawEffectText(&effect, kEffectVectorTabTitle, labelProc, &R, style, direction, userData);
    else
      labelProc(&R, style, direction, 24, true, userData);
  }
  if (saved) SetThemeDrawingState(saved, true);
  return noErr;
}
