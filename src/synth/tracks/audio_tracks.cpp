#include "synth/tracks/audio_tracks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/time/measure_table.h"
#include "synth/samples/audio_streams.h"
#include "foundation/time/time_services.h"

namespace {

AudioTrackFields* TrackFieldsOf(StaffHandle staff) { return staff && *staff ? &(*staff)->audioTrack : nullptr; }

int32_t TrackStreamOf(StaffHandle staff) {
  const AudioTrackFields* a = TrackFieldsOf(staff);
  return a ? a->trackStream : 0;
}

bool IsTrackBits(int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

uint32_t* TrackMarkersOf(AudioTrackFields* a) {
  if (!a->markers || a->markerCount <= 0) return nullptr;
  if (GetHandleSize(a->markers) < static_cast<int32_t>(a->markerCount * sizeof(uint32_t))) return nullptr;
  return reinterpret_cast<uint32_t*>(*a->markers);
}

}  // namespace

int32_t GetAudioTrackSampleRate(StaffHandle staff) {
  const AudioTrackFields* a = TrackFieldsOf(staff);
  return a ? a->trackRate : 0;
}

int32_t GetAudioTrackBits(StaffHandle staff) {
  const AudioTrackFields* a = TrackFieldsOf(staff);
  return a ? a->trackBits : 0;
}

int32_t GetAudioTrackLength(StaffHandle staff) {
  const int32_t stream = TrackStreamOf(staff);
  return stream ? GetFluxLength(stream) : 0;
}

void SetAudioTrackVolume(StaffHandle staff, int16_t volume) {
  if (AudioTrackFields* a = TrackFieldsOf(staff))
    std::atomic_ref<int16_t>(a->trackVolume).store(volume, std::memory_order_relaxed);
}

bool AttachAudioTrackStream(StaffHandle staff, int32_t stream) {
  AudioTrackFields* a = TrackFieldsOf(staff);
  if (!a || stream <= 0 || GetFluxBits(stream) == 0 || GetFluxRate(stream) < kMinTrackRate) return false;
  if (a->trackStream != 0 && a->trackStream != stream) DisposeFlux(a->trackStream);
  a->trackStream = static_cast<int16_t>(stream);
  a->trackRate = GetFluxRate(stream);
  a->trackBits = static_cast<int16_t>(GetFluxBits(stream));
  return true;
}

int32_t SetAudioTrackFormat(StaffHandle staff, int32_t rate, int32_t bits) {
  AudioTrackFields* a = TrackFieldsOf(staff);
  if (!a) return 0;
  const int32_t oldRate = a->trackRate;
  const int32_t newRate = rate != 0 ? rate : oldRate;
  const int32_t newBits = bits != 0 ? bits : a->trackBits;
  if (newRate < kMinTrackRate || !IsTrackBits(newBits)) return 0;
  if (newRate == oldRate && newBits == a->trackBits) return 1;
  if (!MatchStreamFormat(a->trackStream, newRate, newBits)) return 0;
  a = TrackFieldsOf(staff);
  if (uint32_t* markers = TrackMarkersOf(a); markers && oldRate > 0) {
    for (int32_t i = 0; i < a->markerCount; ++i)
      markers[i] = static_cast<uint32_t>(static_cast<float>(markers[i]) * static_cast<float>(newRate) /
                                         static_cast<float>(oldRate));
  }
  a->trackRate = newRate;
  a->trackBits = static_cast<int16_t>(newBits);
  return 1;
}

int32_t SeekAudioTrack(StaffHandle staff, int32_t position, int32_t extend) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || position < 0) return 0;
  const int32_t length = GetFluxLength(stream);
  if (position < length) return SeekFlux(stream, position) == 0 ? 1 : 0;
  if (!extend) return 0;
  if (position > length) {
    if (SeekFlux(stream, length) != 0 || !WriteFluxSilence(stream, position - length)) return 0;
  }
  return SeekFlux(stream, position) == 0 ? 1 : 0;
}

