// The player window (dialog 129: the play list, its buttons, the
// information band, the window's own header and the score view) and the
// player's main loop: play button refresh, title animation, one event per
// pass, hover help, the due start, the play mode at a tune's end and the
// dispatch to the window's items. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory/collection.h"
#include "foundation/types.h"
#include "player/settings/player_prefs.h"

struct DialogRecord;
struct EventRecord;
struct EventRef;
struct PlayListEntry;
struct WindowRecord;

inline constexpr int16_t kPlayerWindowDialogId = 129;
inline constexpr int16_t kPlayerWindowItemCount = 23;

// The window's items by number.
enum PlayerItem : int16_t {
  kItemList = 1, kItemColumnHeader, kItemColumnScrollBar, kItemHeader, kItemHelp, kItemNewList, kItemOpenList,
  kItemSaveList, kItemSaveListAs, kItemAudioSettings, kItemBlank, kItemScoreViewToggle, kItemAddFiles,
  kItemAddFolder, kItemRemove, kItemPlayMode, kItemPlay, kItemStop, kItemVolume, kItemBand, kItemGrowBox,
  kItemScoreView, kItemSplitter
};

struct PlayerAppState {
  DialogRecord* window = nullptr;
  Rect windowRect{};  // global content rectangle
  bool playing = false;
  bool autoStart = false;
  bool startPending = false;
  uint32_t nextStartTick = 0;
  int16_t pauseBetweenTunes = 0;
  bool appActive = true;
  int16_t bandState = 0;
  int16_t bandLevel = 0;
  uint32_t bandNextTick = 0;
  std::string lastBandText = "xx";
  // A hover text holds the band: the title animation waits until it goes.
  bool bandHeldByHover = false;
  // What the band shows now (title animation or hover help) and its
  // brightness 0..100.
  std::string bandText;
  int16_t bandTextLevel = 100;
  int16_t colourScheme = -1;
  int16_t listPaneWidth = 300;
  int16_t scoreViewWindowWidth = 0;
  int16_t listFoldedFrom = 0;  // the list pane's width before "L" folded it; 0 when not folded
  Rect fillScreenSaved{};  // the content before the window filled the screen; empty when it does not
  bool keepRunning = true;
  // The list's totals (UpdatePlayListTotals): seconds and bytes.
  uint32_t totalDuration = 0;
  uint32_t totalSize = 0;
  // The last click, for double clicks.
  uint32_t lastClickTick = 0;
  Point lastClickPoint{};
  // The transport's playing word as the loop saw it last.
  uint8_t playingWord = 0;
};
PlayerAppState& GetPlayerAppState();
void ResetPlayerAppStateForTesting();

// ---- Pure rules of the loop ----
struct TuneEndResult {
  int16_t entry;      // the entry selected afterwards
  bool playing;       // the user still wants tunes to play
  bool startPending;  // a start is due
};
// What a tune's end does in the play mode (0..5) at entry current of count.
TuneEndResult ApplyPlayModeAtTuneEnd(int16_t playMode, int16_t current, int16_t count);
// The next play mode of the play-mode button (wrapping after 5).
int16_t NextPlayMode(int16_t playMode);
// One step of the band's title animation. state 0..11 (text = state / 4,
// phase = state % 4); textEmpty: the current text is empty. Answers the
// ticks until the next step.
struct BandStep {
  int16_t state, level;
  uint32_t wait;
};
BandStep StepTitleAnimation(int16_t state, int16_t level, bool textEmpty);
// One pass of the title animation at tick `now` over the entry's title,
// composer and remarks: the band's text and level when a step was due.
// Nothing while a hover text holds the band. True when the band changed.
bool AnimateBandTitle(PlayerAppState* state, uint32_t now, const char* const texts[3]);
// Hover help into the band when its text changed: a non-empty one holds the
// band against the animation, an empty one lets it go on at once. True when
// the band changed.
bool ShowBandHoverText(PlayerAppState* state, const std::string& text, uint32_t now);
// The item a Command (Ctrl) key chooses: 6 N, 7 O, 8 S, 13 A; -1 Q (quit); 0 none.
int16_t CommandKeyItem(char character);
// Whether a click is the second of a double click.
bool IsDoubleClick(uint32_t tick, Point where, uint32_t lastTick, Point lastWhere, int16_t doubleClickTicks);
// The volume 0..200 for a point of the volume bar.
int16_t VolumeFromPoint(int16_t x, const Rect& bar);
// The items' rectangles (index = item - 1) for a window of this size.
std::array<Rect, kPlayerWindowItemCount> ComputePlayerWindowLayout(int16_t width, int16_t height,
                                                                    int16_t listPaneWidth, bool scoreViewShown);
// Whether the item is hidden while the list pane is folded (1..63 px wide).
bool IsItemHiddenWhenFolded(int16_t item);
// The header's text: the list's folder and name ("✓" while modified), or
// "Cavelo Player <version>" without a list; shortened to at most maxBytes
// as "..." and the end.
std::string PlayerHeaderText(const std::string& folder, const std::string& name, bool modified,
                             const std::string& version, size_t maxBytes);
