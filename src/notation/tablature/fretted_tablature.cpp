/*
 * Draws fretted tablature from the string and fret stored with each note, and answers where its
 * notes, rests and frame lie. InstallFrettedTablatureKind registers the set-up routines.
 * InitFrettedTablature then puts weights, handlers and a neck's strings into the staff's own
 * record and ends by computing the metrics. Drawing and geometry read those stored metrics, so
 * they must be updated after a change of text size, string count, line mode or resolution.
 * Positions exist in two spaces, output and layout, each with its own spacing and top, and the two
 * must not be mixed. The drawing code shares the port's font and colour, so text is measured while
 * its style is still set.
 */
#include "notation/tablature/fretted_tablature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "notation/tablature/fingering_search.h"
#include "notation/tablature/fret_pitches.h"
#include "notation/format_fields.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/note_glyphs.h"
#include "notation/notes/note_values.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/links/symbol_geometry.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "synth/sounds/neck_definitions.h"
#include "text/chords/chord_symbols.h"

namespace {

constexpr char kLetters[] = "abcdefghiklmnopqstuvwxyz";  // no j, r
// The size of the array includes the ending zero, so one is taken off: 24 letters, for frets 0 to
// 23.
constexpr int32_t kLetterCount = sizeof kLetters - 1;
// Where two neighbouring semitones share a step, the second is the one written with a plus in line
// mode 2; semitones 5 and 6 both give step 3.
constexpr uint8_t kStepOfSemitone[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6};
constexpr const char* kNamedFrets[17] = {"0", "1", "2", "3", "#", "4", "5", "6", "7", "8", "9",
                                         "b", "10", "11", "12", "13", "1#"};
// Indexed by string, not by fret, as line mode 4 labels the string.
constexpr const char* kSingleLineLabels[6] = {"0", "1", "2", "3", "4", "4+"};
// A note with an attribute item of this code gets a rounded frame around its label.
constexpr uint8_t kCircleMarkCode = 6;
constexpr uint8_t kDeadNoteShape = 3;

// May be null. Drawing and geometry go through this lookup, while set-up and metrics use the
// staff's own tablature field.
TablatureRecord* Serving(StaffHandle staff) { return TablatureOf(GetStaffTablature(staff)); }

// Labels are texts in the port's font, not music glyphs; they are recorded
// into page pictures like every other text.
void DrawLabel(const char* text) {
  if (!text || !*text) return;
  // Under mirroring the pen first goes back by the text's width, so the text ends where it would
  // otherwise have started.
  if (IsMirrorDrawing()) MoveF(-MeasureUTF8CStringWidth(text), 0);
  DrawUTF8CString(text);
}

// Rounds down for negative a too, where plain division rounds towards zero: -1 by 7 gives -1, not
// 0. b must be positive.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// The result stays in 0 to b - 1 for negative a as well: -1 and 7 give 6.
int32_t PositiveMod(int32_t a, int32_t b) { return ((a % b) + b) % b; }

// Clamped so that loops over the strings stay inside the record's array whatever count is stored.
int16_t Strings(const TablatureRecord* tab) { return std::clamp<int16_t>(tab->stringCount, 0, kMaxTablatureStrings); }

// The capo in semitones: line mode 2 counts it in diatonic steps.
int32_t CapoSemitones(const TablatureRecord* tab) {
  // A diatonic capo of 3 is 5 semitones; in the other modes 3 means 3.
  return tab->lineMode == 2 ? DiatonicToChromatic(tab->capo) : tab->capo;
}

// The y of the first line, in output or layout coordinates; each space has its own frame and its
// own offset.
float Top(StaffHandle staff, const TablatureRecord* tab, bool output) {
  if (output) return static_cast<float>((*staff)->frame.top + tab->topOffsetOut);
  return static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
}

}  // namespace

// The mark alone is not enough: the tablature must also have harmonicsByHead set to 1.
bool IsHarmonicNote(StaffHandle staff, const StaffSymbol* symbol) {
  const TablatureRecord* tab = Serving(staff);
  return tab && symbol && tab->harmonicsByHead == 1 && (symbol->markByte == 2 || symbol->markByte == 13);
}

// The sounding pitch of a fret, or 0 without a tablature or for a string out of range. With an
// open pitch of 60, a first fret of 0 and a capo of 2, fret 3 gives 65.
int16_t FrettedPitchOfPosition(StaffHandle staff, int16_t string, int16_t fret) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || string < 0 || string >= Strings(tab)) return 0;
  const TablatureString& s = tab->strings[string];
  // A short string that starts at or above the capo is not under it, as the
  // fingering search counts it.
  const int32_t capo = CapoSemitones(tab);
  int32_t pitch = s.openPitch + fret + (s.firstFret >= capo ? 0 : capo);
  // Frets of a short string are numbered from its firstFret, so that much comes off again; the
  // open string has nothing to take off. With an open pitch of 67, a first fret of 5 and a capo of
  // 2, fret 7 gives 69 and fret 0 gives 67.
  if (fret > 0) pitch -= s.firstFret;
  return static_cast<int16_t>(pitch);
}

