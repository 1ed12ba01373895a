#include "notation/notes/note_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "graphics/float/float_drawing.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "notation/notes/draw_queue.h"
#include "notation/notation_init.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/notes/stem_directions.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/accidentals.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/symbol_attributes.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"
#include "text/strings/markup_text.h"

namespace {

struct Placed {
  int32_t tick;
  std::vector<int32_t> pitches;  // -1 a rest
  int32_t duration;
};

struct Fixture {
  const char* name;
  int32_t measures;
  std::vector<Placed> notes;
  std::vector<int32_t> beamed;  // symbol indexes beamed to the next; empty: automatic beaming
  uint8_t slopeLimit = 100;
  int16_t measureWidth = 250;
  int16_t keyIndex = 0;  // C major; 1 G major
  int16_t numerator = 4, denominator = 4;
  bool sharps = false;
  uint16_t tuplet = 0;  // the tuplet word of the triplet eighths and quarters
  std::vector<std::pair<int32_t, int8_t>> graces = {};  // small notes before a symbol: (index, interval)
  int16_t shapeNotes = 0;  // the staff's shape-note system
};

class NoteDrawing : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    EmptyDrawQueue();
    SetStaffNoteStyle(nullptr, nullptr);
  }
  void TearDown() override {
    EmptyDrawQueue();
    SetStaffNoteStyle(nullptr, nullptr);
    EngravingTest::TearDown();
  }
  StaffHandle Build(ScoreBuilder& b, const Fixture& f) {
    b.Measures(f.measures).Signature(0, f.numerator, f.denominator);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(f.keyIndex, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    for (const Placed& p : f.notes) {
      if (p.pitches.size() == 1) b.Note(staff, p.tick, p.pitches[0], p.duration);
      else b.Chord(staff, p.tick, p.pitches, p.duration);
    }
    b.Refresh();
    if (f.tuplet)
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
        StaffSymbol* sym = GetStaffSymbol(staff, i);
        if (sym->duration == 13440 || sym->duration == 26880) sym->flags2 = f.tuplet;
      }
    for (const auto& [index, interval] : f.graces) AddSymbolMarkSlot(staff, index, 0, interval, 2, true, -1);
    if (f.sharps)
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
        StaffSymbol* sym = GetStaffSymbol(staff, i);
        if (sym->pitch >= 0) sym->voice = static_cast<uint8_t>((sym->voice & ~kSpellingCodeMask) | 1);
      }
    (*staff)->staffSize = 72;
    StaffGeometry& g = (*staff)->geometry;
    g.shapeNoteSystem = f.shapeNotes;
    g.layoutFrame = Rect32{0, 0, 40, 400};
    g.layoutRefLineDistance = 24;
    g.layoutLineSpacing = 6;
    const int32_t n = (*staff)->symbolCount;
    if (f.beamed.empty()) {
      AutoBeamRange(staff, 0, n, true, true, true);
    } else {
      for (int32_t i = 0; i < n; ++i) GetStaffSymbol(staff, i)->flags &= ~kBeamedToNext;
      for (int32_t i : f.beamed) GetStaffSymbol(staff, i)->flags |= kBeamedToNext;
      AssignStemDirections(staff, 0, n);
    }
    LayOutMeasures(b, Layout(f).measureWidth);
    StaffNoteStyle style;
    style.slopeLimit = f.slopeLimit;
    SetStaffNoteStyle(staff, &style);
    return staff;
  }
  // Every measure W wide with its notes from 20 to W - 20, as the harness frames them.
  static void LayOutMeasures(ScoreBuilder& b, int32_t W) {
    ScoreHandle score = b.score();
    SetResolution(StaffDrawing{}.resolution);
    for (MeasureTableHandle table : (*score)->measureTables) {
      if (!table) continue;
      for (int32_t m = 0; m < RecordCount(table); ++m) {
        MeasureEntry& e = (*table)[m];
        e.xStart = m * W;
        e.notesOffset = 50;
        e.noteAreaWidth = W - 70;
        e.trailingSpace = 20;
        e.totalWidth = W;
        e.noteScale = static_cast<float>(1000.0 * (W - 70) / std::max(1, DurationToWidth(score, GetMeasureDuration(score, m))));
      }
    }
  }
  StaffDrawing Layout(const Fixture& f) {
    StaffDrawing d;
    d.measures = f.measures;
    d.measureWidth = f.measureWidth;
    d.width = static_cast<int16_t>(170 + f.measures * f.measureWidth);
    return d;
  }
  // The staff through its slots, then its notes from the first measure's start.
  void DrawNotes(StaffHandle staff, const StaffDrawing& d) {
    const int16_t x = static_cast<int16_t>(d.width - 10 - d.measures * d.measureWidth + 50);
    DrawStaffNotes(staff, x, 0, (*staff)->symbolCount, 0, true);
  }
  GraphicsPort* Picture(StaffHandle staff, const StaffDrawing& d, const std::function<void()>& extra = {}) {
    GraphicsPort* port = DrawStaffThroughSlots(staff, d);
    DrawNotes(staff, d);
    if (extra) extra();
    return port;
  }
  std::string Record(StaffHandle staff, const StaffDrawing& d, const std::function<void()>& extra = {}) {
    return RecordDrawing(d.width, d.height, [&] {
      GraphicsPort* port = nullptr;
      GetGWorld(&port);
      GraphicsPort* drawn = DrawStaffThroughSlots(staff, d);
      SetGWorld(port);
      DisposeGWorld(drawn);
      SetResolution(d.resolution);
      DrawNotes(staff, d);
      if (extra) extra();
    });
  }
  static std::vector<RecordedGlyph> Only(const std::vector<RecordedGlyph>& all, std::vector<int32_t> codes) {
    std::vector<RecordedGlyph> out;
    for (const RecordedGlyph& g : all)
      if (std::find(codes.begin(), codes.end(), g.code) != codes.end()) out.push_back(g);
    return out;
  }
};

