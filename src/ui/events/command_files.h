// The player's side of the command files shared with the launcher: the
// app-path file written at every start, and the command file of requests
// read and removed on every activation. Both live in the per-user folder
// "$XDG_CONFIG_HOME/VantrelManager" (mode 0700; a folder owned by another
// user or open to others is refused). Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kMaxCommandFileCode = 254;
constexpr size_t kMaxCommandLineBytes = 1023;

// Stores the code (cut to 254 characters) and writes "VantrelManagerApp<code>.cmd"
// with the application folder's path, no line break.
void WriteAppPathCommandFile(const char* code);

// Reads the requests of "VantrelManager<code>.cmd" and posts them ("open"
// and "print" lines with an acceptable path); removes what it read. A line
// appended while it reads is kept for the next activation.
void ReadLauncherCommandFile();

// The folder, with no final "/", created when missing; empty when there is
// none or it is refused.
std::string GetCommandFileFolder();
// The full names for the stored code (empty when there is no folder).
std::string GetAppPathCommandFileName();
std::string GetLauncherCommandFileName();

// Posts the requests read but held back while the event queue had no room
// for them (at most 16 queued high-level events); the pump calls it after
// every native event.
void PostHeldLauncherRequests();
int CountHeldLauncherRequests();
// Holds one request (an open or print code) behind those held already, as a
// command file's line is: the program's own arguments go this way, so that
// any number of them reach the queue in turn. False for a refused path.
bool HoldLauncherRequest(const char* path, uint32_t code);
// Whether requests wait, held or in the event queue: the answers to a burst
// of them (one alert for all the files refused) wait for its end.
bool LauncherRequestsPending();

// One running program per user. At the start, before any window: when
// another process of the program (for this code) runs, the files are
// appended to its command file, it is asked to come to the front, and the
// answer is true: this start is to end. False when this process is the one
// (it then holds the lock and listens) or no lock could be had.
bool HandOverToRunningInstance(const char* code, const std::vector<std::string>& files);
// Answers "activate" requests: the application comes to the front and reads
// its command file. The pump calls it on every pass.
void ServeLauncherActivations();

// Tests: forget the stored code and the held requests.
void ResetCommandFilesForTesting();
