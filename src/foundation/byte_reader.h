// The bounded reader every reader of outside bytes uses. It never reads
// outside its span; a failed read returns false and leaves the cursor where
// it was; Sub() of a range outside the span is an empty reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  const uint8_t* Data() const { return data_; }
  const uint8_t* Cursor() const { return data_ + pos_; }

  // True when count items of itemSize bytes are left; cannot overflow.
  bool CanRead(size_t count, size_t itemSize = 1) const {
    return itemSize == 0 || count <= Remaining() / itemSize;
  }

  bool Seek(size_t position) {
    if (position > size_) return false;
    pos_ = position;
    return true;
  }
  bool Skip(size_t count) {
    if (!CanRead(count)) return false;
    pos_ += count;
    return true;
  }

  // The bytes [offset, offset + length) of the whole span, or an empty reader.
  ByteReader Sub(size_t offset, size_t length) const {
    if (offset > size_ || length > size_ - offset) return ByteReader();
    return ByteReader(data_ + offset, length);
  }

  bool ReadBytes(void* out, size_t count) {
    if (!CanRead(count)) return false;
    if (count) std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }
  bool ReadU8(uint8_t& v) {
    if (!CanRead(1)) return false;
    v = data_[pos_++];
    return true;
  }
  bool ReadU16BE(uint16_t& v) { return ReadBE(v); }
  bool ReadU32BE(uint32_t& v) { return ReadBE(v); }
  bool ReadU64BE(uint64_t& v) { return ReadBE(v); }
  bool ReadU16LE(uint16_t& v) { return ReadLE(v); }
  bool ReadU32LE(uint32_t& v) { return ReadLE(v); }
  bool ReadI16BE(int16_t& v) { return ReadSigned<uint16_t>(v, true); }
  bool ReadI32BE(int32_t& v) { return ReadSigned<uint32_t>(v, true); }
  bool ReadI16LE(int16_t& v) { return ReadSigned<uint16_t>(v, false); }
  bool ReadI32LE(int32_t& v) { return ReadSigned<uint32_t>(v, false); }
  // 3-byte big-endian value (resource data offsets).
  bool ReadU24BE(uint32_t& v) {
    if (!CanRead(3)) return false;
    v = (uint32_t{data_[pos_]} << 16) | (uint32_t{data_[pos_ + 1]} << 8) | data_[pos_ + 2];
    pos_ += 3;
    return true;
  }

 private:
  template <typename T>
  bool ReadBE(T& v) {
    if (!CanRead(sizeof(T))) return false;
    T r = 0;
    for (size_t i = 0; i < sizeof(T); ++i) r = static_cast<T>((r << 8) | data_[pos_ + i]);
    v = r;
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  bool ReadLE(T& v) {
    if (!CanRead(sizeof(T))) return false;
    T r = 0;
    for (size_t i = sizeof(T); i-- > 0;) r = static_cast<T>((r << 8) | data_[pos_ + i]);
    v = r;
    pos_ += sizeof(T);
    return true;
  }
  template <typename U, typename S>
  bool ReadSigned(S& v, bool bigEndian) {
    U u = 0;
    if (!(bigEndian ? ReadBE(u) : ReadLE(u))) return false;
    v = static_cast<S>(u);
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};
