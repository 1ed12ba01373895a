/*
 * Turns the text of a staff's chord band into a table of chords, and chords back into text and
 * notes. BuildStaffChordTable is the hub: when automatic names are due, ComputeStaffChordNames
 * first writes names recognised from the notes into the band, then each syllable is read back into
 * a table entry. Lookups and transposition reach the table through EnsureChordTable, while
 * CreateChordStaff expects it to be built already. The table and the flag that names are computed
 * both live in the staff record. Tablature support comes from a table of functions, each of which
 * may be absent.
 */
#include "text/chords/chord_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/resources/language.h"
#include "foundation/saturate.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/staff_queries.h"
#include "score/staff_symbols.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_grid.h"
#include "text/chords/chord_symbols.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"

namespace {

constexpr FourCharTag kChordTableTag = MakeTag("ccal");
constexpr int32_t kMaxSpanNotes = 100;
constexpr int16_t kChordsStringNumber = 51;
// Length given to the chord of a table with a single entry, where there is no following or earlier
// chord to measure by.
constexpr int32_t kWholeNote = 161280;

// The second addition is needed because % keeps the sign in C++: -2 gives 10, not -2.
int32_t Mod12(int32_t v) { return ((v % 12) + 12) % 12; }

// The list ends at the first negative pitch or at kMaxChordNotes, whichever comes first; a null
// list counts as empty.
int32_t CountNotes(const ChordNote* notes) {
  int32_t n = 0;
  while (notes && n < kMaxChordNotes && notes[n].pitch >= 0) ++n;
  return n;
}

// Tones from pitch classes: each raised above the one before, then the base.
void PlaceTones(const int32_t classes[kChordTonePlaces], int32_t base, int16_t out[kChordTonePlaces]) {
  // Starting at -1 lets pitch class 0 stand without being raised. With base 48, the classes 7, 11,
  // 2 become 7, 11, 14 and so the pitches 55, 59, 62.
  int32_t previous = -1;
  for (int i = 0; i < kChordTonePlaces; ++i) {
    // An unused place stays -1 and leaves the previous tone alone, so the next used place is still
    // raised above the last real one.
    if (classes[i] < 0) {
      out[i] = -1;
      continue;
    }
    int32_t t = classes[i];
    while (t <= previous) t += 12;
    previous = t;
    int32_t pitch = t + base;
    out[i] = static_cast<int16_t>(pitch <= 127 ? pitch : -1);
  }
}

// The mean pitch rounded down to a multiple of 12: 60, 64 and 67 average 63, which gives 60. No
// notes give 48.
int32_t BaseOctave(const ChordNote* notes, int32_t count) {
  if (count == 0) return 48;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += notes[i].pitch;
  return static_cast<int32_t>(sum / count) / 12 * 12;
}

// One possible chord of the scale: its pitch classes by place, -1 where unused, and how well the
// notes fit it.
struct Candidate {
  int32_t classes[kChordTonePlaces];
  int32_t score;
};

// The places of a candidate's tones: n from the root up by thirds; a
// thirteenth chord (size 6) leaves out the eleventh.
constexpr int32_t kScaleThirteenthSize = 6;
// Places 0 to 4 are the steps 0, 2, 4, 6 and 8; place 5 jumps to 12, which modulo 7 is the sixth
// degree of the chord's own scale.
int32_t ScaleStepOfPlace(int32_t place) { return place < 5 ? 2 * place : 12; }

// Tries a chord on each of the seven degrees in each size from triad upward. A candidate starts at
// 1000 and loses 10 for each note outside it and 100 for each of its tones not heard. For C, E and
// G in C major the C triad keeps 1000 while the seventh chord C E G B falls to 900, so the smaller
// chord wins. Only the best chord gives the tones; equally good ones are added to the name.
void RecognizeInScale(const KeyRecord* key, uint32_t flags, int32_t toneCount, const ChordNote* notes,
                      int32_t count, int32_t base, char* name, int16_t tones[kChordTonePlaces]) {
  static const int32_t kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
  static const int32_t kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  KeyRecord cMajor{};
  MakeKeySignature(0, 1, &cMajor);  // C major
  const KeyRecord* k = key ? key : &cMajor;
  int32_t tonic = GetPitchClass(k);
  // Mode 0 selects the natural minor scale; any other mode is treated as major.
  const int32_t* scale = k->mode == 0 ? kMinor : kMajor;
  std::vector<Candidate> candidates;
  // Ninth chords are followed by thirteenth chords, which come last so that
  // every tie goes to the smaller chord.
  const int32_t largest = toneCount == 5 ? kScaleThirteenthSize : toneCount;
  for (int32_t n = 3; n <= largest; ++n) {
    for (int32_t d = 0; d < 7; ++d) {
      Candidate c{{-1, -1, -1, -1, -1, -1}, 1000};
      for (int32_t j = 0; j < n; ++j) c.classes[j] = Mod12(tonic + scale[(d + ScaleStepOfPlace(j)) % 7]);
      // Notes are counted one by one, so a foreign pitch class that sounds three times costs 30.
      for (int32_t i = 0; i < count; ++i) {
        int32_t pc = notes[i].pitch % 12;
        if (std::find(c.classes, c.classes + n, pc) == c.classes + n) c.score -= 10;
      }
      for (int32_t j = 0; j < n; ++j) {
        bool heard = false;
        for (int32_t i = 0; i < count && !heard; ++i) heard = notes[i].pitch % 12 == c.classes[j];
        if (!heard) c.score -= 100;
      }
      candidates.push_back(c);
    }
  }
  int32_t best = -1;
  // The strict comparison keeps the earliest of equal candidates, so the tie listing below only
  // has to look further on in the vector.
  for (size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].score > 0 && (best < 0 || candidates[i].score > candidates[best].score))
      best = static_cast<int32_t>(i);
  // With no notes each triad still scores 700, so an empty list does not end here; both callers in
  // this file return before passing one.
  if (best < 0) {
    std::strcpy(name, "??");
    return;
  }
  PlaceTones(candidates[best].classes, base, tones);
  FormatChordFromTones(tones, name, flags, key);
  // Up to three ties follow in parentheses. C and E alone in C major, with three tones asked for,
  // score 900 both for the C triad and for the A minor triad, so the first is the name and the
  // second goes in the parentheses.
  int32_t listed = 0;
  for (size_t i = best + 1; i < candidates.size() && listed < 3; ++i) {
    if (candidates[i].score != candidates[best].score) continue;
    // Stops the list while the name still has room; the bounded appends below would otherwise cut
    // an alternative in the middle.
    if (std::strlen(name) > 25) break;
    int16_t other[kChordTonePlaces];
    char otherName[kChordNameSize];
    PlaceTones(candidates[i].classes, base, other);
    FormatChordFromTones(other, otherName, flags, key);
    AppendStringBounded(name, listed == 0 ? "(" : ",", kChordNameSize);
    AppendStringBounded(name, otherName, kChordNameSize);
    ++listed;
  }
  if (listed == 3) AppendStringBounded(name, "...", kChordNameSize);
  if (listed > 0) AppendStringBounded(name, ")", kChordNameSize);
}