// Takes the first string in index order whose range holds the pitch, even if a later one would
// also do. On false, string and fret are left as they were, so a caller must not use them.
bool FrettedPositionOfPitch(StaffHandle staff, int32_t pitch, int16_t* string, int16_t* fret) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab) return false;
  for (int16_t s = 0; s < Strings(tab); ++s) {
    const TablatureString& st = tab->strings[s];
    // The upper end is excluded: an open pitch of 60 with 12 frets and no capo covers 60 to 71.
    if (st.openPitch + tab->capo <= pitch && pitch < st.openPitch + st.fretCount) {
      *string = s;
      *fret = static_cast<int16_t>(pitch - st.openPitch - tab->capo);
      return true;
    }
  }
  return false;
}

// Line mode 1 draws at most six lines however many strings there are, and line mode 4 draws a
// single one.
int16_t FrettedLineCount(const TablatureRecord* tab) {
  if (!tab) return 0;
  if (tab->lineMode == 1) return std::min<int16_t>(Strings(tab), 6);
  if (tab->lineMode == 4) return 1;
  return Strings(tab);
}

int16_t FrettedStringLine(const TablatureRecord* tab, int16_t string, bool output) {
  if (!tab || string < 0) return 0;
  // Six lines have indices 0 to 5, so 6 is one spacing below the last. String 6 gets there by its
  // own number and the later ones by this test, so all the extra strings share that row.
  if (tab->lineMode == 1 && string >= 7) return 6;
  if (tab->lineMode == 4) return output ? 0 : 1;
  return string;
}

// Writes at most kFretLabelSize bytes, so out must hold that many. Without a tablature the mode is
// 0 and the fret is written as a plain number, so the cases that read tab are reached only when it
// exists.
void FormatFretLabel(StaffHandle staff, char* out, int16_t fret, int16_t string) {
  out[0] = 0;
  const TablatureRecord* tab = Serving(staff);
  const int32_t mode = tab ? tab->lineMode : 0;
  switch (mode) {
    case 1: {
      // Past the alphabet's letters the fret is written as a number.
      if (fret < 0 || fret >= kLetterCount) {
        std::snprintf(out, kFretLabelSize, "%d", fret);
        return;
      }
      const char letter = kLetters[fret];
      // The precision cuts the row of slashes to string - 6 characters: string 8 at fret 2 gives
      // "//c".
      if (string >= 7 && string <= 9) {
        std::snprintf(out, kFretLabelSize, "%.*s%c", string - 6, "///", letter);
      } else if (string >= 10) {
        // From string 10 on a number replaces the slashes, and an open string is the number alone:
        // string 10 gives "4" when open and "4c" at fret 2.
        if (fret == 0) std::snprintf(out, kFretLabelSize, "%d", string - 6);
        else std::snprintf(out, kFretLabelSize, "%d%c", string - 6, letter);
      } else {
        std::snprintf(out, kFretLabelSize, "%c", letter);
      }
      return;
    }
    // The fret is counted in semitones from the capo, turned into a diatonic step, and the capo's
    // steps are taken off again. With a capo of 1, first is 2; fret 1 makes n 3, which is step 1,
    // so the label is "0+", and fret 2 makes n 4 and the label "1".
    case 2: {
      const int32_t c = tab->capo;
      // Each of the steps 0 to 6 occurs in the table, so the loop stops before 12.
      int32_t first = 0;
      while (first < 12 && kStepOfSemitone[first] != PositiveMod(c, 7)) ++first;
      const int32_t n = fret + 12 * FloorDiv(c, 7) + first;
      const int32_t r = PositiveMod(n, 12);
      const int32_t label = kStepOfSemitone[r] + 7 * FloorDiv(n, 12) - c;
      // The test r > 0 comes first because it keeps the index r - 1 inside the table.
      const bool plus = r > 0 && kStepOfSemitone[r] == kStepOfSemitone[r - 1];
      std::snprintf(out, kFretLabelSize, "%d%s", label, plus ? "+" : "");
      return;
    }
    // The table shifts the numbers: fret 5 reads "4". Past its end the count goes on with fret -
    // 3, so fret 17 reads "14".
    case 3:
      if (fret >= 0 && fret <= 16) std::snprintf(out, kFretLabelSize, "%s", kNamedFrets[fret]);
      else std::snprintf(out, kFretLabelSize, "%d", fret - 3);
      return;
    case 4:
      std::snprintf(out, kFretLabelSize, "%s", string >= 0 && string <= 5 ? kSingleLineLabels[string] : "?");
      return;
    default:
      std::snprintf(out, kFretLabelSize, "%d", fret);
      return;
  }
}

