// Editing a text-edit record: the caret and the selection highlight,
// selection changes, clicks, keys and their filters, insertion and deletion,
// the clipboard, scrolling, the port-switching entries and one-shot text
// boxes.
//
// The highlight is drawn by inversion, so it is only ever drawn over freshly
// drawn text: showing, hiding or changing the selection redraws the text
// inside the region concerned and then the selection state, clipped to it.
//
// Sections: drawing the selection; selection changes; scrolling; editing;
// the clipboard; keys; clicks; port-switching entries; text boxes; small calls.
#include "foundation/saturate.h"
#include "ui/text_editing/te_editing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/system_services.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"
#include "graphics/regions/window_update.h"
#include "pictures/picture_text_comments.h"
#include "themes/appearance.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/keyboard.h"
#include "ui/events/mouse.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_internal.h"
#include "ui/text_editing/te_styles.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_record.h"

// 1 inserts, 0 types over the next character. One flag serves all records, and DrawCaret takes the
// caret's width from it.
uint8_t gInsertMode = 1;

namespace {

// Key numbers for the map GetKeys fills, not character codes.
constexpr uint16_t kShiftKey = 56;
constexpr uint16_t kCommandKey = 55;
constexpr uint16_t kPenModePatXor = 10;
constexpr uint16_t kPenModeBlend = 32;
constexpr uint16_t kPenModePatCopy = 8;

bool HasSelection(TERecord* r) { return r->selStart < r->selEnd; }

// DrawCaret paints at this stored point, so it has to be refreshed after the offset, the layout or
// the scroll position changes. It must not move while the caret is on the screen, or the second
// XOR would miss the first.
void RefreshCaretPoint(TEHandle te, int32_t offset) {
  TEPoint p{};
  TEGetPoint(offset, te, &p);
  (*te)->caretH = p.h;
  (*te)->caretV = p.v;
}

// Redraws the text inside the region (within the view) and then the
// selection state, both clipped to it.
void RedrawInRegion(TEHandle te, RegionHandle region) {
  if (!region || (*te)->drawingSuspended) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  if (GetCurrentPort() && !EmptyRgn(region)) {
    RegionHandle previous = NewRgn();
    if (previous) {
      GetClip(previous);
      RegionHandle clip = NewRgn();
      if (clip) {
        // The new clip lies within the one found, so a caller's narrower clip still holds; that
        // one is put back below.
        SectRgn(previous, region, clip);
        SetClip(clip);
        DisposeRgn(clip);
        const float height = TEGetHeight((*te)->nLines, 0, te);
        // Old and new height are the same because the layout hasn't changed, only the pixels are
        // drawn again.
        DrawTextRange(te, 0, (*te)->teLength, height, height);
        DrawSelectionState(te);
      }
      SetClip(previous);
      DisposeRgn(previous);
    }
  }
  TEEndDrawing(te, &saved);
}

void RedrawSelectionRegion(TEHandle te) {
  RegionHandle region = TEGetHiliteRgn((*te)->selStart, (*te)->selEnd, te);
  RedrawInRegion(te, region);
  if (region) DisposeRgn(region);
}

// The caret or the highlight taken off the screen (the fields stay).
void HideSelection(TEHandle te) {
  TERecord* r = *te;
  if (!HasSelection(r)) {
    DrawCaret(te, 0);
    return;
  }
  // Taken before selEnd is changed, while the fields still describe what is highlighted.
  RegionHandle region = TEGetHiliteRgn(r->selStart, r->selEnd, te);
  // The range is emptied for the length of the redraw, so that DrawSelectionState finds no
  // selection and the text comes out bare. The end is put back right after.
  const int32_t end = (*te)->selEnd;
  (*te)->selEnd = (*te)->selStart;
  RedrawInRegion(te, region);
  (*te)->selEnd = end;
  if (region) DisposeRgn(region);
}

// Draws nothing for a caret, which TEIdle brings back.
void ShowSelection(TEHandle te) {
  if (HasSelection(*te)) RedrawSelectionRegion(te);
}

void UpdateTypingStyleOf(TEHandle te) {
  if ((*te)->styleHandle) UpdateTypingStyle(te);
}

// ---- Filters ----

bool IsAsciiLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

// Each set bit refuses one class, and a character passes when no set bit refuses it, so filter 0
// takes everything. The code is a Mac Roman byte or a Unicode value, depending on the record. A
// space passes every filter.
bool FilterRefuses(int32_t filter, int32_t c) {
  if ((filter & kTEFilterReturns) && (c == 13 || c == 10)) return true;
  // Return and line feed are left to the bit above; a tab (9) is refused here.
  if ((filter & kTEFilterControls) && c < 32 && c != 13 && c != 10) return true;
  if ((filter & kTEFilterNonAscii) && c > 127) return true;
  // Everything above 127 counts as a letter here, accented or not.
  if ((filter & kTEFilterLetters) && (IsAsciiLetter(c) || c > 127)) return true;
  if ((filter & kTEFilterSigns) && (c == '+' || c == '-')) return true;
  // Comma, minus, point and plus are left out because the signs and separators bits decide on
  // them.
  if ((filter & kTEFilterPunctuation) && c >= 33 && c <= 127 && !IsDigit(c) && !IsAsciiLetter(c) && c != ',' &&
      c != '-' && c != '.' && c != '+')
    return true;
  if ((filter & kTEFilterDigits) && IsDigit(c)) return true;
  if ((filter & kTEFilterSeparators) && (c == ',' || c == '.')) return true;
  return false;
}

// The bytes of one character code in the record's text mode.
int32_t EncodeCode(TERecord* r, int32_t code, uint8_t* out) {
  if (r->textMode != kTETextModeUtf8) {
    // Codes up to 255 are taken as Mac Roman bytes already; only larger ones are converted from
    // Unicode.
    out[0] = code > 255 ? MacRomanCharFromUnicode(static_cast<uint16_t>(code)) : static_cast<uint8_t>(code);
    return 1;
  }
  // A length of 0 tells DoTEKey to insert nothing.
  if (code < 0 || code > 0x10FFFF) return 0;
  return EncodeUtf8CodePoint(static_cast<uint32_t>(code), out);
}

// Room left under maxLength once the selection is replaced (no limit: large).
int64_t RoomUnderLimit(TERecord* r) {
  if (r->maxLength <= 0) return INT64_MAX;
  // The selection counts as gone: with maxLength 10, a full text of 10 bytes and 3 of them
  // selected, there is room for 3. Lengths are bytes, not characters.
  const int64_t kept = static_cast<int64_t>(r->teLength) - (r->selEnd - r->selStart);
  // A text already past the limit gives 0 and not a negative room.
  return std::max<int64_t>(0, r->maxLength - kept);
}

// Pasted text through the record's filter and limit: refused characters are
// dropped, and the text is cut at a character boundary where it would pass
// maxLength.
std::string FilterPastedText(TERecord* r, const char* bytes, int32_t length) {
  std::string out;
  const int64_t room = RoomUnderLimit(r);
  const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < length;) {
    int32_t step = 1;
    int32_t code = text[i];
    if (r->textMode == kTETextModeUtf8 && text[i] >= 0x80) {
      uint32_t point = 0;
      step = DecodeUtf8CodePoint(text + i, length - i, &point);
      // A byte that can't be decoded is stepped over alone, so the loop always moves on; the
      // filter then sees the byte's own value.
      if (step <= 0) step = 1;
      code = static_cast<int32_t>(point ? point : text[i]);
    }
    if (!FilterRefuses(r->inputFilter, code)) {
      // Stops instead of skipping, so a shorter character further on can't slip in after one that
      // did not fit. With room 3, "aé€" gives "aé": 1 + 2 bytes fill it.
      if (static_cast<int64_t>(out.size()) + step > room) break;
      out.append(bytes + i, static_cast<size_t>(step));
    }
    i += step;
  }
  return out;
}

