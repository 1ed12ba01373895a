/*
 * Writes a port's drawing as text lines into a growing handle, and holds the codecs for its packed
 * pixels. OpenFPCT puts the picture and a block of last written values in the port. From then on
 * line, rectangle, path, bitmap and text calls end in RecordFPCTOpcode, which lets WriteState
 * append the port settings that changed before it appends the drawing's own line. CloseFPCT writes
 * the end line and frees the block. Everything goes through the current port, so a step that
 * switches ports has to switch back before it records.
 */
#include "pictures/fpct_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/text_encoding.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"
#include "pictures/region_rects.h"

// The order must follow FPCTOpcode, because RecordFPCTOpcode and WriteState index this table with
// opcode values.
const char* const FPCTOpcodeNames[16] = {"END",   "VERS", "BBOX",  "CLIP",   "PNSIZE", "BRUSH",
                                         "BACKBRUSH", "FILLPAT", "LINECAP", "LINE", "RECT", "SHAPE",
                                         "TXFONT", "TEXT", "OFFSCREEN", "UNKNOWN"};

namespace {

// WriteFPCTKeyword searches by value and LookUpFPCTKeyword by name, so both must stay unique
// within a group, and a name must also be unique across groups.
constexpr FPCTKeyword kVerbs[] = {{"FRAME", 0}, {"CLOSED_FRAME", 5}, {"PAINT", 1}, {"ERASE", 2}, {"INVERT", 3}, {"FILL", 4}};
// The values are those of FPCTCap, with 2 for butt and 3 for square. DrawFloatPath numbers its
// caps differently (1 is square there), so the two must not be mixed.
constexpr FPCTKeyword kCaps[] = {{"CAP_QD", 0}, {"CAP_ROUND", 1}, {"CAP_SQUARE", 3}, {"CAP_BUTT", 2}};
constexpr FPCTKeyword kJoins[] = {{"JOIN_MITER", 0}, {"JOIN_BEVEL", 1}, {"JOIN_ROUND", 2}};
// The values are style bits, and bold with italic is the one combination that has a word. Bold
// with underline is 5, matches nothing here and is written as the number 5.
constexpr FPCTKeyword kStyles[] = {{"NORMAL", 0}, {"BOLD", 1},     {"ITALIC", 2},    {"UNDERLINE", 4},
                                   {"OUTLINE", 8}, {"SHADOW", 16}, {"BOLDITALIC", 3}};
constexpr FPCTKeyword kBooleans[] = {{"TRUE", 1}, {"FALSE", 0}};

constexpr FourCharTag kFpctTag = MakeTag("fpct");

void Append(Handle h, const void* bytes, size_t count) {
  if (h && count) AppendToHandle(bytes, h, static_cast<int32_t>(count));
}
void Append(Handle h, const std::string& s) { Append(h, s.data(), s.size()); }

// The port keeps the block's address as plain bytes, so it is copied out and in with memcpy rather
// than through a cast pointer. The result is null after CloseFPCT has cleared it.
FPCTRecordedState* StateOf(GraphicsPort* port) {
  FPCTRecordedState* state;
  std::memcpy(&state, port->pictureRecorder.bytes, sizeof state);
  return state;
}
void SetStateOf(GraphicsPort* port, FPCTRecordedState* state) {
  std::memcpy(port->pictureRecorder.bytes, &state, sizeof state);
}

bool SamePattern(const Pattern& a, const Pattern& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool IsSolidBlack(const Pattern& p) {
  for (uint8_t b : p.pat)
    if (b != 0xFF) return false;
  return true;
}

// Compares the region data byte for byte, with the sizes checked first so that memcmp stays inside
// both handles. If either region is missing, they match only when the handles themselves are
// equal.
bool SameRegion(RegionHandle a, RegionHandle b) {
  if (!a || !b || !*a || !*b) return a == b;
  const int32_t size = GetHandleSize(reinterpret_cast<Handle>(a));
  return size == GetHandleSize(reinterpret_cast<Handle>(b)) && std::memcmp(*a, *b, static_cast<size_t>(size)) == 0;
}

void WriteRect(Handle h, float l, float t, float r, float b) {
  WriteFPCTNumber(h, l), WriteFPCTNumber(h, t), WriteFPCTNumber(h, r), WriteFPCTNumber(h, b);
}

void WriteLineEnd(Handle h) { Append(h, "\r\n", 2); }

// The clip region's bounds, then one rectangle per span between two rows.
std::vector<Rect> ClipRectangles(RegionHandle region) {
  std::vector<Rect> out;
  RegionRows rows{};
  // An unreadable region gives an empty list, and the CLIP line then has the ClipFloat number as
  // its single argument.
  if (!ReadRegionRows(region, &rows)) return out;
  out.push_back(rows.bounds);
  if (!rows.isRect) {
    const std::vector<Rect> spans = RegionRectangles(region);
    out.insert(out.end(), spans.begin(), spans.end());
  }
  return out;
}

// Appends the settings that differ from the last written ones, then stores them in the block so
// that the next drawing with the same settings adds nothing. Kind 1 is a shape and kind 2 is text
// or an offscreen; clip and brush are checked for both. A setting skipped here keeps its old
// stored value, so its change is still noticed by a later drawing that needs it.
void WriteState(GraphicsPort* p, FPCTRecordedState* s, int kind, int32_t verb) {
  Handle h = p->PictureSlot;
  // 1. the clip
  if (p->ClipRgn && !SameRegion(p->ClipRgn, s->clip)) {
    const std::vector<Rect> rects = ClipRectangles(p->ClipRgn);
    // Four numbers per rectangle and one for ClipFloat: a rectangular clip gives 5, and a clip of
    // three spans gives 4 * 4 + 1 = 17, since the bounds come first.
    WriteFPCTOpcodeName(h, "CLIP", static_cast<int32_t>(4 * rects.size() + 1));
    WriteFPCTNumber(h, p->ClipFloat);
    for (size_t i = 0; i < rects.size(); ++i) {
      // CR LF and 13 blanks make 15 bytes; the count must follow the literal when the indentation
      // changes.
      if (i > 0) Append(h, "\r\n             ", 15);
      WriteRect(h, rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    }
    WriteLineEnd(h);
    // The copy is made on first use. If NewRgn fails, the stored clip stays null and the clip is
    // written again with the next drawing.
    if (!s->clip) s->clip = NewRgn();
    if (s->clip) CopyRgn(p->ClipRgn, s->clip);
  }
  // 2. the brush
  const uint16_t fore[3] = {p->RGBFgColor.red, p->RGBFgColor.green, p->RGBFgColor.blue};
  // Kept in a variable because the test decides both whether a BRUSH line is needed and whether it
  // carries the pattern. A mere colour change writes an empty pattern string, which means
  // unchanged.
  const bool penPatternChanged = !SamePattern(p->PnPat, s->penPattern);
  if (std::memcmp(fore, s->fore, sizeof fore) != 0 || p->FgAlpha != s->foreOpacity || penPatternChanged) {
    WriteFPCTOpcodeName(h, "BRUSH", 5);
    for (uint16_t c : fore) WriteFPCTInt(h, c);
    WriteFPCTInt(h, p->FgAlpha);
    WriteFPCTPattern(h, penPatternChanged ? &p->PnPat : nullptr);
    WriteLineEnd(h);
    std::memcpy(s->fore, fore, sizeof fore);
    s->foreOpacity = p->FgAlpha;
    s->penPattern = p->PnPat;
  }
  if (kind == 1) {  // shapes
    const uint16_t back[3] = {p->RGBBkColor.red, p->RGBBkColor.green, p->RGBBkColor.blue};
    const bool backPatternChanged = !SamePattern(p->BkPat, s->backPattern);
    // The back colour is written for an erase or when the pen pattern has clear bits. For other
    // shapes a change is left pending in the stored values.
    if ((verb == kVerbEraseShape || !IsSolidBlack(p->PnPat)) &&
        (std::memcmp(back, s->back, sizeof back) != 0 || p->BkAlpha != s->backOpacity || backPatternChanged)) {
      WriteFPCTOpcodeName(h, "BACKBRUSH", 5);
      for (uint16_t c : back) WriteFPCTInt(h, c);
      WriteFPCTInt(h, p->BkAlpha);
      WriteFPCTPattern(h, backPatternChanged ? &p->BkPat : nullptr);
      WriteLineEnd(h);
      std::memcpy(s->back, back, sizeof back);
      s->backOpacity = p->BkAlpha;
      s->backPattern = p->BkPat;
    }
    if (verb == kVerbFillShape && !SamePattern(p->FillPat, s->fillPattern)) {
      WriteFPCTOpcodeName(h, FPCTOpcodeNames[kFpctFillPattern], 1);
      WriteFPCTPattern(h, &p->FillPat);
      WriteLineEnd(h);
      s->fillPattern = p->FillPat;
    }
    // The stored size starts at -1, so the first shape writes a PNSIZE line even for a pen of size
    // 0.
    if (p->PnSizeF[0] != s->penWidth || p->PnSizeF[1] != s->penHeight) {
      WriteFPCTOpcodeName(h, "PNSIZE", 2);
      WriteFPCTNumber(h, p->PnSizeF[0]);
      WriteFPCTNumber(h, p->PnSizeF[1]);
      WriteLineEnd(h);
      s->penWidth = p->PnSizeF[0];
      s->penHeight = p->PnSizeF[1];
    }
    if (static_cast<int32_t>(p->FloatLineStyle) != s->lineCap) {
      WriteFPCTOpcodeName(h, "LINECAP", 1);
      WriteFPCTKeyword(h, kGroupCaps, static_cast<int32_t>(p->FloatLineStyle));
      WriteLineEnd(h);
      s->lineCap = static_cast<int32_t>(p->FloatLineStyle);
    }
  }
  if (kind == 2) {  // text
    if (p->TxSize != s->textSize || p->TxFont != s->font || p->TxAngle != s->textAngle || p->TxFace != s->face) {
      WriteFPCTOpcodeName(h, "TXFONT", 4);
      const char* name = GetFontNameById(p->TxFont);
      // A font without a name is written as an empty string, which keeps the count of four
      // arguments true.
      WriteFPCTString(h, name ? name : "", -1);
      WriteFPCTNumber(h, p->TxSize);
      WriteFPCTKeyword(h, kGroupStyles, p->TxFace);
      WriteFPCTNumber(h, p->TxAngle);
      WriteLineEnd(h);
      s->textSize = p->TxSize;
      s->font = p->TxFont;
      s->textAngle = p->TxAngle;
      s->face = p->TxFace;
    }
  }
}

int FoldAscii(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

const FPCTKeywordList FPCTKeywords[5] = {{kVerbs, 6}, {kCaps, 4}, {kJoins, 3}, {kStyles, 7}, {kBooleans, 2}};

// Searches the groups in order and returns the first full match. Only the letters a to z of the
// input are folded, so the table's words must be upper case. FRAME, NORMAL and others have the
// value 0 themselves, so a result of 0 does not tell them from an unknown word.
int32_t LookUpFPCTKeyword(const char* word) {
  if (!word) return 0;
  for (const FPCTKeywordList& group : FPCTKeywords)
    for (int32_t i = 0; i < group.count; ++i) {
      const char* a = word;
      const char* b = group.words[i].name;
      while (*a && *b && FoldAscii(static_cast<unsigned char>(*a)) == *b) ++a, ++b;
      // Both words must end together; otherwise BOLD would match the start of BOLDITALIC.
      if (!*a && !*b) return group.words[i].value;
    }
  return 0;
}

// Rounds to three decimals and then strips: 12.5 goes from "12.500" to "12.5", and 100 from
// "100.000" to "100".
std::string FormatFPCTNumber(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.03f", static_cast<double>(value));
  std::string s = text;
  // Zeros are stripped only behind a point, and the loop stops at the point itself, so the zeros
  // of 100 survive. Text without a point, such as an infinity, stays as it is.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// The count is the number of arguments the caller is about to write. It is not checked against
// them, so the two must be changed together.
void WriteFPCTOpcodeName(Handle picture, const char* name, int32_t count) {
  Append(picture, std::string(name) + " " + std::to_string(count) + " \t");
}
void WriteFPCTInt(Handle picture, int32_t value) { Append(picture, std::to_string(value) + " "); }
void WriteFPCTNumber(Handle picture, float value) { Append(picture, FormatFPCTNumber(value) + " "); }

// Writes the first word of the group that has this value. A value without a word is written as an
// integer, so nothing is lost and the argument count stays right.
void WriteFPCTKeyword(Handle picture, int group, int32_t value) {
  const FPCTKeywordList& list = FPCTKeywords[group];
  for (int32_t i = 0; i < list.count; ++i)
    if (list.words[i].value == value) {
      Append(picture, std::string(list.words[i].name) + " ");
      return;
    }
  WriteFPCTInt(picture, value);
}

// A negative length means the text ends at its zero byte, and a null text gives an empty pair of
// quotes. Quotes and backslashes get a backslash in front, so a"b becomes "a\"b".
void WriteFPCTString(Handle picture, const char* text, int32_t length) {
  std::string s = "\"";
  const size_t n = text ? (length < 0 ? std::strlen(text) : static_cast<size_t>(length)) : 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '"' || text[i] == '\\') s += '\\';
    s += text[i];
  }
  s += "\" ";
  Append(picture, s);
}

// Null writes the empty string that stands for an unchanged pattern. Otherwise each byte gives two
// digits, high half first, so 0xA5 becomes A5.
void WriteFPCTPattern(Handle picture, const Pattern* pattern) {
  std::string s = "\"";
  if (pattern) {
    static const char kHex[] = "0123456789ABCDEF";
    for (uint8_t b : pattern->pat) s += kHex[b >> 4], s += kHex[b & 15];
  }
  s += "\" ";
  Append(picture, s);
}

void WriteFPCTText(Handle picture, const char* bytes) {
  if (bytes) Append(picture, bytes, std::strlen(bytes));
}

// Requires five bytes so that the version letter can be read at index 4 afterwards. The letter
// itself is tested in RecordFPCTOpcode, not here.
bool IsNotFPCT(Handle picture) {
  return !picture || !*picture || GetHandleSize(picture) < 5 || std::memcmp(*picture, "FPCT", 4) != 0;
}

bool IsRecordingFPCT() {
  GraphicsPort* p = GetQDThePort();
  return p && p->PictureSlot && !IsNotFPCT(p->PictureSlot);
}

// A transfer into a text picture: the source's pixels in an offscreen of
// the source rectangle's size, recorded as OFFSCREEN.
void RecordBitsFPCT(const FloatDrawingCall& call, FPCTArguments* a) {
  GraphicsPort* port = GetQDThePort();
  const Rect source = call.sourceRect;
  if (!port || !call.bits || EmptyRect(&source)) return;
  // The offscreen starts at 0,0, so a source of left 10, top 20, right 50, bottom 60 becomes a
  // frame of 0, 0, 40, 40.
  Rect frame = source;
  OffsetRect(&frame, static_cast<int16_t>(-source.left), static_cast<int16_t>(-source.top));
  GraphicsPort* sourcePort = IsBitMapInPortBuffer(call.bits) ? PortOfBitMapHeader(call.bits) : nullptr;
  GWorldPtr world = NewGWorldForRect(&frame, sourcePort);
  if (!world) return;
  EnableGWorldAlpha(world);
  SetGWorld(world);  // both copies draw into the current port
  // A source with alpha is copied over a cleared buffer by the call that takes the source port
  // itself; other sources go through CopyBits over a filled one.
  if (sourcePort && GWorldHasAlpha(sourcePort)) {
    FillGWorldRectRGBA(world, &frame, 0, 0, 0, 0, 2);
    CopyGWorldScaled(sourcePort, &source, &frame, false);
  } else {
    FillGWorldRectRGBA(world, &frame, 0, 0, 0, 100, 2);
    CopyBits(call.bits, GetPortBitMapForCopyBits(world), &source, &frame, 0, nullptr);
  }
  // The picture hangs on the original port, and RecordFPCTOpcode looks it up in the current port,
  // so this must come before the recording.
  SetGWorld(port);
  a->image = world;
  a->mode = call.verb;
  RecordFPCTOpcode(kFpctOffscreen, *a);
  // The recording has already turned the pixels into text, so the offscreen is no longer needed.
  DisposeGWorld(world);
}

// Returns true for a call made while recording even if no line came of it, as with an empty source
// rectangle. The path's points are borrowed from the call and are read before this returns.
bool RecordFloatDrawingFPCT(const FloatDrawingCall& call) {
  if (!IsRecordingFPCT()) return false;
  FPCTArguments a;
  a.verb = call.verb;
  for (int i = 0; i < 4; ++i) a.v[i] = call.v[i];
  switch (call.kind) {
    case kFloatDrawLine: RecordFPCTOpcode(kFpctLine, a); break;
    case kFloatDrawRect: RecordFPCTOpcode(kFpctRect, a); break;
    case kFloatDrawPath:
      a.points = call.points;
      a.pointCount = call.count;
      a.join = call.join;
      a.width = call.width;
      a.miter = call.miter;
      RecordFPCTOpcode(kFpctShape, a);
      break;
    case kFloatDrawBits: RecordBitsFPCT(call, &a); break;
  }
  return true;
}

Handle OpenFPCT(const FRect* frame) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !frame) return nullptr;
  Handle picture = NewHandleTagged(0, kFpctTag);
  if (!picture) return nullptr;
  // Hidden only once the handle exists, so the failure returns above leave the pen alone.
  // CloseFPCT holds the matching ShowPen.
  HidePen();
  // The signature must be in the handle before the first line is recorded, since RecordFPCTOpcode
  // refuses a picture without it.
  Append(picture, "FPCTA\n", 6);
  // A block left from an earlier recording in this port is freed here, before its pointer is
  // overwritten.
  FPCTRecordedState* old = StateOf(p);
  if (old) {
    DisposeRgn(old->clip);
    delete old;
  }
  auto* s = new FPCTRecordedState{};
  // The starting size, cap and angle lie outside the usual values, so the first shape writes
  // PNSIZE and LINECAP and the first text writes TXFONT. The pen and fill patterns start solid
  // black and the back pattern empty, so a port with these patterns never has to spell them out.
  s->penWidth = -1.0f;
  s->foreOpacity = 65535;
  s->font = -1;
  s->textAngle = -361.0f;
  s->lineCap = -1;
  std::memset(&s->penPattern, 0xFF, 8);
  std::memset(&s->fillPattern, 0xFF, 8);
  std::memset(&s->backPattern, 0x00, 8);
  // The block and the picture must both be in the port before VERS and BBOX are recorded.
  SetStateOf(p, s);
  p->PictureSlot = picture;
  FPCTArguments version;
  version.text = "1.0.0";
  RecordFPCTOpcode(kFpctVers, version);
  FPCTArguments box;
  box.v[0] = frame->left, box.v[1] = frame->top, box.v[2] = frame->right, box.v[3] = frame->bottom;
  RecordFPCTOpcode(kFpctBbox, box);
  return picture;
}

// END goes first, while the port still has the picture and the block that recording needs. The
// picture handle is not disposed: it belongs to the caller that got it from OpenFPCT.
void CloseFPCT() {
  GraphicsPort* p = GetQDThePort();
  if (!p || !p->PictureSlot) return;
  RecordFPCTOpcode(kFpctEnd, FPCTArguments{});
  if (FPCTRecordedState* s = StateOf(p)) {
    DisposeRgn(s->clip);
    delete s;
    SetStateOf(p, nullptr);
  }
  p->PictureSlot = nullptr;
  ShowPen();
}

int16_t RecordFPCTOpcode(int16_t opcode, const FPCTArguments& a) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !p->PictureSlot) return 0;
  Handle h = p->PictureSlot;
  FPCTRecordedState* s = StateOf(p);
  if (IsNotFPCT(h) || (*h)[4] != 'A' || !s) return 1;
  // State lines have to precede the drawing they apply to. A line has no verb argument and is
  // treated as a frame; the remaining opcodes need no state.
  switch (opcode) {
    case kFpctLine: WriteState(p, s, 1, kVerbFrame); break;
    case kFpctRect: case kFpctShape: WriteState(p, s, 1, a.verb); break;
    case kFpctText: case kFpctOffscreen: WriteState(p, s, 2, 0); break;
    default: break;
  }
  switch (opcode) {
    case kFpctEnd: WriteFPCTOpcodeName(h, "END", 0); break;
    case kFpctVers:
      WriteFPCTOpcodeName(h, "VERS", 1);
      WriteFPCTString(h, a.text, -1);
      break;
    case kFpctBbox:
      WriteFPCTOpcodeName(h, "BBOX", 4);
      WriteRect(h, a.v[0], a.v[1], a.v[2], a.v[3]);
      break;
    case kFpctPenSize:
      WriteFPCTOpcodeName(h, "PNSIZE", 2);
      WriteFPCTNumber(h, a.v[0]);
      WriteFPCTNumber(h, a.v[1]);
      break;
    case kFpctBrush: case kFpctBackBrush:
      WriteFPCTOpcodeName(h, FPCTOpcodeNames[opcode], 5);
      for (uint16_t c : a.rgb) WriteFPCTInt(h, c);
      WriteFPCTInt(h, a.opacity);
      WriteFPCTPattern(h, a.pattern);
      break;
    case kFpctFillPattern:
      WriteFPCTOpcodeName(h, FPCTOpcodeNames[opcode], 1);
      WriteFPCTPattern(h, a.pattern);
      break;
    case kFpctLineCap:
      WriteFPCTOpcodeName(h, "LINECAP", 1);
      WriteFPCTKeyword(h, kGroupCaps, a.cap);
      break;
    case kFpctLine:
      WriteFPCTOpcodeName(h, "LINE", 4);
      WriteRect(h, a.v[0], a.v[1], a.v[2], a.v[3]);
      break;
    case kFpctRect:
      WriteFPCTOpcodeName(h, "RECT", 5);
      WriteFPCTKeyword(h, kGroupVerbs, a.verb);
      WriteRect(h, a.v[0], a.v[1], a.v[2], a.v[3]);
      break;
    case kFpctShape: {
      const int32_t n = a.points ? a.pointCount : 0;
      // Verb, width, join and miter limit are 4 arguments and a point adds 6, so two points give
      // 16. The texts between # signs are comments and do not count.
      WriteFPCTOpcodeName(h, "SHAPE", 6 * n + 4);
      WriteFPCTKeyword(h, kGroupVerbs, a.verb);
      WriteFPCTNumber(h, a.width);
      WriteFPCTText(h, "#LineWidth# ");
      WriteFPCTKeyword(h, kGroupJoins, a.join);
      WriteFPCTNumber(h, a.miter);
      WriteFPCTText(h, "#Mit Limit# ");
      for (int32_t i = 0; i < n; ++i) {
        const FloatPathPoint& q = a.points[i];
        Append(h, "\r\n         ", 11);
        WriteFPCTNumber(h, q.inX), WriteFPCTNumber(h, q.inY), Append(h, " ", 1);
        WriteFPCTNumber(h, q.x), WriteFPCTNumber(h, q.y), Append(h, " ", 1);
        WriteFPCTNumber(h, q.outX), WriteFPCTNumber(h, q.outY);
      }
      break;
    }
    case kFpctTextFont:
      WriteFPCTOpcodeName(h, "TXFONT", 4);
      WriteFPCTString(h, a.text, -1);
      WriteFPCTNumber(h, a.width);
      WriteFPCTKeyword(h, kGroupStyles, a.face);
      WriteFPCTNumber(h, a.angle);
      break;
    case kFpctText:
      WriteFPCTOpcodeName(h, "TEXT", 4);
      WriteFPCTNumber(h, a.v[0]);
      WriteFPCTNumber(h, a.v[1]);
      WriteFPCTString(h, a.text, -1);
      WriteFPCTKeyword(h, kGroupBooleans, a.flag ? 1 : 0);
      break;
    case kFpctOffscreen: {
      WriteFPCTOpcodeName(h, "OFFSCREEN", 8);
      const Image image = ReadImage(a.image);
      WriteFPCTInt(h, image.width);
      WriteFPCTInt(h, image.height);
      WriteRect(h, a.v[0], a.v[1], a.v[2], a.v[3]);
      WriteFPCTInt(h, a.mode);
      Append(h, "\r\n\t\t", 4);
      const size_t plane = image.pixels.size();
      // The pixels are split into planes of red, green, blue and alpha, so two pixels are stored
      // as RRGGBBAA. Equal neighbours within a plane form runs: the alpha plane of an image
      // without alpha is all 255 and shrinks to two bytes per 128 pixels.
      std::vector<uint8_t> planes(plane * 4);
      for (size_t i = 0; i < plane; ++i) {
        const Rgba& c = image.pixels[i];
        planes[i] = c.r, planes[plane + i] = c.g, planes[2 * plane + i] = c.b;
        planes[3 * plane + i] = image.alpha ? c.a : 255;
      }
      Handle packed = PackRunLength(planes.data(), static_cast<int32_t>(planes.size()), false);
      Handle text = packed ? EncodeBase64Url(reinterpret_cast<const uint8_t*>(*packed), GetHandleSize(packed)) : nullptr;
      // If packing or encoding fails, an empty string still fills the eighth argument.
      WriteFPCTString(h, text ? *text : "", -1);
      DisposeHandle(text);
      DisposeHandle(packed);
      break;
    }
    case kFpctClip: {
      // Written through the state: a clip line of the port's clip.
      return 1;
    }
    default:
      WriteFPCTOpcodeName(h, "UNKNOWN", 1);
      // A caller may pass the number of a foreign opcode in unknownOpcode; with 0 there, the
      // opcode argument is written instead.
      WriteFPCTInt(h, a.unknownOpcode ? a.unknownOpcode : opcode);
      WriteFPCTText(h, "#Unknown Opcode# ");
      break;
  }
  WriteLineEnd(h);
  return 1;
}

