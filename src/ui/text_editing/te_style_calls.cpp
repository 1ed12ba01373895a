// The styled-text calls that act on a text-edit record: its style record,
// the plain record's single style, the typing style and the relayout after
// a change of style.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/graphics_port.h"
#include "ui/text_editing/te_record.h"
#include "ui/text_editing/te_styles.h"

namespace {

// Carries style requests to a text-edit record in either of its two forms. With a style record
// attached, a change goes to the runs under the selection, after which the lines are laid out
// again and redrawn on request. Without one, it changes the tx fields and the single line height.
// A style record must be attached before the text is restyled or laid out as styled text, which is
// the order TEStyleNew follows. Layout can move the record, so the code goes back through the
// handle afterwards.
TEStyleRecord* StylesOf(const TERecord* record) { return record ? record->styleHandle : nullptr; }

void Attach(TERecord* record, TEStyleRecord* h) { record->styleHandle = h; }

TextStyle PlainStyle(const TERecord* record) {
  TextStyle style{};
  style.tsFont = record->txFont;
  style.tsFace = record->txFace;
  style.tsSize = record->txSize;
  style.tsColor = record->txColor;
  return style;
}

// Puts the plain record's style into the port through its slots and takes
// its metrics back.
void ApplyPlainStyle(TERecord* record) {
  if (record->textFontProc) record->textFontProc(record->txFont);
  if (record->textFaceProc) record->textFaceProc(record->txFace);
  if (record->textSizeProc) record->textSizeProc(record->txSize);
  if (record->foreColorProc) record->foreColorProc(&record->txColor);
  FontInfoF info{};
  if (record->fontInfoProc)
    record->fontInfoProc(&info);
  else
    GetFontInfo(&info);
  record->fontAscent = info.ascent;
  // Rounded to the nearest unit: 9.6 + 2.7 + 0.4 = 12.7 gives 13.
  record->lineHeight = static_cast<int32_t>(std::lround(info.ascent + info.descent + info.leading));
}

}  // namespace

TEHandle TEStyleNew(const Rect* destRect, const Rect* viewRect) {
  TEHandle te = TENew(destRect, viewRect);
  if (!te) return nullptr;
  (*te)->txSize = -1;
  (*te)->lineHeight = -1;
  (*te)->fontAscent = -1.0f;
  TEStyleRecord* fresh = NewTEStyleRecord();
  // Must precede RestyleWholeText, which returns at once when no style record is attached.
  TESetStyleHandle(fresh, te);
  RestyleWholeText(te);
  // TENew laid the text out as a plain record; this second pass does it with the styles in place.
  TECalText(te);
  return te;
}

TEStyleRecord* TEGetStyleHandle(TEHandle te) { return te && *te ? StylesOf(*te) : nullptr; }

void TESetStyleHandle(TEStyleRecord* h, TEHandle te) {
  if (!te || !*te) return;
  TEStyleRecord* old = StylesOf(*te);
  // The record owns its style record, so the one replaced is freed, while passing the attached one
  // again keeps it. Null turns the record back into a plain one.
  if (old != h) DisposeTEStyleRecord(old);
  Attach(*te, h);
}

void DisposeTEStyle(TEHandle te) {
  if (te && *te) DisposeTEStyleRecord(StylesOf(*te));
}

void RestyleWholeText(TEHandle te) {
  if (!te || !*te) return;
  TEStyleRecord* h = StylesOf(*te);
  if (!h) return;
  // The style comes from the port the record draws in, which need not be the current port.
  GraphicsPort* port = (*te)->inPort;
  TextStyle style{};
  style.tsFont = GetPortTextFont(port);
  style.tsFace = GetPortTextFace(port);
  style.tsSize = static_cast<int16_t>(GetPortTextSize(port));
  style.tsColor = {0, 0, 0};
  // A fixed (negative) height of line 0 outlives the reset.
  const bool fixed = !h->lineHeights.empty() && h->lineHeights[0].height < 0;
  const LineHeightEntry kept = fixed ? h->lineHeights[0] : LineHeightEntry{};
  // Replaces lineHeights with a single measured entry, which is why the fixed one was copied by
  // value beforehand.
  ResetStyleRecord(h, &style, (*te)->teLength, *te);
  if (fixed) h->lineHeights[0] = kept;
  // The single run already has this style; with an empty selection the call makes it the typing
  // style as well.
  TESetStyle(kStyleModeAll, &style, 0, te);
}

