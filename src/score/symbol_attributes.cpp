// Index: defaults; table and records; items, heads and link ends; reading
// (attribute items, added heads, attribute records, symbol records).
#include "score/symbol_attributes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/native/score_stream.h"
#include "score/staff_symbols.h"

namespace {

// The part named by the latest Fail. A later successful read does not clear it, so it tells
// something only right after a reader returned false.
const char* gError = "";
// While on, ReadNoteRecord cuts a split length down to the symbol's duration.
bool gDurationRule = true;

bool Fail(const char* part) {
  gError = part;
  return false;
}

// The small readers below report no errors themselves, so the record readers run through a stretch
// of fields and ask this afterwards, and before they rely on a count.
bool StreamFailed() { return StreamReadPastEnd() || StreamDataCorrupt(); }

// A failed read yields 0, so callers can go on until their next StreamFailed check.
uint8_t U8() {
  const int16_t byte = StreamGetByte();
  return byte < 0 ? uint8_t{0} : static_cast<uint8_t>(byte);
}
uint16_t U16() { return static_cast<uint16_t>(ReadInt16BE()); }
uint32_t U32() { return ReadUInt32BE(); }
// Gates a field by file version. The gates and the order of the reads together define the layout,
// so one wrong gate shifts each field that follows it in the stream.
bool From(uint16_t version) { return CurrentFileVersion >= version; }

// The pointer leads into the handle's block and goes stale when the table is resized; take it anew
// after anything that may allocate.
SymbolAttributeRecord* Records(Handle table) { return reinterpret_cast<SymbolAttributeRecord*>(*table); }
AttributeItem* Items(Handle items) { return reinterpret_cast<AttributeItem*>(*items); }

// The tuning offsets of marks 77 to 82.
constexpr int16_t kTuningMarks[6] = {25, -20, -80, 120, 180, -175};

}  // namespace

// ---- Defaults ----

void InitSymbolAttributeRecord(StaffHandle staff, SymbolAttributeRecord* record) {
  // Overwrites the record without disposing `items`, so a list it owns must be released or handed
  // on beforehand.
  std::memset(record, 0, sizeof *record);
  record->ownerIndex = -1;
  record->bend[4] = 100;
  record->mark21[1] = 60;
  record->mark21[2] = 20;
  record->mark21[3] = 50;
  record->trillOption = 1;
  record->trill[0] = 32;
  record->trill[1] = 100;
  record->styleValue = 1;
  record->turnSpeed = 32;
  for (int16_t& offset : record->turnOffsets) offset = 127;
  record->values3[1] = 100;
  record->fermataLength = 200;
  record->headSpacing = 32;
  record->headOptions[0] = 32;
  record->headOptions[2] = 1;
  record->headOptions[3] = 1;
  record->arpeggioStep = 20;
  record->arpeggioValue = 4;
  record->trillExtension = 1;
  // 0xFFFF stands for no partner staff, because 0 is a valid staff index. ReadNoteRecord later
  // replaces it with the symbol's own staff.
  record->slur.ends.outStaff = record->slur.ends.inStaff = 0xFFFF;
  record->tie.ends.outStaff = record->tie.ends.inStaff = 0xFFFF;
  const bool staffGiven = staff && *staff;
  // The last two values are the staff's tie thicknesses, or 12 and 6 without a staff. The slot
  // allocator passes null, so the slots it prepares get 12 and 6.
  const uint16_t tieShape[5] = {50, 1, 1, staffGiven ? (*staff)->tieThickness[0] : uint16_t{12},
                                staffGiven ? (*staff)->tieThickness[1] : uint16_t{6}};
  std::memcpy(record->tie.shape, tieShape, sizeof tieShape);
}

// ReadAttributeItem starts from these values, so they are also what an item keeps for fields its
// file version does not store.
void InitAttributeItem(AttributeItem* item, uint8_t code) {
  std::memset(item, 0, sizeof *item);
  item->code = code;
  item->byteAfterOffset = 1;
  item->active = 1;
  if (code == 'n') {
    item->value = -8;
    item->verticalOffset = 4;
    item->boxValue = 6;
    const int16_t box[6] = {-4, 12, 0, 16, 0, 0};
    std::memcpy(item->box, box, sizeof box);
  }
}

// ---- Table and records ----

int32_t AllocAttributeRecordSlot(Handle* table, int16_t* count, int32_t searchFrom) {
  // Reuses the first free record from searchFrom on, and otherwise takes the slot at the count,
  // growing the block if needed. Returns -1 on bad arguments, a full table or lack of memory.
  if (!table || !count || *count < 0) return -1;
  if (*table) {
    const int32_t stored = GetHandleSize(*table) / static_cast<int32_t>(sizeof(SymbolAttributeRecord));
    // The scan stays within both the count and what the block really holds, whichever is smaller.
    const int32_t n = *count < stored ? *count : stored;
    for (int32_t i = std::max(0, searchFrom); i < n; ++i) {
      if (Records(*table)[i].freeSlot) {
        InitSymbolAttributeRecord(nullptr, &Records(*table)[i]);
        return i;
      }
    }
  }
  // Symbols keep their record index in an int16_t, so the table ends at 32767 records, the highest
  // index being 32766.
  if (*count >= INT16_MAX) return -1;
  const int32_t index = *count;
  const int32_t size = static_cast<int32_t>(sizeof(SymbolAttributeRecord));
  if (!*table) {
    *table = NewHandleClearTagged(size, kAttributeTableTag);
    if (!*table) return -1;
  } else if (GetHandleSize(*table) < (index + 1) * size) {
    const int32_t old = GetHandleSize(*table);
    // Grows by several slots at once, so the next allocations find room without another resize.
    // The count still rises by one each time.
    SetHandleSize(*table, (index + kAttributeTableGrowth) * size);
    if (MemError() != noErr) return -1;
    // The slots beyond the count are freed with the table: they must hold no handles.
    std::memset(*(*table) + old, 0, static_cast<size_t>(GetHandleSize(*table) - old));
  }
  InitSymbolAttributeRecord(nullptr, &Records(*table)[index]);
  *count = static_cast<int16_t>(index + 1);
  return index;
}

