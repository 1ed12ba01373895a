// A small builder of in-memory scores for tests: a document with one score,
// its staves, measures and notes, disposed of with the builder.
#pragma once
#include <cstdint>
#include <vector>

#include "score/document_record.h"
#include "score/time/measure_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

class ScoreBuilder {
 public:
  ScoreBuilder();  // a document with one new default score
  ~ScoreBuilder();
  ScoreBuilder(const ScoreBuilder&) = delete;
  ScoreBuilder& operator=(const ScoreBuilder&) = delete;

  DocumentRecord* document() { return &document_; }
  ScoreHandle score() { return score_; }

  // At least `count` measures in the working table (and every view).
  ScoreBuilder& Measures(int32_t count);
  // The signature from a measure on; the measure is appended when missing.
  ScoreBuilder& Signature(int32_t measure, int32_t numerator, int32_t denominator);
  // A staff of the kind, appended.
  StaffHandle AddStaff(uint32_t kind = kStandardStaff);
  // A note (or, with several pitches, a chord) at the tick.
  ScoreBuilder& Note(StaffHandle staff, int32_t tick, int32_t pitch, int32_t duration);
  ScoreBuilder& Chord(StaffHandle staff, int32_t tick, const std::vector<int32_t>& pitches, int32_t duration);
  // The measures in the order they are played (repeats spelled out), each
  // item starting where the one before it ends; the score gets a jump mark
  // so that the order is followed.
  ScoreBuilder& PlayOrder(const std::vector<int32_t>& measures);
  // A view of the current score with a copy of the working table; its index.
  int32_t AddView();
  // Brings every derived table up to date.
  ScoreBuilder& Refresh();

 private:
  DocumentRecord document_;
  ScoreHandle score_;
};

StaffSymbol MakeNote(int32_t pitch, int32_t duration);
// Start tick and duration of every symbol, for comparisons in tests.
struct SymbolSpan {
  int32_t pitch;
  int32_t time;
  int32_t duration;
  bool chordNext;
  bool operator==(const SymbolSpan&) const = default;
};
std::vector<SymbolSpan> StaffSpans(StaffHandle staff);
