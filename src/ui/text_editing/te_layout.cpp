// Line layout of a text-edit record: line breaking (hard breaks, word wrap,
// long words cut between characters), the line queries, offsets <-> points,
// the selection region, and drawing lines with the record's slots.
//
// Sections: widths; breaking one line; the line table (LayOutLines,
// RecalcLines); line queries; points and offsets; the selection region;
// drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_internal.h"
#include "ui/text_editing/te_record.h"
#include "ui/text_editing/te_styles.h"

namespace {

// Keeps a text-edit record's table of line starts in step with its text, and answers measuring,
// hit-testing, selection and drawing from that table. After an edit, RecalcLines widens the change
// to its paragraph and hands it to LayOutLines, which breaks lines until a new start meets an old
// one. Entry nLines of the table holds the text length, so a line ends where the next entry
// begins; text that ends with a break has one more empty line, numbered nLines. Measuring relies
// on the font set inside a TEBeginDrawing/TEEndDrawing pair. The starts live in the record's own
// resizable block, hence the repeated reads of *te.
constexpr FourCharTag kLineTextTag = MakeTag("lign");

// ---- Styled records ----

const StyleTableEntry* EntryOfRun(const TEStyleRecord* h, size_t run) {
  // The last run has no style of its own: its startChar just closes the run before it. Loops over
  // runs therefore stop at run + 1 < size, and asking for the last run gives nullptr. The pointer
  // returned points into the style table and lasts only while that table is unchanged.
  if (run + 1 >= h->runs.size()) return nullptr;
  const int16_t index = h->runs[run].styleIndex;
  return index >= 0 && static_cast<size_t>(index) < h->styleTable.size() ? &h->styleTable[static_cast<size_t>(index)] : nullptr;
}

// A stored size of 0 counts as 12 before scaling, so at scale 2 it gives 24.
float RunSize(const StyleTableEntry& entry, float scale) {
  return static_cast<float>(entry.stSize == 0 ? 12 : entry.stSize) * scale;
}

// Sets whichever of the font, face and size slots are present. Measuring passes the face byte
// whole, while drawing clears its top bit first.
void ApplyRunFont(TEHandle te, const StyleTableEntry& entry, float scale, bool drawing) {
  TERecord* r = *te;
  if (r->textFontProc) r->textFontProc(entry.stFont);
  if (r->textFaceProc) r->textFaceProc(drawing ? static_cast<uint8_t>(entry.stFace & 0x7F) : entry.stFace);
  if (r->textSizeProc) r->textSizeProc(RunSize(entry, scale));
}

// The first run touching offset (0 before every run).
size_t FirstRunAt(const TEStyleRecord* h, int32_t offset) {
  const int32_t run = FindStyleRunIndex(offset, h);
  return run < 0 ? 0 : static_cast<size_t>(run);
}

// Each line's height and ascent: the largest of the styles of the runs that
// touch it; a fixed (negative) height is left alone.
void RefreshStyledLineHeights(TEHandle te) {
  TERecord* r = *te;
  TEStyleRecord* h = r->styleHandle;
  if (!h) return;
  // One entry more than there are lines, for the empty line after a final break. The resize keeps
  // the existing entries, so fixed heights survive it, and new ones start at 0 and are filled in
  // below.
  const size_t entries = static_cast<size_t>(r->nLines) + 1;
  h->lineHeights.resize(entries, LineHeightEntry{0, 0});
  const int32_t* starts = TELineStarts(r);
  for (int32_t line = 0; line <= r->nLines; ++line) {
    LineHeightEntry& slot = h->lineHeights[static_cast<size_t>(line)];
    if (slot.height < 0) continue;
    // The extra entry takes its style from the last byte of the text: with 10 bytes it looks at
    // 9..10. Empty text gives 0..1, which still touches a run that starts at 0.
    int32_t from = line < r->nLines ? starts[line] : std::max(0, r->teLength - 1);
    const int32_t to = line < r->nLines ? starts[line + 1] : std::max(from + 1, r->teLength);
    int16_t height = 0, ascent = 0;
    bool found = false;
    for (size_t run = FirstRunAt(h, from); run + 1 < h->runs.size() && h->runs[run].startChar < to; ++run) {
      if (h->runs[run + 1].startChar <= from) continue;
      if (const StyleTableEntry* entry = EntryOfRun(h, run)) {
        height = std::max(height, entry->stHeight);
        ascent = std::max(ascent, entry->stAscent);
        found = true;
      }
    }
    // With no usable run on the line, the first style stands in so that the line does not collapse
    // to height 0.
    if (!found && !h->styleTable.empty()) {
      height = h->styleTable[0].stHeight;
      ascent = h->styleTable[0].stAscent;
    }
    slot = LineHeightEntry{height, ascent};
  }
}

float FirstStyleHeight(const TEStyleRecord* h) {
  return h->styleTable.empty() ? 0.0f : static_cast<float>(h->styleTable[0].stHeight) * h->scale;
}

// The piece's width without the CR and LF bytes that end it.
float PieceWidth(TEHandle te, int32_t line, int32_t start, int32_t end) {
  // Passes 0 for saveState, so the caller must already have begun drawing and applied the plain
  // font.
  return end > start ? MeasureLinePieceWidth(te, line, start, end - start, 0) : 0.0f;
}

float WidestAdvance(TEHandle te) {
  FontInfoF info{};
  if ((*te)->fontInfoProc) (*te)->fontInfoProc(&info);
  return info.widMax;
}

// ---- Breaking one line ----

// The start of the line after the one that starts at p.
int32_t NextLineStart(TEHandle te, int32_t line, int32_t p, float widMax) {
  // Works in three stages: find the hard break, return early if the whole piece fits, and
  // otherwise search for the last word break that fits. A word that is too wide by itself is cut
  // between characters. The result is past p whenever p is inside the text, which is what lets the
  // loop in LayOutLines advance.
  TERecord* r = *te;
  const uint8_t* text = TETextBytes(r);
  const int32_t length = r->teLength;
  int32_t j = p;
  while (j < length && !TEIsBreakByte(text[j])) ++j;
  const int32_t contentEnd = j;
  int32_t hardEnd = j;
  if (j < length) {
    hardEnd = j + 1;
    // CR LF and LF CR are one break; CR CR is two.
    if (j + 1 < length && TEIsBreakByte(text[j + 1]) && text[j + 1] != text[j]) hardEnd = j + 2;
  }
  // An empty paragraph (contentEnd == p) consists of its break alone, so there is nothing to wrap.
  if (r->noWrap || contentEnd == p) return hardEnd;
  const float wrap = TEWrapWidth(r);
  // A cheap overestimate that avoids measuring short lines: 20 bytes at a widest advance of 9 give
  // 180, which is below a wrap width of 200, so the line is accepted unmeasured. Styled text has
  // no single widest advance and is estimated run by run.
  const float estimate = r->styleHandle ? EstimateLinePieceWidth(te, line, p, hardEnd - p, 0)
                                         : static_cast<float>(hardEnd - p) * widMax;
  if (estimate < wrap) return hardEnd;
  float w = PieceWidth(te, line, p, hardEnd);
  if (w < wrap) return hardEnd;
  if ((*te)->mayWrapHook && !(*te)->mayWrapHook(te, p, hardEnd - p)) return hardEnd;

  // The text from start to p is known to fit and the text up to e is known to be too wide.
  // remaining is the room left after p and w is the width from p to e; every pass moves p up or e
  // down, so the search ends.
  const int32_t start = p;
  int32_t e = hardEnd;
  float remaining = wrap;
  for (;;) {
    int32_t b;
    if (w <= 0) {
      b = NextBreakPosition(te, p);
    } else {
      // Guesses the break by proportion. With p = 0, e = 100, w = 500 and remaining = 200 the
      // guess is offset 40, which is then moved back to the start of a word.
      const int32_t guess =
          remaining == w ? e : p + static_cast<int32_t>(static_cast<float>(e - p) * remaining / w);
      b = PreviousBreakPosition(te, std::min(e, guess));
      if (b == p) b = NextBreakPosition(te, p);
    }
    // The guess can land on or outside either end, so it is moved one break inwards. If it is
    // still not strictly between p and e, no untried break is left and p is the answer.
    if (b > p && b >= e) {
      b = PreviousBreakPosition(te, b);
    } else if (b <= p) {
      b = NextBreakPosition(te, b);
    }
    if (b <= p || b >= e) break;
    // A piece that fits is taken off both remaining and w, so later passes measure just what
    // follows p. One that does not fit becomes the new upper end, with its own width as w.
    const float m = PieceWidth(te, line, p, b);
    if (m <= remaining) {
      p = b;
      remaining -= m;
      w -= m;
      if (p >= e) break;
    } else {
      e = b;
      w = m;
    }
  }
  if (p >= contentEnd) return hardEnd;
  if (!TEIsWordChar(te, p)) return TENextCharOffset(*te, p);  // the blank stays on the line
  // p moved past at least one break, so the line ends in front of the word at p. Below this point
  // p is still start and remaining is still the full wrap width.
  if (p > start) return p;
  if (remaining > 31999) return hardEnd;
  // A word wider than the line: cut between characters, at least one a line.
  std::vector<int32_t> bounds;
  // Gathers the offset after each character, so that a cut cannot fall inside a multi-byte
  // character.
  for (int32_t q = TENextCharOffset(*te, start); q <= contentEnd; q = TENextCharOffset(*te, q)) {
    bounds.push_back(q);
    if (q >= contentEnd) break;
  }
  size_t lo = 0, hi = bounds.size();  // the first bound whose width reaches the line
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (PieceWidth(te, line, start, bounds[mid]) < remaining) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Takes the bound before the first one that reaches the limit. With characters 10 wide and 35 of
  // room, the widths 10, 20, 30, 40 give lo = 3, so three characters stay. When even the first is
  // too wide it is kept all the same, or the line would be empty and layout would not move on.
  return lo == 0 ? bounds[0] : bounds[lo - 1];
}

}  // namespace

