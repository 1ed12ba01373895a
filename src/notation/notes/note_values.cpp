/*
 * Turns durations in ticks into note values with dots and tuplets, and works out stem lengths,
 * head glyphs, accidental columns and extra marks. FitNoteValue halves a start length until it
 * fits, and SplitDurationIntoNoteValues tries it with tuplet, plain and dotted starts.
 * SplitSymbolForDisplay and BuildSymbolDrawPieces repeat that split until the duration is used up,
 * cutting at measure ends and at a first-piece length. Staff geometry exists in layout units and
 * in output units; UpdateStaffMetrics refreshes output copies.
 */
#include "notation/notes/note_values.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/saturate.h"
#include "notation/format_fields.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/links/element_links.h"
#include "score/score_internal.h"
#include "score/links/symbol_geometry.h"

namespace {

// Set through SetAlternatePlacementPass and kept until it is set again. While it is on,
// GetStemLength gives the default to stems without a length of their own.
bool gAlternatePass = false;

// FIXME(issue 88): notes drawn at their own note size (the symbol's size
// percentage, smaller for cue notes); until the note drawing takes it, the
// stems are figured at 100 % as the heads are drawn.
constexpr int32_t kNoteSize = 100;

// n is the low four bits and m the next four: 0x23 reads as n = 3, m = 2.
int32_t TupletN(uint16_t word) { return word & 0x0F; }
int32_t TupletM(uint16_t word) { return (word >> 4) & 0x0F; }
// One in the place of one leaves lengths as they are, so it is handled as no tuplet; m = 0 counts
// the same here.
bool IsPlainTuplet(uint16_t word) { return TupletN(word) == 1 && TupletM(word) <= 1; }

// Replaces the low byte, which holds n and m, and keeps the high byte, so that bits stored there
// outlast a change of ratio.
void SetCode(TupletBlock* block, uint16_t code) { block->word = static_cast<uint16_t>((block->word & 0xFF00) | code); }

}  // namespace

// ---- Geometry at the output resolution -------------------------------------------

void UpdateStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  Handle tablature = GetStaffTablature(staff);
  // These two run first, as the lines below scale whatever the geometry holds by then.
  ComputeStaffLayoutMetrics((*staff)->score, staff);
  ComputeStaffMusicFontMetrics(staff);
  StaffGeometry& g = (*staff)->geometry;
  const int32_t s = ScaleToResolution((*staff)->staffSize);
  // Integer parts of the scaled staff size: 120 gives 15 here and 8 for the flags.
  g.accidentalUnit = SaturateToInt16(s / 8);
  g.flagSpacing = SaturateToInt16(s / 15);
  g.bodyHeightOut = SaturateToInt16(ScaleToResolution(g.bodyHeight));
  g.refLineDistanceOut = SaturateToInt16(ScaleToResolution(g.refLineDistance));
  g.chordBandOffsetOut = SaturateToInt16(ScaleToResolution(g.chordBandOffset));
  // The scaled offset is written only if the tablature found is the staff's own record; the
  // handler below runs in either case.
  if (tablature && *tablature && (*staff)->tablature == tablature) {
    TablatureRecord& tab = **reinterpret_cast<TablatureRecord**>(tablature);
    tab.topOffsetOut = SaturateToInt16(ScaleToResolution(tab.topOffset));
  }
  if (tablature)
    if (auto update = TablatureOf(tablature)->handlers.TabUpdateMetrics) update(staff);
  g.lyricsBandOffsetOut = SaturateToInt16(ScaleToResolution(g.lyricsBandOffset));
  // Scaled again because the tablature's handler has run since the first time and may have left
  // another chordBandOffset. PlaceStaffTextBands follows once both band offsets are converted.
  g.chordBandOffsetOut = SaturateToInt16(ScaleToResolution(g.chordBandOffset));
  PlaceStaffTextBands(staff);
}

// ---- Stems --------------------------------------------------------------------------

void SetAlternatePlacementPass(bool on) { gAlternatePass = on; }

