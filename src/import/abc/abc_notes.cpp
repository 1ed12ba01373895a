// ABC notes, chords and bar lines: the pending note waits in a template and
// reaches the staff when the next event starts; bar lines complete measures
// (a pick-up gets its own meter) and add the repeat, double-bar and ending
// marks.
#include <algorithm>
#include <cstring>

#include "import/abc/abc_state.h"
#include "playback/instruments.h"
#include "playback/play_order/jump_mark_edit.h"
#include "score/instruments/instrument_table.h"
#include "score/links/element_links.h"
#include "score/links/slur_shapes.h"
#include "score/objects/jump_marks.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "score/symbol_attributes.h"

namespace {

// The style word of an imported slur: the drawing knows no style 10 and
// draws it as an ordinary slur.
constexpr uint32_t kAbcSlurStyle = 10;
constexpr char kDurationMessage[] = "Wrong ABC file : Illegal note duration. This can occurs many time in the file.";

// The reader's own marks for a letter raised or lowered by two, beside the
// key's 0 (natural), 1 (sharp) and 3 (flat).
constexpr uint8_t kAbcDoubleSharp = 4;
constexpr uint8_t kAbcDoubleFlat = 5;

// The letter (C = 0 .. B = 6) of a pitch class, sharps spelt on the lower letter.
constexpr int32_t kLetterOfClass[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

// Walks back from the end of the staff past the padding symbols of pitch -2. An empty staff, or
// one that holds nothing but padding, gives -1. FlushAbcNote uses this to find the symbol whose
// beam a long note or a rest has to cut.
int32_t LastNonFiller(StaffHandle staff) {
  for (int32_t i = (*staff)->symbolCount - 1; i >= 0; --i)
    if (GetStaffSymbol(staff, i)->pitch != -2) return i;
  return -1;
}

// The symbol of the given pitch in the chord at the tick; -1 when none.
int32_t FindNoteAt(StaffHandle staff, int32_t tick, int32_t pitch) {
  int32_t time = 0;
  // The members of a chord share one tick, so time moves on after the last of them, the one
  // without chordNext. For a chord of two notes of length 100 at tick 0, both are compared at 0,
  // and the next symbol is compared at 100.
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    if (time == tick && s->pitch == pitch) return i;
    // Once the running time is past the tick, no later symbol can start on it, so the rest of the
    // staff need not be walked.
    if (time > tick) break;
    if (!(s->flags & chordNext)) time += static_cast<int32_t>(s->duration);
  }
  return -1;
}

// chordNext stands on each chord member but the last, so a symbol without the flag may still end a
// chord. The symbol before it has to be looked at too; index 0 has none before it.
bool IsLoneSymbol(StaffHandle staff, int32_t index) {
  if (GetStaffSymbol(staff, index)->flags & chordNext) return false;
  return index == 0 || !(GetStaffSymbol(staff, index - 1)->flags & chordNext);
}

// The marks from '~' down to 'R' are stacked in a fixed order, each 6 further out than the one
// before, upwards or downwards by the stem. With the stem up, a note with '.', 'M' and 'u' gets
// them at offsets 0, -6 and -12. A mark added to the stack must move offset on, or the next one is
// drawn over it.
void AddDecorations(AbcPartRecord* record, StaffHandle staff, int32_t index, bool stemDown) {
  // The place of a letter in kAbcDecorationLetters is also its place in record->decorations. Every
  // letter asked for here must therefore occur in that string, since the subtraction has no
  // meaning for a null result.
  auto has = [&](char letter) { return record->decorations[std::strchr(kAbcDecorationLetters, letter) - kAbcDecorationLetters] != 0; };
  const int8_t step = stemDown ? 6 : -6;
  const uint8_t flagWord = stemDown ? 0 : 64;
  int8_t offset = 0;
  if (has('~')) {
    AddSymbolAttributeItem(staff, index, 30, 0, 0, 0);
    offset = step;
  }
  if (has('.')) {
    AddSymbolAttributeItem(staff, index, 60, 0, offset, flagWord);
    offset = static_cast<int8_t>(offset + step);
  }
  if (has('M')) {
    AddSymbolAttributeItem(staff, index, 59, 0, offset, flagWord);
    offset = static_cast<int8_t>(offset + step);
  }
  if (has('u')) {
    AddSymbolAttributeItem(staff, index, stemDown ? 56 : 55, 0, offset, 0);
    offset = static_cast<int8_t>(offset + step);
  }
  if (has('v')) {
    // On a sung staff this letter sets a byte of the note itself and draws nothing, so the offset
    // stays where it was for the marks that follow.
    if (record->sungStaffMode) {
      GetStaffSymbol(staff, index)->markByte = 1;
    } else {
      AddSymbolAttributeItem(staff, index, 44, 0, offset, flagWord);
      offset = static_cast<int8_t>(offset + step);
    }
  }
  if (has('R')) AddSymbolAttributeItem(staff, index, stemDown ? 45 : 46, 0, offset, flagWord);
  // These last three stand outside the stack: each has offset 0 and a flag word of its own,
  // whatever the stem does.
  if (has('H')) AddSymbolAttributeItem(staff, index, 49, 0, 0, 128);
  if (has('I')) AddSymbolAttributeItem(staff, index, 50, 0, 0, 192);
  if (has('P')) AddSymbolAttributeItem(staff, index, 36, 0, 0, 64);
}

// A tie between following notes is drawn and played as the program's
// tie-like slur (a link of kind 0 in the tie shape), over the notes when
// their stems point down; a tie over other notes, or from a note whose slur
// end is taken, stays a plain tie link.
void TieNotes(StaffHandle staff, int32_t a, int32_t b, bool following) {
  // The order of the tests matters: ConnectElements changes the staff, so it is tried last, when
  // the notes follow each other and both slur ends are free. If it refuses, the plain tie link is
  // made instead.
  const SymbolAttributeRecord* ra = GetSymbolAttributeRecordPtr(staff, a);
  const SymbolAttributeRecord* rb = GetSymbolAttributeRecordPtr(staff, b);
  if (!following || (ra && ra->slur.ends.outId) || (rb && rb->slur.ends.inId) ||
      !ConnectElements(staff, a, staff, b, kLinkSlur)) {
    ConnectElements(staff, a, staff, b, kLinkTie);
    return;
  }
  const StaffSymbol* sa = GetStaffSymbol(staff, a);
  const StaffSymbol* sb = GetStaffSymbol(staff, b);
  const bool down = (sa->flags & kStemDown) != 0;
  // The record is asked for again, because ra was read before the link was made and is null for a
  // note that had no attributes then.
  if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, a))
    SetSlurShapeDefaults(&r->slur, down, GetNoteDotCount(staff, a), down, (sb->flags & kStemDown) != 0,
                         (sa->flags & chordNext) != 0, 0);
}

