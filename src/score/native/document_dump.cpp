// Index: formatting; kept blocks; symbols and attributes; staves; scores;
// the document.
#include "score/native/document_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "score/objects/graphic_objects.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/control_curves.h"
#include "score/objects/jump_marks.h"
#include "score/time/measure_attributes.h"
#include "score/objects/patterns.h"
#include "score/objects/range_lists.h"
#include "score/objects/page_objects.h"
#include "score/objects/rehearsal_marks.h"
#include "score/objects/staff_objects.h"
#include "score/instruments/staff_effects.h"
#include "score/objects/range_definitions.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/objects/text_items.h"
#include "foundation/memory/memory.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

// Collects the whole dump in one string. Each nesting level adds two spaces, so callers pass depth
// + 1 for anything that belongs to the line above.
class Out {
 public:
  // The attribute makes the compiler check arguments against the format; the positions are 3 and 4
  // because the hidden this pointer counts as 1.
  void Line(int depth, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    text_.append(static_cast<size_t>(depth) * 2, ' ');
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a formatted line at 1023 characters, so long names or note lists lose their
    // end, but the newline is added separately and the next line still starts cleanly.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text_ += buffer;
    text_ += '\n';
  }
  std::string& Text() { return text_; }

 private:
  std::string text_;
};

// Printable and unambiguous: bytes outside 0x20..0x7E and the quote and
// backslash are escaped, so that styled strings and UTF-8 diff cleanly.
std::string Quote(const char* text) {
  std::string out = "\"";
  // Read as unsigned so that bytes above 0x7F compare correctly and print as two digits: UTF-8 C3
  // A9 comes out as \xC3\xA9. The loop needs a terminated string and stops at the first zero byte.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20 || *p > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

std::string Style(const TextStyle& s) {
  char buffer[96];
  // The three colour parts are padded to four hex digits, which keeps the columns the same width
  // for every colour.
  std::snprintf(buffer, sizeof buffer, "font %d face %u size %d colour %04X %04X %04X", s.tsFont, s.tsFace, s.tsSize,
                s.tsColor.red, s.tsColor.green, s.tsColor.blue);
  return buffer;
}

std::string Tag(FourCharTag tag) {
  std::string out;
  // Takes the high byte first: 0x54313933 prints as T193. Unprintable bytes become '?', so two
  // different tags can look the same in the dump.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(tag >> shift & 0xFF);
    out += c >= 0x20 && c <= 0x7E ? c : '?';
  }
  return out;
}

// ---- Kept blocks ----

uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  // The 32-bit FNV-1a hash, with the multiplication wrapping modulo 2^32. Empty input gives the
  // start value, printed as 811C9DC5. It shows that bytes differ, not where.
  uint32_t hash = 2166136261u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

void Blocks(Out& out, int depth, const StoredBlocks* blocks) {
  // Staves, scores, views and the document may each have no kept blocks; null then prints nothing,
  // not even a heading.
  if (!blocks) return;
  for (const StoredBlock& b : blocks->blocks)
    out.Line(depth, "kept '%s' count %d bytes %zu hash %08X", Tag(b.tag).c_str(), b.count, b.bytes.size(),
             Fnv1a(b.bytes));
}

// ---- Symbols and attributes ----

void Symbols(Out& out, int depth, StaffHandle staff) {
  const int32_t count = (*staff)->symbolCount;
  out.Line(depth, "symbols %d", count);
  for (int32_t i = 0; i < count; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    // The sign is tested first, so the rest and filler values only matter for negative pitches; a
    // negative pitch that is neither prints as "other".
    const char* what = s->pitch >= 0 ? "note" : s->pitch == kRestPitch ? "rest" : s->pitch == kFillerPitch ? "filler" : "other";
    // The chord flag is printed as a word and again within the raw flags value, so a change in any
    // other flag bit also shows up.
    out.Line(depth + 1,
             "%d tick %d %s %d duration %u%s velocity %u play %u%% offset %d voice %u flags %04X flags2 %04X split %d "
             "frets %u.%u.%u.%u.%u.%u marks %u.%u.%u.%u.%u attributes %d",
             i, GetSymbolTime(staff, i), what, s->pitch, s->duration, (s->flags & chordNext) ? " chord" : "",
             s->velocity, s->playPercent, s->playOffset, s->voice, s->flags, s->flags2, s->splitLength,
             s->fretting[0], s->fretting[1], s->fretting[2], s->fretting[3], s->fretting[4], s->fretting[5],
             s->marks[0], s->marks[1], s->marks[2], s->marks[3], s->marks[4], s->attrIndex);
  }
}

