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

// The page area less the strips of the scroll bars that are shown.
void GetInstanceViewArea(const PlayerInstance* instance, Rect* area);

// The cursor is drawn by inverting it, so drawing it twice takes it away.
void EraseCursor(PlayerInstance* instance);
void DrawCursor(PlayerInstance* instance, const Rect* rect);
// After the page was drawn again under it.
void ReinvertCursor(PlayerInstance* instance);
void ForgetCursor(PlayerInstance* instance);

// What following playback shows at one play time, for the trace tool.
struct FollowTracePoint {
  int32_t timeMs;
  int16_t page;
  int16_t cursorX;  // the cursor's left, window coordinates; -1 when none
  int32_t scrollPosH, scrollPosV;
};
// The file loaded into the static instance, its page view drawn headless
// into a width x height offscreen at `zoom`, and what following playback
// shows at each play time. The graphics, pictures, notation layers and the
// music font are the caller's to start. False with `error` when the file is
// not read or nothing can be drawn.
bool TraceFollowDisplay(const char* path, float zoom, int16_t width, int16_t height, const int32_t* times,
                        int32_t timeCount, std::vector<FollowTracePoint>* points, std::string* error);
