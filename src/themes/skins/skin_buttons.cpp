// Skin-drawn buttons and boxes. Sections: geometry; frames and arrows;
// buttons.
#include "foundation/saturate.h"
#include "themes/skins/skin_buttons.h"

#include <algorithm>
#include <memory>

#include "foundation/host/error_report.h"
#include "foundation/memory/collection.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "themes/builtin_look.h"
#include "themes/effects/text_effects.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"

namespace {

// The arguments come in as left, top, right, bottom and are stored in Rect's own order. Sums are
// done in int and saturated, so large bounds do not wrap.
Rect R(int left, int top, int right, int bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
// The bounds with margins added outside (a margins record: top, left,
// bottom, right).
Rect Outset(const Rect& b, const Rect& m) { return R(b.left - m.left, b.top - m.top, b.right + m.right, b.bottom + m.bottom); }

bool IsPushKind(int16_t kind) {
  return kind == kThemePushButton || kind == kThemePushButtonSmall || kind == kThemePushButtonMini;
}
bool IsCheckKind(int16_t kind) {
  return kind == kThemeCheckBox || kind == kThemeSmallCheckBox || kind == kThemeMiniCheckBox;
}
bool IsRadioKind(int16_t kind) {
  return kind == kThemeRadioButton || kind == kThemeSmallRadioButton || kind == kThemeMiniRadioButton;
}
bool IsBevelKind(int16_t kind) {
  return kind == kThemeBevelButton || kind == kThemeSmallBevelButton || kind == kThemeLargeBevelButton;
}
bool IsPopupKind(int16_t kind) {
  return kind == kThemePopupButton || kind == kThemeNormalPopupButton || kind == kThemeSmallPopupButton;
}
// These kinds lead to the alert in ReportUnsupported. A kind outside every group draws no shape
// and raises no alert, but its label is still drawn.
bool IsUnsupportedKind(int16_t kind) {
  switch (kind) {
    case 4: case 6: case 7: case 21: case 22: case 23: case 24: return true;
    default: return false;
  }
}

// A 'trct' margins item (top, left, bottom, right); false without it.
bool ExtraMargins(int32_t id, Rect* out) {
  // The item must supply all four 16-bit values, hence the 8 bytes. On failure out is left as it
  // was, so callers put their default margins in it beforehand.
  int16_t v[4] = {0, 0, 0, 0};
  int32_t size = sizeof v;
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("trct"), id, &size, v) != noErr || size < 8)
    return false;
  *out = Rect{v[0], v[1], v[2], v[3]};
  return true;
}

bool Glyph(int32_t id, SkinPiece* piece) { return GetSkinPiece(MakeTag("tico"), id, piece); }

// A glyph with its shade layers: 'ticl' group << 8 in black under it,
// group << 8 | 1 in white over it.
void DrawGlyphWithShades(int32_t group, const SkinPiece* glyph, const Rect& r) {
  // One mask buffer serves both layers in turn, so the first must be drawn before the second is
  // fetched. Group 0x26 reads masks 0x2600 and 0x2601, and a missing mask just skips its layer.
  auto shade = std::make_unique<SkinShadeMask>();
  if (GetSkinShadeMask(group << 8, shade.get())) DrawSkinShade(shade.get(), &r, 0);
  DrawSkinPiece(glyph, &r, false);
  if (GetSkinShadeMask(group << 8 | 1, shade.get())) DrawSkinShade(shade.get(), &r, 255);
}

}  // namespace

// ---- Geometry ----

void GetSkinGlyphSize(int16_t kind, int16_t* width, int16_t* height) {
  auto piece = std::make_unique<SkinPiece>();
  int w = 12, h = 12;
  // One glyph, the ticked active check box, sets the size for check boxes and radio buttons alike.
  // Without it the size is 12 by 12.
  if (Glyph(0x2201, piece.get())) w = piece->width, h = piece->height;
  const int less = (kind == kThemeSmallCheckBox || kind == kThemeSmallRadioButton)  ? 2
                   : (kind == kThemeMiniCheckBox || kind == kThemeMiniRadioButton) ? 4
                                                                                     : 0;
  // Small kinds lose 2 pixels and mini kinds 4, so a 14 by 13 glyph gives 10 by 9 for a mini box.
  // The floor of 2 keeps tiny theme glyphs from vanishing. Either output pointer may be null.
  if (width) *width = static_cast<int16_t>(std::max(w - less, 2));
  if (height) *height = static_cast<int16_t>(std::max(h - less, 2));
}

