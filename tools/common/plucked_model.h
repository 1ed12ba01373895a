// The tools' two ways to a score's plucked-string models: the instrument
// table's choice, as the player makes it after a load, from the application
// folder's "VtlSynth"; or, to hear or inspect a score through one model
// whatever its instruments, every ordinary staff's instrument with its own
// copy of the model read from one chunk file (an instrument file, "IPHY" at
// the top level, or an embedded "INST"), with the file's play mode when it
// has one.
#pragma once
#include <cstdio>
#include <string>

#include "common/app_folder.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "playback/devices/physical_instruments.h"
#include "playback/devices/physical_playback.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/play_parameters.h"
#include "synth/strings/tagged_chunks.h"

namespace tools {

// The instruments of the document whose codes the instrument table names
// get their models, as the player gives them after a load (`lenient` for an
// import; a native file's version decides otherwise). The table and its
// files are the application folder's "VtlSynth/"; a tool run from a folder
// without the table asks for none of it and loads nothing. Answers the
// number loaded.
inline int32_t LoadTablePluckedInstruments(DocumentRecord* document, bool lenient) {
  std::string table, reason;
  if (!FindApplicationItem("VtlSynth/VtlSynth.cfg", &table, &reason)) return 0;
  if (GetAppFolderRef(AppFolder::Synth).dirId == 0) {
    const std::string synth = ApplicationFolder() + "VtlSynth/";
    RecordAppFolder(AppFolder::Synth, RegisterFolderPath(synth));
    RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(synth + "Guitars/"));
  }
  return LoadPhysicalModelInstruments(document, lenient, false);
}

// The model of the file, or null with the reason in `error`.
inline PhysicalInstrument* ReadPluckedModelFile(const char* path, std::string* error) {
  Handle file = ReadWholeFile(path);
  if (!file) {
    *error = std::string(path) + ": cannot read";
    return nullptr;
  }
  PhysicalInstrument* model = CreatePhysicalInstrument();
  bool ok = model != nullptr;
  if (ok && FindChunk(file, 0, "INST", 0) >= 0) {
    ok = ReadInstrumentChunk(file, 0, model) != 0;
  } else if (ok) {
    ok = ReadPhysicalChunk(file, 0, model) != 0;
    ReadStrumParameters(file, 0, model);
  }
  DisposeHandle(file);
  if (!ok || model->nbStrings <= 0) {
    DisposePhysicalInstrument(model);
    *error = std::string(path) + ": no playable plucked-string model";
    return nullptr;
  }
  return model;
}

// Every staff's instrument plays a copy of the model; with `strength` in
// [0, 1] its chords are strummed with that strength. False when a copy
// could not be made.
inline bool AttachPluckedModel(ScoreHandle score, const PhysicalInstrument* model, float strength) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || (*staff)->generatedTag != 0) continue;
    InstrumentRecord* record = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!record || record->physicalModel) continue;
    PhysicalInstrument* copy = ClonePhysicalInstrument(model);
    if (!copy) return false;
    if (strength >= 0.0F) {
      copy->playMode.humanModeArpeggio = 1;
      copy->playMode.humanArpeggioStrength = strength;
    }
    record->physicalModel = copy;
    record->used = 1;
    record->deviceKind = MakeTag("vtls");
  }
  return true;
}

// The play annotations of every note, staff by staff, after the
// preparation pass has run for each staff group.
inline std::string PlayAnnotations(ScoreHandle score) {
  std::string out;
  char line[256];
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    InstrumentRecord* record = staff ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr;
    if (!record || !HasPhysicalModel(record)) continue;
    if (GetStaffGroupLeader(score, i) == i) PreparePhysicalInstrumentSounds(record, score, staff);
    std::snprintf(line, sizeof line, "play staff %d\n", i);
    out += line;
    for (int32_t n = 0; n < (*staff)->symbolCount; ++n) {
      const StaffSymbol* s = GetStaffSymbol(staff, n);
      if (s->pitch < 0) continue;
      const SymbolPlayAnnotations& p = s->play;
      std::snprintf(line, sizeof line,
                    "  %d tick %d pitch %d string %d fret %d gap %d next %d silence %d chord %u rank %d of %d "
                    "strum %d same-voice %d beat %.3f\n",
                    n, GetSymbolTime(staff, n), s->pitch, p.string >= 0 ? p.string + 1 : 0, p.string >= 0 ? p.fret : -1,
                    p.gap, p.nextFret, p.followedBySilence, p.chordNumber, p.rank, p.chordSize, p.strumDirection,
                    p.sameVoice, static_cast<double>(p.beatPosition));
      out += line;
    }
  }
  return out;
}

}  // namespace tools
