#include "platform/platform_file_panel.h"

#include <cstdlib>
#include <deque>

namespace {

std::deque<std::string> gAnswers;
std::vector<PlatformFilePanelRequest> gRequests;
bool gScripted = false;

// A run driven from outside (the end-to-end test) names its answers in
// CAVELO_FILE_PANEL_ANSWERS, one a line.
void TakeAnswersFromEnvironment() {
  if (gScripted) return;
  gScripted = true;
  const char* text = std::getenv("CAVELO_FILE_PANEL_ANSWERS");
  std::string line;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n') {
      gAnswers.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  if (!line.empty()) gAnswers.push_back(line);
}

bool HeadlessPanel(const PlatformFilePanelRequest& request, std::string* chosen) {
  TakeAnswersFromEnvironment();
  gRequests.push_back(request);
  if (gAnswers.empty()) return false;
  std::string answer = gAnswers.front();
  gAnswers.pop_front();
  if (answer.empty()) return false;
  if (chosen) *chosen = answer;
  return true;
}

PlatformFilePanelSink gSink = HeadlessPanel;

}  // namespace

bool PlatformChooseFile(const PlatformFilePanelRequest& request, std::string* chosen) {
  return gSink(request, chosen);
}

void PlatformSetFilePanelSink(PlatformFilePanelSink sink) { gSink = sink ? sink : HeadlessPanel; }

void PlatformScriptFilePanelAnswers(const std::vector<std::string>& answers) {
  gScripted = true;
  gAnswers.assign(answers.begin(), answers.end());
  gRequests.clear();
}

const std::vector<PlatformFilePanelRequest>& PlatformScriptedFilePanelRequests() { return gRequests; }
