/*
 * Finds, builds and draws chord diagrams, whose fretted strings are stored as barres with frets
 * relative to a base fret. Lookups go by id, name, chord or fingering through the global
 * dictionary in gGlobal and a staff's own dictionary. A played fingering goes through
 * BuildChordFingering, gets a name unused on the staff and an id, and is then appended to the
 * staff's dictionary. Both dictionaries are growable blocks behind handles, so an entry pointer
 * returned from here must not be kept across an insertion into its dictionary. Replacing the
 * global dictionary can change what stored indexes mean, and RelinkStaffChordDiagrams then finds
 * the entries again by id.
 */
#include "text/chords/chord_diagrams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/strings.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/shapes.h"
#include "score/native/chord_blocks.h"
#include "score/objects/chord_storage.h"
#include "score/score_handles.h"
#include "text/chords/chord_symbols.h"
#include "text/text_host.h"
#include "text/text_style_prefs.h"

namespace {

constexpr FourCharTag kMadeTag = MakeTag("catg");
constexpr FourCharTag kDictionaryResource = MakeTag("Chor");
// Works as a wildcard in FindDiagramByName alone; SearchDiagram compares the neck as an ordinary
// number.
constexpr uint32_t kAnyNeck = 0xFFFFFFFFu;
// Largest allowed difference between the highest and lowest fretted note: frets 3 to 8 pass, 3 to
// 9 do not. Open strings are left out of the measure.
constexpr int32_t kMaxFretSpan = 5;
// What SearchDiagram hands back as the shift when it finds nothing, so a caller must check the
// index before using the shift.
constexpr int32_t kNoTransposition = 9999;

// The two necks the global dictionary is written for: they answer when the
// neck table (its files and the scores' necks) does not hold them.
struct KnownNeck {
  uint32_t id;
  int32_t count;
  int8_t openPitches[6];  // diagram position 0 first
};
// Position order is not pitch order: the ukulele's first string (67) lies above its second (60).
constexpr KnownNeck kKnownNecks[] = {
    {kStandardGuitarNeck, 6, {40, 45, 50, 55, 59, 64}},
    {kUkuleleNeck, 4, {67, 60, 64, 69}},
};

DiagramDictionary gGlobal = nullptr;

int32_t Count(DiagramDictionary d) { return RecordCount(d); }

// The result is not wrapped into one octave, so the difference of two roots in SearchDiagram is
// not reduced to the shorter way round. A missing root gives 0, not an error value, which is why
// SearchDiagram tests both roots for a negative step before it subtracts.
int32_t RootSemitone(const ChordRecord& c) {
  if (c.root < 0 || c.root > 6) return 0;
  return kStepSemitones[c.root] + AlterationSemitones(c.alteration);
}

// Root, alteration, bass and octave are left out on purpose of the comparison: two chords of the
// same kind on different roots must match for a movable shape to serve both.
bool SameKinds(const ChordRecord& a, const ChordRecord& b) {
  return a.third == b.third && a.seventh == b.seventh && a.fifth == b.fifth && a.ninth == b.ninth &&
         a.thirteenth == b.thirteenth;
}

bool Muted(char c) { return c == 'X' || c == 'x'; }

// The barre must reach from position 0 to the neck's last string, at whatever fret. Clamping the
// signed count keeps the loop inside the barre array even for a bad stored value.
bool HasFullBarre(const DiagramEntry& e) {
  int32_t last = GetDiagramStringCount(&e) - 1;
  for (int32_t i = 0; i < std::clamp<int32_t>(e.barreCount, 0, kDiagramMaxBarres); ++i)
    if (e.barres[i].firstString == 0 && e.barres[i].lastString == last) return true;
  return false;
}

// A note list ends at the first negative pitch or after kMaxChordNotes entries; a null list counts
// as empty.
int32_t CountNotes(const ChordNote* notes) {
  int32_t n = 0;
  while (notes && n < kMaxChordNotes && notes[n].pitch >= 0) ++n;
  return n;
}

// Returns a reference to the field itself, so that AddDiagramEntry can store a newly made handle
// in the staff.
DiagramDictionary& StaffDictionary(StaffHandle staff) { return (*staff)->chordBand.diagramDictionary; }

}  // namespace

