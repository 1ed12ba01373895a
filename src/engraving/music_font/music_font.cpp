/*
 * Holds the music font's number, current size and current font set in process-wide variables that
 * the selecting, drawing and measuring functions share. The font has to be looked up first; then
 * SetStaffMusicFont picks a staff's size and set, and the glyph calls that follow read both. With
 * a set active, the font is chosen anew for each glyph, since single characters may be redirected
 * to other fonts. Text goes to the current port at its pen, so the port must be selected
 * beforehand.
 */
#include "engraving/music_font/music_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/music_font/font_sets.h"
#include "engraving/drawing/styled_lines.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "graphics/fonts/text_layout.h"
#include "score/score_resolution.h"

namespace {

int16_t gMusicFont = 0;
bool gMusicFontFound = false;
bool gMissingReported = false;
// Already scaled to the output resolution, not in points; font set sizes and offsets are fractions
// of it.
int16_t gMusicSize = 12;
int16_t gFontSet = -1;
uint8_t gMeasuring = 0;

// The character a byte stands for in the port's font: the private-use code in
// the music font and in symbol fonts, else the byte itself. Drawn and measured
// as a character, so that it needs no 8-bit text layout.
uint16_t UnitOfByte(uint8_t code) {
  GraphicsPort* port = GetQDThePort();
  const int16_t font = port ? port->TxFont : 0;
  // The found flag matters: without a music font gMusicFont is 0, and text in font 0 would
  // otherwise be shifted as if it were music. A shifted 0x26 becomes 0xF026.
  const bool shifted = (gMusicFontFound && font == gMusicFont) || IsFontSpecial(font);
  return shifted ? static_cast<uint16_t>(0xF000 | code) : code;
}

void DrawByte(uint8_t code) {
  const uint16_t unit = UnitOfByte(code);
  DrawTextWithPortFont(&unit, 1, true);
}

void DrawUtf8OfCode(uint32_t code, int16_t angle) {
  uint8_t bytes[4];
  // A private-use code takes three bytes, 0xF026 becoming EF 80 A6; four is the most UTF-8 needs.
  const int32_t count = EncodeUtf8CodePoint(code, bytes);
  if (count > 0) DrawPortText(GetQDThePort(), reinterpret_cast<const char*>(bytes), 0, count, angle);
}

// The width of one entry of the fixed digit table (1/2040 of the size), or
// -1 for another character.
int32_t FixedDigitWidth(uint8_t c, bool last) {
  // The first ten entries are the digits and the last is '+'. Which table applies depends on
  // whether another character follows.
  static const int16_t kFollowed[11] = {277, 192, 274, 266, 252, 230, 273, 261, 296, 330, 229};
  static const int16_t kLast[11] = {264, 183, 249, 237, 240, 220, 244, 250, 239, 246, 219};
  int index = -1;
  if (c >= '0' && c <= '9') index = c - '0';
  if (c == '+') index = 10;
  if (index < 0) return -1;
  return last ? kLast[index] : kFollowed[index];
}

}  // namespace

bool FindExactFontNumber(const char* name, int16_t* number) { return FindNumberOfExactName(name, number); }

void RegisterApplicationFonts() {
  const std::string folder = GetApplicationFolderPath() + "/Fonts/";
  FolderListing listing;
  if (!OpenFolderListing((folder + "*.ttf").c_str(), 0, &listing)) return;
  do {
    if (listing.attribute & 8) continue;
    const size_t length = std::strlen(listing.name);
    const int16_t flag = (length > 3 && std::strncmp(listing.name, "My ", 3) == 0) ? 0 : 1;
    // A font that fails is only logged, so the rest of the folder is still registered.
    if (RegisterFontFile(listing.name, folder.c_str(), 0, flag) != 0)
      WriteLogLine("Font file %s%s could not be registered", folder.c_str(), listing.name);
  } while (NextFolderEntry(&listing));
  CloseFolderListing(&listing);
}

