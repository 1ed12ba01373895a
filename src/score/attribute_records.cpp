// Index: record copies and release; duplication; items and the mark table;
// arpeggios.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/objects/graphic_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

constexpr FourCharTag kCreatedItemListTag = MakeTag("tmrk");
constexpr int32_t kItemSize = static_cast<int32_t>(sizeof(AttributeItem));
constexpr int32_t kRecordSize = static_cast<int32_t>(sizeof(SymbolAttributeRecord));

// The pointer is the handle's current address, so it holds only until that memory moves. Code that
// allocates or resizes must call Items or Records again instead of keeping the old pointer.
AttributeItem* Items(Handle items) { return reinterpret_cast<AttributeItem*>(*items); }
SymbolAttributeRecord* Records(Handle table) { return reinterpret_cast<SymbolAttributeRecord*>(*table); }

// Takes the smaller of the recorded count and the number of whole records the handle can hold, so
// a stale count can't run past the block. A count of 10 over a handle with room for 6 gives 6.
int32_t StoredRecords(Handle table, int16_t count) {
  if (!table || count <= 0) return 0;
  return std::min<int32_t>(count, GetHandleSize(table) / kRecordSize);
}

Handle DuplicateItems(Handle items) { return items ? HandToHand(items) : nullptr; }

// Appends the items of one list to a record's.
void AppendItems(SymbolAttributeRecord* record, Handle items) {
  // The count is taken once, before anything is appended, so the loop ends even if the list were
  // the record's own.
  const int32_t n = CountAttributeItems(items);
  for (int32_t i = 0; i < n; ++i) {
    const AttributeItem copy = Items(items)[i];  // the append may move memory
    // A failed append ends the copying; the items appended so far stay in the record.
    if (AppendAttributeItemCopy(record, copy) < 0) return;
  }
}

bool InRange(int32_t code, int32_t low, int32_t high) { return code >= low && code <= high; }
bool IsTuningMark(int32_t code) { return InRange(code, 77, 82); }
// Indexed by code minus 77, so the table must keep one entry for each code from 77 to 82 that
// IsTuningMark accepts.
constexpr int16_t kTuningMarks[6] = {25, -20, -80, 120, 180, -175};

// Adds the table value of each tuning item, whether or not it is active. Codes 77 and 80 together
// give 25 + 120 = 145. The sum is built in 32 bits and saturated at the end, so a long list can't
// wrap around.
int16_t TuningSum(const SymbolAttributeRecord* r) {
  int32_t sum = 0;
  for (int32_t i = 0; i < CountRecordItems(r); ++i) {
    const AttributeItem* item = GetAttributeItem(r, i);
    if (IsTuningMark(item->code)) sum += kTuningMarks[item->code - 77];
  }
  return SaturateToInt16(sum);
}

}  // namespace

// ---- Records ----

int32_t NewAttributeRecord(StaffHandle staff) {
  return AllocStaffAttributeRecordSlot(staff);
}

// Gives the caller a copy with its own item list, to be released with FreeAttributeRecordCopy.
// When there is no record at the index, the copy is initialised and the result is false; a free
// slot also gives false but leaves the copy untouched.
bool GetSymbolAttributeRecord(StaffHandle staff, int32_t index, SymbolAttributeRecord* copy) {
  const SymbolAttributeRecord* r = GetAttributeRecord(staff, index);
  if (!r) {
    InitSymbolAttributeRecord(staff, copy);
    return false;
  }
  if (r->freeSlot) return false;
  *copy = *r;
  // The structure assignment copied the handle itself. Without a duplicate, the copy and the
  // stored record would share one list, and releasing the copy would free the record's items.
  copy->items = DuplicateItems(r->items);
  return true;
}

void FreeAttributeRecordCopy(SymbolAttributeRecord* copy) {
  if (copy) DisposeHandleRef(&copy->items);
}

