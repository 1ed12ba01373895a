#include "player/window/player_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/window_services.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/startup_probe.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "player/view/view_scroll_bars.h"
#include "player/window/application_commands.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/list_column_header.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window_items.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/menus/menu_tracking.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

PlayerAppState gState;

// The window's colours.
constexpr uint32_t kEmptyPageArea = 0x808080;

constexpr int16_t kHeaderHeight = 20;
constexpr int16_t kButtonSize = 32;
constexpr int16_t kBandHeight = 20;
constexpr int16_t kRowHeight = 16;
constexpr int16_t kScrollBarSize = 16;



// ---- Item drawing ----

void FillRect(const Rect& r, uint32_t rgb) {
  ForeColorRGB24(rgb);
  PaintRect(&r);
  ForeColorRGB24(0x000000);
}

// The list file's name without its folder.
std::string ListFileName(const JukeboxList* list) {
  const char* slash = std::strrchr(list->filePath, '/');
  return slash ? slash + 1 : list->filePath;
}

Rect ItemRect(WindowRecord* window, int16_t item) {
  Rect r{};
  GetDialogItemRect(AsDialog(window), item, &r);
  return r;
}

// The band shows the text drawn last: the title animation's at its level,
// or the hover help.
void DrawBandItem(WindowRecord* window, int16_t) {
  DrawInfoBandText(window, gState.bandText, false, gState.bandTextLevel);
}

void DrawScoreViewItem(WindowRecord* window, int16_t item) {
  // The static instance draws its bars and pages; without a document the
  // page area is grey.
  PlayerInstance* instance = GetStaticPlayerInstance();
  if (instance && instance->document) {
    instance->redrawPending = 0;
    PlugInDoDraw(instance, true);
    if (instance->pageCount > 0) MarkStartupStep("first page drawn");
    return;
  }
  FillRect(ItemRect(window, item), kEmptyPageArea);
}

UserItemProc ItemProcedure(int16_t item) {
  switch (item) {
    case kItemList: return RedrawPlayListView;
    case kItemColumnHeader: return DrawListColumnHeader;
    case kItemHeader: return DrawHeaderItem;
    case kItemBlank: return DrawBlankItem;
    case kItemScoreViewToggle: return DrawScoreViewToggleItem;
    case kItemVolume: return DrawVolumeItem;
    case kItemBand: return DrawBandItem;
    case kItemScoreView: return DrawScoreViewItem;
    case kItemColumnScrollBar: return nullptr;
    default: return DrawPlayerButtonItem;
  }
}

}  // namespace

PlayerAppState& GetPlayerAppState() { return gState; }
void ResetPlayerAppStateForTesting() { gState = PlayerAppState{}; }

// ---- Pure rules ----

TuneEndResult ApplyPlayModeAtTuneEnd(int16_t playMode, int16_t current, int16_t count) {
  const int16_t last = static_cast<int16_t>(count - 1);
  switch (playMode) {
    case 1: return {current, true, true};
    case 2:
      if (current < last) return {static_cast<int16_t>(current + 1), true, true};
      return {current, false, false};
    case 3:
      if (count <= 0) return {current, false, false};
      return {static_cast<int16_t>(current >= last ? 0 : current + 1), true, true};
    case 4: return {current, true, true};
    case 5:
      if (current < last) return {static_cast<int16_t>(current + 1), false, false};
      return {current, false, false};
    default: return {current, false, false};
  }
}

int16_t NextPlayMode(int16_t playMode) {
  const int16_t next = static_cast<int16_t>(playMode + 1);
  return next >= 6 || next < 0 ? 0 : next;
}

BandStep StepTitleAnimation(int16_t state, int16_t level, bool textEmpty) {
  if (state < 0 || state > 11) state = 0;
  // An empty text is drawn once, then the next text's first phase follows.
  if (textEmpty) return {static_cast<int16_t>(((state / 4 + 1) % 3) * 4), 0, 2};
  switch (state % 4) {
    case 0:
      level = static_cast<int16_t>(level + 8);
      if (level >= 100) return {static_cast<int16_t>(state + 1), 100, 2};
      return {state, level, 2};
    case 1: return {static_cast<int16_t>(state + 1), 100, 120};
    case 2:
      level = static_cast<int16_t>(level - 4);
      if (level <= 0) return {static_cast<int16_t>(state + 1), 0, 2};
      return {state, level, 2};
    default: return {static_cast<int16_t>(state == 11 ? 0 : state + 1), 0, 40};
  }
}

