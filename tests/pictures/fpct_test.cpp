/*
 * Tests the text form of pictures: FPCT lines are recorded from drawing calls, compared as text,
 * and played into worlds or into logging callbacks. A recording test keeps one order: a port is
 * made current, then OpenPicture, the drawing, ClosePicture, a look at the handle, and
 * KillPicture. Hand-written pictures come from FpctOf and go to PlayPicture or GetPictInfo. The
 * log structs keep their entries in function-local statics that outlive a playback, so a test that
 * counts entries has to clear them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/float/float_drawing.h"
#include "pictures/fpct_writer.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "pictures/pictures_init.h"
#include "pictures_test_support.h"
#include "support/test_support.h"

namespace {

std::string TextOf(Handle h) { return std::string(*h, static_cast<size_t>(GetHandleSize(h))); }

std::string Bytes(Handle h) {
  std::string s(*h, static_cast<size_t>(GetHandleSize(h)));
  return s;
}

class Fpct : public PicturesTest {
 protected:
  void SetUp() override {
    PicturesTest::SetUp();
    port_ = NewOffscreenPort(100, 50, 32, 1);
    SetGWorld(port_);
    ASSERT_EQ(port_->IntegerCoordinatesFlag, 0);  // new ports record text pictures
  }
  // Reverse of SetUp: the port stops being current before it is disposed of, and the base fixture
  // goes last.
  void TearDown() override {
    SetGWorld(saved_);
    DisposeGWorld(port_);
    PicturesTest::TearDown();
  }
  ScopedGraphicsHost host_{PicturesGraphicsHostProcs()};
  GraphicsPort* port_ = nullptr;
};

TEST(FpctForms, NumbersPatternsStringsAndKeywords) {
  struct Case {
    float value;
    const char* text;
  };
  // At most three decimals are kept, and trailing zeros and a bare point are dropped. -0.0001
  // rounds to zero but keeps its sign, hence "-0".
  for (const Case c : {Case{1.5f, "1.5"}, Case{100.0f, "100"}, Case{0.0f, "0"}, Case{-0.0001f, "-0"},
                       Case{12.25f, "12.25"}, Case{0.3333f, "0.333"}, Case{-7.0f, "-7"}})
    EXPECT_EQ(FormatFPCTNumber(c.value), c.text) << c.value;
  // The writers append to this handle, each value followed by one space, so the order of the calls
  // is the order in the expected text.
  Handle h = NewHandleTagged(0, MakeTag("fpct"));
  Pattern p{};
  p.pat[0] = 0x0F, p.pat[1] = 0xF0;
  WriteFPCTPattern(h, &p);
  WriteFPCTPattern(h, nullptr);
  // -1 has the length taken from the C string; the quote and the backslash each get a backslash in
  // front.
  WriteFPCTString(h, "a\"b\\c", -1);
  WriteFPCTKeyword(h, kGroupCaps, 3);
  WriteFPCTKeyword(h, kGroupVerbs, 9);
  EXPECT_EQ(TextOf(h), "\"0FF0000000000000\" \"\" \"a\\\"b\\\\c\" CAP_SQUARE 9 ");
  DisposeHandle(h);
  EXPECT_EQ(LookUpFPCTKeyword("closed_frame"), 5);
  // Letter case does not matter, and a word that is not found gives 0.
  EXPECT_EQ(LookUpFPCTKeyword("Join_Round"), 2);
  EXPECT_EQ(LookUpFPCTKeyword("TRUE"), 1);
  EXPECT_EQ(LookUpFPCTKeyword("nothing"), 0);
}

TEST(FpctForms, RunLengthAndBase64) {
  const uint8_t in[] = {0xAA, 0xAA, 0xAA, 0x01, 0x02};
  Handle packed = PackRunLength(in, 5, false);
  // FE stands for 257 - 254 = 3 copies of AA, 01 for 1 + 1 = 2 literal bytes, and 80 ends the
  // data.
  EXPECT_EQ(Bytes(packed), std::string("\xFE\xAA\x01\x01\x02\x80", 6));
  Handle back = UnpackRunLength(reinterpret_cast<uint8_t*>(*packed), GetHandleSize(packed), 1000);
  EXPECT_EQ(Bytes(back), std::string(reinterpret_cast<const char*>(in), 5));
  DisposeHandle(packed);
  DisposeHandle(back);
  Handle empty = PackRunLength(nullptr, 0, false);
  EXPECT_EQ(Bytes(empty), "\x80");
  DisposeHandle(empty);
  // Long runs and literals split at 128.
  std::vector<uint8_t> many(300, 7);
  // The 300 equal bytes need runs of 128, 128 and 44; the 150 differing ones need literals of 128
  // and 22.
  for (int i = 0; i < 150; ++i) many.push_back(static_cast<uint8_t>(i));
  Handle p2 = PackRunLength(many.data(), static_cast<int32_t>(many.size()), true);
  // The size passed here includes the newline that the true argument added. Unpacking stops at the
  // 80 mark before it, so the result still matches.
  Handle b2 = UnpackRunLength(reinterpret_cast<uint8_t*>(*p2), GetHandleSize(p2), 100000);
  EXPECT_EQ(Bytes(b2), std::string(many.begin(), many.end()));
  EXPECT_EQ((*p2)[GetHandleSize(p2) - 1], '\n');
  // The output bound holds against a hostile run.
  const uint8_t bomb[] = {0x81, 1, 0x81, 1, 0x81, 1};
  // 81 means 257 - 129 = 128 copies, so three runs ask for 384 bytes and the limit cuts them at
  // 200.
  Handle b3 = UnpackRunLength(bomb, 6, 200);
  EXPECT_EQ(GetHandleSize(b3), 200);
  DisposeHandle(p2), DisposeHandle(b2), DisposeHandle(b3);

  const uint8_t high[] = {0xFB, 0xFF};  // 111110 111111 11(0000)
  Handle e = EncodeBase64Url(high, 2);
  // The six-bit values are 62, 63 and 60, written '-', '_' and '8' without padding. Comparing as a
  // C string also requires a zero byte after the text.
  EXPECT_STREQ(*e, "-_8");
  DisposeHandle(e);
  // Decoding also takes '+' and '/' of the standard alphabet, '=' padding and line ends.
  Handle d = DecodeBase64Url("+/8=\r\n", -1);
  EXPECT_EQ(Bytes(d), std::string("\xFB\xFF", 2));
  DisposeHandle(d);
  Handle m = EncodeBase64Url(reinterpret_cast<const uint8_t*>("Man"), 3);
  EXPECT_STREQ(*m, "TWFu");
  DisposeHandle(m);
}

TEST_F(Fpct, AnEmptyPicture) {
  // Rect lists top, left, bottom, right, while BBOX writes left, top, right, bottom, so 0 0 50 100
  // becomes 0 0 100 50.
  const Rect frame{0, 0, 50, 100};
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(IsNotFPCT(picture));
  ClosePicture();
  EXPECT_EQ(TextOf(picture), "FPCTA\nVERS 1 \t\"1.0.0\" \r\nBBOX 4 \t0 0 100 50 \r\nEND 0 \t\r\n");
  KillPicture(picture);
}

TEST_F(Fpct, StateLinesOnlyOnChange) {
  const Rect frame{0, 0, 50, 100};
  PictureHandle picture = OpenPicture(&frame);
  MoveToF(1, 2);
  // The first line needs a BRUSH, the second shares its state and gets none, and the third follows
  // a pattern change, which makes two in all.
  LineToF(10, 20);
  LineToF(30, 20);
  PenPat(&QDGlobals().gray);
  LineToF(30, 40);
  ClosePicture();
  const std::string t = TextOf(picture);
  size_t brushes = 0;
  // The leading newline keeps BACKBRUSH lines out of the count.
  for (size_t at = t.find("\nBRUSH 5"); at != std::string::npos; at = t.find("\nBRUSH 5", at + 1)) ++brushes;
  EXPECT_EQ(brushes, 2u) << t;
  // Only the pattern changed: the old colour with the new pattern, and the
  // background that a patterned pen shows.
  EXPECT_NE(t.find("\nBRUSH 5 \t0 0 0 255 \"55AA55AA55AA55AA\" \r\nBACKBRUSH 5 \t65535 65535 65535 255 \"\" \r\n"),
            std::string::npos);
  EXPECT_NE(t.find("LINE 4 \t1 2 10 20 \r\n"), std::string::npos);
  EXPECT_NE(t.find("LINE 4 \t10 20 30 20 \r\n"), std::string::npos);
  KillPicture(picture);
}

TEST_F(Fpct, TextRunsAreCutAtControlCharacters) {
  const Rect frame{0, 0, 50, 100};
  PictureHandle picture = OpenPicture(&frame);
  MoveToF(10, 30);
  DrawTextRunF("A\tB", 0, 3, false);
  ClosePicture();
  const std::string t = TextOf(picture);
  // Text widths depend on the font, so the expected x is measured. B starts straight after A: the
  // tab adds no advance.
  const float width = MeasureUTF8TextWidth("A", 0, 1);
  EXPECT_NE(t.find("TEXT 4 \t10 30 \"A\" FALSE \r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("TEXT 4 \t" + FormatFPCTNumber(10 + width) + " 30 \"B\" FALSE \r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("TXFONT 4"), std::string::npos);
  KillPicture(picture);
}

// A scene drawn with the float calls: lines, rectangles and a path.
void DrawScene() {
  const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
  PenSizeF(2, 2);
  RGBForeColor(&red);
  const FRect box{10, 10, 40, 30};
  DrawRectVerbF(kVerbPaintShape, &box);
  RGBForeColor(&blue);
  const FRect frame{50, 5, 90, 45};
  DrawRectVerbF(kVerbFrame, &frame);
  MoveToF(5, 45);
  LineToF(95, 45);
  // Each point repeats its position for both handles, which makes the sides straight; the fourth
  // point returns to the first and closes the triangle.
  const FloatPathPoint tri[4] = {{60, 15, 60, 15, 60, 15}, {80, 15, 80, 15, 80, 15}, {70, 35, 70, 35, 70, 35},
                                 {60, 15, 60, 15, 60, 15}};
  DrawFloatPath(tri, 4, kVerbPaintShape, 2, 0, 1, 1);
}

TEST_F(Fpct, ASceneRecordedAndReplayedEqualsTheSceneDrawn) {
  WorldOwner direct(NewOffscreenPort(100, 50, 32, 1));
  SetGWorld(direct.get());
  DrawScene();
  SetGWorld(port_);
  const Rect frame{0, 0, 50, 100};
  PictureHandle picture = OpenPicture(&frame);
  DrawScene();
  ClosePicture();
  // The writer's text is the committed one, and reading gives it back.
  const std::string text = TextOf(picture);
  const std::string fixture = std::string(CAVELO_TEST_FIXTURES) + "/fpct/scene.fpct";
  // With the variable set to 1 the fixture is rewritten before it is read, so the comparison below
  // then checks the file just written. Other values leave the fixture alone.
  if (const char* update = std::getenv("CAVELO_UPDATE_FIXTURES"); update && std::strcmp(update, "1") == 0)
    WriteWholeFile(fixture, text);
  EXPECT_EQ(text, ReadWholeFile(fixture));

  WorldOwner replayed(NewOffscreenPort(100, 50, 32, 1));
  SetGWorld(replayed.get());
  // Playing into the recorded frame keeps the scale at 1, so the pixels can be compared exactly.
  DrawPicture(picture, &frame);
  EXPECT_EQ(AllPixels(replayed.get()), AllPixels(direct.get()));
  EXPECT_TRUE(WorldMatchesReference("fpct-scene", replayed.get()));

  // Turned by 90 degrees about the centre of a square destination.
  WorldOwner turned(NewOffscreenPort(100, 100, 32, 1));
  SetGWorld(turned.get());
  const Rect square{0, 0, 100, 100};
  DrawPictureScaled(picture, &square, 90);
  EXPECT_TRUE(WorldMatchesReference("fpct-scene-turned", turned.get(), 2));
  // Makes the fixture's port current again before the local world owners go out of scope.
  SetGWorld(port_);
  KillPicture(picture);
}

struct LineLog {
  static std::vector<FRect>& lines() {
    static std::vector<FRect> l;
    return l;
  }
  static bool Line(void*, const FRect* line, const float*, const Pattern*, int16_t, const float*) {
    lines().push_back(*line);
    return true;
  }
  static std::vector<std::string>& names() {
    static std::vector<std::string> n;
    return n;
  }
  // For text pictures the operand is the parsed line record. Its name is copied into a
  // std::string, so the log does not depend on the record afterwards.
  static void Opcode(void*, uint16_t, uint8_t, const BrowseState*, const BrowseState*, const void* operand, int32_t) {
    names().push_back(static_cast<const FPCTLineRecord*>(operand)->name);
  }
};

// Only the text's own bytes are stored, with no closing zero, so a reader has to stop at the
// handle size. The caller disposes of the handle.
Handle FpctOf(const std::string& text) {
  Handle h = NewHandleTagged(static_cast<int32_t>(text.size()), MakeTag("fpct"));
  std::memcpy(*h, text.data(), text.size());
  return h;
}

TEST_F(Fpct, PlaybackMapsRotatesAndSkips) {
  Handle h = FpctOf("FPCTA\nBBOX 4 \t0 0 100 100 \r\nUNKNOWN 1 \t\"AAAA\" \r\n# a comment line\r\nLINE 4 \t0 0 100 100 \r\nEND 0 \t\r\n");
  LineLog::lines().clear();
  LineLog::names().clear();
  // The 100 x 100 box maps to 200 x 50, a factor of 2 across and 0.5 down, so the line's end at
  // 100, 100 arrives as 200, 50.
  const FRect dst{0, 0, 200, 50};
  PlayPicture(h, &dst, nullptr, LineLog::Opcode, nullptr, LineLog::Line, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(LineLog::lines().size(), 1u);
  EXPECT_FLOAT_EQ(LineLog::lines()[0].right, 200);
  EXPECT_FLOAT_EQ(LineLog::lines()[0].bottom, 50);
  // The unknown word still reaches the opcode callback, though it draws nothing; the # line is not
  // reported.
  EXPECT_EQ(LineLog::names(), (std::vector<std::string>{"BBOX", "UNKNOWN", "LINE", "END"}));
  DisposeHandle(h);

  // A BRUSH of sixteen 'A' sets the pen pattern to 0xAA; 'f' to 0xFF.
  for (const char* digits : {"AAAAAAAAAAAAAAAA", "ffffffffffffffff"}) {
    Handle b = FpctOf(std::string("FPCTA\nBRUSH 5 \t1 2 3 255 \"") + digits + "\" \r\nEND 0 \t\r\n");
    PlayPicture(b, &dst, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    DisposeHandle(b);
  }
  Handle other = FpctOf("FPCTB\nLINE 4 \t0 0 1 1 \r\n");
  // The first playback left a line in the log, so without this the check for emptiness would fail.
  LineLog::lines().clear();
  PlayPicture(other, &dst, nullptr, nullptr, nullptr, LineLog::Line, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(LineLog::lines().empty());  // another version draws nothing
  DisposeHandle(other);
}

TEST_F(Fpct, PictureInformation) {
  Handle h = FpctOf("FPCTA\nVERS 1 \t\"1.0.0\" \r\nBBOX 4 \t5 6 105 56 \r\nEND 0 \t\r\n");
  PictInfoRecord info{};
  EXPECT_EQ(GetPictInfo(h, &info), 0);
  EXPECT_EQ(info.frame.left, 5);
  EXPECT_EQ(info.frame.bottom, 56);
  EXPECT_EQ(info.horizontalResolution, 0x00480000);
  DisposeHandle(h);
  EXPECT_EQ(GetPictInfo(nullptr, &info), -11005);
  Handle junk = FpctOf(std::string(20, '\x01'));
  EXPECT_EQ(GetPictInfo(junk, &info), -11005);
  DisposeHandle(junk);
}

}  // namespace

namespace {

struct BitsLog {
  static std::vector<Px>& pixels() {
    static std::vector<Px> p;
    return p;
  }
  static FRect& destination() {
    static FRect d;
    return d;
  }
  static void Bits(void*, GWorldPtr image, const FRect*, const FRect* dst, float, float) {
    pixels() = AllPixels(image);
    destination() = *dst;
  }
};

TEST_F(Fpct, ImagesTravelInsideThePicture) {
  std::vector<Px> pixels;
  // The left 40 columns are opaque and the right 40 have alpha 0, so alpha has to survive the
  // round trip as well as colour.
  for (int i = 0; i < 80 * 60; ++i)
    pixels.push_back(Px{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i / 80 * 4), static_cast<uint8_t>(i % 3 * 100),
                        static_cast<uint8_t>(i % 80 < 40 ? 255 : 0)});
  WorldOwner image(WorldFromPixels(80, 60, pixels, true));
  const Rect frame{0, 0, 50, 100};
  PictureHandle picture = OpenPicture(&frame);
  FPCTArguments a;
  a.image = image.get();
  // These are left, top, right and bottom in the 100 x 50 frame. Playback at twice the size turns
  // left 10 into 20 and bottom 45 into 90.
  a.v[0] = 10, a.v[1] = 5, a.v[2] = 90, a.v[3] = 45;
  RecordFPCTOpcode(kFpctOffscreen, a);
  ClosePicture();
  EXPECT_GT(GetHandleSize(picture), 4200);  // longer than any other token
  const FRect dst{0, 0, 200, 100};
  PlayPicture(picture, &dst, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, BitsLog::Bits);
  EXPECT_EQ(BitsLog::pixels(), AllPixels(image.get()));
  EXPECT_FLOAT_EQ(BitsLog::destination().left, 20);
  EXPECT_FLOAT_EQ(BitsLog::destination().bottom, 90);
  KillPicture(picture);
}

}  // namespace

namespace {

TEST_F(Fpct, PicturesBecomeImages) {
  const Rect frame{0, 0, 50, 100};
  PictureHandle picture = OpenPicture(&frame);
  const RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  const FRect box{10, 10, 40, 30};
  DrawRectVerbF(kVerbPaintShape, &box);
  ClosePicture();
  WorldOwner image(ImageOrPictureToGWorld(picture));
  ASSERT_NE(image.get(), nullptr);
  // The image takes its size from the frame. Of the two pixels below, 20, 20 lies inside the red
  // box and 5, 5 outside it.
  EXPECT_EQ(GWorldPixelWidth(image.get()), 100);
  EXPECT_EQ(PixelAt(image.get(), 20, 20), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image.get(), 5, 5).a, 0);  // what the picture does not cover stays transparent
  KillPicture(picture);
}

}  // namespace

namespace {

// What damaged numbers reach the drawing as.
struct DrawnLog {
  static std::vector<float>& widths() {
    static std::vector<float> w;
    return w;
  }
  static std::vector<float>& coordinates() {
    static std::vector<float> c;
    return c;
  }
  static std::vector<float>& textSizes() {
    static std::vector<float> s;
    return s;
  }
  static bool Shape(void*, int16_t kind, int16_t, const void* shape, const float*, const float*, const Pattern*, int16_t,
                    const float* pen) {
    if (kind == kShapePath) {
      const auto* path = static_cast<const FloatPathShape*>(shape);
      widths().push_back(path->lineWidth);
      for (int32_t i = 0; i < path->pointCount; ++i)
        for (float v : {path->points[i].x, path->points[i].y, path->points[i].inX, path->points[i].outY})
          coordinates().push_back(v);
    }
    widths().push_back(pen[0]);
    return true;
  }
  static bool Line(void*, const FRect* line, const float*, const Pattern*, int16_t, const float* pen) {
    widths().push_back(pen[0]);
    widths().push_back(pen[1]);
    for (float v : {line->left, line->top, line->right, line->bottom}) coordinates().push_back(v);
    return true;
  }
  static void Text(void*, const char*, int32_t, int16_t, int16_t, int16_t, float x, float y, float size, float, float,
                   const float*, const float*, uint8_t) {
    textSizes().push_back(size);
    coordinates().push_back(x);
    coordinates().push_back(y);
  }
  static void Clear() {
    widths().clear();
    coordinates().clear();
    textSizes().clear();
  }
};

// A pen 1e13 wide took cairo minutes and gigabytes; text sizes FreeType
// refuses leaked a face and aborted at exit. Pens and coordinates come out
// bounded, and text of a damaged size is not drawn.
TEST_F(Fpct, DamagedNumbersReachTheDrawingBounded) {
  struct Case {
    const char* what;
    // In the fuzzer's body the literal is split after \xff, because a hex escape takes in as many
    // hex digits as follow and would swallow the 7s.
    std::string body;
    // Number of Text calls expected. Sizes 125535, 0 and -12 give none; size 24 gives one, even
    // with an x of 1e30, which is bounded rather than refused.
    size_t texts;
  } cases[] = {
      {"shape pen", "SHAPE 16 \t0 77777777777777 0 0 0 0 5 5 5 5 5 5 9 9 9 9 9 9 \r\n", 0},
      {"shape points", "SHAPE 10 \t0 1 0 0 -3e38 1e30 3e38 -1e30 nan inf \r\n", 0},
      {"pen size", "PNSIZE 2 \t1e30 -1e30 \r\nLINE 4 \t0 0 1e38 100 \r\n", 0},
      {"the fuzzer's stroke", "SHAPE 16\tC\xff" "77777777777777\rE T 5\rE 0 \x7f\rE E\r", 0},
      {"text size 125535", "TXFONT 4 \t\"Times\" 125535 0 0 \r\nTEXT 4 \t5 5 \"i\" 0 \r\n", 0},
      {"text size 0", "TXFONT 4 \t\"Times\" 0 0 0 \r\nTEXT 4 \t5 5 \"i\" 0 \r\n", 0},
      {"text size -12", "TXFONT 4 \t\"Times\" -12 0 0 \r\nTEXT 4 \t5 5 \"i\" 0 \r\n", 0},
      {"text size 24", "TXFONT 4 \t\"Times\" 24 0 0 \r\nTEXT 4 \t1e30 5 \"i\" 0 \r\n", 1},
  };
  // Against the 100 x 100 box this doubles x and keeps y, which is how a text size of 24 becomes
  // 48.
  const FRect dst{0, 0, 200, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle h = FpctOf("FPCTA\nBBOX 4 \t0 0 100 100 \r\n" + c.body + "END 0 \t\r\n");
    DrawnLog::Clear();
    PlayPicture(h, &dst, nullptr, nullptr, nullptr, DrawnLog::Line, 0, nullptr, DrawnLog::Shape, DrawnLog::Text,
                nullptr);
    // Released before the checks, as the ASSERT further down can leave the test early.
    DisposeHandle(h);
    for (float w : DrawnLog::widths()) {
      // A NaN width fails here as well, since ordered comparisons with NaN are false.
      EXPECT_GE(w, 0);
      EXPECT_LE(w, 4 * 200);  // a few times the picture's size at most
    }
    for (float v : DrawnLog::coordinates()) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_LE(std::fabs(v), 1e6f);
    }
    ASSERT_EQ(DrawnLog::textSizes().size(), c.texts);
    if (c.texts) {
      EXPECT_FLOAT_EQ(DrawnLog::textSizes()[0], 48);  // 24 at twice the scale
    }
  }
  EXPECT_FALSE(DrawnLog::widths().empty() && DrawnLog::coordinates().empty());
}

}  // namespace
