#include "player/player_startup.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/page_items/image_cache.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/app_folders_setup.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/files/installation_id.h"
#include "foundation/files/single_instance.h"
#include "foundation/files/user_paths.h"
#include "foundation/files/xdg_folders.h"
#include "foundation/host/error_report.h"
#include "foundation/host/system_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "import/abc/abc_import.h"
#include "import/engine_layers.h"
#include "notation/notation_init.h"
#include "playback/devices/digital_device.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_host.h"
#include "platform/platform_audio.h"
#include "platform/platform_signals.h"
#include "player/host_answers.h"
#include "player/instance/document_loading.h"
#include "player/instance/hidden_engine.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/printing/print_session.h"
#include "player/player_state.h"
#include "player/settings/sample_list.h"
#include "player/window/colour_palette.h"
#include "player/startup_probe.h"
#include "player/window/audio_settings.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/host_hooks.h"
#include "player/window/player_window.h"
#include "score/native/score_stream.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/sounds/neck_definitions.h"
#include "synth/sounds/sound_base.h"
#include "text/chords/chord_diagrams.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "themes/loading/theme_folders.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/events/command_files.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/menus/menu_manager.h"
#include "voice/presets/voice_parameters.h"
#include "voice/voice_init.h"

namespace {

constexpr const char* kProgramResourceFile = "Cavelo Player.rsr";
constexpr const char* kSharedResourceFile = "AllUniversal.rsr";
constexpr const char* kDocumentsFolderName = "Vantrel Documents";


// ---- The real steps ----

void RealInitLayerServices() {
  StartToolboxLayer(0);
  LayerStartHook();
}

void RealSelectTheme() {
  SetThemeOverride("Aqua107", nullptr);
  SetTheme("Aqua107");
}

std::string RealCreateApplicationFolders() {
  CreateApplicationFolders(nullptr, 0);
  return GetInstallationId();
}

std::string RealEnterResourceFolder() {
  SetAppFolderCurrent();
  std::string folder = CurrentFolderPath();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int16_t RealOpenProgramResourceFile() {
  const int16_t refNum = OpenResFile(kProgramResourceFile);
  if (refNum > 0) {
    RememberApplicationResourceFile(refNum);
    SetProgramResourceFile(refNum);
  }
  return refNum;
}

int16_t RealOpenSharedResourceFile() { return OpenResourceFileOrReport(kSharedResourceFile, 0); }

void RealInitEngine() {
  // The engine's layers meet here: the texts, the engraving (which finds the
  // music font), the notation, the voice; playback in the score model, the
  // synthesizer as the sampled instruments' device, the sound base as their
  // sounds, the player as the engine's host.
  StartEngineLayers();
  // The images drawn by number: "Common" and the two image sets.
  InitIconTables();
  if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
  InstallDigitalPlaybackDevice();
  DetectSoundBase();
  InstallSoundBaseLoader();
  InstallPlayerHostHooks();
  // Pages are laid out on the sheet the page setup chose.
  InstallPrintSessionForLayout();
  // The play-list file reaches the static instance through these.
  InstallPlayListInstanceProcs();
  // The ABC import's messages go where every import message goes: nowhere
  // the user sees; its one question is a yes/no alert.
  AbcImportHooks abc;
  abc.AlertMessage = [](int32_t, const char* text) { AlertMessage(text); };
  abc.Confirm = [](const char* question) { return ConfirmLocalized(nullptr, true, question); };
  if (AbcImportHookTable().IsInstalled()) AbcImportHookTable().Uninstall();
  AbcImportHookTable().Install(abc);
  InitTextStylePrefs();
  // Without them the output has no voices and every tune is silent.
  SetDefaultAudioSettings();
  LoadPlayerDigitalOptions();
  LoadNeckDefinitions();
  // The entries' text colours, offered by the list's Shift-click.
  LoadColourPalette();
  InstallChordDictionary();
  ResetVoiceParameters();
}

void RealLoadLanguageChoice() { LoadLanguageChoice(); }

void RealRegisterExitHandler(void (*handler)()) { std::atexit(handler); }

void RealFindDocumentsFolder() {
  PushPath();
  int16_t volume = 0;
  int32_t dirId = 0;
  bool found = FindFolder(kUserDomain, MakeTag("docs"), true, &volume, &dirId) == 0;
  if (!found) {
    // A fresh account may have no documents folder yet: it is made, as the
    // lookup's create flag asks.
    const std::string documents = GetXdgFolder(XdgFolder::Documents);
    std::error_code error;
    if (!documents.empty() && std::filesystem::create_directories(documents, error))
      found = FindFolder(kUserDomain, MakeTag("docs"), true, &volume, &dirId) == 0;
  }
  if (found && SetCurrentFolderByPathOrId(nullptr, dirId) == 0) {
    int32_t documentsId = 0;
    int16_t created = 0;
    if (CheckOrCreateFolder(kDocumentsFolderName, &documentsId, &created) == 0 &&
        SetCurrentFolderByName(volume, dirId, kDocumentsFolderName) == 0) {
      const std::string documents = CurrentFolderPath();
      SetDocumentsFolderPath(documents);
      char contents[1024] = {};
      if (GetBundleContentsFolder(contents, sizeof contents)) {
        const std::string source = std::string(contents) + "Docs";
        const std::string destination = documents + "Docs/Cavelo Player";
        if (destination.size() < 1024) CopyFolderTree(source.c_str(), destination.c_str(), 0);
      }
      // A new user finds the sample play list where the first start reads it.
      if (InstallSamplePlayList(GetPreferencesFolderPath()) < 0)
        WriteAppLogLine("Could not install the sample play list in %s", SampleListFolder().c_str());
    }
  }
  PopPath();
}

void RealChooseDefaultLanguage() {
  if (GetInterfaceLanguage() >= 0) return;
  int16_t language = 0;
  if (Handle lang = GetResource(MakeTag("Lang"), 128); lang && *lang && GetHandleSize(lang) >= 2) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(*lang);
    language = static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
  }
  SetInterfaceLanguage(language < 0 ? 0 : language);
}

void RealWriteAppLog(const char* line) { WriteAppLogLine("%s", line); }
void RealWriteLayerLog(const char* line) { WriteLogLine("%s", line); }
void RealWriteAppPathFile() { WriteAppPathCommandFile("Vtl"); }
bool RealHandOverToRunningPlayer(const std::vector<std::string>& files) {
  return HandOverToRunningInstance("Vtl", files);
}
void RealRunMainLoop() { RunPlayerMainLoop(); }
void RealExit(int code) { std::exit(code); }

const PlayerStartupProcs& Steps() {
  if (!PlayerStartupTable().IsInstalled()) PlayerStartupTable().Install(RealPlayerStartupProcs());
  return PlayerStartupTable().Get();
}

template <class F, class... A>
auto Call(F slot, A... args) {
  if constexpr (std::is_void_v<decltype(slot(args...))>) {
    if (slot) slot(args...);
  } else {
    using R = decltype(slot(args...));
    return slot ? slot(args...) : R{};
  }
}

}  // namespace

