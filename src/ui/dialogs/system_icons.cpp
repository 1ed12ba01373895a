/*
 * Finds a system icon by walking the theme's ordered list of sources and returns the first image
 * one of them yields. File sources decode a picture and draw it scaled into a new offscreen image,
 * resource sources plot an icon into one, and the desktop source draws over a cleared one. A
 * source that has nothing returns null, which sends the search on to the next. The returned image
 * belongs to the caller; the intermediate images and handles are released here.
 */
#include "ui/dialogs/system_icons.h"

#include <algorithm>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/layer_folders.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/print_context.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "themes/theme_manager.h"

namespace {

// The search indexes ThemeSystemIcons::sources up to this count, so the array must hold at least
// this many entries.
constexpr int kSourceCount = 6;

struct ScaledImage {
  GWorldPtr source;
  uint8_t zoom;
};

Rect WorldBounds(GWorldPtr world) {
  Rect r{};
  GetPortBounds(world, &r);
  return r;
}

// Scaled to fit and centred; never enlarged when zoom is 0.
void DrawScaledToFit(GWorldPtr world, bool, void* reference) {
  const ScaledImage* image = static_cast<const ScaledImage*>(reference);
  const Rect from = WorldBounds(image->source);
  const Rect to = WorldBounds(world);
  const double sw = from.right - from.left, sh = from.bottom - from.top;
  const double dw = to.right - to.left, dh = to.bottom - to.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // The smaller ratio keeps the whole picture inside: 64 by 64 into 48 wide by 24 high gives
  // min(0.75, 0.375), so 24 by 24 at left 12, top 0. A 16 by 16 picture in 48 by 48 grows to fill
  // it, or with zoom 0 stays 16 by 16 at 16, 16.
  double scale = std::min(dw / sw, dh / sh);
  if (image->zoom == 0) scale = std::min(scale, 1.0);
  const int32_t w = static_cast<int32_t>(sw * scale), h = static_cast<int32_t>(sh * scale);
  const int32_t left = to.left + static_cast<int32_t>((dw - w) / 2);
  const int32_t top = to.top + static_cast<int32_t>((dh - h) / 2);
  const Rect destination{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + h),
                         static_cast<int16_t>(left + w)};
  CopyGWorldScaled(image->source, &from, &destination, true);
}

void PlotColorIconProc(GWorldPtr world, bool, void* reference) {
  const Rect r = WorldBounds(world);
  PlotCIcon(&r, static_cast<ColorIconHandle>(reference));
}

void PlotIconProc(GWorldPtr world, bool, void* reference) {
  const Rect r = WorldBounds(world);
  PlotIcon(&r, static_cast<Handle>(reference));
}

// The desktop's own icon (the alert kinds 0 to 2, the application's 6, the
// document's 7) over a cleared 32-bit image of the rectangle's size; none
// when the desktop has no such icon.
GWorldPtr SystemSourceImage(const Rect* rect, uint16_t, int16_t kind) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return nullptr;
  const Rect size{0, 0, static_cast<int16_t>(rect->bottom - rect->top), static_cast<int16_t>(rect->right - rect->left)};
  GWorldPtr image = NewAlphaGWorld(&size);
  if (!image) return nullptr;
  FillGWorldRectRGBA(image, &size, 0, 0, 0, 0, 2);
  if (DrawSystemIcon(kind, 0, image)) return image;
  DisposeGWorld(image);
  return nullptr;
}

// The kind itself serves as the resource number. A colour icon wins over a plain one, and once
// found its result is final, even when rendering gives null. Either icon is released only after
// the render call, which hands it to the plot procedure.
GWorldPtr ResourceSourceImage(const Rect* rect, uint16_t scale, int16_t kind, uint8_t zoom) {
  if (ColorIconHandle icon = GetColorIcon(kind)) {
    GWorldPtr image = RenderToAlphaGWorld(rect, scale, zoom != 0, PlotColorIconProc, icon);
    DisposeColorIcon(icon);
    return image;
  }
  Handle icon = GetIconResource(kind);
  if (!icon) return nullptr;
  GWorldPtr image = RenderToAlphaGWorld(rect, scale, zoom != 0, PlotIconProc, icon);
  ReleaseResource(icon);
  return image;
}

