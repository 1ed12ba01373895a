/*
 * Converts chord symbols, chord grid bars, diagram dictionaries and staff chord diagrams between
 * big-endian score bytes and in-memory records. The chord record is the shared core: the grid,
 * dictionary and staff readers and writers nest it, and the file version passed down decides which
 * optional fields are present. A chord goes through ValidateChordRecord as soon as it is read.
 * Diagram ids come from one MD5 state, so each hash runs start, update and finish without another
 * between them. Reader and writer of a form must change together, since the field order exists
 * only in their code.
 */
#include "score/native/chord_blocks.h"

#include "score/score_host.h"

#include <algorithm>
#include <cstring>

#include "foundation/codecs/md5.h"
#include "score/score_handles.h"

namespace {

constexpr FourCharTag kGridTag = MakeTag("T193");
constexpr FourCharTag kDictionaryTag = MakeTag("T137");
constexpr int32_t kMaxNeckStrings = 16;

// A chord's flags byte: bit 0 literal, bits 1..6 the bass (0..4 in use),
// bit 7 a thirteenth. The kinds bytes keep the chord below its thirteenth (a
// C13 stores the kinds of C9), so a reader that takes bits 1..7 as the bass
// still reads that chord: a bass index of 64 or more moves no tone.
constexpr uint32_t kFlagsBassBits = 0x7E;
constexpr uint32_t kFlagsThirteenth = 0x80;

// Keeps the low 8 bits, so the wider writers pass values unmasked: PutU16 of 0x1234 gives 12 then
// 34, and a negative field cast to uint32_t keeps its two's complement low byte.
void PutU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v);
}
// Writes only the one-byte length form. ReadPString takes a length byte of 255 as the start of a
// 16-bit length, so limit has to stay below 255 for the text to read back.
void PutPString(std::vector<uint8_t>& out, const char* text, size_t limit) {
  size_t n = strnlen(text, limit);
  PutU8(out, static_cast<uint32_t>(n));
  out.insert(out.end(), text, text + n);
}

// A length byte, or 255 and a 16-bit length; at most size - 1 bytes are
// kept, the rest skipped.
bool ReadPString(ByteReader& in, char* out, size_t size) {
  uint8_t b = 0;
  if (!in.ReadU8(b)) return false;
  size_t length = b;
  if (b == 255) {
    uint16_t w = 0;
    if (!in.ReadU16BE(w)) return false;
    length = w;
  }
  // Checked for the whole length up front, so the copy below needs no check of its own.
  if (!in.CanRead(length)) return false;
  // size must be at least 1, or size - 1 wraps. With size 16 and a stored length of 20, 15 bytes
  // are kept, the terminator takes the last place and 5 bytes are skipped.
  size_t kept = std::min(length, size - 1);
  in.ReadBytes(out, kept);
  out[kept] = 0;
  return in.Skip(length - kept);
}
bool SkipPString(ByteReader& in) {
  // Large enough for any one-byte length; a longer string is cut to 255 bytes here, but
  // ReadPString still moves past all of it.
  char scratch[256];
  return ReadPString(in, scratch, sizeof scratch);
}

// The int8_t cast carries the sign into the 16-bit field: byte 0xFF becomes -1, not 255.
bool ReadI8(ByteReader& in, int16_t& v) {
  uint8_t b = 0;
  if (!in.ReadU8(b)) return false;
  v = static_cast<int8_t>(b);
  return true;
}

