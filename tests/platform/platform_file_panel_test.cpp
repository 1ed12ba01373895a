#include "platform/platform_file_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform_gtk.h"
#include "platform/platform_print.h"

namespace {

// Without a display the desktop's panel cannot open: it answers "cancelled"
// and chooses nothing, and so do the page setup panel and a print that
// would need the print panel.
TEST(PlatformFilePanel, WithoutADisplayTheDesktopPanelsCancel) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display would show the panel";
  for (PlatformFilePanelKind kind : {PlatformFilePanelKind::kOpen, PlatformFilePanelKind::kSave,
                                     PlatformFilePanelKind::kFolder}) {
    PlatformFilePanelRequest request;
    request.kind = kind;
    request.folder = "/";
    request.name = "list.box";
    request.extensions = {"box"};
    std::string chosen = "untouched";
    EXPECT_FALSE(PlatformDesktopFilePanel(request, &chosen));
    EXPECT_EQ("untouched", chosen);
  }
  EXPECT_FALSE(PlatformGtkReady());
  EXPECT_FALSE(PlatformRunPageSetupPanel());
  PlatformSetPrintExportFile(nullptr);
  PlatformPrintJob* job = PlatformPrintJobBegin("test");
  ASSERT_NE(nullptr, PlatformPrintJobOpenPage(job));
  EXPECT_TRUE(PlatformPrintJobClosePage(job));
  EXPECT_EQ(kPlatformPrintCancelled, PlatformPrintJobFinish(job, true));
}

// Scripted answers are taken one a panel, the desktop panels turned on or not;
// an empty answer cancels.
TEST(PlatformFilePanel, ScriptedAnswersAreTakenInTurn) {
  PlatformUseDesktopFilePanels(true);
  PlatformScriptFilePanelAnswers({"/tmp/a.box", ""});
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kSave;
  request.name = "a.box";
  std::string chosen;
  EXPECT_TRUE(PlatformChooseFile(request, &chosen));
  EXPECT_EQ("/tmp/a.box", chosen);
  EXPECT_FALSE(PlatformChooseFile(request, &chosen));
  EXPECT_FALSE(PlatformChooseFile(request, &chosen)) << "no answer left";
  ASSERT_EQ(3u, PlatformScriptedFilePanelRequests().size());
  EXPECT_EQ("a.box", PlatformScriptedFilePanelRequests()[0].name);
  PlatformUseDesktopFilePanels(false);
  PlatformScriptFilePanelAnswers({});
}

// A job's pages: a page cannot be closed twice, and a closed job with no
// pages prints nothing.
TEST(PlatformPrint, PagesOpenAndCloseInTurn) {
  PlatformPrintJob* job = PlatformPrintJobBegin(nullptr);
  EXPECT_FALSE(PlatformPrintJobClosePage(job));
  PlatformSurface* page = PlatformPrintJobOpenPage(job);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(page, PlatformPrintJobCurrentPage(job));
  EXPECT_TRUE(PlatformPrintJobClosePage(job));
  EXPECT_FALSE(PlatformPrintJobClosePage(job));
  EXPECT_EQ(1, PlatformPrintJobPageCount(job));
  PlatformPrintJobDiscard(job);
  EXPECT_EQ(kPlatformPrintDone, PlatformPrintJobFinish(PlatformPrintJobBegin("empty"), false));
  const PlatformPrintSheet sheet = PlatformGetPrintSheet();
  EXPECT_EQ(595, sheet.paperWidth);
  EXPECT_EQ(842, sheet.paperHeight);
  EXPECT_EQ(36, sheet.left);
  EXPECT_EQ(806, sheet.bottom);
}

}  // namespace
