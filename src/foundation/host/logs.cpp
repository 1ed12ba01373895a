#include "foundation/host/logs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/host/host_procs.h"
#include "foundation/resources/language.h"
#include "foundation/time/time_services.h"
#include "foundation/host/window_services.h"
#include "platform/platform_alert.h"

namespace {

constexpr uint32_t kMaxAppLogLines = 2000;

uint32_t gAppLogLines = 0;
bool gAppLogStarted = false;
uint64_t gLayerLogLines = 0;
bool gDocumentTooNew = false;
bool gOutOfDateShown = false;

constexpr const char* kLayerLogName = "LogOxel.txt";
constexpr const char* kLayerLogBackupName = "LogOxel.bak.txt";
constexpr int64_t kLayerLogSizeCap = 4 * 1024 * 1024;
int64_t gLayerLogSizeCap = kLayerLogSizeCap;

std::string FormatLine(uint64_t number, const char* text) {
  DateTimeRec t{};
  SecondsToDate64(GetDateTime64(), &t);
  char head[96];
  std::snprintf(head, sizeof head, "%llu %d/%d/%d %02d:%02d:%02d ",
                static_cast<unsigned long long>(number), t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return std::string(head) + text + "\n";
}

// Opens the layer log for appending; once it has grown past the cap it is
// moved to its backup name first, so it never fills the disk.
FILE* OpenLayerLog(const std::string& folder) {
  const std::string path = folder + kLayerLogName;
  if (RegularFileSize(path.c_str()) >= gLayerLogSizeCap)
    std::rename(path.c_str(), (folder + kLayerLogBackupName).c_str());
  return OpenOwnFile(path.c_str(), "a");
}

}  // namespace

const char* GetProductCode() { return "CV"; }

void GetLogFileNames(char* name, char* backupName) {
  if (name) std::snprintf(name, 32, "%s-log.txt", GetProductCode());
  if (backupName) std::snprintf(backupName, 32, "%s-log.bak.txt", GetProductCode());
}

void Collapse(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (auto trace = FoundationHost().PlayerDebugLog) {
    std::string line = std::string("Collapse : ") + text;
    trace(line.c_str());
  }
  ParamText(text, "", "", "");
  Alert(300, nullptr);
}

void WriteAppLogLine(const char* format, ...) {
  if (gAppLogLines >= kMaxAppLogLines) return;
  char name[32], backup[32];
  GetLogFileNames(name, backup);
  // The first line of a run is the rotation point, whether or not it can be written.
  const bool firstLine = !gAppLogStarted;
  gAppLogStarted = true;
  const std::string folder = GetPreferencesFolderPath();
  if (folder.empty()) return;
  const std::string path = folder + name;
  FILE* file = nullptr;
  if (firstLine) {
    std::rename(path.c_str(), (folder + backup).c_str());
    file = OpenOwnFile(path.c_str(), "w");
  } else {
    file = OpenOwnFile(path.c_str(), "a");
  }
  if (!file) return;

  std::string text(64000, '\0');
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(std::strlen(text.c_str()));

  const std::string line = FormatLine(++gAppLogLines, text.c_str());
  std::fputs(line.c_str(), file);
  std::fputs(line.c_str(), stderr);
  if (gAppLogLines == kMaxAppLogLines) std::fputs("Too many lines, aborting", file);
  std::fclose(file);
}

void WriteLogLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  PlatformWriteSystemLog(text);

  const std::string folder = GetUserPreferencesFolderPath();
  if (folder.empty()) return;
  FILE* file = OpenLayerLog(folder);
  if (!file) return;
  const std::string line = FormatLine(++gLayerLogLines, text);
  std::fputs(line.c_str(), file);
  std::fclose(file);
}

void DebugPrintf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", text);
}

void WarnProgramOutOfDate(int32_t version) {
  if (version != 261) return;
  gDocumentTooNew = true;
  if (gOutOfDateShown) return;
  gOutOfDateShown = true;
  if (GetInterfaceLanguage() != 0)
    Collapse("%s", "Cavelo Player is out of date, please download and install the latest version.");
  else
    Collapse("%s", "Cavelo Player est plus ancien qu'un des fichiers. Telechargez et installez la derniere version.");
}

bool IsDocumentTooNew() { return gDocumentTooNew; }

int16_t IsBoolResourceModeOn() { return 0; }
int16_t ReadUnsetLayoutFlag() { return 0; }

void SetLayerLogSizeCapForTesting(int64_t bytes) {
  gLayerLogSizeCap = bytes > 0 ? bytes : kLayerLogSizeCap;
}

void ResetAppLogForTesting() {
  gAppLogLines = 0;
  gAppLogStarted = false;
  gOutOfDateShown = false;
  gDocumentTooNew = false;
}
