#include <gtest/gtest.h>

#include <vector>

#include "score/time/accidental_scan.h"
#include "score/time/accidentals.h"
#include "score/native/score_format.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t W = 4 * Q;

KeyRecord Key(int32_t index) {
  KeyRecord key;
  MakeKeySignature(index, 1, &key);
  return key;
}

// Sets the score format's two switches (the score's own, which the refresh
// makes current, and the current one) and puts them back however a test ends.
struct FormatSwitches {
  FormatSwitches(ScoreHandle score, uint8_t everyOctave, uint8_t cautionary)
      : b(CurrentScoreFormat()->optionB), e(CurrentScoreFormat()->optionE) {
    (*score)->format.optionB = CurrentScoreFormat()->optionB = everyOctave;
    (*score)->format.optionE = CurrentScoreFormat()->optionE = cautionary;
  }
  ~FormatSwitches() {
    CurrentScoreFormat()->optionB = b;
    CurrentScoreFormat()->optionE = e;
  }
  uint8_t b, e;
};

TEST(Accidentals, SpellingOnePitch) {
  struct Case {
    const char* name;
    int32_t key;
    int32_t pitch;
    uint8_t request;
    int32_t position, displayed, code;
  };
  const Case cases[] = {
      {"G major: F sharp from the key", 1, 66, 2, 38, 2, 1},
      {"G major: F natural needs a sign", 1, 65, 2, 38, 0, 0},
      {"C major: flat asked, D flat", 0, 61, 3, 36, 3, 3},
      {"C major: by default C sharp", 0, 61, 2, 35, 1, 1},
      {"C major: E flat by default", 0, 63, 2, 37, 3, 3},
      {"flat on pitch 0: the base is not natural, spelt from the key", 0, 0, 3, 0, 2, 0},
      {"sharp asked on C: B sharp", 0, 60, 1, 34, 1, 1},
      {"double flat asked on A: B double flat", 0, 69, 5, 41, 5, 5},
      {"always show: a natural in C major prints", 0, 60, 2 | 8, 35, 0, 0},
      {"F major: B flat from the key", 8, 70, 2, 41, 2, 3},
      {"a rest", 0, -1, 2, 0, 2, 2},
  };
  for (const Case& c : cases) {
    const KeyRecord key = Key(c.key);
    ResetAccidentalState(key.alterations);
    uint8_t request = c.request;
    int32_t displayed = -1, position = -1;
    SpellNote(key.alterations, c.pitch, &request, &displayed, &position);
    EXPECT_EQ(c.position, position) << c.name;
    EXPECT_EQ(c.displayed, displayed) << c.name;
    if (c.pitch >= 0) {
      EXPECT_EQ(c.code, request) << c.name;
    }
  }
}

struct Placed {
  int32_t tick;
  int32_t pitch;
  int32_t duration;
  uint8_t request = 2;
};

// The displayed accidental of every note of the staff, in order.
std::vector<int32_t> Displayed(StaffHandle staff) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    if (s->pitch < 0) continue;
    int32_t line = 0, accidental = 0;
    ComputeNoteLineAndAccidental(staff, s, &line, &accidental, i, GetSymbolTime(staff, i));
    out.push_back(accidental);
  }
  return out;
}

void Fill(ScoreBuilder& b, StaffHandle staff, const std::vector<Placed>& notes) {
  for (const Placed& n : notes) {
    b.Note(staff, n.tick, n.pitch, n.duration);
    const int32_t i = FindSymbolIndexAtTime(staff, n.tick);
    GetStaffSymbol(staff, i)->voice = n.request;
  }
}

TEST(Accidentals, OverAMeasure) {
  struct Case {
    const char* name;
    int32_t key;
    uint8_t everyOctave, cautionary;
    std::vector<Placed> notes;
    std::vector<int32_t> displayed;
  };
  const Case cases[] = {
      {"sharp, natural, natural on one line; the next measure starts from the key", 0, 0, 0,
       {{0, 61, Q}, {Q, 60, Q}, {2 * Q, 60, Q}, {W, 61, Q}},
       {1, 0, 2, 1}},
      {"a natural against the key, then the key's sharp again", 1, 0, 0,
       {{0, 65, Q}, {Q, 65, Q}, {2 * Q, 66, Q}},
       {0, 2, 1}},
      {"another octave keeps its own state", 0, 0, 0, {{0, 61, Q}, {Q, 73, Q}}, {1, 1}},
      {"with the every-octave switch one sign serves every octave", 0, 1, 0, {{0, 61, Q}, {Q, 73, Q}}, {1, 2}},
      {"courtesy sign asked on a repeated sharp", 0, 0, 0, {{0, 61, Q}, {Q, 61, Q, 2 | 8}}, {1, 1}},
      {"cautionary natural: C flat after C sharp", 0, 0, 1, {{0, 61, Q}, {Q, 59, Q, 3}}, {1, 3 + 64}},
      {"without the switch the same flat prints alone", 0, 0, 0, {{0, 61, Q}, {Q, 59, Q, 3}}, {1, 3}},
      {"a natural after a sharp is no cautionary case", 0, 0, 1, {{0, 61, Q}, {Q, 60, Q}}, {1, 0}},
      {"a sharp tied across the bar does not carry into the next measure", 0, 0, 0,
       {{3 * Q, 61, 2 * Q}, {W + Q, 60, Q}, {W + 2 * Q, 61, Q}},
       {1, 2, 1}},
      {"a note left out of the state changes nothing after it", 0, 0, 0,
       {{0, 61, Q, 2 | 32}, {Q, 61, Q}},
       {1, 1}},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    b.Measures(3);
    StaffHandle staff = b.AddStaff();
    if (c.key != 0) {
      const KeyRecord key = Key(c.key);
      SetKeyAtMeasure(b.score(), staff, 0, &key, 0);
    }
    Fill(b, staff, c.notes);
    FormatSwitches switches(b.score(), c.everyOctave, c.cautionary);
    EXPECT_EQ(c.displayed, Displayed(staff)) << c.name;
  }
}

