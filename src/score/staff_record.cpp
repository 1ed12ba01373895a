// Staves.
//   kind predicates; creation and insertion; moves and duplication;
//   deletion and clearing; queries; geometry; group queries.
#include "score/staff_record.h"

#include "score/symbol_attributes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/host/logs.h"
#include "foundation/saturate.h"
#include "foundation/text/string_source.h"
#include "score/document_record.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_attributes.h"
#include "score/objects/graphic_objects.h"
#include "score/objects/chord_records.h"
#include "score/objects/staff_objects.h"
#include "score/structure/score_views.h"
#include "score/instruments/staff_effects.h"
#include "score/structure/staff_groups.h"
#include "score/objects/object_anchors.h"
#include "score/objects/range_definitions.h"
#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"

namespace {

constexpr FourCharTag kStaffTag = MakeTag("T059");
constexpr FourCharTag kStaffListTag = MakeTag("T060");

// Both name fields need room for 256 bytes: longer text is cut to 255 bytes plus the terminator,
// and a null text stores an empty name.
void CopyName(char* field, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  const size_t kept = length < 255 ? length : 255;
  std::memcpy(field, text, kept);
  field[kept] = '\0';
}

// Numbered strings of the interface: list 1000 holds numbers 1 to 499.
constexpr int16_t kNumberedStrings = 1000;
constexpr int16_t kStaffNameString = 59;
constexpr int16_t kAudioTrackNameString = 408;

// A new staff's name: the localized format with the staff number in place
// of its "%d" ("%%" gives "%"). The format comes from a resource file, so it
// never reaches printf. Without the string (no resource file open) the
// English text stands in.
void FormatStaffName(char* name, size_t size, bool audioTrack, int32_t number) {
  const char* format = GetSourceString(kNumberedStrings, audioTrack ? kAudioTrackNameString : kStaffNameString);
  if (!format[0]) format = audioTrack ? "Audio track %d" : "Staff %d";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
  size_t out = 0;
  bool numbered = false;
  // Characters are dropped once only the terminator's place is left, so out stays below size and
  // the final write is in bounds.
  auto put = [&](char c) {
    if (out + 1 < size) name[out++] = c;
  };
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else if (p[0] == '%' && p[1] == 'd' && !numbered) {
      // The first "%d" alone is replaced; a later one is copied as it stands. With number 3,
      // "Staff %d" becomes "Staff 3".
      for (const char* d = digits; *d; ++d) put(*d);
      numbered = true;
      ++p;
    } else {
      put(*p);
    }
  }
  if (size > 0) name[out] = '\0';
}

// Resizes the score's staff block to `count` slots; false leaves it as it was.
bool ResizeStaffBlock(ScoreHandle score, int32_t count, int32_t keep) {
  if (count == 0) {
    if ((*score)->staves) DisposePtr((*score)->staves);
    (*score)->staves = nullptr;
    return true;
  }
  auto* block = reinterpret_cast<StaffHandle*>(
      NewPtrTagged(static_cast<int32_t>(sizeof(StaffHandle)) * count, kStaffListTag));
  if (!block) return false;
  // keep is the number of slots carried over and must not exceed the old block or the new one. The
  // old block is freed only after this copy.
  if (keep > 0 && (*score)->staves) std::memcpy(block, (*score)->staves, sizeof(StaffHandle) * keep);
  if ((*score)->staves) DisposePtr((*score)->staves);
  (*score)->staves = block;
  return true;
}

// Tries the staff's own index first and scans the list when that index is out of date, which
// happens between a change of the list and RenumberStaves. Returns -1 for a staff that is not in
// the score.
int32_t FindStaffInScore(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return -1;
  const int32_t index = (*staff)->index;
  if (GetScoreStaff(score, index) == staff) return index;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*score)->staves[i] == staff) return i;
  return -1;
}

// Removes the staff at the index from the list and frees it.
void RemoveOneStaff(ScoreHandle score, int32_t index) {
  ScoreRecord& s = **score;
  StaffHandle staff = s.staves[index];
  // The views are updated while the list still has this staff at the index.
  RemoveStaffFromViews(score, index);
  const int32_t remaining = s.staffCount - 1;
  // Removing index 1 of 5 slides three pointers down. The moved staves keep their old index
  // fields, because RenumberStaves later reads them to find out what moved.
  std::memmove(&s.staves[index], &s.staves[index + 1], sizeof(StaffHandle) * static_cast<size_t>(remaining - index));
  s.staffCount = static_cast<int16_t>(remaining);
  // A copy singing this staff's part loses its link before the handle is freed.
  for (int32_t i = 0; i < remaining; ++i)
    if (s.staves[i] && (*s.staves[i])->singsPartOf == staff) (*s.staves[i])->singsPartOf = nullptr;
  // With staves 1 to 3 selected, removing 1 leaves 1 to 2. Removing a selection of staff 2 alone
  // would leave 2 to 1, so the last line pulls the start back to 1.
  if (s.selFirstStaff > index) --s.selFirstStaff;
  if (s.selLastStaff >= index) --s.selLastStaff;
  if (s.selFirstStaff < 0) s.selFirstStaff = 0;
  if (s.selLastStaff < 0) s.selLastStaff = 0;
  if (s.selFirstStaff > s.selLastStaff) s.selFirstStaff = s.selLastStaff;
  // A failed shrink keeps the larger block, which is harmless.
  ResizeStaffBlock(score, remaining, remaining);
  AdjustStaffGroupsForDeletion(score, index);
  // This comes last because it frees the handle itself, which the loop over singsPartOf still
  // compares with.
  DisposeStaffContents(staff);
}

}  // namespace

