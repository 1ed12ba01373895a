/*
 * Keeps a staff's text items: a resizable handle of TextItem records on the staff, each record
 * owning a second handle with its string. Adding, replacing, deleting and duplicating make or
 * dispose the string together with its record, and textCount is kept in step with the list. Lyric
 * and chord-name items are found again by a point inside their measure and line, while free texts
 * stand at a tick with offsets, and GetTextItemLayoutRect turns both sorts into layout rectangles.
 * Adding or deleting may move the records, so pointers into the list must be fetched again
 * afterwards.
 */
#include "text/staff_texts/staff_texts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "score/document_record.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "text/strings/styled_string.h"
#include "text/text_host.h"

namespace {

TextItem** List(StaffHandle staff) { return reinterpret_cast<TextItem**>((*staff)->texts); }

int32_t Count(StaffHandle staff) {
  if (!staff || !(*staff)->texts || (*staff)->textCount <= 0) return 0;
  // The smaller of the two counts is taken, so loops stay inside the block even if textCount is
  // too large.
  const int32_t stored = RecordCount(List(staff));
  return std::min<int32_t>((*staff)->textCount, stored);
}

Handle NewStringHandle(const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
  Handle h = NewHandleTagged(static_cast<int32_t>(length + 1), kTextItemStringTag);
  if (!h) return nullptr;
  std::memcpy(*h, text, length + 1);
  return h;
}

// A missing or empty block reads as an empty string. The result points into the item's own block
// and goes stale once that string is replaced or deleted.
const char* ItemString(const TextItem& item) {
  if (!item.text || GetHandleSize(item.text) <= 0) return "";
  // The block always ends with a NUL: every writer here puts one.
  return *item.text;
}

ScoreHandle ScoreOf(StaffHandle staff) { return staff ? (*staff)->score : nullptr; }

// Removes every "[...]" part (brackets included); an unclosed '[' runs to the end.
void StripBrackets(char* text) {
  // Works in place, as the write position does not pass the reading one. The first ']' closes a
  // part, so "[a[b]c]la" leaves "c]la".
  char* out = text;
  for (const char* p = text; *p;) {
    if (*p == '[') {
      const char* close = std::strchr(p, ']');
      if (!close) break;
      p = close + 1;
      continue;
    }
    *out++ = *p++;
  }
  *out = 0;
}

}  // namespace

int32_t CountStaffTexts(StaffHandle staff) { return Count(staff); }

TextItem* GetStaffTextItem(StaffHandle staff, int32_t index) {
  if (index < 0 || index >= Count(staff)) return nullptr;
  return &(*List(staff))[index];
}

const char* GetStaffTextItemString(StaffHandle staff, int32_t index) {
  const TextItem* item = GetStaffTextItem(staff, index);
  return item ? ItemString(*item) : "";
}

// The string is made before the list is touched, so a failed allocation leaves the items as they
// were; the new record is zeroed apart from its view tag and string. Returns the new index, or -1.
int32_t AddStaffText(StaffHandle staff, const char* text) {
  if (!staff) return -1;
  const int32_t count = Count(staff);
  if (count >= INT16_MAX) return -1;
  Handle string = NewStringHandle(text);
  if (!string) return -1;
  if (!(*staff)->texts) {
    (*staff)->texts = AsHandle(NewRecordHandle<TextItem>(0, kTextItemListTag));
    if (!(*staff)->texts) {
      DisposeHandle(string);
      return -1;
    }
  }
  if (!ResizeRecordHandle(List(staff), count + 1)) {
    DisposeHandle(string);
    return -1;
  }
  TextItem& item = (*List(staff))[count];
  std::memset(&item, 0, sizeof item);
  item.viewTag = kStaffViewsTag;
  item.text = string;
  (*staff)->textCount = static_cast<int16_t>(count + 1);
  return count;
}

bool SetStaffTextString(StaffHandle staff, int32_t index, const char* text) {
  TextItem* item = GetStaffTextItem(staff, index);
  if (!item) return false;
  // The new block comes first: a failure keeps the old text, and text may itself point into the
  // block disposed of next.
  Handle string = NewStringHandle(text);
  if (!string) return false;
  if (item->text) DisposeHandle(item->text);
  item->text = string;
  return true;
}