void FindMusicFont() { FindMusicFontNamed(kMusicFontFamily); }

// Can be called again: each call replaces the number and the symbol font registration together, so
// the two stay in step. A failed lookup is logged each time, but the alert appears once until the
// testing reset.
void FindMusicFontNamed(const char* family) {
  int16_t number = 0;
  if (FindExactFontNumber(family, &number)) {
    gMusicFont = number;
    gMusicFontFound = true;
    SetMusicSymbolFontNumber(number);
  } else {
    gMusicFont = 0;
    gMusicFontFound = false;
    ClearMusicSymbolFont();
    // Without it every symbol would be drawn as a letter of the default font.
    WriteLogLine("ERROR: the music font \"%s\" is not installed; scores cannot be drawn properly", family);
    if (!gMissingReported) {
      gMissingReported = true;
      ShowErrorAlert("The music font \"%s\" is missing: notes and symbols will not be drawn correctly. "
                     "Reinstall the program to get it back.", family);
    }
  }
  SetFontSymbolMapped(gMusicFont, 0);
}

// The file is added only when the family is not installed yet; the lookup then runs again to store
// the number and flag.
bool RegisterMusicFontFrom(const char* folder) {
  int16_t number = 0;
  if (!FindExactFontNumber(kMusicFontFamily, &number) && folder)
    AddPrivateFontFile("Sbrevina.ttf", folder, 0, 1);
  FindMusicFont();
  return gMusicFontFound;
}

int16_t GetMusicFontNumber() { return gMusicFont; }
bool WasMusicFontFound() { return gMusicFontFound; }
// While no music font is found the stored number is 0, so font 0 answers true; WasMusicFontFound
// tells the cases apart.
bool IsMusicFontNumber(int16_t font) { return font == gMusicFont; }

void ResetMusicFontForTesting() {
  gMusicFont = 0;
  gMusicFontFound = false;
  gMissingReported = false;
  gMusicSize = 12;
  gFontSet = -1;
  gMeasuring = 0;
  ClearMusicSymbolFont();
}

// Sets the state that later glyph calls read. With a font set active the port's font is left
// alone, because SelectFontSetGlyphFont chooses it for each character; without one the music font
// is selected at once.
void SetStaffMusicFont(StaffHandle staff, int16_t size) {
  gMusicSize = SaturateToInt16(ScaleToResolution(size));
  if (staff && *staff) {
    // 65534 means the set's name has not been looked up yet. The result is cached in the staff,
    // 65535 standing for none, so the search runs once. The cached index is a position in the set
    // table and holds only while that table keeps its order.
    if ((*staff)->fontSetIndex == 65534) {
      const int16_t found = (*staff)->fontSetName[0] ? FindFontSet((*staff)->fontSetName) : -1;
      (*staff)->fontSetIndex = found < 0 ? 65535 : static_cast<uint16_t>(found);
    }
    const uint16_t index = (*staff)->fontSetIndex;
    gFontSet = index == 65535 || index >= static_cast<uint16_t>(CountFontSets()) ? -1 : static_cast<int16_t>(index);
    if (gFontSet < 0) TextFont(gMusicFont);
  } else {
    gFontSet = -1;
    TextFont(gMusicFont);
  }
  TextSize(gMusicSize);
  TextFace(0);
}

// Leaves gMusicSize and gFontSet as they are, so it suits passing selections that must not disturb
// a staff's state.
void SetMusicFontAtSize(int16_t size) {
  TextFont(gMusicFont);
  TextSize(static_cast<float>(ScaleToResolution(size)));
  TextFace(0);
}

// The flag is up only during the selection and then returns to its former value, so callers that
// already raised it keep it.
void SetMusicFontForMeasuring(int16_t size) {
  const uint8_t saved = gMeasuring;
  gMeasuring = 1;
  SetMusicFontAtSize(size);
  gMeasuring = saved;
}

