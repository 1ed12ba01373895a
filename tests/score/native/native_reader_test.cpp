#include "score/native/native_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "score/native/document_dump.h"
#include "score/score_host.h"
#include "score/native/score_stream.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ReadAndDump(const Bytes& file, std::string* error = nullptr) {
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string why;
  if (!LoadNativeScoreBytes(file.data(), file.size(), &document, &why)) {
    if (error) *error = why;
    return "";
  }
  std::string dump = DumpDocument(&document);
  DisposeDocumentContents(&document);
  return dump;
}

// The writer's document page settings come back switch by switch: each
// stored option byte lands in its own field, none shifted into a neighbour.
TEST(NativeReader, DocumentPageSettingsRoundTrip) {
  ScoreBuilder b;
  b.AddStaff();
  b.Refresh();
  PageSettingsRecord& p = b.document()->pageSettings[0];
  p.scale = 0.7f;
  p.margins[0] = 100, p.margins[1] = 120, p.margins[2] = 140, p.margins[3] = 160;
  p.firstSystemIndent = 100;
  p.textsOnFirstPage = p.keepSystemsWhole = p.justifySystems = 1;
  p.relayoutEachSystem = p.spreadSystems = p.justifyLastSystem = 1;
  p.multiRestMinimum = 3;
  NativeWriterOptions options;
  options.documentPageSettings = true;
  const Bytes file = WriteNativeFile(b.document(), true, options);
  DocumentRecord d;
  InitDocumentRecord(&d);
  std::string why;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &d, &why)) << why;
  const PageSettingsRecord& r = d.pageSettings[0];
  EXPECT_FLOAT_EQ(0.7f, r.scale);
  EXPECT_EQ((std::vector<int16_t>{100, 120, 140, 160}), std::vector<int16_t>(r.margins, r.margins + 4));
  EXPECT_EQ(100, r.firstSystemIndent);
  EXPECT_EQ(3, r.multiRestMinimum);
  const uint8_t set[] = {r.textsOnFirstPage, r.keepSystemsWhole, r.justifySystems,
                         r.relayoutEachSystem, r.spreadSystems, r.justifyLastSystem};
  for (uint8_t v : set) EXPECT_EQ(1, v);
  const uint8_t clear[] = {r.lyricsPagesAfter, r.measureNumberBar, r.multiRestMode, r.measureDisplay,
                           r.changeFlagMode, r.hideEmptyStaves, r.keepUntilFirstAppearance,
                           r.dontSpreadLastPage, r.keepEmptyOnlyWithJumpMark, r.mirroredMargins};
  for (uint8_t v : clear) EXPECT_EQ(0, v);
  DisposeDocumentContents(&d);
}

TEST(NativeReader, SmallScoreRoundTrips) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Measures(2).Note(staff, 0, 60, 40320).Chord(staff, 40320, {64, 67}, 80640);
  std::string error;
  const std::string plain = ReadAndDump(WriteNativeFile(b.document(), false), &error);
  EXPECT_EQ("", error);
  EXPECT_EQ(plain, ReadAndDump(WriteNativeFile(b.document(), true), &error));
  EXPECT_NE(std::string::npos, plain.find("1 tick 40320 note 67 duration 80640 chord")) << plain;
}

}  // namespace

namespace {

Bytes MinimalFile(bool lzw) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320);
  return WriteNativeFile(b.document(), lzw);
}

// ---- The writer, pinned by hand-checked bytes ----

TEST(NativeWriter, MatchesHandCheckedBytes) {
  const Bytes file = MinimalFile(true);
  const Bytes header = {'G', 'A', 'M', 'L', 0x99, 0x10, 0x0A, 'G', 0x0D, 'A', 0x0A, 0x0D, 'M', 0xFF, 'L', 0x82, 1};
  EXPECT_EQ(header, Bytes(file.begin(), file.begin() + 17));
  EXPECT_EQ((Bytes{0x20, 0xC0, 0x08, 0x20}), LzwCode({'A', 'A', 'A', 'A'}));
  // Font 3, no name, a skipped byte, bold, 12.0 as a float, colour.
  EXPECT_EQ((Bytes{0, 3, 0, 0, 1, 0x41, 0x40, 0, 0, 0, 1, 0, 2, 0, 3}),
            NativeWriter().Style(TextStyle{3, 1, 0, 12, {1, 2, 3}}).Bytes());
  ScoreBuilder b;
  std::strcpy(b.document()->texts[0].text, "Hi");
  b.document()->texts[0].style = TextStyle{3, 0, 0, 12, {0, 0, 0}};
  b.document()->originC = 0x1234;
  const Bytes plain = WriteNativeFile(b.document(), false);
  EXPECT_EQ(0, plain[16]);  // not coded
  // The origin fields, then the title block: "Hi", font 3, no name, 12.0.
  EXPECT_EQ((Bytes{0, 0, 0x12, 0x34, 2, 'H', 'i', 0, 3, 0, 0, 0, 0x41, 0x40, 0, 0}),
            Bytes(plain.begin() + 17, plain.begin() + 33));
  EXPECT_EQ((Bytes{'G', 'A', 'M', 'L'}), Bytes(plain.end() - 4, plain.end()));  // the trailer
}

