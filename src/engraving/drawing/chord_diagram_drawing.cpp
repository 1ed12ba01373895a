/*
 * Draws the chord diagrams attached to a staff and keeps their horizontal places while the music's
 * spacing changes. DrawChordDiagram turns a start tick and its x into a scroll and sets the shared
 * page placement. DrawStaffChordDiagrams then picks the objects in the tick range, asks
 * GetStaffChordDiagramRect for each rectangle and passes fretted ones to the grid drawing and
 * keyboard ones elsewhere. The grid drawing measures its texts first, because the string and fret
 * spacings are what the texts leave over. SaveDiagramAnchors and RestoreDiagramAnchors must be
 * called in pairs, since a shared nesting count decides which pair does the work.
 */
#include "engraving/drawing/chord_diagram_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/shapes.h"
#include "score/objects/chord_storage.h"
#include "score/objects/object_anchors.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "synth/sounds/neck_definitions.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_grid.h"
#include "text/chords/chord_symbols.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int32_t kPositionUnits = 32;  // by-position lefts are x in 1/32 units
// The grid's measures until the score format names them: pen in quarter
// points, nut in points, the rest in percent.
constexpr int32_t kGridPenWidth = 2;
constexpr int32_t kNutHeight = 3;
// Marks, names and position numbers are percentages of the text unit, which is a sixth or seventh
// of the height. Dots and barres are percentages of the fret spacing: at a spacing of 20 a dot is
// 16 high and a barre 12.
constexpr int32_t kMarkPercent = 100;
constexpr int32_t kDotPercent = 80;
constexpr int32_t kBarrePercent = 60;
constexpr int32_t kPositionPercent = 100;
constexpr int32_t kNamePercent = 100;
// Counts the fret spaces, so the grid has one more horizontal line than this.
constexpr int32_t kFrets = 5;
// Room for a name transposed and converted to UTF-8.
constexpr int32_t kNameBuffer = 3 * kChordNameSize;

// Depth of saves not yet restored. Only the step from 0 to 1 writes anchors, and only the restore
// made at depth 1 moves objects.
int32_t gAnchorNesting = 0;

// While a page draws its staves, layout distances are drawn at the page's
// factor: the anchored rectangles are scaled about the x of the first tick.
struct PagePlacement {
  // Set only while DrawChordDiagram runs; otherwise the rectangles are returned without shift or
  // scaling.
  bool active;
  // The fixed point of the scaling: the x at which the first tick is drawn.
  int32_t originX;
  double factor;
  int32_t shift;  // the part of the scroll below 0, which the view rectangles cannot take
};
// Read by GetStaffChordDiagramRect, and put back to its earlier value by DrawChordDiagram when it
// ends.
PagePlacement gPlacement{};

// Gives 1.0, meaning no scaling, for a missing score, a score outside page view, one without a
// document, or a factor that is not positive.
double PageFactor(ScoreHandle score) {
  if (!score || !*score || !IsScorePageView(score) || !(*score)->document) return 1.0;
  const double f = GetPageViewFactor((*score)->document);
  return f > 0 ? f : 1.0;
}

int16_t ScaleAbout(int32_t v, int32_t origin, double factor) {
  return SaturateToInt16(std::llround(origin + (v - origin) * factor));
}

// The dots' colours, ours: the root red, thirds blue, fifths green, sevenths
// orange, the other intervals grey; pitch classes around the colour wheel.
struct DotColour {
  uint32_t rgb;
  // The letter or digit written in the dot; 0 leaves the dot blank.
  char label;
  // True for a white label, false for a black one.
  bool white;
};
// Indexed by semitones above the root. Neighbouring entries can share a digit, as 3 and 4
// semitones are both labelled 3 and differ only in shade.
constexpr DotColour kIntervalColours[12] = {
    {0xD01C1C, 'R', true},  {0x8C8C8C, '2', true}, {0x6E6E6E, '2', true}, {0x5A8FE0, '3', true},
    {0x1F4FB8, '3', true},  {0xA8A8A8, '4', false}, {0x7FBF5F, '5', false}, {0x2E8B3E, '5', true},
    {0xB4B4B4, '6', false}, {0x909090, '6', true}, {0xE8902A, '7', false}, {0xB85C00, '7', true},
};
// Indexed by semitones above C. The five pitch classes between the natural notes have no label.
constexpr DotColour kPitchColours[12] = {
    {0xE02020, 'C', true},  {0xE8601C, 0, true},    {0xF0A020, 'D', false}, {0xE0C81C, 0, false},
    {0xC8D820, 'E', false}, {0x60C030, 'F', false}, {0x20A060, 0, true},    {0x20A8A8, 'G', false},
    {0x2078D0, 0, true},    {0x3048C0, 'A', true},  {0x7038B8, 0, true},    {0xB030A0, 'B', true},
};
constexpr uint32_t kDarkBarre = 0x505050;
constexpr int16_t kDotLabelFont = 20;
constexpr uint8_t kBoldFace = 1;

