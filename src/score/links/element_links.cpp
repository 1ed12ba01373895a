/*
 * Maintains the ties and slurs between notes, on one staff or across two, and derives tie shapes,
 * chains and playback fields from them. A link has no object of its own: the start's outId equals
 * the end's inId, both ends name the partner's staff, and the far note is found by searching for
 * the id. Edits therefore have to treat both ends together, as ConnectElements does.
 * RebuildScoreLinks puts the whole score in order: it turns backward links, renumbers through
 * negative temporary ids and clears unmatched ends. Id 0 means no link.
 */
#include "score/links/element_links.h"

#include <algorithm>
#include <vector>

#include "score/time/accidentals.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/links/symbol_geometry.h"
#include "score/links/slur_shapes.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

// Null for a symbol without a record or with a freed one, so callers test the result. Any kind but
// kLinkTie reads the slur.
LinkEnds* Ends(StaffHandle staff, int32_t index, int32_t kind) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  SymbolAttributeRecord* r = s ? GetAttributeRecord(staff, s->attrIndex) : nullptr;
  if (!r || r->freeSlot) return nullptr;
  return kind == kLinkTie ? &r->tie.ends : &r->slur.ends;
}

StaffHandle StaffAt(StaffHandle near, uint16_t index) {
  ScoreHandle score = near && *near ? (*near)->score : nullptr;
  if (!score || !*score || index >= (*score)->staffCount || !(*score)->staves) return nullptr;
  return (*score)->staves[index];
}

// The staff an end names; an unset index means the staff itself.
StaffHandle Partner(StaffHandle staff, uint16_t index) {
  if (index == 0xFFFF) return staff;
  return StaffAt(staff, index);
}

int32_t Count(StaffHandle staff) { return staff && *staff ? (*staff)->symbolCount : 0; }

// Searches from near to the end and then wraps to the front: with 10 symbols and near 7 the order
// is 7, 8, 9, then 0 to 6. The starting point affects speed and, should an id occur twice, which
// one is met first.
int32_t FindEnd(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind, bool out, int32_t near = 0) {
  if (!staff || !*staff || id == 0) return -1;
  const int32_t count = Count(staff);
  near = std::clamp(near, 0, count);
  auto matches = [&](int32_t i) {
    const LinkEnds* e = Ends(staff, i, kind);
    if (!e) return false;
    const uint32_t v = out ? e->outId : e->inId;
    const uint16_t p = out ? e->outStaff : e->inStaff;
    // A null partner accepts an end whatever staff it names. An end with no staff set matches when
    // the partner is the searched staff itself, in line with Partner.
    return v == id && (!partner || p == static_cast<uint16_t>((*partner)->index) || (p == 0xFFFF && partner == staff));
  };
  for (int32_t i = near; i < count; ++i)
    if (matches(i)) return i;
  for (int32_t i = 0; i < near; ++i)
    if (matches(i)) return i;
  return -1;
}

int32_t TotalSymbols(StaffHandle staff) {
  ScoreHandle score = staff && *staff ? (*staff)->score : nullptr;
  if (!score || !*score || !(*score)->staves) return Count(staff);
  int64_t total = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) total += Count((*score)->staves[i]);
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

struct Step {
  StaffHandle staff;
  int32_t index;
};

// The next note of the chain forward (out) or back; index -1 when none.
Step NextInChain(Step at, bool out) {
  StaffHandle other = nullptr;
  const uint32_t id = out ? GetElementLinkOut(at.staff, at.index, &other, kLinkTie)
                          : GetElementLinkIn(at.staff, at.index, &other, kLinkTie);
  if (!id || !other) return {nullptr, -1};
  // The partner holds the same id in its opposite end. A link whose other end is gone gives index
  // -1, on which the walks stop.
  const int32_t i = out ? FindElementLinkIn(other, id, at.staff, kLinkTie) : FindElementLinkOut(other, id, at.staff, kLinkTie);
  return {other, i};
}

bool InTuplet(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  // Two 4-bit counts, where 0 and 1 mean no tuplet; a low byte of 0x23 holds 3 and 2.
  return s && ((s->flags2 & 0xF) >= 2 || ((s->flags2 >> 4) & 0xF) >= 2);
}

void ClearEnd(StaffHandle staff, int32_t index, int32_t kind, bool out) {
  if (out)
    SetElementLinkOut(staff, index, 0, nullptr, kind);
  else
    SetElementLinkIn(staff, index, 0, nullptr, kind);
}

int32_t AnchorX(StaffHandle staff, int32_t index) {
  ScoreHandle score = (*staff)->score;
  const int32_t t = GetSymbolTime(staff, index);
  return score ? TimeToXPosition(score, t) : t;
}

}  // namespace

