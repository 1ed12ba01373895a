// Index: the cache; reading picture files; loading folders; drawing by
// number; shadows and indexed images; scaled port copies.
#include "engraving/page_items/image_cache.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/strings.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "pictures/bmp_reader.h"
#include "pictures/gworld_image.h"
#include "pictures/picture_player.h"
#include "pictures/png_codec.h"

namespace {

constexpr int32_t kBlack = 33, kWhite = 30;  // the classic colour constants
// The cache DrawIcon reads, owned by this module. It stays null until SetImageCache installs one,
// and the functions here accept null as an empty cache.
ImageCache gCache = nullptr;

// The number of entries is not stored anywhere: it is the handle's size divided by the entry size.
// The handle must therefore only ever grow by whole entries, and a null cache counts as 0.
int32_t EntryCount(ImageCache cache) {
  return cache ? GetHandleSize(reinterpret_cast<Handle>(cache)) / static_cast<int32_t>(sizeof(ImageCacheEntry)) : 0;
}

// On false the entry was not stored, and its image still belongs to the caller, who must dispose
// of it. The cache must not be null here.
bool AppendEntry(ImageCache cache, const ImageCacheEntry& entry) {
  const int32_t n = EntryCount(cache);
  SetHandleSize(reinterpret_cast<Handle>(cache), (n + 1) * static_cast<int32_t>(sizeof(ImageCacheEntry)));
  if (MemError() != noErr) return false;
  (*cache)[n] = entry;
  return true;
}

}  // namespace

// ---- The cache ----

int32_t FindCachedImage(ImageCache cache, int16_t id, int16_t scale) {
  // -1 means that no entry has the number, which is also the answer for a null cache.
  int32_t found = -1;
  for (int32_t i = 0; i < EntryCount(cache); ++i) {
    const ImageCacheEntry& e = (*cache)[i];
    if (e.id != id) continue;
    // The first entry of the number is kept as a fallback, and one of the exact scale takes its
    // place. With only a scale 2 entry for number 45, asking for scale 1 still finds it.
    if (found == -1 || e.scale == scale) found = i;
  }
  return found;
}

// Ownership of the old cache passes to the caller; dropping the result without freeing it would
// leak every image in it.
ImageCache SetImageCache(ImageCache cache) {
  ImageCache previous = gCache;
  gCache = cache;
  return previous;
}

ImageCache GetImageCache() { return gCache; }

// The images go first, since the array holds the only handles to them. Clearing the global
// afterwards lets later lookups see an empty cache instead of a freed one.
void FreeImageCache() {
  if (!gCache) return;
  for (int32_t i = 0; i < EntryCount(gCache); ++i) DisposeHandle((*gCache)[i].image);
  DisposeHandle(reinterpret_cast<Handle>(gCache));
  gCache = nullptr;
}

// ---- Reading picture files ----

