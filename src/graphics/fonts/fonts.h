// The font table: installed font families with 16-bit font numbers, their
// metrics at size 1000, aliases for the classic numbers and a default font,
// measuring, private font files and the theme's system font names.
// Main thread only; not reentrant.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct PlatformFontFace;

struct FontTableEntry {
  uint16_t number;  // 0xFFFF until numbered
  char name[256];
  char fullName[1024];
  int32_t ascent, descent, leading;  // at size 1000; descent positive
  int32_t widestAdvance;             // bounding-box width at size 1000
  uint8_t symbolMapped;
  uint8_t special;
  uint8_t probed;
  uint32_t fontKind;
  const PlatformFontFace* nativeFont;  // private font files only
  // An installed family's face is found, and its metrics read, on the
  // entry's first use: start-up lists the names alone.
  uint8_t metricsPending;
};

constexpr int32_t kMaxFontFamilies = 2000;

void InitFonts();
// Starts the table afresh; the installed families (and the classic numbers'
// aliases) are listed on its first use, numbered as a listing at once would.
void EnumerateSystemFonts();
// True from a start until that first use.
bool SystemFontsPending();
void AddFontTableEntry(const FontTableEntry* entry);
void ResetFontTable();
// 0 or a negative code (-1 no path, -4 the font could not be read).
int16_t AddPrivateFontFile(const char* fileName, const char* folderPath, int32_t unused,
                           int16_t symbolFlag);
// The engraving's name for it: the TrueType file of the folder becomes the
// font named by the file name without its extension; the flag is stored
// inverted (0: the font's symbols are mapped). The folder stands for the
// volume and directory id; 0 or the negative code.
int16_t RegisterFontFile(const char* fileName, const char* folderPath, int32_t directoryId, int16_t flag);
int16_t OxelAddDefaultFont(int16_t number, const char* name);
int16_t AddFontAlias(int16_t number, const char* name);
void RefreshFontAliasIndexes();

int32_t GetFontIndex(int16_t number);
int32_t GetDefaultFontIndex();
int16_t GetFontIdByName(const char* name);
FontTableEntry* GetFontEntryByName(const char* name);
FontTableEntry* GetFontTableEntry(int16_t number);
FontTableEntry* GetFontEntryByIndex(int32_t index);
// The number of the first numbered entry named exactly `name` (no folding);
// false when none. Opens no face.
bool FindNumberOfExactName(const char* name, int16_t* number);
const char* GetFontNameById(int16_t number);
const FontTableEntry* FindFontTableEntryExact(int16_t number);
// The name of a font number (1 is read as 3), "" when no font has it; name:
// at least 256 bytes.
void GetFontName(int16_t number, char* name);
// The number of the font of exactly that name, else the default font's (0
// without one).
void GetFNum(const char* name, int16_t* number);
uint32_t CountFonts();
uint8_t IsFontSpecial(int16_t number);
void SetFontTableBusy(uint32_t flag);
int16_t ChooseDefaultUIFont(int32_t unused, char* outName);
int16_t GetIDFontSelonNom(const char* name, int16_t* number, char* substituteName);
// The font-not-found hook of GetIDFontSelonNom: called with the missing
// name, the substitute's name ("" when there is none), the font number given
// (1) and whether a substitute was found (0). The score stream sets it around
// the reading of a styled string; nothing else does.
using FontLookupHook = void (*)(const char* name, char* substituteName, int16_t number,
                                int16_t found);
struct FontLookupProcs {
  FontLookupHook FontNotFound = nullptr;
};
InstalledTable<FontLookupProcs>& FontLookupTable();
// Null clears the hook; setting it while one is set is a programming error.
void SetFontLookupHook(FontLookupHook hook);

// Tests put in a hook and put the old one back afterwards.
class ScopedFontLookupHook : public InstalledTable<FontLookupProcs>::Scoped {
 public:
  explicit ScopedFontLookupHook(FontLookupHook fake) : Scoped(FontLookupTable(), {.FontNotFound = fake}) {}
};
void StripFontNamePunctuation(char* name);

void EnableSymbolFontMapping(bool on);
void SetFontSymbolMapped(int16_t number, uint8_t flag);
uint8_t IsFontSymbolMapped(int16_t number);

struct FontMetricsF {
  float ascent, descent, widMax, leading;
};
void GetFontMetrics(int16_t number, float size, FontMetricsF* out);
float MeasureTextWidth(const void* text, int32_t offset, int32_t length, bool utf16);
float MeasureTextToControl(const uint8_t* text, int32_t offset, int32_t length);
float CharWidthF(uint8_t character);
int16_t MeasureTextWidthInt(const void* text, int32_t offset, int32_t length, bool utf16);
struct GraphicsPort;
float MeasureTextInPortF(GraphicsPort* port, const void* text, int32_t offset, int32_t length,
                         bool utf16);
void SetTextScaleFactor(float factor);
float GetTextScaleFactor();
void SetPortTextAngle(GraphicsPort* port, float degrees);
float GetPortTextAngle(const GraphicsPort* port);
void SetTextAngle(float degrees);
float GetTextAngle();
void SetRightToLeftHint(int16_t flag);
void SetRightToLeftHintFromChar(uint16_t character);

void DrawTextRunHook(const void* text, int32_t offset, int32_t length, bool utf16);
void DrawUTF16TextInPort(GraphicsPort* port, const uint16_t* text, int32_t offset, int32_t length,
                         bool utf16, float angle);

void EnterThemeTextScope();
void LeaveThemeTextScope();
int32_t GetThemeTextRendering();
int16_t GetSystemThemeFontName(const char* kindName, char* outName, int16_t* outSize,
                               uint8_t* outFlag);
// The desktop's own font of a theme font kind ("kThemeSystemFont" ...): its
// family (256 bytes), size in pixels and style (bold for the emphasized
// kinds); false for a kind the desktop has no font for. Each result may be
// null.
bool GetNativeThemeFont(const char* themeFontName, char* name, int16_t* size, uint8_t* style);

int16_t LayerHookReturnsOne();
int16_t FontHookReturnsOne();
int16_t FontHookReturnsZero(int16_t what);
void FontHookNoOp();

// Test hook: forget the names whose fallback was already logged.
void ResetFontFallbackLogForTesting();