// The result is in units of which 6.2 make one line space. A non-zero length stored in the symbol
// wins even over forceDefault and a missing staff. Otherwise the default is 21 plus
// StemLengthExtra, and a longer stem is figured just for notes far from the middle whose stem
// points back towards it.
int16_t GetStemLength(StaffHandle staff, const StaffSymbol* symbol, int32_t index, bool forceDefault) {
  // A stem the file gives keeps its length.
  if (symbol)
    if (const int8_t own = static_cast<int8_t>(symbol->fretting[kStemLengthByte]); own != 0) return own;
  const int32_t d = StemLengthExtra() + 21;
  if (!staff || !*staff || !symbol || index < 0 || forceDefault || index >= (*staff)->symbolCount || gAlternatePass)
    return SaturateToInt16(d);
  const StaffGeometry& g = (*staff)->geometry;
  int32_t y = 0;
  if (auto slot = (*staff)->kindHandlers.NoteYLayout) {
    uint8_t flags = 0;
    // A cached time of 0 or less is not relied on; the time is then looked up from the staff.
    const int32_t tick = symbol->cachedTime > 0 ? symbol->cachedTime : GetSymbolTime(staff, index);
    y = slot(staff, tick, 0, symbol, &flags);
  }
  const double half = g.layoutLineSpacing * 0.5;
  if (!(half > 0)) return SaturateToInt16(d);
  const double refY = static_cast<double>(g.layoutFrame.top) + g.layoutRefLineDistance;
  // Counts half spaces, positive upwards, from the point four half spaces above the reference
  // line; y itself grows downwards. A note twelve half spaces above the reference line gives -4 +
  // 12 = 8.
  const int32_t s = -4 - static_cast<int32_t>(std::lround((y - refY) / half));
  const bool down = (symbol->flags & kStemDown) != 0;
  // A note at that point, or with its stem pointing away from it, keeps the default.
  if (s == 0 || (s > 0 && !down) || (s < 0 && down)) return SaturateToInt16(d);
  // A half space is 3.1 units, so s = 8 gives 24.8, cut to 24. That exceeds a default of 21, and
  // the stem reaches back to about the middle.
  const int32_t length = static_cast<int32_t>(std::trunc(std::abs(s) * 6.2 * 50 / kNoteSize));
  int32_t b = 0;
  const StaffSymbol* next = GetStaffSymbol(staff, index + 1);
  // Each beamed neighbour shifts the length by one unit: a higher one counts +1 and a lower one
  // -1, which is added to a down stem and taken from an up stem. b thus stays within -2 and 2.
  if ((symbol->flags & kBeamedToNext) && next) b = next->pitch > symbol->pitch ? 1 : next->pitch < symbol->pitch ? -1 : 0;
  for (int32_t i = index - 1; i >= 0; --i) {
    const StaffSymbol* previous = GetStaffSymbol(staff, i);
    // Steps back over symbols flagged chordNext, the members of the note's own chord, to the
    // symbol that closes the chord before. That one alone is asked whether a beam leads here.
    if (!previous || (previous->flags & chordNext)) continue;
    if (previous->flags & kBeamedToNext)
      b += previous->pitch > symbol->pitch ? 1 : previous->pitch < symbol->pitch ? -1 : 0;
    break;
  }
  return SaturateToInt16(std::max(down ? length + b : length - b, d));
}

// The 620 is 6.2 units per line space times 100 for the percentage: 21 units at a line spacing of
// 62 give 210.
int32_t GetStemLengthDrawing(StaffHandle staff, const StaffSymbol* symbol, int32_t index, bool forceDefault) {
  if (!staff || !*staff) return 0;
  return static_cast<int32_t>(
      std::trunc(kNoteSize * GetStemLength(staff, symbol, index, forceDefault) * (*staff)->lineSpacingOut / 620.0));
}

// The same conversion, but with the layout's line spacing in place of the output one.
int32_t GetStemLengthPixels(StaffHandle staff, const StaffSymbol* symbol, int32_t index) {
  if (!staff || !*staff) return 0;
  const double units = GetStemLength(staff, symbol, index, false) * (*staff)->geometry.layoutLineSpacing / 6.2;
  return static_cast<int32_t>(std::trunc(kNoteSize * units / 100.0));
}

