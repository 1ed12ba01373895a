/*
 * Combines, measures and builds regions stored as inversion rows: a y, ascending x values where
 * coverage flips against the row above, and kRowEnd, with one more kRowEnd after the last row.
 * RegionSetOperation turns the flips of two sources into full spans through AdvanceRowState, lets
 * a callback such as UnionRowSpans combine them, and stores the result as flips again.
 * BeginRegionRuns, AccumulateRegionRun and FinishRegionRuns, called in that order, build a region
 * from runs. Both paths end in ComputeRegionBounds. The work buffers and the run build are shared
 * globals, so neither path may be re-entered.
 */
#include "graphics/regions/region_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"

namespace {

RegionWorkBuffers gBuffers{};
bool gBuffersReady = false;

// Well above the 32767-byte region limit, so an overlong result can be built here first and
// refused by its real size.
constexpr int32_t kScratchBytes = 128000;

// Pushes one value; false when the output is full (one place is kept for the
// terminator).
inline bool Put(int16_t* out, int32_t capacity, int32_t* n, int16_t v) {
  if (*n + 1 >= capacity) return false;
  out[(*n)++] = v;
  return true;
}

// Needs no capacity check, because Put and the loop in CopyInversionList stop while out[n] is
// still free.
inline int32_t End(int16_t* out, int32_t n) {
  out[n] = kRowEnd;
  return n;
}

void Write16(char* p, int16_t v) { std::memcpy(p, &v, 2); }

// The rows of a rectangle: at top, left and right; at bottom the same.
void RectAsRows(Rect r, int16_t* rows) {
  auto low = [](int16_t v) { return v == -32768 ? int16_t{-32767} : v; };
  auto high = [](int16_t v) { return v == 32767 ? int16_t{32766} : v; };
  int16_t top = low(r.top), left = low(r.left), bottom = high(r.bottom), right = high(r.right);
  // 32767 is the row end and cannot be an edge: a rectangle one pixel wide
  // or high against it has no rows left.
  if (right <= left || bottom <= top) top = left = bottom = right = 0;
  // An emptied rectangle gives two rows at y 0 with the list 0, 0. AdvanceRowState applies both in
  // one call and they cancel, so the state stays empty.
  const int16_t words[9] = {top, left, right, kRowEnd, bottom, left, right, kRowEnd, kRowEnd};
  std::memcpy(rows, words, sizeof words);
}

// Checks the rows of `words` (count values, the final kRowEnd included).
bool RowsWellFormed(const int16_t* w, int32_t count) {
  int32_t i = 0;
  // One below the lowest 16-bit value, so that a first y of -32768 still counts as ascending;
  // lastX starts the same way.
  int32_t lastY = -32769;
  while (i < count) {
    const int16_t y = w[i++];
    // The final kRowEnd must be the last counted value; rows that stop earlier or run past the
    // count are rejected.
    if (y == kRowEnd) return i == count;
    if (y <= lastY) return false;
    lastY = y;
    int32_t n = 0, lastX = -32769;
    while (true) {
      if (i >= count) return false;
      const int16_t x = w[i++];
      if (x == kRowEnd) break;
      if (x <= lastX) return false;
      lastX = x;
      ++n;
    }
    // The x values pair up as start and end, so an odd count would leave a span open. An empty
    // list passes.
    if (n % 2 != 0) return false;
  }
  return false;
}

}  // namespace

bool InitRegionWorkBuffers() {
  if (gBuffersReady) return true;
  static const FourCharTag tags[5] = {MakeTag("arg1"), MakeTag("arg2"), MakeTag("arg3"),
                                      MakeTag("arg4"), MakeTag("arg5")};
  for (int i = 0; i < 5; ++i) {
    // Buffers obtained by an earlier call that failed midway are kept, and only the absent ones
    // are requested again.
    if (gBuffers.arg[i]) continue;
    gBuffers.arg[i] = reinterpret_cast<int16_t*>(NewPtrTagged(kWorkBufferValues * 2, tags[i]));
    if (!gBuffers.arg[i]) return false;
  }
  gBuffersReady = true;
  return true;
}

RegionWorkBuffers& GetRegionWorkBuffers() { return gBuffers; }

// Returns the number of values without the terminator, or -1 when list and terminator do not fit,
// with nothing written. The lists may overlap.
int32_t CopyInversionList(int16_t* destination, int32_t capacity, const int16_t* source) {
  int32_t n = 0;
  for (; source[n] != kRowEnd; ++n)
    if (n + 1 >= capacity) return -1;
  std::memmove(destination, source, static_cast<size_t>(n) * 2);
  return End(destination, n);
}

