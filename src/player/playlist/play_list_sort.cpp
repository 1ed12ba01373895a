/*
 * Orders the entries of a play list by one criterion and keeps track of the marked entry. A column
 * kind is first turned into a criterion, which picks the comparison of two entries; the sort runs
 * that comparison on indexes and then moves the entries. The mark is a field of the entry, so it
 * travels along, and a scan after the sort finds its new index. An entry must therefore be marked
 * before the sort for it to be followed.
 */
#include "player/playlist/play_list_sort.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/text/strings.h"
#include "player/playlist/play_list_categories.h"

namespace {

// Compares rather than subtracts, so values far apart cannot overflow and unsigned ones cannot
// wrap: 2 against 5 gives -1.
template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The no-case comparisons the sort uses are total orders (strings that fold
// alike fall back on their bytes), as a sort needs.
int32_t Text(const char* a, const char* b) { return CompareStringNoCaseNoAccentForSort(a, b); }

// The fixed-size fields hold C strings; a full one may lack its end.
template <size_t N>
std::string Field(const char (&text)[N]) {
  // The length stops at N, so a field filled to its last byte is taken whole without reading
  // beyond it.
  return std::string(text, strnlen(text, N));
}

std::string NameOf(const PlayListEntry& e) { return e.tuneNumber != 0 ? Field(e.alternativeTitle) : Field(e.fileName); }

int32_t CompareNames(const PlayListEntry& a, const PlayListEntry& b) {
  // The temporary strings live until the comparison returns, so their pointers hold for the call.
  return CompareNumberedNamesForSort(NameOf(a).c_str(), NameOf(b).c_str());
}

std::string ExtensionOf(const PlayListEntry& e) {
  char name[kPlayListPathSize], extension[kPlayListPathSize];
  // A name that cannot be split returns here, before the extension buffer is read.
  if (!SplitFileExtension(Field(e.fileName).c_str(), name, sizeof name, extension, sizeof extension)) return "";
  return extension;
}

}  // namespace

// Takes a plain integer so that a number outside the column kinds reaches the default; its
// kNoSort, -1, then fails the range check in SortPlayListEntries.
PlayListSortCriterion ColumnSortCriterion(int32_t kind) {
  switch (kind) {
    case kNameColumn: return kSortByName;
    case kFolderColumn: return kSortByFolder;
    case kCategoryColumn: return kSortByCategory;
    case kDateColumn: return kSortByDate;
    case kLyricsColumn: return kSortByLyrics;
    case kDurationColumn: return kSortByDuration;
    case kWebAddressColumn: return kSortByWebAddress;
    case kMailAddressColumn: return kSortByMailAddress;
    case kFileSizeColumn: return kSortByFileSize;
    case kTitleColumn: return kSortByTitle;
    case kComposerColumn: return kSortByComposer;
    case kRemarksColumn: return kSortByRemarks;
    case kDocumentTimeColumn: return kSortByDocumentTime;
    case kDocumentFlagColumn: return kSortByDocumentFlag;
    case kRatingColumn: return kSortByRating;
    case kEditionColumn: return kSortByEdition;
    case kCommentColumn: return kSortByComment;
    case kExtensionColumn: return kSortByExtension;
    case kDocumentWordColumn: return kSortByDocumentWord;
    default: return kNoSort;  // the row number, the play order, no kind
  }
}

// Only the folder and the rating have a second key. Other ties answer 0 and are left to the stable
// sort.
int32_t ComparePlayListEntries(const PlayListEntry& a, const PlayListEntry& b, PlayListSortCriterion criterion) {
  switch (criterion) {
    case kSortByName: return CompareNames(a, b);
    case kSortByFolder: {
      const int32_t folder = Text(Field(a.relativeFolderPath).c_str(), Field(b.relativeFolderPath).c_str());
      return folder != 0 ? folder : CompareNames(a, b);
    }
    // The arguments are swapped, so ascending here is the reverse of CompareCategoryCodes. Only
    // the first code of each entry counts.
    case kSortByCategory: return CompareCategoryCodes(b.categoryCodes[0], a.categoryCodes[0]);
    case kSortByDate: return Order(a.date, b.date);
    case kSortByLyrics: return Order(a.hasLyrics, b.hasLyrics);
    case kSortByDuration: return Order(a.duration, b.duration);
    case kSortByWebAddress: return Text(Field(a.webAddress).c_str(), Field(b.webAddress).c_str());
    case kSortByMailAddress: return Text(Field(a.mailAddress).c_str(), Field(b.mailAddress).c_str());
    case kSortByFileSize: return Order(a.fileSize, b.fileSize);
    case kSortByTitle: return Text(Field(a.title).c_str(), Field(b.title).c_str());
    case kSortByComposer: return Text(Field(a.composer).c_str(), Field(b.composer).c_str());
    case kSortByRemarks: return Text(Field(a.remarks).c_str(), Field(b.remarks).c_str());
    case kSortByDocumentTime: return Order(a.documentTime, b.documentTime);
    case kSortByDocumentFlag: return Order(a.documentFlag, b.documentFlag);
    case kSortByRating: {
      // Both bytes as signed values: the style from high to low, then the
      // count from low to high.
      const int32_t style = Order(static_cast<int8_t>(b.ratingStyle), static_cast<int8_t>(a.ratingStyle));
      // With equal styles, counts 2 and 4 give -1, so the 2 goes first. A byte of 255 reads as -1:
      // as a style it comes after 0, as a count before it.
      return style != 0 ? style : Order(static_cast<int8_t>(a.ratingCount), static_cast<int8_t>(b.ratingCount));
    }
    case kSortByEdition: return Order(static_cast<int16_t>(a.editionCode), static_cast<int16_t>(b.editionCode));
    case kSortByComment: return Text(Field(a.comment).c_str(), Field(b.comment).c_str());
    case kSortByPlayOrder: return Text(Field(a.playOrderText).c_str(), Field(b.playOrderText).c_str());
    case kSortByExtension: return Text(ExtensionOf(a).c_str(), ExtensionOf(b).c_str());
    case kSortByDocumentWord: return Order(a.documentWord, b.documentWord);
    default: return 0;
  }
}

// Writes every entry, so an earlier mark is cleared as well; an index of -1 clears them all.
void MarkPlayListEntry(JukeboxList* list, int16_t index) {
  for (int16_t i = 0; i < list->entryCount; ++i) GetPlayListEntry(list, i)->currentMarker = i == index ? 1 : 0;
}

// The scan does not stop at a hit, which makes the last mark win. An answer of 0 can mean the
// first entry or no mark. The cast only serves GetPlayListEntry; nothing is written.
int16_t FindMarkedPlayListEntry(const JukeboxList* list) {
  int16_t found = 0;
  auto* self = const_cast<JukeboxList*>(list);
  for (int16_t i = 0; i < list->entryCount; ++i)
    if (GetPlayListEntry(self, i)->currentMarker) found = i;
  return found;
}

int16_t SortPlayListEntries(JukeboxList* list, int32_t criterion, bool ascending) {
  if (criterion >= 0 && criterion < kSortCriterionCount && list->entryCount > 1 && list->entries) {
    const auto by = static_cast<PlayListSortCriterion>(criterion);
    // Points straight into the handle's block, so nothing may resize or move the entries until the
    // last copy below is done.
    auto* entries = reinterpret_cast<PlayListEntry*>(*list->entries);
    const size_t count = static_cast<size_t>(list->entryCount);
    // The entries are large: the order is found on indexes, and each entry
    // moved once.
    std::vector<int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
      const int32_t c = ComparePlayListEntries(entries[x], entries[y], by);
      // Descending tests c > 0 instead of reversing the sorted result, so equal entries keep their
      // order both ways.
      return ascending ? c < 0 : c > 0;
    });
    // The order applied in place, cycle by cycle, through one spare entry:
    // no copy of the whole list.
    std::vector<uint8_t> placed(count, 0);
    // order[i] is the old index of the entry that belongs at i. With A, B, C and order 2, 0, 1: A
    // goes to the spare, C moves to 0, B to 2, and the spare A ends at 1, giving C, A, B.
    PlayListEntry spare;
    for (size_t start = 0; start < count; ++start) {
      if (placed[start] || static_cast<size_t>(order[start]) == start) continue;
      std::memcpy(&spare, &entries[start], sizeof spare);
      size_t at = start;
      for (;;) {
        placed[at] = 1;
        const size_t from = static_cast<size_t>(order[at]);
        // The entry wanted here was the first one overwritten, so it comes from the spare.
        if (from == start) break;
        std::memcpy(&entries[at], &entries[from], sizeof spare);
        at = from;
      }
      std::memcpy(&entries[at], &spare, sizeof spare);
    }
  }
  return FindMarkedPlayListEntry(list);
}
