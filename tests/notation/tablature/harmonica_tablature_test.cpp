#include "notation/tablature/harmonica_tablature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "foundation/files/layer_folders.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "engraving/resolution.h"
#include "score/staff_kinds.h"
#include "support/test_support.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;

class HarmonicaTablature : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  StaffHandle MakeStaff(ScoreBuilder& b, int32_t model = 0, int16_t key = 48) {
    b.Measures(4);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    if (!CreateStaffTablature(staff, kHarmonicaTablature)) return nullptr;
    Tab(staff)->harmonica.modelId = model;
    Tab(staff)->harmonica.key = key;
    return staff;
  }
  static TablatureRecord* Tab(StaffHandle staff) { return TablatureOf((*staff)->tablature); }
  static int Hole(StaffHandle staff, int index) { return static_cast<int8_t>(GetStaffSymbol(staff, index)->fretting[0]); }
  static int Code(StaffHandle staff, int index) { return GetStaffSymbol(staff, index)->fretting[1] & 15; }
  static int Following(StaffHandle staff, int index) { return GetStaffSymbol(staff, index)->fretting[1] >> 4; }
  static std::string Number(StaffHandle staff, int hole) {
    char out[16];
    FormatHarmonicaHole(staff, out, sizeof out, hole);
    return out;
  }
};

TEST_F(HarmonicaTablature, NewTablatureGetsTheDefaultsAndItsSlots) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  TablatureRecord* tab = Tab(staff);
  EXPECT_EQ(tab->subType, kHarmonicaTablature);
  EXPECT_EQ(tab->harmonica.layoutMode, 2);
  EXPECT_EQ(tab->harmonica.showMissing, 1);
  EXPECT_EQ(tab->harmonica.bendsAllowed, 1);
  EXPECT_EQ(tab->handlers.TabAssignStrings, AssignHarmonicaHoles);
  ASSERT_NE(tab->handlers.TabPitchOfPosition, nullptr);
  // The default harmonica: model 0 in key 48.
  EXPECT_EQ(tab->handlers.TabPitchOfPosition(staff, 1, 0), 48);
  EXPECT_EQ(tab->handlers.TabPitchOfPosition(staff, 0, 0), 50);
  // Metrics: the note style's size + 4 points, three spacings high.
  EXPECT_FLOAT_EQ(tab->lineSpacingLayout * 3, static_cast<float>(tab->bodyHeightLayout));
  EXPECT_GT(tab->bodyHeightOut, 0);
}

TEST_F(HarmonicaTablature, PitchOfHoleByCodeAndModel) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  struct Case {
    int32_t model;
    int16_t key, code, hole;
    int expected;
  } cases[] = {
      {0, 48, 1, 0, 48},   // hole 1 blow
      {0, 48, 0, 0, 50},   // hole 1 draw
      {0, 60, 0, 1, 67},   // hole 2 draw
      {0, 60, 2, 0, 61},   // draw bent one semitone
      {0, 60, 4, 2, 69},   // hole 3 draw bent two
      {0, 60, 15, 5, 82},  // overblow: the other reed (draw 81) + 1
      {0, 60, 14, 5, 80},  // overdraw: the other reed (blow 79) + 1
      {1, 60, 3, 0, 61},   // chromatic, slide blow
      {1, 60, 2, 11, 98},  // chromatic, slide draw on hole 12
      {5, 48, 1, 0, 48},   // 16-hole chromatic in its own key
      {5, 60, 1, 15, 108}, // transposed up an octave
      {0, 60, 1, 10, -1},  // past the model's holes
      {0, 60, 1, 20, -1},  // past any model
      {0, 60, 1, -1, -1},
      {9, 60, 1, 0, -1},   // no such model
  };
  for (const Case& c : cases) {
    Tab(staff)->harmonica.modelId = c.model;
    Tab(staff)->harmonica.key = c.key;
    EXPECT_EQ(HarmonicaPitchOfHole(staff, c.code, c.hole), c.expected)
        << "model " << c.model << " key " << c.key << " code " << c.code << " hole " << c.hole;
  }
}

