/*
 * Loads tables that replace single music characters with glyphs from other fonts, ranks them, and
 * gathers the names of fonts that could not be found. Keyword text becomes a record of 256 glyphs
 * in a temporary record, which is then copied into the shared list under its name. Loading a
 * folder ends with a sort; a set added afterwards stays at the end until the next sort. Indexes
 * are positions in that list, so sorting or disposing makes earlier ones stale. The score report
 * looks up staff set names in the list, so sets must be loaded before it runs.
 */
#include "engraving/music_font/font_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/music_font/music_font.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folders.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/keyword_file.h"
#include "foundation/text/strings.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "score/staff_record.h"

namespace {

constexpr int32_t kMaxSetFileBytes = 1 << 20;  // far above any real set
constexpr size_t kMissingListLimit = 253;      // list plus name stay under it
// Tested with > where the limit above is tested with >=, so both lists hold at most 252 characters
// before the terminator.
constexpr size_t kReportListLimit = 252;

std::vector<FontSetRecord> gSets;
char gMissingList[256];
char gSubstitutedList[256];
bool gReportMissing = true;
bool gReportSubstituted = true;

// Cuts a name that does not fit; a plain copy, so the compiler does not warn
// of the (wanted) truncation as it does for snprintf.
void CopyName(char* out, size_t capacity, const char* in) {
  if (!out || capacity == 0) return;
  const size_t n = in ? strnlen(in, capacity - 1) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = '\0';
}

// Gives every code itself as glyph, with no font name and font number -1, so codes the text does
// not mention keep the plain music character.
void ResetGlyphs(FontSetRecord* set) {
  for (int i = 0; i < 256; ++i) {
    FontSetGlyph& g = set->glyphs[i];
    std::memset(&g, 0, sizeof g);
    g.code = static_cast<uint16_t>(i);
    g.glyphIndex = static_cast<uint16_t>(i);
    g.fontNumber = -1;
  }
}

// The digits "1" to "9" measure as "0".
uint8_t MeasuredAs(uint16_t code) {
  return (code >= '1' && code <= '9') ? static_cast<uint8_t>('0') : static_cast<uint8_t>(code);
}

// The substitute's size in percent of the music font's, from the widths of
// the two glyphs at size 100.
int16_t SizeRatioPercent(const FontSetGlyph& entry) {
  // Without an installed substitute there is nothing to measure, and the size stays at 100
  // percent.
  if (!entry.fontName[0] || entry.fontNumber == -1) return 100;
  ScopedPort saved;
  UseSharedOffscreenPort();
  TextFont(entry.fontNumber);
  TextSize(100);
  TextFace(0);
  const float substitute = MusicCharWidthF(MeasuredAs(entry.glyphIndex));
  int16_t percent = 100;
  // A zero width would divide by zero, so 100 stands. With a music width of 60 and a substitute
  // width of 80 the result is 60 * 100 / 80 = 75.
  if (substitute > 0) {
    TextFont(GetMusicFontNumber());
    TextSize(100);
    const float music = MusicCharWidthF(MeasuredAs(entry.code));
    const float value = music * 100.0f / substitute;
    percent = SaturateToInt16(value);
  }
  return percent;
}

// One glyph entry from "Deb" to "Fin"; false when the input ended first.
bool ReadGlyphEntry(FontSetGlyph* entry) {
  std::memset(entry, 0, sizeof *entry);
  // An entry that has no "idx" keeps this code, which lies past the table, so FinishEntry drops
  // it.
  entry->code = 65535;
  char token[64];
  while (ReadToken(token, sizeof token - 1)) {
    if (std::strcmp(token, "Fin") == 0) return true;
    if (std::strcmp(token, "idx") == 0) {
      entry->code = static_cast<uint16_t>(ReadTokenShort());
      // The glyph defaults to the same code. An "idxf" has to follow "idx" to count, because "idx"
      // overwrites it.
      entry->glyphIndex = entry->code;
    } else if (std::strcmp(token, "fnt") == 0) {
      char name[256];
      ReadQuotedToken(name, sizeof name);
      CopyName(entry->fontName, sizeof entry->fontName, name);
    } else if (std::strcmp(token, "idxf") == 0) {
      entry->glyphIndex = static_cast<uint16_t>(ReadTokenShort());
    } else if (std::strcmp(token, "Ec") == 0) {
      entry->sizePercent = ReadTokenShort();
    } else if (std::strcmp(token, "dX") == 0) {
      entry->offsetX = ReadTokenShort();
    } else if (std::strcmp(token, "dY") == 0) {
      entry->offsetY = ReadTokenShort();
    }
  }
  return false;
}

void FinishEntry(FontSetRecord* set, FontSetGlyph entry) {
  // Only the 256 music characters have a place; a code past them is dropped
  // rather than written beyond the table.
  if (entry.code >= 256) return;
  int16_t number = -1;
  // The font number must be settled before the size, since SizeRatioPercent measures with it.
  entry.fontNumber = entry.fontName[0] && FindExactFontNumber(entry.fontName, &number) ? number : -1;
  // Zero means the text gave no size, or gave 0; both are replaced by the measured ratio.
  if (entry.sizePercent == 0) entry.sizePercent = SizeRatioPercent(entry);
  // A later entry for the same code replaces the earlier one.
  set->glyphs[entry.code] = entry;
}

// Several blocks in one text add to the same set. If the input ends inside a block, the entries
// already finished are kept.
void ReadSetBlocks(FontSetRecord* set) {
  char token[64];
  for (;;) {
    // Anything outside the blocks is skipped.
    bool opened = false;
    while (ReadToken(token, sizeof token - 1))
      if (std::strcmp(token, "DebutJeu") == 0) {
        opened = true;
        break;
      }
    if (!opened) return;
    while (ReadToken(token, sizeof token - 1)) {
      if (std::strcmp(token, "FinJeu") == 0) break;
      if (std::strcmp(token, "Systeme") == 0) {
        set->system = 1;
      } else if (std::strcmp(token, "Native") == 0) {
        set->native = 1;
      } else if (std::strcmp(token, "Poids") == 0) {
        set->weight = ReadTokenShort();
      } else if (std::strcmp(token, "Deb") == 0) {
        FontSetGlyph entry;
        if (!ReadGlyphEntry(&entry)) return;  // cut short: the open entry is dropped
        FinishEntry(set, entry);
      }
    }
  }
}

// Lists each font that was named but not found once, separated by commas.
void NoteMissingFonts(FontSetRecord* set) {
  set->missingFonts[0] = 0;
  for (const FontSetGlyph& g : set->glyphs) {
    if (!g.fontName[0] || g.fontNumber != -1) continue;
    const FontSetGlyph* first = nullptr;
    for (const FontSetGlyph& h : set->glyphs)
      if (h.fontNumber == -1 && std::strcmp(h.fontName, g.fontName) == 0) {
        first = &h;
        break;
      }
    // Only the first glyph with this missing name adds it; the later ones find that first glyph
    // and are passed over.
    if (first != &g) continue;
    const size_t length = std::strlen(set->missingFonts);
    const size_t add = std::strlen(g.fontName) + (length ? 1 : 0);
    // A name that does not fit is skipped whole, and the loop goes on because a shorter one may
    // still fit: at length 250, five letters and a comma make 256 and are refused, one letter and
    // a comma make 252 and go in.
    if (length + add >= kMissingListLimit) continue;
    if (length) std::strcat(set->missingFonts, ",");
    std::strcat(set->missingFonts, g.fontName);
  }
}

// The folders go first, so a dot in a folder name cannot cut the result: "a.b/Foo.set" gives
// "Foo". A name whose only dot is its first character stays whole.
std::string SetNameOfPath(const char* path) {
  std::string name = path ? path : "";
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Compares whole elements, so a name that is merely part of a longer one does not count as
// present.
bool ListHolds(const char* list, const char* name) {
  std::string all = list;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t comma = all.find(',', start);
    const std::string element = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!element.empty() && CompareStringNoCaseNoAccent(element.c_str(), name) == 0) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

void LoadFontSetText(const char* setName, Handle text) {
  auto set = std::make_unique<FontSetRecord>();
  std::memset(set.get(), 0, sizeof *set);
  CopyName(set->name, sizeof set->name, setName);
  ResetGlyphs(set.get());
  // Missing or empty text still yields a set under this name, one that maps every character to
  // itself.
  if (text && *text && GetHandleSize(text) > 0) {
    Handle previous = BeginKeywordHandle(text);
    ReadSetBlocks(set.get());
    // Puts back the keyword input that was active before, so a caller in the middle of its own
    // text can read on, and the reader lets go of this handle before its owner disposes of it.
    BeginKeywordHandle(previous);
  }
  NoteMissingFonts(set.get());
  // A known name returns its existing slot, so loading the same set again replaces the old
  // contents; -1 means the list is full and the set is dropped.
  const int16_t index = AddFontSet(set->name);
  if (index >= 0) gSets[static_cast<size_t>(index)] = *set;
}

void LoadFontSetFile(const char* path) {
  const std::string name = SetNameOfPath(path);
  Handle text = nullptr;
  if (FILE* file = path ? OpenOutsideFileForReading(path) : nullptr) {
    std::vector<char> bytes;
    char block[4096];
    size_t got;
    // The size is tested before a block is added, so the last block may pass the limit; the resize
    // below cuts the excess.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 && bytes.size() < kMaxSetFileBytes)
      bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    if (bytes.size() > kMaxSetFileBytes) bytes.resize(kMaxSetFileBytes);
    if (!bytes.empty()) {
      text = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("fset"));
      if (text) std::memcpy(*text, bytes.data(), bytes.size());
    }
  }
  LoadFontSetText(name.c_str(), text);
  if (text) DisposeHandle(text);
}

void LoadFontSetsFrom(const char* folder) {
  if (!folder) return;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  FolderListing listing;
  if (OpenFolderListing((base + "*.set").c_str(), 0, &listing)) {
    do {
      if (!(listing.attribute & 8)) LoadFontSetFile((base + listing.name).c_str());
    } while (NextFolderEntry(&listing));
    CloseFolderListing(&listing);
  }
  SortFontSets();
}

void LoadFontSets() { LoadFontSetsFrom((GetApplicationFolderPath() + "/Fonts/").c_str()); }

int16_t AddFontSet(const char* name) {
  // The match is exact in case and accents, unlike FindFontSet, and covers just the part of the
  // name that the record can store, so an overlong name finds its shortened entry.
  for (size_t i = 0; i < gSets.size(); ++i)
    if (std::strncmp(gSets[i].name, name ? name : "", sizeof gSets[i].name - 1) == 0) return static_cast<int16_t>(i);
  // Keeps every index and the count itself within int16_t.
  if (gSets.size() >= 32767) return -1;
  FontSetRecord fresh;
  std::memset(&fresh, 0, sizeof fresh);
  CopyName(fresh.name, sizeof fresh.name, name);
  ResetGlyphs(&fresh);
  gSets.push_back(fresh);
  return static_cast<int16_t>(gSets.size() - 1);
}

int16_t FindFontSet(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < gSets.size(); ++i)
    if (CompareStringNoCaseNoAccent(gSets[i].name, name) == 0) return static_cast<int16_t>(i);
  return -1;
}

