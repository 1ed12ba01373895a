// Fonts through fontconfig, FreeType and HarfBuzz; the drawing (cairo) is
// the desktop module's (desktop/fonts_drawing.cpp).
//
// Sections: the face cache and the libraries; matching by family and traits,
// and the per-character fallback; installed families; metric aliases; font
// files; metrics and glyph advances; laying out one line (HarfBuzz).
#include "platform/platform_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop_glue.h"
#include "platform/platform_font_faces.h"
#include "platform/platform_gtk.h"

PlatformFontFace::~PlatformFontFace() {
  // The cairo face owns the FreeType face once it holds it: cairo may keep
  // the face past this destroy, and frees the FreeType face when it lets go.
  // A cairo face exists only once the module drew with it.
  if (cairo) PlatformReleaseCairoFontFace(cairo);
  if (hb) hb_font_destroy(hb);
  if (ft && !cairoOwnsFt) FT_Done_Face(ft);
}

namespace {

FT_Library gFreeType = nullptr;
std::vector<std::unique_ptr<PlatformFontFace>> gFaces;
std::map<std::pair<std::string, uint32_t>, const PlatformFontFace*> gFaceByFamily;
// The metric alias found for a name ("" none): every import resolves the
// page settings' font names, and fontconfig's substitution is slow.
std::map<std::string, std::string> gAliasByName;
std::map<uint32_t, const PlatformFontFace*> gFallbackByChar;
// Every family name (folded) of the scalable fonts, private files included:
// a metric alias needs to know a family is there, not its face. Emptied when
// a font file is opened or forgotten.
std::set<std::string> gInstalledFamilies;
bool gHaveInstalledFamilies = false;

// Shaping of short texts (the music font's glyphs are drawn one code at a time)
// in font units, kept per face and text: sizes only scale it. Cleared with the
// face lookups, since a new font can change the fallback faces.
struct ShapedGlyph {
  const PlatformFontFace* face;
  uint32_t id;
  int32_t xOffset, yOffset, xAdvance;
};
struct ShapedText {
  std::vector<ShapedGlyph> glyphs;
  bool usedFallback = false;
};
constexpr int32_t kShapeCacheTextLimit = 8;
constexpr size_t kShapeCacheEntryLimit = 4096;
std::map<std::pair<const PlatformFontFace*, std::u16string>, ShapedText> gShapeCache;

// Faces live until the process ends; they are released at exit so that the
// leak checker sees a clean run. cairo's and fontconfig's own caches are torn
// down only in leak-check builds: those calls are for debugging, and cairo's
// asserts when any face is still referenced.
void ReleaseAllFaces() {
  gFaceByFamily.clear();
  gAliasByName.clear();
  gFallbackByChar.clear();
  gShapeCache.clear();
  gInstalledFamilies.clear();
  gHaveInstalledFamilies = false;
  gFaces.clear();
#ifdef CAVELO_LEAK_CHECK
  // GTK's panels keep cairo's and fontconfig's objects of their own.
  const bool desktop = PlatformDesktopModuleLoaded();
  const bool shared = desktop && PlatformGtkStarted();
  if (!shared && desktop) PlatformResetCairoCaches();
#endif
  if (gFreeType) FT_Done_FreeType(gFreeType);
  gFreeType = nullptr;
#ifdef CAVELO_LEAK_CHECK
  if (!shared) FcFini();
#endif
}

bool EnsureLibraries() {
  if (!gFreeType) {
    if (!FcInit()) return false;
    if (FT_Init_FreeType(&gFreeType) != 0) {
      gFreeType = nullptr;
      return false;
    }
    std::atexit(ReleaseAllFaces);
  }
  return true;
}

std::string Lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const PlatformFontFace* OpenFace(const std::string& path, int index) {
  for (const auto& f : gFaces)
    if (f->path == path && f->index == index) return f.get();
  if (!EnsureLibraries()) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Face(gFreeType, path.c_str(), index, &ft) != 0) return nullptr;
  if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
    FT_Done_Face(ft);
    return nullptr;
  }
  if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0) FT_Select_Charmap(ft, FT_ENCODING_MS_SYMBOL);
  hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
  hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  hb_blob_destroy(blob);
  hb_font_t* hb = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  const int upem = static_cast<int>(ft->units_per_EM);
  hb_font_set_scale(hb, upem, upem);
  auto face = std::make_unique<PlatformFontFace>();
  face->path = path;
  face->index = index;
  face->family = ft->family_name ? ft->family_name : "";
  face->ft = ft;
  face->hb = hb;
  face->upem = upem;
  if (ft->style_flags & FT_STYLE_FLAG_BOLD) face->traits |= kPlatformTraitBold;
  if (ft->style_flags & FT_STYLE_FLAG_ITALIC) face->traits |= kPlatformTraitItalic;
  gFaces.push_back(std::move(face));
  return gFaces.back().get();
}

