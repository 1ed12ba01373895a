// The settings dialog on the test X server: its look in English and French
// against the reviewed references, and its items read back into settings.
// Skipped without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/host/host_procs.h"
#include "foundation/resources/resource_file.h"
#include "graphics/graphics_init.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "player/window/audio_settings.h"
#include "player/window/dialog_item_helpers.h"
#include "platform/platform_audio.h"
#include "playback/devices/digital_device.h"
#include "playback/devices/digital_output.h"
#include "playback/instruments.h"
#include "playback/playback_fixture.h"
#include "playback/transport.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/render/output_config.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/mouse.h"
#include "ui/layer_startup.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

#ifndef CAVELO_TEST_FIXTURES
#define CAVELO_TEST_FIXTURES "."
#endif
#ifndef CAVELO_APP_DIR
#define CAVELO_APP_DIR "."
#endif

namespace {

using xvfb_tools::HaveTool;
using xvfb_tools::Image;
using xvfb_tools::ReadPng;
using xvfb_tools::Shell;

bool Close(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class XvfbAudioSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set";
    for (const char* tool : {"xwininfo", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the dialog tests need " << tool;
    display_ = display;
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformInitWindows()) << "cannot open the test display " << display;
    ASSERT_TRUE(InitGraphicsLayer());
    PlatformSetScreensForTesting(nullptr, -1);
    RebuildScreenList();
    InitWindowManager();
    InitControlManager();
    InstallLayerEventHost();
    ResetEventQueue();
    InitDialogs();
    if (FoundationHostTable().IsInstalled()) FoundationHostTable().Uninstall();
    FoundationHostProcs foundation;
    foundation.Button = LayerButton;
    foundation.GetMouse = LayerGetMouse;
    InstallFoundationHostProcs(foundation);
    resources_ = OpenResFileAtPath(CAVELO_APP_DIR "/Cavelo Player.rsr");
    ASSERT_GT(resources_, 0) << "the staged program resources";
  }
  void TearDown() override {
    if (dialog_) DisposeDialog(dialog_);
    if (resources_ > 0) CloseResFile(resources_);
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
    if (FoundationHostTable().IsInstalled()) FoundationHostTable().Uninstall();
  }
  std::string Env() const { return "DISPLAY=" + display_ + " "; }
  std::string XId() const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx",
                  static_cast<unsigned long long>(
                      PlatformX11WindowOf(GetNativePlatformWindow(GetDialogWindow(dialog_)->nativeWindow))));
    return id;
  }
  bool Mapped() { return Shell(Env() + "xwininfo -id " + XId() + " 2>/dev/null").find("IsViewable") != std::string::npos; }
  // Shown and drawn, then the window's content against the reference.
  void ExpectLooksLike(const std::string& name) {
    ShowWindow(GetDialogWindow(dialog_));
    DrawDialog(dialog_);
    Rect content{};
    GetWindowContentRect(GetDialogWindow(dialog_), &content);
    const int w = content.right - content.left, h = content.bottom - content.top;
    Image shot;
    bool ready = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready && std::chrono::steady_clock::now() < end) {
      EventRecord e{};
      GetNextEvent(everyEvent, &e);
      DrawDialog(dialog_);
      FlushWindowContents();
      if (Mapped()) {
        shot = ReadPng(Screenshot());
        // The row-height bar's dark grey is on the screen.
        Rect bar;
        GetDialogItemRect(dialog_, kSettingsRowHeight, &bar);
        ready = shot.width > 0 && Close(shot.At(content.left + bar.left + 1, content.top + bar.top + 1), 0x404040, 16);
      }
      WaitForNativeEvent(3);
    }
    ASSERT_TRUE(ready) << "the dialog reached the screen";
    std::vector<uint32_t> crop;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) crop.push_back(0xFF000000u | shot.At(content.left + x, content.top + y));
    const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/" + name;
    if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
      ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.data()), w, h, w * 4));
    }
    const Image expected = ReadPng(reference);
    ASSERT_EQ(expected.width, w) << reference;
    ASSERT_EQ(expected.height, h);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bad += Close(crop[static_cast<size_t>(y) * w + x], expected.At(x, y)) ? 0 : 1;
    EXPECT_LT(bad, w * h / 100) << "pixels that differ from the reference";
  }
  std::string Screenshot() {
    const std::string path = folder_.File("screen.png");
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    return path;
  }

  std::string display_;
  TempFolder folder_;
  int16_t resources_ = 0;
  DialogRecord* dialog_ = nullptr;
};