// u32 id (4000 reads as 0), a flag, and with flag 1 a neck definition,
// which joins the neck table through the engraving layer; without it the
// definition is only checked.
bool ReadNeckReference(ByteReader& in, uint32_t* neck) {
  if (auto read = ScoreEngraving().ReadScoreNeck) {
    // A stored neck has at most 16 strings: a wider one is a damaged file.
    ByteReader peek = in;
    // The look-ahead runs on a copy, so the installed reader still starts at the id. If the id or
    // flag can't be read, the check is passed over and the installed reader gives the answer.
    uint32_t id = 0;
    uint8_t flag = 0;
    if (peek.ReadU32BE(id) && peek.ReadU8(flag) && flag == 1) {
      for (int i = 0; i < 4; ++i)
        if (!SkipPString(peek)) return false;
      int16_t strings = 0;
      // Four bytes lie between the strings and the string count; the count is tested before the
      // engraving layer sees the definition.
      if (!peek.Skip(4) || !peek.ReadI16BE(strings) || strings < 0 || strings > kMaxNeckStrings) return false;
    }
    return read(in, neck);
  }
  uint32_t id = 0;
  uint8_t flag = 0;
  if (!in.ReadU32BE(id) || !in.ReadU8(flag)) return false;
  *neck = id == kKeyboardNeck ? 0 : id;
  // A flag other than 1 means the reference is the id alone, with no definition to step over.
  if (flag != 1) return true;
  for (int i = 0; i < 4; ++i)
    if (!SkipPString(in)) return false;
  int16_t strings = 0;
  if (!in.Skip(4) || !in.ReadI16BE(strings)) return false;
  if (strings < 0 || strings > kMaxNeckStrings) return false;
  // Six bytes per string: a neck of 6 strings skips 36 bytes, and the limit of 16 strings keeps
  // this at 96 at most.
  return in.Skip(static_cast<size_t>(strings) * 6);
}

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// The memset comes first because it also clears the text and neck; the fields set after it are
// those whose neutral value is assigned explicitly. Octave 4 is also what ReadChordRecordBlock
// uses for a stored octave of zero or less.
void ClearChord(ChordRecord* chord) {
  std::memset(chord, 0, sizeof *chord);
  chord->root = -1;
  chord->alteration = kAlterationNatural;
  chord->seventh = kChordKindNone;
  chord->ninth = kChordKindNone;
  chord->octave = 4;
}

void MakeEmptyGridChord(ChordRecord* chord) {
  ClearChord(chord);
  std::strcpy(chord->text, "...");
}

// Feeds one chord and its fingering to the running MD5, so the caller starts the digest before and
// finishes it after. Field order and widths define the ids: a change to either changes every id.
// Bass, octave and text are left out, so chords differing only in those share an id.
void HashChordAndFingering(const ChordRecord& chord, const char strings[6], int8_t baseFret, int8_t barreCount,
                           const DiagramBarre* barres) {
  uint8_t bytes[64];
  size_t n = 0;
  auto u8 = [&](uint32_t v) { bytes[n++] = static_cast<uint8_t>(v); };
  auto u16 = [&](int32_t v) {
    u8(static_cast<uint32_t>(v) >> 8);
    u8(static_cast<uint32_t>(v));
  };
  // Only the low 16 bits of the neck count: necks 5 and 0x10005 hash alike.
  u16(static_cast<int32_t>(chord.neck & 0xFFFF));
  u8(static_cast<uint8_t>(chord.root));
  u8(chord.alteration);
  u16(chord.third);
  u16(chord.seventh);
  u16(chord.fifth);
  u16(chord.ninth);
  u8(chord.literal);
  // Only a thirteenth adds a byte: every other chord keeps the id it always had.
  if (chord.thirteenth != kThirteenthNone) u8(chord.thirteenth);
  for (int i = 0; i < kDiagramStrings; ++i) u8(static_cast<uint8_t>(strings[i]));
  // Bounds the barres copied, which keeps the writes inside the 64-byte buffer whatever count the
  // record holds.
  int32_t count = std::clamp<int32_t>(barreCount, 0, kDiagramMaxBarres);
  u8(static_cast<uint8_t>(baseFret));
  u8(static_cast<uint8_t>(barreCount));
  for (int32_t i = 0; i < count; ++i) {
    u8(static_cast<uint8_t>(barres[i].fret));
    u8(static_cast<uint8_t>(barres[i].firstString));
    u8(static_cast<uint8_t>(barres[i].lastString));
  }
  Md5UpdateShared(bytes, n);
}