// An index outside the list appends. In that case record must not point into this list, because
// growing it may move the records before they are read.
int32_t PutStaffText(StaffHandle staff, int32_t index, const TextItem* record, const char* text) {
  if (!staff || !record) return -1;
  if (index < 0 || index >= Count(staff)) index = AddStaffText(staff, "");
  if (index < 0) return -1;
  TextItem& item = (*List(staff))[index];
  // The item keeps its own string handle; taking the one in record could leave two items owning
  // the same block.
  Handle own = item.text;
  item = *record;
  item.text = own;
  if (item.viewTag > 0) {
    ScoreHandle score = ScoreOf(staff);
    const DocumentRecord* document = score ? (*score)->document : nullptr;
    item.viewTag = document ? document->currentViewIndex : kStaffViewsTag;
  }
  SetStaffTextString(staff, index, text);
  return index;
}

void DeleteStaffText(StaffHandle staff, int32_t index) {
  const int32_t count = Count(staff);
  if (index < 0 || index >= count) {
    ReportBigBadError("GamText", 1);
    return;
  }
  TextItem* items = *List(staff);
  if (items[index].text) DisposeHandle(items[index].text);
  // Later items move down one place, so their indices change: deleting index 1 of 5 moves three
  // records.
  std::memmove(&items[index], &items[index + 1], sizeof(TextItem) * static_cast<size_t>(count - index - 1));
  ResizeRecordHandle(List(staff), count - 1);
  (*staff)->textCount = static_cast<int16_t>(count - 1);
}

void FreeStaffTexts(StaffHandle staff) {
  if (!staff) return;
  const int32_t count = Count(staff);
  // The strings go first, since their handles are reachable only through the list.
  for (int32_t i = 0; i < count; ++i)
    if ((*List(staff))[i].text) DisposeHandle((*List(staff))[i].text);
  DisposeHandleRef(&(*staff)->texts);
  (*staff)->textCount = 0;
}

void DeleteStaffTextsOfKind(StaffHandle staff, int32_t kind) {
  // Runs from the end, because a deletion shifts only the items already visited.
  for (int32_t i = Count(staff) - 1; i >= 0; --i)
    if ((*List(staff))[i].kind == kind) DeleteStaffText(staff, i);
}

void DeleteEmptyStaffTexts(StaffHandle staff) {
  for (int32_t i = Count(staff) - 1; i >= 0; --i)
    if (ItemString((*List(staff))[i])[0] == 0) DeleteStaffText(staff, i);
}

void RemoveMarkedStaffTexts(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !*score || !(*score)->rehearsalSettings.autoNumber) return;
  for (int32_t s = (*score)->staffCount - 1; s >= 0; --s) {
    StaffHandle staff = GetScoreStaff(score, s);
    if (!staff) continue;
    for (int32_t i = Count(staff) - 1; i >= 0; --i)
      if (std::strstr(ItemString((*List(staff))[i]), "$!")) DeleteStaffText(staff, i);
  }
}

int32_t CountStaffTextsOfKind(StaffHandle staff, int32_t kind) {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(staff); ++i) n += (*List(staff))[i].kind == kind;
  return n;
}

Handle DuplicateStaffTexts(StaffHandle staff) {
  const int32_t count = Count(staff);
  if (count == 0) return nullptr;
  auto copy = NewRecordHandle<TextItem>(count, kTextItemListTag);
  if (!copy) return nullptr;
  // This copies the staff's string handles as well; the loop gives each record a string of its
  // own.
  std::memcpy(*copy, *List(staff), sizeof(TextItem) * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TextItem& item = (*copy)[i];
    item.text = NewStringHandle(ItemString((*List(staff))[i]));
    if (!item.text) {
      // Only the strings before i belong to the copy; those after it are still the staff's and
      // must be left alone.
      for (int32_t j = 0; j < i; ++j) DisposeHandle((*copy)[j].text);
      DisposeRecordHandle(copy);
      return nullptr;
    }
  }
  return AsHandle(copy);
}

