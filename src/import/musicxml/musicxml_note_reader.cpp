// The notes phase of the MusicXML import: every part's notes, rests,
// chords and tuplets, read measure by measure with the timing the parts'
// walk kept, their marks and links through musicxml_note_marks.cpp and
// musicxml_note_links.cpp, and what waits for a part's end.
//
//   a note's played timing, a rest's height, stems
//   a note or rest (ReadNote)
//   grace notes, attached to their main notes at the part's end
//   measure repeats and slash measures
//   the parts, one after the other (ReadMusicXmlParts)
#include "import/musicxml/musicxml_import_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "import/musicxml/musicxml_import.h"
#include "import/musicxml/musicxml_notes.h"
#include "import/musicxml/musicxml_text.h"
#include "score/instruments/instrument_staves.h"
#include "score/score_record.h"
#include "score/symbol_attributes.h"
#include "score/time/accidentals.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"

namespace musicxml_import {

namespace {

constexpr uint8_t kCueNoteSize = 70;  // percent

// On rests while the parts are read: written by the file, not made by the
// score to fill a voice.
constexpr uint16_t kFileRestMark = 0x4000;

// What the attaching reads of a mark of the grace stack: a grace note
// (kind 3), or a slur that starts on one (4) or ends on one (5); a slur
// mark with its other end known names the group's main note.
struct PendingGrace {
  StaffHandle staff = nullptr;
  int32_t time = 0;
  int32_t pitch = 0;
  int32_t type = 0;  // 0 eighth .. 4 128th
  int32_t stealPrevious = 0, stealFollowing = 0;  // percent
  int32_t kind = 3;
  uint8_t accidental = 2;
  uint8_t velocity = 255;  // none
  bool chord = false;
  bool slash = false, stemDown = false;  // "slash" "yes" on its grace, stem "down"
  bool hasEnd = false;  // slur marks: the note at the other end is known
  int32_t endTime = 0, endPitch = 0;
  std::string label;
};

// A note played earlier or later than written ("attack", in divisions) and
// ending earlier or later ("release"): the played offset in 1/256 of a
// quarter and the played length in percent, each kept within its field.
void ReadNotePlayedTiming(const XmlNode* note, int32_t divisions, int32_t duration, StaffSymbol* symbol) {
  const double attack = GetXmlAttributeFloat(note, "attack");
  const double release = GetXmlAttributeFloat(note, "release");
  auto given = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e20; };
  if (divisions <= 0) divisions = 8;
  int32_t attackTicks = 0;
  if (given(attack)) {
    symbol->playOffset = SaturateToInt16Between(std::round(attack * 256 / divisions), -INT16_MAX, INT16_MAX - 1);
    attackTicks = MulDivRound(symbol->playOffset, kXmlQuarterTicks, 256);
  }
  if (given(release) && duration > 0) {
    const double played = (release * kXmlQuarterTicks / divisions + duration - attackTicks) * 100 / duration;
    symbol->playPercent = static_cast<uint16_t>(std::clamp(std::trunc(played), 0.0, 65535.0));
  }
}

constexpr int32_t kNoRestPosition = INT32_MIN;

bool GivenFloat(double v) { return std::isfinite(v) && std::fabs(v) < 1e20; }

// A rest's height from its display step and octave: points above the middle
// line of the clef in force (3 a diatonic step), kept to a signed byte.
int32_t MusicXmlRestPosition(StaffHandle staff, int32_t measure, const XmlNode* rest) {
  static const int32_t kStepOfSemitone[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const int32_t octave = ChildInt(rest, "display-octave");
  if (octave == kXmlNoInt) return kNoRestPosition;
  ClefRecord clef;
  GetClefAtMeasure(staff, measure, &clef);
  const int32_t middle = std::max(0, static_cast<int32_t>(clef.referencePitch) + 7);
  const int32_t o = middle / 12 - 1, k = kStepOfSemitone[middle % 12];
  const int32_t step = kStepOfSemitone[StepSemitone(ChildText(rest, "display-step"))];
  const int64_t position = 3 * (7 * (static_cast<int64_t>(Clamp(octave, -100, 100)) - o) + (step - k));
  return static_cast<int32_t>(std::clamp<int64_t>(position, INT8_MIN, INT8_MAX));
}

// The note's own stem (direction and length) and its sideways offset.
void ReadNoteStemAndOffset(const XmlNode* note, const XmlNode* stem, StaffSymbol* symbol) {
  const double x = HasXmlAttributes(note) ? GetXmlAttributeFloat(note, "relative-x") : kXmlNoFloat;
  if (GivenFloat(x))
    symbol->fretting[kHorizontalOffsetByte] =
        static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::round(x * 4), -128.0, 127.0)));
  const char* text = GetXmlText(stem);
  if (!text) return;
  if (std::strcmp(text, "down") == 0) {
    symbol->fretting[kStemDirectionByte] = kStemSetDown;
    symbol->flags |= kStemDown;
  } else if (std::strcmp(text, "up") == 0 || std::strcmp(text, "double") == 0) {
    symbol->fretting[kStemDirectionByte] = kStemSetUp;
    symbol->flags &= static_cast<uint16_t>(~kStemDown);
  }
}

