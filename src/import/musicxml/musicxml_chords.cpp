// MusicXML chord symbols. Sections: the kinds' table and the degrees; the
// name; the band slot; the diagram; placing the diagrams on the pages.
#include "import/musicxml/musicxml_chords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/text_to_utf8.h"
#include "graphics/fonts/fonts.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_text.h"
#include "import/musicxml/musicxml_tree.h"
#include "notation/staff_vertical_layout.h"
#include "score/native/chord_blocks.h"
#include "score/objects/chord_storage.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_symbols.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"
#include "text/text_style_prefs.h"

namespace {

// Short for the table below: a degree marked A leaves its slot at kDegreeNone when
// ChordDegreesFromKind copies the row.
constexpr int32_t A = kDegreeAbsent;
constexpr int32_t kChordBand = 2;
constexpr size_t kMaxChordName = 255;

bool Given(double v) { return std::isfinite(v) && std::fabs(v) < 1e20; }
// Rounds toward zero (-4.7 gives -4) and holds the result within a thousand million either way, so
// that a huge coordinate cannot overflow the cast.
int32_t Trunc(double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -1e9, 1e9)); }

bool SameWord(const char* a, const char* b) { return a && b && CompareStringNoCaseNoAccent(a, b) == 0; }

const char* ChildText(const XmlNode* node, const char* name) {
  const char* t = GetXmlText(FindXmlChild(node, name, 0));
  return t ? t : "";
}

// The fallback covers both an absent child and one whose text is not a whole number.
int32_t ChildInt(const XmlNode* node, const char* name, int32_t missing) {
  const XmlNode* child = FindXmlChild(node, name, 0);
  const int32_t v = child ? GetXmlTextInt(child) : kXmlNoInt;
  return v == kXmlNoInt ? missing : v;
}

// Spells only -1, 0 and 1: alteration 1 of degree 9 appends "+9", alteration 0 appends "9". Other
// alterations append nothing.
void AppendSigned(std::string* out, int32_t alteration, int32_t degree) {
  char buffer[16];
  if (alteration == 1) std::snprintf(buffer, sizeof buffer, "+%d", degree);
  else if (alteration == 0) std::snprintf(buffer, sizeof buffer, "%d", degree);
  else if (alteration == -1) std::snprintf(buffer, sizeof buffer, "-%d", degree);
  else buffer[0] = 0;
  *out += buffer;
}

}  // namespace

// ---- the kinds' table and the degrees

const ChordKindEntry kChordKindEntries[] = {
    {32, A, A, A, A, A, A, A, "none"},
    {1, 0, 0, A, A, A, A, A, ""},
    {2, -1, 0, A, A, A, A, A, "m"},
    {23, -2, 0, A, A, A, A, A, "sus2"},
    {24, 1, 0, A, A, A, A, A, "sus4"},
    {4, -1, -1, A, A, A, A, A, "dim"},
    {3, 0, 1, A, A, A, A, A, "aug"},
    {12, 0, 0, 0, A, A, A, A, "6"},
    {8, -1, -1, A, -2, A, A, A, "dim7"},
    {10, -1, -1, A, -1, A, A, A, "m7b5"},
    {5, 0, 0, A, -1, A, A, A, "7"},
    {9, 0, 1, A, -1, A, A, A, "7#5"},
    {16, -1, 0, A, -1, 0, A, A, "m9"},
    {14, 0, 0, A, -1, 0, A, A, "9"},
    {17, 0, 0, A, -1, 0, 0, A, "11"},
    {20, 0, 0, A, -1, 0, 0, 0, "13"},
    {7, -1, 0, A, -1, A, A, A, "m7"},
    {6, 0, 0, A, 0, A, A, A, "maj7"},
    {11, -1, 0, A, 0, A, A, A, "mMaj7"},
    {13, -1, 0, 0, A, A, A, A, "m6"},
    {15, 0, 0, A, 0, 0, A, A, "maj9"},
    {18, 0, 0, A, 0, 0, 0, A, "maj11"},
    {19, -1, 0, A, -1, 0, 0, A, "m11"},
    {21, 0, 0, A, 0, 0, 0, 0, "maj13"},
    {22, -1, 0, A, -1, 0, 0, 0, "m13"},
    {30, A, 0, A, A, A, A, A, "5"},
    {0, A, A, A, A, A, A, A, nullptr},
};

