// Where the launcher meets the programs it starts: the per-user folder of
// the command files (the one the player reads), the app-path files in it,
// and the request lines appended to the command files.
#pragma once
#include <cstddef>
#include <string>

// Document paths of this many bytes or more are refused.
constexpr size_t kMaxDocumentPathBytes = 1024;
// An app-path file contributes at most this many bytes.
constexpr size_t kMaxAppPathBytes = 512;

// The per-user folder "$XDG_CONFIG_HOME/VantrelManager" (default
// "~/.config/VantrelManager"), created 0700 when missing, into out. False
// when there is no home, or the folder is not a real folder of this user
// closed to others. out is bounded to capacity (false when it does not fit).
bool GetPathUserPreferences(char* out, size_t capacity);

// The bytes of the app-path file fileName of that folder other than NUL, at
// most 512, into out (capacity at least 513), terminated. False when the
// folder is unknown or the file cannot be opened, is a symbolic link, is not
// a regular file of this user, or is writable by group or others; true for
// an empty file.
bool GetPathApp(const char* fileName, char* out, size_t capacity);

// Whether the file can be opened for reading.
bool FileExist(const char* path);

// A document path a request line can carry: not empty, under 1024 bytes,
// and free of bytes below 0x20 and of 0x7F (a line feed would start a second
// request, and the player refuses the others).
bool IsAcceptableDocumentPath(const std::string& path);

// Appends one whole line to the file under the lock the player's reader
// takes, creating it 0600; never follows a link. False on failure.
bool AppendRequestLine(const std::string& file, const std::string& line);