int32_t AllocStaffAttributeRecordSlot(StaffHandle staff) {
  if (!staff) return -1;
  // attrInUseBelow promises that no record under it is free, which saves searching a long table
  // from the start. With the bound at 5, count 8 and slot 6 free, the search passes 5, answers 6,
  // and the bound becomes 7.
  const int32_t from = std::min<int32_t>((*staff)->attrInUseBelow, (*staff)->attrCount);
  const int32_t index = AllocAttributeRecordSlot(&(*staff)->attrTable, &(*staff)->attrCount, from);
  // The search found no free record below the one it answers.
  if (index >= 0) (*staff)->attrInUseBelow = static_cast<int16_t>(std::min<int32_t>(index + 1, INT16_MAX));
  return index;
}

bool ReserveStaffAttributeRecords(StaffHandle staff, int32_t count) {
  if (!staff) return false;
  // Makes room without touching the count: the reserved slots are handed out later by
  // AllocAttributeRecordSlot, which then has no need to resize. A count of zero or less succeeds
  // and does nothing.
  count = std::min<int32_t>(count, INT16_MAX);
  const int32_t size = static_cast<int32_t>(sizeof(SymbolAttributeRecord));
  Handle& table = (*staff)->attrTable;
  if (count <= 0 || (table && GetHandleSize(table) >= count * size)) return true;
  if (!table) {
    table = NewHandleClearTagged(count * size, kAttributeTableTag);
    return table != nullptr;
  }
  const int32_t old = GetHandleSize(table);
  SetHandleSize(table, count * size);
  if (MemError() != noErr) return false;
  // The slots beyond the count are freed with the table: they must hold no handles.
  std::memset(*table + old, 0, static_cast<size_t>(GetHandleSize(table) - old));
  return true;
}

// Must follow each freeing of a staff's record. Otherwise a free slot below the bound would be
// skipped by later searches and stay unused.
void NoteStaffAttributeRecordFreed(StaffHandle staff, int32_t index) {
  if (staff && index >= 0 && index < (*staff)->attrInUseBelow) (*staff)->attrInUseBelow = static_cast<int16_t>(index);
}

SymbolAttributeRecord* GetAttributeRecord(StaffHandle staff, int32_t index) {
  // Negative indexes give null, so callers can pass a symbol's attrIndex directly even when it is
  // -1 (no record) or -2.
  if (!staff || !(*staff)->attrTable || index < 0 || index >= (*staff)->attrCount) return nullptr;
  // The count alone is not enough: a block shorter than the count claims must not be read past its
  // end.
  if ((index + 1) * static_cast<int32_t>(sizeof(SymbolAttributeRecord)) > GetHandleSize((*staff)->attrTable))
    return nullptr;
  return &Records((*staff)->attrTable)[index];
}

SymbolAttributeRecord* GetSymbolAttributeRecordPtr(StaffHandle staff, int32_t symbolIndex) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  return symbol ? GetAttributeRecord(staff, symbol->attrIndex) : nullptr;
}

int32_t GetOrCreateSymbolAttributeRecord(StaffHandle staff, int32_t symbolIndex) {
  StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  if (!symbol) return -1;
  // An existing record is kept as it is. An attrIndex that leads to no record counts as none, and
  // a new record replaces it.
  if (GetAttributeRecord(staff, symbol->attrIndex)) return symbol->attrIndex;
  const int32_t index = AllocStaffAttributeRecordSlot(staff);
  if (index < 0) return -1;
  // The allocation may move relocatable blocks, so the symbol pointer from before it is fetched
  // again.
  symbol = GetStaffSymbol(staff, symbolIndex);
  symbol->attrIndex = static_cast<int16_t>(index);
  Records((*staff)->attrTable)[index].ownerIndex = symbolIndex;
  return index;
}

// The list stores no count; its byte size is the count. Resizing the handle is therefore what adds
// an item.
int32_t CountAttributeItems(Handle items) {
  return items ? GetHandleSize(items) / static_cast<int32_t>(sizeof(AttributeItem)) : 0;
}

int32_t CountRecordItems(const SymbolAttributeRecord* record) { return record ? CountAttributeItems(record->items) : 0; }

const AttributeItem* GetAttributeItem(const SymbolAttributeRecord* record, int32_t index) {
  if (!record || index < 0 || index >= CountRecordItems(record)) return nullptr;
  return &Items(record->items)[index];
}

// `item` must not lie inside this record's own list, since the resize can move that block before
// the copy is made. Returns the new item's index, or -1 without memory.
int32_t AppendAttributeItemCopy(SymbolAttributeRecord* record, const AttributeItem& item) {
  const int32_t n = CountRecordItems(record);
  const int32_t size = static_cast<int32_t>(sizeof(AttributeItem));
  if (!record->items) {
    record->items = NewHandleClearTagged(size, kReadItemListTag);
    if (!record->items) return -1;
  } else {
    SetHandleSize(record->items, (n + 1) * size);
    if (MemError() != noErr) return -1;
  }
  Items(record->items)[n] = item;
  return n;
}

