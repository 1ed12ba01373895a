#include "ui/text_editing/te_styles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "ui/text_editing/te_record.h"

namespace {

TextStyle Style(int16_t font, uint8_t face, int16_t size, uint16_t red = 0) {
  TextStyle s{};
  s.tsFont = font;
  s.tsFace = face;
  s.tsSize = size;
  s.tsColor = {red, 0, 0};
  return s;
}

// Compares field by field, because a comparison of raw memory could also see padding bytes.
bool Same(const TextStyle& a, const TextStyle& b) {
  return a.tsFont == b.tsFont && a.tsFace == b.tsFace && a.tsSize == b.tsSize && a.tsColor.red == b.tsColor.red &&
         a.tsColor.green == b.tsColor.green && a.tsColor.blue == b.tsColor.blue;
}

// The styles of a text, one per byte: what the runs must describe.
struct Model {
  std::vector<TextStyle> bytes;
  TextStyle emptyStyle;  // the single run's style while the text is empty

  // Counts stretches of equal neighbours, the fewest runs that can describe the text. An empty
  // text counts 1, since the record keeps one run even then.
  int Segments() const {
    if (bytes.empty()) return 1;
    int count = 1;
    for (size_t i = 1; i < bytes.size(); ++i)
      if (!Same(bytes[i], bytes[i - 1])) ++count;
    return count;
  }
  // An offset at or past the end takes the last byte's style, so text added at the end continues
  // it. Elsewhere it is the style of the byte at the offset: inserting at 2 in plain, plain, bold
  // gives bold.
  TextStyle StyleAt(size_t at) const {
    if (bytes.empty()) return emptyStyle;
    return bytes[std::min(at, bytes.size() - 1)];
  }
};

// States independently what a mode should do to one style. Toggling wins over setting the face and
// adding wins over setting the size when both bits are present. An added size stops at 1, so a
// large negative step cannot give zero or less.
TextStyle ChangedByMode(TextStyle s, int16_t mode, const TextStyle& by) {
  if (mode & kStyleModeFont) s.tsFont = by.tsFont;
  if (mode & kStyleModeToggleFace)
    s.tsFace ^= by.tsFace;
  else if (mode & kStyleModeFace)
    s.tsFace = by.tsFace;
  if (mode & kStyleModeColor) s.tsColor = by.tsColor;
  if (mode & kStyleModeAddSize)
    s.tsSize = static_cast<int16_t>(std::max(s.tsSize + by.tsSize, 1));
  else if (mode & kStyleModeSize)
    s.tsSize = by.tsSize;
  return s;
}

std::string Describe(const TEStyleRecord* h) {
  std::string out;
  // Leaves out the last run, a sentinel whose start is the text length; it is printed after the
  // bar instead. Plain at 0 and bold at 4 over 10 bytes gives "0:3/0/12 4:3/1/12 | 10". Colour is
  // not shown, so equal strings do not prove equal colours.
  for (size_t i = 0; i + 1 < h->runs.size(); ++i) {
    const StyleTableEntry& e = h->styleTable[static_cast<size_t>(h->runs[i].styleIndex)];
    out += std::to_string(h->runs[i].startChar) + ":" + std::to_string(e.stFont) + "/" + std::to_string(e.stFace) + "/" +
           std::to_string(e.stSize) + " ";
  }
  return out + "| " + std::to_string(h->runs.back().startChar);
}

class StyleRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    GetPort(&saved_);
    port_ = CreateNewPort();
    SetPort(port_);
  }
  // The old port is made current before the test's own port is disposed.
  void TearDown() override {
    SetPort(saved_);
    DisposePort(port_);
  }
  // A record of the given runs over length bytes: {start, style} pairs.
  static TEStyleRecord* Record(int32_t length, const std::vector<std::pair<int32_t, TextStyle>>& runs) {
    // Starts with one run over the whole length and splits it at each later start. The list must
    // not be empty, its first start is taken as 0, and the starts should ascend so that each split
    // cuts the last run. The caller disposes the record.
    TEStyleRecord* h = NewTEStyleRecord();
    ResetStyleRecord(h, &runs[0].second, length, nullptr);
    for (size_t i = 1; i < runs.size(); ++i)
      SplitStyleRunAt(runs[i].first, FindOrAddStyleEntry(&runs[i].second, h, nullptr), h);
    return h;
  }
  static void ExpectMatches(const TEStyleRecord* h, const Model& m) {
    ASSERT_EQ(CheckStyleRecord(h, static_cast<int32_t>(m.bytes.size())), "") << Describe(h);
    // Needed besides the byte check below: two neighbouring runs of the same style would describe
    // each byte correctly and still be one run too many.
    EXPECT_EQ(h->nRuns, m.Segments()) << Describe(h);
    for (size_t i = 0; i < m.bytes.size(); ++i) {
      TextStyle got{};
      GetStyleAtOffset(static_cast<int32_t>(i), &got, nullptr, nullptr, h);
      ASSERT_TRUE(Same(got, m.bytes[i])) << "byte " << i << ": " << Describe(h);
    }
  }

  GraphicsPort* saved_ = nullptr;
  GraphicsPort* port_ = nullptr;
};