// The tied note at noteTick joins the one of its pitch waiting at
// waitingTick, so the sound is struck once: lone notes and members of
// chords alike, each member on its own. A tie that cannot join (a rest or
// another note between) stays a drawn link. Returns the tick the held
// sound starts from.
int32_t JoinTiedNote(StaffHandle staff, int32_t waitingTick, int32_t noteTick, int32_t pitch) {
  const int32_t waiting = FindNoteAt(staff, waitingTick, pitch);
  const int32_t result = FindNoteAt(staff, noteTick, pitch);
  // Both symbols must exist and differ. They are the same one when the waiting tick equals the
  // note's own tick, and a note cannot be joined to itself. Returning noteTick tells the caller
  // that nothing was joined.
  if (waiting < 0 || result < 0 || waiting == result) return noteTick;
  // Worked out before any joining, since a merge changes the lengths and indexes it rests on. The
  // sum is made in 64 bits, so a long note at a late tick cannot overflow it.
  const bool following = int64_t{waitingTick} + GetStaffSymbol(staff, waiting)->duration == noteTick;
  if (IsLoneSymbol(staff, waiting) && IsLoneSymbol(staff, result)) {
    MergeTiedNotes(staff, waiting, result);
    // Success is read from the staff itself: when no symbol of this pitch starts at noteTick any
    // more, the second note has gone into the first, and the sound now starts at waitingTick.
    if (FindNoteAt(staff, noteTick, pitch) < 0) return waitingTick;
  } else if (LinkTiedNotes(staff, waiting, result)) {
    if (FindNoteAt(staff, noteTick, pitch) < 0) return waitingTick;
  }
  // The attempt above may have moved symbols, so both indexes are looked up afresh before the
  // drawn tie is made.
  const int32_t from = FindNoteAt(staff, waitingTick, pitch), to = FindNoteAt(staff, noteTick, pitch);
  if (from >= 0 && to >= 0 && from != to) TieNotes(staff, from, to, following);
  return noteTick;
}

// The ties kept while a chord was read, now that every member is in.
void JoinChordTies(AbcPartRecord* record, StaffHandle staff) {
  if (record->chordTies.empty()) return;
  const std::vector<AbcPartRecord::ChordTie> ties = std::move(record->chordTies);
  // The list is emptied before the staff is checked, so ties that cannot be joined for want of a
  // staff are dropped and do not turn up again in the next chord.
  record->chordTies.clear();
  if (!staff) return;
  for (const AbcPartRecord::ChordTie& tie : ties) {
    const int32_t held = JoinTiedNote(staff, tie.waitingTick, tie.noteTick, tie.pitch);
    // An unchanged tick means the tie stayed a drawn link, so this member still sounds from its
    // own start and chordHeld is already right. Otherwise the earlier tick is written back, and
    // TieAbcChord can carry the same sound on into a third chord.
    if (held == tie.noteTick) continue;
    for (size_t i = 0; i < record->chordPitches.size() && i < record->chordHeld.size(); ++i)
      if (record->chordPitches[i] == tie.pitch) record->chordHeld[i] = held;
    // A tie written inside the chord ("[C-E]") waits from the held sound.
    if (record->tieTick[tie.pitch] == tie.noteTick) record->tieTick[tie.pitch] = held;
  }
}

bool HasRepeatStart(ScoreHandle score, int32_t bar) {
  // Kind and sign are taken from the template that AddJumpMark uses for number 3, so a start mark
  // added here is recognised later. The callers ask first in order not to put a second start on
  // the same bar.
  const JumpMark& start = GetJumpMarkTemplate(3);
  const JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i)
    if (marks[i].bar == bar && marks[i].kind == start.kind && marks[i].sign == start.sign) return true;
  return false;
}

void AddBarMark(AbcPartRecord* record, int32_t templateIndex) {
  AddJumpMark(AbcScore(record), templateIndex, record->tick, true);
}

// A short bar (a pick-up, a bar cut by a repeat) takes its own length but
// shows the tune's meter, as ABC engravers draw it: the shown numbers are
// the meter in force, the counted ones the bar's.
void SetSignatureAt(ScoreHandle score, int32_t measure, int32_t numerator, int32_t denominator, const TimeSignature& from) {
  TimeSignature s = from;
  s.numerator = static_cast<int16_t>(numerator);
  s.denominator = static_cast<int16_t>(denominator);
  s.byte1 = 1;
  // The accents copied from the old meter fit its own count of beats, so they are made again for
  // the bar's count.
  MakeBeatAccentSet(numerator, s.accents);
  ApplyStructuralChange(score, measure, &s, 0, false);
}

}  // namespace

