// The settings dialog's mapping: the row-height thumb, the language pop-up
// and the texts stored back; the options applied at once.
#include "player/window/audio_settings.h"

#include <gtest/gtest.h>

#include "player/view/keyboard_panel.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window.h"
#include "synth/render/output_config.h"

namespace {

// The 14 heights from 12 to 25 share the item's width, 140 / 14 = 10 pixels each. At x 229 the
// offset 129 gives 12 + 12 = 24, and one pixel further gives 25. Positions outside the item stop
// at the nearer end, and a width of 0 gives the smallest height.
TEST(AudioSettings, TheRowHeightFollowsTheThumbWithinItsEnds) {
  struct Case {
    int16_t x, height;
  };
  // An item 140 pixels wide from x 100: ten pixels a row height.
  const Case cases[] = {{100, 12}, {109, 12}, {110, 13}, {170, 19}, {229, 24}, {230, 25}, {240, 25}, {500, 25},
                        {99, 12},  {-3000, 12}};
  for (const Case& c : cases) EXPECT_EQ(c.height, RowHeightAtMouse(c.x, 100, 140)) << c.x;
  EXPECT_EQ(12, RowHeightAtMouse(50, 100, 0)) << "an empty item";
}

TEST(AudioSettings, TheLanguagePopUpHasFiveLanguages) {
  struct Case {
    int16_t language, item;
  };
  // Item 0 stands for a language the pop-up does not offer, such as 2, 5 or 6.
  const Case cases[] = {{0, 1}, {1, 2}, {3, 3}, {4, 4}, {7, 5}, {2, 0}, {5, 0}, {6, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.item, LanguagePopUpItem(c.language)) << c.language;
    // Only real items map back; item 0 gives -1, as does 6, one past the last.
    if (c.item) {
      EXPECT_EQ(c.language, LanguageOfPopUpItem(c.item));
    }
  }
  EXPECT_EQ(-1, LanguageOfPopUpItem(0));
  EXPECT_EQ(-1, LanguageOfPopUpItem(6));
}

TEST(AudioSettings, TextsThatDoNotReadKeepTheOldValues) {
  // The same settings go through all three calls, since the second has to find the first one's
  // values still there.
  DigitalSettings s;
  StoreSettingsTexts("5", "120", "00FF00", "#0000FF", &s);
  EXPECT_EQ(5, s.pauseBetweenTunes);
  EXPECT_EQ(120, s.digitalDelayMs);
  EXPECT_EQ(0x00FF00, s.rightHandColour);
  EXPECT_EQ(0x0000FF, s.leftHandColour);
  StoreSettingsTexts("", "x", "#zz", "", &s);
  EXPECT_EQ(5, s.pauseBetweenTunes);
  EXPECT_EQ(120, s.digitalDelayMs);
  EXPECT_EQ(0x00FF00, s.rightHandColour);
  EXPECT_EQ(0x0000FF, s.leftHandColour);
  // Numbers that do read are held to their range: -4 becomes 0 and 999999 becomes 5000. Colours
  // work with or without the #, and a short one fills from the right, so ABC is 0x000ABC.
  StoreSettingsTexts("-4", "999999", "#1234567", "ABC", &s);
  EXPECT_EQ(0, s.pauseBetweenTunes);
  EXPECT_EQ(5000, s.digitalDelayMs);
  EXPECT_EQ(0x234567, s.rightHandColour) << "seven digits keep the last six";
  EXPECT_EQ(0x000ABC, s.leftHandColour);
}

TEST(AudioSettings, OptionsTakeEffectAtOnce) {
  const int16_t rows = GetPlayListRowHeight();
  // A copy, because the options write into the shared output configuration that is put back at the
  // end.
  const DigitalOutputConfig saved = GetDigitalOutputConfig();
  DigitalSettings s;
  s.autoStart = 1;
  s.pauseBetweenTunes = 2;
  s.rowHeight = 21;
  s.rightHandColour = 0x00C000;
  s.leftHandColour = 0xC00000;
  s.sampleRateHz = 22050;
  ApplyPlayerDigitalOptions(s);
  EXPECT_TRUE(GetPlayerAppState().autoStart);
  EXPECT_EQ(2, GetPlayerAppState().pauseBetweenTunes);
  EXPECT_EQ(21, GetPlayListRowHeight());
  EXPECT_EQ(0x00C000, RightHandKeyColour);
  EXPECT_EQ(0xC00000, LeftHandKeyColour);
  // The configuration keeps the rate as a code, so it is decoded before it is compared with the
  // 22050 Hz asked for.
  EXPECT_EQ(22050, DecodeSampleRate(GetDigitalOutputConfig().RateCode));
  // Applying the defaults resets the player's options but also writes row height and output
  // settings again, so the saved values must be put back after this call, not before.
  ApplyPlayerDigitalOptions(DigitalSettings{});
  SetPlayListRowHeight(rows);
  GetDigitalOutputConfig() = saved;
  LeftHandKeyColour = RightHandKeyColour = 0;
}

}  // namespace
