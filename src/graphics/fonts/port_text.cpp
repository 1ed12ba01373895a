/*
 * Measures and draws UTF-8 text in a port. Text is first turned into UTF-16 units. DrawPortText
 * then picks a route by the port's state: a text-line hook, 8-bit picture text with comments, or
 * direct drawing of the units. The Unicode flag and the music font number are file-wide state read
 * at each call, so they must be set before the text they are to affect. The last functions turn
 * points and rectangles about the centre of a text record's frame, and store a float in its
 * auxiliary block.
 */
#include "graphics/fonts/port_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/text_encoding.h"
#include "foundation/saturate.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_host.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/text_codecs.h"
#include "graphics/fonts/text_layout.h"
#include "graphics/drawing/text_runs.h"

namespace {

// Selects UTF-16 measuring and direct drawing over the 8-bit route, and is one condition of the
// music shift. The picture comments are written without consulting it.
bool UnicodeTextComments = false;
// Kept apart from the number, so that no font number, 0 included, has to mean "none".
bool gHaveMusicFont = false;
int16_t gMusicFont = 0;

// UTF-8 to UTF-16 with control characters shown as spaces; in the music font
// every unit up to 0x0FFF moves into the private-use area.
std::vector<uint16_t> ConvertForPort(const GraphicsPort* port, const char* text, int32_t offset,
                                     int32_t length, bool musicShift) {
  std::vector<uint16_t> units;
  // Bad input gives an empty vector, which callers take as zero width or nothing to draw.
  if (!text || offset < 0 || length <= 0) return units;
  units = Utf8ToUnitVector(reinterpret_cast<const uint8_t*>(text) + offset, length);
  const bool shift = musicShift && UnicodeTextComments && gHaveMusicFont && port && port->TxFont == gMusicFont;
  for (uint16_t& u : units) {
    // Controls are replaced before the shift, so a tab in the music font ends as 0xF020. Likewise
    // 0x41 becomes 0xF041, while 0x1000 and above stay as they are.
    if (u < 32) u = ' ';
    if (shift && u <= 0x0FFF) u = static_cast<uint16_t>(0xF000 | u);
  }
  return units;
}

// DrawPortText must test this before PortRecordsPicture, since such a port's text goes to the hook
// instead of through DrawText.
bool RecordsTextPicture(const GraphicsPort* port) {
  return port && port->PictureSlot && port->IntegerCoordinatesFlag == 0;
}

// The integer pen is rounded afresh from the float pen, so fractions are not lost between moves:
// two moves of 0.4 from 0 leave the float pen near 0.8 and the integer pen at 0, then 1.
void MovePenF(GraphicsPort* port, double dh, double dv) {
  port->PnLocF[0] += static_cast<float>(dh);
  port->PnLocF[1] += static_cast<float>(dv);
  port->PnLoc.h = static_cast<int16_t>(std::floor(port->PnLocF[0] + 0.5f));
  port->PnLoc.v = static_cast<int16_t>(std::floor(port->PnLocF[1] + 0.5f));
}

// The hook receives a zero-terminated copy and no length. It is given the pen as the start of the
// text, so callers move the pen only afterwards. They have already checked the text, offset and
// length.
void RecordTextLine(GraphicsPort* port, const char* text, int32_t offset, int32_t length) {
  if (auto record = GraphicsHost().RecordFPCTText) {
    std::vector<char> block(text + offset, text + offset + length);
    block.push_back(0);
    record(block.data(), port->PnLocF[0], port->PnLocF[1]);
  }
}

void PutLE16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// The two comments that carry what plain PICT text cannot: kind 100 ("Gaml",
// 1, the angle, the UTF-8 bytes) and kind 5478 (the angle, the UTF-16 units);
// little-endian.
void RecordUnicodeTextComments(const char* utf8, int32_t length, const std::vector<uint16_t>& units,
                               int16_t angle) {
  auto comment = GraphicsHost().PicComment;
  // Keeps both sizes within int32_t: 8 header bytes plus the text, and 2 plus two bytes per unit.
  // Exceeding either limit drops both comments.
  if (!comment || length > INT32_MAX - 8 || units.size() > (INT32_MAX - 2) / 2) return;
  if (Handle h = NewHandleClearTagged(length + 8, MakeTag("AeU1"))) {
    auto* d = reinterpret_cast<uint8_t*>(*h);
    std::memcpy(d, "Gaml", 4);
    PutLE16(d + 4, 1);
    // Negative angles are stored in two's complement: -90 is 0xFFA6, written as A6 FF.
    PutLE16(d + 6, static_cast<uint16_t>(angle));
    std::memcpy(d + 8, utf8, static_cast<size_t>(length));
    comment(100, length + 8, h);
    // The handle goes as soon as the hook returns, so the hook has to copy whatever it keeps.
    DisposeHandle(h);
  }
  const int32_t size = static_cast<int32_t>(2 + 2 * units.size());
  if (Handle h = NewHandleClearTagged(size, MakeTag("fgfg"))) {
    auto* d = reinterpret_cast<uint8_t*>(*h);
    PutLE16(d, static_cast<uint16_t>(angle));
    for (size_t i = 0; i < units.size(); ++i) PutLE16(d + 2 + 2 * i, units[i]);
    comment(5478, size, h);
    DisposeHandle(h);
  }
}

}  // namespace

