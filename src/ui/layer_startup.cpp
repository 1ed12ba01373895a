/*
 * Brings the toolbox layer up once per process and supplies small services around it.
 * InitToolboxLayer guards itself with gStarted, then fills the host tables through which other
 * parts call into windows, events, themes and alerts, and only afterwards starts menus, dialogs
 * and the theme choice. Tables that may already be filled are uninstalled before the new install,
 * so the two install functions can also run alone and repeatedly. The URL, file-revealing and
 * resource-reading functions use none of the start's file-level state. The wide region and the
 * font cache table are file-level handles, made on demand or made anew.
 */
#include "ui/layer_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/layer_folders.h"
#include "foundation/host/app_settings.h"
#include "foundation/host/error_report.h"
#include "foundation/host/host_procs.h"
#include "foundation/host/system_services.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/random.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/pixels/screens.h"
#include "graphics/regions/region.h"
#include "pictures/pictures_init.h"
#include "themes/loading/theme_folders.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"
#include "platform/platform_alert.h"
#include "platform/platform_desktop.h"
#include "platform/platform_events.h"
#include "platform/platform_file_panel.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/dialogs/system_icons.h"
#include "ui/events/command_files.h"
#include "ui/events/cursors.h"
#include "ui/events/deferred_events.h"
#include "ui/events/dropped_files.h"
#include "ui/events/event_host.h"
#include "ui/windows/standard_window_def.h"
#include "ui/events/high_level_events.h"
#include "ui/events/keyboard.h"
#include "ui/events/mouse.h"
#include "ui/controls/control_manager.h"
#include "ui/menus/menu_bar.h"
#include "ui/menus/menu_tracking.h"
#include "ui/menus/menu_manager.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_editing.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

uint8_t gInitMode = 0;
// Set before any start-up work, so a nested or later InitToolboxLayer returns early even if the
// first has not finished.
uint16_t gStarted = 0;
MyApplication gApplication;

// The wide region and the region-recording state.
Handle gWideRegion = nullptr;
uint8_t gRecordingFlags[2] = {0, 0};
int32_t gRecordingLimit = 32766;
RegionHandle gWorkRegions[3] = {nullptr, nullptr, nullptr};

// The font cache table: one entry per installed font.
struct FontCacheEntry {
  Handle handle;
  uint8_t used;
};
Handle gFontCacheTable = nullptr;
int32_t gFontCacheCounters[2] = {0, 0};
constexpr FourCharTag kFontCacheTag = MakeTag("Afc2");

// In bytes, of folder path and name together: 780 is accepted, 781 is refused.
constexpr size_t kMaxRevealPath = 780;

// Rows alternate between the two bytes, starting with even. For gray, 0x55 and 0xAA set opposite
// bits, which makes a one-pixel checkerboard.
void SetPattern(Pattern* pattern, uint8_t even, uint8_t odd) {
  for (int i = 0; i < 8; ++i) pattern->pat[i] = (i % 2 == 0) ? even : odd;
}

void SetQuickDrawGlobals() {
  // A fixed seed, so each start begins the same random sequence.
  SetRandomSeed(1);
  QDGlobalPatterns& qd = QDGlobals();
  SetPattern(&qd.dkGray, 0x77, 0xDD);
  SetPattern(&qd.ltGray, 0x88, 0x22);
  SetPattern(&qd.gray, 0x55, 0xAA);
  SetPattern(&qd.black, 0xFF, 0xFF);
  SetPattern(&qd.white, 0x00, 0x00);
}

void CreateWideAndWorkRegions() {
  // Made only when absent, here and for the work regions, so a second start after
  // ResetLayerStartForTesting reuses the regions instead of leaking them.
  if (!gWideRegion) gWideRegion = NewRgn();
  ResetWideRegion(-32000, -32000, 32000, 32000);
  for (RegionHandle& region : gWorkRegions)
    if (!region) region = NewRgn();
}

void InstallArrowCursor() {
  CursHandle arrow = GetCursor(0);
  if (!arrow || !*arrow) return;
  QDGlobalPatterns& qd = QDGlobals();
  // Copied into the globals first, so the pointer given to SetCursor stays valid whatever becomes
  // of the resource. The cursor data must hold at least sizeof qd.arrow bytes. Without the
  // resource, both the globals and the current cursor stay as they were.
  std::memcpy(&qd.arrow, *arrow, sizeof qd.arrow);
  SetCursor(&qd.arrow);
}

