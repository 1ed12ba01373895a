// The layer's three folders (start-up, application, layer system folder with
// "WInit.rsr"), the search for files among them, and the resource file copier.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Opens a file among the layer folders and returns it, or null. level < 0:
// the current folder when it is one of the program's own folders, then the
// application folder, then the layer system folder; 0, 1 or 2: that folder
// only. folderPath and fileName (1024 bytes each, may be null) receive where
// it was found. The current folder is unchanged.
FILE* OpenApplicationResourceFile(const char* name, const char* mode, int16_t level, char* folderPath,
                                  char* fileName);

// Records the three folders; runs once. Without a layer system folder the
// program reports it and exits with status 1.
void FindLayerSystemFolder();
void SetLayerFolderCurrent(int16_t level);
// The recorded folder of a level (ends with "/"), empty before the search.
std::string GetLayerFolderPath(int16_t level);
int32_t GetLayerFolderId(int16_t level);  // its directory id, -1 before the search

// Depth first, symbolic links not followed, paths longer than 510 bytes not
// entered: 1 when the file is found (its folder becomes current), else 0.
int16_t FindResourceFileInTree(const char* folderPath, const char* fileName);

// Copies a resource file between folders (by directory id) through a
// temporary file renamed into place; 1 on success, 0 on failure.
int16_t CopieFichierRessource(int16_t sourceVolume, int32_t sourceDirId, const char* name,
                              int16_t destinationVolume, int32_t destinationDirId);

// Test hook: forget the recorded folders so that the next need searches again.
void ResetLayerFoldersForTesting();