// The stem length the file gives, once the note has its line on the staff.
void ReadNoteStemLength(StaffHandle staff, int32_t index, const XmlNode* stem) {
  if (!stem || !HasXmlAttributes(stem)) return;
  double length = GetXmlAttributeFloat(stem, "relative-y");
  if (GivenFloat(length)) {
    length = length * 0.7 + 18;
  } else {
    const double y = GetXmlAttributeFloat(stem, "default-y");
    if (!GivenFloat(y)) return;
    length = y * 0.6 - 3.0 * GetNoteStaffStep(staff, index, nullptr);
    if (const StaffSymbol* note = GetStaffSymbol(staff, index); note && (note->flags & kStemDown)) length = -length;
  }
  if (StaffSymbol* note = GetStaffSymbol(staff, index))
    note->fretting[kStemLengthByte] = static_cast<uint8_t>(std::clamp(std::trunc(length), 0.0, 255.0));
}

void ReadNote(Import& im, int32_t partIndex, XmlNode* note, const BarNumberEntry& entry) {
  PartInfo& part = im.parts[static_cast<size_t>(partIndex)];
  const NoteTiming& timing = im.timing[im.timingSlot[note->index]];
  if (!timing.seen || timing.position < 0) return;
  const NoteChildren c = ReadNoteChildren(note);
  // The staff and voice numbers as the parts' walk read them.
  int32_t s = std::min(timing.staff, CountPartStaves(im, partIndex) - 1);
  const int32_t voiceNumber = timing.voice;
  if (s < 16 && (im.slashMask >> s) & 1) {
    // The staff shows slashes instead; the note's lyrics stay, sung on them.
    StaffHandle slashes = FindPartStaff(im, partIndex, s, 0);
    if (c.lyric && slashes && timing.duration > 0 && timing.position < entry.length)
      for (const XmlNode* lyric : note->children)
        if (lyric->name == "lyric" && im.lyrics.size() < (1u << 20))
          im.lyrics.push_back({slashes, static_cast<uint32_t>(entry.start + timing.position), lyric});
    return;
  }
  int32_t v = part.hasLyrics || !c.voice ? 0 : VoiceIndex(part, s, voiceNumber);
  // The score-instrument the note names picks among the staves of its voice;
  // an id the part list does not give picks none (the voice's first staff).
  int32_t instrument = -1;
  if (const char* id = GetXmlAttribute(c.instrument, "id"))
    if (!part.hasLyrics && FindMusicXmlInstrumentId(im, id)) instrument = FindMusicXmlInstrument(im, id);
  StaffHandle staff = FindPartStaff(im, partIndex, s, v, instrument);
  if (!staff) staff = FindPartStaff(im, partIndex, 0, 0);
  if (!staff) return;
  int32_t duration = timing.duration;
  const int32_t at = timing.position;
  if (duration <= 0 && !c.grace) return;
  // A note that overruns its measure is cut at the bar; one past it is dropped.
  if (at >= entry.length) return;
  duration = std::max(0, std::min(duration, entry.length - at));
  const int32_t time = static_cast<int32_t>(entry.start + at);
  const bool rest = c.rest != nullptr;
  int32_t pitch = -1;
  uint8_t spelling = 2;  // the score spells the pitch in its key
  if (!rest) {
    if (XmlNode* unpitched = c.unpitched) {
      int32_t octave = ChildInt(unpitched, "display-octave");
      pitch = StepSemitone(ChildText(unpitched, "display-step")) +
              (octave == kXmlNoInt ? 48 : 12 * (Clamp(octave, -2, 12) + 1));
    } else {
      // The first step, octave and alter of the pitch, found in one walk.
      const XmlNode *step = nullptr, *octaveNode = nullptr, *alterNode = nullptr;
      if (c.pitch)
        for (const XmlNode* child : c.pitch->children) {
          const std::string_view n = child->name;
          if (!step && NameIs(n, "step")) step = child;
          else if (!octaveNode && NameIs(n, "octave")) octaveNode = child;
          else if (!alterNode && NameIs(n, "alter")) alterNode = child;
        }
      int32_t octave = GetXmlTextInt(octaveNode);
      int32_t alter = GetXmlTextInt(alterNode);
      pitch = StepSemitone(GetXmlText(step)) + (octave == kXmlNoInt ? 48 : 12 * (Clamp(octave, -2, 12) + 1)) +
              (alter == kXmlNoInt ? 0 : Clamp(alter, -3, 3));
      // The written letter: a D flat stays a D flat, never a C sharp.
      static const uint8_t kAlterSpelling[5] = {5, 3, 2, 1, 4};
      if (alter != kXmlNoInt && alter >= -2 && alter <= 2) spelling = kAlterSpelling[alter + 2];
    }
    if (pitch < 0 || pitch > 127) return;
  }
  if (duration == 0) {  // a grace note: attached to its main note once the part is read
    if (!rest) {
      StaffSymbol copy;
      InitStaffSymbol(&copy, pitch, 0);
      PushPendingMark(&im.pending, kPendingGraces, 3, note, staff, timing.divisions, time, &copy, nullptr);
      // Its first slur: one that starts here waits for the note it ends on;
      // one that ends here closes a slur from an earlier note, its main note.
      const XmlNode* slur = FindXmlChild(FindXmlChild(note, "notations", 0), "slur", 0);
      const char* slurType = GetXmlAttribute(slur, "type");
      const char* number = GetXmlAttribute(slur, "number");
      const char* label = number ? number : "1";
      if (EqualsIgnoringCase(slurType, "start")) {
        PushPendingMark(&im.pending, kPendingGraces, 4, nullptr, staff, timing.divisions, time, &copy, label);
      } else if (EqualsIgnoringCase(slurType, "stop")) {
        PendingMark popped;
        bool any = false;
        while (PopPendingMark(&im.pending, kPendingSlurs, staff, kAnyPendingPitch, label, &popped)) {
          any = true;
          if (popped.kind == 0) break;
        }
        if (any && popped.kind != kWaitingSlurStop)
          PushPendingMark(&im.pending, kPendingGraces, 5, popped.element, staff, popped.divisions, popped.time,
                          &popped.symbol, label);
      }
    }
    return;
  }
  StaffSymbol symbol;
  InitStaffSymbol(&symbol, rest ? -1 : 1, duration);
  const int32_t tuplet = timing.tuplet;
  if (tuplet > 0) {
    int32_t actual = tuplet / 100, normal = tuplet % 100;
    if (actual > 15 || normal > 15) {
      while (actual % 2 == 0 && normal % 2 == 0 && actual > 0 && normal > 0) actual /= 2, normal /= 2;
      while (actual % 3 == 0 && normal % 3 == 0 && actual > 0 && normal > 0) actual /= 3, normal /= 3;
      while (actual > 15 || normal > 15) actual /= 2, normal /= 2;
    }
    symbol.flags2 = static_cast<uint16_t>((symbol.flags2 & 0xFF00) | ((normal & 15) << 4) | (actual & 15));
  }
  // Most notes carry no attributes: their three lookups are left out.
  const bool attributed = HasXmlAttributes(note);
  // Dynamics in percent of a forte the file's scale puts at 90, ours at 127.
  const double dynamics = attributed ? GetXmlAttributeFloat(note, "dynamics") : kXmlNoFloat;
  if (std::isfinite(dynamics) && dynamics >= 0 && dynamics < 1e20)
    symbol.velocity = static_cast<uint8_t>(std::min(127.0, std::round(dynamics * 127 / 100)));
  if (rest) {
    if (const char* stem = GetXmlText(c.stem); stem && std::strcmp(stem, "down") == 0) symbol.flags |= kStemDown;
  } else {
    if (const char* stem = GetXmlText(c.stem); stem && *stem) im.stemmedStaves.insert(staff);
    ReadNoteStemAndOffset(note, c.stem, &symbol);
  }
  if (rest) {
    // Rests between notes come back as the staff's fill when the next note
    // goes in; one past the staff's end or over its padding (a measure or a
    // part of rests only) would otherwise leave its time blank.
    int32_t at = FindSymbolIndexAtTime(staff, time);
    const bool starts = GetLastFoundSymbolTime() == time;
    const StaffSymbol* there = GetStaffSymbol(staff, at);
    if (!there || there->pitch == kFillerPitch) at = AddSymbolToStaff(staff, &symbol, time, 0);
    else if (!starts) at = -1;
    // The rest the file writes (or the fill that stands for it) is one the
    // score keeps shown; see MarkMusicXmlFillerRests.
    StaffSymbol* placed = GetStaffSymbol(staff, at);
    if (placed && placed->pitch != kRestPitch) placed = nullptr;
    if (placed) placed->flags |= kFileRestMark;
    bool tuplet = false;
    ForEachNotations(note, c, [&](XmlNode* notations) {
      for (XmlNode* mark : notations->children) {
        if (mark->name == "fermata" && im.restFermatas.size() < 100000) im.restFermatas.push_back({staff, time, mark});
        if (mark->name == "tuplet" && !tuplet && placed) ReadTupletBracket(placed, mark);
        if (mark->name == "tuplet") tuplet = true;
      }
    });
    if (placed) {
      const int32_t position = MusicXmlRestPosition(staff, entry.measureIndex, c.rest);
      if (position != kNoRestPosition)
        placed->fretting[kRestPositionByte] = static_cast<uint8_t>(static_cast<int8_t>(position));
    }
    return;
  }
  if (attributed) ReadNotePlayedTiming(note, timing.divisions, duration, &symbol);
  // Cue notes are drawn small, as are notes whose type asks for cue size.
  if (c.cue || (HasXmlAttributes(c.type) && EqualsIgnoringCase(GetXmlAttribute(c.type, "size"), "cue")))
    symbol.level2 = kCueNoteSize;
  // The head's colour: the notehead's own, else the note's.
  RGBColor headColour{};
  if (ParseMusicXmlColor(GetXmlAttribute(c.notehead, "color"), &headColour) ||
      ParseMusicXmlColor(GetXmlAttribute(note, "color"), &headColour)) {
    const int32_t index = FindNearestIndexedColor(&headColour);
    // 0 means "the staff's" in the symbol; white (0 and 255 in the table)
    // would hide the head on the paper, so it is the staff's colour too.
    if (index > 0 && index < 255) symbol.colourIndex = static_cast<uint16_t>(index);
  }
  if (const char* head = GetXmlText(c.notehead)) {
    static const struct {
      const char* name;
      uint8_t shape;
    } kHeads[] = {{"slash", 6}, {"cross", 4}, {"triangle", 1}, {"diamond", 2}, {"square", 5},
                  {"x", 3},     {"circle-x", 22}, {"none", 7}, {"do", 1},   {"re", 9},
                  {"mi", 2},    {"fa", 8},    {"so", 0},       {"la", 5},   {"ti", 10}};
    // A shape-note name shapes its own note only: switching the staff to
    // shape notes would reshape every plain head of the part as well.
    for (const auto& h : kHeads)
      if (std::strcmp(head, h.name) == 0) symbol.markByte = h.shape;
  }
  // Notes of one pitch at one time (two voices on one staff, a doubled
  // chord note) are all kept.
  symbol.pitch = static_cast<int8_t>(pitch);
  symbol.playPitch = static_cast<uint8_t>(pitch);
  // A written accidental names the spelling too, and is shown even where the
  // measure would not need it (a cautionary one).
  const char* accidentalText = GetXmlText(c.accidental);
  const bool writtenAccidental = accidentalText && *accidentalText;
  const uint8_t written = writtenAccidental ? AccidentalCode(accidentalText) : 2;
  if (written != 2) spelling = written;
  uint8_t bracketed = 0;
  if (writtenAccidental && (EqualsIgnoringCase(GetXmlAttribute(c.accidental, "parentheses"), "yes") ||
                            EqualsIgnoringCase(GetXmlAttribute(c.accidental, "editorial"), "yes")))
    bracketed = kBracketedAccidental;
  symbol.voice = spelling;
  const int32_t index = InsertSymbolKeepingUnisons(staff, &symbol, time, true);
  if (index < 0) return;
  if (StaffSymbol* inserted = GetStaffSymbol(staff, index)) {
    inserted->voice = static_cast<uint8_t>(spelling | bracketed);
    // A part that writes its accidentals shows exactly those; one that
    // writes none leaves them all to the score.
    int32_t shown = 2;
    if (written != 2 || (!writtenAccidental && part.writesAccidentals)) GetNoteStaffStep(staff, index, &shown);
    if (written != 2 && shown == 2) inserted->voice |= kAlwaysShowAccidental;
    if (!writtenAccidental && part.writesAccidentals && shown != 2) inserted->voice |= kHiddenAccidental;
  }
  ForEachNotations(note, c, [&](XmlNode* notations) {
    ReadNoteMarks(MarkTarget{staff, index, GetMusicXmlTenthsScale(im), (symbol.flags & 4) != 0}, notations);
  });
  // A double stem: the note stem up and a copy of it stem down.
  ReadNoteStemLength(staff, index, c.stem);
  if (const char* stem = GetXmlText(c.stem))
    if (std::strcmp(stem, "double") == 0)
      if (StaffSymbol* down = GetStaffSymbol(staff, DuplicateChordNote(staff, index, true)))
        down->fretting[kStemDirectionByte] = kStemSetDown;
  const StaffSymbol placed = *GetStaffSymbol(staff, index);
  ForEachNotations(note, c, [&](XmlNode* notations) { ReadNoteLinks(im, notations, staff, time, placed, timing.divisions); });
  if (c.lyric)
    for (const XmlNode* lyric : note->children)
      if (lyric->name == "lyric" && im.lyrics.size() < (1u << 20))
        im.lyrics.push_back({staff, static_cast<uint32_t>(time), lyric});
  // Dynamics and wedges written on the note take it as their anchor.
  ForEachNotations(note, c, [&](XmlNode* notations) {
    for (const XmlNode* mark : notations->children) {
      const int32_t at = FindChordNoteAt(staff, time, placed.pitch);
      if (mark->name == "dynamics")
        ImportMusicXmlDynamics(im.directions, mark, staff, time, at, timing.divisions, GetPlacementCode(mark));
      else if (mark->name == "wedge")
        ImportMusicXmlWedge(im.directions, mark, staff, time, at, timing.divisions, GetPlacementCode(mark));
    }
  });
  if (c.beam) ReadBeams(im, partIndex, v, note, staff, time, placed, timing.divisions);
}