// Tries all twelve roots without regard to the scale and scores the intervals heard above each.
// For one each of C, E and G, root C earns 20001 for the root, 10010 for the third, 10010 for the
// fifth and 50 more for the root's count, 40071 in all; root E lacks a fifth and gets 30061. The
// key only affects the spelling.
void RecognizeChromatic(const KeyRecord* key, uint32_t flags, int32_t toneCount, const ChordNote* notes,
                        int32_t count, int32_t base, char* name, int16_t tones[kChordTonePlaces]) {
  int32_t bestScore = 0;
  int32_t bestClasses[kChordTonePlaces] = {-1, -1, -1, -1, -1, -1};
  for (int32_t r = 0; r < 12; ++r) {
    int32_t c[12] = {};
    // Index 0 counts the notes on the trial root, 7 those a fifth above it, whatever their octave.
    for (int32_t i = 0; i < count; ++i) ++c[Mod12(notes[i].pitch - r)];
    int32_t score = 0;
    int32_t classes[kChordTonePlaces] = {r, -1, -1, -1, -1, -1};
    if (c[0]) score += 20001;
    // A major third is assumed when none is heard, and also wins when both are heard equally
    // often. The fifth below is likewise filled in whether heard or not.
    int32_t third = 4;
    if (c[3] || c[4]) {
      score += 10000;
      third = c[3] > c[4] ? 3 : 4;
      score += 10 * c[third];
    }
    classes[1] = Mod12(r + third);
    if (c[7]) score += 10000 + 10 * c[7];
    classes[2] = Mod12(r + 7);
    int32_t seventh = -1;
    if (toneCount >= 4) {
      // The minor seventh is preferred to the major, and a sixth takes this place only when
      // neither is there. The choice goes by presence, not by how often each is heard.
      seventh = c[10] ? 10 : c[11] ? 11 : c[9] ? 9 : -1;
      if (seventh >= 0) {
        score += (seventh == 10 ? 3000 : 1000) + 10 * c[seventh];
        classes[3] = Mod12(r + seventh);
      }
    }
    if (toneCount == 5 && c[2]) {
      score += 500 + 10 * c[2];
      classes[4] = Mod12(r + 2);
    }
    // Over a seventh, the sixth is a thirteenth; the ninth it implies is
    // taken as present, as a missing fifth is.
    if (toneCount == 5 && (seventh == 10 || seventh == 11) && c[9]) {
      score += 250 + 10 * c[9];
      classes[4] = Mod12(r + 2);
      classes[5] = Mod12(r + 9);
    }
    score += 50 * c[0];
    // On equal scores the first root tried, the lowest pitch class, stays.
    if (score > bestScore) {
      bestScore = score;
      std::copy(classes, classes + kChordTonePlaces, bestClasses);
    }
  }
  // Any note makes its own pitch class score at least 20051 as a root, so a zero means there were
  // no notes.
  if (bestScore == 0) {
    std::strcpy(name, "??");
    return;
  }
  PlaceTones(bestClasses, base, tones);
  FormatChordFromTones(tones, name, flags, key);
}

