/*
 * Builds play-list bodies byte by byte and stores them behind a plain header. SampleBody() appends
 * the head, the columns, two entries and the mixer strips in file order and leaves out what a
 * version lacks, so the order of its calls is the layout itself. WriteBoxFile() sends the finished
 * bytes through the score stream, whose functions take no file argument: the stream must be opened
 * before the writes and closed after them.
 */
#include "player/playlist/box_fixture_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "score/native/score_stream.h"

BoxBody& BoxBody::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

BoxBody& BoxBody::I16(int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  return U8(static_cast<uint8_t>(u >> 8)).U8(static_cast<uint8_t>(u));
}

BoxBody& BoxBody::U32(uint32_t v) {
  return U8(static_cast<uint8_t>(v >> 24)).U8(static_cast<uint8_t>(v >> 16)).U8(static_cast<uint8_t>(v >> 8)).U8(
      static_cast<uint8_t>(v));
}

BoxBody& BoxBody::F32(float v) {
  uint32_t u;
  // The bits are copied, not the value converted: 1.0f is stored as 3F 80 00 00.
  std::memcpy(&u, &v, 4);
  return U32(u);
}

BoxBody& BoxBody::Zeros(int count) {
  bytes_.insert(bytes_.end(), static_cast<size_t>(count), 0);
  return *this;
}

BoxBody& BoxBody::Str(const std::string& text) {
  if (text.size() < 255) {
    U8(static_cast<uint8_t>(text.size()));
  } else {
    U8(255).I16(static_cast<int16_t>(text.size()));
  }
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

BoxBody& BoxBody::RawLength16(int16_t length) { return U8(255).I16(length); }

namespace {

// Columns as stored: kind i at position i, shown when i is even, width 10 + i.
void Columns(BoxBody& b, int count) {
  for (int i = 0; i < count; ++i) b.U8(i % 2 == 0 ? 1 : 0).U8(static_cast<uint8_t>(i)).I16(static_cast<int16_t>(10 + i));
}

// The reader has to add the columns missing up to 21: versions 5 and 6 store 17, which leaves
// four.
int StoredColumns(int16_t v) { return v < 3 ? 0 : v == 3 ? 15 : v == 4 ? 16 : v <= 6 ? 17 : v == 7 ? 20 : 21; }

// Entry n (1 or 2) as version v stores it.
void Entry(BoxBody& b, int16_t v, int n) {
  const std::string number = std::to_string(n);
  b.U32(1000u * n);
  b.I16(7).U32(40u + n);
  b.Str(v < 7 ? "Disk:Music:Set" : "/music/set/");
  b.Str("tune" + number + ".mid");
  b.U32(60u * n);
  b.U8(n == 1 ? 1 : 0);
  if (v >= 3) b.U32(0x01020304).U32(5).U32(0xFFFFFFFF);
  if (v < 7) {
    // Two old spellings of a relative path: the reader's test expects "sub/deep" from the first
    // and an empty path from the lone colon.
    b.Str(n == 1 ? "sub\\deep" : ":");
  } else {
    b.Str("sub/");
  }
  if (v >= 2) b.I16(static_cast<int16_t>(n)).Str("Alt " + number);
  if (v >= 3) {
    b.U32(1234u * n);
    b.Str(v < 6 ? "Caf\x8E" : "Caf\xC3\xA9");  // e acute: Mac Roman, then UTF-8
    b.Str("Comp " + number).Str("Rem " + number);
    // The first time is above what the reader keeps and comes back as 0; the second comes back as
    // 180.
    b.U32(n == 1 ? 4000000 : 180);
    b.U8(1);
    b.Str("http://a.example/" + number).Str(number + "@example.invalid");
  }
  b.U8(3).U8(4).U8(2).U8(6).U32(0xDEADBEEF);
  if (v >= 7) b.Str("Comment " + number).Str("1 2 1");
  if (v >= 8) b.I16(static_cast<int16_t>(0xBEEF));
  b.Zeros(8);
}

}  // namespace

BoxBody SampleBody(int16_t v) {
  BoxBody b;
  b.U8(v < 7 ? 0 : 1).U8(1).U8(0x1D).I16(2);
  if (v >= 3) {
    b.I16(6).U8(1);
    if (v >= 7) {
      b.U8(1).I16(180).I16(300);
      b.I16(10).I16(20).I16(110).I16(120);  // left, top, right, bottom
      b.I16(1);
      b.U8(1).U8(1).U8(1).U8(1).I16(3).U8(0).U8(0).U8(0);
      b.I16(3);
    }
    // Both floats lie outside the reader's range on purpose: 9.0 comes back as 4.0, and the 0.1 of
    // version 10 as 0.5.
    if (v >= 9) b.F32(9.0f);
    if (v >= 10) b.F32(0.1f);
    Columns(b, StoredColumns(v));
  }
  b.U8(5).U8(1).U8(2).Zeros(13);
  Entry(b, v, 1);
  Entry(b, v, 2);
  b.U32(0xCAFEDECB);
  // Each entry has a strip count: none for the first, one strip for the second.
  b.I16(0);
  b.I16(1).I16(1).I16(2).Str("Piano").Str("Keys").I16(100).I16(64).U8(1).I16(90).I16(60).U8(0).Zeros(16);
  return b;
}

bool WriteBoxFile(const std::string& path, int16_t version, const BoxBody& body, const char* magic) {
  if (!OpenFileStream(path.c_str(), "wb")) return false;
  StreamWriteBytes(magic, 4);
  WriteInt16BE(version);
  // Only the body is coded; magic and version before it stay plain.
  SetStreamLzw(true);
  StreamWriteBytes(body.bytes().data(), static_cast<int32_t>(body.bytes().size()));
  SetStreamLzw(false);
  const bool ok = !StreamWriteFailed();
  CloseStream();
  return ok;
}

std::vector<uint8_t> ReadBoxBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
