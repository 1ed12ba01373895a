// A melody score for the lyrics tests: the graphics layer and the text
// layer started, a known font, a staff of notes and its lyrics band.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "score/score_resolution.h"
#include "support/score_builder.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

class LyricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitGraphicsLayer());
    EnumerateSystemFonts();
    InitTextStylePrefs();
    SetResolution(72);
    GetPort(&saved_);
    builder_ = std::make_unique<ScoreBuilder>();
    font_ = GetFontIdByName("DejaVu Sans");
  }
  void TearDown() override {
    builder_.reset();
    SetPort(saved_);
    SetResolution(72);
  }
  // A staff of notes given as (tick, duration) in quarters of 40320 ticks.
  StaffHandle Melody(const std::vector<std::pair<int32_t, int32_t>>& notes, int32_t measures) {
    builder_->Measures(measures);
    StaffHandle staff = builder_->AddStaff();
    int32_t pitch = 60;
    for (const auto& [tick, duration] : notes) builder_->Note(staff, tick, pitch++ % 12 + 60, duration);
    builder_->Refresh();
    (*staff)->textBands.lyricsBandOn = 1;
    TextBand& band = (*staff)->textBands.lyricsBand;
    band.style.tsFont = font_;
    band.style.tsSize = 12;
    return staff;
  }
  // The four measures of the tune: q q q q | q q h | q q q q | q q h.
  StaffHandle Twinkle() {
    constexpr int32_t q = 40320;
    std::vector<std::pair<int32_t, int32_t>> notes;
    const int32_t pattern[4][4] = {{1, 1, 1, 1}, {1, 1, 2, 0}, {1, 1, 1, 1}, {1, 1, 2, 0}};
    for (int32_t m = 0; m < 4; ++m) {
      int32_t t = m * 4 * q;
      for (int32_t k = 0; k < 4 && pattern[m][k]; ++k) {
        notes.push_back({t, pattern[m][k] * q});
        t += pattern[m][k] * q;
      }
    }
    return Melody(notes, 4);
  }
  std::string TextAt(StaffHandle staff, int32_t measure, int32_t verse) {
    char buffer[kBandTextBufferSize];
    GetStaffTextAt(staff, measure, verse, 1, buffer, nullptr);
    return buffer;
  }
  ScoreHandle score() { return builder_->score(); }

  // The score model frees and copies text lists through the text layer.
  ScopedScoreLyrics lyrics_{TextLayerLyricsProcs()};
  std::unique_ptr<ScoreBuilder> builder_;
  GraphicsPort* saved_ = nullptr;
  int16_t font_ = 0;
};