void SortStaffTexts(StaffHandle staff) { SortStaffTextItems(staff); }

// Closes the gap between two ticks. From 1000 to 3000, an item at 3500 to 4000 moves to 1500 to
// 2000; one starting at 1500 is deleted, or with keep set moves to 1000 at its old length. An item
// that starts before the gap is left as it is, even if it ends inside.
void ShiftStaffTexts(StaffHandle staff, int32_t fromTick, int32_t toTick, bool keep) {
  if (toTick <= fromTick) return;
  const int64_t gap = static_cast<int64_t>(toTick) - fromTick;
  for (int32_t i = Count(staff) - 1; i >= 0; --i) {
    TextItem& item = (*List(staff))[i];
    if (item.start >= toTick) {
      item.start = static_cast<int32_t>(item.start - gap);
      item.end = static_cast<int32_t>(item.end - gap);
    } else if (item.start >= fromTick) {
      if (!keep) {
        DeleteStaffText(staff, i);
        continue;
      }
      const int64_t length = static_cast<int64_t>(item.end) - item.start;
      item.start = fromTick;
      item.end = static_cast<int32_t>(std::min<int64_t>(fromTick + length, INT32_MAX));
    }
  }
}

void ShiftStaffTextsForMeasures(StaffHandle staff, int32_t firstMeasure, int32_t measureCount) {
  ScoreHandle score = ScoreOf(staff);
  if (!score || measureCount <= 0) return;
  // Both times come from the measure table, so call this while it still holds the measures being
  // taken out.
  ShiftStaffTexts(staff, GetMeasureStartTime(score, firstMeasure),
                  GetMeasureStartTime(score, firstMeasure + measureCount), false);
}

// Notes for each free text the anchor and part that ReanchorStaffTexts later turns back into a
// start tick; without the hook nothing changes.
void AnchorStaffTexts(DocumentRecord* document, int16_t flag) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  auto anchor = TextHost().AnchorFromPosition;
  if (!score || !anchor) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    for (int32_t i = 0; i < Count(staff); ++i) {
      TextItem& item = (*List(staff))[i];
      if (item.kind != kFreeTextItem) continue;
      int32_t part = 0;
      item.anchor = anchor(score, s, 0, item.start, flag, &part);
      item.anchorPart = part;
    }
  }
}

void ReanchorStaffTexts(DocumentRecord* document, int16_t flag) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  auto position = TextHost().PositionFromAnchor;
  if (!score || !position) return;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = GetScoreStaff(score, s);
    for (int32_t i = 0; i < Count(staff); ++i) {
      TextItem& item = (*List(staff))[i];
      const int32_t start = position(score, s, 0, flag, item.anchor, item.anchorPart);
      if (start < 0) continue;  // the anchor names no symbol: the item stays
      // The end moves with the start: 960 to 1439 re-anchored at 1920 ends at 2399.
      const int64_t length = static_cast<int64_t>(item.end) - item.start;
      item.start = start;
      item.end = static_cast<int32_t>(std::min<int64_t>(start + length, INT32_MAX));
    }
  }
}

bool TextItemOverlapsRange(StaffHandle staff, int32_t index, int32_t fromTick, int32_t toTick) {
  const TextItem* item = GetStaffTextItem(staff, index);
  if (!item) return false;
  const auto inside = [&](int32_t t) { return t >= fromTick && t <= toTick; };
  // The last test catches an item that spans the whole range. It asks for a range that is not a
  // single tick, so 50 to 50 inside an item from 0 to 100 is no overlap, while 40 to 60 is.
  return inside(item->start) || inside(item->end) ||
         (fromTick < toTick && item->start <= fromTick && fromTick <= item->end);
}

// ---- Band items ----