TEST_F(HarmonicaTablature, PlayTableRowsFollowTheModelKind) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 0, 60);
  ASSERT_NE(staff, nullptr);
  HarmonicaModel m;
  HarmonicaPlayTable t;
  // Diatonic with bends: hole 3 (blow 67, draw 71) bends down to 70, 69, 68.
  ASSERT_TRUE(GetHarmonicaModel(0, staff, &m));
  MakeHarmonicaPlayTable(m, &t);
  EXPECT_EQ(t.rows[2][2], 70);
  EXPECT_EQ(t.rows[4][2], 69);
  EXPECT_EQ(t.rows[6][2], 68);
  EXPECT_EQ(t.rows[8][2], 0);  // 67 is the blow reed itself
  // Hole 10 (blow 96, draw 93) bends its blow reed: 95, 94.
  EXPECT_EQ(t.rows[3][9], 95);
  EXPECT_EQ(t.rows[5][9], 94);
  EXPECT_EQ(t.rows[7][9], 0);
  EXPECT_EQ(t.rows[14][0], 0);  // overblows off
  // Overblows on: hole 1 (draw above blow) overblows at draw + 1.
  Tab(staff)->harmonica.overblowsAllowed = 1;
  ASSERT_TRUE(GetHarmonicaModel(0, staff, &m));
  MakeHarmonicaPlayTable(m, &t);
  EXPECT_EQ(t.rows[15][0], 63);
  EXPECT_EQ(t.rows[14][9], 97);
  // Bends off: no bend rows.
  Tab(staff)->harmonica.bendsAllowed = 0;
  ASSERT_TRUE(GetHarmonicaModel(0, staff, &m));
  MakeHarmonicaPlayTable(m, &t);
  EXPECT_EQ(t.rows[2][2], 0);
  // A valved model's bend rows are its valve rows; the tablature's bends do not apply.
  Tab(staff)->harmonica.bendsAllowed = 1;
  ASSERT_TRUE(GetHarmonicaModel(7, staff, &m));
  MakeHarmonicaPlayTable(m, &t);
  EXPECT_EQ(t.rows[2][0], 61);
  EXPECT_EQ(t.rows[3][0], 71);
  EXPECT_EQ(t.rows[6][2], 68);
  EXPECT_EQ(t.rows[7][0], 0);
  // A chromatic model's slide rows.
  ASSERT_TRUE(GetHarmonicaModel(1, staff, &m));
  MakeHarmonicaPlayTable(m, &t);
  EXPECT_EQ(t.rows[2][0], 63);
  EXPECT_EQ(t.rows[3][0], 61);
  EXPECT_EQ(t.rows[4][0], 0);
}

TEST_F(HarmonicaTablature, TransposingKeepsEmptyEntriesEmptyAndPitchesInRange) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 7, 55);
  ASSERT_NE(staff, nullptr);
  HarmonicaModel m;
  ASSERT_TRUE(GetHarmonicaModel(7, staff, &m));
  EXPECT_EQ(m.bendRows[0][0], 56);
  EXPECT_EQ(m.bendRows[0][4], 0);
  EXPECT_EQ(m.bendRows[3][0], 0);
  EXPECT_EQ(m.blow[0], 55);
  // A key far above the models keeps every pitch a MIDI pitch.
  Tab(staff)->harmonica.key = 32767;
  ASSERT_TRUE(GetHarmonicaModel(1, staff, &m));
  for (int h = 0; h < m.holeCount; ++h) {
    EXPECT_LE(m.blow[h], 127);
    EXPECT_LE(m.slideDraw[h], 127);
    EXPECT_GT(m.slideDraw[h], 0);
  }
  Tab(staff)->harmonica.key = -500;
  ASSERT_TRUE(GetHarmonicaModel(8, staff, &m));
  EXPECT_EQ(m.bendRows[1][6], 0);
  EXPECT_GE(m.bendRows[1][0], 1);
}

