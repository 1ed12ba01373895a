// The page setup of a MusicXML import: the layout gathered while the file
// was read (musicxml_layout.h) becomes the document's paper and margins,
// the staves' sizes, the file's system and page breaks, the systems'
// indents and the staves' spacing, as per-system staff events that the
// page layout honours.
//
// Lengths of the layout record are millimetres; they become 72 dpi layout
// units at the page scale 0.6 this sets (k = 2.83464567 / 0.6), margins
// and indents hundredths of a centimetre, the paper points.
#pragma once
#include <cstdint>

#include "import/musicxml/musicxml_layout.h"

struct DocumentRecord;
struct StaffRecord;
using StaffHandle = StaffRecord**;

void ApplyMusicXmlPageSetup(DocumentRecord* document);
void GetMusicXmlPaperSize(DocumentRecord* document, MusicXmlBox* paper, MusicXmlBox* printable);
// Paper and margins are brought within what the document's 16-bit
// rectangles hold.
void SetMusicXmlPageParams(DocumentRecord* document, const MusicXmlBox& paper, const MusicXmlBox& printable);
float GetMusicXmlStaffSizeFactor(StaffHandle staff);
// The "defaults" element's line widths (tenths) become the score format's
// stem, staff-line and bar-line widths, in quarter points at the staves'
// mean line spacing; widths the file does not give stay.
void ApplyMusicXmlEngravingValues(DocumentRecord* document);
// The last score measure made from the MusicXML measure; -1 when none.
int32_t FindLastMeasureEntryOfMusicXmlMeasure(DocumentRecord* document, int32_t measure);
