// Editing a text-edit record (te_record.h): activation and the blinking
// caret, the selection and its highlight, clicks, keys with their filters,
// insertion and deletion, the clipboard, scrolling, one-shot text boxes, and
// the entries that switch to the record's port around an operation (the
// dialog manager uses those). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/text/text_style.h"
#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "ui/text_editing/te_record.h"

struct WindowRecord;

// 1 insert (at start), 0 overwrite; key 5 toggles it.
extern uint8_t gInsertMode;

// inputFilter bits: a key that fails a test is dropped without any effect.
constexpr int32_t kTEFilterReturns = 1;        // CR and LF
constexpr int32_t kTEFilterControls = 2;       // below 32, CR and LF aside
constexpr int32_t kTEFilterNonAscii = 8;       // above 127
constexpr int32_t kTEFilterLetters = 16;       // A-Z, a-z and above 127
constexpr int32_t kTEFilterSigns = 32;         // '+' and '-'
constexpr int32_t kTEFilterPunctuation = 64;   // 33 up: not digit, letter, above 127, ',' '-' '.' '+'
constexpr int32_t kTEFilterDigits = 128;       // 0-9
constexpr int32_t kTEFilterSeparators = 256;   // ',' and '.'

// Focus, caret, selection.
void TEActivate(TEHandle te);
void TEDeactivate(TEHandle te);
void TEIdle(TEHandle te);
void TESetSelect(int32_t start, int32_t end, TEHandle te);
void SetSelection(int32_t anchor, int32_t active, TEHandle te);
void SetSelectionFields(TEHandle te, int32_t start, int32_t end);
void ClampSelection(TEHandle te);
void TEAutoView(int16_t flag, TEHandle te);
void TESelView(TEHandle te);
void TEScroll(int32_t dh, int32_t dv, TEHandle te);
void TEPinScroll(int32_t dh, int32_t dv, TEHandle te);

// Mouse and keys. TEKey takes the key's 8-bit character; DoTEKey a character
// code (control codes 1-31 and 127 per the key table, else a Unicode
// character, inserted as UTF-8 in a UTF-8 record).
void TEClick(Point point, int16_t extend, TEHandle te);
// A click as text panes take it: with the secondary button down, the
// contextual Edit menu (Cut, Copy, Paste, Clear, Select All; those needing
// a selection only with one) at the point, its choice run on the record;
// any other click is TEClick's. A read-only record offers Copy and Select
// All alone. Answers the item run, 0 for a plain click or no choice.
int16_t TEContextualMenu(Point point, int16_t extend, TEHandle te, bool readOnly);
void TEKey(int16_t charCode, TEHandle te, WindowRecord* window);
void DoTEKey(int32_t code, TEHandle te);

// Editing and the clipboard ('TEXT', 'utxt', 'styl').
void TEInsert(const void* text, int32_t length, TEHandle te);
// scrap: a StyleScrap handle for a styled record, or null (the typing style).
void TEStyleInsert(const void* text, int32_t length, Handle scrap, TEHandle te);
void TEDelete(TEHandle te);
void TECopy(TEHandle te);
void TECut(TEHandle te);
void TEPaste(TEHandle te);
void TEStylePaste(TEHandle te, int16_t useStyles);

// Entries that save the port and drawing state, switch to the record's port
// and restore both afterwards.
void TEKeyInPort(int32_t code, TEHandle te);
void TESetSelectInPort(int32_t start, int32_t end, TEHandle te);
void TEStylePasteInPort(TEHandle te, int16_t useStyles);
void TECutInPort(TEHandle te);
void TESetStyleInPort(int16_t mode, const TextStyle* style, int16_t redraw, TEHandle te);

// Selection drawing.
void DrawSelectionState(TEHandle te);
void HiliteRange(int32_t start, int32_t end, int16_t outline, TEHandle te);
void TEGetHiliteRect(int32_t start, int32_t end, Rect* rect, TEHandle te);
void PaintHiliteRect(const Rect* rect, TEHandle te);
void DrawCaret(TEHandle te, uint16_t state);
void RedrawRange(TEHandle te, int32_t start, int32_t end, float oldHeight);

// One-shot text boxes: a temporary record drawn once in the current port.
void TETextBoxEx(const void* text, int32_t length, const Rect* eraseRect, const Rect* box, int16_t relayout,
                 int16_t centreVertically, int16_t just, int32_t textMode);
void TETextBox(const void* text, int32_t length, const Rect* box, int16_t just);
void TETextBoxUTF8(const void* text, int32_t length, const Rect* box, int16_t just);

// Theme text: a zero-terminated string (Mac Roman, or ASCII; UTF-8 for the
// second) drawn into rect with the theme font; inactive text is grey.
void DrawThemeTextInBox(const char* text, const Rect* rect, int16_t themeFont, int16_t active, int16_t just,
                        int16_t wrap, int16_t erase, int16_t ascii);
void DrawThemeUTF8TextInBox(const char* text, const Rect* rect, int16_t themeFont, int16_t active, int16_t just,
                            int16_t wrap, int16_t erase);
// encoding: kEncodingUtf8, else Mac Roman.
int16_t GetThemeTextWidth(const char* text, int16_t themeFont, int32_t encoding);

// Small calls kept here.
void PumpPendingEvents();
// FindExactFontNumber lives with the music font (engraving) and
// QDGetPictureBounds with the picture player.
void CarbonGetFontInfo(FontInfoF* info);
