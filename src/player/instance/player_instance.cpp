#include "player/instance/player_instance.h"

#include <cstring>

#include "engraving/font_sets.h"
#include "engraving/music_font.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "player/instance/player_state.h"
#include "text/staff_texts/text_bands.h"
#include "ui/dialogs/dialog_items.h"

namespace {

PlayerInstance gStaticInstance{};
HostViewRecord* gStaticHostView = nullptr;

// In the order a colour scheme lists them.
constexpr const char* kDefaultColours[kInstanceColourCount] = {
    "FFFFEE", "E0E0E0", "000000", "E0E0E0", "A0A0A0", "a0a0a0", "0000FF",
    "D0D0D0", "E0E0E0", "D0D0D0", "E0E0E0", "808080", "00ff80", "000000"};

}  // namespace

void ResetInstanceColours(PlayerInstance* instance) {
  for (int32_t i = 0; i < kInstanceColourCount; ++i) ParseHexColour(kDefaultColours[i], &instance->colours[i]);
}

void InitPlayerInstanceRecord(PlayerInstance* instance, void* hostInstance) {
  PlayerInstance& in = *instance;
  in.signature = kPlayerInstanceSignature;
  in.hostInstance = hostInstance;
  in.clickPlays = 1;
  std::memset(in.displayFlags, 1, sizeof in.displayFlags);
  // A host would impose its language; the program itself has none to impose.
  in.interfaceLanguage = hostInstance ? GetHostLanguage(instance) : GetInterfaceLanguage();
  in.infoButtonShown = 1;
  in.statusLineShown = in.fileNameInMessages = in.controlBarShown = in.positionBarShown = in.scoreShown = 1;
  const uint8_t options[5] = {1, 1, 1, 1, 0};
  std::memcpy(in.optionFlags, options, sizeof options);
  const int16_t heights[4] = {20, 20, 12, 12};
  std::memcpy(in.barHeights, heights, sizeof heights);
  in.twoOptionFlags[0] = in.twoOptionFlags[1] = 1;
  in.karaokeZoom = 1.2f;
  in.layoutCodes[0] = in.layoutCodes[1] = 3;
  in.layoutMode = 1;
  std::strcpy(in.fileName, "src=");
  in.currentPage = 1;
  in.layoutValue = 1;
  in.button26Shown = 1;
  in.zoom = 1.0f;
  ResetInstanceColours(instance);
  in.viewChoice = 1;
  in.rememberedView = -1;
  in.button12Shown = 1;
  in.countInMeasures = 2;
  in.albumListOptions = 2;
  const uint8_t display[4] = {0, 1, 0, 1};
  std::memcpy(in.displayOptions, display, sizeof display);
  in.playRangeFirst = in.playRangeLast = -1;
  in.keyboardPanel.firstOctave = 4;
  in.keyboardPanel.octaveCount = 4;
  in.keyboardPanel.staffFilter = -1;
}

PlayerInstance* GetStaticPlayerInstance() { return &gStaticInstance; }

void InitPlayerInstance(WindowRecord* window) {
  DisposeStaticPlayerInstance();
  gStaticInstance = PlayerInstance{};
  PlayerInstance& in = gStaticInstance;
  InitPlayerInstanceRecord(&in, nullptr);
  gStaticHostView = new HostViewRecord{};
  gStaticHostView->port = GetHostWindowPort(window);
  in.hostView = gStaticHostView;
  SetCurrentPlayerInstance(&in);
  RememberApplicationResourceFile(CurResFile());
  if (!WasMusicFontFound()) {
    RegisterApplicationFonts();
    FindMusicFont();
    LoadFontSets();
  }
  in.infoButtonShown = 0;
  in.zoom = 1.0f;
  in.refreshLevel = 0;
  in.scoreShown = 1;
  in.fileAvailable = 1;
  in.statusLineShown = in.controlBarShown = in.positionBarShown = 1;
  in.layoutMode = 1;
  in.karaokeShown = 0;
  in.button26Shown = 0;
  in.tipsOff = 1;
  in.buttonGroupFlags[0] = 1;  // the flag after tips off
  in.optionFlags[0] = 0;
  in.optionFlags[3] = 0;
  in.interfaceLanguage = GetInterfaceLanguage();
  ResetCurrentScoreFormat();
  const uint8_t display[4] = {0, 1, 0, 0};
  std::memcpy(in.displayOptions, display, sizeof display);
  in.displayOption = 0;
  ParseHexColour("505050", &in.colours[11]);
}

void DisposeStaticPlayerInstance() {
  if (gStaticInstance.hostView == gStaticHostView) gStaticInstance.hostView = nullptr;
  delete gStaticHostView;
  gStaticHostView = nullptr;
}

void SetPlayerViewBounds(const Rect* rect) {
  PlayerInstance& in = gStaticInstance;
  in.viewLeft = rect->left;
  in.viewTop = rect->top;
  if (HostViewRecord* view = in.hostView) {
    view->viewRight = rect->right;
    view->viewBottom = rect->bottom;
    view->clip = Rect{0, 0, rect->bottom, rect->right};
  }
  // FIXME: the karaoke text's layout and the scroll limits follow the new
  // bounds once the karaoke pane and the view scroll bars exist.
}

void SetPlayerViewBoundsFromItem(DialogRecord* dialog, int16_t item) {
  int16_t type = 0;
  Handle handle = nullptr;
  Rect rect{0, 0, 0, 0};
  if (!dialog) return;
  GetDialogItem(dialog, item, &type, &handle, &rect);
  SetPlayerViewBounds(&rect);
}