void Attributes(Out& out, int depth, StaffHandle staff) {
  // Counted in a pass of its own because the heading with the total comes before the records. Both
  // passes must skip the same slots, or the total and the lines disagree.
  int32_t used = 0;
  for (int32_t i = 0; i < (*staff)->attrCount; ++i)
    if (const SymbolAttributeRecord* r = GetAttributeRecord(staff, i); r && !r->freeSlot) ++used;
  out.Line(depth, "attribute records %d", used);
  for (int32_t i = 0; i < (*staff)->attrCount; ++i) {
    const SymbolAttributeRecord* r = GetAttributeRecord(staff, i);
    // Freed slots are passed over but keep their number: with slot 1 free the lines read record 0,
    // record 2, so the attribute indexes printed with the symbols still match.
    if (!r || r->freeSlot) continue;
    std::string items;
    // Builds one comma-separated list, such as 12/0/-3/4,7/1/0/0, so that a record's items stay on
    // its own line.
    for (int32_t k = 0; k < CountRecordItems(r); ++k) {
      const AttributeItem* item = GetAttributeItem(r, k);
      char one[48];
      // Code, placement byte, x and y offsets.
      std::snprintf(one, sizeof one, "%s%u/%u/%d/%d", k ? "," : "", item->code, item->flags, item->value,
                    item->verticalOffset);
      items += one;
    }
    // Counts the leading slots in use and stops at the first free one; a used slot after a gap is
    // not counted.
    int32_t heads = 0;
    while (heads < kAddedHeadSlots && r->heads[heads].inUse) ++heads;
    // Turn and tremolo print their value only when their flag is set, so a leftover value behind a
    // cleared flag doesn't show. A printed 0 can therefore mean off or a value of 0.
    out.Line(depth + 1,
             "record %d owner %d items [%s] heads %d slur out %u/%u in %u/%u style %u tie out %u/%u in %u/%u "
             "bend %u trill %u/%u turn %u tremolo %u fermata %d tuning %d arpeggio %d/%d text %s",
             i, r->ownerIndex, items.c_str(), heads, r->slur.ends.outId, r->slur.ends.outStaff, r->slur.ends.inId,
             r->slur.ends.inStaff, r->slur.style, r->tie.ends.outId, r->tie.ends.outStaff, r->tie.ends.inId,
             r->tie.ends.inStaff, r->bendFlag, r->trillFlag, r->trillCode, r->turnFlag ? r->turnCode : 0,
             r->tremoloFlag ? r->tremoloValue : 0, r->fermataLength, r->tuningOffset, r->arpeggioStart,
             r->arpeggioStep, Quote(r->text).c_str());
    // Only records that carry a run or tremolo strokes have the line.
    const SymbolPlayFields& p = r->play;
    // One nonzero field is enough to print the line, and all the fields then appear, zeros
    // included.
    if (p.runKind || p.runAllAtOnce || p.runOffset || p.runCount || p.linkCount || p.linkFlag || p.strokeCounts[0] ||
        p.strokeCounts[1])
      out.Line(depth + 2, "run kind %u all %u offset %d count %d link %d/%u strokes %d/%d", p.runKind, p.runAllAtOnce,
               p.runOffset, p.runCount, p.linkCount, p.linkFlag, p.strokeCounts[0], p.strokeCounts[1]);
  }
}

// ---- Staves ----