uint32_t BumpLinkCounter(ScoreHandle score) {
  if (!score || !*score) return 1;
  return ++(*score)->linkCounter;
}

uint32_t GetElementLinkOut(StaffHandle staff, int32_t symbolIndex, StaffHandle* other, int32_t kind) {
  const LinkEnds* e = Ends(staff, symbolIndex, kind);
  // The partner can come back null beside a nonzero id, when the stored staff index is out of
  // range, so callers check both.
  if (other) *other = e && e->outId ? Partner(staff, e->outStaff) : nullptr;
  return e ? e->outId : 0;
}

uint32_t GetElementLinkIn(StaffHandle staff, int32_t symbolIndex, StaffHandle* other, int32_t kind) {
  const LinkEnds* e = Ends(staff, symbolIndex, kind);
  if (other) *other = e && e->inId ? Partner(staff, e->inStaff) : nullptr;
  return e ? e->inId : 0;
}

int32_t FindElementLinkOut(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind) {
  return FindEnd(staff, id, partner, kind, true);
}

int32_t FindElementLinkIn(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind) {
  return FindEnd(staff, id, partner, kind, false);
}

int32_t FindElementLinkInNear(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind, int32_t near) {
  return FindEnd(staff, id, partner, kind, false, near);
}

bool IsTieStart(StaffHandle staff, int32_t symbolIndex) {
  StaffHandle other = nullptr;
  const uint32_t id = GetElementLinkOut(staff, symbolIndex, &other, kLinkTie);
  return id && other && FindElementLinkIn(other, id, staff, kLinkTie) >= 0;
}

int32_t ConnectElements(StaffHandle staffA, int32_t a, StaffHandle staffB, int32_t b, int32_t kind) {
  if (staffA == staffB && a == b) return 0;
  const bool valid = GetStaffSymbol(staffA, a) && GetStaffSymbol(staffB, b);
  if (valid) {
    const uint32_t out = GetElementLinkOut(staffA, a, nullptr, kind);
    if (out && out == GetElementLinkIn(staffB, b, nullptr, kind)) return 1;
  }
  StaffHandle other = nullptr;
  if (const uint32_t id = GetElementLinkOut(staffA, a, &other, kind)) {
    const int32_t end = other ? FindElementLinkIn(other, id, staffA, kind) : -1;
    if (end >= 0) {
      ClearEnd(other, end, kind, false);
      ClearEnd(staffA, a, kind, true);
    }
  }
  uint32_t reused = 0;
  if (const uint32_t id = GetElementLinkIn(staffB, b, &other, kind)) {
    const int32_t start = other ? FindElementLinkOut(other, id, staffB, kind) : -1;
    if (start >= 0) ClearEnd(other, start, kind, true);
    ClearEnd(staffB, b, kind, false);
    // The id of the link that ended at b is used again: if 5 ran from another note to b, that note
    // loses it and the new link from a to b is 5. Only a b without an incoming link draws a new
    // number from the counter.
    reused = id;
  }
  // With one invalid end the call may still have broken an old link of the other, and it reports 1
  // without making a new one.
  if (!valid) return 1;
  const uint32_t id = reused ? reused : BumpLinkCounter((*staffA)->score);
  SetElementLinkOut(staffA, a, id, staffB, kind);
  SetElementLinkIn(staffB, b, id, staffA, kind);
  ApplyDefaultLinkShape(staffA, a, kind);
  if (kind == kLinkTie) {
    // Written after ApplyDefaultLinkShape so that the computed levels have the last word. They
    // also depend on the ties before a and after b, which are read through their links.
    const TieShape shape = ComputeTieShapeLevels(staffA, a, staffB, b);
    if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staffA, a)) {
      r->tie.shape[0] = shape.middlePosition;
      r->tie.shape[1] = static_cast<uint16_t>(shape.startLevel);
      r->tie.shape[2] = static_cast<uint16_t>(shape.endLevel);
    }
  }
  return 1;
}

void RenumberStaffLinks(ScoreHandle score, StaffHandle staff, int32_t kind, uint32_t* counter) {
  (void)score;
  const int32_t count = Count(staff);
  for (int32_t i = 0; i < count; ++i) {
    LinkEnds* e = Ends(staff, i, kind);
    if (!e || !e->outId || static_cast<int32_t>(e->outId) < 0) continue;
    StaffHandle other = Partner(staff, e->outStaff);
    const int32_t end = other ? FindElementLinkIn(other, e->outId, staff, kind) : -1;
    if (end < 0) {
      // A start whose end cannot be found is dropped here; an end without a start keeps its
      // positive id for FinishLinkRenumbering to clear.
      ClearEnd(staff, i, kind, true);
      continue;
    }
    // New ids stay negative until the whole score is done. Old ids still waiting are positive, so
    // a new 3, stored as -3, cannot be taken for an old 3 by the search above. Both ends must get
    // it together.
    const uint32_t id = static_cast<uint32_t>(-static_cast<int32_t>((*counter)++));
    Ends(other, end, kind)->inId = id;
    Ends(staff, i, kind)->outId = id;
  }
}

