#include <gtest/gtest.h>

#include <vector>

#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t W = 161280;

std::vector<int> Alterations(const KeyRecord& k) { return std::vector<int>(k.alterations, k.alterations + 7); }

TEST(Keys, TheFifteenSignaturesAndTheirTonics) {
  KeyRecord a;
  MakeKeySignature(3, 1, &a);
  EXPECT_EQ((std::vector<int>{1, 0, 0, 1, 1, 0, 0}), Alterations(a));
  EXPECT_EQ(5, a.tonicLetter);
  EXPECT_EQ(2, a.tonicAlteration);
  EXPECT_EQ(1, a.mode);
  EXPECT_EQ(2, a.cancelStyle);
  EXPECT_EQ(9, GetPitchClass(&a));
  KeyRecord outside;
  MakeKeySignature(40, 1, &outside);
  EXPECT_EQ(0, FindKeySignature(outside.alterations));
  KeyRecord cFlat;
  MakeKeySignature(14, 1, &cFlat);
  EXPECT_EQ(-1, GetKeyMajorTonicClass(&cFlat));
  // Every table key's accidentals follow from its tonic, in both modes.
  for (int mode : {1, 0})
    for (int i = 0; i < kKeySignatureCount; ++i) {
      SCOPED_TRACE(testing::Message() << "index " << i << " mode " << mode);
      KeyRecord table;
      MakeKeySignature(i, mode, &table);
      KeyRecord computed = table;
      std::fill(computed.alterations, computed.alterations + 7, 9);
      ComputeKeyAlterations(&computed);
      EXPECT_EQ(Alterations(table), Alterations(computed));
      EXPECT_EQ(i, FindKeySignature(table.alterations));
    }
  KeyRecord dSharpMinor{};
  dSharpMinor.tonicLetter = 1;
  dSharpMinor.tonicAlteration = 1;
  dSharpMinor.mode = 0;
  ComputeKeyAlterations(&dSharpMinor);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 0}), Alterations(dSharpMinor));
}

TEST(Clefs, EveryLineAndSpaceHasItsPitch) {
  struct Case {
    const char* name;
    uint32_t kind;
    int8_t line;
    int8_t octave;
    std::vector<int> pitches;  // bottom line, first space, second line, ... top line
  };
  const Case cases[] = {
      {"treble", 1, 0, 0, {64, 65, 67, 69, 71, 72, 74, 76, 77}},
      {"treble, octave down", 1, 0, -1, {52, 53, 55, 57, 59, 60, 62, 64, 65}},
      {"treble, octave up", 1, 0, 1, {76, 77, 79, 81, 83, 84, 86, 88, 89}},
      {"bass", 2, 0, 0, {43, 45, 47, 48, 50, 52, 53, 55, 57}},
      {"bass, octave down", 2, 0, -1, {31, 33, 35, 36, 38, 40, 41, 43, 45}},
      {"alto", 3, 0, 0, {53, 55, 57, 59, 60, 62, 64, 65, 67}},
      {"tenor", 3, 1, 0, {50, 52, 53, 55, 57, 59, 60, 62, 64}},
      {"soprano", 3, -2, 0, {60, 62, 64, 65, 67, 69, 71, 72, 74}},
      {"G clef two lines up", 1, 2, 0, {57, 59, 60, 62, 64, 65, 67, 69, 71}},
      {"C clef on the top line", 3, 2, 0, {47, 48, 50, 52, 53, 55, 57, 59, 60}},
      {"F clef three lines up, octave down", 2, 3, -1, {21, 23, 24, 26, 28, 29, 31, 33, 35}},
      {"unknown kind reads as treble", 0, 0, 0, {64, 65, 67, 69, 71, 72, 74, 76, 77}},
  };
  KeyRecord cMajor;
  MakeKeySignature(0, 1, &cMajor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClefRecord clef;
    MakeClef(static_cast<int32_t>(c.kind), &clef);
    clef.clefLine = c.line;
    clef.octaveShift = c.octave;
    EXPECT_EQ(c.pitches[0], GetClefReferencePitch(&clef));
    std::vector<int> pitches;
    for (int p = 0; p < 9; ++p) pitches.push_back(GetStaffPositionPitch(&clef, &cMajor, p));
    EXPECT_EQ(c.pitches, pitches);
  }
  // Under a key, its letters are altered.
  ClefRecord treble;
  MakeClef(1, &treble);
  KeyRecord d;
  MakeKeySignature(2, 1, &d);
  EXPECT_EQ(66, GetStaffPositionPitch(&treble, &d, 1));  // F sharp
  EXPECT_EQ(73, GetStaffPositionPitch(&treble, &d, 5));  // C sharp
  // Pitches beyond the range stay within it.
  treble.octaveShift = 8;
  EXPECT_EQ(127, GetClefReferencePitch(&treble));
  treble.octaveShift = -9;
  EXPECT_EQ(0, GetStaffPositionPitch(&treble, &d, 0));
}

