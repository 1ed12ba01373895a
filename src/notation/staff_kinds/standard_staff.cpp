/*
 * Draws a staff of five lines and places its notes, from the lines, clefs, keys and time
 * signatures to measure frames, bar lines and symbol bounds. Installers write these functions into
 * a staff's handler slots; the pitchless kind takes the standard set first and then replaces what
 * differs. Heights come from one reference line and the line spacing, counted in half-space steps,
 * with separate values for output and for layout. Headers and measure frames both go through
 * DrawClef, which hands on to DrawKeySignature; the x reached is returned, and the time signature
 * continues from there. The spacing and reference distance are read from the staff record, so the
 * metrics have to be current before anything is drawn.
 */
#include "notation/staff_kinds/standard_staff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/drawn_tally.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/resolution.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/system_font.h"
#include "engraving/drawing/bar_marks.h"
#include "notation/format_fields.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/note_values.h"
#include "notation/tablature/tablature_record.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "score/time/accidentals.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/links/symbol_geometry.h"
#include "text/staff_texts/text_bands.h"

namespace {

double Spacing(StaffHandle staff) { return (*staff)->lineSpacingOut; }
double ReferenceY(StaffHandle staff) {
  return static_cast<double>((*staff)->frame.top) + (*staff)->geometry.refLineDistanceOut;
}
// May be negative, in which case the headers and the measure frame leave the current foreground
// colour alone.
int16_t StaffColour(StaffHandle staff) { return (*staff)->geometry.colorIndex; }

// Letters are numbered from C = 0 to B = 6. A chromatic pitch class takes the letter below it, so
// 1 maps to 0 like C, and 10 maps to 5 like A.
constexpr int32_t kStepOfPitchClass[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr int32_t kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
constexpr int32_t kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B

// Truncates toward zero and clamps, so a position beyond the 16-bit range sticks at the limit
// instead of wrapping to the other side.
void DrawGlyphAt(double x, double y, int16_t code) {
  MirrorMoveTo(SaturateToInt16(std::trunc(x)), SaturateToInt16(std::trunc(y)));
  MirrorDrawGlyph(code);
}

// Positions the pen once and relies on each glyph to advance it. The cast to unsigned keeps
// character codes above 127 from turning negative.
void DrawMusicTextAt(double x, double y, const char* text) {
  MirrorMoveTo(SaturateToInt16(std::trunc(x)), SaturateToInt16(std::trunc(y)));
  for (const char* p = text; *p; ++p) MirrorDrawGlyph(static_cast<uint8_t>(*p));
}

// The y of every accidental of one series (flats or sharps) of a key on a clef.
void KeySeriesSteps(int32_t referencePitch, uint32_t clefKind, bool flats, int32_t steps[7]) {
  const int32_t r = DiatonicStepOfPitch(referencePitch);
  // The highest step an accidental may take. Kind 1 allows 9 so that its third sharp can stand
  // above the top line, which is step 8.
  const int32_t highest = clefKind == 1 ? 9 : clefKind == 2 ? 7 : 8;
  const int32_t firstLetter = flats ? 6 : 3;
  // Multiplying by 43 / 512 approximates a division by 12. The 3 extra octaves start the search
  // too high, and the loop below walks down until the first accidental is at step 8 or lower.
  const int32_t o0 = referencePitch * 43 / 512 + 3;
  int32_t o = o0;
  while (7 * o + firstLetter - r > 8) --o;
  // Alternate accidentals use two octaves, which gives the zigzag shape of a key signature. For
  // flats at reference pitch 64 the octaves are 5 and 6, and the steps come out as 4, 7, 3, 6, 2,
  // 5, 1.
  int32_t slot[2] = {o, o + 1};
  const int32_t* order = flats ? kFlatOrder : kSharpOrder;
  for (int32_t i = 0; i < 7; ++i) {
    // A reference, so an octave correction stays in force for the later accidentals of the same
    // slot. For sharps at reference pitch 64 on clef kind 1, the second would land on 12 and drops
    // to 5, the fifth on 10 and drops to 3, giving 8, 5, 9, 6, 3, 7, 4.
    int32_t& s = slot[i % 2];
    int32_t step = order[i] + 7 * s - r;
    if (step > highest) --s;
    else if (step < -1) ++s;
    steps[i] = order[i] + 7 * s - r;
  }
}

// Two codes count as flat here and two as sharp below; the key drawing treats both codes of a pair
// alike.
bool IsFlat(uint8_t a) { return a == 3 || a == 5; }
bool IsSharp(uint8_t a) { return a == 1 || a == 4; }

// Shared by the output and the layout variant, which differ in the geometry read, in the scaling
// of the rest offset and in the 0x10 flag. A null staff or symbol gives 0 and leaves the flags
// untouched.
int16_t NoteYAt(StaffHandle staff, int32_t tick, const StaffSymbol* symbol, uint8_t* flags, bool layout) {
  if (!staff || !*staff || !symbol) return 0;
  const StaffRecord& s = **staff;
  const double spacing = layout ? s.geometry.layoutLineSpacing : s.lineSpacingOut;
  const double reference = layout ? static_cast<double>(s.geometry.layoutFrame.top) + s.geometry.layoutRefLineDistance
                                  : static_cast<double>(s.frame.top) + s.geometry.refLineDistanceOut;
  uint8_t scratch = 0;
  // The scratch byte lets the code below write flags even when the caller passes none.
  uint8_t& out = flags ? *flags : scratch;
  const int32_t referencePitch = GetClefPitchAtTime(staff, tick);
  if (symbol->pitch < 0) {
    // Negative pitches overwrite the flags, while notes further down OR their bits in, so a caller
    // that wants clean note flags must pass in a zeroed byte.
    out = 2;
    double y = reference - (symbol->pitch == -3 ? 1 : 2) * spacing;
    // The rest's own height, in points, upward.
    const int32_t offset = static_cast<int8_t>(symbol->fretting[kRestPositionByte]);
    if (offset) y -= layout && s.score ? ScaleToScoreResolution(s.score, offset) : ScaleToResolution(offset);
    return SaturateToInt16(std::trunc(y));
  }
  int32_t step = 0, accidental = 2;
  ComputeNoteLineAndAccidental(staff, symbol, &step, &accidental, -1, tick);
  // The accidental shares the byte with the stem bit, so it is masked to the low seven bits.
  out |= static_cast<uint8_t>(accidental & 0x7F);
  const int32_t r = DiatonicStepOfPitch(referencePitch);
  // The note's own stem setting wins; automatic leaves it to the staff.
  const uint8_t own = symbol->fretting[kStemDirectionByte];
  // Bit 0x80 means stem down. With the note on automatic, staff mode 1 always sets it and mode 0
  // sets it from the middle line upward, which is step - r of 4 or more; any other mode leaves the
  // stem up.
  if (own == kStemSetDown || (own == kStemAutomatic && (s.geometry.stemMode == 1 ||
                                                        (s.geometry.stemMode == 0 && step - r >= 4))))
    out |= 0x80;
  // Bit 0x10 is copied from the symbol for output only, so the layout variant can return different
  // flags for the same note.
  if (!layout) out |= static_cast<uint8_t>(symbol->flags & 0x10);
  // Each step is half a space and y grows downward. With r = 37, step = 41, spacing 8 and the
  // reference at 100, the result is 100 - 16 = 84.
  return SaturateToInt16(std::trunc(reference + (r - step) * spacing * 0.5));
}

}  // namespace

int32_t DiatonicStepOfPitch(int32_t pitch) {
  // Negative pitches are rests and other symbols without a pitch; returning early also keeps the
  // remainder below from becoming a negative table index.
  if (pitch < 0) return 0;
  return 7 * (pitch / 12) + kStepOfPitchClass[pitch % 12];
}

int32_t ClefStaffLine(const ClefRecord* clef) {
  if (!clef) return 1;
  const int32_t usual = clef->clefKind == 2 ? 3 : clef->clefKind == 3 ? 2 : 1;
  return usual + clef->clefLine;
}

// ---- Installers -----------------------------------------------------------------------

bool InstallStandardStaffHandlers(StaffHandle staff) {
  // On failure nothing is written, and the kind 8 installer passes that result on.
  if (!staff || !*staff) return false;
  StaffRecord& s = **staff;
  s.kind = kStandardStaff;
  StaffKindHandlers& h = s.kindHandlers;
  h.UpdateMetrics = UpdateStandardStaffMetrics;
  h.DrawStaffLines = DrawStandardStaffLines;
  h.DrawStaffHeader = DrawStandardStaffHeader;
  h.NoteY = StandardNoteY;
  h.NoteYLayout = StandardNoteYLayout;
  h.YToNote = StandardYToNote;
  h.PointToNote = StandardPointToNote;
  h.DrawNotes = DrawStandardStaffNotes;
  h.DrawMeasureFrame = DrawStandardMeasureFrame;
  h.GetStaffSymbolBounds = GetStandardSymbolBounds;
  s.notifyChanges = 1;
  // Five lines enclose four spaces.
  s.geometry.heightInSpaces = 4;
  return true;
}

bool InstallStaffKind8Handlers(StaffHandle staff) {
  // The standard installer has to run first, because it sets the kind, all the slots and
  // notifyChanges; run afterwards it would undo the changes made below.
  if (!InstallStandardStaffHandlers(staff)) return false;
  StaffRecord& s = **staff;
  s.kind = kStaffKind8;
  // The score model's neutral table stands in for the slot that kind 8 leaves empty.
  s.kindHandlers.YToNote = NeutralStaffKindHandlers().YToNote;
  s.kindHandlers.DrawStaffHeader = DrawStaffKind8Header;
  s.notifyChanges = 0;
  return true;
}

void InstallNotationStaffKinds(const StaffKindInstallerTable& others) {
  // Only the first call takes effect. A later call with a different table is ignored.
  if (StaffKindInstallers().IsInstalled()) return;
  // Works on a copy, so the caller's table stays as it is and the two entries below win over
  // whatever it holds for these kinds.
  StaffKindInstallerTable table = others;
  table.byKind[kStandardStaff] = InstallStandardStaffHandlers;
  table.byKind[kStaffKind8] = InstallStaffKind8Handlers;
  InstallStaffKindInstallers(table);
  // Hands the note position and bounds functions to the tablature code directly.
  SetStandardSlotsForTablature(StandardNoteY, StandardNoteYLayout, GetStandardSymbolBounds);
}

void UpdateStandardStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  // The current port is saved before the switch to the offscreen one, so that the font set here
  // does not end up in the port the caller is drawing to.
  ScopedPort saved;
  UseSharedOffscreenPort();
  UpdateStaffMetrics(staff);
  SetStaffMusicFont(staff, (*staff)->staffSize);
  (*staff)->headerWidth = static_cast<int16_t>(ScaleToResolution(59));
}