// Runs are kept exact under any mix of inserts, deletes and style changes:
// the run count equals the number of maximal same-style stretches, and each
// entry's count equals the runs using it.
TEST_F(StyleRecords, RunCountsEqualTheRunsAfterRandomEdits) {
  // Some entries differ in one field only, 0 and 1 in face, 0 and 3 in colour. Changing that field
  // can make neighbours equal, which forces runs to merge.
  const TextStyle palette[] = {Style(3, 0, 12), Style(3, 1, 12), Style(4, 0, 10), Style(3, 0, 12, 0xFFFF),
                               Style(5, 2, 18)};
  const int16_t modes[] = {kStyleModeFont,  kStyleModeFace,    kStyleModeSize,      kStyleModeColor,
                           kStyleModeAll,   kStyleModeAddSize, kStyleModeToggleFace, kStyleModeFont | kStyleModeSize};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    TEStyleRecord* h = NewTEStyleRecord();
    Model m;
    m.emptyStyle = palette[0];
    ResetStyleRecord(h, &palette[0], 0, nullptr);
    for (int step = 0; step < 60; ++step) {
      const int length = static_cast<int>(m.bytes.size());
      const int what = pick(3);
      // An empty text can only be inserted into: pick(length) in the deletion branch would divide
      // by zero.
      if (what == 0 || length == 0) {  // insert
        const int at = pick(length + 1);
        const int count = 1 + pick(6);
        // Read before the insertion, as the new bytes take the style found at that offset in the
        // old text.
        const TextStyle held = m.StyleAt(static_cast<size_t>(at));
        AdjustStyleRuns(at, count, h);
        m.bytes.insert(m.bytes.begin() + at, static_cast<size_t>(count), held);
      } else if (what == 1) {  // delete
        const int at = pick(length);
        // Limits count so that at + count stays within the text; one deletion removes at most 8
        // bytes.
        const int count = 1 + pick(std::min(length - at, 8));
        // Deleting everything leaves a single run with the last deleted byte's style, so the model
        // saves it before erasing.
        if (count == length) m.emptyStyle = m.bytes[static_cast<size_t>(at + count - 1)];
        AdjustStyleRuns(at, -count, h);
        m.bytes.erase(m.bytes.begin() + at, m.bytes.begin() + at + count);
      } else {  // style a range
        int from = pick(length + 1), to = pick(length + 1);
        if (from > to) std::swap(from, to);
        const int16_t mode = modes[pick(8)];
        const TextStyle& by = palette[pick(5)];
        // from may equal to. The model then changes nothing, because an empty range touches just
        // the typing style, and the text is not empty in this branch.
        SetStyleInRange(mode, &by, from, to, h, nullptr);
        for (int i = from; i < to; ++i)
          m.bytes[static_cast<size_t>(i)] = ChangedByMode(m.bytes[static_cast<size_t>(i)], mode, by);
      }
      // Checked after each step, so a failure names the edit that caused it rather than a later
      // one.
      ASSERT_NO_FATAL_FAILURE(ExpectMatches(h, m)) << "step " << step << " kind " << what;
    }
    DisposeTEStyleRecord(h);
  }
}