// Six string bytes, base fret, two bytes, an i8 barre count and barres.
// A barre count of 64 or more ends a dictionary (*ends set).
bool ReadFingering(ByteReader& in, char strings[6], int8_t* baseFret, uint8_t* flagA, uint8_t* flagB,
                   int8_t* barreCount, DiagramBarre* barres, bool* ends) {
  uint8_t b[6];
  uint8_t base = 0, count = 0;
  if (!in.ReadBytes(b, 6) || !in.ReadU8(base)) return false;
  std::memcpy(strings, b, 6);
  *baseFret = static_cast<int8_t>(base);
  // flagA and flagB are given together or not at all. A staff diagram passes null because its
  // stored fingering has no such bytes, and the barre count follows the base fret directly.
  if (flagA && (!in.ReadU8(*flagA) || !in.ReadU8(*flagB))) return false;
  if (!in.ReadU8(count)) return false;
  // Read as signed: 0x40 to 0x7F are 64 to 127 and end a dictionary, while 0x80 to 0xFF are
  // negative and become zero barres below.
  int32_t stored = static_cast<int8_t>(count);
  // At this point the strings and base fret are already overwritten, but the barre count and
  // barres are untouched, so a caller that goes on must treat the count itself.
  if (stored >= 64) {
    *ends = true;
    return true;
  }
  stored = std::max(stored, 0);  // a negative count reads no barre
  if (!in.CanRead(static_cast<size_t>(stored), 3)) return false;
  int32_t kept = std::min(stored, kDiagramMaxBarres);
  // Every stored barre is consumed, though only the first kept ones are stored; stopping early
  // would leave the reader inside the fingering and misread what follows.
  for (int32_t i = 0; i < stored; ++i) {
    uint8_t v[3] = {0, 0, 0};
    in.ReadBytes(v, 3);
    if (i < kept) barres[i] = {static_cast<int8_t>(v[0]), static_cast<int8_t>(v[1]), static_cast<int8_t>(v[2])};
  }
  *barreCount = static_cast<int8_t>(kept);
  return true;
}

void WriteFingering(std::vector<uint8_t>& out, const char strings[6], int8_t baseFret, const uint8_t* flags,
                    int8_t barreCount, const DiagramBarre* barres) {
  for (int i = 0; i < 6; ++i) PutU8(out, static_cast<uint8_t>(strings[i]));
  PutU8(out, static_cast<uint8_t>(baseFret));
  // Null flags leave the two bytes out, which matches ReadFingering called with a null flagA.
  if (flags) {
    PutU8(out, flags[0]);
    PutU8(out, flags[1]);
  }
  // The count byte is the clamped number, so it agrees with the barres that follow and can't be
  // taken for a negative count.
  int32_t count = std::clamp<int32_t>(barreCount, 0, kDiagramMaxBarres);
  PutU8(out, static_cast<uint8_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    PutU8(out, static_cast<uint8_t>(barres[i].fret));
    PutU8(out, static_cast<uint8_t>(barres[i].firstString));
    PutU8(out, static_cast<uint8_t>(barres[i].lastString));
  }
}

}  // namespace

// The function-local static is built on first use, so a table can be installed during static
// initialisation of another source file.
InstalledTable<ChordBlockProcs>& ChordBlockTable() {
  static InstalledTable<ChordBlockProcs> table;
  return table;
}

