/*
 * Builds the hidden staves that playback uses in place of a staff with measure repeats or note
 * rules, and the visible ones that replace such a staff in the edit variant.
 * ReapplyInstrumentSetups drives playback: it first writes repeats out into tag 6 copies and
 * silences their sources, then spreads the notes of staves with rules over tag 4 copies. The
 * silenced flag ties the two steps together, since a silenced source is passed over and its
 * expanded copy, which carries the rules, is split instead. Copied symbols get attribute records
 * and item lists of their own, with slur and tie links renamed to the new staff.
 */
#include "score/instruments/instrument_staves.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "score/objects/chord_records.h"
#include "score/links/element_links.h"
#include "score/objects/control_curves.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/instruments/staff_effects.h"
#include "score/objects/staff_objects.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

// Once placed, symbol.attrIndex points into the copy's table while sourceAttr still names the
// source's record, so a repeat of a repeat is again made from the original.
struct Timed {
  StaffSymbol symbol;
  int64_t tick;
  int8_t storedPitch;  // the source's pitch, repeat signs included
  int16_t sourceAttr;  // the record in the source's table the symbol stems from
};

bool HasRepeatSign(StaffHandle staff) {
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch <= kRepeatOneMeasure) return true;
  return false;
}

// A link end that named the source names the copy; any other is cleared.
void RelinkEnds(LinkEnds& ends, int32_t source, int32_t copy, uint32_t raise) {
  // An id of 0 is no link, and staff 65535 counts as the source itself. With source 2, copy 7 and
  // raise 65536, id 5 on staff 2 becomes 65541 on staff 7, while id 5 on staff 3 is cleared.
  auto one = [&](uint32_t& id, uint16_t& staff) {
    if (id == 0) return;
    if (staff == source || staff == 65535) {
      staff = static_cast<uint16_t>(copy);
      id += raise;
    } else {
      id = 0;
      staff = 65535;
    }
  };
  one(ends.outId, ends.outStaff);
  one(ends.inId, ends.inStaff);
}

// Collects the copy's symbols in time order, each Append starting where the last one ended.
// Attribute records go into the copy's table at once; the symbols wait in out_ until the whole
// expansion has succeeded.
class Expansion {
 public:
  Expansion(StaffHandle source, StaffHandle copy) : source_(source), copy_(copy) {}

  // The symbols of `from` that start in [a, b), placed from `to` on and cut
  // at b; gaps are rests so that the copy tiles time.
  bool Append(const std::vector<Timed>& from, int64_t a, int64_t b, int64_t to, uint32_t raise) {
    // The cursor is the source time up to which the copy is filled. With a = 1000, b = 2000, to =
    // 5000 and one note at 1250 lasting 500, the copy gets a rest of 250 at 5000, the note at 5250
    // and a rest of 250 at 5750.
    int64_t cursor = a;
    for (const Timed& t : from) {
      if (t.tick < a || t.tick >= b) continue;
      if (t.tick > cursor && !Rest(to + cursor - a, t.tick - cursor)) return false;
      Timed placed = t;
      placed.tick = to + t.tick - a;
      if (t.tick + placed.symbol.duration > b) placed.symbol.duration = static_cast<uint32_t>(b - t.tick);
      // A repeat sign must not reach the copy as a pitch; one that was not expanded, as in the
      // first measure, ends up as a rest here.
      if (placed.symbol.pitch < kRestPitch) placed.symbol.pitch = kRestPitch;
      if (!CopyRecord(&placed.symbol, t.sourceAttr, raise)) return false;
      out_.push_back(placed);
      // Members of a chord share one tick: while chordNext is set the cursor stays there, and the
      // last member's length decides where the next symbol is expected.
      if (!(placed.symbol.flags & chordNext)) cursor = t.tick + placed.symbol.duration;
      cursor = std::max<int64_t>(cursor, t.tick);
    }
    return cursor >= b || Rest(to + cursor - a, b - cursor);
  }

  const std::vector<Timed>& Out() const { return out_; }

 private:
  bool Rest(int64_t tick, int64_t duration) {
    if (duration <= 0) return true;
    Timed r = {};
    InitStaffSymbol(&r.symbol, kRestPitch, static_cast<int32_t>(duration));
    r.tick = tick;
    r.storedPitch = kRestPitch;
    // No record in the source, so a later repeat of this rest has none to copy.
    r.sourceAttr = -1;
    out_.push_back(r);
    return true;
  }

