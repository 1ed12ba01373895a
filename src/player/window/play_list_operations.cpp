/*
 * Carries out the operations on the application's one play list: adding files and folders,
 * opening, saving, clearing, removing entries and keeping totals. An added file passes through
 * AddFileToPlayList, which checks it, reads its information and inserts it after the current
 * entry. Files that cannot be read collect in gRefused until ReportRefusedFiles turns them into
 * one alert. A change to the list has to be followed by the matching change to the view's rows,
 * the totals and the window items. File names are taken relative to the current folder, so
 * operations that change it save and restore it.
 */
#include "player/window/play_list_operations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"
#include "foundation/host/modifier_keys.h"
#include "foundation/resources/language.h"
#include "foundation/text/strings.h"
#include "player/instance/hidden_engine.h"
#include "player/instance/mixer_strips.h"
#include "player/instance/player_instance.h"
#include "player/pending_events.h"
#include "player/player_state.h"
#include "player/playlist/album_file.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/settings/sample_list.h"
#include "player/view/view_drawing.h"
#include "player/window/application_commands.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/file_dialogs.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window.h"
#include "score/native/score_stream.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/windows/window_manager.h"

namespace {

// Play lists ("box") are not among these, so a folder scan cannot replace the list it is adding
// to.
constexpr const char* kFolderScanExtensions[] = {"mux", "mus", "vtl", "mu3", "mid", "mod", "s3m", "cmf", "kar",
                                                 "abc", "xml", "mxl", "vta", "wav", "mp3", "ogg", "aif"};
// Deep enough for any music collection; a loop of links ends here at worst.
constexpr int kMaxFolderDepth = 32;

JukeboxList* List() { return GetApplicationJukeboxList(); }

// Null while the player window does not exist.
WindowRecord* PlayerWindowRecord() {
  DialogRecord* dialog = GetPlayerAppState().window;
  return dialog ? GetDialogWindow(dialog) : nullptr;
}

std::string EntryPath(const PlayListEntry& entry) {
  std::string path = entry.folderPath;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + entry.fileName;
}

// The duplicate test compares whole paths: two files of the same name in
// different folders are different entries.
bool IsInList(const std::string& path) {
  JukeboxList* list = List();
  for (int16_t i = 0; i < list->entryCount; ++i) {
    const PlayListEntry* entry = GetPlayListEntry(list, i);
    if (entry && CompareStringNoCaseNoAccent(EntryPath(*entry).c_str(), path.c_str()) == 0) return true;
  }
  return false;
}

std::string FormatWithName(const char* format, const char* name) {
  std::string text = format ? format : "";
  // Just the first "%s" is replaced and the text is not run through a formatter, so per cent signs
  // in a file name stay as they are.
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name ? name : "");
  return text;
}

// The files refused since the last alert, with why: one request may name
// hundreds, which get one alert between them (ReportRefusedFiles).
struct RefusedFile {
  std::string name;
  std::string reason;
};
// Filled by ReportUnreadable and NoteRefusedFile and emptied by ReportRefusedFiles; a request that
// adds files needs that last call for the user to hear of the refusals.
std::vector<RefusedFile> gRefused;
// An alert's text holds 511 bytes and its box seven lines: the names past
// those go to the log.
constexpr size_t kRefusedAlertBytes = 440;
constexpr size_t kRefusedAlertNames = 5;

void ReportUnreadable(const char* name) {
  // A file that opens but does not read has no reason of its own to give.
  gRefused.push_back({name ? name : "", UserFileRefusal(name)});
}

// The list's own settings become the window's after a list was read.
void TakeListSettings() {
  JukeboxList* list = List();
  PlayerAppState& state = GetPlayerAppState();
  // A mode outside 0 to 5 in the file becomes 2.
  PlayMode = list->playMode >= 0 && list->playMode <= 5 ? list->playMode : 2;
  ScoreViewShown = list->scoreViewShown != 0;
  state.listPaneWidth = list->listPaneWidth;
  GetStaticPlayerInstance()->karaokePaneShown = list->karaokeShown;
}

// The reverse of TakeListSettings; SavePlayListFile calls it just before writing, so the file gets
// the window's present state.
void GiveListSettings() {
  JukeboxList* list = List();
  const PlayerAppState& state = GetPlayerAppState();
  list->playMode = PlayMode;
  list->scoreViewShown = ScoreViewShown ? 1 : 0;
  list->listPaneWidth = state.listPaneWidth;
  list->karaokeShown = GetStaticPlayerInstance()->karaokePaneShown;
}