// Writes the label and returns whether it is to be framed. A null symbol leaves an empty text and
// returns false.
bool FormatNoteFret(StaffHandle staff, const StaffSymbol* symbol, char* out) {
  out[0] = 0;
  if (!symbol) return false;
  // The bytes are read as signed, so a stored 0xFF becomes -1, which fails the range test below
  // and gives "?".
  const int16_t fret = static_cast<int8_t>(symbol->fretting[0]);
  const int16_t string = static_cast<int8_t>(symbol->fretting[1]);
  if (fret >= 0 && fret <= 100) {
    char label[kFretLabelSize];
    FormatFretLabel(staff, label, fret, string);
    // The precision limits the label to 20 characters, so with both brackets and the ending zero
    // at most 23 bytes are needed.
    if (IsHarmonicNote(staff, symbol)) std::snprintf(out, kFretLabelSize, "<%.20s>", label);
    else std::snprintf(out, kFretLabelSize, "%s", label);
  } else {
    std::snprintf(out, kFretLabelSize, "?");
  }
  const SymbolAttributeRecord* record = GetAttributeRecordOfSymbol(staff, symbol);
  const int32_t count = record ? CountRecordItems(record) : 0;
  for (int32_t i = 0; i < count; ++i)
    if (const AttributeItem* item = GetAttributeItem(record, i); item && item->code == kCircleMarkCode) return true;
  return false;
}

// The width is in the port's output units, measured in the note style. Text size and face are 0
// afterwards, so a caller in the middle of drawing text must set its style again.
int16_t GetFretLabelWidth(StaffHandle staff, const StaffSymbol* symbol) {
  char text[kFretLabelSize];
  FormatNoteFret(staff, symbol, text);
  SetTablatureNoteStyle(staff, symbol);
  const int16_t width = CStringWidth(text);
  TextSize(0);
  TextFace(0);
  return width;
}

// ---- Metrics ----------------------------------------------------------------------------

void UpdateFrettedTablatureMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
  // Lines stand one unit further apart than the text size, or 13 apart when no size is set. Size 9
  // gives 10, which at a resolution of 144 is an output spacing of 20.
  const int32_t p = tab->noteStyle.tsSize == 0 ? 13 : tab->noteStyle.tsSize + 1;
  ScoreHandle score = (*staff)->score;
  const int32_t zoom = score && *score ? (*score)->resolutionH : 72;
  tab->lineSpacingOut = static_cast<float>(GetResolution()) * p / 72.0f;
  tab->lineSpacingLayout = score && *score ? static_cast<float>(p) * zoom / 72.0f : 1.0f;
  // A tablature without strings has no body.
  const int32_t gaps = tab->lineMode == 4 ? 0 : std::max(0, Strings(tab) - 1);
  // The heights are rounded from the exact spacing times the gaps, so rounding does not add up
  // from line to line. Six strings with a spacing of 20 give 5 gaps and 100.
  tab->bodyHeightOut = SaturateToInt16(std::lround(tab->lineSpacingOut * gaps));
  tab->bodyHeightLayout = SaturateToInt16(std::lround(tab->lineSpacingLayout * gaps));
  // These two stay in unscaled units, unlike the output and layout values above.
  tab->stringSpacing = static_cast<int16_t>(p);
  tab->height = static_cast<int16_t>(p * gaps);
}

int16_t GetFrettedBodyHeight(StaffHandle staff, uint8_t addHalfSpacing) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab) return 0;
  const float lines = static_cast<float>(std::max(0, FrettedLineCount(tab) - 1));
  return SaturateToInt16(std::lround(lines * tab->lineSpacingOut + (addHalfSpacing ? tab->lineSpacingOut / 2 : 0.0f)));
}

