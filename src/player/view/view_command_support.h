// What the score view's command files share: the instance's score and
// whether it plays, and the redraws a command asks for. Main thread only.
#pragma once
#include <cstdint>

#include "player/view/view_layout.h"
#include "score/score_record.h"

struct PlayerInstance;

// A held slot counts as held after half a second.
inline constexpr uint32_t kSlotHoldTicks = 30;

// The document's current score; null without a document.
ScoreHandle ViewScore(const PlayerInstance* instance);
// This instance's document score is the one playing.
bool InstanceScorePlays(const PlayerInstance* instance);
// Draws now when there is a port to draw into; the next draw otherwise.
void RedrawInstance(PlayerInstance* instance);
void RedrawInstanceControlBar(PlayerInstance* instance);
void RedrawInstancePageArea(PlayerInstance* instance);
