// A font table of two known fonts for the text tests, so that names and
// metrics do not depend on the machine's fonts.
#pragma once
#include <cstdio>

#include "graphics/fonts/fonts.h"
#include "score/score_resolution.h"

constexpr int16_t kTimes = 120;  // numbers the start-up aliases leave alone
constexpr int16_t kSans = 140;

class TextFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFontTable();
    Add(kTimes, "Times", 800, 200);
    Add(kSans, "Sans", 900, 300);
    SetResolution(72);
  }
  void TearDown() override {
    ResetFontTable();
    SetResolution(72);
  }

 private:
  static void Add(int16_t number, const char* name, int32_t ascent, int32_t descent) {
    FontTableEntry e{};
    e.number = static_cast<uint16_t>(number);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.fullName, sizeof e.fullName, "%s", name);
    e.ascent = ascent;
    e.descent = descent;
    AddFontTableEntry(&e);
  }
};
