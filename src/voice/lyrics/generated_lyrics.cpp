#include "voice/lyrics/generated_lyrics.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/scale_degrees.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/value_text.h"
#include "score/links/element_links.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_style_prefs.h"
#include "voice/rules/letter_rules.h"

namespace {

constexpr uint16_t kBlank = ' ';
// C, C#, D, D#, E, F, F#, G, G#, A, A#, B.
constexpr int16_t kDegreeOfPitchClass[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// A note-name file is a few lines; anything much larger is not one.
constexpr int64_t kMaxNoteNameFile = 1 << 20;
// What the band's readers take of one measure's text.
constexpr size_t kMaxMeasureText = 511;

bool IsBlank(uint16_t c) { return c <= kBlank; }

ScatSyllable* Items(ScatSyllableList list) { return reinterpret_cast<ScatSyllable*>(*list); }

bool AppendItem(ScatSyllableList list, const uint16_t* units, int32_t length, uint16_t number) {
  ScatSyllable item{};
  item.number = number;
  uint32_t commas = 0;
  for (int32_t i = 0; i < length; ++i) commas += units[i] == ',';
  item.alternatives = static_cast<uint16_t>(std::min<uint32_t>(commas + 1, 65535));
  item.text = reinterpret_cast<uint16_t*>(NewPtrClearTagged((length + 1) * 2, kScatTextTag));
  if (!item.text) return false;
  std::memcpy(item.text, units, static_cast<size_t>(length) * 2);
  if (AppendToHandle(&item, list, sizeof item) != noErr) {
    DisposePtr(item.text);
    return false;
  }
  return true;
}

// Short data lines are each logged; the user sees the first, and how many there were.
void ReportShortLines(const int32_t* lines, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    WriteAppLogLine("Not enough data in file %s line %d", kNoteNameFile, static_cast<int>(lines[i]));
  if (count == 1)
    Collapse("Not enough data in file %s line %d", kNoteNameFile, static_cast<int>(lines[0]));
  else if (count > 1)
    Collapse("Not enough data in file %s line %d (%d lines in all)", kNoteNameFile, static_cast<int>(lines[0]),
             static_cast<int>(count));
}

// A note held over from a tie: its incoming tie comes from a symbol that starts one.
bool IsTiedOver(StaffHandle staff, int32_t index) {
  StaffHandle other = nullptr;
  const uint32_t id = GetElementLinkIn(staff, index, &other, kLinkTie);
  if (!id) return false;
  if (!other) other = staff;
  const int32_t start = FindElementLinkOut(other, id, staff, kLinkTie);
  return start >= 0 && IsTieStart(other, start);
}

}  // namespace

ScatSyllableList ParseScatSyllables(const uint16_t* text, int32_t length) {
  ScatSyllableList list = NewHandleClearTagged(0, kScatListTag);
  if (!list) return nullptr;
  int32_t end = 0;
  if (text)
    while (end < length && text[end] != 0 && text[end] != ']') ++end;
  uint16_t number = 0;
  bool failed = false;
  for (int32_t start = 0; start < end && !failed;) {
    int32_t stop = start;
    while (stop < end && text[stop] != ';') ++stop;
    int32_t a = start, b = stop;
    while (a < b && IsBlank(text[a])) ++a;
    while (b > a && IsBlank(text[b - 1])) --b;
    if (b > a) {
      failed = !AppendItem(list, text + a, b - a, number);
      if (number < 65535) ++number;
    }
    start = stop + 1;
  }
  if (!failed && ScatSyllableCount(list) == 0) {
    static const uint16_t kLa[] = {'L', 'a'};
    failed = !AppendItem(list, kLa, 2, 0);
  }
  if (failed) {
    FreeScatSyllables(list);
    return nullptr;
  }
  return list;
}

int32_t ScatSyllableCount(ScatSyllableList list) {
  return list ? GetHandleSize(list) / static_cast<int32_t>(sizeof(ScatSyllable)) : 0;
}

const ScatSyllable* ScatSyllableAt(ScatSyllableList list, int32_t index) {
  return index >= 0 && index < ScatSyllableCount(list) ? &Items(list)[index] : nullptr;
}

int32_t PickScatSyllable(ScatSyllableList list, int32_t pitch, uint16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  const int32_t count = ScatSyllableCount(list);
  if (count == 0) return 0;
  const ScatSyllable* item = nullptr;
  if (count == 1) {
    item = &Items(list)[0];
  } else {
    // A negative pitch has no pitch class to look up.
    if (pitch < 0) return 0;
    int32_t k = pitch % 12;
    if (count < 8) k = kDegreeOfPitchClass[k];
    for (int32_t i = 0; i < count && !item; ++i)
      if (Items(list)[i].number == k) item = &Items(list)[i];
  }
  if (!item || !item->text) return 0;
  const int16_t choices = static_cast<int16_t>(std::min<int32_t>(item->alternatives, 32767));
  int32_t wanted = RandomInRange(0, choices);
  const uint16_t* p = item->text;
  while (wanted > 0 && *p) {
    if (*p++ == ',') --wanted;
  }
  // Blanks around an alternative would split its note's syllable in two.
  while (*p && *p != ',' && IsBlank(*p)) ++p;
  int32_t n = 0;
  while (p[n] && p[n] != ',') ++n;
  while (n > 0 && IsBlank(p[n - 1])) --n;
  n = std::min(n, capacity - 1);
  std::memcpy(out, p, static_cast<size_t>(n) * 2);
  out[n] = 0;
  return n;
}

void FreeScatSyllables(ScatSyllableList list) {
  if (!list) return;
  for (int32_t i = 0; i < ScatSyllableCount(list); ++i) DisposePtr(Items(list)[i].text);
  DisposeHandle(list);
}

int32_t ReadNoteNameTable(const uint8_t* bytes, int32_t length, NoteNameTable* out, int32_t* shortLines,
                          int32_t shortCapacity, int32_t* shortCount) {
  if (shortCount) *shortCount = 0;
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!bytes || length <= 0) return 0;
  int32_t mark = 0;
  const TextEncodingCode code = DetectTextEncoding(bytes, length, &mark);
  int32_t count = length - mark;
  if ((code & kEncodingMask) >= kEncodingUtf16) count /= 2;  // a half unit at the end is dropped
  if (count <= 0) return 0;
  int32_t units = 0;
  auto* text = static_cast<uint16_t*>(
      ConvertTextEncoding(bytes + mark, 0, count, code, kEncodingUtf16 | kLineEndsKeep, &units));
  if (!text) return 0;
  uint16_t line[255];
  uint16_t word[255];
  int32_t lines = 0;
  for (int32_t pos = 0; pos < units && lines < kNoteNameLines;) {
    int32_t n = 0;
    pos = ReadUniLine(text, pos, units, line, &n);
    if (n == 0 || line[0] <= '#') continue;
    int32_t at = 0, names = 0;
    for (; names < 7; ++names) {
      int32_t w = 0;
      at = ReadUniToken(line, at, n, word, &w);
      if (w == 0) break;
      std::memcpy(out->names[lines][names], word, static_cast<size_t>(std::min(w, kNoteNameLength)) * 2);
    }
    if (names < 7 && shortCount) {
      if (shortLines && *shortCount < shortCapacity) shortLines[*shortCount] = lines;
      ++*shortCount;
    }
    ++lines;
  }
  ReleaseScratchBuffer(text);
  return lines;
}

