/*
 * Puts the sample play list in the user's documents on a first start. InstallSamplePlayList takes
 * a missing preferences file as the sign of a first start and hands the two folders to
 * InstallSampleFiles, which lists the source, prepares the destination and then copies. It must
 * therefore run before the preferences are first written.
 */
#include "player/settings/sample_list.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "player/player_identity.h"
#include "player/settings/player_prefs.h"

std::string SampleListFolder() {
  std::string documents = GetDocumentsFolderPath();
  if (documents.empty()) return {};
  if (documents.back() != '/') documents += '/';
  return documents + "Cavelo Player/sample/";
}

int InstallSampleFiles(const std::string& source, const std::string& destination) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> files;
  // The list is made before the destination is touched, so a source that cannot be opened leaves
  // nothing behind. symlink_status looks at the entry itself, so a link to a regular file is left
  // out.
  for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
    if (it->symlink_status(error).type() == fs::file_type::regular) files.push_back(it->path());
  if (error) return -1;
  if (files.empty()) return 0;
  if (!CreateFolderPath(destination.c_str())) return -1;
  // The folder itself, not a link to a folder elsewhere.
  std::string folder = destination;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The trailing slashes had to go first: with one, the path would resolve through a link and
  // report the folder behind it.
  if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return -1;
  int copied = 0;
  for (const fs::path& file : files) {
    const std::string target = (fs::path(destination) / file.filename()).string();
    const int16_t result = CopyFileIfAbsent(file.c_str(), target.c_str());
    // Stops at the first failure; files copied before it stay in place.
    if (result < 0) return -1;
    copied += result;
  }
  return copied;
}

int InstallSamplePlayList(const std::string& preferencesFolder) {
  if (preferencesFolder.empty()) return 0;
  std::string prefs = preferencesFolder;
  if (prefs.back() != '/') prefs += '/';
  // A size of 0 also counts: an empty preferences file still means this is not a first start.
  if (RegularFileSize((prefs + kPlayerPrefsFileName).c_str()) >= 0) return 0;
  const std::string folder = SampleListFolder();
  const std::string application = GetApplicationFolderPath();
  if (folder.empty() || application.empty()) return 0;
  // The names are joined without a separator, so the application path has to end in one.
  return InstallSampleFiles(application + kStagedSampleFolder, folder);
}

