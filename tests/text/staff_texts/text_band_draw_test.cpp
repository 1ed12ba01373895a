/*
 * Draws lyrics, free texts, inline notation, connectors and keyboard diagrams into an offscreen
 * port and judges the result by its pixels, either by counting ink, by sampling points or against
 * a reference image. The drawing tests on a staff set its texts, refresh the score so that
 * positions are up to date, size a canvas, draw, and measure before the port is disposed of. Other
 * tests call the measuring and parsing functions directly. Where a result depends on the host or
 * the view, a scoped object installs fake callbacks; these capture nothing and record into static
 * variables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/port_text.h"
#include "text/lyrics_test_support.h"
#include "platform/platform_surface.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_symbols.h"
#include "text/lyrics/lyrics_import.h"
#include "text/strings/markup_text.h"
#include "text/staff_texts/staff_text_drawing.h"
#include "text/staff_texts/text_bands.h"
#include "text/strings/text_fields.h"
#include "text/text_host.h"
#include "text/strings/text_edit_record.h"

namespace {

// Ticks of a quarter note. The melodies below use measures of four quarters, so measure n starts
// at 4 * n * kQ.
constexpr int32_t kQ = 40320;

// The port's pixels compared with tests/text/fixtures/<name>.png: at most
// 1 % of the pixels may differ by more than 16 levels. With
// CAVELO_UPDATE_FIXTURES=1 the reference is written instead.
::testing::AssertionResult MatchesReference(const std::string& name, GraphicsPort* port) {
  const int32_t w = port->BufferWidth, h = port->BufferHeight;
  // The copy is packed without row padding, because the port's rowBytes may exceed 4 * w while the
  // PNG calls and the comparison work with rows of exactly w pixels.
  std::string argb(static_cast<size_t>(w) * h * 4, '\0');
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t word;
      std::memcpy(&word, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
      // The top byte is set so that a written PNG is opaque. It plays no part in the comparison,
      // which looks at the lower three bytes.
      word |= 0xFF000000u;
      std::memcpy(&argb[(static_cast<size_t>(y) * w + x) * 4], &word, 4);
    }
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/" + name + ".png";
  const char* update = std::getenv("CAVELO_UPDATE_FIXTURES");
  // Only the exact value "1" switches to writing. Such a run passes without comparing anything.
  if (update && std::strcmp(update, "1") == 0) {
    if (!PlatformWritePng(path.c_str(), reinterpret_cast<const uint8_t*>(argb.data()), w, h, w * 4))
      return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  int32_t rw = 0, rh = 0;
  // The pixels belong to this function from here on, so the early return for a wrong size has to
  // free them as well.
  uint8_t* ref = PlatformReadPng(path.c_str(), &rw, &rh);
  if (!ref) return ::testing::AssertionFailure() << "no reference image " << path;
  // The sizes must agree before the loop below, which walks both images with one index.
  if (rw != w || rh != h) {
    PlatformFreePixels(ref);
    return ::testing::AssertionFailure() << name << ": size " << w << "x" << h << ", reference " << rw << "x" << rh;
  }
  int64_t bad = 0;
  for (int64_t i = 0; i < int64_t{w} * h; ++i) {
    uint32_t a, b;
    std::memcpy(&a, argb.data() + 4 * i, 4);
    std::memcpy(&b, ref + 4 * i, 4);
    // The break counts a pixel once, however many of its three channels are off.
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 16) {
        ++bad;
        break;
      }
  }
  PlatformFreePixels(ref);
  // The limit is rounded down: a canvas of 290 by 90 has 26100 pixels, so 261 may differ and the
  // 262nd fails.
  if (bad > int64_t{w} * h / 100) {
    // The drawn picture is saved for a look beside the reference. Whether that write succeeds does
    // not change the result.
    const std::string got = std::string(CAVELO_SOURCE_DIR) + "/build/" + name + ".got.png";
    PlatformWritePng(got.c_str(), reinterpret_cast<const uint8_t*>(argb.data()), w, h, w * 4);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ; got " << got;
  }
  return ::testing::AssertionSuccess();
}

class BandDrawing : public LyricsTest {
 protected:
  // The new port is made current before the pen and colour are set, since those calls act on the
  // current port. The caller has to dispose of it.
  GraphicsPort* NewCanvas(int16_t width, int16_t height) {
    GraphicsPort* port = NewGWorld(width, height, 32);
    EXPECT_NE(port, nullptr);
    SetGWorld(port);
    // Filling whole rows, padding included, with 0xFF makes the canvas white, so that dark pixels
    // found later come from the drawing.
    std::fill(port->BufferBase, port->BufferBase + static_cast<size_t>(port->PortBits.rowBytes) * port->BufferHeight,
              uint8_t{0xFF});
    PenNormal();
    ForeColor(33);
    return port;
  }
  void DrawLyrics(StaffHandle staff, GraphicsPort* port) {
    // A Rect lists top, left, bottom, right, so the height stands before the width.
    Rect view{0, 0, static_cast<int16_t>(port->BufferHeight), static_cast<int16_t>(port->BufferWidth)};
    DrawStaffTexts(builder_->document(), staff, &view, -1, 0, kMaxTick, true);
  }
  // Ink (dark pixels) in a column range of rows y0..y1.
  static int32_t Ink(GraphicsPort* port, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    // Both ends of each range are included and nothing is clipped, so callers must stay inside the
    // port.
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const uint8_t* p = port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x;
        // All three channels must be below 100. The grey 0x80, which is 128, therefore does not
        // count as ink.
        n += p[0] < 100 && p[1] < 100 && p[2] < 100;
      }
    return n;
  }
};

TEST_F(BandDrawing, TwoVersesUnderTheMelodyMatchTheirReference) {
  StaffHandle staff = Twinkle();
  // Four measures played twice make eight passes, one for each of the eight parts between the
  // slashes in the text below. The second four become the second verse.
  builder_->PlayOrder({0, 1, 2, 3, 0, 1, 2, 3});
  (*staff)->textBands.viewPosition = 6;
  ASSERT_EQ(DistributeLyricsOverMeasures(staff, 1,
                                         "Twin-kle twin-kle/lit-tle star,_/how I won-der/what you are/"
                                         "Up a-bove the/world so high,/like a dia-mond/in the sky",
                                         200, nullptr, false),
            1);
  RefreshDirtyScore(score(), kDirtyAll);
  // Measures count from 0, so the start of measure 4 is the right end of the fourth and last one.
  // This is read after the refresh, which may move the measures.
  const int32_t width = GetMeasureXStart(score(), 4) + 8;
  GraphicsPort* port = NewCanvas(static_cast<int16_t>(width), 50);
  DrawLyrics(staff, port);
  EXPECT_TRUE(MatchesReference("lyrics-two-verses", port));
  DisposeGWorld(port);
}

TEST_F(BandDrawing, HyphensExtendersJoinsAndColouredParts) {
  StaffHandle staff = Melody({{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ},
                              {4 * kQ, kQ}, {5 * kQ, kQ}, {6 * kQ, kQ}, {7 * kQ, kQ},
                              {8 * kQ, kQ}, {9 * kQ, kQ}, {10 * kQ, kQ}, {11 * kQ, kQ}},
                             3);
  (*staff)->textBands.viewPosition = 4;
  ComputeTextBandHeight(staff, 1);
  // The three measures take the cases in turn: hyphens inside a word, then '_' and a join by '^',
  // then a coloured part and a bracketed comment.
  SetStaffTextAt(staff, 0, 0, 1, "Hal-le-lu-jah ", nullptr);
  SetStaffTextAt(staff, 1, 0, 1, "a_ Glo^ri-a ", nullptr);
  SetStaffTextAt(staff, 2, 0, 1, "[%FF0000]la [comment]la la_", nullptr);
  RefreshDirtyScore(score(), kDirtyAll);
  const int32_t width = GetMeasureXStart(score(), 3) + 8;
  GraphicsPort* port = NewCanvas(static_cast<int16_t>(width), 30);
  DrawLyrics(staff, port);
  EXPECT_TRUE(MatchesReference("lyrics-connectors", port));
  DisposeGWorld(port);
}

// A word followed by notes without words: a native text extends it over
// them, within the measure and to a next measure that begins without a
// word; a band whose words mark their lines (an import's) draws a line only
// after '_'.
TEST_F(BandDrawing, ExtendersOnlyWhereTheTextAsksOnAMarkedBand) {
  struct Case {
    const char* first;
    const char* second;
    uint8_t onlyMarked;
    int lineUnderNotes;  // -1: words stand there
    bool lineToBar;
  } cases[] = {
      {"la    ", "x y z w ", 0, 1, false},
      {"la    ", "x y z w ", 1, 0, false},
      {"la_   ", "x y z w ", 1, 1, false},
      {"a b c d ", " y z w ", 0, -1, true},
      {"a b c d ", " y z w ", 1, -1, false},
      {"a b c d_", " y z w ", 1, -1, true},
  };
  // In the first row "la" runs on under the blank notes, but not to the bar, because the next
  // measure opens with x. In the fourth row the next measure opens with a blank, so the line of d
  // runs up to the bar. The same texts on a marked band draw neither line until a '_' asks for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.second + " marked " + std::to_string(c.onlyMarked));
    // Each case starts from a fresh score, so no text or band setting is left over from the row
    // before.
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Melody({{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ},
                                {4 * kQ, kQ}, {5 * kQ, kQ}, {6 * kQ, kQ}, {7 * kQ, kQ}},
                               2);
    (*staff)->textBands.viewPosition = 4;
    (*staff)->textBands.lyricsBand.onlyMarkedExtenders = c.onlyMarked;
    ComputeTextBandHeight(staff, 1);
    SetStaffTextAt(staff, 0, 0, 1, c.first, nullptr);
    SetStaffTextAt(staff, 1, 0, 1, c.second, nullptr);
    RefreshDirtyScore(score(), kDirtyAll);
    const int32_t bar = GetMeasureXStart(score(), 1);
    GraphicsPort* port = NewCanvas(static_cast<int16_t>(GetMeasureXStart(score(), 2) + 8), 30);
    DrawLyrics(staff, port);
    // Under the second and third notes only a line can stand; right of the
    // last note's short word only a line that runs on to the bar.
    const int32_t second = GetTimeX(score(), kQ);
    const int32_t fourth = GetTimeX(score(), 3 * kQ);
    // The last check looks from fourth + 20 to bar - 2. A distance of at least 35 leaves it 14
    // columns or more, so an empty result cannot come from an empty range.
    ASSERT_GT(bar - fourth, 34);
    if (c.lineUnderNotes >= 0) {
      // The 4 pixels left out at each end keep the words near the second and fourth notes'
      // positions out of the count.
      EXPECT_EQ(Ink(port, second + 4, fourth - 4, 0, 29) > 0, c.lineUnderNotes == 1);
    }
    EXPECT_EQ(Ink(port, fourth + 20, bar - 2, 0, 29) > 0, c.lineToBar);
    DisposeGWorld(port);
  }
}

TEST_F(BandDrawing, ConnectorsFollowTheirModes) {
  GraphicsPort* port = NewCanvas(400, 20);
  // The hyphen spacing comes from the current score format, so it is put back to the defaults
  // before the count of three can be relied on.
  ScoreFormatRecord* format = CurrentScoreFormat();
  SetDefaultScoreFormat(format);
  // 300 pixels at 72 dpi with a spacing of 120: three hyphens, one in each third.
  DrawLyricConnector(50, 350, 350, 10, kConnectorHyphens, 0, 1, 4);
  int32_t hyphens = 0;
  // This counts the thirds that hold ink, 50 to 149, 150 to 249 and 250 to 349, so two hyphens in
  // one third would not make up for an empty one.
  for (int32_t third = 0; third < 3; ++third) hyphens += Ink(port, 50 + 100 * third, 149 + 100 * third, 0, 19) > 0;
  EXPECT_EQ(hyphens, 3);
  // The middle of the first third is at 100, which leaves the columns up to 95 clear.
  EXPECT_EQ(Ink(port, 50, 95, 0, 19), 0);  // each is centred in its third
  // A gap below the minimum draws nothing; mode 0 neither.
  std::fill(port->BufferBase, port->BufferBase + static_cast<size_t>(port->PortBits.rowBytes) * 20, uint8_t{0xFF});
  // The gap is 12 - 10 = 2 and the minimum passed is 5. The mode 0 call that follows has a gap of
  // 290, so there it is the mode that stops the drawing.
  DrawLyricConnector(10, 12, 12, 10, kConnectorHyphens, 0, 5, 4);
  DrawLyricConnector(10, 300, 300, 10, 0, 0, 1, 4);
  EXPECT_EQ(Ink(port, 0, 399, 0, 19), 0);
  // An extender runs from x1 to x3.
  DrawLyricConnector(20, 40, 200, 10, kConnectorExtender, 0, 1, 4);
  // The range has 179 columns, so more than 170 pixels need a nearly unbroken line. One row begun
  // at x2 = 40 instead of x1 = 20 would give only 160.
  EXPECT_GT(Ink(port, 21, 199, 5, 10), 170);
  EXPECT_EQ(Ink(port, 205, 399, 0, 19), 0);
  DisposeGWorld(port);
}

TEST_F(BandDrawing, SyllableWidthsAndOffsets) {
  StaffHandle staff = Melody({{0, kQ}}, 1);
  GraphicsPort* port = NewCanvas(50, 50);
  // SyllableWidth measures with the current port's font and size, so both are set before the first
  // call.
  TextFont(font_);
  TextSize(12);
  const int16_t love = SyllableWidth("love", true);
  EXPECT_GT(love, 10);
  // The bracketed part has no width and the hyphen ends the syllable, so only "love" is measured.
  // A return inside the word, in the next check, adds nothing either.
  EXPECT_EQ(SyllableWidth("lo[ud]ve-more", true), love);
  EXPECT_EQ(SyllableWidth("lo\rve", true), love);
  EXPECT_EQ(SyllableWidth("", true), 0);
  // A bracket that is never closed hides the rest of the text.
  EXPECT_EQ(SyllableWidth("[unclosed", true), 0);
  TextBand& band = (*staff)->textBands.lyricsBand;
  (*staff)->textBands.noteHeadValue = 8;
  const int16_t w = SyllableWidth("ab", true);
  struct Case {
    uint8_t alignment;
    uint32_t kind;
    const char* text;
    int32_t offset;
  };
  // The two centred rows round differently. For a width of 13 and a note head of 8, (8 - 13) * 0.5
  // = -2.5 is cut to -2, while a four-line staff ignores the note head and gives -(13 / 2) = -6.
  const Case cases[] = {
      {kAlignStart, 0, "ab", 0},
      {kAlignEnd, 0, "ab", -w},
      {kAlignCentre, 0, "ab", static_cast<int32_t>((8 - w) * 0.5)},
      {kAlignCentre, kFourLineStaff, "ab", -(w / 2)},
      {kAlignCentre, 0, "", 0},
  };
  for (const Case& c : cases) {
    band.alignment = c.alignment;
    (*staff)->kind = c.kind;
    EXPECT_EQ(SyllableOffset(staff, 1, c.text), c.offset) << int(c.alignment) << " " << c.kind;
  }
  (*staff)->kind = 0;
  {
    // Mirrored drawing places the syllables itself: no alignment offset.
    ScoreEngravingProcs procs{};
    procs.IsMirrorDrawing = [] { return true; };
    // The inner block ends the mirrored state, so the checks after it run with the usual callbacks
    // again.
    ScopedScoreEngraving mirrored(procs);
    band.alignment = kAlignEnd;
    EXPECT_EQ(SyllableOffset(staff, 1, "ab"), 0);
  }
  (*staff)->textBands.lyricsBandOn = 0;
  // The alignment is still kAlignEnd, which gave -w above, so this 0 comes from the band being
  // off.
  EXPECT_EQ(SyllableOffset(staff, 1, "ab"), 0);
  EXPECT_EQ(GetStaffTextBand(staff, 1), nullptr);
  EXPECT_EQ(GetStaffTextBand(staff, 0), nullptr);
  EXPECT_EQ(GetStaffTextBand(staff, 3), nullptr);
  DisposeGWorld(port);
}

TEST_F(BandDrawing, BandLineHeights) {
  // A font's float metrics give the line height and the baseline offset.
  int16_t h = 0, base = 0;
  FontMetricsF m{};
  GetFontMetrics(font_, 20, &m);
  BandLineMetrics(font_, 0, 20, 0, &h, &base);
  // The sum is formed in floating point and cut once. Cutting each part first could lose a pixel.
  EXPECT_EQ(h, static_cast<int16_t>(m.ascent + m.descent + m.leading));
  EXPECT_EQ(base, static_cast<int16_t>(h - m.ascent));
  // A large negative extra spacing keeps at least half the ascent.
  BandLineMetrics(font_, 0, 20, -60, &h, &base);
  // The cut comes after the addition: an ascent of 19 would give 9.5 + 1 = 10.5 and so a height of
  // 10.
  EXPECT_EQ(h, static_cast<int16_t>(m.ascent / 2 + 1));
  StaffHandle staff = Melody({{0, kQ}}, 1);
  EXPECT_GT(ComputeTextBandHeight(staff, 1), 0);
  (*staff)->textBands.lyricsBandOn = 0;
  // A band that is switched off takes no room, whatever its style.
  EXPECT_EQ(ComputeTextBandHeight(staff, 1), 0);
}

TEST_F(BandDrawing, HexColoursAndCharacters) {
  RGBColor c{};
  // Two digits fill the high byte of a 16-bit channel and the low byte stays 0, so FF becomes
  // 0xFF00 and not 0xFFFF.
  EXPECT_EQ(ParseHexColour("FF8000", &c), 0xFF00);
  EXPECT_EQ(c.green, 0x8000);
  EXPECT_EQ(c.blue, 0);
  // The colour is not cleared between the calls, so digits that cannot be read must write 0 and
  // not leave the earlier red in place.
  ParseHexColour("zz", &c);
  EXPECT_EQ(c.red, 0);
  char out[8];
  // The result is the number of bytes copied. With the last argument true a UTF-8 sequence is kept
  // whole, and with false a single byte is taken even from inside one.
  EXPECT_EQ(CopyNextTextChar("\xC3\xA9t\xC3\xA9", out, true), 2);
  EXPECT_STREQ(out, "\xC3\xA9");
  EXPECT_EQ(CopyNextTextChar("\xC3\xA9t", out, false), 1);
  EXPECT_EQ(CopyNextTextChar("\xC3", out, true), 1);  // a cut sequence is one byte
  EXPECT_EQ(CopyNextTextChar("", out, true), 0);
}

TEST_F(BandDrawing, MarkupSymbols) {
  struct Case {
    const char* markup;
    std::vector<int32_t> durations;
    std::vector<bool> chord;
    int16_t accidental;
  };
  // The durations follow from a quarter of 40320. One dot gives 40320 * 3 / 2 = 60480, two give
  // 40320 * 7 / 4 = 70560, and 8:3 gives 20160 * 2 / 3 = 13440. A number that is no note value,
  // such as 3, falls back to a quarter. The tuplet 99 is held to 15, so 4:99 gives 80640 / 15 =
  // 5376.
  const Case cases[] = {
      {"4.", {60480}, {false}, 0},
      {"4..", {70560}, {false}, 0},
      {"8:3", {13440}, {false}, 0},
      {"0", {322560}, {false}, 0},
      {"128", {1260}, {false}, 0},
      {"3", {40320}, {false}, 0},
      {"#", {}, {}, kMarkupSharp},
      {"[4L2 4L4]", {40320, 40320}, {true, false}, 0},
      {"8 8+4", {20160, 20160, 40320}, {false, false, false}, 0},
      {"99999999999999999", {40320}, {false}, 0},  // an endless number is bounded
      {"4:0", {40320}, {false}, 0},                 // no tuplet of 0
      {"4:99", {40320 * 2 / 15}, {false}, 0},
  };
  for (const Case& c : cases) {
    std::vector<MarkupSymbol> symbols;
    MarkupParams params;
    ParseMarkupSymbols(c.markup, static_cast<int32_t>(std::strlen(c.markup)), 1.0, &symbols, &params);
    // The sizes are asserted because the loop below indexes the wanted values by symbol.
    ASSERT_EQ(symbols.size(), c.durations.size()) << c.markup;
    for (size_t i = 0; i < symbols.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(symbols[i].symbol.duration), c.durations[i]) << c.markup;
      // The flag ties a symbol to the one after it, so of the two in brackets only the first has
      // it.
      EXPECT_EQ((symbols[i].symbol.flags & chordNext) != 0, c.chord[i]) << c.markup;
    }
    EXPECT_EQ(params.accidental, c.accidental) << c.markup;
  }
  std::vector<MarkupSymbol> symbols;
  MarkupParams params;
  // Only the first group makes a symbol; the W, G, B and V codes set parameters. The letter c is 2
  // counted from a = 0, and S3 is 300 percent. At the scale of 2.0, W3 is wanted as 7 and G0 as 1,
  // while the shift V-5 stays -5.
  ParseMarkupSymbols("4RL-2HcS3CFF0000 W3G0B V-5", 26, 2.0, &symbols, &params);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_TRUE(symbols[0].rest);
  EXPECT_EQ(symbols[0].lineOffset, -2);
  EXPECT_EQ(symbols[0].letter, 2);
  EXPECT_EQ(symbols[0].sizePercent, 300);
  EXPECT_GE(symbols[0].colourIndex, 0);
  EXPECT_EQ(params.spacingW, 7);
  EXPECT_EQ(params.spacingG, 1);
  EXPECT_TRUE(params.fifth);
  EXPECT_EQ(params.penShiftV, -5);
}

TEST_F(BandDrawing, MarkupTextDrawsItsPlainParts) {
  GraphicsPort* port = NewCanvas(200, 40);
  TextStyle style{};
  style.tsFont = font_;
  style.tsSize = 12;
  style.tsFace = kTransparentFace;
  Rect rect{0, 0, 30, 200};
  const char* text = "ab$(4)cd";
  const int32_t width = DrawMarkupText(&style, text, 8, &rect, nullptr, nullptr, 1.0);
  TextFont(font_);
  TextSize(12);
  // No callback for inline symbols is installed here, so the "$(4)" takes no room and the width is
  // that of "abcd" alone.
  EXPECT_NEAR(width, SyllableWidth("abcd", true), 2);
  // "$(" with fewer than two characters after it is plain text.
  const int32_t plain = DrawMarkupText(&style, "ab$(4", 5, &rect, nullptr, nullptr, 1.0);
  // Here the characters "$(4" are drawn as text, which makes the line wider than "abcd".
  EXPECT_GT(plain, width);
  DisposeGWorld(port);
}

TEST_F(BandDrawing, TextBlocksArePagedByTheirLines) {
  TextStyle style{};
  style.tsFont = font_;
  style.tsSize = 12;
  FontMetricsF m{};
  GetFontMetrics(font_, 12, &m);
  const int32_t line = static_cast<int32_t>(m.ascent + m.descent + m.leading);
  // The height is two margins of 18, room for five lines and one pixel to spare. Twelve lines thus
  // fill pages of five, five and two.
  GraphicsPort* port = NewCanvas(300, static_cast<int16_t>(36 + 5 * line + 1));
  Rect rect{0, 0, static_cast<int16_t>(36 + 5 * line + 1), 300};
  StyledTextRecord* record = NewStyledTERecord();
  // The last line gets no return, which keeps the text at exactly twelve lines.
  for (int i = 0; i < 12; ++i) record->text += "line " + std::to_string(i) + (i < 11 ? "\r" : "");
  struct Case {
    int32_t page, result;
    bool draws;
  };
  // While more pages follow, the result is the number of the next one. On the last page it is the
  // page count made negative, here -3. A page number past the end draws nothing but still returns
  // that count, so it serves to ask for the number of pages.
  const Case cases[] = {{1, 2, true}, {2, 3, true}, {3, -3, true}, {9999, -3, false}};
  for (const Case& c : cases) {
    std::fill(port->BufferBase, port->BufferBase + static_cast<size_t>(port->PortBits.rowBytes) * port->BufferHeight,
              uint8_t{0xFF});
    EXPECT_EQ(DrawTextBlockPage(builder_->document(), record, c.page, false, &rect, &style), c.result) << c.page;
    EXPECT_EQ(Ink(port, 0, 299, 0, port->BufferHeight - 1) > 0, c.draws) << c.page;
    EXPECT_EQ(Ink(port, 0, 17, 0, port->BufferHeight - 1), 0);  // the margin stays clear
  }
  // A long line wraps (at its blank, and inside a word wider than the page): four lines, one page.
  record->text = std::string(60, 'x') + " " + std::string(60, 'y');
  // Five lines fit on a page, so the four wrapped lines make one page and the count comes back as
  // -1.
  EXPECT_EQ(DrawTextBlockPage(builder_->document(), record, 9999, false, &rect, &style), -1);
  record->text.clear();
  EXPECT_EQ(DrawTextBlockPage(builder_->document(), record, 1, false, &rect, &style), 1);
  DisposeStyledTERecord(record);
  DisposeGWorld(port);
}

TEST_F(BandDrawing, FreeTextsWithFieldsAndFramesMatchTheirReference) {
  StaffHandle staff = Melody({{0, kQ}}, 4);
  // The field values come from this callback, so the title and page count in the picture are fixed
  // by the test.
  ScopedTextHost host({.FillTextFieldSources = [](DocumentRecord*, TextFieldSources* sources) {
    sources->title = "Star Song";
    sources->pageCount = 5;
  }});
  struct Text {
    int32_t start, end, top, bottom;
    const char* text;
    uint8_t face;
  };
  // The texts stand in one measure each, so they do not overlap. They cover a page field, a filled
  // and an open frame, a title field, and a plain face with leading blanks and a doubled '$'.
  const Text texts[] = {
      {0, 4 * kQ, 2, 18, "Page $N of $N", kTransparentFace},
      {4 * kQ, 8 * kQ, 2, 20, "$S~Filled", kTransparentFace},
      {8 * kQ, 12 * kQ, 2, 20, "$SBoxed $T", kTransparentFace},
      {12 * kQ, 16 * kQ - 1, 2, 18, "  plain $$5", 0},
  };
  for (const Text& t : texts) {
    TextItem item{};
    item.start = t.start;
    item.end = t.end;
    item.top = t.top;
    item.bottom = t.bottom;
    item.style.tsFont = font_;
    item.style.tsSize = 11;
    item.style.tsFace = t.face;
    item.viewTag = kAllViewsTag;
    // The index -1 adds a new item instead of replacing one.
    PutStaffText(staff, -1, &item, t.text);
  }
  RefreshDirtyScore(score(), kDirtyAll);
  GraphicsPort* port = NewCanvas(static_cast<int16_t>(GetMeasureXStart(score(), 4) + 8), 40);
  Rect view{0, 0, 40, static_cast<int16_t>(port->BufferWidth)};
  DrawStaffTexts(builder_->document(), staff, &view, -1, 0, kMaxTick, false);
  EXPECT_TRUE(MatchesReference("free-texts", port));
  DisposeGWorld(port);
}

// A turned frame goes round the item's centre with its text: the S box is
// the text's measured bounds grown by the frame's inset, its centre turned
// about the item's centre; an X frame is the item's own rectangle turned in
// place. Upright items, and turned ones outside UTF-8 mode, keep the plain
// rectangle calls.
TEST_F(BandDrawing, TurnedFramesTurnWithTheirTextAboutTheItemsCentre) {
  struct Shape {
    bool filled;
    Rect rect;
    int16_t angle;
  };
  // The fakes below cannot capture locals, so they record here. Statics outlive a run of the test,
  // hence the clearing.
  static std::vector<Shape> shapes;
  static std::vector<Rect> measured;
  static std::vector<FPoint> turned;
  shapes.clear();
  // Half a turn keeps the fake exact: a point goes to its mirror through the centre.
  TextHostProcs procs{};
  // The rectangle is recorded as it was handed over, before the fake shrinks it to a text box of
  // 40 by 12 at its top left corner.
  procs.MeasureStyledTextBounds = [](const char*, int32_t, const TextStyle*, Rect* r, int16_t) {
    measured.push_back(*r);
    r->right = static_cast<int16_t>(r->left + 40);
    r->bottom = static_cast<int16_t>(r->top + 12);
  };
  // The point is likewise noted before it is moved.
  procs.RotateShapeAboutRectCentre = [](int16_t, const FRect* r, FPoint* p) {
    turned.push_back(*p);
    *p = FPoint{r->left + r->right - p->x, r->top + r->bottom - p->y};
  };
  procs.PaintRotatedRect = [](const Rect* r, int16_t a) { shapes.push_back({true, *r, a}); };
  procs.FrameRotatedRect = [](const Rect* r, int16_t a) { shapes.push_back({false, *r, a}); };
  ScopedTextHost host(procs);
  struct Case {
    const char* text;
    int16_t angle;
    bool unicode;
    int shapes;  // rotated calls expected
    bool filled, ownBounds;
  };
  // A count of 0 shapes means the frame must not reach the rotated calls. The S frames still
  // measure their text in those rows, as the last column says, while the X frame never does.
  const Case cases[] = {
      {"$SBoxed", 180, true, 1, false, true}, {"$S~Filled", 180, true, 1, true, true},
      {"$XAround", 180, true, 1, false, false}, {"$SBoxed", 0, true, 0, false, true},
      {"$SBoxed", 180, false, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.angle) + (c.unicode ? " utf-8" : ""));
    StaffHandle staff = Melody({{0, kQ}}, 2);
    TextItem item{};
    item.start = 0;
    item.end = 4 * kQ;
    item.top = 2;
    item.bottom = 40;
    item.angle = c.angle;
    item.style.tsFont = font_;
    item.style.tsSize = 11;
    item.style.tsFace = kTransparentFace;
    item.viewTag = kAllViewsTag;
    const int32_t index = PutStaffText(staff, -1, &item, c.text);
    RefreshDirtyScore(score(), kDirtyAll);
    Rect where{};
    // The item's rectangle is taken before drawing, as the base for the positions wanted below.
    ASSERT_TRUE(GetTextItemViewRect(builder_->document(), staff, index, -1, &where));
    // Cleared after the set-up, so that only calls made by the drawing itself are counted.
    shapes.clear();
    measured.clear();
    turned.clear();
    EnableUnicodeTextComments(c.unicode ? 1 : 0);
    GraphicsPort* port = NewCanvas(static_cast<int16_t>(GetMeasureXStart(score(), 2) + 8), 60);
    Rect view{0, 0, 60, static_cast<int16_t>(port->BufferWidth)};
    DrawStaffTexts(builder_->document(), staff, &view, -1, 0, kMaxTick, false);
    // The mode is shared by the tests and is set back before the first ASSERT below, which could
    // leave the function early.
    EnableUnicodeTextComments(1);
    DisposeGWorld(port);
    ASSERT_EQ(c.ownBounds ? 1u : 0u, measured.size());
    ASSERT_EQ(static_cast<size_t>(c.shapes), shapes.size());
    // A turned S frame wants two turned points, a turned X frame one, and the upright and
    // non-UTF-8 rows none.
    const bool turns = c.angle != 0 && c.unicode;
    // The text's start and, for S, the box's centre go round the centre.
    EXPECT_EQ((turns ? 1u : 0u) + (turns && c.ownBounds ? 1u : 0u), turned.size());
    if (!c.shapes) continue;
    EXPECT_EQ(c.filled, shapes[0].filled);
    EXPECT_EQ(c.angle, shapes[0].angle);
    if (!c.ownBounds) {
      EXPECT_EQ(where.left, shapes[0].rect.left);
      EXPECT_EQ(where.top, shapes[0].rect.top);
      EXPECT_EQ(where.right, shapes[0].rect.right);
      EXPECT_EQ(where.bottom, shapes[0].rect.bottom);
      continue;
    }
    const Rect inner = measured[0];
    // The inset is read off the recorded rectangle, so the test does not depend on its exact size,
    // only on its being positive and equal at the left and the bottom.
    const int32_t inset = inner.left - where.left;
    ASSERT_GT(inset, 0);
    EXPECT_EQ(inset, where.bottom - inner.bottom);
    // Unturned: inner.left - inset .. inner.left + 40 + inset, likewise down.
    const int32_t cx = inner.left + 20, cy = inner.top + 6;
    EXPECT_EQ(40 + 2 * inset, shapes[0].rect.right - shapes[0].rect.left);
    EXPECT_EQ(12 + 2 * inset, shapes[0].rect.bottom - shapes[0].rect.top);
    // The box's centre is mirrored through the item's centre. With an item from 10 to 210 and a
    // text centre at 33, the box would be centred at 10 + 210 - 33 = 187.
    EXPECT_EQ(where.left + where.right - cx, (shapes[0].rect.left + shapes[0].rect.right) / 2);
    EXPECT_EQ(where.top + where.bottom - cy, (shapes[0].rect.top + shapes[0].rect.bottom) / 2);
  }
  // An O frame is a circle: the text's flat box grows to a square about its
  // centre, so the drawn ring is as tall as it is wide.
  StaffHandle staff = Melody({{0, kQ}}, 2);
  TextItem item{};
  item.end = 4 * kQ;
  item.top = 30;
  item.bottom = 40;
  item.style.tsFont = font_;
  // The fake measure is still installed and reports 40 by 12 whatever the font size, so the ring
  // keeps its size although the letter is tiny.
  item.style.tsSize = 1;  // the text itself stays inside the ring
  item.style.tsFace = kTransparentFace;
  item.viewTag = kAllViewsTag;
  PutStaffText(staff, -1, &item, "$Oo");
  RefreshDirtyScore(score(), kDirtyAll);
  GraphicsPort* port = NewCanvas(static_cast<int16_t>(GetMeasureXStart(score(), 2) + 8), 120);
  Rect view{0, 0, 120, static_cast<int16_t>(port->BufferWidth)};
  DrawStaffTexts(builder_->document(), staff, &view, -1, 0, kMaxTick, false);
  // The limits start at the opposite extremes, so the first ink pixel sets all four. Without ink,
  // right stays below left and the ASSERT below stops the test.
  int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = 0; x < port->BufferWidth; ++x)
      if (Ink(port, x, x, y, y)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  DisposeGWorld(port);
  ASSERT_GE(right, left);
  EXPECT_GT(right - left, 30);
  // A ring drawn round the flat 40 by 12 box would miss this by far more than 2.
  EXPECT_NEAR(right - left, bottom - top, 2);
}

// The view conversion: the score view's rectangle conversion, a page's
// conversion along the staff's system with its origin, and a rectangle the
// score view cannot place is not visible. Band items keep their band's rows.
TEST_F(BandDrawing, TextRectanglesGoThroughTheViewsConversion) {
  StaffHandle staff = Melody({{0, kQ}}, 1);
  TextItem item{};
  item.start = 0;
  item.end = kQ;
  item.top = 2;
  item.bottom = 18;
  item.style.tsFont = font_;
  item.viewTag = kAllViewsTag;
  const int32_t free = PutStaffText(staff, -1, &item, "words");
  ASSERT_GE(free, 0);
  Rect32 layout{};
  ASSERT_TRUE(GetTextItemLayoutRect(builder_->document(), staff, free, &layout));
  // Set by the fakes and read by the checks: the scroll value passed on, and whether the score
  // view can place a rectangle.
  static int32_t gScrollX;
  static bool gPlaced;
  ScoreEngravingProcs procs{};
  // The shifts of 100 down and 200 across differ, so swapped axes would show. A result of 0 means
  // the rectangle has no place in the view.
  procs.ScoreRectToViewRect = [](DocumentRecord*, const Rect32* r, Rect* out) -> int16_t {
    if (!gPlaced) return 0;
    *out = Rect{static_cast<int16_t>(r->top + 100), static_cast<int16_t>(r->left + 200),
                static_cast<int16_t>(r->bottom + 100), static_cast<int16_t>(r->right + 200)};
    return 1;
  };
  procs.ScoreSpanToViewRect = [](DocumentRecord*, StaffHandle, int32_t scrollX, const Rect32* r, Rect* out) {
    gScrollX = scrollX;
    *out = Rect{static_cast<int16_t>(r->top + 10), static_cast<int16_t>(r->left - scrollX),
                static_cast<int16_t>(r->bottom + 10), static_cast<int16_t>(r->right - scrollX)};
  };
  ScopedScoreEngraving views(procs);
  Rect v{};
  gPlaced = true;
  ASSERT_TRUE(GetTextItemViewRect(builder_->document(), staff, free, -1, &v));
  EXPECT_EQ(layout.left + 200, v.left);
  EXPECT_EQ(layout.top + 100, v.top);
  // A scroll value of -1 selects the score view's conversion. Here 35 goes to the page conversion
  // instead, which subtracts it from the left and right edges.
  ASSERT_TRUE(GetTextItemViewRect(builder_->document(), staff, free, 35, &v));
  EXPECT_EQ(35, gScrollX);
  EXPECT_EQ(layout.left - 35, v.left);
  EXPECT_EQ(layout.bottom + 10, v.bottom);
  gPlaced = false;
  EXPECT_FALSE(GetTextItemViewRect(builder_->document(), staff, free, -1, &v));
  // A chord name: its rows come from the band's view offset, not the conversion.
  gPlaced = true;
  // Only the kind differs from the free text, so a different top must come from the item belonging
  // to a band.
  TextItem name = item;
  name.kind = kChordNameItem;
  const int32_t chord = PutStaffText(staff, -1, &name, "C");
  ASSERT_GE(chord, 0);
  ASSERT_TRUE(GetTextItemLayoutRect(builder_->document(), staff, chord, &layout));
  ASSERT_TRUE(GetTextItemViewRect(builder_->document(), staff, chord, -1, &v));
  const StaffTextBands& bands = (*staff)->textBands;
  EXPECT_EQ(layout.left + 200, v.left);
  // The 2 is the item's own top, scaled and added to the band's position. The fake's shift of 100
  // must not appear here, though the left edge above does carry its 200.
  EXPECT_EQ(bands.viewPosition + bands.chordBand.viewOffset + ScaleToResolution(2), v.top);
}

TEST_F(BandDrawing, ShowCodesMarksJoinsAndLineBreaks) {
  StaffHandle staff = Melody({{0, 4 * kQ}}, 1);
  ComputeTextBandHeight(staff, 1);
  SetStaffTextAt(staff, 0, 0, 1, "ab=cd^ef\rgh ", nullptr);
  RefreshDirtyScore(score(), kDirtyAll);
  const auto grey = [](GraphicsPort* port) {
    int32_t n = 0;
    for (int32_t y = 0; y < port->BufferHeight; ++y)
      for (int32_t x = 0; x < port->BufferWidth; ++x) {
        const uint8_t* q = port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x;
        // Only the exact grey 0x80 in all three channels counts, the colour looked for in the code
        // marks. Black text is far darker.
        n += q[0] == 0x80 && q[1] == 0x80 && q[2] == 0x80;
      }
    return n;
  };
  for (bool codes : {false, true}) {
    GraphicsPort* port = NewCanvas(200, 30);
    (*staff)->textBands.lyricsBand.showCodes = codes;
    DrawLyrics(staff, port);
    // Up to two stray pixels of that grey are let pass when the codes are hidden.
    EXPECT_EQ(grey(port) > 2, codes);
    DisposeGWorld(port);
  }
}

TEST_F(BandDrawing, InlineNotationInABandTakesTheRoomItsSymbolsDraw) {
  StaffHandle staff = Melody({{0, 4 * kQ}}, 1);
  ComputeTextBandHeight(staff, 1);
  SetStaffTextAt(staff, 0, 0, 1, "a$(4.)b ", nullptr);
  RefreshDirtyScore(score(), kDirtyAll);
  // Finds the last column with ink, by the same limit of 100 as Ink. It shows how far the b after
  // the notation has moved.
  const auto rightmostInk = [](GraphicsPort* port) {
    int32_t right = -1;
    for (int32_t y = 0; y < port->BufferHeight; ++y)
      for (int32_t x = 0; x < port->BufferWidth; ++x) {
        const uint8_t* q = port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x;
        if (q[0] < 100 && q[1] < 100 && q[2] < 100) right = std::max(right, x);
      }
    return right;
  };
  GraphicsPort* port = NewCanvas(200, 30);
  DrawLyrics(staff, port);
  // Without a callback the notation takes no room, so this is where b ends when it follows a
  // directly.
  const int32_t without = rightmostInk(port);
  DisposeGWorld(port);
  static int32_t drawn;
  drawn = 0;
  ScopedTextHost notation({.DrawInlineSymbols = [](const MarkupSymbol* symbols, int32_t count, const MarkupParams*) {
    // A count other than one gives -1, which the duration check below then reports.
    drawn = count == 1 ? static_cast<int32_t>(symbols[0].symbol.duration) : -1;
    // The fake draws nothing and only claims 30 pixels, so the shift of b measures the room given
    // to the symbols.
    return int32_t{30};
  }});
  port = NewCanvas(200, 30);
  DrawLyrics(staff, port);
  EXPECT_EQ(drawn, 60480);  // a dotted quarter
  EXPECT_NEAR(rightmostInk(port) - without, 30, 2);
  DisposeGWorld(port);
}

// Keyboard diagrams: C major, and G7 whose F lies in the second octave.
TEST_F(BandDrawing, KeyboardDiagramsMarkTheChordsKeys) {
  KeyRecord c{};
  MakeKeySignature(0, 1, &c);
  ChordRecord cMajor{}, g7{};
  ASSERT_TRUE(ParseChordSymbol("C", &c, 0, &cMajor));
  ASSERT_TRUE(ParseChordSymbol("G7", &c, 0, &g7));
  GraphicsPort* port = NewCanvas(290, 90);
  const Rect left{0, 5, 90, 145}, right{0, 145, 90, 285};
  DrawKeyboardDiagram(&cMajor, &left, 0, 2, 0);
  DrawKeyboardDiagram(&g7, &right, 0, 2, 0);
  // The top byte is masked off, so the wanted values are plain colour values.
  auto pixel = [&](int32_t x, int32_t y) {
    uint32_t word;
    std::memcpy(&word, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
    return word & 0xFFFFFF;
  };
  // Keys 10 wide, 40 high from y 25; black keys 26 high.
  struct Key {
    const char* what;
    int32_t x, y;
    uint32_t rgb;
  };
  // White keys are sampled at y 60, below the black ones, which end at 25 + 26 = 51. The left
  // keyboard starts at x 5, so its fifth white key, G, spans 45 to 55. The right one starts at
  // 145, and the F of its second octave spans 145 + 70 + 30 = 245 to 255.
  const Key kKeys[] = {
      {"C marked", 10, 60, 0x808080},  {"D plain", 20, 60, 0xFFFFFF},   {"E marked", 30, 60, 0x808080},
      {"G marked", 50, 60, 0x808080},  {"C# black", 16, 35, 0x000000},  {"upper C plain", 80, 60, 0xFFFFFF},
      {"G7: G", 190, 60, 0x808080},    {"G7: F above", 250, 60, 0x808080}, {"G7: F below", 180, 60, 0xFFFFFF},
      {"G7: D above", 230, 60, 0x808080},
      {"above the keys", 60, 10, 0xFFFFFF},
  };
  for (const Key& k : kKeys) EXPECT_EQ(k.rgb, pixel(k.x, k.y)) << k.what;
  EXPECT_TRUE(MatchesReference("keyboard-diagrams", port));
  DisposeGWorld(port);
}

// C13 fits the two octaves; on B the ninth and thirteenth (C#5, G#5) lie
// past them and are marked an octave lower.
TEST_F(BandDrawing, KeyboardDiagramsShowEveryToneOfAThirteenth) {
  ChordRecord c13{}, b13{};
  ASSERT_TRUE(ParseChordSymbol("C13", nullptr, 0, &c13));
  ASSERT_TRUE(ParseChordSymbol("B13", nullptr, 0, &b13));
  GraphicsPort* port = NewCanvas(290, 90);
  // Each rectangle is 140 wide, room for two octaves of seven white keys at 10 pixels.
  const Rect left{0, 5, 90, 145}, right{0, 145, 90, 285};
  DrawKeyboardDiagram(&c13, &left, 0, 2, 0);
  DrawKeyboardDiagram(&b13, &right, 0, 2, 0);
  auto pixel = [&](int32_t x, int32_t y) {
    uint32_t word;
    std::memcpy(&word, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
    return word & 0xFFFFFF;
  };
  struct Key {
    const char* what;
    int32_t x, y;
    uint32_t rgb;
  };
  // A black key lies on the border of two white ones and is sampled there: Bb of C13 at 5 + 60 =
  // 65. A marked one shows 0xF0F0F0 at that point instead of black. On B13 the C# of a third
  // octave would lie at 145 + 140 + 10 = 295, past the right edge of 285, so the mark is wanted at
  // 225.
  const Key kKeys[] = {
      {"C13: D above", 90, 60, 0x808080},   {"C13: A above", 130, 60, 0x808080}, {"C13: B plain", 140, 60, 0xFFFFFF},
      {"C13: Bb", 65, 35, 0xF0F0F0},        {"B13: B", 210, 60, 0x808080},       {"B13: D#", 235, 35, 0xF0F0F0},
      {"B13: C# folded", 225, 35, 0xF0F0F0}, {"B13: G# folded", 265, 35, 0xF0F0F0}, {"B13: C plain", 150, 60, 0xFFFFFF},
  };
  for (const Key& k : kKeys) EXPECT_EQ(k.rgb, pixel(k.x, k.y)) << k.what;
  EXPECT_TRUE(MatchesReference("keyboard-thirteenths", port));
  DisposeGWorld(port);
}

}  // namespace
