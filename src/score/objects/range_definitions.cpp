/*
 * Maintains the score's array of range definitions and keeps the ids in its range list in step
 * with it. A definition is known by its index, so deleting one also removes the ranges carrying
 * that index as their id and lowers the higher ids by one. The clip belongs to its definition and
 * is freed with it.
 */
#include "score/objects/range_definitions.h"

#include <cstring>

#include "score/objects/control_curves.h"
#include "score/objects/range_lists.h"
#include "score/score_handles.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kRangeDefinitionsTag = MakeTag("T087");

RangeDefinitionHandle Definitions(ScoreHandle score) {
  return reinterpret_cast<RangeDefinitionHandle>((*score)->rangeDefinitions);
}

// The count the handle really holds, whatever the score says.
int32_t DefinitionCount(ScoreHandle score) {
  if (!score || !(*score)->rangeDefinitions) return 0;
  const int32_t stored = (*score)->rangeDefinitionCount;
  const int32_t room = RecordCount(Definitions(score));
  // A stored 8 with room for 5 gives 5, and a negative count gives 0.
  return stored < 0 ? 0 : stored < room ? stored : room;
}

}  // namespace

RangeDefinition* GetRangeDefinition(ScoreHandle score, int32_t index) {
  return index >= 0 && index < DefinitionCount(score) ? &(*Definitions(score))[index] : nullptr;
}

int32_t AddRangeDefinition(ScoreHandle score) {
  if (!score) return -1;
  const int32_t count = DefinitionCount(score);
  // The score stores the count as a signed 16-bit number, so 32767 definitions is the limit.
  if (count >= INT16_MAX) return -1;
  if (!(*score)->rangeDefinitions) {
    auto created = NewRecordHandle<RangeDefinition>(1, kRangeDefinitionsTag);
    if (!created) return -1;
    (*score)->rangeDefinitions = AsHandle(created);
  } else if (!ResizeRecordHandle(Definitions(score), count + 1)) {
    return -1;
  }
  RangeDefinition& d = (*Definitions(score))[count];
  // The new slot may hold leftover bytes, and a later deletion would take a stray clip pointer for
  // a real clip.
  d = RangeDefinition{};
  d.valueA = 65535;
  d.valueC = 65535;
  (*score)->rangeDefinitionCount = static_cast<int16_t>(count + 1);
  return count;
}

int32_t CountRangeClipCurves(const RangeClip* clip) {
  return clip && clip->staff ? CountStaffCurves(clip->staff) : 0;
}

void FreeRangeClip(RangeClip* clip) {
  if (!clip) return;
  // The staff is reached through the clip, so it goes before the block does.
  if (clip->staff) DisposeStaffContents(clip->staff);
  DisposePtr(clip);
}

void DeleteRangeDefinition(ScoreHandle score, int32_t index) {
  const int32_t count = DefinitionCount(score);
  if (index < 0 || index >= count) return;
  RangeDefinition* list = *Definitions(score);
  FreeRangeClip(list[index].clip);
  std::memmove(&list[index], &list[index + 1], sizeof(RangeDefinition) * (count - index - 1));
  (*score)->rangeDefinitionCount = static_cast<int16_t>(count - 1);
  if (count == 1)
    DisposeHandleRef(&(*score)->rangeDefinitions);
  else
    ResizeRecordHandle(Definitions(score), count - 1);  // shrinking cannot fail
  // With 5 definitions and index 2, records 3 and 4 have moved down; here ranges with id 2 are
  // deleted and ids 3 and 4 become 2 and 3.
  RemoveRangesWithId((*score)->rangeList, static_cast<uint16_t>(index));
}

// Deleting index 0 repeatedly clears the matching ranges too: with 3 definitions, ids 0, 1 and 2
// reach 0 in turn and are removed.
void ClearRangeDefinitions(ScoreHandle score) {
  while (DefinitionCount(score) > 0) DeleteRangeDefinition(score, 0);
  if (score) {
    // A handle whose stored count said 0 is freed too.
    DisposeHandleRef(&(*score)->rangeDefinitions);
    (*score)->rangeDefinitionCount = 0;
  }
}

bool RangeDefinitionInUse(ScoreHandle score, int32_t index) {
  // The upper limit matters for the cast below, where 65536 would become 0 and match another
  // definition's ranges.
  if (!score || index < 0 || index > UINT16_MAX) return false;
  return RangeListHasId((*score)->rangeList, static_cast<uint16_t>(index));
}