Handle ReadPictFile(const char* path) {
  if (!path) return nullptr;
  Handle picture = nullptr;
  if (FILE* file = OpenFileConverted(path, "rb")) {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    uint8_t head[4];
    // The upper bound keeps the size within int32_t for the handle calls below. A shorter, larger
    // or unreadable file falls through to the resource file attempt.
    if (size >= 4 && size < (1L << 30) && std::fread(head, 1, 4, file) == 4) {
      const uint32_t magic = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
      if (magic == 0x46504354) {
        picture = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fpct"));
        // Four bytes were already consumed by the test of the type, and this format is kept from
        // its very first byte.
        std::fseek(file, 0, SEEK_SET);
        if (picture && std::fread(*picture, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
          DisposeHandle(picture);
          picture = nullptr;
        }
      } else if (size > 512) {
        // A file of 10000 bytes gives a picture of 9488. One of 512 bytes or less has nothing
        // after the header and is not tried this way.
        const int32_t length = static_cast<int32_t>(size - 512);
        picture = NewHandleClearTagged(length, MakeTag("T278"));
        PictInfoRecord info{};
        std::fseek(file, 512, SEEK_SET);
        // GetPictInfo is the test that the bytes really are a picture. When it refuses, the handle
        // is dropped and null lets the resource file attempt below run.
        if (picture && (std::fread(*picture, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length) ||
                        GetPictInfo(picture, &info) != noErr)) {
          DisposeHandle(picture);
          picture = nullptr;
        }
      }
    }
    std::fclose(file);
  }
  if (picture) return picture;
  // The path itself as a resource file (not a name looked up in the
  // program's folders); a missing file is none.
  const int16_t saved = CurResFile();
  const int16_t ref = OpenResFileAtPath(path);
  if (ref >= 1) {
    UseResFile(ref);
    picture = Get1IndResourceShort(MakeTag("PICT"), 1);
    // Closing a resource file releases the resources loaded from it, so the picture is detached
    // first and then belongs to the caller.
    if (picture) DetachResource(picture);
    CloseResFile(ref);
  }
  // Runs whether or not the file opened, so the caller's current resource file is the same before
  // and after.
  UseResFile(saved);
  return picture;
}

// ---- Loading folders ----

namespace {

// Tries the part at each position of the name, ignoring case and accents, so "45MASK.PCT" contains
// "mask".
bool Contains(const char* name, const char* part) {
  const size_t n = std::strlen(part);
  for (const char* p = name; *p; ++p)
    if (CompareStringNoCaseNoAccentN(p, part, n) == 0) return true;
  return false;
}

// What follows the last dot: "png" for "45.old.png". A name without a dot gives an empty string,
// never null, so the result can go straight into a comparison.
const char* Extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : "";
}

// White becomes transparent, or the mask picture (black opaque) gives the alpha.
GWorldPtr ApplyMask(GWorldPtr image, const Rect& bounds, const std::function<bool(GWorldPtr)>& drawMask) {
  // Takes over the image and gives back the port to use from then on, which may be the image
  // itself or the mask port. The caller must go on with the result only. The current port is left
  // changed; the ScopedPort in LoadCommonImages puts it back.
  GWorldPtr mask = NewAlphaGWorld(&bounds);
  if (!mask) return image;
  SetGWorld(mask);
  // A mask that can't be drawn is treated like a missing one: white turns transparent in the
  // image.
  if (!drawMask(mask)) {
    DisposeGWorld(mask);
    SetGWorldTransparentColor(image, "FFFFFF");
    return image;
  }
  // Brightness alone would make the white parts of the mask opaque; the inversion turns that
  // round, so that black is what shows.
  AlphaFromBrightness(mask);
  InvertGWorldAlpha(mask);
  // The image is blended onto the port that carries the alpha, so the mask port becomes the result
  // and the old image can go.
  BlendGWorldAt(image, mask, 0, 0, 2);
  DisposeGWorld(image);
  return mask;
}

// The name is relative to the current folder, as is the mask's, so this works only while
// LoadCommonImages has made the folder current.
GWorldPtr LoadPictImage(const char* name, int16_t n, Rect* bounds) {
  Handle picture = ReadPictFile(name);
  if (!picture) return nullptr;
  GWorldPtr image = nullptr;
  if (QDGetPictureBounds(picture, bounds) && !EmptyRect(bounds)) {
    image = NewAlphaGWorld(bounds);
    if (image) {
      // White first, so that whatever the picture leaves undrawn counts as white and turns
      // transparent when there is no mask.
      FillGWorldRectRGBA(image, bounds, 255, 255, 255, 100, 2);
      SetGWorld(image);
      DrawPicture(picture, bounds);
    }
  }
  DisposeHandle(picture);
  if (!image) return nullptr;
  char maskName[32];
  // Built from the number alone, so "45.pct" and "45x2.pct" both look for "45mask.pct".
  std::snprintf(maskName, sizeof maskName, "%dmask.pct", n);
  Handle mask = ReadPictFile(maskName);
  if (!mask) {
    SetGWorldTransparentColor(image, "FFFFFF");
    return image;
  }
  // ApplyMask has already made the mask port current, so the picture lands there. DrawPicture
  // reports no result, hence the constant true.
  image = ApplyMask(image, *bounds, [&](GWorldPtr) {
    DrawPicture(mask, bounds);
    return true;
  });
  DisposeHandle(mask);
  return image;
}

// The same steps as LoadPictImage, with the file read whole and the mask sought as a BMP.
GWorldPtr LoadBmpImage(const char* name, int16_t n, Rect* bounds) {
  Handle file = ReadFileToHandle(name);
  if (!file) return nullptr;
  int16_t resolution = 0;
  GWorldPtr image = nullptr;
  if (GetBmpInfo(file, bounds, &resolution) && !EmptyRect(bounds)) {
    image = NewAlphaGWorld(bounds);
    if (image) {
      FillGWorldRectRGBA(image, bounds, 255, 255, 255, 100, 2);
      SetGWorld(image);
      std::string error;
      ReadBmpFile(file, bounds, 0, &error, false);
    }
  }
  DisposeHandle(file);
  if (!image) return nullptr;
  char maskName[32];
  std::snprintf(maskName, sizeof maskName, "%dmask.bmp", n);
  Handle mask = ReadFileToHandle(maskName);
  if (!mask) {
    SetGWorldTransparentColor(image, "FFFFFF");
    return image;
  }
  image = ApplyMask(image, *bounds, [&](GWorldPtr) {
    std::string error;
    // Unlike the PICT case, reading the mask can fail here, and the false answer makes ApplyMask
    // fall back to transparent white.
    return ReadBmpFile(mask, bounds, 0, &error, false) != 0;
  });
  DisposeHandle(mask);
  return image;
}

// No mask file and no transparent white for PNG, a format that can carry its own alpha.
GWorldPtr LoadPngImage(const char* name, Rect* bounds) {
  if (!GetPNGSize(name, bounds)) return nullptr;
  Handle file = ReadFileToHandle(name);
  if (!file) return nullptr;
  GWorldPtr image = ReadPNG(file);
  DisposeHandle(file);
  return image;
}

}  // namespace

