// Recording drawing into pictures. A port in integer mode records the binary
// opcode form ('Apc4': a classic version-2 picture whose operands are in
// native order, marked CA FE after the version opcode); a port in float mode
// records the text form (fpct_writer.h). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"

using PictureHandle = Handle;

constexpr int32_t kPictHeaderSize = 42;
// The internal opcode of a pen move: it writes nothing, and the next line
// is written with its start.
constexpr uint16_t PenMovedOpcode = 0x0AFE;
// Kept in the port's recorded-state bits with one bit per state opcode.
constexpr uint32_t PenMovedFlag = 1u << 31;

// Replaceable drawing procedures of a port; a null slot is the built-in one.
using QDTextProc = void (*)(int16_t count, const void* text, Point numer, Point denom);
using QDLineProc = void (*)(Point point);
using QDCommentProc = void (*)(int16_t kind, int16_t size, Handle data);
struct QDProcs {
  QDTextProc textProc;
  QDLineProc lineProc;
  void* rectProc;
  void* rRectProc;
  void* ovalProc;
  void* arcProc;
  void* polyProc;
  void* rgnProc;
  void* bitsProc;
  QDCommentProc commentProc;
  void* txMeasProc;
  void* getPicProc;
  void* putPicProc;
};

// Starts recording into the current port and returns the picture, or null.
PictureHandle OpenPicture(const Rect* frame);
void ClosePicture();
void KillPicture(PictureHandle picture);
// Appends an opcode and its operand; opcode 0 continues the last operand.
// Unchanged state opcodes are not written again.
void PutPicOpcode(uint16_t opcode, const void* data, int32_t length);
void PicComment(int16_t kind, int16_t size, Handle data);
void StdComment(int16_t kind, int16_t size, Handle data);
void StdText(int16_t count, const void* text, Point numer, Point denom);
void StdLine(Point point);
void SetStdProcs(QDProcs* procs);
void SetPortGrafProcs(GraphicsPort* port, QDProcs* procs);
QDProcs* GetPortGrafProcs(GraphicsPort* port);

// Whether the current port records into a binary picture.
bool IsRecordingPict();