TEST_F(HarmonicaTablature, CustomModelFromADocumentIsBounded) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kHarmonicaCustomModel, 60);
  ASSERT_NE(staff, nullptr);
  HarmonicaModel& custom = Tab(staff)->harmonica.customModel;
  std::memset(&custom, 0xEE, sizeof custom);
  custom.holeCount = 300;
  custom.chromatic = 0;
  custom.valved = 0;
  HarmonicaModel m;
  ASSERT_TRUE(GetHarmonicaModel(kHarmonicaCustomModel, staff, &m));
  EXPECT_EQ(m.holeCount, kHarmonicaMaxHoles);
  EXPECT_LT(std::strlen(m.frenchName), sizeof m.frenchName);
  EXPECT_LT(std::strlen(m.englishName), sizeof m.englishName);
  for (int h = 0; h < kHarmonicaMaxHoles; ++h) EXPECT_LE(m.blow[h], 127);
  custom.holeCount = -4;
  ASSERT_TRUE(GetHarmonicaModel(kHarmonicaCustomModel, staff, &m));
  EXPECT_EQ(m.holeCount, 0);
  EXPECT_EQ(HarmonicaPitchOfHole(staff, 1, 0), -1);
  // A slide model's empty slide entry has no pitch (not pitch 0).
  custom = *FindBuiltInHarmonicaModel(1);
  custom.id = kHarmonicaCustomModel;
  custom.slideBlow[2] = 0;
  EXPECT_EQ(HarmonicaPitchOfHole(staff, 3, 2), -1);
  EXPECT_EQ(HarmonicaPitchOfHole(staff, 3, 1), 65);
  // The custom model is taken as written, not transposed.
  custom = *FindBuiltInHarmonicaModel(0);
  custom.id = kHarmonicaCustomModel;
  Tab(staff)->harmonica.key = 72;
  EXPECT_EQ(HarmonicaPitchOfHole(staff, 1, 0), 60);
}

TEST_F(HarmonicaTablature, HoleNumbersWithPrimes) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  struct Case {
    int32_t model;
    int16_t primed;
    int hole;
    const char* text;
  } cases[] = {
      {kHarmonicaCustomModel, 5, 3, "3'"}, {kHarmonicaCustomModel, 5, 7, "3"}, {kHarmonicaCustomModel, 5, 5, "1"},
      {kHarmonicaCustomModel, 0, 7, "7"},  {5, 5, 3, "3"},  // built-in models write plain numbers
      {0, 0, 10, "10"},
  };
  for (const Case& c : cases) {
    Tab(staff)->harmonica.modelId = c.model;
    Tab(staff)->harmonica.customModel.primedHoles = c.primed;
    EXPECT_EQ(Number(staff, c.hole), c.text) << c.model << " " << c.primed << " " << c.hole;
  }
}

TEST_F(HarmonicaTablature, FindHoleInRowTakesTheNearest) {
  HarmonicaPlayTable t;
  MakeHarmonicaPlayTable(*FindBuiltInHarmonicaModel(1), &t);
  // Blow 72 stands on holes 4 and 5 (index 3 and 4).
  struct Case {
    int code, pitch, near, hole;
  } cases[] = {{1, 72, 0, 3}, {1, 72, 9, 4}, {1, 72, -5, 3}, {1, 60, 11, 0},
               {1, 61, 0, -1}, {16, 72, 0, -1}, {-1, 72, 0, -1}, {1, 0, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(FindHoleInRow(t, c.code, c.pitch, c.near), c.hole) << c.pitch << " " << c.near;
}

TEST_F(HarmonicaTablature, AssignmentOfSingleNotesAndChords) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 0, 60);
  ASSERT_NE(staff, nullptr);
  b.Chord(staff, 0, {60, 64, 67}, kQuarter);
  b.Note(staff, kQuarter, 61, kQuarter);    // draw bent one semitone on hole 1
  b.Note(staff, 2 * kQuarter, 67, kQuarter);  // hole 2 draw comes before hole 3 blow
  b.Note(staff, 3 * kQuarter, 30, kQuarter);  // below the instrument
  b.Refresh();
  ASSERT_EQ((*staff)->symbolCount, 6);
  // A chord is stored from its top note down.
  ASSERT_EQ(GetStaffSymbol(staff, 0)->pitch, 67);
  Tab(staff)->fingeringValid = 0;
  AssignHarmonicaHoles(staff);
  EXPECT_EQ(Tab(staff)->fingeringValid, 1);
  struct Want {
    int hole, code, following;
  } want[] = {{2, 1, 2}, {1, 1, 1}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {-1, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Hole(staff, i), want[i].hole) << i;
    EXPECT_EQ(Code(staff, i), want[i].code) << i;
    EXPECT_EQ(Following(staff, i), want[i].following) << i;
  }
}

