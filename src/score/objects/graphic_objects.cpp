/*
 * Keeps a staff's graphic objects as records in one resizable handle and adds, finds, sorts,
 * measures, shifts and copies them. Picture sizes, page placement and the freeing of decoded
 * images are asked of an installed host table, whose entries may be null. Code that changes the
 * measures brackets the change with StoreGraphicAnchors and then RestoreGraphicAnchors, which
 * share a nesting counter in the score. Adding, deleting and sorting can change what an index or
 * pointer refers to, so a non-zero id is the lasting way to name an object.
 */
#include "score/objects/graphic_objects.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_record.h"
#include "score/symbol_attributes.h"

namespace {

constexpr FourCharTag kListTag = MakeTag("T141");
constexpr int32_t kPositionUnits = 32;  // a by-position box holds x in 1/32 units

GraphicObject** List(StaffHandle staff) {
  return staff ? reinterpret_cast<GraphicObject**>((*staff)->graphicObjects) : nullptr;
}

const GraphicObjectHostProcs& Host() { return GraphicObjectHostTable().Get(); }

// Clearing the pointer makes a second call harmless and lets the image be decoded afresh.
void FreeImage(GraphicObject& o) {
  if (o.image)
    if (auto free = Host().FreeImage) free(o.image);
  o.image = nullptr;
}

// The callback gets a reference into the staff's list, so it must not add or delete objects.
template <class F>
void ForEachObject(ScoreHandle score, F f) {
  for (int32_t s = 0; score && s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    for (int32_t i = 0; i < CountGraphicObjects(staff); ++i) f(staff, *GetGraphicObject(staff, i));
  }
}

}  // namespace

// The table is a function-local static, built on first use and shared by every caller.
InstalledTable<GraphicObjectHostProcs>& GraphicObjectHostTable() {
  static InstalledTable<GraphicObjectHostProcs> table;
  return table;
}

// The stored count is clamped to the records the handle holds, so a count that disagrees with the
// handle cannot lead an index past its end.
int32_t CountGraphicObjects(StaffHandle staff) {
  return staff ? std::clamp<int32_t>((*staff)->graphicObjectCount, 0, RecordCount(List(staff))) : 0;
}

GraphicObject* GetGraphicObject(StaffHandle staff, int32_t index) {
  if (index < 0 || index >= CountGraphicObjects(staff)) return nullptr;
  return &(*List(staff))[index];
}

int32_t AddGraphicObject(StaffHandle staff) {
  if (!staff) return -1;
  const int32_t n = CountGraphicObjects(staff);
  // The count is stored as int16_t, so the list stops at 32767 objects.
  if (n >= INT16_MAX) return -1;
  GraphicObject** list = List(staff);
  if (!list) {
    list = NewRecordHandle<GraphicObject>(1, kListTag);
    if (!list) return -1;
    (*staff)->graphicObjects = AsHandle(list);
  } else if (!ResizeRecordHandle(list, n + 1)) {
    return -1;
  }
  // The list is dereferenced again here because resizing may have moved the block. Zeroing gives
  // the new record null `data` and `image`, which deletion relies on.
  std::memset(&(*list)[n], 0, sizeof(GraphicObject));
  (*staff)->graphicObjectCount = static_cast<int16_t>(n + 1);
  return n;
}

void DeleteGraphicObject(StaffHandle staff, int32_t index) {
  const int32_t n = CountGraphicObjects(staff);
  if (index < 0 || index >= n) {
    Collapse("BIG_BAD_ERROR %s %d", "SGraphix", 1);
    return;
  }
  GraphicObject** list = List(staff);
  // What the record owns is released first, because the move below overwrites its pointers. With 5
  // objects and index 1, three records move down and the stale fifth slot is cut off.
  DisposeHandleRef(&(*list)[index].data);
  FreeImage((*list)[index]);
  std::memmove(&(*list)[index], &(*list)[index + 1], sizeof(GraphicObject) * static_cast<size_t>(n - index - 1));
  ResizeRecordHandle(list, n - 1);  // shrinking keeps the records either way
  (*staff)->graphicObjectCount = static_cast<int16_t>(n - 1);
}

// Objects go one by one through DeleteGraphicObject so that their data and images are released;
// disposing of the list alone would leak them.
void FreeGraphicObjects(StaffHandle staff) {
  if (!staff) return;
  while (CountGraphicObjects(staff) > 0) DeleteGraphicObject(staff, 0);
  DisposeHandleRef(&(*staff)->graphicObjects);
  (*staff)->graphicObjectCount = 0;
}

