// The -lh5- decoder: LZ77 with an 8192-byte window and static Huffman codes
// sent at the start of every block. Raw streams only (no archive header, no
// checksum). One decoding at a time (process-wide state, main thread).
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Decodes unpackedLength bytes from a memory block or a C FILE (input) of
// packedLength bytes into a memory block or a C FILE (output). Returns the
// number of bytes written: less than unpackedLength when the stream is
// damaged ("Bad table") or shorter than announced, both reported through
// the error alert.
int32_t LzhExtract(bool inputIsFile, void* input, int32_t packedLength, bool outputIsFile, void* output,
                   int32_t unpackedLength);

// Bytes written by the last LzhExtract.
int32_t LzhOutputCount();

// Shows "Unrecoverable error while unpacking file: %s" with the formatted text.
void ReportUnpackError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The packed pictures of MusicXML documents: {u32 unpacked size, u32 packed
// size, both big-endian; the packed bytes}. A new 'uzip' handle of the
// unpacked size, or null when the block is damaged (sizes beyond the block,
// or a stream that does not give exactly the announced bytes).
Handle DecodeAR(const void* block, int32_t blockLength);
