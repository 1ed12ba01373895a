/*
 * Enters the application's folders one after another at start-up and records the id of each for
 * the setters of app_folders.h. The application folder comes first, since its id is where the
 * lookups start, and its absence alone ends the work with an error. Entering a folder makes it
 * current and CurrentId reads the id back, so the two steps must stay together.
 */
#include "foundation/files/app_folders_setup.h"

#include <cstdio>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/files/installation_id.h"
#include "foundation/files/user_sound_folder.h"
#include "foundation/host/error_report.h"

namespace {

// 0 stands for a current folder that could not be read.
int32_t CurrentId() {
  FolderParamBlock block{0, 0, nullptr, 0};
  return PBHGetVol(&block) == noErr ? block.dirId : 0;
}

void PutMessage(char* message, size_t capacity, const char* name) {
  if (message && capacity) {
    std::snprintf(message, capacity, "Can't find folder '%s', please reinstall the application.", name);
  }
}

}  // namespace

OSErr CreateApplicationFolders(char* message, size_t capacity) {
  if (message && capacity) message[0] = '\0';
  const std::string app = GetApplicationFolderPath();
  if (app.empty() || ChangeDirectory(app.c_str()) != 0) {
    PutMessage(message, capacity, app.c_str());
    ShowErrorAlert("Can't find folder '%s', please check the application has all accesses right.",
                   app.c_str());
    return kNoSuchFolderErr;
  }
  const int32_t appId = RegisterFolderPath(app);
  RecordAppFolder(AppFolder::App, appId);

  const struct { AppFolder which; const char* name; } kReported[] = {
      {AppFolder::Data, "Data/"}, {AppFolder::Fonts, "Fonts/"},
      {AppFolder::Rsrc, "Rsrc/"}, {AppFolder::DigitalInstruments, "ZAZurod/"}};
  for (const auto& f : kReported) {
    // The result is not tested: a missing folder leaves the application folder current, so that id
    // is recorded and start-up goes on.
    CheckAppFolder(appId, f.name, message, capacity);
    RecordAppFolder(f.which, CurrentId());
  }

  const struct { AppFolder which; const char* name; } kSilent[] = {
      {AppFolder::Necks, "Necks/"}, {AppFolder::Icons, "Icons/"},  {AppFolder::Crsr, "Crsr/"},
      {AppFolder::Graph, "Graph/"}, {AppFolder::Effects, "FXs/"}, {AppFolder::Synth, "VtlSynth/"}};
  for (const auto& f : kSilent) {
    FFixeChemin(appId, f.name);
    RecordAppFolder(f.which, CurrentId());
  }
  // Starts from the id recorded for Synth, so the loop above has to run first.
  FFixeChemin(GetAppFolderRef(AppFolder::Synth).dirId, "Guitars");
  RecordAppFolder(AppFolder::Guitars, CurrentId());

  const struct { AppFolder which; const char* name; } kVoice[] = {
      {AppFolder::Voices, "Chorivox/Voices/"}, {AppFolder::Languages, "Chorivox/Languages/"},
      {AppFolder::VoiceData, "Chorivox/Data/"}};
  for (const auto& f : kVoice) {
    // Unlike the folders above, a missing one is recorded as 0, not as whatever folder is current.
    RecordAppFolder(f.which, FFixeChemin(appId, f.name) == noErr ? CurrentId() : 0);
  }

  GetPreferencesFolderPath();
  InitCheminDigitUser();
  // An empty "setup.cfg" gets a new identifier, so start-up never ends here.
  GetInstallationId();
  // The lookups above moved the current folder.
  HSetVol(kFolderVolume, appId);
  return noErr;
}