RGBColor ToRgb(uint32_t rgb) {
  RGBColor c;
  UnpackRGB24(rgb, &c);
  return c;
}

// The double remainder folds negative indices into the table too: -3 gives 9, where a single %
// would give -3 and read before the array. Either output pointer may be null.
RGBColor FromTable(const DotColour (&table)[12], int32_t i, char* label, bool* white) {
  const DotColour& d = table[((i % 12) + 12) % 12];
  if (label) *label = d.label;
  if (white) *white = d.white;
  return ToRgb(d.rgb);
}

bool LeftHanded() { return TextStylePrefs().leftHandedDiagrams != 0; }
// Any value but 0 turns colouring on; DrawDiagramDot then tells 1 (by pitch) from the others (by
// interval).
bool DotColouring() { return TextStylePrefs().diagramDotColouring != 0; }

// Indices outside 1..255 give black, which is how the 0 of an unset parameter becomes the default
// colour.
void UseColour(int16_t index) {
  if (index > 0 && index < 256) ForeColorIndex(index);
  else ForeColorHex(0x000000);
}

// Falls back to font 0 without a face when there is no format or its size is not positive. The
// size here is only nominal, since the grid passes its own sizes to MetricsAt.
TextStyleRecord DiagramTextStyle() {
  const ScoreFormatRecord* format = CurrentScoreFormat();
  TextStyleRecord r{0, 0, 12, RGBColor{0, 0, 0}};
  if (format && format->chordStyle.tsSize > 0)
    r = TextStyleRecord{format->chordStyle.tsFont, format->chordStyle.tsFace, format->chordStyle.tsSize, RGBColor{0, 0, 0}};
  return r;
}

struct TextMetrics {
  float ascent, descent;
};
// Also leaves the style set in the port at this size, and several callers use it for that effect
// alone. Whoever measures or draws text must therefore check which call came last. Sizes below 1
// are raised to 1.
TextMetrics MetricsAt(const TextStyleRecord& style, int32_t size) {
  ApplyTextStyleRecordAtSize(&style, SaturateToInt16Between(size, 1, kPlaneInt16Limit));
  FontInfoF info{};
  GetFontInfo(&info);
  return {info.ascent, info.descent};
}

// Mac Roman names drawn through the UTF-8 text calls.
void ToUtf8(const char* macRoman, char* out, int32_t capacity) {
  std::snprintf(out, static_cast<size_t>(capacity), "%s", macRoman);
  // A failed conversion gives an empty text, so bytes that are not UTF-8 never reach the drawing
  // calls.
  if (ConvertStringEncodingInPlace(out, capacity, kEncodingMacRoman, kEncodingUtf8) < 0) out[0] = 0;
}

void DrawTextAt(const char* utf8, float x, float y) {
  MoveToF(x, y);
  DrawUTF8CString(utf8);
}

// The name shown: the diagram's own, or moved by the transposition and
// spelled in C major.
void DiagramName(const DiagramEntry& diagram, int16_t transposition, char* out) {
  char name[kChordNameSize];
  // The precision bounds the read to the field, so a text that fills it without a terminator is
  // still copied correctly.
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof diagram.chord.text), diagram.chord.text);
  // A chord without a root (negative) keeps its text whatever the transposition.
  if (transposition != 0 && diagram.chord.root >= 0) {
    KeyRecord cMajor{};
    cMajor.mode = 1;
    char own[kChordNameSize];
    std::snprintf(own, sizeof own, "%s", name);
    TransposeChordNameInKey(own, name, 0, &cMajor, transposition);
  }
  ToUtf8(name, out, kNameBuffer);
}

struct SavedPortState {
  int16_t font;
  float size;
  uint8_t face;
  RGBColor fore;
  Point pen;
};
SavedPortState SavePortState() {
  SavedPortState s{GetCurrentTextFont(), GetCurrentTextSize(), GetCurrentTextFace(), {}, {}};
  GetForeColor(&s.fore);
  GetPen(&s.pen);
  return s;
}
// Pen size is not among the saved values and is simply set to 1 by 1. Each return of the grid
// drawing after its ClipToRect has to pass through here, or the port would stay clipped to the
// diagram.
void RestorePortState(const SavedPortState& s, RegionHandle clip) {
  TextFont(s.font);
  TextSize(s.size);
  TextFace(s.face);
  RGBForeColor(&s.fore);
  RestoreClip(clip);
  PenSize(1, 1);
  MoveTo(s.pen.h, s.pen.v);
}

