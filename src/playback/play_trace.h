// The play trace of a score: every note the sequencer starts and stops,
// with the chunk it happened in, as a recording device sees it. The trace
// tool prints it; tests compare it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score/document_record.h"
#include "score/score_record.h"

struct PlayTraceEvent {
  int64_t chunk;     // chunks since the start of the playback
  int32_t staff;     // -1: a stop of every note of every voice
  bool on;
  int32_t symbol;
  int32_t noteCode;
  int32_t pitch;     // as the device would sound it (transposed)
  int32_t velocity;  // as the device would sound it (scaled)
  int32_t durationMs;  // note-ons only
};

struct PlayTraceOptions {
  int32_t sampleRate = 44100;
  // The most chunks played; 0: twice the score's length and ten minutes
  // more, the bound of a playback that never ends.
  int64_t maxChunks = 0;
  bool metronome = false;      // the score's metronome switched on for the run
  int16_t countInMeasures = 0;  // measures counted in before the score (with the metronome)
};

// A staff made for the playback (accompaniment, patterns, metronome...),
// as it was while the trace ran.
struct PlayTraceStaff {
  int32_t index;
  uint32_t generatedTag;
  std::string name;
};
// The generated staves of the last trace run.
const std::vector<PlayTraceStaff>& GetTraceGeneratedStaves();
// "# staff INDEX generated TAG NAME" lines, one per generated staff.
std::string FormatTraceGeneratedStaves(const std::vector<PlayTraceStaff>& staves);

// Installs the recording device as the program's sampled device (once).
void InstallTraceDevice();
// Every call the recording device received since the last clear, in order.
// The device records from the render side into storage reserved here.
const std::vector<PlayTraceEvent>& GetTraceEvents();
void ClearTraceEvents(size_t reserve);
// Calls dropped because the reserved storage was full.
int64_t GetTraceDroppedEvents();
// Whether the last run stopped at its bound of chunks before the score's end.
bool TraceStoppedBeforeTheEnd();
// The last run's latency in ms: the part of the playback delay before any
// note sounds, which a rendered file leaves out. Every event's chunk is
// that much later than the file has it.
double GetTraceLatencyMs();

// Plays the score from its start to its end through the recording device,
// chunk by chunk and as fast as it can. False when playback could not start.
bool RunPlayTrace(ScoreHandle score, const PlayTraceOptions& options, std::vector<PlayTraceEvent>* events);
// A loaded document's current score, made ready for the recording device
// as the player's play-file step does (every instrument a staff names in
// use, with the sampled device kind unless it is a physical model), then
// traced.
void PrepareInstrumentsForPlay(ScoreHandle score);
bool TraceDocument(DocumentRecord* document, const PlayTraceOptions& options, std::vector<PlayTraceEvent>* events);
// One line per note event: "chunk staff on|off pitch velocity".
std::string FormatPlayTrace(const std::vector<PlayTraceEvent>& events);
