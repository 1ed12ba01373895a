// The recording device and the trace run.
#include "playback/play_trace.h"

#include <algorithm>
#include <cstdio>

#include "playback/devices/digital_output.h"
#include "playback/dynamics.h"
#include "playback/metronome.h"
#include "playback/instruments.h"
#include "playback/playback_tick.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_preparation.h"
#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "score/staff_symbols.h"
#include "score/native/stored_blocks.h"
#include "score/native/instrument_blocks.h"
#include "score/time/tempo_map.h"
#include "synth/tracks/track_playback.h"

namespace {

// A started note awaiting its stop. The stop call carries no pitch, so the pitch worked out at the
// start is kept here and reported again, even if the transposition has changed meanwhile.
struct Sounding {
  StaffHandle staff;
  int32_t symbol;
  int32_t noteCode;
  int32_t pitch;
  int32_t velocity;
};

// Render side writes under the synthesizer mutex; the main thread reads
// once the playback stopped.
std::vector<PlayTraceEvent> gEvents;
// Grows only within the room reserved by ClearTraceEvents, so the render side never reallocates
// it.
std::vector<Sounding> gSounding;
std::vector<PlayTraceStaff> gGenerated;
int64_t gDropped = 0;
// The rendered chunk count at the last clear. ChunkNow subtracts it, so that event times count
// from there.
int64_t gFirstChunk = 0;
bool gStoppedBeforeTheEnd = false;
double gTraceLatencyMs = 0;

// Compares against the capacity, so push_back never has to allocate on the render side. A full
// list, or one never reserved, counts the event as dropped instead.
void Record(const PlayTraceEvent& event) {
  if (gEvents.size() >= gEvents.capacity()) {
    ++gDropped;
    return;
  }
  gEvents.push_back(event);
}

int64_t ChunkNow() { return GetRenderedChunkCount() - gFirstChunk; }

// A negative pitch or velocity means "take it from the symbol". The staff's velocity factor is
// applied first, then the instrument's offset and scale, so the event holds the final values.
void TracePlay(StaffHandle staff, StaffPlayState* state, int32_t symbolIndex, int16_t noteCode, int8_t pitch,
               int8_t velocity, uint8_t, int32_t durationMs) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  // Clicks of the metronome name their pitch and velocity and no symbol.
  if (!symbol && (pitch < 0 || velocity < 0)) return;
  int32_t p = pitch < 0 ? symbol->pitch : pitch;
  int32_t v = ApplyStaffVelocityFactor(staff, velocity < 0 ? symbol->velocity : velocity);
  const InstrumentRecord* instrument = state->Instrument;
  // The two transpositions add up: 2 from the transport and -12 from the instrument give -10.
  const int32_t transpose = Transport().Transpose + (instrument ? instrument->transposition : 0);
  ApplyTransposeAndVelocity(&p, &v, transpose, instrument ? instrument->velocityOffset : 0,
                            instrument ? instrument->velocityScale : 127);
  Record({ChunkNow(), (*staff)->index, true, symbolIndex, noteCode, p, v, durationMs});
  // With the list full, the start is still recorded but not remembered, so TraceStop will record
  // no stop for it.
  if (gSounding.size() < gSounding.capacity()) gSounding.push_back({staff, symbolIndex, noteCode, p, v});
}

void TraceStop(StaffHandle staff, StaffPlayState*, int32_t symbolIndex, int16_t noteCode, uint8_t) {
  // A null staff stands for a stop of everything. It becomes a single event with staff -1, which
  // FormatPlayTrace leaves out.
  if (!staff) {
    Record({ChunkNow(), -1, false, -1, -1, -1, 0, 0});
    return;
  }
  // Takes the oldest match: if the same note was started twice, its stops pair with the starts in
  // order.
  auto it = std::find_if(gSounding.begin(), gSounding.end(), [&](const Sounding& s) {
    return s.staff == staff && s.symbol == symbolIndex && s.noteCode == noteCode;
  });
  // A note stopped before it started was never heard: nothing to record.
  if (it == gSounding.end()) return;
  Record({ChunkNow(), (*staff)->index, false, symbolIndex, noteCode, it->pitch, 0, 0});
  gSounding.erase(it);
}