// ---- Widths and word breaks ----

int32_t PreviousBreakPosition(TEHandle te, int32_t offset) {
  // Steps back one character first, then on to the start of the word it landed in. In "ab cd",
  // offset 5 gives 3, and offset 3 lands on the blank and goes on through "ab" to 0.
  int32_t q = TEPreviousCharOffset(*te, offset);
  while (q > 0) {
    const int32_t before = TEPreviousCharOffset(*te, q);
    if (!TEIsWordChar(te, before)) break;
    q = before;
  }
  return q;
}

int32_t NextBreakPosition(TEHandle te, int32_t offset) {
  // Stops at the first non-word character after offset rather than at the next word: in "ab cd",
  // offset 0 gives 2, the blank. That is why NextLineStart steps over a blank at the chosen break.
  int32_t q = TENextCharOffset(*te, offset);
  while (q < (*te)->teLength && TEIsWordChar(te, q)) q = TENextCharOffset(*te, q);
  return q;
}

float EstimateLinePieceWidth(TEHandle te, int32_t line, int32_t start, int32_t length, int16_t saveState) {
  if (!te || length <= 0) return 0;
  if (const TEStyleRecord* h = (*te)->styleHandle) {
    const int32_t end = start + length;
    float width = 0;
    // Counts every byte as wide as the run's point size: 5 bytes at size 12 and scale 1 count as
    // 60. No font is set and nothing is measured, so saveState plays no part for styled records.
    for (size_t run = FirstRunAt(h, start); run + 1 < h->runs.size() && h->runs[run].startChar < end; ++run) {
      const int32_t from = std::max(h->runs[run].startChar, start);
      const int32_t to = std::min(h->runs[run + 1].startChar, end);
      if (const StyleTableEntry* entry = EntryOfRun(h, run); entry && to > from)
        width += static_cast<float>(to - from) * RunSize(*entry, h->scale);
    }
    if ((*te)->lineIndentHook) width += (*te)->lineIndentHook(te, line, start);
    return width;
  }
  TESavedDrawing saved{};
  if (saveState) {
    TEBeginDrawing(te, &saved);
    TEApplyPlainFont(te);
  }
  const float width = static_cast<float>(length) * WidestAdvance(te);
  if (saveState) TEEndDrawing(te, &saved);
  return width;
}