// ---- Clipboard glue ----

int32_t CharactersBefore(const char* bytes, int32_t length, int32_t byteOffset) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character. In
  // "éa" the offset 2 gives 1.
  int32_t characters = 0;
  for (int32_t i = 0; i < std::min(length, byteOffset); ++i)
    if ((static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80) ++characters;
  return characters;
}

// The reverse of CharactersBefore: character 1 of "éa" starts at byte 2. A number past the last
// character gives the end of the text.
int32_t ByteOfCharacter(const std::string& text, int32_t character) {
  int32_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
      if (seen == character) return static_cast<int32_t>(i);
      ++seen;
    }
  }
  return static_cast<int32_t>(text.size());
}

void WriteStyleElements(const std::vector<ScrapStyleRec>& elements, FourCharTag type) {
  Handle h = NewStyleScrap(elements);
  if (!h) return;
  Putscrap(GetHandleSize(h), type, *h);
  DisposeHandle(h);
}

// The scrap's text for the record: 'utxt' as UTF-8 for a UTF-8 record, else
// 'TEXT' (Mac Roman, made UTF-8 for a UTF-8 record). False when it has none.
bool ReadScrapText(TEHandle te, std::string* out) {
  out->clear();
  Handle data = NewHandleTagged(0, MakeTag("TEsc"));
  if (!data) return false;
  const bool utf8 = (*te)->textMode == kTETextModeUtf8;
  // The -1 sends a Mac Roman record straight to the 'TEXT' branch. More than one byte is needed
  // because a UTF-16 unit takes two.
  int32_t length = utf8 ? Getscrap(data, kScrapUnicodeType, nullptr) : -1;
  if (length > 1) {
    int32_t bytes = 0;
    char* converted = Utf16ToUtf8(reinterpret_cast<const uint16_t*>(*data), 0, length / 2, &bytes);
    if (converted && bytes > 0) out->assign(converted, static_cast<size_t>(bytes));
    ReleaseScratchBuffer(converted);
  } else {
    length = Getscrap(data, kScrapTextType, nullptr);
    if (length > 0 && utf8) {
      int32_t bytes = 0;
      char* converted = MacRomanToUtf8(*data, 0, length, &bytes);
      if (converted && bytes > 0) out->assign(converted, static_cast<size_t>(bytes));
      ReleaseScratchBuffer(converted);
    } else if (length > 0) {
      out->assign(*data, static_cast<size_t>(length));
    }
  }
  DisposeHandle(data);
  // A scrap whose text turns out empty counts as none, so TEStylePaste leaves before it deletes
  // anything.
  return !out->empty();
}

void WriteScrapText(TEHandle te, const char* bytes, int32_t length) {
  // Emptied first, so that no older flavour stays beside the new text.
  ZeroScrap();
  Putscrap(length, kScrapTextType, bytes);
  if ((*te)->textMode == kTETextModeUtf8) {
    int32_t units = 0;
    uint16_t* unicode = Utf8ToUtf16(bytes, 0, length, &units);
    if (unicode && units > 0) Putscrap(units * 2, kScrapUnicodeType, unicode);
    ReleaseScratchBuffer(unicode);
  }
  // An unstyled record leaves only text on the clipboard.
  if (!(*te)->styleHandle) return;
  Handle styles = TEGetStylScrap(te);
  if (!styles) return;
  std::vector<ScrapStyleRec> elements;
  if (ReadStyleScrap(*styles, static_cast<size_t>(GetHandleSize(styles)), -1, &elements)) {
    // The clipboard form counts characters from the start of the copied text.
    if ((*te)->textMode == kTETextModeUtf8)
      for (ScrapStyleRec& e : elements) e.scrpStartChar = CharactersBefore(bytes, length, e.scrpStartChar);
    WriteStyleElements(elements, kScrapStyleType);
  }
  DisposeHandle(styles);
}

// The scrap's 'styl' for text pasted into a UTF-8 record, its character
// offsets turned into byte offsets of the text; null when it has none.
Handle PastedStyles(const std::string& text, bool utf8) {
  Handle data = NewHandleTagged(0, MakeTag("TEsc"));
  if (!data) return nullptr;
  const int32_t length = Getscrap(data, kScrapStyleType, nullptr);
  std::vector<ScrapStyleRec> elements;
  Handle out = nullptr;
  if (length > 0 && ReadStyleScrap(*data, static_cast<size_t>(length), -1, &elements) && !elements.empty()) {
    // In Mac Roman a character is one byte, so the offsets can be used as they are.
    if (utf8) {
      for (ScrapStyleRec& e : elements) e.scrpStartChar = ByteOfCharacter(text, e.scrpStartChar);
    }
    // The new handle belongs to the caller, who disposes of it after the insertion.
    out = NewStyleScrap(elements);
  }
  DisposeHandle(data);
  return out;
}

}  // namespace

// ---- Drawing the selection ----

void DrawCaret(TEHandle te, uint16_t state) {
  if (!te) return;
  TERecord* r = *te;
  // The caret is painted by XOR, so painting the same state twice would undo it. This test makes
  // repeated calls harmless.
  if (r->caretState == state) return;
  r->caretState = state;
  if (r->drawingSuspended) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  if (TEClipToView(te, &saved)) {
    // Read from the handle again, since the record may have moved during the calls before.
    r = *te;
    const int32_t line = TECaretLine(te, r->selStart);
    const int32_t height = std::max(1, static_cast<int32_t>(TELineHeight(te, line)));
    int32_t width = r->caretWidth;
    // When typing over, the caret covers the next character: with caretH 20 and the following
    // position at 27 it is 7 wide. At the end of the text, or when the next position isn't to the
    // right, as after a line change, it stays 8.
    if (!gInsertMode) {
      width = 8;
      if (r->selStart < r->teLength) {
        TEPoint next{};
        TEGetPoint(TENextCharOffset(*te, (*te)->selStart), te, &next);
        if (next.h - (*te)->caretH >= 1) width = next.h - (*te)->caretH;
      }
    }
    r = *te;
    PenNormal();
    PenMode(kPenModePatXor);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    // caretV is the bottom of the line, so the bar reaches up from it. Text coordinates are 32-bit
    // and are held to the 16-bit range of a Rect.
    const Rect bar{SaturateToInt16(r->caretV - height), SaturateToInt16(r->caretH), SaturateToInt16(r->caretV),
                   SaturateToInt16(r->caretH + std::max(1, width))};
    PaintRect(&bar);
  }
  TEEndDrawing(te, &saved);
}

