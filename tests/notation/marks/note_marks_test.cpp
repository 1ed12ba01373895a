#include "notation/marks/note_marks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/memory/memory.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "graphics/float/float_drawing.h"
#include "graphics/pixels/offscreen.h"
#include "notation/marks/link_drawing.h"
#include "notation/notation_init.h"
#include "notation/notes/note_values.h"
#include "notation/notes/stem_directions.h"
#include "score/links/element_links.h"
#include "score/links/slur_shapes.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/native/score_stream.h"
#include "score/native_block_bytes.h"
#include "score/read_bytes_stream.h"
#include "score/time/measure_attributes.h"
#include "score/time/key_signatures.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int16_t kResolution = 144;

class NoteMarks : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    TextStylePrefs().automaticMarkPlacement = 1;
  }
  void TearDown() override {
    TextStylePrefs().automaticMarkPlacement = 1;
    SetMirrorAxis(0);
    EngravingTest::TearDown();
  }

  // A treble staff of the size with one quarter note of the pitch, its
  // layout at 72 dpi (line 0 at 4 spaces below the frame top) and its
  // drawing geometry at 144 dpi.
  StaffHandle Build(ScoreBuilder& b, int32_t pitch, int16_t size = 72) {
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(0, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    b.Note(staff, 0, pitch, 40320);
    b.Refresh();
    (*staff)->staffSize = size;
    StaffGeometry& g = (*staff)->geometry;
    const float space = size / 12.0f;
    g.layoutFrame = Rect32{0, 0, static_cast<int32_t>(8 * space), 400};
    g.layoutRefLineDistance = static_cast<int16_t>(4 * space);
    g.layoutLineSpacing = space;
    g.layoutHeadWidth = space * 1.2f;
    SetResolution(kResolution);
    StaffDrawing d;
    d.referenceDistance = static_cast<int16_t>(8 * space);
    GraphicsPort* port = DrawStaffThroughSlots(staff, d);
    DisposeGWorld(port);
    SetResolution(kResolution);
    return staff;
  }

  static StaffSymbol* Symbol(StaffHandle staff) { return GetStaffSymbol(staff, 0); }
  static void SetStem(StaffHandle staff, bool down) {
    StaffSymbol* s = Symbol(staff);
    s->flags = static_cast<uint16_t>(down ? (s->flags | kStemDown) : (s->flags & ~kStemDown));
  }
  // The note's one mark, replacing any other.
  static AttributeItem* Mark(StaffHandle staff, uint8_t code, uint8_t placement, bool followsStem = true) {
    DeleteSymbolAttributeItems(staff, 0);
    const int32_t at = AddSymbolAttributeItem(staff, 0, code, 0, 0, placement);
    EXPECT_GE(at, 0);
    SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
    AttributeItem* item = const_cast<AttributeItem*>(GetAttributeItem(r, at));
    item->byteAfterOffset = followsStem ? 1 : 0;
    return item;
  }
  static float NoteY(StaffHandle staff) {
    uint8_t flags = 0;
    return (*staff)->kindHandlers.NoteY(staff, 0, 0, Symbol(staff), &flags);
  }
  static float NoteYLayout(StaffHandle staff) {
    uint8_t flags = 0;
    return (*staff)->kindHandlers.NoteYLayout(staff, 0, 0, Symbol(staff), &flags);
  }
  // A glyph's advance in the staff's music font at the size.
  static float GlyphWidth(StaffHandle staff, int16_t size, int16_t glyph) {
    GraphicsPort* saved = nullptr;
    GetGWorld(&saved);
    GraphicsPort* port = NewWhitePort(16, 16);
    SetStaffMusicFont(staff, size);
    SelectMusicFontNumber();
    TextSize(GetMusicFontSize());
    const float width = MusicCharWidthF(static_cast<uint8_t>(glyph));
    SetGWorld(saved);
    DisposeGWorld(port);
    return width;
  }
  static std::string RecordMarks(StaffHandle staff, float noteX, float noteY) {
    return RecordDrawing(400, 200, [&] {
      SetResolution(kResolution);
      DrawSymbolMarks(staff, 0, Symbol(staff), false, Symbol(staff)->attrIndex, noteX, noteY);
    });
  }
};

// ---- The anchor ----

struct AnchorCase {
  const char* name;
  uint8_t placement;
  bool stemDown, followsStem;
  int8_t x, y;
  // Expected, from the note's point at 144 dpi: pt = 2 px, space 12 px.
  float dx;  // added to half the head width unless `fromLeft`
  bool fromLeft;
  enum { kNote, kStemEnd, kReference } base;
  float dy;
};