TextBand* GetStaffTextBand(StaffHandle staff, int32_t band) {
  // Bands go by the same numbers as the item kinds stored for them. A band that is off gives null,
  // so finding and setting its texts do nothing.
  if (!staff) return nullptr;
  StaffTextBands& bands = (*staff)->textBands;
  if (band == 1) return bands.lyricsBandOn ? &bands.lyricsBand : nullptr;
  if (band == 2) return bands.chordBandOn ? &bands.chordBand : nullptr;
  return nullptr;
}

int32_t TextMeasureAtTick(ScoreHandle score, int32_t tick) {
  if (!score) return 0;
  int32_t m = FindMeasureAtTime(score, tick < 0 ? 0 : tick);
  if (m < 0) m = 0;
  return m;
}

int32_t FindBandItemAt(StaffHandle staff, int32_t band, int32_t measure, int32_t line) {
  const TextBand* b = GetStaffTextBand(staff, band);
  ScoreHandle score = ScoreOf(staff);
  if (!b || !score) return -1;
  const int64_t start = GetMeasureStartTime(score, measure);
  const int64_t next = GetMeasureStartTime(score, measure + 1);
  const int32_t middle = static_cast<int32_t>((start + std::max<int64_t>(next, start)) / 2);
  const int32_t y = MapVerseToLineAtMeasure(staff, measure, line) * b->lineHeight + 4;
  for (int32_t i = 0; i < Count(staff); ++i) {
    const TextItem& item = (*List(staff))[i];
    if (item.kind != band) continue;
    if (item.start <= middle && middle <= item.end && item.top <= y && y < item.bottom) return i;
  }
  return -1;
}

int32_t SetStaffTextAt(StaffHandle staff, int32_t measure, int32_t line, int32_t band, const char* text,
                       const TextStyle* style) {
  TextBand* b = GetStaffTextBand(staff, band);
  ScoreHandle score = ScoreOf(staff);
  if (!b || !score) return -1;
  const int32_t found = FindBandItemAt(staff, band, measure, line);
  // An empty text deletes the item and returns -1, so -1 is not by itself a failure.
  if (!text || !text[0]) {
    if (found >= 0) DeleteStaffText(staff, found);
    return -1;
  }
  TextItem record{};
  // Starting from the stored record keeps the offsets, the anchor and, with no style given, the
  // old style.
  if (found >= 0) record = (*List(staff))[found];
  record.start = GetMeasureStartTime(score, measure);
  const int64_t next = GetMeasureStartTime(score, measure + 1);
  // The item ends one tick before the next measure, 3839 for a next measure at 3840, but not
  // before its own start.
  record.end = static_cast<int32_t>(std::max<int64_t>(next - 1, record.start));
  const int32_t m = MapVerseToLineAtMeasure(staff, measure, line);
  // A verse with no line at this measure is kept but hidden, with a negative top that
  // GetTextItemViewRect tests.
  if (m < 0) {
    record.top = m;
    record.bottom = m + 1;
    record.notShown = 1;
  } else {
    record.top = m * b->lineHeight + 2;
    record.bottom = record.top + b->lineHeight;
  }
  record.verse = static_cast<uint16_t>(line < 0 ? 0 : line);
  if (style) record.style = *style;
  record.style.tsFace |= kTransparentFace;
  record.kind = band;
  if (found < 0) record.viewTag = kStaffViewsTag;
  const int32_t index = PutStaffText(staff, found, &record, text);
  if (band == 1)
    if (auto sung = ScoreVoice().InvalidateSungStaff) sung(staff);
  return index;
}

const char* GetBandItemText(StaffHandle staff, int32_t measure, int32_t line, int32_t band, TextStyle* outStyle) {
  // With no item there outStyle is left untouched, so the caller sets it beforehand.
  const int32_t index = FindBandItemAt(staff, band, measure, line);
  if (index < 0) return "";
  const TextItem& item = (*List(staff))[index];
  if (outStyle) *outStyle = item.style;
  return ItemString(item);
}

