// The player's file panels: a file to open, a name to save a play list under,
// a folder to add. Each answers false when cancelled, and refuses a chosen
// path too long for a play-list entry rather than cutting it into the name
// of another file. Main thread only.
#pragma once
#include <cstddef>
#include <string>

#include "foundation/types.h"

// The kinds of folder a panel remembers: play lists, music files, and the
// current folder (neither restored nor remembered).
inline constexpr FourCharTag kPlayListFolderKind = MakeTag("JUKE");
inline constexpr FourCharTag kMusicFolderKind = MakeTag("MUSL");
inline constexpr FourCharTag kCurrentFolderKind = MakeTag("CURE");

// Where a panel of the kind starts: the last folder one was confirmed in,
// else the program's documents folder, the user's documents or home folder;
// never a folder inside the program's install folder ("" when none is left:
// the panel's own choice).
std::string PanelStartFolder(FourCharTag kind);
void ForgetPanelFoldersForTesting();

// extensions: comma-separated, no dots; acceptAll shows every file. On
// success the chosen file's folder is current (and remembered for the
// kind) and name holds its name.
bool ChooseFileToOpen(char* name, size_t capacity, const char* extensions, bool acceptAll, FourCharTag type);
// name holds the proposed name and gets the chosen one; folder is where the
// panel starts (null: the current folder). On success the chosen folder is
// current.
bool ChooseFileToSave(char* name, size_t capacity, const char* folder);
// The chosen folder's full path.
bool ChooseFolder(char* path, size_t capacity);