  // The symbol gets its own record in the copy's table, made from the
  // source's with its links raised from the original ones.
  bool CopyRecord(StaffSymbol* symbol, int16_t sourceAttr, uint32_t raise) {
    const SymbolAttributeRecord* from = GetAttributeRecord(source_, sourceAttr);
    symbol->attrIndex = -1;
    if (!from) return true;
    const SymbolAttributeRecord record = *from;
    // The item list is duplicated so that the two records do not share one handle. If no slot can
    // be had, the duplicate is disposed of here, as no record holds it yet.
    Handle items = record.items ? HandToHand(record.items) : nullptr;
    if (record.items && !items) return false;
    const int32_t slot = AllocAttributeRecordSlot(&(*copy_)->attrTable, &(*copy_)->attrCount);
    if (slot < 0) {
      DisposeHandleRef(&items);
      return false;
    }
    SymbolAttributeRecord* to = GetAttributeRecord(copy_, slot);
    *to = record;
    to->items = items;
    // The position is not known yet; ExpandMeasureRepeats fills it in when it inserts the symbol.
    to->ownerIndex = -1;
    RelinkEnds(to->slur.ends, (*source_)->index, (*copy_)->index, raise);
    RelinkEnds(to->tie.ends, (*source_)->index, (*copy_)->index, raise);
    symbol->attrIndex = static_cast<int16_t>(slot);
    return true;
  }

  StaffHandle source_, copy_;
  std::vector<Timed> out_;
};

Handle DuplicateRules(StaffHandle staff) {
  auto** rules = reinterpret_cast<NoteRule**>((*staff)->noteRules);
  NoteRule** copy = DuplicateRecordHandle(rules);
  if (!copy) return nullptr;
  // The duplicated records still hold the source's attribute groups, so each gets a duplicate of
  // its own.
  for (int32_t i = 0; i < RecordCount(copy); ++i)
    (*copy)[i].attributeGroups = DuplicateNoteRuleAttributes((*copy)[i].attributeGroups);
  return AsHandle(copy);
}

// The source's note rules and staff effects on a generated copy; false when
// memory ran out (what was copied stays with the copy and goes with it).
bool TakeRulesAndEffects(StaffHandle from, StaffHandle to, bool rules) {
  StaffRecord& c = **to;
  if (rules && (*from)->noteRules && (*from)->noteRuleCount > 0) {
    if (!(c.noteRules = DuplicateRules(from))) return false;
    c.noteRuleCount = (*from)->noteRuleCount;
  }
  if ((*from)->effects && (*from)->effectCount > 0) {
    if (!(c.effects = DuplicateStaffEffects(from))) return false;
    c.effectCount = (*from)->effectCount;
  }
  return true;
}

// The repeat sign of the chord at a tick, 0 for none.
int8_t SignAt(const std::vector<Timed>& source, int64_t tick) {
  // Stops at the first later tick, so the list must be in time order. Several symbols at the tick
  // are looked at in turn, as the sign need not be the first of them.
  for (const Timed& t : source) {
    if (t.tick > tick) break;
    if (t.tick == tick && t.storedPitch <= kRepeatOneMeasure) return t.storedPitch;
  }
  return 0;
}

}  // namespace

