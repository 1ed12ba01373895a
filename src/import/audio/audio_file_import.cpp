// Sections: the copier; WAV; AIFF; MPEG audio; Ogg Vorbis; the probe.
#include "import/audio/audio_file_import.h"

#include <sys/types.h>

#include <algorithm>
#include <initializer_list>
#include <cstring>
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

// Turns WAV, AIFF, MPEG and Ogg Vorbis files into raw samples in a temporary file, and hands back
// that file's slot with the rate, width and channel format. WAV and AIFF parse a header and pass
// the samples through one copier, while MPEG and Ogg decode straight into the slot. A result of 0
// means the reader does not take the file, a negative one that the import stopped. The probe tries
// the readers in turn and points gDamage at its own list meanwhile, so probes must not overlap. A
// refused file can then be described from its first bytes, without any state left by the readers.
AudioImportMessageSink gMessageSink = nullptr;
// The probe's list of what the file lacks; null outside a probe.
std::vector<std::string>* gDamage = nullptr;

void Tell(const char* text) {
  if (gMessageSink) gMessageSink(text);
}

// Does nothing outside a probe, so a reader can report a shortfall without knowing who called it.
void Damage(const std::string& text) {
  if (gDamage) gDamage->push_back(text);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Non-zero stops a long read.
int16_t Progress(int64_t position) {
  if (auto progress = FoundationHost().UpdateProgress) return progress(static_cast<int32_t>(position));
  return 0;
}

// A null pointer is skipped, so a caller may ask for only part of the format.
void SetOut(uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag, uint32_t r, uint8_t s, uint16_t b,
            uint8_t f) {
  if (rate) *rate = r;
  if (stereo) *stereo = s;
  if (bits) *bits = b;
  if (flag) *flag = f;
}

}  // namespace

// The sink stays in use until the next call replaces it; null makes Tell silent again.
void SetAudioImportMessageSink(AudioImportMessageSink sink) { gMessageSink = sink; }

// ---- The copier ----

int16_t CopyAudioSamplesToTempFile(FILE* file, uint32_t byteCount, uint16_t sampleWidth, uint16_t channels,
                                   uint8_t hostOrder, uint8_t floatSamples) {
  // Reading starts where the file stands, so the caller must have left it at the first sample.
  // Arguments that cannot be copied give 0, before a temporary file exists.
  if (!file || sampleWidth == 0 || sampleWidth > 32 || channels == 0) return 0;
  if (floatSamples && sampleWidth != 32) return 0;
  // The announced size is capped at 1 GiB before it is passed on, since a 32-bit header field can
  // claim nearly 4 GiB whatever the file holds.
  const int16_t slot = CreateTempFile("Import", std::min<int64_t>(byteCount, int64_t{1} << 30));
  if (slot < 1) return slot;
  // Odd widths take whole bytes: 12 bits give (12 + 7) / 8 = 2, and 24 bits give 3.
  const uint16_t bytesPerSample = static_cast<uint16_t>((sampleWidth + 7) / 8);
  const uint32_t frame = uint32_t{bytesPerSample} * channels;
  const uint32_t half = static_cast<uint32_t>(std::max(GetEnginePreferences().SampleIoBufferSize / 2, 1));
  // The buffer holds whole frames, so no sample is split between two reads. With half at 4096 and
  // a frame of 6 bytes, 4096 % 6 = 4 leaves 4092; a frame larger than half still gets room for
  // one.
  const uint32_t room = std::max(frame, half - half % frame);
  std::vector<uint8_t> buffer(room);
  uint32_t done = 0;
  while (done < byteCount) {
    const size_t want = std::min(room, byteCount - done);
    const size_t got = std::fread(buffer.data(), 1, want, file);
    // Bytes after the last whole frame are not written. As the buffer is a multiple of the frame,
    // this can only happen at the end of the data.
    const uint32_t whole = static_cast<uint32_t>(got - got % frame);
    if (!hostOrder) BigEndianSamplesToHost(buffer.data(), whole, sampleWidth);
    const uint32_t kept = KeepFirstTwoChannels(buffer.data(), whole, channels, bytesPerSample);
    if (WriteTempFile(buffer.data(), bytesPerSample, kept / bytesPerSample, slot) != kept / bytesPerSample) break;
    // Counts the bytes read from the file, not those kept: a file of more than two channels writes
    // fewer, but the comparison with byteCount is about the source.
    done += static_cast<uint32_t>(got);
    if (Progress(ftello(file)) != 0) {
      // A stopped copy leaves no temporary file behind, and its -1 tells the callers it apart from
      // a refusal, which is 0.
      TempDispose(slot);
      return -1;
    }
    if (got < want) break;  // the file ends before its header says
  }
  // A size of all ones is a writer's "unknown" (a stream never finished), not a promise.
  if (done < byteCount && byteCount != 0xFFFFFFFFu && byteCount != 0x7FFFFFFFu) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The file is cut short: it holds %.0f %% of the samples its header announces (%u of %u bytes); "
                  "the rest is left out",
                  100.0 * done / byteCount, done, byteCount);
    Damage(text);
  }
  return slot;
}

