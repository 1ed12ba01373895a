// Measure attribute changes and measure events.
//   the list and its search; queries; setting and storing; applying a change
//   to the notes; removal and copying; change-mark widths; measure events.
#include "score/time/measure_attributes.h"

#include <cstring>

#include "foundation/saturate.h"

#include "score/native/score_format.h"
#include "score/objects/graphic_objects.h"
#include "score/time/measure_event_reader.h"
#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

constexpr FourCharTag kAttributeTag = MakeTag("T295");
constexpr FourCharTag kEventTag = MakeTag("evth");
// The cache holds its measure in 16 bits, so 65535 can stand for "nothing cached";
// FindAttributeChange caches only measures below it.
constexpr uint16_t kCacheEmpty = 65535;

// Spacing of the change marks, from the score format's sizes 2b and values 14.
constexpr uint8_t kClefGlyph = 38;

MeasureAttributeRecord** List(StaffHandle staff) {
  return reinterpret_cast<MeasureAttributeRecord**>((*staff)->measureAttrs);
}

// Needed wherever records are inserted, removed or renumbered: the cache holds a list index, which
// after such a change would name a different record.
void EmptyCache(StaffHandle staff) { (*staff)->attrCacheMeasure = kCacheEmpty; }

// Keeps the staff's 16-bit count in step with the list's real length, so it must follow each
// insertion or removal. The searches here use the real length, not this field.
void SyncCount(StaffHandle staff) {
  const int32_t n = RecordCount(List(staff));
  (*staff)->measureAttrCount = SaturateToInt16(n);
}

// A table starting 0, 0 counts as absent, which is how a zero-filled record reads. The identity
// table starts 0, 1 and so counts as present.
bool HasVerseTable(const int16_t* table) { return !(table[0] == 0 && table[1] == 0); }

// Gives nullptr for a measure outside the table, so callers must test it. The pointer leads into
// the table's own block and should not be held across calls that may resize it.
MeasureEntry* CurrentEntry(ScoreHandle score, int32_t measure) {
  MeasureTableHandle table = QueryTable(score);
  if (measure < 0 || measure >= TableCount(score, table)) return nullptr;
  return &(*table)[measure];
}

int32_t ClampPitch(int32_t pitch) { return pitch < 0 ? 0 : pitch > 127 ? 127 : pitch; }

// Semitones of the tonic above C, deliberately not wrapped to 0..11: C flat gives -1 and B sharp
// 12. ApplyChangeToNotes relies on the sign of the difference between two such values.
int32_t TonicPitch(const KeyRecord& key) {
  static constexpr int32_t kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
  return kSemitones[key.tonicLetter % 7] + GetAccidentalSemitones(key.tonicAlteration);
}

// Builds a table from old pitch to new pitch and runs the stretch's symbols through it. Note mode
// 1 moves the notes upward, 2 downward, and other modes leave them alone. It reads the old key
// from the list, so it must run before the new change is stored.
void ApplyChangeToNotes(ScoreHandle score, StaffHandle staff, int32_t measure, const KeyRecord* newKey,
                        const ClefRecord* newClef, int32_t noteMode) {
  if ((noteMode != 1 && noteMode != 2) || (*staff)->kind != kStandardStaff) return;
  // The stretch end is exclusive: the symbols handled run from the start of this measure up to,
  // not including, the first symbol of the end measure.
  const int32_t end = GetKeyStretchEnd(score, staff, measure, newClef, newKey);
  const int32_t first = FindSymbolAtMeasureStart(score, staff, measure);
  const int32_t last = FindSymbolAtMeasureStart(score, staff, end);
  MarkStaffChanged(staff);
  int32_t table[128];
  for (int32_t p = 0; p < 128; ++p) table[p] = p;
  KeyRecord oldKey;
  GetKeyAtMeasure(staff, measure, &oldKey);
  // Without a key change the table stays the identity, and this full octave up or down is the
  // whole shift.
  int32_t correction = noteMode == 1 ? 12 : -12;
  if (newKey && !SameKey(newKey, &oldKey)) {
    const int32_t o = TonicPitch(oldKey);
    const int32_t n = TonicPitch(*newKey);
    // Going from major to minor lowers the third, sixth and seventh: steps 4, 9 and 11 above the
    // tonic become 3, 8 and 10. The other mode combinations shift all pitches evenly.
    static constexpr int32_t kMajorToMinor[12] = {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 9, 10};
    for (int32_t p = 0; p < 128; ++p) {
      // Example from C major to A minor: o is 0 and n is 9, so E 64 is step 4 in octave 5 and
      // becomes 3 + 9 + 60 = 72, the C that is the minor third of A.
      const int32_t v = oldKey.mode != 0 && newKey->mode == 0
                            ? kMajorToMinor[((p - o) % 12 + 12) % 12] + n + 12 * ((p - o) / 12)
                            : p + (n - o);
      table[p] = ClampPitch(v);
    }
    // Turns the shift into the wanted direction. From D to C the difference is -2, so mode 1 adds
    // 12 and the notes rise by 10; from C to D mode 2 subtracts 12 and they fall by 10.
    correction = noteMode == 1 ? (n - o < 0 ? 12 : 0) : (n - o > 0 ? -12 : 0);
  }
  for (int32_t p = 0; p < 128; ++p) table[p] = ClampPitch(table[p] + correction);
  for (int32_t i = first; i < last && i < (*staff)->symbolCount; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    // Negative pitches are left as they are, and they could not index the table. The clamped
    // entries of 0..127 fit the signed byte.
    if (s->pitch >= 0) s->pitch = static_cast<int8_t>(table[s->pitch]);
  }
}

