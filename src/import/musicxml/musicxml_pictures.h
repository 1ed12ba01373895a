// The program's own picture and drawing elements of a MusicXML file:
// "image" (a child of the score) and "picture" carry pixel rows in Base64,
// "graphic-line" and "graphic-frame" lines and rectangles on a page; each
// becomes a page object at its place on its page.
//
// Every size is checked before any buffer is made: a picture's pixels are
// capped, its rows are computed in size_t, and a packed or Base64 payload
// is read only within its element's text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

struct XmlTree;
struct XmlNode;
struct DocumentRecord;

// The largest picture side and pixel count read (larger ones are skipped).
inline constexpr int32_t kMaxMusicXmlPictureSide = 8192;
inline constexpr size_t kMaxMusicXmlPicturePixels = size_t{16} << 20;

void ImportMusicXmlPictures(DocumentRecord* document, const XmlTree* tree);
void ImportMusicXmlGraphicObjects(DocumentRecord* document, const XmlTree* tree);
// Packing "rle1", "zip" (the packed block form of DecodeAR) or "unpacked",
// in any case; false for another name or an undecodable block.
bool UnpackMusicXmlPictureData(const uint8_t* packed, size_t count, uint8_t* destination, size_t size,
                               const char* packing);
// "#RRGGBB"; absent or not a colour: black. Channels of 16 bits.
void ReadMusicXmlLineColor(const XmlNode* element, RGBColor* colour);
// Standard Base64, any other character skipped; at most `limit` bytes.
size_t DecodeMusicXmlBase64(const char* text, uint8_t* out, size_t limit);
