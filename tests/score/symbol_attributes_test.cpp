#include "score/symbol_attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "score/native_block_bytes.h"
#include "score/read_bytes_stream.h"
#include "score/native/score_stream.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class VersionScope {
 public:
  explicit VersionScope(uint16_t v) : saved_(CurrentFileVersion) { CurrentFileVersion = v; }
  ~VersionScope() { CurrentFileVersion = saved_; }

 private:
  uint16_t saved_;
};

// A current-version note record up to (not including) the attribute flag.
NativeBytes& NoteHead(NativeBytes& b, int8_t pitch, uint32_t duration, uint32_t split = 0) {
  b.U8(static_cast<uint8_t>(pitch)).U8(90).U8(7);  // pitch, velocity, mark value
  b.U8(0x05).U8(0x22);                           // flags low byte, voice
  b.U32(duration).U8(0x13).U8(0x24).U8(0x35);    // flags2 nibbles and bits
  b.U8(1).U8(2).U8(3).U8(4).U8(5);               // marks 1..5
  b.U16(75);                                     // play percent
  b.U8(3).U8(2);                                 // fret, string
  b.U8(11).U8(12).U8(13).U8(14).U8(15);          // playing marks, byte 6, mark byte
  b.U32(split).U16(40);                          // split length, play offset
  return b;
}

NativeBytes& NoteTail(NativeBytes& b) { return b.U8(0x61).U8(0x71).U8(0x72).U8(1); }

// A current-version attribute record with one staccato item, one added
// head, a slur out and a tie in.
NativeBytes& AttributeRecord(NativeBytes& b, uint16_t items = 1) {
  b.U8(1).U16(40000).U16(2).U16(3).U16(4).U16(5);  // bend, first limited to 32767
  b.U8(0).U16(0).U16(0).U16(0).U16(0);             // mark 13/35
  b.U8(1).U16(0x8000 | 32).U16(33).U16(101);       // trill code 32, option 1
  b.U8(0).U16(0).U16(32);                          // turn
  b.U8(1).U16(64);                                 // tremolo
  b.U8(0).U8(0).U8(0).U16(0).U16(0);               // hammer, articulation, length mark
  b.U16(0).U16(100).U16(0);                        // three values
  b.U8(0).U16(0).U16(60).U16(20).U16(50);          // mark 21
  b.U16(150).U8(1).U8(0);                          // fermata length, pedal down/up
  b.U16(items);
  for (uint16_t i = 0; i < items; ++i) {
    b.U8(60).U8(64).U8(0xFE).U8(3).U8(1).U8(0);    // staccato above, value -2
    b.U16(0).U8(0).U8(8).U8(0).U8(9).U16(77);      // no font, two bytes, value
    b.U16(0).U8(1).PStr("");                       // charset, byte, tail text
  }
  b.U8(1).U8(0).U8(0xFC).U8(2).U8(5).U8(6).U8(7).U8(8);  // head at -4
  for (int i = 1; i < 10; ++i) b.Fill(8, 0);
  b.U8(1).U16(40).U8(32).U8(0).U8(1).U8(1);        // head spacing and options
  b.U32(9).U8(6).U8(0xF8).U16(500).U16(1000).U8(10).U8(3).U8(0xFE).U8(8);  // slur out 9
  b.U32(0).U8(0x21).U16(5).U16(0xFFFF).U16(0xFFFF).U16(11);                 // styles, value, partners
  b.U32(0).U16(0xFFFF).U32(4).U16(0).U16(50).U16(1).U16(1).U16(12).U16(6);  // tie in 4
  b.U8(0).U8(2).U16(0);                                                     // continuation flag
  b.U16(0).U16(0).U16(20).U16(0);                  // tuning, arpeggio start, step, down
  b.U8(0).U16(0).U16(0).Fill(11, 0);               // flags, value, tie-to-text
  b.U16(0).U16(4).U16(0).PStr("lyric");            // arpeggio values, text
  return b;
}