// ---- Kind predicates ---------------------------------------------------------

bool IsTablatureStaff(StaffHandle staff) { return staff && (*staff)->kind == kTablatureStaff; }

bool StaffShowsNotes(StaffHandle staff) {
  if (!staff) return false;
  const uint32_t kind = (*staff)->kind;
  if (kind == kStandardStaff || kind == kStaffKind8 || kind == kFourLineStaff) return true;
  // A tablature staff shows notes only if the notation hook says so; without the hook the answer
  // is false.
  if (kind != kTablatureStaff) return false;
  const auto shows = ScoreNotation().TablatureShowsStaff;
  return shows && shows(staff);
}

bool IsKind9Staff(StaffHandle staff) { return staff && (*staff)->kind == kFourLineStaff; }

bool IsNotationOrTablatureStaff(StaffHandle staff) { return StaffShowsNotes(staff) || IsTablatureStaff(staff); }

bool IsPitchedNoteStaff(StaffHandle staff) {
  if (!staff) return false;
  // Kind 8 shows notes but does not count as pitched, while a tablature staff counts as pitched
  // even when StaffShowsNotes refuses it.
  if (StaffShowsNotes(staff)) return (*staff)->kind != kStaffKind8;
  return IsTablatureStaff(staff);
}

// ---- Creation and insertion --------------------------------------------------

StaffHandle NewStaffRecord() {
  auto staff = NewRecordHandle<StaffRecord>(1, kStaffTag);
  if (!staff) return nullptr;
  (*staff)->staffMagic = kStaffMagic;
  (*staff)->sourceStaff = -1;
  (*staff)->lastFieldsConstant = 1;
  (*staff)->velocityFactor = 1.0f;
  (*staff)->fontSetIndex = 65534;
  (*staff)->tieThickness[0] = 12;
  (*staff)->tieThickness[1] = 6;
  (*staff)->drumSubdivisions = 4;
  StaffGeometry& g = (*staff)->geometry;
  // The array is offset by 5: positions 0 to 4, the five ordinary lines, land in slots 5 to 9.
  for (int32_t position = 0; position <= 4; ++position) g.lineVisible[position + 5] = 1;
  g.colorIndex = -1;
  g.heightInSpaces = 4;
  g.systemStartLine = 1;
  g.barLinesAtSystemStarts = 1;
  return staff;
}

// An index of -1 appends. On failure the score is unchanged and the staff still belongs to the
// caller, who must free it.
bool InsertStaffIntoScore(ScoreHandle score, StaffHandle staff, int32_t index) {
  if (!score || !staff) return false;
  const int32_t count = (*score)->staffCount;
  if (count >= INT16_MAX) return false;
  SCORE_ASSERT(index >= -1 && index <= count);
  const bool append = index < 0 || index >= count;
  const int32_t at = append ? count : index;
  auto* block = reinterpret_cast<StaffHandle*>(
      NewPtrTagged(static_cast<int32_t>(sizeof(StaffHandle)) * (count + 1), kStaffListTag));
  if (!block) return false;
  StaffHandle* old = (*score)->staves;
  if (old) {
    // The new block is filled around a gap at the insertion point: with 4 staves and index 1, one
    // pointer goes before the gap and three after it.
    std::memcpy(block, old, sizeof(StaffHandle) * static_cast<size_t>(at));
    std::memcpy(block + at + 1, old + at, sizeof(StaffHandle) * static_cast<size_t>(count - at));
    DisposePtr(old);
  }
  block[at] = staff;
  (*score)->staves = block;
  (*staff)->index = static_cast<int16_t>(at);
  (*staff)->score = score;
  (*score)->staffCount = static_cast<int16_t>(count + 1);
  // An append moves no other staff. For an insertion, the new staff's index and the raised count
  // must already be stored, since RenumberStaves walks the whole list and reads both.
  if (!append) {
    RenumberStaves(score);
    AdjustStaffGroupsForInsertion(score, at);
  }
  return true;
}

void InitStaffVoiceFields(StaffSpeechFields* fields) {
  if (!fields) return;
  *fields = StaffSpeechFields{};
  fields->speechOn = 1;
  fields->voiceChoice = 1;
  fields->speechVoice = -1;
  fields->speechSettings[0] = 140;
  fields->speechSettings[1] = 300;
}

void InitNewStaff(StaffHandle staff, int16_t clefCode) {
  if (!staff) return;
  StaffRecord& s = **staff;
  InitStaffVoiceFields(&s.speech);
  s.visible = 1;
  s.playEnabled = 1;
  s.playActive = 1;
  s.ruleIndex = -1;
  s.pan = 64;
  s.trackPan = 64;
  s.volume = 127;
  s.lineSpacing = 72;
  s.staffSize = 24;
  s.attrCacheMeasure = 65535;
  s.lineCount = 5;
  s.frame = Rect{-32767, -32767, -32767, -32767};
  s.searchCache = StaffSearchCache{0, 0};
  InitStaffTextBands(&s.textBands);
  s.nameStyle = TextStyle{0, 0, 0, 12, {0, 0, 0}};
  if (auto pref = ScoreLyrics().GetTextStylePreference) pref(2, &s.nameStyle);
  // Copied after the preference hook has run, so the short name starts with the same preferred
  // style as the full name.
  s.shortNameStyle = s.nameStyle;
  s.geometry.measureNumberFirst = 1;
  s.geometry.measureNumberInterval = 1;
  s.geometry.measureNumberStyle = TextStyle{0, 0, 0, 10, {0, 0, 0}};
  if (auto bands = ScoreLyrics().InitStaffBandStyles) bands(staff);
  ClefRecord clef;
  KeyRecord key;
  MakeClef(clefCode, &clef);
  MakeKeySignature(0, 1, &key);
  // Object anchors are off only while the first key and clef are stored; the earlier setting is
  // put back, whichever it was.
  const bool anchors = GetObjectAnchorsEnabled();
  SetObjectAnchorsEnabled(false);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  SetObjectAnchorsEnabled(anchors);
  if (auto layout = ScoreEngraving().InitStaffVerticalLayout) layout(staff);
}

