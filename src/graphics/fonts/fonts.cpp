// The font table.
//
// Sections: table state and lookups by name; enumerating the installed
// families and adding entries; private font files; default fonts and
// aliases; lookups by number and name (GetFNum, GetFontName); the lookup
// hook and name clean-up; symbol mapping; metrics and measuring; text scale
// and angle; drawing hooks; theme fonts; placeholders.
#include "graphics/fonts/fonts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/host/logs.h"
#include "foundation/host/window_services.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/text_codecs.h"
#include "graphics/fonts/text_layout.h"
#include "platform/platform_fonts.h"

namespace {

struct FontAlias {
  int16_t alias;
  int16_t target;
  int16_t index;
};

// A deque keeps entries in place as the table grows: callers hold entry pointers.
std::deque<FontTableEntry> gTable;
bool gHaveTable = false;
std::vector<int32_t> FontIdCache;
std::vector<FontAlias> FontAliasList;
bool gHaveAliases = false;
uint32_t FontExactLookupFlag = 0;
bool gSymbolMapping = true;
int16_t gThemeScope = 0;
const int32_t kGlobalTextRendering = 2;
float gTextScaleFactor = 0;
std::set<std::string> gFallbackLogged;
// A start lists the installed families on the table's first use, not at
// once: a tool that never looks a font up never starts fontconfig. The
// listing and its aliases come first whatever the use, so the numbers are
// those of a listing at the start.
bool gSystemFontsPending = false;
void EnsureSystemFonts();

struct PrivateFontRecord {
  std::string fileName, shortName, path;
};
std::vector<PrivateFontRecord> gPrivateFonts;

// Emptied as the table changes (every entry added) and filled again by the
// next lookup: listing the installed families would otherwise reset the
// whole 64K-entry cache once per family.
void ClearIdCache() { FontIdCache.clear(); }

int32_t AlphabetPosition(uint8_t c) {
  int32_t p = (c + 31) % 32;
  if (p >= 26) p -= 26;
  return p;
}

// The index of the first entry of that name, or -1; with `aliases` a name the
// table lacks is tried through the desktop's metric-compatible alias.
// The answers of FindIndexByName by name, with and without aliases: every
// imported document looks its page fonts up, and the names are compared
// folded against the whole table. Emptied whenever the table changes.
std::map<std::string, int32_t> gIndexByName[2];

int32_t FindIndexByNameUncached(const char* name, bool aliases);

int32_t FindIndexByName(const char* name, bool aliases) {
  if (!name || !*name) return -1;
  EnsureSystemFonts();
  std::map<std::string, int32_t>& known = gIndexByName[aliases ? 1 : 0];
  if (auto found = known.find(name); found != known.end()) return found->second;
  const int32_t index = FindIndexByNameUncached(name, aliases);
  known[name] = index;
  return index;
}

int32_t FindIndexByNameUncached(const char* name, bool aliases) {
  for (size_t i = 0; i < gTable.size(); ++i)
    if (NamesMatchIgnoringCaseAndAccents(gTable[i].name, name)) return static_cast<int32_t>(i);
  // An empty table holds no family an alias could name: fontconfig is not
  // started for it.
  if (!aliases || gTable.empty()) return -1;
  char family[256];
  if (!PlatformResolveMetricAlias(name, family, sizeof family)) return -1;
  for (size_t i = 0; i < gTable.size(); ++i)
    if (NamesMatchIgnoringCaseAndAccents(gTable[i].name, family)) return static_cast<int32_t>(i);
  return -1;
}

void LogFallbackOnce(const std::string& what) {
  if (FontExactLookupFlag || gTable.empty() || !gFallbackLogged.insert(what).second) return;
  const int32_t d = GetDefaultFontIndex();
  const char* def = d >= 0 ? gTable[static_cast<size_t>(d)].name : "";
  WriteLogLine("Font %s is not installed; drawing with '%s'", what.c_str(), def);
}

void FillMetrics(FontTableEntry* e, const PlatformFontFace* face) {
  PlatformFontMetrics m{};
  PlatformGetFontMetrics(face, &m);
  e->ascent = static_cast<int32_t>(m.ascent * 1000);
  e->descent = static_cast<int32_t>(m.descent * 1000);
  e->leading = static_cast<int32_t>(m.lineGap * 1000);
  e->widestAdvance = static_cast<int32_t>(m.bboxWidth * 1000);
}

struct EnumerateState {
  int32_t counted = 0;
  bool tooMany = false;
};

void AddOneFont(const char* family, void* context) {
  auto* state = static_cast<EnumerateState*>(context);
  if (state->tooMany || family[0] == '.') return;
  if (state->counted >= kMaxFontFamilies) {
    state->tooMany = true;
    return;
  }
  ++state->counted;
  FontTableEntry e{};
  e.number = 0xFFFF;
  std::snprintf(e.name, sizeof e.name, "%s", family);
  std::snprintf(e.fullName, sizeof e.fullName, "%s", family);
  e.symbolMapped = 1;
  e.fontKind = 1;
  e.metricsPending = 1;
  AddFontTableEntry(&e);
}

// Matching a family and opening its face is most of a start-up's font work,
// and a tool that reads a score uses a few of the installed families.
FontTableEntry* WithMetrics(FontTableEntry* e) {
  if (!e || !e->metricsPending) return e;
  e->metricsPending = 0;
  if (const PlatformFontFace* face = PlatformFindFontFace(e->name, 0, nullptr)) {
    FillMetrics(e, face);
    if (e->descent < 0) DebugPrintf("AddOneFont %s", e->name);
  }
  return e;
}

// Calls proc(piece, count) for each run of the text between control
// characters (below 32), which are neither measured nor drawn.
template <typename Proc>
void ForEachPieceBetweenControls(const void* text, int32_t offset, int32_t length, bool utf16, Proc proc) {
  const auto* bytes = static_cast<const uint8_t*>(text) + (utf16 ? 0 : offset);
  const auto* units = static_cast<const uint16_t*>(text) + (utf16 ? offset : 0);
  auto pointerAt = [&](int32_t i) -> const void* { return utf16 ? static_cast<const void*>(units + i) : bytes + i; };
  int32_t start = 0;
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && (utf16 ? units[i] : bytes[i]) >= 32) continue;
    if (i > start) proc(pointerAt(start), i - start);
    start = i + 1;
  }
}

}  // namespace

