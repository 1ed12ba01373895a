// Drives a text-edit record with the input as a script of edits, keys,
// clicks, selections, clipboard and layout changes, and checks the record's
// invariants after every step: ordered line starts from 0 to the length, a
// selection inside the text, the limit kept, and a layout equal to a fresh
// one at the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"
#include "ui/text_editing/te_styles.h"

namespace {

uint32_t gKeys[4];
Point gMouse;

float FixedWidth(TEHandle, int32_t, const char* text, int32_t start, int32_t length) {
  float width = 0;
  for (int32_t i = start; i < start + length; ++i) width += static_cast<float>(static_cast<uint8_t>(text[i]) % 9);
  return width;
}
void FixedInfo(FontInfoF* info) { *info = FontInfoF{10, 3, 8, 1}; }

void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "text_edit_fuzz: invariant at line %d broken\n", line);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

void CheckRecord(TEHandle te) {
  TERecord* r = *te;
  Check(r->teLength >= 0);
  Check(r->nLines >= 0);
  Check((r->nLines == 0) == (r->teLength == 0));
  Check(r->lineStarts[0] == 0);
  for (int32_t i = 0; i < r->nLines; ++i) Check(r->lineStarts[i] < r->lineStarts[i + 1]);
  Check(r->lineStarts[r->nLines] == r->teLength);
  Check(0 <= r->selStart && r->selStart <= r->selEnd && r->selEnd <= r->teLength);
  Check(GetHandleSize(r->hText) >= r->teLength);
  if (r->styleHandle) {
    Check(CheckStyleRecord(r->styleHandle, r->teLength).empty());
    Check(r->styleHandle->lineHeights.size() == static_cast<size_t>(r->nLines) + 1);
  }
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Short() { return static_cast<int16_t>(Byte() | Byte() << 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  static GraphicsPort* port = [] {
    InitGraphicsLayer();
    SetSleepForTesting([](uint64_t) {});
    InstallFoundationHostProcs(FoundationHostProcs{
        .GetKeys = [](uint32_t keys[4]) { std::memcpy(keys, gKeys, sizeof gKeys); },
        .Button = []() -> int16_t { return 0; },
        .GetMouse = [](Point* where) { *where = gMouse; }});
    return NewGWorld(200, 120, 32);
  }();
  if (!port) return 0;
  SetGWorld(port);
  ResetScrapForTesting();
  gInsertMode = 1;
  std::memset(gKeys, 0, sizeof gKeys);
  const Rect dest{0, 0, 100, 60};
  const Rect view{0, 0, 120, 200};
  // The first byte chooses a plain or a styled record.
  const bool styled = size > 0 && (data[0] & 0x80);
  TEHandle te = styled ? TEStyleNew(&dest, &view) : TENew(&dest, &view);
  if (!te) return 0;
  (*te)->measureTextProc = FixedWidth;
  (*te)->fontInfoProc = FixedInfo;
  (*te)->lineHeight = 14;
  (*te)->fontAscent = 10;
  Reader in{data, size};
  int32_t limit = 0;
  for (int step = 0; in.More() && step < 400; ++step) {
    const int32_t before = (*te)->teLength;
    const uint8_t op = in.Byte();
    switch (op % 16) {
      case 0: {
        const size_t want = in.Byte() % 24;
        const size_t n = std::min<size_t>(want, in.size - in.at);
        TEInsert(data + in.at, static_cast<int32_t>(n), te);
        in.at += n;
        break;
      }
      case 1: {
        const int32_t anchor = in.Short();
        SetSelection(anchor, in.Short(), te);
        break;
      }
      case 2:
      case 3:
      case 4: {
        const uint8_t flags = in.Byte();
        gKeys[1] = (flags & 1) ? 0x01000000u : 0;  // Shift (56), read big-endian
        gKeys[1] |= (flags & 2) ? 0x00800000u : 0; // Command (55)
        int32_t code = in.Byte();
        if (op % 16 == 4) {
          code |= in.Byte() << 8;
        } else {
          code = code % 40 + (flags & 4 ? 90 : 0);
        }
        DoTEKey(code, te);
        break;
      }
      case 5: {
        const int16_t v = static_cast<int16_t>(in.Short() % 300);
        gMouse = Point{v, static_cast<int16_t>(in.Short() % 300)};
        TEClick(gMouse, in.Byte() & 1, te);
        break;
      }
      case 6: TEDelete(te); break;
      case 7: {
        const size_t want = in.Byte();
        const size_t n = std::min<size_t>(want, in.size - in.at);
        TESetText(data + in.at, static_cast<int32_t>(n), te);
        in.at += n;
        break;
      }
      case 8:
        (*te)->destRight = (*te)->destLeft + in.Byte() % 120;
        TECalText(te);
        break;
      case 9: {
        const uint8_t b = in.Byte();
        TESetWordWrap(b & 1, te);
        TESetAlignment(static_cast<int16_t>(b % 5) - 2, te);
        TESetTextEncodingMode(te, b & 8);
        if (b & 16) {
          TextStyle style{};
          style.tsSize = static_cast<int16_t>(b % 7 * 5);
          style.tsFace = static_cast<uint8_t>(b >> 5);
          style.tsFont = static_cast<int16_t>(b % 3);
          TESetStyle(static_cast<int16_t>(b >> 2), &style, b & 4, te);
        }
        TECalText(te);
        break;
      }
      case 10: TECopy(te); break;
      case 11: TECut(te); break;
      case 12: TEPaste(te); break;
      case 13:
        limit = in.Byte() % 40;
        TESetMaxLength(te, limit);
        TESetInputFilter(te, in.Short());
        break;
      case 14: {
        TEAutoView(1, te);
        const int32_t dh = in.Short() % 100;
        TEPinScroll(dh, in.Short() % 100, te);
        TESelView(te);
        break;
      }
      case 15: {
        const uint8_t b = in.Byte();
        if (b & 1) TEActivate(te); else TEDeactivate(te);
        if (b & 2) gInsertMode = gInsertMode ? 0 : 1;
        (*te)->caretTime = 0;
        TEIdle(te);
        TEUpdate(&view, te);
        break;
      }
    }
    CheckRecord(te);
    // Typing and pasting never take the text past the limit.
    if (limit > 0 && (op % 16 == 2 || op % 16 == 3 || op % 16 == 4 || op % 16 == 12))
      Check((*te)->teLength <= std::max(before, limit));
  }
  // The edited layout is the one a fresh layout gives.
  std::vector<int32_t> edited((*te)->lineStarts, (*te)->lineStarts + (*te)->nLines + 1);
  TECalText(te);
  std::vector<int32_t> fresh((*te)->lineStarts, (*te)->lineStarts + (*te)->nLines + 1);
  Check(edited == fresh);
  TEDispose(te);
  return 0;
}