void Staff(Out& out, int depth, StaffHandle staff, int32_t index) {
  // A reference into the handle's block, used to the end of the function, so nothing called from
  // here may resize or move the staff record.
  const StaffRecord& s = **staff;
  // Staves are numbered from 1 in the dump but from 0 in memory: index 0 prints as staff 1.
  out.Line(depth, "staff %d id %u kind %u name %s short %s", index + 1, s.staffId, s.kind, Quote(s.name).c_str(),
           Quote(s.shortName).c_str());
  out.Line(depth + 1, "instrument %d play %u hidden %u lines %d", s.instrumentIndex, s.playEnabled, s.hiddenInLayout,
           s.lineCount);
  Symbols(out, depth + 1, staff);
  Attributes(out, depth + 1, staff);
  // The heading is printed even for a count of 0, unlike text items, diagrams and most later
  // lists, which print nothing when empty.
  const int32_t changes = CountAttributeChanges(staff);
  out.Line(depth + 1, "attribute changes %d", changes);
  for (int32_t i = 0; i < changes; ++i) {
    const MeasureAttributeRecord* c = GetAttributeChange(staff, i);
    const KeyRecord& k = c->key;
    // The seven key alterations are run together as one group of digits. The measure is printed as
    // held in the record, without the 1 added to measure numbers in the score's table.
    out.Line(depth + 2,
             "measure %d clef %u line %d octave %d key %u%u%u%u%u%u%u tonic %u/%u mode %d flags %u courtesy %u "
             "attached %d",
             c->measure, c->clef.clefKind, c->clef.clefLine, c->clef.octaveShift, k.alterations[0], k.alterations[1],
             k.alterations[2], k.alterations[3], k.alterations[4], k.alterations[5], k.alterations[6], k.tonicLetter,
             k.tonicAlteration, k.mode, c->changeFlags, c->courtesyFlags, c->attachedAttr);
  }
  const int32_t events = CountStaffMeasureEvents(staff);
  out.Line(depth + 1, "measure events %d", events);
  for (int32_t i = 0; i < events; ++i) {
    // The event handle is dereferenced only inside the loop, so a staff with a count of 0 never
    // touches it.
    const StaffMeasureEvent& e = reinterpret_cast<const StaffMeasureEvent*>(*s.measureEvents)[i];
    out.Line(depth + 2, "event %u measure %d value %d", e.eventType, e.measure, e.value);
  }
  // Text items appear once the text layer has read them into records.
  const int32_t texts = s.texts ? GetHandleSize(s.texts) / static_cast<int32_t>(sizeof(TextItem)) : 0;
  if (texts > 0) out.Line(depth + 1, "text items %d", texts);
  for (int32_t i = 0; i < texts; ++i) {
    const TextItem& t = reinterpret_cast<const TextItem*>(*s.texts)[i];
    // The text in the handle need not end in a zero byte, so the length is limited by the handle's
    // size, and the copy gives Quote the terminator it needs.
    const std::string text = t.text ? std::string(*t.text, strnlen(*t.text, static_cast<size_t>(GetHandleSize(t.text)))) : "";
    out.Line(depth + 2, "kind %d ticks %d..%d verse %u anchor %d/%d %s", t.kind, t.start, t.end, t.verse, t.anchor,
             t.anchorPart, Quote(text.c_str()).c_str());
  }
  // The smaller of the stored count and what the block holds: a count of 5 with room for 3 records
  // prints 3, so the loop stays inside the block.
  const int32_t diagrams = s.diagrams ? std::min<int32_t>(s.diagramCount, GetHandleSize(s.diagrams) / static_cast<int32_t>(sizeof(StaffChordDiagram))) : 0;
  if (diagrams > 0) out.Line(depth + 1, "chord diagrams %d", diagrams);
  for (int32_t i = 0; i < diagrams; ++i) {
    const StaffChordDiagram& d = reinterpret_cast<const StaffChordDiagram*>(*s.diagrams)[i];
    // The box is printed as left..right, then top..bottom. The id is the content hash, so two
    // diagrams with equal ids hash alike whatever their position.
    out.Line(depth + 2, "diagram %s id %08X box %d..%d %d..%d%s fingering %u", Quote(d.chord.text).c_str(), d.id,
             d.box.left, d.box.right, d.box.top, d.box.bottom, d.byPosition ? " by position" : "", d.hasFingering);
  }
  if (const DiagramDictionary dictionary = s.chordBand.diagramDictionary)
    out.Line(depth + 1, "diagram dictionary %d", RecordCount(dictionary));
  const int32_t objects = CountGraphicObjects(staff);
  if (objects > 0) out.Line(depth + 1, "graphic objects %d", objects);
  for (int32_t i = 0; i < objects; ++i) {
    const GraphicObject& o = *GetGraphicObject(staff, i);
    // For the attached data only the size is printed, 0 when there is none; a change of content at
    // the same size does not show here.
    out.Line(depth + 2,
             "kind %u data %d resource %u layer %d box %d..%d %d..%d%s offsets %d,%d colour %u%s%s line %d ends "
             "%d/%d width %d dy %d/%d size %d control %d,%d id %u text %s",
             o.kind, o.data ? GetHandleSize(o.data) : 0, o.resourceId, o.layer, o.box.left, o.box.right, o.box.top,
             o.box.bottom, o.byPosition ? " by position" : "", o.offsets[0], o.offsets[1], o.colourIndex,
             o.whiteBackground ? " white" : "", o.hidden ? " hidden" : "", o.lineStyle, o.startEnd, o.endEnd,
             o.lineWidth, o.startDy, o.endDy, o.endSize, o.controlDx, o.controlDy, o.id, Quote(o.text).c_str());
  }
  int32_t dynamics = 0;
  // The call fills in the count as well as the list. The two are tested separately because the
  // loop must not index a null list even when the count is positive.
  const DynamicsObject* objectList = GetStaffObjects(staff, &dynamics);
  if (dynamics > 0 && objectList) out.Line(depth + 1, "dynamics %d", dynamics);
  for (int32_t i = 0; objectList && i < dynamics; ++i) {
    const DynamicsObject& d = objectList[i];
    // The second value is padded to two digits: 2 and 5 print as 2.05, and 2 and 50 as 2.50.
    out.Line(depth + 2, "type %u ticks %d..%d y %d..%d dx %d/%d size %u colour %d%s value %d.%02d text %s",
             d.objectType, d.startTick, d.endTick, d.startY, d.endY, d.startDX, d.endDX, d.sizePercent, d.colour,
             d.hidden ? " hidden" : "", d.value1, d.value2, Quote(d.text).c_str());
  }
  const int32_t curves = CountStaffCurves(staff);
  if (curves > 0) out.Line(depth + 1, "control curves %d", curves);
  for (int32_t i = 0; i < curves; ++i) {
    const ControlCurve& c = *GetStaffCurve(staff, i);
    std::string points;
    // At most 16 points are listed, to keep the line short. The printed count is still the full
    // number, and " ..." marks the points left out.
    for (int32_t p = 0; p < c.pointCount && p < 16; ++p) {
      const ControlPoint& point = (*c.points)[p];
      char one[40];
      std::snprintf(one, sizeof one, "%s%u:%d%s", p ? " " : "", point.tick, point.value, point.gap ? "/gap" : "");
      points += one;
    }
    if (c.pointCount > 16) points += " ...";
    out.Line(depth + 2, "'%s' %d..%d%s%s%s value %u name %s points %d [%s]", Tag(c.code).c_str(), c.minimum,
             c.maximum, c.stepped ? " stepped" : "", c.scoreWide ? " score-wide" : "", c.disabled ? " disabled" : "",
             c.value, Quote(c.name).c_str(), c.pointCount, points.c_str());
  }
  // Kept blocks close the staff, after everything that was read into records.
  Blocks(out, depth + 1, s.stored);
}