const Fixture kFixtures[] = {
    {"chord-seconds", 1, {{0, {72, 74}, 40320}, {40320, {64, 65}, 40320}, {80640, {67, 69, 71}, 40320}, {120960, {77, 79}, 40320}}, {}},
    {"dot-collisions", 1, {{0, {67, 69}, 120960}, {120960, {72}, 40320}}, {}},
    // F#4, G#4, A#4, C#5 spelled with sharps (the spelling request 1 in the voice byte).
    {"sharp-cluster", 1, {{0, {-1}, 80640}, {80640, {66, 68, 70, 73}, 80640}}, {}, 100, 250, 0, 4, 4, true},
    {"ledger-lines", 1, {{0, {84}, 40320}, {40320, {81}, 40320}, {80640, {60}, 40320}, {120960, {57}, 40320}}, {}},
    {"rest-values", 1, {{0, {-1}, 80640}, {80640, {-1}, 40320}, {120960, {-1}, 20160}, {141120, {-1}, 10080},
                        {151200, {-1}, 5040}, {156240, {-1}, 2520}, {158760, {-1}, 1260}}, {}, 100, 900},
    {"whole-measure-rest", 1, {{0, {-2}, 161280}}, {}},
    {"eighth-sixteenth-eighth", 1, {{0, {72}, 20160}, {20160, {74}, 10080}, {30240, {76}, 20160}, {50400, {72}, 10080},
                                    {60480, {72}, 40320}, {100800, {71}, 60480}}, {0, 1}},
    // A measure of 1/16 holds the four 64ths, rising an octave against a limit of a fifth of a space per note.
    {"four-beams-slope", 1, {{0, {60}, 2520}, {2520, {64}, 2520}, {5040, {67}, 2520}, {7560, {72}, 2520}}, {0, 1, 2}, 20, 250, 0, 1, 16},
    // Beamed triplet eighths, then unbeamed triplet quarters, both with the bracket shown.
    {"triplet-bracket", 1, {{0, {72}, 13440}, {13440, {74}, 13440}, {26880, {76}, 13440}, {40320, {67}, 26880},
                            {67200, {69}, 26880}, {94080, {71}, 26880}, {120960, {72}, 40320}}, {0, 1},
     100, 250, 0, 4, 4, false, 0x223},
    {"split-at-bar", 2, {{0, {67}, 120960}, {120960, {67}, 80640}, {201600, {67}, 120960}}, {}},
    // Two small eighths (D5, E5) written out before the second C5.
    {"grace-notes", 1, {{0, {72}, 80640}, {80640, {72}, 80640}}, {}, 100, 250, 0, 4, 4, false, 0, {{1, 2}, {1, 4}}},
    // The C major scale on a staff of shape-note system 2.
    {"shape-notes", 2, {{0, {60}, 40320}, {40320, {62}, 40320}, {80640, {64}, 40320}, {120960, {65}, 40320},
                        {161280, {67}, 40320}, {201600, {69}, 40320}, {241920, {71}, 40320}, {282240, {72}, 40320}},
     {}, 100, 250, 0, 4, 4, false, 0, {}, 2},
};

// Each fixture is drawn through the staff's slots with its notes on top;
// the reviewed pictures lie in tests/notation/fixtures/notes-<name>.png.
TEST_F(NoteDrawing, TheScoresLedgerAndGraceSizesWinOverTheDefaults) {
  ScoreFormatRecord& format = *CurrentScoreFormat();
  const ScoreFormatRecord saved = format;
  format.ledgerLineWidth = 0;
  format.graceNoteSize = 0;
  EXPECT_EQ(LedgerLineWidth(), CurrentNoteDrawingFormat().ledgerLineWidth);
  EXPECT_EQ(GraceNoteSize(), CurrentNoteDrawingFormat().graceNoteSize);
  format.ledgerLineWidth = 9;
  format.graceNoteSize = 70;
  EXPECT_EQ(LedgerLineWidth(), 9);
  EXPECT_EQ(GraceNoteSize(), 70);
  format = saved;
}

TEST_F(NoteDrawing, OneMeasureFixturesMatchTheirReviewedPictures) {
  for (const Fixture& f : kFixtures) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, f);
    const StaffDrawing d = Layout(f);
    std::function<void()> extra;
    GraphicsPort* port = Picture(staff, d, extra);
    ASSERT_NE(nullptr, port);
    EXPECT_TRUE(MatchesReference(std::string("notes-") + f.name, port, 0.002, 48)) << f.name;
    DisposeGWorld(port);
  }
}