// The host's table is asked first, and a count of 0 from it stands as an answer. A negative count
// falls through to the two built-in necks.
int32_t GetNeckStringCount(uint32_t neck) {
  if (auto table = TextHost().GetNeckStringCount)
    if (const int32_t count = table(neck); count >= 0) return count;
  for (const KnownNeck& n : kKnownNecks)
    if (n.id == neck) return n.count;
  return -1;
}

// Asks the table for the count first, so that count and pitch come from the same source; only a
// neck the table does not know is answered from the built-in list.
int32_t GetNeckOpenPitch(uint32_t neck, int32_t position) {
  if (TextHost().GetNeckStringCount && TextHost().GetNeckOpenPitch && TextHost().GetNeckStringCount(neck) >= 0)
    return TextHost().GetNeckOpenPitch(neck, position);
  for (const KnownNeck& n : kKnownNecks)
    if (n.id == neck) return position >= 0 && position < n.count ? n.openPitches[position] : -1;
  return -1;
}

int32_t CountDiagramEntries(DiagramDictionary dictionary) { return Count(dictionary); }

// Makes the dictionary on first use and returns the new entry's index, or -1 when memory runs out.
// Growing may move the block, so pointers to earlier entries must be fetched again. The entry is
// zeroed, then given the two kinds and the base fret that a blank diagram starts with.
int32_t AddDiagramEntry(DiagramDictionary* dictionary) {
  if (!*dictionary) *dictionary = NewRecordHandle<DiagramEntry>(0, kMadeTag);
  if (!*dictionary) return -1;
  int32_t n = Count(*dictionary);
  if (!ResizeRecordHandle(*dictionary, n + 1)) return -1;
  DiagramEntry& e = (**dictionary)[n];
  std::memset(&e, 0, sizeof e);
  e.chord.seventh = kChordKindNone;
  e.chord.ninth = kChordKindNone;
  e.baseFret = 1;
  return n;
}

void DisposeAndClearHandle(DiagramDictionary* dictionary) { DisposeRecordHandle(*dictionary); }

// An unknown neck, or one wider than the entry's arrays, counts as kDiagramStrings, so callers can
// use the result as a bound for string positions.
int32_t GetDiagramStringCount(const DiagramEntry* entry) {
  int32_t count = GetNeckStringCount(entry->chord.neck);
  return count <= 0 || count > kDiagramStrings ? kDiagramStrings : count;
}

int32_t FindDiagramById(DiagramDictionary dictionary, uint32_t id) {
  for (int32_t i = 0; i < Count(dictionary); ++i)
    if ((*dictionary)[i].id == id) return i;
  return -1;
}

// A single finger is stored as a barre whose first and last string are the same. The fret is
// relative to baseFret, with 0 meaning the base fret itself. Returns the barre's index, or -1 when
// the places are used up.
int32_t AddBarre(DiagramEntry* entry, int32_t fret, int32_t first, int32_t last) {
  int32_t n = std::max<int32_t>(entry->barreCount, 0);
  if (n >= kDiagramMaxBarres) return -1;
  entry->barres[n] = {static_cast<int8_t>(fret), static_cast<int8_t>(first), static_cast<int8_t>(last)};
  entry->barreCount = static_cast<int8_t>(n + 1);
  return n;
}

// The fret must be relative to baseFret, as AddBarre stored it, and must match exactly; a higher
// barre over the same string does not count.
int32_t FindBarre(const DiagramEntry* entry, int32_t fret, int32_t string) {
  for (int32_t i = 0; i < std::clamp<int32_t>(entry->barreCount, 0, kDiagramMaxBarres); ++i) {
    const DiagramBarre& b = entry->barres[i];
    if (b.fret == fret && b.firstString <= string && string <= b.lastString) return i;
  }
  return -1;
}

// Returns the absolute fret, 0 for an open string and -1 for a muted one or a position out of
// range. Where barres overlap, the highest fret sounds: with base fret 5, a barre at 0 over the
// whole neck and a finger at 2 on position 3, position 3 gives 7 and the others 5. Openness is
// read from the absence of a barre, not from the '0' mark.
int32_t GetDiagramStringFret(const DiagramEntry* entry, int32_t string) {
  if (string < 0 || string >= kDiagramStrings || Muted(entry->strings[string])) return -1;
  int32_t highest = -1;
  for (int32_t i = 0; i < std::clamp<int32_t>(entry->barreCount, 0, kDiagramMaxBarres); ++i) {
    const DiagramBarre& b = entry->barres[i];
    if (b.firstString <= string && string <= b.lastString) highest = std::max<int32_t>(highest, b.fret);
  }
  return highest < 0 ? 0 : entry->baseFret + highest;
}