// Paints one of four forms: with a highlight colour a blended fill or frame, without one an
// inversion or an XOR frame. A second inversion over the same pixels would remove the first, so
// the text below must have been drawn afresh.
void HiliteRange(int32_t start, int32_t end, int16_t outline, TEHandle te) {
  if (!te || start == end || (*te)->drawingSuspended) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  RegionHandle region = TEGetHiliteRgn(start, end, te);
  if (region && TEClipToView(te, &saved)) {
    TERecord* r = *te;
    PenNormal();
    const Pattern black = GetBlackPattern();
    PenPat(&black);
    if (r->hasHiliteColor) {
      // The outline is a fixed grey; hiliteColor is used only for the fill.
      const RGBColor colour = outline ? RGBColor{40000, 40000, 40000} : r->hiliteColor;
      // In QuickDraw's blend mode the op colour is the weight of the source. A component of 65535
      // in the highlight gets weight 0 and leaves the pixels as they are, while darker components
      // cover more, so dark text stays readable.
      const RGBColor inverse{static_cast<uint16_t>(65535 - colour.red), static_cast<uint16_t>(65535 - colour.green),
                             static_cast<uint16_t>(65535 - colour.blue)};
      OpColor(&inverse);
      RGBForeColor(&colour);
      PenMode(kPenModeBlend);
      if (outline) {
        FrameRgn(region);
      } else {
        PaintRgn(region);
      }
      const RGBColor blackColour{0, 0, 0};
      RGBForeColor(&blackColour);
      PenMode(kPenModePatCopy);
    } else if (!outline) {
      // The record's alpha holds only for the inversion; 1.0 is set again afterwards.
      if (r->backAlphaProc) r->backAlphaProc(r->backAlpha);
      RGBColor back{};
      GetBackColor(&back);
      RGBBackColor(&(*te)->backColor);
      // By QuickDraw's convention the cleared top bit makes the next inversion exchange the
      // background colour with the highlight colour. That is why the record's own background is
      // set first.
      SetHiliteSwitch(static_cast<uint8_t>(GetHiliteSwitch() & 0x7F));
      InvertRgn(region);
      RGBBackColor(&back);
      if ((*te)->backAlphaProc) (*te)->backAlphaProc(1.0f);
    } else {
      PenMode(kPenModePatXor);
      FrameRgn(region);
      PenMode(0);
    }
  }
  if (region) DisposeRgn(region);
  TEEndDrawing(te, &saved);
}

void DrawSelectionState(TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  // An inactive record shows its selection as an outline and draws no caret.
  if (!r->active) {
    if (HasSelection(r)) HiliteRange(r->selStart, r->selEnd, 1, te);
    return;
  }
  if (HasSelection(r)) {
    HiliteRange(r->selStart, r->selEnd, 0, te);
  } else if (r->caretState) {
    // The text under it was redrawn: draw it again.
    r->caretState = 0;
    DrawCaret(te, 1);
  }
}

void TEGetHiliteRect(int32_t start, int32_t end, Rect* rect, TEHandle te) {
  if (!rect) return;
  *rect = Rect{};
  // The rectangle was emptied before this, so it stays empty for a null record, a missing region
  // or a range that covers nothing.
  RegionHandle region = te ? TEGetHiliteRgn(start, end, te) : nullptr;
  if (!region) return;
  if (!EmptyRgn(region)) CopyRegionBounds(region, rect);
  DisposeRgn(region);
}

// Uses the record's highlight colour without looking at hasHiliteColor, and fills exactly the
// rectangle given, whatever is selected.
void PaintHiliteRect(const Rect* rect, TEHandle te) {
  if (!rect || !te) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  if (GetCurrentPort()) {
    const RGBColor colour = (*te)->hiliteColor;
    const RGBColor inverse{static_cast<uint16_t>(65535 - colour.red), static_cast<uint16_t>(65535 - colour.green),
                           static_cast<uint16_t>(65535 - colour.blue)};
    OpColor(&inverse);
    RGBForeColor(&colour);
    PenMode(kPenModeBlend);
    PaintRect(rect);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    PenMode(kPenModePatCopy);
  }
  TEEndDrawing(te, &saved);
}

// Called after the lines have been laid out anew. oldHeight therefore has to be measured by the
// caller before the edit; the new height is taken here.
void RedrawRange(TEHandle te, int32_t start, int32_t end, float oldHeight) {
  if (!te || (*te)->drawingSuspended) return;
  // Offsets are held to the last character, not the end of the text; an empty text gives 0..0.
  const int32_t last = std::max(0, (*te)->teLength - 1);
  start = std::clamp(start, 0, last);
  end = std::clamp(end, 0, last);
  DrawTextRange(te, start, end, oldHeight, TEGetHeight((*te)->nLines, 0, te));
  // Has to come before the selection state is drawn, since a caret would otherwise appear at its
  // place in the old layout.
  if (!HasSelection(*te)) RefreshCaretPoint(te, (*te)->selStart);
  DrawSelectionState(te);
}

// ---- Focus and selection changes ----

void TEActivate(TEHandle te) {
  if (!te) return;
  (*te)->active = 1;
  // active is already set here, because the redraw reads it to choose the filled highlight over
  // the outline.
  if (HasSelection(*te)) {
    RedrawSelectionRegion(te);
  } else {
    RefreshCaretPoint(te, (*te)->selStart);
    if ((*te)->caretState) {
      (*te)->caretState = 0;
      DrawCaret(te, 1);
    }
  }
}

void TEDeactivate(TEHandle te) {
  if (!te) return;
  // The caret goes while the record is still active, whereas a selection is redrawn after active
  // is cleared, so that it changes to an outline.
  if (!HasSelection(*te)) DrawCaret(te, 0);
  (*te)->active = 0;
  if (HasSelection(*te)) RedrawSelectionRegion(te);
}

void TEIdle(TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  if (!r->active || HasSelection(r)) return;
  const uint32_t now = TickCount();
  // caretTime is the tick of the next change. DoTEKey sets it to 0, so the first idle call after a
  // key shows the caret at once.
  if (now < r->caretTime) return;
  r->caretTime = now + static_cast<uint32_t>(std::max<int16_t>(1, ComputeCaretBlinkTicks()));
  DrawCaret(te, r->caretState ? 0 : 1);
}

// Changes the fields only and draws nothing. The anchor becomes the lower end, so the direction of
// an earlier selection is lost.
void SetSelectionFields(TEHandle te, int32_t start, int32_t end) {
  if (!te) return;
  TERecord* r = *te;
  start = std::clamp(start, 0, r->teLength);
  end = std::clamp(end, 0, r->teLength);
  if (start > end) std::swap(start, end);
  r->selStart = r->selAnchor = start;
  r->selEnd = r->selActive = end;
}

// Rebuilds selStart and selEnd from the anchor and the active end. Code that moves selStart or
// selEnd directly has to move these two as well, or its change is lost at the next call; the
// insert and delete routines both begin with one.
void ClampSelection(TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  r->selAnchor = std::clamp(r->selAnchor, 0, r->teLength);
  r->selActive = std::clamp(r->selActive, 0, r->teLength);
  r->selStart = std::min(r->selAnchor, r->selActive);
  r->selEnd = std::max(r->selAnchor, r->selActive);
}

void SetSelection(int32_t anchor, int32_t active, TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  r->selAnchor = std::clamp(anchor, 0, r->teLength);
  r->selActive = std::clamp(active, 0, r->teLength);
  const int32_t start = std::min(r->selAnchor, r->selActive);
  const int32_t end = std::max(r->selAnchor, r->selActive);
  // The same range needs no redraw, even if anchor and active end have changed places; both were
  // stored above.
  if (start == r->selStart && end == r->selEnd) {
    if (start == end) RefreshCaretPoint(te, start);
    return;
  }
  // The caret has to go while caretH and caretV still hold the place where it was painted.
  if (!HasSelection(r)) DrawCaret(te, 0);
  // The old highlight's area is taken before the fields change and then joined with the new one,
  // so that a single redraw removes the one and draws the other.
  RegionHandle region = TEGetHiliteRgn((*te)->selStart, (*te)->selEnd, te);
  (*te)->selStart = start;
  (*te)->selEnd = end;
  if (start == end) RefreshCaretPoint(te, start);
  if (region && start < end) {
    RegionHandle fresh = TEGetHiliteRgn(start, end, te);
    if (fresh) {
      UnionRgn(region, fresh, region);
      DisposeRgn(fresh);
    }
  }
  RedrawInRegion(te, region);
  if (region) DisposeRgn(region);
  UpdateTypingStyleOf(te);
}

