/*
 * Checks how chord symbols, chord grids, diagram dictionaries and staff chord diagrams are read
 * from and written to big-endian native blocks whose layout depends on a version or format number.
 * Hand-built bytes pin down the stored layout, and round trips then check that writer and reader
 * agree. Blocks cut short must be refused, while odd field values are mostly repaired and read on.
 * Chords are the shared part: grids, dictionaries and staff diagrams each hold them. The last
 * tests cover the content id that a dictionary entry and a staff diagram have in common.
 */
#include "score/native/chord_blocks.h"

#include "score/score_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/codecs/md5.h"
#include "score/objects/chord_storage.h"
#include "score/native_block_bytes.h"
#include "score/score_handles.h"

namespace {

// The kinds come in stored order: third, seventh, fifth, ninth. Fields without a parameter keep
// what ClearChordRecord gave them. The text is copied without a length check, so it must fit the
// field, which holds 31 characters and a zero.
ChordRecord MakeChord(const char* text, int8_t root, int16_t third, int16_t seventh, int16_t fifth, int16_t ninth) {
  ChordRecord c;
  ClearChordRecord(&c);
  std::strcpy(c.text, text);
  c.root = root;
  c.third = third;
  c.seventh = seventh;
  c.fifth = fifth;
  c.ninth = ninth;
  return c;
}

// Compares field by field, and the text up to its zero, so bytes behind the terminator don't make
// two equal chords differ.
bool SameChord(const ChordRecord& a, const ChordRecord& b) {
  return std::strcmp(a.text, b.text) == 0 && a.neck == b.neck && a.root == b.root && a.alteration == b.alteration &&
         a.third == b.third && a.seventh == b.seventh && a.fifth == b.fifth && a.ninth == b.ninth &&
         a.literal == b.literal && a.octave == b.octave && a.bass == b.bass && a.thirteenth == b.thirteenth;
}

// Written by hand from the layout: neck reference (u32, flag), root,
// alteration, third, seventh, fifth, ninth, flags (literal, bass << 1),
// octave, text.
NativeBytes StoredChord(uint32_t neck, uint8_t root, uint8_t third, uint8_t flags, uint8_t octave, const char* text) {
  // The bytes not taken from parameters are fixed: alteration 3 reads as flat, 0xFF as -1 for
  // seventh and fifth, and 2 as no ninth.
  NativeBytes b;
  b.U32(neck).U8(0).U8(root).U8(3).U8(third).U8(0xFF).U8(0xFF).U8(2).U8(flags).U8(octave).PStr(text);
  return b;
}

TEST(ChordBlocks, StoredChordFieldsReadFromHandWrittenBytes) {
  // Flags 0x02 have bit 0 clear, so the chord is not literal, and 0x02 >> 1 gives bass 1.
  NativeBytes b = StoredChord(4000, 6, 0xFF, 0x02, 0, "Bbm7-5/Db");
  ByteReader in(b.Bytes().data(), b.Size());
  ChordRecord c;
  ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &c));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(0u, c.neck);  // the keyboard's id reads as 0 here
  EXPECT_EQ(6, c.root);
  EXPECT_EQ(kAlterationFlat, c.alteration);
  EXPECT_EQ(kThirdMinor, c.third);
  EXPECT_EQ(kSeventhMinor, c.seventh);
  EXPECT_EQ(kFifthDiminished, c.fifth);
  EXPECT_EQ(kChordKindNone, c.ninth);
  EXPECT_EQ(1, c.bass);
  EXPECT_EQ(0, c.literal);
  EXPECT_EQ(4, c.octave);  // 0 and below read as 4
  EXPECT_STREQ("Bbm7-5/Db", c.text);
}

