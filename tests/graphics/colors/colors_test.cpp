/*
 * Checks colour handling against fixed expected values: the standard 256-entry palette, lookups in
 * both directions for kinds 0, 254 and 255, conversions between colour formats, the recording of
 * port colours, dark mode, and stored palettes turned into native ones. Cases that need a port
 * make an offscreen one current and put the saved port back before disposing of it. Recording is
 * observed through a host hook that appends to a global list. The palette resource cases build
 * big-endian bytes, convert them and read the result at fixed offsets. Failing allocations are
 * tried in child processes.
 */
#include "graphics/colors/colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/colors/palette_resource.h"
#include "graphics/graphics_test_support.h"
#include "support/test_support.h"

namespace {

class Colors : public GraphicsTest {};

// Compares all 16 bits of each channel, so a value that is right only in its high byte fails.
bool Is(const RGBColor& c, uint16_t r, uint16_t g, uint16_t b) {
  return c.red == r && c.green == g && c.blue == b;
}

TEST_F(Colors, StandardPaletteFollowsItsRule) {
  struct Entry {
    int index;
    uint16_t r, g, b;
  };
  // Up to index 214 the entries shown fit a 6 x 6 x 6 cube that steps down by 0x3333 with blue
  // fastest: index 35 is 0 x 36 + 5 x 6 + 5, so red stays full while green and blue reach 0. Index
  // 1 is the exception and holds black. The entries from 215 lie on single-channel and grey ramps,
  // and 255 is white again.
  const Entry entries[] = {
      {0, 0xFFFF, 0xFFFF, 0xFFFF}, {1, 0, 0, 0},         {2, 0xFFFF, 0xFFFF, 0x9999},
      {5, 0xFFFF, 0xFFFF, 0},      {35, 0xFFFF, 0, 0},   {214, 0, 0, 0x3333},
      {215, 0xEEEE, 0, 0},         {224, 0x1111, 0, 0},  {225, 0, 0xEEEE, 0},
      {244, 0, 0, 0x1111},         {247, 0xBBBB, 0xBBBB, 0xBBBB}, {255, 0xFFFF, 0xFFFF, 0xFFFF},
  };
  for (const Entry& e : entries) {
    RGBColor c;
    Index2ColorForKind(0, e.index, &c);
    EXPECT_TRUE(Is(c, e.r, e.g, e.b)) << e.index;
  }
  // The palette stays in memory in its native form: 256 entries of 16 bytes
  // after a 20-byte header, each entry's words in native order.
  Handle palette = GetStandardPaletteHandle();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetHandleSize(palette), 256 * 16 + 20);
  EXPECT_EQ(PaletteEntryCount(palette), 256);
  uint16_t words[8];
  // An entry is eight 16-bit words: red, green and blue come first, the usage is word 3. The bytes
  // are copied out, so the check needs no alignment from the handle's data.
  std::memcpy(words, *palette + 20, sizeof words);  // entry 0
  EXPECT_EQ(words[0], 0xFFFF);
  EXPECT_EQ(words[3], 0x1502);  // usage
  EXPECT_EQ(words[5], 0x9502);  // private words
  // Entry 214 starts at byte 20 + 16 x 214 = 3444. Its word 5 lacks the 0x8000 bit that entry 0
  // has there.
  std::memcpy(words, *palette + 20 + 16 * 214, sizeof words);
  EXPECT_EQ(words[2], 0x3333);
  EXPECT_EQ(words[5], 0x1502);
  EXPECT_EQ(GetHandleSize(GetStandardColorTable()), 2064);
  RGBColor c;
  // Kinds 255 and 254 run in opposite directions: index 0 is white in the first and black in the
  // second. An index past the table, such as 300, gives black and still writes the output.
  Index2ColorForKind(255, 0, &c);
  EXPECT_TRUE(Is(c, 0xFFFF, 0xFFFF, 0xFFFF));
  Index2ColorForKind(254, 0, &c);
  EXPECT_TRUE(Is(c, 0, 0, 0));
  Index2ColorForKind(0, 300, &c);
  EXPECT_TRUE(Is(c, 0, 0, 0));
}

