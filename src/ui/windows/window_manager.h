// The window manager: window records (window_record.h), the class-ordered
// window list, activation and highlight, hit testing and tracking, drag,
// grow and zoom, bounds, the five dirty rectangles of every port and their
// copy to the native windows, and the wheel's route to a scroll bar.
// Global coordinates are layer units, origin top left of the main screen.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "ui/windows/window_record.h"

struct EventRecord;

// Start-up: the empty live-resize hook is installed. (Window ports mark
// their dirty rectangles by the five-slot rule from their creation on: the
// port carries the rule, graphics_port.h AddPortDirtySlotRect.)
void InitWindowManager();

// ---- Creation and disposal ----
// storage or null, bounds (global content rectangle), title or null. behind:
// null (behind every window of its class), kFrontmost, or a window. Null
// when no memory is left.
inline WindowRecord* const kFrontmost = reinterpret_cast<WindowRecord*>(~uintptr_t{0});
WindowRecord* NewLayerWindow(void* storage, const Rect* bounds, const char* title, bool visible,
                             int16_t procID, WindowRecord* behind, bool goAwayFlag, uint64_t refCon,
                             int16_t windowKind);
WindowRecord* NewWindow(void* storage, const Rect* bounds, const char* title, bool visible,
                        int16_t procID, WindowRecord* behind, bool goAwayFlag, uint64_t refCon);
WindowRecord* NewCWindow(void* storage, const Rect* bounds, const char* title, bool visible,
                         int16_t procID, WindowRecord* behind, bool goAwayFlag, uint64_t refCon);
WindowRecord* NewColorWindowWithClass(const Rect* bounds, bool visible, int16_t procID, int32_t windowClass);
void CloseWindow(WindowRecord* window);

// What closing a window asks of the managers the window manager cannot
// include (they include it): the hover state cleared, the window's controls
// disposed. The layer's start-up installs them; empty, nothing is done.
struct WindowCloseProcs {
  void (*ClearRollover)() = nullptr;
  void (*KillControls)(WindowRecord* window) = nullptr;
};
InstalledTable<WindowCloseProcs>& WindowCloseTable();
class ScopedWindowClose : public InstalledTable<WindowCloseProcs>::Scoped {
 public:
  explicit ScopedWindowClose(const WindowCloseProcs& fake) : Scoped(WindowCloseTable(), fake) {}
};
void DisposeWindow(WindowRecord* window);

// ---- Order and activation ----
void SelectWindow(WindowRecord* window);
void SendBehind(WindowRecord* window, WindowRecord* behind);
void ActivateWindow(WindowRecord* window);
void HiliteWindow(WindowRecord* window, bool flag);
void ShowWindow(WindowRecord* window);
void HideWindow(WindowRecord* window);
void ShowHide(WindowRecord* window, bool show);
void ShowHideWindow(WindowRecord* window, bool show);
WindowRecord* FrontWindow();
// The first visible window whose class is neither 0 nor 105.
WindowRecord* FrontNonFloatingWindow();
int16_t SetWindowClass(WindowRecord* window, int32_t windowClass);
int16_t GetWindowClass(WindowRecord* window, int32_t* out);
void UnlinkWindow(WindowRecord* window);
bool IsWindowVisible(WindowRecord* window);
// The window after this one in its list (null at the end).
WindowRecord* GetNextWindow(WindowRecord* window);

// ---- Hit testing and tracking ----
int16_t FindWindow(Point where, WindowRecord** window);
bool TrackBox(WindowRecord* window, Point where, int16_t part);
bool TrackGoAway(WindowRecord* window, Point where);
void HandleWindowMouseDown(const EventRecord* event, WindowRecord* window);
// limit: global, or null for the union of the screens.
void DragWindow(WindowRecord* window, Point start, const Rect* limit);
int16_t TrackWindowDrag(WindowRecord* window, Point start, const Rect* limit);
// 0x80008000 when released outside slop; else v offset high, h offset low.
int32_t DragGrayRgn(RegionHandle region, Point start, const Rect* limit, const Rect* slop,
                    int16_t axis, void (*action)());
