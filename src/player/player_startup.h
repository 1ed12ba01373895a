// The player's program body: the layer and the engine brought up in a fixed
// order, the program's resource files, the two exit handlers, the launcher's
// app-path file, then the main loop. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/installed_table.h"

// The steps of the start-up, one slot each, so that a test can run the order
// with fakes. Every slot of the installed table is the real step.
struct PlayerStartupProcs {
  // First of all: true when another player runs and took the files (this
  // start then ends with status 0).
  bool (*HandOverToRunningPlayer)(const std::vector<std::string>& files) = nullptr;
  void (*PushPath)() = nullptr;
  void (*PopPath)() = nullptr;
  void (*InitLayerServices)() = nullptr;
  void (*SelectTheme)() = nullptr;
  // Records the folders; the installation identifier ("" ends the start).
  std::string (*CreateApplicationFolders)() = nullptr;
  // The folder the program's resource file lies in, made current.
  std::string (*EnterResourceFolder)() = nullptr;
  int16_t (*OpenProgramResourceFile)() = nullptr;  // negative: missing
  int16_t (*OpenSharedResourceFile)() = nullptr;   // 0 or less: missing (reported by the open)
  void (*InitEngine)() = nullptr;
  void (*LoadLanguageChoice)() = nullptr;
  void (*RegisterExitHandler)(void (*handler)()) = nullptr;
  void (*FindDocumentsFolder)() = nullptr;
  void (*ChooseDefaultLanguage)() = nullptr;
  void (*WriteAppLog)(const char* line) = nullptr;
  void (*WriteLayerLog)(const char* line) = nullptr;
  void (*OpenLanguageResourceFile)() = nullptr;
  void (*WriteAppPathFile)() = nullptr;
  // The requests the launcher left for this start (the program may start
  // with no window in front, and so not become active at once).
  void (*ReadCommandFile)() = nullptr;
  void (*RunMainLoop)() = nullptr;
  // Ends the process; a fake returns and PlayerMain then returns the code.
  void (*Exit)(int code) = nullptr;
};
InstalledTable<PlayerStartupProcs>& PlayerStartupTable();
class ScopedPlayerStartup : public InstalledTable<PlayerStartupProcs>::Scoped {
 public:
  explicit ScopedPlayerStartup(const PlayerStartupProcs& fake) : Scoped(PlayerStartupTable(), fake) {}
};
// The real steps (installed by PlayerMain when nothing is).
PlayerStartupProcs RealPlayerStartupProcs();

// Runs the start-up and the main loop; 0 after the loop ends, or the exit
// code of a failed start when Exit returned. argv[1..] are files to open,
// posted as the desktop's open requests before the loop starts.
int PlayerMain(int argc, char** argv);

// The exit handlers.
void PlayerCleanupAtExit();
void SavePlayerPrefsAtExit();

// The message written when the program's resource file is missing.
std::string MissingResourceFileMessage(const std::string& folder);

// The chord diagrams resource ('Chor' 128) written to "Chords.dat" in the
// cache folder and read back as the program's chord dictionary; without the
// cache folder the dictionary is read from the resource itself. False when
// the resource is missing or its dictionary is damaged.
bool InstallChordDictionary();
// The chord dictionary read from the file at path becomes the program's;
// a file that cannot be read keeps the one there was. True when read.
bool LoadChordLibrary(const char* path);
