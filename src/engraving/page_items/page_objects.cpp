// Index: placing on the pages; pictures and texts; drawing by kind.
#include "engraving/page_items/page_objects.h"
#include "engraving/drawing/drawn_tally.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/drawing/styled_text_rect.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "engraving/page_items/image_cache.h"
#include "pictures/picture_recorder.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/structure/score_views.h"
#include "text/strings/markup_text.h"

namespace {

constexpr int16_t kFrameColourIndex = 205;
constexpr int16_t kMarkerIconBase = 326;
constexpr int32_t kBlack = 33, kWhite = 30;  // the classic colour constants

// Music pages of the last layout, before page objects added any.
int32_t& MusicPages(ScoreHandle score) {
  static int32_t pages = 0;
  static ScoreHandle of = nullptr;
  if (of != score) {
    of = score;
    pages = GetScorePageCount(score);
  }
  return pages;
}

// Whether the mode puts the object on the page (index from 0).
bool OnPage(ScoreHandle score, int32_t index, int32_t page, int32_t musicPages) {
  const PageObjectRecord* o = GetPageObject(score, index);
  if (!o) return false;
  switch (o->pageMode) {
    case kPageModeGiven:
    case kPageModeFromLast:
    case kPageModeAfterLast:
      return GetPageObjectPage(score, musicPages, index) == page;
    case kPageModeEvery: return true;
    case kPageModeEven: return page % 2 == 1;
    case kPageModeOdd: return page % 2 == 0;
    case kPageModeGivenOn: return page >= o->page;
    case kPageModeGivenBefore: return page <= o->page;
    default: return false;
  }
}

}  // namespace

int32_t GetMusicPageCount(ScoreHandle score) { return score ? MusicPages(score) : 0; }

void PlacePageObjectsOfPage(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info,
                            int32_t index, int32_t page, bool inFront) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  const PageObjectRecord* o = GetPageObject(score, index);
  if (!o || !settings || !info || !GetScorePage(score, page)) return;
  const uint8_t filter = document->pageObjectOption;
  if (filter == 3 || (filter == 1 && !o->inFront) || (filter == 2 && o->inFront)) return;
  PageMargins margins = PageMarginsOf(settings);
  PrintInfo paper = *info;
  GetScaledPageRect(&margins, info, &paper.pageRect);
  const double scale = settings->scale >= 0.1f ? settings->scale : 1.0;
  const double resolution = info->horizontalResolution / scale;
  auto px = [&](int16_t hundredths) { return CmHundredthsToPixels(hundredths, resolution); };
  const Rect& p = paper.pageRect;
  const Rect& r = o->rect;
  PageSystemRecord block{};
  block.kind = kBlockPageObject;
  block.pageObject = static_cast<int16_t>(index);
  if (o->anchorBits & kPageAnchorRight) {
    block.layoutRect.left = SaturateToPlaneInt16(p.right - px(r.right));
    block.layoutRect.right = SaturateToPlaneInt16(p.right - px(r.left));
  } else {
    block.layoutRect.left = SaturateToPlaneInt16(p.left + px(r.left));
    block.layoutRect.right = SaturateToPlaneInt16(p.left + px(r.right));
  }
  if (o->anchorBits & kPageAnchorBottom) {
    block.layoutRect.top = SaturateToPlaneInt16(p.bottom - px(r.bottom));
    block.layoutRect.bottom = SaturateToPlaneInt16(p.bottom - px(r.top));
  } else {
    block.layoutRect.top = SaturateToPlaneInt16(p.top + px(r.top));
    block.layoutRect.bottom = SaturateToPlaneInt16(p.top + px(r.bottom));
  }
  if (o->kind <= kPageObjectPicture) block.rotation = o->rotation;
  const int16_t keep = GetScorePage(score, page)->nextFree;
  AddSystemToPage(score, page, &block, 0, !inFront);
  GetScorePage(score, page)->nextFree = keep;
}

void PlacePageObjects(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info,
                      const Rect* /*printable*/) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  int32_t& musicPages = MusicPages(score);
  musicPages = GetScorePageCount(score);
  const int32_t count = CountPageObjects(score);
  if (count == 0) return;
  auto belongs = [&](int32_t i) { return MatchesCurrentView(document, GetPageObject(score, i)->scoreView); };
  // Pages the objects ask for, but never more than one past the music.
  const int32_t cap = musicPages + 1;
  for (int32_t i = 0; i < count; ++i) {
    const PageObjectRecord* o = GetPageObject(score, i);
    if (!belongs(i) || (o->pageMode != kPageModeGiven && o->pageMode != kPageModeAfterLast)) continue;
    const int32_t want = std::min(GetPageObjectPage(score, musicPages, i) + 1, cap);
    PrintInfo printable{};
    while (GetScorePageCount(score) < want)
      if (AddPage(score, settings, &printable) < 0) break;
  }
  const int32_t pages = GetScorePageCount(score);
  auto place = [&](int32_t i, bool inFront) {
    for (int32_t page = 0; page < pages; ++page)
      if (OnPage(score, i, page, musicPages)) PlacePageObjectsOfPage(document, settings, info, i, page, inFront);
  };
  for (int32_t i = 0; i < count; ++i)
    if (belongs(i) && GetPageObject(score, i)->inFront) place(i, true);
  for (int32_t i = count - 1; i >= 0; --i)
    if (belongs(i) && !GetPageObject(score, i)->inFront) place(i, false);
}