int32_t ExpandMeasureRepeats(ScoreHandle score, StaffHandle staff, bool forPlayback) {
  (void)forPlayback;  // only playback asks for it
  if (!score || !staff) return 1;
  const StaffRecord& s = **staff;
  if (s.generatedTag != 0 || s.symbolCount == 0 || s.silenced || !HasRepeatSign(staff)) return 1;
  // The procs may be absent: a sung staff is passed over only when both are installed and both say
  // so.
  const ScoreVoiceProcs& voice = ScoreVoice();
  if (voice.IsSungStaff && voice.IsSungStaff(staff) && voice.LeavesSungStavesAlone && voice.LeavesSungStavesAlone())
    return 1;
  StaffHandle copy = CreateStaffKeepDirty(score, static_cast<int32_t>(s.kind), 1);
  // The source is silenced only once the copy exists, so a failed creation leaves its flag alone.
  if (!copy) return 0;
  (*staff)->silenced = 1;
  StaffRecord& c = **copy;
  c.notifyChanges = (*staff)->notifyChanges;
  c.playEnabled = (*staff)->playEnabled;
  c.instrumentIndex = (*staff)->instrumentIndex;
  c.visible = 0;
  c.playActive = 1;
  c.generatedTag = kRepeatCopyTag;
  c.sourceStaff = (*staff)->index;
  c.copyMark = 1;
  (*copy)->curves = DuplicateStaffCurves(staff);
  if (((*copy)->dynamics = DuplicateDynamicsObjects(staff))) (*copy)->dynamicsCount = (*staff)->dynamicsCount;
  // The rules go with the copy: the standard-instrument copies are made from it, since its source is silenced.
  if (!TakeRulesAndEffects(staff, copy, true)) return 0;

  std::vector<Timed> source;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol* symbol = GetStaffSymbol(staff, i);
    source.push_back(Timed{*symbol, GetSymbolTime(staff, i), symbol->pitch, symbol->attrIndex});
  }
  const int64_t end = GetStaffEndTime(staff, false);
  Expansion x(staff, copy);
  bool ok = true;
  uint32_t repeats = 0;
  int32_t lastUncovered = -1;
  const int32_t target = (*score)->targetMeasureCount;
  for (int32_t m = 0; ok && m < target; ++m) {
    const int64_t a = GetMeasureStartTime(score, m), b = GetMeasureStartTime(score, m + 1);
    // Ends with the staff's own music, or at a measure without length.
    if (a >= end || b <= a) break;
    // Measure 0 has nothing before it to repeat, so a sign there is handled as plain content.
    const int8_t sign = m > 0 ? SignAt(source, a) : 0;
    if (sign == kRepeatOneMeasure) {
      // Read from the finished output, not the source, so that a repeat of a repeat finds notes
      // instead of a sign. It must be a copy, because Append grows the very list it would be
      // walking.
      const std::vector<Timed> done = x.Out();
      // The stretch is as long as this measure and ends at its start: for a measure from 4000 to
      // 5000 it is 3000 to 4000. Link id 5 becomes 65541 in the first repeat and 131077 in the
      // second, so repeated slurs and ties stay apart.
      ok = x.Append(done, a - (b - a), a, a, ++repeats * 65536u);
      lastUncovered = m;
    } else if (sign == kRepeatTwoMeasures) {
      // lastUncovered stays put through two-measure signs, so signs in a row repeat the same pair:
      // with plain measures 0 and 1 and signs at 2 and 4, both copy from the start of measure 0.
      // For a sign at measure 1 the output ends after measure 0, and Append fills what remains
      // with a rest.
      const int32_t last = lastUncovered < 0 ? m - 1 : lastUncovered;
      const int64_t from = GetMeasureStartTime(score, std::max(0, last - 1));
      const int64_t until = GetMeasureStartTime(score, m + 2);
      const std::vector<Timed> done = x.Out();
      ok = x.Append(done, from, from + (until - a), a, ++repeats * 65536u);
      ++m;  // the next measure is covered too
    } else {
      ok = x.Append(source, a, b, a, 0);
      lastUncovered = m;
    }
  }
  // Symbols go in end to end without a tick, so their times follow from the lengths before them.
  // That is why gaps became rests and notes were cut at the end of their stretch.
  for (const Timed& t : x.Out()) {
    if (!ok) break;
    const int32_t at = InsertStaffSymbol(copy, (*copy)->symbolCount);
    if (at < 0) {
      ok = false;
      break;
    }
    StaffSymbol symbol = t.symbol;
    // The cached time belonged to the source's position.
    symbol.cachedTime = -1;
    *GetStaffSymbol(copy, at) = symbol;
    if (SymbolAttributeRecord* r = GetAttributeRecord(copy, symbol.attrIndex)) r->ownerIndex = at;
  }
  InvalidateSymbolTimes(copy, 0);
  MarkStaffChanged(copy);
  return ok ? 1 : 0;
}

int32_t ExpandMeasureRepeatsForPlayback(ScoreHandle score) {
  if (!score) return 1;
  // Only the staves there before: the copies are appended behind them.
  const int32_t count = (*score)->staffCount;
  for (int32_t i = 0; i < count; ++i)
    if (!ExpandMeasureRepeats(score, GetScoreStaff(score, i), true)) return 0;
  return 1;
}

