// The application's folders: the data folders inside the application folder,
// the preferences folder (in the application folder in portable mode, when
// "nomad.txt" lies there), and the setters that make each one current.
// CreateApplicationFolders, which records them all, is in app_folders_setup.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/files/folder_table.h"

enum class AppFolder {
  App, Data, Fonts, Rsrc, DigitalInstruments, Necks, Icons, Crsr, Graph, Effects,
  Synth, Guitars, Voices, Languages, VoiceData, Preferences, UserSound, Count
};

// Enters name inside the application folder; when missing, the message, one
// alert, and the application folder current again. 0 or the error.
OSErr CheckAppFolder(int32_t appFolderId, const char* name, char* message, size_t capacity);
// Enters or creates (mode 0700: these hold the program's settings) the named
// folder inside the current folder; the current folder is restored.
OSErr CheckOrCreateFolder(const char* name, int32_t* dirId, int16_t* created);
int16_t IsPortableInstall();
// In portable mode every "%s" of the path is replaced, as plain text, by the
// application folder's path (no final "/"). False when the result would
// exceed 511 bytes or capacity (the path is then left unchanged).
bool MakePathPortable(char* path, size_t capacity);

FolderRef GetAppFolderRef(AppFolder which);
void RecordAppFolder(AppFolder which, int32_t dirId);
void GetPreferencesFolder(int16_t* volume, int32_t* dirId);

OSErr SetAppFolderCurrent();
OSErr SetFontsFolderCurrent();
OSErr SetRsrcFolderCurrent();
OSErr SetDigitalInstrumentsFolderCurrent();
OSErr SetNecksFolderCurrent();
OSErr SetIconsFolderCurrent();
OSErr SetEffectsFolderCurrent();
OSErr SetVoicesFolderCurrent();
OSErr SetLanguagesFolderCurrent();
OSErr SetVoiceDataFolderCurrent();
OSErr SetPreferencesFolderCurrent();
OSErr SetStartupPreferencesFolderCurrent();
OSErr SetUserSoundFolderCurrent();
OSErr SetNeckKindFolderCurrent();

// The preferences folder "Vantrel Preferences/" (ends with "/"), located and
// created (mode 0700) on first use; empty when it cannot be had.
std::string GetPreferencesFolderPath();
// The user's Preferences folder: $XDG_CONFIG_HOME, else ~/.config (ends with "/").
std::string GetUserPreferencesFolderPath();

// Names are plain names inside the preferences folder ("a/b" allowed, ".."
// and absolute names refused).
FILE* OpenFileInPreferencesFolder(const char* name, const char* mode);
// A file of the application's data folder (the application folder) by the
// same rule; the current folder is left as it was. Null when not a regular
// file or the folder is unknown.
FILE* OpenFileInDataFolder(const char* name, const char* mode);
int16_t DeleteFileInPreferencesFolder(const char* name);

// Test hook: forget every recorded folder and the portable-mode test.
void ResetApplicationFoldersForTesting();