// The code is the name's place in kNames counted from 1, so the order here must match the codes in
// kChordKindEntries: "dominant" is fifth and finds the row with code 5. A null or unlisted kind
// gives 0, which ChordDegreesFromKind takes as major.
int32_t MusicXmlChordKindCode(const char* kind) {
  static const char* const kNames[] = {
      "major",           "minor",        "augmented",     "diminished",       "dominant",
      "major-seventh",   "minor-seventh", "diminished-seventh", "augmented-seventh", "half-diminished",
      "major-minor",     "major-sixth",  "minor-sixth",   "dominant-ninth",   "major-ninth",
      "minor-ninth",     "dominant-11th", "major-11th",   "minor-11th",       "dominant-13th",
      "major-13th",      "minor-13th",   "suspended-second", "suspended-fourth"};
  if (!kind) return 0;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i)
    if (SameWord(kind, kNames[i])) return i + 1;
  return 0;
}

// Slots are indexed by the degree's own number and hold its alteration. The kind's row is laid
// down first and the listed degrees then change it in their order, so a later one works on the
// result of an earlier. Dominant gives 0 at 3, 0 at 5 and -1 at 7; an added 9 with alteration 1
// puts 1 at 9, and MusicXmlChordSuffix spells "7+9".
void ChordDegreesFromKind(const MusicXmlChordState& chord, int16_t degrees[kChordDegreeSlots]) {
  for (int32_t i = 0; i < kChordDegreeSlots; ++i) degrees[i] = kDegreeNone;
  const int32_t code = chord.kind == 0 ? 1 : chord.kind;
  // The row with code 0 ends the search, so it must stay last in the table. A code without a row
  // leaves every slot empty before the listed degrees are applied.
  const ChordKindEntry* row = kChordKindEntries;
  while (row->code != 0 && row->code != code) ++row;
  if (row->code != 0) {
    // A third of -2 or 1 stands for a suspension: it fills slot 2 or 4 as a natural degree and
    // leaves slot 3 empty, which is what makes the suffix write "Sus".
    if (row->third == -2) degrees[2] = 0;
    else if (row->third == 1) degrees[4] = 0;
    else if (row->third != A) degrees[3] = static_cast<int16_t>(row->third);
    const int32_t values[] = {row->fifth, row->sixth, row->seventh, row->ninth, row->eleventh, row->thirteenth};
    // Runs in parallel with the values above: the n-th value goes to the n-th slot, so both lists
    // must change together.
    const int32_t slots[] = {5, 6, 7, 9, 11, 13};
    for (int32_t i = 0; i < 6; ++i)
      if (values[i] != A) degrees[slots[i]] = static_cast<int16_t>(values[i]);
  }
  for (int32_t i = 0; i < std::min(chord.degreeCount, kMaxChordDegrees); ++i) {
    const MusicXmlChordDegree& d = chord.degrees[i];
    // The value comes from the file and is used as an index just below, so anything outside 1 to
    // 13 is skipped.
    if (d.value < 1 || d.value > 13) continue;
    const int16_t alter = static_cast<int16_t>(std::clamp(d.alter, -8, 8));
    int16_t& slot = degrees[d.value];
    if (d.type == kDegreeSubtract) slot = kDegreeNone;
    // Altering a degree the kind lacks adds it altered: its absence mark
    // plus the alteration would spell a bare "Add".
    else if (d.type == kDegreeAlter) slot = static_cast<int16_t>((slot == kDegreeNone ? 0 : slot) + alter);
    else slot = alter;
  }
}

// ---- the name