// A box with both diagonals and a question mark starting at its middle, in whatever font is set.
// The ends at right - 1 and bottom - 1 allow for the pen, which hangs right of and below its
// coordinates.
void DrawMissingDiagram(const Rect& rect) {
  Rect inset{static_cast<int16_t>(rect.top + 1), static_cast<int16_t>(rect.left + 1),
             static_cast<int16_t>(rect.bottom - 1), static_cast<int16_t>(rect.right - 1)};
  FrameRect(&inset);
  MoveTo(inset.left, inset.top);
  LineTo(static_cast<int16_t>(inset.right - 1), static_cast<int16_t>(inset.bottom - 1));
  MoveTo(static_cast<int16_t>(inset.right - 1), inset.top);
  LineTo(inset.left, static_cast<int16_t>(inset.bottom - 1));
  DrawTextAt("?", (rect.left + rect.right) / 2.0f, (rect.top + rect.bottom) / 2.0f);
}

// Resolves the grid, finger and text colours in that order: {5, 0, 7} gives 5, 5, 7 and {0, 0, 7}
// gives 0, 0, 7. Null parameters give 0.
int32_t ResolvedParam(const uint16_t params[3], int32_t i) {
  // 0 takes the one before; the first, the staff's default (black).
  int32_t value = 0;
  for (int32_t k = 0; k <= i; ++k)
    if (params && params[k] != 0) value = params[k];
  return value;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The span of an object in ticks (by-position lefts and rights turned into ticks).
void ObjectSpan(ScoreHandle score, const StaffChordDiagram& d, int32_t* from, int32_t* to) {
  // Objects placed by time already hold ticks. For the others the scaling comes before the
  // division by 32, so that the fraction of a unit still counts in it.
  if (!d.byPosition) {
    *from = d.box.left;
    *to = d.box.right;
    return;
  }
  *from = GetTimeOfX(score, ScaleToScoreResolution(score, d.box.left) / kPositionUnits);
  *to = GetTimeOfX(score, ScaleToScoreResolution(score, d.box.right) / kPositionUnits);
}

// Rectangles that only share an edge do not meet.
bool RectsMeet(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The callback gets a reference to the stored object, so what it writes stays in the staff.
// Missing staves and diagrams are skipped, but the score itself must be checked by the caller.
template <typename F>
void ForEachDiagram(ScoreHandle score, F&& f) {
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    if (!staff || !*staff) continue;
    for (int32_t i = 0; i < (*staff)->diagramCount; ++i)
      if (StaffChordDiagram* d = GetStaffChordDiagram(staff, i)) f(staff, *d);
  }
}

// Fits the anchor calls to the keeper interface, which passes a handle from save to restore; here
// it is null and the restore ignores it.
Handle KeeperSave(ScoreHandle score, int16_t slot) {
  SaveDiagramAnchors(score, slot);
  return nullptr;  // the anchors stay in the objects
}
void KeeperRestore(ScoreHandle score, int16_t slot, Handle) { RestoreDiagramAnchors(score, slot); }

}  // namespace

// Takes any interval, also negative or beyond an octave: 16 semitones fold to 4 and give the
// colour and digit of a major third.
RGBColor DiagramIntervalColour(int32_t interval, char* label, bool* labelInWhite) {
  return FromTable(kIntervalColours, interval, label, labelInWhite);
}

RGBColor DiagramPitchColour(int32_t pitchClass, char* label, bool* labelInWhite) {
  return FromTable(kPitchColours, pitchClass, label, labelInWhite);
}

// With six strings, position 0 reads entry 5 and position 5 entry 0. A position outside the neck
// gives -1, for which DrawDiagramDot draws nothing. Necks without a definition are looked up by
// GetNeckOpenPitch.
int32_t DiagramOpenPitch(uint32_t neck, int32_t s) {
  // The neck table lists the strings from the top line: a diagram's
  // position s is its entry n - 1 - s.
  if (const NeckDefinition* def = GetNeckDefinition(FindNeckById(neck))) {
    const int32_t n = std::clamp<int32_t>(def->stringCount, 0, kMaxNeckStrings);
    const int32_t entry = n - 1 - s;
    return entry >= 0 && entry < n ? def->strings[entry].pitch : -1;
  }
  return GetNeckOpenPitch(neck, s);
}

