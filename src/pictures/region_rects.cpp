#include "pictures/region_rects.h"

#include <algorithm>
#include <cmath>

#include "foundation/memory/memory.h"

std::vector<Rect> RegionRectangles(RegionHandle region) {
  std::vector<Rect> out;
  RegionRows rows{};
  if (!ReadRegionRows(region, &rows)) return out;
  if (rows.isRect) {
    if (rows.bounds.right > rows.bounds.left && rows.bounds.bottom > rows.bounds.top) out.push_back(rows.bounds);
    return out;
  }
  std::vector<int16_t> state;
  const int16_t* at = rows.rows;
  while (*at != kRowEnd) {
    const int16_t y = *at++;
    std::vector<int16_t> xs;
    while (*at != kRowEnd) xs.push_back(*at++);
    ++at;
    std::vector<int16_t> next;
    std::set_symmetric_difference(state.begin(), state.end(), xs.begin(), xs.end(), std::back_inserter(next));
    state.swap(next);
    const int16_t nextY = *at;
    if (nextY == kRowEnd) break;
    for (size_t i = 0; i + 1 < state.size(); i += 2)
      out.push_back(Rect{y, state[i], nextY, state[i + 1]});
  }
  return out;
}

Rect RegionBounds(RegionHandle region) {
  RegionRows rows{};
  return ReadRegionRows(region, &rows) ? rows.bounds : Rect{};
}

void MapFRect(FRect* r, const FRect& s, const FRect& d) {
  auto mx = [&](float x) { return s.right != s.left ? d.left + (d.right - d.left) * (x - s.left) / (s.right - s.left) : d.left; };
  auto my = [&](float y) { return s.bottom != s.top ? d.top + (d.bottom - d.top) * (y - s.top) / (s.bottom - s.top) : d.top; };
  *r = FRect{mx(r->left), my(r->top), mx(r->right), my(r->bottom)};
}

void MapFPoint(FPoint* p, const FRect& s, const FRect& d) {
  FRect r{p->x, p->y, p->x, p->y};
  MapFRect(&r, s, d);
  *p = FPoint{r.left, r.top};
}

