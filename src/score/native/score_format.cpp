/*
 * Builds, reads and selects the layout settings of a score, and converts lengths between pixels
 * and hundredths of a centimetre. Two shared records live here, a preferred format and a current
 * one, each filled with the defaults on first use. Selecting a score copies its format into the
 * current record and, in page view, raises thin values to the shared minima, so new minima must be
 * set before the selection. Reading from the score stream works on local copies and hands over the
 * result only once the data has proved readable.
 */
#include "score/native/score_format.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "score/structure/page_settings.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/native/score_stream.h"
#include "score/staff_record.h"

namespace {

// Kept by the score model, below the text layer's preferences record (see
// docs/departures.md, "Score format preferences").
ScoreFormatRecord gPreferred;
bool gPreferredSet = false;

// The list must not be longer than the field, since the count is not checked. A shorter list
// leaves the remaining elements as they were.
template <size_t N>
void Fill(int16_t (&field)[N], std::initializer_list<int16_t> values) {
  size_t i = 0;
  for (int16_t v : values) field[i++] = v;
}

void ChordFontStyle(TextStyle* style, int16_t size) {
  // "My Chords" would be found by name, which the score model cannot do
  // (see docs/departures.md, "Fonts of score files"); 0 is the system font.
  style->tsFont = 0;
  style->tsFace = 0;
  style->tsSize = size;
  style->tsColor = RGBColor{0, 0, 0};
}

}  // namespace

void SetDefaultScoreFormat(ScoreFormatRecord* record) {
  if (!record) return;
  // Fields not assigned below, such as value19, value23 and style16, keep this zero.
  std::memset(record, 0, sizeof *record);
  ScoreFormatRecord& f = *record;
  f.optionC = 1;
  Fill(f.sizes1, {0, 4, 35, 12, 12, 12, 24, 0});
  Fill(f.sizes2a, {14, 3, 9, 8, 2, 2});
  Fill(f.sizes2b, {4, 2, 0, 4, 5, 1});
  Fill(f.pair3a, {50, 3});
  Fill(f.pair3b, {16, 0});
  Fill(f.block4a, {0, 16, 8, 32});
  f.block4aValue = 0;
  Fill(f.block4b, {0, 0, 32, 100});
  f.block4bValue = 3;
  Fill(f.bytes5, {0, 3});
  Fill(f.thicknesses6, {3, 4, 4, 4, 4, 4, 1, 120, 3, 3, 3});
  f.value7 = 2;
  f.block8a.byteB = 10;
  f.block8b.byteB = 10;
  Fill(f.pair9, {7, 10});
  Fill(f.pairs10, {2, 3, 100, 80, 60, 100});
  f.value11 = 100;
  // Size 0 is stored as is here, whereas ReadStoredTextStyle turns a stored 0 into 12.
  ChordFontStyle(&f.chordStyle, 0);
  Fill(f.pairs12, {4, 2, 30, 0, 10, 4});
  f.percentage13 = 100;
  Fill(f.values14, {0, 2, 2});
  Fill(f.values15, {25, 40, 50});
  Fill(f.values18, {2, 6});
  Fill(f.values20, {3, 6, 6, 2});
  f.value21 = 3;
  ChordFontStyle(&f.chordStyle2, 12);
  f.optionF = 1;
  Fill(f.values22, {32, 0, 12});
  f.optionI = 1;
}

// Returns the shared record itself, so changes made through the pointer show up in later calls and
// in CopyPreferredScoreFormat.
ScoreFormatRecord* PreferredScoreFormat() {
  if (!gPreferredSet) {
    SetDefaultScoreFormat(&gPreferred);
    gPreferredSet = true;
  }
  return &gPreferred;
}

void CopyPreferredScoreFormat(ScoreFormatRecord* record) {
  if (record) *record = *PreferredScoreFormat();
}

// ---- Current format, selection and minima ----