bool PatternHasFamily(FcPattern* pattern, const char* family) {
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    if (strcasecmp(reinterpret_cast<const char*>(value), family) == 0) return true;
  return false;
}

const PlatformFontFace* FaceOfPattern(FcPattern* match, uint32_t* traits) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  const PlatformFontFace* face = OpenFace(reinterpret_cast<const char*>(file), index);
  if (face && traits) {
    // The face's own style, not the match's: the configuration's synthetic
    // emboldening and slanting report traits that the face lacks.
    int width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(match, FC_WIDTH, 0, &width);
    *traits = 0;
    if (face->ft->style_flags & FT_STYLE_FLAG_BOLD) *traits |= kPlatformTraitBold;
    if (face->ft->style_flags & FT_STYLE_FLAG_ITALIC) *traits |= kPlatformTraitItalic;
    if (width < FC_WIDTH_NORMAL) *traits |= kPlatformTraitCondensed;
    if (width > FC_WIDTH_NORMAL) *traits |= kPlatformTraitExpanded;
  }
  return face;
}

bool IsGenericFamily(const char* name) {
  static const char* const kGeneric[] = {"sans-serif", "serif", "monospace", "cursive",
                                         "fantasy", "system-ui", "emoji", "math", "sans", "mono"};
  for (const char* g : kGeneric)
    if (strcasecmp(name, g) == 0) return true;
  return false;
}

const PlatformFontFace* FallbackFor(uint32_t cp) {
  auto it = gFallbackByChar.find(cp);
  if (it != gFallbackByChar.end()) return it->second;
  const PlatformFontFace* found = nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, cp);
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  if (sorted) {
    for (int i = 0; i < sorted->nfont && !found; ++i) {
      FcCharSet* has = nullptr;
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
          FcCharSetHasChar(has, cp)) {
        FcPattern* full = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[i]);
        if (full) {
          found = FaceOfPattern(full, nullptr);
          FcPatternDestroy(full);
        }
      }
    }
    FcFontSetDestroy(sorted);
  }
  FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  gFallbackByChar[cp] = found;
  return found;
}

uint32_t GlyphOf(const PlatformFontFace* face, uint32_t cp) {
  hb_codepoint_t gid = 0;
  if (face && hb_font_get_nominal_glyph(face->hb, cp, &gid)) return gid;
  return 0;
}

// Whether a scalable font carries the family name (compared without case).
// One listing answers every name: matching each candidate and opening its
// face cost more than the rest of a tool's font start-up.
bool FamilyInstalled(const char* family) {
  if (!gHaveInstalledFamilies) {
    gHaveInstalledFamilies = true;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* value = nullptr;
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &value) == FcResultMatch; ++k)
          gInstalledFamilies.insert(Lower(reinterpret_cast<const char*>(value)));
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
  return gInstalledFamilies.count(Lower(family)) != 0;
}

void ForgetInstalledFamilies() {
  gInstalledFamilies.clear();
  gHaveInstalledFamilies = false;
}

}  // namespace

int32_t PlatformListFontFamilies(void (*callback)(const char*, void*), void* context) {
  if (!EnsureLibraries()) return 0;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  std::vector<std::string> names;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) {
                            return strcasecmp(a.c_str(), b.c_str()) == 0;
                          }),
              names.end());
  if (callback)
    for (const std::string& n : names) callback(n.c_str(), context);
  return static_cast<int32_t>(names.size());
}

