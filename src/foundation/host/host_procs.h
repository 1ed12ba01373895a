// Upward calls of the foundation: higher layers install these at start-up.
// Every slot may be empty; the foundation then uses a safe default.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct FoundationHostProcs {
  // The layer's error alert ("Continue" or "Quit") with ready text.
  // Empty: the text is logged and the headless alert sink answers "Continue".
  // Returns 1 when the user chose Quit.
  int (*ShowErrorAlert)(const char* text) = nullptr;
  // Shows alert resource alertId with the current ParamText texts; returns the item.
  // Empty: the built-in form of the alert goes to the platform's alert sink.
  int16_t (*Alert)(int16_t alertId, void* filterProc) = nullptr;
  // The player's trace log, while its tracing is on. Empty: nothing is traced.
  void (*PlayerDebugLog)(const char* text) = nullptr;
  // Called on every pass of a modal wait. Empty: nothing to serve.
  void (*ServicePlaybackInModalLoop)() = nullptr;
  // The engine preference that lets audio streams live in memory. Empty: on.
  bool (*AudioStreamsLiveInMemory)() = nullptr;
  // The window layer's key map, button and mouse, which pump native events
  // and read the last native modifiers. Empty: the platform's input state.
  void (*GetKeys)(uint32_t keyMap[4]) = nullptr;
  int16_t (*Button)() = nullptr;
  void (*GetMouse)(Point* where) = nullptr;
  // The progress of a long read with the stream position; non-zero stops
  // it. Empty: never stops.
  int16_t (*UpdateProgress)(int32_t done) = nullptr;
};

InstalledTable<FoundationHostProcs>& FoundationHostTable();
inline void InstallFoundationHostProcs(const FoundationHostProcs& procs) { FoundationHostTable().Install(procs); }
inline void UninstallFoundationHostProcs() { FoundationHostTable().Uninstall(); }
inline const FoundationHostProcs& FoundationHost() { return FoundationHostTable().Get(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedFoundationHost : public InstalledTable<FoundationHostProcs>::Scoped {
 public:
  explicit ScopedFoundationHost(const FoundationHostProcs& fake) : Scoped(FoundationHostTable(), fake) {}
};
