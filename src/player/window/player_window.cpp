/*
 * Holds the player window's shared state and the rules that turn keys, clicks, wheel steps, ticks
 * and sizes into new values. The pure rules answer a result or a plan and leave gState alone, so
 * the caller has to store and carry out what they return. For the layout, gState.listPaneWidth and
 * ScoreViewShown go through ComputePlayerWindowLayout into the dialog items, whose procedures then
 * draw. The band works in two stages: AnimateBandTitle or ShowBandHoverText stores a text and a
 * level, and DrawBandItem paints whichever was stored last.
 */
#include "player/window/player_window.h"

#include <algorithm>
#include <cctype>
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
#include "player/view/tutorial/tutorial_bar.h"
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
#include "ui/events/deferred_events.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/menus/menu_tracking.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

// The one state record of the window, handed out by reference through GetPlayerAppState. Nothing
// locks it, so it must stay on the main thread.
PlayerAppState gState;

// The window's colours.
constexpr uint32_t kEmptyPageArea = 0x808080;

// These sizes are pixels and feed the arithmetic of ComputePlayerWindowLayout, where neighbouring
// buttons stand 4 apart, so a button takes 36. kScrollBarSize also sizes the grow box and the
// strip kept free for it beside the band.
constexpr int16_t kHeaderHeight = 20;
constexpr int16_t kButtonSize = 32;
constexpr int16_t kBandHeight = 20;
constexpr int16_t kRowHeight = 16;
constexpr int16_t kScrollBarSize = 16;



// ---- Item drawing ----

void FillRect(const Rect& r, uint32_t rgb) {
  ForeColorRGB24(rgb);
  PaintRect(&r);
  // The fore colour stays with the port, so black is put back; otherwise whatever is drawn next
  // would take the fill's colour.
  ForeColorRGB24(0x000000);
}

// The list file's name without its folder.
std::string ListFileName(const JukeboxList* list) {
  // A path without a slash is already a bare name and is answered whole.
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
  // The document comes first: once there is one, its pages are drawn even if a loading or error
  // mark is still set. Only without a document does the loading band appear, and the plain grey is
  // left for an instance with nothing to report or no instance at all.
  if (instance && instance->document) {
    // Cleared before the drawing, so that a redraw asked for while drawing is not lost.
    instance->redrawPending = 0;
    PlugInDoDraw(instance, true);
    if (instance->pageCount > 0) MarkStartupStep("first page drawn");
    return;
  }
  if (instance && (instance->loading || instance->loadError)) {
    instance->redrawPending = 0;
    DrawLoadingBand(instance);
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
    // No procedure: InstallPlayerItemProcedures skips the null and leaves this item as it is.
    // Items not named here, the grow box and the splitter among them, fall to the button
    // procedure.
    case kItemColumnScrollBar: return nullptr;
    default: return DrawPlayerButtonItem;
  }
}

}  // namespace

PlayerAppState& GetPlayerAppState() { return gState; }
// Only the record goes back to its defaults. The window pointer is dropped without closing the
// window, and settings kept outside the record, such as PlayMode and ScoreViewShown, keep their
// values.
void ResetPlayerAppStateForTesting() { gState = PlayerAppState{}; }

// ---- Pure rules ----

TuneEndResult ApplyPlayModeAtTuneEnd(int16_t playMode, int16_t current, int16_t count) {
  // Entries count from 0. With count 0 last is -1, so modes 2 and 5 find no following entry and
  // stop.
  const int16_t last = static_cast<int16_t>(count - 1);
  switch (playMode) {
    case 1: return {current, true, true};
    // Plays the list once through: of 3 entries, the end of entry 1 starts entry 2, and the end of
    // entry 2 stops there.
    case 2:
      if (current < last) return {static_cast<int16_t>(current + 1), true, true};
      return {current, false, false};
    case 3:
      // Without this test an empty list would pass current >= last and ask for a start of entry 0,
      // which does not exist.
      if (count <= 0) return {current, false, false};
      return {static_cast<int16_t>(current >= last ? 0 : current + 1), true, true};
    case 4: return {current, true, true};
    case 5:
      // Moves the selection on but starts nothing, so the next tune waits for the user.
      if (current < last) return {static_cast<int16_t>(current + 1), false, false};
      return {current, false, false};
    default: return {current, false, false};
  }
}