void EnableUnicodeTextComments(int16_t on) {
  UnicodeTextComments = on != 0;
  SetCoreTextByteTextFlag(on != 0);
}

bool IsUnicodeTextMode() { return UnicodeTextComments; }

void SetMusicSymbolFontNumber(int16_t number) {
  gMusicFont = number;
  gHaveMusicFont = true;
}

void ClearMusicSymbolFont() { gHaveMusicFont = false; }

// The number is written only when a music font is set; a null pointer just asks whether there is
// one.
bool GetMusicSymbolFontNumber(int16_t* number) {
  if (gHaveMusicFont && number) *number = gMusicFont;
  return gHaveMusicFont;
}

// The 8-bit form of a run for ports without Unicode text: Shift-JIS for a
// Japanese interface, Mac Roman otherwise.
static std::vector<uint8_t> InterfaceBytes(const std::vector<uint16_t>& units) {
  const int32_t count = static_cast<int32_t>(units.size());
  if (IsJapaneseInterface()) {
    int32_t length = 0;
    char* converted = Utf16ToShiftJis(units.data(), 0, count, &length);
    std::vector<uint8_t> bytes;
    // A failed conversion leaves the bytes empty, and a negative length counts as zero.
    if (converted) bytes.assign(converted, converted + std::max<int32_t>(length, 0));
    ReleaseScratchBuffer(converted);
    return bytes;
  }
  return UnitsToMacRomanBytes(units.data(), count);
}

// The width is taken along the text, whatever its angle. The 8-bit width is rounded to a whole
// number (12.5 gives 13), the Unicode one keeps its fraction, and both stop at 32767, the largest
// 16-bit coordinate.
float MeasurePortText(GraphicsPort* port, const char* text, int32_t offset, int32_t length) {
  const std::vector<uint16_t> units = ConvertForPort(port, text, offset, length, true);
  if (units.empty()) return 0;
  float width;
  if (UnicodeTextComments) {
    width = MeasureTextInPortF(port, units.data(), 0, static_cast<int32_t>(units.size()), true);
  } else {
    const std::vector<uint8_t> bytes = InterfaceBytes(units);
    width = std::floor(MeasureTextInPortF(port, bytes.data(), 0, static_cast<int32_t>(bytes.size()), false) + 0.5f);
  }
  return width > 32767 ? 32767 : width;
}