int FoundationAlertSlot(const char* text) { return ShowFatalErrorAlertChoice(text); }

Collection WindowHandlers(WindowRecord* window) { return window->handlers; }

bool IsAllowedUrl(const char* text) {
  static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
  for (const char* scheme : kSchemes)
    if (strncasecmp(text, scheme, std::strlen(scheme)) == 0) return true;
  return false;
}

bool HasControlCharacter(const std::string& text) {
  // The bytes must be read as unsigned: with a signed char, those from 0x80 up would be negative,
  // fall below 0x20 and make any non-ASCII UTF-8 path look like it held control characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A file URL of a path: every byte but the unreserved ones and '/' is escaped.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

}  // namespace

// ---- Start-up ----

void StartToolboxLayer(int32_t argument) { InitToolboxLayer(argument, 1); }

void LayerStartHook() {}

uint8_t GetLayerInitMode() { return gInitMode; }

void InstallLayerEventHost() {
  EventHostProcs host;
  host.FrontWindow = FrontWindow;
  host.NextWindow = GetNextWindow;
  host.IsWindowVisible = IsWindowVisible;
  host.WindowOfNativeWindow = FindWindowByNativeId;
  host.FlushWindowContents = FlushWindowContents;
  host.SetWindowMinimized = NativeWindowMinimizeChanged;
  host.InsertTextInNativeWindow = InsertTextInNativeWindow;
  host.RouteWheelToScrollBar = [](int32_t delta) { return RouteWheelToScrollBar(delta); };
  host.SetKeyMapBit = SetKeyMapBit;
  host.ClearKeyMapBit = ClearKeyMapBit;
  host.LayoutCharacterForKey = LayoutCharacterForKey;
  host.SetLayerMousePoint = SetLayerMousePoint;
  host.MousePosition = [](Point* where) {
    // The hook is looked up on each call, so a replaced hook takes effect at once. With no hook
    // set, the point is left untouched.
    if (MousePositionHook hook = GetMousePositionHook()) hook(where);
  };
  host.ReassertCursor = ReassertNativeCursor;
  host.PostQuitEvent = PostQuitEvent;
  host.AddDroppedFile = AddDroppedFile;
  host.DeliverDroppedFiles = DeliverDroppedFiles;
  host.ReadCommandFile = ReadLauncherCommandFile;
  host.PostHeldLauncherRequests = PostHeldLauncherRequests;
  host.ServeActivationRequests = ServeLauncherActivations;
  host.BringApplicationToFront = [] {
    WindowRecord* front = FrontWindow();
    // A front window without a native one cannot be raised, and focus is asked for only when the
    // platform window exists too.
    if (!front || !front->nativeWindow) return;
    BringNativeWindowToFront(front->nativeWindow, 0);
    if (front->nativeWindow->platform) PlatformFocusWindow(front->nativeWindow->platform);
  };
  host.DiscardHighLevelEvent = DiscardHighLevelEvent;
  host.ScreensChanged = ScreensChanged;
  host.RebuildScreensAndRefitWindows = [] { MyApplication::handleDisplayChanges(); };
  host.ForgetCachedSystemTimes = ResetSystemMetricCaches;
  host.ImportPasteboardToScrap = ImportPasteboardToScrap;
  host.ExportScrapToPasteboard = ExportScrapToPasteboard;
  host.UpdateRollover = UpdateRollover;
  host.TakeMenuBarMouseDown = TakeMenuBarMouseDown;
  host.RunPendingMenuBarClick = RunPendingMenuBarClick;
  host.HideApplication = HideApplication;
  host.ShowApplication = ShowApplication;
  // Makes the function repeatable: an earlier table is taken out before the new one goes in, and
  // likewise for the event targets below.
  if (EventHostTable().IsInstalled()) EventHostTable().Uninstall();
  EventHostTable().Install(host);
  EventTargetProcs targets;
  targets.WindowTarget = WindowHandlers;
  targets.MenuTarget = [](MenuRecord* menu) { return menu ? menu->properties : nullptr; };
  if (EventTargetTable().IsInstalled()) EventTargetTable().Uninstall();
  EventTargetTable().Install(targets);
}

