#include <gtest/gtest.h>

#include "engraving/engraving_test_support.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "notation/tablature/tablature_record.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/objects/staff_objects.h"
#include "support/score_builder.h"
#include "text/staff_texts/staff_texts.h"

namespace {

class VerticalLayout : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetResolution(144);
  }
};

// Heights in 72 dpi points; the body grows to what the staff holds and never shrinks.
TEST_F(VerticalLayout, BodyHeightGrowsToWhatTheStaffHolds) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  SetResolution(144);
  (*staff)->staffSize = 72;
  StaffGeometry& g = (*staff)->geometry;
  g.bodyHeight = 10;
  EXPECT_EQ(1, UpdateStaffBodyHeight(staff));
  EXPECT_EQ(76, (*staff)->geometry.bodyHeight);  // staff size + 4
  EXPECT_EQ(152, (*staff)->geometry.bodyHeightOut);
  EXPECT_EQ(0, UpdateStaffBodyHeight(staff));
  (*staff)->textBands.lyricsBandOn = 1;
  (*staff)->textBands.lyricsBand.lineHeight = 20;
  (*staff)->geometry.lyricsBandOffset = 90;
  EXPECT_EQ(1, UpdateStaffBodyHeight(staff));
  EXPECT_EQ(110, (*staff)->geometry.bodyHeight);
  (*staff)->textBands.lyricsBandOn = 0;
  EXPECT_EQ(0, UpdateStaffBodyHeight(staff));
  EXPECT_EQ(110, (*staff)->geometry.bodyHeight);  // never lowered
  (*staff)->geometry.measureNumberSetting = 1;
  (*staff)->geometry.measureNumberDy = 100;
  (*staff)->geometry.measureNumberSize = 30;
  EXPECT_EQ(1, UpdateStaffBodyHeight(staff));
  EXPECT_EQ(130, (*staff)->geometry.bodyHeight);
}

// At 144 dpi with 12 units a space.
TEST_F(VerticalLayout, DefaultsByKind) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  StaffHandle drums = b.AddStaff(kDrumStaff);
  SetResolution(144);
  for (StaffHandle s : {staff, drums}) {
    (*s)->staffSize = 72;
    (*s)->lineSpacingOut = 12;
    (*s)->geometry = StaffGeometry{};
  }
  EXPECT_EQ(144, GetDefaultStaffBodyHeight(staff));
  EXPECT_EQ(24 + 4, GetDefaultStaffBodyHeight(drums));
  InitStaffVerticalLayout(staff);
  const StaffGeometry& g = (*staff)->geometry;
  EXPECT_EQ(49, g.refLineDistance);    // 10 spaces less 11 points: 98 units
  // The defaults are measured at the output resolution and stored at 72 dpi
  // whatever the score's resolution (72 here): taken as score units they
  // came out twice as far, the lyrics 73 points below the staff.
  EXPECT_EQ(9, g.chordBandOffset);    // 98 - 72 - 8 units
  EXPECT_EQ(61, g.lyricsBandOffset);  // 98 + 24 units: two spaces below the bottom line
  EXPECT_EQ(76, g.bodyHeight);         // 72 points, grown to the staff size + 4
  EXPECT_EQ(152, g.bodyHeightOut);
  (*staff)->geometry.layoutLineSpacing = 12;
  EXPECT_EQ(72, GetStaffNaturalHeightLayout(staff));
}

TEST_F(VerticalLayout, SettersKeepThreeCopiesAndMarkThePagesDirty) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  SetResolution(144);
  (*b.score())->resolutionH = 300;
  (*b.score())->dirtyBits = 0;
  SetStaffBodyHeight(staff, 200);
  EXPECT_EQ(100, (*staff)->geometry.bodyHeight);
  EXPECT_EQ(200, (*staff)->geometry.bodyHeightOut);
  EXPECT_EQ(417, (*staff)->geometry.layoutBodyHeight);
  EXPECT_NE(0, (*b.score())->dirtyBits & 2);
  SetStaffTopMargin(staff, -40);
  EXPECT_EQ(0, (*staff)->geometry.refLineDistance);
}