// Trailing blanks are cut in the buffer itself, but leading ones are only stepped over, so the
// caller must go on with the returned pointer.
char* Trim(char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
  return text;
}

ChordTableEntry** Table(StaffHandle staff) { return (*staff)->chordBand.chordTable; }

// Names are due only for a staff with automatic names and a band of kind 2, and only until
// ComputeStaffChordNames has set chordNamesComputed.
bool ChordNamesDue(StaffHandle staff) {
  return (*staff)->chordBand.autoChordNames && GetStaffTextBand(staff, 2) && !(*staff)->chordNamesComputed;
}

// The table is built on first use and again once computed names are stale.
void EnsureChordTable(StaffHandle staff) {
  if (!Table(staff) || ChordNamesDue(staff)) BuildStaffChordTable(staff);
}

// A slot made absolute becomes the entry's first 26 bytes: its tick, then the rest.
void CopySlotIntoEntry(const SyllableSlot& slot, ChordTableEntry* entry) {
  entry->tick = slot.timeOffset;
  // Relies on timeOffset being the first member of the slot, so that the rest begins right behind
  // it. The smaller of the two sizes is copied, which keeps both reads and writes inside their
  // objects.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&slot) + sizeof slot.timeOffset;
  std::memcpy(entry->slotRest, bytes, std::min(sizeof entry->slotRest, sizeof slot - sizeof slot.timeOffset));
}

// Appends text and a blank to a measure's chord-band text (verse 0).
void AppendBandSyllable(StaffHandle staff, int32_t measure, const char* name, const TextStyle* style) {
  char text[kBandTextBufferSize];
  GetStaffTextAt(staff, measure, 0, 2, text, nullptr);
  AppendStringBounded(text, name, sizeof text);
  AppendStringBounded(text, " ", sizeof text);
  SetStaffTextAt(staff, measure, 0, 2, text, style);
}