void DeleteMeasureRepeatCopies(ScoreHandle score) { DeleteGeneratedStaves(score, kRepeatCopyTag); }

// Takes the repeat copies too: standard copies can be made from them, and ReapplyInstrumentSetups
// builds both kinds anew.
void DeleteStandardInstrumentCopies(ScoreHandle score) {
  DeleteGeneratedStaves(score, kRepeatCopyTag);
  DeleteGeneratedStaves(score, kStandardCopyTag);
}

// ---- Standard-instrument copies ----

namespace {

bool SungAndLeftAlone(StaffHandle staff) {
  const ScoreVoiceProcs& voice = ScoreVoice();
  return voice.IsSungStaff && voice.IsSungStaff(staff) && voice.LeavesSungStavesAlone && voice.LeavesSungStavesAlone();
}

NoteRule* Rule(StaffHandle staff, int32_t index) {
  auto** rules = reinterpret_cast<NoteRule**>((*staff)->noteRules);
  // The lesser of the stored count and what the handle really holds, so a count that is too high
  // cannot lead past the table.
  const int32_t n = std::min<int32_t>((*staff)->noteRuleCount, RecordCount(rules));
  return index >= 0 && index < n ? &(*rules)[index] : nullptr;
}

// A hidden generated staff of the score for one source staff.
StaffHandle MakeCopy(ScoreHandle score, StaffHandle source, const char* suffix, int16_t instrument, int16_t ruleIndex) {
  StaffHandle copy = CreateStaffKeepDirty(score, kStandardStaff, 1);
  if (!copy) return nullptr;
  StaffRecord& c = **copy;
  std::string name = std::string((*source)->name) + "-" + suffix;
  name.resize(std::min<size_t>(name.size(), sizeof c.name - 1));  // the field's 255 characters
  std::memcpy(c.name, name.c_str(), name.size() + 1);
  c.instrumentIndex = instrument;
  c.visible = 0;
  c.copyMark = 1;
  c.generatedTag = kStandardCopyTag;
  // -2 marks the staff of plain notes; a rule's staff has the rule's index, and the effects below
  // depend on that sign.
  c.ruleIndex = ruleIndex;
  // The source may itself be a repeat copy, so the original staff is asked for instead of its
  // index.
  c.sourceStaff = static_cast<int16_t>(GetOriginalStaffIndex(score, source));
  c.playEnabled = (*source)->playEnabled;
  c.playActive = (*source)->playEnabled;
  (*copy)->curves = DuplicateStaffCurves(source);
  if (((*copy)->dynamics = DuplicateDynamicsObjects(source))) (*copy)->dynamicsCount = (*source)->dynamicsCount;
  // A note rule's staff plays the source's effects too; the standard copy does not.
  if (ruleIndex >= 0 && ((*copy)->effects = DuplicateStaffEffects(source))) (*copy)->effectCount = (*source)->effectCount;
  // The dynamics objects keep no copy mark, so the copy's list is a plain
  // duplicate; the copy itself is marked (copyMark).
  return copy;
}

void CopyName(StaffHandle to, const std::string& name) {
  StaffRecord& c = **to;
  const size_t n = std::min<size_t>(name.size(), sizeof c.name - 1);  // the field's 255 characters
  std::memcpy(c.name, name.data(), n);
  c.name[n] = 0;
}

// The source's dynamics, effects and (unless a drum staff) measure attributes
// on a staff of the edit variant. The source is deleted afterwards, so the
// copies are duplicates and the source keeps what it owns until then.
bool TakeStaffContents(StaffHandle from, StaffHandle to, bool measureAttributes) {
  StaffRecord& c = **to;
  if ((*from)->dynamics && ((c.dynamics = DuplicateDynamicsObjects(from)))) c.dynamicsCount = (*from)->dynamicsCount;
  if ((*from)->effects && ((c.effects = HandToHand((*from)->effects)))) c.effectCount = (*from)->effectCount;
  if (measureAttributes && (*from)->measureAttrs) {
    // The copy is made before the new staff's own attributes are disposed of, so a failure leaves
    // those in place.
    Handle attributes = CopyMeasureAttributes(from, false);
    if (!attributes) return false;
    DisposeHandleRef(&(*to)->measureAttrs);
    (*to)->measureAttrs = attributes;
  }
  // Whatever the source has and the new staff lacks is a duplicate that failed.
  return (!(*from)->dynamics || (*to)->dynamics) && (!(*from)->effects || (*to)->effects);
}

// The edit variant's main copy: a visible staff of the source's kind in its place.
StaffHandle MakeEditCopy(ScoreHandle score, StaffHandle source) {
  StaffHandle copy = CreateStaffWithInstrument(score, static_cast<int32_t>((*source)->kind), 1, true);
  if (!copy) return nullptr;
  (*copy)->notifyChanges = 1;
  (*copy)->instrumentIndex = (*source)->instrumentIndex;
  CopyName(copy, (*source)->name);
  bool ok = TakeStaffContents(source, copy, true);
  if (ok && (*source)->kind == kStaffKind8 && (*source)->noteRules) {
    (*copy)->noteRules = DuplicateRules(source);
    if ((*copy)->noteRules) (*copy)->noteRuleCount = (*source)->noteRuleCount;
    else ok = false;
  }
  MoveStaff(score, copy, GetStaffIndex(source));
  // Checked after the move, so the index to delete is looked up afresh.
  if (!ok) {
    DeleteStaff(score, GetStaffIndex(copy), false);
    return nullptr;
  }
  return copy;
}

// The edit variant's staff of a rule, right after the previous copy.
StaffHandle MakeEditRuleStaff(ScoreHandle score, StaffHandle source, const NoteRule& rule, StaffHandle previous) {
  const InstrumentRecord* instrument = GetScoreInstrument(score, rule.instrumentIndex);
  // An instrument index outside the table gives a standard staff. A drum staff keeps its own
  // measure attributes.
  const bool drums = instrument && instrument->percussion;
  StaffHandle staff = CreateStaffWithInstrument(score, drums ? kDrumStaff : kStandardStaff, 1, true);
  if (!staff) return nullptr;
  CopyName(staff, std::string((*source)->name) + "-" + rule.label);
  (*staff)->instrumentIndex = rule.instrumentIndex;
  (*staff)->curves = DuplicateStaffCurves(source);
  const bool ok = TakeStaffContents(source, staff, !drums) && (!(*source)->curves || (*staff)->curves);
  MoveStaff(score, staff, GetStaffIndex(previous) + 1);
  if (!ok) {
    DeleteStaff(score, GetStaffIndex(staff), false);
    return nullptr;
  }
  return staff;
}

}  // namespace

