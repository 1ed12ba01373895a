#include "engraving/picture_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engraving_test_support.h"
#include "foundation/memory/memory.h"
#include "graphics/offscreen.h"
#include "pictures/picture_player.h"
#include "support/test_support.h"

namespace {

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

// A classic version-2 picture of 3 x 2 pixels holding one DirectBitsRect of
// the given pixel type and size; `rows` are the stored (packed) rows.
std::vector<uint8_t> DirectPicture(uint16_t pixelType, uint16_t pixelSize, uint16_t rowBytes,
                                   const std::vector<std::vector<uint8_t>>& rows, uint16_t extraOpcode = 0x001E) {
  Bytes p;
  p.W(0).W(0).W(0).W(2).W(3);                       // size, frame
  p.W(0x0011).W(0x02FF).W(0x0C00).W(0xFFFE).W(0);   // version, header
  p.L(0x00480000).L(0x00480000).W(0).W(0).W(2).W(3).L(0);
  p.W(extraOpcode);
  p.W(0x009A).L(0x000000FF).W(static_cast<uint16_t>(0x8000 | rowBytes)).W(0).W(0).W(2).W(3);
  p.W(0).W(4).L(0).L(0x00480000).L(0x00480000).W(pixelType).W(pixelSize).W(pixelSize == 32 ? 4 : 3).W(8);
  p.L(0).L(0).L(0);
  p.W(0).W(0).W(2).W(3).W(0).W(0).W(2).W(3).W(0);  // source, destination, mode
  for (const auto& row : rows) {
    p.b.push_back(static_cast<uint8_t>(row.size()));
    p.b.insert(p.b.end(), row.begin(), row.end());
  }
  if (p.b.size() & 1) p.b.push_back(0);
  p.W(0x00FF);
  return p.b;
}

Handle ToHandle(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

std::vector<uint8_t> FromHandle(Handle h) {
  return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

uint16_t Big16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Row 0: red, green, blue; row 1: grey. Planes of 3 bytes, one literal run each.
const std::vector<std::vector<uint8_t>> kPlanes24 = {
    {8, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF},
    {8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
};

class PictureConversion : public EngravingTest {};

TEST_F(PictureConversion, A24BitPixelMapBecomes32BitRgbWithAnOpaqueAlphaPlane) {
  Handle picture = ToHandle(DirectPicture(0, 24, 9, kPlanes24));
  ASSERT_TRUE(ConvertPictureFromOldFormat(picture));
  const std::vector<uint8_t> b = FromHandle(picture);
  ASSERT_EQ(0x001E, Big16(b, 40));  // the opcodes before it are kept
  ASSERT_EQ(0x009A, Big16(b, 42));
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
  ASSERT_EQ(24u, argb.size());
  auto pixel = [&](int x, int y) {
    // 32-bit ARGB words in the machine's order.
    uint32_t word;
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
  EXPECT_EQ(b, FromHandle(picture));
  DisposeHandle(picture);
}

TEST_F(PictureConversion, OnlyOldDirectPixelMapsAreRewritten) {
  // Four planes of 3 bytes: 32-bit pixels of an old type are relabelled, their data kept.
  const std::vector<std::vector<uint8_t>> planes32 = {{11, 255, 255, 255, 9, 9, 9, 8, 8, 8, 7, 7, 7},
                                                      {11, 255, 255, 255, 1, 1, 1, 2, 2, 2, 3, 3, 3}};
  struct Case {
    const char* what;
    std::vector<uint8_t> picture;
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
  AlertRecorder alerts;
  std::vector<uint8_t> good = DirectPicture(0, 24, 9, kPlanes24);
  std::vector<uint8_t> badVersion = good;
  badVersion[13] = 0xEE;
  std::vector<uint8_t> emptyFrame = good;
  emptyFrame[7] = 0;  // bottom 0
  // Cut inside the second packed row.
  std::vector<uint8_t> cut(good.begin(), good.end() - 8);
  // A run claiming more bytes than its row holds.
  std::vector<std::vector<uint8_t>> longRun = kPlanes24;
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
    alerts.alerts.clear();
    Handle picture = ToHandle(c.picture);
    EXPECT_FALSE(ConvertPictureFromOldFormat(picture));
    EXPECT_EQ(c.picture, FromHandle(picture));
    if (c.alert) {
      ASSERT_EQ(1u, alerts.alerts.size());
      EXPECT_NE(std::string::npos, alerts.alerts[0].find(c.alert));
    }
    DisposeHandle(picture);
  }
  // An unknown opcode is reported once and the walk goes on to the pixels.
  alerts.alerts.clear();
  std::vector<uint8_t> unknown = DirectPicture(0, 24, 9, kPlanes24, 0x0012);
  Handle picture = ToHandle(unknown);
  EXPECT_TRUE(ConvertPictureFromOldFormat(picture));
  ASSERT_EQ(1u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("Opcode $0012 inconnu"));
  DisposeHandle(picture);
}

}  // namespace
