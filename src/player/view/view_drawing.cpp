// Sections: redraw order; page area; band backgrounds and buttons; icons;
// status line; play-mode button.
#include "player/view/following/playback_cursor.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/keyboard_panel.h"
#include "player/view/position_bar.h"
#include "player/view/view_drawing.h"
#include "player/view/view_scroll_bars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/styled_text_rect.h"
#include "engraving/layout/page_layout.h"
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
#include "notation/notes/note_glyphs.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/view/about_box.h"
#include "player/view/band_drawing.h"
#include "player/view/colour_schemes.h"
#include "player/view/control_bar.h"
#include "player/view/page_pictures.h"
#include "player/view/scrolling_view.h"
#include "player/view/view_layout.h"
#include "text/strings/text_edit_record.h"
#include "ui/layer_startup.h"

const char* const kHomePageAddress = "https://cavelo.invalid/";

namespace {

constexpr RGBColor kWhite{65535, 65535, 65535};
constexpr RGBColor kBlack{0, 0, 0};

// The program's own version; the build's while no resource file names one.
std::string ViewVersionText() {
  // Asked for at each call, so a resource file opened later is picked up by the next drawing.
  const std::string version = GetVersionString();
  return version.empty() ? std::string(CAVELO_VERSION) : version;
}

void NormalPen() {
  // PenNormal resets the pen's size, mode and pattern but not the colours, which is why both are
  // set as well.
  PenNormal();
  RGBForeColor(&kBlack);
  RGBBackColor(&kWhite);
}

void PaintIn(const Rect& rect, const RGBColor& colour) {
  RGBForeColor(&colour);
  PaintRect(&rect);
}

}  // namespace

// ---- Redraw order

namespace {
auto& PageOverlayDrawer() {
  // The static sits inside a function that returns a reference, so SetPageOverlayDrawer can assign
  // through it. It is null until then, and PlugInDoDraw tests for that.
  static void (*draw)(PlayerInstance*) = nullptr;
  return draw;
}
}  // namespace

void PlugInDoDraw(PlayerInstance* instance, bool fullRedraw) {
  PlayerDebugLog("PlugInDoDraw");
  if (instance->viewerInstance) {
    DrawPageArea(instance);
    return;
  }
  // Without a document nothing is painted, not even the background.
  if (!instance->document) return;
  if (fullRedraw) FillViewBackground(instance);
  DrawStatusLine(instance);
  DrawControlBar(instance);
  // Until the document is ready, the status line and control bar are drawn but the position bar
  // and page are left out.
  if (instance->documentReady) {
    DrawPositionBar(instance, false);
    DrawPageArea(instance);
  }
  // Later drawing covers earlier drawing: the about box has to follow the bands, and the overlay
  // comes last, over the box as well.
  DrawAboutBox(instance);
  if (PageOverlayDrawer()) PageOverlayDrawer()(instance);
}

void SetPageOverlayDrawer(void (*draw)(PlayerInstance* instance)) { PageOverlayDrawer() = draw; }

void RedrawView(PlayerInstance* instance) {
  if (instance->document) PlugInDoDraw(instance, true);
}

// ---- Page area

// The karaoke pane: the lyrics of the chosen staff as one text, at the
// pane's zoom, on white.
void DrawKaraokeText(PlayerInstance* instance, const Rect& area) {
  PlayerInstance& in = *instance;
  EraseRectWhite(&area);
  ScoreHandle score = EnsureInstanceDocument(instance) && in.document ? in.document->currentScore : nullptr;
  // The chosen part is the n-th staff that sings words.
  StyledTextRecord* text = nullptr;
  // n counts only staves whose text is not empty, since n++ is reached only for those. With
  // karaokeStaffIndex 1 and words on staves 0 and 2, staff 0 matches n = 0 and is passed over,
  // staff 1 does not count, and staff 2 is chosen. Each text that is not chosen is freed at once;
  // the chosen one is freed after drawing.
  for (int32_t i = 0, n = 0; score && i < (*score)->staffCount && !text; ++i) {
    StyledTextRecord* words = BuildLyricsPagesText((*score)->staves[i]);
    if (words && !words->text.empty() && n++ == in.karaokeStaffIndex) text = words;
    else if (words) DisposeStyledTERecord(words);
  }
  // With no score, or an index beyond the last staff with words, the pane stays white.
  if (!text) return;
  TextFont(0);
  // A scale of 1 gives 12 points; 0.25 would give 3 and is raised to 6, and 10 would give 120 and
  // is cut to 96.
  TextSize(std::clamp(12.0f * in.karaokeTextScale, 6.0f, 96.0f));
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  const Rect inset{static_cast<int16_t>(area.top + 8), static_cast<int16_t>(area.left + 8),
                   static_cast<int16_t>(area.bottom - 8), static_cast<int16_t>(area.right - 8)};
  DrawTextLinesInRect(text->text.data(), static_cast<int32_t>(text->text.size()), &inset, 0, 0);
  DisposeStyledTERecord(text);
}

