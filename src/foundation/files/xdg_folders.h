// The user's folders as the XDG base-directory and user-dirs conventions name
// them. Every answer is absolute, without a final "/", or empty when unknown.
#pragma once
#include <string>

enum class XdgFolder { Home, ConfigHome, DataHome, StateHome, CacheHome, Documents, Desktop };

std::string GetXdgFolder(XdgFolder which);
