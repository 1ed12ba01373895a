// The file panels: choose a file to open, a name to save under, or a folder.
// The desktop's own panels come later; until then a sink answers, and the
// headless one answers from a scripted list (tests) or cancels.
#pragma once
#include <string>
#include <vector>

enum class PlatformFilePanelKind { kOpen, kSave, kFolder };

struct PlatformFilePanelRequest {
  PlatformFilePanelKind kind = PlatformFilePanelKind::kOpen;
  std::string folder;                   // where the panel starts; empty: the current folder
  std::string name;                     // the proposed name of a save panel
  std::vector<std::string> extensions;  // without dots; empty: every file
};

// The chosen absolute path into *chosen; false when cancelled.
using PlatformFilePanelSink = bool (*)(const PlatformFilePanelRequest& request, std::string* chosen);

bool PlatformChooseFile(const PlatformFilePanelRequest& request, std::string* chosen);
void PlatformSetFilePanelSink(PlatformFilePanelSink sink);  // null puts the headless sink back

// The headless sink's answers, taken one per panel in order; an empty answer
// cancels, and so does a panel with no answer left. Without a script, the
// lines of CAVELO_FILE_PANEL_ANSWERS are the answers (a run driven from
// outside); without either, every panel is cancelled.
void PlatformScriptFilePanelAnswers(const std::vector<std::string>& answers);
// The requests the headless sink was given since the last script.
const std::vector<PlatformFilePanelRequest>& PlatformScriptedFilePanelRequests();
