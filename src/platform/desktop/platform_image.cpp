#include "platform/platform_image.h"

#include "platform/platform_regular_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/platform_surface.h"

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
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_clear_error(&error);
  uint8_t* out = nullptr;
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

struct PlatformImage {
  std::vector<uint32_t> pixels;
  PlatformSurface* surface = nullptr;
};

namespace {

PlatformImage* WrapPixels(std::vector<uint32_t> pixels, int32_t width, int32_t height) {
  auto* image = new (std::nothrow) PlatformImage;
  if (!image) return nullptr;
  image->pixels = std::move(pixels);
  image->surface = PlatformSurfaceCreate(reinterpret_cast<uint8_t*>(image->pixels.data()), width, height, width * 4);
  if (!image->surface) {
    delete image;
    return nullptr;
  }
  return image;
}

// Regular files only: a FIFO or a device would block or never end.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > (int64_t{64} << 20)) {
    close(fd);
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    const ssize_t n = read(fd, out->data() + got, out->size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return got > 0;
}

}  // namespace

PlatformSurface* PlatformImageSurface(const PlatformImage* image) { return image ? image->surface : nullptr; }

void PlatformImageRelease(PlatformImage* image) {
  if (!image) return;
  PlatformSurfaceRelease(image->surface);
  delete image;
}

PlatformImage* OxelLoadImage(const char* path) {
  std::vector<uint8_t> bytes;
  int32_t w = 0, h = 0;
  uint8_t* rgba = path && ReadWholeFile(path, &bytes)
                      ? PlatformDecodeImage(bytes.data(), bytes.size(), 4096, int64_t{4096} * 4096, &w, &h)
                      : nullptr;
  if (!rgba) {
    std::fprintf(stderr, "OxelLoadImage fileURLWithPath err  on %s\n", path ? path : "");
    return nullptr;
  }
  std::vector<uint32_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t a = rgba[4 * i + 3];
    auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
    words[i] = (a << 24) | (pm(rgba[4 * i]) << 16) | (pm(rgba[4 * i + 1]) << 8) | pm(rgba[4 * i + 2]);
  }
  PlatformFreePixels(rgba);
  return WrapPixels(std::move(words), w, h);
}

PlatformImage* CGBitmapContextCreateImage(const PlatformSurface* context) {
  if (!context) return nullptr;
  const int32_t w = PlatformSurfaceWidth(context), h = PlatformSurfaceHeight(context);
  const int32_t rowBytes = PlatformSurfaceRowBytes(context);
  const uint8_t* data = PlatformSurfaceData(context);
  if (w <= 0 || h <= 0 || !data) return nullptr;
  std::vector<uint32_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(words.data() + static_cast<size_t>(y) * w, data + static_cast<size_t>(y) * rowBytes,
                static_cast<size_t>(w) * 4);
  return WrapPixels(std::move(words), w, h);
}