// The dialog routing of a content click; 0 when refused.
int16_t oxel_gere_dialogue(const EventRecord* event, WindowRecord* window);

// ---- Geometry ----
// After a display change: every window of the window list is moved (never
// sized) into the usable area of its screen (the main screen when it meets
// none); one larger than that area keeps its top left corner inside.
void RefitWindowsToScreens();
// Gives the graphics core the screen bitmap's refresh and the refit above;
// once, before the graphics layer starts.
void InstallScreenHost();
void MoveLayerWindow(WindowRecord* window, int16_t h, int16_t v, bool front);
void MoveWindow(WindowRecord* window, int16_t h, int16_t v, bool front);
void SizeWindow(WindowRecord* window, int16_t width, int16_t height, bool update);
void SetWindowContentBounds(WindowRecord* window, int16_t left, int16_t top, int16_t width, int16_t height);
// The common mover and sizer. bounds: the new global content rectangle.
void SetWindowBounds(WindowRecord* window, Rect* out, const Rect* bounds, bool notify,
                     bool secondFlag, bool forceMove, bool placeDrawers);
void SetWindowStructureBounds(WindowRecord* window, const Rect* rect, bool erase);
// The same three with the erase: the whole port erased with the window's
// background (back colour 30 while there are no themes) and invalidated, the
// back colour put back. The content rectangle is the frame's inside.
void SizeWindowAndErase(WindowRecord* window, int16_t width, int16_t height, bool erase);
void SetWindowContentBoundsAndErase(WindowRecord* window, const Rect* rect, bool erase);
void SetWindowStructureBoundsAndErase(WindowRecord* window, const Rect* rect, bool erase);
void GetWindowStructureInsets(WindowRecord* window, Rect* out);
void GetWindowPortBounds(WindowRecord* window, Rect* out);
void GetWindowContentRect(WindowRecord* window, Rect* out);
void GetWindowStructureRect(WindowRecord* window, Rect* out);
// 32 structure, 33 content, global coordinates.
constexpr int16_t kWindowStructureRgn = 32;
constexpr int16_t kWindowContentRgn = 33;
int16_t GetWindowRegion(WindowRecord* window, int16_t which, RegionHandle out);
void GetRegionBounds(RegionHandle region, Rect* out);
uint64_t GetWRefCon(WindowRecord* window);
void SetWRefCon(WindowRecord* window, uint64_t refCon);

// Resize hook: (window, new global content bounds). Start-up installs an
// empty one, so the hook is always present.
using LiveResizeHook = void (*)(WindowRecord* window, const Rect* bounds);
void SetLiveResizeHook(LiveResizeHook hook);
LiveResizeHook GetLiveResizeHook();

// ---- Drawing support ----
// Right and bottom inclusive, port coordinates.
void AddWindowDirtyRect(WindowRecord* window, int16_t left, int16_t top, int16_t right, int16_t bottom);
// The port's pixel buffer was made anew: a window's port is copied whole to
// its native window at the next flush.
void EnableWindowTransparency(GraphicsPort* port);
void FlushWindowContents();
bool FlushPortDirtyRects(GraphicsPort* port, OxelCocoaWindow* native);
void CopyAllWindowsToScreen();
void InvalWindowRect(const Rect* rect);
void ValidWindowRgn(RegionHandle region);
void SetPortWindowPort(WindowRecord* window);
void DrawGrowIcon(WindowRecord* window);
// The table's content colour becomes the window's back colour; a table
// without one, or none, gives the window back the standard background.
void SetWinColor(WindowRecord* window, const WinCTab* table);
void ApplyWindowThemeBackground(WindowRecord* window);
// After a theme change: every window of the window list, front to back, is
// erased in its theme background, its frame drawn again and its content
// invalidated; the current port is kept.
void RedrawWindowsForTheme();
WindowRecord* FindWindowByNativeWindow(OxelCocoaWindow* native);
// The port's drawing surface (its native bitmap context), or null. Any
// port's is the graphics core's GetPortNativeContext (graphics/pixels/print_context.h).
PlatformSurface* GetWindowNativeContext(GraphicsPort* port);
OxelCocoaWindow* GetDesktopNativeWindow();