const PlatformFontFace* PlatformFindFontFace(const char* family, uint32_t want, uint32_t* got) {
  if (!family || !*family || !EnsureLibraries()) return nullptr;
  const auto key = std::make_pair(Lower(family), want);
  auto cached = gFaceByFamily.find(key);
  if (cached != gFaceByFamily.end()) {
    if (got) *got = cached->second ? PlatformFontTraits(cached->second) & want : 0;
    return cached->second;
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, (want & kPlatformTraitBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, (want & kPlatformTraitItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, (want & kPlatformTraitCondensed)  ? FC_WIDTH_CONDENSED
                                         : (want & kPlatformTraitExpanded) ? FC_WIDTH_EXPANDED
                                                                           : FC_WIDTH_NORMAL);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  const PlatformFontFace* face = nullptr;
  uint32_t traits = 0;
  if (match && PatternHasFamily(match, family)) face = FaceOfPattern(match, &traits);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  if (face) const_cast<PlatformFontFace*>(face)->traits = traits;
  gFaceByFamily[key] = face;
  if (got) *got = face ? traits & want : 0;
  return face;
}

bool PlatformResolveMetricAlias(const char* name, char* family, size_t familySize) {
  if (!name || !*name || !family || familySize == 0 || !EnsureLibraries()) return false;
  if (auto known = gAliasByName.find(name); known != gAliasByName.end()) {
    if (known->second.empty()) return false;
    std::snprintf(family, familySize, "%s", known->second.c_str());
    return true;
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  // The configuration lists the name's metric aliases right after it, then
  // the defaults that any name gets, which open with the head of a generic
  // family's list. Only what lies before such a head stands for the name.
  static std::vector<std::string> heads;
  if (heads.empty())
    for (const char* generic : {"sans-serif", "serif", "monospace"}) {
      FcPattern* g = FcPatternCreate();
      FcPatternAddString(g, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
      FcConfigSubstitute(nullptr, g, FcMatchPattern);
      FcChar8* head = nullptr;
      if (FcPatternGetString(g, FC_FAMILY, 0, &head) == FcResultMatch)
        heads.emplace_back(reinterpret_cast<const char*>(head));
      FcPatternDestroy(g);
    }
  bool found = false;
  FcChar8* value = nullptr;
  for (int i = 1; !found && FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    const char* candidate = reinterpret_cast<const char*>(value);
    if (IsGenericFamily(candidate) ||
        std::any_of(heads.begin(), heads.end(),
                    [&](const std::string& h) { return strcasecmp(h.c_str(), candidate) == 0; }))
      break;
    if (strcasecmp(candidate, name) == 0) continue;
    if (FamilyInstalled(candidate)) {
      std::snprintf(family, familySize, "%s", candidate);
      found = true;
    }
  }
  FcPatternDestroy(pattern);
  gAliasByName[name] = found ? family : "";
  return found;
}

const PlatformFontFace* PlatformOpenFontFile(const char* path, char* family, size_t familySize) {
  if (!path || !*path || !EnsureLibraries()) return nullptr;
  // Only a regular file is read: a pipe or a device named like a font would
  // block the opening or never end.
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const PlatformFontFace* face = OpenFace(path, 0);
  if (!face) return nullptr;
  FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path));
  gFaceByFamily.clear();  // a new family may now match
  ForgetInstalledFamilies();
  gFallbackByChar.clear();
  gShapeCache.clear();
  if (family && familySize) std::snprintf(family, familySize, "%s", face->family.c_str());
  return face;
}

void PlatformForgetFontFileForTesting(const char* path) {
  if (!path) return;
  gFaceByFamily.clear();
  gFallbackByChar.clear();
  gShapeCache.clear();
  for (auto it = gFaces.begin(); it != gFaces.end();)
    it = (*it)->path == path ? gFaces.erase(it) : it + 1;
  FcConfigAppFontClear(nullptr);
  ForgetInstalledFamilies();
}

bool PlatformGetFontMetrics(const PlatformFontFace* face, PlatformFontMetrics* out) {
  if (!face || !out) return false;
  const FT_Face ft = face->ft;
  const double u = face->upem;
  out->ascent = ft->ascender / u;
  out->descent = -ft->descender / u;
  out->lineGap = (ft->height - (ft->ascender - ft->descender)) / u;
  if (out->lineGap < 0) out->lineGap = 0;
  out->bboxWidth = (ft->bbox.xMax - ft->bbox.xMin) / u;
  out->underlinePosition = -ft->underline_position / u;
  out->underlineThickness = ft->underline_thickness / u;
  if (out->underlineThickness <= 0) out->underlineThickness = 0.05;
  return true;
}

const char* PlatformFontFamilyName(const PlatformFontFace* face) {
  return face ? face->family.c_str() : "";
}

uint32_t PlatformFontTraits(const PlatformFontFace* face) { return face ? face->traits : 0; }

double PlatformGlyphAdvance(const PlatformFontFace* face, uint32_t codePoint) {
  const uint32_t gid = GlyphOf(face, codePoint);
  if (gid == 0) return 0;
  return hb_font_get_glyph_h_advance(face->hb, gid) / face->upem;
}

bool PlatformFontHasGlyph(const PlatformFontFace* face, uint32_t codePoint) {
  return GlyphOf(face, codePoint) != 0;
}

namespace {

void ShapeInto(const uint16_t* utf16, int32_t count, const PlatformFontFace* base, bool fallback, ShapedText* out) {
  // Runs of units that one face draws; a surrogate pair stays in one run.
  struct Run {
    int32_t start, length;
    const PlatformFontFace* face;
  };
  std::vector<Run> runs;
  for (int32_t i = 0; i < count;) {
    uint32_t cp = utf16[i];
    int32_t n = 1;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      n = 2;
    }
    const PlatformFontFace* face = base;
    if (fallback && GlyphOf(face, cp) == 0 && cp > 0x20) {
      if (const PlatformFontFace* other = FallbackFor(cp)) {
        face = other;
        out->usedFallback = true;
      }
    }
    if (!runs.empty() && runs.back().face == face)
      runs.back().length += n;
    else
      runs.push_back(Run{i, n, face});
    i += n;
  }

  for (const Run& run : runs) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, utf16, count, static_cast<unsigned>(run.start), run.length);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(run.face->hb, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    for (unsigned g = 0; g < n; ++g) {
      out->glyphs.push_back(ShapedGlyph{run.face, info[g].codepoint, pos[g].x_offset, pos[g].y_offset,
                                        pos[g].x_advance});
    }
    hb_buffer_destroy(buffer);
  }
}

const ShapedText& ShapeText(const uint16_t* utf16, int32_t count, const PlatformFontFace* base, bool fallback) {
  static ShapedText scratch;
  if (count > kShapeCacheTextLimit || !fallback) {
    scratch = ShapedText{};
    ShapeInto(utf16, count, base, fallback, &scratch);
    return scratch;
  }
  std::pair<const PlatformFontFace*, std::u16string> key{base, std::u16string(utf16, utf16 + count)};
  auto it = gShapeCache.find(key);
  if (it != gShapeCache.end()) return it->second;
  if (gShapeCache.size() >= kShapeCacheEntryLimit) gShapeCache.clear();
  ShapedText& entry = gShapeCache[std::move(key)];
  ShapeInto(utf16, count, base, fallback, &entry);
  return entry;
}

}  // namespace

