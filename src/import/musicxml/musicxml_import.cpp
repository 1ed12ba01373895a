// The MusicXML import driver and its phases: parts and staves, the
// measures with their event list, the events applied to the measure table,
// then the notes of every part with their ties and slurs.
#include "import/musicxml/musicxml_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "foundation/memory/collection.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "import/musicxml/musicxml_text.h"
#include "engraving/layout/engrave_spacing.h"
#include "import/import_staves.h"
#include "import/musicxml/musicxml_bar_numbers.h"
#include "import/musicxml/musicxml_container.h"
#include "import/musicxml/musicxml_credits.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_page_setup.h"
#include "import/musicxml/musicxml_pictures.h"
#include "import/musicxml/musicxml_chords.h"
#include "import/musicxml/musicxml_directions.h"
#include "import/musicxml/musicxml_lyrics.h"
#include "import/musicxml/musicxml_notes.h"
#include "import/musicxml/musicxml_pending.h"
#include "import/musicxml/musicxml_tree.h"
#include "notation/notes/note_values.h"
#include "notation/staff_vertical_layout.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "notation/notes/stem_directions.h"
#include "playback/dynamics.h"
#include "playback/instruments.h"
#include "playback/play_order/jump_mark_edit.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "score/time/accidentals.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_staves.h"
#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/native/score_stream.h"
#include "score/links/slur_shapes.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "synth/sounds/sound_base.h"
#include "voice/sung_staves.h"
#include "voice/presets/voice_parameters.h"

