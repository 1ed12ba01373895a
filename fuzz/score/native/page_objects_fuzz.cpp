// The native reader's page objects: the first byte picks the file version
// from the gates that change the block's layout, the rest is the block.
// A block that reads is dumped with its score.
#include <cstdint>
#include <string>

#include "foundation/host/host_procs.h"
#include "score/native/document_dump.h"
#include "score/native/native_reader.h"
#include "score/native/score_stream.h"
#include "score/objects/page_objects.h"
#include "score/score_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static const uint16_t kGates[] = {1920, 2335, 2336, 2367, 2368, 2402, 2403, 2404, kNewestFileVersion};
  if (size < 1) return 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  ScoreHandle score = NewDefaultScore(&document);
  if (!score) return 0;
  if (OpenBytesFileStream(data + 1, size - 1)) {
    CurrentFileVersion = kGates[data[0] % (sizeof kGates / sizeof kGates[0])];
    const bool read = ReadPageObjects(score);
    CloseStream();
    CurrentFileVersion = kNewestFileVersion;
    for (int32_t i = 0; read && i < CountPageObjects(score); ++i)
      if (!GetPageObject(score, i)) __builtin_trap();
    if (DumpDocument(&document).empty()) __builtin_trap();
  }
  DisposeDocumentContents(&document);
  return 0;
}