DigitalSettings Shown() {
  DigitalSettings s;
  s.pauseBetweenTunes = 2;
  s.autoStart = 1;
  s.rowHeight = 19;
  s.rightHandColour = 0x00A000;
  return s;
}

// Reviewed: title, language pop-up, the four text fields with their labels,
// five check boxes (auto-start checked), the row-height bar with its green
// thumb near the middle, Cancel and OK; every text in the dialog's language.
TEST_F(XvfbAudioSettings, TheDialogInEnglishLooksLikeItsReference) {
  dialog_ = NewAudioSettingsDialog(1);
  ASSERT_NE(nullptr, dialog_);
  FillAudioSettingsDialog(dialog_, Shown());
  ExpectLooksLike("audio-settings-english.png");
}

TEST_F(XvfbAudioSettings, TheDialogInFrenchLooksLikeItsReference) {
  dialog_ = NewAudioSettingsDialog(0);
  ASSERT_NE(nullptr, dialog_);
  FillAudioSettingsDialog(dialog_, Shown());
  ExpectLooksLike("audio-settings-french.png");
}

TEST_F(XvfbAudioSettings, ItemsAreReadBackAndALanguageWithoutItsDialogGetsEnglish) {
  dialog_ = NewAudioSettingsDialog(5);
  ASSERT_NE(nullptr, dialog_) << "the fallback dialog";
  char text[256] = "";
  GetDialogItemString(dialog_, kSettingsTitle, text);
  EXPECT_STREQ("Audio settings", text);
  DigitalSettings s = Shown();
  FillAudioSettingsDialog(dialog_, s);
  int16_t language = 1;
  HandleAudioSettingsItem(dialog_, kSettingsAutoStart, &s, &language);
  HandleAudioSettingsItem(dialog_, kSettingsPageByPage, &s, &language);
  // The language pop-up, driven by its keys: three steps down from the top
  // to its third language, German, and Return; then Escape, which chooses
  // nothing.
  auto key = [](uint8_t c, uint8_t code) {
    EventQueueElement* element = nullptr;
    PPostEvent(keyDown, static_cast<uint64_t>(code) << 8 | c, &element);
    ASSERT_NE(element, nullptr);
    element->modifiers = activeFlag;
  };
  for (int i = 0; i < 3; ++i) key(0x1F, 0x7D);
  key('\r', 0x24);
  HandleAudioSettingsItem(dialog_, kSettingsLanguage, &s, &language);
  EXPECT_EQ(3, language) << "German chosen";
  key(0x1B, 0x35);
  HandleAudioSettingsItem(dialog_, kSettingsLanguage, &s, &language);
  EXPECT_EQ(3, language) << "Escape keeps it";
  PutDialogItemString(dialog_, kSettingsLeftColour, "123456");
  PutDialogItemString(dialog_, kSettingsPause, "7");
  DigitalSettings back;
  ReadAudioSettingsDialog(dialog_, &back);
  EXPECT_EQ(0, back.autoStart);
  EXPECT_EQ(1, back.scrollPageByPage);
  EXPECT_EQ(0x123456, back.leftHandColour);
  EXPECT_EQ(0x00A000, back.rightHandColour);
  EXPECT_EQ(7, back.pauseBetweenTunes);
  EXPECT_EQ(19, back.rowHeight);
}