// The same fixtures recorded: glyph codes and places of what matters in each.
TEST_F(NoteDrawing, OneMeasureFixturesThroughTheirDrawingOperations) {
  auto recorded = [&](int32_t k, std::vector<RecordedGlyph>* glyphs, std::vector<RecordedLine>* lines,
                      std::string* text = nullptr) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, kFixtures[k]);
    const StaffDrawing d = Layout(kFixtures[k]);
    const std::string pic = Record(staff, d);
    *glyphs = RecordedGlyphs(pic);
    if (lines) *lines = RecordedLines(pic);
    if (text) *text = pic;
    return (*staff)->lineSpacingOut;
  };
  std::vector<RecordedGlyph> g;
  std::vector<RecordedLine> l;
  std::string pic;

  // Seconds: the down-stem pair puts its lower head left, the up-stem pairs their upper head right.
  float s = recorded(0, &g, &l);
  auto heads = Only(g, {207});
  ASSERT_EQ(9u, heads.size());
  // The up pass comes first: E4 F4, then G4 A4 B4; then the down pass: D5 C5, G5 F5.
  const float side = heads[1].x - heads[0].x;  // head width - 1
  EXPECT_GT(side, 10);
  EXPECT_FLOAT_EQ(side, heads[3].x - heads[2].x);  // A4 right of the up stem
  EXPECT_FLOAT_EQ(heads[2].x, heads[4].x);         // B4 back at the stem: three seconds alternate
  EXPECT_FLOAT_EQ(-side, heads[6].x - heads[5].x);  // C5 left of the down stem
  EXPECT_GT(heads[6].y, heads[5].y);
  EXPECT_FLOAT_EQ(-side, heads[8].x - heads[7].x);

  // Dots: the dot of the line note G4 meets A4's and moves a space down.
  s = recorded(1, &g, &l);
  auto dots = Only(g, {46});
  ASSERT_EQ(2u, dots.size());
  EXPECT_FLOAT_EQ(dots[0].x, dots[1].x);
  EXPECT_GE(std::fabs(dots[0].y - dots[1].y), 2 * s / 3);

  // The sharp cluster: four sharps, each in its own column left of the heads.
  recorded(2, &g, &l);
  auto sharps = Only(g, {35});
  ASSERT_EQ(4u, sharps.size());
  heads = Only(g, {250});
  ASSERT_EQ(4u, heads.size());
  std::vector<float> columns;
  for (const RecordedGlyph& a : sharps) {
    EXPECT_LT(a.x, heads[0].x);
    columns.push_back(a.x);
  }
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns.end(), std::adjacent_find(columns.begin(), columns.end()));

  // Ledger lines: two above C6, one at A5, one at C4, two below A3.
  recorded(3, &g, &l, &pic);
  size_t ledgers = 0;
  for (size_t at = 0; (at = pic.find("RECT 5 \tPAINT", at)) != std::string::npos; ++at) ++ledgers;
  EXPECT_EQ(6u, ledgers);

  // Every rest value in order, then the short-note flags of the 128th.
  recorded(4, &g, &l);
  std::vector<int32_t> codes;
  for (const RecordedGlyph& r : g) codes.push_back(r.code);
  ASSERT_GE(codes.size(), 6u);
  EXPECT_EQ((std::vector<int32_t>{238, 206, 228, 197, 168, 244}), std::vector<int32_t>(codes.begin(), codes.begin() + 6));
  EXPECT_LT(6u, codes.size());

  // The whole-measure rest: glyph 183, hung from the fourth line.
  recorded(5, &g, &l);
  ASSERT_EQ(1u, g.size());
  EXPECT_EQ(183, g[0].code);

  // Eighth, sixteenth, eighth: three stems down, one beam throughout and a hook of two at the sixteenth.
  recorded(6, &g, &l);
  std::vector<RecordedLine> beams;
  for (const RecordedLine& line : l)
    if (line.x1 != line.x2) beams.push_back(line);
  ASSERT_EQ(4u, beams.size());
  EXPECT_FLOAT_EQ(beams[0].x2, beams[1].x1);  // the primary beam meets the hook
  EXPECT_FLOAT_EQ(beams[1].x1, beams[2].x1);  // the hook's two strokes
  EXPECT_FLOAT_EQ(beams[2].x2, beams[3].x1);  // the primary beam goes on from the stem
  EXPECT_LE(beams[1].x2 - beams[1].x1, ScaleToResolution(5) + 0.01f);

  // Four beams with a slope limit of 20: the rise stays within 4 x 20 x 12 / 50 = 19.
  recorded(7, &g, &l);
  beams.clear();
  for (const RecordedLine& line : l)
    if (line.x1 != line.x2) beams.push_back(line);
  ASSERT_EQ(4u, beams.size());
  for (const RecordedLine& b : beams) {
    EXPECT_LE(b.y1 - b.y2, 19.01f);
    EXPECT_GT(b.y1 - b.y2, 0);
  }
}

// The pass draws the tuplets it queued: a bracket and a 3 over the beamed
// eighths and one over the three unbeamed quarters, none over the last quarter.
TEST_F(NoteDrawing, TupletBracketsAndNumbersFromThePass) {
  const Fixture& f = kFixtures[8];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  const std::string pic = Record(staff, d);
  const auto glyphs = RecordedGlyphs(pic);
  auto heads = Only(glyphs, {207});
  ASSERT_EQ(7u, heads.size());
  std::sort(heads.begin(), heads.end(), [](const RecordedGlyph& a, const RecordedGlyph& b) { return a.x < b.x; });
  const auto digits = Only(glyphs, {163});
  ASSERT_EQ(2u, digits.size());
  const float w = (*staff)->headWidthOut;
  EXPECT_GT(digits[0].x, heads[0].x);
  EXPECT_LT(digits[0].x, heads[2].x + w);
  EXPECT_GT(digits[1].x, heads[3].x);
  EXPECT_LT(digits[1].x, heads[5].x + w);
  // Both brackets: a hook at each end, each line cut for its number.
  int32_t hooks = 0, strokes = 0;
  for (const RecordedLine& line : RecordedLines(pic)) {
    if (line.x1 == line.x2 && std::fabs(line.y2 - line.y1) < ScaleToResolution(6)) ++hooks;
    if (line.x1 != line.x2 && std::fabs(line.y2 - line.y1) < 0.01f + std::fabs(line.x2 - line.x1)) ++strokes;
  }
  EXPECT_EQ(4, hooks);
  EXPECT_GE(strokes, 4);  // two halves per bracket (and the beam)
  EXPECT_EQ(0, GetTupletListCount());
}

