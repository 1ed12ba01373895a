// Upward calls of the graphics core: the picture and theme layers install
// these at start-up. Every slot may be empty; the core then does the safe
// thing (nothing is recorded, no theme font, no theme dark support).
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct GraphicsPort;
struct CurvePoint;
struct PortBitMapHeader;

// One float drawing call of graphics/float/float_drawing.h, as a text picture
// records it.
enum FloatDrawingKind : int16_t { kFloatDrawLine = 0, kFloatDrawRect = 1, kFloatDrawPath = 2, kFloatDrawBits = 3 };
struct FloatDrawingCall {
  FloatDrawingKind kind = kFloatDrawLine;
  float v[4] = {0, 0, 0, 0};  // a line (x0, y0, x1, y1) or a rectangle (left, top, right, bottom)
  int32_t verb = 0;
  const CurvePoint* points = nullptr;  // a path
  // Bits: sourceRect of `bits` drawn into the rectangle v with mode `verb`.
  const PortBitMapHeader* bits = nullptr;
  Rect sourceRect{0, 0, 0, 0};
  int32_t count = 0;
  int32_t cap = 0, join = 0;
  float width = 0, miter = 0;
};

struct GraphicsHostProcs {
  // Appends an opcode and its data to the picture recorded in the current port.
  // Opcode 2814 comes with no data: the pen moved, so the next line is
  // recorded as a full line.
  void (*PutPicOpcode)(uint16_t opcode, const void* data, int32_t length) = nullptr;
  // Records a picture comment into the current port's picture.
  void (*PicComment)(int16_t kind, int32_t size, Handle data) = nullptr;
  // Appends a "TEXT" line to the text picture recorded in the current port.
  void (*RecordFPCTText)(const char* utf8, double x, double y) = nullptr;
  // Records a float drawing call into the text picture that the current port
  // records, and answers true; false when the port records none (the call is
  // then drawn).
  bool (*RecordFloatDrawing)(const FloatDrawingCall& call) = nullptr;
  // The theme's font for a kind (1 system font, 100 Japanese); 0 on success.
  int16_t (*GetThemeFont)(int16_t kind, char* name, int32_t nameSize, int16_t* size,
                          uint8_t* style) = nullptr;
  // Reads item 'tval' id of the current theme's collection; 0 when it exists.
  int16_t (*GetThemeValue)(int16_t id, int32_t* value) = nullptr;
  // True when the current theme is drawn by the native-look vector code.
  bool (*IsThemeDrawnByHand)() = nullptr;
  // Makes the theme's brush the current port's background (its picture, its
  // colour or the theme's default grey); empty: the appearance's plain
  // window colours (ThemeBrushColor).
  int16_t (*SetThemeBrush)(int16_t brush) = nullptr;
  // A new 32-bit world with alpha of an image file's bytes (any format the
  // picture layer reads), or null.
  GraphicsPort* (*ImageHandleToGWorld)(Handle image) = nullptr;
  // A new world of a picture's frame with the picture drawn into it, or null.
  GraphicsPort* (*PictureToGWorld)(Handle picture) = nullptr;
};

InstalledTable<GraphicsHostProcs>& GraphicsHostTable();
inline void InstallGraphicsHostProcs(const GraphicsHostProcs& procs) { GraphicsHostTable().Install(procs); }
inline void UninstallGraphicsHostProcs() { GraphicsHostTable().Uninstall(); }
inline const GraphicsHostProcs& GraphicsHost() { return GraphicsHostTable().Get(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedGraphicsHost : public InstalledTable<GraphicsHostProcs>::Scoped {
 public:
  explicit ScopedGraphicsHost(const GraphicsHostProcs& fake) : Scoped(GraphicsHostTable(), fake) {}
};