TEST(SymbolRecord, CurrentVersionNoteWithAttributesLandsInTheStaffTable) {
  VersionScope v(39184);
  SetDurationRule(true);
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  NativeBytes b;
  NoteHead(b, 60, 40320, 50000).U8(1);
  AttributeRecord(b);
  NoteTail(b).U16(0x4242);
  ReadBytesStream s(b.Bytes());
  StaffSymbol symbol;
  Handle table = nullptr;
  int16_t count = 0;
  ASSERT_TRUE(ReadSymbolWithAttributes(staff, 0, &symbol, &table, &count)) << SymbolReadError();
  EXPECT_EQ(0x4242, ReadInt16BE());
  EXPECT_EQ(60, symbol.pitch);
  EXPECT_EQ(90, symbol.velocity);
  EXPECT_EQ(7, symbol.markValue);
  EXPECT_EQ(0x2005, symbol.flags);  // stored low byte and the 0x2000 bit
  EXPECT_EQ(0x22, symbol.voice);
  EXPECT_EQ(40320u, symbol.duration);
  EXPECT_EQ(0x3543, symbol.flags2);  // nibbles 3, 4, then 5 and bits 4, 5 of 0x35
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), std::vector<uint8_t>(symbol.marks, symbol.marks + 5));
  EXPECT_EQ(75, symbol.playPercent);
  EXPECT_EQ((std::vector<uint8_t>{3, 2, 11, 12, 13, 14}), std::vector<uint8_t>(symbol.fretting, symbol.fretting + 6));
  EXPECT_EQ(15, symbol.markByte);
  EXPECT_EQ(40320, symbol.splitLength);  // the duration rule cuts it
  EXPECT_EQ(40, symbol.playOffset);
  EXPECT_EQ(0x61, symbol.readerWord);
  EXPECT_EQ(0x71, symbol.readerBytes[0]);
  ASSERT_EQ(0, symbol.attrIndex);
  ASSERT_EQ(1, count);
  const SymbolAttributeRecord& r = reinterpret_cast<SymbolAttributeRecord*>(*table)[0];
  EXPECT_EQ(32767, r.bend[0]);
  EXPECT_EQ(32, r.trillCode);
  EXPECT_EQ(1, r.trillOption);
  EXPECT_EQ(64, r.tremoloValue);
  EXPECT_EQ(150, r.fermataLength);
  ASSERT_EQ(1, CountRecordItems(&r));
  EXPECT_EQ(60, GetAttributeItem(&r, 0)->code);
  EXPECT_EQ(-2, GetAttributeItem(&r, 0)->value);
  EXPECT_EQ(77, GetAttributeItem(&r, 0)->value16);
  EXPECT_EQ(-4, r.heads[0].pitchOffset);
  EXPECT_EQ(0, r.heads[1].inUse);
  EXPECT_EQ(40, r.headSpacing);
  EXPECT_EQ(9u, r.slur.ends.outId);
  EXPECT_EQ((*staff)->index, r.slur.ends.outStaff);  // 65535 takes the staff's own index
  EXPECT_EQ(1u, r.slur.style);
  EXPECT_EQ(2u, r.slur.secondStyle);
  EXPECT_EQ(-8, r.slur.startY);
  EXPECT_EQ(4u, r.tie.ends.inId);
  EXPECT_EQ(1, r.tie.bytes[2]);
  EXPECT_STREQ("lyric", r.text);
  FreeAttributeTable(&table, &count);
}

