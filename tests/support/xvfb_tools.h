// What the window tests under Xvfb share: running a desktop tool
// (xdotool, ImageMagick) and reading back the screenshots it takes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_surface.h"

namespace xvfb_tools {

// The command's standard output ("" when it cannot be started).
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

inline bool HaveTool(const char* name) { return !Shell(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// A screenshot's pixels as 0xRRGGBB; outside it, a colour no test expects.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xDEADBEEF;
    return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
  }
};

// Empty (width 0) when the file cannot be read.
inline Image ReadPng(const std::string& path) {
  Image image;
  uint8_t* pixels = PlatformReadPng(path.c_str(), &image.width, &image.height);
  if (!pixels) return Image{};
  image.argb.resize(static_cast<size_t>(image.width) * image.height);
  std::memcpy(image.argb.data(), pixels, image.argb.size() * 4);
  PlatformFreePixels(pixels);
  return image;
}

}  // namespace xvfb_tools