void GetStaffTextAt(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                    TextStyle* outStyle) {
  if (!buffer) return;
  buffer[0] = 0;
  const char* string = GetBandItemText(staff, measure, line, band, outStyle);
  const char* text = GetStyledStringText(string);
  if (!text) return;
  size_t n = std::strlen(text);
  // The buffer must hold kBandTextBufferSize bytes; longer text is cut to leave room for the NUL.
  if (n > kBandTextBufferSize - 1) n = kBandTextBufferSize - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

void GetStaffTextAtWithoutBrackets(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                                   TextStyle* outStyle) {
  GetStaffTextAt(staff, measure, line, band, buffer, outStyle);
  if (buffer) StripBrackets(buffer);
}

void GetStaffTextAtConverted(StaffHandle staff, int32_t measure, int32_t line, int32_t band, char* buffer,
                             TextStyle* outStyle, uint32_t encoding) {
  GetStaffTextAt(staff, measure, line, band, buffer, outStyle);
  if (!buffer || !buffer[0]) return;
  int32_t length = 0;
  // If the conversion fails, the UTF-8 text stays in the buffer. The length is clamped before the
  // copy, and the scratch block is released only after it.
  void* converted = ConvertUtf8Text(buffer, static_cast<TextEncodingCode>(encoding), &length);
  if (!converted) return;
  if (length > kBandTextBufferSize - 1) length = kBandTextBufferSize - 1;
  if (length < 0) length = 0;
  std::memcpy(buffer, converted, static_cast<size_t>(length));
  buffer[length] = 0;
  ReleaseScratchBuffer(converted);
}

TEStyleRecord* GetStaffTextStyleRecord(StaffHandle staff, int32_t measure, int32_t line, int32_t band) {
  const int32_t index = FindBandItemAt(staff, band, measure, line);
  if (index < 0) return nullptr;
  return CvtTextDataToStyleHandle(ItemString((*List(staff))[index]));
}

void UpdateLyricItemLines(StaffHandle staff) {
  ScoreHandle score = ScoreOf(staff);
  if (!score) return;
  const int16_t height = (*staff)->textBands.lyricsBand.lineHeight;
  for (int32_t i = 0; i < Count(staff); ++i) {
    TextItem& item = (*List(staff))[i];
    if (item.kind != kLyricItem) continue;
    int32_t line = item.top < 0 ? 0 : height == 0 ? item.top : item.top / height;
    const int32_t verse = MapLineToVerseAtMeasure(staff, TextMeasureAtTick(score, item.start), line);
    (*List(staff))[i].verse = static_cast<uint16_t>(verse < 0 ? 0 : verse);
  }
}

void UpdateAllLyricItemLines(ScoreHandle score) {
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) UpdateLyricItemLines(GetScoreStaff(score, i));
}

// ---- Free texts ----

void ApplyTextStyle(const TextStyle* style) {
  if (!style) return;
  TextFont(style->tsFont);
  TextSize(static_cast<float>(ScaleToResolution(style->tsSize)));
  TextFace(static_cast<uint8_t>(style->tsFace & 0x7F));
  // Sets the foreground too, so a caller wanting another colour sets it afterwards.
  RGBForeColor(&style->tsColor);
}

void ApplyDefaultTextStyle() {
  TextStyle style{};
  style.tsFont = OxelGetThemeFontNumber(0);
  style.tsSize = 10;
  style.tsFace = kTransparentFace;
  ApplyTextStyle(&style);
}

int32_t AddFreeStaffText(StaffHandle staff, int32_t kind, int32_t top, int32_t startTick, int32_t endTick,
                         const char* text) {
  TextItem record{};
  record.kind = kind;
  record.top = top;
  record.bottom = top + 14;
  record.start = startTick;
  record.end = endTick;
  record.style.tsFont = OxelGetThemeFontNumber(0);
  record.style.tsSize = 10;
  record.style.tsFace = kTransparentFace;
  record.viewTag = kAllViewsTag;
  const int32_t index = PutStaffText(staff, -1, &record, text);
  ApplyDefaultTextStyle();
  return index;
}