void TESetSelect(int32_t start, int32_t end, TEHandle te) {
  SetSelection(start, end, te);
  TESelView(te);
}

void TEAutoView(int16_t flag, TEHandle te) {
  if (te) (*te)->autoView = flag ? 1 : 0;
}

// ---- Scrolling ----

void TESelView(TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  if (!r->autoView || r->teLength <= 0) return;
  TEPoint p{};
  // Follows the active end, so the moving side stays visible while a selection is extended.
  TEGetPoint(r->selActive, te, &p);
  r = *te;
  const int32_t lineHeight = static_cast<int32_t>(TELineHeight(te, TECaretLine(te, r->selActive)));
  const Rect view = r->viewRect;
  int32_t dv = p.v > view.bottom ? view.bottom - p.v : 0;
  if (p.v - lineHeight + dv < view.top) dv = view.top - (p.v - lineHeight);
  // One pixel more than needed, so that the caret itself falls inside: p.h 205 with the right edge
  // at 200 gives -6 and ends at 199.
  int32_t dh = p.h > view.right ? view.right - p.h - 1 : 0;
  if (p.h + dh < view.left) dh = view.left - p.h;
  if (dh == 0 && dv == 0) return;
  if (HasSelection(r)) {
    const float height = TEGetHeight(r->nLines, 0, te);
    DrawTextRange(te, 0, r->teLength, height, height);
  }
  TEScroll(dh, dv, te);
}

void TEScroll(int32_t dh, int32_t dv, TEHandle te) {
  if (!te || (dh == 0 && dv == 0) || (*te)->drawingSuspended) return;
  // A caret left on the screen would be carried along by ScrollRect, and the next XOR would not
  // meet it.
  if (!HasSelection(*te)) DrawCaret(te, 0);
  TERecord* r = *te;
  // Only the origin of the text moves; its lines keep their layout. Positive values move the text
  // right and down.
  r->destLeft += dh;
  r->destRight += dh;
  r->destTop += dv;
  r->destBottom += dv;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  if (GetCurrentPort()) {
    RegionHandle exposed = NewRgn();
    if (exposed) {
      const Rect view = (*te)->viewRect;
      // Moves the pixels inside the view and returns the uncovered area in exposed, the only part
      // that needs fresh drawing.
      ScrollRect(&view, SaturateToSymmetricInt16(dh), SaturateToSymmetricInt16(dv), exposed);
      Rect bounds{};
      CopyRegionBounds(exposed, &bounds);
      if ((*te)->eraseRectProc && !EmptyRgn(exposed)) (*te)->eraseRectProc(te, &bounds, &(*te)->backColor);
      InsetRect(&bounds, -1, -1);
      RegionHandle area = NewRgn();
      if (area) {
        RectRgn(area, &bounds);
        // The highlight moved with the pixels: only the exposed band needs it.
        RedrawInRegion(te, area);
        DisposeRgn(area);
      }
      DisposeRgn(exposed);
    }
  }
  TEEndDrawing(te, &saved);
  // The stored point is from before the scroll. The caret stays off until TEIdle draws it at the
  // new one.
  if (!HasSelection(*te)) RefreshCaretPoint(te, (*te)->selStart);
}

void TEPinScroll(int32_t dh, int32_t dv, TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  const Rect view = r->viewRect;
  // The text moves right only as far as it is hidden on the left: with view.left 10 and destLeft
  // -20, at most 30. Text already at or inside the edge does not move.
  if (dh > 0) dh = std::min(dh, std::max(0, view.left - r->destLeft));
  if (dh < 0) dh = std::max(dh, std::min(0, view.right - r->destRight));
  if (dv > 0) dv = std::min(dv, std::max(0, view.top - r->destTop));
  if (dv < 0) {
    // The end of the text is found from its lines' height, not from destBottom.
    const int32_t bottom = r->destTop + static_cast<int32_t>(TEGetHeight(r->nLines, 0, te));
    dv = std::max(dv, view.bottom - bottom);
  }
  TEScroll(dh, dv, te);
}

// One autoscroll step of a drag, in the form of a clickLoopProc. It returns 1 each time, because
// TEClick ends its loop on 0.
int16_t TEDefaultClickLoop(Point point, TEHandle te) {
  const int32_t offset = TEGetOffset(point, te);
  TEPoint p{};
  TEGetPoint(offset, te, &p);
  const Rect view = (*te)->viewRect;
  const int32_t lineHeight = static_cast<int32_t>(TELineHeight(te, TECaretLine(te, offset))) - 1;
  int32_t dh = 0;
  // Sideways each call moves by nearly a line height; up or down it moves as far as the line under
  // the mouse needs to be fully visible.
  if (p.h > view.right) dh = -lineHeight;
  if (p.h < view.left) dh = lineHeight;
  int32_t dv = p.v > view.bottom ? view.bottom - p.v : 0;
  if (p.v - lineHeight + dv < view.top) dv = view.top - (p.v - lineHeight);
  if (dh || dv) TEPinScroll(dh, dv, te);
  return 1;
}

// ---- Editing ----

void TEStyleInsert(const void* text, int32_t length, Handle scrap, TEHandle te) {
  if (!te || !text || length <= 0) return;
  // Before any change, since the highlight's area is worked out from the present text and layout.
  HideSelection(te);
  ClampSelection(te);
  TERecord* r = *te;
  // Keeps the new length within a signed 32-bit number.
  if (static_cast<int64_t>(r->teLength) + length > 0x7FFFFFF0) return;
  // The hook hears of an insertion (2) before the text changes. The record is read again
  // afterwards because the hook may have moved it.
  if (r->textChangeHook) r->textChangeHook(te, 2, r->selStart, length);
  r = *te;
  // Measured now, because RedrawRange needs the height from before the new layout.
  const float oldHeight = TEGetHeight(r->nLines, 0, te);
  const int32_t at = r->selStart;
  // Memory is grown before the style runs are shifted, so that a failure leaves text, styles and
  // selection in step.
  SetHandleSize(r->hText, r->teLength + length);
  if (MemError() != noErr) return;  // nothing changed
  if ((*te)->styleHandle) AdjustStyleRuns(at, length, (*te)->styleHandle);
  r = *te;
  char* bytes = *r->hText;
  // Source and target overlap, hence memmove. Inserting "XY" at 1 into "abcd" moves "bcd" to 3 and
  // gives "aXYbcd".
  std::memmove(bytes + at + length, bytes + at, static_cast<size_t>(r->teLength - at));
  std::memcpy(bytes + at, text, static_cast<size_t>(length));
  r->teLength += length;
  // A selection is not replaced here but moved behind the new text; callers that want it replaced
  // call TEDelete first. All four fields move together so that ClampSelection keeps the result.
  r->selStart += length;
  r->selEnd += length;
  r->selAnchor += length;
  r->selActive += length;
  // With no scrap given, the record's nullScrap supplies the style, which is how typed text gets
  // one.
  if (TEStyleRecord* h = r->styleHandle) {
    // The record-level call: the lines are laid out once, below, with the
    // length change (ApplyStyleScrap would lay out the old line table).
    if (!scrap) scrap = h->nullStyle.nullScrap;
    ApplyStyleScrapToRecord(at, at + length, r->selStart, scrap, h, r);
    r = *te;
  }
  // While drawing is suspended the line table is not brought up to date. Whoever suspends it has
  // to call TECalText afterwards, as IndentLines does.
  if (!r->drawingSuspended) {
    int32_t first = 0, last = 0;
    RecalcLines(at, at + length, length, te, &first, &last);
    RedrawRange(te, first, last, oldHeight);
  }
  UpdateTypingStyleOf(te);
}

