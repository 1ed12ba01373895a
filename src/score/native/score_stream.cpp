// The score stream. Index: state and upward calls; stream control; bytes;
// positions; handle streams; typed values and strings; FILE helpers.
#include "score/native/score_stream.h"

#include <cstring>

#include "foundation/files/folder_table.h"
#include "foundation/host/logs.h"
#include "foundation/codecs/lzw.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/text_to_utf8.h"
#include "score/score_host.h"
#include "score/score_resolution.h"

// Moves a score's bytes, big-endian, between callers and either a C file (optionally LZW-coded) or
// a growing memory handle, through one shared state, gStream. The typed and string calls are built
// on the byte calls, which pick file or handle by the stream's kind and record trouble in sticky
// flags instead of stopping the caller. A handle stream is begun on top of the current stream,
// whose state is pushed to the heap and popped afterwards, so a memory block can be coded in the
// middle of a file. CurrentFileVersion must be set before strings are read, since it decides how
// their bytes are filtered and converted.
uint16_t CurrentFileVersion = 0;

namespace {

constexpr uint32_t kNoStream = 0;
constexpr uint32_t kFileStream = 1;
constexpr uint32_t kHandleStream = 3;
// Slack added on each growth of a written handle, so that a run of single-byte writes resizes the
// block once in 32768 bytes and not at each byte.
constexpr int32_t kHandleGrowth = 32768;
constexpr uint16_t kVersionKeepsAllBytes = 2336;  // older files drop bytes 1..8 and are Mac Roman
constexpr int32_t kLongestPString = 32767;        // longer lengths read back as negative

// Everything that belongs to one open stream. Pushing and popping copy the struct whole, so a
// field added here is saved and restored with the rest.
struct ScoreStreamState {
  FILE* file;
  uint32_t kind;
  uint8_t writeFlag;
  uint8_t lzwFlag;
  uint8_t errorFlag;
  uint8_t readPastEnd;
  uint8_t corrupt;
  Handle block;
  // Has two meanings: the size of the data while a handle is read, but the room allocated so far
  // while one is written. The written length is then the position.
  int32_t limit;
  int32_t position;
  // The heap copy of the stream that was current before this one; the copies form a stack linked
  // through this field, null at the bottom.
  ScoreStreamState* saved;
};

ScoreStreamState gStream = {};

constexpr int32_t kMaxCaptures = 8;
// Kept outside gStream on purpose of scope: pushing or popping a stream leaves the captures open,
// so bytes read from a nested handle stream reach them too.
std::vector<uint8_t>* gCaptures[kMaxCaptures];
int32_t gCaptureDepth = 0;

void CaptureBytes(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < gCaptureDepth; ++i) gCaptures[i]->insert(gCaptures[i]->end(), bytes, bytes + count);
}

// Turns a decoder failure into the sticky corrupt flag. A read that returns no byte may be a plain
// end of data or damage, and only the decoder's own state tells them apart.
void NoteDecoderState() {
  if (LzwDecoderCorrupt() || LzwDecoderError() != noErr) gStream.corrupt = 1;
}

// Ends the coder of a file stream with LZW on.
void EndStreamLzw() {
  if (!gStream.lzwFlag || !gStream.file) return;
  if (gStream.writeFlag) {
    // The encoder may still hold bits not yet written, so this has to run before the file is
    // closed; a failure here counts as a failed write.
    if (LzwFlushEncoder(gStream.file)) gStream.errorFlag = 1;
  } else {
    // Asked before LzwClose, so that damage met by the last reads is not lost with the decoder.
    NoteDecoderState();
    LzwClose(gStream.file);
  }
  gStream.lzwFlag = 0;
}

void ClearStreamFlags() {
  gStream.errorFlag = 0;
  gStream.readPastEnd = 0;
  gStream.corrupt = 0;
}

// "wb" and "r+b" count as writing, "rb" as reading. The flag chooses between encoder and decoder
// when LZW is switched on, so a file opened for update is coded as a written one.
bool IsWriteMode(const char* mode) { return mode[0] == 'w' || (mode[0] == 'r' && std::strchr(mode, '+')); }

}  // namespace