std::string MusicXmlChordSuffix(int16_t degrees[kChordDegreeSlots]) {
  // The suffix consumes the array: a degree that has been spelled is marked kDegreeWritten, so
  // that the closing loop adds only what is left. That mark differs from kDegreeNone, which means
  // the chord lacks the degree and can itself produce "Omit5" or "Sus". Callers must not expect
  // their degrees back.
  auto present = [&](int32_t d) { return degrees[d] != kDegreeNone && degrees[d] != kDegreeWritten; };
  auto write = [&](int32_t d) { degrees[d] = kDegreeWritten; };
  std::string out;
  if (degrees[3] == -1) {
    if (degrees[5] == -1) {
      // Marking the seventh here keeps the seventh's branches below from spelling it a second
      // time.
      if (degrees[7] == -2) {
        out += "dim7";
        write(7);
      } else {
        out += "dim";
      }
      write(5);
    } else {
      out += "m";
    }
    write(3);
  } else if (present(3)) {
    write(3);
  }
  bool ninthDone = false;
  if (degrees[7] == -1) {
    // A natural ninth over a minor seventh is named by the highest degree of an unbroken stack. 9,
    // 11 and 13 together give "13"; 9 and 13 without 11 give "9", and the closing loop then makes
    // it "9Add13".
    if (degrees[9] == 0) {
      if (degrees[11] == 0 && degrees[13] == 0) {
        out += "13";
        write(9), write(11), write(13);
      } else if (degrees[11] == 0) {
        out += "11";
        write(9), write(11);
      } else {
        out += "9";
        write(9);
      }
      ninthDone = true;
    } else {
      out += "7";
    }
    write(7);
  } else {
    // Only a chord that really lacks its seventh comes in here. One already spelled as part of
    // "dim7" must not gain a "6" or an "Add".
    if (!present(7) && degrees[7] != kDegreeWritten) {
      if (degrees[6] == 0) {
        out += "6";
        write(6);
      }
      // Only the word is written here; the ninth's own branch below appends the figure, so a major
      // triad with a natural ninth becomes "Add9".
      if (present(9)) out += "Add";
    } else if (degrees[7] == 0) {
      out += "M7";
      write(7);
    }
  }
  if (!ninthDone && present(9)) {
    // The slash keeps a natural ninth from running into the figure before it: a major ninth chord
    // has "M7" at this point and becomes "M7/9" instead of "M79".
    if (degrees[9] == 1) out += "+9";
    else if (degrees[9] == 0) out += (!out.empty() && out.back() == '7') ? "/9" : "9";
    else if (degrees[9] == -1) out += "-9";
    if (degrees[9] >= -1 && degrees[9] <= 1) write(9);
  }
  // An empty fifth is named as omitted, so a dominant chord with its fifth subtracted reads
  // "7Omit5". A fifth already covered by "dim" carries the written mark and adds nothing.
  if (degrees[5] == kDegreeNone) out += "Omit5";
  else if (degrees[5] == 1) out += "+5";
  else if (degrees[5] == -1) out += "-5";
  if (degrees[5] != kDegreeNone) write(5);
  // Without a third the chord counts as suspended, and the second is tried before the fourth. With
  // both present the second is named here and the fourth is left to the loop, giving "Sus2Add4".
  if (degrees[3] == kDegreeNone) {
    out += "Sus";
    if (degrees[2] == -1) out += "-2", write(2);
    else if (degrees[2] == 0) out += "2", write(2);
    else if (degrees[4] == 0) out += "4", write(4);
  }
  for (int32_t d = 4; d <= 13; ++d) {
    if (d == 5 || !present(d)) continue;
    out += "Add";
    AppendSigned(&out, degrees[d], d);
    write(d);
  }
  return out;
}

