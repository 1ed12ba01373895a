// What the event queue and the native pump ask of the rest of the layer: the
// window list, the keyboard and mouse state, the command file, dropped files,
// the pasteboard and the screens. The layer's start-up installs the table
// (InstallLayerEventHost, ui/layer_startup.h); tests put in fakes. Every slot
// may be empty and is then skipped, with the neutral answer noted.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct WindowRecord;
struct EventRecord;

struct EventHostProcs {
  // ---- The window list (window manager) ----
  WindowRecord* (*FrontWindow)() = nullptr;                     // first visible window; empty: none
  WindowRecord* (*NextWindow)(WindowRecord* window) = nullptr;  // next in the window list
  bool (*IsWindowVisible)(WindowRecord* window) = nullptr;      // empty: not visible
  // The layer window whose native window has this platform id; empty: none.
  WindowRecord* (*WindowOfNativeWindow)(uint32_t nativeWindowId) = nullptr;
  // Copies every window's dirty rectangles to the screen.
  void (*FlushWindowContents)() = nullptr;
  // The desktop minimised or restored a layer window's native window.
  void (*SetWindowMinimized)(WindowRecord* window, bool minimized) = nullptr;
  // Composed text for the native window that takes the typing (platform id):
  // answers false when that window has no text view, and the units are then
  // typed in here one by one.
  bool (*InsertTextInNativeWindow)(uint32_t nativeWindowId, const char16_t* units, int32_t count) = nullptr;
  // Wheel steps (positive: towards the user) to the scroll bar under the mouse.
  bool (*RouteWheelToScrollBar)(int32_t delta) = nullptr;

  // ---- Keyboard, mouse and cursors ----
  void (*SetKeyMapBit)(uint16_t keyCode) = nullptr;
  void (*ClearKeyMapBit)(uint16_t keyCode) = nullptr;
  // The keyboard layout's upper-cased character for a key (modifier set any).
  // Empty: 0.
  uint8_t (*LayoutCharacterForKey)(uint16_t keyCode) = nullptr;
  // The layer mouse point, written by the pump; and the mouse-position hook
  // that events read. Empty reader: the platform's pointer position.
  void (*SetLayerMousePoint)(Point where) = nullptr;
  void (*MousePosition)(Point* where) = nullptr;
  // Pushes the layer's cursor again when the system changed it.
  void (*ReassertCursor)() = nullptr;

  // ---- High-level events and dropped files ----
  void (*PostQuitEvent)() = nullptr;
  // A file dropped on a native window (platform id, 0 none), global point.
  void (*AddDroppedFile)(const char* path, uint32_t nativeWindowId, Point where) = nullptr;
  void (*DeliverDroppedFiles)() = nullptr;
  // Reads and removes the launcher's command file (on activation).
  void (*ReadCommandFile)() = nullptr;
  // Posts the launcher's requests the full queue could not take yet (after
  // every native event).
  void (*PostHeldLauncherRequests)() = nullptr;
  // Answers the launcher's or a second start's "activate" requests (every
  // pass of the pump).
  void (*ServeActivationRequests)() = nullptr;
  // Frees the message of a queued high-level event that the queue gives up.
  void (*DiscardHighLevelEvent)(uint64_t message) = nullptr;

  // ---- Activation's neighbours ----
  void (*ImportPasteboardToScrap)() = nullptr;
  void (*ExportScrapToPasteboard)() = nullptr;
  bool (*ScreensChanged)() = nullptr;
  void (*RebuildScreensAndRefitWindows)() = nullptr;
  void (*ForgetCachedSystemTimes)() = nullptr;
  void (*ShowApplication)() = nullptr;
  // Raises the front window and gives it the input focus.
  void (*BringApplicationToFront)() = nullptr;
  void (*HideApplication)() = nullptr;
  void (*ShowCharacterPalette)() = nullptr;

  // ---- Menus ----
  // Hover feedback, given each null event GetNextEvent answers.
  void (*UpdateRollover)(const EventRecord* event) = nullptr;
  // A mouse-down on a native window that is no layer window: true when the
  // menu bar took it (no event is posted for it).
  bool (*TakeMenuBarMouseDown)(uint32_t nativeWindowId, Point where) = nullptr;
  // Runs the menu bar click set aside, from GetNextEvent (outside the pump).
  void (*RunPendingMenuBarClick)() = nullptr;
};

InstalledTable<EventHostProcs>& EventHostTable();
inline const EventHostProcs& EventHost() { return EventHostTable().Get(); }

class ScopedEventHost : public InstalledTable<EventHostProcs>::Scoped {
 public:
  explicit ScopedEventHost(const EventHostProcs& fake) : Scoped(EventHostTable(), fake) {}
};