// ---- Lines --------------------------------------------------------------------------------

uint8_t IsStaffLineVisible(StaffHandle staff, int16_t position) {
  if (!staff || !*staff || position < -5 || position > 10) return 0;
  return (*staff)->geometry.lineVisible[position + 5];
}

void SetStaffLineVisible(StaffHandle staff, int16_t position, uint8_t visible) {
  if (!staff || !*staff || position < -5 || position > 10) return;
  (*staff)->geometry.lineVisible[position + 5] = visible;
}

void DrawStandardStaffLines(StaffHandle staff, const Rect* area, int16_t, const Rect* clip, int32_t,
                            uint8_t startOfSystem) {
  if (!staff || !*staff || !area || !clip) return;
  // Only the horizontal extent is clipped. An empty intersection skips the staff lines, but the
  // tablature and the system line below are still handled.
  const int16_t left = std::max(area->left, clip->left), right = std::min(area->right, clip->right);
  const int16_t colour = StaffColour(staff);
  SetScaledPen(1, StaffLineWidth(), 288, colour);
  // The width setting is in quarter units, hence the factor 0.25.
  const double t = ScaleToResolutionF(StaffLineWidth()) * 0.25;
  const double reference = ReferenceY(staff);
  double y = reference;
  if (left < right) {
    for (int16_t n = -5; n <= 10; ++n) {
      // Half the thickness is taken off so that the band is centred on the line; n counts upward,
      // so higher lines get a smaller y.
      y = reference + 0.5 - n * Spacing(staff) - t / 2;
      if (!IsStaffLineVisible(staff, n)) continue;
      const int32_t savedColour = GetForeColorIndex();
      // A stroke of thickness t: a filled band, mirrored as a span.
      float l = left, r = right;
      // PaintRectF is given final coordinates, so the mirroring is done by hand. The edges swap
      // roles to keep left below right: with the axis at 500, the span 20 to 120 becomes 380 to
      // 480.
      if (IsMirrorDrawing()) {
        l = static_cast<float>(GetMirrorAxis() - right);
        r = static_cast<float>(GetMirrorAxis() - left);
      }
      const FRect band{l, static_cast<float>(y), r, static_cast<float>(y + t)};
      PaintRectF(&band);
      ForeColorIndex(savedColour);
    }
  }
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
    if (tab->handlers.TabDrawLines) {
      // Rect lists top, left, bottom, right. The tablature gets the clipped span here and the full
      // area beside it.
      const Rect lines{area->top, left, area->bottom, right};
      tab->handlers.TabDrawLines(staff, area, &lines, static_cast<int16_t>(tab->topOffsetOut + (*staff)->frame.top),
                                 (*staff)->geometry.systemStartLine ? startOfSystem : 0);
    }
  // Drawn at the area's left edge without regard to the clip, and only when the staff has the
  // system start line switched on.
  if (startOfSystem && SystemLineWidth() != 0 && (*staff)->geometry.systemStartLine) {
    SetScaledPen(SystemLineWidth(), 1, 288, colour);
    MirrorMoveToF(area->left, (*staff)->geometry.systemLineTop);
    MirrorLineToF(area->left, (*staff)->geometry.systemLineBottom);
  }
}

