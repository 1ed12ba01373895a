// The native window bridge: every layer window is shown through one
// borderless native window (platform/platform_windows.h). The layer draws
// frame and content into the window's port pixels and copies the changed
// rectangles here; the native window gives position, stacking level,
// minimising, file drops and the text-input rectangle.
//
// Global coordinates are layer units; native frames are pixels, layer units
// x U / 100 (U the UI scale percent). The origin is top left on both sides.
// Main thread only. The calls that need the window manager (creation of a
// window's native window, minimising) are declared in window_manager.h.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"

struct PlatformWindow;
struct WindowRecord;

struct OxelCocoaWindow;

// The delegate of every layer native window: what the desktop does to a
// native window (the native pump's window events) reaches the layer here.
class MyWindowDelegate {
 public:
  // Minimised by the desktop: the layer marks its window minimised.
  void windowDidMiniaturize(OxelCocoaWindow* native);
  // Restored from the task bar: the window is shown again, then every other
  // window the layer still holds minimised while its native window is not
  // is set right (OxelCheckCoherenceMiniaturise).
  void windowDidDeminiaturize(OxelCocoaWindow* native);
  // Nothing: the layer reads the screens when it places a window.
  void windowDidChangeScreen(OxelCocoaWindow* native);
};

// The content view installed with the inline text field: composed text
// inserted into it is typed into the layer, one UTF-16 unit at a time.
class RoundWindowFrameView {
 public:
  OxelCocoaWindow* window;  // its native window; null while not installed
  void insertText(const char16_t* units, int32_t count);
};

struct OxelCocoaWindow {
  PlatformWindow* platform;          // null once closed, or when none could be made
  WindowRecord* OxelWindowOwner;     // the owning window; null for overlays
  bool childContentView;             // the inline text field's view is attached
  bool textField;                    // the inline text field exists
  bool physicalSizeDisabled;         // frozen: frame changes and ordering front ignored
  bool acceptsFileDrops;             // the "normal" level registers for file drops
  bool hidesOnDeactivate;            // floating, modal and alert levels
  const char* levelName;             // the level last set, or null
  // Window rectangles copied since the last flush (pixels); more than the
  // slots hold are merged into the last one.
  int32_t pendingCount;
  int32_t pending[8][4];             // left, top, right, bottom
  MyWindowDelegate delegate;
  RoundWindowFrameView frameView;    // installed while childContentView is set
};

// Composed text for the native window of that platform id: to its frame
// view when the inline field is attached (true), else false.
bool InsertTextInNativeWindow(uint32_t nativeWindowId, const char16_t* units, int32_t count);

// The native pump's entry for a layer window whose native window was
// minimised or restored: handed to the native window's delegate.
void NativeWindowMinimizeChanged(WindowRecord* window, bool minimized);

WindowRecord* GetOwner(const OxelCocoaWindow* native);
void SetOwner(OxelCocoaWindow* native, WindowRecord* owner);

// Makes the native window object for a structure rectangle (layer units,
// scaled here) with its owner; its level comes with SystemDependantSetWindowClass.
// Null when no native window can be made.
OxelCocoaWindow* CreateNativeWindow(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                    WindowRecord* owner);
// The level by class: 0, 103, 104 "modal"; 10-13 "popupmenu"; 20, 106
// "normal"; 101 "alert"; 105 "floating". Nothing without a native window.
void SystemDependantSetWindowClass(WindowRecord* window, int32_t windowClass);
// False for a null window or name. A level that changes the native window's
// stacking kind makes a new native window (levels are creation flags).
bool SetNativeWindowLevel(OxelCocoaWindow* native, const char* name);
// The native level name of a class, or null for a class without one.
const char* NativeLevelNameForClass(int32_t windowClass);

// Frame in layer units (the content's structure rectangle). point: the global
// point whose screen is meant, or null. out: left, top, left + width,
// top + height. Skipped while frozen; during a drag, a move without a size
// change less than 3 ticks after the last frame change is skipped.
void SetNativeWindowFrame(WindowRecord* window, OxelCocoaWindow* native, int16_t left, int16_t top,
                          int16_t width, int16_t height, const Point* point, bool move, bool size,
                          bool unused, Rect* out);
