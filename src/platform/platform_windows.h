// Native windows: one borderless SDL window per layer window. The layer draws
// frame and content into its own pixels and copies changed rectangles here;
// the native window supplies position, stacking, minimising and the text
// input rectangle.
//
// Coordinates are global pixels, origin at the top left of the main screen
// (SDL's own space; nothing here flips axes). Main thread only.
//
// The video subsystem is started by the first window (SDL's dummy driver in
// tests and CI works too: windows and surfaces exist, nothing is shown).
#pragma once
#include <cstdint>

#include "platform/platform_surface.h"

struct PlatformWindow;

// Stacking levels. SDL fixes the level when the window is made: a later
// change of level makes a new native window.
enum class PlatformWindowLevel : uint8_t {
  kNormal,     // document windows and drawers; file drops accepted
  kFloating,   // utility window, kept above the normal ones
  kModal,      // modal panels and alerts, above the normal ones
  kPopupMenu,  // override-redirect pop-up, no focus, not in the task bar
  kMenuBar,    // the layer's own menu bar: a dock, not in the task bar, raised
               // again over the other windows after every restack or raise
};

// Starts the video subsystem when it is not running; false when no display
// can be opened (the layer then keeps working without native windows).
bool PlatformInitWindows();

// A hidden borderless window of that frame, or null when none can be made.
PlatformWindow* PlatformCreateWindow(int32_t left, int32_t top, int32_t width, int32_t height,
                                     PlatformWindowLevel level);
void PlatformDestroyWindow(PlatformWindow* window);

// The id that native events carry (PlatformEvent::windowId); 0 for null.
uint32_t PlatformWindowId(const PlatformWindow* window);
PlatformWindow* PlatformWindowFromId(uint32_t id);
PlatformWindowLevel PlatformGetWindowLevel(const PlatformWindow* window);

void PlatformSetWindowPosition(PlatformWindow* window, int32_t left, int32_t top);
void PlatformSetWindowSize(PlatformWindow* window, int32_t width, int32_t height);
// False (and zeros) for null.
bool PlatformGetWindowFrame(const PlatformWindow* window, int32_t* left, int32_t* top,
                            int32_t* width, int32_t* height);

void PlatformShowWindow(PlatformWindow* window);
void PlatformHideWindow(PlatformWindow* window);
bool PlatformIsWindowShown(const PlatformWindow* window);
// Brings the window above the others of its level and gives it the keyboard.
void PlatformRaiseWindow(PlatformWindow* window);
// Gives a shown window the keyboard focus (a second start of the program
// brings the first to the front).
void PlatformFocusWindow(PlatformWindow* window);

// Puts the shown windows in this order, front first. On X11 without a
// reparenting window manager the order is exact (XRestackWindows); otherwise
// the windows are raised again from the back to the front.
void PlatformRestackWindows(PlatformWindow* const* frontToBack, int32_t count);

void PlatformMinimizeWindow(PlatformWindow* window);
void PlatformRestoreWindow(PlatformWindow* window);
bool PlatformIsWindowMinimized(const PlatformWindow* window);

void PlatformSetWindowTitle(PlatformWindow* window, const char* utf8);
// 0 transparent .. 1 opaque; only a compositor shows it.
void PlatformSetWindowOpacity(PlatformWindow* window, float opacity);
// The opacity last set (1 for a new window), whether the driver shows it or not.
float PlatformGetWindowOpacity(const PlatformWindow* window);

// Copies source rectangle `from` of a 32-bit pixel block (platform_surface.h
// byte order) into rectangle `to` of the window's surface, scaled when the
// sizes differ. Nothing reaches the screen before PlatformUpdateWindowRects.
// False when nothing could be copied (rectangles outside, no surface).
bool PlatformBlitToWindow(PlatformWindow* window, const uint8_t* pixels, int32_t width,
                          int32_t height, int32_t rowBytes, PlatformRectI from, PlatformRectI to);
// How many surfaces over callers' pixel blocks the copies have made since
// the start: one per window while its block stays the same (tests).
uint32_t PlatformSourceSurfacesMade();
// Shows the given rectangles of the window's surface (window pixels).
bool PlatformUpdateWindowRects(PlatformWindow* window, const PlatformRectI* rects, int32_t count);

// The pixel at (x, y) of the window's surface as 0x00RRGGBB (what the last
// copies left there); false outside or without a surface (tests).
bool PlatformReadWindowSurfacePixel(PlatformWindow* window, int32_t x, int32_t y, uint32_t* rgb);

// The pointer's global position read from the display itself, not from the
// events (whose window-relative points go stale while the window under the
// pointer moves). False without a display that knows it (the dummy driver).
bool PlatformGetGlobalPointer(int32_t* x, int32_t* y);

// Tests: a drop of these files on the window, as the desktop's drag and drop
// delivers it (begin, one event per path in order, complete), pushed into
// SDL's own event queue.
bool PlatformPushFileDropForTesting(uint32_t windowId, const char* const* paths, int32_t count);

// Where composed text is being typed (global pixels), for the input method.
void PlatformSetTextInputRect(PlatformRectI rect);

// The X11 window id of the native window, 0 when the display is not X11
// (tests compare the stacking with the X server's own list).
uint64_t PlatformX11WindowOf(const PlatformWindow* window);
