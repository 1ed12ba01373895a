// A staff's text list: free texts placed over the music and the band items
// (lyric lines and chord-name lines, one per measure and line), with the
// list operations, the band-item access by measure and line, the free-text
// constructors of the importers and the geometry of an item.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "score/document_record.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"
#include "text/strings/style_record.h"

// ---- The list ----
int32_t CountStaffTexts(StaffHandle staff);
// The item at an index, or null outside the list. The pointer lasts until
// the list changes.
TextItem* GetStaffTextItem(StaffHandle staff, int32_t index);
// The item's string ("" when it has none); lasts until the item changes.
const char* GetStaffTextItemString(StaffHandle staff, int32_t index);

// Each answers the item's index, or -1 (nothing changed) when memory ran out.
int32_t AddStaffText(StaffHandle staff, const char* text);
bool SetStaffTextString(StaffHandle staff, int32_t index, const char* text);
int32_t PutStaffText(StaffHandle staff, int32_t index, const TextItem* item, const char* text);
void DeleteStaffText(StaffHandle staff, int32_t index);
void FreeStaffTexts(StaffHandle staff);
void DeleteStaffTextsOfKind(StaffHandle staff, int32_t kind);
void DeleteEmptyStaffTexts(StaffHandle staff);
// When the current score numbers new rehearsal marks itself, deletes from
// every staff (last first) each text whose string holds "$!": the marks
// are numbered afresh.
void RemoveMarkedStaffTexts(DocumentRecord* document);
// The name the importers ask it by.
inline void RemoveRehearsalTextFields(DocumentRecord* document) { RemoveMarkedStaffTexts(document); }
int32_t CountStaffTextsOfKind(StaffHandle staff, int32_t kind);
// A copy of the list with every string copied; null when there is none or
// memory ran out (nothing is left behind).
Handle DuplicateStaffTexts(StaffHandle staff);
void SortStaffTexts(StaffHandle staff);
void ShiftStaffTexts(StaffHandle staff, int32_t fromTick, int32_t toTick, bool keep);
void ShiftStaffTextsForMeasures(StaffHandle staff, int32_t firstMeasure, int32_t measureCount);
// Free texts' positions held as anchors around a structural change, and put
// back from them (through engraving's anchors; without them nothing moves).
void AnchorStaffTexts(DocumentRecord* document, int16_t flag);
void ReanchorStaffTexts(DocumentRecord* document, int16_t flag);
bool TextItemOverlapsRange(StaffHandle staff, int32_t index, int32_t fromTick, int32_t toTick);

// ---- Band items by measure and line ----
// The band when the number is 1 or 2 and the band is switched on, else null.
TextBand* GetStaffTextBand(StaffHandle staff, int32_t band);
// The item of the band covering the measure's middle on the line, or -1.
int32_t FindBandItemAt(StaffHandle staff, int32_t band, int32_t measure, int32_t line);
int32_t SetStaffTextAt(StaffHandle staff, int32_t measure, int32_t line, int32_t band, const char* text,
                       const TextStyle* style);
constexpr int32_t kBandTextBufferSize = 512;
// The plain text (at most 511 bytes) into a 512-byte buffer, or "".
void GetStaffTextAt(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                    TextStyle* outStyle);
void GetStaffTextAtWithoutBrackets(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                                   TextStyle* outStyle);
void GetStaffTextAtConverted(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                             TextStyle* outStyle, uint32_t encoding);
// The name the importers ask it by.
inline void GetStaffTextAtEncoded(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                                  TextStyle* outStyle, uint32_t encoding) {
  GetStaffTextAtConverted(staff, measure, line, band, buffer, outStyle, encoding);
}
// The item's styled string itself (owned by the item), or "".
const char* GetBandItemText(StaffHandle staff, int32_t measure, int32_t line, int32_t band, TextStyle* outStyle);
// The caller disposes the record (DisposeTEStyleRecord); null for plain text or none.
TEStyleRecord* GetStaffTextStyleRecord(StaffHandle staff, int32_t measure, int32_t line, int32_t band);
void UpdateLyricItemLines(StaffHandle staff);
void UpdateAllLyricItemLines(ScoreHandle score);

// ---- Free texts ----
int32_t AddFreeStaffText(StaffHandle staff, int32_t kind, int32_t top, int32_t startTick, int32_t endTick,
                         const char* text);
// The importers' name for the same: a text item (1 a lyrics line, 0 a free
// text) in the system font at size 10, 14 units high; its index.
inline int32_t AddPlainStaffText(StaffHandle staff, int32_t kind, int32_t top, int32_t startTick, int32_t endTick,
                                 const char* text) {
  return AddFreeStaffText(staff, kind, top, startTick, endTick, text);
}
// A free text of the importers in its own font, size and face: it ends
// where its measured width (plus the "$X" frame's room) runs out, and is as
// high as the font's ascent and that room; the angle is kept truncated.
int32_t AddTextAtTick(StaffHandle staff, const char* text, int16_t font, int16_t size, uint8_t face,
                      int32_t startTick, int32_t top, double angle);
// The name the importers ask it by.
inline int32_t AddStaffFreeText(StaffHandle staff, const char* text, int16_t font, int16_t size, uint8_t face,
                                int32_t startTick, int32_t top, double angle) {
  return AddTextAtTick(staff, text, font, size, face, startTick, top, angle);
}

// ---- Styles and geometry ----
void ApplyTextStyle(const TextStyle* style);
void ApplyDefaultTextStyle();
// The item's rectangle in score coordinates; false for a bad index.
bool GetTextItemLayoutRect(DocumentRecord* document, StaffHandle staff, int32_t index, Rect32* out);

// The measure holding a tick (the last measure for ticks past the end).
int32_t TextMeasureAtTick(ScoreHandle score, int32_t tick);
