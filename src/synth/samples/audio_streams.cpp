#include "synth/samples/audio_streams.h"

#include <algorithm>
#include <cstring>

#include "foundation/files/temp_files.h"
#include "foundation/host/error_report.h"
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/time/measure_table.h"
#include "synth/samples/pcm_samples.h"

namespace {

constexpr int32_t kMaxFluxRecords = 32767;  // record 0 and ids 1..32766
constexpr int32_t kSeekError = -36;         // the classic I/O error

Handle FluxTable = nullptr;  // FluxRecords, tag 'flux'
int16_t gFluxCount = 0;       // records, record 0 included
int32_t gFirstFree = 1;       // no record below it is free

constexpr int32_t kMinStreamRate = 100;  // Hz; below, a chunk would hold no sample

bool ValidBits(int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

FluxRecord* RecordOf(int32_t id) {
  if (!FluxTable || id <= 0 || id >= gFluxCount) return nullptr;
  FluxRecord* r = reinterpret_cast<FluxRecord*>(*FluxTable) + id;
  return r->used ? r : nullptr;
}

int32_t BytesOf(const FluxRecord* r) { return r->bits / 8; }

uint8_t* MemoryAt(const FluxRecord* r, int32_t position) {
  return reinterpret_cast<uint8_t*>(*r->memory) + static_cast<int64_t>(position) * BytesOf(r);
}

bool FitsInHandle(int64_t samples, int32_t bytes) { return samples >= 0 && samples * bytes <= INT32_MAX; }

// Grows the stream when position + n passes its length.
bool GrowFor(int32_t id, FluxRecord* r, int32_t n) {
  const int64_t end = static_cast<int64_t>(r->position) + n;
  if (end <= r->length) return true;
  if (!FitsInHandle(end, BytesOf(r))) return false;
  return SetFluxLength(id, static_cast<int32_t>(end)) != 0;
}

// The stream's file at its position (the file keeps its own position).
bool SeekFile(const FluxRecord* r) {
  return SeekTempFile(r->tempSlot, static_cast<int64_t>(r->position) * BytesOf(r)) == 0;
}

// Sets the position and moves a file stream's file there whatever the
// position was (the storage under the record changed).
void PlaceAt(FluxRecord* r, int32_t position) {
  r->position = position;
  if (r->inMemory || SeekFile(r)) return;
  r->position = 0;
  SeekFile(r);
}

// Writes n samples already in the stream's format at the position; false on
// a short file write.
bool WriteRaw(FluxRecord* r, const void* bytes, int32_t n) {
  const auto size = static_cast<size_t>(n) * BytesOf(r);
  if (r->inMemory) {
    std::memcpy(MemoryAt(r, r->position), bytes, size);
    return true;
  }
  return SeekFile(r) && WriteTempFile(bytes, 1, size, r->tempSlot) == size;
}

}  // namespace

EnginePreferences& GetEnginePreferences() {
  static EnginePreferences preferences;
  return preferences;
}

int32_t SetHandleSizeQuietly(Handle handle, int32_t size) {
  if (!handle || size < 0) return 0;
  SetHandleSize(handle, size);
  return MemError() == noErr && GetHandleSize(handle) == size ? 1 : 0;
}

int32_t CreateFlux(const char* label, int32_t length, int32_t storageMode, int32_t rate, int32_t bits) {
  if (!ValidBits(bits) || length < 0 || !FitsInHandle(length, bits / 8)) return 0;
  if (!FluxTable) {
    FluxTable = NewHandleClearTagged(static_cast<int32_t>(sizeof(FluxRecord)), MakeTag("flux"));
    if (!FluxTable) return 0;
    gFluxCount = 1;
  }
  int32_t id = std::max<int32_t>(1, gFirstFree);
  while (id < gFluxCount && reinterpret_cast<FluxRecord*>(*FluxTable)[id].used) ++id;
  if (id == gFluxCount) {
    // Ids are 16-bit: past 32766 streams the creation fails.
    if (gFluxCount >= kMaxFluxRecords) return 0;
    // The table holds one more record; its handle grows in blocks.
    const auto needed = static_cast<int32_t>((gFluxCount + 1) * sizeof(FluxRecord));
    if (GetHandleSize(FluxTable) < needed) {
      const int32_t records = std::min<int32_t>(kMaxFluxRecords, std::max<int32_t>(gFluxCount * 2, 16));
      if (!SetHandleSizeQuietly(FluxTable, static_cast<int32_t>(records * sizeof(FluxRecord))) &&
          !SetHandleSizeQuietly(FluxTable, needed))
        return 0;
    }
    reinterpret_cast<FluxRecord*>(*FluxTable)[gFluxCount] = FluxRecord{};
    ++gFluxCount;
  }
  FluxRecord record{};
  record.used = 1;
  record.rate = rate;
  record.bits = static_cast<int16_t>(bits);
  const int64_t bytes = static_cast<int64_t>(length) * (bits / 8);
  if (storageMode == 1 &&
      static_cast<int64_t>(GetAvailableMemory()) - 10 * static_cast<int64_t>(GetEnginePreferences().SampleIoBufferSize) >
          bytes) {
    record.memory = NewTempHandle(static_cast<int32_t>(bytes));
    if (record.memory) {
      record.inMemory = 1;
      record.length = length;
    }
  }
  if (!record.inMemory) {
    record.tempSlot = CreateTempFile(label ? label : "", bytes);
    if (record.tempSlot == 0) return 0;
    // A file stream starts empty and grows as it is written.
  }
  reinterpret_cast<FluxRecord*>(*FluxTable)[id] = record;
  gFirstFree = id + 1;
  return id;
}

int32_t DisposeFlux(int32_t id) {
  FluxRecord* r = RecordOf(id);
  if (!r) return 1;
  if (r->inMemory) {
    DisposeHandle(r->memory);
  } else {
    TempDispose(r->tempSlot);
  }
  *r = FluxRecord{};
  gFirstFree = std::min(gFirstFree, id);
  return 1;
}

int32_t GetFluxRate(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  return r ? r->rate : 0;
}

int32_t GetFluxBits(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  return r ? r->bits : 0;
}

int32_t GetFluxLength(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  return r ? r->length : 0;
}

int32_t GetFluxPosition(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  return r ? r->position : 0;
}

int32_t GetFluxBytesPerSample(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  return r ? BytesOf(r) : 0;
}

int32_t SeekFlux(int32_t id, int32_t position) {
  FluxRecord* r = RecordOf(id);
  if (!r) return 0;
  if (position < 0) return paramErr;
  if (position == r->position) return 0;
  if (!r->inMemory && SeekTempFile(r->tempSlot, static_cast<int64_t>(position) * BytesOf(r)) != 0) return kSeekError;
  r->position = position;
  return 0;
}

int32_t ReadFlux(void* buffer, int32_t n, int32_t id) {
  FluxRecord* r = RecordOf(id);
  if (!r || !buffer || n <= 0) return 0;
  const int32_t bytes = BytesOf(r);
  const int64_t available = std::clamp<int64_t>(static_cast<int64_t>(r->length) - r->position, 0, n);
  if (available < n) std::memset(buffer, 0, static_cast<size_t>(n) * bytes);
  if (available > 0) {
    const auto size = static_cast<size_t>(available) * bytes;
    if (r->inMemory) {
      std::memcpy(buffer, MemoryAt(r, r->position), size);
    } else if (!SeekFile(r) || ReadTempFile(buffer, 1, size, r->tempSlot) != size) {
      Collapse("%s", "ReadFlux:read error");
    }
  }
  r->position = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r->position) + n, INT32_MAX));
  return n;
}