TEST_F(HarmonicaTablature, ChordTakesTheLargestNeighbouringRuns) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 0, 60);
  ASSERT_NE(staff, nullptr);
  // Blow 60 64 on holes 1-2 and 84 88 91 on holes 7-9: the pair of runs with most holes.
  b.Chord(staff, 0, {60, 64, 84, 88, 91}, kQuarter);
  b.Refresh();
  AssignHarmonicaHoles(staff);
  ASSERT_EQ(GetStaffSymbol(staff, 0)->pitch, 91);
  const int holes[] = {8, 7, 6, 1, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Hole(staff, i), holes[i]) << i;
    EXPECT_EQ(Code(staff, i), 1) << i;
  }
}

TEST_F(HarmonicaTablature, FollowingNeighboursKeepsTheirBreath) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 0, 60);
  ASSERT_NE(staff, nullptr);
  b.Note(staff, 0, 64, kQuarter);            // hole 2 blow
  b.Note(staff, kQuarter, 67, kQuarter);     // hole 2 draw, or hole 3 blow beside its neighbour
  b.Note(staff, 2 * kQuarter, 61, kQuarter); // only a bend: hole 1 draw bent
  b.Chord(staff, 3 * kQuarter, {60, 64}, kQuarter);
  b.Note(staff, 4 * kQuarter, 67, kQuarter); // after a chord: its next neighbour leads
  b.Note(staff, 5 * kQuarter, 72, kQuarter); // hole 4 blow
  b.Refresh();
  ASSERT_GE((*staff)->symbolCount, 7);
  struct Want {
    int hole, code;
  };
  const Want plain[] = {{1, 1}, {1, 0}, {0, 2}, {1, 1}, {0, 1}, {1, 0}, {3, 1}};
  const Want follow[] = {{1, 1}, {2, 1}, {0, 2}, {1, 1}, {0, 1}, {2, 1}, {3, 1}};
  for (uint8_t on : {0, 1}) {
    Tab(staff)->harmonica.followNeighbours = on;
    AssignHarmonicaHoles(staff);
    for (int i = 0; i < 7; ++i) {
      const Want& w = on ? follow[i] : plain[i];
      EXPECT_EQ(Hole(staff, i), w.hole) << "follow " << int{on} << " note " << i;
      EXPECT_EQ(Code(staff, i), w.code) << "follow " << int{on} << " note " << i;
    }
  }
}

TEST_F(HarmonicaTablature, FixedNotesAndUnknownModelsAreLeftAlone) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 0, 60);
  ASSERT_NE(staff, nullptr);
  b.Note(staff, 0, 60, kQuarter);
  b.Note(staff, kQuarter, 62, kQuarter);
  b.Refresh();
  StaffSymbol* fixed = GetStaffSymbol(staff, 0);
  fixed->flags |= 32;
  fixed->fretting[0] = 5;
  fixed->fretting[1] = 3;
  AssignHarmonicaHoles(staff);
  EXPECT_EQ(Hole(staff, 0), 5);
  EXPECT_EQ(Code(staff, 0), 3);
  EXPECT_EQ(Hole(staff, 1), 0);
  // An unknown model keeps what the notes hold and still marks the fingering done.
  Tab(staff)->harmonica.modelId = 42;
  Tab(staff)->fingeringValid = 0;
  AssignHarmonicaHoles(staff);
  EXPECT_EQ(Tab(staff)->fingeringValid, 1);
  EXPECT_EQ(Hole(staff, 1), 0);
}