// Each grace note becomes a grace slot of the first note that starts at its
// time on its staff (at most the record's ten slots). The graces of one time
// and staff form a group whose steal ratio (1/512 of their nominal length)
// the main note's record keeps.
int32_t GraceMainNote(const PendingGrace& g) {
  int32_t main = FindSymbolIndexAtTime(g.staff, g.time);
  for (; main >= 0 && main < (*g.staff)->symbolCount; main++) {
    const StaffSymbol* s = GetStaffSymbol(g.staff, main);
    if (!s || (s->cachedTime >= 0 && s->cachedTime > g.time)) return -1;
    if (s->pitch >= 0) return main;
  }
  return -1;
}

PendingGrace ViewGraceMark(const PendingMark& m) {
  PendingGrace g;
  g.staff = m.staff;
  g.time = m.time;
  g.pitch = m.symbol.pitch;
  g.kind = m.kind;
  g.label = m.label;
  if (m.kind != 3) {
    g.hasEnd = m.element != nullptr;
    g.endTime = m.time;
    g.endPitch = m.symbol.pitch;
    return g;
  }
  const XmlNode* note = m.element;
  const NoteChildren c = ReadNoteChildren(note);
  static const char* const kTypes[] = {"eighth", "16th", "32nd", "64th", "128th"};
  for (int32_t i = 0; i < 5; i++)
    if (EqualsIgnoringCase(GetXmlText(c.type), kTypes[i])) g.type = i;
  auto percent = [&c](const char* name) {
    const int32_t v = GetXmlAttributeInt(c.grace, name);
    return v == kXmlNoInt ? 0 : Clamp(v, 0, 100);
  };
  g.stealPrevious = percent("steal-time-previous");
  g.stealFollowing = percent("steal-time-following");
  if (const char* accidental = ChildText(note, "accidental")) {
    const XmlNode* a = FindXmlChild(note, "accidental", 0);
    g.accidental = AccidentalCode(accidental);
    if (EqualsIgnoringCase(GetXmlAttribute(a, "editorial"), "yes") ||
        EqualsIgnoringCase(GetXmlAttribute(a, "parentheses"), "yes"))
      g.accidental = static_cast<uint8_t>(g.accidental + 16);
    if (EqualsIgnoringCase(GetXmlAttribute(a, "cautionary"), "yes")) g.accidental = static_cast<uint8_t>(g.accidental + 8);
  }
  const double dynamics = GetXmlAttributeFloat(note, "dynamics");
  if (dynamics < 1e20 && dynamics >= 0)
    g.velocity = static_cast<uint8_t>(std::min(127.0, std::floor(dynamics * 90 / 100 + 0.5)));
  g.chord = c.chord != nullptr;
  g.slash = EqualsIgnoringCase(GetXmlAttribute(c.grace, "slash"), "yes");
  g.stemDown = EqualsIgnoringCase(ChildText(note, "stem"), "down");
  return g;
}