void ValidateChordRecord(ChordRecord* chord) {
  // Ends the text before anything else, since a chord found invalid is shown by it.
  chord->text[sizeof chord->text - 1] = 0;
  // A seventh of 1 lies inside -2..2 but is not a valid kind, hence the separate test; -2, -1, 0
  // and 2 pass.
  bool valid = InRange(chord->root, -1, 6) && InRange(chord->alteration, 0, 5) && InRange(chord->third, -1, 2) &&
               InRange(chord->seventh, -2, 2) && chord->seventh != 1 && InRange(chord->fifth, -1, 2) &&
               InRange(chord->ninth, -1, 2) && InRange(chord->bass, 0, 4) &&
               InRange(chord->thirteenth, kThirteenthNone, kThirteenthNatural);
  if (valid) return;
  // Only the bad fields are replaced. A chord with root 9 and a valid third becomes literal with
  // root -1 and keeps its third.
  chord->literal = 1;
  if (!InRange(chord->root, -1, 6)) chord->root = -1;
  if (!InRange(chord->alteration, 0, 5)) chord->alteration = kAlterationNatural;
  if (!InRange(chord->third, -1, 2)) chord->third = kThirdMajor;
  if (!InRange(chord->seventh, -2, 2) || chord->seventh == 1) chord->seventh = kChordKindNone;
  if (!InRange(chord->fifth, -1, 2)) chord->fifth = kFifthPerfect;
  if (!InRange(chord->ninth, -1, 2)) chord->ninth = kChordKindNone;
  if (!InRange(chord->bass, 0, 4)) chord->bass = 0;
  if (!InRange(chord->thirteenth, kThirteenthNone, kThirteenthNatural)) chord->thirteenth = kThirteenthNone;
}

bool ReadChordRecordBlock(ByteReader& in, uint16_t version, ChordRecord* chord) {
  ClearChord(chord);
  // Remembered so that a failed read puts the reader back at the block's first byte.
  size_t start = in.Position();
  bool ok = true;
  if (version >= 2336) {
    ok = ReadNeckReference(in, &chord->neck);
  } else if (version >= 1297) {
    // Versions 1297 to 2335 hold a bare 16-bit neck; older ones hold none and the neck stays 0
    // from ClearChord.
    int16_t neck = 0;
    ok = in.ReadI16BE(neck);
    chord->neck = static_cast<uint32_t>(neck);
  }
  uint8_t root = 0, alteration = 0, flags = 0;
  int16_t third = 0, seventh = 0, fifth = 0, ninth = 0, octave = 0;
  // The chain stops at the first failed read. The numbers go to locals, but the text goes straight
  // into the chord, which is why the failure path clears it again.
  ok = ok && in.ReadU8(root) && in.ReadU8(alteration) && ReadI8(in, third) && ReadI8(in, seventh) &&
       ReadI8(in, fifth) && ReadI8(in, ninth) && in.ReadU8(flags) && ReadI8(in, octave) &&
       ReadPString(in, chord->text, sizeof chord->text);
  if (!ok) {
    in.Seek(start);
    ClearChord(chord);
    return false;
  }
  chord->root = static_cast<int8_t>(root);
  chord->alteration = alteration;
  chord->third = third;
  chord->seventh = seventh;
  chord->fifth = fifth;
  chord->ninth = ninth;
  // Flags 0x8B give literal 1, bass (0x8B & 0x7E) >> 1 = 5 and a thirteenth. Bass 5 is out of
  // range, so ValidateChordRecord then sets it to 0.
  chord->literal = flags & 1;
  chord->bass = static_cast<int16_t>((flags & kFlagsBassBits) >> 1);
  chord->thirteenth = (flags & kFlagsThirteenth) ? kThirteenthNatural : kThirteenthNone;
  chord->octave = octave > 0 ? octave : 4;
  ValidateChordRecord(chord);
  return true;
}

void WriteChordRecordBlock(std::vector<uint8_t>& out, uint16_t version, const ChordRecord& chord) {
  if (version >= 2336) {
    // The neck goes out by id only; the zero flag tells the reader that no definition follows.
    PutU32(out, chord.neck);
    PutU8(out, 0);
  } else if (version >= 1297) {
    PutU16(out, chord.neck);
  }
  PutU8(out, static_cast<uint8_t>(chord.root));
  PutU8(out, chord.alteration);
  PutU8(out, static_cast<uint8_t>(chord.third));
  PutU8(out, static_cast<uint8_t>(chord.seventh));
  PutU8(out, static_cast<uint8_t>(chord.fifth));
  PutU8(out, static_cast<uint8_t>(chord.ninth));
  // Mirror of the reader's unpacking: literal 1, bass 2 and a thirteenth give 1 | 4 | 0x80 = 0x85.
  // The mask keeps a large bass out of the thirteenth bit.
  PutU8(out, (chord.literal & 1) | ((static_cast<uint32_t>(chord.bass) << 1) & kFlagsBassBits) |
                 (chord.thirteenth != kThirteenthNone ? kFlagsThirteenth : 0u));
  PutU8(out, static_cast<uint8_t>(chord.octave));
  PutPString(out, chord.text, sizeof chord.text - 1);
}