ScoreHandle AbcScore(const AbcPartRecord* record) { return record->document->currentScore; }

StaffHandle AbcCurrentStaff(const AbcPartRecord* record) {
  ScoreHandle score = AbcScore(record);
  // Null stands for "no staff to write to". FlushAbcNote goes on without one and still counts the
  // time, while HandleAbcBarLine gives up.
  if (!score || record->staffIndex < 0 || record->staffIndex >= (*score)->staffCount) return nullptr;
  return (*score)->staves[record->staffIndex];
}

void EnsureAbcStaffInstrument(StaffHandle staff) {
  if (!staff || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const int16_t index = (*staff)->instrumentIndex;
  const InstrumentRecord* record = GetScoreInstrument(score, index);
  bool shared = false;
  // An instrument is shared when another staff of the score has the same index. A staff keeps its
  // instrument when that is in use and not shared; otherwise it gets one of its own, so that a
  // later change of sound stays on this staff.
  for (int32_t i = 0; i < (*score)->staffCount && !shared; ++i)
    shared = (*score)->staves[i] != staff && (*(*score)->staves[i])->instrumentIndex == index;
  if (record && record->used && !shared) return;
  if (!CreateStaffInstrument(staff)) return;
  // As the MIDI import's: the sampled synthesizer plays it.
  if (InstrumentRecord* created = GetScoreInstrument(score, (*staff)->instrumentIndex))
    created->deviceKind = MakeTag("obsn");
}

bool AbcWritesScoreMarks(const AbcPartRecord* record) {
  // Meter changes, repeats and endings belong to the whole score, so one voice has to write them
  // or each voice would add its own copy. With at most one staff made, a voice of 0 or below
  // writes them; with more staves, voice 0 alone does.
  return record->voice <= 0 && record->staffCreationCount <= 1 ? true : record->voice == 0;
}

void RestoreAbcMeter(AbcPartRecord* record, bool reached) {
  // The caller decides what counts as reached. FlushAbcNote restores the meter for a note that
  // starts at restoreTick or later, while HandleAbcBarLine wants the tick to be past it, so two
  // bar lines on one tick do not bring the meter back before there is music for it.
  if (!record->meterToRestore || !reached) return;
  // Cleared before the change is made, so one short bar leads to one restoration.
  record->meterToRestore = false;
  ApplyStructuralChange(AbcScore(record), record->restoreMeasure, &record->restoreSignature, 0, true);
}

void ResetAbcTemplate(AbcPartRecord* record) {
  InitStaffSymbol(&record->templ, 60, record->defaultLength);
  record->pending = false;
}

void ResetAbcAlterations(AbcPartRecord* record) {
  StaffHandle staff = AbcCurrentStaff(record);
  if (!staff) return;
  KeyRecord key{};
  GetKeyAtTime(staff, record->tick, &key);
  // Reads the key in force at the current tick, which drops the accidentals written in the bar
  // just ended. A 2 in the key is taken as natural here, since the switch in StartAbcNote has no
  // case for it.
  for (int32_t i = 0; i < 7; ++i) record->alterations[i] = key.alterations[i] == 2 ? 0 : key.alterations[i];
}

void StartAbcNote(AbcPartRecord* record, int32_t semitone) {
  // The note before goes to the staff first. That call puts the template back to its defaults, so
  // anything set on the new note earlier would be lost.
  FlushAbcNote(record);
  record->pending = true;
  int32_t pitch = 60 + semitone;
  // The double modulo keeps the class within 0 to 11 for a negative pitch too. An F is 60 + 5 =
  // 65, class 5, letter 3; if alterations[3] is 1, the note becomes 66.
  const int32_t letter = kLetterOfClass[((pitch % 12) + 12) % 12];
  StaffSymbol& t = record->templ;
  const int32_t written = pitch;
  record->noteAccidental = record->accidentalMode != 0;
  switch (record->accidentalMode) {
    case 0:
      t.voice = 2;
      if (record->alterations[letter] == 1) ++pitch;
      else if (record->alterations[letter] == 3) --pitch;
      else if (record->alterations[letter] == kAbcDoubleSharp) pitch += 2;
      else if (record->alterations[letter] == kAbcDoubleFlat) pitch -= 2;
      break;
    case 1:
      // Double accidentals hold through the bar like single ones.
      record->alterations[letter] = kAbcDoubleFlat;
      pitch -= 2;
      break;
    case 2:
      record->alterations[letter] = 3;
      t.voice = 3;
      --pitch;
      break;
    case 3:
      record->alterations[letter] = 0;
      t.voice = 0;
      break;
    case 4:
      record->alterations[letter] = 1;
      t.voice = 1;
      ++pitch;
      break;
    default:
      record->alterations[letter] = kAbcDoubleSharp;
      pitch += 2;
      break;
  }
  // The semitones added by the key or the accidental. FlushAbcNote subtracts them again to get the
  // plain letter's pitch, with any octave marks still counted in.
  record->noteAlteration = pitch - written;
  // Octave marks move the pitch afterwards; it is kept wide until the note is added.
  t.readerWord = static_cast<uint16_t>(pitch + 1000);
  // A written accidental is used up by one note. What lasts for the rest of the bar is kept in
  // alterations.
  record->accidentalMode = 0;
}

// Finishes the waiting note in a fixed order: settle pitch and length, add the symbol, move the
// tick, then hang slurs, grace notes, decorations and ties on the added symbol. With nothing
// pending it still resets the template and applies a waiting broken rhythm, so callers may call it
// at any event.
void FlushAbcNote(AbcPartRecord* record) {
  StaffSymbol& t = record->templ;
  StaffHandle staff = AbcCurrentStaff(record);
  // The meter after a short bar comes back before the note is added, so the note already finds the
  // right measures.
  if (record->pending) RestoreAbcMeter(record, record->tick >= record->restoreTick);
  if (record->pending) {
    // A single note has its share of a broken rhythm in currentDuration already. Without this
    // reset a later chord would take the same share again.
    if (!record->chord) record->brokenNextNumerator = record->brokenNextDenominator = 1;
    // StartAbcNote stored the pitch with 1000 added, so one below zero fits the unsigned word: -5
    // waits as 995. A rest is known by the template's pitch of -1.
    int32_t pitch = t.pitch == -1 ? -1 : static_cast<int32_t>(t.readerWord) - 1000;
    const int32_t letter = pitch - record->noteAlteration;
    if (pitch >= 0 && !record->graceMode && !record->noteAccidental) {
      // A note tied from the bar before, written without an accidental,
      // keeps the tied note's ("=F6-|F2" holds the F natural).
      const int32_t below = staff && (*staff)->kind == 9 ? 12 : 0;
      // The tie tables are indexed by the pitch as the staff stores it, which is 12 lower on a
      // staff of kind 9.
      const int32_t at = pitch - below;
      if (at >= 0 && at <= 127 && record->tieTick[at] < 0)
        for (int32_t d = -2; d <= 2; ++d)
          if (d != 0 && at + d >= 0 && at + d <= 127 && record->tieTick[at + d] >= 0 &&
              record->tieEvent[at + d] == record->noteEvents && record->tieLetter[at + d] == letter) {
            // For "=F6-|F2" in a key with F sharp, the second note arrives as 66 with letter 65. A
            // tie waits at 65 with the same letter, and no note event has been counted since, so d
            // = -1 brings the pitch to 65 and the tie can join.
            pitch += d;
            break;
          }
    }
    if (record->graceMode) {
      // Grace notes are put aside as bare pitches, ten at most, and take no time. They are
      // attached to the next note that reaches the staff.
      if (record->graceCount < 10 && pitch >= 0 && pitch <= 127) record->gracePitches[record->graceCount++] = static_cast<int16_t>(pitch);
      record->pending = false;
      record->currentDuration = record->defaultLength;  // a grace note's length is its own
      return;
    }
    int64_t duration = record->currentDuration;
    if (record->chord) duration = duration * record->chordNumerator / std::max<int64_t>(1, record->chordDenominator);
    // A chord counts once in a tuplet; each of its notes takes the ratio.
    uint8_t ratio = 0x11;
    // The first member of a chord takes one place of the tuplet and its ratio is kept in
    // chordRatio. The members after it reuse that ratio and leave tupletLeft alone, so a chord of
    // three notes does not use up a whole triplet.
    if (record->chord && record->chordMembers > 0) {
      ratio = record->chordRatio;
    } else if (record->tupletLeft > 0) {
      --record->tupletLeft;
      ratio = record->tupletRatio;
      if (record->tupletLeft == 0) record->tupletRatio = 0x11;
    }
    if (record->chord && record->chordMembers == 0) record->chordRatio = ratio;
    if (ratio != 0x11) {
      if (duration <= 0) {
        // durationOk is set to 1 at the start of an import and cleared here, so the message comes
        // once and not for each bad note.
        if (GetAbcReader().durationOk == 1) SendAbcMessage(0, kDurationMessage);
        GetAbcReader().durationOk = 0;
        duration = 40320;
      }
      // The low four bits divide and the high four multiply. With a ratio of 0x23, p is 3 and q is
      // 2, so 20160 becomes 2 * 20160 / 3 = 13440.
      const int32_t p = ratio & 15, q = ratio >> 4;
      if (p > 0) duration = q * duration / p;
    }
    t.flags2 = static_cast<uint16_t>((t.flags2 & 0xFF00) | ratio);
    // A length of at least 1 keeps the symbol from being empty and makes the tick move on.
    duration = std::clamp<int64_t>(duration, 1, kAbcMaxDuration);
    t.duration = static_cast<uint32_t>(duration);
    if (duration >= 40320 || pitch < 0) {
      t.flags &= static_cast<uint16_t>(~kBeamedToNext);
      if (staff) {
        // The beam has to be cut at its other end as well. Padding is skipped, since the symbol
        // that beams to this one may stand before it.
        const int32_t last = LastNonFiller(staff);
        if (last >= 0) GetStaffSymbol(staff, last)->flags &= static_cast<uint16_t>(~kBeamedToNext);
      }
    }
    StaffSymbol copy = t;
    // The shifted pitch is a working value of the reader, so the copy that goes to the staff
    // leaves without it.
    copy.readerWord = 0;
    // On a sung staff each note gets this one length whatever the text says. The tick below moves
    // by the copy's length, so the positions follow it too.
    if (record->sungStaffMode) copy.duration = 20160;
    int32_t shown = pitch;
    if (staff && (*staff)->kind == 9 && shown >= 0) shown -= 12;
    int32_t result = -1;
    // Pitches the score cannot hold are dropped; their time is kept.
    const bool playable = pitch < 0 || (shown >= 0 && shown <= 127);
    // A rest on a drum staff, a pitch out of range or a missing staff adds nothing and leaves
    // result at -1. The code below still moves the tick, so the music after it stays in place.
    if (staff && playable && !(pitch < 0 && (*staff)->kind == kDrumStaff)) {
      copy.pitch = static_cast<int8_t>(shown);
      copy.playPitch = static_cast<uint8_t>(shown < 0 ? 0 : shown);
      copy.flags &= static_cast<uint16_t>(~chordNext);
      result = AddSymbolToStaff(staff, &copy, record->tick, 0);
    }
    // Kept because the tick moves on below, while the ties and the stem still need the place where
    // this note starts.
    const int32_t noteTick = record->tick;
    const int32_t d = static_cast<int32_t>(copy.duration);
    if (record->chord) {
      // The members of a chord are all added at one tick. The chord lasts as long as its first
      // member, and CloseAbcChord moves the tick by that length.
      if (record->chordMembers == 0) record->chordFirst = d;
      if (record->chordMembers < 1000) ++record->chordMembers;
      if (pitch >= 0 && record->chordPitches.size() < 128) {
        record->chordPitches.push_back(static_cast<int16_t>(shown));
        record->chordLetters.push_back(static_cast<int16_t>(letter));
        record->chordHeld.push_back(noteTick);
      }
    } else {
      // A chord of the older "+...+" form ends with this note.
      const int32_t advance = record->chordMembers > 0 ? record->chordFirst : d;
      // The sum is made in 64 bits and held to 1 << 30, so ticks stay well within 32 bits however
      // long the text is.
      record->tick = static_cast<int32_t>(std::min<int64_t>(int64_t{record->tick} + advance, int64_t{1} << 30));
      ++record->noteEvents;
      record->chordMembers = 0;
      record->chordJustClosed = false;
    }
    if (result >= 0 && staff) {
      StaffSymbol* added = GetStaffSymbol(staff, result);
      // One beam serves the whole chord. When this note does not beam on, the members added before
      // it, which are linked by chordNext, lose their beam flag as well.
      if (!(t.flags & kBeamedToNext))
        for (int32_t i = result - 1; i >= 0 && (GetStaffSymbol(staff, i)->flags & chordNext); --i)
          GetStaffSymbol(staff, i)->flags &= static_cast<uint16_t>(~kBeamedToNext);
      if (!record->sungStaffMode) {
        const StaffSymbol* previous = result > 0 ? GetStaffSymbol(staff, result - 1) : nullptr;
        // Within a chord or a beam the stem follows the symbol before. Any other note asks the
        // staff's NoteY, whose flag 0x80 means stem down, and a rest beamed to the note then takes
        // the note's direction.
        if (previous && previous->pitch >= 0 && (previous->flags & (chordNext | kBeamedToNext))) {
          added->flags = static_cast<uint16_t>((added->flags & ~kStemDown) | (previous->flags & kStemDown));
        } else if ((*staff)->kindHandlers.NoteY && pitch >= 0) {
          uint8_t flags = 0;
          (*staff)->kindHandlers.NoteY(staff, noteTick, 0, added, &flags);
          // NoteY has been given the staff in between, so the symbol is fetched again before it is
          // written to.
          added = GetStaffSymbol(staff, result);
          if (flags & 0x80) added->flags |= kStemDown;
          else added->flags &= static_cast<uint16_t>(~kStemDown);
          if (previous && previous->pitch == -1 && (previous->flags & kBeamedToNext)) {
            StaffSymbol* rest = GetStaffSymbol(staff, result - 1);
            rest->flags = static_cast<uint16_t>((rest->flags & ~kStemDown) | (added->flags & kStemDown));
          }
        }
      }
      const bool stemDown = (GetStaffSymbol(staff, result)->flags & kStemDown) != 0;
      const uint32_t staffIndex = static_cast<uint32_t>((*staff)->index);
      if (record->slurStartPending) {
        // The staff index in the upper part keeps the link numbers of different staves apart. On
        // staff 1 with the counter at 3, the slur gets 65536 + 3 = 65539.
        SetElementLinkOut(staff, result, staffIndex * 65536 + record->slurCounter, nullptr, kLinkSlur);
        ++record->slurCounter;
        if (stemDown) SetSlurShape(staff, result, 4, -4, 500, -1000, 4, -4);
        else SetSlurShape(staff, result, 4, 4, 500, 1000, 4, 4);
        // The new link's block is blank: without the usual line width the
        // page draws no slur at all.
        SlurBlock usual{};
        GetDefaultSlurShape(&usual);
        SetSlurThickness(staff, result, usual.thickness);
        SetSlurStyle(staff, result, kAbcSlurStyle);
        ++record->openSlurs;
        record->slurStartPending = false;
      }
      if (record->slurEndPending) {
        // The number is found from the count of open slurs, which already includes one started on
        // this same note. With slur 3 open and slur 4 started here, the counter is 5 and two are
        // open, so 5 - 2 ends slur 3. An end with nothing open is ignored.
        if (record->openSlurs > 0) {
          SetElementLinkIn(staff, result,
                           staffIndex * 65536 + record->slurCounter - static_cast<uint32_t>(record->openSlurs), nullptr,
                           kLinkSlur);
          --record->openSlurs;
        }
        record->slurEndPending = false;
        // Set after the start block has run, so the new slur begins at the next symbol and not at
        // this one.
        if (record->sungStaffMode) record->slurStartPending = true;
      }
      // Each grace note is stored as its distance from the main note: a grace note of 69 before a
      // 67 becomes 2.
      for (int32_t g = 0; g < record->graceCount; ++g)
        AddSymbolMarkSlot(staff, result, 0, static_cast<int8_t>(record->gracePitches[g] - pitch), 2, false, -1);
      record->graceCount = 0;
      AddDecorations(record, staff, result, stemDown);
      if (pitch >= 0 && shown >= 0 && shown <= 127) {
        int32_t heldTick = noteTick;
        if (record->tieTick[shown] >= 0) {
          // Inside a chord the tie is only noted down. Joining now would merge symbols at this
          // tick while further members are still to be added.
          if (record->chord) {
            if (record->chordTies.size() < 128) record->chordTies.push_back({record->tieTick[shown], noteTick, static_cast<int16_t>(shown)});
          } else {
            heldTick = JoinTiedNote(staff, record->tieTick[shown], noteTick, shown);
          }
          record->tieTick[shown] = -1;
        }
        if (record->tiePending) {
          // The start of the held sound is kept, not this note's own tick. For three tied notes at
          // 0, 100 and 200, the second joins the first and waits as 0, so the third can find it
          // there.
          record->tieTick[shown] = heldTick;
          record->tieLetter[shown] = static_cast<int16_t>(letter);
          record->tieEvent[shown] = record->noteEvents;
          record->tiePending = false;
        }
      }
    } else {
      // No symbol was added, so whatever waited for it is dropped and does not land on a later,
      // unrelated note.
      record->graceCount = 0;
      record->slurStartPending = record->slurEndPending = record->tiePending = false;
    }
    // The older "+...+" chord ends with this note.
    if (!record->chord) JoinChordTies(record, staff);
    std::memset(record->decorations, 0, sizeof record->decorations);
    record->currentDuration = record->defaultLength;
  }
  t.velocity = 64;
  t.voice = 2;
  t.playPercent = 100;
  t.pitch = 60;
  if (record->brokenDivisor != 0) {
    // The second half of a broken rhythm. After one ">" the multiplier is 1 and the divisor 2, so
    // a following length of 20160 becomes 10080. The same fraction is kept in brokenNext for the
    // case that a chord comes next.
    record->currentDuration = static_cast<int32_t>(int64_t{record->brokenMultiplier} * record->currentDuration / record->brokenDivisor);
    record->brokenNextNumerator = record->brokenMultiplier;
    record->brokenNextDenominator = record->brokenDivisor;
    record->brokenDivisor = 0;
  }
  record->pending = false;
  // Notes beam on by default. Whatever ends a beam has to clear the flag before the note is
  // flushed, as HandleAbcBarLine does.
  t.flags |= kBeamedToNext;
}

void OpenAbcChord(AbcPartRecord* record, const std::string& text, size_t at) {
  FlushAbcNote(record);
  record->chord = true;
  record->chordMembers = 0;
  record->chordFirst = 0;
  record->chordPitches.clear();
  record->chordLetters.clear();
  record->chordHeld.clear();
  record->chordTies.clear();
  record->chordJustClosed = false;
  record->chordTick = record->tick;
  record->chordNumerator = record->chordDenominator = 1;
  record->chordSuffixEnd = 0;
  // The length behind the closing bracket applies to every member, but the members are added
  // before the reader gets there, so it is read ahead. For "[CE]3/2" the factors become 3 and 2.
  // Without a closing bracket before a bar line, line end or further "[", they stay 1 and
  // chordSuffixEnd stays 0.
  size_t close = at + 1;
  while (close < text.size() && text[close] != ']' && text[close] != '|' && text[close] != '\\' &&
         text[close] != '\n' && text[close] != '[')
    ++close;
  if (close >= text.size() || text[close] != ']') return;
  size_t i = close + 1;
  int64_t numerator = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    numerator = std::min<int64_t>(numerator * 10 + (text[i] - '0'), 100000);
    ++i;
  }
  int64_t denominator = 1;
  while (i < text.size() && text[i] == '/' && denominator < 100000) {
    ++i;
    int64_t d = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      d = std::min<int64_t>(d * 10 + (text[i] - '0'), 100000);
      ++i;
    }
    // A slash without a number halves, so "/" gives 2, "//" gives 4 and "/3" gives 3.
    denominator *= d > 0 ? d : 2;
  }
  record->chordNumerator = numerator > 0 ? numerator : 1;
  record->chordDenominator = denominator;
  // A broken rhythm before the chord lengthens or shortens each of its notes.
  record->chordNumerator *= record->brokenNextNumerator;
  record->chordDenominator *= record->brokenNextDenominator;
  record->brokenNextNumerator = record->brokenNextDenominator = 1;
  // The flush above may have put the broken rhythm into currentDuration already. It is in the
  // chord's factors now, so the length goes back to the default or the members would take it
  // twice.
  record->currentDuration = record->defaultLength;
  // One after it ("[CE]>[DF]") too, and the next note or chord takes the rest.
  record->chordBroken = 0;
  if (i < text.size() && (text[i] == '>' || text[i] == '<')) {
    const char mark = text[i];
    int32_t count = 0;
    while (i < text.size() && text[i] == mark) ++count, ++i;
    const int64_t f = int64_t{1} << std::min(count, kAbcMaxBrokenMarks);
    // With one ">" f is 2, and the chord takes 3/2 of its length; with one "<" it takes 1/2. The
    // signed count is kept so that CloseAbcChord can give the remainder to what follows.
    if (mark == '>') record->chordNumerator *= 2 * f - 1;
    record->chordDenominator *= f;
    record->chordBroken = mark == '>' ? count : -count;
  }
  record->chordSuffixEnd = i;
}

