// The native reader's score level. Index: shared blocks (measure table,
// engrave settings, staff groups, colour collections, necks, chord records,
// the chord-diagram dictionary); jump marks; range definitions and lists;
// reading one score.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "score/native/chord_blocks.h"
#include "score/objects/chord_storage.h"
#include "score/document_record.h"
#include "score/native/instrument_blocks.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/jump_marks.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/native/native_reader_internal.h"
#include "score/objects/page_objects.h"
#include "score/objects/patterns.h"
#include "score/objects/range_definitions.h"
#include "score/objects/range_lists.h"
#include "score/objects/rehearsal_marks.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace native {

// ---- Shared blocks ----

bool ReadMeasureTable(void* entries, int32_t count) {
  // The caller must have room for count entries, because nothing here checks it. ReadScoreBody
  // compares count with the table's record count before it passes the table in.
  auto* table = static_cast<MeasureEntry*>(entries);
  for (int32_t i = 0; i < count; ++i) {
    MeasureEntry& e = table[i];
    e.widthFactor = U16();
    // A width outside 20..8000 is treated as damage and becomes the plain 1000. It is not clamped
    // to the nearer limit, so 9000 reads as 1000, not 8000.
    if (e.widthFactor < 20 || e.widthFactor > 8000) e.widthFactor = 1000;
    e.changeMark = U8();
    TimeSignature& t = e.timeSig;
    t.numerator = I16();
    t.partA = U8();
    t.denominator = U8();
    t.partB = I16();
    t.partDenominator = I16();
    t.byte0 = U8();
    // Files before 1936 store neither the flags byte nor the accents, so both flags are set and
    // the accents are made from the numerator.
    if (!From(1936)) {
      t.byte1 = 1;
      t.commonTime = 1;
      MakeBeatAccentSet(t.numerator, t.accents);
    } else {
      const uint8_t flags = U8();
      t.byte1 = flags & 1;
      t.commonTime = flags >> 1 & 1;
      // Versions 1936 to 2335 store one 16-bit accent group for the whole signature, which is
      // spread over the eight pairs. A stored 0x0102 gives accents 1, 2, 1, 2 and so on. Later
      // files store eight groups of their own.
      if (!From(2336)) {
        const uint16_t group = U16();
        for (int32_t k = 0; k < 8; ++k) t.accents[2 * k] = static_cast<uint8_t>(group >> 8), t.accents[2 * k + 1] = static_cast<uint8_t>(group);
      } else {
        for (int32_t k = 0; k < 8; ++k) {
          const uint16_t group = U16();
          t.accents[2 * k] = static_cast<uint8_t>(group >> 8);
          t.accents[2 * k + 1] = static_cast<uint8_t>(group);
        }
        // These bytes belong to the 2336 form of the entry. They must be passed over or the bar
        // flags below would be read from the wrong place.
        Skip(18);
      }
    }
    // Signatures outside what a measure can hold read as 4/4.
    const bool powerOfTwo = t.denominator > 0 && t.denominator <= 64 && (t.denominator & (t.denominator - 1)) == 0;
    // The power-of-two test lets 8 through (8 & 7 is 0) and stops 6 (6 & 5 is 4). One bad half
    // replaces both, so 7/6 becomes 4/4 and not 7/4.
    if (t.numerator < 1 || t.numerator > 128 || !powerOfTwo) {
      t.numerator = 4;
      t.denominator = 4;
    }
    // Tested after the 4/4 replacement, so the flag is judged against the signature that is really
    // kept.
    if (!IsCommonTimeEligible(&t)) t.commonTime = 0;
    // The bits do not follow the letters: bit 1 is barFlagC and bit 2 is barFlagB.
    const uint8_t flags = U8();
    e.barFlagA = flags & 1;
    e.barFlagC = flags >> 1 & 1;
    e.barFlagB = flags >> 2 & 1;
    e.restJoin = flags >> 3 & 1;
    if (From(1856)) {
      e.startSpace = I16();
      e.endSpace = I16();
    } else {
      e.startSpace = 16;
      e.endSpace = 0;
    }
    // Older entries have none of these fields, so the table keeps whatever values it held before
    // the read.
    if (From(2048)) {
      const uint8_t more = U8();
      e.notCounted = more & 1;
      e.numberWhenUncounted = more >> 1 & 1;
      e.numberHidden = more >> 2 & 1;
      e.multiRest = U8();
      e.explicitNumber = U16();
    }
    // U8 returns 0 once the data has run out, so a cut entry first fills with zeros and defaults.
    // One check per entry is enough to stop there, though the entries already read stay in the
    // table.
    if (!Check("measure table")) return false;
  }
  return true;
}

// Fills a 33-byte block: two single bytes, fifteen 16-bit words at offsets 2 to 31, and a last
// byte at offset 32. A smaller buffer is refused before anything is read from the stream.
bool ReadScoreEngraveSettings(uint8_t* settings, int32_t size) {
  if (size < 33) return false;
  settings[0] = U8();
  settings[1] = U8();
  // Fifteen spaces and factors, kept big-endian as stored: whole .. sixteenth,
  // note gap .. minimum, maximum and empty factors, lyric factor, 32nd, 64th.
  uint16_t words[15];
  for (uint16_t& w : words) w = U16();
  // A zero in these words means "not set" only in older files, so each default has its own version
  // limit. For words 13 and 14 the test is on word 13 alone: when it is zero, both take the
  // sixteenth's value, even if word 14 was stored.
  if (words[12] == 0 && !From(2048)) words[12] = 35;
  if (words[13] == 0 && !From(2368)) words[13] = words[14] = words[4];
  for (int i = 0; i < 15; ++i) {
    // The high byte goes first whatever the machine's byte order: 300 (0x012C) as the first word
    // gives settings[2] = 1 and settings[3] = 44.
    settings[2 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    settings[3 + 2 * i] = static_cast<uint8_t>(words[i]);
  }
  settings[32] = U8();
  return Layout("9x", "engrave settings");
}

// Replaces the groups behind the handle. The old ones are disposed before the count is read, so
// after a failure the handle holds only the groups read up to then. Staff numbers are not checked
// here; ReadScoreBody calls DropInvalidStaffGroups afterwards.
bool ReadStaffGroups(Handle* groups) {
  DisposeHandleRef(groups);
  const int32_t count = Count(I16(), kMaxRecords, "staff groups");
  if (count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    StaffGroupRecord g = {};
    // The cast through int32_t extends the sign, so a stored -1 becomes 0xFFFFFFFF and not 65535.
    g.kind = static_cast<uint32_t>(static_cast<int32_t>(I16()));
    g.barLineMode = static_cast<uint32_t>(static_cast<int32_t>(I16()));
    g.firstStaff = I16();
    g.lastStaff = I16();
    g.offset = I16();
    if (g.offset < 0) g.offset = 0;
    g.topExtension = I16();
    g.bottomExtension = I16();
    if (!Text(g.name, sizeof g.name, "staff group")) return false;
    g.nameX = I16();
    g.nameY = I16();
    if (!Text(g.shortName, sizeof g.shortName, "staff group")) return false;
    g.shortNameX = I16();
    g.shortNameY = I16();
    if (!Style(&g.nameStyle, "staff group")) return false;
    // Files before 2336 store one style for both names, so the short name starts with a copy and
    // later files overwrite it.
    g.shortNameStyle = g.nameStyle;
    if (From(2336)) {
      if (!Style(&g.shortNameStyle, "staff group")) return false;
      g.nameCharset = U16();
      g.shortNameCharset = U16();
    }
    g.showSingle = U8();
    Skip(15);
    if (!Check("staff group")) return false;
    if (AppendStaffGroup(groups, g) < 0) return Fail("staff groups (no memory)");
  }
  return true;
}

// Walks the collection only to find its end, while Keep captures the bytes that pass. Each item is
// four 32-bit values, the third being the length of the data that follows, and then that data.
bool ReadColourCollection(StoredBlocks** owner, FourCharTag tag) {
  Keep keep(owner, tag);
  const int32_t count = static_cast<int32_t>(U32());
  if (Failed()) return Fail("colour collection");
  // A stored count of 0x80000000 or more turns negative in the cast and is refused together with
  // counts that are too large.
  if (count < 0 || count > kMaxRecords) return Fail("colour collection (count " + std::to_string(count) + ")");
  keep.SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    U32();
    U32();
    const uint32_t size = U32();
    U32();
    if (Failed()) return Fail("colour collection");
    // The limit comes before the loop because U8 goes on returning 0 after the end of the data.
    // Without it a damaged size could cost about four billion empty reads.
    if (size > kMaxDataBytes) return Fail("colour collection (item size)");
    for (uint32_t k = 0; k < size; ++k) U8();
    if (!Check("colour collection")) return false;
  }
  return true;
}