// ---- WAV ----

int16_t ReadWavFileHeader(FILE* file, uint32_t* byteCount, uint32_t* rate, uint16_t* bits, uint16_t* channels) {
  SoundParseResults parsed;
  // On failure none of the outputs is written. On success the file stays where the header parser
  // left it, and the PCM import copies from that very place, so nothing may move the file in
  // between.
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
    // WAV stores its samples little-endian, which the copier is told to take as host order, so no
    // bytes are swapped.
    slot = CopyAudioSamplesToTempFile(file, bytes, width, channels, 1, 0);
    // WAV samples of up to 8 bits are unsigned and wider ones signed, so a width of 8 gives a flag
    // of 0 and 16 gives 1.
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
  // Sent before the header's result is looked at, so the user hears of the compression whether or
  // not the header was accepted.
  if (format.compressed) Tell("This is a compressed AIFF Type C: Can't decompress this file");
  if (header == 1) {
    // The header's frames against the bytes the file holds of them.
    const int64_t announced = int64_t{format.frames} * format.channels * ((format.bits + 7) / 8);
    // For example, 1000 frames of 2 channels at 12 bits announce 1000 * 2 * 2 = 4000 bytes, and
    // 3000 present are reported as 75 %. The check belongs here because the copier is given only
    // the bytes present and would see nothing lacking.
    if (bytes < announced) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "The file is cut short: it holds %.0f %% of the samples its header announces (%u of %lld bytes); "
                    "the rest is left out",
                    100.0 * bytes / static_cast<double>(announced), bytes, static_cast<long long>(announced));
      Damage(text);
    }
    slot = CopyAudioSamplesToTempFile(file, bytes, format.bits, format.channels, format.littleEndian ? 1 : 0, 0);
    // AIFF keeps a sample in whole bytes, aligned to the top, so the width handed back is that of
    // the container: 12 becomes 16 and 20 becomes 24. The flag is 1 at every width, as AIFF
    // samples are signed even at 8 bits.
    const uint16_t width = static_cast<uint16_t>((format.bits + 7) / 8 * 8);
    if (slot != 0) SetOut(rate, stereo, bits, flag, format.rate, format.channels > 1 ? 1 : 0, width, 1);
  }
  std::fclose(file);
  return slot;
}

// ---- MPEG audio ----

namespace {

// Samples gathered before a write: each write of the temporary file asks
// where it stands, which costs more than a granule's copy.
constexpr size_t kMpegWriteSamples = 32 * 1152;

// The state the decoder's callback carries from block to block. ImportMpegAudioFile fills it by
// position, so the order of the fields must match that initializer.
struct MpegImport {
  int16_t slot;
  FILE* file;
  int32_t blocks = 0;
  // Stays set once a write falls short, so each later Flush fails too.
  bool shortWrite = false;
  std::vector<int16_t> pending;
  // The sample frames to leave out before the music, and the music's (-1: all).
  int64_t lead = 0;
  int64_t music = -1;
  int64_t seen = 0;  // sample frames decoded

