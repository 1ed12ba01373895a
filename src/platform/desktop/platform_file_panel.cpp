#include "platform/platform_file_panel.h"

#include <SDL.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cctype>
#include <cstring>
#include <deque>

#include "platform/platform_gtk.h"

namespace {

std::deque<std::string> gAnswers;
std::vector<PlatformFilePanelRequest> gRequests;
bool gScripted = false;
bool gScriptGiven = false;  // a script or the environment's answers, even none
bool gDesktop = false;

// A run driven from outside (the end-to-end test) names its answers in
// CAVELO_FILE_PANEL_ANSWERS, one a line.
void TakeAnswersFromEnvironment() {
  if (gScripted) return;
  gScripted = true;
  const char* text = std::getenv("CAVELO_FILE_PANEL_ANSWERS");
  if (text) gScriptGiven = true;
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

// Windows on a screen: SDL shows them through a real video driver.
bool OnDesktopDisplay() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}

bool HeadlessPanel(const PlatformFilePanelRequest& request, std::string* chosen) {
  TakeAnswersFromEnvironment();
  if (!gScriptGiven && gDesktop && OnDesktopDisplay()) return PlatformDesktopFilePanel(request, chosen);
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
  gScriptGiven = true;
  gAnswers.assign(answers.begin(), answers.end());
  gRequests.clear();
}

const std::vector<PlatformFilePanelRequest>& PlatformScriptedFilePanelRequests() { return gRequests; }

void PlatformUseDesktopFilePanels(bool on) { gDesktop = on; }

namespace {

// "*.[mM][iI][dD]": GTK's patterns match case, the desktop's files do not.
std::string AnyCasePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

gboolean ShowUnlessHidden(const GtkFileFilterInfo* info, gpointer data) {
  const auto* request = static_cast<const PlatformFilePanelRequest*>(data);
  if (!info || !info->filename) return FALSE;
  return request->hidden(info->filename) ? FALSE : TRUE;
}

void AddFilters(GtkFileChooser* chooser, const PlatformFilePanelRequest& request, bool allFiles) {
  const std::vector<std::string>& extensions = request.extensions;
  if (extensions.empty()) return;
  GtkFileFilter* known = gtk_file_filter_new();
  std::string label = "Supported files (";
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (!request.hidden) gtk_file_filter_add_pattern(known, AnyCasePattern(extensions[i]).c_str());
    label += (i ? ", ." : ".") + extensions[i];
  }
  label += ")";
  // The request outlives the panel, which runs modally inside this call.
  if (request.hidden)
    gtk_file_filter_add_custom(known, GTK_FILE_FILTER_FILENAME, ShowUnlessHidden,
                               const_cast<PlatformFilePanelRequest*>(&request), nullptr);
  gtk_file_filter_set_name(known, request.filterName.empty() ? label.c_str() : request.filterName.c_str());
  gtk_file_chooser_add_filter(chooser, known);
  if (allFiles) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_filter_set_name(all, "All files");
    gtk_file_chooser_add_filter(chooser, all);
  }
  gtk_file_chooser_set_filter(chooser, known);
}

}  // namespace

bool PlatformDesktopFilePanel(const PlatformFilePanelRequest& request, std::string* chosen) {
  if (!PlatformGtkReady()) return false;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = "Open";
  const char* accept = "_Open";
  if (request.kind == PlatformFilePanelKind::kSave) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    title = "Save";
    accept = "_Save";
  } else if (request.kind == PlatformFilePanelKind::kFolder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = "Choose a Folder";
    accept = "_Select";
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // No GTK window to be transient for: kept above the program's own.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 760, 520);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
  if (!request.prompt.empty()) {
    GtkWidget* prompt = gtk_label_new(request.prompt.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(prompt), TRUE);
    gtk_label_set_xalign(GTK_LABEL(prompt), 0.0f);
    gtk_widget_show(prompt);
    gtk_file_chooser_set_extra_widget(chooser, prompt);
  }
  if (request.kind == PlatformFilePanelKind::kSave) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.name.empty()) gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    AddFilters(chooser, request, false);
  } else if (request.kind == PlatformFilePanelKind::kOpen) {
    AddFilters(chooser, request, true);
  }
  gtk_window_present(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gchar* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser) : nullptr;
  gtk_widget_destroy(dialog);
  PlatformGtkPumpEvents();
  if (!file) return false;
  if (chosen) *chosen = file;
  g_free(file);
  return true;
}
