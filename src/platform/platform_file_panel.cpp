#include "platform/platform_file_panel.h"

#include <deque>

namespace {

std::deque<std::string> gAnswers;
std::vector<PlatformFilePanelRequest> gRequests;

bool HeadlessPanel(const PlatformFilePanelRequest& request, std::string* chosen) {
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
  gAnswers.assign(answers.begin(), answers.end());
  gRequests.clear();
}

const std::vector<PlatformFilePanelRequest>& PlatformScriptedFilePanelRequests() { return gRequests; }
