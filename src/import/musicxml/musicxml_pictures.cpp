/*
 * Turns picture, line and rectangle elements into page objects of the current score. A picture's
 * text goes through Base64 decoding and, for packed ones, unpacking into file-format rows; these
 * are widened to 32-bit pixels in an offscreen port, encoded as PNG in memory and handed to the
 * object as a handle. Lines and frames skip all that and only need two converted corner points, a
 * pen width and a colour. The scale and page sizes come from calls that are given neither document
 * nor tree, so they must already reflect this file when the import runs.
 */
#include "import/musicxml/musicxml_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "foundation/codecs/lzh.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/strings.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_text.h"
#include "import/musicxml/musicxml_tree.h"
#include "pictures/png_codec.h"
#include "score/document_record.h"
#include "score/objects/page_objects.h"

namespace {

constexpr int32_t kPngPictureKind = 3;

// NaN and infinity become 0 here, before the saturation to 16 bits.
int16_t PictureClamp16(double v) {
  if (!std::isfinite(v)) return 0;
  return SaturateToSymmetricInt16(v);
}

// Pages count from 1. An absent number gives 1 and others are held to 1 to 999, so callers can
// store page - 1 without going below 0.
int32_t PictureElementPage(const XmlNode* node) {
  const int32_t page = GetXmlAttributeInt(node, "page");
  return page == kXmlNoInt ? 1 : std::clamp(page, 1, 999);
}

// A value that is not finite, or reaches 1e20 in size, counts as not given.
double PictureAttribute(const XmlNode* node, const char* name, double absent) {
  const double v = GetXmlAttributeFloat(node, name);
  return std::isfinite(v) && std::fabs(v) < 1e20 ? v : absent;
}

// A point of the element in tenths from its page's bottom-left corner, in
// tenths of a millimetre from the top-left corner.
void PagePoint(int32_t page, double x, double y, int16_t* h, int16_t* v) {
  // y runs upward in the file and downward on the page, hence the subtraction. With a scale of 0.2
  // and a page height of 297, y = 100 gives (297 - 20) * 10 = 2770.
  float height = 0;
  GetMusicXmlPageSize(page, nullptr, &height, nullptr, nullptr, nullptr, nullptr);
  const double scale = GetMusicXmlTenthsScale();
  *h = PictureClamp16(x * scale * 10);
  *v = PictureClamp16((height - y * scale) * 10);
}

int32_t BitsPerPixel(const char* colorbits) {
  if (std::strcmp(colorbits, "bitmap") == 0) return 1;
  if (std::strcmp(colorbits, "8bitgray") == 0) return 8;
  return 24;
}

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// One-bit rows start at the high bit, and a set bit is black: x = 10 tests 0x20 of byte 1. Grey is
// stored inverted, so 0 is white. At 24 bits the bytes are red, green, blue.
uint32_t PixelAt(const uint8_t* row, int32_t bits, int32_t x) {
  if (bits == 1) return (row[x / 8] & (0x80 >> (x % 8))) ? Argb(0, 0, 0) : Argb(255, 255, 255);
  if (bits == 8) {
    const uint8_t grey = static_cast<uint8_t>(255 - row[x]);
    return Argb(grey, grey, grey);
  }
  const uint8_t* p = row + static_cast<size_t>(x) * 3;
  return Argb(p[0], p[1], p[2]);
}

void ImportPicture(DocumentRecord* document, const XmlNode* element, bool packed) {
  ScoreHandle score = document->currentScore;
  const int32_t width = GetXmlAttributeInt(element, "source-width");
  const int32_t height = GetXmlAttributeInt(element, "source-height");
  const char* colorbits = GetXmlAttribute(element, "colorbits");
  if (width == kXmlNoInt || height == kXmlNoInt || width < 1 || height < 1 || !colorbits) return;
  // 8192 by 2048 just meets the pixel cap, while 8192 by 8192 is refused. The side cap also lets
  // both sides fit the int16_t casts below.
  if (width > kMaxMusicXmlPictureSide || height > kMaxMusicXmlPictureSide ||
      static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxMusicXmlPicturePixels)
    return;
  const int32_t bits = BitsPerPixel(colorbits);
  // Rows are padded to whole bytes: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(bits) * static_cast<size_t>(width) + 7) / 8;
  const size_t total = rowBytes * static_cast<size_t>(height);
  // Zero-filled because the text may yield fewer bytes than the picture needs; the rest then shows
  // as white at 1 and 8 bits and black at 24.
  std::vector<uint8_t> pixels(total, 0);
  const char* text = GetXmlText(element);
  if (!text) text = "";
  const size_t textLength = std::strlen(text);
  if (packed) {
    const int32_t stated = GetXmlAttributeInt(element, "packedsize");
    // The packed bytes cannot be more than the element's text holds.
    const size_t room = textLength / 4 * 3 + 3;
    if (stated == kXmlNoInt || stated < 1) return;
    // The smaller of the two sizes bounds the buffer, so a huge stated size costs no memory. Ten
    // characters give room for 2 * 3 + 3 = 9 bytes, though they decode to at most 7.
    std::vector<uint8_t> bytes(std::min<size_t>(static_cast<size_t>(stated), room));
    const size_t got = DecodeMusicXmlBase64(text, bytes.data(), bytes.size());
    if (!UnpackMusicXmlPictureData(bytes.data(), got, pixels.data(), total, GetXmlAttribute(element, "packing")))
      return;
  } else {
    // Decoding stops at total, so surplus text is ignored.
    DecodeMusicXmlBase64(text, pixels.data(), total);
  }
  GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(width), static_cast<int16_t>(height), 32);
  if (!port || !port->PixelBase) {
    if (port) DisposeGWorld(port);
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    // The port has its own row stride, which need not equal width * 4.
    uint32_t* out = reinterpret_cast<uint32_t*>(port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes);
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * rowBytes;
    for (int32_t x = 0; x < width; ++x) out[x] = PixelAt(row, bits, x);
  }
  // The PNG file is written into memory and read back: no file on the disk.
  Handle png = nullptr;
  char* bytes = nullptr;
  size_t size = 0;
  if (FILE* file = open_memstream(&bytes, &size)) {
    const bool written = WriteOffscreenPngFile(port, file, "", "", "", "");
    // The stream must be closed before size and bytes are used, as they are settled only by a
    // flush or close. The upper limit keeps size within the int32_t of the handle call.
    if (std::fclose(file) == 0 && written && size > 0 && size <= 0x7fffffff) {
      png = NewHandleTagged(static_cast<int32_t>(size), MakeTag("data"));
      if (png) std::memcpy(*png, bytes, size);
    }
  }
  std::free(bytes);
  DisposeGWorld(port);
  const int32_t index = AddPageObject(document, kPageObjectPicture);
  PageObjectRecord* object = GetPageObject(score, index);
  // No object has taken png yet, so it must be released here.
  if (!object) {
    DisposeHandleRef(&png);
    return;
  }
  const int32_t page = PictureElementPage(element);
  float x = 0, y = 0;
  GetMusicXmlPagePosition(document, page, element, &x, &y);
  const double scale = GetMusicXmlTenthsScale();
  const double w = PictureAttribute(element, "x-size", 0) * scale;
  const double h = PictureAttribute(element, "y-size", 0) * scale;
  object->rect.left = PictureClamp16(x * 10.0);
  object->rect.top = PictureClamp16(y * 10.0);
  object->rect.right = PictureClamp16((x + w) * 10);
  object->rect.bottom = PictureClamp16((y + h) * 10);
  object->page = static_cast<int16_t>(page - 1);
  object->pageMode = kPageModeGiven;
  object->tileFlag = 0;
  // The object takes over png once its former data is released. Without a PNG the object still
  // keeps its place on the page, and its data stays as AddPageObject left it.
  if (png) {
    DisposeHandleRef(&object->data);
    object->data = png;
    object->dataFormat = kPngPictureKind;
  } else {
    object->dataFormat = kPageDataOldPicture;
  }
}