// ---- Scores ----

void Groups(Out& out, int depth, Handle list) {
  const int32_t count = CountStaffGroups(list);
  // Serves both scores and views; a list without groups leaves no heading.
  if (count == 0) return;
  out.Line(depth, "staff groups %d", count);
  for (int32_t i = 0; i < count; ++i) {
    const StaffGroupRecord& g = (*reinterpret_cast<StaffGroupRecord**>(list))[i];
    // First and last staff are shown from 1, in step with the staff headings: a group over indexes
    // 0 to 3 prints as staves 1..4.
    out.Line(depth + 1,
             "group kind %u bar lines %u staves %d..%d offset %d extensions %d/%d name %s at %d,%d short %s at %d,%d "
             "single %u",
             g.kind, g.barLineMode, g.firstStaff + 1, g.lastStaff + 1, g.offset, g.topExtension, g.bottomExtension,
             Quote(g.name).c_str(), g.nameX, g.nameY, Quote(g.shortName).c_str(), g.shortNameX, g.shortNameY,
             g.showSingle);
  }
}

void Score(Out& out, int depth, ScoreHandle score, int32_t index) {
  const ScoreRecord& s = **score;
  out.Line(depth, "score %d", index + 1);
  // The cast is explicit because a float passed through variable arguments becomes a double, which
  // is what %g reads.
  out.Line(depth + 1, "resolution %d/%d/%g tempo %u default measure %u view mode %d", s.resolutionH, s.resolutionV,
           static_cast<double>(s.resolutionF), s.tempo, s.defaultMeasureLength, s.scoreViewMode);
  out.Line(depth + 1, "metronome %u bell %u click %d/%u bell %d/%u accompaniment %u playback %u %u %u",
           s.metronomeOn, s.metronomeBellOn, s.metronomeClickInstrument, s.metronomeClickValue,
           s.metronomeBellInstrument, s.metronomeBellValue, s.accompanimentOn, s.playbackOptionA, s.playbackOptionB,
           s.playbackOptionC);
  out.Line(depth + 1, "chord style %s", Style(s.chordTextStyle).c_str());
  out.Line(depth + 1, "measures %d target %d", s.measureCount, s.targetMeasureCount);
  // Only the first measure table is dumped. Its pointer is tested in the loop condition, so a
  // score without one still prints its counts and then no measure lines.
  for (int32_t m = 0; m < s.measureCount && s.measureTables[0]; ++m) {
    const MeasureEntry& e = (*s.measureTables[0])[m];
    out.Line(depth + 2, "measure %d tick %u time %d/%d width %u spaces %d/%d flags %u%u%u%u number %u", m + 1,
             e.startTick, e.timeSig.numerator, e.timeSig.denominator, e.widthFactor, e.startSpace, e.endSpace,
             e.barFlagA, e.barFlagB, e.barFlagC, e.restJoin, e.explicitNumber);
  }
  out.Line(depth + 1, "jump marks %d last %d", s.jumpMarkCount, s.lastMeasureMark);
  for (int32_t i = 0; i < s.jumpMarkCount && s.jumpMarks; ++i) {
    const JumpMark& j = (*reinterpret_cast<JumpMark**>(s.jumpMarks))[i];
    std::string endings;
    // One digit per ending slot, the first slot leftmost: with four slots, 1010 would mean the
    // first and third endings are set.
    for (int32_t e = 0; e < kJumpMarkEndings; ++e) endings += j.endingFlags[e] ? '1' : '0';
    out.Line(depth + 2, "mark bar %d kind %u placement %u sign %u text %s number %d then %u pass %u/%d endings %s",
             j.bar, j.kind, j.placement, j.sign, Quote(j.text).c_str(), j.number, j.thenMode, j.condition, j.passLimit,
             endings.c_str());
  }
  out.Line(depth + 1, "play order %s %d", s.playOrderOn ? "on" : "off", s.playOrderCount);
  for (int32_t i = 0; i < s.playOrderCount && s.playOrder; ++i) {
    const PlayOrderItem& p = (*s.playOrder)[i];
    // The measure is shown from 1, but the play index and the pass as they are held, starting with
    // play 0.
    out.Line(depth + 2, "play %d measure %d pass %d play tick %d score tick %d", i, p.measure + 1, p.pass, p.playTick,
             p.scoreTick);
  }
  // There is no count to ask for here, so the index is raised until a lookup answers null; the
  // loops below rely on all lower indexes being valid.
  int32_t definitions = 0;
  while (GetRangeDefinition(score, definitions)) ++definitions;
  if (definitions > 0) out.Line(depth + 1, "range definitions %d", definitions);
  for (int32_t i = 0; i < definitions; ++i) {
    const RangeDefinition& d = *GetRangeDefinition(score, i);
    out.Line(depth + 2, "definition %d name %s values %u/%u clip values %u/%u/%u", i, Quote(d.name).c_str(), d.valueA,
             d.valueB, d.clipValueA, d.clipValueB, d.clipValueC);
    // A clip is optional, and so is the staff inside it; without a staff the line says "none" and
    // 0 symbols, not the contents of a null handle.
    if (const RangeClip* c = d.clip)
      out.Line(depth + 3, "clip %s ticks %u..%u staff type %d values %u/%u/%d staff %s symbols %d",
               Quote(c->name).c_str(), c->start, c->end, c->staffType, c->valueA, c->valueB, c->valueC,
               c->staff ? Quote((*c->staff)->name).c_str() : "none", c->staff ? (*c->staff)->symbolCount : 0);
  }
  // Both lists have the same layout and share the code: kind 0 is the range list, kind 1 the mark
  // range list.
  for (int kind = 0; kind < 2; ++kind) {
    RangeList list = kind ? s.markRangeList : s.rangeList;
    out.Line(depth + 1, "range list %d: %d", kind, CountRanges(list));
    for (int32_t i = 0; i < CountRanges(list); ++i) {
      const MeasureRange* r = GetRange(list, i);
      out.Line(depth + 2, "range %u..%u group %u id %u", r->start, r->end, r->group, r->id);
    }
    // The effects hang off the list's header, so a null list has to give a count of 0 before the
    // header is used.
    const auto* header = list ? reinterpret_cast<const RangeListHeader*>(*list) : nullptr;
    const int32_t effects = header ? EffectEntryCount(header->effectCount, header->effects) : 0;
    for (int32_t i = 0; i < effects; ++i) {
      const StaffEffectEntry& e = EffectEntries(header->effects)[i];
      out.Line(depth + 2, "effect %s ticks %d..%d top %d", Quote(e.name).c_str(), e.startTick, e.endTick, e.top);
    }
  }
  out.Line(depth + 1, "instruments %d", s.instrumentCount);
  for (int32_t i = 0; i < s.instrumentCount; ++i) {
    const InstrumentRecord* r = GetScoreInstrument(score, i);
    out.Line(depth + 2, "instrument %d name %s transposition %d", i, Quote(r->name).c_str(), r->transposition);
    // The stored instruments are a separate list that may be shorter than the score's, so the
    // index is checked against its size; an instrument without a stored part prints only its first
    // line.
    if (s.stored && static_cast<size_t>(i) < s.stored->instruments.size()) {
      const EmbeddedInstrument& e = s.stored->instruments[static_cast<size_t>(i)];
      // MIDI values and sample count print as 0 when the stored instrument lacks that part, so a 0
      // alone doesn't tell an absent part from a zero value.
      out.Line(depth + 3, "stored present %u device '%s' %u program %u midi %u/%u samples %u", e.present,
               Tag(e.deviceTag).c_str(), e.deviceIndex, e.programCode, e.hasMidi ? e.midiProgram : 0,
               e.hasMidi ? e.midiBank : 0, e.hasDigital ? static_cast<unsigned>(e.digital.slots.size()) : 0u);
    }
  }
  if (s.chordGrid) {
    const auto* bars = reinterpret_cast<const ChordGridBar*>(*s.chordGrid);
    // Limited by the handle's size as well as the stored count, as for the staff diagrams.
    const int32_t count = std::min<int32_t>(s.chordGridCount, GetHandleSize(s.chordGrid) / static_cast<int32_t>(sizeof(ChordGridBar)));
    out.Line(depth + 1, "chord grid %d", count);
    for (int32_t b = 0; b < count; ++b) {
      std::string chords;
      // The slot limit keeps a wrong chord count from indexing past the bar's array; the line
      // still prints the count as held, which makes such a bar visible.
      for (int32_t c = 0; c < bars[b].chordCount && c < kChordGridSlots; ++c)
        chords += (c ? " " : "") + Quote(bars[b].chords[c].text);
      out.Line(depth + 2, "bar %d chords %d [%s]", b + 1, bars[b].chordCount, chords.c_str());
    }
  }
  if (s.chordDiagrams)
    out.Line(depth + 1, "diagram dictionary %d", RecordCount(reinterpret_cast<DiagramDictionary>(s.chordDiagrams)));
  Groups(out, depth + 1, s.staffGroups);
  if (CountPatterns(score) > 0) out.Line(depth + 1, "patterns %d", CountPatterns(score));
  for (int32_t p = 0; p < CountPatterns(score); ++p) {
    const PatternRecord& r = *GetPattern(score, p);
    out.Line(depth + 2, "pattern %d kind %u name %s measures %d time %d/%d tracks %d", p + 1, r.patternKind,
             Quote(r.name).c_str(), r.lengthInMeasures, r.numerator, r.denominator, r.trackCount);
    for (int32_t t = 0; t < r.trackCount; ++t) {
      const PatternTrack* track = GetPatternTrack(score, p, t);
      // A track that can't be fetched is passed over without renumbering, so the numbers printed
      // are still the track positions.
      if (!track) continue;
      std::string notes;
      for (int32_t n = 0; n < track->noteCount; ++n) {
        const StaffSymbol& symbol = (*track->notes)[n];
        char one[48];
        // Pitch and duration, with "+a" for a note that has an attribute record: 60/480 62/240+a.
        // A long pattern can reach the line limit in Out::Line, which cuts the list and the record
        // count after it.
        std::snprintf(one, sizeof one, "%s%d/%u%s", n ? " " : "", symbol.pitch, symbol.duration,
                      symbol.attrIndex >= 0 ? "+a" : "");
        notes += one;
      }
      out.Line(depth + 3, "track %d name %s instrument %u notes %d [%s] attribute records %d", t + 1,
               Quote(track->name).c_str(), track->instrumentId, track->noteCount, notes.c_str(), track->attrCount);
    }
  }
  if (CountRehearsalMarks(score) > 0) out.Line(depth + 1, "rehearsal marks %d", CountRehearsalMarks(score));
  for (int32_t i = 0; i < CountRehearsalMarks(score); ++i) {
    const RehearsalMark& m = *GetRehearsalMark(score, i);
    // The mark holds its measure counted from 0, so 1 is added here.
    out.Line(depth + 2, "mark measure %u%s name %s", m.markId + 1u, m.excluded ? " excluded" : "", Quote(m.markName).c_str());
  }
  if (CountPageObjects(score) > 0) out.Line(depth + 1, "page objects %d", CountPageObjects(score));
  for (int32_t i = 0; i < CountPageObjects(score); ++i) {
    const PageObjectRecord& o = *GetPageObject(score, i);
    const Rect& r = o.rect;
    // Starts empty, so an object without data prints size 0 and the hash of no bytes without a
    // special case.
    std::vector<uint8_t> data;
    if (o.data) data.assign(*o.data, *o.data + GetHandleSize(o.data));
    out.Line(depth + 2, "object %d kind %d mode %d page %d rect %d %d %d %d anchor %d front %u format %d view %d", i + 1,
             o.kind, o.pageMode, o.page, r.top, r.left, r.bottom, r.right, o.anchorBits, o.inFront, o.dataFormat,
             o.scoreView);
    out.Line(depth + 3, "names %s %s data %zu hash %08X %s", Quote(o.firstName).c_str(), Quote(o.secondName).c_str(),
             data.size(), Fnv1a(data), Style(o.textStyle).c_str());
    out.Line(depth + 3,
             "justify %u tile %u rotation %d colour %d pen %d marker %d highlight %u flags %u %u stored %d %d %d %d %d "
             "%s",
             o.justification, o.tileFlag, o.rotation, o.colourOrSource, o.penWidth, o.markerIcon, o.highlight,
             o.fileFlagA, o.fileFlagB, o.storedValueA, o.storedValueB, o.storedValueC, o.storedValueD, o.storedValueE,
             Quote(o.storedText).c_str());
    // Only text objects show their data as text. Passing c_str() to Quote ends the text at the
    // first zero byte, so data after one shows only in the size and hash above.
    if (o.kind == kPageObjectText && !data.empty())
      out.Line(depth + 3, "text %s", Quote(std::string(data.begin(), data.end()).c_str()).c_str());
  }
  Blocks(out, depth + 1, s.stored);
  // Staves come last, after all score-wide data; they are the longest part and each one is dumped
  // in full before the next.
  out.Line(depth + 1, "staves %d", s.staffCount);
  for (int32_t i = 0; i < s.staffCount; ++i) Staff(out, depth + 1, GetScoreStaff(score, i), i);
}

}  // namespace