// Collects single bytes as literals and writes a run when at least two neighbours are equal. The
// bytes 5 5 5 9 become 254 5, 0 9 and the end byte 128. Null or empty input gives the end byte
// alone.
Handle PackRunLength(const uint8_t* bytes, int32_t count, bool lineFeed) {
  Handle out = NewHandleTagged(0, MakeTag("ahfa"));
  if (!out) return nullptr;
  std::vector<uint8_t> buffer;
  buffer.reserve(static_cast<size_t>(count > 0 ? count : 0) + static_cast<size_t>(count > 0 ? count : 0) / 128 + 2);
  std::vector<uint8_t> literal;
  auto flush = [&] {
    // A literal header holds the length minus one and stays below 128, so 130 literals are split
    // into 127 with 128 bytes and 1 with 2 bytes.
    for (size_t at = 0; at < literal.size(); at += 128) {
      const size_t n = std::min<size_t>(128, literal.size() - at);
      buffer.push_back(static_cast<uint8_t>(n - 1));
      buffer.insert(buffer.end(), literal.begin() + static_cast<long>(at), literal.begin() + static_cast<long>(at + n));
    }
    literal.clear();
  };
  for (int32_t i = 0; bytes && i < count;) {
    int32_t n = 1;
    while (i + n < count && n < 128 && bytes[i + n] == bytes[i]) ++n;
    if (n >= 2) {
      // Pending literals come before the run in the input, so they must be written first.
      flush();
      // Runs of 2 to 128 give headers 255 down to 129, which never collide with the end byte 128.
      buffer.push_back(static_cast<uint8_t>(1 - n));
      buffer.push_back(bytes[i]);
      i += n;
    } else {
      literal.push_back(bytes[i]);
      ++i;
    }
  }
  flush();
  buffer.push_back(0x80);
  if (lineFeed) buffer.push_back('\n');
  if (AppendToHandle(buffer.data(), out, static_cast<int32_t>(buffer.size())) != 0) {
    DisposeHandle(out);
    return nullptr;
  }
  return out;
}