namespace {

constexpr int32_t kXmlWholeTicks = 161280;
constexpr int32_t kXmlQuarterTicks = 40320;
constexpr int32_t kTickGrain = 1260;
// The score's ticks stop well short of 32 bits.
constexpr int64_t kMaxScoreTicks = 1500000000;
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr uint8_t kCueNoteSize = 70;  // percent
// On rests while the parts are read: written by the file, not made by the
// score to fill a voice.
constexpr uint16_t kFileRestMark = 0x4000;

struct BarNumberEntry {
  std::string label;
  bool implicit = false;
  int32_t measureIndex = 0;
  int64_t start = 0;
  int32_t length = 0;
  int32_t signatureLength = 0;
  int32_t beatType = 0;
  int32_t multipleRest = 0;
};

struct PartInfo {
  XmlNode* scorePart = nullptr;
  XmlNode* part = nullptr;  // none: the part takes an index but gets no staff
  std::vector<XmlNode*> measures;
  int32_t staffCount = 1;
  std::vector<std::vector<int32_t>> voices;  // per MusicXML staff: the voice numbers in use, ascending
  bool hasLyrics = false;
  // The part writes its accidentals (any note has an accidental element):
  // then a note without one shows none.
  bool writesAccidentals = false;
  int32_t notesWithNotations = 0;  // what sizes a one-staff part's attribute table
  // Per measure, as the parts' walk found them: its entry in the
  // measure-number table, and whether its attributes hold a measure-style.
  std::vector<int32_t> entries;
  std::vector<uint8_t> styled;
};

struct PartStaffLink {
  int32_t part, staff, voice;
  int32_t instrument;  // the score instrument's index
  StaffHandle handle;
};

// A score-instrument id of the file, or the program's own "default %d" for
// a part without one, and the score instrument made for it.
struct MusicXmlInstrumentId {
  std::string id;
  int32_t instrumentIndex;
  bool owned;
};

enum EventKind { kDirection, kAttributes, kHarmony, kFiguredBass, kPrint, kSound, kBarline, kGrouping };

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

struct MusicXmlEvent {
  int32_t kind, part, entry, position, divisions;
  XmlNode* node;
};

// What the measures phase works out for a note, read by the part reader;
// kept by element index instead of as added attributes in the tree, which
// would cost five strings a note.
struct NoteTiming {
  bool seen = false;
  int32_t duration = 0;         // ticks
  int32_t displayDuration = 0;  // the nominal ticks of a note without duration
  int32_t position = 0;         // ticks from the measure start
  int32_t tuplet = 0;           // actual x 100 + normal; 0 none
  int32_t divisions = 0;
  int32_t staff = 0, voice = 1;  // the MusicXML staff (from 0) and voice number
};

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

struct PendingChordSymbol {
  StaffHandle staff;
  const XmlNode* harmony;
  int32_t tick;
  int32_t divisions;
  int32_t placement;
};

struct Import {
  DocumentRecord* document = nullptr;
  ScoreHandle score = nullptr;
  XmlTree* tree = nullptr;
  std::vector<PartInfo> parts;
  std::vector<BarNumberEntry> table;
  // The smallest multiple-rest count of any part (0: none); it switches the
  // page layout's multi-measure rests on.
  int32_t smallestMultipleRest = 0;
  std::vector<PartStaffLink> links;
  std::vector<MusicXmlInstrumentId> instrumentIds;
  std::vector<MusicXmlEvent> events;
  // A second time signature in a measure sets the next entry's; when that
  // entry is made only by a later part, the setting waits for it.
  struct NextTime {
    size_t entry;
    int32_t length, beatType;
  };
  std::vector<NextTime> nextTimes;
  PendingStacks pending;
  // Bit s: MusicXML staff s + 1 of the part being read shows slashes.
  uint16_t slashMask = 0;
  std::vector<std::string>* warnings = nullptr;
  // Each note's timing: a slot per element (0: none yet) into a record per
  // note, whose first record stays unseen (a record per element cost 24
  // bytes for every element of the tree).
  std::vector<uint32_t> timingSlot;
  std::vector<NoteTiming> timing;
  // Rests are the staff's own fill, made as later notes go in, so their
  // fermatas wait for the part's end.
  struct RestMark {
    StaffHandle staff;
    int32_t time;
    const XmlNode* fermata;
  };
  std::vector<RestMark> restFermatas;
  // A fermata over the closing bar line has no bar after it to hold it: it
  // goes on the last symbol before the end, over the staff, once the notes are in.
  std::vector<RestMark> finalBarFermatas;
  // Jump labels by kind ("SEGN", "CODA", "CAPO", "FINE"), in first-seen order.
  struct JumpLabel {
    std::string kind, label;
  };
  std::vector<JumpLabel> jumpLabels;
  // Staves with a note whose file gives its stem; the others take the
  // automatic directions once read.
  std::set<StaffHandle> stemmedStaves;
  MusicXmlDirectionContext directions;
  std::vector<PendingChordSymbol> chordSymbols;
  // Beams whose marks stand on several staves, resolved at the part's end.
  struct CrossStaffBeam {
    int32_t part;
    std::vector<PendingMark> marks;
  };
  std::vector<CrossStaffBeam> crossStaffBeams;
  // Each placed note's lyric elements, in reading order.
  std::vector<LyricRef> lyrics;
};

float GetMusicXmlTenthsScale(const Import&) { return ::GetMusicXmlTenthsScale(); }

// The program runs in the C locale: case is ASCII case (a library call per
// character cost more than the rest of the comparison).
inline unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool EqualsIgnoringCase(const char* a, const char* b) {
  if (!a || !b) return false;
  // Most names match in case: the lowering waits for a differing byte.
  for (; *a && *b; a++, b++)
    if (*a != *b && AsciiLower(static_cast<unsigned char>(*a)) != AsciiLower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

const char* ChildText(const XmlNode* node, const char* name) { return GetXmlChildText(node, name); }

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

int32_t ChildInt(const XmlNode* node, const char* name) { return GetXmlTextInt(FindXmlChild(node, name, 0)); }

int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::min(std::max(v, lo), hi)); }

// Divisions to ticks, checked before dividing; a bad value counts 0.
int32_t ToTicks(int32_t duration, int32_t divisions) {
  if (duration == kXmlNoInt || duration <= 0 || divisions <= 0) return 0;
  int64_t ticks = (static_cast<int64_t>(duration) * kXmlQuarterTicks + divisions / 2) / divisions;
  return Clamp(ticks, 0, kMaxMusicXmlMeasureTicks);
}

int32_t StepSemitone(const char* step) {
  static const int32_t kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (!step || !*step) return 0;
  int c = std::toupper(static_cast<unsigned char>(step[0]));
  return c >= 'A' && c <= 'G' ? kSemitones[c - 'A'] : 0;
}

int32_t FindBarNumberEntry(const std::vector<BarNumberEntry>& table, int32_t hint, const char* label) {
  if (hint >= 0 && hint < static_cast<int32_t>(table.size()) && table[static_cast<size_t>(hint)].label == label)
    return hint;
  for (size_t i = 0; i < table.size(); i++)
    if (table[i].label == label) return static_cast<int32_t>(i);
  return -1;
}

int32_t EntryOfMeasure(const Import& im, XmlNode* measure, int32_t k) {
  const char* number = GetXmlAttribute(measure, "number");
  if (!number) return 0;
  return std::max(0, FindBarNumberEntry(im.table, k, std::string(number).substr(0, 19).c_str()));
}

// The first staff linked to the part, MusicXML staff, voice and instrument
// (-1: any instrument).
StaffHandle FindPartStaff(const Import& im, int32_t part, int32_t staff, int32_t voice, int32_t instrument = -1) {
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


// The children of a note the import reads, found in one walk (a search
// per name cost a walk each).
struct NoteChildren {
  XmlNode *pitch = nullptr, *unpitched = nullptr, *rest = nullptr, *grace = nullptr, *chord = nullptr;
  XmlNode *duration = nullptr, *type = nullptr, *stem = nullptr, *voice = nullptr, *staff = nullptr;
  XmlNode* timeModification = nullptr;
  XmlNode* instrument = nullptr;
  XmlNode *notehead = nullptr, *accidental = nullptr, *cue = nullptr;
  XmlNode* notations = nullptr;  // the first
  int32_t dots = 0;
  bool lyric = false;
  bool moreNotations = false;  // a second notations element
  bool beam = false;
};

// Whether a lookup of any attribute of the node can find one.
inline bool HasXmlAttributes(const XmlNode* node) { return node && (node->parsedCount != 0 || node->attributes); }

// A name test the compiler turns into a length check and a few loads.
template <size_t N>
inline bool NameIs(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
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

// Each notations element of the note, in order, without a walk over its
// children when there is one.
template <typename F>
void ForEachNotations(const XmlNode* note, const NoteChildren& c, F&& f) {
  if (!c.notations) return;
  if (!c.moreNotations) return f(c.notations);
  for (XmlNode* notations : note->children)
    if (NameIs(notations->name, "notations")) f(notations);
}

// The MusicXML staff (from 0) and voice number of a note, within the caps.
void NoteStaffAndVoice(const NoteChildren& c, int32_t* staff, int32_t* voice) {
  int32_t s = GetXmlTextInt(c.staff);
  *staff = s == kXmlNoInt ? 0 : Clamp(s - 1, 0, kMaxMusicXmlStavesPerPart - 1);
  int32_t v = GetXmlTextInt(c.voice);
  *voice = v == kXmlNoInt ? 1 : Clamp(v, 1, 1 << 20);
}

// ---- parts, staves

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

// The staff takes the mix the file gave its instrument: its volume and pan.
void ApplyInstrumentMixToStaves(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; i++) {
    StaffHandle staff = (*score)->staves[i];
    const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!instrument) continue;
    if (instrument->volumeEnabled) (*staff)->volume = instrument->volume;
    if (instrument->panEnabled) (*staff)->pan = instrument->pan;
  }
}

// ---- measure contents (read in the parts' walk)

struct ParsedTime {
  int32_t numerator = 4, denominator = 4, first = 0, second = 0, beatType = 0xFFFF;
  bool symbol = false;
};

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

void AppendMusicXmlEvent(Import& im, const MusicXmlEvent& event) {
  if (im.events.size() < (1u << 24)) im.events.push_back(event);
}

// Time order: measure entry, position in it, part, then document order.
bool CompareMusicXmlEvents(const MusicXmlEvent& a, const MusicXmlEvent& b) {
  if (a.entry != b.entry) return a.entry < b.entry;
  if (a.position != b.position) return a.position < b.position;
  if (a.part != b.part) return a.part < b.part;
  return a.node->index < b.node->index;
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
                inner->offset = static_cast<int16_t>(std::min(width + 6, 32767));
            }
          }
          openGroups.erase(openGroups.begin() + static_cast<std::ptrdiff_t>(g));
        }
      }
      continue;
    }
    if (child->name != "score-part" || im.parts.size() >= static_cast<size_t>(kMaxMusicXmlParts)) continue;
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
        ReportMusicXmlWarning(im, "the part has " + std::to_string(stated) + " measures; the first " +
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
      if (multipleRest) NoteMusicXmlMultipleRest(static_cast<int16_t>(rest == kXmlNoInt ? -1 : Clamp(rest, INT16_MIN, INT16_MAX)));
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
      if (list.size() > static_cast<size_t>(kMaxMusicXmlVoicesPerStaff)) list.resize(kMaxMusicXmlVoicesPerStaff);
      const int32_t voiceCount = p.hasLyrics ? 1 : static_cast<int32_t>(list.size());
      const int32_t firstOfStaff = (*im.score)->staffCount;
      for (int32_t v = 0; v < voiceCount; v++)
        for (const int32_t instrumentIndex : instruments) {
          if ((*im.score)->staffCount >= kMaxMusicXmlStaves) break;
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
        // FIXME: a default-x on the symbol sets the width once the layout's tenths scale exists (layout issue).
        const int32_t index = AddStaffGroup(im.score, kind, mode, firstStaff, firstStaff,
                                            GetStaffGroupBracketWidth(im.score, nullptr, firstStaff, firstStaff + 1),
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
}

// ---- measures and events

// The measures' starts and lengths, from what the parts' walk found in
// each entry (ExtractMusicXmlParts).
void BuildMusicXmlMeasures(Import& im) {
  int64_t t = 0;
  int32_t previousLength = kXmlWholeTicks, previousBeat = 4;
  for (size_t i = 0; i < im.table.size(); i++) {
    BarNumberEntry& entry = im.table[i];
    int32_t length = (entry.length + kTickGrain - 1) / kTickGrain * kTickGrain;
    if (length == 0) length = entry.signatureLength;
    if (length == 0) length = previousLength;
    if (t + length > kMaxScoreTicks) {  // the rest of the file cannot be placed
      im.table.resize(i);
      break;
    }
    entry.start = t;
    entry.length = length;
    if (entry.beatType == 0) entry.beatType = previousBeat;
    if (entry.multipleRest > 0) {
      for (size_t j = i + 1; j < im.table.size() && j < i + static_cast<size_t>(entry.multipleRest); j++)
        im.table[j].multipleRest = -1;  // covered by the rest before
      entry.multipleRest = 0;
    }
    previousLength = length;
    previousBeat = entry.beatType;
    t += length;
  }
}

void MakeMeasureTable(Import& im) {
  KeyRecord key;
  std::memset(&key, 0, sizeof key);
  MakeKeySignature(0, 1, &key);
  for (int32_t i = 0; i < (*im.score)->staffCount; i++) SetKeyAtMeasure(im.score, (*im.score)->staves[i], 0, &key, 0);
  const int32_t count = static_cast<int32_t>(im.table.size());
  for (int32_t i = 0; i < count;) {
    int32_t j = i;
    while (j < count && im.table[static_cast<size_t>(j)].length == im.table[static_cast<size_t>(i)].length) j++;
    TimeSignature signature;
    TimeSignatureFromLength(im.table[static_cast<size_t>(i)].length, im.table[static_cast<size_t>(i)].beatType,
                            &signature);
    if (!InsertMeasures(im.score, i, j - i, true, &signature)) break;
    SetMeasureAttributeFlags(im.score, nullptr, i, 0, 7);
    for (int32_t k = i; k < j; k++)
      if (im.table[static_cast<size_t>(k)].implicit) SetMeasureUncounted(im.score, k, 1);
    i = j;
  }
  MarkScoreDirty(im.score, kDirtyTiming);
  RefreshDirtyScore(im.score, kDirtyTiming);
  ClearMeasureChangeMarks(im.score, 0, (*im.score)->measureCount);
  if (count > 0 && (*im.score)->measureCount > count)
    DeleteMeasures(im.score, count, (*im.score)->measureCount - count);
  MarkScoreDirty(im.score, kDirtyTiming);
  RefreshDirtyScore(im.score, kDirtyTiming);
  // The notes go by the table the score really has, so none is written past it.
  const int32_t made = std::min<int32_t>(count, (*im.score)->measureCount);
  im.table.resize(static_cast<size_t>(std::max(made, 0)));
  for (int32_t i = 0; i < made; i++) {
    im.table[static_cast<size_t>(i)].measureIndex = i;
    im.table[static_cast<size_t>(i)].start = GetMeasureStartTime(im.score, i);
    im.table[static_cast<size_t>(i)].length = GetMeasureDuration(im.score, i);
  }
}

// ---- events

// The score measure that starts at the tick; a measure that holds the tick
// inside is split there, the second piece uncounted, so a change in the
// middle of a MusicXML measure acts where the file puts it.
// The score measure holding the tick (FindMeasureAtTime answers for the
// tick after it).
int32_t MeasureHolding(ScoreHandle score, int64_t tick) {
  int32_t m = FindMeasureAtTime(score, static_cast<int32_t>(std::min<int64_t>(tick, INT32_MAX - 1)));
  while (m > 0 && GetMeasureStartTime(score, m) > tick) m--;
  return m;
}

int32_t SplitMeasureAt(Import& im, int64_t tick) {
  ScoreHandle score = im.score;
  if (tick <= 0 || tick > INT32_MAX) return 0;
  const int32_t m = MeasureHolding(score, tick);
  if (m < 0) return m;
  const int32_t start = GetMeasureStartTime(score, m);
  const int32_t length = GetMeasureDuration(score, m);
  if (tick == start || tick >= start + length) return m;
  const int32_t rest = start + length - static_cast<int32_t>(tick);
  TimeSignature old, second, first;
  GetMeasureTimeSignature(score, m, &old);
  const int32_t beatType = old.partDenominator > 0 ? old.partDenominator : old.denominator;
  TimeSignatureFromLength(rest, beatType, &second);
  TimeSignatureFromLength(length - rest, beatType, &first);
  // Only lengths the signatures can state exactly are split.
  if (GetTimeSignatureDuration(&second) != rest || GetTimeSignatureDuration(&first) != length - rest) return m;
  // Both halves keep the signature shown: the split is no time change, and
  // the measure after them restates nothing.
  auto shownAsBefore = [&](TimeSignature* half) {
    TimeSignature shown = old;
    shown.numerator = half->numerator;
    shown.denominator = half->denominator;
    std::memcpy(shown.accents, half->accents, sizeof shown.accents);
    *half = shown;
  };
  shownAsBefore(&first);
  shownAsBefore(&second);
  const bool nextMarked = m + 1 < (*score)->measureCount && GetMeasureChangeMark(score, m + 1) != 0;
  if (!InsertMeasures(score, m + 1, 1, true, &second)) return m;
  ApplyStructuralChange(score, m + 1, &second, 0, false);
  ApplyStructuralChange(score, m, &first, GetMeasureChangeMark(score, m), false);
  if (!nextMarked && m + 2 < (*score)->measureCount) ClearMeasureChangeMarks(score, m + 2, 1);
  SetMeasureUncounted(score, m + 1, 1);
  SetMeasureAttributeFlags(score, nullptr, m + 1, 0, 7);
  MoveEndMarksToNextBar(score, m);
  AddJumpMark(score, 5, GetMeasureStartTime(score, m + 1), false);
  for (BarNumberEntry& e : im.table)
    if (e.measureIndex > m) e.measureIndex++;
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  return m + 1;
}

int64_t EventTime(const Import& im, const MusicXmlEvent& ev) {
  return im.table[static_cast<size_t>(ev.entry)].start + ev.position;
}

// Marks, in the staff measure's second flag word, where the clef (1), the
// key (2) or the shown time signature (4) differs from the measure before.
void FlagAttributeChanges(Import& im, StaffHandle staff, int32_t m, uint32_t mask) {
  if (m <= 0 || m >= (*im.score)->measureCount) return;
  uint32_t timeBit = 0;
  if (mask & 4) {
    TimeSignature a, b;
    GetMeasureTimeSignature(im.score, m, &a);
    GetMeasureTimeSignature(im.score, m - 1, &b);
    if (a.partA != b.partA || a.partB != b.partB || a.partDenominator != b.partDenominator ||
        a.commonTime != b.commonTime)
      timeBit = 4;
  }
  for (int32_t i = 0; i < (*im.score)->staffCount; i++) {
    StaffHandle s = (*im.score)->staves[i];
    if (staff && s != staff) continue;
    uint32_t bits = timeBit;
    if (mask & 1) {
      ClefRecord a, b;
      GetClefAtMeasure(s, m, &a);
      GetClefAtMeasure(s, m - 1, &b);
      if (!SameClef(&a, &b)) bits |= 1;
    }
    if (mask & 2) {
      KeyRecord a, b;
      GetKeyAtMeasure(s, m, &a);
      GetKeyAtMeasure(s, m - 1, &b);
      if (!SameKey(&a, &b)) bits |= 2;
    }
    if (bits) SetMeasureAttributeExtraFlags(im.score, s, m, bits, bits);
  }
}

void ApplyKey(Import& im, const MusicXmlEvent& ev, const XmlNode* node) {
  int32_t fifths = ChildInt(node, "fifths");
  if (fifths == kXmlNoInt || fifths < -7 || fifths > 7) fifths = 0;
  const bool minor = EqualsIgnoringCase(ChildText(node, "mode"), "minor");
  KeyRecord key;
  std::memset(&key, 0, sizeof key);
  MakeKeySignature(fifths >= 0 ? fifths : 7 - fifths, minor ? 0 : 1, &key);
  const int32_t m = SplitMeasureAt(im, EventTime(im, ev));
  for (const PartStaffLink& l : im.links)
    if (l.part == ev.part) {
      SetMeasureAttributeFlags(im.score, l.handle, m, 2, 2);
      SetKeyAtMeasure(im.score, l.handle, m, &key, 0);
      FlagAttributeChanges(im, l.handle, m, 2);
    }
}

void ApplyClef(Import& im, const MusicXmlEvent& ev, const XmlNode* node) {
  const char* sign = ChildText(node, "sign");
  if (!sign) return;
  ClefRecord clef;
  std::memset(&clef, 0, sizeof clef);
  int32_t line = ChildInt(node, "line");
  int32_t usual = 0;
  if (EqualsIgnoringCase(sign, "G")) clef.clefKind = 1, usual = 2;
  else if (EqualsIgnoringCase(sign, "F")) clef.clefKind = 2, usual = 4;
  else if (EqualsIgnoringCase(sign, "C")) clef.clefKind = 3, usual = 3;
  else clef.clefKind = 1, line = kXmlNoInt;
  clef.clefLine = static_cast<int8_t>(line == kXmlNoInt ? 0 : Clamp(line - usual, -4, 4));
  int32_t octave = ChildInt(node, "clef-octave-change");
  clef.octaveShift = static_cast<int8_t>(octave == kXmlNoInt ? 0 : Clamp(octave, -3, 3));
  // A change inside a measure is drawn smaller.
  clef.sizePercent = ev.position > 0 ? 75 : 100;
  clef.referencePitch = static_cast<int8_t>(GetClefReferencePitch(&clef));
  int32_t number = GetXmlAttributeInt(node, "number");
  number = number == kXmlNoInt ? 0 : number - 1;
  const int32_t m = SplitMeasureAt(im, EventTime(im, ev));
  for (const PartStaffLink& l : im.links)
    if (l.part == ev.part && l.staff == number) {
      SetClefAtMeasure(im.score, l.handle, m, &clef, 0);
      FlagAttributeChanges(im, l.handle, m, 1);
      SetMeasureAttributeFlags(im.score, l.handle, m, 1, 1);
    }
}

void ApplyTime(Import& im, const MusicXmlEvent& ev, const XmlNode* node) {
  const ParsedTime t = ParseTimeSignature(node);
  const int32_t m = SplitMeasureAt(im, EventTime(im, ev));
  TimeSignature signature;
  GetMeasureTimeSignature(im.score, m, &signature);
  if (!IsValidTimeSignature(t.numerator, t.denominator)) return;
  // A signature whose length is not the measure's (a pick-up, an overfull
  // measure) is only shown: the measure keeps its real length.
  const bool whole = TimeLength(t) == GetMeasureDuration(im.score, m);
  if (whole) {
    signature.numerator = static_cast<int16_t>(t.numerator);
    signature.denominator = static_cast<int16_t>(t.denominator);
    MakeBeatAccentSet(t.numerator, signature.accents);
  }
  // The shown numbers as written: none for a senza-misura signature, no
  // beat type under a single number.
  signature.partA = static_cast<int16_t>(t.first);
  signature.partB = static_cast<int16_t>(t.second);
  signature.partDenominator = static_cast<int16_t>(t.beatType == 0xFFFF ? 0 : t.beatType);
  signature.commonTime = t.symbol ? 1 : 0;
  ApplyStructuralChange(im.score, m, &signature, 1, false);
  if (whole && GetMeasureDuration(im.score, m) != TimeLength(t)) {  // the model read it otherwise: back to the real one
    TimeSignatureFromLength(TimeLength(t), t.denominator, &signature);
    ApplyStructuralChange(im.score, m, &signature, 1, false);
  }
  SetMeasureAttributeFlags(im.score, nullptr, m, 4, 4);
  FlagAttributeChanges(im, nullptr, m, 4);
}

// A mark at the start of score measure m, or 2 ticks before its end.
JumpMark* AddBarJumpMark(Import& im, int32_t m, int32_t templateIndex, bool atEnd) {
  if (templateIndex < 0 || m < 0 || m >= (*im.score)->measureCount) return nullptr;
  const int32_t start = GetMeasureStartTime(im.score, m);
  const int32_t tick = atEnd ? start + GetMeasureDuration(im.score, m) - 2 : start;
  const int32_t index = AddJumpMark(im.score, templateIndex, tick, false);
  return index < 0 ? nullptr : &GetJumpMarks(im.score)[index];
}

// A fermata over a bar line: one of the marks attached to the attribute
// change of the bar that starts there, over the part's first staff (an
// inverted one under its last). Attached marks are placed by their offsets
// from the reference line: a space above the top line, a space below the
// bottom one.
void AddBarFermata(Import& im, const MusicXmlEvent& ev, int32_t bar, const XmlNode* fermata) {
  const char* type = GetXmlAttribute(fermata, "type");
  const bool inverted = type && std::strcmp(type, "inverted") == 0;
  StaffHandle staff = nullptr;
  for (const PartStaffLink& l : im.links)
    if (l.part == ev.part && (!staff || inverted)) staff = l.handle;
  if (!staff) return;
  if (bar >= (*im.score)->measureCount) {
    if (bar < 1 || im.finalBarFermatas.size() >= 100000) return;
    const int64_t end = int64_t{GetMeasureStartTime(im.score, bar - 1)} + GetMeasureDuration(im.score, bar - 1);
    im.finalBarFermatas.push_back({staff, static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)), fermata});
    return;
  }
  int32_t change = FindAttributeChangeAt(staff, bar);
  if (change < 0) {
    if (!StoreAttributeChange(staff, bar, nullptr, nullptr, 0, 0, -1)) return;
    change = FindAttributeChangeAt(staff, bar);
  }
  MeasureAttributeRecord* r = GetAttributeChange(staff, change);
  if (!r) return;
  if (r->attachedAttr < 0) {
    const int32_t slot = NewAttributeRecord(staff);
    if (slot < 0 || slot > INT16_MAX) return;
    // The table may have moved: the change is looked up again.
    r = GetAttributeChange(staff, change);
    r->attachedAttr = static_cast<int16_t>(slot);
  }
  SymbolAttributeRecord* record = GetAttributeRecord(staff, r->attachedAttr);
  if (!record) return;
  AttributeItem item;
  InitAttributeItem(&item, inverted ? 50 : 49);
  item.verticalOffset = static_cast<int8_t>(inverted ? -22 : 50);
  item.flags = inverted ? 0xC0 : 0x80;
  item.byteAfterOffset = 0;
  if (AppendAttributeItemCopy(record, item) >= 0) RefreshAttributeFlags(record);
}

