/*
 * Holds one process-wide record of text styles and option values and fills it with built-in
 * defaults. InitTextStylePrefs resets the whole record, gives each style the same default and then
 * overrides chosen slots, so its order of steps matters. It also asks the text host for symbol
 * glyphs, which means the host's procedures have to be installed before it runs. The getters and
 * ApplyStylePref check the index before they touch the style array.
 */
#include "text/text_style_prefs.h"

#include <cstdio>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/resources/language.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/system_font.h"
#include "text/text_host.h"

namespace {

TextStylePref gPrefs{};

constexpr uint8_t kBold = 1;
// The display resolution the platform layer reports, both ways.
constexpr int16_t kLayerResolution = 96;

bool ValidIndex(int16_t index) { return index >= 0 && index < kTextStylePrefCount; }

// Sets font, face and size only; the style's other fields keep what SetDefaultTextStyle gave them.
// The index is not checked, so callers pass constants below kTextStylePrefCount.
void SetStyle(int16_t index, int16_t font, uint8_t face, int16_t size) {
  TextStyle& style = gPrefs.styles[index];
  style.tsFont = font;
  style.tsFace = face;
  style.tsSize = size;
}

// Both ends of a span are included: {14, 15, 0x1C0} covers codes 14 and 15.
struct FlagSpan {
  int16_t first, last;
  uint16_t flags;
};

// Note-mark codes whose flags differ from 0x140.
constexpr FlagSpan kNoteMarkFlags[] = {
    {1, 10, 0x60},    {14, 15, 0x1C0},  {46, 46, 0x1C0},  {50, 50, 0x1C0},  {55, 56, 0x1C0},
    {61, 76, 0x1C0},  {94, 94, 0x1C0},  {105, 105, 0x1C0}, {16, 18, 0},      {110, 110, 0},
    {29, 34, 0x80},   {36, 39, 0x80},   {95, 96, 0x80},   {103, 104, 0x80}, {107, 109, 0x80},
    {44, 45, 0x180},  {49, 49, 0x180},  {51, 54, 0x100},  {77, 82, 0x20},   {98, 98, 0x20},
};

// The glyph numbers are fetched once, here. A host installed later does not change them, and they
// stay 0 and 0 if the slot is empty now.
void InitNoteMarks() {
  auto glyphs = TextHost().GetSymbolGlyphs;
  for (int16_t code = 0; code < kNoteMarkCodeCount; ++code) {
    NoteMarkFlags& mark = gPrefs.noteMarks[code];
    mark = {0x140, {0, 0}};
    if (glyphs) glyphs(code, &mark.glyphs[0], &mark.glyphs[1]);
  }
  // The spans do not overlap, so their order has no effect: code 15 ends with 0x1C0, while code 11
  // is in no span and keeps 0x140. The loop does no bounds check, so a new span must end below
  // kNoteMarkCodeCount.
  for (const FlagSpan& span : kNoteMarkFlags)
    for (int16_t code = span.first; code <= span.last; ++code) gPrefs.noteMarks[code].flags = span.flags;
}

void InitIconFolders() {
  // Both names are emptied first, so the early return below leaves them as empty strings.
  gPrefs.iconFolder2004[0] = gPrefs.iconFolderAqua[0] = 0;
  const FolderRef icons = GetAppFolderRef(AppFolder::Icons);
  if (icons.dirId == 0) return;  // not recorded: no icon sets
  char path[500] = "";  // room for the set name and separator
  GetFolderPathText(nullptr, icons.dirId, path, sizeof path);
  // The longest result fits the 512-character field: 499 characters of path, 4 of set name, the
  // separator and the terminator make 505. Nothing is put between path and set name, so the path
  // has to bring its own final separator.
  std::snprintf(gPrefs.iconFolder2004, sizeof gPrefs.iconFolder2004, "%s2004%c", path, GetPathSeparator());
  std::snprintf(gPrefs.iconFolderAqua, sizeof gPrefs.iconFolderAqua, "%sAqua%c", path, GetPathSeparator());
}

}  // namespace

TextStylePref& TextStylePrefs() { return gPrefs; }

void SetDefaultTextStyle(TextStyle* style) {
  if (!style) return;
  *style = TextStyle{};
  style->tsFont = GetSystemFontNumber(1);
  style->tsSize = 10;
}