// Turns played notes into a diagram: names the chord, lays the frets out by position, picks a base
// fret and covers the fretted strings with barres. Returns 0 when the notes cannot be shown, and
// `out` may then be partly filled. Frets 1 3 3 2 1 1 on a guitar give base fret 1, a barre at 0
// over positions 0 to 5, and single fingers at 2, 2 and 1 on positions 1, 2 and 3.
int32_t BuildChordFingering(const ChordNote* notes, uint32_t neck, bool muteAll, DiagramEntry* out) {
  std::memset(out, 0, sizeof *out);
  int32_t strings = GetNeckStringCount(neck);
  // The entry holds six strings: a wider neck has no fingering here.
  if (strings <= 0 || strings > kDiagramStrings) return 0;
  // Strings that are played overwrite their X further down. Without muteAll an unplayed string
  // keeps a zero byte, which GetDiagramStringFret reads as open, not muted.
  if (muteAll) std::memset(out->strings, 'X', kDiagramStrings);
  out->chord.neck = neck;
  char name[kChordNameSize];
  int16_t tones[kChordTonePlaces];
  RecognizeChordFromNotes(nullptr, 0, 5, notes, name, tones, true, false);
  ChordRecordFromTones(neck, nullptr, tones, &out->chord);
  CopyStringBounded(out->chord.text, name, sizeof out->chord.text);

  int32_t n = CountNotes(notes);
  int32_t fretAt[kDiagramStrings];
  std::fill(fretAt, fretAt + kDiagramStrings, -1);
  int32_t lowest = INT32_MAX, highest = -1;
  for (int32_t i = 0; i < n; ++i) {
    const ChordNote& note = notes[i];
    if (note.string < 0 || note.string >= strings || note.fret < 0) return 0;
    // Notes number strings from the opposite end to the diagram: on six strings, string 0 becomes
    // position 5.
    int32_t position = strings - 1 - note.string;
    // One string cannot sound two frets, so such a chord is refused; the same note given twice is
    // accepted.
    if (fretAt[position] >= 0 && fretAt[position] != note.fret) return 0;
    fretAt[position] = note.fret;
    if (note.fret > 0) lowest = std::min<int32_t>(lowest, note.fret), highest = std::max<int32_t>(highest, note.fret);
  }
  if (highest > 0 && highest - lowest > kMaxFretSpan) return 0;
  // Below fret 5 the base stays 0 from the zero fill, and the stored frets are then the plain
  // ones. From fret 5 up the lowest fretted note becomes the base, unless the barre below sets the
  // same value.
  if (highest >= 5) out->baseFret = static_cast<int8_t>(lowest);
  // A barre is assumed when the strings from the first fretted one to the last position are at
  // least three and are fretted without a gap. One open or unplayed string among them rules it
  // out. With no fretted note firstFretted reaches `strings` and the test fails, so `lowest` is
  // not used while still INT32_MAX.
  int32_t firstFretted = 0;
  while (firstFretted < strings && fretAt[firstFretted] <= 0) ++firstFretted;
  bool run = firstFretted < strings && strings - firstFretted >= 3;
  for (int32_t p = firstFretted; p < strings && run; ++p) run = fretAt[p] > 0;
  if (run) {
    out->baseFret = static_cast<int8_t>(lowest);
    AddBarre(out, 0, firstFretted, strings - 1);
  }
  for (int32_t p = 0; p < strings; ++p) {
    if (fretAt[p] < 0) continue;
    if (fretAt[p] == 0) {
      out->strings[p] = '0';
      continue;
    }
    out->strings[p] = ' ';
    int32_t relative = fretAt[p] - out->baseFret;
    // A string already held at this fret by the barre needs no finger of its own. Others take one
    // barre place apiece, and the chord is refused when the places run out.
    if (FindBarre(out, relative, p) < 0 && AddBarre(out, relative, p, p) < 0) return 0;
  }
  return 1;
}

