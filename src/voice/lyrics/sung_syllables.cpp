/*
 * Turns a staff's lyrics and notes into a list of timed syllable records for the singing voice.
 * PrepareSungLyrics walks the measures in playing order, cuts the measure text into one syllable
 * per note with ReadSlotSyllable and NextSungChar, and passes it with the chord to
 * AddSungSyllable, which cleans the text, obeys bracket commands and appends one or more records.
 * A SungTextState carries language, choir, hyphen and word end from syllable to syllable, so they
 * must be added in sung order. Later notes may still change the last records of the list. Text
 * staves go through PrepareTextStaff, which shares out measure time without notes.
 */
#include "voice/lyrics/sung_syllables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/value_text.h"
#include "score/links/element_links.h"
#include "score/objects/velocity_curves.h"
#include "score/ornaments.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "text/chords/note_rules.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"
#include "voice/languages/singing_languages.h"
#include "voice/lyrics/generated_lyrics.h"
#include "voice/phonetics/text_to_phonemes.h"
#include "voice/presets/voice_parameters.h"
#include "voice/sung_staves.h"

namespace {

constexpr uint16_t kBlank = ' ';
constexpr uint16_t kReturn = 13;
// Bounds what ReadSlotSyllable gathers for one slot; text beyond it stays at the cursor for the
// next slot.
constexpr int32_t kSlotTextMax = 250;
constexpr int32_t kMeasureTextBytes = 512;
// A silence longer than this before a note may put a phrase mark on the syllable before it.
constexpr int32_t kPhraseBreakGapMs = 250;
constexpr uint32_t kTextStaffKind = 3;
constexpr uint32_t kSungStaffKind = 9;
constexpr int32_t kLyricsBand = 1;
constexpr int32_t kLyricTextKind = 1;

using Units = std::vector<uint16_t>;

// These units close a slot's syllable in ReadSlotSyllable, and in AddSungSyllable they tell that
// the syllable needs no blank put between it and the next.
bool IsSeparator(uint16_t c) { return c == kBlank || c == '-' || c == '_'; }
bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }
// The characters after which a phrase may end; '$' marks a capitalised word.
bool EndsPhrase(uint16_t c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == '$' || c == kReturn;
}

int32_t UnitsLength(const uint16_t* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The pointer goes into the handle's block, so fetch it again after an append, which may move the
// block.
SungSyllable* Records(SungSyllables records) { return reinterpret_cast<SungSyllable*>(*records); }

// Text beyond kSungTextMax units is cut; the terminator goes after the last unit kept.
void SetText(SungSyllable* record, const Units& text) {
  const size_t n = std::min<size_t>(text.size(), kSungTextMax);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), record->text);
  record->text[n] = 0;
}
void SetText(SungSyllable* record, const char* ascii) {
  int32_t i = 0;
  for (; ascii[i] && i < kSungTextMax; ++i) record->text[i] = static_cast<uint8_t>(ascii[i]);
  record->text[i] = 0;
}

// The override is a fixed 128-byte field: every append stops at its end.
void AppendOverride(char* override, const char* bytes, size_t count) {
  // The field must already hold a terminated string, if only an empty one, because strlen finds
  // the place to append. One byte is held back for the terminator, so a full field gives a room of
  // 0 and stays as it is.
  const size_t used = std::strlen(override);
  const size_t room = kPhonemeOverrideCapacity - 1 - used;
  const size_t n = std::min(count, room);
  std::memcpy(override + used, bytes, n);
  override[used + n] = 0;
}

bool StartsWithNoCase(const Units& text, size_t at, const char* word) {
  const size_t n = std::strlen(word);
  // The length is checked before comparing, so the comparison stays inside the text. An empty word
  // gives no match, because ComparePrefixNoCase answers -1 for a length of 0.
  if (at + n > text.size()) return false;
  return ComparePrefixNoCase(text.data() + at, word, static_cast<int32_t>(n)) == 0;
}

// The units from `at` up to the next ']' (or the end), as bytes; non-ASCII
// units are written as UTF-8.
std::string BracketBytes(const Units& text, size_t at, size_t end) {
  std::string out;
  for (size_t i = at; i < end; ++i) {
    uint8_t utf8[4];
    const int32_t n = EncodeUtf8Char(text[i], utf8);
    // A unit for which the encoder gives no bytes adds nothing.
    out.append(reinterpret_cast<const char*>(utf8), static_cast<size_t>(std::max(n, 0)));
  }
  return out;
}

// A bracket command at text[at] == '[': applied, and the index past its ']'.
size_t ApplyBracketCommand(const Units& text, size_t at, SungSyllable* record, SungTextState* state) {
  // A bracket without its ']' reaches to the end of the syllable, and the index returned is then
  // the text's size, which ends the caller's loop.
  size_t end = at + 1;
  while (end < text.size() && text[end] != ']') ++end;
  size_t body = at + 1;
  // One '$' after the '[' is passed over, so "[$!" and "[!" act alike.
  if (body < end && text[body] == '$') ++body;
  if (body < end && text[body] == '!') {
    // What follows '!' selects the language. It is compared with the comma-separated parts of each
    // language's tag and has to begin with one of them, in either case. The search runs on after a
    // match, so the last matching language wins; with no match the language stays as it was.
    const Units name(text.begin() + static_cast<std::ptrdiff_t>(body + 1),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
    const int32_t count = CountSingingLanguages();
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t id = GetLanguageIdAt(i);
      const char* tag = GetLanguageTag(id);
      if (!tag) continue;
      const char* p = tag;
      while (*p) {
        const char* comma = std::strchr(p, ',');
        const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        const std::string one(p, n);
        if (!one.empty() && StartsWithNoCase(name, 0, one.c_str())) state->language = id;
        if (!comma) break;
        p = comma + 1;
      }
    }
  } else if (StartsWithNoCase(text, body, "choir:")) {
    // The number starts after the six characters of "choir:". It goes into the state, not the
    // record, so it holds for the following syllables until another choir command.
    int32_t value = 0;
    bool negative = false;
    size_t i = body + 6;
    if (i < end && text[i] == '-') {
      negative = true;
      ++i;
    }
    // Cutting to 16 bits at each digit keeps a long number from overflowing: 70000 ends as 4464.
    // The first unit that is no digit ends the number.
    for (; i < end && IsDigit(text[i]); ++i) value = (value * 10 + (text[i] - '0')) & 0xFFFF;
    state->choirValue = static_cast<int16_t>(negative ? -value : value);
    state->choirFlag = 1;
  } else if (body < end && text[body] == '%') {
    // A comment.
  } else if (body < end && text[body] == '#') {
    // The new phonemes replace those of an earlier bracket in the same syllable: "[#a][#b]" leaves
    // "b".
    record->phonemeOverride[0] = 0;
    const std::string bytes = BracketBytes(text, body + 1, end);
    AppendOverride(record->phonemeOverride, bytes.data(), bytes.size());
  } else {
    // Any other bracket, an empty "[]" included, takes back an override set earlier in the
    // syllable.
    record->phonemeOverride[0] = 0;
  }
  return end < text.size() ? end + 1 : end;
}

bool AppendRecord(SungSyllables records, const SungSyllable& record) {
  // The result lets SungParts count only the parts that really went in.
  return AppendToHandle(&record, records, sizeof record) == noErr;
}