void FinishLinkRenumbering(StaffHandle staff, int32_t kind) {
  const int32_t count = Count(staff);
  for (int32_t i = 0; i < count; ++i) {
    LinkEnds* e = Ends(staff, i, kind);
    if (!e) continue;
    // Noted before the signs are turned, because afterwards renumbered ids are positive as well. A
    // positive id at this point was not reached by the renumbering: -4 becomes 4, while a leftover
    // 4 is cleared.
    const bool outLeft = e->outId && static_cast<int32_t>(e->outId) > 0;
    const bool inLeft = e->inId && static_cast<int32_t>(e->inId) > 0;
    if (static_cast<int32_t>(e->outId) < 0) e->outId = static_cast<uint32_t>(-static_cast<int32_t>(e->outId));
    if (static_cast<int32_t>(e->inId) < 0) e->inId = static_cast<uint32_t>(-static_cast<int32_t>(e->inId));
    if (outLeft) ClearEnd(staff, i, kind, true);
    // Looked up again in case the clear before it released the record.
    if (inLeft && Ends(staff, i, kind)) ClearEnd(staff, i, kind, false);
  }
}

// The ownerIndex goes stale when symbols are inserted or removed; this sets it back to the
// position of the symbol that points at the record.
void RelinkAttributeRecords(ScoreHandle score) {
  if (!score || !*score || !(*score)->staves) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    if (!staff || !*staff || !(*staff)->symbols) continue;
    // Runs on every refresh: most symbols have no record, so those cost one load.
    const int32_t count = Count(staff);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t index = (*(*staff)->symbols)[i].attrIndex;
      if (index < 0) continue;
      if (SymbolAttributeRecord* r = GetAttributeRecord(staff, index)) r->ownerIndex = i;
    }
  }
}

uint32_t GetRecordLinkOut(const SymbolAttributeRecord* record, int32_t kind, uint16_t* partnerStaff) {
  if (!record || record->freeSlot) return 0;
  const LinkEnds& e = kind == kLinkTie ? record->tie.ends : record->slur.ends;
  if (partnerStaff) *partnerStaff = e.outStaff;
  return e.outId;
}

uint32_t CheckLinkDirections(ScoreHandle score, StaffHandle staff, int32_t kind) {
  (void)score;
  uint32_t largest = 0;
  for (int32_t i = 0; i < Count(staff); ++i) {
    uint16_t partner = 0xFFFF;
    const uint32_t id = GetRecordLinkOut(GetSymbolAttributeRecordPtr(staff, i), kind, &partner);
    if (!id || static_cast<int32_t>(id) < 0) continue;
    largest = std::max(largest, id);
    StaffHandle other = Partner(staff, partner);
    const int32_t end = other ? FindElementLinkIn(other, id, staff, kind) : -1;
    if (end < 0) continue;
    // On one staff the symbol order decides; across staves indexes cannot be compared, so the x
    // positions do.
    const bool reversed = other == staff ? end < i : GetSymbolX(other, end) < GetSymbolX(staff, i);
    if (!reversed) continue;
    if (kind == kLinkTie) {
      ReverseTie(staff, i);
      continue;
    }
    SymbolAttributeRecord* start = GetSymbolAttributeRecordPtr(staff, i);
    SymbolAttributeRecord* finish = GetSymbolAttributeRecordPtr(other, end);
    // Each note holds one end of each direction: a turn that would drop
    // another slur's end leaves this one running backwards.
    if (start->slur.ends.inId || finish->slur.ends.outId) continue;
    // Negated, the turned link is not met again further on.
    const uint32_t marked = static_cast<uint32_t>(-static_cast<int32_t>(id));
    const uint16_t startStaff = static_cast<uint16_t>((*staff)->index), endStaff = static_cast<uint16_t>((*other)->index);
    // The former end takes over the slur's settings and becomes the start. With id 12 from symbol
    // 9 to symbol 4, symbol 4 ends up with outId -12 and symbol 9 with inId -12. The copied ends
    // are replaced on the next line.
    finish->slur = start->slur;
    finish->slur.ends = LinkEnds{marked, startStaff, 0, 0xFFFF};
    start->slur.ends = LinkEnds{0, 0xFFFF, marked, endStaff};
  }
  return largest;
}

// Searches by id alone, staff by staff, and the first match wins; ids have to be unique within a
// kind for the answer to be the right one.
int32_t FindStaffOfLinkIn(ScoreHandle score, uint32_t id, int32_t kind) {
  if (!score || !*score || !(*score)->staves || !id) return -1;
  for (int32_t s = 0; s < (*score)->staffCount; ++s)
    for (int32_t i = 0; i < Count((*score)->staves[s]); ++i)
      if (const LinkEnds* e = Ends((*score)->staves[s], i, kind); e && e->inId == id) return s;
  return -1;
}