// ---- Clefs and keys -----------------------------------------------------------------------

int16_t DrawKeySignature(StaffHandle staff, const KeyRecord* previous, const KeyRecord* key, const ClefRecord* clef,
                         int16_t x0, int16_t advanceArgument) {
  if (!staff || !*staff || !key || !clef) return x0;
  // The distance from one accidental to the next is the general gap plus what the caller adds for
  // the staff size.
  const int32_t advance = ScaleToResolution(KeyAccidentalGap()) + advanceArgument;
  double x = x0 + ScaleToResolution(KeySignatureSpaceBefore());
  int32_t flatSteps[7], sharpSteps[7];
  KeySeriesSteps(clef->referencePitch, clef->clefKind, true, flatSteps);
  KeySeriesSteps(clef->referencePitch, clef->clefKind, false, sharpSteps);
  const double reference = ReferenceY(staff), spacing = Spacing(staff);
  bool drew = false;
  // Draws one accidental and moves x on, so the order of the calls below is the order on the page:
  // naturals first, then flats, then sharps.
  auto draw = [&](int32_t step, int16_t glyph) {
    DrawGlyphAt(x, std::trunc(reference - step * spacing / 2), glyph);
    x += advance;
    drew = true;
  };
  // Without a previous key, as in a staff header, or with cancel style 0, no naturals are drawn.
  if (previous && key->cancelStyle != 0) {
    bool natural = false;
    for (int32_t i = 0; i < 7; ++i) {
      const int32_t letter = kFlatOrder[i];
      // A natural is due where the old key had a flat and the new one has none. Going from three
      // flats to one keeps B and cancels E and A, each at the height its flat had.
      if (!IsFlat(previous->alterations[letter]) || IsFlat(key->alterations[letter])) continue;
      // A letter that goes from flat to sharp gets a natural as well only under cancel style 2;
      // otherwise the new sharp alone shows the change.
      if (IsSharp(key->alterations[letter]) && key->cancelStyle != 2) continue;
      draw(flatSteps[i], 110);
      natural = true;
    }
    for (int32_t i = 0; i < 7; ++i) {
      const int32_t letter = kSharpOrder[i];
      if (!IsSharp(previous->alterations[letter]) || IsSharp(key->alterations[letter])) continue;
      if (IsFlat(key->alterations[letter]) && key->cancelStyle != 2) continue;
      draw(sharpSteps[i], 110);
      natural = true;
    }
    if (natural) x += ScaleToResolution(KeyCancelGap());
  }
  for (int32_t i = 0; i < 7; ++i)
    if (IsFlat(key->alterations[kFlatOrder[i]])) draw(flatSteps[i], 98);
  for (int32_t i = 0; i < 7; ++i)
    if (IsSharp(key->alterations[kSharpOrder[i]])) draw(sharpSteps[i], 35);
  // A key that draws nothing takes no room, so the spaces before and after it are dropped too.
  if (!drew) return x0;
  return SaturateToInt16(std::trunc(x + ScaleToResolution(KeySignatureSpaceAfter())));
}

