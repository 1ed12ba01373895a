// The links of the MusicXML import's notes: ties and slurs as links of
// kind 0, beams as beamed-to-next flags or links of kind 1, joined from the
// pending stacks as the elements that close them are read.
//
//   a link end a note cannot hold twice, ties (across voices too)
//   slurs
//   beams, over one staff or across staves
//   a placed note's beams, ties and slurs; ties left open
#include "import/musicxml/musicxml_import_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import/musicxml/musicxml_import.h"
#include "import/musicxml/musicxml_notes.h"
#include "notation/notes/note_values.h"
#include "score/links/element_links.h"
#include "score/links/slur_shapes.h"
#include "score/symbol_attributes.h"

namespace musicxml_import {

// A copy of the note, without its attribute record, as a further member of
// its chord: with the stem turned the other way, or else of size 0 (a
// second end for a link the note cannot hold twice). Unisons are kept, so
// the copy joins the chord after the note. Its index, or -1.
int32_t DuplicateChordNote(StaffHandle staff, int32_t index, bool oppositeStem) {
  const StaffSymbol* source = GetStaffSymbol(staff, index);
  if (!source || source->pitch < 0) return -1;
  StaffSymbol copy = *source;
  copy.attrIndex = -1;
  if (!oppositeStem) copy.level2 = 0;
  else if (copy.flags & kStemDown) copy.flags = static_cast<uint16_t>(copy.flags & ~kStemDown);
  else copy.flags |= kStemDown;
  return InsertSymbolKeepingUnisons(staff, &copy, GetSymbolTime(staff, index), true);
}

namespace {

bool IsTiePair(StaffHandle staff, int32_t a, int32_t b) { return IsTieLikePair(staff, a, b); }

// The note a link of kind 0 starts (ends) at: the chord member of the
// pitch, else a later member of that pitch whose end is free, else a copy
// of the last one tried.
int32_t FindLinkableNote(StaffHandle staff, int32_t time, int32_t pitch, bool outgoing) {
  int32_t i = FindChordNoteAt(staff, time, pitch);
  auto taken = [&](int32_t k) {
    return (outgoing ? GetElementLinkOut(staff, k, nullptr, kLinkSlur) : GetElementLinkIn(staff, k, nullptr, kLinkSlur)) != 0;
  };
  while (i >= 0 && taken(i)) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    const StaffSymbol* next = GetStaffSymbol(staff, i + 1);
    if ((s->flags & chordNext) && next && next->pitch == s->pitch) {
      i++;
      continue;
    }
    return DuplicateChordNote(staff, i, false);
  }
  return i;
}

// Ties a (earlier, on `from`) to b (on `to`, the same staff but for a tie
// between voices that stand on staves of their own), a link of kind 0 in
// the tie shape on the side the start's orientation names, else above when
// the note sits high on the staff.
bool TieNotesAcross(StaffHandle from, StaffHandle to, int32_t pitch, int32_t earlier, int32_t later,
                    const XmlNode* element) {
  if (earlier >= later) return false;
  const int32_t a = FindLinkableNote(from, earlier, pitch, true);
  if (a < 0) return false;
  const int32_t b = FindLinkableNote(to, later, pitch, false);
  if (b < 0 || (from == to && b == a) || !ConnectElements(from, a, to, b, kLinkSlur)) return false;
  const int32_t step = GetNoteStaffStep(from, a, nullptr);
  const char* orientation = GetXmlAttribute(element, "orientation");
  const bool above = orientation ? std::strcmp(orientation, "over") == 0 : step > -4;
  const int32_t dots = GetNoteDotCount(from, a);
  const StaffSymbol* sa = GetStaffSymbol(from, a);
  const StaffSymbol* sb = GetStaffSymbol(to, b);
  if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(from, a))
    SetSlurShapeDefaults(&r->slur, above, dots, (sa->flags & kStemDown) != 0, (sb->flags & kStemDown) != 0,
                         (sa->flags & chordNext) != 0, step);
  return true;
}

bool TieNotes(StaffHandle staff, int32_t pitch, int32_t earlier, int32_t later, const XmlNode* element) {
  return TieNotesAcross(staff, staff, pitch, earlier, later, element);
}