// The syllables of a band text, each with its separator (the last may lack one).
std::vector<std::string> SplitSyllables(const char* text) {
  // Joining the pieces gives the text back unchanged. Two separators in a row yield a piece
  // holding just the second one, so positions in the measure are not lost.
  std::vector<std::string> out;
  std::string current;
  for (const char* p = text; *p; ++p) {
    current += *p;
    if (IsSyllableSeparator(*p)) {
      out.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// The band syllable of a transposed chord: renamed with the staff's flags,
// "-" kept as "=" so that it stays one syllable, a typed "/bass" kept.
bool NameTransposedChord(StaffHandle staff, const ChordRecord& chord, const KeyRecord* key, char* out) {
  char kept[sizeof chord.text] = "";
  const char* slash = std::strchr(chord.text, '/');
  // A digit after the slash, as in 6/9, belongs to the chord itself and is not kept as a bass.
  if (slash && slash[1] && !std::isdigit(static_cast<unsigned char>(slash[1]))) CopyStringBounded(kept, slash, sizeof kept);
  ChordRecord named = chord;
  named.literal = 0;
  FormatChordName(&named, (*staff)->chordBand.chordNameFlags, key, out);
  for (char* p = out; *p; ++p)
    if (*p == '-') *p = '=';
  AppendStringBounded(out, kept, kChordNameSize);
  return ConvertStringEncodingInPlace(out, kChordNameSize, kEncodingMacRoman, kEncodingUtf8) >= 0;
}

// Missing syllables before the index are filled with blanks: index 2 in a measure holding one
// syllable first grows the list to three. The index must not be negative.
void ReplaceBandSyllable(StaffHandle staff, int32_t measure, int32_t index, const char* name) {
  char text[kBandTextBufferSize];
  TextStyle style{};
  GetStaffTextAt(staff, measure, 0, 2, text, &style);
  std::vector<std::string> syllables = SplitSyllables(text);
  while (static_cast<int32_t>(syllables.size()) <= index) syllables.push_back(" ");
  std::string replaced = name;
  // Without a separator at its end the new name would run together with the syllable after it.
  if (replaced.empty() || !IsSyllableSeparator(replaced.back())) replaced += ' ';
  syllables[index] = replaced;
  std::string joined;
  for (const std::string& s : syllables) joined += s;
  if (joined.size() > kBandTextBufferSize - 1) joined.resize(kBandTextBufferSize - 1);
  const TextBand* band = GetStaffTextBand(staff, 2);
  // An empty measure has no style of its own to keep, so the band's style is used; the band must
  // therefore exist, which the caller has checked.
  SetStaffTextAt(staff, measure, 0, 2, joined.c_str(), text[0] ? &style : &band->style);
}

const ChordBandTablatureProcs& Tablatures() { return ChordBandTablatureTable().Get(); }

int32_t TablatureSubType(StaffHandle staff) {
  auto get = Tablatures().GetTablatureSubType;
  // Without the installed function no staff counts as tablature.
  return get ? get(staff) : -1;
}

}  // namespace

InstalledTable<ChordBandTablatureProcs>& ChordBandTablatureTable() {
  static InstalledTable<ChordBandTablatureProcs> table;
  return table;
}

int32_t RecognizeChordFromNotes(const KeyRecord* key, uint32_t namingFlags, int32_t toneCount, const ChordNote* notes,
                                char* outName, int16_t outTones[kChordTonePlaces], bool chromatic, bool toUtf8) {
  if (toneCount < 3 || toneCount > 5) return -1;
  int32_t count = CountNotes(notes);
  int32_t base = BaseOctave(notes, count);
  char name[kChordNameSize] = "";
  int16_t tones[kChordTonePlaces] = {-1, -1, -1, -1, -1, -1};
  if (chromatic) RecognizeChromatic(key, namingFlags, toneCount, notes, count, base, name, tones);
  else RecognizeInScale(key, namingFlags, toneCount, notes, count, base, name, tones);
  if (outName) {
    CopyStringBounded(outName, name, kChordNameSize);
    if (toUtf8 && ConvertStringEncodingInPlace(outName, kChordNameSize, kEncodingMacRoman, kEncodingUtf8) < 0)
      CopyStringBounded(outName, "??", kChordNameSize);
  }
  if (outTones) std::copy(tones, tones + kChordTonePlaces, outTones);
  return 0;
}

// Reads options in square brackets and removes them from the text: "Cm[O5A-20]" sets octave 5 and
// arpeggio -20 and leaves "Cm". A value changes only if its letter is followed by a digit, so the
// caller sets the defaults beforehand.
void ReadChordSymbolOptions(char* text, int16_t* octave, int16_t* bass, int16_t* arpeggio) {
  char* open = std::strchr(text, '[');
  if (!open) return;
  char* close = std::strchr(open, ']');
  char* end = close ? close : open + std::strlen(open);
  for (char* p = open + 1; p < end;) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    int16_t* target = letter == 'O' ? octave : (letter == 'I' || letter == 'R') ? bass : letter == 'A' ? arpeggio : nullptr;
    if (!target) continue;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false, any = false;
    int32_t value = 0;
    while (p < end && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '=' || *p == ' ')) {
      // The value is held at 32767 before the sign is applied, so neither the next multiplication
      // nor the negation can overflow. A blank is skipped before the first digit and ends the
      // number after it.
      if (*p == '-' || *p == '=') negative = true;
      else if (*p != ' ') value = SaturateToInt16Between(value * 10 + (*p - '0'), 0, INT16_MAX), any = true;
      else if (any) break;
      ++p;
    }
    if (any) *target = static_cast<int16_t>(negative ? -value : value);
  }
  // The ranges overlap, hence memmove; the extra byte carries the terminating zero. Without a
  // closing bracket everything from the opening one is dropped.
  std::memmove(open, close ? close + 1 : end, std::strlen(close ? close + 1 : end) + 1);
}