void InitTextStylePrefs() {
  // Besides zeroing the record, this sets automaticMarkPlacement to 1 through its member
  // initialiser; no later line here assigns it.
  gPrefs = TextStylePref{};
  for (TextStyle& style : gPrefs.styles) SetDefaultTextStyle(&style);
  // Font number 1 stands if the lookup leaves the variable alone. The substitute's name is
  // received but not used afterwards.
  int16_t times = 1;
  char substitute[256] = "";
  GetIDFontSelonNom("Times", &times, substitute);
  int16_t chords = 0;
  GetFNum("My Chords", &chords);
  const int16_t theme0 = GetSystemFontNumber(0);
  // Slots not listed here (0, 5 to 9 and 12 to 15) keep the default from the loop above: system
  // font 1 in 10 points.
  SetStyle(1, times, kBold, 8);
  SetStyle(2, times, 0, 12);
  SetStyle(3, times, kBold, 12);
  SetStyle(4, times, 0, 12);
  SetStyle(10, theme0, 0, 10);
  SetStyle(11, chords, 0, 10);
  SetStyle(16, theme0, 0, 9);
  gPrefs.engraveSettingsOn = 1;

  gPrefs.selectionRefreshSlursOnly = 1;
  gPrefs.automaticSlurShaping = 1;
  gPrefs.plainPositions = 1;
  gPrefs.abcImportMessages = 0;
  gPrefs.abcInstrumentValue = 0;
  // These four languages take note names from list 1020; every other language takes the letter
  // names of list 1021.
  switch (GetInterfaceLanguage()) {
    case 0: case 2: case 4: case 6: gPrefs.letterNoteNames = 0; break;  // French, Italian, Spanish, Portuguese
    default: gPrefs.letterNoteNames = 1; break;
  }
  gPrefs.tablatureMarkColouring = 1;
  GetIndexedColor(35, &gPrefs.tablatureMarkColour);
  gPrefs.noteOrChordColour = {0xC400, 0x8F00, 0x8F00};
  gPrefs.drumMidiChannel = 10;
  gPrefs.midiImportMode = 0;
  gPrefs.systemStartMarks = 1;
  GetIndexedColor(5, &gPrefs.systemStartMarkColour);
  gPrefs.measureScreenMarks = 1;
  GetIndexedColor(6, &gPrefs.measureScreenMarkColour);
  gPrefs.listMissingFonts = gPrefs.listFontSubstitutions = 0;
  gPrefs.pageViewMinThickness[0] = gPrefs.pageViewMinThickness[1] = 2;
  gPrefs.midiControllerEvents = 1;
  gPrefs.midiSortStaves = 1;
  gPrefs.midiTransposingInstruments = 1;
  gPrefs.midiCurveVolume = gPrefs.midiCurvePan = gPrefs.midiCurvePitchBend = 1;
  gPrefs.midiCurveReverb = gPrefs.midiCurveChorus = 1;
  gPrefs.midiTextCharset = -1;
  gPrefs.midiEffectPresets = 1;
  // 1024 x 1024.
  gPrefs.ioBufferSize = 1048576;
  gPrefs.audioStreamsInMemory = 1;
  // A reported resolution below 10 is treated as unusable and replaced by 72; with the present
  // constant the result is 96.
  gPrefs.screenResolution = kLayerResolution < 10 ? 72 : kLayerResolution;
  gPrefs.markedNoteColour = 227;
  gPrefs.playbackOn = 1;
  gPrefs.singingVoiceSetting = 50;
  gPrefs.sungNoteNames = 1;
  InitIconFolders();
  gPrefs.secondPictureSet = 0;
  gPrefs.techniqueMarks = 1;
  InitNoteMarks();
  gPrefs.pluckedStringLevel = 1;
  gPrefs.leftHandedDiagrams = 0;
  gPrefs.diagramDotColouring = 0;
}

// The index is checked before the pointer, so a bad index is reported even when out is null. On a
// bad index out keeps its old contents.
void GetStylePref(int16_t index, TextStyle* out) {
  if (!ValidIndex(index)) {
    Collapse("GetStylePref bad index %d", index);
    return;
  }
  if (out) *out = gPrefs.styles[index];
}

int16_t GetFontStylePref(int16_t index) {
  if (ValidIndex(index)) return gPrefs.styles[index].tsFont;
  Collapse("GetFontStylePref bad index %d", index);
  return 0;
}

int16_t GetSizeStylePref(int16_t index) {
  if (ValidIndex(index)) return gPrefs.styles[index].tsSize;
  Collapse("GetSizeStylePref bad index %d", index);
  return 0;
}

// The unsigned 8-bit face is widened, so the result is never negative. The 0 given for a bad index
// equals a plain face, so callers cannot tell the two apart by the value.
int16_t GetFaceStylePref(int16_t index) {
  if (ValidIndex(index)) return gPrefs.styles[index].tsFace;
  Collapse("GetFaceStylePref bad index %d", index);
  return 0;
}

// The host receives a pointer to the stored style itself, not to a copy.
void ApplyStylePref(int16_t index) {
  if (!ValidIndex(index)) {
    Collapse("GetStylePref bad index %d", index);
    return;
  }
  if (auto apply = TextHost().ApplyTextStyleUnscaled) apply(&gPrefs.styles[index]);
}
