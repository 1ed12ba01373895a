// Drawing a staff's free graphic objects: pictures and images stored with
// the object, 'PICT' resources of the current resource file, and line
// objects with end marks. The staff drawing pass calls DrawGraphicObjects
// once per layer (-1 behind the notes, 0 with them, 1 in front); a note's
// picture mark draws its own object through DrawGraphicObject. Decoded
// images are cached in the object (GraphicObject::image) until its angle
// changes or it is freed. Also installs the score model's answers about
// objects' sizes and view rectangles (GraphicObjectHostProcs). Main thread,
// inside page drawing.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"
#include "score/objects/graphic_objects.h"
#include "score/staff_record.h"

// layer 2 draws every layer. The objects drawn are the free, shown ones of
// that layer whose span meets fromTick..toTick (by-position objects turned
// into ticks) and whose view rectangle meets the clip; scrollX is handed to
// the view rectangle (a negative value: the plain layout). Answers 1.
int32_t DrawGraphicObjects(StaffHandle staff, const Rect* clip, int32_t scrollX, int32_t fromTick, int32_t toTick,
                           int32_t layer);
// One object into a rectangle of the current port at the output resolution.
// Foreground black and the pen normal afterwards.
void DrawGraphicObject(const Rect* rect, GraphicObject* object);

// The decoded image of a kind 2 to 6 object at its angle, built on first
// use; null for other kinds or data that cannot be decoded.
GWorldPtr GraphicObjectImage(GraphicObject* object);

// Sizes of pictures and images, freeing of cached images and view
// rectangles, given to the score model. Once, from InitNotationLayer.
void InstallGraphicObjectHost();