// The neck's bytes are kept as they stand and handed to the neck table.
bool ReadNeckReference(const char* part) {
  std::vector<uint8_t> bytes;
  // Writes a value back high byte first, as the stream stores it, so the neck reader sees the same
  // layout as the file: put(0x1234, 2) adds 0x12 and then 0x34.
  auto put = [&](uint32_t v, int n) {
    for (int k = n - 1; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  put(U32(), 4);  // neck id
  const uint8_t present = U8();
  put(present, 1);
  // Only the value 1 is followed by names, numbers and strings. With another value the neck ends
  // here, after five bytes.
  if (present == 1) {
    for (int i = 0; i < 4; ++i) {
      int32_t length = U8();
      put(static_cast<uint32_t>(length), 1);
      // 255 is an escape: the real length follows in 16 bits. A 300-byte name is stored as 255,
      // 0x01, 0x2C and its text, and the escape is copied too because the neck reader has to find
      // it.
      if (length == 255) {
        length = I16();
        put(static_cast<uint16_t>(length), 2);
      }
      if (Failed() || length < 0 || length > StreamBytesLeft()) return Fail(std::string(part) + " (name)");
      const size_t at = bytes.size();
      bytes.resize(at + static_cast<size_t>(length));
      StreamReadBytes(bytes.data() + at, length);
    }
    put(U16(), 2);  // transposition
    put(U16(), 2);  // mode
    // A neck has at most 16 strings.
    const int32_t strings = Count(I16(), 16, part);
    if (strings < 0) return false;
    put(static_cast<uint32_t>(strings), 2);
    if (strings * 6 > StreamBytesLeft()) return Fail(std::string(part) + " (strings)");
    const size_t at = bytes.size();
    // Each string takes six bytes, which are copied without being looked at.
    bytes.resize(at + static_cast<size_t>(strings) * 6);
    StreamReadBytes(bytes.data() + at, strings * 6);
  }
  if (!Check(part)) return false;
  // Without this hook the neck is still read to its end, which keeps the stream in step, and then
  // dropped. With it, a neck that the table refuses counts as damage.
  if (auto read = ScoreEngraving().ReadScoreNeck) {
    ByteReader in(bytes.data(), bytes.size());
    uint32_t neck = 0;
    if (!read(in, &neck)) return Fail(part);
  }
  return true;
}

// Chord records are read here only to find the blocks' ends; the kept bytes
// are then handed to the chord blocks' readers (HandOverChordBlock).
bool ReadChordRecord(const char* part) {
  // The neck has three forms: none before 1297, a 16-bit number up to 2335, and a full neck record
  // from 2336. ReadChordDiagramDictionary chooses among them by changing CurrentFileVersion.
  if (From(1297)) {
    if (!From(2336)) I16();
    else if (!ReadNeckReference(part)) return false;
  }
  // The fixed part is eight bytes (2 + 4 + 1 + 1), followed by one length-prefixed text.
  return Layout("bb 4b b b P", part);
}

bool HandOverChordBlock(StoredBlocks* kept, FourCharTag tag, const char* part,
                        const std::function<bool(ByteReader&)>& read) {
  // Only the last kept block is looked at, so this must be called after the Keep has ended and
  // before another block is kept. If the last block has a different tag there is nothing to hand
  // over, which is not a failure.
  if (!kept || kept->blocks.empty() || kept->blocks.back().tag != tag) return true;
  const std::vector<uint8_t>& bytes = kept->blocks.back().bytes;
  ByteReader in(bytes.data(), bytes.size());
  // The callback has three outcomes: false means damage, true with all bytes used means its
  // records replace the block, and true with bytes left over means the block stays as stored.
  if (!read(in)) return Fail(std::string(part) + " (damaged)");
  if (in.AtEnd() && in.Size() == bytes.size()) kept->blocks.pop_back();
  return true;
}

bool ReadDictionaryBlock(ByteReader& in, DiagramDictionary* dictionary) {
  uint8_t language = kStoredLetterNames;
  if (!ReadDiagramDictionaryBlock(in, dictionary, &language)) return false;
  if (!in.AtEnd()) {
    DisposeRecordHandle(*dictionary);
    // Going back to the start also makes the AtEnd test in HandOverChordBlock fail, and that is
    // what keeps the block.
    in.Seek(0);  // not used up: the bytes stay kept
    return true;
  }
  // The names are translated from the language that the block reader reported, or from the stored
  // letter names if it set none.
  if (*dictionary)
    if (auto translate = ChordBlocks().TranslateDiagramNoteNames) translate(*dictionary, language);
  return true;
}

// Finds the end of the dictionary without building it. The dictionary has its own format number,
// independent of the file's version, so a new file may hold entries in an old form.
bool ReadChordDiagramDictionary(const char* part) {
  const uint16_t format = U16();
  uint16_t entryVersion = 0;
  // Each format maps to a file version that selects the matching neck form in ReadChordRecord: 256
  // has no neck, 257 a 16-bit number, 512 a full neck record.
  if (format == 256) entryVersion = 256;
  else if (format == 257) entryVersion = 1297;
  else if (format == 512) entryVersion = 2336;
  if (!entryVersion) return Check(part);  // no dictionary; nothing more is stored
  const int32_t count = U16();
  Skip(1);
  U8();
  // ReadChordRecord and the readers below it look at the global CurrentFileVersion, so it is
  // switched for the entries. The loop leaves by break, never by return, so that the file's
  // version is put back before the rest of the score is read.
  const uint16_t fileVersion = CurrentFileVersion;
  CurrentFileVersion = entryVersion;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    if (!ReadChordRecord(part)) {
      ok = false;
      break;
    }
    if (!Layout("6b b bb", part)) {
      ok = false;
      break;
    }
    const int8_t barres = I8();
    // The closing entry has a chord record and the fixed bytes like the others, and only its barre
    // count marks it. A byte of 128 or more is negative as int8_t, so it does not end the list and
    // simply has no barres.
    if (barres >= 64) break;  // ends the dictionary
    // The results are not looked at here because the check after the loop catches data that ran
    // out.
    for (int32_t b = 0; b < barres; ++b) Layout("3b", part);
    if (!Check(part)) ok = false;
  }
  CurrentFileVersion = fileVersion;
  if (!ok) return false;
  U16();  // end mark
  return Check(part);
}

}  // namespace native

using namespace native;

