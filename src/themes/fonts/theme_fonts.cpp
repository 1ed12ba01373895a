// Theme fonts: the descriptor grammar, resolving descriptors against the
// installed fonts, the theme font ids with their derivations and defaults,
// and the "~" aliases in the font table.
#include "foundation/saturate.h"
#include "themes/fonts/theme_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/resources/language.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"

namespace {

constexpr FourCharTag kThemeFontTag = MakeTag("font");
constexpr int16_t kJapaneseItemOffset = 152;

bool IsFieldEnd(char c) { return c == 0 || c == ',' || c == ';'; }

// The field at p: its start and length; p moves to its terminator.
const char* Field(const char*& p, size_t* length) {
  const char* start = p;
  while (!IsFieldEnd(*p)) ++p;
  *length = static_cast<size_t>(p - start);
  return start;
}

// "%f" of the field; false for no number, or one that is not finite.
bool ReadSize(const char* field, size_t length, float* out) {
  char text[64];
  if (length == 0 || length >= sizeof text) return false;
  std::memcpy(text, field, length);
  text[length] = 0;
  float value = 0;
  if (std::sscanf(text, "%f", &value) != 1 || !std::isfinite(value)) return false;
  const bool pixels = length >= 2 && field[length - 2] == 'p' && field[length - 1] == 'x';
  *out = pixels ? -std::fabs(value) : value;
  return true;
}

uint16_t StyleOfWord(const char* word, size_t length) {
  struct Bit {
    const char* part;
    uint16_t bit;
  };
  static const Bit kBits[] = {{"old", kThemeFontBold},        {"tali", kThemeFontItalic},
                              {"derli", kThemeFontUnderline}, {"utlin", kThemeFontOutline},
                              {"hadow", kThemeFontShadow},    {"ondens", kThemeFontCondensed},
                              {"xtend", kThemeFontExtended}};
  const std::string_view w(word, length);
  uint16_t style = 0;
  for (const Bit& b : kBits)
    if (w.find(b.part) != std::string_view::npos) style |= b.bit;
  return style;
}

// A font of exactly that name in the table (the classic names through their
// metric-compatible families), never the default font. Names found missing
// are remembered while the table keeps its size: each miss asks the
// desktop's font configuration, and the defaults of a skin theme name two
// missing fonts at every menu item drawn.
FontTableEntry* InstalledEntry(const char* name) {
  static std::unordered_set<std::string> missing;
  static uint32_t tableSize = 0;
  if (!name || !*name) return nullptr;
  if (CountFonts() != tableSize || missing.size() > 256) {
    missing.clear();
    tableSize = CountFonts();
  }
  if (missing.count(name)) return nullptr;
  SetFontTableBusy(1);
  FontTableEntry* entry = GetFontEntryByName(name);
  SetFontTableBusy(0);
  if (!entry) missing.insert(name);
  return entry;
}

int16_t PixelsOf(float size) {
  // A hostile size must not overflow the 16-bit result.
  const double pixels = size < 0 ? std::trunc(-static_cast<double>(size))
                                 : std::floor(static_cast<double>(size) * 1.3333334 + 0.5);
  return SaturateToInt16Between(pixels, 0, INT16_MAX);
}

void CopyName(char* out, const char* name) {
  if (out) std::snprintf(out, kThemeFontNameSize, "%s", name);
}

struct Resolved {
  char name[kThemeFontNameSize] = {0};
  int16_t pixels = 11;
  uint16_t style = 0;
};

bool DrawnByHand(ThemeCollection theme) {
  uint8_t bytes[4] = {0};
  int32_t size = 0;
  if (GetCollectionItem(theme, kThemeValueTag, kThemeValueDrawByHand, &size, nullptr) != noErr || size <= 0)
    return false;
  int32_t room = sizeof bytes;
  GetCollectionItem(theme, kThemeValueTag, kThemeValueDrawByHand, &room, bytes);
  return std::any_of(bytes, bytes + std::min<int32_t>(size, 4), [](uint8_t b) { return b != 0; });
}

bool HasFontItem(ThemeCollection theme, int32_t id) {
  int32_t size = 0;
  return GetCollectionItem(theme, kThemeFontTag, id, &size, nullptr) == noErr;
}

// The item's descriptor, resolved; false when the theme has no such item.
bool ResolveItem(ThemeCollection theme, int32_t id, Resolved* out) {
  int32_t size = 0;
  if (GetCollectionItem(theme, kThemeFontTag, id, &size, nullptr) != noErr) return false;
  char text[kThemeFontDescriptorMax + 1] = {0};
  int32_t room = kThemeFontDescriptorMax;
  if (size > 0) GetCollectionItem(theme, kThemeFontTag, id, &room, text);
  text[std::clamp(std::min(size, room), 0, kThemeFontDescriptorMax)] = 0;
  ResolveFontDescriptor(text, out->name, &out->pixels, &out->style);
  return true;
}

int16_t Scaled(int16_t pixels, int numerator) { return static_cast<int16_t>(pixels * numerator / 11); }

void FromDescriptor(const char* descriptor, Resolved* out) {
  ResolveFontDescriptor(descriptor, out->name, &out->pixels, &out->style);
}

// The desktop's font of the kind when it knows one, else the descriptor.
void NativeOr(const char* kindName, const char* descriptor, Resolved* out) {
  char name[kThemeFontNameSize] = {0};
  int16_t size = 0;
  uint8_t style = 0;
  if (GetNativeThemeFont(kindName, name, &size, &style)) {
    CopyName(out->name, name);
    out->pixels = size;
    out->style = style;
  } else {
    FromDescriptor(descriptor, out);
  }
}

// Steps before the alias: the theme's item, the derived ids, the defaults.
Resolved ResolveThemeFont(ThemeCollection theme, int16_t fontId) {
  const int16_t id = fontId == kThemeAlertHeaderFont ? int16_t{kThemeApplicationFont} : fontId;
  const bool japanese = IsJapaneseInterface();
  const int32_t offset = japanese ? kJapaneseItemOffset : 0;
  Resolved r;
  if (ResolveItem(theme, id + offset, &r) && r.name[0]) return r;
  if ((id == 1 || id == 2) && HasFontItem(theme, 0 + offset)) {
    r = ResolveThemeFont(theme, 0);
    r.pixels = Scaled(r.pixels, 10);
    if (id == 2) r.style |= kThemeFontBold;
    return r;
  }
  if ((id == 108 || id == 109) && HasFontItem(theme, kThemePushButtonFont + offset)) {
    r = ResolveThemeFont(theme, kThemePushButtonFont);
    r.pixels = Scaled(r.pixels, id == 108 ? 10 : 9);
    return r;
  }
  if (japanese) {
    r.name[0] = 0;
    ChooseDefaultUIFont(0, r.name);
    switch (id) {
      case 100: case 101: case kThemeTabTitleFont: r.pixels = 10, r.style = 0; break;
      case 104: r.pixels = 12, r.style = kThemeFontBold; break;
      case 105: r.pixels = 10; break;
      case 106: r.pixels = 10, r.style = kThemeFontBold; break;
      case 108: r.pixels = Scaled(10, 10); break;
      case 109: r.pixels = Scaled(10, 9); break;
      default:
        if (id >= 0 && id < 6) r.pixels = 10, r.style = (id == 2 || id == 4) ? kThemeFontBold : 0;
        break;
    }
    return r;
  }
  const char* kSkin = "Tahoma,8;MS Sans Serif,8";
  if (DrawnByHand(theme)) {
    switch (id) {
      case 1: case 2: case 3: case 4:
        NativeOr("kThemeSmallSystemFont", "Helvetica,11px", &r);
        if (id == 2 || id == 4) r.style |= kThemeFontBold;
        break;
      case kThemeApplicationFont: NativeOr("kThemeApplicationFont", "LucidaGrande,13px", &r); break;
      case kThemeMenuTitleFont: case kThemeTabTitleFont: FromDescriptor("Helvetica,12px", &r); break;
      case kThemeMenuItemFont: FromDescriptor("Helvetica,11px", &r); break;
      case kThemeUtilityWindowTitleFont: FromDescriptor("Helvetica,10px", &r); break;
      default: NativeOr("kThemeSystemFont", "LucidaGrande,13px", &r); break;
    }
  } else {
    switch (id) {
      case 1: case 2: case 3: case 4:
        FromDescriptor(kSkin, &r);
        if (id == 2 || id == 4) r.style |= kThemeFontBold;
        break;
      case kThemeWindowTitleFont: FromDescriptor("Tahoma,10,bold;MS Sans Serif,10,bold", &r); break;
      case kThemeUtilityWindowTitleFont: FromDescriptor("Tahoma,8,bold;MS Sans Serif,6,bold", &r); break;
      default: FromDescriptor(kSkin, &r); break;
    }
  }
  if (id == kThemeLabelFont || id == 108) r.pixels = Scaled(r.pixels, 10);
  if (id == 109) r.pixels = Scaled(r.pixels, 9);
  return r;
}

// "~" + name, registered once as a copy of the name's entry (or of the
// default font's when the name is not installed). The copy keeps the family
// it stands for in its full name, which the text drawing opens.
void RegisterAlias(const char* name, char* alias) {
  std::snprintf(alias, kThemeFontNameSize, "~%.*s", kThemeFontNameSize - 2, name);
  if (InstalledEntry(alias)) return;
  const FontTableEntry* source = InstalledEntry(name);
  if (!source) source = GetFontEntryByName(name);  // the default entry
  if (!source) return;                             // an empty table
  FontTableEntry copy = *source;
  copy.number = 0xFFFF;
  std::snprintf(copy.name, sizeof copy.name, "%s", alias);
  std::snprintf(copy.fullName, sizeof copy.fullName, "%s", source->fullName[0] ? source->fullName : source->name);
  SetFontTableBusy(1);
  AddFontTableEntry(&copy);
  SetFontTableBusy(0);
}

}  // namespace