void TEInsert(const void* text, int32_t length, TEHandle te) {
  TEStyleInsert(text, length, nullptr, te);
  // Needed on its own when drawing is suspended, since RedrawRange is then skipped.
  if (te) RefreshCaretPoint(te, (*te)->selStart);
}

void TEDelete(TEHandle te) {
  if (!te) return;
  ClampSelection(te);
  TERecord* r = *te;
  // Only a selection is deleted. Backspace, forward delete and typing over widen the selection by
  // one character first and then come here.
  if (!HasSelection(r)) return;
  HideSelection(te);
  r = *te;
  const int32_t at = r->selStart;
  const int32_t count = r->selEnd - r->selStart;
  TextStyle remembered{};
  const bool styled = r->styleHandle != nullptr;
  // The style of the first deleted character is set again at the end, so that typing goes on in it
  // even when its whole run is gone.
  if (styled) TEGetStyle(at, &remembered, nullptr, nullptr, te);
  // The hook gets 1 for a deletion while the bytes are still in place, so it can read what is
  // about to go.
  if (r->textChangeHook) r->textChangeHook(te, 1, at, count);
  r = *te;
  const float oldHeight = TEGetHeight(r->nLines, 0, te);
  if (r->styleHandle) AdjustStyleRuns(at, -count, r->styleHandle);
  char* bytes = *r->hText;
  // Closes the gap: removing 2 bytes at 1 from "abcdef" moves the 3 bytes "def" to 1.
  std::memmove(bytes + at, bytes + at + count, static_cast<size_t>(r->teLength - at - count));
  r->teLength -= count;
  SetHandleSize(r->hText, r->teLength);  // shrinking keeps the bytes even when it fails
  r = *te;
  r->selStart = r->selEnd = r->selAnchor = r->selActive = at;
  if (!r->drawingSuspended) {
    int32_t first = 0, last = 0;
    RecalcLines(at, at, -count, te, &first, &last);
    RedrawRange(te, first, last, oldHeight);
    TESelView(te);
  }
  RefreshCaretPoint(te, (*te)->selStart);
  if (styled && (*te)->styleHandle) TESetStyle(kStyleModeAll, &remembered, 0, te);
}

void TECopy(TEHandle te) {
  if (!te) return;
  ClampSelection(te);
  TERecord* r = *te;
  if (!HasSelection(r)) return;
  // The bytes are copied out first: the scrap may move memory.
  const std::string copy(*r->hText + r->selStart, static_cast<size_t>(r->selEnd - r->selStart));
  // Goes before any deletion, because the style part is read from the record's current selection;
  // TECut depends on this order.
  WriteScrapText(te, copy.data(), static_cast<int32_t>(copy.size()));
}

void TECut(TEHandle te) {
  TECopy(te);
  TEDelete(te);
}

void TEStylePaste(TEHandle te, int16_t useStyles) {
  if (!te) return;
  std::string text;
  // Nothing to paste keeps the selection as it is.
  if (!ReadScrapText(te, &text)) return;
  ClampSelection(te);
  // Filtered while the old selection still exists, since RoomUnderLimit counts its bytes as room.
  const std::string kept = FilterPastedText(*te, text.data(), static_cast<int32_t>(text.size()));
  // When the filter refuses everything or nothing fits, the selection stays too.
  if (kept.empty()) return;
  // The scrap's styles fit the text only when the filter and the limit kept it whole.
  Handle styles = useStyles && (*te)->styleHandle && kept == text
                      ? PastedStyles(kept, (*te)->textMode == kTETextModeUtf8)
                      : nullptr;
  TEDelete(te);
  TEStyleInsert(kept.data(), static_cast<int32_t>(kept.size()), styles, te);
  if (styles) DisposeHandle(styles);
  RefreshCaretPoint(te, (*te)->selStart);
  TESelView(te);
}

void TEPaste(TEHandle te) { TEStylePaste(te, 0); }

// ---- Keys ----

namespace {

// With shift the anchor stays: anchor 5 and active end 8, moved to 3, select 3..5. An old
// highlight is not removed here; DoTEKey hides it before it calls this.
void MoveSelectionTo(TEHandle te, int32_t offset, bool shift) {
  TERecord* r = *te;
  offset = std::clamp(offset, 0, r->teLength);
  r->selActive = offset;
  if (!shift) r->selAnchor = offset;
  r->selStart = std::min(r->selAnchor, r->selActive);
  r->selEnd = std::max(r->selAnchor, r->selActive);
  RefreshCaretPoint(te, offset);
  TESelView(te);
  ShowSelection(te);
  UpdateTypingStyleOf(te);
}

// Passes what is not a word, then the word, and so stops at a word's end: in "ab  cd" from 2 it
// goes to 6.
int32_t WordRight(TEHandle te, int32_t o) {
  const int32_t length = (*te)->teLength;
  while (o < length && !TEIsWordChar(te, o)) o = TENextCharOffset(*te, o);
  while (o < length && TEIsWordChar(te, o)) o = TENextCharOffset(*te, o);
  return o;
}

// Looks at the character before the offset and stops at a word's start: in "ab cd" 5 goes to 3,
// and 3 goes past the space to 0.
int32_t WordLeft(TEHandle te, int32_t from) {
  int32_t o = from;
  while (o > 0 && !TEIsWordChar(te, TEPreviousCharOffset(*te, o))) o = TEPreviousCharOffset(*te, o);
  while (o > 0 && TEIsWordChar(te, TEPreviousCharOffset(*te, o))) o = TEPreviousCharOffset(*te, o);
  if (o < from && o < (*te)->teLength && !TEIsWordChar(te, o)) o = TENextCharOffset(*te, o);
  return o;
}

// Tab or Shift-Tab over the lines of a selection that spans several.
void IndentLines(TEHandle te, bool shift) {
  TERecord* r = *te;
  int32_t firstLine = LineOfOffset(r->selStart, te);
  int32_t lastLine = LineOfOffset(r->selEnd, te);
  // A selection that ends right at a line's start doesn't count that line as selected: 0..2 in
  // "a\nb" indents only the first.
  if (lastLine > firstLine && r->selEnd == TEGetLineStart(lastLine, te) && r->selEnd > 0 &&
      TEIsBreakByte(static_cast<uint8_t>((*r->hText)[r->selEnd - 1])))
    --lastLine;
  lastLine = std::min(lastLine, r->nLines - 1);
  // Copied out, because the edits below change the record.
  std::vector<int32_t> starts;
  for (int32_t line = firstLine; line <= lastLine; ++line) starts.push_back(TELineStarts(r)[line]);
  const int32_t lastEnd = lastLine + 1 < r->nLines ? TELineStarts(r)[lastLine + 1] : r->teLength;
  // The single insertions and deletions then neither lay out nor draw; that is done once at the
  // end.
  r->drawingSuspended = 1;
  // The hook is told once, with length 0, and then taken off so that it doesn't hear of every tab.
  TETextChangeHook hook = r->textChangeHook;
  if (hook) hook(te, 2, r->selStart, 0);
  (*te)->textChangeHook = nullptr;
  int32_t delta = 0;
  const char tab = '\t';
  // From the last line back, so the starts still to come stay right. With starts 0 and 4, a tab
  // put in at 0 first would have moved the second to 5.
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const int32_t at = *it;
    if (shift) {
      if (at < (*te)->teLength && (*(*te)->hText)[at] == '\t') {
        SetSelectionFields(te, at, at + 1);
        TEDelete(te);
        --delta;
      }
    } else {
      const int32_t before = (*te)->teLength;
      SetSelectionFields(te, at, at);
      TEStyleInsert(&tab, 1, nullptr, te);
      // Measured and not assumed to be 1, since an insertion that finds no memory adds nothing.
      delta += (*te)->teLength - before;
    }
  }
  (*te)->drawingSuspended = 0;
  (*te)->textChangeHook = hook;
  TECalText(te);
  // The selection grows to whole lines, with the old end moved by what was added or removed: 8
  // becomes 10 after two tabs.
  SetSelectionFields(te, starts.front(), lastEnd + delta);
  const float height = TEGetHeight((*te)->nLines, 0, te);
  DrawTextRange(te, 0, (*te)->teLength, height, height);
}

}  // namespace