// The measure's lyric of the first verse, rewritten by the language's
// substitutions and decoded to UTF-16.
Units MeasureLyric(StaffHandle staff, int32_t measure, uint16_t language, int32_t verse = 0) {
  char text[kMeasureTextBytes];
  // Emptied first because the first-verse read below depends on this byte, also when no later
  // verse was asked for.
  text[0] = 0;
  if (verse > 0) GetStaffTextAt(staff, measure, verse, kLyricsBand, text, nullptr);
  // A pass without a verse of its own sings the first one again.
  if (text[0] == 0) GetStaffTextAt(staff, measure, 0, kLyricsBand, text, nullptr);
  // The substitutions work on the bytes in place, so they have to run before decoding.
  ApplyPreprocessSubstitutions(language, text, kMeasureTextBytes);
  Units units;
  const int32_t length = static_cast<int32_t>(strnlen(text, kMeasureTextBytes));
  int32_t at = 0;
  while (at < length) {
    uint16_t unit = 0;
    const int32_t used = DecodeUtf8Char(reinterpret_cast<const uint8_t*>(text) + at, length - at, &unit);
    // A step that consumes nothing ends the reading, since the loop could not advance. Zero units
    // are dropped below because a zero would end the record's text early.
    if (used <= 0) break;
    if (unit) units.push_back(unit);
    at += used;
  }
  return units;
}

// One playing of a measure: its verse (the n-th playing sings the n-th
// verse) and where its play time starts. Without a play order every
// measure is played once, in score order.
struct SungPass {
  int32_t measure;
  int32_t verse;
  // The two ticks of the measure's start in score order and in play order; their difference moves
  // the measure's notes to this playing. Without a play order both are 0 and unused.
  int32_t scoreTick;
  int32_t playTick;
};

std::vector<SungPass> SungPasses(ScoreHandle score, int32_t measures, bool* ordered) {
  std::vector<SungPass> passes;
  const PlayOrderItem* items = (*score)->playOrder ? *(*score)->playOrder : nullptr;
  const int32_t stored =
      items ? GetHandleSize(reinterpret_cast<Handle>((*score)->playOrder)) / static_cast<int32_t>(sizeof(PlayOrderItem))
            : 0;
  // The smaller of the stated count and what the handle holds, so the loop stays inside the block.
  const int32_t count = std::min<int32_t>((*score)->playOrderCount, stored);
  *ordered = count > 0;
  if (!*ordered) {
    for (int32_t m = 0; m < measures; ++m) passes.push_back({m, 0, 0, 0});
    return passes;
  }
  // Counts how often each measure has come up so far. The play order 0, 1, 0 gives measure 0 verse
  // 0 and later verse 1, and measure 1 verse 0.
  std::vector<int32_t> playings(static_cast<size_t>(std::max(measures, 0)), 0);
  for (int32_t i = 0; i < count; ++i) {
    // Read as a signed 16-bit number; items naming a measure outside the score are passed over and
    // count as no playing.
    const int32_t m = static_cast<int16_t>(items[i].measure);
    if (m < 0 || m >= measures) continue;
    passes.push_back({m, playings[static_cast<size_t>(m)]++, items[i].scoreTick, items[i].playTick});
  }
  return passes;
}

// The first verse of the measures as stored, with no substitutions and nothing put between
// measures. The caller uses it to see whether there is anything to sing and to choose the lyric
// mode.
std::string JoinedLyrics(StaffHandle staff, int32_t measures) {
  std::string joined;
  char text[kMeasureTextBytes];
  for (int32_t m = 0; m < measures; ++m) {
    GetStaffTextAt(staff, m, 0, kLyricsBand, text, nullptr);
    joined += text;
  }
  return joined;
}

// One syllable read from the measure text at `cursor`; the last slot takes
// what is left of it.
Units ReadSlotSyllable(const uint16_t** cursor, const uint16_t* end, int32_t mode, bool last) {
  Units out;
  bool inBracket = false;
  uint16_t previous = 0;
  // The separator that ends a syllable stays in it, since AddSungSyllable needs to see it:
  // "Glo-ri-a" over three slots gives "Glo-", "ri-" and "a".
  while (*cursor < end && static_cast<int32_t>(out.size()) < kSlotTextMax) {
    // Bracket contents are copied as they are, past NextSungChar, so that blanks, hyphens and
    // parentheses in a command neither end the syllable nor get lost.
    if (inBracket) {
      const uint16_t c = *(*cursor)++;
      out.push_back(c);
      if (c == ']') inBracket = false;
      continue;
    }
    bool capital = false;
    uint16_t c = NextSungChar(cursor, end, previous, mode, &capital);
    // A 0 means a character passed over, not the end; the cursor has moved, so the loop goes on.
    // The previous character is left as it was.
    if (c == 0) continue;
    previous = c;
    if (c == '[') {
      inBracket = true;
      out.push_back(c);
      continue;
    }
    if (capital) out.push_back('$');
    // Both become '^', which AddSungSyllable keeps or turns into a blank by the language's flags.
    if (c == '~' || c == '*') c = '^';
    out.push_back(c);
    if (!last && IsSeparator(c)) break;
  }
  return out;
}

struct ChordNotes {
  int32_t count = 0;
  // Entries from count on keep the pitch -1.
  int16_t pitches[kSungChordNotes] = {-1, -1, -1, -1};
  int16_t detunes[kSungChordNotes] = {};
  uint8_t velocities[kSungChordNotes] = {};
  // The shortest played length among the chord's notes, counting also those beyond the four kept.
  int64_t playedTicks = 0;
};

// A note rule may set the velocity: a fixed value (255 keeps the one the
// dynamics gave) or one mapped linearly between two points, within 0..127.
uint8_t RuleVelocity(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, int32_t velocity) {
  const int32_t r = (*staff)->noteRules ? FindMatchingNoteRule(staff, 0, symbol, tick) : -1;
  const NoteRule* rule = r >= 0 ? GetNoteRule(staff, r) : nullptr;
  if (!rule) return static_cast<uint8_t>(velocity);
  // Without a range the rule gives one fixed velocity, whatever the dynamics say.
  if (!rule->velocityRange) return rule->velocity == 255 ? static_cast<uint8_t>(velocity) : rule->velocity;
  // The points (40, 60) and (80, 100) turn a velocity of 60 into 60 + 20 * 40 / 40 = 80. The line
  // runs on beyond its points: 110 would give 130, which the clamp brings down to 127.
  const int32_t x1 = rule->velocityLow, x2 = rule->velocityHigh;
  const int32_t y1 = rule->velocityOutLow, y2 = rule->velocityOutHigh;
  // Two points at one input give no line: the first output holds.
  const int32_t mapped = x1 == x2 ? y1 : y1 + (velocity - x1) * (y2 - y1) / (x2 - x1);
  return static_cast<uint8_t>(std::clamp(mapped, 0, 127));
}

// The symbol's attribute record when it has one in use.
const SymbolAttributeRecord* InUseRecord(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  const SymbolAttributeRecord* r = s ? GetAttributeRecord(staff, static_cast<int16_t>(s->attrIndex)) : nullptr;
  // An index may lead to a record marked as a free slot, which counts as having none.
  return r && !r->freeSlot ? r : nullptr;
}

