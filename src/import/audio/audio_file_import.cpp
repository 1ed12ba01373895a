// Sections: the copier; WAV; AIFF; MPEG audio; Ogg Vorbis; the probe.
#include "import/audio/audio_file_import.h"

#include <algorithm>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/temp_files.h"
#include "foundation/host/host_procs.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/mp3_decoder.h"
#include "synth/samples/ogg_vorbis_decoder.h"
#include "synth/samples/sound_file_readers.h"

namespace {

AudioImportMessageSink gMessageSink = nullptr;

void Tell(const char* text) {
  if (gMessageSink) gMessageSink(text);
}

// Non-zero stops a long read.
int16_t Progress(int64_t position) {
  if (auto progress = FoundationHost().UpdateProgress) return progress(static_cast<int32_t>(position));
  return 0;
}

void SetOut(uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag, uint32_t r, uint8_t s, uint16_t b,
            uint8_t f) {
  if (rate) *rate = r;
  if (stereo) *stereo = s;
  if (bits) *bits = b;
  if (flag) *flag = f;
}

}  // namespace

void SetAudioImportMessageSink(AudioImportMessageSink sink) { gMessageSink = sink; }

// ---- The copier ----

int16_t CopyAudioSamplesToTempFile(FILE* file, uint32_t byteCount, uint16_t sampleWidth, uint16_t channels,
                                   uint8_t hostOrder, uint8_t floatSamples) {
  if (!file || sampleWidth == 0 || sampleWidth > 32 || channels == 0) return 0;
  if (floatSamples && sampleWidth != 32) return 0;
  const int16_t slot = CreateTempFile("Import", std::min<int64_t>(byteCount, int64_t{1} << 30));
  if (slot < 1) return slot;
  const uint16_t bytesPerSample = static_cast<uint16_t>((sampleWidth + 7) / 8);
  const uint32_t frame = uint32_t{bytesPerSample} * channels;
  const uint32_t half = static_cast<uint32_t>(std::max(GetEnginePreferences().SampleIoBufferSize / 2, 1));
  const uint32_t room = std::max(frame, half - half % frame);
  std::vector<uint8_t> buffer(room);
  for (uint32_t done = 0; done < byteCount;) {
    const size_t want = std::min(room, byteCount - done);
    const size_t got = std::fread(buffer.data(), 1, want, file);
    const uint32_t whole = static_cast<uint32_t>(got - got % frame);
    if (!hostOrder) BigEndianSamplesToHost(buffer.data(), whole, sampleWidth);
    const uint32_t kept = KeepFirstTwoChannels(buffer.data(), whole, channels, bytesPerSample);
    if (WriteTempFile(buffer.data(), bytesPerSample, kept / bytesPerSample, slot) != kept / bytesPerSample) break;
    done += static_cast<uint32_t>(got);
    if (Progress(ftello(file)) != 0) {
      TempDispose(slot);
      return -1;
    }
    if (got < want) break;  // the file ends before its header says
  }
  return slot;
}

// ---- WAV ----

int16_t ReadWavFileHeader(FILE* file, uint32_t* byteCount, uint32_t* rate, uint16_t* bits, uint16_t* channels) {
  SoundParseResults parsed;
  if (!file || !ReadWavHeader(file, &parsed)) return 0;
  if (byteCount) *byteCount = parsed.dataSize;
  if (rate) *rate = parsed.rate;
  if (bits) *bits = parsed.bits;
  if (channels) *channels = parsed.channels;
  return 1;
}

int16_t ImportPcmAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag) {
  FILE* file = path ? OpenFileConverted(path, "rb") : nullptr;
  if (!file) return 0;
  uint32_t bytes = 0, hz = 0;
  uint16_t width = 0, channels = 0;
  int16_t slot = 0;
  if (ReadWavFileHeader(file, &bytes, &hz, &width, &channels)) {
    slot = CopyAudioSamplesToTempFile(file, bytes, width, channels, 1, 0);
    if (slot != 0) SetOut(rate, stereo, bits, flag, hz, channels > 1 ? 1 : 0, width, width > 8 ? 1 : 0);
  }
  std::fclose(file);
  return slot;
}