TEST(SymbolRecord, VersionBranches) {
  struct Case {
    uint16_t version;
    Bytes bytes;
    int8_t pitch;
    uint16_t flags;
    uint8_t voice;
    uint32_t duration;
    int16_t playOffset;
  };
  const Case cases[] = {
      // Before 769 the record ends after the play percent; ticks are i16 x 420.
      {700, {60, 64, 9, 0x13, 0, 96, 0, 100, 0, 0, 0, 0}, 60, 0x0003, 1, 96 * 420, 32767},
      {700, {0xFD, 64, 9, 0x0C, 0, 1, 0, 100, 0, 0, 0, 0}, -1, 0x0204, 0, 420, 32767},
      // 2000: three flag bytes; a one-byte play offset 255 means none, others x4.
      {2000, {60, 64, 0, 1, 0, 1, 2, 0, 2, 0, 0, 1, 2, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0},
       60, 0x0005, 2, 0x20000, 20},
      {2000, {60, 64, 0, 0, 1, 0, 2, 0, 2, 0, 0, 1, 2, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0},
       60, 0x0002, 2, 0x20000, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    VersionScope v(c.version);
    ReadBytesStream s(c.bytes);
    StaffSymbol symbol;
    SymbolAttributeRecord attributes;
    InitSymbolAttributeRecord(nullptr, &attributes);
    ASSERT_TRUE(ReadNoteRecord(nullptr, 0, &symbol, &attributes)) << SymbolReadError();
    EXPECT_FALSE(StreamReadPastEnd());
    EXPECT_EQ(c.pitch, symbol.pitch);
    EXPECT_EQ(c.flags, symbol.flags);
    EXPECT_EQ(c.voice, symbol.voice);
    EXPECT_EQ(c.duration, symbol.duration);
    EXPECT_EQ(c.playOffset, symbol.playOffset);
    EXPECT_EQ(-1, symbol.attrIndex);
  }
}

TEST(SymbolRecord, OldAttributeRecordHasTenItemsWithoutCountAndScaledValues) {
  VersionScope v(1900);
  NativeBytes b;
  b.U8(1).U16(10000).U16(0).U16(0).U16(0).U16(0);  // bend x4 then limited
  b.U8(0).U16(0).U16(0).U16(0).U16(0).U8(0).U16(31).U16(8);  // no trill parameter 2 before 2128
  b.U8(0).U16(0).U16(8).U8(0).U16(4).U8(0).U8(0).U8(0).U16(0).U16(0);
  b.U16(0).U16(0).U16(0).U8(0).U16(0).U16(0).U16(0).U16(0);  // three values, mark 21
  b.U16(300).U8(0).U8(0);  // fermata (from 1872)
  for (int i = 0; i < 10; ++i) {
    b.U8(i == 0 ? 77 : i == 1 ? 0 : 60).U8(0).U8(0).U8(0).U8(1).U8(0);  // ends before 1936
  }
  for (int i = 0; i < 10; ++i) b.Fill(5, 0);  // heads: 5 bytes from 1536
  b.U8(8).U8(0).U8(0).U8(0).U8(0);  // head spacing x4, four options
  b.U16(3).Fill(10, 0).U16(0).U8(0).U16(2);  // slur ids i16, shape, styles, value x4
  b.U16(0x4242);
  // A bare record: the 1280 flag 1, and the symbol fields before it.
  NativeBytes n;
  n.U8(60).U8(64).U8(0).U8(0).U8(0).U8(0).U8(2).U32(0x10000).U8(0).U8(0).U16(100).U8(0).U8(0);
  n.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U32(0).U8(0).U8(1);  // one-byte play offset
  Bytes all = n.Bytes();
  all.insert(all.end(), b.Bytes().begin(), b.Bytes().end());
  ReadBytesStream s(all);
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  StaffSymbol symbol;
  Handle table = nullptr;
  int16_t count = 0;
  ASSERT_TRUE(ReadSymbolWithAttributes(staff, 0, &symbol, &table, &count)) << SymbolReadError();
  EXPECT_EQ(0x4242, ReadInt16BE());
  ASSERT_EQ(0, symbol.attrIndex);
  const SymbolAttributeRecord& r = reinterpret_cast<SymbolAttributeRecord*>(*table)[0];
  EXPECT_EQ(32767, r.bend[0]);
  EXPECT_EQ(32, r.trill[0]);
  EXPECT_EQ(100, r.trill[1]);
  EXPECT_EQ(32, r.turnSpeed);
  EXPECT_EQ(16, r.tremoloValue);
  EXPECT_EQ(300, r.fermataLength);
  EXPECT_EQ(9, CountRecordItems(&r));  // the code-0 item is dropped
  EXPECT_EQ(32, r.headSpacing);
  EXPECT_EQ(static_cast<uint32_t>((*staff)->index) * 65536u + 3u, r.slur.ends.outId);
  EXPECT_EQ(8, r.slur.value);
  EXPECT_EQ(0, r.slur.shapeFixed);  // automatic shaping before 2368
  EXPECT_EQ(25, r.tuningOffset);  // no stored offset before 1904: the sum of marks 77..82
  EXPECT_EQ(20, r.arpeggioStep);
  FreeAttributeTable(&table, &count);
}

TEST(SymbolRecord, AttributeFlagsWithoutARecord) {
  VersionScope v(39184);
  struct Case {
    uint8_t flag;
    bool table;
    int16_t attrIndex;
    int16_t records;
  };
  const Case cases[] = {{0, true, -1, 0}, {2, true, -2, 0}, {7, true, 0, 1}, {7, false, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    NativeBytes b;
    NoteHead(b, 60, 40320).U8(c.flag);
    NoteTail(b);
    ReadBytesStream s(b.Bytes());
    StaffSymbol symbol;
    Handle table = nullptr;
    int16_t count = 0;
    ASSERT_TRUE(ReadSymbolWithAttributes(nullptr, 0, &symbol, c.table ? &table : nullptr, c.table ? &count : nullptr));
    EXPECT_EQ(c.attrIndex, symbol.attrIndex);
    EXPECT_EQ(c.records, count);
    FreeAttributeTable(&table, &count);
  }
}

TEST(SymbolRecord, DamagedRecordsFailAndLeaveTheSymbol) {
  VersionScope v(39184);
  NativeBytes full;
  NoteHead(full, 60, 40320).U8(1);
  AttributeRecord(full);
  NoteTail(full);
  NativeBytes hugeItems;
  NoteHead(hugeItems, 60, 40320).U8(1);
  AttributeRecord(hugeItems, 0xFFFF);
  NativeBytes negative;
  NoteHead(negative, 60, 0x80000000u).U8(0);
  NoteTail(negative);
  std::vector<Bytes> damaged = {negative.Bytes(), Bytes(hugeItems.Bytes().begin(), hugeItems.Bytes().begin() + 200)};
  for (size_t cut = 0; cut < full.Size(); cut += 7) damaged.push_back(Bytes(full.Bytes().begin(), full.Bytes().begin() + cut));
  for (const Bytes& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    ReadBytesStream s(bytes);
    StaffSymbol symbol;
    InitStaffSymbol(&symbol, 12, 34);
    Handle table = nullptr;
    int16_t count = 0;
    EXPECT_FALSE(ReadSymbolWithAttributes(nullptr, 0, &symbol, &table, &count));
    EXPECT_EQ(12, symbol.pitch);
    EXPECT_EQ(34u, symbol.duration);
    EXPECT_EQ(0, count);
    EXPECT_NE(std::string(), SymbolReadError());
    FreeAttributeTable(&table, &count);
  }
}

TEST(SymbolAttributeTable, FreedSlotsAreReusedAndLinksReleaseEmptyRecords) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 60, 40320).Note(staff, 40320, 62, 40320);
  SetElementLinkOut(staff, 0, 5, nullptr, kLinkSlur);
  SetElementLinkIn(staff, 1, 5, nullptr, kLinkSlur);
  EXPECT_EQ(0, GetStaffSymbol(staff, 0)->attrIndex);
  EXPECT_EQ(1, GetStaffSymbol(staff, 1)->attrIndex);
  SetElementLinkOut(staff, 0, 0, nullptr, kLinkSlur);  // empty again: released
  EXPECT_EQ(-1, GetStaffSymbol(staff, 0)->attrIndex);
  EXPECT_GE(AddSymbolAttributeItem(staff, 0, 60, 0, 0, 64), 0);
  EXPECT_EQ(0, GetStaffSymbol(staff, 0)->attrIndex);  // the freed slot
  EXPECT_EQ(2, (*staff)->attrCount);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(AddSymbolMarkSlot(staff, 1, 0, static_cast<int8_t>(i + 1), 2, false, -1));
  EXPECT_FALSE(AddSymbolMarkSlot(staff, 1, 0, 20, 2, false, -1));
  EXPECT_TRUE(GetSymbolAttributeRecordPtr(staff, 1)->heads[9].inUse);
}

