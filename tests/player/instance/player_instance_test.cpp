/*
 * Checks the values a player instance starts with in three situations: a record filled without a
 * host, a record given a host pointer, and the program's own static instance. Two tables pair a
 * reader function with the expected number, and the tests walk them so that fields of different
 * types share one comparison. The tests of the program's own instance share global state:
 * InitPlayerInstance has to run before GetStaticPlayerInstance is dereferenced, and each of them
 * ends by disposing of that instance so that the next one starts afresh.
 */
#include "player/instance/player_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/host/host_procs.h"
#include "foundation/resources/language.h"
#include "player/player_state.h"

namespace {

// One row of the defaults table. The reader returns a double so that flags, counts, heights and
// zoom factors fit one column, and it may combine fields: displayFlagA + displayFlagB is expected
// to give 2.
struct DefaultCase {
  const char* field;
  std::function<double(const PlayerInstance&)> read;
  double expected;
};

// Compares the high byte of each 16-bit component with a 24-bit colour.
bool SameColour(const RGBColor& c, uint32_t rgb) {
  // The low byte of each component is ignored. For 0x00FF80 the high bytes must be 0x00, 0xFF and
  // 0x80, so a blue of 0x8000 and one of 0x80FF both match.
  return (c.red >> 8) == ((rgb >> 16) & 0xFF) && (c.green >> 8) == ((rgb >> 8) & 0xFF) && (c.blue >> 8) == (rgb & 0xFF);
}

// The record's defaults, as any host gets them.
const DefaultCase kRecordDefaults[] = {
    {"signature", [](const PlayerInstance& p) { return p.signature; }, 0xCAFEDECA},
    {"click plays", [](const PlayerInstance& p) { return p.clickPlays; }, 1},
    {"play range active", [](const PlayerInstance& p) { return p.playRangeActive; }, 0},
    {"display flags", [](const PlayerInstance& p) { return p.displayFlags[0] + p.displayFlags[4]; }, 2},
    {"info button shown", [](const PlayerInstance& p) { return p.infoButtonShown; }, 1},
    {"status line shown", [](const PlayerInstance& p) { return p.statusLineShown; }, 1},
    {"score shown", [](const PlayerInstance& p) { return p.pageViewShown; }, 1},
    {"option flag 1", [](const PlayerInstance& p) { return p.optionFlags[0]; }, 1},
    {"option flag 4", [](const PlayerInstance& p) { return p.optionFlags[3]; }, 1},
    {"no cursor", [](const PlayerInstance& p) { return p.optionFlags[4]; }, 0},
    {"bar height 1", [](const PlayerInstance& p) { return p.barHeight; }, 20},
    {"status line height", [](const PlayerInstance& p) { return p.statusLineHeight; }, 20},
    {"bar height 3", [](const PlayerInstance& p) { return p.paneHeights[0]; }, 12},
    {"bar height 4", [](const PlayerInstance& p) { return p.paneHeights[1]; }, 12},
    {"two option flags", [](const PlayerInstance& p) { return p.displayFlagA + p.displayFlagB; }, 2},
    {"karaoke zoom", [](const PlayerInstance& p) { return p.karaokeTextScale; }, 1.2f},
    {"layout code", [](const PlayerInstance& p) { return p.layoutCode; }, 3},
    {"control-bar style", [](const PlayerInstance& p) { return p.barStyle; }, 3},
    {"layout mode", [](const PlayerInstance& p) { return p.layoutMode; }, 1},
    {"tempo", [](const PlayerInstance& p) { return p.tempo; }, 0},
    {"current page", [](const PlayerInstance& p) { return p.currentPage; }, 1},
    {"page count", [](const PlayerInstance& p) { return p.pageCount; }, 0},
    {"layout value", [](const PlayerInstance& p) { return p.layoutValue; }, 1},
    {"button 26 shown", [](const PlayerInstance& p) { return p.button26Shown; }, 1},
    {"zoom", [](const PlayerInstance& p) { return p.zoom; }, 1.0},
    {"view choice", [](const PlayerInstance& p) { return p.viewChoice; }, 1},
    {"remembered view", [](const PlayerInstance& p) { return p.rememberedView; }, -1},
    {"button 12 shown", [](const PlayerInstance& p) { return p.metronomeSlotShown; }, 1},
    {"metronome", [](const PlayerInstance& p) { return p.metronomeOn; }, 0},
    {"count-in measures", [](const PlayerInstance& p) { return p.countInBars; }, 2},
    {"album list options", [](const PlayerInstance& p) { return p.albumListOptions; }, 2},
    {"display option 2", [](const PlayerInstance& p) { return p.displayOptions[1]; }, 1},
    {"two-page display", [](const PlayerInstance& p) { return p.twoPages; }, 0},
    {"display option 4", [](const PlayerInstance& p) { return p.displayOption4; }, 1},
    {"play range first", [](const PlayerInstance& p) { return p.loopStartMeasure; }, -1},
    {"play range last", [](const PlayerInstance& p) { return p.loopEndMeasure; }, -1},
    {"keyboard first octave", [](const PlayerInstance& p) { return p.keyboardPanel.firstOctave; }, 4},
    {"keyboard octaves", [](const PlayerInstance& p) { return p.keyboardPanel.octaveCount; }, 4},
    {"keyboard staff filter", [](const PlayerInstance& p) { return p.keyboardPanel.staffFilter; }, -1},
    {"tips off", [](const PlayerInstance& p) { return p.tipsOff; }, 0},
    {"file available", [](const PlayerInstance& p) { return p.fileAvailable; }, 0},
    {"rotation", [](const PlayerInstance& p) { return p.rotation; }, 0},
};

TEST(PlayerInstanceRecord, EveryDefaultOfTheRecord) {
  PlayerInstance instance{};
  // The null host matters for the language checked below: without a host the record takes the
  // current interface language, while a host pointer makes it 0.
  InitPlayerInstanceRecord(&instance, nullptr);
  for (const DefaultCase& c : kRecordDefaults) {
    // The trace puts the row's field name into a failure message, which would otherwise show only
    // the two numbers. EXPECT lets the remaining rows run after a mismatch.
    SCOPED_TRACE(c.field);
    EXPECT_FLOAT_EQ(c.expected, c.read(instance));
  }
  EXPECT_STREQ("src=", instance.sourceName);
  EXPECT_EQ(GetInterfaceLanguage(), instance.interfaceLanguage);
  EXPECT_EQ(nullptr, instance.document);
}

TEST(PlayerInstanceRecord, TheFourteenColoursInSchemeOrder) {
  PlayerInstance instance{};
  InitPlayerInstanceRecord(&instance, nullptr);
  // The position in this list is the colour's index in the record, so the order is part of the
  // check. Entry 11, 0x808080, is the one the program's own instance replaces with 0x505050.
  const uint32_t expected[kInstanceColourCount] = {0xFFFFEE, 0xE0E0E0, 0x000000, 0xE0E0E0, 0xA0A0A0,
                                                   0xA0A0A0, 0x0000FF, 0xD0D0D0, 0xE0E0E0, 0xD0D0D0,
                                                   0xE0E0E0, 0x808080, 0x00FF80, 0x000000};
  for (int i = 0; i < kInstanceColourCount; ++i) {
    // Several entries are equal (0xE0E0E0 stands at 1, 3, 8 and 10), so the index is needed to
    // tell which one failed.
    SCOPED_TRACE(i);
    EXPECT_TRUE(SameColour(instance.colours[i], expected[i]));
  }
}

TEST(PlayerInstanceRecord, AHostInstanceIsKeptAndImposesItsLanguage) {
  PlayerInstance instance{};
  // The record only has to keep this address, so a plain local variable can stand in for a host
  // object.
  int host = 0;
  InitPlayerInstanceRecord(&instance, &host);
  EXPECT_EQ(&host, instance.hostHandle);
  // The language is 0 here whatever GetInterfaceLanguage would answer, unlike in the record made
  // without a host.
  EXPECT_EQ(0, instance.interfaceLanguage);
}

// Where the program's own instance differs from a host's.
struct ApplicationCase {
  const char* field;
  std::function<double(const PlayerInstance&)> read;
  // The record column is what InitPlayerInstanceRecord alone gives, the application column what
  // InitPlayerInstance leaves in the static instance.
  double record, application;
};

// Rows with equal columns, such as option flag 2, layout mode and zoom, are there on purpose: they
// pin fields that the program's own set-up must leave at the default.
const ApplicationCase kApplicationValues[] = {
    {"info button shown", [](const PlayerInstance& p) { return p.infoButtonShown; }, 1, 0},
    {"tips off", [](const PlayerInstance& p) { return p.tipsOff; }, 0, 1},
    {"the flag after tips off", [](const PlayerInstance& p) { return p.buttonGroupFlags[0]; }, 0, 1},
    {"option flag 1", [](const PlayerInstance& p) { return p.optionFlags[0]; }, 1, 0},
    {"option flag 2", [](const PlayerInstance& p) { return p.optionFlags[1]; }, 1, 1},
    {"option flag 4", [](const PlayerInstance& p) { return p.optionFlags[3]; }, 1, 0},
    {"button 26 shown", [](const PlayerInstance& p) { return p.button26Shown; }, 1, 0},
    {"file available", [](const PlayerInstance& p) { return p.fileAvailable; }, 0, 1},
    {"display option 2", [](const PlayerInstance& p) { return p.displayOptions[1]; }, 1, 1},
    {"display option 4", [](const PlayerInstance& p) { return p.displayOption4; }, 1, 0},
    {"layout mode", [](const PlayerInstance& p) { return p.layoutMode; }, 1, 1},
    {"status line shown", [](const PlayerInstance& p) { return p.statusLineShown; }, 1, 1},
    {"zoom", [](const PlayerInstance& p) { return p.zoom; }, 1, 1},
};

TEST(PlayerInstanceRecord, TheProgramsOwnInstance) {
  // Replaces the alert procedure with one that just returns 0. It is a scoped object, so it stays
  // in force through the disposal at the end of the test.
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
  InitPlayerInstance(nullptr);
  const PlayerInstance& app = *GetStaticPlayerInstance();
  // A fresh record is read beside the static instance, so a changed default fails in the record
  // column and a changed application value in the other.
  PlayerInstance record{};
  InitPlayerInstanceRecord(&record, nullptr);
  for (const ApplicationCase& c : kApplicationValues) {
    SCOPED_TRACE(c.field);
    EXPECT_FLOAT_EQ(c.record, c.read(record));
    EXPECT_FLOAT_EQ(c.application, c.read(app));
  }
  EXPECT_TRUE(SameColour(app.colours[11], 0x505050));
  ASSERT_NE(nullptr, app.hostView);
  // Initialising also makes the static instance the current one, without a separate call.
  EXPECT_EQ(GetStaticPlayerInstance(), GetCurrentPlayerInstance());
  // Colour 11 goes back to the record's default on reset.
  ResetInstanceColours(GetStaticPlayerInstance());
  // The reference taken earlier still refers to the static instance, so it sees the reset colour
  // without being fetched again.
  EXPECT_TRUE(SameColour(app.colours[11], 0x808080));
  DisposeStaticPlayerInstance();
}

TEST(PlayerInstanceRecord, ViewBoundsReachTheHostViewRecord) {
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
  InitPlayerInstance(nullptr);
  // Neither edge starts at 0, so a width or height stored in place of an edge would show: the
  // width is 600 where the right edge is 910, and the height 400 where the bottom is 430.
  const Rect bounds{30, 310, 430, 910};  // top, left, bottom, right
  SetPlayerViewBounds(&bounds);
  const PlayerInstance& app = *GetStaticPlayerInstance();
  EXPECT_EQ(310, app.viewLeft);
  EXPECT_EQ(30, app.viewTop);
  // The right and bottom edges go to the host view record as they were given, while left and top
  // are kept in the instance itself.
  EXPECT_EQ(910, app.hostView->viewRight);
  EXPECT_EQ(430, app.hostView->viewBottom);
  // The clip starts at 0, 0 and not at the view's corner, yet ends at the same bottom and right
  // edges, 430 and 910.
  EXPECT_EQ(0, app.hostView->clip.top);
  EXPECT_EQ(0, app.hostView->clip.left);
  EXPECT_EQ(430, app.hostView->clip.bottom);
  EXPECT_EQ(910, app.hostView->clip.right);
  DisposeStaticPlayerInstance();
}

}  // namespace