void CloseAbcChord(AbcPartRecord* record) {
  if (!record->chord) return;
  // The last member is flushed while the chord flag is still set, so it lands on the chord's tick.
  // Ties are joined next, and after that the tick moves by the first member's length.
  FlushAbcNote(record);
  record->chord = false;
  JoinChordTies(record, AbcCurrentStaff(record));
  if (record->chordMembers > 0) {
    record->tick = static_cast<int32_t>(std::min<int64_t>(int64_t{record->tick} + record->chordFirst, int64_t{1} << 30));
    ++record->noteEvents;
    record->chordJustClosed = true;
  }
  record->chordMembers = 0;
  record->chordNumerator = record->chordDenominator = 1;
  if (record->chordBroken != 0) {
    const int32_t marks = std::min(std::abs(record->chordBroken), kAbcMaxBrokenMarks);
    const int32_t f = 1 << marks;
    // What follows gets the other part of the pair: 1/2 after one ">", 3/2 after one "<". A single
    // note takes it from currentDuration, a chord from these two factors.
    record->brokenNextNumerator = record->chordBroken > 0 ? 1 : 2 * f - 1;
    record->brokenNextDenominator = f;
    record->currentDuration = static_cast<int32_t>(record->brokenNextNumerator * record->defaultLength / f);
    record->chordBroken = 0;
  }
}

