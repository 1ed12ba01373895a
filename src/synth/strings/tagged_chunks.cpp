#include "synth/strings/tagged_chunks.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"

namespace {

constexpr FourCharTag kArrayTag = MakeTag("vupa");

// The items of one body: its bytes, from the offset, to its extent.
struct Body {
  const uint8_t* base = nullptr;  // the handle's data
  uint32_t offset = 0;
  uint32_t extent = 0;
};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A caller's offset that is not a body FindChunk answered still reads
// nothing outside the handle: its extent is cut at the handle's end.
bool BodyAt(Handle file, int32_t offset, Body* body) {
  if (!file || !*file || offset < 0) return false;
  const int32_t size = GetHandleSize(file);
  if (size <= 0) return false;
  const auto* base = reinterpret_cast<const uint8_t*>(*file);
  const auto usize = static_cast<uint32_t>(size);
  const auto uoffset = static_cast<uint32_t>(offset);
  body->base = base;
  body->offset = uoffset;
  if (uoffset == 0) {
    body->extent = usize;
    return true;
  }
  if (uoffset < 4 || uoffset > usize) return false;
  body->extent = std::min(BigEndian32(base + uoffset - 4), usize - uoffset);
  return true;
}

// One item at pos of the body: a chunk or a field, with its parts. False
// when the item does not fit in the extent.
struct Item {
  bool isChunk = false;
  const uint8_t* tag = nullptr;   // chunk: four bytes
  uint32_t number = 0;            // chunk
  const char* name = nullptr;     // field: zero-ended within the extent
  int16_t type = 0;               // field
  uint32_t count = 0;             // field
  uint32_t dataOffset = 0;        // from the body's start
  uint32_t length = 0;            // of the body or the data
};

bool ItemAt(const Body& body, uint32_t pos, Item* item) {
  ByteReader in(body.base + body.offset, body.extent);
  if (!in.Seek(pos)) return false;
  uint8_t first = 0;
  if (!in.ReadU8(first)) return false;
  if (first == kChunkMarker) {
    item->isChunk = true;
    item->tag = in.Cursor();
    if (!in.Skip(4) || !in.ReadU32BE(item->number) || !in.ReadU32BE(item->length)) return false;
  } else {
    item->isChunk = false;
    // The name ends with a zero byte that must lie inside the extent.
    const uint8_t* start = in.Cursor() - 1;
    const void* zero = std::memchr(start, 0, body.extent - pos);
    if (!zero) return false;
    item->name = reinterpret_cast<const char*>(start);
    const auto nameBytes = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) + 1;
    uint8_t type = 0;
    if (!in.Seek(pos + nameBytes) || !in.ReadU8(type) || !in.ReadU32BE(item->count) || !in.ReadU32BE(item->length))
      return false;
    item->type = type;
  }
  item->dataOffset = static_cast<uint32_t>(in.Position());
  return in.CanRead(item->length);
}

struct FieldHit {
  const uint8_t* data = nullptr;
  uint32_t storedCount = 0;
  uint32_t length = 0;
  uint32_t extent = 0;
};

bool FindField(Handle file, int32_t bodyOffset, const char* name, int16_t type, FieldHit* hit) {
  Body body;
  if (!name || !BodyAt(file, bodyOffset, &body)) return false;
  uint32_t pos = 0;
  Item item;
  while (pos < body.extent && ItemAt(body, pos, &item)) {
    if (!item.isChunk && item.type == type && std::strcmp(item.name, name) == 0) {
      hit->data = body.base + body.offset + item.dataOffset;
      hit->storedCount = item.count;
      hit->length = item.length;
      hit->extent = body.extent;
      return true;
    }
    pos = item.dataOffset + item.length;
  }
  return false;
}

// Elements of the field that both its count and its stored length give.
uint32_t UsableCount(const FieldHit& hit, int16_t type) {
  if (type == kChunkText) return std::min<uint32_t>(hit.storedCount, hit.length ? 1 : 0);
  const auto size = static_cast<uint32_t>(ChunkElementSize(type));
  return std::min(hit.storedCount, hit.length / size);
}