void ApplyBarline(Import& im, const MusicXmlEvent& ev) {
  const char* location = GetXmlAttribute(ev.node, "location");
  const bool atEnd = location && std::strcmp(location, "right") == 0;
  const BarNumberEntry& entry = im.table[static_cast<size_t>(ev.entry)];
  // "right": the last score measure of a MusicXML measure that was split;
  // "middle" or none: where the barline stands, splitting there.
  int32_t m;
  if (atEnd) m = MeasureHolding(im.score, entry.start + entry.length - 1);
  else if (location && std::strcmp(location, "left") == 0) m = entry.measureIndex;
  else m = SplitMeasureAt(im, EventTime(im, ev));
  int32_t current = -1;
  for (XmlNode* child : ev.node->children) {
    const std::string_view name = child->name;
    if (name == "bar-style") {
      const char* style = GetXmlText(child);
      if (style) {
        static const struct {
          const char* name;
          int32_t templateIndex;
        } kStyles[] = {{"light-heavy", 2}, {"heavy-light", 1}, {"light-light", 6}, {"dotted", 8}, {"dashed", 8},
                       {"heavy", 7},       {"heavy-heavy", 7}, {"none", 0}};
        for (const auto& s : kStyles)
          if (std::strcmp(style, s.name) == 0) current = s.templateIndex;
      }
      AddBarJumpMark(im, m, current, atEnd);
    } else if (name == "segno") {
      AddBarJumpMark(im, m, 11, atEnd);
    } else if (name == "coda") {
      AddBarJumpMark(im, m, 12, atEnd);
    } else if (name == "ending") {
      const char* type = GetXmlAttribute(child, "type");
      if (type && std::strcmp(type, "start") == 0) {
        if (JumpMark* mark = AddBarJumpMark(im, m, 9, atEnd)) {
          mark->condition = 3;
          std::memset(mark->endingFlags, 0, sizeof mark->endingFlags);
          const char* numbers = GetXmlAttribute(child, "number");
          for (const char* p = numbers; p && *p;) {
            char* end;
            long n = std::strtol(p, &end, 10);
            if (end == p) {
              p++;
              continue;
            }
            if (n >= 1 && n <= 15 && static_cast<size_t>(n) <= sizeof mark->endingFlags) mark->endingFlags[n - 1] = 1;
            p = end;
          }
        }
      } else if (type && (std::strcmp(type, "stop") == 0 || std::strcmp(type, "discontinue") == 0)) {
        AddBarJumpMark(im, m, 10, atEnd);
      }
    } else if (name == "fermata") {
      // The bar line at the measure's end is the next bar's start.
      AddBarFermata(im, ev, atEnd ? m + 1 : m, child);
    } else if (name == "repeat") {
      const char* direction = GetXmlAttribute(child, "direction");
      if (direction && !EqualsIgnoringCase(direction, "forward")) {
        JumpMark* mark = AddBarJumpMark(im, m, 4, atEnd);
        int32_t times = GetXmlAttributeInt(child, "times");
        if (mark && times != kXmlNoInt && times >= 2) {
          times = std::min(times, 99);
          SetMarkPassLimit(mark, times - 1);
          std::snprintf(mark->text, sizeof mark->text, "%s", times - 1 >= 2 ? "x$P" : "");
        }
      } else {
        AddBarJumpMark(im, m, 3, false);
      }
    }
  }
}