// ---- Pictures and texts ----

void* LoadPageObjectPicture(PageObjectRecord* object) {
  if (!object || (object->kind != kPageObjectPicture && object->kind != kPageObjectImage)) return nullptr;
  InstallPageObjectPictures();  // whoever loads a picture must have it freed
  if (!object->picture && object->data)
    object->picture = LoadPictureByKind(object->dataFormat, object->data, object->colourOrSource, object->rotation);
  return object->picture;
}

void InstallPageObjectPictures() {
  if (!PageObjectTable().IsInstalled())
    InstallPageObjectProcs({.DisposePicture = [](void* picture) { DisposeGWorld(static_cast<GWorldPtr>(picture)); }});
}

void MeasurePageObjectText(const char* text, int32_t length, const PageObjectRecord* object, Rect* rect) {
  if (!object || !rect || !(object->textStyle.tsFace & kPageTextGrows)) return;
  if (object->rotation == 0) {
    rect->bottom = 32000;
    return;
  }
  TextStyle style = object->textStyle;
  style.tsFace &= static_cast<uint8_t>(~kPageTextGrows);
  int16_t height = 0;
  if (object->tileFlag) MeasureStyledText(text, length, &style, nullptr, &height, 0);
  else height = MeasureStyledTextHeight(text, length, rect->right - rect->left, &style, 0);
  rect->bottom = SaturateToPlaneInt16(rect->top + height);
}

