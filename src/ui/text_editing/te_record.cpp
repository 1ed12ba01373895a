// The text-edit record: creation and disposal, the installed procedure
// slots, the text, the single-field setters and the port text state.
#include "ui/text_editing/te_record.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"
#include "ui/text_editing/te_internal.h"

namespace {

// Builds the text-edit record and fills its slots with default procedures that work on the current
// graphics port. TENew takes the font fields from that port, measures a line through the slots and
// then lays out the empty text. Drawing is bracketed: TEBeginDrawing switches to the record's port
// and saves pen and text state, TEClipToView narrows the clip, and TEEndDrawing undoes this before
// it returns to the earlier port. The offset helpers step through the text by UTF-8 character or
// by byte, as textMode says. The field setters neither lay out nor redraw, so the caller does
// that.
constexpr FourCharTag kTERecordTag = MakeTag("aaa1");
int16_t gCoreTextEnabled = 1;

// ---- Installed slots ----

int16_t IsWordCharInstalled(TEHandle te, int32_t offset) {
  TERecord* r = *te;
  const uint8_t* text = TETextBytes(r);
  if (!text || offset < 0 || offset >= r->teLength) return 0;
  const uint8_t byte = text[offset];
  // A UTF-8 continuation byte has the top bits 10 and counts as part of a word, so a word cannot
  // end inside a character. In C3 A9, the second byte gives 0xA9 & 0xC0 = 0x80.
  if (r->textMode == kTETextModeUtf8 && (offset == 0 || (byte & 0xC0) == 0x80)) return 1;
  // The byte is unsigned, so lead bytes such as 0xC3 compare as large values and pass. Space, the
  // control codes below it and the hyphen separate words.
  return byte != '-' && byte > ' ' ? 1 : 0;
}

int16_t IsWordCharExtraInstalled(TEHandle, int32_t) { return 0; }

int16_t DrawTextInstalled(TEHandle te, int32_t, const char* text, int32_t length) {
  if (length <= 0) return 1;
  if ((*te)->textMode == kTETextModeUtf8) {
    // The angle is passed on in UTF-8 mode; the 8-bit branch does not look at it. Without a port
    // nothing is drawn, yet the result is still 1.
    if (GraphicsPort* port = GetCurrentPort()) DrawPortText(port, text, 0, length, (*te)->textAngle);
  } else {
    DrawText(text, 0, length);
  }
  return 1;
}

float MeasureTextInstalled(TEHandle te, int32_t, const char* text, int32_t start, int32_t length) {
  if (length <= 0 || !text) return 0;
  if ((*te)->textMode == kTETextModeUtf8) {
    GraphicsPort* port = GetCurrentPort();
    // With no port to measure in, the width is 0 rather than an error.
    return port ? MeasurePortText(port, text, start, length) : 0;
  }
  return TextWidth(text, start, length);
}

void TextFontInstalled(int16_t font) { TextFont(font); }
void TextFaceInstalled(uint8_t face) { TextFace(face); }
void TextModeInstalled(uint16_t mode) { TextMode(mode); }
void TextSizeInstalled(float size) {
  // Zero and the -1 that a styled record keeps in txSize both become 12. Other sizes lose their
  // fraction, so 10.7 is set as 10.
  TextSize(size <= 0.1111f ? 12.0f : static_cast<float>(static_cast<int32_t>(size)));
}
void SpaceExtraInstalled(int32_t extra) { SpaceExtra(extra); }
void ForeColorInstalled(const RGBColor* color) { RGBForeColor(color); }

// The port font at ten times its size, scaled back: sub-point metrics.
void FontInfoInstalled(FontInfoF* info) {
  *info = FontInfoF{};
  if (!GetCurrentPort()) return;
  const float size = GetCurrentTextSize();
  // At size 9 the font is measured at 90, and an ascent of 83 there comes back as 8.3. Size 0 is
  // measured as 12, that is at 120.
  TextSize((size == 0 ? 12.0f : size) * 10.0f);
  FontInfoF big{};
  GetFontInfo(&big);
  // Puts back the size as it was read, even 0, not the 12 that stood in for it.
  TextSize(size);
  info->ascent = big.ascent * 0.1f;
  info->descent = big.descent * 0.1f;
  info->widMax = big.widMax * 0.1f;
  info->leading = big.leading * 0.1f;
}

void MoveToInstalled(int32_t h, int32_t v) { MoveTo(static_cast<int16_t>(h), static_cast<int16_t>(v)); }
void BackAlphaInstalled(float) {}
void EraseRectInstalled(void*, const Rect* rect, const RGBColor* color) { EraseRectWithColor(rect, color); }

void EraseRgnInstalled(void*, RegionHandle region, const RGBColor* color) {
  // The erase needs its own pen and back colour in the port, so the caller's are saved first and
  // put back at the end.
  PenColorState saved{};
  GetPenAndColorState(&saved);
  PenNormal();
  const Pattern black = GetBlackPattern();
  PenPat(&black);
  RGBBackColor(color);
  EraseRgn(region);
  SetPenAndColorState(&saved);
}

// The plain style fields applied through the slots, and the metrics they give.
void ApplyPlainStyleMetrics(TEHandle te) {
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  TEApplyPlainFont(te);
  FontInfoF info{};
  // An empty slot leaves the metrics at zero, and with them the ascent and the line height. The
  // height is cut to whole units: 9.6 + 2.7 + 0.5 = 12.8 is stored as 12.
  if ((*te)->fontInfoProc) (*te)->fontInfoProc(&info);
  (*te)->fontAscent = info.ascent;
  (*te)->lineHeight = static_cast<int16_t>(static_cast<int32_t>(info.ascent + info.descent + info.leading));
  TEEndDrawing(te, &saved);
}

}  // namespace