// Fills the entry in one of three ways: a bass button's notes, a parsed chord, or the bare text
// with all tones at -1 when the symbol is not understood.
void MakeChordTableEntry(StaffHandle staff, const char* syllable, const KeyRecord* key, int32_t tick,
                         int16_t measure, int16_t indexInMeasure, ChordTableEntry* entry) {
  std::memset(entry, 0, sizeof *entry);
  entry->tick = tick;
  entry->measure = measure;
  entry->indexInMeasure = indexInMeasure;
  ClearChordRecord(&entry->chord);
  for (int16_t& t : entry->tones) t = -1;
  char buffer[512];
  CopyStringBounded(buffer, syllable, sizeof buffer);
  for (char* p = buffer; *p; ++p) {
    // The band stores "-" as "=" because a hyphen would split the syllable; this turns it back
    // before parsing.
    if (*p == '=') *p = '-';
    else if (*p == '\\') *p = '/';
  }
  if (ConvertStringEncodingInPlace(buffer, sizeof buffer, kEncodingUtf8, kEncodingMacRoman) < 0) buffer[0] = 0;
  const ChordBandSettings& band = (*staff)->chordBand;
  int16_t octave = 4, bass = -1, arpeggio = band.defaultArpeggio;
  ReadChordSymbolOptions(buffer, &octave, &bass, &arpeggio);
  char* text = Trim(buffer);
  if (TablatureSubType(staff) == static_cast<int32_t>(kRowTablatureSubType)) {
    // A bass button's name: the text as written, the button's notes as tones.
    CopyStringBounded(entry->chord.text, text, sizeof entry->chord.text);
    entry->chord.literal = 1;
    entry->arpeggio = arpeggio;
    int16_t pitches[7];
    auto find = Tablatures().FindRowTablatureChord;
    // The count is held to 6, within the array of 7, and is 0 when no function is installed.
    const int32_t n = find ? std::clamp<int32_t>(find(staff, text, pitches), 0, 6) : 0;
    std::vector<int16_t> tones(pitches, pitches + n);
    // Negative pitches go first, since readers of the tones stop at the first -1; sorting then
    // puts the lowest tone in front.
    std::erase_if(tones, [](int16_t p) { return p < 0; });
    std::sort(tones.begin(), tones.end());
    if (tones.size() > kChordTonePlaces) tones.resize(kChordTonePlaces);
    for (size_t k = 0; k < tones.size(); ++k) entry->tones[k] = tones[k];
    return;
  }
  if (!ParseChordSymbol(text, key, band.chordNameFlags, &entry->chord)) {
    // Clearing again drops whatever the parser had already stored, leaving just the typed text.
    ClearChordRecord(&entry->chord);
    CopyStringBounded(entry->chord.text, text, sizeof entry->chord.text);
    return;
  }
  entry->chord.octave = octave;
  if (bass >= 0 && bass <= 4) entry->chord.bass = bass;
  entry->arpeggio = arpeggio;
  // Comes after octave and bass are set, as the tones are worked out from the whole chord record.
  GetSortedChordTones(&entry->chord, entry->tones);
}

bool AppendChordTableEntry(StaffHandle staff, const ChordTableEntry* entry) {
  // A reference, so that a newly made table is stored in the staff at once. False means that
  // memory ran out.
  ChordTableEntry**& table = (*staff)->chordBand.chordTable;
  if (!table) table = NewRecordHandle<ChordTableEntry>(0, kChordTableTag);
  if (!table) return false;
  int32_t n = RecordCount(table);
  if (!ResizeRecordHandle(table, n + 1)) return false;
  (*table)[n] = *entry;
  return true;
}

void FormatChordNameWithExtensions(const KeyRecord* key, int32_t toneCount, const int16_t* pitches, int32_t count,
                                   char* outName, int16_t outTones[5]) {
  for (int32_t t = 0; t < 5; ++t) outTones[t] = -1;
  if (outName) outName[0] = 0;
  if (!pitches || count <= 0) return;
  // Pitches are clamped to 0 to 127 so that a negative one cannot be taken for the end mark added
  // after them.
  std::vector<ChordNote> notes;
  notes.reserve(static_cast<size_t>(std::min(count, kMaxChordNotes)) + 1);
  for (int32_t i = 0; i < count && i < kMaxChordNotes; ++i)
    notes.push_back({static_cast<int16_t>(std::clamp<int32_t>(pitches[i], 0, 127)), 0, 0});
  notes.push_back({-1, 0, 0});
  char name[kChordNameSize];
  // The accompaniment's chords have five places: a thirteenth is not played.
  int16_t tones[kChordTonePlaces];
  // The clamped tone count matters: a refused call would leave the tones unset before they are
  // copied.
  RecognizeChordFromNotes(key, 0, std::clamp(toneCount, 3, 5), notes.data(), outName ? outName : name, tones,
                          false, false);
  std::copy(tones, tones + 5, outTones);
}

