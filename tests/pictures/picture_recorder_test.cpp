/*
 * Makes drawing calls while a picture is open, then reads the finished bytes back to see which
 * opcodes were recorded. The fixture makes a small offscreen port current for each test. Opcodes
 * splits what follows the picture header into opcode and operand pairs, and Codes and As turn
 * those into numbers and typed values to compare. The walk stays in step only while operandSize
 * knows the size of the operands it meets. The last test opens no picture and checks a comment
 * procedure installed in the port.
 */
#include "pictures/picture_recorder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "graphics/drawing/pen.h"
#include "graphics/regions/region.h"
#include "graphics/drawing/shapes.h"
#include "pictures/pictures_init.h"
#include "pictures_test_support.h"
#include "support/test_support.h"

namespace {

struct Op {
  int opcode;
  std::string operand;
};

// The opcodes after the 42-byte header, with their operands as the
// interpreter's sizes would give them (enough for what the tests draw).
std::vector<Op> Opcodes(Handle picture) {
  std::vector<Op> ops;
  const auto* d = reinterpret_cast<const uint8_t*>(*picture);
  const size_t size = static_cast<size_t>(GetHandleSize(picture));
  size_t at = 42;
  auto operandSize = [&](int op, size_t from) -> size_t {
    switch (op) {
      // The length word counts itself, so a rectangular region of 2 + 8 bytes stores 10, and n is
      // already the whole operand size.
      case 0x01: case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: {
        uint16_t n;
        std::memcpy(&n, d + from, 2);
        return n;
      }
      case 0x02: case 0x09: case 0x0A: case 0x20: return 8;
      case 0x03: case 0x05: case 0x08: case 0x0D: case 0xA0: return 2;
      case 0x04: return 1;
      case 0x06: case 0x07: case 0x0B: case 0x0E: case 0x0F: case 0x21: return 4;
      case 0x10: return 8;
      case 0x1A: case 0x1B: return 6;
      case 0x28: return 5 + d[from + 4];
      case 0x29: return 2 + d[from + 1];
      case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x50: case 0x51: return 8;
      case 0xA1: {
        int16_t n;
        std::memcpy(&n, d + from + 2, 2);
        return 4 + static_cast<size_t>(n);
      }
      // An opcode missing from this list is taken to have no operand, and its operand bytes would
      // then be read as opcodes. Add its size here before a test records a new one.
      default: return 0;
    }
  };
  while (at + 2 <= size) {
    // Skips the pad after an odd operand: a single operand byte at 54 ends at 55, and the next
    // opcode word starts at 56.
    if (at & 1) ++at;
    const int op = d[at + 1];
    at += 2;
    const size_t n = operandSize(op, at);
    ops.push_back(Op{op, std::string(reinterpret_cast<const char*>(d + at), std::min(n, size - at))});
    at += n;
    if (op == 0xFF) break;
  }
  return ops;
}

std::vector<int> Codes(const std::vector<Op>& ops) {
  std::vector<int> out;
  for (const Op& o : ops) out.push_back(o.opcode);
  return out;
}

// Copies raw bytes, so T must be trivially copyable. An operand shorter than T leaves the
// remaining bytes zero.
template <typename T>
T As(const std::string& s) {
  T v{};
  std::memcpy(&v, s.data(), std::min(sizeof v, s.size()));
  return v;
}

class PictureRecorder : public PicturesTest {
 protected:
  void SetUp() override {
    PicturesTest::SetUp();
    port_ = NewOffscreenPort(100, 80, 32, 1);
    SetGWorld(port_);
    port_->IntegerCoordinatesFlag = 1;
  }
  void TearDown() override {
    // The port must stop being the current one before it is disposed of.
    SetGWorld(saved_);
    DisposeGWorld(port_);
    PicturesTest::TearDown();
  }
  ScopedGraphicsHost host_{PicturesGraphicsHostProcs()};
  GraphicsPort* port_ = nullptr;
};

TEST_F(PictureRecorder, AnEmptyPictureHoldsTheStartingState) {
  RGBColor back{0x1111, 0x2222, 0x3333};
  RGBBackColor(&back);
  const Rect frame{0, 0, 80, 100};
  const int16_t penBefore = port_->PnVis;
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  // Opening a picture lowers the pen's visibility level by one, so that drawing is recorded
  // without showing. Closing has to undo exactly that step.
  EXPECT_EQ(port_->PnVis, penBefore - 1);
  ClosePicture();
  EXPECT_EQ(port_->PnVis, penBefore);
  EXPECT_EQ(port_->PictureSlot, nullptr);
  const auto* d = reinterpret_cast<const uint8_t*>(*picture);
  uint16_t size;
  std::memcpy(&size, d, 2);
  EXPECT_EQ(size, GetHandleSize(picture));
  EXPECT_EQ(std::memcmp(d + 2, &frame, 8), 0);
  // These are compared byte by byte, so their order in the picture is fixed, while the size word
  // above is read in the machine's own order.
  EXPECT_EQ(std::vector<int>(d + 10, d + 16), (std::vector<int>{0x00, 0x11, 0xCA, 0xFE, 0x0C, 0x00}));
  EXPECT_EQ(d[40], 0x00);
  EXPECT_EQ(d[41], 0x1E);
  const std::vector<Op> ops = Opcodes(picture);
  // The back colour opcode sits at 42 with 6 operand bytes, the clip opcode at 50 with 10, and the
  // end opcode at 62.
  ASSERT_EQ(Codes(ops), (std::vector<int>{0x1B, 0x01, 0xFF}));
  EXPECT_EQ(As<RGBColor>(ops[0].operand).green, 0x2222);
  EXPECT_EQ(ops[1].operand.size(), 10u);  // the port's rectangular clip
  KillPicture(picture);
}

TEST_F(PictureRecorder, StateIsWrittenOnlyWhenItChanges) {
  const Rect frame{0, 0, 80, 100};
  PictureHandle picture = OpenPicture(&frame);
  PenPat(&QDGlobals().gray);
  PenPat(&QDGlobals().gray);   // the same again: nothing
  PenSize(2, 3);
  PenSize(2, 3);
  RGBColor red{0xFFFF, 0, 0};
  ForeColor(205);
  RGBForeColor(&red);
  ForeColor(205);              // after an RGB colour the number is written again
  ClosePicture();
  const std::vector<int> codes = Codes(Opcodes(picture));
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x09), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x07), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x0E), 2);
  KillPicture(picture);
}

