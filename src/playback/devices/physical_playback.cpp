// Sections: which instruments; stroke sources; the preparation pass (saved
// bytes, fingering, strings, measures, chords); the model's preparation and
// release; the strum spread.
#include "playback/devices/physical_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "synth/render/output_config.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/plectrum_hits.h"
#include "synth/strings/string_playback.h"
#include "synth/strings/strokes.h"

namespace {

constexpr int32_t kTicksPerQuarter = 40320;
constexpr int32_t kLongestGap = 32000;  // ms
constexpr uint16_t kFingeringFixed = 0x20;
constexpr FourCharTag kStrumMemoryTag = MakeTag("snsg");
// Play ticks a chunk advances at a tempo of one quarter a minute.
constexpr double kTicksPerChunkAtOne = 3.35238095245697;
constexpr int16_t kNoPlayOffset = 32767;

float gStrokeRate = -1.0F;
ModelFingeringProc gFingering = nullptr;

PhysicalInstrument* PhysicalModelOf(const InstrumentRecord* record) {
  return IsPhysicalModelInstrument(record) ? static_cast<PhysicalInstrument*>(record->physicalModel) : nullptr;
}

// ---- The preparation pass --------------------------------------------------

struct SavedFingering {
  StaffHandle staff;
  int32_t index;
  uint8_t fret, string;
  uint16_t fixed;
};

std::vector<StaffHandle> GroupStaves(ScoreHandle score, int32_t leader) {
  std::vector<StaffHandle> staves;
  const int32_t count = std::max(1, CountStaffGroupStaves(score, leader));
  for (int32_t i = leader; i < leader + count && i < (*score)->staffCount; ++i)
    if (StaffHandle s = GetScoreStaff(score, i)) staves.push_back(s);
  return staves;
}

std::vector<SavedFingering> SaveFingering(const std::vector<StaffHandle>& staves) {
  std::vector<SavedFingering> saved;
  for (StaffHandle st : staves) {
    for (int32_t i = 0; i < (*st)->symbolCount; ++i) {
      StaffSymbol* s = GetStaffSymbol(st, i);
      saved.push_back({st, i, s->fretting[0], s->fretting[1], static_cast<uint16_t>(s->flags & kFingeringFixed)});
    }
  }
  return saved;
}

void RestoreFingering(const std::vector<SavedFingering>& saved) {
  for (const SavedFingering& f : saved) {
    StaffSymbol* s = GetStaffSymbol(f.staff, f.index);
    if (!s) continue;
    s->fretting[0] = f.fret;
    s->fretting[1] = f.string;
    s->flags = static_cast<uint16_t>((s->flags & ~kFingeringFixed) | f.fixed);
  }
}

constexpr int16_t kFingeredAnew = 2;
constexpr int16_t kStringsNumberedFromTop = 3;

// The fingering's answer (see ModelFingeringProc).
int16_t FingerOnStrings(const PhysicalInstrument* model, const InstrumentRecord* record, StaffHandle leader) {
  const ModelFingeringProc finger = gFingering;
  if (!finger) return 0;
  const int16_t count = std::min<int16_t>(model->nbStrings, 16);
  int16_t pitches[16] = {};
  int16_t frets[16] = {};
  for (int16_t s = 0; s < count; ++s) {
    const PluckedString* string = model->strings[s];
    pitches[s] = static_cast<int16_t>(std::lround(FrequencyToPitch(string->emptyfreq)) - record->transposition);
    frets[s] = static_cast<int16_t>(std::max(string->nbfrets - 1, 0));
  }
  return finger(leader, pitches, frets, count);
}

struct LastOnString {
  bool set = false;
  uint32_t time = 0;
  int64_t end = 0;  // tick + duration
  StaffSymbol* symbol = nullptr;
};

void AnnotateStrings(ScoreHandle score, StaffHandle st, int16_t strings, bool fromTop) {
  std::vector<LastOnString> last(static_cast<size_t>(std::max<int16_t>(strings, 0)));
  for (int32_t i = 0; i < (*st)->symbolCount; ++i) {
    StaffSymbol* s = GetStaffSymbol(st, i);
    s->play = SymbolPlayAnnotations{};
    s->play.string = -1;
    if (s->pitch >= 0) {
      s->play.fret = s->fretting[0];
      s->play.string = static_cast<int8_t>(s->fretting[1]);
      if (fromTop && s->play.string >= 0 && s->play.string < strings)
        s->play.string = static_cast<int8_t>(strings - 1 - s->play.string);
    }
    const int32_t tick = GetSymbolTime(st, i);
    const uint32_t time = PositionToTime(score, ScoreTimeToPlayTime(score, tick, false), true);
    const int32_t string = s->play.string;
    if (s->pitch >= 0 && string >= 0 && string < strings) {
      LastOnString& p = last[static_cast<size_t>(string)];
      if (p.set) {
        const int64_t gap = static_cast<int64_t>(time) - static_cast<int64_t>(p.time);
        p.symbol->play.gap = static_cast<int16_t>(std::clamp<int64_t>(gap, 0, kLongestGap));
        p.symbol->play.nextFret = static_cast<int8_t>(s->play.fret);
      }
      p = {true, time, static_cast<int64_t>(tick) + s->duration, s};
    } else {
      for (LastOnString& p : last)
        if (p.set && p.end == tick) p.symbol->play.followedBySilence = 1;
    }
    const int32_t measure = FindMeasureAtTime(score, tick + 2);
    const int32_t offset = std::max(0, tick - GetMeasureStartTime(score, measure));
    const int32_t length = GetMeasureDuration(score, measure);
    if (length > 0)
      s->play.beatPosition =
          static_cast<float>(offset) * static_cast<float>(GetMeasureBeatGrouping(score, measure)) /
          static_cast<float>(length);
  }
}

struct StrumMemoryEntry {
  uint32_t offset;  // ticks into the measure
  int16_t direction;
};

// 1 for a down mark, -1 for an up mark, 0 for none.
int16_t StrumMark(StaffHandle st, int32_t index) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(st, index);
  if (!r) return 0;
  int16_t found = 0;
  for (int32_t k = 0; k < CountRecordItems(r); ++k) {
    const AttributeItem* item = GetAttributeItem(r, k);
    switch (item->code) {
      case 14: case 108: found = 1; break;
      case 15: case 109: found = -1; break;
      // The arpeggio's direction is the record's value after its link blocks.
      case 98: found = static_cast<int16_t>(r->tieTextValue) > 0 ? 1 : -1; break;
      default: break;
    }
  }
  return found;
}

