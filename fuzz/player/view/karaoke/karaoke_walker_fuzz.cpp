// The lyric walk over any lyrics and syllable map: every answer inside the
// text, and with ascending slots a syllable's characters lead back to the
// tick that lights it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/view/karaoke/karaoke_walker.h"
#include "score/score_handles.h"

namespace {

// Input bytes are turned into a syllable map with a lyric line for each entry, and the two are
// then searched in both directions. Bytes supplies the numbers and text, the lines own what was
// made from them, and FuzzLyrics lends it to the walker on request. The entry point samples ticks
// and leads each lit syllable's characters back to a tick, then tries character positions across
// the map and just outside it.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Bytes join high byte first, and zeros stand in once the input runs out: with only 0x12 left,
  // Take(2) gives 0x1200.
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (at_ < size_ ? data_[at_++] : 0);
    return v;
  }
  std::string Text(size_t most) {
    // With a limit of 64, a length byte of 70 asks for 5 characters, and the next line cuts that
    // to what remains.
    const size_t wanted = Take(1) % (most + 1);
    const size_t n = std::min<size_t>(wanted, size_ - std::min(at_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct FuzzLine {
  bool text;
  std::string lyrics;
  bool utf8;
  std::vector<int32_t> slots;
};

class FuzzLyrics final : public KaraokeLyrics {
 public:
  explicit FuzzLyrics(const std::vector<FuzzLine>& lines) : lines_(lines) {}
  bool Line(const BandTextIndexEntry& entry, KaraokeLine* line) override {
    if (entry.itemIndex < 0 || entry.itemIndex >= static_cast<int32_t>(lines_.size())) return false;
    const FuzzLine& l = lines_[static_cast<size_t>(entry.itemIndex)];
    if (!l.text) return false;
    // The walker gets pointers into the lines, so the vector must outlive this object and stay
    // unchanged during lookups.
    line->text = l.lyrics.data();
    line->textLength = static_cast<int32_t>(l.lyrics.size());
    line->utf8 = l.utf8;
    line->slotOffsets = l.slots.data();
    line->slotCount = static_cast<int32_t>(l.slots.size());
    return true;
  }
  int32_t TickToMs(int32_t tick) override { return tick / 4; }

 private:
  const std::vector<FuzzLine>& lines_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Bytes in(data, size);
  const int32_t count = static_cast<int32_t>(in.Take(1) % 12) + 1;
  std::vector<FuzzLine> lines;
  BandTextIndex map = NewRecordHandle<BandTextIndexEntry>(count, MakeTag("tkar"));
  if (!map) return 0;
  int32_t offset = 0, tick = 0;
  for (int32_t e = 0; e < count; ++e) {
    const uint32_t flags = in.Take(1);
    FuzzLine line{(flags & 1) == 0, in.Text(64), (flags & 2) != 0, {}};
    const int32_t slotCount = static_cast<int32_t>(in.Take(1) % 9);
    int32_t slot = static_cast<int32_t>(in.Take(1) % 8);
    // Steps of 1 to 64 keep slots strictly ascending: from 3, bytes 0 and 9 give 3, 4, 14. Slots
    // may pass the end of the lyrics.
    for (int32_t k = 0; k < slotCount; ++k, slot += 1 + static_cast<int32_t>(in.Take(1) % 64)) line.slots.push_back(slot);
    const int32_t duration = 1 + static_cast<int32_t>(in.Take(2) % 1024);
    BandTextIndexEntry& entry = (*map)[e];
    entry.itemIndex = static_cast<int16_t>(line.text ? e : -1);
    entry.measure = static_cast<int16_t>(e);
    entry.textOffset = offset;
    entry.firstTick = tick;
    // The last tick is inclusive and entries touch: a duration of 10 from tick 0 covers 0 to 9,
    // and the next starts at 10.
    entry.lastTick = tick + duration - 1;
    // The step ignores the text's length, so neighbouring entries may overlap or leave gaps.
    offset += static_cast<int32_t>(in.Take(1) % 80);
    tick += duration;
    lines.push_back(std::move(line));
  }
  FuzzLyrics lyrics(lines);
  // The step grows with the tick, from 1 below 64 to 11 at 640, which limits the work on long
  // maps.
  for (int32_t t = -2; t <= tick + 2; t += 1 + t / 64) {
    int32_t length = -1, ms = -1, wait = -1;
    const int32_t found = KaraokeTimeToChar(lyrics, t, &length, map, &ms, &wait);
    if (length < 0 || wait < 0) __builtin_trap();
    if (found < 0) {
      if (length != 0) __builtin_trap();
      continue;
    }
    const int32_t e = FindSyllableMapEntry(t, map);
    if (e < 0 || wait != 0) __builtin_trap();
    const BandTextIndexEntry entry = (*map)[e];
    const FuzzLine& line = lines[static_cast<size_t>(e)];
    if (found < entry.textOffset || found + length > entry.textOffset + static_cast<int32_t>(line.lyrics.size()))
      __builtin_trap();
    // A next entry starting at or before the syllable's end makes the way back ambiguous, so only
    // the forward checks apply.
    const bool inEntry = e + 1 >= count || (*map)[e + 1].textOffset > found + length;
    if (length == 0 || !inEntry) continue;
    for (int32_t c = found; c < found + length; ++c) {
      int32_t start = 0, end = 0;
      if (!KaraokeCharToTime(lyrics, map, c, &start, &end)) continue;  // inside a multi-byte character
      if (start > t || end < start || start < entry.firstTick) __builtin_trap();
      int32_t again = 0;
      if (KaraokeTimeToChar(lyrics, start, &again, map, nullptr, nullptr) != found) __builtin_trap();
    }
  }
  for (int32_t c = -2; c < offset + 4; ++c) {
    int32_t start = 0, end = 0;
    if (KaraokeCharToTime(lyrics, map, c, &start, &end) && (end < start || start < 0 || end > tick)) __builtin_trap();
  }
  DisposeRecordHandle(map);
  return 0;
}