// Stops at the end byte, at the end of the input or once maxOutput is reached. Empty output still
// returns a handle, of size 0.
Handle UnpackRunLength(const uint8_t* bytes, int32_t count, int64_t maxOutput) {
  Handle out = NewHandleTagged(0, MakeTag("ahfa"));
  if (!out) return nullptr;
  std::vector<uint8_t> buffer;
  for (int32_t i = 0; bytes && i < count && static_cast<int64_t>(buffer.size()) < maxOutput;) {
    const uint8_t header = bytes[i++];
    if (header == 128) break;
    if (header < 128) {
      // A literal cut off by the end of the input yields just the bytes that are there.
      const int32_t n = std::min<int32_t>(header + 1, count - i);
      buffer.insert(buffer.end(), bytes + i, bytes + i + n);
      i += n;
    } else {
      if (i >= count) break;
      // The inverse of 1 - n: header 254 repeats the next byte 257 - 254 = 3 times.
      buffer.insert(buffer.end(), static_cast<size_t>(257 - header), bytes[i++]);
    }
  }
  // The last piece may run past the limit, because the loop tests the size only between pieces.
  if (static_cast<int64_t>(buffer.size()) > maxOutput) buffer.resize(static_cast<size_t>(maxOutput));
  if (!buffer.empty() && AppendToHandle(buffer.data(), out, static_cast<int32_t>(buffer.size())) != 0) {
    DisposeHandle(out);
    return nullptr;
  }
  return out;
}

