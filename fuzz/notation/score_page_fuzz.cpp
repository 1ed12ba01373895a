// The native reader on arbitrary bytes, then page layout and the drawing of
// page 1 of whatever reads, so that hostile mark items, link blocks, jump
// marks and staff objects reach the notation's drawing. Seeded with the
// score-document fixtures (tests/score/fixtures/score_document/).
#include <cstdint>
#include <string>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/engraving_init.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "engraving/layout/view_modes.h"
#include "foundation/host/host_procs.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "score/native/native_reader.h"
#include "score/score_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// Runs once, for the static in the entry point. If graphics fails to start, the notation layers
// are not started and each input returns early.
bool Start() {
  if (!InitGraphicsLayer()) return false;
  StartNotationLayers();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the silent answers are in place before Start runs and stay for later inputs.
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static const bool started = Start();
  if (!started) return 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  if (LoadNativeScoreBytes(data, size, &document, &error) && document.currentScore) {
    ScoreHandle score = document.currentScore;
    // Layout is handed the first page settings, so they are initialized here unless already marked
    // as read.
    if (!document.pageSettingsRead) InitDocumentPageSettings(&document);
    PrintInfo info{};
    MakeA4PrintInfo(72, &info);
    LayOutPages(&document, &document.pageSettings[0], &info);
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = 72;
    RelayoutPageView(&document, false);
    const int32_t count = GetScorePageCount(score);
    if (count > 0) {
      // Scrolling and page lookup count from 0, while DrawPage is given 1 for the same page.
      ScrollPageViewToPage(&document, 0);
      const PageRecord* page = GetScorePage(score, 0);
      // A null page gives zero width and height, which the size test below turns away.
      const int32_t w = page ? page->paperWindow.right - page->paperWindow.left : 0;
      const int32_t h = page ? page->paperWindow.bottom - page->paperWindow.top : 0;
      // The caps keep both sides within int16_t for the casts and bound the memory: 2000 by 3000
      // at 4 bytes a pixel is 24 million bytes.
      if (w > 0 && h > 0 && w <= 2000 && h <= 3000) {
        GraphicsPort* saved = nullptr;
        GetGWorld(&saved);
        if (GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(w), static_cast<int16_t>(h), 32)) {
          SetGWorld(port);
          DrawPage(&document, 1, 1, count);
          // The earlier port becomes current again before the offscreen one is disposed, so
          // drawing is not left aimed at a disposed port.
          SetGWorld(saved);
          DisposeGWorld(port);
        }
      }
    }
  }
  // Refused loads come here too, so the document's contents are released on each path after its
  // initialization.
  DisposeDocumentContents(&document);
  return 0;
}
