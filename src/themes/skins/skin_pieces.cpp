// Skin pieces and framed elements. Sections: reading items; drawing pieces
// and shades; three-part rows and columns; frame margins; framed elements;
// brushes.
#include "foundation/saturate.h"
#include "themes/skins/skin_pieces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/host/window_services.h"
#include "foundation/memory/collection.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/flattened_records.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/regions/region.h"
#include "graphics/regions/window_update.h"
#include "themes/appearance.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_builtin_look.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"

namespace {

// Takes left, top, right, bottom, while a Rect stores top, left, bottom, right. Callers add and
// subtract in int, and the result is limited here, so an edge near the 16-bit limit sticks there
// and does not wrap to the other side.
Rect R(int left, int top, int right, int bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// ---- Reading items ----

// Reads an image item: i16 width, i16 height, then `planes` planes of
// width x height 32-bit pixels. The sizes are checked against the item
// before anything past the header is copied.
bool ReadImageItem(FourCharTag tag, int32_t id, int32_t planes, int32_t maxSide, int16_t* width, int16_t* height,
                   uint32_t* first, uint32_t* second) {
  *width = *height = 0;
  // The sizes were set to zero above and stay so on each failure below, so Usable rejects a piece
  // whose read failed.
  const ThemeCollection theme = GetCurrentThemeCollection();
  int32_t size = 0;
  if (GetCollectionItem(theme, tag, id, &size, nullptr) != noErr || size < 4) return false;
  int16_t head[2] = {0, 0};
  int32_t room = 4;
  if (GetCollectionItem(theme, tag, id, &room, head) != noErr || room < 4) return false;
  const int16_t w = head[0], h = head[1];
  // The side limit is what bounds the copies at the end: the callers pass plain arrays without
  // their length.
  if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) return false;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  // A 32 x 16 image with two planes needs 4 + 2 * 512 * 4 = 4100 bytes. A longer item is accepted
  // and its tail ignored.
  const size_t needed = 4 + static_cast<size_t>(planes) * count * 4;
  if (static_cast<size_t>(size) < needed) return false;
  std::vector<uint8_t> bytes(needed);
  room = static_cast<int32_t>(needed);
  // The length is checked again after the copy, so a short read is not taken for pixels.
  if (GetCollectionItem(theme, tag, id, &room, bytes.data()) != noErr || static_cast<size_t>(room) < needed)
    return false;
  std::memcpy(first, bytes.data() + 4, count * 4);
  if (second) std::memcpy(second, bytes.data() + 4 + count * 4, count * 4);
  *width = w, *height = h;
  return true;
}

// A null pointer and a zero size both count as "no piece", which lets the drawing calls below take
// missing parts without separate checks.
bool Usable(const SkinPiece* p) { return p && p->width > 0 && p->height > 0; }
bool Usable(const SkinShadeMask* m) { return m && m->width > 0 && m->height > 0; }

}  // namespace

bool GetSkinPiece(FourCharTag tag, int32_t id, SkinPiece* piece) {
  if (!piece) return false;
  // The colour plane comes first in the item, then the mask plane of the same size.
  return ReadImageItem(tag, id, 2, kSkinPieceMax, &piece->width, &piece->height, piece->colour, piece->mask);
}

bool GetSkinShadeMask(int32_t id, SkinShadeMask* mask) {
  if (!mask) return false;
  // A shade has one plane, its mask; DrawSkinShade supplies the colour when it draws.
  return ReadImageItem(MakeTag("ticl"), id, 1, kSkinPieceMax, &mask->width, &mask->height, mask->pixels, nullptr);
}

bool GetSkinBrushImage(int16_t brush, ThemeBrushImage* image) {
  if (!image) return false;
  return ReadImageItem(MakeTag("tbrh"), brush, 1, kThemeBrushMax, &image->width, &image->height, image->pixels,
                       nullptr);
}

bool HasSkinPiece(FourCharTag tag, int32_t id) {
  // On the heap because a piece holds its full pixel arrays. The item is read completely, so one
  // that is too short counts as absent.
  auto piece = std::make_unique<SkinPiece>();
  return GetSkinPiece(tag, id, piece.get());
}

