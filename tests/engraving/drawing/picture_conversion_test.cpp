/*
 * Builds small pictures byte by byte, passes them through the converters and compares both the
 * resulting bytes and the pixels they draw. ConvertPictureFromOldFormat rewrites a handle in place
 * and reports whether it changed anything, whereas ConvertPictPicture leaves its source alone and
 * returns a new handle, or null. Both hand-built version-2 layouts put their first opcode at byte
 * 40, and the offsets in the checks depend on that. The last tests append opcode words and send
 * images through a PNG file and back. Handles and ports are released by the test that made them.
 */
#include "engraving/drawing/picture_conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_shapes.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/fpct_writer.h"
#include "pictures/pictures_init.h"
#include "pictures/picture_player.h"
#include "pictures/gworld_image.h"
#include "pictures/png_codec.h"
#include "support/test_support.h"

namespace {

// Collects picture data with the high byte first, whatever the machine's own order. The calls
// return the object itself so that a record can be written as one chain.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& W(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& L(uint32_t v) { return W(static_cast<uint16_t>(v >> 16)).W(static_cast<uint16_t>(v)); }
  Bytes& B(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
};

// A classic version-2 picture of `width` x 2 pixels (3 unless given) holding
// one DirectBitsRect of the given pixel type and size; `rows` are the stored
// (packed) rows, their counts one byte below 251 row bytes, else two.
std::vector<uint8_t> DirectPicture(uint16_t pixelType, uint16_t pixelSize, uint16_t rowBytes,
                                   const std::vector<std::vector<uint8_t>>& rows, uint16_t extraOpcode = 0x001E,
                                   uint16_t width = 3) {
  Bytes p;
  // The size word and frame take bytes 0 to 9 and the version and header bytes 10 to 39. The extra
  // opcode is then at 40, the bitmap opcode at 42 and its operand at 44. Adding a word here shifts
  // the fixed offsets used in the tests.
  p.W(0).W(0).W(0).W(2).W(width);                   // size, frame
  p.W(0x0011).W(0x02FF).W(0x0C00).W(0xFFFE).W(0);   // version, header
  p.L(0x00480000).L(0x00480000).W(0).W(0).W(2).W(width).L(0);
  p.W(extraOpcode);
  // The high bit of the row bytes marks a pixel map rather than a plain bitmap, so 9 row bytes are
  // stored as 0x8009.
  p.W(0x009A).L(0x000000FF).W(static_cast<uint16_t>(0x8000 | rowBytes)).W(0).W(0).W(2).W(width);
  p.W(0).W(4).L(0).L(0x00480000).L(0x00480000).W(pixelType).W(pixelSize).W(pixelSize == 32 ? 4 : 3).W(8);
  p.L(0).L(0).L(0);
  p.W(0).W(0).W(2).W(width).W(0).W(0).W(2).W(width).W(0);  // source, destination, mode
  // The width of the count depends on the unpacked row bytes, not on the packed length: 210 row
  // bytes take a one-byte count even though the packed row is 213 bytes long.
  for (const auto& row : rows) {
    if (rowBytes > 250) p.W(static_cast<uint16_t>(row.size()));
    else p.b.push_back(static_cast<uint8_t>(row.size()));
    p.b.insert(p.b.end(), row.begin(), row.end());
  }
  // Opcodes in a version-2 picture start on even offsets, so an odd amount of row data needs a
  // filler byte before the end opcode.
  if (p.b.size() & 1) p.b.push_back(0);
  p.W(0x00FF);
  return p.b;
}

// The bytes are copied into a new handle, which the caller must dispose of.
Handle ToHandle(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// Takes a snapshot, so the result stays valid for comparison after the handle is changed, resized
// or disposed of.
std::vector<uint8_t> FromHandle(Handle h) {
  return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

// Reads a word stored high byte first, so 0x80 0x0C gives 0x800C. There is no range check: at + 1
// must lie inside the vector.
uint16_t Big16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Row 0: red, green, blue; row 1: grey. Planes of 3 bytes, one literal run each.
const std::vector<std::vector<uint8_t>> kPlanes24 = {
    {8, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF},
    {8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
};

class PictureConversion : public EngravingTest {};

TEST_F(PictureConversion, A24BitPixelMapBecomes32BitRgbWithAnOpaqueAlphaPlane) {
  // Type 0 and 24 bits describe the old form; 9 row bytes are 3 planes of 3 pixels each.
  Handle picture = ToHandle(DirectPicture(0, 24, 9, kPlanes24));
  ASSERT_TRUE(ConvertPictureFromOldFormat(picture));
  const std::vector<uint8_t> b = FromHandle(picture);
  ASSERT_EQ(0x001E, Big16(b, 40));  // the opcodes before it are kept
  ASSERT_EQ(0x009A, Big16(b, 42));
  // The operand begins right after the opcode word at 42. Later offsets count from here: row bytes
  // at 4, packing type at 16, pixel type at 30, pixel size at 32 and component count at 34.
  const size_t pm = 44;
  EXPECT_EQ(0x8000 | 12, Big16(b, pm + 4));  // row bytes: 3 pixels x 4
  EXPECT_EQ(4, Big16(b, pm + 16));            // packing type
  EXPECT_EQ(16, Big16(b, pm + 30));           // RGB direct
  EXPECT_EQ(32, Big16(b, pm + 32));
  EXPECT_EQ(4, Big16(b, pm + 34));
  EXPECT_EQ(0x00FF, Big16(b, b.size() - 2));
  // Drawn, the pixels keep their colours.
  GraphicsPort* port = NewWhitePort(3, 2);
  const Rect r{0, 0, 2, 3};
  DrawPicture(picture, &r);
  const std::string argb = PortArgb(port);
  // 3 x 2 pixels of 4 bytes, with no padding between rows; the pixel lookup below relies on that.
  ASSERT_EQ(24u, argb.size());
  auto pixel = [&](int x, int y) {
    // 32-bit ARGB words in the machine's order.
    uint32_t word;
    // Copying into a word avoids a misaligned read, and the shifts then pick out the colours
    // independently of the machine's byte order.
    std::memcpy(&word, argb.data() + (y * 3 + x) * 4, 4);
    return std::vector<int>{static_cast<int>(word >> 16 & 255), static_cast<int>(word >> 8 & 255),
                            static_cast<int>(word & 255)};
  };
  EXPECT_EQ((std::vector<int>{255, 0, 0}), pixel(0, 0));
  EXPECT_EQ((std::vector<int>{0, 255, 0}), pixel(1, 0));
  EXPECT_EQ((std::vector<int>{0, 0, 255}), pixel(2, 0));
  EXPECT_EQ((std::vector<int>{128, 128, 128}), pixel(1, 1));
  DisposeGWorld(port);
  // Converted once, there is nothing left to convert.
  EXPECT_FALSE(ConvertPictureFromOldFormat(picture));
  // The snapshot was taken before the drawing, so this also shows that drawing left the picture's
  // bytes as they were.
  EXPECT_EQ(b, FromHandle(picture));
  DisposeHandle(picture);
}

// Rows of 40 and 70 pixels: 120 and 210 stored bytes keep one-byte counts,
// but 70 pixels of 32 bits (280 bytes) are written with two-byte counts, and
// both draw their pixels where they were.
TEST_F(PictureConversion, WideRowsAreRepackedWithTheCountsTheirNewWidthNeeds) {
  for (uint16_t width : {uint16_t{40}, uint16_t{70}}) {
    SCOPED_TRACE(width);
    // Planes red (a ramp), green (the ramp reversed) and blue (by row), each one literal run.
    std::vector<std::vector<uint8_t>> rows;
    // The values stay within a byte: at the widest, x = 69 gives 207 in red and 48 in green. Blue
    // is 100 in the first row and 200 in the second, so swapped rows would show.
    for (int y = 0; y < 2; ++y) {
      std::vector<uint8_t> row;
      for (int plane = 0; plane < 3; ++plane) {
        // The lead byte of a literal run is its length less one: 39 announces 40 bytes and 69
        // announces 70.
        row.push_back(static_cast<uint8_t>(width - 1));
        for (int x = 0; x < width; ++x)
          row.push_back(static_cast<uint8_t>(plane == 0 ? x * 3 : plane == 1 ? 255 - x * 3 : 100 + y * 100));
      }
      rows.push_back(row);
    }
    Handle picture = ToHandle(DirectPicture(0, 24, static_cast<uint16_t>(width * 3), rows, 0x001E, width));
    ASSERT_TRUE(ConvertPictureFromOldFormat(picture));
    const std::vector<uint8_t> b = FromHandle(picture);
    const size_t pm = 44;
    // 40 pixels give 160 row bytes and 70 give 280, one on each side of the 250 limit that decides
    // the size of the counts.
    EXPECT_EQ(0x8000 | (width * 4), Big16(b, pm + 4));
    EXPECT_EQ(32, Big16(b, pm + 32));
    // The first row's count follows the pixel map, its rectangles and mode.
    const size_t firstRow = pm + 2 + 46 + 18;
    const size_t count = width * 4 > 250 ? Big16(b, firstRow) : b[firstRow];
    const size_t countBytes = width * 4 > 250 ? 2 : 1;
    ASSERT_LT(firstRow + countBytes + count, b.size());
    GraphicsPort* port = NewWhitePort(static_cast<int16_t>(width), 2);
    const Rect r{0, 0, 2, static_cast<int16_t>(width)};
    DrawPicture(picture, &r);
    const std::string argb = PortArgb(port);
    for (int y = 0; y < 2; ++y)
      for (int x : {0, width / 2, width - 1}) {
        uint32_t word;
        std::memcpy(&word, argb.data() + (y * width + x) * 4, 4);
        EXPECT_EQ(x * 3, static_cast<int>(word >> 16 & 255)) << x << "," << y;
        EXPECT_EQ(255 - x * 3, static_cast<int>(word >> 8 & 255)) << x << "," << y;
        EXPECT_EQ(100 + y * 100, static_cast<int>(word & 255)) << x << "," << y;
      }
    DisposeGWorld(port);
    DisposeHandle(picture);
  }
}

TEST_F(PictureConversion, OnlyOldDirectPixelMapsAreRewritten) {
  // Four planes of 3 bytes: 32-bit pixels of an old type are relabelled, their data kept.
  const std::vector<std::vector<uint8_t>> planes32 = {{11, 255, 255, 255, 9, 9, 9, 8, 8, 8, 7, 7, 7},
                                                      {11, 255, 255, 255, 1, 1, 1, 2, 2, 2, 3, 3, 3}};
  struct Case {
    const char* what;
    std::vector<uint8_t> picture;
    // Serves both as the expected return value and as the choice between checking a new header and
    // demanding identical bytes.
    bool changed;
  };
  const Case cases[] = {
      {"32-bit of an old type", DirectPicture(0, 32, 12, planes32), true},
      {"already RGB direct", DirectPicture(16, 32, 12, planes32), false},
      {"16-bit", DirectPicture(0, 16, 8, {{1, 0, 0}, {1, 0, 0}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle picture = ToHandle(c.picture);
    EXPECT_EQ(c.changed, ConvertPictureFromOldFormat(picture));
    const std::vector<uint8_t> after = FromHandle(picture);
    if (c.changed) {
      // The 30 bytes compared next are two rows of 14, each a count byte and 13 packed bytes,
      // followed by the two-byte end opcode.
      EXPECT_EQ(16, Big16(after, 44 + 30));
      // The pixel data follow the rewritten header unchanged.
      EXPECT_EQ(std::vector<uint8_t>(c.picture.end() - 30, c.picture.end()),
                std::vector<uint8_t>(after.end() - 30, after.end()));
    } else {
      EXPECT_EQ(c.picture, after);
    }
    DisposeHandle(picture);
  }
}

TEST_F(PictureConversion, DamagedPicturesAreLeftAsTheyWere) {
  // Gathers the alerts raised during the test so that their number and text can be checked.
  AlertRecorder alerts;
  std::vector<uint8_t> good = DirectPicture(0, 24, 9, kPlanes24);
  std::vector<uint8_t> badVersion = good;
  // Byte 13 is the low half of the version word at 12, which turns from 0x02FF into 0x02EE.
  badVersion[13] = 0xEE;
  std::vector<uint8_t> emptyFrame = good;
  emptyFrame[7] = 0;  // bottom 0
  // Cut inside the second packed row.
  std::vector<uint8_t> cut(good.begin(), good.end() - 8);
  // A run claiming more bytes than its row holds.
  std::vector<std::vector<uint8_t>> longRun = kPlanes24;
  // A lead byte of 100 announces 101 literal bytes where only 9 follow in the row.
  longRun[0][0] = 100;
  struct Case {
    const char* what;
    std::vector<uint8_t> picture;
    const char* alert;
  };
  const Case cases[] = {
      {"bad version", badVersion, "PICT 2: Bad version"},
      {"empty frame", emptyFrame, nullptr},
      {"cut short", cut, nullptr},
      {"run past its row", DirectPicture(0, 24, 9, longRun), nullptr},
      {"tiny", std::vector<uint8_t>(good.begin(), good.begin() + 6), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, since the count checked below must cover this conversion alone.
    alerts.alerts.clear();
    Handle picture = ToHandle(c.picture);
    EXPECT_FALSE(ConvertPictureFromOldFormat(picture));
    // The conversion works on the handle itself, so a failure found partway, as in the second row
    // of the cut picture, must not leave a half-written result behind.
    EXPECT_EQ(c.picture, FromHandle(picture));
    if (c.alert) {
      ASSERT_EQ(1u, alerts.alerts.size());
      EXPECT_NE(std::string::npos, alerts.alerts[0].find(c.alert));
    }
    DisposeHandle(picture);
  }
  // An unknown opcode is reported once and ends the walk: what follows it
  // cannot be told from noise, so the pixels after it are left as stored.
  alerts.alerts.clear();
  // The unknown opcode takes the place of the harmless 0x001E at byte 40, ahead of a bitmap that
  // would otherwise be converted.
  std::vector<uint8_t> unknown = DirectPicture(0, 24, 9, kPlanes24, 0x0012);
  Handle picture = ToHandle(unknown);
  EXPECT_FALSE(ConvertPictureFromOldFormat(picture));
  EXPECT_EQ(unknown, FromHandle(picture));
  ASSERT_EQ(1u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("Opcode $0012 inconnu"));
  DisposeHandle(picture);
}

}  // namespace

namespace {

class RecolouredCopies : public EngravingTest {
 protected:
  // The base set-up runs first, and the pictures layer is then started on top of it.
  void SetUp() override {
    EngravingTest::SetUp();
    InitPicturesLayer();
  }
};

// A classic version-2 picture of a 10 x 10 frame with the given opcodes after its header.
std::vector<uint8_t> Classic(const std::vector<uint8_t>& body) {
  // The body starts at byte 40, as in DirectPicture. No filler byte is added, so the body must
  // have an even length for the end opcode to fall on an even offset.
  Bytes p;
  p.W(0).W(0).W(0).W(10).W(10);
  p.W(0x0011).W(0x02FF).W(0x0C00).W(0xFFFE).W(0).L(0x00480000).L(0x00480000).W(0).W(0).W(10).W(10).L(0);
  p.b.insert(p.b.end(), body.begin(), body.end());
  p.W(0x00FF);
  return p.b;
}

TEST_F(RecolouredCopies, PictOpcodesAreCopiedWithTheColourReplacedAndTheModeForced) {
  const RGBColor blue{0, 0, 65535};
  const uint16_t blueIndex = static_cast<uint16_t>(FindNearestIndexedColor(&blue));
  RGBColor expected;
  // The index names the nearest colour available, which need not be pure blue, so the expected
  // components are read back from the index.
  GetIndexedColor(blueIndex, &expected);
  Bytes body;
  body.W(0x0003).W(21);                             // TxFont
  body.W(0x001A).W(0xFFFF).W(0).W(0);               // RGBFgCol red
  body.W(0x000E).L(205);                            // FgColor
  body.W(0x00A0).W(7);                              // a short comment
  const std::vector<uint8_t> source = Classic(body.b);
  struct Case {
    uint16_t colour;
    std::vector<uint8_t> expectedBody;
  };
  Bytes recoloured, kept;
  // The new colour is written once at the front, and both colour opcodes of the source disappear
  // from the body. The font and the comment keep their order.
  recoloured.W(0x001A).W(expected.red).W(expected.green).W(expected.blue);
  recoloured.W(0x0003).W(21).W(0x00A0).W(7).W(0x00FF);
  // Index 0 asks for no new colour: the RGB colour stays where it was, but the older FgColor
  // opcode is still left out.
  kept.W(0x0003).W(21).W(0x001A).W(0xFFFF).W(0).W(0).W(0x00A0).W(7).W(0x00FF);
  for (const Case& c : {Case{blueIndex, recoloured.b}, Case{0, kept.b}}) {
    SCOPED_TRACE(c.colour);
    Handle picture = ToHandle(source);
    Handle copy = ConvertPictPicture(picture, 1, c.colour);
    ASSERT_NE(nullptr, copy);
    const std::vector<uint8_t> out = FromHandle(copy);
    ASSERT_GE(out.size(), 40u);
    // The comparison skips the size word, which is 0 in the source but filled in for the copy.
    EXPECT_EQ(std::vector<uint8_t>(source.begin() + 2, source.begin() + 40),
              std::vector<uint8_t>(out.begin() + 2, out.begin() + 40));  // frame, version and header
    EXPECT_EQ(c.expectedBody, std::vector<uint8_t>(out.begin() + 40, out.end()));
    // Either copy has 40 leading bytes and 18 of body, so the word holds 58.
    EXPECT_EQ(out.size(), Big16(out, 0));  // the size word
    EXPECT_EQ(source, FromHandle(picture));  // the source stays as it was
    DisposeHandle(copy);
    DisposeHandle(picture);
  }
}

TEST_F(RecolouredCopies, BitmapsTakeTheTransferModeAndVersionOnePicturesBecomeVersionTwo) {
  Handle direct = ToHandle(DirectPicture(16, 32, 12, {{11, 255, 255, 255, 9, 9, 9, 8, 8, 8, 7, 7, 7},
                                                      {11, 255, 255, 255, 1, 1, 1, 2, 2, 2, 3, 3, 3}}));
  Handle copy = ConvertPictPicture(direct, 1, 0);
  ASSERT_NE(nullptr, copy);
  const std::vector<uint8_t> out = FromHandle(copy);
  // 0x001E, then 0x009A whose mode word lies 66 bytes into its operand.
  ASSERT_EQ(0x009A, Big16(out, 42));
  // The mode word at 44 + 66 = 110 takes the second argument, 1, where the source holds 0.
  EXPECT_EQ(1, Big16(out, 44 + 66));
  EXPECT_EQ(0, Big16(FromHandle(direct), 44 + 66));
  DisposeHandle(copy);
  DisposeHandle(direct);

  Bytes v1;
  // Version 1 uses single-byte opcodes: 0x11 0x01 is the version, 0xA0 a short comment of kind 5
  // and 0xFF the end.
  v1.W(0).W(0).W(0).W(4).W(8).B({0x11, 0x01, 0xA0, 0x00, 0x05, 0xFF});
  Handle old = ToHandle(v1.b);
  copy = ConvertPictPicture(old, 1, 0);
  ASSERT_NE(nullptr, copy);
  const std::vector<uint8_t> two = FromHandle(copy);
  // 10 bytes of size and frame, 30 of version and header, 4 for the comment and 2 for the end make
  // 46. Opcodes grow from one byte to two on the way.
  ASSERT_EQ(46u, two.size());
  EXPECT_EQ(0x0011, Big16(two, 10));
  EXPECT_EQ(0x02FF, Big16(two, 12));
  EXPECT_EQ(0x0C00, Big16(two, 14));
  EXPECT_EQ(0x0048, Big16(two, 20));
  EXPECT_EQ(8, Big16(two, 34));  // the frame's right in the header
  EXPECT_EQ(0x00A0, Big16(two, 40));
  EXPECT_EQ(5, Big16(two, 42));
  EXPECT_EQ(0x00FF, Big16(two, 44));
  DisposeHandle(copy);
  DisposeHandle(old);
}

TEST_F(RecolouredCopies, TextPicturesTakeTheColourAsTheirBrush) {
  GraphicsPort* port = NewWhitePort(20, 20);
  const FRect frame{0, 0, 20, 20};
  // Drawing from here until CloseFPCT is recorded in the picture, so the colour and the rectangle
  // have to come between the two calls. The handle is read only after the close.
  Handle picture = OpenFPCT(&frame);
  ForeColorRGB(0xFFFF, 0, 0);
  const FRect r{2, 2, 18, 18};
  PaintRectF(&r);
  CloseFPCT();
  ASSERT_NE(nullptr, picture);
  const RGBColor blue{0, 0, 65535};
  const uint16_t blueIndex = static_cast<uint16_t>(FindNearestIndexedColor(&blue));
  for (uint16_t colour : {blueIndex, uint16_t{0}}) {
    SCOPED_TRACE(colour);
    Handle copy = ConvertPictPicture(picture, 1, colour);
    ASSERT_NE(nullptr, copy);
    // The length is passed explicitly, so the text does not depend on a terminating zero in the
    // handle.
    const std::string text(*copy, static_cast<size_t>(GetHandleSize(copy)));
    EXPECT_EQ(0u, text.find("FPCTA"));
    // The recorded red brush must be present exactly when no replacement colour was asked for.
    EXPECT_EQ(colour == 0, text.find("BRUSH 5 \t65535 0 0") != std::string::npos) << text;
    GraphicsPort* out = NewWhitePort(20, 20);
    const Rect all{0, 0, 20, 20};
    DrawPictureScaled(copy, &all, 0);
    uint32_t word;
    // Samples the pixel at (10, 10), well inside the painted square from 2 to 18; the port is 20
    // pixels wide.
    std::memcpy(&word, PortArgb(out).data() + (10 * 20 + 10) * 4, 4);
    if (colour) {
      EXPECT_EQ(0u, word >> 16 & 255) << text;  // no red left
      EXPECT_GT(word & 255, 200u) << text;      // blue
    } else {
      EXPECT_EQ(255u, word >> 16 & 255) << text;
    }
    // Makes the outer port current again before the inner one is disposed of, so that the current
    // port is not one that no longer exists.
    SetGWorld(port);
    DisposeGWorld(out);
    DisposeHandle(copy);
  }
  DisposeHandle(picture);
  DisposeGWorld(port);
}

TEST_F(RecolouredCopies, EmptyAndBadPicturesGiveNoCopy) {
  AlertRecorder alerts;
  std::vector<uint8_t> bad = Classic({});
  // The version word becomes 0x0201, which is not a known version.
  bad[13] = 0x01;
  std::vector<uint8_t> empty = Classic({});
  // Byte 9 is the low half of the frame's right edge, so the frame has no width.
  empty[9] = 0;
  for (const auto& bytes : {bad, empty, std::vector<uint8_t>{0, 1, 2}}) {
    Handle picture = ToHandle(bytes);
    EXPECT_EQ(nullptr, ConvertPictPicture(picture, 1, 0));
    DisposeHandle(picture);
  }
  // One alert for all three inputs: the bad version is reported, while the empty frame and the
  // three-byte picture fail silently.
  ASSERT_EQ(1u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("PICT 2: Bad version"));
}

}  // namespace

namespace {

TEST(PictOpcodeWords, AnOddPictureIsPaddedBeforeTheWord) {
  for (int32_t size : {0, 1, 4, 7}) {
    SCOPED_TRACE(size);
    Handle picture = NewHandleTagged(size, MakeTag("test"));
    // The 0xEE fill makes the zero filler byte and any overwritten content stand out. With size 7
    // the result is 7 + 1 + 2 = 10 bytes.
    std::memset(*picture, 0xEE, static_cast<size_t>(size));
    ASSERT_TRUE(AppendPictOpcodeWord(0x1234, picture));
    std::vector<uint8_t> expected(static_cast<size_t>(size), 0xEE);
    if (size & 1) expected.push_back(0);
    expected.push_back(0x12);
    expected.push_back(0x34);
    EXPECT_EQ(expected, FromHandle(picture));
    DisposeHandle(picture);
  }
  EXPECT_FALSE(AppendPictOpcodeWord(0x00FF, nullptr));
}

TEST_F(RecolouredCopies, ACopyPastSixtyFourKilobytesCarriesTheLargestSizeWord) {
  Bytes body;
  for (int i = 0; i < 4; ++i) {  // long comments
    // A long comment stores its kind and its length before the data. The length is even, so no
    // filler byte is needed.
    body.W(0x00A1).W(100).W(20000);
    body.b.insert(body.b.end(), 20000, 0x5A);
  }
  Handle picture = ToHandle(Classic(body.b));
  Handle copy = ConvertPictPicture(picture, 1, 0);
  ASSERT_NE(nullptr, copy);
  const std::vector<uint8_t> out = FromHandle(copy);
  ASSERT_GT(out.size(), 0xFFFFu);
  // The source is 40 + 4 x 20006 + 2 = 80066 bytes, too many for 16 bits. The size word stops at
  // 0xFFFF; cutting it to 16 bits would give a plausible but false 14530.
  EXPECT_EQ(0xFFFF, Big16(out, 0));
  DisposeHandle(copy);
  DisposeHandle(picture);
}

// A PNG written from an image passes pngcheck and reads back, alpha and all.
class PngFiles : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitPicturesLayer();
  }
};

TEST_F(PngFiles, WrittenImagesPassTheCheckerAndReadBackToTheSamePixels) {
  TempFolder folder;
  // The sizes run from a single pixel through odd widths to 4096 x 64, which is a megabyte of
  // pixel data.
  const struct {
    int16_t width, height;
  } sizes[] = {{1, 1}, {7, 3}, {33, 5}, {4096, 64}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const Rect r{0, 0, size.height, size.width};
    GWorldPtr image = NewAlphaGWorld(&r);
    ASSERT_NE(nullptr, image);
    // The factors make neighbouring pixels, rows and channels differ, so shifted or swapped data
    // shows up. For x = 2, y = 1, k = 1 the value is 74 + 11 + 101 = 186.
    auto pixel = [](int32_t x, int32_t y, int k) { return static_cast<uint8_t>((x * 37 + y * 11 + k * 101) & 0xFF); };
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < size.width; ++x)
        SetGWorldPixel(image, x, y, pixel(x, y, 0), pixel(x, y, 1), pixel(x, y, 2), pixel(x, y, 3));
    const std::string path = folder.File("image.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(WriteGWorldPNGFile(image, file, "A title", "An author", "", "A comment"));
    // The file must be closed before it is checked and read back, because buffered output may not
    // have reached it until then.
    std::fclose(file);
    // Needs pngcheck on the path; a missing tool fails the test just as a bad file does.
    EXPECT_EQ(0, std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()));
    const std::string bytes = ReadWholeFile(path);
    EXPECT_NE(std::string::npos, bytes.find("Title")) << "the title's text chunk";
    Handle data = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
    std::memcpy(*data, bytes.data(), bytes.size());
    GWorldPtr back = ReadPNG(data);
    // The decoded image is used after its source is gone, so it must not refer to the handle's
    // memory.
    DisposeHandle(data);
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(size.width, GWorldPixelWidth(back));
    ASSERT_EQ(size.height, GWorldPixelHeight(back));
    int32_t differing = 0;
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < size.width; ++x) {
        uint8_t a[4], b[4];
        GetGWorldPixel(image, x, y, &a[0], &a[1], &a[2], &a[3]);
        GetGWorldPixel(back, x, y, &b[0], &b[1], &b[2], &b[3]);
        // Mismatches are counted rather than checked one by one, so a broken image gives one
        // failure instead of thousands.
        differing += std::memcmp(a, b, 4) != 0;
      }
    EXPECT_EQ(0, differing);
    DisposeGWorld(back);
    DisposeGWorld(image);
  }
}

TEST_F(PngFiles, NothingToWriteOrAFileThatTakesNothingFails) {
  TempFolder folder;
  const Rect r{0, 0, 4, 4};
  GWorldPtr image = NewAlphaGWorld(&r);
  ASSERT_NE(nullptr, image);
  const std::string path = folder.File("read-only.png");
  // The file has to exist, since opening for reading does not create it.
  WriteWholeFile(path, "x");
  FILE* readOnly = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, readOnly);
  // The image is valid, but the stream was opened for reading only, so the failed writes must come
  // back as false.
  EXPECT_FALSE(WriteGWorldPNGFile(image, readOnly, "", "", "", ""));
  std::fclose(readOnly);
  FILE* file = std::fopen(folder.File("none.png").c_str(), "wb");
  EXPECT_FALSE(WriteGWorldPNGFile(nullptr, file, "", "", "", ""));
  std::fclose(file);
  DisposeGWorld(image);
}

}  // namespace
