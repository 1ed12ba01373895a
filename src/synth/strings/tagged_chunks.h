// Tagged chunk files: the plucked-string model's container of nested,
// tagged chunks and named, typed fields. A whole file is read into one
// handle; every call works on that handle and on byte offsets into its data.
// Numbers are big-endian. Offset 0 is the top level, whose extent is the
// handle's size; any other body offset is the one FindChunk answered, and
// its extent is the chunk's length field (the four bytes before the body).
//
// Read only: the player never writes these files (tools/guitardata does).
// Every read stays inside the handle, the body's extent and the field's
// stored length, whatever the bytes say.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

// Element type codes of a field.
constexpr int16_t kChunkText = 0;   // one zero-ended string
constexpr int16_t kChunkByte = 1;   // u8
constexpr int16_t kChunkShort = 2;  // 16 bits
constexpr int16_t kChunkLong = 3;   // 32-bit integer
constexpr int16_t kChunkFloat = 4;  // IEEE-754 single

constexpr uint8_t kChunkMarker = 0xFF;
constexpr int32_t kChunkHeaderSize = 13;  // marker, tag, number, length

// Bytes of one element of the type (1 for text); 0 for an unknown code.
int32_t ChunkElementSize(int16_t type);

// The body offset of the chunk with this tag (compared without case or
// accents) and number inside the body at parentOffset; -1 when there is none
// or when a length runs outside the extent before it is reached.
int32_t FindChunk(Handle file, int32_t parentOffset, const char* tag, uint32_t number);

// The data of the field of that exact name and type inside the body, or
// null. count (in-out) becomes the smaller of the request, the stored count
// and the elements the stored length holds; extent receives the body's
// extent in bytes. Either may be null.
const uint8_t* FindChunkField(Handle file, int32_t bodyOffset, const char* name, int16_t type,
                              int32_t* count, int32_t* extent);

// Copies min(count, stored) elements into destination in host order, never
// more than destinationSize bytes; a text field copies its string cut to
// destinationSize - 1 characters, always zero-ended. An absent field writes
// count zero elements (an empty string for text), again within
// destinationSize. A count below 1 writes nothing. Answers the elements
// copied (0 when absent).
int32_t ReadChunkField(Handle file, int32_t bodyOffset, const char* name, int16_t type, int32_t count,
                       void* destination, size_t destinationSize);

// A variable-length array: a new zero-filled pointer block ('vupa') of the
// field's stored byte length, filled as ReadChunkField does; null when the
// field is absent (or memory ran out). Answers the elements copied, which
// is all a caller may read from the block.
int32_t ReadChunkArray(Handle file, int32_t bodyOffset, const char* name, int16_t type, int32_t count,
                       void** out);