ImageCache LoadCommonImages(const char* folder, ImageCache cache, bool loadOthers, bool load129) {
  // The loaders make their own ports current and then dispose of them, so the caller's port has to
  // be restored on the way out.
  ScopedPort savedPort;
  // Paired with RestorePath at the end. The loops below only use continue, so that the one return
  // after it is always reached.
  PreservePath();
  // Makes the folder current, which the loaders rely on, as they are given bare file names. With
  // no folder, or one that can't be entered, the cache comes back as it was given.
  if (folder && *folder && FFixeChemin(0, folder) == noErr) {
    // Read in name order, so that of "<n>.png" and "<n>x2.png" the second,
    // read last, is the one kept, whatever order the folder lists them in.
    std::vector<std::string> names;
    FolderListing listing{};
    if (OpenFolderListing("*.*", 0, &listing)) {
      do names.emplace_back(listing.name);
      while (NextFolderEntry(&listing));
      CloseFolderListing(&listing);
    }
    std::sort(names.begin(), names.end());
    {
      for (const std::string& each : names) {
        const char* name = each.c_str();
        if (!*name) continue;
        int16_t n = 0, s = 1;
        // "45x2.png" gives number 45 and scale 2, "45.png" gives 45 and keeps scale 1, and
        // "logo.png" yields no number and is passed over. The x form needs only its first number,
        // so "45x.png" is also 45 at scale 1.
        if (std::strchr(name, 'x') ? std::sscanf(name, "%hdx%hd", &n, &s) < 1 : std::sscanf(name, "%hd", &n) < 1)
          continue;
        if (n <= 0) continue;
        if (s < 1) s = 1;
        // Numbers 129 to 132 obey load129 alone and all the others loadOthers alone, which lets
        // LoadImageSets take the two groups from different folders.
        if (!((n >= 129 && n <= 132) ? load129 : loadOthers)) continue;
        const char* ext = Extension(name);
        ImageCacheEntry entry{n, s, {}, 0, nullptr};
        GWorldPtr image = nullptr;
        // A mask file begins with a number too: without this test "45mask.pct" would be loaded as
        // image 45 and replace the real one.
        if (CompareStringNoCaseNoAccent(ext, "pct") == 0 && !Contains(name, "mask")) {
          entry.kind = kCachedPict;
          image = LoadPictImage(name, n, &entry.bounds);
        } else if (CompareStringNoCaseNoAccent(ext, "bmp") == 0 && !Contains(name, "mask")) {
          entry.kind = kCachedBmp;
          image = LoadBmpImage(name, n, &entry.bounds);
        } else if (CompareStringNoCaseNoAccent(ext, "png") == 0) {
          entry.kind = kCachedPng;
          image = LoadPngImage(name, &entry.bounds);
        }
        // Reached with null for other extensions and for mask files as well as for files that
        // failed to load.
        if (!image) continue;
        if (s >= 2) {
          GWorldPtr scaled = DuplicateGWorldAtScale(image, static_cast<uint16_t>(s));
          DisposeGWorld(image);
          image = scaled;
          if (!image) continue;
          // The bounds are in logical units: an image 64 pixels square at scale 2 gets bounds of
          // 32 by 32 and so is drawn at the size of its scale 1 twin.
          entry.bounds = Rect{0, 0, static_cast<int16_t>(GWorldPixelHeight(image) / s),
                              static_cast<int16_t>(GWorldPixelWidth(image) / s)};
        }
        // Created only once an image has been read, so a folder without usable images leaves a
        // null cache null.
        if (!cache) cache = reinterpret_cast<ImageCache>(NewHandleTagged(0, MakeTag("extr")));
        entry.image = cache ? FlattenGWorld(image) : nullptr;
        DisposeGWorld(image);
        if (!entry.image) continue;
        // The scale asked for is only a preference, so this finds the number at whatever scale it
        // is held. Loading therefore replaces an entry of the same number instead of adding a
        // second one.
        const int32_t at = FindCachedImage(cache, n, 1);
        if (at >= 0) {
          // The slot is about to be overwritten, and it holds the only handle to the old image.
          DisposeHandle((*cache)[at].image);
          (*cache)[at] = entry;
        } else if (!AppendEntry(cache, entry)) {
          DisposeHandle(entry.image);
        }
      }
    }
  }
  RestorePath();
  return cache;
}