namespace {

// One calculation for both spaces, so drawing and layout place a note by the same rule. With the
// top at 100 and a spacing of 20, string 3 lies at 160 plus the vertical shift.
int16_t NoteYAt(StaffHandle staff, const StaffSymbol* symbol, uint8_t* kind, bool output) {
  const TablatureRecord* tab = Serving(staff);
  if (!staff || !*staff || !tab || !symbol) return 0;
  if (kind) *kind = 2;
  const float spacing = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  const float top = Top(staff, tab, output);
  // Symbols with a negative pitch have no string to go by and take a fixed place two spacings
  // below the top.
  if (symbol->pitch < 0) return SaturateToInt16(std::lround(top + 2 * spacing));
  const int16_t line = FrettedStringLine(tab, static_cast<int8_t>(symbol->fretting[1]), output);
  const float shift = output ? static_cast<float>(ScaleToResolution(tab->verticalShift))
                             : static_cast<float>(ScaleToScoreResolution((*staff)->score, tab->verticalShift));
  return SaturateToInt16(std::lround(top + line * spacing + shift));
}

}  // namespace

int16_t FrettedNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return NoteYAt(staff, symbol, kind, true);
}

int16_t FrettedNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return NoteYAt(staff, symbol, kind, false);
}

// Returns 1 with the bounds in out. A symbol this tablature gives no bounds returns 0 with an
// empty rectangle, while missing arguments return 0 with out untouched.
int16_t GetFrettedSymbolBounds(StaffHandle staff, int32_t index, Rect32* out) {
  const TablatureRecord* tab = Serving(staff);
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!tab || !symbol || !out) return 0;
  *out = {};
  const float s = tab->lineSpacingLayout;
  const int32_t x = GetSymbolDisplayX(staff, index);
  if (symbol->pitch >= 0) {
    const int32_t y = NoteYAt(staff, symbol, nullptr, false);
    // The label is measured in output units, so its width is brought back to 72 per inch before
    // going to the score's resolution: 50 at 300 becomes 12. The lower limit of 1 prevents a
    // division by zero.
    const int32_t w = ScaleToScoreResolution((*staff)->score, GetFretLabelWidth(staff, symbol) * 72 /
                                                                  std::max<int16_t>(GetResolution(), 1));
    *out = {x, x + w, static_cast<int32_t>(y - s / 2), static_cast<int32_t>(y + s / 2)};
    return 1;
  }
  if (symbol->pitch == -1 && (tab->displayBits & kTabOwnRests)) {
    const int32_t head = static_cast<int32_t>((*staff)->geometry.layoutHeadWidth);
    const int32_t y = NoteYAt(staff, symbol, nullptr, false);
    const int32_t staffSpace = static_cast<int32_t>((*staff)->geometry.layoutLineSpacing);
    const int32_t one = ScaleToScoreResolution((*staff)->score, 1);
    int32_t right = x + head;
    // Each limit the duration lies under widens the box by a third of a head: 5040 is under two of
    // them, 2520 under three.
    for (int32_t limit : {20160, 10080, 5040, 2520})
      if (static_cast<int32_t>(symbol->duration) < limit) right += head / 3;
    *out = {x, right, y - staffSpace - one - staffSpace, y + staffSpace + one};
    return 1;
  }
  return 0;
}

namespace {

void Frame(StaffHandle staff, bool output, int32_t* top, int32_t* bottom) {
  const TablatureRecord* tab = Serving(staff);
  const float s = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  const float t = Top(staff, tab, output);
  const float lines = static_cast<float>(std::max(0, FrettedLineCount(tab) - 1));
  *top = static_cast<int32_t>(t - s / 2);
  *bottom = static_cast<int32_t>(t + lines * s + s / 2);
}

void FrettedFrameLayout(StaffHandle staff, Rect32* out) {
  if (!Serving(staff) || !out) return;
  int32_t top = 0, bottom = 0;
  Frame(staff, false, &top, &bottom);
  // Rect32 is filled as left, right, top, bottom, but Rect below as top, left, bottom, right; the
  // two initialisers cannot be exchanged.
  const Rect32& f = (*staff)->geometry.layoutFrame;
  *out = {f.left, f.right, top, bottom};
}

void FrettedFrame(StaffHandle staff, Rect* out) {
  if (!Serving(staff) || !out) return;
  int32_t top = 0, bottom = 0;
  Frame(staff, true, &top, &bottom);
  const Rect& f = (*staff)->frame;
  *out = {static_cast<int16_t>(top), f.left, static_cast<int16_t>(bottom), f.right};
}

int16_t AnswerZero(StaffHandle, int32_t, uint8_t) { return 0; }
int16_t PositionsDiffer(StaffHandle) { return 1; }

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------

void DrawFrettedTablatureLines(StaffHandle staff, const Rect*, const Rect* lines, int16_t topY, uint8_t leftEdge) {
  TablatureRecord* tab = Serving(staff);
  if (!tab || !lines) return;
  UpdateFrettedTablatureMetrics(staff);
  // Fetched again after the update, so the count and spacing below come from the current record.
  tab = Serving(staff);
  const int16_t count = FrettedLineCount(tab);
  if (count <= 0) return;
  const float thickness = ScaleToResolutionF(StaffLineWidth() / 4.0f);
  const int32_t savedColour = GetForeColorIndex();
  ForeColorIndex(tab->lineColour);
  const float s = tab->lineSpacingOut;
  // A single line has no height for an edge to span.
  if (leftEdge && count > 1) {
    SetScaledPen(StaffLineWidth(), 1, 288, tab->lineColour);
    MirrorMoveToF(lines->left, topY);
    MirrorLineToF(lines->left, topY + (count - 1) * s);
  }
  for (int16_t i = 0; i < count; ++i)
    DrawStaffLineSegment(staff, lines->left, static_cast<float>(lines->right - lines->left), tab->lineColour,
                         topY + i * s, thickness);
  ForeColorIndex(savedColour);
}

void DrawFrettedBarLine(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || BarLineWidth() == 0 || (*staff)->geometry.suppressBarLines) return;
  // The measure before counts too, so the line that closes the last shown measure is still drawn.
  if (!IsStaffShownAtMeasure(staff, measure) && !(measure > 0 && IsStaffShownAtMeasure(staff, measure - 1))) return;
  float top = y1, bottom = y2;
  // Equal ends mean that no extent was given, so the line spans the tablature's own body.
  if (y1 == y2) {
    top = Top(staff, tab, true);
    bottom = top + GetFrettedBodyHeight(staff, 0);
  }
  const int32_t savedColour = GetForeColorIndex();
  SetScaledPen(BarLineWidth(), 1, 288, tab->lineColour);
  MirrorMoveToF(x, top);
  MirrorLineToF(x, bottom);
  PenNormal();
  ForeColorIndex(savedColour);
}