int32_t FindStaffOfLinkOut(ScoreHandle score, uint32_t id, int32_t kind) {
  if (!score || !*score || !(*score)->staves || !id) return -1;
  for (int32_t s = 0; s < (*score)->staffCount; ++s)
    for (int32_t i = 0; i < Count((*score)->staves[s]); ++i)
      if (const LinkEnds* e = Ends((*score)->staves[s], i, kind); e && e->outId == id) return s;
  return -1;
}

void RemapLinkPartnerStaves(ScoreHandle score, const std::vector<int32_t>& newIndexOf) {
  if (!score || !*score || !(*score)->staves) return;
  auto remap = [&](uint16_t staff) {
    // With the table {0, -1, 1}, staff 2 becomes 1, while staff 1 is gone and becomes 0xFFFF. An
    // index beyond the table, 0xFFFF included, also gives 0xFFFF, which Partner reads as the staff
    // itself.
    const int32_t to = staff < newIndexOf.size() ? newIndexOf[staff] : -1;
    return to < 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(to);
  };
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    for (int32_t i = 0; i < Count(staff); ++i)
      for (int32_t kind : {kLinkSlur, kLinkTie})
        if (LinkEnds* e = Ends(staff, i, kind)) {
          if (e->outId) e->outStaff = remap(e->outStaff);
          if (e->inId) e->inStaff = remap(e->inStaff);
        }
  }
}

void RefreshLinkStavesAndRebuild(ScoreHandle score) {
  if (!score || !*score || !(*score)->document || !(*score)->staves) return;
  auto index = [](int32_t staff) { return staff < 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(staff); };
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    for (int32_t i = 0; i < Count(staff); ++i) {
      for (int32_t kind : {kLinkSlur, kLinkTie}) {
        LinkEnds* e = Ends(staff, i, kind);
        if (!e) continue;
        // The ids decide here and the stored staff numbers are replaced: the staff holding the
        // matching in end becomes outStaff, and the reverse for inStaff.
        const uint32_t out = e->outId, in = e->inId;
        // The searches read records only, so the pointer stays good.
        if (out) e->outStaff = index(FindStaffOfLinkIn(score, out, kind));
        if (in) e->inStaff = index(FindStaffOfLinkOut(score, in, kind));
      }
    }
  }
  RebuildScoreLinks(score);
}

void RebuildScoreLinks(ScoreHandle score) {
  if (!score || !*score || !(*score)->staves) return;
  const int32_t staves = (*score)->staffCount;
  RelinkAttributeRecords(score);
  for (int32_t kind : {kLinkSlur, kLinkTie}) {
    uint32_t largest = 0;
    // The whole score is checked before an id is lifted, since the new ids must lie above the
    // largest found on the staves.
    for (int32_t s = 0; s < staves; ++s) largest = std::max(largest, CheckLinkDirections(score, (*score)->staves[s], kind));
    // The turned links take ids above every other one, over the whole score
    // so that both ends of a link across staves agree.
    for (int32_t s = 0; s < staves; ++s) {
      StaffHandle staff = (*score)->staves[s];
      for (int32_t i = 0; i < Count(staff); ++i) {
        LinkEnds* e = Ends(staff, i, kind);
        if (!e) continue;
        // Turned links still carry negated ids. With a largest id of 20, -12 becomes 32 at both
        // ends, and distinct ids stay distinct.
        for (uint32_t* id : {&e->outId, &e->inId})
          if (static_cast<int32_t>(*id) < 0) *id = largest + static_cast<uint32_t>(-static_cast<int32_t>(*id));
      }
    }
  }
  // One counter runs through the slurs and ties of the whole score, starting at 1 since 0 means no
  // link.
  uint32_t counter = 1;
  for (int32_t s = 0; s < staves; ++s)
    for (int32_t kind : {kLinkSlur, kLinkTie}) RenumberStaffLinks(score, (*score)->staves[s], kind, &counter);
  // Must wait until the pass above is complete: a start on a later staff renumbers its end on an
  // earlier one, and finishing that staff too soon would clear the end as unmatched.
  for (int32_t s = 0; s < staves; ++s)
    for (int32_t kind : {kLinkSlur, kLinkTie}) FinishLinkRenumbering((*score)->staves[s], kind);
  (*score)->linkCounter = counter;
}