// ---- Shared helpers ----

const uint8_t* TETextBytes(TERecord* r) {
  // The pointer leads into a relocatable block, so fetch it again after a call that can move or
  // resize hText.
  return r->hText && *r->hText ? reinterpret_cast<const uint8_t*>(*r->hText) : nullptr;
}

int32_t TENextCharOffset(TERecord* r, int32_t offset) {
  if (offset >= r->teLength) return r->teLength;
  if (offset < 0) return 0;
  const uint8_t* text = TETextBytes(r);
  if (r->textMode != kTETextModeUtf8 || !text) return offset + 1;
  const int32_t next = NextUtf8CharOffset(text, offset, r->teLength);
  // The decoder's answer is taken when it moves forward and stays inside the text. Otherwise the
  // step is one byte, so a loop over damaged UTF-8 still ends.
  return next > offset && next <= r->teLength ? next : offset + 1;
}

int32_t TEPreviousCharOffset(TERecord* r, int32_t offset) {
  if (offset <= 0) return 0;
  // An offset past the end is first brought back to the end; no character is stepped over in that
  // call.
  if (offset > r->teLength) return r->teLength;
  const uint8_t* text = TETextBytes(r);
  if (r->textMode != kTETextModeUtf8 || !text) return offset - 1;
  const int32_t previous = PreviousUtf8CharOffset(text, offset, r->teLength);
  return previous >= 0 && previous < offset ? previous : offset - 1;
}

bool TEIsWordChar(TEHandle te, int32_t offset) {
  TERecord* r = *te;
  if (r->isWordCharProc && r->isWordCharProc(te, offset)) return true;
  // Dereferenced again because the first procedure may have moved the record.
  return (*te)->isWordCharExtraProc && (*te)->isWordCharExtraProc(te, offset);
}

bool TEEndsWithBreak(TERecord* r) {
  const uint8_t* text = TETextBytes(r);
  return text && r->teLength > 0 && TEIsBreakByte(text[r->teLength - 1]);
}

float TEWrapWidth(TERecord* r) {
  // Subtracted in 64 bits so that extreme edges cannot overflow. A reversed rectangle gives 0, and
  // edges 10 and 40010 give 32000 instead of 40000.
  const int64_t width = static_cast<int64_t>(r->destRight) - r->destLeft;
  return static_cast<float>(width < 0 ? 0 : width > 32000 ? 32000 : width);
}

void TEApplyPlainFont(TEHandle te) {
  TERecord* r = *te;
  // Styled text takes its fonts from its runs; the plain fields do not describe it, and its txSize
  // is -1.
  if (r->styleHandle) return;
  if (r->textFontProc) r->textFontProc(r->txFont);
  if (r->textFaceProc) r->textFaceProc(r->txFace);
  if (r->textModeProc) r->textModeProc(static_cast<uint16_t>(r->txMode));
  if (r->textSizeProc) r->textSizeProc(r->txSize);
}

bool TEResizeLineStarts(TEHandle te, int32_t lines) {
  // One slot more than there are lines, for the closing entry that holds teLength, and at least
  // two. No lines need 2 slots, five lines need 6, or 24 bytes after the header.
  const int32_t slots = lines + 1 < 2 ? 2 : lines + 1;
  const int64_t size = kTERecordHeaderSize + static_cast<int64_t>(slots) * 4;
  if (size > 0x7FFFFFFF) return false;
  if (GetHandleSize(reinterpret_cast<Handle>(te)) == size) return true;
  SetHandleSize(reinterpret_cast<Handle>(te), static_cast<int32_t>(size));
  // On failure the caller must stay within the old number of lines. On success the record may have
  // moved, so a TERecord pointer taken earlier is stale.
  return MemError() == noErr;
}