TEST_F(Colors, ColorConstantColumns) {
  // The four arrays are read by column: constants[i] must give standard[i], kind255[i] and
  // kind254[i]. The two grey answers add up to 255, as 159 + 96 do for constant 101, except for
  // 305 and 373, which give 0 in all three kinds.
  const int constants[13] = {30, 33, 69, 101, 137, 169, 205, 237, 273, 305, 341, 373, 409};
  const int standard[13] = {0, 1, 5, 129, 30, 86, 35, 247, 180, 0, 185, 0, 210};
  const int kind255[13] = {0, 255, 85, 159, 85, 95, 170, 63, 85, 0, 170, 0, 170};
  const int kind254[13] = {255, 0, 170, 96, 170, 160, 85, 192, 85, 0, 85, 0, 85};
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(ColorConstantIndex(0, constants[i]), standard[i]) << i;
    EXPECT_EQ(ColorConstantIndex(255, constants[i]), kind255[i]) << i;
    EXPECT_EQ(ColorConstantIndex(254, constants[i]), kind254[i]) << i;
  }
  // An unknown constant gives -1, which cannot be mistaken for a palette index.
  EXPECT_EQ(ColorConstantIndex(0, 500), -1);
}

TEST_F(Colors, IndexesAndNearestColours) {
  RGBColor c;
  // GetIndexedColor answers black for 0 as it does for 256, although entry 0 of the palette is
  // white and the nearest-colour search below does return 0 for white.
  GetIndexedColor(0, &c);
  EXPECT_TRUE(Is(c, 0, 0, 0));
  GetIndexedColor(256, &c);
  EXPECT_TRUE(Is(c, 0, 0, 0));
  GetIndexedColor(35, &c);
  EXPECT_TRUE(Is(c, 0xFFFF, 0, 0));
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_EQ(FindNearestIndexedColor(&white), 0);
  EXPECT_EQ(Color2IndexForKind(255, &white), 0u);
  EXPECT_EQ(Color2IndexForKind(254, &white), 255u);
  const RGBColor red{0xFFFF, 0, 0};
  EXPECT_EQ(Color2IndexForKind(0, &red), 35u);
  EXPECT_EQ(Color2IndexForKind(0, &white), 0u);

  // The remembered answer belongs to the kind it was asked for.
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  GraphicsPort* grey = NewOffscreenPort(2, 2, 2, 1);
  GraphicsPort* plain = NewOffscreenPort(2, 2, 8, 1);
  // The order matters: white is asked for on the plain port first, which leaves 0 as the latest
  // answer. The same colour on the grey port must then give 255, so an answer remembered by colour
  // alone would fail here.
  SetPort(plain);
  EXPECT_EQ(Color2Index(&white), 0u);
  SetPort(grey);
  EXPECT_EQ(Color2Index(&white), 255u);

  // Setting the foreground by index has to update the port's RGB colour and its stored index
  // together, both through the table of the current port.
  ForeColorIndex(0);
  EXPECT_EQ(GetForeColorIndex(), 0);
  EXPECT_TRUE(Is(grey->RGBFgColor, 0, 0, 0));
  EXPECT_EQ(grey->FgIndex, 0u);  // black in the grey table
  // The saved port becomes current again first, so that neither disposed port is still the current
  // one.
  SetPort(saved);
  DisposeGWorld(grey);
  DisposeGWorld(plain);
}

// The inverse table answers, for every colour of a cell, the palette entry
// nearest the cell's centre (the first of equals), as the plain search does.
TEST_F(Colors, EveryInverseTableCellHoldsItsCentresNearestEntry) {
  int wrong = 0;
  for (int32_t r = 0; r < 32; ++r)
    for (int32_t g = 0; g < 32; ++g)
      for (int32_t b = 0; b < 32; ++b) {
        // A cell spans 2048 values of a channel, since the top five bits select it. For r = 3 it
        // covers 6144 to 8191, and setting bit 10 gives the centre, 7168.
        const RGBColor centre{static_cast<uint16_t>(r << 11 | 1024), static_cast<uint16_t>(g << 11 | 1024),
                              static_cast<uint16_t>(b << 11 | 1024)};
        // The corner has red and blue at the top of the cell and green at the bottom. Its own
        // nearest entry may differ, but the lookup must still give the centre's answer, because
        // the cell alone decides.
        const RGBColor corner{static_cast<uint16_t>(r << 11 | 2047), static_cast<uint16_t>(g << 11),
                              static_cast<uint16_t>(b << 11 | 2047)};
        const uint32_t nearest = static_cast<uint32_t>(FindNearestIndexedColor(&centre));
        // Mismatches are counted instead of reported one by one, as there are 32768 cells.
        if (Color2IndexForKind(0, &centre) != nearest || Color2IndexForKind(0, &corner) != nearest) ++wrong;
      }
  EXPECT_EQ(0, wrong);
}

