#include "foundation/host/system_services.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/saturate.h"
#include "foundation/files/private_temp_folder.h"
#include "foundation/files/xdg_folders.h"
#include "platform/platform_time.h"

namespace {

constexpr int64_t kUnixTo1904 = 2082844800;

int32_t gSystemVersion = -1;
int16_t gDoubleClickTicks = -1;
int16_t gCaretBlinkTicks = -1;

std::string Join(const std::string& base, const char* tail) {
  return base.empty() ? std::string{} : base + tail;
}

// The Linux counterpart of each kind, per domain.
std::string FolderOfKind(int16_t domain, FourCharTag kind) {
  const bool user = domain != kSystemDomain && domain != kLocalDomain;
  const bool local = domain == kLocalDomain;
  switch (kind) {
    case MakeTag("aplg"):
      return user ? Join(GetXdgFolder(XdgFolder::Home), "/.lv2") : local ? "/usr/local/lib/lv2" : "/usr/lib/lv2";
    case MakeTag("apps"):
      return user ? Join(GetXdgFolder(XdgFolder::Home), "/.local/bin") : local ? "/usr/local/bin" : "/usr/bin";
    case MakeTag("desk"):
      return user ? GetXdgFolder(XdgFolder::Desktop) : std::string{};
    case MakeTag("docs"):
      return user ? GetXdgFolder(XdgFolder::Documents) : std::string{};
    case MakeTag("fntf"):
      return user ? Join(GetXdgFolder(XdgFolder::DataHome), "/fonts") : local ? "/usr/local/share/fonts" : "/usr/share/fonts";
    case MakeTag("logs"):
      return user ? GetXdgFolder(XdgFolder::StateHome) : "/var/log";
    case MakeTag("macs"):
      return "/";
    case MakeTag("pref"):
      return user ? GetXdgFolder(XdgFolder::ConfigHome) : "/etc/xdg";
    case MakeTag("temp"):
      return LocatePrivateTempFolder();
    default:
      return {};
  }
}

bool IsKnownKind(FourCharTag kind) {
  constexpr FourCharTag kKinds[] = {MakeTag("aplg"), MakeTag("apps"), MakeTag("desk"),
                                    MakeTag("docs"), MakeTag("fntf"), MakeTag("logs"),
                                    MakeTag("macs"), MakeTag("pref"), MakeTag("temp")};
  for (FourCharTag k : kKinds)
    if (kind == k) return true;
  return false;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

OSErr SystemDependantFindFolder(int16_t domain, FourCharTag kind, bool /*create*/, int16_t* volume,
                                int32_t* dirId) {
  if (volume) *volume = 0;
  if (dirId) *dirId = 0;
  if (!IsKnownKind(kind)) {
    WriteLogLine("SystemDependantFindFolder err on '%d' '%ld'\n", domain, static_cast<long>(kind));
    return -1;
  }
  const std::string folder = FolderOfKind(domain, kind);
  if (folder.empty()) return -1;
  // Entered to prove it can be, then the old current folder comes back.
  const std::string saved = CurrentFolderPath();
  const int16_t entered = ChangeDirectory(folder.c_str());
  if (!saved.empty()) ChangeDirectory(saved.c_str());
  if (entered != 0) return -1;
  const int32_t id = RegisterFolderPath(folder);
  if (id == 0) return -1;
  if (volume) *volume = kFolderVolume;
  if (dirId) *dirId = id;
  return noErr;
}

OSErr FindFolder(int16_t domain, FourCharTag kind, bool create, int16_t* volume, int32_t* dirId) {
  return SystemDependantFindFolder(domain, kind, create, volume, dirId);
}

OSErr Gestalt(FourCharTag selector, int32_t* answer) {
  int32_t value = 0;
  switch (selector) {
    case 1: case 2: case MakeTag("appr"): case MakeTag("evnt"): value = 1; break;
    case 3: value = 10; break;
    case MakeTag("apvr"): value = 512; break;
    case MakeTag("cbon"): value = 320; break;
    case MakeTag("drag"): value = 0; break;
    case MakeTag("qdtf"): value = 4; break;
    case MakeTag("sysv"): value = 0x999; break;
    default: return gestaltUndefSelectorErr;
  }
  if (answer) *answer = value;
  return noErr;
}

int32_t GetMacOSVersion() {
  if (gSystemVersion >= 0) return gSystemVersion;
  utsname name {};
  int major = 0, minor = 0, patch = 0;
  if (uname(&name) == 0) std::sscanf(name.release, "%d.%d.%d", &major, &minor, &patch);
  gSystemVersion =
      SaturateToInt16Between(major, 0, INT16_MAX) * 65536 + std::clamp(minor, 0, 255) * 256 + std::clamp(patch, 0, 255);
  return gSystemVersion;
}

int16_t GetSystemLanguage(char* buffer, size_t capacity) {
  if (!buffer || capacity < 3) return 0;
  buffer[0] = '\0';
  std::string entry;
  if (const char* list = std::getenv("LANGUAGE"); list && list[0]) {
    entry = list;
    entry = entry.substr(0, entry.find(':'));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!entry.empty()) break;
    if (const char* value = std::getenv(name); value && value[0]) entry = value;
  }
  // "fr_FR.UTF-8@euro" -> "fr_FR"; "pt-BR" stays.
  entry = entry.substr(0, entry.find_first_of(".@"));
  if (entry.empty() || entry.size() > 8 || entry == "C" || entry == "POSIX") return 0;
  if (entry.size() < 2 || !std::isalpha(static_cast<unsigned char>(entry[0])) ||
      !std::isalpha(static_cast<unsigned char>(entry[1])))
    return 0;
  buffer[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(entry[0])));
  buffer[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(entry[1])));
  buffer[2] = '\0';
  return 1;
}