// ---- Damage ----

class DocumentLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDocumentRecord(&current_);
    const Bytes good = MinimalFile(false);
    std::string error;
    ASSERT_TRUE(LoadNativeScoreBytes(good.data(), good.size(), &current_, &error)) << error;
    before_ = DumpDocument(&current_);
  }
  void TearDown() override { DisposeDocumentContents(&current_); }

  // A damaged file fails, says why, and leaves the loaded document alone.
  std::string Refused(const Bytes& file) {
    std::string error;
    EXPECT_FALSE(LoadNativeScoreBytes(file.data(), file.size(), &current_, &error));
    EXPECT_NE("", error);
    EXPECT_EQ(before_, DumpDocument(&current_));
    return error;
  }

  DocumentRecord current_;
  std::string before_;
};

TEST_F(DocumentLoad, DamagedHeadersTrailersAndCodes) {
  const Bytes good = MinimalFile(false);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* says;
  };
  const Case cases[] = {
      {"bad magic", [](Bytes& b) { b[0] = 'X'; }, "bad magic"},
      {"line ends altered", [](Bytes& b) { b[8] = 0x0A; }, "bad signature"},
      {"newer version", [](Bytes& b) { b[4] = 0x99, b[5] = 0x11; }, "newer than this program"},
      {"bad trailer", [](Bytes& b) { b.back() = 'X'; }, "trailer"},
      {"empty", [](Bytes& b) { b.clear(); }, "header"},
      {"LZW garbage", [](Bytes& b) {
         b.resize(17);
         b[16] = 1;
         for (int i = 0; i < 4000; ++i) b.push_back(static_cast<uint8_t>(i * 97 + 13));
       }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    c.damage(file);
    EXPECT_NE(std::string::npos, Refused(file).find(c.says));
  }
}

