// Sections: redraw order; page area; band backgrounds and buttons; icons;
// status line; play-mode button.
#include "player/view/view_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/drawing_helpers.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "player/instance/application_commands.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/instance/player_state.h"
#include "player/view/colour_schemes.h"
#include "player/view/control_bar.h"
#include "player/view/page_pictures.h"
#include "player/view/view_layout.h"
#include "ui/layer_startup.h"

const char* const kHomePageAddress = "https://cavelo.invalid/";

namespace {

constexpr RGBColor kWhite{65535, 65535, 65535};
constexpr RGBColor kBlack{0, 0, 0};

void NormalPen() {
  PenNormal();
  RGBForeColor(&kBlack);
  RGBBackColor(&kWhite);
}

void PaintIn(const Rect& rect, const RGBColor& colour) {
  RGBForeColor(&colour);
  PaintRect(&rect);
}

RGBColor Scaled(const RGBColor& c, double f) {
  auto one = [f](uint16_t v) { return static_cast<uint16_t>(std::clamp(v * f, 0.0, 65535.0)); };
  return RGBColor{one(c.red), one(c.green), one(c.blue)};
}

void LineIn(const RGBColor& colour, int16_t h0, int16_t v0, int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  RGBForeColor(&colour);
  MoveTo(h0, v0);
  LineTo(h1, v1);
  LineTo(h2, v2);
}

}  // namespace

// ---- Redraw order

void PlugInDoDraw(PlayerInstance* instance, bool fullRedraw) {
  PlayerDebugLog("PlugInDoDraw");
  if (instance->viewerInstance) {
    DrawPageArea(instance);
    return;
  }
  if (!instance->document) return;
  if (fullRedraw) FillViewBackground(instance);
  DrawStatusLine(instance);
  DrawControlBar(instance);
  if (instance->documentReady) {
    // FIXME: the position strip is drawn here once the position bar exists
    // (the instance's clicks and position bar).
    if (instance->documentReady) DrawPageArea(instance);
  }
  // FIXME: the about box and the mixer are drawn over the page area once
  // they exist (the view commands, the mixer panel).
}

void RedrawView(PlayerInstance* instance) {
  if (instance->document) PlugInDoDraw(instance, true);
}

// ---- Page area

