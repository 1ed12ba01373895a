#include "player/printing/print_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "engraving/engraving_init.h"
#include "engraving/layout/view_modes.h"
#include "engraving/resolution.h"
#include "foundation/memory/memory.h"
#include "platform/platform_print.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"

#include "score/document_record.h"
#include "support/player_engine_layers.h"
#include "support/test_support.h"
#include "ui/printing/print_record.h"

namespace {

const PrintRecord& Record(Handle record) { return *reinterpret_cast<const PrintRecord*>(*record); }

std::array<int, 4> Edges(const Rect& r) { return {r.top, r.left, r.bottom, r.right}; }

// The pages of a PDF file: its page objects ("/Type /Page", not "/Pages").
int32_t PdfPageCount(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  const std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int32_t>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page),
                                            std::sregex_iterator()));
}

class PrintSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPrintSession();
    PlatformResetPrintSetup();
    PlatformSetPrintExportFile(pdf_.c_str());
  }
  void TearDown() override {
    ResetPrintSession();
    PlatformResetPrintSetup();
    PlatformSetPrintExportFile(nullptr);
  }
  TempFolder folder_;
  std::string pdf_ = folder_.File("printed.pdf");
  AlertRecorder alerts_;
};

// The A4 sheet with half-inch margins, at both resolutions: the page is the
// imageable area, the paper reaches 36 points beyond it on every side.
TEST_F(PrintSession, TheRecordIsPreparedFromTheSheetAtEitherResolution) {
  struct Case {
    bool at300;
    int16_t dpi;
    Rect page, paper;
  } cases[] = {
      {true, 300, Rect{0, 0, 3208, 2179}, Rect{-150, -150, 3358, 2329}},
      {false, 72, Rect{0, 0, 770, 523}, Rect{-36, -36, 806, 559}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    Handle record = PrepareToPrint(c.at300, false);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(record, GetPrintRecordHandle());
    const PrintRecord& r = Record(record);
    EXPECT_EQ(c.dpi, r.verticalResolution);
    EXPECT_EQ(c.dpi, r.horizontalResolution);
    EXPECT_EQ(c.page.bottom, r.pageRect.bottom);
    EXPECT_EQ(c.page.right, r.pageRect.right);
    EXPECT_EQ(0, r.pageRect.top);
    EXPECT_EQ(c.paper.top, r.paperRect.top);
    EXPECT_EQ(c.paper.left, r.paperRect.left);
    EXPECT_EQ(c.paper.bottom, r.paperRect.bottom);
    EXPECT_EQ(c.paper.right, r.paperRect.right);
    EXPECT_EQ(1, r.copies);
  }
}

// A saved copy is used again: what the caller changed in the record since
// is put back, except the job's page range; discarded, the sheet is read anew.
TEST_F(PrintSession, TheSavedCopyServesTheNextPreparationUntilDiscarded) {
  Handle record = PrepareToPrint(true, false);
  auto& r = *reinterpret_cast<PrintRecord*>(*record);
  r.pageRect.right = 100;
  r.firstPage = 3;
  PrepareToPrint(true, false);
  EXPECT_EQ(2179, r.pageRect.right);
  EXPECT_EQ(3, r.firstPage);
  PrepareToPrint(false, false);
  EXPECT_EQ(523, r.pageRect.right);
  DiscardSavedPrintCopies();
  r.pageRect.right = 100;
  PrepareToPrint(true, false);
  EXPECT_EQ(2179, r.pageRect.right);
}

TEST_F(PrintSession, PagesOpenedAndClosedArePrintedWhenTheDocumentCloses) {
  Handle record = PrepareToPrint(true, true);
  for (int16_t page = 1; page <= 3; ++page) {
    ASSERT_TRUE(OpenPrintPage(record, page));
    EXPECT_NE(nullptr, CurrentPrintPageTarget());
    EXPECT_EQ(0, ImprimePageImprimante());
    EXPECT_EQ(nullptr, CurrentPrintPageTarget());
  }
  EXPECT_EQ(3, OpenPrintDocumentPageCount());
  EXPECT_TRUE(ClosePrintDocument());
  EXPECT_EQ(3, PdfPageCount(pdf_));
  EXPECT_TRUE(alerts_.alerts.empty());
  // Closed, nothing is open any more.
  EXPECT_FALSE(ClosePrintDocument());
}

TEST_F(PrintSession, ClosingWithoutAnOpenDocumentIsRefusedWithTheMessage) {
  EXPECT_EQ(0, ImprimePageImprimante());
  ASSERT_EQ(1u, alerts_.alerts.size());
  EXPECT_NE(std::string::npos, alerts_.alerts[0].find("ImprimePageImprimante: Printer not open"));
  EXPECT_FALSE(ClosePrintDocument());
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  EXPECT_FALSE(OpenPrintPage(nullptr, 1));
}

// An export file that cannot be written is an error of the document's close.
TEST_F(PrintSession, AFailedExportIsReported) {
  PlatformSetPrintExportFile(folder_.File("missing/folder/out.pdf").c_str());
  Handle record = PrepareToPrint(true, false);
  ASSERT_TRUE(OpenPrintPage(record, 1));
  EXPECT_EQ(0, ImprimePageImprimante());
  EXPECT_FALSE(ClosePrintDocument());
  ASSERT_EQ(1u, alerts_.alerts.size());
  EXPECT_NE(std::string::npos, alerts_.alerts[0].find("PrCloseDoc : error -1"));
}

// Without a display and without an export file the print panel cannot be
// shown: the user's cancel, silently, and nothing is opened.
TEST_F(PrintSession, WithoutADisplayThePanelIsCancelled) {
  if (std::getenv("DISPLAY")) GTEST_SKIP() << "a display would show the panel";
  PlatformSetPrintExportFile(nullptr);
  EXPECT_EQ(nullptr, PrepareToPrint(true, true));
  EXPECT_EQ(nullptr, CurrentPrintPageTarget());
  EXPECT_FALSE(ClosePrintDocument());
  EXPECT_TRUE(alerts_.alerts.empty());
}

// Letter landscape chosen once is the sheet of the next run: the choice is
// written to the preferences folder and read back when the record is made.
TEST_F(PrintSession, TheChosenSheetIsKeptForTheNextRun) {
  PlatformSetPrintPanelScript("ok;paper=na_letter;orientation=landscape");
  ASSERT_TRUE(RunPageSetup());
  PlatformSetPrintPanelScript(nullptr);
  const std::string saved = PrintSettingsFilePath();
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(std::filesystem::exists(saved));
  // A new run: nothing of the old one but the file.
  ResetPrintSession();
  PlatformResetPrintSetup();
  EXPECT_EQ(1, PlatformGetPrintOrientation());
  Handle record = GetPrintRecordHandle();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(2, PlatformGetPrintOrientation());
  EXPECT_EQ(792, std::lround(PlatformGetPrintSheet().paperWidth));
  const PrintRecord& r = Record(PrepareToPrint(false, false));
  EXPECT_GT(r.pageRect.right, r.pageRect.bottom) << "landscape";
  EXPECT_EQ(792 - 72, r.pageRect.right);
  // A damaged file leaves the run on the default sheet.
  WriteWholeFile(saved, "HPrint_06082019\xff\xff\xff\xff\xff\xff\xff\xff");
  ResetPrintSession();
  PlatformResetPrintSetup();
  GetPrintRecordHandle();
  EXPECT_EQ(595, std::lround(PlatformGetPrintSheet().paperWidth));
  std::filesystem::remove(saved);
}

TEST_F(PrintSession, AnEmptyPaperRectangleGetsTheDefaultPage) {
  const struct Case {
    Rect paper;
    bool replaced;
  } cases[] = {
      {Rect{0, 0, 0, 0}, true},
      {Rect{-10, 50, 30, 50}, true},   // no width
      {Rect{40, -10, 40, 90}, true},   // no height
      {Rect{-36, -36, 806, 559}, false},
  };
  for (const Case& c : cases) {
    Handle record = NewHandleClearTagged(kPrintRecordSize, MakeTag("test"));
    auto& r = *reinterpret_cast<PrintRecord*>(*record);
    r.paperRect = c.paper;
    r.pageRect = Rect{1, 2, 3, 4};
    r.verticalResolution = r.horizontalResolution = 300;
    EnsurePageRects(record);
    if (c.replaced) {
      EXPECT_EQ((std::array<int, 4>{-14, -14, 828, 582}), Edges(r.paperRect));
      EXPECT_EQ((std::array<int, 4>{0, 0, 800, 560}), Edges(r.pageRect));
      EXPECT_EQ(72, r.verticalResolution);
      EXPECT_EQ(72, r.horizontalResolution);
    } else {
      EXPECT_EQ(Edges(c.paper), Edges(r.paperRect));
      EXPECT_EQ((std::array<int, 4>{1, 2, 3, 4}), Edges(r.pageRect));
      EXPECT_EQ(300, r.verticalResolution);
    }
    DisposeHandle(record);
  }
  EnsurePageRects(nullptr);
}

// Cancelling the print panel gives no record and opens no document.
TEST_F(PrintSession, ACancelledPrintPanelOpensNothing) {
  PlatformSetPrintPanelScript("cancel");
  EXPECT_EQ(nullptr, PrepareToPrint(true, true));
  EXPECT_EQ(0, OpenPrintDocumentPageCount());
  EXPECT_FALSE(ClosePrintDocument());
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  EXPECT_FALSE(RunPageSetup());
  PlatformSetPrintPanelScript(nullptr);
  EXPECT_TRUE(alerts_.alerts.empty());
}

}  // namespace