int16_t NextPlayMode(int16_t playMode) {
  // The test for a negative result also sends a stored mode below -1, or one that wraps past the
  // largest 16-bit value, back to 0.
  const int16_t next = static_cast<int16_t>(playMode + 1);
  return next >= 6 || next < 0 ? 0 : next;
}

// One text takes four phases: the level rises by 8 every 2 ticks (8, 16 ... 96, then 100), is held
// for 120 ticks, falls by 4 every 2 ticks to 0, and stays dark for 40 ticks. After state 11 the
// first text follows again.
BandStep StepTitleAnimation(int16_t state, int16_t level, bool textEmpty) {
  // Must come before the divisions below, since a negative state would give a negative remainder
  // and a wrong phase. For an empty text, state 5 belongs to text 1 and leads to (1 + 1) % 3 * 4 =
  // 8, the first phase of text 2.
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

bool AnimateBandTitle(PlayerAppState* state, uint32_t now, const char* const texts[3]) {
  if (!state || !texts || state->bandHeldByHover) return false;
  // Tick counts wrap: the step is due once the difference is not negative.
  if (static_cast<int32_t>(now - state->bandNextTick) < 0) return false;
  // Taken before the state is stepped: the level of this step belongs to the text it started from,
  // even when the step moves on to the next text.
  const int16_t which = static_cast<int16_t>(std::clamp<int16_t>(state->bandState, 0, 11) / 4);
  const char* text = texts[which] ? texts[which] : "";
  const BandStep step = StepTitleAnimation(state->bandState, state->bandLevel, text[0] == 0);
  state->bandState = step.state;
  state->bandLevel = step.level;
  // Counted from now and not from the tick that was due, so a late pass delays the animation
  // instead of running several steps to catch up.
  state->bandNextTick = now + step.wait;
  state->bandText = text;
  state->bandTextLevel = step.level;
  return true;
}

bool ShowBandHoverText(PlayerAppState* state, const std::string& text, uint32_t now) {
  // lastBandText starts as "xx", so even an empty first text counts as a change and is taken over.
  if (!state || text == state->lastBandText) return false;
  state->lastBandText = text;
  state->bandText = text;
  state->bandTextLevel = 100;
  state->bandHeldByHover = !text.empty();
  // Only the due tick is moved. bandState and bandLevel were left alone during the hover, so the
  // title goes on from the phase where it was held.
  if (text.empty()) state->bandNextTick = now;
  return true;
}

int16_t StepColourScheme(int16_t scheme, bool back) {
  // A value outside the cycle of -1 to 7 counts as the default, so a stray one steps to 0 going
  // forward or to 7 going back.
  if (scheme < -1 || scheme > 7) scheme = -1;
  if (back) return static_cast<int16_t>(scheme == -1 ? 7 : scheme - 1);
  return static_cast<int16_t>(scheme == 7 ? -1 : scheme + 1);
}

int16_t SplitterPaneWidth(int16_t x, int16_t windowWidth) {
  // The upper limit is never let below 280, because std::clamp needs its limits in order. A window
  // 800 wide allows up to 736; one 300 wide would give 236, so the pane stays at 280.
  const int most = std::max(280, windowWidth - 64);
  return static_cast<int16_t>(std::clamp<int>(x, 280, most));
}

WindowKeyAnswer DecidePlayerWindowKey(uint32_t message, bool playing, bool pedalStartsPlayback) {
  using K = WindowKey;
  const uint8_t code = static_cast<uint8_t>(message & 0xFF);
  if (code == 0 || code >= 128) return {};
  // The window layer gives function keys, Insert, Home and End the character
  // '?', which alone asks for the folder summary: their key codes tell them.
  if (code == 0x10 || code == '?') {
    // The key code sits in the second byte: message 0x7A3F is '?' with key code 0x7A and answers
    // Help, while a '?' whose key code is not listed here leaves the switch and reaches the folder
    // summary below.
    switch ((message >> 8) & 0xFF) {
      case 0x7A: return {kItemHelp, K::kNone};  // F1
      case 0x73: return {0, K::kFirstPage};     // Home
      case 0x77: return {0, K::kLastPage};      // End
      // F2 to F19 and Insert: no command.
      case 0x78: case 0x63: case 0x76: case 0x60: case 0x61: case 0x62: case 0x64: case 0x65: case 0x6D:
      case 0x67: case 0x6F: case 0x69: case 0x6B: case 0x71: case 0x6A: case 0x40: case 0x4F: case 0x50:
      case 0x72:
        return {};
      default: break;
    }
  }
  // Letters are folded to capitals once here, so the cases below name only capitals; a small
  // letter added there would never match.
  const char c = code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : static_cast<char>(code);
  switch (c) {
    case 0x01: return {0, K::kFirstPage};
    case 0x04: return {0, K::kLastPage};
    case 0x03: return {0, K::kRevealEntry};
    case 0x08: case 0x7F: return {kItemRemove, K::kNone};
    // Both pedal choices are items and not commands, so with pedalStartsPlayback these keys count
    // as clicks on Stop and Play.
    case 0x0B: case 0x1C: return pedalStartsPlayback ? WindowKeyAnswer{kItemStop, K::kNone} : WindowKeyAnswer{0, K::kPreviousPage};
    case 0x0C: case 0x1D: return pedalStartsPlayback ? WindowKeyAnswer{kItemPlay, K::kNone} : WindowKeyAnswer{0, K::kNextPage};
    // Return toggles by the playing flag passed in, whereas the space bar below answers Play
    // whether or not a tune is playing.
    case '\r': return {playing ? kItemStop : kItemPlay, K::kNone};
    case 0x10: return {static_cast<int16_t>((message & 0xFFFF) == 0x7A10 ? kItemHelp : 0), K::kNone};
    case 0x1E: return {0, K::kPreviousEntry};
    case 0x1F: return {0, K::kNextEntry};
    case ' ': return {kItemPlay, K::kNone};
    case '*': return {0, K::kLouder};
    case '/': return {0, K::kQuieter};
    case '+': return {0, K::kZoomIn};
    case '-': return {0, K::kZoomOut};
    case ',': case '.': return {0, K::kScoreOption};
    case '0': return {0, K::kMetronome};
    case '1': case 'U': return {0, K::kTwoPages};
    case '2': return {0, K::kPreviousView};
    case '3': return {0, K::kNextView};
    case '5': return {0, K::kSeekBack};
    case '6': return {0, K::kSeekForward};
    case '8': return {0, K::kSlower};
    case '9': return {0, K::kFaster};
    case '=': return {kItemPlayMode, K::kNone};
    case '?': return {0, K::kFolderSummary};
    case 'A': return {kItemAddFiles, K::kNone};
    case 'F': return {0, K::kFillScreen};
    case 'H': return {0, K::kBars};
    case 'I': return {0, K::kDrawingOption};
    case 'K': return {0, K::kKaraoke};
    case 'L': return {0, K::kFoldList};
    case 'M': return {0, K::kMixer};
    case 'P': return {0, K::kViewPause};
    case 'V': return {kItemScoreViewToggle, K::kNone};
    case 'W': return {0, K::kMetronomeQuieter};
    case 'X': return {0, K::kMetronomeLouder};
    default: return {};
  }
}

int16_t SteppedPlayerVolume(int16_t volume, bool louder) {
  return static_cast<int16_t>(std::clamp(volume + (louder ? 10 : -10), 0, 200));
}

int16_t SteppedMetronomeVolume(int16_t volume, bool louder) {
  // The floor of 20 means the keys cannot silence the metronome. Steps cut off at a limit are not
  // retraced: 250 goes up to 255, and the next step down gives 245.
  return static_cast<int16_t>(std::clamp(volume + (louder ? 10 : -10), 20, 255));
}

ListFold ToggledListFold(const ListFold& now, int16_t contentWidth) {
  ListFold next = now;
  // A pane width below 1 also counts as folded, so the key always brings back a usable pane. From
  // width 300 the first call gives pane 64 with foldedFrom 300, the second gives 300 and 0 again;
  // a remembered width under 64 is raised to 64.
  if (now.foldedFrom != 0 || now.listPaneWidth < 1) {
    next.listPaneWidth = now.foldedFrom < 64 ? int16_t{64} : now.foldedFrom;
    next.foldedFrom = 0;
  } else {
    next.foldedFrom = now.listPaneWidth;
    next.fullWidth = contentWidth;
    next.listPaneWidth = 64;
  }
  return next;
}

ScoreViewToggle PlanScoreViewToggle(bool show, int16_t width, int16_t listPaneWidth, int16_t fullWidth,
                                    int16_t roomRight) {
  ScoreViewToggle plan{};
  if (!show) {
    // Hiding remembers the present width as fullWidth, which the next showing takes as its target.
    // The window shrinks to the list pane, but not below 64.
    plan.fullWidth = width;
    plan.targetWidth = std::max<int16_t>(listPaneWidth, 64);
    plan.listPaneWidth = listPaneWidth;
    plan.step = -20;
    return plan;
  }
  plan.fullWidth = fullWidth;
  // While the score view is hidden the list fills the window, so the window's width becomes the
  // pane's width.
  plan.listPaneWidth = width;
  // Without a remembered width the score view gets 400 pixels beside the list, as far as the
  // screen has room.
  int target = fullWidth > 0 ? fullWidth : width + 400;
  target = std::min<int>(target, roomRight);
  // The score view needs 200 pixels, and the list gives way first. Width 300 with room for 400
  // gives a list of 200. With room for only 240 the list would be 40, so the window moves left by
  // 24, the target becomes 264 and the list 64.
  if (target - 200 < plan.listPaneWidth) {
    int list = target - 200;
    if (list < 64) {
      // The window moves left and widens by as much, so that both the list
      // and the score view keep their least widths.
      plan.moveLeft = static_cast<int16_t>(64 - list);
      target += plan.moveLeft;
      list = 64;
    }
    plan.listPaneWidth = static_cast<int16_t>(list);
  }
  plan.targetWidth = static_cast<int16_t>(target);
  plan.step = 20;
  return plan;
}

std::vector<int16_t> ScoreViewToggleWidths(int16_t from, int16_t target, int16_t step) {
  std::vector<int16_t> widths;
  // This test also ensures that the loop below ends, since each step then brings the width nearer
  // the target. Equal widths give an empty list.
  if (step == 0 || (step > 0) != (target > from)) {
    if (from != target) widths.push_back(target);
    return widths;
  }
  // Kept as int so that adding the step cannot overflow 16 bits before the target caps it. From
  // 300 to 350 by 20 the widths are 320, 340 and 350.
  int width = from;
  while (width != target) {
    width = step > 0 ? std::min<int>(width + step, target) : std::max<int>(width + step, target);
    widths.push_back(static_cast<int16_t>(width));
  }
  return widths;
}

std::vector<std::string> PlayListFolderSummary(const PlayListEntry* entries, int16_t count) {
  struct Folder {
    std::string name;
    long shortCount = 0, seconds = 0, kib = 0;
  };
  std::vector<Folder> folders;
  for (int16_t i = 0; entries && i < count; ++i) {
    const PlayListEntry& e = entries[i];
    // The length is bounded by the field's size, so a path that fills it without a closing zero is
    // not read past its end.
    const std::string name(e.folderPath, strnlen(e.folderPath, sizeof e.folderPath));
    auto it = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.name == name; });
    // Names are compared exactly here, so folders differing only in case keep separate lines. The
    // iterator must be taken from insert, as growing the vector makes the old one invalid.
    if (it == folders.end()) it = folders.insert(folders.end(), Folder{name});
    // The folder is entered before this test, so one holding only long entries or entries of
    // negative duration still gets its line, with three zeros.
    if (e.duration >= 0 && e.duration < 3600) {
      ++it->shortCount;
      it->seconds += e.duration;
      // Each file is rounded down by itself: two files of 1000 bytes add 0 KiB, not 1.
      it->kib += std::max<int32_t>(e.fileSize, 0) / 1024;
    }
  }
  auto lower = [](std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which the bytes of a UTF-8
    // name can be where char is signed.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // The stable sort keeps folders whose names differ only in case in the order of their first
  // entries.
  std::stable_sort(folders.begin(), folders.end(),
                   [&](const Folder& x, const Folder& y) { return lower(x.name) < lower(y.name); });
  std::vector<std::string> lines;
  for (const Folder& f : folders) {
    char line[kPlayListPathSize + 64];
    snprintf(line, sizeof line, "%s %ld %ld %ld", f.name.c_str(), f.shortCount, f.seconds, f.kib);
    lines.emplace_back(line);
  }
  return lines;
}