int32_t CopyElements(const FieldHit& hit, int16_t type, int32_t count, uint8_t* out, size_t capacity) {
  if (type == kChunkText) {
    if (capacity == 0) return 0;
    const auto* end = static_cast<const uint8_t*>(std::memchr(hit.data, 0, hit.length));
    size_t n = end ? static_cast<size_t>(end - hit.data) : hit.length;
    n = std::min(n, capacity - 1);
    if (n) std::memcpy(out, hit.data, n);
    out[n] = 0;
    return 1;
  }
  const auto size = static_cast<size_t>(ChunkElementSize(type));
  size_t n = std::min<size_t>(static_cast<size_t>(count), UsableCount(hit, type));
  n = std::min(n, capacity / size);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = hit.data + i * size;
    if (size == 1) {
      out[i] = p[0];
    } else if (size == 2) {
      const uint16_t v = static_cast<uint16_t>((p[0] << 8) | p[1]);
      std::memcpy(out + i * 2, &v, 2);
    } else {
      const uint32_t v = BigEndian32(p);
      std::memcpy(out + i * 4, &v, 4);
    }
  }
  return static_cast<int32_t>(n);
}

}  // namespace

int32_t ChunkElementSize(int16_t type) {
  switch (type) {
    case kChunkText: return 1;
    case kChunkByte: return 1;
    case kChunkShort: return 2;
    case kChunkLong: return 4;
    case kChunkFloat: return 4;
    default: return 0;
  }
}

int32_t FindChunk(Handle file, int32_t parentOffset, const char* tag, uint32_t number) {
  Body body;
  if (!tag || !BodyAt(file, parentOffset, &body) || body.extent == 0) return -1;
  uint32_t pos = 0;
  Item item;
  while (pos < body.extent && ItemAt(body, pos, &item)) {
    if (item.isChunk && item.number == number) {
      char text[5] = {};
      std::memcpy(text, item.tag, 4);
      if (CompareStringNoCaseNoAccent(text, tag) == 0) {
        const uint32_t found = body.offset + item.dataOffset;
        if (found > 0x7FFFFFFFu) return -1;
        return static_cast<int32_t>(found);
      }
    }
    pos = item.dataOffset + item.length;
  }
  return -1;
}

const uint8_t* FindChunkField(Handle file, int32_t bodyOffset, const char* name, int16_t type, int32_t* count,
                              int32_t* extent) {
  FieldHit hit;
  if (!FindField(file, bodyOffset, name, type, &hit)) return nullptr;
  if (count && ChunkElementSize(type) > 0) {
    const uint32_t usable = UsableCount(hit, type);
    if (*count > 0 && static_cast<uint32_t>(*count) > usable)
      *count = static_cast<int32_t>(std::min<uint32_t>(usable, 0x7FFFFFFF));
  }
  if (extent) *extent = static_cast<int32_t>(hit.extent);
  return hit.data;
}

int32_t ReadChunkField(Handle file, int32_t bodyOffset, const char* name, int16_t type, int32_t count,
                       void* destination, size_t destinationSize) {
  if (count < 1 || !destination || ChunkElementSize(type) == 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  FieldHit hit;
  if (FindField(file, bodyOffset, name, type, &hit)) return CopyElements(hit, type, count, out, destinationSize);
  if (type == kChunkText) {
    if (destinationSize) out[0] = 0;
  } else {
    const auto size = static_cast<size_t>(ChunkElementSize(type));
    std::memset(out, 0, std::min(destinationSize / size, static_cast<size_t>(count)) * size);
  }
  return 0;
}

int32_t ReadChunkArray(Handle file, int32_t bodyOffset, const char* name, int16_t type, int32_t count, void** out) {
  if (!out) return 0;
  *out = nullptr;
  if (ChunkElementSize(type) == 0) return 0;
  FieldHit hit;
  if (!FindField(file, bodyOffset, name, type, &hit)) return 0;
  // Within the handle, so it fits a block size.
  Ptr block = NewPtrClearTagged(static_cast<int32_t>(hit.length), kArrayTag);
  if (!block) return 0;
  *out = block;
  if (count < 1) return 0;
  return CopyElements(hit, type, count, reinterpret_cast<uint8_t*>(block), hit.length);
}