// Merges two ascending lists and drops values found in both, since two flips at one x cancel. This
// both applies a row to a state and finds the row between two states: 10, 20 with 10, 30 gives 20,
// 30. An exhausted list needs no special case, as kRowEnd is greater than any x.
int32_t XorInversionLists(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity) {
  int32_t n = 0;
  while (*a != kRowEnd || *b != kRowEnd) {
    int16_t v;
    if (*a == *b) {
      ++a;
      ++b;
      continue;
    }
    if (*a < *b)
      v = *a++;
    else
      v = *b++;
    if (!Put(out, capacity, &n, v)) return -1;
  }
  return End(out, n);
}

// Takes the span that starts first and stretches it over whatever it overlaps or touches, so 10,
// 20 and 20, 30 give 10, 30 with no doubled edge.
int32_t UnionRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity) {
  int32_t n = 0;
  while (*a != kRowEnd || *b != kRowEnd) {
    const int16_t*& first = (*b == kRowEnd || (*a != kRowEnd && *a <= *b)) ? a : b;
    int16_t start = first[0], end = first[1];
    first += 2;
    // Swallow every span of either list that starts at or before the end.
    for (bool grew = true; grew;) {
      grew = false;
      for (const int16_t** p : {&a, &b}) {
        while (**p != kRowEnd && (*p)[0] <= end) {
          end = std::max(end, (*p)[1]);
          *p += 2;
          grew = true;
        }
      }
    }
    if (!Put(out, capacity, &n, start) || !Put(out, capacity, &n, end)) return -1;
  }
  return End(out, n);
}

// Cuts the spans of b out of each span of a: 0, 100 less 20, 30, 90, 120 gives 0, 20, 30, 90.
int32_t DiffRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity) {
  int32_t n = 0;
  for (; *a != kRowEnd; a += 2) {
    int16_t start = a[0];
    const int16_t end = a[1];
    while (*b != kRowEnd && b[1] <= start) b += 2;
    // A second cursor walks the cuts, because a span of b may reach past this span of a and is
    // needed again for the next one.
    const int16_t* c = b;
    while (start < end) {
      if (*c == kRowEnd || c[0] >= end) {
        if (!Put(out, capacity, &n, start) || !Put(out, capacity, &n, end)) return -1;
        break;
      }
      if (c[0] > start && (!Put(out, capacity, &n, start) || !Put(out, capacity, &n, c[0]))) return -1;
      start = std::max(start, c[1]);
      c += 2;
    }
  }
  return End(out, n);
}

int32_t SectRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity) {
  int32_t n = 0;
  while (*a != kRowEnd && *b != kRowEnd) {
    const int16_t start = std::max(a[0], b[0]), end = std::min(a[1], b[1]);
    if (start < end && (!Put(out, capacity, &n, start) || !Put(out, capacity, &n, end))) return -1;
    // Drops the span that ends first, as it cannot meet anything further along the other list.
    if (a[1] < b[1])
      a += 2;
    else
      b += 2;
  }
  return End(out, n);
}

// Joins spans that touch, in place. The write position never passes the read position, because
// each pair written has already been read.
void CoalesceSpans(int16_t* spans) {
  int16_t* out = spans;
  const int16_t* in = spans;
  while (*in != kRowEnd) {
    int16_t start = in[0], end = in[1];
    in += 2;
    while (*in != kRowEnd && end == in[0] && end != 32766) {
      end = in[1];
      in += 2;
    }
    out[0] = start;
    out[1] = end;
    out += 2;
  }
  *out = kRowEnd;
}

// Tests the half-open range x1 to x2 against full spans, not flips, so the state must come from
// AdvanceRowState or a span callback.
bool RowSpansMeet(int16_t x1, int16_t x2, const int16_t* state) {
  while (*state != kRowEnd && state[1] <= x1) state += 2;
  return *state != kRowEnd && state[0] < x2;
}

// One single span must hold the whole range: with 0, 10, 10, 20 the range 5 to 15 is not covered,
// so touching spans have to be joined beforehand.
bool RowSpansCover(int16_t x1, int16_t x2, const int16_t* state) {
  while (*state != kRowEnd && state[1] <= x1) state += 2;
  return *state != kRowEnd && state[0] <= x1 && state[1] >= x2;
}

