/*
 * Creates score records with the values of a new score, enters them in a document's score list,
 * selects and removes them there, and frees their contents by mask. A score may also live without
 * a document; it is then in no list, and its holder disposes of it. The document's scoreList,
 * scoreCount, currentScore and currentScoreIndex describe one state and have to agree after each
 * change. Disposal goes through FreeScoreContents first, because the record itself must still
 * exist while its parts are released.
 */
#include "score/score_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/host/logs.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/page_object_record.h"
#include "score/objects/patterns.h"
#include "score/objects/range_definitions.h"
#include "score/objects/range_lists.h"
#include "score/objects/rehearsal_marks.h"
#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "score/time/tempo_map.h"

namespace {

constexpr FourCharTag kScoreTag = MakeTag("T064");
constexpr FourCharTag kScoreListTag = MakeTag("T065");

void WriteDefaultRehearsalSettings(RehearsalSettings* settings) {
  settings->autoNumber = 1;
  settings->labelStyle = 65;
  settings->shown = 1;
  settings->font = 20;
  settings->face = 0x81;
  settings->size = 24;
  settings->offsetH = 0;
  settings->offsetV = -8;
}

// Answers -1 both for a score that is not listed and for a missing list.
int32_t IndexInList(const DocumentRecord* document, ScoreHandle score) {
  for (int32_t i = 0; i < document->scoreCount; ++i)
    if (document->scoreList && document->scoreList[i] == score) return i;
  return -1;
}

}  // namespace

#ifndef NDEBUG
// Prints the failed condition and aborts, so it never returns. SCORE_ASSERT expands to nothing
// when NDEBUG is defined and its condition is then not evaluated, so a condition must not have
// side effects the code relies on.
void ScoreAssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: score model check failed: %s\n", file, line, condition);
  std::abort();
}
#endif

StaffHandle GetScoreStaff(ScoreHandle score, int32_t index) {
  if (!score || !(*score)->staves || index < 0 || index >= (*score)->staffCount) return nullptr;
  return (*score)->staves[index];
}

ScoreHandle NewScoreObject(DocumentRecord* document) {
  auto score = NewRecordHandle<ScoreRecord>(1, kScoreTag);
  if (!score) return nullptr;
  ScoreRecord& s = **score;
  s.resolutionH = 72;
  s.resolutionV = 72;
  s.resolutionF = 72.0f;
  s.scaleFactor = 1.0f;
  s.normalViewZoom = 72;
  s.viewMode1Zoom = 72.0f;
  s.plainLayoutMeasure = 65535;
  s.targetMeasureCount = 1;
  s.markedMeasure = -1;
  s.markedPass = -1;
  // The engrave settings come from engraving's preferences; the switch stays off.
  s.engraveSettings[0] = 0;
  CopyPreferredScoreFormat(&s.format);
  WriteDefaultRehearsalSettings(&s.rehearsalSettings);
  // Without a document the score is returned here, unlisted and with no range lists made.
  if (!document) return score;

  const int32_t count = document->scoreCount;
  // The larger block is made before the old one is touched, so when memory runs out the document
  // keeps its list, count and current score unchanged.
  auto* list = reinterpret_cast<ScoreHandle*>(
      NewPtrTagged(static_cast<int32_t>(sizeof(ScoreHandle)) * (count + 1), kScoreListTag));
  if (!list) {
    DisposeScoreObject(score);
    return nullptr;
  }
  if (count > 0 && document->scoreList) std::memcpy(list, document->scoreList, sizeof(ScoreHandle) * count);
  list[count] = score;
  if (document->scoreList) DisposePtr(document->scoreList);
  document->scoreList = list;
  (*score)->document = document;
  // A list that cannot be made is simply absent.
  (*score)->rangeList = NewScoreRangeList(0);
  (*score)->markRangeList = NewDefaultRangeList();
  ++document->scoreCount;
  document->currentScore = score;
  return score;
}

void DisposeScoreObject(ScoreHandle score) {
  if (!score) return;
  // The order matters: the contents and the stored blocks are both reached through the record,
  // whose handle goes last.
  FreeScoreContents(score, kFreeEverything);
  DisposeStoredBlocks(&(*score)->stored);
  DisposeHandle(AsHandle(score));
}

void SelectCurrentScore(DocumentRecord* document, int32_t index) {
  if (!document) return;
  if (index < 0 || index >= document->scoreCount || !document->scoreList) {
    // A bad index is reported and the previous selection stays as it was.
    ReportBigBadError("GamPOBJ", 125);
    return;
  }
  document->currentScore = document->scoreList[index];
  document->currentScoreIndex = static_cast<int16_t>(index);
}

