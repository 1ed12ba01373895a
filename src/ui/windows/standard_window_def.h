// The standard window definition procedure: every layer window gets it when
// it is made. It turns the window's procedure id into a theme window class,
// a frame kind and attribute bits, draws the frame, the title and the
// title-bar widgets through the appearance calls, answers hit tests with the
// part codes of window_record.h, computes the structure and content regions
// and draws the grow box. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/windows/window_record.h"

// Attribute bits the procedure reads or sets; the others are passed through
// to the appearance calls as they stand.
constexpr uint32_t kWindowHasGrowBox = 0x0001;
constexpr uint32_t kWindowHasCloseBox = 0x0020;
constexpr uint32_t kWindowDocumentModified = 0x0400;  // a bullet follows the title

// Frame kinds the procedure gives (theme window kinds).
constexpr uint16_t kFrameKindDocument = 0;
constexpr uint16_t kFrameKindFloating = 8;        // floating, small widgets
constexpr uint16_t kFrameKindFloatingSide = 9;    // floating, title bar at the side
constexpr uint16_t kFrameKindNoInterface = 10;    // the layer runs without user interface

// Theme window classes of the new-window message. The window manager sets
// the window's native class afterwards (window_manager.cpp).
constexpr int32_t kThemeClassModal = 1;
constexpr int32_t kThemeClassAlert = 3;
constexpr int32_t kThemeClassMovableModal = 5;
constexpr int32_t kThemeClassFloating = 7;
constexpr int32_t kThemeClassDocument = 15;
constexpr int32_t kThemeClassPlain = 103;

// The definition's own data: a 16-byte handle (tag 'Ask1') of two
// rectangles, the user state then the standard state (the main screen less
// the menu bar and the window's frame).
struct WindowStateData {
  Rect userState;
  Rect standardState;
};

// (variant, window, message, parameter): see the messages of window_record.h.
// A message above 6 answers 0.
int32_t StandardWindowDef(int16_t variant, WindowRecord* window, int16_t message, int32_t parameter);


// The title procedure handed to the frame drawing: draws the title (UTF-8)
// into the title rectangle of the current port. A rectangle at least as wide
// as high is a horizontal title bar, else a vertical one (drawn turned).
void DrawWindowTitleText(const Rect* titleRect, const char* title);

// The title as the frame shows it: a title beginning "ICON:" loses
// everything up to and including its first comma. out holds 256 bytes.
void WindowTitleForDisplay(const char* title, char* out);

// The colour icon ('cicn') id a title icon shows: the number of a title
// "ICON:<id>,...", else the window's 'wcic' icon, else 0.
int16_t WindowTitleIconId(const WindowRecord* window);

// The title the frame shows: WindowTitleForDisplay's, followed by " •"
// when the document is modified and the theme does not draw by hand. out
// holds 264 bytes.
void WindowFrameTitle(const WindowRecord* window, char* out);

// The frame the definition draws, for the appearance calls' redraws of a
// widget: frame kind, content rectangle (port coordinates), state and
// attributes; false for no window.
bool GetWindowThemeFrame(WindowRecord* window, int16_t* kind, Rect* content, uint32_t* state, uint32_t* attributes);

// The standard state of the window's state data; false without one.
bool GetWindowStandardState(WindowRecord* window, Rect* out);
