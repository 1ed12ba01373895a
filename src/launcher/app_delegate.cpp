#include "launcher/app_delegate.h"

#include "launcher/commands/launcher_commands.h"
#include "launcher/launcher_log.h"

void AppDelegate::OpenFiles(const std::vector<std::string>& files) {
  int index = 1;
  for (const std::string& file : files) {
    LauncherLog("Opening file %d %s", index++, file.c_str());
    AddCommand("open", file.c_str());
  }
}

void AppDelegate::PrintFile(const std::string& file) {
  LauncherLog("PrintFile file %s", file.c_str());
  AddCommand("print", file.c_str());
}

int NSApplicationMain(AppDelegate& delegate, bool print, const std::vector<std::string>& files) {
  if (files.empty()) return 0;
  if (print) {
    for (const std::string& file : files) delegate.PrintFile(file);
  } else {
    delegate.OpenFiles(files);
  }
  // After every line is written: a player woken earlier could read its file
  // before the later lines land, and keep them until its next activation.
  WakeMarkedApplications();
  return 0;
}