void DrawPortText(GraphicsPort* port, const char* text, int32_t offset, int32_t length, int16_t angle) {
  ScopedPort saved(port);
  GraphicsPort* p = GetQDThePort();
  if (!p || !text || length <= 0 || offset < 0) return;
  // Degrees to radians. Vertical coordinates grow downwards, so the sine is negated below: a width
  // of 100 at 90 degrees moves the pen up by 100.
  const double theta = angle * 0.017453292;
  if (RecordsTextPicture(p)) {
    // The hook has no angle argument, so the port carries the angle during the call and gets its
    // former one back afterwards.
    const float previous = p->TxAngle;
    p->TxAngle = angle;
    RecordTextLine(p, text, offset, length);
    const float w = MeasurePortText(p, text, offset, length);
    if (angle == 0)
      MovePenF(p, w, 0);
    else
      MovePenF(p, w * std::cos(theta), -w * std::sin(theta));
    p->TxAngle = previous;
    return;
  }
  const std::vector<uint16_t> units = ConvertForPort(p, text, offset, length, true);
  if (units.empty()) return;
  if (PortRecordsPicture(p)) {
    const std::vector<uint8_t> bytes = InterfaceBytes(units);
    // Plain means the 8-bit form equals the UTF-8 bytes, so nothing is lost without comments.
    // "Solo" passes; an accented letter takes two bytes in UTF-8 and one in Mac Roman, and fails
    // on size; a tab, already a space here, fails the comparison.
    const bool plain = angle == 0 && bytes.size() == static_cast<size_t>(length) &&
                       std::memcmp(bytes.data(), text + offset, bytes.size()) == 0;
    if (plain) {
      DrawText(bytes.data(), 0, static_cast<int32_t>(bytes.size()));  // records it and moves the pen
    } else {
      RecordUnicodeTextComments(text + offset, length, units, angle);
      // A reader that ignores the comments shows this approximation; the pen
      // then moves by the text's own width along its angle.
      const Point start = p->PnLoc;
      DrawText(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
      // Undoes the advance made by DrawText, which would otherwise be added to the move along the
      // angle.
      MoveTo(start.h, start.v);
      const float w = MeasurePortText(p, text, offset, length);
      MoveF(static_cast<float>(w * std::cos(theta)), static_cast<float>(-w * std::sin(theta)));
    }
  } else if (UnicodeTextComments) {
    DrawUTF16TextInPort(p, units.data(), 0, static_cast<int32_t>(units.size()), true, angle);
  } else {
    // Drawn as the 8-bit text would read back, so what cannot be encoded shows as such.
    const std::vector<uint8_t> bytes = InterfaceBytes(units);
    std::vector<uint16_t> back;
    if (IsJapaneseInterface()) {
      int32_t count = 0;
      uint16_t* read = ShiftJisToUtf16(reinterpret_cast<const char*>(bytes.data()), 0,
                                       static_cast<int32_t>(bytes.size()), &count);
      if (read) back.assign(read, read + std::max<int32_t>(count, 0));
      ReleaseScratchBuffer(read);
    } else {
      back = MacRomanToUnitVector(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    DrawUTF16TextInPort(p, back.data(), 0, static_cast<int32_t>(back.size()), true, 0);
  }
}

// Uses the current port and, unlike MeasurePortText, neither shifts to music symbols, rounds nor
// caps the width.
float MeasureUTF8TextWidth(const char* text, int32_t offset, int32_t length) {
  const std::vector<uint16_t> units = ConvertForPort(GetQDThePort(), text, offset, length, false);
  if (units.empty()) return 0;
  return MeasureTextWidth(units.data(), 0, static_cast<int32_t>(units.size()), true);
}

void DrawUTF8Text(const char* text, int32_t offset, int32_t length) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !text || length <= 0 || offset < 0) return;
  if (RecordsTextPicture(p)) {
    // Recorded before the pen moves, because the hook reads the pen as the text's start.
    RecordTextLine(p, text, offset, length);
    MovePenF(p, MeasurePortText(p, text, offset, length), 0);
    return;
  }
  const std::vector<uint16_t> units = ConvertForPort(p, text, offset, length, false);
  if (!units.empty())
    DrawUTF16TextInPort(p, units.data(), 0, static_cast<int32_t>(units.size()), true, 0);
}

void DrawUTF8CString(const char* text) {
  if (text) DrawUTF8Text(text, 0, static_cast<int32_t>(std::strlen(text)));
}

float MeasureUTF8CStringWidth(const char* text) {
  return text ? MeasureUTF8TextWidth(text, 0, static_cast<int32_t>(std::strlen(text))) : 0;
}

void RotatePointAboutTextCentre(TextEditHandle record, Point in, Point* out) {
  if (!out) return;
  *out = in;
  if (!record || !*record || (*record)->rotation == 0) return;
  const TextEditRecord& te = **record;
  // Single precision, as the frame's centre is kept.
  const float ch = (static_cast<float>(te.frame[0]) + static_cast<float>(te.frame[1])) / 2;
  const float cv = (static_cast<float>(te.frame[2]) + static_cast<float>(te.frame[3])) / 2;
  // The vertical difference is flipped so that positive angles turn anticlockwise. About the
  // centre (100, 100), a point at h 110, v 100 turned by 90 degrees lands at h 100, v 90.
  const float dh = in.h - ch, dv = cv - in.v;
  const float d = std::sqrt(dh * dh + dv * dv);
  const float phi = te.rotation * 0.017453292f + std::atan2(dv, dh);
  // Centre and offset are truncated separately, then clamped to 16 bits: a centre of 100.5 and an
  // offset of 10.7 give 110, not 111.
  out->h = SaturateToInt16(std::trunc(ch) + std::trunc(d * std::cos(phi)));
  out->v = SaturateToInt16(std::trunc(cv) + std::trunc(-d * std::sin(phi)));
}

// The outline traced from corner to corner of the turned rectangle; an
// unturned one is the rectangle itself.
RegionHandle RotatedTextRectRegion(TextEditHandle record, const Rect* rect) {
  // A missing rectangle still yields a new region, which the caller owns like the other results.
  if (!rect) return NewRgn();
  if (!record || !*record || (*record)->rotation == 0) {
    RegionHandle region = NewRgn();
    if (region) RectRgn(region, rect);
    return region;
  }
  // Points hold the vertical coordinate first. The corners run round the edge in order; another
  // order would make the outline cross itself.
  const Point corners[4] = {{rect->top, rect->left}, {rect->top, rect->right},
                            {rect->bottom, rect->right}, {rect->bottom, rect->left}};
  Point turned[4];
  for (int i = 0; i < 4; ++i) {
    turned[i] = corners[i];
    RotatePointAboutTextCentre(record, corners[i], &turned[i]);
  }
  return NewPolylineRegion(turned, 4);
}

// A block too short for the seventh float is left alone.
void SetTextEditAuxFloat(TextEditHandle record, float value) {
  if (!record || !*record) return;
  Handle aux = (*record)->auxBlock;
  // The seventh float occupies bytes 24 to 27, hence the minimum of 28.
  if (!aux || !*aux || GetHandleSize(aux) < 28) return;
  std::memcpy(*aux + 24, &value, sizeof value);
}