// ---- Wheel ----
// delta: the layer's wheel steps (the pump passes minus the native delta).
bool RouteWheelToScrollBar(int32_t delta);
// A scroll bar as the wheel router sees it: its bounds (local to its window),
// visibility, variant and feature bits. The control manager fills the list
// for a window; until it exists no window has one.
struct WheelScrollBarCandidate {
  Rect bounds;
  bool visible;
  int16_t variant;
  uint32_t features;
};
using WheelScrollBarSource = int32_t (*)(WindowRecord* window, WheelScrollBarCandidate* out, int32_t capacity);
void SetWheelScrollBarSource(WheelScrollBarSource source);
// The index of the chosen scroll bar among the candidates for the global
// mouse point, or -1.
int32_t ChooseWheelScrollBar(const WheelScrollBarCandidate* candidates, int32_t count,
                             Point globalMouse, Point windowOrigin);
// Sets the control manager's wheel repeat count (|delta|).
void SetWheelRepeatCount(int32_t count);
int32_t GetWheelRepeatCount();

// ---- Native window glue that needs the window manager ----
void CreateNativeWindowForWindow(WindowRecord* window, const Rect* content, WindowRecord* behind, int16_t flag);
void SetWindowMinimized(WindowRecord* window, bool minimized);
void OxelCheckCoherenceMiniaturise();
// Kind 0 only on this platform: show orders front, hide orders out.
void AnimateShowHide(WindowRecord* window, bool show);
// Dead in this program: the live-resize hook is always present.
void ShowGrowOutline(WindowRecord* window, const Rect* rect);

// Tests: every window closed and disposed, the lists empty.
void DisposeAllWindowsForTesting();

// Drawers: windows of class 20 whose extra properties (tag 'drwr') hold the
// parent window (id 'fthr', 8 bytes) and the side (id 'isrt', 1 byte: 1 the
// parent's right side, the default; 0 its left).
constexpr FourCharTag kDrawerPropertyTag = MakeTag("drwr");
constexpr int32_t kDrawerParentId = static_cast<int32_t>(MakeTag("fthr"));
constexpr int32_t kDrawerSideId = static_cast<int32_t>(MakeTag("isrt"));
// Writes the two properties (no call of the layer does; tests and callers
// that make drawers do). False when they cannot be stored.
bool SetDrawerParent(WindowRecord* drawer, WindowRecord* parent, bool rightSide);
// The parent of a drawer, or null (not a drawer, or no parent).
WindowRecord* GetDrawerParent(WindowRecord* window);
// After the window was selected, moved, sized, shown or hidden: a drawer
// goes right behind its parent; the window's own drawers go right behind it
// and beside it, frames touching, as tall as its content.
void PlaceDrawers(WindowRecord* window);
// Slides the drawer in (hides it); answers 0.
int16_t CloseDrawer(WindowRecord* drawer);
// Closes the window's drawers, theirs first; for null every drawer without
// properties.
void CloseDrawersOf(WindowRecord* window);

// The standard window definition's grow message (ui/windows/standard_window_def.h).
// The grow message's work (the 32-bit message parameter cannot carry the
// rectangle's address): the window is resized to `rect` (global content
// bounds) at once and leaves its zoomed state, since the window manager
// always resizes live; without the live-resize hook the rectangle grown by
// the frame insets would be outlined instead.
void StandardWindowGrow(WindowRecord* window, const Rect* rect);
