// The help pages' paths and the help command. The pages are HTML files per
// interface language in the application folder's "Docs" folder, opened with
// the desktop's default application. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// "Docs/<language folder>/<file>": "francais" (0), "deutsh" (3), "espanol"
// (4), "dutch" (7), "english" for every other language.
std::string BuildHelpRelativePath(const char* file, int16_t language);
// The application folder followed by the relative path of the interface
// language (one separator at the joint); empty when the folder is unknown.
std::string GetHelpFilePath(const char* file);
// Opens the index page; a page that cannot be opened is only logged. False
// then.
bool OpenHelpIndex();
