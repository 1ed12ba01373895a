/*
 * Builds, looks up and frees a three-level structure: the score's pattern handle, the track handle
 * in each pattern, and the notes and attributes in each track. Lookups limit the stored counts to
 * the records really present, so a count that is too high does not lead past a block. Adding a
 * pattern first grows the list and can then fill the new entry through the same function that adds
 * a single track. Freeing goes from the inside out, since each level holds the handles of the
 * next.
 */
#include "score/objects/patterns.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/symbol_attributes.h"

namespace {

constexpr FourCharTag kPatternTag = MakeTag("T147");
constexpr FourCharTag kTrackTag = MakeTag("T149");

PatternList List(Handle patterns) { return reinterpret_cast<PatternList>(patterns); }

// The records the handle really holds, whatever the count says.
int32_t Usable(Handle patterns, int32_t count) { return std::clamp(count, 0, RecordCount(List(patterns))); }

void FreeTrack(PatternTrack& t) {
  DisposeRecordHandle(t.notes);
  t.noteCount = 0;
  FreeAttributeTable(&t.attrs, &t.attrCount);
}

}  // namespace

int32_t CountPatterns(ScoreHandle score) { return score ? Usable((*score)->patterns, (*score)->patternCount) : 0; }

PatternRecord* GetPattern(ScoreHandle score, int32_t index) {
  if (index < 0 || index >= CountPatterns(score)) return nullptr;
  return &(*List((*score)->patterns))[index];
}

// A negative trackCount needs no clamp here, because a track index from 0 up is then already too
// large.
PatternTrack* GetPatternTrack(ScoreHandle score, int32_t pattern, int32_t track) {
  PatternRecord* p = GetPattern(score, pattern);
  if (!p || track < 0 || track >= std::min<int32_t>(p->trackCount, RecordCount(p->tracks))) return nullptr;
  return &(*p->tracks)[track];
}

int32_t AddPatternTrack(Handle patterns, int32_t pattern) {
  PatternList list = List(patterns);
  if (!list || pattern < 0 || pattern >= RecordCount(list)) return -1;
  PatternRecord& p = (*list)[pattern];
  // The count limited to the records present decides the slot: a stored 3 with 2 records gives the
  // new track index 2.
  const int32_t n = std::clamp<int32_t>(p.trackCount, 0, RecordCount(p.tracks));
  if (!p.tracks) {
    p.tracks = NewRecordHandle<PatternTrack>(1, kTrackTag);
    if (!p.tracks) return -1;
  } else if (!ResizeRecordHandle(p.tracks, n + 1)) {
    return -1;
  }
  // Looked up again, so that nothing below depends on a reference taken before the allocation.
  PatternRecord& again = (*list)[pattern];
  // The new slot may hold leftover bytes; with null handles and zero counts it stands for a track
  // without notes.
  std::memset(&(*again.tracks)[n], 0, sizeof(PatternTrack));
  again.trackCount = static_cast<int16_t>(n + 1);
  return n;
}

int32_t AddPattern(ScoreHandle score, bool withTracks) {
  if (!score) return -1;
  const int32_t n = CountPatterns(score);
  PatternList list = List((*score)->patterns);
  if (!list) {
    list = NewRecordHandle<PatternRecord>(1, kPatternTag);
    if (!list) return -1;
    (*score)->patterns = AsHandle(list);
  } else if (!ResizeRecordHandle(list, n + 1)) {
    return -1;
  }
  PatternRecord p = {};
  p.lengthInMeasures = 1;
  TimeSignature first = {};
  GetFirstTimeSignature(score, &first);
  p.numerator = static_cast<int16_t>(first.numerator);
  p.denominator = static_cast<int16_t>(first.denominator);
  (*list)[n] = p;
  (*score)->patternCount = static_cast<int16_t>(n + 1);
  if (!withTracks || n == 0) return n;
  // One empty track per instrument of the earlier patterns, in the order met.
  std::vector<PatternTrack> seen;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t t = 0; t < (*list)[i].trackCount && t < RecordCount((*list)[i].tracks); ++t) {
      const PatternTrack& track = (*(*list)[i].tracks)[t];
      // Tracks are told apart by instrumentId alone, and the first one met supplies the name: ids
      // 5, 9, 5 give two tracks, 5 and 9.
      if (std::none_of(seen.begin(), seen.end(),
                       [&](const PatternTrack& s) { return s.instrumentId == track.instrumentId; }))
        seen.push_back(track);
    }
  for (const PatternTrack& s : seen) {
    const int32_t t = AddPatternTrack((*score)->patterns, n);
    // The pattern is already in the list, so a failure here leaves it with fewer tracks and its
    // index is still returned.
    if (t < 0) break;
    PatternTrack& made = (*(*List((*score)->patterns))[n].tracks)[t];
    // Name and instrument are all that is taken over; copying the whole track would make two
    // tracks own the same notes and attributes.
    std::memcpy(made.name, s.name, sizeof made.name);
    made.instrumentId = s.instrumentId;
  }
  return n;
}

void FreePatternList(Handle patterns, int32_t count) {
  PatternList list = List(patterns);
  if (!list) return;
  for (int32_t i = 0; i < RecordCount(list); ++i) {
    PatternRecord& p = (*list)[i];
    for (int32_t t = 0; t < RecordCount(p.tracks); ++t) FreeTrack((*p.tracks)[t]);
    DisposeRecordHandle(p.tracks);
  }
  (void)count;  // every record the handle holds goes, whatever the count says
  DisposeHandle(patterns);
}

void DisposeScorePatterns(ScoreHandle score) {
  if (!score) return;
  // The handle is passed by value, so the score's own fields have to be cleared afterwards; a
  // second call then finds null and frees nothing.
  FreePatternList((*score)->patterns, (*score)->patternCount);
  (*score)->patterns = nullptr;
  (*score)->patternCount = 0;
}
