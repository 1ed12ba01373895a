// Lyric text on arbitrary UTF-16 units: the character clean-up and the
// syllable's commands; every record stays terminated inside its fields and
// the reading never leaves the input.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "voice/lyrics/sung_syllables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint16_t> units((size - 1) / 2);
  if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * 2);
  const uint16_t* cursor = units.data();
  const uint16_t* end = units.data() + units.size();
  std::vector<uint16_t> cleaned;
  uint16_t previous = 0;
  while (cursor < end) {
    const uint16_t* before = cursor;
    bool capital = false;
    const uint16_t c = NextSungChar(&cursor, end, previous, data[0] & 7, &capital);
    if (cursor <= before || cursor > end) __builtin_trap();
    if (c) cleaned.push_back(previous = c);
  }
  ComparePrefixNoCase(units.data(), "scat:", static_cast<int32_t>(std::min<size_t>(units.size(), 5)));
  ClassifyPhraseMarks(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));

  SungSyllables records = NewHandleClearTagged(0, kSungSyllablesTag);
  SungTextState state;
  SungNoteInput note;
  note.pitches[0] = 60;
  note.previousIsRest = (data[0] & 8) != 0;
  // The whole text, then its pieces between blanks, as the syllables of a line.
  AddSungSyllable(nullptr, records, note, units.data(), static_cast<int32_t>(units.size()), &state, (data[0] & 16) != 0);
  size_t from = 0;
  for (size_t i = 0; i <= cleaned.size(); ++i) {
    if (i < cleaned.size() && cleaned[i] != ' ') continue;
    AddSungSyllable(nullptr, records, note, cleaned.data() + from, static_cast<int32_t>(i - from), &state, false);
    from = i + 1;
  }
  for (int32_t i = 0; i < SungSyllableCount(records); ++i) {
    const SungSyllable* r = SungSyllableAt(records, i);
    if (!std::memchr(r->phonemeOverride, 0, sizeof r->phonemeOverride)) __builtin_trap();
    bool terminated = false;
    for (uint16_t u : r->text) terminated = terminated || u == 0;
    if (!terminated || r->noteCount > kSungChordNotes) __builtin_trap();
  }
  FreeSungSyllables(records);
  return 0;
}