bool InitStaffByType(StaffHandle staff, int32_t kind) {
  if (!staff || kind < 0 || kind >= kStaffKindCount) return false;
  if (!RunStaffKindInstaller(staff, static_cast<uint32_t>(kind))) return false;
  // The update goes through the handler table that the installer has just filled, so it cannot
  // come before the installer.
  if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
  return true;
}

StaffHandle NewStaff(ScoreHandle score, int32_t kind) {
  if (!score || kind < 0 || kind >= kStaffKindCount) return nullptr;
  StaffHandle staff = NewStaffRecord();
  if (!staff || !InsertStaffIntoScore(score, staff, -1)) {
    // Here the staff is in no list, so freeing the bare handle is enough. After the insertion a
    // failure has to go through DeleteStaff, which also takes the staff out of the score.
    if (staff) DisposeHandle(AsHandle(staff));
    Collapse("%s", "New portee : plus de place memoire");
    return nullptr;
  }
  char name[256];
  // The count already includes the new staff, so the third staff gets the number 3.
  FormatStaffName(name, sizeof name, kind == kAudioTrackStaff, (*score)->staffCount);
  SetStaffName(staff, name);
  // The general defaults go in before the kind's installer, which overrides some of them: a
  // four-line staff changes the line count from 5 to 4, and a tempo staff drops its instrument.
  // The other order would undo the kind's own fields.
  InitNewStaff(staff, 1);
  if (!InitStaffByType(staff, kind)) {
    DeleteStaff(score, (*staff)->index, false);
    return nullptr;
  }
  return staff;
}

namespace {

StaffHandle CreateStaff(ScoreHandle score, int32_t kind, int16_t clefCode, bool recompute, bool keepDirty) {
  // The dirty bits are read before anything is created. With keepDirty they are put back at the
  // end, so the creation leaves the score's pending work as it was, and the staff stays hidden
  // until the caller shows it.
  const uint16_t bits = score ? (*score)->dirtyBits : 0;
  StaffHandle staff = NewStaff(score, kind);
  if (!staff) return nullptr;
  if (kind == kFourLineStaff) clefCode = 3;
  (*staff)->visible = keepDirty ? 0 : 1;
  // NewStaff appends, so index 0 means that there is no other staff to copy keys and clefs from.
  if (kind != kFourLineStaff && (*staff)->index > 0) {
    StaffHandle shown = nullptr;
    for (int32_t i = 0; i < (*score)->staffCount && !shown; ++i)
      if ((*score)->staves[i] != staff && StaffShowsNotes((*score)->staves[i])) shown = (*score)->staves[i];
    if (shown) {
      // The keys and clefs of the staff already shown, change by change; the
      // clef at measure 0 is the new staff's own, set below.
      for (int32_t c = 0; c < CountAttributeChanges(shown); ++c) {
        // Taken by value, so the key and clef passed on do not point into the source staff's table
        // while attributes are being stored.
        const MeasureAttributeRecord change = *GetAttributeChange(shown, c);
        SetMeasureAttributes(score, staff, change.measure, &change.key, &change.clef, 0, change.changeFlags,
                             change.courtesyFlags, -1);
      }
      if (!keepDirty) (*staff)->visible = 1;
    }
  }
  if (recompute) {
    MarkScoreDirty(score, kDirtyContent);
    RefreshDirtyScore(score, kDirtyContent);
  }
  ClefRecord clef;
  MakeClef(clefCode, &clef);
  // The new staff's own clef goes in after the copied changes, because the copy also brings the
  // other staff's clef at measure 0. A staff without pitched notes has its first change altered in
  // place, and the cached measure is reset because the stored clef is now different.
  if (IsPitchedNoteStaff(staff)) {
    SetClefAtMeasure(score, staff, 0, &clef, 0);
  } else if (MeasureAttributeRecord* first = GetAttributeChange(staff, 0)) {
    first->clef = clef;
    (*staff)->attrCacheMeasure = 65535;
  }
  if (keepDirty) (*score)->dirtyBits = bits;
  return staff;
}

}  // namespace

StaffHandle CreateStaffWithInstrument(ScoreHandle score, int32_t kind, int16_t clefCode, bool recompute) {
  return CreateStaff(score, kind, clefCode, recompute, false);
}

StaffHandle CreateStaffKeepDirty(ScoreHandle score, int32_t kind, int16_t clefCode) {
  return CreateStaff(score, kind, clefCode, false, true);
}

// ---- Moves and duplication ---------------------------------------------------