bool TieAbcChord(AbcPartRecord* record) {
  // The pitches of a closed chord stay in the record until the next one opens, so a tie written
  // behind the bracket can still reach them. While a note is pending, or after a single note,
  // nothing is changed and false is returned.
  if (record->pending || !record->chordJustClosed) return false;
  for (size_t i = 0; i < record->chordPitches.size(); ++i)
    if (const int16_t pitch = record->chordPitches[i]; pitch >= 0 && pitch <= 127) {
      record->tieTick[pitch] = i < record->chordHeld.size() ? record->chordHeld[i] : record->chordTick;
      record->tieLetter[pitch] = record->chordLetters[i];
      record->tieEvent[pitch] = record->noteEvents;
    }
  return true;
}

void ApplyAbcBrokenRhythm(AbcPartRecord* record, int32_t count) {
  const int32_t marks = std::min(std::abs(count), kAbcMaxBrokenMarks);
  if (marks == 0) return;
  const int32_t f = 1 << marks;
  const int64_t d = record->currentDuration;
  if (count > 0) {
    // For ">>" f is 4: a length of 20160 becomes 20160 * 7 / 4 = 35280, and the next note gets
    // 1/4, which is 5040. "<" swaps the shares, so together the two notes last as long as before.
    record->currentDuration = static_cast<int32_t>(d * (2 * f - 1) / f);
    record->brokenMultiplier = 1;
  } else {
    record->currentDuration = static_cast<int32_t>(d / f);
    record->brokenMultiplier = static_cast<int16_t>(2 * f - 1);
  }
  record->brokenDivisor = static_cast<int16_t>(f);
}