int32_t FillAudioTrackSilence(StaffHandle staff, int32_t position, int32_t count) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || position < 0 || count < 0) return 0;
  WriteFluxSilenceAt(stream, position, count);
  return 1;
}

int32_t ReadAudioTrack(StaffHandle staff, int32_t position, void* buffer, int32_t count) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || !buffer || count <= 0 || position < 0) return 0;
  const int32_t bytes = GetFluxBytesPerSample(stream);
  // Silence past the end is byte 128 in 8-bit tracks.
  const int32_t real = std::clamp(GetFluxLength(stream) - position, 0, count);
  if (real > 0) {
    if (SeekFlux(stream, position) != 0) return 0;
    ReadFlux(buffer, real, stream);
  }
  if (real < count)
    std::memset(static_cast<uint8_t*>(buffer) + static_cast<int64_t>(real) * bytes, bytes == 1 ? 128 : 0,
                static_cast<size_t>(count - real) * bytes);
  return 1;
}

int32_t ReadAudioTrack32b(StaffHandle staff, int32_t position, int32_t* buffer, int32_t count) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || !buffer || count <= 0 || position < 0) return 0;
  const int32_t real = std::clamp(GetFluxLength(stream) - position, 0, count);
  if (real > 0 && ReadFlux32bAt(stream, position, buffer, real) != real) return 0;
  if (real < count) std::fill(buffer + real, buffer + count, 0);
  return 1;
}

int32_t WriteData32bPisteNumerique(StaffHandle staff, int32_t position, const int32_t* buffer, int32_t count) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || !buffer || count < 0) return 0;
  if (!SeekAudioTrack(staff, position, 1)) {
    Collapse("WriteData32bPisteNumerique: TempSeek file %d", errno);
    return 0;
  }
  if (count == 0) return 1;
  return WriteFlux32b(buffer, count, stream) == count ? 1 : 0;
}

int32_t EraseDataPisteNumerique(StaffHandle staff, int32_t position, int32_t count) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || position < 0 || count < 0) return 0;
  const int32_t length = GetFluxLength(stream);
  if (static_cast<int64_t>(position) + count >= length) {
    // Erasing the tail shortens the track instead of keeping silence.
    return position >= length || SetFluxLength(stream, position) ? 1 : 0;
  }
  if (SeekFlux(stream, position) != 0) {
    Collapse("EraseDataPisteNumerique: TempSeek file %d", errno);
    return 0;
  }
  return WriteFluxSilence(stream, count) ? 1 : 0;
}

int32_t InsertAudioTrackSpace(StaffHandle staff, int32_t position, int32_t count) {
  const int32_t stream = TrackStreamOf(staff);
  if (stream == 0 || position < 0 || count < 0) return 0;
  const int32_t length = GetFluxLength(stream);
  if (count == 0 || position >= length) return 1;
  if (static_cast<int64_t>(length) + count > INT32_MAX / 4) return 0;
  if (!SetFluxLength(stream, length + count)) return 0;
  if (!MoveFluxRange(stream, position, position + count, length - position)) return 0;
  return WriteFluxSilenceAt(stream, position, count);
}

