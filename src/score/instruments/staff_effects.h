// Staff effects: the effect parameter block (which channel effects to use
// and with which settings) and the staff's list of effect entries, each
// placing a block on the staff from a start tick. The same entries make the
// effect lists of range lists and accompaniment templates. The list follows
// the score when measures are removed or cut and when its structure
// changes; playback reads it through the effect automation (synth).
//
// A list is a handle (tag 'TFx1') of StaffEffectEntry records with an i16
// count beside it (the staff's `effectCount` and `effects`). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "foundation/types.h"
#include "score/text_style.h"

struct ScoreRecord;
using ScoreHandle = ScoreRecord**;
struct StaffRecord;
using StaffHandle = StaffRecord**;
struct DocumentRecord;

struct EffectParameters {
  int32_t resonatorMode;  // 0 keep, 1 off, 2 fixed, 3 LFO, 4 wah
  int16_t fixedFrequency;
  uint8_t fixedFrequencySmoothing;
  int16_t fixedResonance;
  uint8_t fixedResonanceSmoothing;
  int16_t fixedGain;
  int16_t lfoFrequency, lfoFrequencyMin, lfoFrequencyMax, lfoResonance;
  uint8_t lfoResonanceSmoothing;
  int16_t lfoGain, lfoPeriod;
  uint8_t lfoDirection;
  int16_t wahFrequencyMin, wahFrequencyMax, wahLevelMin, wahLevelMax, wahResonance;
  uint8_t wahResonanceSmoothing;
  int16_t wahGain;
  int32_t distortionMode;  // 0 keep, 1 off, 2 distortion, 3 overdrive
  int16_t distortionPower, distortionGain, distortionTone;
  int16_t overdrivePower, overdriveGain, overdriveTone;
  int32_t flangerMode;  // 0 keep, 1 off, 2 or 3 on
  int16_t flangerDelayMin, flangerDelayMax, flangerPeriod, flangerPower;
  int32_t equalizerMode;  // 0 keep, 1 off, 2 bass/treble, 3 multiband
  uint8_t bassTrebleSmoothing, gainSmoothing;
  int16_t equalizerGain, bass, treble, limiter, multibandGain;
  int16_t multibandLevels[11];
  int32_t panningMode;  // 0 keep, 1 off, 2 fixed, 3 LFO
  int16_t stereo, fading;
  uint8_t stereoSmoothing;
  int16_t lfoStereo, lfoStereoMin, lfoStereoMax, lfoFadingMin, lfoFadingMax, lfoPanningPeriod;
  uint8_t lfoPanningDirection;
  int32_t reverbMode;  // 0 keep, 1 none, 2 delay, 3 multiple delay, 4 reverb
  int16_t delayTime, delayPower;
  uint8_t delayPingPong;
  int16_t multiDelayTime, multiDelayPower;
  uint8_t multiDelayPingPong;
  int16_t reverbTime, reverbPower;
  uint8_t reverbPingPong;
};

struct StaffEffectEntry {
  char name[200];     // the preset's "Nom"
  char comment[200];  // "Commentaire"
  TextStyle style;    // of the drawn name
  int32_t startTick, endTick;
  int32_t top, bottom;  // vertical offsets from the staff, 72 dpi
  int16_t leftOffset, rightOffset;
  uint8_t shown;
  uint8_t colour[1024];  // 32 x 32 icon colour data ("Couleur")
  uint8_t icon[1024];    // 32 x 32 icon data ("Icone")
  EffectParameters parameters;
  uint32_t hidden;  // non-zero: not drawn
  uint8_t copied;   // template entries already copied into a generated staff
  uint32_t anchor;  // the start kept across structural changes
  uint32_t anchorOffset;
};

// The defaults of a block (every mode 0: keep).
void InitEffectParameters(EffectParameters* block);
// Zeroed; style font 3, bold, 9 points; shown; default parameters.
void InitStaffEffectEntry(StaffEffectEntry* entry);

// ---- Lists -------------------------------------------------------------------
// The index of a new initialised entry, or -1 (nothing added).
int32_t AppendEffectEntry(int16_t* count, Handle* list);
int32_t AddStaffEffect(StaffHandle staff);
void RemoveEffectEntry(int32_t index, int16_t* count, Handle list);
// A bad index is reported ("GamFXs", 1) and nothing changes.
void DeleteStaffEffect(StaffHandle staff, int32_t index);
void ClearStaffEffects(StaffHandle staff);
// A copy of the staff's list handle (null without one or without memory).
Handle DuplicateStaffEffects(StaffHandle staff);
// The entries a list really holds (the count bounded by the handle).
int32_t EffectEntryCount(int16_t count, Handle list);
StaffEffectEntry* EffectEntries(Handle list);

// Accompaniment templates: every entry's copied mark cleared; the entries
// whose top is `value` and not yet copied are appended to the staff.
void ClearStaffEffectFlags(int16_t count, Handle list);
void CopyTemplateEffects(int16_t count, Handle list, int32_t value, StaffHandle staff);

// ---- Score changes -----------------------------------------------------------
// The span [a, b) removed (keep 0: with the entries' content; keep 1: the
// entries inside it move to a keeping their length).
void ShiftEffectRanges(int32_t count, StaffEffectEntry* list, int32_t a, int32_t b, bool keep);
void AdjustEffectListForMeasureDelete(ScoreHandle score, int16_t count, Handle list, int32_t first,
                                      int32_t measures);
// The staff's list shifted; with keep 0 the entries left empty are deleted.
void CutStaffEffectRange(StaffHandle staff, int32_t a, int32_t b, bool keep);
void RemoveStaffEffectsInMeasures(StaffHandle staff, int32_t first, int32_t measures);
// Around structural changes: each entry's start as an anchor, and back.
void AnchorStaffEffects(ScoreHandle score, int16_t mode);
void RestoreStaffEffectAnchors(ScoreHandle score, int16_t mode);

// ---- Geometry ----------------------------------------------------------------
// The entry's box in score coordinates at the current resolution; false for
// a bad index.
bool GetStaffEffectRect(ScoreHandle score, StaffHandle staff, int32_t index, Rect32* out);
// In view coordinates: along one system drawn at scroll x `system`, or (-1)
// anywhere in the score. false for a bad index.
bool GetStaffEffectViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system, Rect* out);
// Draws the labels of the entries not hidden whose range meets [a, b]
// through the notation's DrawStaffEffectBox slot.
void DrawStaffEffects(StaffHandle staff, DocumentRecord* document, int32_t system, int32_t a, int32_t b);