int32_t ReadFlux32b(int32_t* buffer, int32_t n, int32_t id) {
  const int32_t bits = GetFluxBits(id);
  if (ReadFlux(buffer, n, id) != n) return 0;
  if (bits < 32) {
    // From the last sample back, so that no sample is overwritten unread.
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    const int32_t size = bits / 8;
    for (int32_t i = n - 1; i >= 0; --i) buffer[i] = ReadPcmSample(bytes + static_cast<int64_t>(i) * size, bits, -1);
  }
  return n;
}

int32_t WriteFluxNatif(const void* buffer, int32_t n, int32_t id) {
  FluxRecord* r = RecordOf(id);
  if (!r || !buffer || n <= 0 || !GrowFor(id, r, n)) return 0;
  r = RecordOf(id);  // the record is where it was, but the stream may have moved into a file
  if (!WriteRaw(r, buffer, n)) Collapse("%s", "WriteFluxNatif:write error");
  r->position += n;
  return n;
}

int32_t WriteFlux32b(const int32_t* buffer, int32_t n, int32_t id) {
  FluxRecord* r = RecordOf(id);
  if (!r || !buffer || n <= 0) return 0;
  if (r->bits == 32) return WriteFluxNatif(buffer, n, id);
  if (!GrowFor(id, r, n)) return 0;
  r = RecordOf(id);
  const int32_t bits = r->bits;
  const int32_t size = bits / 8;
  if (n > 9) {
    Ptr converted = NewPtrTagged(n * size, MakeTag("tmpf"));
    if (!converted) return 0;
    for (int32_t i = 0; i < n; ++i) WritePcmSample(buffer[i], bits, converted + static_cast<int64_t>(i) * size, -1);
    if (WriteRaw(r, converted, n)) {
      r->position += n;
    } else {
      Collapse("%s", "WriteFlux32b:write error");
    }
    DisposePtr(converted);
    return n;
  }
  for (int32_t i = 0; i < n; ++i) {
    uint8_t one[4];
    WritePcmSample(buffer[i], bits, one, -1);
    if (!WriteRaw(r, one, 1)) {
      Collapse("%s", "WriteFlux32b:write error");
      break;
    }
    ++r->position;
  }
  return n;
}