TEST_F(HarmonicaTablature, SmallNotesFindTheirHoleNearTheMainNote) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 0, 60);
  ASSERT_NE(staff, nullptr);
  struct Case {
    int32_t model, pitch, mainCode, mainHole;
    int hole, code, raised;
  } cases[] = {
      {0, 60, 1, 1, 0, 1, 0},   // the main note's own breath
      {0, 62, 1, 1, 0, 0, 0},   // the other reed
      {0, 65, 1, 1, 1, 2, 1},   // nothing plays 65: the bent draw for 66, one semitone up
      {0, 72, 0, 9, 3, 1, 0},   // only hole 4 blows 72
      {0, -3, 1, 1, -1, 0, 0},  // below any pitch
      {1, 61, 3, 0, 0, 3, 0},   // a slide note's small note on the slide
      {1, 72, 1, 9, 4, 1, 0},   // the blow hole nearest the main note
  };
  for (const Case& c : cases) {
    Tab(staff)->harmonica.modelId = c.model;
    int32_t code = 0, raised = 0;
    EXPECT_EQ(FindGraceHole(staff, c.pitch, c.mainCode, c.mainHole, &code, &raised), c.hole) << c.pitch;
    if (c.hole < 0) continue;
    EXPECT_EQ(code, c.code) << c.pitch;
    EXPECT_EQ(raised, c.raised) << c.pitch;
  }
}

TEST_F(HarmonicaTablature, LinePositionsByModeDirectionAndStyle) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  TablatureRecord* tab = Tab(staff);
  tab->topOffsetLayout = 100;
  tab->lineSpacingLayout = 10;
  tab->bodyHeightLayout = 30;
  tab->verticalShift = 0;
  (*staff)->geometry.layoutFrame.top = 0;
  struct Case {
    int32_t refDistance, mode, style;
    uint8_t invert;
    int32_t reed;
    float a, b, c, d;
    int32_t direction;
  } cases[] = {
      {40, 2, 0, 0, -1, 100, 110, 120, 130, 1},   // below the staff: downward
      {40, 0, 0, 0, -1, 100, 110, 110, 120, 1},   // one line
      {40, 2, 0, 1, -1, 130, 130, 120, 110, -1},  // inverted
      {200, 2, 0, 0, -1, 130, 130, 120, 110, -1}, // above the staff: upward
      {200, 2, 4, 0, 0, 130, 120, 110, 110, -1},  // style 4 upward: one more spacing; a draw on C
      {40, 2, 4, 0, 1, 100, 110, 120, 110, 1},    // style 4: a blow on B
  };
  for (const Case& c : cases) {
    (*staff)->geometry.layoutRefLineDistance = static_cast<int16_t>(c.refDistance);
    tab->harmonica.layoutMode = c.mode;
    tab->harmonica.breathStyle = c.style;
    tab->harmonica.invertDirection = c.invert;
    const HarmonicaLines l = HarmonicaLinePositions(staff, false, c.reed);
    EXPECT_FLOAT_EQ(l.a, c.a) << c.refDistance << " " << c.mode;
    EXPECT_FLOAT_EQ(l.b, c.b) << c.refDistance << " " << c.mode;
    EXPECT_FLOAT_EQ(l.c, c.c) << c.refDistance << " " << c.mode;
    EXPECT_FLOAT_EQ(l.d, c.d) << c.refDistance << " " << c.mode;
    EXPECT_EQ(l.direction, c.direction);
  }
}