TEST(Keys, TranspositionSteps) {
  KeyRecord c, out;
  MakeKeySignature(0, 1, &c);
  TransposeKey(&c, 7, &out);
  EXPECT_EQ(1, FindKeySignature(out.alterations));
  TransposeKey(&c, 6, &out);
  EXPECT_EQ(13, FindKeySignature(out.alterations));
  TransposeKey(&c, 12, &out);
  EXPECT_EQ(0, FindKeySignature(out.alterations));
  TransposeKey(&c, -1, &out);
  EXPECT_EQ(5, FindKeySignature(out.alterations));  // B major
}

TEST(Keys, MappingAKeyThroughATranspositionSpellsLikeTheTarget) {
  struct Case {
    const char* name;
    int from, to, key;  // table indexes, all major
    int expected;
  };
  const Case cases[] = {
      {"C to D flat: F becomes G flat, not F sharp", 0, 12, 8, 13},
      {"C to C sharp: F becomes F sharp", 0, 7, 8, 6},
      {"the key transposed itself", 0, 12, 0, 12},
      {"no transposition", 2, 2, 9, 9},
      {"C to D: G becomes A", 0, 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyRecord from, to, key, out;
    MakeKeySignature(c.from, 1, &from);
    MakeKeySignature(c.to, 1, &to);
    MakeKeySignature(c.key, 1, &key);
    MapKeyThroughTransposition(&from, &to, &key, &out);
    EXPECT_EQ(c.expected, FindKeySignature(out.alterations));
    EXPECT_EQ(1, out.mode);
  }
  // A minor key stays minor when both keys share their mode.
  KeyRecord c, d, aMinor, out;
  MakeKeySignature(0, 1, &c);
  MakeKeySignature(2, 1, &d);
  MakeKeySignature(0, 0, &aMinor);
  MapKeyThroughTransposition(&c, &d, &aMinor, &out);
  EXPECT_EQ(0, out.mode);
  EXPECT_EQ(2, FindKeySignature(out.alterations));  // B minor
}

TEST(Keys, TranspositionRoundTripsOverAllFifteen) {
  for (int mode : {1, 0})
    for (int i = 0; i < kKeySignatureCount; ++i)
      for (int n = -11; n <= 11; ++n) {
        SCOPED_TRACE(testing::Message() << "index " << i << " mode " << mode << " by " << n);
        KeyRecord key, there, back;
        MakeKeySignature(i, mode, &key);
        TransposeKey(&key, n, &there);
        EXPECT_EQ((GetPitchClass(&key) + n + 24) % 12, GetPitchClass(&there));
        EXPECT_EQ(key.mode, there.mode);
        TransposeKey(&there, -n, &back);
        EXPECT_EQ(GetPitchClass(&key), GetPitchClass(&back));
        // Back to the same signature, or to its enharmonic twin (C sharp / D flat and the like).
        const int found = FindKeySignature(back.alterations);
        const bool twin = (i == 5 && found == 14) || (i == 14 && found == 5) || (i == 6 && found == 13) ||
                          (i == 13 && found == 6) || (i == 7 && found == 12) || (i == 12 && found == 7);
        EXPECT_TRUE(found == i || twin) << found;
      }
}

TEST(Keys, QueriesWithoutChanges) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  StaffHandle kind8 = b.AddStaff(kStaffKind8);
  KeyRecord key;
  SetKeyAtMeasure(b.score(), staff, 0, [] {
    static KeyRecord g;
    MakeKeySignature(1, 1, &g);
    return &g;
  }(), 0);
  GetKeyAtMeasure(staff, -1, &key);
  EXPECT_EQ(0, FindKeySignature(key.alterations));
  GetKeyAtMeasure(kind8, 3, &key);
  EXPECT_EQ(0, FindKeySignature(key.alterations));
  GetKeyAtMeasure(nullptr, 3, &key);
  EXPECT_EQ(0, FindKeySignature(key.alterations));
  GetKeyAtMeasure(staff, 3, &key);
  EXPECT_EQ(1, FindKeySignature(key.alterations));
  GetKeyAtTime(staff, -5, &key);
  EXPECT_EQ(0, FindKeySignature(key.alterations));
}

