// The opcode interpreter: classic version-1 and version-2 pictures and the
// program's own native-order form, turned into calls of the picture
// procedures in float destination coordinates. Every operand is checked
// against what remains of the picture before it is read.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "pictures/picture_callbacks.h"

struct BrowseState {
  float originX, originY;
  float penX, penY;
  float lineWidthDivisor;
  float penWidth, penHeight;
  Pattern backPattern, penPattern, fillPattern;
  int16_t penMode;
  float foreground[3];
  float background[3];
  float ovalWidth, ovalHeight;
  uint8_t symbolMapping;
  uint16_t textFont, textFace;
  int16_t textMode;
  float textSize;
  uint8_t comment5474;
  float spaceExtra;
  float textRatio[2];
  float unicodeAngle;
  uint16_t* unicodeText;
  int32_t unicodeCount;
};

// A null destination is the picture's own frame.
void OxelBrowsePicture(Handle picture, const FRect* destination, void* context, const PictureCallbacks& callbacks);

bool EmptyFRect(const FRect& rect);