// Files before 2336 hold Mac Roman text: converts it to UTF-8 in place, cut
// to the buffer at a character boundary.
void ConvertOldFileText(char* buffer, int32_t size) {
  // A separate buffer is needed because the text can grow: an accented letter is one byte in Mac
  // Roman but two in UTF-8, so converting in place would overwrite bytes not yet read. It has the
  // same size as the caller's buffer, so the copy back fits.
  char* converted = NewPtrTagged(size, MakeTag("iocu"));
  if (!converted) return;  // kept as read
  ResourceTextToUtf8(buffer, false, converted, static_cast<size_t>(size));
  std::memcpy(buffer, converted, std::strlen(converted) + 1);
  DisposePtrTagged(converted);
}

// The table is a local static, built on first use, so that it exists even when a static
// initialiser elsewhere installs its procedures early.
InstalledTable<ScoreStreamHostProcs>& ScoreStreamHostTable() {
  static InstalledTable<ScoreStreamHostProcs> table;
  return table;
}

// ---- Stream control ----

namespace {
// A file stream still open when another opens is a caller's fault: closed and reported.
void CloseForgottenFileStream() {
  if (gStream.kind == kFileStream && gStream.file) {
    EndStreamLzw();
    fclose(gStream.file);
    gStream.file = nullptr;
    ReportBigBadError("GamFiles", 4);
  }
}
}  // namespace

// A file stream left open is closed before the new path is tried, so it is gone even when this
// open fails.
bool OpenFileStream(const char* path, const char* mode) {
  ClearStreamFlags();
  CloseForgottenFileStream();
  gStream.kind = kFileStream;
  gStream.writeFlag = IsWriteMode(mode) ? 1 : 0;
  gStream.lzwFlag = 0;
  gStream.file = OpenFileConverted(path, mode);
  SetStreamLzw(false);
  return gStream.file != nullptr;
}

bool OpenFileStreamOn(FILE* file, bool write) {
  // Refused before anything is touched: with a null file the current stream stays as it was. On
  // success the stream owns the file, and CloseStream closes it.
  if (!file) return false;
  ClearStreamFlags();
  CloseForgottenFileStream();
  gStream.kind = kFileStream;
  gStream.writeFlag = write ? 1 : 0;
  gStream.lzwFlag = 0;
  gStream.file = file;
  SetStreamLzw(false);
  return true;
}

bool OpenBytesFileStream(const uint8_t* bytes, size_t size) {
  ClearStreamFlags();
  CloseForgottenFileStream();
  gStream.kind = kFileStream;
  gStream.writeFlag = 0;
  gStream.lzwFlag = 0;
  // An empty buffer is refused by fmemopen; one byte that is never read serves.
  static const uint8_t kNothing = 0;
  gStream.file = fmemopen(const_cast<uint8_t*>(size ? bytes : &kNothing), size ? size : 1, "rb");
  // Moves past the stand-by byte, so that the first read of an empty buffer meets the end of the
  // data and not a zero.
  if (gStream.file && !size) fseek(gStream.file, 0, SEEK_END);
  SetStreamLzw(false);
  return gStream.file != nullptr;
}

// Disposes the handle of a handle stream, unlike EndMemoryStream, which leaves it to the caller.
// It does not bring back a saved stream; that takes PopStreamState.
void CloseStream() {
  if (gStream.kind == kHandleStream) {
    if (gStream.block) DisposeHandle(gStream.block);
    gStream.block = nullptr;
  } else if (gStream.kind == kFileStream && gStream.file) {
    EndStreamLzw();
    fclose(gStream.file);
    gStream.file = nullptr;
  }
}