TEST(Keys, ThePrevailingKeyCountsNonTransposingStavesMore) {
  // A piano in F (4 votes) against B flat clarinets written in D, which
  // sound C (1 vote each).
  struct Case {
    int clarinets;
    int expected;
  };
  const Case cases[] = {{3, 8}, {4, 8} /* a tie: the key met first */, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clarinets);
    ScoreBuilder b;
    b.Measures(2);
    ScoreHandle s = b.score();
    GetScoreInstrument(s, 0)->used = 1;
    const int32_t clarinet = AllocateInstrument(s);
    GetScoreInstrument(s, clarinet)->used = 1;
    GetScoreInstrument(s, clarinet)->transposition = -14;  // an octave and a tone below
    KeyRecord f, d, written;
    MakeKeySignature(8, 1, &f);
    MakeKeySignature(2, 1, &d);
    StaffHandle piano = b.AddStaff();
    SetKeyAtMeasure(s, piano, 0, &f, 0);
    for (int i = 0; i < c.clarinets; ++i) {
      StaffHandle staff = b.AddStaff();
      (*staff)->instrumentIndex = static_cast<int16_t>(clarinet);
      SetKeyAtMeasure(s, staff, 0, &d, 0);
    }
    // Staves that do not count: no instrument, an unused one, a hidden staff.
    const int32_t unused = AllocateInstrument(s);
    for (int i = 0; i < 6; ++i) {
      StaffHandle stray = b.AddStaff();
      (*stray)->instrumentIndex = static_cast<int16_t>(i < 2 ? -1 : i < 4 ? unused : 0);
      if (i >= 4) (*stray)->visible = 0;
      KeyRecord e;
      MakeKeySignature(4, 1, &e);
      SetKeyAtMeasure(s, stray, 0, &e, 0);
    }
    GetPrevailingKey(s, 1, &written);
    EXPECT_EQ(c.expected, FindKeySignature(written.alterations));
  }
}