namespace {

// The record's sheet as the layout reads it, at its resolution: page height
// and width, paper edges.
struct LayoutSheet {
  int16_t dpi;
  std::array<int, 4> page, paper;
};

LayoutSheet LayoutSheetNow() {
  PrintInfo info{};
  GetCurrentPrintInfo(&info);
  return {info.horizontalResolution, Edges(info.pageRect), Edges(info.paperRect)};
}

// Prepared at 300 dpi the record is validated from the sheet once, then its
// saved copy serves, whatever the sheet does meanwhile; a confirmed page
// setup makes the next preparation read the sheet again.
TEST_F(PrintSession, ThreeHundredDpiIsValidatedOnceUntilAPageSetup) {
  EXPECT_TRUE(PreparePrintRecord300Dpi()) << "the first preparation";
  const PrintRecord& r = Record(GetPrintRecordHandle());
  EXPECT_EQ(300, r.horizontalResolution);
  EXPECT_EQ(2179, r.pageRect.right);
  EXPECT_FALSE(PreparePrintRecord300Dpi()) << "the copy, already at 300 dpi";
  // The sheet turned behind the session's back: the copy still serves.
  ASSERT_TRUE(PlatformSetPrintOrientation(2));
  EXPECT_FALSE(PreparePrintRecord300Dpi());
  EXPECT_EQ(2179, Record(GetPrintRecordHandle()).pageRect.right);
  EXPECT_TRUE(PreparePrintRecord72Dpi());
  EXPECT_EQ(72, Record(GetPrintRecordHandle()).horizontalResolution);
  EXPECT_TRUE(PreparePrintRecord300Dpi()) << "back from 72 dpi";
  PlatformSetPrintPanelScript("ok;paper=na_letter;orientation=portrait");
  ASSERT_TRUE(RunPageSetup());
  PlatformSetPrintPanelScript(nullptr);
  EXPECT_TRUE(PreparePrintRecord300Dpi());
  EXPECT_EQ((612 - 72) * 300 / 72, Record(GetPrintRecordHandle()).pageRect.right) << "letter read anew";
}

// With the session installed the layout's record is the session's: the
// sheet chosen in the page setup, at the resolution the layout asks, and the
// old files' sheet at 72 dpi; a new run finds the same sheet in the file.
TEST_F(PrintSession, TheLayoutAsksTheSessionsRecord) {
  InitEngravingLayer();
  ScopedPrintRecord session(PrintSessionLayoutProcs());
  struct Case {
    const char* script;  // null: a new run with the saved file
    LayoutSheet at300, at72;
  } cases[] = {
      {"", {300, {0, 0, 3208, 2179}, {-150, -150, 3358, 2329}}, {72, {0, 0, 770, 523}, {-36, -36, 806, 559}}},
      {"ok;paper=na_letter;orientation=landscape",
       {300, {0, 0, 2250, 3000}, {-150, -150, 2400, 3150}},
       {72, {0, 0, 540, 720}, {-36, -36, 576, 756}}},
      {nullptr, {300, {0, 0, 2250, 3000}, {-150, -150, 2400, 3150}}, {72, {0, 0, 540, 720}, {-36, -36, 576, 756}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script ? c.script : "restart");
    if (!c.script) {
      ResetPrintSession();
      PlatformResetPrintSetup();
    } else if (*c.script) {
      PlatformSetPrintPanelScript(c.script);
      ASSERT_TRUE(RunPageSetup());
      PlatformSetPrintPanelScript(nullptr);
    }
    PrepareLayoutRecord300Dpi();
    const LayoutSheet at300 = LayoutSheetNow();
    EXPECT_EQ(c.at300.dpi, at300.dpi);
    EXPECT_EQ(c.at300.page, at300.page);
    EXPECT_EQ(c.at300.paper, at300.paper);
    Rect page{}, paper{};
    ASSERT_TRUE(PrintRecordRectsAt72Dpi(&page, &paper));
    EXPECT_EQ(c.at72.page, Edges(page));
    EXPECT_EQ(c.at72.paper, Edges(paper));
    EXPECT_EQ(72, LayoutSheetNow().dpi);
  }
  std::filesystem::remove(PrintSettingsFilePath());
}

}  // namespace