// The first four notes of the chord at `first`, highest pitch first, each
// with its velocity under the staff's dynamics at its play time (the
// symbol's time plus playOffset, play-order ticks) and its record's detune.
ChordNotes CollectChord(StaffHandle staff, int32_t first, int32_t transposition, int64_t playOffset) {
  ChordNotes chord;
  bool any = false;
  for (int32_t i = first; const StaffSymbol* s = GetStaffSymbol(staff, i); ++i) {
    // Notes are taken in the order they are stored and sorted in as they come: 60, 67, 64 become
    // 67, 64, 60. A fifth note is left out even when it is the highest.
    if (s->pitch >= 0 && chord.count < kSungChordNotes) {
      const int16_t pitch = static_cast<int16_t>(s->pitch + transposition);
      int32_t at = 0;
      while (at < chord.count && chord.pitches[at] > pitch) ++at;
      for (int32_t k = chord.count; k > at; --k) {
        chord.pitches[k] = chord.pitches[k - 1];
        chord.velocities[k] = chord.velocities[k - 1];
        chord.detunes[k] = chord.detunes[k - 1];
      }
      chord.pitches[at] = pitch;
      // Two times are needed: note rules are looked up at the score tick, the dynamics at the tick
      // moved by playOffset, so a repeated passage takes the dynamics of its own playing.
      const int32_t tick = GetSymbolTime(staff, i);
      const int32_t playTick = static_cast<int32_t>(std::clamp<int64_t>(tick + playOffset, 0, INT32_MAX));
      chord.velocities[at] = RuleVelocity(staff, s, tick, GetNoteVelocity(staff, s->velocity, playTick));
      const SymbolAttributeRecord* record = InUseRecord(staff, i);
      chord.detunes[at] = record ? record->tuningOffset : int16_t{0};
      ++chord.count;
    }
    if (s->pitch >= 0) {
      // A note of 480 ticks played at 90 percent sounds for 432. The product is taken in 64 bits
      // so that a long note does not overflow.
      const int64_t played = static_cast<int64_t>(s->duration) * s->playPercent / 100;
      chord.playedTicks = any ? std::min(chord.playedTicks, played) : played;
      any = true;
    }
    // The chord goes on as long as its notes carry the chordNext flag; the first note without it
    // is the last one read.
    if (!(s->flags & chordNext)) break;
  }
  return chord;
}

// What a staff's generated lyrics changed, to be put back.
struct GeneratedLyricsUndo {
  bool generated = false;
  bool bandWasHidden = false;
  // Owned here until RestoreStaffLyrics hands it back to the staff or DisposeTextCopy frees it.
  // When it is null, restoring deletes the staff's lyric texts instead.
  Handle savedTexts = nullptr;
};

void RestoreStaffLyrics(StaffHandle staff, GeneratedLyricsUndo* undo) {
  // Call this once for an undo: generated stays set while savedTexts is cleared, so a second call
  // would take the branch that deletes the lyric texts.
  if (!undo->generated) return;
  if (undo->savedTexts) {
    // The generated texts are freed before the saved handle takes their place. The staff then owns
    // that handle, and the count is worked out again from its size.
    FreeStaffTexts(staff);
    (*staff)->texts = undo->savedTexts;
    (*staff)->textCount = static_cast<int16_t>(GetHandleSize(undo->savedTexts) / static_cast<int32_t>(sizeof(TextItem)));
    undo->savedTexts = nullptr;
  } else {
    DeleteStaffTextsOfKind(staff, kLyricTextKind);
  }
  if (undo->bandWasHidden) (*staff)->textBands.lyricsBandOn = 0;
}

Units FirstLyric(StaffHandle staff, int32_t measures) {
  for (int32_t m = 0; m < measures; ++m) {
    // The language is passed as 0, so the text is read before the staff's own language has any
    // say.
    Units text = MeasureLyric(staff, m, 0);
    if (!text.empty()) return text;
  }
  return {};
}

// Writes lyrics into a staff that needs them sung; the lyric mode, or 0.
int32_t GenerateLyricsIfNeeded(StaffHandle staff, int32_t measures, uint16_t* language, GeneratedLyricsUndo* undo) {
  const Units la = {'L', 'a'};
  // With the band shown, lyrics are generated in two cases: there is no lyric item, which gives
  // "La", or the single item opens with a bracket list.
  if ((*staff)->textBands.lyricsBandOn) {
    Units scat;
    const int32_t items = CountStaffTextsOfKind(staff, kLyricTextKind);
    if (items == 0) {
      scat = la;
    } else if (items == 1) {
      const Units first = FirstLyric(staff, measures);
      // "[scat:" is left to PrepareSungLyrics and "[!" to ApplyBracketCommand, so neither is taken
      // for a list here. "[choir:" brings no syllables of its own, so the notes get "La".
      if (!first.empty() && first[0] == '[' && !StartsWithNoCase(first, 1, "scat:") &&
          !(first.size() > 1 && first[1] == '!')) {
        if (StartsWithNoCase(first, 1, "choir:")) {
          scat = la;
        } else {
          // The list runs up to the first blank or ']': "[ba;da,du]" gives "ba;da,du".
          size_t end = 1;
          while (end < first.size() && first[end] != kBlank && first[end] != ']') ++end;
          scat.assign(first.begin() + 1, first.begin() + static_cast<std::ptrdiff_t>(end));
        }
      }
    }
    // The lyrics are sung as written, and the caller works out their mode.
    if (scat.empty()) return 0;
    // The copy has to be taken before GenerateStaffLyrics writes over the first verse.
    undo->savedTexts = DuplicateStaffTexts(staff);
    undo->generated = true;
    GenerateStaffLyrics(staff, *language, false, scat.data(), static_cast<int32_t>(scat.size()));
    return kLyricModeCapitals;
  }
  if ((*staff)->noteNamingMode != 0) {
    undo->savedTexts = DuplicateStaffTexts(staff);
    undo->generated = true;
    undo->bandWasHidden = true;
    // The band is switched on before generating, because GenerateStaffLyrics writes nothing into a
    // band that is not shown. RestoreStaffLyrics switches it off again.
    ToggleStaffLyrics(staff, false);
    GenerateStaffLyrics(staff, *language, true, nullptr, 0);
    // Note names are sung in language 3 or 4; a staff in another language changes to 4. The
    // caller's state takes over the new language.
    if (*language != 3 && *language != 4) *language = 4;
    return kLyricModeGenerated;
  }
  // Reached with the band hidden and no note naming: a sung staff still sings, on "La".
  if ((*staff)->kind == kSungStaffKind) {
    undo->savedTexts = DuplicateStaffTexts(staff);
    undo->generated = true;
    undo->bandWasHidden = true;
    ToggleStaffLyrics(staff, false);
    GenerateStaffLyrics(staff, *language, false, la.data(), static_cast<int32_t>(la.size()));
    *language = 5;
    return kLyricModeGenerated;
  }
  return 0;
}

// A staff read without its set-up (an imported score) has no language yet:
// id 0 would phonetize in a fallback language whose phonemes no fragment
// table knows, and the line would be silence.
uint16_t StaffLanguage(StaffHandle staff) { return SungStaffLanguage(staff); }

// A note without lyrics after a rest hums: it is sung from the voice's
// wordless phonemes (a leading part in parentheses left out), else "Q".
void SetHumming(StaffHandle staff, SungSyllable* record) {
  // The text is a mere '@' with a blank; what is sung stands in the override, which is built from
  // empty as '+' and the phonemes.
  SetText(record, "@ ");
  record->phonemeOverride[0] = 0;
  AppendOverride(record->phonemeOverride, "+", 1);
  const VoiceParameters* voice = staff ? StaffVoiceParametersOf(staff) : nullptr;
  const char* hum = "";
  std::string own;
  if (voice) {
    // The field is read with its size as the limit, so it needs no terminator.
    own.assign(voice->PhonemeSansParole, strnlen(voice->PhonemeSansParole, sizeof voice->PhonemeSansParole));
    // "(x)yz" hums "yz". A parenthesis left open leaves nothing, and "Q" is used.
    if (!own.empty() && own[0] == '(') {
      const size_t close = own.find(')');
      own = close == std::string::npos ? std::string() : own.substr(close + 1);
    }
    hum = own.c_str();
  }
  if (!*hum) hum = "Q";
  AppendOverride(record->phonemeOverride, hum, std::strlen(hum));
}

void DisposeTextCopy(Handle copy) {
  if (!copy) return;
  const int32_t n = GetHandleSize(copy) / static_cast<int32_t>(sizeof(TextItem));
  // The text handles are reachable only through this block, so they go first.
  for (int32_t i = 0; i < n; ++i) DisposeHandle(reinterpret_cast<TextItem*>(*copy)[i].text);
  DisposeHandle(copy);
}