float MeasureLinePieceWidth(TEHandle te, int32_t line, int32_t start, int32_t length, int16_t saveState) {
  if (!te || length <= 0) return 0;
  TERecord* r = *te;
  const uint8_t* text = TETextBytes(r);
  if (!text) return 0;
  // Out-of-range requests are cut to the text. Trailing break bytes are then dropped, so a piece
  // that holds nothing but breaks is 0 wide.
  start = std::clamp(start, 0, r->teLength);
  int32_t end = std::min(r->teLength, start + length);
  while (end > start && TEIsBreakByte(text[end - 1])) --end;
  if (end <= start || !r->measureTextProc) return 0;
  TESavedDrawing saved{};
  if (saveState) {
    TEBeginDrawing(te, &saved);
    TEApplyPlainFont(te);
  }
  // The handle is locked while its bytes are measured, as slots may allocate.
  const int8_t state = LockHandleSaveState(r->hText);
  float width = 0;
  const TEStyleRecord* h = r->styleHandle;
  // Without a run at start, the piece is measured whole in whatever font is set at the time.
  if (h && FindStyleRunIndex(start, h) >= 0) {
    for (size_t run = FirstRunAt(h, start); run + 1 < h->runs.size() && h->runs[run].startChar < end; ++run) {
      const int32_t from = std::max(h->runs[run].startChar, start);
      const int32_t to = std::min(h->runs[run + 1].startChar, end);
      const StyleTableEntry* entry = EntryOfRun(h, run);
      if (!entry || to <= from) continue;
      // Each run is measured in its own font, and its width is cut to a whole number before it is
      // added: runs of 10.7 and 5.6 give 15, not 16.3. The last run's font stays set afterwards
      // unless saveState asked for the drawing state to be put back.
      ApplyRunFont(te, *entry, h->scale, false);
      width += std::trunc((*te)->measureTextProc(te, line, *(*te)->hText, from, to - from));
    }
  } else {
    width = r->measureTextProc(te, line, *r->hText, start, end - start);
  }
  RestoreHandleState((*te)->hText, state);
  if (saveState) TEEndDrawing(te, &saved);
  return width;
}

// ---- The line table ----

int16_t LayOutLines(int32_t firstLine, int32_t lastLine, int32_t delta, TEHandle te) {
  if (!te) return 0;
  // Expects the text to be changed already while the table still describes the old text. Starts
  // before firstLine are kept, those from lastLine on belong to text that merely moved by delta,
  // and the lines between are broken afresh. Returns 1 when the number of lines changed, and 0
  // otherwise.
  TERecord* r = *te;
  const int32_t oldLines = r->nLines;
  const int32_t length = r->teLength;
  int32_t* starts = TELineStarts(r);
  lastLine = std::clamp(lastLine, 0, oldLines);
  firstLine = std::clamp(firstLine, 0, std::max(0, std::min(lastLine, oldLines - 1)));
  // Puts the later starts into new offsets first, so that the loop below can compare them directly
  // with the breaks it finds.
  for (int32_t k = lastLine; k < oldLines; ++k) starts[k] += delta;
  starts[oldLines] = length;
  if (firstLine == lastLine && firstLine > 0) --firstLine;

  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  TEApplyPlainFont(te);
  const float widMax = (*te)->styleHandle ? 0.0f : WidestAdvance(te);
  const int8_t textState = LockHandleSaveState((*te)->hText);

  std::vector<int32_t> fresh;
  int32_t p = oldLines > 0 ? std::clamp(TELineStarts(*te)[firstLine], 0, length) : 0;
  int32_t resync = oldLines;  // old slots kept from here on
  bool synced = false;
  int32_t k = lastLine;
  while (p < length) {
    fresh.push_back(p);
    // The number passed is that of the line being built, which the measuring slot and the hooks
    // receive.
    int32_t q = NextLineStart(te, firstLine + static_cast<int32_t>(fresh.size()) - 1, p, widMax);
    if (q <= p) q = TENextCharOffset(*te, p);  // a slot misbehaved: still move on
    // Breaking depends on where a line starts, so once a new start equals a moved old one, the old
    // lines from there on still hold. Take starts 0, 10, 20, 30 and length 40, with 2 bytes
    // inserted at 12. The moved starts are 22 and 32; the new lines start at 0 and 10, the next
    // break is 22, and the last two lines are kept.
    const int32_t* moved = TELineStarts(*te);
    while (k < oldLines && moved[k] < q) ++k;
    if (k < oldLines && moved[k] == q && q < length) {
      resync = k;
      synced = true;
      break;
    }
    p = q;
  }
  RestoreHandleState((*te)->hText, textState);
  TEEndDrawing(te, &saved);

  const int32_t kept = synced ? oldLines - resync : 0;
  int32_t newLines = firstLine + static_cast<int32_t>(fresh.size()) + kept;
  // The hook runs before the new starts and nLines are stored. It gets the line after the rebuilt
  // ones, the change in the count and the old count.
  if (newLines != oldLines && (*te)->lineCountHook) {
    (*te)->lineCountHook(te, firstLine + static_cast<int32_t>(fresh.size()), newLines - oldLines, oldLines);
  }
  std::vector<int32_t> tail;
  // The kept starts are copied out before the fresh ones are written, because a longer fresh part
  // would overwrite them in place. The table grows before the writing and shrinks after it, so the
  // slots written exist at that moment.
  if (synced) tail.assign(TELineStarts(*te) + resync, TELineStarts(*te) + oldLines);
  if (newLines > oldLines && !TEResizeLineStarts(te, newLines)) {
    // Short of memory: the lines that do not fit join the last one kept.
    const int32_t capacity = (GetHandleSize(reinterpret_cast<Handle>(te)) - kTERecordHeaderSize) / 4 - 1;
    newLines = std::max(0, capacity);
    tail.clear();
    if (static_cast<int32_t>(fresh.size()) > newLines - firstLine)
      fresh.resize(static_cast<size_t>(std::max(0, newLines - firstLine)));
    newLines = firstLine + static_cast<int32_t>(fresh.size());
  }
  // Resizing may have moved the record, so both pointers are read again before the table is
  // written.
  r = *te;
  starts = TELineStarts(r);
  int32_t slot = firstLine;
  for (int32_t s : fresh) starts[slot++] = s;
  for (int32_t s : tail) starts[slot++] = s;
  starts[slot] = length;
  r->nLines = slot;
  if (newLines < oldLines) TEResizeLineStarts(te, slot);
  // Has to come after nLines is stored, because the heights are sized and filled from it.
  if ((*te)->styleHandle) RefreshStyledLineHeights(te);
  return (*te)->nLines != oldLines ? 1 : 0;
}

