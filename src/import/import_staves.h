// Finishing imported staves: the staves an importer wrote with exact note
// times become readable notation. The drum channel splits into one drum
// staff per sound, every staff's rhythm is re-notated, and each standard
// staff gets the clef its range asks for.
#pragma once
#include <cstdint>

#include "score/document_record.h"
#include "score/staff_record.h"

// Splits the drum staves, re-notates and chooses clefs on the document's
// current score; 1, or 0 without a score. `split` (when given) hears of
// every drum staff made from a staff, so an importer can carry its own
// records of the staff over.
using SplitStaffProc = void (*)(StaffHandle from, StaffHandle to, void* context);
int16_t FinishImportedStaves(DocumentRecord* document, SplitStaffProc split = nullptr, void* context = nullptr);
// The General MIDI name of a percussion key (35 to 81), or null.
const char* DrumKeyName(int32_t key);
// A standard staff with notes gets a bass clef, keeps its clef or gets a
// treble clef with an octave shift, from the mean and range of its pitches;
// one pitch on a drum instrument makes it a drum staff. Without
// `octaveTreble` a high staff keeps its clef too.
void ChooseImportClef(StaffHandle staff, bool octaveTreble = true);
// The vertical room a staff's notes (with their stems), dynamics objects and
// lyrics need: its top space (at least `minimumTop` staff units, the line
// area being 6 units), the space below, its body height and where its
// measure numbers start. A drum staff gets its fixed top space; other kinds
// stay as they are. The importers pass (4, no, yes).
void FitStaffGeometryToContent(StaffHandle staff, int32_t minimumTop, bool withDynamics, bool withStems);
// The staff size (72 dpi points, 72 usual) of an imported score of
// `staves` staves: the usual size when a system of them all fits a page of
// the document, smaller down to the size whose five lines stand
// kSmallestImportStaffMillimetres high on the page at its scale, never below:
// more staves go on to more pages instead.
constexpr double kSmallestImportStaffMillimetres = 4.0;
constexpr int32_t kUsualStaffSize = 72;
int16_t ReadableImportStaffSize(const DocumentRecord* document, int32_t staves);
// Gives the staff that size and the kind's vertical defaults at it.
void SetImportedStaffSize(StaffHandle staff, int16_t size);
// A score of more than kStavesShownWhole staves lets a system taller than a
// page go on over the next, its staves at their size rather than squeezed
// over each other, and names every staff on every system.
constexpr int32_t kStavesShownWhole = 6;
void LetLargeImportSystemsRunOn(DocumentRecord* document, int32_t staves);
// Tempo marks stand above the score's first five-line staff (the first
// staff when there is none), wherever the file's tempo track or the drum
// split left them: between two inner staves a reader does not look for them.
void GatherTempoMarksOnFirstStaff(ScoreHandle score);
// The staves holding notes (lyrics-line, tempo and audio staves not counted).
int32_t CountStavesWithNotes(ScoreHandle score);
// Gives every measure the base width factor, then widens each measure that
// holds a note drawn narrower than 32 units (72 dpi) to 16000 / width, at
// most `largest`; staves with lyrics are widened for them. The module
// importers call it with 500 and 3000.
ScoreHandle FitImportedMeasureWidths(ScoreHandle score, int32_t base, int32_t largest);
// An imported document is new today: its creation, modification and third
// dates become the current time, and it takes the default page settings
// with a footer that only numbers the pages after the first (the file names
// no owner, so no copyright line is made up for it).
void PrepareImportedDocument(DocumentRecord* document);

