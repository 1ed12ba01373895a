/*
 * Keeps marks in one vector per stack id, all held by the caller, with no state of its own between
 * calls. Push appends at the back, so position tells age; Pop and Peek both take the hit of one
 * backward search, while Drop walks the whole stack forward. PendingMarkMatches is the single test
 * behind all three, so a change to it reaches each of them.
 */
#include "import/musicxml/musicxml_pending.h"

#include <cstring>

namespace {

bool ValidStack(const PendingStacks* stacks, int32_t stack) {
  return stacks && stack >= 0 && stack < kPendingStackCount;
}

// The index of the most recent matching mark, or -1.
int32_t FindPendingMark(const PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch,
                        const char* label) {
  if (!ValidStack(stacks, stack)) return -1;
  // The newest match wins: with pitches 60, 64, 60 stored, a search for 60 gives index 2.
  for (int32_t i = CountPendingMarks(stacks, stack) - 1; i >= 0; --i)
    if (PendingMarkMatches(stacks, stack, i, staff, pitch, label)) return i;
  return -1;
}

}  // namespace

bool PushPendingMark(PendingStacks* stacks, int32_t stack, int32_t kind, const XmlNode* element, StaffHandle staff,
                     int32_t divisions, int32_t time, const StaffSymbol* symbol, const char* label) {
  if (!ValidStack(stacks, stack)) return false;
  std::vector<PendingMark>& marks = stacks->stacks[stack];
  // Tested before anything is appended, so a refused push leaves the stack as it was.
  if (marks.size() >= (stack == kPendingGraces ? kMaxPendingGraceMarks : kMaxPendingMarks)) return false;
  // Made in place: a mark holds a whole symbol.
  PendingMark& mark = marks.emplace_back();
  if (label) mark.label.assign(label, strnlen(label, kMaxPendingLabel));
  if (symbol) mark.symbol = *symbol;
  mark.divisions = divisions;
  mark.time = time;
  mark.staff = staff;
  mark.kind = kind;
  // Only the pointer is held, so the element must outlive its use through the mark.
  mark.element = element;
  return true;
}

bool PendingMarkMatches(const PendingStacks* stacks, int32_t stack, int32_t index, StaffHandle staff, int32_t pitch,
                        const char* label) {
  if (!ValidStack(stacks, stack) || index < 0 || index >= CountPendingMarks(stacks, stack)) return false;
  const PendingMark& mark = stacks->stacks[stack][static_cast<size_t>(index)];
  if (staff && mark.staff != staff) return false;
  // -1 is compared like a real pitch; -2 and lower match any.
  if (pitch >= kAnyPendingPitch + 1 && mark.symbol.pitch != pitch) return false;
  // The search label is cut at the same length as the stored one, so two overlong labels can still
  // meet. The whole text must agree: "1" does not match "10".
  if (label && mark.label.compare(0, std::string::npos, label, strnlen(label, kMaxPendingLabel)) != 0) return false;
  return true;
}

bool PopPendingMark(PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch, const char* label,
                    PendingMark* out) {
  const int32_t i = FindPendingMark(stacks, stack, staff, pitch, label);
  if (i < 0) return false;
  std::vector<PendingMark>& marks = stacks->stacks[stack];
  if (out) *out = std::move(marks[static_cast<size_t>(i)]);
  marks.erase(marks.begin() + i);
  return true;
}

bool PeekPendingMark(const PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch, const char* label,
                     PendingMark* out) {
  const int32_t i = FindPendingMark(stacks, stack, staff, pitch, label);
  if (i < 0) return false;
  if (out) *out = stacks->stacks[stack][static_cast<size_t>(i)];
  return true;
}

int32_t DropPendingMarks(PendingStacks* stacks, int32_t stack, StaffHandle staff, int32_t pitch, const char* label) {
  if (!ValidStack(stacks, stack)) return 0;
  std::vector<PendingMark>& marks = stacks->stacks[stack];
  size_t kept = 0;
  for (size_t i = 0; i < marks.size(); i++) {
    if (PendingMarkMatches(stacks, stack, static_cast<int32_t>(i), staff, pitch, label)) continue;
    // If the second and third of four marks match, the fourth moves to slot 1, kept ends at 2 and
    // 2 are dropped. The test avoids moving a mark onto itself, which could lose its label.
    if (kept != i) marks[kept] = std::move(marks[i]);
    kept++;
  }
  const int32_t dropped = static_cast<int32_t>(marks.size() - kept);
  marks.resize(kept);
  return dropped;
}

// The pointer goes stale once a push, pop or drop changes this stack.
PendingMark* PendingMarkAt(PendingStacks* stacks, int32_t stack, int32_t index) {
  if (!ValidStack(stacks, stack) || index < 0 || index >= CountPendingMarks(stacks, stack)) return nullptr;
  return &stacks->stacks[stack][static_cast<size_t>(index)];
}

int32_t CountPendingMarks(const PendingStacks* stacks, int32_t stack) {
  return ValidStack(stacks, stack) ? static_cast<int32_t>(stacks->stacks[stack].size()) : 0;
}

void FreePendingStacks(PendingStacks* stacks) {
  if (!stacks) return;
  // Swapping with a temporary releases the capacity, which clear() would keep.
  for (std::vector<PendingMark>& marks : stacks->stacks) std::vector<PendingMark>().swap(marks);
}