// k is the fret less one, so an open string is passed as -1 and sounds its open pitch. An open
// pitch of 40 with k 2 sounds 43, the third fret.
void DrawDiagramDot(const DiagramEntry* diagram, int32_t k, int32_t s, bool outline, const Rect* rect) {
  if (!diagram || !rect) return;
  const int32_t open = DiagramOpenPitch(diagram->chord.neck, s);
  if (open < 0) return;
  const int32_t pitch = open + k + 1;
  char label = 0;
  bool white = false;
  RGBColor colour;
  if (TextStylePrefs().diagramDotColouring == 1) {
    colour = DiagramPitchColour(pitch % 12, &label, &white);
  } else {
    const ChordRecord& c = diagram->chord;
    // The root's semitones come from its step, raised by one for alteration 1 and lowered by one
    // for 3. A root outside 0..6 counts as 0.
    const int32_t root = (c.root >= 0 && c.root <= 6 ? kStepSemitones[c.root] : 0) +
                         (c.alteration == 1 ? 1 : c.alteration == 3 ? -1 : 0);
    // The difference may be negative or exceed an octave; the colour lookup folds it.
    colour = DiagramIntervalColour(pitch - root, &label, &white);
  }
  RGBForeColor(&colour);
  PaintOval(rect);
  if (outline && colour.red == 0 && colour.green == 0 && colour.blue == 0) {
    PenNormal();
    const Rect grown{static_cast<int16_t>(rect->top - 1), static_cast<int16_t>(rect->left - 1),
                     static_cast<int16_t>(rect->bottom + 1), static_cast<int16_t>(rect->right + 1)};
    ForeColorHex(0xFFFFFF);
    FrameOval(&grown);
  }
  if (!label) return;
  // The label's font is the dot's own: the grid's text state comes back after it.
  const SavedPortState saved = SavePortState();
  TextFont(kDotLabelFont);
  TextFace(kBoldFace);
  TextSize(static_cast<float>(rect->bottom - rect->top));
  ForeColorHex(white ? 0xFFFFFF : 0x000000);
  FontInfoF info{};
  GetFontInfo(&info);
  const char text[2] = {label, 0};
  // Centring needs the measured width, so the label's font and size must already be set here.
  const float x = (rect->left + rect->right) / 2.0f - MeasureUTF8CStringWidth(text) / 2;
  DrawTextAt(text, x, std::trunc((rect->top + rect->bottom) / 2.0f + info.descent));
  TextFont(saved.font);
  TextSize(saved.size);
  TextFace(saved.face);
  // This is the colour left by painting the dot, not the one before the call. The grid drawing
  // therefore selects its finger colour again after its dots.
  RGBForeColor(&saved.fore);
  MoveTo(saved.pen.h, saved.pen.v);
}