SkinDrawState GetSkinDrawState(int16_t element, uint32_t themeState, uint16_t adornment) {
  switch (themeState) {
    case kThemeStateInactive: return kSkinStateInactive;
    case kThemeStateActive:
      // Rollover is tested before default, so a default button under the mouse gets the rollover
      // pieces.
      if (adornment & kThemeAdornmentRollover) return kSkinStateRollover;
      if (adornment & kThemeAdornmentDefault) return kSkinStateDefault;
      return kSkinStateActive;
    case kThemeStatePressed:
      // The top left corner is probed on behalf of the whole set. Without it the plain pressed
      // state is used, which keeps a theme without these pieces from dropping to the built-in
      // frame.
      if ((adornment & kThemeAdornmentRollover) &&
          HasSkinPiece(MakeTag("tbed"), MakeSkinPieceId(element, kSkinPartTopLeft, kSkinStatePressedRollover)))
        return kSkinStatePressedRollover;
      return kSkinStatePressed;
    default:
      // A value that is already a draw state passes through: 3 stays the disabled or selected
      // state. Anything above 6 is drawn as active.
      return themeState <= kSkinStatePressedRollover ? static_cast<SkinDrawState>(themeState) : kSkinStateActive;
  }
}

// ---- Drawing pieces and shades ----

namespace {

// A stand-alone 32-bit pixel map over pixels the caller keeps.
PixelMapRecord PixelMapOf(const uint32_t* pixels, int16_t width, int16_t height) {
  // The record just points at the pixels, so they must outlive each use of it. Rows are packed
  // without padding: a width of 20 gives 80 bytes a row.
  PixelMapRecord pm{};
  pm.bitmap.baseAddress = reinterpret_cast<uintptr_t>(pixels);
  pm.bitmap.rowBytes = static_cast<uint32_t>(width) * 4;
  pm.bitmap.flags = 1;
  pm.bitmap.pixelScale = 1;
  pm.bitmap.bounds = Rect{0, 0, height, width};
  pm.pixelType = 16;
  pm.pixelSize = 32;
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  return pm;
}
const PortBitMapHeader* HeaderOf(const PixelMapRecord* pm) { return reinterpret_cast<const PortBitMapHeader*>(pm); }

// Columns [from, to) of the planes onto `rect` through the mask.
void TransferColumns(const uint32_t* colour, const uint32_t* mask, int16_t width, int16_t height, int from, int to,
                     const Rect& rect, int16_t mode) {
  if (to <= from || Empty(rect)) return;
  const PixelMapRecord source = PixelMapOf(colour, width, height);
  const PixelMapRecord maskMap = PixelMapOf(mask, width, height);
  // The same part is taken from colour and mask, so the two stay lined up while the copy scales
  // them to the target.
  const Rect part = R(from, 0, to, height);
  CopyDeepMask(HeaderOf(&source), HeaderOf(&maskMap), nullptr, &part, &part, &rect, mode, nullptr);
}

}  // namespace

void DrawSkinPiece(const SkinPiece* piece, const Rect* rect, bool structureMode) {
  if (!rect || Empty(*rect) || !Usable(piece)) return;
  ScopedThemeDrawingState normal(true);
  TransferColumns(piece->colour, piece->mask, piece->width, piece->height, 0, piece->width, *rect,
                  structureMode ? 16 : 0);
}

void DrawSkinShade(const SkinShadeMask* mask, const Rect* rect, uint8_t level) {
  if (!rect || Empty(*rect) || !Usable(mask)) return;
  ScopedThemeDrawingState normal(true);
  const size_t count = static_cast<size_t>(mask->width) * static_cast<size_t>(mask->height);
  // Every colour pixel is the same grey and the mask alone gives the shape. Level 0 darkens what
  // lies below, and 255 lightens it.
  const uint32_t grey = uint32_t{level} << 16 | uint32_t{level} << 8 | level;
  std::vector<uint32_t> colour(count, grey);
  TransferColumns(colour.data(), mask->pixels, mask->width, mask->height, 0, mask->width, *rect, 0);
}