// The grey kinds index by the sum of the channels over 768: 0x4000 grey sums
// to 49152, exactly 64 x 768, and white to 196605, just under 256 x 768.
TEST_F(Colors, GreyKindsIndexByTheChannelSum) {
  // The division by 768 rounds down: 0x3FFF + 0x4000 + 0x4000 is 49151, one short of 64 x 768, and
  // gives 63. A full red alone is 65535 / 768, so 85. The inverted index is 255 minus the grey
  // one.
  const struct {
    RGBColor color;
    uint32_t grey, inverted;
  } cases[] = {
      {{0xFFFF, 0xFFFF, 0xFFFF}, 255, 0}, {{0, 0, 0}, 0, 255},          {{0x4000, 0x4000, 0x4000}, 64, 191},
      {{0x3FFF, 0x4000, 0x4000}, 63, 192}, {{0xFFFF, 0, 0}, 85, 170}, {{0x0100, 0x0100, 0x0100}, 1, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.color.red << " " << c.color.green << " " << c.color.blue);
    EXPECT_EQ(Color2IndexForKind(254, &c.color), c.grey);
    EXPECT_EQ(Color2IndexForKind(255, &c.color), c.inverted);
  }
}

TEST_F(Colors, ConversionTable) {
  RGBColor c;
  // Each byte becomes the high byte of its channel and the low byte stays 0, so white comes out as
  // 0xFF00 and not 0xFFFF.
  RGB24ToRGBColor(0xFFFFFF, &c);
  EXPECT_TRUE(Is(c, 0xFF00, 0xFF00, 0xFF00));
  RGB24ToRGBColor(0x12345678, &c);  // bits above 23 are not colour
  EXPECT_TRUE(Is(c, 0x3400, 0x5600, 0x7800));
  // This variant multiplies each byte by 255: 0xFF gives 65025, which is 0xFE01, and 0x80 gives
  // 32640, which is 0x7F80.
  RGB24ToRGBColor255(0xFF0000, &c);
  EXPECT_TRUE(Is(c, 0xFE01, 0, 0));
  RGB24ToRGBColor255(0x1FF0080, &c);  // red masked to its byte
  EXPECT_TRUE(Is(c, 0xFE01, 0, 0x7F80));

  float r, g, b;
  RGB24ToFloatRGB(0x7FFF00, &r, &g, &b);
  EXPECT_FLOAT_EQ(r, 127 * 0.003921569f);
  EXPECT_FLOAT_EQ(g, 1.0f);
  EXPECT_FLOAT_EQ(b, 0.0f);
  // Only bit 24 is set here, and it must not leak into red.
  RGB24ToFloatRGB(0x1000000, &r, &g, &b);
  EXPECT_FLOAT_EQ(r, 0.0f);

  struct FloatCase {
    float r, g, b;
    uint32_t out;
  };
  // Scaling by 255 truncates: 0.5 gives 127.5 and so 0x7F, 0.25 gives 63.75 and so 0x3F, 0.999
  // gives 254.7 and so 0xFE. A NaN channel becomes 0.
  const FloatCase floats[] = {
      {1.0f, 0.5f, 0.0f, 0xFF7F00},
      {2.0f, -1.0f, 0.25f, 0xFF003F},  // clamped
      {NAN, 1.5f, 0.999f, 0x00FFFE},
  };
  for (const FloatCase& f : floats) EXPECT_EQ(FloatRGBToRGB24(f.r, f.g, f.b), f.out);

  // Exactly enough for the hash sign, six digits and the terminating zero. The digits stay at six
  // because the byte above bit 23 is dropped.
  char text[8];
  EXPECT_STREQ(ColorToHtml(0x00FF80, text), "#00FF80");
  EXPECT_STREQ(ColorToHtml(0xFF123456, text), "#123456");
  struct HtmlCase {
    const char* text;
    uint32_t value;
  };
  // The hash sign is optional. Three digits are read as a plain number, so "#abc" is 0x000ABC and
  // not a doubled-up shorthand. With seven digits the low 24 bits remain, and text without hex
  // digits gives 0.
  const HtmlCase html[] = {{"#00FF80", 0x00FF80}, {"00FF80", 0x00FF80}, {"#abc", 0xABC},
                           {"#1234567", 0x234567}, {"zz", 0}, {"", 0}, {"#", 0}};
  for (const HtmlCase& h : html) EXPECT_EQ(HtmlToColor(h.text), h.value) << h.text;
}

