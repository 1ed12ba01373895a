// Following playback headless: a file's page view drawn offscreen and what
// following shows at given play times, for the trace tool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/types.h"

// What following playback shows at one play time, for the trace tool.
struct FollowTracePoint {
  int32_t timeMs;
  int16_t page;
  int16_t cursorX;  // the cursor's left, window coordinates; -1 when none
  int32_t scrollPosH, scrollPosV;
  int32_t measure;  // the number shown for the measure the cursor is in; 0 when none
};
// The file loaded into the static instance, its page view drawn headless
// in `view` (window coordinates of an offscreen that reaches its right and
// bottom) at `zoom`, and what following playback
// shows at each play time. The graphics, pictures, notation layers and the
// music font are the caller's to start. False with `error` when the file is
// not read or nothing can be drawn.
bool TraceFollowDisplay(const char* path, float zoom, const Rect& view, const int32_t* times,
                        int32_t timeCount, std::vector<FollowTracePoint>* points, std::string* error);