void RecalcLines(int32_t offset, int32_t endOffset, int32_t delta, TEHandle te, int32_t* first, int32_t* last) {
  int32_t firstOut = 0, lastOut = 0;
  if (!te) return;
  // Call this after the text and teLength have changed but before the table has. offset is where
  // the edit begins and delta the number of bytes added, negative for a removal; -1 in all three
  // arguments asks for a full layout. The results in first and last bound the text that needs
  // redrawing.
  TERecord* r = *te;
  const int32_t length = r->teLength;
  // Empty text has no lines. The hook is told first, while nLines still holds the old count, and
  // the results stay 0..0.
  if (length <= 0) {
    if (r->nLines != 0 && r->lineCountHook) r->lineCountHook(te, 0, -r->nLines, r->nLines);
    (*te)->nLines = 0;
    TELineStarts(*te)[0] = 0;
    TEResizeLineStarts(te, 0);
    TELineStarts(*te)[1] = 0;
    if ((*te)->styleHandle) RefreshStyledLineHeights(te);
  } else if (offset == -1 && endOffset == -1 && delta == -1) {
    LayOutLines(0, (*te)->nLines, 0, te);
    lastOut = length;
  } else {
    offset = std::clamp(offset, 0, length);
    const int32_t oldLines = r->nLines;
    const int32_t* starts = TELineStarts(r);
    // The line holding the offset (starts before it are still valid), back
    // to the first line of its paragraph.
    int32_t line = 0;
    while (line + 1 < oldLines && starts[line + 1] <= offset) ++line;
    // One line further back: an edit beside a break can join a CR and an LF
    // into one break, which moves the start of the edited line itself.
    if (line > 0) --line;
    const uint8_t* text = TETextBytes(r);
    // Goes back until the byte in front of the line is a break. These starts are at or before the
    // edit, so the old table still matches the text there.
    while (line > 0 && !(starts[line] - 1 >= 0 && starts[line] - 1 < length && TEIsBreakByte(text[starts[line] - 1])))
      --line;
    // Taken now because LayOutLines rewrites the table. Comparing it with the new start shows
    // whether the edited line still begins at the same place.
    const int32_t oldStartOfEdit = [&] {
      int32_t l = 0;
      while (l + 1 < oldLines && starts[l + 1] <= offset) ++l;
      return oldLines > 0 ? starts[l] : 0;
    }();
    // The search for the paragraph's end starts after the inserted bytes, or at offset itself when
    // bytes were removed.
    int32_t from = std::clamp(delta < 0 ? offset : offset + delta, 0, length);
    int32_t paragraphEnd = length;
    for (int32_t j = from; j < length; ++j) {
      if (TEIsBreakByte(text[j])) {
        paragraphEnd = j + 1;
        if (j + 1 < length && TEIsBreakByte(text[j + 1]) && text[j + 1] != text[j]) paragraphEnd = j + 2;
        break;
      }
    }
    paragraphEnd = std::clamp(std::max(paragraphEnd, endOffset), 0, length);
    // The old line that holds the byte after the paragraph end.
    int32_t lastLine = oldLines;
    if (paragraphEnd < length) {
      // The table still holds old offsets, so the paragraph end is turned back into one: with 5
      // bytes added, a new end of 30 was 25 before. If the paragraph reaches the end of the text,
      // no later line can be kept and lastLine stays at oldLines.
      const int64_t oldPosition = static_cast<int64_t>(paragraphEnd) - delta;
      for (int32_t l = line + 1; l < oldLines; ++l) {
        if (starts[l] >= oldPosition) {
          lastLine = l;
          break;
        }
      }
    }
    const int16_t changed = LayOutLines(line, lastLine, delta, te);
    r = *te;
    int32_t editLine = 0;
    while (editLine + 1 < r->nLines && TELineStarts(r)[editLine + 1] <= offset) ++editLine;
    const int32_t newStartOfEdit = r->nLines > 0 ? TELineStarts(r)[editLine] : 0;
    // Any justification value other than centre or right counts as left.
    const bool leftJustified = r->just == teFlushDefault || r->just == teFlushLeft ||
                               (r->just != teCenter && r->just != teFlushRight);
    // On a left-aligned line that starts where it did, the text before the edit has not moved, so
    // redrawing can begin at offset. Centred or right-aligned lines shift as a whole and are
    // redrawn from the first line that was laid out again.
    firstOut = leftJustified && newStartOfEdit == oldStartOfEdit ? offset : TELineStarts(r)[std::min(line, std::max(0, r->nLines - 1))];
    // A different number of lines moves everything below up or down, so the redraw then runs to
    // the end of the text.
    lastOut = changed ? length : paragraphEnd;
    if (firstOut > lastOut) std::swap(firstOut, lastOut);
    firstOut = std::max(0, firstOut);
    lastOut = std::max(0, lastOut);
  }
  if (first) *first = firstOut;
  if (last) *last = lastOut;
}