void AnnotateChords(ScoreHandle score, StaffHandle st, uint32_t* chordNumber, Handle memory) {
  const int32_t count = (*st)->symbolCount;
  for (int32_t i = 0; i < count; ++i) {
    StaffSymbol* first = GetStaffSymbol(st, i);
    if (first->pitch < 0 || !(first->flags & chordNext) || first->play.chordSize != 0) continue;
    int32_t end = i;  // last member
    while (end + 1 < count && (GetStaffSymbol(st, end)->flags & chordNext) && GetStaffSymbol(st, end + 1)->pitch >= 0)
      ++end;
    const int16_t size = SaturateToInt16Between(end - i + 1, 1, INT16_MAX);
    ++*chordNumber;
    uint8_t sameVoice = 1;
    int16_t direction = 0;
    for (int32_t k = i; k <= end; ++k) {
      const StaffSymbol* m = GetStaffSymbol(st, k);
      if (m->voice != first->voice) sameVoice = 0;
      if (const int16_t d = StrumMark(st, k)) direction = d;
    }
    // A direction written once at a beat position holds for the chords at
    // that position of the later measures.
    const int32_t tick = GetSymbolTime(st, i);
    const int32_t measure = FindMeasureAtTime(score, tick + 2);
    const uint32_t offset = static_cast<uint32_t>(std::max(0, tick - GetMeasureStartTime(score, measure)));
    const int32_t entries = memory ? GetHandleSize(memory) / static_cast<int32_t>(sizeof(StrumMemoryEntry)) : 0;
    auto* list = memory ? reinterpret_cast<StrumMemoryEntry*>(*memory) : nullptr;
    int32_t at = -1;
    for (int32_t e = 0; e < entries; ++e)
      if (list[e].offset == offset) at = e;
    if (direction != 0) {
      if (at >= 0) {
        list[at].direction = direction;
      } else if (memory) {
        const int32_t bytes = (entries + 1) * static_cast<int32_t>(sizeof(StrumMemoryEntry));
        SetHandleSize(memory, bytes);
        if (GetHandleSize(memory) == bytes) reinterpret_cast<StrumMemoryEntry*>(*memory)[entries] = {offset, direction};
      }
    } else if (at >= 0) {
      direction = list[at].direction;
    }
    for (int32_t k = i; k <= end; ++k) {
      StaffSymbol* m = GetStaffSymbol(st, k);
      m->play.chordNumber = *chordNumber;
      m->play.chordSize = size;
      m->play.strumDirection = direction;
      m->play.sameVoice = sameVoice;
    }
    for (int16_t rank = 1; rank <= size; ++rank) {
      StaffSymbol* lowest = nullptr;
      for (int32_t k = i; k <= end; ++k) {
        StaffSymbol* m = GetStaffSymbol(st, k);
        if (m->play.rank == 0 && (!lowest || m->pitch < lowest->pitch)) lowest = m;
      }
      if (lowest) lowest->play.rank = rank;
    }
    i = end;
  }
}

