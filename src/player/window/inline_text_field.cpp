/*
 * Runs a small modal text editor over a rectangle of the current port. EditTextInline saves the
 * port's colours, lays a text record over the rectangle and feeds it events. InlineFieldEndingKey
 * decides for each key whether it ends the loop or belongs to the text. The loop runs on one
 * value, `ending`: -1 means go on, so an ending code has to be zero or more. On the way out the
 * text is copied from the record before the record is disposed.
 */
#include "player/window/inline_text_field.h"

#include <algorithm>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"

namespace {

constexpr uint8_t kEscapeKeyCode = 0x35;

bool PointIn(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// The shorter of the record's length and the block's size is taken, so a length that disagrees
// with the block cannot read past it.
std::string TextOf(TEHandle te) {
  Handle h = TEGetText(te);
  if (!h || !*h) return "";
  const int32_t length = std::max<int32_t>(0, std::min((*te)->teLength, GetHandleSize(h)));
  return std::string(*h, static_cast<size_t>(length));
}

// At most limit bytes, cut before a UTF-8 continuation byte.
std::string CutToBytes(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // With limit 4, "abc" followed by a two-byte letter has 5 bytes; byte 4 is the letter's second
  // half, so `end` steps back to 3 and "abc" remains.
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

int16_t InlineFieldEndingKey(uint8_t character, uint8_t keyCode, bool command, int32_t flags) {
  // Command combinations go back to the loop, which handles select all, copy, paste and cut
  // itself.
  if (command) return -1;
  if ((character == kInlineReturn || character == kInlineEnter) && !(flags & kInlineMultiLine)) return character;
  // Both the character and the key code must match: another key that sends character 27 does not
  // cancel the editing.
  if (character == kInlineEscape && keyCode == kEscapeKeyCode) return kInlineEscape;
  if (character == kInlineTab) return kInlineTab;
  if (keyCode == kInlineDownArrow || keyCode == kInlineUpArrow) return keyCode;
  return -1;
}

int16_t EditTextInline(const Rect& rect, bool framed, std::string* text, Point* lastPoint, size_t capacity,
                       bool selectAll, int32_t flags) {
  if (!text) return kInlineEscape;
  RGBColor savedFore{}, savedBack{};
  GetForeColor(&savedFore);
  GetBackColor(&savedBack);
  ForeColorRGB24(0x000000);
  BackColorRGB24(0xFFFFFF);
  PenNormal();
  if (framed) {
    const Rect frame = MakeRect(rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1);
    FrameRect(&frame);
  }
  TEHandle te = TENew(&rect, &rect);
  if (!te) {
    RGBForeColor(&savedFore);
    RGBBackColor(&savedBack);
    return kInlineEscape;
  }
  TESetTextEncodingMode(te, 1);
  if (!(flags & kInlineMultiLine)) (*te)->noWrap = 1;
  TESetText(text->data(), static_cast<int32_t>(text->size()), te);
  const int32_t length = (*te)->teLength;
  TESetSelect(selectAll ? 0 : length, length, te);
  EraseRect(&rect);
  TEActivate(te);
  TEUpdate(&rect, te);
  Point clicked{};
  int16_t ending = -1;
  while (ending < 0) {
    TEIdle(te);
    if (auto service = FoundationHost().ServicePlaybackInModalLoop) service();
    EventRecord event{};
    // A wait that brings no event returns to the top of the loop, so the caret and the playback
    // are served while the user is idle.
    if (!WaitNextEvent(static_cast<uint16_t>(everyEvent & ~(1u << 10)), &event, 5, nullptr)) continue;
    if (event.what == mouseDown) {
      Point local = event.where;
      GlobalToLocal(&local);
      clicked = local;
      if (PointIn(rect, local))
        TEClick(local, (event.modifiers & shiftKey) != 0, te);
      else
        ending = kInlineClickedOutside;
    } else if (event.what == keyDown || event.what == autoKey) {
      const auto character = static_cast<uint8_t>(event.message & 0xFF);
      const auto keyCode = static_cast<uint8_t>((event.message >> 8) & 0xFF);
      const bool command = (event.modifiers & cmdKey) != 0;
      ending = InlineFieldEndingKey(character, keyCode, command, flags);
      // Leaving here keeps the ending key itself out of the text.
      if (ending >= 0) break;
      if (!command) {
        TEKey(character, te, nullptr);
      } else {
        // Setting bit 0x20 folds capitals to small letters, so the shortcuts work with Shift or
        // Caps Lock too.
        switch (character | 0x20) {
          case 'a': TESetSelect(0, 32767, te); break;
          case 'c': TECopy(te); break;
          case 'v': TEPaste(te); break;
          case 'x': TECut(te); break;
          default: break;
        }
      }
    }
  }
  *text = CutToBytes(TextOf(te), capacity > 0 ? capacity - 1 : 0);
  TEDeactivate(te);
  TEDispose(te);
  // Without a click during the editing, the caller gets the point (0, 0).
  if (lastPoint) *lastPoint = clicked;
  RGBForeColor(&savedFore);
  RGBBackColor(&savedBack);
  return ending;
}