// Joins root, suffix and bass in letter names. The harmony must not be null, since its children
// are walked directly; ImportMusicXmlChordSymbol checks that first.
std::string MusicXmlChordName(const XmlNode* harmony) {
  std::string name;
  const XmlNode* root = FindXmlChild(harmony, "root", 0);
  const XmlNode* step = FindXmlChild(root, "root-step", 0);
  // The text attribute replaces the step as soon as it is there, even when empty; the alteration
  // is added after either.
  const char* shown = GetXmlAttribute(step, "text");
  name = shown ? shown : ChildText(root, "root-step");
  const int32_t alter = ChildInt(root, "root-alter", 0);
  if (alter == 1) name += '#';
  else if (alter == -1) name += 'b';
  const XmlNode* kind = FindXmlChild(harmony, "kind", 0);
  MusicXmlChordState chord;
  chord.kind = MusicXmlChordKindCode(GetXmlText(kind));
  // A kind with its own text is taken as written: root C with "m7" gives "Cm7", and neither the
  // degrees nor the bass are read. Without it the suffix is built from them, so C major over G
  // gives "C/G".
  if (const char* text = GetXmlAttribute(kind, "text"); text && *text) {
    name += text;
  } else {
    for (const XmlNode* c : harmony->children) {
      if (c->name != "degree" || chord.degreeCount >= kMaxChordDegrees) continue;
      const XmlNode* value = FindXmlChild(c, "degree-value", 0);
      if (!value || GetXmlTextInt(value) == kXmlNoInt) continue;
      const char* type = ChildText(c, "degree-type");
      // A degree type that is neither "alter" nor "subtract", a missing one included, counts as an
      // addition.
      chord.degrees[chord.degreeCount++] = MusicXmlChordDegree{
          GetXmlTextInt(value), ChildInt(c, "degree-alter", 0),
          SameWord(type, "alter") ? kDegreeAlter : SameWord(type, "subtract") ? kDegreeSubtract : kDegreeAdd};
    }
    int16_t degrees[kChordDegreeSlots];
    ChordDegreesFromKind(chord, degrees);
    name += MusicXmlChordSuffix(degrees);
    if (const XmlNode* bass = FindXmlChild(harmony, "bass", 0)) {
      name += '/';
      name += ChildText(bass, "bass-step");
      const int32_t bassAlter = ChildInt(bass, "bass-alter", 0);
      if (bassAlter == 1) name += '#';
      else if (bassAlter == -1) name += 'b';
    }
  }
  if (name.size() > kMaxChordName) name.resize(kMaxChordName);
  return name;
}

// ---- the band slot

bool PutChordNameAtSlot(std::string* text, int32_t slot, const std::string& name) {
  // Turns away what cannot fit before any work is done. The length is tested again at the end,
  // because padding for empty slots can add more.
  if (!text || slot < 0 || text->size() + name.size() >= kBandTextBufferSize - 1) return false;
  // The n-th slot is the n-th word, and each separator ends one word, so two separators in a row
  // hold an empty slot. With "Am" for slot 1, "C G " becomes "C G Am " with a no-break space after
  // G; for slot 3, "C " becomes "C   Am ".
  std::string out;
  size_t at = 0;
  int32_t word = 0;
  // Words before the slot, each with its separator.
  while (word < slot && at < text->size()) {
    size_t end = at;
    while (end < text->size() && !IsSyllableSeparator((*text)[end])) ++end;
    if (end < text->size()) ++end;
    out.append(*text, at, end - at);
    // A last word without a separator gets one, or the next word would join it and every later
    // slot would shift.
    if (end == text->size() && !IsSyllableSeparator(out.back())) out += ' ';
    at = end;
    ++word;
  }
  for (; word < slot; ++word) out += ' ';
  // A chord already at the slot (two on one beat) stays before the new
  // one, joined by a no-break space so that both keep the one slot.
  size_t end = at;
  while (end < text->size() && !IsSyllableSeparator((*text)[end])) ++end;
  if (end > at) out.append(*text, at, end - at).append("\xC2\xA0");
  out += name;
  if (name.empty() || !IsSyllableSeparator(name.back())) out += ' ';
  // The replaced word's separator is skipped because the new name has brought its own. Keeping
  // both would move all later chords one slot on.
  if (end < text->size()) ++end;
  out.append(*text, end, std::string::npos);
  // The caller's text is replaced only on success, so a refusal leaves it as it was.
  if (out.size() >= kBandTextBufferSize - 1) return false;
  *text = out;
  return true;
}