int16_t StepColourScheme(int16_t scheme, bool back) {
  if (scheme < -1 || scheme > 7) scheme = -1;
  if (back) return static_cast<int16_t>(scheme == -1 ? 7 : scheme - 1);
  return static_cast<int16_t>(scheme == 7 ? -1 : scheme + 1);
}

int16_t SplitterPaneWidth(int16_t x, int16_t windowWidth) {
  const int most = std::max(280, windowWidth - 64);
  return static_cast<int16_t>(std::clamp<int>(x, 280, most));
}

int16_t PlayerWindowKey(char character, uint8_t, bool playing, int16_t* step) {
  if (step) *step = 0;
  switch (character) {
    case ' ': return kItemPlay;
    case '\r': return playing ? kItemStop : kItemPlay;
    case 0x1E:
      if (step) *step = -1;
      return 0;
    case 0x1F:
      if (step) *step = 1;
      return 0;
    case 0x08: case 0x7F: return kItemRemove;
    case '=': return kItemPlayMode;
    case 'a': case 'A': return kItemAddFiles;
    case 'p': case 'P': return playing ? kItemPlay : 0;
    case 'v': case 'V': return kItemScoreViewToggle;
    default: return 0;
  }
}

ScoreViewKey ScoreViewKeyCommand(char character) {
  const char c = character >= 'a' && character <= 'z' ? static_cast<char>(character - 32) : character;
  switch (c) {
    case 0x01: return ScoreViewKey::kFirstPage;
    case 0x04: return ScoreViewKey::kLastPage;
    // Page Up/Down and the side arrows turn pages (the pedal setting that
    // makes them play and stop is not offered).
    case 0x0B: case 0x1C: return ScoreViewKey::kPreviousPage;
    case 0x0C: case 0x1D: return ScoreViewKey::kNextPage;
    case '+': return ScoreViewKey::kZoomIn;
    case '-': return ScoreViewKey::kZoomOut;
    case ',': case '.': return ScoreViewKey::kScoreOption;
    case '0': return ScoreViewKey::kMetronome;
    case '1': case 'U': return ScoreViewKey::kTwoPages;
    case '2': return ScoreViewKey::kPreviousView;
    case '3': return ScoreViewKey::kNextView;
    case '4': return ScoreViewKey::kRotate;
    case '5': return ScoreViewKey::kSeekBack;
    case '6': return ScoreViewKey::kSeekForward;
    case '8': return ScoreViewKey::kSlower;
    case '9': return ScoreViewKey::kFaster;
    case 'F': return ScoreViewKey::kFillScreen;
    case 'H': return ScoreViewKey::kBars;
    case 'I': return ScoreViewKey::kDrawingOption;
    case 'K': return ScoreViewKey::kKaraoke;
    case 'M': return ScoreViewKey::kMixer;
    default: return ScoreViewKey::kNone;
  }
}

int16_t CommandKeyItem(char character) {
  switch (character >= 'a' && character <= 'z' ? static_cast<char>(character - 32) : character) {
    case 'N': return kItemNewList;
    case 'O': return kItemOpenList;
    case 'Q': return -1;
    case 'S': return kItemSaveList;
    case 'A': return kItemAddFiles;
    default: return 0;
  }
}

bool IsDoubleClick(uint32_t tick, Point where, uint32_t lastTick, Point lastWhere, int16_t doubleClickTicks) {
  return tick < lastTick + static_cast<uint32_t>(std::max<int16_t>(doubleClickTicks, 0)) &&
         std::abs(where.h - lastWhere.h) <= 4 && std::abs(where.v - lastWhere.v) <= 4;
}

int16_t VolumeFromPoint(int16_t x, const Rect& bar) {
  const int span = bar.right - bar.left;
  if (span <= 0) return 0;
  return static_cast<int16_t>(std::clamp((x - bar.left) * 200 / span, 0, 200));
}