PlatformTextLine* PlatformLayoutLine(const uint16_t* utf16, int32_t count,
                                     const PlatformTextStyle& style) {
  if (count < 0 || !style.face || (count > 0 && !utf16)) return nullptr;
  auto* line = new PlatformTextLine;
  line->size = style.size;
  line->slant = style.slant;
  line->xScale = style.xScale > 0 ? style.xScale : 1;
  line->underline = style.underline;
  PlatformFontMetrics m{};
  PlatformGetFontMetrics(style.face, &m);
  line->underlinePosition = m.underlinePosition * style.size;
  line->underlineThickness = m.underlineThickness * style.size;

  const double k0 = style.size;
  double pen = 0;
  const ShapedText& shaped = ShapeText(utf16, count, style.face, style.fallback);
  for (const ShapedGlyph& g : shaped.glyphs) {
    const double k = k0 / g.face->upem;
    line->glyphs.push_back(PlatformTextLine::Glyph{g.face, g.id, (pen + g.xOffset * k) * line->xScale, -g.yOffset * k});
    pen += g.xAdvance * k;
  }
  if (shaped.usedFallback) line->usedFallback = true;
  line->width = pen * line->xScale;
  return line;
}

void PlatformReleaseTextLine(PlatformTextLine* line) { delete line; }
double PlatformTextLineWidth(const PlatformTextLine* line) { return line ? line->width : 0; }

double CTLineGetTypographicBounds(const PlatformTextLine* line, double* ascent, double* descent, double* leading) {
  double a = 0, d = 0, l = 0;
  const PlatformFontFace* last = nullptr;
  for (size_t i = 0; line && i < line->glyphs.size(); ++i) {
    const PlatformFontFace* face = line->glyphs[i].face;
    if (face == last) continue;
    last = face;
    PlatformFontMetrics m{};
    if (!PlatformGetFontMetrics(face, &m)) continue;
    a = std::max(a, m.ascent * line->size);
    d = std::max(d, m.descent * line->size);
    l = std::max(l, m.lineGap * line->size);
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
  if (leading) *leading = l;
  return line ? line->width : 0;
}
int32_t PlatformTextLineGlyphCount(const PlatformTextLine* line) {
  return line ? static_cast<int32_t>(line->glyphs.size()) : 0;
}
bool PlatformTextLineUsedFallback(const PlatformTextLine* line) {
  return line && line->usedFallback;
}