// Returns the x where the next element can start. Either part can be left out; the key still needs
// the clef record, since that decides the heights of its accidentals.
int16_t DrawClef(StaffHandle staff, const KeyRecord* previous, const KeyRecord* key, const ClefRecord* clef, int16_t x0,
                 int16_t advance, bool drawClef, bool drawKey) {
  if (!staff || !*staff || !clef) return x0;
  const double reference = ReferenceY(staff), spacing = Spacing(staff);
  const int16_t size = (*staff)->staffSize;
  if ((*staff)->kind == kStaffKind8) {
    MirrorMoveTo(x0, SaturateToInt16(std::trunc(reference)));
    if (!drawClef) return static_cast<int16_t>(x0 + ScaleToResolution(4));
    const Rect box{
        SaturateToInt16(std::trunc(reference - 3 * spacing)), static_cast<int16_t>(x0 + ScaleToResolution(2)),
        SaturateToInt16(std::trunc(reference - spacing + 1)), static_cast<int16_t>(x0 + ScaleToResolution(6) + 1)};
    SetScaledPenSize(288, 4, 1);
    MirrorFrameRect(&box);
    return static_cast<int16_t>(x0 + ScaleToResolution(6));
  }
  double x = x0;
  if (drawClef) {
    const uint32_t kind = clef->clefKind;
    const bool cClef = kind == 3, fClef = kind == 2, gClef = kind == 1;
    const int32_t line = ClefStaffLine(clef);
    double y = std::trunc(reference - line * spacing);
    double f;
    // A size of 0 means automatic, with kind 3 drawn at 92 percent. An explicit percentage scales
    // that too: 75 percent of kind 3 on a staff of size 24 gives 24 * 0.69 = 16.56, truncated to
    // 16.
    if (clef->sizePercent != 0) {
      f = clef->sizePercent / 100.0;
      // Resizing shifts the glyph by an amount that depends on the kind. For kind 3 at 75 percent
      // with a spacing of 8, this is 8 * -0.25 * 2 = -4, so the glyph moves up by 4.
      const double m = cClef ? 2.0 : fClef ? -0.1 : 1.0;
      y += std::trunc(spacing * (f - 1) * m);
      if (cClef) f *= 0.92;
    } else {
      f = cClef ? 0.92 : 1.0;
    }
    const int16_t fontSize = static_cast<int16_t>(std::trunc(size * f));
    SetStaffMusicFont(staff, fontSize);
    // Kinds other than 1, 2 and 3 keep this glyph and zero extents.
    int16_t glyph = 47;
    double topExtent = 0, bottomExtent = 0;
    if (gClef) {
      glyph = 38, topExtent = 5 * spacing, bottomExtent = -1.5 * spacing;
    } else if (fClef) {
      glyph = 63, topExtent = 4 * spacing, bottomExtent = spacing;
      y += std::trunc((ScaleToResolution(fontSize) * 72.0 / 800.0 - spacing) * 3 + 0.5);
    } else if (cClef) {
      glyph = 66, topExtent = 4 * spacing;
    }
    DrawGlyphAt(x, y, glyph);
    const int32_t shift = clef->octaveShift;
    // Shifts beyond two octaves either way get no mark.
    if (shift != 0 && shift >= -2 && shift <= 2) {
      const double s = size * f / 72.0;
      double markY;
      if (shift > 0) {
        double a = topExtent * f + line * spacing;
        if (a < 4) a = 4 * spacing;
        markY = reference - a - ScaleToResolution(static_cast<int32_t>(std::trunc(5 * s)));
      } else {
        const double b = line * spacing + bottomExtent * f;
        markY = reference - std::min(b, 0.0) + ScaleToResolution(static_cast<int32_t>(std::trunc(11 * s)));
      }
      if (shift == 1 || shift == -1) {
        DrawGlyphAt(x + ScaleToResolution(static_cast<int32_t>(std::trunc(6 * s))), markY, 165);
      } else {
        DrawGlyphAt(x + ScaleToResolution(static_cast<int32_t>(std::trunc(4 * s))), markY, 193);
        MirrorDrawGlyph(176);
      }
    }
    // The width of glyph 38 is used for every kind, so clefs at one font size leave the same room.
    // It has to be measured before the font goes back to the staff size below.
    x = x - ScaleToResolution(3) + MusicGlyphWidth(38);
  }
  // Returns with the clef's font size still set; DrawTimeSignature selects its own font, so it can
  // follow directly.
  if (!drawKey) return SaturateToInt16(std::trunc(x));
  if (!drawClef) x += ScaleToResolution(2);
  SetStaffMusicFont(staff, size);
  return DrawKeySignature(staff, previous, key, clef, SaturateToInt16(std::trunc(x)), advance);
}

