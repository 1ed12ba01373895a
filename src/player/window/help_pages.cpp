/*
 * Turns an interface language into a folder under "Docs", joins it to the application folder and
 * opens the index page found there. OpenHelpIndex tries the user's language first, then English,
 * and logs an error number with the path when neither route opens a page.
 */
#include "player/window/help_pages.h"

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/resources/language.h"
#include "player/instance/document_loading.h"
#include "ui/layer_startup.h"

namespace {

const char* HelpLanguageFolder(int16_t language) {
  switch (language) {
    case 0: return "francais";
    case 3: return "deutsh";
    case 4: return "espanol";
    case 7: return "dutch";
    default: return "english";
  }
}

// The number the editor's error hook gives a help page that does not open.
constexpr int kHelpOpenError = 289;

}  // namespace

std::string BuildHelpRelativePath(const char* file, int16_t language) {
  return std::string("Docs/") + HelpLanguageFolder(language) + "/" + (file ? file : "");
}

std::string GetHelpFilePath(const char* file) {
  std::string folder = GetApplicationFolderPath();
  if (folder.empty()) return {};
  if (folder.back() == '/') folder.pop_back();
  return folder + "/" + BuildHelpRelativePath(file, GetInterfaceLanguage());
}

bool OpenHelpIndex() {
  std::string path = GetHelpFilePath("index.htm");
  // Only some languages have pages of their own: the others read English.
  if (!path.empty() && !FileExists(path.c_str())) {
    const std::string english = GetApplicationFolderPath();
    const std::string relative = BuildHelpRelativePath("index.htm", 1);
    // The folder cannot be empty here, since a path was built from it, so back() has a character
    // to read. Language 1 takes the default case, "english".
    const std::string fallback = (english.back() == '/' ? english : english + "/") + relative;
    if (FileExists(fallback.c_str())) path = fallback;
  }
  // An empty path skips the opening and goes straight to the log.
  if (!path.empty() && OpenDocumentWithDefaultApp(path.c_str()) == 0) return true;
  PlayerDebugLog("Error %d: can't open the help index '%s'", kHelpOpenError, path.c_str());
  return false;
}