// Does a note of the pitch start on the staff at a tick in [from, to)?
bool PitchStartsBetween(StaffHandle staff, int32_t pitch, int32_t from, int32_t to) {
  int32_t i = std::max(FindSymbolIndexAtTime(staff, from), 0);
  while (i > 0 && GetSymbolTime(staff, i - 1) >= from) --i;
  for (; i < (*staff)->symbolCount; ++i) {
    const int32_t t = GetSymbolTime(staff, i);
    if (t >= to) break;
    if (t >= from && GetStaffSymbol(staff, i)->pitch == pitch) return true;
  }
  return false;
}

// At a tie stop: the marks of the staff and pitch are taken from the most
// recent back, each tied to the one after it, until a start is reached. A
// start with a note of its pitch between its own note's end and the stop
// (that note's stop left out) is not tied over it: it joins the note at its
// end, as a start without a stop does.
// A tie stop with nothing open on its staff: a tie from another voice of
// the part, which stands on a staff of its own, whose note of the pitch
// ends where this one starts.
bool TieAcrossVoices(Import& im, StaffHandle staff, int32_t pitch, const PendingMark& later) {
  int32_t part = -1;
  for (const PartStaffLink& l : im.links)
    if (l.handle == staff) part = l.part;
  for (const PartStaffLink& l : im.links) {
    if (l.part != part || l.handle == staff) continue;
    PendingMark earlier;
    if (!PeekPendingMark(&im.pending, kPendingTies, l.handle, pitch, "start", &earlier) ||
        static_cast<int64_t>(earlier.time) + earlier.symbol.duration != later.time)
      continue;
    PopPendingMark(&im.pending, kPendingTies, l.handle, pitch, "start", nullptr);
    return TieNotesAcross(l.handle, staff, pitch, earlier.time, later.time, earlier.element);
  }
  return false;
}

void ResolveMusicXmlTie(Import& im, StaffHandle staff, int32_t pitch) {
  PendingMark later, earlier;
  bool paired = false;
  if (!PeekPendingMark(&im.pending, kPendingTies, staff, pitch, "start", nullptr) &&
      PeekPendingMark(&im.pending, kPendingTies, staff, pitch, "stop", &later) && TieAcrossVoices(im, staff, pitch, later)) {
    PopPendingMark(&im.pending, kPendingTies, staff, pitch, "stop", nullptr);
    return;
  }
  if (PopPendingMark(&im.pending, kPendingTies, staff, pitch, nullptr, &later))
    while (PopPendingMark(&im.pending, kPendingTies, staff, pitch, nullptr, &earlier)) {
      const int32_t end = static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(earlier.time) + earlier.symbol.duration, INT32_MAX));
      if (earlier.label == "start" && earlier.symbol.duration > 0 && end < later.time &&
          PitchStartsBetween(staff, pitch, end, later.time)) {
        TieNotes(staff, pitch, earlier.time, end, earlier.element);
        break;
      }
      paired = TieNotes(staff, pitch, earlier.time, later.time, earlier.element) || paired;
      if (earlier.label == "start") break;
      later = earlier;
    }
  if (!paired) ReportMusicXmlWarning(im, "Orphan tie");
}

// The marks of a slur number, taken from the most recent back, each slurred
// to the one after it. The start's placement ("above", else below) or
// orientation ("over", else under) puts the curve on its side; a slur
// between two following notes of one pitch takes the tie shape.
void ConnectSlur(const PendingMark& from, const PendingMark& to) {
  if (from.time > to.time) return;
  const int32_t a = FindLinkableNote(from.staff, from.time, from.symbol.pitch, true);
  if (a < 0) return;
  const int32_t b = FindLinkableNote(to.staff, to.time, to.symbol.pitch, false);
  if (b < 0 || (from.staff == to.staff && a == b) || !ConnectElements(from.staff, a, to.staff, b, kLinkSlur)) return;
  const char* placement = GetXmlAttribute(from.element, "placement");
  const char* orientation = GetXmlAttribute(from.element, "orientation");
  const bool above = orientation ? std::strcmp(orientation, "over") == 0 : GetPlacementCode(from.element) == 1;
  if (from.staff == to.staff && IsTiePair(from.staff, a, b)) {
    const int32_t step = GetNoteStaffStep(from.staff, a, nullptr);
    const int32_t dots = GetNoteDotCount(from.staff, a);
    const StaffSymbol* sa = GetStaffSymbol(from.staff, a);
    const StaffSymbol* sb = GetStaffSymbol(from.staff, b);
    if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(from.staff, a))
      SetSlurShapeDefaults(&r->slur, above, dots, (sa->flags & kStemDown) != 0, (sb->flags & kStemDown) != 0,
                           (sa->flags & chordNext) != 0, step);
  } else if (placement || orientation) {
    AutoShapeSlur(from.staff, a, above, true);
  }
}