void GetSkinPopupArrowRect(const Rect* buttonRect, uint32_t state, Rect* out) {
  if (!buttonRect || !out) return;
  auto glyph = std::make_unique<SkinPiece>();
  const bool hasGlyph = Glyph(0x2600 + static_cast<int32_t>(state), glyph.get());
  const int w = hasGlyph ? glyph->width : 11;
  // Negative margins pull the edges inward. With no glyph, a button whose right edge is 100 gets
  // an arrow from 100 - 11 + 1 = 90 to 99, one pixel clear of the top, bottom and right. The
  // theme's own margins are read only when its glyph exists.
  Rect m{-1, -1, -1, -1};
  if (hasGlyph) ExtraMargins(1, &m);
  const Rect& b = *buttonRect;
  *out = R(b.right - w - m.left, b.top - m.top, b.right + m.right, b.bottom + m.bottom);
}

void GetSkinButtonMargins(int16_t kind, uint32_t state, uint16_t adornment, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  // Kinds other than push buttons keep zero margins, so their content rectangle equals their
  // bounds.
  if (!IsPushKind(kind)) return;
  int16_t stored[4] = {0, 0, 0, 0};
  int32_t size = sizeof stored;
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), kSkinPushButton, &size, stored) == noErr &&
      size >= 8)
    *out = Rect{stored[0], stored[1], stored[2], stored[3]};
  // Only a default button that is not inactive gets the ring added. Stored margins of 2 all round
  // then become 3 with the one-pixel ring.
  if (!(adornment & kThemeAdornmentDefault) || state == kThemeStateInactive) return;
  // The default button's ring: the theme's extra margins, else one pixel
  // all round.
  Rect ring{1, 1, 1, 1};
  ExtraMargins(0, &ring);
  *out = Rect{static_cast<int16_t>(out->top + ring.top), static_cast<int16_t>(out->left + ring.left),
              static_cast<int16_t>(out->bottom + ring.bottom), static_cast<int16_t>(out->right + ring.right)};
}

void GetSkinButtonContentRect(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  if (!bounds || !out) return;
  Rect m;
  // Missing info counts as active with no adornment, so no ring margin is added.
  GetSkinButtonMargins(kind, info ? info->state : kThemeStateActive, info ? info->adornment : 0, &m);
  *out = Outset(*bounds, m);
}

void GetSkinButtonLabelRect(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  if (!bounds || !out) return;
  Rect m{0, 0, 0, 0};
  if (IsCheckKind(kind) || IsRadioKind(kind)) {
    int16_t w = 0;
    GetSkinGlyphSize(kind, &w, nullptr);
    // A negative left margin moves the label to the right, past the glyph and a gap of 4: a 12
    // pixel glyph starts the label 16 pixels in.
    m.left = static_cast<int16_t>(-(4 + w));
  } else if (IsPushKind(kind)) {
    if (!ExtraMargins(2, &m)) m = Rect{4, 4, 4, 4};
  } else if (kind == kThemePopupButton) {
    ExtraMargins(3, &m);
    // The label ends one pixel left of the arrow.
    Rect arrow;
    GetSkinPopupArrowRect(bounds, info ? info->state : kThemeStateActive, &arrow);
    // Outset adds bounds->right back, so the label's right edge becomes arrow.left - 1 plus the
    // theme's margin. With bounds ending at 100, an arrow at 90 and no margin, m.right is -11 and
    // the label ends at 89.
    m.right = SaturateToSymmetricInt16(m.right + arrow.left - 1 - bounds->right);
  }
  *out = Outset(*bounds, m);
}

// Folds the size variants into one text-effect kind each: 0 for push buttons, 1 for check boxes, 2
// for radio buttons. Other kinds pass through unchanged.
int16_t GetSkinButtonEffectKind(int16_t kind) {
  switch (kind) {
    case 11: case 12: case kThemePushButtonSmall: case kThemePushButtonMini: return 0;
    case kThemeSmallCheckBox: case kThemeMiniCheckBox: return 1;
    case kThemeSmallRadioButton: case kThemeMiniRadioButton: return 2;
    default: return kind;
  }
}

