// The ABC music pass: one left-to-right reading of a part's text with one
// pending note. Letters start notes, marks after a note still reach it,
// bar lines complete measures, and the fields met inside the music (the
// reader's markers and the "[K:...]" inline fields) change key, meter,
// length, tempo and voice where they stand.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/abc/abc_state.h"
#include "import/musicxml/musicxml_chords.h"
#include "import/musicxml/musicxml_lyrics.h"
#include "notation/staff_vertical_layout.h"
#include "playback/instruments.h"
#include "playback/play_order/jump_mark_edit.h"
#include "playback/play_order/play_order.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/staff_objects.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"

bool AskAbcQuestion(const std::string& question);

namespace {

// The most pieces read of one line of words, and the last verse a line of
// words can be.
constexpr size_t kMaxAbcWordsPieces = 4096;
constexpr int32_t kMaxAbcVerse = kMaxMusicXmlVerse - 1;

constexpr int32_t kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
constexpr char kIgnored[] = "*QSsy;t#$?KLNOTUVWXY";

struct Pass {
  DocumentRecord* document;
  AbcPartRecord* record;
  const std::string& text;
  size_t i = 0;
  bool asked = false;
  bool stopped = false;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at text[i], saturated; i is left after its digits.
int64_t ReadNumber(const std::string& text, size_t* i) {
  int64_t n = 0;
  while (*i < text.size() && IsDigit(text[*i])) {
    if (n < 100000000) n = n * 10 + (text[*i] - '0');
    ++*i;
  }
  return n;
}

void MoveOctave(AbcPartRecord* r, int32_t semitones) {
  if (!r->pending || r->templ.pitch == -1) return;
  const int32_t wide = std::clamp<int32_t>(static_cast<int32_t>(r->templ.readerWord) + semitones, 0, 2000);
  r->templ.readerWord = static_cast<uint16_t>(wide);
}

void SetDuration(AbcPartRecord* r, int64_t duration) {
  r->currentDuration = static_cast<int32_t>(std::clamp<int64_t>(duration, 0, kAbcMaxDuration));
}

// The words of a field's value after its first (the key or the voice's
// name), blank-separated.
std::vector<std::string> LaterWords(const char* value) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = value;; ++c) {
    if (*c && *c != ' ' && *c != '\t' && *c != '\r') {
      word += *c;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (!*c) break;
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// Whether a "K:" or "V:" value writes a clef, of any kind.
bool NamesClef(const char* value) {
  static constexpr const char* kClefWords[] = {"treble", "bass", "alto", "tenor", "perc", "none"};
  for (const std::string& w : LaterWords(value)) {
    if (w.rfind("clef=", 0) == 0) return true;
    for (const char* clef : kClefWords)
      if (w == clef) return true;
  }
  return false;
}

bool NoMusicYet(ScoreHandle score) {
  for (int32_t s = 0; s < (*score)->staffCount; ++s)
    if ((*(*score)->staves[s])->symbolCount > 0) return false;
  return true;
}

void ApplyKey(Pass& p, char* value) {
  AbcPartRecord* r = p.record;
  ScoreHandle score = AbcScore(r);
  StaffHandle staff = AbcCurrentStaff(r);
  if (!score || !staff) return;
  const int32_t m = FindMeasureAtTime(score, r->tick);
  if (m < 0) return;
  KeyRecord key{};
  ClefRecord clef{};
  bool sung = false;
  if (NamesClef(value)) r->clefGiven.push_back(staff);
  if (ParseAbcKey(value, &key, &clef, &sung)) {
    if (sung) {
      InitNewStaff(staff, static_cast<int16_t>(clef.clefKind));
      InitStaffByType(staff, 9);
      r->sungStaffMode = 1;
    }
    SetClefAtMeasure(score, staff, m, &clef, 0);
  }
  SetKeyAtMeasure(score, staff, m, &key, 0);
  SetMeasureAttributeFlags(score, staff, m, m == 0 ? 7 : 2, 7);
  // The header's key is every voice's: voices named before it (V:1, V:2,
  // then K:) would otherwise keep C but the last.
  if (r->tick == 0 && NoMusicYet(score))
    for (int32_t s = 0; s < (*score)->staffCount; ++s)
      if (StaffHandle other = (*score)->staves[s]; other != staff) {
        SetKeyAtMeasure(score, other, 0, &key, 0);
        SetMeasureAttributeFlags(score, other, 0, 7, 7);
      }
  if (m > 0 && FindNextJumpMarkAtBar(score, 0, m) < 0 && AbcWritesScoreMarks(r))
    AddJumpMark(score, 6, GetMeasureStartTime(score, m), false);
  ResetAbcAlterations(r);
}

void ApplyMeter(Pass& p, const char* value) {
  AbcPartRecord* r = p.record;
  ScoreHandle score = AbcScore(r);
  if (r->staffIndex > 1 || !AbcWritesScoreMarks(r)) return;
  TimeSignature s{};
  if (ParseAbcMeter(value, &s) <= 0) return;  // an unreadable meter keeps the one in force
  ApplyStructuralChange(score, FindMeasureAtTime(score, r->tick), &s, 1, true);
}

void ApplyTempo(Pass& p, const char* value) {
  AbcPartRecord* r = p.record;
  FlushAbcNote(r);
  r->tempo = static_cast<int16_t>(ParseAbcTempo(r, value));
  ScoreHandle score = AbcScore(r);
  const AbcTempoText shown = ReadAbcTempoText(r, value);
  if (r->tick > 0) {
    AddAbcTempoMark(score, AbcCurrentStaff(r), r->tick, shown, r->tempo);
    return;
  }
  // The start's staff may yet go (a tune of voices leaves its first staff
  // empty): the mark is drawn at the end, on the first staff kept.
  (*score)->tempo = static_cast<uint16_t>(r->tempo);
  r->startTempoGiven = true;
  r->startTempo = shown;
}

void ApplyLength(Pass& p, const char* value) {
  // The note before the field keeps the length it was written with.
  FlushAbcNote(p.record);
  const int32_t length = ParseAbcNoteLength(value);
  if (length <= 0) return;  // L:1/0 and the like keep the length in force
  p.record->defaultLength = p.record->currentDuration = length;
}

// A new voice's "clef=" (or a bare clef word, "V:2 bass"), read as a key's.
void ApplyVoiceClef(AbcPartRecord* r, StaffHandle staff, const char* value) {
  if (!NamesClef(value)) return;
  r->clefGiven.push_back(staff);
  for (const std::string& w : LaterWords(value)) {
    const std::string clefWord = w.rfind("clef=", 0) == 0 ? w : "clef=" + w;
    if (clefWord.size() > 60) continue;
    char key[80];
    std::snprintf(key, sizeof key, "C %s", clefWord.c_str());
    KeyRecord unused{};
    ClefRecord clef{};
    bool sung = false;
    if (ParseAbcKey(key, &unused, &clef, &sung) && !sung) {
      SetClefAtMeasure(AbcScore(r), staff, 0, &clef, 0);
      return;
    }
  }
}

// The quoted value of `key="..."` (or `key=word`) in a field's value; empty
// when it has none.
std::string VoiceProperty(const char* value, const char* key) {
  const std::string text(value);
  const std::string wanted = std::string(key) + "=";
  for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
    if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t') continue;
    size_t i = at + wanted.size();
    if (i < text.size() && text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      return text.substr(i + 1, std::min<size_t>(close == std::string::npos ? text.size() - i - 1 : close - i - 1, 200));
    }
    const size_t end = text.find_first_of(" \t\r", i);
    return text.substr(i, std::min<size_t>((end == std::string::npos ? text.size() : end) - i, 200));
  }
  return {};
}

// A new voice's name ("name=" or "nm=") stands left of its staff on the first
// system, its short name ("subname=" or "snm=") on the others.
void ApplyVoiceNames(StaffHandle staff, const char* value) {
  std::string name = VoiceProperty(value, "name");
  if (name.empty()) name = VoiceProperty(value, "nm");
  std::string shortName = VoiceProperty(value, "subname");
  if (shortName.empty()) shortName = VoiceProperty(value, "snm");
  if (name.empty() && shortName.empty()) return;
  SetStaffName(staff, ConvertAbcText(name.c_str()).c_str());
  SetStaffShortName(staff, ConvertAbcText(shortName.c_str()).c_str());
  (*staff)->nameDisplayMode = shortName.empty() ? 1 : 2;
}

// A "V:" field: a voice met before goes on where it stopped; a new one
// starts a further staff at the tune's beginning.
void ApplyVoice(Pass& p, const char* value) {
  AbcPartRecord* r = p.record;
  FlushAbcNote(r);
  EndAbcOverlay(r);
  r->chord = false;
  r->chordTies.clear();  // a chord left open: its ties are dropped
  r->chordShortest = 0;
  std::string id;
  // "V: 1" is "V:1", as the other fields are read with a blank after the colon.
  while (*value == ' ' || *value == '\t') ++value;
  for (const char* c = value; *c && *c != ' ' && *c != '\t' && *c != '\r'; ++c) id += *c;
  if (r->voice >= 0) {
    AbcVoice& current = r->voices[static_cast<size_t>(r->voice)];
    current.tick = r->tick;
    current.lastBarTick = r->lastBarTick;
  }
  for (size_t v = 0; v < r->voices.size(); ++v)
    if (r->voices[v].id == id) {
      r->voice = static_cast<int32_t>(v);
      r->staffIndex = r->voices[v].staffIndex;
      r->tick = r->voices[v].tick;
      r->lastBarTick = r->voices[v].lastBarTick;
      std::fill(std::begin(r->tieTick), std::end(r->tieTick), -1);
      ResetAbcAlterations(r);
      return;
    }
  ScoreHandle score = AbcScore(r);
  if (r->staffCreationCount < 255) ++r->staffCreationCount;
  StaffHandle staff = CreateStaffWithInstrument(score, 0, 1, false);
  if (!staff) return;  // no room: the voice goes on the staff in force
  (*staff)->name[0] = 0;
  EnsureAbcStaffInstrument(staff);
  r->staffIndex = static_cast<int16_t>((*score)->staffCount - 1);
  r->tick = r->lastBarTick = 0;
  std::fill(std::begin(r->tieTick), std::end(r->tieTick), -1);
  SetStaffBodyHeight(staff, 120);
  r->voices.push_back({id, r->staffIndex, 0, 0});
  r->voice = static_cast<int32_t>(r->voices.size() - 1);
  ResetAbcAlterations(r);
  ApplyVoiceClef(r, staff, value);
  ApplyVoiceNames(staff, value);
}

// One piece of a "w:" line: a syllable (with '-' after it when its word
// goes on), or a note left without one ('_' holds the syllable before over
// it, '*' skips it), or a move to the next bar ('|').
struct WordsPiece {
  enum Kind { kSyllable, kNoteWithout, kNextBar } kind;
  std::string text;
};

std::vector<WordsPiece> SplitAbcWords(const std::string& line) {
  std::vector<WordsPiece> pieces;
  std::string syllable;
  auto end = [&](bool hyphen) {
    if (syllable.empty()) return false;
    pieces.push_back({WordsPiece::kSyllable, syllable + (hyphen ? "-" : "")});
    syllable.clear();
    return true;
  };
  for (size_t i = 0; i < line.size() && pieces.size() < kMaxAbcWordsPieces; ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      syllable += '=';  // a hyphen inside the syllable
      ++i;
    } else if (c == '~') {
      syllable += '^';  // a blank that ends no word
    } else if (c == ' ' || c == '\t') {
      end(false);
    } else if (c == '-') {
      // A hyphen after a hyphen leaves a note without a syllable.
      if (!end(true) && !pieces.empty() && pieces.back().kind == WordsPiece::kSyllable &&
          pieces.back().text.ends_with("-"))
        pieces.push_back({WordsPiece::kNoteWithout, {}});
    } else if (c == '_' || c == '*') {
      end(false);
      pieces.push_back({WordsPiece::kNoteWithout, {}});
    } else if (c == '|') {
      end(false);
      pieces.push_back({WordsPiece::kNextBar, {}});
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      syllable += c;
    }
  }
  end(false);
  return pieces;
}

// The next note from symbol k on (rests and a chord's other notes passed
// over), or the symbol count when none is left.
int32_t NextWordsNote(StaffHandle staff, int32_t k) {
  for (; k < (*staff)->symbolCount; ++k) {
    if (GetStaffSymbol(staff, k)->pitch < 0) continue;
    if (k > 0 && (GetStaffSymbol(staff, k - 1)->flags & chordNext)) continue;
    return k;
  }
  return (*staff)->symbolCount;
}

// A "w:" line's syllables go under the notes read since the line of words
// before, one a note; a line right after another, with no music between,
// is the next verse of the same notes.
void PlaceAbcWords(AbcPartRecord* r, const std::string& line) {
  StaffHandle staff = AbcCurrentStaff(r);
  ScoreHandle score = AbcScore(r);
  if (!staff || !*staff || !score) return;
  auto place = std::find_if(r->words.begin(), r->words.end(),
                            [&](const AbcPartRecord::WordsPlace& w) { return w.staff == staff; });
  if (place == r->words.end()) {
    r->words.push_back({staff, 0, -1, -1});
    place = r->words.end() - 1;
  }
  // Ticks, not symbol indexes: a bar's filling rest may come in later.
  if (place->tick == r->tick) {
    place->verse = std::min(place->verse + 1, kMaxAbcVerse);
  } else {
    place->first = std::max(place->tick, 0);
    place->verse = 0;
  }
  place->tick = r->tick;
  const std::vector<WordsPiece> pieces = SplitAbcWords(line);
  if (pieces.empty()) return;
  StaffTextBands& bands = (*staff)->textBands;
  if (!bands.lyricsBandOn) {
    const int16_t body = (*staff)->geometry.bodyHeight;
    ToggleStaffLyrics(staff, false, false);
    (*staff)->geometry.bodyHeight = body;
  }
  if (bands.lyricsBand.lineHeight <= 0) UpdateTextBandLayout(staff, 1, true);  // the lyrics band
  // Without a font to measure the lines still need a height to be told apart.
  if (bands.lyricsBand.lineHeight < 3) bands.lyricsBand.lineHeight = 14;
  int32_t k = 0;
  while (k < (*staff)->symbolCount && GetSymbolTime(staff, k) < place->first) ++k;
  const int32_t firstIndex = k;
  bool joined = false;
  for (const WordsPiece& piece : pieces) {
    if (piece.kind == WordsPiece::kNextBar) {
      // To the bar after the last note given words: none when the words
      // before filled their bar.
      if (k <= firstIndex || k > (*staff)->symbolCount) continue;
      const int32_t m = FindMeasureAtTime(score, GetSymbolTime(staff, k - 1));
      if (m < 0) break;
      const int32_t next = GetMeasureStartTime(score, m + 1);
      while (k < (*staff)->symbolCount && GetSymbolTime(staff, k) < next) ++k;
      continue;
    }
    k = NextWordsNote(staff, k);
    if (k >= (*staff)->symbolCount) break;
    if (piece.kind == WordsPiece::kSyllable) {
      InsertLyricSyllable(staff, GetSymbolTime(staff, k), place->verse, piece.text.c_str(), -1, -1, 65535, nullptr,
                          joined);
      joined = piece.text.ends_with("-");
    }
    ++k;
  }
}

void HandleMarker(Pass& p, const std::string& keyword, std::string value) {
  if (keyword == "KEY") ApplyKey(p, value.data());
  else if (keyword == "DIV") ApplyMeter(p, value.c_str());
  else if (keyword == "TMP") ApplyTempo(p, value.c_str());
  else if (keyword == "NLG") ApplyLength(p, value.c_str());
  else if (keyword == "LYR" || keyword == "WRD") {
    FlushAbcNote(p.record);
    RebuildPlayOrder(AbcScore(p.record), 0);
    if (keyword == "WRD") PlaceAbcWords(p.record, ConvertAbcText(value.c_str()));
  } else if (keyword == "NPO") ApplyVoice(p, value.c_str());
}

// A name between single quotes at text[i]; i is left after it.
std::string QuotedName(const std::string& text, size_t* i) {
  const size_t open = text.find('\'', *i);
  if (open == std::string::npos) return {};
  const size_t close = text.find('\'', open + 1);
  const size_t end = close == std::string::npos ? text.size() : close;
  *i = close == std::string::npos ? text.size() : close + 1;
  return text.substr(open + 1, std::min<size_t>(end - open - 1, 254));
}

void HandleDirective(Pass& p) {
  const std::string& text = p.text;
  AbcPartRecord* r = p.record;
  StaffHandle staff = AbcCurrentStaff(r);
  ScoreHandle score = AbcScore(r);
  size_t i = p.i + 1;
  const bool stave = text.compare(i, 5, "STAVE") == 0;
  const bool instrument = text.compare(i, 5, "INSTR") == 0;
  if (!stave && !instrument) {  // a comment the reader kept: skip to the line's end
    while (i < text.size() && text[i] != '\\' && text[i] != '@') ++i;
    p.i = i - 1;
    return;
  }
  i += 5;
  if (stave) {
    while (i < text.size() && text[i] == ' ') ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const int64_t kind = IsDigit(text[i]) ? ReadNumber(text, &i) : -1;
    const std::string name = QuotedName(text, &i);
    // Only the kinds a staff can take change the staff.
    if (staff && !negative && kind >= 0 && kind <= 11 && InitStaffByType(staff, static_cast<int32_t>(kind))) {
      UpdateStaffBodyHeight(staff);
      std::snprintf((*staff)->name, sizeof (*staff)->name, "%s", ConvertAbcText(name.c_str()).c_str());
    }
  } else {
    const std::string name = QuotedName(text, &i);
    int channel = -1, code = -1;
    const std::string rest = text.substr(i, std::min<size_t>(64, text.size() - i));
    const bool read = std::sscanf(rest.c_str(), "%d %d", &channel, &code) == 2;
    // Channels are 1 to 16, codes 0 and up; anything else changes nothing.
    if (staff && read && channel >= 1 && channel <= 16 && code >= 0 && !name.empty()) {
      int32_t index = FindInstrumentByName(score, name.c_str(), -1);
      if (index < 0) index = AllocateInstrument(score);
      if (InstrumentRecord* record = index >= 0 ? GetScoreInstrument(score, index) : nullptr) {
        (*staff)->instrumentIndex = static_cast<int16_t>(index);
        SetInstrumentName(score, index, name.c_str());
        record = GetScoreInstrument(score, index);
        record->channel = static_cast<int16_t>(channel - 1);
        record->programCode = code;
        record->deviceKind = MakeTag("midi");
        record->used = 1;
        if (code >= 20000) record->defaultFlag = 1;
        UpdateInstrumentBankFields(record);
      }
    }
  }
  // The music goes on after the directive's own line.
  const size_t at = std::min(text.find('@', i), text.find('\\', i));
  p.i = (at == std::string::npos ? text.size() : at) - 1;
}

void IllegalCharacter(Pass& p, char c) {
  if (p.asked) return;
  p.asked = true;
  const AbcReader& reader = GetAbcReader();
  if (!reader.syntaxMessages) return;
  char question[1400];
  std::snprintf(question, sizeof question, "Illegal character '%c' in music '%s' near '%s'. I continue ?", c,
                p.record->fields[kAbcTitle], p.text.substr(p.i + 1, 31).c_str());
  if (!AskAbcQuestion(question)) p.stopped = true;
}

// An inline field "[K:...]"; false when text[i] starts none.
bool InlineField(Pass& p) {
  const std::string& t = p.text;
  const size_t i = p.i;
  if (i + 2 >= t.size() || t[i + 2] != ':' || !std::strchr("KMLQVIPTNRWwr", t[i + 1])) return false;
  const size_t close = t.find(']', i);
  if (close == std::string::npos) return false;
  std::string value = t.substr(i + 3, close - i - 3);
  const char letter = t[i + 1];
  if (letter == 'K') HandleMarker(p, "KEY", value);
  else if (letter == 'M') HandleMarker(p, "DIV", value);
  else if (letter == 'L') HandleMarker(p, "NLG", value);
  else if (letter == 'Q') HandleMarker(p, "TMP", value);
  else if (letter == 'V') HandleMarker(p, "NPO", value);
  p.i = close;
  return true;
}

void ReadTuplet(Pass& p) {
  AbcPartRecord* r = p.record;
  const std::string& t = p.text;
  int32_t numbers[3] = {0, 0, 0};
  int32_t n = 0;
  size_t i = p.i + 1;
  while (i < t.size() && ((t[i] >= '1' && t[i] <= '9') || t[i] == ':')) {
    if (t[i] == ':') {
      if (n < 2) ++n;
    } else {
      numbers[n] = std::min(numbers[n] * 10 + (t[i] - '0'), 1000);
    }
    ++i;
  }
  p.i = i - 1;
  const int32_t pn = numbers[0];
  int32_t q = numbers[1], count = numbers[2];
  // "(1" and tuplets of more than nine notes are no tuplets.
  if (pn < 2 || pn > 9) return;
  if (count == 0) count = pn;
  if (q == 0) {
    // ABC's table: 3 and 6 in the time of 2; 2, 4 and 8 in the time of 3;
    // 5, 7 and 9 in the time of 3 in a compound meter, of 2 in a simple one.
    if (pn == 3 || pn == 6) {
      q = 2;
    } else if (pn == 2 || pn == 4 || pn == 8) {
      q = 3;
    } else {
      ScoreHandle score = AbcScore(r);
      TimeSignature meter{};
      GetMeasureTimeSignature(score, FindMeasureAtTime(score, r->tick), &meter);
      q = meter.numerator > 3 && meter.numerator % 3 == 0 ? 3 : 2;
    }
  }
  if (q > 15) return;
  r->tupletLeft = static_cast<int16_t>(std::min(count, 99));
  r->tupletRatio = static_cast<uint8_t>(q * 16 + pn);
}

// Whether a note or rest comes after text[from] in the part: a "|]" with
// music after it (after a second ending, before the next part of the tune)
// is a thick bar line, not the end of the tune.
bool MusicFollows(const std::string& t, size_t from) {
  auto skipTo = [&](size_t i, char close) {
    const size_t at = t.find(close, i + 1);
    return at == std::string::npos ? t.size() : at;
  };
  for (size_t i = from; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '@') i = skipTo(i, '@');
    else if (c == '"') i = skipTo(i, '"');
    else if (c == '!') i = skipTo(i, '!');
    else if (c == '[' && i + 2 < t.size() && t[i + 2] == ':') i = skipTo(i, ']');
    else if (c == '%') {
      while (i + 1 < t.size() && t[i + 1] != '\\' && t[i + 1] != '\n') ++i;
    } else if (std::strchr("ABCDEFGabcdefgzxZ", c)) {
      return true;
    }
  }
  return false;
}