namespace {

// ---- Jump marks ----

struct Template {
  // The starting values of a jump mark. FromTemplate copies them field by field, so a field added
  // here needs a line there as well.
  uint32_t placement, sign;
  const char* text;
  uint32_t kind;
  int16_t number;
  uint32_t thenMode, condition;
  int16_t limit;
};
// Rows are found by position through kOldCodeTemplates, so they must not be reordered. Old code 5,
// for example, takes entry 4 of that list, which is 16, and so the "Dal Segno $S" row.
constexpr Template kTemplates[22] = {
    {0, 0, "", 0, 0, 0, 0, 0},       {0, 5, "", 9, 0, 0, 0, 0},       {3, 7, "", 10, 0, 0, 0, 0},
    {1, 6, "", 13, 0, 0, 0, 0},      {3, 8, "", 14, 0, 0, 1, 1},      {0, 1, "", 0, 0, 0, 0, 0},
    {0, 3, "", 0, 0, 0, 0, 0},       {0, 4, "", 0, 0, 0, 0, 0},       {0, 2, "", 0, 0, 0, 0, 0},
    {1, 0, "$[$#", 11, 0, 0, 3, 0},  {3, 0, "$]", 12, 0, 0, 0, 0},    {2, 0, "$S", 7, -1, 0, 0, 0},
    {2, 0, "$C", 8, -1, 0, 0, 0},    {3, 0, "Fine", 1, 0, 0, 4, 0},   {3, 0, "Da $C", 6, 0, 0, 4, 0},
    {3, 0, "Da Capo", 3, 0, 0, 1, 0}, {3, 0, "Dal Segno $S", 5, 0, 0, 0, 0},
    {3, 0, "Da Capo Al Fine", 3, 0, 2, 1, 0}, {3, 0, "Dal Segno $S Al Fine", 5, 0, 2, 0, 0},
    {3, 0, "Da Capo Al Coda $C", 3, 0, 1, 1, 0}, {3, 0, "Dal Segno $S Al Coda $C", 5, 0, 1, 0, 0},
    {1, 9, "", 0, 0, 0, 0, 0},
};
// Old codes 1..12 to templates.
constexpr int32_t kOldCodeTemplates[12] = {1, 2, 3, 4, 16, 11, 9, 10, 5, 6, 7, 8};

// The index must be 0 to 21, as it is not checked. The bar, the style and the ending flags have no
// template value and stay zero until the caller sets them.
JumpMark FromTemplate(int32_t index) {
  JumpMark m = {};
  const Template& t = kTemplates[index];
  m.placement = t.placement;
  m.sign = t.sign;
  // One byte fewer than the buffer is copied, and the mark was cleared first, so the text always
  // ends in a zero.
  std::strncpy(m.text, t.text, sizeof m.text - 1);
  m.kind = t.kind;
  m.number = t.number;
  m.thenMode = t.thenMode;
  m.condition = t.condition;
  m.passLimit = t.limit;
  return m;
}

// Sorts marks by the place they compete for in a measure: 0 and 5 for signs, 1 and 4 for volta
// start and end, 2 and 3 for other jumps, and -1 for plain text. The sign is tested first, so a
// mark with a sign falls in 0 or 5 whatever its kind.
int32_t AnchorClass(const JumpMark& m) {
  const bool atEnd = m.placement == kJumpAtEnd;
  if (m.sign != kJumpSignNone) return atEnd ? 5 : 0;
  if (m.kind == kJumpPlain) return -1;
  if (m.kind == kJumpVoltaStart) return 1;
  if (m.kind == kJumpVoltaEnd) return 4;
  return atEnd ? 3 : 2;
}

// Adds the mark at the end of the score's list. The count goes up only after the record is in
// place, so a failed allocation leaves the list as it was. A null handle must go with a count of
// 0.
bool AppendJumpMark(ScoreHandle score, const JumpMark& mark) {
  const int32_t count = (*score)->jumpMarkCount;
  auto marks = reinterpret_cast<JumpMark**>((*score)->jumpMarks);
  if (!marks) {
    marks = NewRecordHandle<JumpMark>(1, kJumpMarkTag);
    if (!marks) return false;
    (*score)->jumpMarks = AsHandle(marks);
  } else if (!ResizeRecordHandle(marks, count + 1)) {
    return false;
  }
  (*marks)[count] = mark;
  (*score)->jumpMarkCount = static_cast<int16_t>(count + 1);
  return true;
}

// An old mark replaces one of its anchor class in its measure.
bool PlaceOldJumpMark(ScoreHandle score, JumpMark mark) {
  auto marks = reinterpret_cast<JumpMark**>((*score)->jumpMarks);
  const int32_t anchor = AnchorClass(mark);
  for (int32_t i = 0; i < (*score)->jumpMarkCount && marks; ++i) {
    JumpMark& old = (*marks)[i];
    if (old.bar != mark.bar || AnchorClass(old) != anchor) continue;
    // Two volta starts in one measure become one mark that carries the endings of both: old marks
    // for endings 1 and 2 give a single mark with flags 0 and 1 set. Apart from the flags, the
    // newer mark's fields win.
    if (anchor == 1) {
      for (int32_t e = 0; e < kJumpMarkEndings; ++e) mark.endingFlags[e] |= old.endingFlags[e];
    } else if (anchor == 0 && mark.sign < old.sign) {
      // Between two signs in the same place the higher sign number stays. An equal one is replaced
      // by the later mark.
      return true;  // the new mark is dropped
    }
    old = mark;
    return true;
  }
  return AppendJumpMark(score, mark);
}


// ---- Range definitions and lists ----

// The list, or null (the failure noted) when it cannot be read.
RangeList ReadRangeList(uint32_t kind, StoredBlocks** owner) {
  RangeList list = NewRangeList(kind);
  if (!list) return Fail("range list (no memory)"), nullptr;
  // This pointer is good only until ranges are added. AddRange can grow the list and move its
  // data, so the effects part below takes the header again.
  auto* header = reinterpret_cast<RangeListHeader*>(*list);
  header->sizeA = U16();
  header->sizeB = U16();
  header->option = U8();
  for (uint8_t& hidden : header->groupHidden) hidden = U8();
  header->maxEnd = I16();
  for (uint16_t& v : header->values) v = U16();
  const int32_t count = Count(I16(), kMaxRecords, "range list");
  bool ok = count >= 0;
  for (int32_t i = 0; ok && i < count; ++i) {
    // Separate declarators are evaluated from left to right, so these seven reads follow the
    // file's order. As arguments of a single call their order would not be fixed.
    const uint16_t group = U16(), start = U16(), end = U16(), a = U16(), id = U16(), b = U16(), c = U16();
    if (!Check("range list")) {
      ok = false;
      break;
    }
    // An id with its top bit set, such as 0x8001, or an end before its start drops this range
    // only. Its 14 bytes are already consumed, so the next record is still in step.
    if (static_cast<int16_t>(id) < 0 || end < start) continue;
    const int32_t at = AddRange(list, -1, group, start, end, id);
    if (at < 0) {
      ok = Fail("range list (no memory)");
      break;
    }
    MeasureRange* range = GetRange(list, at);
    range->values[0] = a;
    range->values[1] = b;
    range->values[2] = c;
  }
  if (ok && From(1584)) {
    // The effects are stored twice: as raw bytes under a tag that depends on the kind, and decoded
    // into the list's own entries.
    Keep keep(owner, kind ? MakeTag("ref1") : MakeTag("ref0"));
    const int32_t effects = Count(U16(), kMaxRecords, "range effects");
    ok = effects >= 0;
    keep.SetCount(effects);
    for (int32_t i = 0; ok && i < effects; ++i) {
      auto entry = std::make_unique<StaffEffectEntry>();
      if (!ReadStaffEffectEntry(entry.get())) {
        ok = Fail(std::string("range effect (") + InstrumentBlockError() + ")");
        break;
      }
      RangeListHeader& header = *reinterpret_cast<RangeListHeader*>(*list);
      const int32_t at = AppendEffectEntry(&header.effectCount, &header.effects);
      if (at < 0) {
        ok = Fail("range effects (no memory)");
        break;
      }
      EffectEntries(header.effects)[at] = *entry;
    }
  }
  // The null result on failure relies on DisposeRangeList clearing the reference it is given.
  if (!ok) DisposeRangeList(&list);
  return list;
}

// Kind 0 is the score's range list, another value its mark range list. The new list is read
// completely before the old one is disposed, so a failed read leaves the score's list in place.
bool ReplaceRangeList(ScoreHandle score, uint32_t kind) {
  RangeList list = ReadRangeList(kind, &(*score)->stored);
  if (!list) return false;
  Handle& target = kind ? (*score)->markRangeList : (*score)->rangeList;
  DisposeRangeList(&target);
  target = list;
  return true;
}

}  // namespace