void SetSymbolAttributeRecord(StaffHandle staff, int32_t index, const SymbolAttributeRecord* record) {
  SymbolAttributeRecord* r = GetAttributeRecord(staff, index);
  if (!r || !record) return;
  // Duplicated before the old list is disposed, so the source may be a record that holds the same
  // handle as the slot.
  Handle items = DuplicateItems(record->items);
  // Duplicating allocates and may move the table, so the slot is looked up again before it is
  // written.
  r = GetAttributeRecord(staff, index);
  DisposeHandleRef(&r->items);
  *r = *record;
  // Replaces the source's handle, which the assignment just brought in, with the slot's own
  // duplicate.
  r->items = items;
  if (r->freeSlot) NoteStaffAttributeRecordFreed(staff, index);
}

// A symbol that already has a live record keeps it: only the items are appended and the flags
// derived again, while the other fields of the given record are ignored. Otherwise a new slot
// receives the whole record and is linked both ways, through ownerIndex and attrIndex.
void StoreSymbolAttributes(StaffHandle staff, int32_t symbolIndex, const SymbolAttributeRecord* record) {
  StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  if (!symbol || !record) return;
  if (SymbolAttributeRecord* own = GetAttributeRecord(staff, symbol->attrIndex); own && !own->freeSlot) {
    AppendItems(own, record->items);
    RefreshAttributeFlags(own);
    return;
  }
  const int32_t index = NewAttributeRecord(staff);
  if (index < 0) return;
  SetSymbolAttributeRecord(staff, index, record);
  SymbolAttributeRecord* r = GetAttributeRecord(staff, index);
  // The copy overwrote the slot's own bookkeeping with the source's, so the in-use mark and the
  // owner are set after it.
  r->freeSlot = 0;
  r->ownerIndex = symbolIndex;
  // The symbol is looked up again because the allocations above may have moved the symbols.
  GetStaffSymbol(staff, symbolIndex)->attrIndex = static_cast<int16_t>(index);
}

// Decides whether a record is worth keeping: it needs an item, a first added head, a slur or tie
// end, or text. Values such as bend or trill settings don't keep it alive by themselves.
bool IsAttributeRecordUsed(const SymbolAttributeRecord* r) {
  if (!r) return false;
  return CountRecordItems(r) > 0 || r->heads[0].inUse || r->slur.ends.outId || r->slur.ends.inId ||
         r->tie.ends.outId || r->tie.ends.inId || r->text[0];
}

// Marks the slot free and disposes its items. The owning symbol's attrIndex isn't touched, so the
// caller must reset it, as SettleRecord does.
void ReleaseAttributeRecord(StaffHandle staff, int32_t index) {
  if (SymbolAttributeRecord* r = GetAttributeRecord(staff, index)) {
    r->freeSlot = 1;
    NoteStaffAttributeRecordFreed(staff, index);
    DisposeHandleRef(&r->items);
  }
}

bool ReleaseAttributeRecordIfEmpty(StaffHandle staff, int32_t index) {
  const SymbolAttributeRecord* r = GetAttributeRecord(staff, index);
  if (!r || IsAttributeRecordUsed(r)) return false;
  ReleaseAttributeRecord(staff, index);
  return true;
}

SymbolAttributeRecord* GetAttributeRecordOfSymbol(StaffHandle staff, const StaffSymbol* symbol) {
  return symbol ? GetAttributeRecord(staff, symbol->attrIndex) : nullptr;
}

// Releases the live records that name an owning symbol. Those with a negative ownerIndex are kept,
// and a single one of them keeps the whole table; otherwise the table goes too.
void ReleaseOwnedAttributeRecords(StaffHandle staff) {
  if (!staff) return;
  const int32_t n = StoredRecords((*staff)->attrTable, (*staff)->attrCount);
  bool unowned = false;
  for (int32_t i = 0; i < n; ++i) {
    SymbolAttributeRecord& r = Records((*staff)->attrTable)[i];
    if (r.freeSlot) continue;
    if (r.ownerIndex >= 0) {
      ReleaseAttributeRecord(staff, i);
      // The owner no longer points at a record.
      if (StaffSymbol* s = GetStaffSymbol(staff, r.ownerIndex); s && s->attrIndex == i) s->attrIndex = -1;
    } else {
      unowned = true;
    }
  }
  if (!unowned) FreeStaffAttributeTable(staff);
}

