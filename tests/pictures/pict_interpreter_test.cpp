/*
 * Checks how a picture's opcodes turn into drawing calls. Browse hands OxelBrowsePicture a set of
 * callbacks that write each call as a line of text into a Log, and the tests compare those lines.
 * Pictures come from three sources: a scene recorded through the drawing calls, a byte-swapped
 * twin of it, and classic pictures put together word by word with Be and Classic. Picture data and
 * Rect give the vertical value first, while FRect and the logged lines give the horizontal one
 * first, so operands 10, 20, 30, 60 are logged as 20,10,60,30.
 */
#include "pictures/pict_interpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/shapes.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "pictures/pictures_init.h"
#include "pictures_test_support.h"
#include "support/test_support.h"

namespace {

// Every procedure call as a line of text.
struct Log {
  std::vector<std::string> calls;
  // Makes ShapeProc refuse everything but paths, to provoke the interpreter's fallback.
  bool declineShapes = false;
};

// Stream formatting drops trailing zeros, so 20 prints as "20" and a half as "0.5"; the expected
// strings depend on that.
std::string F(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The rectangle carries two end points, not an area: left and top are the start, right and bottom
// the end, so right may be smaller than left. Of the colour just red is logged.
bool LineProc(void* c, const FRect* l, const float* rgb, const Pattern*, int16_t, const float* pen) {
  static_cast<Log*>(c)->calls.push_back("line " + F(l->left) + "," + F(l->top) + " " + F(l->right) + "," + F(l->bottom) +
                                        " rgb " + F(rgb[0]) + " pen " + F(pen[0]));
  return true;
}

bool ShapeProc(void* c, int16_t kind, int16_t verb, const void* shape, const float* fg, const float*, const Pattern*,
               int16_t, const float*) {
  // The type behind the shape pointer depends on kind, so the kind must be tested before the cast.
  // Kinds without a branch log their number and verb alone.
  auto* log = static_cast<Log*>(c);
  std::string s = "shape " + std::to_string(kind) + " verb " + std::to_string(verb);
  if (kind == kShapeRect || kind == kShapeOval) {
    const auto* r = static_cast<const FRect*>(shape);
    s += " " + F(r->left) + "," + F(r->top) + "," + F(r->right) + "," + F(r->bottom);
  } else if (kind == kShapePath) {
    const auto* p = static_cast<const FloatPathShape*>(shape);
    s += " points " + std::to_string(p->pointCount);
  } else if (kind == kShapePolygon) {
    s += " points " + std::to_string(static_cast<const FloatPolygon*>(shape)->pointCount);
  }
  s += " fg " + F(fg[0]);
  log->calls.push_back(s);
  // The call is logged before it is refused, so a declined shape still leaves a line. Paths are
  // accepted even then, because they are what the interpreter falls back on.
  return !(log->declineShapes && kind != kShapePath);
}

void TextProc(void* c, const char* text, int32_t length, int16_t font, int16_t, int16_t, float x, float y, float size,
              float, float angle, const float*, const float*, uint8_t) {
  static_cast<Log*>(c)->calls.push_back("text " + std::string(text, static_cast<size_t>(length)) + " at " + F(x) + "," +
                                        F(y) + " font " + std::to_string(font) + " size " + F(size) + " angle " + F(angle));
}

void BitsProc(void* c, GWorldPtr image, const FRect* s, const FRect* d, float, float) {
  // The first two pixels are enough to show how set and clear bits were coloured. They start as
  // zeros in case the image is too narrow for the second.
  Px p0{}, p1{};
  GetGWorldPixel(image, 0, 0, &p0.r, &p0.g, &p0.b, &p0.a);
  GetGWorldPixel(image, 1, 0, &p1.r, &p1.g, &p1.b, &p1.a);
  std::ostringstream o;
  o << "bits " << GWorldPixelWidth(image) << "x" << GWorldPixelHeight(image) << " " << F(s->right) << " to "
    << F(d->left) << "," << F(d->top) << " first " << p0 << " second " << p1;
  static_cast<Log*>(c)->calls.push_back(o.str());
}

// Starts a fresh log for each run, so results never mix. A null dst plays the picture in its own
// coordinates.
std::vector<std::string> Browse(Handle picture, const FRect* dst, bool decline = false) {
  Log log;
  log.declineShapes = decline;
  PictureCallbacks cb;
  cb.line = LineProc;
  cb.shape = ShapeProc;
  cb.text = TextProc;
  cb.bits = BitsProc;
  OxelBrowsePicture(picture, dst, &log, cb);
  return log.calls;
}

// The same picture with every operand in big-endian order and the classic
// marker: the recorded opcodes' operands are words, points, rectangles,
// colours, patterns and comment bytes.
Handle BigEndianTwin(Handle native) {
  // Sizes and opcodes are read from the untouched original through d, while the swaps go to the
  // copy in out. Reading a size from out after its swap would give the wrong length.
  const auto* d = reinterpret_cast<const uint8_t*>(*native);
  const size_t size = static_cast<size_t>(GetHandleSize(native));
  std::string out(reinterpret_cast<const char*>(d), size);
  auto swap = [&](size_t at, size_t words) {
    for (size_t i = 0; i < words; ++i) std::swap(out[at + 2 * i], out[at + 2 * i + 1]);
  };
  // The first five words are the picture's size and frame. Bytes 12 and 13 then become the classic
  // version marker 02 FF.
  swap(0, 5);
  out[12] = 0x02, out[13] = static_cast<char>(0xFF);
  size_t at = 42;
  while (at + 2 <= size) {
    if (at & 1) ++at;
    // The opcode number is in the second byte of its word in both forms, so opcodes are not
    // swapped, just their operands.
    const int op = d[at + 1];
    at += 2;
    size_t n = 0;
    switch (op) {
      case 0x01: case 0x70: case 0x71: {
        // These operands begin with their own length, which counts the length word itself, so n
        // covers the whole record and each word in it is swapped.
        uint16_t s;
        std::memcpy(&s, d + at, 2);
        n = s;
        swap(at, n / 2);
        break;
      }
      // Patterns are eight single bytes and have no byte order.
      case 0x02: case 0x09: case 0x0A: n = 8; break;
      case 0x03: case 0x05: case 0x08: case 0x0D: case 0xA0: n = 2, swap(at, 1); break;
      case 0x04: n = 1; break;
      case 0x07: case 0x0B: case 0x21: n = 4, swap(at, 2); break;
      case 0x06: case 0x0E: case 0x0F: {
        n = 4;
        // These operands are one four-byte value, so the four bytes are reversed as a whole;
        // swapping two words would leave the halves in the wrong order.
        std::reverse(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 4));
        break;
      }
      case 0x1A: case 0x1B: n = 6, swap(at, 3); break;
      case 0x10: case 0x20: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x50: case 0x51: case 0x52:
      case 0x54: n = 8, swap(at, 4); break;
      case 0xA1: {
        // A comment is a kind word, a size word and then that many bytes. Just the two words are
        // swapped; the data stays as recorded.
        int16_t s;
        std::memcpy(&s, d + at + 2, 2);
        n = 4 + static_cast<size_t>(s);
        swap(at, 2);
        break;
      }
      case 0xFF: n = 0; break;
      // Without a known operand length the walk would lose its place, so an unlisted opcode fails
      // the test at once. Recording a new opcode in RecordScene needs an entry here.
      default: ADD_FAILURE() << "opcode " << op << " not in the twin's table"; return nullptr;
    }
    at += n;
    // The break inside the switch leaves just the switch; this one ends the walk.
    if (op == 0xFF) break;
  }
  Handle h = NewHandleTagged(static_cast<int32_t>(out.size()), MakeTag("Apc4"));
  std::memcpy(*h, out.data(), out.size());
  return h;
}

class PictInterpreter : public PicturesTest {
 protected:
  void SetUp() override {
    // The base class runs first, so that saved_ is in place before the current port is replaced.
    PicturesTest::SetUp();
    port_ = NewOffscreenPort(200, 100, 32, 1);
    SetGWorld(port_);
    port_->IntegerCoordinatesFlag = 1;
  }
  void TearDown() override {
    // The saved port is made current before port_ is disposed of, so the current port is never one
    // that is gone.
    SetGWorld(saved_);
    DisposeGWorld(port_);
    PicturesTest::TearDown();
  }
  ScopedGraphicsHost host_{PicturesGraphicsHostProcs()};
  GraphicsPort* port_ = nullptr;
};

// Records into the current port, so one must be set. The first rectangle is painted before the
// colour and pen change, which lets the log show that state applies from its own place in the
// picture onward. The caller releases the result with KillPicture.
PictureHandle RecordScene() {
  const Rect frame{0, 0, 100, 200};
  PictureHandle picture = OpenPicture(&frame);
  const Rect a{10, 20, 30, 60};
  PaintRect(&a);
  PenSize(2, 2);
  const RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  FrameRect(&a);
  const Rect o{40, 40, 80, 120};
  PaintOval(&o);
  MoveTo(5, 5);
  LineTo(105, 5);
  LineTo(150, 50);
  ClosePicture();
  return picture;
}

TEST_F(PictInterpreter, ARecordingReplaysAsTheCallsThatMadeIt) {
  PictureHandle picture = RecordScene();
  const FRect dst{0, 0, 200, 100};
  const std::vector<std::string> calls = Browse(picture, &dst);
  // Kind 0 is a rectangle and 3 an oval; verb 1 paints and 5 frames. fg is the red component, 0
  // for black and 1 once red is set.
  const std::vector<std::string> expected = {
      "shape 0 verb 1 20,10,60,30 fg 0",
      "shape 0 verb 5 20,10,60,30 fg 1",
      "shape 3 verb 1 40,40,120,80 fg 1",
      "line 5,5 105,5 rgb 1 pen 2",
      "line 105,5 150,50 rgb 1 pen 2",
  };
  EXPECT_EQ(calls, expected);
  // The classic big-endian twin gives the same calls.
  Handle twin = BigEndianTwin(picture);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(Browse(twin, &dst), expected);
  // Scaled into a destination twice as large.
  const FRect big{0, 0, 400, 200};
  EXPECT_EQ(Browse(picture, &big)[0], "shape 0 verb 1 40,20,120,60 fg 0");
  DisposeHandle(twin);
  KillPicture(picture);
}

TEST_F(PictInterpreter, DeclinedShapesComeBackAsPaths) {
  PictureHandle picture = RecordScene();
  // Each declined shape is followed by its path, so the log holds pairs: 0 and 1 for the painted
  // rectangle, 2 and 3 for the framed one, 4 and 5 for the oval.
  const std::vector<std::string> calls = Browse(picture, nullptr, true);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "shape 0 verb 1 20,10,60,30 fg 0");
  EXPECT_EQ(calls[1], "shape 6 verb 1 points 5 fg 0");
  EXPECT_EQ(calls[5], "shape 6 verb 1 points 5 fg 1");  // the oval's path
  KillPicture(picture);
}