int16_t CommandKeyItem(char character) {
  // Items are numbered from 1, so neither 0 nor -1 can be mistaken for one; a caller must test for
  // -1 before using the answer as an item.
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
  // With the last click at tick 1000 and a limit of 30, tick 1029 still counts and 1030 does not.
  // Each axis may differ by up to 4 pixels, and a negative limit counts as 0.
  return tick < lastTick + static_cast<uint32_t>(std::max<int16_t>(doubleClickTicks, 0)) &&
         std::abs(where.h - lastWhere.h) <= 4 && std::abs(where.v - lastWhere.v) <= 4;
}

int16_t VolumeFromPoint(int16_t x, const Rect& bar) {
  const int span = bar.right - bar.left;
  if (span <= 0) return 0;
  // The point may lie outside the bar, as the result is clamped. On a bar from 40 to 140, x = 65
  // gives 25 * 200 / 100 = 50.
  return static_cast<int16_t>(std::clamp((x - bar.left) * 200 / span, 0, 200));
}

std::array<Rect, kPlayerWindowItemCount> ComputePlayerWindowLayout(int16_t width, int16_t height,
                                                                    int16_t listPaneWidth, bool scoreViewShown) {
  // Rectangles not set below stay empty; without the score view this holds for the score view and
  // the splitter.
  std::array<Rect, kPlayerWindowItemCount> r{};
  auto at = [&](int16_t item) -> Rect& { return r[static_cast<size_t>(item - 1)]; };
  const int w = std::max<int>(width, 100);
  const int h = std::max<int>(height, 100);
  // Without the score view the list takes the whole width and listPaneWidth is not used, but the
  // band then ends 16 pixels early to leave the grow box free.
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
  // After the six buttons x is 220. In a pane of 300 the toggle runs from 264 to 296 and the blank
  // fills 220 to 264; in a narrower pane the toggle stays right of the buttons and the blank
  // shrinks to nothing.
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
  // With the score view shown Play has no width and no gap, so Stop moves up from 184 to 148 and
  // the volume bar gains the 36 pixels.
  const int playWidth = scoreViewShown ? 0 : kButtonSize;
  at(kItemPlay) = MakeRect(x, bottomRowTop, x + playWidth, bottomRowTop + kButtonSize);
  x += playWidth + (playWidth ? 4 : 0);
  at(kItemStop) = MakeRect(x, bottomRowTop, x + kButtonSize, bottomRowTop + kButtonSize);
  x += kButtonSize + 4;
  at(kItemVolume) = MakeRect(x, bottomRowTop, std::max(x, paneEdge - 4), bottomRowTop + kButtonSize);
  // The list never ends above its own top at 74. For height 400 the bottom row starts at 344, the
  // list ends at 326 and its scroll bar at 342, two pixels above the buttons.
  const int listBottom = std::max(listTop + kRowHeight, bottomRowTop - kScrollBarSize - 2);
  at(kItemList) = MakeRect(0, listTop + kRowHeight, paneEdge, listBottom);
  at(kItemColumnScrollBar) = MakeRect(0, listBottom, paneEdge, listBottom + kScrollBarSize);
  at(kItemBand) = MakeRect(0, bandTop, paneRight, h);
  at(kItemHeader) = MakeRect(0, 0, std::min(w, paneRight + 16), kHeaderHeight);
  at(kItemGrowBox) = MakeRect(w - kScrollBarSize, h - kScrollBarSize, w, h);
  if (scoreViewShown) {
    // The view reaches the window's bottom unless it is no wider than the grow box, in which case
    // it ends above it.
    at(kItemScoreView) = MakeRect(pane, 0, w, h - (pane >= w - kScrollBarSize ? kScrollBarSize : 0));
    // Lies over the last 4 pixels of the list pane, not beside it, so it takes no room from the
    // score view.
    at(kItemSplitter) = MakeRect(std::max(0, pane - 4), kHeaderHeight, pane, bandTop);
  }
  return r;
}

