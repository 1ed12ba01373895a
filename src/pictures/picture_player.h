// Playing recorded pictures into a destination rectangle, optionally turned
// about its centre: text pictures here, every other picture through the
// opcode interpreter (pict_interpreter.h), with the same procedures.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "pictures/picture_callbacks.h"

// What the per-opcode procedure sees of one line of a text picture.
struct FPCTLineRecord {
  int16_t opcode;
  char name[10];
  const char* text;
  int32_t start, end;
  int32_t declaredCount;
  int32_t readCount;
};

struct PictInfoRecord {
  Rect frame;
  int32_t horizontalResolution;  // 16.16 dots per inch
  int32_t verticalResolution;
};

void PlayPicture(Handle picture, const FRect* destination, void* context, BrowseOpcodeProc opcode,
                 BrowseCommentProc comment, BrowseLineProc line, float angle, BrowseClipProc clip,
                 BrowseShapeProc shape, BrowseTextProc text, BrowseBitsProc bits);

// One token of a text picture from `position` (quotes removed, escapes
// honoured, cut at size - 1 bytes); returns the position after it.
int32_t ReadFPCTToken(const char* text, int32_t position, int32_t end, char* buffer, int32_t size);
// One integer or keyword token.
int32_t ParseFPCTValue(const char* text, int32_t position, int32_t end, int32_t* value);

// Into the current port, whose pen, colours, text and clip are left as they
// were; the picture's clips are cut by the port's clip. A null comment or
// text procedure is the standard one.
void PlayPictureIntoPort(Handle picture, const Rect* destination, float angle, BrowseCommentProc comment,
                         BrowseTextProc text);
// PlayPictureIntoPort with the standard procedures.
void DrawPictureScaled(Handle picture, const Rect* destination, float angle);
void DrawPicture(Handle picture, const Rect* destination);
int16_t GetPictInfo(Handle picture, PictInfoRecord* info);
// The frame of a binary picture, or the box of a text picture.
bool GetPictureFrame(Handle picture, Rect* frame);
// The frame under the name the score model's callers use.
bool QDGetPictureBounds(Handle picture, Rect* frame);

// The standard procedures, drawing into the current port; the context is
// the caller's port.
bool DrawPictureLineProc(void* context, const FRect* line, const float* colour, const Pattern* pattern,
                         int16_t mode, const float* penSize);
bool DrawPictureClipProc(void* context, Handle rects, const FRect* destination, RegionHandle region, float angle);
bool DrawPictureShapeProc(void* context, int16_t kind, int16_t verb, const void* shape, const float* foreground,
                          const float* background, const Pattern* pattern, int16_t mode, const float* penSize);
void DrawPictureTextProc(void* context, const char* text, int32_t length, int16_t font, int16_t face, int16_t mode,
                         float x, float y, float size, float spaceExtra, float angle, const float* ratio,
                         const float* colour, uint8_t symbolMapped);
void DrawPictureBitsProc(void* context, GWorldPtr image, const FRect* source, const FRect* destination,
                         float horizontalResolution, float verticalResolution);
void PictInfoBitsProc(void* context, GWorldPtr image, const FRect* source, const FRect* destination,
                      float horizontalResolution, float verticalResolution);