// Shares each measure's time among its phrases by their length in bytes. In a measure of 2000 ms,
// "Hi there, you." has 14 bytes: "Hi there," gets 2000 * 9 / 14 = 1285 ms and " you." gets 714.
// The caller owns the list, which is null when no measure has text.
SungSyllables PrepareTextStaff(StaffHandle staff, int32_t measures, int32_t* count) {
  ScoreHandle score = (*staff)->score;
  SungSyllables records = NewHandleClearTagged(0, kSungSyllablesTag);
  if (!records) return nullptr;
  SungTextState state;
  state.language = StaffLanguage(staff);
  bool any = false;
  for (int32_t m = 0; m < measures; ++m) {
    char raw[kMeasureTextBytes];
    GetStaffTextAt(staff, m, 0, kLyricsBand, raw, nullptr);
    if (!raw[0]) continue;
    // Set before the text is cleaned, so a staff holding nothing but bracket text gives an empty
    // list rather than null.
    any = true;
    ApplyPreprocessSubstitutions(state.language, raw, kMeasureTextBytes);
    std::string clean;
    int32_t depth = 0;
    // Drops brackets, nested ones too, and hyphens, turns '^' into a blank and joins runs of
    // blanks: "Glo-ri-a [x] sung" becomes "Gloria sung".
    for (const char* p = raw; *p; ++p) {
      char c = *p;
      if (c == '[') ++depth;
      if (depth > 0) {
        if (c == ']') --depth;
        continue;
      }
      if (c == '-') continue;
      if (c == '^') c = ' ';
      if (c == ' ' && !clean.empty() && clean.back() == ' ') continue;
      clean.push_back(c);
    }
    // Passing over an empty text also keeps the total below from being 0 when it divides.
    if (clean.empty()) continue;
    const int32_t startMs = static_cast<int32_t>(PositionToTime(score, GetMeasureStartTime(score, m), false));
    const int32_t endMs = static_cast<int32_t>(PositionToTime(score, GetMeasureStartTime(score, m + 1), false));
    const int64_t span = std::max(0, endMs - startMs);
    const int64_t total = static_cast<int64_t>(clean.size());
    int64_t at = startMs;
    size_t from = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
      const uint16_t c = static_cast<uint8_t>(clean[i]);
      // The marks are ASCII, and the bytes of a longer UTF-8 sequence are 128 and up, so a cut
      // cannot fall inside a character. The last byte closes the last piece, mark or not.
      if (!(EndsPhrase(c) || c == '\n') && i + 1 != clean.size()) continue;
      const std::string piece = clean.substr(from, i + 1 - from);
      const int32_t duration = static_cast<int32_t>(span * static_cast<int64_t>(piece.size()) / total);
      Units units;
      int32_t k = 0;
      while (k < static_cast<int32_t>(piece.size())) {
        uint16_t unit = 0;
        const int32_t used = DecodeUtf8Char(reinterpret_cast<const uint8_t*>(piece.data()) + k,
                                            static_cast<int32_t>(piece.size()) - k, &unit);
        if (used <= 0) break;
        units.push_back(unit);
        k += used;
      }
      SungNoteInput note;
      note.start = static_cast<int32_t>(at);
      // Here scoreStart holds the measure's index, not a time in milliseconds as for sung notes.
      note.scoreStart = m;
      note.duration = duration;
      // Sent as raw text: AddSungSyllable then neither reads commands nor changes the state, which
      // only lends its language and choir values.
      AddSungSyllable(staff, records, note, units.data(), static_cast<int32_t>(units.size()), &state, true);
      at += duration;
      from = i + 1;
    }
  }
  // Set to the number of measures, also when the result is null.
  if (count) *count = measures;
  if (!any) {
    DisposeHandle(records);
    return nullptr;
  }
  return records;
}

}  // namespace

int32_t SungSyllableCount(SungSyllables records) {
  return records ? GetHandleSize(records) / static_cast<int32_t>(sizeof(SungSyllable)) : 0;
}

// The pointer holds until the list grows; fetch it again after adding a syllable.
SungSyllable* SungSyllableAt(SungSyllables records, int32_t index) {
  if (index < 0 || index >= SungSyllableCount(records)) return nullptr;
  return Records(records) + index;
}

void FreeSungSyllables(SungSyllables records) {
  if (records) DisposeHandle(records);
}

uint16_t NextSungChar(const uint16_t** cursor, const uint16_t* end, uint16_t previous, int32_t mode,
                      bool* capital) {
  if (capital) *capital = false;
  // A 0 is returned at the end as well as for a character passed over, so callers have to watch
  // the cursor to tell the two apart.
  if (!cursor || !*cursor || *cursor >= end) return 0;
  const uint16_t c = *(*cursor)++;
  switch (c) {
    // Quotes, parentheses, the ellipsis and a stray '}' are not sung.
    case 0x00AB: case 0x00BB: case '"': case '(': case ')': case 0x00A8: case 0x201C: case 0x201D: case 0x2026:
    case '}':
      return 0;
    // Text in braces is passed over. A ']' also ends it but is left to be read next.
    case '{':
      while (*cursor < end && **cursor != '}' && **cursor != ']') ++*cursor;
      if (*cursor < end && **cursor == '}') ++*cursor;
      return 0;
    // A '$' of the text is dropped, together with a group "$(...)" and the parentheses nested in
    // it. Outside brackets, a '$' in a syllable is therefore the capital mark set by
    // ReadSlotSyllable.
    case '$':
      if (*cursor < end && **cursor == '(') {
        int32_t depth = 0;
        while (*cursor < end) {
          const uint16_t d = *(*cursor)++;
          if (d == '(') ++depth;
          if (d == ')' && --depth == 0) break;
        }
      }
      return 0;
    // The various apostrophes and '=' become the plain one, the form the test for a lone letter
    // looks for.
    case 0x00B4: case 0x2018: case 0x2019: case '=':
      return '\'';
    case kReturn:
      // A second line break in a row stays a line break, not a second phrase break.
      return previous == ',' || previous == kReturn ? kReturn : ',';
    default:
      break;
  }
  // The letter comes back unchanged; the flag is raised only in capitals mode, and
  // ReadSlotSyllable then puts '$' before it.
  if (mode == kLyricModeCapitals && c >= 'A' && c <= 'Z' && capital) *capital = true;
  return c;
}

int32_t ComparePrefixNoCase(const uint16_t* text, const char* macRoman, int32_t n) {
  // Missing text or a length of 0 counts as different, not as equal.
  if (!text || !macRoman || n <= 0) return -1;
  for (int32_t i = 0; i < n; ++i) {
    // The two sides have different encodings, so each is turned to capitals by its own rule before
    // comparing.
    const uint16_t a = UniCharToUpper(text[i]);
    const uint8_t raw = static_cast<uint8_t>(macRoman[i]);
    const uint16_t b = raw ? UpperCaseFoldAccents(raw) : 0;
    if (a != b) return a < b ? -1 : 1;
    // Both sides ended before n characters, so they are equal.
    if (a == 0) return 0;
  }
  return 0;
}

// Looks for the kind of mark that divides the lyrics into phrases of plausible length, on the
// undecoded bytes, and gives kLyricModeNone when none fits.
int32_t ClassifyPhraseMarks(const char* text, int32_t length) {
  if (!text || length <= 0) return 0;
  int32_t letters = 0, capitals = 0, punctuation = 0, returns = 0;
  bool capitalPair = false, lastCapital = false;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const bool capital = c >= 'A' && c <= 'Z';
    if (c >= 65 && c <= 122) ++letters;
    if (capital) {
      ++capitals;
      if (lastCapital) capitalPair = true;
    }
    lastCapital = capital;
    if (c == '!' || c == ',' || c == '.' || c == ';' || c == '?' || c == 0xC0 || c == 0xC1) ++punctuation;
    if (c == kReturn) ++returns;
  }
  // The order is the preference: punctuation, then line breaks, then capitals. With whole-number
  // division, 100 letters and 4 marks give 25, which is dense enough; 2 marks give 50, and the
  // next test decides.
  if (punctuation > 0 && letters / punctuation <= 35) return kLyricModePunctuation;
  if (returns > 0 && letters / returns <= 30) return kLyricModeLineBreaks;
  // Capitals count as phrase starts only when no two stand side by side and there are 3 to 49
  // letters for each.
  if (capitals > 0 && !capitalPair && letters / capitals > 2 && letters / capitals < 50) return kLyricModeCapitals;
  return kLyricModeNone;
}