std::array<Rect, kPlayerWindowItemCount> ComputePlayerWindowLayout(int16_t width, int16_t height,
                                                                    int16_t listPaneWidth, bool scoreViewShown) {
  std::array<Rect, kPlayerWindowItemCount> r{};
  auto at = [&](int16_t item) -> Rect& { return r[static_cast<size_t>(item - 1)]; };
  const int w = std::max<int>(width, 100);
  const int h = std::max<int>(height, 100);
  const int pane = scoreViewShown ? std::clamp<int>(listPaneWidth, 0, w) : w;
  const int paneRight = scoreViewShown ? pane : w - kScrollBarSize;
  const int bottomRowTop = h - kBandHeight - kButtonSize - 4;
  const int bandTop = h - kBandHeight;
  // Top row: the buttons under the header, the blank, the score view toggle.
  int x = 4;
  for (int16_t item : {kItemHelp, kItemNewList, kItemOpenList, kItemSaveList, kItemSaveListAs, kItemAudioSettings}) {
    at(item) = MakeRect(x, kHeaderHeight + 2, x + kButtonSize, kHeaderHeight + 2 + kButtonSize);
    x += kButtonSize + 4;
  }
  const int paneEdge = scoreViewShown ? pane : w;
  at(kItemScoreViewToggle) = MakeRect(std::max(x, paneEdge - kButtonSize - 4), kHeaderHeight + 2,
                                      std::max(x, paneEdge - kButtonSize - 4) + kButtonSize,
                                      kHeaderHeight + 2 + kButtonSize);
  at(kItemBlank) = MakeRect(x, kHeaderHeight + 2, at(kItemScoreViewToggle).left, kHeaderHeight + 2 + kButtonSize);
  const int listTop = kHeaderHeight + kButtonSize + 6;
  at(kItemColumnHeader) = MakeRect(0, listTop, paneEdge, listTop + kRowHeight);
  // Bottom row: the list commands, play and stop, the volume bar.
  x = 4;
  for (int16_t item : {kItemAddFiles, kItemAddFolder, kItemRemove, kItemPlayMode}) {
    at(item) = MakeRect(x, bottomRowTop, x + kButtonSize, bottomRowTop + kButtonSize);
    x += kButtonSize + 4;
  }
  const int playWidth = scoreViewShown ? 0 : kButtonSize;
  at(kItemPlay) = MakeRect(x, bottomRowTop, x + playWidth, bottomRowTop + kButtonSize);
  x += playWidth + (playWidth ? 4 : 0);
  at(kItemStop) = MakeRect(x, bottomRowTop, x + kButtonSize, bottomRowTop + kButtonSize);
  x += kButtonSize + 4;
  at(kItemVolume) = MakeRect(x, bottomRowTop, std::max(x, paneEdge - 4), bottomRowTop + kButtonSize);
  const int listBottom = std::max(listTop + kRowHeight, bottomRowTop - kScrollBarSize - 2);
  at(kItemList) = MakeRect(0, listTop + kRowHeight, paneEdge, listBottom);
  at(kItemColumnScrollBar) = MakeRect(0, listBottom, paneEdge, listBottom + kScrollBarSize);
  at(kItemBand) = MakeRect(0, bandTop, paneRight, h);
  at(kItemHeader) = MakeRect(0, 0, std::min(w, paneRight + 16), kHeaderHeight);
  at(kItemGrowBox) = MakeRect(w - kScrollBarSize, h - kScrollBarSize, w, h);
  if (scoreViewShown) {
    at(kItemScoreView) = MakeRect(pane, 0, w, h - (pane >= w - kScrollBarSize ? kScrollBarSize : 0));
    at(kItemSplitter) = MakeRect(std::max(0, pane - 4), kHeaderHeight, pane, bandTop);
  }
  return r;
}

bool IsItemHiddenWhenFolded(int16_t item) {
  switch (item) {
    case kItemSaveList: case kItemSaveListAs: case kItemAddFiles: case kItemAddFolder: case kItemRemove:
    case kItemList: case kItemHelp: case kItemNewList: case kItemOpenList: case kItemAudioSettings:
    case kItemBlank: case kItemPlay: case kItemStop: case kItemVolume: case kItemBand:
      return true;
    default: return false;
  }
}

std::string PlayerHeaderText(const std::string& folder, const std::string& name, bool modified,
                             const std::string& version, size_t maxBytes) {
  std::string text;
  if (name.empty()) {
    text = "Cavelo Player " + version;
  } else {
    text = folder;
    if (!text.empty() && text.back() != '/') text += '/';
    text += name;
    if (modified) text += " \xE2\x9C\x93";
  }
  if (maxBytes > 3 && text.size() > maxBytes) {
    size_t start = text.size() - (maxBytes - 3);
    // Never start inside a UTF-8 character.
    while (start < text.size() && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) ++start;
    text = "..." + text.substr(start);
  }
  return text;
}

std::string CountdownText(uint32_t nextStartTick, uint32_t now) {
  if (nextStartTick == 0) return "";
  return std::to_string(static_cast<unsigned long>(static_cast<uint32_t>(nextStartTick - now) / 60));
}