// ---- Line queries ----

int32_t TELineContentEnd(TERecord* r, int32_t line) {
  if (line < 0 || line >= r->nLines) return r->teLength;
  const int32_t* starts = TELineStarts(r);
  const uint8_t* text = TETextBytes(r);
  int32_t end = std::min(starts[line + 1], r->teLength);
  while (end > starts[line] && TEIsBreakByte(text[end - 1])) --end;
  return end;
}

float TELineHeight(TEHandle te, int32_t line) {
  if (const TEStyleRecord* h = (*te)->styleHandle) {
    if (line < 0 || static_cast<size_t>(line) >= h->lineHeights.size()) return FirstStyleHeight(h);
    // Fixed heights are stored as negative numbers, so the sign is dropped here.
    return static_cast<float>(std::abs(h->lineHeights[static_cast<size_t>(line)].height)) * h->scale;
  }
  return static_cast<float>((*te)->lineHeight);
}

float TELineAscent(TEHandle te, int32_t line) {
  if (const TEStyleRecord* h = (*te)->styleHandle) {
    if (line < 0 || static_cast<size_t>(line) >= h->lineHeights.size())
      return h->styleTable.empty() ? 0.0f : static_cast<float>(h->styleTable[0].stAscent) * h->scale;
    return static_cast<float>(std::abs(h->lineHeights[static_cast<size_t>(line)].ascent)) * h->scale;
  }
  return (*te)->fontAscent;
}

float TELineTop(TEHandle te, int32_t line) {
  if (line <= 0) return 0;
  if ((*te)->styleHandle) {
    float top = 0;
    // Styled lines can differ in height, so the top is a sum over all the lines above and costs
    // time in proportion to line. The result is measured from the top of the text, not from
    // destTop.
    for (int32_t i = 0; i < line; ++i) top += TELineHeight(te, i);
    return top;
  }
  return static_cast<float>(line) * static_cast<float>((*te)->lineHeight);
}

void LineJustOffset(TEHandle te, int32_t line, int32_t* length, float* offset) {
  TERecord* r = *te;
  int32_t bytes = 0;
  float width = 0;
  // A number outside the table, such as that of the empty line after a final break, keeps width 0;
  // centring then puts its caret in the middle of the wrap width.
  if (line >= 0 && line < r->nLines) {
    const int32_t start = TELineStarts(r)[line];
    bytes = TELineContentEnd(r, line) - start;
    width = PieceWidth(te, line, start, start + bytes);
  }
  if (length) *length = bytes;
  if (!offset) return;
  const float slack = TEWrapWidth(*te) - width;
  float shift = 0;
  // Centring cuts half the slack to a whole number, so 45 gives 22. A line wider than the wrap
  // width would give a negative shift and is set to 0, which keeps its beginning at the left edge.
  if ((*te)->just == teCenter) {
    shift = static_cast<float>(static_cast<int32_t>(slack / 2));
  } else if ((*te)->just == teFlushRight) {
    shift = slack;
  }
  *offset = shift < 0 ? 0 : shift;
}

int32_t LineOfOffset(int32_t offset, TEHandle te) {
  if (!te) return 0;
  TERecord* r = *te;
  if (r->teLength <= 0 || r->nLines <= 0) return 0;
  const int32_t* starts = TELineStarts(r);
  // At or past the end of text that closes with a break, the result is nLines, which is one more
  // than the last line in the table. Callers that index the table must limit it first.
  if (offset >= starts[r->nLines]) return TEEndsWithBreak(r) ? r->nLines : r->nLines - 1;
  const int32_t* found = std::upper_bound(starts, starts + r->nLines, std::max(offset, 0));
  return static_cast<int32_t>(found - starts) - 1;
}

int16_t TEGetLineOfOffset(int32_t offset, TEHandle te) {
  if (!te) return 0;
  TERecord* r = *te;
  if (r->nLines < 2) return 0;
  offset = std::clamp(offset, 0, r->teLength);
  const int32_t* starts = TELineStarts(r);
  for (int32_t line = 0; line < r->nLines; ++line)
    if (starts[line + 1] >= offset) return static_cast<int16_t>(line);
  return static_cast<int16_t>(r->nLines - 1);
}

int32_t TEGetLineStart(int32_t line, TEHandle te) {
  if (!te || line < 0 || line >= (*te)->nLines) return -1;
  return TELineStarts(*te)[line];
}

Ptr TECopyLineText(int32_t line, TEHandle te) {
  if (!te || line < 0 || line >= (*te)->nLines) return nullptr;
  const int32_t start = TELineStarts(*te)[line];
  const int32_t length = TELineStarts(*te)[line + 1] - start;
  // The copy includes the line's break bytes and adds a closing zero, and it belongs to the
  // caller. The text pointer is read after this allocation, which might move the text.
  Ptr copy = NewPtrTagged(length + 1, kLineTextTag);
  if (!copy) return nullptr;
  if (length > 0) std::memcpy(copy, *(*te)->hText + start, static_cast<size_t>(length));
  copy[length] = 0;
  return copy;
}

float TEGetHeight(int32_t endLine, int32_t startLine, TEHandle te) {
  if (!te) return 0;
  TERecord* r = *te;
  int32_t a = std::clamp(startLine, 0, r->nLines);
  int32_t b = std::clamp(endLine, 0, r->nLines);
  // The two lines may come in either order, and both count.
  if (a > b) std::swap(a, b);
  if (b == r->nLines && !TEEndsWithBreak(r)) --b;
  if (const TEStyleRecord* h = r->styleHandle) {
    if (r->nLines == 0) return FirstStyleHeight(h);
    float height = 0;
    for (int32_t line = a; line <= b; ++line) height += TELineHeight(te, line);
    return height;
  }
  return static_cast<float>(std::max(b - a + 1, 0)) * static_cast<float>(r->lineHeight);
}