// The fingering is worked out again after the notes change, on the
// tablature's own staff or a notes staff of its group; removing an octave
// line matters only to a tablature that reads the played pitch.
TEST_F(VerticalLayout, ChangesForgetTheTablaturesFingering) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle notes = b.AddStaff();
  StaffHandle tab = b.AddStaff(kTablatureStaff);
  (*notes)->groupKind = (*tab)->groupKind = 2;
  (*notes)->joinedToNext = 1;
  ASSERT_NE(nullptr, CreateStaffTablature(tab, 1000));
  TablatureRecord* record = TablatureOf((*tab)->tablature);
  for (StaffHandle changed : {tab, notes}) {
    record->fingeringValid = 1;
    MarkStaffChanged(changed);
    EXPECT_EQ(0, record->fingeringValid);
  }
  for (uint8_t playbackPitch : {0, 1}) {
    SCOPED_TRACE(playbackPitch);
    record->usePlaybackPitch = playbackPitch;
    record->fingeringValid = 1;
    const int32_t i = AddDynamicsObject(tab);
    ASSERT_GE(i, 0);
    int32_t count = 0;
    InitStaffObject(GetStaffObjects(tab, &count) + i, 18);
    DeleteDynamicsObject(tab, i, false);
    EXPECT_EQ(playbackPitch ? 0 : 1, record->fingeringValid);
  }
  RemoveStaffTablature(tab);
}

TEST_F(VerticalLayout, TablaturesServeTheirGroup) {
  ScoreBuilder b;
  StaffHandle notes = b.AddStaff();
  StaffHandle tab = b.AddStaff(kTablatureStaff);
  StaffHandle alone = b.AddStaff();
  (*notes)->groupKind = 2;
  (*tab)->groupKind = 2;
  (*notes)->joinedToNext = 1;
  ASSERT_NE(nullptr, CreateStaffTablature(tab, 1000));
  EXPECT_EQ((*tab)->tablature, GetStaffTablature(notes));
  EXPECT_EQ((*tab)->tablature, GetStaffTablature(tab));
  EXPECT_EQ(nullptr, GetStaffTablature(alone));
  TablatureOf((*tab)->tablature)->sharedWithGroup = 0;
  EXPECT_EQ(nullptr, GetStaffTablature(notes));
  EXPECT_EQ((*tab)->tablature, GetStaffTablature(tab));
  // A sub-type of 1000 is a neck id: the common fields and the fretted handlers.
  const TablatureRecord* record = TablatureOf((*tab)->tablature);
  EXPECT_EQ(1000u, record->subType);
  EXPECT_EQ(&FrettedNoteY, record->handlers.TabNoteY);
  EXPECT_NE(0, record->displayBits & kTabShowStaffAbove);
  // Forwarders on the leader's own record do not call themselves.
  TablatureOf((*tab)->tablature)->sharedWithGroup = 1;
  ResetTablatureHandlers(tab);
  uint8_t kind = 0;
  EXPECT_EQ(0, TablatureOf((*tab)->tablature)->handlers.TabNoteY(tab, 0, 0, nullptr, &kind));
  Handle copy = DuplicateStaffTablature(tab);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(tab, FindStaffOfTablature(b.score(), (*tab)->tablature));
  DisposeHandle(copy);
  RemoveStaffTablature(tab);
  EXPECT_EQ(nullptr, GetStaffTablature(tab));
  // A staff not yet in its score's list is served by its own tablature only.
  StaffHandle loose = NewStaffRecord();
  ASSERT_NE(nullptr, loose);
  (*loose)->score = b.score();
  (*loose)->index = 0;
  ASSERT_NE(nullptr, CreateStaffTablature(loose, 0));
  EXPECT_EQ((*loose)->tablature, GetStaffTablature(loose));
  EXPECT_NE((*loose)->tablature, GetStaffTablature(notes));
  RemoveStaffTablature(loose);
  DisposeHandle(AsHandle(loose));
}