void ClearAddedHeadSlots(SymbolAttributeRecord* record) {
  if (record) std::memset(record->heads, 0, sizeof record->heads);
}

void FreeAttributeTable(Handle* table, int16_t* count) {
  if (!table) return;
  if (*table) {
    // The walk is bounded by the block's size, not the count, so reserved slots are visited as
    // well. This is why growth has to clear them first.
    const int32_t stored = GetHandleSize(*table) / static_cast<int32_t>(sizeof(SymbolAttributeRecord));
    for (int32_t i = 0; i < stored; ++i) DisposeHandleRef(&Records(*table)[i].items);
    DisposeHandleRef(table);
  }
  if (count) *count = 0;
}

void FreeStaffAttributeTable(StaffHandle staff) {
  // attrInUseBelow keeps its old value here. AllocStaffAttributeRecordSlot limits it to the count,
  // now 0, so the next search starts at the beginning again.
  if (staff) FreeAttributeTable(&(*staff)->attrTable, &(*staff)->attrCount);
}

// ---- Items, heads and link ends ----

int32_t AddSymbolAttributeItem(StaffHandle staff, int32_t symbolIndex, uint8_t code, int8_t value,
                               int8_t verticalOffset, uint8_t flags) {
  const int32_t index = GetOrCreateSymbolAttributeRecord(staff, symbolIndex);
  if (index < 0) return -1;
  // The item is prepared in full from the code's defaults and the given values, then written over
  // the one AppendAttributeItem made. ApplyItemDefaults runs after that, once the item is in
  // place.
  AttributeItem item;
  InitAttributeItem(&item, code);
  item.value = value;
  item.verticalOffset = verticalOffset;
  item.flags = flags;
  SymbolAttributeRecord* record = GetAttributeRecord(staff, index);
  const int32_t at = AppendAttributeItem(record, code);
  if (at < 0) return -1;
  Items(record->items)[at] = item;
  ApplyItemDefaults(staff, symbolIndex, code);
  // Looked up again by index instead of reusing `record`, because the call before works on the
  // whole staff and may change its table.
  RefreshAttributeFlags(GetAttributeRecord(staff, index));
  return at;
}

bool AddSymbolMarkSlot(StaffHandle staff, int32_t symbolIndex, uint8_t flag, int8_t pitchOffset, uint8_t accidental,
                       bool ensure, int32_t insertAt) {
  (void)ensure;
  const StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  // Added heads need a note to belong to; symbols with a negative pitch, such as rests, are
  // refused before a record is created for them.
  if (!symbol || symbol->pitch < 0) return false;
  const int32_t index = GetOrCreateSymbolAttributeRecord(staff, symbolIndex);
  SymbolAttributeRecord* record = GetAttributeRecord(staff, index);
  if (!record) return false;
  // Used slots are packed at the front, so the first unused one is also the number in use.
  // RecordEmpty relies on this when it looks at the first slot alone.
  int32_t freeSlot = 0;
  while (freeSlot < kAddedHeadSlots && record->heads[freeSlot].inUse) ++freeSlot;
  if (freeSlot == kAddedHeadSlots) return false;
  int32_t at = freeSlot;
  // With three heads in use and insertAt 1, slots 1 and 2 move to 2 and 3 and the new head takes
  // 1. A negative insertAt, or one of 3 or more, appends at slot 3.
  if (insertAt >= 0 && insertAt < freeSlot) {
    std::memmove(&record->heads[insertAt + 1], &record->heads[insertAt],
                 sizeof(AddedHeadSlot) * static_cast<size_t>(freeSlot - insertAt));
    at = insertAt;
  }
  AddedHeadSlot slot = {};
  slot.inUse = 1;
  slot.flag = flag;
  slot.pitchOffset = pitchOffset;
  slot.accidental = accidental;
  // The same value ReadAddedHead fills in for versions 1536 to 2323, which do not store this byte.
  slot.byte6 = 255;
  record->heads[at] = slot;
  return true;
}

namespace {

LinkEnds* EndsOf(SymbolAttributeRecord* record, int32_t kind) {
  return kind == kLinkTie ? &record->tie.ends : &record->slur.ends;
}

bool RecordEmpty(const SymbolAttributeRecord& r) {
  return !r.items && !r.heads[0].inUse && !r.slur.ends.outId && !r.slur.ends.inId && !r.tie.ends.outId &&
         !r.tie.ends.inId && !r.text[0];
}

// Sets or clears one end of a slur or tie; id 0 clears it. Clearing creates no record, and a null
// partner means the link stays within `staff`.
void SetLinkEnd(StaffHandle staff, int32_t symbolIndex, uint32_t id, StaffHandle partner, int32_t kind, bool out) {
  StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  if (!symbol) return;
  SymbolAttributeRecord* record = GetAttributeRecord(staff, symbol->attrIndex);
  if (!record) {
    if (id == 0) return;
    record = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, symbolIndex));
    if (!record) return;
    // Creating the record may have moved the symbols, so the pointer is taken again before its
    // flags and attrIndex are used.
    symbol = GetStaffSymbol(staff, symbolIndex);
  }
  LinkEnds* ends = EndsOf(record, kind);
  const uint16_t partnerIndex = static_cast<uint16_t>((*(partner ? partner : staff))->index);
  if (out) {
    ends->outId = id;
    ends->outStaff = id ? partnerIndex : uint16_t{0xFFFF};
    // Clearing an outgoing tie also drops the symbol's kBeamedToNext flag. Slurs and incoming ends
    // leave the flags alone.
    if (!id && kind == kLinkTie) symbol->flags &= static_cast<uint16_t>(~kBeamedToNext);
  } else {
    ends->inId = id;
    ends->inStaff = id ? partnerIndex : uint16_t{0xFFFF};
  }
  // A record that has lost its last content is marked free in place. The table does not shrink, so
  // the indexes held by other symbols remain valid, and RecordEmpty has made sure there is no item
  // list to leak. The bound must be lowered before attrIndex is overwritten.
  if (!id && RecordEmpty(*record)) {
    record->freeSlot = 1;
    NoteStaffAttributeRecordFreed(staff, symbol->attrIndex);
    symbol->attrIndex = -1;
  }
}

}  // namespace