// A label's number among the labels of its kind, appended when new.
int32_t JumpLabelIndex(Import& im, const char* kind, const char* label) {
  const std::string text = std::string(label ? label : "").substr(0, 99);
  int32_t number = 0;
  for (const Import::JumpLabel& l : im.jumpLabels)
    if (l.kind == kind) {
      if (l.label == text) return number;
      number++;
    }
  if (im.jumpLabels.size() < 10000) im.jumpLabels.push_back({kind, text});
  return number;
}

void FreeJumpLabels(Import& im) { im.jumpLabels.clear(); }

bool ContainsIgnoringCase(const char* text, const char* word) {
  if (!text) return false;
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; p++) {
    size_t i = 0;
    while (i < n && p[i] && std::tolower(static_cast<unsigned char>(p[i])) == word[i]) i++;
    if (i == n) return true;
  }
  return false;
}

// The staff a direction's or chord symbol's objects go on: its MusicXML
// staff and voice.
StaffHandle EventStaff(Import& im, const MusicXmlEvent& ev) {
  if (ev.part < 0 || ev.part >= static_cast<int32_t>(im.parts.size())) return nullptr;
  const int32_t number = ChildInt(ev.node, "staff");
  const int32_t s = number != kXmlNoInt && number >= 1 ? std::min(number - 1, kMaxMusicXmlStavesPerPart - 1) : 0;
  const int32_t voice = ChildInt(ev.node, "voice");
  const PartInfo& part = im.parts[static_cast<size_t>(ev.part)];
  return FindPartStaff(im, ev.part, s, voice == kXmlNoInt || part.hasLyrics ? 0 : VoiceIndex(part, s, voice));
}