void DrawSkinPieceStretchedMiddle(const SkinPiece* piece, const Rect* rect) {
  if (!rect || Empty(*rect) || !Usable(piece)) return;
  ScopedThemeDrawingState normal(true);
  const int w = piece->width, W = rect->right - rect->left;
  // A target no wider than the piece gets the whole piece scaled down, since the ends would not
  // fit at their own widths.
  if (W <= w) {
    TransferColumns(piece->colour, piece->mask, piece->width, piece->height, 0, w, *rect, 0);
    return;
  }
  // The ends at their own widths, the middle columns stretched between.
  const int h = w / 2;
  // For a piece 8 wide h is 4 and the end starts at column 5, so it is 3 wide. In a target 100
  // wide the middle then covers 93. For a piece 1 wide both ends vanish and the single column is
  // stretched over everything.
  const int endStart = std::min(w - h + 1, w);
  const int endWidth = w - endStart;
  TransferColumns(piece->colour, piece->mask, piece->width, piece->height, 0, h,
                  R(rect->left, rect->top, rect->left + h, rect->bottom), 0);
  TransferColumns(piece->colour, piece->mask, piece->width, piece->height, endStart, w,
                  R(rect->right - endWidth, rect->top, rect->right, rect->bottom), 0);
  // The stretched columns are 3 and 4 in a piece 8 wide, and 3 to 5 in one 9 wide. Starting one
  // column before h keeps the range from being empty in narrow pieces.
  TransferColumns(piece->colour, piece->mask, piece->width, piece->height, std::max(h - 1, 0),
                  std::min(w - h + 1, w), R(rect->left + h, rect->top, rect->right - endWidth, rect->bottom), 0);
}

// ---- Three-part rows and columns ----

namespace {

// The caps' widths (or heights) after the adjustment, squeezed into the
// row when they do not fit: the start cap takes its share, the end cap the
// rest.
void CapSizes(int start, int end, bool hasEnd, int length, int* startOut, int* endOut) {
  // Caps that fit keep their sizes. Otherwise 20 and 10 in a length of 15 become 10 and 5. The end
  // cap takes the remainder and not its own rounded share, so no gap opens: 7 and 7 in 13 become 6
  // and 7.
  if (start + end > length) {
    if (hasEnd) {
      start = start + end > 0 ? start * length / (start + end) : 0;
      end = length - start;
    } else {
      start = length;
    }
  }
  *startOut = start, *endOut = end;
}

}  // namespace

void DrawThemeThreePartH(const SkinPiece* start, const SkinPiece* middle, const SkinPiece* end, const Rect* rect,
                         const Rect* adjust, bool stretchMiddle, bool structureMode) {
  if (!rect || Empty(*rect)) return;
  // An unusable part counts as absent and takes no width, so the middle spreads into its place.
  if (!Usable(start)) start = nullptr;
  if (!Usable(middle)) middle = nullptr;
  if (!Usable(end)) end = nullptr;
  const int W = rect->right - rect->left;
  // The adjustment is added to the cap's own width, which lets a caller draw a cap wider or
  // narrower than its picture. A result below zero is raised to zero.
  int sw = start ? start->width + (adjust ? adjust->left : 0) : 0;
  int ew = end ? end->width + (adjust ? adjust->right : 0) : 0;
  sw = std::max(sw, 0), ew = std::max(ew, 0);
  CapSizes(sw, ew, end != nullptr, W, &sw, &ew);
  const Rect middleRect = R(rect->left + sw, rect->top, rect->right - ew, rect->bottom);
  if (middle && !Empty(middleRect)) {
    if (stretchMiddle) {
      DrawSkinPiece(middle, &middleRect, structureMode);
    } else {
      // The last copy may reach past the middle, and the clip cuts it off there: 16-pixel tiles
      // over 50 pixels start at 0, 16, 32 and 48, and the last shows 2 columns.
      ScopedClip clip(middleRect);
      for (int x = middleRect.left; x < middleRect.right; x += middle->width) {
        const Rect tile = R(x, rect->top, x + middle->width, rect->bottom);
        DrawSkinPiece(middle, &tile, structureMode);
      }
    }
  }
  const Rect startRect = R(rect->left, rect->top, rect->left + sw, rect->bottom);
  const Rect endRect = R(rect->right - ew, rect->top, rect->right, rect->bottom);
  if (start) DrawSkinPiece(start, &startRect, structureMode);
  if (end) DrawSkinPiece(end, &endRect, structureMode);
}