StaffMeasureEvent** Events(StaffHandle staff) { return reinterpret_cast<StaffMeasureEvent**>((*staff)->measureEvents); }

// A linear scan, because events are appended in the order they are set and are not sorted by
// measure.
int32_t FindEventIndex(StaffHandle staff, uint32_t type, int32_t measure) {
  const int32_t count = CountStaffMeasureEvents(staff);
  for (int32_t i = 0; i < count; ++i) {
    const StaffMeasureEvent& e = (*Events(staff))[i];
    if (e.eventType == type && e.measure == measure) return i;
  }
  return -1;
}

// A missing event reads as 0, the same as a stored 0; pass found to tell the two apart.
int32_t EventValue(StaffHandle staff, uint32_t type, int32_t measure, bool* found) {
  const int32_t i = FindEventIndex(staff, type, measure);
  if (found) *found = i >= 0;
  return i >= 0 ? (*Events(staff))[i].value : 0;
}

}  // namespace

// ---- The list and its search ----------------------------------------------------------

int32_t CountAttributeChanges(StaffHandle staff) { return staff ? RecordCount(List(staff)) : 0; }

// Accepts any index, so the -1 of a failed search can be passed straight in and comes back as
// nullptr. The pointer leads into the list's block and must not be used after a record is added or
// removed.
MeasureAttributeRecord* GetAttributeChange(StaffHandle staff, int32_t index) {
  if (index < 0 || index >= CountAttributeChanges(staff)) return nullptr;
  return &(*List(staff))[index];
}

// Needs the list sorted by measure. The inexact search gives the last record at or before the
// measure: with records at 0, 4 and 9, measure 6 gives index 1, while the exact search gives -1.
int32_t SearchAttributeRecords(const MeasureAttributeRecord* list, int32_t count, int32_t measure, bool exact) {
  if (!list || count <= 0) return -1;
  const int16_t key = SaturateToInt16(measure);
  const int32_t i = BinarySearchInt16Field(list, count, sizeof(MeasureAttributeRecord),
                                           offsetof(MeasureAttributeRecord, measure), key);
  // Compares with the unsaturated measure, so a request for 40000, searched as 32767, cannot match
  // a record at 32767.
  if (exact && i >= 0 && list[i].measure != measure) return -1;
  return i;
}

// Finds the record in force at a measure and remembers the last answer, which helps callers that
// ask several questions about the same measure. Only hits are reused: a cached -1 fails the index
// test and is searched again.
int32_t FindAttributeChange(StaffHandle staff, int32_t measure) {
  const int32_t count = CountAttributeChanges(staff);
  if (count <= 0) return -1;
  if (measure >= 0 && measure < kCacheEmpty && (*staff)->attrCacheMeasure == measure &&
      (*staff)->attrCacheIndex >= 0 && (*staff)->attrCacheIndex < count)
    return (*staff)->attrCacheIndex;
  const int32_t i = SearchAttributeRecords(*List(staff), count, measure, false);
  if (measure >= 0 && measure < kCacheEmpty) {
    (*staff)->attrCacheMeasure = static_cast<uint16_t>(measure);
    (*staff)->attrCacheIndex = static_cast<int16_t>(i);
  }
  return i;
}

// Finds a record only if it sits on this very measure. It neither reads nor fills the cache, whose
// index means "in force", not "exactly here".
int32_t FindAttributeChangeAt(StaffHandle staff, int32_t measure) {
  const int32_t count = CountAttributeChanges(staff);
  return count > 0 ? SearchAttributeRecords(*List(staff), count, measure, true) : -1;
}

// ---- Queries ------------------------------------------------------------------------------

uint32_t GetMeasureAttributeFlags(StaffHandle staff, int32_t measure) {
  // A record on the measure decides alone, even when its flags are 0. Only without one does the
  // measure table's change mark count, as a shown time change.
  if (const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChangeAt(staff, measure)))
    return c->changeFlags;
  const MeasureEntry* e = staff ? CurrentEntry((*staff)->score, measure) : nullptr;
  return e && e->changeMark ? kTimeChangeShown : 0u;
}

// Courtesy flags belong to the one measure that holds the record; a measure that merely inherits
// its key and clef reads 0.
uint32_t GetCourtesyFlagsAt(StaffHandle staff, int32_t measure) {
  const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChangeAt(staff, measure));
  return c ? c->courtesyFlags : 0;
}

int16_t GetChangeColourAtMeasure(StaffHandle staff, int32_t measure) {
  const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChangeAt(staff, measure));
  return c ? c->changeColour : 0;
}

// Asks the record in force, not just one on this measure. With no record in force the answer is
// false.
bool IsClefFlagClearAtMeasure(StaffHandle staff, int32_t measure) {
  const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChange(staff, measure));
  return c && c->clef.clefFlags[0] == 0;
}

