// Staves: the staff record, the procedure table of its kind, and the staff
// list operations of a score (creation, insertion, moves, duplication,
// deletion) with the group queries that treat a multi-staff instrument as one.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "foundation/memory/collection.h"
#include "foundation/types.h"
#include "score/objects/chord_records.h"
#include "score/objects/control_curves.h"
#include "score/score_record.h"
#include "score/objects/text_items.h"

#include "score/instruments/staff_play_state.h"

struct StaffSymbol;
using SymbolHandle = StaffSymbol**;

// The procedures a staff kind installs; notation fills them. Every slot of a
// new staff holds a procedure (a neutral one until notation installs its own).
// y values are device units from the top of the drawing port.
struct StaffKindHandlers {
  void (*UpdateMetrics)(StaffHandle staff);                                                       // 1
  void (*DrawStaffLines)(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip,
                         int32_t startTick, uint8_t startOfSystem);                               // 2
  void (*DrawStaffHeader)(StaffHandle staff, const Rect* area, const Rect* clip, int32_t tick,
                          uint8_t drawTimeSignature);                                             // 3
  // context: callers pass 0. flags: ORed with 0x80 stem down, 2 rest, 0x10, accidental bits.
  int16_t (*NoteY)(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol,
                   uint8_t* flags);                                                               // 4
  int16_t (*NoteYLayout)(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol,
                         uint8_t* flags);                                                         // 5
  int16_t (*YToNote)(StaffHandle staff, int16_t y, int32_t tick, uint8_t mode, StaffSymbol* symbol,
                     int32_t flags);                                                              // 6
  // mode 'c' asks for a rest; -2 where the kind takes no notes.
  int16_t (*PointToNote)(StaffHandle staff, Point point, char mode, StaffSymbol* symbol);         // 7
  // measureX -32768: none given. The index of the next symbol to draw.
  int32_t (*DrawNotes)(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                       int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                       uint8_t useOverride);                                                      // 8
  // The x reached after the measure-start items.
  int16_t (*DrawMeasureFrame)(StaffHandle staff, int32_t measure, int16_t x, int32_t unused,
                              uint8_t drawBarLine);                                               // 9
  void (*Reserved10)(StaffHandle staff);                                                          // 10
  void (*Reserved11)(StaffHandle staff);                                                          // 11
  void (*Reserved12)(StaffHandle staff);                                                          // 12
  // Layout resolution; 1.
  int16_t (*GetStaffSymbolBounds)(StaffHandle staff, int32_t index, Rect32* bounds);              // 13
};

// The vertical geometry of a staff at 72 dpi (as stored), at the output
// resolution and at the score's layout resolution, and the drawing settings
// of its lines. Line 0, the reference line, is the lowest standard line.
struct StaffGeometry {
  // 72 dpi.
  int16_t spaceAbove;
  int16_t bodyHeight;
  int16_t refLineDistance;  // frame top to line 0
  int16_t chordBandOffset;
  int16_t lyricsBandOffset;
  // Output resolution.
  int16_t bodyHeightOut;
  int16_t refLineDistanceOut;
  int16_t chordBandOffsetOut;
  int16_t lyricsBandOffsetOut;
  int16_t spaceAboveOut;
  int16_t accidentalUnit;  // scaled staff size / 8
  int16_t flagSpacing;     // scaled staff size / 15
  // Layout resolution.
  Rect32 layoutFrame;
  int16_t layoutRefLineDistance;
  int16_t layoutBodyHeight;
  int16_t layoutChordBandOffset;
  int16_t layoutLyricsBandOffset;
  int16_t layoutSpaceAbove;
  float layoutLineSpacing;
  float layoutHeadWidth;
  int16_t layoutSize8;   // scaled staff size / 8
  int16_t layoutSize15;  // scaled staff size / 15
  // Drawing settings.
  uint8_t lineVisible[16];  // line positions -5..10
  int16_t colorIndex;       // negative: the current foreground
  int16_t heightInSpaces;   // staff spaces between the outer lines
  uint8_t stemMode;         // 0 automatic, 1 all down, else all up
  uint8_t systemStartLine;  // draw the line joining the system at its left (1)
  uint8_t barLinesAtSystemStarts;  // (1)
  uint8_t suppressBarLines;
  uint8_t displayMode;      // 0 normal, 1 grey, 2 lines shared with the next staves
  uint8_t noDottedRests;
  uint8_t continueOverBar;
  int32_t measureNumberSetting;  // 0 no numbers
  int16_t measureNumberDy;       // 72 dpi
  int16_t measureNumberSize;     // 72 dpi
  // How the numbers are chosen and drawn: from this displayed number on,
  // every interval-th (below 1 stored back as 1) or only at system starts,
  // the offset added to the number, a prefix character (0 none), boxed, moved
  // to the measure's notes, and their style (72 dpi). Mode 1 digits, else letters.
  int16_t measureNumberFirst;     // 1
  int16_t measureNumberOffset;
  int16_t measureNumberInterval;  // 1
  uint8_t measureNumberAtSystemStarts;
  uint8_t measureNumberPrefix;
  uint8_t measureNumberBoxed;
  uint8_t measureNumberFollowsNotes;
  TextStyle measureNumberStyle;
  float systemLineTop;     // the span of the line joining the system's staves,
  float systemLineBottom;  // set before the staff is drawn
  // The pitch range shown at system starts, found once while rangeKnown is set.
  uint8_t showRange;
  uint8_t rangeKnown;
  int16_t rangeLowest;
  int16_t rangeHighest;
  // Room below the staff's lines that its content needs: 72 dpi, output and
  // layout resolution.
  int16_t spaceBelow;
  int16_t spaceBelowOut;
  int16_t layoutSpaceBelow;
  int16_t shapeNoteSystem;  // 0 plain heads; 1 to 6 head shapes by scale degree
};

