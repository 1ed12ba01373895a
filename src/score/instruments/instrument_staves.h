// Staves generated for playback: a hidden expanded copy of each staff that
// holds measure-repeat signs (pitch -3 repeats the previous measure, -4 the
// previous two), tag 6. The copies are removed with the other generated
// staves before the score is shown or saved. Main thread only.
#pragma once
#include <cstdint>

#include "score/score_record.h"

constexpr int8_t kRepeatOneMeasure = -3;
constexpr int8_t kRepeatTwoMeasures = -4;
constexpr uint32_t kStandardCopyTag = 4;
constexpr uint32_t kRepeatCopyTag = 6;

// Nothing to do answers 1 (a generated, empty, silenced staff, or one
// without repeat signs); 0 when the copy could not be made in full.
int32_t ExpandMeasureRepeats(ScoreHandle score, StaffHandle staff, bool forPlayback);
// Every staff; 0 at the first failure.
int32_t ExpandMeasureRepeatsForPlayback(ScoreHandle score);
void DeleteMeasureRepeatCopies(ScoreHandle score);
void DeleteStandardInstrumentCopies(ScoreHandle score);

struct NoteRule;
struct StaffSymbol;
struct SymbolAttributeRecord;

// A note rule's action on a copied note (velocity, voice, play settings,
// mark value); 0 when the rule keeps nothing of the attribute settings.
int32_t ApplyNoteRuleAction(const NoteRule& rule, SymbolAttributeRecord* attributes, const StaffSymbol& source,
                            StaffSymbol* note);
// Inserts a copied note into a generated staff at the tick, with its own
// attribute record (links made unique on that staff); its index or -1.
int32_t InsertRuleCopy(const StaffSymbol& note, const SymbolAttributeRecord* attributes, StaffHandle staff,
                       int32_t tick);
// For playback: a hidden standard copy "%s-StdInstr" of the staff's plain
// notes and one hidden staff "%s-%s" per used note rule with an
// instrument, tag 4; 0 (after "No more mem") when a staff could not be made.
int32_t DuplicateStaffAsStandard(ScoreHandle score, StaffHandle staff, bool forPlayback);
// The measure-repeat copies, then the standard-instrument copies of every
// staff with note rules; 0 when making a copy failed.
int32_t ReapplyInstrumentSetups(ScoreHandle score);
