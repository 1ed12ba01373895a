// A text field on the test display (Xvfb, named by CAVELO_TEST_DISPLAY): a
// plain window holding a text-edit record. xdotool types into it through the
// real event pump, Ctrl-C copies, and xclip, standing for another program,
// reads the desktop clipboard once the application is deactivated.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;

using Clock = std::chrono::steady_clock;

// Forks a child whose stdout goes to the output file and which then becomes xclip. The parent gets
// the pid back at once and has to reap it with waitpid. The child leaves through _exit on failure,
// so it never runs the test program's exit handlers or flushes its copied buffers.
pid_t SpawnReader(const std::string& output) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!freopen(output.c_str(), "wb", stdout)) _exit(126);
  if (!freopen("/dev/null", "wb", stderr)) _exit(126);
  execlp("xclip", "xclip", "-o", "-selection", "clipboard", static_cast<char*>(nullptr));
  // Reached only when execlp fails, for a successful exec does not return.
  _exit(127);
}

// xdotool in the background, so the layer pumps (and drains its 20-event
// queue) while the keys arrive.
pid_t SpawnXdotool(const std::string& display, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Set after the fork, so it changes the child's environment alone. SpawnReader has no such step
  // and relies on the DISPLAY that SetUp exports.
  setenv("DISPLAY", display.c_str(), 1);
  if (!freopen("/dev/null", "wb", stderr)) _exit(126);
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  // execvp wants non-const pointers. They point into args, which stays alive until the exec
  // replaces the process image.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp("xdotool", argv.data());
  _exit(127);
}