int32_t WriteFluxSilence(int32_t id, int32_t n) {
  FluxRecord* r = RecordOf(id);
  if (!r || n < 0 || !GrowFor(id, r, n)) return 0;
  r = RecordOf(id);
  const uint8_t value = r->bits < 16 ? 128 : 0;
  const int64_t size = static_cast<int64_t>(n) * BytesOf(r);
  int32_t ok = 1;
  if (r->inMemory) {
    std::memset(MemoryAt(r, r->position), value, static_cast<size_t>(size));
  } else {
    ok = SeekFile(r) && FillTempFile(r->tempSlot, value, size) != 0 ? 1 : 0;
  }
  r->position += n;
  return ok;
}

int32_t SetFluxLength(int32_t id, int32_t length) {
  FluxRecord* r = RecordOf(id);
  if (!r || length < 0 || !FitsInHandle(length, BytesOf(r))) return 0;
  if (r->position > length) SeekFlux(id, length);
  const int32_t bytes = BytesOf(r);
  if (r->inMemory) {
    const int32_t old = GetHandleSize(r->memory);
    if (SetHandleSizeQuietly(r->memory, length * bytes)) {
      // Samples past the old end read as zero bytes, whatever came before.
      if (length * bytes > old) std::memset(*r->memory + old, 0, static_cast<size_t>(length * bytes - old));
      r->length = length;
      return 1;
    }
    // No room to grow: the stream moves into a file.
    const int16_t slot = CreateTempFile("Sos", static_cast<int64_t>(r->length) * bytes);
    if (slot == 0) return 0;
    const auto size = static_cast<size_t>(r->length) * bytes;
    if (WriteTempFile(*r->memory, 1, size, slot) != size) {
      TempDispose(slot);
      return 0;
    }
    DisposeHandle(r->memory);
    r->memory = nullptr;
    r->inMemory = 0;
    r->tempSlot = slot;
  }
  SetTempFileSize(r->tempSlot, static_cast<int64_t>(length) * bytes);
  r->length = length;
  return 1;
}

int32_t ReadFlux32bAt(int32_t id, int32_t position, int32_t* buffer, int32_t n) {
  if (SeekFlux(id, position) != 0) return 0;
  return ReadFlux32b(buffer, n, id);
}

int32_t WriteFluxNatifAt(int32_t id, int32_t position, const void* buffer, int32_t n) {
  if (SeekFlux(id, position) != 0) return 0;
  return WriteFluxNatif(buffer, n, id);
}

int32_t WriteFlux32bAt(int32_t id, int32_t position, const int32_t* buffer, int32_t n) {
  if (SeekFlux(id, position) != 0) return 0;
  return WriteFlux32b(buffer, n, id);
}

int32_t WriteFluxSilenceAt(int32_t id, int32_t position, int32_t n) {
  if (SeekFlux(id, position) != 0) return 0;
  return WriteFluxSilence(id, n) ? 1 : 0;
}

