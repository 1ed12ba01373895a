/*
 * Matches chords to the bass buttons of a button-row tablature, in both directions. Going from
 * notes to a name, a chord's pitches are sorted, the beat decides which buttons qualify, each
 * candidate's note text is parsed and scored, and the best name is kept. Going from a name to
 * notes, the first button carrying that name has its text parsed. Both paths share the note-list
 * parser, which temporarily changes the global note-name setting. The chord band reaches them
 * through a table of calls that must be installed first.
 */
#include "notation/tablature/row_tablature_chords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/text/strings.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/measure_table.h"
#include "text/chords/chord_symbols.h"
#include "text/text_style_prefs.h"

namespace {

constexpr size_t kMaxListText = 255;

// Points into the staff's own tablature record, so nothing is copied; null for a staff without a
// tablature or with another sub-type.
const RowTablatureBlock* RowBlockOf(StaffHandle staff) {
  const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  return tab && tab->subType == kButtonRowTablature ? &tab->row : nullptr;
}

// Clamped because the count is stored data and is used to index the fixed bass array.
int32_t BassEntries(const RowTablatureBlock& row) { return std::clamp<int32_t>(row.bassRows, 0, kRowBassEntries); }

// Names and note texts are fixed fields, not always terminated.
template <size_t N>
void CopyField(char* out, const char (&field)[N]) {
  // Writes N + 1 bytes, so the destination needs one more than the field's size.
  std::memcpy(out, field, N);
  out[N] = 0;
}

// An empty field matches nothing, so unused buttons are never found by name.
template <size_t N>
bool FieldEquals(const char (&field)[N], const char* text) {
  char copy[N + 1];
  CopyField(copy, field);
  return copy[0] && std::strcmp(copy, text) == 0;
}

bool IsTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#'; }

// C++ keeps the sign in %, so -1 gives -1; adding 12 first brings it to 11.
int32_t Mod12(int32_t v) { return ((v % 12) + 12) % 12; }

}  // namespace

int32_t ParseNoteNameList(const char* text, int16_t* pitches) {
  if (!pitches) return 0;
  pitches[0] = -1;
  if (!text) return 0;
  char copy[kMaxListText + 1];
  std::snprintf(copy, sizeof copy, "%s", text);
  UpperCaseStringFoldAccents(copy);
  const char* first = copy;
  while (*first && !(*first >= 'A' && *first <= 'Z')) ++first;
  // L, M, R and S start no letter name, but D and F do, so these need their second letter: "Do Mi
  // Sol" is syllables, "D F A" is letters.
  const bool syllables = (*first == 'L' || *first == 'M' || *first == 'R' || *first == 'S') ||
                         std::strncmp(first, "DO", 2) == 0 || std::strncmp(first, "FA", 2) == 0;
  // The names are read in the text's own language, then the setting is put back.
  const bool letters = TextStylePrefs().letterNoteNames != 0;
  // True when the setting disagrees with the text. Nothing may return between here and the restore
  // below.
  const bool switched = letters == syllables;
  if (switched) SetLetterNoteNames(!syllables);
  int32_t count = 0;
  for (const char* p = copy; *p && count < kMaxRowButtonNotes;) {
    if (!IsTokenChar(*p)) {
      ++p;
      continue;
    }
    // As large as the whole copy, so even one unbroken run of token characters fits.
    char token[kMaxListText + 1];
    size_t n = 0;
    while (IsTokenChar(*p)) token[n++] = *p++;
    token[n] = 0;
    const int32_t pitch = ParseNoteName(token, nullptr);
    // Unreadable tokens are dropped without using up one of the six places.
    if (pitch >= 0) pitches[count++] = static_cast<int16_t>(pitch);
  }
  pitches[count] = -1;
  if (switched) SetLetterNoteNames(letters);
  return count;
}

// Rewards shared pitch classes, ignoring octaves. Chord 48 52 55 against a button of the same
// three notes gives 110 + 100 + 100 for the pitches, then 1005 + 1000 + 1000 for the button's
// notes: 3315. With 57 in place of 55 it gives 110 + 100 - 1 + 1005 + 1000 = 2214.
int32_t ScoreRowChordButton(const int16_t* chordPitches, const char* entryNotes, bool strongBeat) {
  int16_t notes[kMaxRowButtonNotes + 1];
  const int32_t n = ParseNoteNameList(entryNotes, notes);
  if (strongBeat ? n != 1 : n < 2) return 0;
  bool matched[kMaxRowButtonNotes] = {};
  int32_t score = 0;
  for (int32_t i = 0; chordPitches && chordPitches[i] >= 0 && i < kMaxChordNotes; ++i) {
    int32_t last = -1;
    for (int32_t k = 0; k < n; ++k)
      if (Mod12(notes[k]) == Mod12(chordPitches[i])) last = k;
    if (last < 0) {
      score -= 1;
      continue;
    }
    // The 110 goes to a match made while the score is still 0, which favours buttons holding the
    // chord's first pitch.
    score += score == 0 ? 110 : 100;
    matched[last] = true;
  }
  if (matched[0]) score += 1005;
  for (int32_t k = 1; k < n; ++k)
    if (matched[k]) score += 1000;
  return score;
}

