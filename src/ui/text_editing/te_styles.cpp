// Styled text. Sections: the record; runs; styles; the style scrap; checks.
#include "foundation/saturate.h"
#include "ui/text_editing/te_styles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "ui/text_editing/te_record.h"

namespace {

// Keeps the styles of a text as runs that point into a table of distinct, counted entries. A run
// reaches to the start of the next, and a sentinel at text length + 1 with index -1 closes the
// list. A range change splits the runs at both edges, finds or adds an entry for the pieces, then
// merges equal neighbours; an entry whose count reaches zero is removed and higher indexes move
// down. With an empty selection the change goes into a one-element scrap, the typing style. Longer
// scraps carry styles out of a range and onto inserted text.
constexpr int32_t kMostEntries = 32767;
const RGBColor kBlack{0, 0, 0};

void DisposeNullScrap(TEStyleRecord* h) {
  if (h->nullStyle.nullScrap) DisposeHandle(h->nullStyle.nullScrap);
  // Cleared so that a second call does not free the same handle again.
  h->nullStyle.nullScrap = nullptr;
}

StyleTableEntry EntryOfStyle(const TextStyle& style) {
  // Count and metrics stay 0 here: MeasureEntry fills the metrics, and SplitStyleRunAt counts the
  // uses.
  StyleTableEntry entry{};
  entry.stFont = style.tsFont;
  entry.stFace = style.tsFace;
  entry.stSize = style.tsSize;
  entry.stColor = style.tsColor;
  return entry;
}

void SetPortText(const TERecord* te, int16_t font, uint8_t face, float size) {
  if (te && te->textFontProc) te->textFontProc(font); else TextFont(font);
  if (te && te->textFaceProc) te->textFaceProc(face); else TextFace(face);
  if (te && te->textSizeProc) te->textSizeProc(size); else TextSize(size);
}

// Metrics of the entry's font, face and size through the record's slots (or
// the current port without a record); the port's text state is put back.
void MeasureEntry(StyleTableEntry* entry, const TERecord* te) {
  // The record's slots set the font in the current port, so its font, face and size are noted here
  // to be put back after measuring.
  const int16_t savedFont = GetCurrentTextFont();
  const uint8_t savedFace = GetCurrentTextFace();
  const float savedSize = GetCurrentTextSize();
  SetPortText(te, entry->stFont, entry->stFace, entry->stSize);
  FontInfoF info{};
  if (te && te->fontInfoProc)
    te->fontInfoProc(&info);
  else
    GetFontInfo(&info);
  SetPortText(te, savedFont, savedFace, savedSize);
  int16_t musicFont = 0;
  if (GetMusicSymbolFontNumber(&musicFont) && musicFont == entry->stFont) {
    // The music font's natural height would space lines far apart.
    info.ascent *= 0.25f;
    // An ascent of 40 and a descent of 20 become 10 and 5, a height of 15.
    info.descent *= 0.25f;
    info.leading *= 0.25f;
  }
  // The sum is cut once, not its parts: 9.6 + 2.7 + 0.5 = 12.8 gives 12, where cutting the parts
  // first would give 11.
  entry->stHeight = SaturateToInt16(static_cast<int32_t>(info.ascent + info.descent + info.leading));
  entry->stAscent = SaturateToInt16(static_cast<int32_t>(info.ascent));
}

void Recount(TEStyleRecord* h) {
  // The sentinel is not counted. These counts mirror the vectors and must be refreshed after a
  // change in the size of either.
  h->nRuns = static_cast<int16_t>(h->runs.size() - 1);
  h->nStyles = static_cast<int16_t>(h->styleTable.size());
}

// Drops one use of the entry; an unused entry goes and the higher indexes
// move down.
void ReleaseEntry(TEStyleRecord* h, int16_t index) {
  // Also turns away the sentinel's index -1.
  if (index < 0 || static_cast<size_t>(index) >= h->styleTable.size()) return;
  if (--h->styleTable[static_cast<size_t>(index)].stCount > 0) return;
  h->styleTable.erase(h->styleTable.begin() + index);
  bool illegal = false;
  for (size_t i = 0; i + 1 < h->runs.size(); ++i) {
    // Removing entry 1 turns the run indexes 0, 2, 3 into 0, 1, 2. The loop stops before the
    // sentinel, whose -1 must stay.
    int16_t& at = h->runs[i].styleIndex;
    // A run that still uses the removed entry shows that the count was wrong. It is moved to the
    // entry below, or to 0, so that its index does not become negative, and the alert follows.
    if (at == index) illegal = true;
    if (at >= index) at = static_cast<int16_t>(std::max(at - 1, 0));
  }
  Recount(h);
  if (illegal) ShowErrorAlert("%s", "Extended_DelStyle : count illegal ");
}

StyleTableEntry ChangedByMode(StyleTableEntry entry, int16_t mode, const TextStyle& style) {
  if (mode & kStyleModeFont) entry.stFont = style.tsFont;
  // A toggle given with the face bit toggles; the face bit alone replaces.
  if (mode & kStyleModeToggleFace)
    entry.stFace ^= style.tsFace;
  else if (mode & kStyleModeFace)
    entry.stFace = style.tsFace;
  if (mode & kStyleModeColor) entry.stColor = style.tsColor;
  // The sum is kept at 1 or more: 12 with -20 added gives 1.
  if (mode & kStyleModeAddSize)
    entry.stSize = SaturateToInt16(std::max<int32_t>(entry.stSize + style.tsSize, 1));
  else if (mode & kStyleModeSize)
    entry.stSize = style.tsSize;
  // Height, ascent and count are still those of the old entry, so callers pass the result through
  // FindOrAddStyleEntry to get metrics that fit.
  return entry;
}

// Fields of a scrap are in the machine's byte order.
template <typename T>
T HostField(const uint8_t* at) {
  T value;
  // Copied byte by byte because a field inside a scrap need not be aligned for T.
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// --- The record ------------------------------------------------------------

TEStyleRecord* NewTEStyleRecord() {
  TEStyleRecord* h = new TEStyleRecord;
  // This is the sentinel of an empty text, with no run before it. Functions that need a run return
  // early until ResetStyleRecord has supplied one.
  h->runs.push_back({1, -1});
  h->lineHeights.assign(1, {0, 0});
  return h;
}

void DisposeTEStyleRecord(TEStyleRecord* h) {
  if (!h) return;
  // The typing style lives in a handle that deleting the C++ object would not free.
  DisposeNullScrap(h);
  delete h;
}

void ResetStyleRecordWithEntry(TEStyleRecord* h, const StyleTableEntry& entry, int32_t length) {
  if (!h) return;
  h->styleTable.assign(1, entry);
  h->styleTable[0].stCount = 1;
  // A text of 10 bytes gets a run at 0 and the sentinel at 11. Offset 10, the caret behind the
  // last byte, therefore still belongs to a run.
  h->runs.assign({{0, 0}, {std::max(length, 0) + 1, -1}});
  DisposeNullScrap(h);
  // The heights of the other lines are dropped, so a layout has to follow.
  h->lineHeights.assign(1, {entry.stHeight, entry.stAscent});
  h->scale = 1.0f;
  Recount(h);
}

void ResetStyleRecord(TEStyleRecord* h, const TextStyle* style, int32_t length, TERecord* te) {
  if (!h) return;
  StyleTableEntry entry = style ? EntryOfStyle(*style) : StyleTableEntry{};
  MeasureEntry(&entry, te);
  ResetStyleRecordWithEntry(h, entry, length);
}

// --- Runs ------------------------------------------------------------------

int32_t FindStyleRunIndex(int32_t offset, const TEStyleRecord* h) {
  if (!h || h->runs.size() < 2) return -1;
  const int32_t runCount = static_cast<int32_t>(h->runs.size()) - 1;
  // Valid offsets run from 0 to the text length inclusive; the sentinel's own position is outside.
  if (offset < h->runs[0].startChar || offset >= h->runs[static_cast<size_t>(runCount)].startChar) return -1;
  int32_t low = 0, high = runCount - 1;  // the last run starting at or before offset
  while (low < high) {
    // Rounded up so that low = mid makes progress when two runs remain. With runs at 0, 5, 9 and
    // offset 6, mid is 1 and low becomes 1; then mid is 2, 9 is too far, and run 1 is the answer.
    const int32_t mid = low + (high - low + 1) / 2;
    if (h->runs[static_cast<size_t>(mid)].startChar <= offset)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

int16_t FindOrAddStyleTableEntry(TEStyleRecord* h, const StyleTableEntry& entry) {
  if (!h) return -1;
  for (size_t i = 0; i < h->styleTable.size(); ++i)
    if (SameStyleEntry(h->styleTable[i], entry)) return static_cast<int16_t>(i);
  // Indexes and counts are int16_t, so the table may not outgrow that type.
  if (h->styleTable.size() >= static_cast<size_t>(kMostEntries)) return -1;
  h->styleTable.push_back(entry);
  h->styleTable.back().stCount = 0;
  Recount(h);
  return static_cast<int16_t>(h->styleTable.size() - 1);
}

int16_t FindOrAddStyleEntry(const TextStyle* style, TEStyleRecord* h, TERecord* te) {
  if (!style || !h) return -1;
  StyleTableEntry entry = EntryOfStyle(*style);
  // The comparison ignores metrics, so a style already in the table is found without changing the
  // port's font to measure it.
  for (size_t i = 0; i < h->styleTable.size(); ++i)
    if (SameStyleEntry(h->styleTable[i], entry)) return static_cast<int16_t>(i);
  MeasureEntry(&entry, te);
  return FindOrAddStyleTableEntry(h, entry);
}

int32_t SplitStyleRunAt(int32_t offset, int16_t styleIndex, TEStyleRecord* h) {
  // Starts a run at offset with the given style, or restyles the run that begins there, and
  // returns its index. The style holds up to the next run: runs at 0 and 10 split at 4 become 0,
  // 4, 10. To split without a visible change, callers pass the index the run already has. A bad
  // index or an offset outside the text gives -1.
  if (!h || h->runs.empty() || styleIndex < 0 || static_cast<size_t>(styleIndex) >= h->styleTable.size()) return -1;
  std::vector<StyleRun>& runs = h->runs;
  if (offset < 0 || offset >= runs.back().startChar) return -1;
  // The first run starting after offset (the sentinel at the latest).
  const auto after = std::upper_bound(runs.begin(), runs.end() - 1, offset,
                                      [](int32_t at, const StyleRun& run) { return at < run.startChar; });
  size_t index = static_cast<size_t>(after - runs.begin());
  // Counted before the old use is released, so giving a run the style it already has cannot bring
  // the entry to zero and remove it.
  ++h->styleTable[static_cast<size_t>(styleIndex)].stCount;
  if (index > 0 && runs[index - 1].startChar == offset) {
    --index;
    const int16_t old = runs[index].styleIndex;
    runs[index].styleIndex = styleIndex;
    // May remove an entry and shift the higher ones, so an index the caller obtained earlier can
    // be stale afterwards.
    ReleaseEntry(h, old);  // renumbers this run too when an entry goes
  } else {
    if (runs.size() >= static_cast<size_t>(kMostEntries)) {
      // No run was made, so the use counted above is taken back.
      --h->styleTable[static_cast<size_t>(styleIndex)].stCount;
      return -1;
    }
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(index), {offset, styleIndex});
  }
  Recount(h);
  return static_cast<int32_t>(index);
}

void Extended_DelStyle(int32_t runIndex, TEStyleRecord* h) {
  // The last element is the sentinel and is refused.
  if (!h || runIndex < 0 || runIndex + 1 >= static_cast<int32_t>(h->runs.size())) return;
  const int16_t index = h->runs[static_cast<size_t>(runIndex)].styleIndex;
  // The run goes before its entry is released; otherwise ReleaseEntry would find it still using
  // the entry and report an illegal count. The text of the removed run falls to the run before it.
  h->runs.erase(h->runs.begin() + runIndex);
  Recount(h);
  ReleaseEntry(h, index);
}

void MergeStyleRuns(TEStyleRecord* h, int32_t firstRun, int32_t lastRun) {
  if (!h || h->runs.size() < 2) return;
  const int32_t last = static_cast<int32_t>(h->runs.size()) - 2;
  firstRun = std::clamp(firstRun, 0, last);
  lastRun = std::clamp(lastRun, 0, last);
  // Goes downwards so that a deletion does not shift the pairs still to be compared. firstRun
  // serves as a left neighbour and is not compared with the run before it.
  for (int32_t i = lastRun; i > firstRun; --i) {
    if (i + 1 >= static_cast<int32_t>(h->runs.size())) continue;
    const StyleRun& run = h->runs[static_cast<size_t>(i)];
    const StyleRun& before = h->runs[static_cast<size_t>(i - 1)];
    if (before.startChar == run.startChar)
      Extended_DelStyle(i - 1, h);  // the empty one goes; the start is the same
    else if (before.styleIndex == run.styleIndex)
      Extended_DelStyle(i, h);
  }
  // A last run starting at the end of the text holds nothing.
  const size_t runCount = h->runs.size() - 1;
  // With 10 bytes and the sentinel at 11, a run starting at 10 covers no byte. The test for more
  // than one run keeps the single run of an empty text, which starts at 0 with the sentinel at 1.
  if (runCount > 1 && h->runs[runCount - 1].startChar >= h->runs[runCount].startChar - 1)
    Extended_DelStyle(static_cast<int32_t>(runCount - 1), h);
}

void AdjustStyleRuns(int32_t offset, int32_t delta, TEStyleRecord* h) {
  if (!h || h->runs.size() < 2) return;
  // The run holding offset keeps its start and absorbs inserted text; the later runs and the
  // sentinel move.
  const int32_t edited = FindStyleRunIndex(offset, h);
  if (edited >= 0) {
    for (size_t i = static_cast<size_t>(edited) + 1; i < h->runs.size(); ++i) {
      // Deleting 6 bytes at 3 from runs at 0, 5, 8 with the sentinel at 21 moves 5 and 8 both to
      // 3, since neither may pass the deletion point, and the sentinel to 15.
      const int32_t moved = std::max(h->runs[i].startChar + delta, offset);
      h->runs[i].startChar = moved;
      // Two runs at the deletion point mean that the earlier one lost its whole text. In the
      // example above the run from 5 goes and the runs at 0 and 3 remain.
      if (moved == offset && h->runs[i - 1].startChar == offset) {
        Extended_DelStyle(static_cast<int32_t>(i - 1), h);
        // The list has closed up by one, so the index steps back to avoid skipping a run.
        --i;
      }
    }
  }
  // Begins one run before the edit, because a deletion can bring runs of the same style together.
  MergeStyleRuns(h, edited - 1, static_cast<int32_t>(h->runs.size()) - 2);
}

void ShiftStyleRuns(int32_t offset, int32_t delta, TEStyleRecord* h) {
  if (!h || h->nRuns < 0) return;
  // A run starting exactly at offset moves too, while AdjustStyleRuns would leave it in place and
  // let it grow. Nothing is merged or removed here.
  for (StyleRun& run : h->runs)
    if (run.startChar >= offset) run.startChar += delta;
}

// --- Styles ----------------------------------------------------------------

bool SameStyleEntry(const StyleTableEntry& a, const StyleTableEntry& b) {
  // Count and metrics are left out, so a freshly built, unmeasured entry matches its measured twin
  // in the table.
  return a.stFont == b.stFont && a.stFace == b.stFace && a.stSize == b.stSize && a.stColor.red == b.stColor.red &&
         a.stColor.green == b.stColor.green && a.stColor.blue == b.stColor.blue;
}

void StyleEntryToTextStyle(const StyleTableEntry* entry, TextStyle* style) {
  if (!entry || !style) return;
  *style = TextStyle{};
  style->tsFont = entry->stFont;
  style->tsFace = entry->stFace;
  style->tsSize = entry->stSize;
  style->tsColor = entry->stColor;
}

TextStyle StyleEntryToTextStyle(const StyleTableEntry& entry) {
  TextStyle style{};
  StyleEntryToTextStyle(&entry, &style);
  return style;
}

void GetStyleAtOffset(int32_t offset, TextStyle* style, int16_t* height, int16_t* ascent,
                      const TEStyleRecord* h) {
  const int32_t run = FindStyleRunIndex(offset, h);
  // The outputs are left untouched, so a caller that needs a default must set it beforehand.
  if (run < 0) return;
  const int16_t index = h->runs[static_cast<size_t>(run)].styleIndex;
  if (index < 0 || static_cast<size_t>(index) >= h->styleTable.size()) return;
  const StyleTableEntry& entry = h->styleTable[static_cast<size_t>(index)];
  if (style) StyleEntryToTextStyle(&entry, style);
  if (height) *height = entry.stHeight;
  if (ascent) *ascent = entry.stAscent;
}

void GetNullStyleEntry(const TEStyleRecord* h, StyleTableEntry* entry) {
  if (!entry) return;
  *entry = StyleTableEntry{};
  // These defaults stand when there is no typing style or its scrap cannot be read.
  entry->stFont = 1;
  entry->stColor = kBlack;
  std::vector<ScrapStyleRec> elements;
  if (!h || !h->nullStyle.nullScrap || !*h->nullStyle.nullScrap) return;
  // The -1 switches off the check against a text length, which has no meaning for a typing style.
  // A scrap with more or fewer than one element is ignored.
  if (!ReadStyleScrap(*h->nullStyle.nullScrap, static_cast<size_t>(GetHandleSize(h->nullStyle.nullScrap)), -1,
                      &elements) ||
      elements.size() != 1)
    return;
  const ScrapStyleRec& e = elements[0];
  entry->stHeight = e.scrpHeight;
  entry->stAscent = e.scrpAscent;
  entry->stFont = e.scrpFont;
  entry->stFace = e.scrpFace;
  entry->stSize = e.scrpSize;
  entry->stColor = e.scrpColor;
}

Handle NewStyleScrap(const std::vector<ScrapStyleRec>& elements) {
  // The header stores the number as int16_t, so further elements are left out.
  const size_t count = std::min<size_t>(elements.size(), 32767);
  Handle scrap = NewHandleClearTagged(static_cast<int32_t>(kStyleScrapHeaderSize + count * sizeof(ScrapStyleRec)),
                                      MakeTag("bbbb"));
  if (!scrap) return nullptr;
  const StyleScrapHeader head{static_cast<int16_t>(count)};
  std::memcpy(*scrap, &head, sizeof head);
  for (size_t i = 0; i < count; ++i) {
    // Works on a copy so that the pad byte can be zeroed, which makes the scrap's bytes depend on
    // the style fields alone.
    ScrapStyleRec e = elements[i];
    e.pad = 0;
    std::memcpy(*scrap + kStyleScrapHeaderSize + i * sizeof(ScrapStyleRec), &e, sizeof e);
  }
  return scrap;
}

namespace {

ScrapStyleRec ElementOfEntry(const StyleTableEntry& entry, int32_t start) {
  ScrapStyleRec e{};
  e.scrpStartChar = start;
  e.scrpHeight = entry.stHeight;
  e.scrpAscent = entry.stAscent;
  e.scrpFont = entry.stFont;
  e.scrpFace = entry.stFace;
  e.scrpSize = entry.stSize;
  e.scrpColor = entry.stColor;
  return e;
}

// The typing style changed by the mode, stored as a one-element null scrap;
// a failed allocation leaves the record without one.
void ChangeTypingStyle(TEStyleRecord* h, int16_t mode, const TextStyle& style) {
  StyleTableEntry typing{};
  // Starts from the typing style already stored, so making it bold and then choosing size 14 at
  // the same caret gives both.
  GetNullStyleEntry(h, &typing);
  const StyleTableEntry changed = ChangedByMode(typing, mode, style);
  // The old scrap has been read into typing by now, so it can be freed before its successor is
  // made.
  DisposeNullScrap(h);
  h->nullStyle.nullScrap = NewStyleScrap({ElementOfEntry(changed, 0)});
}

}  // namespace

int16_t SetStyleInRange(int16_t mode, const TextStyle* style, int32_t start, int32_t end, TEStyleRecord* h,
                        TERecord* te) {
  if (!style || !h || h->runs.size() < 2) return 0;
  if (start > end) std::swap(start, end);
  // The sentinel sits one past the text length, so the length needs no separate argument.
  const int32_t textLength = h->runs.back().startChar - 1;
  start = std::clamp(start, 0, textLength);
  end = std::clamp(end, 0, textLength);
  if (start == end) {
    ChangeTypingStyle(h, mode, *style);
    if (textLength > 0 || h->runs.size() != 2) return 0;
    // An empty text's single run takes the style too.
    const StyleTableEntry& old = h->styleTable[static_cast<size_t>(h->runs[0].styleIndex)];
    const StyleTableEntry changed = ChangedByMode(old, mode, *style);
    // Returning 0 spares the caller a layout when the empty text already has this style.
    if (SameStyleEntry(old, changed)) return 0;
    // Leaves the sentinel alone in the list until SplitStyleRunAt below puts a run back at 0.
    // changed is a copy, so it outlives the entry that old refers to.
    Extended_DelStyle(0, h);
    const TextStyle wanted = StyleEntryToTextStyle(changed);
    const int16_t index = FindOrAddStyleEntry(&wanted, h, te);
    if (index < 0) return 0;
    SplitStyleRunAt(0, index, h);
    return 1;
  }
  const int32_t atEnd = FindStyleRunIndex(end, h);
  // Cuts the end first, in its own style, so that the text behind it keeps its look. In 20 bytes
  // with one run, the range 5 to 12 gives runs at 0, 5 and 12, and the run at 5 is changed. An end
  // at the text length makes an empty last run, which MergeStyleRuns removes.
  if (atEnd >= 0) SplitStyleRunAt(end, h->runs[static_cast<size_t>(atEnd)].styleIndex, h);
  const int32_t atStart = FindStyleRunIndex(start, h);
  int32_t first = SplitStyleRunAt(start, h->runs[static_cast<size_t>(atStart)].styleIndex, h);
  if (first < 0) return 0;
  int32_t last = first;
  for (int32_t i = first; i + 1 < static_cast<int32_t>(h->runs.size()) && h->runs[static_cast<size_t>(i)].startChar < end;
       ++i) {
    const StyleRun run = h->runs[static_cast<size_t>(i)];
    // Copies, not references: the calls below can grow the table, or remove an entry and renumber
    // the rest.
    const StyleTableEntry old = h->styleTable[static_cast<size_t>(run.styleIndex)];
    const StyleTableEntry changed = ChangedByMode(old, mode, *style);
    last = i;
    if (!(mode & kStyleModeAddSize) && SameStyleEntry(old, changed)) continue;
    const TextStyle wanted = StyleEntryToTextStyle(changed);
    // Found or added before the old run goes, so the table never empties.
    const int16_t index = FindOrAddStyleEntry(&wanted, h, te);
    // With the table full, this piece keeps its old style and the loop goes on.
    if (index < 0) continue;
    // A run already starts here, so it is restyled and none is inserted; i stays valid.
    SplitStyleRunAt(run.startChar, index, h);
  }
  // Takes in one run on either side, so that changed pieces can join neighbours of the same style.
  MergeStyleRuns(h, first - 1, last + 1);
  return 1;
}

// --- The style scrap -------------------------------------------------------

Handle BuildStyleScrap(const TEStyleRecord* h, int32_t start, int32_t end) {
  if (!h || h->runs.size() < 2) return nullptr;
  if (start > end) std::swap(start, end);
  std::vector<ScrapStyleRec> elements;
  for (size_t i = 0; i + 1 < h->runs.size(); ++i) {
    const StyleRun& run = h->runs[i];
    const int32_t runEnd = h->runs[i + 1].startChar;
    // An empty selection picks the run holding the caret; a range picks the runs that overlap it.
    const bool touches = start == end ? (run.startChar <= start && start < runEnd) : (run.startChar < end && runEnd > start);
    if (!touches) continue;
    const int16_t index = run.styleIndex;
    if (index < 0 || static_cast<size_t>(index) >= h->styleTable.size()) continue;
    // Starts are relative to the selection, with the first clamped to 0. Runs at 0, 5, 12 and the
    // range 3 to 14 give 0, 2 and 9.
    elements.push_back(ElementOfEntry(h->styleTable[static_cast<size_t>(index)], std::max(run.startChar, start) - start));
  }
  if (elements.empty()) return nullptr;
  return NewStyleScrap(elements);
}

bool ReadStyleScrap(const void* bytes, size_t size, int32_t textLength, std::vector<ScrapStyleRec>* out) {
  // Emptied first, so a caller finds no elements after a failure.
  if (out) out->clear();
  if (!bytes || size < kStyleScrapHeaderSize) return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const int16_t count = HostField<int16_t>(data + offsetof(StyleScrapHeader, scrpNStyles));
  // Must precede the cast below, where a negative count would turn into a huge one.
  if (count < 0) return false;
  // The count is checked against the bytes before anything is read or made.
  if ((size - kStyleScrapHeaderSize) / sizeof(ScrapStyleRec) < static_cast<size_t>(count)) return false;
  std::vector<ScrapStyleRec> elements(static_cast<size_t>(count));
  int32_t previous = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const uint8_t* at = data + kStyleScrapHeaderSize + i * sizeof(ScrapStyleRec);
    ScrapStyleRec& e = elements[i];
    // NewStyleScrap copies whole ScrapStyleRec values, so these byte offsets have to follow the
    // layout of that struct. A field moved there must be moved here.
    e.scrpStartChar = HostField<int32_t>(at);
    e.scrpHeight = HostField<int16_t>(at + 4);
    e.scrpAscent = HostField<int16_t>(at + 6);
    e.scrpFont = HostField<int16_t>(at + 8);
    e.scrpFace = at[10];
    e.pad = 0;
    e.scrpSize = HostField<int16_t>(at + 12);
    e.scrpColor.red = HostField<uint16_t>(at + 14);
    e.scrpColor.green = HostField<uint16_t>(at + 16);
    e.scrpColor.blue = HostField<uint16_t>(at + 18);
    // Starts may repeat but not go backwards.
    if (e.scrpStartChar < previous) return false;
    if (textLength >= 0 && e.scrpStartChar > textLength) return false;
    previous = e.scrpStartChar;
  }
  // Handed over after the last element has passed, so out does not receive half a scrap.
  if (out) *out = std::move(elements);
  return true;
}

int16_t ApplyStyleScrapToRecord(int32_t start, int32_t end, int32_t afterStart, Handle scrap, TEStyleRecord* h,
                                TERecord* te) {
  if (!h || h->runs.size() < 2 || !scrap || !*scrap || start >= end) return 0;
  std::vector<ScrapStyleRec> elements;
  if (!ReadStyleScrap(*scrap, static_cast<size_t>(GetHandleSize(scrap)), -1, &elements) || elements.empty())
    return 0;
  const int32_t holding = FindStyleRunIndex(start, h);
  if (holding < 0) return 0;
  // Fences off the text behind the insertion before the loop restyles anything. The inserted bytes
  // have widened the run that holds start, so the part from afterStart on gets that run's style as
  // its own run.
  SplitStyleRunAt(afterStart, h->runs[static_cast<size_t>(holding)].styleIndex, h);
  for (const ScrapStyleRec& e : elements) {
    // Added in 64 bits because the start comes from the scrap and could overflow the sum.
    const int64_t at = int64_t{start} + e.scrpStartChar;
    if (at >= end) break;  // would restyle the text after the insertion
    TextStyle style{};
    style.tsFont = e.scrpFont;
    style.tsFace = e.scrpFace;
    style.tsSize = e.scrpSize;
    style.tsColor = e.scrpColor;
    const int16_t index = FindOrAddStyleEntry(&style, h, te);
    // The style reaches to the next run, and the next element cuts it off. With start 10, end 16
    // and elements at 0 and 4, runs begin at 10 and 14, and the fence at 16 stops the second.
    if (index >= 0) SplitStyleRunAt(static_cast<int32_t>(at), index, h);
  }
  MergeStyleRuns(h, FindStyleRunIndex(start, h) - 1, static_cast<int32_t>(h->runs.size()) - 2);
  return 1;
}

// --- Checks ----------------------------------------------------------------

std::string CheckStyleRecord(const TEStyleRecord* h, int32_t textLength) {
  // Returns the first broken rule as text, or an empty string when the checks pass. The record is
  // not changed.
  if (!h) return "no record";
  if (h->runs.size() < 2) return "no run";
  if (h->nRuns + 1 != static_cast<int32_t>(h->runs.size())) return "run count differs from the runs";
  if (h->nStyles != static_cast<int32_t>(h->styleTable.size())) return "style count differs from the table";
  if (h->runs[0].startChar != 0) return "run 0 does not start at 0";
  if (h->runs.back().startChar != textLength + 1) return "sentinel not at the text length + 1";
  // Counts the uses afresh from the runs, to compare with the stCount values that splitting and
  // releasing keep up.
  std::vector<int32_t> uses(h->styleTable.size(), 0);
  for (size_t i = 0; i + 1 < h->runs.size(); ++i) {
    if (h->runs[i].startChar >= h->runs[i + 1].startChar && i + 2 < h->runs.size()) return "runs out of order or empty";
    const int16_t index = h->runs[i].styleIndex;
    if (index < 0 || static_cast<size_t>(index) >= h->styleTable.size()) return "style index outside the table";
    ++uses[static_cast<size_t>(index)];
  }
  for (size_t i = 0; i < uses.size(); ++i) {
    if (uses[i] != h->styleTable[i].stCount) return "a use count differs from the runs";
    // FindOrAddStyleTableEntry leaves a new entry at zero until a run takes it, so call this check
    // between whole operations, not in the middle of one.
    if (uses[i] == 0) return "an unused entry stays";
    for (size_t j = 0; j < i; ++j)
      if (SameStyleEntry(h->styleTable[i], h->styleTable[j])) return "two equal entries";
  }
  return {};
}