TEST(Accidentals, ChordsHeadsAndGroups) {
  {  // a chord member does not see the members before it; the next chord does
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Chord(staff, 0, {61, 64}, Q).Note(staff, Q, 60, Q);
    ASSERT_EQ(64, GetStaffSymbol(staff, 0)->pitch);  // the chord keeps its top note first
    EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), Displayed(staff));
  }
  {  // an added head (E flat over a C) counts for the measure after it
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 60, Q).Note(staff, Q, 64, Q);
    ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 0, 3, 2, true, -1));
    EXPECT_EQ((std::vector<int32_t>{2, 0}), Displayed(staff));
    // the file's flag before the slots turns the heads off
    GetSymbolAttributeRecordPtr(staff, 0)->headFlags[0] = 1;
    EXPECT_EQ((std::vector<int32_t>{2, 2}), Displayed(staff));
  }
  {  // a head of the second kind counts once its note has ended, a note
     // ending at the next one's time included
    const struct {
      int32_t length;
      int32_t shown;
    } lengths[] = {{Q, 0}, {2 * Q, 2}};
    for (const auto& l : lengths) {
      ScoreBuilder b;
      b.Measures(1);
      StaffHandle staff = b.AddStaff();
      b.Note(staff, 0, 60, l.length).Note(staff, Q, 64, Q);
      ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 1, 3, 2, true, -1));
      EXPECT_EQ(l.shown, Displayed(staff)[1]) << l.length;
    }
  }
  {  // the staves of one group share the state, in time order
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle upper = b.AddStaff();
    StaffHandle lower = b.AddStaff();
    (*upper)->groupKind = 2;
    (*upper)->joinedToNext = 1;
    (*lower)->groupKind = 2;
    b.Note(upper, Q, 61, Q).Note(lower, 0, 60, Q).Note(lower, 2 * Q, 60, Q).Note(lower, W, 60, Q);
    ASSERT_EQ(1, GetStaffGroupLastIndex(b.score(), 0));
    EXPECT_EQ((std::vector<int32_t>{1}), Displayed(upper));
    EXPECT_EQ((std::vector<int32_t>{2, 0, 2}), Displayed(lower));
    // ungrouped, the lower staff no longer sees the sharp
    (*upper)->joinedToNext = 0;
    (*upper)->groupKind = (*lower)->groupKind = 0;
    EXPECT_EQ((std::vector<int32_t>{2, 2, 2}), Displayed(lower));
  }
}

TEST(Accidentals, PositionsAndSwitch) {
  const KeyRecord g = Key(1);
  struct Case {
    int32_t position;
    uint8_t request;
    int32_t pitch, accidental;
  };
  const Case cases[] = {
      {0, 3, 0, 2},      // below 0 after the flat: clamped, no sign
      {38, 2, 66, 1},    // F in G major from the key
      {35, 1, 61, 1},    // C sharp asked
      {75, 4, 127, 2},   // above 127
      {35, 0, 60, 0},    // any other request: unchanged
  };
  for (const Case& c : cases) {
    int32_t pitch = -1, accidental = -1;
    PitchFromStaffPosition(nullptr, c.position, -1, c.request, g.alterations, &pitch, &accidental);
    EXPECT_EQ(c.pitch, pitch) << c.position;
    EXPECT_EQ(c.accidental, accidental) << c.position;
  }
  // With a tick, the state of the measure up to it holds.
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 61, Q).Note(staff, Q, 62, Q);
  int32_t pitch = 0, accidental = 0;
  PitchFromStaffPosition(staff, 35, Q, 2, g.alterations, &pitch, &accidental);
  EXPECT_EQ(61, pitch);
  EXPECT_EQ(1, accidental);

  int32_t letter = 0, alteration = 0;
  SpellPitchInKey(70, Key(8).alterations, &letter, &alteration);
  EXPECT_EQ(6, letter);
  EXPECT_EQ(3, alteration);

  // With the switch off the state is neither reset nor changed.
  ResetAccidentalState(Key(0).alterations);
  StoreAccidentalState(35, 1);
  SetAccidentalScanMode(false);
  ResetAccidentalState(Key(0).alterations);
  StoreAccidentalState(35, 3);
  SetAccidentalScanMode(true);
  EXPECT_EQ(1, GetAccidentalState(35));
  StaffSymbol note = MakeNote(60, Q);
  int32_t line = 0;
  SpellNoteAtTime(nullptr, &note, 0, &line, &accidental);
  EXPECT_EQ(35, line);
  EXPECT_EQ(0, accidental);
  EXPECT_EQ(0, GetAccidentalState(35));
  EXPECT_EQ(0, GetAccidentalState(-5));
}

}  // namespace
