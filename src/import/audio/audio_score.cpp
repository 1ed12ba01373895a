#include "import/audio/audio_score.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/files/temp_files.h"
#include "import/audio/audio_file_import.h"
#include "score/document_record.h"
#include "score/native/score_format.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"

namespace {

// The track mixer's gain is volume / 64: at 64, with the panner's loss made
// up, the output gives the file's samples back as they are.
constexpr int16_t kImportedTrackVolume = 64;

// Measures enough for `samples` at `rate` Hz at the score's tempo, as many
// as a score holds; the seconds they cover when that is fewer, else 0.
double CoverTrackLength(ScoreHandle score, int64_t samples, int32_t rate) {
  const double tempo = (*score)->tempo > 0 ? (*score)->tempo : 120;
  const int32_t measureTicks = GetMeasureDuration(score, 0) > 0 ? GetMeasureDuration(score, 0) : kWholeTicks;
  const double ticks = static_cast<double>(samples) / rate * tempo / 60.0 * kQuarterTicks;
  const int64_t needed = static_cast<int64_t>(std::ceil(ticks / measureTicks));
  const int64_t wanted = std::min<int64_t>(needed, kMaxMeasureCount);
  const int32_t have = (*score)->measureCount;
  if (wanted > have) AppendMeasures(score, static_cast<int32_t>(wanted - have));
  return needed > wanted ? static_cast<double>(wanted) * measureTicks / kQuarterTicks * 60.0 / tempo : 0;
}

}  // namespace

int16_t ImportAudioFileAsScore(DocumentRecord* document, const char* path, std::vector<std::string>* warnings) {
  if (!document || !path) return 0;
  uint32_t rate = 0;
  uint8_t stereo = 0, isSigned = 0;
  uint16_t bits = 0;
  std::vector<std::string> damage;
  const int16_t slot = ProbeAudioFile(path, &rate, &stereo, &bits, &isSigned, &damage);
  if (slot <= 0) return 0;
  if (rate < static_cast<uint32_t>(kMinTrackRate) || rate > INT32_MAX) {
    TempDispose(slot);
    return 0;
  }
  int32_t streams[2] = {0, 0};
  int16_t twoStreams = 0;
  const int32_t hz = static_cast<int32_t>(rate);
  // The converter reads 8-bit samples as offset bytes already: its flag
  // says whether they must be flipped, which for 8 bits is the other way.
  const int32_t signedFlag = bits == 8 ? !isSigned : isSigned;
  if (!SplitChannelsToFlux(slot, hz, stereo, bits, signedFlag, hz, bits, &streams[0], &streams[1], &twoStreams))
    return 0;
  const int count = twoStreams ? 2 : 1;
  // The score is made once the file has given its samples: a file that
  // cannot be read leaves the document as it was.
  ScoreHandle score = NewDefaultScore(document);
  if (!score) {
    for (int32_t stream : streams)
      if (stream) DisposeFlux(stream);
    return 0;
  }
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    StaffHandle staff = ok ? CreateStaffWithInstrument(score, 10, 0, false) : nullptr;
    if (!staff || !AttachAudioTrackStream(staff, streams[i])) {
      if (streams[i]) DisposeFlux(streams[i]);
      ok = false;
      continue;
    }
    SetStaffShown(score, staff, true);
    // The track's gain and place are set here, whichever layers made the
    // staff: a stereo file's channels go to their sides.
    SetAudioTrackVolume(staff, kImportedTrackVolume);
    (*staff)->audioTrack.ownLevel = 1;
    (*staff)->trackPan = static_cast<int16_t>(count == 1 ? 64 : (i == 0 ? 0 : 127));
  }
  if (!ok) {
    RemoveScoreObject(document, score);
    return 0;
  }
  const int64_t frames = GetFluxLength(streams[0]);
  if (const double covered = CoverTrackLength(score, frames, hz); covered > 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The file lasts longer than a score can hold (%.0f s of %.0f s): the sound after that is not played",
                  covered, static_cast<double>(frames) / hz);
    damage.push_back(text);
  }
  if (warnings) warnings->insert(warnings->end(), damage.begin(), damage.end());
  return 1;
}

bool LooksLikeAudioFile(const uint8_t* head, size_t size) {
  if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return true;
  if (size >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
    return true;
  if (size >= 4 && std::memcmp(head, "OggS", 4) == 0) return true;
  if (size >= 3 && std::memcmp(head, "ID3", 3) == 0) return true;
  // A Layer III frame header of MPEG-1 or MPEG-2.
  return size >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF2;
}
