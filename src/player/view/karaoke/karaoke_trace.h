// The karaoke pane headless for the trace tool: the syllable lit and the
// countdown shown at given play times, as the pane's update works them out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KaraokeTracePoint {
  int32_t timeMs;
  int32_t spanStart, spanEnd;  // in the karaoke text; -1 when nothing is lit
  std::string syllable;        // the lit text
  int32_t wait;                // ms left in a gap before the next line; 0 elsewhere
  int32_t countdown;           // the seconds the countdown box shows; -1 when none
};
// The file loaded into the static instance and its first sung staff's
// lyrics walked at each play time, in the order given (the countdown runs
// on from one time to the next). The graphics, pictures and notation layers
// are the caller's to start. False with `error` when the file is not read
// or has no sung staff.
// `lyrics`, when given, receives the karaoke text itself.
bool TraceKaraokeText(const char* path, const int32_t* times, int32_t timeCount,
                      std::vector<KaraokeTracePoint>* points, std::string* error, std::string* lyrics = nullptr);