// A quoted text before a note: a chord symbol when it starts with a note
// letter (an annotation starts with one of "^_<>@"). Of "G;D" or "G\nD"
// the first name is drawn; an alternative in brackets "(Em)" is left out.
void KeepChordName(AbcPartRecord* r, const std::string& quoted) {
  if (quoted.empty()) return;
  if (!std::strchr("ABCDEFG", quoted[0])) {
    // An annotation ("^SEGUE" over the note, "_dolce" under it) or a text
    // that names no chord (a fingering "4"): drawn where it is written.
    const bool below = quoted[0] == '_';
    const std::string words = std::strchr("^_<>@", quoted[0]) ? quoted.substr(1) : quoted;
    StaffHandle staff = AbcCurrentStaff(r);
    if (staff && !words.empty() && CountStaffTexts(staff) < 20000)
      AddStaffFreeText(staff, ConvertAbcText(words.substr(0, 200).c_str()).c_str(), 20, 10, 0, r->tick,
                       below ? 44 : 0, 0);
    return;
  }
  const size_t end = quoted.find_first_of(";\\\n(");
  std::string name = quoted.substr(0, std::min<size_t>(end, 64));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  StaffHandle staff = AbcCurrentStaff(r);
  // A tune full of names keeps the first ones.
  if (!staff || name.empty() || r->chordNames.size() >= 20000) return;
  r->chordNames.push_back({staff, r->tick, ConvertAbcText(name.c_str())});
}

