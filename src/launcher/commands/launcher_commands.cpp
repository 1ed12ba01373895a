/*
 * Turns each document request into one line of a command file, then wakes the programs that read
 * those files. AddCommand makes the path absolute, checks it, picks a route by extension and
 * appends the line; the route's target enters gMarked only after the append succeeded.
 * WakeMarkedApplications empties that list, so it belongs after the last AddCommand of a run. The
 * list is process-wide and has no lock, so calls must come from one thread at a time.
 */
#include "launcher/commands/launcher_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "launcher/launching/instance_link.h"
#include "launcher/launching/launch_app.h"
#include "launcher/commands/launcher_folders.h"
#include "launcher/launcher_log.h"

namespace {

const LaunchRoute kPdfRoute{LaunchTarget::Pdf, "VantrelManagerPdf.cmd", "VantrelManagerAppPDF.cmd",
                            {"Scoreglean Pro", "Scoreglean"}};
const LaunchRoute kQndRoute{LaunchTarget::Qnd, "VantrelManagerQnd.cmd", "VantrelManagerAppQND.cmd", {"Quenda"}};
const LaunchRoute kPlayerRoute{LaunchTarget::Player, "VantrelManagerVtl.cmd", "VantrelManagerAppVtl.cmd",
                               {"Polyvane Assistant", "Cavelo Assistant", "Cavelo Player"}};

std::vector<LaunchTarget> gMarked;

const LaunchRoute& RouteOf(LaunchTarget target) {
  switch (target) {
    case LaunchTarget::Pdf:
      return kPdfRoute;
    case LaunchTarget::Qnd:
      return kQndRoute;
    case LaunchTarget::Player:
      break;
  }
  return kPlayerRoute;
}

std::string AbsolutePath(const char* file) {
  if (file[0] == '/') return file;
  char here[PATH_MAX];
  // An empty result fails IsAcceptableDocumentPath, so AddCommand drops the request when the
  // current folder can't be read.
  if (!getcwd(here, sizeof here)) return {};
  std::string path = here;
  // Only the root folder ends in a slash: there "a.pdf" becomes "/a.pdf", not "//a.pdf".
  if (path.back() != '/') path += '/';
  return path + file;
}

bool StartApplication(const LaunchRoute& route) {
  char folder[kMaxAppPathBytes + 1];
  // GetPathApp also succeeds for an empty file, hence the test of folder[0]. A named program that
  // is refused or fails to spawn leads on to the fallback names.
  if (GetPathApp(route.appPathFile, folder, sizeof folder) && folder[0] && LaunchApp(folder)) return true;
  for (const char* name : route.fallbackApps)
    if (LaunchAppInAppFolder(name)) return true;
  LauncherLog("No application for %s could be started: its requests wait", route.commandFile);
  return false;
}

}  // namespace

bool cmp_extension(const char* path, const char* extension) {
  if (!path || !extension) return false;
  const size_t pathLength = std::strlen(path);
  const size_t extLength = std::strlen(extension);
  // Equality is refused too, so tail[-1] below stays inside path. For "a.PDF" and "pdf" the tail
  // starts at index 2 and tail[-1] is the dot at index 1.
  if (extLength == 0 || pathLength <= extLength) return false;
  const char* tail = path + pathLength - extLength;
  if (tail[-1] != '.') return false;
  for (size_t i = 0; i < extLength; ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(extension[i])))
      return false;
  return true;
}

const LaunchRoute& RouteOfDocument(const char* path) {
  if (cmp_extension(path, "pdf")) return kPdfRoute;
  if (cmp_extension(path, "qnd")) return kQndRoute;
  return kPlayerRoute;
}

bool AddCommand(const char* command, const char* file) {
  if (!command || !file || !file[0]) return false;
  const std::string path = AbsolutePath(file);
  if (!IsAcceptableDocumentPath(path)) {
    LauncherLog("A path that is too long or holds a control character is refused");
    return false;
  }
  char folder[4096];
  if (!GetPathUserPreferences(folder, sizeof folder)) {
    LauncherLog("No private folder for the command files: the request is dropped");
    return false;
  }
  const LaunchRoute& route = RouteOfDocument(path.c_str());
  const std::string commandFile = std::string(folder) + "/" + route.commandFile;
  if (!AppendRequestLine(commandFile, std::string(command) + " " + path + "\n")) {
    LauncherLog("%s cannot be written: the request is dropped", commandFile.c_str());
    return false;
  }
  // Requests for a.pdf, b.qnd and c.pdf leave Pdf, Qnd here, so each application is woken once.
  if (std::find(gMarked.begin(), gMarked.end(), route.target) == gMarked.end()) gMarked.push_back(route.target);
  return true;
}

std::vector<LaunchTarget> TakeTargetsToWake() {
  std::vector<LaunchTarget> marked;
  marked.swap(gMarked);
  return marked;
}

void WakeMarkedApplications() {
  for (const LaunchTarget target : TakeTargetsToWake()) {
    // NoPlayer and Refused both fall through to starting the program.
    if (target == LaunchTarget::Player && ActivateRunningPlayer() == ActivateAnswer::Activated) continue;
    StartApplication(RouteOf(target));
  }
}