// Returns nullptr when no table applies, which the mapping functions treat as the identity. The
// result points into the attribute list, so copy it before changing the list, as
// StoreAttributeChange does.
const int16_t* GetVerseLineTableAtMeasure(StaffHandle staff, int32_t measure) {
  const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChange(staff, measure));
  return c && HasVerseTable(c->verseLines) ? c->verseLines : nullptr;
}

// Values outside the table pass through unchanged, as do all values when no table is in force.
int32_t MapPitchAtMeasure(StaffHandle staff, int32_t measure, int32_t value) {
  const int16_t* table = GetVerseLineTableAtMeasure(staff, measure);
  if (!table || value < 0 || value >= kVerseLineCount) return value;
  return table[value];
}

int32_t MapVerseToLineAtMeasure(StaffHandle staff, int32_t measure, int32_t verse) {
  return MapPitchAtMeasure(staff, measure, verse);
}

// A negative table entry hides the verse. With no table a verse number of 0 or more maps to itself
// and is shown.
bool IsVerseShownAtMeasure(StaffHandle staff, int32_t measure, int32_t verse) {
  return MapVerseToLineAtMeasure(staff, measure, verse) >= 0;
}

// The inverse of MapVerseToLineAtMeasure; -1 means that no verse is on that line.
int32_t MapLineToVerseAtMeasure(StaffHandle staff, int32_t measure, int32_t line) {
  const int16_t* table = GetVerseLineTableAtMeasure(staff, measure);
  if (!table || line < 0 || line >= kVerseLineCount) return line;
  for (int32_t v = 0; v < kVerseLineCount; ++v)
    if (table[v] >= line) return table[v] == line ? v : -1;
  return -1;
}

// Walks back from the record in force to the nearest one that shows a key change, skipping records
// kept for other reasons. If none shows one, the key of measure 0 is used; if the staff has no
// records at all, the output is left untouched.
void GetKeyOfLastKeyChange(StaffHandle staff, int32_t measure, KeyRecord* key) {
  if (CountAttributeChanges(staff) == 0) return;
  for (int32_t i = FindAttributeChange(staff, measure); i >= 0; --i) {
    const MeasureAttributeRecord* c = GetAttributeChange(staff, i);
    if (c->changeFlags & kKeyChangeShown) {
      GetKeyAtMeasure(staff, c->measure, key);
      return;
    }
  }
  GetKeyAtMeasure(staff, 0, key);
}

// Looks back for the latest shown clef and the latest shown key, which may come from different
// records. Without a shown clef the output clef is the first record's and clefFound stays false;
// key and previousKey are written only when a key is found.
void FindClefAndKeyChanges(StaffHandle staff, int32_t measure, KeyRecord* key, KeyRecord* previousKey,
                           bool* keyFound, ClefRecord* clef, bool* clefFound) {
  *keyFound = *clefFound = false;
  const int32_t last = CountAttributeChanges(staff) > 0 ? FindAttributeChange(staff, measure) : -1;
  if (last < 0) return;
  *clef = GetAttributeChange(staff, 0)->clef;
  for (int32_t i = last; i >= 0 && !(*keyFound && *clefFound); --i) {
    const MeasureAttributeRecord* c = GetAttributeChange(staff, i);
    if (!*clefFound && (c->changeFlags & kClefChangeShown)) {
      *clef = c->clef;
      *clefFound = true;
    }
    if (!*keyFound && (c->changeFlags & kKeyChangeShown)) {
      *key = c->key;
      *keyFound = true;
      // Starts one measure earlier. For a change on measure 8, asking at 8 gives the key before
      // it, so naturals are counted; asking at 12 finds the change on 8 itself, both keys agree
      // and nothing is cancelled.
      GetKeyOfLastKeyChange(staff, measure - 1, previousKey);
    }
  }
}

namespace {
// Staves that are invisible or hidden in the layout do not count, so a change found only on such a
// staff gives false.
bool AnyStaffHas(ScoreHandle score, int32_t measure, bool courtesy) {
  if (!score) return false;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    if (!(*s)->visible || (*s)->hiddenInLayout) continue;
    const MeasureAttributeRecord* c = GetAttributeChange(s, FindAttributeChangeAt(s, measure));
    if (c && (courtesy ? c->courtesyFlags : c->changeFlags) != 0) return true;
  }
  return false;
}
}  // namespace

bool AnyStaffHasChangeFlags(ScoreHandle score, int32_t measure) { return AnyStaffHas(score, measure, false); }
bool AnyStaffHasExtraChangeFlags(ScoreHandle score, int32_t measure) { return AnyStaffHas(score, measure, true); }

int32_t GetLastChangeMeasure(ScoreHandle score) {
  int32_t last = 0;
  if (!score) return 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    const int32_t n = CountAttributeChanges(s);
    // The list is sorted by measure, so a staff's last record is its latest change.
    if (n > 0 && GetAttributeChange(s, n - 1)->measure > last) last = GetAttributeChange(s, n - 1)->measure;
  }
  return last;
}

// ---- Setting and storing ---------------------------------------------------------------------