constexpr uint16_t kStaffMagic = 0x1234;
constexpr int32_t kStaffKindCount = 12;  // kinds 0..11

enum StaffKind : uint32_t {
  kStandardStaff = 0,
  kDrumStaff = 2,
  kLyricsLineStaff = 3,
  kTempoStaff = 4,
  kTablatureStaff = 7,
  kStaffKind8 = 8,
  kFourLineStaff = 9,
  kAudioTrackStaff = 10,
  kChromaticStaff = 11,
};

// The audio-track part of a staff of kind 10: its stream, format, gain,
// markers and how the track is shown. The pan fields stay beside the other
// staves' pan (`trackPan`, `trackPan2` of StaffRecord).
struct AudioTrackFields {
  int16_t trackStream;  // the stream's id (CreateFlux); 0 none
  int32_t trackRate;    // Hz
  int16_t trackBits;    // bits per sample: 8, 16, 24 or 32
  int16_t trackVolume;  // 0..127; the mixer's gain is volume / 64
  int16_t markerCount;
  Handle markers;  // markerCount u32 sample positions, tag 'mrk1'; owned
  uint8_t frameShown;  // the frame, and the background when one is set
  uint16_t frameColour;       // colour-table index; 0: 254
  uint16_t backgroundColour;  // 0: none
  uint8_t waveformShown;
  uint16_t waveformColour;  // 0: the classic blue
  uint8_t timeLabelShown;
  TextStyle timeLabelStyle;
  // 1 for an imported file's track: at volume 64 the output gives back its
  // samples as they are, the panner's loss made up; not stored in files.
  uint8_t ownLevel;
};

struct StaffSearchCache {
  int32_t index;
  int32_t tick;
};

// What a text staff's speech hands to the speech service with each phrase.
struct StaffSpeechFields {
  uint8_t speechOn;        // the staff is spoken rather than sung
  uint8_t voiceChoice;     // 0 or 1 the named voice, 2 and above the service's default
  int16_t speechVoice;     // the service's voice index; -1 its default
  int16_t speechSettings[2];  // the two settings passed with each phrase, in order
  int16_t speechPitch;        // -100..100 around the voice's own pitch; 0 its own
  uint8_t spare[8];
  // As a document stores them: the voice's two names and the index it had
  // on the system that saved it (the index means nothing on this one).
  char voiceName[101];
  char secondVoiceName[101];
  int16_t storedVoiceIndex;
};