void AttachGraceNotes(Import& im) {
  std::vector<PendingGrace> graces;
  for (int32_t i = 0; i < CountPendingMarks(&im.pending, kPendingGraces); i++)
    graces.push_back(ViewGraceMark(*PendingMarkAt(&im.pending, kPendingGraces, i)));
  DropPendingMarks(&im.pending, kPendingGraces, nullptr, kAnyPendingPitch, nullptr);
  const size_t count = graces.size();
  for (size_t first = 0; first < count;) {
    if (graces[first].kind != 3) {
      first++;
      continue;
    }
    const PendingGrace& head = graces[first];
    std::vector<size_t> members{first};
    const PendingGrace* slur = nullptr;  // the last slur mark whose other end is known
    size_t end = first + 1;
    for (; end < count; end++) {
      const PendingGrace& g = graces[end];
      if (g.kind == 3) {
        if (g.staff != head.staff || g.time != head.time) break;
        members.push_back(end);
      } else if (g.hasEnd) {
        slur = &g;
      }
    }
    const bool after = slur && slur->kind == 5;
    StaffHandle staff = head.staff;
    const int32_t main = slur ? FindChordNoteAt(staff, slur->endTime, slur->endPitch) : GraceMainNote(head);
    const StaffSymbol* target = GetStaffSymbol(staff, main);
    int64_t stolen = 0, nominal = 0;
    for (size_t k = 0; target && k < members.size(); k++) {
      const PendingGrace& g = graces[members[k]];
      const int32_t offset = Clamp(g.pitch - target->pitch, -127, 127);
      if (AddSymbolMarkSlot(staff, main, after ? 1 : 0, static_cast<int8_t>(offset), g.accidental, true, -1))
        if (SymbolAttributeRecord* record = GetAttributeRecord(staff, GetStaffSymbol(staff, main)->attrIndex)) {
          // The slot just used is the last one in use.
          int32_t last = -1;
          for (int32_t i = 0; i < kAddedHeadSlots; i++)
            if (record->heads[i].inUse) last = i;
          if (last >= 0) {
            record->heads[last].byte5 = static_cast<uint8_t>(g.type);
            record->heads[last].byte6 = g.velocity;
            if (g.chord && last > 0) record->heads[last - 1].byte7 = 1;  // chorded with the next
          }
        }
      target = GetStaffSymbol(staff, main);
      if (g.stealPrevious == 0 && g.stealFollowing == 0) {
        stolen += 2520;
      } else if (after) {
        const StaffSymbol* next = GetStaffSymbol(staff, main + 1);
        const int32_t following = next ? static_cast<int32_t>(next->duration) : 1;
        stolen += MulDivRound(g.stealPrevious, static_cast<int32_t>(target->duration), 100) +
                  MulDivRound(g.stealFollowing, following, 100);
      } else {
        const StaffSymbol* previous = main > 0 ? GetStaffSymbol(staff, main - 1) : nullptr;
        const int32_t before = previous ? static_cast<int32_t>(previous->duration) : 1;
        stolen += MulDivRound(g.stealPrevious, before, 100) +
                  MulDivRound(g.stealFollowing, static_cast<int32_t>(target->duration), 100);
      }
      nominal += 40320 >> g.type;
    }
    if (SymbolAttributeRecord* record = target ? GetAttributeRecord(staff, target->attrIndex) : nullptr) {
      if (nominal > 0)
        record->headSpacing = static_cast<uint16_t>(std::min<int64_t>(65535, (stolen * 512 + nominal / 2) / nominal));
      // The group's slur to its main note, slash and stem side.
      bool slash = false, stemDown = false;
      for (size_t k : members) {
        slash = slash || graces[k].slash;
        stemDown = stemDown || graces[k].stemDown;
      }
      record->headFlags[1] = slur ? 1 : 0;
      record->headOptions[3] = slash ? 1 : 0;
      record->headOptions[1] = stemDown ? 1 : 0;
      record->headOptions[0] = 32;
    }
    first = end;
  }
}