TEST_F(VerticalLayout, TablatureHeightsByLineMode) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff(kTablatureStaff);
  Handle handle = CreateStaffTablature(staff, 0);
  ASSERT_NE(nullptr, handle);
  TablatureRecord* tab = TablatureOf(handle);
  tab->stringSpacing = 7;
  tab->height = 33;
  struct Case {
    uint32_t subType;
    int32_t lineMode;
    int16_t strings;
    int16_t height;
  };
  for (const Case& c : {Case{0, 1, 8, 35}, Case{0, 1, 4, 21}, Case{0, 1, 0, 0}, Case{0, 1, -3, 0}, Case{0, 4, 6, 7},
                        Case{0, 0, 6, 33}, Case{2000, 1, 6, 33}, Case{3000, 4, 6, 33}}) {
    tab->subType = c.subType;
    tab->lineMode = c.lineMode;
    tab->stringCount = c.strings;
    EXPECT_EQ(c.height, GetTablatureBodyHeight(handle)) << c.subType << " " << c.lineMode << " " << c.strings;
  }
  EXPECT_EQ(0, GetTablatureBodyHeight(nullptr));
}

TEST_F(VerticalLayout, StavesAreLocatedInTheScrollingView) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  (*staff)->frame = Rect{40, 12, 140, 400};
  (*b.score())->headerWidth = 30;
  int32_t x = 0;
  EXPECT_EQ(1, LocateStaffInView(staff, 0, false, &x));
  EXPECT_EQ(42, x);
  (*b.score())->scoreViewMode = 2;
  EXPECT_EQ(0, LocateStaffInView(staff, 0, false, &x));  // not laid out on a page
}

TEST_F(VerticalLayout, TablatureStylesColourHighlightedAndFixedNotes) {
  ScoreBuilder b;
  StaffHandle tab = b.AddStaff(kTablatureStaff);
  ASSERT_NE(nullptr, CreateStaffTablature(tab, 0));
  TablatureOf((*tab)->tablature)->noteStyle.tsColor = RGBColor{0x1000, 0x2000, 0x3000};
  GraphicsPort* port = NewWhitePort(20, 20);
  StaffSymbol symbol = MakeNote(60, 40320);
  struct Case {
    uint16_t flags;
    uint16_t own;   // the symbol's own colour index
    int32_t index;  // -1: the style's own colour
  };
  // Highlight, then the symbol's own colour, then the style's; a fixed
  // note is marked over all of them.
  for (const Case& c : {Case{0, 0, -1}, Case{1u << 10, 0, 225}, Case{32, 0, 35}, Case{0, 60, 60},
                        Case{1u << 10, 60, 225}, Case{32, 60, 35}}) {
    symbol.flags = c.flags;
    symbol.colourIndex = c.own;
    SetTablatureNoteStyle(tab, &symbol);
    if (c.index >= 0) {
      EXPECT_EQ(c.index, GetForeColorIndex()) << c.flags << " " << c.own;
    } else {
      RGBColor got{};
      GetForeColor(&got);
      EXPECT_EQ(0x2000, got.green);
    }
  }
  SetFixedPositionMarking(false, 35);
  symbol.flags = 32;
  symbol.colourIndex = 0;
  SetTablatureNoteStyle(tab, &symbol);
  RGBColor got{};
  GetForeColor(&got);
  EXPECT_EQ(0x3000, got.blue);
  SetFixedPositionMarking(true, 35);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  DisposeGWorld(port);
}

// Moving the chord band refreshes it: switched on, the body grows to hold
// it; switched off, its chord-name items go.
TEST_F(VerticalLayout, MovingTheChordBandRefreshesIt) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  SetResolution(144);
  (*b.score())->resolutionH = 72;
  (*staff)->staffSize = 72;
  (*staff)->geometry.bodyHeight = 76;
  (*staff)->textBands.chordBandOn = 1;
  (*staff)->textBands.showChordNames = 1;
  SetChordBandTop(staff, 120);
  EXPECT_EQ(120, (*staff)->geometry.chordBandOffset);
  EXPECT_EQ(1, (*staff)->textBands.chordBand.lineCount);
  EXPECT_GT((*staff)->textBands.chordBand.lineHeight, 0);
  EXPECT_EQ(120 + (*staff)->textBands.chordBand.lineHeight, (*staff)->geometry.bodyHeight);

  TextItem item{};
  item.kind = kChordNameItem;
  ASSERT_GE(PutStaffText(staff, 0, &item, "C"), 0);
  (*staff)->textBands.chordBandOn = 0;
  ResetChordBandTop(staff);
  EXPECT_EQ(0, CountStaffTextsOfKind(staff, kChordNameItem));
}

}  // namespace