ImageCache LoadImageSets(const char* first, const char* second) {
  // The current folder is saved because "Common" is found relative to the icons folder, which has
  // to be made current for it.
  int16_t volume = 0;
  int32_t dirId = 0;
  HGetVol(&volume, nullptr, 0, &dirId);
  SetIconsFolderCurrent();
  ImageCache cache = LoadCommonImages("Common", nullptr, true, false);
  // An empty cache is still needed: CacheColorIcon can only store resource icons in an existing
  // one.
  if (!cache) cache = reinterpret_cast<ImageCache>(NewHandleTagged(0, MakeTag("jeui")));
  HSetVol(volume, dirId);
  const bool hasSecond = second && *second;
  // Numbers 129 to 132 come from the first set only when there is no second. Common never supplies
  // them.
  if (first && *first) cache = LoadCommonImages(first, cache, true, !hasSecond);
  if (hasSecond) cache = LoadCommonImages(second, cache, false, true);
  return cache;
}

// The defaults are worked out once, on the first call. The result is a reference to the lasting
// record, so callers can change the paths, which take effect at the next ReloadImages.
ImageSetFolderPaths& ImageSetFolders() {
  static ImageSetFolderPaths paths = [] {
    ImageSetFolderPaths p{};
    int16_t volume = 0;
    int32_t dirId = 0;
    char saved[kMaxFolderPath + 2] = {};
    HGetVol(&volume, saved, sizeof saved, &dirId);
    char icons[kMaxFolderPath + 2] = {};
    if (SetIconsFolderCurrent() == noErr) {
      HGetVol(nullptr, icons, sizeof icons, nullptr);
      const std::string base = icons;
      // A path too long for the setting leaves the set out.
      if (base.size() + 10 < sizeof p.first) {
        std::memcpy(p.first, (base + "Standard/").c_str(), base.size() + 10);
        std::memcpy(p.second, (base + "Contrast/").c_str(), base.size() + 10);
      }
    }
    HSetVol(volume, dirId);
    return p;
  }();
  return paths;
}