// Returns the first entry of the neck on which the given notes can be played. Strings the notes
// leave out are not compared, so an entry may hold more than was asked for, and an empty note list
// matches the neck's first entry.
const DiagramEntry* FindDiagramByFingering(DiagramDictionary dictionary, uint32_t neck, const ChordNote* notes) {
  int32_t n = CountNotes(notes);
  for (int32_t i = 0; i < Count(dictionary); ++i) {
    const DiagramEntry& e = (*dictionary)[i];
    if (e.chord.neck != neck) continue;
    int32_t strings = GetDiagramStringCount(&e);
    bool all = true;
    for (int32_t k = 0; k < n && all; ++k) {
      int32_t position = strings - 1 - notes[k].string;
      if (position < 0 || position >= strings) {
        all = false;
        break;
      }
      int32_t fret = GetDiagramStringFret(&e, position);
      // A muted string reads as -1, so it does not pass for an open note.
      all = notes[k].fret > 0 ? fret == notes[k].fret : fret == 0;
    }
    if (all) return &e;
  }
  return nullptr;
}

DiagramEntry* AddDiagramFromFingering(StaffHandle staff, const ChordNote* notes, bool muteAll) {
  if (!staff) return nullptr;
  // The entry is finished in a local copy before the dictionary grows, so a fingering that cannot
  // be built leaves the dictionary as it was.
  DiagramEntry entry;
  if (!BuildChordFingering(notes, (*staff)->chordBand.neck, muteAll, &entry)) return nullptr;
  char base[32];
  CopyStringBounded(base, entry.chord.text, sizeof base);
  // Name lookups return the first match, so a second entry of the same name would stay hidden. A
  // taken name becomes "Am7(1)", then "Am7(2)", up to 999. Numbering starts from the saved base
  // each time, so suffixes do not pile up, and the cut to 25 characters leaves room for them.
  for (int32_t k = 1; FindStaffDiagramByName(staff, &entry.chord) >= 0 && k < 1000; ++k) {
    char numbered[64];
    std::snprintf(numbered, sizeof numbered, "%.25s(%d)", base, static_cast<int>(k));
    CopyStringBounded(entry.chord.text, numbered, sizeof entry.chord.text);
  }
  entry.userMade = 1;
  entry.id = HashDiagramEntry(&entry);
  int32_t index = AddDiagramEntry(&StaffDictionary(staff));
  if (index < 0) return nullptr;
  (*StaffDictionary(staff))[index] = entry;
  return &(*StaffDictionary(staff))[index];
}

// The staff's own entries come before the global ones, and a new entry is made only when neither
// has the fingering and `add` is set. The used mark is set wherever the entry was found, in the
// global dictionary too, while ClearDiagramUsedFlags resets just the staff's entries.
DiagramEntry* FindOrAddDiagramByFingering(StaffHandle staff, const ChordNote* notes, bool add, bool muteAll) {
  if (!staff) return nullptr;
  uint32_t neck = (*staff)->chordBand.neck;
  auto found = const_cast<DiagramEntry*>(FindDiagramByFingering(StaffDictionary(staff), neck, notes));
  if (!found) found = const_cast<DiagramEntry*>(FindDiagramByFingering(gGlobal, neck, notes));
  if (!found && add) found = AddDiagramFromFingering(staff, notes, muteAll);
  if (found) found->used = 1;
  return found;
}

void ClearDiagramUsedFlags(StaffHandle staff) {
  if (!staff || !(*staff)->chordBand.namesFromDiagrams || (*staff)->chordBand.neck == kKeyboardNeck) return;
  DiagramDictionary d = StaffDictionary(staff);
  for (int32_t i = 0; i < Count(d); ++i) (*d)[i].used = 0;
}

// Compares the written name exactly, case included, without looking at root or kinds; the first
// match wins.
int32_t FindDiagramByName(DiagramDictionary dictionary, const ChordRecord* query) {
  for (int32_t i = 0; i < Count(dictionary); ++i) {
    const ChordRecord& c = (*dictionary)[i].chord;
    if ((query->neck == kAnyNeck || c.neck == query->neck) &&
        std::strncmp(c.text, query->text, sizeof c.text) == 0)
      return i;
  }
  return -1;
}

int32_t FindStaffDiagramByName(StaffHandle staff, const ChordRecord* query) {
  return staff ? FindDiagramByName(StaffDictionary(staff), query) : -1;
}

