/*
 * Wraps SDL windows for desktop use behind plain functions, most of which accept a null window.
 * Creation starts SDL's video subsystem when needed and stores the wrapper in the SDL window's
 * data, which is how a window id leads back to its wrapper. Drawing takes two steps: a blit copies
 * the caller's pixels into the window surface, then an update of rectangles puts them on screen.
 * Menu-bar windows sit in a shared list and are raised again after a show, raise or restack. That
 * list and the surface counter are plain globals, so the calls belong on one thread.
 */
#include "platform/platform_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if CAVELO_HAVE_X11
#include <X11/Xlib.h>
#endif

// Owns the SDL window and the source surface, but never the pixels under that surface. Creation
// fills the first two fields by position, so their order matters.
struct PlatformWindow {
  SDL_Window* sdl;
  PlatformWindowLevel level;
  // The surface over the caller's pixel block, kept from copy to copy while
  // the block stays the same (place, size and row length).
  SDL_Surface* source = nullptr;
  // These fields identify the block the surface was made over. The address is compared, not the
  // contents, so new pixels drawn into the same block need no new surface.
  const uint8_t* sourcePixels = nullptr;
  int32_t sourceWidth = 0, sourceHeight = 0, sourceRowBytes = 0;
  float opacity = 1.0f;  // as last asked: a driver without opacity keeps none
};

namespace {

// Counts surfaces made, not copies: ten blits from one unchanged block add 1.
uint32_t gSourceSurfacesMade = 0;

// Gives the extra creation flags for a level; a normal window gets none.
Uint32 LevelFlags(PlatformWindowLevel level) {
  switch (level) {
    case PlatformWindowLevel::kFloating:
      return SDL_WINDOW_UTILITY | SDL_WINDOW_ALWAYS_ON_TOP;
    case PlatformWindowLevel::kModal:
      return SDL_WINDOW_ALWAYS_ON_TOP;
    case PlatformWindowLevel::kPopupMenu:
      return SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    case PlatformWindowLevel::kMenuBar:
      // Not override-redirect: SDL gives such a window no clicks of its own.
      return SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
    case PlatformWindowLevel::kNormal:
      break;
  }
  return 0;
}

// Right and bottom are exclusive. With width 30 and height 100, the edges -5, 10, 50, 40 (left,
// top, right, bottom) become x 0, y 10, w 30, h 30. An empty result is all zeros, so callers need
// to test only w.
SDL_Rect Clip(PlatformRectI r, int32_t width, int32_t height) {
  const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
  const int32_t right = std::min(r.right, width), bottom = std::min(r.bottom, height);
  if (right <= left || bottom <= top) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{left, top, right - left, bottom - top};
}

#if CAVELO_HAVE_X11
bool X11Info(SDL_Window* w, Display** display, ::Window* xid) {
  SDL_SysWMinfo info;
  // SDL needs the version filled in before the call, to know which layout of the struct the caller
  // was built with.
  SDL_VERSION(&info.version);
  // A build with X11 support can still run on another driver, where the X11 members of info would
  // not be the ones filled in.
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xid = info.info.x11.window;
  return true;
}

// Exact restacking needs siblings: windows that a window manager reparented
// into its frames are not (their frames are the siblings).
bool RestackX11(PlatformWindow* const* frontToBack, int32_t count) {
  Display* display = nullptr;
  std::vector<::Window> ids;
  for (int32_t i = 0; i < count; ++i) {
    Display* d = nullptr;
    ::Window id = 0;
    // Giving up inside this loop leaves the stacking untouched, as nothing is moved until every
    // window has passed; the caller then falls back to raising through SDL.
    if (!frontToBack[i] || !X11Info(frontToBack[i]->sdl, &d, &id)) return false;
    if (display && d != display) return false;
    display = d;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, id, &root, &parent, &children, &n)) return false;
    // Only the parent and root are wanted, but Xlib allocates the child list all the same and the
    // caller must free it.
    if (children) XFree(children);
    if (parent != root) return false;
    ids.push_back(id);
  }
  if (!display || ids.empty()) return ids.empty();
  // XRestackWindows leaves the first window where it is and puts the others beneath it, so the
  // front one has to be raised first. For A, B, C: A goes to the top, then B under A and C under
  // B.
  XRaiseWindow(display, ids.front());
  if (ids.size() > 1) XRestackWindows(display, ids.data(), static_cast<int>(ids.size()));
  // Waits until the server has handled the requests; False keeps queued events for SDL to read.
  XSync(display, False);
  return true;
}
#endif

