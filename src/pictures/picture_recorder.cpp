/*
 * Records drawing into a handle that grows opcode by opcode and hangs on the current port.
 * OpenPicture writes the header and attaches the picture, PutPicOpcode drops redundant state and
 * passes the rest to Append, and ClosePicture adds the end opcode, trims the handle and detaches
 * it. During recording the four bytes at offset 10 hold the length used so far; closing replaces
 * them with the version mark. Ports in float mode are handed to the text recorder instead. The
 * standard text, line and comment procedures, and the table that can replace them, are here too.
 */
#include "pictures/picture_recorder.h"

#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/regions/region.h"
#include "pictures/fpct_writer.h"

namespace {

// The recorder's own names for the two port fields it keeps: one flag per
// state opcode already written (with the pen-moved flag), and the flag set
// when the picture could not grow.
uint32_t& RecordedStateFlags(GraphicsPort* port) { return port->RecordedStateBits; }
// Once set, PutPicOpcode ignores further opcodes until the picture is closed or a new one is
// opened.
uint8_t& PictureOverflowFlag(GraphicsPort* port) { return port->RecordingFailed; }

constexpr FourCharTag kPictTag = MakeTag("Apc4");
// Spare room added at each resize, so that small opcodes do not each resize the handle.
// ClosePicture trims what is left.
constexpr int32_t kGrowthStep = 10000;

GraphicsPort* Port() { return GetQDThePort(); }

// These opcodes double as bit numbers in the recorded-state flags. They end at 15, well clear of
// PenMovedFlag at bit 31.
bool StateOpcode(uint16_t opcode) {
  switch (opcode) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x08: case 0x09: case 0x0D: case 0x0E: case 0x0F:
      return true;
    default:
      return false;
  }
}

// Whether the operand holds the port's current value of the state.
bool SameAsPort(const GraphicsPort* p, uint16_t opcode, const void* data, int32_t length) {
  auto same = [&](const void* value, int32_t size) { return length == size && std::memcmp(data, value, size) == 0; };
  switch (opcode) {
    case 0x02: return same(&p->BkPat, 8);
    case 0x03: return same(&p->TxFont, 2);
    case 0x04: return same(&p->TxFace, 1);
    case 0x05: return same(&p->TxMode, 2);
    case 0x06: return same(&p->SpExtra, 4);
    case 0x07: return same(&p->PnSize, 4);
    case 0x08: return same(&p->PnMode, 2);
    case 0x09: return same(&p->PnPat, 8);
    // The operand is a 16-bit integer and the port's size a float, so they are compared as
    // numbers. A port size of 10.5 matches no operand, and the opcode is written again.
    case 0x0D: {
      if (length != 2) return false;
      int16_t size;
      std::memcpy(&size, data, 2);
      return static_cast<float>(size) == p->TxSize;
    }
    case 0x0E: return same(&p->FgColor, 4);
    case 0x0F: return same(&p->BkColor, 4);
    default: return false;
  }
}

// Copied bytewise because offset 10 is not aligned for a 32-bit read.
int32_t RunningLength(Handle picture) {
  int32_t length;
  std::memcpy(&length, *picture + 10, 4);
  return length;
}

void SetRunningLength(Handle picture, int32_t length) { std::memcpy(*picture + 10, &length, 4); }

// Appends at the running length; false when the picture cannot grow.
bool Append(GraphicsPort* p, uint16_t opcode, const void* data, int32_t length) {
  Handle picture = p->PictureSlot;
  const int32_t running = RunningLength(picture);
  // Opcodes start at even offsets. With 45 bytes used, an opcode with 4 bytes of data starts at
  // 46, byte 45 becomes padding, and the new length is 52.
  const int32_t position = opcode != 0 && (running & 1) ? running + 1 : running;
  // Summed in 64 bits so that a huge length cannot wrap past the limit test.
  const int64_t end = int64_t{position} + length + (opcode != 0 ? 2 : 0);
  if (length < 0 || end > 0x7FFFFFFF - kGrowthStep) return false;
  if (end > GetHandleSize(picture)) {
    SetHandleSize(picture, static_cast<int32_t>(end + kGrowthStep));
    if (GetHandleSize(picture) < end) return false;
  }
  // Taken after the resize, which may have moved the block.
  auto* at = reinterpret_cast<uint8_t*>(*picture) + position;
  if (opcode != 0) {
    if (position != running) at[-1] = 0;
    at[0] = 0;
    at[1] = static_cast<uint8_t>(opcode);
    at += 2;
  }
  if (length > 0) std::memcpy(at, data, static_cast<size_t>(length));
  SetRunningLength(picture, static_cast<int32_t>(end));
  return true;
}

}  // namespace