// Names what sounds between start and end, end excluded. The result is empty if no note sounds
// there; out needs kChordNameSize bytes.
void NameStaffChordInSpan(ScoreHandle score, StaffHandle staff, int32_t start, int32_t end, char* out) {
  out[0] = 0;
  ChordNote notes[kMaxSpanNotes + 1];
  int32_t n = 0;
  for (int32_t i = 0; i < (*staff)->symbolCount && n < kMaxSpanNotes; ++i) {
    const StaffSymbol& s = (*(*staff)->symbols)[i];
    int32_t t = GetSymbolTime(staff, i);
    // Stopping here relies on the symbols being in time order.
    if (t >= end) break;
    // A note begun earlier counts if it still sounds: with start 100, one at 80 lasting 30 is
    // taken, one lasting 20 is not. The sum is 64-bit to avoid overflow.
    if (s.pitch < 0 || int64_t{t} + s.duration <= start) continue;
    int32_t pitch = std::clamp(AddInstrumentTransposition(score, staff, s.pitch), 0, 127);
    notes[n++] = {static_cast<int16_t>(pitch), s.fretting[0], s.fretting[1]};
  }
  notes[n].pitch = -1;
  if (n == 0) return;
  KeyRecord key;
  GetKeyAtTime(staff, start, &key);
  // Pitch 60 serves as a probe for the instrument's transposition. The notes were moved by it, so
  // the key must move too: -2 becomes 10 semitones up, and whole octaves leave the key alone.
  int32_t transposition = AddInstrumentTransposition(score, staff, 60) - 60;
  if (Mod12(transposition) != 0) {
    KeyRecord moved;
    TransposeKey(&key, Mod12(transposition), &moved);
    key = moved;
  }
  const int32_t subType = TablatureSubType(staff);
  if (subType == static_cast<int32_t>(kRowTablatureSubType)) {
    if (auto name = Tablatures().NameRowTablatureChord) name(score, staff, start, notes, true, true, out);
    out[kChordNameSize - 1] = 0;
    return;
  }
  ChordBandSettings& band = (*staff)->chordBand;
  if (subType >= 0 && band.namesFromDiagrams && band.neck != kKeyboardNeck) {
    const DiagramEntry* found = FindOrAddDiagramByFingering(staff, notes, false, false);
    if (found) {
      // The precision bounds the read to the field, even if the text fills it without a
      // terminating zero.
      std::snprintf(out, kChordNameSize, "%.*s", static_cast<int>(sizeof found->chord.text), found->chord.text);
      if (band.diagramHits < UINT16_MAX) ++band.diagramHits;
    } else {
      CopyStringBounded(out, "?", kChordNameSize);
      if (band.diagramMisses < UINT16_MAX) ++band.diagramMisses;
    }
    return;
  }
  int32_t toneCount = std::clamp<int32_t>(band.chordToneCount, 3, 5);
  RecognizeChordFromNotes(&key, band.chordNameFlags, toneCount, notes, out, nullptr, band.chromaticRecognition != 0,
                          false);
}

// Replaces the band's text with names recognised from the notes. The old texts are deleted first
// because names are appended measure by measure. A staff without symbols returns early with the
// flag unset, so its names stay due.
void ComputeStaffChordNames(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff || !ChordNamesDue(staff)) return;
  ChordBandSettings& band = (*staff)->chordBand;
  FreeStaffChordTable(staff);
  band.diagramHits = band.diagramMisses = 0;
  ClearDiagramUsedFlags(staff);
  DeleteStaffTextsOfKind(staff, 2);
  if ((*staff)->symbolCount == 0) return;
  const TextStyle style = GetStaffTextBand(staff, 2)->style;
  std::vector<SyllableSlot> slots(kMaxSyllableSlots);
  SyllableSlot slot{}, next{};
  int32_t measure = 0, index = 0, nextMeasure = 0, nextIndex = 0;
  int32_t spanStart = 0, spanEnd = 0;
  bool more = BeginSyllableWalk(slots.data(), staff, 2, 0, &slot, &measure, &index) != 0;
  while (more) {
    // The walk runs one syllable ahead, since a span ends where the next syllable starts.
    more = NextSyllable(slots.data(), &next, &nextMeasure, &nextIndex) != 0;
    if (!band.chordPerMeasure) {
      spanStart = slot.timeOffset;
      spanEnd = more ? next.timeOffset : INT32_MAX;  // the last runs past the score's end
    } else if (index == 0) {
      // Only the first syllable of a measure sets the span, so the others in that measure get the
      // same name.
      spanStart = slot.timeOffset;
      spanEnd = GetMeasureStartTime(score, measure + 1);
    }
    char name[kChordNameSize];
    NameStaffChordInSpan(score, staff, spanStart, spanEnd, name);
    AppendBandSyllable(staff, measure, name, &style);
    slot = next;
    measure = nextMeasure;
    index = nextIndex;
  }
  (*staff)->chordNamesComputed = 1;
}

