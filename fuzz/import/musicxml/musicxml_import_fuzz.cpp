// The MusicXML import on arbitrary bytes, plain or as a compressed
// container: every input either imports into a whole score or is refused,
// never a crash, a hang or a write past the measure table.
#include <cstddef>
#include <cstdint>

#include "foundation/host/host_procs.h"
#include "import/musicxml/musicxml_import.h"
#include "score/document_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  if (size > (1u << 20)) return 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  ImportResult result;
  ImportMusicXmlBytes(&document, data, size, "fuzz.mxl", &result);
  DisposeDocumentContents(&document);
  return 0;
}