// A line end of the text ends a system after the measure the last bar closed.
void LineBreak(AbcPartRecord* r) {
  ScoreHandle score = AbcScore(r);
  if (!score || !AbcWritesScoreMarks(r)) return;
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  const int32_t measure = FindMeasureAtTime(score, r->lastBarTick + 2) - 1;
  MeasureTableHandle table = (*score)->measureTables[0];
  if (measure >= 1 && table && measure < RecordCount(table)) (*table)[measure].barFlagA = 1;
}

}  // namespace

int32_t AddAbcTempoMark(ScoreHandle score, StaffHandle staff, int32_t tick, const AbcTempoText& shown,
                        int32_t quarterTempo) {
  if (!score || !staff || quarterTempo <= 0) return -1;
  if (!shown.counted && shown.words.empty()) return -1;
  const int32_t index = CreateTempoMark(score, staff, tick, static_cast<float>(quarterTempo));
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  if (index < 0 || index >= count || !objects) return -1;
  DynamicsObject& mark = objects[index];
  // The mark counts the beat the field names, as it is written.
  mark.beatTicks = shown.beatTicks;
  SetTempoValue(&mark, static_cast<float>(quarterTempo) * 40320.0f / static_cast<float>(shown.beatTicks));
  // Words with a count show both; words alone show the words only.
  mark.tempoLayout = shown.counted ? 1 : 0;
  std::snprintf(mark.text, sizeof mark.text, "%s", ConvertAbcText(shown.words.c_str()).c_str());
  return index;
}