namespace {

void DrawText(DocumentRecord* document, int32_t pageIndex, const PageSettingsRecord* settings,
              const PageObjectRecord& o, Rect rect) {
  if (!o.data) return;
  std::string text(*o.data, static_cast<size_t>(GetHandleSize(o.data)));
  TextStyle style = o.textStyle;
  const bool grows = style.tsFace & kPageTextGrows;
  style.tsFace &= static_cast<uint8_t>(~kPageTextGrows);
  const int16_t justification = static_cast<int8_t>(o.justification);
  if (text.find('$') != std::string::npos) {
    const int32_t pages = GetScorePageCount(document->currentScore);
    text = ExpandHeaderFooterText(document, text.c_str(), settings ? settings->blankPages : 0, pageIndex + 1, pages,
                                  pageIndex + 1, pages, 32767);
    if (text.find("$(") != std::string::npos) {
      DrawMarkupText(&style, text.data(), static_cast<int32_t>(text.size()), &rect, nullptr, nullptr, 1.0);
      return;
    }
  }
  MeasurePageObjectText(text.data(), static_cast<int32_t>(text.size()), &o, &rect);
  DrawStyledTextInRect(text.data(), static_cast<int32_t>(text.size()), &rect, justification, &style, o.rotation,
                       !grows, o.tileFlag != 0);
  TallyDrawnPageText(std::string(text.data(), strnlen(text.data(), text.size())).c_str(), rect);
}

void DrawPicture(PageObjectRecord* o, Rect rect) {
  if (o->dataFormat >= 2 && o->dataFormat <= 6) {
    GWorldPtr image = static_cast<GWorldPtr>(LoadPageObjectPicture(o));
    if (o->rotation != 0) {
      Rect turned;
      GetRotatedRectBounds(&rect, o->rotation, &turned);
      rect = turned;
    }
    if (image && o->tileFlag == 1) TileImageInRect(image, &rect);
    else DrawImageInRect(image, &rect, true);
  } else if ((o->dataFormat == kPageDataOldPicture || o->dataFormat == kPageDataPicture) && o->data) {
    DrawScorePicture(o->data, &rect, static_cast<uint16_t>(o->colourOrSource), o->rotation);
  } else {
    FrameCrossedRect(&rect);
  }
}

int32_t PenPixels(const PageObjectRecord& o) {
  return std::max(1, ScaleToResolution(std::max<int32_t>(o.penWidth, 1) * 72) / 254);
}

void DrawShape(const PageObjectRecord& o, const Rect& r) {
  const int16_t pen = static_cast<int16_t>(std::max<int32_t>(o.penWidth, 1));
  SetScaledPen(pen, pen, 254, o.colourOrSource);
  const int16_t w = static_cast<int16_t>(PenPixels(o));
  const int16_t corner = static_cast<int16_t>(ScaleToResolution(24));
  switch (o.kind) {
    case kPageObjectRectFrame: FrameRect(&r); break;
    case kPageObjectRectFill: PaintRect(&r); break;
    case kPageObjectOvalFrame: FrameOval(&r); break;
    case kPageObjectOvalFill: PaintOval(&r); break;
    case kPageObjectRoundRectFrame: FrameRoundRect(&r, corner, corner); break;
    case kPageObjectRoundRectFill: PaintRoundRect(&r, corner, corner); break;
    case kPageObjectHorizontalLine:
      MoveTo(r.left, r.top);
      LineTo(static_cast<int16_t>(r.right - w), r.top);
      break;
    case kPageObjectVerticalLine:
      MoveTo(r.left, r.top);
      LineTo(r.left, static_cast<int16_t>(r.bottom - w));
      break;
    case kPageObjectDiagonalDown:
      MoveTo(r.left, r.top);
      LineTo(static_cast<int16_t>(r.right - w), static_cast<int16_t>(r.bottom - w));
      break;
    case kPageObjectDiagonalUp:
      MoveTo(r.left, static_cast<int16_t>(r.bottom - w));
      LineTo(static_cast<int16_t>(r.right - w), r.top);
      break;
    default: break;
  }
  PenNormal();
  ForeColor(kBlack);
  BackColor(kWhite);
}

void DrawCurve(const PageObjectRecord& o, const Rect& r) {
  ForeColorIndex(o.colourOrSource);
  // Curve widths are in tenths of a device unit: the bulge is twice the
  // pen's width, the ends half a point.
  const float pen = static_cast<float>(std::max<int32_t>(o.penWidth, 1)) * GetResolution() / 254.0f;
  const float thick = 10.0f * 2.0f * pen;
  const float ends = ScaleToResolutionF(5.0f);
  const float midX = (r.left + r.right) / 2.0f, midY = (r.top + r.bottom) / 2.0f;
  BrushPoint points[3];
  switch (o.kind) {
    case kPageObjectCurveUp:  // bulging up from the bottom edge
      points[0] = {float(r.left), float(r.bottom), ends};
      points[1] = {midX, float(r.top), thick};
      points[2] = {float(r.right), float(r.bottom), ends};
      break;
    case kPageObjectCurveDown:
      points[0] = {float(r.left), float(r.top), ends};
      points[1] = {midX, float(r.bottom), thick};
      points[2] = {float(r.right), float(r.top), ends};
      break;
    case kPageObjectCurveLeft:
      points[0] = {float(r.right), float(r.top), ends};
      points[1] = {float(r.left), midY, thick};
      points[2] = {float(r.right), float(r.bottom), ends};
      break;
    default:
      points[0] = {float(r.left), float(r.top), ends};
      points[1] = {float(r.right), midY, thick};
      points[2] = {float(r.left), float(r.bottom), ends};
      break;
  }
  DrawBrushCurvePoints(1, points, 3);
  ForeColor(kBlack);
}

void DrawBrace(const PageObjectRecord& o, const Rect& r) {
  ForeColorIndex(o.colourOrSource);
  switch (o.kind) {
    case kPageObjectLeftBrace: DrawLeftBrace(&r, GroupBraceThickness(), GroupBraceCurl()); break;
    case kPageObjectRightBrace: DrawRightBrace(&r, GroupBraceThickness(), GroupBraceCurl()); break;
    case kPageObjectLeftBracket:
      DrawLeftBracket(&r, true, true, GroupBracketThickness(), GroupBracketEndSize());
      break;
    default: DrawRightBracket(&r, true, true, GroupBracketThickness(), GroupBracketEndSize()); break;
  }
  ForeColor(kBlack);
}

}  // namespace

void DrawPageObjectText(DocumentRecord* document, int32_t pageIndex, const PageSettingsRecord* settings,
                        const PageSystemRecord* block) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  PageObjectRecord* o = block ? GetPageObject(score, block->pageObject) : nullptr;
  if (!o) return;
  const Rect rect = block->viewRect;
  if (o->kind == kPageObjectText) DrawText(document, pageIndex, settings, *o, rect);
  else if (o->kind <= kPageObjectImage) DrawPicture(o, rect);
  else if (o->kind <= kPageObjectDiagonalUp) DrawShape(*o, rect);
  else if (o->kind <= kPageObjectCurveRight) DrawCurve(*o, rect);
  else if (o->kind <= kPageObjectRightBracket) DrawBrace(*o, rect);
  if (document->screenMarks && !IsRecordingPict()) {
    const RGBColor green{0, 0xFFFF, 0};
    RGBForeColor(&green);
    FrameRect(&rect);
    ForeColor(kBlack);
    if (o->markerIcon != 0) {
      const Rect square{static_cast<int16_t>(rect.top + 2), static_cast<int16_t>(rect.left + 2),
                        static_cast<int16_t>(rect.top + 34), static_cast<int16_t>(rect.left + 34)};
      DrawIconFullSize(&square, static_cast<int16_t>(kMarkerIconBase + o->markerIcon), 0);
    }
  }
  if (o->highlight) {
    ForeColorIndex(kFrameColourIndex);
    FrameRect(&rect);
    ForeColor(kBlack);
  }
}
