// Small request files that one program appends to and another takes whole:
// the command files between the launcher and the player. Both sides lock the
// file (flock) so that a line appended while the file is being taken is never
// lost: it lands either in the taken bytes or in a new file.
#pragma once
#include <cstddef>
#include <string>

// The largest request file taken; a bigger one is removed unread.
constexpr size_t kMaxRequestFileBytes = 1 << 20;

// The folder at path (no final "/"), created 0700 with its missing parents
// when absent. Empty when it cannot be made, is not a folder (a symbolic link
// is refused), belongs to another user or is writable by group or others.
std::string EnsurePrivateUserFolder(const std::string& path);

// Appends bytes to the file in one write under the lock, creating it (0600)
// when missing. False on failure.
bool AppendToRequestFile(const std::string& path, const std::string& bytes);

// Reads the whole file under the lock and removes it before unlocking.
// 1 when taken (bytes filled), 0 when there is none, -1 when it cannot be
// read (left in place) or was refused (not a regular file of this user, or
// over kMaxRequestFileBytes: removed unread).
int TakeRequestFile(const std::string& path, std::string* bytes);