// Goes back from output units to stem units, the reverse of GetStemLengthDrawing apart from
// truncation: 100 at a line spacing of 50 gives 12.4, cut to 12. A spacing that is not positive
// returns 0, which avoids dividing by it.
int32_t StemUnitsFromPixels(StaffHandle staff, int32_t value) {
  if (!staff || !*staff || !((*staff)->lineSpacingOut > 0)) return 0;
  return static_cast<int32_t>(std::trunc(value * 6.2 / (*staff)->lineSpacingOut));
}

// ---- Note values ---------------------------------------------------------------------

int16_t FitNoteValue(int32_t d, int32_t start, NoteValueInfo* out) {
  // Halves the start length and the longest note value side by side until the length no longer
  // exceeds d. With start = 967680 and d = 120960, three halvings hit d and the result is 1. With
  // d = 130000 the same three leave 120960, and the result is 0.
  int32_t value = kLongestNoteValue, represented = start, level = -4;
  while (represented > d && represented % 2 == 0) {
    if (value % 2 != 0) {  // no shorter value exists
      // Taking d itself counts as an exact fit, so a remainder shorter than the last value is
      // still used up by the loops that split.
      represented = d;
      break;
    }
    represented /= 2;
    value /= 2;
    ++level;
  }
  if (represented > d) represented = d;
  // The level rises by one with each halving, and negative levels are moved up by one: three
  // halvings give -1, turned into 0, four give 0 and five give 1. Without a halving it is 0 too.
  if (level < 0 || value == kLongestNoteValue) level = value == kLongestNoteValue ? 0 : level + 1;
  if (out) {
    out->noteValue = value;
    out->represented = represented;
    out->flagLevel = static_cast<int16_t>(level);
  }
  return represented == d ? 1 : 0;
}

// d1 is the room there is and d2 the duration still to be placed; the smaller one is fitted. exact
// says whether the piece fills d1, not d2. kind is a symbol's pitch: -4 and -3 take d2 whole
// without a note value, while other negative kinds are split like notes and end with flagLevel
// -20.
void SplitDurationIntoNoteValues(int32_t d1, int32_t d2, uint8_t* exact, const TupletBlock* tuplet,
                                 NoteValueInfo* out, int32_t kind) {
  if (exact) *exact = 0;
  if (!out) return;
  if (kind == -4 || kind == -3) {
    out->represented = d2;
    out->dotCount = 0;
    out->tuplet = tuplet ? *tuplet : TupletBlock{};
    SetCode(&out->tuplet, kNoTuplet);
    out->noteValue = -1;
    out->flagLevel = -20;
    if (exact) *exact = 1;
    return;
  }
  const int32_t d = std::min(d1, d2);
  const uint16_t word = tuplet ? tuplet->word : kNoTuplet;
  const int32_t n = TupletN(word), m = TupletM(word);
  // A block of n = 0 describes no tuplet at all; it is read as none.
  const bool usesTuplet = tuplet && n > 0 && !IsPlainTuplet(word);
  bool fitted = false;
  if (usesTuplet) {
    out->tuplet = *tuplet;
    out->dotCount = 0;
    // With n in the place of m, a value lasts m / n of its plain length, so the start is scaled
    // before the halving. Since m is at most 15, the largest product, 15 * 1128960 = 16934400,
    // stays within 32 bits.
    fitted = FitNoteValue(d, m * kLongestNoteValue / n, out);
    // Dots are tried on a tuplet only when n and m are both at least 2.
    if (!fitted && n >= 2 && m >= 2) {
      out->dotCount = 1;
      fitted = FitNoteValue(d, m * 967680 / n, out);
      if (!fitted) {
        out->dotCount = 2;
        fitted = FitNoteValue(d, m * 1128960 / n, out);
      }
    }
  }
  if (!fitted) {
    out->tuplet = tuplet ? *tuplet : TupletBlock{};
    SetCode(&out->tuplet, kNoTuplet);
    struct Try {
      int32_t start;
      uint8_t dots;
      uint16_t code;
    };
    // The order is a preference: plain, one dot, two dots, then 3 in the place of 2. For 53760,
    // the dotted start passes from 60480 to 30240 and the double-dotted one from 70560 to 35280,
    // but 430080 reaches it in three halvings.
    for (const Try& t : {Try{kLongestNoteValue, 0, kNoTuplet}, Try{967680, 1, kNoTuplet}, Try{1128960, 2, kNoTuplet},
                         Try{430080, 0, 0x23}}) {
      out->dotCount = t.dots;
      SetCode(&out->tuplet, t.code);
      if ((fitted = FitNoteValue(d, t.start, out))) break;
    }
  }
  // Nothing matched exactly, so the piece covers part of d and the caller goes on with the rest.
  if (!fitted) {
    if (usesTuplet && n >= 2 && m >= 2) {
      out->tuplet = *tuplet;
      out->dotCount = 0;
      FitNoteValue(d, m * kLongestNoteValue / n, out);
    } else {
      // The last try left 0x23 in out; it has to go before the two copies are made from it.
      SetCode(&out->tuplet, kNoTuplet);
      NoteValueInfo dotted = *out, plain = *out;
      // Both fits stay below d, and the one with the longer note value is kept. At equal values
      // the dotted one wins, as it covers half as much again.
      FitNoteValue(d, 967680, &dotted);
      dotted.dotCount = 1;
      FitNoteValue(d, kLongestNoteValue, &plain);
      plain.dotCount = 0;
      *out = dotted.noteValue >= plain.noteValue ? dotted : plain;
    }
  }
  if (kind < 0) out->flagLevel = -20;
  if (exact) *exact = out->represented == d1 ? 1 : 0;
}