// ---- Points and offsets ----

int32_t TECaretLine(TEHandle te, int32_t offset) {
  TERecord* r = *te;
  if (r->nLines <= 0) return 0;
  const int32_t* starts = TELineStarts(r);
  const int32_t* found = std::lower_bound(starts + 1, starts + r->nLines + 1, offset);
  int32_t line = static_cast<int32_t>(found - (starts + 1));
  if (line >= r->nLines) return r->nLines - 1 + (TEEndsWithBreak(r) ? 1 : 0);
  if (offset == starts[line + 1] && offset > 0) {
    const uint8_t* text = TETextBytes(r);
    if (r->styleHandle) {
      // A styled record puts the caret of a soft break on the lower line.
      if (!(offset == r->teLength && !TEEndsWithBreak(r))) ++line;
    } else if (text && TEIsBreakByte(text[offset - 1])) {
      ++line;
    }
  }
  return line;
}

void TEGetPoint(int32_t offset, TEHandle te, TEPoint* point) {
  if (!te || !point) return;
  TERecord* r = *te;
  if (offset >= 5001 && r->nLines == 0) {
    point->h = 32000;
    point->v = r->styleHandle ? static_cast<int32_t>(FirstStyleHeight(r->styleHandle)) : r->lineHeight;
    return;
  }
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  TEApplyPlainFont(te);
  offset = std::clamp(offset, 0, (*te)->teLength);
  const int32_t line = TECaretLine(te, offset);
  float just = 0;
  LineJustOffset(te, line, nullptr, &just);
  float width = 0;
  if (line < (*te)->nLines) {
    const int32_t start = TELineStarts(*te)[line];
    // An offset among the line's break bytes is measured as if it were at the end of the visible
    // text.
    width = PieceWidth(te, line, start, std::min(offset, TELineContentEnd(*te, line)));
  }
  r = *te;
  // v is the bottom edge of the line, not its baseline; TEGetHiliteRgn subtracts the line height
  // to get back to the top. h is limited to the wrap width, so blanks hanging over the edge do not
  // push the caret out.
  point->v = r->destTop + static_cast<int32_t>(TELineTop(te, line) + TELineHeight(te, line));
  point->h = r->destLeft + static_cast<int32_t>(std::min(TEWrapWidth(r), just + width));
  TEEndDrawing(te, &saved);
}

int32_t TEGetOffset(Point point, TEHandle te) {
  if (!te) return 0;
  TERecord* r = *te;
  if (r->teLength <= 0 || r->nLines <= 0) return 0;
  const float y = static_cast<float>(point.v) - static_cast<float>(r->destTop);
  if (y < 0) return 0;
  int32_t line = 0;
  float sum = 0;
  // Adds up heights until the sum reaches y. A point exactly on a shared edge falls to the upper
  // line, and one below the last line gives the end of the text.
  for (; line < r->nLines; ++line) {
    sum += TELineHeight(te, line);
    if (sum >= y) break;
  }
  if (line >= r->nLines) return r->teLength;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  TEApplyPlainFont(te);
  float just = 0;
  LineJustOffset(te, line, nullptr, &just);
  // A point left of the text counts as 0 and so gives the line's start.
  const float x = std::max(0.0f, static_cast<float>(point.h) - static_cast<float>((*te)->destLeft) - just);
  const int32_t start = TELineStarts(*te)[line];
  const bool hardEnd = TELineContentEnd(*te, line) < TELineStarts(*te)[line + 1];
  // Past the end of a line with a hard break, the result is the offset in front of the break, so
  // the caret stays on that line.
  const int32_t end = hardEnd ? TELineContentEnd(*te, line) : TELineStarts(*te)[line + 1];
  std::vector<int32_t> bounds{start};
  for (int32_t q = start; q < end;) {
    q = std::min(TENextCharOffset(*te, q), end);
    bounds.push_back(q);
  }
  // Binary search for the first character edge at or right of x. It relies on the width not
  // shrinking as characters are added.
  size_t lo = 0, hi = bounds.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (PieceWidth(te, line, start, bounds[mid]) < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int32_t result = end;
  if (lo < bounds.size()) {
    result = bounds[lo];
    if (lo > 0) {
      // Picks the nearer of the two edges around x. For a character from 20 to 30, x = 24 gives
      // the left edge, and an exact tie at 25 gives the right one.
      const float after = PieceWidth(te, line, start, bounds[lo]) - x;
      const float before = x - PieceWidth(te, line, start, bounds[lo - 1]);
      if (before < after) result = bounds[lo - 1];
    }
  }
  TEEndDrawing(te, &saved);
  return result;
}

// ---- The selection region ----

RegionHandle TEGetHiliteRgn(int32_t start, int32_t end, TEHandle te) {
  RegionHandle region = NewRgn();
  // The region is the caller's to dispose of. An empty range gives an empty region, and nullptr
  // comes back if no region could be made.
  if (!region || !te) return region;
  TERecord* r = *te;
  start = std::clamp(start, 0, r->teLength);
  end = std::clamp(end, 0, r->teLength);
  if (start > end) std::swap(start, end);
  if (start == end) return region;
  TEPoint a{}, b{};
  TEGetPoint(start, te, &a);
  TEGetPoint(end, te, &b);
  r = *te;
  const Rect view = r->viewRect;
  a.v = std::clamp(a.v, -30000, 30000);
  b.v = std::clamp(b.v, -30000, 30000);
  // A selection that reaches the end of the text is highlighted out to the view's right edge.
  if (end >= r->teLength) b.h = view.right;
  const int32_t aTop = a.v - static_cast<int32_t>(TELineHeight(te, TECaretLine(te, start)));
  const int32_t bTop = b.v - static_cast<int32_t>(TELineHeight(te, TECaretLine(te, end)));
  auto add = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Each piece is limited to the view's left and right edges, and an empty one is dropped. This
    // is what removes the middle band when the two ends are on adjacent lines.
    left = std::max<int32_t>(left, view.left);
    right = std::min<int32_t>(right, view.right);
    if (left >= right || top >= bottom) return;
    Rect piece{SaturateToInt16(top), SaturateToInt16(left), SaturateToInt16(bottom), SaturateToInt16(right)};
    RegionHandle part = NewRgn();
    if (!part) return;
    RectRgn(part, &piece);
    UnionRgn(region, part, region);
    DisposeRgn(part);
  };
  if (a.v == b.v) {
    add(a.h, aTop, b.h, a.v);
  } else {
    // Three bands: the rest of the first line, the full width of the lines between, and the last
    // line up to the end point.
    add(a.h, aTop, view.right, a.v);
    add(view.left, a.v, view.right, bTop);
    add(view.left, bTop, b.h, b.v);
  }
  return region;
}