  // An empty buffer counts as success. The importer must call this once more after decoding,
  // because the callback writes only when the threshold is reached.
  bool Flush() {
    if (!pending.empty() && WriteTempFile(pending.data(), 2, pending.size(), slot) != pending.size())
      shortWrite = true;
    pending.clear();
    return !shortWrite;
  }
};

// Called by the decoder with 576 interleaved frames at a time; a non-zero return ends the
// decoding.
int32_t AppendMpegBlock(const int16_t* block, int32_t channels, void* user) {
  auto* run = static_cast<MpegImport*>(user);
  // The part of the block's 576 frames that is music.
  const int64_t from = std::clamp<int64_t>(run->lead - run->seen, 0, 576);
  int64_t to = 576;
  // With lead 2257 and music 100, the block at seen = 1728 starts at 529 and keeps 47 frames; the
  // next, at 2304, ends at 2357 - 2304 = 53, which makes 100. Using `from` as the lower bound
  // gives later blocks an empty range instead of a negative one.
  if (run->music >= 0) to = std::clamp<int64_t>(run->lead + run->music - run->seen, from, 576);
  // Left-out frames count as well, since lead and music are measured from the first decoded frame.
  run->seen += 576;
  run->pending.insert(run->pending.end(), block + from * channels, block + to * channels);
  if (run->pending.size() >= kMpegWriteSamples && !run->Flush()) return 1;
  // The host is asked every 34 blocks, 34 * 576 = 19584 frames, or about 0.44 s of sound at 44100
  // Hz.
  if (++run->blocks % 34 == 0 && Progress(ftello(run->file)) != 0) return 1;
  return 0;
}

}  // namespace

namespace {

// A Layer III frame header of MPEG-1 or MPEG-2 (not 2.5): its length, else
// 0. A free-format frame (no bitrate) is `freeLength` long and its padding.
int32_t Mp3HeaderLength(const uint8_t* h, int32_t freeLength = 0, bool* mono = nullptr) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int32_t version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
  // In the header's codes layer 1 is Layer III, version 3 is MPEG-1 and version 2 is MPEG-2.
  // Bitrate index 15 and rate index 3 are invalid, and refusing them also weeds out chance matches
  // in other data.
  if (layer != 1 || (version != 3 && version != 2) || (h[2] >> 4) == 15 || ((h[2] >> 2) & 3) == 3) return 0;
  if (mono) *mono = (h[3] >> 6) == 3;
  // Bitrate index 0 says nothing of the length, so without a measured freeLength the answer is 0.
  // With 626 measured, a padded frame gives 627.
  if ((h[2] >> 4) == 0) return freeLength > 0 ? freeLength + ((h[2] >> 1) & 1) : 0;
  return Mp3FrameLength(version == 3 ? 1 : 0, h[2] >> 4, (h[2] >> 2) & 3, (h[2] >> 1) & 1);
}

}  // namespace