void DrawPageArea(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.pageViewShown) return;
  if (in.viewerInstance) return;  // FIXME(issue 91): the viewer window draws its own page.
  Rect area;
  PageAreaRect(instance, &area);
  const bool karaoke = in.karaokeAvailable && in.karaokePaneShown;
  if (karaoke) {
    // Opening is tried again at each draw while there is no text record; if it fails,
    // DrawKaraokeText paints the plain text instead.
    if (!in.karaokeText) OpenKaraokeText(instance);
    ResetKaraokeHighlight(instance);
    if (in.karaokeText) RedrawKaraokeText(instance);
    else DrawKaraokeText(instance, area);
  } else if (in.scrollViewMode) {
    DrawScrollingPageViewIfShown(instance);
  } else {
    // The page pictures are a cache. Page number, layout and document are read only when they are
    // recorded, so code that changes one of these has to dispose of the pictures first.
    if (!in.leftPagePicture) {
      // The repeat signs' cached pictures are made before a page is
      // recorded, so that they are not recorded inside the page's picture.
      DrawMeasureRepeatSign(nullptr, 0, 0);
      DrawTwoMeasureRepeatSign(nullptr, 0, 0);
      if (!EnsureInstanceDocument(instance) || !in.document) {
        PaintRectWithPixPat(&area, 300);
      } else {
        in.facingPageMissing = 0;
        NormalPen();
        Rect frame;
        if (!in.twoPages) {
          in.leftPagePicture = PlugInCreatePictPage(instance, in.document, in.currentPage, &frame);
        } else {
          // A result of 0 or less means that no page faces this one; facingPageMissing then passes
          // that on to DrawPagePicture.
          const int16_t facing = ChooseFacingPage(instance);
          PictureHandle current = PlugInCreatePictPage(instance, in.document, in.currentPage, &frame);
          PictureHandle other = facing > 0 ? PlugInCreatePictPage(instance, in.document, facing, &frame) : nullptr;
          // Odd pages go left. With 3 current and 4 facing, 3 is left; with 4 current and 3
          // facing, the current page goes right, so the spread looks the same.
          if (in.currentPage & 1) {
            in.leftPagePicture = current;
            in.rightPagePicture = other;
          } else {
            in.rightPagePicture = current;
            in.leftPagePicture = other;
          }
          if (facing <= 0) in.facingPageMissing = 1;
        }
        // Pairs with the successful EnsureInstanceDocument above. It comes after the last
        // recording, because that reads the document.
        ReleaseInstanceDocument(instance);
      }
    }
    const RGBColor grey{36864, 36864, 36864};
    RGBForeColor(&grey);
    FrameRect(&area);
    RGBForeColor(&kBlack);
    Rect inner = area;
    InsetRect(&inner, 1, 1);
    // An area under three pixels in either direction has nothing left after the inset. The empty
    // rectangle then clips away all page drawing.
    if (EmptyRect(&inner)) inner = Rect{0, 0, 0, 0};
    // Pages may be larger than the area, so the clip keeps them inside the grey frame. The old
    // clip has to come back before the scroll bars and keyboard panel are drawn, as they lie
    // outside this one.
    RegionHandle savedClip = NewRgn();
    GetClip(savedClip);
    ClipRect(&inner);
    Rect drawn{0, 0, 0, 0};
    Rect paper;
    // The third argument is the page's place: 0 for a page alone, 1 for left, 2 for right.
    DrawPagePicture(instance, in.leftPagePicture, in.twoPages ? 1 : 0, &paper, in.facingPageMissing);
    drawn = paper;
    if (in.rightPagePicture) {
      DrawPagePicture(instance, in.rightPagePicture, 2, &paper, in.facingPageMissing);
      // An empty left paper is replaced, not joined, so its coordinates cannot stretch the area
      // that the margins are painted around.
      if (EmptyRect(&drawn)) drawn = paper;
      else UnionRect(&drawn, &paper, &drawn);
    }
    NormalPen();
    const RGBColor& margin = in.colours[11];
    // Arguments come as left, top, right, bottom, while Rect is filled as top, left, bottom,
    // right. Strips turned inside out, as when the pages reach past the area, are skipped.
    auto paint = [&](int16_t l, int16_t t, int16_t r, int16_t b) {
      const Rect m{t, l, b, r};
      if (!EmptyRect(&m)) PaintIn(m, margin);
    };
    // The strip starts one pixel inside the paper: pages ending at 500 have row 499 painted over.
    // The dark frame drawn later restores that row, so it has to come after the margins.
    paint(area.left, static_cast<int16_t>(drawn.bottom - 1), area.right, area.bottom);
    paint(static_cast<int16_t>(drawn.right - 1), area.top, area.right, area.bottom);
    // Space above or to the left of the pages exists only when they are centred, so these strips
    // depend on the offsets.
    if (in.centringOffsetV != 0) paint(area.left, area.top, area.right, drawn.top);
    if (in.centringOffsetH != 0) paint(area.left, area.top, drawn.left, area.bottom);
    if (in.documentFileVersion >= 6 && !in.badgeShown && !IsInstancePlaying()) {
      // A 64-pixel square set 32 pixels in from the corner: an area ending at 600 down and 800
      // across puts it at 504 to 568 and 704 to 768.
      const Rect badge{static_cast<int16_t>(area.bottom - 96), static_cast<int16_t>(area.right - 96),
                       static_cast<int16_t>(area.bottom - 32), static_cast<int16_t>(area.right - 32)};
      PlotViewIcon(600, &badge);
      // Marks the badge as drawn, so later draws leave it out until the flag is cleared.
      in.badgeShown = 1;
    }
    NormalPen();
    const RGBColor dark{16384, 16384, 16384};
    RGBForeColor(&dark);
    FrameRect(&drawn);
    RGBForeColor(&kBlack);
    SetClip(savedClip);
    DisposeRgn(savedClip);
    // Keeps the pages' place in the port, while viewArea below keeps only their size from a zero
    // origin: pages drawn from row 100 to 500 give it a height of 400.
    in.drawnPagesRect = drawn;
    // The pages drawn are the content the scroll bars move over.
    in.viewArea = Rect{0, 0, static_cast<int16_t>(drawn.bottom - drawn.top), static_cast<int16_t>(drawn.right - drawn.left)};
    UpdateScrollLimits(instance, false);
    // The page was drawn over the playback cursor.
    ReinvertCursor(instance);
  }
  if (!karaoke) DrawScrollBars(instance);
  DrawKeyboardPanel(instance);
  // FIXME(issue 95): the corner colour goes to the player window's items.
}