void InitFonts() { EnumerateSystemFonts(); }

void EnumerateSystemFonts() {
  ResetFontTable();
  gSystemFontsPending = true;
}

bool SystemFontsPending() { return gSystemFontsPending; }

namespace {

void EnsureSystemFonts() {
  if (!gSystemFontsPending) return;
  gSystemFontsPending = false;
  // An exact lookup may be the first use; the listing's aliases are found
  // as at a start.
  const uint32_t savedExact = FontExactLookupFlag;
  FontExactLookupFlag = 0;
  EnumerateState state;
  PlatformListFontFamilies(AddOneFont, &state);
  if (state.tooMany)
    ShowErrorAlert("%s", "Err #091419a: Too many fonts in system, please check the consistency of your fonts.");
  for (int16_t n : {0, 1, 3, 21}) OxelAddDefaultFont(n, "Helvetica");
  if (!AddFontAlias(20, "Times") && !AddFontAlias(20, "Times-Roman"))
    OxelAddDefaultFont(20, "Times New Roman");
  // Courier is the classic monospaced font whatever happened to Times.
  OxelAddDefaultFont(22, "Courier");
  RefreshFontAliasIndexes();
  FontExactLookupFlag = savedExact;
}

}  // namespace

void AddFontTableEntry(const FontTableEntry* entry) {
  if (!entry) return;
  EnsureSystemFonts();
  const uint32_t savedExact = FontExactLookupFlag;
  FontExactLookupFlag = 1;
  if (!gHaveTable) {
    gHaveTable = true;
    ClearIdCache();
  }
  if (entry->name[0]) {
    for (const FontTableEntry& e : gTable)
      if (e.number != 0 && NamesMatchIgnoringCaseAndAccents(e.name, entry->name)) {
        FontExactLookupFlag = savedExact;
        return;
      }
  }
  gTable.push_back(*entry);
  gIndexByName[0].clear();
  gIndexByName[1].clear();
  FontTableEntry& e = gTable.back();
  e.name[sizeof e.name - 1] = 0;
  e.fullName[sizeof e.fullName - 1] = 0;
  if (e.number == 0xFFFF) {
    // The layer keeps no preference store, so the stored number is always unset.
    const size_t n = std::strlen(e.name);
    if (n >= 4 && e.name[0] == 'V' && e.name[1] == 't' && e.name[2] == ' ')
      e.number = static_cast<uint16_t>(59904 + 26 * AlphabetPosition(static_cast<uint8_t>(e.name[3])) +
                                       AlphabetPosition(static_cast<uint8_t>(e.name[4])));
    if (e.number == 0xFFFF) e.number = static_cast<uint16_t>(1000 + gTable.size() - 1);
  }
  if (e.number >= 0xF000) e.symbolMapped = 0;
  ClearIdCache();
  FontExactLookupFlag = savedExact;
}