TEST_F(NoteMarks, AnchorsFollowThePlacementTheStemAndTheOffsets) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);  // B4, on the middle line
  const float head = (*staff)->headWidthOut, space = (*staff)->lineSpacingOut;
  ASSERT_FLOAT_EQ(12, space);
  const AnchorCase cases[] = {
      // Below a stem-up note: one space under the head; the y offset +1 tenth rounds away.
      {"below, stem up", 0x40, false, true, 0, 0, 0, false, AnchorCase::kNote, 12},
      // Above a stem-up note: 6 pt (+ the tenth) over the stem's end.
      {"above, stem up", 0x00, false, true, 0, 0, 0, false, AnchorCase::kStemEnd, -12},
      // Above a stem-down note that does not follow the stem: 6 pt - 0.5 over the head.
      {"above, stem down, fixed", 0x00, true, false, 0, 0, 0, false, AnchorCase::kNote, -11},
      // Following the stem, below becomes above; the offsets are negated.
      {"below, stem down, follows", 0x40, true, true, 0, 0, 0, false, AnchorCase::kNote, -13},
      {"below, stem down, follows, offsets", 0x40, true, true, 3, 2, -5, false, AnchorCase::kNote, -9},
      // Below a stem-down note that keeps its side: 4 pt under the stem's end.
      {"below, stem down, fixed", 0x40, true, false, 0, 0, 0, false, AnchorCase::kStemEnd, 8},
      // Offsets in points, y upwards; tenths are rounded towards zero, as in integers.
      {"below, stem up, offsets", 0x40, false, true, 5, 3, 10, false, AnchorCase::kNote, 12 - 6},
      {"left", 0x20, false, true, 0, 0, -15, true, AnchorCase::kNote, 0},
      {"right", 0x60, false, true, 0, 0, 12, true, AnchorCase::kNote, 0},
      {"above staff", 0x80, false, true, 0, 0, 0, false, AnchorCase::kReference, -60},
      {"below staff", 0xC0, false, true, 0, -4, 0, false, AnchorCase::kReference, 7},
      {"above staff mirrored below", 0x80, true, true, 0, 0, 0, false, AnchorCase::kReference, -1},
  };
  for (const AnchorCase& c : cases) {
    SetStem(staff, c.stemDown);
    AttributeItem* item = Mark(staff, 60, c.placement, c.followsStem);
    item->value = c.x;
    item->verticalOffset = c.y;
    const float x0 = 100, y0 = NoteY(staff);
    float x = x0, y = y0;
    ComputeMarkAnchor(1, staff, Symbol(staff), 0, item, &x, &y);
    const float stem = static_cast<float>(GetStemLengthDrawing(staff, Symbol(staff), 0, false));
    const float reference = (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut;
    const float base = c.base == AnchorCase::kNote      ? y0
                       : c.base == AnchorCase::kStemEnd ? (c.stemDown ? y0 + stem : y0 - stem)
                                                        : reference;
    const float right = c.placement == 0x60 ? head : 0;
    EXPECT_NEAR(x0 + (c.fromLeft ? right : head / 2) + c.dx, x, 0.01) << c.name;
    EXPECT_NEAR(base + c.dy, y, 0.01) << c.name;
  }
}

// ---- Codes whose marks are not drawn at the note ----

TEST_F(NoteMarks, PositionsRefusedForCrossesTablatureCirclesAndSlurredTechniques) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  struct Case {
    uint8_t code;
    bool tablature, slurStarts, drawn;
  } cases[] = {
      {11, false, false, false}, {6, true, false, false}, {6, false, false, true},  {1, false, true, false},
      {1, false, false, true},   {5, false, true, false}, {7, false, true, false},  {10, false, true, false},
      {6, false, true, true},    {12, false, true, true}, {60, false, true, true},
  };
  for (const Case& c : cases) {
    Mark(staff, c.code, 0x60);
    SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
    r->slur.ends.outId = c.slurStarts ? 7 : 0;
    float x = -1, y = -1;
    const bool drawn =
        GetMarkPosition(1, staff, Symbol(staff), 0, 0, 50, 60, c.tablature, &x, &y, Symbol(staff)->attrIndex);
    EXPECT_EQ(c.drawn, drawn) << int(c.code) << (c.tablature ? " tablature" : "") << (c.slurStarts ? " slur" : "");
    r->slur.ends.outId = 0;
  }
  // A hammer-on on a slurred note shows as the slur's label instead.
  Mark(staff, 1, 0x60);
  GetSymbolAttributeRecordPtr(staff, 0)->slur.ends.outId = 7;
  const std::string labels = RecordDrawing(400, 200, [&] { DrawLinkTechniqueLabels(staff, 0, Symbol(staff), 80, 40); });
  const auto glyphs = RecordedGlyphs(labels);
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_EQ('H', glyphs[0].code);
  EXPECT_TRUE(RecordedGlyphs(RecordMarks(staff, 50, 60)).empty());
}

// ---- The mark sheet: every code's glyph and where it stands ----

struct GlyphMark {
  uint8_t code;
  int16_t glyph;
  float dx, dy;
  enum Unit { kPoints, kUnits } unit;
  bool centred;
  int16_t fontDivisor;  // the y moves by the music font size over it (+0.5)
};