// In points (pixels here); all zero for none.
void GetNativeWindowRect(OxelCocoaWindow* native, Rect* out);
// The window's content position from its native window's frame.
void UpdateWindowPositionFromNative(WindowRecord* window);
void SetWindowDragFlag();
void ClearWindowDragFlag();
bool IsWindowDragFlagSet();

// Only for a visible, not minimised layer window: raised and given the keyboard.
void BringNativeWindowToFront(OxelCocoaWindow* native, int32_t ignored);
// Shown in front; nothing while frozen or minimised.
void OrderNativeWindowFront(OxelCocoaWindow* native, WindowRecord* window);
void OrderNativeWindowOut(OxelCocoaWindow* native);
// Frozen when flag is 0.
void SetNativeWindowFrozen(OxelCocoaWindow* native, int32_t flag);
void RestoreNativeWindow(OxelCocoaWindow* native);
bool IsNativeWindowMinimized(OxelCocoaWindow* native);
// Puts the native windows of the visible layer windows in the window list's
// order (front first), behind any pop-up menu windows.
void RestackNativeWindows();

// Copies a rectangle (port buffer coordinates, whole structure, right and
// bottom exclusive, layer units) of the port's pixels to the same place of
// the native window, scaled from the port's pixel scale to the UI scale.
// Nothing is shown before FlushNativeWindow. Answers 1.
int16_t CopyPortRectToNativeWindow(OxelCocoaWindow* native, GraphicsPort* port, const Rect* rect);
// Shows what was copied since the last flush.
void FlushNativeWindow(OxelCocoaWindow* native);

void SetNativeWindowTitle(OxelCocoaWindow* native, const char* utf8);
// alpha = (1000 - transparency) / 1000.
void SetNativeWindowTransparency(OxelCocoaWindow* native, int32_t transparency);
// No native shadows here: the call only keeps the window's shadow value.
void SetNativeWindowShadow(WindowRecord* window);
// The theme's frame margins for the native shadow: nothing to pass on here.
void UpdateNativeWindowShadow(WindowRecord* window);
// Frees the native window of the window and forgets it.
void CloseNativeWindow(WindowRecord* window);

// The layer window whose native window has this platform id (native events
// carry it), or null.
WindowRecord* FindWindowByNativeId(uint32_t nativeWindowId);
uint32_t GetNativeWindowId(const OxelCocoaWindow* native);
PlatformWindow* GetNativePlatformWindow(const OxelCocoaWindow* native);

// Inline text field: composed text typed into a text field goes through the
// native text input, placed at the caret.
void SetInlineTextMode(WindowRecord* window);
void ClearInlineTextMode(WindowRecord* window);
bool IsInlineTextMode();
void AttachInlineTextField(OxelCocoaWindow* native);
void DetachInlineTextField(OxelCocoaWindow* native);
// The caret rectangle of the inline field (global layer units).
void SetInlineTextFieldRect(const Rect* globalRect);
// Composed text from the native input: the pump hands it here.
void AppendInlineFieldText(const uint16_t* units, int32_t count);
// Copies the field's UTF-16 text into buffer (at most capacity - 1 units and
// a terminating 0) and empties the field; the three misuse messages go to
// standard output with the buffer left empty.
void CocoaGetExtraCharFromTextField(uint16_t* buffer, int32_t capacity);
// In inline text mode: the key-character register, which is cleared; else 0.
uint32_t TakeInlineFieldCharacter();

// The show and hide animations' overlay: a borderless window at the
// modal-panel level, made on first use and one at a time, showing `part` of
// the window's port pixels (port buffer coordinates, layer units, as for
// CopyPortRectToNativeWindow) scaled into `frame` (global layer units) at
// opacity alpha (0..1). False, nothing shown, when the port has no 32-bit
// pixels, the part is empty or no overlay can be made.
bool DrawAnimationOverlay(WindowRecord* window, const Rect* part, const Rect* frame, float alpha);
void CloseAnimationOverlay();
// The overlay's native window, or null when none is open.
PlatformWindow* GetAnimationOverlay();

// 96 and 96 dots per inch.
void GetDefaultScreenResolution(int16_t* h, int16_t* v);
