// A staff's tablature: the description of a fretted neck, a harmonica or
// rows of buttons, and the 27-slot table through which it is measured and
// drawn; its life cycle and the lookup of the tablature that serves a staff
// (its own, or a shared one earlier in its group). The sub-types fill the
// table through their installers (an installed table, empty until they are
// built). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/rect32.h"
#include "foundation/types.h"
#include "notation/tablature/harmonica_model.h"
#include "score/staff_record.h"
#include "score/text_style.h"

struct TablatureKindHandlers {
  void (*TabDrawHeader)(StaffHandle staff, const Rect* rect, int32_t tick, int16_t topY, uint8_t drawTime);  // 0
  void (*TabDrawMeasureStart)(StaffHandle staff, int32_t measure, int16_t x);                               // 1
  void (*TabDrawLines)(StaffHandle staff, const Rect* clip, const Rect* lines, int16_t topY, uint8_t leftEdge);  // 2
  void (*TabDrawBarLine)(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2);             // 3
  void (*TabDrawNote)(StaffHandle staff, int16_t x, int16_t endX, int32_t index, const StaffSymbol* symbol,
                      uint8_t flag);                                                                          // 4
  void (*TabUpdateMetrics)(StaffHandle staff);                                                                // 5
  int16_t (*TabGetBodyHeight)(StaffHandle staff, uint8_t addHalfSpacing);                                    // 6
  void (*TabAssignStrings)(StaffHandle staff);                                                                // 7
  int16_t (*Reserved8)(StaffHandle staff);                                                                    // 8
  int16_t (*EditPointPitch)(StaffHandle staff);                                                               // 9
  int16_t (*TabNoteY)(StaffHandle staff, int32_t ignored, int32_t index, const StaffSymbol* symbol,
                      uint8_t* kind);                                                                         // 10
  int16_t (*TabNoteYLayout)(StaffHandle staff, int32_t ignored, int32_t index, const StaffSymbol* symbol,
                            uint8_t* kind);                                                                   // 11
  int16_t (*SubTypeChordLayout)(StaffHandle staff, int32_t index, uint8_t flag);                             // 12
  int16_t (*Editing13)(StaffHandle staff);                                                                    // 13
  int16_t (*Editing14)(StaffHandle staff);                                                                    // 14
  int16_t (*Editing15)(StaffHandle staff);                                                                    // 15
  int16_t (*Editing16)(StaffHandle staff);                                                                    // 16
  int16_t (*Editing17)(StaffHandle staff);                                                                    // 17
  int16_t (*Editing18)(StaffHandle staff);                                                                    // 18
  int16_t (*TabGetSymbolBounds)(StaffHandle staff, int32_t index, Rect32* out);                              // 19
  void (*TabGetFrameLayout)(StaffHandle staff, Rect32* out);                                                  // 20
  void (*TabGetFrame)(StaffHandle staff, Rect* out);                                                          // 21
  int16_t (*TabPitchOfPosition)(StaffHandle staff, int16_t string, int16_t fret);                            // 22
  int16_t (*Reserved23)(StaffHandle staff);                                                                   // 23
  void (*TabDrawNoteExtras)(StaffHandle staff, int16_t x, uint8_t value, int16_t a, int32_t b,
                            const StaffSymbol* symbol, int16_t c);                                            // 24
  void (*TabPlaceTechniqueMark)(uint8_t outputResolution, StaffHandle staff, const StaffSymbol* symbol,
                                const void* mark, float* x, float* y);                                       // 25
  int16_t (*Reserved26)(StaffHandle staff);                                                                   // 26
};

struct TablatureString {
  uint16_t openPitch;  // MIDI note number
  uint16_t fretCount;
  uint16_t firstFret;
};

enum : uint8_t {
  kTabShowNotes = 1,
  kTabShowStaffAbove = 2,
  kTabStems = 4,
  kTabStemsDown = 8,
  kTabOwnRests = 16,
  kTabRhythmMode = 32,
};

// The button rows of sub-type 3000. Names as the chord band writes them;
// notes as a text of note names.
constexpr int32_t kRowBassColumns = 8;
constexpr int32_t kRowBassEntries = 3;
constexpr int32_t kRowTrebleButtons = 16;
constexpr int32_t kRowMaxRows = 3;
struct RowBassButton {
  char pushName[12];
  char pushNotes[36];
  char pullName[12];
  char pullNotes[36];
};
struct RowTrebleButton {
  uint8_t pushPitch;  // MIDI pitch, 0 none
  uint8_t pullPitch;
};
struct RowTablatureBlock {
  int32_t lineMode;  // 0 one line per row, else push and pull lines
  uint8_t showLines;
  uint8_t spare1;
  int16_t directionChangeLength;  // quarter notes
  uint8_t followChords;
  uint8_t spare2;
  int32_t chordWindow;  // ticks, -1 no limit
  char keyboardName[64];
  char secondKeyboardName[64];
  char comment[255];
  char pushLabel[32];
  char pullLabel[32];
  char chordBandText[255];
  int16_t firstButtonNumber;
  int16_t rowCount;  // 1..3
  int16_t bassRows;  // entries per column, at most 3
  RowBassButton bass[kRowBassColumns][kRowBassEntries];
  RowTrebleButton treble[kRowTrebleButtons][kRowMaxRows];
  char rowNames[kRowMaxRows][32];
  // Chord staves made from the chord band hold each chord at most this
  // long (ticks) while the flag is set and the length positive.
  uint8_t chordLengthOn;
  int32_t chordLength;
};

constexpr uint32_t kFrettedTablature = 0;
constexpr uint32_t kHarmonicaTablature = 2000;
constexpr uint32_t kButtonRowTablature = 3000;
constexpr int16_t kMaxTablatureStrings = 16;
constexpr FourCharTag kTablatureTag = MakeTag("tabl");