// OK in the running dialog: a digit typed into the focused field and Return.
// The choice and the file's rate are written to the user's file; a restart
// (the options forgotten, read again) brings both back, and the next output
// opens at the file's 22 050 Hz.
TEST_F(XvfbAudioSettings, OkWritesTheChoicesThatARestartReadsBack) {
  ScopedEnv config("XDG_CONFIG_HOME", folder_.File("config"));
  ResetApplicationFoldersForTesting();
  const std::string prefs = GetPreferencesFolderPath();
  ASSERT_FALSE(prefs.empty());
  WriteWholeFile(prefs + "/PlayerDgit.cfg", "DebugCfgDigit\n\tSampleRate 32000\n\tDelaiEntreMorceaux 0\nFinCfgDigit\n");
  LoadPlayerDigitalOptions();
  ASSERT_EQ(22050, PlayerDigitalSettings().sampleRateHz);
  for (const uint8_t c : {uint8_t{'4'}, uint8_t{'\r'}}) {
    EventQueueElement* element = nullptr;
    PPostEvent(keyDown, static_cast<uint64_t>(c == '\r' ? 0x24 : 0x15) << 8 | c, &element);
    ASSERT_NE(element, nullptr);
    element->modifiers = activeFlag;
  }
  ASSERT_TRUE(WriteDigitalOutputConfig()) << "Return is OK";
  const DigitalSettings chosen = PlayerDigitalSettings();
  EXPECT_EQ(4, chosen.pauseBetweenTunes) << "the digit went into the pause field";
  const std::string written = ReadWholeFile(prefs + "/PlayerDgit.cfg");
  EXPECT_NE(written.find("SampleRate 22050"), std::string::npos) << written;

  // The restart.
  PlayerDigitalSettings() = DigitalSettings{};
  GetDigitalOutputConfig().RateCode = EncodeSampleRate(44100);
  ResetApplicationFoldersForTesting();
  LoadPlayerDigitalOptions();
  EXPECT_EQ(chosen, PlayerDigitalSettings());
  EXPECT_EQ(EncodeSampleRate(22050), GetDigitalOutputConfig().RateCode);

  // The next output opens at the configured rate (its file says so); 44 100
  // after, so that a rate left over from the first would show.
  const bool external = IsAudioOutputExternal();
  for (const int32_t hz : {22050, 44100}) {
    const std::string wav = folder_.File("out" + std::to_string(hz) + ".wav");
    GetDigitalOutputConfig().RateCode = EncodeSampleRate(hz);
    SetAudioOutputExternal(false);
    SetOfflineAudioSink(wav.c_str());
    ASSERT_EQ(1, StartDigitalOutput(nullptr, &GetDigitalOutputConfig())) << hz;
    EXPECT_EQ(hz, GetOutputSampleRate());
    ResumeDigitalOutput();
    const int64_t slot = RenderSideConfig().SlotBytes;
    EXPECT_EQ(PumpOfflineAudio(slot), slot);
    StopDigitalOutput(1);
    SetOfflineAudioSink(nullptr);
    const std::string bytes = ReadWholeFile(wav);
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(hz, static_cast<uint8_t>(bytes[24]) | static_cast<uint8_t>(bytes[25]) << 8 |
                      static_cast<uint8_t>(bytes[26]) << 16) << "the file's rate";
  }
  SetAudioOutputExternal(external);
  PlayerDigitalSettings() = DigitalSettings{};
  ApplyDigitalSettings(DigitalSettings{}, &GetDigitalOutputConfig());
  ResetApplicationFoldersForTesting();
}

// A tune of one second: four eighth notes at 120 on a looped sine, each
// decaying to silence before the next ends.
class OneSecondTune {
 public:
  OneSecondTune() : score_(1, 1, 120), devices_({.InstallDigitalDevice = InstallDigitalDevice}) {
    InstallPlaybackLayerOnce();
    constexpr int32_t kEighth = 40320 / 2;
    for (int k = 0; k < 4; ++k) score_.Note(score_.staff(0), k * kEighth, 69 + 2 * k, kEighth);
    score_.Refresh();
    InstrumentRecord* r = GetScoreInstrument(score_.score(), (*score_.staff(0))->instrumentIndex);
    r->deviceKind = MakeTag("exmo");
    InstrumentSounds* sounds = GetInstrumentSounds(r, true);
    sounds->OwnSamples = 1;
    Handle block = NewSampleBlock(44000, 16, RateCodeFromHz(44000));
    auto* data = static_cast<int16_t*>(SampleBlockData(block));
    for (int i = 0; i <= 44000; ++i) data[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * i / 100.0)));
    SampleBlock* h = SampleBlockHeaderOf(block);
    h->rootKey = 69;
    h->highestKey = 127;
    h->loopStart = 100;
    h->loopEnd = 44000;
    sounds->SourceSamples[0] = block;
    sounds->Template.Zones[0].AttackRate = 9999;
    sounds->Template.Zones[0].DecayRate = 800;
    sounds->Template.Zones[0].ReleaseRate = 32767;
    sounds->Template.MiddleVelocity = 127;
    SetAudioOutputExternal(false);
  }
  ~OneSecondTune() { SetAudioOutputExternal(true); }
  ScoreHandle score() { return score_.score(); }

 private:
  PlaybackScore score_;
  ScopedPlaybackDevices devices_;
};