TEST_F(DocumentLoad, TruncatedAnywhereFailsNamingThePart) {
  for (bool lzw : {false, true}) {
    const Bytes good = MinimalFile(lzw);
    for (size_t cut = 0; cut < good.size(); cut += lzw ? 11 : 13) {
      SCOPED_TRACE(cut);
      Refused(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
  }
  // The part is named: this cut falls inside the staff's symbols.
  const Bytes good = MinimalFile(false);
  const std::string error = Refused(Bytes(good.begin(), good.begin() + 1500));
  EXPECT_NE(std::string::npos, error.find("score 1, staff 1")) << error;
}

TEST_F(DocumentLoad, EverySixteenBitFieldSetHugeOrNegativeReadsOrFailsCleanly) {
  const Bytes good = MinimalFile(false);
  // Every third offset: both alignments, and each value at either.
  for (size_t at = 17; at + 1 < good.size(); at += 3) {
    for (uint16_t value : {at % 2 ? 0xFFFF : 0x8000}) {
      Bytes file = good;
      file[at] = static_cast<uint8_t>(value >> 8);
      file[at + 1] = static_cast<uint8_t>(value);
      DocumentRecord document;
      InitDocumentRecord(&document);
      std::string error;
      if (LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) DumpDocument(&document);
      DisposeDocumentContents(&document);
    }
  }
  EXPECT_EQ(before_, DumpDocument(&current_));
}

// A count past its list's limit fails there, naming the count, before any
// of its data is read. Every place of the file that could hold a count is
// tried: 16-bit lists stop at 32767, symbols at 4 Mi (a 0xFFFF count
// followed by its 32-bit value, put in place of a small count).
TEST_F(DocumentLoad, CountsPastTheirLimitsFailNamingTheCount) {
  const Bytes good = MinimalFile(false);
  auto errors = [](const Bytes& file) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    LoadNativeScoreBytes(file.data(), file.size(), &document, &error);
    DisposeDocumentContents(&document);
    return error;
  };
  int over = 0, symbols = 0;
  for (size_t k = 17; k + 1 < good.size(); ++k) {
    if (good[k] != 0 || good[k + 1] > 15) continue;  // the counts of a small file are small
    Bytes file = good;
    file[k] = 0x80;
    if (errors(file).find("(count 32768)") != std::string::npos) ++over;
    if (good[k + 1] == 0) continue;
    Bytes wide(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(k));
    for (uint8_t byte : {0xFF, 0xFF, 0x00, 0x40, 0x00, 0x01}) wide.push_back(byte);
    wide.insert(wide.end(), good.begin() + static_cast<std::ptrdiff_t>(k) + 2, good.end());
    if (errors(wide).find("symbols (count 4194305)") != std::string::npos) ++symbols;
  }
  EXPECT_GE(over, 3);
  EXPECT_GE(symbols, 1);
  EXPECT_EQ(before_, DumpDocument(&current_));
}

TEST_F(DocumentLoad, ScoreCountAndCurrentIndexAreChecked) {
  // Two scores, the second current: the count and index sit just before the first score.
  ScoreBuilder b;
  b.AddStaff();
  NewDefaultScore(b.document());
  b.document()->currentScoreIndex = 1;
  Bytes file = WriteNativeFile(b.document(), false);
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
  EXPECT_EQ(1, document.currentScoreIndex);
  EXPECT_EQ(document.scoreList[1], document.currentScore);
  DisposeDocumentContents(&document);
  // Find the count (00 02) followed by the index (00 01) and make the index 2.
  const Bytes pattern = {0, 2, 0, 1, 0, 72};
  auto at = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
  ASSERT_NE(file.end(), at);
  at[3] = 2;
  EXPECT_NE(std::string::npos, Refused(file).find("score count"));
}

TEST(NativeReader, VersionZeroReadsAsTheNewest) {
  Bytes file = MinimalFile(true);
  file[4] = file[5] = 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
  EXPECT_EQ(kNewestFileVersion, document.fileVersion);
  DisposeDocumentContents(&document);
}

}  // namespace

