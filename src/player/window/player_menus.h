// The player's menus and its answers to the desktop: the menu bar of the
// interface language and its commands, the language switch, the open and
// quit requests and files dropped on the window, the hover help strings.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "ui/events/high_level_events.h"

struct WindowRecord;

// The 'MBAR' of a language, and the base added to its menus' ids.
int16_t PlayerMenuBarId(int16_t language);
int16_t PlayerMenuIdBase(int16_t language);
// The hover help string list of a language.
int16_t PlayerHelpStringListId(int16_t language);

// The language's menu bar, made current and drawn; false when its resources
// are missing.
bool InstallPlayerMenuBar();
// Save, save as, add files and close are offered while the window exists.
void UpdatePlayerMenus();
void EnablePlayerMenuItem(int16_t menu, bool enable, int16_t item);
// The menu in the high word (any language's id), the item in the low word;
// false ends the main loop.
bool HandlePlayerMenuCommand(int32_t menuAndItem);
void SetPlayerLanguage(int16_t language);

// The open and quit handlers and the window's drop procedure; false when a
// handler cannot be installed.
bool InstallPlayerAppleEventHandlers();
// Each file of the request is added after the then current entry.
OSErr HandleOpenDocumentsEvent(const AppleEvent* event, AppleEvent* reply, intptr_t refcon);
// After the save question: the loop ends and the program leaves through its
// ordinary way out (the preferences saved). Cancelled: nothing.
OSErr HandleQuitEvent(const AppleEvent* event, AppleEvent* reply, intptr_t refcon);
// 0 when the file was added, -1 otherwise.
int16_t HandleFileDroppedOnWindow(WindowRecord* window, Point where, const char* path, int32_t reserved);

// String n of the language's hover help list, as UTF-8.
std::string GetPlayerHelpString(int16_t n);