struct StaffRecord {
  uint16_t staffMagic;
  uint32_t staffId;
  int16_t index;
  Collection staffCollection;  // the staff's own collection: an import's source part ('XML ' items)
  uint8_t visible;
  uint8_t playActive;
  uint32_t generatedTag;  // 0 user staff; 1, 2, 4, 5, 6 made for playback
  int16_t ruleIndex;
  int16_t sourceStaff;
  uint8_t copyMark;
  uint32_t kind;
  uint8_t playEnabled;
  uint8_t hiddenInLayout;
  uint8_t neverHideInLayout;  // page layout keeps the staff even where it is empty
  uint8_t appearedInLayout;   // page layout has placed the staff in a system already
  int16_t instrumentIndex;
  int16_t lineCount;    // kind parameter: visible lines
  int16_t lineSpacing;  // 72 dpi units x 10
  // The stored ratio against the score's default measure length, 0..256;
  // ratioFlag 1: the length over the stored value, 0: the other way round.
  uint8_t ratioFlag;
  int16_t ratioValue;
  uint8_t notifyChanges;
  Rect frame;
  int16_t headerWidth;
  char name[256];
  char shortName[256];
  // How the names are drawn left of the systems: their styles (72 dpi), the
  // alignment of the text in its rectangle (0 left, -1 right, else centred),
  // their offsets (72 dpi) and where they show (0 nowhere, 1 the score's
  // first system, 2 every system: the short name after the first).
  TextStyle nameStyle;
  TextStyle shortNameStyle;
  int16_t nameJustification;
  int16_t nameDx, nameDy;
  int16_t shortNameDx, shortNameDy;
  uint8_t nameDisplayMode;
  uint8_t lyricsLine;
  int32_t symbolCount;
  SymbolHandle symbols;  // 'T061', grown in blocks of 1024 records
  StaffSearchCache searchCache;
  Handle tablature;
  int16_t textCount;
  Handle texts;
  int16_t graphicObjectCount;
  Handle graphicObjects;
  int16_t diagramCount;
  Handle diagrams;
  int16_t dynamicsCount;
  Handle dynamics;
  int16_t effectCount;
  Handle effects;
  int16_t noteRuleCount;
  Handle noteRules;
  int16_t measureAttrCount;
  Handle measureAttrs;          // MeasureAttributeRecord list, 'T295'
  uint16_t attrCacheMeasure;    // lookup cache of the list; 65535 empty
  int16_t attrCacheIndex;
  int16_t staffSize;            // 72 dpi points; the change-mark widths scale with it
  uint8_t joinedToNext;
  uint32_t groupKind;  // 0 not grouped; 2 the group's primary staff
  Handle audioFlux;
  uint8_t sharesEffectChannel;  // the staff plays through another staff's effect channel
  int16_t effectChannelStaff;   // that staff's index
  int16_t pan;
  int16_t trackPan;   // an audio track's pan, 0..127 (64 centre)
  int16_t trackPan2;  // its front-to-rear position (0 front); not stored in files
  int16_t volume;
  StaffKindHandlers kindHandlers;
  int16_t attrCount;
  Handle attrTable;
  ScoreHandle score;
  uint8_t sungVoice;        // the staff sings (its voice kind; 0 not sung)
  uint8_t singsOnly;        // a copy that sings another staff's part: it never plays its instrument
  StaffHandle singsPartOf;  // that staff, when it is in the score (in memory only)
  Handle voiceParameters;   // VoiceParameters copy, or null
  uint16_t voiceLanguage;   // the singing language's id; 0 none yet
  uint8_t voiceSet;         // 1 once the staff's voice settings are in place
  char lyricLanguageCode[3];  // the lyrics' two-letter code; empty when none
  uint8_t voiceDone;     // the staff's voice line was synthesized to its end
  uint8_t voiceChanged;  // the staff's voice must be rendered again
  StaffSpeechFields speech;
  uint8_t silenced;
  int32_t endTickCache;  // 0 when not yet computed
  uint8_t chordNamesComputed;
  int16_t measureEventCount;
  Handle measureEvents;
  Handle curves;  // ControlCurve records, 'cour'
  ControlStateBlock controlState;  // the curves evaluated at the play position
  uint32_t bracketMark;  // 1 a bracket group starts here, 2 it ends here (older files)
  uint32_t braceMark;    // the same for brace groups
  float barLineEnds[4];  // first top, first bottom, second top, second bottom
  uint16_t tieThickness[2];  // the curve thicknesses a new tie takes: 12 and 6
  Handle velocityCurves;  // VelocityCurvePoint records, built by playback's preparation
  float velocityFactor;   // the curve's factor at the play position; 1.0 unset
  // Every attribute record below this index is in use: the search for a free
  // one starts here (in memory only; lowered whenever a record is freed).
  int16_t attrInUseBelow;
  uint8_t lastFieldsConstant;  // 1
  StaffTextBands textBands;  // the lyrics and chord-name bands and their switches

  // Music font: the font set the staff names ("" none) and its index in the
  // loaded sets, looked up once (65534 not yet, 65535 none); the metrics that
  // engraving derives from the font at the staff's size.
  char fontSetName[32];
  uint16_t fontSetIndex;
  float headWidthOut;       // output resolution
  float lineSpacingOut;     // output resolution
  float lineSpacing72;      // 72 dpi


  // Written by playback's preparation: stepped by the sequencer, and
  // stepped without its symbols being scheduled.
  uint8_t IsPlayable;
  uint8_t IsSilenced;
  StaffPlayState playState;
  StoredBlocks* stored;  // owned; the native file's blocks of the staff kept as read