int32_t EditDigitalTrackRegion(DocumentRecord*, StaffHandle staff, int32_t sourceStream, int32_t destinationOffset,
                               int32_t mode, int32_t restrict, int32_t sourceStart, int32_t sourceEnd,
                               int32_t alternativeEnd) {
  AudioTrackFields* a = TrackFieldsOf(staff);
  const int32_t sourceRate = GetFluxRate(sourceStream);
  if (!a || a->trackStream == 0 || sourceRate <= 0) return 0;
  const int32_t trackRate = a->trackRate;
  const int32_t converted = CvtFluxSR(sourceStream, trackRate, a->trackBits);
  if (converted == 0) return 0;
  const int32_t offset = MulDivRound(destinationOffset, trackRate, sourceRate);
  const int32_t start = MulDivRound(sourceStart, trackRate, sourceRate);
  const int32_t scaledEnd = MulDivRound(sourceEnd, trackRate, sourceRate);
  const int32_t alternative = MulDivRound(alternativeEnd, trackRate, sourceRate);
  int32_t shift = offset;
  if (destinationOffset + sourceStart == 0 || static_cast<int64_t>(offset) + start < 0) shift = -start;
  const int32_t end = restrict && alternative > start && alternative < scaledEnd ? alternative : scaledEnd;
  const int32_t count = end - start;
  int32_t result = 0;
  const int32_t piece = std::max(1, GetEnginePreferences().SampleIoBufferSize / 4);
  Ptr buffer = count > 0 ? NewPtrTagged(std::min(piece, count) * 4, MakeTag("bufi")) : nullptr;
  if (count > 0 && buffer) {
    const int32_t at = start + shift;
    if (mode == 1 && !InsertAudioTrackSpace(staff, at, count)) {
      DisposePtr(buffer);
      DisposeFlux(converted);
      return 0;
    }
    auto progress = FoundationHost().UpdateProgress;
    SeekFlux(converted, start);
    auto* values = reinterpret_cast<int32_t*>(buffer);
    for (int32_t done = 0; done < count;) {
      const int32_t k = std::min(piece, count - done);
      ReadFlux32b(values, k, converted);
      result = WriteData32bPisteNumerique(staff, at + done, values, k);
      if (!result) break;
      done += k;
      if (progress && progress(done) != 0) break;
    }
  }
  DisposePtr(buffer);
  DisposeFlux(converted);
  return result;
}

int32_t GetAudioTrackMarker(StaffHandle staff, int32_t index) {
  AudioTrackFields* a = TrackFieldsOf(staff);
  if (!a || index < 0 || index >= a->markerCount) return -1;
  const uint32_t* markers = TrackMarkersOf(a);
  return markers ? static_cast<int32_t>(std::min<uint32_t>(markers[index], INT32_MAX)) : -1;
}

bool AddAudioTrackMarker(StaffHandle staff, uint32_t sample) {
  AudioTrackFields* a = TrackFieldsOf(staff);
  if (!a || a->markerCount < 0 || a->markerCount >= INT16_MAX) return false;
  const auto size = static_cast<int32_t>((a->markerCount + 1) * sizeof(uint32_t));
  if (!a->markers) {
    a->markers = NewHandleClearTagged(size, MakeTag("mrk1"));
    if (!a->markers) return false;
  } else if (!SetHandleSizeQuietly(a->markers, size)) {
    return false;
  }
  a = TrackFieldsOf(staff);
  reinterpret_cast<uint32_t*>(*a->markers)[a->markerCount] = sample;
  ++a->markerCount;
  return true;
}

int32_t TrackSamplePosition(StaffHandle staff, int64_t hundredthsOfMs) {
  const int32_t rate = GetAudioTrackSampleRate(staff);
  if (rate <= 0 || hundredthsOfMs <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(hundredthsOfMs * rate / 100000, INT32_MAX));
}

int32_t MixSamplesIntoTrack(StaffHandle staff, int32_t position, const int16_t* samples, int32_t count) {
  const int32_t track = staff && *staff ? (*staff)->audioTrack.trackStream : 0;
  if (!track || GetFluxBits(track) != 16 || !samples || count <= 0) return 0;
  const int32_t length = GetFluxLength(track);
  if (position < 0 || position >= length) return 0;
  count = std::min(count, length - position);
  std::vector<int16_t> mixed(static_cast<size_t>(count));
  LockTrackDataMutex();
  int32_t done = 0;
  if (SeekFlux(track, position) == 0) {
    ReadFlux(mixed.data(), count, track);
    for (int32_t i = 0; i < count; ++i)
      mixed[static_cast<size_t>(i)] = SaturateToInt16(mixed[static_cast<size_t>(i)] + samples[i]);
    done = WriteFluxNatifAt(track, position, mixed.data(), count) == count ? 1 : 0;
  }
  UnlockTrackDataMutex();
  return done;
}