// The hook below is a lambda without captures, so what it records has to live outside the test.
std::vector<std::pair<uint16_t, std::string>> gOpcodes;

TEST_F(Colors, PortColoursRecordEvenWhenUnchanged) {
  gOpcodes.clear();
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    gOpcodes.emplace_back(op, std::string(static_cast<const char*>(data), static_cast<size_t>(n)));
  }});
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  GraphicsPort* port = NewOffscreenPort(4, 4, 32, 1);
  SetPort(port);
  Handle fakePicture = NewHandleTagged(0, MakeTag("Apc4"));
  // An empty handle in the picture slot is enough to make the port count as recording.
  port->PictureSlot = fakePicture;
  port->IntegerCoordinatesFlag = 1;
  const RGBColor c{1, 2, 3};
  RGBForeColor(&c);
  RGBForeColor(&c);
  RGBBackColor(&c);
  // Four calls leave three records: both foreground calls record, even though the second changes
  // nothing, the background call records once, and OpColor records nothing. The six bytes are
  // three 16-bit channels.
  OpColor(&c);
  ASSERT_EQ(gOpcodes.size(), 3u);
  EXPECT_EQ(gOpcodes[0].first, 0x1A);
  EXPECT_EQ(gOpcodes[1].first, 0x1A);
  EXPECT_EQ(gOpcodes[1].second.size(), 6u);
  EXPECT_EQ(gOpcodes[2].first, 0x1B);
  port->IntegerCoordinatesFlag = 0;  // float mode records nothing here
  RGBForeColor(&c);
  EXPECT_EQ(gOpcodes.size(), 3u);
  // The slot is cleared before its handle goes, so the port does not keep a pointer to freed
  // memory.
  port->PictureSlot = nullptr;
  DisposeHandle(fakePicture);
  SetPort(saved);
  DisposeGWorld(port);
}

TEST_F(Colors, DarkModeIsReadBeforeItIsAnswered) {
  // Forgets any state that was read earlier, so that the query itself has to read the theme.
  ResetDarkModeStateForTesting();
  {
    ScopedEnv theme("GTK_THEME", "Adwaita");
    EXPECT_FALSE(IsDarkModeActive());  // not "dark" merely because never asked
  }
  ResetDarkModeStateForTesting();
  ScopedEnv theme("GTK_THEME", "Adwaita:dark");
  {
    // The dark theme name counts only while the host says that it draws the theme by hand. Once
    // this scope ends, the same name gives false after a refresh.
    ScopedGraphicsHost host({.IsThemeDrawnByHand = [] { return true; }});
    RefreshDarkModeState();
    EXPECT_TRUE(IsDarkModeActive());
  }
  RefreshDarkModeState();  // a theme without dark support
  EXPECT_FALSE(IsDarkModeActive());
  ResetDarkModeStateForTesting();
  RefreshDarkModeState();
}

}  // namespace

namespace {

// In a fresh process (the palette is built once): with no memory for the
// palette the error alert names it and the program ends with status 0, or,
// without a user interface, the build answers false and the program goes on.
TEST(ColorsDeathTest, AMissingStandardPaletteIsReportedAndEndsTheProgram) {
  // In this style the child starts the test program anew, so no palette built earlier in the
  // parent is there to satisfy the call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Status 7 is reached only if the build returns, so an expected status of 0 proves that the
  // program ended inside it.
  EXPECT_EXIT(
      {
        FailNextAllocationsForTesting(1000);
        BuildStandardPalette();
        std::exit(7);
      },
      testing::ExitedWithCode(0), "Missing standard palette");
  // Here the build must return: 7 stands for an answer of false and 8 for true. The message is
  // still expected on the error stream.
  EXPECT_EXIT(
      {
        GetLayerAppSettings().noGui = 1;
        FailNextAllocationsForTesting(1000);
        const bool built = BuildStandardPalette();
        std::exit(built ? 8 : 7);
      },
      testing::ExitedWithCode(7), "Missing standard palette");
}

}  // namespace