// The appearance calls' way up to windows, dialogs and the text editor: one
// table, each manager's slots filled here.
void InstallLayerThemeHost() {
  ThemeHostProcs host;
  host.GetWindowPort = GetWindowPort;
  // Answers whether there was a window to store the brush in. The third argument is ignored, and
  // nothing is redrawn here.
  host.SetWindowThemeBrush = [](WindowRecord* window, int16_t brush, bool) {
    if (window) window->themeBrush = static_cast<uint16_t>(brush);
    return window != nullptr;
  };
  host.GetWindowThemeFrame = GetWindowThemeFrame;
  host.GetDialogItemHandle = GetWindowDialogItemHandle;
  host.GetSystemIconImage = GetSystemIconImage;
  host.ApplyThemeToWindows = [] {
    // Windows first, then the menu bar, which is redrawn by its own call.
    RedrawWindowsForTheme();
    DrawMenuBar();
  };
  host.HasDesktopWindow = [] { return GetDesktopNativeWindow() != nullptr; };
  host.PlotIconByID = PlotIconByID;
  host.GetMenuItemIconSize = GetMenuItemIconSize;
  host.TETextBoxEx = [](const char* text, int32_t length, const Rect* eraseRect, const Rect* box, bool relayout,
                        bool centreVertically, int16_t just, int16_t textMode) {
    TETextBoxEx(text, length, eraseRect, box, relayout, centreVertically, just, textMode);
  };
  if (ThemeHostTable().IsInstalled()) ThemeHostTable().Uninstall();
  InstallThemeHostProcs(host);
}

void InitToolboxLayer(int32_t /*argument*/, uint8_t mode) {
  // Stored before the guard, so GetLayerInitMode reports the mode of the latest call, even though
  // the start itself ran with the first one.
  gInitMode = mode;
  if (gStarted) return;
  gStarted = 1;
  InstallScreenHost();
  // Takes the table InstallScreenHost has just filled, adds this file's cache reset and puts the
  // table back; the other slots keep their procedures.
  ScreenHostProcs screens = ScreenHost();
  screens.ResetLayerHandleCache = ResetLayerHandleCache;
  ScreenHostTable().Uninstall();
  ScreenHostTable().Install(screens);
  std::atexit(FlushLayerMessagesAtExit);
  // Too early for a font count to be relied on: with no fonts counted, the table gets a single
  // entry. It is made again once the fonts are in.
  ResetFontCacheTable();
  FindLayerSystemFolder();
  if (mode == 1) {
    // Exit handlers run in reverse order of registration, so the folder reset runs before the
    // message flush registered above. Both also run when the start itself ends in std::exit.
    std::atexit(ResetLayerFolderAtExit);
    InstallDefaultFontRanges();
  }
  Point first{};
  DefaultMousePositionHook(&first);
  SetMousePositionHook(DefaultMousePositionHook);
  SetQuickDrawGlobals();
  SetTimerInitFlag();
  CreateWideAndWorkRegions();
  if (!IsNoGuiMode()) {
    CheckInitResourceFile();
    // The palette, the pixel procedures and the font table; a missing
    // palette resource has been reported and ends the start.
    if (!InitGraphicsLayer()) std::exit(1);
    InitThemesLayer();  // before the pictures layer: both fill the graphics host table
    InitPicturesLayer();
    SetInterfaceLanguage(static_cast<int16_t>(GetSystemLanguageCode()));
  } else {
    // No-GUI mode sets up just the fonts and pixel procedures. It skips the WInit.rsr file, the
    // themes and pictures layers, and the setting of the interface language.
    InitFonts();
    InstallPixelProcs(mode);
  }
  // Now that the fonts are known, the handle cache holds one entry per font.
  ResetTextStateCache();
  if (FoundationHostTable().IsInstalled()) FoundationHostTable().Uninstall();
  FoundationHostProcs foundation;
  foundation.ShowErrorAlert = FoundationAlertSlot;
  foundation.GetKeys = LayerGetKeys;
  foundation.Button = LayerButton;
  foundation.GetMouse = LayerGetMouse;
  foundation.Alert = LayerAlert;
  InstallFoundationHostProcs(foundation);
  // The message-box alert and the desktop file panels are put in place only when there is video to
  // show them on.
  if (PlatformHasVideo()) {
    PlatformSetAlertSink(PlatformMessageBoxAlert);
    PlatformUseDesktopFilePanels(true);
  }
  InstallLayerEventHost();
  InstallLayerThemeHost();
  if (WindowCloseTable().IsInstalled()) WindowCloseTable().Uninstall();
  // Closing a window goes through this table to reach the controls and the rollover; it is filled
  // before the menus and dialogs start.
  WindowCloseTable().Install({.ClearRollover = [] { SetRollover(kRolloverNone, nullptr, nullptr, -1); },
                              .KillControls = KillControls});
  InitMenus();
  InitMenuDrawing();
  InitDialogs();
  if (mode == 1) {
    // The shipped themes into the user's themes folder, then the chosen one;
    // the theme host above redraws whatever windows exist.
    InstallThemes();
    // Comes after InstallThemes, so that themes just copied into the user's folder are there to be
    // chosen.
    LoadThemeSettings();
  }
  InstallArrowCursor();
  CalibrateDelayLoop();
  BuildKeyTranslationTable(0, 0);
  SystemDependantInitScreens(true);
  GetDisplayResolution();
}