struct TablatureRecord {
  uint32_t subType;  // 0 default neck, 2000 harmonica, 3000 button rows, else a neck id
  uint8_t fingeringValid;
  uint8_t spare1;
  int16_t topOffset;  // 72 dpi, frame top to the first line
  int16_t topOffsetOut;
  int16_t bodyHeightOut;
  float lineSpacingOut;
  int16_t topOffsetLayout;
  int16_t bodyHeightLayout;
  float lineSpacingLayout;
  TextStyle noteStyle;  // the shared text style record
  TextStyle labelStyle;
  TextStyle headerStyle;
  int16_t lineColour;
  uint8_t displayBits;
  uint8_t showCapo;
  uint8_t drawLinks;
  uint8_t drawTechniqueMarks;
  uint8_t eraseBehindLabels;
  int8_t verticalShift;  // 72 dpi points
  uint8_t centredStems;
  int8_t stemOffset;  // 72 dpi points
  uint8_t usePlaybackPitch;
  uint8_t harmonicsByHead;
  uint8_t transpose;
  uint8_t spare2;
  int32_t lineMode;  // 0 numbers, 1 letters, 2 diatonic, 3 named frets, 4 one line
  int16_t stringCount;
  TablatureString strings[kMaxTablatureStrings];
  int16_t fingeringWeights[6];
  uint8_t shortNotesAsChords;
  uint8_t spare3;
  int16_t capo;
  uint8_t showStringNames;
  uint8_t showTabLetters;
  float staffGap;   // below the standard staff, for tablatures of other kinds
  int16_t height;   // 72 dpi, the stored height of harmonica and row tablatures
  int16_t stringSpacing;  // 72 dpi
  HarmonicaBlock harmonica;  // used by sub-type 2000 only
  RowTablatureBlock row;  // used by sub-type 3000 only
  uint8_t sharedWithGroup;
  uint8_t spare4;
  TablatureKindHandlers handlers;
};

using TablatureHandle = TablatureRecord**;
inline TablatureRecord* TablatureOf(Handle handle) {
  return handle && *handle ? *reinterpret_cast<TablatureRecord**>(handle) : nullptr;
}

// The sub-types' initialisers and installers; empty slots leave the record
// as the common fields made it.
struct TablatureKindProcs {
  void (*InitFrettedTablature)(StaffHandle staff) = nullptr;
  void (*InitHarmonicaTablature)(StaffHandle staff) = nullptr;
  void (*InitRowTablature)(StaffHandle staff) = nullptr;
  void (*InstallFrettedTablatureHandlers)(StaffHandle staff) = nullptr;
  void (*InstallHarmonicaTablatureHandlers)(StaffHandle staff) = nullptr;
  void (*InstallRowTablatureHandlers)(StaffHandle staff) = nullptr;
};
InstalledTable<TablatureKindProcs>& TablatureKindTable();
class ScopedTablatureKinds : public InstalledTable<TablatureKindProcs>::Scoped {
 public:
  explicit ScopedTablatureKinds(const TablatureKindProcs& fake) : Scoped(TablatureKindTable(), fake) {}
};

// The tablature serving the staff (its own, or a shared one of its group); null none.
Handle GetStaffTablature(StaffHandle staff);
bool StaffHasTablature(StaffHandle staff);
// A staff that is not a tablature staff, served by a tablature that shows
// its notes: the staff's notes get their labels on that tablature, below it.
// A tablature that does not show its notes counts as hidden.
bool HasAttachedTablature(StaffHandle staff);
Handle CreateStaffTablature(StaffHandle staff, uint32_t subType);
void InitTablatureTextStyles(StaffHandle staff);
void ResetTablatureHandlers(StaffHandle staff);
void SetTablatureSubType(StaffHandle staff, uint32_t subType);
void RemoveStaffTablature(StaffHandle staff);
Handle DuplicateStaffTablature(StaffHandle staff);
StaffHandle FindStaffOfTablature(ScoreHandle score, Handle tablature);
void InvalidateTablatureFingering(StaffHandle staff);
// Before a staff's notes are drawn: while the serving tablature's fingering
// is not valid, its assignment slot runs for the staff that leads the group
// it serves (a follower alone would only mark it valid).
void EnsureTablatureFingering(StaffHandle staff);
void InvalidateFingeringOnDynamics(StaffHandle staff);
int16_t GetTablatureNoteY(StaffHandle staff, int32_t index);
int16_t GetTablatureNoteYLayout(StaffHandle staff, int32_t index);
// Select one of the serving tablature's text styles for drawing (symbol may
// be null: the style's own colour).
void SetTablatureNoteStyle(StaffHandle staff, const StaffSymbol* symbol);
void SetTablatureLabelStyle(StaffHandle staff, const StaffSymbol* symbol);
void SetTablatureHeaderStyle(StaffHandle staff);
// Fixed fingering positions are marked in a colour of their own while this
// is on (on by default, colour index 35; off while a page is exported).
void SetFixedPositionMarking(bool on, int16_t colourIndex);
// A fret label at the pen; a light colour gets a halo.
void DrawFretText(const char* text);
// 72-dpi height of the lines: see the .cpp for the rules by line mode.
int16_t GetTablatureBodyHeight(Handle tablature);
// The standard procedures that a non-tablature staff gets back from
// SetTablatureSubType (set by the standard staff at start-up).
void SetStandardSlotsForTablature(int16_t (*noteY)(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*),
                                  int16_t (*noteYLayout)(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*),
                                  int16_t (*bounds)(StaffHandle, int32_t, Rect32*));
// The engraving geometry's view of the tablature (installed at start-up).
void InstallTablatureGeometryProcs();