namespace {

// A stored palette: big-endian count, 14 header bytes, 16 bytes an entry.
std::string StoredPalette(uint16_t count, int32_t entries) {
  std::string b;
  // Writes the high byte first, whatever the byte order of the machine.
  auto put16 = [&b](uint16_t v) {
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v & 0xFF);
  };
  // The count is independent of the entries that follow, which lets a test claim more entries than
  // it supplies.
  put16(count);
  // No two of these 14 bytes are equal, so a field read from the wrong offset shows. Word w of
  // entry i is 0x1000 x (i + 1) + w, so word 2 of entry 1 is 0x2002.
  for (uint16_t v : {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E}) put16(v);
  for (int32_t i = 0; i < entries; ++i)
    for (int w = 0; w < 8; ++w) put16(static_cast<uint16_t>(0x1000 * (i + 1) + w));
  return b;
}

// Copies the bytes into a new handle that the caller must dispose of.
Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("pltt"));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

TEST(PaletteResource, StoredPalettesBecomeNativeOnes) {
  Handle stored = HandleOf(StoredPalette(2, 2));
  Handle palette = ConvertPaletteResource(stored, true);
  ASSERT_NE(palette, nullptr);
  // The header grows from 16 to 20 bytes because the window field widens from four bytes to eight.
  // Two entries thus take 48 bytes stored and 52 native.
  EXPECT_EQ(GetHandleSize(palette), 2 * 16 + 20);
  const auto* p = reinterpret_cast<const uint8_t*>(*palette);
  uint16_t count, privateWord;
  uint64_t window;
  uint32_t devices, seeds;
  std::memcpy(&count, p, 2);
  std::memcpy(&window, p + 2, 8);
  std::memcpy(&privateWord, p + 10, 2);
  std::memcpy(&devices, p + 12, 4);
  std::memcpy(&seeds, p + 16, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(window, 0x01020304u);
  EXPECT_EQ(privateWord, 0x0506);
  EXPECT_EQ(devices, 0x0708090Au);
  EXPECT_EQ(seeds, 0x0B0C0D0Eu);
  RGBColor c{};
  ASSERT_TRUE(GetPaletteEntryColor(palette, 1, &c));
  EXPECT_EQ(c.red, 0x2000);
  EXPECT_EQ(c.blue, 0x2002);
  uint16_t last;
  // Byte 50 is the last word of entry 1: 20 for the header, 16 for entry 0 and 14 into the entry.
  std::memcpy(&last, p + 20 + 16 + 14, 2);
  EXPECT_EQ(last, 0x2007);
  EXPECT_FALSE(GetPaletteEntryColor(palette, 2, &c));
  EXPECT_FALSE(GetPaletteEntryColor(palette, -1, &c));
  DisposeHandle(palette);
  // Unswapped, the count reads 0x0200: more entries than the bytes hold.
  EXPECT_EQ(ConvertPaletteResource(stored, false), nullptr);
  // Conversion leaves the stored handle with its caller, which is why it could be converted twice
  // above.
  DisposeHandle(stored);
}

TEST(PaletteResource, DamagedPalettesAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header cut short", StoredPalette(0, 0).substr(0, 15)},
      {"count past the entries", StoredPalette(3, 2)},
      {"count of 65535 over one entry", StoredPalette(0xFFFF, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handle stored = HandleOf(c.bytes);
    EXPECT_EQ(ConvertPaletteResource(stored, true), nullptr);
    DisposeHandle(stored);
  }
  EXPECT_EQ(ConvertPaletteResource(nullptr, true), nullptr);
  Handle empty = HandleOf(StoredPalette(0, 0));  // no entries: a palette of none
  Handle palette = ConvertPaletteResource(empty, true);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(PaletteEntryCount(palette), 0);
  DisposeHandle(palette);
  DisposeHandle(empty);
}

TEST(PaletteResource, AMissingPaletteResourceGivesNull) {
  EXPECT_EQ(GetNewPalette(128), nullptr);  // no resource file is open
}

}  // namespace
