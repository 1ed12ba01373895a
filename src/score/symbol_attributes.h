// Symbol attribute records: the marks, added heads, slur and tie ends and
// text that a symbol may carry beyond its StaffSymbol, kept in a per-staff
// table (`attrTable`, `attrCount` records) that the symbol's `attrIndex`
// points into. Records are never moved: a released record is marked free
// and reused, so the indexes that symbols hold stay valid. Only what the
// native reader needs is here; the mark effects, link searches and
// renumbering join it with the editing of marks.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/staff_record.h"

struct StaffSymbol;

constexpr FourCharTag kAttributeTableTag = MakeTag("T240");
constexpr FourCharTag kReadItemListTag = MakeTag("mark");
constexpr int32_t kAttributeTableGrowth = 32;
constexpr int32_t kAddedHeadSlots = 10;
constexpr int32_t kAttributeItemText = 512;
constexpr int32_t kAttributeTailText = 128;
// More items than any mark set needs; a longer list in a file is damage.
constexpr int32_t kMaxAttributeItems = 256;

// Link kinds.
enum : int32_t { kLinkSlur = 0, kLinkTie = 1 };

// One mark of a symbol.
struct AttributeItem {
  uint8_t code;
  uint8_t flags;  // 64 and 128: placement
  int8_t value;
  int8_t verticalOffset;
  uint8_t byteAfterOffset;  // 1
  uint8_t active;           // 1; only active items set the summary flags
  uint8_t byteAfterActive;
  uint8_t pad;
  uint16_t fontNumber;
  uint8_t bytes[2];
  uint16_t value16;
  uint16_t charsetCode;  // code 'j': the angle in degrees
  char text[kAttributeItemText];
  // Code 'j': the staff's graphic object drawn as the mark, and its scale.
  uint32_t graphicId;
  float graphicScale;
  // Code 'n': a value and the six box values.
  int16_t boxValue;
  int16_t box[6];
  char tailText[kAttributeTailText];
  // Not stored: set while the mark is selected, which frames it when drawn.
  uint8_t selected;
};

// An added note head of a chord-like symbol.
struct AddedHeadSlot {
  uint8_t inUse;
  uint8_t flag;
  int8_t pitchOffset;  // from the symbol's pitch
  uint8_t accidental;  // 2 none; +8 cautionary, +16 in parentheses
  uint8_t byte5;
  uint8_t byte6;       // 255
  uint8_t byte7;
  uint8_t byte8;
};

struct LinkEnds {
  uint32_t outId;     // 0: no link starts here
  uint16_t outStaff;  // staff index of the other end; 65535 unset
  uint32_t inId;      // 0: no link ends here
  uint16_t inStaff;
};

struct SlurBlock {
  LinkEnds ends;
  uint32_t style;        // 0 ordinary, 2 drawn like a tie; 1 and 3 a linked pair
  uint32_t secondStyle;  // 0, 4, 6, 7 allow automatic shaping
  int16_t value;
  int8_t startX;
  int8_t startY;
  uint16_t middlePosition;  // thousandths of the way from start to end
  int16_t middleHeight;     // thousandths of the line spacing
  uint8_t thickness;
  uint16_t valueA;
  uint16_t valueB;
  int8_t endX;
  int8_t endY;
  uint8_t shapeFixed;
};

struct TieBlock {
  LinkEnds ends;
  uint16_t shape[5];  // 50, 1, 1, then the staff's two curve thicknesses
  uint16_t value;
  uint8_t bytes[3];   // the third: the tie continues
  uint8_t pad;
};

// One note of an ornament, in playing order.
struct OrnamentStep {
  uint8_t used;
  uint8_t atEnd;       // 0 an opening note, else a closing one
  int8_t pitchOffset;  // semitones from the main note
  uint8_t lengthShift; // the base length shifted right by this many bits
  int8_t velocity;     // negative: the main note's own
  uint8_t tied;        // sounds on with the next one
};