TEST(ChordBlocks, OutOfRangeFieldsMakeTheChordLiteral) {
  struct Case {
    const char* what;
    uint8_t root, third, flags;
    int8_t expectedRoot;
  } cases[] = {
      {"root 9", 9, 0, 0, -1},
      {"third 5", 1, 5, 0, 1},
      {"bass 9", 1, 0, 9 << 1, 1},
  };
  // A bad field doesn't fail the read. It is brought back into range, the chord is marked literal
  // and its text is kept, so the chord can still be shown as typed.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NativeBytes b = StoredChord(0, k.root, k.third, k.flags, 4, "odd");
    ByteReader in(b.Bytes().data(), b.Size());
    ChordRecord c;
    ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &c));
    EXPECT_EQ(1, c.literal);
    EXPECT_EQ(k.expectedRoot, c.root);
    EXPECT_TRUE(c.third >= -1 && c.third <= 2);
    EXPECT_TRUE(c.bass >= 0 && c.bass <= 4);
    EXPECT_STREQ("odd", c.text);
  }
  // A text longer than the field keeps 31 bytes; the rest is skipped.
  NativeBytes b = StoredChord(0, 0, 0, 0, 4, "0123456789012345678901234567890123456789");
  // A marker right behind the 40-character text. A reader that stopped after the 31 bytes it keeps
  // would find the character '1' here instead of 0x77.
  b.U8(0x77);
  ByteReader in(b.Bytes().data(), b.Size());
  ChordRecord c;
  ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &c));
  EXPECT_EQ(31u, std::strlen(c.text));
  uint8_t next = 0;
  ASSERT_TRUE(in.ReadU8(next));
  EXPECT_EQ(0x77, next);
}

TEST(ChordBlocks, ChordsRoundTripAtEachLayout) {
  ChordRecord c = MakeChord("F#7(b9)", 3, 0, -1, 0, -1);
  c.alteration = kAlterationSharp;
  c.octave = 3;
  c.bass = 2;
  c.neck = 4100;
  // The version is not stored in the block, so the same number has to be given to the writer and
  // the reader.
  for (uint16_t version : {256, 1297, 2336, 39184}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> out;
    WriteChordRecordBlock(out, version, c);
    ByteReader in(out.data(), out.size());
    ChordRecord back;
    ASSERT_TRUE(ReadChordRecordBlock(in, version, &back));
    EXPECT_TRUE(in.AtEnd());
    ChordRecord expected = c;
    // Layouts before 1297 don't keep the neck, so 4100 comes back as 0 at version 256; the other
    // fields survive at each version.
    if (version < 1297) expected.neck = 0;
    EXPECT_TRUE(SameChord(expected, back));
    // Every cut of the block fails cleanly and leaves the cursor.
    for (size_t cut = 0; cut < out.size(); ++cut) {
      ByteReader part(out.data(), cut);
      EXPECT_FALSE(ReadChordRecordBlock(part, version, &back)) << cut;
      EXPECT_EQ(0u, part.Position());
    }
  }
}

// A thirteenth is bit 7 of the flags byte; the kinds bytes hold the ninth
// chord below it, which is what a reader that knows no thirteenth gets.
TEST(ChordBlocks, ThirteenthsTakeTheTopBitOfTheFlags) {
  struct Case {
    const char* what;
    uint8_t flags;
    uint8_t thirteenth;
    int16_t bass;
    uint8_t literal;
  } cases[] = {
      {"a thirteenth", 0x80, kThirteenthNatural, 0, 0},
      {"a thirteenth over its seventh", 0x80 | (3 << 1), kThirteenthNatural, 3, 0},
      {"a typed thirteenth of the older layout: literal, no thirteenth", 0x01, kThirteenthNone, 0, 1},
      {"a bass past the ninth stays an error", 0x80 | (5 << 1), kThirteenthNatural, 0, 1},
  };
  // The flags byte splits into literal in bit 0, bass above it and the thirteenth in bit 7. For
  // example 0x80 | (3 << 1) is 0x86: bass 3 with a thirteenth. With 5 << 1 the bass is past its
  // limit of 4, so it reads as 0 and the chord turns literal, but the thirteenth stays.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NativeBytes b;
    b.U32(0).U8(0).U8(0).U8(2).U8(0).U8(0xFF).U8(0).U8(0).U8(k.flags).U8(4).PStr("C13");
    ByteReader in(b.Bytes().data(), b.Size());
    ChordRecord c;
    ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &c));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(k.thirteenth, c.thirteenth);
    EXPECT_EQ(k.bass, c.bass);
    EXPECT_EQ(k.literal, c.literal);
    EXPECT_EQ(kSeventhMinor, c.seventh);
    EXPECT_EQ(kNinthNatural, c.ninth);
  }
  ChordRecord c13 = MakeChord("C13/E", 0, 0, kSeventhMinor, 0, kNinthNatural);
  c13.thirteenth = kThirteenthNatural;
  c13.bass = 1;
  std::vector<uint8_t> out;
  WriteChordRecordBlock(out, 2336, c13);
  // neck (5 bytes), root, alteration, the four kinds, flags, octave, text.
  ASSERT_GE(out.size(), 12u);
  // The five neck bytes are skipped. What follows is root 0, alteration 2, third 0, seventh 0xFF
  // for -1, fifth 0, ninth 0, then flags 0x82 for the thirteenth with bass 1, and octave 4.
  EXPECT_EQ((std::vector<uint8_t>{0, 2, 0, 0xFF, 0, 0, 0x80 | (1 << 1), 4}),
            std::vector<uint8_t>(out.begin() + 5, out.begin() + 13));
  ByteReader in(out.data(), out.size());
  ChordRecord back;
  ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &back));
  EXPECT_TRUE(SameChord(c13, back));
}

