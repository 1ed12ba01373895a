// Starting a receiving application. An application is a folder holding its
// program, named after the folder ("Cavelo Player" or "cavelo-player" holds
// "cavelo-player"). The program is started directly, never through a shell,
// in a session of its own, with the launcher's environment (so the desktop's
// activation token, XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID, reaches it).
#pragma once
#include <string>

// The program's file name for an application name: lower case, blanks as "-".
std::string ProgramNameOf(const std::string& applicationName);

// Why a program may not be started; empty when it may: it must be a
// regular executable file (no symbolic link) owned by this user or root and
// writable by no one else, in a folder of this user or root that no one
// else may write.
std::string RefusalOfProgram(const std::string& program);

// Starts the program of the application folder path. False when the folder
// holds no acceptable program or it cannot be started.
bool LaunchApp(const char* path);

// Starts the application of that name from the applications folders: the
// folder holding the launcher's own application folder, then
// "~/.local/lib". False when none holds it.
bool LaunchAppInAppFolder(const char* name);
