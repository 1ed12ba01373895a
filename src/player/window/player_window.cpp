#include "player/window/player_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/window_services.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "player/instance/application_commands.h"
#include "player/instance/player_instance.h"
#include "player/instance/player_state.h"
#include "player/window/dialog_item_helpers.h"
#include "player/player_identity.h"
#include "player/settings/sample_list.h"
#include "player/startup_probe.h"
#include "player/view/view_drawing.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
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
constexpr uint32_t kBandGreen = 0x0A2E02;
constexpr uint32_t kRowTint[2] = {0xCBF1F3, 0xD5F2F3};
constexpr uint32_t kEmptyPageArea = 0x808080;
constexpr uint32_t kButtonFace = 0xE4E8E4;
constexpr uint32_t kButtonEdge = 0x6A746A;

constexpr int16_t kHeaderHeight = 20;
constexpr int16_t kButtonSize = 32;
constexpr int16_t kBandHeight = 20;
constexpr int16_t kRowHeight = 16;
constexpr int16_t kScrollBarSize = 16;

int16_t Width(const Rect& r) { return static_cast<int16_t>(r.right - r.left); }
int16_t Height(const Rect& r) { return static_cast<int16_t>(r.bottom - r.top); }

Rect MakeRect(int left, int top, int right, int bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

// ---- Item drawing ----
// The window's own look until the items' final drawing lands: flat faces
// in the window's colours, with a short label on each button.

void FillRect(const Rect& r, uint32_t rgb) {
  ForeColorRGB24(rgb);
  PaintRect(&r);
  ForeColorRGB24(0x000000);
}

void DrawLabel(const Rect& r, const char* text, uint32_t rgb, bool centred) {
  ForeColorRGB24(rgb);
  TextSize(9);
  const int16_t width = CStringWidth(text);
  const int16_t h = centred ? static_cast<int16_t>(r.left + (Width(r) - width) / 2) : static_cast<int16_t>(r.left + 4);
  MoveTo(h, static_cast<int16_t>(r.top + (Height(r) + 8) / 2));
  DrawCString(text);
  ForeColorRGB24(0x000000);
}

Rect ItemRect(WindowRecord* window, int16_t item) {
  Rect r{};
  GetDialogItemRect(AsDialog(window), item, &r);
  return r;
}

const char* ButtonLabel(int16_t item) {
  static const char* const kPlayModeLabels[6] = {"1", "1+", "->", "<>", "?", ">|"};
  switch (item) {
    case kItemHelp: return "?";
    case kItemNewList: return "New";
    case kItemOpenList: return "Open";
    case kItemSaveList: return "Save";
    case kItemSaveListAs: return "As";
    case kItemAudioSettings: return "Set";
    case kItemAddFiles: return "+";
    case kItemAddFolder: return "++";
    case kItemRemove: return "-";
    case kItemPlayMode: return kPlayModeLabels[std::clamp<int16_t>(PlayMode, 0, 5)];
    case kItemPlay: return gState.playing ? "||" : ">";
    case kItemStop: return "[]";
    default: return "";
  }
}

void DrawButtonItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  if (Width(r) <= 0 || Height(r) <= 0) return;
  if (item == kItemGrowBox || item == kItemSplitter) {
    FillRect(r, kButtonFace);
    return;
  }
  FillRect(r, kButtonFace);
  ForeColorRGB24(kButtonEdge);
  FrameRect(&r);
  ForeColorRGB24(0x000000);
  DrawLabel(r, ButtonLabel(item), 0x000000, true);
}

void DrawHeaderItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  FillRect(r, kBandGreen);
  const std::string text =
      PlayerHeaderText(gState.listFolder, gState.listName, gState.listModified, GetVersionStringForTitle(), 120);
  DrawLabel(r, text.c_str(), 0xFFFFFF, false);
}

void DrawBandItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  FillRect(r, kBandGreen);
  if (gState.lastBandText != "xx") DrawLabel(r, gState.lastBandText.c_str(), 0xFFFFFF, false);
}

void DrawColumnHeaderItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  FillRect(r, kBandGreen);
  DrawLabel(r, "#   Name", 0xFFFFFF, false);
}

void DrawListItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  for (int top = r.top, row = 0; top < r.bottom; top += kRowHeight, ++row)
    FillRect(MakeRect(r.left, top, r.right, std::min<int>(top + kRowHeight, r.bottom)), kRowTint[row & 1]);
}

void DrawVolumeItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  if (Width(r) <= 2) return;
  EraseRect(&r);
  if (ScoreViewShown) {
    char text[64];
    std::snprintf(text, sizeof text, "%d entries", gState.entryCount);
    DrawLabel(r, text, 0x000000, false);
    return;
  }
  const Rect bar = MakeRect(r.left + 2, r.top + Height(r) / 2 - 4, r.right - 2, r.top + Height(r) / 2 + 4);
  ForeColorRGB24(kButtonEdge);
  FrameRect(&bar);
  const int filled = (Width(bar) - 2) * std::clamp<int>(PlayerVolume, 0, 200) / 200;
  FillRect(MakeRect(bar.left + 1, bar.top + 1, bar.left + 1 + filled, bar.bottom - 1), kBandGreen);
}

void DrawBlankItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  EraseRect(&r);
}

void DrawScoreViewItem(WindowRecord* window, int16_t item) {
  // The static instance draws its bars and pages; without a document the
  // page area is grey.
  PlayerInstance* instance = GetStaticPlayerInstance();
  if (instance && instance->document) {
    PlugInDoDraw(instance, true);
    if (instance->pageCount > 0) MarkStartupStep("first page drawn");
    return;
  }
  FillRect(ItemRect(window, item), kEmptyPageArea);
}

void DrawScoreViewToggleItem(WindowRecord* window, int16_t item) {
  const Rect r = ItemRect(window, item);
  FillRect(r, kButtonFace);
  ForeColorRGB24(kButtonEdge);
  FrameRect(&r);
  DrawLabel(r, ScoreViewShown ? "<<" : ">>", 0x000000, true);
}

UserItemProc ItemProcedure(int16_t item) {
  switch (item) {
    case kItemList: return DrawListItem;
    case kItemColumnHeader: return DrawColumnHeaderItem;
    case kItemHeader: return DrawHeaderItem;
    case kItemBlank: return DrawBlankItem;
    case kItemScoreViewToggle: return DrawScoreViewToggleItem;
    case kItemVolume: return DrawVolumeItem;
    case kItemBand: return DrawBandItem;
    case kItemScoreView: return DrawScoreViewItem;
    case kItemColumnScrollBar: return nullptr;
    default: return DrawButtonItem;
  }
}

// ---- The loop's helpers ----

void InvalidateItem(int16_t item) {
  if (gState.window) InvalidateDialogItem(gState.window, item);
}

OSErr HandleQuitRequest(const AppleEvent*, AppleEvent*, intptr_t) {
  // The play list's save question belongs to the list operations; with no
  // list file open there is nothing to ask.
  gState.keepRunning = false;
  return 0;
}

void StopPlaying() {
  gState.playing = false;
  gState.startPending = false;
  if (IsInstancePlaying()) StopPlayerPlayback(ScoreViewShown);
  InvalidateItem(kItemPlay);
}

void ApplyTuneEnd() {
  if (!gState.playing || !IsPlaybackTailOver()) return;
  const TuneEndResult result = ApplyPlayModeAtTuneEnd(PlayMode, gState.currentEntry, gState.entryCount);
  gState.currentEntry = result.entry;
  gState.playing = result.playing;
  gState.startPending = result.startPending;
  if (!gState.playing) StopPlaying();
  if (gState.startPending && gState.pauseBetweenTunes != 0)
    gState.nextStartTick = TickCount() + static_cast<uint32_t>(gState.pauseBetweenTunes) * 60;
}

void DueStart() {
  if (!gState.playing || !gState.startPending || TickCount() < gState.nextStartTick) return;
  gState.nextStartTick = 0;
  gState.startPending = false;
  if (gState.currentEntry >= gState.entryCount) {
    // Nothing to start: the list is empty.
    gState.playing = false;
    InvalidateItem(kItemPlay);
    return;
  }
  gState.bandNextTick = TickCount();
  gState.bandState = 0;
  gState.bandLevel = 0;
}