// The frets the group's notes are plucked at, so the preparation builds
// only their tables. A note with marks (an ornament, a harmonic, a touch)
// may be plucked at any fret of its string, a note without a place at any
// fret of any string; a pluck at a fret left out borrows the nearest
// fret's tables.
// Likewise the strokes: the nail, which a note no string can play sounds,
// and the kinds of the notes' stroke marks.
void MarkWantedSounds(PhysicalInstrument* model, const std::vector<StaffHandle>& staves) {
  for (int16_t k = 0; k < model->nbStrings; ++k)
    if (model->strings[k]) MarkStringFretWanted(model->strings[k], kNoFretWanted);
  MarkStrokeKindWanted(&model->strokes, kNoStrokeKind);
  MarkStrokeKindWanted(&model->strokes, kStrokeNail);
  for (StaffHandle st : staves) {
    for (int32_t i = 0; i < (*st)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(st, i);
      if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(st, i)) {
        for (int32_t k = 0; k < CountRecordItems(r); ++k) {
          const AttributeItem* item = GetAttributeItem(r, k);
          if (item && item->code == kPluckStroke) MarkStrokeKindWanted(&model->strokes, item->value);
        }
      }
      if (s->pitch < 0) continue;
      const int32_t string = s->play.string;
      const bool placed = string >= 0 && string < model->nbStrings && model->strings[string];
      if (!placed) {
        for (int16_t k = 0; k < model->nbStrings; ++k)
          if (model->strings[k]) MarkStringFretWanted(model->strings[k], -1);
        continue;
      }
      if (GetSymbolAttributeRecordPtr(st, i)) {
        MarkStringFretWanted(model->strings[string], -1);
        continue;
      }
      PluckedString* ps = model->strings[string];
      if (s->play.fret < ps->nbfrets) MarkStringFretWanted(ps, s->play.fret);
    }
  }
}

