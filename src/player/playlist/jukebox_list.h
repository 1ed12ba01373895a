// The play list: its entries, the play-list window's columns, the sort and
// some player options, and what is done to its entries (insert, remove,
// copy, find, relative paths, locating a moved file, shuffle picking). The
// program keeps one application list; albums make private ones. Main thread
// only; indexes are 0-based.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "player/playlist/play_list_entry.h"

constexpr int32_t kPlayListColumnCount = 21;
constexpr int16_t kDefaultListPaneWidth = 200;
constexpr int16_t kMinimumListPaneWidth = 64;

// What a column shows (the play-list view draws each). The field keeps the
// number as play-list files store it; the named kinds are its values.
using PlayListColumnKind = uint32_t;
enum PlayListColumnKindName : PlayListColumnKind {
  kNumberColumn = 0,         // the row number, ">" once played
  kNameColumn = 1,           // the file name, or a tune's own title
  kFolderColumn = 2,         // the relative folder path
  kCategoryColumn = 3,
  kDateColumn = 4,
  kLyricsColumn = 5,         // a dot when the tune has lyrics
  kDurationColumn = 6,
  kWebAddressColumn = 7,     // a link: a click opens it
  kMailAddressColumn = 8,    // a link
  kFileSizeColumn = 9,
  kTitleColumn = 10,
  kComposerColumn = 11,
  kRemarksColumn = 12,
  kDocumentTimeColumn = 13,
  kDocumentFlagColumn = 14,  // a mark icon
  kRatingColumn = 15,        // rating icons, a pop-up menu on click
  kEditionColumn = 16,
  kCommentColumn = 17,
  kPlayOrderColumn = 18,
  kExtensionColumn = 19,
  kDocumentWordColumn = 20,
};
constexpr PlayListColumnKind kLastPlayListColumnKind = kDocumentWordColumn;

struct PlayListColumn {
  uint8_t shown;
  PlayListColumnKind kind;
  int16_t width;  // pixels
};

struct JukeboxList {
  uint8_t modified;
  uint8_t layoutChanged;
  uint8_t nativePaths;  // 0: the relative paths use "\"
  uint8_t locked;       // no editing, saving, adding or removing
  uint8_t reservedFlag;
  int16_t volumeNumber;  // the list folder
  uint32_t directoryId;
  char folderPath[kPlayListPathSize];
  char filePath[kPlayListPathSize];
  uint8_t karaokeShown;
  uint8_t optionA, optionB, optionC;
  int16_t entryCount;
  Handle entries;  // entryCount PlayListEntry records; null when never filled
  PlayListColumn columns[kPlayListColumnCount];  // window order
  int16_t sortColumn;                           // a column kind; -1 none
  uint8_t sortAscending;
  int16_t currentEntry;  // -1 none
  int16_t playMode;      // 0..5
  int16_t reservedByte;
  uint8_t scoreViewShown;
  int16_t listPaneWidth;
  int16_t savedListPaneWidth;  // while the pane is collapsed
  int16_t savedWindowHeight;
  // The player window's content rectangle as last read from or written to
  // a file; written in place of the window's when there is none.
  Rect windowRect;
};

// The program's own list.
JukeboxList* GetApplicationJukeboxList();
// The application list's layout-changed flag (the window was resized, the
// colour scheme stepped back): its rows are laid out again.
void SetListLayoutChanged(bool changed);

// The same, the player instance left alone: for a list of one's own.
void SetJukeboxListDefaults(JukeboxList* list);
// Frees what the list owns and leaves it zeroed (no defaults).
void DisposeJukeboxListContents(JukeboxList* list);
void SetDefaultPlayListColumns(JukeboxList* list);

// Null for an index outside the list.
PlayListEntry* GetPlayListEntry(JukeboxList* list, int16_t index);
void RemovePlayListEntry(int16_t index, JukeboxList* list);
// The entry is copied in (its strip handle with it: the list owns it
// afterwards). False when memory is short; the list is unchanged then.
bool InsertPlayListEntry(int16_t index, const PlayListEntry* entry, JukeboxList* list);
// The same on the application list, which is marked modified.
bool AddPlayListItem(int16_t index, const PlayListEntry* entry);
void DeletePlayListItem(int16_t index);
// A pointer block the caller frees (DisposePtrTagged), holding the entry
// with a copy of its strips; null when out of memory or out of range.
PlayListEntry* CopyPlayListEntry(int16_t index, JukeboxList* list);
int16_t FindPlayListEntryByName(const char* name, JukeboxList* list);

void MakeEntryPathRelative(PlayListEntry* entry, const JukeboxList* list);
void SetEntryFolderToCurrent(PlayListEntry* entry);
// 1 when the entry's file is found; the current folder is then its folder.
int16_t LocatePlayListEntryFile(PlayListEntry* entry, const JukeboxList* list);
// Located through the application list; 0 when not found.
int32_t GetPlayListEntryFileSize(PlayListEntry* entry);

int16_t ClearPlayedFlags(JukeboxList* list);
// Every entry once before any repeats; -1 for an empty list.
int16_t PickShuffledEntry(JukeboxList* list);