int16_t HandleMouseWheel(int32_t delta, Point local) {
  if (delta == 0) return -9874;
  // Over the list its first visible row moves by the steps; the score view
  // scrolls through its own bars.
  if (gState.window) {
    Rect list{};
    GetDialogItemRect(gState.window, kItemList, &list);
    if (local.h >= list.left && local.h < list.right && local.v >= list.top && local.v < list.bottom) {
      const int32_t first = GetPlayListFirstVisibleRow() - delta;
      ScrollPlayListTo(SaturateToInt16Between(first, 0, INT16_MAX));
    }
    Rect view{};
    GetDialogItemRect(gState.window, kItemScoreView, &view);
    if (local.h >= view.left && local.h < view.right && local.v >= view.top && local.v < view.bottom)
      if (PlayerInstance* instance = GetStaticPlayerInstance()) ScrollViewByWheel(instance, delta);
  }
  return 0;
}

// ---- The window ----

bool DrawPlayerItemPressed(int16_t item, bool pressed) {
  if (!gState.window) return false;
  ScopedPort saved(GetDialogPort(gState.window));
  const int16_t offset = pressed ? 2 : 0;
  return DrawPlayerButton(GetDialogWindow(gState.window), item, offset, offset);
}

void InstallPlayerItemProcedures(DialogRecord* dialog) {
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item) {
    if (UserItemProc proc = ItemProcedure(item)) DefAfficheItem(dialog, item, proc);
  }
}

void LayOutPlayerWindow(DialogRecord* dialog, int16_t width, int16_t height) {
  if (!dialog) return;
  WindowRecord* window = GetDialogWindow(dialog);
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item) ShowDialogItem(dialog, item);
  Rect bounds{};
  GetWindowPortBounds(window, &bounds);
  if (width < 1) width = RectWidth(bounds);
  if (height < 1) height = RectHeight(bounds);
  width = std::max<int16_t>(width, 100);
  height = std::max<int16_t>(height, 100);
  if (width != RectWidth(bounds) || height != RectHeight(bounds)) SizeWindow(window, width, height, true);
  const auto rects = ComputePlayerWindowLayout(width, height, gState.listPaneWidth, ScoreViewShown);
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item)
    SetDialogItemRect(dialog, item, &rects[static_cast<size_t>(item - 1)]);
  PlacePlayListView();
  if (!ScoreViewShown) {
    HideDialogItem(dialog, kItemScoreView);
    HideDialogItem(dialog, kItemSplitter);
  } else {
    SetPlayerViewBoundsFromItem(dialog, kItemScoreView);
  }
  if (gState.listPaneWidth >= 1 && gState.listPaneWidth <= 63)
    for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item)
      if (IsItemHiddenWhenFolded(item)) HideDialogItem(dialog, item);
  ScopedPort saved;
  SetPort(GetDialogPort(dialog));
  const Rect all = MakeRect(0, 0, width, height);
  InvalWindowRect(&all);
}

void RelayoutPlayerWindow(DialogRecord* window) { LayOutPlayerWindow(window, -1, -1); }

void GetScoreViewHoverText(char* text, size_t capacity) {
  if (!text || capacity == 0) return;
  text[0] = 0;
  if (!gState.window) return;
  ScopedPort saved(GetDialogPort(gState.window));
  GetPlayerHoverHelp(text, capacity);
}

PlayerPrefs CurrentPlayerPrefs() {
  PlayerPrefs p;
  const JukeboxList* list = GetApplicationJukeboxList();
  // The list is remembered only once it has a file.
  if (list->filePath[0]) {
    p.listFolder = list->folderPath;
    p.listName = ListFileName(list);
  }
  p.colourScheme = gState.colourScheme;
  p.playMode = PlayMode;
  if (gState.window) GetWindowContentRect(GetDialogWindow(gState.window), &gState.windowRect);
  p.windowRect = gState.windowRect;
  p.scoreViewShown = ScoreViewShown ? 1 : 0;
  p.listPaneWidth = gState.listPaneWidth;
  p.scoreViewWindowWidth = gState.scoreViewWindowWidth;
  p.keyboardFirstOctave = DefaultKeyboardFirstOctave;
  p.keyboardOctaveCount = DefaultKeyboardOctaveCount;
  p.keyboardPanelHeight = KeyboardPanelHeight;
  p.voiceStripHeight = VoiceStripHeightSetting;
  p.mixPaneHeight = MixPaneHeightSetting;
  p.mixOn = MixOn;
  p.mixValue = MixValue;
  return p;
}