// ---- Drawing ----

namespace {

struct Segment {
  int32_t start, end;
  size_t run;
  bool rightToLeft;
};

// A line's pieces by style run and writing direction; a blank keeps the
// direction of the text before it.
std::vector<Segment> LineSegments(TEHandle te, int32_t start, int32_t end) {
  std::vector<Segment> out;
  TERecord* r = *te;
  const TEStyleRecord* h = r->styleHandle;
  const uint8_t* text = TETextBytes(r);
  bool direction = false;
  // The line starts out left to right. Blanks, and characters above 0xFFFF, keep the current
  // direction, so a blank between two right-to-left words does not split them. The record must be
  // styled, because a run is looked up for each character.
  for (int32_t at = start; at < end;) {
    const int32_t next = std::min(TENextCharOffset(r, at), end);
    uint32_t point = text[at];
    if (r->textMode == kTETextModeUtf8 && text[at] >= 0x80) DecodeUtf8CodePoint(text + at, end - at, &point);
    if (point != ' ' && point <= 0xFFFF) direction = ClassifyRightToLeftChar(static_cast<uint16_t>(point)) != 0;
    const size_t run = FirstRunAt(h, at);
    if (!out.empty() && out.back().run == run && out.back().rightToLeft == direction) {
      out.back().end = next;
    } else {
      out.push_back(Segment{at, next, run, direction});
    }
    at = next;
  }
  return out;
}

// Plain lines first..last (limited to the view by the caller); true when the
// text's last line was drawn.
bool DrawPlainLines(TEHandle te, int32_t firstLine, int32_t lastLine) {
  TERecord* r = *te;
  const int32_t lineHeight = std::max(1, r->lineHeight);
  const Rect view = r->viewRect;
  bool drewLast = false;
  for (int32_t line = firstLine; line <= lastLine; ++line) {
    int32_t length = 0;
    float just = 0;
    LineJustOffset(te, line, &length, &just);
    // Measuring called the slots, so the record is read again before its fields are used.
    r = *te;
    // Worked out in 64 bits, because the line number times the height can exceed the 16-bit
    // coordinates of a Rect; the result is limited afterwards.
    const int64_t top = static_cast<int64_t>(r->destTop) + static_cast<int64_t>(line) * lineHeight;
    if (r->eraseBackground && r->eraseRectProc) {
      const Rect band{SaturateToInt16(top),
                      SaturateToInt16(std::max<int64_t>(r->destLeft + static_cast<int64_t>(just), view.left)),
                      SaturateToInt16(top + lineHeight), view.right};
      r->eraseRectProc(te, &band, &r->backColor);
    }
    if (r->moveToProc)
      r->moveToProc(r->destLeft + static_cast<int32_t>(just), static_cast<int32_t>(top + static_cast<int64_t>(r->fontAscent)));
    if (r->drawTextProc && length > 0) r->drawTextProc(te, line, *r->hText + TELineStarts(r)[line], length);
    if (line == (*te)->nLines - 1) drewLast = true;
  }
  return drewLast;
}

// Lines from the one holding startOffset while their top is above the view's
// bottom; true when the text's last line was drawn.
bool DrawStyledLines(TEHandle te, int32_t startOffset, int32_t viewBottom) {
  TERecord* r = *te;
  const Rect view = r->viewRect;
  int32_t line = std::min(LineOfOffset(startOffset, te), std::max(0, r->nLines - 1));
  float top = static_cast<float>(r->destTop) + TELineTop(te, line);
  bool drewLast = r->nLines == 0;
  // RotatedTextRectRegion and RotatePointAboutTextCentre take a pointer to a record pointer, so a
  // local record with the destination edges and the angle stands in for one. It must outlive the
  // loop.
  TextEditRecord turn{{r->destLeft, r->destRight, r->destTop, r->destBottom}, r->textAngle, nullptr};
  TextEditRecord* turnPointer = &turn;
  // Runs to the bottom of the view rather than to the end of the changed range. Lines above the
  // view are not drawn, but they still add their height to top.
  for (; line < (*te)->nLines && top < static_cast<float>(viewBottom); ++line) {
    r = *te;
    const TEStyleRecord* h = r->styleHandle;
    const float height = TELineHeight(te, line);
    if (top + height >= view.top) {
      if (r->eraseBackground) {
        // The extra 1 covers the fraction that is cut off: a top of 10 and a height of 12.5 end at
        // 22.5, and the band reaches 23.
        const Rect band{SaturateToInt16(static_cast<int64_t>(top)), view.left,
                        SaturateToInt16(static_cast<int64_t>(top + height) + 1), view.right};
        if (r->textAngle && r->eraseRgnProc) {
          RegionHandle turned = RotatedTextRectRegion(&turnPointer, &band);
          if (turned) {
            r->eraseRgnProc(te, turned, &r->backColor);
            DisposeRgn(turned);
          }
        } else if (r->eraseRectProc) {
          r->eraseRectProc(te, &band, &r->backColor);
        }
      }
      int32_t length = 0;
      float just = 0;
      LineJustOffset(te, line, &length, &just);
      r = *te;
      float h0 = static_cast<float>(r->destLeft) + just;
      if (r->lineIndentHook) h0 += r->lineIndentHook(te, line, TELineStarts(r)[line]);
      Point pen{SaturateToInt16(static_cast<int64_t>(top + TELineAscent(te, line))),
                SaturateToInt16(static_cast<int64_t>(h0))};
      if (r->textAngle) RotatePointAboutTextCentre(&turnPointer, pen, &pen);
      if (r->moveToProc) r->moveToProc(pen.h, pen.v);
      const int32_t start = TELineStarts(r)[line];
      const std::vector<Segment> segments = LineSegments(te, start, start + length);
      std::vector<size_t> order;
      // Neighbouring right-to-left pieces are drawn in reverse order, left-to-right ones as they
      // stand. For L0 R1 R2 L3 the order is 0, 2, 1, 3. The pen is placed once per line, so each
      // piece begins where the slot left the pen after the one before.
      for (size_t i = 0; i < segments.size();) {
        size_t j = i;
        if (segments[i].rightToLeft) {
          while (j + 1 < segments.size() && segments[j + 1].rightToLeft) ++j;
          for (size_t k = j + 1; k-- > i;) order.push_back(k);
        } else {
          order.push_back(i);
        }
        i = j + 1;
      }
      for (size_t index : order) {
        const Segment& piece = segments[index];
        const StyleTableEntry* entry = h ? EntryOfRun(h, piece.run) : nullptr;
        if (entry) {
          ApplyRunFont(te, *entry, h->scale, true);
          if ((*te)->foreColorProc) (*te)->foreColorProc(&entry->stColor);
        }
        if ((*te)->drawTextProc)
          (*te)->drawTextProc(te, line, *(*te)->hText + piece.start, piece.end - piece.start);
      }
    }
    if (line == (*te)->nLines - 1) drewLast = true;
    top += height;
  }
  return drewLast;
}

}  // namespace