void DrawPageArea(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.pageViewShown) return;
  if (in.viewerInstance) return;  // FIXME: the viewer window draws its own page (viewer window).
  Rect area;
  PageAreaRect(instance, &area);
  const bool karaoke = in.karaokeAvailable && in.karaokePaneShown;
  if (karaoke || in.scrollViewMode) {
    // FIXME: the karaoke text and the scrolling view are drawn here once
    // they exist (karaoke pane, scrolling page view); until then the area
    // shows its empty pattern.
    PaintRectWithPixPat(&area, 300);
  } else {
    if (!in.leftPagePicture) {
      if (!EnsureInstanceDocument(instance) || !in.document) {
        PaintRectWithPixPat(&area, 300);
      } else {
        in.facingPageMissing = 0;
        NormalPen();
        Rect frame;
        if (!in.twoPages) {
          in.leftPagePicture = PlugInCreatePictPage(instance, in.document, in.currentPage, &frame);
        } else {
          const int16_t facing = ChooseFacingPage(instance);
          PictureHandle current = PlugInCreatePictPage(instance, in.document, in.currentPage, &frame);
          PictureHandle other = facing > 0 ? PlugInCreatePictPage(instance, in.document, facing, &frame) : nullptr;
          if (in.currentPage & 1) {
            in.leftPagePicture = current;
            in.rightPagePicture = other;
          } else {
            in.rightPagePicture = current;
            in.leftPagePicture = other;
          }
          if (facing <= 0) in.facingPageMissing = 1;
        }
        ReleaseInstanceDocument(instance);
      }
    }
    const RGBColor grey{36864, 36864, 36864};
    RGBForeColor(&grey);
    FrameRect(&area);
    RGBForeColor(&kBlack);
    Rect inner = area;
    InsetRect(&inner, 1, 1);
    if (EmptyRect(&inner)) inner = Rect{0, 0, 0, 0};
    RegionHandle savedClip = NewRgn();
    GetClip(savedClip);
    ClipRect(&inner);
    Rect drawn{0, 0, 0, 0};
    Rect paper;
    if (in.leftPagePicture || in.rightPagePicture || !in.twoPages) {
      DrawPagePicture(instance, in.leftPagePicture, in.twoPages ? 1 : 0, &paper, in.facingPageMissing);
      drawn = paper;
    }
    if (in.rightPagePicture) {
      DrawPagePicture(instance, in.rightPagePicture, 2, &paper, in.facingPageMissing);
      if (EmptyRect(&drawn)) drawn = paper;
      else UnionRect(&drawn, &paper, &drawn);
    }
    NormalPen();
    const RGBColor& margin = in.colours[11];
    auto paint = [&](int16_t l, int16_t t, int16_t r, int16_t b) {
      const Rect m{t, l, b, r};
      if (!EmptyRect(&m)) PaintIn(m, margin);
    };
    paint(area.left, static_cast<int16_t>(drawn.bottom - 1), area.right, area.bottom);
    paint(static_cast<int16_t>(drawn.right - 1), area.top, area.right, area.bottom);
    if (in.centringOffsetV != 0) paint(area.left, area.top, area.right, drawn.top);
    if (in.centringOffsetH != 0) paint(area.left, area.top, drawn.left, area.bottom);
    if (in.documentFileVersion >= 6 && !in.badgeShown && !IsInstancePlaying()) {
      const Rect badge{static_cast<int16_t>(area.bottom - 96), static_cast<int16_t>(area.right - 96),
                       static_cast<int16_t>(area.bottom - 32), static_cast<int16_t>(area.right - 32)};
      PlotViewIcon(600, &badge);
      in.badgeShown = 1;
    }
    NormalPen();
    const RGBColor dark{16384, 16384, 16384};
    RGBForeColor(&dark);
    FrameRect(&drawn);
    RGBForeColor(&kBlack);
    SetClip(savedClip);
    DisposeRgn(savedClip);
    in.drawnPagesRect = drawn;
  }
  // FIXME: the scroll bars and the keyboard panel are redrawn here, and the
  // corner colour goes to the player window, once they exist (view scroll
  // bars, keyboard panel, player window items).
}

void FillViewBackground(PlayerInstance* instance) {
  const Rect view{instance->viewTop, instance->viewLeft, ViewWindowBottom(instance), ViewWindowRight(instance)};
  FillBarBackground(instance, &view, &instance->colours[0], &instance->colours[0]);
}

// ---- Band backgrounds and buttons

