/*
 * Walks a line's plain text beside its measure's slot offsets, so that a play tick becomes a
 * stretch of the karaoke text and a character of that text becomes a range of ticks. Both
 * directions pick a map entry, ask a KaraokeLyrics for its line, then let a LineReader count
 * display bytes while separators step the slot index. What the walk finds inside the line is added
 * to the entry's own text offset or first tick. The walk knows only the KaraokeLyrics interface;
 * the StaffHandle overloads build a StaffLyrics for one call and pass it on. Text positions are
 * display bytes, not characters.
 */
#include "player/view/karaoke/karaoke_walker.h"

#include <algorithm>
#include <cstring>

#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/time/tempo_map.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"

namespace {

// A separator still delivers its character and width, since one other than a hyphen takes room in
// the display text; kEnd leaves both untouched.
enum class Token { kChar, kSeparator, kEnd };

// Reads a line's plain text one character at a time the way its display
// form shows it: escapes and markers take no place, a hyphen none, every
// other character its bytes. An escape or marker that never closes ends
// the text, as the display form ends there too.
class LineReader {
 public:
  explicit LineReader(const KaraokeLine& line)
      : text_(line.text), size_(line.text ? std::max(line.textLength, 0) : 0), utf8_(line.utf8) {}

  Token Next(char* c, int32_t* width) {
    while (i_ < size_) {
      const char ch = text_[i_];
      if (ch == '\0') break;
      // The first closing character ends the skipped part, so nesting is not followed: in
      // "[a[b]c]d" reading resumes at "c]d".
      if ((ch == '$' && i_ + 1 < size_ && text_[i_ + 1] == '(') || ch == '[') {
        const char close = ch == '[' ? ']' : ')';
        const void* found = std::memchr(text_ + i_, close, static_cast<size_t>(size_ - i_));
        if (!found) break;
        i_ = static_cast<int32_t>(static_cast<const char*>(found) - text_) + 1;
        continue;
      }
      const int32_t bytes = CharBytes();
      i_ += bytes;
      *c = ch;
      *width = ch == '-' ? 0 : bytes;
      return IsSyllableSeparator(ch) ? Token::kSeparator : Token::kChar;
    }
    // Moved to the end so that a further call after an unclosed marker reports kEnd again.
    i_ = size_;
    return Token::kEnd;
  }

 private:
  // A whole UTF-8 sequence in UTF-8 mode, cut at the first byte that does
  // not continue it and at the text's end.
  int32_t CharBytes() const {
    const auto lead = static_cast<unsigned char>(text_[i_]);
    // ASCII and stray continuation bytes count as one byte each, so the reader moves on by at
    // least one.
    if (!utf8_ || lead < 0xC0) return 1;
    const int32_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    int32_t n = 1;
    while (n < expected && i_ + n < size_ && (static_cast<unsigned char>(text_[i_ + n]) & 0xC0) == 0x80) ++n;
    return n;
  }

  const char* text_;
  int32_t size_;
  bool utf8_;
  int32_t i_ = 0;
};

// The entry whose text holds the offset: the last one starting at or
// before it (a gap and the entry after it share their offset).
int32_t EntryHoldingOffset(BandTextIndex map, int32_t offset) {
  // Binary search, which needs text offsets that never decrease. With offsets 0, 5, 5, 9 the
  // offset 5 or 8 finds entry 2; an offset before the first entry, or an empty map, gives -1.
  const int32_t count = map ? RecordCount(map) : 0;
  int32_t low = 0, high = count - 1, found = -1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    if ((*map)[mid].textOffset <= offset) {
      found = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found;
}

// Sums of ticks are made in 64 bits and cut to the 32-bit range here instead of overflowing.
int32_t ClampTick(int64_t tick) { return static_cast<int32_t>(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX)); }

// A sung staff's lyric band 1 read for the walk.
class StaffLyrics final : public KaraokeLyrics {
 public:
  explicit StaffLyrics(StaffHandle staff) : staff_(staff) {}

  // The line points into offsets_ and the item's own string, so it owns nothing, and the next call
  // overwrites its slots. The checks on item and measure come before either index is used.
  bool Line(const BandTextIndexEntry& entry, KaraokeLine* line) override {
    if (!staff_ || entry.itemIndex < 0 || entry.itemIndex >= CountStaffTexts(staff_)) return false;
    ScoreHandle score = (*staff_)->score;
    const TextBand* band = GetStaffTextBand(staff_, 1);
    if (!score || !band || entry.measure < 0 || entry.measure >= (*score)->targetMeasureCount) return false;
    const char* plain = GetStyledStringText(GetStaffTextItemString(staff_, entry.itemIndex));
    SyllableSlot slots[kMaxSyllableSlots];
    // The clamp keeps the copy below within both arrays, whatever count comes back.
    const int32_t n = std::clamp<int32_t>(
        CollectMeasureSyllableSlots(slots, staff_, band->syllableMode, band->divisionCount, entry.measure, false,
                                    true, true),
        0, kMaxSyllableSlots);
    for (int32_t k = 0; k < n; ++k) offsets_[k] = slots[k].timeOffset;
    line->text = plain;
    line->textLength = plain ? static_cast<int32_t>(std::strlen(plain)) : 0;
    line->utf8 = band->utf8 != 0;
    line->slotOffsets = offsets_;
    line->slotCount = n;
    return true;
  }

  int32_t TickToMs(int32_t playTick) override {
    ScoreHandle score = staff_ ? (*staff_)->score : nullptr;
    return score ? static_cast<int32_t>(PositionToTime(score, std::max(playTick, 0), true)) : 0;
  }

 private:
  StaffHandle staff_;
  int32_t offsets_[kMaxSyllableSlots] = {};
};

}  // namespace