// From the top the rectangle holds the mark line, the nut if there is one, five fret spaces and
// the name; a column at the left holds the position number. A null diagram gets the crossed
// placeholder, and an empty rectangle nothing. The alternative replaces the base fret, barres and
// string marks, while the chord, name and string count stay the diagram's.
void DrawChordDiagramGrid(const DiagramEntry* diagram, const DiagramFingering* alternative, int16_t transposition,
                          const Rect* rect, bool withName, int16_t gridColour, int16_t fingerColour,
                          int16_t textColour, uint8_t minimumSize) {
  if (!rect || rect->bottom <= rect->top || rect->right <= rect->left) return;
  const Rect r = *rect;
  const SavedPortState saved = SavePortState();
  RegionHandle clip = ClipToRect(&r);
  const int32_t height = r.bottom - r.top;
  // 1-2: the unit, the text sizes and the name's line height.
  const int32_t unit = ScaleFromResolution(height / (withName ? 7 : 6));
  const int32_t markSize = std::max(unit * kMarkPercent / 100, int32_t{minimumSize});
  const int32_t nameSize = std::max(unit * kNamePercent / 100, int32_t{minimumSize});
  // Unlike the marks and the name, the position number is not raised to the minimum size.
  const int32_t positionSize = unit * kPositionPercent / 100;
  const TextStyleRecord style = DiagramTextStyle();
  const TextMetrics nameMetrics = MetricsAt(style, nameSize);
  const float nameLine = nameMetrics.ascent + nameMetrics.descent;
  // Measured after the name so that the mark font is the one left set, which the placeholder's
  // question mark uses.
  const TextMetrics mark = MetricsAt(style, markSize);
  if (!diagram) {
    UseColour(textColour);
    DrawMissingDiagram(r);
    RestorePortState(saved, clip);
    return;
  }
  // 4: the fingering and the string count.
  DiagramFingering own{};
  // Gathers the diagram's separate fields into the form of an alternative, so that the rest of the
  // drawing reads either one through f.
  std::memcpy(own.strings, diagram->strings, sizeof own.strings);
  own.baseFret = diagram->baseFret;
  own.barreCount = diagram->barreCount;
  std::memcpy(own.barres, diagram->barres, sizeof own.barres);
  const DiagramFingering& f = alternative ? *alternative : own;
  const int32_t markLine = static_cast<int32_t>(mark.ascent + mark.descent);
  const int32_t n = std::min<int32_t>(GetDiagramStringCount(diagram), 64);
  if (n <= 0) {
    // No strings to space: the placeholder of a missing diagram.
    UseColour(textColour);
    DrawMissingDiagram(r);
    RestorePortState(saved, clip);
    return;
  }
  // 5-6: the nut or the position number, and the number's column.
  const int32_t position = f.baseFret + transposition;
  bool atNut = false;
  int32_t shift = 0;
  // A first-position shape moved by at most one fret keeps its nut, and its fingers move inside
  // the grid. Base fret 1 moved by 1 keeps the nut with shift 1; moved by 2 it shows the number 3
  // and no shift. Base fret 3 moved by -2 arrives at 1 and gets the nut without a shift.
  if (f.baseFret == 1 && transposition <= 1) atNut = true, shift = transposition;
  else if (position <= 1) atNut = true;
  const int32_t nut = atNut ? ScaleToResolution(kNutHeight) : 0;
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(position));
  MetricsAt(style, positionSize);
  // The column is kept even beside a nut, one digit wide, so the strings do not start at the
  // rectangle's edge.
  const int32_t column = static_cast<int32_t>(MeasureUTF8CStringWidth(atNut ? "9" : number));
  // Puts the mark font back after the number was measured.
  MetricsAt(style, markSize);
  // 7-8: spacings and the grid's origin.
  const int32_t sx = (r.right - column - r.left) / n;
  const int32_t reserved = markLine + (withName ? static_cast<int32_t>(nameLine) : 0) + nut;
  const int32_t grid = height - reserved;
  const int32_t fs = grid / kFrets;
  const int32_t dot = kDotPercent * fs / 100;
  const int32_t barre = kBarrePercent * fs / 100;
  // The first string stands half the larger mark inside the column's edge, so its dot does not
  // cover the number.
  const int32_t x0 = r.left + column + std::max(dot, barre) / 2;
  // The rest of the division by five is split above and below: a grid of 103 has spacings of 20
  // and starts 1 unit lower.
  const int32_t y0 = r.top + markLine + nut + (grid - kFrets * fs) / 2;
  const bool leftHanded = LeftHanded(), coloured = DotColouring();
  // Left-handed diagrams mirror the strings: of six, string 0 stands in the last place. Marks and
  // dots must take their x from here to stay on their strings.
  auto stringX = [&](int32_t s) { return x0 + (leftHanded ? n - 1 - s : s) * sx; };
  // Transposed below position 0 the shape cannot be shown, and only the name is drawn.
  if (position >= 0) {
    // 10: the grid.
    UseColour(gridColour);
    SetScaledPenSize(288, kGridPenWidth, kGridPenWidth);
    for (int32_t i = 0; i <= kFrets; ++i) {
      MoveToF(static_cast<float>(x0), static_cast<float>(y0 + i * fs));
      LineToF(static_cast<float>(x0 + (n - 1) * sx), static_cast<float>(y0 + i * fs));
    }
    for (int32_t j = 0; j < n; ++j) {
      MoveToF(static_cast<float>(x0 + j * sx), static_cast<float>(y0));
      LineToF(static_cast<float>(x0 + j * sx), static_cast<float>(y0 + kFrets * fs));
    }
    PenSize(1, 1);
    // 11: barres and dots.
    UseColour(fingerColour);
    // One list holds both kinds of finger: an entry over several strings is a barre, one on a
    // single string a dot. The stored count is held to the array's size, and the string numbers
    // below to the strings drawn.
    for (int32_t i = 0; i < std::clamp<int32_t>(f.barreCount, 0, kDiagramMaxBarres); ++i) {
      const DiagramBarre& b = f.barres[i];
      const int32_t fret = b.fret + shift;
      // A finger shifted above the first fret space has no place in the grid.
      if (fret < 0) continue;
      const int32_t first = std::clamp<int32_t>(b.firstString, 0, n - 1);
      const int32_t last = std::clamp<int32_t>(b.lastString, 0, n - 1);
      if (last > first) {
        // Mirroring swaps the order of the ends, so left and right are sorted again.
        const int32_t a = std::min(stringX(first), stringX(last)), z = std::max(stringX(first), stringX(last));
        // Centres the barre in its fret space: at a spacing of 20 a barre of 12 starts 4 below the
        // fret line.
        const int32_t top = y0 + fret * fs + (fs - barre) / 2;
        const Rect bar{static_cast<int16_t>(top), static_cast<int16_t>(a - barre / 2),
                       static_cast<int16_t>(top + barre), static_cast<int16_t>(z + barre / 2)};
        if (!coloured) {
          PaintRect(&bar);
          continue;
        }
        ForeColorHex(kDarkBarre);
        PaintRect(&bar);
        // A dot on every string the barre itself sounds.
        const int32_t grow = (dot - barre) / 2;
        for (int32_t s = first; s <= last; ++s) {
          const int32_t sounding = GetDiagramStringFret(diagram, s);
          // A string stopped at another fret within the barre's span gets no dot here, because the
          // barre is not what sounds on it.
          if (sounding != diagram->baseFret + fret) continue;
          const int32_t left = stringX(s) - barre / 2 + 1;
          const Rect r2{static_cast<int16_t>(top - grow), static_cast<int16_t>(left),
                        static_cast<int16_t>(top + barre + grow), static_cast<int16_t>(left + dot - 2)};
          DrawDiagramDot(diagram, sounding - 1, s, true, &r2);
        }
        UseColour(fingerColour);
      } else {
        const int32_t x = stringX(first);
        const int32_t top = y0 + fret * fs + (fs - dot) / 2;
        const Rect oval{static_cast<int16_t>(top), static_cast<int16_t>(x - dot / 2), static_cast<int16_t>(top + dot),
                        static_cast<int16_t>(x + dot / 2)};
        if (!coloured) {
          PaintOval(&oval);
          continue;
        }
        // Frets in the list count from 0 at the base fret: fret 1 at base fret 3 is the fourth
        // fret, passed as 3.
        DrawDiagramDot(diagram, fret + diagram->baseFret - 1, first, false, &oval);
        UseColour(fingerColour);
      }
    }
    // 12-13: the nut, or the position number beside the first fret space.
    if (nut > 0) {
      // The nut lies in the height reserved above the first fret line, in the finger colour still
      // set. In integers the pen term is 0, so the bar reaches 1 unit past the last string.
      const Rect bar{static_cast<int16_t>(y0 - nut), static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                     static_cast<int16_t>(x0 + (n - 1) * sx + kGridPenWidth / 4 + 1)};
      PaintRect(&bar);
    } else {
      UseColour(textColour);
      const TextMetrics p = MetricsAt(style, positionSize);
      // Adding the ascent to the grid's top brings the top of the digits level with the first
      // line.
      DrawTextAt(number, r.left, std::trunc(y0 + p.ascent));
      // The string marks below are measured and drawn in the mark font, so it is set again.
      MetricsAt(style, markSize);
    }
    // 14: open strings get a dot of their own above the grid.
    if (coloured)
      for (int32_t s = 0; s < n; ++s) {
        if (GetDiagramStringFret(diagram, s) != 0) continue;
        const Rect r2{static_cast<int16_t>(y0 - dot), static_cast<int16_t>(stringX(s) - dot / 2),
                      static_cast<int16_t>(y0), static_cast<int16_t>(stringX(s) + dot / 2)};
        DrawDiagramDot(diagram, -1, s, true, &r2);
      }
    // 15: the string marks above the grid (blanks draw nothing).
    UseColour(textColour);
    // The mark array has a fixed length, while a neck may have more strings than that.
    for (int32_t s = 0; s < std::min<int32_t>(n, kDiagramStrings); ++s) {
      const char c = f.strings[s];
      if (c == 0 || c == ' ') continue;
      const char text[2] = {c, 0};
      const float w = MeasureUTF8CStringWidth(text);
      // The baseline is raised by the descent and the nut, so letters do not run into either the
      // nut or the grid.
      DrawTextAt(text, stringX(s) - w / 2, std::trunc(y0 - mark.descent - nut));
    }
  }
  // 16: the name, shrunk to the width beside the number column.
  if (withName) {
    UseColour(textColour);
    char name[kNameBuffer];
    DiagramName(*diagram, transposition, name);
    const float room = static_cast<float>(r.right - column - r.left);
    // The name is measured anew at each smaller size until it fits. At size 1 the loop ends, and a
    // name still too wide is cut by the clip. A size of 0 skips the fitting and keeps the current
    // font.
    int32_t size = nameSize;
    if (size > 0) {
      MetricsAt(style, size);
      while (size > 1 && MeasureUTF8CStringWidth(name) > room) MetricsAt(style, --size);
    }
    const float width = MeasureUTF8CStringWidth(name);
    DrawTextAt(name, r.left + column + (room - width) / 2, std::trunc(r.bottom - mark.descent));
  }
  RestorePortState(saved, clip);
}

