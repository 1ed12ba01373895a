// The text-edit tests' common ground: an offscreen port, a record whose
// measuring slots give every character 7 units (lines 14 high, ascent 10),
// and fake keys, mouse and button.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"

namespace te_test {

// Key state written by SetKey and copied out whole by the host's GetKeys. Four 32-bit words make
// 128 key bits, so valid codes are 0 to 127.
inline uint32_t gKeys[4];
inline Point gMouse;

// Counts the bytes that start a character by skipping UTF-8 continuation bytes (10xxxxxx), so a
// two-byte "é" measures 7, not 14. start and length are byte positions.
inline float CharCountWidth(TEHandle, int32_t, const char* text, int32_t start, int32_t length) {
  int32_t chars = 0;
  for (int32_t i = start; i < start + length; ++i)
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++chars;
  return 7.0f * static_cast<float>(chars);
}

inline void FixedFontInfo(FontInfoF* info) { *info = FontInfoF{10, 3, 7, 1}; }

// The code must be below 128, since the array is indexed unchecked. Code 56 lands on bit 0 of byte
// 7, code 55 on bit 7 of byte 6.
inline void SetKey(uint16_t code, bool down) {
  // Key k is bit (k mod 32) of word (k div 32) read big-endian.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(gKeys);
  const uint8_t bit = static_cast<uint8_t>(1u << (code % 8));
  if (down) {
    bytes[code / 8] |= bit;
  } else {
    bytes[code / 8] &= static_cast<uint8_t>(~bit);
  }
}

class TextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitGraphicsLayer());
    GetPort(&saved_);
    port_ = NewGWorld(400, 300, 32);
    ASSERT_NE(port_, nullptr);
    SetGWorld(port_);
    std::memset(gKeys, 0, sizeof gKeys);
    gMouse = Point{0, 0};
    gInsertMode = 1;
  }
  // Runs even when SetUp stopped at a failed assertion, hence the test of port_. The saved port is
  // made current again before the offscreen one is disposed.
  void TearDown() override {
    for (TEHandle te : records_) TEDispose(te);
    gInsertMode = 1;
    SetPort(saved_);
    if (port_) DisposeGWorld(port_);
  }
  // A plain record wrapping at width, its view 300 x 200 from the origin.
  TEHandle Make(const std::string& text, int32_t width = 70, int32_t mode = kTETextModeUtf8) {
    // Rect is top, left, bottom, right, so width is the right edge.
    const Rect dest{0, 0, 200, static_cast<int16_t>(width)};
    const Rect view{0, 0, 200, 300};
    TEHandle te = TENew(&dest, &view);
    EXPECT_NE(te, nullptr);
    if (!te) return nullptr;
    // Listed here so that TearDown disposes it; tests must not dispose it themselves.
    records_.push_back(te);
    (*te)->measureTextProc = CharCountWidth;
    (*te)->fontInfoProc = FixedFontInfo;
    (*te)->lineHeight = 14;
    (*te)->fontAscent = 10;
    (*te)->textMode = mode;
    // Set last, because laying out the text calls the measuring slots filled in above.
    TESetText(text.data(), static_cast<int32_t>(text.size()), te);
    return te;
  }
  static std::string Text(TEHandle te) { return std::string(*(*te)->hText, static_cast<size_t>((*te)->teLength)); }
  // Gives nLines + 1 values: the start of each line, then the text length. An empty text gives
  // just {0}.
  static std::vector<int32_t> Starts(TEHandle te) {
    return std::vector<int32_t>((*te)->lineStarts, (*te)->lineStarts + (*te)->nLines + 1);
  }
  // Holds the modifiers down only for the one key, then releases them so later keys start clean.
  static void Key(TEHandle te, int32_t code, bool shift = false, bool command = false) {
    SetKey(56, shift);
    SetKey(55, command);
    DoTEKey(code, te);
    SetKey(56, false);
    SetKey(55, false);
  }
  // Goes through unsigned char so that bytes of 0x80 and up arrive as 128 to 255 rather than as
  // negative codes.
  static void Type(TEHandle te, const std::string& s) {
    for (unsigned char c : s) DoTEKey(c, te);
  }
  GraphicsPort* saved_ = nullptr;
  GraphicsPort* port_ = nullptr;
  std::vector<TEHandle> records_;
  // As a member it exists before SetUp and outlasts TearDown, so record calls in both see the fake
  // host. The procs read the globals at each call, so SetKey and gMouse take effect at once.
  ScopedFoundationHost host_{FoundationHostProcs{
      .GetKeys = [](uint32_t keys[4]) { std::memcpy(keys, gKeys, sizeof gKeys); },
      .Button = []() -> int16_t { return 0; },
      .GetMouse = [](Point* where) { *where = gMouse; }}};
};

}  // namespace te_test