void TEBeginDrawing(TEHandle te, TESavedDrawing* saved) {
  GetPort(&saved->port);
  if ((*te)->inPort) SetPort((*te)->inPort);
  // Null means that the clip has not been touched; TEClipToView stores the original here.
  saved->clip = nullptr;
  if (!GetCurrentPort()) {
    saved->text = TEPortTextState{};
    return;
  }
  GetPenAndColorState(&saved->pen);
  SavePortTextState(&saved->text);
}

void TEEndDrawing(TEHandle te, TESavedDrawing* saved) {
  // Pen, text state and clip belong to the port drawn in, so they go back before SetPort leaves
  // it.
  if (GetCurrentPort()) {
    if (saved->clip) {
      SetClip(saved->clip);
      DisposeRgn(saved->clip);
      saved->clip = nullptr;
    }
    SetPenAndColorState(&saved->pen);
    RestorePortTextState(&saved->text, te);
  }
  SetPort(saved->port);
}

bool TEClipToView(TEHandle te, TESavedDrawing* saved) {
  GraphicsPort* port = GetCurrentPort();
  if (!port) return false;
  Rect view = (*te)->viewRect;
  // The bottom limit alone is lifted; the other three edges and the port's own clip still apply.
  if ((*te)->noClip) view.bottom = 32767;
  RegionHandle current = NewRgn();
  if (!current) return false;
  GetClip(current);
  Rect clipBounds{};
  CopyRegionBounds(current, &clipBounds);
  Rect meet{};
  const bool meets = SectRect(&view, &clipBounds, &meet);
  // False tells the caller that there is nothing to draw or no memory for the regions. The port's
  // clip is unchanged in those cases.
  if (!meets) {
    DisposeRgn(current);
    return false;
  }
  RegionHandle clip = NewRgn();
  if (!clip) {
    DisposeRgn(current);
    return false;
  }
  RectRgn(clip, &view);
  SectRgn(clip, current, clip);
  // The first call in a bracket hands the original clip to saved, and TEEndDrawing restores and
  // frees it. Later calls narrow the clip further and drop their copy, so the original is not
  // overwritten.
  if (!saved->clip) {
    saved->clip = current;
  } else {
    DisposeRgn(current);
  }
  SetClip(clip);
  DisposeRgn(clip);
  return true;
}

// ---- Creation and disposal ----

TEHandle TENew(const Rect* destRect, const Rect* viewRect) {
  // The 8 extra bytes are the two line-start slots that TEResizeLineStarts keeps as its minimum.
  // Clearing the block leaves the five hooks and styleHandle null and the selection at 0.
  Handle block = NewHandleClearTagged(kTERecordHeaderSize + 8, kTERecordTag);
  if (!block) return nullptr;
  Handle text = NewHandleTagged(0, kTERecordTag);
  if (!text) {
    DisposeHandle(block);
    return nullptr;
  }
  TEHandle te = reinterpret_cast<TEHandle>(block);
  // Taken after the second allocation, which could have moved the first block.
  TERecord* r = *te;
  if (destRect) RectToTEDest(destRect, r);
  if (viewRect) r->viewRect = *viewRect;
  r->textMode = kTETextModeUtf8;
  r->eraseBackground = 1;
  r->caretWidth = 1;
  r->backColor = RGBColor{65535, 65535, 65535};
  r->backAlpha = 1.0f;
  r->hText = text;
  r->isWordCharProc = IsWordCharInstalled;
  r->isWordCharExtraProc = IsWordCharExtraInstalled;
  r->clickLoopProc = TEDefaultClickLoop;
  r->drawTextProc = DrawTextInstalled;
  r->measureTextProc = MeasureTextInstalled;
  r->textFontProc = TextFontInstalled;
  r->textFaceProc = TextFaceInstalled;
  r->textModeProc = TextModeInstalled;
  r->textSizeProc = TextSizeInstalled;
  r->spaceExtraProc = SpaceExtraInstalled;
  r->foreColorProc = ForeColorInstalled;
  r->fontInfoProc = FontInfoInstalled;
  r->moveToProc = MoveToInstalled;
  r->backAlphaProc = BackAlphaInstalled;
  r->eraseRectProc = EraseRectInstalled;
  r->eraseRgnProc = EraseRgnInstalled;
  r->inPort = GetCurrentPort();
  if (GraphicsPort* port = r->inPort) {
    r->txFont = port->TxFont;
    r->txFace = port->TxFace;
    r->txSize = static_cast<int16_t>(port->TxSize);
    r->txColor = port->RGBFgColor;
    r->txMode = static_cast<int16_t>(port->TxMode);
  } else {
    r->txSize = 12;
  }
  // Needs the slots and the tx fields set above, since the metrics are read through them.
  ApplyPlainStyleMetrics(te);
  TECalText(te);
  return te;
}

