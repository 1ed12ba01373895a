// MusicXML lyrics. Sections: the syllable slots of a line (finding,
// reading and inserting a syllable); the import of the lyric elements;
// the separators that keep later syllables on their notes.
#include "import/musicxml/musicxml_lyrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/text/text_encoding.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_text.h"
#include "import/musicxml/musicxml_tree.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/text_items.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"
#include "voice/languages/singing_languages.h"
#include "voice/presets/voice_parameters.h"

namespace {

constexpr int32_t kLyricsBand = 1;
constexpr size_t kMaxLine = kBandTextBufferSize - 1;

struct SlotPlace {
  int32_t measure = -1;
  int32_t slot = 0;
};

// The measure of the time and the first of its slots at or after the time
// (the slot count when none is).
SlotPlace FindSlot(StaffHandle staff, int32_t time) {
  SlotPlace place;
  ScoreHandle score = (*staff)->score;
  place.measure = FindMeasureAtTime(score, time);
  if (place.measure < 0) return place;
  const TextBand& band = (*staff)->textBands.lyricsBand;
  SyllableSlot slots[kMaxSyllableSlots];
  const int32_t n = CollectMeasureSyllableSlots(slots, staff, band.syllableMode, band.divisionCount, place.measure,
                                                false, true, true);
  const int32_t offset = time - GetMeasureStartTime(score, place.measure);
  place.slot = n;
  for (int32_t i = 0; i < n; i++)
    if (slots[i].timeOffset >= offset) {
      place.slot = i;
      break;
    }
  return place;
}

std::string LineAt(StaffHandle staff, int32_t measure, int32_t verse) {
  char buffer[kBandTextBufferSize] = {};
  GetStaffTextAt(staff, measure, verse, kLyricsBand, buffer, nullptr);
  return buffer;
}

bool EndsWithSeparator(const std::string& s) { return !s.empty() && IsSyllableSeparator(s.back()); }

// A text of nothing but blanks, hyphens, their silent forms and no-break
// spaces stands for no syllable.
bool OnlySeparators(const char* text) {
  int32_t length = 0;
  uint16_t* units = Utf8ToUtf16(text, 0, static_cast<int32_t>(std::strlen(text)), &length);
  bool only = true;
  for (int32_t i = 0; units && i < length && only; i++) {
    const uint16_t c = units[i];
    only = c == ' ' || c == '-' || c == '=' || c == '^' || c == '_' || c == 0xA0;
  }
  std::free(units);
  return only;
}

bool NumberIsVerse(int32_t n) { return n != kXmlNoInt && n >= 1 && n <= kMaxMusicXmlVerse; }

// An "extend" without a type, or of type "start", holds the word over the
// notes that follow; "continue" and "stop" only go on with a line begun before.
bool LyricStartsExtender(const XmlNode* lyric) {
  const XmlNode* extend = FindXmlChild(lyric, "extend", 0);
  if (!extend) return false;
  const char* type = GetXmlAttribute(extend, "type");
  return !type || std::strcmp(type, "start") == 0;
}

}  // namespace

// ---- syllable slots

void FindSyllableRange(const char* line, int32_t index, int32_t* start, int32_t* end, int32_t* missing) {
  StyledStringSyllableBounds(line ? line : "", index, start, end, missing);
}