void ImportGraphic(DocumentRecord* document, const XmlNode* element, bool frame) {
  ScoreHandle score = document->currentScore;
  const int32_t page = PictureElementPage(element);
  const double x0 = PictureAttribute(element, "x-start", 0), y0 = PictureAttribute(element, "y-start", 0);
  const double x1 = PictureAttribute(element, "x-end", 0), y1 = PictureAttribute(element, "y-end", 0);
  int32_t kind = 0;
  if (frame) {
    const char* mode = GetXmlAttribute(element, "mode");
    kind = mode && CompareStringNoCaseNoAccent(mode, "fill") == 0 ? kPageObjectRectFill : kPageObjectRectFrame;
  } else {
    // Equality is exact and x is tested first, so a line of zero length counts as vertical.
    kind = x0 == x1 ? kPageObjectVerticalLine : y0 == y1 ? kPageObjectHorizontalLine : kPageObjectDiagonalDown;
  }
  const int32_t index = AddPageObject(document, kind);
  PageObjectRecord* object = GetPageObject(score, index);
  if (!object) return;
  PagePoint(page, x0, y0, &object->rect.left, &object->rect.top);
  PagePoint(page, x1, y1, &object->rect.right, &object->rect.bottom);
  object->page = static_cast<int16_t>(page - 1);
  object->pageMode = kPageModeGiven;
  // The fraction is cut, not rounded: a width of 1 at a scale of 0.2 gives 3.2 and is stored as 3.
  object->penWidth = PictureClamp16(std::trunc(GetMusicXmlTenthsScale() * PictureAttribute(element, "width", 0) * 16));
  RGBColor colour{0, 0, 0};
  ReadMusicXmlLineColor(element, &colour);
  object->colourOrSource = static_cast<int16_t>(FindNearestIndexedColor(&colour));
}