// A direction: the jump marks of its sound (segno, coda, dalsegno, tocoda,
// dacapo and fine), then its direction types in order (segno and coda signs,
// the words that name a jump or go with a tempo, dynamics, wedges, pedals,
// rehearsal marks, octave shifts), then its tempo mark. A jump mark is kept
// inside its own MusicXML measure (a D.S. written after the last note
// belongs to that bar).
void ApplyDirectionEvent(Import& im, const MusicXmlEvent& ev) {
  const BarNumberEntry& entry = im.table[static_cast<size_t>(ev.entry)];
  const int64_t time = std::min<int64_t>(EventTime(im, ev), entry.start + std::max(0, entry.length - 2));
  const int32_t tick = static_cast<int32_t>(std::max<int64_t>(0, time));
  int32_t remembered = -1;  // the last mark made, by index
  auto make = [&](int32_t templateIndex) {
    const int32_t index = AddJumpMark(im.score, templateIndex, tick, false);
    if (index >= 0) {
      GetJumpMarks(im.score)[index].text[0] = 0;
      remembered = index;
    }
    return index >= 0 ? &GetJumpMarks(im.score)[index] : nullptr;
  };
  if (const XmlNode* sound = FindXmlChild(ev.node, "sound", 0)) {
    if (const char* label = GetXmlAttribute(sound, "segno"))
      if (JumpMark* mark = make(11)) mark->kind = kJumpSegno, mark->number = static_cast<int16_t>(JumpLabelIndex(im, "SEGN", label));
    if (const char* label = GetXmlAttribute(sound, "coda")) {
      JumpMark* mark = remembered >= 0 ? &GetJumpMarks(im.score)[remembered] : make(12);
      if (mark) mark->kind = kJumpCoda, mark->number = static_cast<int16_t>(JumpLabelIndex(im, "CODA", label));
    }
    if (const char* label = GetXmlAttribute(sound, "dalsegno"))
      if (JumpMark* mark = make(16)) {
        mark->number = static_cast<int16_t>(JumpLabelIndex(im, "SEGN", label));
        mark->thenMode = kThenAlFine;
      }
    if (const char* label = GetXmlAttribute(sound, "tocoda"))
      if (JumpMark* mark = make(14)) mark->number = static_cast<int16_t>(JumpLabelIndex(im, "CODA", label));
    if (const char* label = GetXmlAttribute(sound, "dacapo"))
      if (JumpMark* mark = make(15)) mark->number = static_cast<int16_t>(JumpLabelIndex(im, "CAPO", label));
    if (const char* label = GetXmlAttribute(sound, "fine"))
      if (JumpMark* mark = make(13)) mark->number = static_cast<int16_t>(JumpLabelIndex(im, "FINE", label));
    const int32_t pass = GetXmlAttributeInt(sound, "time-only");
    if (remembered >= 0 && pass != kXmlNoInt && pass >= 1) {
      JumpMark& mark = GetJumpMarks(im.score)[remembered];
      mark.condition = kPassAtLimit;
      mark.passLimit = static_cast<int16_t>(std::min(pass, 99));
    }
  }
  StaffHandle staff = EventStaff(im, ev);
  const int32_t placement = GetPlacementCode(ev.node);
  // The tempo source: the last metronome, else the first sound with a tempo;
  // the sound tempo is the last one given.
  const XmlNode* tempoSource = nullptr;
  double soundTempo = kXmlNoFloat;
  for (const XmlNode* type : ev.node->children)
    if (type->name == "direction-type")
      for (const XmlNode* c : type->children)
        if (c->name == "metronome") tempoSource = c;
  for (const XmlNode* c : ev.node->children)
    if (c->name == "sound" && GetXmlAttributeFloat(c, "tempo") < 1e20) {
      if (!tempoSource) tempoSource = c;
      soundTempo = GetXmlAttributeFloat(c, "tempo");
    }
  const XmlNode* wordsBefore = nullptr;
  const XmlNode* wordsAfter = nullptr;
  const int32_t divisions = std::max(1, ev.divisions);
  // Objects stand where the direction does, also past the measure's last note.
  const int32_t at = static_cast<int32_t>(std::clamp<int64_t>(EventTime(im, ev), 0, kMaxScoreTicks));
  for (const XmlNode* type : ev.node->children) {
    if (type->name != "direction-type") continue;
    for (const XmlNode* c : type->children) {
      const int32_t own = GetPlacementCode(c);
      const int32_t where = own >= 0 ? own : placement;
      if (c->name == "segno" || c->name == "coda") {
        const bool coda = c->name == "coda";
        if (remembered < 0 && !make(coda ? 12 : 11)) continue;
        JumpMark& mark = GetJumpMarks(im.score)[remembered];
        std::snprintf(mark.text, sizeof mark.text, "%s%s", coda ? "$C" : "$S", mark.number > 0 ? "$N" : "");
      } else if (c->name == "words") {
        const char* words = GetXmlText(c);
        if (tempoSource) {
          if (!wordsBefore) wordsBefore = c;
          else wordsAfter = c;
        } else if (remembered >= 0) {
          JumpMark& mark = GetJumpMarks(im.score)[remembered];
          std::snprintf(mark.text, sizeof mark.text, "%s", words ? words : "");
          if (mark.kind == kJumpDalSegno || mark.kind == kJumpDaCapo) {
            if (ContainsIgnoringCase(words, "coda")) mark.thenMode = kThenAlCoda;
            else if (ContainsIgnoringCase(words, "fine")) mark.thenMode = kThenAlFine;
          }
        } else if (staff) {
          ImportMusicXmlWords(im.directions, c, staff, at, -1, divisions, where);
        }
      } else if (!staff) {
        continue;
      } else if (c->name == "dynamics") {
        ImportMusicXmlDynamics(im.directions, c, staff, at, -1, divisions, where);
      } else if (c->name == "wedge") {
        ImportMusicXmlWedge(im.directions, c, staff, at, -1, divisions, where);
      } else if (c->name == "pedal") {
        ImportMusicXmlPedal(im.directions, c, staff, at, -1, divisions, where);
      } else if (c->name == "rehearsal") {
        ImportMusicXmlRehearsal(im.directions, c, staff, at, -1, divisions, where);
      } else if (c->name == "octave-shift") {
        ImportMusicXmlOctaveShift(im.directions, c, staff, at, -1, divisions, where);
      } else if (c->name == "image") {
        ImportMusicXmlDirectionImage(im.directions, c, staff, at, -1, divisions, where);
      }
    }
  }
  // Words kept for a tempo mark that has no tempo stand as texts of their own.
  if (tempoSource && staff &&
      AddMusicXmlTempoMark(im.directions, tempoSource, staff, at, divisions, placement, soundTempo,
                           GetXmlText(wordsBefore), GetXmlText(wordsAfter)) < 0)
    for (const XmlNode* words : {wordsBefore, wordsAfter})
      if (words) {
        const int32_t own = GetPlacementCode(words);
        ImportMusicXmlWords(im.directions, words, staff, at, -1, divisions, own >= 0 ? own : placement);
      }
}

// A print element's breaks and layout, in the order the layout record
// expects them.
void ApplyMusicXmlPrint(Import& im, const MusicXmlEvent& ev) {
  const XmlNode* print = ev.node;
  const char* blank = GetXmlAttribute(print, "blank-page");
  if (blank && ev.entry == 0) {
    const int32_t pages = GetXmlAttributeInt(print, "blank-page");
    for (PageSettingsRecord& settings : im.document->pageSettings)
      settings.blankPages = static_cast<int16_t>(pages == kXmlNoInt ? 0 : Clamp(pages, 0, 99));
  } else if (blank) {
    ReportMusicXmlWarning(im, "Import of blank-page attribute not managed outside bar#1");
  }
  auto yes = [print](const char* name) {
    const char* v = GetXmlAttribute(print, name);
    return v && CompareStringNoCaseNoAccent(v, "yes") == 0;
  };
  if (yes("new-page")) {
    const int32_t number = GetXmlAttributeInt(print, "page-number");
    BeginMusicXmlPage(ev.entry, number == kXmlNoInt ? -1 : number);
  }
  if (yes("new-system")) BeginMusicXmlSystem(ev.entry);
  if (const XmlNode* page = FindXmlChild(print, "page-layout", 0)) ApplyPrintPageLayout(ev.entry, page);
  if (const XmlNode* system = FindXmlChild(print, "system-layout", 0)) ApplyPrintSystemLayout(ev.entry, system);
  for (XmlNode* child : print->children)
    if (child->name == "staff-layout") {
      const int32_t number = GetXmlAttributeInt(child, "number");
      ApplyPrintStaffLayout(ev.entry, ev.part, number == kXmlNoInt ? kMusicXmlNoPageNumber : number, child);
    }
  SetMusicXmlStaffSpacing(static_cast<float>(std::min(GetXmlAttributeFloat(print, "staff-spacing"), kXmlNoFloat)));
  if (const XmlNode* measure = FindXmlChild(print, "measure-layout", 0)) ApplyPrintMeasureLayout(ev.entry, measure);
}

void ApplyMusicXmlEvents(Import& im) {
  std::stable_sort(im.events.begin(), im.events.end(), CompareMusicXmlEvents);
  for (const MusicXmlEvent& ev : im.events) {
    if (ev.entry < 0 || ev.entry >= static_cast<int32_t>(im.table.size())) continue;
    if (ev.kind == kAttributes) {
      for (XmlNode* child : ev.node->children) {
        if (child->name == "key") ApplyKey(im, ev, child);
        else if (child->name == "clef") ApplyClef(im, ev, child);
        else if (child->name == "time") ApplyTime(im, ev, child);
      }
    } else if (ev.kind == kBarline) {
      ApplyBarline(im, ev);
    } else if (ev.kind == kPrint) {
      ApplyMusicXmlPrint(im, ev);
    } else if (ev.kind == kHarmony) {
      // Set once every measure is in its final form: a later change that
      // splits a measure would leave a band text in the wrong piece.
      if (StaffHandle staff = EventStaff(im, ev))
        im.chordSymbols.push_back(PendingChordSymbol{
            staff, ev.node, static_cast<int32_t>(std::clamp<int64_t>(EventTime(im, ev), 0, kMaxScoreTicks)),
            std::max(1, ev.divisions), GetPlacementCode(ev.node)});
    } else if (ev.kind == kSound || ev.kind == kDirection) {
      if (ev.kind == kDirection) ApplyDirectionEvent(im, ev);
      XmlNode* sound = ev.kind == kSound ? ev.node : FindXmlChild(ev.node, "sound", 0);
      double tempo = GetXmlAttributeFloat(sound, "tempo");
      if (tempo < 1e20 && tempo >= 10 && EventTime(im, ev) == 0)
        (*im.score)->tempo = static_cast<uint16_t>(std::min(tempo, 999.0));
    }
  }
  FreeJumpLabels(im);
}

// ---- notes

}  // namespace

int32_t FindChordNoteAt(StaffHandle staff, int32_t time, int32_t pitch) {
  const int32_t index = FindSymbolIndexAtTime(staff, time);
  if (index < 0 || GetLastFoundSymbolTime() != time) return -1;
  for (int32_t i = index; const StaffSymbol* s = GetStaffSymbol(staff, i); i++) {
    if (pitch < -1 ? s->pitch >= 0 : s->pitch == pitch) return i;
    if (!(s->flags & chordNext)) break;
  }
  return -1;
}