// The play fields of a run and of a two-note tremolo. The record's stored
// layout has no place for them; from 2128 the native reader fills them from
// the eleven bytes after the tie-to-text value (u8 run kind, u8 all-at-once,
// i16 run offset, i16 run count, u8 link count, u8 link flag, i8 and i8 the
// stroke counts, a spare byte). All zero: no run, no tremolo strokes.
struct SymbolPlayFields {
  uint32_t runKind;  // 1 chromatic, 3 white or black keys
  uint8_t runAllAtOnce;
  int16_t runOffset;  // 1/256 of a quarter
  int16_t runCount;   // the sign is the direction
  int32_t linkCount;
  uint8_t linkFlag;
  int16_t strokeCounts[2];
};

struct SymbolAttributeRecord {
  uint8_t freeSlot;  // non-zero: the record is free for reuse
  int32_t ownerIndex;  // the owning symbol's index; -1
  // Derived before playback.
  uint32_t linkStyleCopy;
  uint8_t sameTime;
  int16_t linkValueCopy;
  int16_t endPitchDistance;
  int16_t endTuningOffset;
  uint8_t bendFlag;
  uint16_t bend[5];
  uint8_t mark13Flag;
  uint16_t mark13[4];
  uint8_t mark21Flag;
  uint16_t mark21[4];
  uint8_t trillFlag;
  uint16_t trillCode;    // 15 bits
  uint16_t trillOption;  // 1 bit
  uint16_t trill[2];
  uint16_t styleValue;
  int16_t trillInterval;
  uint8_t turnFlag;
  uint16_t turnCode;
  uint16_t turnSpeed;
  int16_t turnOffsets[4];
  // The ornament as played: a fixed group of grace notes and up to ten steps.
  uint8_t graceGroupOn;
  int16_t graceNoteLength;     // 1/256 of the length unit
  int16_t graceNotes[4];       // offsets from the main note; 127 none
  int16_t ornamentNoteLength;  // 1/256 of the length unit
  OrnamentStep ornamentSteps[10];
  uint8_t tremoloFlag;
  uint16_t tremoloValue;
  uint8_t hammerFlag;
  uint8_t articulationFlag;
  uint8_t lengthMarkFlag;
  uint16_t lengthMark[2];
  uint16_t values3[3];
  int16_t fermataLength;  // percent of the written duration
  uint8_t pedalDown;
  uint8_t pedalUp;
  Handle items;  // AttributeItem list; null when there are none
  uint16_t headSpacing;
  uint8_t headOptions[4];
  uint8_t headFlags[2];
  uint16_t headValue;
  AddedHeadSlot heads[kAddedHeadSlots];
  int16_t tuningOffset;
  int16_t arpeggioStart;  // 1/256 of a quarter
  int16_t arpeggioStep;
  int16_t arpeggioDown;
  uint16_t arpeggioDirectionGiven;
  uint16_t arpeggioValue;
  SlurBlock slur;
  TieBlock tie;
  uint16_t tieTextValue;
  uint16_t arpeggioStyleValue;
  char text[kAttributeTailText];
  SymbolPlayFields play;
  // The wave pieces drawn after a trill mark (1; 0 none). Not stored in files.
  int16_t trillExtension;
};

// ---- Table and records ----

// Zero-fills and sets the defaults; the tie's thicknesses come from the
// staff (12 and 6 without one).
void InitSymbolAttributeRecord(StaffHandle staff, SymbolAttributeRecord* record);
void InitAttributeItem(AttributeItem* item, uint8_t code);
// The first free record of the table, re-initialised, or one appended (the
// table grows by 32 records); -1, nothing changed, when memory ran out.
// `searchFrom`: the caller knows every record below it is in use.
int32_t AllocAttributeRecordSlot(Handle* table, int16_t* count, int32_t searchFrom = 0);
// The same on a staff's own table, with the staff's in-use hint.
int32_t AllocStaffAttributeRecordSlot(StaffHandle staff);
// Room for `count` records in the staff's table (made when missing), its
// records and count unchanged: a writer that knows how many records it
// will add (an import) sizes the table once instead of regrowing it 32
// records at a time. False, the table as it was, when memory ran out.
bool ReserveStaffAttributeRecords(StaffHandle staff, int32_t count);
// A staff's record at the index was freed: the free search starts no later.
void NoteStaffAttributeRecordFreed(StaffHandle staff, int32_t index);
// The record at an index of the staff's table; null when out of range.
SymbolAttributeRecord* GetAttributeRecord(StaffHandle staff, int32_t index);
SymbolAttributeRecord* GetSymbolAttributeRecordPtr(StaffHandle staff, int32_t symbolIndex);
int32_t GetOrCreateSymbolAttributeRecord(StaffHandle staff, int32_t symbolIndex);
int32_t CountAttributeItems(Handle items);
int32_t CountRecordItems(const SymbolAttributeRecord* record);
const AttributeItem* GetAttributeItem(const SymbolAttributeRecord* record, int32_t index);
// Appends a copy of the item; its index, -1 when memory ran out.
int32_t AppendAttributeItemCopy(SymbolAttributeRecord* record, const AttributeItem& item);
void ClearAddedHeadSlots(SymbolAttributeRecord* record);
void FreeAttributeTable(Handle* table, int16_t* count);
void FreeStaffAttributeTable(StaffHandle staff);