// Orders by left edge, then top, then bottom. Full ties keep their earlier order, but indexes held
// from before the sort no longer apply.
void SortGraphicObjects(StaffHandle staff) {
  GraphicObject** list = List(staff);
  if (!list) return;
  std::stable_sort(*list, *list + CountGraphicObjects(staff), [](const GraphicObject& a, const GraphicObject& b) {
    if (a.box.left != b.box.left) return a.box.left < b.box.left;
    if (a.box.top != b.box.top) return a.box.top < b.box.top;
    return a.box.bottom < b.box.bottom;
  });
}

int32_t FindGraphicObjectIndex(StaffHandle staff, uint32_t id) {
  // Free objects all share id 0, so it names none of them and is refused.
  if (!staff || id == 0) return -1;
  for (int32_t i = 0; i < CountGraphicObjects(staff); ++i)
    if (GetGraphicObject(staff, i)->id == id) return i;
  return -1;
}

GraphicObject* GetGraphicObjectById(StaffHandle staff, uint32_t id) {
  return GetGraphicObject(staff, FindGraphicObjectIndex(staff, id));
}

void DeleteGraphicObjectById(StaffHandle staff, uint32_t id) {
  const int32_t index = FindGraphicObjectIndex(staff, id);
  if (index >= 0) DeleteGraphicObject(staff, index);
}

void DeleteAttributeGraphicObjects(StaffHandle staff, int32_t attributeIndex) {
  if (attributeIndex == 65535) return;
  const SymbolAttributeRecord* record = GetAttributeRecord(staff, attributeIndex);
  if (!record) return;
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    const AttributeItem* item = GetAttributeItem(record, i);
    // An item whose graphicId is 0 or no longer in the list deletes nothing.
    if (item->code == 'j') DeleteGraphicObjectById(staff, item->graphicId);
  }
}

void SetGraphicObjectAngle(GraphicObject* object, int16_t angle) {
  if (!object) return;
  object->angle = angle;
  // The cached image was built at the old angle, so it is dropped.
  FreeImage(*object);
}

bool GetGraphicObjectBounds(GraphicObject* object, Rect* out) {
  *out = Rect{0, 0, 32, 32};
  if (!object) return false;
  if (object->data) {
    if (object->kind < kGraphicPict || object->kind > kGraphicFpct) return false;
    Rect r = {0, 0, 0, 0};  // an image that could not be made is empty
    if (auto bounds = Host().DataBounds) bounds(object, &r);
    *out = Rect{0, 0, static_cast<int16_t>(r.bottom - r.top), static_cast<int16_t>(r.right - r.left)};
    return true;
  }
  // A line object has no picture to measure and gets a fixed size, 120 wide and 8 high.
  if (object->resourceId == kLineObjectResource) {
    *out = Rect{0, 0, 8, 120};
    return true;
  }
  Rect r;
  auto bounds = Host().ResourceBounds;
  if (!bounds || !bounds(object->resourceId, &r)) return false;
  *out = Rect{0, 0, static_cast<int16_t>(r.bottom - r.top), static_cast<int16_t>(r.right - r.left)};
  return true;
}

void EnforceGraphicViewRectMinimum(Rect* rect) {
  // A rectangle from 10 to 11 becomes 10 to 12. Inverted edges are widened the same way.
  if (rect->right <= rect->left + 1) rect->right = static_cast<int16_t>(rect->left + 2);
  if (rect->bottom <= rect->top + 4) rect->bottom = static_cast<int16_t>(rect->top + 4);
}

bool GetGraphicObjectViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system, Rect* out) {
  const GraphicObject* o = GetGraphicObject(staff, index);
  if (!o || !out) return false;
  const GraphicObjectHostProcs& host = Host();
  if (system >= 0)
    return host.AnchoredObjectViewRect &&
           host.AnchoredObjectViewRect(document, staff, system, o->box, o->offsets, o->byPosition, out);
  Rect r;
  if (!host.AnchoredObjectLayoutRect || !host.AnchoredObjectLayoutRect(document, staff, o->box, o->byPosition, o->offsets, &r))
    return false;
  if (host.ScoreRectToViewRect) host.ScoreRectToViewRect(document, &r);
  // By-position objects take their width from the box, not from the converted rectangle, so this
  // must follow the view conversion. The box is in 1/32 units: a scaled width of 640 gives 20.
  if (o->byPosition) {
    const int64_t width = int64_t{ScaleToResolution(static_cast<int32_t>(
                              std::clamp<int64_t>(int64_t{o->box.right} - o->box.left, INT32_MIN, INT32_MAX)))} / 32;
    r.right = SaturateToInt16(r.left + width);
  }
  EnforceGraphicViewRectMinimum(&r);
  *out = r;
  return true;
}