void RenumberStaves(ScoreHandle score) {
  // Call this after the list has changed and while the index fields still hold the old numbers,
  // since the difference between the two is the only record of what moved. It is turned into a
  // map, which then corrects the range definitions and the link partners.
  if (!score) return;
  // Old index to new position, -1 for a staff that is gone. A staff just
  // inserted already carries its new index, which the staff it displaced
  // still holds as its old one: the staff that moved keeps the entry.
  std::vector<int32_t> newIndexOf;
  bool changed = false;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    const int32_t old = (*(*score)->staves[i])->index;
    if (old == i || old < 0) continue;
    changed = true;
    if (static_cast<size_t>(old) >= newIndexOf.size()) newIndexOf.resize(static_cast<size_t>(old) + 1, -1);
    newIndexOf[static_cast<size_t>(old)] = i;
  }
  if (!changed) return;
  // Inserting X at 1 into A, B, C leaves the index fields 0, 1, 1, 2. The first pass maps 1 to 2
  // and 2 to 3 for B and C; this one adds 0 to 0 for A and leaves entry 1 alone, because it
  // belongs to B and not to X.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    const int32_t old = (*(*score)->staves[i])->index;
    if (old < 0) continue;
    if (static_cast<size_t>(old) >= newIndexOf.size()) newIndexOf.resize(static_cast<size_t>(old) + 1, -1);
    if (newIndexOf[static_cast<size_t>(old)] < 0) newIndexOf[static_cast<size_t>(old)] = i;
  }
  // Written only now, because both passes above read the old numbers.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) (*(*score)->staves[i])->index = static_cast<int16_t>(i);
  auto remap = [&](uint16_t staff) -> uint16_t {
    const int32_t to = staff < newIndexOf.size() ? newIndexOf[staff] : -1;
    return to < 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(to);
  };
  // The range definitions that name staves: the source staff (a staff's
  // chords) in value A and the generated staff in value C.
  for (int32_t d = 0; RangeDefinition* definition = GetRangeDefinition(score, d); ++d) {
    // Values from 0x8000 up are not remapped. A staff that is gone leaves 0xFFFF, which later
    // renumberings therefore pass over, here and in value C.
    if (definition->valueA < 0x8000) definition->valueA = remap(definition->valueA);
    if (definition->valueC != 0xFFFF) definition->valueC = remap(definition->valueC);
  }
  // The partner staves are remapped before the rebuild, so that it finds index fields and partner
  // numbers in agreement.
  RemapLinkPartnerStaves(score, newIndexOf);
  RebuildScoreLinks(score);
}

// Corrects the source references of generated staves, tags 4 to 6, for a move. Moving 1 to 3 turns
// source 1 into 3, 2 into 1 and 3 into 2; moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into 3.
// Sources outside that span stay.
void RenumberSourceStaves(ScoreHandle score, int32_t from, int32_t to) {
  if (!score || from == to) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffRecord& s = **(*score)->staves[i];
    if (s.generatedTag < 4 || s.generatedTag > 6) continue;
    const int32_t source = s.sourceStaff;
    if (source == from) s.sourceStaff = static_cast<int16_t>(to);
    else if (from < to && source > from && source <= to) --s.sourceStaff;
    else if (from > to && source >= to && source < from) ++s.sourceStaff;
  }
}

// newIndex is the position after the move and is clamped to the list: with 5 staves, 9 means 4 and
// -2 means 0. Returns the final position, or -1 when the staff is not in the score.
int32_t MoveStaff(ScoreHandle score, StaffHandle staff, int32_t newIndex) {
  const int32_t from = FindStaffInScore(score, staff);
  if (from < 0) return -1;
  const int32_t count = (*score)->staffCount;
  const int32_t to = newIndex < 0 ? 0 : newIndex >= count ? count - 1 : newIndex;
  if (to == from) return to;
  RenumberSourceStaves(score, from, to);
  AdjustStaffGroupsForMove(score, from, to);
  StaffHandle* staves = (*score)->staves;
  // Closes the gap at from and opens one at to: moving 1 to 3 slides staves 2 and 3 down to 1 and
  // 2, and slot 3 takes the moved staff.
  if (from < to) std::memmove(&staves[from], &staves[from + 1], sizeof(StaffHandle) * static_cast<size_t>(to - from));
  else std::memmove(&staves[to + 1], &staves[to], sizeof(StaffHandle) * static_cast<size_t>(from - to));
  staves[to] = staff;
  RenumberStaves(score);
  return to;
}