bool IsRecordingPict() {
  GraphicsPort* p = Port();
  return p && p->PictureSlot && IsNotFPCT(p->PictureSlot);
}

PictureHandle OpenPicture(const Rect* frame) {
  GraphicsPort* p = Port();
  if (!p || !frame) return nullptr;
  if (p->IntegerCoordinatesFlag == 0) {
    const FRect f{static_cast<float>(frame->left), static_cast<float>(frame->top), static_cast<float>(frame->right),
                  static_cast<float>(frame->bottom)};
    return OpenFPCT(&f);
  }
  // Balanced by the ShowPen in ClosePicture, or by the one below if no handle can be had.
  HidePen();
  Handle picture = NewHandleClearTagged(kPictHeaderSize, kPictTag);
  if (!picture) {
    ShowPen();  // a failed opening leaves the pen as it was
    return nullptr;
  }
  auto* h = reinterpret_cast<uint8_t*>(*picture);
  const uint16_t size = kPictHeaderSize;
  std::memcpy(h, &size, 2);
  std::memcpy(h + 2, frame, 8);
  SetRunningLength(picture, kPictHeaderSize);
  h[14] = 0x0C;
  h[41] = 0x1E;
  // Attached before the colour and clip calls below, so that those can be recorded. The flags are
  // cleared first so that no state counts as already written.
  p->PictureSlot = picture;
  RecordedStateFlags(p) = 0;
  PictureOverflowFlag(p) = 0;
  // Playback starts from the port's background and clip.
  const RGBColor back = p->RGBBkColor;
  RGBBackColor(&back);
  RegionHandle clip = NewRgn();
  if (clip) {
    GetClip(clip);
    SetClip(clip);
    DisposeRgn(clip);
  }
  return picture;
}

// State opcodes are compared with the port's current fields, so callers must record a change
// before storing it in the port. Otherwise the new value looks unchanged and is dropped.
void PutPicOpcode(uint16_t opcode, const void* data, int32_t length) {
  GraphicsPort* p = Port();
  if (!p || !p->PictureSlot || PictureOverflowFlag(p) || !IsNotFPCT(p->PictureSlot)) return;
  if (length < 0 || (length > 0 && !data)) return;
  if (StateOpcode(opcode)) {
    const uint32_t bit = 1u << opcode;
    if ((RecordedStateFlags(p) & bit) && SameAsPort(p, opcode, data, length)) return;
    RecordedStateFlags(p) |= bit;
  }
  // Forgets that 0x0E was written, so the next one goes out even if FgColor has not changed. The
  // line below does the same for 0x0F and BkColor.
  if (opcode == 0x1A) RecordedStateFlags(p) &= ~(1u << 0x0E);
  if (opcode == 0x1B) RecordedStateFlags(p) &= ~(1u << 0x0F);
  // Handled before the range test, which would reject it. Several moves in a row leave the one
  // flag.
  if (opcode == PenMovedOpcode) {
    RecordedStateFlags(p) |= PenMovedFlag;
    return;
  }
  if (opcode > 0xFF) return;
  bool ok;
  if (opcode == 0x21 && (RecordedStateFlags(p) & PenMovedFlag)) {
    // After a move the line carries its start: Line, from the pen.
    RecordedStateFlags(p) &= ~PenMovedFlag;
    // The start is read from the port, so PnLoc must not have advanced yet. The line's own operand
    // follows as a continuation; later lines without a move are written as 0x21 with that operand
    // alone.
    ok = Append(p, 0x20, &p->PnLoc, sizeof p->PnLoc) && Append(p, 0, data, length);
  } else {
    ok = Append(p, opcode, data, length);
  }
  if (!ok) PictureOverflowFlag(p) = 1;
}