void DrawThemeThreePartV(const SkinPiece* top, const SkinPiece* middle, const SkinPiece* bottom, const Rect* rect,
                         const Rect* adjust, bool stretchMiddle, bool structureMode) {
  if (!rect || Empty(*rect)) return;
  if (!Usable(top)) top = nullptr;
  if (!Usable(middle)) middle = nullptr;
  if (!Usable(bottom)) bottom = nullptr;
  // The caps keep their heights: a column is never squeezed.
  const int th = top ? std::max(top->height + (adjust ? adjust->top : 0), 0) : 0;
  // Without CapSizes the caps can overlap: two caps of 10 in a column of 15 share 5 rows, with the
  // bottom one drawn later. The middle is then empty and skipped.
  const int bh = bottom ? std::max(bottom->height + (adjust ? adjust->bottom : 0), 0) : 0;
  const Rect topRect = R(rect->left, rect->top, rect->right, rect->top + th);
  const Rect bottomRect = R(rect->left, rect->bottom - bh, rect->right, rect->bottom);
  if (top) DrawSkinPiece(top, &topRect, structureMode);
  if (bottom) DrawSkinPiece(bottom, &bottomRect, structureMode);
  const Rect middleRect = R(rect->left, rect->top + th, rect->right, rect->bottom - bh);
  if (!middle || Empty(middleRect)) return;
  if (stretchMiddle) {
    DrawSkinPiece(middle, &middleRect, structureMode);
    return;
  }
  // As in the row, the clip keeps the last tile from running over the bottom cap, which here is
  // already drawn.
  ScopedClip clip(middleRect);
  for (int y = middleRect.top; y < middleRect.bottom; y += middle->height) {
    const Rect tile = R(rect->left, y, rect->right, y + middle->height);
    DrawSkinPiece(middle, &tile, structureMode);
  }
}

void DrawSkinShadeThreePartH(const SkinShadeMask* start, const SkinShadeMask* middle, const SkinShadeMask* end,
                             const Rect* rect, const Rect* adjust, bool stretchMiddle, uint8_t level) {
  if (!rect || Empty(*rect)) return;
  if (!Usable(start)) start = nullptr;
  if (!Usable(middle)) middle = nullptr;
  if (!Usable(end)) end = nullptr;
  // Shade rows are never squeezed, and a repeated middle is not clipped:
  // the end cap is drawn over its last copy.
  const int sw = start ? std::max(start->width + (adjust ? adjust->left : 0), 0) : 0;
  const int ew = end ? std::max(end->width + (adjust ? adjust->right : 0), 0) : 0;
  // When the caps together are wider than the row this rectangle is empty, and the caps are drawn
  // overlapping at their full widths.
  const Rect middleRect = R(rect->left + sw, rect->top, rect->right - ew, rect->bottom);
  if (middle && !Empty(middleRect)) {
    if (stretchMiddle) {
      DrawSkinShade(middle, &middleRect, level);
    } else {
      for (int x = middleRect.left; x < middleRect.right; x += middle->width) {
        const Rect tile = R(x, rect->top, x + middle->width, rect->bottom);
        DrawSkinShade(middle, &tile, level);
      }
    }
  }
  const Rect startRect = R(rect->left, rect->top, rect->left + sw, rect->bottom);
  const Rect endRect = R(rect->right - ew, rect->top, rect->right, rect->bottom);
  if (start) DrawSkinShade(start, &startRect, level);
  if (end) DrawSkinShade(end, &endRect, level);
}

// ---- Frame margins ----

