// The passes of LayOutPages (page_layout.cpp), each in a page_pass_*.cpp
// file, and the state they hand on to one another. Only the layout's own
// files include this. Main thread only.
//
// It includes no engraving header: page_layout.cpp includes it, and an
// engraving include here would tie it into page_layout's include cycle.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/saturate.h"
#include "foundation/types.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/page_settings.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"

struct PrintInfo;
struct StaffMeasureContent;

namespace page_passes {

constexpr FourCharTag kStavesTag = MakeTag("mpor");  // a block's staves

struct LayoutPassState {
  DocumentRecord* document;
  PageSettingsRecord* settings;
  const PrintInfo* info;
  ScoreHandle score;
  int16_t resolution;  // the layout's, in dpi
  double scale = 1;    // the page scale, 1 below 0.1
  int16_t gap = 0;     // between systems, layout units

  // The page table (the score's measure table 3), copied from the base table.
  MeasureTableHandle table = nullptr;
  int32_t count = 0;           // measures in the table
  int32_t start = 0, end = 0;  // the measures laid out, end exclusive
  // One per staff; empty for the staves that take no part.
  std::vector<StaffMeasureContent> contents{};
  int32_t indentFirst = 0;  // the first system's, layout units
  int32_t headerWidth = 0;  // the widest clef and key
  int32_t lineWidth = 0;    // a bar line's

  // The system being laid out: measures first..last-1 on page pageIndex.
  int32_t pageIndex = -1;
  bool firstSystem = true;
  int32_t first = 0, last = 0;
  int32_t indent = 0;     // from the printable left
  int32_t available = 0;  // the width its measures may take
  bool justified = false;
  int32_t systemWidth = 0;

  int32_t Scaled(int32_t points72) const { return MulDivRound(points72, resolution, 72); }
};

// In the order LayOutPages runs them.
// page_pass_measures.cpp: the page table copied and the range to lay out.
void CopyPageMeasureTable(LayoutPassState& state);
// page_pass_measure_runs.cpp: what each staff holds; runs of empty measures joined.
void JoinMeasureRuns(LayoutPassState& state);
// page_pass_measures.cpp: the whole table laid out once; what every system's
// indent and width start from.
void LayOutPageMeasures(LayoutPassState& state);
// Per system:
// page_pass_first_page.cpp: the blank pages and the first page with the
// document texts; false when no page could be added.
bool AddFirstPages(LayoutPassState& state);
// page_pass_indent.cpp: the system's indent and the width left for its measures.
void IndentSystem(LayoutPassState& state);
// page_pass_fit.cpp: the measures that fit, justified when the settings ask.
void FitSystem(LayoutPassState& state);
// page_pass_courtesy.cpp: room for the next system's changes at this one's end.
void ReserveCourtesySigns(LayoutPassState& state);
// page_pass_fit.cpp: the system's width, a justified one's rounding taken up.
void SettleSystemWidth(LayoutPassState& state);
// page_pass_staves.cpp: the staves placed, on a new page when they do not fit.
void PlaceSystemStaves(LayoutPassState& state);
// After the systems:
// page_pass_spreading.cpp: the systems spread down their pages.
void SpreadSystems(LayoutPassState& state);
// page_pass_lyrics_pages.cpp: the lyrics pages after the score.
void AddLyricsPages(LayoutPassState& state);

// Shared by the passes.
// page_pass_measures.cpp: measures first..end-1 laid out again from first,
// with the rest of the table following.
void LayOutFrom(const LayoutPassState& state, int32_t first, int32_t end);
// page_pass_fit.cpp: where measure m starts on its line (past the table: where the last ends).
int32_t XStart(const LayoutPassState& state, int32_t m);

inline bool StaffTakesPart(StaffHandle staff) {
  const StaffRecord& s = **staff;
  return s.kind != 4 && s.generatedTag == 0 && !s.hiddenInLayout;
}

inline int32_t StaffEvent(StaffHandle staff, uint32_t code, int32_t first, int32_t last) {
  return staff ? FindStaffMeasureEvent(staff, code, first, last) : 0;
}

inline bool HasJumpMark(ScoreHandle score, int32_t bar) {
  auto find = ScorePlayback().FindFirstJumpMarkAtBar;
  return find && find(score, bar) >= 0;
}

// The break flags as the native reader names them.
// The stored flag byte's bits 0, 1 and 2: system break after, keep with the
// next measure, page break after (bit 3 joins a multi-measure rest).
inline bool SystemBreakAfter(const MeasureEntry& e) { return e.barFlagA != 0; }
inline bool PageBreakAfter(const MeasureEntry& e) { return e.barFlagB != 0; }
inline bool KeepWithNext(const MeasureEntry& e) { return e.barFlagC != 0; }

}  // namespace page_passes