class XvfbTextField : public ::testing::Test {
 protected:
  // Skips come before any layer call, so a machine without the display or the tools reports a skip
  // and not a failure. Both environment variables are set before PlatformInitWindows, which opens
  // the display.
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "xclip"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the text field test needs " << tool << " (scripts/install-deps installs it)";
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
    // Rect order is top, left, bottom, right: the content is 300 wide and 80 high, and the field
    // below is 280 by 60 inside it.
    const Rect content{100, 100, 180, 400};
    window_ = NewCWindow(nullptr, &content, nullptr, true, 0, kFrontmost, false, 0);
    ASSERT_NE(window_, nullptr);
    SetPortWindowPort(window_);
    const RGBColor white{65535, 65535, 65535};
    RGBBackColor(&white);
    EraseRect(&window_->port.PortRect);
    const Rect field{10, 10, 70, 290};
    te_ = TENew(&field, &field);
    ASSERT_NE(te_, nullptr);
    FlushWindowContents();
    // X refuses the focus to a window that is not viewable, so the setup waits for the mapping
    // before any test calls Activate.
    ASSERT_TRUE(RunUntil([&] { return Mapped(); }, 4000));
  }
  void TearDown() override {
    // googletest runs TearDown after a skipped or failed SetUp too, so the field may still be null
    // here.
    if (te_) TEDispose(te_);
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    ResetEventPump();
    DisposeScreenList();
    ResetScrapForTesting();
  }
  std::string Env() const { return "DISPLAY=" + display_ + " "; }

  // Pumps events; keys go to the field as a dialog's edit item would get them.
  bool RunUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      if (GetNextEvent(everyEvent, &e) && (e.what == keyDown || e.what == autoKey) && te_) {
        // The low byte of the message holds the character code.
        const int16_t character = static_cast<int16_t>(e.message & 0xFF);
        // The ctrl+c and ctrl+a sent by xdotool are expected here with cmdKey set. A command key
        // with another letter falls through all three branches and types nothing.
        if ((e.modifiers & cmdKey) && (character == 'c' || character == 'C')) {
          TECopy(te_);
        } else if ((e.modifiers & cmdKey) && (character == 'a' || character == 'A')) {
          TESetSelect(0, (*te_)->teLength, te_);
        } else if (!(e.modifiers & cmdKey)) {
          TEKey(character, te_, window_);
        }
        FlushWindowContents();
      }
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
    // RunUntil hands no activate events to the field, so it is activated by hand once the
    // application has the focus.
    TEActivate(te_);
  }
  void Deactivate() {
    const std::string info = Shell(Env() + "xwininfo -root 2>/dev/null");
    const size_t at = info.find("Window id: ");
    ASSERT_NE(at, std::string::npos);
    // "Window id: " is 11 characters long, so the id starts at at + 11 and runs to the next space:
    // "Window id: 0x50d (the root" gives "0x50d".
    const std::string root = info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    Shell(Env() + "xdotool windowfocus " + root);
    ASSERT_TRUE(RunUntil([] { return !IsApplicationActive(); }, 3000)) << "the focus never left the layer window";
  }
  // Runs xdotool with the arguments while pumping, until it ends and done holds.
  bool Drive(const std::vector<std::string>& args, const std::function<bool()>& done) {
    const pid_t tool = SpawnXdotool(display_, args);
    int status = 0;
    bool exited = false;
    const bool ok = RunUntil([&] {
      // Once the child is reaped its pid must not be waited for again, as waitpid would then fail;
      // the flag stops further calls.
      if (!exited) exited = waitpid(tool, &status, WNOHANG) == tool;
      // The end of xdotool is not enough, since its last keys may still be on their way through
      // the event queue.
      return exited && done();
    }, 5000);
    if (!exited) {
      // After a timeout the child is killed and then reaped with a blocking wait, so no process
      // outlives the call.
      kill(tool, SIGKILL);
      waitpid(tool, &status, 0);
    }
    return ok;
  }
  // hText is a handle, hence the double dereference, and the length comes from teLength and not
  // from a terminator.
  std::string FieldText() const { return std::string(*(*te_)->hText, static_cast<size_t>((*te_)->teLength)); }
  std::string DesktopClipboard() {
    const std::string path = folder_.File("read.txt");
    const pid_t reader = SpawnReader(path);
    int status = 0;
    bool exited = false;
    // An X selection is served by the program that owns it, so this process has to keep pumping
    // while xclip waits for its answer. A plain blocking wait could leave both sides waiting.
    RunUntil([&] { return exited = waitpid(reader, &status, WNOHANG) == reader; }, 4000);
    if (!exited) {
      kill(reader, SIGKILL);
      waitpid(reader, &status, 0);
      // A marker distinct from the empty string, so a reader that hangs is not mistaken for an
      // empty clipboard.
      return "<no answer>";
    }
    return ReadWholeFile(path);
  }

  std::string display_;
  TempFolder folder_;
  WindowRecord* window_ = nullptr;
  TEHandle te_ = nullptr;
};

TEST_F(XvfbTextField, TypedTextCopiedWithCtrlCReachesTheDesktopClipboard) {
  Activate();
  const std::string typed = "Hello field 42";
  // A key at a time, each waited for: a busy machine can otherwise deliver
  // the whole word at once, past what the event queue keeps of input.
  std::string sofar;
  for (const char c : typed) {
    sofar += c;
    ASSERT_TRUE(Drive({"type", std::string(1, c)}, [&] { return FieldText() == sofar; }))
        << "the field holds [" << FieldText() << "], not [" << sofar << "]";
  }
  // The two backspaces remove "42" and leave the space before it, so the expected text ends in a
  // blank.
  ASSERT_TRUE(Drive({"key", "--delay", "15", "BackSpace", "BackSpace"}, [&] { return FieldText() == "Hello field "; }))
      << "[" << FieldText() << "]";
  // SetUp emptied the scrap, so a count above zero can only come from this copy. The selection
  // must span the whole field as well, which shows that ctrl+a was handled.
  ASSERT_TRUE(Drive({"key", "--delay", "15", "ctrl+a", "ctrl+c"}, [&] {
    return GetScrapCount() > 0 && (*te_)->selStart == 0 && (*te_)->selEnd == (*te_)->teLength;
  }));
  Deactivate();
  EXPECT_EQ(DesktopClipboard(), "Hello field ");
}

}  // namespace