int32_t GetNoteStaffStep(StaffHandle staff, int32_t index, int32_t* shownAccidental) {
  static const int32_t kStepOfSemitone[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const StaffSymbol* note = GetStaffSymbol(staff, index);
  if (!note) return 0;
  const int32_t tick = GetSymbolTime(staff, index);
  const int32_t c = std::max(0, GetClefPitchAtTime(staff, tick));
  int32_t line = 0, accidental = 2;
  ComputeNoteLineAndAccidental(staff, note, &line, &accidental, index, tick);
  if (shownAccidental) *shownAccidental = accidental;
  return line - (kStepOfSemitone[c % 12] + 7 * (c / 12) + 8);
}

// 1 "above", 0 "below", -1 missing or anything else (compared exactly).
int32_t GetPlacementCode(const XmlNode* element) {
  const char* placement = GetXmlAttribute(element, "placement");
  if (!placement) return -1;
  return std::strcmp(placement, "above") == 0 ? 1 : std::strcmp(placement, "below") == 0 ? 0 : -1;
}

namespace {

bool IsTiePair(StaffHandle staff, int32_t a, int32_t b) { return IsTieLikePair(staff, a, b); }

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

// A slur stop with no start open yet, kept for a start read later at an
// earlier time of the measure.
constexpr int32_t kWaitingSlurStop = 6;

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

// ---- note marks

// The note a mark goes on, with what its placement needs.
// The bracket a tuplet's element asks for: none, or straight (the
// default) or curved; and the number left out when it shows none.
void ReadTupletBracket(StaffSymbol* symbol, const XmlNode* tuplet) {
  constexpr uint16_t kBracketShown = 0x200, kBracketCurved = 0x400;
  uint16_t word = static_cast<uint16_t>(symbol->flags2 & ~(kBracketShown | kBracketCurved));
  const char* bracket = GetXmlAttribute(tuplet, "bracket");
  if (!bracket || std::strcmp(bracket, "yes") == 0) {
    const char* shape = GetXmlAttribute(tuplet, "line-shape");
    // A curved bracket is a shown one drawn as a bow.
    word |= !shape || std::strcmp(shape, "straight") == 0 ? kBracketShown : (kBracketShown | kBracketCurved);
  }
  if (const char* number = GetXmlAttribute(tuplet, "show-number"))
    word = std::strcmp(number, "none") == 0 ? static_cast<uint16_t>(word | kTupletHiddenBit)
                                            : static_cast<uint16_t>(word & ~kTupletHiddenBit);
  symbol->flags2 = word;
}

struct MarkTarget {
  StaffHandle staff;
  int32_t index;
  float scale;  // millimetres per tenth
  bool stemDown;
};

// The side and the offsets of a mark from its element: "above" puts it
// above, any other placement below; relative-x and relative-y (tenths) give
// the offsets, relative-y first moved 5 tenths towards the note's stem side.
void ApplyMarkPlacement(const XmlNode* element, const MarkTarget& t, uint8_t* flags, int8_t* horizontal,
                        int8_t* vertical) {
  if (GetXmlAttribute(element, "placement")) {
    if (GetPlacementCode(element) == 1) *flags = static_cast<uint8_t>(*flags & ~0x40);
    else *flags |= 0x40;
  }
  auto offset = [&](double tenths) {
    return static_cast<int8_t>(Clamp(static_cast<int64_t>(std::max(-1e6, std::min(1e6, t.scale * tenths * 3))), -128, 127));
  };
  const double x = GetXmlAttributeFloat(element, "relative-x");
  if (x < 1e20) *horizontal = offset(x);
  double y = GetXmlAttributeFloat(element, "relative-y");
  if (y < 1e20) {
    if ((*flags & 0x40) && !t.stemDown) y -= 5;
    else if (!(*flags & 0x40) && t.stemDown) y += 5;
    *vertical = offset(y);
  }
}

// The file states each mark's form and side: an imported item does not
// follow the stem, so the stem assignment leaves it as written.
void KeepMarkSide(StaffHandle staff, int32_t index, int32_t item) {
  SymbolAttributeRecord* r = item >= 0 ? GetSymbolAttributeRecordPtr(staff, index) : nullptr;
  if (r && r->items && item < CountRecordItems(r)) const_cast<AttributeItem*>(GetAttributeItem(r, item))->byteAfterOffset = 0;
}

void AddMark(const MarkTarget& t, const XmlNode* element, uint8_t code, int8_t value = 0,
             uint8_t extraFlags = 0) {
  uint8_t flags = extraFlags;
  int8_t vertical = 0;
  ApplyMarkPlacement(element, t, &flags, &value, &vertical);
  const StaffHandle staff = t.staff;
  const int32_t index = t.index;
  KeepMarkSide(staff, index, AddSymbolAttributeItem(staff, index, code, value, vertical, flags));
}

// overStaff: above (an inverted one below) the staff instead of the note,
// for a rest, whose marks would stand on it.
void AddFermataMark(const MarkTarget& t, const XmlNode* fermata, bool overStaff = false) {
  const char* type = GetXmlAttribute(fermata, "type");
  const uint8_t side = overStaff ? 0x80 : 0x00;
  if (type && std::strcmp(type, "inverted") == 0) AddMark(t, fermata, 50, 0, side | 0x40);
  else AddMark(t, fermata, 49, 0, side);
}

uint8_t AccidentalCode(const char* name) {
  if (!name) return 2;
  if (std::strcmp(name, "sharp") == 0) return 1;
  if (std::strcmp(name, "natural") == 0) return 0;
  if (std::strcmp(name, "flat") == 0) return 3;
  if (std::strcmp(name, "double-sharp") == 0 || std::strcmp(name, "sharp-sharp") == 0) return 4;
  if (std::strcmp(name, "flat-flat") == 0) return 5;
  return 2;
}

struct NamedCode {
  const char* name;
  uint8_t code;
};

uint8_t CodeOf(const NamedCode* table, size_t n, std::string_view name) {
  for (size_t i = 0; i < n; i++)
    if (name == table[i].name) return table[i].code;
  return 0;
}

void ReadOrnaments(const MarkTarget& t, const XmlNode* ornaments) {
  const uint8_t accidental = AccidentalCode(ChildText(ornaments, "accidental-mark"));
  const uint8_t trill = accidental == 0 ? 34 : accidental == 1 ? 33 : accidental == 3 ? 32 : 31;
  for (const XmlNode* c : ornaments->children) {
    const bool isLong = [&] {
      const char* l = GetXmlAttribute(c, "long");
      return l && std::strcmp(l, "yes") == 0;
    }();
    uint8_t code = 0;
    if (c->name == "trill-mark") code = trill;
    else if (c->name == "turn") code = 29;
    else if (c->name == "delayed-turn") code = 30;
    else if (c->name == "mordent") code = isLong ? 39 : 37;
    else if (c->name == "inverted-mordent") code = isLong ? 38 : 36;
    else if (c->name == "tremolo") {
      const int32_t n = GetXmlTextInt(c);
      code = n >= 2 && n <= 4 ? static_cast<uint8_t>(50 + n) : 51;
    }
    if (code) AddMark(t, c, code);
  }
}

void ReadTechnical(const MarkTarget& t, const XmlNode* technical) {
  static const NamedCode kCodes[] = {{"up-bow", 15},       {"down-bow", 44}, {"harmonic", 20}, {"open-string", 22},
                                     {"thumb-position", 83}, {"hammer-on", 1}, {"pull-off", 2},  {"bend", 8},
                                     {"tap", 16}};
  for (const XmlNode* c : technical->children) {
    if (c->name == "fingering") {
      const int32_t n = GetXmlTextInt(c);
      if (n >= 0 && n <= 5) AddMark(t, c, static_cast<uint8_t>(22 + n));
    } else if (c->name == "fret") {
      // On the note itself; a fret no byte holds is left out.
      const int32_t n = GetXmlTextInt(c);
      StaffSymbol* s = GetStaffSymbol(t.staff, t.index);
      if (s && n != kXmlNoInt && n >= 0 && n <= 127) s->fretting[0] = static_cast<uint8_t>(n);
    } else if (c->name == "string" && StaffHasTablature(t.staff)) {
      const int32_t n = GetXmlTextInt(c);
      StaffSymbol* s = GetStaffSymbol(t.staff, t.index);
      if (s && n != kXmlNoInt && n >= 1 && n <= kMaxTablatureStrings) s->fretting[1] = static_cast<uint8_t>(n - 1);
    } else if (c->name == "string") {
      const int32_t n = GetXmlTextInt(c);
      if (n >= 0 && n <= 6) AddMark(t, c, static_cast<uint8_t>(87 + n));
      else if (n != kXmlNoInt) AddMark(t, c, 112, static_cast<int8_t>(Clamp(n, -128, 127)));
    } else if (uint8_t code = CodeOf(kCodes, std::size(kCodes), c->name)) {
      AddMark(t, c, code);
    }
  }
}

void ReadArticulations(const MarkTarget& t, const XmlNode* articulations) {
  for (const XmlNode* c : articulations->children) {
    const char* type = GetXmlAttribute(c, "type");
    const bool down = type && std::strcmp(type, "down") == 0;
    uint8_t code = 0;
    if (c->name == "accent") code = 94;
    else if (c->name == "strong-accent") code = down ? 56 : 55;
    else if (c->name == "staccato") code = 60;
    else if (c->name == "tenuto") code = 59;
    else if (c->name == "detached-legato") code = 62;
    else if (c->name == "staccatissimo") code = down ? 102 : 101;
    else if (c->name == "breath-mark") code = 95;
    else if (c->name == "caesura") code = 96;
    if (code) AddMark(t, c, code);
  }
}

// The marks of one "notations" element on a placed note.
void ReadNoteMarks(const MarkTarget& t, const XmlNode* notations) {
  const StaffHandle staff = t.staff;
  const int32_t index = t.index;
  bool tuplet = false;
  for (const XmlNode* c : notations->children) {
    if (c->name == "tuplet") {
      if (!tuplet)
        if (StaffSymbol* s = GetStaffSymbol(staff, index)) ReadTupletBracket(s, c);
      tuplet = true;
    } else if (c->name == "ornaments") ReadOrnaments(t, c);
    else if (c->name == "technical") ReadTechnical(t, c);
    else if (c->name == "articulations") ReadArticulations(t, c);
    else if (c->name == "fermata") AddFermataMark(t, c);
    else if (c->name == "arpeggiate") {
      AddMark(t, c, 98);
      if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index)) {
        const char* direction = GetXmlAttribute(c, "direction");
        r->arpeggioDirectionGiven = direction != nullptr;
        r->arpeggioDown = direction != nullptr && !EqualsIgnoringCase(direction, "up");
      }
    } else if (c->name == "accidental-mark") {
      const int32_t at = AddSymbolAttributeItem(staff, index, 99, 0, 0, 0);
      KeepMarkSide(staff, index, at);
      const uint8_t code = AccidentalCode(GetXmlText(c));
      const char* text = code == 0 ? "n" : code == 1 ? "#" : code == 3 ? "b" : "";
      SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
      if (at >= 0 && r && r->items) {
        AttributeItem* item = const_cast<AttributeItem*>(GetAttributeItem(r, at));
        std::snprintf(item->text, sizeof item->text, "%s", text);
      }
    }
  }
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
    symbol->playOffset = static_cast<int16_t>(std::clamp(std::round(attack * 256 / divisions), -32767.0, 32766.0));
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

// A tie start without a stop joins the next note of its pitch, when one
// starts where it ends.
void ConnectOrphanTies(Import& im) {
  PendingMark tie;
  while (PopPendingMark(&im.pending, kPendingTies, nullptr, kAnyPendingPitch, nullptr, &tie)) {
    const int32_t end = tie.time + static_cast<int32_t>(std::min<uint32_t>(tie.symbol.duration, kMaxMusicXmlMeasureTicks));
    TieNotes(tie.staff, tie.symbol.pitch, tie.time, end, tie.element);
  }
}

void StoreBarNumberCollection(ScoreHandle score, const std::vector<BarNumberEntry>& table) {
  if (!(*score)->auxCollection) (*score)->auxCollection = NewCollection();
  Collection collection = (*score)->auxCollection;
  if (!collection) return;
  for (size_t i = 0; i < table.size(); i++) {
    const BarNumberEntry& e = table[i];
    BarNumberRecord r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.label, sizeof r.label, "%s", e.label.c_str());
    r.implicit = e.implicit ? 1 : 0;
    r.measureIndex = e.measureIndex;
    r.start = static_cast<uint32_t>(e.start);
    r.length = static_cast<uint32_t>(e.length);
    r.signatureLength = static_cast<uint32_t>(e.signatureLength);
    r.beatType = static_cast<uint16_t>(e.beatType);
    r.multipleRest = static_cast<int16_t>(e.multipleRest < 0 ? 1 : 0);
    if (AddCollectionItem(collection, kBarNumberTag, static_cast<int32_t>(i), sizeof r, &r) != 0) return;
  }
}

