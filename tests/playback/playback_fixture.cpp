/*
 * Records the device callbacks of a staff in one process-wide list and renders chunks on demand,
 * so tests can check what was played and in which chunk. A recorder puts InstallRecording in the
 * digital device slot; that installer fills a staff's callback table with the functions that
 * append to the list. PlaybackScore builds staves with instruments and sets the output to
 * external, so time advances only as a test renders chunks. Build the recorder before starting
 * playback, and clear it to count chunks from zero again.
 */
#include "playback_fixture.h"

#include "playback/devices/digital_output.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "score/instruments/instrument_table.h"
#include "score/structure/score_maintenance.h"
#include "score/time/tempo_map.h"

namespace {

std::vector<RecordedCall> gCalls;
// Rendered chunk count at the last Clear. The renderer's own count runs on, so recorded chunks are
// differences from this value.
int64_t gBase = 0;

int64_t Chunk() { return GetRenderedChunkCount() - gBase; }
int32_t StaffIndex(StaffHandle staff) { return staff ? (*staff)->index : -1; }

// The first symbol and the count go into the symbol and noteCode fields. The call is recorded
// before failPrepare is read, so a refused prepare still appears in the list.
bool Prepare(StaffHandle staff, StaffPlayState*, int32_t first, int32_t count) {
  gCalls.push_back({DeviceCall::Prepare, Chunk(), StaffIndex(staff), first, count, 0, 0, 0, 0});
  return !RecordingDevice::failPrepare;
}
void Play(StaffHandle staff, StaffPlayState*, int32_t symbol, int16_t code, int8_t pitch, int8_t velocity,
          uint8_t sustain, int32_t ms) {
  gCalls.push_back({DeviceCall::Play, Chunk(), StaffIndex(staff), symbol, code, pitch, velocity, sustain, ms});
}
// A null staff turns the entry into StopAll with staff -1. The all flag is kept in the sustain
// field.
void Stop(StaffHandle staff, StaffPlayState*, int32_t symbol, int16_t code, uint8_t all) {
  gCalls.push_back({staff ? DeviceCall::Stop : DeviceCall::StopAll, Chunk(), StaffIndex(staff), symbol, code, 0, 0,
                    all, 0});
}
void Step(StaffHandle staff, StaffPlayState*) {
  gCalls.push_back({DeviceCall::Step, Chunk(), StaffIndex(staff), 0, 0, 0, 0, 0, 0});
}
void Release(StaffHandle staff, StaffPlayState*) {
  gCalls.push_back({DeviceCall::Release, Chunk(), StaffIndex(staff), 0, 0, 0, 0, 0, 0});
}
// The sustain field holds left here, and value holds the tick.
void Tick(StaffHandle staff, StaffPlayState*, int32_t tick, int32_t left) {
  gCalls.push_back({DeviceCall::Tick, Chunk(), StaffIndex(staff), 0, 0, 0, 0, left, tick});
}
void Controller(StaffHandle staff, StaffPlayState*, int16_t value) {
  gCalls.push_back({DeviceCall::Controller, Chunk(), StaffIndex(staff), 0, 0, 0, 0, 0, value});
}

bool InstallRecording(StaffHandle, StaffPlayState* state) {
  state->callbacks = PlaybackDeviceCallbacks{Prepare, Play, Stop, Step, Release, Tick, Controller, nullptr, nullptr};
  return true;
}

}  // namespace

bool RecordingDevice::failPrepare = false;

RecordingDevice::RecordingDevice() : devices_({.InstallDigitalDevice = InstallRecording}) { Clear(); }
RecordingDevice::~RecordingDevice() {
  // The flag is static, so leaving it set would make Prepare fail in the next test too.
  failPrepare = false;
  gCalls.clear();
}
std::vector<RecordedCall>& RecordingDevice::Calls() { return gCalls; }
void RecordingDevice::Clear() {
  gCalls.clear();
  // Room for 65536 entries up front keeps appends from reallocating while chunks are rendered;
  // clear alone does not give the capacity back.
  gCalls.reserve(1 << 16);
  gBase = GetRenderedChunkCount();
}
std::vector<RecordedCall> RecordingDevice::Plays() {
  std::vector<RecordedCall> plays;
  for (const RecordedCall& c : gCalls)
    if (c.call == DeviceCall::Play) plays.push_back(c);
  return plays;
}

PlaybackScore::PlaybackScore(int32_t staves, int32_t measures, int32_t tempo)
    : playbackProcs_({.IsDocumentPlaying = IsDocumentPlaying, .StopPlayback = StopPlayback}) {
  (*score())->tempo = static_cast<uint16_t>(tempo);
  (*score())->tempoFraction = 0;
  // Drops the tempo list so that the score keeps just the tempo set above.
  DisposeTempoList(score());
  for (int32_t i = 0; i < staves; ++i) AddPlayingStaff();
  Measures(measures);
  // A fixed rate keeps chunk numbers reproducible: at tempo 120 a quarter is half a second, or
  // 22050 frames.
  SetDigitalOutputSampleRateHz(44100);
  SetAudioOutputExternal(true);  // the tests render the chunks themselves
}

// The body runs before the members and the ScoreBuilder base are destroyed, so playback stops
// while its score still exists.
PlaybackScore::~PlaybackScore() { StopPlayback(1); }

StaffHandle PlaybackScore::AddPlayingStaff(uint32_t kind) {
  StaffHandle staff = AddStaff(kind);
  const int32_t index = AllocateInstrument(score());
  InstrumentRecord* r = GetScoreInstrument(score(), index);
  r->used = 1;
  r->deviceKind = MakeTag("obsn");
  (*staff)->instrumentIndex = static_cast<int16_t>(index);
  return staff;
}

bool StartAndRun(ScoreHandle score) {
  if (!StartPlayback(score, 1)) return false;
  ResumeDigitalOutput();
  return true;
}

// The end is checked before each chunk, so a playback already at its end gives 0. A result equal
// to max does not tell whether the end was reached.
int64_t RenderUntilEnd(int64_t max) {
  int64_t n = 0;
  for (; n < max && !IsPlayEndReached(); ++n) RenderPlaybackChunk();
  return n;
}

void RenderChunks(int64_t n) {
  for (int64_t i = 0; i < n; ++i) RenderPlaybackChunk();
}

void InstallPlaybackLayerOnce() {
  if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
}