// ---- Time signatures ----------------------------------------------------------------------

int16_t FormatTimeSignature(const TimeSignature* timeSig, char* numerator, char* denominator) {
  // Both buffers must hold 16 bytes. They are emptied first, so a caller gets valid strings even
  // when the result is 0 for a null argument.
  if (numerator) numerator[0] = 0;
  if (denominator) denominator[0] = 0;
  if (!timeSig || !numerator || !denominator) return 0;
  if (timeSig->partDenominator >= 1) std::snprintf(denominator, 16, "%hd", timeSig->partDenominator);
  // The glyph stands in for plain 2/2 or 4/4 when commonTime is set. It goes into the numerator
  // and the denominator is emptied, which callers can rely on together with the result 1.
  if (timeSig->commonTime && timeSig->partA == timeSig->partDenominator && timeSig->partB == 0 &&
      (timeSig->partA == 2 || timeSig->partA == 4)) {
    std::snprintf(numerator, 16, "%s", timeSig->partA == 2 ? "C" : "c");
    denominator[0] = 0;
    return 1;
  }
  int n = 0;
  if (timeSig->partA > 0) n = std::snprintf(numerator, 16, "%hd", timeSig->partA);
  // Continues right after the first part: parts 3 and 2 over 8 give "3+2" and "8". Two 16-bit
  // numbers and the plus sign fit into the 16 bytes.
  if (timeSig->partB >= 1) std::snprintf(numerator + n, static_cast<size_t>(16 - n), "+%hd", timeSig->partB);
  return 0;
}

// middleY is the height of the middle line; numerator and denominator are set one space above and
// below it.
int16_t DrawTimeSignature(StaffHandle staff, int16_t x0, int16_t middleY, int16_t rightLimit,
                          const TimeSignature* timeSig) {
  if (!staff || !*staff || !timeSig) return x0;
  char top[16], bottom[16];
  const bool glyph = FormatTimeSignature(timeSig, top, bottom) != 0;
  // The font must be selected before the strings are measured, or the widths would belong to
  // whatever font was set last.
  SetStaffMusicFont(staff, (*staff)->staffSize);
  TallyDrawn(DrawnKind::kTimeSignature);
  int32_t x = x0 + ScaleToResolution(TimeSignatureSpaceBefore());
  const int32_t topWidth = MeasureMusicString(top), bottomWidth = MeasureMusicString(bottom);
  const int32_t w = std::max(topWidth, bottomWidth);
  const int32_t after = ScaleToResolution(TimeSignatureSpaceAfter());
  // Aligns to the right limit, but only ever moves the signature to the right. With x = 100, a
  // width of 12, 4 after it and a limit of 130, it starts at 114; a limit of 110 leaves it at 100.
  // Zero or a negative limit switches this off.
  if (rightLimit > 0 && rightLimit - (w + after) > x) x = rightLimit - (w + after);
  if (glyph) {
    DrawMusicTextAt(x, middleY, top);
    return SaturateToInt16(std::trunc(x + topWidth + after));
  }
  const double spacing = Spacing(staff);
  // The narrower of the two strings is centred over or under the wider one.
  const int32_t centre = x + w / 2;
  DrawMusicTextAt(centre - topWidth / 2, std::trunc(middleY - spacing), top);
  if (bottom[0]) DrawMusicTextAt(centre - bottomWidth / 2, std::trunc(middleY + spacing + ScaleToResolution(1)), bottom);
  return SaturateToInt16(std::trunc(x + w + after));
}

// ---- Headers ---------------------------------------------------------------------------------

