// Folders by number: the working-directory table that gives every folder path
// a FolderRef, the current folder, the folder stack and save slot, and the
// layer's file openers.
//
// Main thread only. The current folder is the program's own (virtual) one:
// the process-wide current directory is never changed, and every file is
// opened by absolute path. Paths are UTF-8 and compare byte for byte.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "foundation/types.h"

constexpr int16_t kFolderVolume = 1562;       // the only volume number handed out
constexpr size_t kMaxTablePath = 780;         // folder paths in the table
constexpr size_t kMaxOpenPath = 1023;         // paths given to the file openers
constexpr OSErr kFolderAccessErr = -9557;     // the current folder cannot be read
constexpr OSErr kNoSuchFolderErr = -120;      // dirNFErr
constexpr OSErr kFolderUnreadableErr = -9995;

struct FolderRef {
  int16_t volume;  // 1562
  int32_t dirId;   // 1-based entry of the table; 0 = no folder
};

// The parameter block of PBHGetVol / PBHSetVol. For a get, path (when not
// null) receives the folder path with its final "/" within pathCapacity bytes.
struct FolderParamBlock {
  int32_t dirId;
  int16_t volume;
  char* path;
  size_t pathCapacity;
};

// The table and the current folder.
OSErr PBHGetVol(FolderParamBlock* block);
OSErr PBHSetVol(const FolderParamBlock* block);
OSErr GetVol(char* path, size_t pathCapacity, int16_t* volume);
OSErr SetVol(const char* path, int16_t volume);
int16_t HGetVol(int16_t* volume, char* path, size_t pathCapacity, int32_t* dirId);
OSErr HSetVol(int16_t volume, int32_t dirId);
OSErr GetDefaultVolDir(int16_t* volume, int32_t* dirId);
int16_t GetDirectoryPath(int32_t dirId, char* path, size_t pathCapacity);
int16_t GetFolderPath(const char* name, int32_t dirId, char* path, size_t pathCapacity);
int16_t GetFolderPathCore(const char* name, int32_t dirId, char* path, size_t pathCapacity);
char* GetFolderPathText(const char* name, int32_t dirId, char* path, size_t pathCapacity);
void CheckCurrentFolderAccess();
OSErr SetCurrentFolderByPathOrId(const char* path, int32_t dirId);
OSErr FFixeChemin(int32_t dirId, const char* path);
// The name comes from callers and from file contents: ":" separates
// components, and ".." or an absolute name is refused (paramErr).
OSErr SetCurrentFolderByName(int16_t volume, int32_t dirId, const char* name);
void PushPath();
void PopPath();
void PreservePath();
void RestorePath();
int16_t VolumeExists(int16_t volume);
int16_t ChangeDirectory(const char* path);
int16_t ChangeDirectoryShort(const char* path);
char* GetWorkingDirectory(char* buffer, size_t size);
char* GetCwdOrNull(char* buffer, size_t size);

// The current folder's path with its final "/" (empty when it cannot be read).
std::string CurrentFolderPath();
// The absolute, lexically normalised form of a path ("." and ".." resolved,
// doubled "/" removed); a relative path is taken in the current folder.
std::string MakeAbsolutePath(const char* path);
// Registers a folder path (absolute, with or without its final "/") and
// answers its directory id; 0 when it is too long or memory is short.
int32_t RegisterFolderPath(const std::string& path);

// Opening files.
// Opens the path; in resource fork mode it opens nothing, since files here
// have no resource fork. OpenFileInFork is the same call.
FILE* OpenResourceForkFile(const char* path, const char* mode);
FILE* OpenFileInFork(const char* path, const char* mode);
void SetResourceForkMode(int16_t on);
FILE* OpenFileConverted(const char* path, const char* mode);

// Test hooks: empty the table, the stack and the slot, and start again from
// the given current folder (the process's own when empty).
void ResetFolderTableForTesting(const std::string& currentFolder);
int32_t CountFolderTableEntriesForTesting();
