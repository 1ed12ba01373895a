// The small calls through which the engine, the list view and the panels
// reach the player window and the program: the window and the instance,
// selecting an entry, the list's modified and view-changed flags, the
// entry's file shown in the file manager, web addresses, and the answers
// the player gives to the editor's questions. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct DialogRecord;
struct PlayerInstance;

DialogRecord* GetPlayerWindow();  // null while closed
PlayerInstance* GetPlayerInstance();
// Selects the entry; the second starts it at the next due time.
void SelectPlayListItemHook(int16_t index);
void SelectPlayListItemAndPlay(int16_t index);
// The header is redrawn when the flag changes.
void SetPlayListModified(bool modified);
void SetListViewChanged(bool changed);
// The selected entry's file in the desktop's file manager, once it was found.
void RevealCurrentEntryFile();
// Opens what the list view's WebAddressToOpen makes of the text; nothing
// for an address it refuses.
void OpenWebAddress(const char* text);
int16_t EnvoieMail(const char* address, const char* subject, const char* body);
int16_t GetHostInitialOption(PlayerInstance* instance);
int16_t GetKeyboardKeyHook(int16_t key);
int16_t AreLyricsWarningsSilenced();
void ListViewIdleHook();