// Draws in the current port, which TEKeyInPort sets. Each key starts with the caret or highlight
// taken off, changes fields or text, and ends with the highlight shown again. The caret is left
// off with its time at 0, so the next TEIdle draws it.
void DoTEKey(int32_t code, TEHandle te) {
  if (!te) return;
  uint32_t keys[4] = {};
  GetKeys(keys);
  GetKeys(keys);
  const bool shift = KeyMapHasKey(keys, kShiftKey);
  const bool command = KeyMapHasKey(keys, kCommandKey);
  ObscureCursor();
  HideSelection(te);
  ClampSelection(te);
  TERecord* r = *te;
  switch (code) {
    case 1:  // Home
      // With Command it goes to the start of the text, otherwise to the start of the line with the
      // active end.
      MoveSelectionTo(te, command ? 0 : std::max(0, TEGetLineStart(LineOfOffset(r->selActive, te), te)), shift);
      break;
    case 4: {  // End
      int32_t target = r->teLength;
      if (!command) {
        const int32_t line = LineOfOffset(r->selActive, te);
        // One before the next line's start, which is in front of the line's break: in "ab\ncd" the
        // first line gives 2. The last line keeps the end of the text.
        if (line + 1 < r->nLines) target = TELineStarts(r)[line + 1] - 1;
      }
      MoveSelectionTo(te, target, shift);
      break;
    }
    case 5:
      // The caret's width depends on the mode, so one painted in the old mode must be removed
      // before the switch.
      DrawCaret(te, 0);
      gInsertMode = gInsertMode ? 0 : 1;
      break;
    case 8:  // Backspace
      if (!HasSelection(r) && r->selStart > 0) {
        // Selects the character before the caret and leaves the rest to TEDelete. Anchor and
        // active end are set too, because TEDelete begins by rebuilding the range from them.
        r->selStart = r->selAnchor = TEPreviousCharOffset(r, r->selStart);
        r->selActive = r->selEnd;
      }
      TEDelete(te);
      break;
    // Without these cases both codes would reach the default and could be inserted as text.
    case 16:
    case 27:
      break;
    case 28:  // Left
      // An unshifted arrow only collapses the selection to the side it points to and goes no
      // further.
      if (!shift && HasSelection(r)) {
        MoveSelectionTo(te, r->selStart, false);
      } else {
        MoveSelectionTo(te, command ? WordLeft(te, r->selActive) : TEPreviousCharOffset(r, r->selActive), shift);
      }
      break;
    case 29:  // Right
      if (!shift && HasSelection(r)) {
        MoveSelectionTo(te, r->selEnd, false);
      } else {
        MoveSelectionTo(te, command ? WordRight(te, r->selActive) : TENextCharOffset(r, r->selActive), shift);
      }
      break;
    case 30: {  // Up
      // The point is taken from the active end, because with a selection that may be either side
      // of it.
      RefreshCaretPoint(te, (*te)->selActive);
      r = *te;
      const int32_t line = TECaretLine(te, r->selActive);
      int32_t target = 0;
      if (line > 0) {
        // One pixel above the top of this line and so in the line before: caretV 40 with a height
        // of 12 gives 27. From the first line the target stays 0, the start of the text.
        const int32_t up = r->caretV - (static_cast<int32_t>(TELineHeight(te, line)) + 1);
        target = TEGetOffset(Point{SaturateToInt16(up), SaturateToInt16(r->caretH)}, te);
      }
      MoveSelectionTo(te, target, shift);
      break;
    }
    case 31: {  // Down
      RefreshCaretPoint(te, (*te)->selActive);
      r = *te;
      const int32_t line = TECaretLine(te, r->selActive);
      // A text that ends with a break has one more, empty line below the laid-out ones, and the
      // caret can go there.
      const int32_t lastLine = r->nLines - 1 + (TEEndsWithBreak(r) ? 1 : 0);
      int32_t target = r->teLength;
      if (line < lastLine) {
        // caretV is the bottom of the current line, so 2 pixels further down lies in the next.
        // From the last line the target is the end of the text.
        target = TEGetOffset(Point{SaturateToInt16(r->caretV + 2), SaturateToInt16(r->caretH)}, te);
      }
      MoveSelectionTo(te, target, shift);
      break;
    }
    case 127:  // forward delete
      // The mirror of Backspace: the range grows forward by one character, and at the end of the
      // text nothing happens.
      if (!HasSelection(r) && r->selEnd < r->teLength) {
        r->selEnd = r->selActive = TENextCharOffset(r, r->selEnd);
        r->selAnchor = r->selStart;
      }
      TEDelete(te);
      break;
    default: {
      // Everything else would insert text: the limit, then the filter.
      if (r->maxLength > 0 && r->teLength >= r->maxLength) break;
      if (FilterRefuses(r->inputFilter, code)) break;
      if (code == 11 || code == 12) {
        const Rect view = r->viewRect;
        const int32_t viewHeight = view.bottom - view.top;
        // 11 scrolls back and 12 forward by up to one view height, less when less is hidden: with
        // view.top 0 and destTop -30 it moves 30. The caret keeps its offset.
        if (code == 11) {
          TEScroll(0, std::min(viewHeight, view.top - r->destTop), te);
        } else {
          const int32_t bottom = r->destTop + static_cast<int32_t>(TEGetHeight(r->nLines, 0, te));
          TEScroll(0, -std::min(bottom - view.bottom, viewHeight), te);
        }
        break;
      }
      // Within one line a tab replaces the selection like other characters; across lines it
      // indents them.
      if (code == 9 && HasSelection(r) && LineOfOffset(r->selStart, te) != LineOfOffset(r->selEnd, te)) {
        IndentLines(te, shift);
        break;
      }
      // Typing over selects the next character for TEDelete to remove. A line break is spared, so
      // lines don't run together, and at the end of the text the key simply inserts.
      if (!gInsertMode && !HasSelection(r) && r->selStart < r->teLength &&
          !TEIsBreakByte(static_cast<uint8_t>((*r->hText)[r->selStart]))) {
        r->selEnd = r->selActive = TENextCharOffset(r, r->selStart);
      }
      uint8_t bytes[4] = {};
      // Encoded before the deletion, so a code that can't be encoded or doesn't fit leaves the
      // selection alone.
      const int32_t length = EncodeCode(*te, code, bytes);
      // Sound form: a character never takes the text past the limit.
      if (length <= 0 || RoomUnderLimit(*te) < length) break;
      TEDelete(te);
      TEStyleInsert(bytes, length, nullptr, te);
      TESelView(te);
      break;
    }
  }
  ShowSelection(te);
  DrawCaret(te, 0);
  (*te)->caretTime = 0;
}