// A tuplet that starts or ends on a rest has no stem there: its number and
// bracket stand by the rest, on the staff, never at a stemless item's
// placeholder far off the page.
TEST_F(NoteDrawing, ATupletOfRestsAndNotesNumbersOnTheStaff) {
  const Fixture f{"triplet-rests", 1, {{0, {-1}, 26880}, {26880, {69}, 26880}, {53760, {-1}, 26880},
                                       {80640, {-1}, 26880}, {107520, {-1}, 26880}, {134400, {-1}, 26880}},
                  {}, 100, 250, 0, 4, 4, false, 0x223};
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  const auto glyphs = RecordedGlyphs(Record(staff, d));
  const auto digits = Only(glyphs, {163});
  ASSERT_FALSE(digits.empty());
  for (const RecordedGlyph& g : digits) {
    EXPECT_GT(g.y, 0);
    EXPECT_LT(g.y, d.height);
    EXPECT_GT(g.x, 0);
    EXPECT_LT(g.x, d.width);
  }
  for (const RecordedLine& line : RecordedLines(Record(staff, d)))
    EXPECT_TRUE(std::fabs(line.y1) < 1000 && std::fabs(line.y2) < 1000) << line.y1 << " " << line.y2;
}

// Pages hand the staff one chord or beamed group per call: inside a tuplet
// range the unbeamed quarters still get one number between them.
TEST_F(NoteDrawing, ATupletRangeGathersGroupsDrawnOneByOne) {
  const Fixture& f = kFixtures[8];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  auto digits = [&](bool range) {
    const std::string grouped = RecordDrawing(d.width, d.height, [&] {
      SetResolution(d.resolution);
      (*staff)->kindHandlers.UpdateMetrics(staff);
      if (range) SetTupletRange(true);
      const int16_t x = static_cast<int16_t>(d.width - 10 - d.measures * d.measureWidth + 50);
      for (int32_t i = 0; i < (*staff)->symbolCount;) {
        const int32_t tick = GetSymbolTime(staff, i);
        const int32_t shift = static_cast<int32_t>(TimeToXPosition(b.score(), tick) - TimeToXPosition(b.score(), 0));
        i = std::max(i + 1, (*staff)->kindHandlers.DrawNotes(staff, static_cast<int16_t>(x + shift), x,
                                                             *(*staff)->symbols, tick, i, (*staff)->symbolCount, 0,
                                                             -1, 0));
      }
      if (range) SetTupletRange(false);
    });
    return Only(RecordedGlyphs(grouped), {163}).size();
  };
  EXPECT_EQ(2u, digits(true));
  EXPECT_EQ(0, GetTupletListCount());
  EXPECT_LT(2u, digits(false));  // without the range each quarter is a tuplet of its own
}

// A hidden number leaves the bracket whole; a block without the bracket bit
// draws only the number.
TEST_F(NoteDrawing, TupletBracketCutAndHiddenNumber) {
  auto lines = [](uint16_t word) {
    const TupletBlock block = SymbolTupletBlock(word);
    return RecordedLines(RecordDrawing(300, 200, [&] {
      SetResolution(144);
      SetStaffMusicFont(nullptr, 72);
      DrawTupletBracket(0, false, 14, &block, 40, 120, 240, 110);
    }));
  };
  auto sloped = [](const std::vector<RecordedLine>& all) {
    return std::count_if(all.begin(), all.end(), [](const RecordedLine& l) { return l.x1 != l.x2; });
  };
  EXPECT_EQ(2, sloped(lines(0x223)));
  EXPECT_EQ(1, sloped(lines(0x223 | kTupletHiddenBit)));
  EXPECT_EQ(0, sloped(lines(0x023)));
}

// Small notes written out before a note: half-size heads a step and two
// steps above it, beamed, ending just left of the main head.
TEST_F(NoteDrawing, WrittenOutSmallNotesStandLeftOfTheirNote) {
  const Fixture& f = kFixtures[10];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  const std::string pic = Record(staff, d);
  const auto heads = Only(RecordedGlyphs(pic), {207, 250});
  ASSERT_EQ(4u, heads.size());
  const float s = (*staff)->lineSpacingOut;
  // The order drawn: the first C5, the second C5, then its small D5 and E5.
  const RecordedGlyph& main = heads[1];
  EXPECT_LT(heads[2].x, heads[3].x);
  EXPECT_LT(heads[3].x, main.x);
  EXPECT_NEAR(main.y - s / 2, heads[2].y, 1.01f);
  EXPECT_NEAR(main.y - s, heads[3].y, 1.01f);
  // One beam joins the two small stems (a sloped or level line between them).
  int32_t beams = 0;
  for (const RecordedLine& line : RecordedLines(pic))
    if (line.x1 != line.x2 && line.x1 >= heads[2].x - 1 && line.x2 <= main.x) ++beams;
  EXPECT_EQ(1, beams);
  EXPECT_EQ(2, GetDrawQueueCount());  // the walk's own queue is back
}

// Shape notes: the head by the note's degree in the key's major scale.
TEST_F(NoteDrawing, ShapeNoteHeadsFollowTheScaleDegree) {
  // System 2 in C major: C D E F G A B take 1, 9, 2, 8, 0, 5, 10.
  const int16_t system2[7] = {1, 9, 2, 8, 0, 5, 10};
  for (int32_t degree = 1; degree <= 7; ++degree) EXPECT_EQ(system2[degree - 1], ShapeNoteHeadStyle(2, degree));
  EXPECT_EQ(20, ShapeNoteHeadStyle(6, 1));
  EXPECT_EQ(0, ShapeNoteHeadStyle(0, 1));
  EXPECT_EQ(0, ShapeNoteHeadStyle(7, 1));
  const Fixture& f = kFixtures[11];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  auto glyphs = Only(RecordedGlyphs(Record(staff, Layout(f))), {209, 133, 226, 202, 204, 207, 253});
  std::sort(glyphs.begin(), glyphs.end(), [](const RecordedGlyph& a, const RecordedGlyph& c) { return a.x < c.x; });
  std::vector<int32_t> codes;
  for (const RecordedGlyph& g : glyphs) codes.push_back(g.code == 204 ? 202 : g.code);
  // The A's shape (5) is drawn as a figure, not a glyph.
  EXPECT_EQ((std::vector<int32_t>{209, 133, 226, 202, 207, 253, 209}), codes);
}

