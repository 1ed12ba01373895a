// The window record and the two window lists. A window record begins with
// its graphics port, so a window is its port; the window manager
// (window_manager.h) keeps the records, the native window bridge
// (native_window.h) shows them. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/memory/collection.h"
#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"

struct WindowRecord;
struct OxelCocoaWindow;

// The definition procedure: (variant, window, message, parameter) -> answer.
using WindowDefProc = int32_t (*)(int16_t variant, WindowRecord* window, int16_t message, int32_t parameter);

// Definition procedure messages.
constexpr int16_t wDraw = 0;       // parameter 0, or the pressed part (4 close, 5 and 6 zoom, 7 and 8 collapse)
constexpr int16_t wHit = 1;        // parameter: global point, v high 16 bits, h low 16 bits
constexpr int16_t wCalcRgns = 2;
constexpr int16_t wNew = 3;
constexpr int16_t wDispose = 4;
constexpr int16_t wGrow = 5;
constexpr int16_t wDrawGIcon = 6;

// Hit test answers of message wHit.
constexpr int32_t wNoHit = 0;
constexpr int32_t wInContent = 1;
constexpr int32_t wInDrag = 2;
constexpr int32_t wInGrow = 3;
constexpr int32_t wInGoAway = 4;
constexpr int32_t wInZoomIn = 5;
constexpr int32_t wInZoomOut = 6;
constexpr int32_t wInCollapseBox = 7;
constexpr int32_t wInProxyIcon = 8;

// FindWindow part codes: 1 menu bar, 2 no window, a window's part = hit + 2.
constexpr int16_t inMenuBar = 1;
constexpr int16_t inDesk = 2;
constexpr int16_t inContent = 3;
constexpr int16_t inDrag = 4;
constexpr int16_t inGrow = 5;
constexpr int16_t inGoAway = 6;
constexpr int16_t inZoomIn = 7;
constexpr int16_t inZoomOut = 8;

// Window classes: a lower class is always in front of a higher one (103 and
// 104 count as equal when ordering).
constexpr int32_t kNoWindowClass = 0;
constexpr int32_t kMenuWindowClassFirst = 10;  // pop-up menu windows, 10 to 13
constexpr int32_t kMenuWindowClassLast = 13;
constexpr int32_t kDrawerWindowClass = 20;
constexpr int32_t kAlertWindowClass = 101;
constexpr int32_t kModalWindowClass = 103;
constexpr int32_t kMovableModalWindowClass = 104;
constexpr int32_t kFloatingWindowClass = 105;
constexpr int32_t kDocumentWindowClass = 106;

// Frame flags.
constexpr uint8_t kFramePartPressed = 0x02;
constexpr uint8_t kFrameSkipNextTrack = 0x10;
constexpr uint8_t kFrameShowsZoomBox = 0x40;

// Attributes.
constexpr uint32_t kWindowCloseBoxOption = 0x40;
constexpr uint32_t kWindowMinimized = 0x100;
constexpr uint32_t kWindowZoomed = 0x200;

// Window kinds.
constexpr int16_t dialogKind = 2;
constexpr int16_t userKind = 8;

// The drop procedure: (window, mouse point in the window's local
// coordinates, path (UTF-8), 0).
using WindowDropProc = int16_t (*)(WindowRecord* window, Point where, const char* path, int32_t reserved);

// A window colour table: colour specifications by window part; part 0 is
// the content's colour (a dialog's 'dctb' gives one).
constexpr int16_t wContentColor = 0;
struct ColorSpec {
  int16_t value;  // the window part
  RGBColor rgb;
};
struct WinCTab {
  int32_t wCSeed;
  int16_t wCReserved;
  int16_t ctSize;  // entries - 1
  ColorSpec ctTable[5];
};

struct WindowRecord {
  GraphicsPort port;
  int16_t windowKind;     // 8 NewWindow / NewCWindow, 2 dialogs, else the kind given
  uint8_t visible;        // 1 while shown
  uint8_t hilited;        // 1 while highlighted (active)
  uint8_t goAwayFlag;     // the window has a close box
  uint8_t frameFlags;     // kFrame* bits
  RegionHandle strucRgn;  // global coordinates
  RegionHandle contRgn;   // global coordinates
  RegionHandle updateRgn; // global coordinates: invalidated content not yet redrawn
  WindowDefProc windowDefProc;
  int32_t windowClass;
  Handle dataHandle;      // the definition procedure's own data
  Collection handlers;    // per-window event handlers by event class and kind
  char title[256];        // UTF-8
  Handle controlList;     // first control
  WindowRecord* nextWindow;  // in WindowList or MenuWindowList
  uint64_t refCon;
  int16_t procID;
  uint16_t frameKind;     // the theme frame kind the definition procedure chose
  uint32_t attributes;    // kWindow* bits
  WindowDropProc dropProc;
  Collection extraProperties;
  uint8_t noAnimation;       // also the no-theme-effects byte (SetWindowUsesThemeEffects)
  uint16_t showKind, showDuration, hideKind, hideDuration;
  uint16_t textColorIndex;  // 33 in dark mode, 30 otherwise
  uint16_t themeBrush;
  RGBColor contentColor;    // the back colour SetWinColor gave
  uint8_t hasContentColor;  // 1 once SetWinColor gave a content colour
  int16_t iconIds[2];       // 'wicn' and 'wcic' ids; -9999 and -9997 when absent
  OxelCocoaWindow* nativeWindow;
  uint8_t animating;        // 1 while AnimateShowHide runs
  int32_t shadow;           // the class's shadow value: a shadow below 1000
  uint16_t transparency;    // 0 opaque .. 1000
  int16_t fadeLevel;        // the class's fade level, with its fade effect
  int16_t shadowValues[5];  // the class's theme shadow record ('tsha'): five values
  RGBColor shadowColor;     // and its colour
  uint8_t ownsStorage;      // the block was made by NewLayerWindow (DisposeWindow frees it)
};

// Front to back. A window is in exactly one list from NewLayerWindow to
// CloseWindow.
extern WindowRecord* WindowList;
extern WindowRecord* MenuWindowList;

inline GraphicsPort* GetWindowPort(WindowRecord* window) { return window ? &window->port : nullptr; }
inline WindowRecord* GetWindowFromPort(GraphicsPort* port) { return reinterpret_cast<WindowRecord*>(port); }