bool TracePrepare(StaffHandle, StaffPlayState*, int32_t, int32_t) { return true; }
void TraceNothing(StaffHandle, StaffPlayState*) {}

// The slots are emptied before the five are set, so none from an earlier device remains.
bool InstallTraceSlots(StaffHandle, StaffPlayState* state) {
  state->callbacks = PlaybackDeviceCallbacks{};
  state->callbacks.PrepareSounds = TracePrepare;
  state->callbacks.PlayNote = TracePlay;
  state->callbacks.StopNote = TraceStop;
  state->callbacks.StepHook = TraceNothing;
  state->callbacks.ReleaseSounds = TraceNothing;
  return true;
}

}  // namespace

// Leaves a device table that is already installed in place, and installs at most once itself.
void InstallTraceDevice() {
  static bool installed = false;
  if (installed || PlaybackDeviceTable().IsInstalled()) return;
  installed = true;
  PlaybackDeviceProcs procs;
  procs.InstallDigitalDevice = InstallTraceSlots;
  InstallPlaybackDeviceProcs(procs);
}

const std::vector<PlayTraceEvent>& GetTraceEvents() { return gEvents; }

// Call it only while nothing is recording, since reserving may move the storage. A smaller reserve
// than before keeps the larger room.
void ClearTraceEvents(size_t reserve) {
  gEvents.clear();
  gEvents.reserve(reserve);
  gSounding.clear();
  gSounding.reserve(4096);
  gDropped = 0;
  gFirstChunk = GetRenderedChunkCount();
}

int64_t GetTraceDroppedEvents() { return gDropped; }

bool TraceStoppedBeforeTheEnd() { return gStoppedBeforeTheEnd; }
double GetTraceLatencyMs() { return gTraceLatencyMs; }

const std::vector<PlayTraceStaff>& GetTraceGeneratedStaves() { return gGenerated; }

std::string FormatTraceGeneratedStaves(const std::vector<PlayTraceStaff>& staves) {
  std::string out;
  for (const PlayTraceStaff& s : staves)
    out += "# staff " + std::to_string(s.index) + " generated " + std::to_string(s.generatedTag) + " " + s.name + "\n";
  return out;
}

