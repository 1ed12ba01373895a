/*
 * Holds the player's shared globals and the accessors over two private ones, the current instance
 * and the remembered resource file. The instance pointers are borrowed: nothing here creates or
 * frees an instance, so the code that disposes of one has to clear them.
 */
#include "player/player_state.h"

#include "score/native/score_format.h"
#include "ui/windows/window_record.h"

PlayerInstance* PlayingInstance = nullptr;
bool PlayerTraceFlag = false;
bool ScoreViewShown = true;
int16_t PlayMode = 2;
bool SingLyricsOption = true;
int16_t PlayerVolume = 64;
int16_t LoadKind = 0;
bool UpdateAlertShown = false;

namespace {
PlayerInstance* gCurrentInstance = nullptr;
// Stays -1 until RememberApplicationResourceFile is called.
int16_t gApplicationResourceFile = -1;
}  // namespace

void SetCurrentPlayerInstance(PlayerInstance* instance) { gCurrentInstance = instance; }
PlayerInstance* GetCurrentPlayerInstance() { return gCurrentInstance; }
int16_t GetHostLanguage(PlayerInstance*) { return 0; }
GraphicsPort* GetHostWindowPort(WindowRecord* window) { return GetWindowPort(window); }
void RememberApplicationResourceFile(int16_t refNum) { gApplicationResourceFile = refNum; }
int16_t ApplicationResourceFile() { return gApplicationResourceFile; }
void ResetCurrentScoreFormat() { SetDefaultScoreFormat(CurrentScoreFormat()); }

bool IsInstancePlaying() { return PlayingInstance != nullptr; }