// The search for a free record starts at the staff's in-use mark: a record
// freed below it is still the one a new record takes, then the table grows.
TEST(SymbolAttributeTable, ARecordFreedBelowTheInUseMarkIsTakenFirst) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  for (int32_t i = 0; i < 5; ++i) builder.Note(staff, i * 40320, 60 + i, 40320);
  for (int32_t i = 0; i < 3; ++i) SetElementLinkOut(staff, i, static_cast<uint32_t>(7 + i), nullptr, kLinkSlur);
  ASSERT_EQ(2, GetStaffSymbol(staff, 2)->attrIndex);
  SetElementLinkOut(staff, 1, 0, nullptr, kLinkSlur);  // frees record 1
  SetElementLinkOut(staff, 3, 20, nullptr, kLinkSlur);
  EXPECT_EQ(1, GetStaffSymbol(staff, 3)->attrIndex);
  SetElementLinkOut(staff, 4, 21, nullptr, kLinkSlur);
  EXPECT_EQ(3, GetStaffSymbol(staff, 4)->attrIndex);
  EXPECT_EQ(4, (*staff)->attrCount);
}

}  // namespace

namespace {

// The table grows by whole blocks; the slots past the count are freed with it,
// so they must hold no item handles (a grown block is not cleared by the memory layer).
TEST(SymbolAttributeTable, GrownSlotsPastTheCountAreClear) {
  Handle table = nullptr;
  int16_t count = 0;
  // Two slots: the second grows the table by a block.
  for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(i, AllocAttributeRecordSlot(&table, &count));
  const int32_t stored = GetHandleSize(table) / static_cast<int32_t>(sizeof(SymbolAttributeRecord));
  ASSERT_GT(stored, count);
  const auto* records = reinterpret_cast<const SymbolAttributeRecord*>(*table);
  for (int32_t i = count; i < stored; ++i) EXPECT_EQ(nullptr, records[i].items) << i;
  FreeAttributeTable(&table, &count);
  EXPECT_EQ(nullptr, table);
}

}  // namespace
