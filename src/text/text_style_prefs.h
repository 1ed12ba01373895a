// The process-wide text-style preferences: seventeen default text styles and
// the engine's option values, filled once at start-up (InitTextStylePrefs)
// before any document is read, read-only afterwards.
#pragma once
#include <cstdint>

#include "score/text_style.h"

constexpr int16_t kTextStylePrefCount = 17;
constexpr int16_t kNoteMarkCodeCount = 113;  // symbol codes 0..112

struct NoteMarkFlags {
  uint16_t flags;
  int16_t glyphs[2];
};

struct TextStylePref {
  TextStyle styles[kTextStylePrefCount];
  int16_t engraveSettingsOn;  // the preferred engrave settings are used

  int16_t selectionRefreshSlursOnly;  // the refresh of a selection reshapes only its slurs
  int16_t automaticSlurShaping;
  int16_t plainPositions;  // stored as "PreciseMusicPosition"
  int16_t abcImportMessages;
  int32_t abcInstrumentValue;
  int16_t letterNoteNames;  // 1: note names from list 1021, 0: list 1020
  int16_t tablatureMarkColouring;
  RGBColor tablatureMarkColour;
  RGBColor noteOrChordColour;  // DrawNoteOrChord
  int16_t drumMidiChannel;     // counted from 1; below 1 means 10
  int16_t midiImportMode;
  int16_t systemStartMarks;
  RGBColor systemStartMarkColour;
  int16_t measureScreenMarks;
  RGBColor measureScreenMarkColour;
  int16_t listMissingFonts;       // font-substitution list switches
  int16_t listFontSubstitutions;
  int16_t pageViewMinThickness[2];
  int16_t midiControllerEvents;
  int16_t midiSortStaves;
  int16_t midiTransposingInstruments;
  int16_t midiCurveVolume;     // controller 7, 'Volu'
  int16_t midiCurvePan;        // controller 10, 'Ster'
  int16_t midiCurvePitchBend;  // 'Freq'
  int16_t midiCurveReverb;     // controller 91, 'Revp'
  int16_t midiCurveChorus;     // controller 93, 'Flap'
  int16_t midiTextCharset;     // -1: chosen by examining the texts
  int16_t midiEffectPresets;
  int32_t ioBufferSize;
  int16_t audioStreamsInMemory;
  int16_t screenResolution;
  int16_t markedNoteColour;  // an entry of the fixed colour table
  int16_t playbackOn;
  int16_t singingVoiceSetting;
  int16_t sungNoteNames;
  char iconFolder2004[512];
  char iconFolderAqua[512];
  int16_t secondPictureSet;
  int16_t techniqueMarks;
  // Marks are moved off lines and flipped with their stems as stems are set.
  int16_t automaticMarkPlacement = 1;
  NoteMarkFlags noteMarks[kNoteMarkCodeCount];
  int16_t pluckedStringLevel;
  uint8_t leftHandedDiagrams;   // chord diagrams' strings in reverse order
  int16_t diagramDotColouring;  // 0 plain, 1 by pitch class, else by interval from the root
};

TextStylePref& TextStylePrefs();
// The program's preferences record as the drawing code names it: the text
// style preferences and the switches kept beside them.
using PreferencesRecord = TextStylePref;

// All zero, then the theme's font of slot 1 in 10 points.
void SetDefaultTextStyle(TextStyle* style);
void InitTextStylePrefs();

// Index 0..16; a bad index is reported and changes nothing (getters give 0).
void GetStylePref(int16_t index, TextStyle* out);
int16_t GetFontStylePref(int16_t index);
int16_t GetSizeStylePref(int16_t index);
int16_t GetFaceStylePref(int16_t index);
void ApplyStylePref(int16_t index);
