/*
 * Holds the program's one static player instance and sets it up, changes it and releases what it
 * owns. InitPlayerInstance disposes the previous state, fills in general defaults with
 * InitPlayerInstanceRecord, then overrides some of them for the program and attaches a host view.
 * The play list reads and writes the instance's view settings through installed procs, while the
 * back colour painter and the view followers are hooks that other code registers.
 * SetPlayerViewBounds reaches the host view only after initialisation has created it.
 */
#include "player/instance/player_instance.h"

#include <algorithm>
#include <cstring>

#include "engraving/music_font/font_sets.h"
#include "engraving/music_font/music_font.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "graphics/regions/region.h"
#include "pictures/picture_recorder.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/startup_probe.h"
#include "text/staff_texts/text_bands.h"
#include "ui/dialogs/dialog_items.h"

namespace {

PlayerInstance gStaticInstance{};
// Owned here; the instance's hostView is only a second pointer to it.
HostViewRecord* gStaticHostView = nullptr;

// In the order a colour scheme lists them.
constexpr const char* kDefaultColours[kInstanceColourCount] = {
    "FFFFEE", "E0E0E0", "000000", "E0E0E0", "A0A0A0", "a0a0a0", "0000FF",
    "D0D0D0", "E0E0E0", "D0D0D0", "E0E0E0", "808080", "00ff80", "000000"};

}  // namespace

int16_t DefaultKeyboardFirstOctave = 4, DefaultKeyboardOctaveCount = 4;

// Limits the keys so that the count plus twelve per first octave stays within 115. First octave 6
// with 4 octaves asks for 48 keys, but 48 + 72 is 120, so 43 remain if kMaximumKeyCount allows
// them; a negative remainder becomes 0.
int16_t KeyboardKeyCount(int16_t firstOctave, int16_t octaveCount) {
  int32_t count = std::min<int32_t>(octaveCount * 12, kMaximumKeyCount);
  if (count + firstOctave * 12 > 115) count = 115 - firstOctave * 12;
  return static_cast<int16_t>(std::max(count, 0));
}

// The caller sets firstOctave and octaveCount beforehand; both are clamped in place before the key
// count is derived from them. Existing regions are not released here, which is the job of
// FreeKeyboardRegions.
void InitKeyboardPanel(KeyboardPanelState* panel) {
  panel->firstOctave = std::clamp<int16_t>(panel->firstOctave, 1, 6);
  panel->octaveCount = std::clamp<int16_t>(panel->octaveCount, 1, 9);
  panel->keyCount = KeyboardKeyCount(panel->firstOctave, panel->octaveCount);
  for (KeyNoteSlot& s : panel->slots) s = KeyNoteSlot{-1, 0, 0, 0, 0, 0, -1, 0, -1};
  std::memset(panel->keyLabels, 0, sizeof panel->keyLabels);
  panel->builtLeft = panel->builtRight = panel->builtBottom = panel->builtTop = -1;
}

void FreeKeyboardRegions(KeyboardPanelState* panel) {
  if (!panel->regions) return;
  RegionHandle* regions = reinterpret_cast<RegionHandle*>(panel->regions);
  // Each region goes before the array, which holds the only handles used to reach them here.
  // Clearing the pointer and the count afterwards makes a second call harmless.
  for (int16_t k = 0; k < panel->regionCount; ++k)
    if (regions[k]) DisposeRgn(regions[k]);
  DisposePtrTagged(panel->regions);
  panel->regions = nullptr;
  panel->regionCount = 0;
}

void ResetInstanceColours(PlayerInstance* instance) {
  for (int32_t i = 0; i < kInstanceColourCount; ++i) ParseHexColour(kDefaultColours[i], &instance->colours[i]);
}