// When the lookup gives no entry, the grid drawing shows its placeholder.
void DrawStaffChordDiagram(StaffHandle staff, int32_t number, const DiagramFingering* alternative,
                           int16_t transposition, const Rect* rect, bool withName, int16_t gridColour,
                           int16_t fingerColour, int16_t textColour, uint8_t minimumSize) {
  DrawChordDiagramGrid(GetDiagramEntry(staff, number), alternative, transposition, rect, withName, gridColour,
                       fingerColour, textColour, minimumSize);
}

// The entry's own fingering without transposition, with its name; style serves as the minimum text
// size.
void DrawFretDiagram(const Rect* rect, const DiagramEntry* entry, uint8_t style, const uint16_t params[3]) {
  DrawChordDiagramGrid(entry, nullptr, 0, rect, true, static_cast<int16_t>(ResolvedParam(params, 0)),
                       static_cast<int16_t>(ResolvedParam(params, 1)), static_cast<int16_t>(ResolvedParam(params, 2)),
                       style);
}

// A viewMode of 0 or more is the horizontal scroll; a negative one goes through layout coordinates
// and the document's view. On false the output is left untouched.
bool GetStaffChordDiagramRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t viewMode,
                              Rect* out) {
  const StaffChordDiagram* d = GetStaffChordDiagram(staff, index);
  if (!d || !out) return false;
  const bool byPosition = d->byPosition != 0;
  Rect r;
  if (viewMode >= 0) {
    GetAnchoredObjectViewRect(document, staff, viewMode, d->box.left, d->box.right, d->box.top, d->box.bottom,
                              d->offsets[0], d->offsets[0], byPosition, &r);
  } else {
    Rect32 layout;
    GetAnchoredObjectLayoutRect(staff, d->box.left, d->box.right, d->box.top, d->box.bottom, byPosition,
                                d->offsets[0], d->offsets[0], &layout);
    if (!ScoreRectToViewRect(document, &layout, &r)) return false;
    if (byPosition) {
      // By-position widths are taken from the box itself in 1/32 units: a difference of 3200 is
      // 100 units before scaling. The difference is formed in 64 bits so that extreme edges cannot
      // overflow.
      const int64_t width = int64_t{ScaleToResolution(Clamp32(int64_t{d->box.right} - d->box.left))} / kPositionUnits;
      r.right = SaturateToInt16(r.left + width);
    }
  }
  if (gPlacement.active && viewMode >= 0) {
    // The shift must come before the scaling, because originX is a place in the view with the
    // whole scroll applied.
    r.left = SaturateToInt16(r.left + gPlacement.shift);
    r.right = SaturateToInt16(r.right + gPlacement.shift);
    if (gPlacement.factor != 1.0) {
      r.left = ScaleAbout(r.left, gPlacement.originX, gPlacement.factor);
      r.right = ScaleAbout(r.right, gPlacement.originX, gPlacement.factor);
    }
  }
  // The vertical shift of the drawn box.
  const int32_t dy = ScaleToResolution(d->offsets[1]);
  r.top = SaturateToInt16(r.top + dy);
  r.bottom = SaturateToInt16(r.bottom + dy);
  *out = r;
  return true;
}