int32_t AddTextAtTick(StaffHandle staff, const char* text, int16_t font, int16_t size, uint8_t face,
                      int32_t startTick, int32_t top, double angle) {
  ScoreHandle score = ScoreOf(staff);
  if (!score || !text) return -1;
  GraphicsPort* port = GetCurrentPort();
  // The port must carry the font before the text is measured, as the width decides the item's end
  // tick.
  TextFont(font);
  TextSize(size);
  TextFace(face);
  const float width = port ? MeasurePortText(port, text, 0, static_cast<int32_t>(std::strlen(text))) : 0;
  FontMetricsF metrics{};
  GetFontMetrics(font, size, &metrics);
  int32_t margin = 4;
  if (std::strstr(text, "$X")) {
    const ScoreFormatRecord& f = (*score)->format;
    // Room for the inset ExpandTextFields takes on both sides: values 4 and 6 give 2 * (1 + 6) + 4
    // = 18.
    margin = 2 * (f.values18[0] / 4 + f.values18[1]) + 4;
  }
  TextItem record{};
  record.start = startTick;
  record.end = startTick + WidthToDuration(score, static_cast<int32_t>(width) + margin);
  record.top = top;
  record.bottom = top + static_cast<int32_t>(metrics.ascent) + margin;
  record.angle = SaturateToInt16(angle);
  record.style.tsFont = font;
  record.style.tsSize = size;
  record.style.tsFace = face;
  record.viewTag = kAllViewsTag;
  const int32_t index = PutStaffText(staff, -1, &record, text);
  TextFont(0);
  TextFace(0);
  TextSize(0);
  return index;
}

bool GetTextItemLayoutRect(DocumentRecord* document, StaffHandle staff, int32_t index, Rect32* out) {
  (void)document;
  TextItem* item = GetStaffTextItem(staff, index);
  ScoreHandle score = ScoreOf(staff);
  if (!item || !score || !out) return false;
  const StaffTextBands& bands = (*staff)->textBands;
  // The window conversions take x in the base table, as the staff objects do.
  const auto xOf = [&](int32_t tick) {
    if (auto x = ScoreEngraving().GetBaseXOfTime) return x(score, tick);
    if (auto x = ScoreEngraving().GetXOfTime) return x(score, tick);
    return TimeToXPosition(score, tick);
  };
  Rect32 r{};
  r.left = xOf(item->start);
  // The right edge is taken at the last tick before the end; an item without length uses its
  // start.
  r.right = xOf(item->end > item->start ? item->end - 1 : item->start);
  if (item->kind == kFreeTextItem) {
    r.left += ScaleToResolution(item->offsetX);
    r.right = std::max(r.right, r.left + 1) + ScaleToResolution(item->offsetX);
    r.top = bands.layoutPosition + bands.upperMargin + ScaleToResolution(item->top + item->offsetY);
    r.bottom = bands.layoutPosition + bands.upperMargin + ScaleToResolution(item->bottom + item->offsetY);
  } else if (item->kind == kLyricItem && (*score)->scoreViewMode != 0) {
    const int32_t line = MapVerseToLineAtMeasure(staff, TextMeasureAtTick(score, item->start), item->verse);
    // A verse without a line here is marked hidden in the stored item itself, and the empty
    // rectangle still counts as a success.
    if (line < 0) {
      item->notShown = 1;
      *out = Rect32{};
      return true;
    }
    const int32_t h = bands.lyricsBand.lineHeight;
    const int32_t base = bands.layoutPosition + bands.lyricsBand.layoutOffset;
    r.top = base + ScaleToResolution(line * h + 2);
    r.bottom = base + ScaleToResolution((line + 1) * h + 2);
  } else {
    // A lyric that comes here is measured from upperMargin, as only chord names use their band's
    // offset.
    const int32_t reference = item->kind == kChordNameItem ? bands.chordBand.layoutOffset
                                                                : bands.upperMargin;
    r.top = bands.layoutPosition + reference + ScaleToResolution(item->top);
    r.bottom = bands.layoutPosition + reference + ScaleToResolution(item->bottom);
  }
  if (r.right <= r.left) r.right = r.left + 1;
  *out = r;
  return true;
}