bool ReadChordGridBar(ByteReader& in, uint16_t version, ChordGridBar* bar) {
  std::memset(bar, 0, sizeof *bar);
  // All slots are filled first, so those beyond the stored count, and the only chord of a bar with
  // count 0, show "...".
  for (ChordRecord& chord : bar->chords) MakeEmptyGridChord(&chord);
  bar->chordCount = 1;
  uint8_t count = 0;
  if (!in.ReadU8(count)) return false;
  if (count == 0) return true;
  for (int32_t i = 0; i < count; ++i) {
    // With too many chords each read overwrites slot 0, so the last one stays, and the reader
    // still ends after the bar.
    int32_t slot = count <= kChordGridSlots ? i : 0;
    if (!ReadChordRecordBlock(in, version, &bar->chords[slot])) return false;
  }
  bar->chordCount = static_cast<int8_t>(count <= kChordGridSlots ? count : 1);
  return true;
}

void WriteChordGridBar(std::vector<uint8_t>& out, uint16_t version, const ChordGridBar& bar) {
  // The lower limit of 1 means a bar is never written in the count 0 form.
  int32_t count = std::clamp<int32_t>(bar.chordCount, 1, kChordGridSlots);
  PutU8(out, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) WriteChordRecordBlock(out, version, bar.chords[i]);
}

bool ReadChordGridBlock(ByteReader& in, uint16_t version, ChordGridBar*** grid, int16_t* count) {
  *grid = nullptr;
  *count = 0;
  uint16_t stored = 0;
  // This bounds the allocation by the data: a count larger than the bytes left fails before a
  // handle is made.
  if (!in.ReadU16BE(stored) || !in.CanRead(stored, 1)) return false;  // a bar takes at least a byte
  int32_t kept = std::min<int32_t>(stored, kMaxChordGridBarsInScore);
  ChordGridBar** bars = NewRecordHandle<ChordGridBar>(kept, kGridTag);
  if (!bars && kept > 0) return false;
  // Takes the bars beyond the limit, which must still be parsed because their lengths vary.
  ChordGridBar scratch;
  for (int32_t i = 0; i < stored; ++i) {
    ChordGridBar* bar = i < kept ? &(*bars)[i] : &scratch;
    if (!ReadChordGridBar(in, version, bar)) {
      // The caller gets the handle only on full success, so a damaged bar has to release it here.
      DisposeRecordHandle(bars);
      return false;
    }
  }
  *grid = bars;
  *count = static_cast<int16_t>(kept);
  return true;
}

void WriteChordGridBlock(std::vector<uint8_t>& out, uint16_t version, const ChordGridBar* bars, int32_t count) {
  PutU16(out, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) WriteChordGridBar(out, version, bars[i]);
}

