// Links between symbols (slurs, kind 0, and ties, kind 1), possibly on two
// staves: the id searches, connecting, the renumbering of a score's links,
// and the tie chains with their shape levels and reordering. A damaged file
// can close a chain on itself; every walk is bounded by the symbol count.
#pragma once
#include <cstdint>
#include <vector>

#include "score/staff_record.h"
#include "score/symbol_attributes.h"

struct KeyRecord;
struct StaffSymbol;

uint32_t BumpLinkCounter(ScoreHandle score);
// The id of the symbol's outgoing (incoming) end of the kind, 0 when none;
// `other` gets the staff of the other end (null when its index is out of range).
uint32_t GetElementLinkOut(StaffHandle staff, int32_t symbolIndex, StaffHandle* other, int32_t kind);
uint32_t GetElementLinkIn(StaffHandle staff, int32_t symbolIndex, StaffHandle* other, int32_t kind);
// The first symbol of the staff whose outgoing (incoming) end of the kind
// holds the id (and, with a partner, names the partner's index); -1 none.
int32_t FindElementLinkOut(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind);
int32_t FindElementLinkIn(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind);
// The same search from `near` on, then from the start up to it: an end
// normally lies after its start, so a whole staff's slurs are found in one
// pass instead of one scan each. Each id has one end of a kind on a staff
// (joining clears the old ends), so the answer is the first one's.
int32_t FindElementLinkInNear(StaffHandle staff, uint32_t id, StaffHandle partner, int32_t kind, int32_t near);
// True when the symbol starts a tie whose end is a note that exists.
bool IsTieStart(StaffHandle staff, int32_t symbolIndex);
// Joins a (start) to b (end); 0 when they are the same symbol, else 1.
int32_t ConnectElements(StaffHandle staffA, int32_t a, StaffHandle staffB, int32_t b, int32_t kind);
// Directions checked, ids renumbered 1, 2, 3 ... in staff and symbol order,
// ends without a partner cleared.
void RebuildScoreLinks(ScoreHandle score);
void RenumberStaffLinks(ScoreHandle score, StaffHandle staff, int32_t kind, uint32_t* counter);
void FinishLinkRenumbering(StaffHandle staff, int32_t kind);
// Every in-use record learns the index of the symbol that points at it.
void RelinkAttributeRecords(ScoreHandle score);
// The record's outgoing id of the kind and the staff index of its end.
uint32_t GetRecordLinkOut(const SymbolAttributeRecord* record, int32_t kind, uint16_t* partnerStaff);
// Links of the kind that run backwards on the staff are turned round: a slur
// takes its ids negated (turned positive by the rebuild), a tie chain is
// reordered. The largest outgoing id met.
uint32_t CheckLinkDirections(ScoreHandle score, StaffHandle staff, int32_t kind);
// The index of the staff holding a record whose incoming (outgoing) end of
// the kind carries the id; -1 none.
int32_t FindStaffOfLinkIn(ScoreHandle score, uint32_t id, int32_t kind);
int32_t FindStaffOfLinkOut(ScoreHandle score, uint32_t id, int32_t kind);
// Each partner staff index s becomes newIndexOf[s] (none when it is -1 or
// outside the table): the staves were renumbered.
void RemapLinkPartnerStaves(ScoreHandle score, const std::vector<int32_t>& newIndexOf);
// The partner staves recomputed from the ids, then RebuildScoreLinks.
void RefreshLinkStavesAndRebuild(ScoreHandle score);
// The slur (tie) block of a symbol that starts a link of that kind.
bool GetLinkBlock0(StaffHandle staff, int32_t symbolIndex, SlurBlock* out);
bool GetLinkBlock1(StaffHandle staff, int32_t symbolIndex, TieBlock* out);
// Stores the block; a symbol without record is reported and nothing changes.
void SetLinkBlock0(StaffHandle staff, int32_t symbolIndex, const SlurBlock* block);
void SetLinkBlock1(StaffHandle staff, int32_t symbolIndex, const TieBlock* block);