int32_t ApplyNoteRuleAction(const NoteRule& rule, SymbolAttributeRecord* attributes, const StaffSymbol& source,
                            StaffSymbol* note) {
  if (rule.velocityRange) {
    const int32_t low = rule.velocityLow, high = rule.velocityHigh;
    const int32_t outLow = rule.velocityOutLow, outHigh = rule.velocityOutHigh;
    // Maps the velocity linearly from one range to the other: with 32..96 to 64..127, velocity 64
    // gives 64 + 32 * 63 / 64 = 95, the fraction dropped. Equal ends would divide by zero, so they
    // give the middle of the output range. A velocity outside the input range is carried on along
    // the same line, hence the clamp.
    const int32_t v = high == low ? (outLow + outHigh) / 2 : outLow + (source.velocity - low) * (outHigh - outLow) / (high - low);
    note->velocity = static_cast<uint8_t>(std::clamp(v, 0, 127));
  } else if (rule.velocity < 255) {
    note->velocity = rule.velocity;
  }
  // Each field has a value that means "leave the note as it is": 0 for the voice, 65535 for
  // playPercent, 32767 for playOffset, 0 or less for markValue, and 255 for the velocity above.
  if (rule.voice) note->voice = rule.voice;
  if (rule.playPercent != 65535) note->playPercent = rule.playPercent;
  if (rule.playOffset != 32767) note->playOffset = rule.playOffset;
  if (rule.markValue > 0) note->markValue = rule.markValue;
  // On 0 the caller inserts the note without an attribute record.
  if (rule.attributeAction == 65535) return 0;
  if (const NoteRuleAttributes* settings = GetNoteRuleAttributes(rule.attributeGroups))
    ApplyNoteRuleAttributes(*settings, attributes);
  return 1;
}

