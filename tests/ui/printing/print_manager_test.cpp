/*
 * Checks printing from settings file to finished PDF by scripting the print panels and comparing
 * records, rectangles and return codes. The chosen sheet, orientation, copies and page ranges live
 * in the platform's print setup, which the tests share, so the fixture resets it on both sides of
 * each test. Settings travel as two texts, page setup and print settings, which the helpers read
 * out and pack into file bytes. A document needs its calls in order: open printing, fill a record,
 * open the document, open and close each page, close the document, close printing.
 */
#include "ui/printing/print_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "foundation/memory/memory.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_print.h"
#include "support/test_support.h"
#include "ui/printing/print_record.h"

namespace {

struct PrintRecordHandle {
  Handle h = NewHandleClearTagged(2176, MakeTag("prec"));
  ~PrintRecordHandle() { DisposeHandle(h); }
  PrintRecord& r() { return *reinterpret_cast<PrintRecord*>(*h); }
};

// Asks twice: the first call has no buffer and yields only the length n, the second gets n + 1
// bytes so a terminator fits, and the last resize cuts that byte off. A negative n ends as an
// empty string.
std::string Text(int32_t part) {
  const int32_t n = PlatformGetPrintSetupText(part, nullptr, 0);
  std::string text(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  PlatformGetPrintSetupText(part, text.data(), n + 1);
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

void PutLength(std::string* out, uint64_t v) {
  // Lowest byte first, whatever the host order: 500000 (0x7A120) becomes 20 A1 07 and five zero
  // bytes.
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// A settings file: the magic, then each block with its length (a length
// given apart from the block's bytes when `declared` is set).
std::string SettingsFile(const std::string& setup, const std::string& settings, int64_t declared1 = -1,
                         int64_t declared2 = -1, const char* magic = kPrintSettingsMagic) {
  // Takes exactly 15 characters without a terminator, so another magic passed in must be at least
  // that long.
  std::string bytes(magic, 15);
  PutLength(&bytes, declared1 >= 0 ? static_cast<uint64_t>(declared1) : setup.size());
  bytes += setup;
  PutLength(&bytes, declared2 >= 0 ? static_cast<uint64_t>(declared2) : settings.size());
  bytes += settings;
  return bytes;
}

int16_t Load(const std::string& bytes) {
  return LoadPrintSettingsBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class PrintManager : public ::testing::Test {
 protected:
  void SetUp() override { PlatformResetPrintSetup(); }
  void TearDown() override {
    PlatformResetPrintSetup();
    PlatformSetPrintExportFile(nullptr);
  }
  // The page setup of the letter sheet in landscape, and the settings text
  // of two copies, as the desktop writes them.
  void ChooseLetterLandscape() {
    // After the panel has run, both texts are copied out and the setup is reset, so a test starts
    // from the default sheet and holds the choice only as text.
    PlatformSetPrintPanelScript("ok;paper=na_letter;orientation=landscape;copies=2");
    ASSERT_TRUE(PlatformRunPageSetupPanel());
    PlatformSetPrintPanelScript(nullptr);
    letter_ = Text(kPlatformPageSetupPart);
    twoCopies_ = Text(kPlatformPrintSettingsPart);
    PlatformResetPrintSetup();
  }
  std::string letter_, twoCopies_;
  TempFolder folder_;
};

TEST_F(PrintManager, TheSettingsFileIsReadOnlyWhenWhole) {
  ChooseLetterLandscape();
  // A failed ASSERT inside the helper returns only from the helper, so the texts are checked here
  // before use.
  ASSERT_FALSE(letter_.empty());
  ASSERT_FALSE(twoCopies_.empty());
  // A block padded to just below the limit: a key file's comment lines.
  std::string padded = letter_ + "\n";
  while (padded.size() < 499999) padded += "#" + std::string(std::min<size_t>(998, 499999 - padded.size() - 1), 'x') + "\n";
  // The last comment line can overshoot by one: with 500 bytes left it adds '#', 499 x's and a
  // newline, 501 in all. The cut then drops only that newline.
  padded.resize(499999);
  ASSERT_EQ(padded.size(), 499999u);
  std::string tooLong = padded + "\n";
  std::string wrongMagic = SettingsFile(letter_, twoCopies_, -1, -1, "HPrint_06082018");
  // A fault in the magic or the first block refuses the whole file and leaves the default setup.
  // Once the first block is good the answer is 0, and a missing, oversized or short second block
  // costs only the copies, which stay at 1. The short first block declares 100000 bytes but has at
  // most 40.
  const struct Case {
    const char* what;
    std::string bytes;
    int16_t answer;
    bool letter;  // the page setup became the letter sheet
    int32_t copies;
  } cases[] = {
      {"whole", SettingsFile(letter_, twoCopies_), 0, true, 2},
      {"first block of 499999", SettingsFile(padded, twoCopies_), 0, true, 2},
      {"first block of 500000", SettingsFile(tooLong, twoCopies_), -1, false, 1},
      {"wrong magic", wrongMagic, -1, false, 1},
      {"magic only", std::string(kPrintSettingsMagic, 15), -1, false, 1},
      {"short first block", SettingsFile(letter_, "", 100000, 0).substr(0, 15 + 8 + 40), -1, false, 1},
      {"first length beyond the file", SettingsFile(letter_, twoCopies_, 1 << 20), -1, false, 1},
      {"first length of 2^64 - 1", SettingsFile(letter_, twoCopies_, INT64_MAX), -1, false, 1},
      {"not a key file", SettingsFile("\x01\x02[[[=", twoCopies_), -1, false, 1},
      {"no second block", SettingsFile(letter_, "").substr(0, 15 + 8 + letter_.size()), 0, true, 1},
      {"second block too long", SettingsFile(letter_, twoCopies_, -1, 500000), 0, true, 1},
      {"second block short", SettingsFile(letter_, twoCopies_, -1, static_cast<int64_t>(twoCopies_.size()) + 1), 0,
       true, 1},
      {"empty", std::string(), -1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a refused case would still show the sheet that an earlier case loaded.
    PlatformResetPrintSetup();
    EXPECT_EQ(c.answer, Load(c.bytes));
    // The default is A4 portrait, 210 x 297 mm or about 595.3 x 841.9 points, hence the rounding
    // to 595 and 842.
    const PlatformPrintSheet s = PlatformGetPrintSheet();
    // Letter landscape: 792 x 612 points.
    EXPECT_EQ(c.letter ? 792 : 595, std::lround(s.paperWidth));
    EXPECT_EQ(c.letter ? 612 : 842, std::lround(s.paperHeight));
    EXPECT_EQ(c.letter ? 2 : 1, PlatformGetPrintOrientation());
    EXPECT_EQ(c.copies, PlatformGetPrintCopies());
  }
}

// Written after a choice and read back in a later run: the same sheet; the
// file is replaced whole and a missing one is refused.
TEST_F(PrintManager, TheSettingsFileKeepsTheChoiceForTheNextRun) {
  const std::string path = folder_.File("TPRINT64.PRM");
  EXPECT_EQ(-1, LoadPrintSettingsFile(path.c_str()));
  ChooseLetterLandscape();
  ASSERT_EQ(0, Load(SettingsFile(letter_, twoCopies_)));
  ASSERT_EQ(0, SavePrintSettingsFile(path.c_str()));
  // Reset between saving and loading, so that the 792-point width can only come from the file.
  PlatformResetPrintSetup();
  EXPECT_EQ(595, std::lround(PlatformGetPrintSheet().paperWidth));
  ASSERT_EQ(0, LoadPrintSettingsFile(path.c_str()));
  EXPECT_EQ(792, std::lround(PlatformGetPrintSheet().paperWidth));
  EXPECT_EQ(2, PlatformGetPrintCopies());
  // Nothing else is left in the folder: the temporary file was renamed.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) files += entry.is_regular_file();
  EXPECT_EQ(1, files);
  EXPECT_EQ(-1, SavePrintSettingsFile(folder_.File("missing/TPRINT64.PRM").c_str()));
  EXPECT_EQ(-1, LoadPrintSettingsFile(nullptr));
  EXPECT_EQ(-1, LoadPrintSettingsFile(folder_.path().c_str())) << "a folder";
  const std::string fifo = folder_.File("fifo.PRM");
  // Opening a pipe for reading normally blocks until a writer comes, so a loader that did so would
  // hang the test here.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(-1, LoadPrintSettingsFile(fifo.c_str())) << "a pipe is not waited on";
}

// Validation: 0 x 0 becomes 300 x 300, the rectangles are the sheet's at
// the resolution (each edge in whole points x dpi / 72, truncated), and a
// last page of 10000 or more is 9999.
TEST_F(PrintManager, ValidationFillsTheRecordFromTheSheetAndSettings) {
  ChooseLetterLandscape();
  PlatformSetPrintPanelScript("ok;paper=na_letter");
  // Page ranges in the text count from 0 and the record counts from 1: 1-4 becomes 2 to 5, and
  // 2-12000 would end at 12001 and is held at 9999. With print-pages=all the range is ignored.
  const struct Case {
    const char* settings;
    uint16_t first, last, copies;
  } cases[] = {
      {"", 1, 9999, 1},
      {"[Print Settings]\nn-copies=3\nprint-pages=ranges\npage-ranges=1-4\n", 2, 5, 3},
      {"[Print Settings]\nprint-pages=ranges\npage-ranges=2-12000\n", 3, 9999, 1},
      {"[Print Settings]\nprint-pages=all\npage-ranges=2-5\n", 1, 9999, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    PrintRecordHandle rec;
    ASSERT_TRUE(PrStlDialog(rec.h));  // the letter sheet, portrait
    ASSERT_EQ(0, PlatformSetPrintSetupText(kPlatformPrintSettingsPart, c.settings,
                                           static_cast<int32_t>(std::strlen(c.settings))));
    // Zero resolutions ask for the 300 dpi default, and the 7 shows that validation clears
    // documentLoop.
    rec.r().verticalResolution = rec.r().horizontalResolution = 0;
    rec.r().documentLoop = 7;
    EXPECT_EQ(1, PrValidate(rec.h));
    const PrintRecord& r = rec.r();
    EXPECT_EQ(300, r.verticalResolution);
    EXPECT_EQ(300, r.horizontalResolution);
    EXPECT_EQ(0, r.documentLoop);
    EXPECT_EQ(c.first, r.firstPage);
    EXPECT_EQ(c.last, r.lastPage);
    EXPECT_EQ(c.copies, r.copies);
    const PlatformPrintSheet s = PlatformGetPrintSheet();
    // Truncation is towards zero, which matters for a negative paper top: -25 points gives -104.17
    // and so -104, where rounding down would give -105.
    auto dots = [](double points) { return static_cast<int16_t>(std::trunc(std::trunc(points) * 300 / 72)); };
    EXPECT_EQ(dots(s.bottom - s.top), r.pageRect.bottom);
    EXPECT_EQ(dots(s.right - s.left), r.pageRect.right);
    EXPECT_EQ(dots(-s.top), r.paperRect.top);
    EXPECT_EQ(dots(s.paperWidth - s.left), r.paperRect.right);
    // The expected rectangles come from the same sheet, so this width is what ties them to
    // portrait letter.
    EXPECT_EQ(612, std::lround(s.paperWidth));
  }
  PrintRecordHandle small;
  EXPECT_EQ(0, PrValidate(nullptr));
  PlatformSetPrintPanelScript("cancel");
  EXPECT_FALSE(PrStlDialog(small.h));
  EXPECT_FALSE(PrJobDialog(small.h));
  EXPECT_EQ(0, small.r().verticalResolution) << "a cancelled panel leaves the record";
}

TEST_F(PrintManager, OrientationIsReportedAndSet) {
  PrintRecordHandle rec;
  rec.r().verticalResolution = rec.r().horizontalResolution = 72;
  int16_t previous = 0;
  // Orientation 0 is a query: it succeeds and reports the present value, 1 for portrait.
  EXPECT_EQ(1, PrSetOrientation(nullptr, rec.h, 0, &previous));
  EXPECT_EQ(1, previous);
  EXPECT_EQ(0, rec.r().pageRect.right) << "orientation 0 validates nothing";
  EXPECT_EQ(1, PrSetOrientation(nullptr, rec.h, 2, nullptr));
  EXPECT_GT(rec.r().pageRect.right, rec.r().pageRect.bottom) << "landscape: wider than high";
  // An unknown value is refused with 0, yet the present orientation is still reported and stays in
  // force.
  EXPECT_EQ(0, PrSetOrientation(nullptr, rec.h, 9, &previous));
  EXPECT_EQ(2, previous);
  EXPECT_EQ(2, PlatformGetPrintOrientation());
}

// Each page drawn into the printing port is recorded and printed; closed,
// the document is the PDF of those pages, with the text as a font.
TEST_F(PrintManager, PagesDrawnInThePortArePrinted) {
  const std::string pdf = folder_.File("doc.pdf");
  PlatformSetPrintExportFile(pdf.c_str());
  PrintRecordHandle rec;
  PrOpen();
  ASSERT_EQ(1, PrintDefault(rec.h));
  // Gives the test a known current port, to be compared once printing hands it back.
  GWorldPtr caller = NewGWorld(8, 8, 32);
  ASSERT_NE(nullptr, caller);
  SetGWorld(caller);
  GraphicsPort* before = nullptr;
  GetPort(&before);
  PrintPortRecord* port = PrOpenDoc(rec.h, nullptr);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(1, port->allocatedHere);
  for (int page = 0; page < 3; ++page) {
    PrOpenPage(port, nullptr);
    ASSERT_EQ(0, PrError());
    GraphicsPort* drawing = nullptr;
    GetPort(&drawing);
    EXPECT_EQ(port->port, drawing);
    const Rect box{100, 100, static_cast<int16_t>(200 + 100 * page), 400};
    PaintRect(&box);
    PrClosePage(port);
    EXPECT_EQ(0, PrError());
    EXPECT_EQ(page + 1, port->pageCount);
    EXPECT_EQ(nullptr, port->picture);
  }
  GraphicsPort* after = nullptr;
  GetPort(&after);
  EXPECT_EQ(before, after) << "the previous port comes back";
  PrCloseDoc(port);
  GetPort(&after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(0, PrError());
  PrClose();
  const std::string bytes = ReadWholeFile(pdf);
  // The character after Page must not be s, so the /Pages tree node is not counted as a fourth
  // page.
  const std::regex page("/Type\\s*/Page[^s]");
  EXPECT_EQ(3, std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
  EXPECT_EQ(nullptr, PrOpenDoc(nullptr, nullptr));
  EXPECT_NE(0, PrError());
  // An error stays until something replaces it; PrOpen sets it back to 0.
  PrSetError(-27);
  EXPECT_EQ(-27, PrError());
  PrOpen();
  EXPECT_EQ(0, PrError());
  PrClose();
  DisposeGWorld(caller);
}

}  // namespace