TEST_F(StyleRecords, StyleChangesKeepTheTableMinimal) {
  const TextStyle plain = Style(3, 0, 12), bold = Style(3, 1, 12);
  {
    SCOPED_TRACE("bold over bold changes nothing");
    TEStyleRecord* h = Record(10, {{0, plain}, {4, bold}});
    const std::string before = Describe(h);
    // The range lies wholly inside the bold run, so the call must not leave splits at 4 or 8.
    SetStyleInRange(kStyleModeFace, &bold, 4, 8, h, nullptr);
    EXPECT_EQ(Describe(h), before);
    EXPECT_EQ(h->nStyles, 2);
    DisposeTEStyleRecord(h);
  }
  {
    SCOPED_TRACE("toggling twice restores the runs");
    TEStyleRecord* h = Record(10, {{0, plain}, {4, bold}});
    const std::string before = Describe(h);
    // The bold run starts at 4, so toggling 2 to 7 gives plain 0 to 2, bold 2 to 4, plain 4 to 7
    // and bold 7 to 10: four runs. The second toggle must merge them back into two.
    SetStyleInRange(kStyleModeToggleFace, &bold, 2, 7, h, nullptr);
    EXPECT_EQ(h->nRuns, 4);
    SetStyleInRange(kStyleModeToggleFace, &bold, 2, 7, h, nullptr);
    EXPECT_EQ(Describe(h), before);
    EXPECT_EQ(CheckStyleRecord(h, 10), "");
    DisposeTEStyleRecord(h);
  }
  {
    SCOPED_TRACE("deleting a run's text removes the run and its entry");
    TEStyleRecord* h = Record(10, {{0, plain}, {4, bold}, {7, plain}});
    // Removes exactly the bold bytes 4 to 7. The plain runs on both sides then touch and must
    // join, and the bold entry, used by no run, must leave the table.
    AdjustStyleRuns(4, -3, h);
    EXPECT_EQ(h->nRuns, 1);
    EXPECT_EQ(h->nStyles, 1);
    EXPECT_EQ(CheckStyleRecord(h, 7), "");
    DisposeTEStyleRecord(h);
  }
  {
    SCOPED_TRACE("an empty selection changes only the typing style");
    TEStyleRecord* h = Record(10, {{0, plain}});
    // Returns 0 because no text changed; the style goes to the null entry, and the table stays at
    // one entry.
    EXPECT_EQ(SetStyleInRange(kStyleModeFace, &bold, 5, 5, h, nullptr), 0);
    EXPECT_EQ(h->nStyles, 1);
    StyleTableEntry typing{};
    GetNullStyleEntry(h, &typing);
    EXPECT_EQ(typing.stFace, 1);
    DisposeTEStyleRecord(h);
  }
  {
    SCOPED_TRACE("in an empty text the single run takes the style too");
    TEStyleRecord* h = Record(0, {{0, plain}});
    // With no text there is still one run, and a later insertion takes its style from it, so the
    // change has to reach that run as well as the typing style.
    SetStyleInRange(kStyleModeFace, &bold, 0, 0, h, nullptr);
    TextStyle got{};
    GetStyleAtOffset(0, &got, nullptr, nullptr, h);
    EXPECT_EQ(got.tsFace, 1);
    EXPECT_EQ(CheckStyleRecord(h, 0), "");
    DisposeTEStyleRecord(h);
  }
}