void BuildStaffChordTable(StaffHandle staff) {
  if (!staff) return;
  // Must come first: the table is read from the band's text, which this may rewrite.
  ComputeStaffChordNames((*staff)->score, staff);
  FreeStaffChordTable(staff);
  (*staff)->chordBand.chordTable = NewRecordHandle<ChordTableEntry>(0, kChordTableTag);
  if (!Table(staff) || !(*staff)->score) return;
  std::vector<SyllableSlot> slots(kMaxSyllableSlots);
  SyllableSlot slot{};
  int32_t measure = 0, index = 0;
  for (int16_t more = BeginSyllableWalk(slots.data(), staff, 2, 0, &slot, &measure, &index); more;
       more = NextSyllable(slots.data(), &slot, &measure, &index)) {
    char text[kBandTextBufferSize];
    // Takes neither staff nor slot but reads the walk's current syllable, so it has to run before
    // NextSyllable moves on.
    GetCurrentSyllableText(text, 0);
    KeyRecord key;
    GetPrevailingKey((*staff)->score, measure, &key);
    ChordTableEntry entry;
    MakeChordTableEntry(staff, text, &key, slot.timeOffset, static_cast<int16_t>(measure),
                        static_cast<int16_t>(index), &entry);
    // Has to follow MakeChordTableEntry, which zeroes the whole entry.
    CopySlotIntoEntry(slot, &entry);
    if (!AppendChordTableEntry(staff, &entry)) break;
  }
  // Unrecognised symbols go to the editor's reporting hook, which the player leaves out.
}

// Moves typed names whose tick is at or after fromTick and before toTick, in both the table and
// the band's text. Automatic names are left alone. Without a key, the one at each entry's measure
// is used.
void TransposeStaffChordNames(StaffHandle staff, int32_t fromTick, int32_t toTick, int32_t semitones,
                              const KeyRecord* key) {
  if (!staff || !GetStaffTextBand(staff, 2)) return;
  const ChordBandSettings& band = (*staff)->chordBand;
  if (!band.typedChordNames || band.autoChordNames) return;
  EnsureChordTable(staff);
  if (!Table(staff)) return;
  for (int32_t i = 0; i < RecordCount(Table(staff)); ++i) {
    ChordTableEntry e = (*Table(staff))[i];
    if (e.tick < fromTick || e.tick >= toTick) continue;
    KeyRecord k;
    if (key) k = *key;
    else GetKeyAtMeasure(staff, e.measure, &k);
    if (!TransposeChordName(&k, &e.chord, semitones)) continue;
    GetSortedChordTones(&e.chord, e.tones);
    (*Table(staff))[i] = e;
    char name[kChordNameSize];
    if (!NameTransposedChord(staff, e.chord, &k, name)) continue;
    // Replacing one syllable by one keeps the count, so the indexes of later entries in the
    // measure still hold.
    ReplaceBandSyllable(staff, e.measure, e.indexInMeasure, name);
  }
}

void TransposeChordNamesOfStaves(ScoreHandle score, int32_t fromTick, int32_t firstStaff, int32_t toTick,
                                 int32_t lastStaff, int32_t semitones, const KeyRecord* key) {
  if (!score) return;
  const int32_t first = std::max(firstStaff, 0);
  const int32_t last = std::min(lastStaff, (*score)->staffCount - 1);
  for (int32_t i = first; i <= last; ++i) TransposeStaffChordNames((*score)->staves[i], fromTick, toTick, semitones, key);
}

int32_t GetChordTableEntry(StaffHandle staff, int32_t index, ChordTableEntry* out) {
  if (!staff) return 0;
  EnsureChordTable(staff);
  if (!Table(staff) || index < 0 || index >= RecordCount(Table(staff))) return 0;
  *out = (*Table(staff))[index];
  return 1;
}

// Finds the first entry in table order at or after the tick. A window of 0 asks for that exact
// tick and a negative one sets no limit.
int32_t FindChordEntryAtTick(StaffHandle staff, int32_t tick, int32_t window, ChordTableEntry* out) {
  if (!staff || !out) return 0;
  EnsureChordTable(staff);
  if (!Table(staff)) return 0;
  const int32_t n = RecordCount(Table(staff));
  for (int32_t i = 0; i < n; ++i) {
    const ChordTableEntry& e = (*Table(staff))[i];
    if (e.tick >= tick && (window < 0 || int64_t{e.tick} <= int64_t{tick} + window)) {
      *out = e;
      return 1;
    }
  }
  return 0;
}

bool FindChordNameAtOrAfter(StaffHandle staff, int32_t tick, int32_t window, ChordTableEntry* out) {
  return FindChordEntryAtTick(staff, tick, window, out) != 0;
}

int32_t FindChordEntryAt(StaffHandle staff, int32_t measure, int32_t indexInMeasure, ChordTableEntry* out) {
  if (!staff) return 0;
  EnsureChordTable(staff);
  if (!Table(staff)) return 0;
  int32_t n = RecordCount(Table(staff));
  for (int32_t i = 0; i < n; ++i) {
    const ChordTableEntry& e = (*Table(staff))[i];
    if (e.measure == measure && e.indexInMeasure == indexInMeasure) {
      *out = e;
      return 1;
    }
  }
  return 0;
}