// Builds a copy that owns its lists and inserts it right after the source. Anything that fails on
// the way disposes of the copy and returns null, and the score's list is left as it was.
StaffHandle DuplicateStaff(ScoreHandle score, StaffHandle staff) {
  const int32_t index = FindStaffInScore(score, staff);
  if (index < 0) return nullptr;
  // The copied record still holds the source's list handles. They must be cleared or replaced
  // before DisposeStaffContents can run on the copy, or it would free lists that the source still
  // uses.
  auto copy = DuplicateRecordHandle(staff);
  if (!copy) return nullptr;
  StaffRecord& c = **copy;
  // Every list the copy keeps is its own; the rest start empty.
  c.staffCollection = nullptr;
  c.tablature = c.texts = c.graphicObjects = c.diagrams = nullptr;
  c.dynamics = c.effects = c.noteRules = c.audioFlux = c.attrTable = c.voiceParameters = nullptr;
  c.noteRuleCount = c.attrCount = 0;
  if ((*staff)->noteRules &&
      (c.noteRules = AsHandle(DuplicateRecordHandle(reinterpret_cast<NoteRule**>((*staff)->noteRules))))) {
    c.noteRuleCount = (*staff)->noteRuleCount;
    // Each rule refers to attribute groups that are freed rule by rule, so copying the rules alone
    // would leave two staves releasing the same groups.
    auto** rules = reinterpret_cast<NoteRule**>(c.noteRules);
    for (int32_t i = 0; i < RecordCount(rules); ++i)
      (*rules)[i].attributeGroups = DuplicateNoteRuleAttributes((*rules)[i].attributeGroups);
  }
  if ((*staff)->tablature) c.tablature = DuplicateHandle((*staff)->tablature);
  if ((*staff)->attrTable && (c.attrTable = DuplicateStaffAttributeTable(staff))) c.attrCount = (*staff)->attrCount;
  c.curves = DuplicateStaffCurves(staff);
  c.velocityCurves = nullptr;
  c.velocityFactor = 1.0f;
  c.rhythmMap = nullptr;
  c.rhythmCacheTick = c.rhythmCacheIndex = 0;
  // The stored blocks are a C++ object and not a handle, so they are copied with new.
  c.stored = (*staff)->stored ? new StoredBlocks(*(*staff)->stored) : nullptr;
  c.audioTrack.markers = (*staff)->audioTrack.markers ? DuplicateHandle((*staff)->audioTrack.markers) : nullptr;
  if (!c.audioTrack.markers) c.audioTrack.markerCount = 0;

  c.chordBand.diagramDictionary = nullptr;
  c.chordBand.chordTable = nullptr;
  // These counts are raised below only once the matching list has been copied, so a null list is
  // not paired with a positive count. The diagrams are not copied, and their count stays 0.
  c.textCount = c.graphicObjectCount = c.diagramCount = c.dynamicsCount = c.effectCount = 0;
  if ((*staff)->dynamics && (c.dynamics = DuplicateDynamicsObjects(staff))) c.dynamicsCount = (*staff)->dynamicsCount;
  c.effects = DuplicateStaffEffects(staff);
  if (c.effects) c.effectCount = (*staff)->effectCount;
  c.graphicObjects = DuplicateGraphicObjects(staff);
  if (c.graphicObjects) c.graphicObjectCount = (*staff)->graphicObjectCount;
  c.sungVoice = 0;
  // 0 means no identifier yet; AssignStaffIdentifiers gives a number of its own to a staff that
  // has 0.
  c.staffId = 0;
  if (auto texts = ScoreLyrics().DuplicateStaffTexts)
    if ((*staff)->textCount > 0) {
      c.texts = texts(staff);
      c.textCount = c.texts ? (*staff)->textCount : 0;
    }
  c.symbols = DuplicateRecordHandle((*staff)->symbols);
  c.measureAttrs = CopyMeasureAttributes(staff, false);
  c.attrCacheMeasure = 65535;
  c.measureEvents = (*staff)->measureEvents ? HandToHand((*staff)->measureEvents) : nullptr;
  // A list that the source has and the copy lacks makes the whole duplication fail. Texts are the
  // exception when no hook is installed: the copy then goes ahead without them. The copy is not in
  // the score's list yet, so giving up needs no repair there.
  const bool copied = (!(*staff)->symbols || (*copy)->symbols) &&
                      ((*staff)->textCount <= 0 || !ScoreLyrics().DuplicateStaffTexts || (*copy)->texts) &&
                      (!(*staff)->measureAttrs || (*copy)->measureAttrs) &&
                      (!(*staff)->measureEvents || (*copy)->measureEvents) &&
                      (!(*staff)->dynamics || (*copy)->dynamics) && (!(*staff)->noteRules || (*copy)->noteRules) &&
                      (!(*staff)->tablature || (*copy)->tablature) && (!(*staff)->attrTable || (*copy)->attrTable);
  // The copy's slurs and ties join its own notes; one that reached another
  // staff would give that staff's note a second partner, so it goes.
  // Their ids go above every other one until the rebuild numbers them.
  const int32_t source = index;
  uint32_t raise = 0;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle any = GetScoreStaff(score, s);
    for (int32_t i = 0; any && *any && i < (*any)->attrCount; ++i)
      if (const SymbolAttributeRecord* record = GetAttributeRecord(any, i))
        for (uint32_t id : {record->slur.ends.outId, record->slur.ends.inId, record->tie.ends.outId, record->tie.ends.inId})
          raise = std::max(raise, id);
  }
  // raise is now the highest link id in the score. If it is 40, the copy's id 7 becomes 47, so
  // both ends of a copied slur still share one id and no end of another staff has it.
  auto relink = [&](LinkEnds& ends) {
    auto one = [&](uint32_t& id, uint16_t& partner) {
      if (id == 0) return;
      if (partner == source || partner == 0xFFFF) {
        partner = 0xFFFF;  // its own staff, wherever it goes
        id = id > UINT32_MAX - raise ? 0 : id + raise;  // a file's huge id: the end goes
      } else {
        id = 0;
        partner = 0xFFFF;
      }
    };
    one(ends.outId, ends.outStaff);
    one(ends.inId, ends.inStaff);
  };
  for (int32_t i = 0; i < (*copy)->attrCount; ++i)
    if (SymbolAttributeRecord* record = GetAttributeRecord(copy, i)) {
      relink(record->slur.ends);
      relink(record->tie.ends);
    }
  // The links are rewritten before the insertion because partner numbers still refer to the list
  // without the copy; inserting first would renumber the staves after the source.
  if (!copied || !InsertStaffIntoScore(score, copy, index + 1)) {
    DisposeStaffContents(copy);
    return nullptr;
  }
  // Needed even though a renumbering rebuilds the links: when the source is the last staff, the
  // copy is appended and InsertStaffIntoScore renumbers nothing.
  RebuildScoreLinks(score);
  return copy;
}