// Freeing first matters: it leaves the global null, so the previous cache that SetImageCache
// returns here can be ignored. Icons cached from resources are dropped as well and read again when
// next drawn.
void ReloadImages() {
  FreeImageCache();
  SetImageCache(LoadImageSets(ImageSetFolders().first, ImageSetFolders().second));
}

void InitIconTables() { ReloadImages(); }

// ---- Drawing by number ----

namespace {

// Once per number: a page that draws a missing icon a thousand times says so once.
void ReportMissingIcon(int16_t id) {
  static std::set<int16_t> told;
  if (told.insert(id).second) DebugPrintf("Icon #%d not found\n", id);
}

// Adds the resource icon to the cache at scale 1. It reports nothing back: DrawIcon looks the
// number up again to see whether it worked.
void CacheColorIcon(int16_t id) {
  ColorIconHandle icon = GetColorIcon(id);
  if (!icon) {
    ReportMissingIcon(id);
    return;
  }
  ScopedPort saved;
  const Rect b = ColorIconBounds(icon);
  // Moved to a top-left of (0, 0), keeping only the icon's height and width.
  const Rect r{0, 0, static_cast<int16_t>(b.bottom - b.top), static_cast<int16_t>(b.right - b.left)};
  if (GWorldPtr port = EmptyRect(&r) ? nullptr : NewAlphaGWorld(&r)) {
    // The port is filled with an unlikely near-black, which then becomes the transparent colour.
    // What the icon leaves unpainted disappears, while its own black and white stay. The fill and
    // the string "030405" must name the same colour.
    FillGWorldRectRGBA(port, &r, 3, 4, 5, 100, 2);
    SetGWorld(port);
    PlotCIcon(&r, icon);
    SetGWorldTransparentColor(port, "030405");
    Handle flat = FlattenGWorld(port);
    DisposeGWorld(port);
    // The cache owns the flattened image only if the append succeeds; with no cache, or a failed
    // append, it is freed here.
    if (flat && !(gCache && AppendEntry(gCache, ImageCacheEntry{id, 1, r, kCachedColorIcon, flat})))
      DisposeHandle(flat);
  }
  DisposeColorIcon(icon);
}

}  // namespace