void GetSkinFrameMargins(int16_t element, SkinFrameMargins* out) {
  if (!out) return;
  // Margins come from three sources in turn: the hand-drawn look, the theme's item, and the
  // built-in table. The hand-drawn values are returned as they are, without the shadow step at the
  // end.
  if (IsThemeDrawnByHand()) {
    GetMacFrameMargins(element, out);
    return;
  }
  *out = SkinFrameMargins{};
  // The item holds ten 16-bit values: top, left, bottom, right, the four further ones and the two
  // shadow offsets. One shorter than 20 bytes is ignored as a whole, so stored and default values
  // do not mix.
  int16_t stored[10] = {0};
  int32_t size = sizeof stored;
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), element, &size, stored) == noErr &&
      size >= 20) {
    out->top = stored[0], out->left = stored[1], out->bottom = stored[2], out->right = stored[3];
    for (int i = 0; i < 4; ++i) out->further[i] = stored[4 + i];
    out->shadowX = stored[8], out->shadowY = stored[9];
  } else {
    // Mind the order: left, top, right, bottom, unlike the stored item and the output. For element
    // 0 the table gives 24 at the top and 4 on the other sides.
    struct Default {
      int16_t left, top, right, bottom, shadow;
    };
    Default d{0, 0, 0, 0, 0};
    switch (element) {
      case 0: case 2: case 4: d = {4, 24, 4, 4, 0}; break;
      case 1: case 3: case 6: d = {4, 4, 4, 4, 1}; break;
      case 5: d = {1, 1, 1, 1, 0}; break;
      case 7: d = {1, 1, 1, 1, 1}; break;
      case 8: d = {1, 12, 1, 1, 1}; break;
      case 9: d = {10, 1, 1, 1, 1}; break;
      case kSkinEditTextFrame: d = {3, 3, 3, 3, 0}; break;
      case kSkinListBoxFrame: d = {2, 2, 2, 2, 0}; break;
      case kSkinFocusRing: d = {1, 1, 1, 1, 0}; break;
      // Elements not listed, such as the buttons, get zero margins, so their frame is the
      // rectangle itself.
      default: break;
    }
    out->left = d.left, out->top = d.top, out->right = d.right, out->bottom = d.bottom;
    out->shadowX = out->shadowY = d.shadow;
  }
  auto add = [](int16_t a, int b) { return SaturateToSymmetricInt16(a + b); };
  // The shadow widens the side it falls on: right or bottom when positive, left or top when
  // negative. A default margin of 4 with a shadow of 1 gives 5 at the right and bottom. The
  // margins answered thus include the shadow, and callers must not add it again.
  if (out->shadowX > 0)
    out->right = add(out->right, out->shadowX);
  else
    out->left = add(out->left, -out->shadowX);
  if (out->shadowY > 0)
    out->bottom = add(out->bottom, out->shadowY);
  else
    out->top = add(out->top, -out->shadowY);
}

void GetSkinFrameInsets(int16_t element, bool addTitleExtra, Rect* out) {
  if (!out) return;
  SkinFrameMargins m;
  GetSkinFrameMargins(element, &m);
  *out = Rect{m.top, m.left, m.bottom, m.right};
  // Just elements 0 to 2 take the extra height, and it goes on all four sides: with an extra of 3,
  // margins of 24 at the top and 4 elsewhere become 27 and 7.
  if (addTitleExtra && element >= 0 && element <= 2) {
    const int16_t extra = GetExtraTitleBarHeight();
    out->top = static_cast<int16_t>(out->top + extra), out->left = static_cast<int16_t>(out->left + extra);
    out->bottom = static_cast<int16_t>(out->bottom + extra), out->right = static_cast<int16_t>(out->right + extra);
  }
}

// ---- Framed elements ----

namespace {

// Turns a content rectangle into the outer frame by moving each edge out by its margin. With
// margins of 3, content from 10 to 110 gives a frame from 7 to 113.
Rect FrameOf(const Rect& content, int16_t element, bool addTitleExtra) {
  Rect in;
  GetSkinFrameInsets(element, addTitleExtra, &in);
  return R(content.left - in.left, content.top - in.top, content.right + in.right, content.bottom + in.bottom);
}

// Moves a content rectangle to structure coordinates and enters structure
// mode for the scope.
class StructureScope {
 public:
  explicit StructureScope(bool on) : port_(on ? GetQDThePort() : nullptr) {
    // The former mode is kept so that a scope opened inside another one puts the outer mode back.
    // With the switch off or no current port, the class changes nothing and Move answers its
    // argument.
    if (port_) previous_ = SetPortStructureMode(port_, 1);
  }
  ~StructureScope() {
    if (port_) SetPortStructureMode(port_, previous_);
  }
  StructureScope(const StructureScope&) = delete;
  StructureScope& operator=(const StructureScope&) = delete;
  Rect Move(const Rect& content) const {
    if (!port_) return content;
    // Inset 0 is added to both vertical edges and inset 1 to both horizontal ones, so the
    // rectangle moves and keeps its size.
    return R(content.left + port_->StructureInsets[1], content.top + port_->StructureInsets[0],
             content.right + port_->StructureInsets[1], content.bottom + port_->StructureInsets[0]);
  }

 private:
  GraphicsPort* port_;
  uint8_t previous_ = 0;
};

// The drawing calls below use these by index: corners at 0 to 3, then top 4, left 5, right 6,
// bottom 7. Changing the order here means changing those indexes too.
constexpr int16_t kRingParts[8] = {kSkinPartTopLeft, kSkinPartTopRight, kSkinPartBottomLeft, kSkinPartBottomRight,
                                   kSkinPartTop,     kSkinPartLeft,     kSkinPartRight,      kSkinPartBottom};

}  // namespace

