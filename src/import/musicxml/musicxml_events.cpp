// The measures and events phase of the MusicXML import: the measure table
// built from what the parts' walk found, then the events applied to it in
// time order.
//
//   the measures' starts and lengths, the measure table
//   splitting a measure where a change stands inside it
//   keys, clefs and time signatures
//   bar lines: styles, segno and coda, endings, fermatas, repeats
//   directions: jump marks and their labels, the directions' objects, tempo
//   print: breaks and layout
//   the events in time order (ApplyMusicXmlEvents)
#include "import/musicxml/musicxml_import_internal.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text/strings.h"
#include "import/musicxml/musicxml_import.h"
#include "import/musicxml/musicxml_notes.h"
#include "playback/play_order/jump_mark_edit.h"
#include "score/score_record.h"
#include "score/structure/score_maintenance.h"
#include "score/symbol_attributes.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"

namespace musicxml_import {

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
      ReportMusicXmlCut(im, "the score is longer than a score can hold: " + std::to_string(i) + " of its " +
                                std::to_string(im.table.size()) + " measures were read");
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

namespace {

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
  number = number == kXmlNoInt ? 0 : Clamp(int64_t{number} - 1, -1, kMaxMusicXmlStavesPerPart);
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

// Time order: measure entry, position in it, part, then document order.
bool CompareMusicXmlEvents(const MusicXmlEvent& a, const MusicXmlEvent& b) {
  if (a.entry != b.entry) return a.entry < b.entry;
  if (a.position != b.position) return a.position < b.position;
  if (a.part != b.part) return a.part < b.part;
  return a.node->index < b.node->index;
}

}  // namespace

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

}  // namespace musicxml_import