int32_t InsertRuleCopy(const StaffSymbol& note, const SymbolAttributeRecord* attributes, StaffHandle staff,
                       int32_t tick) {
  if (!staff) return -1;
  StaffSymbol copy = note;
  // The index belongs to another staff's table and would pick a wrong record here.
  copy.attrIndex = -1;
  // The note goes in alone: the next member of its chord may match another rule and land on
  // another staff.
  copy.flags = static_cast<uint16_t>(copy.flags & ~chordNext);
  copy.cachedTime = -1;
  int32_t slot = -1;
  if (attributes) {
    Handle items = attributes->items ? HandToHand(attributes->items) : nullptr;
    if (attributes->items && !items) return -1;
    slot = AllocAttributeRecordSlot(&(*staff)->attrTable, &(*staff)->attrCount);
    if (slot < 0) {
      DisposeHandleRef(&items);
      return -1;
    }
    SymbolAttributeRecord* r = GetAttributeRecord(staff, slot);
    *r = *attributes;
    r->items = items;
    // Ids unique on this staff: the staff's index in the high half.
    const uint32_t raise = static_cast<uint32_t>((*staff)->index) * 65536u;
    // On staff 3 the raise is 196608, so id 5 becomes 196613; 0 stays 0, as it means no link.
    for (LinkEnds* ends : {&r->slur.ends, &r->tie.ends}) {
      if (ends->outId) ends->outId += raise;
      if (ends->inId) ends->inId += raise;
    }
    copy.attrIndex = static_cast<int16_t>(slot);
  }
  int32_t at;
  if ((*staff)->kind == kDrumStaff) {
    // On a drum staff the play offset moves the note itself, 256 units being 40320 ticks: an
    // offset of 128 at tick 80640 asks for tick 100800, and a time before 0 becomes 0. What is
    // left between that time and where the note landed is stored as the new offset: 0 if it landed
    // there, 128 if at 80640.
    const int32_t shift = note.playOffset == 32767 ? 0 : MulDivRound(note.playOffset, 40320, 256);
    const int32_t when = std::max(0, tick + shift);
    at = AddSymbolToStaff(staff, &copy, when, 0);
    if (at >= 0 && note.playOffset != 32767)
      GetStaffSymbol(staff, at)->playOffset =
          static_cast<int16_t>(MulDivRound(when - GetSymbolTime(staff, at), 256, 40320));
  } else {
    at = AddSymbolToStaff(staff, &copy, tick, 0);
  }
  // A failed insert leaves the record without a symbol, so its slot is given back; otherwise the
  // record learns its owner's position.
  if (SymbolAttributeRecord* r = GetAttributeRecord(staff, slot)) {
    if (at < 0) {
      r->freeSlot = 1;
      NoteStaffAttributeRecordFreed(staff, slot);
    }
    else r->ownerIndex = at;
  }
  return at;
}