TEST_F(PictureRecorder, LinesAfterAMoveCarryTheirStart) {
  const Rect frame{0, 0, 80, 100};
  PictureHandle picture = OpenPicture(&frame);
  LineTo(5, 6);   // no move yet: from wherever the reader's pen is
  MoveTo(10, 10);
  LineTo(50, 10);
  LineTo(50, 40);
  ClosePicture();
  std::vector<Op> ops = Opcodes(picture);
  std::vector<Op> lines;
  for (const Op& o : ops)
    if (o.opcode == 0x20 || o.opcode == 0x21) lines.push_back(o);
  // 0x20 carries both ends of a line in eight bytes, 0x21 only the far end in four. The third line
  // goes on from (50, 10), where the pen already is, and needs no start.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].opcode, 0x21);
  EXPECT_EQ(lines[1].opcode, 0x20);
  const Point start = As<Point>(lines[1].operand), end = As<Point>(lines[1].operand.substr(4));
  EXPECT_EQ(start.h, 10);
  EXPECT_EQ(start.v, 10);
  EXPECT_EQ(end.h, 50);
  EXPECT_EQ(end.v, 10);
  EXPECT_EQ(lines[2].opcode, 0x21);
  KillPicture(picture);
}

TEST_F(PictureRecorder, OpcodesStartAtEvenOffsetsAndCommentsRecord) {
  const Rect frame{0, 0, 80, 100};
  PictureHandle picture = OpenPicture(&frame);
  TextFace(1);                  // one operand byte: the next opcode needs a pad
  const Rect r{1, 2, 3, 4};
  PaintRect(&r);
  Handle data = NewHandleTagged(3, MakeTag("data"));
  std::memcpy(*data, "abc", 3);
  PicComment(200, 3, data);
  PicComment(201, 0, nullptr);
  ClosePicture();
  const auto* d = reinterpret_cast<const uint8_t*>(*picture);
  const std::vector<Op> ops = Opcodes(picture);
  const std::vector<int> codes = Codes(ops);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x31), codes.end());
  bool sawLong = false, sawShort = false;
  for (const Op& o : ops) {
    // The operand is the kind, the length and then the data: 4 + 3 = 7 bytes. That is odd, so a
    // pad comes before the 0xA0 opcode as well.
    if (o.opcode == 0xA1) sawLong = o.operand.substr(4) == "abc" && As<int16_t>(o.operand) == 200;
    if (o.opcode == 0xA0) sawShort = As<int16_t>(o.operand) == 201;
  }
  EXPECT_TRUE(sawLong);
  EXPECT_TRUE(sawShort);
  // Every opcode word starts at an even offset (the walk above depends on it).
  EXPECT_EQ(GetHandleSize(picture) % 2, 0);
  EXPECT_EQ(d[GetHandleSize(picture) - 1], 0xFF);
  DisposeHandle(data);
  KillPicture(picture);
}

struct CommentLog {
  // A comment procedure is a plain function without a context argument, so the kinds it sees have
  // to be kept in static storage.
  static std::vector<int>& kinds() {
    static std::vector<int> k;
    return k;
  }
  static void Proc(int16_t kind, int16_t, Handle) { kinds().push_back(kind); }
};

TEST_F(PictureRecorder, InstalledCommentProcedure) {
  QDProcs procs{};
  SetStdProcs(&procs);
  EXPECT_EQ(procs.commentProc, StdComment);
  procs.commentProc = CommentLog::Proc;
  SetPortGrafProcs(port_, &procs);
  EXPECT_EQ(GetPortGrafProcs(port_), &procs);
  PicComment(77, 0, nullptr);
  EXPECT_EQ(CommentLog::kinds(), std::vector<int>{77});
  // The port holds a pointer to the local procs, so it is detached before that variable goes out
  // of scope.
  SetPortGrafProcs(port_, nullptr);
}

}  // namespace
