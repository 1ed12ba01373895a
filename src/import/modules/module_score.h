// What the MOD and S3M imports share: the score they build into, the time
// factor, the instruments with their own samples, the note symbols and the
// tempo marks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/text_encoding.h"
#include "foundation/types.h"
#include "import/modules/module_import.h"
#include "score/score_record.h"
#include "score/staff_record.h"

namespace module_import {

constexpr char kByteReadFailed[] = "cannot read a byte: the file ends early\n";
constexpr char kAllocationFailed[] = "cannot allocate memory\n";

// A walk that outgrows this many rows is a loop nobody hears the end of.
constexpr int64_t kMaxWalkRows = int64_t{1} << 20;

struct ModuleScore {
  DocumentRecord* document = nullptr;
  ScoreHandle score = nullptr;
  int32_t f = 1;  // time factor: one row lasts 10080 / f ticks
  ImportResult* result = nullptr;
  std::string title;  // the module's song name; the document's title when not empty
  // The names' 8-bit characters: Amiga trackers wrote Latin-1 (read as
  // Windows-1252), DOS ones code page 437.
  TextEncodingCode codePage = kEncodingWindows1252;
};

// A name of the module as UTF-8: up to its first NUL, control characters as
// spaces, the padding at both ends trimmed.
std::string ModuleTextToUtf8(const std::string& bytes, TextEncodingCode codePage);
// At most `most` bytes, cut before a whole character.
void CutUtf8(std::string& text, size_t most);

// 1, or a larger power of two for songs whose effective tempo reaches 832.
int32_t TimeFactorForTempo(int32_t highestTempo);
// Ticks of r rows.
int32_t RowTicks(const ModuleScore& m, int64_t rows);

// A fresh default score, current in the document; false when it cannot be made.
bool StartModuleScore(ModuleScore& m);

// An instrument with its own 8-bit sample and a staff for it; null when the
// staff cannot be made (the sample's notes are dropped). `rate` is in Hz.
struct OwnSample {
  const char* name;          // may be empty
  int32_t number;            // 1-based, for "Instr%d"
  std::vector<uint8_t> data;  // unsigned 8-bit
  uint32_t loopStart = 0;    // bytes
  uint32_t loopEnd = 0;      // bytes; no loop when not above loopStart
  int32_t rootKey = 77;
  double rate = 22050.0;
};
// Whether a sample's name reads as a line of the author's message (three
// words or more, or quoted, exclaimed or dashed) rather than a sound's name.
bool ReadsAsMessageLine(const std::string& name);
StaffHandle CreateSampleStaff(ModuleScore& m, const OwnSample& sample);

// The note symbol: kind = pitch, at `startRow`, lasting `rows`.
// `playPercent` 0..100; `delay` the delay field (0 none). 1, or 0 when it
// cannot be inserted.
int16_t WriteModuleNote(ModuleScore& m, StaffHandle staff, int64_t startRow, int32_t pitch, int32_t volume,
                        int64_t rows, int32_t playPercent, int32_t delay);
// At row 0 the score's initial tempo, else a tempo mark on the first staff.
// Tempos keep their fraction: 125 at speed 4 is 187.5 quarter notes a minute.
void SetModuleTempo(ModuleScore& m, double tempo, int64_t row);

// Closing after success and after failure.
void FinishModuleScore(ModuleScore& m, bool success);

// Builds into a fresh document; on success it replaces `document`'s content.
bool ImportIntoFreshDocument(DocumentRecord* document, ImportResult* result,
                             bool (*import)(ModuleScore& m, const uint8_t* bytes, size_t size), const uint8_t* bytes,
                             size_t size);

void Fail(ModuleScore& m, const char* message);
void Warn(ModuleScore& m, std::string text);

}  // namespace module_import