// Finds the first real frame, reads the encoder's information frame if there is one, then walks
// frame by frame to the end. The file is left at no particular place, so the caller must seek
// before decoding.
Mp3Cut FindMp3Cut(FILE* file) {
  Mp3Cut cut;
  if (!file || fseeko(file, 0, SEEK_END) != 0) return cut;
  const off_t size = ftello(file);
  // Reads at an absolute place and refuses a range that passes the end, so a true result means all
  // n bytes are there.
  auto read = [&](off_t at, uint8_t* into, size_t n) {
    return at >= 0 && at + static_cast<off_t>(n) <= size && fseeko(file, at, SEEK_SET) == 0 &&
           std::fread(into, 1, n, file) == n;
  };
  uint8_t h[64];
  off_t at = 0;
  // An ID3v2 tag first: ten bytes, its size in seven bits a byte, a footer of ten more.
  if (read(0, h, 10) && std::memcmp(h, "ID3", 3) == 0)
    at = 10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F)) + (h[5] & 0x10 ? 10 : 0);
  // The first header that a second follows (or the end), within the first 64 KB.
  const off_t searchEnd = std::min<off_t>(size, at + 65536);
  // Measuring a free-format candidate can take some four thousand small reads, so only 16
  // candidates are measured.
  int32_t length = 0, freeLength = 0, freeTries = 16;
  for (; at + 4 <= searchEnd; ++at) {
    if (!read(at, h, 4)) continue;
    // Free format: the frames are as long as the distance to the next header of the same stream.
    if (freeLength == 0 && freeTries > 0 && Mp3HeaderLength(h, 1) != 0 && (h[2] >> 4) == 0) {
      --freeTries;
      uint8_t next[4];
      // The next header must agree in its first two bytes and in the third apart from the padding
      // bit (0x02), which may differ from frame to frame.
      for (off_t d = 24; d < 4096 && at + d + 4 <= size; ++d)
        if (read(at + d, next, 4) && next[0] == h[0] && next[1] == h[1] && (next[2] & 0xFD) == (h[2] & 0xFD)) {
          // This frame's own padding is taken off, so that Mp3HeaderLength can add each frame's
          // own: a distance of 627 from a padded frame stores 626.
          freeLength = static_cast<int32_t>(d) - ((h[2] >> 1) & 1);
          break;
        }
    }
    if ((length = Mp3HeaderLength(h, freeLength)) == 0) continue;
    uint8_t next[4];
    // A lone match may be chance, so it counts only when another header stands right after it or
    // the frame reaches the end of the file.
    if (at + length >= size || (read(at + length, next, 4) && Mp3HeaderLength(next, freeLength) != 0)) break;
  }
  // The position is tested as well, because length may still hold the value of a candidate that
  // was turned down.
  if (at + 4 > searchEnd || length == 0) return cut;
  // The first frame may be the encoder's "Xing" or "Info" frame: its count of frames.
  bool mono = false;
  if (read(at, h, sizeof h)) {
    Mp3HeaderLength(h, freeLength, &mono);
    const bool one = (h[1] >> 3 & 3) == 3;
    // The tag follows the 4-byte header, a 2-byte checksum when the protection bit is 0, and the
    // side information. MPEG-1 stereo without a checksum gives 4 + 32 = 36.
    const size_t side = 4 + (h[1] & 1 ? 0 : 2) + (one ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (side + 12 <= sizeof h && (std::memcmp(h + side, "Xing", 4) == 0 || std::memcmp(h + side, "Info", 4) == 0)) {
      const uint32_t flags = uint32_t{h[side + 4]} << 24 | h[side + 5] << 16 | h[side + 6] << 8 | h[side + 7];
      if (flags & 1)
        cut.framesAnnounced = uint32_t{h[side + 8]} << 24 | h[side + 9] << 16 | h[side + 10] << 8 | h[side + 11];
      const int64_t perFrame = one ? 1152 : 576;
      // The information frame itself decodes to a whole frame that is no music, so it is left out
      // even without a LAME tag.
      cut.leadSamples = perFrame;
      // The LAME tag after the fields the flags announce: the encoder's
      // delay and padding, 12 bits each, 21 bytes into it.
      const off_t tag = at + static_cast<off_t>(side) + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) +
                        (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
      uint8_t lame[24];
      if (read(tag, lame, sizeof lame) && (std::memcmp(lame, "LAME", 4) == 0 || std::memcmp(lame, "Lavc", 4) == 0 ||
                                           std::memcmp(lame, "Lavf", 4) == 0)) {
        // The two values share the middle byte: 0x24 0x03 0xE8 gives a delay of 0x240 = 576 and a
        // padding of 0x3E8 = 1000.
        const int64_t delay = lame[21] << 4 | lame[22] >> 4, padding = (lame[22] & 15) << 8 | lame[23];
        // 529 is the usual delay of a Layer III decoder, added to the encoder's own. With a delay
        // of 576 in MPEG-1 the lead is 1152 + 576 + 529 = 2257.
        cut.leadSamples += delay + 529;
        // Keeps the length of the music above zero. 100 frames of 1152 with delay 576 and padding
        // 1000 leave 115200 - 1576 = 113624.
        if (cut.framesAnnounced > 0 && cut.framesAnnounced * perFrame > delay + padding)
          cut.musicSamples = cut.framesAnnounced * perFrame - delay - padding;
      }
      // Steps over the information frame, so framesFound counts only the frames after it.
      at += length;
    }
  }
  while (at + 4 <= size) {
    if (!read(at, h, 4) || (length = Mp3HeaderLength(h, freeLength)) == 0) break;  // a tag, junk, or another layer
    if (at + length > size) {
      cut.missingBytes = at + length - size;
      break;
    }
    ++cut.framesFound;
    at += length;
  }
  // The file ends on a frame's edge but holds fewer frames than announced. The 1 only marks it as
  // cut: the importer then reports the counts of frames, not the bytes. A walk stopped earlier by
  // a tag or junk is not marked.
  if (cut.missingBytes == 0 && cut.framesAnnounced > cut.framesFound && at + 4 > size) cut.missingBytes = 1;
  return cut;
}

