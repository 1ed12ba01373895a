/*
 * Converts between one long lyric string and the text items of a staff band. Distribution cuts the
 * string at each '/' and stores one line per play position, while the record builder walks the
 * same positions and joins the items again, optionally with an index of positions and played
 * ticks. Both count how often a measure has come up so far and use that count as the verse, so the
 * two walks have to stay alike. Karaoke import samples timed staff texts, builds such a slash
 * string against the tune staff's syllable slots, cleans it and passes it to the same
 * distribution.
 */
#include "text/lyrics/lyrics_import.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/logs.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"
#include "text/staff_texts/text_bands.h"
#include "text/strings/text_edit_record.h"
#include "text/text_host.h"

namespace {

// Both the stored count and the handle's real record count must be positive before play positions
// are used; otherwise position and measure number are the same thing.
bool HasOrder(ScoreHandle score) {
  return (*score)->playOrder && (*score)->playOrderCount > 0 && RecordCount((*score)->playOrder) > 0;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Keeps a character of a display line, or drops it ('\0').
char DisplayChar(char c, bool keepHyphens) {
  // '-' separates syllables, so it vanishes and the word closes up ("la-le" gives "lale"), whereas
  // '=' stands for a hyphen to be shown. With keepHyphens the separators stay, and '=' becomes '^'
  // so that it cannot be mistaken for one.
  switch (c) {
    case '^': case '_': return ' ';
    case '=': return keepHyphens ? '^' : '-';
    case '-': return keepHyphens ? '-' : '\0';
    default: return c;
  }
}

// The display form of one line's run-marked text: markup and fields dropped.
std::string FilterDisplayLine(const std::string& marked, bool keepHyphens) {
  std::string out;
  for (size_t i = 0; i < marked.size(); ++i) {
    const char c = marked[i];
    // A bracket group is skipped whole, and so is a "$(...)" field below: "[!dup]Hal-lo $(x)"
    // gives "Hallo " without keepHyphens. If the closing character is missing, the rest of the
    // line is dropped. A '$' without '(' is ordinary text.
    if (c == '[') {
      const size_t close = marked.find(']', i);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    if (c == '$' && i + 1 < marked.size() && marked[i + 1] == '(') {
      const size_t close = marked.find(')', i);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    const char kept = DisplayChar(c, keepHyphens);
    if (kept) out += kept;
  }
  return out;
}

// Reads up to the first zero byte or the end of the handle, so the handle's text need not be
// terminated.
std::string HandleText(Handle h) {
  if (!h || GetHandleSize(h) <= 0) return std::string();
  return std::string(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
}

}  // namespace

// Returns the offset at which the text begins in the record, which is also the old length when
// there is nothing to append. The style record is made on the first append and must be stretched
// over the new text before the string's runs are applied at that offset.
int32_t AppendStyledTextToTE(const char* string, StyledTextRecord* record, const TextStyle* defaultStyle) {
  if (!record) return 0;
  const int32_t before = static_cast<int32_t>(record->text.size());
  const char* text = GetStyledStringText(string);
  if (!text || !text[0]) return before;
  record->text += text;
  if (!record->styles) record->styles = NewTEStyleRecord();
  SetStyleRecordLength(record->styles, static_cast<int32_t>(record->text.size()));
  ApplyStyledStringToTE(record, string, before, defaultStyle);
  return before;
}

StyledTextRecord* BuildBandTextRecord(StaffHandle staff, int32_t band, bool slashForm, bool keepHyphens,
                              BandTextIndex* index, int32_t repeatFilter, int32_t firstPosition,
                              int32_t lastPosition) {
  TextBand* b = GetStaffTextBand(staff, band);
  if (!b || !(*staff)->score) return nullptr;
  ScoreHandle score = (*staff)->score;
  const int16_t resolution = GetResolution();
  // The resolution is process-wide state, so it is put back before the record is returned. The
  // early return above comes before the change.
  SetResolution(72);
  ApplyBandTextStyle(staff, &b->style);
  // Empty items go first because deleting items shifts the indexes that are stored in the index
  // entries below.
  DeleteEmptyStaffTexts(staff);
  StyledTextRecord* record = NewStyledTERecord();
  // Only band 1 follows the play order; band 2 gets one line per measure in score order. The
  // smaller of the two counts keeps the walk inside the play order handle.
  const bool ordered = band == 1 && HasOrder(score);
  const int32_t positions = ordered ? std::min<int32_t>((*score)->playOrderCount, RecordCount((*score)->playOrder))
                                    : (*score)->targetMeasureCount;
  const int32_t measures = std::max<int32_t>((*score)->targetMeasureCount, 0);
  std::vector<int32_t> counters(static_cast<size_t>(measures), 0);
  std::vector<TextStyle> lastStyles(static_cast<size_t>(measures), b->style);
  bool repetition = true;
  int64_t playedTick = 0;
  const bool ranged = firstPosition < lastPosition;
  for (int32_t p = 0; p < positions; ++p) {
    const int32_t measure = ordered ? PlayIndexToMeasure(score, p) : p;
    if (measure < 0 || measure >= measures) continue;
    // The verse is the number of earlier playings of this measure, counted from 0, while the
    // counter after the increment is the playing counted from 1. With repeatFilter 2, a measure's
    // second playing has verse 1 and counter 2, and is taken.
    const int32_t verse = counters[static_cast<size_t>(measure)]++;
    const int32_t duration = GetMeasureDuration(score, measure);
    if ((ranged && (p < firstPosition || p > lastPosition)) ||
        (repeatFilter >= 1 && counters[static_cast<size_t>(measure)] != repeatFilter)) {
      // A position left out still advances the played time and, above, the counter, so later
      // entries keep their true ticks and verses.
      playedTick += duration;
      continue;
    }
    int32_t item = FindBandItemAt(staff, band, measure, verse);
    std::string line;
    // A playing without an item takes the style last used in the same measure, or the band's style
    // at first.
    TextStyle style = lastStyles[static_cast<size_t>(measure)];
    if (item >= 0) {
      line = GetStaffTextItemString(staff, item);
      style = GetStaffTextItem(staff, item)->style;
      if (style.tsSize == 0) style.tsSize = 12;
      const char* plain = GetStyledStringText(line.c_str());
      // The markers switch the borrowing of earlier verses off or on from this position until the
      // other marker is met. They are looked at only when the caller asks for an index.
      if (index && plain) {
        if (StartsWith(plain, "[!dup]")) repetition = true;
        else if (StartsWith(plain, "[!nodup]")) repetition = false;
      }
    }
    lastStyles[static_cast<size_t>(measure)] = style;
    // In display form an empty playing shows the nearest earlier verse of the measure that has
    // text: if verse 2 is empty, verse 1 is tried, then verse 0. The slash form leaves it empty,
    // so that borrowed words are not stored as real ones when the text is distributed again.
    if (line.empty() && band == 1 && !slashForm && ordered && repetition)
      for (int32_t v = verse - 1; v >= 0 && line.empty(); --v) {
        const int32_t earlier = FindBandItemAt(staff, band, measure, v);
        if (earlier >= 0) line = GetStaffTextItemString(staff, earlier);
      }
    if (index) {
      // The entry is written before the line is appended, so textOffset points at the line's first
      // byte. Tick spans are inclusive and follow each other: two measures of 1000 ticks give 0 to
      // 999 and 1000 to 1999. Sums beyond 32 bits are clamped.
      BandTextIndexEntry entry{};
      entry.itemIndex = static_cast<int16_t>(item);
      entry.position = static_cast<int16_t>(p);
      entry.measure = static_cast<int16_t>(measure);
      entry.textOffset = static_cast<int32_t>(record->text.size());
      entry.firstTick = static_cast<int32_t>(std::min<int64_t>(playedTick, INT32_MAX));
      entry.lastTick = static_cast<int32_t>(std::min<int64_t>(playedTick + duration - 1, INT32_MAX));
      if (!*index) *index = NewRecordHandle<BandTextIndexEntry>(0, MakeTag("lyix"));
      const int32_t n = RecordCount(*index);
      if (*index && ResizeRecordHandle(*index, n + 1)) (**index)[n] = entry;
    }
    // Advanced here, ahead of the branches below, because some of them leave the loop body early.
    playedTick += duration;
    // Each line gets a closing '/', even an empty one, since the distribution finds a line's
    // position by counting slashes.
    if (slashForm) {
      AppendStyledTextToTE(line.c_str(), record, &style);
      AppendStyledTextToTE("/", record, &style);
      continue;
    }
    // Display form: each style run filtered and appended with its style.
    Handle marked = StyledStringToRunMarkedText(line.c_str(), static_cast<int32_t>(line.size()));
    const std::string markedText = HandleText(marked);
    if (marked) DisposeHandle(marked);
    if (markedText.size() > 1000000) {
      // Editor-only report; the player shows nothing.
      DebugPrintf("Bad data in lyrics, staff '%s'", (*staff)->name);
      // The line's text is left out, but its index entry is already in place and the played time
      // has moved on.
      continue;
    }
    const std::string filtered = FilterDisplayLine(markedText, keepHyphens);
    Handle rebuilt = StyledStringFromRunMarkedText(line.c_str(), static_cast<int32_t>(line.size()), filtered.c_str());
    const std::string string = rebuilt ? HandleText(rebuilt) : filtered;
    if (rebuilt) DisposeHandle(rebuilt);
    AppendStyledTextToTE(string.c_str(), record, &style);
  }
  SetResolution(resolution);
  return record;
}

// Binary search; it relies on the entries having been added in rising play position. Positions
// that were filtered out have no entry and give -1.
int32_t FindBandTextEntryByPosition(int32_t position, BandTextIndex index) {
  const int32_t count = RecordCount(index);
  int32_t low = 0, high = count - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t p = (*index)[mid].position;
    if (p == position) return mid;
    if (p < position) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

// Binary search over inclusive spans that rise without overlapping. A tick inside a filtered-out
// position falls between two spans and gives -1.
int32_t FindBandTextEntryAtTick(int32_t tick, BandTextIndex index) {
  const int32_t count = RecordCount(index);
  int32_t low = 0, high = count - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const BandTextIndexEntry& e = (*index)[mid];
    if (tick < e.firstTick) high = mid - 1;
    else if (tick > e.lastTick) low = mid + 1;
    else return mid;
  }
  return -1;
}

// Replaces all items of the band with the lines of the text, so an empty text clears the band. It
// returns 0 only before the old items are deleted; text that finds no measure afterwards is
// dropped and the result is still 1.
int16_t DistributeLyricsOverMeasures(StaffHandle staff, int32_t band, const char* text, int32_t byteLength,
                                     const TextStyle* style, bool extendMeasures) {
  if (!staff || !(*staff)->score || (band != 1 && band != 2)) return 0;
  ScoreHandle score = (*staff)->score;
  // The play order decides which measure each line goes to, so it is brought up to date before
  // anything is read from it.
  if (auto rebuild = TextHost().RebuildPlayOrder)
    if (!rebuild(score)) return 0;
  StaffTextBands& bands = (*staff)->textBands;
  if (band == 1) {
    bands.lyricsBandOn = 1;
    if (auto sung = ScoreVoice().IsSungStaff)
      if (sung(staff) && !(*staff)->voiceParameters)
        if (auto copy = ScoreVoice().CopyCurrentVoiceParameters) (*staff)->voiceParameters = copy();
  }
  if (!GetStaffTextBand(staff, band)) return 0;
  ComputeTextBandHeight(staff, band);
  TextBand& b = band == 1 ? bands.lyricsBand : bands.chordBand;
  // The string, terminated within its length.
  const std::string string = text && byteLength > 0 ? std::string(text, strnlen(text, static_cast<size_t>(byteLength)))
                                                   : std::string();
  TextStyle lineStyle = b.style;
  if (style) {
    lineStyle = *style;
  } else if (!IsStyledString(string.c_str())) {
    // Plain text without a given style keeps the look of the band's first existing item. This must
    // be read before the items are deleted below.
    for (int32_t i = 0; i < CountStaffTexts(staff); ++i)
      if (GetStaffTextItem(staff, i)->kind == band) {
        lineStyle = GetStaffTextItem(staff, i)->style;
        break;
      }
  }
  DeleteStaffTextsOfKind(staff, band);
  const char* body = GetStyledStringText(string.c_str());
  const int32_t header = GetStyledStringHeaderLength(string.c_str());
  const int32_t length = static_cast<int32_t>(std::strlen(body ? body : ""));
  std::vector<int32_t> counters;
  const bool ordered = band == 1 && HasOrder(score);
  int32_t at = 0;
  // One pass per line, with p as its play position: "a/b//c" puts a at 0, b at 1, nothing at 2 and
  // c at 3. The loop ends with the text, or at the first position that has no measure.
  for (int32_t p = 0; at < length; ++p) {
    int32_t measure = ordered ? PlayIndexToMeasure(score, p) : p;
    if (measure < 0) break;
    if (!ordered && measure >= (*score)->targetMeasureCount) {
      // Measures are added only when the caller allows it and no play order is in use, one at a
      // time as lines need them. The play order and the measure numbers are then refreshed.
      if (!extendMeasures || measure >= kMaxMeasureCount) break;
      if (!AppendMeasures(score, measure + 1 - (*score)->targetMeasureCount)) break;
      if (auto rebuild = TextHost().RebuildPlayOrder) rebuild(score);
      NumberMeasures(score);
    }
    int32_t end = at;
    while (end < length && body[end] != '/') ++end;
    const int32_t cut = std::min(end, at + kMaxLyricLineBytes);
    // The line's own styles come with it; a line longer than the limit is cut
    // and the rest of it skipped, so that later lines keep their measures.
    StyledString line = CopyStyledSubstring(string.c_str(), at, cut, &lineStyle);
    (void)header;
    if (measure < (*score)->targetMeasureCount) {
      // Counts how often the measure has come up, as BuildBandTextRecord does: a line for its
      // second playing becomes verse 1.
      if (counters.size() <= static_cast<size_t>(measure)) counters.resize(static_cast<size_t>(measure) + 1, 0);
      const int32_t verse = counters[static_cast<size_t>(measure)]++;
      SetStaffTextAt(staff, measure, verse, band, line ? line : "", &lineStyle);
    }
    DisposeStyledString(line);
    at = end + 1;
  }
  // The new items are fitted to the notes before the empty ones, left by lines such as the one in
  // "a//b", are removed. Widening comes last and only if the band or the score's first engraving
  // setting asks for it.
  FitLyricsToNotes(staff, band);
  DeleteEmptyStaffTexts(staff);
  UpdateLyricItemLines(staff);
  if (b.alwaysWiden || (*score)->engraveSettings[0]) WidenMeasuresForLyrics(false, staff, band);
  if (band == 1)
    if (auto sung = ScoreVoice().InvalidateSungStaff) sung(staff);
  return 1;
}

// ---- The tune staff ----

namespace {

// Upper case with the accents of Latin-1 letters (UTF-8) folded away.
std::string FoldName(const char* name) {
  static const char kFold[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    // Letters U+00C0 to U+00FF are the byte C3 followed by 80 to BF, and the second byte less 80
    // indexes the 64-entry table: "é" is C3 A9, index 41, giving E. A terminating zero is outside
    // the tested range, so a lone C3 at the end is not read past.
    if (*p == 0xC3 && p[1] >= 0x80 && p[1] <= 0xBF) {
      out += kFold[p[1] - 0x80];
      ++p;
    } else {
      out += static_cast<char>(std::toupper(*p));
    }
  }
  return out;
}

}  // namespace

int16_t DefaultTuneStaffFilter(StaffHandle candidate, StaffHandle) {
  if (!candidate) return 0;
  const uint32_t kind = (*candidate)->kind;
  return (*candidate)->generatedTag == 0 && (kind == 0 || kind == 3 || kind == 7 || kind == 10);
}

int32_t ScoreTuneStaffCandidate(ScoreHandle score, StaffHandle candidate, StaffHandle textStaff) {
  if (!candidate) return -9999999;
  // A staff that already has texts gets a flat 0, which still beats a candidate whose points are
  // negative.
  if (CountStaffTexts(candidate) > 0) return 0;
  const std::string name = FoldName((*candidate)->name);
  // The first match wins, so "Chorus Bass" earns 5000. The name is folded before the search, so
  // "Mélodie" counts as MELO.
  int32_t points = name.find("MELO") != std::string::npos     ? 20000
                   : name.find("CHORUS") != std::string::npos ? 5000
                   : name.find("VOICE") != std::string::npos  ? 5000
                   : name.find("BASS") != std::string::npos   ? 0
                                                              : 2500;
  if (textStaff && (*candidate)->sourceStaff == (*textStaff)->sourceStaff) points += 20000;
  if (auto program = TextHost().GetInstrumentProgramCode)
    if (program(score, (*candidate)->instrumentIndex) == 5200) points += 2000;
  int32_t firstText = -1;
  if (textStaff)
    for (int32_t i = 0; i < CountStaffTexts(textStaff); ++i) {
      const int32_t start = GetStaffTextItem(textStaff, i)->start;
      if (firstText < 0 || start < firstText) firstText = start;
    }
  bool first = true;
  const StaffSymbol* previous = nullptr;
  for (int32_t i = 0; i < (*candidate)->symbolCount; ++i) {
    const StaffSymbol& s = (*(*candidate)->symbols)[i];
    if (s.pitch < 0) {
      previous = nullptr;
      continue;
    }
    // Each further note of a chord costs 100 and every other note earns 2, so single-line staves
    // win: a three-note chord gives 2 - 100 - 100 = -198. A symbol without a pitch breaks the
    // chain.
    points += previous && (previous->flags & chordNext) ? -100 : 2;
    // Only the first pitched note is compared with the earliest text. With a first text at 10000,
    // a note from 7480 to 12520 costs nothing, and one outside that range costs 10000.
    if (first && textStaff) {
      const int32_t tick = GetSymbolTime(candidate, i);
      if (firstText < 0) points -= 20000;
      else if (tick < firstText - 2520 || tick > firstText + 2520) points -= 10000;
    }
    first = false;
    previous = &s;
  }
  if (first) points -= 20000;
  return points;
}

StaffHandle FindTuneStaff(ScoreHandle score, StaffHandle textStaff, TuneStaffFilter filter) {
  if (!score) return nullptr;
  StaffHandle best = nullptr;
  int32_t bestPoints = -9999999;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle candidate = GetScoreStaff(score, i);
    if (!candidate || candidate == textStaff) continue;
    if (filter && !filter(candidate, textStaff)) continue;
    const int32_t points = ScoreTuneStaffCandidate(score, candidate, textStaff);
    // The strict comparison keeps the earlier staff on a tie. The result is null when no staff
    // passes the filter.
    if (points > bestPoints) {
      bestPoints = points;
      best = candidate;
    }
  }
  return best;
}

// ---- Karaoke text ----

namespace {

// Compares byte values only: UTF-8 bytes of accented letters count, but so does '^', which is why
// the code below tests for '^' before asking for a letter. Digits, blanks, '-' and '/' do not
// count.
bool IsLetter(char c) { return static_cast<unsigned char>(c) >= 65; }

int32_t CountSeparators(const std::string& line) {
  int32_t n = 0;
  for (char c : line) n += IsSyllableSeparator(c);
  return n;
}

}  // namespace

void CleanKaraokeText(std::string* text) {
  std::string& s = *text;
  // Characters are marked rather than erased, so that positions stay valid until the second pass
  // builds the output.
  std::vector<bool> drop(s.size(), false);
  // Blanks: a join next to a blank goes; a blank between letters becomes a hyphen.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ' ') continue;
    size_t end = i;
    while (end < s.size() && (s[end] == ' ' || s[end] == '/')) ++end;
    // Examples: "la ^le" loses its join and becomes "la le", a word break, while "la le" becomes
    // "la-le", a break inside a word. Slashes within the run stay where they are, so "la /le"
    // becomes "la-/le".
    if (i > 0 && s[i - 1] == '^') drop[i - 1] = true;
    else if (end < s.size() && s[end] == '^') drop[end] = true;
    else if (i > 0 && end < s.size() && IsLetter(s[i - 1]) && IsLetter(s[end]))
      for (size_t k = i; k < end; ++k)
        if (s[k] == ' ') s[k] = '-';
    i = end - 1;
  }
  // Slashes: word breaks move before the measure break.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (drop[i]) continue;
    const char c = s[i];
    if (c != '/') {
      out += c;
      continue;
    }
    // The left neighbour comes from the output, so it reflects earlier replacements; the right one
    // is the next character not dropped. Both are 0 at the ends of the text, which matches no case
    // but the last.
    const char before = out.empty() ? 0 : out.back();
    size_t nextIndex = i + 1;
    while (nextIndex < s.size() && drop[nextIndex]) ++nextIndex;
    const char after = nextIndex < s.size() ? s[nextIndex] : 0;
    // The separator has to stand before the slash to belong to the measure it ends: "la^/le" and
    // "la/^le" both become "la /le", and "la/le" becomes "la-/le".
    if (before == '^') {
      out.back() = ' ';
      out += '/';
    } else if (after == '^') {
      if (before != ' ') {
        out += " /";
      } else {
        out += '/';
      }
      drop[nextIndex] = true;
    } else if (IsLetter(before) && IsLetter(after)) {
      out += "-/";
    } else if (IsLetter(before) && after == '\r') {
      out += "\r /";
      drop[nextIndex] = true;
    } else if (before == '\r' && IsLetter(after)) {
      out += " /";
    } else {
      out += '/';
    }
  }
  s = out;
}

int16_t ImportKaraokeLyrics(StaffHandle textStaff, StaffHandle tuneStaff) {
  if (!textStaff || !tuneStaff || !(*textStaff)->score) return 0;
  ScoreHandle score = (*textStaff)->score;
  // Rows of items: row r supplies verse r.
  std::vector<int32_t> left;
  for (int32_t i = 0; i < CountStaffTexts(textStaff); ++i) {
    const TextItem* item = GetStaffTextItem(textStaff, i);
    // Items without duration or height are left out. The height matters below: the topmost item
    // then always falls into its own row, so each round shortens the list.
    if (item->end > item->start && item->bottom > item->top) left.push_back(i);
  }
  std::vector<std::vector<int32_t>> rows;
  while (!left.empty()) {
    int32_t topmost = left[0];
    for (int32_t i : left)
      if (GetStaffTextItem(textStaff, i)->top < GetStaffTextItem(textStaff, topmost)->top) topmost = i;
    // Items that start above the topmost item's bottom share its row. Boxes from 10 to 20, 12 to
    // 22 and 30 to 40 form two rows, the first two boxes being verse 0.
    const int32_t bottom = GetStaffTextItem(textStaff, topmost)->bottom;
    std::vector<int32_t> row, rest;
    for (int32_t i : left) (GetStaffTextItem(textStaff, i)->top < bottom ? row : rest).push_back(i);
    rows.push_back(row);
    left.swap(rest);
  }
  if (rows.empty()) return 0;
  const int32_t positions = CountPlayPositions(score);
  const int64_t played = SumPlayedMeasureDurations(score, positions);
  std::string text, line;
  int32_t previousItem = -1, previousPosition = -1;
  bool firstItem = true;
  SyllableSlot slots[kMaxSyllableSlots];
  // Walks played time, not score time, in steps of 3360 ticks, so that a repeated measure is
  // visited once per playing.
  for (int64_t t = 0; t < played; t += 3360) {
    const int32_t tick = PlayTimeToScoreTime(score, static_cast<int32_t>(t));
    int32_t offset = 0;
    const int32_t position = positions > 0 && HasOrder(score) ? FindPlayOrderEntryAtTime(score, static_cast<int32_t>(t), &offset)
                                                               : FindMeasureAtTime(score, tick);
    const int32_t measure = FindMeasureAtTime(score, tick);
    int32_t verse = 0;
    if (HasOrder(score))
      for (int32_t q = 0; q < position; ++q) verse += PlayIndexToMeasure(score, q) == measure;
    if (position != previousPosition) {
      // Leaving a position closes its line, even an empty one, so that the slashes keep counting
      // positions for the distribution.
      if (previousPosition >= 0) text += line + "/";
      line.clear();
      previousPosition = position;
    }
    if (verse >= static_cast<int32_t>(rows.size())) continue;
    int32_t found = -1;
    for (int32_t i : rows[static_cast<size_t>(verse)]) {
      const TextItem* item = GetStaffTextItem(textStaff, i);
      // Of the items sounding at this tick the one that started last wins. An item spans many
      // steps, and the check against previousItem below keeps it from being added at each of them.
      if (item->start <= tick && tick < item->end && (found < 0 || item->start > GetStaffTextItem(textStaff, found)->start))
        found = i;
    }
    if (found < 0 || found == previousItem) continue;
    previousItem = found;
    const int32_t n = CollectMeasureSyllableSlots(slots, tuneStaff, 3, 0, measure, false, true, true);
    int32_t syllable = 0;
    const int32_t start = GetMeasureStartTime(score, measure);
    // Finds the slot nearest to the tick, the earlier one on a tie. The line is then padded with
    // blanks until it holds as many separators as the slot's index: for slot 3 and a line with one
    // separator, two blanks are added.
    for (int32_t k = 1; k < n; ++k)
      if (std::abs(start + slots[k].timeOffset - tick) < std::abs(start + slots[syllable].timeOffset - tick))
        syllable = k;
    while (CountSeparators(line) < syllable && line.size() < kMaxLyricLineBytes) line += ' ';
    const char* plain = GetStyledStringText(GetStaffTextItemString(textStaff, found));
    std::string piece(plain ? plain : "");
    if (piece.size() > 255) piece.resize(255);
    // The event's own blanks and hyphens become '^' and '=', which are not separators, so that one
    // event stays on one syllable.
    for (char& c : piece) c = c == ' ' ? '^' : c == '-' ? '=' : c;
    line += piece;
    if (line.size() > kMaxLyricLineBytes) line.resize(kMaxLyricLineBytes);
    if (firstItem) {
      (*textStaff)->textBands.lyricsBand.style = GetStaffTextItem(textStaff, found)->style;
      firstItem = false;
    }
  }
  text += line;
  CleanKaraokeText(&text);
  bool any = false;
  for (char c : text) any = any || (c != '/' && c != ' ');
  // Gives up before the tune staff's old texts are freed if only slashes and blanks are left.
  if (!any) return 0;
  StaffTextBands& tune = (*tuneStaff)->textBands;
  tune.lyricsBandOn = 1;
  tune.lyricsBand.alwaysWiden = 1;
  tune.lyricsBand.lineHeight = (*textStaff)->textBands.lyricsBand.lineHeight;
  if (tuneStaff != textStaff) tune.lyricsBand.style = (*textStaff)->textBands.staffTextStyle;
  else tune.lyricsBand.style = (*textStaff)->textBands.lyricsBand.style;
  UpdateTextBandLayout(tuneStaff, 1, false);
  // Square brackets would be read as markup and dropped from the display form.
  for (char& c : text)
    if (c == '[' || c == ']') c = ' ';
  // When both staves are the same this frees the source items too, so the text and the style must
  // have been taken by now.
  FreeStaffTexts(tuneStaff);
  const int16_t result =
      DistributeLyricsOverMeasures(tuneStaff, 1, text.c_str(), static_cast<int32_t>(text.size()), nullptr, false);
  // The text staff is removed once its words have moved, so a caller must not use its handle
  // afterwards.
  if (tuneStaff != textStaff) DeleteStaff(score, GetStaffIndex(textStaff), false);
  RefreshTextBand(tuneStaff, 1);
  return result;
}
