// Styled text: the style record (a table of distinct styles and the runs
// that use them), the style scrap ('styl', the clipboard form and the typing
// style) and the operations on runs and styles. Score texts, lyrics and
// chord names keep their styles in the same record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/text_style.h"
#include "foundation/types.h"

struct TERecord;
using TEHandle = TERecord**;

// One distinct style; entries are unique by font, face, size and colour.
struct StyleTableEntry {
  int16_t stCount;   // runs using the entry
  int16_t stHeight;  // ascent + descent + leading
  int16_t stAscent;
  int16_t stFont;
  uint8_t stFace;
  int16_t stSize;  // points
  RGBColor stColor;
};

struct StyleRun {
  int32_t startChar;   // byte offset where the run begins
  int16_t styleIndex;  // -1 in the sentinel
};

struct LineHeightEntry {
  int16_t height;
  int16_t ascent;
};

// The typing style: a StyleScrap handle (tag 'bbbb') or null.
struct NullStyleRecord {
  Handle nullScrap = nullptr;
};

// runs holds nRuns + 1 entries: the last is the sentinel, starting at the
// text length + 1. Every run's styleIndex is a valid entry and each entry's
// stCount is the number of runs using it; an entry is removed when its count
// reaches 0.
struct TEStyleRecord {
  int16_t nRuns = 0;
  int16_t nStyles = 0;
  std::vector<StyleTableEntry> styleTable;
  std::vector<LineHeightEntry> lineHeights;
  float scale = 1.0f;  // applied to sizes, heights and ascents when measuring
  NullStyleRecord nullStyle;
  std::vector<StyleRun> runs;
};

// Style mode bits of TESetStyle and SetStyleInRange.
constexpr int16_t kStyleModeFont = 1;
constexpr int16_t kStyleModeFace = 2;
constexpr int16_t kStyleModeSize = 4;
constexpr int16_t kStyleModeColor = 8;
constexpr int16_t kStyleModeAll = 15;
constexpr int16_t kStyleModeAddSize = 16;
constexpr int16_t kStyleModeToggleFace = 32;

// One element of a StyleScrap: 20 bytes in the machine's byte order, after
// the i16 element count at offset 0.
struct ScrapStyleRec {
  int32_t scrpStartChar;  // from the start of the copied text
  int16_t scrpHeight;
  int16_t scrpAscent;
  int16_t scrpFont;
  uint8_t scrpFace;
  uint8_t pad;
  int16_t scrpSize;
  RGBColor scrpColor;
};
static_assert(sizeof(ScrapStyleRec) == 20);
// The head of a StyleScrap: the element count; the elements follow it.
struct StyleScrapHeader {
  int16_t scrpNStyles;
};
static_assert(sizeof(StyleScrapHeader) == 2);
constexpr size_t kStyleScrapHeaderSize = sizeof(StyleScrapHeader);

// --- The record ------------------------------------------------------------
TEStyleRecord* NewTEStyleRecord();
void DisposeTEStyleRecord(TEStyleRecord* h);
// One run over 0..length with one entry for style; a fresh typing style and
// line-height table. te (may be null) gives the measuring slots.
void ResetStyleRecord(TEStyleRecord* h, const TextStyle* style, int32_t length, TERecord* te);

// --- Runs ------------------------------------------------------------------
// The run holding offset; -1 at or past the sentinel's start.
int32_t FindStyleRunIndex(int32_t offset, const TEStyleRecord* h);
// The entry equal to style (added, count 0, measured, when missing).
int16_t FindOrAddStyleEntry(const TextStyle* style, TEStyleRecord* h, TERecord* te);
// The same for an entry already measured (score texts measure their own).
int16_t FindOrAddStyleTableEntry(TEStyleRecord* h, const StyleTableEntry& entry);
// The run that now starts at offset with styleIndex; -1 past the text.
int32_t SplitStyleRunAt(int32_t offset, int16_t styleIndex, TEStyleRecord* h);
void Extended_DelStyle(int32_t runIndex, TEStyleRecord* h);
void MergeStyleRuns(TEStyleRecord* h, int32_t firstRun, int32_t lastRun);
// After inserting delta > 0 bytes or deleting -delta bytes at offset.
void AdjustStyleRuns(int32_t offset, int32_t delta, TEStyleRecord* h);
void ShiftStyleRuns(int32_t offset, int32_t delta, TEStyleRecord* h);