void FillBarBackground(PlayerInstance* instance, const Rect* rect, const RGBColor* colourA, const RGBColor* colourB) {
  if (EmptyRect(rect)) return;
  if (instance->barStyle == 3) {
    DrawBevelBar(rect, colourA);
    return;
  }
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  PaintIn(*rect, *colourA);
  RGBForeColor(colourB);
  for (int32_t y = rect->top + 1; y < rect->bottom; y += 3) {
    MoveTo(rect->left, static_cast<int16_t>(y));
    LineTo(static_cast<int16_t>(rect->right - 1), static_cast<int16_t>(y));
  }
  NormalPen();
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

void DrawBevelBar(const Rect* rect, const RGBColor* colour) {
  PenNormal();
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  const RGBColor c = *colour;
  Rect r = *rect;
  InsetRect(&r, 0, 2);
  const int32_t h = r.bottom - r.top, w = r.right - r.left;
  int32_t i = 0;
  for (; i < h / 2; ++i) {
    double t = 1.0 - 2.0 * i / h;
    if (h > 10) t *= t;
    if (h > 20) t *= t;
    const double f = 1.0 - t;
    auto one = [f](uint16_t v) { return static_cast<uint16_t>(65535 - (65535 - v) * f); };
    const RGBColor line{one(c.red), one(c.green), one(c.blue)};
    RGBForeColor(&line);
    MoveTo(r.left, static_cast<int16_t>(r.top + i));
    Line(static_cast<int16_t>(w - 1), 0);
  }
  double s = 1.0;
  for (; i < h; ++i) {
    const int32_t k = h - i;
    double u = 1.0 - 2.0 * k / h;
    if (h > 10) u *= u;
    if (h > 20) u *= u;
    s = (1.0 - u) * 0.3 + 0.7;
    const RGBColor line = Scaled(c, s);
    RGBForeColor(&line);
    MoveTo(r.left, static_cast<int16_t>(r.top + i));
    Line(static_cast<int16_t>(w - 1), 0);
  }
  const int16_t T = rect->top, L = rect->left, B = rect->bottom, R = rect->right;
  LineIn(Scaled(c, 0.5), L, static_cast<int16_t>(B - 1), L, T, static_cast<int16_t>(R - 1), T);
  LineIn(c, static_cast<int16_t>(L + 1), static_cast<int16_t>(B - 2), static_cast<int16_t>(L + 1),
         static_cast<int16_t>(T + 1), static_cast<int16_t>(R - 1), static_cast<int16_t>(T + 1));
  LineIn(RGBColor{65280, 65280, 65280}, static_cast<int16_t>(L + 2), static_cast<int16_t>(B - 3),
         static_cast<int16_t>(L + 2), static_cast<int16_t>(T + 2), static_cast<int16_t>(R - 1),
         static_cast<int16_t>(T + 2));
  LineIn(Scaled(c, s / 1.7), static_cast<int16_t>(L + 1), static_cast<int16_t>(B - 1), static_cast<int16_t>(R - 1),
         static_cast<int16_t>(B - 1), static_cast<int16_t>(R - 1), static_cast<int16_t>(T + 1));
  LineIn(Scaled(c, s / 1.2), static_cast<int16_t>(L + 2), static_cast<int16_t>(B - 2), static_cast<int16_t>(R - 2),
         static_cast<int16_t>(B - 2), static_cast<int16_t>(R - 2), static_cast<int16_t>(T + 2));
  LineIn(Scaled(c, s), static_cast<int16_t>(L + 3), static_cast<int16_t>(B - 3), static_cast<int16_t>(R - 3),
         static_cast<int16_t>(B - 3), static_cast<int16_t>(R - 3), static_cast<int16_t>(T + 3));
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

void DrawFlatButtonFrame(const Rect* rect, bool raised) {
  const int16_t w = static_cast<int16_t>(rect->right - rect->left), h = static_cast<int16_t>(rect->bottom - rect->top);
  PenSize(1, 1);
  RGBColor c;
  GetIndexedColor(raised ? 247 : 252, &c);
  RGBBackColor(&c);
  Rect inner = *rect;
  InsetRect(&inner, 2, 2);
  EraseRect(&inner);
  RGBBackColor(&kWhite);
  MoveTo(rect->left, static_cast<int16_t>(rect->bottom - 1));
  auto colour = [](int32_t index) {
    RGBColor value;
    GetIndexedColor(index, &value);
    RGBForeColor(&value);
  };
  colour(255);
  Line(0, static_cast<int16_t>(-(h - 1)));
  Line(static_cast<int16_t>(w - 1), 0);
  colour(251);
  Move(0, 1);
  Line(0, static_cast<int16_t>(h - 2));
  Line(static_cast<int16_t>(-(w - 2)), 0);
  colour(246);
  Move(0, -1);
  Line(0, static_cast<int16_t>(-(h - 3)));
  Line(static_cast<int16_t>(w - 3), 0);
  colour(249);
  Move(0, 1);
  Line(0, static_cast<int16_t>(h - 4));
  Line(static_cast<int16_t>(-(w - 4)), 0);
  RGBForeColor(&kBlack);
}

void PaintRectWithPixPat(const Rect* rect, int16_t patternId) {
  PixPatHandle pattern = GetPixPat(patternId);
  if (!pattern) return;
  PenMode(8);
  SetPenPixPat(pattern);
  PaintRect(rect);
  PenNormal();
  RGBForeColor(&kBlack);
  DisposePixPat(pattern);
}

// ---- Icons

namespace {

// Icons come from the resource file current when the instance was made.
struct ViewResourceFile {
  int16_t saved = CurResFile();
  ViewResourceFile() {
    if (ApplicationResourceFile() >= 0) UseResFile(ApplicationResourceFile());
  }
  ~ViewResourceFile() { UseResFile(saved); }
};

}  // namespace

void PlotViewIcon(int16_t iconId, const Rect* rect) {
  ViewResourceFile file;
  ColorIconHandle icon = GetColorIcon(iconId);
  if (!icon) return;
  PlotCIcon(rect, icon);
  DisposeColorIcon(icon);
}

void DrawIconInAireWithShadow(int16_t iconId, int16_t size, bool addTint, const Rect* rect, int16_t blur,
                              int16_t opacity, int16_t shadowDx, int16_t shadowDy, uint8_t red, uint8_t green,
                              uint8_t blue) {
  ViewResourceFile file;
  const Rect square{rect->top, rect->left, static_cast<int16_t>(rect->top + size),
                    static_cast<int16_t>(rect->left + size)};
  const Rect local{0, 0, size, size};
  GWorldPtr icon = RenderColorIconWithAlpha(iconId, &local);
  if (!icon) {
    std::printf("**** DrawIconInAireWithShadow err, id %d not found\n", iconId);
    return;
  }
  if (red || green || blue) {
    const int32_t pw = GWorldPixelWidth(icon), ph = GWorldPixelHeight(icon);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) {
        uint8_t r, g, b, a;
        GetGWorldPixel(icon, x, y, &r, &g, &b, &a);
        if (a == 0) continue;
        if (addTint) {
          r = static_cast<uint8_t>(std::min(255, r + red));
          g = static_cast<uint8_t>(std::min(255, g + green));
          b = static_cast<uint8_t>(std::min(255, b + blue));
        } else {
          r = red, g = green, b = blue;
        }
        SetGWorldPixel(icon, x, y, r, g, b, a);
      }
  }
  int16_t xo = 0, yo = 0;
  GWorldPtr shadowed = NewShadowGWorld(icon, shadowDx, shadowDy, 0, 0, 0, static_cast<int16_t>(blur / 40 + 1),
                                       opacity, &xo, &yo);
  GWorldPtr drawn = shadowed ? shadowed : icon;
  Rect source = drawn->PortRect;
  Rect destination = source;
  OffsetRect(&destination, static_cast<int16_t>(square.left - xo), static_cast<int16_t>(square.top - yo));
  CopyPortToCurrent(drawn, &source, &destination, true);
  if (shadowed) DisposeGWorld(shadowed);
  DisposeGWorld(icon);
}

// ---- Status line

const char* GetPlayerMessageString(int16_t index) {
  int16_t list = 501;
  switch (GetInterfaceLanguage()) {
    case 0: list = 500; break;
    case 3: list = 502; break;
    case 4: list = 503; break;
    case 7: list = 504; break;
    default: break;
  }
  return GetListString(list, index);
}

const char* GetVersionString() { return "0.1.0"; }

void DrawStatusLine(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.statusLineShown) return;
  const bool playing = PlayingInstance == instance;
  const RGBColor& text = in.colours[playing ? 6 : 2];
  (void)text;
  RGBBackColor(&in.colours[playing ? 5 : 1]);
  // The instance holds no source name in this program: the text is empty.
  const RGBColor green{0, 40960, 0};
  RGBForeColor(&green);
  DrawStatusText(instance, "");
  RGBBackColor(&kWhite);
}

