// Folders: nested creation, listings with wildcard patterns, tree copies.
// Relative paths are taken in the program's current folder (folder_table.h).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

constexpr mode_t kSharedFolderMode = 0775;   // folders made for the user's files
constexpr mode_t kPrivateFolderMode = 0700;  // folders of the program's own settings
constexpr size_t kMaxFolderPath = 780;
constexpr size_t kMaxCopyPath = 1023;

// Creates the folder and every missing one above it; 0 when it exists afterwards.
int16_t MakeFolderPath(const char* path, mode_t mode = kSharedFolderMode);
// Creates every missing folder of the path; 1 on success, 0 on failure.
int16_t CreateFolderPath(const char* path, mode_t mode = kSharedFolderMode);
// Creates the folder (one or more components, never ".." or absolute) inside
// the parent folder (0: the current folder); 0, or -120. createdDirId, when
// given, receives the new folder's id.
OSErr DirCreate(int16_t volume, int32_t parentDirId, const char* name,
                int32_t* createdDirId = nullptr, mode_t mode = kSharedFolderMode);

// The listing's mask: folders are listed too; names that start with "." are
// listed too ("." and ".." never are).
inline constexpr uint8_t kListFolders = 8;
inline constexpr uint8_t kListHiddenNames = 16;

struct FolderListing {
  uint8_t attributeMask;  // kListFolders, kListHiddenNames
  char pattern[32];
  void* stream;           // the open listing, known only to folders.cpp
  char name[256];         // the current entry
  uint8_t attribute;      // 8 for a folder, else 0
  char folder[kMaxFolderPath + 2];
};
int16_t OpenFolderListing(const char* pathAndPattern, uint8_t attributeMask, FolderListing* listing);
int16_t NextFolderEntry(FolderListing* listing);
int16_t CloseFolderListing(FolderListing* listing);
bool MatchWildcard(const char* name, const char* pattern);
// The folder's device and inode (links followed): two paths of one folder
// answer the same pair. False when it is no folder.
bool GetFolderIdentity(const char* path, uint64_t* device, uint64_t* inode);

// Copies every regular file of the tree (symbolic links are skipped) with
// CopyFileIfNewer; 0 when the source folder cannot be entered, else 1.
int16_t CopyFolderTree(const char* sourceFolder, const char* destinationFolder, int16_t flag);
// Copies the file name of the current folder into the destination folder when
// the destination is missing or older: 1 copied, 0 nothing to do, -1 failed.
// The copy goes through a temporary file, so a failed copy keeps the old one.
int16_t CopyFileIfNewer(const char* destinationFolder, const char* name, int16_t flag);
// Puts in the destination folder, under the source's name, a symbolic link
// to the source file (a path made absolute), in place of nothing, of a link
// that leads elsewhere or nowhere, or of a file older than the source:
// 1 linked, 0 nothing to do (the link is there, what is there is as new, or
// it is the source itself), -1 failed (no such folder, a file system without
// links, a folder of that name); a failure keeps what was there.
int16_t LinkFileIfNewer(const char* sourcePath, const char* destinationFolder);
int16_t NotifyFolderChanged(int32_t dirId);