// Measure-repeat notation: a "measure-repeat" of type "start" turns it on
// (its text the number of measures repeated, 1 or 2), "stop" off.
struct MeasureRepeatState {
  bool on = false;
  int32_t twoMeasureStart = -1;  // the measure a two-measure repeat began in; -1 one-measure
};

void ReadMeasureRepeatStyle(XmlNode* measure, int32_t k, MeasureRepeatState* state) {
  for (XmlNode* attributes : measure->children) {
    if (attributes->name != "attributes") continue;
    for (XmlNode* style : attributes->children) {
      if (style->name != "measure-style") continue;
      XmlNode* repeat = FindXmlChild(style, "measure-repeat", 0);
      if (!repeat) continue;
      const char* type = GetXmlAttribute(repeat, "type");
      if (EqualsIgnoringCase(type, "start")) {
        const int32_t count = GetXmlTextInt(repeat);
        state->on = true;
        state->twoMeasureStart = count != kXmlNoInt && count != 1 ? k : -1;
      } else if (EqualsIgnoringCase(type, "stop")) {
        state->on = false;
      }
      return;
    }
  }
}

// The measure's repeat sign on the part's first staff, in place of its
// notes: kind -3 over the measure, or -4 over it and the next (the measure
// after it is covered by the sign and gets nothing).
void PlaceMeasureRepeat(Import& im, int32_t partIndex, int32_t k, const MeasureRepeatState& state,
                        const BarNumberEntry& entry) {
  if (state.twoMeasureStart >= 0 && (k - state.twoMeasureStart) % 2 == 1) return;
  StaffHandle staff = FindPartStaff(im, partIndex, 0, 0);
  const int32_t m = entry.measureIndex;
  if (!staff || m < 0 || m >= (*im.score)->measureCount) return;
  int64_t duration = GetMeasureDuration(im.score, m);
  int8_t kind = kRepeatOneMeasure;
  // Past the last measure there is nothing to cover: a one-measure sign.
  if (state.twoMeasureStart >= 0 && m + 1 < (*im.score)->measureCount) {
    kind = kRepeatTwoMeasures;
    duration += GetMeasureDuration(im.score, m + 1);
  }
  if (duration <= 0) return;
  StaffSymbol symbol;
  InitStaffSymbol(&symbol, kind, static_cast<int32_t>(duration));
  InsertSymbolKeepingUnisons(staff, &symbol, GetMeasureStartTime(im.score, m), true);
}

