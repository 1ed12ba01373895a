// The glue between the engine and the desktop's open and save panels, the
// file viewer and the help-page builder. The window layer and the player
// install the procedures; with an empty slot a panel chooses nothing (the
// headless form), the viewer shows nothing and no help pages are built.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/installed_table.h"

struct FileHostProcs {
  // A null-terminated list of chosen paths, each and the list allocated with
  // malloc (the caller frees them), or null when cancelled.
  char** (*RunOpenPanel)(const char* prompt, const char* typeList) = nullptr;
  // The chosen path (malloc; the caller frees it) or null; *format receives
  // the format chosen in the panel's pop-up.
  char* (*RunSavePanelWithFormat)(const char* prompt, const char* defaultName,
                                  const char* formatList, int16_t* format) = nullptr;
  // Shows the file selected in the desktop's file manager (never through a shell).
  void (*ShowFileInViewer)(const char* path) = nullptr;
  // Builds the help pages beside a freshly copied "printable.htm".
  void (*BuildHelpPages)(const char* path) = nullptr;
};

InstalledTable<FileHostProcs>& FileHostTable();
inline void InstallFileHostProcs(const FileHostProcs& procs) { FileHostTable().Install(procs); }
inline void UninstallFileHostProcs() { FileHostTable().Uninstall(); }
inline const FileHostProcs& FileHost() { return FileHostTable().Get(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedFileHost : public InstalledTable<FileHostProcs>::Scoped {
 public:
  explicit ScopedFileHost(const FileHostProcs& fake) : Scoped(FileHostTable(), fake) {}
};

// The panel reply: 792 bytes, the flag first and the chosen name from the
// eleventh byte.
struct PanelReply {
  uint8_t good;            // 1 when the user chose a file
  uint8_t reserved[9];
  char name[782];
};
static_assert(sizeof(PanelReply) == 792);

void SetOpenPanelFolder(int32_t dirId);
void SetSavePanelFolder(int32_t dirId);
int32_t GetOpenPanelFolder();
int32_t GetSavePanelFolder();

// The window argument is unused here.
void RunOpenPanelForFolder(void* window, const char* prompt, const char* typeList, PanelReply* reply);
void SplitTypeListAndRunOpenPanel(void* window, const char* text, PanelReply* reply);
int16_t RunSavePanelForFolder(void* window, const char* prompt, const char* defaultName,
                              const char* formatList, PanelReply* reply);
int16_t RevealFileInViewer(const char* folderPath, const char* name);
