// Audio files read into a temporary file of interleaved samples in the
// host's byte order (at most two channels: a file of more gives its first
// two, an Ogg file its front left and right), and the probe that tries each reader in turn: uncompressed WAV,
// AIFF and AIFF-C, MPEG audio, Ogg Vorbis, each by its first bytes (MPEG
// audio and Ogg also by their names, for a stream with junk first).
// Every reader answers the temporary file's slot (1 or more), 0 when the
// file is not of its kind or cannot be read, -1 when reading was stopped or
// decoding failed after the file was made.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What each reader reports of the samples it wrote.
//   rate: Hz; stereo: 1 for two channels; bits: 8, 16, 24 or 32 (the
//   decoders always give 16); flag: 1 when the samples are signed (8-bit
//   WAV samples are not).
int16_t ImportPcmAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag);
int16_t ImportAiffFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag);
int16_t ImportMpegAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag);
int16_t ImportOggFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag);

// The readers in order, stopping at the first that does not answer 0; 0
// when none read the file (or one failed). A file read in part (cut short,
// its last frame or page missing) gives what it holds, and `damage`, when
// given, gets a sentence saying so.
int16_t ProbeAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* signedFlag,
                       std::vector<std::string>* damage = nullptr);

// How far a file of MPEG audio frames is cut short: 0 when its last frame
// is whole (or the frames cannot be followed); else the bytes its last frame
// lacks, with the frames found and those its "Xing"/"Info" header announces
// (0 without one).
// With an encoder's "Xing"/"Info" frame, the sample frames the decoder
// gives before the music (that frame's own silence, and with a LAME tag the
// encoder's delay and the decoder's 529) and the music's own frames (-1
// when not told).
struct Mp3Cut {
  int64_t missingBytes = 0;
  int64_t framesFound = 0;
  int64_t framesAnnounced = 0;
  int64_t leadSamples = 0;
  int64_t musicSamples = -1;
};
Mp3Cut FindMp3Cut(FILE* file);

// Why a file no reader took is not read, for its refusal: the kind a WAV,
// AIFF-C or Ogg file is and the readers do not read ("32-bit float WAV is
// not read", "µ-law AIFF-C is not read", "Opus in Ogg is not read"), what a
// damaged one lacks, else "not an audio file that can be read".
std::string DescribeAudioFileNotRead(const char* path);

// Copies `byteCount` bytes of samples from the file's position into a new
// temporary file "Import": whole frames of `channels` channels (the first
// two kept) of `sampleWidth` bits, turned from big-endian to host order
// unless `hostOrder`. Float samples only at 32 bits (else 0). Copying stops
// at a short read. The slot; -1 when the progress stopped it.
int16_t CopyAudioSamplesToTempFile(FILE* file, uint32_t byteCount, uint16_t sampleWidth, uint16_t channels,
                                   uint8_t hostOrder, uint8_t floatSamples);

// The RIFF/WAVE header of an open file: 1 with the "data" chunk's byte
// count, the rate, the width and the channel count, the file at the first
// sample; 0 for a file that is not an uncompressed WAV file.
int16_t ReadWavFileHeader(FILE* file, uint32_t* byteCount, uint32_t* rate, uint16_t* bits, uint16_t* channels);

// Messages of the readers: nobody is shown them in the player. Tests and
// the tools install a sink. Null: dropped.
using AudioImportMessageSink = void (*)(const char* text);
void SetAudioImportMessageSink(AudioImportMessageSink sink);
