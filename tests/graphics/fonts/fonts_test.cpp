#include "graphics/fonts/fonts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/files/app_folders.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/text_layout.h"
#include "graphics/graphics_test_support.h"
#include "platform/platform_fonts.h"
#include "support/test_support.h"

namespace {

class Fonts : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    port_ = CreateNewPort();
  }
  void TearDown() override {
    DisposePort(port_);
    GraphicsTest::TearDown();
  }
  GraphicsPort* port_ = nullptr;
};

TEST_F(Fonts, ClassicNamesResolveToInstalledMetricCompatibleFamilies) {
  struct Case {
    const char* classic;
    const char* family;
  };
  const Case cases[] = {{"Helvetica", "Liberation Sans"}, {"Times", "Liberation Serif"},
                        {"Courier", "Liberation Mono"}, {"Arial", "Liberation Sans"},
                        {"Times New Roman", "Liberation Serif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classic);
    const FontTableEntry* entry = GetFontEntryByName(c.classic);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, c.family);
    EXPECT_EQ(GetFontIdByName(c.classic), static_cast<int16_t>(entry->number));
  }
  // The classic numbers go through the aliases.
  EXPECT_STREQ(GetFontNameById(0), "Liberation Sans");
  EXPECT_STREQ(GetFontNameById(3), "Liberation Sans");
  EXPECT_STREQ(GetFontNameById(21), "Liberation Sans");
  EXPECT_STREQ(GetFontNameById(20), "Liberation Serif");
  EXPECT_STREQ(GetFontNameById(22), "Liberation Mono");
  // The table holds the installed families, numbered from 1000, none twice.
  EXPECT_GE(CountFonts(), 5u);
  EXPECT_NE(GetFontEntryByName("DejaVu Sans"), nullptr);
  EXPECT_EQ(GetFontEntryByIndex(0)->number, 1000);
  char ui[256] = {0};
  EXPECT_EQ(ChooseDefaultUIFont(0, ui), 1);
  EXPECT_STREQ(ui, "Liberation Sans");  // "Arial" through its metric alias
}

TEST_F(Fonts, NamesAndNumbersBothWays) {
  char name[256] = "unchanged";
  GetFontName(1, name);  // Helvetica's stand-in, like 3
  EXPECT_STREQ(name, "Liberation Sans");
  GetFontName(20, name);
  EXPECT_STREQ(name, "Liberation Serif");
  GetFontName(999, name);  // no font has it: empty, not the default's name
  EXPECT_STREQ(name, "");
  const int16_t dejaVu = static_cast<int16_t>(GetFontEntryByName("DejaVu Sans")->number);
  int16_t number = -5;
  GetFNum("DejaVu Sans", &number);
  EXPECT_EQ(number, dejaVu);
  GetFontName(dejaVu, name);
  EXPECT_STREQ(name, "DejaVu Sans");
  GetFNum("Times", &number);
  EXPECT_EQ(number, static_cast<int16_t>(GetFontEntryByName("Liberation Serif")->number));
  GetFNum("No Such Family", &number);  // the default font's number
  EXPECT_EQ(number, static_cast<int16_t>(GetFontEntryByIndex(GetDefaultFontIndex())->number));
}

// TextFont looks its entry up exactly, but leaves a caller's busy flag alone.
TEST_F(Fonts, TextFontKeepsTheCallersBusyFlag) {
  SetFontTableBusy(1);
  TextFont(999);
  EXPECT_EQ(GetDefaultFontIndex(), -1);  // still busy
  SetFontTableBusy(0);
  EXPECT_EQ(port_->FontSymbolMapped, 1);  // no entry: read as mapped
  EXPECT_GE(GetDefaultFontIndex(), 0);
  TextFont(GetFontIdByName("DejaVu Sans"));
  EXPECT_GE(GetDefaultFontIndex(), 0);
}