void SetElementLinkOut(StaffHandle staff, int32_t symbolIndex, uint32_t id, StaffHandle partner, int32_t kind) {
  SetLinkEnd(staff, symbolIndex, id, partner, kind, true);
}

void SetElementLinkIn(StaffHandle staff, int32_t symbolIndex, uint32_t id, StaffHandle partner, int32_t kind) {
  SetLinkEnd(staff, symbolIndex, id, partner, kind, false);
}

void SetSlurShape(StaffHandle staff, int32_t symbolIndex, int8_t startX, int8_t startY, uint16_t middlePosition,
                  int16_t middleHeight, int8_t endX, int8_t endY) {
  // Does nothing for a symbol without a record, as do the style, thickness and value setters, so
  // the link has to be set first.
  SymbolAttributeRecord* record = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!record) return;
  record->slur.startX = startX;
  record->slur.startY = startY;
  record->slur.middlePosition = middlePosition;
  record->slur.middleHeight = middleHeight;
  record->slur.endX = endX;
  record->slur.endY = endY;
}

void SetSlurStyle(StaffHandle staff, int32_t symbolIndex, uint32_t style) {
  if (SymbolAttributeRecord* record = GetSymbolAttributeRecordPtr(staff, symbolIndex)) record->slur.style = style;
}

void SetSlurThickness(StaffHandle staff, int32_t symbolIndex, uint8_t thickness) {
  if (SymbolAttributeRecord* record = GetSymbolAttributeRecordPtr(staff, symbolIndex)) record->slur.thickness = thickness;
}

void SetSlurValue(StaffHandle staff, int32_t symbolIndex, uint16_t value) {
  if (SymbolAttributeRecord* record = GetSymbolAttributeRecordPtr(staff, symbolIndex)) record->slur.valueB = value;
}

// ---- Reading ----

const char* SymbolReadError() { return gError; }
void SetDurationRule(bool on) { gDurationRule = on; }
bool DurationRuleOn() { return gDurationRule; }

