// The text-edit record: a block of text with a selection inside a rectangle
// of a graphics port, broken into lines, measured and drawn through the 21
// procedure slots the record holds (so the layout never touches fonts or
// encodings itself). Plain records have one font and a fixed line height;
// styled records carry a style record (styleHandle, te_styles.h) and each
// line has its own height. Line layout, offsets and points and drawing are in
// te_layout.cpp; editing, selection and keys in te_editing.h.
//
// The record is a relocatable handle (tag 'aaa1') that grows at its end with
// the line-start table: dereference it again after any call that may lay
// lines out (setting text, inserting, deleting, TECalText). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"

struct TERecord;
using TEHandle = TERecord**;
struct TEStyleRecord;  // te_styles.h

// Procedure slots. The first sixteen are installed by TENew; the five hooks
// (mayWrapHook, textChangeHook, lineCountHook, lineIndentHook, afterDrawHook)
// stay empty until a client sets them, and an empty hook is skipped.
using TEWordCharProc = int16_t (*)(TEHandle te, int32_t offset);
using TEClickLoopProc = int16_t (*)(Point point, TEHandle te);
using TEDrawTextProc = int16_t (*)(TEHandle te, int32_t line, const char* text, int32_t length);
using TEMayWrapHook = int16_t (*)(TEHandle te, int32_t start, int32_t length);
using TEMeasureTextProc = float (*)(TEHandle te, int32_t line, const char* text, int32_t start, int32_t length);
// kind 1 before a deletion of length bytes at offset, 2 before an insertion.
using TETextChangeHook = void (*)(TEHandle te, int16_t kind, int32_t offset, int32_t length);
// Before line slots are inserted (count > 0) or removed (count < 0) at index;
// lines is the line count before the change.
using TELineCountHook = void (*)(TEHandle te, int32_t index, int32_t count, int32_t lines);
using TELineIndentHook = float (*)(TEHandle te, int32_t line, int32_t lineStart);
using TEAfterDrawHook = void (*)(TEHandle te, int32_t start, int32_t end, float oldHeight, float newHeight);
using TETextFontProc = void (*)(int16_t font);
using TETextFaceProc = void (*)(uint8_t face);
using TETextModeProc = void (*)(uint16_t mode);
using TETextSizeProc = void (*)(float size);
using TESpaceExtraProc = void (*)(int32_t extra);
using TEForeColorProc = void (*)(const RGBColor* color);
using TEFontInfoProc = void (*)(FontInfoF* info);
using TEMoveToProc = void (*)(int32_t h, int32_t v);
using TEBackAlphaProc = void (*)(float alpha);
// refCon is the record's handle.
using TEEraseRectProc = void (*)(void* refCon, const Rect* rect, const RGBColor* color);
using TEEraseRgnProc = void (*)(void* refCon, RegionHandle region, const RGBColor* color);

// Text modes.
constexpr int32_t kTETextModeUtf8 = 4;
constexpr int32_t kTETextMode8Bit = 2;

// Justification (just).
constexpr int16_t teFlushDefault = 0;
constexpr int16_t teCenter = 1;
constexpr int16_t teFlushRight = -1;
constexpr int16_t teFlushLeft = -2;

struct TERecord {
  // Destination: text is laid out from destTop down; destRight - destLeft is
  // the wrap width.
  int32_t destLeft;
  int32_t destRight;
  int32_t destTop;
  int32_t destBottom;
  Rect viewRect;          // drawing is clipped to it
  int32_t inputFilter;    // refused key classes (te_editing.h); 0 at creation
  int32_t maxLength;      // typing stops at this many bytes; 0 = no limit
  int32_t lineHeight;     // plain record; -1 in a styled one
  float fontAscent;       // plain record; -1.0 in a styled one
  int32_t caretH;         // left edge of the caret
  int32_t caretV;         // bottom of the caret
  int32_t selStart;       // ordered, inside 0..teLength
  int32_t selEnd;
  int32_t selAnchor;      // the ends as last requested; arrows and dragging
  int32_t selActive;      // move selActive
  RGBColor backColor;     // white at creation
  float backAlpha;
  uint8_t hasHiliteColor;
  RGBColor hiliteColor;
  uint16_t active;        // 1 while the record has the keyboard focus
  uint8_t drawingSuspended;  // 1: no redraws, insertions leave the layout for later
  TEWordCharProc isWordCharProc;
  TEWordCharProc isWordCharExtraProc;
  TEClickLoopProc clickLoopProc;
  TEDrawTextProc drawTextProc;
  TEMayWrapHook mayWrapHook;
  TEMeasureTextProc measureTextProc;
  TETextChangeHook textChangeHook;
  TELineCountHook lineCountHook;
  TELineIndentHook lineIndentHook;
  TEAfterDrawHook afterDrawHook;
  TETextFontProc textFontProc;
  TETextFaceProc textFaceProc;
  TETextModeProc textModeProc;
  TETextSizeProc textSizeProc;
  TESpaceExtraProc spaceExtraProc;
  TEForeColorProc foreColorProc;
  TEFontInfoProc fontInfoProc;
  TEMoveToProc moveToProc;
  TEBackAlphaProc backAlphaProc;
  TEEraseRectProc eraseRectProc;
  TEEraseRgnProc eraseRgnProc;
  uint32_t clickTime;     // ticks of the last mouse-down
  uint16_t clickCount;    // 0 after a single click
  uint32_t caretTime;     // ticks at which the caret blinks next
  uint16_t caretState;    // 1 while the caret is drawn
  int16_t caretWidth;     // insert mode; 1 at creation
  int16_t just;           // teFlushDefault, teCenter, teFlushRight, teFlushLeft
  int16_t textAngle;      // degrees around the centre of the destination; 0 none
  int32_t textMode;       // kTETextModeUtf8 or kTETextMode8Bit
  int32_t teLength;       // bytes
  Handle hText;           // the text bytes (tag 'aaa1')
  uint8_t eraseBackground;  // 1: each line is erased in backColor first
  uint8_t noWrap;           // 1: lines break only at CR and LF
  uint8_t noClip;           // 1: no clipping at the bottom of viewRect
  int16_t txFont;         // plain record
  uint8_t txFace;
  int16_t txSize;         // -1 in a styled record
  RGBColor txColor;
  int16_t txMode;         // the port's transfer mode at creation
  void* savedThemeState;  // the port-switching entries' saved drawing state
  GraphicsPort* savedPort;
  TEStyleRecord* styleHandle;  // owned; null for plain text
  GraphicsPort* inPort;   // the port the record draws in
  int32_t nLines;
  uint16_t autoView;      // 1: selection changes scroll the selection into view
  // nLines + 1 entries (at least two slots): the byte offset where each line
  // begins; lineStarts[nLines] = teLength. The handle grows at its end with
  // them, so index through TELineStarts.
  int32_t lineStarts[1];
};