// Copies the table's bytes, then gives each live record its own item list. The count limits which
// slots are treated as records; the loop still covers the whole block.
Handle DuplicateAttributeTable(Handle table, int16_t count) {
  if (!table) return nullptr;
  Handle copy = HandToHand(table);
  if (!copy) return nullptr;
  const int32_t n = GetHandleSize(copy) / kRecordSize;
  const int32_t used = StoredRecords(copy, count);
  for (int32_t i = 0; i < n; ++i) {
    // After the byte copy this is still the source table's handle. Each slot must get a duplicate
    // or null, or both tables would own the same list.
    Handle& items = Records(copy)[i].items;
    // Beyond the count the slots are spare room, never read.
    Handle dup = i < used && !Records(copy)[i].freeSlot ? DuplicateItems(items) : nullptr;
    // Reached through the table handle again, since duplicating the items may have moved the
    // copied table.
    Records(copy)[i].items = dup;
  }
  return copy;
}

Handle DuplicateStaffAttributeTable(StaffHandle staff) {
  return staff ? DuplicateAttributeTable((*staff)->attrTable, (*staff)->attrCount) : nullptr;
}

void FreeHandleAndClear(Handle* handle) { DisposeHandleRef(handle); }

// ---- Items ----

int32_t AppendAttributeItem(SymbolAttributeRecord* record, uint8_t code) {
  if (!record) return -1;
  AttributeItem item;
  InitAttributeItem(&item, code);
  const int32_t n = CountRecordItems(record);
  if (!record->items) {
    record->items = NewHandleClearTagged(kItemSize, kCreatedItemListTag);
    if (!record->items) return -1;
  } else {
    // The list has no stored length: the handle's size is the count, so growing it by one item
    // makes room at index n.
    SetHandleSize(record->items, (n + 1) * kItemSize);
    if (MemError() != noErr) return -1;
  }
  Items(record->items)[n] = item;
  return n;
}

// The first item with the code decides, even if a later one differs in its active state. When none
// is found, the active result is not written.
bool FindAttributeItem(const SymbolAttributeRecord* record, uint8_t code, bool* active) {
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    const AttributeItem* item = GetAttributeItem(record, i);
    if (item->code != code) continue;
    if (active) *active = item->active != 0;
    return true;
  }
  return false;
}