int16_t GetSkinButtonEffectState(const ThemeButtonDrawInfo* info) {
  if (!info) return kSkinStateActive;
  // Adornments count only in the active state, so a pressed button under the pointer stays
  // pressed. When both are set, rollover wins over default.
  if (info->state != kThemeStateActive) return static_cast<int16_t>(info->state);
  if (info->adornment & kThemeAdornmentRollover) return kSkinStateRollover;
  if (info->adornment & kThemeAdornmentDefault) return kSkinStateDefault;
  return kSkinStateActive;
}

// ---- Frames and arrows ----

namespace {

// The order matters: shade layer 0 goes down first, the element over it, and shade layer 1 on top.
void ShadedElement(const Rect& r, int16_t element, bool centre, uint32_t state, uint16_t adornment) {
  DrawSkinElementShades(&r, element, 0);
  DrawSkinElement(false, centre, &r, false, element, state, adornment);
  DrawSkinElementShades(&r, element, 1);
}

}  // namespace

void DrawSkinEditTextFrame(const Rect* rect, uint32_t state) {
  if (rect) ShadedElement(*rect, kSkinEditTextFrame, false, state, 0);
}

void DrawSkinListBoxFrame(const Rect* rect, uint32_t state) {
  if (rect) ShadedElement(*rect, kSkinListBoxFrame, false, state, 0);
}

void DrawSkinFocusRing(const Rect* rect) {
  if (rect) ShadedElement(*rect, kSkinFocusRing, false, kThemeStateInactive, 0);
}

void DrawSkinPopupArrow(const Rect* rect, int16_t, int16_t, uint32_t state, ThemeEraseProc eraseProc,
                        void* eraseData) {
  if (!rect) return;
  ScopedThemeDrawingState saved;
  // The erase runs before anything is drawn, and the scoped state above undoes whatever the
  // procedure changes.
  if (eraseProc) eraseProc(rect, eraseData, 24, true);
  auto glyph = std::make_unique<SkinPiece>();
  if (Glyph(0x2600 + static_cast<int32_t>(state), glyph.get())) {
    // With a theme glyph, an empty rectangle draws nothing, and the built-in arrow is not used as
    // a substitute.
    if (!Empty(*rect)) DrawGlyphWithShades(0x26, glyph.get(), *rect);
    return;
  }
  // The erase procedure may have left its own colours or pen, so the state is reset before the
  // built-in arrow is drawn.
  NormalizeThemeDrawingState();
  BuiltInDrawPopupArrow(rect, state);
}

// ---- Buttons ----

namespace {

void DrawCheckOrRadio(const Rect& bounds, int16_t kind, const ThemeButtonDrawInfo& info) {
  int16_t gw = 12, gh = 12;
  GetSkinGlyphSize(kind, &gw, &gh);
  // Centres the glyph vertically: bounds 20 high and a glyph of 12 leave 4 pixels above it. It
  // always starts at the left edge.
  const int top = bounds.top + (bounds.bottom - bounds.top - gh) / 2;
  const Rect g = R(bounds.left, top, bounds.left + gw, top + gh);
  // Erasing comes before the colours are set, so it uses the background colour in force on entry.
  // 33 and 30 are QuickDraw's black and white.
  EraseRect(&g);
  PenNormal();
  ForeColor(33);
  BackColor(30);
  uint32_t gs = info.state;
  // Rollover replaces only the active state, so pressed and inactive keep their own glyphs.
  if (gs == kThemeStateActive && (info.adornment & kThemeAdornmentRollover)) gs = kSkinStateRollover;
  const bool on = info.value == kThemeButtonOn;  // a mixed button shows the unticked glyph
  const int32_t group = IsCheckKind(kind) ? (on ? 0x22 : 0x21) : (on ? 0x25 : 0x24);
  // Inactive radio buttons show their theme's inactive glyph too, as check
  // boxes do; without one they stay blank.
  auto glyph = std::make_unique<SkinPiece>();
  // The identifier joins group and state: a ticked, active check box gives 0x22 << 8 | 1 = 0x2201,
  // the glyph that GetSkinGlyphSize measures.
  if (Glyph(group << 8 | static_cast<int32_t>(gs), glyph.get())) {
    DrawGlyphWithShades(group, glyph.get(), g);
    return;
  }
  if (info.state == kThemeStateInactive) return;
  NormalizeThemeDrawingState();
  // The built-in drawing gets the value itself, not the on flag, so it can still tell a mixed
  // button from an unticked one.
  BuiltInDrawGlyph(kind, info.value, info.state, &g);
}

void ReportUnsupported() {
  static bool reported = false;  // once: an alert at every redraw helps nobody
  if (reported) return;
  reported = true;
  ShowErrorAlert("%s", "OxelDrawThemeButton : type non supporte");
}

void DrawLabel(const Rect& label, int16_t kind, const ThemeButtonDrawInfo& info, ThemeButtonDrawProc labelProc,
               void* userData) {
  // Each way out must call LeaveThemeTextScope to match this call, so a new early return needs one
  // too.
  EnterThemeTextScope();
  ThemeTextEffect effect{};
  if (GetThemeTextEffect(GetSkinButtonEffectKind(kind), GetSkinButtonEffectState(&info), &effect)) {
    // A theme text effect takes over the whole label: neither the plain colours nor the pressed
    // shift below applies.
    OxelDrawEffectText(&effect, kEffectVectorButtonLabel, labelProc, &label, kind, &info, userData);
    LeaveThemeTextScope();
    return;
  }
  if (info.state == kThemeStateInactive) {
    const RGBColor grey{0x6060, 0x6060, static_cast<uint16_t>(IsThemeDark() ? 0x6060 : 0x2020)};
    RGBForeColor(&grey);
  } else {
    ForeColor(33);
  }
  Rect moved = label;
  // Only the full-size push button moves its label one pixel right and down while pressed; the
  // small and mini kinds keep theirs still.
  if (kind == kThemePushButton && info.state == kThemeStatePressed)
    moved = R(label.left + 1, label.top + 1, label.right + 1, label.bottom + 1);
  labelProc(&moved, kind, &info, userData, 24, true);
  LeaveThemeTextScope();
}

}  // namespace

