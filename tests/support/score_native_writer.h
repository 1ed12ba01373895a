// The fixture writer: the mirror of the native reader, for tests and tools
// only. It writes a file of the newest version from a document built in
// memory (with ScoreBuilder), plain or LZW-coded, field by field from the
// stored layout (docs/native-format.md), sharing no code with the reader.
// Kept blocks of the model (StoredBlocks) whose tag it knows are written
// back as they are, so that a test can place records the model does not
// hold yet (chord grids, text items, diagrams...). An audio track's samples
// are stored uncoded inside a coded file; the writer writes them only into
// uncoded files (WriteNativeFile with lzw false).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score/document_record.h"
#include "score/text_style.h"

constexpr uint16_t kWriterVersion = 39184;

class NativeWriter {
 public:
  NativeWriter& U8(uint32_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  NativeWriter& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  NativeWriter& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  NativeWriter& F32(float f);
  NativeWriter& Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  NativeWriter& Raw(const std::vector<uint8_t>& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  NativeWriter& PStr(const std::string& s);
  NativeWriter& Style(const TextStyle& style);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Text-style sizes as the files before 39169 hold them.
  bool sixteenBitStyleSizes = false;

 private:
  std::vector<uint8_t> bytes_;
};

// Writers of blocks whose records live in the layers above the score, set
// by those layers' tests and tools; a kept block of the tag still wins.
struct StaffRecord;
struct NativeWriterLayers {
  void (*StaffTexts)(std::vector<uint8_t>* out, uint16_t version, StaffRecord** staff) = nullptr;
};
NativeWriterLayers& NativeWriterLayerProcs();

// By default every page settings record is written plain (scale 1, margins
// 1 cm, every switch 0), which many tests' pages rely on.
struct NativeWriterOptions {
  // The document's (and each view's) own page settings instead: what a file
  // saved by a user holds. Headers and footers are still written empty.
  bool documentPageSettings = false;
  // The header's version (0: the writer's). Only the text styles follow it,
  // which lays out the document section up to its scores for any version
  // from 2368; the scores keep the writer's layout.
  uint16_t version = 0;
};

// The body of the file after the header's LZW flag, uncoded.
std::vector<uint8_t> WriteNativeBody(DocumentRecord* document);
std::vector<uint8_t> WriteNativeBody(DocumentRecord* document, const NativeWriterOptions& options);
// The whole file: header, signature, LZW flag, then the body (coded when lzw).
std::vector<uint8_t> WriteNativeFile(DocumentRecord* document, bool lzw);
std::vector<uint8_t> WriteNativeFile(DocumentRecord* document, bool lzw, const NativeWriterOptions& options);
// The bytes LZW-coded as the native files code them.
std::vector<uint8_t> LzwCode(const std::vector<uint8_t>& bytes);