void DrawSkinElementShades(const Rect* rect, int16_t element, int16_t layer) {
  if (!rect) return;
  std::unique_ptr<SkinShadeMask> masks[8];
  for (int i = 0; i < 8; ++i) {
    masks[i] = std::make_unique<SkinShadeMask>();
    // All eight masks are loaded before the first is drawn, so a theme that lacks one gets no
    // shade at all and not a broken ring.
    if (!GetSkinShadeMask(MakeSkinPieceId(element, kRingParts[i], layer), masks[i].get())) return;
  }
  const SkinShadeMask &tl = *masks[0], &tr = *masks[1], &bl = *masks[2], &br = *masks[3];
  // Layer 1 is the light layer; others are black.
  const uint8_t level = layer == 1 ? 255 : 0;
  const Rect f = FrameOf(*rect, element, false);
  const Rect top = R(f.left, f.top, f.right, f.top + tl.height);
  DrawSkinShadeThreePartH(&tl, masks[4].get(), &tr, &top, nullptr, true, level);
  // The side columns run between the corners, whose mask sizes set where they start and stop. With
  // corners taller than the frame they come out empty and are left out.
  const Rect left = R(f.left, f.top + tl.height, f.left + tl.width, f.bottom - bl.height);
  if (!Empty(left)) DrawSkinShade(masks[5].get(), &left, level);
  const Rect right = R(f.right - tr.width, f.top + tr.height, f.right, f.bottom - br.height);
  if (!Empty(right)) DrawSkinShade(masks[6].get(), &right, level);
  const Rect bottom = R(f.left, f.bottom - bl.height, f.right, f.bottom);
  DrawSkinShadeThreePartH(&bl, masks[7].get(), &br, &bottom, nullptr, true, level);
  auto centre = std::make_unique<SkinShadeMask>();
  // The centre mask is optional: the ring above stays drawn without it.
  if (GetSkinShadeMask(MakeSkinPieceId(element, kSkinPartCentre, layer), centre.get())) {
    const Rect c = R(f.left + tl.width, f.top + tl.height, f.right - br.width, f.bottom - br.height);
    DrawSkinShade(centre.get(), &c, level);
  }
}

void DrawSkinElement(bool inStructure, bool drawCentre, const Rect* rect, bool addTitleExtra, int16_t element,
                     uint32_t state, uint16_t adornment) {
  if (!rect) return;
  // The hand-drawn look takes over the whole element and receives the rectangle as the caller gave
  // it, before any shift to structure coordinates.
  if (IsThemeDrawnByHand()) {
    OxelMacDrawThemeBox(inStructure, drawCentre, rect, addTitleExtra, element, state, adornment);
    return;
  }
  ScopedThemeDrawingState normal(true);
  StructureScope structure(inStructure);
  // The content is shifted first and outset afterwards, so margins apply in the coordinates that
  // are drawn in.
  const Rect f = FrameOf(structure.Move(*rect), element, addTitleExtra);
  const SkinDrawState s = GetSkinDrawState(element, state, adornment);
  std::unique_ptr<SkinPiece> pieces[8];
  for (int i = 0; i < 8; ++i) {
    pieces[i] = std::make_unique<SkinPiece>();
    // One missing piece is enough to give the whole element the built-in frame. No skin piece has
    // been drawn by then, so the two looks do not mix. Both use the same outer frame.
    if (!GetSkinPiece(MakeTag("tbed"), MakeSkinPieceId(element, kRingParts[i], s), pieces[i].get())) {
      SkinFrameMargins m;
      GetSkinFrameMargins(element, &m);
      DrawBuiltInElementFrame(f, element, s, adornment, m);
      return;
    }
  }
  const SkinPiece &tl = *pieces[0], &tr = *pieces[1], &bl = *pieces[2], &br = *pieces[3];
  // The top corners set the width of both side columns, whatever the widths of the left, right and
  // bottom pieces.
  const int lw = tl.width, rw = tr.width;
  int th = tl.height, bh = bl.height;
  const int H = f.bottom - f.top;
  // In a frame too low for its corners both rows shrink in proportion: heights 24 and 4 in a frame
  // of 14 become 12 and 2. The bottom takes the remainder, so the rows meet exactly and the sides
  // are empty.
  if (H < th + bh) {
    th = th * H / (th + bh);
    bh = H - th;
  }
  const Rect left = R(f.left, f.top + th, f.left + lw, f.bottom - bh);
  const Rect right = R(f.right - rw, f.top + th, f.right, f.bottom - bh);
  if (!Empty(left)) DrawSkinPiece(pieces[5].get(), &left, inStructure);
  if (!Empty(right)) DrawSkinPiece(pieces[6].get(), &right, inStructure);
  // The bottom corners take the top corners' widths.
  const Rect bottom = R(f.left, f.bottom - bh, f.right, f.bottom);
  // Holds width corrections and not a rectangle: with a top left corner 8 wide and a bottom left
  // one 6 wide, the left value is 2 and the bottom corner is drawn 8 wide, flush with the side
  // above it.
  const Rect widen = R(lw - bl.width, 0, rw - br.width, 0);
  DrawThemeThreePartH(&bl, pieces[7].get(), &br, &bottom, &widen, true, inStructure);
  const Rect top = R(f.left, f.top, f.right, f.top + th);
  DrawThemeThreePartH(&tl, pieces[4].get(), &tr, &top, nullptr, true, inStructure);
  // Callers that pass false get just the ring, and what lies inside it is untouched.
  if (!drawCentre) return;
  auto centre = std::make_unique<SkinPiece>();
  if (GetSkinPiece(MakeTag("tbed"), MakeSkinPieceId(element, kSkinPartCentre, s), centre.get())) {
    const Rect c = R(f.left + lw, f.top + th, f.right - rw, f.bottom - bh);
    DrawSkinPiece(centre.get(), &c, inStructure);
  }
}

