#include "player/window/help_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/files/bundle_paths.h"
#include "foundation/resources/language.h"
#include "support/test_support.h"

namespace {

TEST(HelpPages, EachLanguageHasItsFolderAndTheOthersShareTheEnglishOne) {
  struct Case {
    int16_t language;
    const char* path;
  } cases[] = {{0, "Docs/francais/index.htm"}, {1, "Docs/english/index.htm"}, {2, "Docs/english/index.htm"},
               {3, "Docs/deutsh/index.htm"},   {4, "Docs/espanol/index.htm"}, {5, "Docs/english/index.htm"},
               {7, "Docs/dutch/index.htm"},    {-1, "Docs/english/index.htm"}};
  for (const Case& c : cases) EXPECT_EQ(c.path, BuildHelpRelativePath("index.htm", c.language)) << c.language;
}

// One separator where the application folder meets the relative path; a
// missing index page answers false without anything shown.
TEST(HelpPages, ThePathStartsInTheApplicationFolder) {
  TempFolder folder;
  const int16_t language = GetInterfaceLanguage();
  SetInterfaceLanguage(3);
  SetApplicationFolderForTesting(folder.path() + "/");
  EXPECT_EQ(folder.path() + "/Docs/deutsh/page.htm", GetHelpFilePath("page.htm"));
  EXPECT_FALSE(OpenHelpIndex());
  SetApplicationFolderForTesting("");
  SetInterfaceLanguage(language);
}

}  // namespace