namespace native {

// Before 2128 a clip holds a bare symbol list: it becomes the symbols of a
// new staff of the clip's kind, read as a staff's symbols are.
bool ReadOldClipSymbols(RangeClip* clip) {
  const int32_t count = Count(I16(), kMaxSymbols, "range clip symbols");
  if (count < 0) return false;
  StaffHandle staff = NewStaffRecord();
  if (!staff) return Fail("range clip staff (no memory)");
  clip->staff = staff;  // freed with the clip, whatever follows
  // A kind outside the known staff kinds is read as kind 1 rather than refused, as the symbols can
  // still be read.
  if (!InitStaffByType(staff, clip->staffType >= 0 && clip->staffType < kStaffKindCount ? clip->staffType : 1))
    return Fail("range clip staff");
  ClearStaffSymbols(staff);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The array grows as the symbols arrive, never by the stored count.
    if (kept >= RecordCount((*staff)->symbols)) {
      // The last step asks only for the symbols that remain, so an intact list ends with no spare
      // records.
      const int32_t size = kept + std::min<int32_t>(count - i, kSymbolBlock);
      if (!(*staff)->symbols) (*staff)->symbols = NewRecordHandle<StaffSymbol>(size, MakeTag("T061"));
      else if (!ResizeRecordHandle((*staff)->symbols, size)) return Fail("range clip symbols (no memory)");
      if (!(*staff)->symbols) return Fail("range clip symbols (no memory)");
    }
    (*staff)->symbolCount = kept + 1;  // the old mark encoding stores through the staff
    StaffSymbol symbol;
    if (!ReadSymbolWithAttributes(staff, kept, &symbol, &(*staff)->attrTable, &(*staff)->attrCount)) {
      (*staff)->symbolCount = kept;
      // The count was just set back to the symbols read whole, so the staff never counts a
      // half-read one. The number in the text starts at 1.
      return Fail(std::string("range clip symbol ") + std::to_string(i + 1) + ": " + SymbolReadError());
    }
    (*(*staff)->symbols)[kept++] = symbol;
  }
  (*staff)->symbolCount = kept;
  MarkStaffChanged(staff);
  return true;
}

// Reads the name, the bounds and the kind, and then the staff in one of two forms. The clip is
// attached to its definition as soon as it exists, so the early returns here leave it there
// instead of freeing it.
bool ReadRangeClip(RangeDefinition* definition) {
  auto* clip = reinterpret_cast<RangeClip*>(NewPtrClearTagged(sizeof(RangeClip), MakeTag("T019")));
  if (!clip) return Fail("range clip (no memory)");
  definition->clip = clip;
  if (!PStr(clip->name, sizeof clip->name, "range clip")) return false;
  // Before 800 the bounds are 16-bit counts of 420 ticks: a stored 4 becomes 1680. Later files
  // store ticks.
  if (!From(800)) {
    clip->start = static_cast<uint32_t>(I16() * 420);
    clip->end = static_cast<uint32_t>(I16() * 420);
  } else {
    clip->start = U32();
    clip->end = U32();
  }
  clip->staffType = I16();
  // The old numbering had two kinds. A stored 1 becomes 2, and another value becomes 1.
  if (!From(1552)) clip->staffType = clip->staffType == 1 ? 2 : 1;
  clip->valueA = U16();
  clip->valueB = U16();
  clip->valueC = I16();
  if (!Check("range clip")) return false;
  if (!From(2128)) return ReadOldClipSymbols(clip);
  Where where("range clip staff");
  clip->staff = ReadPortee(nullptr, true, 0);
  // ReadPortee may already have named a more exact place. Fail keeps the first text, so this one
  // counts only when there is none.
  return clip->staff != nullptr || Fail("range clip staff");
}

// Before 1856 a mark is ten bytes with a code that picks a template, and PlaceOldJumpMark may
// merge it with an earlier one. Later files store the whole mark, which is added as it stands.
bool ReadJumpMark(ScoreHandle score) {
  if (!From(1856)) {
    const int16_t code = I16();
    const int16_t measure = static_cast<int16_t>(U16());
    const int16_t value = I16();
    Skip(2);
    const int16_t parameter = I16();
    if (!Check("jump mark")) return false;
    // The record has been read to its end, so dropping it does not disturb the marks after it.
    if (code < 1 || code > 12) return true;  // no template: dropped
    JumpMark mark = FromTemplate(kOldCodeTemplates[code - 1]);
    // Code 5 is stored one measure later than the mark belongs: 8 gives bar 7. A 0 would give -1
    // and is held at 0.
    const int32_t bar = code == 5 ? measure - 1 : measure;
    mark.bar = static_cast<int16_t>(bar < 0 ? 0 : bar);
    // Playback can supply its own setters for the two values. Without them the values go straight
    // into number and passLimit.
    const auto first = ScorePlayback().SetJumpMarkFirstValue;
    const auto second = ScorePlayback().SetJumpMarkSecondValue;
    auto setValue = [&] { first ? first(&mark, value) : void(mark.number = value); };
    setValue();
    second ? second(&mark, parameter) : void(mark.passLimit = parameter);
    // The first value is set a second time because its setter receives the whole mark and now sees
    // the changed condition.
    if (code == 5 && value > 0) {
      mark.condition = 2;
      setValue();
    }
    // Endings count from 1 and the flags from 0, so ending 2 sets endingFlags[1]. Values outside 1
    // to 16 set no flag.
    if (code == 7 && value >= 1 && value <= 16) mark.endingFlags[value - 1] = 1;
    return PlaceOldJumpMark(score, mark) ? true : Fail("jump marks (no memory)");
  }
  JumpMark mark = {};
  mark.bar = I16();
  if (mark.bar < 0) mark.bar = 0;
  mark.placement = static_cast<uint32_t>(static_cast<int32_t>(I16()));
  mark.sign = static_cast<uint32_t>(static_cast<int32_t>(I16()));
  // The text runs to a zero byte: at most 128 bytes are kept.
  int32_t length = 0;
  for (;;) {
    const int16_t byte = StreamGetByte();
    // The loop also ends on the negative result that means no more data. The mark then looks
    // complete, and it is the later checks that turn it into a failure.
    if (byte <= 0) break;
    // A longer text is still read up to its zero byte, so the style after it starts at the right
    // place. Only the first 127 characters are stored, which leaves room for the closing zero.
    if (length < 127) mark.text[length++] = static_cast<char>(byte);
  }
  mark.text[length] = 0;
  if (!From(2336)) ConvertOldFileText(mark.text, sizeof mark.text);
  if (!Style(&mark.style, "jump mark")) return false;
  mark.textValues[0] = I16();
  mark.textValues[1] = I16();
  mark.kind = static_cast<uint32_t>(static_cast<int32_t>(I16()));
  mark.number = I16();
  mark.thenMode = static_cast<uint32_t>(static_cast<int32_t>(I16()));
  mark.condition = static_cast<uint32_t>(static_cast<int32_t>(I16()));
  mark.passLimit = I16();
  // Any nonzero byte becomes 1, so the flags hold only 0 or 1.
  for (uint8_t& flag : mark.endingFlags) flag = U8() ? 1 : 0;
  if (From(1936)) mark.option = U8();
  if (!Check("jump mark")) return false;
  // Files up to 2127 stored this jump under a kind that now reads differently. It becomes a jump
  // to a measure, with measure number 0.
  if (CurrentFileVersion <= 2127 && mark.kind == kJumpDaCapo) {
    mark.kind = kJumpToMeasure;
    mark.number = 0;
  }
  if (CurrentFileVersion <= 2369 && mark.kind == kJumpVoltaEnd && mark.textValues[1] >= -1) mark.textValues[1] = -2;
  return AppendJumpMark(score, mark) ? true : Fail("jump marks (no memory)");
}

}  // namespace native

