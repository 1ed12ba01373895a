#include "voice/languages/phoneme_tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/text/text_encoding.h"

namespace {

constexpr int32_t kMaxUnits = 254;

bool PhonemeLineEnd(uint16_t u) { return u == 13 || u == 10; }

// One line's words (runs of units above 32), at most 254 units a line and a word.
std::vector<std::vector<uint16_t>> PhonemeLineWords(const uint16_t* line, int32_t n) {
  std::vector<std::vector<uint16_t>> words;
  for (int32_t i = 0; i < n;) {
    while (i < n && line[i] <= 32) ++i;
    std::vector<uint16_t> word;
    while (i < n && line[i] > 32) {
      if (static_cast<int32_t>(word.size()) < kMaxUnits) word.push_back(line[i]);
      ++i;
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// Mac Roman bytes of a word, cut to `capacity` - 1 and terminated.
void CopyPhonemeName(const std::vector<uint16_t>& word, size_t from, char* out, size_t capacity) {
  std::memset(out, 0, capacity);
  if (from >= word.size()) return;
  int32_t length = 0;
  char* bytes = Utf16ToMacRoman(word.data(), static_cast<int32_t>(from), static_cast<int32_t>(word.size() - from), &length);
  if (!bytes) return;
  std::memcpy(out, bytes, std::min<size_t>(static_cast<size_t>(std::max(length, 0)), capacity - 1));
  ReleaseScratchBuffer(bytes);
}

// A one-character name's code: its Mac Roman byte taken as a signed byte.
uint16_t SignedByteCode(char c) { return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(c))); }

// The words after the name: '#' ends the line, "[word]" is the sample word,
// any other word the next fragment name (15 at most are kept).
void ReadFragmentWords(const std::vector<std::vector<uint16_t>>& words, size_t first, PhonemeEntry* e) {
  int32_t names = 0;
  for (size_t w = first; w < words.size(); ++w) {
    const std::vector<uint16_t>& word = words[w];
    if (word[0] == '#') return;
    if (word[0] == '[') {
      size_t end = word.size();
      if (end > 1 && word[end - 1] == ']') --end;
      if (end - 1 >= 64) {  // a sample word of 64 characters or more ends the line
        WriteAppLogLine("Sample word too long in .p2f");
        return;
      }
      for (size_t k = 1; k < end; ++k) e->sampleWord[k - 1] = word[k];
      e->sampleWord[end - 1] = 0;
      continue;
    }
    if (names < kPhonemeFragmentNames - 1) CopyPhonemeName(word, 0, e->fragmentNames[names++], kFragmentNameSize);
  }
}

}  // namespace

int ComparePhonemeNameLength(const void* a, const void* b) {
  const auto& x = *static_cast<const PhonemeEntry*>(a);
  const auto& y = *static_cast<const PhonemeEntry*>(b);
  const size_t lx = strnlen(x.sampaName, sizeof x.sampaName), ly = strnlen(y.sampaName, sizeof y.sampaName);
  return lx > ly ? -1 : lx < ly ? 1 : 0;
}

void ReadPhonemeTableText(const uint16_t* text, int32_t length, bool p2f, PhonemeTable* out) {
  if (!out) return;
  out->clear();
  if (!text || length <= 0) return;
  PhonemeTable& rows = *out;
  uint16_t longer = 0x80;
  for (int32_t i = 0; i < length;) {
    while (i < length && PhonemeLineEnd(text[i])) ++i;
    const int32_t start = i;
    while (i < length && !PhonemeLineEnd(text[i])) ++i;
    const int32_t n = std::min(i - start, kMaxUnits);
    if (n <= 0 || text[start] == '#') continue;
    const std::vector<std::vector<uint16_t>> words = PhonemeLineWords(text + start, n);
    if (words.empty() || rows.size() >= kMaxPhonemeRows) continue;
    PhonemeEntry e{};
    if (p2f) {
      // code, base and name, then the fragment words; '_' stands for a blank.
      const auto unit = [](uint16_t u) { return u == '_' ? uint16_t{' '} : u; };
      if (words[0].size() != 1) {
        WriteAppLogLine("Character Syphomy too long in .p2f");
        continue;
      }
      e.code = unit(words[0][0]);
      if (words.size() > 1 && words[1].size() != 1) {
        WriteAppLogLine("Character half-Syphomy too long in .p2f");
      } else if (words.size() > 1) {
        e.base = unit(words[1][0]);
        if (words.size() > 2) CopyPhonemeName(words[2], 0, e.sampaName, sizeof e.sampaName);
        ReadFragmentWords(words, 3, &e);
      }
      if (e.code == 0) continue;
    } else {
      CopyPhonemeName(words[0], 0, e.sampaName, sizeof e.sampaName);
      if (e.sampaName[0] == 0) continue;
      e.code = e.sampaName[1] == 0 ? SignedByteCode(e.sampaName[0]) : longer++;
      e.base = SignedByteCode(e.sampaName[0]);
      ReadFragmentWords(words, 1, &e);
    }
    rows.push_back(e);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const PhonemeEntry& a, const PhonemeEntry& b) {
    return ComparePhonemeNameLength(&a, &b) < 0;
  });
}

void ReadPhonemeTableBytes(const uint8_t* bytes, int32_t length, bool p2f, PhonemeTable* table) {
  if (!table) return;
  table->clear();
  if (!bytes || length <= 0) return;
  int32_t mark = 0;
  const TextEncodingCode code = DetectTextEncoding(bytes, length, &mark);
  int32_t count = length - mark;
  const bool wide = (code & kEncodingMask) >= kEncodingUtf16;
  if (wide) count /= 2;  // a half unit at the end is dropped
  if (count <= 0) return;
  int32_t units = 0;
  auto* text = static_cast<uint16_t*>(ConvertTextEncoding(bytes + mark, 0, count, code, kEncodingUtf16 | kLineEndsKeep, &units));
  if (!text) return;
  ReadPhonemeTableText(text, units, p2f, table);
  ReleaseScratchBuffer(text);
}