// Shifts bytes in and takes six bits at a time from the top. The byte 255 gives index 63, then its
// last two bits padded to 48, hence "_w". The handle includes the closing zero byte, so it can be
// read as a C string.
Handle EncodeBase64Url(const uint8_t* bytes, int32_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string s;
  uint32_t bits = 0;
  int held = 0;
  for (int32_t i = 0; bytes && i < count; ++i) {
    bits = (bits << 8) | bytes[i];
    held += 8;
    while (held >= 6) {
      s += kAlphabet[(bits >> (held - 6)) & 63];
      held -= 6;
    }
  }
  if (held > 0) s += kAlphabet[(bits << (6 - held)) & 63];
  Handle out = NewHandleTagged(static_cast<int32_t>(s.size() + 1), MakeTag("b64 "));
  if (!out) return nullptr;
  std::memcpy(*out, s.c_str(), s.size() + 1);
  return out;
}

Handle DecodeBase64Url(const char* text, int32_t length) {
  if (!text) return nullptr;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  // Six bits per character bound the output, and the extra byte keeps the size above 0. The
  // product is taken in 64 bits because length * 6 can exceed 32.
  Handle out = NewHandleTagged(static_cast<int32_t>(int64_t{length} * 6 / 8 + 1), MakeTag("b64 "));
  if (!out) return nullptr;
  auto* o = reinterpret_cast<uint8_t*>(*out);
  int32_t n = 0;
  uint32_t bits = 0;
  int held = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    int v;
    // Both the URL-safe and the standard signs for 62 and 63 are accepted. Other characters, line
    // breaks and = among them, are skipped without effect.
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-' || c == '+') v = 62;
    else if (c == '_' || c == '/') v = 63;
    else continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      o[n++] = static_cast<uint8_t>(bits >> (held - 8));
      held -= 8;
    }
  }
  // Cuts the handle to the bytes decoded. Fewer than eight leftover bits are padding and are
  // dropped, so "_w" gives back the single byte 255.
  SetHandleSize(out, n);
  return out;
}

