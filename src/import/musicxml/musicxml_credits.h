// The texts of a MusicXML file that are not lyrics: the work title,
// composer and poet become the document's header texts; each credit a page
// text at its place on its page; credits on the first page of the music
// that repeat a header text move into it and take its place and style.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

struct XmlTree;
struct XmlNode;
struct DocumentRecord;
struct PageObjectRecord;
struct DocumentTextBlock;

// Header texts hold at most this many characters.
inline constexpr size_t kMusicXmlHeaderTextMax = 1023;
// Credit pages beyond this are taken as this one.
inline constexpr int32_t kMaxMusicXmlCreditPage = 999;

// The compressed container of the file being imported (null for a plain
// file), where credit images are found; held only during the import.
void SetMusicXmlCreditContainer(const uint8_t* archive, size_t size);
void ImportMusicXmlCreditImage(DocumentRecord* document, const XmlNode* credit);
// The bytes of the container's entry (the container set above), or null:
// none, a plain file, or no such entry.
Handle ExtractMusicXmlContainerEntry(const char* source);
// Picture kinds by MIME type: 1 PICT, 2 BMP, 3 PNG, 4 JPEG, 5 GIF, 6 TIFF,
// 7 FPCT; 0 any other.
int32_t CreditImageKind(const char* type);
void ReadMusicXmlWorkTexts(const XmlTree* tree, DocumentRecord* document);
void ImportMusicXmlCredits(DocumentRecord* document, const XmlTree* tree);
void AdoptCreditsAsDocumentTexts(DocumentRecord* document);
bool AdoptCreditAsDocumentText(DocumentRecord* document, PageObjectRecord* object, DocumentTextBlock* header);
// Moves (x, y) (millimetres) by the text's measured size as justify
// (left 0, center 1, right -1) and valign (top 0, middle 1, bottom 2,
// baseline 3) ask; width and height in millimetres.
void AlignMusicXmlText(const char* text, int16_t font, int16_t size, int16_t face, const RGBColor* colour,
                       int32_t justify, int32_t halign, int32_t valign, float* x, float* y, float* width,
                       float* height);