bool ScanFolder(int depth, std::set<std::pair<uint64_t, uint64_t>>* visited) {
  // The path is kept because entering subfolders and adding files can change the current folder;
  // each step returns to it by this string.
  const std::string folder = CurrentFolderPath();
  uint64_t device = 0, inode = 0;
  if (folder.empty() || !GetFolderIdentity(folder.c_str(), &device, &inode)) return true;
  // A folder is known by device and inode rather than by path, so one reached again through a link
  // is skipped. Skipping answers true, which lets the scan of its parent go on.
  if (depth > kMaxFolderDepth || !visited->insert({device, inode}).second) return true;
  FolderListing listing{};
  // Hidden folders and files are taken too: only "." and ".." are skipped.
  if (!OpenFolderListing("*", 15 | kListHiddenNames, &listing)) return true;
  bool result = true;
  do {
    // Escape is polled before each entry. The false answer passes up through every level and ends
    // the whole scan.
    result = !IsEscapeKeyDown();
    if (!result) break;
    const std::string name = listing.name;
    if (listing.attribute == 8) {
      // Every folder but "." and ".." is entered, short names too ("CD", "01").
      if (ChangeDirectory((folder + name).c_str()) == 0) {
        result = ScanFolder(depth + 1, visited);
        ChangeDirectory(folder.c_str());
      }
    } else if (IsFolderScanExtension(name.c_str())) {
      result = AddFileToPlayList(name.c_str()) != 0;
      ChangeDirectory(folder.c_str());
    }
  } while (result && NextFolderEntry(&listing));
  CloseFolderListing(&listing);
  return result;
}

// Reads the list file (the current folder's) over the application list. The
// reader checks the whole file before it replaces anything, so a damaged
// file leaves the list as it was; the entry shown is opened again then.
bool ReplacePlayList(const char* name) {
  PlayerAppState& state = GetPlayerAppState();
  JukeboxList* list = List();
  // Playback and the document are let go before the read, since both may depend on entries that
  // the read replaces.
  StopPlayerWindowPlayback();
  ClosePlayerDocument();
  WindowRecord* window = state.window ? GetDialogWindow(state.window) : nullptr;
  if (!ReadJukeboxList(window, name, list)) {
    if (list->entryCount > 0) SelectPlayListItem(list->currentEntry);
    return false;
  }
  list->modified = 0;
  // The view's rows must match the new entry count before the scrolling and the selection below
  // use them.
  SyncPlayListViewRows();
  TakeListSettings();
  RelayoutPlayerWindow(state.window);
  ScrollPlayListTo(0);
  SelectPlayListItem(0);
  InvalidatePlayerItem(kItemHeader);
  // Set after the entry is selected: with automatic start on, the list begins to play, otherwise
  // it waits.
  state.playing = state.autoStart;
  state.startPending = state.autoStart;
  UpdatePlayListTotals(PlayerWindowRecord());
  return true;
}

// One entry per tune of an ABC file, numbered from 1, after the current
// entry and in file order; a tune that does not import ends the file.
// False when the file cannot be read.
bool AddAbcTunesToPlayList(const PlayListEntry& file, const std::string& path) {
  if (!FileReadable(path.c_str())) return false;
  JukeboxList* list = List();
  // The bound keeps the tune number within its 16 bits; normally the loop ends at the first number
  // that does not import.
  for (int16_t tune = 1; tune < INT16_MAX; ++tune) {
    PlayListEntry entry = file;
    entry.tuneNumber = tune;
    if (!ReadPlayListEntryInfo(&entry)) break;
    CopyStringBounded(entry.alternativeTitle, entry.title, sizeof entry.alternativeTitle);
    // Each new entry becomes the current one, so the next goes behind it: with entry 4 current,
    // tunes 1, 2 and 3 land at 5, 6 and 7.
    const int16_t index = list->entryCount == 0 ? 0 : static_cast<int16_t>(list->currentEntry + 1);
    if (!AddPlayListItem(index, &entry)) break;
    AddPlayListViewRows(1, index);
    SetCurElement(GetStaticPlayerInstance(), list, index);
    FlushPendingEvents();
  }
  InvalidatePlayerItem(kItemList);
  InvalidatePlayerItem(kItemHeader);
  UpdatePlayListTotals(PlayerWindowRecord());
  return true;
}