// Looks for the chord as stored, else for a movable shape of the same kind to shift. For a G
// chord, a movable F shape at base fret 1 gives shift 2 and plays at 3. An A shape at base 5 gives
// shift -2, an equal distance, so it takes over from an earlier F shape only if it is preferred.
int32_t SearchDiagram(DiagramDictionary dictionary, const ChordRecord* query, int32_t* transposition,
                      bool fullBarreOnly) {
  int32_t exact = -1, candidate = -1, candidateShift = kNoTransposition;
  for (int32_t i = 0; i < Count(dictionary); ++i) {
    const DiagramEntry& e = (*dictionary)[i];
    if (e.chord.neck != query->neck) continue;
    if (fullBarreOnly && (!e.movable || !HasFullBarre(e))) continue;
    bool sameRoot = e.chord.root == query->root && e.chord.alteration == query->alteration;
    // A literal query is matched by its text alone, since its parts need not describe what was
    // typed; other queries go by root and kinds.
    bool isExact = (!query->literal && SameKinds(e.chord, *query) && sameRoot) ||
                   (query->literal && std::strncmp(e.chord.text, query->text, sizeof e.chord.text) == 0);
    if (isExact) {
      // A preferred exact entry ends the search; otherwise the first exact one is kept, while the
      // loop goes on looking for a preferred one.
      if (e.preferred) {
        exact = i;
        break;
      }
      if (exact < 0) exact = i;
      continue;
    }
    if (!e.movable || !SameKinds(e.chord, *query) || sameRoot || query->root < 0 || e.chord.root < 0) continue;
    int32_t shift = RootSemitone(*query) - RootSemitone(e.chord);
    // A shape moved to fret 0 or below the nut cannot be played.
    if (e.baseFret + shift <= 0) continue;
    int32_t distance = shift < 0 ? -shift : shift;
    int32_t best = candidateShift < 0 ? -candidateShift : candidateShift;
    if (candidate < 0 || distance < best || (distance == best && e.preferred)) {
      candidate = i;
      candidateShift = shift;
    }
  }
  if (exact >= 0) {
    *transposition = 0;
    return exact;
  }
  *transposition = candidate >= 0 ? candidateShift : kNoTransposition;
  return candidate;
}

// The order is: a staff entry with this very name, the global dictionary, then the staff's entries
// by chord. With fullBarreFirst, both dictionaries are tried for full-barre shapes before other
// shapes. The shift stays 0 for a name match.
int32_t FindChordDiagram(DiagramDictionary staffDictionary, const ChordRecord* query, int32_t* transposition,
                         bool fullBarreFirst) {
  *transposition = 0;
  if (staffDictionary) {
    int32_t named = FindDiagramByName(staffDictionary, query);
    if (named >= 0) return kGlobalDictionaryLimit + named;
  }
  int32_t found;
  // A failed barre pass leaves kNoTransposition behind; the pass after it overwrites that, so the
  // shift belongs to the last search made.
  if (fullBarreFirst && (found = SearchDiagram(gGlobal, query, transposition, true)) >= 0) return found;
  found = SearchDiagram(gGlobal, query, transposition, false);
  if (found >= 0 || !staffDictionary) return found;
  if (fullBarreFirst && (found = SearchDiagram(staffDictionary, query, transposition, true)) >= 0)
    return kGlobalDictionaryLimit + found;
  found = SearchDiagram(staffDictionary, query, transposition, false);
  return found >= 0 ? kGlobalDictionaryLimit + found : -1;
}

int32_t FindChordDiagramForStaff(StaffHandle staff, const ChordRecord* query, int32_t* transposition,
                                 bool fullBarreFirst) {
  return FindChordDiagram(staff ? StaffDictionary(staff) : nullptr, query, transposition, fullBarreFirst);
}

// Undoes the offset FindChordDiagram adds for staff entries and returns null for an index past the
// end, so a stale index does not read beyond the dictionary.
const DiagramEntry* GetDiagramEntry(StaffHandle staff, int32_t dictionaryIndex) {
  if (dictionaryIndex < 0) return nullptr;
  if (dictionaryIndex < kGlobalDictionaryLimit)
    return dictionaryIndex < Count(gGlobal) ? &(*gGlobal)[dictionaryIndex] : nullptr;
  if (!staff) return nullptr;
  int32_t i = dictionaryIndex - kGlobalDictionaryLimit;
  return i < Count(StaffDictionary(staff)) ? &(*StaffDictionary(staff))[i] : nullptr;
}