bool SetStreamLzw(bool on) {
  const bool previous = gStream.lzwFlag != 0;
  // Handle streams are not coded, so the request is ignored for them. Returning the previous flag
  // lets a caller switch coding for a section and then put it back.
  if (gStream.kind != kFileStream || on == previous) return previous;
  if (!on) {
    // Switching off finishes the coder but leaves the file open, so plain bytes can follow the
    // coded section.
    EndStreamLzw();
    return previous;
  }
  if (!gStream.file) return previous;
  if (gStream.writeFlag) {
    if (InitLzwEncoder() != noErr) {
      gStream.errorFlag = 1;  // no encoder: writes fail rather than go out uncoded
    }
  } else if (LzwOpen(gStream.file) == memFullErr) {
    gStream.corrupt = 1;
  }
  gStream.lzwFlag = 1;
  return previous;
}

bool IsStreamLzwOn() { return gStream.lzwFlag != 0; }

FILE* GetStreamFile() { return gStream.file; }

// ---- Bytes ----

int16_t StreamGetByte() {
  // The result is wider than a byte so that -1 stays distinct from the data byte 0xFF, which comes
  // back as 255.
  int16_t byte = -1;
  if (gStream.kind == kFileStream) {
    if (gStream.file) {
      if (gStream.lzwFlag) {
        byte = LzwReadByte(gStream.file);
        if (byte < 0) NoteDecoderState();
      } else {
        const int c = getc_unlocked(gStream.file);
        byte = c == EOF ? int16_t{-1} : static_cast<int16_t>(c);
      }
    }
  } else if (gStream.kind == kHandleStream) {
    if (gStream.block && (gStream.limit < 0 || gStream.position < gStream.limit))
      byte = static_cast<uint8_t>((*gStream.block)[gStream.position++]);
  }
  // All kinds of stream meet here, and a stream with nothing open also lands in the past-the-end
  // case. Only bytes really read are captured.
  if (byte < 0) {
    gStream.readPastEnd = 1;
  } else if (gCaptureDepth) {
    const uint8_t b = static_cast<uint8_t>(byte);
    CaptureBytes(&b, 1);
  }
  return byte;
}

bool BeginStreamCapture(std::vector<uint8_t>* into) {
  if (!into || gCaptureDepth >= kMaxCaptures) return false;
  gCaptures[gCaptureDepth++] = into;
  return true;
}

void EndStreamCapture() {
  if (gCaptureDepth > 0) --gCaptureDepth;
}

bool StreamPutByte(uint8_t byte) {
  if (gStream.kind == kFileStream) {
    // The error is sticky: after one failed byte no later byte is written, so the output ends at
    // the failure instead of going on with a gap in it.
    if (!gStream.file || gStream.errorFlag) {
      gStream.errorFlag = 1;
      return false;
    }
    if (gStream.lzwFlag) {
      if (LzwEncodeByte(byte, gStream.file)) gStream.errorFlag = 1;
    } else if (putc_unlocked(byte, gStream.file) == EOF) {
      gStream.errorFlag = 1;
    }
    return !gStream.errorFlag;
  }
  if (gStream.kind == kHandleStream && gStream.block) {
    // For example, with a limit of 32768 and a position set to 40000, the block grows to 72768;
    // growing from the limit alone would give 65536, and a position further out could still lie
    // beyond that.
    if (gStream.position >= gStream.limit) {
      // The position may have been set past the end: grow from whichever is further.
      const int32_t from = gStream.position > gStream.limit ? gStream.position : gStream.limit;
      if (from > INT32_MAX - kHandleGrowth) {
        gStream.errorFlag = 1;
        return false;
      }
      // Resizing can move the memory, so the store below goes through the handle again instead of
      // using a pointer kept from before.
      SetHandleSize(gStream.block, from + kHandleGrowth);
      if (MemError() != noErr) {
        gStream.errorFlag = 1;  // the handle cannot grow: nothing is stored
        return false;
      }
      gStream.limit = from + kHandleGrowth;
    }
    (*gStream.block)[gStream.position++] = static_cast<char>(byte);
    return !gStream.errorFlag;
  }
  return false;
}