// Bytes from the first to the last loud sample of a capture of 16-bit
// stereo frames: the tune's extent, whatever silence the device wrote
// before and after it.
int64_t LoudBytes(const std::string& capture) {
  const auto* s = reinterpret_cast<const int16_t*>(capture.data());
  const int64_t n = static_cast<int64_t>(capture.size() / 4) * 2;
  int64_t first = -1, last = -1;
  for (int64_t i = 0; i < n; ++i)
    if (s[i] > 256 || s[i] < -256) {
      if (first < 0) first = i;
      last = i;
    }
  return first < 0 ? 0 : (last / 2 - first / 2 + 1) * 4;
}

// OK in the running dialog with the settings at 22 050 Hz while the output
// runs at 44 100 (and the other way round): the output is opened again at
// the settings' rate, and the same tune played through the system's audio
// device (SDL's disk driver) then fills half the bytes it fills at 44 100.
TEST_F(XvfbAudioSettings, OkAtAnotherRateReopensTheOutput) {
  ScopedEnv config("XDG_CONFIG_HOME", folder_.File("config"));
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ResetApplicationFoldersForTesting();
  const bool external = IsAudioOutputExternal();
  StopDigitalOutput(1);  // the next device opens on the disk driver
  OneSecondTune tune;
  std::vector<int64_t> loud;
  for (const int32_t hz : {44100, 22050}) {
    const int32_t other = hz == 44100 ? 22050 : 44100;
    WriteWholeFile(GetPreferencesFolderPath() + "/PlayerDgit.cfg",
                   "DebugCfgDigit\n\tSampleRate " + std::to_string(hz) + "\nFinCfgDigit\n");
    LoadPlayerDigitalOptions();
    ASSERT_EQ(hz, PlayerDigitalSettings().sampleRateHz);
    // The output running at the other rate when the dialog opens.
    GetDigitalOutputConfig().RateCode = EncodeSampleRate(other);
    {
      ScopedEnv file("SDL_DISKAUDIOFILE", folder_.File("before.raw"));
      ASSERT_TRUE(StartPlayback(tune.score(), 1)) << hz;
      ResumeDigitalOutput();
      ASSERT_EQ(other, GetOutputSampleRate());
    }
    const std::string capture = folder_.File("capture" + std::to_string(hz) + ".raw");
    ScopedEnv file("SDL_DISKAUDIOFILE", capture);
    EventQueueElement* element = nullptr;
    PPostEvent(keyDown, static_cast<uint64_t>(0x24) << 8 | '\r', &element);
    ASSERT_NE(element, nullptr);
    element->modifiers = activeFlag;
    ASSERT_TRUE(WriteDigitalOutputConfig()) << "Return is OK";
    ASSERT_EQ(EncodeSampleRate(hz), GetDigitalOutputConfig().RateCode);

    ASSERT_TRUE(StartPlayback(tune.score(), 1)) << hz;
    ResumeDigitalOutput();
    EXPECT_EQ(hz, GetOutputSampleRate());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!IsPlayEndReached() && std::chrono::steady_clock::now() < end) usleep(5000);
    EXPECT_TRUE(IsPlayEndReached()) << hz;
    usleep(300000);  // the last decay and the device's buffers reach the file
    StopPlayback(1);
    StopDigitalOutput(1);
    loud.push_back(LoudBytes(ReadWholeFile(capture)));
  }
  SetAudioOutputExternal(external);
  ASSERT_GT(loud[0], 44100 * 4 / 2) << "the tune was heard at 44 100 Hz";
  // Half the bytes, within one chunk of 44 100 Hz frames.
  EXPECT_NEAR(static_cast<double>(loud[1]) * 2, static_cast<double>(loud[0]), ChunkFramesForRate(44100) * 4.0)
      << loud[0] << " bytes at 44 100 Hz, " << loud[1] << " at 22 050 Hz";
  PlayerDigitalSettings() = DigitalSettings{};
  ApplyDigitalSettings(DigitalSettings{}, &GetDigitalOutputConfig());
  ResetApplicationFoldersForTesting();
}

}  // namespace