TEST_F(Fonts, AMissingFontFallsBackToTheDefaultAndIsLoggedOnce) {
  ResetFontFallbackLogForTesting();
  std::filesystem::create_directories(GetUserPreferencesFolderPath());
  const std::string log = GetUserPreferencesFolderPath() + "LogOxel.txt";
  const std::string before = ReadWholeFile(log);
  EXPECT_EQ(GetFontIdByName("No Such Font Family"), GetFontIdByName("Helvetica"));
  EXPECT_EQ(GetFontIdByName("No Such Font Family"), GetFontIdByName("Helvetica"));
  EXPECT_STREQ(GetFontEntryByName("No Such Font Family")->name, "Liberation Sans");
  EXPECT_STREQ(GetFontNameById(4321), "Liberation Sans");
  const std::string after = ReadWholeFile(log);
  const std::string added = after.substr(before.size() <= after.size() ? before.size() : 0);
  size_t count = 0;
  for (size_t at = added.find("No Such Font Family"); at != std::string::npos;
       at = added.find("No Such Font Family", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << added;
  EXPECT_NE(added.find("number 4321"), std::string::npos) << added;

  // While the table is busy a miss answers "not found".
  SetFontTableBusy(1);
  EXPECT_EQ(GetFontIdByName("No Such Font Family"), 0);
  EXPECT_EQ(GetFontTableEntry(4321), nullptr);
  EXPECT_EQ(GetDefaultFontIndex(), -1);
  SetFontTableBusy(0);

  int16_t number = 0;
  char substitute[256] = "x";
  EXPECT_EQ(GetIDFontSelonNom("No Such Font Family", &number, substitute), 2);
  EXPECT_EQ(number, 1);
  EXPECT_STREQ(substitute, "");
  EXPECT_EQ(GetIDFontSelonNom("DejaVu Sans", &number, nullptr), 0);
  EXPECT_EQ(number, GetFontIdByName("DejaVu Sans"));
}

TEST_F(Fonts, NumbersForNewEntriesAndDuplicates) {
  const uint32_t count = CountFonts();
  FontTableEntry e{};
  e.number = 0xFFFF;
  std::strcpy(e.name, "Vt AA");
  AddFontTableEntry(&e);
  std::strcpy(e.name, "Vt BA");
  AddFontTableEntry(&e);
  std::strcpy(e.name, "liberation sans");  // same name but for case: not added again
  AddFontTableEntry(&e);
  ASSERT_EQ(CountFonts(), count + 2);
  EXPECT_EQ(GetFontEntryByIndex(static_cast<int32_t>(count))->number, 59904);
  EXPECT_EQ(GetFontEntryByIndex(static_cast<int32_t>(count) + 1)->number, 59930);
  EXPECT_EQ(GetFontEntryByIndex(static_cast<int32_t>(count))->symbolMapped, 0);  // 0xF000 and above
  EnumerateSystemFonts();  // rebuilds the table from the system
  EXPECT_EQ(CountFonts(), count);

  char name[] = "A!b(c-d/e;f<g^h\ri";
  StripFontNamePunctuation(name);
  EXPECT_STREQ(name, "Abcdefghi");
}

// The installed families are listed by name and opened on first use: every
// way of reaching an entry gives the metrics its face has.
TEST_F(Fonts, InstalledFamiliesHaveTheirFacesMetricsWhicheverWayReached) {
  struct Way {
    const char* how;
    FontTableEntry* (*reach)(const FontTableEntry& listed);
  };
  const Way ways[] = {
      {"by index", [](const FontTableEntry& listed) {
         for (uint32_t i = 0; i < CountFonts(); ++i)
           if (std::strcmp(GetFontEntryByIndex(static_cast<int32_t>(i))->name, listed.name) == 0)
             return GetFontEntryByIndex(static_cast<int32_t>(i));
         return static_cast<FontTableEntry*>(nullptr);
       }},
      {"by number", [](const FontTableEntry& listed) { return GetFontTableEntry(static_cast<int16_t>(listed.number)); }},
      {"by name", [](const FontTableEntry& listed) { return GetFontEntryByName(listed.name); }},
  };
  int checked = 0;
  for (const Way& way : ways) {
    EnumerateSystemFonts();  // a fresh table: nothing opened through it yet
    for (const char* family : {"DejaVu Sans", "Liberation Serif", "FreeMono"}) {
      int16_t number = 0;
      if (!FindNumberOfExactName(family, &number)) continue;
      FontTableEntry listed{};
      std::snprintf(listed.name, sizeof listed.name, "%s", family);
      listed.number = static_cast<uint16_t>(number);
      const FontTableEntry* e = way.reach(listed);
      ASSERT_NE(e, nullptr) << way.how << " " << family;
      const PlatformFontFace* face = PlatformFindFontFace(family, 0, nullptr);
      ASSERT_NE(face, nullptr) << family;
      PlatformFontMetrics m{};
      PlatformGetFontMetrics(face, &m);
      EXPECT_STREQ(e->name, family) << way.how;
      EXPECT_GT(e->ascent, 0) << way.how << " " << family;
      EXPECT_EQ(e->ascent, static_cast<int32_t>(m.ascent * 1000)) << way.how << " " << family;
      EXPECT_EQ(e->descent, static_cast<int32_t>(m.descent * 1000)) << way.how << " " << family;
      EXPECT_EQ(e->leading, static_cast<int32_t>(m.lineGap * 1000)) << way.how << " " << family;
      EXPECT_EQ(e->widestAdvance, static_cast<int32_t>(m.bboxWidth * 1000)) << way.how << " " << family;
      FontMetricsF sized{};
      GetFontMetrics(static_cast<int16_t>(number), 12, &sized);
      EXPECT_GT(sized.ascent, 0) << family;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << "none of the suite's fonts is installed";
}

TEST_F(Fonts, ExactNamesFindTheirNumbersOnly) {
  FontTableEntry e{};
  e.number = 0xFFFF;
  std::strcpy(e.name, "Vt AB");
  AddFontTableEntry(&e);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {{"Vt AB", true}, {"vt ab", false}, {"Vt A", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    int16_t number = -7;
    EXPECT_EQ(FindNumberOfExactName(c.name, &number), c.found) << (c.name ? c.name : "null");
    EXPECT_EQ(number, c.found ? static_cast<int16_t>(59905) : int16_t{-7}) << (c.name ? c.name : "null");
  }
  EnumerateSystemFonts();
  EXPECT_FALSE(FindNumberOfExactName("Vt AB", nullptr));
}

TEST_F(Fonts, MetricsFollowTheSizeRule) {
  FontTableEntry* entry = GetFontTableEntry(3);
  ASSERT_NE(entry, nullptr);
  const FontTableEntry saved = *entry;
  entry->ascent = 900;
  entry->descent = 212;
  entry->leading = 30;
  entry->widestAdvance = 1500;
  FontMetricsF m{};
  GetFontMetrics(3, 0, &m);  // size 0 is 12 points
  EXPECT_EQ(m.ascent, 11);   // (900 x 12 + 900) x 0.001 = 11.7
  EXPECT_EQ(m.descent, 3);
  EXPECT_EQ(m.widMax, 18);
  EXPECT_EQ(m.leading, 1);  // 0.36 rounds to 0, but the font has a leading
  GetFontMetrics(3, 100000, &m);  // 90 000 000 held to 16 bits, not wrapped
  EXPECT_EQ(m.ascent, 32767);
  EXPECT_EQ(m.widMax, 32767);
  GetFontMetrics(3, -100000, &m);
  EXPECT_EQ(m.ascent, -32768);
  *entry = saved;
  GetFontMetrics(3, 12, &m);
  EXPECT_GT(m.ascent, 8);
  EXPECT_LT(m.ascent, 13);
}

TEST_F(Fonts, MeasuringSkipsControlCharactersAndCaps) {
  TextFont(3);
  TextSize(12);
  const uint16_t abcrd[] = {'a', 'b', '\r', 'c', 'd'};
  const uint16_t ab[] = {'a', 'b'}, cd[] = {'c', 'd'};
  EXPECT_NEAR(MeasureTextWidth(abcrd, 0, 5, true), MeasureTextWidth(ab, 0, 2, true) + MeasureTextWidth(cd, 0, 2, true),
              1e-4);
  EXPECT_EQ(MeasureTextWidth(abcrd, 0, 0, true), 0);
  const uint8_t bytes[] = {'x', 9, 'y'};
  EXPECT_NEAR(MeasureTextToControl(bytes, 0, 3), CharWidthF('x') + CharWidthF('y'), 1e-4);
  EXPECT_EQ(CharWidthF(9), 0);
  std::u16string wide(4000, u'W');
  TextSize(200);
  EXPECT_EQ(MeasureTextWidthInt(wide.data(), 0, static_cast<int32_t>(wide.size()), true), 32767);
}

TEST_F(Fonts, SystemThemeFontNames) {
  char name[256];
  int16_t size = 0;
  uint8_t flag = 7;
  EXPECT_EQ(GetSystemThemeFontName("kThemeSmallSystemFont", name, &size, &flag), 1);
  EXPECT_STREQ(name, "DejaVu Sans");
  EXPECT_EQ(size, 11);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(GetSystemThemeFontName("kThemeNoSuchFont", name, &size, &flag), 0);
  EXPECT_EQ(GetThemeTextRendering(), 2);
}

TEST_F(Fonts, PrivateFontFilesJoinTheTable) {
  const uint32_t count = CountFonts();
  EXPECT_EQ(AddPrivateFontFile("missing.ttf", "/nonexistent", 0, 0), -4);
  EXPECT_EQ(AddPrivateFontFile("", "/tmp", 0, 0), -1);
  EXPECT_EQ(CountFonts(), count);
  // A copy of an installed font under a name of its own.
  const std::string source = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const std::string bytes = ReadWholeFile(source);
  ASSERT_FALSE(bytes.empty());
  TempFolder folder;
  WriteWholeFile(folder.File("My Private.ttf"), bytes);
  // Damaged files are refused and leave the table as it was.
  WriteWholeFile(folder.File("garbage.ttf"), std::string(300, '\x5A'));
  WriteWholeFile(folder.File("cut.ttf"), bytes.substr(0, 2000));
  WriteWholeFile(folder.File("empty.ttf"), "");
  for (const char* damaged : {"garbage.ttf", "cut.ttf", "empty.ttf"})
    EXPECT_EQ(AddPrivateFontFile(damaged, folder.path().c_str(), 0, 0), -4) << damaged;
  EXPECT_EQ(CountFonts(), count);
  EXPECT_EQ(AddPrivateFontFile("My Private.ttf", folder.path().c_str(), 0, 1), 0);
  ASSERT_EQ(CountFonts(), count + 1);
  const FontTableEntry* entry = GetFontEntryByName("My Private");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->nativeFont, nullptr);
  EXPECT_EQ(entry->symbolMapped, 0);
  // Registered under the engraving's name with the flag clear: mapped.
  WriteWholeFile(folder.File("Mapped.ttf"), bytes);
  EXPECT_EQ(RegisterFontFile("Mapped.ttf", folder.path().c_str(), 0, 0), 0);
  ASSERT_NE(GetFontEntryByName("Mapped"), nullptr);
  EXPECT_EQ(GetFontEntryByName("Mapped")->symbolMapped, 1);
  EXPECT_EQ(RegisterFontFile("missing.ttf", folder.path().c_str(), 0, 0), -4);
  entry = GetFontEntryByName("My Private");
  TextFont(static_cast<int16_t>(entry->number));
  TextSize(10);
  const uint16_t mm[] = {'M', 'i'};
  EXPECT_NEAR(MeasureTextWidth(mm, 0, 2, true), 2 * 6.0205, 0.01);  // a monospaced face
  EnumerateSystemFonts();
}

// A start lists the installed families on the table's first use. Whatever
// that use is, the table, the classic numbers' aliases and the answer are
// those of a table used at once after its start; a private file opened first
// is numbered after the installed families, not listed among them.
TEST_F(Fonts, LazyListingNumbersAsAListingAtOnce) {
  // The staged music font: a family that no listing of installed fonts holds.
  const std::string bytes = ReadWholeFile(CAVELO_APP_DIR "/Fonts/Sbrevina.ttf");
  ASSERT_FALSE(bytes.empty());
  TempFolder folder;
  WriteWholeFile(folder.File("Lazy Private.ttf"), bytes);
  const std::string privatePath = folder.File("Lazy Private.ttf");
  // Every entry's number and name, then the entries the classic numbers reach.
  auto snapshot = [] {
    std::vector<std::pair<uint16_t, std::string>> rows;
    for (uint32_t i = 0; i < CountFonts(); ++i) {
      const FontTableEntry* e = GetFontEntryByIndex(static_cast<int32_t>(i));
      rows.emplace_back(e->number, e->name);
    }
    for (int16_t classic : {0, 1, 3, 20, 21, 22}) rows.emplace_back(classic, GetFontNameById(classic));
    return rows;
  };
  struct Case {
    const char* use;
    std::function<int32_t()> first;
  };
  const Case cases[] = {
      {"number by name", [] { return int32_t{GetFontIdByName("DejaVu Sans")}; }},
      {"number by alias", [] { return int32_t{GetFontIdByName("Times")}; }},
      {"classic number", [] { return int32_t{GetFontTableEntry(20)->number}; }},
      {"exact name", [] {
         int16_t number = 0;
         return FindNumberOfExactName("DejaVu Serif", &number) ? int32_t{number} : -1;
       }},
      {"exact number", [] {
         const FontTableEntry* e = FindFontTableEntryExact(22);
         return e ? int32_t{e->number} : -1;
       }},
      {"private file", [&] {
         if (AddPrivateFontFile("Lazy Private.ttf", folder.path().c_str(), 0, 0) != 0) return -1;
         return int32_t{GetFontIdByName("Lazy Private")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use);
    PlatformForgetFontFileForTesting(privatePath.c_str());  // both listings see the same fonts
    EnumerateSystemFonts();
    ASSERT_GT(CountFonts(), 0u);  // used at once
    EXPECT_FALSE(SystemFontsPending());
    const int32_t eagerAnswer = c.first();
    const auto eager = snapshot();
    PlatformForgetFontFileForTesting(privatePath.c_str());

    EnumerateSystemFonts();
    EXPECT_TRUE(SystemFontsPending());
    const int32_t lazyAnswer = c.first();
    EXPECT_FALSE(SystemFontsPending());
    EXPECT_GE(lazyAnswer, 1000);
    EXPECT_EQ(eagerAnswer, lazyAnswer);
    EXPECT_EQ(eager, snapshot());
    PlatformForgetFontFileForTesting(privatePath.c_str());
  }
  EnumerateSystemFonts();
}

// The alias list outlives a table reset; its cached default index must not
// reach past the smaller table that follows.
TEST_F(Fonts, DefaultAliasPastAResetTableFallsBackToTheFirstEntry) {
  ASSERT_GT(GetDefaultFontIndex(), 0);  // the default alias points past entry 0
  ResetFontTable();
  FontTableEntry only{};
  only.number = 0xFFFF;
  std::strcpy(only.name, "Only Font");
  AddFontTableEntry(&only);
  ASSERT_EQ(CountFonts(), 1u);
  EXPECT_EQ(GetDefaultFontIndex(), 0);
  EXPECT_EQ(GetFontEntryByIndex(-1), GetFontEntryByIndex(0));
  ASSERT_NE(GetFontEntryByName("No Such Font"), nullptr);
  EXPECT_STREQ(GetFontEntryByName("No Such Font")->name, "Only Font");
  EXPECT_EQ(GetFontIdByName("No Such Font"), 1000);
  EnumerateSystemFonts();
}

// A pipe named like a font is refused without being opened: opening it would
// wait for a writer. The watchdog writer only ever runs when the refusal failed.
TEST_F(Fonts, PrivateFontThatIsAPipeIsRefusedWithoutBlocking) {
  TempFolder folder;
  const std::string pipe = folder.File("pipe.ttf");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const uint32_t count = CountFonts();
  std::atomic<bool> done{false}, fired{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done) return;
    fired = true;
    const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(AddPrivateFontFile("pipe.ttf", folder.path().c_str(), 0, 0), -4);
  done = true;
  watchdog.join();
  EXPECT_FALSE(fired);
  EXPECT_EQ(CountFonts(), count);
  EXPECT_EQ(AddPrivateFontFile("", folder.path().c_str(), 0, 0), -1);
}

}  // namespace