TEST(ChordBlocks, NeckDefinitionsAreSkippedAndBounded) {
  // The 1 after the neck id says that a definition follows: four strings and three 16-bit numbers,
  // the last of which counts items of six bytes, here 2 * 6 = 12. The chord's own fields start
  // after that.
  NativeBytes ok;
  ok.U32(12).U8(1).PStr("Lute").PStr("").PStr("").PStr("").U16(0).U16(0).U16(2).Fill(12, 0);
  ok.U8(0).U8(2).U8(0).U8(0).U8(0).U8(2).U8(0).U8(4).PStr("C");
  ByteReader in(ok.Bytes().data(), ok.Size());
  ChordRecord c;
  ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &c));
  EXPECT_EQ(12u, c.neck);
  EXPECT_STREQ("C", c.text);
  NativeBytes wide;
  // All 17 * 6 bytes are present, so this read is refused for the count itself and not for running
  // out of data.
  wide.U32(12).U8(1).PStr("").PStr("").PStr("").PStr("").U16(0).U16(0).U16(17).Fill(17 * 6, 0);
  wide.U8(0).U8(2).U8(0).U8(0).U8(0).U8(2).U8(0).U8(4).PStr("C");
  ByteReader tooWide(wide.Bytes().data(), wide.Size());
  EXPECT_FALSE(ReadChordRecordBlock(tooWide, 2336, &c));
}

// With the neck table's reader installed, the stored definition is handed
// to it whole and the chord record goes on after it; a damaged one is
// refused before it reaches the table.
std::vector<uint8_t>& HandedNeck() {
  // RecordNeck is a plain function with no object to keep results in, so it leaves the bytes here
  // for the test. They outlive a read, which is why the test clears them before each one.
  static std::vector<uint8_t> bytes;
  return bytes;
}
// Stands in for the neck table's reader. It is called with the cursor on the neck id and must
// leave it on the chord's root, or the chord fields would be read from the wrong place.
bool RecordNeck(ByteReader& in, uint32_t* neck) {
  uint32_t id = 0;
  if (!in.ReadU32BE(id)) return false;
  *neck = id + 1;  // shows that the table's answer is the one kept
  // Ten bytes are the eight from root to octave plus "C" with its length byte. This holds as long
  // as the block ends with exactly that chord.
  const size_t rest = in.Remaining() - 10;  // the chord fields and "C" that follow
  // Starts four bytes back to take in the id that was just read.
  HandedNeck().assign(in.Cursor() - 4, in.Cursor() + rest);
  return in.Skip(rest);
}