// Reads the symbol's own tuplet code and passes the full duration as its own limit, so the dots
// are those of the uncut symbol, not of a piece that a measure end would leave.
int16_t GetNoteDotCount(StaffHandle staff, const StaffSymbol* symbol) {
  if (!symbol || symbol->pitch < -1) return 0;
  if (symbol->pitch == -1 && staff && *staff && (*staff)->geometry.noDottedRests) return 0;
  NoteValueInfo info{};
  // The tuplet code is the low byte of the symbol's second flags word.
  const TupletBlock tuplet{static_cast<uint16_t>(symbol->flags2 & 0xFF), {}};
  SplitDurationIntoNoteValues(static_cast<int32_t>(symbol->duration), static_cast<int32_t>(symbol->duration),
                              nullptr, &tuplet, &info, symbol->pitch);
  return info.dotCount;
}

// The distance is 0 or negative when tick lies at or past the end, and callers must handle that;
// the two splitting functions do. A staff that continues over the bar, or a missing score, gives
// kNoMeasureEnd.
int32_t GetTicksToMeasureEnd(ScoreHandle score, StaffHandle staff, int32_t measure, int32_t tick) {
  if (staff && *staff && (*staff)->geometry.continueOverBar) return kNoMeasureEnd;
  if (!score || !*score) return kNoMeasureEnd;
  MeasureTableHandle table = (*score)->measureTables[0];
  const int32_t count = TableCount(score, table);
  // Measures joined for rests count as one. With 4 and 5 flagged and 6 not, next moves from 5 to 7
  // and the distance runs to the start of measure 7. A join that reaches the end of the table has
  // no measure end.
  int32_t next = measure + 1;
  if (measure >= 0 && measure < count && (*table)[measure].restJoin) {
    while (next < count && (*table)[next - 1].restJoin) ++next;
    if (next >= count) return kNoMeasureEnd;
  }
  const int64_t left = static_cast<int64_t>(GetMeasureStartTime(score, next)) - tick;
  return static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
}

