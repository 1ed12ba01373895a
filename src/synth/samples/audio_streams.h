// Audio sample streams: numbered, growable sequences of mono PCM samples
// (8, 16, 24 or 32 bits, the layouts of synth/samples/pcm_samples.h) with a rate, a
// length and a read/write position, kept in a memory handle or in a
// temporary file. A memory stream that cannot grow moves into a file.
// Ids are 1..32766; 0 is no stream. Main thread only: callers that race the
// render's track mixing take the track-data mutex around stream access.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct FluxRecord {
  uint8_t used;
  uint32_t inMemory;  // 1: samples in `memory`; 0: in the temporary file `tempSlot`
  int16_t bits;
  int32_t rate;  // Hz
  int16_t tempSlot;
  Handle memory;  // tag 'mtmp'
  int32_t length;    // samples
  int32_t position;  // samples
};

// The engine preferences the sample code reads.
struct EnginePreferences {
  int32_t SampleIoBufferSize = 1048576;  // bytes of the work buffers of long copies
  // Which loaded documents play their plucked-string instruments through the
  // model: 0 none, 1 imported ones, 2 native files up to version 2400 too, 3 all.
  int32_t PhysicalModelLevel = 1;
};
EnginePreferences& GetEnginePreferences();

// Storage mode 1: memory preferred (a file when memory is short); 0: a
// temporary file named from `label`, which starts empty. 0 when the stream
// cannot be made (no free id, a width below 8 bits, a negative length).
int32_t CreateFlux(const char* label, int32_t length, int32_t storageMode, int32_t rate, int32_t bits);
int32_t DisposeFlux(int32_t id);
int32_t GetFluxRate(int32_t id);
int32_t GetFluxBits(int32_t id);
int32_t GetFluxLength(int32_t id);
int32_t GetFluxPosition(int32_t id);
int32_t GetFluxBytesPerSample(int32_t id);
// 0 on success (also when already there), or the file's error.
int32_t SeekFlux(int32_t id, int32_t position);
// Reads n samples in the stream's format; what lies past the end reads as
// zero bytes. The position advances by n. Answers n.
int32_t ReadFlux(void* buffer, int32_t n, int32_t id);
// The same widened to 32-bit values in place (the buffer holds n of them).
int32_t ReadFlux32b(int32_t* buffer, int32_t n, int32_t id);
// Writes n samples at the position, growing the stream. Answers n.
int32_t WriteFluxNatif(const void* buffer, int32_t n, int32_t id);
int32_t WriteFlux32b(const int32_t* buffer, int32_t n, int32_t id);
// n samples of silence (byte 128 for 8-bit streams). 1 on success.
int32_t WriteFluxSilence(int32_t id, int32_t n);
int32_t SetFluxLength(int32_t id, int32_t length);
// SeekFlux, then the named operation; a failed seek answers 0 (for
// WriteFluxSilenceAt: 1 when the silence was written).
int32_t ReadFlux32bAt(int32_t id, int32_t position, int32_t* buffer, int32_t n);
int32_t WriteFluxNatifAt(int32_t id, int32_t position, const void* buffer, int32_t n);
int32_t WriteFlux32bAt(int32_t id, int32_t position, const int32_t* buffer, int32_t n);
int32_t WriteFluxSilenceAt(int32_t id, int32_t position, int32_t n);
// Copies count samples from `from` to `to` inside the stream (the ranges may
// overlap), under the track-data mutex. Afterwards the position is `to`
// when moving towards the end, else `to` + count. 1; 0 for a bad range.
int32_t MoveFluxRange(int32_t id, int32_t from, int32_t to, int32_t count);
// A file stream's temporary file: opened again when it was closed, or
// closed keeping the file. 1.
int32_t ReopenFlux(int32_t id);
// A file stream's temporary file opened again when it was closed: 1 when
// it is open (or the stream is held in memory), 0 when it cannot be.
int32_t EnsureFluxFileOpen(int32_t id);
int32_t CloseFlux(int32_t id);
// A copy of the stream ("FlxDpl"), under the synthesizer mutex and then the
// track-data mutex; 0 when it cannot be made.
int32_t FlxDpl(int32_t id);
// A new stream ("CvtFluxSR") of the samples at another rate and width, at
// position 0; 0 when it cannot be made or the progress is stopped.
int32_t CvtFluxSR(int32_t id, int32_t rate, int32_t bits);
// Converts the stream in place; the position follows the rate. 1, or 0
// when the conversion failed (the stream is then unchanged). Id 0: 1.
int32_t MatchStreamFormat(int32_t id, int32_t rate, int32_t bits);
// Converts n samples of the buffer to the stream's rate and width and
// appends them at the position; 0 when the conversion buffer cannot be made.
int32_t ResampleBufferToFlux(const void* buffer, int32_t n, int32_t sourceRate, int32_t sourceBits, int32_t isSigned,
                             int32_t id);

// Imported samples into streams. NormalizeSamples: the temporary file's raw
// samples (rate, width, signed or not) as a new stream "Norm" at the
// destination rate and width, the file disposed when asked; 0 on failure.
// SplitChannelsToFlux: a mono file becomes one stream at its own rate, an
// interleaved stereo file two at the destination rate; the source file is
// disposed; 1 when every stream was made (else none is kept).
int32_t NormalizeSamples(int16_t slot, int32_t rate, int32_t bits, int32_t isSigned, int32_t disposeFile,
                         int32_t destinationRate, int32_t destinationBits);
int32_t SplitChannelsToFlux(int16_t slot, int32_t rate, int32_t stereo, int32_t bits, int32_t isSigned,
                            int32_t destinationRate, int32_t destinationBits, int32_t* left, int32_t* right,
                            int16_t* outStereo);

// SetHandleSize without the out-of-memory report: 1 when the handle has the size.
int32_t SetHandleSizeQuietly(Handle handle, int32_t size);

// Test hooks: disposes every stream and the table; the stream's record.
const FluxRecord* FluxRecordForTesting(int32_t id);
void ResetFluxTableForTesting();