namespace {

// The header's fields by version: which of signature and LZW flag follow.
TEST(NativeReader, HeaderFieldsByVersion) {
  const Bytes signature = {0x0A, 'G', 0x0D, 'A', 0x0A, 0x0D, 'M', 0xFF, 'L', 0x82};
  struct Case {
    uint16_t version;
    int signature;  // 0 none, 1 the signature, 2 one whose first line end became CR LF
    bool withFlag;
    uint16_t readAs;
    const char* failsIn;  // the part the short body fails in
  };
  const Case cases[] = {
      {37888, 1, true, 2368, "document texts"},
      {803, 1, true, 803, "document texts"},
      {803, 2, true, 803, "bad signature"},
      {802, 0, true, 802, "document texts"},
      {800, 0, false, 800, "document texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes file = {'D', 'O', 'V', 'O', static_cast<uint8_t>(c.version >> 8), static_cast<uint8_t>(c.version)};
    if (c.signature) file.insert(file.end(), signature.begin(), signature.end());
    if (c.signature == 2) file.insert(file.begin() + 6, 0x0D);
    if (c.withFlag) file.push_back(0);
    file.push_back(3);  // a title "ab" cut short
    file.push_back('a');
    ASSERT_TRUE(OpenBytesFileStream(file.data(), file.size()));
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    EXPECT_FALSE(ReadScoreDocument(&document, &result));
    CloseStream();
    EXPECT_NE(std::string::npos, result.error.find(c.failsIn)) << result.error;
    EXPECT_EQ(c.readAs, document.fileVersion);
    DisposeDocumentContents(&document);
  }
}

}  // namespace

namespace {

std::vector<std::string> gAfterRead;

// Playback's steps after a read run once per score, the courtesy marks first
// (the curves then include them); a failed read runs neither.
TEST(NativeReader, PlaybackPreparesEachScoreAfterTheRead) {
  gAfterRead.clear();
  ScopedScorePlayback procs({.AddCourtesyDynamics = [](ScoreHandle) { gAfterRead.push_back("courtesy"); },
                             .PrepareDynamicsForPlayback = [](ScoreHandle) { gAfterRead.push_back("curves"); }});
  EXPECT_NE("", ReadAndDump(MinimalFile(false)));
  EXPECT_EQ(gAfterRead, (std::vector<std::string>{"courtesy", "curves"}));
  gAfterRead.clear();
  Bytes cut = MinimalFile(false);
  cut.resize(cut.size() - 4);  // the trailer is missing
  EXPECT_EQ("", ReadAndDump(cut));
  EXPECT_TRUE(gAfterRead.empty());
}

}  // namespace

namespace {

std::vector<std::string> gCharsetNames;
int gNamesAdjusted = 0;

// Each score read has its staves' font sets checked once its staves are
// in, each staff with the set name it was stored with; the names of a file
// of this version are kept as stored.
TEST(NativeReader, EngravingChecksEachScoresStaffCharsetsAfterTheRead) {
  gCharsetNames.clear();
  gNamesAdjusted = 0;
  ScopedScoreEngraving procs({.AdjustStaffNamePositions = [](StaffHandle) { ++gNamesAdjusted; },
                              .CheckStaffCharsets = [](ScoreHandle score) {
                                for (int32_t i = 0; i < (*score)->staffCount; ++i)
                                  gCharsetNames.push_back((*(*score)->staves[i])->fontSetName);
                                gCharsetNames.push_back("|");
                              }});
  ScoreBuilder b;
  StaffHandle first = b.AddStaff();
  StaffHandle second = b.AddStaff();
  b.Note(first, 0, 60, 40320).Note(second, 0, 48, 40320);
  std::snprintf((*second)->fontSetName, sizeof (*second)->fontSetName, "%s", "Jazz Set");
  EXPECT_NE("", ReadAndDump(WriteNativeFile(b.document(), false)));
  EXPECT_EQ(gCharsetNames, (std::vector<std::string>{"", "Jazz Set", "|"}));
  EXPECT_EQ(0, gNamesAdjusted);
}

}  // namespace

namespace {

// Old files stored the sheet of the printer that saved them: without a custom
// paper they take the current print record's 72-dpi rectangles instead.
const Rect kRecordPage{0, 0, 800, 560};
const Rect kRecordPaper{-14, -14, 828, 582};
int gRecordAsked = 0;

bool FakeRecordRects(Rect* page, Rect* paper) {
  ++gRecordAsked;
  *page = kRecordPage;
  *paper = kRecordPaper;
  return true;
}
bool NoRecord(Rect*, Rect*) {
  ++gRecordAsked;
  return false;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST(NativeReader, OldFilesWithoutACustomPaperTakeThePrintRecordsSheet) {
  const Rect filePage{10, 20, 700, 500}, filePaper{-5, -6, 710, 530};
  enum Source { kNone, kRecord, kNoRecord };
  struct Case {
    uint16_t version;
    int8_t customPaper;
    Source source;
    bool takesRecord;
  };
  const Case cases[] = {
      {38448, 0, kRecord, true},   {2368, 0, kRecord, true},    {38449, 0, kRecord, false},
      {kNewestFileVersion, 0, kRecord, false}, {38448, 3, kRecord, false}, {38448, -1, kRecord, false},
      {38448, 0, kNoRecord, false}, {38448, 0, kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " custom " << int{c.customPaper} << " source " << c.source);
    ScoreBuilder b;
    b.AddStaff();
    b.document()->customPaper = c.customPaper;
    b.document()->pageRect = filePage;
    b.document()->paperRect = filePaper;
    NativeWriterOptions options;
    options.version = c.version;
    const Bytes file = WriteNativeFile(b.document(), false, options);
    ScoreEngravingProcs procs;
    if (c.source == kRecord) procs.PrintRecordRectsAt72Dpi = FakeRecordRects;
    if (c.source == kNoRecord) procs.PrintRecordRectsAt72Dpi = NoRecord;
    ScopedScoreEngraving engraving(procs);
    gRecordAsked = 0;
    ASSERT_TRUE(OpenBytesFileStream(file.data(), file.size()));
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    ReadScoreDocument(&document, &result);  // later versions' blocks may not parse: the sheet comes first
    CloseStream();
    EXPECT_EQ(c.customPaper, document.customPaper) << result.error;
    EXPECT_TRUE(SameRect(c.takesRecord ? kRecordPage : filePage, document.pageRect)) << result.error;
    EXPECT_TRUE(SameRect(c.takesRecord ? kRecordPaper : filePaper, document.paperRect)) << result.error;
    const bool asks = c.source != kNone && c.version <= kLastVersionWithPrinterPaper && c.customPaper == 0;
    EXPECT_EQ(asks ? 1 : 0, gRecordAsked);
    DisposeDocumentContents(&document);
  }
}

}  // namespace
