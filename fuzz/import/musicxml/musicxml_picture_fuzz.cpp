// The unpacking of the program's own MusicXML pictures on arbitrary bytes:
// byte 0 picks the packing (unpacked, rle1, zip, an unknown name), bytes
// 1-2 the picture's row bytes and 3-4 its rows (big-endian), the rest is
// the element's Base64 text. Unpacking writes only within the rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "import/musicxml/musicxml_pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  if (size < 5 || size > (1u << 20)) return 0;
  static const char* const kPackings[] = {"unpacked", "rle1", "zip", "Zip", "none"};
  const char* packing = kPackings[data[0] % 5];
  const size_t rowBytes = (size_t{data[1]} << 8) | data[2];
  const size_t rows = (size_t{data[3]} << 8) | data[4];
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  std::vector<uint8_t> packed(text.size() / 4 * 3 + 3);
  packed.resize(DecodeMusicXmlBase64(text.c_str(), packed.data(), packed.size()));
  std::vector<uint8_t> pixels(std::min<size_t>(rowBytes * rows, size_t{1} << 22));
  if (!packed.empty()) UnpackMusicXmlPictureData(packed.data(), packed.size(), pixels.data(), pixels.size(), packing);
  return 0;
}
