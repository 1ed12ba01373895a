// The tools' playback host hands the accompaniment the text layer's chord
// tones; without it every chord is silent.
#include <gtest/gtest.h>

#include <vector>

#include "../../tools/common/playback_wiring.h"
#include "playback/accompaniment/accompaniment.h"
#include "text/chords/chord_symbols.h"
#include "text/text_style_prefs.h"

namespace {

ChordRecord ParseLetterChord(const char* text) {
  const int16_t saved = TextStylePrefs().letterNoteNames;
  SetLetterNoteNames(true);
  ChordRecord r;
  ClearChordRecord(&r);
  ParseChordSymbol(text, nullptr, 0, &r);
  SetLetterNoteNames(saved != 0);
  return r;
}

std::vector<int16_t> Tones(const ChordTones& t) { return {t.tone, t.tone + 5}; }

TEST(PlaybackWiringTest, AccompanimentReadsTheTextLayersChordTones) {
  const ChordRecord d = ParseLetterChord("D");
  const ChordRecord c7 = ParseLetterChord("C7");
  {
    ScopedPlaybackHost none(PlaybackHostProcs{});
    EXPECT_EQ((std::vector<int16_t>{-1, -1, -1, -1, -1}), Tones(ChordRecordTones(&d)));
  }
  ScopedPlaybackHost wired(tools::ToolPlaybackHostProcs());
  EXPECT_EQ((std::vector<int16_t>{50, 54, 57, -1, -1}), Tones(ChordRecordTones(&d)));
  // Written as read: a slash bass does not invert the chord the pattern bends onto.
  ChordRecord inverted = c7;
  inverted.bass = 1;
  EXPECT_EQ((std::vector<int16_t>{48, 52, 55, 58, -1}), Tones(ChordRecordTones(&inverted)));
  // And a D chord bends the C pattern's third onto F sharp.
  uint8_t map[128];
  MapPitchesToChord(ChordRecordTones(&d), map, 0);
  EXPECT_EQ(62, map[60]);
  EXPECT_EQ(66, map[64]);
}

}  // namespace