// One entry per whole entry of an album, numbered from 1, after the current
// entry and in album order, with the information the album keeps. False
// when the file is not an album with at least one whole entry.
bool AddAlbumEntriesToPlayList(const PlayListEntry& file, const std::string& path) {
  // From here on the stream is open, and the function has no other exit until the index is freed
  // and the stream closed below.
  if (!OpenFileStream(path.c_str(), "rb")) return false;
  JukeboxList* list = List();
  bool any = false;
  if (ReloadAlbumIndex()) {
    for (int32_t n = 0; n < INT16_MAX; ++n) {
      PlayListEntry entry = file;
      if (!ReadAlbumEntry(n, &entry)) break;
      // Album entries are read from 0 but numbered from 1, so a tune number of 1 means the first.
      entry.tuneNumber = static_cast<int16_t>(n + 1);
      entry.available = 1;
      const int16_t index = list->entryCount == 0 ? 0 : static_cast<int16_t>(list->currentEntry + 1);
      if (!AddPlayListItem(index, &entry)) break;
      AddPlayListViewRows(1, index);
      SetCurElement(GetStaticPlayerInstance(), list, index);
      FlushPendingEvents();
      any = true;
    }
  }
  FreeAlbumIndex();
  CloseStream();
  InvalidatePlayerItem(kItemList);
  InvalidatePlayerItem(kItemHeader);
  UpdatePlayListTotals(PlayerWindowRecord());
  // Entries inserted before a later one failed stay in the list and count as success.
  return any;
}

}  // namespace

bool HasRefusedFiles() { return !gRefused.empty(); }

std::string RefusedFilesAlertText() {
  if (gRefused.empty()) return {};
  auto line = [](const RefusedFile& f) { return f.reason.empty() ? f.name : f.name + ": " + f.reason; };
  if (gRefused.size() == 1) {
    const char* format = GetPlayerMessageString(5);
    // The built-in English sentence stands in when the message resource has no string 5.
    std::string text = FormatWithName(format && format[0] ? format : "Can't read the file '%s'.", gRefused[0].name.c_str());
    if (!gRefused[0].reason.empty()) text += " (" + gRefused[0].reason + ")";
    return text;
  }
  std::string text = "Can't read these " + std::to_string(gRefused.size()) + " files:";
  size_t shown = 0;
  for (const RefusedFile& f : gRefused) {
    const std::string next = "\n" + line(f);
    // Stops at five names or 440 bytes, whichever comes first, which leaves room for the closing
    // line. Twelve refused files with short names give five lines and "and 7 more".
    if (shown == kRefusedAlertNames || text.size() + next.size() > kRefusedAlertBytes) break;
    text += next;
    ++shown;
  }
  if (shown < gRefused.size()) text += "\nand " + std::to_string(gRefused.size() - shown) + " more (the log names them).";
  return text;
}

void ReportRefusedFiles() {
  if (gRefused.empty()) return;
  // The text has to be built before the list is cleared.
  const std::string text = RefusedFilesAlertText();
  if (gRefused.size() > 1)
    for (const RefusedFile& f : gRefused) WriteAppLogLine("Can't read the file '%s': %s", f.name.c_str(), f.reason.c_str());
  // Clearing before the alert means a file refused while it is up belongs to the next report and
  // is not lost.
  gRefused.clear();
  // The text goes through "%s" because file names in it may contain per cent signs.
  Collapse("%s", text.c_str());
}

void NoteRefusedFile(const char* name, const std::string& reason) { gRefused.push_back({name ? name : "", reason}); }

void ForgetRefusedFilesForTesting() { gRefused.clear(); }

bool IsFolderScanExtension(const char* name) {
  for (const char* extension : kFolderScanExtensions)
    if (HasFileExtension(name, extension)) return true;
  return false;
}