bool IsNoGuiMode() { return GetLayerAppSettings().noGui != 0; }

void ExitUnlessNoGUI() {
  if (!IsNoGuiMode()) std::exit(0);
}

void ResetLayerFolderAtExit() { SetLayerFolderCurrent(0); }

void CheckInitResourceFile() {
  const std::string path = GetLayerFolderPath(2) + "WInit.rsr";
  // Only a positive reference number counts as opened. In no-GUI mode the function returns after
  // the alert instead of ending the process.
  const int16_t refNum = OpenResFileAtPath(path.c_str());
  if (refNum > 0) return;
  ShowErrorAlert("%s", "Le fichier 'Winit.rsr' est introuvable.");
  if (!IsNoGuiMode()) std::exit(1);
}

int ShowFatalErrorAlertChoice(const char* text) {
  static const char* const kButtons[] = {"Continue", "Quit"};
  const std::string full = std::string("The program has encountered an error:\n") + (text ? text : "");
  // Button index 1 is Quit. Any other answer counts as Continue, so an alert that returns
  // something unexpected does not end the program.
  return PlatformShowAlert(full.c_str(), kButtons, 2, 0) == 1 ? 1 : 0;
}

void ShowFatalErrorAlert(const char* text) {
  // std::exit still runs the registered exit handlers, so the layer's messages are flushed before
  // the process ends. On POSIX systems the parent sees status 255.
  if (ShowFatalErrorAlertChoice(text) == 1) std::exit(-1);
}

// ---- Interface language ----

uint16_t GetSystemLanguageCode() {
  char language[16] = {};
  if (!GetSystemLanguage(language, sizeof language)) return 1;
  // Code 1 is absent because it is the fallback below. The comparison is exact, so
  // GetSystemLanguage must deliver the bare code: "de" gives 3, "DE" or "de_DE" would give 1.
  static const struct {
    const char* code;
    uint16_t language;
  } kCodes[] = {{"fr", 0}, {"it", 2}, {"de", 3}, {"es", 4}, {"ja", 5}, {"pt", 6}, {"nl", 7}};
  for (const auto& entry : kCodes)
    if (std::strcmp(language, entry.code) == 0) return entry.language;
  return 1;
}

// ---- The desktop ----

bool SystemDependantIsDarkMode() {
  const bool dark = PlatformIsDarkAppearance();
  if (dark) std::fprintf(stderr, "SystemDependantIsDarkMode [%s]\n", "Dark");
  return dark;
}

// The null test has to come first, as both helpers read the text.
bool IsOpenableUrl(const char* text) { return text && IsAllowedUrl(text) && !HasControlCharacter(text); }

bool WorkspaceOpenURL(const char* url) {
  if (!IsOpenableUrl(url)) {
    // Refusals and failed hand-overs are logged with different words, so the log tells a blocked
    // address from a desktop that did not take it.
    WriteLogLine("OpenURL refused: %s", url ? url : "");
    return false;
  }
  if (PlatformOpenURL(url)) return true;
  WriteLogLine("OpenURL failed: %s", url);
  return false;
}