int32_t MoveFluxRange(int32_t id, int32_t from, int32_t to, int32_t count) {
  const FluxRecord* r = RecordOf(id);
  if (!r || from < 0 || to < 0 || count < 0 || static_cast<int64_t>(from) + count > INT32_MAX ||
      static_cast<int64_t>(to) + count > INT32_MAX)
    return 0;
  if (from == to || count == 0) {
    SeekFlux(id, to + count);
    return 1;
  }
  const int32_t bytes = BytesOf(r);
  const int32_t piece = std::max(1, GetEnginePreferences().SampleIoBufferSize / bytes);
  LockTrackDataMutex();
  if (from > to && r->inMemory && static_cast<int64_t>(from) + count <= r->length) {
    // Inside the handle: one overlapping copy.
    std::memmove(MemoryAt(r, to), MemoryAt(r, from), static_cast<size_t>(count) * bytes);
    SeekFlux(id, to + count);
    UnlockTrackDataMutex();
    return 1;
  }
  Ptr buffer = NewPtrTagged(std::min(piece, count) * bytes, MakeTag("mvfl"));
  if (!buffer) {
    UnlockTrackDataMutex();
    return 0;
  }
  int32_t left = count;
  if (from < to) {
    // Towards the end: from the range's end backwards, so no sample is
    // overwritten before it is read.
    int32_t sourceEnd = from + count;
    int32_t destinationEnd = to + count;
    while (left > 0) {
      const int32_t k = std::min(piece, left);
      SeekFlux(id, sourceEnd - k);
      ReadFlux(buffer, k, id);
      SeekFlux(id, destinationEnd - k);
      WriteFluxNatif(buffer, k, id);
      sourceEnd -= k;
      destinationEnd -= k;
      left -= k;
    }
    SeekFlux(id, to);
  } else {
    for (int32_t done = 0; left > 0;) {
      const int32_t k = std::min(piece, left);
      SeekFlux(id, from + done);
      ReadFlux(buffer, k, id);
      SeekFlux(id, to + done);
      WriteFluxNatif(buffer, k, id);
      done += k;
      left -= k;
    }
  }
  DisposePtr(buffer);
  UnlockTrackDataMutex();
  return 1;
}

int32_t ReopenFlux(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  if (r && !r->inMemory) OpenTempFileSlot(r->tempSlot);
  return 1;
}

int32_t EnsureFluxFileOpen(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  if (!r || r->inMemory) return 1;
  return OpenTempFileSlot(r->tempSlot);
}

int32_t CloseFlux(int32_t id) {
  const FluxRecord* r = RecordOf(id);
  if (r && !r->inMemory) CloseTempFileSlot(r->tempSlot);
  return 1;
}

int32_t FlxDpl(int32_t id) {
  const FluxRecord* source = RecordOf(id);
  if (!source) return 0;
  const int32_t length = source->length;
  const int32_t created = CreateFlux("FlxDpl", length, 1, source->rate, source->bits);
  if (created == 0) return 0;
  // Only the track-data mutex: the render holds the synthesizer's while it
  // mixes, and a copy waiting for it would stall playback.
  LockTrackDataMutex();
  source = RecordOf(id);  // the table may have moved when the copy was made
  FluxRecord* copy = RecordOf(created);
  const int32_t position = source->position;
  bool ok = true;
  if (source->inMemory) {
    SeekFlux(created, 0);
    if (length > 0) ok = WriteFluxNatif(*source->memory, length, created) == length;
    SeekFlux(created, position);
  } else if (copy->inMemory) {
    SeekFlux(id, 0);
    if (length > 0) ReadFlux(*copy->memory, length, id);
    SeekFlux(created, GetFluxPosition(id));
  } else {
    TempDispose(copy->tempSlot);
    copy->tempSlot = CloneTempFile(source->tempSlot, 0, 1);
    ok = copy->tempSlot != 0;
    if (ok) {
      copy->length = length;
      PlaceAt(copy, position);
    }
  }
  UnlockTrackDataMutex();
  if (!ok) {
    DisposeFlux(created);
    return 0;
  }
  return created;
}

