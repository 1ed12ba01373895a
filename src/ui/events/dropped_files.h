// Files dropped on a layer window: the platform's drop list, delivered to the
// window's drop procedure after the native event that carried it. Main
// thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct WindowRecord;

// Called as (window, mouse point in the window's local coordinates, path, 0).
using WindowDropProcPtr = void (*)(WindowRecord* window, Point where, const char* path, intptr_t refcon);

struct DroppedFileList {
  WindowRecord* target;
  uint16_t count;
  Ptr paths;  // 'file': count pointers, each to a NUL-terminated UTF-8 copy
};

// The window manager's side: where a window keeps its drop procedure.
// Installed by the layer's start-up; empty slots mean no window has one.
struct DropWindowProcs {
  WindowDropProcPtr (*GetDropProc)(WindowRecord* window) = nullptr;
  void (*SetDropProc)(WindowRecord* window, WindowDropProcPtr proc) = nullptr;
  // Makes the window's port current (the caller saves and restores the port).
  void (*SetPortToWindow)(WindowRecord* window) = nullptr;
};
void SetDropWindowProcs(const DropWindowProcs& procs);

OSErr SetWindowDropProc(WindowRecord* window, WindowDropProcPtr proc);
void CallWindowDropProc(WindowRecord* window, const char* path);

// The pump's side: a drop begins on a window, each path is added, and after
// the native event the list is delivered. A path that is refused (empty,
// too long, control characters, not valid UTF-8) is left out with a log line.
void BeginDroppedFiles(WindowRecord* target);
bool AddDroppedFile(const char* path);
void DeliverDroppedFiles();

// Tests: the list as it stands (null when none).
const DroppedFileList* GetDroppedFileListForTesting();