const char* ParseFontDescriptor(const char* position, char* name, float* size, uint16_t* style) {
  if (!position || !*position) return nullptr;
  const char* p = position;
  size_t length = 0;
  const char* field = Field(p, &length);
  if (length > 0 && name) {
    const size_t kept = std::min<size_t>(length, kThemeFontNameSize - 1);
    std::memcpy(name, field, kept);
    name[kept] = 0;
  }
  if (*p != ',') return *p ? p + 1 : p;
  ++p;
  field = Field(p, &length);
  float value = 0;
  if (size && ReadSize(field, length, &value)) *size = value;
  if (*p != ',') return *p ? p + 1 : p;
  ++p;
  field = Field(p, &length);
  if (length > 0 && style) *style = StyleOfWord(field, length);
  return *p ? p + 1 : p;
}

void ResolveFontDescriptor(const char* descriptor, char* name, int16_t* pixelSize, uint16_t* style) {
  char current[kThemeFontNameSize] = {0};
  float size = 12.0f;
  uint16_t face = 0;
  bool taken = false;
  for (const char* p = descriptor; !taken && (p = ParseFontDescriptor(p, current, &size, &face));) {
    if (std::strchr(current, '*')) {
      char chosen[kThemeFontNameSize] = {0};
      if (ChooseDefaultUIFont(0, chosen)) CopyName(current, chosen);
    }
    taken = InstalledEntry(current) != nullptr;
  }
  CopyName(name, taken ? current : "");
  if (pixelSize) *pixelSize = taken ? PixelsOf(size) : 11;
  if (style) *style = taken ? face : 0;
}

void GetThemeFontDescriptor(ThemeCollection theme, int16_t fontId, char* name, int16_t* pixelSize,
                            uint16_t* style) {
  Resolved r = ResolveThemeFont(theme, fontId);
  if (fontId == kThemeAlertHeaderFont) r.style |= kThemeFontBold;
  char alias[kThemeFontNameSize] = {0};
  RegisterAlias(r.name, alias);
  CopyName(name, alias);
  if (pixelSize) *pixelSize = r.pixels;
  if (style) *style = r.style;
}

int16_t SetPortThemeFont(int16_t fontId) {
  char name[kThemeFontNameSize] = {0};
  int16_t pixels = 11;
  uint16_t style = 0;
  GetThemeFontDescriptor(GetCurrentThemeCollection(), fontId, name, &pixels, &style);
  int16_t number = 0;
  GetFNum(name, &number);
  TextFont(number);
  TextSize(pixels);
  TextFace(static_cast<uint8_t>(style));
  return noErr;
}
