// The S3M import on arbitrary bytes: every module either imports into a
// whole score or is refused, never a crash, a hang or a read outside the
// input; what imported is then laid out once.
#include <cstdio>
#include <cstdlib>

#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/modules/module_import.h"
#include "score/document_record.h"
#include "score/structure/score_maintenance.h"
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
    return true;
  }();
  (void)started;
  DocumentRecord document;
  InitDocumentRecord(&document);
  ImportResult result;
  if (ImportS3MBytes(&document, data, size, &result) && document.currentScore)
    RefreshDirtyScore(document.currentScore, kDirtyAll);
  DisposeDocumentContents(&document);
  return 0;
}