// Steps to the next syllable only once r has reached that syllable's slot. With slots 0 and 480
// and "la-mi", the hyphen separating, r = 100 stops at the hyphen with offset 0, length 2; r = 500
// goes on to offset 2, length 2, slot 1.
bool FindSungSyllable(const KaraokeLine& line, int32_t r, KaraokeSyllable* out) {
  if (line.slotCount <= 0 || !line.slotOffsets || r < line.slotOffsets[0]) return false;
  LineReader reader(line);
  int32_t index = 0, pos = 0, start = 0, end = 0;
  char c = 0;
  int32_t width = 0;
  for (Token token; (token = reader.Next(&c, &width)) != Token::kEnd;) {
    if (token == Token::kSeparator) {
      // On the last slot the next separator ends the walk, so surplus text is never lit.
      if (index >= line.slotCount - 1 || r < line.slotOffsets[index + 1]) break;
      pos += width;
      ++index;
      start = end = pos;
      continue;
    }
    pos += width;
    // A joining hyphen ('=') shows as a hyphen: never the syllable's end.
    if (c != '=') end = pos;
  }
  out->offset = start;
  out->length = end - start;
  out->slot = index;
  return true;
}

bool FindCharSlot(const KaraokeLine& line, int32_t d, int32_t* slot) {
  if (line.slotCount <= 0 || !line.slotOffsets || d < 0) return false;
  LineReader reader(line);
  int32_t index = 0, pos = 0;
  char c = 0;
  int32_t width = 0;
  for (Token token; (token = reader.Next(&c, &width)) != Token::kEnd;) {
    // A hyphen has no width and shares its position with the character after it; skipping it lets
    // that character match, with its own slot.
    if (width > 0 && pos == d) {
      *slot = index;
      return true;
    }
    // The offset fell inside a multi-byte character.
    if (pos > d) return false;
    pos += width;
    // Surplus syllables stay on the last slot here, where FindSungSyllable stops.
    if (token == Token::kSeparator) index = std::min(index + 1, line.slotCount - 1);
  }
  return false;
}

int32_t FindSyllableMapEntry(int32_t playTick, BandTextIndex map) {
  return map ? FindBandTextEntryAtTick(playTick, map) : -1;
}

bool KaraokeCharToTime(KaraokeLyrics& lyrics, BandTextIndex map, int32_t offset, int32_t* start, int32_t* end) {
  const int32_t e = EntryHoldingOffset(map, offset);
  if (e < 0) return false;
  const BandTextIndexEntry entry = (*map)[e];
  KaraokeLine line;
  int32_t slot = 0;
  if (!lyrics.Line(entry, &line) || !FindCharSlot(line, offset - entry.textOffset, &slot)) return false;
  // A slot past the measure's end (a note held over the bar) still sings
  // inside its measure.
  const int64_t first = entry.firstTick, lastTick = entry.lastTick;
  // Keeps the bounds in order for std::clamp, even if the entry's last tick lies before its first.
  const int64_t last = std::max(first, lastTick);
  const int64_t from = std::clamp<int64_t>(first + line.slotOffsets[slot], first, last);
  // A syllable lasts until the tick before the next slot. For ticks 960 to 1919 and slots 0 and
  // 480, slot 0 gives 960 to 1439 and slot 1 gives 1440 to 1919.
  const int64_t to = slot + 1 < line.slotCount ? first + line.slotOffsets[slot + 1] - 1 : last;
  *start = ClampTick(from);
  *end = ClampTick(std::clamp<int64_t>(to, from, last));
  return true;
}

int32_t KaraokeTimeToChar(KaraokeLyrics& lyrics, int32_t playTick, int32_t* length, BandTextIndex map,
                          int32_t* syllableTime, int32_t* wait) {
  *length = 0;
  if (wait) *wait = 0;
  const int32_t e = FindSyllableMapEntry(playTick, map);
  if (e < 0) return -1;
  const BandTextIndexEntry entry = (*map)[e];
  KaraokeLine line;
  if (!lyrics.Line(entry, &line)) {
    // Without `wait` there is no reason to search on; with it, the scan passes over further gaps,
    // and `wait` stays 0 when no later entry has a line.
    if (!wait) return -1;
    const int32_t count = RecordCount(map);
    for (int32_t j = e + 1; j < count; ++j) {
      const BandTextIndexEntry next = (*map)[j];
      if (next.itemIndex < 0 || !lyrics.Line(next, &line)) continue;
      *wait = lyrics.TickToMs(next.firstTick) - lyrics.TickToMs(playTick);
      break;
    }
    return -1;
  }
  KaraokeSyllable syllable;
  // Before the measure's first slot nothing is lit, and `wait` stays 0 because this entry does
  // have text.
  if (!FindSungSyllable(line, ClampTick(int64_t{playTick} - entry.firstTick), &syllable)) return -1;
  *length = syllable.length;
  if (syllableTime)
    *syllableTime = lyrics.TickToMs(ClampTick(int64_t{entry.firstTick} + line.slotOffsets[syllable.slot]));
  return ClampTick(int64_t{entry.textOffset} + syllable.offset);
}

bool KaraokeCharToTime(StaffHandle staff, BandTextIndex map, int32_t offset, int32_t* start, int32_t* end) {
  StaffLyrics lyrics(staff);
  return KaraokeCharToTime(lyrics, map, offset, start, end);
}

int32_t KaraokeTimeToChar(StaffHandle staff, int32_t playTick, int32_t* length, BandTextIndex map,
                          int32_t* syllableTime, int32_t* wait) {
  StaffLyrics lyrics(staff);
  return KaraokeTimeToChar(lyrics, playTick, length, map, syllableTime, wait);
}