namespace {

// Calls the test for each member of the chord holding the symbol, first to
// last; true at the first member for which it holds.
template <class Test>
bool AnyChordMember(StaffHandle staff, int32_t symbolIndex, Test test) {
  if (!GetStaffSymbol(staff, symbolIndex)) return false;
  const int32_t count = Count(staff);
  // The chordNext flag on a member says that the next symbol belongs to the chord too; the count
  // stops the walk if the staff's last symbol carries the flag.
  for (int32_t i = FindChordStart(staff, symbolIndex); i >= 0 && i < count; ++i) {
    if (test(i)) return true;
    if (!(GetStaffSymbol(staff, i)->flags & chordNext)) break;
  }
  return false;
}

bool ContinuationFlag(StaffHandle staff, int32_t index) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
  return r && r->tie.ends.outId > 0 && r->tie.bytes[2] != 0;
}

}  // namespace

bool ChordStartsFlaggedLink1(StaffHandle staff, int32_t symbolIndex) {
  return AnyChordMember(staff, symbolIndex, [staff](int32_t i) { return ContinuationFlag(staff, i); });
}

bool ChordEndsFlaggedLink1(StaffHandle staff, int32_t symbolIndex) {
  return AnyChordMember(staff, symbolIndex, [staff](int32_t i) {
    StaffHandle other = nullptr;
    const uint32_t id = GetElementLinkIn(staff, i, &other, kLinkTie);
    if (!id || !other) return false;
    // The flag is kept with the tie's start, so an end has to look back at it.
    const int32_t start = FindElementLinkOut(other, id, staff, kLinkTie);
    return start >= 0 && ContinuationFlag(other, start);
  });
}

int32_t GetNoteValueExponent(int32_t duration, uint16_t tupletField) {
  int64_t d = duration;
  const int32_t low = tupletField & 0xF, second = (tupletField >> 4) & 0xF;
  // Undoes the tuplet: a length of 26880 in a 3 to 2 group counts as 26880 x 3 / 2 = 40320.
  if (low > 1 && second > 1) d = d * low / second;
  if (d > 645119) return -3;
  int64_t v = 645120;
  int32_t e = -4;
  // Each halving raises the exponent by one until the value no longer exceeds the length: 40320
  // gives 0, 20160 gives 1, and 60480 also gives 0. The halving ends at 315, which is odd, so the
  // shortest lengths, 0 included, give 7. Lengths from 645120 up share -3 with 322560.
  while (v > d && (v % 2) == 0) {
    v /= 2;
    ++e;
  }
  return std::min(e, 7);
}

int32_t FindTieChain(StaffHandle staff, int32_t symbolIndex, StaffHandle* firstStaff, int32_t* first,
                     StaffHandle* lastStaff, int32_t* last, bool* tuplet) {
  const Step start{staff, symbolIndex};
  Step a = start, z = start;
  // Shared by both walks, so a chain closed in a ring counts a note once.
  std::vector<Step> seen{start};
  auto met = [&seen](const Step& s) {
    for (const Step& x : seen)
      if (x.staff == s.staff && x.index == s.index) return true;
    return false;
  };
  bool inTuplet = InTuplet(staff, symbolIndex);
  int32_t notes = 1;
  // Any walk longer than the score's symbols has met a cycle.
  const int32_t bound = TotalSymbols(staff);
  for (int32_t n = 0; n < bound; ++n) {
    const Step b = NextInChain(a, false);
    if (b.index < 0 || met(b)) break;
    seen.push_back(b);
    a = b;
    inTuplet |= InTuplet(a.staff, a.index);
    ++notes;
  }
  for (int32_t n = 0; n < bound; ++n) {
    const Step b = NextInChain(z, true);
    if (b.index < 0 || met(b)) break;
    seen.push_back(b);
    z = b;
    inTuplet |= InTuplet(z.staff, z.index);
    ++notes;
  }
  if (firstStaff) *firstStaff = a.staff;
  if (first) *first = a.index;
  if (lastStaff) *lastStaff = z.staff;
  if (last) *last = z.index;
  if (tuplet) *tuplet = inTuplet;
  // At least 1, even for an index that names no symbol, so callers needing a real note check it
  // themselves.
  return std::min(notes, std::max(bound, 1));
}

int32_t PrepareLinkChain(StaffHandle staff, int32_t symbolIndex, std::vector<LinkChainEntry>* chain) {
  if (chain) chain->clear();
  if (!GetStaffSymbol(staff, symbolIndex)) return 0;
  StaffHandle firstStaff = nullptr;
  int32_t first = -1;
  // Steps back to the first note, then collects forward, so the chain comes out in order from
  // whichever member is given. The result is built aside, and the caller's vector is empty on
  // failure.
  FindTieChain(staff, symbolIndex, &firstStaff, &first, nullptr, nullptr, nullptr);
  if (!GetStaffSymbol(firstStaff, first)) return 0;
  std::vector<LinkChainEntry> out;
  Step at{firstStaff, first};
  // A damaged file may close the chain on itself.
  const int32_t bound = TotalSymbols(staff);
  for (int32_t n = 0; n < bound && at.index >= 0; ++n) {
    bool seen = false;
    for (const LinkChainEntry& e : out) seen |= e.staff == at.staff && e.index == at.index;
    if (seen) break;
    out.push_back({at.staff, at.index});
    at = NextInChain(at, true);
  }
  const int32_t count = static_cast<int32_t>(out.size());
  if (chain) *chain = std::move(out);
  return count;
}

