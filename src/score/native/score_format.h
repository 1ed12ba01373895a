// The score format record: the engraving sizes, distances, thicknesses,
// options and chord-symbol styles with which a score's pages are drawn.
// The field names are positional: the native file's order defines them.
#pragma once
#include <cstdint>

#include "score/text_style.h"

struct ScoreRecord;
struct StaffRecord;

struct FormatBlock8 {
  int16_t byteA;  // stored as a byte
  int16_t byteB;  // stored as a byte
  int16_t values[5];
  int16_t last;
};

struct ScoreFormatRecord {
  uint8_t optionA;
  uint8_t optionB;  // accidentals repeated in every octave
  uint8_t optionC;
  int16_t sizes1[8];
  int16_t sizes2a[6];
  // Clef gap, key lead, key trail, time lead, time trail, key step.
  int16_t sizes2b[6];
  int16_t pair3a[2];
  int16_t pair3b[2];
  int16_t block4a[4];
  int16_t block4aValue;
  int16_t block4b[4];
  int16_t block4bValue;
  int16_t bytes5[2];  // stored as bytes
  int16_t thicknesses6[11];
  int16_t value7;
  FormatBlock8 block8a;
  FormatBlock8 block8b;
  int16_t pair9[2];
  int16_t pairs10[6];
  int16_t value11;
  TextStyle chordStyle;
  int16_t pairs12[6];
  int16_t percentage13;
  int16_t values14[3];  // the second is the natural gap of key changes
  int16_t values15[3];
  TextStyle style16;
  TextStyle style17;
  int16_t values18[2];
  uint8_t optionD;
  int16_t value19;
  int16_t values20[4];
  uint8_t optionE;  // cautionary naturals
  int16_t value21;  // hairpin pen width, in 1/300 of the resolution
  TextStyle chordStyle2;
  uint8_t optionF;
  int32_t values22First;
  int16_t values22[3];
  int16_t value23;
  uint8_t optionG;
  uint8_t optionH;
  uint8_t optionI;
  // Widths the stored record has no place for, given by an import and not
  // saved (0: the drawing's own default): thick bar lines and ledger lines
  // in quarter points, grace notes in percent of their main note's size.
  int16_t thickBarLineWidth;
  int16_t ledgerLineWidth;
  int16_t graceNoteSize;
};

// Line widths of the record by role (quarter points): positions in its
// `thicknesses6` (the file's order). Bar lines are the thin ones.
enum : int32_t {
  kFormatStaffLineWidth = 0,
  kFormatStemWidth = 8,
  kFormatSystemLineWidth = 9,
  kFormatBarLineWidth = 10,
};

// Clears the record and fills the defaults.
void SetDefaultScoreFormat(ScoreFormatRecord* record);
// The preferred format that every new score copies.
void CopyPreferredScoreFormat(ScoreFormatRecord* record);
ScoreFormatRecord* PreferredScoreFormat();

// The format the engraving and drawing read: the selected score's.
ScoreFormatRecord* CurrentScoreFormat();
// Copies the score's format into the current format; a score shown in a
// page view then gets the minimum thicknesses.
void SelectScoreFormat(ScoreRecord** score);
// View modes 2 and 3.
bool IsScorePageView(ScoreRecord** score);
// Raises the current format's thin lines to the two minimum thicknesses.
void ClampScoreFormatMinima();
// The two minimum thicknesses (2 and 2 unless set).
void SetScoreFormatMinima(int16_t first, int16_t second);

// Reads a text style in its stored form from the score stream; false, and
// the style unchanged, when the data ran out.
bool ReadStoredTextStyle(TextStyle* style);
// Reads the record from the score stream at CurrentFileVersion. False when
// the data ran out or was damaged; the record is then unchanged.
bool ReadScoreFormat(ScoreFormatRecord* record);

// Hundredths of a centimetre from device units at the current resolution,
// truncated; the record is not used.
int16_t PixelsToCmHundredths(const ScoreFormatRecord* record, int32_t value);
struct StoredPageSettings;
// Device units at the current resolution times the page settings' scale, in
// hundredths of a centimetre, truncated.
int16_t ScaledPixelsToCmHundredths(const StoredPageSettings* settings, int32_t value);
// The page settings' length value (valueA) in device units at the current
// resolution, divided by the scale, truncated; 0 without settings or when
// not enabled. A scale below 0.1 is first set to 1.0 in the record.
int16_t CmHundredthsToPixelsScaled(StoredPageSettings* settings, bool enabled);
// The vertical position of the staff's last line from the top of its frame
// and its line spacing at the output resolution, by kind: 0 and 8 four
// spacings, 9 three, 2 two, 7 four (the tablature's own value is not kept
// in the score); 0 for the other kinds.
int16_t GetStaffLastLineY(StaffRecord** staff);

bool IsStaffShown(ScoreRecord** score, StaffRecord** staff);
void SetStaffShown(ScoreRecord** score, StaffRecord** staff, bool shown);