void FormatDateWithSystemStyle(int64_t seconds1904, int16_t style, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  buffer[0] = '\0';
  PlatformLocalTime t{};
  if (!PlatformToLocalTime(seconds1904 - kUnixTo1904, &t)) return;
  if (t.month < 1 || t.month > 12 || t.weekday < 0 || t.weekday > 6) return;
  const char* month = kMonths[t.month - 1];
  if (style == 1)
    std::snprintf(buffer, capacity, "%s %d, %d", month, t.day, t.year);
  else if (style == 2)
    std::snprintf(buffer, capacity, "%s, %s %d, %d", kDays[t.weekday], month, t.day, t.year);
  else
    std::snprintf(buffer, capacity, "%.3s %d, %d", month, t.day, t.year);
}

void CocoaActivateApplication() {
  DebugPrintf("CocoaActivateApplication");
  if (auto activate = SystemHost().ActivateApplication) activate();
}

int16_t ComputeDoubleClickTicks() {
  if (gDoubleClickTicks < 0) {
    auto interval = SystemHost().DoubleClickMilliseconds;
    int32_t ms = interval ? interval() : 500;
    if (ms <= 0 || ms > 5000) ms = 500;
    gDoubleClickTicks = static_cast<int16_t>(ms * 6 / 100);
  }
  return gDoubleClickTicks;
}

int16_t ComputeCaretBlinkTicks() {
  if (gCaretBlinkTicks < 0) gCaretBlinkTicks = 200 * 6 / 100;
  return gCaretBlinkTicks;
}

void ResetSystemMetricCaches() {
  gDoubleClickTicks = -1;
  gCaretBlinkTicks = -1;
}

int32_t GetSkinZeroMetric() { return 0; }
int16_t LayerFeatureAvailable() { return 1; }

InstalledTable<SystemHostProcs>& SystemHostTable() {
  static InstalledTable<SystemHostProcs> table;
  return table;
}

void InstallSystemHostProcs(const SystemHostProcs& procs) {
  SystemHostTable().Install(procs);
  ResetSystemMetricCaches();
}

void UninstallSystemHostProcs() {
  SystemHostTable().Uninstall();
  ResetSystemMetricCaches();
}

void ResetSystemServicesForTesting() {
  gSystemVersion = -1;
  ResetSystemMetricCaches();
}