TEST(Keys, TransposingTheScoreMovesKeysAndNotes) {
  struct Case {
    int32_t semitones;
    int32_t keyIndex;  // from C major
    std::vector<int> pitches;
  };
  // Notes pushed below the range become rests (-1).
  const Case cases[] = {{2, 2, {62, 66, 69}},          {-3, 3, {57, 61, 64}},       {24, 0, {84, 88, 91}},
                        {-60, 0, {0, 4, 7}},           {-72, 0, {-1, -1, -1}},      {7, 1, {67, 71, 74}},
                        {INT32_MAX, 1, {67, 71, 74}},  {2147483640, 0, {127, 127, 127}},
                        {-2147483640, 0, {-1, -1, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.semitones);
    ScoreBuilder b;
    b.Measures(2);
    ScoreHandle s = b.score();
    GetScoreInstrument(s, 0)->used = 1;
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 60, Q).Note(staff, Q, 64, Q).Note(staff, W, 67, Q);
    TransposeCurrentScore(b.document(), c.semitones);
    KeyRecord key;
    GetKeyAtMeasure(staff, 1, &key);
    // Downward transpositions stay below the old notes; whole octaves keep the keys.
    EXPECT_EQ(c.keyIndex, FindKeySignature(key.alterations));
    std::vector<int> pitches;
    for (const SymbolSpan& span : StaffSpans(staff))
      if (span.pitch != kFillerPitch) pitches.push_back(span.pitch);
    EXPECT_EQ(c.pitches, pitches);
  }
}

struct ChordShift {
  int32_t measure, fromTick, toTick, semitones, keyIndex, mode;
  bool operator==(const ChordShift&) const = default;
};
std::vector<ChordShift> gGridShifts, gNameShifts;

// A score in C for measures 0 and 1, B major at 2 and A minor at 3, whose
// chord grid and chord names record what they are asked to move.
struct ChordKeys {
  ScoreLyricsProcs Procs() {
    ScoreLyricsProcs p{};
    p.TransposeChordGridBars = [](ScoreHandle, int32_t first, int32_t last, int32_t n, const KeyRecord* k) {
      EXPECT_EQ(first, last);
      gGridShifts.push_back({first, 0, 0, n, FindKeySignature(k->alterations), k->mode});
    };
    p.FormatStaffRangeChordNames = [](ScoreHandle s, int32_t measure, int32_t n, const KeyRecord* k) {
      gNameShifts.push_back({measure, GetMeasureStartTime(s, measure), GetMeasureStartTime(s, measure + 1), n,
                             FindKeySignature(k->alterations), k->mode});
    };
    return p;
  }
  ScopedScoreLyrics fake{Procs()};
  ScoreBuilder b;
  ScoreHandle s = b.score();
  StaffHandle staff = nullptr;
  ChordKeys() {
    b.Measures(4);
    GetScoreInstrument(s, 0)->used = 1;
    staff = b.AddStaff();
    b.AddStaff();
    KeyRecord bMajor, aMinor;
    MakeKeySignature(5, 1, &bMajor);
    MakeKeySignature(0, 0, &aMinor);
    for (int32_t i = 0; i < (*s)->staffCount; ++i) {
      SetKeyAtMeasure(s, GetScoreStaff(s, i), 2, &bMajor, 0);
      SetKeyAtMeasure(s, GetScoreStaff(s, i), 3, &aMinor, 0);
    }
    gGridShifts.clear();
    gNameShifts.clear();
  }
  void ExpectShifts(const std::vector<ChordShift>& expected) {
    std::vector<ChordShift> grid = expected;
    for (ChordShift& g : grid) g.fromTick = g.toTick = 0;
    EXPECT_EQ(grid, gGridShifts);
    EXPECT_EQ(expected, gNameShifts);
  }
};

