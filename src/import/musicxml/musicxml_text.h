// MusicXML texts: the reader of the text-formatting attributes that words,
// credits, chord symbols and lyrics share, colours, and where a positioned
// element stands on its page.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "import/musicxml/musicxml_text_style.h"

struct XmlNode;
struct DocumentRecord;

// Font numbers the generic families stand for.
inline constexpr int16_t kMusicXmlSerifFont = 20;
inline constexpr int16_t kMusicXmlSansSerifFont = 13;
// Sizes outside this range are brought into it (a size of 0 draws nothing,
// a huge one runs the text far off the page).
inline constexpr int16_t kMusicXmlMaxFontSize = 1000;

// Reads an element's text formatting (the element may be null: every
// attribute then counts as absent). `defaultStyle` (may be null) stands in
// for an absent font, face bit or size. Justify and halign: left 0,
// center 1, right -1; valign: top 0, middle 1, bottom 2, baseline 3.
// `colour` is left as it was when the element gives none; `rotation` is in
// degrees, 0 up to 360. Every output may be null.
void ReadMusicXmlTextFormat(const XmlNode* element, const MusicXmlTextStyle* defaultStyle, int32_t* justify,
                            int32_t* halign, int32_t* valign, int16_t* font, int16_t* size, int16_t* face,
                            RGBColor* colour, float* rotation);
// "#RRGGBB" or "#AARRGGBB" (the alpha ignored); channels of 16 bits.
bool ParseMusicXmlColor(const char* value, RGBColor* colour);
// Two hexadecimal characters, either case; any other character counts 0.
int32_t HexByteValue(const char* twoCharacters);
// Millimetres from the top-left corner of page n (from 1) of an element's
// "default-x" and "default-y" (tenths from the bottom-left corner); an
// absent value stands at the left or the bottom edge.
void GetMusicXmlPagePosition(DocumentRecord* document, int32_t page, const XmlNode* element, float* x, float* y);
