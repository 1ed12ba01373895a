/*
 * Lets Unicode text carried in picture comments stand in for the 8-bit text that follows. A
 * matching comment is stored, and the next text draw in Unicode mode takes it, once. This works
 * along two routes that share the one store: the player's callbacks, used by
 * DrawPictureWithTextComments, and the port procedures TextCommentProc and UnicodeTextProc.
 * Nothing is stored while the port records a picture. The rest turns typed bytes into UTF-16,
 * remembering a lead byte between calls, and builds encoded strings from UTF-8.
 */
#include "pictures/picture_text_comments.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"

namespace {

struct StoredText {
  bool present = false;
  std::string utf8;
  int16_t angle = 0;
};
// There is a single slot: a second comment before a text draw replaces the first.
StoredText gStored;

// First half of a two-byte character, waiting for its second; 0 means none. The tick below tells
// its age.
uint8_t gLeadByte = 0;
uint32_t gLeadTick = 0;

// True for binary and text pictures alike, unlike IsRecordingPict.
bool Recording() {
  GraphicsPort* p = GetQDThePort();
  return p && p->PictureSlot;
}

bool IsGamlComment(int16_t kind, int32_t size, const uint8_t* bytes) {
  return kind == kUnicodeTextCommentKind && size >= 8 && bytes && std::memcmp(bytes, "Gaml", 4) == 0 &&
         bytes[4] == 1 && bytes[5] == 0;
}

// Call after IsGamlComment has accepted the bytes, since the 8-byte head is read unchecked. A
// comment of 20 bytes leaves 12 of text.
void Store(const uint8_t* bytes, int32_t size) {
  gStored.present = true;
  gStored.angle = static_cast<int16_t>(bytes[6] | bytes[7] << 8);
  gStored.utf8.assign(reinterpret_cast<const char*>(bytes + 8), static_cast<size_t>(size - 8));
}

// The interpreter's procedures for the playback.
bool BrowseComment(void*, int16_t kind, int16_t size, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!Recording() && IsGamlComment(kind, size, bytes)) {
    Store(bytes, size);
    return true;
  }
  return false;  // the interpreter's own handling goes on
}

void BrowseText(void* context, const char* text, int32_t length, int16_t font, int16_t face, int16_t mode, float x,
                float y, float size, float spaceExtra, float angle, const float* ratio, const float* colour,
                uint8_t symbolMapped) {
  if (gStored.present && !Recording() && IsUnicodeTextMode()) {
    // Copied out and cleared before drawing, so the text cannot be used twice. The comment's angle
    // replaces the one passed in.
    const std::string utf8 = gStored.utf8;
    const int16_t storedAngle = gStored.angle;
    gStored = StoredText{};
    DrawPictureTextProc(context, utf8.data(), static_cast<int32_t>(utf8.size()), font, face, mode, x, y, size,
                        spaceExtra, storedAngle, ratio, colour, symbolMapped);
    return;
  }
  DrawPictureTextProc(context, text, length, font, face, mode, x, y, size, spaceExtra, angle, ratio, colour,
                      symbolMapped);
}

}  // namespace

void DrawPictureWithTextComments(Handle picture, const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !picture || !rect) return;
  const float savedSize = port->TxSize;
  PlayPictureIntoPort(picture, rect, 0, BrowseComment, BrowseText);
  gStored = StoredText{};  // a text the picture did not use
  TextSize(std::trunc(savedSize));
}

void TextCommentProc(int16_t kind, int16_t size, Handle data) {
  // Null unless the handle really holds the stated number of bytes.
  const auto* bytes = data && *data && GetHandleSize(data) >= size ? reinterpret_cast<const uint8_t*>(*data) : nullptr;
  if (!Recording() && bytes && IsGamlComment(kind, size, bytes)) {
    Store(bytes, size);
    return;
  }
  if (Recording()) StdComment(kind, size, data);
}

void UnicodeTextProc(int16_t count, const void* text, Point numer, Point denom) {
  GraphicsPort* p = GetQDThePort();
  if (!p) return;
  // Without a stored text to use, the run is drawn as ordinary text. Past this point count and
  // text are ignored.
  if (Recording() || !gStored.present || !IsUnicodeTextMode()) {
    StdText(count, text, numer, denom);
    return;
  }
  const float s = std::trunc(p->TxSize);
  const float savedScale = GetTextScaleFactor();
  // Zero terms count as 1.
  const float nh = numer.h ? numer.h : 1, nv = numer.v ? numer.v : 1, dh = denom.h ? denom.h : 1, dv = denom.v ? denom.v : 1;
  // The size takes the vertical ratio and the scale what remains of the horizontal one. At 3/1
  // across and 2/1 down, size 12 becomes 24 and the scale grows by 1.5.
  SetTextScaleFactor(nh * dv * savedScale / (dh * nv));
  TextSize((s == 0 ? 12 : s) * nv / dv);
  const std::string utf8 = gStored.utf8;
  const int16_t angle = gStored.angle;
  gStored = StoredText{};
  DrawPortText(p, utf8.data(), 0, static_cast<int32_t>(utf8.size()), angle);
  TextSize(s);
  SetTextScaleFactor(savedScale);
}

bool HasStoredUnicodeText() { return gStored.present; }

uint16_t MacRomanCharToUnicode(uint8_t byte) {
  const char c = static_cast<char>(byte);
  int32_t n = 0;
  uint16_t* units = MacRomanToUtf16(&c, 0, 1, &n);
  const uint16_t unit = units && n > 0 ? units[0] : 0;
  ReleaseScratchBuffer(units);
  return unit;
}

// Returns 0 for a lead byte, meaning that nothing is ready yet. Bytes 130 and 160 give 0, then
// 0x3042.
uint16_t KeyByteToUnicode(uint8_t byte) {
  const uint32_t now = TickCount();
  // 60 ticks are about a second. The unsigned difference stays right when the counter wraps.
  if (gLeadByte && now - gLeadTick > 60) gLeadByte = 0;  // too old: dropped
  if (gLeadByte) {
    const char pair[2] = {static_cast<char>(gLeadByte), static_cast<char>(byte)};
    gLeadByte = 0;
    int32_t n = 0;
    uint16_t* units = ShiftJisToUtf16(pair, 0, 2, &n);
    const uint16_t unit = units && n > 0 ? units[0] : 0;
    ReleaseScratchBuffer(units);
    return unit;
  }
  // The Shift-JIS lead byte ranges; a byte in them is not read as MacRoman.
  if ((byte >= 129 && byte <= 159) || (byte >= 224 && byte <= 252)) {
    gLeadByte = byte;
    gLeadTick = now;
    return 0;
  }
  return MacRomanCharToUnicode(byte);
}

EncodedString* NewUnicodeStringFromCString(const char* text) {
  if (!text) return nullptr;
  int32_t n = 0;
  // The extra byte takes in the terminating zero, so "abc" passes 4 bytes and an empty text still
  // passes 1.
  uint16_t* units = Utf8ToUtf16(text, 0, static_cast<int32_t>(std::strlen(text)) + 1, &n);
  if (!units) return nullptr;
  EncodedString* out = NewUnicodeString(0, units, n);
  ReleaseScratchBuffer(units);
  return out;
}