void FillViewBackground(PlayerInstance* instance) {
  const Rect view{instance->viewTop, instance->viewLeft, ViewWindowBottom(instance), ViewWindowRight(instance)};
  FillBarBackground(instance, &view, &instance->colours[0], &instance->colours[0]);
}

// ---- Status line

void DrawStatusLine(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.statusLineShown) return;
  const bool playing = PlayingInstance == instance;
  RGBBackColor(&in.colours[playing ? 5 : 1]);
  // The instance holds no source name in this program: the text is empty.
  const RGBColor green{0, 40960, 0};
  // DrawStatusText writes in the foreground colour it finds on entry, so the green has to be set
  // before the call.
  RGBForeColor(&green);
  DrawStatusText(instance, "");
  RGBBackColor(&kWhite);
}

void DrawStatusText(PlayerInstance* instance, const char* text) {
  PlayerInstance& in = *instance;
  if (!in.controlBarShown) return;
  char line[256];
  // Null becomes an empty line, and text beyond 255 bytes is cut.
  std::snprintf(line, sizeof line, "%s", text ? text : "");
  // The cast matters for bytes of 128 and up: where char is signed they would count as negative
  // and be turned into spaces.
  for (char* p = line; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32) *p = ' ';
  const bool playing = PlayingInstance == instance;
  const RGBColor background = in.colours[playing ? 5 : 1];
  RGBColor caller;
  // Kept because the background and the halo may change it; the text is drawn in this colour, and
  // it is put back at the end.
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
  // Centres the text on its ascent and descent. With ascent 12, descent 4 and a line from 0 to 24,
  // the baseline is 4 + 12 = 16, so the letters span 8 rows either side of 12.
  const int16_t y = static_cast<int16_t>((info.ascent - info.descent) / 2 + (status.top + status.bottom) / 2);
  const int32_t length = static_cast<int32_t>(std::strlen(line));
  // Moves a channel 70 percent of the way to white: 0 becomes 45874, and 65535 stays as it is.
  auto light = [](uint16_t c) { return static_cast<uint16_t>(c + (65535 - c) * 0.7); };
  const RGBColor halo{light(background.red), light(background.green), light(background.blue)};
  RGBForeColor(&halo);
  // The light copy goes one pixel right and down and has to be drawn first, so that the text lies
  // over it.
  MoveTo(static_cast<int16_t>(status.left + 5), static_cast<int16_t>(y + 1));
  DrawText(line, 0, length);
  RGBForeColor(&caller);
  MoveTo(static_cast<int16_t>(status.left + 4), y);
  DrawText(line, 0, length);
  if (in.barStyle == 3) {
    Point pen;
    GetPen(&pen);
    // The pen now stands at the end of the text. With a right edge of 800, the version is drawn
    // only if the text ended before 720.
    if (pen.h < status.right - 80) {
      char version[64];
      // The name is cut at 50 characters, so with the suffix and the closing zero it needs at most
      // 55 of the 64 bytes.
      std::snprintf(version, sizeof version, "%.50s-64b", ViewVersionText().c_str());
      TextFont(3);
      TextFace(0);
      TextSize(9);
      const RGBColor grey{40960, 40960, 40960};
      RGBForeColor(&grey);
      // Measured after the font, face and size are set, since the width depends on them and places
      // the text by its right end.
      const int16_t width = TextWidth(version, 0, static_cast<int32_t>(std::strlen(version)));
      MoveTo(static_cast<int16_t>(status.right - 28 - width), static_cast<int16_t>(status.bottom - 6));
      DrawText(version, 0, static_cast<int32_t>(std::strlen(version)));
    }
  }
  RGBForeColor(&caller);
}