// The chord names move by the interval between each measure's old and new
// key, taken the way the transposition goes, from the last measure back.
TEST(Keys, ChordNamesFollowEachMeasuresKey) {
  struct Case {
    int32_t semitones;
    std::vector<ChordShift> shifts;
  };
  const Case cases[] = {
      // C to D: B major becomes C sharp major (11 to 1 is 2 upward), A minor B minor.
      {2, {{3, 3 * W, 4 * W, 2, 2, 0}, {2, 2 * W, 3 * W, 2, 7, 1}, {1, W, 2 * W, 2, 2, 1}, {0, 0, W, 2, 2, 1}}},
      // C to B: C (0 to 11) is a semitone downward, A minor G sharp minor.
      {-1, {{3, 3 * W, 4 * W, -1, 5, 0}, {2, 2 * W, 3 * W, -1, 9, 1}, {1, W, 2 * W, -1, 5, 1}, {0, 0, W, -1, 5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.semitones);
    ChordKeys t;
    TransposeCurrentScore(t.b.document(), c.semitones);
    t.ExpectShifts(c.shifts);
  }
}

TEST(Keys, ChordNamesOfARangeRunToTheEndOfItsKey) {
  ChordKeys t;
  KeyRecord c, d;
  MakeKeySignature(0, 1, &c);
  MakeKeySignature(2, 1, &d);
  // Measure 1 still has the key of measure 0, so it follows too.
  TransposeChordNamesForKey(t.s, &c, &d, 0, 1, 1, false);
  t.ExpectShifts({{1, W, 2 * W, 2, 2, 1}, {0, 0, W, 2, 2, 1}});
  // Keeping the first stretch's key: B major takes D itself, three semitones up.
  gGridShifts.clear();
  gNameShifts.clear();
  TransposeChordNamesForKey(t.s, &c, &d, 2, 3, 1, true);
  t.ExpectShifts({{2, 2 * W, 3 * W, 3, 2, 1}});
  // A minor key counts from its own tonic: A minor to D major is a fifth up.
  gGridShifts.clear();
  gNameShifts.clear();
  TransposeChordNamesForKey(t.s, &c, &d, 3, 4, 1, true);
  t.ExpectShifts({{3, 3 * W, 4 * W, 5, 2, 1}});
  // Only the two directions move names.
  gGridShifts.clear();
  gNameShifts.clear();
  TransposeChordNamesForKey(t.s, &c, &d, 0, 4, 0, false);
  t.ExpectShifts({});
}

StaffHandle AddTablatureNote(ScoreBuilder& b, StaffHandle staff, int32_t tick, int32_t pitch, uint8_t fret) {
  b.Note(staff, tick, pitch, Q);
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetSymbolTime(staff, i) == tick && GetStaffSymbol(staff, i)->pitch == pitch)
      GetStaffSymbol(staff, i)->fretting[0] = fret;
  return staff;
}

struct TabNote {
  int pitch;
  int fret;
  bool operator==(const TabNote&) const = default;
};

std::vector<TabNote> TabNotes(StaffHandle staff) {
  std::vector<TabNote> out;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch >= 0)
      out.push_back({GetStaffSymbol(staff, i)->pitch, GetStaffSymbol(staff, i)->fretting[0]});
  return out;
}

