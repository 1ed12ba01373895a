// The graphics core's calls up: the theme's system font and the font lookup hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/resources/language.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/system_font.h"
#include "graphics_test_support.h"

namespace {

std::vector<int16_t> gKindsAsked;

// Answers kind 100 with the serif face and other kinds with the sans one, so the font number shows
// which kind was asked for. The last two outputs are not written.
int16_t FakeThemeFont(int16_t kind, char* name, int32_t nameSize, int16_t*, uint8_t*) {
  gKindsAsked.push_back(kind);
  std::snprintf(name, static_cast<size_t>(nameSize), "%s", kind == 100 ? "DejaVu Serif" : "DejaVu Sans");
  return 0;
}

// The interface language and the theme font cache outlive a test, so both are put back afterwards.
class SystemFont : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    savedLanguage_ = GetInterfaceLanguage();
    // A font cached by an earlier test would keep the fake from being asked and leave gKindsAsked
    // short.
    ResetThemeFontCache();
    gKindsAsked.clear();
  }
  void TearDown() override {
    SetInterfaceLanguage(savedLanguage_);
    ResetThemeFontCache();
    GraphicsTest::TearDown();
  }
  int16_t savedLanguage_ = 0;
};

TEST_F(SystemFont, FollowsTheInterfaceLanguageWhateverKindIsAsked) {
  EXPECT_EQ(GetSystemFontNumber(1), 0);  // no theme layer: no theme font
  const int16_t sans = GetFontIdByName("DejaVu Sans");
  const int16_t serif = GetFontIdByName("DejaVu Serif");
  // With one number for both names the checks below could not tell the languages apart.
  ASSERT_NE(sans, serif);
  ScopedGraphicsHost theme({.GetThemeFont = FakeThemeFont});
  SetInterfaceLanguage(1);
  for (const int16_t kind : {0, 1, 100}) EXPECT_EQ(GetSystemFontNumber(kind), sans) << kind;
  SetInterfaceLanguage(5);  // Japanese: the theme font of kind 100
  for (const int16_t kind : {0, 1, 100}) EXPECT_EQ(GetSystemFontNumber(kind), serif) << kind;
  // Asks for the default language while 5 is set, and must leave that setting alone.
  EXPECT_EQ(GetSystemFontNumberDefaultLanguage(), sans);
  EXPECT_EQ(GetInterfaceLanguage(), 5);
  // Each of the two theme fonts is asked for once, then cached.
  EXPECT_EQ(gKindsAsked, (std::vector<int16_t>{1, 100}));
}

// Holds copies of the strings, since the records are read after the hook has returned.
struct NotFound {
  std::string name, substitute;
  int16_t number, found;
};
std::vector<NotFound> gNotFound;

void RecordNotFound(const char* name, char* substitute, int16_t number, int16_t found) {
  // Building a std::string needs a non-null substitute, also for lookups whose caller passed
  // nullptr.
  gNotFound.push_back({name, substitute, number, found});
}

TEST_F(SystemFont, FontLookupHookHearsOfMissingFontsOnlyWhileSet) {
  gNotFound.clear();
  int16_t number = 0;
  char substitute[256] = "x";
  GetIDFontSelonNom("No Such Font Family", &number, substitute);  // no hook yet
  {
    ScopedFontLookupHook hook(RecordNotFound);
    EXPECT_EQ(GetIDFontSelonNom("No Such Font Family", &number, substitute), 2);
    EXPECT_EQ(GetIDFontSelonNom("DejaVu Sans", &number, nullptr), 0);  // found: not reported
    EXPECT_EQ(GetIDFontSelonNom("Gone", &number, nullptr), 2);
  }
  GetIDFontSelonNom("After", &number, nullptr);
  // Unlike the scoped hook this one stays until it is cleared by hand, so the nullptr call below
  // also keeps it from reaching later tests.
  SetFontLookupHook(RecordNotFound);
  GetIDFontSelonNom("Set", &number, nullptr);
  SetFontLookupHook(nullptr);
  GetIDFontSelonNom("Cleared", &number, nullptr);
  // Of the seven lookups three both fail and happen while a hook is set. The assert stops the test
  // before a missing record is indexed.
  ASSERT_EQ(gNotFound.size(), 3u);
  EXPECT_EQ(gNotFound[0].name, "No Such Font Family");
  EXPECT_EQ(gNotFound[0].substitute, "");
  EXPECT_EQ(gNotFound[0].number, 1);
  EXPECT_EQ(gNotFound[0].found, 0);
  EXPECT_EQ(gNotFound[1].name, "Gone");
  EXPECT_EQ(gNotFound[2].name, "Set");
}

}  // namespace