// Returns a new list of symbol copies, one for each piece, which the caller disposes of. Null
// stands for a missing symbol or a failed allocation. A note or rest without duration gives an
// empty list, not null.
StaffSymbol** SplitSymbolForDisplay(StaffHandle staff, int32_t index) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return nullptr;
  const StaffSymbol original = *symbol;
  auto pieces = NewRecordHandle<StaffSymbol>(0, kDisplayPiecesTag);
  if (!pieces) return nullptr;
  auto append = [&](const StaffSymbol& piece) {
    const int32_t n = RecordCount(pieces);
    if (!ResizeRecordHandle(pieces, n + 1)) return false;
    (*pieces)[n] = piece;
    return true;
  };
  // Symbols with a pitch of -2 or below go in as a single copy and are not cut at measures.
  if (original.pitch <= -2) {
    if (!append(original)) DisposeRecordHandle(pieces);
    return pieces;
  }
  ScoreHandle score = (*staff)->score;
  int64_t t = GetSymbolTime(staff, index);
  int64_t remaining = original.duration;
  int64_t firstLimit = original.splitLength;
  while (remaining > 0) {
    // Measure and distance are found anew in each round. With 161280 to place and 40320 left in
    // the measure, the first piece takes 40320; the next begins in the following measure and,
    // given room, takes 120960 as one dotted value.
    const int32_t measure = FindMeasureAtTime(score, static_cast<int32_t>(t));
    int64_t end = GetTicksToMeasureEnd(score, staff, measure, static_cast<int32_t>(t));
    // A tick at or past its measure's end would give empty pieces forever.
    if (end <= 0) end = remaining;
    const int64_t limit = firstLimit > 0 && firstLimit < end ? firstLimit : end;
    NoteValueInfo info{};
    SplitDurationIntoNoteValues(static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX)),
                                static_cast<int32_t>(remaining), nullptr, nullptr, &info, original.pitch);
    // When the split represents nothing, the whole remainder is taken, so each round makes
    // progress and the loop ends.
    const int64_t taken = info.represented > 0 ? info.represented : remaining;
    StaffSymbol piece = original;
    piece.duration = static_cast<uint32_t>(taken);
    piece.cachedTime = static_cast<int32_t>(t);
    if (!append(piece)) {
      DisposeRecordHandle(pieces);
      return nullptr;
    }
    t += taken;
    remaining -= taken;
    // Too large to matter against an ordinary measure, so splitLength acts on the first piece
    // alone.
    firstLimit = 99999999;
  }
  return pieces;
}

StaffSymbol** GetSymbolDisplayPieces(StaffHandle staff, int32_t index) { return SplitSymbolForDisplay(staff, index); }

// Builds the list just to see whether it can be built, and disposes of it. An empty list counts as
// 1.
int16_t ProbeSymbolDisplayPieces(StaffHandle staff, int32_t index) {
  StaffSymbol** pieces = SplitSymbolForDisplay(staff, index);
  if (!pieces) return 0;
  DisposeRecordHandle(pieces);
  return 1;
}

// Cuts as SplitSymbolForDisplay does but returns note values, and takes tick and measure from the
// caller; a negative measure means no bar limit. Positions are filled in only with fillGeometry.
// The caller disposes of the list.
NoteValueInfo** BuildSymbolDrawPieces(StaffHandle staff, int32_t index, int32_t tick, int32_t measure,
                                      bool, bool fillGeometry, int32_t x0) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return nullptr;
  const StaffSymbol self = *symbol;
  ScoreHandle score = (*staff)->score;
  int64_t end = measure < 0 || (*staff)->geometry.continueOverBar
                    ? kNoMeasureEnd
                    : GetTicksToMeasureEnd(score, staff, measure, tick);
  if (end <= 0) end = self.duration;
  // The first-piece length: the smallest among the members that share the
  // symbol's duration and stem direction.
  int64_t first = 0;
  const int32_t from = FindChordStart(staff, index), to = FindChordEnd(staff, index);
  for (int32_t i = from; i <= to; ++i) {
    const StaffSymbol* member = GetStaffSymbol(staff, i);
    // Members that match in duration and stem direction thus get the same first cut, even where
    // their own splitLength values differ.
    if (!member || member->duration != self.duration || ((member->flags ^ self.flags) & kStemDown)) continue;
    if (member->splitLength > 0 && (first == 0 || member->splitLength < first)) first = member->splitLength;
  }
  // Added to x before the stem is placed, so that stem and head shift together.
  x0 += GetNoteXOffset(staff, index);
  auto pieces = NewRecordHandle<NoteValueInfo>(0, kDrawPiecesTag);
  if (!pieces) return nullptr;
  int64_t t = tick, remaining = self.duration;
  while (remaining > 0) {
    const int64_t limit = first > 0 ? std::min(end, first) : end;
    NoteValueInfo info{};
    TupletBlock plain{kNoTuplet, {}};
    SplitDurationIntoNoteValues(static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX)),
                                static_cast<int32_t>(remaining), nullptr, &plain, &info, self.pitch);
    const int64_t taken = info.represented > 0 ? info.represented : remaining;
    // Only a piece cut at the first-piece length shortens what is left of the measure.
    if (first > 0 && first <= end && taken == first) end -= taken;
    // A first cut that uses up the measure exactly leaves no bar limit; the next piece is bound by
    // the remaining duration alone.
    if (end <= 0) end = kNoMeasureEnd;
    first = 0;
    if (fillGeometry) {
      const StaffRecord& s = **staff;
      info.x = TimeToXPosition(score, static_cast<int32_t>(t)) + x0;
      info.headWidth = s.headWidthOut;
      const bool down = (self.flags & kStemDown) != 0;
      // A down stem stands at the head's left edge. An up stem stands at the right edge less a
      // quarter of the scaled stem width, at least one unit: with a head of 40 and a stem of 12 it
      // is at x + 37.
      info.stemX = down ? info.x
                        : static_cast<int32_t>(std::trunc(info.x + s.headWidthOut -
                                                          std::max(1, ScaleToResolution(StemWidth()) / 4)));
      info.y = s.kind == kTablatureStaff ? GetTablatureNoteY(staff, index) : GetSymbolNoteY(staff, index);
    }
    const int32_t n = RecordCount(pieces);
    if (!ResizeRecordHandle(pieces, n + 1)) {
      DisposeRecordHandle(pieces);
      return nullptr;
    }
    (*pieces)[n] = info;
    t += taken;
    remaining -= taken;
  }
  return pieces;
}