// Writes the starting values that go with a code into the symbol or its record. It does not add
// the item or set the flags, and it does nothing for a symbol without a record.
void ApplyItemDefaults(StaffHandle staff, int32_t symbolIndex, uint8_t code) {
  StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  SymbolAttributeRecord* r = GetAttributeRecordOfSymbol(staff, s);
  if (!r) return;
  // A negative argument leaves that value alone, so play(80, -1) sets only the velocity and
  // play(-1, 50) only the percentage.
  auto play = [s](int32_t velocity, int32_t percent) {
    if (velocity >= 0) s->velocity = static_cast<uint8_t>(velocity);
    if (percent >= 0) s->playPercent = static_cast<uint16_t>(percent);
  };
  auto set = [](uint16_t* to, std::initializer_list<uint16_t> values) { std::copy(values.begin(), values.end(), to); };
  const uint32_t duration = s->duration;
  switch (code) {
    case 3: case 4: case 5: r->slur.style = 2; r->slur.value = 0; break;
    case 8: set(r->bend, {0, 25, 32000, 0, 100}); break;
    case 9: set(r->bend, {0, 0, 0, 35, 100}); break;
    case 10: set(r->bend, {32, 12, 32, 12, 100}); break;
    case 11: s->velocity = 30; s->markByte = 3; break;
    case 13: set(r->mark13, {0, 10, 20, 50}); break;
    case 35: set(r->mark13, {25, 10, 20, 30}); break;
    case 21: set(r->mark21, {0, 60, 20, 50}); break;
    case 29: case 30: case 36: case 37: case 38: case 39: r->turnCode = code; r->turnSpeed = 32; break;
    case 31: case 32: case 33: case 34:
      r->trillCode = code;
      r->trillOption = 1;
      set(r->trill, {32, 100});
      break;
    // Derived from the symbol's duration and capped to fit 16 bits: a duration of 5040 gives 2 in
    // both entries. Codes 57 and 58 divide by 1260 instead, giving 4 in one entry and 0 in the
    // other.
    case 43: r->lengthMark[0] = r->lengthMark[1] = static_cast<uint16_t>(std::min<uint32_t>(duration / 2520, 65535)); break;
    case 57: r->lengthMark[0] = static_cast<uint16_t>(std::min<uint32_t>(duration / 1260, 65535)); r->lengthMark[1] = 0; break;
    case 58: r->lengthMark[0] = 0; r->lengthMark[1] = static_cast<uint16_t>(std::min<uint32_t>(duration / 1260, 65535)); break;
    case 49: case 50: r->fermataLength = 200; break;
    // Halves with each code: 51 gives 128, 52 gives 64, 53 gives 32 and 54 gives 16.
    case 51: case 52: case 53: case 54: r->tremoloValue = static_cast<uint16_t>(128 >> (code - 51)); break;
    case 55: case 56: play(100, -1); break;
    case 59: play(-1, 100); break;
    case 60: play(-1, 50); break;
    case 61: case 62: play(-1, 75); break;
    case 63: case 64: case 73: case 74: play(-1, 25); break;
    case 65: case 66: play(80, 100); break;
    case 67: case 68: play(80, 35); break;
    case 69: case 70: play(127, 20); break;
    case 75: case 76: play(127, 80); break;
    case 94: play(80, -1); break;
    case 95: play(-1, 80); break;
    case 98: SpreadArpeggio(staff, symbolIndex); break;
    case 101: case 102: play(-1, 10); break;
    default:
      // Summed over all the record's items rather than added to the old offset, so the new item
      // must already be in the list, and a repeated call doesn't count it twice.
      if (IsTuningMark(code)) r->tuningOffset = TuningSum(r);
      break;
  }
}

// Puts back fixed neutral values, velocity 64 and percentage 100, not the values from before the
// item was added. Tuning codes aren't handled here; DeleteSymbolAttributeItem sums those again.
void UndoItemEffects(StaffHandle staff, int32_t symbolIndex, uint8_t code) {
  StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  if (!s) return;
  auto play = [s](bool velocity, bool percent) {
    if (velocity) s->velocity = 64;
    if (percent) s->playPercent = 100;
  };
  switch (code) {
    case 11: s->velocity = 64; s->markByte = 0; break;
    case 49: case 50: case 59: case 63: case 64: case 73: case 74: case 95: play(false, true); break;
    case 55: case 56: case 94: play(true, false); break;
    case 60: case 61: case 62: case 65: case 66: case 67: case 68: case 69: case 70: case 75: case 76: case 101:
    case 102:
      play(true, true);
      break;
    case 98: {
      // The chord's notes sound together again.
      const int32_t count = (*staff)->symbolCount;
      for (int32_t i = FindChordStart(staff, symbolIndex); i >= 0 && i < count; ++i) {
        StaffSymbol* m = GetStaffSymbol(staff, i);
        m->playOffset = 0;
        // The last member of a chord lacks chordNext, so the walk stops after resetting it.
        if (!(m->flags & chordNext)) break;
      }
      break;
    }
    default: break;
  }
}