// Brings the key into the form the record stores: a Mac Roman byte as it is, or a Unicode value
// for a UTF-8 record.
void TEKey(int16_t charCode, TEHandle te, WindowRecord* window) {
  (void)window;
  if (!te) return;
  const uint8_t byte = static_cast<uint8_t>(charCode);
  if ((*te)->textMode != kTETextModeUtf8) {
    if (byte) TEKeyInPort(byte, te);
    return;
  }
  // Here charCode is ignored. The characters come from the text field, possibly several for one
  // key, and each is handled as a key of its own up to the first 0.
  if (IsInlineTextMode()) {
    uint16_t units[256] = {};
    CocoaGetExtraCharFromTextField(units, 256);
    for (int32_t i = 0; i < 255 && units[i]; ++i) TEKeyInPort(units[i], te);
    return;
  }
  if (!byte) return;
  // The Japanese interface (language 5) composes Shift-JIS pairs from two keys.
  const uint16_t character = GetInterfaceLanguage() == 5 ? KeyByteToUnicode(byte) : MacRomanCharToUnicode(byte);
  if (character) TEKeyInPort(character, te);
}

// ---- Clicks ----

namespace {

// The secondary button's edit menu at the click: the item whose command
// ran, 0 when none did. A read-only text offers Copy and Select All alone,
// and the commands that would change it do nothing even when chosen.
int16_t RunContextualEditMenu(Point point, TEHandle te, bool readOnly) {
  MenuHandle menu = GetContextualEditMenu();
  if (!menu) return 0;
  const bool selection = (*te)->selEnd > (*te)->selStart;
  // Cut, Copy and Clear need a selection.
  for (int16_t item : {1, 2, 4})
    if (!selection) DisableMenuItem(menu, item);
  if (readOnly)
    for (int16_t item : {1, 3, 4}) DisableMenuItem(menu, item);
  // -1 puts the menu among those that don't appear in the menu bar, where a pop-up has to be
  // before it can be selected from.
  InsertMenu(menu, -1);
  Point global = point;
  // The pop-up is placed in screen coordinates, while the click comes in the port's own.
  LocalToGlobal(&global);
  const int32_t choice = PopUpMenuSelect(menu, global.v, global.h, 1);
  // Taken out of the menu list before it is disposed of, so the list never refers to a freed menu.
  DeleteMenu(kContextualEditMenuID);
  DisposeMenu(menu);
  // The high half of the result is the menu's number, the low half the item. Closing the menu
  // without a choice fails this test.
  if (static_cast<int16_t>(static_cast<uint32_t>(choice) >> 16) != kContextualEditMenuID) return 0;
  const int16_t item = static_cast<int16_t>(choice & 0xFFFF);
  if (readOnly && item != 2 && item != 5) return 0;
  switch (item) {
    case 1: TECut(te); break;
    case 2: TECopy(te); break;
    case 3: TEPaste(te); break;
    case 4: TEDelete(te); break;
    case 5:
      SetSelection(0, (*te)->teLength, te);
      TESelView(te);
      break;
    default: return 0;
  }
  return item;
}

}  // namespace

int16_t TEContextualMenu(Point point, int16_t extend, TEHandle te, bool readOnly) {
  if (!te) return 0;
  // Button gives 2 for the secondary button; other presses are handled as an ordinary click.
  if (Button() != 2) {
    TEClick(point, extend, te);
    return 0;
  }
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  const int16_t item = RunContextualEditMenu(point, te, readOnly);
  TEEndDrawing(te, &saved);
  return item;
}

void TEClick(Point point, int16_t extend, TEHandle te) {
  if (!te) return;
  TESavedDrawing saved{};
  TEBeginDrawing(te, &saved);
  // When no command ran, the press goes on as an ordinary click.
  if (Button() == 2 && RunContextualEditMenu(point, te, false) != 0) {
    TEEndDrawing(te, &saved);
    return;
  }
  // An extending click doesn't place the caret. The anchor stays, and the tracking loop below
  // stretches the selection from it to the mouse.
  const int32_t offset = extend ? (*te)->selEnd : TEGetOffset(point, te);
  if (offset < 0) {
    TEEndDrawing(te, &saved);
    return;
  }
  if (!extend) SetSelection(offset, offset, te);
  const uint32_t now = TickCount();
  bool track = true;
  TERecord* r = *te;
  // The unsigned difference stays right when the tick counter wraps. clickTime is set only where
  // tracking starts, so the second and third click are both measured from the first.
  if (r->clickTime != 0 && now - r->clickTime < static_cast<uint32_t>(std::max<int16_t>(0, ComputeDoubleClickTicks()))) {
    if (!HasSelection(r)) DrawCaret(te, 0);
    // 0 is the second click of a series and selects a word, 1 is the third and selects a line;
    // further clicks go on to tracking.
    const uint16_t count = (*te)->clickCount++;
    const int32_t at = (*te)->selStart;
    if (count == 0) {
      // Grows from the click in both directions over word characters: in "ab cd" a click at 4
      // selects 3..5. With no word character on either side the range stays empty.
      int32_t a = at;
      while (a > 0 && TEIsWordChar(te, TEPreviousCharOffset(*te, a))) a = TEPreviousCharOffset(*te, a);
      int32_t b = at;
      while (b < (*te)->teLength && TEIsWordChar(te, b)) b = TENextCharOffset(*te, b);
      SetSelection(a, b, te);
      TESelView(te);
      UpdateTypingStyleOf(te);
      track = false;
    } else if (count == 1) {
      // After a final break the offset can belong to the empty line below the last one, so the
      // line is held to those laid out. The next read relies on the table having an entry behind
      // the last line.
      const int32_t line = std::min(LineOfOffset(at, te), std::max(0, (*te)->nLines - 1));
      if ((*te)->nLines > 0) SetSelection(TELineStarts(*te)[line], TELineStarts(*te)[line + 1], te);
      TESelView(te);
      UpdateTypingStyleOf(te);
      track = false;
    } else {
      RedrawSelectionRegion(te);
      (*te)->active = 1;
    }
  }
  if (track) {
    (*te)->clickTime = now;
    (*te)->clickCount = 0;
    // The button is tested at the end of a round, so even a very short click sets the selection
    // once.
    for (;;) {
      Point mouse{};
      GetMouse(&mouse);
      SetSelection((*te)->selAnchor, TEGetOffset(mouse, te), te);
      EventRecord event{};
      // The loop keeps control until the button is released, so update events have to be answered
      // here for the text to be redrawn meanwhile.
      if (GetNextEvent(updateMask, &event)) {
        if (WindowRecord* window = WindowOfPort((*te)->inPort)) {
          BeginWindowUpdate(window);
          const float height = TEGetHeight((*te)->nLines, 0, te);
          DrawTextRange(te, 0, (*te)->teLength, height, height);
          EndWindowUpdate(window);
        }
      }
      PumpPendingEvents();
      // Without autoView the click procedure is not called and a drag never scrolls. The one-tick
      // delay paces the loop and the scrolling.
      if (!(*te)->autoView) {
        Delay(1, nullptr);
        if (!Button()) break;
      } else {
        const int16_t more = (*te)->clickLoopProc ? (*te)->clickLoopProc(mouse, te) : 1;
        Delay(1, nullptr);
        if (!more || !Button()) break;
      }
    }
    UpdateTypingStyleOf(te);
  }
  TEEndDrawing(te, &saved);
}

// ---- Port-switching entries ----