const GlyphMark kGlyphMarks[] = {
    {8, 0x96, 2, 0, GlyphMark::kPoints, false, 0},   {9, 0x97, 2, 0, GlyphMark::kPoints, false, 0},
    {10, 0x98, 2, 0, GlyphMark::kPoints, false, 0},  {14, 0xDB, -3, 4, GlyphMark::kPoints, false, 0},
    {15, 0xB2, -3, 4, GlyphMark::kPoints, false, 0}, {19, 0x67, 2, 2, GlyphMark::kPoints, false, 0},
    {28, 0x7E, 0, 2, GlyphMark::kPoints, true, 0},   {29, 0xF9, 0, 0, GlyphMark::kPoints, true, 0},
    {30, 0x54, 0, 0, GlyphMark::kPoints, true, 0},   {31, 0x60, 0, 0, GlyphMark::kPoints, false, 0},
    {32, 0x60, 0, 0, GlyphMark::kPoints, false, 0},  {36, 0x6D, 0, 4, GlyphMark::kPoints, true, 0},
    {37, 0x4D, 0, 4, GlyphMark::kPoints, true, 0},   {38, 0xB5, 0, 4, GlyphMark::kPoints, true, 0},
    {39, 0xA0, 0, 4, GlyphMark::kPoints, true, 0},   {44, 0xB3, -4, 2, GlyphMark::kPoints, false, 0},
    {45, 0x94, 0, 0, GlyphMark::kPoints, true, 0},   {46, 0x95, 0, 0, GlyphMark::kPoints, true, 0},
    {49, 0x55, 0, 0, GlyphMark::kPoints, true, 0},   {50, 0x75, 0, 0, GlyphMark::kPoints, true, -7},
    {55, 0x5E, -3, 4, GlyphMark::kPoints, false, 0}, {56, 0x76, -3, 4, GlyphMark::kPoints, false, 0},
    {69, 0x76, -3, 6, GlyphMark::kUnits, false, 0},  {70, 0x5E, -3, 6, GlyphMark::kUnits, false, 0},
    {71, 0xE8, -3, 4, GlyphMark::kUnits, false, 0},  {72, 0xAC, -3, 4, GlyphMark::kPoints, false, 0},
    {77, 0x8E, -2, 0, GlyphMark::kPoints, false, 0}, {78, 0x91, -2, 0, GlyphMark::kPoints, false, 0},
    {79, 0x92, -2, 0, GlyphMark::kPoints, false, 0}, {80, 0x8F, -2, 0, GlyphMark::kPoints, false, 0},
    {81, 0x90, -2, 0, GlyphMark::kPoints, false, 0}, {82, 0x93, -2, 0, GlyphMark::kPoints, false, 0},
    {95, 0x2C, 0, 0, GlyphMark::kPoints, false, 0},  {101, 0x89, 0, 0, GlyphMark::kPoints, false, 23},
    {102, 0x8A, 0, 0, GlyphMark::kPoints, false, -29},
};

// The trill's accidentals follow the trill glyph; texts of the techniques.
struct SecondGlyph {
  uint8_t code;
  int16_t glyph;
};
const SecondGlyph kTrillAccidentals[] = {{32, 0x69}, {33, 0x49}, {34, 0xE9}};
struct TextMark {
  uint8_t code;
  char first;
};
const TextMark kTextMarks[] = {{1, 'H'},  {2, 'P'},  {3, 'S'},  {4, 's'},  {7, 'C'},  {12, 'P'}, {16, 'T'},
                               {17, 'S'}, {18, 'P'}, {22, '0'}, {27, '5'}, {83, 'p'}, {86, 'a'}, {87, '0'},
                               {93, '6'}, {111, 'c'}};

