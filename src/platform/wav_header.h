// The one WAV header writer: the offline audio sink and the tools write
// their files' headers through it.
#pragma once
#include <cstdint>
#include <vector>

// The format chunk's body: the 16-byte PCM form when the rate is at most
// 44100 Hz, the bits at most 16, the channels at most 2 and the speaker mask
// below 4 (what every reader knows); otherwise the 40-byte extensible form,
// which names the speakers.
std::vector<uint8_t> BuildWavFormatChunk(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask);
// "RIFF" ... "data" and its size, ready for `dataBytes` of samples; sizes
// past what the RIFF size field holds are kept at its largest.
std::vector<uint8_t> BuildWavHeader(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask,
                                    int64_t dataBytes);
// The same for `frames` frames (their byte count in *dataBytes), with a
// loop when `loopEnd` differs from `loopStart`: "loop", "cue " (two points)
// and "smpl" chunks before "data". `loopEnd` holds the sample after the
// loop's last one in its low 24 bits and the loop's fraction in 1/256 sample
// in its top 8; `rootKey` 0 writes 60.
std::vector<uint8_t> BuildWavHeader(int32_t rateHz, int32_t bits, int32_t channels, uint32_t speakerMask,
                                    int64_t frames, uint32_t loopStart, uint32_t loopEnd, uint16_t rootKey,
                                    int64_t* dataBytes);
