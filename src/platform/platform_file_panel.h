// The file panels: choose a file to open, a name to save under, or a folder.
// A sink answers: on the desktop, GTK's own file chooser; headless, or with
// a script, the scripted answers (tests); otherwise every panel is cancelled.
#pragma once
#include <functional>
#include <string>
#include <vector>

enum class PlatformFilePanelKind { kOpen, kSave, kFolder };

struct PlatformFilePanelRequest {
  PlatformFilePanelKind kind = PlatformFilePanelKind::kOpen;
  std::string folder;                   // where the panel starts; empty: the current folder
  std::string name;                     // the proposed name of a save panel
  std::vector<std::string> extensions;  // without dots; empty: every file
  std::string prompt;                   // a line the panel shows above its buttons; empty: none
  std::string filterName;               // the name of the extensions' filter; empty: they are listed
  // When set, decides alone which files the extensions' filter shows
  // (true hides the file at that path).
  std::function<bool(const std::string& path)> hidden;
};

// The chosen absolute path into *chosen; false when cancelled.
using PlatformFilePanelSink = bool (*)(const PlatformFilePanelRequest& request, std::string* chosen);

bool PlatformChooseFile(const PlatformFilePanelRequest& request, std::string* chosen);
void PlatformSetFilePanelSink(PlatformFilePanelSink sink);  // null puts the headless sink back

// The desktop's file chooser (GTK), modal: open panels filter by the
// request's extensions (with an "All files" choice), save panels propose the
// name and confirm before replacing a file, folder panels choose a folder.
// Cancelled (false) when GTK cannot open a display.
bool PlatformDesktopFilePanel(const PlatformFilePanelRequest& request, std::string* chosen);
// The headless sink hands its panels to the desktop's while the program
// shows real windows, unless answers are scripted (by the call below or by
// CAVELO_FILE_PANEL_ANSWERS, even empty). The layer turns this on at start-up.
void PlatformUseDesktopFilePanels(bool on);

// The headless sink's answers, taken one per panel in order; an empty answer
// cancels, and so does a panel with no answer left. Without a script, the
// lines of CAVELO_FILE_PANEL_ANSWERS are the answers (a run driven from
// outside); without either, every panel is cancelled.
void PlatformScriptFilePanelAnswers(const std::vector<std::string>& answers);
// The requests the headless sink was given since the last script.
const std::vector<PlatformFilePanelRequest>& PlatformScriptedFilePanelRequests();