void ResetFontTable() {
  gTable.clear();
  gIndexByName[0].clear();
  gIndexByName[1].clear();
  gHaveTable = false;
  gSystemFontsPending = false;
  FontIdCache.clear();
}

int16_t AddPrivateFontFile(const char* fileName, const char* folderPath, int32_t, int16_t symbolFlag) {
  if (!fileName || !*fileName) return -1;
  // Before the file joins fontconfig's fonts, or the listing would take it
  // for an installed family.
  EnsureSystemFonts();
  std::string path = folderPath ? folderPath : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += fileName;
  char family[256];
  const PlatformFontFace* face = PlatformOpenFontFile(path.c_str(), family, sizeof family);
  if (!face) return -4;
  FontTableEntry e{};
  e.number = 0xFFFF;
  std::string name = fileName;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
  std::snprintf(e.fullName, sizeof e.fullName, "%s", name.c_str());
  FillMetrics(&e, face);
  e.symbolMapped = symbolFlag == 0 ? 1 : 0;
  e.fontKind = 1;
  e.nativeFont = face;
  AddFontTableEntry(&e);
  std::string shortName = fileName;
  const size_t firstDot = shortName.find('.', 1);
  if (firstDot != std::string::npos) shortName.resize(firstDot);
  gPrivateFonts.push_back(PrivateFontRecord{fileName, shortName, path});
  return 0;
}

int16_t RegisterFontFile(const char* fileName, const char* folderPath, int32_t directoryId, int16_t flag) {
  return AddPrivateFontFile(fileName, folderPath, directoryId, flag);
}

int16_t OxelAddDefaultFont(int16_t number, const char* name) {
  if (AddFontAlias(number, name)) return 1;
  DebugPrintf("OxelAddDefaultFont : Can't related id %d to '%s', font not present.", number,
              name ? name : "");
  return 0;
}

// The classic names ("Helvetica", "Times", "Courier") are not installed under
// those names here: the desktop's metric-compatible family stands for them.
int16_t AddFontAlias(int16_t number, const char* name) {
  EnsureSystemFonts();
  for (const FontTableEntry& e : gTable)
    if (e.number == static_cast<uint16_t>(number)) return 1;
  const int32_t index = FindIndexByName(name, true);
  if (index < 0) return 0;
  gHaveAliases = true;
  FontAliasList.push_back(FontAlias{number, static_cast<int16_t>(gTable[static_cast<size_t>(index)].number), 0});
  return 1;
}

