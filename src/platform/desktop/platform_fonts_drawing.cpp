// A laid-out line drawn at a baseline point with rotation (cairo), and the
// cairo faces over the fonts' FreeType faces.
#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/desktop/desktop_glue.h"
#include "platform/platform_font_faces.h"
#include "platform/platform_fonts.h"
#include "platform/platform_surface_cairo.h"

cairo_t* PlatformBeginDrawing(PlatformSurface* target, PlatformClip clip);  // platform_surface.cpp

namespace {

const cairo_user_data_key_t kFreeTypeFaceKey{};

void DoneFreeTypeFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// Faces are made on the first drawing of any thread that draws.
std::mutex gFaceMutex;

cairo_font_face_t* CairoFaceOf(const PlatformFontFace* face) {
  std::lock_guard<std::mutex> lock(gFaceMutex);
  if (!face->cairo && face->ft) {
    cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(face->ft, FT_LOAD_NO_HINTING);
    if (cairo_font_face_status(made) == CAIRO_STATUS_SUCCESS &&
        cairo_font_face_set_user_data(made, &kFreeTypeFaceKey, face->ft, DoneFreeTypeFace) == CAIRO_STATUS_SUCCESS)
      face->cairoOwnsFt = true;
    face->cairo = made;
  }
  return static_cast<cairo_font_face_t*>(face->cairo);
}

}  // namespace

void PlatformReleaseCairoFontFace(void* cairoFace) {
  if (cairoFace) cairo_font_face_destroy(static_cast<cairo_font_face_t*>(cairoFace));
}

void PlatformResetCairoCaches() { cairo_debug_reset_static_data(); }

// Well under FreeType's 65536-pixel limit, whichever way cairo splits the scale.
constexpr double kMaxDeviceTextSize = 32768;
// Below this size in device pixels, half a pixel of snapping is a visible
// part of the gap between two letters; above it the glyph cache is kept.
constexpr double kMaxSnappedGlyphSize = 16;

void PlatformDrawTextLine(PlatformSurface* target, PlatformClip clip, const PlatformTextLine* line,
                          const PlatformTextDraw& draw) {
  if (!line) return;
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  cairo_translate(cr, draw.x + draw.offsetX, draw.y + draw.offsetY);
  // Counter-clockwise on the screen: negative in cairo's y-down space.
  cairo_rotate(cr, -draw.angleDegrees * M_PI / 180.0);
  cairo_set_source_rgba(cr, draw.color.red, draw.color.green, draw.color.blue, draw.color.alpha);
  // The surface's switches, as the line's style set them last.
  const bool antialias = target->shouldAntialias && target->allowsAntialiasing;
  const bool smooth = antialias && target->shouldSmoothFonts && target->allowsFontSmoothing;
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(
      options, target->allowsFontSubpixelPositioning ? CAIRO_HINT_METRICS_OFF : CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(options, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_matrix_t m;
  cairo_matrix_init(&m, line->size * line->xScale, 0, -line->slant * line->size, line->size, 0, 0);
  // FreeType refuses sizes of 64 K pixels and more, and cairo's failure path
  // for them leaks the face: text that large (more than a page) is not drawn.
  cairo_matrix_t device;
  cairo_get_matrix(cr, &device);
  cairo_matrix_multiply(&device, &m, &device);
  const double deviceSize = std::max({std::hypot(device.xx, device.yx), std::hypot(device.xy, device.yy),
                                      std::hypot(device.xx, device.xy), std::hypot(device.yx, device.yy)});
  if (!(deviceSize < kMaxDeviceTextSize)) {
    cairo_destroy(cr);
    return;
  }
  const cairo_surface_type_t kind = cairo_surface_get_type(cairo_get_target(cr));
  const bool vector = kind == CAIRO_SURFACE_TYPE_PDF || kind == CAIRO_SURFACE_TYPE_RECORDING ||
                      kind == CAIRO_SURFACE_TYPE_PS || kind == CAIRO_SURFACE_TYPE_SVG;
  thread_local std::vector<cairo_glyph_t> glyphs;  // reused: drawing notes draws many one-glyph lines
  size_t i = 0;
  while (i < line->glyphs.size()) {
    const PlatformFontFace* face = line->glyphs[i].face;
    glyphs.clear();
    for (; i < line->glyphs.size() && line->glyphs[i].face == face; ++i)
      glyphs.push_back(cairo_glyph_t{line->glyphs[i].id, line->glyphs[i].x, line->glyphs[i].y});
    cairo_set_font_face(cr, CairoFaceOf(face));
    cairo_set_font_matrix(cr, &m);
    // A vector target (PDF, a print page's recording) keeps the glyphs as
    // text of their font: nothing is snapped to pixels there.
    if (!vector && (deviceSize < kMaxSnappedGlyphSize || !target->shouldSubpixelQuantizeFonts)) {
      // Small text is filled as outlines: cairo's image surfaces put each
      // shown glyph at the nearest whole pixel, which at these sizes makes
      // the gaps between letters uneven ("Noc turne"). The outlines land
      // where the layout (and so the measured width) puts them.
      cairo_new_path(cr);
      cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      cairo_fill(cr);
    } else {
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
  }
  if (line->underline && line->width > 0) {
    cairo_rectangle(cr, 0, line->underlinePosition - line->underlineThickness / 2, line->width,
                    line->underlineThickness);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
}
