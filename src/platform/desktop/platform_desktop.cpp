#include "platform/platform_desktop.h"

#include <SDL.h>
#include <gio/gio.h>

#include <cstdio>

bool PlatformStartDesktop() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // The layer places its windows by absolute position, which Wayland refuses.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // The layer draws every pixel itself: the window's plain X11 framebuffer
  // takes them without loading an OpenGL driver, which cost most of the
  // time from start to the first page.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void PlatformStopDesktop() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool PlatformOpenURL(const char* url) {
  if (!url || !*url) return false;
  return SDL_OpenURL(url) == 0;
}

bool PlatformRevealFile(const char* path) {
  if (!path || path[0] != '/') return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  bool shown = false;
  if (uri) {
    const gchar* uris[] = {uri, nullptr};
    // No startup notification id: the file manager takes the focus its own way.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        &error);
    shown = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_free(uri);
  }
  g_object_unref(bus);
  return shown;
}