  ChordBandSettings chordBand;
  uint8_t chordGridFlag;  // the staff takes part in the chord grid

  Handle rhythmMap;      // 'tqph' (played tick, written tick) pairs after re-notation; null none
  int32_t rhythmCacheTick;   // the last query of the map and the pair index it found
  int32_t rhythmCacheIndex;
  int16_t displayTransposition;  // semitones the notation is moved from its written form (concert pitch)
  int16_t drumSubdivisions;      // grid steps per beat of drum and chromatic staves (4)
  int16_t noteColorIndex;        // the colour of grid staves' events (0: the staff's colour)
  uint8_t lyricsBarSeparators;   // a lyrics-line staff draws its bar lines
  // How notes are named when they are sung without lyrics: 0 not named,
  // 1 in sol-fa, other values the program's note names.
  uint16_t noteNamingMode;
  AudioTrackFields audioTrack;

  StaffGeometry geometry;
};

// ---- Kind predicates ---------------------------------------------------------
bool IsTablatureStaff(StaffHandle staff);
bool StaffShowsNotes(StaffHandle staff);
bool IsKind9Staff(StaffHandle staff);
bool IsNotationOrTablatureStaff(StaffHandle staff);
bool IsPitchedNoteStaff(StaffHandle staff);

// ---- Staff list operations ---------------------------------------------------
StaffHandle NewStaffRecord();
// Index -1 appends. False (nothing changed) when the list cannot grow.
bool InsertStaffIntoScore(ScoreHandle score, StaffHandle staff, int32_t index);
void InitNewStaff(StaffHandle staff, int16_t clefCode);
// A new staff's speech fields: spoken, the first voice choice, the service's
// default voice, settings 140 and 300.
void InitStaffVoiceFields(StaffSpeechFields* fields);
// False when the kind is outside 0..11 (nothing installed).
bool InitStaffByType(StaffHandle staff, int32_t kind);
StaffHandle NewStaff(ScoreHandle score, int32_t kind);
// NewStaff with the layout defaults, the keys of the staves already shown
// and the clef from measure 0; null when it could not be made.
StaffHandle CreateStaffWithInstrument(ScoreHandle score, int32_t kind, int16_t clefCode, bool recompute);
// The same without recomputation: the staff stays invisible and the
// score's dirty bits are left as they were.
StaffHandle CreateStaffKeepDirty(ScoreHandle score, int32_t kind, int16_t clefCode);
int32_t MoveStaff(ScoreHandle score, StaffHandle staff, int32_t newIndex);
void RenumberStaves(ScoreHandle score);
void RenumberSourceStaves(ScoreHandle score, int32_t from, int32_t to);
// A copy of the staff with its symbols and procedure table, inserted right
// after it; null (nothing changed) when memory ran out.
StaffHandle DuplicateStaff(ScoreHandle score, StaffHandle staff);
void DeleteStaff(ScoreHandle score, int32_t index, bool wholeGroup);
void DisposeStaffContents(StaffHandle staff);
void DeleteAllStaves(ScoreHandle score);
void ClearStaffSymbols(StaffHandle staff);
bool IsStaffEmpty(StaffHandle staff);
void DeleteGeneratedStaves(ScoreHandle score, uint32_t tag);
void SetStaffName(StaffHandle staff, const char* text);
void SetStaffShortName(StaffHandle staff, const char* text);
int32_t GetStaffIndex(StaffHandle staff);
StaffHandle GetNextStaff(StaffHandle staff);
int32_t GetOriginalStaffIndex(ScoreHandle score, StaffHandle staff);
int32_t GetStaffEndTime(StaffHandle staff, bool withPlayLength);
bool IsStaffDisplayed(ScoreHandle score, int32_t index);
int32_t AddInstrumentTransposition(ScoreHandle score, StaffHandle staff, int32_t pitch);
int32_t UpdateScoreStaffGeometry(ScoreHandle score);
void CopyStaffGroupSettings(StaffHandle from, StaffHandle to);

// ---- Group queries -------------------------------------------------------------
int32_t GetStaffGroupFirstIndex(ScoreHandle score, int32_t index);
int32_t GetStaffGroupLastIndex(ScoreHandle score, int32_t index);
int32_t CountStaffGroupStaves(ScoreHandle score, int32_t index);
int32_t GetStaffGroupLeader(ScoreHandle score, int32_t index);
int32_t GetStaffGroupPrimaryIndex(ScoreHandle score, int32_t index);
StaffHandle GetStaffGroupPrimary(ScoreHandle score, int32_t index);
int32_t CountLyricsLineStaves(ScoreHandle score, StaffHandle* last);