void RefreshFontAliasIndexes() {
  EnsureSystemFonts();
  for (FontAlias& a : FontAliasList) a.index = static_cast<int16_t>(GetFontIndex(a.target));
}

int32_t GetFontIndex(int16_t number) {
  EnsureSystemFonts();
  if (!gHaveTable) return GetDefaultFontIndex();
  const uint16_t key = static_cast<uint16_t>(number);
  if (FontIdCache.size() != 65536) FontIdCache.assign(65536, -1);
  if (FontIdCache[key] >= 0) return FontIdCache[key];
  for (const FontAlias& a : FontAliasList)
    if (a.alias == number && a.index >= 0) {
      FontIdCache[key] = a.index;
      return a.index;
    }
  for (size_t i = 0; i < gTable.size(); ++i)
    if (gTable[i].number == key) {
      FontIdCache[key] = static_cast<int32_t>(i);
      return static_cast<int32_t>(i);
    }
  LogFallbackOnce("number " + std::to_string(number));
  return GetDefaultFontIndex();
}

int32_t GetDefaultFontIndex() {
  EnsureSystemFonts();
  if (FontExactLookupFlag || gTable.empty()) return -1;
  if (!gHaveAliases) return 0;
  // The alias list outlives a table reset, so its cached index may lie past a
  // smaller table: such an index is read as no default alias.
  for (const FontAlias& a : FontAliasList)
    if (a.alias == 0) return a.index < 0 || static_cast<size_t>(a.index) >= gTable.size() ? 0 : a.index;
  return 0;
}

int16_t GetFontIdByName(const char* name) {
  const int32_t index = FindIndexByName(name, true);
  if (index >= 0) return static_cast<int16_t>(gTable[static_cast<size_t>(index)].number);
  const int32_t d = GetDefaultFontIndex();
  if (FontExactLookupFlag || d < 0) return 0;
  LogFallbackOnce(std::string("'") + (name ? name : "") + "'");
  return static_cast<int16_t>(gTable[static_cast<size_t>(d)].number);
}

FontTableEntry* GetFontEntryByName(const char* name) {
  int32_t index = FindIndexByName(name, true);
  if (index < 0) {
    index = GetDefaultFontIndex();
    if (index >= 0) LogFallbackOnce(std::string("'") + (name ? name : "") + "'");
  }
  return index >= 0 ? WithMetrics(&gTable[static_cast<size_t>(index)]) : nullptr;
}

FontTableEntry* GetFontTableEntry(int16_t number) {
  const int32_t index = GetFontIndex(number);
  return index >= 0 && static_cast<size_t>(index) < gTable.size() ? WithMetrics(&gTable[static_cast<size_t>(index)])
                                                                  : nullptr;
}

FontTableEntry* GetFontEntryByIndex(int32_t index) {
  EnsureSystemFonts();
  if (index >= 0 && static_cast<size_t>(index) < gTable.size())
    return WithMetrics(&gTable[static_cast<size_t>(index)]);
  const int32_t d = GetDefaultFontIndex();
  return d >= 0 ? WithMetrics(&gTable[static_cast<size_t>(d)]) : nullptr;
}

bool FindNumberOfExactName(const char* name, int16_t* number) {
  if (!name) return false;
  EnsureSystemFonts();
  for (const FontTableEntry& e : gTable)
    if (e.number != 0xFFFF && std::strcmp(e.name, name) == 0) {
      if (number) *number = static_cast<int16_t>(e.number);
      return true;
    }
  return false;
}

const char* GetFontNameById(int16_t number) {
  const FontTableEntry* e = GetFontTableEntry(number);
  return e ? e->name : "";
}

// The entry of exactly that number (aliases included), or null: no default,
// and the caller's busy flag is left as it was.
const FontTableEntry* FindFontTableEntryExact(int16_t number) {
  const uint32_t saved = FontExactLookupFlag;
  FontExactLookupFlag = 1;
  const FontTableEntry* e = GetFontTableEntry(number);
  FontExactLookupFlag = saved;
  return e;
}