// Answers 0 for a file that was refused and 1 for one dealt with, which includes a duplicate the
// user declined and a play list, whatever became of its opening.
int16_t AddFileToPlayList(const char* name) {
  if (!name || !name[0]) return 0;
  if (HasFileExtension(name, "box")) {
    // OpenPlayListFile asks again, but a save or a discard has cleared the modified mark by then,
    // so the user sees one question.
    if (AskToSavePlayList()) OpenPlayListFile(name);
    return 1;
  }
  JukeboxList* list = List();
  const std::string path = CurrentFolderPath() + name;
  // Names too long for the entry's fields are refused, because the bounded copies below would cut
  // them and the entry would point to another file.
  if (path.size() >= static_cast<size_t>(kPlayListPathSize) || std::strlen(name) >= sizeof PlayListEntry::fileName) {
    ReportUnreadable(name);
    return 0;
  }
  if (IsInList(path)) {
    const char* french = GetInterfaceLanguage() == 0 ? GetPlayerMessageString(6) : "";
    const std::string question = FormatWithName(
        french && french[0] ? french : "The file '%s' is already in the list, I add it anyway?", name);
    if (!ConfirmLocalized(PlayerWindowRecord(), true, question.substr(0, 255).c_str())) return 1;
  }
  PlayListEntry entry{};
  CopyStringBounded(entry.fileName, name, sizeof entry.fileName);
  // The entry first takes the full current folder and is then made relative to the list's place,
  // so the order matters.
  SetEntryFolderToCurrent(&entry);
  MakeEntryPathRelative(&entry, list);
  // ABC files and albums can hold several pieces; their functions insert the entries and refresh
  // the view themselves.
  if (HasFileExtension(name, "abc")) {
    if (AddAbcTunesToPlayList(entry, path)) return 1;
    ReportUnreadable(name);
    return 0;
  }
  if (HasFileExtension(name, "vta")) {
    if (AddAlbumEntriesToPlayList(entry, path)) return 1;
    ReportUnreadable(name);
    return 0;
  }
  // The information is read before the insertion, so an unreadable file leaves no entry behind.
  const bool read = ReadPlayListEntryInfo(&entry) != 0;
  if (!read) {
    UpdatePlayListTotals(PlayerWindowRecord());
    ReportUnreadable(name);
    return 0;
  }
  // The new entry goes after the current one: with entry 2 of five current it gets index 3. An
  // empty list takes it at 0.
  const int16_t index = list->entryCount == 0 ? 0 : static_cast<int16_t>(list->currentEntry + 1);
  if (!AddPlayListItem(index, &entry)) {
    ReportUnreadable(name);
    return 0;
  }
  AddPlayListViewRows(1, index);
  SetCurElement(GetStaticPlayerInstance(), list, index);
  InvalidatePlayerItem(kItemList);
  InvalidatePlayerItem(kItemHeader);
  UpdatePlayListTotals(PlayerWindowRecord());
  return 1;
}

bool AskToSavePlayList() {
  JukeboxList* list = List();
  // True means the caller may replace the list; false means it must leave it alone.
  if (!list->modified) return true;
  WindowRecord* window = PlayerWindowRecord();
  if (window) SelectWindow(window);
  const int16_t listId = GetInterfaceLanguage() == 0 ? 2001 : 2000;
  const char* name = list->filePath[0] ? list->filePath : "No name.box";
  switch (ShowLocalizedAlert(window, 2, listId, name, true)) {
    // A save that fails or is cancelled answers false, so the unsaved list is kept.
    case 1: return SavePlayListFile(false) != 0;
    case 3:
      // Discarding clears the mark, which keeps a second check in the same operation from asking
      // again.
      list->modified = 0;
      InvalidatePlayerItem(kItemHeader);
      return true;
    default: return false;
  }
}

void OpenPlayListFile(const char* path) {
  if (!AskToSavePlayList()) return;
  // The file dialog may move the current folder; each way out below this point pops the path
  // again.
  PushPath();
  char name[kPlayListPathSize] = {};
  if (path && path[0]) {
    CopyStringBounded(name, path, sizeof name);
  } else if (!ChooseFileToOpen(name, sizeof name, "box", nullptr, MakeTag("JUKE"))) {
    PopPath();
    return;
  }
  if (name[0] && CreatePlayerWindow()) ReplacePlayList(name);
  PopPath();
}

bool OpenPlayListAt(const std::string& folder, const std::string& name) {
  // Unlike OpenPlayListFile, this does not ask about unsaved changes; a caller that cares has to
  // ask first.
  if (folder.empty() || name.empty()) return false;
  PushPath();
  // The list is read only after the folder was entered, since the name is looked up in the current
  // folder.
  const bool read = ChangeDirectory(folder.c_str()) == 0 && ReplacePlayList(name.c_str());
  PopPath();
  return read;
}

