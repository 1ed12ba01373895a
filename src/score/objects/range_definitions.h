// A score's range definitions: named definitions whose measure ranges sit
// in the score's kind-0 range list (group and id = the definition's index),
// each with an optional clip holding a staff copy.
#pragma once
#include <cstdint>

#include "score/score_record.h"

struct RangeClip {  // pointer block 'T019'
  char name[64];
  uint32_t start;  // ticks
  uint32_t end;
  int32_t staffType;
  uint16_t valueA;
  uint16_t valueB;
  int32_t valueC;
  StaffHandle staff;  // a full staff, or none
};

struct RangeDefinition {
  char name[64];
  uint16_t valueA;  // 65535 in a new definition
  uint16_t valueB;
  uint16_t valueC;  // 65535 in a new definition; not stored in files
  uint16_t clipValueA;
  uint16_t clipValueB;
  uint8_t clipValueC;
  uint8_t clipPad;
  RangeClip* clip;  // or none
};

using RangeDefinitionHandle = RangeDefinition**;

// The new definition's index; -1 (nothing changed) when the list cannot grow.
int32_t AddRangeDefinition(ScoreHandle score);
void DeleteRangeDefinition(ScoreHandle score, int32_t index);
void ClearRangeDefinitions(ScoreHandle score);
bool RangeDefinitionInUse(ScoreHandle score, int32_t index);
// The definition at an index, or null outside the list. Valid until the list changes.
RangeDefinition* GetRangeDefinition(ScoreHandle score, int32_t index);
void FreeRangeClip(RangeClip* clip);
// The control curves of the clip's staff; 0 without a clip or a staff.
int32_t CountRangeClipCurves(const RangeClip* clip);