namespace {

// The slot of the band nearest the tick in its measure (half a slot's
// length rounds to the next one); -1 when the measure has none.
int32_t BandSlotAt(StaffHandle staff, int32_t tick, int32_t* measure) {
  ScoreHandle score = (*staff)->score;
  const TextBand* band = GetStaffTextBand(staff, kChordBand);
  // The measure is not written on this path; the caller must have set it beforehand.
  if (!band || !score) return -1;
  *measure = std::max(0, FindMeasureAtTime(score, tick));
  SyllableSlot slots[kMaxSyllableSlots];
  const int32_t n = CollectMeasureSyllableSlots(slots, staff, band->syllableMode, band->divisionCount, *measure,
                                                false, true, true);
  if (n <= 0) return -1;
  const int64_t start = GetMeasureStartTime(score, *measure);
  // Half of the average slot length. In a measure of 400 ticks with slots at 0, 100, 200 and 300
  // it is 50: tick 150 reaches 200 and takes slot 2, tick 149 reaches only 199 and takes slot 1.
  const int64_t half = int64_t{GetMeasureDuration(score, *measure)} / n / 2;
  int32_t before = 0;
  for (int32_t k = 0; k < n; ++k) before += start + slots[k].timeOffset <= tick + half;
  // The last slot counted is the one wanted, which relies on the slots being in time order. A tick
  // ahead of the first slot still gets slot 0.
  return std::max(0, before - 1);
}

// The band switched on where the placement puts it, one line high.
void OpenChordBand(StaffHandle staff, double y) {
  InitChordBandPosition(staff);
  StaffTextBands& bands = (*staff)->textBands;
  bands.chordBand.lineCount = 1;
  bands.showChordNames = 1;
  UpdateTextBandLayout(staff, kChordBand, true);
  // A staff without a positive line spacing is treated as having 6, so that positions given in
  // spaces do not collapse to nothing.
  const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
  // The band's top where the placement stands, as the default band sits
  // two spaces above the top line.
  const int32_t top = Trunc((*staff)->geometry.refLineDistance + y * spacing / 8 - 4);
  // The top is held at 4 or more before scaling. With a reference distance of 40, spacing 6 and y
  // of -48 the sum is 40 - 36 - 4 = 0, and 4 is used.
  SetChordBandTop(staff, ScaleToResolution(std::max(top, 4)));
  UpdateStaffBodyHeight(staff);
  UpdateChordBand(staff);
}

// Without a font to measure (the headless tools) the band's line still
// needs a height for its items to be found on it.
void KeepChordLineHeight(StaffHandle staff) {
  TextBand& band = (*staff)->textBands.chordBand;
  if (band.lineHeight < 3) band.lineHeight = 16;
}

// MusicXML counts strings from the highest, the diagram's array from the lowest: of six strings,
// string 6 gets position 0 and string 1 position 5. The string must lie between 1 and the count,
// which the caller checks.
int32_t StringPosition(int32_t strings, int32_t string) { return strings - string; }

void AddFrameDiagram(StaffHandle staff, const XmlNode* frame, const ChordRecord& chord, double x, double y) {
  const int32_t index = AddChordDiagram(staff);
  StaffChordDiagram* d = GetStaffChordDiagram(staff, index);
  if (!d) return;
  // The diagram is filled in as a copy and stored at the end through a fresh lookup by index, so
  // the pointer does not have to outlive the calls in between.
  StaffChordDiagram diagram = *d;
  diagram.chord = chord;
  diagram.chord.neck = kStandardGuitarNeck;
  diagram.hasFingering = 1;
  diagram.byPosition = 1;
  diagram.dictionaryIndex = -1;
  DiagramFingering& f = diagram.fingering;
  // Every string starts out muted; only a frame-note that names it changes that.
  std::memset(f.strings, 'x', sizeof f.strings);
  const int32_t stringsGiven = ChildInt(frame, "frame-strings", 6);
  // A frame of more strings than a diagram holds keeps the top six.
  const int32_t strings = std::clamp(stringsGiven, 1, kDiagramStrings);
  if (strings == 5) diagram.storedValue = 100;
  const int32_t firstFret = std::clamp(ChildInt(frame, "first-fret", 1), 1, 99);
  f.baseFret = static_cast<int8_t>(firstFret);
  const int32_t frets = ChildInt(frame, "frame-frets", kXmlNoInt);
  // Default sizes in tenths: six strings from fret 1 are 42 wide, from fret 10 on 47. Four frets
  // give a height of (4 + 2) * 10 = 60, the same as when the number of frets is missing. A
  // positive size in the frame replaces either, up to 1000.
  double width = strings * 7 + (firstFret > 9 ? 5 : 0);
  double height = frets == kXmlNoInt ? 60 : (std::clamp(frets, 1, 99) + 2) * 10.0;
  if (const double w = GetXmlAttributeFloat(frame, "width"); Given(w) && w > 0) width = std::min(w, 1000.0);
  if (const double h = GetXmlAttributeFloat(frame, "height"); Given(h) && h > 0) height = std::min(h, 1000.0);
  for (const XmlNode* note : frame->children) {
    if (note->name != "frame-note") continue;
    const int32_t string = ChildInt(note, "string", 0);
    const int32_t fret = ChildInt(note, "fret", -1);
    // Strings outside the diagram's are left out: their position would
    // fall outside its six.
    if (string < 1 || string > strings || fret < 0 || fret > 99) continue;
    const int32_t position = StringPosition(strings, string);
    // Counted from the first fret shown, so 0 is the diagram's top row.
    const int32_t relative = fret - firstFret;
    const XmlNode* barre = FindXmlChild(note, "barre", 0);
    // The end of a barre widens the latest entry on the same fret instead of adding one, so its
    // start must come earlier in the frame. A start on string 6 records strings 0 to 0; the stop
    // on string 1 is position 5 and makes it 0 to 5.
    if (barre && SameWord(GetXmlAttribute(barre, "type"), "stop")) {
      for (int32_t b = f.barreCount - 1; b >= 0; --b)
        if (f.barres[b].fret == relative) {
          f.barres[b].firstString = static_cast<int8_t>(std::min<int32_t>(f.barres[b].firstString, position));
          f.barres[b].lastString = static_cast<int8_t>(std::max<int32_t>(f.barres[b].lastString, position));
          break;
        }
      f.strings[position] = ' ';
      continue;
    }
    if (fret == 0) {
      f.strings[position] = '0';
      continue;
    }
    // Fingers and barres share this one list, a finger being an entry whose first and last string
    // are equal. The test keeps the append below within the array.
    if (f.barreCount >= kDiagramMaxBarres) continue;
    f.barres[f.barreCount++] = DiagramBarre{static_cast<int8_t>(relative), static_cast<int8_t>(position),
                                            static_cast<int8_t>(position)};
    // The row above the grid marks muted and open strings; a finger's
    // number there would read as one of them.
    f.strings[position] = ' ';
  }
  // Until the pages are laid out: the tick, the sizes in tenths (x 32, x 10)
  // and the position in eighths of a space below the bottom line.
  diagram.box.left = Trunc(x);
  // Right and bottom hold a width and a height for now, not edges: a width of 42 is stored as
  // 1344. PlaceImportedChordDiagrams reads them back with the same factors, so the two must change
  // together.
  diagram.box.right = Trunc(width * 32);
  diagram.box.top = Trunc(y);
  diagram.box.bottom = Trunc(height * 10);
  // Taken once chord and fingering are complete, since the key is computed from the diagram.
  // Diagrams with equal keys on a staff share one dictionary entry.
  diagram.id = ComputeChordDiagramKey(&diagram);
  DiagramDictionary& dictionary = (*staff)->chordBand.diagramDictionary;
  int32_t entry = FindChordDiagramByKey(dictionary, diagram.id);
  if (entry < 0) {
    entry = AddChordDiagramEntry(&dictionary);
    if (entry >= 0) {
      DiagramEntry& e = (*dictionary)[entry];
      e.id = diagram.id;
      e.chord = diagram.chord;
      std::memcpy(e.strings, f.strings, sizeof e.strings);
      e.baseFret = f.baseFret;
      e.barreCount = f.barreCount;
      std::memcpy(e.barres, f.barres, sizeof e.barres);
    }
  }
  // The staff's own entries are numbered from kGlobalDictionaryLimit up, which keeps them apart
  // from lower indices. If no entry could be added, the index stays -1.
  if (entry >= 0) diagram.dictionaryIndex = static_cast<int16_t>(kGlobalDictionaryLimit + entry);
  if (StaffChordDiagram* again = GetStaffChordDiagram(staff, index)) *again = diagram;
}

}  // namespace