void DrawIcon(const Rect* rect, int16_t id, uint8_t fit, int16_t opacity, int16_t saturation) {
  if (!rect) return;
  const int16_t scale = static_cast<int16_t>(GetPortPixelScale(GetCurrentPort()));
  // Any scale of the number will do, so the resource is tried only when no entry has it. The
  // second lookup is needed because the append changes the cache.
  if (FindCachedImage(gCache, id, scale) < 0) CacheColorIcon(id);
  const int32_t at = FindCachedImage(gCache, id, scale);
  if (at < 0) {
    PaintRect(rect);
    return;
  }
  // A copy of the entry, not a reference into the handle, so the drawing below doesn't depend on
  // where the cache's block lies.
  const ImageCacheEntry entry = (*gCache)[at];
  Rect destination = *rect;
  if (!fit) {
    destination = entry.bounds;
    OffsetRect(&destination, rect->left, rect->top);
  }
  // A port made for this one draw and disposed of at the end, so that opacity and saturation can
  // be applied to it.
  GWorldPtr image = UnflattenGWorld(entry.image);
  if (!image) {
    PaintRect(rect);
    return;
  }
  RGBColor fore{}, back{};
  GetForeColor(&fore);
  GetBackColor(&back);
  // CopyBits-style copying tints the image with the port's colours, and black on white leaves it
  // as it is. The caller's colours are put back at the end.
  ForeColor(kBlack);
  BackColor(kWhite);
  if (opacity != 100) SetGWorldOpacity(image, static_cast<float>(opacity));
  // 100 means unchanged, and the call takes the difference: 60 becomes -40.
  if (saturation != 100) AdjustGWorldColors(image, 0, 0, static_cast<float>(saturation - 100));
  CopyPortToCurrent(image, &entry.bounds, &destination, true);
  DisposeGWorld(image);
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

void DrawIconFullSize(const Rect* rect, int16_t id, uint8_t fit) { DrawIcon(rect, id, fit, 100, 100); }

void DrawIconEnabled(const Rect* rect, int16_t id, int16_t, uint8_t enabled) {
  if (!rect) return;
  // With a number of 0 or less no icon is drawn, but a disabled item still gets its veil.
  if (id > 0) DrawIcon(rect, id, 1, 100, 100);
  if (enabled) return;
  const Rect local{0, 0, static_cast<int16_t>(rect->bottom - rect->top), static_cast<int16_t>(rect->right - rect->left)};
  if (EmptyRect(&local)) return;
  GWorldPtr veil = NewAlphaGWorld(&local);
  if (!veil) return;
  // A grey near the dark or light background, laid over the icon so that it fades towards it.
  const uint8_t g = IsDarkModeActive() ? 48 : 240;
  FillGWorldRectRGBA(veil, &local, g, g, g, 70, 2);
  CopyGWorldScaled(veil, &local, rect, true);
  DisposeGWorld(veil);
}

// The size comes from the colour icon resource even when the image drawn is from a file, which is
// scaled to it. Without that resource nothing is drawn.
void DrawIconAtOwnSize(int16_t id, int16_t h, int16_t v) {
  ColorIconHandle icon = GetColorIcon(id);
  if (!icon) return;
  const Rect b = ColorIconBounds(icon);
  const Rect r{v, h, static_cast<int16_t>(v + b.bottom - b.top), static_cast<int16_t>(h + b.right - b.left)};
  if (id > 0) DrawIcon(&r, id, 1, 100, 100);
  DisposeColorIcon(icon);
}

// With fit 0 the square only gives the position: a smaller image keeps its own size. Its 32 by 32
// extent shows only when DrawIcon has no image and paints it.
void DrawIcon32(int16_t id, int16_t h, int16_t v) {
  const Rect r{v, h, static_cast<int16_t>(v + 32), static_cast<int16_t>(h + 32)};
  DrawIcon(&r, id, 0, 100, 100);
}

// ---- Shadows and indexed images ----

namespace {

// One byte a pixel with no padding between rows: 20 by 10 needs at least 200 bytes. This check is
// what keeps the pixel loops inside the caller's buffer.
bool PixelsCover(int16_t width, int16_t height, int32_t bytes) {
  return width > 0 && height > 0 && bytes >= 0 && int64_t{width} * height <= bytes;
}

}  // namespace

void DrawIndexedImageWithOpacity(int16_t width, int16_t height, const uint8_t* palette, const uint8_t* pixels,
                                 const Rect* destination, int16_t opacity, int32_t pixelBytes) {
  if (!palette || !pixels || !destination || !PixelsCover(width, height, pixelBytes)) return;
  const Rect r{0, 0, height, width};
  GWorldPtr port = NewAlphaGWorld(&r);
  if (!port) return;
  // Percent to 0..255, rounded down: 50 gives 127 and 100 gives 255.
  const int16_t alpha = static_cast<int16_t>(opacity * 255 / 100);
  // Snaps near-black to black and near-white to white, channel by channel: 1 becomes 0 and 254
  // becomes 255.
  auto clean = [](uint8_t c) -> uint8_t { return c < 2 ? 0 : c >= 254 ? 255 : c; };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Four bytes a palette entry, of which three are read. The palette must reach the highest
      // index used; 1024 bytes cover every possible one.
      const uint8_t* c = palette + 4 * pixels[y * width + x];
      if (c[0] >= 254 && c[1] >= 254 && c[2] >= 254) SetGWorldPixel(port, x, y, 255, 255, 255, 0);
      else SetGWorldPixel(port, x, y, clean(c[0]), clean(c[1]), clean(c[2]), alpha);
    }
  // Needed for an untinted copy, as in DrawIcon, but here the colours are not restored: the
  // current port is left with black on white.
  ForeColor(kBlack);
  BackColor(kWhite);
  CopyBits(GetPortBitMapForCopyBits(port), GetPortBitMapForCopyBits(GetCurrentPort()), &r, destination, 0, nullptr);
  DisposeGWorld(port);
}