namespace {

// Adds a definition to the score and fills it in file order. A clip follows in the middle of the
// record, but only when the clip kind is 1.
bool ReadRangeDefinition(ScoreHandle score) {
  const int32_t index = AddRangeDefinition(score);
  if (index < 0) return Fail("range definitions (no memory)");
  RangeDefinition* d = GetRangeDefinition(score, index);
  if (!PStr(d->name, sizeof d->name, "range definition")) return false;
  if (!From(768)) U8();
  d->valueA = U16();
  d->clipValueA = U16();
  const uint16_t clipKind = U16();
  if (!Check("range definition")) return false;
  if (clipKind == 1 && !native::ReadRangeClip(GetRangeDefinition(score, index))) return false;
  // The pointer is fetched again after the clip, since the definitions live in a handle whose data
  // can move while other memory is allocated.
  d = GetRangeDefinition(score, index);
  d->clipValueB = U16();
  d->clipValueC = U8();
  Skip(1);
  if (!From(768)) Skip(6);
  d->valueB = U16();
  // Before 768 each definition carries its own ranges, and they go into the score's range list
  // with the definition's index as both group and id. Later files store one list after all the
  // definitions, which ReplaceRangeList reads.
  if (!From(768)) {
    Skip(10);
    const int32_t ranges = Count(U16(), kMaxRecords, "range definition ranges");
    if (ranges < 0) return false;
    for (int32_t i = 0; i < ranges; ++i) {
      const uint16_t start = U16();
      uint16_t end = U16();
      // Range ends stop at 7998: 7990 to 8005 becomes 7990 to 7998. A range that starts after 7998
      // now has its end before its start and is left out by the next test.
      if (end >= 7999) end = 7998;
      if (start <= end && AddRange((*score)->rangeList, -1, static_cast<uint16_t>(index), start, end,
                                   static_cast<uint16_t>(index)) < 0)
        return Fail("range definition ranges (no memory)");
    }
    Skip(6);
    NormaliseRanges((*score)->rangeList);
  }
  return Check("range definition");
}

// A pattern into the record just added: kind, name, length, signature
// (0 reads as 4), then the tracks with their notes and attribute records.
bool ReadPattern(ScoreHandle score, int32_t index) {
  PatternRecord* p = GetPattern(score, index);
  if (From(2128)) p->patternKind = U8();
  if (!Text(p->name, sizeof p->name, "pattern")) return false;
  // The record is looked up again after the read, so no pointer into the handle's data is held
  // across a call that may move it. The track below is treated in the same way.
  p = GetPattern(score, index);
  p->lengthInMeasures = I16();
  p->numerator = I16();
  p->denominator = I16();
  if (p->numerator == 0) p->numerator = 4;
  if (p->denominator == 0) p->denominator = 4;
  const int32_t tracks = Count(U16(), kMaxRecords, "pattern tracks");
  if (tracks < 0) return false;
  for (int32_t t = 0; t < tracks; ++t) {
    const int32_t at = AddPatternTrack((*score)->patterns, index);
    if (at < 0) return Fail("pattern tracks (no memory)");
    PatternTrack* track = GetPatternTrack(score, index, at);
    if (!Text(track->name, sizeof track->name, "pattern track")) return false;
    track = GetPatternTrack(score, index, at);
    track->instrumentId = U16();
    Skip(2);
    const int32_t notes = Count(I16(), kMaxRecords, "pattern notes");
    if (notes < 0) return false;
    // The notes are collected outside the track and copied in once all of them are good. Memory
    // therefore grows with the data that arrives and not with the stored count.
    std::vector<StaffSymbol> symbols;
    Handle table = nullptr;
    int16_t attrCount = 0;
    for (int32_t n = 0; n < notes; ++n) {
      StaffSymbol symbol;
      // Files before 2128 have no attribute table to fill, so the symbol reader gets null for it.
      // Until the track takes the table over, this function has to free it on failure.
      if (!ReadSymbolWithAttributes(nullptr, n, &symbol, From(2128) ? &table : nullptr, &attrCount)) {
        FreeAttributeTable(&table, &attrCount);
        return Fail(std::string("pattern note: ") + SymbolReadError());
      }
      symbols.push_back(symbol);
    }
    track = GetPatternTrack(score, index, at);
    // The track takes the attributes before the notes are allocated, so running out of memory
    // there does not lose the table.
    track->attrs = table;
    track->attrCount = attrCount;
    if (!symbols.empty()) {
      track->notes = NewRecordHandle<StaffSymbol>(notes, MakeTag("T021"));
      if (!track->notes) return Fail("pattern notes (no memory)");
      std::memcpy(*track->notes, symbols.data(), symbols.size() * sizeof(StaffSymbol));
      track->noteCount = notes;
    }
  }
  return true;
}

// Replaces the score's patterns. The old ones are disposed before the count is read, so a failure
// leaves only those read up to then, the last perhaps incomplete.
bool ReadPatterns(ScoreHandle score) {
  DisposeScorePatterns(score);
  const int32_t count = Count(U16(), kMaxRecords, "patterns");
  if (count < 0) return false;
  for (int32_t p = 0; p < count; ++p) {
    Where where("pattern " + std::to_string(p + 1));
    const int32_t index = AddPattern(score, false);
    if (index < 0) return Fail("patterns (no memory)");
    if (!ReadPattern(score, index)) return false;
  }
  return true;
}

// Names before 2368 are Mac Roman.
bool ReadRehearsalMarks(ScoreHandle score) {
  // The old marks are freed first, so after a failure the score holds only the marks read before
  // it.
  FreeRehearsalMarks(score);
  const int32_t marks = Count(U16(), kMaxRecords, "rehearsal marks");
  if (marks < 0) return false;
  for (int32_t i = 0; i < marks; ++i) {
    RehearsalMark mark = {};
    if (!PStr(mark.markName, sizeof mark.markName, "rehearsal mark")) return false;
    if (!From(2368)) ConvertOldFileText(mark.markName, sizeof mark.markName);
    mark.markId = U16();
    mark.excluded = U8();
    Skip(15);
    if (!Check("rehearsal mark")) return false;
    if (AppendRehearsalMark(score, mark) < 0) return Fail("rehearsal marks (no memory)");
  }
  return true;
}

// Page objects replace the score's. Lengths and counts are checked against
// the bytes left before anything is allocated; an LZW stream cannot tell
// them, so its data is read piece by piece and fails at the data's end.
constexpr int64_t kLeastPageObjectBytes = 60;
// A damage limit of its own, far above the 16-bit lists, because the count of page objects can be
// stored in 32 bits.
constexpr int32_t kMaxPageObjects = 1 << 20;

// The data block into a new handle, or null for an empty one.
bool PageObjectData(Handle* out) {
  *out = nullptr;
  // A negative number of bytes left means that the stream cannot tell. The length is then held
  // only by the fixed limit, and the loop below finds the real end.
  const uint32_t length = U32();
  if (Failed()) return Fail("page object data");
  const int64_t left = StreamBytesLeft();
  if (length > kMaxDataBytes || (left >= 0 && length > left))
    return Fail("page object data (length " + std::to_string(length) + ")");
  if (length == 0) return true;
  // The handle starts empty and grows by at most 4096 bytes a step, so a false length cannot claim
  // more memory than the data that arrives. A length of 10000 is read as 4096, 4096 and 1808.
  Handle data = NewHandleTagged(0, MakeTag("objd"));
  if (!data) return Fail("page object data (no memory)");
  uint8_t piece[4096];
  for (uint32_t rest = length; rest > 0;) {
    const int32_t n = static_cast<int32_t>(rest < sizeof piece ? rest : sizeof piece);
    StreamReadBytes(piece, n);
    // The result is handed over only at the end, so the caller cannot see this handle yet and it
    // has to be disposed here.
    if (Failed()) {
      DisposeHandle(data);
      return Fail("page object data");
    }
    if (AppendToHandle(piece, data, n) != noErr) {
      DisposeHandle(data);
      return Fail("page object data (no memory)");
    }
    rest -= static_cast<uint32_t>(n);
  }
  *out = data;
  return true;
}

// Texts of files before 2336 are Mac Roman.
void ConvertOldPageText(PageObjectRecord* object) {
  // The bit is set before the test for data, so old texts without content get it too.
  object->textStyle.tsFace |= kPageTextGrows;
  if (!object->data) return;
  int32_t bytes = 0;
  char* utf8 = MacRomanToUtf8(*object->data, 0, GetHandleSize(object->data), &bytes);
  Handle converted = utf8 ? NewHandleTagged(bytes, MakeTag("utf8")) : nullptr;
  if (converted) {
    std::memcpy(*converted, utf8, static_cast<size_t>(bytes));
    // The stored bytes are disposed only once the converted copy is complete. If the conversion or
    // the allocation fails, the object keeps its Mac Roman text.
    DisposeHandle(object->data);
    object->data = converted;
  }
  ReleaseScratchBuffer(utf8);
}

// Reads one object into a record that the caller has cleared, so fields missing from an older file
// stay zero. After a failure the record may already own a data handle, which ReadPageObjects
// disposes.
bool ReadPageObject(PageObjectRecord* o) {
  o->kind = U8();
  o->storedValueA = static_cast<int32_t>(U32());
  o->storedValueB = static_cast<int32_t>(U32());
  o->storedValueC = I16();
  if (!PStr(o->firstName, sizeof o->firstName, "page object name")) return false;
  if (!PStr(o->secondName, sizeof o->secondName, "page object name")) return false;
  if (!PageObjectData(&o->data)) return false;
  o->pageMode = U8();
  o->page = I16();
  ReadRect16(&o->rect);
  o->anchorBits = U8();
  o->inFront = U8();
  if (!Style(&o->textStyle, "page object style")) return false;
  o->justification = U8();
  o->dataFormat = U8();
  o->colourOrSource = I16();
  o->penWidth = I16();
  o->storedValueD = I16();
  o->tileFlag = U8();
  if (From(2336)) o->rotation = I16();
  if (From(2368)) o->scoreView = static_cast<int32_t>(U32());
  // The byte is present in older files as well, but for their pictures it is ignored.
  if (!From(2404) && o->kind == kPageObjectPicture) o->tileFlag = 0;
  // Stored one higher than it is kept: 0 in the file becomes -1.
  o->storedValueE = static_cast<int16_t>(I16() - 1);
  const uint8_t flags = U8();
  o->fileFlagA = flags & 1;
  o->fileFlagB = (flags >> 1) & 1;
  if (From(2403) && !Text(o->storedText, sizeof o->storedText, "page object text")) return false;
  Skip(12);
  if (!Check("page object")) return false;
  // The picture is converted only after the whole object has passed its check. Without the hook
  // the data stays in its old format.
  if (!From(2404) && o->kind == kPageObjectPicture && o->dataFormat == kPageDataOldPicture && o->data)
    if (auto convert = ScoreEngraving().ConvertPictureFromOldFormat) convert(o->data);
  if (!From(2336) && o->kind == kPageObjectText) ConvertOldPageText(o);
  return true;
}

}  // namespace