// Higher weight comes first, then native sets, then sets with no missing fonts, then names in byte
// order. A set of weight 10 precedes a native one of weight 5.
int32_t CompareFontSets(const FontSetRecord* a, const FontSetRecord* b) {
  if (a->weight != b->weight) return a->weight > b->weight ? -1 : 1;
  if ((a->native != 0) != (b->native != 0)) return a->native ? -1 : 1;
  const bool aComplete = a->missingFonts[0] == 0, bComplete = b->missingFonts[0] == 0;
  if (aComplete != bComplete) return aComplete ? -1 : 1;
  const int c = std::strcmp(a->name, b->name);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void SortFontSets() {
  std::stable_sort(gSets.begin(), gSets.end(),
                   [](const FontSetRecord& a, const FontSetRecord& b) { return CompareFontSets(&a, &b) < 0; });
}

int16_t CountFontSets() { return static_cast<int16_t>(gSets.size()); }

// The pointer goes into the shared list: adding, sorting or disposing sets can invalidate it or
// put another set behind it.
const FontSetRecord* GetFontSet(int16_t index) {
  if (index < 0 || static_cast<size_t>(index) >= gSets.size()) return nullptr;
  return &gSets[static_cast<size_t>(index)];
}

void DisposeFontSets() { gSets.clear(); }

void ClearFontReportLists() {
  gMissingList[0] = 0;
  gSubstitutedList[0] = 0;
}

// Affects later reports; names already gathered stay listed.
void SetFontReportSwitches(bool missing, bool substituted) {
  gReportMissing = missing;
  gReportSubstituted = substituted;
}

void ParseCharsetList(const char* name, int16_t substituted) {
  if (!name || !*name) return;
  if (substituted ? !gReportSubstituted : !gReportMissing) return;
  char* list = substituted ? gSubstitutedList : gMissingList;
  if (ListHolds(list, name)) return;
  const size_t length = std::strlen(list);
  const size_t add = std::strlen(name) + (length ? 1 : 0);
  if (length + add > kReportListLimit) return;
  if (length) std::strcat(list, ",");
  std::strcat(list, name);
}

// Adds to the lists without clearing them, so reports from several scores pile up until
// ClearFontReportLists.
void CollectScoreFontReports(ScoreHandle score) {
  if (!score || !*score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || !*staff || !(*staff)->fontSetName[0]) continue;
    char name[32];
    CopyName(name, sizeof name, (*staff)->fontSetName);
    const int16_t index = FindFontSet(name);
    if (index < 0) {
      char text[64];
      // A set that is not loaded is reported by its own name in this quoted form, as its missing
      // fonts cannot be known.
      std::snprintf(text, sizeof text, "'Charset %s'", name);
      ParseCharsetList(text, 0);
      continue;
    }
    const std::string missing = gSets[static_cast<size_t>(index)].missingFonts;
    size_t start = 0;
    // Splits at the commas: for "A,B" the start moves from 0 to 2 to 4, past the length of 3, and
    // an empty list adds nothing.
    while (start < missing.size()) {
      size_t comma = missing.find(',', start);
      if (comma == std::string::npos) comma = missing.size();
      ParseCharsetList(missing.substr(start, comma - start).c_str(), 0);
      start = comma + 1;
    }
  }
}

// Returns the live buffer, so its text changes with later reports and clearing.
const char* GetMissingFontList() { return gMissingList; }
const char* GetSubstitutedFontList() { return gSubstitutedList; }
