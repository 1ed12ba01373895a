/*
 * Adapts the picture layer's functions to the signatures of two procedure tables and installs
 * them. The small functions in the unnamed namespace convert types or ranges and pass the call on;
 * only the picture-to-world one does work of its own. InitPicturesLayer looks at each table before
 * filling it, so a table that another layer installed earlier stays as it is.
 */
#include "pictures/pictures_init.h"

#include "foundation/resources/color_icon_image.h"
#include "foundation/saturate.h"
#include "pictures/fpct_writer.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"

namespace {

void* GetColorIconSlot(int16_t id) { return GetColorIcon(id); }
void DisposeColorIconSlot(void* icon) { DisposeColorIcon(static_cast<ColorIconHandle>(icon)); }
Rect ColorIconBoundsSlot(const void* icon) {
  return ColorIconBounds(static_cast<ColorIconHandle>(const_cast<void*>(icon)));
}
void* RenderIconSlot(int16_t id, const Rect* rect) { return RenderColorIconWithAlpha(id, rect); }

void PicCommentSlot(int16_t kind, int32_t size, Handle data) {
  // The slot takes a 32-bit size but the comment call a 16-bit one, so the size is clamped: 40000
  // becomes 32767 and -1 becomes 0.
  PicComment(kind, SaturateToInt16Between(size, 0, INT16_MAX), data);
}

void RecordTextSlot(const char* utf8, double x, double y) {
  FPCTArguments a;
  a.v[0] = static_cast<float>(x);
  a.v[1] = static_cast<float>(y);
  a.text = utf8;
  RecordFPCTOpcode(kFpctText, a);
}

// A transparent world of the picture's frame with the picture drawn in it.
GraphicsPort* PictureToGWorldSlot(Handle picture) {
  Rect frame{};
  if (!GetPictureFrame(picture, &frame) || frame.right <= frame.left || frame.bottom <= frame.top) return nullptr;
  // The frame is moved to the origin: top 10, left 20, bottom 110, right 220 gives a world 100
  // high and 200 wide, and the picture is drawn scaled to that same rectangle.
  const Rect size{0, 0, static_cast<int16_t>(frame.bottom - frame.top), static_cast<int16_t>(frame.right - frame.left)};
  GWorldPtr world = NewAlphaGWorld(&size);
  if (!world) return nullptr;
  SetGWorldAlpha(world, 0);
  ScopedPort saved(world);
  DrawPicture(picture, &size);
  return world;
}

}  // namespace

GraphicsHostProcs PicturesGraphicsHostProcs() {
  GraphicsHostProcs procs;
  procs.PutPicOpcode = PutPicOpcode;
  procs.PicComment = PicCommentSlot;
  procs.RecordFPCTText = RecordTextSlot;
  procs.RecordFloatDrawing = RecordFloatDrawingFPCT;
  procs.ImageHandleToGWorld = ImageHandleToGWorld;
  procs.PictureToGWorld = PictureToGWorldSlot;
  return procs;
}

void InitPicturesLayer() {
  if (!ColorIconTable().IsInstalled())
    InstallColorIconProcs({.GetColorIcon = GetColorIconSlot,
                           .DisposeColorIcon = DisposeColorIconSlot,
                           .ColorIconBounds = ColorIconBoundsSlot,
                           .RenderIconWithAlpha = RenderIconSlot});
  if (!GraphicsHostTable().IsInstalled()) InstallGraphicsHostProcs(PicturesGraphicsHostProcs());
}
