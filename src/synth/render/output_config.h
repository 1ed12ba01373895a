// The digital output configuration: one process-wide record of the output
// format, polyphony, quality, tuning and latency, plus the chunk, slot and
// speaker-map figures the output control derives from it when the output
// starts. Written on the main thread while the output is stopped; the render
// side reads the copy taken when the ring opens.
#pragma once
#include <cstdint>

struct DigitalOutputConfig {
  uint32_t RateCode = 0xAC440000u;  // rate code (44100 Hz)
  int16_t BitsPerSample = 16;       // 8, 16, 24 or 32
  uint8_t ChannelCode = 1;          // channels - 1
  uint32_t SpeakerMask = 3;         // bit 0 left, 1 right, 2 centre, 3 LFE, 4/5 surround, 8 centre surround, 9/10 surround direct
  int16_t VoiceCount = 32;
  uint32_t Quality = 1;  // 0, 1 or 2
  uint8_t EffectsOn = 1;
  int16_t Tuning = 4400;  // A above middle C, tenths of Hz
  uint32_t OutputLatencyMs = 200;
  int16_t RingSlotCount = 6;
  int16_t LatencyMs = 1200;
  // Derived when the output starts.
  uint8_t SpeakerToChannel[32] = {};
  uint8_t ChannelToSpeaker[32] = {};
  uint32_t SlotFrames = 0;
  uint32_t SlotBytes = 0;
  uint32_t SlotChunks = 0;
  int16_t ChunkFrames = 220;
  int16_t ChunkBytes = 880;
  uint16_t SilenceByte = 0;
  uint16_t AllocatedVoiceCount = 0;
};

// The process-wide record (the defaults above until the player sets it).
DigitalOutputConfig& GetDigitalOutputConfig();
// A null config means the process-wide record in every accessor.
DigitalOutputConfig* ResolveOutputConfig(DigitalOutputConfig* config);

int32_t DecodeSampleRate(uint32_t rateCode);
uint32_t EncodeSampleRate(int32_t hz);
int32_t GetOutputChannels(const DigitalOutputConfig* config);
int16_t GetSpeakerMask(const DigitalOutputConfig* config);
uint32_t GetSpeakerMaskForChannels(int32_t channelCode);
int16_t GetOutputBits(const DigitalOutputConfig* config);
uint32_t GetOutputRateCode(const DigitalOutputConfig* config);
void ApplyLatencyPreset(DigitalOutputConfig* config, int32_t preset);
// The player's digital delay setting in ms (0: none); it overrides the
// latency presets' output latency.
void SetPlayerDigitalDelayMs(int32_t ms);
int16_t GetVoiceCapacity();
// Frames of one processing chunk: 55, 110, 220, 240, 480 at 11025 .. 96000 Hz,
// 220 for any other rate code.
int32_t BufferSizeForRate(uint32_t rateCode);

// Answers whether the output device accepts every capability of the mask;
// the audio layer's probe unless a test replaces it (null: the real probe).
using AudioFormatProbe = bool (*)(uint32_t mask);
void SetAudioFormatProbeForTesting(AudioFormatProbe probe);
int16_t ChooseOutputFormat(uint32_t* rateCode, int16_t* bits, uint8_t* channelCode);
int16_t SetDigitalOutputFormat(uint32_t rateCode, int16_t bits, int16_t minimumVoices);