// Derived playback fields: trill and turn neighbours, the slur's end pitch.
// A neighbour one diatonic step up (or down) in the key at the symbol's
// time, spelt with the alteration code, minus the symbol's pitch.
int32_t GetNeighbourPitch(StaffHandle staff, int32_t symbolIndex, bool up, uint8_t alteration);
// The pitch of a trill's auxiliary note: one diatonic step from the note
// (a copy, its pitch as sounded) in the key, up or down, spelt as the trill
// mark of that kind (31 to 34) asks; another kind keeps the key's own step.
int32_t FindTrillUpperNote(StaffHandle staff, const StaffSymbol& note, int32_t symbolIndex, bool up, int32_t kind,
                           const KeyRecord& key);
// The trill's upper note and the turn's neighbour notes (127 none), as
// pitch offsets from the symbol, from the key at its tick.
void UpdateOrnamentAccidentals(ScoreHandle score, StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex);
void ComputeSymbolPlaybackAids(StaffHandle staff, int32_t symbolIndex);
void ComputeScorePlaybackAids(ScoreHandle score);

// Whether a member of the symbol's chord starts (ends) a tie whose start
// carries the continuation flag.
bool ChordStartsFlaggedLink1(StaffHandle staff, int32_t symbolIndex);
bool ChordEndsFlaggedLink1(StaffHandle staff, int32_t symbolIndex);

// Ties.
int32_t GetNoteValueExponent(int32_t duration, uint16_t tupletField);
// The number of notes of the tie chain through the symbol (1 untied) and its
// two ends; `tuplet` tells whether a note of the chain lies in a tuplet.
int32_t FindTieChain(StaffHandle staff, int32_t symbolIndex, StaffHandle* firstStaff, int32_t* first,
                     StaffHandle* lastStaff, int32_t* last, bool* tuplet);
// The name notation's link drawing asks it by.
inline int32_t GetLinkChainInfo(StaffHandle staff, int32_t symbolIndex, StaffHandle* firstStaff, int32_t* first,
                                StaffHandle* lastStaff, int32_t* last, bool* tuplet) {
  return FindTieChain(staff, symbolIndex, firstStaff, first, lastStaff, last, tuplet);
}
// The chain through the symbol in link order, from its first note to its
// last, for drawing a beam link along it; the number of entries (0 for a
// symbol that does not exist). A symbol without links is a chain of one.
struct LinkChainEntry {
  StaffHandle staff;
  int32_t index;
};
int32_t PrepareLinkChain(StaffHandle staff, int32_t symbolIndex, std::vector<LinkChainEntry>* chain);
struct TieShape {
  int16_t startLevel;
  int16_t endLevel;
  uint16_t middlePosition;  // percent: 25, 50 or 75
};
TieShape ComputeTieShapeLevels(StaffHandle staffA, int32_t a, StaffHandle staffB, int32_t b);
// Puts the chain through the symbol in left-to-right order; true when it changed.
bool ReverseTie(StaffHandle staff, int32_t symbolIndex);
// The points of a curve between two anchors: the middle lies `middle` parts of
// `scale` along the way, `height` thousandths of the line spacing off the line.
struct CurvePoints {
  int32_t startX, startY, middleX, middleY, endX, endY;
};
// A tie's three points on the line through the chain's ends (x0, y0) to (x1, y1).
CurvePoints ComputeTieCurvePoints(int32_t startX, int32_t endX, uint16_t middlePercent, int32_t x0, int32_t y0,
                                  int32_t x1, int32_t y1);

// Tied continuations joined into their first note (for imports that write
// long notes as tied pieces). One member m of a chord: the next note of its
// pitch within its duration, searching no further than the limit; true when
// it merged. `state` (may be null) becomes 1 when the search ended at an
// invisible filler and it was 0, 2 when a note of another pitch was passed.
bool MergeTiedNote(StaffHandle staff, int32_t member, int32_t limit, int32_t* state);
// From the chord holding the first symbol, every member until none merges;
// then the score's timing is refreshed and its links rebuilt.
void MergeTiedNotes(StaffHandle staff, int32_t first, int32_t last);
// The later note, of the earlier one's pitch and starting where it ends,
// joins the earlier one so that it sounds once, each in its chord or alone:
// the earlier note grows, the later one leaves its chord, and the time each
// chord carried is kept (by a rest where no note carries it). Then the
// score's timing is refreshed and its links renumbered. False, and nothing
// changed, when the notes are no such pair or the later one starts or ends
// a slur.
bool LinkTiedNotes(StaffHandle staff, int32_t earlier, int32_t later);