int32_t CvtFluxSR(int32_t id, int32_t rate, int32_t bits) {
  const FluxRecord* source = RecordOf(id);
  if (!source || rate < kMinStreamRate || !ValidBits(bits) || source->rate < kMinStreamRate) return 0;
  if (source->rate == rate && BytesOf(source) * 8 == bits) return FlxDpl(id);
  const int32_t length = MulDivRound(source->length, rate, source->rate);
  const int32_t created = CreateFlux("CvtFluxSR", std::max(length, 0), 1, rate, bits);
  if (created == 0) return 0;
  source = RecordOf(id);
  const int32_t sourceRate = source->rate;
  const int32_t sourceBits = source->bits;
  const int32_t total = source->length;
  const int32_t piece = 4096 / BytesOf(source);
  Ptr buffer = NewPtrTagged(4096, MakeTag("cflf"));
  if (!buffer) {
    DisposeFlux(created);
    return 0;
  }
  LockTrackDataMutex();
  SeekFlux(id, 0);
  SeekFlux(created, 0);
  bool stopped = false;
  auto progress = FoundationHost().UpdateProgress;
  for (int32_t done = 0; done < total;) {
    const int32_t k = std::min(piece, total - done);
    ReadFlux(buffer, k, id);
    if (!ResampleBufferToFlux(buffer, k, sourceRate, sourceBits, 1, created)) {
      stopped = true;
      break;
    }
    done += k;
    if (progress && progress(done) != 0) {
      stopped = true;
      break;
    }
  }
  UnlockTrackDataMutex();
  DisposePtr(buffer);
  if (stopped) {
    DisposeFlux(created);
    return 0;
  }
  SeekFlux(created, 0);
  return created;
}

int32_t MatchStreamFormat(int32_t id, int32_t rate, int32_t bits) {
  if (id == 0) return 1;
  FluxRecord* r = RecordOf(id);
  if (!r || rate < kMinStreamRate || !ValidBits(bits)) return 0;
  if ((r->rate == rate && r->bits == bits) || r->length <= 0) {
    r->rate = rate;
    r->bits = static_cast<int16_t>(bits);
    return 1;
  }
  const int32_t oldRate = r->rate;
  const int32_t oldPosition = r->position;
  const int32_t converted = CvtFluxSR(id, rate, bits);
  if (converted == 0) return 0;
  r = RecordOf(id);
  FluxRecord* other = RecordOf(converted);
  // The stream takes the converted storage; the old storage goes with the
  // converted record.
  std::swap(r->inMemory, other->inMemory);
  std::swap(r->memory, other->memory);
  std::swap(r->tempSlot, other->tempSlot);
  std::swap(r->length, other->length);
  std::swap(r->position, other->position);
  r->rate = rate;
  r->bits = static_cast<int16_t>(bits);
  DisposeFlux(converted);
  const auto position = static_cast<int64_t>(static_cast<double>(oldPosition) * rate / oldRate);
  PlaceAt(RecordOf(id), static_cast<int32_t>(std::clamp<int64_t>(position, 0, INT32_MAX)));
  return 1;
}

int32_t ResampleBufferToFlux(const void* buffer, int32_t n, int32_t sourceRate, int32_t sourceBits, int32_t isSigned,
                             int32_t id) {
  const FluxRecord* r = RecordOf(id);
  if (!r) return 0;
  int32_t count = 0;
  Ptr converted = ConvertSampleBuffer(buffer, n, sourceRate, sourceBits, isSigned != 0, r->rate, r->bits, &count);
  if (!converted) return 0;
  WriteFluxNatif(converted, count, id);
  DisposePtr(converted);
  return 1;
}