// ---- Brushes ----

namespace {

// Slots cover brushes 0 to 103, so the menu brush is the last one cached. The array owns its
// patterns until FreeSkinPixmapCache disposes of them.
constexpr int kBrushSlots = 104;
PixPatHandle gBrushCache[kBrushSlots] = {};

// Reverses the bytes of a word: 0xFF112233 becomes 0x332211FF, which a little-endian machine
// stores as FF 11 22 33.
uint32_t Be32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The one-colour brush of a theme without a brush picture.
RGBColor PlainBrushColour(int16_t brush) {
  RGBColor colour{};
  int32_t size = sizeof colour;
  // A colour in the theme wins over the greys below, but an item shorter than a full colour is
  // ignored.
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("rgbb"), brush, &size, &colour) == noErr &&
      size >= static_cast<int32_t>(sizeof colour))
    return colour;
  uint16_t grey;
  if (IsThemeDrawnByHand())
    grey = IsThemeDark() ? 11140 : 60947;
  else
    grey = brush == 103 ? 61440 : 49152;
  return RGBColor{grey, grey, grey};
}

PixPatHandle BuildBrush(int16_t brush) {
  auto image = std::make_unique<ThemeBrushImage>();
  // A brush picture is preferred; the solid tile is the fallback. Either way the caller owns the
  // result, which is null when memory runs out.
  if (GetSkinBrushImage(brush, image.get())) return MakeBrushPixPat(image.get());
  const RGBColor c = PlainBrushColour(brush);
  // The tile needs kThemeBrushMax to be at least 64, or it would overrun the image's pixels.
  image->width = image->height = 64;
  // The high byte of each channel is kept: grey 49152 (0xC000) gives the pixel 0xC0C0C0.
  const uint32_t pixel = static_cast<uint32_t>(c.red >> 8) << 16 | static_cast<uint32_t>(c.green >> 8) << 8 |
                         static_cast<uint32_t>(c.blue >> 8);
  std::fill(image->pixels, image->pixels + 64 * 64, pixel);
  return MakeBrushPixPat(image.get());
}

}  // namespace