namespace {

// The name as the user reads note names: the root of a name in letters
// becomes the user's note name.
std::string UserChordName(const std::string& letters, ChordRecord* chord) {
  ClearChordRecord(chord);
  // The name is read in letter names whatever the user's naming.
  const bool userLetters = TextStylePrefs().letterNoteNames != 0;
  // The setting is shared, so it is switched only around the parse and must be put back before any
  // return.
  if (!userLetters) SetLetterNoteNames(true);
  ParseChordSymbol(letters.c_str(), nullptr, 0, chord);
  if (!userLetters) SetLetterNoteNames(false);
  std::string name = letters;
  if (!userLetters && chord->root >= 0 && !name.empty()) {
    char root[8], utf8[24];
    GetNoteName(root, chord->root);
    ResourceTextToUtf8(root, false, utf8, sizeof utf8);
    // Only the first character is exchanged, so whatever follows the letter stays: where the
    // user's name for A is "La", "Am" becomes "Lam". A negative root leaves the name in letters.
    name = std::string(utf8) + name.substr(1);
  }
  std::snprintf(chord->text, sizeof chord->text, "%s", name.c_str());
  return name;
}

// The name at the band's slot of the tick, the band opened at y when off;
// a free text at the tick where no slot holds it.
void PutNameInChordBand(StaffHandle staff, const std::string& name, int32_t tick, double y, float rotation) {
  StaffTextBands& bands = (*staff)->textBands;
  // The band has to be open before its slots are looked up and its text is read; a band already on
  // keeps its place, and y is then used only for a free text.
  if (!bands.chordBandOn) OpenChordBand(staff, y);
  KeepChordLineHeight(staff);
  int32_t measure = 0;
  const int32_t slot = BandSlotAt(staff, tick, &measure);
  if (slot >= 0) {
    char buffer[kBandTextBufferSize];
    GetStaffTextAtEncoded(staff, measure, 0, kChordBand, buffer, nullptr, kEncodingUtf8);
    std::string text = buffer;
    // In the band '-' ends a syllable: a flat degree's ("C7-9") is written
    // '=', the hyphen that keeps the name one syllable, as the band's own
    // chord names are.
    std::string banded = name;
    std::replace(banded.begin(), banded.end(), '-', '=');
    if (PutChordNameAtSlot(&text, slot, banded)) {
      SetStaffTextAt(staff, measure, 0, kChordBand, text.c_str(), &bands.chordBand.style);
      return;
    }
    // This repeats the first length test of PutChordNameAtSlot. A measure whose text is already
    // too full for the name gets nothing more, while a name that failed only through the padding
    // goes on to become a free text.
    if (text.size() + name.size() >= kBandTextBufferSize - 1) return;
  }
  // No slot to hold it: a free text at the chord's place.
  const TextStyle& style = bands.chordBand.style;
  // Starts at zero, so that without measured metrics the ascent is 0 and the text's top falls on
  // the baseline.
  FontMetricsF metrics{};
  GetFontMetrics(style.tsFont, style.tsSize, &metrics);
  const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
  const double baseline = (*staff)->geometry.refLineDistance + y * spacing / 8;
  const int32_t index = AddStaffFreeText(staff, name.c_str(), style.tsFont, style.tsSize, style.tsFace, tick,
                                         Trunc(baseline - metrics.ascent), rotation);
  if (TextItem* item = GetStaffTextItem(staff, index)) item->style.tsColor = style.tsColor;
}

}  // namespace