int32_t NormalizeSamples(int16_t slot, int32_t rate, int32_t bits, int32_t isSigned, int32_t disposeFile,
                         int32_t destinationRate, int32_t destinationBits) {
  auto finish = [&](int32_t id) {
    if (disposeFile) TempDispose(slot);
    return id;
  };
  const int64_t fileSize = GetTempFileSize(slot);
  if (fileSize < 0 || !ValidBits(bits) || !ValidBits(destinationBits)) return finish(0);
  const int32_t size = bits / 8;
  const int64_t count = fileSize / size;
  if (count > INT32_MAX) return finish(0);
  const int32_t newCount = rate == destinationRate
                               ? static_cast<int32_t>(count)
                               : MulDivRound(static_cast<int32_t>(count), destinationRate, rate);
  const int32_t id = CreateFlux("Norm", std::max(newCount, 0), 1, destinationRate, destinationBits);
  if (id == 0) return finish(0);
  const bool direct = bits == destinationBits && rate == destinationRate && isSigned;
  SeekFlux(id, 0);
  if (SeekTempFile(slot, 0) != 0) return finish(id);
  const int32_t piece = std::max(1, GetEnginePreferences().SampleIoBufferSize / 2 / size);
  Ptr buffer = NewPtrTagged(piece * size, MakeTag("nops"));
  if (!buffer) return finish(id);
  for (;;) {
    const size_t got = ReadTempFile(buffer, 1, static_cast<size_t>(piece) * size, slot);
    const auto samples = static_cast<int32_t>(got / size);
    if (samples <= 0) break;
    if (direct) {
      WriteFluxNatif(buffer, samples, id);
    } else {
      ResampleBufferToFlux(buffer, samples, rate, bits, isSigned, id);
    }
  }
  DisposePtr(buffer);
  SeekFlux(id, 0);
  return finish(id);
}

int32_t SplitChannelsToFlux(int16_t slot, int32_t rate, int32_t stereo, int32_t bits, int32_t isSigned,
                            int32_t destinationRate, int32_t destinationBits, int32_t* left, int32_t* right,
                            int16_t* outStereo) {
  int32_t l = 0;
  int32_t r = 0;
  int16_t twoChannels = 0;
  bool made = false;
  if (!stereo) {
    l = NormalizeSamples(slot, rate, bits, isSigned, 0, rate, destinationBits);
    made = l != 0;
  } else if (ValidBits(bits)) {
    const int32_t size = bits / 8;
    const int64_t fileSize = GetTempFileSize(slot);
    const int64_t frames = fileSize > 0 ? fileSize / (2 * size) : 0;
    const int32_t piece = std::max(1, GetEnginePreferences().SampleIoBufferSize / (2 * size));
    const int16_t leftFile = CreateTempFile("Gauche", frames * size);
    const int16_t rightFile = CreateTempFile("Droite", frames * size);
    Ptr both = NewPtrTagged(piece * 2 * size, MakeTag("dec1"));
    Ptr leftPart = NewPtrTagged(piece * size, MakeTag("dec2"));
    Ptr rightPart = NewPtrTagged(piece * size, MakeTag("dec3"));
    bool split = leftFile && rightFile && both && leftPart && rightPart && SeekTempFile(slot, 0) == 0;
    for (int64_t done = 0; split && done < frames;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(piece, frames - done));
      const size_t want = static_cast<size_t>(n) * 2 * size;
      if (ReadTempFile(both, 1, want, slot) != want) {
        split = false;
        break;
      }
      for (int32_t i = 0; i < n; ++i) {
        std::memcpy(leftPart + i * size, both + (2 * i) * size, size);
        std::memcpy(rightPart + i * size, both + (2 * i + 1) * size, size);
      }
      const auto half = static_cast<size_t>(n) * size;
      split = WriteTempFile(leftPart, 1, half, leftFile) == half && WriteTempFile(rightPart, 1, half, rightFile) == half;
      done += n;
    }
    DisposePtr(both);
    DisposePtr(leftPart);
    DisposePtr(rightPart);
    if (split) {
      l = NormalizeSamples(leftFile, rate, bits, isSigned, 1, destinationRate, destinationBits);
      if (l) {
        r = NormalizeSamples(rightFile, rate, bits, isSigned, 1, destinationRate, destinationBits);
      } else {
        TempDispose(rightFile);
      }
      twoChannels = 1;
      made = l != 0 && r != 0;
      // One stream without the other is no import: nothing is kept.
      if (!made) {
        DisposeFlux(l);
        l = 0;
      }
    } else {
      if (leftFile) TempDispose(leftFile);
      if (rightFile) TempDispose(rightFile);
    }
  }
  TempDispose(slot);
  if (left) *left = l;
  if (right) *right = r;
  if (outStereo) *outStereo = twoChannels;
  return made ? 1 : 0;
}

const FluxRecord* FluxRecordForTesting(int32_t id) { return RecordOf(id); }

void ResetFluxTableForTesting() {
  for (int32_t id = 1; id < gFluxCount; ++id) DisposeFlux(id);
  DisposeHandle(FluxTable);
  FluxTable = nullptr;
  gFluxCount = 0;
  gFirstFree = 1;
}