// Slash notation: a "slash" of type "start" sets the bit of its staff (all
// staves without a number), any other type clears it. The first one in a
// measure decides the measure (the staves it shows as slashes come back);
// the last one is carried to the next measure.
uint16_t ReadSlashStyle(XmlNode* measure, uint16_t* carried) {
  uint16_t shown = *carried;
  bool first = true;
  for (XmlNode* attributes : measure->children) {
    if (attributes->name != "attributes") continue;
    for (XmlNode* style : attributes->children) {
      if (style->name != "measure-style") continue;
      XmlNode* slash = FindXmlChild(style, "slash", 0);
      if (!slash) continue;
      const int32_t number = GetXmlAttributeInt(style, "number");
      const uint16_t bits = number == kXmlNoInt ? 0x7FFF : number >= 1 && number <= 15 ? 1u << (number - 1) : 0;
      if (EqualsIgnoringCase(GetXmlAttribute(slash, "type"), "start")) *carried = static_cast<uint16_t>(*carried | bits);
      else *carried = static_cast<uint16_t>(*carried & ~bits);
      if (first) shown = *carried;
      first = false;
    }
  }
  return shown;
}

// One silent slash-headed note per beat of the measure on the middle line
// of every staff of the part that shows slashes.
void PlaceSlashNotes(Import& im, int32_t partIndex, const BarNumberEntry& entry) {
  const int32_t m = entry.measureIndex;
  if (m < 0 || m >= (*im.score)->measureCount) return;
  const int32_t start = GetMeasureStartTime(im.score, m);
  const int32_t duration = GetMeasureDuration(im.score, m);
  const int32_t beats = std::max(1, GetMeasureBeatGrouping(im.score, m));
  for (int32_t s = 0; s < 4; s++) {
    if (!((im.slashMask >> s) & 1)) continue;
    StaffHandle staff = FindPartStaff(im, partIndex, s, 0);
    if (!staff) continue;
    const int32_t pitch =
        GetClefPitchAtMeasure(staff, m) + 7 * std::max<int32_t>(0, (*staff)->geometry.heightInSpaces) / 4;
    if (pitch < 0 || pitch > 127 || duration / beats <= 0) continue;
    for (int32_t i = 0; i < beats; i++) {
      StaffSymbol slash;
      InitStaffSymbol(&slash, pitch, duration / beats);
      slash.velocity = 0;
      slash.voice = 32;  // no accidental shown
      slash.markByte = 6;
      InsertSymbolKeepingUnisons(staff, &slash, static_cast<int32_t>(start + static_cast<int64_t>(i) * duration / beats),
                                 true);
    }
  }
}