// Rebuilds the flags from the active items alone, so it must run after any change to the list.
// trillCode and turnCode come from the last matching item: codes 31 then 33 leave trillCode at 33.
// With no match they keep their old value.
void RefreshAttributeFlags(SymbolAttributeRecord* r) {
  if (!r) return;
  r->hammerFlag = r->bendFlag = r->mark13Flag = r->mark21Flag = r->trillFlag = r->turnFlag = 0;
  r->tremoloFlag = r->articulationFlag = r->lengthMarkFlag = 0;
  r->linkStyleCopy = 0;
  for (int32_t i = 0; i < CountRecordItems(r); ++i) {
    const AttributeItem* item = GetAttributeItem(r, i);
    if (!item->active) continue;
    const int32_t c = item->code;
    if (c == 1 || c == 2) r->hammerFlag = 1;
    if (InRange(c, 8, 10)) r->bendFlag = 1;
    if (c == 13 || c == 35) r->mark13Flag = 1;
    if (c == 21) r->mark21Flag = 1;
    if (InRange(c, 31, 34)) {
      r->trillFlag = 1;
      r->trillCode = static_cast<uint16_t>(c);
    }
    if (c == 29 || c == 30 || InRange(c, 36, 39)) {
      r->turnFlag = 1;
      r->turnCode = static_cast<uint16_t>(c);
    }
    if (InRange(c, 51, 54)) r->tremoloFlag = 1;
    if (c == 59 || c == 65 || c == 66 || c == 69 || c == 70 || c == 73 || c == 74) r->articulationFlag = 1;
    if (c == 43 || c == 57 || c == 58) r->lengthMarkFlag = 1;
  }
}

// Takes the handle by address because removing the last item disposes it and leaves null. An index
// outside the list, or a null list, changes nothing and gives false.
bool RemoveAttributeItemAt(StaffHandle staff, Handle* items, int32_t index) {
  const int32_t n = items ? CountAttributeItems(*items) : 0;
  if (index < 0 || index >= n) return false;
  AttributeItem* list = Items(*items);
  // A picture mark takes its graphic object with it.
  if (staff && list[index].code == 'j') {
    DeleteGraphicObjectById(staff, list[index].graphicId);
    list = Items(*items);  // the object list may have moved memory
  }
  // Closes the gap by moving the items after it down: removing index 1 of 5 moves 3 items. This
  // must come before the shrink, which cuts off the end.
  std::memmove(list + index, list + index + 1, static_cast<size_t>(n - index - 1) * sizeof(AttributeItem));
  if (n == 1) DisposeHandleRef(items);
  else SetHandleSize(*items, (n - 1) * kItemSize);
  return true;
}

namespace {

// An empty record goes and the symbol loses its index; else its flags are recomputed.
void SettleRecord(StaffHandle staff, int32_t symbolIndex) {
  StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  SymbolAttributeRecord* r = GetAttributeRecordOfSymbol(staff, s);
  if (!r) return;
  if (ReleaseAttributeRecordIfEmpty(staff, s->attrIndex)) {
    s->attrIndex = -1;
    return;
  }
  RefreshAttributeFlags(r);
}

}  // namespace

bool DeleteSymbolAttributeItem(StaffHandle staff, int32_t symbolIndex, int32_t itemIndex) {
  StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  SymbolAttributeRecord* r = GetAttributeRecordOfSymbol(staff, s);
  const AttributeItem* item = GetAttributeItem(r, itemIndex);
  if (!item) return false;
  // The item lies inside the list about to change, so its code is kept for the undo steps below.
  const uint8_t code = item->code;
  if (!RemoveAttributeItemAt(staff, &r->items, itemIndex)) return false;
  UndoItemEffects(staff, symbolIndex, code);
  r = GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, symbolIndex));
  if (IsTuningMark(code)) r->tuningOffset = TuningSum(r);
  // Comes last, because it may release the record that the tuning sum was just written to.
  SettleRecord(staff, symbolIndex);
  return true;
}

// The record survives if it still holds a head, a slur or tie end, or text; otherwise SettleRecord
// releases it and unlinks the symbol.
void DeleteSymbolAttributeItems(StaffHandle staff, int32_t symbolIndex) {
  SymbolAttributeRecord* r = GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, symbolIndex));
  if (!r) return;
  DisposeHandleRef(&r->items);
  RefreshAttributeFlags(r);
  SettleRecord(staff, symbolIndex);
}

void ClearAllSymbolItems(StaffHandle staff) {
  const int32_t count = staff ? (*staff)->symbolCount : 0;
  for (int32_t i = 0; i < count; ++i) DeleteSymbolAttributeItems(staff, i);
}

