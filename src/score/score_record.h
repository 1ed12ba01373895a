// The score record, its creation with the defaults of a new score, its
// place in the document's score list and its part-by-part freeing.
#pragma once
#include <cstdint>

#include "foundation/memory/collection.h"
#include "foundation/types.h"
#include "score/objects/chord_records.h"
#include "score/objects/control_curves.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/native/stored_blocks.h"

struct DocumentRecord;
struct StaffRecord;
struct InstrumentRecord;
struct TempoChange;
struct TimeMapEntry;
using StaffHandle = StaffRecord**;

struct RehearsalSettings {
  uint8_t autoNumber;   // 1
  uint16_t labelStyle;  // 65: letters
  uint8_t shown;        // 1
  int16_t font;         // 20
  uint8_t face;         // 0x81
  int16_t size;         // 24
  int16_t offsetH;      // 0
  int16_t offsetV;      // -8
};

struct ScoreRecord {
  uint32_t selStart;
  uint32_t selEnd;
  int32_t selFirstStaff;
  int32_t selLastStaff;
  uint8_t hasSelection;
  Handle scoreColours;   // unused: the colour collection is kept as its bytes (docs/departures.md)
  Collection auxCollection;  // the score's own collection: an import's bar numbers ('bnum')
  uint16_t tempo;         // quarter notes per minute, integer part
  int32_t tempoFraction;  // 1/65535
  TempoChange** tempoList;
  int16_t measureCount;
  uint16_t updateLock;
  uint16_t dirtySuppressMask;
  uint16_t dirtyBits;  // 1 content and measure layout, 2 page layout, 4 measure timing
  int32_t scoreViewMode;
  uint8_t engraveSettings[40];  // first byte the engrave-spacing switch
  int16_t engravePositionCount;
  Handle engravePositionTable;
  ScoreFormatRecord format;  // a copy of the preferred format at creation
  MeasureTableHandle measureTables[4];  // per display mode; 0 is the working table
  int16_t headerWidth;
  int16_t targetMeasureCount;  // 1..7999
  uint16_t plainLayoutMeasure;  // 65535 none
  int16_t jumpMarkCount;
  int16_t lastMeasureMark;
  Handle jumpMarks;
  uint8_t playOrderOn;
  int16_t playOrderCount;
  PlayOrderItem** playOrder;
  Handle pages;
  int16_t rangeDefinitionCount;
  Handle rangeDefinitions;  // RangeDefinition records, 'T087'
  Handle rangeList;         // kind 0: the ranges of the range definitions
  int16_t resolutionH;
  int16_t resolutionV;
  float resolutionF;
  float scaleFactor;
  int16_t normalViewZoom;  // the zoom remembered for view mode 0 (72 = 100 %)
  float viewMode1Zoom;     // the zoom remembered for view mode 1
  uint8_t mirrored;        // drawn mirrored left to right within each page
  int16_t pageViewResolution;  // dpi of the page view on screen; 0 counts as 72
  int16_t instrumentCount;
  InstrumentRecord** instruments;
  uint8_t setupApplied;
  int16_t staffCount;
  StaffHandle* staves;  // pointer block 'T060', display order
  int16_t chordGridCount;
  Handle chordGrid;  // ChordGridBar records, 'T193'
  ChordGridSettings chordGridSettings;
  Handle chordDiagrams;
  TextStyle chordTextStyle;
  int16_t patternCount;
  Handle patterns;
  Handle markRangeList;  // kind 1
  Handle rehearsalMarks;
  Handle pageObjects;  // PageObjectRecord records, 'objl'
  RehearsalSettings rehearsalSettings;
  Handle staffGroups;
  DocumentRecord* document;
  TimeMapEntry** playTimeMap;
  TimeMapEntry** scoreTimeMap;
  // Playback's fields.
  uint8_t orderMode;  // 0 the play order, 1 a selected range in score order, 2 every score in turn
  uint8_t loopPlayback;
  uint8_t playVisibleStavesOnly;
  int32_t playbackDelay;  // 5 ms units
  Handle JumpTargetCache;  // 'T042', built at preparation, freed at the stop
  int16_t jumpTargetCount;
  int16_t jumpTargetStaffCount;
  int16_t rememberedMeasure;
  int16_t markedMeasure;  // -1 none; the measure-number bar marks it
  int16_t markedPass;     // -1 none
  // Read from native files and kept as read for the subsystems that use them.
  uint32_t defaultMeasureLength;  // ticks; 161280
  uint16_t scoreWordA;
  uint32_t scoreValueC;
  uint8_t metronomeOn;
  uint16_t metronomeBellOn;
  int16_t metronomeClickInstrument;
  uint16_t metronomeClickValue;
  int16_t metronomeBellInstrument;
  uint8_t layoutOption;
  uint16_t metronomeBellValue;
  uint8_t accompanimentOn;  // the chord-grid accompaniment is generated before playback
  uint8_t patternAccompanimentOn;  // the placed drum patterns are; not stored in native files
  uint8_t scoreOptionD;
  uint8_t playbackOptionA;
  uint8_t playbackOptionB;
  uint8_t playbackOptionC;
  uint32_t gridNamingFlags;
  uint8_t scoreOptionE;
  uint8_t gridChromatic;
  uint8_t scoreOptionG;
  int32_t gridNeck;
  uint16_t scoreValueI;
  uint8_t groupOptions[3];
  uint8_t tailByteA;
  uint8_t tailByteB;
  uint8_t layoutByteB;
  uint8_t rehearsalMarksLoaded;
  StoredBlocks* stored;  // owned; null when nothing was kept
  uint32_t linkCounter;  // the last link id given out
  ControlStateBlock controlState;  // the score-wide curves evaluated at the play position
  uint8_t concertPitchDisplay;  // transposing staves shown at concert pitch
  uint16_t graphicAnchorNesting;  // graphic objects' anchors saved while above 0
};

