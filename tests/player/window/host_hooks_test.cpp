#include "player/window/host_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/folders.h"
#include "foundation/host/file_panels.h"
#include "foundation/host/host_procs.h"
#include "graphics/graphics_port.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "graphics/pixels/screens.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/windows/window_fixture.h"
#include "playback/playback_host.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "synth/effects/master_effects.h"
#include "ui/menus/menu_manager.h"

namespace {

TEST(PlayerHostHooks, TheHistorySlotsAreThePlayers) {
  ScopedPlaybackHost keep({});
  ScopedFoundationHost keepFoundation({});
  PlaybackHostTable().Uninstall();
  InstallPlayerHostHooks();
  const PlaybackHostProcs& procs = PlaybackHost();
  EXPECT_EQ(&ResetPlaybackHistory, procs.ResetPlaybackHistory);
  EXPECT_EQ(&FreePlaybackHistory, procs.FreePlaybackHistory);
  EXPECT_EQ(&RecordPlaybackHistory, procs.RecordPlaybackHistory);
  EXPECT_EQ(&GetAudiblePlayPosition, procs.GetAudiblePlayPosition);
  ASSERT_NE(nullptr, procs.AlertMessage);
  procs.AlertMessage("not shown");  // the player shows engine messages nowhere
  EXPECT_NE(nullptr, procs.GetChordTones);
  EXPECT_NE(nullptr, FoundationHost().PlayerDebugLog);
}

// A folder copy asked to rebuild printable help splits the copied combined
// file into its pages through the player's builder.
TEST(PlayerHostHooks, TheHelpCopySlotBuildsThePages) {
  ScopedPlaybackHost keep({});
  ScopedFoundationHost keepFoundation({});
  ScopedFileHost keepFiles({});
  PlaybackHostTable().Uninstall();
  InstallPlayerHostHooks();
  ASSERT_NE(nullptr, FileHost().BuildHelpPages);
  TempFolder folder;
  const std::string source = folder.File("from");
  std::filesystem::create_directories(source + "/english");
  std::filesystem::create_directories(source + "/templates");
  WriteWholeFile(source + "/templates/template.htm", "<html>$$TITLE$$:$$CONTENT$$</html>");
  WriteWholeFile(source + "/english/printable.htm", "<!--|index.htm|Index|\tthe text|br\t<!--ENDPAGE-->");
  // The template already in place: the copy's order within a folder is the
  // file system's.
  std::filesystem::create_directories(folder.File("to/templates"));
  WriteWholeFile(folder.File("to/templates/template.htm"), "<html>$$TITLE$$:$$CONTENT$$</html>");
  ASSERT_EQ(1, CopyFolderTree(source.c_str(), folder.File("to").c_str(), 1));
  EXPECT_EQ("<html>Index:>the text<br></html>", ReadWholeFile(folder.File("to/english/index.htm")));
  // Without the flag the combined file is only copied.
  ASSERT_EQ(1, CopyFolderTree(source.c_str(), folder.File("plain").c_str(), 0));
  EXPECT_TRUE(std::filesystem::exists(folder.File("plain/english/printable.htm")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("plain/english/index.htm")));
}

// A resumed document takes the player's volume through the instance that
// holds it; the start keeps the player's current port.
TEST(PlayerHostHooks, TheResumeSlotsActOnThePlayersState) {
  ScopedPlaybackHost keep({});
  ScopedFoundationHost keepFoundation({});
  PlaybackHostTable().Uninstall();
  InstallPlayerHostHooks();
  const PlaybackHostProcs& procs = PlaybackHost();
  ASSERT_NE(nullptr, procs.ApplyPlayerVolume);
  ScoreBuilder b;
  ScoreBuilder other;
  PlayerInstance instance{};
  InitPlayerInstanceRecord(&instance, nullptr);
  instance.document = b.document();
  instance.baseVolume = 100;
  const MasterEffectSettings* had = GetMasterEffectSettings();
  const MasterEffectSettings savedSettings = had ? *had : MasterEffectSettings{};
  MasterEffectSettings start;
  start.masterVolume = 90;
  SetMasterEffectSettings(&start);
  PlayerInstance* const savedPlaying = PlayingInstance;
  const int16_t savedVolume = PlayerVolume;
  PlayingInstance = &instance;
  PlayerVolume = 50;
  procs.ApplyPlayerVolume(other.document());  // no instance holds it: nothing changes
  EXPECT_EQ(90, GetMasterEffectSettings()->masterVolume);
  procs.ApplyPlayerVolume(b.document());
  EXPECT_EQ(50, GetMasterEffectSettings()->masterVolume);  // base volume 100 at 50 %
  PlayingInstance = savedPlaying;
  PlayerVolume = savedVolume;
  SetMasterEffectSettings(had ? &savedSettings : nullptr);

  ASSERT_NE(nullptr, procs.SaveCurrentPort);
  ASSERT_NE(nullptr, procs.RestoreCurrentPort);
  GraphicsPort* was = nullptr;
  GetGWorld(&was);
  GraphicsPort* mine = CreateNewPort();
  GraphicsPort* drawnIn = CreateNewPort();
  SetGWorld(mine);
  void* saved = procs.SaveCurrentPort();
  SetGWorld(drawnIn);
  procs.RestoreCurrentPort(saved);
  GraphicsPort* now = nullptr;
  GetGWorld(&now);
  EXPECT_EQ(mine, now);
  SetGWorld(was);
  DisposePort(drawnIn);
  DisposePort(mine);
}

class SoundBaseSplash : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitDialogs();
  }
  // A base's main file: 'DLOG' 0 over 'DITL' 0, whose one item is a static
  // text (10, 10)-(30, 200), unless asked for without.
  int16_t OpenMainFile(bool withSplash) {
    auto be16 = [](std::string& b, int v) {
      b += static_cast<char>((v >> 8) & 0xFF);
      b += static_cast<char>(v & 0xFF);
    };
    std::string dlog;
    for (int v : {100, 100, 140, 320, 1}) be16(dlog, v);  // bounds, then the frame kind
    dlog += std::string("\0\0\0\0", 4);                 // not visible, no close box
    dlog += std::string(4, '\0');                          // refCon
    be16(dlog, 0);                                         // the item list's id
    dlog += '\0';                                          // no title
    std::string ditl;
    be16(ditl, 0);  // one item
    ditl += std::string(4, '\0');
    for (int v : {10, 10, 30, 200}) be16(ditl, v);
    ditl += static_cast<char>(8 | 128);
    ditl += '\0';
    std::vector<TestResource> resources{{MakeTag("STRc"), 1000, "1.0.0"}};
    if (withSplash) {
      resources.push_back({MakeTag("DLOG"), 0, dlog});
      resources.push_back({MakeTag("DITL"), 0, ditl});
    }
    app_.Write("Velk.rsr", ResourceBytes(resources).Done());
    return OpenResFileAtPath(app_.File("Velk.rsr").c_str());
  }
  PrivateAppFolder app_;
};

