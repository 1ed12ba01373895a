// Files dropped on a layer window: the pump's drop list, delivered to the
// window's drop procedure after the native event that carried it. Main
// thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/windows/window_record.h"

struct DroppedFileList {
  WindowRecord* target;
  uint16_t count;
  Ptr paths;     // 'file': count pointers, each to a NUL-terminated UTF-8 copy
  Point where;   // the pointer at the drop, global coordinates
};

// Stores the procedure in the window (null clears it). Every layer window
// takes file drops: SDL offers no per-window registration.
OSErr SetWindowDropProc(WindowRecord* window, WindowDropProc proc);
// Calls the window's drop procedure, in its port, with the drop point in its
// local coordinates (the layer mouse point when no drop point is known).
void CallWindowDropProc(WindowRecord* window, const char* path);

// The pump's side: each dropped path with the native window it fell on and
// the global pointer position. A path that is refused (empty, over 1023
// bytes, a control character) or falls on no layer window is left out with
// a log line. After the native event, DeliverDroppedFiles hands the
// list to the window's procedure, in order, and frees it.
void AddDroppedFile(const char* path, uint32_t nativeWindowId, Point where);
void DeliverDroppedFiles();

// Tests: the list as it stands (null when none).
const DroppedFileList* GetDroppedFileListForTesting();
