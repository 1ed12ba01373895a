// The whole native reader on arbitrary bytes, seeded with the fixture
// catalogue (tests/score/fixtures/score_document/): header, document,
// views, scores, staves, symbols and the kept blocks, plain or LZW-coded;
// a document that reads is dumped too.
#include <cstdint>
#include <string>

#include "foundation/host/host_procs.h"
#include "score/native/document_dump.h"
#include "score/native/native_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  if (LoadNativeScoreBytes(data, size, &document, &error)) {
    const std::string dump = DumpDocument(&document);
    if (dump.empty()) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();  // every failure says why
  }
  DisposeDocumentContents(&document);
  return 0;
}