void SelectMusicFontNumber() { TextFont(gMusicFont); }

void SetTextFont(int16_t font, float size) {
  TextFont(font == kMusicFontReservedNumber ? gMusicFont : font);
  TextSize(size);
}

void SetFontSizeFace(int16_t font, float size, uint8_t face) {
  TextFont(font);
  TextSize(size);
  TextFace(face);
}

int16_t GetMusicFontSize() { return gMusicSize; }
int16_t GetCurrentFontSet() { return gFontSet; }
void SetMusicMeasuringFlag(uint8_t flag) { gMeasuring = flag; }
uint8_t GetMusicMeasuringFlag() { return gMeasuring; }

// Returns -1 in two cases: without a set the port is untouched and must already have the music
// font, while an entry without a font selects the music font again, undoing the previous glyph's
// substitute.
int16_t SelectFontSetGlyphFont(int16_t code) {
  const FontSetRecord* set = GetFontSet(gFontSet);
  if (!set) return -1;
  const FontSetGlyph& entry = set->glyphs[code & 255];
  if (entry.fontNumber == -1) {
    TextFont(gMusicFont);
    TextSize(gMusicSize);
    return -1;
  }
  TextFont(entry.fontNumber);
  // Integer arithmetic drops the fraction: size 50 at 85 percent gives 42.
  TextSize(static_cast<float>(static_cast<int32_t>(gMusicSize) * entry.sizePercent / 100));
  return entry.fontNumber;
}

void DrawMusicGlyphEx(int16_t code, int16_t angle) {
  const int16_t substitute = SelectFontSetGlyphFont(code);
  if (substitute != -1) {
    const FontSetGlyph& entry = GetFontSet(gFontSet)->glyphs[code & 255];
    // Offsets count half-percents of the music size, so 25 at size 48 moves the pen 48 * 25 / 200
    // = 6, along the rotated axis.
    if (entry.offsetX != 0) MoveRotated(angle, static_cast<float>(gMusicSize * entry.offsetX / 200), 0);
    if (entry.offsetY != 0) MoveRotated(angle, 0, static_cast<float>(gMusicSize * entry.offsetY / 200));
  }
  if (IsUnicodeTextMode()) {
    // The music font and symbol fonts are addressed through private-use codes, an ordinary
    // substitute font through the plain character.
    const bool shifted = substitute == -1 || IsFontSpecial(substitute);
    const uint32_t c = static_cast<uint8_t>(code);
    DrawUtf8OfCode(shifted ? (c | 0xF000u) : c, angle);
    return;
  }
  EnableSymbolFontMapping(false);
  DrawMusicChar(code, angle);
  EnableSymbolFontMapping(true);
}

void DrawMusicGlyph(int16_t code) { DrawMusicGlyphEx(code, 0); }

void DrawMusicGlyphString(const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) DrawMusicGlyphEx(static_cast<uint8_t>(*p), 0);
}

// The angle takes effect only in Unicode mode. On that path all 16 bits of the code are used as
// given, so the caller has to supply the private-use form itself.
void DrawMusicChar(int16_t code, int16_t angle) {
  if (angle == 0 || !IsUnicodeTextMode()) {
    DrawByte(static_cast<uint8_t>(code));
    return;
  }
  DrawUtf8OfCode(static_cast<uint16_t>(code), angle);
}

float MusicCharWidthF(uint8_t code) {
  if (code < 32) return 0;
  const uint16_t unit = UnitOfByte(code);
  return MeasureTextWithPortFont(&unit, 1, true);
}

int16_t MusicGlyphWidth(int16_t code) {
  // Without a set the port's own font and size are measured. With one, the port may still hold the
  // last glyph's substitute, so the music font is selected first; afterwards the size is restored
  // but the music font stays.
  if (gFontSet < 0)
    return SaturateToInt16(static_cast<int32_t>(std::floor(MusicCharWidthF(static_cast<uint8_t>(code)) + 0.5f)));
  const float saved = GetCurrentTextSize();
  TextFont(gMusicFont);
  TextSize(gMusicSize);
  const float width = MusicCharWidthF(static_cast<uint8_t>(code));
  TextSize(saved);
  return SaturateToInt16(static_cast<int32_t>(std::floor(width + 0.5f)));
}

