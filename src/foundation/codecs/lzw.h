// The byte-at-a-time LZW coder of native score files and play lists.
//
// The code stream: codes packed most significant bit first, no header, no
// clear code, no end code, the last partial byte padded with zero bits.
// Codes 0..255 are single bytes; new strings take 256 on. Within an epoch of
// 3840 codes, codes 1..256 have 9 bits, 257..768 10, 769..1792 11 and
// 1793..3840 12; then the table restarts.
//
// One encoding and one decoding at a time (process-wide state, main thread).
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

// Allocates the encoder's tables; memFullErr (and no encoder) when memory
// runs out.
OSErr InitLzwEncoder();
// Feeds one byte; returns the write error flag (non-zero once the file has
// refused a byte, or when there is no encoder).
uint16_t LzwEncodeByte(uint8_t byte, FILE* file);
// Writes the pending string's code and the last partial byte, then frees the
// tables. Returns the write error flag of the whole encoding.
uint16_t LzwFlushEncoder(FILE* file);

// Starts decoding at the file's position: 0 when there is a byte to decode,
// 0xFFFF when the file is already at its end, memFullErr when the decoder's
// tables cannot be allocated (LzwDecoderError then says so).
int32_t LzwOpen(FILE* file);
// The next decoded byte (0..255), or -1 at the end of the data, after a
// corrupt code, or without a decoder.
int16_t LzwReadByte(FILE* file);
// True when no decoded byte is left: the decoder is at its end. May decode
// the next code to find out.
bool LzwAtEnd(FILE* file);
// Ends decoding and leaves the file just after the coded bytes consumed.
void LzwClose(FILE* file);

// Since the last LzwOpen: a code named no string (a first code of 256 or
// more, or one beyond the next free code), or the stream stopped in the
// middle of a code. The decoded data is then incomplete.
bool LzwDecoderCorrupt();
// memFullErr when the last LzwOpen could not allocate its tables.
OSErr LzwDecoderError();