// Menu-bar windows, kept above the others.
std::vector<PlatformWindow*> gOnTop;

// Puts the shown menu-bar windows back on top, in order of creation. The one in except, which the
// caller has just shown or raised itself, is not raised a second time.
void RaiseKeptOnTop(const PlatformWindow* except) {
  for (PlatformWindow* w : gOnTop) {
    if (w == except || !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN)) continue;
#if CAVELO_HAVE_X11
    // SDL_RaiseWindow also asks for input focus. The direct X call changes only the stacking, so
    // the menu bar does not take the focus from the window in use.
    Display* display = nullptr;
    ::Window id = 0;
    if (X11Info(w->sdl, &display, &id)) {
      XRaiseWindow(display, id);
      XSync(display, False);
      continue;
    }
#endif
    SDL_RaiseWindow(w->sdl);
  }
}

}  // namespace

bool PlatformInitWindows() {
  // Once video is running the hints below are not touched, so whoever starts it first settles
  // them.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as PlatformStartDesktop says
  // A press that comes with its window's focus is a click all the same (SDL
  // drops one within 10 ms of the focus event; without a window manager SDL
  // focuses every window it shows, the menu bar's among them).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

PlatformWindow* PlatformCreateWindow(int32_t left, int32_t top, int32_t width, int32_t height,
                                     PlatformWindowLevel level) {
  if (!PlatformInitWindows()) return nullptr;
  // Zero or negative sizes become 1, and 20000 becomes 16384.
  width = std::clamp(width, 1, 16384);
  height = std::clamp(height, 1, 16384);
  // Each window starts hidden; PlatformShowWindow makes it visible.
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | LevelFlags(level);
  // A desktop's window manager keeps a dock above the others, unfocused, at its place.
  if (level == PlatformWindowLevel::kMenuBar) SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DOCK");
  SDL_Window* sdl = SDL_CreateWindow("", left, top, width, height, flags);
  // The hint is global and read when a window is created, so it is cleared at once, even after a
  // failure, or later windows would become docks too.
  if (level == PlatformWindowLevel::kMenuBar) SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, nullptr);
  if (!sdl) return nullptr;
  auto* window = new PlatformWindow{sdl, level};
  // PlatformWindowFromId reads this back under the same key.
  SDL_SetWindowData(sdl, "cavelo", window);
  if (level == PlatformWindowLevel::kMenuBar) gOnTop.push_back(window);
  return window;
}

// The window leaves the list before it is deleted, since RaiseKeptOnTop follows every pointer
// there. Freeing the surface leaves the caller's pixel block alone.
void PlatformDestroyWindow(PlatformWindow* window) {
  if (!window) return;
  gOnTop.erase(std::remove(gOnTop.begin(), gOnTop.end(), window), gOnTop.end());
  if (window->source) SDL_FreeSurface(window->source);
  SDL_DestroyWindow(window->sdl);
  delete window;
}

uint32_t PlatformWindowId(const PlatformWindow* window) { return window ? SDL_GetWindowID(window->sdl) : 0; }

