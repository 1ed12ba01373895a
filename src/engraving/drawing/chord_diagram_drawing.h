// Chord diagrams drawn: one fret grid (strings and frets, the nut or the
// position number, barres and dots, the string marks, the name), and the
// diagram objects placed on a staff, by ticks or by position, with their
// anchors kept while the score's measures change. Drawing goes to the
// current port at the output resolution. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/objects/chord_records.h"
#include "score/document_record.h"
#include "score/staff_record.h"

struct ObjectAnchorProcs;

// The colour and one-character label (0 none) of a coloured dot, for an
// interval above the chord's root or for a pitch class (0..11).
RGBColor DiagramIntervalColour(int32_t interval, char* label, bool* labelInWhite);
RGBColor DiagramPitchColour(int32_t pitchClass, char* label, bool* labelInWhite);
// The open pitch of diagram position s (the lowest string is position 0) on
// the neck: from the neck table, else from the necks the chord layer knows;
// -1 for a position the neck does not have.
int32_t DiagramOpenPitch(uint32_t neck, int32_t s);
// One coloured dot in rect: the pitch string s (diagram position) sounds at
// fret index k (fret k + 1; -1 open), coloured by the preference's mode;
// nothing for a neck without a definition.
void DrawDiagramDot(const DiagramEntry* diagram, int32_t k, int32_t s, bool outline, const Rect* rect);

// One fret grid within rect, clipped to it; left-handed and with coloured
// dots as the text-style preferences say. alternative: a fingering of the
// same layout drawn instead of the diagram's own (null: its own);
// transposition moves the shape by frets and its name by semitones. Colours
// are entries of the fixed colour table (0: black). Without a diagram the
// rect shows a crossed frame and "?". The port's text state, foreground,
// clip and pen position are put back and the pen size is 1 afterwards.
void DrawChordDiagramGrid(const DiagramEntry* diagram, const DiagramFingering* alternative, int16_t transposition,
                          const Rect* rect, bool withName, int16_t gridColour, int16_t fingerColour,
                          int16_t textColour, uint8_t minimumSize);
// The grid of dictionary number `number` (below 10000 global, else the staff's).
void DrawStaffChordDiagram(StaffHandle staff, int32_t number, const DiagramFingering* alternative,
                           int16_t transposition, const Rect* rect, bool withName, int16_t gridColour,
                           int16_t fingerColour, int16_t textColour, uint8_t minimumSize);
// The fret form of a staff's diagram object: the grid with its name of an
// entry the caller assembled; style is the texts' minimum size, the three
// parameters the grid, finger and text colours.
void DrawFretDiagram(const Rect* rect, const DiagramEntry* entry, uint8_t style, const uint16_t params[3]);

// The object's rectangle in the view: with viewMode 0 or more placed at that
// horizontal scroll, else its layout rectangle converted to the view (false
// when no laid-out system holds it).
bool GetStaffChordDiagramRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t viewMode,
                              Rect* out);
// Draws the objects that meet [fromTick, toTick) and the clip and are not
// hidden: a keyboard for neck 4000, a fret grid otherwise. Returns 1.
int32_t DrawStaffChordDiagrams(StaffHandle staff, const Rect* clip, int32_t viewMode, int32_t fromTick,
                               int32_t toTick);
// The staff drawing's call: x is where fromTick lies on the staff drawn. In
// the page views the objects' layout distances from there are drawn at the
// page's factor, as the page draws its measures.
void DrawChordDiagram(StaffHandle staff, const Rect* clip, int16_t x, int32_t fromTick, int32_t toTick);
// That factor (1 outside the page views).
double ChordDiagramPageFactor(ScoreHandle score);

// Nested: only the outermost save stores each object's anchor and only the
// outermost restore puts the objects back from them, keeping their widths.
void SaveDiagramAnchors(ScoreHandle score, int16_t slot);
void RestoreDiagramAnchors(ScoreHandle score, int16_t slot);
// The chord diagrams' keeper of the object anchors (score/objects/object_anchors.h).
void FillDiagramAnchorKeepers(ObjectAnchorProcs* procs);