void HandleItem(int16_t item, const EventRecord* event) {
  switch (item) {
    case kItemPlayMode:
      PlayMode = NextPlayMode(PlayMode);
      gState.listModified = true;
      InvalidateItem(kItemPlayMode);
      InvalidateItem(kItemHeader);
      break;
    case kItemPlay:
      gState.playing = true;
      if (IsInstancePlaying()) TogglePlayerPause(ScoreViewShown);
      else gState.startPending = true;
      InvalidateItem(kItemPlay);
      break;
    case kItemStop:
      if (IsInstancePlaying()) StopPlaying();
      gState.playing = false;
      InvalidateItem(kItemPlay);
      break;
    case kItemVolume: {
      if (ScoreViewShown) break;
      Rect bar{};
      GetDialogItemRect(gState.window, kItemVolume, &bar);
      Point local = event->where;
      GraphicsPort* saved = nullptr;
      GetPort(&saved);
      SetPort(GetDialogPort(gState.window));
      GlobalToLocal(&local);
      SetPort(saved);
      PlayerVolume = VolumeFromPoint(local.h, bar);
      InvalidateItem(kItemVolume);
      break;
    }
    case kItemHeader:
    case kItemBand:
    case kItemBlank: {
      WindowRecord* window = GetDialogWindow(gState.window);
      DragWindow(window, event->where, nullptr);
      break;
    }
    default:
      // The list, its header, the files, the settings and the score view
      // answer through their own handlers as they land.
      break;
  }
}

void DispatchEvent(EventRecord* event) {
  switch (event->what) {
    case kHighLevelEvent:
      AEProcessEvent(event);
      return;
    case osEvt:
      if ((event->message >> 24) == 1) gState.appActive = (event->message & 1) != 0;
      return;
    default:
      break;
  }
  if ((event->what == keyDown || event->what == autoKey) && (event->modifiers & cmdKey)) {
    const int16_t item = CommandKeyItem(static_cast<char>(event->message & 0xFF));
    if (item < 0) {
      gState.keepRunning = false;
      return;
    }
    if (item > 0) HandleItem(item, event);
    return;
  }
  if (!gState.window || !IsDialogEvent(event)) {
    if (event->what == mouseDown) {
      WindowRecord* hit = nullptr;
      const int16_t part = FindWindow(event->where, &hit);
      if (part == inMenuBar) MenuSelect(event->where);
      else if (hit) HandleWindowMouseDown(event, hit);
    }
    return;
  }
  if (event->what == mouseDown) {
    gState.lastClickTick = event->when;
    gState.lastClickPoint = event->where;
  }
  DialogRecord* dialog = nullptr;
  int16_t item = 0;
  if (DialogSelect(event, &dialog, &item) && dialog == gState.window && item >= 1) HandleItem(item, event);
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

int16_t HandleMouseWheel(int32_t delta, Point) {
  if (delta == 0) return -9874;
  // The list's rows scroll through the list view once it lands; the score
  // view scrolls through its own bars.
  return 0;
}

// ---- The window ----

bool CreatePlayerWindow() {
  if (gState.window) return true;
  DialogRecord* dialog = GetNewDialog(kPlayerWindowDialogId, nullptr, kFrontmost);
  if (!dialog) return false;
  gState.window = dialog;
  WindowRecord* window = GetDialogWindow(dialog);
  SetPort(GetDialogPort(dialog));
  InitPlayerInstance(window);
  TextSize(9);
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item) {
    if (UserItemProc proc = ItemProcedure(item)) DefAfficheItem(dialog, item, proc);
  }
  CreateScrollBarItem(dialog, kItemColumnScrollBar, 0, 0, 0);
  AEInstallEventHandler(0, 3, NewAEEventHandlerUPP(HandleQuitRequest));
  ShowWindow(window);
  SelectWindow(window);
  Rect content{};
  GetWindowContentRect(window, &content);
  gState.windowRect = content;
  return true;
}

void ClosePlayerWindow() {
  if (!gState.window) return;
  WindowRecord* window = GetDialogWindow(gState.window);
  GetWindowContentRect(window, &gState.windowRect);
  DisposeDialog(gState.window);
  gState.window = nullptr;
}

void LayOutPlayerWindow(DialogRecord* dialog, int16_t width, int16_t height) {
  if (!dialog) return;
  WindowRecord* window = GetDialogWindow(dialog);
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item) ShowDialogItem(dialog, item);
  Rect bounds{};
  GetWindowPortBounds(window, &bounds);
  if (width < 1) width = Width(bounds);
  if (height < 1) height = Height(bounds);
  width = std::max<int16_t>(width, 100);
  height = std::max<int16_t>(height, 100);
  if (width != Width(bounds) || height != Height(bounds)) SizeWindow(window, width, height, true);
  const auto rects = ComputePlayerWindowLayout(width, height, gState.listPaneWidth, ScoreViewShown);
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item)
    SetDialogItemRect(dialog, item, &rects[static_cast<size_t>(item - 1)]);
  if (!ScoreViewShown) {
    HideDialogItem(dialog, kItemScoreView);
    HideDialogItem(dialog, kItemSplitter);
  } else {
    SetPlayerViewBoundsFromItem(dialog, kItemScoreView);
  }
  if (gState.listPaneWidth >= 1 && gState.listPaneWidth <= 63)
    for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item)
      if (IsItemHiddenWhenFolded(item)) HideDialogItem(dialog, item);
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  SetPort(GetDialogPort(dialog));
  const Rect all = MakeRect(0, 0, width, height);
  InvalWindowRect(&all);
  SetPort(saved);
}

