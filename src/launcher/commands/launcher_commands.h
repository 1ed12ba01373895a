// The requests the launcher passes on: each document's line goes to the
// command file of the application that handles its kind, and that
// application is woken once, after every line of the run is written.
#pragma once
#include <string>
#include <vector>

// True when path is longer than extension, ends with it (any case) and has
// a "." just before it.
bool cmp_extension(const char* path, const char* extension);

// The receiving applications.
enum class LaunchTarget { Player, Pdf, Qnd };

struct LaunchRoute {
  LaunchTarget target;
  const char* commandFile;  // "VantrelManagerVtl.cmd"
  const char* appPathFile;  // "VantrelManagerAppVtl.cmd"
  std::vector<const char*> fallbackApps;  // looked up in the applications folders
};

// The route of a document by its extension: "pdf", then "qnd", else the player.
const LaunchRoute& RouteOfDocument(const char* path);

// Appends "<command> <path>\n" to the route's command file and marks its
// application to be woken. The path is made absolute against the current
// folder first; an empty path, one of 1024 bytes or more, or one with a
// control byte is dropped, as is every request when the folder is unknown.
// True when the line was written.
bool AddCommand(const char* command, const char* file);

// The targets AddCommand marked, in the order first marked; the list is
// emptied.
std::vector<LaunchTarget> TakeTargetsToWake();

// Wakes every marked application: the running player is asked to come to
// the front (it then reads its command file); otherwise the program its
// app-path file names is started, else the first fallback found. When none
// starts, the requests stay in the command file for its next start.
void WakeMarkedApplications();