bool StoreAttributeChange(StaffHandle staff, int32_t measure, const KeyRecord* key, const ClefRecord* clef,
                          uint32_t changeFlags, uint32_t courtesyFlags, int16_t attachedAttr) {
  // Records hold the measure in 16 signed bits, so a larger one is refused rather than cut off.
  if (!staff || measure < 0 || measure > INT16_MAX) return false;
  EmptyCache(staff);
  // Key, clef and verse table are copied into locals before the list is touched, since resizing
  // can move the block the verse table pointer leads into. A null key or clef means the one in
  // force, so the record is always complete.
  KeyRecord k;
  ClefRecord c;
  if (key) k = *key;
  else GetKeyAtMeasure(staff, measure, &k);
  if (clef) c = *clef;
  else GetClefAtMeasure(staff, measure, &c);
  int16_t verses[kVerseLineCount];
  if (const int16_t* inForce = GetVerseLineTableAtMeasure(staff, measure)) std::memcpy(verses, inForce, sizeof verses);
  else
    for (int32_t v = 0; v < kVerseLineCount; ++v) verses[v] = static_cast<int16_t>(v);
  // The lookups above go through the cached search and have filled the cache again.
  EmptyCache(staff);
  int32_t index = FindAttributeChangeAt(staff, measure);
  // An existing record keeps its colour when it is overwritten; a new one starts with 0.
  int16_t colour = 0;
  if (index >= 0) {
    colour = GetAttributeChange(staff, index)->changeColour;
    const int16_t old = GetAttributeChange(staff, index)->attachedAttr;
    // The record owns its attached attribute. Passing a different value, -1 included, releases the
    // old one; to keep it, the caller must pass the same number again.
    if (old >= 0 && old != attachedAttr) ReleaseAttributeRecord(staff, old);
  } else {
    const int32_t count = CountAttributeChanges(staff);
    // Keeps the list sorted: with records at 0, 4 and 9, measure 6 finds index 1 and goes in at 2,
    // moving one record up. An empty list gives -1 and so index 0.
    const int32_t before = count > 0 ? SearchAttributeRecords(*List(staff), count, measure, false) : -1;
    index = before + 1;
    if (!(*staff)->measureAttrs) {
      auto list = NewRecordHandle<MeasureAttributeRecord>(1, kAttributeTag);
      if (!list) return false;
      (*staff)->measureAttrs = AsHandle(list);
    } else if (!ResizeRecordHandle(List(staff), count + 1)) {
      return false;
    }
    // Fetched only after the resize, which may have moved the block.
    MeasureAttributeRecord* base = *List(staff);
    std::memmove(&base[index + 1], &base[index], sizeof(MeasureAttributeRecord) * static_cast<size_t>(count - index));
  }
  MeasureAttributeRecord& r = (*List(staff))[index];
  std::memset(&r, 0, sizeof r);
  r.measure = static_cast<int16_t>(measure);
  r.key = k;
  r.clef = c;
  r.changeFlags = changeFlags;
  r.changeColour = colour;
  r.courtesyFlags = courtesyFlags;
  std::memcpy(r.verseLines, verses, sizeof verses);
  r.attachedAttr = attachedAttr;
  SyncCount(staff);
  EmptyCache(staff);
  return true;
}

// Changes key or clef from a measure to the end of the stretch it governs, moving the notes on
// request. The order matters: the stretch ends and the note shift are worked out from the old
// list, then the record is stored, then later records in the stretch are rewritten.
void SetMeasureAttributes(ScoreHandle score, StaffHandle staff, int32_t measure, const KeyRecord* key,
                          const ClefRecord* clef, int32_t noteMode, uint32_t changeFlags, uint32_t courtesyFlags,
                          int16_t attachedAttr) {
  if (!staff || measure < 0) return;
  // With no records yet there is no earlier key or clef to compare with, so the record is stored
  // as given and the notes are not moved.
  if (CountAttributeChanges(staff) == 0) {
    StoreAttributeChange(staff, measure, key, clef, changeFlags, courtesyFlags, attachedAttr);
    return;
  }
  KeyRecord keyAt;
  ClefRecord clefAt;
  GetKeyAtMeasure(staff, measure, &keyAt);
  GetClefAtMeasure(staff, measure, &clefAt);
  // A key or clef equal to the one in force becomes null. It then sets no stretch and moves
  // nothing, and StoreAttributeChange fills in the value already in force.
  const KeyRecord* newKey = key && !SameKey(key, &keyAt) ? key : nullptr;
  const ClefRecord* newClef = clef && !SameClef(clef, &clefAt) ? clef : nullptr;
  // Key and clef may reach different distances, so each has its own end; an unchanged one ends at
  // the measure itself, which makes its stretch empty.
  const int32_t keyEnd = newKey ? GetKeyStretchEnd(score, staff, measure, nullptr, newKey) : measure;
  const int32_t clefEnd = newClef ? GetKeyStretchEnd(score, staff, measure, newClef, nullptr) : measure;
  ApplyChangeToNotes(score, staff, measure, newKey, newClef, noteMode);
  StoreAttributeChange(staff, measure, newKey, newClef, changeFlags, courtesyFlags, attachedAttr);
  const int32_t end = keyEnd > clefEnd ? keyEnd : clefEnd;
  // Only measures that already have a record are rewritten, so the list does not grow here. With
  // the key ending at 12 and the clef at 8, a record on 10 takes the new key but keeps its own
  // clef.
  for (int32_t x = measure + 1; x < end; ++x) {
    const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChangeAt(staff, x));
    if (!c) continue;
    // Copies, because c points into the list that StoreAttributeChange is about to write; the
    // flags are taken out beforehand for the same reason.
    const KeyRecord k = x < keyEnd && newKey ? *newKey : c->key;
    const ClefRecord cl = x < clefEnd && newClef ? *newClef : c->clef;
    const uint32_t flags = c->changeFlags;
    StoreAttributeChange(staff, x, &k, &cl, flags, courtesyFlags, -1);
  }
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