// ---- The global dictionary ---------------------------------------------------------

DiagramDictionary GlobalDiagramDictionary() { return gGlobal; }

// Setting the handle already in place must not free it, or gGlobal would point to released memory.
void SetGlobalDiagramDictionary(DiagramDictionary dictionary) {
  if (gGlobal != dictionary) DisposeRecordHandle(gGlobal);
  gGlobal = dictionary;
}

// Only the root at the start of the text changes; whatever follows it, a slash bass included, is
// carried over as stored. Entries that open with no known note name are left alone.
void TranslateDiagramNoteNames(DiagramDictionary dictionary, uint8_t storedLanguage) {
  bool current = TextStylePrefs().letterNoteNames != 0;
  bool stored = storedLanguage == kStoredLetterNames;
  if (current == stored) return;
  for (int32_t i = 0; i < Count(dictionary); ++i) {
    char* text = (*dictionary)[i].chord.text;
    // The longest stored name that opens the text is the root.
    int32_t step = -1;
    size_t length = 0;
    for (int32_t s = 0; s < 7; ++s) {
      // Leaves room for three letters and the terminator, so longer note names need a bigger
      // buffer.
      char name[4];
      NoteNameInLanguage(name, s, stored);
      size_t n = std::strlen(name);
      if (n > length && CompareStringNoCaseNoAccentN(text, name, n) == 0 && std::strlen(text) >= n)
        step = s, length = n;
    }
    if (step < 0) continue;
    // The new name is put together aside because its tail is read from `text`, which the copy back
    // overwrites.
    char rebuilt[64];
    NoteNameInLanguage(rebuilt, step, current);
    AppendStringBounded(rebuilt, text + length, sizeof rebuilt);
    CopyStringBounded(text, rebuilt, sizeof (*dictionary)[i].chord.text);
  }
}

DiagramDictionary ReadDiagramDictionaryBytes(ByteReader in) {
  DiagramDictionary dictionary = nullptr;
  uint8_t language = kStoredLetterNames;
  if (!ReadDiagramDictionaryBlock(in, &dictionary, &language)) return nullptr;
  TranslateDiagramNoteNames(dictionary, language);
  return dictionary;
}

// The former global dictionary is released even when reading fails. Diagrams on staves keep their
// old indexes until RelinkStaffChordDiagrams runs.
bool LoadGlobalDiagramDictionary() {
  // Read straight from the resource's bytes; no file is written for it.
  Handle resource = GetResource(kDictionaryResource, kGlobalDictionaryId);
  DiagramDictionary dictionary = nullptr;
  if (resource && *resource)
    dictionary = ReadDiagramDictionaryBytes(ByteReader(*resource, static_cast<size_t>(GetHandleSize(resource))));
  if (resource) ReleaseResource(resource);
  SetGlobalDiagramDictionary(dictionary);
  return dictionary != nullptr;
}

// The result belongs to the caller and is not installed as the global dictionary.
DiagramDictionary LoadDiagramDictionaryFile(const char* path) {
  if (!path) return nullptr;
  Handle bytes = ReadWholeFile(path);
  if (!bytes) return nullptr;
  DiagramDictionary dictionary =
      ReadDiagramDictionaryBytes(ByteReader(*bytes, static_cast<size_t>(GetHandleSize(bytes))));
  DisposeHandle(bytes);
  return dictionary;
}

// ---- Staff diagram objects -----------------------------------------------------------

bool CompleteStaffChordDiagram(StaffChordDiagram* diagram) {
  int32_t transposition = 0;
  int32_t index = SearchDiagram(gGlobal, &diagram->chord, &transposition, false);
  if (index < 0) return false;
  const DiagramEntry& e = (*gGlobal)[index];
  DiagramFingering& f = diagram->fingering;
  std::memcpy(f.strings, e.strings, sizeof f.strings);
  // Barre frets are relative, so shifting the base moves the whole shape: base 1 with shift 2
  // becomes 3 and the barres are copied unchanged.
  f.baseFret = static_cast<int8_t>(std::clamp(e.baseFret + transposition, -128, 127));
  f.barreCount = e.barreCount;
  std::memcpy(f.barres, e.barres, sizeof f.barres);
  diagram->hasFingering = 1;
  diagram->dictionaryIndex = static_cast<int16_t>(index);
  diagram->transposition = static_cast<int16_t>(transposition);
  diagram->id = e.id;
  return true;
}

