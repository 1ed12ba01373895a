// Note marks: the ornaments, articulations, bowings, fermatas, techniques,
// fingerings, string numbers and free texts that a symbol's attribute items
// (codes 1 to 112) put around a note, and a bar-line attribute change's
// marks. Where a mark's anchor lies (placement and offsets, mirrored for a
// down stem when the mark follows the stem), how it is drawn (a music-font
// glyph, a text or a small vector shape), its bounds, the room a note's
// marks take, and the automatic placement that moves marks off staff lines.
// Drawing is at the output resolution through the mirrored calls; bounds and
// placement at the score (layout) resolution. Main thread, inside drawing
// and layout.
#pragma once
#include <cstdint>
#include <string_view>

#include "foundation/types.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

// The anchor of a mark: bits 7-5 of its placement byte.
enum : uint8_t {
  kMarkAboveNote = 0x00,
  kMarkLeftOfNote = 0x20,
  kMarkBelowNote = 0x40,
  kMarkRightOfNote = 0x60,
  kMarkAboveStaff = 0x80,
  kMarkAtNote = 0xA0,
  kMarkBelowStaff = 0xC0,
  kMarkAtNoteToo = 0xE0,
};
constexpr uint8_t kMarkPlacementMask = 0xE0;
constexpr int32_t kLastMarkCode = 112;

// A mark is one item of its symbol's attribute record.
using NoteMarkItem = AttributeItem;

// The item's fields under the names the mark code reads them by.
inline uint8_t MarkPlacement(const AttributeItem& item) { return item.flags & kMarkPlacementMask; }
inline bool MarkFollowsStem(const AttributeItem& item) { return item.byteAfterOffset != 0; }
inline bool MarkScreenOnly(const AttributeItem& item) { return item.byteAfterActive != 0; }
inline uint8_t MarkTextSize(const AttributeItem& item) { return item.bytes[0]; }
inline uint8_t MarkTextFace(const AttributeItem& item) { return item.bytes[1]; }
inline uint16_t MarkColour(const AttributeItem& item) { return item.value16; }
inline int16_t MarkAngle(const AttributeItem& item) { return static_cast<int16_t>(item.charsetCode); }
// The payload text of codes 99, 100 and 112, never read past the item.
std::string_view MarkPayloadText(const AttributeItem& item);

bool IsLineAvoidingMark(int32_t code);
// Screen-only marks show in view mode 0, and in view mode 1 when the
// document's screen-marks flag is set.
bool IsScreenOnlyMarkVisible(ScoreHandle score);
// The placement forced on a code's marks in old files; -1 keeps the stored one.
int16_t GetSymbolCategory(int32_t code);
// The default x and y offsets (points) of the item's code and placement.
void GetSymbolGlyphs(AttributeItem* item, bool alternate);
// The stem-up or stem-down form of a paired code, for marks that follow the stem.
void SwapMarkForStemDirection(bool stemDown, AttributeItem* item);

// resolution 0: the score's layout resolution; 1: the output resolution.
// (x, y) is the note's point on entry, the mark's anchor on return.
void ComputeMarkAnchor(int32_t resolution, StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex,
                       const AttributeItem* item, float* x, float* y);
// False when the mark is not drawn at the note (code 11; code 6 on a
// tablature; the techniques 1-5 and 7-10 of a note that starts a slur).
// attributeIndex -1 answers true and leaves the outputs alone.
bool GetMarkPosition(int32_t resolution, StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex,
                     int32_t itemIndex, float x, float y, bool onTablature, float* outX, float* outY,
                     int32_t attributeIndex);
// The mark's rectangle anchored at (x, y), at the score resolution; record may be null.
void GetSymbolBounds(StaffHandle staff, const AttributeItem* item, int32_t x, int32_t y, Rect32* out,
                     const SymbolAttributeRecord* record);
// The room a note's marks take above (top, 999 none) and below (bottom, 0
// none) the note at 72 dpi, relative to the note's y. Either output may be null.
void MeasureNoteMarkExtent(StaffHandle staff, int32_t symbolIndex, int32_t* top, int32_t* bottom);

// Every mark of one note; (noteX, noteY) the head's left and line at the output resolution.
void DrawSymbolMarks(StaffHandle staff, int32_t symbolIndex, const StaffSymbol* symbol, bool onTablature,
                     int32_t attributeIndex, float noteX, float noteY);
// One mark anchored at (x, y). staff and record may be null.
void DrawNoteSymbols(StaffHandle staff, const AttributeItem* item, const SymbolAttributeRecord* record, float noteX,
                     float noteY, float x, float y, int16_t musicSize);
// The marks attached to a bar-line attribute change, anchored at (x, y) (the
// change area's x and the staff's reference line) moved by each item's
// horizontal offset in points and vertical offset in tenths of a spacing.
void DrawAttachedMarks(StaffHandle staff, int32_t attributeIndex, float x, float y);
// The "H", "PO" and "Sl" labels of a note's techniques along its outgoing
// slur, centred on x; y the arc's reference point.
void DrawLinkTechniqueLabels(StaffHandle staff, int32_t symbolIndex, const StaffSymbol* symbol, float x, float y);

// Automatic placement: stem-direction forms and y offsets rewritten in place.
// The first two only while the preference is on.
void AutoPlaceSymbolMarks(StaffHandle staff, int32_t symbolIndex);
void AutoPlaceStaffMarks(StaffHandle staff, int32_t from, int32_t to);
void PlaceSymbolMarks(StaffHandle staff, int32_t symbolIndex);
void AutoPlaceNoteMark(StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex, AttributeItem* item);