void DrawTextRange(TEHandle te, int32_t startOffset, int32_t endOffset, float oldHeight, float newHeight) {
  if (!te || (*te)->drawingSuspended) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  // TEBeginDrawing has already run, so this early way out must also end the drawing.
  if (!TEClipToView(te, &saved)) {
    TEEndDrawing(te, &saved);
    return;
  }
  TEApplyPlainFont(te);
  TERecord* r = *te;
  if (r->foreColorProc && !r->styleHandle) r->foreColorProc(&r->txColor);
  const int32_t lineHeight = std::max(1, r->lineHeight);
  const Rect view = r->viewRect;
  const int32_t viewBottom = r->noClip ? 32767 : view.bottom;
  int32_t firstLine = LineOfOffset(std::min(startOffset, endOffset), te);
  int32_t lastLine = LineOfOffset(std::max(startOffset, endOffset), te);
  firstLine = std::max(firstLine, static_cast<int32_t>((static_cast<int64_t>(view.top) - r->destTop) / lineHeight));
  // The limit of nLines - 1 matters because LineOfOffset can return nLines, which has no line to
  // draw.
  lastLine = std::min<int64_t>({lastLine, (static_cast<int64_t>(viewBottom) - r->destTop) / lineHeight, r->nLines - 1});
  firstLine = std::max(firstLine, 0);
  const int8_t textState = LockHandleSaveState(r->hText);
  // Empty text counts as having drawn its last line, so the area below is still erased.
  bool drewLast = r->nLines == 0;
  if (r->styleHandle) {
    drewLast = DrawStyledLines(te, std::min(startOffset, endOffset), viewBottom);
    // Makes the plain pass below do nothing for a styled record.
    lastLine = -1;
  }
  if (lastLine >= firstLine && DrawPlainLines(te, firstLine, lastLine)) drewLast = true;
  r = *te;
  RestoreHandleState(r->hText, textState);
  if (r->eraseBackground && r->eraseRectProc) {
    const int64_t textBottom = r->destTop + static_cast<int64_t>(TEGetHeight(r->nLines, 0, te));
    // Clears from the end of the text to the bottom of the view, but only if this call drew the
    // last line, as otherwise the text's end was not part of the redraw.
    if (drewLast && textBottom < viewBottom) {
      const Rect below{SaturateToInt16(std::max<int64_t>(textBottom, view.top)), view.left, SaturateToInt16(viewBottom),
                       view.right};
      r->eraseRectProc(te, &below, &r->backColor);
    }
    // When the text became shorter, the strip between the new and the old bottom still shows old
    // lines and is erased.
    if (newHeight < oldHeight) {
      const Rect band{SaturateToInt16(r->destTop + static_cast<int64_t>(newHeight)), view.left,
                      SaturateToInt16(r->destTop + static_cast<int64_t>(oldHeight)), view.right};
      r->eraseRectProc(te, &band, &r->backColor);
    }
  }
  // The hook gets the arguments as they were passed in, and runs before the drawing state is put
  // back.
  if ((*te)->afterDrawHook) (*te)->afterDrawHook(te, startOffset, endOffset, oldHeight, newHeight);
  TEEndDrawing(te, &saved);
}

void TEUpdate(const Rect* rect, TEHandle te) {
  if (!te || !rect) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  Rect area{};
  if (SectRect(rect, &(*te)->viewRect, &area)) {
    // Drawing is held to the part of rect inside the view, and the earlier clip is put back before
    // the drawing ends.
    RegionHandle clip = ClipToRect(&area);
    const float height = TEGetHeight((*te)->nLines, 0, te);
    // Passes the same height twice, so no strip for shortened text is erased. The whole text is
    // given as the range, and DrawTextRange leaves out the lines beyond the view.
    DrawTextRange(te, 0, (*te)->teLength, height, height);
    DrawSelectionState(te);
    RestoreClip(clip);
  }
  TEEndDrawing(te, &saved);
}