void DrawStandardStaffHeader(StaffHandle staff, const Rect* area, const Rect*, int32_t tick, uint8_t drawTime) {
  if (!staff || !*staff || !area || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  // The header shows what is in force in the measure containing the tick, not at the tick itself.
  const int32_t m = FindMeasureAtTime(score, tick);
  KeyRecord key{};
  ClefRecord clef{};
  TimeSignature timeSig{};
  GetKeyAtMeasure(staff, m, &key);
  GetMeasureTimeSignature(score, m, &timeSig);
  GetClefAtMeasure(staff, m, &clef);
  const int16_t x = static_cast<int16_t>(area->left + ScaleToResolution(5));
  // The null previous key suppresses naturals, since a header states the key and does not announce
  // a change.
  int16_t reached = DrawClef(staff, nullptr, &key, &clef, x, static_cast<int16_t>(ScaleToResolution((*staff)->staffSize) / 12),
                             true, true);
  if (drawTime)
    reached = DrawTimeSignature(staff, reached, SaturateToInt16(std::trunc(ReferenceY(staff) - 2 * Spacing(staff))),
                                -9999, &timeSig);
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
    if (tab->handlers.TabDrawHeader)
      tab->handlers.TabDrawHeader(staff, area, tick, static_cast<int16_t>(tab->topOffsetOut + (*staff)->frame.top), drawTime);
  // Drawing leaves the music font selected, so the text settings are put back to the system font
  // for whatever is drawn next.
  TextSize(0);
  TextFont(GetSystemFontNumber(0));
}

void DrawStaffKind8Header(StaffHandle staff, const Rect* area, const Rect*, int32_t tick, uint8_t drawTime) {
  if (!staff || !*staff || !area) return;
  if (StaffColour(staff) >= 0) ForeColorIndex(StaffColour(staff));
  KeyRecord key{};
  ClefRecord clef{};
  // These records serve to satisfy DrawClef, which refuses a null clef. For a staff of kind 8 it
  // draws the box and returns before reading them. The staff itself gets no time signature;
  // drawTime only reaches the tablature.
  MakeKeySignature(0, 1, &key);
  MakeClef(1, &clef);
  DrawClef(staff, nullptr, &key, &clef, static_cast<int16_t>(area->left + ScaleToResolution(5)), 0, true, true);
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
    if (tab->handlers.TabDrawHeader)
      tab->handlers.TabDrawHeader(staff, area, tick, static_cast<int16_t>(tab->topOffsetOut + (*staff)->frame.top), drawTime);
  TextSize(0);
  TextFont(GetSystemFontNumber(0));
}

// ---- Notes ------------------------------------------------------------------------------------

int16_t StandardNoteY(StaffHandle staff, int32_t tick, int32_t, const StaffSymbol* symbol, uint8_t* flags) {
  // Output geometry, for drawing; the layout variant below uses the geometry of the page layout.
  return NoteYAt(staff, tick, symbol, flags, false);
}

int16_t StandardNoteYLayout(StaffHandle staff, int32_t tick, int32_t, const StaffSymbol* symbol, uint8_t* flags) {
  return NoteYAt(staff, tick, symbol, flags, true);
}

// Both hit handlers report 0 and leave the symbol untouched. Kind 8 swaps the first for the
// neutral table's.
int16_t StandardYToNote(StaffHandle, int16_t, int32_t, uint8_t, StaffSymbol*, int32_t) { return 0; }
int16_t StandardPointToNote(StaffHandle, Point, char, StaffSymbol*) { return 0; }

// Returns the index to continue from. Even for bad input that is index + 1, so a caller looping
// over the symbols always moves forward.
int32_t DrawStandardStaffNotes(StaffHandle staff, int16_t x, int16_t, StaffSymbol* symbols, int32_t, int32_t index,
                               int32_t count, int32_t measure, int32_t, uint8_t) {
  if (!staff || !*staff || !symbols || index < 0 || index >= count) return index + 1;
  // A tablature below the staff shows the notes' strings and frets.
  EnsureTablatureFingering(staff);
  // Read again from the handle, because the fingering call works on the staff and the pointer
  // passed in might no longer match its symbols.
  symbols = *(*staff)->symbols;
  // The chord at index and the beamed group it starts are drawn together.
  int32_t end = index;
  for (;;) {
    // FindChordEnd gives the last symbol of the chord, while end becomes exclusive on leaving the
    // loop. With chord 0 to 2 beamed to an unbeamed chord 3 to 4, end goes 0, 3, then 5.
    const int32_t last = FindChordEnd(staff, end);
    if (last < end || last + 1 >= count || !(symbols[end].flags & kBeamedToNext)) {
      end = std::max(last, end) + 1;
      break;
    }
    end = last + 1;
  }
  // The result may differ from end, so the label range and the return value follow it, but never
  // fall below index + 1.
  const int32_t next = DrawStaffNotes(staff, x, index, end, measure, true);
  // A tablature that shows rhythm gets its own stems over the same range.
  DrawRhythmTablatureStems(staff, x, index, end, measure);
  // A tablature attached below the staff writes the same chords' frets.
  if (HasAttachedTablature(staff)) DrawTablatureLabels(staff, x, index, std::max(next, index + 1));
  return std::max(next, index + 1);
}

// ---- Measure frames ---------------------------------------------------------------------------

namespace {

// In page views the measures that the laid-out pages start a system with; in
// the scrolling view only the first.
// A width of the current measure table at the drawing resolution: page
// views keep it at the page layout's resolution, the scrolling view at 72 dpi.
double TableWidthToOutput(ScoreHandle score, int64_t width) {
  const int16_t layout = IsScorePageView(score) ? GetPageLayoutResolution(score) : 72;
  // A width of 100 kept at 72 becomes 200 at an output resolution of 144. Without a valid layout
  // resolution the width passes through unscaled.
  return layout > 0 ? static_cast<double>(width) * GetResolution() / layout : static_cast<double>(width);
}

// Measure 0 and negative numbers count as a system start in every view. In page views each call
// scans the blocks of the pages until it finds a match.
bool BeginsSystem(ScoreHandle score, int32_t m) {
  if (m <= 0) return true;
  if (!IsScorePageView(score)) return false;
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      const PageSystemRecord* s = GetPageBlock(page, b);
      if (s->kind == kBlockMusicSystem && s->firstMeasure == m) return true;
    }
  }
  return false;
}

}  // namespace