// Replaces the score's page objects. Each one is read into a local record and then appended, so
// the score never holds a half-read object.
bool ReadPageObjects(ScoreHandle score) {
  ClearPageObjects(score);
  int32_t count = I16();
  // 0x7FFF is an escape for a 32-bit count, so a list of exactly 32767 objects must also use the
  // long form.
  if (count == 0x7FFF) count = static_cast<int32_t>(U32());
  count = Count(count, kMaxPageObjects, "page objects");
  if (count < 0) return false;
  const int64_t left = StreamBytesLeft();
  // An object takes at least 60 bytes, so a count of 10 with fewer than 600 bytes left is refused
  // at once. The product is taken in 64 bits and cannot overflow.
  if (left >= 0 && count * kLeastPageObjectBytes > left)
    return Fail("page objects (count " + std::to_string(count) + ")");
  for (int32_t i = 0; i < count; ++i) {
    Where where("page object " + std::to_string(i + 1));
    PageObjectRecord object = {};
    const bool read = ReadPageObject(&object);
    if (read && AppendPageObject(score, object) >= 0) continue;
    // The score has not taken the object over, so its data is still owned here. When the read
    // itself failed, the error is already named and only false is returned.
    DisposeHandleRef(&object.data);
    return read ? Fail("page objects (no memory)") : false;
  }
  return true;
}