int32_t Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Each character adds 6 bits, and a byte leaves as soon as 8 are held. In "TWFu", T and W (19 and
// 22) make 1238; 1238 >> 4 = 77 is the first byte, and the low 4 bits, 6, wait for the next
// character. Bits left over at the end are dropped.
size_t DecodeMusicXmlBase64(const char* text, uint8_t* out, size_t limit) {
  size_t n = 0;
  uint32_t accumulator = 0;
  int32_t held = 0;
  for (const char* p = text; *p && n < limit; ++p) {
    const int32_t v = Base64Value(*p);
    if (v < 0) continue;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[n++] = static_cast<uint8_t>(accumulator >> held);
      accumulator &= (1u << held) - 1;
    }
  }
  return n;
}

// True means the packing was known and readable, not that destination was filled: bytes beyond the
// unpacked data keep their former values.
bool UnpackMusicXmlPictureData(const uint8_t* packed, size_t count, uint8_t* destination, size_t size,
                               const char* packing) {
  if (count == 0 || !packing) return false;
  if (CompareStringNoCaseNoAccent(packing, "rle1") == 0) {
    // The first byte names the escape. After it, an escape with count 0 stands for itself, and
    // with another count repeats the byte that follows. With escape 7, the bytes 7 1 7 3 9 7 0
    // unpack to 1 9 9 9 7.
    const uint8_t escape = packed[0];
    size_t out = 0;
    for (size_t i = 1; i < count && out < size;) {
      const uint8_t b = packed[i++];
      // An escape in last place has no count after it and is copied as an ordinary byte.
      if (b != escape || i >= count) {
        destination[out++] = b;
        continue;
      }
      const uint8_t k = packed[i++];
      if (k == 0) {
        destination[out++] = escape;
        continue;
      }
      // A run that ends before its value repeats the escape byte instead.
      const uint8_t value = i < count ? packed[i++] : escape;
      for (uint32_t r = 0; r < k && out < size; ++r) destination[out++] = value;
    }
    return true;
  }
  if (CompareStringNoCaseNoAccent(packing, "zip") == 0) {
    if (count > 0x7fffffff) return false;
    Handle unpacked = DecodeAR(packed, static_cast<int32_t>(count));
    if (!unpacked) return false;
    const size_t got = static_cast<size_t>(std::max(0, GetHandleSize(unpacked)));
    if (const size_t n = std::min(got, size)) std::memcpy(destination, *unpacked, n);
    DisposeHandle(unpacked);
    return true;
  }
  if (CompareStringNoCaseNoAccent(packing, "unpacked") == 0) {
    if (const size_t n = std::min(count, size)) std::memcpy(destination, packed, n);
    return true;
  }
  return false;
}

void ReadMusicXmlLineColor(const XmlNode* element, RGBColor* colour) {
  *colour = RGBColor{0, 0, 0};
  const char* value = GetXmlAttribute(element, "color");
  // Longer text is accepted, but only the six characters after '#' are read.
  if (!value || value[0] != '#' || std::strlen(value) < 7) return;
  // White is 65535 on each channel: a byte scales by 257.
  colour->red = static_cast<uint16_t>(HexByteValue(value + 1) * 257);
  colour->green = static_cast<uint16_t>(HexByteValue(value + 3) * 257);
  colour->blue = static_cast<uint16_t>(HexByteValue(value + 5) * 257);
}

// Images hold plain rows and pictures packed ones. Images are added first, so the page objects
// need not follow the order of the file.
void ImportMusicXmlPictures(DocumentRecord* document, const XmlTree* tree) {
  if (!document || !document->currentScore) return;
  for (XmlNode* image : SelectXmlNodes(tree, "score-partwise/@image")) ImportPicture(document, image, false);
  for (XmlNode* picture : SelectXmlNodes(tree, "@picture")) ImportPicture(document, picture, true);
}

void ImportMusicXmlGraphicObjects(DocumentRecord* document, const XmlTree* tree) {
  if (!document || !document->currentScore) return;
  for (XmlNode* line : SelectXmlNodes(tree, "@graphic-line")) ImportGraphic(document, line, false);
  for (XmlNode* frame : SelectXmlNodes(tree, "@graphic-frame")) ImportGraphic(document, frame, true);
}
