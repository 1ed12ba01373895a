// The 'styl' reader on arbitrary bytes, then the scrap pasted into a styled
// record over a range taken from the input's last bytes; the record must
// keep its invariants whatever the scrap held.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_port.h"
#include "ui/text_editing/te_styles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static GraphicsPort* port = [] {
    GraphicsPort* p = CreateNewPort();
    SetPort(p);
    return p;
  }();
  (void)port;
  std::vector<ScrapStyleRec> elements;
  ReadStyleScrap(data, size, -1, &elements);
  ReadStyleScrap(data, size, 40, &elements);

  const int32_t length = 40;
  const int32_t start = size > 0 ? data[size - 1] % length : 0;
  const int32_t count = size > 1 ? 1 + data[size - 2] % 16 : 4;
  TEStyleRecord* h = NewTEStyleRecord();
  const TextStyle base{3, 0, 0, 12, {0, 0, 0}};
  ResetStyleRecord(h, &base, length, nullptr);
  const TextStyle bold{3, 1, 0, 12, {0, 0, 0}};
  SetStyleInRange(kStyleModeFace, &bold, 10, 20, h, nullptr);
  AdjustStyleRuns(start, count, h);
  Handle scrap = NewHandleTagged(static_cast<int32_t>(size), MakeTag("bbbb"));
  if (scrap) {
    if (size) std::memcpy(*scrap, data, size);
    ApplyStyleScrapToRecord(start, start + count, start + count, scrap, h, nullptr);
    DisposeHandle(scrap);
  }
  if (!CheckStyleRecord(h, length + count).empty()) std::abort();
  Handle copy = BuildStyleScrap(h, 0, length + count);
  if (copy) DisposeHandle(copy);
  DisposeTEStyleRecord(h);
  return 0;
}
