/*
 * Turns encoded image bytes into a packed RGBA block from malloc, and looks up alert icon files on
 * disk. The decode pushes the whole input through a gdk-pixbuf loader, whose size signal runs the
 * size check and leaves its verdict in a struct on the decoder's stack. Pixels are copied out only
 * when the write and the close both succeeded and that verdict is clear. The icon lookup shares no
 * state with the decode.
 */
#include "platform/platform_image.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

struct SizeCheck {
  int32_t maxSide;
  int64_t maxPixels;
  bool tooLarge;
};

// Called before the pixels are decoded: an image over the caps is decoded
// at one pixel and then refused, so it never takes its claimed memory.
void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  // The product is taken in 64 bits because 65536 x 65536 does not fit in 32.
  if (width <= 0 || height <= 0 || width > check->maxSide || height > check->maxSide ||
      int64_t{width} * height > check->maxPixels) {
    check->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

uint8_t* PlatformDecodeImage(const uint8_t* bytes, size_t size, int32_t maxSide, int64_t maxPixels,
                             int32_t* width, int32_t* height) {
  if (!bytes || size == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (!loader) return nullptr;
  SizeCheck check{maxSide, maxPixels, false};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &check);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, bytes, size, &error);
  if (error) g_clear_error(&error);
  // The close runs even after a failed write, since a loader must be closed before its last
  // reference goes.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_clear_error(&error);
  uint8_t* out = nullptr;
  // The loader owns this pixbuf, so its pixels must be copied before the loader is released.
  GdkPixbuf* pixbuf = written && closed && !check.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (w > 0 && h > 0 && w <= maxSide && h <= maxSide && (channels == 3 || channels == 4) && pixels &&
        (out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 4)))) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Source rows may be padded and output rows are not: with w 3, 3 channels and stride 12,
          // pixel (1, 1) is read at byte 15 and written at byte 16.
          const guchar* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
          uint8_t* q = out + (static_cast<size_t>(y) * w + x) * 4;
          q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = channels == 4 ? p[3] : 255;
        }
      if (width) *width = w;
      if (height) *height = h;
    }
  }
  g_object_unref(loader);
  return out;
}

const char* PlatformAlertIconPath(int32_t kind) {
  static const char* const kPaths[3] = {"/usr/share/icons/Adwaita/48x48/legacy/dialog-error.png",
                                        "/usr/share/icons/Adwaita/48x48/legacy/dialog-information.png",
                                        "/usr/share/icons/Adwaita/48x48/legacy/dialog-warning.png"};
  if (kind < 0 || kind > 2) return nullptr;
  return access(kPaths[kind], R_OK) == 0 ? kPaths[kind] : nullptr;
}
