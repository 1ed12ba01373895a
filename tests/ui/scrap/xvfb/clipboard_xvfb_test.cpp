// The layer's clipboard and the X clipboard on the test display (Xvfb, named
// by CAVELO_TEST_DISPLAY): focus moves with xdotool, and xclip stands for
// another program that reads or owns the clipboard. The application is
// deactivated by giving the focus to the root window and activated by giving
// it back to a layer window, so the real event pump runs the exchange.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_init.h"
#include "platform/platform_screens.h"
#include "platform/platform_windows.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/layer_startup.h"
#include "ui/scrap/scrap.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;

using Clock = std::chrono::steady_clock;

// Runs a program with its standard input and output on files ("" leaves them).
pid_t Spawn(const std::vector<std::string>& args, const std::string& input, const std::string& output) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!input.empty()) {
    if (!freopen(input.c_str(), "rb", stdin)) _exit(126);
  }
  if (!output.empty()) {
    if (!freopen(output.c_str(), "wb", stdout)) _exit(126);
  }
  if (!freopen("/dev/null", "wb", stderr)) _exit(126);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

std::string ScrapText(FourCharTag type) {
  Handle out = NewHandleTagged(0, MakeTag("test"));
  const int32_t length = Getscrap(out, type, nullptr);
  std::string data = length > 0 ? std::string(*out, size_t(length)) : std::string{};
  DisposeHandle(out);
  return data;
}

std::string Utf16Bytes(const std::u16string& text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2); }

class XvfbClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "xclip"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the clipboard tests need " << tool << " (scripts/install-deps installs it)";
    display_ = display;
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformInitWindows()) << "cannot open the test display " << display;
    ASSERT_TRUE(InitGraphicsLayer());
    PlatformSetScreensForTesting(nullptr, -1);
    RebuildScreenList();
    InitWindowManager();
    InstallLayerEventHost();
    ResetEventQueue();
    ResetEventPump();
    ResetScrapForTesting();
    const Rect content{100, 100, 200, 300};
    window_ = NewCWindow(nullptr, &content, nullptr, true, 0, kFrontmost, false, 0);
    ASSERT_NE(window_, nullptr);
    SetPortWindowPort(window_);
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    PaintRect(&window_->port.PortRect);
    FlushWindowContents();
    ASSERT_TRUE(RunUntil([&] { return Mapped(); }, 4000));
  }
  void TearDown() override {
    StopOwner();
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    ResetEventPump();
    DisposeScreenList();
    ResetScrapForTesting();
  }

  std::string Env() const { return "DISPLAY=" + display_ + " "; }

  bool RunUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      GetNextEvent(everyEvent, &e);
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    return done();
  }

  std::string XId() const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx",
                  static_cast<unsigned long long>(PlatformX11WindowOf(GetNativePlatformWindow(window_->nativeWindow))));
    return id;
  }
  bool Mapped() { return Shell(Env() + "xwininfo -id " + XId() + " 2>/dev/null").find("IsViewable") != std::string::npos; }

  void Activate() {
    Shell(Env() + "xdotool windowfocus " + XId());
    ASSERT_TRUE(RunUntil([] { return IsApplicationActive(); }, 3000)) << "the layer window never got the focus";
  }
  void Deactivate() {
    const std::string info = Shell(Env() + "xwininfo -root 2>/dev/null");
    const size_t at = info.find("Window id: ");
    ASSERT_NE(at, std::string::npos);
    const std::string root = info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    Shell(Env() + "xdotool windowfocus " + root);
    ASSERT_TRUE(RunUntil([] { return !IsApplicationActive(); }, 3000)) << "the focus never left the layer window";
  }

  // What another program reads from the clipboard; the layer pumps events
  // meanwhile, since it answers the request itself.
  std::string DesktopClipboard() {
    const std::string path = folder_.File("read.txt");
    const pid_t reader = Spawn({"xclip", "-o", "-selection", "clipboard"}, "", path);
    int status = 0;
    bool exited = false;
    RunUntil([&] { return exited = waitpid(reader, &status, WNOHANG) == reader; }, 4000);
    if (!exited) {
      kill(reader, SIGKILL);
      waitpid(reader, &status, 0);
      return "<no answer>";
    }
    return ReadWholeFile(path);
  }

  // Another program takes the clipboard with this text and keeps it until
  // someone else takes it or the test ends.
  // Fails when the program never got the clipboard, or lost it again (xclip
  // ends when another client takes the clipboard from it).
  ::testing::AssertionResult OwnClipboard(const std::string& text) {
    StopOwner();
    const std::string path = folder_.File("owned.txt");
    WriteWholeFile(path, text);
    owner_ = Spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, path, "/dev/null");
    // Owned once a reader gets the text back; the layer may still own it
    // until then, so the reading pumps.
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::string read;
    while ((read = DesktopClipboard()) != text && Clock::now() < end) usleep(20000);
    int status = 0;
    if (waitpid(owner_, &status, WNOHANG) == owner_) {
      owner_ = 0;
      return ::testing::AssertionFailure() << "xclip lost the clipboard (last read \"" << read << "\")";
    }
    if (read != text) return ::testing::AssertionFailure() << "xclip never owned the clipboard: read \"" << read << "\"";
    return ::testing::AssertionSuccess();
  }
  void StopOwner() {
    if (owner_ <= 0) return;
    kill(owner_, SIGTERM);
    int status = 0;
    waitpid(owner_, &status, 0);
    owner_ = 0;
  }

  std::string display_;
  TempFolder folder_;
  WindowRecord* window_ = nullptr;
  pid_t owner_ = 0;
};