// ---- Deletion and clearing -----------------------------------------------------

void DeleteStaff(ScoreHandle score, int32_t index, bool wholeGroup) {
  if (!score || index < 0 || index >= (*score)->staffCount) return;
  const int32_t count = (*score)->staffCount;
  int32_t first = index;
  int32_t last = index;
  // With wholeGroup the group's whole range goes. Otherwise a single staff goes, and the join
  // flags and groupKinds of its neighbours are mended first, while the staff is still in the list.
  if (wholeGroup) {
    first = GetStaffGroupFirstIndex(score, index);
    last = GetStaffGroupLastIndex(score, index);
  } else {
    StaffRecord& s = **(*score)->staves[index];
    const int32_t groupFirst = GetStaffGroupFirstIndex(score, index);
    const int32_t groupLast = GetStaffGroupLastIndex(score, index);
    // A group of two cannot survive the loss of one staff, so both lose their join and their
    // groupKind.
    if (s.groupKind != 0 && groupLast - groupFirst == 1) {
      for (int32_t i = groupFirst; i <= groupLast; ++i) {
        (*(*score)->staves[i])->joinedToNext = 0;
        (*(*score)->staves[i])->groupKind = 0;
      }
    } else if (s.groupKind != 0 && index > 0) {
      // In a larger group, removing the last staff must end the join of the one before it, or that
      // staff would become joined to whatever follows. A previous staff of groupKind 1 also takes
      // over the kind of the staff that goes.
      StaffRecord& previous = **(*score)->staves[index - 1];
      if (previous.joinedToNext) {
        if (!s.joinedToNext) previous.joinedToNext = 0;
        if (previous.groupKind == 1) previous.groupKind = s.groupKind;
      }
    }
  }
  // Going backwards keeps the indexes still to be removed valid while the list closes up.
  for (int32_t i = last; i >= first; --i) RemoveOneStaff(score, i);
  // If the removed staves ended the list, the remaining ones keep their positions and no
  // renumbering is needed.
  if (last < count - 1) RenumberStaves(score);
  if (auto free = ScorePlayback().FreeScoreVelocityCurves) free(score);
}

// Frees what the staff owns and then the staff handle itself, so the caller must not touch it
// afterwards. The staff must already be out of the score's list, or never have been in it, as with
// a failed copy.
void DisposeStaffContents(StaffHandle staff) {
  if (!staff) return;
  StaffRecord& s = **staff;
  FreeStaffAttributeTable(staff);
  DisposeRecordHandle(s.symbols);
  s.symbolCount = 0;
  DisposeCollection(s.staffCollection);
  s.staffCollection = nullptr;
  // The hook runs while the text list is still in place; the handle is released after it.
  if (auto texts = ScoreLyrics().FreeStaffTexts) texts(staff);
  DisposeHandleRef(&s.texts);
  s.textCount = 0;
  DisposeHandleRef(&s.diagrams);
  FreeGraphicObjects(staff);
  DisposeHandleRef(&s.dynamics);
  DisposeHandleRef(&s.effects);
  // The groups go before the rules that refer to them. The loop is bounded by the stored count and
  // by the real size of the handle, so a count that is too high does not read past the end.
  if (s.noteRules)
    for (int32_t i = 0; i < s.noteRuleCount && i < RecordCount(reinterpret_cast<NoteRule**>(s.noteRules)); ++i)
      FreeNoteRuleAttributes(&(*reinterpret_cast<NoteRule**>(s.noteRules))[i].attributeGroups);
  DisposeHandleRef(&s.noteRules);
  DisposeRecordHandle(s.chordBand.chordTable);
  DisposeRecordHandle(s.chordBand.diagramDictionary);
  DisposeHandleRef(&s.tablature);
  DisposeHandleRef(&s.measureAttrs);
  FreeStaffCurves(staff);
  DisposeHandleRef(&s.rhythmMap);
  DisposeHandleRef(&s.velocityCurves);
  DisposeHandleRef(&s.measureEvents);
  DisposeHandleRef(&s.audioFlux);
  DisposeHandleRef(&s.audioTrack.markers);
  if (auto free = ScoreVoice().FreeStaffVoiceParameters) free(staff);
  DisposeHandleRef(&(*staff)->voiceParameters);
  DisposeStoredBlocks(&s.stored);
  DisposeHandle(AsHandle(staff));
}

// Removes the staves from the end without DeleteStaff: no remaining staff changes position, and
// group flags need no mending when the whole list goes.
void DeleteAllStaves(ScoreHandle score) {
  if (!score) return;
  // Playback is stopped first so that no staff is freed while the document is playing.
  if (auto playing = ScorePlayback().IsDocumentPlaying)
    if (playing(score))
      if (auto stop = ScorePlayback().StopPlayback) stop(1);
  while ((*score)->staffCount > 0) RemoveOneStaff(score, (*score)->staffCount - 1);
}