int16_t SavePlayListFile(bool saveAs) {
  PlayerAppState& state = GetPlayerAppState();
  if (!state.window) return 0;
  JukeboxList* list = List();
  if (list->locked) return 0;
  // A list without a file is treated as Save As, so its first save asks for a name.
  if (saveAs || !list->filePath[0]) {
    char name[kPlayListPathSize] = {};
    if (list->filePath[0]) {
      char folder[kPlayListPathSize];
      // Only the last part of the stored path is proposed in the dialog, with the default name
      // when it cannot be split.
      if (!SplitPath(list->filePath, folder, sizeof folder, name, sizeof name)) name[0] = 0;
    }
    if (!name[0]) CopyStringBounded(name, "No name.box", sizeof name);
    if (!ChooseFileToSave(name, sizeof name, list->folderPath[0] ? list->folderPath : nullptr)) return 0;
    if (!SetFileExtension(name, sizeof name, "box")) return 0;
    CopyStringBounded(list->filePath, name, sizeof list->filePath);
    int32_t dirId = 0;
    // The dialog leaves the chosen folder current, so the list's volume, directory and folder path
    // are taken from there.
    HGetVol(&list->volumeNumber, nullptr, 0, &dirId);
    list->directoryId = static_cast<uint32_t>(dirId);
    if (!GetFolderPath(nullptr, 0, list->folderPath, sizeof list->folderPath)) list->folderPath[0] = 0;
  }
  // The current entry's strips live in the instance until the selection
  // moves: a save before that keeps them too (when they are that entry's).
  SaveMixerStripsToEntry(GetStaticPlayerInstance(), list);
  PreservePath();
  int16_t written = 0;
  // Without a recorded folder, or when it cannot be entered, nothing is written and the answer
  // stays 0.
  if (list->folderPath[0] && ChangeDirectory(list->folderPath) == 0) {
    GiveListSettings();
    char leaf[kPlayListPathSize];
    char folder[kPlayListPathSize];
    const char* name = list->filePath;
    // The folder is already current, so the writer gets the bare file name.
    if (SplitPath(list->filePath, folder, sizeof folder, leaf, sizeof leaf) && leaf[0]) name = leaf;
    written = WriteJukeboxList(GetDialogWindow(state.window), name, list);
  }
  // The mark is cleared only after a successful write; a failed one leaves the list modified and
  // the user is asked again later.
  if (written && list->modified) {
    list->modified = 0;
    InvalidatePlayerItem(kItemHeader);
  }
  RestorePath();
  return written;
}

void NewPlayList() {
  if (!AskToSavePlayList()) return;
  PlayerAppState& state = GetPlayerAppState();
  // Playback stops and the document closes before the reset takes away the entries they came from.
  StopPlayerWindowPlayback();
  state.playing = false;
  ClosePlayerDocument();
  ResetJukeboxList(List());
  SyncPlayListViewRows();
  TakeListSettings();
  InvalidatePlayerItem(kItemHeader);
  InvalidatePlayerItem(kItemPlay);
  if (state.window) {
    const Rect& r = state.windowRect;
    // The layout gets at least 100 by 100, even when the stored rectangle is smaller or empty.
    LayOutPlayerWindow(state.window, static_cast<int16_t>(std::max(r.right - r.left, 100)),
                       static_cast<int16_t>(std::max(r.bottom - r.top, 100)));
  }
  ScrollPlayListTo(0);
  SelectPlayListItem(0);
  RefreshPlayListView();
  UpdatePlayListTotals(PlayerWindowRecord());
}

void ComputePlayListTotals(const JukeboxList* list, uint32_t* duration, uint32_t* size) {
  // Sums run in 64 bits and are capped at the end: three files of 2,000,000,000 bytes give
  // 4,294,967,295, not a wrapped total. Zero and negative values are left out, and a null list
  // gives 0 for both.
  uint64_t seconds = 0, bytes = 0;
  for (int16_t i = 0; list && i < list->entryCount; ++i) {
    const PlayListEntry* entry = GetPlayListEntry(const_cast<JukeboxList*>(list), i);
    if (!entry) continue;
    if (entry->duration > 0) seconds += static_cast<uint32_t>(entry->duration);
    if (entry->fileSize > 0) bytes += static_cast<uint32_t>(entry->fileSize);
  }
  if (duration) *duration = static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX));
  if (size) *size = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