void DrawTextRunF(const void* text, int32_t offset, int32_t count, bool twoByte) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !text || count <= 0 || offset < 0) return;
  const bool recording = p->PictureSlot && !IsNotFPCT(p->PictureSlot);
  int32_t length = 0;
  char* utf8 = nullptr;
  if (twoByte) {
    utf8 = Utf16ToUtf8(static_cast<const uint16_t*>(text), offset, count, &length);
  } else if (IsFontSymbolMapped(p->TxFont)) {
    utf8 = MacRomanToUtf8(static_cast<const char*>(text), offset, count, &length);
  } else if (GetInterfaceLanguage() == 5) {
    utf8 = ShiftJisToUtf8(static_cast<const char*>(text), offset, count, &length);
  } else {
    utf8 = BytesToUtf8WithBase(static_cast<const char*>(text), offset, count, &length,
                               IsFontSpecial(p->TxFont) ? 0xF000 : 0);
  }
  if (!utf8) return;
  // Control characters cut the run; each piece is drawn or written at the pen.
  int32_t start = 0;
  // Runs one step past the last byte so that the final piece is handled like one cut by a control
  // character. Bytes of multibyte UTF-8 characters are 128 or more, so a cut never falls inside
  // one; the unsigned cast is needed for that test.
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && static_cast<unsigned char>(utf8[i]) >= 32) continue;
    if (i > start) {
      const float width = MeasureUTF8TextWidth(utf8, start, i - start);
      if (recording) {
        std::string piece(utf8 + start, static_cast<size_t>(i - start));
        FPCTArguments a;
        a.v[0] = p->PnLocF[0], a.v[1] = p->PnLocF[1];
        a.text = piece.c_str();
        RecordFPCTOpcode(kFpctText, a);
        // Nothing is drawn while recording, so the pen is advanced by hand for the next piece. The
        // angle is in degrees and y grows downward: at 90 degrees a width of 40 moves the pen up
        // by 40.
        const double t = p->TxAngle * M_PI / 180.0;
        p->PnLocF[0] += static_cast<float>(std::cos(t) * width);
        if (p->TxAngle != 0) p->PnLocF[1] -= static_cast<float>(std::sin(t) * width);
      } else {
        // The text drawing moves the pen itself.
        DrawUTF8Text(utf8, start, i - start);
      }
    }
    start = i + 1;
  }
  ReleaseScratchBuffer(utf8);
}