bool ReadNoteNameSyllables(NoteNameTable* out, bool* chromaticNames) {
  if (chromaticNames) *chromaticNames = TextStylePrefs().sungNoteNames != 0;
  if (!out) return false;
  std::memset(out, 0, sizeof *out);
  PushPath();
  Handle data = nullptr;
  if (SetVoiceDataFolderCurrent() == noErr) {
    const std::string path = CurrentFolderPath() + kNoteNameFile;
    const int64_t size = RegularFileSize(path.c_str());
    if (size >= 0 && size <= kMaxNoteNameFile) data = ReadWholeFile(path.c_str());
  }
  PopPath();
  if (!data) {
    Collapse("Can't find '%s'", kNoteNameFile);
    return false;
  }
  int32_t shortLines[kNoteNameLines];
  int32_t shortCount = 0;
  ReadNoteNameTable(reinterpret_cast<const uint8_t*>(*data), GetHandleSize(data), out, shortLines, kNoteNameLines,
                    &shortCount);
  DisposeHandle(data);
  ReportShortLines(shortLines, shortCount);
  return true;
}

const uint16_t* NoteNameFor(const NoteNameTable& table, uint16_t mode, bool chromaticNames, int16_t degree,
                            int16_t alteration) {
  static const uint16_t kEmpty[1] = {0};
  if (degree < 0 || degree > 6) return kEmpty;
  int32_t line = 0;
  if (mode == 1)
    line = !chromaticNames || alteration == 0 ? 0 : alteration > 0 ? 1 : 2;
  else
    line = !chromaticNames ? 3 : alteration == 0 ? 4 : alteration > 0 ? 5 : 6;
  return table.names[line][degree];
}