// Sets only the fields listed and does not clear the record, so it must arrive zeroed, as
// InitPlayerInstance ensures by assigning a fresh one.
void InitPlayerInstanceRecord(PlayerInstance* instance, void* hostHandle) {
  PlayerInstance& in = *instance;
  in.signature = kPlayerInstanceSignature;
  in.hostHandle = hostHandle;
  in.clickPlays = 1;
  std::memset(in.displayFlags, 1, sizeof in.displayFlags);
  // A host would impose its language; the program itself has none to impose.
  in.interfaceLanguage = hostHandle ? GetHostLanguage(instance) : GetInterfaceLanguage();
  in.infoButtonShown = 1;
  in.statusLineShown = in.fileNameInMessages = in.controlBarShown = in.positionStripShown = in.pageViewShown = 1;
  const uint8_t options[5] = {1, 1, 1, 1, 0};
  std::memcpy(in.optionFlags, options, sizeof options);
  in.barHeight = in.statusLineHeight = 20;
  in.paneHeights[0] = in.paneHeights[1] = 12;
  in.displayFlagA = in.displayFlagB = 1;
  in.karaokeTextScale = 1.2f;
  in.layoutCode = 3;
  in.barStyle = 3;
  in.layoutMode = 1;
  std::strcpy(in.sourceName, "src=");
  in.currentPage = 1;
  in.layoutValue = 1;
  in.button26Shown = 1;
  in.zoom = 1.0f;
  ResetInstanceColours(instance);
  in.viewChoice = 1;
  in.rememberedView = -1;
  in.metronomeSlotShown = 1;
  in.countInBars = 2;
  in.tempoPercent = 100;
  in.albumListOptions = 2;
  in.displayOptions[0] = 0;
  in.displayOptions[1] = 1;
  in.twoPages = 0;
  in.displayOption4 = 1;
  in.loopStartMeasure = in.loopEndMeasure = -1;
  // The octaves must be in place before InitKeyboardPanel, which computes the key count from them:
  // the defaults 4 and 4 ask for 48 keys.
  in.keyboardPanel.firstOctave = DefaultKeyboardFirstOctave;
  in.keyboardPanel.octaveCount = DefaultKeyboardOctaveCount;
  in.keyboardPanel.staffFilter = -1;
  InitKeyboardPanel(&in.keyboardPanel);
  in.statusTextSize = 12;
  in.fitToView = 1;
  in.pageMargin = 16;
  in.supersampling = 1;
  in.playSlotsShown = in.seekSlotsShown = in.pauseSlotShown = in.stopSlotShown = in.volumeSlotShown = 1;
  in.keyboardSlotShown = in.aboutSlotShown = 1;
}

PlayerInstance* GetStaticPlayerInstance() { return &gStaticInstance; }

// Installs once; later calls return at once. The procs work on the static instance itself, whose
// address stays the same when InitPlayerInstance resets it, so they need no reinstalling.
void InstallPlayListInstanceProcs() {
  if (PlayListInstanceTable().IsInstalled()) return;
  PlayListInstanceProcs procs;
  procs.TakeViewSettings = [] {
    const PlayerInstance& p = gStaticInstance;
    // These initialisers go by position, so their order must match the fields of
    // PlayListViewSettings. GiveViewSettings reads the same twelve settings back by name; a new
    // one has to be added to both.
    return PlayListViewSettings{p.mixerShown,      p.keyboardShown,   p.twoPages,           p.metronomeOn,
                                p.countInBars,     p.controlBarShown, p.statusLineShown,    p.positionStripShown,
                                p.karaokeTextScale, p.zoom,           p.measureNumbersShown, p.specialView};
  };
  procs.GiveViewSettings = [](const PlayListViewSettings& s) {
    PlayerInstance* p = &gStaticInstance;
    p->mixerShown = s.mixerShown;
    // Compared before the assignment below, since afterwards the old and new values would be equal
    // and no change would be marked.
    if (p->keyboardShown != s.keyboardShown) MarkStartupStep(s.keyboardShown ? "keyboard shown" : "keyboard hidden");
    p->keyboardShown = s.keyboardShown;
    p->twoPages = s.twoPages;
    p->metronomeOn = s.metronome;
    p->countInBars = s.countInBars;
    p->controlBarShown = s.controlBarShown;
    p->statusLineShown = s.statusLineShown;
    p->positionStripShown = s.positionBarShown;
    p->karaokeTextScale = s.karaokeTextScale;
    p->zoom = s.zoom;
    p->measureNumbersShown = s.displayOption;
    p->specialView = s.specialView;
  };
  // Drops the pointer only; the document itself is not released here.
  procs.ForgetShownDocument = [] { gStaticInstance.document = nullptr; };
  PlayListInstanceTable().Install(procs);
}

// Clears both handles after killing the pictures, so a repeated call finds nothing to release.
void DisposePagePictures(PlayerInstance* instance) {
  for (Handle* picture : {&instance->leftPagePicture, &instance->rightPagePicture}) {
    if (*picture) KillPicture(*picture);
    *picture = nullptr;
  }
}

void RequestInstanceRedraw(PlayerInstance* instance) { instance->redrawPending = 1; }

