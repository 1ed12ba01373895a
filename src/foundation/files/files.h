// Everyday file operations: whole-file reads, existence, removal, renaming,
// path and extension splits, dates, free space, and the atomic writer used
// for every small settings file. Relative paths are taken in the program's
// current folder (folder_table.h); paths are UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/types.h"

constexpr size_t kMaxSplitText = 780;   // split and extension texts
constexpr size_t kMaxRenamePath = 511;

// 1 for an existing regular file (a folder is not a file).
int16_t FileExists(const char* path);
// Whether the path itself is a symbolic link, whatever it leads to.
bool IsSymbolicLink(const char* path);
int16_t RemoveFile(const char* path);                       // 0 or -1
// Plain names in the current folder: a name holding "/" is refused (-1).
int16_t RenameFile(const char* oldPath, const char* newPath);  // 0 or -1
OSErr RenameItem(const char* oldPath, int16_t volume, const char* newPath);  // 0 or -43

// name = text after the last "/", folder = text before it. Each output
// (when not null) needs room for the text; false when one does not fit.
bool SplitPath(const char* path, char* folder, size_t folderCapacity, char* name,
               size_t nameCapacity);
char GetPathSeparator();
const char* GetPathSeparatorString();
void UsePosixPathSeparator();
void RemoveColons(char* text);
// Replaces the text after the last "." (extension null: cuts at the ".");
// false when the result would not fit in capacity.
bool SetFileExtension(char* path, size_t capacity, const char* extension);
int16_t HasFileExtension(const char* path, const char* extension);
int16_t EndsWithExtension(const char* path, const char* extension);
bool SplitFileExtension(const char* path, char* name, size_t nameCapacity, char* extension,
                        size_t extensionCapacity);

int64_t GetFileLength(FILE* file);  // -1 for none; the position is kept
// A new handle ('T277') with the whole file, or null.
Handle ReadWholeFile(const char* path);
// The same for a plain file name in the current folder (null for a name
// holding "/").
Handle ReadWholeFileToHandle(const char* name);
Handle ReadFileToHandle(const char* path);

int64_t GetFileModTime(const char* path);    // seconds since 1970; 0 when unknown
int64_t FileDateToMacTime(const char* path);  // seconds since 1904
int64_t GetFreeSpaceOfCurrentFolderVolume();

struct FileTypeCreator {
  FourCharTag type;
  FourCharTag creator;
};
OSErr GetFileFinderInfo(const char* path, FileTypeCreator* info);
OSErr SetFileFinderInfo(const char* path, const FileTypeCreator* info);

// Opens one of the program's own files (a log, a settings file) with a stdio
// mode ("r", "w", "a", optionally with "b" or "+"): never through a symbolic
// link, never blocking on a pipe, and only when the path is a regular file
// (or, for "w" and "a", does not exist yet). Null otherwise.
FILE* OpenOwnFile(const char* path, const char* mode);
// Creates one of the program's own files for writing, only when nothing is
// at the path yet (no link followed, mode 0600). Null otherwise.
FILE* CreateNewOwnFile(const char* path);
// Opens a file the program reads but does not own (the desktop's settings):
// links are followed, but only to a regular file, and opening never blocks.
FILE* OpenOutsideFileForReading(const char* path);
// Opens a file the user named (a document, a play list, a setting, a request):
// links followed, only a regular file, never blocking on a FIFO, a socket or
// a device; "w" truncates only such a file. Null otherwise, with the reason
// in the tools' words ("not a regular file", "is a folder", the system's).
FILE* OpenUserFile(const char* path, const char* mode, std::string* reason = nullptr);
// Why the file the user named cannot be read; empty when it can.
std::string UserFileRefusal(const char* path);
// The size of the regular file at path, or -1.
int64_t RegularFileSize(const char* path);

// Copies source to destination only when nothing is at destination yet
// (not even a link): 1 copied, 0 already there (left as it is), -1 failed
// (a partial copy is removed).
int16_t CopyFileIfAbsent(const char* source, const char* destination);
// Writes the bytes to a new file beside path (mode 0600) and renames it over
// path, so a failed write never loses the old file. True on success.
bool WriteFileAtomically(const char* path, const void* data, size_t size);
// Creates, mode 0600, the file beside target that a writer fills and then
// renames over it: ".<name>.tmp-XXXXXX". The descriptor, or -1; temp
// receives its path. The first time in a run, the folder's stale ones go.
int CreateTempFileBeside(const char* target, std::string* temp);
// The same as a stream of the stdio mode ("wb"), the descriptor kept: the
// file is never opened again by its name. Null when none can be made.
FILE* CreateTempStreamBeside(const char* target, const char* mode, std::string* temp);
// The same, closed, for a writer that must make something else at the name
// (a link); its path, or empty. Such a file is not held against cleaners.
std::string NewTempFileBeside(const char* target);
// Renames the filled temporary file over target; on failure removes it and
// leaves target as it was. True on success.
bool ReplaceWithTempFile(const char* temp, const char* target);
// For a writer that fills such a file through its own stream: flushes the stream and the file to the disk. False when
// either fails.
bool SyncFileToDisk(FILE* file);
// Gives the written file the mode the target has, or when there is no
// target yet the mode of a new document of the user's (0666 less the
// umask): replacing a document keeps who may read it. False on failure.
bool TakeDocumentFileMode(const char* written, const char* target);
// The same for a file open as a stream.
bool TakeDocumentFileModeOn(FILE* written, const char* target);
// Removes what writers killed mid-write left in folder: regular files of
// our own, of the pattern above, that no writer holds (a writer holds its
// file locked from CreateTempFileBeside until it is renamed and closed; a
// killed one's lock is gone). Links are never followed. Their count.
int32_t RemoveStaleWriterTempFiles(const char* folder);
// The same for the temporary files of one target only, beside it: for a
// folder that is the user's (a play list's), not the program's.
int32_t RemoveStaleTempFilesOf(const char* target);
// Both paths name one existing file (the same device and inode), whatever
// their spelling: links, "./", another case.
bool IsSameFile(const char* a, const char* b);
// Copies the source's bytes to a temporary file beside the destination,
// gives it the destination's mode and renames it over the destination.
// 0 on success, 1 when the source cannot be read, 2 when the destination
// cannot be written (then it is left as it was).
int CopyFileAtomically(const char* source, const char* destination);
// True when name is one or more plain components: no "..", not absolute.
bool IsContainedName(const char* name);