void TEGetStyle(int32_t offset, TextStyle* style, int16_t* lineHeight, int16_t* ascent, TEHandle te) {
  if (!te || !*te) return;
  TERecord* record = *te;
  if (TEStyleRecord* h = StylesOf(record)) {
    // An offset that no run holds leaves the caller's variables as they were.
    GetStyleAtOffset(offset, style, lineHeight, ascent, h);
    return;
  }
  if (style) *style = PlainStyle(record);
  if (lineHeight) *lineHeight = SaturateToInt16(record->lineHeight);
  if (ascent) *ascent = static_cast<int16_t>(record->fontAscent);
}

void TESetStyle(int16_t mode, const TextStyle* style, int16_t redraw, TEHandle te) {
  if (!te || !*te || !style) return;
  TERecord* record = *te;
  TEStyleRecord* h = StylesOf(record);
  // A plain record has one style, so the selection is ignored and the change covers the whole
  // text. Toggling wins over replacing the face, and adding wins over replacing the size: 10 with
  // -15 added stops at 1.
  if (!h) {
    if (mode & kStyleModeFont) record->txFont = style->tsFont;
    if (mode & kStyleModeToggleFace)
      record->txFace ^= style->tsFace;
    else if (mode & kStyleModeFace)
      record->txFace = style->tsFace;
    if (mode & kStyleModeAddSize)
      record->txSize = SaturateToInt16Between(record->txSize + style->tsSize, 1, INT16_MAX);
    else if (mode & kStyleModeSize)
      record->txSize = style->tsSize;
    if (mode & kStyleModeColor) record->txColor = style->tsColor;
    ApplyPlainStyle(record);
    return;
  }
  const int32_t start = record->selStart, end = record->selEnd;
  // A change of the typing style alone returns 0 and needs no new layout.
  if (SetStyleInRange(mode, style, start, end, h, record) != 1) return;
  // Read before RecalcLines replaces the layout, because DrawTextRange needs the height from
  // before and after.
  const float oldHeight = TEGetHeight((*te)->nLines, 0, te);
  int32_t first = start, last = end;
  RecalcLines(start, end, 0, te, &first, &last);
  if (redraw) {
    const float newHeight = TEGetHeight((*te)->nLines, 0, te);
    // Reaches to the end of the text, since a line that changes height shifts the lines below it.
    DrawTextRange(te, std::min(first, start), (*te)->teLength, oldHeight, newHeight);
  }
}

Handle TEGetStylScrap(TEHandle te) {
  if (!te || !*te) return nullptr;
  TEStyleRecord* h = StylesOf(*te);
  // The caller owns the new handle. Null means a plain record, no matching run or no memory.
  return h ? BuildStyleScrap(h, (*te)->selStart, (*te)->selEnd) : nullptr;
}

void ApplyStyleScrap(int32_t start, int32_t end, Handle scrap, int16_t redraw, TEHandle te) {
  if (!te || !*te) return;
  TEStyleRecord* h = StylesOf(*te);
  // The text must already be inserted with selStart just behind it, because selStart is passed as
  // the place where the following text begins.
  if (!h || ApplyStyleScrapToRecord(start, end, (*te)->selStart, scrap, h, *te) != 1) return;
  const float oldHeight = TEGetHeight((*te)->nLines, 0, te);
  int32_t first = start, last = end;
  RecalcLines(start, end, 0, te, &first, &last);
  if (redraw) DrawTextRange(te, std::min(first, start), (*te)->teLength, oldHeight, TEGetHeight((*te)->nLines, 0, te));
}

void UpdateTypingStyle(TEHandle te) {
  if (!te || !*te) return;
  TERecord* record = *te;
  if (record->selStart != record->selEnd) return;
  TEStyleRecord* h = StylesOf(record);
  if (!h) return;
  TextStyle style = PlainStyle(record);
  // Typing continues the style of the byte before the caret: at 5 that is byte 4, at 0 it is byte
  // 0.
  const int32_t offset = std::max(record->selStart - 1, 0);
  if (FindStyleRunIndex(offset, h) >= 0) GetStyleAtOffset(offset, &style, nullptr, nullptr, h);
  // The selection is empty here, so this sets the typing style; in an empty text the single run
  // takes it too.
  TESetStyle(kStyleModeAll, &style, 0, te);
}

void TEAppendText(const void* text, int32_t length, TEHandle te) {
  if (!te || !*te || !text || length <= 0) return;
  // The runs grow at selStart while the bytes go to the end of hText, so the caret must already
  // stand at the end.
  if (TEStyleRecord* h = StylesOf(*te)) AdjustStyleRuns((*te)->selStart, length, h);
  if (!(*te)->hText || AppendToHandle(text, (*te)->hText, length) != noErr) return;
  // Fetched after the append, which may have moved blocks.
  TERecord* record = *te;
  record->teLength += length;
  // The caret ends up behind the new bytes, ready for another append. The lines are not laid out
  // here.
  record->selStart = record->selEnd = record->selAnchor = record->selActive = record->teLength;
}
