// Sorting a play list by one of its fields, either way, the marked entry
// followed to its new place. Main thread only.
#pragma once
#include <cstdint>

#include "player/playlist/jukebox_list.h"

// What a sort compares; each column kind but the row number and the play
// order sorts by one.
enum PlayListSortCriterion : int16_t {
  kNoSort = -1,
  kSortByName = 0,    // the tune's own title or the file name, numbers by value
  kSortByFolder,      // the relative folder, then the name
  kSortByCategory,    // a category before its subcategories, none last
  kSortByDate,
  kSortByLyrics,
  kSortByDuration,
  kSortByWebAddress,
  kSortByMailAddress,
  kSortByFileSize,
  kSortByTitle,
  kSortByComposer,
  kSortByRemarks,
  kSortByDocumentTime,
  kSortByDocumentFlag,
  kSortByRating,      // ascending: the highest style first, fewer stars first
  kSortByEdition,
  kSortByComment,
  kSortByPlayOrder,   // no column sorts by it
  kSortByExtension,
  kSortByDocumentWord,
  kSortCriterionCount
};

// The criterion a column kind sorts by; kNoSort for the row number, the play
// order and any number that is no kind.
PlayListSortCriterion ColumnSortCriterion(int32_t kind);

// -1, 0 or 1 in the criterion's ascending order; 0 for kNoSort.
int32_t ComparePlayListEntries(const PlayListEntry& a, const PlayListEntry& b, PlayListSortCriterion criterion);

// Sorts the entries (descending: the ascending order reversed) and answers
// the new index of the entry marked by its current marker, 0 when none is
// marked. Entries that compare equal keep their order. kNoSort and unknown
// criteria leave the order as it is.
int16_t SortPlayListEntries(JukeboxList* list, int32_t criterion, bool ascending);
// Sets the current marker of the entry at index alone (none for an index
// outside the list).
void MarkPlayListEntry(JukeboxList* list, int16_t index);
// The index of the last marked entry, 0 when none is.
int16_t FindMarkedPlayListEntry(const JukeboxList* list);