int32_t GetFingeringNumber(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  for (int32_t i = 0; i < CountRecordItems(r); ++i) {
    const int32_t code = GetAttributeItem(r, i)->code;
    // Maps codes 22 to 27 to 0 to 5, so 0 is a real result and -1 means none. The first match in
    // the list wins.
    if (InRange(code, 22, 27)) return code - 22;
  }
  return -1;
}

// ---- Arpeggios ----

void SpreadArpeggio(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r) return;
  const int32_t count = (*staff)->symbolCount;
  std::vector<int32_t> members;
  for (int32_t i = FindChordStart(staff, symbolIndex); i >= 0 && i < count; ++i) {
    const StaffSymbol* m = GetStaffSymbol(staff, i);
    if (m->pitch < 0) break;  // a member that is not a note ends the spread
    members.push_back(i);
    if (!(m->flags & chordNext)) break;
  }
  // Equal pitches keep their order.
  std::stable_sort(members.begin(), members.end(), [staff](int32_t a, int32_t b) {
    return GetStaffSymbol(staff, a)->pitch < GetStaffSymbol(staff, b)->pitch;
  });
  const int32_t n = static_cast<int32_t>(members.size());
  for (int32_t k = 0; k < n; ++k) {
    // With a start of 0 and a step of 10, three notes from low to high get 0, 10 and 20; with
    // arpeggioDown set they get 20, 10 and 0.
    const int32_t turn = r->arpeggioDown ? n - 1 - k : k;
    const int32_t offset = r->arpeggioStart + turn * r->arpeggioStep;
    GetStaffSymbol(staff, members[static_cast<size_t>(k)])->playOffset =
        SaturateToInt16Between(offset, INT16_MIN, INT16_MAX - 1);
  }
}

void SpreadStaffArpeggios(StaffHandle staff) {
  const int32_t count = staff ? (*staff)->symbolCount : 0;
  for (int32_t i = 0; i < count; ++i) {
    bool active = false;
    if (FindAttributeItem(GetSymbolAttributeRecordPtr(staff, i), 98, &active) && active) SpreadArpeggio(staff, i);
  }
}

// ---- A note rule's attribute settings ----

namespace {

constexpr FourCharTag kRuleAttributesTag = MakeTag("T231");

bool IsTuningCode(uint8_t code) { return code >= 77 && code <= 82; }

}  // namespace

// The block is cleared, then its embedded record gets the usual defaults, with no staff to take
// them from. A failed allocation gives null.
Handle NewNoteRuleAttributes() {
  Handle h = NewHandleClearTagged(static_cast<int32_t>(sizeof(NoteRuleAttributes)), kRuleAttributesTag);
  if (h) InitSymbolAttributeRecord(nullptr, &reinterpret_cast<NoteRuleAttributes*>(*h)->values);
  return h;
}

// Rejects a handle too small for the structure, so callers need only test for null. The result
// points into the handle and is subject to its moving.
NoteRuleAttributes* GetNoteRuleAttributes(Handle settings) {
  if (!settings || !*settings || GetHandleSize(settings) < static_cast<int32_t>(sizeof(NoteRuleAttributes))) return nullptr;
  return reinterpret_cast<NoteRuleAttributes*>(*settings);
}

Handle DuplicateNoteRuleAttributes(Handle settings) {
  const NoteRuleAttributes* from = GetNoteRuleAttributes(settings);
  if (!from) return nullptr;
  // The items are duplicated before the settings, so a failure at either step can return null
  // without leaving a copy that shares the source's list.
  Handle items = from->values.items ? HandToHand(from->values.items) : nullptr;
  if (from->values.items && !items) return nullptr;
  Handle copy = HandToHand(settings);
  if (!copy) {
    DisposeHandleRef(&items);
    return nullptr;
  }
  GetNoteRuleAttributes(copy)->values.items = items;
  return copy;
}