// Applies the rows up to and including yLimit to the state and returns the first row not yet
// applied, ready for the next call. The state needs room for kWorkBufferValues values and must not
// be the fifth work buffer, which is overwritten here.
const int16_t* AdvanceRowState(int16_t* state, int16_t yLimit, const int16_t* rows, bool* failed) {
  if (yLimit == kRowEnd || !InitRegionWorkBuffers()) return rows;
  int16_t* temp = gBuffers.arg[4];
  while (*rows != kRowEnd && *rows <= yLimit) {
    const int16_t* list = rows + 1;
    if (XorInversionLists(list, state, temp, kWorkBufferValues) < 0 ||
        CopyInversionList(state, kWorkBufferValues, temp) < 0) {
      if (failed) *failed = true;
      return rows;
    }
    while (*list != kRowEnd) ++list;
    rows = list + 1;
  }
  return rows;
}

bool IsRegionWellFormed(RegionHandle region) {
  if (!region || !*region) return false;
  const int32_t handleSize = GetHandleSize(region);
  if (handleSize < kRectRegionBytes) return false;
  uint16_t size = 0;
  std::memcpy(&size, *region, 2);
  // The stored size is checked against the real handle size before any row is read, so the row
  // check stays inside the block.
  if (size < kRectRegionBytes || size > kMaxRegionBytes || size > handleSize) return false;
  if (size == kRectRegionBytes) return true;
  if ((size - kRectRegionBytes) % 2 != 0) return false;
  const auto* words = reinterpret_cast<const int16_t*>(*region + kRectRegionBytes);
  return RowsWellFormed(words, (size - kRectRegionBytes) / 2);
}

// Gives callers one row format for both forms of region. The rows pointer leads either into out
// itself or into the handle's block, so it is good only while that struct or block stays in place;
// copying the struct does not carry the rectangle's rows along.
bool ReadRegionRows(RegionHandle region, RegionRows* out) {
  if (!out || !IsRegionWellFormed(region)) return false;
  std::memcpy(&out->bounds, *region + 2, sizeof out->bounds);
  uint16_t size = 0;
  std::memcpy(&size, *region, 2);
  out->isRect = size == kRectRegionBytes;
  if (out->isRect) {
    RectAsRows(out->bounds, out->rectRows);
    out->rows = out->rectRows;
  } else {
    out->rows = reinterpret_cast<const int16_t*>(*region + kRectRegionBytes);
  }
  return true;
}

// Works on the header and rows alone and never resizes the handle. The stored size may drop to 10,
// so callers read it again and shrink the handle themselves.
void ComputeRegionBounds(RegionHandle region) {
  if (!region || !*region || GetHandleSize(region) < 12) return;
  char* p = *region;
  uint16_t size = 0;
  std::memcpy(&size, p, 2);
  // Twelve bytes are the header and the final kRowEnd, so there are no rows.
  if (size <= 12) {
    const int16_t header[5] = {kRectRegionBytes, 0, 0, 0, 0};
    std::memcpy(p, header, sizeof header);
    return;
  }
  const auto* w = reinterpret_cast<const int16_t*>(p + kRectRegionBytes);
  // 28 bytes are the header and nine values, which fits two rows of one span each. Equal x pairs
  // mean the second row closes what the first opened. The header order is size, top, left, bottom,
  // right.
  if (size == 28 && w[1] == w[5] && w[2] == w[6]) {
    const int16_t header[5] = {kRectRegionBytes, w[0], w[1], w[4], w[2]};
    std::memcpy(p, header, sizeof header);
    return;
  }
  int16_t top = w[0], left = 32766, bottom = -32767, right = -32767;
  while (*w != kRowEnd) {
    bottom = static_cast<int16_t>(*w + 1);
    ++w;
    if (*w != kRowEnd) left = std::min(left, *w);
    while (*w != kRowEnd) right = std::max(right, *w++);
    ++w;
  }
  Write16(p + 2, top);
  Write16(p + 4, left);
  Write16(p + 6, bottom);
  Write16(p + 8, right);
}

