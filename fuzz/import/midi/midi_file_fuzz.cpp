// The MIDI import on arbitrary bytes, under three file names (plain,
// karaoke and style mode): every file either imports into a whole score or
// is refused, never a crash, a hang or a read outside the input.
#include <cstdio>
#include <cstdlib>

#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/midi/midi_import.h"
#include "score/document_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  // Karaoke lyrics are fitted in the text layer's measuring port.
  static const bool started = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    InitTextStylePrefs();
    InitTextLayer();
    return true;
  }();
  (void)started;
  static const char* const kNames[] = {"fuzz.mid", "fuzz.kar", "fuzz.sty"};
  DocumentRecord document;
  InitDocumentRecord(&document);
  MidiImportResult result;
  ImportMidiBytes(&document, data, size, kNames[size % 3], &result);
  DisposeDocumentContents(&document);
  return 0;
}