// Takes over image: on success it is disposed of and a new image sized to rect is returned. On
// failure the plain image comes back, so the icon loses its shadow but is still shown.
GWorldPtr Shadowed(GWorldPtr image, const Rect* rect) {
  int16_t dx = 0, dy = 0;
  GWorldPtr shadow = NewShadowGWorld(image, 1, 1, 0, 0, 0, 3, 50, &dx, &dy);
  if (!shadow) return image;
  GWorldPtr sized = ResizeGWorldToRect(shadow, rect);
  DisposeGWorld(shadow);
  if (!sized) return image;
  DisposeGWorld(image);
  return sized;
}

}  // namespace

ThemeSystemIcons GetThemeSystemIcons() {
  ThemeSystemIcons icons{};
  int32_t size = sizeof icons;
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("tstg"), 3, &size, &icons) == 0 &&
      size == sizeof icons)
    return icons;
  // A failed or short read may have left part of the item in icons, so it is cleared again. The
  // source entries after the four defaults thereby stay 0, which ends the list.
  icons = ThemeSystemIcons{};
  icons.zoom = 1;
  icons.overlayAppIcon = 1;
  const uint8_t defaults[] = {kIconSourceApplication, kIconSourceSystem, kIconSourceLayer, kIconSourceResource};
  std::copy(std::begin(defaults), std::end(defaults), icons.sources);
  return icons;
}

const char* SystemIconBaseName(int16_t kind) {
  static const char* const kNames[] = {"Error", "Info", "Warning", "Question", "Shield",
                                       "OS",    "App",  "Doc",     "Title"};
  // Negative kinds fall back too. This affects the file name alone; the desktop and resource
  // sources still get the kind as given.
  if (kind < 0 || kind > 8) return "Warning";
  return kNames[kind];
}

std::string SystemIconFilePath(const char* folder, int16_t kind) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path + "SysIcn" + SystemIconBaseName(kind) + ".png";
}

GWorldPtr LoadSystemIconFile(int16_t kind, const Rect* rect, uint16_t pixelScale, uint8_t zoom, const char* folder) {
  if (!rect || !folder) return nullptr;
  const std::string path = SystemIconFilePath(folder, kind);
  Handle file = ReadWholeFile(path.c_str());
  if (!file) return nullptr;
  GWorldPtr decoded = ImageOrPictureToGWorld(file);
  DisposeHandle(file);
  if (!decoded) return nullptr;
  ScaledImage image{decoded, zoom};
  // The flag is true whatever zoom says, because DrawScaledToFit applies zoom itself, from image.
  GWorldPtr rendered = RenderToAlphaGWorld(rect, pixelScale, true, DrawScaledToFit, &image);
  DisposeGWorld(decoded);
  return rendered;
}

GWorldPtr GetSystemIconImage(const Rect* rect, uint16_t pixelScale, int16_t kind) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return nullptr;
  const ThemeSystemIcons icons = GetThemeSystemIcons();
  GWorldPtr image = nullptr;
  for (int i = 0; i < kSourceCount && !image; ++i) {
    switch (icons.sources[i]) {
      // A break leaves only the switch, so the index is pushed to the end to stop the loop as
      // well.
      case kIconSourceNone: i = kSourceCount; break;
      case kIconSourceSystem: image = SystemSourceImage(rect, pixelScale, kind); break;
      case kIconSourceTheme: {
        const char* folder = GetCurrentThemeFolderPath();
        if (folder && *folder) image = LoadSystemIconFile(kind, rect, pixelScale, icons.zoom, folder);
        break;
      }
      case kIconSourceLayer: {
        const std::string folder = GetLayerFolderPath(2);
        if (!folder.empty()) image = LoadSystemIconFile(kind, rect, pixelScale, icons.zoom, folder.c_str());
        break;
      }
      case kIconSourceApplication: {
        std::string folder = GetApplicationFolderPath();
        if (folder.empty()) break;
        image = LoadSystemIconFile(kind, rect, pixelScale, icons.zoom, folder.c_str());
        if (!image) {
          if (folder.back() != '/') folder.push_back('/');
          image = LoadSystemIconFile(kind, rect, pixelScale, icons.zoom, (folder + "Data").c_str());
        }
        break;
      }
      case kIconSourceResource: image = ResourceSourceImage(rect, pixelScale, kind, icons.zoom); break;
      default: break;
    }
  }
  // Kinds 5, 7 and 8 get no shadow whatever the theme says; the application icon follows
  // shadowedOverlay, and the kinds below 5 follow shadow.
  if (image && ((kind == kSystemIconApp && icons.shadowedOverlay) || (kind < kSystemIconOS && icons.shadow)))
    image = Shadowed(image, rect);
  return image;
}