namespace {

bool ReadAttributeItem(AttributeItem* item) {
  InitAttributeItem(item, U8());
  item->flags = U8();
  // Before 1298 there is no value byte, and the top three flag bits come from the symbol's
  // category instead: flags 0x25 with category bits 0x80 give 0x05 | 0x80 = 0x85. A negative
  // category leaves the flags as read.
  if (From(1298)) {
    item->value = static_cast<int8_t>(U8());
  } else if (auto category = ScoreNotation().GetSymbolCategory) {
    // Older files placed each kind of mark in one place only.
    if (const int16_t bits = category(item->code); bits >= 0)
      item->flags = static_cast<uint8_t>((item->flags & 0x1F) | (bits & 0xE0));
  }
  item->verticalOffset = static_cast<int8_t>(U8());
  item->active = U8();
  item->byteAfterActive = U8();
  if (!From(1936)) return !StreamFailed();
  item->fontNumber = U16();
  if (item->fontNumber != 0) {
    char name[256];
    // The stored font number is kept and the name skipped: the score model
    // has no lookup by name (see docs/departures.md, "Fonts of score files").
    if (!ReadPString(name, 254)) return false;
  }
  // Each kept byte is preceded in the stream by one that is skipped.
  for (uint8_t& b : item->bytes) {
    StreamSkipBytes(1);
    b = U8();
  }
  item->value16 = U16();
  const uint8_t code = item->code;
  // Up to 38916 each item carries a text; from 38917 on, just the codes 'c', 'd' and 'p' do.
  // Reading a text for another code there would swallow the fields after it.
  if (!From(38917) || code == 'c' || code == 'd' || code == 'p')
    if (!ReadTextString(item->text, kAttributeItemText)) return false;
  if (!From(2336)) return !StreamFailed();
  item->charsetCode = U16();
  item->byteAfterOffset = U8();
  if (From(2400) && code == 'j') {
    item->graphicId = U32();
    const uint32_t bits = U32();
    // The bit pattern is copied as it stands; an assignment would convert the integer's value.
    std::memcpy(&item->graphicScale, &bits, sizeof bits);
  }
  if (From(2400) && code == 'n') {
    item->boxValue = static_cast<int16_t>(U16());
    // The stream's order differs from the array's: the third stored value goes to box[4] and the
    // fifth to box[2].
    for (int32_t at : {0, 1, 4, 5, 2, 3}) item->box[at] = static_cast<int16_t>(U16());
  }
  if (From(2403) && !ReadTextString(item->tailText, kAttributeTailText)) return false;
  return !StreamFailed();
}

void ReadAddedHead(AddedHeadSlot* slot) {
  slot->inUse = U8();
  slot->flag = U8();
  slot->pitchOffset = static_cast<int8_t>(U8());
  slot->accidental = U8();
  if (From(1536)) slot->byte5 = U8();
  if (From(2324)) slot->byte6 = U8();
  else if (From(1536)) slot->byte6 = 255;
  if (From(2368)) slot->byte7 = U8();
  if (From(2403)) slot->byte8 = U8();
  // An unused slot still takes up all its bytes in the stream, so it is read to the end first and
  // cleared afterwards.
  if (!slot->inUse) *slot = {};
}

uint32_t ReadLinkId(StaffHandle staff) {
  // Before 2128 ids were 16 bits and counted per staff. The staff index goes into the upper half
  // to keep them apart: id 5 on staff 2 becomes 2 * 65536 + 5 = 131077. Zero stays zero, meaning
  // no link.
  if (From(2128)) return U32();
  const int16_t id = static_cast<int16_t>(U16());
  if (id > 0 && staff) return static_cast<uint32_t>((*staff)->index) * 65536u + static_cast<uint32_t>(id);
  return static_cast<uint32_t>(static_cast<int32_t>(id));
}

// Reads into r, which holds the defaults. Items go into r->items.
bool ReadAttributeRecord(StaffHandle staff, SymbolAttributeRecord* r) {
  // Files before 2304 store several speeds and lengths in units four times as large, so a stored 8
  // becomes 32.
  const uint32_t times4 = From(2304) ? 1 : 4;
  r->bendFlag = U8();
  // Multiplied by 4, a 16-bit value can reach 262140; it is held to 32767 before it is narrowed.
  r->bend[0] = static_cast<uint16_t>(SaturateToInt16Between(static_cast<int32_t>(U16() * times4), 0, INT16_MAX));
  r->bend[1] = U16();
  r->bend[2] = static_cast<uint16_t>(SaturateToInt16Between(static_cast<int32_t>(U16() * times4), 0, INT16_MAX));
  r->bend[3] = U16();
  r->bend[4] = U16();
  r->mark13Flag = U8();
  for (uint16_t& v : r->mark13) v = U16();
  r->trillFlag = U8();
  const uint16_t trill = U16();
  // One word carries two values: 0x8003 gives code 3 and option 1.
  r->trillCode = trill & 0x7FFF;
  r->trillOption = trill >> 15;
  r->trill[0] = static_cast<uint16_t>(U16() * times4);
  r->trill[1] = From(2128) ? U16() : uint16_t{100};
  r->turnFlag = U8();
  r->turnCode = U16();
  r->turnSpeed = static_cast<uint16_t>(U16() * times4);
  r->tremoloFlag = U8();
  r->tremoloValue = static_cast<uint16_t>(U16() * times4);
  r->hammerFlag = U8();
  r->articulationFlag = U8();
  r->lengthMarkFlag = U8();
  for (uint16_t& v : r->lengthMark) v = U16();
  if (From(1552))
    for (uint16_t& v : r->values3) v = U16();
  r->mark21Flag = U8();
  for (uint16_t& v : r->mark21) v = U16();
  r->fermataLength = From(1872) ? static_cast<int16_t>(U16()) : int16_t{200};
  r->pedalDown = U8();
  r->pedalUp = U8();
  // Before 1936 there are always ten entries, the unused ones having code 0. These are read in
  // full to keep the stream in step and then dropped.
  const int32_t itemCount = From(1936) ? U16() : 10;
  // Checked before the loop, so that a count from a failed read does not drive it.
  if (StreamFailed()) return Fail("symbol attributes");
  if (itemCount > kMaxAttributeItems) return Fail("symbol attribute items (count)");
  int32_t tuning = 0;
  for (int32_t i = 0; i < itemCount; ++i) {
    AttributeItem item;
    if (!ReadAttributeItem(&item)) return Fail("symbol attribute item");
    if (item.code == 0) continue;
    // Sums the offsets of the tuning marks for files before 1904, which store no total of their
    // own: marks 77 and 79 give 25 - 80 = -55. Later files store the sum, and this one is ignored.
    if (item.code >= 77 && item.code <= 82) tuning += kTuningMarks[item.code - 77];
    if (AppendAttributeItemCopy(r, item) < 0) return Fail("symbol attribute items (no memory)");
  }
  for (AddedHeadSlot& slot : r->heads) ReadAddedHead(&slot);
  // The oldest files hold one spacing byte, in units of four. The head flags and options then keep
  // the defaults already in the record.
  if (!From(1536)) {
    r->headSpacing = static_cast<uint16_t>(U8() * 4);
  } else {
    if (From(2128)) {
      r->headFlags[0] = U8() & 1;
      r->headSpacing = U16();
    } else {
      r->headFlags[0] = 0;
      r->headSpacing = static_cast<uint16_t>(U8() * 4);
    }
    for (uint8_t& b : r->headOptions) b = U8();
  }
  SlurBlock& slur = r->slur;
  slur.ends.outId = ReadLinkId(staff);
  slur.startX = static_cast<int8_t>(U8());
  slur.startY = static_cast<int8_t>(U8());
  slur.middlePosition = U16();
  slur.middleHeight = static_cast<int16_t>(U16());
  slur.thickness = U8();
  slur.valueB = U8();
  slur.endX = static_cast<int8_t>(U8());
  slur.endY = static_cast<int8_t>(U8());
  slur.ends.inId = ReadLinkId(staff);
  // Three settings share this byte: 0x25 gives style 1, the automatic bit set (shapeFixed 0) and
  // secondStyle 2. Before 2368 the automatic bit is not consulted and the shape counts as
  // automatic.
  const uint8_t styles = U8();
  slur.style = styles & 3;
  const bool automatic = !From(2368) || (styles & 4) != 0;
  slur.shapeFixed = automatic ? 0 : 1;
  slur.secondStyle = styles >> 4;
  slur.value = static_cast<int16_t>(U16() * (From(2128) ? 1 : 4));
  // Older files name no partner staves, so both ends stay 0xFFFF until ReadNoteRecord fills in the
  // own staff.
  if (From(2128)) {
    slur.ends.outStaff = U16();
    slur.ends.inStaff = U16();
  }
  if (From(2400)) slur.valueA = U16();
  if (From(2128)) {
    TieBlock& tie = r->tie;
    tie.ends.outId = U32();
    tie.ends.outStaff = U16();
    tie.ends.inId = U32();
    tie.ends.inStaff = U16();
    for (uint16_t& v : tie.shape) v = U16();
    tie.bytes[0] = U8();
    const uint8_t flags = U8();
    tie.bytes[1] = flags & 1;
    tie.bytes[2] = flags >> 1 & 1;
    if (From(2320)) tie.value = U16();
  }
  if (From(1904)) {
    const int16_t scale = From(2128) ? 1 : 4;
    r->tuningOffset = static_cast<int16_t>(U16());
    // Made signed before scaling, so negative values survive: 0xFFFE is -2 and becomes -8 in files
    // before 2128.
    r->arpeggioStart = static_cast<int16_t>(static_cast<int16_t>(U16()) * scale);
    r->arpeggioStep = static_cast<int16_t>(static_cast<int16_t>(U16()) * scale);
    r->arpeggioDown = static_cast<int16_t>(U16());
  } else {
    r->tuningOffset = static_cast<int16_t>(tuning);
  }
  if (From(2128)) {
    r->headFlags[1] = U8() & 1;
    r->headValue = U16();
    r->tieTextValue = U16();
    SymbolPlayFields& play = r->play;
    play.runKind = U8();
    play.runAllAtOnce = U8();
    play.runOffset = static_cast<int16_t>(U16());
    play.runCount = static_cast<int16_t>(U16());
    play.linkCount = U8();
    play.linkFlag = U8();
    play.strokeCounts[0] = static_cast<int8_t>(U8());
    play.strokeCounts[1] = static_cast<int8_t>(U8());
    StreamSkipBytes(1);
  }
  if (From(2336)) {
    r->arpeggioDirectionGiven = U16();
    r->arpeggioValue = U16();
    r->arpeggioStyleValue = U16();
  }
  if (From(2403) && !ReadTextString(r->text, kAttributeTailText)) return Fail("symbol attribute text");
  return StreamFailed() ? Fail("symbol attributes") : true;
}

// The old mark encoding: marks, added heads and the slur ends are made
// through the staff's procedures, so they need the symbol in its staff.
bool ReadOldMarks(StaffHandle staff, int32_t symbolIndex, StaffSymbol* symbol) {
  const int32_t count = U8();
  // Each mark's value precedes its code, so the reader stays one byte ahead. The byte following
  // the last mark is no value but the number of added heads; with no marks, it is this first byte.
  int32_t v = U8();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t code = U8();
    StreamSkipBytes(5);
    const int32_t next = U8();
    // The code byte holds the mark in its low six bits and flags in the top two: 0x85 is mark 5
    // with flags 0x80. Without a staff the bytes are read and dropped.
    if (staff) AddSymbolAttributeItem(staff, symbolIndex, code & 63, static_cast<int8_t>(v), 0, code & 192);
    v = next;
  }
  const int32_t heads = v;
  // Read ahead in the same way, so one byte is consumed here even when there are no heads.
  int32_t f = U8();
  for (int32_t i = 0; i < heads; ++i) {
    if (StreamFailed()) return Fail("symbol old marks");
    // Bit 6 is the sign and the low six bits the distance: 0x43 means -3. Bit 7 becomes the slot's
    // flag.
    const int32_t offset = (f & 0x40) ? -(f & 0x3F) : (f & 0x3F);
    if (staff) AddSymbolMarkSlot(staff, symbolIndex, static_cast<uint8_t>(f >> 7 & 1), static_cast<int8_t>(offset), 2,
                                 false, -1);
    f = U8();
  }
  symbol->splitLength = static_cast<int32_t>(U32());
  const uint16_t outId = U16();
  if (outId) {
    const int8_t startX = static_cast<int8_t>(U8());
    const int8_t endX = static_cast<int8_t>(U8());
    const uint16_t heightA = U16();
    const int16_t heightB = static_cast<int16_t>(U16());
    const uint8_t thickness = U8();
    const uint8_t value = U8();
    const int8_t lastA = static_cast<int8_t>(U8());
    const int8_t lastB = static_cast<int8_t>(U8());
    if (staff) {
      // Comes first because it creates the record if the symbol has none; the setters after it
      // would otherwise do nothing.
      SetElementLinkOut(staff, symbolIndex, outId, nullptr, kLinkSlur);
      SetSlurThickness(staff, symbolIndex, thickness);
      SetSlurValue(staff, symbolIndex, value);
      SetSlurShape(staff, symbolIndex, startX, 0, heightA, heightB, endX, 0);
      if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex)) {
        r->slur.endX = lastA;
        r->slur.endY = lastB;
      }
    }
  }
  const uint16_t inId = U16();
  if (inId && staff) SetElementLinkIn(staff, symbolIndex, inId, nullptr, kLinkSlur);
  return StreamFailed() ? Fail("symbol old marks") : true;
}

}  // namespace

