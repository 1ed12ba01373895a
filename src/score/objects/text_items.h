// The records of a staff's words: its text items (free texts, lyric lines,
// chord-name lines), its two text bands and the syllable slots of a measure.
// Plain records with their neutral defaults; the procedures that read and
// draw them belong to the text layer.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/text_style.h"

struct StaffRecord;
using StaffHandle = StaffRecord**;

// Kinds of a text item.
enum : int32_t {
  kFreeTextItem = 0,
  kLyricItem = 1,      // band 1
  kChordNameItem = 2,  // band 2
};
constexpr uint8_t kTransparentFace = 0x80;  // the background under the text is not erased
constexpr int32_t kAllViewsTag = 0;
constexpr int32_t kMainLayoutTag = -1;
constexpr int32_t kStaffViewsTag = -2;  // every view that holds the staff: a new item's tag
constexpr int32_t kScoreViewsOnlyTag = -3;
constexpr FourCharTag kTextItemStringTag = MakeTag("T253");
constexpr FourCharTag kTextItemListTag = MakeTag("T254");

struct TextItem {
  int32_t start;  // ticks
  int32_t end;
  int32_t top;  // 72 dpi; band items in band coordinates
  int32_t bottom;
  int16_t offsetX;
  int16_t offsetY;
  int32_t kind;
  TextStyle style;  // face bit 0x80: transparent
  int16_t angle;    // degrees
  int32_t notShown;
  uint16_t verse;
  Handle text;  // NUL-terminated styled string, 'T253'
  int32_t viewTag;
  int32_t anchor;
  int32_t anchorPart;
  int16_t last;  // always 0
};

// Where a band's syllables go (held with a division count beside it).
using SyllableMode = int16_t;
enum : SyllableMode {
  kSyllableAtDivisionMeasures = 0,  // one slot at the start of every count-th measure
  kSyllableEqualDivisions = 1,      // the division count of equal slots
  kSyllableBeatGroups = 2,          // one slot per beat group
  kSyllablePerNote = 3,             // one slot per note, else the beat groups
  kSyllablePerBeat = 4,             // one slot per beat of the signature
};

// Called before each slot's text of a band is drawn. Returns 1.
using BandSlotProc = int16_t (*)(StaffHandle staff, int32_t measure, int32_t slot);

enum : uint8_t {
  kAlignStart = 0,
  kAlignCentre = 1,
  kAlignEnd = 255,
};

struct TextBand {
  int16_t number;  // 1 lyrics, 2 chord names
  char label[256];
  TextStyle labelStyle;
  Rect labelRect;
  TextStyle style;
  TextStyle secondStyle;
  uint8_t alignment;
  int16_t lineHeight;      // 72 dpi, computed
  int16_t baselineOffset;  // line height minus the greatest ascent
  int16_t viewOffset;
  int16_t layoutOffset;
  int16_t lineCount;
  uint8_t showCodes;
  uint8_t alwaysWiden;
  uint8_t guideLines;
  SyllableMode syllableMode;
  int16_t divisionCount;
  uint8_t utf8;
  // 0: an empty syllable after a word extends the word over its note, as
  // the native texts mean it; 1: only '_' draws an extender (imports whose
  // words say where their lines go). Not stored in files.
  uint8_t onlyMarkedExtenders;
  BandSlotProc slotProc;
};

// Everything a staff keeps for its words besides its text list.
struct StaffTextBands {
  TextBand chordBand;
  TextBand lyricsBand;
  uint8_t chordBandOn;
  uint8_t lyricsBandOn;
  uint8_t showLyrics;
  uint8_t showChordNames;
  uint8_t showFreeTexts;
  uint8_t textFollowsSize;  // band texts scale with the staff size
  int16_t staffSize;        // 72 = normal
  float noteHeadValue;      // the staff's note-head width
  int16_t viewPosition;     // the staff's top in view coordinates
  int16_t layoutPosition;   // the same in score layout coordinates
  int16_t upperMargin;
  uint8_t displayMode;
  int16_t elisionArcHeight;  // 0: no arc under '^'
  int8_t extraLineSpacing;   // added to every band line height
  int16_t lyricsStartX;      // 72 dpi: where the measuring of a line's syllables starts
  TextStyle staffTextStyle;
};

// Slot kinds.
enum : int32_t {
  kNoteSlot = 0,
  kNoteBeforeRestSlot = 1,
  kDivisionSlot = 2,
};
constexpr int32_t kMaxSyllableSlots = 256;

struct SyllableSlot {
  int32_t timeOffset;  // ticks from the measure start
  int32_t playOffset;  // ticks
  uint16_t x;          // layout coordinates, from the measure start's x
  uint16_t width;
  uint16_t outputX;  // output coordinates
  uint16_t outputWidth;
  uint16_t textEndX;
  int32_t slotKind;
  uint16_t headWidth;
  uint8_t pastMeasureEnd;
  uint8_t spare;
};

// Both bands as a new staff has them: switched off, lyrics with mode 3 and
// count 0, chord names with mode 2 and count 1 and guide lines, both UTF-8;
// lyrics, chord names and free texts shown, staff size 72.
void InitStaffTextBands(StaffTextBands* bands);
// Orders the staff's text items by start tick, then top, then bottom, keeping
// the order of items equal in all three.
void SortStaffTextItems(StaffHandle staff);