// ---- The document ----

std::string DumpDocument(const DocumentRecord* d) {
  // Walks the document from the outside in: its own fields, the views, the kept blocks, then every
  // score with its staves. The order of lines is fixed by the code, so dumps of two documents can
  // be compared line by line.
  Out out;
  if (!d) return "no document\n";
  out.Line(0, "document version %u", d->fileVersion);
  out.Line(1, "origin %u %u %u %u %u version %u", d->originA, d->originKind, d->originC, d->originD, d->originE,
           d->originVersion);
  // The names pair with d->texts by position, so both must keep the same order and length.
  static const char* const kTexts[3] = {"title", "composer", "remarks"};
  for (int i = 0; i < 3; ++i)
    out.Line(1, "%s %s %s flag %u", kTexts[i], Quote(d->texts[i].text).c_str(), Style(d->texts[i].style).c_str(),
             d->texts[i].flag);
  out.Line(1, "strings %s %s values %u %u %u", Quote(d->docString1).c_str(), Quote(d->docString2).c_str(),
           d->docValues[0], d->docValues[1], d->docValues[2]);
  out.Line(1, "dates created %u changed %u revisions %u", d->creationTime, d->modificationTime, d->revisionCount);
  out.Line(1, "paper custom %d page %d %d %d %d paper %d %d %d %d", d->customPaper, d->pageRect.left,
           d->pageRect.top, d->pageRect.right, d->pageRect.bottom, d->paperRect.left, d->paperRect.top,
           d->paperRect.right, d->paperRect.bottom);
  out.Line(1, "duration rule %u identifier %d extra %d bytes %d", d->durationRule, d->lastIdentifier, d->extraValue,
           d->extraData ? GetHandleSize(d->extraData) : 0);
  const int32_t views = RecordCount(d->scoreViews);
  out.Line(1, "views %d current %d saved %d", views, d->currentViewIndex, d->savedViewIndex);
  for (int32_t v = 0; v < views; ++v) {
    // The views live in a record handle, so a view is reached through the handle and then by
    // index.
    const ScoreViewRecord& view = (*d->scoreViews)[v];
    out.Line(2, "view %d id %u name %s measures %d", v + 1, view.viewId, Quote(view.name).c_str(), view.measureCount);
    std::string owns;
    // One digit per use flag, in array order, to show at a glance which parts the view has of its
    // own.
    for (uint8_t flag : view.useFlags) owns += flag ? '1' : '0';
    const int32_t entries = RecordCount(view.staffEntries);
    // Of the view's texts only the first, its title, is printed; changes in the others don't show
    // in the dump.
    out.Line(3, "owns %s hidden objects %u%u%u entries %d title %s", owns.c_str(), view.showHiddenTempo,
             view.showHiddenDynamics, view.showHiddenTexts, entries, Quote(view.texts[0].text).c_str());
    for (int32_t e = 0; e < entries; ++e) {
      const ViewStaffEntry& entry = (*view.staffEntries)[e];
      out.Line(4, "staff id %u events %d", entry.staffId, entry.measureEventCount);
    }
    Groups(out, 3, view.groups);
    Blocks(out, 3, view.stored);
  }
  Blocks(out, 1, d->stored);
  // The current score is shown from 1 to match the score headings, so a held index of -1 prints as
  // 0.
  out.Line(1, "scores %d current %d", d->scoreCount, d->currentScoreIndex + 1);
  // Scores start at depth 0, level with the document line, which saves one indent on the deepest
  // part of the dump.
  for (int32_t i = 0; i < d->scoreCount; ++i) Score(out, 0, d->scoreList[i], i);
  return out.Text();
}
