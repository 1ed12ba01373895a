// The score stream: the one process-wide big-endian byte stream over a file
// (LZW-coded from a chosen point on, or not) or over a memory handle, with
// typed values and length-prefixed strings. Main thread only. Index:
//   stream control; bytes; positions; handle streams; typed values and strings;
//   big-endian values on a C FILE (not the stream) and three small file
//   utilities that go with them (FileReadable, WriteTextToFile,
//   SetFileTypeAndCreator);
//   calls up into the layers above (ScoreStreamHostProcs).
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/installed_table.h"
#include "foundation/rect32.h"
#include "foundation/types.h"

// The version of the native score file being read.
extern uint16_t CurrentFileVersion;

// ---- Stream control ----

// Opens a file by absolute path with a C mode ("rb", "wb", "r+b", ...); a
// fresh stream never codes. True when a file is open.
bool OpenFileStream(const char* path, const char* mode);
// The stream over a file already open (CloseStream closes it), for a writer
// that holds the file it made rather than naming it again.
bool OpenFileStreamOn(FILE* file, bool write);
// Reads the bytes (which must outlive the stream) as a file stream, so that
// LZW can be switched on as for a file.
bool OpenBytesFileStream(const uint8_t* bytes, size_t size);
void CloseStream();
// Switches LZW coding of a file stream on or off; returns the previous flag.
bool SetStreamLzw(bool on);
bool IsStreamLzwOn();
FILE* GetStreamFile();

// ---- Bytes ----

int16_t StreamGetByte();            // 0..255, or -1 at the end of the data
bool StreamPutByte(uint8_t byte);   // false once a write has failed
void StreamReadBytes(void* buffer, int32_t count);  // bytes past the end read as 0xFF
void StreamSkipBytes(int32_t count);                // stops at the end of the data
void StreamWriteZeros(int32_t count);
bool StreamWriteBytes(const void* buffer, int32_t count);

// Sticky until the stream is opened or begun again: a read asked for bytes
// past the end of the data.
bool StreamReadPastEnd();
// Sticky likewise: the LZW-coded data was damaged or could not be decoded
// (a corrupt code, a code cut short, no memory for the decoder).
bool StreamDataCorrupt();
// The error flag: a byte could not be written.
bool StreamWriteFailed();

// Copies every byte read from now on into the buffer as well, until the
// matching EndStreamCapture; captures nest (up to 8), each getting the
// bytes read while it is open. False (nothing captured) when too deep.
bool BeginStreamCapture(std::vector<uint8_t>* into);
void EndStreamCapture();

// ---- Positions ----

int32_t GetStreamPosition();
void SetStreamPosition(int32_t offset);
int32_t GetPosWrite();
void SetPosEnd();
void UnGetCar(uint8_t byte);
// At the end of the data: under LZW, when the decoder has no byte left.
bool StreamAtEnd();
// The bytes still to read, or -1 when the stream cannot tell (LZW-coded
// data, whose coded size says nothing of what it holds).
int64_t StreamBytesLeft();
// The whole file's size in 64 bits (a file past 2 GB is not taken for a
// small one), the stream left at its start; -1 when it cannot tell.
int64_t StreamSizeFromStart();

// ---- Handle streams ----

// Each Begin saves the current stream (false, and nothing changes, when it
// cannot); EndMemoryStream or PopStreamState brings it back.
bool PushStreamState();
bool BeginHandleStreamWrite(Handle handle);
// Makes room for count more bytes in a handle stream being written.
void ReserveStreamSpace(int32_t count);
// Trims the handle to the written length, which it returns; the caller
// keeps the handle.
int32_t EndMemoryStream();
bool BeginHandleStreamRead(Handle handle);
void PopStreamState();

// ---- Typed values, all big-endian ----

