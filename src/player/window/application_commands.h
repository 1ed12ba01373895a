// The thin commands through which the main loop, the key handler and the
// player window act on the static instance: clamping and dispatch only.
// Most do nothing before the first document loaded (view ready); page
// commands answer 1 and do nothing while the score view is hidden.
// Redrawing is asked through the instance's redraw-pending flag, which the
// view reads at its next draw. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"

struct PlayListEntry;
struct PlayerInstance;
struct WindowRecord;


// The player window items' background: 0x0A2E02.
extern RGBColor PlayerBackColour;

void ClosePlayerDocument();
void SetPlayerBackColor();
void ResetPlayerColours();
// A negative scheme changes nothing and answers true; 0 .. 7 load that
// scheme, any other the default colours; true when a scheme was loaded.
bool SelectInstanceColourScheme(int16_t scheme);
void OpenPlayListEntry(WindowRecord* window, PlayListEntry* entry, bool redraw);
bool MovePlayerPage(int16_t delta);
bool GoToPlayerPage(int16_t page);
void ToggleDrawingOption();
void ZoomPlayerView(bool in);
void ToggleMixerPanel();
void ToggleMetronome();
void SetMetronome(bool on);
void ChangePlayerTempo(bool faster);
bool IsTwoPageDisplay();
void SetTwoPageDisplay(bool on);
bool AreBarsShown();
void ShowBars(bool on);
int16_t GetRotation();
void SetRotation(int16_t rotation);
void ToggleKaraokePane();
void StopPlayerPlayback(bool scoreViewShown);
void TogglePlayerPause(bool scoreViewShown);

// The loop's calls into the score view.
// Every pass of the main loop: the album's play mode follows the player's,
// and with the score view shown the instance's idle step runs (its drags).
void PlayerLoopIdle();
// A click in the score view item; the status line's click is taken when
// allowStatusClick is set.
void ClickScoreViewItem(WindowRecord* window, bool allowStatusClick);
// What a click in the score view item asks of the player window, which
// installs the table when it is made and takes it back when it goes.
struct ScoreViewItemProcs {
  void (*ToggleFillScreen)() = nullptr;  // a click in the status line [nothing]
  void (*RedrawScoreView)() = nullptr;   // the view drawn at once, before a long read [nothing]
};
InstalledTable<ScoreViewItemProcs>& ScoreViewItemTable();
// The control-bar tip under the mouse (item 2n + 1 of the language's tip
// list for slot n, + 1 in its second state, list 301 when that is empty);
// empty when the mouse is over no slot.
void GetPlayerHoverHelp(char* text, size_t capacity);
void SetPlayerVolumeCommand(int16_t volume);
// Seeks while the key with code 87 (back) or 88 (forward) is held.
void SeekWhileKeyDown(int16_t direction);
void ToggleScoreOption();

// The instance operations the commands stand on are the instance's own
// (player_instance.h) and the view's (view_commands.h).
void StartScoreViewPlayback();
// The next or previous score view (the main layout, then each view, round
// again), the document read again and a playing tune going on where it was.
void StepScoreView(bool forward);
void ToggleViewPause();