TEST_F(NoteMarks, MarkSheetGlyphsStandWhereTheirCodesSay) {
  for (int16_t size : {int16_t{72}, int16_t{48}}) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, 71, size);
    const float pt = kResolution / 72.0f, u = size * kResolution / 72.0f / 72.0f;
    for (int32_t code = 1; code <= kLastMarkCode; ++code)
      for (uint8_t placement : {uint8_t{0x00}, uint8_t{0x40}})
        for (bool down : {false, true}) {
          SetStem(staff, down);
          AttributeItem* item = Mark(staff, static_cast<uint8_t>(code), placement);
          GetSymbolGlyphs(item, false);
          const AttributeItem copy = *item;
          const float noteX = 100, noteY = NoteY(staff);
          float x = noteX, y = noteY;
          ComputeMarkAnchor(1, staff, Symbol(staff), 0, &copy, &x, &y);
          const std::string what = "code " + std::to_string(code) + " placement " + std::to_string(placement) +
                                   (down ? " down" : " up") + " size " + std::to_string(size);
          const std::string picture = RecordMarks(staff, noteX, noteY);
          const auto glyphs = RecordedGlyphs(picture);
          if (code == 11) {
            EXPECT_EQ(std::string::npos, picture.find("LINE")) << what;
            continue;
          }
          const GlyphMark* g = std::find_if(std::begin(kGlyphMarks), std::end(kGlyphMarks),
                                            [&](const GlyphMark& m) { return m.code == code; });
          if (g != std::end(kGlyphMarks)) {
            ASSERT_FALSE(glyphs.empty()) << what;
            EXPECT_EQ(g->glyph, glyphs[0].code) << what;
            const float scale = g->unit == GlyphMark::kPoints ? pt : u;
            const float width = g->centred ? GlyphWidth(staff, size, g->glyph) / 2 : 0;
            // The music font's size at the output resolution.
            const float fontSize = static_cast<float>(size * kResolution / 72);
            const float fontShift = g->fontDivisor ? fontSize / g->fontDivisor + 0.5f : 0;
            EXPECT_NEAR(x + g->dx * scale - width, glyphs[0].x, 0.51) << what;
            EXPECT_NEAR(y + g->dy * scale + fontShift, glyphs[0].y, 0.51) << what;
            continue;
          }
          if (const auto* t = std::find_if(std::begin(kTextMarks), std::end(kTextMarks),
                                           [&](const TextMark& m) { return m.code == code; });
              t != std::end(kTextMarks)) {
            ASSERT_FALSE(glyphs.empty()) << what;
            EXPECT_EQ(t->first, glyphs[0].code) << what;
            // Texts start 2 pt right of the anchor, centred texts around it.
            EXPECT_NEAR(x, glyphs[0].x, 12 * pt) << what;
            continue;
          }
          // Codes without a glyph or text draw lines or shapes; 47 and 48 nothing at all.
          if (code == 47 || code == 48) {
            EXPECT_EQ(std::string::npos, picture.find("LINE")) << what;
          }
        }
    for (const SecondGlyph& s : kTrillAccidentals) {
      Mark(staff, s.code, 0x00);
      const auto glyphs = RecordedGlyphs(RecordMarks(staff, 100, NoteY(staff)));
      ASSERT_GE(glyphs.size(), 3u) << int(s.code);
      EXPECT_EQ(0x60, glyphs[0].code);
      EXPECT_EQ(s.glyph, glyphs[1].code);
      EXPECT_EQ(0x4E, glyphs[2].code);
    }
  }
}

// The reviewed picture of the sheet: per code, above and below a stem-up
// note, then above and below a stem-down one, on a short staff; sizes 72 and 48.
GraphicsPort* DrawMarkSheet(StaffHandle staff, int16_t size) {
  constexpr int32_t kColumns = 8, kRows = 14;
  const float space = size * kResolution / 72.0f / 6;
  const int16_t cellW = static_cast<int16_t>(11 * space), cellH = static_cast<int16_t>(14 * space);
  GraphicsPort* port = NewWhitePort(static_cast<int16_t>(kColumns * cellW), static_cast<int16_t>(kRows * cellH));
  SetResolution(kResolution);
  for (int32_t code = 1; code <= kLastMarkCode; ++code) {
    const int32_t col = (code - 1) % kColumns, row = (code - 1) / kColumns;
    const float left = static_cast<float>(col * cellW), top = static_cast<float>(row * cellH);
    (*staff)->frame.top = static_cast<int16_t>(top + 1 * space);
    (*staff)->geometry.refLineDistanceOut = static_cast<int16_t>(8 * space);
    const float reference = (*staff)->frame.top + 8 * space;
    PenNormal();
    ForeColor(33);
    for (int32_t line = 0; line < 5; ++line) {
      MoveToF(left + space, reference - line * space);
      LineToF(left + cellW - space, reference - line * space);
    }
    // The code in the cell's corner.
    const std::string label = std::to_string(code);
    ForeColor(205);
    SetFontSizeFace(3, 18, 0);
    MoveToF(left + 2, top + 16);
    DrawText(label.c_str(), 0, static_cast<int32_t>(label.size()));
    SetStaffMusicFont(staff, size);
    int32_t slot = 0;
    for (bool down : {false, true})
      for (uint8_t placement : {uint8_t{0x00}, uint8_t{0x40}}) {
        StaffSymbol* s = GetStaffSymbol(staff, 0);
        s->flags = static_cast<uint16_t>(down ? (s->flags | kStemDown) : (s->flags & ~kStemDown));
        DeleteSymbolAttributeItems(staff, 0);
        const int32_t at = AddSymbolAttributeItem(staff, 0, static_cast<uint8_t>(code), 0, 0, placement);
        AttributeItem* item = const_cast<AttributeItem*>(GetAttributeItem(GetSymbolAttributeRecordPtr(staff, 0), at));
        GetSymbolGlyphs(item, false);
        if (code == 99 || code == 100 || code == 112) std::strcpy(item->text, code == 112 ? "3" : "dolce");
        const float x = left + space * (2 + 2.2f * slot++), y = reference - 2 * space;
        ForeColor(33);
        PenNormal();
        MoveToF(x, y);
        DrawMusicGlyph(207);
        const float stem = static_cast<float>(GetStemLengthDrawing(staff, s, 0, false));
        PenSizeF(1, 1);
        const float stemX = down ? x : x + (*staff)->headWidthOut - 1;
        MoveToF(stemX, y);
        LineToF(stemX, down ? y + stem : y - stem);
        DrawSymbolMarks(staff, 0, s, false, s->attrIndex, x, y);
      }
  }
  return port;
}