// --- Styles ----------------------------------------------------------------
void GetStyleAtOffset(int32_t offset, TextStyle* style, int16_t* height, int16_t* ascent,
                      const TEStyleRecord* h);
void StyleEntryToTextStyle(const StyleTableEntry* entry, TextStyle* style);
TextStyle StyleEntryToTextStyle(const StyleTableEntry& entry);
bool SameStyleEntry(const StyleTableEntry& a, const StyleTableEntry& b);
void GetNullStyleEntry(const TEStyleRecord* h, StyleTableEntry* entry);
// The styled half of TESetStyle: 1 when runs changed, 0 when only the typing
// style did (or nothing).
int16_t SetStyleInRange(int16_t mode, const TextStyle* style, int32_t start, int32_t end, TEStyleRecord* h,
                        TERecord* te);

// --- The style scrap -------------------------------------------------------
// A new StyleScrap (tag 'bbbb') of at most 32767 elements, or null.
Handle NewStyleScrap(const std::vector<ScrapStyleRec>& elements);
// A new StyleScrap of the runs touching start..end, or null.
Handle BuildStyleScrap(const TEStyleRecord* h, int32_t start, int32_t end);
// The elements of 'styl' bytes, checked against their data: false (and no
// element) when the count disagrees with the size, a start runs backwards or
// past textLength (negative: not checked).
bool ReadStyleScrap(const void* bytes, size_t size, int32_t textLength, std::vector<ScrapStyleRec>* out);
// Lays a scrap's styles over start..end; afterStart (the caret past the new
// text) keeps the style of the run that held start. 0 when the scrap is empty
// or damaged.
int16_t ApplyStyleScrapToRecord(int32_t start, int32_t end, int32_t afterStart, Handle scrap, TEStyleRecord* h,
                                TERecord* te);

// One run over 0..length with the entry (count 1), a fresh typing style and
// a line-height table of one entry.
void ResetStyleRecordWithEntry(TEStyleRecord* h, const StyleTableEntry& entry, int32_t length);

// --- Calls on a text-edit record (te_style_calls.cpp) ------------------------
// A styled record (TENew, then an empty style record styled from the port).
TEHandle TEStyleNew(const Rect* destRect, const Rect* viewRect);
TEStyleRecord* TEGetStyleHandle(TEHandle te);
// Frees the attached record and attaches h.
void TESetStyleHandle(TEStyleRecord* h, TEHandle te);
// Frees the attached record; the field is left as it is (TEDispose).
void DisposeTEStyle(TEHandle te);
// The port's font, size and face in black over the whole text, also as the
// typing style.
void RestyleWholeText(TEHandle te);
// lineHeight and ascent may be null.
void TEGetStyle(int32_t offset, TextStyle* style, int16_t* lineHeight, int16_t* ascent, TEHandle te);
void TESetStyle(int16_t mode, const TextStyle* style, int16_t redraw, TEHandle te);
// A new StyleScrap of the selection, or null for a plain record.
Handle TEGetStylScrap(TEHandle te);
// After an insertion of start..end (selStart already past it).
void ApplyStyleScrap(int32_t start, int32_t end, Handle scrap, int16_t redraw, TEHandle te);
// With an empty selection, the style before the caret becomes the typing style.
void UpdateTypingStyle(TEHandle te);
// Appends at the end (where the caller put the selection); no relayout.
void TEAppendText(const void* text, int32_t length, TEHandle te);

// --- Checks ----------------------------------------------------------------
// Empty when the record keeps its invariants (runs in order from 0, the
// sentinel at textLength + 1, valid indexes, exact counts), else what is wrong.
std::string CheckStyleRecord(const TEStyleRecord* h, int32_t textLength);