int32_t GetNoteXOffset(StaffHandle staff, int32_t index) {
  if (!staff || !*staff || index < 0 || index >= (*staff)->symbolCount || (*staff)->kind == kDrumStaff) return 0;
  // The chord's shift is the one of the member that takes its time.
  int32_t taker = index;
  while (taker + 1 < (*staff)->symbolCount && (GetStaffSymbol(staff, taker)->flags & chordNext)) ++taker;
  // A signed percentage of half the way to the neighbouring place: negative moves left, positive
  // right.
  const int32_t percent = static_cast<int8_t>(GetStaffSymbol(staff, taker)->fretting[kHorizontalOffsetByte]);
  if (percent == 0) return 0;
  ScoreHandle score = (*staff)->score;
  const int64_t t = GetSymbolTime(staff, index);
  const int64_t duration = GetStaffSymbol(staff, index)->duration;
  const int32_t m = FindMeasureAtTime(score, static_cast<int32_t>(t));
  const int64_t measureStart = GetMeasureStartTime(score, m), nextStart = GetMeasureStartTime(score, m + 1);
  auto xOf = [&](int64_t tick) {
    return static_cast<float>(TimeToXPosition(score, static_cast<int32_t>(std::clamp<int64_t>(tick, 0, INT32_MAX))));
  };
  const float head = (*staff)->headWidthOut;
  const bool engrave = score && *score && (*score)->engraveSettings[0] != 0 && (*score)->engraveSettings[1] != 0;
  float offset = 0;
  if (percent < 0) {
    // The previous place is one duration of this note back. If that lies before the measure, the
    // place where the measure's notes begin, less its left margin, is used.
    const float previous = t - duration >= measureStart
                               ? xOf(t - duration)
                               : static_cast<float>(GetMeasureNotesX(score, m) - GetMeasureLeftMargin(score, m));
    offset = (xOf(t) - previous) / 2 - (engrave ? head / 4 : 0);
  } else {
    const float next = t + duration <= nextStart ? xOf(t + duration - 2)
                                                 : static_cast<float>(GetMeasureXStart(score, m + 1));
    // With 120 units to the next place and a head of 16, this is 60 - 16 = 44, and 50 percent
    // shifts the note by 22. With both engrave settings on it is 60 - 4 = 56, a shift of 28. The
    // floor of zero stops a crowded note from moving left.
    offset = std::max(0.0f, (next - xOf(t)) / 2 - (engrave ? head / 4 : head));
  }
  return static_cast<int32_t>(std::trunc(offset * static_cast<float>(percent) / 100));
}

// ---- Heads, stems and accidentals --------------------------------------------------