// `record` must already hold the defaults, since fields missing from the file version are left
// untouched. After a failure it may own the items read so far, and the caller has to dispose of
// them.
bool ReadSymbolAttributeRecord(StaffHandle staff, SymbolAttributeRecord* record) {
  return ReadAttributeRecord(staff, record);
}

bool ReadNoteRecord(StaffHandle staff, int32_t symbolIndex, StaffSymbol* symbol, SymbolAttributeRecord* attributes) {
  // Everything is read into a local symbol and copied out at the end, so the caller's symbol stays
  // unchanged on failure.
  StaffSymbol s;
  InitStaffSymbol(&s, 0, 0);
  s.pitch = static_cast<int8_t>(U8());
  if (!From(2048) && s.pitch < -2) s.pitch = -1;
  s.playPitch = static_cast<uint8_t>(s.pitch);
  s.velocity = U8();
  const uint8_t markValue = U8();
  s.markValue = From(515) ? markValue : uint16_t{0};
  if (From(800)) {
    const uint8_t b = U8();
    // From 2128 the low flag byte is stored as it is. Versions 800 to 2127 spend a whole byte on
    // each of three flags.
    if (From(2128)) {
      s.flags = static_cast<uint16_t>((s.flags & 0xFF00) | b);
    } else {
      if (b) s.flags |= chordNext;
      if (U8()) s.flags |= kBeamedToNext;
      if (U8()) s.flags |= kStemDown;
    }
    s.voice = U8();
  } else {
    const uint8_t b = U8();
    // Four things are packed in one byte: 0x1D gives flag bits 0x001, 0x200 and 0x004, together
    // 0x205, and voice 1.
    s.flags = static_cast<uint16_t>((s.flags & ~0x0207u) | (b & 3) | ((b & 4) ? 0x200 : 0) | ((b & 8) ? 4 : 0));
    s.voice = b >> 4;
  }
  s.marks[3] = 0;
  if (!From(800)) {
    // Older durations are counted in steps of 420, so a stored 4 becomes 1680. The product of a
    // 16-bit value fits in 32 bits.
    const int32_t duration = static_cast<int16_t>(U16()) * 420;
    if (duration < 0) return Fail("symbol duration");
    s.duration = static_cast<uint32_t>(duration);
  } else {
    s.duration = U32();
    // Larger values would turn negative when the split length takes the duration as an int32_t
    // below.
    if (s.duration > 0x7FFFFFFFu) return Fail("symbol duration");
    s.flags2 = static_cast<uint16_t>((U8() & 0xF) | (U8() & 0xF) << 4);
    if (!From(2048)) {
      s.flags2 |= 0x200;
    } else {
      const uint8_t c = U8();
      // The low four bits land in bits 8 to 11 and, from 2368, the next two in bits 12 and 13:
      // 0x13 adds 0x0300 and 0x1000.
      s.flags2 |= static_cast<uint16_t>((c & 0xF) << 8);
      if (From(2368)) s.flags2 |= static_cast<uint16_t>((c & 0x30) << 8);
    }
    if (From(2368)) {
      s.marks[0] = U8();
      s.marks[1] = U8();
      s.marks[2] = U8();
      s.marks[3] = From(38448) ? U8() : uint8_t{0};
      s.marks[4] = U8();
    }
    // In files before 38944 the bit 0x2000 survives just where kBeamedToNext is set and 0x1000 is
    // not.
    if (!From(38944) && !((s.flags & kBeamedToNext) && !(s.flags2 & 0x1000))) s.flags2 &= static_cast<uint16_t>(~0x2000);
    if (From(2048) && !From(2368)) s.marks[2] = 5;
  }
  s.playPercent = U16();
  if (!From(768)) StreamSkipBytes(4);
  if (From(769)) {
    s.fretting[0] = U8();
    s.fretting[1] = U8();
    if (From(800)) {
      // The byte exists only before 2128, and the version test must stay on the left: it keeps the
      // read from happening in later files.
      if (!From(2128) && U8()) s.flags |= kHiddenFiller;
      const bool rest = s.pitch < 0;
      const uint8_t first = U8();
      const uint8_t second = From(1536) ? U8() : uint8_t{0};
      const uint8_t third = U8();
      // A rest stores its height where a note stores its stem length.
      if (rest) {
        s.fretting[kRestPositionByte] = first;
        s.fretting[kStemDirectionByte] = second;
        s.fretting[kStemLengthByte] = From(2336) ? third : uint8_t{0};
      } else {
        s.fretting[kStemLengthByte] = first;
        s.fretting[kStemDirectionByte] = second;
        s.fretting[kRestPositionByte] = third;
      }
      // A side effect beyond the symbol: one nonzero rest position in an older file sets this size
      // to 0 for the whole score.
      if (!From(2336) && staff && s.fretting[kRestPositionByte] != 0 && (*staff)->score)
        (*(*staff)->score)->format.sizes1[2] = 0;
      s.fretting[kHorizontalOffsetByte] = U8();
      s.markByte = U8();
      if (!From(1280)) {
        // The old encoding stores through the staff, which must hold the symbol first.
        if (StreamFailed()) return Fail("symbol record");
        StaffSymbol* placed = staff ? GetStaffSymbol(staff, symbolIndex) : nullptr;
        // The helpers work on the symbol in the staff, for example on its pitch, so what has been
        // read so far is stored there first.
        if (placed) *placed = s;
        if (!ReadOldMarks(placed ? staff : nullptr, symbolIndex, &s)) return false;
        // The record index was assigned to the staff's copy; without this it would be lost when
        // the caller stores `s`.
        if (placed) s.attrIndex = placed->attrIndex;
      } else {
        s.splitLength = static_cast<int32_t>(U32());
        if (From(1904)) {
          s.playOffset = static_cast<int16_t>(U16());
          // In one-byte units 255 is a special value and maps to 32767; others are multiplied by
          // 4, so 10 becomes 40.
          if (!From(2128)) s.playOffset = s.playOffset == 255 ? int16_t{32767} : static_cast<int16_t>(s.playOffset * 4);
        } else {
          const uint8_t offset = U8();
          s.playOffset = offset == 255 ? int16_t{32767} : static_cast<int16_t>(offset * 4);
        }
        // 0 means no record and 1 that one follows in the stream. 2 becomes attrIndex -2, and a
        // higher flag is kept as a provisional index for ReadSymbolWithAttributes to replace.
        const uint8_t flag = U8();
        if (flag == 1) {
          if (StreamFailed()) return Fail("symbol record");
          if (!attributes) return Fail("symbol attributes");
          InitSymbolAttributeRecord(staff, attributes);
          if (!ReadAttributeRecord(staff, attributes)) return false;
          // A provisional index telling the caller that `attributes` is filled; the real slot is
          // not known here.
          s.attrIndex = 0;
          if (s.pitch == kRestPitch || s.pitch == kFillerPitch) ClearAddedHeadSlots(attributes);
          if (staff) {
            const uint16_t index = static_cast<uint16_t>((*staff)->index);
            if (attributes->slur.ends.outStaff == 0xFFFF) attributes->slur.ends.outStaff = index;
            if (attributes->slur.ends.inStaff == 0xFFFF) attributes->slur.ends.inStaff = index;
          }
        } else if (flag == 2) {
          s.attrIndex = -2;
        } else if (flag > 2) {
          s.attrIndex = flag;
        }
        if (From(2048)) s.readerWord = U8();
        if (From(2403)) {
          s.readerBytes[0] = U8();
          s.readerBytes[1] = U8();
          if (U8() & 1) s.flags |= 0x2000;
        }
      }
    }
  }
  if (StreamFailed()) return Fail("symbol record");
  // With a duration of 480, a split length of 960 becomes 480.
  if (gDurationRule && s.splitLength > 0 && static_cast<uint32_t>(s.splitLength) > s.duration)
    s.splitLength = static_cast<int32_t>(s.duration);
  *symbol = s;
  return true;
}

