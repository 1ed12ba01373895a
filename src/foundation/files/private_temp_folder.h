// The private temporary folder (mode 0700, under $XDG_RUNTIME_DIR or $TMPDIR).
// Apart from the temporary files so that the standard-folder lookup, which
// the preferences folder stands on, needs nothing of the preferences folder.
#pragma once
#include <string>

// The private folder (no final "/"), created on first use; empty when the
// system offers no safe place.
std::string LocatePrivateTempFolder();
// Forgets the remembered folder: the next call locates it again.
void ForgetPrivateTempFolder();
// Test hook: the folder LocatePrivateTempFolder answers (empty: the normal one).
void SetPrivateTempFolderForTesting(const std::string& folder);
