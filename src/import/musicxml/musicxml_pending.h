// The pending-mark stacks of the MusicXML import: the starts, continuations
// and stops of ties, slurs, beams, wedges, octave shifts and grace notes wait
// here, each with a copy of its note, until the element that closes them is
// met. A stack is searched from its most recent mark back, by staff, pitch
// and label, each of which may be left open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/staff_record.h"
#include "score/staff_symbols.h"

struct XmlNode;

enum PendingStackId : int32_t {
  kPendingTies = 0,
  kPendingSlurs = 1,
  kPendingBeams = 2,
  kPendingWedges = 3,
  kPendingGraces = 4,
  kPendingOctaveShifts = 5,
};
inline constexpr int32_t kPendingStackCount = 6;
// A file cannot make a stack grow without end: past these a push is refused.
inline constexpr size_t kMaxPendingMarks = 10000;
inline constexpr size_t kMaxPendingGraceMarks = 100000;
// A label longer than this is cut.
inline constexpr size_t kMaxPendingLabel = 255;
// A pitch below this in a search matches any pitch.
inline constexpr int32_t kAnyPendingPitch = -2;

struct PendingMark {
  std::string label;        // at most kMaxPendingLabel bytes
  StaffSymbol symbol{};     // the note concerned; all zero when none
  int32_t divisions = 0;
  int32_t time = 0;         // absolute ticks
  StaffHandle staff = nullptr;
  int32_t kind = 0;
  const XmlNode* element = nullptr;
};

struct PendingStacks {
  std::vector<PendingMark> stacks[kPendingStackCount];
};

// Appends a mark (symbol and label may be null); false when the stack id is
// out of range or the stack is full.
bool PushPendingMark(PendingStacks* stacks, int32_t stack, int32_t kind, const XmlNode* element, StaffHandle staff,
                     int32_t divisions, int32_t time, const StaffSymbol* symbol, const char* label);
// Whether mark `index` of the stack has that staff (null: any), pitch (any
// below -1) and label (null: any; compared exactly).
bool PendingMarkMatches(const PendingStacks* stacks, int32_t stack, int32_t index, StaffHandle staff, int32_t pitch,
                        const char* label);
// The most recent matching mark copied to `out` (may be null) and removed
// (Pop) or left (Peek); false when none matches.
bool PopPendingMark(PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch, const char* label,
                    PendingMark* out);
bool PeekPendingMark(const PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch, const char* label,
                     PendingMark* out);
// Every matching mark removed, in one pass; how many.
int32_t DropPendingMarks(PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch, const char* label);
// Mark `index` in push order, or null outside the stack.
PendingMark* PendingMarkAt(PendingStacks* stacks, int32_t stack, int32_t index);
int32_t CountPendingMarks(const PendingStacks* stacks, int32_t stack);
// Every stack emptied and its memory given back.
void FreePendingStacks(PendingStacks* stacks);