void ClearStaffSymbols(StaffHandle staff) {
  if (!staff) return;
  // Runs while the symbols are still in place, before they are cut to none.
  ReleaseOwnedAttributeRecords(staff);
  StaffRecord& s = **staff;
  if (s.symbols) ResizeRecordHandle(s.symbols, 0);
  s.symbolCount = 0;
  s.chordNamesComputed = 0;
  // The caches describe the symbols that have just gone. GetStaffEndTime takes an end tick of 0 as
  // nothing cached and computes it again.
  s.searchCache = StaffSearchCache{0, 0};
  s.endTickCache = 0;
}

bool IsStaffEmpty(StaffHandle staff) {
  if (!staff) return true;
  const StaffRecord& s = **staff;
  // Texts, graphic objects, diagrams and dynamics count as content even without a note, and an
  // audio track is not treated as empty whatever it holds.
  if (s.textCount > 0 || s.graphicObjectCount > 0 || s.diagramCount > 0 || s.dynamicsCount > 0 ||
      s.kind == kAudioTrackStaff)
    return false;
  // Symbols with a negative pitch are not content, so DeleteEmptyStaves can remove a staff that
  // has nothing else.
  for (int32_t i = 0; i < s.symbolCount; ++i)
    if ((*s.symbols)[i].pitch >= 0) return false;
  return true;
}

void DeleteGeneratedStaves(ScoreHandle score, uint32_t tag) {
  if (!score) return;
  // Backwards, because each deletion moves the later staves down by one. Passing false removes the
  // tagged staff alone, even when it is joined to others.
  for (int32_t i = (*score)->staffCount - 1; i >= 0; --i)
    if ((*(*score)->staves[i])->generatedTag == tag) DeleteStaff(score, i, false);
}

// ---- Queries ---------------------------------------------------------------------

void SetStaffName(StaffHandle staff, const char* text) {
  if (staff) CopyName((*staff)->name, text);
}

void SetStaffShortName(StaffHandle staff, const char* text) {
  if (staff) CopyName((*staff)->shortName, text);
}

int32_t GetStaffIndex(StaffHandle staff) { return staff ? (*staff)->index : -1; }

StaffHandle GetNextStaff(StaffHandle staff) {
  if (!staff) return nullptr;
  return GetScoreStaff((*staff)->score, (*staff)->index + 1);
}

// Follows sourceStaff from copy to copy until it reaches a staff that was not generated: a copy at
// 5 made from 3, itself made from 1, gives 1.
int32_t GetOriginalStaffIndex(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return -1;
  int32_t index = (*staff)->index;
  // Bounded by the staff count, so a damaged cycle of references ends.
  for (int32_t steps = 0; steps < (*score)->staffCount; ++steps) {
    StaffHandle current = GetScoreStaff(score, index);
    if (!current || (*current)->generatedTag == 0) break;
    const int32_t source = (*current)->sourceStaff;
    // A source that is negative, out of range or the staff itself ends the walk, and the last
    // staff reached is the answer.
    if (source < 0 || source == index || source >= (*score)->staffCount) break;
    index = source;
  }
  return index;
}

int32_t GetStaffEndTime(StaffHandle staff, bool withPlayLength) {
  if (!staff) return 0;
  if ((*staff)->kind == kAudioTrackStaff) {
    auto length = ScorePlayback().GetAudioTrackLengthTicks;
    return length ? length(staff) : 0;
  }
  const int32_t count = (*staff)->symbolCount;
  if (count <= 0) return 0;
  if (!withPlayLength && (*staff)->endTickCache > 0) return (*staff)->endTickCache;
  // Index count is one past the last symbol. The loop below then looks for symbols that sound
  // beyond that time.
  int64_t end = GetSymbolTime(staff, count);
  // Finding the end time filled the symbols' cached times: read them directly.
  const StaffSymbol* symbols = *(*staff)->symbols;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t start = symbols[i].cachedTime >= 0 ? symbols[i].cachedTime : GetSymbolTime(staff, i);
    const StaffSymbol& symbol = symbols[i];
    int64_t duration = symbol.duration;
    // Only notes are scaled: a duration of 1000 at 150 percent counts as 1500, which can carry a
    // note past the written end. The sums are kept in 64 bits and clamped to the tick range at the
    // end.
    if (withPlayLength && symbol.pitch >= 0) duration = duration * symbol.playPercent / 100;
    if (start + duration > end) end = start + duration;
  }
  (*staff)->endTickCache = ClampTick(end);
  return (*staff)->endTickCache;
}

bool IsStaffDisplayed(ScoreHandle score, int32_t index) {
  StaffHandle staff = GetScoreStaff(score, index);
  if (!staff || !(*staff)->visible) return false;
  const int32_t mode = (*score)->scoreViewMode;
  // hiddenInLayout matters only in view modes 1 to 3 or while the layout flag is set;
  // ApplyStaffKindFields sets it for audio tracks. Elsewhere a visible staff is displayed
  // regardless.
  if ((mode >= 1 && mode <= 3) || IsLayoutFlagSet()) return !(*staff)->hiddenInLayout;
  return true;
}

int32_t AddInstrumentTransposition(ScoreHandle score, StaffHandle staff, int32_t pitch) {
  // A negative pitch is no note and goes back unchanged; the clamp below would turn it into pitch
  // 0.
  if (pitch < 0 || !staff) return pitch;
  const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
  if (!instrument) return pitch;
  // The sounding pitch stays within the pitch range.
  const int32_t sounding = pitch + instrument->transposition;
  // Pitch 120 with a transposition of 12 gives 127.
  return sounding < 0 ? 0 : sounding > 127 ? 127 : sounding;
}

// ---- Geometry ----------------------------------------------------------------------