TEST_F(NoteMarks, MarkSheetsMatchTheirReviewedPictures) {
  for (int16_t size : {int16_t{72}, int16_t{48}}) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, 71, size);
    GraphicsPort* port = DrawMarkSheet(staff, size);
    ASSERT_NE(nullptr, port);
    EXPECT_TRUE(MatchesReference("mark-sheet-" + std::to_string(size), port, 0.002, 48)) << size;
    DisposeGWorld(port);
  }
}

// ---- Automatic placement ----

TEST_F(NoteMarks, StaccatoOnALineMovesIntoTheSpace) {
  struct Case {
    const char* name;
    int32_t pitch;
    uint8_t placement;
    bool down, followsStem;
    int8_t expected;  // y offset after placement, points
  } cases[] = {
      // G4 stem up, dot below: it falls on line 0 and moves down half a space.
      {"line note, dot below", 67, 0x40, false, true, -3},
      // A4: the dot below falls in the space under line 1 and stays.
      {"space note, dot below", 69, 0x40, false, true, 0},
      // B4 stem down, dot above that does not follow the stem: on line 3, moved up.
      {"line note, dot above", 71, 0x00, true, false, 3},
      // Following a down stem, a dot placed below is drawn above: moved the other way.
      {"line note, mirrored dot", 71, 0x40, true, true, -3},
      // C4 stem up with the dot above: at the ledger line's place... between note and staff
      // (line -1 is no staff line, but lies between the note and line 0).
      {"ledger place between note and staff", 57, 0x00, true, false, 3},
      // Below a low note, away from the staff, the ledger place is left alone.
      {"ledger place away from the staff", 64, 0x40, false, true, 0},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, c.pitch);
    SetStem(staff, c.down);
    AttributeItem* item = Mark(staff, 60, c.placement, c.followsStem);
    PlaceSymbolMarks(staff, 0);
    EXPECT_EQ(c.expected, item->verticalOffset) << c.name;
  }
}

TEST_F(NoteMarks, FollowingFermataTakesTheStemDownFormAndTheOtherSide) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  AttributeItem* item = Mark(staff, 49, 0x80);
  const float reference = (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut;
  for (bool down : {true, false, true}) {
    SetStem(staff, down);
    AutoPlaceSymbolMarks(staff, 0);
    item = const_cast<AttributeItem*>(GetAttributeItem(GetSymbolAttributeRecordPtr(staff, 0), 0));
    EXPECT_EQ(down ? 50 : 49, item->code) << down;
    const auto glyphs = RecordedGlyphs(RecordMarks(staff, 100, NoteY(staff)));
    ASSERT_EQ(1u, glyphs.size());
    EXPECT_EQ(down ? 0x75 : 0x55, glyphs[0].code);
    // The inverted glyph hangs from its origin under the staff's middle for
    // the down stem; the upright one stands over the top line otherwise.
    if (down) EXPECT_GT(glyphs[0].y, reference - 2 * (*staff)->lineSpacingOut) << down;
    else EXPECT_LT(glyphs[0].y, reference - 4 * (*staff)->lineSpacingOut) << down;
  }
  // With the preference off nothing changes; the explicit placement still places.
  TextStylePrefs().automaticMarkPlacement = 0;
  SetStem(staff, true);
  item->code = 60;
  item->flags = 0x40;
  item->verticalOffset = 0;
  SetStem(staff, false);
  Symbol(staff)->pitch = 67;
  AutoPlaceSymbolMarks(staff, 0);
  AutoPlaceStaffMarks(staff, 0, 1);
  EXPECT_EQ(0, item->verticalOffset);
  PlaceSymbolMarks(staff, 0);
  EXPECT_EQ(-3, item->verticalOffset);
}

TEST_F(NoteMarks, StaffPlacementClampsALargeOffsetInsteadOfWrapping) {
  // A note far above a large staff pushes its above-staff mark up further
  // than a byte holds: the offset stays at the top of the range.
  ScoreBuilder b;
  StaffHandle staff = Build(b, 127, 144);
  SetStem(staff, true);
  AttributeItem* item = Mark(staff, 60, 0x80, false);
  PlaceSymbolMarks(staff, 0);
  EXPECT_EQ(127, item->verticalOffset);
  // A note inside the staff leaves it at 0.
  Symbol(staff)->pitch = 71;
  PlaceSymbolMarks(staff, 0);
  EXPECT_EQ(0, item->verticalOffset);
}