void TEInit() {}

// ---- Text ----

Handle TEGetText(TEHandle te) { return te ? (*te)->hText : nullptr; }

void TECalText(TEHandle te) {
  if (!te) return;
  int32_t first = 0, last = 0;
  // Three times -1 asks for a layout of everything. The range to redraw is dropped, so the caller
  // redraws.
  RecalcLines(-1, -1, -1, te, &first, &last);
}

void TESetTextEncodingMode(TEHandle te, int16_t flag) {
  // Changes how the bytes are read; the bytes themselves are not converted and the lines not laid
  // out again.
  if (te) (*te)->textMode = flag ? kTETextModeUtf8 : kTETextMode8Bit;
}

// ---- Destination and single fields ----

void RectToTEDest(const Rect* rect, TERecord* dest) {
  SetTEDestRect(dest, rect->left, rect->top, rect->right, rect->bottom);
}

void SetTEDestRect(TERecord* dest, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  dest->destLeft = left;
  dest->destTop = top;
  dest->destRight = right;
  dest->destBottom = bottom;
}

void TESetAlignment(int16_t just, TEHandle te) {
  if (te) (*te)->just = just;
}
void TESetEraseBackground(int16_t flag, TEHandle te) {
  if (te) (*te)->eraseBackground = flag ? 1 : 0;
}
void TESetWordWrap(int16_t flag, TEHandle te) {
  // The field has the opposite sense of the flag: wrapping on stores noWrap 0.
  if (te) (*te)->noWrap = flag ? 0 : 1;
}
void TESetNoClip(int16_t flag, TEHandle te) {
  if (te) (*te)->noClip = flag ? 1 : 0;
}
void TESetTextAngle(TEHandle te, int16_t degrees) {
  if (te && IsUnicodeTextMode()) (*te)->textAngle = degrees;
}
void TESetBackColor(TEHandle te, const RGBColor* color) {
  if (te && color) (*te)->backColor = *color;
}
void TESetHiliteColor(TEHandle te, const RGBColor* color) {
  if (!te || !color) return;
  (*te)->hiliteColor = *color;
  (*te)->hasHiliteColor = 1;
}
void TESetInputFilter(TEHandle te, int32_t bits) {
  if (te) (*te)->inputFilter = bits;
}
void TESetMaxLength(TEHandle te, int32_t bytes) {
  // 0 stands for no limit, so a negative length also means no limit.
  if (te) (*te)->maxLength = bytes < 0 ? 0 : bytes;
}

// ---- Port text state ----

void SavePortTextState(TEPortTextState* state) {
  *state = TEPortTextState{};
  GraphicsPort* port = GetCurrentPort();
  // Taken before the port test because RestorePortTextState writes the cache back with or without
  // a port, and before the marks are cleared below.
  state->cache = GetTextStateCache();
  if (!port) return;
  state->hadPort = 1;
  state->font = port->TxFont;
  state->size = port->TxSize;
  state->face = port->TxFace;
  state->mode = port->TxMode;
  state->spaceExtra = port->SpExtra;
  ClearTextStateMarks();
}

void RestorePortTextState(const TEPortTextState* state, TEHandle te) {
  GraphicsPort* port = GetCurrentPort();
  // A state saved without a port holds zeros, which must not be set as a font or size.
  if (port && state->hadPort) {
    TERecord* r = te ? *te : nullptr;
    // Only what changed, so a picture being recorded gets no idle opcodes.
    if (port->TxFont != state->font) (r && r->textFontProc) ? r->textFontProc(state->font) : TextFont(state->font);
    if (port->TxFace != state->face) (r && r->textFaceProc) ? r->textFaceProc(state->face) : TextFace(state->face);
    if (port->TxMode != state->mode) (r && r->textModeProc) ? r->textModeProc(state->mode) : TextMode(state->mode);
    // Set directly even when a record is given: the installed size slot drops fractions, and 10.5
    // would come back as 10.
    if (port->TxSize != state->size) TextSize(state->size);
    if (port->SpExtra != state->spaceExtra) {
      (r && r->spaceExtraProc) ? r->spaceExtraProc(state->spaceExtra) : SpaceExtra(state->spaceExtra);
    }
  }
  // Comes last so that it overrides whatever the setters above did to the cache.
  SetTextStateCache(state->cache);
}

int16_t IsCoreTextEnabled() { return gCoreTextEnabled; }
int16_t SetCoreTextEnabled(int16_t flag) {
  const int16_t previous = gCoreTextEnabled;
  gCoreTextEnabled = flag;
  // The old value lets a caller switch the flag for a while and then put it back.
  return previous;
}
int16_t GetScriptVariable7() { return 0; }