// The band's countdown while a start waits: the whole seconds left, as an
// unsigned count of ticks / 60 ("%lu"); "" without a countdown.
std::string CountdownText(uint32_t nextStartTick, uint32_t now);
// -9874 without a delta, else 0; over the list (a point of the window) its
// first visible row moves by -delta.
int16_t HandleMouseWheel(int32_t delta, Point local);
// The window's handler of the layer's wheel event (mouse class, kind 10):
// the steps ("mwdl", 32 bits) at the screen point ("mloc") go to
// HandleMouseWheel; -9874 when either is missing or of another size.
int32_t HandleMouseWheelEvent(EventRef* event, Collection parameters, void* userData);

// The colour scheme after a secondary click on the header: forward from the
// default (-1) through 0..7 and back to the default; back the other way.
int16_t StepColourScheme(int16_t scheme, bool back);
// The list pane's width for the splitter dragged to x in a window this
// wide: at least 280, at most the width less 64 (280 when the window is too
// narrow for both).
int16_t SplitterPaneWidth(int16_t x, int16_t windowWidth);
// What a key without the Command key does besides the item it answers.
enum class WindowKey : uint8_t {
  kNone, kFirstPage, kLastPage, kRevealEntry, kPreviousPage, kNextPage, kPreviousEntry, kNextEntry,
  kLouder, kQuieter, kZoomIn, kZoomOut, kScoreOption, kMetronome, kTwoPages, kPreviousView, kNextView,
  kSeekBack, kSeekForward, kSlower, kFaster, kFolderSummary, kFillScreen, kBars, kDrawingOption, kKaraoke,
  kFoldList, kMixer, kViewPause, kMetronomeQuieter, kMetronomeLouder
};
struct WindowKeyAnswer {
  int16_t item = 0;  // the window item the key counts as a click on; 0 none
  WindowKey command = WindowKey::kNone;
  friend bool operator==(const WindowKeyAnswer&, const WindowKeyAnswer&) = default;
};
// The key's answer from the event's message (character code in the low byte,
// key code above it); letters in either case; codes 0 and 128..255 answer
// nothing. With pedalStartsPlayback the page keys play and stop instead.
// Pages are never drawn rotated, so "4" does nothing.
WindowKeyAnswer DecidePlayerWindowKey(uint32_t message, bool playing, bool pedalStartsPlayback);
// The player's volume (0..200) and the metronome's (20..255) after a key's
// step of 10.
int16_t SteppedPlayerVolume(int16_t volume, bool louder);
int16_t SteppedMetronomeVolume(int16_t volume, bool louder);

// The list pane folded to 64 pixels and back ("L"): folding remembers the
// width and the window's content width; unfolding takes the remembered one.
struct ListFold {
  int16_t listPaneWidth;
  int16_t foldedFrom;  // the width before folding; 0 when not folded
  int16_t fullWidth;   // the window width remembered for the score view
  friend bool operator==(const ListFold&, const ListFold&) = default;
};
ListFold ToggledListFold(const ListFold& now, int16_t contentWidth);

// The score view shown or hidden by widening or narrowing the window in
// 20-pixel steps: the target width, the step, the list pane's width and
// fullWidth afterwards, and how far the window first moves left.
struct ScoreViewToggle {
  int16_t targetWidth;
  int16_t step;
  int16_t listPaneWidth;
  int16_t fullWidth;
  int16_t moveLeft;
};
// width: the window's width now; roomRight: the screen's usable right less
// the window's left.
ScoreViewToggle PlanScoreViewToggle(bool show, int16_t width, int16_t listPaneWidth, int16_t fullWidth,
                                    int16_t roomRight);
// The widths the window takes one after the other, the target the last; a
// step of 0 or away from the target goes straight to it.
std::vector<int16_t> ScoreViewToggleWidths(int16_t from, int16_t target, int16_t step);

// One line per folder ("%s %ld %ld %ld": the folder, how many of its entries
// last under an hour, their seconds and their size in KiB), folders in the
// order of their first entry after sorting by name, case ignored.
std::vector<std::string> PlayListFolderSummary(const PlayListEntry* entries, int16_t count);

// ---- The window ----
// A key without the Command key: its command run (the view's commands draw
// into the window's port) and the item it counts as a click on answered.
int16_t PlayerWindowKey(DialogRecord* window, const EventRecord* event);
void InvalidatePlayerItem(int16_t item);
// A button item drawn pressed (moved by 2, 2) or back as it is; false when
// the item has no icon to draw.
bool DrawPlayerItemPressed(int16_t item, bool pressed);
// Stops the tune that plays (in the score view or the hidden engine).
void StopPlayerWindowPlayback();
bool CreatePlayerWindow();
// The items' drawing procedures, installed on the window's dialog.
void InstallPlayerItemProcedures(DialogRecord* dialog);
void ClosePlayerWindow();
void LayOutPlayerWindow(DialogRecord* window, int16_t width, int16_t height);
void RelayoutPlayerWindow(DialogRecord* window);
// The score view's own hover text (the control bar slot's tip under the
// mouse), read with the window's port current; empty when none.
void GetScoreViewHoverText(char* text, size_t capacity);
void RunPlayerMainLoop();
// One pass of the loop over an event already taken (tests drive it).
void HandlePlayerEvent(EventRecord* event);
// The preferences as the window holds them now (saved at exit).
PlayerPrefs CurrentPlayerPrefs();
// Applies read preferences (or the first-start defaults when none).
void ApplyPlayerPrefs(const PlayerPrefs* prefs);
