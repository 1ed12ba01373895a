// Shared by the three levels of the native score reader: typed reads at
// the file's version, the one error of a read, and the kept blocks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "score/objects/chord_records.h"
#include "score/native/score_stream.h"
#include "score/native/stored_blocks.h"
#include "score/text_style.h"

struct RangeDefinition;

struct DocumentRecord;
struct ScoreRecord;
struct StaffRecord;
struct DynamicsObject;

namespace native {

// Limits of what a file may hold; more is damage.
constexpr int32_t kMaxSymbols = 1 << 22;
constexpr int32_t kMaxRecords = 32767;  // any 16-bit list
constexpr uint32_t kMaxDataBytes = 64u << 20;  // a length-prefixed data block

inline bool From(uint16_t version) { return CurrentFileVersion >= version; }
inline bool Failed() { return StreamReadPastEnd() || StreamDataCorrupt(); }
inline uint8_t U8() {
  const int16_t byte = StreamGetByte();
  return byte < 0 ? uint8_t{0} : static_cast<uint8_t>(byte);
}
inline int8_t I8() { return static_cast<int8_t>(U8()); }
inline uint16_t U16() { return static_cast<uint16_t>(ReadInt16BE()); }
inline int16_t I16() { return ReadInt16BE(); }
inline uint32_t U32() { return ReadUInt32BE(); }
inline void Skip(int32_t n) { StreamSkipBytes(n); }

// The first failure of a read names the part of the file; later ones
// (the callers unwinding) leave it. Always false.
bool Fail(const std::string& part);
void ClearError();
const std::string& Error();
// Damage that the reader passed over (the part and what it did); the read
// goes on.
void Warn(const std::string& part);

// Where the reader is, for the error text: "score 2, staff 3".
class Where {
 public:
  explicit Where(const std::string& place);
  ~Where();
  Where(const Where&) = delete;
  Where& operator=(const Where&) = delete;
};

// A read that fails when the data ran out or was damaged.
bool Check(const char* part);
bool PStr(char* buffer, int32_t size, const char* part);
bool Text(char* buffer, int32_t size, const char* part);
bool Style(TextStyle* style, const char* part);
// A 16-bit count: negative or above the limit is damage; -1 then.
int32_t Count(int32_t value, int32_t limit, const char* part);
// Skips a u32 length and its bytes, or keeps them.
bool LengthData(std::vector<uint8_t>* keep, const char* part);

// Captures the bytes of a block into a new kept block while alive.
class Keep {
 public:
  Keep(StoredBlocks** owner, FourCharTag tag, int32_t count = 0);
  ~Keep();
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
  void SetCount(int32_t count);
  // Keeps nothing after all (an empty list that the writer restores).
  void Drop() { drop_ = true; }

 private:
  StoredBlocks** owner_;
  FourCharTag tag_;
  int32_t count_;
  std::vector<uint8_t> bytes_;
  bool on_;
  bool drop_ = false;
};

// Reads fields by a layout: b u8, w u16, l u32, S a text style, P a
// length-prefixed string or text, x a skipped byte; a number before a
// code repeats it. For blocks kept as stored, whose fields are read only
// to find the block's end.
bool Layout(const char* layout, const char* part);

// The levels.
bool ReadScore(DocumentRecord* document, int32_t index);
StaffRecord** ReadPortee(ScoreRecord** score, bool graphicObjects, uint32_t defaultMeasureLength);
bool ReadStaffMeasureEventList(StaffRecord** staff);
bool ReadScoreFormatBlock(ScoreRecord** score);
bool ReadMeasureTable(void* entries, int32_t count);
bool ReadStaffGroups(Handle* groups);
bool ReadScoreEngraveSettings(uint8_t* settings, int32_t size);
bool ReadNeckReference(const char* part);
bool ReadChordRecord(const char* part);
bool ReadChordDiagramDictionary(const char* part);
// A range definition's clip: its fields and its staff (before 2128 a new
// staff of the clip's kind holding the stored symbols).
bool ReadRangeClip(RangeDefinition* definition);
// One jump mark of the score, kept or placed where the file's version says.
bool ReadJumpMark(ScoreRecord** score);
// The steps a file older than the program's own format needs once all of
// it is read, for each score.
void UpgradeOldScores(DocumentRecord* document);
// Hands the block just kept under the tag to a chord block's reader, whose
// records replace the bytes when it used them all; false on damage.
bool HandOverChordBlock(StoredBlocks* kept, FourCharTag tag, const char* part,
                        const std::function<bool(ByteReader&)>& read);
// A dictionary block into a new handle (null: none); a block the reader
// does not use up gives none and leaves the reader at its start.
bool ReadDictionaryBlock(ByteReader& in, DiagramDictionary* dictionary);
bool ReadColourCollection(StoredBlocks** owner, FourCharTag tag);
// Files before 2404 keep a staff object's horizontal offsets at the staff's
// spacing value (72 the plain size).
void ScaleOldDynamicsOffsets(DynamicsObject* object, int32_t spacing);

}  // namespace native