void FreeStaffChordTable(StaffHandle staff) {
  if (staff) DisposeRecordHandle((*staff)->chordBand.chordTable);
}

void InvalidateScoreChordTables(ScoreHandle score) {
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) MarkStaffChanged((*score)->staves[i]);
}

StaffHandle CreateChordStaff(StaffHandle staff, bool playable) {
  // The table is not built here, so a staff without one gets no chord staff.
  if (!staff || !(*staff)->chordBand.makeChordStaff || !Table(staff)) return nullptr;
  int32_t count = RecordCount(Table(staff));
  ScoreHandle score = (*staff)->score;
  if (count == 0 || !score) return nullptr;
  StaffHandle chords = playable ? CreateStaffWithInstrument(score, kStandardStaff, 0, true)
                                : CreateStaffKeepDirty(score, kStandardStaff, 0);
  if (!chords) return nullptr;
  StaffRecord& c = **chords;
  c.visible = playable ? 1 : 0;
  if (!playable) {
    // CreateChordStaves passes only staves with tag 0, so this one never gets a chord staff of its
    // own.
    c.generatedTag = 5;
    c.ruleIndex = -1;
  }
  char display[256];
  GetStaffDisplayName(staff, display, sizeof display);
  const char* word = GetLocalizedStringByNumber(kChordsStringNumber);
  std::string name = std::string(display) + " (" + (word ? word : "") + ")";
  CopyStringBounded(c.name, name.c_str(), sizeof c.name);
  c.sourceStaff = static_cast<int16_t>(GetOriginalStaffIndex(score, staff));
  c.instrumentIndex = static_cast<int16_t>((*staff)->chordBand.chordStaffInstrument);
  const auto bound = Tablatures().GetTablatureChordLength;
  const int32_t longest = bound ? bound(staff) : 0;
  int32_t previousDuration = kWholeNote;
  for (int32_t i = 0; i < count; ++i) {
    ChordTableEntry e = (*Table(staff))[i];
    int32_t duration = previousDuration;
    // A chord lasts until the next entry, at least 1 tick; the last repeats the length before it.
    // Ticks 0, 161280 and 201600 give 161280, 40320 and 40320.
    if (i + 1 < count) duration = std::max((*Table(staff))[i + 1].tick - e.tick, 1);
    previousDuration = duration;
    if (longest > 0) duration = std::min(duration, longest);
    // An entry without tones adds no notes but still ends the chord before it, leaving a gap.
    int32_t toneCount = 0;
    while (toneCount < kChordTonePlaces && e.tones[toneCount] >= 0) ++toneCount;
    int32_t step = e.arpeggio < 0 ? -e.arpeggio : e.arpeggio;
    for (int32_t k = 0; k < toneCount; ++k) {
      // A negative arpeggio runs from the top down: -20 with 48, 52, 55 plays 55 at 0, 52 at 20
      // and 48 at 40.
      int32_t tone = e.arpeggio < 0 ? e.tones[toneCount - 1 - k] : e.tones[k];
      StaffSymbol note;
      InitStaffSymbol(&note, tone, duration);
      note.playOffset = static_cast<int16_t>(std::min(k * step, 32766));
      AddSymbolToNotationStaff(chords, &note, e.tick, 0);
    }
  }
  return chords;
}

void CreateChordStaves(ScoreHandle score, bool playable) {
  if (!score) return;
  // Taken before the loop, because the staves made inside it raise the score's count.
  int32_t count = (*score)->staffCount;
  for (int32_t i = 0; i < count; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if ((*staff)->generatedTag == 0) CreateChordStaff(staff, playable);
    // A played chord staff sounds with the others: at concert pitch when the score shows it.
    if (playable)
      if (auto concert = ScorePlayback().SetConcertPitchDisplay) concert(score, false);
  }
}

// Transposes the names of a single measure on all staves; a measure outside the score is ignored.
void FormatStaffRangeChordNames(ScoreHandle score, int32_t measure, int32_t semitones, const KeyRecord* key) {
  if (!score || measure < 0 || measure >= (*score)->targetMeasureCount) return;
  TransposeChordNamesOfStaves(score, GetMeasureStartTime(score, measure), 0, GetMeasureStartTime(score, measure + 1),
                              (*score)->staffCount - 1, semitones, key);
}

void RefreshChordBands(ScoreHandle score, bool playable) {
  if (!score) return;
  // All tables are built before any chord staff is made, since CreateChordStaff needs them.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (staff && *staff && (*staff)->generatedTag == 0 && GetStaffTextBand(staff, 2)) BuildStaffChordTable(staff);
  }
  CreateChordStaves(score, playable);
}