void ResolveMusicXmlSlur(Import& im, const char* label) {
  PendingMark later, earlier;
  bool paired = false;
  if (PopPendingMark(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, label, &later))
    while (PopPendingMark(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, label, &earlier)) {
      ConnectSlur(earlier, later);
      paired = true;
      later = std::move(earlier);
    }
  if (!paired) ReportMusicXmlWarning(im, "Orphan slur");
}

// Each mark's note linked to the next one's by a link of kind 1, which the
// drawing makes a beam between the two notes (across staves or stem
// directions). A secondary beam level (number 2 and up) has no place of its
// own: the drawing makes its beams and hooks from the durations of the notes
// the first level joins, so it never links notes.
void LinkBeamMarks(const std::vector<PendingMark>& marks) {
  const PendingMark& last = marks.back();
  const char* number = GetXmlAttribute(last.element, "number");
  if (number && GetXmlAttributeInt(last.element, "number") != 1) return;
  for (size_t i = marks.size() - 1; i > 0; i--) {
    const PendingMark& earlier = marks[i - 1];
    const PendingMark& later = marks[i];
    if (earlier.time == later.time) continue;
    const int32_t a = FindChordNoteAt(earlier.staff, earlier.time, earlier.symbol.pitch);
    const int32_t b = FindChordNoteAt(later.staff, later.time, later.symbol.pitch);
    if (a >= 0 && b >= 0 && !(earlier.staff == later.staff && a == b))
      ConnectElements(earlier.staff, a, later.staff, b, kLinkTie);
  }
}

// At a beam's end, the marks of its label in push order: when they follow
// each other on one staff with one stem direction, every symbol from the
// first note up to the last one continues the beam; marks on several staves
// wait for the part's end (chords across staves, whose members on the other
// staves come after them); otherwise (stem directions or a gap) the notes
// are linked.
void ResolveMusicXmlBeam(Import& im, int32_t partIndex, const std::string& label) {
  std::vector<PendingMark> marks;
  for (int32_t i = 0; i < CountPendingMarks(&im.pending, kPendingBeams); i++)
    if (PendingMarkMatches(&im.pending, kPendingBeams, i, nullptr, kAnyPendingPitch, label.c_str()))
      marks.push_back(*PendingMarkAt(&im.pending, kPendingBeams, i));
  DropPendingMarks(&im.pending, kPendingBeams, nullptr, kAnyPendingPitch, label.c_str());
  if (marks.size() < 2) return ReportMusicXmlWarning(im, "Orphan beam");
  const PendingMark& first = marks.front();
  const PendingMark& last = marks.back();
  bool regular = true, oneStaff = true;
  for (size_t i = 1; i < marks.size(); i++) {
    const PendingMark& p = marks[i - 1];
    const PendingMark& m = marks[i];
    oneStaff = oneStaff && m.staff == first.staff;
    regular = regular && m.staff == first.staff && (m.symbol.flags & kStemDown) == (first.symbol.flags & kStemDown) &&
              (m.time == p.time || static_cast<int64_t>(m.time) == p.time + static_cast<int64_t>(p.symbol.duration));
  }
  if (regular) {
    if (first.time >= last.time) return;
    const int32_t a = FindSymbolIndexAtTime(first.staff, first.time);
    const int32_t b = FindSymbolIndexAtTime(first.staff, last.time);
    for (int32_t i = a; a >= 0 && i < b && i < (*first.staff)->symbolCount; i++)
      if (StaffSymbol* s = GetStaffSymbol(first.staff, i)) s->flags |= kBeamedToNext;
    return;
  }
  if (!oneStaff && first.time < last.time && im.crossStaffBeams.size() < 100000) {
    im.crossStaffBeams.push_back({partIndex, std::move(marks)});
    return;
  }
  LinkBeamMarks(marks);
}

}  // namespace

