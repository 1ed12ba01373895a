// The system audio output: the desktop's default output device through SDL2
// (PipeWire or PulseAudio behind it), or an offline sink that pulls the same
// callback into a WAV file as fast as the machine can render.
//
// The output reads an output ring of `slotCount` slots of `slotBytes` bytes.
// The device callback only copies bytes out of finished slots; each slot it
// uses up is handed to the refill procedure, which renders it again:
//   - on the SDL device, on a render thread of our own, so the callback never
//     waits, allocates or locks (a slot not yet rendered is heard as silence);
//   - in the offline sink, at once on the pumping thread.
// The ring is only changed while the output is stopped.
#pragma once
#include <cstdint>

// Renders one used-up slot again (slot index into the ring).
using AudioRefillProc = void (*)(int32_t slot);

// Log lines of the audio calls (one line each; null: none).
using AudioLogProc = void (*)(const char* line);
void SetAudioLogProc(AudioLogProc proc);
// The log line for a failing call: nothing for status 0.
void ReportAudioUnitError(const char* callName, int32_t status);

// Select the offline sink (a WAV file at `wavPath`) for the next opened unit;
// null goes back to the SDL device.
void SetOfflineAudioSink(const char* wavPath);
// The same into an open file (which the caller keeps open and closes): the
// WAV is written through a duplicate of the descriptor, from its start.
void SetOfflineAudioSinkDescriptor(int descriptor);
bool IsOfflineAudioSink();

// 1 when a new unit was opened; 0 when one is already open or none exists.
int16_t OpenMacAudioUnit();
// Stream format (rate, channels, bits 8/16/24/32), speaker layout (0 means
// stereo) mapped to the device's channel order, and the refill procedure.
int16_t SetupMacAudioOutputUnit(int32_t rateHz, int32_t channels, int32_t bits, uint32_t speakerMask,
                             AudioRefillProc refill);
// The ring the callback reads; set while the unit is stopped.
void SetAudioOutputRing(uint8_t* ring, int32_t slotBytes, int32_t slotCount, uint8_t silenceByte);
int16_t StartMacAudioUnit();
int16_t StopMacAudioUnit();  // 1 when no unit is open
void FreeMacAudioOuputUnit();
// The device's frames per callback (the unit's largest render size), or -1.
int32_t CoreAudioGetFrameSize();
bool ProbeAudioDeviceFormats(uint32_t mask);
// The player's play-file hook: nothing to do here; answers 1.
int16_t OutputDeviceHook();
bool TestOutputSampleRate(int32_t rateHz);
bool TestInputSampleRate(int32_t rateHz);

// Callbacks that found their slot not yet rendered (and gave silence), since start-up.
int64_t GetAudioUnderrunCount();

// The callback's copy: fills `n` bytes from the ring (exposed for tests).
void AudioRenderCallback(uint8_t* out, int32_t n);

// Offline sink: pulls `bytes` of output through the callback into the WAV
// file (the ring's refills run inline). The ring's first contents, laid down
// before anything was rendered, are not written: the file starts with the
// first rendered slot, as the score starts. Answers the bytes pulled, -1 when
// no offline unit runs or the file cannot be written.
int64_t PumpOfflineAudio(int64_t bytes);
// Offline sink, after the ring is set: the next `frames` frames rendered are
// not written either (a latency the caller adds before the sound it wants
// recorded, as the ring's is). No effect without an offline unit.
void SkipOfflineAudioFrames(int64_t frames);
// The largest sample magnitude the last pump wrote, 1.0 at full scale.
double GetOfflineAudioPeak();
// Finishes the WAV header and closes the file (also done by FreeMacAudioOuputUnit).
bool CloseOfflineAudioSink();

// For a speaker mask of `channels` channels, the device position of each of
// our output channels (ours are in mask-bit order); false when the device
// cannot place them. Exposed for tests.
bool MapSpeakersToDeviceOrder(uint32_t speakerMask, int32_t channels, int32_t* devicePosition);