namespace {

ScoreFormatRecord gCurrent;
bool gCurrentSet = false;
// Kept by the score model, as the preferred format is (see docs/departures.md,
// "Score format preferences").
int16_t gMinimumThickness[2] = {2, 2};

void RaiseTo(int16_t& field, int16_t minimum) {
  if (field < minimum) field = minimum;
}

bool StreamFailed() { return StreamReadPastEnd() || StreamDataCorrupt(); }

// A negative result from StreamGetByte becomes 0, so a caller cannot tell it from a real zero byte
// and has to ask StreamFailed afterwards.
uint8_t ReadU8() {
  const int16_t byte = StreamGetByte();
  return byte < 0 ? uint8_t{0} : static_cast<uint8_t>(byte);
}

// Consumes two bytes per element, so the declared length of the field is part of the file layout:
// resizing it would shift everything read after it.
template <size_t N>
void ReadValues(int16_t (&field)[N]) {
  for (int16_t& v : field) v = ReadInt16BE();
}

void ReadBlock8(FormatBlock8* block) {
  block->byteA = ReadU8();
  block->byteB = ReadU8();
  ReadValues(block->values);
  block->last = ReadInt16BE();
}

bool EndsWith(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

ScoreFormatRecord* CurrentScoreFormat() {
  if (!gCurrentSet) {
    SetDefaultScoreFormat(&gCurrent);
    gCurrentSet = true;
  }
  return &gCurrent;
}

bool IsScorePageView(ScoreRecord** score) {
  if (!score || !*score) return false;
  const int32_t mode = (*score)->scoreViewMode;
  return mode == 2 || mode == 3;
}

// Only the current copy is clamped; the score keeps its own values. A null score leaves the
// previous selection in place.
void SelectScoreFormat(ScoreRecord** score) {
  if (!score || !*score) return;
  *CurrentScoreFormat() = (*score)->format;
  if (IsScorePageView(score)) ClampScoreFormatMinima();
}

void SetScoreFormatMinima(int16_t first, int16_t second) {
  gMinimumThickness[0] = first;
  gMinimumThickness[1] = second;
}

// Values only ever go up: with a minimum of 2, a 1 becomes 2 and a 5 stays 5. Lowering the minima
// later does not bring back the smaller values; that takes a new SelectScoreFormat.
void ClampScoreFormatMinima() {
  ScoreFormatRecord& f = *CurrentScoreFormat();
  const int16_t first = gMinimumThickness[0], second = gMinimumThickness[1];
  RaiseTo(f.sizes2a[1], first);
  RaiseTo(f.pair3a[1], first);
  RaiseTo(f.block4bValue, second);
  RaiseTo(f.thicknesses6[0], second);
  RaiseTo(f.thicknesses6[1], second);
  if (f.thicknesses6[2] != 0) RaiseTo(f.thicknesses6[2], second);  // 0: the line is not drawn
  RaiseTo(f.thicknesses6[8], second);
  RaiseTo(f.thicknesses6[9], second);
  RaiseTo(f.thicknesses6[10], second);
  RaiseTo(f.value7, second);
  RaiseTo(f.pair9[0], second);
  RaiseTo(f.pairs10[0], second);
  RaiseTo(f.pairs12[0], second);
}

// ---- Reading ----

bool ReadStoredTextStyle(TextStyle* style) {
  if (!style) return false;
  // Starting from the caller's style keeps any field not read here, and a failure leaves that
  // style untouched.
  TextStyle s = *style;
  s.tsFont = ReadInt16BE();
  s.tsFace = 0;
  if (CurrentFileVersion >= 1298) {
    char name[256];
    // The name has to be consumed even when it is not used, or the bytes after it would be
    // misread.
    if (!ReadPString(name, 254)) return false;
    // The stored number serves; the name is not looked up (see
    // docs/departures.md, "Fonts of score files").
    if (CurrentFileVersion < 2401) {
      // The suffix is matched with case, and only one bit is set: a name ending in " bold italic"
      // gives 2, not 3. The stored face byte is then merged in with OR, so it can add bits but not
      // clear this one.
      if (EndsWith(name, " bold")) s.tsFace |= 1;
      else if (EndsWith(name, " italic")) s.tsFace |= 2;
    }
  }
  StreamSkipBytes(1);
  s.tsFace |= ReadU8();
  int32_t size;
  if (CurrentFileVersion >= 39169) {
    const float stored = ReadFloatBE();
    // A NaN or out-of-range float must not reach the integer conversion.
    size = stored >= 1.0f && stored < 32768.0f ? static_cast<int32_t>(stored) : 0;
  } else {
    // Read as unsigned, so 40000 is seen as too large rather than negative, becomes 0 and ends up
    // as 12.
    size = static_cast<uint16_t>(ReadInt16BE());
    if (size > INT16_MAX) size = 0;
  }
  // Fractions are already cut off, so a stored 9.7 gives 9, while 0.5 gives 0 and therefore 12.
  s.tsSize = static_cast<int16_t>(size == 0 ? 12 : size);
  s.tsColor.red = static_cast<uint16_t>(ReadInt16BE());
  s.tsColor.green = static_cast<uint16_t>(ReadInt16BE());
  s.tsColor.blue = static_cast<uint16_t>(ReadInt16BE());
  if (StreamFailed()) return false;
  *style = s;
  return true;
}

// The order of the reads is the file layout and must not change. Fields that older versions lack
// keep what the caller's record held, so it should be filled, for instance with defaults,
// beforehand.
bool ReadScoreFormat(ScoreFormatRecord* record) {
  if (!record) return false;
  ScoreFormatRecord f = *record;
  f.optionA = ReadU8();
  f.optionB = ReadU8();
  f.optionC = ReadU8();
  ReadValues(f.sizes1);
  ReadValues(f.sizes2a);
  ReadValues(f.sizes2b);
  ReadValues(f.pair3a);
  ReadValues(f.pair3b);
  ReadValues(f.block4a);
  f.block4aValue = ReadInt16BE();
  ReadValues(f.block4b);
  f.block4bValue = ReadInt16BE();
  // These are single bytes in the file although the field holds int16_t; ReadValues would take
  // four bytes instead of two.
  f.bytes5[0] = ReadU8();
  f.bytes5[1] = ReadU8();
  ReadValues(f.thicknesses6);
  f.value7 = ReadInt16BE();
  ReadBlock8(&f.block8a);
  ReadBlock8(&f.block8b);
  ReadValues(f.pair9);
  ReadValues(f.pairs10);
  f.value11 = ReadInt16BE();
  if (!ReadStoredTextStyle(&f.chordStyle)) return false;
  ReadValues(f.pairs12);
  f.percentage13 = ReadInt16BE();
  if (f.percentage13 == 0) f.percentage13 = 100;
  ReadValues(f.values14);
  ReadValues(f.values15);
  // Two leading zeros replace all three values, even if the third was set.
  if (f.values15[0] == 0 && f.values15[1] == 0) Fill(f.values15, {25, 40, 50});
  // The flag byte is always consumed; a style follows it only when it is 1, otherwise style16
  // stays as it was.
  if (ReadU8() == 1 && !ReadStoredTextStyle(&f.style16)) return false;
  if (ReadU8() == 1 && !ReadStoredTextStyle(&f.style17)) return false;
  ReadValues(f.values18);
  if (f.values18[0] == 0) f.values18[0] = 2;
  if (f.values18[1] == 0) f.values18[1] = 6;
  f.optionD = ReadU8();
  f.value19 = ReadInt16BE();
  if (CurrentFileVersion >= 2403) ReadValues(f.values20);
  f.optionE = ReadU8();
  // Read into a local first so that the stream advances even when a zero or negative value is
  // ignored.
  const int16_t value21 = ReadInt16BE();
  if (value21 > 0) f.value21 = value21;
  if (CurrentFileVersion >= 38449 && !ReadStoredTextStyle(&f.chordStyle2)) return false;
  f.optionF = ReadU8();
  if (CurrentFileVersion >= 38657) {
    f.values22First = ReadInt16BE();
    ReadValues(f.values22);
  }
  f.value23 = ReadInt16BE();
  f.optionG = ReadU8();
  f.optionH = ReadU8();
  f.optionI = ReadU8();
  StreamSkipBytes(32);
  // The plain reads above do not stop on failure, so this check decides whether their values reach
  // the caller.
  if (StreamFailed()) return false;
  *record = f;
  return true;
}

// ---- Lengths and staves ----

int16_t PixelsToCmHundredths(const ScoreFormatRecord*, int32_t value) {
  // value x 100 / (resolution / 2.54), written so that 72 at 72 dpi is exactly 254.
  const double cm = static_cast<double>(value) * 254.0 / GetResolution();
  // Limits the result before the cast: 10000 pixels at 72 dpi would be 35277 and gives 32767.
  if (cm >= INT16_MAX) return INT16_MAX;
  if (cm <= INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(cm);
}

namespace {

// Converting an out-of-range double to int16_t is undefined, so the limits are tested first. The
// negated comparison also catches NaN, which gives 0; fractions are cut towards zero.
int16_t TruncateTo16(double value) {
  if (!(value > INT16_MIN)) return value != value ? int16_t{0} : INT16_MIN;
  if (value >= INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(value);
}

}  // namespace

// At 72 dpi and scale 0.5, 72 pixels give 127. Without settings the scale counts as 1.
int16_t ScaledPixelsToCmHundredths(const StoredPageSettings* settings, int32_t value) {
  const double scale = settings ? settings->scale : 1.0;
  return TruncateTo16(static_cast<double>(value) * scale * 254.0 / GetResolution());
}

int16_t CmHundredthsToPixelsScaled(StoredPageSettings* settings, bool enabled) {
  if (!settings || !enabled) return 0;
  // Corrects the caller's settings for good, not just for this call. The negated test also catches
  // NaN, and the division below never sees zero. With valueA 254, scale 0.5 and 72 dpi the result
  // is 144.
  if (!(settings->scale >= 0.1f)) settings->scale = 1.0f;
  return TruncateTo16(static_cast<double>(settings->valueA) * GetResolution() / 254.0 / settings->scale);
}

// The distance is the number of gaps, one fewer than the lines: four lines have three gaps. It is
// subtracted because y grows upwards, so top 700 with spacing 6 and four gaps gives 676. A null
// staff or another kind gives 0, which can also be a real position.
int16_t GetStaffLastLineY(StaffRecord** staff) {
  if (!staff || !*staff) return 0;
  const float t = (*staff)->frame.top;
  const float s = (*staff)->lineSpacingOut;
  float spacings = 0;
  switch ((*staff)->kind) {
    case kStandardStaff:
    case kStaffKind8:
    case kTablatureStaff:
      spacings = 4;
      break;
    case kFourLineStaff:
      spacings = 3;
      break;
    case kDrumStaff:
      spacings = 2;
      break;
    default:
      return 0;
  }
  return TruncateTo16(static_cast<double>(t - spacings * s));
}

// A missing staff counts as not shown, and any nonzero hiddenInLayout hides it.
bool IsStaffShown(ScoreRecord** score, StaffRecord** staff) {
  (void)score;
  return staff && *staff && (*staff)->hiddenInLayout == 0;
}

void SetStaffShown(ScoreRecord** score, StaffRecord** staff, bool shown) {
  (void)score;
  if (staff && *staff) (*staff)->hiddenInLayout = shown ? 0 : 1;
}