// ---- AIFF ----

int16_t ImportAiffFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag) {
  FILE* file = path ? OpenFileConverted(path, "rb") : nullptr;
  if (!file) return 0;
  AiffFormat format;
  uint32_t bytes = 0;
  int16_t slot = 0;
  const int16_t header = ReadAiffHeader(file, &format, &bytes);
  if (format.compressed) Tell("This is a compressed AIFF Type C: Can't decompress this file");
  if (header == 1) {
    slot = CopyAudioSamplesToTempFile(file, bytes, format.bits, format.channels, format.littleEndian ? 1 : 0, 0);
    const uint16_t width = static_cast<uint16_t>((format.bits + 7) / 8 * 8);
    if (slot != 0) SetOut(rate, stereo, bits, flag, format.rate, format.channels > 1 ? 1 : 0, width, 1);
  }
  std::fclose(file);
  return slot;
}

// ---- MPEG audio ----

namespace {

struct MpegImport {
  int16_t slot;
  FILE* file;
  int32_t blocks = 0;
  bool shortWrite = false;
};

int32_t AppendMpegBlock(const int16_t* block, int32_t channels, void* user) {
  auto* run = static_cast<MpegImport*>(user);
  const size_t n = 576 * static_cast<size_t>(channels);
  if (WriteTempFile(block, 2, n, run->slot) != n) {
    run->shortWrite = true;
    return 1;
  }
  if (++run->blocks % 34 == 0 && Progress(ftello(run->file)) != 0) return 1;
  return 0;
}

}  // namespace

int16_t ImportMpegAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag) {
  if (!path) return 0;
  bool named = false;
  for (const char* ext : {"MP3", "MPGA", "MPG", "MP2"}) named = named || EndsWithExtension(path, ext);
  if (!named) return 0;
  FILE* file = OpenFileConverted(path, "rb");
  if (!file) return 0;
  int16_t slot = CreateTempFile("MP3", 0);
  if (slot >= 1) {
    MpegImport run{slot, file};
    int32_t hz = 0;
    int16_t twoChannels = 0;
    if (RunMp3FromFile(file, AppendMpegBlock, &run, &hz, &twoChannels) == 0 && !run.shortWrite) {
      SetOut(rate, stereo, bits, flag, static_cast<uint32_t>(hz), twoChannels ? 1 : 0, 16, 1);
    } else {
      TempDispose(slot);
      slot = -1;
    }
  }
  std::fclose(file);
  return slot;
}

// ---- Ogg Vorbis ----

int16_t ImportOggFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag) {
  if (!path || !EndsWithExtension(path, "ogg")) return 0;
  FILE* file = OpenFileConverted(path, "rb");
  if (!file) return 0;
  int16_t slot = CreateTempFile("Ogg", 0);
  if (slot >= 1) {
    uint32_t hz = 0;
    uint8_t twoChannels = 0, recognised = 0;
    uint16_t width = 0;
    if (DecodeOggVorbisFile(file, slot, &hz, &twoChannels, &width, &recognised)) {
      SetOut(rate, stereo, bits, flag, hz, twoChannels, width, recognised);
    } else {
      TempDispose(slot);
      slot = 0;
    }
  }
  std::fclose(file);
  return slot;
}

// ---- The probe ----

int16_t ProbeAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* signedFlag) {
  using Reader = int16_t (*)(const char*, uint32_t*, uint8_t*, uint16_t*, uint8_t*);
  for (Reader reader : {ImportPcmAudioFile, ImportAiffFile, ImportMpegAudioFile, ImportOggFile}) {
    const int16_t slot = reader(path, rate, stereo, bits, signedFlag);
    if (slot > 0) return slot;
    if (slot < 0) return 0;
  }
  return 0;
}