namespace {

enum class HeadMark { kNone, kMpeg, kOgg };

// What the first bytes say: an ID3 tag or a Layer III frame header, an Ogg page.
HeadMark MarkOfFile(const char* path) {
  FILE* file = OpenFileConverted(path, "rb");
  if (!file) return HeadMark::kNone;
  uint8_t h[4] = {};
  const size_t n = std::fread(h, 1, sizeof h, file);
  std::fclose(file);
  if (n == 4 && std::memcmp(h, "OggS", 4) == 0) return HeadMark::kOgg;
  if (n >= 3 && std::memcmp(h, "ID3", 3) == 0) return HeadMark::kMpeg;
  // The second call passes a made-up free length of 1, because a free-format header would
  // otherwise give 0 and go unrecognised.
  if (n == 4 && (Mp3HeaderLength(h) != 0 || Mp3HeaderLength(h, 1) != 0)) return HeadMark::kMpeg;
  return HeadMark::kNone;
}

// A reader takes a file its first bytes call its own, or one its name
// calls its own that carries no other reader's mark (a stream with junk
// before its first frame or page).
bool ForThisReader(const char* path, HeadMark mine, std::initializer_list<const char*> names) {
  const HeadMark mark = MarkOfFile(path);
  // A mark outweighs the name: an Ogg stream named .mp3 is refused by the MPEG reader and taken by
  // the Ogg one.
  if (mark != HeadMark::kNone) return mark == mine;
  for (const char* ext : names)
    if (EndsWithExtension(path, ext)) return true;
  return false;
}

}  // namespace

int16_t ImportMpegAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag) {
  if (!path || !ForThisReader(path, HeadMark::kMpeg, {"MP3", "MPGA", "MPG", "MP2"})) return 0;
  FILE* file = OpenFileConverted(path, "rb");
  if (!file) return 0;
  int16_t slot = CreateTempFile("MP3", 0);
  if (slot >= 1) {
    // The encoder's frame and delay are left out, as its padding at the end.
    const Mp3Cut cut = FindMp3Cut(file);
    MpegImport run{slot, file, 0, false, {}, cut.leadSamples, cut.musicSamples, 0};
    // The extra 1152 is one stereo block, 576 * 2. The callback flushes only after adding a block,
    // so the buffer can pass the threshold by less than that and need not grow.
    run.pending.reserve(kMpegWriteSamples + 1152);
    int32_t hz = 0;
    int16_t twoChannels = 0;
    // The search for the cut moved the file, so it goes back to the start first. The last Flush
    // writes what stayed below the threshold, and the format is handed out only once that has
    // succeeded.
    if (fseeko(file, 0, SEEK_SET) == 0 && RunMp3FromFile(file, AppendMpegBlock, &run, &hz, &twoChannels) == 0 &&
        run.Flush()) {
      SetOut(rate, stereo, bits, flag, static_cast<uint32_t>(hz), twoChannels ? 1 : 0, 16, 1);
      if (cut.missingBytes > 0) {
        char text[200];
        if (cut.framesAnnounced > cut.framesFound)
          std::snprintf(text, sizeof text,
                        "The file is cut short: it holds %lld of the %lld frames its header announces (%.0f %%); the "
                        "rest is left out",
                        static_cast<long long>(cut.framesFound), static_cast<long long>(cut.framesAnnounced),
                        100.0 * static_cast<double>(cut.framesFound) / static_cast<double>(cut.framesAnnounced));
        else
          std::snprintf(text, sizeof text,
                        "The file is cut short: it ends inside a frame, %lld bytes before the frame's end, after %s "
                        "of sound",
                        static_cast<long long>(cut.missingBytes),
                        Seconds(static_cast<double>(run.blocks) * 576 / std::max(hz, 1)).c_str());
        Damage(text);
      }
    } else {
      TempDispose(slot);
      // A failed decode, a short write and a stop by the host all end here as -1, which keeps the
      // probe from trying the next reader.
      slot = -1;
    }
  }
  std::fclose(file);
  return slot;
}

// ---- Ogg Vorbis ----