TieShape ComputeTieShapeLevels(StaffHandle staffA, int32_t a, StaffHandle staffB, int32_t b) {
  const StaffSymbol* sa = GetStaffSymbol(staffA, a);
  const StaffSymbol* sb = GetStaffSymbol(staffB, b);
  TieShape out{1, 1, 50};
  if (!sa || !sb) return out;
  const int32_t A = GetNoteValueExponent(static_cast<int32_t>(std::min<uint32_t>(sa->duration, INT32_MAX)), sa->flags2);
  const int32_t B = GetNoteValueExponent(static_cast<int32_t>(std::min<uint32_t>(sb->duration, INT32_MAX)), sb->flags2);
  // P is the start level of the tie that ends on a, and -2 stands for no such tie. Levels are
  // stored unsigned and must be read back through int16_t, or -3 would come out as 65533.
  int32_t P = -2, lastRead = 0;
  StaffHandle other = nullptr;
  if (const uint32_t id = GetElementLinkIn(staffA, a, &other, kLinkTie)) {
    const int32_t from = other ? FindElementLinkOut(other, id, staffA, kLinkTie) : -1;
    if (const SymbolAttributeRecord* r = from >= 0 ? GetSymbolAttributeRecordPtr(other, from) : nullptr) {
      P = static_cast<int16_t>(r->tie.shape[1]);
      lastRead = static_cast<int16_t>(r->tie.shape[2]);
    }
  }
  int32_t N = -2;
  if (const uint32_t id = GetElementLinkOut(staffB, b, &other, kLinkTie)) {
    const int32_t to = other ? FindElementLinkIn(other, id, staffB, kLinkTie) : -1;
    // Starts from the end level of the tie into a, 0 without one; the tie leaving the note after b
    // replaces it when there is one.
    N = lastRead;
    if (to >= 0 && GetElementLinkOut(other, to, nullptr, kLinkTie))
      if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(other, to)) N = static_cast<int16_t>(r->tie.shape[2]);
  }
  // A and B are length exponents, where a larger number is a shorter note. With no neighbouring
  // ties P and N are -2: A 0 and B 1 give levels 0 and 1 and middle 75, while A 1 and B 0 give 1,
  // 0 and 25. If the tie into a has start level 0, the second case takes S from B and becomes 0, 0
  // and 50.
  int32_t S = (P >= B && A > B) ? B : A;
  const int32_t T = (A > P && P < B) ? P : A;
  const int32_t U = (P < B || A < B) ? A : B;
  const bool V = U < N;
  int32_t M = V ? std::min(U, B) : B;
  const int32_t Wv = (B < N || V) ? B : N;
  if (T == S) S = ((P < M || (V && B > U)) && !(P >= B && A > B)) ? A : B;
  if (M == Wv) M = S >= N ? Wv : S;
  out.startLevel = static_cast<int16_t>(S);
  out.endLevel = static_cast<int16_t>(M);
  out.middlePosition = S < M ? 75 : (S == M ? 50 : 25);
  return out;
}

bool ReverseTie(StaffHandle staff, int32_t symbolIndex) {
  StaffHandle firstStaff = nullptr;
  int32_t first = -1;
  if (FindTieChain(staff, symbolIndex, &firstStaff, &first, nullptr, nullptr, nullptr) <= 0 || first < 0) return false;
  struct Entry {
    int32_t order;
    StaffHandle staff;
    int32_t index;
    int32_t x;
  };
  std::vector<Entry> chain;
  bool ordered = true;
  Step at{firstStaff, first};
  const int32_t bound = TotalSymbols(staff);
  for (int32_t n = 0; n < bound && at.index >= 0; ++n) {
    const Entry e{n, at.staff, at.index, AnchorX(at.staff, at.index)};
    if (!chain.empty()) {
      const Entry& p = chain.back();
      // A step to the left, or onto the same note, marks the chain for sorting. Equal x passes, so
      // notes standing at one place on two staves do not count as reversed.
      if (e.x < p.x || (e.staff == p.staff && e.index == p.index)) ordered = false;
    }
    bool seen = false;
    for (const Entry& c : chain) seen |= c.staff == e.staff && c.index == e.index;
    if (seen) break;
    chain.push_back(e);
    at = NextInChain(at, true);
  }
  if (ordered) return false;
  std::stable_sort(chain.begin(), chain.end(), [](const Entry& p, const Entry& q) {
    if (p.x != q.x) return p.x < q.x;
    if ((*p.staff)->index != (*q.staff)->index) return (*p.staff)->index < (*q.staff)->index;
    return p.order < q.order;
  });
  // The old ends go before new ones are set; done in one loop, clearing a note would erase the end
  // its predecessor had just given it.
  for (const Entry& e : chain) {
    ClearEnd(e.staff, e.index, kLinkTie, true);
    ClearEnd(e.staff, e.index, kLinkTie, false);
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    const Entry& e = chain[i];
    const Entry& n = chain[i + 1];
    if (e.staff == n.staff && e.index == n.index) continue;
    const uint32_t id = BumpLinkCounter((*e.staff)->score);
    SetElementLinkOut(e.staff, e.index, id, n.staff, kLinkTie);
    SetElementLinkIn(n.staff, n.index, id, e.staff, kLinkTie);
  }
  return true;
}