// A part read into one staff sizes its attribute table once: the notes
// with notations are the ones that get records (marks, ties, slurs).
void ReserveMusicXmlAttributeRecords(Import& im, int32_t partIndex) {
  StaffHandle staff = nullptr;
  for (const PartStaffLink& l : im.links)
    if (l.part == partIndex) {
      if (staff) return;
      staff = l.handle;
    }
  if (!staff) return;
  ReserveStaffAttributeRecords(staff, (*staff)->attrCount + im.parts[static_cast<size_t>(partIndex)].notesWithNotations);
}

// Rests the file does not write, made by the score to fill a voice (a
// voice that pauses with a forward, or starts late), are hidden fillers.
void MarkMusicXmlFillerRests(Import& im) {
  for (int32_t k = 0; k < (*im.score)->staffCount; k++) {
    StaffHandle staff = (*im.score)->staves[k];
    if (!staff) continue;
    for (int32_t i = 0; i < (*staff)->symbolCount; i++) {
      StaffSymbol* s = GetStaffSymbol(staff, i);
      if (s->pitch == kRestPitch && !(s->flags & kFileRestMark)) s->flags |= kHiddenFiller;
      s->flags = static_cast<uint16_t>(s->flags & ~kFileRestMark);
    }
  }
}

}  // namespace