// A beam over chords whose members stand on several staves joins, on each
// staff of the part that holds a member of every one of the chords, one
// after the other, those members; linked from one staff's note to the next
// chord's on another, it drew as a long diagonal over the staves. A beam no
// staff holds whole (notes that move between staves) is linked.
void ResolveCrossStaffBeams(Import& im) {
  for (const Import::CrossStaffBeam& beam : im.crossStaffBeams) {
    const std::vector<PendingMark>& marks = beam.marks;
    const PendingMark& first = marks.front();
    const PendingMark& last = marks.back();
    bool beamed = false;
    for (const PartStaffLink& l : im.links) {
      if (l.part != beam.part) continue;
      StaffHandle staff = l.handle;
      bool holds = true;
      for (size_t i = 0; i < marks.size() && holds; i++) {
        const int32_t at = FindChordNoteAt(staff, marks[i].time, kAnyPendingPitch);
        holds = at >= 0;
        if (holds && i + 1 < marks.size() && marks[i + 1].time != marks[i].time)
          holds = static_cast<int64_t>(marks[i].time) + GetStaffSymbol(staff, at)->duration == marks[i + 1].time;
      }
      if (!holds) continue;
      const int32_t a = FindSymbolIndexAtTime(staff, first.time);
      const int32_t b = FindSymbolIndexAtTime(staff, last.time);
      for (int32_t i = a; a >= 0 && i < b && i < (*staff)->symbolCount; i++)
        if (StaffSymbol* s = GetStaffSymbol(staff, i)) s->flags |= kBeamedToNext;
      beamed = true;
    }
    if (!beamed) LinkBeamMarks(marks);
  }
  im.crossStaffBeams.clear();
}

// Each beam element of a placed note, by its label "part-voice-number".
void ReadBeams(Import& im, int32_t partIndex, int32_t voice, XmlNode* note, StaffHandle staff, int32_t time,
               const StaffSymbol& placed, int32_t divisions) {
  for (XmlNode* beam : note->children) {
    if (!NameIs(beam->name, "beam")) continue;
    const char* number = GetXmlAttribute(beam, "number");
    const std::string key = std::to_string(partIndex) + "-" + std::to_string(voice) + "-" + (number ? number : "");
    const char* text = GetXmlText(beam);
    auto pending = [&] { return PeekPendingMark(&im.pending, kPendingBeams, nullptr, kAnyPendingPitch, key.c_str(), nullptr); };
    int32_t kind = -1;
    if (!text || !*text || std::strcmp(text, "begin") == 0) {
      if (pending()) {
        ReportMusicXmlWarning(im, "Malformed/nested beam");
        DropPendingMarks(&im.pending, kPendingBeams, nullptr, kAnyPendingPitch, key.c_str());
      }
      kind = 0;
    } else if (std::strcmp(text, "continue") == 0) {
      if (!pending()) ReportMusicXmlWarning(im, "Beam continue w/out start");
      kind = 1;
    } else if (std::strcmp(text, "end") == 0) {
      kind = 2;
    }
    if (kind < 0) continue;  // hooks: the drawing makes them from the durations
    PushPendingMark(&im.pending, kPendingBeams, kind, beam, staff, divisions, time, &placed, key.c_str());
    if (kind == 2) ResolveMusicXmlBeam(im, partIndex, key);
  }
}