// The splitter, the score view toggle and the play mode button are among the items that stay, so a
// folded pane can still be widened.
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
  // The test keeps maxBytes - 3 from wrapping below zero, so a limit of 3 or less leaves the text
  // uncut.
  if (maxBytes > 3 && text.size() > maxBytes) {
    // For 50 bytes and a limit of 20, start is 33: 17 bytes are kept after the three dots.
    // Skipping continuation bytes can only make the result shorter, so the limit holds.
    size_t start = text.size() - (maxBytes - 3);
    // Never start inside a UTF-8 character.
    while (start < text.size() && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) ++start;
    text = "..." + text.substr(start);
  }
  return text;
}

std::string CountdownText(uint32_t nextStartTick, uint32_t now) {
  // 0 stands for no countdown, so it cannot serve as a real start tick. Otherwise seconds are
  // rounded down: 300 ticks left give "5", 59 give "0". The start must not be past yet, as the
  // difference is unsigned.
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
      // A positive delta scrolls towards the top: from row 10, a delta of 3 goes to row 7. The
      // result is kept at 0 or above before ScrollPlayListTo gets it.
      const int32_t first = GetPlayListFirstVisibleRow() - delta;
      ScrollPlayListTo(SaturateToInt16Between(first, 0, INT16_MAX));
    }
    // Without the score view this item is laid out with an empty rectangle, so no point falls
    // inside and the wheel goes to the list alone.
    Rect view{};
    GetDialogItemRect(gState.window, kItemScoreView, &view);
    if (local.h >= view.left && local.h < view.right && local.v >= view.top && local.v < view.bottom)
      if (PlayerInstance* instance = GetStaticPlayerInstance()) ScrollViewByWheel(instance, delta);
  }
  return 0;
}

