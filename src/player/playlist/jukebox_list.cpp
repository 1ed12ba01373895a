/*
 * Keeps a play list as one resizable handle of PlayListEntry records, each of which may own a
 * handle of mixer strips. Inserting and removing shift the records and resize the handle; the
 * application-list versions also mark that list modified. An entry's file is found by changing the
 * program's current folder, so a caller that needs the old folder must save and restore it.
 * Shuffle picking keeps its state in the entries' played flags.
 */
#include "player/playlist/jukebox_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "foundation/text/value_text.h"
#include "player/playlist/mixer_strip.h"
#include "score/native/score_stream.h"

namespace {

// Static storage starts it zeroed, so the entry functions see an empty list even before
// SetJukeboxListDefaults runs.
JukeboxList gApplicationList;

struct DefaultColumn {
  PlayListColumnKind kind;
  uint8_t shown;
  int16_t width;
};

// In window order, which is not the order of the kinds: position 1 holds kRatingColumn, whose
// number is 15.
constexpr DefaultColumn kDefaultColumns[kPlayListColumnCount] = {
    {kNumberColumn, 1, 32},
    {kRatingColumn, 0, 32},
    {kNameColumn, 1, 200},
    {kExtensionColumn, 0, 32},
    {kFolderColumn, 0, 150},
    {kCategoryColumn, 0, 150},
    {kDateColumn, 0, 212},
    {kCommentColumn, 1, 150},
    {kPlayOrderColumn, 1, 80},
    {kEditionColumn, 0, 80},
    {kLyricsColumn, 1, 16},
    {kDurationColumn, 1, 90},
    {kWebAddressColumn, 0, 100},
    {kMailAddressColumn, 0, 100},
    {kFileSizeColumn, 0, 50},
    {kTitleColumn, 1, 150},
    {kComposerColumn, 1, 150},
    {kRemarksColumn, 1, 150},
    {kDocumentTimeColumn, 0, 60},
    {kDocumentFlagColumn, 0, 16},
    {kDocumentWordColumn, 0, 40},
};

// The pointer is good only until the handle is resized, as the block may move then; fetch it again
// after SetHandleSize.
PlayListEntry* Entries(const JukeboxList* list) {
  return list->entries ? reinterpret_cast<PlayListEntry*>(*list->entries) : nullptr;
}

// The file name in the current folder, readable.
bool ReadableHere(const char* name) {
  const std::string folder = CurrentFolderPath();
  if (folder.empty()) return false;
  return FileReadable((folder + name).c_str());
}

}  // namespace

JukeboxList* GetApplicationJukeboxList() { return &gApplicationList; }

void SetListLayoutChanged(bool changed) { gApplicationList.layoutChanged = changed ? 1 : 0; }

// The list must be zeroed or properly filled, since stray bytes in entries would be taken for a
// handle. The strips go first because their handles can be reached only through the records.
void DisposeJukeboxListContents(JukeboxList* list) {
  if (PlayListEntry* entries = Entries(list)) {
    for (int16_t i = 0; i < list->entryCount; ++i) DisposeHandleRef(&entries[i].mixerStrips);
  }
  DisposeHandleRef(&list->entries);
  std::memset(list, 0, sizeof *list);
}

void SetJukeboxListDefaults(JukeboxList* list) {
  DisposeJukeboxListContents(list);
  list->scoreViewShown = 1;
  list->listPaneWidth = kDefaultListPaneWidth;
  list->sortColumn = -1;
  SetDefaultPlayListColumns(list);
}

void SetDefaultPlayListColumns(JukeboxList* list) {
  for (int32_t i = 0; i < kPlayListColumnCount; ++i) {
    // The two structs hold shown and kind in opposite order, so the order inside these braces
    // matters.
    list->columns[i] = {kDefaultColumns[i].shown, kDefaultColumns[i].kind, kDefaultColumns[i].width};
  }
}

PlayListEntry* GetPlayListEntry(JukeboxList* list, int16_t index) {
  if (!list || index < 0 || index >= list->entryCount) return nullptr;
  PlayListEntry* entries = Entries(list);
  return entries ? &entries[index] : nullptr;
}