int16_t ImportOggFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag) {
  if (!path || !ForThisReader(path, HeadMark::kOgg, {"ogg", "oga"})) return 0;
  FILE* file = OpenFileConverted(path, "rb");
  if (!file) return 0;
  int16_t slot = CreateTempFile("Ogg", 0);
  if (slot >= 1) {
    uint32_t hz = 0;
    uint8_t twoChannels = 0, recognised = 0;
    uint16_t width = 0;
    bool cutShort = false;
    if (DecodeOggVorbisFile(file, slot, &hz, &twoChannels, &width, &recognised, &cutShort)) {
      SetOut(rate, stereo, bits, flag, hz, twoChannels, width, recognised);
      if (cutShort) {
        // Two bytes a sample: 352800 bytes in stereo are 88200 frames, which at 44100 Hz reads
        // "2.0 s".
        const int64_t frames = GetTempFileSize(slot) / 2 / (twoChannels ? 2 : 1);
        Damage("The file is cut short: it ends before its last page, after " +
               Seconds(static_cast<double>(frames) / std::max<uint32_t>(hz, 1)) + " of sound; the rest is left out");
      }
    } else {
      TempDispose(slot);
      slot = 0;
    }
  }
  std::fclose(file);
  return slot;
}

// ---- The probe ----

int16_t ProbeAudioFile(const char* path, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* signedFlag,
                       std::vector<std::string>* damage) {
  using Reader = int16_t (*)(const char*, uint32_t*, uint8_t*, uint16_t*, uint8_t*);
  std::vector<std::string> found;
  // Points at a local list, so it must be set back to null before the function returns.
  gDamage = &found;
  int16_t result = 0;
  for (Reader reader : {ImportPcmAudioFile, ImportAiffFile, ImportMpegAudioFile, ImportOggFile}) {
    // A reader may report damage and still refuse the file; its words must not be laid to the next
    // one.
    found.clear();
    const int16_t slot = reader(path, rate, stereo, bits, signedFlag);
    if (slot != 0) {
      // Any non-zero result ends the search, but a negative one reaches the caller as 0, so a
      // positive result is a slot the caller can use.
      result = slot > 0 ? slot : 0;
      break;
    }
  }
  gDamage = nullptr;
  if (damage && result > 0) damage->insert(damage->end(), found.begin(), found.end());
  return result;
}

// ---- The refusal ----

namespace {

// These four build the number byte by byte, so neither the host's byte order nor the pointer's
// alignment matters.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The body's first bytes of the first chunk named `id` among a RIFF or
// FORM file's chunks (from byte 12), at most `want`; empty when there is
// none. The walk stops at the file's end, whatever the sizes say.
std::vector<uint8_t> FindChunk(FILE* file, const char* id, bool bigEndian, size_t want) {
  if (fseeko(file, 0, SEEK_END) != 0) return {};
  const off_t size = ftello(file);
  off_t at = 12;
  for (int32_t chunks = 0; chunks < 4096 && at + 8 <= size; ++chunks) {
    uint8_t head[8];
    if (fseeko(file, at, SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) return {};
    const uint32_t length = bigEndian ? Be32(head + 4) : Le32(head + 4);
    if (std::memcmp(head, id, 4) == 0) {
      // The length comes from the file and may be huge, so the buffer is bounded by what the
      // caller wants.
      std::vector<uint8_t> body(std::min<size_t>(want, length));
      // Shrunk to what was really read, so callers must check the size before they use an offset.
      body.resize(std::fread(body.data(), 1, body.size(), file));
      return body;
    }
    // Chunks are padded to an even length: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<off_t>(length) + (length & 1);
  }
  return {};
}

std::string WavKind(uint16_t tag, uint16_t bits) {
  switch (tag) {
    case 1: return std::to_string(bits) + "-bit integer WAV";
    case 2: return "MS ADPCM WAV";
    case 3: return std::to_string(bits) + "-bit float WAV";
    case 6: return "A-law WAV";
    case 7: return "\u00b5-law WAV";
    case 0x11: return "IMA ADPCM WAV";
    case 0x31: return "GSM 6.10 WAV";
    case 0x50: return "MPEG audio WAV";
    case 0x55: return "MPEG Layer III WAV";
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "WAV of format 0x%04X", tag);
      return text;
    }
  }
}

std::string AifcKind(const uint8_t* type) {
  auto is = [&](const char* a, const char* b) { return std::memcmp(type, a, 4) == 0 || std::memcmp(type, b, 4) == 0; };
  if (is("fl32", "FL32")) return "32-bit float AIFF-C";
  if (is("fl64", "FL64")) return "64-bit float AIFF-C";
  if (is("alaw", "ALAW")) return "A-law AIFF-C";
  if (is("ulaw", "ULAW")) return "\u00b5-law AIFF-C";
  if (is("ima4", "IMA4")) return "IMA ADPCM AIFF-C";
  std::string name;
  // The four bytes go into a message, so those outside printable ASCII are shown as question
  // marks.
  for (int i = 0; i < 4; ++i) name += type[i] >= 0x20 && type[i] < 0x7F ? static_cast<char>(type[i]) : '?';
  return "AIFF-C compressed as \"" + name + "\"";
}

}  // namespace