// Builds the name, finds the place and reads the font, then takes one of two ways: a harmony with
// a frame becomes a diagram carrying the parsed chord, and any other goes into the chord band as
// text. The placement's x is used as a tick in both.
void ImportMusicXmlChordSymbol(MusicXmlDirectionContext& context, const XmlNode* harmony, StaffHandle staff,
                               int32_t tick, int32_t divisions, int32_t placement) {
  if (!harmony || !staff || !(*staff)->score) return;
  ChordRecord chord{};
  const std::string name = UserChordName(MusicXmlChordName(harmony), &chord);

  double x = 0, y = 0;
  ComputeDirectionPlacement(context, harmony, staff, -1, tick, divisions, &x, &y, placement < 0 ? 1 : placement,
                            nullptr);
  const MusicXmlTextStyle defaults = GetMusicXmlLayoutState().wordFont;
  int16_t font = defaults.font, size = defaults.size, face = defaults.face;
  RGBColor colour{0, 0, 0};
  float rotation = 0;
  ReadMusicXmlTextFormat(harmony, &defaults, nullptr, nullptr, nullptr, &font, &size, &face, &colour, &rotation);
  const float scale = context.document && context.document->currentPageScale > 0 ? context.document->currentPageScale : 1.0f;
  // Dividing by the page scale makes up for the page's reduction: size 12 at a scale of 0.75 is
  // stored as 16. The result is kept between 1 and the largest size allowed.
  size = static_cast<int16_t>(std::clamp(std::trunc(size / scale), 1.0f, static_cast<float>(kMusicXmlMaxFontSize)));

  if (const XmlNode* frame = FindXmlChild(harmony, "frame", 0)) {
    AddFrameDiagram(staff, frame, chord, x, y);
    return;
  }
  // The style belongs to the staff's band, so each chord without a frame overwrites it. It is set
  // before the call below, which hands it on with the text.
  TextStyle& style = (*staff)->textBands.chordBand.style;
  style.tsFont = font;
  style.tsFace = static_cast<uint8_t>(face);
  style.tsSize = size;
  style.tsColor = colour;
  PutNameInChordBand(staff, name, Trunc(x), y, rotation);
}