TEST(ChordBlocks, StoredNecksGoToTheNeckTable) {
  ScoreEngravingProcs procs;
  procs.ReadScoreNeck = RecordNeck;
  ScopedScoreEngraving engraving(procs);
  // Built apart from the chord fields so that the bytes handed over can be compared with exactly
  // this part.
  NativeBytes neck;
  neck.U32(12).U8(1).PStr("Lute").PStr("").PStr("").PStr("").U16(0).U16(0).U16(2).Fill(12, 0);
  NativeBytes ok = neck;
  ok.U8(0).U8(2).U8(0).U8(0).U8(0).U8(2).U8(0).U8(4).PStr("C");
  ByteReader in(ok.Bytes().data(), ok.Size());
  ChordRecord c;
  HandedNeck().clear();
  ASSERT_TRUE(ReadChordRecordBlock(in, 2336, &c));
  // Stored id 12 plus the 1 that RecordNeck adds.
  EXPECT_EQ(13u, c.neck);
  EXPECT_EQ(HandedNeck(), neck.Bytes());
  EXPECT_STREQ("C", c.text);
  NativeBytes wide;
  wide.U32(12).U8(1).PStr("").PStr("").PStr("").PStr("").U16(0).U16(0).U16(17).Fill(17 * 6, 0);
  wide.U8(0).U8(2).U8(0).U8(0).U8(0).U8(2).U8(0).U8(4).PStr("C");
  ByteReader tooWide(wide.Bytes().data(), wide.Size());
  // The read above filled the buffer; without this the check for an empty one could not show that
  // the table was left alone.
  HandedNeck().clear();
  EXPECT_FALSE(ReadChordRecordBlock(tooWide, 2336, &c));
  EXPECT_TRUE(HandedNeck().empty());
}

TEST(ChordBlocks, GridBarsKeepTheirCountsAsStored) {
  NativeBytes grid;
  // A grid is a 16-bit bar count, then for each bar a one-byte chord count and that many chords.
  grid.U16(3);
  grid.U8(0);  // one empty slot
  grid.U8(2);
  for (const char* t : {"A", "B"}) grid.Raw(StoredChord(0, 5, 0, 0, 4, t).Bytes());
  grid.U8(20);  // more than 16: each read into the first slot
  for (int i = 0; i < 20; ++i) grid.Raw(StoredChord(0, 1, 0, 0, 4, i == 19 ? "last" : "x").Bytes());
  ByteReader in(grid.Bytes().data(), grid.Size());
  ChordGridBar** bars = nullptr;
  int16_t count = 0;
  ASSERT_TRUE(ReadChordGridBlock(in, 2336, &bars, &count));
  ASSERT_EQ(3, count);
  // A stored count of 0 still gives one slot, holding "..." with root -1, so a bar that has been
  // read has at least one chord.
  EXPECT_EQ(1, (*bars)[0].chordCount);
  EXPECT_STREQ("...", (*bars)[0].chords[0].text);
  EXPECT_EQ(-1, (*bars)[0].chords[0].root);
  EXPECT_EQ(2, (*bars)[1].chordCount);
  EXPECT_STREQ("B", (*bars)[1].chords[1].text);
  // The 20 chords are all consumed, each overwriting the one before in slot 0, so "last" is what
  // remains and the count becomes 1.
  EXPECT_EQ(1, (*bars)[2].chordCount);
  EXPECT_STREQ("last", (*bars)[2].chords[0].text);

  std::vector<uint8_t> out;
  // Writes the bars as they were repaired, not as first stored, so the second read must match bars
  // and not the hand-made bytes.
  WriteChordGridBlock(out, 2336, *bars, count);
  ByteReader again(out.data(), out.size());
  ChordGridBar** back = nullptr;
  ASSERT_TRUE(ReadChordGridBlock(again, 2336, &back, &count));
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < (*bars)[b].chordCount; ++i) EXPECT_TRUE(SameChord((*bars)[b].chords[i], (*back)[b].chords[i]));
  // A successful read hands over a handle that the caller has to dispose of. The failing reads
  // below set back to null, so they leave nothing to free.
  DisposeRecordHandle(back);
  for (size_t cut = 0; cut + 1 < grid.Size(); cut += 7) {
    ByteReader part(grid.Bytes().data(), cut);
    EXPECT_FALSE(ReadChordGridBlock(part, 2336, &back, &count)) << cut;
    EXPECT_EQ(nullptr, back);
  }
  // A count far beyond the bytes is refused before anything is allocated.
  NativeBytes huge;
  // 60000 bars are announced, but a single byte follows.
  huge.U16(60000).U8(0);
  ByteReader h(huge.Bytes().data(), huge.Size());
  EXPECT_FALSE(ReadChordGridBlock(h, 2336, &back, &count));
  DisposeRecordHandle(bars);
}