void AnnotateGroup(PhysicalInstrument* model, const InstrumentRecord* record, ScoreHandle score, StaffHandle leader) {
  const std::vector<StaffHandle> staves = GroupStaves(score, (*leader)->index);
  const std::vector<SavedFingering> saved = SaveFingering(staves);
  const int16_t fingering = FingerOnStrings(model, record, leader);
  const bool fromTop = fingering == kStringsNumberedFromTop;
  for (StaffHandle st : staves) AnnotateStrings(score, st, model->nbStrings, fromTop);
  Handle memory = NewHandleClearTagged(0, kStrumMemoryTag);
  uint32_t chordNumber = 0;
  for (StaffHandle st : staves) AnnotateChords(score, st, &chordNumber, memory);
  DisposeHandle(memory);
  MarkWantedSounds(model, staves);
  // A fingering on the model's strings is playback's own: the score keeps its bytes.
  if (fingering == kFingeredAnew) RestoreFingering(saved);
}

// The ticks between the earliest and the latest play offset of the chord's
// members: a file's own strum, which the import keeps in these offsets.
int64_t WrittenSpreadTicks(StaffHandle staff, int32_t symbolIndex) {
  const int32_t first = FindChordStart(staff, symbolIndex);
  const int32_t last = FindChordEnd(staff, symbolIndex);
  int32_t low = INT32_MAX, high = INT32_MIN;
  for (int32_t k = first; k <= last; ++k) {
    const StaffSymbol* m = GetStaffSymbol(staff, k);
    if (!m || m->pitch < 0) continue;
    const int32_t offset = m->playOffset == kNoPlayOffset ? 0 : m->playOffset;
    low = std::min(low, offset);
    high = std::max(high, offset);
  }
  if (low > high) return 0;
  return (static_cast<int64_t>(high) - low) * kTicksPerQuarter / 256;
}

}  // namespace

// ---------------------------------------------------------------------------
// Which instruments

bool HasPhysicalModel(const InstrumentRecord* record) { return IsPhysicalModelInstrument(record); }

bool IsStaffPhysicalModel(ScoreHandle score, int32_t staffIndex) {
  if (!score || !*score || staffIndex < 0 || staffIndex >= (*score)->staffCount) return false;
  StaffHandle staff = GetScoreStaff(score, staffIndex);
  if (!staff || !*staff) return false;
  const int32_t instrument = (*staff)->instrumentIndex;
  if (instrument < 0 || instrument >= (*score)->instrumentCount) return false;
  return IsPhysicalModelInstrument(GetScoreInstrument(score, instrument));
}

void SetModelFingeringProc(ModelFingeringProc proc) { gFingering = proc; }

// ---------------------------------------------------------------------------
// Stroke sources

void SelectStrokeSources(float rate) {
  if (rate == gStrokeRate) return;
  gStrokeRate = rate;
  PushPath();
  if (SetGolpeFolderCurrent() == noErr) LoadGolpeConfig(rate);
  PopPath();
  // The render thread only looks the hits up; they are read here, at the rate.
  LoadPlectrumHitSamples(rate);
}

void ReleaseStrokeSources() {
  // A render still running finds no samples and no scratch: it stays silent.
  LockSynthMutex();
  FreeStrokeBank();
  FreePlectrumHitSamples();
  FreeStringPlaybackScratch();
  UnlockSynthMutex();
  gStrokeRate = -1.0F;
}

// ---------------------------------------------------------------------------
// Preparation and release