bool ClickHomeLink(PlayerInstance* instance, Point point) {
  // The link's icon is drawn only in bar style 3, so other styles leave the click to the caller.
  if (instance->barStyle != 3) return false;
  const int16_t right = ViewWindowRight(instance);
  const Rect link{1, static_cast<int16_t>(right - 24), 18, static_cast<int16_t>(right - 4)};
  if (!PtInRectHV(point.h, point.v, &link)) return false;
  OpenURL(kHomePageAddress);
  return true;
}

// ---- Play-mode button

void PlayModeButtonRect(PlayerInstance* instance, Rect* rect) {
  // Centres a button 32 wide and 22 high in the strip left of the view, less 14 pixels. A viewLeft
  // of 114 gives a span of 100 and a button from 34 to 66.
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
  // Modes 0 to 4 use icons 147 to 151 and mode 5 uses 146. For other values the button is only
  // erased.
  if (PlayMode >= 0 && PlayMode <= 4) PlotViewIcon(static_cast<int16_t>(147 + PlayMode), &rect);
  else if (PlayMode == 5) PlotViewIcon(146, &rect);
}

bool ClickPlayModeButton(PlayerInstance* instance, Point point) {
  Rect rect;
  PlayModeButtonRect(instance, &rect);
  JukeboxList* list = GetApplicationJukeboxList();
  // With no list or an empty one the mode stays as it is, and the click is left to others.
  if (!list || list->entryCount <= 0 || !PtInRectHV(point.h, point.v, &rect)) return false;
  PlayMode = static_cast<int16_t>(PlayMode + 1);
  // Random play starts a new round: every entry once before any repeats.
  if (PlayMode == 4) ClearPlayedFlags(list);
  // Wraps after mode 5. This has to precede the drawing, which has no icon for 6.
  if (PlayMode >= 6) PlayMode = 0;
  DrawPlayModeButton(instance);
  return true;
}