// Erases, draws the shape for the kind, then the label, then the focus ring, each over the one
// before. The previous draw info is ignored, so each call draws the button in full. The caller's
// drawing state comes back when saved goes out of scope.
void OxelDrawThemeButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, const ThemeButtonDrawInfo*,
                         ThemeEraseProc eraseProc, ThemeButtonDrawProc labelProc, void* userData) {
  if (!bounds || !info) return;
  ScopedThemeDrawingState saved;
  // The content rectangle of a default, focused button, so it does not move
  // when a button becomes the default.
  ThemeButtonDrawInfo steady = *info;
  steady.adornment = kThemeAdornmentDefault | kThemeAdornmentFocus;
  Rect content, label;
  GetThemeButtonContentBounds(bounds, kind, &steady, &content);
  if (eraseProc) eraseProc(&content, nullptr, 24, true);
  // Computed from the real info, not the steady copy. The result places both the label and the
  // focus ring.
  GetThemeButtonRegion(bounds, kind, info, &label);
  NormalizeThemeDrawingState();
  if (IsPushKind(kind)) {
    // Smaller push buttons draw their shape inside the bounds: a mini button from 0 to 20 is drawn
    // from 4 to 16. The label rectangle still comes from the full bounds.
    const int inset = kind == kThemePushButtonMini ? 4 : kind == kThemePushButtonSmall ? 2 : 0;
    const Rect r = R(bounds->left + inset, bounds->top + inset, bounds->right - inset, bounds->bottom - inset);
    ShadedElement(r, kSkinPushButton, true, info->state, info->adornment);
  } else if (IsBevelKind(kind)) {
    ShadedElement(*bounds, kSkinBevelButtonOther, true, info->state, info->adornment);
  } else if (IsCheckKind(kind) || IsRadioKind(kind)) {
    DrawCheckOrRadio(*bounds, kind, *info);
  } else if (IsPopupKind(kind)) {
    ShadedElement(content, kSkinPopupButton, true, info->state, info->adornment);
    Rect arrow;
    // Taken from content, like the element itself, so the arrow stays lined up with the drawn
    // button. The arrow gets no erase procedure, which would wipe out the element under it.
    GetSkinPopupArrowRect(&content, info->state, &arrow);
    DrawThemePopupArrow(&arrow, 0, static_cast<int16_t>(arrow.right - arrow.left), info->state, nullptr, nullptr);
  } else if (IsUnsupportedKind(kind)) {
    ReportUnsupported();
  }
  // Shape drawing can leave its own colours and pen behind, so the state is reset again before the
  // label procedure runs.
  NormalizeThemeDrawingState();
  if (labelProc) DrawLabel(label, kind, *info, labelProc, userData);
  // Drawn last so that neither shape nor label covers it. It follows the label rectangle rather
  // than the bounds.
  if (info->adornment & kThemeAdornmentFocus) DrawSkinFocusRing(&label);
}