// Reads one symbol and files its attribute record in the given table. The item list belongs to the
// local record until it is copied into a slot; each path that does not get there disposes of it.
bool ReadSymbolWithAttributes(StaffHandle staff, int32_t symbolIndex, StaffSymbol* symbol, Handle* table,
                              int16_t* count) {
  // Most symbols have no record: it is set up only when one follows.
  SymbolAttributeRecord record;
  // Set before the read because a failure may come before the record is initialised, and the
  // cleanup looks at this handle.
  record.items = nullptr;
  StaffSymbol s;
  const bool ok = ReadNoteRecord(staff, symbolIndex, &s, &record);
  if (!ok) {
    DisposeHandleRef(&record.items);
    return false;
  }
  // An attribute index without a record (flags above 2) gets an empty one.
  const bool announced = s.attrIndex >= 0 && (From(1280) || !staff);
  if (announced && From(1280)) {
    // A caller that passes no table gets the symbol alone, with no record attached.
    if (!table || !count) {
      DisposeHandleRef(&record.items);
      s.attrIndex = -1;
    } else {
      // An index above 0 came from a flag above 2, so no record was read and the local one is
      // still uninitialised. Index 0 means it was filled.
      if (s.attrIndex > 0) {
        DisposeHandleRef(&record.items);
        InitSymbolAttributeRecord(staff, &record);
      }
      // In files before 1872 a play percentage of 400 on a symbol with mark 49 or 50 is set back
      // to 100.
      if (!From(1872) && s.playPercent == 400) {
        for (int32_t i = 0; i < CountRecordItems(&record); ++i) {
          const uint8_t code = GetAttributeItem(&record, i)->code;
          if (code == 49 || code == 50) {
            s.playPercent = 100;
            break;
          }
        }
      }
      const int32_t slot = AllocAttributeRecordSlot(table, count);
      if (slot < 0) {
        DisposeHandleRef(&record.items);
        return Fail("symbol attributes (no memory)");
      }
      record.ownerIndex = symbolIndex;
      // The copy hands the item list over to the table, so the local record must not be disposed
      // of after this.
      reinterpret_cast<SymbolAttributeRecord*>(**table)[slot] = record;
      s.attrIndex = static_cast<int16_t>(slot);
    }
  } else {
    DisposeHandleRef(&record.items);
  }
  *symbol = s;
  return true;
}