void ClosePicture() {
  GraphicsPort* p = Port();
  if (!p || !p->PictureSlot) return;
  if (!IsNotFPCT(p->PictureSlot)) {
    CloseFPCT();
    return;
  }
  Handle picture = p->PictureSlot;
  if (PictureOverflowFlag(p)) {
    // The drawing is dropped; the picture keeps its header.
    SetHandleSize(picture, 40);
    SetRunningLength(picture, 40);
    PictureOverflowFlag(p) = 0;
    // Detached while the alert is up, so that drawing in this port meanwhile is not recorded, then
    // attached again for the end opcode.
    p->PictureSlot = nullptr;
    ShowErrorAlert("Depassement de la taille maximale en pict");
    p->PictureSlot = picture;
  }
  ShowPen();
  Append(p, 0xFF, nullptr, 0);
  const int32_t length = RunningLength(picture);
  SetHandleSize(picture, length);
  // Just the low 16 bits fit the field: a length of 70000 is stored as 4464.
  const auto size = static_cast<uint16_t>(length & 0xFFFF);
  std::memcpy(*picture, &size, 2);
  static const uint8_t kVersion[4] = {0x00, 0x11, 0xCA, 0xFE};
  // Overwrites the running length, so it must follow the last Append and the last RunningLength.
  std::memcpy(*picture + 10, kVersion, 4);
  p->PictureSlot = nullptr;
  PictureOverflowFlag(p) = 0;
}

void KillPicture(PictureHandle picture) { DisposeHandle(picture); }

void StdComment(int16_t kind, int16_t size, Handle data) {
  if (!IsRecordingPict()) return;
  if (size <= 0 || !data) {
    PutPicOpcode(0xA0, &kind, 2);
    return;
  }
  const int16_t header[2] = {kind, size};
  const int32_t available = GetHandleSize(data);
  // A handle shorter than the stated size records nothing, as the copy would run past its end.
  if (available < size) return;
  PutPicOpcode(0xA1, header, 4);
  // The data continues the operand begun by the header. An odd size is padded when the next opcode
  // is appended.
  PutPicOpcode(0, *data, size);
}

void PicComment(int16_t kind, int16_t size, Handle data) {
  GraphicsPort* p = Port();
  // A comment procedure installed in the port takes the place of the recorder.
  if (p && p->GrafProcs) {
    auto* procs = static_cast<QDProcs*>(p->GrafProcs);
    if (procs->commentProc) {
      procs->commentProc(kind, size, data);
      return;
    }
  }
  StdComment(kind, size, data);
}

void StdText(int16_t count, const void* text, Point numer, Point denom) {
  GraphicsPort* p = Port();
  if (!p || !text || count <= 0) return;
  const float size = p->TxSize == 0 ? 12.0f : p->TxSize;
  const float oldScale = GetTextScaleFactor();
  const float savedSize = p->TxSize;
  // The vertical ratio goes into the size: 12 at 2/1 is drawn at 24.
  float newSize = denom.v != 0 ? static_cast<float>(numer.v) * size / denom.v : 1.0f;
  if (newSize == 0) newSize = 1;
  TextSize(newSize);
  const double across = double{static_cast<double>(denom.h)} * numer.v;
  // The rest of the horizontal ratio goes into the text scale. With 3/1 across and 2/1 down, the
  // size doubles and the scale is multiplied by 1.5. A zero term in the divisor leaves the scale
  // alone.
  if (across != 0) SetTextScaleRatio(static_cast<float>(double{static_cast<double>(numer.h)} * denom.v * oldScale / across));
  DrawPortText(p, static_cast<const char*>(text), 0, count, 0);
  TextSize(savedSize);
  SetTextScaleRatio(oldScale);
}

void StdLine(Point point) { LineTo(point.h, point.v); }

// Fills three slots and leaves the others as they are, so the caller has to set those.
void SetStdProcs(QDProcs* procs) {
  if (!procs) return;
  procs->textProc = StdText;
  procs->lineProc = StdLine;
  procs->commentProc = StdComment;
}

// The port keeps the pointer itself, so the table must outlive its use there.
void SetPortGrafProcs(GraphicsPort* port, QDProcs* procs) {
  if (port) port->GrafProcs = procs;
}

QDProcs* GetPortGrafProcs(GraphicsPort* port) { return port ? static_cast<QDProcs*>(port->GrafProcs) : nullptr; }