TEST_F(StyleRecords, RunLookupStopsAtTheSentinel) {
  TEStyleRecord* h = Record(10, {{0, Style(3, 0, 12)}, {4, Style(3, 1, 12)}});
  // Offset 10 equals the text length and still belongs to the last run, so a caret at the end has
  // a style. Anything beyond, or below zero, gives -1.
  const struct {
    int32_t offset, run;
  } cases[] = {{0, 0}, {3, 0}, {4, 1}, {10, 1}, {11, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(FindStyleRunIndex(c.offset, h), c.run) << c.offset;
  // A split outside the text is refused and must leave the record consistent.
  EXPECT_EQ(SplitStyleRunAt(11, 0, h), -1);
  EXPECT_EQ(CheckStyleRecord(h, 10), "");
  DisposeTEStyleRecord(h);
}

// A scrap of a range, laid over the same text in another record, gives the
// same runs there.
TEST_F(StyleRecords, StyleScrapRoundTrip) {
  const TextStyle plain = Style(3, 0, 12), bold = Style(3, 1, 12), red = Style(4, 0, 9, 0xFFFF);
  TEStyleRecord* source = Record(12, {{0, plain}, {3, bold}, {6, red}, {9, plain}});
  // Element starts count from the beginning of the range: the runs at 3, 6 and 9 become 1, 4 and
  // 7, and the run already under way at 2 becomes 0.
  Handle scrap = BuildStyleScrap(source, 2, 10);
  ASSERT_NE(scrap, nullptr);
  std::vector<ScrapStyleRec> elements;
  ASSERT_TRUE(ReadStyleScrap(*scrap, static_cast<size_t>(GetHandleSize(scrap)), 8, &elements));
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[0].scrpStartChar, 0);
  EXPECT_EQ(elements[1].scrpStartChar, 1);
  EXPECT_EQ(elements[3].scrpStartChar, 7);

  // Eight pasted bytes at 5 of a 4-byte plain text "abcd" + "xx" after.
  TEStyleRecord* into = Record(6, {{0, Style(5, 0, 14)}});
  // Applying a scrap does not lengthen the text, so the runs must first be opened by the 8 pasted
  // bytes, from 6 to 14.
  AdjustStyleRuns(4, 8, into);
  EXPECT_EQ(ApplyStyleScrapToRecord(4, 12, 12, scrap, into, nullptr), 1);
  EXPECT_EQ(CheckStyleRecord(into, 14), "");
  const TextStyle want[] = {Style(5, 0, 14), plain, bold, red, plain, Style(5, 0, 14)};
  // The pasted text starts at 4, so elements 0, 1, 4 and 7 begin at 4, 5, 8 and 11. Offset 12 is
  // the first byte after the paste and must have its old style back.
  const int32_t at[] = {0, 4, 5, 8, 11, 12};
  for (size_t i = 0; i < 6; ++i) {
    TextStyle got{};
    GetStyleAtOffset(at[i], &got, nullptr, nullptr, into);
    EXPECT_TRUE(Same(got, want[i])) << at[i] << " " << Describe(into);
  }
  EXPECT_EQ(into->nRuns, 6);
  // Applying the scrap leaves the handle with the caller, who disposes it.
  DisposeHandle(scrap);
  DisposeTEStyleRecord(source);
  DisposeTEStyleRecord(into);
}

// Builds a scrap by hand: a 2-byte count, then 20 bytes for each start, with the start in the
// first 4. The count is given separately from the starts so that a test can make the two disagree.
std::vector<uint8_t> ScrapBytes(int16_t count, const std::vector<int32_t>& starts) {
  std::vector<uint8_t> bytes(2 + starts.size() * 20, 0);
  std::memcpy(bytes.data(), &count, 2);
  for (size_t i = 0; i < starts.size(); ++i) {
    std::memcpy(bytes.data() + 2 + i * 20, &starts[i], 4);
    bytes[2 + i * 20 + 8] = 3;  // font 3
    bytes[2 + i * 20 + 12] = 12;
  }
  return bytes;
}

// An element starting where the pasted text ends would restyle what follows.
TEST_F(StyleRecords, AScrapElementAtTheEndOfThePasteIsLeftOut) {
  // Pasted over 2 to 6, the second element would begin at 2 + 4 = 6, just past the paste.
  const std::vector<uint8_t> bytes = ScrapBytes(2, {0, 4});
  Handle scrap = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("bbbb"));
  std::memcpy(*scrap, bytes.data(), bytes.size());
  TEStyleRecord* h = Record(10, {{0, Style(5, 0, 14)}});
  ASSERT_EQ(ApplyStyleScrapToRecord(2, 6, 6, scrap, h, nullptr), 1);
  TextStyle after{};
  GetStyleAtOffset(6, &after, nullptr, nullptr, h);
  EXPECT_TRUE(Same(after, Style(5, 0, 14))) << Describe(h);
  // Old style 0 to 2, pasted style 2 to 6, old style 6 to 10.
  EXPECT_EQ(h->nRuns, 3);
  DisposeHandle(scrap);
  DisposeTEStyleRecord(h);
}