// An id outlasts a reordered dictionary, an index does not. A diagram found by id keeps its stored
// shift; one whose id is gone is searched by chord and takes over the found entry's id and shift.
// Returns 1 when an index changed.
int32_t RelinkStaffChordDiagrams(StaffHandle staff) {
  if (!staff) return 0;
  int32_t changed = 0;
  for (int32_t i = 0; i < (*staff)->diagramCount; ++i) {
    StaffChordDiagram* d = GetStaffChordDiagram(staff, i);
    if (!d) break;
    int32_t index = FindDiagramById(gGlobal, d->id);
    int32_t transposition = 0;
    if (index < 0) {
      index = FindChordDiagramForStaff(staff, &d->chord, &transposition, false);
      if (const DiagramEntry* e = GetDiagramEntry(staff, index)) d->id = e->id;
      d->transposition = static_cast<int16_t>(transposition);
    }
    if (d->dictionaryIndex != index) changed = 1;
    d->dictionaryIndex = static_cast<int16_t>(index);
  }
  return changed;
}

void DrawKeyboardDiagram(const ChordRecord* chord, const Rect* rect, int16_t, int16_t colorParam, int16_t) {
  if (!chord || !rect || rect->right <= rect->left) return;
  // A black key takes the number of the white key to its left, from which its edges are then
  // offset.
  static const int32_t kWhitePosition[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  static const bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  int16_t tones[kChordTonePlaces + 1];
  GetSortedChordTones(chord, tones);
  // Rounds down to a multiple of 12, so a lowest tone of 55 starts the keyboard at 48. Without
  // tones it starts at 60.
  const int32_t base = tones[0] >= 0 ? tones[0] / 12 * 12 : 60;
  bool marked[24] = {};
  // A tone past the two octaves (a ninth or thirteenth over a high root) is
  // marked an octave lower, so that every tone of the chord shows.
  for (int16_t t : tones) {
    // With base 48, tone 74 drops to 62 and marks key 14. Negative entries fail the test below and
    // mark nothing.
    int32_t key = t;
    while (key >= base + 24) key -= 12;
    if (key >= base) marked[key - base] = true;
  }
  const double width = rect->right - rect->left;
  // Two octaves have 14 white keys, and the height comes to four key widths: a width of 140 gives
  // keys 10 wide and 40 high.
  const double keyWidth = width / 14.0;
  const int32_t height = static_cast<int32_t>(width / 3.5);
  const int32_t top = rect->top + (rect->bottom - rect->top - height) / 2;
  const bool tableColor = colorParam >= 0 && colorParam < 2;
  RGBColor saved;
  GetForeColor(&saved);
  // Both edges are rounded from the rect's left side instead of adding up rounded widths, so
  // neighbouring white keys share an edge and no error builds up. A black key from 0.6 to 1.4 is
  // centred on the line between two white ones.
  auto keyRect = [&](int32_t k, double from, double to, int32_t keyHeight) {
    const double position = (k / 12) * 7 + kWhitePosition[k % 12];
    Rect r;
    r.top = static_cast<int16_t>(top);
    r.bottom = static_cast<int16_t>(top + keyHeight);
    r.left = static_cast<int16_t>(rect->left + std::lround((position + from) * keyWidth));
    r.right = static_cast<int16_t>(rect->left + std::lround((position + to) * keyWidth));
    return r;
  };
  auto paint = [&](const Rect& r, bool isMarked, uint32_t markedColor, uint32_t plainColor) {
    if (isMarked && tableColor) ForeColorIndex(colorParam);
    else ForeColorHex(isMarked ? markedColor : plainColor);
    PaintRect(&r);
    ForeColorHex(0x000000);
    FrameRect(&r);
  };
  for (int32_t k = 0; k < 24; ++k)
    if (!kBlack[k % 12]) paint(keyRect(k, 0.0, 1.0, height), marked[k], 0x808080, 0xffffff);
  // Black keys over the white ones.
  for (int32_t k = 0; k < 24; ++k)
    if (kBlack[k % 12]) paint(keyRect(k, 0.6, 1.4, height * 66 / 100), marked[k], 0xf0f0f0, 0x000000);
  // Painting leaves the pen black, so the caller's colour is put back.
  RGBForeColor(&saved);
}
