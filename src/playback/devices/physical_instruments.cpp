/*
 * Builds string models for a document's instruments and tunes them to the music.
 * LoadPhysicalModelInstruments checks the engine level, then hands each score's instruments to
 * LoadChannelInstrument, which looks up the file names, loads them into a new model and asks
 * LowestInstrumentPitch how low the strings must reach. That question can generate playback staves
 * on a score that is not playing; they are kept from one instrument to the next and removed once
 * per score. The record's physicalModel pointer tells whether an instrument is loaded, and a
 * failed read clears it again.
 */
#include "playback/devices/physical_instruments.h"

#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "playback/metronome.h"
#include "playback/playback_preparation.h"
#include "playback/transport.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/structure/staff_cleanup.h"
#include "synth/samples/audio_streams.h"
#include "synth/strings/instrument_files.h"
#include "synth/strings/instrument_table_file.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/tagged_chunks.h"
#include "synth/voices/voices.h"

namespace {

PhysicalModelFileLoaders& Loaders() {
  static PhysicalModelFileLoaders loaders;
  return loaders;
}

PhysicalInstrument* Model(InstrumentRecord* instrument) {
  return static_cast<PhysicalInstrument*>(instrument->physicalModel);
}

// The pointer must be cleared as well: LoadChannelInstrument returns at once for a record that has
// one, so a stale pointer would block any later attempt.
void DropModel(InstrumentRecord* instrument) {
  DisposePhysicalInstrument(Model(instrument));
  instrument->physicalModel = nullptr;
}

void RemoveGeneratedStaves(ScoreHandle score) {
  DeleteAllGeneratedStaves(score);
  RemoveMetronomeStaves(score);
}

bool HasGeneratedStaves(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*GetScoreStaff(score, i))->generatedTag != 0) return true;
  return false;
}

}  // namespace

void SetPhysicalModelFileLoaders(const PhysicalModelFileLoaders& loaders) { Loaders() = loaders; }

int16_t LoadChannelInstrument(InstrumentRecord* instrument, ScoreHandle score, bool keepGeneratedStaves) {
  if (!instrument || !instrument->used || instrument->physicalModel) return 0;
  char instrumentName[sizeof InstrumentTableEntry::instrument] = {};
  char playModeName[sizeof InstrumentTableEntry::playMode] = {};
  if (FindInstrumentTableEntry(instrument->programCode, instrumentName, playModeName) < 0) return 0;
  // The instruments folder is made current just long enough to learn its path; the files are then
  // opened by full path, with the caller's folder current again.
  const std::string saved = CurrentFolderPath();
  if (SetInstrumentsFolderCurrent() != noErr) return 0;
  std::string folder = CurrentFolderPath();
  if (!saved.empty()) SetCurrentFolderByPathOrId(saved.c_str(), 0);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  instrument->physicalModel = CreatePhysicalInstrument();
  if (!instrument->physicalModel) return 0;
  const PhysicalModelFileLoaders& loaders = Loaders();
  // Each slot falls back on its own, so one reader can be replaced while the other stays the
  // default.
  auto loadInstrument = loaders.LoadInstrumentFile ? loaders.LoadInstrumentFile : ::LoadInstrumentFile;
  auto loadPlayMode = loaders.LoadPlayModeFile ? loaders.LoadPlayModeFile : ::LoadPlayModeFile;
  // An empty name skips its file without failing the load, while a reader that fails takes the
  // whole model with it, so no half-filled model stays on the record.
  if (instrumentName[0] && !loadInstrument((folder + "/" + instrumentName).c_str(), instrument)) {
    DropModel(instrument);
    return 0;
  }
  if (playModeName[0] && !loadPlayMode((folder + "/" + playModeName).c_str(), instrument)) {
    DropModel(instrument);
    return 0;
  }
  PhysicalInstrument* model = Model(instrument);
  if (score && model->nbStrings > 0) {
    const int32_t lowest = LowestInstrumentPitch(score, instrument->index, keepGeneratedStaves);
    if (lowest != 0) {
      std::vector<float> open(static_cast<size_t>(model->nbStrings));
      const int16_t count = GetStringFrequencies(model, open.data());
      // The transposition turns a notated pitch into the strings' pitch: a lowest note of 40 with
      // a transposition of -12 asks for 28.
      if (RetuneLowestString(count, open.data(), lowest + instrument->transposition))
        SetStringFrequencies(model, count, open.data());
    }
  }
  return 1;
}

int32_t LowestInstrumentPitch(ScoreHandle score, int32_t instrument, bool keepGeneratedStaves) {
  if (!score) return 0;
  const bool playing = IsDocumentPlaying(score);
  // Staves that already exist are reused, so asking for several instruments in a row need not
  // prepare the score each time. The loop below reads staffCount afterwards and so covers the
  // generated staves too.
  if (!playing && !HasGeneratedStaves(score)) PrepareDocumentForPlayback(score);
  int32_t lowest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->instrumentIndex != instrument) continue;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* s = GetStaffSymbol(staff, k);
      // The play pitches are set when playback is prepared; until then they
      // hold what the reader left, from before a written transposition
      // (an imported guitar's notes are written an octave up, its play
      // pitches not), so only a playing document's are taken.
      const int32_t pitch = playing && s->playPitch ? s->playPitch : s->pitch;
      // Zero doubles as "nothing found yet", so pitches of zero or below are skipped: 52, 0, 45
      // gives 52, then 45.
      if (pitch > 0 && (lowest == 0 || pitch < lowest)) lowest = pitch;
    }
  }
  if (!keepGeneratedStaves && !playing) RemoveGeneratedStaves(score);
  return lowest;
}

int32_t LoadPhysicalModelInstruments(DocumentRecord* document, bool lenient, bool force) {
  if (!document) return 0;
  if (!force) {
    const int32_t level = GetEnginePreferences().PhysicalModelLevel;
    // At level 2 a file of version 2400 loads its models and one of version 2401 does not, unless
    // the caller is lenient.
    const int32_t needed = lenient ? 1 : document->fileVersion <= 2400 ? 2 : 3;
    if (level < needed) return 0;
  }
  if (CountInstrumentTableEntries() == 0) LoadInstrumentTable();
  int32_t loaded = 0;
  for (int32_t s = 0; s < document->scoreCount; ++s) {
    ScoreHandle score = document->scoreList[s];
    if (!score) continue;
    for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
      InstrumentRecord* instrument = GetScoreInstrument(score, i);
      // Passing true keeps the generated staves for the next instrument. An instrument that
      // already has a model answers 0 here, so it is not counted again.
      if (!instrument || !LoadChannelInstrument(instrument, score, true)) continue;
      instrument->deviceKind = MakeTag("vtls");
      ++loaded;
    }
    // A playing score keeps its generated staves, since playback is using them.
    if (!IsDocumentPlaying(score)) RemoveGeneratedStaves(score);
  }
  return loaded;
}