void RelayoutPlayerWindow(DialogRecord* window) { LayOutPlayerWindow(window, -1, -1); }

PlayerPrefs CurrentPlayerPrefs() {
  PlayerPrefs p;
  p.listFolder = gState.listFolder;
  p.listName = gState.listName;
  p.colourScheme = gState.colourScheme;
  p.playMode = PlayMode;
  if (gState.window) GetWindowContentRect(GetDialogWindow(gState.window), &gState.windowRect);
  p.windowRect = gState.windowRect;
  p.scoreViewShown = ScoreViewShown ? 1 : 0;
  p.listPaneWidth = gState.listPaneWidth;
  p.scoreViewWindowWidth = gState.scoreViewWindowWidth;
  return p;
}

void ApplyPlayerPrefs(const PlayerPrefs* prefs) {
  DialogRecord* dialog = gState.window;
  WindowRecord* window = dialog ? GetDialogWindow(dialog) : nullptr;
  if (!prefs) {
    PlayMode = 2;
    gState.listPaneWidth = 300;
    ScoreViewShown = true;
    if (window) MoveWindow(window, 200, 200, false);
    LayOutPlayerWindow(dialog, 600, 400);
    gState.entryCount = OpenSamplePlayList(window, ScoreViewShown);
    return;
  }
  PlayMode = prefs->playMode;
  gState.colourScheme = prefs->colourScheme;
  gState.listFolder = prefs->listFolder;
  gState.listName.clear();  // the list itself is read by the list operations
  if (prefs->version >= 2) {
    ScoreViewShown = prefs->scoreViewShown != 0;
    gState.listPaneWidth = prefs->listPaneWidth;
    gState.scoreViewWindowWidth = prefs->scoreViewWindowWidth;
  }
  const Rect& r = prefs->windowRect;
  if (prefs->version > 0 && r.right > r.left && r.bottom > r.top) {
    gState.windowRect = r;
    if (window) MoveWindow(window, r.left, r.top, false);
    LayOutPlayerWindow(dialog, Width(r), Height(r));
  }
  gState.playing = gState.autoStart;
  gState.startPending = gState.autoStart;
  RelayoutPlayerWindow(dialog);
}

void HandlePlayerEvent(EventRecord* event) {
  if (event->what == nullEvent) {
    // The items' own hover texts come with their drawing; the countdown to a
    // waiting start is the band's.
    const std::string text = CountdownText(gState.nextStartTick, TickCount());
    if (!text.empty() && gState.appActive && text != gState.lastBandText) {
      gState.lastBandText = text;
      InvalidateItem(kItemBand);
    }
    DueStart();
    ApplyTuneEnd();
    return;
  }
  DispatchEvent(event);
}

void RunPlayerMainLoop() {
  gState.lastBandText = "xx";
  if (!CreatePlayerWindow()) {
    StopPlaying();
    return;
  }
  PlayerPrefs prefs;
  const std::string folder = GetPreferencesFolderPath();
  const bool read = !folder.empty() && ReadPlayerPrefsFile(folder, &prefs);
  ApplyPlayerPrefs(read ? &prefs : nullptr);
  gState.currentEntry = 0;
  uint8_t playingWord = Transport().IsPlaying.load();
  gState.keepRunning = true;
  while (gState.keepRunning) {
    EventRecord event{};
    if (!gState.window) {
      WaitNextEvent(everyEvent, &event, 1, nullptr);
      if (event.what == kHighLevelEvent) AEProcessEvent(&event);
      continue;
    }
    const uint8_t nowPlaying = Transport().IsPlaying.load();
    if (nowPlaying != playingWord) {
      playingWord = nowPlaying;
      InvalidateItem(kItemPlay);
    }
    if (!WaitNextEvent(everyEvent, &event, 1, nullptr)) event.what = nullEvent;
    HandlePlayerEvent(&event);
  }
  StopPlaying();
  ClosePlayerWindow();
}