bool ReadDiagramDictionaryBlock(ByteReader& in, DiagramDictionary* dictionary, uint8_t* storedLanguage) {
  *dictionary = nullptr;
  *storedLanguage = kStoredLetterNames;
  uint16_t format = 0, count = 0;
  uint8_t language = 0;
  if (!in.ReadU16BE(format)) return false;
  // The format code is not itself the version: 257 selects the layout of version 1297 and 512 that
  // of 2336.
  uint16_t version = format == kDictionaryFormat256   ? 256
                     : format == kDictionaryFormat257 ? 1297
                     : format == kDictionaryFormat512 ? 2336
                                                      : 0;
  if (version == 0) return true;  // unknown format: no dictionary, nothing more stored
  if (!in.ReadU16BE(count) || !in.Skip(1) || !in.ReadU8(language)) return false;
  // Entries are gathered first: a dictionary may end before its count.
  std::vector<DiagramEntry> read;
  for (int32_t i = 0; i < count; ++i) {
    DiagramEntry entry{};
    bool ends = false;
    uint8_t flags[2] = {0, 0};
    if (!ReadChordRecordBlock(in, version, &entry.chord) ||
        !ReadFingering(in, entry.strings, &entry.baseFret, &flags[0], &flags[1], &entry.barreCount, entry.barres,
                       &ends))
      return false;
    // The entry that carries the ending count is dropped, chord included; the end mark is still
    // read after it.
    if (ends) break;
    entry.preferred = flags[0];
    entry.movable = flags[1];
    // Hashed once chord and fingering are complete. The preferred and movable bytes are not part
    // of the id.
    entry.id = HashDiagramEntry(&entry);
    read.push_back(entry);
  }
  uint16_t endMark = 0;
  if (!in.ReadU16BE(endMark)) return false;
  if (endMark != kDictionaryEndMark) return true;
  DiagramDictionary entries = NewRecordHandle<DiagramEntry>(static_cast<int32_t>(read.size()), kDictionaryTag);
  if (!entries) return false;
  // An empty dictionary still gets a handle, but there is nothing to copy, and data() of an empty
  // vector may be null.
  if (!read.empty()) std::memcpy(*entries, read.data(), read.size() * sizeof(DiagramEntry));
  *dictionary = entries;
  *storedLanguage = language;
  return true;
}

void WriteDiagramDictionaryBlock(std::vector<uint8_t>& out, uint16_t formatCode, uint8_t language,
                                 const DiagramEntry* entries, int32_t count) {
  // A code other than 256 and 257 gets its entries in the 2336 layout.
  uint16_t version = formatCode == kDictionaryFormat256 ? 256 : formatCode == kDictionaryFormat257 ? 1297 : 2336;
  PutU16(out, formatCode);
  PutU16(out, static_cast<uint32_t>(count));
  PutU8(out, 0);
  PutU8(out, language);
  for (int32_t i = 0; i < count; ++i) {
    const DiagramEntry& e = entries[i];
    WriteChordRecordBlock(out, version, e.chord);
    uint8_t flags[2] = {e.preferred, e.movable};
    WriteFingering(out, e.strings, e.baseFret, flags, e.barreCount, e.barres);
  }
  // Needed even for an empty dictionary: without it the reader discards what it read.
  PutU16(out, kDictionaryEndMark);
}