PixPatHandle MakeBrushPixPat(const ThemeBrushImage* image) {
  if (!image || image->width <= 0 || image->height <= 0 || image->width > kThemeBrushMax ||
      image->height > kThemeBrushMax)
    return nullptr;
  const int32_t count = int32_t{image->width} * image->height;
  PixPatHandle pattern = NewHandleClearTagged(sizeof(PixPatRecord), MakeTag("AwA1"));
  Handle map = NewHandleClearTagged(sizeof(PixelMapRecord), MakeTag("AwA2"));
  Handle data = NewHandleClearTagged(count * 4, MakeTag("AwA3"));
  // Three blocks make up a pattern. If one is missing, those obtained are released, so a caller
  // gets a complete pattern or null.
  if (!pattern || !map || !data) {
    DisposeHandle(pattern);
    DisposeHandle(map);
    DisposeHandle(data);
    return nullptr;
  }
  // The blocks' addresses are read after the last allocation, since allocating can move handle
  // contents. The map's base address stays zero because the pixels are held in patData.
  PixelMapRecord pm{};
  pm.bitmap.rowBytes = static_cast<uint32_t>(image->width) * 4;
  pm.bitmap.flags = 1;
  pm.bitmap.bounds = Rect{0, 0, image->height, image->width};
  pm.pixelType = 16;
  pm.pixelSize = 32;
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  std::memcpy(*map, &pm, sizeof pm);
  // Pattern pixels are stored words: alpha 255, then red, green, blue.
  auto* out = reinterpret_cast<uint32_t*>(*data);
  // The image's top byte is dropped and replaced by full alpha, so a brush pixel cannot come out
  // transparent through it.
  for (int32_t i = 0; i < count; ++i) out[i] = Be32(0xFF000000u | (image->pixels[i] & 0xFFFFFF));
  auto* record = reinterpret_cast<PixPatRecord*>(*pattern);
  record->patType = 1;
  record->patMap = map;
  record->patData = data;
  std::memset(record->pat1Data.pat, 0, sizeof record->pat1Data.pat);
  return pattern;
}

// The result is 1 on every path, so it does not tell whether a pattern was set.
int16_t SetThemeBrush(int16_t brush) {
  // Brushes -1 and -2 are plain black and white; they need no picture and leave the cache alone.
  if (brush == -1 || brush == -2) {
    BackPatWhite();
    BackColor(brush == -1 ? 33 : 30);
    SetBackPixPat(nullptr);
    return 1;
  }
  if (brush >= 0 && brush < kBrushSlots) {
    // The default greys follow the appearance and the drawn-by-hand switch,
    // which change without a theme change: patterns built for another look go.
    static int builtFor = -1;
    // Gives 0 to 3 for the four looks. As builtFor starts at -1, the first call passes through the
    // clearing too. A change of theme within one look is not noticed here: FreeSkinPixmapCache has
    // to be called for that.
    const int look = (IsThemeDrawnByHand() ? 2 : 0) | (IsThemeDark() ? 1 : 0);
    if (look != builtFor) {
      FreeSkinPixmapCache();
      builtFor = look;
    }
    // A failed build leaves the slot null, so the next call tries again, and the port keeps its
    // earlier back pattern until then.
    if (!gBrushCache[brush]) gBrushCache[brush] = BuildBrush(brush);
    if (gBrushCache[brush]) SetBackPixPat(gBrushCache[brush]);
    return 1;
  }
  // Ids without a cache slot: built for this call and disposed of (the port
  // keeps its own copy).
  PixPatHandle pattern = BuildBrush(brush);
  if (pattern) SetBackPixPat(pattern);
  DisposePixPat(pattern);
  return 1;
}

int16_t SetWindowThemeBrush(WindowRecord* window, int16_t brush, bool invalidate) {
  // The host is told first, so the window's brush is recorded even when there is no port to set it
  // in. Both host procedures are optional.
  if (auto record = ThemeHost().SetWindowThemeBrush) record(window, brush, invalidate);
  GraphicsPort* port = nullptr;
  if (auto get = ThemeHost().GetWindowPort) port = get(window);
  if (!port) return 1;
  // The brush belongs in the window's port and not in the one that is current, so the ports are
  // switched for the rest of the call.
  ScopedPort saved(port);
  SetThemeBrush(brush);
  if (invalidate) {
    // The whole port is erased in the new brush at once and then marked for update, so the
    // contents are drawn again over it.
    const Rect all = port->PortRect;
    EraseRect(&all);
    InvalPortRect(&all);
  }
  return 1;
}

void FreeSkinPixmapCache() {
  for (PixPatHandle& slot : gBrushCache) {
    DisposePixPat(slot);
    // Clearing the slot makes SetThemeBrush build the pattern anew; left as it was, it would hand
    // out one that has been disposed of.
    slot = nullptr;
  }
}

int32_t CountCachedSkinBrushesForTesting() {
  // Counts filled slots, so brushes outside 0 to 103 do not show up here.
  return static_cast<int32_t>(std::count_if(std::begin(gBrushCache), std::end(gBrushCache),
                                            [](PixPatHandle h) { return h != nullptr; }));
}