void GetFontName(int16_t number, char* name) {
  if (!name) return;
  const FontTableEntry* e = FindFontTableEntryExact(number == 1 ? 3 : number);
  std::snprintf(name, 256, "%s", e ? e->name : "");
}

// The classic names ("Times", "Helvetica") are found through the desktop's
// metric-compatible families, as everywhere in the table.
void GetFNum(const char* name, int16_t* number) {
  if (!number) return;
  EnsureSystemFonts();
  int32_t index = -1;
  if (name)
    for (size_t i = 0; i < gTable.size() && index < 0; ++i)
      if (std::strcmp(gTable[i].name, name) == 0) index = static_cast<int32_t>(i);
  if (index < 0) index = FindIndexByName(name, true);
  if (index < 0) index = GetDefaultFontIndex();
  *number = index >= 0 ? static_cast<int16_t>(gTable[static_cast<size_t>(index)].number) : 0;
}

uint32_t CountFonts() {
  EnsureSystemFonts();
  return static_cast<uint32_t>(gTable.size());
}

uint8_t IsFontSpecial(int16_t number) {
  const uint32_t saved = FontExactLookupFlag;
  FontExactLookupFlag = 1;
  const FontTableEntry* e = GetFontTableEntry(number);
  FontExactLookupFlag = saved;
  return e ? e->special : 0;
}

void SetFontTableBusy(uint32_t flag) { FontExactLookupFlag = flag; }

int16_t ChooseDefaultUIFont(int32_t, char* outName) {
  FontExactLookupFlag = 1;
  int16_t found = 0;
  for (const char* name : {"Ubuntu", "Tahoma", "Verdana", "Arial"}) {
    const int16_t number = GetFontIdByName(name);
    if (number != 0) {
      if (outName) std::snprintf(outName, 256, "%s", GetFontNameById(number));
      found = 1;
      break;
    }
  }
  FontExactLookupFlag = 0;
  return found;
}

int16_t GetIDFontSelonNom(const char* name, int16_t* number, char* substituteName) {
  EnsureSystemFonts();
  if (name)
    for (const FontTableEntry& e : gTable)
      if (std::strcmp(e.name, name) == 0) {
        if (number) *number = static_cast<int16_t>(e.number);
        return 0;
      }
  if (number) *number = 1;
  char empty[256] = {0};
  if (substituteName) substituteName[0] = 0;
  if (auto notFound = FontLookupTable().Get().FontNotFound)
    notFound(name ? name : "", substituteName ? substituteName : empty, 1, 0);
  return 2;
}

InstalledTable<FontLookupProcs>& FontLookupTable() {
  static InstalledTable<FontLookupProcs> table;
  return table;
}

void SetFontLookupHook(FontLookupHook hook) {
  if (hook)
    FontLookupTable().Install({.FontNotFound = hook});
  else
    FontLookupTable().Uninstall();
}

void StripFontNamePunctuation(char* name) {
  if (!name) return;
  char* out = name;
  for (const char* p = name; *p; ++p)
    if (!std::strchr("!(-/;<^\r", *p)) *out++ = *p;
  *out = 0;
}

void EnableSymbolFontMapping(bool on) {
  gSymbolMapping = on;
  GraphicsPort* port = GetQDThePort();
  if (port && port->PictureSlot)
    if (auto comment = GraphicsHost().PicComment) comment(on ? 5477 : 5476, 0, nullptr);
}

void SetFontSymbolMapped(int16_t number, uint8_t flag) {
  const uint32_t saved = FontExactLookupFlag;
  FontExactLookupFlag = 1;
  if (FontTableEntry* e = GetFontTableEntry(number)) e->symbolMapped = flag;
  FontExactLookupFlag = saved;
}

uint8_t IsFontSymbolMapped(int16_t number) {
  if (!gSymbolMapping) return 0;
  const FontTableEntry* e = GetFontTableEntry(number);
  return e ? e->symbolMapped : 0;
}