// Bounded handle streams are copied in one block; other streams go byte by byte through
// StreamGetByte, which does its own capturing and flagging. Both paths give the same result: with
// 3 bytes left and 5 asked for, 3 real bytes and two 0xFF.
void StreamReadBytes(void* buffer, int32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (count <= 0) return;
  if (gStream.kind == kHandleStream && gStream.block && gStream.limit >= 0) {
    // SetStreamPosition may have put the position beyond the limit; that counts as nothing
    // available, not as a negative length.
    const int32_t available = gStream.limit > gStream.position ? gStream.limit - gStream.position : 0;
    const int32_t n = count < available ? count : available;
    if (n > 0) std::memcpy(out, *gStream.block + gStream.position, static_cast<size_t>(n));
    // The real bytes only: the 0xFF filling below is not part of the data and is kept out of the
    // captures.
    if (n > 0 && gCaptureDepth) CaptureBytes(out, n);
    gStream.position += n;
    if (n < count) {
      std::memset(out + n, 0xFF, static_cast<size_t>(count - n));
      gStream.readPastEnd = 1;
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(StreamGetByte());
}

// Reads the bytes instead of seeking, which works under LZW as well and lets open captures receive
// what is skipped.
void StreamSkipBytes(int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (StreamGetByte() < 0) break;
}

void StreamWriteZeros(int32_t count) {
  // Makes room once for the whole run. If that fails nothing is reported here; the byte writes try
  // again and set the error flag.
  ReserveStreamSpace(count);
  for (int32_t i = 0; i < count; ++i)
    if (!StreamPutByte(0)) break;
}

bool StreamWriteBytes(const void* buffer, int32_t count) {
  ReserveStreamSpace(count);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i)
    if (!StreamPutByte(in[i])) return false;
  return true;
}

bool StreamReadPastEnd() { return gStream.readPastEnd != 0; }

bool StreamDataCorrupt() { return gStream.corrupt != 0; }

bool StreamWriteFailed() { return gStream.errorFlag != 0; }

// ---- Positions ----

int32_t GetStreamPosition() {
  if (gStream.kind == kHandleStream) return gStream.position;
  if (gStream.kind == kFileStream && gStream.file) return static_cast<int32_t>(ftell(gStream.file));
  return 0;
}

void SetStreamPosition(int32_t offset) {
  if (gStream.kind == kHandleStream) {
    gStream.position = offset < 0 ? 0 : offset;
  } else if (gStream.kind == kFileStream && gStream.file) {
    fseek(gStream.file, offset, SEEK_SET);
  }
}

int32_t GetPosWrite() {
  // A position in the coded file cannot be matched to the bytes handed to the encoder, so asking
  // for it under LZW is treated as a program error.
  if (gStream.lzwFlag) Collapse("%s", "GetPosWrite : LZW on");
  return gStream.file ? static_cast<int32_t>(ftell(gStream.file)) : 0;
}

void SetPosEnd() {
  if (gStream.lzwFlag) Collapse("%s", "SetPosEnd : LZW on");
  if (gStream.file) fseek(gStream.file, 0, SEEK_END);
}

void UnGetCar(uint8_t byte) {
  if (gStream.lzwFlag) {
    Collapse("%s", "UnGetCar");
    return;
  }
  if (gStream.kind == kFileStream && gStream.file) ungetc(byte, gStream.file);
}

// A handle is at its end as soon as the last byte is taken. An uncoded file reports it only after
// a read has failed, as feof does: after reading exactly 10 bytes of a 10-byte file the answer is
// still false.
bool StreamAtEnd() {
  if (gStream.kind == kHandleStream) return gStream.position >= gStream.limit;
  if (gStream.kind == kFileStream) {
    if (!gStream.file) return true;
    if (gStream.lzwFlag) return LzwAtEnd(gStream.file);
    return feof(gStream.file) != 0;
  }
  return true;
}

// Finds a file's end by seeking there and back, so the position is unchanged afterwards: at 10 in
// a file of 100 bytes it gives 90.
int64_t StreamBytesLeft() {
  if (gStream.kind == kHandleStream) return gStream.limit > gStream.position ? gStream.limit - gStream.position : 0;
  if (gStream.kind != kFileStream || !gStream.file || gStream.lzwFlag) return -1;
  const long at = ftell(gStream.file);
  if (at < 0 || fseek(gStream.file, 0, SEEK_END) != 0) return -1;
  const long end = ftell(gStream.file);
  fseek(gStream.file, at, SEEK_SET);
  return end > at ? end - at : 0;
}

int64_t StreamSizeFromStart() {
  if (gStream.kind == kHandleStream) {
    // While writing, the limit is the allocated room with its slack, not the size of any data, so
    // there is no answer to give.
    if (gStream.writeFlag) return -1;
    gStream.position = 0;
    return gStream.limit;
  }
  if (gStream.kind != kFileStream || !gStream.file || gStream.lzwFlag) return -1;
  if (fseeko(gStream.file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(gStream.file);
  if (fseeko(gStream.file, 0, SEEK_SET) != 0) return -1;
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

// ---- Handle streams ----

bool PushStreamState() {
  auto* copy = reinterpret_cast<ScoreStreamState*>(NewPtrTagged(sizeof(ScoreStreamState), MakeTag("iocu")));
  if (!copy) return false;
  *copy = gStream;
  copy->saved = gStream.saved;
  gStream.saved = copy;
  return true;
}

bool BeginHandleStreamWrite(Handle handle) {
  if (!PushStreamState()) return false;
  gStream.kind = kHandleStream;
  gStream.file = nullptr;
  gStream.writeFlag = 1;
  gStream.lzwFlag = 0;
  ClearStreamFlags();
  gStream.block = handle;
  // Starts at zero whatever size the handle has, so the first write resizes it and old contents
  // are overwritten from the start.
  gStream.limit = 0;
  gStream.position = 0;
  return true;
}

void ReserveStreamSpace(int32_t count) {
  if (gStream.kind != kHandleStream || !gStream.writeFlag || !gStream.block || count <= 0) return;
  // Written as a subtraction because adding the three numbers first could overflow 32 bits.
  if (count > INT32_MAX - kHandleGrowth - gStream.position) return;  // the byte writes then fail
  if (gStream.position + count >= gStream.limit) {
    // From position 0 with 100 bytes to come, the limit becomes 32868: the bytes asked for plus
    // the usual slack.
    const int32_t limit = gStream.position + count + kHandleGrowth;
    SetHandleSize(gStream.block, limit);
    if (MemError() == noErr) gStream.limit = limit;
  }
}

int32_t EndMemoryStream() {
  // The length is the current position, not the furthest byte written, so a writer that went back
  // to fill in a value must return to the end first. A handle being read would be cut at the read
  // position here; PopStreamState leaves its size alone.
  const int32_t length = gStream.position;
  if (gStream.kind == kHandleStream && gStream.block) SetHandleSize(gStream.block, length);
  gStream.kind = kNoStream;
  gStream.block = nullptr;
  PopStreamState();
  return length;
}

bool BeginHandleStreamRead(Handle handle) {
  if (!PushStreamState()) return false;
  gStream.kind = kHandleStream;
  gStream.file = nullptr;
  gStream.writeFlag = 0;
  gStream.lzwFlag = 0;
  // The flags now describe the nested stream, and popping puts the outer ones back, so a caller
  // must ask about reading past the end or a failed write before it ends this stream.
  ClearStreamFlags();
  gStream.block = handle;
  gStream.position = 0;
  gStream.limit = GetHandleSize(handle);
  return true;
}

// Does nothing when no stream was saved. The current stream's file or handle is neither closed nor
// disposed here, so its owner must still hold it or have closed it.
void PopStreamState() {
  ScoreStreamState* top = gStream.saved;
  if (!top) return;
  gStream = *top;
  gStream.saved = top->saved;
  DisposePtrTagged(top);
}

// ---- Typed values and strings ----

int16_t ReadInt16BE() {
  uint8_t b[2];
  StreamReadBytes(b, 2);
  return static_cast<int16_t>((b[0] << 8) | b[1]);
}

uint32_t ReadUInt32BE() {
  uint8_t b[4];
  StreamReadBytes(b, 4);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

int32_t ReadInt32BE() { return static_cast<int32_t>(ReadUInt32BE()); }

float ReadFloatBE() {
  const uint32_t bits = ReadUInt32BE();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void ReadRect16(Rect* rect) {
  rect->left = ReadInt16BE();
  rect->top = ReadInt16BE();
  rect->right = ReadInt16BE();
  rect->bottom = ReadInt16BE();
}

void ReadRect32(Rect32* rect) {
  rect->left = ReadInt32BE();
  rect->top = ReadInt32BE();
  rect->right = ReadInt32BE();
  rect->bottom = ReadInt32BE();
}

// Returns 1 even when the bytes could not be written, as the other typed writers do; failures are
// gathered in the stream's error flag, to be checked once after a run of writes.
int16_t WriteInt16BE(int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  StreamWriteBytes(b, 2);
  return 1;
}

int16_t WriteInt32BE(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  StreamWriteBytes(b, 4);
  return 1;
}

int16_t WriteFloatBE(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return WriteInt32BE(bits);
}

int16_t WriteRect16(const Rect* rect) {
  WriteInt16BE(rect->left);
  WriteInt16BE(rect->top);
  WriteInt16BE(rect->right);
  WriteInt16BE(rect->bottom);
  return 1;
}

bool ReadPString(char* buffer, int32_t size) {
  int32_t length = static_cast<uint8_t>(StreamGetByte());
  // 255 announces the 16-bit length. At the end of the data StreamGetByte gives -1, which becomes
  // 255, the length then reads as -1, and the string is refused.
  if (length == 255) length = ReadInt16BE();
  if (length < 0) {
    if (buffer && size > 0) buffer[0] = 0;
    return false;
  }
  if (!buffer || size <= 0) {
    // Without a buffer the text is still consumed, so that the next value is read from the right
    // place.
    StreamSkipBytes(length);
    return true;
  }
  // With a size of 10 and a stored length of 20, 9 bytes are kept, 11 skipped, and the terminator
  // goes to index 9. Skipping the rest keeps the stream aligned with the next value.
  const int32_t keep = length < size - 1 ? length : size - 1;
  StreamReadBytes(buffer, keep);
  StreamSkipBytes(length - keep);
  int32_t out = keep;
  if (CurrentFileVersion < kVersionKeepsAllBytes) {
    // Compacts in place: out does not run ahead of i, so no byte is overwritten before it is read.
    // Zero bytes and those from 9 up stay.
    out = 0;
    for (int32_t i = 0; i < keep; ++i) {
      const uint8_t byte = static_cast<uint8_t>(buffer[i]);
      if (byte < 1 || byte > 8) buffer[out++] = static_cast<char>(byte);
    }
  }
  buffer[out] = 0;
  return true;
}

int16_t WritePString(const char* text) {
  size_t length = text ? strlen(text) : 0;
  if (length > static_cast<size_t>(kLongestPString)) length = kLongestPString;
  // A length of 254 takes one byte; 255 is written as 255, 0, 255, because the single byte 255 is
  // the marker ReadPString looks for.
  if (length < 255) {
    StreamPutByte(static_cast<uint8_t>(length));
  } else {
    StreamPutByte(255);
    WriteInt16BE(static_cast<int16_t>(length));
  }
  StreamWriteBytes(text, static_cast<int32_t>(length));
  return 1;
}

// A styled string goes through three layers above the score model:
//  1. text (NormalizeStyledString) rebuilds it from its style record, at 72 dpi;
//  2. while it does, the graphics font lookup (through SetFontNotFoundHook)
//     calls ReportStyleFontSubstitution here for every font it lacks;
//  3. which hands the font on to the engraving's font lists (ParseCharsetList).
// The hook is set only for the rebuild and the resolution put back after it.
bool ReadTextString(char* buffer, int32_t size) {
  if (!ReadPString(buffer, size)) return false;
  if (!buffer || size <= 0) return true;
  if (CurrentFileVersion >= kVersionKeepsAllBytes) {
    const ScoreStreamHostProcs& host = ScoreStreamHost();
    // A first byte of 1 marks a styled string. Older files cannot reach this with one, since
    // ReadPString has already dropped their bytes 1 to 8.
    if (buffer[0] == 1 && host.NormalizeStyledString) {
      const int16_t resolution = GetResolution();
      SetResolution(72);
      if (host.SetFontNotFoundHook) host.SetFontNotFoundHook(ReportStyleFontSubstitution);
      char* rebuilt = NewPtrTagged(size, MakeTag("iocu"));
      // When the scratch block could not be allocated or the rebuild declines, ok is false and the
      // text stays as read; the hook and the resolution are put back on that path too.
      const bool ok = rebuilt && host.NormalizeStyledString(buffer, rebuilt, size);
      if (host.SetFontNotFoundHook) host.SetFontNotFoundHook(nullptr);
      SetResolution(resolution);
      if (ok) {
        // Guarantees a terminator inside the block, so the length measured next fits the caller's
        // buffer of the same size.
        rebuilt[size - 1] = 0;
        std::memcpy(buffer, rebuilt, strlen(rebuilt) + 1);
      }
      if (rebuilt) DisposePtrTagged(rebuilt);
    }
  } else {
    ConvertOldFileText(buffer, size);
  }
  return true;
}

void ReportStyleFontSubstitution(const char* name, char* substitute, int16_t, int16_t substituted) {
  auto parse = ScoreStreamHost().ParseCharsetList;
  if (!parse || !name) return;
  if (substituted) {
    char text[512];
    // A font A replaced by B is passed on as "A=>B"; a pair too long for the buffer is cut, still
    // terminated.
    snprintf(text, sizeof text, "%s=>%s", name, substitute ? substitute : "");
    parse(text, 1);
  } else {
    parse(name, 0);
  }
}

void SwapInt16(int16_t& a, int16_t& b) {
  const int16_t t = a;
  a = b;
  b = t;
}

void SwapInt32(int32_t& a, int32_t& b) {
  const int32_t t = a;
  a = b;
  b = t;
}

// ---- FILE helpers ----

size_t FReadInt32BE(int32_t* value, FILE* file) {
  uint8_t b[4];
  const size_t n = fread(b, 4, 1, file);
  // The count is of whole values, 1 or 0, not bytes; on a short read the caller's value is left
  // untouched.
  if (n == 1) *value = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
  return n;
}

size_t FReadInt16BE(int16_t* value, FILE* file) {
  uint8_t b[2];
  const size_t n = fread(b, 2, 1, file);
  if (n == 1) *value = static_cast<int16_t>((b[0] << 8) | b[1]);
  return n;
}

size_t FWriteInt32BE(int32_t value, FILE* file) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  return fwrite(b, 4, 1, file);
}

size_t FWriteInt16BE(int16_t value, FILE* file) {
  const uint16_t v = static_cast<uint16_t>(value);
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return fwrite(b, 2, 1, file);
}

size_t FReadBytes(void* buffer, size_t count, FILE* file) { return fread(buffer, 1, count, file); }

size_t FWriteBytes(const void* buffer, size_t count, FILE* file) { return fwrite(buffer, 1, count, file); }

bool FileReadable(const char* path) {
  FILE* f = OpenFileConverted(path, "r");
  if (!f) return false;
  fclose(f);
  return true;
}

bool WriteTextToFile(const char* path, const char* text, int32_t length, uint32_t sourceEncoding,
                     uint32_t targetEncoding) {
  FILE* f = OpenFileConverted(path, "wb");
  if (!f) return false;
  const OSErr error = WriteTextFileConverted(f, text, length, sourceEncoding, targetEncoding);
  // fclose comes first in the condition so that the file is closed even when the conversion
  // failed. Its result matters as well, because buffered text may only reach the disk, and fail,
  // at that moment.
  return (fclose(f) == 0) && error == noErr;
}

void SetFileTypeAndCreator(const char*, FourCharTag, FourCharTag) {}