// Draws what stands at the start of measure m and returns the x after it, where the notes can
// begin. The result is 0 when there is no measure table or another staff leads the group.
int16_t DrawStandardMeasureFrame(StaffHandle staff, int32_t m, int16_t x, int32_t, uint8_t drawBarLine) {
  if (!staff || !*staff || !(*staff)->score) return 0;
  ScoreHandle score = (*staff)->score;
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  if (!table || !*table) return 0;
  const int32_t index = GetStaffIndex(staff);
  // Only the first staff of a joined group draws measure frames.
  if (GetStaffGroupLeader(score, index) != index) return 0;
  // The table and the score can differ in length, so entries are read only below the smaller
  // count.
  const int32_t laidOut = std::min<int32_t>((*score)->measureCount, RecordCount(table));
  int16_t x0 = x;
  int16_t reached = x;
  const int16_t colour = StaffColour(staff);
  const int16_t advance = static_cast<int16_t>(ScaleToResolution((*staff)->staffSize) / 12);
  if (m >= 0) {
    if (m < (*score)->measureCount && m < RecordCount(table))
      x0 = SaturateToInt16(std::trunc(x + TableWidthToOutput(score, (*table)[m].jumpMarkWidth)));
    reached = x0;
    if (m < laidOut) {
      // Copied by value, so the entry stays valid even if a drawing call below causes the table's
      // memory to move.
      const MeasureEntry e = (*table)[m];
      const int16_t changeColour = GetChangeColourAtMeasure(staff, m);
      if (changeColour >= 1) ForeColorIndex(changeColour);
      else if (colour >= 0) ForeColorIndex(colour);
      const uint32_t f = GetMeasureAttributeFlags(staff, m);
      // The marks attached to the attribute change that starts here: the bar
      // line's, drawn where a system closes with it rather than where the next opens.
      const bool opensSystem = drawBarLine == 0 && m > 0 && BeginsSystem(score, m);
      if (const int32_t at = FindAttributeChangeAt(staff, m); at >= 0 && !opensSystem && NoteMarkCalls().DrawAttachedMarks)
        if (const MeasureAttributeRecord* change = GetAttributeChange(staff, at); change && change->attachedAttr >= 0) {
          const bool clefSpace = (f & kClefChangeShown) || e.changeMark;
          const float xm = static_cast<float>(x0 + (clefSpace ? ScaleToResolution(ClefChangeSpace()) : 0));
          NoteMarkCalls().DrawAttachedMarks(staff, change->attachedAttr, xm, static_cast<float>(ReferenceY(staff)));
          // The colour is set again because the attached marks may have been drawn in another one.
          if (changeColour >= 1) ForeColorIndex(changeColour);
          else if (colour >= 0) ForeColorIndex(colour);
        }
      if (f != 0 || e.changeMark) {
        if (e.changeMark && IsStaffShownAtMeasure(staff, m)) {
          KeyRecord key{}, previous{};
          ClefRecord clef{};
          bool keyFound = false, clefFound = false;
          FindClefAndKeyChanges(staff, m, &key, &previous, &keyFound, &clef, &clefFound);
          // A time change restates neither the clef nor the key in force:
          // each is drawn only where it changes at this bar, and the clef's
          // space comes with the clef, as the change area counts it.
          const bool drawClef = clefFound && (f & kClefChangeShown);
          reached = DrawClef(staff, &previous, &key, &clef,
                             static_cast<int16_t>(x0 + (drawClef ? ScaleToResolution(ClefChangeSpace()) : 0)), advance,
                             drawClef, keyFound && (f & kKeyChangeShown));
        } else if (f & (kClefChangeShown | kKeyChangeShown)) {
          KeyRecord previous{}, key{};
          ClefRecord clef{};
          // The key to cancel is looked up from the measure before, since m already has the new
          // one.
          GetKeyOfLastKeyChange(staff, m - 1, &previous);
          GetKeyAtMeasure(staff, m, &key);
          GetClefAtMeasure(staff, m, &clef);
          const bool clefBit = (f & kClefChangeShown) != 0;
          reached = DrawClef(staff, &previous, &key, &clef,
                             static_cast<int16_t>(x0 + (clefBit ? ScaleToResolution(ClefChangeSpace()) : 0)), advance,
                             clefBit, (f & kKeyChangeShown) != 0);
        }
        if (f & kTimeChangeShown) {
          TimeSignature timeSig{};
          GetMeasureTimeSignature(score, m, &timeSig);
          // The change area ends where the table says, measured from the
          // bar as drawn: the table's own x is another coordinate space.
          const int16_t limit = SaturateToInt16(
              std::trunc(x + TableWidthToOutput(score, static_cast<int64_t>(e.jumpMarkWidth) + e.changeWidth)));
          reached = DrawTimeSignature(
              staff, reached, SaturateToInt16(std::trunc(ReferenceY(staff) - 2 * Spacing(staff))), limit, &timeSig);
        }
        if (m == 0)
          if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
            if (tab->handlers.TabDrawHeader) {
              const Rect area{(*staff)->frame.top, x, (*staff)->frame.bottom, (*staff)->frame.right};
              tab->handlers.TabDrawHeader(staff, &area, 0, static_cast<int16_t>(tab->topOffsetOut + (*staff)->frame.top), 1);
            }
      }
      if ((*staff)->geometry.measureNumberSetting != 0) DrawMeasureNumber(staff, x, m);
    }
  }
  // The bar's jump marks: those that end the previous bar, then its own; a
  // bar style stands in for the plain bar line.
  // On a page the bar line between two systems is drawn twice: the closing
  // one shows what ends the bar before it, the next system's opening one
  // what starts its first bar.
  bool styled = false, styledToo = false;
  const bool beginsSystem = BeginsSystem(score, m);
  const bool betweenSystems = m > 0 && beginsSystem;
  if (m >= 0 && IsStaffShownAtMeasure(staff, m)) {
    const int16_t reference = SaturateToInt16(std::trunc(ReferenceY(staff)));
    // Inside a system neither condition holds, so one call draws both sets of texts. Between
    // systems drawBarLine tells the closing call from the opening one, and each draws its own set.
    if (!(betweenSystems && drawBarLine == 0)) DrawMeasureTexts(score, staff, m, false, &styled, x, reference);
    if (!(betweenSystems && drawBarLine != 0))
      DrawMeasureTexts(score, staff, m, true, &styledToo, x, reference, !(betweenSystems && drawBarLine == 0));
  }
  // A bar line belongs to both neighbours, so it is still drawn when just one of the two measures
  // shows the staff. A bar style from either set of texts replaces it.
  const bool shown = !styled && !styledToo &&
                     (IsStaffShownAtMeasure(staff, m) || (m > 0 && IsStaffShownAtMeasure(staff, m - 1)));
  // Unless the staff asks for bar lines at system starts, none is drawn where a system begins or
  // at the end of the laid-out measures.
  if (drawBarLine && BarLineWidth() != 0 && !(*staff)->geometry.suppressBarLines && shown &&
      ((*staff)->geometry.barLinesAtSystemStarts || (m < laidOut && !beginsSystem))) {
    SetScaledPen(BarLineWidth(), 0, 288, colour);
    // Half the thickness of a staff line. The bar line is lengthened by it at both ends to reach
    // the outer edges of the outermost lines.
    const double h = ScaleToResolutionF(StaffLineWidth()) * 0.25 * 0.5;
    MirrorMoveToF(x, static_cast<float>((*staff)->geometry.systemLineTop - h + 0.5));
    MirrorLineToF(x, static_cast<float>(std::trunc((*staff)->geometry.systemLineBottom + h)));
    if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
      if (tab->handlers.TabDrawBarLine) tab->handlers.TabDrawBarLine(staff, m, x, 0, 0);
  }
  // Not tied to the conditions above, so the separators appear even where the plain bar line is
  // hidden or replaced by a style.
  if (drawBarLine) DrawBandBarSeparators(staff, x);
  return reached;
}

