// What the program asks of the system. Index:
//   1. its standard folders (FindFolder over the XDG folders);
//   2. Gestalt, the system version and language;
//   3. dates in the system's style;
//   4. activating the application and the interface timings;
//   5. fixed answers for the themes and the drawing code;
//   6. the window layer's table behind 4 (SystemHostProcs).
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

constexpr int16_t kSystemDomain = -32768;
constexpr int16_t kLocalDomain = -32765;
constexpr int16_t kUserDomain = -32763;  // any other value is the user domain too
constexpr OSErr gestaltUndefSelectorErr = -5551;

// ---- 1. Standard folders ----

// The folder of the kind ('pref', 'docs', 'temp', ...) in the domain, registered
// in the folder table; 0, or -1 when the kind is unknown or the folder cannot
// be entered. The current folder is left as it was.
OSErr FindFolder(int16_t domain, FourCharTag kind, bool create, int16_t* volume, int32_t* dirId);
OSErr SystemDependantFindFolder(int16_t domain, FourCharTag kind, bool create, int16_t* volume,
                                int32_t* dirId);

// ---- 2. Gestalt, version, language ----

OSErr Gestalt(FourCharTag selector, int32_t* answer);
// major * 65536 + minor * 256 + patch of the running kernel, read once.
int32_t GetMacOSVersion();
// The two-letter code of the user's first preferred language (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) into buffer (at least 3 bytes); 1, or 0 when
// there is none.
int16_t GetSystemLanguage(char* buffer, size_t capacity);
// ---- 3. Dates ----

// The date (no time) of seconds since 1904: style 1 long, 2 full, else medium.
void FormatDateWithSystemStyle(int64_t seconds1904, int16_t style, char* buffer, size_t capacity);

// ---- 4. Activation and timings ----

void CocoaActivateApplication();
// The desktop's double-click interval in ticks, remembered until reset.
int16_t ComputeDoubleClickTicks();
int16_t ComputeCaretBlinkTicks();  // 12
void ResetSystemMetricCaches();

// ---- 5. Fixed answers ----

int32_t GetSkinZeroMetric();      // the themes' skin metric: 0
int16_t LayerFeatureAvailable();  // 1: the drawing code takes its available-feature branch

// ---- 6. Upward calls into the window layer ----

// Empty slots: nothing to activate, and a double-click interval of 500 ms.
struct SystemHostProcs {
  void (*ActivateApplication)() = nullptr;
  int32_t (*DoubleClickMilliseconds)() = nullptr;
};
InstalledTable<SystemHostProcs>& SystemHostTable();
// Installing also forgets the timings worked out from the previous table.
void InstallSystemHostProcs(const SystemHostProcs& procs);
void UninstallSystemHostProcs();
inline const SystemHostProcs& SystemHost() { return SystemHostTable().Get(); }

// Tests put in a fake and put the old table back afterwards; the timings are
// worked out again from whichever table is in.
class ScopedSystemHost : public InstalledTable<SystemHostProcs>::Scoped {
 public:
  explicit ScopedSystemHost(const SystemHostProcs& fake) : Scoped(SystemHostTable(), fake) {
    ResetSystemMetricCaches();
  }
  ~ScopedSystemHost() { ResetSystemMetricCaches(); }  // before the old table is back: read lazily
  ScopedSystemHost(const ScopedSystemHost&) = delete;
  ScopedSystemHost& operator=(const ScopedSystemHost&) = delete;
};

// Test hook: forget the remembered system version.
void ResetSystemServicesForTesting();
