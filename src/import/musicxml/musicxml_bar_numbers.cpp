/*
 * Finds the run of score measures made from one file measure: it starts at that measure's stored
 * record and stops just before the next one's.
 */
#include "import/musicxml/musicxml_bar_numbers.h"

#include <algorithm>
#include <climits>

#include "foundation/memory/collection.h"
#include "score/score_record.h"

bool GetMusicXmlMeasureEntries(ScoreHandle score, int32_t m, int32_t* first, int32_t* last) {
  // INT32_MAX is refused because m + 1 below would overflow.
  if (!score || !(*score)->auxCollection || m < 0 || m == INT32_MAX) return false;
  BarNumberRecord r;
  int32_t size = sizeof r;
  if (GetCollectionItem((*score)->auxCollection, kBarNumberTag, m, &size, &r) != 0 || size != sizeof r) return false;
  const int32_t count = (*score)->measureCount;
  const int32_t start = r.measureIndex;
  int32_t end = count - 1;
  size = sizeof r;
  if (GetCollectionItem((*score)->auxCollection, kBarNumberTag, m + 1, &size, &r) == 0 && size == sizeof r)
    end = r.measureIndex - 1;
  if (start < 0 || start >= count) return false;
  // Two records both at 4 give end 3, raised to 4.
  end = std::min(std::max(end, start), count - 1);
  if (first) *first = start;
  if (last) *last = end;
  return true;
}