namespace {

// Parts shorter than this are avoided: it is the least length of a bend's first two parts and of a
// trill step.
constexpr int32_t kShortestPartMs = 20;
constexpr int32_t kNoGlide = -1;

uint8_t Velocity(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 127)); }

// The first chord note's start, middle and end velocities shaped by the
// record's rise time R and fall time F (10-ms units) and its three
// percentages. A shaped velocity stays a MIDI velocity: a percentage above
// 100 would wrap the byte.
void ShapeVelocities(const SymbolAttributeRecord& r, SungSyllable* record) {
  // Only the first entry is shaped, the chord's highest note; the others keep the velocities they
  // came with.
  if (!r.lengthMarkFlag || record->noteCount == 0) return;
  const int64_t rise = r.lengthMark[0], fall = r.lengthMark[1];
  const int64_t p1 = r.values3[0], p2 = r.values3[1], p3 = r.values3[2];
  SungChordNote& n = record->notes[0];
  int64_t vs = n.velocityStart, vm = n.velocityMiddle, ve = n.velocityEnd;
  // Three quarters of the syllable, in 10-ms units.
  const double threshold = 0.75 * static_cast<double>(record->duration / 10);
  if (rise != 0 && fall == 0) {
    // A rise over most of the syllable: at 1000 ms the threshold is 75 units, so it applies from
    // 750 ms. The middle is then halfway between the two shaped ends.
    if (static_cast<double>(rise) >= threshold) {
      vs = vs * p1 / 100;
      ve = ve * p2 / 100;
      vm = (vs + ve) / 2;
    } else {
      // A short rise reaches its level and stays there. With 80 throughout and percentages of 50
      // and 100, the start is 40, the middle and end 80. The start has to be computed first, from
      // the unscaled middle.
      vs = vm * p1 / 100;
      vm = ve = vm * p2 / 100;
    }
  } else if (rise != 0) {
    vs = vs * p1 / 100;
    vm = vm * p2 / 100;
    ve = ve * p3 / 100;
  } else if (static_cast<double>(fall) >= threshold) {
    vs = vs * p2 / 100;
    ve = ve * p3 / 100;
    vm = (vs + ve) / 2;
  } else {
    vs = vm = vm * p2 / 100;
    ve = ve * p3 / 100;
  }
  n.velocityStart = Velocity(vs);
  n.velocityMiddle = Velocity(vm);
  n.velocityEnd = Velocity(ve);
}

// Appends the parts of one note one after the other from its start; the
// first keeps the syllable's text, the others go on with its vowel.
struct SungParts {
  SungSyllables records;
  SungSyllable base;
  int64_t start;
  int32_t count = 0;
  void Add(int64_t duration, int64_t cents, int64_t rate) {
    // Lengths of 0 or less are passed over, so callers may hand in a remainder without testing it.
    if (duration <= 0) return;
    SungSyllable part = base;
    part.start = static_cast<int32_t>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    part.duration = static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX));
    part.transposition = SaturateToInt16(cents);
    part.glideRate = SaturateToInt16(rate);
    // Later parts take "*" and lose the override, otherwise the syllable would be sung again on
    // each part.
    if (count > 0) {
      SetText(&part, "*");
      part.phonemeOverride[0] = 0;
    }
    if (AppendRecord(records, part)) ++count;
    // The time moves on even when the append failed, so the parts after it keep their places.
    start += duration;
  }
};

// The bend's parts: A before it, B bent by the offset (gliding over its
// first b ms), C back. False when the record has no bend.
bool AddBendParts(const SymbolAttributeRecord& r, int64_t d, int64_t unit, SungParts* parts) {
  int64_t a = 0, b = 0, c = 0, offset = 0, k = 0;
  if (r.linkStyleCopy == 2 && r.endPitchDistance != 0) {
    // A glide into the linked note: from the slur's start value to the end.
    a = int64_t{r.linkValueCopy} * unit / 256;
    // With a quarter of 500 ms, a link value of 128 and a note of 1000 ms, A is 250 ms and B 750
    // at a rate of 100. Setting c to the full length lets B take what is left, so no C follows.
    b = d - a;
    c = d;
    offset = int64_t{r.endPitchDistance} * 100;
    k = 1000000;
  } else if (r.bendFlag && r.linkStyleCopy != 2) {
    // Delay and hold in 1/256 of a quarter, rise and fall in 10-ms units.
    a = int64_t{r.bend[0]} * unit / 256;
    b = int64_t{r.bend[1]} * 10;
    c = int64_t{r.bend[2]} * unit / 256;
    offset = static_cast<int16_t>(r.bend[4]);
    // Scaled so that k / left is the share of C spent gliding, in percent: a fall of 10 units is
    // 100 ms, and over a C of 400 ms that gives 10000 / 400 = 25.
    k = int64_t{r.bend[3]} * 1000;
  } else {
    return false;
  }
  int64_t left = d;
  // With neither delay nor rise there is no A, and the note starts on the bent pitch.
  if (a + b != 0) {
    int64_t length = a;
    int64_t rate = kNoGlide;
    // A delay under 20 ms is stretched to that length and gets the rate 0 in place of kNoGlide.
    if (length < kShortestPartMs) {
      length = kShortestPartMs;
      rate = 0;
    }
    length = std::min(length, d);
    parts->Add(length, 0, rate);
    left -= std::max<int64_t>(length, 0);
  }
  if (left > 0) {
    // B lasts for rise and hold together, at least 20 ms but no longer than what is left. As left
    // is above 0 here, the length is too, and the division below holds.
    const int64_t length = std::min(std::max(c + b, int64_t{kShortestPartMs}), left);
    parts->Add(length, offset, std::max<int64_t>(0, b * 100 / length));
    left -= length;
  }
  if (left > 0) parts->Add(left, 0, k / left);
  return true;
}

// The trill's auxiliary note above the symbol, in cents, from the key at
// the symbol's time.
int64_t TrillIntervalCents(StaffHandle staff, int32_t symbolIndex, const SymbolAttributeRecord& r) {
  const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  // Without a sounding note there is no pitch to look up in the key, so the record's own interval
  // in semitones serves.
  if (!s || s->pitch < 0) return int64_t{r.trillInterval} * 100;
  const StaffSymbol note = *s;
  KeyRecord key{};
  GetKeyAtTime(staff, GetSymbolTime(staff, symbolIndex), &key);
  // The difference in semitones becomes cents: an upper note two semitones away gives 200.
  return int64_t{FindTrillUpperNote(staff, note, symbolIndex, true, r.trillCode, key) - note.pitch} * 100;
}