void DrawFrettedTablatureHeader(StaffHandle staff, const Rect* rect, int32_t tick, int16_t topY, uint8_t drawTime) {
  // The header belongs to the very start of the score; at any other tick nothing is drawn.
  if (!staff || !*staff || !rect || tick != 0) return;
  UpdateFrettedTablatureMetrics(staff);
  const TablatureRecord* tab = Serving(staff);
  if (!tab) return;
  const TablatureRecord t = *tab;  // drawing may move the record
  SetTablatureHeaderStyle(staff);
  const float s = t.lineSpacingOut;
  float x = rect->left;
  char text[64];
  if (t.showCapo && t.capo != 0) {
    std::snprintf(text, sizeof text, "Capo %d", t.capo);
    MirrorMoveToF(x + ScaleToResolution(2), topY - s);
    DrawLabel(text);
  }
  const int16_t lines = FrettedLineCount(&t);
  if (t.showTabLetters) {
    const float y0 = topY + s + (lines * s - ScaleToResolution(60)) / 2;
    const char* letters[3] = {"T", "A", "B"};
    for (int i = 0; i < 3; ++i) {
      MirrorMoveToF(x + ScaleToResolution(4), y0 + ScaleToResolution(18 * i));
      DrawLabel(letters[i]);
    }
    x += CStringWidth("T");
  }
  if (t.showStringNames) {
    FontInfoF info{};
    GetFontInfo(&info);
    for (int16_t i = 0; i < Strings(&t); ++i) {
      char name[32];
      FormatNoteName(t.strings[i].openPitch, 0, 1, name);
      // Half the ascent below the line puts the middle of the name roughly on the line.
      MirrorMoveToF(x + ScaleToResolution(8), topY + FrettedStringLine(&t, i, true) * s + info.ascent / 2);
      DrawLabel(name);
    }
    x += ScaleToResolution(16);
  }
  x += ScaleToResolution(8);
  // Only a tablature staff that does not show the staff above carries its own time signature here.
  if (drawTime && (*staff)->kind == kTablatureStaff && !(t.displayBits & kTabShowStaffAbove)) {
    TimeSignature timeSig{};
    GetMeasureTimeSignature((*staff)->score, FindMeasureAtTime((*staff)->score, tick), &timeSig);
    DrawTimeSignature(staff, static_cast<int16_t>(x + ScaleToResolution(6)),
                      SaturateToInt16(std::lround(topY + GetFrettedBodyHeight(staff, 0) / 2.0f)), -9999, &timeSig);
  }
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

void DrawFrettedMeasureStart(StaffHandle staff, int32_t measure, int16_t x) {
  const TablatureRecord* tab = Serving(staff);
  // Measure 0 is left out because the header draws its time signature at tick 0. Later measures
  // need the flag in their attributes.
  if (!tab || measure <= 0 || !(GetMeasureAttributeFlags(staff, measure) & 16)) return;
  const int32_t saved = GetForeColorIndex();
  if ((*staff)->geometry.colorIndex >= 0) ForeColorIndex((*staff)->geometry.colorIndex);
  TimeSignature timeSig{};
  GetMeasureTimeSignature((*staff)->score, measure, &timeSig);
  DrawTimeSignature(staff, static_cast<int16_t>(x + ScaleToResolution(6)),
                    SaturateToInt16(std::lround(Top(staff, tab, true) + GetFrettedBodyHeight(staff, 0) / 2.0f)), -9999,
                    &timeSig);
  ForeColorIndex(saved);
}

void DrawFrettedTablatureNote(StaffHandle staff, int16_t x, int16_t, int32_t index, const StaffSymbol* symbol,
                              uint8_t) {
  const TablatureRecord* found = Serving(staff);
  if (!staff || !*staff || !found || !symbol) return;
  // Copied like the header's record, so the values stay valid while drawing goes on.
  const TablatureRecord tab = *found;
  const float s = tab.lineSpacingOut;
  const float top = Top(staff, &tab, true);
  const bool ownStaff = (*staff)->kind == kTablatureStaff && !(tab.displayBits & kTabShowStaffAbove);
  SetTablatureNoteStyle(staff, symbol);
  if (symbol->pitch < 0) {
    if (symbol->pitch == -1 && (tab.displayBits & kTabOwnRests)) {
      SetStaffMusicFont(staff, 72);
      DrawDurationGlyphs(x, SaturateToInt16(std::lround(top + s)), static_cast<int32_t>(symbol->duration), 72);
    } else if (symbol->pitch == -3 && ownStaff) {
      SetStaffMusicFont(staff, 72);
      MirrorMoveToF(x, top + Strings(&tab) * s / 2);
      MirrorDrawGlyph(212);
    }
  } else {
    char text[kFretLabelSize];
    const bool circled = FormatNoteFret(staff, symbol, text);
    const int16_t string = static_cast<int8_t>(symbol->fretting[1]);
    // A note without a fret or string keeps this y, so its "?" stands at the first line.
    float y = top;
    if (static_cast<int8_t>(symbol->fretting[0]) >= 0 && string >= 0) {
      y = GetTablatureNoteY(staff, index);
      if (tab.lineMode == 1 && string > 5) {
        // Bass courses of one chord stack below the staff, one spacing each.
        for (int32_t i = index - 1; i >= 0; --i) {
          const StaffSymbol* prev = GetStaffSymbol(staff, i);
          // The flag on the previous symbol ties it to the next one, so the walk back ends where
          // the chord begins. For strings 2, 7 and 8 in that order, the last note finds one bass
          // course before it and moves down one spacing.
          if (!prev || !(prev->flags & chordNext)) break;
          if (static_cast<int8_t>(prev->fretting[1]) > 5) y += s;
        }
      }
    }
    // Measured before the music font may be set below, as that would change the result.
    const int16_t width = CStringWidth(text);
    const Rect box{SaturateToInt16(std::lround(y - s / 2 + 2)), x, SaturateToInt16(std::lround(y + s / 2)),
                   static_cast<int16_t>(x + width)};
    BackColor(30);
    // Clears the lines behind the label with a small margin on each side; it has to come before
    // the text, or it would wipe the label out.
    if (tab.eraseBehindLabels) {
      Rect erase = box;
      erase.left = static_cast<int16_t>(erase.left - ScaleToResolution(2));
      erase.right = static_cast<int16_t>(erase.right + ScaleToResolution(2));
      MirrorEraseRect(&erase);
    }
    // The glyph takes the place of the fret, but the box keeps the width of the fret's text, so
    // the frame and marks around it do not move.
    if (symbol->markByte == kDeadNoteShape) {
      SetStaffMusicFont(staff, (*staff)->staffSize);
      MirrorMoveToF(box.left, box.top + ScaleToResolution(5));
      MirrorDrawGlyph(192);
    } else {
      float baseline = box.bottom;
      // Letters such as g, p and q reach below the baseline, so it is raised by the descent to
      // keep them inside the box.
      if (tab.lineMode == 1) {
        FontInfoF info{};
        GetFontInfo(&info);
        baseline -= info.descent;
      }
      MirrorMoveToF(box.left, baseline);
      DrawFretText(text);
    }
    if (circled) {
      const int16_t three = static_cast<int16_t>(ScaleToResolution(3));
      const Rect oval{static_cast<int16_t>(box.top - three), static_cast<int16_t>(box.left - three),
                      static_cast<int16_t>(box.bottom + three), static_cast<int16_t>(box.right + three)};
      // Corners as wide and high as the rectangle itself turn it into an oval.
      MirrorFrameRoundRect(&oval, static_cast<int16_t>(oval.right - oval.left),
                           static_cast<int16_t>(oval.bottom - oval.top));
    }
    // With stems in either direction this loop draws no dots.
    if ((tab.displayBits & kTabShowNotes) && !(tab.displayBits & (kTabStems | kTabStemsDown))) {
      const int16_t dots = GetNoteDotCount(staff, symbol);
      float dx = box.right + ScaleToResolution(1);
      for (int16_t d = 0; d < dots; ++d) {
        MirrorMoveToF(dx, box.bottom);
        DrawLabel(".");
        dx += CStringWidth(".") + ScaleToResolution(1);
      }
    }
    // Gets the label's two edges and the final y, so marks and links follow a bass course that was
    // moved down.
    DrawNoteGroup(staff, x, static_cast<int16_t>(x + width), true, SaturateToInt16(std::lround(y)), index, symbol, true,
                  symbol->attrIndex, tab.drawTechniqueMarks != 0, tab.drawLinks != 0);
  }
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

void DrawFrettedGraceFrets(StaffHandle staff, int16_t x, uint8_t, int16_t, int32_t, const StaffSymbol* symbol,
                           int16_t) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || !symbol) return;
  int16_t belowCount = 0, aboveCount = 0;
  SymbolMarkItem below[kMaxSymbolMarks], above[kMaxSymbolMarks];
  // Each array holds kMaxSymbolMarks entries, which is why the loops below limit the counts before
  // reading.
  if (!CollectSymbolMarks(staff, symbol, 0, false, &belowCount, &aboveCount, below, above)) return;
  const int16_t fret = static_cast<int8_t>(symbol->fretting[0]);
  const int16_t string = static_cast<int8_t>(symbol->fretting[1]);
  const int32_t lineMode = tab->lineMode;
  SetTablatureLabelStyle(staff, symbol);
  const float y = NoteYAt(staff, symbol, nullptr, true);
  // The first mark's colour serves its whole group; 0 keeps the current colour.
  const auto colourOf = [&](const SymbolMarkItem& first) {
    if (first.colour != 0) ForeColorIndex(first.colour);
  };
  if (belowCount > 0) {
    std::string text;
    for (int16_t i = 0; i < std::min<int16_t>(belowCount, kMaxSymbolMarks); ++i) {
      const int16_t interval = below[i].code;
      char label[kFretLabelSize];
      int16_t s = string, f = static_cast<int16_t>(fret + interval);
      // In line mode 4 a label names a string, so adding to the fret is not enough: the new pitch
      // is looked up for its string, and a mark whose pitch no string covers is skipped.
      if (lineMode == 4 && !FrettedPositionOfPitch(staff, symbol->pitch + interval, &s, &f)) continue;
      FormatFretLabel(staff, label, f, s);
      if (!text.empty()) text += ",";
      text += label;
    }
    colourOf(below[0]);
    // Moved left by its own width so that the text ends at x, in front of the note.
    MirrorMoveToF(x - CStringWidth(text.c_str()), y);
    DrawLabel(text.c_str());
  }
  if (aboveCount > 0) {
    std::string text;
    for (int16_t i = 0; i < std::min<int16_t>(aboveCount, kMaxSymbolMarks); ++i) {
      const int32_t f = fret + above[i].code;
      // A mark that would fall below the open string is dropped. The rest are plain numbers in
      // every line mode: fret 5 with a code of 2 gives "7".
      if (f < 0) continue;
      if (!text.empty()) text += ",";
      text += std::to_string(f);
    }
    colourOf(above[0]);
    MirrorMoveToF(x + ScaleToResolution(8), y);
    DrawLabel(text.c_str());
  }
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

// Moves the point passed in x and y to the mark's place, so both must hold the note's position on
// entry.
void PlaceFrettedTechniqueMark(uint8_t outputResolution, StaffHandle staff, const StaffSymbol* symbol, const void* mark,
                               float* x, float* y) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || !symbol || !mark || !x || !y) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(mark);
  // The place is in the top three bits and counts only if the low five are zero: 0x60 gives 3, to
  // the right of the label, while 0x61 gives -1 and only the sideways offset applies.
  const int32_t code = (bytes[1] & 0x1F) == 0 ? bytes[1] >> 5 : -1;
  const auto scale = [&](float v) {
    return outputResolution ? ScaleToResolutionF(v)
                            : static_cast<float>(ScaleToScoreResolution((*staff)->score, static_cast<int32_t>(v)));
  };
  const float dx = scale(static_cast<int8_t>(bytes[2]));
  // The offset is signed and subtracted from y below, so a positive one raises the mark.
  const float dy = scale(static_cast<int8_t>(bytes[3]));
  const float s = outputResolution ? tab->lineSpacingOut : tab->lineSpacingLayout;
  const float w = static_cast<float>(GetFretLabelWidth(staff, symbol));
  const float top = Top(staff, tab, outputResolution != 0);
  switch (code) {
    case 0: *x += w / 2; *y -= s / 2; *y += scale(-6) - dy; break;
    case 1: *x += dx - scale(8); *y -= dy; break;
    case 2: *x += w / 2; *y += s - dy; break;
    case 3: *x += w + dx + scale(7); *y -= dy; break;
    // Here and in case 6, y is set from the tablature's edge instead of being shifted, so these
    // marks line up whatever string the note is on.
    case 4: *x += w / 2; *y = top - s / 2 - dy; break;
    case 6:
      *x += w / 2;
      *y = top + std::max(0, FrettedLineCount(tab) - 1) * s + s / 2 - dy;
      break;
    default: *x += dx; break;
  }
}

