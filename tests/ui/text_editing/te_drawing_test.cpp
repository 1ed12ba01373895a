/*
 * Draws text-edit records into two offscreen ports and judges the result by the bytes of their
 * pixel buffers. Port 0 usually goes through a series of edits, selections or blinks, while port 1
 * gets the final state drawn in one go, and the two must match exactly. Make selects a port before
 * it creates a record, so the port current at that moment matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"

namespace {

// Records drawn with the port's real font into offscreen ports: the
// highlight is an inversion, so whatever path led to a state must leave the
// same pixels as drawing that state once.
class TEDrawing : public ::testing::Test {
 protected:
  // RGBBackColor and EraseRect act on the current port, so SetGWorld comes first. Both ports start
  // out white, as a comparison of whole buffers needs.
  void SetUp() override {
    ASSERT_TRUE(InitGraphicsLayer());
    GetPort(&saved_);
    for (GraphicsPort*& port : ports_) {
      port = NewGWorld(260, 120, 32);
      ASSERT_NE(port, nullptr);
      SetGWorld(port);
      const RGBColor white{65535, 65535, 65535};
      RGBBackColor(&white);
      EraseRect(&port->PortRect);
    }
  }
  // The records go before the ports they were made in, and the saved port is made current before
  // the offscreen ones are disposed of.
  void TearDown() override {
    for (TEHandle te : records_) TEDispose(te);
    SetPort(saved_);
    for (GraphicsPort* port : ports_)
      if (port) DisposeGWorld(port);
  }
  TEHandle Make(int index, const std::string& text) {
    SetGWorld(ports_[index]);
    TEHandle te = TENew(&kDest, &kView);
    EXPECT_NE(te, nullptr);
    records_.push_back(te);
    TESetText(text.data(), static_cast<int32_t>(text.size()), te);
    return te;
  }
  // Returns a copy, so a later drawing does not change an earlier snapshot.
  std::vector<uint8_t> Pixels(int index) const {
    const GraphicsPort* port = ports_[index];
    const size_t bytes = static_cast<size_t>(port->PortBits.rowBytes) * static_cast<size_t>(port->BufferHeight);
    return std::vector<uint8_t>(port->BufferBase, port->BufferBase + bytes);
  }
  // Dark pixels inside and outside a rectangle.
  void CountDark(int index, const Rect& inside, int* in, int* out) const {
    *in = *out = 0;
    const GraphicsPort* port = ports_[index];
    for (int32_t y = 0; y < port->BufferHeight; ++y)
      for (int32_t x = 0; x < port->BufferWidth; ++x) {
        // A pixel takes 4 bytes, and it counts as dark when the first three are all below 100. The
        // rectangle's right and bottom edges lie outside it.
        const uint8_t* p = port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + x * 4;
        if (p[0] < 100 && p[1] < 100 && p[2] < 100) {
          const bool within = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
          ++(within ? *in : *out);
        }
      }
  }
  static constexpr Rect kDest{10, 10, 110, 150};
  // 50 high against 100 for kDest, so text can run on below the view.
  static constexpr Rect kView{10, 10, 60, 150};
  GraphicsPort* saved_ = nullptr;
  GraphicsPort* ports_[2] = {};
  std::vector<TEHandle> records_;
  ScopedFoundationHost host_{FoundationHostProcs{.Button = []() -> int16_t { return 0; }}};
};

TEST_F(TEDrawing, TextIsDrawnOnlyInsideTheView) {
  TEHandle te = Make(0, "Hello world, this text wraps onto more lines than the view shows");
  TEUpdate(&kView, te);
  int in = 0, out = 0;
  CountDark(0, kView, &in, &out);
  // Without this, a record that drew nothing would pass the check for dark pixels outside.
  EXPECT_GT(in, 50);
  EXPECT_EQ(out, 0);
}

TEST_F(TEDrawing, SelectionChangesLeaveTheSamePixelsAsOneDrawing) {
  const std::string text = "abc defgh\rijk lmnop qrs";
  TEHandle a = Make(0, text);
  TEUpdate(&kView, a);
  TEActivate(a);
  SetSelection(0, 5, a);
  SetSelection(3, 14, a);
  TEDeactivate(a);
  TEActivate(a);
  SetSelection(2, 2, a);
  SetSelection(12, 4, a);
  TEHandle b = Make(1, text);
  (*b)->active = 1;
  // The fields are set directly before the only update, so b's highlight is drawn once. The last
  // selection of a was given backwards, 12 to 4, and is stored as 4 to 12.
  SetSelectionFields(b, 4, 12);
  TEUpdate(&kView, b);
  EXPECT_EQ((*a)->selStart, 4);
  EXPECT_EQ((*a)->selEnd, 12);
  EXPECT_TRUE(Pixels(0) == Pixels(1));
  // The highlight itself was drawn: the same state without it differs.
  (*b)->active = 0;
  SetSelectionFields(b, 4, 4);
  TEUpdate(&kView, b);
  EXPECT_FALSE(Pixels(0) == Pixels(1));
}

TEST_F(TEDrawing, TypingLeavesTheSamePixelsAsDrawingTheText) {
  TEHandle a = Make(0, "");
  TEActivate(a);
  for (unsigned char c : std::string("type here\rand there")) DoTEKey(c, a);
  // Backspace leaves "ther", two left arrows put the caret after "th", and the X makes "thXer"
  // with the caret at 17.
  DoTEKey(8, a);
  DoTEKey(28, a);
  DoTEKey(28, a);
  DoTEKey('X', a);
  TEHandle b = Make(1, "type here\rand thXer");
  SetSelectionFields(b, 17, 17);
  TEUpdate(&kView, b);
  EXPECT_EQ(std::string(*(*a)->hText, static_cast<size_t>((*a)->teLength)), "type here\rand thXer");
  EXPECT_TRUE(Pixels(0) == Pixels(1));
}

TEST_F(TEDrawing, CaretBlinkDrawsAndErases) {
  TEHandle a = Make(0, "caret");
  TEUpdate(&kView, a);
  const std::vector<uint8_t> before = Pixels(0);
  TEActivate(a);
  (*a)->caretTime = 0;
  // With caretTime at 0 the blink is due at once: this call draws the caret, and the next one must
  // restore each pixel.
  TEIdle(a);
  EXPECT_FALSE(Pixels(0) == before);
  (*a)->caretTime = 0;
  TEIdle(a);
  EXPECT_TRUE(Pixels(0) == before);
}

}  // namespace