void FreeNoteRuleAttributes(Handle* settings) {
  if (!settings || !*settings) return;
  // The item list is reachable only through the settings block, so it must go first.
  if (NoteRuleAttributes* a = GetNoteRuleAttributes(*settings)) DisposeHandleRef(&a->values.items);
  DisposeHandleRef(settings);
}

// Copies the groups the rule selects, appends its items, then adds its heads. False means an
// append failed: the groups and earlier items stay applied and the heads are not reached. A null
// record counts as success.
bool ApplyNoteRuleAttributes(const NoteRuleAttributes& rule, SymbolAttributeRecord* record) {
  if (!record) return true;
  const SymbolAttributeRecord& v = rule.values;
  const auto on = [&](uint16_t group) { return (rule.groups & group) != 0; };
  if (on(kRuleGroupBend)) {
    // The flag is copied even when it is 0, so a selected group can also switch a setting off.
    // These flags aren't derived from items here, and a later RefreshAttributeFlags would rebuild
    // them from the items alone.
    record->bendFlag = v.bendFlag;
    std::memcpy(record->bend, v.bend, sizeof v.bend);
  }
  if (on(kRuleGroupMark13)) {
    record->mark13Flag = v.mark13Flag;
    std::memcpy(record->mark13, v.mark13, sizeof v.mark13);
  }
  if (on(kRuleGroupTrill)) {
    record->trillFlag = v.trillFlag;
    record->trillCode = v.trillCode;
    record->trillOption = v.trillOption;
    std::memcpy(record->trill, v.trill, sizeof v.trill);
  }
  if (on(kRuleGroupTurn)) {
    record->turnFlag = v.turnFlag;
    record->turnCode = v.turnCode;
    record->turnSpeed = v.turnSpeed;
  }
  if (on(kRuleGroupTremolo)) {
    record->tremoloFlag = v.tremoloFlag;
    record->tremoloValue = v.tremoloValue;
  }
  if (on(kRuleGroupHammer)) record->hammerFlag = v.hammerFlag;
  if (on(kRuleGroupArticulation)) record->articulationFlag = v.articulationFlag;
  if (on(kRuleGroupLengthMarks)) {
    record->lengthMarkFlag = v.lengthMarkFlag;
    std::memcpy(record->lengthMark, v.lengthMark, sizeof v.lengthMark);
  }
  if (on(kRuleGroupThreeValues)) std::memcpy(record->values3, v.values3, sizeof v.values3);

  // An active tuning item already in the record keeps the record's own offset. Otherwise the
  // rule's stored offset is taken once, at its first tuning item, and not summed.
  bool tuned = false;
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    const AttributeItem* item = GetAttributeItem(record, i);
    if (IsTuningCode(item->code) && item->active) tuned = true;
  }
  // The rule's items are read from its own handle, which appending to the record never moves.
  const int32_t ruleItems = CountRecordItems(&v);
  for (int32_t i = 0; i < ruleItems; ++i) {
    const AttributeItem item = *GetAttributeItem(&v, i);
    if (AppendAttributeItemCopy(record, item) < 0) return false;
    if (!tuned && IsTuningCode(item.code)) {
      record->tuningOffset = v.tuningOffset;
      tuned = true;
    }
  }

  if (rule.headsEnabled) {
    // Zero means no choice for the spacing and the first option, so the record's value stays.
    // Options 1 to 3 are overwritten even by zero.
    if (v.headSpacing) record->headSpacing = v.headSpacing;
    if (v.headOptions[0]) record->headOptions[0] = v.headOptions[0];
    for (int32_t k = 1; k < 4; ++k) record->headOptions[k] = v.headOptions[k];
    int32_t free = 0;
    for (const AddedHeadSlot& head : v.heads) {
      if (!head.inUse) continue;
      while (free < kAddedHeadSlots && record->heads[free].inUse) ++free;
      // Heads go into the record's unused slots in order: if slot 0 is taken, the rule's first two
      // heads land in the next two free ones. Once the slots are full, the rest are dropped and
      // the result is still true.
      if (free == kAddedHeadSlots) break;
      record->heads[free++] = head;
    }
  }
  return true;
}