InstalledTable<PlayerStartupProcs>& PlayerStartupTable() {
  static InstalledTable<PlayerStartupProcs> table;
  return table;
}

PlayerStartupProcs RealPlayerStartupProcs() {
  PlayerStartupProcs p;
  p.HandOverToRunningPlayer = RealHandOverToRunningPlayer;
  p.PushPath = PushPath;
  p.PopPath = PopPath;
  p.InitLayerServices = RealInitLayerServices;
  p.SelectTheme = RealSelectTheme;
  p.CreateApplicationFolders = RealCreateApplicationFolders;
  p.EnterResourceFolder = RealEnterResourceFolder;
  p.OpenProgramResourceFile = RealOpenProgramResourceFile;
  p.OpenSharedResourceFile = RealOpenSharedResourceFile;
  p.InitEngine = RealInitEngine;
  p.LoadLanguageChoice = RealLoadLanguageChoice;
  p.RegisterExitHandler = RealRegisterExitHandler;
  p.FindDocumentsFolder = RealFindDocumentsFolder;
  p.ChooseDefaultLanguage = RealChooseDefaultLanguage;
  p.WriteAppLog = RealWriteAppLog;
  p.WriteLayerLog = RealWriteLayerLog;
  p.OpenLanguageResourceFile = OpenLanguageResourceFile;
  p.WriteAppPathFile = RealWriteAppPathFile;
  p.ReadCommandFile = ReadLauncherCommandFile;
  p.RunMainLoop = RealRunMainLoop;
  p.Exit = RealExit;
  return p;
}