int16_t ReadInt16BE();
int32_t ReadInt32BE();
uint32_t ReadUInt32BE();
float ReadFloatBE();
void ReadRect16(Rect* rect);      // stored left, top, right, bottom
void ReadRect32(Rect32* rect);    // stored left, top, right, bottom
int16_t WriteInt16BE(int16_t value);
int16_t WriteInt32BE(int32_t value);
int16_t WriteFloatBE(float value);
int16_t WriteRect16(const Rect* rect);

// A length byte, or 255 and a 16-bit length, then the bytes. Keeps at most
// size - 1 bytes and always terminates; false for a negative length.
bool ReadPString(char* buffer, int32_t size);
int16_t WritePString(const char* text);
// ReadPString, then the text normalised (styled strings) or converted from
// Mac Roman to UTF-8 (files before 2336).
bool ReadTextString(char* buffer, int32_t size);

// Mac Roman text of files before 2336 to UTF-8 in place, cut to the buffer
// at a character boundary.
void ConvertOldFileText(char* buffer, int32_t size);

void SwapInt16(int16_t& a, int16_t& b);
void SwapInt32(int32_t& a, int32_t& b);

// ---- Big-endian values on a C FILE (not the stream); file utilities ----

size_t FReadInt32BE(int32_t* value, FILE* file);
size_t FReadInt16BE(int16_t* value, FILE* file);
size_t FWriteInt32BE(int32_t value, FILE* file);
size_t FWriteInt16BE(int16_t value, FILE* file);
size_t FReadBytes(void* buffer, size_t count, FILE* file);
size_t FWriteBytes(const void* buffer, size_t count, FILE* file);

bool FileReadable(const char* path);
// Creates the file ("wb") and writes the text converted from one encoding to
// another (UTF-8 and UTF-16 targets get their byte-order mark first); false
// when the file cannot be created or written.
bool WriteTextToFile(const char* path, const char* text, int32_t length, uint32_t sourceEncoding,
                     uint32_t targetEncoding);
// File type and creator codes do not exist on this platform: nothing to do.
void SetFileTypeAndCreator(const char* path, FourCharTag type, FourCharTag creator);

// ---- Calls up into the layers above ----

// The font-not-found hook: the very type of the graphics core's
// FontLookupHook (name, substitute name, font number, substitute found), so
// that its SetFontLookupHook fills SetFontNotFoundHook as it is.
using FontNotFoundProc = void (*)(const char* name, char* substitute, int16_t number, int16_t substituted);

struct ScoreStreamHostProcs {
  // Engraving: adds a missing font (flag 0) or a substitution "a=>b" (flag
  // 1) to its font lists. Empty: nothing is noted.
  void (*ParseCharsetList)(const char* text, int16_t flag) = nullptr;
  // Graphics: sets the font lookup's font-not-found hook (null clears it).
  // Empty: no substitution is reported.
  void (*SetFontNotFoundHook)(FontNotFoundProc hook) = nullptr;
  // Text: rebuilds a styled string (first byte 1) from its style record:
  // writes the rebuilt header and text, terminated, into out and returns
  // true; false keeps the text as read. Empty: kept as read.
  bool (*NormalizeStyledString)(const char* text, char* out, int32_t capacity) = nullptr;
};

InstalledTable<ScoreStreamHostProcs>& ScoreStreamHostTable();
inline void InstallScoreStreamHostProcs(const ScoreStreamHostProcs& procs) { ScoreStreamHostTable().Install(procs); }
inline void UninstallScoreStreamHostProcs() { ScoreStreamHostTable().Uninstall(); }
inline const ScoreStreamHostProcs& ScoreStreamHost() { return ScoreStreamHostTable().Get(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedScoreStreamHost : public InstalledTable<ScoreStreamHostProcs>::Scoped {
 public:
  explicit ScopedScoreStreamHost(const ScoreStreamHostProcs& fake) : Scoped(ScoreStreamHostTable(), fake) {}
};

// The font lookup calls it while a styled string is rebuilt: passes a font
// substitution (or a missing font) on to the engraving's font lists. The
// number is not used.
void ReportStyleFontSubstitution(const char* name, char* substitute, int16_t number, int16_t substituted);