// A range of more pieces than the classic queue held (256): every one of
// the 320 quarters gets its head and its stem.
TEST_F(NoteDrawing, ARangeOfMorePiecesThanTheOldQueueGetsEveryStem) {
  Fixture f{"many", 80, {}, {}, 100, 60};
  for (int32_t q = 0; q < 320; ++q) f.notes.push_back({q * 40320, {q % 2 ? 67 : 71}, 40320});
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const std::string pic = Record(staff, Layout(f));
  EXPECT_EQ(320u, Only(RecordedGlyphs(pic), {207}).size());
  size_t stems = 0;
  for (const RecordedLine& line : RecordedLines(pic))
    if (line.x1 == line.x2 && std::fabs(line.y2 - line.y1) > 2 * (*staff)->lineSpacingOut) ++stems;
  EXPECT_EQ(320u, stems);
}

// A rhythm inside a text: "8 16 8_8 4" gives five heads left to right, the
// first four beamed (one beam throughout, a hook for the sixteenth), a tie
// from the third to the fourth, and the quarter's stem alone; the width
// drawn is where the pen ends.
TEST_F(NoteDrawing, InlineRhythmOfAText) {
  std::vector<MarkupSymbol> symbols;
  MarkupParams params;
  const char markup[] = "8 16 8_8 4";
  ParseMarkupSymbols(markup, static_cast<int32_t>(std::strlen(markup)), 1.0, &symbols, &params);
  ASSERT_EQ(5u, symbols.size());
  int32_t width = 0;
  const std::string pic = RecordDrawing(400, 120, [&] {
    SetResolution(144);
    MoveToF(20, 80);
    width = DrawInlineRhythm(symbols.data(), 5, params.spacingW, params.spacingG, false);
  });
  const auto heads = Only(RecordedGlyphs(pic), {207});
  ASSERT_EQ(5u, heads.size());
  for (size_t k = 1; k < heads.size(); ++k) EXPECT_LT(heads[k - 1].x, heads[k].x);
  EXPECT_GT(width, heads[4].x - 20);
  int32_t stems = 0, beams = 0;
  for (const RecordedLine& line : RecordedLines(pic)) (line.x1 == line.x2 ? stems : beams) += 1;
  EXPECT_EQ(5, stems);
  EXPECT_EQ(4, beams);  // three parts of the one beam across the four, and the sixteenth's hook
  EXPECT_EQ(0u, Only(RecordedGlyphs(pic), {106, 107}).size());  // beamed notes and a quarter: no flags
  size_t ties = 0;
  for (size_t at = 0; (at = pic.find("\nSHAPE ", at)) != std::string::npos; ++at) ++ties;
  EXPECT_EQ(1u, ties);
  GraphicsPort* port = NewWhitePort(400, 120);
  SetResolution(144);
  ForeColor(33);
  MoveToF(20, 80);
  DrawInlineRhythm(symbols.data(), 5, params.spacingW, params.spacingG, false);
  EXPECT_TRUE(MatchesReference("notes-inline-rhythm", port, 0.002, 48));
  DisposeGWorld(port);
}