// The reviewed sheet, with the program's labels: a diatonic harmonica in the
// three-line layout with a chord, bends and an overblow; a chromatic one on
// two lines with slide notes; one line with triangles; and the lines that
// show the breath (style 4).
TEST_F(HarmonicaTablature, ReferenceSheet) {
  ResetLayerFoldersForTesting();
  ScopedEnv app("CAVELO_APP_DIR", CAVELO_APP_DIR);
  ASSERT_GT(OpenResFile("Cavelo Player.rsr"), 0);
  ASSERT_GT(OpenRsrcFolderResourceFile("English.rsr"), 0);
  char word[256];
  GetIndStringFromResource(word, 1042, 3);
  EXPECT_STREQ(word, "Blow");
  struct Staff {
    int32_t model, layout, style;
    uint8_t circle;
    std::vector<std::vector<int>> chords;  // one per eighth
  };
  const std::vector<Staff> staves = {
      {0, 2, 0, 0, {{60, 64, 67}, {62}, {61}, {69}, {68}, {80}, {95}, {30}}},
      {1, 1, 1, 0, {{60}, {61}, {62}, {63}, {72}, {73}, {65, 69}, {98}}},
      {0, 0, 2, 0, {{60}, {62}, {64}, {67}, {71}, {72}, {74}, {76}}},
      {0, 2, 4, 0, {{60}, {62}, {64}, {67}, {67, 71}, {72}, {74}, {76}}},
      {1, 2, 3, 1, {{61}, {60}, {63}, {62}, {65}, {66}, {76}, {78}}},
  };
  ScoreBuilder b;
  b.Measures(1);
  std::vector<StaffHandle> handles;
  for (const Staff& st : staves) {
    StaffHandle staff = b.AddStaff();
    for (size_t i = 0; i < st.chords.size(); ++i)
      b.Chord(staff, static_cast<int32_t>(i) * kQuarter / 2, st.chords[i], kQuarter / 2);
    handles.push_back(staff);
  }
  b.Refresh();
  for (size_t k = 0; k < staves.size(); ++k) {
    StaffHandle staff = handles[k];
    ASSERT_NE(CreateStaffTablature(staff, kHarmonicaTablature), nullptr);
    TablatureRecord* tab = Tab(staff);
    tab->sharedWithGroup = 0;
    tab->showCapo = 1;
    tab->displayBits = kTabShowNotes;
    tab->harmonica.modelId = staves[k].model;
    tab->harmonica.key = 60;
    tab->harmonica.layoutMode = staves[k].layout;
    tab->harmonica.breathStyle = staves[k].style;
    tab->harmonica.circleSlideHoles = staves[k].circle;
    tab->harmonica.overblowsAllowed = 1;
    ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff));
    AssignHarmonicaHoles(staff);
    // Every placed hole sounds its note.
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      const int hole = static_cast<int8_t>(s->fretting[0]);
      if (hole >= 0) {
        EXPECT_EQ(HarmonicaPitchOfHole(staff, s->fretting[1] & 15, static_cast<int16_t>(hole)), s->pitch);
      }
    }
  }
  GraphicsPort* port = NewWhitePort(520, 640);
  ASSERT_NE(port, nullptr);
  SetResolution(72);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  const int16_t tops[5] = {10, 140, 260, 370, 500};
  for (size_t k = 0; k < handles.size(); ++k) {
    StaffHandle staff = handles[k];
    StaffRecord& s = **staff;
    s.kindHandlers.UpdateMetrics(staff);
    s.frame = Rect{tops[k], 10, static_cast<int16_t>(tops[k] + 120), 510};
    Tab(staff)->topOffsetOut = 20;
    s.geometry.refLineDistanceOut = 0;  // the tablature lies below the staff's reference
    const Rect area = s.frame;
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
    s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
    for (int32_t i = 0; i < (*staff)->symbolCount;) {
      const int16_t x = static_cast<int16_t>(110 + GetSymbolTime(staff, i) / (kQuarter / 2) * 48);
      i = (*staff)->kindHandlers.DrawNotes(staff, x, -32768, *(*staff)->symbols, 0, i, (*staff)->symbolCount, 0, 0, 0);
    }
    (*staff)->kindHandlers.DrawMeasureFrame(staff, 1, 505, 0, 1);
  }
  EXPECT_TRUE(MatchesReference("tablature-harmonica-sheet", port, 0.002, 48));
  DisposeGWorld(port);
  CloseAllResourceFilesForTesting();
  ResetLayerFoldersForTesting();
}

}  // namespace