TEST(Keys, OctaveTranspositionMovesTheFretsOfTablatureStaves) {
  struct Case {
    const char* name;
    int32_t semitones;
    bool tablatureKind;  // the tablature works out the pitch
    std::vector<TabNote> expected;
  };
  // Two notes on a string tuned to 40: fret 3 (pitch 43) and fret 15 (pitch 55).
  const Case cases[] = {
      {"up an octave", 12, false, {{55, 15}, {67, 27}}},
      {"down two octaves: frets stop at 0", -24, false, {{40, 0}, {40, 0}}},
      {"the tablature gives the pitch", 12, true, {{55, 15}, {67, 27}}},
      {"the tablature gives the pitch, frets at 0", -24, true, {{40, 0}, {40, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle tab = b.AddStaff(kTablatureStaff);
    AddTablatureNote(b, tab, 0, 43, 3);
    AddTablatureNote(b, tab, W, 55, 15);
    ScoreNotationProcs notation{};
    if (c.tablatureKind) notation.GetTablaturePitch = [](StaffHandle, const StaffSymbol* s) { return 40 + s->fretting[0]; };
    ScopedScoreNotation fake(notation);
    (*b.score())->selFirstStaff = 0;
    (*b.score())->selLastStaff = 0;
    (*b.score())->selStart = 5;
    TransposeCurrentScore(b.document(), c.semitones);
    EXPECT_EQ(c.expected, TabNotes(tab));
    // The selection is the user's again.
    EXPECT_EQ(5u, (*b.score())->selStart);
  }
  // Other transpositions change the tablature staff's key, as on any staff.
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle tab = b.AddStaff(kTablatureStaff);
  GetScoreInstrument(b.score(), 0)->used = 1;
  StaffHandle notes = b.AddStaff();
  TransposeCurrentScore(b.document(), 2);
  KeyRecord key;
  GetKeyAtMeasure(notes, 1, &key);
  EXPECT_EQ(2, FindKeySignature(key.alterations));
  GetKeyAtMeasure(tab, 1, &key);
  EXPECT_EQ(2, FindKeySignature(key.alterations));
}

int gTechniqueMarks = 0;
int gLayoutRefreshes = 0;
int gRespellings = 0;
int gSungStaves = 0;
int gChordGridShift = 0;
int gChordNameShift = 0;

TEST(Keys, ShiftingTheSelectedNotesKeepsToTheSelection) {
  ScoreBuilder b;
  b.Measures(3);
  ScoreHandle s = b.score();
  StaffHandle first = b.AddStaff();
  StaffHandle kind8 = b.AddStaff(kStaffKind8);
  StaffHandle outside = b.AddStaff();
  for (StaffHandle staff : {first, kind8, outside})
    b.Note(staff, 0, 60, Q).Note(staff, W, 62, Q).Note(staff, 2 * W, 64, Q);
  (*s)->selStart = W;
  (*s)->selEnd = 2 * W;
  (*s)->selFirstStaff = 0;
  (*s)->selLastStaff = 1;
  (*s)->hasSelection = 1;
  ScoreNotationProcs notation{};
  notation.DrawSymbolTechniqueMarks = [](StaffHandle, int32_t) { ++gTechniqueMarks; };
  notation.RefreshSelectionLayout = [](ScoreHandle) { ++gLayoutRefreshes; };
  notation.RespellKind9Staves = [](ScoreHandle) { ++gRespellings; };
  ScopedScoreNotation fakeNotation(notation);
  ScoreVoiceProcs voice{};
  voice.InvalidateSungStaff = [](StaffHandle) { ++gSungStaves; };
  ScopedScoreVoice fakeVoice(voice);
  ScoreLyricsProcs chords{};
  chords.TransposeChordGridBars = [](ScoreHandle, int32_t, int32_t, int32_t n, const KeyRecord*) { gChordGridShift = n; };
  chords.TransposeChordNamesOfStaves = [](ScoreHandle, int32_t, int32_t, int32_t, int32_t, int32_t n,
                                          const KeyRecord*) { gChordNameShift = n; };
  ScopedScoreLyrics fakeChords(chords);

  auto pitches = [](StaffHandle staff) {
    std::vector<int> out;
    for (const SymbolSpan& span : StaffSpans(staff))
      if (span.pitch >= 0) out.push_back(span.pitch);
    return out;
  };
  gTechniqueMarks = gLayoutRefreshes = gRespellings = gSungStaves = 0;
  EXPECT_EQ(1, ShiftSelectedNotes(s, 3, 0));
  EXPECT_EQ((std::vector<int>{60, 65, 64}), pitches(first));   // only the selected measure
  EXPECT_EQ((std::vector<int>{60, 62, 64}), pitches(kind8));   // kind 8 stays without mode 1
  EXPECT_EQ((std::vector<int>{60, 62, 64}), pitches(outside));  // not a selected staff
  EXPECT_EQ(1, gLayoutRefreshes);
  EXPECT_EQ(1, gRespellings);
  EXPECT_EQ(1, gSungStaves);  // only the staff that changed
  EXPECT_EQ(3, gChordGridShift);
  EXPECT_EQ(3, gChordNameShift);
  EXPECT_EQ(4, gTechniqueMarks);  // the note and the filler of the measure, on both staves

  EXPECT_EQ(1, ShiftSelectedNotes(s, -2, 1));
  EXPECT_EQ((std::vector<int>{60, 63, 64}), pitches(first));
  EXPECT_EQ((std::vector<int>{60, 60, 64}), pitches(kind8));

  // Nothing changed: the selection's layout is left alone, the kind-9 staves still re-spelled.
  (*s)->selFirstStaff = 2;
  (*s)->selLastStaff = 1;
  gLayoutRefreshes = gRespellings = 0;
  EXPECT_EQ(1, ShiftSelectedNotes(s, 5, 0));
  EXPECT_EQ(0, gLayoutRefreshes);
  EXPECT_EQ(1, gRespellings);
  EXPECT_EQ((std::vector<int>{60, 62, 64}), pitches(outside));
}

TEST(Keys, TransposingAKeyByAnyCountTakesItsRemainder) {
  KeyRecord d, out;
  MakeKeySignature(2, 1, &d);  // D major
  TransposeKey(&d, INT32_MAX, &out);  // 7 above: A major
  EXPECT_EQ(3, FindKeySignature(out.alterations));
  TransposeKey(&d, INT32_MIN, &out);  // 8 below, 4 above: F sharp major
  EXPECT_EQ(6, FindKeySignature(out.alterations));
}

TEST(Keys, InstrumentTranspositionStaysInRange) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  InstrumentRecord* i = GetScoreInstrument(s, 0);
  i->used = 1;
  TransposeScoreParts(b.document(), 100);
  TransposeScoreParts(b.document(), 100);
  EXPECT_EQ(127, i->transposition);
  TransposeScoreParts(b.document(), INT32_MAX);
  EXPECT_EQ(127, i->transposition);
  TransposeScoreParts(b.document(), INT32_MIN);
  EXPECT_EQ(-127, i->transposition);
  TransposeScoreParts(b.document(), 254);
  StaffHandle staff = b.AddStaff();
  EXPECT_EQ(127, AddInstrumentTransposition(s, staff, 120));
  i->keepsTransposition = 1;
  TransposeScoreParts(b.document(), -5);
  EXPECT_EQ(127, i->transposition);
}

std::vector<std::pair<StaffHandle, int16_t>> gVoiceShifts;
int gVoicesInvalidated = 0;

// A sung staff takes its instrument's new transposition into its voice; a
// staff that is not sung, or whose instrument keeps its transposition, is
// left alone; every sung voice is then marked for recomputation.
TEST(Keys, SungStavesFollowTheirInstrumentsTransposition) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  GetScoreInstrument(s, 0)->used = 1;
  const int32_t kept = AllocateInstrument(s);
  ASSERT_GE(kept, 0);
  GetScoreInstrument(s, kept)->used = 1;
  GetScoreInstrument(s, kept)->keepsTransposition = 1;
  StaffHandle sung = b.AddStaff(), plain = b.AddStaff(), keeps = b.AddStaff();
  (*sung)->instrumentIndex = (*plain)->instrumentIndex = 0;
  (*keeps)->instrumentIndex = static_cast<int16_t>(kept);
  (*sung)->sungVoice = (*keeps)->sungVoice = 1;
  ScoreVoiceProcs voice{};
  voice.IsSungStaff = [](StaffHandle staff) { return (*staff)->sungVoice != 0; };
  voice.SetSungStaffTransposition = [](StaffHandle staff, int16_t t) { gVoiceShifts.push_back({staff, t}); };
  voice.InvalidateSungStaves = [](ScoreHandle) { return ++gVoicesInvalidated > 0; };
  ScopedScoreVoice fakeVoice(voice);
  gVoiceShifts.clear();
  gVoicesInvalidated = 0;
  TransposeScoreParts(b.document(), -3);
  TransposeScoreParts(b.document(), 5);
  using Shift = std::pair<StaffHandle, int16_t>;
  EXPECT_EQ(gVoiceShifts, (std::vector<Shift>{{sung, -3}, {sung, 2}}));
  EXPECT_EQ(2, gVoicesInvalidated);
  TransposeScoreParts(b.document(), 0);  // nothing to do
  EXPECT_EQ(2, gVoicesInvalidated);
}

}  // namespace
