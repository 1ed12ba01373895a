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

// A caller's own file filter: true hides the file of that name.
using OpenFileNameFilter = bool (*)(const char* name);

// extensions: comma-separated, no dots; the panel lists the files they and
// the caller's filter (null: every name) let through, as
// FileFilterForExtensions decides. On success the chosen file's folder is
// current (and remembered for the kind) and name holds its name.
bool ChooseFileToOpen(char* name, size_t capacity, const char* extensions, OpenFileNameFilter filter,
                      FourCharTag type);
// The panel's type list: "|" the extensions as given "|" their patterns
// ("*.a;*.b"); "|*.*|*.*" without extensions.
std::string BuildOpenTypeList(const char* extensions);
// Whether the open panel hides the file at path, for the extensions and
// filter ChooseFileToOpen remembered (or the ones set here): hidden when the
// filter rejects its name or the name has no "."; shown for the list "brt",
// or when its extension (at most 9 characters after the last ".") is one of
// the list's, ignoring case and accents; else shown only when its content
// is of the kind of the list's last sound extension (wav, aif, mp3, snd, ogg).
bool FileFilterForExtensions(const std::string& path);
void SetOpenPanelFilter(const char* extensions, OpenFileNameFilter filter);
// The kind of sound file the first bytes at path show: 'WAVE', 'AIFF',
// 'PLAY' (MPEG audio), 'sfil' (Sun/NeXT sound), 'OggS'; 0 for none.
FourCharTag SoundFileTypeCode(const std::string& path);
// name holds the proposed name and gets the chosen one; folder is where the
// panel starts (null: the current folder). On success the chosen folder is
// current.
bool ChooseFileToSave(char* name, size_t capacity, const char* folder);
// The chosen folder's full path.
bool ChooseFolder(char* path, size_t capacity);