void GenerateStaffLyrics(StaffHandle staff, uint16_t /*language*/, bool noteNames, const uint16_t* scatText,
                         int32_t scatLength) {
  TextBand* band = GetStaffTextBand(staff, 1);
  if (!band) return;
  ScoreHandle score = (*staff)->score;
  if (!score) return;
  ScatSyllableList scat = scatText ? ParseScatSyllables(scatText, scatLength) : nullptr;
  std::vector<NoteNameTable> names;
  bool chromatic = true;
  if (noteNames) {
    names.resize(1);
    ReadNoteNameSyllables(&names[0], &chromatic);
  }
  const uint16_t mode = (*staff)->noteNamingMode;
  std::vector<SyllableSlot> slots(kMaxSyllableSlots);
  const TextStyle style = band->style;
  const int32_t measures = (*score)->targetMeasureCount;
  for (int32_t m = 0; m < measures; ++m) {
    const TextBand* current = GetStaffTextBand(staff, 1);
    if (!current) break;
    const int32_t n = CollectMeasureSyllableSlots(slots.data(), staff, current->syllableMode,
                                                  current->divisionCount, m, false, true, true);
    const int32_t start = GetMeasureStartTime(score, m);
    std::string text;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t index = FindSymbolIndexAtTime(staff, start + slots[k].timeOffset);
      const StaffSymbol* symbol = index >= 0 ? GetStaffSymbol(staff, index) : nullptr;
      if (!symbol) continue;
      uint16_t syllable[256] = {0};
      if (symbol->pitch >= 0 && !IsTiedOver(staff, index)) {
        if (!names.empty()) {
          int16_t degree = -1, alteration = 0, octave = 0;
          if (GetNoteScaleDegree(staff, index, &degree, &alteration, &octave)) {
            const uint16_t* name = NoteNameFor(names[0], mode, chromatic, degree, alteration);
            std::copy(name, name + kNoteNameLength + 1, syllable);
          }
        } else if (scat) {
          PickScatSyllable(scat, symbol->pitch, syllable, 256);
        } else {
          syllable[0] = 'L';
          syllable[1] = 'a';
        }
        syllable[0] = UniCharToUpper(syllable[0]);
      }
      int32_t units = 0;
      while (syllable[units]) ++units;
      std::string piece;
      if (units > 0) {
        int32_t bytes = 0;
        char* utf8 = Utf16ToUtf8(syllable, 0, units, &bytes);
        if (utf8 && bytes > 0) piece.assign(utf8, static_cast<size_t>(bytes));
        ReleaseScratchBuffer(utf8);
      }
      piece.push_back(' ');
      // The band's readers take 511 bytes of a measure: the syllables that fit.
      if (text.size() + piece.size() > kMaxMeasureText) break;
      text += piece;
    }
    SetStaffTextAt(staff, m, 0, 1, text.c_str(), &style);
  }
  FreeScatSyllables(scat);
}