// Digits and '+' use the fixed table and are rounded once as a sum; other characters add their
// rounded width. "12" at size 40 is (192 + 249) * 40 / 2040 = 8.6, so 9.
int16_t MeasureMusicString(const char* text) {
  if (!text || !*text) return 0;
  const double size = std::trunc(GetCurrentTextSize());
  double sum = 0;
  for (const char* p = text; *p; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    const int32_t fixed = FixedDigitWidth(c, p[1] == 0);
    sum += fixed >= 0 ? fixed * size / 2040.0 : MusicGlyphWidth(c);
  }
  return SaturateToInt16(static_cast<int32_t>(std::floor(sum + 0.5)));
}

void DrawTextWithHalo(const char* text) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !text) return;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  RGBColor saved{};
  GetForeColor(&saved);
  // Drawing moves the pen, so each of the 24 black copies and the final text start from this saved
  // point. The coloured text comes last to lie on top.
  const float x = port->PnLocF[0], y = port->PnLocF[1];
  ForeColorRGB(0, 0, 0);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      if (dx == 0 && dy == 0) continue;
      MoveToF(x + dx, y + dy);
      DrawPortText(port, text, 0, length, 0);
    }
  RGBForeColor(&saved);
  MoveToF(x, y);
  DrawPortText(port, text, 0, length, 0);
}

void MoveRotated(int16_t angle, float dx, float dy) {
  if (angle == 0) {
    MoveF(dx, dy);
    return;
  }
  FPoint out{};
  RotateVector(angle, &out, dx, dy);
  MoveF(out.x, out.y);
}

void MoveToRotated(const FRect* rect, int16_t angle, float x, float y) {
  FPoint p{x, y};
  if (rect && angle != 0) RotateShapeAboutRectCentre(angle, rect, &p);
  MoveToF(p.x, p.y);
}

void LineToRotated(const FRect* rect, int16_t angle, float x, float y) {
  FPoint p{x, y};
  if (rect && angle != 0) RotateShapeAboutRectCentre(angle, rect, &p);
  LineToF(p.x, p.y);
}

// The inverse of MoveToRotated: turning by the negative angle gives the pen in unrotated
// coordinates.
void GetRotatedPenLocation(FPoint* out, const FRect* rect, int16_t angle) {
  if (!out) return;
  GetPenF(out);
  if (rect && angle != 0) RotateShapeAboutRectCentre(static_cast<int16_t>(-angle), rect, out);
}

void ComputeStaffMusicFontMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  ScopedPort saved;
  UseSharedOffscreenPort();
  const uint8_t measuring = gMeasuring;
  gMeasuring = 1;
  const int16_t size = (*staff)->staffSize;
  // Measured at ten times the staff size for a finer width; the divisor 2550 below contains that
  // ten. The measuring flag is raised around it and put back.
  SetMusicFontAtSize(SaturateToInt16(10 * static_cast<int32_t>(size)));
  const float head = MusicCharWidthF(207);
  gMeasuring = measuring;
  // Size 72 at 144 dpi gives a spacing of 12 with factor 6, and 16 with the factor 8 of kind 9.
  const int32_t k = (*staff)->kind == 9 ? 8 : 6;
  (*staff)->headWidthOut = head * 219.0f / 2550.0f;
  (*staff)->lineSpacingOut = static_cast<float>(GetResolution()) * size * k / 5184.0f;
  (*staff)->lineSpacing72 = static_cast<float>(size) * k / 72.0f;
  TextSize(static_cast<float>(ScaleToResolution(size)));
}