bool RunPlayTrace(ScoreHandle score, const PlayTraceOptions& options, std::vector<PlayTraceEvent>* events) {
  if (!score) return false;
  InstallTraceDevice();
  // Room for every note's start and stop, and the clicks and accompaniment beside them.
  int64_t symbols = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) symbols += (*GetScoreStaff(score, i))->symbolCount;
  // The floor of 1,048,576 events holds up to 245,760 symbols (4 * 245,760 + 65,536); beyond that
  // the room grows with the score.
  ClearTraceEvents(static_cast<size_t>(std::max<int64_t>(int64_t{1} << 20, 4 * symbols + (int64_t{1} << 16))));
  gStoppedBeforeTheEnd = false;
  gTraceLatencyMs = 0;
  SetDigitalOutputSampleRateHz(options.sampleRate);
  SetAudioOutputExternal(true);  // the trace renders the chunks itself
  // The score's metronome setting is changed only across StartPlayback and put back whether or not
  // the start succeeds. A count-in needs it on too.
  const uint8_t metronomeWas = (*score)->metronomeOn;
  if (options.metronome || options.countInMeasures > 0) (*score)->metronomeOn = 1;
  SetCountInActive(options.countInMeasures);
  const bool started = StartPlayback(score, 1) != 0;
  (*score)->metronomeOn = metronomeWas;
  if (!started) {
    SetCountInActive(0);
    return false;
  }
  // The delay counts in steps of 5 ms: a delay of 60 is 300 ms, and a start lead of 100 ms leaves
  // a latency of 200. A lead longer than the delay gives 0.
  gTraceLatencyMs = std::max(0.0, 5.0 * std::max(0, (*score)->playbackDelay) -
                                      ComputePlaybackStartLead(score, GetPlaybackStartTick(score)));
  // Collected between start and stop, with names copied, so the list stays valid whatever later
  // becomes of the staves.
  gGenerated.clear();
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->generatedTag != 0) gGenerated.push_back({i, (*staff)->generatedTag, (*staff)->name});
  }
  ResumeDigitalOutput();
  int64_t limit = options.maxChunks;
  if (limit <= 0) {
    const double seconds = PositionToTime(score, GetPlayedLength(score), true) / 1000.0;
    // A 60-second score at 44100 Hz with chunks of 441 frames gives (120 + 600) * 44100 / 441 =
    // 72,000 chunks.
    limit = static_cast<int64_t>((2 * seconds + 600) * options.sampleRate) / std::max(1, GetOutputChunkFrames());
  }
  int64_t n = 0;
  for (; n < limit && !IsPlayEndReached(); ++n) RenderPlaybackChunk();
  // Decided before the extra chunks below, so that these cannot hide a run that hit its bound.
  gStoppedBeforeTheEnd = !IsPlayEndReached();
  // Everything sounds the playback delay late: the last notes start and
  // stop that long after the end.
  const int64_t frames = std::max(1, GetOutputChunkFrames());
  // Delay in frames, rounded up: 60 steps at 44100 Hz are 13,230 frames. With chunks of 512 that
  // is 26 whole chunks, and since the loop counts down through 0 it renders 27.
  const int64_t late = (int64_t{std::max(0, (*score)->playbackDelay)} * 5 * options.sampleRate + 999) / 1000;
  for (int64_t k = (late + frames - 1) / frames; k >= 0; --k, ++n) RenderPlaybackChunk();
  StopPlayback(1);
  // Copied after the stop, so stops that StopPlayback itself causes are included.
  if (events) *events = gEvents;
  return true;
}

std::string FormatPlayTrace(const std::vector<PlayTraceEvent>& events) {
  std::string out;
  // The longest line has 61 characters (20 for the chunk, 11 for each of three numbers, "off",
  // four spaces and the newline), so nothing is cut.
  char line[96];
  for (const PlayTraceEvent& e : events) {
    if (e.staff < 0) continue;
    std::snprintf(line, sizeof line, "%lld %d %s %d %d\n", static_cast<long long>(e.chunk), e.staff, e.on ? "on" : "off",
                  e.pitch, e.velocity);
    out += line;
  }
  return out;
}

// Stored instruments are matched to the score's by index; those past the stored list keep their
// program code. Afterwards each record found has one of two device kinds.
void PrepareInstrumentsForPlay(ScoreHandle score) {
  if (!score) return;
  const StoredBlocks* stored = (*score)->stored;
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
    InstrumentRecord* r = GetScoreInstrument(score, i);
    if (!r) continue;
    if (stored && i < static_cast<int32_t>(stored->instruments.size())) {
      const EmbeddedInstrument& e = stored->instruments[i];
      r->programCode = static_cast<int32_t>(e.programCode);
      if (e.deviceTag == MakeTag("vtls")) r->deviceKind = e.deviceTag;
    }
    // Must follow the stored tag above, which may have just made this a "vtls" instrument.
    if (r->deviceKind != MakeTag("vtls")) r->deviceKind = MakeTag("obsn");
    // Runs last, once program code and device kind are settled.
    UpdateInstrumentBankFields(r);
  }
  for (int32_t s = 0; s < (*score)->staffCount; ++s)
    if (InstrumentRecord* r = GetScoreInstrument(score, (*(*score)->staves[s])->instrumentIndex)) r->used = 1;
}

// Prepares the instruments before the run, since RunPlayTrace does not do so itself. The changes
// stay in the score.
bool TraceDocument(DocumentRecord* document, const PlayTraceOptions& options, std::vector<PlayTraceEvent>* events) {
  if (!document || !document->currentScore) return false;
  PrepareInstrumentsForPlay(document->currentScore);
  return RunPlayTrace(document->currentScore, options, events);
}