// ---- Set-up -----------------------------------------------------------------------------

void CopyNeckToTablature(const NeckDefinition& neck, TablatureRecord* tab) {
  if (!tab) return;
  tab->subType = neck.id;
  tab->transpose = neck.transpose;
  tab->lineMode = static_cast<int8_t>(neck.mode);
  tab->stringCount = std::clamp<int16_t>(neck.stringCount, 0, kMaxTablatureStrings);
  // Every slot is overwritten, also those past stringCount, so nothing of an earlier neck remains.
  for (int32_t i = 0; i < kMaxTablatureStrings; ++i)
    tab->strings[i] = {neck.strings[i].pitch, neck.strings[i].fretCount, neck.strings[i].firstFret};
}

void ApplyNeckDefinition(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
  // When no neck is found for the id, the strings stay as they are; the metrics are updated either
  // way.
  if (const NeckDefinition* neck = GetNeckDefinition(FindNeckById(tab->subType))) CopyNeckToTablature(*neck, tab);
  UpdateFrettedTablatureMetrics(staff);
}

void InstallFrettedTablatureHandlers(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
  // The handlers go into the staff's own record, so each tablature has its own set.
  TablatureKindHandlers& h = tab->handlers;
  h.TabDrawHeader = DrawFrettedTablatureHeader;
  h.TabDrawMeasureStart = DrawFrettedMeasureStart;
  h.TabDrawLines = DrawFrettedTablatureLines;
  h.TabDrawBarLine = DrawFrettedBarLine;
  h.TabDrawNote = DrawFrettedTablatureNote;
  h.TabUpdateMetrics = UpdateFrettedTablatureMetrics;
  h.TabGetBodyHeight = GetFrettedBodyHeight;
  h.TabAssignStrings = ComputeTablatureFingering;
  h.TabNoteY = FrettedNoteY;
  h.TabNoteYLayout = FrettedNoteYLayout;
  h.SubTypeChordLayout = AnswerZero;
  h.TabGetSymbolBounds = GetFrettedSymbolBounds;
  h.TabGetFrameLayout = FrettedFrameLayout;
  h.TabGetFrame = FrettedFrame;
  h.TabPitchOfPosition = FrettedPitchOfPosition;
  h.TabDrawNoteExtras = DrawFrettedGraceFrets;
  h.TabPlaceTechniqueMark = PlaceFrettedTechniqueMark;
  h.Reserved26 = PositionsDiffer;
}

void InitFrettedTablature(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
  // Has to precede ApplyNeckDefinition, which looks the neck up by this id.
  tab->subType = kFrettedTablature;
  std::copy(std::begin(kDefaultFingeringWeights), std::end(kDefaultFingeringWeights), tab->fingeringWeights);
  InstallFrettedTablatureHandlers(staff);
  ApplyNeckDefinition(staff);
}

void InstallFrettedTablatureKind() {
  // Starts from the procs already in the table, so entries for other kinds survive when it is
  // installed again below.
  TablatureKindProcs procs = TablatureKindTable().IsInstalled() ? TablatureKindTable().Get() : TablatureKindProcs{};
  // A repeated call ends here and leaves the table as it is.
  if (procs.InstallFrettedTablatureHandlers == InstallFrettedTablatureHandlers) return;
  procs.InitFrettedTablature = InitFrettedTablature;
  procs.InstallFrettedTablatureHandlers = InstallFrettedTablatureHandlers;
  if (TablatureKindTable().IsInstalled()) TablatureKindTable().Uninstall();
  TablatureKindTable().Install(procs);
}