// Disposes of the score as well as unlisting it, so the caller's handle is dead afterwards. A
// score that is not listed is not disposed of either.
void RemoveScoreObject(DocumentRecord* document, ScoreHandle score) {
  if (!document || !score) return;
  const int32_t index = IndexInList(document, score);
  // A score that is not in the list leaves the list alone.
  if (index < 0) return;
  DisposeScoreObject(score);
  const int32_t remaining = document->scoreCount - 1;
  // Closes the gap: removing index 1 of 4 leaves 3 and moves 2 handles down. The block keeps its
  // size.
  std::memmove(&document->scoreList[index], &document->scoreList[index + 1],
               sizeof(ScoreHandle) * static_cast<size_t>(remaining - index));
  document->scoreCount = static_cast<int16_t>(remaining);
  if (remaining > 0) {
    // The score that moved into the gap becomes current, or the new last one when the end was
    // removed: of 3 scores, removing index 2 selects index 1. The count must already be lowered,
    // since SelectCurrentScore checks the index against it.
    SelectCurrentScore(document, index < remaining ? index : remaining - 1);
  } else {
    DisposePtr(document->scoreList);
    document->scoreList = nullptr;
    document->currentScore = nullptr;
    document->currentScoreIndex = 0;
  }
}

void DropEngravePositions(ScoreHandle score) {
  if (!score || !*score) return;
  DisposeHandleRef(&(*score)->engravePositionTable);
  (*score)->engravePositionCount = 0;
}

void DropEngravePositionsOfMode(ScoreHandle score, int32_t mode) {
  // The count holds mode + 1, so positions kept for mode 2 are dropped only when it reads 3.
  if (score && *score && (*score)->engravePositionCount == mode + 1) DropEngravePositions(score);
}

// Frees the parts whose bits are set in the mask and leaves the record itself allocated.
void FreeScoreContents(ScoreHandle score, uint32_t mask) {
  if (!score) return;
  BeginScoreUpdate(score);
  if (mask & kFreeStaves) {
    DeleteAllStaves(score);
    // The pointer block goes only after the staves it lists have been deleted.
    if ((*score)->staves) DisposePtr((*score)->staves);
    (*score)->staves = nullptr;
    (*score)->staffCount = 0;
  }
  ScoreRecord& s = **score;
  if (mask & kFreeJumpMarks) {
    DisposeHandleRef(&s.jumpMarks);
    s.jumpMarkCount = 0;
  }
  if (mask & kFreeRangeDefinitions) ClearRangeDefinitions(score);
  if (mask & kFreeRangeList) DisposeRangeList(&(*score)->rangeList);
  if (mask & kFreeChordGrid) {
    DisposeHandleRef(&s.chordGrid);
    s.chordGridCount = 0;
    DisposeHandleRef(&s.chordDiagrams);
  }
  if (mask & kFreePatterns) DisposeScorePatterns(score);
  if (mask & kFreeMarkRangeList) DisposeScoreRangeList(score);
  if (mask & kFreeMeasureTables) FreeMeasureTables(score);
  if (mask & kFreePages) {
    // The engraving hook may be unset; then only the pages handle is disposed of.
    if (auto freePages = ScoreEngraving().FreeScorePages) freePages(score);
    DisposeHandleRef(&(*score)->pages);
  }
  if (mask & kFreePlayOrder) {
    DisposeRecordHandle((*score)->playOrder);
    (*score)->playOrderCount = 0;
    DisposeHandleRef(&(*score)->JumpTargetCache);
    (*score)->jumpTargetCount = 0;
    // Engraved positions have no bit of their own and go with the play order.
    DropEngravePositions(score);
  }
  if (mask & kFreeTimeMaps) DisposeTimeMaps(score);
  if (mask & kFreePageObjects) FreePageObjectList(&(*score)->pageObjects);
  if (mask & kFreeCollections) {
    DisposeHandleRef(&(*score)->scoreColours);
    DisposeCollection((*score)->auxCollection);
    (*score)->auxCollection = nullptr;
  }
  if (mask & kFreeInstruments) FreeInstrumentTable(score);
  // From here on the mask is not consulted: the tempo list, staff groups and rehearsal marks go on
  // every call, even with a mask of 0.
  DisposeTempoList(score);
  FreeStaffGroups(score);
  FreeRehearsalMarks(score);
  (*score)->dirtyBits = 0;
  EndScoreUpdate(score);
}

ScoreHandle NewDefaultScore(DocumentRecord* document) {
  // Remembered now because NewScoreObject makes the new score current.
  ScoreHandle previous = document ? document->currentScore : nullptr;
  const int16_t previousIndex = document ? document->currentScoreIndex : 0;
  ScoreHandle score = NewScoreObject(document);
  if (!score) return nullptr;
  BeginScoreUpdate(score);
  (*score)->document = document;
  (*score)->tempo = 60;
  (*score)->plainLayoutMeasure = 65535;
  (*score)->scaleFactor = 1.0f;
  const int32_t instrument = AllocateInstrument(score);
  if (instrument >= 0) SetInstrumentName(score, instrument, "...");
  // Closed before the failure branch, so the update is ended while the score still exists.
  EndScoreUpdate(score);
  if (instrument < 0) {
    if (document) {
      RemoveScoreObject(document, score);
      // RemoveScoreObject has selected a neighbour of the removed score, so the earlier selection
      // is put back.
      document->currentScore = previous;
      document->currentScoreIndex = previousIndex;
    } else {
      DisposeScoreObject(score);
    }
    return nullptr;
  }
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, kDirtyContent);
  return score;
}