CurvePoints ComputeTieCurvePoints(int32_t startX, int32_t endX, uint16_t middlePercent, int32_t x0, int32_t y0,
                                  int32_t x1, int32_t y1) {
  CurvePoints p{};
  p.startX = startX;
  p.endX = endX;
  // From 100 to 300 with 75 percent the middle is at 250; the product is taken in 64 bits as it
  // can exceed 32.
  p.middleX = startX + static_cast<int32_t>(static_cast<int64_t>(middlePercent) * (endX - startX) / 100);
  auto lineY = [&](int32_t x) {
    const double y = y0 + static_cast<double>(y1 - y0) * (x - x0) / (x1 - x0);
    // Rounds halves away from zero, 2.5 to 3 and -2.5 to -3, since the cast alone cuts towards
    // zero.
    return static_cast<int32_t>(y < 0 ? y - 0.5 : y + 0.5);
  };
  if (x1 == x0) {
    p.startY = y0;
    p.endY = y1;
    p.middleY = (y0 + y1) / 2;
  } else {
    p.startY = lineY(p.startX);
    p.endY = lineY(p.endX);
    p.middleY = lineY(p.middleX);
  }
  return p;
}

// ---- Link blocks ----

namespace {

constexpr const char* kLinkSource = "GamLiaison";

}  // namespace

bool GetLinkBlock0(StaffHandle staff, int32_t symbolIndex, SlurBlock* out) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  // A record may exist for other attributes, so the out id decides whether a slur starts here; on
  // false the block passed in is unchanged.
  if (!r || r->freeSlot || !r->slur.ends.outId || !out) return false;
  *out = r->slur;
  return true;
}

bool GetLinkBlock1(StaffHandle staff, int32_t symbolIndex, TieBlock* out) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->freeSlot || !r->tie.ends.outId || !out) return false;
  *out = r->tie;
  return true;
}

void SetLinkBlock0(StaffHandle staff, int32_t symbolIndex, const SlurBlock* block) {
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || !block) return ReportBigBadError(kLinkSource, 264);
  // Replaces the ends along with the settings while the partner note is not touched, so the block
  // must carry ids that agree with it.
  r->slur = *block;
}

void SetLinkBlock1(StaffHandle staff, int32_t symbolIndex, const TieBlock* block) {
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || !block) return ReportBigBadError(kLinkSource, 264);
  r->tie = *block;
}

// ---- Derived playback fields ----

namespace {

// The pitch one diatonic step from `pitch` as the key spells it.
int32_t NeighbourInKey(StaffHandle staff, int32_t pitch, bool up, uint8_t alteration, KeyRecord key) {
  // The key is taken by value, so whatever the spelling does to its alterations stays out of the
  // caller's record.
  ResetAccidentalState(key.alterations);
  uint8_t request = 2;
  int32_t displayed = 0, position = 0;
  SpellNote(key.alterations, pitch, &request, &displayed, &position);
  int32_t neighbour = 0, shown = 0;
  // Stepping by staff position rather than by semitones lets the key set the size: with alteration
  // 2 in C major the step up is 2 from C and 1 from E.
  PitchFromStaffPosition(staff, position + (up ? 1 : -1), -1, alteration, key.alterations, &neighbour, &shown);
  return neighbour;
}

}  // namespace

int32_t GetNeighbourPitch(StaffHandle staff, int32_t symbolIndex, bool up, uint8_t alteration) {
  const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  if (!s || s->pitch < 0) return 0;
  KeyRecord key{};
  GetKeyAtTime(staff, GetSymbolTime(staff, symbolIndex), &key);
  return NeighbourInKey(staff, s->pitch, up, alteration, key) - s->pitch;
}

