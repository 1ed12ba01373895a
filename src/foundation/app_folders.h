// The application's folders.
#pragma once
#include <string>

// The preferences folder "Vantrel Preferences/" (ends with "/"), created
// (mode 0700) when missing; empty when it cannot be had.
std::string GetPreferencesFolderPath();

// The user's Preferences folder: $XDG_CONFIG_HOME, else ~/.config (ends with "/").
std::string GetUserPreferencesFolderPath();