// The ornament's notes before and after the note as parts, the note itself
// between them, cut into trill steps when it trills. A note that sounds
// with the next one (a grace chord) takes no time of its own: one voice
// sings the next. False when the record has no ornament.
bool AddOrnamentParts(StaffHandle staff, const SymbolAttributeRecord& r, const SungNoteInput& note, int64_t d,
                      SungParts* parts) {
  if (!r.turnFlag && !r.graceGroupOn && !r.trillFlag) return false;
  StaffSymbol opening[kMaxOrnamentNotes], closing[kMaxOrnamentNotes];
  int16_t openingCount = 0, closingCount = 0;
  const int32_t duration = static_cast<int32_t>(std::clamp<int64_t>(d, 0, INT32_MAX));
  const int32_t unit = std::max(note.noteLength, 0);
  ExpandOrnamentNotes(&r, duration, unit, 0, &openingCount, opening, &closingCount, closing);
  // Leaves out the notes whose flag ties them to the next, except the last of the group, which has
  // no next one in it to be sung instead.
  auto sung = [](const StaffSymbol* notes, int16_t count) {
    std::vector<const StaffSymbol*> out;
    for (int16_t i = 0; i < count; ++i)
      if (!(notes[i].flags & 1) || i == count - 1) out.push_back(&notes[i]);
    return out;
  };
  const std::vector<const StaffSymbol*> before = sung(opening, openingCount);
  const std::vector<const StaffSymbol*> after = sung(closing, closingCount);
  int64_t beforeMs = 0, afterMs = 0;
  for (const StaffSymbol* n : before) beforeMs += n->duration;
  for (const StaffSymbol* n : after) afterMs += n->duration;
  int64_t left = d;
  // The pitches are used as semitones away from the main note. Each note is cut to what is left of
  // the syllable, so a long ornament cannot run past it.
  for (const StaffSymbol* n : before) {
    const int64_t length = std::min<int64_t>(n->duration, left);
    parts->Add(length, int64_t{n->pitch} * 100, kNoGlide);
    left -= std::max<int64_t>(length, 0);
  }
  // The closing notes' last is not counted by the expansion: the main note
  // may have nothing left, and then the closing notes share what is.
  const int64_t main = std::max<int64_t>(0, d - beforeMs - afterMs);
  if (r.trillFlag && main > 0) {
    const int32_t portion = static_cast<int16_t>(r.trill[1]);
    // A portion of 1 to 99 trills that percentage and holds the rest: 75 of 800 ms gives 600
    // trilled and 200 plain. Other values trill the whole.
    const int64_t trilled = portion > 0 && portion < 100 ? main * portion / 100 : main;
    const int32_t speed = static_cast<int16_t>(r.trill[0]);
    const StaffSymbol* symbol = GetStaffSymbol(staff, note.symbolIndex);
    const int32_t ticks = symbol ? static_cast<int32_t>(std::min<uint32_t>(symbol->duration, INT32_MAX)) : 0;
    const int32_t dTimes157 = static_cast<int32_t>(std::min<int64_t>(d * 157, INT32_MAX));
    // At least 20 ms, which also serves when the symbol has no duration; a step above 0 is what
    // lets the loop below come to its end.
    const int64_t step = std::max<int64_t>(kShortestPartMs, ticks > 0 ? MulDivRound(speed, dTimes157, ticks) : 0);
    const int64_t interval = TrillIntervalCents(staff, note.symbolIndex, r);
    // The option decides whether the trill starts on the upper note or on the main one.
    bool upper = r.trillOption != 0;
    // Whole steps; the last takes what is left, never less than a step.
    for (int64_t rest = trilled; rest > 0; upper = !upper) {
      // With a step of 100, a trill of 250 ms is sung as 100 and 150: below two steps the rest is
      // not split again.
      const int64_t length = rest >= 2 * step ? step : rest;
      parts->Add(length, upper ? interval : 0, kNoGlide);
      rest -= length;
    }
    parts->Add(main - trilled, 0, kNoGlide);
  } else {
    parts->Add(main, 0, kNoGlide);
  }
  // What the closing notes share. In 500 ms with 100 before and 450 after, the main note gets 0
  // and they get 400; at 0 or below, Add passes them over.
  left = d - beforeMs - main;
  for (const StaffSymbol* n : after) {
    const int64_t length = std::min<int64_t>(n->duration, left);
    parts->Add(length, int64_t{n->pitch} * 100, kNoGlide);
    left -= std::max<int64_t>(length, 0);
  }
  return true;
}

}  // namespace

// Builds one record from a note and its text and appends it, whole or cut into parts by the note's
// ornament. Unless raw is set, it also moves the state on for the next syllable and may add a
// blank to the text of the record before.
void AddSungSyllable(StaffHandle staff, SungSyllables records, const SungNoteInput& note, const uint16_t* text,
                     int32_t length, SungTextState* state, bool raw) {
  if (!records || !state) return;
  SungSyllable record{};
  record.start = note.start;
  record.scoreStart = note.scoreStart;
  record.duration = note.duration;
  record.glideRate = -1;
  // The first negative pitch ends the chord, so the pitches have to be filled without gaps.
  for (int32_t i = 0; i < kSungChordNotes && note.pitches[i] >= 0; ++i) {
    record.notes[i].pitch = note.pitches[i];
    record.notes[i].velocityStart = note.velocities[i][0];
    record.notes[i].velocityMiddle = note.velocities[i][1];
    record.notes[i].velocityEnd = note.velocities[i][2];
    record.notes[i].detune = note.detunes[i];
    record.noteCount = static_cast<uint16_t>(i + 1);
  }
  record.textStaff = staff && *staff && (*staff)->kind == kTextStaffKind ? 1 : 0;
  const Units given(text ? text : nullptr, text ? text + std::max(length, 0) : nullptr);
  Units out;
  if (raw) {
    out = given;
  } else {
    // The previous syllable ended with no separator, so a blank keeps the two from being read as
    // one word.
    if (!state->previousEndedWord && !given.empty() && !IsSeparator(given[0]) && given[0] != kReturn)
      out.push_back(kBlank);
    const bool keepCaret = (GetLanguageFlags(state->language) & 1) != 0;
    for (size_t i = 0; i < given.size();) {
      uint16_t c = given[i];
      if (c == '[') {
        // The command leaves the text; the index goes on behind its ']'.
        i = ApplyBracketCommand(given, i, &record, state);
        continue;
      }
      ++i;
      if ((c == '^' && !keepCaret) || c == '_' || c == '*' || IsDigit(c)) c = kBlank;
      // One blank is enough: "la__" becomes "la ". A single blank at the start stays, since a lone
      // blank is what marks a held note below.
      if (c == kBlank && !out.empty() && out.back() == kBlank) continue;
      if (c == 0x0152 || c == 0x0153) {
        out.push_back(c == 0x0152 ? 'O' : 'o');
        out.push_back(c == 0x0152 ? 'E' : 'e');
        continue;
      }
      // A hyphen directly after a phrase mark is dropped, as the phrase may already end there.
      if (c == '-' && !out.empty() && EndsPhrase(out.back())) continue;
      out.push_back(c);
    }
    // A letter standing alone is spelled.
    auto isLetter = [&](uint16_t c) { return IsLanguageLetter(state->language, c); };
    for (size_t i = 0; i < out.size(); ++i) {
      if (!isLetter(out[i])) continue;
      // A letter at the very end is left alone, as nothing after it shows that it stands by
      // itself.
      if (i + 1 >= out.size()) break;
      const uint16_t next = out[i + 1];
      // An apostrophe, hyphen or '^' after the letter ties it to what follows, so the "l" of "l'"
      // is not spelled.
      const bool alone = !isLetter(next) && next != '\'' && next != '-' && next != '^' && (i == 0 || !isLetter(out[i - 1]));
      if (!alone) continue;
      char spelling[kSoloSpellingSize] = {0};
      if (CopySoloLetterSpelling(out[i], state->language, spelling)) {
        AppendOverride(record.phonemeOverride, spelling, std::strlen(spelling));
        // What follows the letter (its full stop, the blank ending the word)
        // stays: without it the next syllable would join the spelled one as
        // one word, and the voice line would carry the spelled vowel over.
        Units spelled{'@'};
        // The text up to and including the letter gives way to '@': " a," becomes "@,", with the
        // letter's sound in the override.
        spelled.insert(spelled.end(), out.begin() + static_cast<std::ptrdiff_t>(i + 1), out.end());
        out = std::move(spelled);
      }
      // One letter is spelled per syllable; the search ends here even when no spelling was found.
      break;
    }
    // Judged by the text as it came in, before underscores and the like became blanks.
    state->previousEndedWord = !given.empty() && IsSeparator(given.back());
    // A melisma's blank after a hyphen carries the hyphen on.
    const bool singleBlank = out.size() == 1 && out[0] == kBlank;
    // After "Glo-" a note with only a blank is stored as "-", and the hyphen stays set for further
    // notes of the same kind.
    if (state->hyphen && singleBlank) out = {'-'};
    state->hyphen = !out.empty() && out.back() == '-';
  }
  // Copied after the brackets were read, so a command already holds for the syllable it stands in.
  record.language = state->language;
  record.choirFlag = state->choirFlag;
  record.choirValue = state->choirValue;
  if (out.size() > static_cast<size_t>(kSungTextMax)) out.resize(kSungTextMax);
  SetText(&record, out);
  const bool emptyOrBlank = out.empty() || (out.size() == 1 && out[0] == kBlank);
  // A syllable made of a phoneme bracket alone gets "@ ", so that the override has a text to stand
  // with and the blank is not taken for a held note.
  if (emptyOrBlank && record.phonemeOverride[0]) {
    SetText(&record, "@ ");
  } else if (!raw && out.size() == 1 && out[0] == kBlank) {
    // A lone blank after a rest has no vowel to hold, so it hums; after a note it becomes "*" and
    // carries the vowel on.
    if (note.previousIsRest) {
      SetHumming(staff, &record);
    } else {
      SetText(&record, "*");
      // The syllable being held gets a closing blank when it has none and is short enough.
      if (const int32_t n = SungSyllableCount(records); n > 0) {
        SungSyllable* last = SungSyllableAt(records, n - 1);
        const int32_t len = UnitsLength(last->text);
        if (len <= 125 && (len == 0 || last->text[len - 1] != kBlank)) {
          last->text[len] = kBlank;
          last->text[len + 1] = 0;
        }
      }
    }
  }
  const SymbolAttributeRecord* ornament =
      staff && note.ornament != kNoOrnamentRecord ? GetAttributeRecord(staff, note.ornament) : nullptr;
  if (!ornament || ornament->freeSlot) {
    AppendRecord(records, record);
    return;
  }
  // Shaped before the parts are made, because they are copies of this record and take its
  // velocities over.
  ShapeVelocities(*ornament, &record);
  SungParts parts{records, record, record.start};
  // A bend and an ornament on one note would each fill the note: the bend.
  if (!AddBendParts(*ornament, record.duration, note.noteLength, &parts))
    AddOrnamentParts(staff, *ornament, note, record.duration, &parts);
  // Neither bend nor ornament gave a part, so the note goes in whole and is not lost.
  if (parts.count == 0) AppendRecord(records, record);
}

