#include <gtest/gtest.h>
#include <harfbuzz/hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/float/float_shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/fonts/text_layout.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_test_support.h"

namespace {

class Text : public GraphicsTest {};

// The sum of the advances that HarfBuzz gives for the text, in points.
double HarfBuzzWidth(const char* fontFile, const char* text, double size) {
  hb_blob_t* blob = hb_blob_create_from_file(fontFile);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  const unsigned upem = hb_face_get_upem(face);
  hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text, -1, 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  double sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return upem ? sum * size / upem : 0;
}

TEST_F(Text, PortWidthEqualsTheSumOfHarfBuzzAdvances) {
  const char* file = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  const char* texts[] = {"Hello, world!", "AVATAR Wave", "fiancee", "Lyrics: la la la"};
  for (uint16_t scale : {1, 2}) {
    GraphicsPort* world = NewOffscreenPort(40, 20, 32, scale);
    SetPort(world);
    TextFont(GetFontIdByName("Times"));
    for (float size : {9.0f, 12.0f, 13.5f, 40.0f}) {
      TextSize(size);
      for (const char* t : texts) {
        SCOPED_TRACE(std::string(t) + " at " + std::to_string(size));
        const double expected = HarfBuzzWidth(file, t, size);
        ASSERT_GT(expected, 0);
        EXPECT_NEAR(MeasurePortText(world, t, 0, static_cast<int32_t>(std::strlen(t))), expected, 0.01);
      }
    }
    SetPort(saved_);
    DisposeGWorld(world);
  }
}

TEST_F(Text, MeasuringRules) {
  GraphicsPort* port = CreateNewPort();
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(12);
  EXPECT_FLOAT_EQ(MeasurePortText(port, "a\tb", 0, 3), MeasurePortText(port, "a b", 0, 3));
  EXPECT_FLOAT_EQ(MeasurePortText(port, "xxabcxx", 2, 3), MeasurePortText(port, "abc", 0, 3));
  TextSize(0);  // 12 points
  EXPECT_FLOAT_EQ(MeasurePortText(port, "abc", 0, 3), MeasureUTF8CStringWidth("abc"));
  TextSize(900);
  const std::string wide(200, 'W');
  EXPECT_EQ(MeasurePortText(port, wide.c_str(), 0, static_cast<int32_t>(wide.size())), 32767);
  EXPECT_EQ(MeasurePortText(port, "abc", 0, 0), 0);
  // Malformed UTF-8 measures as replacement characters, never past the bytes.
  const char bad[] = {'a', static_cast<char>(0xE2), static_cast<char>(0x82)};
  EXPECT_GT(MeasurePortText(port, bad, 0, 3), 0);
  DisposePort(port);
}

TEST_F(Text, SyntheticBoldAddsItsOverdrawWidth) {
  GraphicsPort* port = CreateNewPort();
  TextFont(GetFontIdByName("DejaVu Math TeX Gyre"));  // a family without a bold face
  for (float size : {12.0f, 20.0f}) {
    TextSize(size);
    TextFace(0);
    const float plain = MeasurePortText(port, "Bold", 0, 4);
    TextFace(kFaceBold);
    EXPECT_NEAR(MeasurePortText(port, "Bold", 0, 4), plain + size * 0.06f, 1e-3);
  }
  TextFont(GetFontIdByName("Liberation Sans"));  // a real bold face: its own advances
  TextSize(12);
  TextFace(0);
  const float plain = MeasurePortText(port, "Bold", 0, 4);
  TextFace(kFaceBold);
  const float bold = MeasurePortText(port, "Bold", 0, 4);
  EXPECT_GT(std::fabs(bold - plain - 0.72f), 0.05f);
  TextFace(kFaceItalic);  // the skew of a missing italic does not change the width
  TextFont(GetFontIdByName("DejaVu Math TeX Gyre"));
  const float italic = MeasurePortText(port, "Bold", 0, 4);
  TextFace(0);
  EXPECT_FLOAT_EQ(italic, MeasurePortText(port, "Bold", 0, 4));
  DisposePort(port);
}

struct RecordedComment {
  int16_t kind;
  std::vector<uint8_t> data;
};
std::vector<RecordedComment> gComments;

void RecordComment(int16_t kind, int32_t size, Handle data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(*data);
  gComments.push_back({kind, std::vector<uint8_t>(bytes, bytes + size)});
}

// The text opcodes recorded (0x28 long text), as their bytes.
std::vector<std::vector<uint8_t>> gTextOpcodes;
void RecordOpcode(uint16_t opcode, const void* data, int32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (opcode == 0x28) gTextOpcodes.emplace_back(bytes, bytes + length);
}

// A port recording an integer picture, with a fake picture comment recorder.
class RecordingText : public Text {
 protected:
  void SetUp() override {
    Text::SetUp();
    gComments.clear();
    gTextOpcodes.clear();
    port_ = CreateNewPort();
    TextFont(GetFontIdByName("DejaVu Sans"));
    TextSize(12);
    port_->IntegerCoordinatesFlag = 1;
    picture_ = NewHandleTagged(0, MakeTag("PICT"));
    port_->PictureSlot = picture_;
  }
  void TearDown() override {
    port_->PictureSlot = nullptr;
    DisposeHandle(picture_);
    DisposePort(port_);
    Text::TearDown();
  }
  GraphicsPort* port_ = nullptr;
  Handle picture_ = nullptr;
  ScopedGraphicsHost host_{{.PutPicOpcode = RecordOpcode, .PicComment = RecordComment}};
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST_F(RecordingText, TextThatPlainPictTextCannotCarryGetsItsUnicodeComments) {
  struct Case {
    const char* name;
    const char* text;
    int16_t angle;
    std::vector<uint8_t> comment100, comment5478;  // empty: no comments
    std::vector<uint8_t> plainText;                // the 8-bit text recorded after them
  };
  const Case cases[] = {
      {"plain ASCII, unrotated", "Ab", 0, {}, {}, Bytes({'A', 'b'})},
      {"plain ASCII at 90 degrees", "Ab", 90, Bytes({'G', 'a', 'm', 'l', 1, 0, 90, 0, 'A', 'b'}),
       Bytes({90, 0, 'A', 0, 'b', 0}), Bytes({'A', 'b'})},
      {"e acute, whose Mac Roman form is one byte", "\xC3\xA9", 0,
       Bytes({'G', 'a', 'm', 'l', 1, 0, 0, 0, 0xC3, 0xA9}), Bytes({0, 0, 0xE9, 0}), Bytes({0x8E})},
      {"a tab, shown as a space, at -30 degrees", "a\tb", -30,
       Bytes({'G', 'a', 'm', 'l', 1, 0, 0xE2, 0xFF, 'a', '\t', 'b'}), Bytes({0xE2, 0xFF, 'a', 0, ' ', 0, 'b', 0}),
       Bytes({'a', ' ', 'b'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gComments.clear();
    gTextOpcodes.clear();
    MoveTo(10, 40);
    const int32_t n = static_cast<int32_t>(std::strlen(c.text));
    const float w = MeasurePortText(port_, c.text, 0, n);
    DrawPortText(port_, c.text, 0, n, c.angle);
    if (c.comment100.empty()) {
      EXPECT_TRUE(gComments.empty());
    } else {
      ASSERT_EQ(gComments.size(), 2u);
      EXPECT_EQ(gComments[0].kind, 100);
      EXPECT_EQ(gComments[0].data, c.comment100);
      EXPECT_EQ(gComments[1].kind, 5478);
      EXPECT_EQ(gComments[1].data, c.comment5478);
    }
    // Long text at the starting pen: v, h, the count, the bytes.
    std::vector<uint8_t> opcode = Bytes({40, 0, 10, 0, static_cast<int>(c.plainText.size())});
    opcode.insert(opcode.end(), c.plainText.begin(), c.plainText.end());
    ASSERT_EQ(gTextOpcodes.size(), 1u);
    EXPECT_EQ(gTextOpcodes[0], opcode);
    if (c.comment100.empty()) {
      // Plain text moves the pen by its 8-bit width.
      EXPECT_EQ(port_->PnLoc.h, 10 + TextWidth(c.text, 0, n));
      EXPECT_EQ(port_->PnLocF[1], 40);
    } else {
      const double theta = c.angle * 0.017453292;
      EXPECT_NEAR(port_->PnLocF[0], 10 + w * std::cos(theta), 1e-3);
      EXPECT_NEAR(port_->PnLocF[1], 40 - w * std::sin(theta), 1e-3);
    }
  }
}

// The recorded units show the move into the private-use area whatever glyphs
// the font has.
TEST_F(RecordingText, MusicFontTextMovesToThePrivateUseArea) {
  SetMusicSymbolFontNumber(GetPortTextFont(port_));
  DrawPortText(port_, "A\x01", 0, 2, 90);
  ClearMusicSymbolFont();
  DrawPortText(port_, "A", 0, 1, 90);
  ASSERT_EQ(gComments.size(), 4u);
  EXPECT_EQ(gComments[1].data, Bytes({90, 0, 0x41, 0xF0, 0x20, 0xF0}));
  EXPECT_EQ(gComments[3].data, Bytes({90, 0, 0x41, 0}));
}

// The staged music font has its glyphs at U+F020..U+F0FF: text in it is
// measured by those glyphs, not by the missing-glyph box of the plain code.
TEST_F(Text, MusicFontTextMeasuresAsItsPrivateUseForm) {
  GraphicsPort* port = CreateNewPort();
  int16_t font = GetFontIdByName("Sbrevina");
  if (std::strcmp(GetFontNameById(font), "Sbrevina") != 0) {
    ASSERT_EQ(AddPrivateFontFile("Sbrevina.ttf", CAVELO_APP_DIR "/Fonts", 0, 1), 0);
    font = GetFontIdByName("Sbrevina");
  }
  ASSERT_STREQ(GetFontNameById(font), "Sbrevina");
  TextFont(font);
  TextSize(24);
  const uint16_t clef[] = {0xF026}, missing[] = {0xF041};
  const float shifted = MeasureTextWidth(clef, 0, 1, true);
  const float box = MeasureTextWidth(missing, 0, 1, true);
  EXPECT_NE(shifted, box);
  EXPECT_NEAR(shifted, 2.8f * 2, 0.01f);  // the G clef: 2.8 spaces of 2 points
  SetMusicSymbolFontNumber(font);
  EXPECT_FLOAT_EQ(MeasurePortText(port, "&", 0, 1), shifted);
  EXPECT_FLOAT_EQ(MeasurePortText(port, "A", 0, 1), box);
  ClearMusicSymbolFont();
  DisposePort(port);
}

struct Ink {
  int32_t count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

Ink InkOf(GraphicsPort* world) {
  Ink ink;
  for (int32_t y = 0; y < world->BufferHeight; ++y)
    for (int32_t x = 0; x < world->BufferWidth; ++x) {
      uint32_t w;
      std::memcpy(&w, world->PixelBase + static_cast<size_t>(y) * world->PortBits.rowBytes + 4 * x, 4);
      if ((w & 0xFFFFFF) != 0xFFFFFF) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
      }
    }
  return ink;
}

// The darkness-weighted mean column of the ink, in pixels.
double InkCentreX(GraphicsPort* world) {
  double sum = 0, weight = 0;
  for (int32_t y = 0; y < world->BufferHeight; ++y)
    for (int32_t x = 0; x < world->BufferWidth; ++x) {
      uint32_t w;
      std::memcpy(&w, world->PixelBase + static_cast<size_t>(y) * world->PortBits.rowBytes + 4 * x, 4);
      const double dark = 255.0 - static_cast<double>((w >> 8) & 0xFF);
      sum += dark * (x + 0.5);
      weight += dark;
    }
  return weight > 0 ? sum / weight : -1;
}

// Small interface text keeps its letters where the layout (and so its
// measured width) puts them: moved by a fraction of a pixel, each letter
// moves by that fraction. Letters snapped one by one to whole pixels would
// stand still and then jump, which shows as uneven gaps ("Noc turne").
TEST_F(Text, SmallTextMovesByFractionsOfAPixel) {
  const char* texts[] = {"l", "Nocturne", "Anonymous"};
  for (const char* t : texts) {
    double first = -1;
    for (int eighth = 0; eighth < 8; ++eighth) {
      SCOPED_TRACE(std::string(t) + " moved by " + std::to_string(eighth) + "/8");
      GraphicsPort* world = NewOffscreenPort(80, 20, 32, 1);
      SetPort(world);
      TextFont(GetFontIdByName("DejaVu Sans"));
      TextSize(11);
      world->PnLocF[0] = 6 + eighth / 8.0f;
      world->PnLocF[1] = 14;
      DrawPortText(world, t, 0, static_cast<int32_t>(std::strlen(t)), 0);
      const double centre = InkCentreX(world);
      ASSERT_GT(centre, 0);
      if (eighth == 0) first = centre;
      EXPECT_NEAR(centre - first, eighth / 8.0, 0.04);
      SetPort(saved_);
      DisposeGWorld(world);
    }
  }
}

TEST_F(Text, RotatedTextTurnsCounterClockwiseAndThePenFollows) {
  GraphicsPort* world = NewOffscreenPort(100, 100, 32, 1);
  SetPort(world);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(12);
  world->PnLocF[0] = 50;
  world->PnLocF[1] = 60;
  const float w = MeasurePortText(world, "Upward", 0, 6);
  world->DirtyRect = Rect{0, 0, 0, 0};  // a new port is dirty all over
  DrawPortText(world, "Upward", 0, 6, 90);
  EXPECT_NEAR(world->PnLocF[0], 50, 1e-3);
  EXPECT_NEAR(world->PnLocF[1], 60 - w, 1e-3);
  EXPECT_EQ(world->TxAngle, 0);
  const Ink ink = InkOf(world);
  ASSERT_GT(ink.count, 0);
  // Turned a quarter counter-clockwise: the line runs up from the pen and its
  // glyphs stand to the left of the baseline.
  EXPECT_LE(ink.maxY, 61);
  EXPECT_GE(ink.minY, static_cast<int32_t>(60 - w) - 2);
  EXPECT_LE(ink.maxX, 52);
  EXPECT_GE(ink.minX, 50 - 14);
  // The dirty rectangle covers the ink, and little more: the line's turned
  // box, ascent and descent across, its width along.
  const Rect& dirty = world->DirtyRect;
  EXPECT_LE(dirty.left, ink.minX);
  EXPECT_GT(dirty.right, ink.maxX);
  EXPECT_LE(dirty.top, ink.minY);
  EXPECT_GT(dirty.bottom, ink.maxY);
  EXPECT_LE(dirty.right - dirty.left, 18);
  EXPECT_LE(dirty.bottom - dirty.top, static_cast<int32_t>(w) + 3);
  SetPort(saved_);
  DisposeGWorld(world);
}

TEST_F(Text, TextStaysOutOfAHoleInTheClip) {
  GraphicsPort* world = NewOffscreenPort(120, 40, 32, 1);
  SetPort(world);
  RegionHandle all = NewRgn(), hole = NewRgn();
  RectRgn(all, &world->PortRect);
  SetRectRgn(hole, 40, 0, 70, 40);
  DiffRgn(all, hole, all);
  SetClip(all);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(24);
  world->PnLocF[0] = 2;
  world->PnLocF[1] = 30;
  DrawPortText(world, "MMMMMMMM", 0, 8, 0);
  int32_t left = 0, inHole = 0, right = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      uint32_t p;
      std::memcpy(&p, world->PixelBase + y * world->PortBits.rowBytes + 4 * x, 4);
      if ((p & 0xFFFFFF) == 0xFFFFFF) continue;
      (x < 40 ? left : x < 70 ? inHole : right) += 1;
    }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_EQ(inHole, 0);
  DisposeRgn(all);
  DisposeRgn(hole);
  SetPort(saved_);
  DisposeGWorld(world);
}

TEST_F(Text, UnrotatedTextMarksItsLineBoxDirty) {
  GraphicsPort* world = NewOffscreenPort(120, 50, 32, 2);
  SetPort(world);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(12);
  world->PnLocF[0] = 10.5f;
  world->PnLocF[1] = 30.25f;
  world->DirtyRect = Rect{0, 0, 0, 0};
  FontInfoF info{};
  GetFontInfo(&info);
  const float w = MeasurePortText(world, "Dirty", 0, 5);
  DrawPortText(world, "Dirty", 0, 5, 0);
  // (x, y - ascent) .. (x + width, y + descent) truncated, inclusive.
  const Rect& dirty = world->DirtyRect;
  EXPECT_EQ(dirty.left, 10);
  EXPECT_EQ(dirty.top, static_cast<int16_t>(30.25f - info.ascent));
  EXPECT_EQ(dirty.right, static_cast<int16_t>(10.5f + w) + 1);
  EXPECT_EQ(dirty.bottom, static_cast<int16_t>(30.25f + info.descent) + 1);
  // Outside the clip nothing more is marked.
  SetRectRgn(world->ClipRgn, 0, 0, 40, 50);
  InvalidateClipCache();
  world->DirtyRect = Rect{0, 0, 0, 0};
  world->PnLocF[0] = 60;
  DrawPortText(world, "Dirty", 0, 5, 0);
  EXPECT_TRUE(EmptyRect(&world->DirtyRect));
  SetPort(saved_);
  DisposeGWorld(world);
}

int32_t InkWidthOf(const char* family, uint8_t face, float* measured, float* advance) {
  GraphicsPort* world = NewOffscreenPort(400, 60, 32, 1);
  SetPort(world);
  TextFont(GetFontIdByName(family));
  TextSize(20);
  TextFace(face);
  world->PnLocF[0] = 20;
  world->PnLocF[1] = 40;
  *measured = MeasurePortText(world, "MMMMMMMM", 0, 8);
  DrawPortText(world, "MMMMMMMM", 0, 8, 0);
  *advance = world->PnLocF[0] - 20;
  const Ink ink = InkOf(world);
  DisposeGWorld(world);
  return ink.maxX - ink.minX + 1;
}

// A family without condensed or extended faces is drawn narrower or wider,
// but measured, and advanced, at its own widths.
TEST_F(Text, SyntheticCondenseAndExtendChangeTheDrawingOnly) {
  const char* family = "DejaVu Math TeX Gyre";
  float plainWidth, plainAdvance, width, advance;
  const int32_t plain = InkWidthOf(family, 0, &plainWidth, &plainAdvance);
  ASSERT_GT(plain, 100);
  const struct {
    uint8_t face;
    double ratio;
  } cases[] = {{kFaceCondense, 0.8}, {kFaceExtend, 1.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    const int32_t ink = InkWidthOf(family, c.face, &width, &advance);
    EXPECT_NEAR(static_cast<double>(ink) / plain, c.ratio, 0.03);
    EXPECT_FLOAT_EQ(width, plainWidth);
    EXPECT_NEAR(advance, plainAdvance, 1e-3);
  }
  SetPort(saved_);
}

TEST_F(Text, DrawingStaysInsideTheClip) {
  GraphicsPort* world = NewOffscreenPort(100, 40, 32, 2);
  SetPort(world);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(20);
  SetRectRgn(world->ClipRgn, 0, 0, 30, 40);
  world->PnLocF[0] = 5;
  world->PnLocF[1] = 30;
  DrawUTF8CString("Clipped text here");
  const Ink ink = InkOf(world);
  ASSERT_GT(ink.count, 0);
  EXPECT_LT(ink.maxX, 60);  // 30 units at scale 2
  DrawUTF8Text("x", 0, 0);  // nothing for an empty run
  SetPort(saved_);
  DisposeGWorld(world);
}

int32_t gTextRendering = 2;

// Pixels of the buffer's columns [x0, x1) neither white nor black: what
// antialiasing leaves.
int32_t GreyPixels(GraphicsPort* world, int32_t x0, int32_t x1) {
  int32_t n = 0;
  for (int32_t y = 0; y < world->BufferHeight; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      uint32_t w;
      std::memcpy(&w, world->PixelBase + static_cast<size_t>(y) * world->PortBits.rowBytes + 4 * x, 4);
      const uint32_t rgb = w & 0xFFFFFF;
      if (rgb != 0xFFFFFF && rgb != 0) ++n;
    }
  return n;
}

// The theme's text rendering sets the port's drawing switches when text is
// laid out; shapes drawn after the text into the same port follow them.
TEST_F(Text, TheThemeTextRenderingSwitchesTheLaterDrawingOfThePort) {
  ScopedGraphicsHost theme({.GetThemeValue = [](int16_t id, int32_t* value) -> int16_t {
    if (id != 4) return -1;
    *value = gTextRendering;
    return 0;
  }});
  for (int32_t rendering : {0, 1, 2}) {
    SCOPED_TRACE(rendering);
    gTextRendering = rendering;
    GraphicsPort* world = NewOffscreenPort(120, 40, 32, 1);
    SetPort(world);
    TextFont(GetFontIdByName("DejaVu Sans"));
    TextSize(20);
    world->PnLocF[0] = 2;
    world->PnLocF[1] = 28;
    EnterThemeTextScope();
    DrawUTF8CString("Ag");
    LeaveThemeTextScope();
    const FRect oval{70, 4, 112, 36};
    PaintOvalF(&oval);
    ASSERT_GT(InkOf(world).count, 0);
    const bool smooth = rendering >= 1;
    EXPECT_EQ(GreyPixels(world, 0, 60) > 0, smooth);  // the text
    EXPECT_EQ(GreyPixels(world, 60, 120) > 0, smooth);  // the shape drawn after it
    SetPort(saved_);
    DisposeGWorld(world);
  }
}

// 8-bit text in a font that is not symbol-mapped (the layer's mapping switch
// is off here): the font's private area is probed once, and a font whose characters U+F000..U+F0FF differ in width
// draws its bytes from there.
TEST_F(Text, EightBitTextProbesTheFontsPrivateAreaOnce) {
  int16_t music = GetFontIdByName("Sbrevina");
  if (std::strcmp(GetFontNameById(music), "Sbrevina") != 0) {
    ASSERT_EQ(AddPrivateFontFile("Sbrevina.ttf", CAVELO_APP_DIR "/Fonts", 0, 1), 0);
    music = GetFontIdByName("Sbrevina");
  }
  const int16_t plain = GetFontIdByName("Liberation Sans");  // nothing at U+F000..U+F0FF
  struct Case {
    const char* name;
    int16_t font;
    uint8_t special;
  };
  const Case cases[] = {{"music font", music, 1}, {"text font", plain, 0}};
  EnableSymbolFontMapping(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontTableEntry* entry = GetFontTableEntry(c.font);
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(IsFontSymbolMapped(c.font));
    entry->probed = 0;
    entry->special = 0;
    // Not measured while 8-bit text is not laid out, so measured later.
    SetCoreTextByteTextFlag(false);
    EXPECT_EQ(0.0f, MeasureTextWithCoreText(c.font, 0, "&", 0, 1, 24, false));
    CheckSymbolFontWidths(entry);
    SetCoreTextByteTextFlag(true);
    EXPECT_EQ(entry->probed, 0);
    const float bytes = MeasureTextWithCoreText(c.font, 0, "&", 0, 1, 24, false);
    EXPECT_EQ(entry->probed, 1);
    EXPECT_EQ(entry->special, c.special);
    const uint16_t shifted[] = {0xF026}, same[] = {'&'};
    EXPECT_FLOAT_EQ(bytes, MeasureTextWithCoreText(c.font, 0, c.special ? shifted : same, 0, 1, 24, true));
    // Probed once: a flag cleared by hand is not set again.
    entry->special = 0;
    MeasureTextWithCoreText(c.font, 0, "&", 0, 1, 24, false);
    EXPECT_EQ(entry->special, 0);
    entry->special = c.special;
  }
  EnableSymbolFontMapping(true);
}

TEST_F(Text, EightBitWorldsGetTheirTextThroughTheColourTable) {
  for (int32_t depth : {1, 2, 8}) {
    SCOPED_TRACE(depth);
    GraphicsPort* world = NewOffscreenPort(80, 30, depth, 2);
    SetPort(world);
    const uint8_t paper = world->BufferBase[0];
    TextFont(GetFontIdByName("DejaVu Sans"));
    TextSize(14);
    world->PnLocF[0] = 4;
    world->PnLocF[1] = 20;
    const float w = MeasurePortText(world, "Ink", 0, 3);
    DrawPortText(world, "Ink", 0, 3, 0);
    EXPECT_NEAR(world->PnLocF[0], 4 + w, 1e-3);
    int32_t inked = 0, darkest = 0, minX = 1 << 30, maxX = -1;
    for (int32_t y = 0; y < world->BufferHeight; ++y)
      for (int32_t x = 0; x < world->BufferWidth; ++x) {
        const uint8_t index = world->BufferBase[static_cast<size_t>(y) * world->PortBits.rowBytes + x];
        if (index == paper) continue;
        ++inked;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        RGBColor c;
        Index2ColorForKind(world->PortKind, index, &c);
        if (c.red == 0 && c.green == 0 && c.blue == 0) ++darkest;
      }
    EXPECT_GT(inked, 50);
    EXPECT_GT(darkest, 10);  // glyph cores take the foreground's index
    EXPECT_GE(minX, 2 * 4 - 2);
    EXPECT_LE(maxX, static_cast<int32_t>(2 * (4 + w)) + 2);
    SetPort(saved_);
    DisposeGWorld(world);
  }
}

// Text at 0, 45 and 90 degrees with synthetic bold, underline and shadow, in a
// family without a bold face and in one with, at scales 1 and 2.
TEST_F(Text, StyledRotatedTextMatchesItsReference) {
  for (uint16_t scale : {1, 2}) {
    const std::string name = "text-styles-scale" + std::to_string(scale);
    SCOPED_TRACE(name);
    GraphicsPort* world = NewOffscreenPort(220, 160, 32, scale);
    SetPort(world);
    const RGBColor ink{0x1000, 0x3000, 0x9000};
    RGBForeColor(&ink);
    TextSize(15);
    struct Line {
      const char* font;
      uint8_t face;
      int16_t angle;
      float x, y;
    };
    const Line lines[] = {
        {"DejaVu Math TeX Gyre", kFaceBold | kFaceUnderline | kFaceShadow, 0, 10, 25},
        {"Liberation Sans", kFaceBold | kFaceUnderline | kFaceShadow, 0, 10, 50},
        {"DejaVu Math TeX Gyre", kFaceItalic | kFaceUnderline, 0, 10, 75},
        {"DejaVu Math TeX Gyre", kFaceBold | kFaceShadow, 45, 20, 150},
        {"Liberation Serif", kFaceUnderline, 45, 95, 150},
        {"Liberation Sans", kFaceBold | kFaceUnderline | kFaceShadow, 90, 195, 150},
    };
    for (const Line& l : lines) {
      TextFont(GetFontIdByName(l.font));
      TextFace(l.face);
      world->PnLocF[0] = l.x;
      world->PnLocF[1] = l.y;
      DrawPortText(world, "Cavelo g\xC3\xA9", 0, 10, l.angle);
    }
    int32_t w = 0, h = 0;
    const std::string pixels = PortPixelsAsArgb(world, &w, &h);
    EXPECT_TRUE(MatchesReference(name, pixels, w, h, 0.01, 16));
    SetPort(saved_);
    DisposeGWorld(world);
  }
}

}  // namespace

namespace {

// A text-edit record whose frame (0..100, 0..40) has its centre at (50, 20).
struct TextEditFixture {
  TextEditRecord record{{0, 100, 0, 40}, 0, nullptr};
  TextEditRecord* pointer = &record;
  TextEditHandle handle = &pointer;
};

TEST(TextEditRotation, PointsTurnCounterClockwiseAboutTheFrameCentre) {
  TextEditFixture te;
  const struct {
    int16_t angle;
    Point in, out;  // v, h
  } cases[] = {
      {0, {5, 70}, {5, 70}},      // unturned: copied
      {90, {20, 70}, {0, 50}},    // right of the centre goes above it
      {90, {10, 50}, {20, 40}},   // above goes to the left
      {-90, {20, 70}, {40, 50}},  // clockwise: below
      {180, {20, 70}, {20, 30}},
      {90, {20, 50}, {20, 50}},   // the centre stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " degrees, " << c.in.h << "," << c.in.v);
    te.record.rotation = c.angle;
    Point out{-1, -1};
    RotatePointAboutTextCentre(te.handle, c.in, &out);
    EXPECT_EQ(out.h, c.out.h);
    EXPECT_EQ(out.v, c.out.v);
  }
}

TEST(TextEditRotation, TheTurnedRectangleBecomesARegion) {
  TextEditFixture te;
  te.record.rotation = 90;
  const Rect wide{15, 30, 25, 70};  // 40 wide and 10 high about the centre
  RegionHandle region = RotatedTextRectRegion(te.handle, &wide);
  ASSERT_NE(region, nullptr);
  Rect bounds{};
  CopyRegionBounds(region, &bounds);
  EXPECT_NEAR(bounds.left, 45, 1);  // now 10 wide and 40 high
  EXPECT_NEAR(bounds.right, 55, 1);
  EXPECT_NEAR(bounds.top, 0, 1);
  EXPECT_NEAR(bounds.bottom, 40, 1);
  DisposeRgn(region);
  te.record.rotation = 0;
  region = RotatedTextRectRegion(te.handle, &wide);
  CopyRegionBounds(region, &bounds);
  EXPECT_TRUE(EqualRect(&bounds, &wide));
  DisposeRgn(region);
  // Turned by 45 degrees it is a diamond, not its bounding box.
  te.record.rotation = 45;
  region = RotatedTextRectRegion(te.handle, &wide);
  CopyRegionBounds(region, &bounds);
  EXPECT_TRUE(PtInRgn(Point{20, 50}, region));
  EXPECT_FALSE(PtInRgn(Point{static_cast<int16_t>(bounds.top + 1), static_cast<int16_t>(bounds.left + 1)}, region));
  DisposeRgn(region);
}

TEST(TextEditRotation, TheSeventhAuxiliaryFloatIsSet) {
  TextEditFixture te;
  SetTextEditAuxFloat(te.handle, 2.5f);  // no block: nothing
  te.record.auxBlock = NewHandleClearTagged(28, MakeTag("Atx1"));
  SetTextEditAuxFloat(te.handle, 2.5f);
  float floats[7];
  std::memcpy(floats, *te.record.auxBlock, sizeof floats);
  EXPECT_FLOAT_EQ(floats[6], 2.5f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(floats[i], 0.0f);
  SetHandleSize(te.record.auxBlock, 20);  // too short for a seventh float
  SetTextEditAuxFloat(te.handle, 9.0f);
  EXPECT_EQ(GetHandleSize(te.record.auxBlock), 20);
  DisposeHandle(te.record.auxBlock);
}

}  // namespace