int32_t DuplicateStaffAsStandard(ScoreHandle score, StaffHandle staff, bool forPlayback) {
  if (!score || !staff) return 1;
  StaffHandle main = forPlayback ? MakeCopy(score, staff, "StdInstr", (*staff)->instrumentIndex, -2)
                                 : MakeEditCopy(score, staff);
  if (!main) {
    Collapse("No more mem");
    return 0;
  }
  const int32_t rules = std::min<int32_t>((*staff)->noteRuleCount, RecordCount(reinterpret_cast<NoteRule**>((*staff)->noteRules)));
  // One entry per rule, so rule numbers index it directly; null stays where a rule is disabled,
  // has no instrument or, for playback, is not in use.
  std::vector<StaffHandle> ruleStaff(static_cast<size_t>(std::max(rules, 0)), nullptr);
  const ScoreLyricsProcs& text = ScoreLyrics();
  StaffHandle previous = main;
  for (int32_t r = 0; r < rules; ++r) {
    // Taken by value, because staves are created while it is in use.
    const NoteRule rule = *Rule(staff, r);
    if (!rule.enabled || rule.instrumentIndex < 0) continue;
    if (forPlayback && (!text.IsNoteRuleUsed || !text.IsNoteRuleUsed(staff, r))) continue;
    StaffHandle made = forPlayback ? MakeCopy(score, staff, rule.label, rule.instrumentIndex, static_cast<int16_t>(r))
                                   : MakeEditRuleStaff(score, staff, rule, previous);
    ruleStaff[static_cast<size_t>(r)] = made;
    if (made) previous = made;
    if (!ruleStaff[static_cast<size_t>(r)]) {
      Collapse("No more mem");
      return 0;
    }
  }
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol source = *GetStaffSymbol(staff, i);
    // Negative pitches such as repeat signs are left out; the notes are placed by tick and do not
    // need them to keep time.
    if (source.pitch < 0) continue;
    const int32_t tick = GetSymbolTime(staff, i);
    SymbolAttributeRecord record;
    if (const SymbolAttributeRecord* r = GetAttributeRecord(staff, source.attrIndex)) record = *r;
    else InitSymbolAttributeRecord(staff, &record);
    bool taken = false, passedOn = false;
    // Walks the matching rules in order, each search starting behind the last match. Without the
    // proc no rule matches, and the notes all go to the main copy.
    for (int32_t r = text.FindMatchingNoteRule ? text.FindMatchingNoteRule(staff, 0, &source, tick) : -1; r >= 0;
         r = text.FindMatchingNoteRule(staff, r + 1, &source, tick)) {
      const NoteRule& rule = *Rule(staff, r);
      StaffSymbol note = source;
      // The rule's items join a copy of the record, never the source's own list.
      SymbolAttributeRecord attributes = record;
      attributes.items = record.items ? HandToHand(record.items) : nullptr;
      const int32_t keep = ApplyNoteRuleAction(rule, &attributes, source, &note);
      if (StaffHandle target = ruleStaff[static_cast<size_t>(r)]) {
        RelinkEnds(attributes.slur.ends, (*staff)->index, (*target)->index, 0);
        RelinkEnds(attributes.tie.ends, (*staff)->index, (*target)->index, 0);
        InsertRuleCopy(note, keep ? &attributes : nullptr, target, tick);
        taken = true;
      } else if (rule.instrumentIndex >= 0) {
        // The rule names an instrument but got no staff, so the main copy has to take the note.
        passedOn = true;
      }
      // InsertRuleCopy made its own duplicate of the list, so this one is done with.
      DisposeHandleRef(&attributes.items);
      if (!rule.continueMatching || r + 1 >= rules) break;
    }
    // The main copy gets the note as it was, without the rules' changes. A note can land on both:
    // rule 0 has a staff and continues matching, rule 1 has an instrument but no staff.
    if (!taken || passedOn) {
      SymbolAttributeRecord plain = record;
      // Raised by 0 here, since InsertRuleCopy adds the staff's own raise; doing both would shift
      // the ids twice.
      RelinkEnds(plain.slur.ends, (*staff)->index, (*main)->index, 0);
      RelinkEnds(plain.tie.ends, (*staff)->index, (*main)->index, 0);
      InsertRuleCopy(source, &plain, main, tick);
    }
  }
  // Done once the notes are all in place, on the rule staves alone.
  for (StaffHandle made : ruleStaff)
    if (made) SpreadStaffArpeggios(made);
  if (!forPlayback) {
    // The copies replace the staff for good.
    DeleteStaff(score, GetStaffIndex(staff), false);
    // For playback ReapplyInstrumentSetups does this once, after the last staff.
    RebuildScoreLinks(score);
  }
  return 1;
}

int32_t ReapplyInstrumentSetups(ScoreHandle score) {
  if (!score) return 0;
  const uint8_t engrave = (*score)->engraveSettings[0];
  (*score)->engraveSettings[0] = 0;
  // Sources silenced by an earlier run would be skipped as having nothing to expand. Copies from
  // that run are not deleted here, so they must be gone before the call, or a second set is added
  // beside them.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) (*GetScoreStaff(score, i))->silenced = 0;
  if (!ExpandMeasureRepeatsForPlayback(score)) return 0;
  // Counted after the expansion, so the repeat copies are included, but before the standard
  // copies, which must not be split again.
  const int32_t count = (*score)->staffCount;
  for (int32_t i = 0; i < count; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    // A measure-repeat copy carries the rules of its silenced source, so its
    // expanded notes reach the rule staves.
    if ((*staff)->noteRuleCount <= 0 || (*staff)->symbolCount <= 0) continue;
    if ((*staff)->silenced || SungAndLeftAlone(staff)) continue;
    if (!DuplicateStaffAsStandard(score, staff, true)) return 0;
  }
  RebuildScoreLinks(score);
  (*score)->setupApplied = 1;
  (*score)->engraveSettings[0] = engrave;
  return 1;
}