std::string GetLyricSyllableAt(ScoreHandle score, StaffHandle staff, int32_t verse, int32_t time) {
  if (!score || !staff) return "";
  const SlotPlace place = FindSlot(staff, time);
  if (place.measure < 0) return "";
  const std::string line = LineAt(staff, place.measure, verse);
  int32_t start = 0, end = 0, missing = 0;
  FindSyllableRange(line.c_str(), place.slot, &start, &end, &missing);
  if (missing > 0) return "";
  return line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void InsertLyricSyllable(StaffHandle staff, int32_t time, int32_t verse, const char* text, int16_t font, int16_t size,
                         int32_t face, const RGBColor* colour, bool join) {
  if (!staff || !text || verse < 0) return;
  TextBand& band = (*staff)->textBands.lyricsBand;
  if (font != -1 && size != -1 && face != 65535) {
    band.style.tsFont = font;
    band.style.tsSize = size;
    band.style.tsFace = static_cast<uint8_t>(face);
    if (colour) band.style.tsColor = *colour;
  }
  const SlotPlace place = FindSlot(staff, time);
  if (place.measure < 0) return;
  std::string line = LineAt(staff, place.measure, verse);
  int32_t start = 0, end = 0, missing = 0;
  FindSyllableRange(line.c_str(), place.slot, &start, &end, &missing);
  std::string syllable = text;
  const std::string old = line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  if (old.size() > 1) {
    // The slot holds a syllable: the new text goes after it, before its separators.
    while (!syllable.empty() &&
           (syllable.back() == ' ' || syllable.back() == '-' || syllable.back() == '_' || syllable.back() == '\r'))
      syllable.pop_back();
    size_t keep = old.size();
    while (keep > 0 && (old[keep - 1] == ' ' || old[keep - 1] == '-' || old[keep - 1] == '\r')) keep--;
    syllable = old.substr(0, keep) + syllable + old.substr(keep);
  }
  line.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
  if (missing > 0) {
    line.insert(static_cast<size_t>(start), static_cast<size_t>(missing), join ? '-' : ' ');
    start += missing;
  }
  if (!syllable.empty() && !EndsWithSeparator(syllable)) syllable += ' ';
  line.insert(static_cast<size_t>(start), syllable);
  // A line holds what the band item holds; past that the syllables are cut.
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  SetStaffTextAt(staff, place.measure, verse, kLyricsBand, line.c_str(), &band.style);
}

// ---- the lyric elements

void ImportMusicXmlLyrics(DocumentRecord* document, const std::vector<LyricRef>& refs) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  const MusicXmlTextStyle lyricFont = GetMusicXmlLayoutState().lyricFont;
  const float scale = document->currentPageScale > 0 ? document->currentPageScale : 1.0f;
  for (int32_t s = 0; s < (*score)->staffCount; s++) {
    StaffHandle staff = (*score)->staves[s];
    // First pass: the highest lyric, and the heights of the lowest and
    // highest numbers, which space the verses.
    double highest = -1e8, yMaxN = 0, yMinN = 0;
    int32_t largest = 0, smallest = 99999, justify = -2;
    bool any = false, highestGiven = false;
    for (const LyricRef& r : refs) {
      if (r.staff != staff) continue;
      any = true;
      const double y = GetXmlAttributeFloat(r.lyric, "default-y");
      const bool yGiven = y < 1e20;
      if (yGiven && y > highest) highest = y, highestGiven = true;
      const int32_t n = GetXmlAttributeInt(r.lyric, "number");
      if (NumberIsVerse(n)) {
        if (n > largest) largest = n, yMaxN = yGiven ? y : yMaxN;
        if (n < smallest) smallest = n, yMinN = yGiven ? y : yMinN;
      }
      if (justify == -2)
        if (const char* j = GetXmlAttribute(r.lyric, "justify"))
          justify = std::strcmp(j, "left") == 0 ? 0 : std::strcmp(j, "center") == 0 ? 1 : std::strcmp(j, "right") == 0 ? -1 : -2;
    }
    if (!any) continue;
    const double spacing = largest > smallest ? (yMinN - yMaxN) / (largest - smallest) : 0;
    (void)highestGiven;
    StaffTextBands& bands = (*staff)->textBands;
    if (!bands.lyricsBandOn) {
      const int16_t body = (*staff)->geometry.bodyHeight;
      // The file's words stay words: one standing where the lyrics line
      // comes would otherwise become a syllable of the first verse.
      ToggleStaffLyrics(staff, false, false);
      (*staff)->geometry.bodyHeight = body;
      const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
      if (instrument) DoChargePredefVoix(staff, instrument->programCode);
      if (VoiceParameters* voice = StaffVoiceParametersOf(staff)) voice->DureeMinSilence = 0;
      bands.lyricsBand.alignment = static_cast<uint8_t>(justify == -2 ? 0 : static_cast<int8_t>(justify));
    }
    // A word's line is drawn where the file says so ("extend"), not under
    // every note without a word that follows it.
    bands.lyricsBand.onlyMarkedExtenders = 1;
    // The band's lines need their height before items can be found on them.
    if (bands.lyricsBand.lineHeight <= 0) UpdateTextBandLayout(staff, kLyricsBand, true);
    // Without a font to measure (the headless tools) the lines still need
    // a height to be told apart (an item is found 2 units below its top):
    // the plain texts' 14 units.
    if (bands.lyricsBand.lineHeight < 3) bands.lyricsBand.lineHeight = 14;
    (*staff)->sungVoice = 1;
    for (const LyricRef& r : refs) {
      if (r.staff != staff) continue;
      const XmlNode* textNode = FindXmlChild(r.lyric, "text", 0);
      if (!textNode) continue;
      RGBColor colour{0, 0, 0};
      ParseMusicXmlColor(GetXmlAttribute(r.lyric, "color"), &colour);
      int16_t font = lyricFont.font, size = lyricFont.size, face = lyricFont.face;
      ReadMusicXmlTextFormat(textNode, &lyricFont, nullptr, nullptr, nullptr, &font, &size, &face, &colour, nullptr);
      // Verse: the number when the height agrees with it, else the first free one.
      const int32_t time = static_cast<int32_t>(std::min<uint32_t>(r.time, INT32_MAX));
      int32_t verse = -1;
      const int32_t n = GetXmlAttributeInt(r.lyric, "number");
      const double y = GetXmlAttributeFloat(r.lyric, "default-y");
      if (NumberIsVerse(n)) {
        if (spacing > 0 && y < 1e20) {
          if (n == static_cast<int32_t>(std::trunc((yMinN - y + spacing / 2) / spacing + 1))) verse = n - 1;
        } else {
          verse = n - 1;
        }
      }
      // A verse that already holds a word at the note (another voice's, or
      // another name's on the same note) would run the two words together:
      // this one is placed by search.
      if (verse >= 0) {
        const std::string there = GetLyricSyllableAt(score, staff, verse, time);
        if (!there.empty() && !OnlySeparators(there.c_str())) verse = -1;
      }
      for (int32_t v = 0; verse < 0 && v < kMaxMusicXmlVerse; v++) {
        const std::string there = GetLyricSyllableAt(score, staff, v, time);
        if (there.empty() || OnlySeparators(there.c_str())) verse = v;
      }
      if (verse < 0) continue;
      const char* raw = GetXmlText(textNode);
      std::string text = raw ? raw : "";
      // Texts after an elision belong to the same note, joined by the
      // elision's own symbol (an undertie when it names none) between
      // blanks that end no syllable.
      std::string joined;
      bool afterFirst = false;
      const char* elision = nullptr;
      for (const XmlNode* c : r.lyric->children) {
        if (c->name == "elision") {
          // A control character ('\r' ends a line) or a long text is no symbol.
          const char* symbol = GetXmlText(c);
          const size_t length = symbol ? std::strlen(symbol) : 0;
          const bool plain = length > 0 && length <= 8 &&
                             std::none_of(symbol, symbol + length, [](char b) { return static_cast<unsigned char>(b) < 0x20; });
          elision = plain ? symbol : "\xE2\x80\xBF";
          continue;
        }
        if (c->name != "text") continue;
        const char* part = afterFirst ? GetXmlText(c) : nullptr;
        if (afterFirst && joined.size() < 4096) {
          joined += elision ? elision : " ";
          joined += part ? part : "";
        }
        elision = nullptr;
        afterFirst = true;
      }
      for (char& c : text) c = c == ' ' || c == '_' ? '^' : c == '-' ? '=' : c;
      for (char& c : joined) c = c == ' ' || c == '_' ? '^' : c == '-' ? '=' : c;
      text += joined;
      const char* syllabic = GetXmlChildText(r.lyric, "syllabic");
      if (syllabic && std::strcmp(syllabic, "begin") == 0) {
        text += '-';
      } else if (syllabic && std::strcmp(syllabic, "middle") == 0) {
        if (OnlySeparators(raw ? raw : "")) text.clear();
        text += '-';
      } else if (LyricStartsExtender(r.lyric)) {
        text += '_';
      }
      if (FindXmlChild(r.lyric, "end-line", 0)) text += '\r';
      if (FindXmlChild(r.lyric, "end-paragraph", 0)) text += "\r\r";
      // A lyric without "syllabic" is a whole word ("single", MusicXML's default).
      const bool join = syllabic && (std::strcmp(syllabic, "middle") == 0 || std::strcmp(syllabic, "end") == 0);
      const int16_t scaled = static_cast<int16_t>(std::clamp(std::trunc(size / scale), 1.0f, 1000.0f));
      InsertLyricSyllable(staff, time, verse, text.c_str(), font, scaled, face, &colour, join);
      if ((*staff)->voiceLanguage == 0)
        if (const char* lang = GetXmlAttribute(textNode, "xml:lang"))
          (*staff)->voiceLanguage = ValidateLanguageId(XmlLangToLanguageId(lang));
    }
  }
}