// Returns 1 in all cases, also when nothing is drawn, and leaves the drawing colour black once it
// has gone through the list. A null clip lets all rectangles through.
int32_t DrawStaffChordDiagrams(StaffHandle staff, const Rect* clip, int32_t viewMode, int32_t fromTick,
                               int32_t toTick) {
  if (!staff || !*staff || !(*staff)->score) return 1;
  ScoreHandle score = (*staff)->score;
  DocumentRecord* document = (*score)->document;
  ForeColorHex(0x000000);
  for (int32_t i = 0; i < (*staff)->diagramCount; ++i) {
    const StaffChordDiagram* d = GetStaffChordDiagram(staff, i);
    if (!d) break;
    if (d->hidden) continue;
    int32_t from = 0, to = 0;
    ObjectSpan(score, *d, &from, &to);
    // For a range of 0 to 480, an object ending exactly at 0 is still drawn, while one starting at
    // 480 is left out.
    if (to < fromTick || from >= toTick) continue;
    Rect r;
    if (!GetStaffChordDiagramRect(document, staff, i, viewMode, &r)) continue;
    if (clip && !RectsMeet(r, *clip)) continue;
    const StaffChordDiagram copy = *d;  // drawing may move the staff's handles
    if (copy.chord.neck == kKeyboardNeck) {
      DrawKeyboardDiagram(&copy.chord, &r, static_cast<int16_t>(ResolvedParam(copy.params, 0)),
                          static_cast<int16_t>(ResolvedParam(copy.params, 1)),
                          static_cast<int16_t>(ResolvedParam(copy.params, 2)));
      continue;
    }
    // The grid drawing takes an entry, so the object's chord and fingering are put together as one
    // on the stack.
    DiagramEntry entry{};
    entry.chord = copy.chord;
    std::memcpy(entry.strings, copy.fingering.strings, sizeof entry.strings);
    entry.baseFret = copy.fingering.baseFret;
    entry.barreCount = copy.fingering.barreCount;
    std::memcpy(entry.barres, copy.fingering.barres, sizeof entry.barres);
    DrawFretDiagram(&r, &entry, copy.style, copy.params);
  }
  ForeColorHex(0x000000);
  return 1;
}