std::string Be(std::initializer_list<int> words) {
  // Writes each value as two bytes, high byte first, so 0x02FF becomes 02 FF.
  std::string s;
  for (int w : words) s += static_cast<char>((w >> 8) & 0xFF), s += static_cast<char>(w & 0xFF);
  return s;
}

// A classic version-2 picture of the given opcodes (big-endian).
Handle Classic(const std::string& body, bool extended = false) {
  // Size word, frame of 100 by 200, version opcode and marker, then the header opcode 0x0C00 with
  // 24 bytes of data. The extended form carries two resolutions of 0x00480000, which is 72 in
  // 16.16 fixed point, and the source rectangle 10, 20, 60, 120. The body must have an even
  // length, since the closing opcode is a whole word; callers pad odd data with a zero byte.
  std::string s = Be({0, 0, 0, 100, 200}) + Be({0x0011, 0x02FF, 0x0C00});
  if (extended)
    s += Be({0xFFFE, 0, 0x0048, 0, 0x0048, 0, 10, 20, 60, 120, 0, 0});
  else
    s += Be({0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  s += body + Be({0x00FF});
  Handle h = NewHandleTagged(static_cast<int32_t>(s.size()), MakeTag("PICT"));
  std::memcpy(*h, s.data(), s.size());
  return h;
}

TEST_F(PictInterpreter, ClassicPictures) {
  // Pen half a unit until PnSize; the extended header's source rectangle is the frame.
  Handle a = Classic(Be({0x0020, 10, 10, 10, 50, 0x0007, 1, 1, 0x0021, 30, 50}));
  const FRect dst{0, 0, 200, 100};
  // The first line runs from (10, 10) to (50, 10). The second gives just its end and starts where
  // the first stopped, now with the pen set to 1.
  std::vector<std::string> calls = Browse(a, &dst);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "line 10,10 50,10 rgb 0 pen 0.5");
  EXPECT_EQ(calls[1], "line 50,10 50,30 rgb 0 pen 1");
  DisposeHandle(a);
  Handle ext = Classic(Be({0x0031, 10, 20, 60, 120}), true);
  EXPECT_EQ(Browse(ext, nullptr), (std::vector<std::string>{"shape 0 verb 1 20,10,120,60 fg 0"}));
  const FRect half{0, 0, 50, 25};
  // The source rectangle is 100 by 50, so a 50 by 25 destination halves it. The painted rectangle
  // equals the source and fills the destination exactly.
  EXPECT_EQ(Browse(ext, &half), (std::vector<std::string>{"shape 0 verb 1 0,0,50,25 fg 0"}));
  DisposeHandle(ext);
  // A version-1 picture: one-byte opcodes, no alignment.
  std::string v1 = Be({0, 0, 0, 100, 200}) + std::string("\x11\x01\x31", 3) + Be({10, 20, 30, 40}) + "\xFF";
  Handle one = NewHandleTagged(static_cast<int32_t>(v1.size()), MakeTag("PICT"));
  std::memcpy(*one, v1.data(), v1.size());
  EXPECT_EQ(Browse(one, nullptr), (std::vector<std::string>{"shape 0 verb 1 20,10,40,30 fg 0"}));
  DisposeHandle(one);
  // FrameSameRect reuses the last rectangle of any kind; ShortLineFrom -1.
  Handle same = Classic(Be({0x0050, 1, 2, 3, 4, 0x0038, 0x0020, 5, 5, 5, 9}) + std::string("\x00\x23\xFF\x00", 4));
  calls = Browse(same, nullptr);
  ASSERT_EQ(calls.size(), 4u);
  // The rectangle 1, 2, 3, 4 came with a framed oval, yet framing the same rectangle uses it. The
  // last line moves -1 across from where the previous one ended: 9 becomes 8.
  EXPECT_EQ(calls[1], "shape 0 verb 5 2,1,4,3 fg 0");
  EXPECT_EQ(calls[3], "line 9,5 8,5 rgb 0 pen 0.5");
  DisposeHandle(same);
  // Origin: the vertical word first; it moves the shapes after it.
  Handle moved = Classic(Be({0x0031, 10, 20, 60, 120, 0x000C, 5, 30, 0x0031, 10, 20, 60, 120}));
  // The origin words 5 and 30 are down and across: left goes from 20 to 50, top from 10 to 15.
  EXPECT_EQ(Browse(moved, nullptr),
            (std::vector<std::string>{"shape 0 verb 1 20,10,120,60 fg 0", "shape 0 verb 1 50,15,150,65 fg 0"}));
  DisposeHandle(moved);
}

TEST_F(PictInterpreter, TextFontsAndComments) {
  const std::string name = "Nowhere Sans";
  // The length word counts the two-byte font number, the name's length byte and the name: 12 + 3 =
  // 15. The odd total is padded on the next line.
  std::string fontName = Be({0x002C, static_cast<int>(name.size() + 3), 300}) + static_cast<char>(name.size()) + name;
  if (fontName.size() % 2) fontName += '\0';
  std::string body = fontName + Be({0x0003, 300, 0x000D, 0});
  body += Be({0x0028, 20, 10}) + std::string("\x02Hi", 3) + std::string(1, '\0');
  // Comment 5478: the angle 90 and "Ω" in little-endian units, used by the next text.
  body += Be({0x00A1, 5478, 4}) + std::string("\x5A\x00\xA9\x03", 4);
  body += Be({0x0029}) + std::string("\x05\x01X", 3) + std::string(1, '\0');
  body += Be({0x002A}) + std::string("\x05\x01Y", 3) + std::string(1, '\0');
  Handle h = Classic(body);
  const std::vector<std::string> calls = Browse(h, nullptr);
  ASSERT_EQ(calls.size(), 3u);
  // Font number 300 has a name that is not found, so the text comes out in font 21, and the size 0
  // becomes 12.
  EXPECT_EQ(calls[0], "text Hi at 10,20 font 21 size 12 angle 0");
  // The second text moves 5 across from the first, 10 to 15, and the third 5 down, 20 to 25. The
  // comment's text replaces the X once, in UTF-8; by the third text the angle is back to 0.
  EXPECT_EQ(calls[1], "text \xCE\xA9 at 15,20 font 21 size 12 angle 90");
  EXPECT_EQ(calls[2], "text Y at 15,25 font 21 size 12 angle 0");
  DisposeHandle(h);
  // Lines between a float-path START and STOP draw nothing; the path is a shape.
  const std::string start = "START 0 2 0 1 1 0 0 1 1 2 2";
  std::string path = Be({0x00A1, 5479, static_cast<int>(start.size())}) + start;
  if (path.size() % 2) path += '\0';
  Handle p = Classic(path + Be({0x0020, 1, 1, 5, 5}) + Be({0x00A1, 5479, 4}) + "STOP" + Be({0x0020, 1, 1, 5, 5}));
  // Both line opcodes are identical, so a single line in the log proves that the one between START
  // and STOP was swallowed.
  EXPECT_EQ(Browse(p, nullptr), (std::vector<std::string>{"shape 6 verb 1 points 1 fg 0", "line 1,1 5,5 rgb 0 pen 0.5"}));
  DisposeHandle(p);
}

TEST_F(PictInterpreter, BitmapsAndTheirColours) {
  // A 1-bit bitmap of 16 x 1 (row bytes 2, unpacked), mode 1: set bits in
  // the foreground colour, clear ones transparent.
  std::string body = Be({0x001A, 0xFFFF, 0, 0});
  // After the row bytes come the bounds, source and destination rectangles, each 0, 0, 1, 16, and
  // the mode. The data 80 00 sets the first bit alone, hence a red first pixel and a transparent
  // second.
  body += Be({0x0090, 2, 0, 0, 1, 16, 0, 0, 1, 16, 0, 0, 1, 16, 1}) + std::string("\x80\x00", 2);
  Handle h = Classic(body);
  const std::vector<std::string> calls = Browse(h, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "bits 16x1 16 to 0,0 first (255,0,0,255) second (0,0,0,0)");
  DisposeHandle(h);
  // Sizes past what the data holds end the picture without a call.
  Handle bad = Classic(Be({0x0090, 2, 0, 0, 30000, 16, 0, 0, 1, 16, 0, 0, 1, 16, 1}));
  EXPECT_TRUE(Browse(bad, nullptr).empty());
  DisposeHandle(bad);
}

TEST_F(PictInterpreter, UnknownOpcodesAndDamage) {
  AlertRecorder alerts;
  Handle h = Classic(Be({0x0080, 10, 0, 0, 5, 5, 0x0075}));  // a region, then an unknown opcode
  // The region is read past without a callback. The unknown opcode raises one alert that names it
  // and the opcode before it.
  EXPECT_TRUE(Browse(h, nullptr).empty());
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "OxelBrowsePicture : Opcode $0075 inconnu (previous: 0080)");
  DisposeHandle(h);
  std::string badVersion = Be({0, 0, 0, 100, 200, 0x0011, 0x1234});
  Handle v = NewHandleTagged(static_cast<int32_t>(badVersion.size()), MakeTag("PICT"));
  std::memcpy(*v, badVersion.data(), badVersion.size());
  Browse(v, nullptr);
  EXPECT_EQ(alerts.errorAlerts.back(), "OxelBrowsePicture : Bad version");
  DisposeHandle(v);
  // Every prefix of a recorded picture reads without a fault.
  PictureHandle picture = RecordScene();
  // Cuts the picture at each length from 0 up. The recorder above is still alive and takes any
  // alerts these runs raise; the runs check nothing but that browsing returns.
  const int32_t size = GetHandleSize(picture);
  for (int32_t n = 0; n < size; ++n) {
    Handle cut = NewHandleTagged(n, MakeTag("PICT"));
    if (n) std::memcpy(*cut, *picture, static_cast<size_t>(n));
    Browse(cut, nullptr);
    DisposeHandle(cut);
  }
  PictInfoRecord info{};
  EXPECT_EQ(GetPictInfo(picture, &info), 0);
  EXPECT_EQ(info.frame.right, 200);
  // 72 dots per inch as a 16.16 fixed-point number.
  EXPECT_EQ(info.horizontalResolution, 0x00480000);
  KillPicture(picture);
}

TEST_F(PictInterpreter, DrawnIntoAPort) {
  // Recorded before the port changes, so the recording uses the fixture's port and the drawing a
  // fresh one.
  PictureHandle picture = RecordScene();
  WorldOwner target(NewOffscreenPort(200, 100, 32, 1));
  SetGWorld(target.get());
  const Rect dst{0, 0, 100, 200};
  DrawPicture(picture, &dst);
  EXPECT_TRUE(WorldMatchesReference("pict-scene", target.get(), 2));
  // The target is released at the end of the test, so it must stop being the current port first.
  SetGWorld(port_);
  KillPicture(picture);
}

}  // namespace
