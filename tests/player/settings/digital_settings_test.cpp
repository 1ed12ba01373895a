// The audio settings file: its rate mapping, blocks and colours, the
// damaged forms, the write through a temporary file, and where it is read.
#include "player/settings/digital_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files/bundle_paths.h"
#include "support/test_support.h"
#include "synth/render/output_config.h"

namespace {

// Reading starts from a default DigitalSettings, so a key that the text lacks comes back with its
// default value. The size is passed on its own, so a zero byte inside the text does not end the
// input early.
DigitalSettings Parse(const std::string& text, bool* found = nullptr) {
  DigitalSettings s;
  const bool ok = ParseDigitalSettings(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &s);
  if (found) *found = ok;
  return s;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The value read falls into one of three bands, and the table sits on their edges: 44001 gives
// 44100 but 44000 gives 22050, and 20001 gives 22050 but 20000 gives 11025. The lowest rate is
// written as 11127 rather than 11025; since 11127 also lies in the lowest band, reading it again
// gives 11025, so a round trip is stable.
TEST(DigitalSettings, RatesAreMappedWhenReadAndWritten) {
  struct Case {
    int32_t value, hz, written;
  };
  const Case cases[] = {{48000, 44100, 44100}, {44100, 44100, 44100}, {44001, 44100, 44100},
                        {44000, 22050, 22050}, {32000, 22050, 22050}, {20001, 22050, 22050},
                        {20000, 11025, 11127}, {16000, 11025, 11127}, {11127, 11025, 11127},
                        {-5, 11025, 11127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const DigitalSettings s = Parse("DebugCfgDigit SampleRate " + std::to_string(c.value) + " FinCfgDigit");
    EXPECT_EQ(c.hz, s.sampleRateHz);
    const std::string text = FormatDigitalSettings(s);
    // The line end is part of the searched text, so the whole number has to match; without it, a
    // longer number beginning with the same digits would also pass.
    EXPECT_NE(std::string::npos, text.find("SampleRate " + std::to_string(c.written) + "\n")) << text;
    EXPECT_EQ(c.hz, Parse(text).sampleRateHz) << "read back";
  }
}

TEST(DigitalSettings, EveryBlockIsReadAndTheLaterWins) {
  bool found = false;
  // The second block opens in the middle of a line, after a stray word, so the markers are found
  // as tokens and not as whole lines. Row height 20 from the first block gives way to 22, while
  // Stereo and AutoStart, absent from the second, keep what the first gave them. The unknown key
  // with two values must not disturb the keys around it.
  const DigitalSettings s = Parse(
      "# before\nDebugCfgDigit\n Stereo 0\n AutoStart 1\n tailleCelluleListe 20\n Unknown 7 8\nFinCfgDigit\n"
      "noise DebugCfgDigit\n tailleCelluleListe 22\n DelaiEntreMorceaux 3\nFinCfgDigit\n",
      &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(0, s.stereo);
  EXPECT_EQ(1, s.autoStart);
  EXPECT_EQ(22, s.rowHeight);
  EXPECT_EQ(3, s.pauseBetweenTunes);
  EXPECT_EQ(DigitalSettings{}.quality, s.quality) << "keys absent keep their values";
}

TEST(DigitalSettings, WrittenThenReadGivesEveryOption) {
  // The values must stay within what the reader accepts, or the comparison fails through clamping:
  // 25 is the greatest row height and 2 the greatest quality that come back unchanged.
  DigitalSettings s;
  s.sampleRateHz = 22050;
  s.stereo = 0;
  s.quality = 2;
  s.effects = 0;
  s.pauseBetweenTunes = 4;
  s.pedalStartsPlayback = s.preciseMusicPosition = s.autoStart = s.scrollPageByPage = s.antiAlias = 1;
  s.rowHeight = 25;
  s.digitalDelayMs = 150;
  // The six bytes of the two colours all differ, so exchanged hands or a changed byte order would
  // show.
  s.rightHandColour = 0x123456;
  s.leftHandColour = 0xABCDEF;
  bool found = false;
  EXPECT_EQ(s, Parse(FormatDigitalSettings(s), &found));
  EXPECT_TRUE(found);
}

TEST(DigitalSettings, ColourTextsWithOrWithoutTheSign) {
  struct Case {
    const char* text;
    bool ok;
    int32_t colour;
  };
  // The digits are read as one hexadecimal number of which the low 24 bits stay: #1FF8000 loses
  // its leading 1 and becomes FF8000. A short text is not widened digit by digit, so #00a is
  // 0x00000A and not 0x0000AA. No digits, a wrong digit or a space inside makes the whole text
  // fail.
  const Case cases[] = {{"#FF8000", true, 0xFF8000}, {"ff8000", true, 0xFF8000}, {"#1FF8000", true, 0xFF8000},
                        {"#00a", true, 0x00000A},    {"#", false, 7},           {"", false, 7},
                        {"#GG0000", false, 7},       {"12 34", false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The 7 stands for a colour set earlier: a refused text must leave it alone, which the failing
    // rows check by expecting 7 again.
    int32_t colour = 7;
    EXPECT_EQ(c.ok, ParseKeyColourText(c.text, &colour));
    EXPECT_EQ(c.colour, colour);
  }
  EXPECT_EQ("#0A0B0C", KeyColourText(0x0A0B0C));
  // In the file: a decimal number or the same text.
  const DigitalSettings s = Parse("DebugCfgDigit couleurMainDroite #00FF00 couleurMainGauche 255 FinCfgDigit");
  EXPECT_EQ(0x00FF00, s.rightHandColour);
  // Without the sign the file value counts as decimal, so 255 is 0x0000FF and not 0x255.
  EXPECT_EQ(0x0000FF, s.leftHandColour);
}

TEST(DigitalSettings, DamagedTextsKeepTheValuesInRange) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
  };
  // A block counts as found once its opening marker is seen, even if the text ends before the
  // closing one; keys outside a block do not count.
  const Case cases[] = {
      {"empty", "", false},
      {"no block", "SampleRate 22050 Stereo 0", false},
      {"no end", "DebugCfgDigit tailleCelluleListe 99 Stereo", true},
      {"values out of range", "DebugCfgDigit tailleCelluleListe -4 Qualite 9 retardNumerique -1 FinCfgDigit", true},
      {"a key without value", "DebugCfgDigit SampleRate", true},
      {"bytes", std::string("DebugCfgDigit \xff\x00\x80 Stereo \x01", 25) + " FinCfgDigit", true},
      {"a long token", "DebugCfgDigit " + std::string(5000, 'x') + " AutoStart 1 FinCfgDigit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    const DigitalSettings s = Parse(c.text, &found);
    EXPECT_EQ(c.found, found);
    EXPECT_GE(s.rowHeight, 12);
    EXPECT_LE(s.rowHeight, 25);
    EXPECT_GE(s.quality, 0);
    EXPECT_LE(s.quality, 2);
    EXPECT_GE(s.digitalDelayMs, 0);
    EXPECT_TRUE(s.sampleRateHz == 11025 || s.sampleRateHz == 22050 || s.sampleRateHz == 44100);
  }
  // Out of range values move to the nearest bound instead of falling back to the default: -4
  // becomes 12 and 99 becomes 25.
  EXPECT_EQ(12, Parse("DebugCfgDigit tailleCelluleListe -4 FinCfgDigit").rowHeight);
  EXPECT_EQ(25, Parse("DebugCfgDigit tailleCelluleListe 99 FinCfgDigit").rowHeight);
}

TEST(DigitalSettings, TheUsersFileWinsOverTheDefaultsAndAFailedWriteSaysWhy) {
  TempFolder user, app;
  WriteText(app.File(kDigitalSettingsFileName), "DebugCfgDigit SampleRate 22050 AutoStart 1 FinCfgDigit");
  // These settings are shared by the whole process, so they are reset before the read; otherwise
  // values left by another test could pass for values from the file.
  PlayerDigitalSettings() = DigitalSettings{};
  SetApplicationFolderForTesting(app.path() + "/");
  const std::string dataFolder = GetApplicationFolderPath();
  ASSERT_FALSE(dataFolder.empty());
  // The return value names the folder the settings came from: the application folder while the
  // user has no file, the user's own folder once one is written.
  EXPECT_EQ(dataFolder, ReadDigitalOutputConfig(user.path())) << "no user file yet: the defaults";
  EXPECT_EQ(22050, PlayerDigitalSettings().sampleRateHz);
  // The read also carries the rate into the output configuration, where it is held as a code and
  // has to be decoded for comparison.
  EXPECT_EQ(22050, DecodeSampleRate(GetDigitalOutputConfig().RateCode));

  DigitalSettings mine = PlayerDigitalSettings();
  mine.sampleRateHz = 11025;
  std::string reason;
  ASSERT_TRUE(WriteDigitalSettingsFile(user.path(), mine, &reason)) << reason;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(user.path())) files += e.is_regular_file();
  EXPECT_EQ(1, files) << "no temporary file is left";
  PlayerDigitalSettings() = DigitalSettings{};
  EXPECT_EQ(user.path(), ReadDigitalOutputConfig(user.path()));
  EXPECT_EQ(11025, PlayerDigitalSettings().sampleRateHz);
  EXPECT_EQ(1, PlayerDigitalSettings().autoStart);

  // The name taken by a folder: the write fails, says so, and nothing is lost.
  std::filesystem::create_directories(user.File("blocked/" + std::string(kDigitalSettingsFileName) + "/x"));
  reason.clear();
  // The entry x keeps the blocking folder from being empty, so neither a rename over it nor a
  // plain removal can clear the way.
  EXPECT_FALSE(WriteDigitalSettingsFile(user.File("blocked"), mine, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(std::filesystem::exists(user.File("blocked/" + std::string(kDigitalSettingsFileName) + "/x")));
  // Not a file: read as no file.
  DigitalSettings untouched;
  EXPECT_FALSE(ReadDigitalSettingsFile(user.File("blocked"), &untouched));
  EXPECT_EQ(DigitalSettings{}, untouched);
  // The output configuration and the player settings are separate shared objects, so both go back
  // to the defaults for later tests.
  ApplyDigitalSettings(DigitalSettings{}, &GetDigitalOutputConfig());
  PlayerDigitalSettings() = DigitalSettings{};
  SetApplicationFolderForTesting("");
}

}  // namespace

namespace {

// The shipped defaults read as the built-in ones.
TEST(DigitalSettings, TheShippedDefaultsAreTheBuiltInOnes) {
  const std::string path = std::string(CAVELO_SOURCE_DIR) + "/data/settings/" + kDigitalSettingsFileName;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool found = false;
  EXPECT_EQ(DigitalSettings{}, Parse(text, &found));
  // A text with no block would also parse to the defaults, so the comparison above proves
  // something only together with this check.
  EXPECT_TRUE(found);
  // The texts are compared byte for byte, line ends included, so a changed default or output
  // format needs the shipped file changed with it.
  EXPECT_EQ(FormatDigitalSettings(DigitalSettings{}), text) << "the file is as the writer writes it";
}

}  // namespace
