// The track block of a native file's audio-track staff: fields, markers and
// chunks of every codec, read into a stream. Byte 0 picks the file version
// and whether the stream starts LZW-coded; the rest is the block.
#include <cstdint>

#include "foundation/memory/memory.h"
#include "score/native/score_stream.h"
#include "score/staff_record.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static const uint16_t kVersions[] = {1792, 2047, 2048, 2403, 2404, 38449, 38450, 39169, 39184};
  CurrentFileVersion = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
  StaffHandle staff = NewStaffRecord();
  if (!staff) return 0;
  (*staff)->kind = kAudioTrackStaff;
  if (OpenBytesFileStream(data + 1, size - 1)) {
    if (data[0] & 0x80) SetStreamLzw(true);
    const bool ok = ReadDigitalTrack(staff);
    const AudioTrackFields& a = (*staff)->audioTrack;
    if (ok) {
      // A read track is whole: its stream, its format, its markers.
      if (a.trackStream == 0 || GetFluxRate(a.trackStream) != a.trackRate || a.trackRate < kMinTrackRate)
        __builtin_trap();
      if (a.markerCount > 0 && GetHandleSize(a.markers) < a.markerCount * 4) __builtin_trap();
      int32_t probe[16];
      ReadAudioTrack32b(staff, 0, probe, 16);
    } else if (a.trackStream != 0) {
      __builtin_trap();  // a failed read leaves the staff as it was
    }
    CloseStream();
  }
  DisposeFlux((*staff)->audioTrack.trackStream);
  DisposeHandle((*staff)->audioTrack.markers);
  DisposeHandle(reinterpret_cast<Handle>(staff));
  return 0;
}