// Sweeps down the y values at which either source changes and writes a row only where the combined
// spans change. For the union of x 0 to 10 over y 0 to 10 and over y 5 to 15, rows appear at 0 and
// 15 only; they take 28 bytes and fold to one rectangle.
bool RegionSetOperation(RegionHandle a, RegionHandle b, RegionHandle destination, int16_t yStart,
                        int16_t yEnd, RowSpanOperation callback) {
  RegionRows ra{}, rb{};
  if (!destination || !callback || !ReadRegionRows(a, &ra) || !ReadRegionRows(b, &rb)) return false;
  if (!InitRegionWorkBuffers()) return false;
  Handle scratch = NewHandleTagged(kScratchBytes, MakeTag("Arp1"));
  if (!scratch) return false;
  int16_t* sa = gBuffers.arg[0];
  int16_t* sb = gBuffers.arg[1];
  int16_t* cur = gBuffers.arg[2];
  int16_t* prev = gBuffers.arg[3];
  int16_t* change = gBuffers.arg[4];
  // The sources' rows are copied first: the destination may be one of them,
  // and AdvanceRowState borrows 'arg5'.
  std::vector<int16_t> rowsA, rowsB;
  for (auto [rows, copy] : {std::pair{ra.rows, &rowsA}, std::pair{rb.rows, &rowsB}}) {
    const int16_t* p = rows;
    while (*p != kRowEnd) {
      ++p;
      while (*p++ != kRowEnd) {
      }
    }
    copy->assign(rows, p + 1);
  }
  *sa = *sb = *prev = kRowEnd;
  bool failed = false;
  const int16_t* pa = rowsA.data();
  const int16_t* pb = rowsB.data();
  if (yStart != kRowEnd) {
    // Brings both states to yStart at once, so flips above it are absorbed and the first output
    // row can be no higher than yStart.
    pa = AdvanceRowState(sa, yStart, pa, &failed);
    pb = AdvanceRowState(sb, yStart, pb, &failed);
  }
  const int16_t yLast = yEnd == kRowEnd ? int16_t{32766} : yEnd;
  auto* out = reinterpret_cast<int16_t*>(*scratch + kRectRegionBytes);
  const int32_t outCapacity = (kScratchBytes - kRectRegionBytes) / 2;
  int32_t n = 0;
  int32_t y = yStart;
  while (!failed && yLast >= yStart) {
    const int32_t kept = callback(sa, sb, cur, kWorkBufferValues);
    // The flips go into the buffer that AdvanceRowState also uses, so they must be copied to the
    // output before the states advance.
    const int32_t changes = kept < 0 ? -1 : XorInversionLists(cur, prev, change, kWorkBufferValues);
    if (changes < 0) {
      failed = true;
      break;
    }
    if (changes > 0) {
      // Leaves room for the y, the row's kRowEnd and the final one.
      if (n + changes + 3 >= outCapacity) {
        failed = true;
        break;
      }
      out[n++] = static_cast<int16_t>(y);
      std::memcpy(out + n, change, static_cast<size_t>(changes) * 2);
      n += changes;
      out[n++] = kRowEnd;
      CopyInversionList(prev, kWorkBufferValues, cur);
    }
    const int32_t nextA = *pa, nextB = *pb;
    const int32_t next = std::min(nextA, nextB);
    if (next == kRowEnd || next > yLast) break;
    // A source without a row at this y keeps its state, as its coverage simply continues.
    if (nextA == next) pa = AdvanceRowState(sa, static_cast<int16_t>(next), pa, &failed);
    if (nextB == next) pb = AdvanceRowState(sb, static_cast<int16_t>(next), pb, &failed);
    y = next;
  }
  const int32_t bytes = kRectRegionBytes + n * 2 + 2;
  // The destination has not been touched yet, so a refusal leaves its old contents.
  if (failed || bytes > kMaxRegionBytes) {
    DisposeHandle(scratch);
    return false;
  }
  out[n] = kRowEnd;
  uint16_t size = static_cast<uint16_t>(bytes);
  std::memcpy(*scratch, &size, 2);
  ComputeRegionBounds(scratch);
  std::memcpy(&size, *scratch, 2);
  SetHandleSize(destination, size);
  const bool ok = GetHandleSize(destination) == size;
  if (ok) std::memcpy(*destination, *scratch, size);
  DisposeHandle(scratch);
  return ok;
}

// ---- Run accumulation ----