// The file's multi-measure rests: every measure of a group but its last is
// joined with the next, so that page layout ends a joined run where the
// file's group ends (a group of one sets nothing). A split measure's pieces
// stay joined inside their group.
void MarkMultipleRestGroups(ScoreHandle score, const std::vector<BarNumberEntry>& table) {
  MeasureTableHandle measures = (*score)->measureTables[0];
  if (!measures) return;
  const int32_t count = std::min<int32_t>(RecordCount(measures), (*score)->measureCount);
  for (size_t i = 0; i < table.size(); i++) {
    const bool nextCovered = i + 1 < table.size() && table[i + 1].multipleRest < 0;
    if (table[i].multipleRest >= 0 && !nextCovered) continue;
    const int32_t first = std::max(table[i].measureIndex, 0);
    const int32_t end = std::min(i + 1 < table.size() ? table[i + 1].measureIndex : first + 1, count);
    for (int32_t m = first; m < end; m++)
      if (m + 1 < end || nextCovered) (*measures)[m].restJoin = 1;
  }
}

// The program's own elements: "reserved-pages" (blank pages before the
// score) and "played-measures" (a user play order in displayed measure
// numbers, such as "1-8,1-4,9-12"), whose text is kept for the end.
std::string ReadMusicXmlOwnElements(Import& im, const XmlNode* root) {
  const XmlNode* reserved = FindXmlChild(root, "reserved-pages", 0);
  const int32_t pages = GetXmlTextInt(reserved);
  if (reserved && pages != kXmlNoInt) im.document->pageSettings[0].blankPages = static_cast<int16_t>(Clamp(pages, 0, 999));
  const char* played = GetXmlText(FindXmlChild(root, "played-measures", 0));
  return played ? std::string(played).substr(0, 65535) : std::string();
}

// Once the measures are final, so that the numbers are the ones shown.
void ApplyPlayedMeasures(Import& im, const std::string& played) {
  if (played.empty()) return;
  ScoreHandle score = im.score;
  if (!ParsePlayOrder(score, played.data(), static_cast<int32_t>(played.size()), nullptr)) {
    ReportMusicXmlWarning(im, "played-measures not read");
    return;
  }
  PlayOrderItem** mapped = MapPlayOrderToMeasures(score, (*score)->playOrder);
  if (!mapped) return;
  ReplacePlayOrder(score, mapped);
  (*score)->playOrderOn = 1;
}

// The staves the parts were linked to, forgotten once the notes are in.
void ClearPartStaffLinks(Import& im) { im.links.clear(); }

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

