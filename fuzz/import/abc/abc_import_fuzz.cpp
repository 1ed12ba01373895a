// The ABC import on arbitrary bytes, as its first tune and as a whole file:
// every text either imports into a whole score or is refused, never a
// crash, a hang or a read outside the input.
#include <cstdio>
#include <cstdlib>

#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/abc/abc_import.h"
#include "score/document_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static const bool started = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    InitTextStylePrefs();
    InitTextLayer();
    // The syntax messages on: the illegal-character question is asked (and answered yes).
    TextStylePrefs().abcImportMessages = 1;
    return true;
  }();
  (void)started;
  for (int16_t index : {int16_t{0}, int16_t{-1}}) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    AbcImportResult result;
    ImportAbcBytes(&document, data, size, index, &result);
    DisposeDocumentContents(&document);
  }
  return 0;
}
