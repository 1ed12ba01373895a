/*
 * Draws the playback cursor by inverting its rectangle, and keeps two fields of the instance in
 * step with the screen: cursorRect says where the bar belongs, cursorShown whether its inverted
 * pixels are there now. DrawCursor overwrites the old rectangle without restoring its pixels, so
 * EraseCursor has to come first when the bar moves.
 */
#include "player/view/following/playback_cursor.h"

#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/view_layout.h"

namespace {

void InvertInViewArea(PlayerInstance* instance, const Rect& rect) {
  if (!instance->hostView || !GetQDThePort() || EmptyRect(&rect)) return;
  Rect view;
  GetInstanceViewArea(instance, &view);
  RegionHandle saved = NewRgn();
  GetClip(saved);
  ClipRect(&view);
  InvertRect(&rect);
  SetClip(saved);
  DisposeRgn(saved);
}

bool CanDraw(const PlayerInstance* instance) { return instance->hostView && GetQDThePort(); }

}  // namespace

void GetInstanceViewArea(const PlayerInstance* instance, Rect* area) { PageAreaInnerRect(instance, area); }

void EraseCursor(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (PlayingInstance != instance || EmptyRect(&in.cursorRect)) return;
  // A rectangle can be stored while there was no port to draw in; inverting it then would leave a
  // bar instead of removing one.
  if (in.cursorShown) InvertInViewArea(instance, in.cursorRect);
  in.cursorShown = 0;
  in.cursorRect = Rect{0, 0, 0, 0};
}

void DrawCursor(PlayerInstance* instance, const Rect* rect) {
  PlayerInstance& in = *instance;
  if (PlayingInstance != instance) return;
  in.cursorRect = *rect;
  in.cursorShown = 0;
  if (EmptyRect(rect) || !CanDraw(instance)) return;
  InvertInViewArea(instance, *rect);
  in.cursorShown = 1;
}

void ReinvertCursor(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  // The repainted page has covered the old bar, so it counts as gone and is inverted once, not
  // twice.
  in.cursorShown = 0;
  if (PlayingInstance != instance) {
    in.cursorRect = Rect{0, 0, 0, 0};
    return;
  }
  if (EmptyRect(&in.cursorRect) || !CanDraw(instance)) return;
  InvertInViewArea(instance, in.cursorRect);
  in.cursorShown = 1;
}

void ForgetCursor(PlayerInstance* instance) {
  instance->cursorRect = Rect{0, 0, 0, 0};
  instance->cursorShown = 0;
}
