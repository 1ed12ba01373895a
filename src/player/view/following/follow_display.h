// Following playback in the page view: the page that holds the heard
// position, a 2-pixel cursor across the system being heard, and a zoomed
// page scrolled so the cursor stays in sight. The position is the heard one
// (the playback history, one output latency old), never the render
// thread's. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/types.h"
#include "player/view/following/playback_cursor.h"

struct DocumentRecord;
struct PlayerInstance;

struct FollowState {
  int16_t page = 0;      // from 1; 0 when no system holds the position
  Rect cursor{0, 0, 0, 0};  // window coordinates; empty when none
  int32_t scrollPosH = 0, scrollPosV = 0;
};

// What following `position` (score ticks) shows, from the view as last
// drawn; changes nothing. False when there is nothing to follow (follow
// disabled, no score, no pages, no system holds the position).
bool ComputeFollowState(const PlayerInstance* instance, DocumentRecord* document, int32_t position,
                        FollowState* state);
// Turns the page, scrolls and moves the cursor to `position`.
void FollowPlayback(PlayerInstance* instance, DocumentRecord* document, int32_t position);
// The score position heard now of the playing instance (its paused position
// when paused); -1 when the instance is not the playing one.
int32_t GetHeardScorePosition(const PlayerInstance* instance);
// The idle step's part: the playing instance's page view follows the heard position.
void UpdateFollowDisplay(PlayerInstance* instance);
// The page view shown at `position` (a seek, a view change).
void MoveCursorToPosition(PlayerInstance* instance, int32_t position);


