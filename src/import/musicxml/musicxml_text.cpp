/*
 * Reads the text attributes of an element into the program's own alignment codes, font number,
 * size, face bits, colour and rotation. ReadMusicXmlTextFormat drives the helpers and fills just
 * the outputs the caller asks for. An attribute on the element goes before the default style,
 * which covers font, size and face only, and fixed values stand in where neither is given. The
 * colour and hex readers can also be called on their own.
 */
#include "import/musicxml/musicxml_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engraving/music_font/music_font.h"
#include "foundation/text/strings.h"
#include "import/musicxml/musicxml_tree.h"

namespace {

// Words are compared with case, and an unknown one counts as absent.
int32_t ReadAlignment(const char* value, int32_t otherwise) {
  if (!value) return otherwise;
  if (std::strcmp(value, "left") == 0) return 0;
  if (std::strcmp(value, "center") == 0) return 1;
  if (std::strcmp(value, "right") == 0) return -1;
  return otherwise;
}

// An absent value gives the code of "top", 0, but an unknown word gives that of "bottom", 2.
int32_t ReadVerticalAlignment(const char* value) {
  if (!value) return 0;
  if (std::strcmp(value, "top") == 0) return 0;
  if (std::strcmp(value, "middle") == 0) return 1;
  if (std::strcmp(value, "bottom") == 0) return 2;
  if (std::strcmp(value, "baseline") == 0) return 3;
  return 2;
}

bool IsFamilyBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The font of one name of a "font-family" list; false when no font has it.
bool FontOfFamilyName(std::string name, int16_t* font) {
  size_t first = 0;
  while (first < name.size() && IsFamilyBlank(name[first])) ++first;
  size_t last = name.size();
  while (last > first && IsFamilyBlank(name[last - 1])) --last;
  name = name.substr(first, last - first);
  // Writers quote names that hold blanks.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
    name = name.substr(1, name.size() - 2);
  // An empty name counts as serif, so an empty entry in a list ends the search there.
  if (name.empty() || CompareStringNoCaseNoAccent(name.c_str(), "serif") == 0) {
    *font = kMusicXmlSerifFont;
    return true;
  }
  if (CompareStringNoCaseNoAccent(name.c_str(), "sans-serif") == 0) {
    *font = kMusicXmlSansSerifFont;
    return true;
  }
  int16_t number = 0;
  if (FindExactFontNumber(name.c_str(), &number)) {
    *font = number;
    return true;
  }
  return false;
}

int16_t ReadFontFamily(const char* families) {
  std::string list = families;
  size_t start = 0;
  while (true) {
    // The first name with a font wins. For "Nosuch, sans-serif", if no font is called Nosuch, the
    // search resumes after the comma at 6 and the blank is trimmed from the second name. A list
    // without any hit gives serif.
    const size_t comma = list.find(',', start);
    int16_t font = 0;
    if (FontOfFamilyName(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &font))
      return font;
    if (comma == std::string::npos) return kMusicXmlSerifFont;
    start = comma + 1;
  }
}

int16_t ReadFontSize(const char* value) {
  if (!std::isdigit(static_cast<unsigned char>(value[0]))) return 9;  // a size word: "x-large"
  int64_t size = 0;
  // Stopping once size passes the maximum keeps a long run of digits from overflowing. "12.5"
  // gives 12, and "0" is raised to 1 below.
  for (const char* p = value; std::isdigit(static_cast<unsigned char>(*p)) && size <= kMusicXmlMaxFontSize; ++p)
    size = size * 10 + (*p - '0');
  if (size < 1) return 1;
  return static_cast<int16_t>(size > kMusicXmlMaxFontSize ? kMusicXmlMaxFontSize : size);
}

int32_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A float attribute the file gave as a finite number; else `absent`.
double TextFiniteAttribute(const XmlNode* element, const char* name, double absent) {
  const double v = GetXmlAttributeFloat(element, name);
  return v < 1e20 && v > -1e20 && std::isfinite(v) ? v : absent;
}

}  // namespace

void ReadMusicXmlTextFormat(const XmlNode* element, const MusicXmlTextStyle* defaultStyle, int32_t* justify,
                            int32_t* halign, int32_t* valign, int16_t* font, int16_t* size, int16_t* face,
                            RGBColor* colour, float* rotation) {
  // Read even when justify is null, since halign falls back on it.
  const int32_t j = ReadAlignment(GetXmlAttribute(element, "justify"), 0);
  if (justify) *justify = j;
  if (halign) *halign = ReadAlignment(GetXmlAttribute(element, "halign"), j);
  if (valign) *valign = ReadVerticalAlignment(GetXmlAttribute(element, "valign"));

  if (font) {
    const char* family = GetXmlAttribute(element, "font-family");
    *font = family ? ReadFontFamily(family) : defaultStyle ? defaultStyle->font : kMusicXmlSerifFont;
  }
  if (face) {
    // This bit is set in every face returned; italic adds 2 and bold adds 1.
    int16_t bits = 128;
    const char* style = GetXmlAttribute(element, "font-style");
    // A style on the element decides alone, so "normal" overrides an italic default; the default
    // counts only when the attribute is absent. Weight works the same way.
    if (style ? std::strcmp(style, "italic") == 0 : defaultStyle && (defaultStyle->face & 2)) bits |= 2;
    const char* weight = GetXmlAttribute(element, "font-weight");
    if (weight ? std::strcmp(weight, "bold") == 0 : defaultStyle && (defaultStyle->face & 1)) bits |= 1;
    *face = bits;
  }
  if (size) {
    const char* value = GetXmlAttribute(element, "font-size");
    *size = value ? ReadFontSize(value) : defaultStyle ? defaultStyle->size : 8;
  }
  // The result is ignored: a missing or malformed colour leaves the caller's value, which must
  // therefore be set beforehand.
  if (colour) ParseMusicXmlColor(GetXmlAttribute(element, "color"), colour);
  if (rotation) {
    // Kept within one turn, so that a caller may truncate it to an integer.
    double degrees = std::fmod(TextFiniteAttribute(element, "rotation", 0), 360.0);
    // fmod keeps the sign, so -90 arrives as -90 and becomes 270, while 725 has already become 5.
    if (degrees < 0) degrees += 360;
    *rotation = static_cast<float>(degrees);
  }
}

bool ParseMusicXmlColor(const char* value, RGBColor* colour) {
  if (!value || value[0] != '#') return false;
  const char* digits = value + 1;
  size_t length = std::strlen(digits);
  // Of eight digits the first two are dropped: "#80FF0000" is read as FF0000, giving red 255 * 257
  // = 65535.
  if (length == 8) {
    digits += 2;
    length = 6;
  }
  // Colour is written only after this test, so a false result leaves it untouched.
  if (length != 6) return false;
  colour->red = static_cast<uint16_t>(HexByteValue(digits) * 257);
  colour->green = static_cast<uint16_t>(HexByteValue(digits + 2) * 257);
  colour->blue = static_cast<uint16_t>(HexByteValue(digits + 4) * 257);
  return true;
}

int32_t HexByteValue(const char* twoCharacters) {
  // The second character is read only if the first is not the terminator, so reading stays within
  // the string. A character that is no hex digit counts as 0: "F" alone gives 15 * 16 = 240.
  return HexDigitValue(twoCharacters[0]) * 16 + HexDigitValue(twoCharacters[0] ? twoCharacters[1] : '0');
}