TEST_F(XvfbClipboard, LayerTextIsOnTheDesktopClipboardAfterDeactivation) {
  Activate();
  ZeroScrap();
  const std::string unicode = Utf16Bytes(u"Caf\u00E9 \u266B layer");
  Putscrap(5, kScrapTextType, "Caf\x8E ");
  Putscrap(int32_t(unicode.size()), kScrapUnicodeType, unicode.data());
  Deactivate();
  EXPECT_EQ(DesktopClipboard(), "Caf\xC3\xA9 \xE2\x99\xAB layer");
  // And back on activation: the layer reads what it gave the desktop.
  ZeroScrap();
  Activate();
  EXPECT_EQ(ScrapText(kScrapUnicodeType), unicode);
  EXPECT_EQ(ScrapText(kScrapTextType), "Caf\x8E ? layer");

  // Only 'TEXT' (Mac Roman) goes out as its UTF-8 form.
  Activate();
  ZeroScrap();
  Putscrap(7, kScrapTextType, "na\x8Fve !");
  Deactivate();
  EXPECT_EQ(DesktopClipboard(), "na\xC3\xA8ve !");
}

TEST_F(XvfbClipboard, DesktopTextIsOnTheLayerClipboardAfterActivation) {
  Activate();
  ZeroScrap();
  Putscrap(3, kScrapTextType, "old");
  Putscrap(2, kScrapStyleType, "st");
  Deactivate();
  ASSERT_TRUE(OwnClipboard("from the desktop \xC3\xA9"));
  Activate();
  EXPECT_EQ(ScrapText(kScrapUnicodeType), Utf16Bytes(u"from the desktop \u00E9"));
  EXPECT_EQ(ScrapText(kScrapTextType), "from the desktop \x8E");
  EXPECT_EQ(ScrapText(kScrapStyleType), "st");
}

TEST_F(XvfbClipboard, AnEmptyDesktopClipboardLeavesTheLayerClipboardAsItWas) {
  Activate();
  ZeroScrap();
  Putscrap(4, kScrapTextType, "keep");
  Deactivate();
  ASSERT_TRUE(OwnClipboard(""));
  Activate();
  EXPECT_EQ(ScrapText(kScrapTextType), "keep");
  Deactivate();
  // No owner at all: the same.
  ASSERT_TRUE(OwnClipboard("gone soon"));
  StopOwner();
  Activate();
  EXPECT_EQ(ScrapText(kScrapTextType), "keep");
}

}  // namespace