// The ties and slurs of one "notations" element of a placed note, pushed
// on their stacks; a stop joins what it closes.
void ReadNoteLinks(Import& im, const XmlNode* notations, StaffHandle staff, int32_t time, const StaffSymbol& placed,
                   int32_t divisions) {
  // Each tied element in turn, so a note that ends one tie and starts the
  // next closes the first where the file says: its stops first, whatever
  // their order, since a note ends the tie into it before it starts the next.
  for (const bool stops : {true, false})
    for (const XmlNode* tied : notations->children) {
      if (tied->name != "tied") continue;
      const char* type = GetXmlAttribute(tied, "type");
      if (EqualsIgnoringCase(type, "stop") != stops) continue;
      if (EqualsIgnoringCase(type, "start")) {
        PushPendingMark(&im.pending, kPendingTies, 0, tied, staff, divisions, time, &placed, "start");
      } else if (stops) {
        PushPendingMark(&im.pending, kPendingTies, 2, tied, staff, divisions, time, &placed, "stop");
        ResolveMusicXmlTie(im, staff, placed.pitch);
      } else {
        PushPendingMark(&im.pending, kPendingTies, 1, tied, staff, divisions, time, &placed, "cont");
      }
    }
  for (const XmlNode* slur : notations->children) {
    if (slur->name != "slur") continue;
    const char* type = GetXmlAttribute(slur, "type");
    const char* number = GetXmlAttribute(slur, "number");
    // MusicXML's own default number.
    const char* label = number ? number : "1";
    PendingMark top;
    bool pending = PeekPendingMark(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, label, &top);
    // A stop read before its start (another voice of the measure, written
    // first) waits for a start at an earlier time; anything else ends it.
    if (pending && top.kind == kWaitingSlurStop) {
      if (EqualsIgnoringCase(type, "start") && time < top.time) {
        PopPendingMark(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, label, nullptr);
        PendingMark start;
        start.symbol = placed;
        start.divisions = divisions;
        start.time = time;
        start.staff = staff;
        start.element = slur;
        ConnectSlur(start, top);
        continue;
      }
      PopPendingMark(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, label, nullptr);
      ReportMusicXmlWarning(im, "Orphan slur");
      pending = PeekPendingMark(&im.pending, kPendingSlurs, nullptr, kAnyPendingPitch, label, nullptr);
    }
    if (EqualsIgnoringCase(type, "start")) {
      if (pending) {
        ReportMusicXmlWarning(im, "Malformed/nested slur");
        ResolveMusicXmlSlur(im, label);
      }
      PushPendingMark(&im.pending, kPendingSlurs, 0, slur, staff, divisions, time, &placed, label);
    } else if (EqualsIgnoringCase(type, "continue")) {
      if (!pending) ReportMusicXmlWarning(im, "Slur continue w/out start");
      PushPendingMark(&im.pending, kPendingSlurs, 1, slur, staff, divisions, time, &placed, label);
    } else if (EqualsIgnoringCase(type, "stop")) {
      if (!pending) {
        // A slur that started on a grace note of the staff ends here.
        bool taken = false;
        for (int32_t g = CountPendingMarks(&im.pending, kPendingGraces) - 1; g >= 0 && !taken; g--) {
          PendingMark* mark = PendingMarkAt(&im.pending, kPendingGraces, g);
          if (mark->kind == 4 && !mark->element && mark->staff == staff &&
              EqualsIgnoringCase(mark->label.c_str(), label)) {
            mark->element = slur;
            mark->symbol = placed;
            mark->time = time;
            taken = true;
          }
        }
        if (taken) continue;
        PushPendingMark(&im.pending, kPendingSlurs, kWaitingSlurStop, slur, staff, divisions, time, &placed, label);
        continue;
      }
      PushPendingMark(&im.pending, kPendingSlurs, 2, slur, staff, divisions, time, &placed, label);
      ResolveMusicXmlSlur(im, label);
    }
  }
}

// A tie start without a stop joins the next note of its pitch, when one
// starts where it ends.
void ConnectOrphanTies(Import& im) {
  PendingMark tie;
  while (PopPendingMark(&im.pending, kPendingTies, nullptr, kAnyPendingPitch, nullptr, &tie)) {
    const int32_t end = tie.time + static_cast<int32_t>(std::min<uint32_t>(tie.symbol.duration, kMaxMusicXmlMeasureTicks));
    TieNotes(tie.staff, tie.symbol.pitch, tie.time, end, tie.element);
  }
}

}  // namespace musicxml_import