// The strings field is six characters with no closing zero, hence memcpy. Each barre starts with
// its fret and ends with its last string. The array takes five barres, so callers must not pass
// more. The id is not set here.
DiagramEntry Entry(const char* text, int8_t root, int8_t baseFret, std::vector<DiagramBarre> barres) {
  DiagramEntry e{};
  e.chord = MakeChord(text, root, 0, kChordKindNone, 0, kChordKindNone);
  std::memcpy(e.strings, "X 0  0", 6);
  e.baseFret = baseFret;
  e.movable = 1;
  e.barreCount = static_cast<int8_t>(barres.size());
  for (size_t i = 0; i < barres.size(); ++i) e.barres[i] = barres[i];
  return e;
}

TEST(ChordBlocks, DictionaryRoundTripsAndComputesIds) {
  std::vector<DiagramEntry> entries = {Entry("C", 0, 3, {{0, 1, 5}, {2, 2, 4}}), Entry("G", 4, 1, {})};
  entries[1].preferred = 1;
  entries[1].chord.neck = kKeyboardNeck;
  for (uint16_t format : {kDictionaryFormat256, kDictionaryFormat257, kDictionaryFormat512}) {
    SCOPED_TRACE(format);
    std::vector<uint8_t> out;
    WriteDiagramDictionaryBlock(out, format, kStoredLetterNames, entries.data(), 2);
    ByteReader in(out.data(), out.size());
    DiagramDictionary d = nullptr;
    // 9 is a value that was not written, so a reader that forgot to store the language would be
    // noticed.
    uint8_t language = 9;
    ASSERT_TRUE(ReadDiagramDictionaryBlock(in, &d, &language));
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(2, RecordCount(d));
    EXPECT_EQ(kStoredLetterNames, language);
    const DiagramEntry& c = (*d)[0];
    EXPECT_EQ(3, c.baseFret);
    EXPECT_EQ(2, c.barreCount);
    EXPECT_EQ(2, c.barres[1].fret);
    EXPECT_EQ(0, std::memcmp("X 0  0", c.strings, 6));
    EXPECT_EQ(1, c.movable);
    EXPECT_EQ(1, (*d)[1].preferred);
    // Of the three formats, 257 is the one that brings the neck back; in the other two the
    // keyboard neck reads as 0.
    EXPECT_EQ(format == kDictionaryFormat257 ? kKeyboardNeck : 0u, (*d)[1].chord.neck);
    // Entry set no id, so the reader must have worked it out from the content.
    EXPECT_EQ(HashDiagramEntry(&c), c.id);
    EXPECT_NE(c.id, (*d)[1].id);
    DisposeRecordHandle(d);
    // Every cut fails with nothing kept.
    for (size_t cut = 0; cut < out.size(); ++cut) {
      ByteReader part(out.data(), cut);
      EXPECT_FALSE(ReadDiagramDictionaryBlock(part, &d, &language)) << cut;
      EXPECT_EQ(nullptr, d);
    }
  }
}