// Replaces only the bits inside the mask: old flags 6, mask 3 and bits 1 give 4 | 1 = 5. A null
// staff means each notation or tablature staff, by recursion.
void SetMeasureAttributeFlags(ScoreHandle score, StaffHandle staff, int32_t measure, uint32_t bits, uint32_t mask) {
  if (!score) return;
  if (!staff) {
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if (IsNotationOrTablatureStaff((*score)->staves[i]))
        SetMeasureAttributeFlags(score, (*score)->staves[i], measure, bits, mask);
    return;
  }
  KeyRecord key;
  ClefRecord clef;
  GetKeyAtMeasure(staff, measure, &key);
  GetClefAtMeasure(staff, measure, &clef);
  // On a measure without a record the old flags come from the measure table, so a marked time
  // change is carried into the new record instead of being hidden by it.
  const uint32_t flags = (bits & mask) | (GetMeasureAttributeFlags(staff, measure) & ~mask);
  StoreAttributeChange(staff, measure, &key, &clef, flags, GetCourtesyFlagsAt(staff, measure), -1);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

// The same masking for the courtesy flags, with the change flags passed through. Here a null staff
// selects the staves that show notes.
void SetMeasureAttributeExtraFlags(ScoreHandle score, StaffHandle staff, int32_t measure, uint32_t bits,
                                   uint32_t mask) {
  if (!score) return;
  if (!staff) {
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if (StaffShowsNotes((*score)->staves[i]))
        SetMeasureAttributeExtraFlags(score, (*score)->staves[i], measure, bits, mask);
    return;
  }
  KeyRecord key;
  ClefRecord clef;
  GetKeyAtMeasure(staff, measure, &key);
  GetClefAtMeasure(staff, measure, &clef);
  const uint32_t flags = (bits & mask) | (GetCourtesyFlagsAt(staff, measure) & ~mask);
  StoreAttributeChange(staff, measure, &key, &clef, GetMeasureAttributeFlags(staff, measure), flags, -1);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

// ---- Removal and copying --------------------------------------------------------------------------

void RemoveAttributeChange(StaffHandle staff, int32_t index) {
  const int32_t count = CountAttributeChanges(staff);
  // The first record cannot be removed this way: it is the base from which the later ones are
  // changes.
  if (index < 1 || index >= count) return;
  const int16_t attached = (*List(staff))[index].attachedAttr;
  if (attached >= 0) {
    // The graphic objects go first, while the attribute number they are looked up by is still in
    // use.
    DeleteAttributeGraphicObjects(staff, attached);
    ReleaseAttributeRecord(staff, attached);
  }
  MeasureAttributeRecord* base = *List(staff);
  std::memmove(&base[index], &base[index + 1], sizeof(MeasureAttributeRecord) * static_cast<size_t>(count - index - 1));
  ResizeRecordHandle(List(staff), count - 1);
  SyncCount(staff);
  EmptyCache(staff);
}

// Drops records that say nothing beyond their predecessor: no flags, no attachment, and the same
// clef, key and verse table. Returns whether any went.
bool RemoveRedundantAttributeChanges(StaffHandle staff) {
  if (!staff) return false;
  ScoreHandle score = (*staff)->score;
  bool removed = false;
  // After a removal the next record slides into position i, so i advances only when a record is
  // kept.
  for (int32_t i = 1; i < CountAttributeChanges(staff);) {
    const MeasureAttributeRecord* c = GetAttributeChange(staff, i);
    const MeasureAttributeRecord* p = GetAttributeChange(staff, i - 1);
    const MeasureEntry* e = score ? CurrentEntry(score, c->measure) : nullptr;
    const bool beyond = !score || c->measure >= (*score)->targetMeasureCount;
    // A flagless record on a measure with a change mark must stay. It makes
    // GetMeasureAttributeFlags answer 0; without it the table's mark would count and a time change
    // would show. Past the score's end the mark is ignored.
    if (c->changeFlags == 0 && SameClef(&c->clef, &p->clef) && SameKey(&c->key, &p->key) && c->attachedAttr == -1 &&
        std::memcmp(c->verseLines, p->verseLines, sizeof c->verseLines) == 0 && (beyond || !e || e->changeMark == 0)) {
      RemoveAttributeChange(staff, i);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

void ClearMeasureAttributes(StaffHandle staff) {
  if (!staff) return;
  DisposeHandleRef(&(*staff)->measureAttrs);
  (*staff)->measureAttrCount = 0;
  EmptyCache(staff);
}

// Returns a new handle for the caller to own. Unless attachments are kept they are set to -1, so
// that the copy does not name attributes that belong to the original list.
Handle CopyMeasureAttributes(StaffHandle staff, bool keepAttached) {
  if (!staff || !(*staff)->measureAttrs) return nullptr;
  auto copy = DuplicateRecordHandle(List(staff));
  if (copy && !keepAttached)
    for (int32_t i = 0; i < RecordCount(copy); ++i) (*copy)[i].attachedAttr = -1;
  return AsHandle(copy);
}

// Removes the records of measures first..first+count-1 and moves later ones down. Removing 3
// measures from 4 deletes a record on 5 and moves one on 10 to 7.
void RemoveMeasuresFromAttributeChanges(StaffHandle staff, int32_t first, int32_t count) {
  if (!staff || count < 1 || first < 0) return;
  ScoreHandle score = (*staff)->score;
  const int32_t after = first + count;
  // If the verse table changes inside the removed range, the first measure after it would lose
  // that table. A record is therefore stored there first, with the key, clef and table in force at
  // that point.
  if (first > 0 && score && after < (*score)->targetMeasureCount && FindAttributeChangeAt(staff, after) < 0) {
    const int16_t* before = GetVerseLineTableAtMeasure(staff, first - 1);
    const int16_t* then = GetVerseLineTableAtMeasure(staff, after);
    if (before && then && std::memcmp(before, then, sizeof(int16_t) * kVerseLineCount) != 0)
      SetMeasureAttributes(score, staff, after, nullptr, nullptr, 0, 0, 0, -1);
  }
  // Starts at 1 because the first record is the base and stays even when its measure is removed.
  for (int32_t i = 1; i < CountAttributeChanges(staff);) {
    MeasureAttributeRecord* c = GetAttributeChange(staff, i);
    if (c->measure < first) {
      ++i;
    } else if (c->measure < after) {
      RemoveAttributeChange(staff, i);
    } else {
      c->measure = static_cast<int16_t>(c->measure - count);
      ++i;
    }
  }
  // When the removal began at measure 0, a later record can land there beside the base. It
  // replaces the base's contents, except for the base's own change flags, so that two records do
  // not share measure 0.
  if (CountAttributeChanges(staff) >= 2 && GetAttributeChange(staff, 1)->measure == 0) {
    MeasureAttributeRecord* a = GetAttributeChange(staff, 0);
    const uint32_t flags = a->changeFlags;
    *a = *GetAttributeChange(staff, 1);
    a->changeFlags = flags;
    RemoveAttributeChange(staff, 1);
  }
  EmptyCache(staff);
}

// ---- Change-mark widths ------------------------------------------------------------------------------

int32_t CountKeyChangeAccidentals(const KeyRecord* key, const KeyRecord* oldKey, int32_t* naturals) {
  // Counts the accidentals of the new key plus the naturals cancelling the old one. From A major
  // to D flat major, style 1 cancels F and C, giving 5 + 2 = 7; style 2 also counts G, which goes
  // from sharp to flat, giving 8. With no old key nothing is cancelled.
  int32_t count = 0;
  int32_t cancelled = 0;
  for (int32_t l = 0; l < 7; ++l) {
    const uint8_t now = key->alterations[l] == 2 ? 0 : key->alterations[l];
    if (now != 0) ++count;
    if (!oldKey) continue;
    const uint8_t was = oldKey->alterations[l] == 2 ? 0 : oldKey->alterations[l];
    if (was == 0) continue;
    if ((key->cancelStyle == 2 && was != now) || (key->cancelStyle == 1 && now == 0)) ++cancelled;
  }
  if (naturals) *naturals = cancelled;
  return count + cancelled;
}

// Adds up the clef, key and time parts that the flags ask for. Drum, tempo and generated staves
// take no width. Host procedures that are not installed count as 0.
int32_t ChangeMarkWidth(StaffHandle staff, const KeyRecord* key, const KeyRecord* oldKey, uint32_t markFlags,
                        const TimeSignature* timeSig) {
  if (!staff || (*staff)->kind == kDrumStaff || (*staff)->kind == kTempoStaff || (*staff)->generatedTag != 0) return 0;
  const ScoreEngravingProcs& host = ScoreEngraving();
  // The gaps are the current score format's: clef gap, key lead, key trail,
  // time lead, time trail, key step, then the natural gap.
  const ScoreFormatRecord* format = CurrentScoreFormat();
  const int32_t clefGap = format->sizes2b[0], keyLead = format->sizes2b[1], keyTrail = format->sizes2b[2],
                timeLead = format->sizes2b[3], timeTrail = format->sizes2b[4], keyStep = format->sizes2b[5],
                naturalGap = format->values14[1];
  int32_t width = 0;
  if (markFlags & kClefChangeShown)
    width += ScaleToResolution(clefGap) - 3 + (host.MusicGlyphWidth ? host.MusicGlyphWidth(staff, kClefGlyph) : 0);
  if ((markFlags & kKeyChangeShown) && key) {
    int32_t naturals = 0;
    const int32_t c = CountKeyChangeAccidentals(key, oldKey, &naturals);
    int32_t part = ScaleToResolution(1);
    // One step fewer than there are accidentals, since the lead stands before the first: three
    // take the lead, two steps and three glyph widths. A key without accidentals still gets the
    // scaled 1 and the trail.
    if (c > 0) part += ScaleToResolution(keyLead) + ScaleToResolution(keyStep) * (c - 1);
    part += c * (ScaleToResolution((*staff)->staffSize) / 12);
    if (naturals > 0) part += ScaleToResolution(naturalGap);
    part += ScaleToResolution(keyTrail);
    width += part;
  }
  if ((markFlags & kTimeChangeShown) && timeSig)
    width += (host.TimeSignatureTextWidth ? host.TimeSignatureTextWidth(staff, timeSig) : 0) +
             ScaleToResolution(timeLead) + ScaleToResolution(timeTrail);
  return SaturateToInt16(width);
}

// Width of the marks repeated at a system start: the widest staff wins. Unlike ComputeChangeWidth
// it looks back for the clef and key in force, so a staff needs no change on this measure.
int32_t ComputeSystemStartWidth(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  TimeSignature ts;
  GetMeasureTimeSignature(score, measure, &ts);
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    if ((*s)->kind == kDrumStaff || !(*s)->visible || (*s)->hiddenInLayout) continue;
    KeyRecord key, previous;
    ClefRecord clef;
    bool keyFound = false, clefFound = false;
    // Gives previous a definite value, since the search below leaves it untouched when no key
    // change is found.
    MakeKeySignature(0, 1, &previous);
    FindClefAndKeyChanges(s, measure, &key, &previous, &keyFound, &clef, &clefFound);
    // Clef and key count wherever they were last shown, but a time signature only when its change
    // is on this very measure.
    const uint32_t flags = (clefFound ? kClefChangeShown : 0u) | (keyFound ? kKeyChangeShown : 0u) |
                           (GetMeasureAttributeFlags(s, measure) & kTimeChangeShown);
    const int32_t w = ChangeMarkWidth(s, keyFound ? &key : nullptr, keyFound ? &previous : nullptr, flags, &ts);
    if (w > widest) widest = w;
  }
  return widest;
}

// Measures only changes that sit on this measure and are shown; a measure with a fixed header is
// sized like a system start instead.
int32_t ComputeChangeWidth(ScoreHandle score, int32_t measure) {
  if (!score) return 0;
  if (const MeasureEntry* e = CurrentEntry(score, measure))
    if (e->fixedHeader) return ComputeSystemStartWidth(score, measure);
  TimeSignature ts;
  GetMeasureTimeSignature(score, measure, &ts);
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    if (!(*s)->visible) continue;
    const int32_t index = FindAttributeChangeAt(s, measure);
    const MeasureAttributeRecord* c = GetAttributeChange(s, index);
    if (!c || c->changeFlags == 0) continue;
    // For the first record the index is -1 and previous is null, so no naturals are counted.
    const MeasureAttributeRecord* previous = GetAttributeChange(s, index - 1);
    const int32_t w = ChangeMarkWidth(s, &c->key, previous ? &previous->key : nullptr, c->changeFlags, &ts);
    if (w > widest) widest = w;
  }
  return widest;
}

int32_t ComputeCourtesyWidth(ScoreHandle score, int32_t measure) {
  // Measure 0 has no measure before it whose key could be compared.
  if (!score || measure <= 0) return 0;
  TimeSignature ts;
  GetMeasureTimeSignature(score, measure, &ts);
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    if ((*s)->kind == kDrumStaff) continue;
    const MeasureAttributeRecord* c = GetAttributeChange(s, FindAttributeChangeAt(s, measure));
    if (!c || c->courtesyFlags == 0) continue;
    KeyRecord key, old;
    GetKeyAtMeasure(s, measure, &key);
    GetKeyAtMeasure(s, measure - 1, &old);
    const int32_t w = ChangeMarkWidth(s, &key, &old, c->courtesyFlags, &ts);
    if (w > widest) widest = w;
  }
  return widest;
}

int32_t GetMaxChangeWidth(ScoreHandle score) {
  if (!score) return 0;
  RefreshDirtyScore(score, kDirtyContent);
  // The table is fetched after the refresh, so the widths read are the updated ones.
  MeasureTableHandle table = QueryTable(score);
  int32_t widest = 0;
  for (int32_t m = 0; m < TableCount(score, table); ++m)
    if ((*table)[m].changeWidth > widest) widest = (*table)[m].changeWidth;
  return SaturateToInt16(widest);
}

// ---- Measure events --------------------------------------------------------------------------------------

int32_t CountStaffMeasureEvents(StaffHandle staff) { return staff ? RecordCount(Events(staff)) : 0; }

// Both ends are included. If several events match, the one stored first is returned, not the one
// with the lowest measure; 0 means none or a stored 0.
int32_t FindStaffMeasureEvent(StaffHandle staff, uint32_t type, int32_t firstMeasure, int32_t lastMeasure) {
  const int32_t count = CountStaffMeasureEvents(staff);
  for (int32_t i = 0; i < count; ++i) {
    const StaffMeasureEvent& e = (*Events(staff))[i];
    if (e.eventType == type && e.measure >= firstMeasure && e.measure <= lastMeasure) return e.value;
  }
  return 0;
}

// Overwrites an event of the same type and measure, so a pair is not stored twice; otherwise it
// appends. Returns false if the measure does not fit 16 bits or the list cannot be made or
// enlarged.
bool SetStaffMeasureEvent(StaffHandle staff, uint32_t type, int32_t measure, int32_t value) {
  if (!staff || measure < INT16_MIN || measure > INT16_MAX) return false;
  const int32_t i = FindEventIndex(staff, type, measure);
  if (i >= 0) {
    (*Events(staff))[i].value = value;
    return true;
  }
  const int32_t count = CountStaffMeasureEvents(staff);
  if (!(*staff)->measureEvents) {
    auto events = NewRecordHandle<StaffMeasureEvent>(1, kEventTag);
    if (!events) return false;
    (*staff)->measureEvents = AsHandle(events);
  } else if (!ResizeRecordHandle(Events(staff), count + 1)) {
    return false;
  }
  (*Events(staff))[count] = StaffMeasureEvent{type, static_cast<int16_t>(measure), value};
  (*staff)->measureEventCount = SaturateToInt16(static_cast<int64_t>(count) + 1);
  return true;
}

void SetStaffMeasureEventRange(StaffHandle staff, uint32_t type, int32_t first, int32_t last, int32_t value) {
  if (!staff) return;
  // Events hold 16-bit measures: a wider range would only loop over refusals.
  if (first < INT16_MIN) first = INT16_MIN;
  if (last > INT16_MAX) last = INT16_MAX;
  // Events of types A and P stay on the given staff. Other types are also written to the following
  // staves for as long as each is joined to the next.
  const bool thisStaffOnly = type == 'A' || type == 'P';
  StaffHandle current = staff;
  // Bounded by the staff count: each step moves to the next staff.
  for (int32_t guard = 0; current && guard <= INT16_MAX; ++guard) {
    for (int32_t m = first; m <= last; ++m) SetStaffMeasureEvent(current, type, m, value);
    if (thisStaffOnly || !(*current)->joinedToNext) break;
    current = GetNextStaff(current);
  }
}

void RemoveStaffMeasureEvent(StaffHandle staff, int32_t index) {
  const int32_t count = CountStaffMeasureEvents(staff);
  if (index < 0 || index >= count) return;
  StaffMeasureEvent* e = *Events(staff);
  // The gap is closed before the block shrinks, or the last event would be cut off.
  std::memmove(&e[index], &e[index + 1], sizeof(StaffMeasureEvent) * static_cast<size_t>(count - index - 1));
  ResizeRecordHandle(Events(staff), count - 1);
  (*staff)->measureEventCount = static_cast<int16_t>(count - 1);
}

void ClearStaffMeasureEvents(StaffHandle staff) {
  if (!staff) return;
  DisposeHandleRef(&(*staff)->measureEvents);
  (*staff)->measureEventCount = 0;
}

// Deletes the events of the range and moves later ones down by count: removing 3 measures from 4
// drops an event on 5 and moves one on 9 to 6.
void RemoveMeasureEventsRange(ScoreHandle score, int32_t first, int32_t count) {
  if (!score || count < 1) return;
  const uint32_t g = 'G';
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    // The G value of measure 0 is read before the deletion and written back afterwards, so the
    // score's first measure keeps it. A staff without one gets 0.
    const int32_t noted = first == 0 ? EventValue(staff, g, 0, nullptr) : 0;
    // In 64 bits: the range may reach past the 32-bit measures.
    const int64_t end = static_cast<int64_t>(first) + count;
    // Runs backwards, because a removal moves only the events behind it, which have already been
    // handled.
    for (int32_t i = CountStaffMeasureEvents(staff) - 1; i >= 0; --i) {
      StaffMeasureEvent& e = (*Events(staff))[i];
      if (e.measure >= first && e.measure < end) RemoveStaffMeasureEvent(staff, i);
      else if (e.measure >= end) e.measure = static_cast<int16_t>(e.measure - count);
    }
    if (first == 0) SetStaffMeasureEventRange(staff, g, 0, 0, noted);
  }
}

// Makes room for count measures at first: events from there on move up, then the new measures
// receive a G value.
void ShiftStaffMeasureEvents(ScoreHandle score, int32_t first, int32_t count) {
  if (!score || count < 1) return;
  const uint32_t g = 'G';
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    // In 64 bits: the shift may reach past the 32-bit measures.
    const int64_t end = static_cast<int64_t>(first) + count;
    for (int32_t i = 0; i < CountStaffMeasureEvents(staff); ++i) {
      StaffMeasureEvent& e = (*Events(staff))[i];
      if (e.measure >= first) e.measure = SaturateToInt16(static_cast<int64_t>(e.measure) + count);
    }
    int32_t value = 0;
    // The new measures copy the measure behind them, which stood at first before the shift. At the
    // score's end they copy the last old measure. The target count already includes the new ones:
    // 2 added at 10 make 12, so the value comes from 12 - 2 - 1 = 9.
    if (end < (*score)->targetMeasureCount) value = EventValue(staff, g, static_cast<int32_t>(end), nullptr);
    else if (first >= 1) value = EventValue(staff, g, (*score)->targetMeasureCount - count - 1, nullptr);
    SetStaffMeasureEventRange(staff, g, first, ClampToInt32(end - 1), value);
  }
}

void ValidateStaffMeasureEvents(ScoreHandle score) {
  if (!score) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    // Backwards for the same reason as in RemoveMeasureEventsRange: events not yet visited keep
    // their index.
    for (int32_t i = CountStaffMeasureEvents(staff) - 1; i >= 0; --i) {
      const StaffMeasureEvent& e = (*Events(staff))[i];
      if (e.measure < 0 || e.measure >= (*score)->targetMeasureCount) RemoveStaffMeasureEvent(staff, i);
    }
    // Called after the pruning, for each staff, even when no event was removed.
    ApplyVerseLineEvents(staff);
  }
}