int16_t GetNoteHeadGlyph(int16_t style, int32_t value, bool flag) {
  // A positive result is a glyph, 0 means no head, and -1 tells DrawNoteHead to use a polygon or
  // picture. Styles above 27 are read as 0.
  if (style > 27) style = 0;
  if (style == 7) return 0;
  if (value == 322560) return 87;  // a breve in every style
  const bool drawnAsShape = style == 5 || style == 14 || (style >= 15 && style <= 25);
  // Stands after the test for 322560 and before the one for 645120, so a shape style returns 87
  // for the first and -1 for the second.
  if (drawnAsShape) return -1;
  if (value == 645120) return 221;
  struct Row {
    int16_t shortValue, half, whole;
  };
  Row row{};
  switch (style) {
    case 0: row = {207, 250, 119}; break;
    case 1: row = {209, 177, 177}; break;
    case 2: row = {226, 225, 225}; break;
    case 3: row = {192, 182, 182}; break;
    case 4: row = {43, 171, 171}; break;
    case 6: row = {159, 158, 158}; break;
    case 7: return 0;
    case 8: row = flag ? Row{204, 205, 247} : Row{202, 203, 245}; break;
    case 9: row = {133, 134, 135}; break;
    case 10: row = {253, 252, 254}; break;
    case 11: row = {153, 154, 154}; break;
    case 12: row = flag ? Row{156, 155, 155} : Row{136, 157, 157}; break;
    case 13: row = {225, 225, 225}; break;
    case 26: row = {250, 119, 87}; break;
    case 27: row = {207, 207, 207}; break;
    default: return -1;  // polygons and pictures
  }
  // Values other than these two take the short head: style 12 with the flag gives 155 for 80640
  // and 156 for 40320.
  return value == 161280 ? row.whole : value == 80640 ? row.half : row.shortValue;
}

// In the styles that use sign, a down stem gives a positive offset and an up stem a negative one.
// Style 0 alone looks at otherSide, which reverses its sign; styles 1, 10 and 14 have one offset
// for both directions.
float GetStemAttachOffset(int16_t style, bool stemDown, bool otherSide) {
  const float pt = ScaleToResolutionF(1);
  const float sign = stemDown ? 1.0f : -1.0f;
  switch (style) {
    case 0: return (stemDown != otherSide) ? pt : -pt;
    case 1: return 3 * pt;
    case 3: case 8: case 11: case 20: case 23: return sign * 3 * pt;
    case 6: return sign * pt;
    case 22: return sign * 4 * pt;
    case 10: return -pt;
    case 14: return -3 * pt;
    default: return 0;
  }
}

// Fills a column in order of rising y and opens another further left for those too close to the
// last one placed. With y at 0, 10 and 40 and a gap of 20, the first column takes 0 and 40 and the
// second takes 10. Placed entries lose their y to the mark, so a caller that needs it must keep a
// copy.
void ArrangeAccidentalColumns(AccidentalPair* pairs, int32_t count, float a) {
  if (!pairs || count <= 0) return;
  constexpr float kPlaced = 2147483648.0f;  // 2^31: a head without an accidental
  float column = pairs[0].x;
  for (int32_t i = 1; i < count; ++i) column = std::min(column, pairs[i].x);
  // Both settings are in sixteenths of a: with a = 16, a column gap of 4 makes the step 4 + 16 =
  // 20.
  const float gap = AccidentalMinGap() * a / 16.0f;
  const float step = AccidentalColumnGap() * a / 16.0f + a;
  float lastY = -32767;
  int32_t left = 0;
  for (int32_t i = 0; i < count; ++i)
    if (pairs[i].y != kPlaced) ++left;
  // Each round places one accidental or opens a column; a column that can
  // take none (all lying left of it) ends the arrangement.
  for (int32_t guard = 0; left > 0 && guard < 4 * count + 4; ++guard) {
    int32_t best = -1;
    float bestDistance = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (pairs[i].y == kPlaced || pairs[i].x < column) continue;
      const float distance = pairs[i].y - lastY;
      // Takes the nearest one beyond the gap; at equal distances the earlier entry stays.
      if (distance > gap && (best < 0 || distance < bestDistance)) {
        best = i;
        bestDistance = distance;
      }
    }
    if (best >= 0) {
      lastY = pairs[best].y;
      pairs[best].x = column;
      pairs[best].y = kPlaced;
      --left;
    } else {
      column -= step;
      // Starts the new column from the top again, without regard to what the column before holds.
      lastY = -32767;
    }
  }
}