using ScoreHandle = ScoreRecord**;

// Disposal mask bits of FreeScoreContents.
enum : uint32_t {
  kFreeJumpMarks = 0x1,
  kFreeRangeDefinitions = 0x2,
  kFreeRangeList = 0x4,
  kFreeInstruments = 0x8,
  kFreeChordGrid = 0x10,
  kFreePatterns = 0x20,
  kFreeMarkRangeList = 0x40,
  kFreePlayOrder = 0x100,
  kFreeStaves = 0x200,
  kFreeMeasureTables = 0x400,
  kFreePages = 0x1000,
  kFreeTimeMaps = 0x4000,
  kFreePageObjects = 0x8000,
  kFreeCollections = 0x10000,
  kFreeKeepMask = 0x40000,
  kFreeEverything = 0xFFFFFFFFu & ~kFreeKeepMask,
};

ScoreHandle NewScoreObject(DocumentRecord* document);
void DisposeScoreObject(ScoreHandle score);
void SelectCurrentScore(DocumentRecord* document, int32_t index);
void RemoveScoreObject(DocumentRecord* document, ScoreHandle score);
void FreeScoreContents(ScoreHandle score, uint32_t mask);
// The engraved positions the spacing keeps (engravePositionTable), for the
// view mode engravePositionCount names (mode + 1; 0 for none): dropped, they
// are taken again when next asked. The second drops them only when kept
// for that mode.
void DropEngravePositions(ScoreHandle score);
void DropEngravePositionsOfMode(ScoreHandle score, int32_t mode);
ScoreHandle NewDefaultScore(DocumentRecord* document);

// The staff at an index, or null outside the list.
StaffHandle GetScoreStaff(ScoreHandle score, int32_t index);

// Debug-build check of the model's own invariants (never of outside input).
#ifndef NDEBUG
#define SCORE_ASSERT(condition) ((condition) ? (void)0 : ScoreAssertFailed(#condition, __FILE__, __LINE__))
[[noreturn]] void ScoreAssertFailed(const char* condition, const char* file, int line);
#else
#define SCORE_ASSERT(condition) ((void)0)
#endif
