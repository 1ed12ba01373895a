/*
 * Passes open and print requests to the running program through a small text file. A starting
 * process can hand its files over by appending lines to that file and waking the program that
 * holds the claim. The running program reads the file, keeps the parsed requests in gHeld and
 * posts them to the event queue as room allows. WriteAppPathCommandFile sets the code that goes
 * into both file names, so it has to run before the launcher's file is read under a code.
 */
#include "ui/events/command_files.h"

#include <cstring>
#include <deque>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/request_files.h"
#include "foundation/files/single_instance.h"
#include "foundation/files/xdg_folders.h"
#include "foundation/host/error_report.h"
#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"
#include "ui/events/high_level_events.h"

namespace {

std::string CommandFileCode;

// Requests read but not yet posted: the queue holds 20 events, a command
// file may hold more lines.
struct HeldRequest {
  uint32_t code;
  std::string path;
};
std::deque<HeldRequest> gHeld;
constexpr int kMaxQueuedRequests = 16;  // room kept for quit, menu and input events

int CountQueuedHighLevelEvents() {
  EventRecord queued[kEventQueueSlots];
  const int count = CopyQueuedEvents(queued, kEventQueueSlots);
  int highLevel = 0;
  for (int i = 0; i < count && i < kEventQueueSlots; ++i)
    if (queued[i].what == kHighLevelEvent) ++highLevel;
  return highLevel;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the command file: a word, blanks, then the path to the end of
// the line. A line over 1023 bytes, or a path holding a control character,
// is refused whole: a cut or split path would name another file.
void DispatchLine(const std::string& line) {
  if (line.empty()) return;
  if (line.size() > kMaxCommandLineBytes) {
    WriteLogLine("Command file: a line of %zu bytes is refused", line.size());
    return;
  }
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  const size_t wordStart = at;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  const std::string word = line.substr(wordStart, at - wordStart);
  while (at < line.size() && IsBlank(line[at])) ++at;
  // For "open  /a/My File.txt" the word is "open" and the path "/a/My File.txt": blanks inside the
  // path and at its end are kept.
  const std::string path = line.substr(at);
  if (path.empty()) return;
  uint32_t code = 0;
  if (word == "open") code = kOpenDocumentEventCode;
  else if (word == "print") code = kPrintDocumentEventCode;
  else return;
  if (!IsAcceptableRequestPath(path.c_str())) {
    WriteLogLine("Command file: a path with a control character is refused");
    return;
  }
  gHeld.push_back({code, path});
}

}  // namespace

std::string GetCommandFileFolder() {
  const std::string config = GetXdgFolder(XdgFolder::ConfigHome);
  if (config.empty()) return {};
  return EnsurePrivateUserFolder(config + "/VantrelManager");
}

std::string GetAppPathCommandFileName() {
  const std::string folder = GetCommandFileFolder();
  return folder.empty() ? std::string{} : folder + "/VantrelManagerApp" + CommandFileCode + ".cmd";
}

std::string GetLauncherCommandFileName() {
  const std::string folder = GetCommandFileFolder();
  return folder.empty() ? std::string{} : folder + "/VantrelManager" + CommandFileCode + ".cmd";
}

void WriteAppPathCommandFile(const char* code) {
  // Set before the name is built from it, and kept even when the write fails, because the launcher
  // file's name uses it too.
  CommandFileCode.assign(code ? code : "");
  if (CommandFileCode.size() > kMaxCommandFileCode) CommandFileCode.resize(kMaxCommandFileCode);
  const std::string name = GetAppPathCommandFileName();
  if (name.empty()) return;
  char bundle[1024];
  if (!GetAppBundlePathNoExt(bundle, sizeof bundle)) return;
  // Replaced whole: the launcher never reads half a path.
  if (!WriteFileAtomically(name.c_str(), bundle, std::strlen(bundle)))
    WriteLogLine("The app-path file %s cannot be written", name.c_str());
}

void PostHeldLauncherRequests() {
  int queued = CountQueuedHighLevelEvents();
  // With 10 high-level events queued and 9 requests held, up to 6 are posted and 3 wait for a
  // later call. A request leaves gHeld before it is posted, so one that is turned down is not
  // tried again and uses no room.
  while (!gHeld.empty() && queued < kMaxQueuedRequests) {
    const HeldRequest request = std::move(gHeld.front());
    gHeld.pop_front();
    if (PostOpenPrintEvent(request.path.c_str(), request.code)) ++queued;
  }
}

int CountHeldLauncherRequests() { return static_cast<int>(gHeld.size()); }

// True means only that the request is held; it reaches the event queue through a later
// PostHeldLauncherRequests, when there is room.
bool HoldLauncherRequest(const char* path, uint32_t code) {
  if (!IsAcceptableRequestPath(path)) {
    WriteLogLine("A request whose path is empty, too long or holds a control character is refused");
    return false;
  }
  gHeld.push_back({code, path});
  return true;
}

// Stays true after gHeld is empty until the high-level events have left the queue; lines still in
// the command file do not count.
bool LauncherRequestsPending() { return !gHeld.empty() || CountQueuedHighLevelEvents() > 0; }

void ReadLauncherCommandFile() {
  // Held requests go first; while some wait, new ones stay in the file.
  PostHeldLauncherRequests();
  if (!gHeld.empty()) return;
  const std::string name = GetLauncherCommandFileName();
  if (name.empty()) return;
  std::string bytes;
  if (TakeRequestFile(name, &bytes) != 1) return;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    DispatchLine(bytes.substr(start, end - start));
    start = end + 1;
  }
  PostHeldLauncherRequests();
}

// Returns false when there is no folder or the claim does not report another holder, and true
// otherwise, even when writing or waking failed. A path with a line break would split into two
// lines, so unacceptable paths are left out before the lines are joined.
bool HandOverToRunningInstance(const char* code, const std::vector<std::string>& files) {
  const std::string folder = GetCommandFileFolder();
  const std::string name = std::string("VantrelManager") + (code ? code : "");
  if (folder.empty() || ClaimSingleInstance(folder, name) != InstanceClaim::HeldByOther) return false;
  std::string lines;
  for (const std::string& file : files) {
    if (IsAcceptableRequestPath(file.c_str())) lines += "open " + file + "\n";
    else WriteLogLine("A request whose path is empty, too long or holds a control character is refused");
  }
  if (!lines.empty() && !AppendToRequestFile(folder + "/" + name + ".cmd", lines))
    WriteLogLine("The running program's command file cannot be written");
  // Comes after the append, because the woken program reads the file when it serves the
  // activation. With no files to pass on, it is still woken.
  if (!ActivateRunningInstance(folder, name, 2000))
    WriteLogLine("The running program does not answer: the files wait in its command file");
  return true;
}

void ServeLauncherActivations() {
  if (ServeActivationRequests() == 0) return;
  const EventHostProcs& host = EventHost();
  if (host.ShowApplication) host.ShowApplication();
  if (host.BringApplicationToFront) host.BringApplicationToFront();
  // Reached even when the host sets neither hook, so the requests do not depend on a window being
  // shown.
  ReadLauncherCommandFile();
}

void ResetCommandFilesForTesting() {
  CommandFileCode.clear();
  gHeld.clear();
}