// Also gives null for an SDL window that was not created through PlatformCreateWindow, since it
// carries no wrapper.
PlatformWindow* PlatformWindowFromId(uint32_t id) {
  if (id == 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  SDL_Window* sdl = SDL_GetWindowFromID(id);
  return sdl ? static_cast<PlatformWindow*>(SDL_GetWindowData(sdl, "cavelo")) : nullptr;
}

PlatformWindowLevel PlatformGetWindowLevel(const PlatformWindow* window) {
  return window ? window->level : PlatformWindowLevel::kNormal;
}

void PlatformSetWindowPosition(PlatformWindow* window, int32_t left, int32_t top) {
  if (window) SDL_SetWindowPosition(window->sdl, left, top);
}

void PlatformSetWindowSize(PlatformWindow* window, int32_t width, int32_t height) {
  if (window) SDL_SetWindowSize(window->sdl, std::clamp(width, 1, 16384), std::clamp(height, 1, 16384));
}

// Each output may be null. Without a window the outputs are set to 0 and the result is false.
bool PlatformGetWindowFrame(const PlatformWindow* window, int32_t* left, int32_t* top, int32_t* width,
                            int32_t* height) {
  int x = 0, y = 0, w = 0, h = 0;
  if (window) {
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
  }
  if (left) *left = x;
  if (top) *top = y;
  if (width) *width = w;
  if (height) *height = h;
  return window != nullptr;
}

void PlatformShowWindow(PlatformWindow* window) {
  if (!window) return;
  SDL_ShowWindow(window->sdl);
  RaiseKeptOnTop(window);
}

void PlatformHideWindow(PlatformWindow* window) {
  if (window) SDL_HideWindow(window->sdl);
}

bool PlatformIsWindowShown(const PlatformWindow* window) {
  return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

void PlatformRaiseWindow(PlatformWindow* window) {
  if (!window) return;
  SDL_RaiseWindow(window->sdl);
  RaiseKeptOnTop(window);
}

void PlatformFocusWindow(PlatformWindow* window) {
  // Focus moves without a raise, so the menu-bar windows need no raising afterwards.
  if (!window || !(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN)) return;
  SDL_SetWindowInputFocus(window->sdl);
}

void PlatformRestackWindows(PlatformWindow* const* frontToBack, int32_t count) {
  if (!frontToBack || count <= 0) return;
#if CAVELO_HAVE_X11
  if (RestackX11(frontToBack, count)) {
    RaiseKeptOnTop(nullptr);
    return;
  }
#endif
  // Raises from back to front so that the first entry ends on top: with three windows the order is
  // 2, 1, 0. Null entries are skipped here, while RestackX11 refuses the whole list.
  for (int32_t i = count - 1; i >= 0; --i)
    if (frontToBack[i]) SDL_RaiseWindow(frontToBack[i]->sdl);
  RaiseKeptOnTop(nullptr);
}

void PlatformMinimizeWindow(PlatformWindow* window) {
  if (window) SDL_MinimizeWindow(window->sdl);
}

void PlatformRestoreWindow(PlatformWindow* window) {
  if (window) SDL_RestoreWindow(window->sdl);
}

bool PlatformIsWindowMinimized(const PlatformWindow* window) {
  return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

void PlatformSetWindowTitle(PlatformWindow* window, const char* utf8) {
  if (window) SDL_SetWindowTitle(window->sdl, utf8 ? utf8 : "");
}

void PlatformSetWindowOpacity(PlatformWindow* window, float opacity) {
  if (!window) return;
  window->opacity = std::clamp(opacity, 0.0f, 1.0f);
  SDL_SetWindowOpacity(window->sdl, window->opacity);
}

float PlatformGetWindowOpacity(const PlatformWindow* window) { return window ? window->opacity : 1.0f; }

bool PlatformBlitToWindow(PlatformWindow* window, const uint8_t* pixels, int32_t width, int32_t height,
                          int32_t rowBytes, PlatformRectI from, PlatformRectI to) {
  // A pixel takes 4 bytes, so a width of 100 needs rows of at least 400 bytes; longer, padded rows
  // are fine.
  if (!window || !pixels || width <= 0 || height <= 0 || rowBytes < width * 4) return false;
  SDL_Surface* target = SDL_GetWindowSurface(window->sdl);  // asked again: a resize replaces it
  if (!target) return false;
  SDL_Rect src = Clip(from, width, height);
  if (src.w == 0) return false;
  SDL_Rect dst{to.left, to.top, to.right - to.left, to.bottom - to.top};
  if (dst.w <= 0 || dst.h <= 0) return false;
  // The surface only reads the caller's block; it is made again only when
  // the block changes.
  if (!window->source || window->sourcePixels != pixels || window->sourceWidth != width ||
      window->sourceHeight != height || window->sourceRowBytes != rowBytes) {
    if (window->source) SDL_FreeSurface(window->source);
    window->source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32, rowBytes,
                                                        SDL_PIXELFORMAT_ARGB8888);
    window->sourcePixels = window->source ? pixels : nullptr;
    window->sourceWidth = width;
    window->sourceHeight = height;
    window->sourceRowBytes = rowBytes;
    if (!window->source) return false;
    ++gSourceSurfacesMade;
    // SDL blends surfaces that have an alpha channel by default. Without blending the source
    // pixels replace those in the window.
    SDL_SetSurfaceBlendMode(window->source, SDL_BLENDMODE_NONE);
  }
  // A 100 by 50 source going to 200 by 100 is scaled; equal sizes take the plain copy.
  const bool scaled = src.w != dst.w || src.h != dst.h;
  const int rc = scaled ? SDL_BlitScaled(window->source, &src, target, &dst)
                        : SDL_BlitSurface(window->source, &src, target, &dst);
  return rc == 0;
}

uint32_t PlatformSourceSurfacesMade() { return gSourceSurfacesMade; }

// Needs a window surface that is still valid, so blit first, and again after a resize. Rectangles
// are cut to the window and empty ones dropped; if none remain, the result is false and SDL is not
// called.
bool PlatformUpdateWindowRects(PlatformWindow* window, const PlatformRectI* rects, int32_t count) {
  if (!window || !rects || count <= 0) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(window->sdl, &w, &h);
  std::vector<SDL_Rect> list;
  for (int32_t i = 0; i < count; ++i) {
    const SDL_Rect r = Clip(rects[i], w, h);
    if (r.w > 0) list.push_back(r);
  }
  if (list.empty()) return false;
  return SDL_UpdateWindowSurfaceRects(window->sdl, list.data(), static_cast<int>(list.size())) == 0;
}

bool PlatformReadWindowSurfacePixel(PlatformWindow* window, int32_t x, int32_t y, uint32_t* rgb) {
  if (!window || !rgb) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
  if (!surface || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const int bpp = surface->format->BytesPerPixel;
  // The pitch is in bytes and may include padding. With a pitch of 400 and 4 bytes per pixel, x 3
  // and y 2 give offset 812.
  const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bpp;
  Uint32 value = 0;
  if (bpp == 4) std::memcpy(&value, p, 4);
  else if (bpp == 3) value = static_cast<Uint32>(p[0]) | static_cast<Uint32>(p[1]) << 8 | static_cast<Uint32>(p[2]) << 16;
  else if (bpp == 2) value = static_cast<Uint32>(p[0]) | static_cast<Uint32>(p[1]) << 8;
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  Uint8 r = 0, g = 0, b = 0;
  // The surface's format decides where each channel sits, so the result has one layout whatever
  // the depth: red 0x12, green 0x34 and blue 0x56 give 0x123456.
  SDL_GetRGB(value, surface->format, &r, &g, &b);
  *rgb = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
  return true;
}

bool PlatformGetGlobalPointer(int32_t* x, int32_t* y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
#if CAVELO_HAVE_X11
  // A connection of our own: a query on SDL's would read its pending events
  // into a queue SDL does not look at again (a release could be lost).
  static Display* own = XOpenDisplay(nullptr);
  // The connection is opened on the first call that gets here and then kept. If that opening
  // fails, later calls fail too, without another try.
  if (!own) return false;
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // Coordinates are relative to the root window. The query reports failure when the pointer is on
  // a different X screen from that root.
  if (!XQueryPointer(own, DefaultRootWindow(own), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  if (x) *x = rx;
  if (y) *y = ry;
  return true;
#else
  (void)x;
  (void)y;
  return false;
#endif
}

// Queues the sequence of a real drop: begin, one event per path, complete. A count of 0 still
// sends the outer two. If a push fails midway, the events already queued stay there.
bool PlatformPushFileDropForTesting(uint32_t windowId, const char* const* paths, int32_t count) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !paths || count < 0) return false;
  SDL_Event e{};
  e.drop.type = SDL_DROPBEGIN;
  e.drop.windowID = windowId;
  e.drop.file = nullptr;
  if (SDL_PushEvent(&e) < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    SDL_Event f{};
    f.drop.type = SDL_DROPFILE;
    f.drop.windowID = windowId;
    f.drop.file = SDL_strdup(paths[i] ? paths[i] : "");  // SDL's reader frees it
    if (SDL_PushEvent(&f) < 0) {
      // The event never reached the queue, so no reader will free the copied path.
      SDL_free(f.drop.file);
      return false;
    }
  }
  SDL_Event c{};
  c.drop.type = SDL_DROPCOMPLETE;
  c.drop.windowID = windowId;
  return SDL_PushEvent(&c) >= 0;
}

void PlatformSetTextInputRect(PlatformRectI rect) {
  // A caret with equal left and right still gets a width of 1.
  SDL_Rect r{rect.left, rect.top, std::max(rect.right - rect.left, 1), std::max(rect.bottom - rect.top, 1)};
  SDL_SetTextInputRect(&r);
}

// Returns 0 for a null window, for a driver other than X11 and in builds without X11.
uint64_t PlatformX11WindowOf(const PlatformWindow* window) {
#if CAVELO_HAVE_X11
  Display* display = nullptr;
  ::Window id = 0;
  if (window && X11Info(window->sdl, &display, &id)) return static_cast<uint64_t>(id);
#else
  (void)window;
#endif
  return 0;
}