void DrawStatusText(PlayerInstance* instance, const char* text) {
  PlayerInstance& in = *instance;
  if (!in.controlBarShown) return;
  char line[256];
  std::snprintf(line, sizeof line, "%s", text ? text : "");
  for (char* p = line; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32) *p = ' ';
  const bool playing = PlayingInstance == instance;
  const RGBColor background = in.colours[playing ? 5 : 1];
  RGBColor caller;
  GetForeColor(&caller);
  const Rect status{in.viewTop, in.viewLeft, static_cast<int16_t>(in.viewTop + in.statusLineHeight),
                    ViewWindowRight(instance)};
  if (in.barStyle == 3) {
    FillBarBackground(instance, &status, &background, &background);
    const Rect link{1, static_cast<int16_t>(status.right - 24), 21, static_cast<int16_t>(status.right - 4)};
    PlotViewIcon(1040, &link);
  } else {
    RGBBackColor(&background);
    EraseRect(&status);
  }
  TextFont(3);
  TextFace(1);
  TextSize(in.statusTextSize);
  FontInfoF info{};
  GetFontInfo(&info);
  const int16_t y = static_cast<int16_t>((info.ascent - info.descent) / 2 + (status.top + status.bottom) / 2);
  const int32_t length = static_cast<int32_t>(std::strlen(line));
  auto light = [](uint16_t c) { return static_cast<uint16_t>(c + (65535 - c) * 0.7); };
  const RGBColor halo{light(background.red), light(background.green), light(background.blue)};
  RGBForeColor(&halo);
  MoveTo(static_cast<int16_t>(status.left + 5), static_cast<int16_t>(y + 1));
  DrawText(line, 0, length);
  RGBForeColor(&caller);
  MoveTo(static_cast<int16_t>(status.left + 4), y);
  DrawText(line, 0, length);
  if (in.barStyle == 3) {
    Point pen;
    GetPen(&pen);
    if (pen.h < status.right - 80) {
      char version[64];
      std::snprintf(version, sizeof version, "%s-64b", GetVersionString());
      TextFont(3);
      TextFace(0);
      TextSize(9);
      const RGBColor grey{40960, 40960, 40960};
      RGBForeColor(&grey);
      const int16_t width = TextWidth(version, 0, static_cast<int32_t>(std::strlen(version)));
      MoveTo(static_cast<int16_t>(status.right - 28 - width), static_cast<int16_t>(status.bottom - 6));
      DrawText(version, 0, static_cast<int32_t>(std::strlen(version)));
    }
  }
  RGBForeColor(&caller);
}