bool ImportMusicXml(DocumentRecord* document, const uint8_t* bytes, size_t size, MusicXmlImportResult* result) {
  std::string error;
  auto tree = ParseXmlTree(bytes, size, &error, true);
  if (!tree) {
    result->error = error;
    return false;
  }
  result->warnings = tree->warnings;
  const XmlNode* root = tree->root.children.empty() ? nullptr : tree->root.children[0];
  if (root && root->name == "score-timewise") {
    // Its measures are not inside its parts: an empty score would look like success.
    result->error = "timewise MusicXML documents are not read";
    return false;
  }
  if (!root || root->name != "score-partwise") {
    result->error = "not a partwise MusicXML document";
    return false;
  }
  ScoreHandle score = NewDefaultScore(document);
  if (!score) {
    result->error = "The score cannot be created";
    return false;
  }
  // Instruments the new score starts with play nothing of the file: their
  // sounds go and they are marked unused (the file's come after them).
  for (int32_t i = (*score)->instrumentCount - 1; i >= 0; i--)
    if (InstrumentRecord* instrument = GetScoreInstrument(score, i); instrument && instrument->used) {
      ReleaseInstrumentResources(instrument);
      instrument->used = 0;
    }
  CreateMetronomeInstruments(score);
  (*score)->tempo = 80;
  (*score)->document = document;
  document->currentScore = score;
  PrepareImportedDocument(document);
  auto im = std::make_unique<Import>();
  im->document = document;
  im->score = score;
  im->tree = tree.get();
  im->warnings = &result->warnings;
  im->directions.document = document;
  im->directions.pending = &im->pending;
  im->directions.warnings = &result->warnings;
  im->directions.staffSizeFactor = GetMusicXmlStaffSizeFactor;
  im->timingSlot.assign(tree->elements.size(), 0);
  im->timing.resize(1);
  ResetMusicXmlEngravingValues();
  ResetMusicXmlLayout(document);
  ReadMusicXmlWorkTexts(tree.get(), document);
  ReadMusicXmlDefaults(tree.get(), &result->warnings);
  const std::string played = ReadMusicXmlOwnElements(*im, root);
  ExtractMusicXmlParts(*im);
  if ((*score)->staffCount == 0) CreateStaffWithInstrument(score, kStandardStaff, 1, false);
  BuildMusicXmlMeasures(*im);
  MakeMeasureTable(*im);
  SetScoreDirtyMask(score, 3);
  ApplyMusicXmlEvents(*im);
  SetScoreDirtyMask(score, 0);
  ReadMusicXmlParts(*im);
  FreeMusicXmlInstrumentIds(*im);
  // A file that never says which way its stems go (many written by hand)
  // would otherwise draw every stem up.
  // One shaping layout for all of them (the layout does not look at stems):
  // each staff's own slur batch would lay the whole score out again.
  std::vector<StaffHandle> unstemmed;
  for (int32_t i = 0; i < (*score)->staffCount; i++)
    if (!im->stemmedStaves.count((*score)->staves[i])) unstemmed.push_back((*score)->staves[i]);
  if (unstemmed.size() > 1) {
    const int16_t shaping = BeginSlurBatch(score, nullptr);
    for (StaffHandle staff : unstemmed) RecomputeStaffStems(staff);
    EndSlurBatch(score, nullptr, shaping);
  } else if (!unstemmed.empty()) {
    RecomputeStaffStems(unstemmed[0]);
  }
  ClearPartStaffLinks(*im);
  im->parts.clear();
  im->events.clear();
  ExtendMeasureCountToContent(score, true);
  // MusicXML scores are engraved: the notes' durations space them, and each
  // measure's width follows (auto width).
  ResetScoreEngraveSettings(score);
  (*score)->engraveSettings[0] = 1;
  MarkScoreDirty(score, kDirtyAll);
  RefreshDirtyScore(score, kDirtyAll);
  for (const PendingChordSymbol& c : im->chordSymbols)
    ImportMusicXmlChordSymbol(im->directions, c.harmony, c.staff, c.tick, c.divisions, c.placement);
  im->chordSymbols.clear();
  ApplyMusicXmlEngravingValues(document);
  FillMissingLyricSyllables(document);
  ComputeScoreEngraveSpacingOf(score);
  StoreBarNumberCollection(score, im->table);
  MarkMultipleRestGroups(score, im->table);
  if (im->smallestMultipleRest > 0)
    for (PageSettingsRecord& settings : document->pageSettings) {
      settings.multiRestMode |= 1;
      settings.multiRestMinimum = static_cast<int16_t>(std::min<int32_t>(im->smallestMultipleRest, INT16_MAX));
    }
  // The file's pages: credits, then its layout, then the credits that
  // repeat a header text become it, and the layout again with them.
  ImportMusicXmlCredits(document, tree.get());
  RefreshDirtyScore(score, 4);
  ApplyMusicXmlPageSetup(document);
  AdoptCreditsAsDocumentTexts(document);
  ApplyMusicXmlPageSetup(document);
  // The staves have their final sizes: the objects placed in spaces take
  // their positions from them.
  PlaceImportedStaffObjects(im->directions);
  SetDynamicsGroupScope(document);
  ImportMusicXmlPictures(document, tree.get());
  ImportMusicXmlGraphicObjects(document, tree.get());
  // The steps after the spacing pass set the page, the texts and the staves'
  // sizes: the positions are taken again when next asked.
  FreeEngravePositions(score);
  FitFreeTextEnds(document);
  PlaceImportedChordDiagrams(document);
  ResetMusicXmlLayout(nullptr);
  // Nothing below reads the elements again.
  im->tree = nullptr;
  FreeXmlTree(&tree);
  ApplyTranspositionToSungVoices(document);
  ApplyInstrumentMixToStaves(score);
  ApplyPlayedMeasures(*im, played);
  RebuildPlayOrder(score, 0);
  MapInstrumentsToSoundBase(document, 0, 0);
  // The played pitches (octave lines) and the velocity curves, as after a native read.
  PrepareDynamicsForPlayback(score);
  (*score)->hasSelection = 0;
  (*score)->selStart = (*score)->selEnd = 0;
  (*score)->selFirstStaff = (*score)->selLastStaff = 0;
  return true;
}

}  // namespace

int32_t NoteTypeTicks(const char* type) {
  static const struct {
    const char* name;
    int32_t ticks;
  } kTypes[] = {{"long", 645120}, {"breve", 322560}, {"whole", 161280}, {"half", 80640},  {"quarter", 40320},
                {"eighth", 20160}, {"16th", 10080},   {"32nd", 5040},    {"64th", 2520},   {"128th", 1260},
                {"256th", 630}};
  if (!type) return 1260;
  const unsigned char first = AsciiLower(static_cast<unsigned char>(*type));
  for (const auto& t : kTypes)
    if (static_cast<unsigned char>(t.name[0]) == first && EqualsIgnoringCase(type, t.name)) return t.ticks;
  return 1260;
}

void TimeSignatureFromLength(int32_t length, int32_t beatType, TimeSignature* out) {
  length = std::max(length, kTickGrain);
  int32_t numerator = 0, denominator = 0;
  if (beatType > 0 && beatType <= 128 && kXmlWholeTicks % beatType == 0 && length % (kXmlWholeTicks / beatType) == 0) {
    numerator = length / (kXmlWholeTicks / beatType);
    denominator = beatType;
  } else {
    for (int32_t d : {2, 4, 8, 16, 32, 64})
      if (length % (kXmlWholeTicks / d) == 0) {
        numerator = length / (kXmlWholeTicks / d);
        denominator = d;
        break;
      }
    if (!denominator) {  // the score's signatures stop at 64ths
      denominator = 64;
      numerator = (length + 2 * kTickGrain - 1) / (2 * kTickGrain);
    }
  }
  while (numerator >= 129 && denominator > 1) numerator /= 2, denominator /= 2;
  numerator = std::min(std::max(numerator, 1), 128);
  std::memset(out, 0, sizeof *out);
  out->numerator = out->partA = static_cast<int16_t>(numerator);
  out->denominator = out->partDenominator = static_cast<int16_t>(denominator);
  out->byte1 = 1;
  MakeBeatAccentSet(numerator, out->accents);
}

int32_t MeasureIndexFromBarNumber(ScoreHandle score, int32_t n) {
  BarNumberRecord r;
  int32_t size = sizeof r;
  if (!score || !(*score)->auxCollection ||
      GetCollectionItem((*score)->auxCollection, kBarNumberTag, n - 1, &size, &r) != 0 || size != sizeof r)
    return n;
  return r.measureIndex + 1;
}

void ApplyTranspositionToSungVoices(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; i++) {
    StaffHandle staff = (*score)->staves[i];
    const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    VoiceParameters* voice = StaffVoiceParametersOf(staff);
    if (!IsSungStaff(staff) || !instrument || !voice) continue;
    // Whole octaves go to the voice's octave shift, the rest stays semitones
    // (-11..11); the instrument keeps its transposition.
    int32_t t = instrument->transposition;
    int32_t octave = voice->decalageOctave;
    if (t >= 12) {
      const int32_t add = (t - 12) / 12 + 1;
      octave += add;
      t -= 12 * add;
    }
    while (t < -11) {
      octave--;
      t += 12;
    }
    voice->decalageOctave = static_cast<int16_t>(Clamp(octave, INT16_MIN, INT16_MAX));
    if (t != voice->decalageDemiTon) {
      voice->decalageDemiTon = static_cast<int16_t>(t);
      // FIXME: the sung voice is recomputed once sung staff rendering exists (singing voice issue).
      if (auto invalidate = ScoreVoice().InvalidateSungStaff) invalidate(staff);
    }
  }
}

bool LooksLikeMusicXmlFile(const uint8_t* head, size_t size) {
  if (LooksLikeZipArchive(head, size)) return true;
  size_t i = 0;
  if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < size && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) i++;
  return i < size && head[i] == '<';
}

bool ImportMusicXmlBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* fileName,
                         ImportResult* result) {
  ImportResult local;
  if (!result) result = &local;
  *result = ImportResult{};
  std::vector<uint8_t> unpacked;
  const uint8_t* original = bytes;
  const size_t originalSize = size;
  if (LooksLikeZipArchive(bytes, size)) {
    if (!ReadMusicXmlContainer(bytes, size, fileName, &unpacked, &result->error)) return false;
    bytes = unpacked.data();
    size = unpacked.size();
  }
  auto fresh = std::make_unique<DocumentRecord>();
  InitDocumentRecord(fresh.get());
  // Credit images are entries of the container beside the document.
  SetMusicXmlCreditContainer(unpacked.empty() ? nullptr : original, unpacked.empty() ? 0 : originalSize);
  const bool imported = ImportMusicXml(fresh.get(), bytes, size, result);
  SetMusicXmlCreditContainer(nullptr, 0);
  if (!imported) {
    DisposeDocumentContents(fresh.get());
    return false;
  }
  HandOverDocument(fresh.get(), document);
  return true;
}

bool LoadMusicXmlFile(const char* path, DocumentRecord* document, std::string* error) {
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    if (error) *error = std::string("cannot open ") + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (bytes.size() + n > kMaxFileBytes) {
      std::fclose(in);
      if (error) *error = "the file is too large";
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(in);
  ImportResult result;
  const bool ok = ImportMusicXmlBytes(document, bytes.data(), bytes.size(), path, &result);
  if (error) {
    *error = ok ? "" : result.error;
    if (ok)
      for (const std::string& w : result.warnings) *error += (error->empty() ? "" : "\n") + w;
  }
  return ok;
}