// Returns 0 for codes without a sign, 2 among them, and DrawRangeNote then draws none.
int16_t AccidentalGlyph(int32_t code) {
  switch (code) {
    case 0: return 110;
    case 1: return 35;
    case 3: return 98;
    case 4: return 220;
    case 5: return 186;
    default: return 0;
  }
}

// Sorts added heads and ornament notes into two lists and returns 1 if there are any. Either list
// may be null, in which case its marks are still counted.
int16_t CollectSymbolMarks(StaffHandle staff, const StaffSymbol* symbol, int32_t, bool includeOrnaments,
                           int16_t* belowCount, int16_t* aboveCount, SymbolMarkItem* below, SymbolMarkItem* above) {
  int16_t nBelow = 0, nAbove = 0;
  auto add = [&](bool after, const SymbolMarkItem& item) {
    int16_t& n = after ? nAbove : nBelow;
    SymbolMarkItem* list = after ? above : below;
    // Marks beyond kMaxSymbolMarks are dropped and not counted, so the counts stay within lists of
    // that size.
    if (n >= kMaxSymbolMarks) return;
    if (list) list[n] = item;
    ++n;
  };
  const SymbolAttributeRecord* record =
      symbol && symbol->attrIndex >= 0 ? GetAttributeRecord(staff, symbol->attrIndex) : nullptr;
  if (record && !record->freeSlot) {
    // 0: the staff's note colour.
    int16_t colour = static_cast<int16_t>(symbol->colourIndex);
    if (!record->headFlags[0])
      for (int16_t i = 0; i < kAddedHeadSlots; ++i) {
        const AddedHeadSlot& slot = record->heads[i];
        if (!slot.inUse) continue;
        add(slot.flag != 0, SymbolMarkItem{i, slot.pitchOffset,
                                           {slot.accidental, slot.byte5, slot.byte6, slot.byte7, slot.byte8}, colour});
      }
    if (includeOrnaments && (record->trillFlag || record->turnFlag)) {
      const StaffSymbol* first = GetStaffSymbol(staff, 0);
      const int32_t count = staff && *staff ? (*staff)->symbolCount : 0;
      // The index comes from the pointer's place in the staff's symbols, so a copy held elsewhere,
      // such as a display piece, gets no ornament notes.
      if (first && symbol >= first && symbol < first + count) {
        const int32_t index = static_cast<int32_t>(symbol - first);
        UpdateOrnamentAccidentals((*staff)->score, staff, symbol, index);
        // Fetched again, as the update may have changed or moved the record.
        record = GetAttributeRecord(staff, symbol->attrIndex);
      }
      // The ornament's notes take the colour of its last trill (31 to 34) or
      // turn (29, 30, 36 to 39) mark whose colour is set.
      int16_t ornamentColour = colour;
      const int32_t items = record ? CountRecordItems(record) : 0;
      for (int32_t k = 0; k < items; ++k)
        if (const AttributeItem* item = GetAttributeItem(record, k)) {
          const bool ornament = (item->code >= 29 && item->code <= 34) || (item->code >= 36 && item->code <= 39);
          // The item's 16-bit value is a mark's colour index.
          if (ornament && item->value16 != 0) ornamentColour = static_cast<int16_t>(item->value16);
        }
      // A trill adds three marks: its interval, the note itself at 0, and the interval again. The
      // -1 sets them apart from added heads, which carry their slot number.
      if (record && record->trillFlag)
        for (int16_t k = 0; k < 3; ++k)
          add(true, SymbolMarkItem{-1, static_cast<int16_t>(k == 1 ? 0 : record->trillInterval), {}, ornamentColour});
      // An offset of 127 marks an unused place in the turn.
      if (record && record->turnFlag)
        for (int16_t offset : record->turnOffsets)
          if (offset != 127) add(false, SymbolMarkItem{-1, offset, {}, ornamentColour});
    }
  }
  if (belowCount) *belowCount = nBelow;
  if (aboveCount) *aboveCount = nAbove;
  return nBelow + nAbove > 0 ? 1 : 0;
}