// ---- Items, heads and link ends ----

// Gets or creates the symbol's record and appends an item of the code with
// the three bytes; the item's index, -1 when it could not be stored.
int32_t AddSymbolAttributeItem(StaffHandle staff, int32_t symbolIndex, uint8_t code, int8_t value,
                               int8_t verticalOffset, uint8_t flags);
// Stores an added head in the first free slot (insert 0..9 below it shifts
// the slots up from there). False for a bad index, a rest, or no free slot.
bool AddSymbolMarkSlot(StaffHandle staff, int32_t symbolIndex, uint8_t flag, int8_t pitchOffset, uint8_t accidental,
                       bool ensure, int32_t insertAt);
// Sets the outgoing (incoming) end of a link; partner null is the staff
// itself. An id of 0 clears the end; clearing an outgoing tie also clears
// the symbol's beamed-to-next flag.
void SetElementLinkOut(StaffHandle staff, int32_t symbolIndex, uint32_t id, StaffHandle partner, int32_t kind);
void SetElementLinkIn(StaffHandle staff, int32_t symbolIndex, uint32_t id, StaffHandle partner, int32_t kind);
void SetSlurShape(StaffHandle staff, int32_t symbolIndex, int8_t startX, int8_t startY, uint16_t middlePosition,
                  int16_t middleHeight, int8_t endX, int8_t endY);
// The slur's style word; a style the drawing and playback do not know (the
// ABC import's 10) is an ordinary slur.
void SetSlurStyle(StaffHandle staff, int32_t symbolIndex, uint32_t style);
void SetSlurThickness(StaffHandle staff, int32_t symbolIndex, uint8_t thickness);
void SetSlurValue(StaffHandle staff, int32_t symbolIndex, uint16_t value);

// ---- Reading from the score stream ----

// Reads one symbol record at CurrentFileVersion into the symbol and, when it
// announces one, its attribute record into the buffer (initialised here
// first; untouched otherwise). Without a staff the steps that need one are
// skipped.
// False when the data ran out, was damaged, or held an impossible count;
// SymbolReadError() then names the part.
bool ReadNoteRecord(StaffHandle staff, int32_t symbolIndex, StaffSymbol* symbol, SymbolAttributeRecord* attributes);
// ReadNoteRecord with a fresh buffer; a record is stored in the first free
// slot of the table (when one is given) and `attrIndex` points to it.
// Without a table an announced record is dropped and `attrIndex` is -1.
bool ReadSymbolWithAttributes(StaffHandle staff, int32_t symbolIndex, StaffSymbol* symbol, Handle* table,
                              int16_t* count);
// An attribute record alone, into a record holding the defaults; its items
// go into record->items (freed by the caller on failure too).
bool ReadSymbolAttributeRecord(StaffHandle staff, SymbolAttributeRecord* record);
const char* SymbolReadError();
// Whether over-long split lengths are cut to the duration (on unless the
// document was written by a program that stores them correctly).
void SetDurationRule(bool on);
bool DurationRuleOn();

// ---- Records: copies, release, duplication ----