void ReadMusicXmlParts(Import& im) {
  for (size_t p = 0; p < im.parts.size(); p++) {
    PartInfo& part = im.parts[p];
    MeasureRepeatState repeat;
    uint16_t slashes = 0;
    ReserveMusicXmlAttributeRecords(im, static_cast<int32_t>(p));
    for (size_t k = 0; k < part.measures.size(); k++) {
      // The entry the walk found stands while the table still holds it (a
      // table cut short since is searched again).
      int32_t e = part.entries[k];
      if (e >= static_cast<int32_t>(im.table.size())) e = EntryOfMeasure(im, part.measures[k], static_cast<int32_t>(k));
      if (e >= static_cast<int32_t>(im.table.size())) continue;
      const BarNumberEntry entry = im.table[static_cast<size_t>(e)];
      // A measure without a measure-style changes neither.
      if (part.styled[k]) {
        ReadMeasureRepeatStyle(part.measures[k], static_cast<int32_t>(k), &repeat);
        im.slashMask = ReadSlashStyle(part.measures[k], &slashes);
      } else {
        im.slashMask = slashes;
      }
      if (repeat.on) {
        PlaceMeasureRepeat(im, static_cast<int32_t>(p), static_cast<int32_t>(k), repeat, entry);
        continue;
      }
      for (XmlNode* note : part.measures[k]->children)
        if (note->name == "note") ReadNote(im, static_cast<int32_t>(p), note, entry);
      PlaceSlashNotes(im, static_cast<int32_t>(p), entry);
    }
    im.slashMask = 0;
    ConnectOrphanTies(im);
    // Slurs and beams left open do not reach into the next part.
    for (int32_t m = 0; m < CountPendingMarks(&im.pending, kPendingSlurs); m++)
      if (PendingMarkAt(&im.pending, kPendingSlurs, m)->kind == kWaitingSlurStop) ReportMusicXmlWarning(im, "Orphan slur");
    DropPendingMarks(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, nullptr);
    for (const Import::RestMark& m : im.restFermatas) {
      const int32_t at = FindSymbolIndexAtTime(m.staff, m.time);
      const StaffSymbol* there = GetStaffSymbol(m.staff, at);
      if (there && there->pitch == kRestPitch && GetLastFoundSymbolTime() == m.time) AddFermataMark(MarkTarget{m.staff, at, GetMusicXmlTenthsScale(im), false}, m.fermata, true);
    }
    im.restFermatas.clear();
    for (const Import::RestMark& m : im.finalBarFermatas) {
      // The symbols before the first one at the end: the last chord's first member.
      int32_t at = FindSymbolIndexAtTime(m.staff, m.time) - 1;
      while (at > 0 && (GetStaffSymbol(m.staff, at - 1)->flags & chordNext)) --at;
      if (GetStaffSymbol(m.staff, at) && GetSymbolTime(m.staff, at) < m.time)
        AddFermataMark(MarkTarget{m.staff, at, GetMusicXmlTenthsScale(im), false}, m.fermata, true);
    }
    im.finalBarFermatas.clear();
    DropPendingMarks(&im.pending, kPendingBeams, nullptr, kAnyPendingPitch, nullptr);
    ResolveCrossStaffBeams(im);
    AttachGraceNotes(im);
  }
  ImportMusicXmlLyrics(im.document, im.lyrics);
  im.lyrics.clear();
  MarkMusicXmlFillerRests(im);
  FreePendingStacks(&im.pending);
  ApplyImportedOctaveShifts(im.directions, im.score);
}

}  // namespace musicxml_import