TEST_F(NoteMarks, AutoPlaceStaffMarksReachesTheLastSymbol) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  for (int32_t i = 0; i < 4; ++i) b.Note(staff, i * 40320, 72, 40320);
  b.Refresh();
  for (int32_t i = 0; i < 4; ++i) {
    GetStaffSymbol(staff, i)->flags |= kStemDown;
    AddSymbolAttributeItem(staff, i, 49, 0, 0, 0x80);
  }
  AutoPlaceStaffMarks(staff, 0, 99);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(50, GetAttributeItem(GetSymbolAttributeRecordPtr(staff, i), 0)->code) << i;
  AutoPlaceStaffMarks(staff, -1, 4);  // nothing from a negative start
}

// ---- Tables of codes ----

TEST_F(NoteMarks, FixedPlacementsAndDefaultOffsets) {
  struct Category {
    int32_t code;
    int16_t placement;
  } categories[] = {{1, 0x60}, {10, 0x60}, {11, -1}, {29, 0x80}, {39, 0x80}, {40, -1}, {49, 0x80}, {50, 0xC0},
                    {57, 0x00}, {60, 0x00}, {61, -1}, {77, 0x20}, {82, 0x20}, {98, 0x80}, {101, 0x00},
                    {102, 0x40}, {103, 0x00}, {104, 0x00}, {105, -1}, {0, -1}, {113, -1}};
  for (const Category& c : categories) EXPECT_EQ(c.placement, GetSymbolCategory(c.code)) << c.code;
  struct Default {
    uint8_t code, placement;
    bool alternate;
    int8_t x, y;
  } defaults[] = {{1, 0x40, false, -6, -5},  {4, 0x40, false, 7, 17},   {31, 0x40, false, -10, -8},
                  {51, 0x40, false, 3, 17},  {51, 0x40, true, -5, 13},  {54, 0x40, true, -5, 9},
                  {6, 0x00, false, 0, 4},    {77, 0x00, false, -10, -24}, {54, 0x00, true, -4, -18},
                  {53, 0x00, true, -4, -16}, {98, 0x20, false, -4, 15}, {98, 0x40, false, 0, 0},
                  {60, 0x80, false, 0, 0},   {59, 0x00, false, 0, 1}};
  for (const Default& d : defaults) {
    AttributeItem item{};
    InitAttributeItem(&item, d.code);
    item.flags = d.placement;
    item.value = 9;
    item.verticalOffset = 9;
    GetSymbolGlyphs(&item, d.alternate);
    EXPECT_EQ(d.x, item.value) << int(d.code) << "/" << int(d.placement);
    EXPECT_EQ(d.y, item.verticalOffset) << int(d.code) << "/" << int(d.placement);
  }
}

// A file before 1298 kept no placement of its own for the marks that have
// one fixed place: the reader gives them that place, and keeps the others'.
TEST_F(NoteMarks, AnOldFilesMarksTakeTheirFixedPlacement) {
  struct Item {
    uint8_t code, flags, expected;
  } items[] = {{1, 0x05, 0x65}, {50, 0x20, 0xC0}, {57, 0xE3, 0x03}, {11, 0x47, 0x47}, {0, 0, 0}};
  for (uint16_t version : {uint16_t{1290}, uint16_t{1298}}) {
    SCOPED_TRACE(version);
    const uint16_t saved = CurrentFileVersion;
    CurrentFileVersion = version;
    NativeBytes b;
    b.U8(0).Fill(10, 0).U8(0).Fill(8, 0);         // bend, mark 13
    b.U8(0).U16(0).U16(0).U8(0).U16(0).U16(0);    // trill, turn
    b.U8(0).U16(0).U8(0).U8(0).U8(0).Fill(4, 0);  // tremolo, hammer, articulation, length marks
    b.U8(0).Fill(8, 0).U8(0).U8(0);               // mark 21, pedal bytes
    for (int i = 0; i < 10; ++i) {
      const Item& item = items[std::min(i, 4)];
      b.U8(item.code).U8(item.flags);
      if (version >= 1298) b.U8(0);
      b.U8(0).U8(1).U8(0);
    }
    b.Fill(10 * 4, 0).U8(0);                             // added heads, head spacing
    b.U16(0).Fill(10, 0).U16(0).U8(0).U16(0).U16(0x4242);  // slur, then the next field
    ReadBytesStream stream(b.Bytes());
    ScoreBuilder builder;
    StaffHandle staff = builder.AddStaff();
    SymbolAttributeRecord record;
    InitSymbolAttributeRecord(staff, &record);
    ASSERT_TRUE(ReadSymbolAttributeRecord(staff, &record)) << SymbolReadError();
    EXPECT_EQ(0x4242, ReadInt16BE());
    ASSERT_EQ(4, CountRecordItems(&record));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(version < 1298 ? items[i].expected : items[i].flags, GetAttributeItem(&record, i)->flags)
          << int{items[i].code};
    DisposeHandleRef(&record.items);
    CurrentFileVersion = saved;
  }
}