int32_t NewAttributeRecord(StaffHandle staff);
// Copies an in-use record with a duplicate of its items: true. A free record
// leaves the copy as it was; a bad index fills it with the defaults (both false).
bool GetSymbolAttributeRecord(StaffHandle staff, int32_t index, SymbolAttributeRecord* copy);
void FreeAttributeRecordCopy(SymbolAttributeRecord* copy);
// The record over the stored one, which gets a duplicate of its items.
void SetSymbolAttributeRecord(StaffHandle staff, int32_t index, const SymbolAttributeRecord* record);
// A symbol without record gets a copy; else the items are appended to its own.
void StoreSymbolAttributes(StaffHandle staff, int32_t symbolIndex, const SymbolAttributeRecord* record);
// Items, a first added head, a link end or a text.
bool IsAttributeRecordUsed(const SymbolAttributeRecord* record);
void ReleaseAttributeRecord(StaffHandle staff, int32_t index);
bool ReleaseAttributeRecordIfEmpty(StaffHandle staff, int32_t index);
SymbolAttributeRecord* GetAttributeRecordOfSymbol(StaffHandle staff, const StaffSymbol* symbol);
// Releases the records that name an owner; the table goes when none other is left.
void ReleaseOwnedAttributeRecords(StaffHandle staff);
Handle DuplicateAttributeTable(Handle table, int16_t count);
Handle DuplicateStaffAttributeTable(StaffHandle staff);
void FreeHandleAndClear(Handle* handle);

// ---- A note rule's attribute settings ----

// What a note rule (NoteRule::attributeGroups, a handle of one record, tag
// 'T231') sets in the attribute records of the notes it selects: groups of
// its own record's values, each switched on by its bit, its items, and the
// second group: the head spacing and options with the added heads.
enum : uint16_t {
  kRuleGroupBend = 1 << 0,
  kRuleGroupMark13 = 1 << 1,
  kRuleGroupTrill = 1 << 2,
  kRuleGroupTurn = 1 << 3,
  kRuleGroupTremolo = 1 << 4,
  kRuleGroupHammer = 1 << 5,
  kRuleGroupArticulation = 1 << 6,
  kRuleGroupLengthMarks = 1 << 7,
  kRuleGroupThreeValues = 1 << 8,
};
struct NoteRuleAttributes {
  uint16_t groups;       // kRuleGroup... bits
  uint8_t headsEnabled;  // the second group
  SymbolAttributeRecord values;  // owns its items
};
// A handle of one record with the attribute defaults and nothing switched on; null when memory ran out.
Handle NewNoteRuleAttributes();
NoteRuleAttributes* GetNoteRuleAttributes(Handle settings);  // null for none or a short handle
// A copy with its own items; null for none or when memory ran out.
Handle DuplicateNoteRuleAttributes(Handle settings);
void FreeNoteRuleAttributes(Handle* settings);
// The switched-on groups replace the record's; the rule's items are
// appended (the first of codes 77 to 82 also brings the rule's tuning
// offset when the record had no such item switched on); with the second
// group a non-zero head spacing, a non-zero first option byte and the three
// other option bytes replace the record's, and each used head slot of the
// rule fills the record's first free slot. False when an item could not be
// appended (the record keeps what was applied before).
bool ApplyNoteRuleAttributes(const NoteRuleAttributes& rule, SymbolAttributeRecord* record);

// ---- Items and their effects ----

// Appends a new item of the code; its index, -1 when memory ran out.
int32_t AppendAttributeItem(SymbolAttributeRecord* record, uint8_t code);
bool FindAttributeItem(const SymbolAttributeRecord* record, uint8_t code, bool* active);
// The record defaults and the symbol's playback fields that a code sets when
// added, and what deleting it puts back.
void ApplyItemDefaults(StaffHandle staff, int32_t symbolIndex, uint8_t code);
void UndoItemEffects(StaffHandle staff, int32_t symbolIndex, uint8_t code);
// The summary flags (and trill and turn codes) from the active items.
void RefreshAttributeFlags(SymbolAttributeRecord* record);
bool RemoveAttributeItemAt(StaffHandle staff, Handle* items, int32_t index);
bool DeleteSymbolAttributeItem(StaffHandle staff, int32_t symbolIndex, int32_t itemIndex);
void DeleteSymbolAttributeItems(StaffHandle staff, int32_t symbolIndex);
void ClearAllSymbolItems(StaffHandle staff);
// 0..5 from the first fingering item, else -1.
int32_t GetFingeringNumber(StaffHandle staff, int32_t symbolIndex);
// The chord's notes in pitch order take the record's arpeggio offsets.
void SpreadArpeggio(StaffHandle staff, int32_t symbolIndex);
void SpreadStaffArpeggios(StaffHandle staff);