void DrawIndexedImage(int16_t width, int16_t height, const uint8_t* palette, const uint8_t* pixels,
                      const Rect* destination, int32_t pixelBytes) {
  DrawIndexedImageWithOpacity(width, height, palette, pixels, destination, 100, pixelBytes);
}

void DrawMaskShadow(const uint8_t* mask, int16_t width, int16_t height, int16_t left, int16_t top, int16_t blur,
                    int16_t opacity, int32_t maskBytes) {
  if (!mask || !PixelsCover(width, height, maskBytes)) return;
  const Rect r{0, 0, height, width};
  GWorldPtr port = NewAlphaGWorld(&r);
  if (!port) return;
  EnableGWorldAlpha(port);
  // Each pixel is black, with the mask value times the opacity percentage as its alpha: 255 at 40
  // gives 102.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      SetGWorldPixel(port, x, y, 0, 0, 0, static_cast<int16_t>(mask[y * width + x] * opacity / 100));
  // The strength is a whole number that steps up every 40: a blur of 0 gives 1 and 100 gives 3.
  BlurGWorld(port, static_cast<int16_t>(blur / 40 + 1), false);
  ForeColor(kBlack);
  BackColor(kWhite);
  // The port is just as large as the mask, so the blur has no room outside it. Callers leave an
  // empty border for that.
  const Rect d{top, left, static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
  CopyPortToCurrent(port, &r, &d, true);
  DisposeGWorld(port);
}

void BuildIconMask(const Rect* rect, int16_t dx, int16_t dy, int16_t blur, int16_t opacity) {
  if (!rect) return;
  const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  // The limit keeps the size with its border within int16_t, and the byte offsets within int32_t.
  if (w <= 0 || h <= 0 || w > 30000 || h > 30000) return;
  const int32_t mw = w + 2, mh = h + 2;
  std::vector<uint8_t> mask(static_cast<size_t>(mw) * static_cast<size_t>(mh), 0);
  // Fills the inside and leaves a border one pixel wide at 0. A rectangle 4 wide and 3 high gives
  // a mask of 6 by 5, or 30 bytes.
  for (int32_t y = 0; y < h; ++y) std::memset(&mask[static_cast<size_t>((y + 1) * mw + 1)], 255, static_cast<size_t>(w));
  // The -1 makes up for the border: with left 10 and dx 3 the mask starts at 12 and its solid part
  // at 13.
  DrawMaskShadow(mask.data(), static_cast<int16_t>(mw), static_cast<int16_t>(mh),
                 static_cast<int16_t>(rect->left + dx - 1), static_cast<int16_t>(rect->top + dy - 1), blur, opacity,
                 static_cast<int32_t>(mask.size()));
}

void DrawIconShadow(ColorIconHandle icon, int16_t left, int16_t top, int16_t blur, int16_t opacity, int16_t dx,
                    int16_t dy) {
  // The handle must hold at least the header before it is read.
  if (!icon || !*icon || GetHandleSize(icon) < static_cast<int32_t>(sizeof(ColorIconHeader))) return;
  ColorIconHeader header;
  std::memcpy(&header, *icon, sizeof header);
  const int32_t w = header.maskBounds.right - header.maskBounds.left;
  const int32_t h = header.maskBounds.bottom - header.maskBounds.top;
  // The sizes come from the icon's data, so each row must have a bit for every column and all the
  // rows must fit in the handle before any bit is read.
  const int64_t maskSize = int64_t{header.maskRowBytes} * h;
  if (w <= 0 || h <= 0 || header.maskRowBytes * 8 < w ||
      sizeof header + maskSize > static_cast<uint64_t>(GetHandleSize(icon)))
    return;
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(*icon) + sizeof header;
  const int32_t mw = w + 2, mh = h + 2;
  std::vector<uint8_t> mask(static_cast<size_t>(mw) * static_cast<size_t>(mh), 0);
  // Bits run from the highest in each byte: column 10 is tested in byte 1 with 0x20. As in
  // BuildIconMask, the result is shifted by one row and one column for the border.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (!(bits[y * header.maskRowBytes + x / 8] & (0x80 >> (x % 8))))
        mask[static_cast<size_t>((y + 1) * mw + x + 1)] = 255;
  DrawMaskShadow(mask.data(), static_cast<int16_t>(mw), static_cast<int16_t>(mh), static_cast<int16_t>(left + dx - 1),
                 static_cast<int16_t>(top + dy - 1), blur, opacity, static_cast<int32_t>(mask.size()));
}

// ---- Scaled port copies ----

void DrawPortScaledIntoRect(GraphicsPort* source, const Rect* clip, GraphicsPort* destination, const Rect* rect) {
  if (!source || !destination || !rect) return;
  Rect b;
  GetPortBounds(source, &b);
  const int32_t bw = b.right - b.left, bh = b.bottom - b.top;
  if (bw <= 0 || bh <= 0) return;
  const float rw = static_cast<float>(rect->right - rect->left), rh = static_cast<float>(rect->bottom - rect->top);
  // Never above 1, so a small source is not enlarged. A source 200 wide and 100 high in a square
  // of 100 gets 0.5.
  const float s = std::min({1.0f, rw / static_cast<float>(bw), rh / static_cast<float>(bh)});
  // The clip is in the source's coordinates and is used only for a copy at full size; a shrunk one
  // ignores it.
  if (clip && std::abs(s - 1.0f) < 0.001f) {
    Rect cut;
    SectRect(&b, clip, &cut);
    b = cut;
  }
  Rect d{static_cast<int16_t>(b.top * s), static_cast<int16_t>(b.left * s), static_cast<int16_t>(b.bottom * s),
         static_cast<int16_t>(b.right * s)};
  OffsetRect(&d, rect->left, rect->top);
  int16_t dh = 0, dv = 0;
  // In the same example the copy is 100 by 50, so dv is 25 and dh 0. At full size nothing is
  // centred and the image stays at the top-left.
  if (s < 1.0f) {
    dh = static_cast<int16_t>((rect->right - rect->left - (d.right - d.left)) / 2);
    dv = static_cast<int16_t>((rect->bottom - rect->top - (d.bottom - d.top)) / 2);
    OffsetRect(&d, dh, dv);
  }
  ScopedPort saved;
  if (!clip) {
    SetGWorld(destination);
    const RGBColor grey{0xA000, 0xA000, 0xA000};
    RGBForeColor(&grey);
    // Bars left and right, then above and below, each pair only where centring left room: with dv
    // 25, one of 25 at the top and one at the bottom.
    if (dh != 0) {
      const Rect a{rect->top, rect->left, rect->bottom, d.left}, z{rect->top, d.right, rect->bottom, rect->right};
      PaintRect(&a);
      PaintRect(&z);
    }
    if (dv != 0) {
      const Rect a{rect->top, rect->left, d.top, rect->right}, z{d.bottom, rect->left, rect->bottom, rect->right};
      PaintRect(&a);
      PaintRect(&z);
    }
    ForeColor(kBlack);
  }
  BackColor(kWhite);
  ForeColor(kBlack);
  CopyBits(GetPortBitMapForCopyBits(source), GetPortBitMapForCopyBits(destination), &b, &d, 0, nullptr);
}