TEST_F(NoteMarks, ExtentCountsMarksButNotScreenOnlyOnesOrFreeCurves) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  int32_t top = -1, bottom = -1;
  GetNoteSymbolExtent(staff, 0, &top, &bottom);
  EXPECT_EQ(999, top);  // none above
  EXPECT_EQ(0, bottom);
  SetStem(staff, false);
  AttributeItem* item = Mark(staff, 60, 0x40);
  GetNoteSymbolExtent(staff, 0, &top, &bottom);
  // The dot one space under the note, 2 pt each way: its room from 4 to 8 points below.
  EXPECT_EQ(4, top);
  EXPECT_EQ(8, bottom);
  item->byteAfterActive = 1;  // screen only
  GetNoteSymbolExtent(staff, 0, &top, &bottom);
  EXPECT_EQ(0, bottom);
  item = Mark(staff, 110, 0x40);
  GetNoteSymbolExtent(staff, 0, &top, &bottom);
  EXPECT_EQ(0, bottom);
  item = Mark(staff, 49, 0x00);
  GetNoteSymbolExtent(staff, 0, &top, &bottom);
  EXPECT_LT(top, 0);
}

// ---- Damaged items ----

TEST_F(NoteMarks, DamagedItemsDrawNothingOrStayInsideTheItem) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  for (uint8_t code : {uint8_t{0}, uint8_t{113}, uint8_t{200}, uint8_t{255}}) {
    Mark(staff, code, 0x40);
    const std::string picture = RecordMarks(staff, 100, NoteY(staff));
    EXPECT_TRUE(RecordedGlyphs(picture).empty()) << int(code);
    EXPECT_EQ(std::string::npos, picture.find("LINE")) << int(code);
    Rect32 r{};
    GetSymbolBounds(staff, GetAttributeItem(GetSymbolAttributeRecordPtr(staff, 0), 0), 0, 0, &r, nullptr);
    EXPECT_EQ(-4, r.top) << int(code);
    EXPECT_EQ(0, r.left) << int(code);
    EXPECT_EQ(4, r.bottom) << int(code);
    EXPECT_EQ(12, r.right) << int(code);
  }
  // Payload texts filling the item without an end: read within it.
  for (uint8_t code : {uint8_t{99}, uint8_t{100}, uint8_t{112}}) {
    AttributeItem* item = Mark(staff, code, 0x00);
    std::memset(item->text, 'A', sizeof item->text);
    item->graphicId = 0x41414141;  // the bytes after the text are no terminator either
    EXPECT_EQ(sizeof item->text, MarkPayloadText(*item).size());
    const auto glyphs = RecordedGlyphs(RecordMarks(staff, 100, NoteY(staff)));
    EXPECT_FALSE(glyphs.empty()) << int(code);
    Rect32 r{};
    GetSymbolBounds(staff, item, 0, 0, &r, nullptr);
    EXPECT_GE(r.right, r.left) << int(code);
  }
  // A graphic mark naming no object draws its stand-in letter.
  AttributeItem* item = Mark(staff, 106, 0x00);
  item->graphicId = 12345;
  item->graphicScale = std::nanf("");
  const auto glyphs = RecordedGlyphs(RecordMarks(staff, 100, NoteY(staff)));
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_EQ('G', glyphs[0].code);
  // An item list past the record's: nothing drawn, nothing read beyond.
  DrawSymbolMarks(staff, 0, Symbol(staff), false, 9999, 100, 60);
  DrawSymbolMarks(staff, 0, Symbol(staff), false, -1, 100, 60);
}

TEST_F(NoteMarks, SelectedMarkGetsAFrameAroundItsBounds) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  AttributeItem* item = Mark(staff, 49, 0x80);
  const std::string plain = RecordMarks(staff, 100, NoteY(staff));
  item->selected = 1;
  const std::string selected = RecordMarks(staff, 100, NoteY(staff));
  EXPECT_EQ(plain.find("CLOSED_FRAME"), std::string::npos);
  // After the glyph, in green, a frame around where the glyph stands.
  const size_t text = selected.find("\nTEXT "), green = selected.find("BRUSH 5 \t0 65535 0 255");
  const size_t frame = selected.find("RECT 5 \tCLOSED_FRAME ");
  ASSERT_NE(text, std::string::npos);
  ASSERT_NE(green, std::string::npos);
  ASSERT_NE(frame, std::string::npos);
  EXPECT_LT(text, green);
  EXPECT_LT(green, frame);
  float glyphX = 0, glyphY = 0, left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(2, std::sscanf(selected.c_str() + text, "\nTEXT 4 \t%f %f", &glyphX, &glyphY));
  ASSERT_EQ(4, std::sscanf(selected.c_str() + frame, "RECT 5 \tCLOSED_FRAME %f %f %f %f", &left, &top, &right, &bottom));
  EXPECT_LE(left, glyphX + 1);
  EXPECT_GT(right, glyphX + 4);
  EXPECT_LT(top, glyphY);
  EXPECT_GE(bottom, glyphY);
  // Drawn without a staff (a palette), a mark has no selection frame.
  const std::string palette = RecordDrawing(400, 200, [&] {
    SetResolution(kResolution);
    DrawNoteSymbols(nullptr, item, nullptr, 100, 100, 100, 100, 72);
  });
  EXPECT_EQ(palette.find("CLOSED_FRAME"), std::string::npos);
  EXPECT_NE(palette.find("\nTEXT "), std::string::npos);
}