int32_t HandleMouseWheelEvent(EventRef* event, Collection parameters, void* userData) {
  (void)event;
  (void)userData;
  int32_t delta = 0;
  Point where{};
  uint32_t size = 0;
  if (GetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), nullptr, sizeof delta, &size, &delta) != noErr ||
      size != sizeof delta)
    return eventNotHandledErr;
  if (GetEventParameter(parameters, MakeTag("mloc"), MakeTag("qdpt"), nullptr, sizeof where, &size, &where) != noErr ||
      size != sizeof where)
    return eventNotHandledErr;
  if (gState.window) {
    // GlobalToLocal converts for the current port, so the window's port must be set first; the
    // saved one comes back at the end of the block.
    ScopedPort saved(GetDialogPort(gState.window));
    GlobalToLocal(&where);
  }
  return HandleMouseWheel(delta, where);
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
  // An earlier layout may have hidden items, so all are shown first. The hiding follows only after
  // the new rectangles are set and decides afresh from the present state.
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item) ShowDialogItem(dialog, item);
  Rect bounds{};
  GetWindowPortBounds(window, &bounds);
  // A size below 1 means "keep the present one", which RelayoutPlayerWindow uses by passing -1
  // twice.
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
  // A pane width of 0 does not count as folded here; only 1 to 63 hides the list's items.
  if (gState.listPaneWidth >= 1 && gState.listPaneWidth <= 63)
    for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item)
      if (IsItemHiddenWhenFolded(item)) HideDialogItem(dialog, item);
  ScopedPort saved;
  // InvalWindowRect works on the current port, so the dialog's is set before the whole content is
  // marked for redrawing.
  SetPort(GetDialogPort(dialog));
  const Rect all = MakeRect(0, 0, width, height);
  InvalWindowRect(&all);
}

void RelayoutPlayerWindow(DialogRecord* window) { LayOutPlayerWindow(window, -1, -1); }

void GetScoreViewHoverText(char* text, size_t capacity) {
  if (!text || capacity == 0) return;
  // Emptied before the window test, so a caller with no window reads an empty string and not old
  // bytes.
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
  // Also refreshes the rectangle held in gState. Without a window the last one stored there is
  // answered, so the place survives the window's closing.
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