void GetFontMetrics(int16_t number, float size, FontMetricsF* out) {
  if (!out) return;
  *out = FontMetricsF{};
  const FontTableEntry* e = GetFontTableEntry(number);
  if (!e) e = GetFontTableEntry(0);
  if (!e) return;
  if (size == 0) size = 12;
  // Truncated to 16 bits, but held to that range: a huge size never wraps to a
  // small or negative metric.
  auto short16 = [](double v) {
    return v != v ? int16_t{0} : SaturateToInt16(v);
  };
  out->ascent = short16((e->ascent * size + 900) * 0.001);
  out->descent = short16((e->descent * size + 900) * 0.001);
  out->widMax = short16(e->widestAdvance * size * 0.001);
  out->leading = short16(e->leading * size * 0.001);
  if (e->leading > 0 && out->leading <= 0) out->leading = 1;
}

float MeasureTextWidth(const void* text, int32_t offset, int32_t length, bool utf16) {
  if (length <= 0 || !text || offset < 0) return 0;
  float width = 0;
  ForEachPieceBetweenControls(text, offset, length, utf16, [&](const void* piece, int32_t count) {
    width += MeasureTextWithPortFont(piece, count, utf16);
  });
  return width;
}

float MeasureTextToControl(const uint8_t* text, int32_t offset, int32_t length) {
  if (length < 1) return 0;
  return MeasureTextWidth(text, offset, length, false);
}

float CharWidthF(uint8_t character) {
  if (character < 32) return 0;
  return MeasureTextWithPortFont(&character, 1, false);
}

int16_t MeasureTextWidthInt(const void* text, int32_t offset, int32_t length, bool utf16) {
  const double w = std::floor(static_cast<double>(MeasureTextWidth(text, offset, length, utf16)) + 0.5);
  return SaturateToInt16(w);
}

float MeasureTextInPortF(GraphicsPort* port, const void* text, int32_t offset, int32_t length,
                         bool utf16) {
  ScopedPort saved;
  SetPort(port);
  return MeasureTextWidth(text, offset, length, utf16);
}

void SetTextScaleFactor(float factor) { gTextScaleFactor = factor; }
float GetTextScaleFactor() { return gTextScaleFactor == 0 ? 1.0f : gTextScaleFactor; }

void SetPortTextAngle(GraphicsPort* port, float degrees) {
  if (!port) port = GetQDThePort();
  if (port) port->TxAngle = degrees;
}

float GetPortTextAngle(const GraphicsPort* port) {
  if (!port) port = GetQDThePort();
  return port ? port->TxAngle : 0;
}

void SetTextAngle(float degrees) { SetPortTextAngle(nullptr, degrees); }
float GetTextAngle() { return GetPortTextAngle(nullptr); }
void SetRightToLeftHint(int16_t) {}
void SetRightToLeftHintFromChar(uint16_t) {}

namespace {

// Draws a run in float mode: recorded as a text-picture line while one is
// recorded, else drawn, piece by piece between control characters.
void DrawTextRunF(const void* text, int32_t offset, int32_t length, bool utf16) {
  GraphicsPort* port = GetQDThePort();
  if (!port || length <= 0 || !text) return;
  if (port->PictureSlot && port->IntegerCoordinatesFlag == 0) {
    std::string utf8;
    if (utf16) {
      utf8 = UnitsToUtf8String(static_cast<const uint16_t*>(text) + offset, length);
    } else {
      const auto units = MacRomanToUnitVector(static_cast<const uint8_t*>(text) + offset, length);
      utf8 = UnitsToUtf8String(units.data(), static_cast<int32_t>(units.size()));
    }
    if (auto record = GraphicsHost().RecordFPCTText) record(utf8.c_str(), port->PnLocF[0], port->PnLocF[1]);
    const float w = MeasureTextWidth(text, offset, length, utf16);
    const double theta = static_cast<double>(port->TxAngle) * 0.017453292;
    port->PnLocF[0] += static_cast<float>(w * std::cos(theta));
    port->PnLocF[1] -= static_cast<float>(w * std::sin(theta));
    return;
  }
  ForEachPieceBetweenControls(text, offset, length, utf16, [&](const void* piece, int32_t count) {
    DrawTextWithPortFont(piece, count, utf16);
  });
}

}  // namespace