bool PreparePhysicalInstrumentSounds(InstrumentRecord* record, ScoreHandle score, StaffHandle staff) {
  PhysicalInstrument* model = PhysicalModelOf(record);
  if (!model) return false;
  const float rate = static_cast<float>(DecodeSampleRate(GetDigitalOutputConfig().RateCode));
  SelectStrokeSources(rate);
  if (score && *score && staff && *staff && (*staff)->index >= 0 &&
      GetStaffGroupLeader(score, (*staff)->index) == (*staff)->index) {
    AnnotateGroup(model, record, score, staff);
  }
  PluckPlayMode& live = model->livePlayMode;
  live = model->playMode;
  PreparePhysicalInstrument(model, rate);
  // A model prepared for other music may lack some of these notes' frets.
  for (int16_t i = 0; i < model->nbStrings; ++i)
    if (model->strings[i]) BuildMissingFretWaveTables(model->strings[i], &model->body);
  if (StrokesLackWantedKinds(&model->strokes)) BuildInstrumentStrokes(&model->strokes, &model->body);
  // The note blocks and the render's scratch are made here, never on the
  // render thread: chunks of the rate's size, twice over when oversampled.
  const DigitalOutputConfig& output = GetDigitalOutputConfig();
  if (!PrepareStringPlayback(model, 2 * BufferSizeForRate(output.RateCode))) return false;
  model->currentStartMute = live.startMute;
  model->currentStopMute = live.stopMute;
  model->lastStrumChord = 0;
  model->lastStrumStart = 0;
  model->strumFromTop = 0;
  for (int16_t i = 0; i < model->nbStrings; ++i)
    if (model->strings[i]) SetStringMute(model->strings[i], live.startMute);
  return true;
}

void ReleasePhysicalInstrumentNotes(InstrumentRecord* record) {
  PhysicalInstrument* model = PhysicalModelOf(record);
  if (!model) return;
  for (int16_t i = 0; i < model->nbStrings; ++i)
    if (model->strings[i]) FreeStringNoteBlock(model->strings[i]);
  ResetPhysicalInstrumentPlay(model);
}

void DisposeInstrumentModel(InstrumentRecord* record) {
  if (!record) return;
  LockSynthMutex();
  DisposePhysicalInstrument(static_cast<PhysicalInstrument*>(record->physicalModel));
  record->physicalModel = nullptr;
  UnlockSynthMutex();
}


// ---------------------------------------------------------------------------
// The strum spread

float ComputeStrumOffset(InstrumentRecord* record, StaffHandle staff, int32_t symbolIndex, int64_t* startTick,
                         int64_t* endTick, double tempo) {
  PhysicalInstrument* model = PhysicalModelOf(record);
  if (!model || !staff || symbolIndex < 0 || !startTick || !endTick) return 0.0F;
  const PluckPlayMode& live = model->livePlayMode;
  if (!live.humanModeArpeggio) return 0.0F;
  const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  if (!s || s->play.chordSize <= 0) return 0.0F;
  if (live.humanModeArpeggio != 2 && !s->play.sameVoice) return 0.0F;
  // A chord the file already spreads over more than a chunk is strummed
  // as written: spreading it again would make its last notes late.
  if (tempo > 0.0 && static_cast<double>(WrittenSpreadTicks(staff, symbolIndex)) > tempo * kTicksPerChunkAtOne)
    return 0.0F;
  const double spread = (1.0 - static_cast<double>(live.humanArpeggioStrength)) * 32.0;  // ms
  if (s->play.chordNumber != model->lastStrumChord) {
    model->lastStrumChord = s->play.chordNumber;
    if (s->play.strumDirection == 1) {
      model->strumFromTop = 1;
    } else if (s->play.strumDirection == -1) {
      model->strumFromTop = 0;
    } else {
      // Undirected chords close together alternate, as a strumming hand does.
      const double since = tempo > 0.0 ? static_cast<double>(*startTick - model->lastStrumStart) * 60000.0 /
                                             (kTicksPerQuarter * tempo)
                                       : 1e9;
      model->strumFromTop = (*startTick >= 20161 && since < 500.0) ? !model->strumFromTop : 0;
    }
    model->lastStrumStart = *startTick;
  }
  const int32_t size = s->play.chordSize;
  const int32_t k = model->strumFromTop ? size - s->play.rank : s->play.rank - 1;
  const double shift = tempo * spread * k * kTicksPerQuarter / 60000.0;
  if (std::isfinite(shift)) {
    const auto ticks = static_cast<int64_t>(std::clamp(shift, -1e12, 1e12));
    *startTick += ticks;
    *endTick += ticks;
  }
  return static_cast<float>(k) / static_cast<float>(size);
}