void OpenURL(const char* text) { WorkspaceOpenURL(text); }

int16_t OpenDocumentWithDefaultApp(const char* path) {
  if (!path || !*path || HasControlCharacter(path)) return -1;
  if (!FileExists(path)) return -1;
  // Goes straight to PlatformOpenURL, because WorkspaceOpenURL refuses the file scheme. FileUrl
  // escapes the path, so a '#' or '?' in a file name is not read as part of the URL's syntax.
  return PlatformOpenURL(FileUrl(path).c_str()) ? 0 : -1;
}

bool WorkspaceRevealFile(const char* path) {
  if (!path || path[0] != '/' || HasControlCharacter(path)) return false;
  if (PlatformRevealFile(path)) return true;
  // Without a file manager on the session bus the folder itself is opened.
  const std::string joined(path);
  // Keeps everything up to and including the last slash: "/a/b.txt" gives "/a/", and "/b.txt"
  // gives "/". The path is known to start with a slash, so rfind finds one.
  const std::string folder = joined.substr(0, joined.rfind('/') + 1);
  return !folder.empty() && PlatformOpenURL(FileUrl(folder).c_str());
}

uint8_t RevealFileInFileViewer(const char* folderPath, const char* name) {
  if (!folderPath || !name) return 0;
  // No separator is inserted: "/a/" and "b" give "/a/b", but "/a" and "b" would give "/ab".
  const std::string joined = std::string(folderPath) + name;
  if (joined.size() > kMaxRevealPath || HasControlCharacter(joined)) return 0;
  return WorkspaceRevealFile(joined.c_str()) ? 1 : 0;
}

// ---- Timings ----

int16_t GetCaretTime() { return ComputeCaretBlinkTicks(); }
int16_t GetDblTime() { return ComputeDoubleClickTicks(); }
int32_t CalibrateDelayLoop() { return 100; }

// ---- Resource-data cursors ----

uint8_t ReadResourceByte(ResourceCursor* cursor) {
  if (!cursor || !cursor->at || cursor->at >= cursor->end) return 0;
  return *cursor->at++;
}

int32_t ReadResourceLong(ResourceCursor* cursor) {
  if (!cursor || !cursor->at || cursor->end - cursor->at < 4) {
    // A partial number is not read: with three bytes left, the cursor skips them and the answer is
    // 0, so later reads also find the end instead of misaligned data.
    if (cursor) cursor->at = cursor->end;
    return 0;
  }
  const uint8_t* p = cursor->at;
  cursor->at += 4;
  // The bytes are widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
  // would overflow a signed int. 00 00 01 02 gives 258, and FF FF FF FE gives -2.
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}

// ---- The wide region and the font cache ----

void ResetWideRegion(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  // Creates the region on demand, so this can be called before the layer has started.
  if (!gWideRegion) gWideRegion = NewRgn();
  SetRectRgn(gWideRegion, left, top, right, bottom);
  gRecordingFlags[0] = 0;
  gRecordingLimit = 32766;
}

void SetWideRegionFlags(uint8_t value) {
  gRecordingFlags[0] = value;
  gRecordingFlags[1] = value;
}

Handle GetWideRegion() { return gWideRegion; }
// An index other than 0 or 1 answers 0 instead of reading outside the array.
uint8_t GetRegionRecordingFlag(int index) { return index == 0 || index == 1 ? gRecordingFlags[index] : 0; }
int32_t GetRegionRecordingLimit() { return gRecordingLimit; }

void ResetLayerHandleCache() {
  if (gFontCacheTable) {
    const int32_t count = static_cast<int32_t>(GetHandleSize(gFontCacheTable) / sizeof(FontCacheEntry));
    auto* entries = reinterpret_cast<FontCacheEntry*>(*gFontCacheTable);
    // The entries' own handles go first, because disposing of the table loses the only pointers to
    // them held here.
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].used && entries[i].handle) DisposeHandle(entries[i].handle);
    DisposeHandle(gFontCacheTable);
    gFontCacheTable = nullptr;
  }
  const int32_t fonts = static_cast<int32_t>(CountFonts());
  // At least one entry even with no fonts, so the table is never empty. As the size follows the
  // fonts installed at this moment, the table must be made again after the font list changes.
  gFontCacheTable = NewHandleClearTagged(static_cast<int32_t>((fonts > 0 ? fonts : 1) * sizeof(FontCacheEntry)),
                                         kFontCacheTag);
}

