// Upward calls of the score model: engraving, playback, notation and the
// singing voice install these at start-up. Every slot may be empty; the
// score model then does the neutral thing noted beside the slot.
#pragma once
#include <cstdint>

#include "score/measure_table.h"

struct DocumentRecord;
struct StaffRecord;
struct StaffSymbol;
using StaffHandle = StaffRecord**;

struct ScoreHostProcs {
  // Engraving. Empty: nothing is done; the neutral answer is in brackets.
  void (*RebuildEngravePositions)(DocumentRecord* document);
  void (*ComputeScoreLayoutMetrics)(ScoreHandle score);
  void (*UpdateViewStaffFrames)(DocumentRecord* document);
  void (*PreparePageLayoutForView)(DocumentRecord* document);
  void (*LayOutViewPageFrames)(DocumentRecord* document);
  void (*RelayoutPageView)(DocumentRecord* document, int16_t flag);
  double (*GetViewScale)(DocumentRecord* document);                 // [1.0]
  int32_t (*GetEngraveXOfTimeOrNone)(ScoreHandle score, int32_t tick);  // [-1]
  int32_t (*GetEngraveTimeOfXOrNone)(ScoreHandle score, int32_t x);     // [-1]
  int32_t (*GetMeasureFixedWidth)(ScoreHandle score);               // [16 at 72 dpi, scaled]
  int32_t (*GetJumpMarkWidthAtBar)(ScoreHandle score, int32_t bar);  // [0]
  void (*InitStaffVerticalLayout)(StaffHandle staff);
  // Width of a music-font glyph at the staff's size, current resolution. [0]
  int32_t (*MusicGlyphWidth)(StaffHandle staff, uint8_t glyph);
  // The wider of a time signature's two strings at the staff's size. [0]
  int32_t (*TimeSignatureTextWidth)(StaffHandle staff, const TimeSignature* timeSig);
  void (*FreeScorePages)(ScoreHandle score);                        // [the pages handle is freed]
  void (*ClearPageObjects)(ScoreHandle score);
  // Playback.
  bool (*IsDocumentPlaying)(ScoreHandle score);  // [false]
  void (*StopPlayback)(int16_t flag);
  void (*FreeScoreVelocityCurves)(ScoreHandle score);
  int32_t (*GetAudioTrackLengthTicks)(StaffHandle staff);  // [0]
  // Notation.
  bool (*NeedsChordStemFlag)(StaffHandle staff, int32_t index);  // [false]
  // A drum staff's insertion. [the plain notation insertion]
  int32_t (*AjouteEvenementBatterie)(StaffHandle staff, const StaffSymbol* symbol, int32_t tick);
  // Singing voice.
  void (*InvalidateSungStaff)(StaffHandle staff);
};

// Installing twice without uninstalling is a programming error.
void InstallScoreHostProcs(const ScoreHostProcs& procs);
void UninstallScoreHostProcs();
const ScoreHostProcs& ScoreHost();

// A bad index or broken link found by the score model: "BIG_BAD_ERROR %s %d"
// with the module name and a number, through Collapse. The caller then
// returns without changing anything.
void ReportBigBadError(const char* source, int32_t line);

// Tests put in a fake and put the old table back afterwards.
class ScopedScoreHost {
 public:
  explicit ScopedScoreHost(const ScoreHostProcs& fake);
  ~ScopedScoreHost();
  ScopedScoreHost(const ScopedScoreHost&) = delete;
  ScopedScoreHost& operator=(const ScopedScoreHost&) = delete;

 private:
  ScoreHostProcs saved_;
  bool wasInstalled_;
};