void DrawTextRunHook(const void* text, int32_t offset, int32_t length, bool utf16) {
  if (PortRecordsPicture(GetQDThePort())) return;
  DrawTextRunF(text, offset, length, utf16);
}

// The clip is taken from the clip cache by the drawing itself, one rectangle
// list per call, so nothing of it outlives the call.
void DrawUTF16TextInPort(GraphicsPort* port, const uint16_t* text, int32_t offset, int32_t length,
                         bool utf16, float angle) {
  ScopedPort saved(port);
  GraphicsPort* target = GetQDThePort();
  if (!target) return;
  UpdateClipCache();
  const float savedAngle = target->TxAngle;
  target->TxAngle = angle;
  if (!PortRecordsPicture(target)) DrawTextRunF(text, offset, length, utf16);
  target->TxAngle = savedAngle;
}

void EnterThemeTextScope() { ++gThemeScope; }
void LeaveThemeTextScope() { --gThemeScope; }

int32_t GetThemeTextRendering() {
  if (gThemeScope <= 0) return kGlobalTextRendering;
  int32_t value = 0;
  if (auto get = GraphicsHost().GetThemeValue)
    if (get(4, &value) == 0) return value;
  return kGlobalTextRendering;
}

int16_t GetSystemThemeFontName(const char* kindName, char* outName, int16_t* outSize, uint8_t* outFlag) {
  struct Kind {
    const char* name;
    int16_t size;
  };
  // The desktop's interface sizes in points.
  static const Kind kKinds[] = {
      {"kThemeSystemFont", 13},      {"kThemeEmphasizedSystemFont", 13},
      {"kThemeSmallSystemFont", 11}, {"kThemeSmallEmphasizedSystemFont", 11},
      {"kThemeMiniSystemFont", 9},   {"kThemeApplicationFont", 12},
      {"kThemeLabelFont", 10},       {"kThemeMenuTitleFont", 13},
  };
  if (outFlag) *outFlag = 0;
  if (!kindName) return 0;
  EnsureSystemFonts();
  for (const Kind& k : kKinds) {
    if (std::strcmp(kindName, k.name) != 0) continue;
    const char* family = nullptr;
    for (const char* candidate : {"DejaVu Sans", "Liberation Sans"})
      if (FindIndexByName(candidate, false) >= 0) {
        family = candidate;
        break;
      }
    if (!family && !gTable.empty()) family = gTable.front().name;
    if (!family) return 0;
    if (outName) std::snprintf(outName, 256, "%s", family[0] == '.' ? "Geneva" : family);
    if (outSize) *outSize = k.size;
    return 1;
  }
  return 0;
}

bool GetNativeThemeFont(const char* themeFontName, char* name, int16_t* size, uint8_t* style) {
  char family[256] = {0};
  int16_t points = 0;
  if (!GetSystemThemeFontName(themeFontName, family, &points, nullptr)) return false;
  // The desktop's sizes are at 72 units an inch, as the ports' pixels are.
  if (name) std::snprintf(name, 256, "%s", family);
  if (size) *size = points;
  if (style) *style = std::strstr(themeFontName, "Emphasized") ? 1 : 0;
  return true;
}

int16_t LayerHookReturnsOne() { return 1; }
int16_t FontHookReturnsOne() { return 1; }
int16_t FontHookReturnsZero(int16_t) { return 0; }
void FontHookNoOp() {}

void ResetFontFallbackLogForTesting() { gFallbackLogged.clear(); }