// ---- keeping syllables on their notes

void FillMissingLyricSyllables(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  for (int32_t s = 0; s < (*score)->staffCount; s++) {
    StaffHandle staff = (*score)->staves[s];
    if (!(*staff)->textBands.lyricsBandOn) continue;
    int32_t verses = 0;
    for (int32_t i = 0; i < CountStaffTexts(staff); i++) {
      const TextItem* item = GetStaffTextItem(staff, i);
      if (item->kind == kLyricItem) verses = std::max<int32_t>(verses, item->verse + 1);
    }
    for (int32_t v = 0; v < std::min(verses, kMaxMusicXmlVerse); v++) {
      char c = ' ';
      for (int32_t k = 0; k < (*staff)->symbolCount; k++) {
        const StaffSymbol* note = GetStaffSymbol(staff, k);
        if (note->pitch < 0) continue;
        if (k > 0 && (GetStaffSymbol(staff, k - 1)->flags & chordNext)) continue;  // one syllable a chord
        const int32_t time = GetSymbolTime(staff, k);
        const int32_t m = FindMeasureAtTime(score, time);
        if (m < 0 || FindPlayOrderPosition(score, m, v) < 0) continue;
        const std::string there = GetLyricSyllableAt(score, staff, v, time);
        if (!there.empty()) {
          c = there.back() == '-' ? '-' : ' ';
          continue;
        }
        if (v > 0 && LineAt(staff, m, v).empty()) continue;
        const char one[2] = {c, 0};
        InsertLyricSyllable(staff, time, v, one, -1, -1, 65535, nullptr, v > 0 && c == '-');
      }
    }
  }
}