void StartAbcOverlay(AbcPartRecord* record) {
  if (record->chord) CloseAbcChord(record);
  FlushAbcNote(record);
  // An overlay goes back to the start of the bar and writes over the same time. The furthest tick
  // is remembered, but the first overlay of a bar takes the current tick as it is, since the
  // stored value may come from an earlier bar.
  record->overlayEndTick = record->overlay ? std::max(record->overlayEndTick, record->tick) : record->tick;
  record->overlay = true;
  record->tick = record->lastBarTick;
  record->tupletLeft = 0;
  record->tupletRatio = 0x11;
}

void EndAbcOverlay(AbcPartRecord* record) {
  if (!record->overlay) return;
  FlushAbcNote(record);
  // The bar ends where its longest voice ends, so a short overlay does not pull the next bar
  // forward.
  record->tick = std::max(record->tick, record->overlayEndTick);
  record->overlay = false;
}

void HandleAbcBarLine(AbcPartRecord* record, int32_t code) {
  ScoreHandle score = AbcScore(record);
  StaffHandle staff = AbcCurrentStaff(record);
  if (!score || !staff) return;
  // Cleared before the flush, so the bar's last note is not beamed across the bar line. The tick
  // is final only after the flush and the end of an overlay, and the bar's length is measured
  // after both.
  record->templ.flags &= static_cast<uint16_t>(~kBeamedToNext);
  FlushAbcNote(record);
  EndAbcOverlay(record);
  RestoreAbcMeter(record, record->tick > record->restoreTick);
  // Two ticks past the last bar line, the search lands inside the bar just read and not on its
  // edge.
  const int32_t m = FindMeasureAtTime(score, record->lastBarTick + 2);
  const int32_t elapsed = record->tick - record->lastBarTick;
  if (elapsed > 0 && elapsed != GetMeasureDuration(score, m)) {
    TimeSignature old{};
    GetMeasureTimeSignature(score, m, &old);
    int32_t d = old.denominator > 0 ? old.denominator : 4;
    if (elapsed % (kWholeTicks / d) != 0)
      // Up to 64ths: a short bar of 13/16 is a bar of its own, not one
      // padded with a rest the tune has not.
      for (int32_t k = 2; k <= 64; ++k)
        if (elapsed % (kWholeTicks / k) == 0) {
          d = k;
          break;
        }
    const int32_t unit = kWholeTicks / d;
    if (elapsed % unit == 0) {
      // A pick-up of one quarter in 4/4 fits the meter's own unit: the numerator is 1 and the bar
      // becomes 1/4. Where the unit does not fit, the smallest k that divides the bar evenly is
      // used.
      const int32_t numerator = elapsed / unit;
      if (AbcWritesScoreMarks(record) && record->staffIndex <= 1 && numerator <= 64) {
        SetSignatureAt(score, m, numerator, d, old);
        // The old meter is not put back at once. It waits until music reaches the next measure,
        // which RestoreAbcMeter is told by the tick.
        record->meterToRestore = true;
        record->restoreMeasure = m + 1;
        record->restoreTick = record->tick;
        record->restoreSignature = old;
      }
    } else {
      // Only an underfull bar is filled; an overfull one keeps its notes.
      const int32_t fill = GetMeasureDuration(score, FindMeasureAtTime(score, record->tick)) - elapsed;
      if (fill > 0) {
        StaffSymbol rest;
        InitStaffSymbol(&rest, -1, fill);
        // In the first bar the missing time goes in front, so the notes stay against the bar line;
        // in later bars it goes behind them. For a measure that starts at 0 the place of -1 is
        // raised to 0 below.
        const int32_t at = record->barCount == 0 ? GetMeasureStartTime(score, m) - 1 : record->tick;
        AddSymbolToStaff(staff, &rest, std::max(0, at), 1);
        record->tick += fill;
      }
    }
  }
  if (record->chord) JoinChordTies(record, staff);
  record->chord = false;
  if (AbcWritesScoreMarks(record)) {
    // Any code above 0 ends an open ending, and its end mark is added before the mark of the bar
    // line itself.
    if (code > 0 && record->endingOpen) {
      AddBarMark(record, 10);
      record->endingOpen = false;
    }
    switch (code) {
      case 2: AddBarMark(record, 6); break;
      case 3: AddBarMark(record, 1); break;
      case 4: AddBarMark(record, 2); break;
      case 5:
        // The start of an implicit repeat is written when its end turns up, because until then
        // nobody knows that the section repeats. At tick 0 no start mark is added.
        if (record->openRepeats > 0 && record->implicitRepeat && record->sectionStartTick > 0) {
          const int32_t bar = FindMeasureAtTime(score, record->sectionStartTick);
          if (!HasRepeatStart(score, bar)) AddJumpMark(score, 3, record->sectionStartTick, true);
        }
        record->implicitRepeat = false;
        if (record->openRepeats > 0) AddBarMark(record, 4);
        AddBarMark(record, 3);
        if (record->openRepeats == 0) record->openRepeats = 1;
        break;
      case 6:
        // One repeat is open at a time: a "|:" takes the place of the
        // implicit one from the part's start, so a later ":|" after a
        // closed repeat goes back only to that repeat's end.
        record->implicitRepeat = false;
        record->openRepeats = 1;
        AddBarMark(record, 3);
        break;
      case 7: {
        const int32_t completed = FindMeasureAtTime(score, record->tick) - 1;
        // If the measure just completed already carries a mark of class 5, this repeat end is
        // passed over and does not add another.
        if (completed >= 0 && FindJumpMarkOfClass(score, 5, completed) >= 0) break;
        if (record->openRepeats > 0) {
          // A part played after another repeats from its own start.
          if (record->implicitRepeat && record->sectionStartTick > 0) {
            const int32_t bar = FindMeasureAtTime(score, record->sectionStartTick);
            if (!HasRepeatStart(score, bar)) AddJumpMark(score, 3, record->sectionStartTick, true);
          }
          record->implicitRepeat = false;
          AddBarMark(record, 4);
          --record->openRepeats;
        } else {
          // Back to the section's start, not always the tune's: after a
          // first part with its endings, repeating from bar 0 never ends.
          const int32_t from = record->sectionStartTick;
          const int32_t bar = FindMeasureAtTime(score, from);
          if (!HasRepeatStart(score, bar)) AddJumpMark(score, 3, from, true);
          AddBarMark(record, 4);
        }
        break;
      }
      case 8:
        // Handled like code 7, except that an existing class 5 mark does not stop it and the
        // section start below is left alone.
        if (record->openRepeats > 0) {
          if (record->implicitRepeat && record->sectionStartTick > 0) {
            const int32_t bar = FindMeasureAtTime(score, record->sectionStartTick);
            if (!HasRepeatStart(score, bar)) AddJumpMark(score, 3, record->sectionStartTick, true);
          }
          record->implicitRepeat = false;
          AddBarMark(record, 4);
          --record->openRepeats;
        } else {
          const int32_t from = record->sectionStartTick;
          const int32_t bar = FindMeasureAtTime(score, from);
          if (!HasRepeatStart(score, bar)) AddJumpMark(score, 3, from, true);
          AddBarMark(record, 4);
        }
        break;
      default:
        if (code < 0) {
          // A negative code is the number of an ending: -1 sets the first flag, -2 the second. A
          // mark of class 1 already on the bar is used again, so two numbers at one place share
          // it. A new mark has its flags cleared first, so none come over from the template.
          const int32_t n = -code;
          const int32_t bar = FindMeasureAtTime(score, record->tick);
          int32_t index = FindJumpMarkOfClass(score, 1, bar);
          if (index < 0) {
            index = AddJumpMark(score, 9, record->tick, true);
            if (index >= 0) std::memset(GetJumpMarks(score)[index].endingFlags, 0, kJumpMarkEndings);
          }
          if (index >= 0 && n <= kJumpMarkEndings) GetJumpMarks(score)[index].endingFlags[n - 1] = 1;
          record->endingOpen = true;
        }
        break;
    }
  }
  // Outside the test above, so voices that write no marks keep their section start as well.
  if (code == 2 || code == 4 || code == 5 || code == 7) record->sectionStartTick = record->tick;
  ++record->barCount;
  record->lastBarTick = record->tick;
  // Comes last because it reads the key at the current tick, which the filling above may have
  // moved.
  ResetAbcAlterations(record);
}