// Closes the gap left by `count` measures from `first`, so it needs the measure table as it was
// before their removal. Objects starting inside the span are deleted and later ones move left by
// its length. With a span from 960 to 1440, an object at 1000 goes and one at 1500 moves to 1020.
void ShiftGraphicObjects(StaffHandle staff, int32_t first, int32_t count) {
  if (!staff || count <= 0 || first < 0 || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const int64_t a = GetMeasureStartTime(score, first);
  const int64_t b = GetMeasureStartTime(score, first + count);
  // By-position objects are placed in x: their measure decides, as for chord diagrams.
  const int64_t ax = int64_t{GetMeasureXStart(score, first)} * kPositionUnits;
  const int64_t bx = int64_t{GetMeasureXStart(score, first + count)} * kPositionUnits;
  for (int32_t i = 0; i < CountGraphicObjects(staff);) {
    GraphicObject& o = *GetGraphicObject(staff, i);
    const int64_t from = o.byPosition ? ax : a, to = o.byPosition ? bx : b;
    // Objects with an id belong to a note's mark and are left alone.
    if (o.id != 0 || o.box.left < from) {
      ++i;
    } else if (o.box.left < to) {
      DeleteGraphicObject(staff, i);  // the next object takes this index
    } else {
      const int64_t span = to - from;
      o.box.left = static_cast<int32_t>(std::clamp<int64_t>(o.box.left - span, INT32_MIN, INT32_MAX));
      o.box.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{o.box.right} - span, INT32_MIN, INT32_MAX));
      ++i;
    }
  }
}

void StoreGraphicAnchors(ScoreHandle score, int16_t slot) {
  if (!score) return;
  // Only the outermost call records anchors; a nested one would overwrite them with positions from
  // halfway through the change.
  if ((*score)->graphicAnchorNesting++ != 0) return;
  ForEachObject(score, [&](StaffHandle staff, GraphicObject& o) {
    if (auto anchor = Host().AnchorFromPosition) {
      o.anchor = anchor(score, staff, o.byPosition, o.box.left, slot, &o.anchorOffset);
    } else {
      o.anchor = static_cast<uint32_t>(o.box.left);
      o.anchorOffset = 0;
    }
  });
}

void RestoreGraphicAnchors(ScoreHandle score, int16_t slot) {
  if (!score) return;
  if ((*score)->graphicAnchorNesting == 1) {
    ForEachObject(score, [&](StaffHandle staff, GraphicObject& o) {
      // Only the left edge is anchored. The width is taken before it moves, and the right edge
      // follows at the same distance.
      const int64_t width = int64_t{o.box.right} - o.box.left;
      auto position = Host().PositionFromAnchor;
      o.box.left = position ? position(score, staff, o.byPosition, slot, o.anchor, o.anchorOffset)
                            : static_cast<int32_t>(o.anchor);
      o.box.right = static_cast<int32_t>(std::clamp<int64_t>(o.box.left + width, INT32_MIN, INT32_MAX));
    });
  }
  // Every call lowers the counter, but only the outermost one, at 1, moves objects. Each store
  // therefore needs its restore.
  if ((*score)->graphicAnchorNesting > 0) --(*score)->graphicAnchorNesting;
}

Handle DuplicateGraphicObjects(StaffHandle staff) {
  GraphicObject** list = List(staff);
  if (!list) return nullptr;
  GraphicObject** copy = DuplicateRecordHandle(list);
  if (!copy) return nullptr;
  const int32_t n = RecordCount(copy);
  // The copied records still point at the source's data and images. All are cleared before any
  // duplication, so the failure path cannot dispose of handles the source owns.
  for (int32_t i = 0; i < n; ++i) (*copy)[i].data = nullptr, (*copy)[i].image = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    Handle data = (*list)[i].data;
    if (!data) continue;
    Handle dup = HandToHand(data);
    if (!dup) {
      // Only records before `i` can hold duplicates yet.
      for (int32_t k = 0; k < i; ++k) DisposeHandleRef(&(*copy)[k].data);
      DisposeRecordHandle(copy);
      return nullptr;
    }
    (*copy)[i].data = dup;
  }
  return AsHandle(copy);
}
