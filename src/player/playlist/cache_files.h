// The program's private cache folder and the files it puts there.
#pragma once

#include <cstdio>
#include <string>

// The private cache folder (mode 0700), made on first use; empty when the
// system offers no safe place. Only files the program put there itself are
// ever removed from it.
const std::string& SetCacheFolder();
// A new, exclusively created file in the cache folder keeping only the
// extension of `name`; its full path, or empty. The file is remembered as
// the program's own.
std::string CreateCachedFile(const char* name);
// Creates (or empties) the file name in the cache folder, open for
// writing ("wb"), its full path in path; null for anything but a plain
// file name (IsPlainAlbumEntryName) or when it cannot be made. The file is
// remembered as the program's own.
FILE* CreateNamedCachedFile(const char* name, std::string* path);
// Creates the file name in the cache folder only when nothing has that
// name there, else a new file of a generated name with the same extension;
// open for writing, its full path in path. Null for anything but a plain
// file name or when no file can be made. Remembered as the program's own.
FILE* CreateExclusiveCachedFile(const char* name, std::string* path);
// Removes a cached file the program made; any other path is left alone.
bool RemoveOwnCachedFile(const char* path);
// Test hook: the cache folder to use (empty: the normal one).
void SetCacheFolderForTesting(const std::string& folder);
// A stored name the cache folder takes as a file name: one plain
// component, not empty, no "/", no "..", at most 255 bytes.
bool IsPlainAlbumEntryName(const char* name);