TEST_F(NoteDrawing, NoteSplitAtTheBarIsTiedAndATieSplitsAtASystemBreak) {
  const Fixture& f = kFixtures[9];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  const std::string pic = Record(staff, d);
  auto heads = Only(RecordedGlyphs(pic), {207, 250});
  // Dotted half | quarter (tied) + quarter across the bar, dotted half.
  ASSERT_EQ(4u, heads.size());
  EXPECT_EQ(207, heads[1].code);
  EXPECT_EQ(207, heads[2].code);
  EXPECT_FLOAT_EQ(heads[1].y, heads[2].y);
  auto shapes = [](const std::string& p) {
    size_t n = 0;
    for (size_t at = 0; (at = p.find("\nSHAPE ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(1u, shapes(pic));
  // The same tie when the bar starts a new system: one half to the system's
  // end, one from the next system's start.
  const std::string split = RecordDrawing(400, 200, [] {
    SetResolution(144);
    DrawSplitTie(nullptr, 100, 300, 80, true, true, 180, 220);
  });
  EXPECT_EQ(2u, shapes(split));
  const std::string whole = RecordDrawing(400, 200, [] {
    SetResolution(144);
    DrawSplitTie(nullptr, 100, 300, 80, true, false, 0, 0);
  });
  EXPECT_EQ(1u, shapes(whole));
}

// A note whose accidental is hidden draws none; the others of its chord
// keep theirs.
TEST_F(NoteDrawing, HiddenAccidentalsAreNotDrawn) {
  const Fixture& f = kFixtures[2];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  auto sharps = [&] { return Only(RecordedGlyphs(Record(staff, d)), {35}).size(); };
  ASSERT_EQ(4u, sharps());
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (StaffSymbol* s = GetStaffSymbol(staff, i); s->pitch == 66 || s->pitch == 70) s->voice |= kHiddenAccidental;
  EXPECT_EQ(2u, sharps());
}

// A rest that only fills time is drawn in the screen-only colour, and the
// rest after it in the staff's own again.
TEST_F(NoteDrawing, FillerRestsInTheScreenOnlyColour) {
  const Fixture& f = kFixtures[4];
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  for (int32_t i : {1, 3}) GetStaffSymbol(staff, i)->flags |= kHiddenFiller;
  const std::string pic = Record(staff, Layout(f));
  // The brush in force at each glyph, in drawing order.
  std::vector<std::string> brushes;
  for (size_t at = 0; (at = pic.find("\nTEXT ", at)) != std::string::npos; ++at) {
    const size_t brush = pic.rfind("\nBRUSH", at);
    brushes.push_back(brush == std::string::npos ? "" : pic.substr(brush, pic.find('\n', brush + 1) - brush));
  }
  // The first six glyphs are the rests from the half to the 64th.
  ASSERT_GE(brushes.size(), 6u);
  EXPECT_NE(brushes[0], brushes[1]);
  EXPECT_EQ(brushes[1], brushes[3]);
  for (int32_t i : {2, 4, 5}) EXPECT_EQ(brushes[0], brushes[static_cast<size_t>(i)]) << i;
  // On a page, where screen markup is off, they are not drawn at all.
  const size_t onScreen = RecordedGlyphs(pic).size();
  (*b.score())->scoreViewMode = 2;
  const std::vector<RecordedGlyph> page = RecordedGlyphs(Record(staff, Layout(f)));
  (*b.score())->scoreViewMode = 0;
  ASSERT_EQ(onScreen - 2, page.size());
  const std::vector<RecordedGlyph> screen = RecordedGlyphs(pic);
  for (size_t i : {0u, 1u, 2u, 3u}) EXPECT_EQ(screen[i + (i >= 1) + (i >= 2)].code, page[i].code) << i;
}

// A rest has no head, but its marks are drawn: a fermata over the staff
// above a quarter rest and a half rest, as over a note.
TEST_F(NoteDrawing, RestsDrawTheirMarks) {
  const Fixture f{"rest marks", 1, {{0, {72}, 40320}, {40320, {-1}, 40320}, {80640, {-1}, 80640}}, {}};
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  for (int32_t i : {0, 1, 2}) {
    const int32_t at = AddSymbolAttributeItem(staff, i, 49, 0, 0, 0x80);
    ASSERT_GE(at, 0) << i;
    // Kept on its side whatever the stem (as the importer stores it).
    const_cast<AttributeItem*>(GetAttributeItem(GetSymbolAttributeRecordPtr(staff, i), at))->byteAfterOffset = 0;
  }
  const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(Record(staff, Layout(f)));
  std::vector<float> fermataX, restX;
  for (const RecordedGlyph& g : glyphs) {
    if (g.code == 0x55) fermataX.push_back(g.x);
    if (g.code == RestGlyphForValue(40320, false) || g.code == RestGlyphForValue(80640, false)) restX.push_back(g.x);
  }
  ASSERT_EQ(3u, fermataX.size());
  ASSERT_EQ(2u, restX.size());
  // Left to right: the note's, then each rest's over it.
  EXPECT_LT(fermataX[0], fermataX[1]);
  for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(restX[i], fermataX[i + 1], (*staff)->lineSpacingOut * 2) << i;
  const StaffDrawing d = Layout(f);
  for (const RecordedGlyph& g : glyphs) {
    if (g.code == 0x55) {
      EXPECT_LT(g.y, d.frameTop + d.referenceDistance - 4 * (*staff)->lineSpacingOut);
    }
  }
}

TEST_F(NoteDrawing, RestGlyphsByValue) {
  const int32_t values[] = {645120, 322560, 161280, 120960, 80640, 40320, 20160, 10080, 5040, 2520, 1260};
  const int16_t glyphs[] = {208, 208, 183, 238, 238, 206, 228, 197, 168, 244, 0};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(glyphs[i], RestGlyphForValue(values[i], false)) << values[i];
  EXPECT_EQ(213, RestGlyphForValue(40320, true));
}

}  // namespace

namespace {

TEST_F(NoteDrawing, MultiMeasureRestBoxWithItsNumber) {
  ScoreBuilder b;
  const Fixture f{"multi-rest", 1, {}, {}};
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  const std::string pic = Record(staff, d, [&] { DrawNumberedBox(staff, 11, 160, 410); });
  // The bar, painted between the insets, a space high, centred on the middle line's space below.
  EXPECT_NE(std::string::npos, pic.find("RECT 5 \tPAINT 192 "));
  const auto lines = RecordedLines(pic);
  ASSERT_EQ(2u, lines.size());
  EXPECT_FLOAT_EQ(192, lines[0].x1);
  EXPECT_FLOAT_EQ(lines[0].y2 - lines[0].y1, 2 * (*staff)->lineSpacingOut);
  // "12" above the staff, in the middle.
  // "12" above the staff, in the middle, as one text in the count's font.
  const auto digits = RecordedGlyphs(pic);
  ASSERT_EQ(1u, digits.size());
  EXPECT_NE(std::string::npos, pic.find("\"12\""));
  EXPECT_EQ('1', digits[0].code);
  EXPECT_LT(digits[0].x, 285);  // centred: its left half a width before the middle
  EXPECT_GT(digits[0].x, 285 - 24);
  EXPECT_LT(digits[0].y, lines[0].y1);
  GraphicsPort* port = Picture(staff, d, [&] { DrawNumberedBox(staff, 11, 160, 410); });
  EXPECT_TRUE(MatchesReference("notes-multi-rest", port, 0.002, 48));
  DisposeGWorld(port);
}

// The measure-repeat sign over three measures with its count: "4" centred
// above the staff, the sign a space above the reference line.
TEST_F(NoteDrawing, NumberedRepeatSignOverMeasures) {
  ScoreBuilder b;
  const Fixture f{"repeat-sign", 1, {}, {}};
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  const std::string pic = Record(staff, d, [&] { DrawNumberedBracket(staff, 3, 160, 410); });
  const auto glyphs = RecordedGlyphs(pic);
  ASSERT_EQ(2u, glyphs.size());
  EXPECT_EQ(212, glyphs[0].code);
  EXPECT_EQ('4', glyphs[1].code);
  const float s = (*staff)->lineSpacingOut;
  const float ref = (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut;
  EXPECT_NEAR(ref - s, glyphs[0].y, 0.51f);
  EXPECT_LT(glyphs[1].y, ref - 4 * s);
  // Both centred on 285 (their left half their width before it).
  EXPECT_LT(glyphs[0].x, 285);
  EXPECT_GT(glyphs[0].x, 285 - 3 * s);
  EXPECT_LT(glyphs[1].x, 285);
  EXPECT_GT(glyphs[1].x, 285 - 2 * s);
  GraphicsPort* port = Picture(staff, d, [&] { DrawNumberedBracket(staff, 3, 160, 410); });
  EXPECT_TRUE(MatchesReference("notes-repeat-sign", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace

namespace {

TEST_F(NoteDrawing, TheNotesSlotDrawsTheBeamedGroupItStarts) {
  const Fixture& f = kFixtures[6];  // eighth, sixteenth, eighth beamed; then single notes
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  const StaffDrawing d = Layout(f);
  int32_t next = -1;
  const std::string pic = RecordDrawing(d.width, d.height, [&] {
    GraphicsPort* port = nullptr;
    GetGWorld(&port);
    GraphicsPort* drawn = DrawStaffThroughSlots(staff, d);
    SetGWorld(port);
    DisposeGWorld(drawn);
    SetResolution(d.resolution);
    next = (*staff)->kindHandlers.DrawNotes(staff, 200, -32768, *(*staff)->symbols, 0, 0, (*staff)->symbolCount, 0, -1, 0);
  });
  EXPECT_EQ(3, next);
  EXPECT_EQ(3u, Only(RecordedGlyphs(pic), {207}).size());
  EXPECT_EQ(3 + 4u, RecordedLines(pic).size());  // three stems, four beam strokes
}

// A rhythm tablature under the staff: six lines 12 apart from 170 below the
// frame top; the tablature puts every note on its third line.
TablatureRecord* AddRhythmTablature(StaffHandle staff, uint8_t bits) {
  TablatureRecord* tab = TablatureOf(CreateStaffTablature(staff, kFrettedTablature));
  if (!tab) return nullptr;
  tab->displayBits = bits;
  tab->topOffsetOut = 170;
  tab->bodyHeightOut = 60;
  tab->lineSpacingOut = 12;
  tab->handlers.TabNoteY = [](StaffHandle s, int32_t, int32_t, const StaffSymbol*, uint8_t*) -> int16_t {
    const TablatureRecord* r = TablatureOf(GetStaffTablature(s));
    return static_cast<int16_t>((*s)->frame.top + r->topOffsetOut + 2 * r->lineSpacingOut);
  };
  return tab;
}

// The staff's notes slot over the whole staff, chord by chord as page drawing calls it.
void DrawThroughNotesSlot(StaffHandle staff, int16_t x) {
  ScoreHandle score = (*staff)->score;
  const int32_t x0 = TimeToXPosition(score, 0);
  for (int32_t i = 0; i < (*staff)->symbolCount;) {
    const int16_t at = static_cast<int16_t>(x + TimeToXPosition(score, GetSymbolTime(staff, i)) - x0);
    i = (*staff)->kindHandlers.DrawNotes(staff, at, -32768, *(*staff)->symbols, 0, i, (*staff)->symbolCount, 0, -1, 0);
  }
}

std::vector<RecordedLine> Stems(const std::vector<RecordedLine>& lines) {
  std::vector<RecordedLine> out;
  for (const RecordedLine& l : lines)
    if (l.x1 == l.x2 && l.y2 - l.y1 > 10) out.push_back(l);
  return out;
}

// Rhythm stems stand all one way, a spacing to four spacings clear of the
// tablature: above it, or below with its stems-down option; quarters count
// a flag more. They come from the notes slot of a standard staff; a
// tablature staff, or a tablature without rhythm mode, draws none.
TEST_F(NoteDrawing, RhythmTablatureStemsAboveOrBelowTheTablature) {
  const Fixture f{"rhythm", 1, {{0, {67}, 40320}, {40320, {79}, 40320}, {80640, {60}, 80640}}, {}};
  struct Case {
    uint8_t bits;
    int16_t kind;
    size_t stems;  // beyond the staff's own
    bool down;
  };
  const Case cases[] = {
      {kTabShowNotes | kTabRhythmMode, kStandardStaff, 3, false},
      {kTabShowNotes | kTabRhythmMode | kTabStemsDown, kStandardStaff, 3, true},
      {kTabShowNotes | kTabStemsDown, kStandardStaff, 0, false},
      {kTabRhythmMode, kStandardStaff, 0, false},
      {kTabShowNotes | kTabRhythmMode, kTablatureStaff, 0, false},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, f);
    const StaffDrawing d = Layout(f);
    const std::string own = RecordDrawing(d.width, 300, [&] { DrawThroughNotesSlot(staff, 200); });
    TablatureRecord* tab = AddRhythmTablature(staff, c.bits);
    ASSERT_NE(nullptr, tab);
    (*staff)->kind = c.kind;
    const std::string pic = RecordDrawing(d.width, 300, [&] { DrawThroughNotesSlot(staff, 200); });
    (*staff)->kind = kStandardStaff;
    const auto before = Stems(RecordedLines(own)), after = Stems(RecordedLines(pic));
    ASSERT_EQ(before.size() + c.stems, after.size()) << int{c.bits} << " kind " << c.kind;
    const float top = (*staff)->frame.top + 170.0f, bottom = top + 60;
    for (size_t i = before.size(); i < after.size(); ++i) {
      EXPECT_NEAR(c.down ? bottom + 12 + 1 : top - 48, after[i].y1, 0.01) << int{c.bits} << " " << i;
      EXPECT_NEAR(c.down ? bottom + 48 : top - 12, after[i].y2, 0.01) << int{c.bits} << " " << i;
    }
    // The quarters' flags (one each), the half's stem alone; no heads beyond the staff's own.
    const auto flagsBefore = Only(RecordedGlyphs(own), {106, 74}).size();
    EXPECT_EQ(flagsBefore + (c.stems ? 2 : 0), Only(RecordedGlyphs(pic), {c.down ? 74 : 106}).size() +
                                                   Only(RecordedGlyphs(pic), {c.down ? 106 : 74}).size());
    EXPECT_EQ(Only(RecordedGlyphs(own), {207, 250}).size(), Only(RecordedGlyphs(pic), {207, 250}).size());
  }
}

// Dots of rhythm stems stand at the free end: Scale(12) right of a lone
// stem, Scale(2) right of a beamed one.
// A tablature staff shows notes when its tablature also shows the standard
// staff above it; the other kinds answer by kind alone.
TEST_F(NoteDrawing, ATablatureStaffShowsNotesByItsNotationFlag) {
  const Fixture f{"tab-flag", 1, {{0, {67}, 40320}}, {}};
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  EXPECT_TRUE(StaffShowsNotes(staff));
  (*staff)->kind = kTablatureStaff;
  EXPECT_FALSE(StaffShowsNotes(staff));  // no tablature record yet
  TablatureRecord* tab = AddRhythmTablature(staff, kTabShowNotes);
  ASSERT_NE(nullptr, tab);
  EXPECT_FALSE(StaffShowsNotes(staff));
  tab->displayBits = kTabShowNotes | kTabShowStaffAbove;
  EXPECT_TRUE(StaffShowsNotes(staff));
  EXPECT_TRUE(IsNotationOrTablatureStaff(staff));
  (*staff)->kind = kStandardStaff;
}

TEST_F(NoteDrawing, RhythmTablatureDotsAtTheStemEnd) {
  const Fixture f{"rhythm-dots", 1, {{0, {67}, 120960}, {120960, {67}, 30240}, {151200, {67}, 10080}}, {1}};
  for (const bool below : {false, true}) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, f);
    const StaffDrawing d = Layout(f);
    ASSERT_NE(nullptr, AddRhythmTablature(staff, kTabShowNotes | kTabRhythmMode | (below ? kTabStemsDown : 0)));
    const std::string pic = RecordDrawing(d.width, 300, [&] {
      DrawRhythmTablatureStems(staff, 200, 0, (*staff)->symbolCount, 0);
    });
    const auto stems = Stems(RecordedLines(pic));
    const auto dots = Only(RecordedGlyphs(pic), {46});
    ASSERT_EQ(3u, stems.size()) << below;
    ASSERT_EQ(2u, dots.size()) << below;
    EXPECT_NEAR(stems[0].x1 + 24, dots[0].x, 0.01) << below;
    EXPECT_NEAR(below ? stems[0].y2 : stems[0].y1, dots[0].y, 0.01) << below;
    EXPECT_NEAR(stems[1].x1 + 4, dots[1].x, 0.01) << below;
    // The beamed stem's free end (drawn from a unit below an up stem's end).
    EXPECT_NEAR(below ? stems[1].y2 : stems[1].y1 - 1, dots[1].y, 0.01) << below;
  }
}

// A measure and a whole note on a staff with a rhythm tablature under it
// (its lines drawn here): stems above the tablature, the eighths beamed
// with two beams, the half a bare stem, the whole note a stroke; every
// note's fret written on its line under the stem.
TEST_F(NoteDrawing, RhythmTablatureMeasureMatchesItsReviewedPicture) {
  const Fixture f{"rhythm-tablature", 2,
                  {{0, {67}, 40320}, {40320, {69}, 20160}, {60480, {71}, 20160}, {80640, {72}, 60480},
                   {141120, {71}, 20160}, {161280, {67}, 161280}},
                  {1}};
  ScoreBuilder b;
  StaffHandle staff = Build(b, f);
  StaffDrawing d = Layout(f);
  d.height = 280;
  ASSERT_NE(nullptr, AddRhythmTablature(staff, kTabShowNotes | kTabRhythmMode));
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  SetResolution(d.resolution);
  // The staff's metrics placed the tablature for its own lines; these are drawn here.
  AddRhythmTablature(staff, kTabShowNotes | kTabRhythmMode);
  const int16_t x = static_cast<int16_t>(d.width - 10 - d.measures * d.measureWidth + 50);
  DrawThroughNotesSlot(staff, x);
  const float top = (*staff)->frame.top + 170.0f;
  PenSize(1, 1);
  for (int32_t line = 0; line < 6; ++line) {
    MoveToF(10, top + 12 * line);
    LineToF(static_cast<float>(d.width - 10), top + 12 * line);
  }
  EXPECT_TRUE(MatchesReference("notes-rhythm-tablature", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace

namespace {

// A grace group whose record asks for its slur draws a curve to the main
// note that shows as ink, not a hairline: the curve's width value counts in
// tenths of a device unit, as every slur's does.
TEST_F(NoteDrawing, AGraceGroupsSlurToItsMainNoteIsDrawnInInk) {
  const Fixture& f = kFixtures[10];
  ASSERT_STREQ("grace-notes", f.name);
  int32_t ink[2] = {};
  for (int slurred = 0; slurred < 2; ++slurred) {
    ScoreBuilder b;
    StaffHandle staff = Build(b, f);
    SymbolAttributeRecord* r = GetAttributeRecord(staff, GetStaffSymbol(staff, 1)->attrIndex);
    ASSERT_NE(nullptr, r);
    r->headFlags[1] = static_cast<uint8_t>(slurred);
    const StaffDrawing d = Layout(f);
    GraphicsPort* port = Picture(staff, d);
    ASSERT_NE(nullptr, port);
    ink[slurred] = InkOf(port).count;
    DisposeGWorld(port);
  }
  // A curve of about two spaces, a device unit wide or more at its middle.
  EXPECT_GE(ink[1] - ink[0], 10) << ink[1] - ink[0];
}

}  // namespace