std::string DescribeAudioFileNotRead(const char* path) {
  const std::string plain = "not an audio file that can be read";
  FILE* file = path ? OpenFileConverted(path, "rb") : nullptr;
  if (!file) return plain;
  uint8_t h[64] = {};
  const size_t n = std::fread(h, 1, sizeof h, file);
  std::string kind;
  bool notRead = false;
  if (n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
    // 26 bytes reach just past the first two bytes of the subformat, which stand at offset 24 in
    // the extensible form.
    const std::vector<uint8_t> fmt = FindChunk(file, "fmt ", false, 26);
    if (fmt.size() < 16) {
      kind = "a WAV file without a whole format chunk";
    } else {
      uint16_t tag = Le16(fmt.data());
      // The extensible format names its own in its subformat's first two bytes.
      if (tag == 0xFFFE && fmt.size() >= 26) tag = Le16(fmt.data() + 24);
      const uint16_t bits = Le16(fmt.data() + 14);
      // Integer samples of an impossible width are named too, so 64 bits give "64-bit integer WAV
      // is not read".
      if (tag != 1 || bits == 0 || bits > 32) {
        kind = WavKind(tag, bits);
        notRead = true;
      } else if (Le16(fmt.data() + 2) == 0 || Le32(fmt.data() + 4) == 0) {
        kind = "a WAV file without channels or rate";
      } else {
        // Reached by elimination: the format chunk holds up, so the samples are what is lacking.
        kind = "a WAV file without samples";
      }
    }
  } else if (n >= 12 && std::memcmp(h, "FORM", 4) == 0 && std::memcmp(h + 8, "AIFC", 4) == 0) {
    // 22 bytes are the 18 of the plain format and the four letters of the compression type. "NONE"
    // and "sowt" are uncompressed, so such a file is judged by its structure below.
    const std::vector<uint8_t> comm = FindChunk(file, "COMM", true, 22);
    if (comm.size() >= 22 && std::memcmp(comm.data() + 18, "NONE", 4) != 0 &&
        std::memcmp(comm.data() + 18, "sowt", 4) != 0) {
      kind = AifcKind(comm.data() + 18);
      notRead = true;
    } else if (comm.size() < 18)
      kind = "an AIFF-C file without a whole format chunk";
    else if (Be16(comm.data()) == 0)
      kind = "an AIFF-C file without channels";
    else
      kind = "an AIFF-C file without samples";
  } else if (n >= 12 && std::memcmp(h, "FORM", 4) == 0 && std::memcmp(h + 8, "AIFF", 4) == 0) {
    kind = "an AIFF file without a format or samples that can be read";
  } else if (n >= 36 && std::memcmp(h, "OggS", 4) == 0) {
    // The first page's first packet names the codec.
    const uint8_t* packet = h + 27 + h[26];
    // Nothing is left when a long segment table pushes the packet past the bytes read; no mark
    // then matches, and the stream counts as one of no known codec.
    const size_t left = packet < h + n ? static_cast<size_t>(h + n - packet) : 0;
    auto starts = [&](const char* mark, size_t length) { return left >= length && std::memcmp(packet, mark, length) == 0; };
    // Holds for the named codecs; the last two branches take it back, because they describe the
    // stream instead of naming a kind.
    notRead = true;
    if (starts("OpusHead", 8)) kind = "Opus in Ogg";
    else if (starts("\x7f" "FLAC", 5)) kind = "FLAC in Ogg";
    else if (starts("Speex   ", 8)) kind = "Speex in Ogg";
    else if (starts("\x80theora", 7)) kind = "Theora video in Ogg";
    else if (!starts("\x01vorbis", 7)) kind = "an Ogg stream of no codec that is read", notRead = false;
    else kind = "an Ogg Vorbis stream that cannot be decoded", notRead = false;
  }
  std::fclose(file);
  if (kind.empty()) return plain;
  // A kind ("32-bit float WAV") is not read; a damaged file is described.
  return notRead ? kind + " is not read" : kind;
}
