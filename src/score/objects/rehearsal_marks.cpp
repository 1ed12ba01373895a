/*
 * Keeps a score's rehearsal marks in one record handle hung on the score and turns a mark into its
 * label text. The length of that handle is the number of marks, so no separate counter has to be
 * kept in step. Functions that take a document work on its current score. A label asked for by
 * tick goes from tick to measure, from measure to mark index, and from there to the text.
 */
#include "score/objects/rehearsal_marks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/memory/memory.h"
#include "foundation/text/string_source.h"
#include "score/document_record.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"

namespace {

constexpr FourCharTag kMarkTag = MakeTag("cibl");

RehearsalMark** List(ScoreHandle score) {
  return score ? reinterpret_cast<RehearsalMark**>((*score)->rehearsalMarks) : nullptr;
}

}  // namespace

int32_t CountRehearsalMarks(ScoreHandle score) { return RecordCount(List(score)); }

RehearsalMark* GetRehearsalMark(ScoreHandle score, int32_t index) {
  if (index < 0 || index >= CountRehearsalMarks(score)) return nullptr;
  return &(*List(score))[index];
}

int32_t FindRehearsalMark(DocumentRecord* document, int32_t id) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  for (int32_t i = 0; i < CountRehearsalMarks(score); ++i)
    if (GetRehearsalMark(score, i)->markId == id) return i;
  return -1;
}

int32_t AppendRehearsalMark(ScoreHandle score, const RehearsalMark& mark) {
  if (!score) return -1;
  RehearsalMark** list = List(score);
  const int32_t n = RecordCount(list);
  if (!list) {
    // The first mark creates the list with one record, which is slot n = 0 for the copy below;
    // later marks grow it by one.
    list = NewRecordHandle<RehearsalMark>(1, kMarkTag);
    if (!list) return -1;
    (*score)->rehearsalMarks = AsHandle(list);
  } else if (!ResizeRecordHandle(list, n + 1)) {
    return -1;
  }
  (*list)[n] = mark;
  return n;
}

int32_t AddRehearsalMark(DocumentRecord* document, int32_t id) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return -1;
  RehearsalMark mark = {};
  mark.markId = static_cast<uint16_t>(id);
  std::string word = GetSourceString(1097, 1);
  if (word.empty()) word = "Mark";  // no interface strings open
  std::snprintf(mark.markName, sizeof mark.markName, "%s #%d", word.c_str(), id + 1);
  // With automatic numbering off, a new mark starts excluded and shows no label until that flag is
  // cleared.
  mark.excluded = (*score)->rehearsalSettings.autoNumber ? 0 : 1;
  return AppendRehearsalMark(score, mark);
}

void FreeRehearsalMarks(ScoreHandle score) {
  if (score) DisposeHandleRef(&(*score)->rehearsalMarks);
}

void FormatMarkLetters(int32_t n, char* text, int32_t size) {
  std::string letters;
  // There is no zero digit, hence the - 1 after the division. For 27 the last letter is 27 % 26 =
  // 1, "B", then 27 / 26 - 1 = 0 gives "A": "AB". A negative n leaves the text empty.
  for (int32_t k = n; k >= 0; k = k / 26 - 1) letters.insert(letters.begin(), static_cast<char>('A' + k % 26));
  std::snprintf(text, static_cast<size_t>(size), "%s", letters.c_str());
}

bool FormatRehearsalMarkLabel(DocumentRecord* document, uint16_t labelStyle, int32_t tick, char* text, int32_t size) {
  if (!text || size <= 0) return false;
  text[0] = 0;
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return false;
  // A measure without a mark gives index -1, which the callee rejects with empty text.
  return FormatRehearsalMarkLabelAt(score, labelStyle, FindRehearsalMark(document, FindMeasureAtTime(score, tick)), text,
                                    size);
}

bool FormatRehearsalMarkLabelAt(ScoreHandle score, uint16_t labelStyle, int32_t index, char* text, int32_t size) {
  if (!text || size <= 0) return false;
  text[0] = 0;
  const RehearsalMark* mark = GetRehearsalMark(score, index);
  if (!mark || mark->excluded) return false;
  int32_t n = 0;
  // With four marks of which the second is excluded, index 3 counts n = 2 and reads "3" or "C".
  for (int32_t i = 0; i < index; ++i) n += GetRehearsalMark(score, i)->excluded ? 0 : 1;
  if (labelStyle == kLabelNumbers) std::snprintf(text, static_cast<size_t>(size), "%d", n + 1);
  else if (labelStyle == kLabelLetters) FormatMarkLetters(n, text, size);
  else std::snprintf(text, static_cast<size_t>(size), "%s", mark->markName);
  return true;
}
