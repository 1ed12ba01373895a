// The toolbox layer's one-time start (InitToolboxLayer, in its fixed order),
// its exit handlers, the fatal error alert, the interface language from the
// system's, the application object's requests, and the small desktop
// services (URLs, documents, revealing a file). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

// ---- Start-up ----

// InitToolboxLayer (argument, 1).
void StartToolboxLayer(int32_t argument);
// mode 1: the full start; any other value a reduced one (no themes, no
// default font ranges, no folder reset at exit). The argument is not used.
// The start runs once a process; a later call only changes the stored mode.
void InitToolboxLayer(int32_t argument, uint8_t mode);
uint8_t GetLayerInitMode();
// Called by the player's start-up after StartToolboxLayer: nothing to do.
void LayerStartHook();
// Installs the tables through which the event queue, the pump, the
// foundation and the deferred tasks reach the window manager, the keyboard,
// the mouse, the drops and the high-level events (part of InitToolboxLayer;
// tests of the whole event road call it alone).
void InstallLayerEventHost();
// Installs the appearance calls' way up to windows, dialogs and the text
// editor, and the redraw of every window after a theme change (part of
// InitToolboxLayer; tests that switch themes call it alone).
void InstallLayerThemeHost();

// The no-GUI flag of the application settings (0 in this program).
bool IsNoGuiMode();
// Ends the process with status 0 unless in no-GUI mode.
void ExitUnlessNoGUI();

// Exit handlers: the layer's first system folder made current again.
void ResetLayerFolderAtExit();

// Opens "WInit.rsr" from the layer's folder; when it cannot, the alert
// "Le fichier 'Winit.rsr' est introuvable." and then the exit. The exit
// status is 1 (a missing file is a failure, not a normal end).
void CheckInitResourceFile();

// A modal alert: "The program has encountered an error:" with text, and the
// buttons "Continue" and "Quit". Quit ends the process at once (status -1);
// Continue returns.
void ShowFatalErrorAlert(const char* text);
// The same, answering 1 for Quit instead of ending the process (what the
// foundation's ShowErrorAlert slot asks for).
int ShowFatalErrorAlertChoice(const char* text);

// ---- Interface language ----

// The system's preferred language (the first of LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG): fr 0, it 2, de 3, es 4, ja 5, pt 6, nl 7, anything
// else or nothing 1 (English). A region after the language ("de_DE",
// "pt-BR") counts as its language.
uint16_t GetSystemLanguageCode();

// ---- The desktop ----

// Whether the desktop asks for a dark appearance.
bool SystemDependantIsDarkMode();
// Hands the address to the desktop's browser or mail program. Only http,
// https and mailto addresses are handed over: a document's text may carry
// any address, and file or custom schemes could start programs.
void OpenURL(const char* text);
bool IsOpenableUrl(const char* text);  // the rule OpenURL applies
// Opens a file with its default application: 0 when the request was handed
// to the desktop, non-zero otherwise (no such file, or the desktop refused).
int16_t OpenDocumentWithDefaultApp(const char* path);
// Shows the file selected in the file manager's window of its folder; a
// desktop whose file manager does not answer gets the folder opened instead.
// Paths with control characters are refused. True when handed over.
bool WorkspaceRevealFile(const char* path);
// OpenURL's rule and hand-over, answering whether the desktop took it.
bool WorkspaceOpenURL(const char* url);
// WorkspaceRevealFile on the folder path (ending with its separator) and
// name joined; the joined path is at most 780 bytes (longer: refused, 0).
// 1 when handed over.
uint8_t RevealFileInFileViewer(const char* folderPath, const char* name);

// ---- Timings ----

// The caret blink interval and the double-click interval, in ticks.
int16_t GetCaretTime();
int16_t GetDblTime();
// Busy-loop calibration at start-up: skipped, the configured figure is 100.
int32_t CalibrateDelayLoop();

// ---- Resource-data cursors ----

// A cursor over resource bytes. Reading past the end answers 0 and leaves
// the cursor at the end: resource data is outside data.
struct ResourceCursor {
  const uint8_t* at;
  const uint8_t* end;
};
uint8_t ReadResourceByte(ResourceCursor* cursor);
int32_t ReadResourceLong(ResourceCursor* cursor);  // big-endian

// ---- The wide region and the font cache ----

// The layer's wide region (-32000, -32000, 32000, 32000 at start-up), the
// region-recording flags and the recording limit (32766).
void ResetWideRegion(int16_t left, int16_t top, int16_t right, int16_t bottom);
void SetWideRegionFlags(uint8_t value);
Handle GetWideRegion();
uint8_t GetRegionRecordingFlag(int index);  // index 0 or 1
int32_t GetRegionRecordingLimit();

// Frees the font cache table's handles and the table, and makes a new zeroed
// one (tag 'Afc2', one entry per installed font).
void ResetFontCacheTable();
// The table alone: its handles freed and the table made anew, empty.
void ResetLayerHandleCache();
int32_t CountFontCacheEntries();

// ---- The layer's preference store (absent in this program) ----

// Copies the default (cut to size - 1 bytes) into out and answers its length.
int32_t GetLayerPrefString(const char* section, const char* key, const char* defaultValue, char* out,
                           int32_t size);
int32_t SetLayerPrefString(const char* section, const char* key, const char* value);  // 0; keeps nothing
void InstallDefaultFontRanges();

// ---- The application object ----

// What the desktop asks of the application as a whole. Only the requests
// that reach the layer do anything; the rest are written to standard output.
struct MyApplication {
  bool shouldKeepRunning = true;
  bool isApplicationOnForegroundMode = false;
  // The desktop's own terminate request never ends the process: quitting
  // goes through the high-level quit event.
  static void terminate();
  static void finishLaunching();
  // A document given to the program: an open request.
  static void openFile(const char* path);
  // A document to print: a print request.
  static void OxelLogile(const char* path);
  // The screens changed: the screen list, the display resolution and the
  // windows' fit to the screens are made again.
  static void handleDisplayChanges();
};
MyApplication& GetApplicationObject();

// Tests: forget that the layer started.
void ResetLayerStartForTesting();
