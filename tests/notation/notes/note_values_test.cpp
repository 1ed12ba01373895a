/*
 * Checks how note lengths in ticks become written values with dots, tuplets and flag levels, and
 * how a symbol is then cut into tied pieces and given a place for drawing. The table-driven tests
 * feed single numbers to the pure calculations. The others build a small score, refresh it, and
 * only then look symbols up by index or time. Calls that return a handle of pieces pass it to the
 * test, which disposes of it after reading. The tests on marks and sideways shifts change symbol
 * fields directly and query again, so each step sees the state left by the one before.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engraving/engraving_test_support.h"
#include "notation/notes/note_values.h"
#include "score/time/measure_table.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

// Ticks in a quarter note. It divides evenly by 3 and 5 as well as by powers of two, so triplet
// and quintuplet lengths stay whole: Q / 3 = 13440, and a quintuplet sixteenth is 10080 x 4 / 5 =
// 8064.
constexpr int32_t Q = 40320;

TEST(NoteValues, DurationsBecomeValuesDotsAndTuplets) {
  struct Case {
    const char* what;
    // Two limits on the length, of which the shorter counts. The whole-measure case, kind -3, is
    // different: it ignores the 5 and reports the second limit, 161280.
    int32_t d1, d2;
    int32_t kind;
    uint16_t tuplet;  // 0: none given
    // The value is the undotted, untupleted note; represented is the time it fills once dots and
    // tuplet are applied. A double-dotted quarter in a quintuplet has value 40320 and fills 40320
    // x 7 / 4 x 4 / 5 = 56448.
    int32_t value, represented;
    uint8_t dots;
    // The low digit is the number of notes and the high digit the number whose time they take, so
    // 0x23 is three in the time of two and 0x11 is no tuplet.
    uint16_t code;
    uint8_t exact;
    // Counts halvings below the quarter: an eighth is 1, a sixteenth 2, and 315 ticks is 7.
    // Quarters and halves share 0, longer values go negative, and rests get -20.
    int16_t level;
  };
  const Case cases[] = {
      {"dotted quarter", 60480, 60480, 60, 0, Q, 60480, 1, 0x11, 1, 0},
      {"triplet eighth", Q / 3, Q / 3, 60, 0, 20160, 13440, 0, 0x23, 1, 1},
      {"quarter + sixteenth: the quarter", Q + 10080, Q + 10080, 60, 0, Q, Q, 0, 0x11, 0, 0},
      {"two and a half quarters: the half first", 100800, 100800, 60, 0, 80640, 80640, 0, 0x11, 0, 0},
      {"double-dotted half", 140160 - 140160 + 141120, 141120, 60, 0, 80640, 141120, 2, 0x11, 1, 0},
      {"whole note", 161280, 161280, 60, 0, 161280, 161280, 0, 0x11, 1, -1},
      {"double whole", 322560, 322560, 60, 0, 322560, 322560, 0, 0x11, 1, -2},
      {"the shorter of two limits", 20160, Q, 60, 0, 20160, 20160, 0, 0x11, 1, 1},
      {"a rest keeps the rest level", Q, Q, -1, 0, Q, Q, 0, 0x11, 1, -20},
      {"whole-measure kind", 5, 161280, -3, 0, -1, 161280, 0, 0x11, 1, -20},
      {"quintuplet sixteenth", 8064, 8064, 60, 0x45, 10080, 8064, 0, 0x45, 1, 2},
      {"quintuplet double-dotted quarter", 56448, 56448, 60, 0x45, Q, 56448, 2, 0x45, 1, 0},
      {"a tuplet value kept whatever its fit", 7000, 7000, 60, 0x45, 5040, 4032, 0, 0x45, 0, 3},
      {"n = 0 reads as no tuplet", Q, Q, 60, 0x30, Q, Q, 0, 0x11, 1, 0},
      {"below the shortest value", 100, 100, 60, 0, 315, 100, 0, 0x11, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteValueInfo info{};
    // Starts at a value no case expects, so a call that fails to write it is noticed.
    uint8_t exact = 9;
    TupletBlock block{c.tuplet, {}};
    // A null block leaves the tuplet to be worked out from the length alone, which is how 13440
    // ticks come back as 0x23.
    SplitDurationIntoNoteValues(c.d1, c.d2, &exact, c.tuplet ? &block : nullptr, &info, c.kind);
    EXPECT_EQ(c.value, info.noteValue);
    EXPECT_EQ(c.represented, info.represented);
    EXPECT_EQ(c.dots, info.dotCount);
    EXPECT_EQ(c.code, info.tuplet.word & 0xFF);
    EXPECT_EQ(c.exact, exact);
    EXPECT_EQ(c.level, info.flagLevel);
  }
}

// Dots are counted in the note's own tuplet (the low byte of flags2).
TEST(NoteValues, DotCountsReadTheSymbolsTuplet) {
  struct Case {
    const char* what;
    int32_t pitch, duration;
    uint16_t flags2;
    int16_t dots;
  };
  // The same length reads differently by tuplet: 20160 is a plain eighth under 0x11, but under
  // 0x23 it is a triplet eighth of 13440 and a dot, 13440 x 3 / 2.
  const Case cases[] = {
      {"dotted quarter", 60, 60480, 0x11, 1},
      {"eighth", 60, 20160, 0x11, 0},
      {"dotted triplet eighth", 60, 20160, 0x23, 1},
      {"quintuplet sixteenth", 60, 8064, 0x45, 0},
      {"the same length outside the quintuplet", 60, 8064, 0x11, 1},
      {"display bits above the code", 60, 20160, 0x823, 1},
      {"a filler", -2, 60480, 0x11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StaffSymbol s = MakeNote(c.pitch, c.duration);
    s.flags2 = c.flags2;
    EXPECT_EQ(c.dots, GetNoteDotCount(nullptr, &s));
  }
}

// A 4/4 staff: the pieces a note is shown as.
TEST(NoteValues, SymbolsAreCutIntoTiedPiecesAtValuesAndBars) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  // The notes end at 100800, 141120 and 201600. Only the last crosses the bar at 161280, while the
  // first is split because 100800 is no single written value.
  b.Note(staff, 0, 60, 100800).Note(staff, 100800, 62, Q).Note(staff, 141120, 64, Q + 20160).Refresh();
  struct Case {
    int32_t tick;
    std::vector<int32_t> durations, ticks;
  };
  const Case cases[] = {
      {0, {80640, 20160}, {0, 80640}},
      {100800, {Q}, {100800}},
      {141120, {20160, Q}, {141120, 161280}},  // cut at the bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    const int32_t index = FindSymbolIndexAtTime(staff, c.tick);
    // The lookup must land on a symbol that starts exactly at the tick, or the pieces below would
    // belong to another note.
    ASSERT_EQ(c.tick, GetSymbolTime(staff, index));
    StaffSymbol** pieces = SplitSymbolForDisplay(staff, index);
    ASSERT_NE(nullptr, pieces);
    std::vector<int32_t> durations, ticks;
    for (int32_t i = 0; i < RecordCount(pieces); ++i) {
      durations.push_back(static_cast<int32_t>((*pieces)[i].duration));
      ticks.push_back((*pieces)[i].cachedTime);
    }
    EXPECT_EQ(c.durations, durations);
    EXPECT_EQ(c.ticks, ticks);
    DisposeRecordHandle(pieces);
  }
  // The probe answers whether pieces exist without handing over a handle; an index past the last
  // symbol gives 0.
  EXPECT_EQ(1, ProbeSymbolDisplayPieces(staff, 0));
  EXPECT_EQ(0, ProbeSymbolDisplayPieces(staff, 99));
}

TEST(NoteValues, HeadGlyphsAndAccidentalColumns) {
  struct Case {
    int16_t style;
    int32_t value;
    bool flag;
    int16_t glyph;
  };
  // Within style 0 the glyph follows the value: 207 for a quarter, 250 for a half, 119 for a
  // whole. Results of 0 and -1 are distinct answers and must not be merged.
  for (const Case& c : {Case{0, Q, false, 207}, Case{0, 80640, false, 250}, Case{0, 161280, false, 119},
                        Case{40, 80640, false, 250}, Case{7, Q, false, 0}, Case{5, 322560, false, 87},
                        Case{8, 161280, true, 247}, Case{12, 80640, false, 157}, Case{14, Q, false, -1}})
    EXPECT_EQ(c.glyph, GetNoteHeadGlyph(c.style, c.value, c.flag)) << c.style << " " << c.value;
  // Two accidentals closer than the minimum gap: the second goes one column left.
  AccidentalPair pairs[3] = {{100, 50}, {100, 55}, {100, 200}};
  // The first two lie 5 apart, under the step of 10, so the second moves from x 100 to 90. The
  // third is 145 further on and keeps its x.
  ArrangeAccidentalColumns(pairs, 3, 8);  // step 8 x 4 / 16 + 8 = 10
  EXPECT_FLOAT_EQ(100, pairs[0].x);
  EXPECT_FLOAT_EQ(90, pairs[1].x);
  EXPECT_FLOAT_EQ(100, pairs[2].x);
}

TEST(NoteValues, SymbolMarksListTheSmallNotesAndOrnaments) {
  ScoreBuilder b;
  b.Measures(2).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  // The key decides an ornament's neighbours: in C major G4 has A4 two semitones above and F4 two
  // below.
  KeyRecord key{};
  ClefRecord clef{};
  MakeKeySignature(0, 1, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  b.Note(staff, 0, 64, Q).Note(staff, Q, 67, Q).Refresh();
  SymbolMarkItem below[kMaxSymbolMarks], above[kMaxSymbolMarks];
  // Set to -1 so that the zeros expected below prove the counts are written even when nothing is
  // listed.
  int16_t nb = -1, na = -1;
  // Each call overwrites the shared counts and both lists, so results must be read before the next
  // call.
  auto collect = [&](int32_t index, bool ornaments) {
    return CollectSymbolMarks(staff, GetStaffSymbol(staff, index), 0, ornaments, &nb, &na, below, above);
  };
  // Without a record nothing is listed.
  EXPECT_EQ(0, collect(0, true));
  EXPECT_EQ(0, nb);
  EXPECT_EQ(0, na);
  // Two small notes before E4, one after.
  ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 0, 2, 1, true, -1));
  // The fourth argument is the distance in semitones from the main note, and the third puts the
  // small note before (0) or after (1).
  ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 0, -1, 2, true, -1));
  ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 1, 5, 2, true, -1));
  EXPECT_EQ(1, collect(0, false));
  ASSERT_EQ(2, nb);
  ASSERT_EQ(1, na);
  EXPECT_EQ(0, below[0].index);
  EXPECT_EQ(2, below[0].code);
  EXPECT_EQ(1, below[0].bytes[0]);  // its spelling
  EXPECT_EQ(-1, below[1].code);
  // Numbering runs on from the two notes before, so the first note after has index 2 although it
  // opens its own list.
  EXPECT_EQ(2, above[0].index);
  EXPECT_EQ(5, above[0].code);
  // They are drawn in the note's own colour; 0 leaves them the staff's.
  EXPECT_EQ(0, below[0].colour);
  GetStaffSymbol(staff, 0)->colourIndex = 60;
  EXPECT_EQ(1, collect(0, false));
  EXPECT_EQ(60, below[1].colour);
  EXPECT_EQ(60, above[0].colour);
  GetStaffSymbol(staff, 0)->colourIndex = 0;
  // The record's no-marks byte hides them.
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
  r->headFlags[0] = 1;
  EXPECT_EQ(0, collect(0, false));
  r->headFlags[0] = 0;
  // A trill on G4 in C major adds upper, main, upper after it; a turn adds
  // its neighbours before; only with the ornaments asked for.
  struct Case {
    bool trill, turn;
    uint16_t turnCode;
    std::vector<int16_t> below, above;
  };
  const Case cases[] = {
      {true, false, 0, {}, {2, 0, 2}},
      {false, true, 29, {-2, 0, 2}, {}},  // lower, main, upper: F4, G4, A4
      {false, true, 36, {0, 2}, {}},
  };
  // The second note has no attribute record yet, and the pointer fetched in the loop needs one.
  ASSERT_GE(GetOrCreateSymbolAttributeRecord(staff, 1), 0);
  for (const Case& c : cases) {
    SymbolAttributeRecord* g = GetSymbolAttributeRecordPtr(staff, 1);
    g->trillFlag = c.trill;
    g->trillCode = 31;
    g->turnFlag = c.turn;
    g->turnCode = c.turnCode;
    EXPECT_EQ(0, collect(1, false)) << c.turnCode;
    // This call must come last, since the loops below read the lists it fills; the call without
    // ornaments leaves them empty.
    EXPECT_EQ(1, collect(1, true)) << c.turnCode;
    std::vector<int16_t> gotBelow, gotAbove;
    for (int16_t i = 0; i < nb; ++i) gotBelow.push_back(below[i].code);
    for (int16_t i = 0; i < na; ++i) gotAbove.push_back(above[i].code);
    EXPECT_EQ(c.below, gotBelow) << c.turnCode;
    EXPECT_EQ(c.above, gotAbove) << c.turnCode;
  }
  // The ornament's notes take the colour of its last coloured trill or turn
  // mark; a coloured mark of another kind changes nothing.
  {
    SymbolAttributeRecord* g = GetSymbolAttributeRecordPtr(staff, 1);
    g->trillFlag = 1;
    g->turnFlag = 0;
    AttributeItem item{};
    // The item was zeroed, so this trill mark has no colour of its own and cannot override the
    // note's 7. Nor can the staccato's 9.
    item.code = 31;
    ASSERT_GE(AppendAttributeItemCopy(g, item), 0);
    item.code = 1;  // a staccato
    item.value16 = 9;
    ASSERT_GE(AppendAttributeItemCopy(g, item), 0);
    GetStaffSymbol(staff, 1)->colourIndex = 7;  // the note's own colour, until a trill mark's
    EXPECT_EQ(1, collect(1, true));
    ASSERT_EQ(3, na);
    EXPECT_EQ(7, above[0].colour);
    item.code = 33;
    item.value16 = 5;
    ASSERT_GE(AppendAttributeItemCopy(g, item), 0);
    EXPECT_EQ(1, collect(1, true));
    ASSERT_EQ(3, na);
    for (int16_t i = 0; i < na; ++i) EXPECT_EQ(5, above[i].colour) << i;
  }
  // Ten small notes after and a trill: the list stops at ten.
  SymbolAttributeRecord* g = GetSymbolAttributeRecordPtr(staff, 1);
  g->turnFlag = 0;
  g->trillFlag = 1;
  for (int32_t i = 0; i < kAddedHeadSlots; ++i) ASSERT_TRUE(AddSymbolMarkSlot(staff, 1, 1, 1, 2, true, -1));
  // Ten slots and the trill's three notes would make thirteen, more than the arrays hold, so the
  // count has to stop at their size.
  EXPECT_EQ(1, CollectSymbolMarks(staff, GetStaffSymbol(staff, 1), 0, true, &nb, &na, below, above));
  EXPECT_EQ(kMaxSymbolMarks, na);
}

}  // namespace

namespace {

TEST(NoteValues, DrawPiecesCarryValuesAndGeometry) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 100800).Refresh();
  // The last argument is added to each piece's x, hence the + 3 in the positions expected below.
  NoteValueInfo** pieces = BuildSymbolDrawPieces(staff, 0, 0, 0, false, true, 3);
  ASSERT_NE(nullptr, pieces);
  ASSERT_EQ(2, RecordCount(pieces));
  EXPECT_EQ(80640, (*pieces)[0].noteValue);
  EXPECT_EQ(20160, (*pieces)[1].noteValue);
  EXPECT_EQ(1, (*pieces)[1].flagLevel);
  EXPECT_EQ(TimeToXPosition(b.score(), 0) + 3, (*pieces)[0].x);
  EXPECT_EQ(TimeToXPosition(b.score(), 80640) + 3, (*pieces)[1].x);
  DisposeRecordHandle(pieces);
  // The first-piece length cuts the first piece.
  GetStaffSymbol(staff, 0)->splitLength = Q;
  pieces = BuildSymbolDrawPieces(staff, 0, 0, 0, false, false, 0);
  ASSERT_NE(nullptr, pieces);
  std::vector<int32_t> values;
  for (int32_t i = 0; i < RecordCount(pieces); ++i) values.push_back((*pieces)[i].represented);
  EXPECT_EQ((std::vector<int32_t>{Q, 60480}), values);
  DisposeRecordHandle(pieces);
}

// A note shifted sideways is drawn that share of the gap toward the note
// before it (negative) or after it; a chord takes the shift of its member
// that takes the time; a drum staff shifts nothing.
TEST(NoteValues, ASidewaysShiftMovesTheDrawnNote) {
  for (const uint32_t kind : {uint32_t{kStandardStaff}, uint32_t{kDrumStaff}}) {
    SCOPED_TRACE(kind);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff(kind);
    b.Note(staff, 0, 60, Q).Chord(staff, Q, {64, 67}, Q).Note(staff, 2 * Q, 62, Q).Note(staff, 3 * Q, 65, Q).Refresh();
    (*staff)->headWidthOut = 10;
    ScoreHandle score = b.score();
    const int32_t at = FindSymbolIndexAtTime(staff, Q);  // the chord's first member
    ASSERT_EQ(Q, GetSymbolTime(staff, at));
    // The right-hand gap is measured to two ticks before the next note, not to the note itself.
    const float before = TimeToXPosition(score, 0), here = TimeToXPosition(score, Q),
                after = TimeToXPosition(score, 2 * Q - 2);
    struct Case {
      int8_t percent;
      // Size only; the sign is added later. A full 100 percent covers half the gap, so -50 covers
      // a quarter of it, and a shift to the right also gives up the head width of 10 without going
      // below 0.
      float shift;
    } cases[] = {{0, 0}, {-100, (here - before) / 2}, {-50, (here - before) / 4},
                 {100, std::max(0.0f, (after - here) / 2 - 10)}};
    for (const Case& c : cases) {
      SCOPED_TRACE(int{c.percent});
      GetStaffSymbol(staff, at)->fretting[kHorizontalOffsetByte] = 0;
      // The percentage is signed but kept in an unsigned byte, so -100 is stored as 156. Only the
      // second member gets it, yet both members must report the same shift.
      GetStaffSymbol(staff, at + 1)->fretting[kHorizontalOffsetByte] = static_cast<uint8_t>(c.percent);
      const float shift = kind == kDrumStaff ? 0.0f : c.percent < 0 ? -c.shift : c.shift;
      for (const int32_t member : {at, at + 1}) {
        EXPECT_NEAR(shift, GetNoteXOffset(staff, member), 1.0f);
        NoteValueInfo** pieces = BuildSymbolDrawPieces(staff, member, Q, 0, false, true, 0);
        ASSERT_NE(nullptr, pieces);
        // Compared exactly, unlike the offset above, because drawing has to use the very offset
        // that GetNoteXOffset returns.
        EXPECT_EQ(TimeToXPosition(score, Q) + GetNoteXOffset(staff, member), (*pieces)[0].x);
        DisposeRecordHandle(pieces);
      }
    }
  }
}
}  // namespace