void RemovePlayListEntry(int16_t index, JukeboxList* list) {
  PlayListEntry* entries = Entries(list);
  if (!entries || index < 0 || index >= list->entryCount) return;
  DisposeHandleRef(&entries[index].mixerStrips);
  // Closes the gap over the removed record: with 5 entries and index 1, records 2 to 4 move down,
  // 5 - 1 - 1 = 3 of them. For the last entry nothing moves.
  std::memmove(&entries[index], &entries[index + 1], (list->entryCount - index - 1) * sizeof(PlayListEntry));
  --list->entryCount;
  SetHandleSize(list->entries, list->entryCount * static_cast<int32_t>(sizeof(PlayListEntry)));
}

// The index is clamped: -1 inserts in front and anything past the end appends. The entry must lie
// outside this list's own array, which may move or shift before the entry is copied.
bool InsertPlayListEntry(int16_t index, const PlayListEntry* entry, JukeboxList* list) {
  if (!entry || list->entryCount == INT16_MAX) return false;
  if (index < 0) index = 0;
  if (index > list->entryCount) index = list->entryCount;
  const int32_t newSize = (list->entryCount + 1) * static_cast<int32_t>(sizeof(PlayListEntry));
  if (!list->entries) {
    list->entries = NewHandleTagged(newSize, MakeTag("T223"));
    if (!list->entries) return false;
  } else {
    SetHandleSize(list->entries, newSize);
    // Checked before a record moves or the count rises, which is what leaves the list unchanged on
    // failure.
    if (MemError() != noErr || GetHandleSize(list->entries) != newSize) return false;
  }
  PlayListEntry* entries = Entries(list);
  std::memmove(&entries[index + 1], &entries[index], (list->entryCount - index) * sizeof(PlayListEntry));
  entries[index] = *entry;
  ++list->entryCount;
  return true;
}

// The list view's row and the header's modified mark belong to the player
// window, a floor above: its play-list operations, the only callers, add or
// delete the row and redraw the header right after these.
bool AddPlayListItem(int16_t index, const PlayListEntry* entry) {
  if (!InsertPlayListEntry(index, entry, &gApplicationList)) return false;
  gApplicationList.modified = 1;
  return true;
}

void DeletePlayListItem(int16_t index) {
  if (!GetPlayListEntry(&gApplicationList, index)) return;
  RemovePlayListEntry(index, &gApplicationList);
  gApplicationList.modified = 1;
}

PlayListEntry* CopyPlayListEntry(int16_t index, JukeboxList* list) {
  const PlayListEntry* source = GetPlayListEntry(list, index);
  if (!source) return nullptr;
  auto* copy = reinterpret_cast<PlayListEntry*>(NewPtrTagged(sizeof(PlayListEntry), MakeTag("kiii")));
  if (!copy) return nullptr;
  *copy = *source;
  // The assignment above copied only the handle. Without strips of its own the copy would share
  // them with the list, and freeing one would take them from the other.
  if (source->mixerStrips) {
    copy->mixerStrips = HandToHand(source->mixerStrips);
    if (!copy->mixerStrips) {
      DisposePtrTagged(copy);
      return nullptr;
    }
  }
  return copy;
}

// Answers only whether the name is present, 1 or 0, and never its index.
int16_t FindPlayListEntryByName(const char* name, JukeboxList* list) {
  const PlayListEntry* entries = Entries(list);
  if (!entries || !name) return 0;
  for (int16_t i = 0; i < list->entryCount; ++i) {
    if (CompareStringNoCaseNoAccent(entries[i].fileName, name) == 0) return 1;
  }
  return 0;
}

// The list folder must end on a component boundary of the entry's folder:
// "/music" is no prefix of "/music2/x".
void MakeEntryPathRelative(PlayListEntry* entry, const JukeboxList* list) {
  entry->relativeFolderPath[0] = 0;
  const size_t base = std::strlen(list->folderPath);
  const size_t length = std::strlen(entry->folderPath);
  if (base == 0 || length < base || std::memcmp(entry->folderPath, list->folderPath, base) != 0) return;
  const char* rest = entry->folderPath + base;
  // With the list in "/music", the folder "/music/jazz" leaves "/jazz" and gives "jazz", while
  // "/music2/x" leaves "2/x" and is refused. A list folder ending in "/" already stops at a
  // boundary.
  if (list->folderPath[base - 1] != '/') {
    if (*rest != 0 && *rest != '/') return;
    if (*rest == '/') ++rest;
  }
  CopyStringBounded(entry->relativeFolderPath, rest, sizeof entry->relativeFolderPath);
}

