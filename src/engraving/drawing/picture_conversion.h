// Pictures stored by older versions of the program: their direct-colour
// bitmaps (24-bit pixels, or 32-bit pixels of a type other than RGB direct)
// rewritten in place as 32-bit RGB direct pixel maps with an opaque alpha
// plane. Version 1, classic version 2 (big-endian operands) and the
// program's own form (native operands) are walked; text pictures are not
// PICT pictures and are left alone. Every read is bounded by the picture's
// size: an operand that runs past the end ends the walk. Main thread only.
#pragma once

#include <cstdio>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"

// True when the picture was rewritten; the handle keeps its identity. A
// damaged or empty picture is left as it was ("PICT 2: Bad version" is
// reported for an unknown version-2 word, and the first unknown opcode of a
// picture is reported once).
bool ConvertPictureFromOldFormat(Handle picture);

// A recoloured copy of a picture for drawing (tag 'T055'; the caller
// disposes it): bitmaps take the transfer mode, the foreground becomes the
// colour of the fixed colour table's index (0: colours kept) and text in a
// music font moves to the current music font. Version-1 pictures come out
// as version 2. Null for an empty or unplayable picture.
Handle ConvertPictPicture(Handle picture, int16_t mode, uint16_t colourIndex);

// Appends a zero byte when the picture's size is odd, then the opcode as a
// big-endian word; false when the handle cannot grow.
bool AppendPictOpcodeWord(uint16_t opcode, Handle picture);

// The image as a PNG file (with its alpha; the four texts as its text
// chunks, empty ones left out) written to the open file; false when nothing
// could be encoded or not every byte was written.
bool WriteGWorldPNGFile(GWorldPtr image, FILE* file, const char* title, const char* author, const char* description,
                        const char* comment);
