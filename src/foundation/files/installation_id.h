// The installation identifier kept in "setup.cfg" in the preferences folder.
#pragma once
#include <string>

// The identifier (one word). A missing or empty file gets a new identifier of
// 16 hex digits, written through a temporary file; when it cannot be written
// the new identifier is returned unstored.
std::string GetInstallationId();