TEST_F(NoteMarks, ScreenOnlyMarksShowInTheScrollingViewAlone) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  AttributeItem* item = Mark(staff, 49, 0x80);
  item->byteAfterActive = 1;
  ScoreHandle score = b.score();
  for (int32_t mode : {0, 1, 2, 3}) {
    (*score)->scoreViewMode = mode;
    const std::string picture = RecordMarks(staff, 100, NoteY(staff));
    const bool shown = !RecordedGlyphs(picture).empty();
    EXPECT_EQ(mode == 0, shown) << mode;
  }
  (*score)->scoreViewMode = 0;
}

}  // namespace

namespace {

// A bar-line attribute change carries its own marks, drawn with the bar.
TEST_F(NoteMarks, AttributeChangeMarksAreDrawnAtTheirBar) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  KeyRecord key{};
  ClefRecord clef{};
  MakeKeySignature(0, 1, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  b.Note(staff, 0, 72, 161280).Note(staff, 161280, 72, 161280);
  b.Refresh();
  const int32_t slot = AllocStaffAttributeRecordSlot(staff);
  ASSERT_GE(slot, 0);
  SymbolAttributeRecord* record = GetAttributeRecord(staff, slot);
  const int32_t at = AppendAttributeItem(record, 49);
  ASSERT_GE(at, 0);
  AttributeItem* item = const_cast<AttributeItem*>(GetAttributeItem(record, at));
  item->verticalOffset = 30;  // three spaces up
  ASSERT_TRUE(StoreAttributeChange(staff, 1, &key, &clef, 0, 0, static_cast<int16_t>(slot)));
  StaffDrawing d;
  d.measures = 2;
  d.width = 500;
  std::vector<RecordedGlyph> fermatas;
  for (const RecordedGlyph& g : RecordedGlyphs(RecordStaffThroughSlots(staff, d)))
    if (g.code == 0x55) fermatas.push_back(g);
  ASSERT_EQ(1u, fermatas.size());
  const float reference = d.frameTop + d.referenceDistance;
  EXPECT_NEAR(reference - 3 * (*staff)->lineSpacingOut, fermatas[0].y, 0.51);
  // Without the change's record nothing is drawn.
  GetAttributeChange(staff, FindAttributeChangeAt(staff, 1))->attachedAttr = 999;
  for (const RecordedGlyph& g : RecordedGlyphs(RecordStaffThroughSlots(staff, d))) EXPECT_NE(0x55, g.code);
}

}  // namespace

namespace {

// A slur style the drawing does not know (the ABC import's 10) draws as the
// ordinary slur (style 0). The page drawing's own check is the ABC tunes'
// page references, whose slurs carry style 10.
TEST_F(NoteMarks, UnknownSlurStyleDrawsAsTheOrdinarySlur) {
  auto draw = [&](uint32_t style) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, 71);
    b.Note(staff, 40320, 71, 40320);
    b.Refresh();
    EXPECT_EQ(1, ConnectElements(staff, 0, staff, 1, kLinkSlur));
    SetSlurStyle(staff, 0, style);
    const StaffSymbol* symbol = Symbol(staff);
    return RecordDrawing(400, 200, [&] {
      SetResolution(kResolution);
      DrawTies(staff, -32768, 0, symbol, 0, symbol->attrIndex, kLinkSlur, INT32_MIN);
    });
  };
  const std::string ordinary = draw(0);
  ASSERT_NE(std::string::npos, ordinary.find("SHAPE "));
  EXPECT_EQ(ordinary, draw(10));
}

// A hammer-on on a note that starts a slur shows as the slur's label.
TEST_F(NoteMarks, SlurredHammerOnIsTheSlursLabel) {
  ScoreBuilder b;
  StaffHandle staff = Build(b, 71);
  b.Note(staff, 40320, 72, 40320);
  b.Refresh();
  Mark(staff, 1, 0x60);
  ASSERT_EQ(1, ConnectElements(staff, 0, staff, 1, kLinkSlur));
  const StaffSymbol* symbol = Symbol(staff);
  const std::string picture = RecordDrawing(400, 200, [&] {
    SetResolution(kResolution);
    DrawTies(staff, -32768, 0, symbol, 0, symbol->attrIndex, kLinkSlur, INT32_MIN);
  });
  std::vector<int32_t> codes;
  for (const RecordedGlyph& g : RecordedGlyphs(picture)) codes.push_back(g.code);
  EXPECT_EQ(std::vector<int32_t>{'H'}, codes);
  // Not at the note itself.
  EXPECT_TRUE(RecordedGlyphs(RecordMarks(staff, 100, NoteY(staff))).empty());
}

}  // namespace