void InitPlayerInstance(WindowRecord* window) {
  // Must come before the record is overwritten, which would lose the pointers to the keyboard
  // regions and the album list while they still need releasing.
  DisposeStaticPlayerInstance();
  gStaticInstance = PlayerInstance{};
  PlayerInstance& in = gStaticInstance;
  InitPlayerInstanceRecord(&in, nullptr);
  gStaticHostView = new HostViewRecord{};
  gStaticHostView->port = GetHostWindowPort(window);
  in.hostView = gStaticHostView;
  SetCurrentPlayerInstance(&in);
  RememberApplicationResourceFile(CurResFile());
  // Once the music font has been found, a repeated initialisation skips registering the fonts and
  // loading the font sets again.
  if (!WasMusicFontFound()) {
    RegisterApplicationFonts();
    FindMusicFont();
    LoadFontSets();
  }
  // From here on the program's own choices replace the general defaults, so they must follow
  // InitPlayerInstanceRecord. The option flags, for example, go from 1, 1, 1, 1, 0 to 0, 1, 1, 0,
  // 0.
  in.infoButtonShown = 0;
  in.zoom = 1.0f;
  in.refreshLevel = 0;
  in.pageViewShown = 1;
  in.fileAvailable = 1;
  in.statusLineShown = in.controlBarShown = in.positionStripShown = 1;
  in.layoutMode = 1;
  in.karaokePaneShown = 0;
  in.button26Shown = 0;
  in.tipsOff = 1;
  in.buttonGroupFlags[0] = 1;  // the flag after tips off
  in.optionFlags[0] = 0;
  in.optionFlags[3] = 0;
  in.interfaceLanguage = GetInterfaceLanguage();
  ResetCurrentScoreFormat();
  in.displayOptions[0] = 0;
  in.displayOptions[1] = 1;
  in.twoPages = 0;
  in.displayOption4 = 0;
  in.measureNumbersShown = 0;
  // Replaces the default 808080 at index 11, so a later ResetInstanceColours would bring the
  // lighter grey back.
  ParseHexColour("505050", &in.colours[11]);
}

void DisposeStaticPlayerInstance() {
  FreeKeyboardRegions(&gStaticInstance.keyboardPanel);
  if (JukeboxList* albums = gStaticInstance.albumList) {
    // The contents go first, while the list that leads to them still exists.
    DisposeJukeboxListContents(albums);
    delete albums;
    gStaticInstance.albumList = nullptr;
  }
  // Cleared only when it points to the view deleted next, so the instance keeps no dangling
  // pointer and a different view stays attached.
  if (gStaticInstance.hostView == gStaticHostView) gStaticInstance.hostView = nullptr;
  delete gStaticHostView;
  gStaticHostView = nullptr;
}

namespace {
// Returns a reference to the function's static pointer, so the setter can assign through it. It
// starts null, and until a painter is set SetInstanceBackColour does nothing.
void (*&BackColourPainter())(uint32_t) {
  static void (*paint)(uint32_t) = nullptr;
  return paint;
}
}  // namespace

void SetBackColourPainter(void (*paint)(uint32_t rgb)) { BackColourPainter() = paint; }

void SetInstanceBackColour(uint32_t rgb) {
  // Drops the top byte, so 0xFF505050 reaches the painter as 0x505050.
  if (BackColourPainter()) BackColourPainter()(rgb & 0xFFFFFF);
}

namespace {
InstanceViewFollowers& Followers() {
  static InstanceViewFollowers followers;
  return followers;
}
}  // namespace

// Replaces the whole set, so a follower left empty in the new one is no longer called.
void SetInstanceViewFollowers(const InstanceViewFollowers& followers) { Followers() = followers; }
const InstanceViewFollowers& GetInstanceViewFollowers() { return Followers(); }

void SetPlayerViewBounds(const Rect* rect) {
  PlayerInstance& in = gStaticInstance;
  in.viewLeft = rect->left;
  in.viewTop = rect->top;
  if (HostViewRecord* view = in.hostView) {
    view->viewRight = rect->right;
    view->viewBottom = rect->bottom;
    // The clip starts at 0,0 and not at the view's corner: bounds from 10,20 to 410,320 give a
    // clip 410 wide and 320 high.
    view->clip = Rect{0, 0, rect->bottom, rect->right};
  }
  // The bars' lengths changed with the bounds: the next drawing measures the limits again.
  in.previousViewArea = Rect{0, 0, 0, 0};
  // Called last, so the follower sees the new bounds and the cleared view area.
  if (auto follow = Followers().BoundsChanged) follow(&in);
}

// Takes the bounds from a dialog item's rectangle; without a dialog the current bounds stay. The
// type and handle are fetched only because the call returns them as well.
void SetPlayerViewBoundsFromItem(DialogRecord* dialog, int16_t item) {
  int16_t type = 0;
  Handle handle = nullptr;
  Rect rect{0, 0, 0, 0};
  if (!dialog) return;
  GetDialogItem(dialog, item, &type, &handle, &rect);
  SetPlayerViewBounds(&rect);
}