void FindRowChordButton(ScoreHandle score, StaffHandle staff, int32_t time, const int16_t* chordPitches,
                        bool usePull, bool usePush, char* outName) {
  if (!outName) return;
  outName[0] = 0;
  const RowTablatureBlock* row = RowBlockOf(staff);
  if (!row || !score || !*score) return;
  const int32_t measure = std::max(FindMeasureAtTime(score, time), 0);
  const int32_t grouping = GetMeasureBeatGrouping(score, measure);
  const int64_t duration = GetMeasureDuration(score, measure);
  // Widened to 64 bits before multiplying. An offset of 960 in a measure of 1920 with grouping 4
  // is beat 2, a strong one; a measure without duration counts as beat 0.
  const int64_t beat = duration > 0 ? (int64_t{time} - GetMeasureStartTime(score, measure)) * grouping / duration : 0;
  // Groupings of 2 and 3 have one strong beat, the first; others alternate, so 4 is strong on
  // beats 0 and 2.
  const bool strong = grouping == 2 || grouping == 3 ? beat == 0 : beat % 2 == 0;
  int32_t best = 0;
  for (int32_t c = 0; c < kRowBassColumns; ++c)
    for (int32_t e = 0; e < BassEntries(*row); ++e) {
      const RowBassButton& b = row->bass[c][e];
      auto consider = [&](const auto& name, const auto& notes) {
        char text[sizeof notes + 1];
        CopyField(text, notes);
        const int32_t s = ScoreRowChordButton(chordPitches, text, strong);
        // Only a strictly higher score replaces the best, so on a tie the earlier button stays,
        // and push wins over pull on the same button.
        if (s <= best) return;
        best = s;
        char copy[sizeof name + 1];
        CopyField(copy, name);
        std::snprintf(outName, kChordNameSize, "%s", copy);
      };
      if (usePush) consider(b.pushName, b.pushNotes);
      if (usePull) consider(b.pullName, b.pullNotes);
    }
}

// Scans in the same order as the search above and stops at the first name match, push name before
// pull name, even if its notes give a count of 0.
int32_t GetRowButtonNotes(StaffHandle staff, const char* name, int16_t* pitches) {
  if (!pitches) return 0;
  pitches[0] = -1;
  const RowTablatureBlock* row = RowBlockOf(staff);
  if (!row || !name || !name[0]) return 0;
  for (int32_t c = 0; c < kRowBassColumns; ++c)
    for (int32_t e = 0; e < BassEntries(*row); ++e) {
      const RowBassButton& b = row->bass[c][e];
      char notes[sizeof b.pushNotes + 1];
      if (FieldEquals(b.pushName, name)) CopyField(notes, b.pushNotes);
      else if (FieldEquals(b.pullName, name)) CopyField(notes, b.pullNotes);
      else continue;
      return ParseNoteNameList(notes, pitches);
    }
  return 0;
}

void NameRowTablatureChord(ScoreHandle score, StaffHandle staff, int32_t tick, const ChordNote* notes, bool usePull,
                           bool usePush, char* out) {
  if (!out) return;
  out[0] = 0;
  std::vector<int16_t> pitches;
  for (int32_t i = 0; notes && i < kMaxChordNotes && notes[i].pitch >= 0; ++i) pitches.push_back(notes[i].pitch);
  if (pitches.empty()) return;
  // Staves keep a chord's notes from the top; the first pitch matched scores
  // most, and that should be the bass.
  std::sort(pitches.begin(), pitches.end());
  // The scorer has no length argument and stops at the first negative pitch.
  pitches.push_back(-1);
  FindRowChordButton(score, staff, tick, pitches.data(), usePull, usePush, out);
}

int32_t FindRowTablatureChord(StaffHandle staff, const char* symbol, int16_t* pitches) {
  return GetRowButtonNotes(staff, symbol, pitches);
}

void InstallChordBandTablatureProcs() {
  // A table already filled is left as it is, so repeated calls do nothing.
  if (ChordBandTablatureTable().IsInstalled()) return;
  ChordBandTablatureTable().Install({
      .GetTablatureSubType =
          [](StaffHandle staff) {
            const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
            // -1 means no tablature; the cap keeps a large unsigned sub-type from turning negative
            // and being mistaken for that.
            return tab ? static_cast<int32_t>(std::min<uint32_t>(tab->subType, INT32_MAX)) : -1;
          },
      .NameRowTablatureChord = NameRowTablatureChord,
      .FindRowTablatureChord = FindRowTablatureChord,
      .GetTablatureChordLength =
          [](StaffHandle staff) {
            const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
            // Lengths apply from the button-row sub-type upward; 0 stands for none, and a negative
            // stored length also becomes 0.
            if (!tab || tab->subType < kButtonRowTablature || !tab->row.chordLengthOn) return 0;
            return std::max<int32_t>(tab->row.chordLength, 0);
          },
  });
}