// The caller owns the list and frees it with FreeSungSyllables; null means nothing to sing or no
// memory. The count is that of notes given a syllable, not of records, since ornaments and slurs
// add records of their own. With keepGenerated the generated lyrics stay on the staff.
SungSyllables PrepareSungLyrics(DocumentRecord* document, StaffHandle staff, int32_t* count, bool keepGenerated) {
  (void)document;
  if (count) *count = 0;
  if (!staff || !*staff || !(*staff)->score) return nullptr;
  ScoreHandle score = (*staff)->score;
  const int32_t measures = (*score)->targetMeasureCount;
  if ((*staff)->kind == kTextStaffKind) return PrepareTextStaff(staff, measures, count);

  const VoiceParameters* voice = StaffVoiceParametersOf(staff);
  const int32_t maxShift = voice ? static_cast<int32_t>(voice->timeShiftMax) : 0;
  // In semitones: an octave of -1 with 2 semitones gives -10.
  const int32_t transposition = voice ? voice->decalageDemiTon + 12 * voice->decalageOctave : 0;
  const int32_t minSilenceMs = voice ? voice->DureeMinSilence * 10 : 0;
  // A random shift within the voice's limit, where the wandering from note to note starts.
  int32_t shift = maxShift > 0 ? RandomInRange(static_cast<int16_t>(-maxShift), static_cast<int16_t>(maxShift)) : 0;

  // The velocities follow the dynamics as played: a score never prepared
  // for playback gets its curves now, before any lyric is read.
  EnsureStaffVelocityCurve(staff);
  SungTextState state;
  state.language = StaffLanguage(staff);
  GeneratedLyricsUndo undo;
  int32_t mode = GenerateLyricsIfNeeded(staff, measures, &state.language, &undo);
  // Read after generating, so generated lyrics count. Each way out from here has to put the
  // staff's own lyrics back.
  const std::string joined = JoinedLyrics(staff, measures);
  if (joined.empty()) {
    RestoreStaffLyrics(staff, &undo);
    return nullptr;
  }
  if (mode == 0) {
    mode = ClassifyPhraseMarks(joined.data(), static_cast<int32_t>(joined.size()));
    if (mode == kLyricModeNone) mode = kLyricModeGenerated;
  }
  SungSyllables records = NewHandleClearTagged(0, kSungSyllablesTag);
  if (!records) {
    RestoreStaffLyrics(staff, &undo);
    return nullptr;
  }
  // Holds from the note it is met on, across measures, until another list or "[noscat]".
  ScatSyllableList scat = nullptr;
  int32_t processed = 0;
  int32_t melismaEnd = -1;  // the last note sung as a melisma
  std::vector<SyllableSlot> slots(kMaxSyllableSlots);
  // The measures in the order playback plays them, each time at its play time.
  bool ordered = false;
  const std::vector<SungPass> passes = SungPasses(score, measures, &ordered);
  int32_t previousMeasure = -1;
  for (const SungPass& pass : passes) {
    const int32_t m = pass.measure;
    // A measure written at tick 960 and played at 3840 gives 2880, which toMs adds to the score
    // ticks of its notes.
    const int64_t playOffset = ordered ? int64_t{pass.playTick} - pass.scoreTick : 0;
    auto toMs = [&](int64_t tick) {
      const int64_t at = tick + playOffset;
      return static_cast<int32_t>(PositionToTime(score, static_cast<int32_t>(std::clamp<int64_t>(at, 0, INT32_MAX)), ordered));
    };
    // A jump back sings the notes of the passage again.
    if (m <= previousMeasure) melismaEnd = -1;
    previousMeasure = m;
    const TextBand* band = GetStaffTextBand(staff, kLyricsBand);
    if (!band) break;
    const int32_t n = CollectMeasureSyllableSlots(slots.data(), staff, band->syllableMode, band->divisionCount, m,
                                                  false, true, true);
    // Read with the language of the moment, so a language command in one measure affects the
    // substitutions of the following ones.
    const Units lyric = MeasureLyric(staff, m, state.language, pass.verse);
    const uint16_t* cursor = lyric.data();
    const uint16_t* end = lyric.data() + lyric.size();
    const int32_t measureStart = GetMeasureStartTime(score, m);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t index = FindSymbolIndexAtTime(staff, measureStart + slots[k].timeOffset);
      const int32_t first = FindChordStart(staff, index);
      const StaffSymbol* symbol = GetStaffSymbol(staff, first);
      // Rests and the notes already sung as a melisma take no syllable.
      if (!symbol || symbol->pitch < 0 || first <= melismaEnd) continue;
      // The search finds the first chord at or after the slot: a division
      // slot inside a rest would give the next note a syllable sung before it.
      if (const int32_t slotTick = measureStart + slots[k].timeOffset; GetSymbolTime(staff, first) > slotTick && first > 0) {
        const StaffSymbol* sounding = GetStaffSymbol(staff, FindChordStart(staff, first - 1));
        if (sounding && sounding->pitch < 0) continue;
      }
      Units syllable = ReadSlotSyllable(&cursor, end, mode, k == n - 1);
      // Scat lists.
      const auto open = std::find(syllable.begin(), syllable.end(), uint16_t{'['});
      if (open != syllable.end()) {
        const size_t at = static_cast<size_t>(open - syllable.begin());
        // The bracket's text is parsed from behind the six characters "[scat:", and the syllable
        // is emptied, so this note already sings from the new list.
        if (StartsWithNoCase(syllable, at + 1, "scat:")) {
          FreeScatSyllables(scat);
          const size_t from = at + 6;
          scat = ParseScatSyllables(syllable.data() + from, static_cast<int32_t>(syllable.size() - from));
          syllable.clear();
        } else if (StartsWithNoCase(syllable, at + 1, "noscat]")) {
          FreeScatSyllables(scat);
          scat = nullptr;
          syllable.clear();
        }
      }
      const ChordNotes chord = CollectChord(staff, first, transposition, playOffset);
      // Written text goes before the scat list. The list is asked for the chord's highest note;
      // without a pick the blank stands alone, and AddSungSyllable holds the vowel or hums.
      if (syllable.empty()) {
        if (scat) {
          uint16_t picked[kSungTextCapacity] = {0};
          const int32_t got = PickScatSyllable(scat, chord.pitches[0], picked, kSungTextCapacity);
          syllable.assign(picked, picked + got);
        }
        syllable.push_back(kBlank);
      }
      ++processed;

      const int32_t tick = GetSymbolTime(staff, first);
      const int32_t scoreStart = toMs(tick);
      const int32_t slotMs = toMs(static_cast<int64_t>(measureStart) + slots[k].timeOffset);
      if (maxShift > 0) {
        // The shift wanders by small steps: with a limit of 30 a step is drawn between -10 and 11,
        // and the sum is kept within -30 to 30.
        shift += RandomInRange(static_cast<int16_t>(-maxShift / 3), static_cast<int16_t>(maxShift / 3 + 1));
        shift = std::clamp(shift, -maxShift, maxShift);
      }
      // A start before 0 is avoided by turning the shift round: a slot at 5 ms with -20 starts at
      // 25. The turned shift is also where the next step begins.
      if (shift < 0 && slotMs + shift < 0) shift = -shift;
      const int32_t start = slotMs + shift;
      const int64_t endTick = std::min<int64_t>(static_cast<int64_t>(tick) + chord.playedTicks, INT32_MAX);
      // The end is not shifted, so a late start makes the note shorter and an early one longer.
      const int32_t endMs = toMs(endTick);

      // The syllables before this one: a continued vowel, legato, phrase breaks.
      if (const int32_t have = SungSyllableCount(records); have > 0) {
        SungSyllable* last = SungSyllableAt(records, have - 1);
        const int32_t lastLength = UnitsLength(last->text);
        // The record before a continued vowel is lengthened or cut to meet it, so that the vowel
        // goes on without a gap.
        if (have > 1 && lastLength > 0 && last->text[lastLength - 1] == '*') {
          SungSyllable* before = SungSyllableAt(records, have - 2);
          before->duration = std::max(0, last->start - before->start);
        }
        const int32_t gap = start - (last->start + last->duration);
        // Small gaps are closed: with a shift of 10 and a least silence of 50, the last syllable
        // is drawn out over a gap of up to 60 ms. Past that, a gap above 250 ms may end the
        // phrase.
        if (gap > 0 && gap <= shift + minSilenceMs) {
          last->duration += gap;
        } else if (gap > kPhraseBreakGapMs && lastLength < kSungTextMax &&
                   (lastLength == 0 || last->text[lastLength - 1] != '-')) {
          // The mark fits the lyric mode, '$' for line breaks and ',' for punctuation; other modes
          // get none. A syllable ending in '-' is in mid-word and is left alone.
          if (mode == kLyricModeLineBreaks) {
            last->text[lastLength] = '$';
            last->text[lastLength + 1] = 0;
          } else if (mode == kLyricModePunctuation && (lastLength == 0 || last->text[lastLength - 1] != ',')) {
            last->text[lastLength] = ',';
            last->text[lastLength + 1] = 0;
          }
        }
      }

      SungNoteInput note;
      note.symbolIndex = first;
      note.start = start;
      note.scoreStart = scoreStart;
      note.duration = std::max(0, endMs - start);
      for (int32_t i = 0; i < chord.count; ++i) {
        note.pitches[i] = chord.pitches[i];
        note.detunes[i] = chord.detunes[i];
        // The velocity is level over the note until ShapeVelocities gives it a slope.
        std::fill(note.velocities[i], note.velocities[i] + 3, chord.velocities[i]);
      }
      // The length of a quarter in ms at this note's tempo, by which bends and ornaments are
      // scaled.
      note.noteLength = toMs(static_cast<int64_t>(tick) + kQuarterTicks) - toMs(tick);
      if (InUseRecord(staff, first)) {
        // The glide's fields are derived from the slur, as playback derives them.
        ComputeSymbolPlaybackAids(staff, first);
        // The symbol is fetched again after the call above instead of using the earlier pointer.
        note.ornament = static_cast<uint16_t>(GetStaffSymbol(staff, first)->attrIndex);
      }
      const StaffSymbol* before = first > 0 ? GetStaffSymbol(staff, FindChordStart(staff, first - 1)) : nullptr;
      note.previousIsRest = before && before->pitch == -1;
      AddSungSyllable(staff, records, note, syllable.data(), static_cast<int32_t>(syllable.size()), &state, false);

      // On a sung staff, the notes under a slur from this one are melisma notes.
      if ((*staff)->kind == kSungStaffKind && GetElementLinkOut(staff, first, nullptr, kLinkSlur) != 0) {
        // The slur's id is kept to recognise its end: the chord whose incoming slur has the same
        // id is the last one, and a rest ends the run too.
        const uint32_t id = GetElementLinkOut(staff, first, nullptr, kLinkSlur);
        int32_t at = FindChordEnd(staff, first) + 1;
        int32_t previousEnd = endMs;
        for (const StaffSymbol* s; (s = GetStaffSymbol(staff, at)) != nullptr; at = FindChordEnd(staff, at) + 1) {
          if (s->pitch < 0) break;
          const int32_t t = GetSymbolTime(staff, at);
          const ChordNotes held = CollectChord(staff, at, transposition, playOffset);
          const int32_t heldEnd = toMs(std::min<int64_t>(static_cast<int64_t>(t) + held.playedTicks, INT32_MAX));
          SungSyllable melisma{};
          // Set directly at the end of the note before, so the line has no gap; scoreStart keeps
          // the note's own time.
          melisma.start = previousEnd;
          melisma.scoreStart = toMs(t);
          melisma.duration = std::max(0, heldEnd - toMs(t));
          melisma.glideRate = -1;
          melisma.noteCount = 1;
          // Of a held chord only the highest note is sung, with its velocity level throughout.
          melisma.notes[0].pitch = held.pitches[0];
          melisma.notes[0].velocityStart = melisma.notes[0].velocityMiddle = melisma.notes[0].velocityEnd =
              held.velocities[0];
          melisma.language = state.language;
          melisma.choirFlag = state.choirFlag;
          melisma.choirValue = state.choirValue;
          SetText(&melisma, "-");
          AppendRecord(records, melisma);
          previousEnd += melisma.duration;
          // The slots of these notes are passed over by the main loop, which would otherwise sing
          // them a second time.
          melismaEnd = FindChordEnd(staff, at);
          if (GetElementLinkIn(staff, at, nullptr, kLinkSlur) == id) break;
        }
      }
    }
  }
  FreeScatSyllables(scat);
  if (keepGenerated) {
    // The generated lyrics stay, so the saved originals have no owner left and are freed here.
    DisposeTextCopy(undo.savedTexts);
  } else {
    RestoreStaffLyrics(staff, &undo);
  }
  if (count) *count = processed;
  return records;
}
