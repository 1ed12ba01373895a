// The parts phase of the MusicXML import: the part list and one walk over
// each part's measures, which makes the part's staves and instruments, adds
// its labels to the measure-number table, and keeps each note's timing and
// the measure's events for the phases after it.
//
//   element reads shared by the phases: names, pitches, the table and links
//   staves: staff details, tablature tuning, staff lines
//   instruments: one per score-instrument, the ids that route notes
//   measure contents: time signatures, note durations, events
//   the part list and the parts (ExtractMusicXmlParts)
#include "import/musicxml/musicxml_import_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/memory/collection.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "import/musicxml/musicxml_import.h"
#include "import/musicxml/musicxml_notes.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/staff_vertical_layout.h"
#include "notation/tablature/tablature_record.h"
#include "playback/instruments.h"
#include "score/instruments/instrument_table.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/structure/staff_groups.h"
#include "score/time/measure_table.h"

namespace musicxml_import {

namespace {

int32_t FindBarNumberEntry(const std::vector<BarNumberEntry>& table, int32_t hint, const char* label) {
  if (hint >= 0 && hint < static_cast<int32_t>(table.size()) && table[static_cast<size_t>(hint)].label == label)
    return hint;
  for (size_t i = 0; i < table.size(); i++)
    if (table[i].label == label) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

bool EqualsIgnoringCase(const char* a, const char* b) {
  if (!a || !b) return false;
  // Most names match in case: the lowering waits for a differing byte.
  for (; *a && *b; a++, b++)
    if (*a != *b && AsciiLower(static_cast<unsigned char>(*a)) != AsciiLower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

int32_t StepSemitone(const char* step) {
  static const int32_t kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (!step || !*step) return 0;
  int c = std::toupper(static_cast<unsigned char>(step[0]));
  return c >= 'A' && c <= 'G' ? kSemitones[c - 'A'] : 0;
}

int32_t EntryOfMeasure(const Import& im, XmlNode* measure, int32_t k) {
  const char* number = GetXmlAttribute(measure, "number");
  if (!number) return 0;
  return std::max(0, FindBarNumberEntry(im.table, k, std::string(number).substr(0, 19).c_str()));
}

// The first staff linked to the part, MusicXML staff, voice and instrument
// (-1: any instrument).
StaffHandle FindPartStaff(const Import& im, int32_t part, int32_t staff, int32_t voice, int32_t instrument) {
  for (const PartStaffLink& l : im.links)
    if (l.part == part && l.staff == staff && l.voice == voice && (instrument < 0 || l.instrument == instrument))
      return l.handle;
  return nullptr;
}

// 1 + the highest MusicXML staff linked for the part; 1 when none.
int32_t CountPartStaves(const Import& im, int32_t part) {
  int32_t count = 1;
  for (const PartStaffLink& l : im.links)
    if (l.part == part) count = std::max(count, l.staff + 1);
  return count;
}

int32_t VoiceIndex(const PartInfo& p, int32_t staff, int32_t voice) {
  if (staff < 0 || staff >= static_cast<int32_t>(p.voices.size())) return 0;
  const auto& list = p.voices[static_cast<size_t>(staff)];
  auto it = std::lower_bound(list.begin(), list.end(), voice);
  if (it == list.end()) return std::max<int32_t>(0, static_cast<int32_t>(list.size()) - 1);
  return static_cast<int32_t>(it - list.begin());
}

void ReportMusicXmlWarning(Import& im, const std::string& text) {
  if (im.warnings && im.warnings->size() < 1000) im.warnings->push_back(text);
}

void ReportMusicXmlCut(Import& im, const std::string& text) {
  if (im.cuts && im.cuts->size() < 64) im.cuts->push_back(text);
}

NoteChildren ReadNoteChildren(const XmlNode* note) {
  NoteChildren c;
  for (XmlNode* child : note->children) {
    const std::string_view n = child->name;
    auto first = [child](XmlNode*& slot) {
      if (!slot) slot = child;
    };
    if (NameIs(n, "pitch")) first(c.pitch);
    else if (NameIs(n, "duration")) first(c.duration);
    else if (NameIs(n, "voice")) first(c.voice);
    else if (NameIs(n, "type")) first(c.type);
    else if (NameIs(n, "stem")) first(c.stem);
    else if (NameIs(n, "beam")) c.beam = true;
    else if (NameIs(n, "staff")) first(c.staff);
    else if (NameIs(n, "dot")) c.dots++;
    else if (NameIs(n, "rest")) first(c.rest);
    else if (NameIs(n, "chord")) first(c.chord);
    else if (NameIs(n, "grace")) first(c.grace);
    else if (NameIs(n, "unpitched")) first(c.unpitched);
    else if (NameIs(n, "time-modification")) first(c.timeModification);
    else if (NameIs(n, "instrument")) first(c.instrument);
    else if (NameIs(n, "notehead")) first(c.notehead);
    else if (NameIs(n, "accidental")) first(c.accidental);
    else if (NameIs(n, "cue")) first(c.cue);
    else if (NameIs(n, "lyric")) c.lyric = true;
    else if (NameIs(n, "notations")) {
      if (c.notations) c.moreNotations = true;
      else c.notations = child;
    }
  }
  return c;
}

namespace {

// The first grandchild of that name under a measure's attributes, in order
// (a direct walk: the path searches cost a pass over every element).
XmlNode* FirstInAttributes(const std::vector<XmlNode*>& measures, const char* name) {
  for (XmlNode* measure : measures)
    for (XmlNode* attributes : measure->children)
      if (attributes->name == "attributes")
        for (XmlNode* child : attributes->children)
          if (child->name == name) return child;
  return nullptr;
}

// Divisions to ticks, checked before dividing; a bad value counts 0.
int32_t ToTicks(int32_t duration, int32_t divisions) {
  if (duration == kXmlNoInt || duration <= 0 || divisions <= 0) return 0;
  int64_t ticks = (static_cast<int64_t>(duration) * kXmlQuarterTicks + divisions / 2) / divisions;
  return Clamp(ticks, 0, kMaxMusicXmlMeasureTicks);
}

// The MusicXML staff (from 0) and voice number of a note, within the caps.
void NoteStaffAndVoice(const NoteChildren& c, int32_t* staff, int32_t* voice) {
  int32_t s = GetXmlTextInt(c.staff);
  // In 64 bits: the most negative number would overflow on its way to the first staff.
  *staff = s == kXmlNoInt ? 0 : Clamp(int64_t{s} - 1, 0, kMaxMusicXmlStavesPerPart - 1);
  int32_t v = GetXmlTextInt(c.voice);
  *voice = v == kXmlNoInt ? 1 : Clamp(v, 1, 1 << 20);
}

// The part's staff details: the first measure's first.
const XmlNode* FirstStaffDetails(const XmlNode* firstMeasure) {
  if (firstMeasure)
    for (const XmlNode* attributes : firstMeasure->children)
      if (attributes->name == "attributes")
        if (const XmlNode* details = FindXmlChild(attributes, "staff-details", 0)) return details;
  return nullptr;
}

// Their line count, 5 without; within the staff's line positions.
int32_t MusicXmlStaffLines(const XmlNode* details) {
  const int32_t lines = ChildInt(details, "staff-lines");
  return lines == kXmlNoInt ? 5 : Clamp(lines, 0, 11);
}

// The open pitch of each tuned line from line 1 (the lowest) up to the
// highest line tuned; a line left out is pitch 0.
std::vector<int32_t> MusicXmlTablatureTuning(const XmlNode* details) {
  std::vector<int32_t> tuning;
  if (!details) return tuning;
  for (const XmlNode* c : details->children) {
    if (c->name != "staff-tuning") continue;
    const int32_t line = GetXmlAttributeInt(c, "line");
    if (line == kXmlNoInt || line < 1 || line > kMaxTablatureStrings) continue;
    const int32_t octave = ChildInt(c, "tuning-octave");
    const int32_t alter = ChildInt(c, "tuning-alter");
    const int32_t pitch = StepSemitone(ChildText(c, "tuning-step")) +
                          (octave == kXmlNoInt ? 48 : 12 * Clamp(octave, -1, 10) + 12) +
                          (alter == kXmlNoInt ? 0 : Clamp(alter, -2, 2));
    if (static_cast<size_t>(line) > tuning.size()) tuning.resize(static_cast<size_t>(line), 0);
    tuning[static_cast<size_t>(line - 1)] = Clamp(pitch, 0, 127);
  }
  return tuning;
}

// A tablature staff of a part: no standard staff above it, its text styles,
// and the file's tuning when it gives one (the highest line first).
void SetUpMusicXmlTablature(StaffHandle staff, const std::vector<int32_t>& tuning) {
  Handle handle = GetStaffTablature(staff);
  if (!handle) handle = CreateStaffTablature(staff, kFrettedTablature);
  TablatureRecord* r = TablatureOf(handle);
  if (!r) return;
  // Its own notes as frets, without the standard staff above.
  r->displayBits = static_cast<uint8_t>((r->displayBits & ~kTabShowStaffAbove) | kTabShowNotes);
  InitTablatureTextStyles(staff);
  if (!tuning.empty()) {
    r->subType = 1001;  // a neck of the file's own
    r->stringCount = static_cast<int16_t>(tuning.size());
    for (size_t k = 0; k < tuning.size(); k++)
      r->strings[k] = TablatureString{static_cast<uint16_t>(tuning[tuning.size() - 1 - k]), 21, 0};
  }
  UpdateStaffBodyHeight(staff);
}

// One line is the middle line; more stand up from the bottom line.
void ShowMusicXmlStaffLines(StaffHandle staff, int32_t lines) {
  for (int16_t position = -5; position <= 10; position++)
    SetStaffLineVisible(staff, position, lines == 1 ? position == 2 : position >= 0 && position < lines);
}

void AddMusicXmlInstrumentId(Import& im, int32_t index, const char* id, bool owned) {
  if (id && im.instrumentIds.size() < 100000) im.instrumentIds.push_back({id, index, owned});
}

}  // namespace

// The instrument recorded for an id; 0 when the id is unknown.
int32_t FindMusicXmlInstrument(const Import& im, const char* id) {
  if (!id) return 0;
  for (const MusicXmlInstrumentId& entry : im.instrumentIds)
    if (entry.id == id) return entry.instrumentIndex;
  return 0;
}

bool FindMusicXmlInstrumentId(const Import& im, const char* id) {
  for (const MusicXmlInstrumentId& entry : im.instrumentIds)
    if (entry.id == id) return true;
  return false;
}

void FreeMusicXmlInstrumentIds(Import& im) { im.instrumentIds.clear(); }

namespace {

// A score instrument for a score-instrument of the part list (or, without
// one, the part's default instrument): its name, the MIDI settings of the
// score-part's midi-instrument of the same id, each within its range, and
// the part's transposition. Its index, or -1 when memory ran out.
int32_t CreateMusicXmlInstrument(Import& im, const XmlNode* scorePart, const XmlNode* scoreInstrument,
                                 int32_t transposition, int32_t defaultIndex) {
  const int32_t index = AllocateInstrument(im.score);
  InstrumentRecord* instrument = GetScoreInstrument(im.score, index);
  if (!instrument) return -1;
  instrument->used = 1;
  // The sampled synthesizer, as for the other imports.
  instrument->deviceKind = MakeTag("obsn");
  instrument->transposition = static_cast<int16_t>(transposition);
  instrument->channel = FindFreeChannel(im.score, -1, 0, 1);
  if (!scoreInstrument) {
    std::snprintf(instrument->name, sizeof instrument->name, "def %d", defaultIndex);
    const std::string id = "default " + std::to_string(defaultIndex);
    AddMusicXmlInstrumentId(im, index, id.c_str(), true);
    return index;
  }
  if (const char* name = ChildText(scoreInstrument, "instrument-name")) {
    std::snprintf(instrument->name, sizeof instrument->name, "%.79s", name);
    Utf8ToMacRomanInPlace(instrument->name, static_cast<int32_t>(sizeof instrument->name));
  }
  const char* id = GetXmlAttribute(scoreInstrument, "id");
  AddMusicXmlInstrumentId(im, index, id, false);
  const XmlNode* midi = nullptr;
  for (XmlNode* child : scorePart->children)
    if (child->name == "midi-instrument" && id && GetXmlAttribute(child, "id") &&
        std::strcmp(GetXmlAttribute(child, "id"), id) == 0) {
      midi = child;
      break;
    }
  if (!midi) return index;
  const int32_t channel = ChildInt(midi, "midi-channel");
  if (channel != kXmlNoInt) instrument->channel = static_cast<int16_t>(Clamp(channel, 1, 16) - 1);
  const int32_t bankNumber = ChildInt(midi, "midi-bank");
  const int32_t bank = bankNumber == kXmlNoInt ? 0 : Clamp(bankNumber, 1, 16384) - 1;
  const int32_t programNumber = ChildInt(midi, "midi-program");
  const int32_t program = programNumber == kXmlNoInt ? 0 : Clamp(programNumber, 1, 128) - 1;
  const int32_t ownCode = ChildInt(midi, "iddigit");
  // The later of midi-volume and volume wins, as do midi-panning and pan;
  // the scales are single-precision, so a pan of 90 is 126.
  for (XmlNode* child : midi->children) {
    const double value = GetXmlTextFloat(child);
    if (value >= 1e20) continue;
    if (child->name == "midi-volume") {
      instrument->volume = static_cast<int16_t>(Clamp(static_cast<int64_t>(std::min(std::max(value, 0.0), 127.0)), 0, 127));
      instrument->volumeEnabled = 1;
    } else if (child->name == "volume") {
      instrument->volume = static_cast<int16_t>(Clamp(static_cast<int64_t>(std::min(std::max(value, 0.0), 100.0) * 127 / 100), 0, 127));
      instrument->volumeEnabled = 1;
    } else if (child->name == "midi-panning" || child->name == "pan") {
      instrument->pan = static_cast<int16_t>(Clamp(static_cast<int64_t>(static_cast<float>(std::min(std::max(value, -90.0), 90.0) + 90) * 0.7f), 0, 127));
      instrument->panEnabled = 1;
    } else if (child->name == "elevation") {
      instrument->elevation = static_cast<int16_t>(Clamp(static_cast<int64_t>(static_cast<float>(std::min(std::max(value, -180.0), 180.0) + 180) * 0.35f), 0, 127));
      instrument->elevationEnabled = 1;
    }
  }
  int32_t drumKey = 0;
  const int32_t unpitched = ChildInt(midi, "midi-unpitched");
  if (unpitched != kXmlNoInt) {
    // The transposition field holds the drum key of an unpitched instrument.
    drumKey = Clamp(unpitched, 1, 128) - 1;
    instrument->transposition = static_cast<int16_t>(drumKey);
    instrument->percussion = 1;
  }
  if (ownCode != kXmlNoInt && ownCode > 0 && ownCode < 65536) instrument->programCode = ownCode;
  else if (instrument->channel == 9) instrument->programCode = MakeInstrumentCode(program, drumKey);
  else instrument->programCode = MakeDecimalInstrumentCode(program, static_cast<uint16_t>(std::min(bank, 511) * 128));
  DecodeInstrumentCode(instrument->programCode, &instrument->bank, &instrument->decimalCode, &instrument->packedNumber,
                       &instrument->program);
  return index;
}

}  // namespace

ParsedTime ParseTimeSignature(const XmlNode* time) {
  ParsedTime t;
  const char* symbol = GetXmlAttribute(time, "symbol");
  if (EqualsIgnoringCase(symbol, "common") || EqualsIgnoringCase(symbol, "cut")) {
    t.numerator = t.first = EqualsIgnoringCase(symbol, "common") ? 4 : 2;
    t.denominator = t.beatType = t.first;
    t.symbol = true;
    return t;
  }
  int32_t beatsSeen = 0;
  bool haveBeatType = false;
  for (XmlNode* child : time->children) {
    if (child->name == "beats" && beatsSeen < 2) {
      const char* text = GetXmlText(child);
      int a = 0, b = 0;
      int n = text ? std::sscanf(text, "%d+%d", &a, &b) : 0;
      if (beatsSeen == 0) {
        t.first = n >= 1 ? Clamp(a, 0, 99) : 0;
        if (n >= 2) t.second = Clamp(b, 0, 99);
      } else if (n >= 1) {
        t.second = Clamp(a, 0, 99);
      }
      beatsSeen++;
    } else if (child->name == "beat-type" && !haveBeatType) {
      int32_t bt = GetXmlTextInt(child);
      if (bt != kXmlNoInt && bt > 0) {
        t.denominator = t.beatType = Clamp(bt, 1, 128);
        haveBeatType = true;
      }
    }
  }
  t.numerator = (beatsSeen ? t.first : 4) + t.second;
  if (t.numerator <= 0) t.numerator = 4;
  if (EqualsIgnoringCase(symbol, "single-number")) t.beatType = 0xFFFF;
  return t;
}

int32_t TimeLength(const ParsedTime& t) {
  return Clamp(static_cast<int64_t>(kXmlWholeTicks) * t.numerator / std::max(1, t.denominator), 0,
               kMaxMusicXmlMeasureTicks);
}

namespace {

void ReadNoteDurations(Import& im, const XmlNode* note, const NoteChildren& c, int32_t staff, int32_t voice,
                       int32_t divisions, int64_t* position, int32_t* lastDuration, BarNumberEntry* entry) {
  uint32_t& slot = im.timingSlot[note->index];
  if (slot == 0) {
    slot = static_cast<uint32_t>(im.timing.size());
    im.timing.emplace_back();
  }
  NoteTiming& timing = im.timing[slot];
  timing.seen = true;
  timing.staff = staff;
  timing.voice = voice;
  int32_t d = ToTicks(GetXmlTextInt(c.duration), divisions);
  int64_t n = 0;
  const char* type = GetXmlText(c.type);
  // A type outside the table (maxima, 512th, 1024th) has no tick value:
  // the sounding duration stands, instead of a 128th.
  const int32_t typeTicks = type ? NoteTypeTicks(type) : 0;
  if (type && (typeTicks != 1260 || EqualsIgnoringCase(type, "128th"))) {
    n = typeTicks;
    int64_t add = n;
    for (int32_t i = 0; i < c.dots; i++) n += (add /= 2);
  }
  if (XmlNode* modification = c.timeModification) {
    int32_t actual = ChildInt(modification, "actual-notes");
    int32_t normal = ChildInt(modification, "normal-notes");
    actual = actual == kXmlNoInt ? 3 : actual;
    normal = normal == kXmlNoInt ? 2 : normal;
    // A ratio of zero or below has no meaning: the note keeps its type's value.
    if (actual > 0 && normal > 0) {
      actual = std::min(actual, 99);
      normal = std::min(normal, 99);
      n = n * normal / actual;
      timing.tuplet = actual * 100 + normal;
    }
  }
  if (d != 0 && n != 0 && d != n) {
    if (!c.rest || n != kXmlWholeTicks) d = static_cast<int32_t>(n);
  }
  timing.duration = d;
  if (n != 0 && d == 0) timing.displayDuration = static_cast<int32_t>(n);
  if (c.chord) {
    int64_t at = std::max<int64_t>(0, *position - *lastDuration);
    timing.position = static_cast<int32_t>(at);
    entry->length = Clamp(std::max<int64_t>(entry->length, at + d), 0, kMaxMusicXmlMeasureTicks);
  } else {
    timing.position = static_cast<int32_t>(*position);
    *position = std::min<int64_t>(*position + d, kMaxMusicXmlMeasureTicks);
    *lastDuration = d;
  }
  timing.divisions = divisions;
}

// The measure children that become events of their own kind (attributes
// are read where they stand).
const EventKind* MeasureEventKind(std::string_view name) {
  static const struct {
    std::string_view name;
    EventKind kind;
  } kKinds[] = {{"direction", kDirection}, {"harmony", kHarmony}, {"figured-bass", kFiguredBass}, {"print", kPrint},
                {"sound", kSound},         {"barline", kBarline}, {"grouping", kGrouping}};
  for (const auto& k : kKinds)
    if (k.name == name) return &k.kind;
  return nullptr;
}

void AppendMusicXmlEvent(Import& im, const MusicXmlEvent& event) {
  if (im.events.size() < (1u << 24)) im.events.push_back(event);
}

// A measure's second time signature, for the next entry.
void SetNextTime(BarNumberEntry& next, int32_t length, int32_t beatType) {
  if (next.signatureLength == 0) next.signatureLength = length;
  next.beatType = beatType;
}

// The measure-number table: the first part gives each of its measures an
// entry; later parts add only labels not yet present. A made entry takes
// the second time signatures of earlier parts' measures that wait for it.
// Per measure, the entry it made (-1: none), whose multiple rest the walk
// over the measure's elements then sets.
std::vector<int32_t> AddMusicXmlBarNumbers(Import& im, const std::vector<XmlNode*>& measures) {
  std::vector<int32_t> made(measures.size(), -1);
  for (size_t k = 0; k < measures.size(); k++) {
    XmlNode* measure = measures[k];
    const char* number = GetXmlAttribute(measure, "number");
    std::string label = number ? std::string(number).substr(0, 19) : "";
    const bool implicit = EqualsIgnoringCase(GetXmlAttribute(measure, "implicit"), "yes");
    BarNumberEntry entry{label, implicit, static_cast<int32_t>(k), 0, 0, 0, 0, 0};
    bool add = false;
    if (k == im.table.size()) {
      add = im.table.size() < static_cast<size_t>(kMaxMeasureCount - 1);
    } else if (k < im.table.size() && number) {
      const BarNumberEntry& same = im.table[k];
      add = !(same.label == label && same.implicit == implicit) && FindBarNumberEntry(im.table, -1, label.c_str()) < 0 &&
            im.table.size() < static_cast<size_t>(kMaxMeasureCount - 1);
    }
    if (!add) continue;
    made[k] = static_cast<int32_t>(im.table.size());
    im.table.push_back(entry);
    for (const Import::NextTime& n : im.nextTimes)
      if (n.entry == im.table.size() - 1) SetNextTime(im.table.back(), n.length, n.beatType);
  }
  return made;
}

}  // namespace

void ExtractMusicXmlParts(Import& im) {
  DeleteAllStaves(im.score);
  // The part list and the parts are children of the document element.
  XmlNode* root = im.tree->root.children.empty() ? nullptr : im.tree->root.children[0];
  XmlNode* list = FindXmlChild(root, "part-list", 0);
  if (!list) return;
  std::vector<XmlNode*> partElements;
  for (XmlNode* child : root->children)
    if (child->name == "part") partElements.push_back(child);
  // Part groups: a start waits for the next part's first staff; a stop ends
  // every open group of its number at the previous part's last staff.
  struct OpenGroup {
    int32_t number, index;
  };
  std::vector<const XmlNode*> pendingGroups;
  std::vector<OpenGroup> openGroups;
  size_t partsLeftOut = 0;
  bool stavesLeftOut = false;
  for (XmlNode* child : list->children) {
    if (child->name == "part-group") {
      const char* type = GetXmlAttribute(child, "type");
      int32_t number = GetXmlAttributeInt(child, "number");
      if (number == kXmlNoInt) number = 1;
      if (EqualsIgnoringCase(type, "start") && pendingGroups.size() < 64) {
        pendingGroups.push_back(child);
      } else if (EqualsIgnoringCase(type, "stop")) {
        const int32_t last = (*im.score)->staffCount - 1;
        for (size_t g = 0; g < openGroups.size();) {
          if (openGroups[g].number != number) {
            g++;
            continue;
          }
          StaffGroupRecord* group = GetStaffGroup(im.score, openGroups[g].index);
          if (group && last >= group->firstStaff) {
            group->lastStaff = static_cast<int16_t>(last);
            group->offset = static_cast<int16_t>(
                GetStaffGroupBracketWidth(im.score, nullptr, group->firstStaff, group->lastStaff));
            // Brackets nested in this one stand further out.
            const int32_t first = group->firstStaff, width = group->offset;
            for (int32_t i = 0; GetStaffGroup(im.score, i); i++) {
              StaffGroupRecord* inner = GetStaffGroup(im.score, i);
              if (inner->kind == kGroupBracket && inner->firstStaff >= first && inner->firstStaff <= last && i != openGroups[g].index)
                inner->offset = SaturateToInt16(width + 6);
            }
          }
          openGroups.erase(openGroups.begin() + static_cast<std::ptrdiff_t>(g));
        }
      }
      continue;
    }
    if (child->name != "score-part") continue;
    if (im.parts.size() >= static_cast<size_t>(kMaxMusicXmlParts)) {
      ++partsLeftOut;
      continue;
    }
    PartInfo p;
    p.scorePart = child;
    const char* id = GetXmlAttribute(child, "id");
    for (XmlNode* part : partElements)
      if (id && GetXmlAttribute(part, "id") && std::strcmp(GetXmlAttribute(part, "id"), id) == 0) {
        p.part = part;
        break;
      }
    const int32_t partIndex = static_cast<int32_t>(im.parts.size());
    // The measure table holds kMaxMeasureCount - 1 entries: reading on past
    // it would only drop each further measure, after searching the table.
    if (p.part) {
      size_t stated = 0;
      for (XmlNode* measure : p.part->children)
        if (measure->name == "measure" && stated++ < static_cast<size_t>(kMaxMeasureCount - 1))
          p.measures.push_back(measure);
      if (stated > p.measures.size())
        ReportMusicXmlCut(im, "the part has " + std::to_string(stated) + " measures; the first " +
                                  std::to_string(p.measures.size()) + " were read");
    }
    // The part's labels go into the measure-number table before its one walk
    // over the measures, which places every note in its entry.
    const size_t tableBefore = im.table.size();
    const std::vector<int32_t> madeEntries = AddMusicXmlBarNumbers(im, p.measures);
    // A part dropped below (memory ran out) leaves the table, the events and
    // the warnings as the parts before it left them.
    std::vector<BarNumberEntry> lengthsBefore;
    for (size_t i = 0; i < tableBefore; i++)
      lengthsBefore.push_back({{}, false, 0, 0, im.table[i].length, im.table[i].signatureLength, im.table[i].beatType, 0});
    const size_t eventsBefore = im.events.size(), nextTimesBefore = im.nextTimes.size();
    const size_t warningsBefore = im.warnings ? im.warnings->size() : 0;
    auto dropPart = [&] {
      im.table.resize(tableBefore);
      for (size_t i = 0; i < tableBefore; i++) {
        im.table[i].length = lengthsBefore[i].length;
        im.table[i].signatureLength = lengthsBefore[i].signatureLength;
        im.table[i].beatType = lengthsBefore[i].beatType;
      }
      im.events.resize(eventsBefore);
      im.nextTimes.resize(nextTimesBefore);
      if (im.warnings) im.warnings->resize(warningsBefore);
    };
    std::vector<std::set<int32_t>> voices(kMaxMusicXmlStavesPerPart);
    std::vector<int32_t> lastVoice(kMaxMusicXmlStavesPerPart, 0);  // voices are 1 and up
    int32_t divisions = 16;
    p.entries.resize(p.measures.size());
    p.styled.resize(p.measures.size());
    for (size_t k = 0; k < p.measures.size(); k++) {
      XmlNode* measure = p.measures[k];
      const int32_t e = EntryOfMeasure(im, measure, static_cast<int32_t>(k));
      p.entries[k] = e;
      SetMusicXmlBarWidth(e, static_cast<float>(std::min(GetXmlAttributeFloat(measure, "width"), kXmlNoFloat)));
      // Each note's timing and the measure's events, read in the same walk
      // as the part's staves and voices.
      BarNumberEntry* entry = e < static_cast<int32_t>(im.table.size()) ? &im.table[static_cast<size_t>(e)] : nullptr;
      int64_t position = 0;
      int32_t lastDuration = 0, timeCount = 0;
      const XmlNode* measureStyle = nullptr;  // the first under its attributes
      for (XmlNode* child : measure->children) {
        const std::string_view name = child->name;
        auto event = [&](int32_t kind, int32_t div) {
          AppendMusicXmlEvent(im, {kind, partIndex, e, static_cast<int32_t>(position), div, child});
        };
        if (name == "note") {
          int32_t s, v;
          const NoteChildren c = ReadNoteChildren(child);
          NoteStaffAndVoice(c, &s, &v);
          p.staffCount = std::max(p.staffCount, s + 1);
          // Most notes repeat the voice before them on their staff.
          if (lastVoice[static_cast<size_t>(s)] != v) {
            voices[static_cast<size_t>(s)].insert(v);
            lastVoice[static_cast<size_t>(s)] = v;
          }
          if (c.lyric) p.hasLyrics = true;
          if (c.accidental) p.writesAccidentals = true;
          if (c.notations) p.notesWithNotations++;
          if (entry) ReadNoteDurations(im, child, c, s, v, divisions, &position, &lastDuration, entry);
        } else if (name == "attributes") {
          int32_t staves = ChildInt(child, "staves");
          if (staves != kXmlNoInt) p.staffCount = std::max(p.staffCount, Clamp(staves, 1, kMaxMusicXmlStavesPerPart));
          if (!measureStyle)
            for (const XmlNode* style : child->children)
              if (style->name == "measure-style") {
                measureStyle = style;
                break;
              }
          if (!entry) continue;
          const int32_t before = divisions;
          int32_t div = ChildInt(child, "divisions");
          if (div != kXmlNoInt) {
            if (div > 0 && div <= kMaxMusicXmlDivisions) divisions = div;
            else ReportMusicXmlWarning(im, "divisions " + std::to_string(div) + " ignored");
          }
          event(kAttributes, before);
          if (XmlNode* time = FindXmlChild(child, "time", 0)) {
            ParsedTime t = ParseTimeSignature(time);
            const int32_t length = TimeLength(t);
            if (timeCount++ == 0) {
              entry->signatureLength = length;
              entry->beatType = t.denominator;
            } else if (k + 1 < p.measures.size()) {
              const size_t next = static_cast<size_t>(e) + 1;
              if (next < im.table.size()) SetNextTime(im.table[next], length, t.denominator);
              else im.nextTimes.push_back({next, length, t.denominator});
            }
          }
        } else if (!entry) {
          continue;
        } else if (const EventKind* kind = MeasureEventKind(name)) {
          event(*kind, divisions);
        } else if (name == "forward" || name == "backup") {
          const int32_t ticks = ToTicks(ChildInt(child, "duration"), divisions);
          position += name == "forward" ? ticks : -ticks;
          position = std::min<int64_t>(std::max<int64_t>(position, 0), kMaxMusicXmlMeasureTicks);
        }
        entry->length = Clamp(std::max<int64_t>(entry->length, position), 0, kMaxMusicXmlMeasureTicks);
      }
      p.styled[k] = measureStyle != nullptr;
      const XmlNode* multipleRest = FindXmlChild(measureStyle, "multiple-rest", 0);
      const int32_t rest = GetXmlTextInt(multipleRest);
      // An empty element counts -1.
      if (multipleRest) NoteMusicXmlMultipleRest(rest == kXmlNoInt ? int16_t{-1} : SaturateToInt16(rest));
      if (rest != kXmlNoInt && rest > 0 && (im.smallestMultipleRest == 0 || rest < im.smallestMultipleRest))
        im.smallestMultipleRest = Clamp(rest, 1, kMaxMeasureCount);
      if (madeEntries[k] >= 0) {
        im.table[static_cast<size_t>(madeEntries[k])].multipleRest = rest == kXmlNoInt ? 0 : Clamp(rest, 0, kMaxMeasureCount);
      }
    }
    const char* sign = ChildText(FirstInAttributes(p.measures, "clef"), "sign");
    const int32_t kind = EqualsIgnoringCase(sign, "TAB") ? kTablatureStaff
                         : EqualsIgnoringCase(sign, "percussion") ? kStaffKind8
                                                                  : kStandardStaff;
    const char* nameText = ChildText(child, "part-name");
    const char* shortText = ChildText(child, "part-abbreviation");
    std::string name = nameText ? nameText : "";
    std::string shortName = shortText ? shortText : " ";
    p.voices.resize(static_cast<size_t>(p.staffCount));
    // The part's instruments: one per score-instrument, else a default one.
    int32_t transposition = 0;
    if (XmlNode* transpose = FirstInAttributes(p.measures, "transpose")) {
      const int32_t chromatic = ChildInt(transpose, "chromatic");
      const int32_t octaves = ChildInt(transpose, "octave-change");
      transposition = (chromatic == kXmlNoInt ? 0 : Clamp(chromatic, -48, 48)) +
                      12 * (octaves == kXmlNoInt ? 0 : Clamp(octaves, -4, 4));
    }
    const int32_t position = static_cast<int32_t>(std::find(list->children.begin(), list->children.end(), child) -
                                                  list->children.begin());
    std::vector<int32_t> instruments;
    for (XmlNode* scoreInstrument : child->children)
      if (scoreInstrument->name == "score-instrument" &&
          instruments.size() < static_cast<size_t>(kMaxMusicXmlInstrumentsPerPart)) {
        const int32_t index = CreateMusicXmlInstrument(im, child, scoreInstrument, transposition, position);
        if (index < 0) return dropPart();
        instruments.push_back(index);
      }
    // The default instrument too takes the part's transposition: the file's
    // transpose elements are not applied as events.
    if (instruments.empty()) {
      const int32_t index = CreateMusicXmlInstrument(im, child, nullptr, transposition, position);
      if (index < 0) return dropPart();
      instruments.push_back(index);
    }
    const XmlNode* details = FirstStaffDetails(p.measures.empty() ? nullptr : p.measures[0]);
    const int32_t staffLines = MusicXmlStaffLines(details);
    // The staff's height in tenths: staff-size is a percentage of the normal
    // 10 tenths between lines.
    double staffPercent = GetXmlTextFloat(FindXmlChild(details, "staff-size", 0));
    if (!(staffPercent > 0 && staffPercent < 1000)) staffPercent = 100;
    const float staffHeight = static_cast<float>(staffLines <= 1 ? staffPercent * 40 / 100
                                                                 : (staffLines - 1) * staffPercent * 10 / 100);
    const std::vector<int32_t> tuning = kind == kTablatureStaff ? MusicXmlTablatureTuning(details) : std::vector<int32_t>{};
    const int32_t firstStaff = (*im.score)->staffCount;
    for (int32_t s = 0; s < p.staffCount && p.part; s++) {
      // Voice numbers are made dense: voice 5 alone is one staff, not five.
      auto& list = p.voices[static_cast<size_t>(s)];
      list.assign(voices[static_cast<size_t>(s)].begin(), voices[static_cast<size_t>(s)].end());
      if (list.empty()) list.push_back(1);
      if (list.size() > static_cast<size_t>(kMaxMusicXmlVoicesPerStaff)) {
        ReportMusicXmlCut(im, "a staff of part " + std::to_string(partIndex + 1) + " has " +
                                  std::to_string(list.size()) + " voices; the first " +
                                  std::to_string(kMaxMusicXmlVoicesPerStaff) + " were read");
        list.resize(kMaxMusicXmlVoicesPerStaff);
      }
      const int32_t voiceCount = p.hasLyrics ? 1 : static_cast<int32_t>(list.size());
      const int32_t firstOfStaff = (*im.score)->staffCount;
      for (int32_t v = 0; v < voiceCount; v++)
        for (const int32_t instrumentIndex : instruments) {
          if ((*im.score)->staffCount >= kMaxMusicXmlStaves) {
            stavesLeftOut = true;
            break;
          }
          StaffHandle staff = CreateStaffWithInstrument(im.score, kind, 1, false);
          if (!staff) return dropPart();
          std::string staffName = name, staffShort = shortName;
          if (v > 0) {
            if (staffName.size() < 200) staffName += "-" + std::to_string(v + 1);
            if (!staffShort.empty()) staffShort += "-" + std::to_string(v + 1);
          }
          SetStaffName(staff, staffName.c_str());
          SetStaffShortName(staff, staffShort.c_str());
          // A one-staff part names its staff left of the systems (the short
          // name after the first when it has one); a part of several staves
          // is named by its brace.
          if (s == 0 && v == 0 && p.staffCount == 1) (*staff)->nameDisplayMode = shortText ? 2 : 1;
          // The normal size, not a new staff's small one. The metrics and
          // the vertical layout made at creation follow it, before the
          // tablature measures its body.
          (*staff)->staffSize = 72;
          if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
          if (auto layout = ScoreEngraving().InitStaffVerticalLayout) layout(staff);
          ShowMusicXmlStaffLines(staff, staffLines);
          if (kind == kTablatureStaff) SetUpMusicXmlTablature(staff, tuning);
          const InstrumentRecord* instrument = GetScoreInstrument(im.score, instrumentIndex);
          (*staff)->instrumentIndex = static_cast<int16_t>(instrumentIndex);
          (*staff)->volume = instrument->volume;
          (*staff)->pan = instrument->pan;
          im.links.push_back({partIndex, s, v, instrumentIndex, staff});
          SetMusicXmlPartStaffHeight(partIndex, s + 1, staffHeight);
          // Where the staff came from, kept with it: part, MusicXML staff and voice.
          if (!(*staff)->staffCollection) (*staff)->staffCollection = NewCollection();
          const int32_t source[] = {partIndex, s, v};
          const FourCharTag ids[] = {MakeTag("part"), MakeTag("staf"), MakeTag("voic")};
          for (int32_t k = 0; k < 3; k++)
            AddCollectionItem((*staff)->staffCollection, MakeTag("XML "), static_cast<int32_t>(ids[k]), 4, &source[k]);
        }
      // The staves of one MusicXML staff are shown together.
      const int32_t lastOfStaff = (*im.score)->staffCount - 1;
      for (int32_t i = firstOfStaff; lastOfStaff > firstOfStaff && i <= lastOfStaff; i++) {
        StaffHandle staff = (*im.score)->staves[i];
        (*staff)->groupKind = 2;
        (*staff)->joinedToNext = i < lastOfStaff ? 1 : 0;
      }
    }
    // A part of several staves (a piano) is braced over all of them.
    const int32_t lastStaff = (*im.score)->staffCount - 1;
    if (lastStaff >= firstStaff) {
      for (const XmlNode* start : pendingGroups) {
        // The symbol names are MusicXML's: a brace is our kind 1, a bracket kind 0.
        const char* symbol = ChildText(start, "group-symbol");
        const uint32_t kind = EqualsIgnoringCase(symbol, "brace")     ? kGroupBraceBoth
                              : EqualsIgnoringCase(symbol, "bracket") ? kGroupBracket
                              : EqualsIgnoringCase(symbol, "line") || EqualsIgnoringCase(symbol, "square")
                                  ? kGroupLineBracket
                                  : kGroupBox;
        const char* barline = ChildText(start, "group-barline");
        const uint32_t mode = EqualsIgnoringCase(barline, "yes") ? 1 : EqualsIgnoringCase(barline, "mensurstrich") ? 2 : 0;
        // The symbol's default-x (tenths, negative: left of the system) is its
        // width in points; without one the two staves' own bracket width.
        const XmlNode* symbolNode = FindXmlChild(start, "group-symbol", 0);
        const double defaultX = symbolNode ? GetXmlAttributeFloat(symbolNode, "default-x") : kXmlNoFloat;
        const int32_t width =
            defaultX < 1e20 ? SaturateToInt16(defaultX * GetMusicXmlTenthsScale(im) * -2.83464567)
                            : GetStaffGroupBracketWidth(im.score, nullptr, firstStaff, firstStaff + 1);
        const int32_t index = AddStaffGroup(im.score, kind, mode, firstStaff, firstStaff, width,
                                            ChildText(start, "group-name"), ChildText(start, "group-abbreviation"));
        int32_t number = GetXmlAttributeInt(start, "number");
        if (index >= 0) openGroups.push_back({number == kXmlNoInt ? 1 : number, index});
      }
      pendingGroups.clear();
    }
    if (p.staffCount >= 2 && lastStaff > firstStaff)
      AddStaffGroup(im.score, kGroupBraceBoth, 1, firstStaff, lastStaff,
                    GetStaffGroupBracketWidth(im.score, nullptr, firstStaff, lastStaff), name.c_str(),
                    shortName.c_str());
    im.parts.push_back(std::move(p));
  }
  if (partsLeftOut > 0)
    ReportMusicXmlCut(im, "the score has " + std::to_string(im.parts.size() + partsLeftOut) + " parts; the first " +
                              std::to_string(im.parts.size()) + " were read");
  if (stavesLeftOut)
    ReportMusicXmlCut(im, "the parts need more than " + std::to_string(kMaxMusicXmlStaves) +
                              " staves; the voices past them were not read");
}

}  // namespace musicxml_import