bool ClickHomeLink(PlayerInstance* instance, Point point) {
  if (instance->barStyle != 3) return false;
  const int16_t right = ViewWindowRight(instance);
  const Rect link{1, static_cast<int16_t>(right - 24), 18, static_cast<int16_t>(right - 4)};
  if (!PtInRectHV(point.h, point.v, &link)) return false;
  OpenURL(kHomePageAddress);
  return true;
}

// ---- Play-mode button

void PlayModeButtonRect(PlayerInstance* instance, Rect* rect) {
  const int32_t span = instance->viewLeft - 14;
  const int32_t left = span / 2 - 16;
  const int16_t bottom = ViewWindowBottom(instance);
  *rect = Rect{static_cast<int16_t>(bottom - 22), static_cast<int16_t>(left), bottom, static_cast<int16_t>(left + 32)};
}

void DrawPlayModeButton(PlayerInstance* instance) {
  Rect rect;
  PlayModeButtonRect(instance, &rect);
  RGBBackColor(&KeyboardPanelColour);
  EraseRect(&rect);
  RGBBackColor(&kWhite);
  if (PlayMode >= 0 && PlayMode <= 4) PlotViewIcon(static_cast<int16_t>(147 + PlayMode), &rect);
  else if (PlayMode == 5) PlotViewIcon(146, &rect);
}

bool ClickPlayModeButton(PlayerInstance* instance, Point point) {
  Rect rect;
  PlayModeButtonRect(instance, &rect);
  if (!PtInRectHV(point.h, point.v, &rect)) return false;
  // FIXME: without a play list the click does nothing, and mode 4 resets
  // the shuffle round, once the play list exists (jukebox list).
  PlayMode = static_cast<int16_t>(PlayMode + 1);
  if (PlayMode >= 6) PlayMode = 0;
  DrawPlayModeButton(instance);
  return true;
}