TEST(ChordBlocks, DictionaryEndsAndOddCounts) {
  // In this format the neck is 16 bits wide, with no definition flag after it. The barre count and
  // the number of barres really written are separate, so that the two can disagree.
  auto entryBytes = [](NativeBytes& b, int8_t barres, int stored) {
    b.U16(0).U8(0).U8(2).U8(0).U8(0xFF).U8(0).U8(2).U8(0).U8(4).PStr("C7");
    b.Fill(6, ' ').U8(1).U8(0).U8(1).U8(static_cast<uint8_t>(barres));
    for (int i = 0; i < stored; ++i) b.U8(static_cast<uint8_t>(i)).U8(0).U8(5);
  };
  struct Case {
    const char* what;
    int8_t barres;
    int stored;
    int entries;
    int keptBarres;
  } cases[] = {
      {"seven barres keep five", 7, 7, 2, 5},
      {"a negative count reads none", -3, 0, 2, 0},
      {"64 ends the dictionary", 64, 0, 0, 0},
  };
  // With seven barres the two that don't fit must still be read past, or the second entry would
  // start in the middle of a barre. A count of -3 takes no bytes, so the next entry follows at
  // once. At 64 the dictionary ends there, although its header announced two entries.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NativeBytes b;
    b.U16(kDictionaryFormat257).U16(2).U8(0).U8(kStoredLetterNames);
    entryBytes(b, k.barres, k.stored);
    if (k.barres < 64) entryBytes(b, 1, 1);
    b.U16(kDictionaryEndMark);
    ByteReader in(b.Bytes().data(), b.Size());
    DiagramDictionary d = nullptr;
    uint8_t language = 0;
    ASSERT_TRUE(ReadDiagramDictionaryBlock(in, &d, &language));
    EXPECT_TRUE(in.AtEnd());  // the end mark is read after an early end too
    ASSERT_EQ(k.entries, RecordCount(d));
    if (k.entries) {
      EXPECT_EQ(k.keptBarres, (*d)[0].barreCount);
    }
    DisposeRecordHandle(d);
  }
  // An unknown format is not a read error: the result is true with a null dictionary.
  NativeBytes unknown;
  unknown.U16(300).U16(5);
  ByteReader u(unknown.Bytes().data(), unknown.Size());
  DiagramDictionary d = nullptr;
  uint8_t language = 0;
  ASSERT_TRUE(ReadDiagramDictionaryBlock(u, &d, &language));
  EXPECT_EQ(nullptr, d);
  EXPECT_EQ(2u, u.Position());  // nothing more is read
  // 255 sits where kDictionaryEndMark belongs. As with an unknown format, the read succeeds but
  // gives no dictionary.
  NativeBytes badEnd;
  badEnd.U16(kDictionaryFormat257).U16(0).U8(0).U8(0).U16(255);
  ByteReader e(badEnd.Bytes().data(), badEnd.Size());
  ASSERT_TRUE(ReadDiagramDictionaryBlock(e, &d, &language));
  EXPECT_EQ(nullptr, d);
  // Here the read does fail: 65535 entries are announced and none follow.
  NativeBytes huge;
  huge.U16(kDictionaryFormat257).U16(65535).U8(0).U8(0).U16(256);
  ByteReader h(huge.Bytes().data(), huge.Size());
  EXPECT_FALSE(ReadDiagramDictionaryBlock(h, &d, &language));
}