// The splash comes up at once, without the theme's opening effect, with the
// version drawn into its first item; closing disposes of it.
TEST_F(SoundBaseSplash, ShownWithoutThemeEffectsAndTheVersionInItsFirstItem) {
  const int16_t file = OpenMainFile(true);
  ASSERT_GT(file, 0);
  const int16_t before = CurResFile();
  void* splash = ShowSoundBaseSplash(file, "2.5.1");
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(CurResFile(), before);
  auto* dialog = static_cast<DialogRecord*>(splash);
  WindowRecord* window = GetDialogWindow(dialog);
  EXPECT_EQ(window->noAnimation, 1);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(FrontWindow(), window);
  // Ink of the version (black and white copies) inside the item, at its baseline.
  GraphicsPort* port = GetDialogPort(dialog);
  const int32_t s = GetPortPixelScale(port);
  int32_t dark = 0;
  for (int32_t v = 14 * s; v < 30 * s; ++v)
    for (int32_t h = 10 * s; h < 60 * s; ++h) {
      uint32_t w;
      std::memcpy(&w, port->PixelBase + static_cast<size_t>(v) * port->PortBits.rowBytes + static_cast<size_t>(h) * 4, 4);
      if ((w & 0xFF) < 0x40) ++dark;
    }
  EXPECT_GT(dark, 0);
  // Started long enough ago: closing does not wait.
  CloseSoundBaseSplash(splash, TickCount() - 30);
  EXPECT_NE(FrontWindow(), window);
  CloseResFile(file);
}

TEST_F(SoundBaseSplash, AMainFileWithoutOneShowsNothing) {
  const int16_t file = OpenMainFile(false);
  ASSERT_GT(file, 0);
  EXPECT_EQ(ShowSoundBaseSplash(file, "1.0.0"), nullptr);
  EXPECT_EQ(FrontWindow(), nullptr);
  CloseResFile(file);
}