std::string MissingResourceFileMessage(const std::string& folder) {
  return "Ressource file '" + folder + "/Cavelo Player.rsr' not found please reinstall the application.\n";
}

int PlayerMain(int argc, char** argv) {
  // A name given on the command line is the shell's current folder's, which
  // the start-up steps leave.
  std::vector<std::string> arguments;
  for (int i = 1; argv && i < argc; ++i)
    if (argv[i] && argv[i][0]) arguments.push_back(argv[i][0] == '/' ? argv[i] : MakeAbsolutePath(argv[i]));
  // Before SDL's start, which would otherwise take them for its own quit event.
  PlatformCatchEndSignals();
  StartStartupProbe();
  const PlayerStartupProcs& s = Steps();
  if (s.HandOverToRunningPlayer && s.HandOverToRunningPlayer(arguments)) {
    Call(s.Exit, 0);
    return 0;
  }
  Call(s.PushPath);
  Call(s.InitLayerServices);
  MarkStartupStep("layer started");
  Call(s.SelectTheme);
  MarkStartupStep("theme loaded");
  if (Call(s.CreateApplicationFolders).empty()) {
    Call(s.Exit, 0);
    return 0;
  }
  const std::string folder = Call(s.EnterResourceFolder);
  if (Call(s.OpenProgramResourceFile) < 0) {
    Call(s.WriteLayerLog, MissingResourceFileMessage(folder).c_str());
    Call(s.Exit, -1);
    return -1;
  }
  Call(s.PopPath);
  if (Call(s.OpenSharedResourceFile) <= 0) {
    Call(s.Exit, -2);
    return -2;
  }
  MarkStartupStep("resource files opened");
  Call(s.InitEngine);
  MarkStartupStep("engine started");
  Call(s.LoadLanguageChoice);
  Call(s.RegisterExitHandler, PlayerCleanupAtExit);
  Call(s.FindDocumentsFolder);
  MarkStartupStep("documents ready");
  Call(s.ChooseDefaultLanguage);
  Call(s.RegisterExitHandler, SavePlayerPrefsAtExit);
  Call(s.WriteAppLog, "Starting");
  MarkStartupStep("Starting");
  Call(s.OpenLanguageResourceFile);
  Call(s.WriteAppPathFile);
  // The files the program was started with wait for the loop as the
  // desktop's open requests, held like a command file's lines: the queue
  // holds 20 events, and more files than that may be given.
  for (const std::string& path : arguments) HoldLauncherRequest(path.c_str(), kOpenDocumentEventCode);
  Call(s.ReadCommandFile);
  Call(s.RunMainLoop);
  return 0;
}

void PlayerCleanupAtExit() {
  ReleaseSingleInstance();
  CloseStream();
  ReleaseStrokeSources();
  WritePathsConfig();
}

void SavePlayerPrefsAtExit() {
  const std::string folder = GetPreferencesFolderPath();
  if (!folder.empty() && !WritePlayerPrefsFile(folder, CurrentPlayerPrefs()))
    WriteAppLogLine("Could not save the preferences in %s", folder.c_str());
  // Gaps in the sound are otherwise only heard: the log keeps their count.
  if (const int64_t underruns = GetAudioUnderrunCount(); underruns > 0)
    WriteAppLogLine("The sound output ran dry %lld times", static_cast<long long>(underruns));
  WriteAppLogLine("Closing");
}

bool InstallChordDictionary() {
  Handle resource = GetResource(MakeTag("Chor"), 128);
  if (!resource || !*resource) {
    if (resource) ReleaseResource(resource);
    return false;
  }
  std::string written;
  if (const std::string& folder = SetCacheFolder(); !folder.empty()) {
    const std::string path = folder + "/Chords.dat";
    if (WriteFileAtomically(path.c_str(), *resource, static_cast<size_t>(GetHandleSize(resource)))) written = path;
  }
  ReleaseResource(resource);
  if (written.empty()) return LoadGlobalDiagramDictionary();
  return LoadChordLibrary(written.c_str());
}

bool LoadChordLibrary(const char* path) {
  DiagramDictionary dictionary = LoadDiagramDictionaryFile(path);
  if (!dictionary) return false;
  SetGlobalDiagramDictionary(dictionary);
  return true;
}