int32_t FindTrillUpperNote(StaffHandle staff, const StaffSymbol& note, int32_t, bool up, int32_t kind,
                           const KeyRecord& key) {
  // Marks 31 to 34: the key's own step, flat, sharp, natural.
  constexpr uint8_t kTrillAlteration[4] = {2, 3, 1, 0};
  // Mark 32 picks entry 1, which is 3; marks outside the range take the key's own step. The result
  // is an absolute pitch, unlike the distance GetNeighbourPitch returns.
  const uint8_t alteration = kind >= 31 && kind <= 34 ? kTrillAlteration[kind - 31] : 2;
  if (note.pitch < 0) return note.pitch;
  return NeighbourInKey(staff, note.pitch, up, alteration, key);
}

void UpdateOrnamentAccidentals(ScoreHandle, StaffHandle staff, const StaffSymbol*, int32_t symbolIndex) {
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->freeSlot) return;
  if (r->trillFlag) {
    const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
    int32_t upper = 0;
    if (s && s->pitch >= 0) {
      KeyRecord key{};
      GetKeyAtTime(staff, GetSymbolTime(staff, symbolIndex), &key);
      upper = FindTrillUpperNote(staff, *s, symbolIndex, true, r->trillCode, key) - s->pitch;
    }
    // Fetched again because the record could have moved during the calls above; a rest stores 0.
    r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
    r->trillInterval = static_cast<int16_t>(upper);
  }
  if (r->turnFlag) {
    const int16_t upper = static_cast<int16_t>(GetNeighbourPitch(staff, symbolIndex, true, 2));
    const int16_t lower = static_cast<int16_t>(GetNeighbourPitch(staff, symbolIndex, false, 2));
    r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
    constexpr int16_t kNone = 127;
    int16_t offsets[4] = {kNone, kNone, kNone, kNone};
    // Offsets from the main note in playing order, 127 for an unused place. For mark 29 on C in C
    // major, lower is -1 and upper 2, giving -1, 0, 2, 127. An unlisted mark leaves 127 in the
    // four places.
    switch (r->turnCode) {
      case 29: offsets[0] = lower; offsets[1] = 0; offsets[2] = upper; break;
      case 30: offsets[0] = upper; offsets[1] = 0; offsets[2] = lower; break;
      case 36: offsets[0] = 0; offsets[1] = upper; break;
      case 37: offsets[0] = 0; offsets[1] = lower; break;
      case 38: offsets[0] = upper; offsets[1] = 0; offsets[2] = upper; break;
      case 39: offsets[0] = lower; offsets[1] = 0; offsets[2] = lower; break;
      default: break;
    }
    std::copy(offsets, offsets + 4, r->turnOffsets);
  }
}

void ComputeSymbolPlaybackAids(StaffHandle staff, int32_t symbolIndex) {
  UpdateOrnamentAccidentals(nullptr, staff, GetStaffSymbol(staff, symbolIndex), symbolIndex);
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->freeSlot) return;
  StaffHandle other = nullptr;
  const uint32_t id = GetElementLinkOut(staff, symbolIndex, &other, kLinkSlur);
  if (!id) {
    // Cleared so that values from a slur since removed do not linger.
    r->endPitchDistance = 0;
    r->endTuningOffset = 0;
    return;
  }
  r->linkStyleCopy = r->slur.style;
  if (r->slur.style == 0) return;
  r->sameTime = 0;
  r->linkValueCopy = r->slur.value;
  const int32_t end = other ? FindElementLinkIn(other, id, staff, kLinkSlur) : -1;
  const StaffSymbol* e = GetStaffSymbol(other, end);
  if (!e) return;
  const StaffSymbol* self = GetStaffSymbol(staff, symbolIndex);
  // A slur onto a rest has no pitch to aim at, so value and distance become 0.
  if (e->pitch < 0) {
    r->linkValueCopy = 0;
    r->endPitchDistance = 0;
    return;
  }
  r->endPitchDistance = static_cast<int16_t>(e->pitch - self->pitch);
  const SymbolAttributeRecord* er = GetSymbolAttributeRecordPtr(other, end);
  r->endTuningOffset = er ? er->tuningOffset : int16_t{0};
  if ((r->slur.style == 1 || r->slur.style == 3) && GetSymbolTime(other, end) == GetSymbolTime(staff, symbolIndex))
    r->sameTime = 1;
}

void ComputeScorePlaybackAids(ScoreHandle score) {
  if (!score || !*score || !(*score)->staves) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    if (!staff) continue;
    const uint32_t kind = (*staff)->kind;
    if (kind == 0xFFFFFFFFu || kind == 3 || kind == 4 || kind == 10) continue;
    for (int32_t i = 0; i < Count(staff); ++i) ComputeSymbolPlaybackAids(staff, i);
  }
  // Comes last, when the records hold their new values; the slot is optional.
  if (auto reset = ScorePlayback().ResetInstrumentControllers) reset(score);
}
