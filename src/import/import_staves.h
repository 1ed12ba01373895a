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