namespace {

// The port and the theme drawing state kept in the record around one call.
struct PortSwitch {
  // The port is kept in the record and not in this object, so two of these must not overlap for
  // one record: the inner one would overwrite the saved port. Code running inside one therefore
  // calls the plain functions.
  explicit PortSwitch(TEHandle te) : record(te) {
    GraphicsPort* port = nullptr;
    GetPort(&port);
    (*te)->savedPort = port;
    if ((*te)->inPort) SetPort((*te)->inPort);
    ThemeDrawingState state = nullptr;
    // Without a state to save, the drawing state is made normal instead, and the null kept in the
    // record tells the destructor to restore nothing.
    if (GetThemeDrawingState(&state) != 0 || !state) {
      state = nullptr;
      NormalizeThemeDrawingState();
      const Pattern black = GetBlackPattern();
      PenPat(&black);
    }
    (*te)->savedThemeState = state;
  }
  ~PortSwitch() {
    TERecord* r = *record;
    // The theme state was read after the switch to the record's port, so it goes back before the
    // earlier port returns.
    if (r->savedThemeState) SetThemeDrawingState(static_cast<ThemeDrawingState>(r->savedThemeState), true);
    r->savedThemeState = nullptr;
    SetPort(r->savedPort);
    r->savedPort = nullptr;
  }
  PortSwitch(const PortSwitch&) = delete;
  PortSwitch& operator=(const PortSwitch&) = delete;
  // A handle and not a pointer, because the record may move during the call. The call must not
  // dispose of it, since the destructor still reads it.
  TEHandle record;
};

}  // namespace

void TEKeyInPort(int32_t code, TEHandle te) {
  if (!te) return;
  PortSwitch in(te);
  DoTEKey(code, te);
}

void TESetSelectInPort(int32_t start, int32_t end, TEHandle te) {
  if (!te) return;
  PortSwitch in(te);
  TESetSelect(start, end, te);
}

void TEStylePasteInPort(TEHandle te, int16_t useStyles) {
  if (!te) return;
  PortSwitch in(te);
  TEStylePaste(te, useStyles);
}

void TESetStyleInPort(int16_t mode, const TextStyle* style, int16_t redraw, TEHandle te) {
  if (!te) return;
  PortSwitch in(te);
  TESetStyle(mode, style, redraw, te);
}

void TECutInPort(TEHandle te) {
  if (!te) return;
  PortSwitch in(te);
  TECut(te);
}

// ---- One-shot text boxes ----

void TETextBoxEx(const void* text, int32_t length, const Rect* eraseRect, const Rect* box, int16_t relayout,
                 int16_t centreVertically, int16_t just, int32_t textMode) {
  if (!box || !GetCurrentPort()) return;
  TEHandle te = TENew(box, box);
  if (!te) return;
  (*te)->textMode = textMode;
  (*te)->just = just;
  // With a rectangle to erase, all of it is cleared at once. Otherwise the record's own erasing is
  // turned off too, so the text is drawn over what is already there.
  if (eraseRect && !EmptyRect(eraseRect)) {
    EraseRect(eraseRect);
  } else {
    (*te)->eraseBackground = 0;
  }
  // Text mode and justification are set before this, so that the text is taken in under them.
  TESetText(text, length, te);
  if (relayout) TECalText(te);
  if (centreVertically) {
    FontInfoF info{};
    GetFontInfo(&info);
    // The height is reckoned from the current font: 2 lines with ascent 9.5 and descent 3 use 26,
    // which in a box 50 high leaves 12 above. Text taller than the box stays at the top.
    const float used = static_cast<float>((*te)->nLines) * (info.ascent + 0.5f + info.descent);
    const float inset = (static_cast<float>(box->bottom - box->top) - used) / 2;
    if (inset > 0) {
      (*te)->destTop += static_cast<int32_t>(inset);
      (*te)->viewRect.top = static_cast<int16_t>(std::min<int32_t>(box->top + static_cast<int32_t>(inset), box->bottom));
    }
  }
  // Keeps text that is too long for the box from being drawn outside it; the earlier clip is put
  // back after the drawing.
  RegionHandle clip = ClipToRect(box);
  const float height = TEGetHeight((*te)->nLines, 0, te);
  DrawTextRange(te, 0, (*te)->teLength, height, height);
  RestoreClip(clip);
  TEDispose(te);
}

void TETextBox(const void* text, int32_t length, const Rect* box, int16_t just) {
  TETextBoxEx(text, length, box, box, 1, 0, just, kTETextMode8Bit);
}

void TETextBoxUTF8(const void* text, int32_t length, const Rect* box, int16_t just) {
  TETextBoxEx(text, length, box, box, 1, 0, just, kTETextModeUtf8);
}

// ---- Theme text in a box ----

namespace {

std::vector<uint16_t> Utf16Of(const char* text, int32_t length, TextEncodingCode encoding) {
  std::vector<uint16_t> out;
  if (!text || length <= 0) return out;
  int32_t units = 0;
  // Any encoding other than UTF-8 is read as Mac Roman. The units are copied into the vector, so
  // the conversion buffer can be released before returning.
  uint16_t* converted = encoding == kEncodingUtf8 ? Utf8ToUtf16(text, 0, length, &units)
                                                  : MacRomanToUtf16(text, 0, length, &units);
  if (converted && units > 0) out.assign(converted, converted + units);
  ReleaseScratchBuffer(converted);
  return out;
}

void DrawUnitsInBox(const std::vector<uint16_t>& units, const Rect* rect, int16_t themeFont, int16_t active,
                    int16_t just, int16_t wrap, int16_t erase) {
  if (!rect || !GetCurrentPort()) return;
  if (erase) EraseRect(rect);
  RGBColor saved{};
  GetForeColor(&saved);
  // Inactive text is grey through the foreground colour as well as through the state passed to the
  // theme call; the colour found is restored afterwards.
  if (!active) {
    const RGBColor grey{49152, 49152, 49152};
    RGBForeColor(&grey);
  }
  DrawThemeTextBox(units.data(), static_cast<int32_t>(units.size()), themeFont, active ? 1 : 0, wrap != 0, rect,
                   just, nullptr);
  RGBForeColor(&saved);
}

}  // namespace

// ASCII text is a subset of Mac Roman, so both go through one conversion.
void DrawThemeTextInBox(const char* text, const Rect* rect, int16_t themeFont, int16_t active, int16_t just,
                        int16_t wrap, int16_t erase, int16_t ascii) {
  (void)ascii;
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  DrawUnitsInBox(Utf16Of(text, length, kEncodingMacRoman), rect, themeFont, active, just, wrap, erase);
}

void DrawThemeUTF8TextInBox(const char* text, const Rect* rect, int16_t themeFont, int16_t active, int16_t just,
                            int16_t wrap, int16_t erase) {
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  DrawUnitsInBox(Utf16Of(text, length, kEncodingUtf8), rect, themeFont, active, just, wrap, erase);
}

int16_t GetThemeTextWidth(const char* text, int16_t themeFont, int32_t encoding) {
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  const std::vector<uint16_t> units =
      Utf16Of(text, length, encoding == kEncodingUtf8 ? kEncodingUtf8 : kEncodingMacRoman);
  Point size{0, 0};
  // Measured without wrapping, so the result is the width of the text on one line. A null text is
  // measured as an empty one.
  GetThemeTextDimensions(units.data(), static_cast<int32_t>(units.size()), themeFont, 1, false, &size, nullptr);
  return size.h;
}

// ---- Small calls ----

void PumpPendingEvents() {
  EventRecord event{};
  // EventAvail only looks at the queue, so an event found here is still there for the next
  // GetNextEvent.
  EventAvail(0xFFFF, &event);
}

void CarbonGetFontInfo(FontInfoF* info) {
  if (info) GetFontInfo(info);
}