TEST(PlayerHostHooks, AConfirmationIsAskedAndAnsweredNo) {
  AlertRecorder alerts;
  EXPECT_EQ(0, AskConfirmationNumber(7));
  ASSERT_EQ(1u, alerts.errorAlerts.size());
  EXPECT_EQ("Confirmation #7", alerts.errorAlerts[0]);
}

TEST(PlayerHostHooks, ContentEndIgnoresKind4Staves) {
  ScoreBuilder b;
  b.Measures(8);
  StaffHandle shortStaff = b.AddStaff();
  StaffHandle longStaff = b.AddStaff(4);
  b.Note(shortStaff, 0, 60, 40320);
  b.Note(longStaff, 0, 60, 40320 * 6);
  b.Refresh();
  EXPECT_EQ(GetStaffEndTime(shortStaff, true) - 2, GetScoreContentEnd(b.score()));
  EXPECT_LT(GetScoreContentEnd(b.score()), GetStaffEndTime(longStaff, true) - 2);
  ScoreBuilder empty;
  EXPECT_EQ(0, GetScoreContentEnd(empty.score()));
}

TEST(PlayerHostHooks, MenuItemTextIsTakenLiterally) {
  MenuHandle menu = NewMenu(901, "Test");
  // Separators and metacharacters inside the text (the layer reads
  // metacharacters only at an item's start).
  const char* texts[] = {"Tune; one", "Part (2)", "A/B", "x!mark", "a<B"};
  for (const char* text : texts) AppendMenuItemText(menu, text);
  AppendMenuItemChecked(menu, "Checked;", true);
  ASSERT_EQ(6, CountMenuItems(menu));
  for (int16_t i = 0; i < 5; ++i) {
    char item[256];
    GetMenuItemText(menu, static_cast<int16_t>(i + 1), item);
    EXPECT_STREQ(texts[i], item);
  }
  char last[256];
  GetMenuItemText(menu, 6, last);
  EXPECT_STREQ("Checked;", last);
  DisposeMenu(menu);
}

struct Walk {
  std::vector<int8_t> pitches;
  bool insert = false;
  int32_t staffCalls = 0;
};

int32_t RecordSymbol(ScoreHandle, StaffHandle staff, int32_t index, void* data) {
  Walk& walk = *static_cast<Walk*>(data);
  walk.pitches.push_back((*(*staff)->symbols)[index].pitch);
  if (walk.insert && walk.pitches.size() == 2) {
    // A new symbol before the current one, not visited.
    StaffSymbol added = MakeNote(40, 40320);
    InsertSymbolAtTime(staff, &added, 0, false);
  }
  return 1;
}

int32_t CountStaff(ScoreHandle, StaffHandle, void* data) {
  ++static_cast<Walk*>(data)->staffCalls;
  return 0;
}

TEST(PlayerHostHooks, EachSelectedSymbolOnceEvenWhenTheProcedureInserts) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320).Note(staff, 40320, 62, 40320).Note(staff, 80640, 64, 40320);
  b.Refresh();
  (*b.score())->selFirstStaff = 0;
  (*b.score())->selLastStaff = 0;
  const int32_t before = (*staff)->symbolCount;

  Walk plain;
  EXPECT_EQ(1, ForEachSelectedSymbol(b.score(), RecordSymbol, CountStaff, &plain, false, 0));
  EXPECT_EQ(static_cast<size_t>(before), plain.pitches.size());
  EXPECT_EQ(1, plain.staffCalls);

  Walk once;
  once.insert = true;
  ForEachSelectedSymbol(b.score(), RecordSymbol, CountStaff, &once, true, 0);
  // Every symbol once: the ones there before, and the one inserted.
  EXPECT_EQ(static_cast<size_t>(before) + 1, once.pitches.size());
  EXPECT_EQ(before + 1, (*staff)->symbolCount);

  // A selection that ends before it starts walks nothing.
  (*b.score())->selFirstStaff = 1;
  (*b.score())->selLastStaff = 0;
  Walk none;
  EXPECT_EQ(0, ForEachSelectedSymbol(b.score(), RecordSymbol, CountStaff, &none, false, 0));
  EXPECT_TRUE(none.pitches.empty());
}

}  // namespace