// ---- Bounds -----------------------------------------------------------------------------------

int16_t GetStandardSymbolBounds(StaffHandle staff, int32_t index, Rect32* out) {
  // The result is 1 in every case, so a caller recognises a missing symbol by the empty rectangle.
  if (!out) return 1;
  *out = Rect32{0, 0, 0, 0};
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return 1;
  const StaffGeometry& g = (*staff)->geometry;
  const int32_t x = GetSymbolDisplayX(staff, index);
  const int32_t y = GetSymbolNoteYLayout(staff, index);
  // Bounds are in layout coordinates throughout, matching the layout y fetched above. Rect32 lists
  // left, right, top, bottom, unlike Rect.
  const double spacing = g.layoutLineSpacing, head = g.layoutHeadWidth;
  auto t = [](double v) { return static_cast<int32_t>(std::trunc(v)); };
  if (symbol->pitch >= 0) {
    *out = Rect32{x, t(x + head), t(y - 1 - spacing / 3), t(y + 2 + spacing / 3)};
  } else if (symbol->pitch == -3) {
    *out = Rect32{x, t(x + 2 * head), t(y - 2 * spacing), y};
  } else if (symbol->pitch == -4) {
    ScoreHandle score = (*staff)->score;
    // Pitch -4 is placed at the start of the following measure, not at its own x, and reaches one
    // head width to either side.
    const int32_t next = LayoutXToPageX(score, GetMeasureXStart(score, GetSymbolMeasure(staff, index) + 1));
    *out = Rect32{t(next - head), t(next + head), t(y - 2 * spacing), y};
  } else {
    const int32_t pt = ScaleToResolution(1);
    Rect32 r{x, t(x + head), t(y - spacing - pt), t(y + spacing + pt)};
    const uint32_t d = symbol->duration;
    // The shorter the duration, the taller and wider the box: each step adds one space at the top
    // and a third of a head on the right. A duration of 5040 falls in the third case and gives 2
    // steps, so the top rises by two spaces.
    const int32_t steps = d < 2520 ? 4 : d < 5040 ? 3 : d < 10080 ? 2 : d < 20160 ? 1 : 0;
    r.top = t(r.top - steps * spacing);
    r.right = t(r.right + steps * head / 3);
    *out = r;
  }
  return 1;
}
