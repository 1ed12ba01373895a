/*
 * Stores the preferences as a plain run of bytes and reads them back. The fields carry no names or
 * tags, so EncodePlayerPrefs and DecodePlayerPrefs must keep the same order and widths, and a new
 * field belongs at the end under a higher version. Decoding works on a copy of the caller's
 * preferences, which is limited to usable values before it replaces them. The two file functions
 * only add the path and the transfer of bytes.
 */
#include "player/settings/player_prefs.h"

#include <algorithm>
#include <cstdio>

#include "foundation/byte_reader.h"
#include "foundation/files/files.h"

namespace {

constexpr size_t kPathLimit = 780;
constexpr size_t kMostFileSize = 64 * 1024;

// High byte first. The unsigned cast keeps the bit pattern of negative values, so -1 is written as
// FF FF.
void PutI16(std::vector<uint8_t>& out, int16_t v) {
  out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
}

// One length byte, or 255 and a 16-bit length.
void PutString(std::vector<uint8_t>& out, const std::string& text) {
  const size_t length = std::min<size_t>(text.size(), 65535);
  // 255 itself is the mark for the long form, so 254 is the longest length in one byte: a text of
  // 255 bytes starts FF 00 FF.
  if (length < 255) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    out.push_back(255);
    PutI16(out, static_cast<int16_t>(static_cast<uint16_t>(length)));
  }
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

bool ReadString(ByteReader& in, std::string* out) {
  uint8_t first = 0;
  if (!in.ReadU8(first)) return false;
  size_t length = first;
  if (first == 255) {
    uint16_t wide = 0;
    if (!in.ReadU16BE(wide)) return false;
    length = wide;
  }
  if (!in.CanRead(length)) return false;
  // At most 779 bytes are kept, but the whole stored length is skipped below, so the next field is
  // still read from its own start.
  out->assign(reinterpret_cast<const char*>(in.Cursor()), std::min(length, kPathLimit - 1));
  in.Skip(length);
  return true;
}

int16_t AtLeast(int16_t value, int16_t least) { return std::max(value, least); }

}  // namespace

std::vector<uint8_t> EncodePlayerPrefs(const PlayerPrefs& p) {
  std::vector<uint8_t> out;
  // The current version is written, not p.version, because all the fields up to that version
  // follow.
  PutI16(out, kPlayerPrefsVersion);
  PutString(out, p.listFolder);
  PutString(out, p.listName);
  PutI16(out, p.colourScheme);
  PutI16(out, p.playMode);
  PutI16(out, p.windowRect.left);
  PutI16(out, p.windowRect.top);
  PutI16(out, p.windowRect.right);
  PutI16(out, p.windowRect.bottom);
  out.push_back(p.scoreViewShown);
  // The first two values complete the version 2 fields begun by scoreViewShown, the mix pair is
  // version 3 and the last five are version 4. Moving one breaks the reading of existing files.
  for (int16_t v : {p.listPaneWidth, p.scoreViewWindowWidth, p.mixOn, p.mixValue, p.keyboardFirstOctave,
                    p.keyboardOctaveCount, p.voiceStripHeight, p.mixPaneHeight, p.keyboardPanelHeight})
    PutI16(out, v);
  return out;
}

bool DecodePlayerPrefs(const uint8_t* data, size_t size, PlayerPrefs* prefs) {
  if (!prefs || (!data && size)) return false;
  ByteReader in(data, size);
  int16_t version = 0;
  if (!in.ReadI16BE(version)) return false;
  PlayerPrefs p = *prefs;
  p.version = version;
  // A field cut short keeps its default, as do the ones after it.
  if (version >= 1) {
    // The rectangle is gathered apart and taken only when all four sides were read, so a file cut
    // short cannot mix new sides with old ones.
    Rect r{};
    if (ReadString(in, &p.listFolder) && ReadString(in, &p.listName) && in.ReadI16BE(p.colourScheme) &&
        in.ReadI16BE(p.playMode) && in.ReadI16BE(r.left) && in.ReadI16BE(r.top) && in.ReadI16BE(r.right) &&
        in.ReadI16BE(r.bottom))
      p.windowRect = r;
  }
  if (version >= 2) {
    uint8_t shown = p.scoreViewShown;
    if (in.ReadU8(shown)) p.scoreViewShown = shown ? 1 : 0;
    (void)(in.ReadI16BE(p.listPaneWidth) && in.ReadI16BE(p.scoreViewWindowWidth));
  }
  if (version >= 3) {
    // Only the low byte counts: a stored 0x0100 becomes 0.
    if (in.ReadI16BE(p.mixOn)) p.mixOn = static_cast<int16_t>(p.mixOn & 0xFF);
    (void)in.ReadI16BE(p.mixValue);
  }
  if (version >= 4) {
    (void)(in.ReadI16BE(p.keyboardFirstOctave) && in.ReadI16BE(p.keyboardOctaveCount) &&
           in.ReadI16BE(p.voiceStripHeight) && in.ReadI16BE(p.mixPaneHeight) &&
           in.ReadI16BE(p.keyboardPanelHeight));
  }
  // Values the window and its panes cannot show are brought into range.
  if (p.playMode < 0 || p.playMode > 5) p.playMode = 2;
  // A play mode or scheme out of range falls back to its default instead of the nearest bound,
  // since these are choices, not sizes.
  if (p.colourScheme < -1 || p.colourScheme > 7) p.colourScheme = -1;
  // These limits apply to the whole copy, so values the caller passed in are limited too, even
  // when the file held only a version.
  p.listPaneWidth = std::clamp<int16_t>(p.listPaneWidth, 0, 4000);
  p.scoreViewWindowWidth = std::clamp<int16_t>(p.scoreViewWindowWidth, 0, 8000);
  p.mixValue = std::clamp<int16_t>(p.mixValue, 0, 2047);
  p.voiceStripHeight = AtLeast(p.voiceStripHeight, 8);
  p.mixPaneHeight = AtLeast(p.mixPaneHeight, 8);
  p.keyboardPanelHeight = AtLeast(p.keyboardPanelHeight, 80);
  *prefs = p;
  return true;
}

bool WritePlayerPrefsFile(const std::string& folder, const PlayerPrefs& prefs) {
  const std::vector<uint8_t> bytes = EncodePlayerPrefs(prefs);
  const std::string path = folder + "/" + kPlayerPrefsFileName;
  return WriteFileAtomically(path.c_str(), bytes.data(), bytes.size());
}

bool ReadPlayerPrefsFile(const std::string& folder, PlayerPrefs* prefs) {
  const std::string path = folder + "/" + kPlayerPrefsFileName;
  FILE* file = OpenUserFile(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes(kMostFileSize);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Only the bytes actually read are decoded. An empty or one-byte file has no complete version,
  // so the result is false and prefs stays as it was.
  return DecodePlayerPrefs(bytes.data(), got, prefs);
}