void SetEntryFolderToCurrent(PlayListEntry* entry) {
  int32_t dirId = 0;
  HGetVol(&entry->volumeNumber, nullptr, 0, &dirId);
  entry->directoryId = static_cast<uint32_t>(dirId);
  if (!GetFolderPath(nullptr, 0, entry->folderPath, sizeof entry->folderPath)) entry->folderPath[0] = 0;
}

int16_t LocatePlayListEntryFile(PlayListEntry* entry, const JukeboxList* list) {
  char name[256];
  CopyStringBounded(name, entry->fileName, sizeof name);
  if (!name[0]) return 0;
  if (entry->folderPath[0] && VolumeExists(entry->volumeNumber) &&
      SetCurrentFolderByPathOrId(entry->folderPath, static_cast<int32_t>(entry->directoryId)) == noErr &&
      ReadableHere(name)) {
    return 1;
  }
  // Then the relative path inside the list folder, then the list folder.
  bool found = false;
  if (list->folderPath[0] && FFixeChemin(static_cast<int32_t>(list->directoryId), list->folderPath) == noErr) {
    int32_t listFolder = 0;
    // The list folder's number is kept because the relative step may leave that folder, and the
    // last try has to come back to it.
    HGetVol(nullptr, nullptr, 0, &listFolder);
    found = SetCurrentFolderByName(list->volumeNumber, listFolder, entry->relativeFolderPath) == noErr &&
            ReadableHere(name);
    if (!found) found = FFixeChemin(listFolder, nullptr) == noErr && ReadableHere(name);
  }
  if (!found) return 0;
  // The entry now remembers where the file was found, so the next search can succeed at its first
  // step.
  SetEntryFolderToCurrent(entry);
  return 1;
}

int32_t GetPlayListEntryFileSize(PlayListEntry* entry) {
  // Locating the file changes the current folder; every way through this function reaches
  // RestorePath.
  PreservePath();
  int32_t size = 0;
  if (LocatePlayListEntryFile(entry, GetApplicationJukeboxList())) {
    const std::string path = CurrentFolderPath() + entry->fileName;
    if (FILE* file = OpenUserFile(path.c_str(), "rb")) {
      if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        // A length that cannot be told counts as 0, and one above 2147483647 is held there instead
        // of wrapping negative.
        size = end < 0 ? 0 : end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
      }
      std::fclose(file);
    }
  }
  RestorePath();
  return size;
}

int16_t ClearPlayedFlags(JukeboxList* list) {
  PlayListEntry* entries = Entries(list);
  if (!entries) return 0;
  int16_t any = 0;
  for (int16_t i = 0; i < list->entryCount; ++i) {
    if (entries[i].played) any = 1;
    entries[i].played = 0;
  }
  return any;
}

int16_t PickShuffledEntry(JukeboxList* list) {
  PlayListEntry* entries = Entries(list);
  if (!entries || list->entryCount <= 0) return -1;
  int16_t unplayed = 0;
  for (int16_t i = 0; i < list->entryCount; ++i) unplayed += entries[i].played ? 0 : 1;
  if (unplayed == 0) {
    ClearPlayedFlags(list);
    unplayed = list->entryCount;
  }
  // r counts unplayed entries only. With 5 entries, 1 and 3 already played, unplayed is 3; r = 1
  // passes entry 0, skips 1 and picks 2. The check below keeps r under unplayed, so the walk is
  // sure to meet an entry.
  int16_t r = RandomInRange(0, unplayed);
  if (r < 0 || r >= unplayed) r = 0;
  for (int16_t i = 0; i < list->entryCount; ++i) {
    if (entries[i].played) continue;
    if (r-- == 0) {
      entries[i].played = 1;
      return i;
    }
  }
  return -1;
}
