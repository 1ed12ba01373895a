// Private font files are outside input: a damaged file must be refused or
// drawn safely. The input patches a copy of an installed font (so the fuzzer
// starts from a valid file): 4 bytes of length to keep, 4 bytes of offset,
// then the bytes written there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_fonts.h"
#include "platform/platform_surface.h"

namespace {

// Each input becomes a font file on disk that is opened, measured and used to draw one line of
// text. The entry point reads the installed font once, patches and cuts a copy in memory, and
// writes it to a path carrying the process id. The line and surface are released on the way out,
// and the path is forgotten and removed last.
std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

uint32_t U32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  static const std::string path = "/tmp/cavelo-font-fuzz-" + std::to_string(getpid()) + ".ttf";
  std::vector<uint8_t> font = base;
  if (size >= 8) {
    // The modulus is one more than the size, so the whole length can be picked and an unread,
    // empty base does not divide by zero.
    const size_t keep = U32(data) % (base.size() + 1);
    const size_t offset = U32(data + 4) % (base.size() + 1);
    // With offset 100, data[8] lands on font[100] and data[9] on font[101]; bytes past the end are
    // dropped, so a patch never grows the font.
    for (size_t i = 8; i < size && offset + i - 8 < font.size(); ++i) font[offset + i - 8] = data[i];
    // A keep of 63 or less means no cut, while 64 leaves the first 64 bytes.
    font.resize(keep < 64 ? font.size() : keep);
  } else {
    font.assign(data, data + size);
  }
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(font.data(), 1, font.size(), f);
    std::fclose(f);
  }
  char family[256];
  if (const PlatformFontFace* face = PlatformOpenFontFile(path.c_str(), family, sizeof family)) {
    PlatformFontMetrics m{};
    PlatformGetFontMetrics(face, &m);
    PlatformGlyphAdvance(face, 'A');
    PlatformGlyphAdvance(face, 0xF041);
    // 0xD834 and 0xDD1E are a surrogate pair, so nine units make eight characters.
    const uint16_t text[] = {'A', 'g', ' ', 0xE9, 0x4E2D, 0xD834, 0xDD1E, 'f', 'i'};
    PlatformTextStyle style{face, 14, 0.17, 1, true, false};
    if (PlatformTextLine* line = PlatformLayoutLine(text, 9, style)) {
      static std::vector<uint8_t> pixels(64 * 32 * 4, 0xFF);
      if (PlatformSurface* surface = PlatformSurfaceCreate(pixels.data(), 64, 32, 64 * 4)) {
        PlatformTextDraw draw{4, 24, 30, 0, 0, {0, 0, 0, 1}};
        PlatformDrawTextLine(surface, kPlatformNoClip, line, draw);
        PlatformSurfaceRelease(surface);
      }
      PlatformReleaseTextLine(line);
    }
  }
  PlatformForgetFontFileForTesting(path.c_str());
  std::remove(path.c_str());
  return 0;
}