TEST(ChordBlocks, StaffDiagramsByVersion) {
  StaffChordDiagram d{};
  d.chord = MakeChord("Am", 5, -1, kChordKindNone, 0, kChordKindNone);
  // The box is given as left, right, top, bottom.
  d.box = {100, 200, -30, -5};
  d.offsets[0] = 3;
  d.offsets[1] = -4;
  d.storedValue = 7;
  d.style = 2;
  d.params[0] = 10;
  d.params[2] = 30;
  d.hidden = 1;
  std::memcpy(d.fingering.strings, "X0  00", 6);
  d.fingering.baseFret = 1;
  d.fingering.barreCount = 2;
  d.fingering.barres[0] = {1, 2, 3};
  d.fingering.barres[1] = {0, 4, 4};
  struct Case {
    uint16_t version;
    uint8_t byPosition;
    int32_t scale;
    bool fingering, offsets, hidden;
  } cases[] = {
      {2336, 0, 1, true, true, true},  {2336, 1, 1, true, true, true},  {2048, 0, 1, false, true, true},
      {1872, 0, 1, false, false, true}, {1200, 1, 32, false, false, false}, {799, 0, 420, false, false, false},
  };
  // Older layouts lose fields one by one: the fingering is gone at 2048, the offsets at 1872 and
  // the hidden flag at 1200. In the two oldest the horizontal edges come back scaled, so left 100
  // becomes 3200 at version 1200 and 42000 at 799, while top stays at -30.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    d.byPosition = k.byPosition;
    std::vector<uint8_t> out;
    WriteStaffChordDiagramBlock(out, k.version, d);
    ByteReader in(out.data(), out.size());
    StaffChordDiagram back;
    ASSERT_TRUE(ReadStaffChordDiagramBlock(in, k.version, &back));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(100 * k.scale, back.box.left);
    EXPECT_EQ(200 * k.scale, back.box.right);
    EXPECT_EQ(-30, back.box.top);
    EXPECT_EQ(k.offsets ? -4 : 0, back.offsets[1]);
    EXPECT_EQ(k.hidden ? 1u : 0u, back.hidden);
    EXPECT_EQ(10, back.params[0]);
    // The test never sets hasFingering on d; the reader turns it on when the layout carried a
    // fingering.
    EXPECT_EQ(k.fingering ? 1 : 0, back.hasFingering);
    EXPECT_EQ(k.fingering ? 2 : 0, back.fingering.barreCount);
    EXPECT_EQ(-1, back.dictionaryIndex);
    EXPECT_STREQ("Am", back.chord.text);
    for (size_t cut = 0; cut < out.size(); ++cut) {
      ByteReader part(out.data(), cut);
      EXPECT_FALSE(ReadStaffChordDiagramBlock(part, k.version, &back)) << cut;
    }
  }
}

TEST(ChordBlocks, OneFingeringHasOneId) {
  DiagramEntry e = Entry("C", 0, 3, {{0, 1, 5}, {2, 2, 4}});
  std::memcpy(e.strings, "X     ", 6);  // no terminating zero inside the field
  StaffChordDiagram d{};
  d.chord = e.chord;
  std::memcpy(d.fingering.strings, e.strings, 6);
  d.fingering.baseFret = e.baseFret;
  d.fingering.barreCount = e.barreCount;
  std::memcpy(d.fingering.barres, e.barres, sizeof e.barres);
  // The same chord, strings, base fret and barres must give the same id from either record, so a
  // staff diagram can be matched to its dictionary entry.
  EXPECT_EQ(HashDiagramEntry(&e), HashStaffChordDiagram(&d));
  uint32_t before = HashDiagramEntry(&e);
  e.strings[5] = 'X';
  EXPECT_NE(before, HashDiagramEntry(&e));
  // Each change is undone before the next, so a different id can be put down to one field.
  e.strings[5] = ' ';
  e.barres[1].lastString = 3;
  EXPECT_NE(before, HashDiagramEntry(&e));
  e.barres[1].lastString = 4;
  e.barres[4].fret = 9;  // past the barre count: not part of the content
  EXPECT_EQ(before, HashDiagramEntry(&e));
  // A thirteenth is part of the content; a chord without one hashes the
  // bytes it always did.
  e.chord.thirteenth = kThirteenthNatural;
  EXPECT_NE(before, HashDiagramEntry(&e));
}

// The id of a chord without a thirteenth is the folded MD5 of the bytes
// listed for it, computed here on its own.
TEST(ChordBlocks, IdsOfChordsWithoutAThirteenthAreUnchanged) {
  DiagramEntry e = Entry("C", 0, 3, {{0, 1, 5}});
  // The last eleven bytes are the strings "X 0  0", base fret 3, a barre count of 1 and the barre
  // 0, 1, 5. The chord's text "C" is not among the bytes, so spelling has no part in the id.
  const uint8_t bytes[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 'X', ' ', '0', ' ', ' ', '0', 3, 1, 0, 1, 5};
  // These calls pass no context and work on shared MD5 state, so they must run in this order, and
  // the expected value is taken before HashDiagramEntry does its own hashing.
  Md5Init();
  Md5UpdateShared(bytes, sizeof bytes);
  const uint32_t expected = Md5FinalFold32();
  EXPECT_EQ(expected, HashDiagramEntry(&e));
}

}  // namespace