bool ReadStaffChordDiagramBlock(ByteReader& in, uint16_t version, StaffChordDiagram* diagram) {
  std::memset(diagram, 0, sizeof *diagram);
  diagram->dictionaryIndex = -1;
  size_t start = in.Position();
  // Puts back both the reader's position and the cleared diagram, with index -1 because 0 would be
  // a real index.
  auto fail = [&] {
    in.Seek(start);
    std::memset(diagram, 0, sizeof *diagram);
    diagram->dictionaryIndex = -1;
    return false;
  };
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  if (!ReadChordRecordBlock(in, version, &diagram->chord) || !in.ReadI32BE(left) || !in.ReadI32BE(top) ||
      !in.ReadI32BE(right) || !in.ReadI32BE(bottom))
    return fail();
  if (version >= 2048) {
    uint16_t h = 0, v = 0;
    if (!in.ReadU16BE(h) || !in.ReadU16BE(v)) return fail();
    diagram->offsets[0] = static_cast<int16_t>(h);
    diagram->offsets[1] = static_cast<int16_t>(v);
  }
  uint16_t stored = 0;
  uint8_t style = 0, flag = 0;
  if (!in.ReadU16BE(stored) || !in.ReadU8(style)) return fail();
  diagram->storedValue = static_cast<int16_t>(stored);
  diagram->style = style;
  if (version >= 515) {
    // Each parameter is a single byte in the file, widened to 16 bits in the record.
    for (uint16_t& p : diagram->params) {
      uint8_t b = 0;
      if (!in.ReadU8(b)) return fail();
      p = b;
    }
    if (!in.ReadU8(flag)) return fail();
  }
  // Before version 515 no flag is stored, so it stays 0 and the box counts as ticks.
  diagram->byPosition = flag ? 1 : 0;
  // Old files kept ticks in 1/420 units and positions in whole points.
  int64_t scale = 1;
  // Only left and right are scaled. In version 700 a stored tick of 4 becomes 1680; in version
  // 1000 a position of 10 points becomes 320.
  if (!flag && version < 800) scale = 420;
  else if (flag && version < 1297) scale = 32;
  auto scaled = [&](int32_t v) {
    // Multiplied in 64 bits, then clamped: 10,000,000 * 420 is 4,200,000,000, beyond int32_t, and
    // becomes INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * scale, INT32_MIN, INT32_MAX));
  };
  diagram->box = {scaled(left), scaled(right), top, bottom};
  if (version >= 1872 && !in.ReadU32BE(diagram->hidden)) return fail();
  if (version >= 2336) {
    bool ends = false;
    DiagramFingering& f = diagram->fingering;
    if (!ReadFingering(in, f.strings, &f.baseFret, nullptr, nullptr, &f.barreCount, f.barres, &ends)) return fail();
    if (ends) f.barreCount = 0;  // no dictionary to end here: such a count reads no barre
    diagram->hasFingering = 1;
  }
  // Last, because it covers the fingering. Before version 2336 that is all zero, so filling it in
  // later changes the hash.
  diagram->id = HashStaffChordDiagram(diagram);
  return true;
}

void WriteStaffChordDiagramBlock(std::vector<uint8_t>& out, uint16_t version, const StaffChordDiagram& diagram) {
  WriteChordRecordBlock(out, version, diagram.chord);
  // Stored as left, top, right, bottom, unlike the record's order, and unscaled: for versions
  // whose positions the reader multiplies, the box must already be in the old units.
  PutU32(out, static_cast<uint32_t>(diagram.box.left));
  PutU32(out, static_cast<uint32_t>(diagram.box.top));
  PutU32(out, static_cast<uint32_t>(diagram.box.right));
  PutU32(out, static_cast<uint32_t>(diagram.box.bottom));
  if (version >= 2048) {
    PutU16(out, static_cast<uint16_t>(diagram.offsets[0]));
    PutU16(out, static_cast<uint16_t>(diagram.offsets[1]));
  }
  PutU16(out, static_cast<uint16_t>(diagram.storedValue));
  PutU8(out, diagram.style);
  if (version >= 515) {
    for (uint16_t p : diagram.params) PutU8(out, p);
    PutU8(out, diagram.byPosition);
  }
  if (version >= 1872) PutU32(out, diagram.hidden);
  if (version >= 2336) {
    const DiagramFingering& f = diagram.fingering;
    WriteFingering(out, f.strings, f.baseFret, nullptr, f.barreCount, f.barres);
  }
}

uint32_t HashDiagramEntry(const DiagramEntry* entry) {
  // Entry and staff diagram share HashChordAndFingering, so the same chord and fingering give the
  // same id in both, which lets a diagram be matched to its dictionary entry.
  Md5Init();
  HashChordAndFingering(entry->chord, entry->strings, entry->baseFret, entry->barreCount, entry->barres);
  return Md5FinalFold32();
}

uint32_t HashStaffChordDiagram(const StaffChordDiagram* diagram) {
  Md5Init();
  const DiagramFingering& f = diagram->fingering;
  HashChordAndFingering(diagram->chord, f.strings, f.baseFret, f.barreCount, f.barres);
  return Md5FinalFold32();
}
