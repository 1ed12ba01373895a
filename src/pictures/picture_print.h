// A recorded picture played into a print target (a PDF page or a print
// job's page) as vectors: its lines, shapes and paths become paths, its text
// glyphs of the fonts the page names, its images images. The target is the
// print drawing record's (print_context.h), in points, y down. Main thread
// only; one playback at a time.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct FRect;
struct PlatformSurface;

// Plays the picture into the rectangle of the target (points). Its Unicode
// text comments replace the 8-bit text they precede. False for a missing
// or empty picture, a missing target or an empty rectangle.
bool PlayPictureIntoPrint(Handle picture, const FRect& destination, PlatformSurface* target, int16_t pageWidth,
                          int16_t pageHeight);

// Colour fractions as 16-bit components: floor(fraction x 65535), clamped.
uint16_t PrintColorComponent(float fraction);
// A pen width as the print draws it: rounded, at least 1.
float PrintLineWidth(float width);