namespace {

struct RunBuild {
  // Starts as a lone kRowEnd and keeps it last, which is what stops the searches.
  std::vector<int16_t> rows{kRowEnd};  // y, x list, kRowEnd ... final kRowEnd
  bool overflow = false;
  int16_t cachedLeft = kRowEnd, cachedRight = kRowEnd, cachedY = kRowEnd;
  size_t foundOffset = 0;  // offset of the row found last
};
RunBuild gRuns;

// Bytes the region would take with the rows built so far.
int32_t RunBytes() { return kRectRegionBytes + static_cast<int32_t>(gRuns.rows.size()) * 2; }

size_t RowLength(const std::vector<int16_t>& rows, size_t at) {
  size_t i = at + 1;
  while (rows[i] != kRowEnd) ++i;
  return i + 1 - at;
}

void AddRunAt(int16_t y, int16_t left, int16_t right1) {
  std::vector<int16_t>& rows = gRuns.rows;
  // The last found row is a valid start only when y has not moved up; otherwise the search begins
  // at the first row.
  size_t at = (gRuns.cachedY != kRowEnd && y >= gRuns.cachedY) ? gRuns.foundOffset : 0;
  if (at >= rows.size()) at = 0;
  while (rows[at] != kRowEnd && rows[at] < y) at += RowLength(rows, at);
  gRuns.foundOffset = at;
  if (rows[at] != y) {
    const int16_t row[4] = {y, left, right1, kRowEnd};
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row, row + 4);
  } else {
    const size_t length = RowLength(rows, at);
    const int16_t pair[3] = {left, right1, kRowEnd};
    std::vector<int16_t> merged(length + 2);
    // Flips the pair into the existing row, so the same run added twice at one y cancels. The
    // buffer holds the old list, two more values and the terminator, so the merge cannot fail.
    const int32_t m = XorInversionLists(&rows[at + 1], pair, merged.data(), static_cast<int32_t>(merged.size()));
    merged.resize(static_cast<size_t>(m) + 1);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at + 1),
               rows.begin() + static_cast<std::ptrdiff_t>(at + length));
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at + 1), merged.begin(), merged.end());
  }
  if (RunBytes() > kMaxRegionBytes) gRuns.overflow = true;
}

}  // namespace

void BeginRegionRuns() { gRuns = RunBuild{}; }

// After this the next run gets a row of its own even if it continues the last one, and the row
// search starts from the top.
void ResetRegionRunCache() {
  gRuns.cachedLeft = gRuns.cachedRight = gRuns.cachedY = kRowEnd;
}

// The right and bottom arguments are inclusive. With a clear cache, left 5, top 2, right 9, bottom
// 4 stores the pair 5, 10 at y 2; for y 3 and 4 only cachedY moves on.
void AccumulateRegionRun(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t, int16_t) {
  if (right + 1 < left || top > bottom || gRuns.overflow) return;
  // A run ending at 32766 has no place for its closing x; runs come clipped
  // well inside that.
  if (right >= 32766 || left <= -32767) return;
  const int16_t right1 = static_cast<int16_t>(right + 1);
  for (int32_t y = top; y <= bottom && !gRuns.overflow; ++y) {
    if (left == gRuns.cachedLeft && right1 == gRuns.cachedRight && gRuns.cachedY != kRowEnd &&
        gRuns.cachedY + 1 == y) {
      gRuns.cachedY = static_cast<int16_t>(y);
      continue;
    }
    gRuns.cachedLeft = left;
    gRuns.cachedRight = right1;
    // cachedY must still hold the previous y during this call, because AddRunAt compares against
    // it to decide whether its saved offset can be used.
    AddRunAt(static_cast<int16_t>(y), left, right1);
    gRuns.cachedY = static_cast<int16_t>(y);
  }
}

// Writes the collected rows into the region and clears the build. After an overflow the region
// becomes empty and the answer is false. A null region, or a handle that cannot grow, returns
// earlier and leaves the build as it was.
bool FinishRegionRuns(RegionHandle region) {
  if (!region) return false;
  const bool ok = !gRuns.overflow;
  if (!ok) gRuns.rows.assign(1, kRowEnd);
  const int32_t bytes = RunBytes();
  SetHandleSize(region, std::max(bytes, 12));
  if (GetHandleSize(region) < bytes) return false;
  uint16_t size = static_cast<uint16_t>(bytes);
  std::memcpy(*region, &size, 2);
  std::memset(*region + 2, 0, 8);
  std::memcpy(*region + kRectRegionBytes, gRuns.rows.data(), gRuns.rows.size() * 2);
  ComputeRegionBounds(region);
  // The size may have dropped to 10 when the rows folded, so the handle is trimmed to what is now
  // stored.
  std::memcpy(&size, *region, 2);
  SetHandleSize(region, size);
  gRuns = RunBuild{};
  return ok;
}