constexpr int32_t kTERecordHeaderSize = static_cast<int32_t>(offsetof(TERecord, lineStarts));

inline int32_t* TELineStarts(TERecord* record) { return record->lineStarts; }

// A point of the text as two 32-bit values.
struct TEPoint {
  int32_t h;
  int32_t v;
};

// The current port's text state, as SavePortTextState keeps it.
struct TEPortTextState {
  int16_t font;
  float size;
  uint8_t face;
  uint16_t mode;
  int32_t spaceExtra;
  TextStateCache cache;
  uint8_t hadPort;
};

// Creation and disposal. TENew uses the current port; null when memory is
// short (every allocation is checked, nothing is left behind).
TEHandle TENew(const Rect* destRect, const Rect* viewRect);
void TEDispose(TEHandle te);
void TEInit();

// Text.
void TESetText(const void* text, int32_t length, TEHandle te);
Handle TEGetText(TEHandle te);
void TECalText(TEHandle te);
void TESetTextEncodingMode(TEHandle te, int16_t flag);

// Lines, offsets and points (te_layout.cpp).
float TEGetHeight(int32_t endLine, int32_t startLine, TEHandle te);
void TEGetPoint(int32_t offset, TEHandle te, TEPoint* point);
int32_t TEGetOffset(Point point, TEHandle te);
int16_t TEGetLineOfOffset(int32_t offset, TEHandle te);
int32_t LineOfOffset(int32_t offset, TEHandle te);
int32_t TEGetLineStart(int32_t line, TEHandle te);
// A new zero-terminated pointer block (tag 'lign'), or null outside the lines.
Ptr TECopyLineText(int32_t line, TEHandle te);
// A new region (the caller frees it) covering the range as the selection
// highlight does.
RegionHandle TEGetHiliteRgn(int32_t start, int32_t end, TEHandle te);

// Layout after an edit at offset that changed the length by delta (all three
// -1: everything); first and last receive the byte range to redraw.
void RecalcLines(int32_t offset, int32_t endOffset, int32_t delta, TEHandle te, int32_t* first, int32_t* last);
// 1 when the number of lines changed; 0 also when the line table could not
// grow (the lines past the failure are then merged into the last one kept).
int16_t LayOutLines(int32_t firstLine, int32_t lastLine, int32_t delta, TEHandle te);
float EstimateLinePieceWidth(TEHandle te, int32_t line, int32_t start, int32_t length, int16_t saveState);
float MeasureLinePieceWidth(TEHandle te, int32_t line, int32_t start, int32_t length, int16_t saveState);
// The byte length of a line without its trailing CR and LF, and its
// justification offset.
void LineJustOffset(TEHandle te, int32_t line, int32_t* length, float* offset);

// Drawing.
void TEUpdate(const Rect* rect, TEHandle te);
void DrawTextRange(TEHandle te, int32_t startOffset, int32_t endOffset, float oldHeight, float newHeight);

// Destination and single fields.
void RectToTEDest(const Rect* rect, TERecord* dest);
void SetTEDestRect(TERecord* dest, int32_t left, int32_t top, int32_t right, int32_t bottom);
void TESetAlignment(int16_t just, TEHandle te);
void TESetEraseBackground(int16_t flag, TEHandle te);
void TESetWordWrap(int16_t flag, TEHandle te);
void TESetNoClip(int16_t flag, TEHandle te);
void TESetTextAngle(TEHandle te, int16_t degrees);
void TESetBackColor(TEHandle te, const RGBColor* color);
void TESetHiliteColor(TEHandle te, const RGBColor* color);
void TESetInputFilter(TEHandle te, int32_t bits);
void TESetMaxLength(TEHandle te, int32_t bytes);

// The port's font, size, face, transfer mode and space extra.
void SavePortTextState(TEPortTextState* state);
// Through the record's slots when te is given, else directly.
void RestorePortTextState(const TEPortTextState* state, TEHandle te);

// Text-engine switches read by the graphics core and the themes.
int16_t IsCoreTextEnabled();
int16_t SetCoreTextEnabled(int16_t flag);
int16_t GetScriptVariable7();