void PlaceAbcChordNames(AbcPartRecord* record) {
  ScoreHandle score = AbcScore(record);
  if (!score || record->chordNames.empty()) return;
  MarkScoreDirty(score, kDirtyAll);
  RefreshDirtyScore(score, kDirtyAll);
  for (const AbcChordName& c : record->chordNames) {
    // A staff of the tune left without notes is gone, with its names.
    bool kept = false;
    for (int32_t s = 0; s < (*score)->staffCount && !kept; ++s) kept = (*score)->staves[s] == c.staff;
    // Two spaces above the top line (six above the bottom one), where a
    // harmony without placement stands.
    if (kept) PutImportedChordName(c.staff, c.tick, c.name, -48);
  }
  record->chordNames.clear();
}

bool ConvertAbcPart(DocumentRecord* document, AbcPartRecord* r, char letter) {
  if (letter == ' ') return true;
  const AbcPart* part = nullptr;
  if (letter == '?') {
    if (!r->parts.empty()) part = &r->parts[0];
  } else {
    for (const AbcPart& candidate : r->parts)
      if (candidate.letter == letter) part = &candidate;
    if (!part && letter == 'A')
      for (const AbcPart& candidate : r->parts)
        if (candidate.letter == '?') part = &candidate;
  }
  if (!part) {
    if (GetAbcReader().syntaxMessages) {
      char text[1200];
      std::snprintf(text, sizeof text, "Can't find part '%c' in music '%s'.", letter, r->fields[kAbcTitle]);
      SendAbcMessage(1, text);
    }
    return false;
  }
  const std::string text = part->text;
  ScoreHandle score = document->currentScore;
  r->templ.velocity = 64;
  r->templ.voice = 2;
  r->templ.playPercent = 100;
  r->tupletRatio = 0x11;
  r->tupletLeft = 0;
  r->barCount = 0;
  r->endingOpen = false;
  r->openRepeats = 1;
  r->sectionStartTick = r->tick;
  r->implicitRepeat = true;
  if (StaffHandle staff = AbcCurrentStaff(r)) {
    (*staff)->name[0] = 0;
    if (InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex)) {
      instrument->programCode = GetAbcReader().instrumentCode;
      UpdateInstrumentBankFields(instrument);
    }
  }
  if (r->tick != 0) {
    const int32_t m = FindMeasureAtTime(score, r->tick);
    // The tune's own length goes on; only a tune without L: takes its meter's.
    int32_t length = r->fields[kAbcLength][0] ? ParseAbcNoteLength(r->fields[kAbcLength]) : 0;
    if (length <= 0) {
      TimeSignature unused{};
      length = ParseAbcMeter(r->fields[kAbcMeter], &unused);
    }
    if (length > 0) r->defaultLength = length;
    StaffHandle staff = AbcCurrentStaff(r);
    char keyText[kAbcFieldSize];
    std::snprintf(keyText, sizeof keyText, "%s", r->fields[kAbcKey]);
    KeyRecord key{};
    ClefRecord clef{};
    bool sung = false;
    if (staff && ParseAbcKey(keyText, &key, &clef, &sung)) {
      if (sung) InitStaffByType(staff, 9);
      SetClefAtMeasure(score, staff, 0, &clef, 0);
      if (sung) r->sungStaffMode = 1;
    }
    TimeSignature signature{};
    GetMeasureTimeSignature(score, m, &signature);
    const uint8_t flags = GetMeasureChangeMark(score, m);
    ApplyStructuralChange(score, m, &signature, flags, true);
    if (staff) {
      KeyRecord inForce{};
      GetKeyAtTime(staff, r->tick, &inForce);
      if (!SameKey(&inForce, &key)) SetKeyAtMeasure(score, staff, m, &key, 0);
    }
    if (!(signature.numerator == 4 && signature.denominator == 4)) ApplyStructuralChange(score, m, &signature, 4, true);
  }
  if (letter != '?' && part->letter != '?')
    if (StaffHandle staff = AbcCurrentStaff(r)) {
      const std::string label = std::string("PART:") + part->letter;
      AddStaffFreeText(staff, label.c_str(), 20, 12, 128, r->tick, -60, 0);
    }
  r->currentDuration = r->defaultLength;
  Pass p{document, r, text};
  for (p.i = 0; p.i < text.size() && !p.stopped; ++p.i) {
    const char c = text[p.i];
    const char next = p.i + 1 < text.size() ? text[p.i + 1] : 0;
    switch (c) {
      case ' ': case '\t': {
        size_t j = p.i;
        while (j + 1 < text.size() && (text[j + 1] == ' ' || text[j + 1] == '\t')) ++j;
        const char after = j + 1 < text.size() ? text[j + 1] : 0;
        if (after != '%' && after != '\n') r->templ.flags &= static_cast<uint16_t>(~kBeamedToNext);
        p.i = j;
        break;
      }
      case '\r': case '\n': LineBreak(r); break;
      case '\\': break;
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
        StartAbcNote(r, kSemitones[c - 'A']);
        break;
      case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
        StartAbcNote(r, kSemitones[c - 'a'] + 12);
        break;
      case 'z': case 'x':
        FlushAbcNote(r);
        r->pending = true;
        r->templ.pitch = -1;
        r->accidentalMode = 0;
        break;
      case 'Z': {  // whole bars of rest
        FlushAbcNote(r);
        size_t j = p.i + 1;
        const int64_t bars = IsDigit(next) ? std::max<int64_t>(1, std::min<int64_t>(ReadNumber(text, &j), 999)) : 1;
        p.i = j - 1;
        ScoreHandle s = AbcScore(r);
        const int64_t total = bars * GetMeasureDuration(s, FindMeasureAtTime(s, r->tick));
        r->pending = true;
        r->templ.pitch = -1;
        SetDuration(r, total);
        FlushAbcNote(r);
        break;
      }
      case '\'': MoveOctave(r, 12); break;
      case ',': MoveOctave(r, -12); break;
      case '^':
        if (next == '^') r->accidentalMode = 5, ++p.i;
        else r->accidentalMode = 4;
        break;
      case '_':
        if (next == '_') r->accidentalMode = 1, ++p.i;
        else r->accidentalMode = 2;
        break;
      case '=': r->accidentalMode = 3; break;
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        size_t j = p.i;
        const int64_t n = ReadNumber(text, &j);
        p.i = j - 1;
        SetDuration(r, n * int64_t{r->currentDuration});
        break;
      }
      case '/': {
        int64_t divisor = 2;
        if (IsDigit(next)) {
          size_t j = p.i + 1;
          divisor = ReadNumber(text, &j);
          p.i = j - 1;
        } else if (next == '/') {
          divisor = 4;
          ++p.i;
        }
        int64_t d = divisor > 0 ? r->currentDuration / divisor : r->currentDuration;
        SetDuration(r, std::max<int64_t>(d, kAbcMinDuration));
        break;
      }
      case '>': case '<': {
        int32_t count = 0;
        while (p.i < text.size() && text[p.i] == c) ++count, ++p.i;
        --p.i;
        ApplyAbcBrokenRhythm(r, c == '>' ? count : -count);
        break;
      }
      case '-':
        if (!TieAbcChord(r)) r->tiePending = true;
        break;
      case '(':
        FlushAbcNote(r);
        if (next >= '1' && next <= '9') ReadTuplet(p);
        else r->slurStartPending = true;
        break;
      case ')': r->slurEndPending = true; break;
      case '[':
        if (IsDigit(next)) {
          size_t j = p.i + 1;
          const int64_t n = ReadNumber(text, &j);
          p.i = j - 1;
          HandleAbcBarLine(r, -static_cast<int32_t>(std::min<int64_t>(n, 99)));
        } else if (next == '|') {
          // With music after it a "[|" is a double bar too: its own mark ends the play.
          HandleAbcBarLine(r, r->partsFollow || MusicFollows(text, p.i + 2) ? 2 : 3);
          ++p.i;
        } else if (!InlineField(p)) {
          OpenAbcChord(r, text, p.i);
        }
        break;
      case ']':
        if (r->chord) {
          const size_t suffixEnd = r->chordSuffixEnd;
          CloseAbcChord(r);
          // The chord's length was read when it opened.
          if (suffixEnd > p.i) p.i = suffixEnd - 1;
        }
        break;
      case '+':
        if (r->chord) {
          r->chord = false;
        } else {
          FlushAbcNote(r);
          r->chord = true;
          r->chordPitches.clear();
          r->chordLetters.clear();
          r->chordHeld.clear();
          r->chordTies.clear();
        }
        break;
      case '|':
        if (next == ':') HandleAbcBarLine(r, 6), ++p.i;
        else if (next == ']') HandleAbcBarLine(r, r->partsFollow || MusicFollows(text, p.i + 2) ? 2 : 4), ++p.i;
        else if (next == '|') HandleAbcBarLine(r, 2), ++p.i;
        else if (next >= '1' && next <= '9') {
          size_t j = p.i + 1;
          const int64_t n = ReadNumber(text, &j);
          p.i = j - 1;
          HandleAbcBarLine(r, -static_cast<int32_t>(std::min<int64_t>(n, 99)));
        } else {
          HandleAbcBarLine(r, 0);
        }
        break;
      case ':':
        if (next == ':') {
          HandleAbcBarLine(r, 5);
          ++p.i;
        } else if (next == '|') {
          const char after = p.i + 2 < text.size() ? text[p.i + 2] : 0;
          if (after >= '1' && after <= '9') {
            HandleAbcBarLine(r, 8);
            size_t j = p.i + 2;
            const int64_t n = ReadNumber(text, &j);
            p.i = j - 1;
            HandleAbcBarLine(r, -static_cast<int32_t>(std::min<int64_t>(n, 99)));
          } else {
            HandleAbcBarLine(r, 7);
            ++p.i;
          }
        }
        break;
      case '{':
        FlushAbcNote(r);
        r->graceMode = 1;
        r->graceCount = 0;
        break;
      case '}':
        FlushAbcNote(r);
        r->graceMode = 0;
        break;
      case '"': {
        const size_t close = text.find('"', p.i + 1);
        const size_t end = close == std::string::npos ? text.size() : close;
        // A broken rhythm written after the next note's annotation
        // ("c\"0\"<A") still pairs the note before it with the next.
        if (r->pending && end + 1 < text.size() && (text[end + 1] == '<' || text[end + 1] == '>')) {
          const char mark = text[end + 1];
          size_t j = end + 1;
          int32_t count = 0;
          while (j < text.size() && text[j] == mark) ++count, ++j;
          ApplyAbcBrokenRhythm(r, mark == '>' ? count : -count);
          FlushAbcNote(r);
          KeepChordName(r, text.substr(p.i + 1, end - p.i - 1));
          p.i = j - 1;
          break;
        }
        FlushAbcNote(r);
        KeepChordName(r, text.substr(p.i + 1, end - p.i - 1));
        p.i = end;
        break;
      }
      case '!': {  // a long decoration, skipped whole
        const size_t close = text.find('!', p.i + 1);
        const size_t lineEnd = text.find('\\', p.i + 1);
        if (close != std::string::npos && close < lineEnd) p.i = close;
        break;
      }
      case '&':
        if (next == '&') ++p.i;
        else StartAbcOverlay(r);
        break;
      case 'm':
        while (p.i + 1 < text.size() && static_cast<uint8_t>(text[p.i + 1]) >= 14 &&
               static_cast<uint8_t>(text[p.i + 1]) <= 127)
          ++p.i;
        break;
      case '%': HandleDirective(p); break;
      case '@': {
        const size_t close = text.find('@', p.i + 1);
        const size_t end = close == std::string::npos ? text.size() : close;
        const std::string keyword = text.substr(p.i + 1, std::min<size_t>(3, end - p.i - 1));
        const std::string value = end > p.i + 4 ? text.substr(p.i + 4, end - p.i - 4) : std::string();
        HandleMarker(p, keyword, value);
        p.i = end;
        break;
      }
      case '~': case '.': case 'M': case 'J': case 'u': case 'v': case 'R': case 'H': case 'I': case 'P':
        FlushAbcNote(r);
        r->decorations[std::strchr(kAbcDecorationLetters, c) - kAbcDecorationLetters] = 1;
        break;
      default:
        if (c && std::strchr(kIgnored, c)) break;
        IllegalCharacter(p, c);
        break;
    }
  }
  r->templ.flags &= static_cast<uint16_t>(~kBeamedToNext);
  FlushAbcNote(r);
  EndAbcOverlay(r);
  if (r->endingOpen && AbcWritesScoreMarks(r)) {
    AddJumpMark(score, 10, r->tick, true);
    r->endingOpen = false;
  }
  return !p.stopped;
}