// The totals are stored, not computed on demand, so code that changes the entries must call this
// afterwards.
void UpdatePlayListTotals(WindowRecord*) {
  PlayerAppState& state = GetPlayerAppState();
  ComputePlayListTotals(List(), &state.totalDuration, &state.totalSize);
  InvalidatePlayerItem(kItemVolume);
}

uint32_t PlayListTotalDuration() { return GetPlayerAppState().totalDuration; }

void AddFilesToPlayList() {
  if (List()->locked) return;
  // The dialog comes back after each file until the user cancels it. The folder is saved and
  // restored on each turn, not once around the loop.
  for (;;) {
    char name[kPlayListPathSize] = {};
    PushPath();
    const bool chosen = ChooseFileToOpen(name, sizeof name, kAddFilesExtensions, nullptr, MakeTag("MUSL"));
    if (chosen) AddFileToPlayList(name);
    PopPath();
    if (!chosen) break;
    SelectPlayListItem(List()->currentEntry);
  }
}

bool AddFolderToPlayList() {
  // The set lasts for one request, so the same folder can be scanned again by a later one.
  std::set<std::pair<uint64_t, uint64_t>> visited;
  PushPath();
  const bool result = ScanFolder(0, &visited);
  PopPath();
  return result;
}

// Takes the count after the removal. Removing entry 4 of five gives 3, the new last one; removing
// entry 1 leaves 1, which is now the entry that followed. An emptied list gives 0.
int16_t IndexAfterRemoval(int16_t current, int16_t count) {
  if (count <= 0) return 0;
  if (current >= count) return static_cast<int16_t>(count - 1);
  return current < 0 ? 0 : current;
}

void RemoveCurrentPlayListEntry() {
  JukeboxList* list = List();
  if (list->locked) return;
  PlayerAppState& state = GetPlayerAppState();
  // Must be read before the stop, which ends the state it asks about.
  const bool wasPlaying = IsInstancePlaying();
  StopPlayerWindowPlayback();
  // With no valid current entry nothing is removed, though playback has been stopped by now.
  if (list->currentEntry < 0 || list->currentEntry >= list->entryCount) {
    SelectPlayListItem(list->currentEntry);
    return;
  }
  const int16_t removed = list->currentEntry;
  // The list loses the entry first and the view its row after, both by the same index.
  DeletePlayListItem(removed);
  DeletePlayListViewRows(1, removed);
  // An emptied list has nothing left to play or show, so the document is closed and its items
  // redrawn.
  if (list->entryCount == 0) {
    state.playing = false;
    ClosePlayerDocument();
    InvalidatePlayerItem(kItemScoreView);
    InvalidatePlayerItem(kItemPlay);
  }
  list->currentEntry = IndexAfterRemoval(list->currentEntry, list->entryCount);
  InvalidatePlayerItem(kItemList);
  if (list->entryCount > 0) {
    // The entry's score is opened at once only while the score view is shown.
    if (ScoreViewShown) SelectPlayListItem(list->currentEntry);
    // The entry that took the removed one's place plays on.
    state.playing = wasPlaying;
    state.startPending = wasPlaying;
  }
  UpdatePlayListTotals(PlayerWindowRecord());
  list->modified = 1;
  InvalidatePlayerItem(kItemHeader);
}

// Answers the number of entries read, or 0 when the folder or the file is not there. It reads over
// the application list without asking about unsaved changes.
int16_t OpenSamplePlayList(WindowRecord* window, bool openFirst) {
  const std::string folder = SampleListFolder();
  if (folder.empty()) return 0;
  JukeboxList* list = GetApplicationJukeboxList();
  int16_t count = 0;
  PushPath();
  if (SetCurrentFolderByPathOrId(folder.c_str(), 0) == 0 && ReadJukeboxList(window, kSampleListFileName, list) == 1) {
    // The count is taken right after the read and is returned even when the first entry's file
    // cannot be located or opened.
    count = list->entryCount;
    GetStaticPlayerInstance()->karaokePaneShown = list->karaokeShown;
    PlayListEntry* first = GetPlayListEntry(list, 0);
    if (first) list->currentEntry = 0;
    // The file must be located before the entry is opened, and both happen only when the caller
    // asked for it.
    if (first && openFirst && LocatePlayListEntryFile(first, list)) OpenPlayListEntry(window, first, true);
  }
  PopPath();
  return count;
}
