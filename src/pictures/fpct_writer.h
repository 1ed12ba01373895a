// Text pictures ('fpct'): "FPCT", the version letter 'A' and a line feed,
// then one line per drawing or state operation with float coordinates:
//   NAME count<blank><tab>arguments, each followed by a blank, CR LF.
// Numbers are "%.03f" without trailing zeros, integers "%d", keywords by
// group, strings quoted with backslash escapes, patterns 16 hexadecimal
// digits (empty: unchanged), '#' starts a comment up to the next '#' or the
// line's end. State lines are written only when their value changed.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_host.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"

// A text picture ('fpct').
using FPCTPicture = Handle;

enum FPCTOpcode : int16_t {
  kFpctEnd = 0,
  kFpctVers = 1,
  kFpctBbox = 2,
  kFpctClip = 3,
  kFpctPenSize = 4,
  kFpctBrush = 5,
  kFpctBackBrush = 6,
  kFpctFillPattern = 7,
  kFpctLineCap = 8,
  kFpctLine = 9,
  kFpctRect = 10,
  kFpctShape = 11,
  kFpctTextFont = 12,
  kFpctText = 13,
  kFpctOffscreen = 14,
  kFpctUnknown = 15,
};
// The names by opcode number; the fill pattern has one of its own here.
extern const char* const FPCTOpcodeNames[16];

// Keyword groups, looked up in this order: verbs, caps, joins, styles, booleans.
enum FPCTKeywordGroup { kGroupVerbs, kGroupCaps, kGroupJoins, kGroupStyles, kGroupBooleans };
struct FPCTKeyword {
  const char* name;
  int32_t value;
};
struct FPCTKeywordList {
  const FPCTKeyword* words;
  int32_t count;
};
extern const FPCTKeywordList FPCTKeywords[5];
// The value of a keyword (case and accents aside), 0 when no group has it.
int32_t LookUpFPCTKeyword(const char* word);

// Line caps of float lines (the port's FloatLineStyle); the shape verbs are
// the float layer's (ShapeVerb, graphics/float/float_drawing.h).
enum FPCTCap : int32_t { kCapQD = 0, kCapRound = 1, kCapButt = 2, kCapSquare = 3 };

// The writer's last written values, kept with the port (its recorder state
// holds a pointer to this block while a text picture is recorded).
struct FPCTRecordedState {
  RegionHandle clip;
  float penWidth, penHeight;
  int32_t lineCap;
  uint16_t fore[3], foreOpacity;
  uint16_t back[3], backOpacity;
  int16_t font;
  uint8_t face;
  float textSize, textAngle;
  Pattern penPattern, backPattern, fillPattern;
};

// The arguments of one line, as the drawing calls pass them.
struct FPCTArguments {
  float v[4] = {0, 0, 0, 0};  // coordinates, sizes, a rectangle (left, top, right, bottom)
  int32_t verb = 0;
  int32_t join = 0;
  int32_t cap = 0;
  float width = 0, miter = 0, angle = 0;
  uint16_t rgb[3] = {0, 0, 0};
  uint16_t opacity = 255;
  const Pattern* pattern = nullptr;
  const char* text = nullptr;  // a version, a font name or UTF-8 text
  bool flag = false;
  uint8_t face = 0;
  const FloatPathPoint* points = nullptr;
  int32_t pointCount = 0;
  RegionHandle clip = nullptr;
  int32_t width32 = 0, height32 = 0, mode = 0;  // OFFSCREEN
  GWorldPtr image = nullptr;
  int32_t unknownOpcode = 0;
};

// Opens a text picture in the current port and returns it.
Handle OpenFPCT(const FRect* frame);
void CloseFPCT();
// 0 without a picture in the current port; 1 otherwise (nothing is written
// when the picture is not a text picture of version 'A').
int16_t RecordFPCTOpcode(int16_t opcode, const FPCTArguments& arguments);
bool IsNotFPCT(Handle picture);
// Whether the current port records a text picture.
bool IsRecordingFPCT();
// The float layer's slot (GraphicsHostProcs::RecordFloatDrawing): a LINE,
// RECT or SHAPE line while the current port records a text picture.
bool RecordFloatDrawingFPCT(const FloatDrawingCall& call);

// Appending pieces to a picture.
void WriteFPCTOpcodeName(Handle picture, const char* name, int32_t count);
void WriteFPCTInt(Handle picture, int32_t value);
void WriteFPCTNumber(Handle picture, float value);
void WriteFPCTKeyword(Handle picture, int group, int32_t value);
void WriteFPCTString(Handle picture, const char* text, int32_t length);
void WriteFPCTPattern(Handle picture, const Pattern* pattern);
void WriteFPCTText(Handle picture, const char* bytes);
std::string FormatFPCTNumber(float value);

// The PackBits scheme with an end byte 0x80 ('ahfa'), and URL-safe base64
// without padding ('b64 '); the decoders stop at the end of their input.
Handle PackRunLength(const uint8_t* bytes, int32_t count, bool lineFeed);
Handle UnpackRunLength(const uint8_t* bytes, int32_t count, int64_t maxOutput);
Handle EncodeBase64Url(const uint8_t* bytes, int32_t count);
Handle DecodeBase64Url(const char* text, int32_t length);

// The draw-or-record step of a text run at the float pen: recorded as TEXT
// lines cut at control characters while the port records a text picture.
void DrawTextRunF(const void* text, int32_t offset, int32_t count, bool twoByte);
