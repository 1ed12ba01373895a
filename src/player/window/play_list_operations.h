// What the user does to the play list as a whole: start a new one, open a
// list file, save it (again or under a new name), add files and folders,
// the save question, and the list's totals. Every road of a file into the
// list ends in AddFileToPlayList. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct JukeboxList;
struct WindowRecord;

// The add-files panel's extensions, and the ones a folder scan takes.
inline constexpr const char* kAddFilesExtensions =
    "mus,vtl,mu3,mux,mid,kar,cmf,s3m,mod,xml,mxl,xmz,abc,vta,wav,mp3,aif,aiff,mpeg,ogg";
bool IsFolderScanExtension(const char* name);

// The file's folder is current and name is its name. 1 when the file was
// taken (or a ".box" replaced the list, or the user chose not to add a
// duplicate), 0 when it could not be read (kept for ReportRefusedFiles).
int16_t AddFileToPlayList(const char* name);
// The files AddFileToPlayList could not read since the last report, each
// with why, in one alert (the main loop's, once a burst of requests is
// over): one alert for a request of hundreds of files, not one each.
bool HasRefusedFiles();
std::string RefusedFilesAlertText();
void ReportRefusedFiles();
// One more file for that alert, refused on another road (the preferences'
// last list).
void NoteRefusedFile(const char* name, const std::string& reason);
void ForgetRefusedFilesForTesting();
// True to go on: the list was not modified, was saved, or the user chose not
// to save it.
bool AskToSavePlayList();
// Replaces the list by a list file (path relative to the current folder, or
// absolute); null or empty asks for one. A file that cannot be read leaves
// the current list as it was.
void OpenPlayListFile(const char* path);
// The list file name in folder, read without the save question or a panel
// (the preferences' last list, the sample list); false leaves the list.
bool OpenPlayListAt(const std::string& folder, const std::string& name);
// 1 when written; the old file is kept when the write fails.
int16_t SavePlayListFile(bool saveAs);
void NewPlayList();
// The totals: durations (an unplayable -1 counts 0) and the sizes.
void ComputePlayListTotals(const JukeboxList* list, uint32_t* duration, uint32_t* size);
void UpdatePlayListTotals(WindowRecord* window);
uint32_t PlayListTotalDuration();
void AddFilesToPlayList();
// Scans the current folder and its subfolders; false when Escape stopped it
// or a file could not be added.
bool AddFolderToPlayList();
// The first start's list: "sample.box" read from SampleListFolder() into the
// application list (that folder becomes the list folder), the karaoke pane
// flag taken from it and, with openFirst, entry 0 located and opened in the
// score view. The number of entries; 0 without a readable sample list, the
// application list then left as it was.
int16_t OpenSamplePlayList(WindowRecord* window, bool openFirst);
// The current entry, removed (nothing while the list is locked).
void RemoveCurrentPlayListEntry();
// Where the current index goes after the entry at it was removed from a
// list that now holds count entries: within the list, 0 when empty.
int16_t IndexAfterRemoval(int16_t current, int16_t count);