void ResetFontCacheTable() {
  ResetLayerHandleCache();
  gFontCacheCounters[0] = gFontCacheCounters[1] = 0;
  ResetThemeFontCache();
}

// Derived from the handle's size, not from the used flags: it counts slots, and gives 1 when no
// fonts were installed at the last reset.
int32_t CountFontCacheEntries() {
  return gFontCacheTable ? static_cast<int32_t>(GetHandleSize(gFontCacheTable) / sizeof(FontCacheEntry)) : 0;
}

// ---- The layer's preference store ----

int32_t GetLayerPrefString(const char* /*section*/, const char* /*key*/, const char* defaultValue, char* out,
                           int32_t size) {
  if (!out || size <= 0) return 0;
  const char* value = defaultValue ? defaultValue : "";
  size_t length = std::strlen(value);
  // Leaves room for the terminator: with size 4, the default "E000" is stored as "E00" and the
  // answer is 3, the length after the cut.
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(out, value, length);
  out[length] = '\0';
  return static_cast<int32_t>(length);
}

int32_t SetLayerPrefString(const char*, const char*, const char*) { return 0; }

void InstallDefaultFontRanges() {
  static const char* const kRanges[][2] = {
      {"Wingdings", "E000"}, {"PT Dingbats 1", "E001"}, {"PT Dingbats 2", "E002"}, {"Marlett", "E003"},
      {"Times New Roman", "E100"}, {"Symbol", "E101"}, {"Arial", "E200"}, {"Bermuda Script", "E201"},
      {"PT Utah Condensed", "E202"}, {"Courier New", "E300"}, {"Arial Alternative", "E301"},
      {"Arial Alternative Symbol", "E302"}, {"Germany", "E400"}, {"San Diego", "E500"}, {"US", "E501"},
      {"Times", "E180"}, {"Bookman", "E181"}, {"Palatino", "E182"}, {"AvantGarde", "E280"},
      {"Helvetica", "E281"}, {"Helvetica-Narrow", "E282"}, {"NewCenturySchlbk", "E283"},
      {"ZapfChancery", "E480"}, {"ZapfDingbats", "E580"}, {"Brevina", "F5FF"}, {"SBrevina", "F5FE"}};
  char value[64];
  for (const auto& range : kRanges) {
    // A value shorter than the four characters of a range code counts as not set. As
    // SetLayerPrefString keeps nothing, the loop leaves no lasting change.
    if (GetLayerPrefString("Fontes", range[0], "", value, sizeof value) < 4)
      SetLayerPrefString("Fontes", range[0], range[1]);
  }
}

// ---- The application object ----

MyApplication& GetApplicationObject() { return gApplication; }

// Writes a line to standard error and returns; the process goes on.
void MyApplication::terminate() { std::fprintf(stderr, "terminate\n"); }
void MyApplication::finishLaunching() { std::fprintf(stderr, "finishLaunching\n"); }

void MyApplication::openFile(const char* path) {
  std::fprintf(stderr, "openFile\n");
  // The document is not opened here: the request is posted as an event and handled when that event
  // is served.
  PostOpenPrintEvent(path, kOpenDocumentEventCode);
}

void MyApplication::OxelLogile(const char* path) {
  std::fprintf(stderr, "OxelLogile\n");
  // Takes the same road as openFile; only the event code differs, asking for a print.
  PostOpenPrintEvent(path, kPrintDocumentEventCode);
}

void MyApplication::handleDisplayChanges() {
  std::fprintf(stderr, "handleDisplayChanges \n");
  // The screen list is rebuilt before the resolution is read and HandleDisplayChange runs, so both
  // follow the new screens. The event host reaches this through RebuildScreensAndRefitWindows.
  SystemDependantInitScreens(true);
  GetDisplayResolution();
  HandleDisplayChange();
}

// Clears only the guard and the mode. Tables, regions and exit handlers stay, so the next
// InitToolboxLayer replaces the tables, reuses the regions and registers its exit handlers once
// more.
void ResetLayerStartForTesting() {
  gStarted = 0;
  gInitMode = 0;
}