namespace {

// The stored play order's derived fields, once the measure table is in.
void FillPlayOrderTimes(ScoreHandle score) {
  // The pass counts how often a measure has come up so far: the order 0, 1, 0, 2 gives passes 1,
  // 1, 2, 1. An item whose measure does not exist gets pass 1 and score time 0 and adds no playing
  // time.
  int32_t play = 0;
  for (int32_t i = 0; i < (*score)->playOrderCount; ++i) {
    PlayOrderItem& item = (*(*score)->playOrder)[i];
    const bool inside = item.measure >= 0 && item.measure < (*score)->measureCount;
    int32_t pass = 1;
    if (inside)
      for (int32_t k = 0; k < i; ++k)
        if ((*(*score)->playOrder)[k].measure == item.measure) ++pass;
    item.pass = pass;
    item.playTick = play;
    item.scoreTick = inside ? GetMeasureStartTime(score, item.measure) : 0;
    if (inside) {
      // Repeats can add up beyond 32 bits, so the sum is made in 64 bits and held at INT32_MAX.
      const int64_t next = static_cast<int64_t>(play) + GetMeasureDuration(score, item.measure);
      play = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    }
  }
}

// Reads one score in the file's order. There are no markers between the parts, so each version
// test decides which bytes are present, and a wrong one shifts everything after it. Values that
// need a later part wait in locals, as the old key, the old time signature and the width scale do.
bool ReadScoreBody(DocumentRecord* document, ScoreHandle score) {
  // The direct pointer serves only for the settings block. From the staves on the code goes
  // through the handle, because the record may move when memory is allocated.
  ScoreRecord* s = *score;
  int16_t widthScale = 10;
  if (From(1793)) {
    s->resolutionV = static_cast<int16_t>(U16());
    const uint8_t viewMode = U8();
    Skip(1);
    // The view mode also changes the document. Mode 0 puts the current view index aside and sets
    // it to -1, and mode 1 or more brings the saved one back if none is current. Mode 2 or more
    // also sets the score's own view mode.
    if (From(1872)) {
      if (viewMode >= 2) s->scoreViewMode = 1;
      if (viewMode >= 1) {
        if (document->currentViewIndex == -1) document->currentViewIndex = document->savedViewIndex;
      } else if (document->currentViewIndex != -1) {
        document->savedViewIndex = document->currentViewIndex;
        document->currentViewIndex = -1;
      }
    }
  } else {
    // The older form has the same four bytes here (2 + 1 + 1), but their content is not used.
    Skip(4);
  }
  const int16_t resolutionF = I16();
  if (From(1872)) s->resolutionF = resolutionF;
  // The order matters: the vertical value is repaired first, to 72, and then serves as the
  // fallback for resolutionF and as the value of resolutionH.
  if (s->resolutionV <= 0) s->resolutionV = 72;
  if (s->resolutionF <= 0) s->resolutionF = s->resolutionV;
  s->resolutionH = s->resolutionV;
  s->scoreWordA = U16();
  Skip(8);
  s->hasSelection = 0;
  int16_t oldKey = 0;
  if (!From(1552)) oldKey = I16();
  if (!From(800)) {
    // Before 800 the length is a 16-bit count of 420 ticks, so 4 gives 1680. Zero or less falls
    // back to a whole note.
    const int32_t length = I16() * 420;
    s->defaultMeasureLength = length > 0 ? static_cast<uint32_t>(length) : uint32_t{kWholeTicks};
  } else {
    s->defaultMeasureLength = U32();
    if (s->defaultMeasureLength > static_cast<uint32_t>(kMaxMeasureTicks)) s->defaultMeasureLength = kWholeTicks;
  }
  s->tempo = U16();
  int16_t oldNumerator = 4, oldDenominator = 4;
  if (!From(1552)) {
    oldNumerator = I16();
    oldDenominator = I16();
  }
  if (From(1584)) s->scoreValueC = U32();
  widthScale = I16();
  s->metronomeOn = U8();
  s->metronomeBellOn = U16();
  s->metronomeClickInstrument = I16();
  if (!From(1552)) U8();
  s->metronomeClickValue = U8();
  s->metronomeBellInstrument = I16();
  s->layoutOption = U8();
  s->metronomeBellValue = U8();
  s->accompanimentOn = U8();
  s->scoreOptionD = U8() & 1;
  s->playbackOptionA = U8();
  s->playbackOptionB = U8();
  if (From(2368)) s->playbackOptionC = U8();
  if (From(39184)) s->gridNamingFlags = U32();
  s->scoreOptionE = U8();
  if (From(1824)) s->gridChromatic = U8();
  // This byte exists only in versions 38657 to 39183 and would shift the rest of the block if read
  // for others.
  if (From(38657) && !From(39184)) s->scoreOptionG = U8();
  if (From(1297)) s->gridNeck = From(2336) ? static_cast<int32_t>(U32()) : I16();
  if (From(769)) s->scoreValueI = U16();
  if (From(2128) && !From(2320)) {
    const uint8_t flags = U8();
    s->groupOptions[0] = flags & 1;
    // The middle option is stored inverted. Flags of 5 (binary 101) give 1, 1, 1, and flags of 7
    // give 1, 0, 1.
    s->groupOptions[1] = (flags >> 1 & 1) ^ 1;
    s->groupOptions[2] = flags >> 2 & 1;
  }
  if (!Check("score settings")) return false;
  // Starts at the smallest score. The jump marks and the chord grid can raise it, and from version
  // 515 the measure table then sets it outright.
  s->targetMeasureCount = 1;

  // The staves.
  const int32_t staves = Count(U16(), kMaxRecords, "staff count");
  if (staves < 0) return false;
  MarkScoreDirty(score, kDirtyAll);
  BeginScoreUpdate(score);
  const bool graphics = From(514) && CurrentFileVersion != 513;
  for (int32_t i = 0; i < staves; ++i) {
    Where where("staff " + std::to_string(i + 1));
    if (!ReadPortee(score, graphics, (*score)->defaultMeasureLength)) {
      // The update opened before the loop has to be closed on the failing path too, since the
      // score stays in the document.
      EndScoreUpdate(score);
      return Fail("staff");
    }
  }
  EndScoreUpdate(score);
  // Staff identifiers are made unique.
  uint32_t largest = static_cast<uint32_t>(document->lastIdentifier > 0 ? document->lastIdentifier : 0);
  // The first staff with an identifier keeps it and later ones are set to 0. Identifiers 5, 5, 7
  // become 5, 0, 7, and the 0 is replaced below, once the largest one in use is known.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    for (int32_t k = 0; k < i; ++k)
      if ((*GetScoreStaff(score, k))->staffId == (*staff)->staffId) (*staff)->staffId = 0;
    if ((*staff)->staffId > largest) largest = (*staff)->staffId;
  }
  // Score views draw on the same numbering as the staves, so theirs count towards the largest as
  // well.
  const int32_t views = RecordCount(document->scoreViews);
  for (int32_t v = 0; v < views; ++v)
    if ((*document->scoreViews)[v].viewId > largest) largest = (*document->scoreViews)[v].viewId;
  if (largest > INT32_MAX - 1 - static_cast<uint32_t>(kMaxRecords)) largest = 0;
  document->lastIdentifier = static_cast<int32_t>(largest);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->staffId == 0) (*staff)->staffId = static_cast<uint32_t>(NewDocumentIdentifier(document));
  }
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, kDirtyAll);

  // Jump marks and the stored play order.
  {
    const int32_t marks = Count(U16(), kMaxRecords, "jump marks");
    if (marks < 0) return false;
    (*score)->lastMeasureMark = I16();
    // Measures count from 0, so a last mark in measure 15 needs 16 measures.
    if ((*score)->lastMeasureMark >= (*score)->targetMeasureCount)
      (*score)->targetMeasureCount = SaturateToInt16Between((*score)->lastMeasureMark + 1, 1, kMaxMeasureCount);
    for (int32_t i = 0; i < marks; ++i) {
      Where where("jump mark " + std::to_string(i + 1));
      if (!ReadJumpMark(score)) return false;
    }
  }
  if (From(2336)) {
    (*score)->playOrderOn = U8();
    if ((*score)->playOrderOn) {
      // The limit of 10000 keeps the count within the 16-bit field that stores it.
      const int32_t n = Count(U16(), 10000, "play order");
      if (n < 0) return false;
      if (n > 0) {
        auto items = NewRecordHandle<PlayOrderItem>(n, MakeTag("tcvt"));
        if (!items) return Fail("play order (no memory)");
        (*score)->playOrder = items;
        (*score)->playOrderCount = static_cast<int16_t>(n);
        // Only the measure is stored for each item. FillPlayOrderTimes works out passes and times
        // at the end, when the measure lengths are final.
        for (int32_t i = 0; i < n; ++i) (*items)[i].measure = I16();
      }
      if (!Check("play order")) return false;
    }
  }

  // Range definitions and the range list.
  {
    const int32_t n = Count(U16(), kMaxRecords, "range definitions");
    if (n < 0) return false;
    for (int32_t i = 0; i < n; ++i) {
      Where where("range definition " + std::to_string(i + 1));
      if (!ReadRangeDefinition(score)) return false;
    }
    // Older files have no list here, because their definitions have already put the ranges into
    // the score's list.
    if (From(768) && !ReplaceRangeList(score, 0)) return false;
  }
  // Instruments.
  {
    const int32_t n = Count(I16(), kMaxRecords, "instruments");
    if (n < 0) return false;
    // The raw instruments are kept here as well as in the table, so the container must exist even
    // if no block has been kept yet.
    if (!(*score)->stored) (*score)->stored = new StoredBlocks;
    FreeInstrumentTable(score);  // the table is the file's
    for (int32_t i = 0; i < n; ++i) {
      Where where("instrument " + std::to_string(i + 1));
      auto instrument = std::make_unique<EmbeddedInstrument>();
      if (!ReadEmbeddedInstrument(instrument.get())) return Fail(InstrumentBlockError());
      const int32_t index = AllocateInstrument(score);
      if (index < 0) return Fail("instruments (no memory)");
      SetInstrumentName(score, index, instrument->name);
      // The slot's presence and code are the record's from the start: a
      // load's plucked-string models are chosen by them before anything plays.
      GetScoreInstrument(score, index)->used = instrument->present;
      GetScoreInstrument(score, index)->programCode = static_cast<int32_t>(instrument->programCode);
      GetScoreInstrument(score, index)->transposition = instrument->transposition;
      if (instrument->hasEffect)
        DecodeEffectParameterBlock(instrument->effect, CurrentFileVersion, &GetScoreInstrument(score, index)->effects);
      // The model is built only when playback supplies a builder, and the file name is recorded
      // only when the build gave a model.
      if (instrument->hasModel && !instrument->modelData.empty())
        if (auto build = ScorePlayback().BuildEmbeddedPhysicalModel) {
          InstrumentRecord* record = GetScoreInstrument(score, index);
          record->physicalModel = build(instrument->modelData.data(), instrument->modelData.size());
          if (record->physicalModel)
            std::snprintf(record->modelFileName, sizeof record->modelFileName, "%s", instrument->modelPath);
        }
      (*score)->stored->instruments.push_back(std::move(*instrument));
    }
  }
  // The chord grid: kept while read, then made into the grid's bars.
  {
    Keep keep(&(*score)->stored, MakeTag("grid"));
    const int32_t bars = Count(U16(), kMaxMeasureCount, "chord grid");
    if (bars < 0) return false;
    keep.SetCount(bars);
    // A grid may run past the last jump mark, and the score must then be at least as long as the
    // grid.
    if (bars > (*score)->targetMeasureCount)
      (*score)->targetMeasureCount = SaturateToInt16Between(bars, 1, kMaxMeasureCount);
    for (int32_t b = 0; b < bars; ++b) {
      const int32_t chords = U8();
      for (int32_t c = 0; c < chords; ++c)
        if (!ReadChordRecord("chord grid")) return false;
      if (!Check("chord grid")) return false;
    }
  }  if (!HandOverChordBlock((*score)->stored, MakeTag("grid"), "chord grid", [&](ByteReader& in) {
        // The grid comes back in locals, so the score's own grid is not touched until the whole
        // block has been used.
        ChordGridBar** grid = nullptr;
        int16_t count = 0;
        if (!ReadChordGridBlock(in, CurrentFileVersion, &grid, &count)) return false;
        if (!in.AtEnd()) {
          DisposeRecordHandle(grid);
          return true;  // the reader and the layout disagree: the bytes stay kept
        }
        FreeChordGrid(score);
        // The assignment after this relies on DisposeRecordHandle clearing the handle, so that a
        // grid without bars is stored as null.
        if (count == 0) DisposeRecordHandle(grid);
        (*score)->chordGrid = AsHandle(grid);
        (*score)->chordGridCount = count;
        return true;
      }))
    return false;

  if (From(2128) && !Style(&(*score)->chordTextStyle, "chord text style")) return false;
  MarkScoreDirty(score, kDirtyTiming);
  ExtendMeasureCountToContent(score, false);

  // Patterns, mark ranges, old signatures.
  if (!ReadPatterns(score)) return false;
  if (!From(768)) {
    // Before 768 a mark range is just start, end and id, six bytes each, and it is added to the
    // list that the score already has. A range that ends before it starts is left out.
    const int32_t n = Count(U16(), kMaxRecords, "mark ranges");
    if (n < 0) return false;
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t start = U16(), end = U16(), id = U16();
      if (!Check("mark ranges")) return false;
      if (start <= end && AddRange((*score)->markRangeList, -1, 0, start, end, id) < 0)
        return Fail("mark ranges (no memory)");
    }
    NormaliseRanges((*score)->markRangeList);
  } else if (!ReplaceRangeList(score, 1)) {
    return false;
  }
  // Files before 1552 keep keys and time signatures apart from the staves and measures. The
  // opening ones, held since the settings block, are applied first, so that the changes listed
  // after them can override them.
  if (!From(1552)) {
    KeyRecord key;
    MakeKeySignature(oldKey, 1, &key);
    SetInitialKeyAllStaves(score, &key, kClefChangeShown | kKeyChangeShown | kTimeChangeShown);
    if (oldNumerator > 0 && oldNumerator <= 128 && oldDenominator > 0) SetTimeSignatureAt(score, 0, oldNumerator, oldDenominator);
    const int32_t n = Count(U16(), kMaxRecords, "old signatures");
    if (n < 0) return false;
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t measure = U16();
      const int16_t keyCode = I16();
      Skip(2);
      int16_t numerator = 0, denominator = 0;
      // An entry is 6 bytes before 515, 12 from 515 and 13 from 800. In the shortest form the
      // numerator stays 0, so no time signature is set.
      if (From(515)) {
        Skip(2);
        numerator = I16();
        denominator = I16();
        if (From(800)) U8();
      }
      if (!Check("old signatures")) return false;
      // A change beyond the last possible measure is skipped, but its entry is still read to the
      // end.
      if (measure < kMaxMeasureCount) {
        MakeKeySignature(keyCode, 1, &key);
        for (int32_t k = 0; k < (*score)->staffCount; ++k)
          SetKeyAtMeasure(score, GetScoreStaff(score, k), measure, &key, 0);
      }
      if (numerator > 0 && numerator <= 128 && denominator > 0 && measure < kMaxMeasureCount)
        SetTimeSignatureAt(score, measure, numerator, denominator);
    }
  }
  Skip(1);
  // This byte is stored with each score but belongs to the document, so the last score read
  // decides it.
  document->docTailByte = U8();
  (*score)->tailByteA = U8();
  Skip(3);
  if (From(2336)) (*score)->tailByteB = U8();
  if (!Check("score tail")) return false;
  if (From(2128) && !ReadColourCollection(&(*score)->stored, MakeTag("colr"))) return false;

  // The measure table.
  if (!From(515)) {
    // The oldest files have a single byte in place of the table.
    U8();
  } else {
    const int32_t count = Count(U16(), kMaxMeasureCount, "measure table");
    if (count < 0) return false;
    (*score)->targetMeasureCount = SaturateToInt16Between(count, 1, kMaxMeasureCount);
    // The refresh brings the measures up to the new target before they are counted, and the next
    // step appends what is still missing.
    RefreshDirtyScore(score, kDirtyAll);
    if (count > (*score)->measureCount && !AppendMeasures(score, count - (*score)->measureCount))
      return Fail("measure table (no memory)");
    // Fetched only after the measures were added, as that can move or replace the table. The size
    // test that follows protects the direct writes into it.
    MeasureTableHandle table = (*score)->measureTables[0];
    if (count > RecordCount(table)) return Fail("measure table (no memory)");
    if (From(1552)) {
      if (!ReadMeasureTable(*table, count)) return false;
    } else {
      // These files store columns, first all the widths and then, from 800, all the change marks.
      // The other fields of an entry keep the values they have.
      for (int32_t i = 0; i < count; ++i) (*table)[i].widthFactor = U16();
      if (From(800))
        for (int32_t i = 0; i < count; ++i) (*table)[i].changeMark = U8();
      if (!Check("measure table")) return false;
    }
    if (!From(1856) && widthScale > 0)
      for (int32_t i = 0; i < count; ++i) {
        // Old widths are relative to the score's width scale in tenths, with 5 added for rounding:
        // 1000 at scale 12 gives (12000 + 5) / 10 = 1200. Even 65535 times 32767 fits in 32 bits.
        const int32_t w = ((*table)[i].widthFactor * widthScale + 5) / 10;
        (*table)[i].widthFactor = static_cast<uint16_t>(w < 20 ? 20 : w > 8000 ? 8000 : w);
      }
    // Start times and measure numbers depend on the entries just read, so both are worked out
    // again.
    RetimeMeasureTable(score, table, 0, count - 1);
    NumberMeasures(score);
    MarkScoreDirty(score, kDirtyAll);
  }
  (*score)->layoutByteB = U8();
  if (From(1920)) {
    if (!ReadScoreEngraveSettings((*score)->engraveSettings, sizeof (*score)->engraveSettings)) return false;
    if (!ReadPageObjects(score)) return false;
  }
  if (From(2320)) {
    if (!ReadStaffGroups(&(*score)->staffGroups)) return false;
    // Groups refer to staves by number, and damaged ones may name staves that do not exist. The
    // staves are already in, so this can be settled here.
    DropInvalidStaffGroups(score);
  } else {
    // Files before 2320 store no groups, so they are derived from the marks in the score.
    CreateStaffGroupsFromMarks(score);
  }
  if (From(2336)) {
    if (!ReadScoreFormat(&(*score)->format)) return Fail("score format");
    if (!ReadRehearsalMarks(score)) return false;
  }
  if (From(2352)) {
    RehearsalSettings& r = (*score)->rehearsalSettings;
    r.autoNumber = U8();
    r.labelStyle = U16();
    r.shown = U8();
    TextStyle style = {};
    if (!Style(&style, "rehearsal settings")) return false;
    // The file holds a complete text style here, but the settings keep only its font, face and
    // size.
    r.font = style.tsFont;
    r.face = style.tsFace;
    r.size = style.tsSize;
    r.offsetH = I16();
    r.offsetV = I16();
    if (U8()) {
      {
        // The inner block ends the capture, because HandOverChordBlock needs the finished block to
        // be the last one in the list.
        Keep keep(&(*score)->stored, MakeTag("T137"));
        if (!ReadChordDiagramDictionary("chord-diagram dictionary")) return false;
      }
      if (!HandOverChordBlock((*score)->stored, MakeTag("T137"), "chord-diagram dictionary", [&](ByteReader& in) {
            DiagramDictionary dictionary = nullptr;
            if (!ReadDictionaryBlock(in, &dictionary)) return false;
            // The earlier dictionary goes in every case that gets this far. If the reader did not
            // use up the block, the new one is null and the bytes stay kept instead.
            DisposeHandleRef(&(*score)->chordDiagrams);
            if (From(38657)) (*score)->chordDiagrams = AsHandle(dictionary);
            else DisposeRecordHandle(dictionary);  // older files' dictionaries are read and dropped
            return true;
          }))
        return false;
    }
    Skip(64);
    if (!Check("score end")) return false;
  }
  // Settle what was read.
  MarkScoreDirty(score, kDirtyAll);
  // The measure times must be up to date before the play order is timed from them.
  RefreshDirtyScore(score, kDirtyAll);
  FillPlayOrderTimes(score);
  // Instrument indexes are checked now that the instruments are in.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    // The staves come before the instruments in the file, so an index past the end can be
    // recognised only now. It becomes -1, meaning no instrument.
    if ((*staff)->instrumentIndex >= (*score)->instrumentCount) (*staff)->instrumentIndex = -1;
  }
  if (auto charsets = ScoreEngraving().CheckStaffCharsets) charsets(score);
  (*score)->rehearsalMarksLoaded = 1;
  return true;
}

}  // namespace

namespace native {

// The index serves only the error text, counted from 1. The score belongs to the document from its
// creation, so a failure does not dispose it here and whoever disposes the document frees it.
bool ReadScore(DocumentRecord* document, int32_t index) {
  Where where("score " + std::to_string(index + 1));
  ScoreHandle score = NewScoreObject(document);
  if (!score) return Fail("no memory for the score");
  (*score)->document = document;
  return ReadScoreBody(document, score);
}

}  // namespace native