// For names that come without a harmony element: the band's present style is used unchanged, and
// the parsed chord record is dropped.
void PutImportedChordName(StaffHandle staff, int32_t tick, const std::string& letters, double y) {
  if (!staff || !(*staff)->score || letters.empty()) return;
  ChordRecord chord{};
  const std::string name = UserChordName(letters.substr(0, kMaxChordName), &chord);
  PutNameInChordBand(staff, name, tick, y, 0);
}

// ---- placing the diagrams on the pages

void PlaceImportedChordDiagrams(DocumentRecord* document) {
  // Must run once, after the pages are laid out: it overwrites the provisional values of
  // AddFrameDiagram with real edges, and a second run would take those edges for ticks and sizes.
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
    for (int32_t i = 0; i < (*staff)->diagramCount; ++i) {
      StaffChordDiagram* d = GetStaffChordDiagram(staff, i);
      if (!d || !d->byPosition) continue;
      const int64_t x = ScaleFromScoreResolution(score, GetXOfTime(score, d->box.left));
      // Tenths of a space become points: with spacing 6, a stored 1344 is 42 tenths and gives
      // 25.2, and a stored height of 600 is 60 tenths and gives 36.
      const double width = d->box.right / 32.0 * spacing / 10;
      const double height = d->box.bottom / 10.0 * spacing / 10;
      // A stored top of -48 gives -36 at spacing 6. It lies above -16, two spaces over the bottom
      // line, so a diagram 36 high runs from -72 to -36.
      const double at = d->box.top * spacing / 8;
      // Above the middle line a diagram stands on its position; hanging
      // from it, it would cover the staff's lines.
      const double top = d->box.top < -16 ? at - height : at;
      // Left and right are kept in 32nds, top and bottom in whole units. All four inputs were read
      // above, before the first of them is replaced here.
      d->box.left = Trunc(static_cast<double>(x) * 32);
      d->box.right = Trunc(width * 32 + static_cast<double>(x) * 32);
      d->box.top = Trunc(top);
      d->box.bottom = Trunc(top + height);
    }
  }
}
