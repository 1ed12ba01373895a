/*
 * Builds a document with one score in memory through the score layer's own calls, and reads staves
 * back as plain spans for comparison. The constructor sets up the document, the score and a first
 * measure, and later calls edit that same score. AddStaff, Note and Chord only mark the score
 * dirty, while Measures, Signature and Refresh update the derived tables, so a run of notes needs
 * a Refresh before derived data is read.
 */
#include "support/score_builder.h"

#include <cstring>
#include <map>

#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"

ScoreBuilder::ScoreBuilder() {
  InitDocumentRecord(&document_);
  score_ = NewDefaultScore(&document_);
  if (score_) {
    AppendMeasures(score_, 1);
    RefreshDirtyScore(score_, kDirtyAll);
  }
}

ScoreBuilder::~ScoreBuilder() { DisposeDocumentContents(&document_); }

ScoreBuilder& ScoreBuilder::Measures(int32_t count) {
  // Pending edits are worked in first, so that measureCount is current when it is compared with
  // the request.
  RefreshDirtyScore(score_, kDirtyAll);
  if ((*score_)->measureCount < count) {
    // The target first, so that the table and the target agree once the measures are in.
    if ((*score_)->targetMeasureCount < count) (*score_)->targetMeasureCount = static_cast<int16_t>(count);
    // Only the shortfall is appended: with 1 measure and a request for 4, 3 are added. A smaller
    // request leaves the score as long as it was.
    AppendMeasures(score_, count - (*score_)->measureCount);
  }
  return Refresh();
}

ScoreBuilder& ScoreBuilder::Signature(int32_t measure, int32_t numerator, int32_t denominator) {
  SetTimeSignatureAt(score_, measure, numerator, denominator);
  return Refresh();
}

StaffHandle ScoreBuilder::AddStaff(uint32_t kind) {
  StaffHandle staff = NewStaff(score_, static_cast<int32_t>(kind));
  MarkScoreDirty(score_, kDirtyAll);
  return staff;
}

ScoreBuilder& ScoreBuilder::Note(StaffHandle staff, int32_t tick, int32_t pitch, int32_t duration) {
  const StaffSymbol note = MakeNote(pitch, duration);
  AddSymbolToStaff(staff, &note, tick, 0);
  MarkScoreDirty(score_, kDirtyAll);
  return *this;
}

ScoreBuilder& ScoreBuilder::Chord(StaffHandle staff, int32_t tick, const std::vector<int32_t>& pitches,
                                  int32_t duration) {
  for (int32_t pitch : pitches) Note(staff, tick, pitch, duration);
  return *this;
}

ScoreBuilder& ScoreBuilder::PlayOrder(const std::vector<int32_t>& measures) {
  // Measures count from 0, so {0, 1, 0, 2} needs 2 + 1 = 3 of them.
  int32_t last = 0;
  for (int32_t m : measures) last = m > last ? m : last;
  Measures(last + 1);
  DisposeRecordHandle((*score_)->playOrder);
  auto order = NewRecordHandle<PlayOrderItem>(static_cast<int32_t>(measures.size()), MakeTag("T099"));
  std::map<int32_t, int32_t> passes;
  int32_t playTick = 0;
  for (size_t i = 0; i < measures.size(); ++i) {
    // For {0, 1, 0} the passes come out as 1, 1, 2. The play tick runs on through the repeat,
    // while the last field is the measure's own start in the score.
    const int32_t m = measures[i];
    (*order)[i] = {playTick, ++passes[m], m, GetMeasureStartTime(score_, m)};
    playTick += GetMeasureDuration(score_, m);
  }
  (*score_)->playOrder = order;
  (*score_)->playOrderCount = static_cast<int16_t>(measures.size());
  if ((*score_)->jumpMarkCount < 1) (*score_)->jumpMarkCount = 1;
  return *this;
}

int32_t ScoreBuilder::AddView() {
  RefreshDirtyScore(score_, kDirtyAll);
  const int32_t count = document_.scoreViewCount;
  if (!document_.scoreViews) document_.scoreViews = NewRecordHandle<ScoreViewRecord>(count + 1, MakeTag("vue "));
  else ResizeRecordHandle(document_.scoreViews, count + 1);
  ScoreViewRecord& view = (*document_.scoreViews)[count];
  // Zeroed, so the fields not set below, such as the texts' style sizes, read as 0.
  std::memset(&view, 0, sizeof view);
  view.viewId = static_cast<uint32_t>(NewDocumentIdentifier(&document_));
  view.measureTable = DuplicateRecordHandle((*score_)->measureTables[0]);
  view.measureCount = (*score_)->measureCount;
  document_.scoreViewCount = static_cast<int16_t>(count + 1);
  return count;
}

ScoreBuilder& ScoreBuilder::Refresh() {
  RefreshDirtyScore(score_, kDirtyAll);
  return *this;
}

StaffSymbol MakeNote(int32_t pitch, int32_t duration) {
  StaffSymbol symbol;
  InitStaffSymbol(&symbol, pitch, duration);
  return symbol;
}

std::vector<SymbolSpan> StaffSpans(StaffHandle staff) {
  std::vector<SymbolSpan> spans;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    spans.push_back({s->pitch, GetSymbolTime(staff, i), static_cast<int32_t>(s->duration), (s->flags & chordNext) != 0});
  }
  return spans;
}