void CopyStaffGroupSettings(StaffHandle from, StaffHandle to) {
  if (!from || !to) return;
  (*to)->frame = (*from)->frame;
  (*to)->lineSpacing = (*from)->lineSpacing;
  // The band's bar lines are the leader's, whatever groups this staff is in.
  std::memcpy((*to)->barLineEnds, (*from)->barLineEnds, sizeof (*to)->barLineEnds);
  (*to)->geometry.systemLineTop = (*from)->geometry.systemLineTop;
  (*to)->geometry.systemLineBottom = (*from)->geometry.systemLineBottom;
}

int32_t UpdateScoreStaffGeometry(ScoreHandle score) {
  if (!score) return 0;
  // Set before the loop and the header computation, because ScaleToResolution below reads the
  // resolution stored here.
  SetResolutionFromScore(score);
  int32_t widest = 16;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    (*staff)->frame = Rect{-32767, -32767, -32767, -32767};
    if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
    // Hidden staves are updated too but do not widen the header.
    if ((*staff)->visible && (*staff)->headerWidth > widest) widest = (*staff)->headerWidth;
    // The first staff of the group has a lower index, so its metrics are already fresh when they
    // are copied to this one. The copy comes after the staff's own update, which would otherwise
    // overwrite it.
    if (i > 0 && (*(*score)->staves[i - 1])->joinedToNext)
      CopyStaffGroupSettings((*score)->staves[GetStaffGroupFirstIndex(score, i)], staff);
  }
  const int32_t mode = (*score)->scoreViewMode;
  if (mode >= 1 && mode <= 3) {
    // View modes 1 to 3 reserve no header width, whatever the staves measured.
    widest = 0;
  } else {
    // Staff names stand in a column of their own, which the page layout
    // reserves left of this header from the measured names.
    const int32_t least = ScaleToResolution(16) + 10;
    // At resolution 144 the least width is 32 + 10 = 42.
    if (widest < least) widest = least;
  }
  (*score)->headerWidth = SaturateToInt16(widest);
  return widest;
}

// ---- Group queries -------------------------------------------------------------------

int32_t GetStaffGroupFirstIndex(ScoreHandle score, int32_t index) {
  if (!score || (*score)->staffCount <= 0 || index < 0) return -1;
  // An index past the end is taken as the last staff; a negative one, or a score without staves,
  // has already given -1.
  if (index >= (*score)->staffCount) index = (*score)->staffCount - 1;
  // A staff with groupKind 0 is a group of its own, even if the staff above it has its join flag
  // set.
  if ((*(*score)->staves[index])->groupKind == 0) return index;
  while (index > 0 && (*(*score)->staves[index - 1])->joinedToNext) --index;
  return index;
}

int32_t GetStaffGroupLastIndex(ScoreHandle score, int32_t index) {
  if (!score || (*score)->staffCount <= 0 || index < 0) return -1;
  const int32_t count = (*score)->staffCount;
  if (index >= count) index = count - 1;
  const int32_t start = index;
  while (index + 1 < count && (*(*score)->staves[index])->joinedToNext) ++index;
  // A tempo staff that ends the run is left out of the group, unless the walk began on it: with 2,
  // 3 and 4 joined and 4 a tempo staff, starting from 2 gives 3 and starting from 4 gives 4.
  if (index > start && (*(*score)->staves[index])->kind == kTempoStaff) --index;
  return index;
}

int32_t CountStaffGroupStaves(ScoreHandle score, int32_t index) {
  StaffHandle staff = GetScoreStaff(score, index);
  if (!staff || (*staff)->groupKind == 0) return 1;
  // Measured from the first staff whichever member was asked about, so a closing tempo staff is
  // left out of the count even when index points at it.
  return GetStaffGroupLastIndex(score, GetStaffGroupFirstIndex(score, index)) - GetStaffGroupFirstIndex(score, index) +
         1;
}

int32_t GetStaffGroupLeader(ScoreHandle score, int32_t index) {
  StaffHandle staff = GetScoreStaff(score, index);
  if (!staff) return -1;
  // An index without a staff gives -1 here, where GetStaffGroupFirstIndex would fall back to the
  // last staff for an index past the end.
  return (*staff)->groupKind == 0 ? index : GetStaffGroupFirstIndex(score, index);
}

int32_t GetStaffGroupPrimaryIndex(ScoreHandle score, int32_t index) {
  const int32_t first = GetStaffGroupLeader(score, index);
  if (first < 0) return -1;
  const int32_t last = GetStaffGroupLastIndex(score, first);
  int32_t i = first;
  // The first staff of groupKind 2 wins, while FindGroupPrimaryFrom keeps the last one of the run.
  // A group without such a staff is represented by its last staff.
  for (; i <= last; ++i)
    if ((*(*score)->staves[i])->groupKind == 2) return i;
  return last;
}

StaffHandle GetStaffGroupPrimary(ScoreHandle score, int32_t index) {
  return GetScoreStaff(score, GetStaffGroupPrimaryIndex(score, index));
}

int32_t CountLyricsLineStaves(ScoreHandle score, StaffHandle* last) {
  int32_t count = 0;
  // Cleared before the score is tested, so the caller gets null both without a score and when no
  // lyrics line exists. Otherwise it ends up holding the one lowest in the list.
  if (last) *last = nullptr;
  if (!score) return 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*(*score)->staves[i])->lyricsLine) {
      ++count;
      if (last) *last = (*score)->staves[i];
    }
  return count;
}