// Draws the diagrams of a tick range so that fromTick falls at x.
void DrawChordDiagram(StaffHandle staff, const Rect* clip, int16_t x, int32_t fromTick, int32_t toTick) {
  if (!staff || !*staff || (*staff)->diagramCount <= 0 || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  // The scroll that puts fromTick at x on this staff.
  const StaffRecord& s = **staff;
  int64_t scroll;
  // In these two views the base x is mapped to the current one and no header width is added;
  // otherwise the header's width is part of the scroll.
  if (IsScorePageView(score) || IsScoreInViewMode1(score))
    scroll = int64_t{MapBaseXToCurrentX(score, GetXOfTime(score, fromTick))} + s.frame.left - x;
  else
    scroll = int64_t{GetXOfTime(score, fromTick)} + s.frame.left + (*score)->headerWidth - x;
  // Kept so that a call made during another one gives the outer placement back.
  const PagePlacement saved = gPlacement;
  // A staff whose frame starts left of the scroll origin (its header lies
  // left of the system) has a scroll below 0: that part moves the rectangles.
  const int32_t clamped = Clamp32(scroll);
  // A scroll of -30 is passed on as 0 with a shift of 30, which moves the rectangles right by the
  // same amount.
  gPlacement = PagePlacement{true, x, PageFactor(score), clamped < 0 ? -clamped : 0};
  DrawStaffChordDiagrams(staff, clip, std::max<int32_t>(0, clamped), fromTick, toTick);
  gPlacement = saved;
}

double ChordDiagramPageFactor(ScoreHandle score) { return PageFactor(score); }

// Stores each left edge as an anchor and an offset inside the object, so there is one set for all
// slots. Edit the spacing only between this and the matching restore.
void SaveDiagramAnchors(ScoreHandle score, int16_t slot) {
  if (!score || !*score) return;
  // An inner save must not write: the spacing may already have changed, and the outer anchors
  // would be lost.
  if (gAnchorNesting++ != 0) return;
  ForEachDiagram(score, [&](StaffHandle staff, StaffChordDiagram& d) {
    int32_t offset = 0;
    d.anchor = static_cast<uint32_t>(AnchorFromPosition(score, staff, d.byPosition != 0, d.box.left, false, &offset));
    d.anchorOffset = static_cast<uint32_t>(offset);
  });
  (void)slot;
}

// Recomputes the left edges from the anchors when the outermost pair closes; inner calls only
// lower the count. A missing score returns before the count changes, as in the save, which keeps
// pairs balanced.
void RestoreDiagramAnchors(ScoreHandle score, int16_t slot) {
  (void)slot;
  if (!score || !*score) return;
  if (gAnchorNesting == 1) {
    ForEachDiagram(score, [&](StaffHandle staff, StaffChordDiagram& d) {
      int32_t left = 0;
      // An anchor that names nothing leaves the object where it is.
      if (!PositionFromAnchor(score, staff, d.byPosition != 0, false, static_cast<int32_t>(d.anchor),
                              static_cast<int32_t>(d.anchorOffset), &left))
        return;
      // The width has to be taken before the left edge changes. A box of 100 to 180 whose anchor
      // now lies at 240 becomes 240 to 320.
      const int64_t width = int64_t{d.box.right} - d.box.left;
      d.box.left = left;
      d.box.right = Clamp32(left + width);
    });
  }
  // A restore without a save leaves the count at 0, so the next save still writes its anchors.
  if (gAnchorNesting > 0) --gAnchorNesting;
}

// Registers the diagrams' save and restore with the common anchor procedures; a null table is
// ignored.
void FillDiagramAnchorKeepers(ObjectAnchorProcs* procs) {
  if (procs) procs->chordDiagrams = {KeeperSave, KeeperRestore};
}
