#include "graphics/geometry.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/graphics_port.h"

namespace {

int16_t Wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// One axis of OffsetRect: an edge at or beyond +-32000 stays put.
void OffsetAxis(int16_t* low, int16_t* high, int16_t delta) {
  if (*low >= -kUnboundedCoordinate + 1) *low = Wrap16(*low + delta);
  if (*high < kUnboundedCoordinate) *high = Wrap16(*high + delta);
}

}  // namespace

void SetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!rect) return;
  rect->left = left;
  rect->top = top;
  rect->right = right;
  rect->bottom = bottom;
}

Rect MakeRect(int left, int top, int right, int bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}

bool EqualRect(const Rect* a, const Rect* b) {
  return a && b && a->top == b->top && a->left == b->left && a->bottom == b->bottom &&
         a->right == b->right;
}

bool EmptyRect(const Rect* rect) {
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

void OffsetRect(Rect* rect, int16_t dh, int16_t dv) {
  if (!rect || (dh == 0 && dv == 0)) return;
  OffsetAxis(&rect->left, &rect->right, dh);
  OffsetAxis(&rect->top, &rect->bottom, dv);
}

void InsetRect(Rect* rect, int16_t dh, int16_t dv) {
  if (!rect) return;
  rect->left = Wrap16(rect->left + dh);
  rect->right = Wrap16(rect->right - dh);
  rect->top = Wrap16(rect->top + dv);
  rect->bottom = Wrap16(rect->bottom - dv);
}

bool SectRect(const Rect* a, const Rect* b, Rect* out) {
  const bool meet = a && b && !EmptyRect(a) && !EmptyRect(b) && a->right > b->left &&
                    a->bottom > b->top && b->right > a->left && b->bottom > a->top;
  if (!out) return meet;
  if (!meet) {
    *out = Rect{0, 0, 0, 0};
    return false;
  }
  const Rect r{a->top > b->top ? a->top : b->top, a->left > b->left ? a->left : b->left,
               a->bottom < b->bottom ? a->bottom : b->bottom,
               a->right < b->right ? a->right : b->right};
  *out = r;
  return true;
}

void UnionRect(const Rect* a, const Rect* b, Rect* out) {
  if (!a || !b || !out) return;
  if (EmptyRect(a)) {
    *out = *b;
  } else if (EmptyRect(b)) {
    *out = *a;
  } else {
    const Rect r{a->top < b->top ? a->top : b->top, a->left < b->left ? a->left : b->left,
                 a->bottom > b->bottom ? a->bottom : b->bottom,
                 a->right > b->right ? a->right : b->right};
    *out = r;
  }
}

bool PtInRect(int32_t packedPoint, const Rect* rect) {
  return PtInRectHV(HiWord(packedPoint), LoWord(packedPoint), rect);
}

bool PtInRectHV(int16_t h, int16_t v, const Rect* rect) {
  return rect && rect->left <= h && h < rect->right && rect->top <= v && v < rect->bottom;
}

void Pt2Rect(int32_t packedA, int32_t packedB, Rect* out) {
  if (!out) return;
  const int16_t ha = HiWord(packedA), va = LoWord(packedA);
  const int16_t hb = HiWord(packedB), vb = LoWord(packedB);
  out->left = ha < hb ? ha : hb;
  out->right = Wrap16((ha > hb ? ha : hb) + 1);
  out->top = va < vb ? va : vb;
  out->bottom = Wrap16((va > vb ? va : vb) + 1);
}

bool EqualPt(int32_t packedA, int32_t packedB) { return packedA == packedB; }

int16_t LoWord(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

int16_t HiWord(int32_t value) { return static_cast<int16_t>(value >> 16); }

void ScaleRectByUIPercent(Rect* rect, int32_t percent) {
  if (!rect) return;
  rect->top = Wrap16(rect->top * percent / 100);
  rect->left = Wrap16(rect->left * percent / 100);
  rect->bottom = Wrap16(rect->bottom * percent / 100);
  rect->right = Wrap16(rect->right * percent / 100);
}

int16_t TakeHighBits(uint16_t* word, int16_t n) {
  if (!word || n <= 0) return 0;
  if (n > 16) n = 16;
  const uint32_t value = *word;
  *word = static_cast<uint16_t>(value << n);
  return static_cast<int16_t>(value >> (16 - n));
}

int32_t GetPolyPointCount(Handle polygon) {
  if (!polygon || !*polygon || GetHandleSize(polygon) < 2) return 0;
  uint16_t size = 0;  // native order, as polygons are built in memory
  std::memcpy(&size, *polygon, 2);
  return size < 10 ? 0 : (size - 10) / 4;
}

RegionHandle ClipToRect(const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return nullptr;
  RegionHandle saved = NewRgn();
  if (!saved) return nullptr;
  CopyRgn(port->ClipRgn, saved);
  RegionHandle sect = NewRgn();
  if (sect) {
    RectRgn(sect, rect);
    SectRgn(port->ClipRgn, sect, port->ClipRgn);
    DisposeRgn(sect);
  }
  InvalidateClipCache();
  return saved;
}

void RestoreClip(RegionHandle saved) {
  GraphicsPort* port = GetQDThePort();
  if (!saved) return;
  if (port) {
    CopyRgn(saved, port->ClipRgn);
    InvalidateClipCache();
  }
  DisposeRgn(saved);
}
