/*
 * Gathers the paths of one drop in a single heap list and later hands them, one by one, to the
 * target window's drop procedure. AddDroppedFile builds gList path by path; DeliverDroppedFiles
 * detaches the list, walks it and frees it. Delivery and CallWindowDropProc both end in
 * CallDropProcAt, which looks the window up again before it touches the record.
 */
#include "ui/events/dropped_files.h"

#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_port.h"
#include "ui/events/high_level_events.h"
#include "ui/events/mouse.h"
#include "ui/windows/native_window.h"

namespace {

constexpr FourCharTag kFileTag = MakeTag("file");
// DroppedFileList counts in 16 bits, so one path more than 65535 would wrap the count to 0.
constexpr uint16_t kMaxDroppedFiles = 0xFFFF;

DroppedFileList* gList = nullptr;

char** PathSlots(DroppedFileList* list) { return reinterpret_cast<char**>(list->paths); }

void FreeList(DroppedFileList* list) {
  if (!list) return;
  for (uint16_t i = 0; i < list->count; ++i) DisposePtr(PathSlots(list)[i]);
  if (list->paths) DisposePtr(list->paths);
  DisposePtr(reinterpret_cast<Ptr>(list));
}

// A drop procedure may close its own window before the next path.
bool IsInWindowList(const WindowRecord* window) {
  for (const WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w == window) return true;
  return false;
}

void CallDropProcAt(WindowRecord* window, const char* path, Point global) {
  // The list lookup compares addresses only, so it has to come before dropProc is read from a
  // window that may be gone.
  if (!window || !IsInWindowList(window) || !window->dropProc) return;
  // GlobalToLocal works in the current port, so the window's port is set first.
  ScopedPort saved(GetWindowPort(window));
  Point local = global;
  GlobalToLocal(&local);
  window->dropProc(window, local, path, 0);
}

}  // namespace

OSErr SetWindowDropProc(WindowRecord* window, WindowDropProc proc) {
  if (window) window->dropProc = proc;
  return noErr;
}

void CallWindowDropProc(WindowRecord* window, const char* path) {
  CallDropProcAt(window, path, GetLayerMousePoint());
}

void AddDroppedFile(const char* path, uint32_t nativeWindowId, Point where) {
  if (!IsAcceptableRequestPath(path)) {
    WriteLogLine("Dropped file refused: the path is empty, too long or holds a control character");
    return;
  }
  WindowRecord* window = FindWindowByNativeId(nativeWindowId);
  if (!window) {
    WriteLogLine("Dropped file refused: it fell on no layer window");
    return;
  }
  // One drop has one target: a path for another window waits for its own list.
  if (gList && gList->target != window) DeliverDroppedFiles();
  if (!gList) {
    gList = reinterpret_cast<DroppedFileList*>(NewPtrClearTagged(sizeof(DroppedFileList), kFileTag));
    if (!gList) return;
    gList->target = window;
    gList->where = where;
  }
  if (gList->count == kMaxDroppedFiles) return;
  const size_t length = std::strlen(path);
  Ptr copy = NewPtrTagged(static_cast<int32_t>(length + 1), kFileTag);
  if (!copy) return;
  std::memcpy(copy, path, length + 1);
  // The slot array grows by one pointer per path: with two paths held and 8-byte pointers it
  // becomes 24 bytes.
  const auto slotsSize = static_cast<int32_t>((gList->count + 1) * sizeof(char*));
  Ptr grown = gList->paths ? ReallocPtr(gList->paths, slotsSize) : NewPtrTagged(slotsSize, kFileTag);
  if (!grown) {
    // The copy is in no slot yet, so nothing else would free it.
    DisposePtr(copy);
    return;
  }
  gList->paths = grown;
  PathSlots(gList)[gList->count++] = copy;
  gList->where = where;
}

void DeliverDroppedFiles() {
  DroppedFileList* list = gList;
  if (!list) return;
  // Forgotten first: a drop procedure that pumps events starts a new list.
  gList = nullptr;
  for (uint16_t i = 0; i < list->count; ++i) {
    CallDropProcAt(list->target, PathSlots(list)[i], list->where);
    DisposePtr(PathSlots(list)[i]);
    PathSlots(list)[i] = nullptr;
  }
  // The loop has already freed the paths; a zero count leaves FreeList only the slot array and the
  // record.
  list->count = 0;
  FreeList(list);
}

const DroppedFileList* GetDroppedFileListForTesting() { return gList; }