TEST_F(StyleRecords, DamagedStyleScrapsAreRefused) {
  // All cases are read against a text length of 10. A damaged one breaks a single rule: the data
  // must hold the whole count and each element it promises, and starts must neither go backwards
  // nor lie past the text. A count of zero is valid.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool good;
  } cases[] = {
      {"two elements", ScrapBytes(2, {0, 3}), true},
      {"no element", ScrapBytes(0, {}), true},
      {"header cut", {1}, false},
      {"count past the data", ScrapBytes(3, {0, 3}), false},
      {"count far past the data", ScrapBytes(32767, {0}), false},
      {"negative count", ScrapBytes(-1, {0}), false},
      {"starts running backwards", ScrapBytes(2, {4, 2}), false},
      {"start past the text", ScrapBytes(1, {50}), false},
      {"element cut short", [] { auto b = ScrapBytes(2, {0, 3}); b.resize(b.size() - 1); return b; }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins with one element, so finding it empty after a refusal shows that the reader cleared
    // it.
    std::vector<ScrapStyleRec> out(1);
    EXPECT_EQ(ReadStyleScrap(c.bytes.data(), c.bytes.size(), 10, &out), c.good);
    if (!c.good) {
      EXPECT_TRUE(out.empty());
    }
    // A damaged scrap leaves the record it is pasted into as it was.
    TEStyleRecord* h = Record(10, {{0, Style(5, 0, 14)}});
    Handle scrap = NewHandleTagged(static_cast<int32_t>(c.bytes.size()), MakeTag("bbbb"));
    std::memcpy(*scrap, c.bytes.data(), c.bytes.size());
    const std::string before = Describe(h);
    ApplyStyleScrapToRecord(2, 6, 6, scrap, h, nullptr);
    if (!c.good) {
      EXPECT_EQ(Describe(h), before);
    }
    // Holds for good and damaged scraps alike: whatever was applied, the runs must still cover
    // exactly 10 bytes.
    EXPECT_EQ(CheckStyleRecord(h, 10), "");
    DisposeHandle(scrap);
    DisposeTEStyleRecord(h);
  }
}

// Entries are measured through the record's slots; the music font's lines
// are a quarter of its natural height.
TEST_F(StyleRecords, EntriesAreMeasuredThroughTheRecordAndTheMusicFontIsQuartered) {
  // Static so that the two captureless procs can share it: textSizeProc stores the size and
  // fontInfoProc derives its metrics from it. An entry measured without setting the size first
  // would get stale numbers.
  static float size = 0;
  TERecord te{};
  te.textSizeProc = [](float s) { size = s; };
  te.fontInfoProc = [](FontInfoF* info) { *info = FontInfoF{size, size / 4, 0, size / 4}; };
  TEStyleRecord* h = NewTEStyleRecord();
  const TextStyle text = Style(3, 0, 16), music = Style(9, 0, 16);
  ResetStyleRecord(h, &text, 4, &te);
  // Font 9 counts as the music font only while its entry is added. The setting lives outside the
  // record, so it is cleared at once to keep it from later tests.
  SetMusicSymbolFontNumber(9);
  const int16_t index = FindOrAddStyleEntry(&music, h, &te);
  ClearMusicSymbolFont();
  ASSERT_EQ(index, 1);
  // At size 16 the height is 16 + 4 + 4 = 24 and the ascent 16; the music entry gets a quarter of
  // each, 6 and 4.
  EXPECT_EQ(h->styleTable[0].stHeight, 24);
  EXPECT_EQ(h->styleTable[0].stAscent, 16);
  EXPECT_EQ(h->styleTable[1].stHeight, 6);
  EXPECT_EQ(h->styleTable[1].stAscent, 4);
  // Asking again for a style already in the table returns its index instead of adding a second
  // entry.
  EXPECT_EQ(FindOrAddStyleEntry(&text, h, &te), 0);
  DisposeTEStyleRecord(h);
}

}  // namespace
