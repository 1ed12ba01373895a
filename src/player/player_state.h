// The player's process-wide state that every floor shares: the playing and the
// current instance, the play mode, the score view switch, the singing switch,
// the trace flag. Main thread only.
#pragma once
#include <cstdint>

struct GraphicsPort;
struct PlayerInstance;
struct WindowRecord;

// The instance whose tune plays; null when none does.
extern PlayerInstance* PlayingInstance;
// Trace lines are written only while it is set; the program never sets it.
extern bool PlayerTraceFlag;
// Whether the player window shows its score view beside the play list.
extern bool ScoreViewShown;
// The play mode 0..5.
extern int16_t PlayMode;
// The singing switch that the last playback chose.
extern bool SingLyricsOption;
// The player's volume 0..200 (64 at start).
extern int16_t PlayerVolume;
// 1 after a native read, -1 after any import.
extern int16_t LoadKind;
// Alert 304 is offered at most once a run.
extern bool UpdateAlertShown;

// Some instance plays.
bool IsInstancePlaying();
void SetCurrentPlayerInstance(PlayerInstance* instance);
PlayerInstance* GetCurrentPlayerInstance();
// The interface language a host would impose: none in this program (0).
int16_t GetHostLanguage(PlayerInstance* instance);
GraphicsPort* GetHostWindowPort(WindowRecord* window);
// The resource file remembered when the static instance was made.
void RememberApplicationResourceFile(int16_t refNum);
int16_t ApplicationResourceFile();
// The program's current score format record back to its defaults.
void ResetCurrentScoreFormat();
