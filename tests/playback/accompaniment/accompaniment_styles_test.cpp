/*
 * Follows accompaniment styles and drum patterns from their text table to the notes on a staff.
 * The authored table is compiled to bytes and read back as a library, which is compared with the
 * staged resource and then applied to small scores. Generated staves are checked by the start time
 * and pitch of their spans. Bad table text and damaged bytes must fail with an exact message.
 */
#include "playback/accompaniment/accompaniment_styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "playback/accompaniment/accompaniment.h"
#include "playback/accompaniment/pattern_accompaniment.h"
#include "playback/playback_host.h"
#include "playback/playback_fixture.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/patterns.h"

namespace {

constexpr int32_t kBar = 4 * kQuarterTicks;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a missing fixture shows up later as a failed read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const char* name) {
  return ReadFile(std::string(CAVELO_TEST_FIXTURES) + "/accompaniment_styles/" + name);
}

bool Read(const std::string& bytes, AccompanimentLibrary& library, std::string* error) {
  return ReadAccompanimentLibrary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), library, error);
}

// The shipped table, compiled as the resource compiler does.
AccompanimentLibrary Authored() {
  // The checks here are EXPECT because gtest's ASSERT needs a void function. A failure is
  // therefore reported, but the caller still goes on with whatever library came out.
  std::string bytes, error;
  AccompanimentLibrary library;
  EXPECT_TRUE(CompileAccompanimentTable(ReadFile(std::string(CAVELO_SOURCE_DIR) + "/data/accompaniment/styles.txt"),
                                        bytes, error))
      << error;
  EXPECT_TRUE(Read(bytes, library, &error)) << error;
  return library;
}

TEST(AccompanimentStyles, TheStagedResourceHoldsTheAuthoredStylesOfEveryFamily) {
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  const int16_t file = OpenResFile("Cavelo Player.rsr");
  // Called before the assertion, so that it also runs when the open failed.
  SetApplicationFolderForTesting("");
  ASSERT_GT(file, 0);
  AccompanimentLibrary staged;
  std::string error;
  const bool loaded = LoadAccompanimentLibrary(staged, &error);
  // Closed before the result is asserted, so a failed load does not leave the resource file open
  // for later tests.
  CloseResFile(file);
  ASSERT_TRUE(loaded) << error;
  const AccompanimentLibrary authored = Authored();
  // The sizes must match before the loop, which uses one index for both libraries.
  ASSERT_EQ(staged.styles.size(), authored.styles.size());
  ASSERT_EQ(staged.patterns.size(), authored.patterns.size());
  std::set<std::string> styleFamilies, patternFamilies;
  for (size_t i = 0; i < staged.styles.size(); ++i) {
    EXPECT_EQ(staged.styles[i].name, authored.styles[i].name);
    EXPECT_EQ(staged.styles[i].symbols.size(), authored.styles[i].symbols.size());
    styleFamilies.insert(staged.styles[i].family);
  }
  for (const BuiltInPattern& p : staged.patterns) patternFamilies.insert(p.family);
  // Comparing whole sets catches an unknown family as well as a missing one.
  const std::set<std::string> families = {"pop", "rock", "ballad", "waltz", "swing", "latin"};
  EXPECT_EQ(styleFamilies, families);
  EXPECT_EQ(patternFamilies, families);
  for (const std::string& f : families)
    EXPECT_GE(std::count_if(staged.styles.begin(), staged.styles.end(), [&](const BuiltInStyle& s) { return s.family == f; }), 2)
        << f;
}

TEST(AccompanimentStyles, TableErrorsNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"style \"A\" family pop\n  bars 1 4/4\n  notes C4/4 C4/4\nend\n", "line 4: the style's notes must fill its 1 bar(s) exactly"},
      {"style \"A\" family pop\n  notes C4/3\n", "line 2: 'C4/3' needs a value such as /4, /8. or /8t"},
      {"style \"A\" family pop\n  notes H4/4\n", "line 2: 'H4' is no pitch (C4 is 60)"},
      {"pattern \"B\" family rock\n  bars 1 4/4\n  track 36 \"Kick\" x/4\nend\n",
       "line 3: expected: track CODE \"NAME\" HITS... (a drum code from 20000)"},
      {"pattern \"B\" family rock\n  bars 1 3/4\n  track 20036 \"Kick\" x/2 x/2\nend\n",
       "line 4: track \"Kick\" is longer than the pattern"},
      {"pattern \"B\" family rock\n  bars 1 4/4\n  track 20036 \"Kick\" C4/4\n", "line 3: 'C4': a drum track writes x, X or r"},
      {"style \"A\" family pop\n  bars 1 4/4\n  notes C4/1\n", "line 3: the last block has no end"},
      {"notes C4/4\n", "line 1: expected: style \"NAME\" family FAMILY, or pattern \"NAME\" family FAMILY"},
  };
  for (const auto& c : cases) {
    AccompanimentLibrary library;
    std::string error;
    EXPECT_FALSE(ParseAccompanimentTable(c.text, library, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// A quarter is 40320 ticks, so a dotted quarter is 60480, an eighth 20160, a triplet quarter 26880
// and a triplet eighth 13440. The chord counts once: 60480 + 20160 + 26880 + 13440 + 40320 =
// 161280, exactly the 4/4 bar.
TEST(AccompanimentStyles, ValuesChordsAndHitsCompileToTheirTicks) {
  AccompanimentLibrary library;
  std::string error;
  ASSERT_TRUE(ParseAccompanimentTable("style \"S\" family f\n bars 1 4/4\n phase 1/8\n"
                                      " notes Bb2+D4/4. F#3/8 r/4t E4/8t C5/4\nend\n"
                                      "pattern \"P\" family f\n bars 1 4/4\n track 20038 \"Snare\" x/2 X/4\nend\n",
                                      library, error))
      << error;
  ASSERT_EQ(library.styles.size(), 1u) << error;
  const BuiltInStyle& s = library.styles[0];
  EXPECT_EQ(s.phaseUnit, 20160u);
  EXPECT_EQ(s.length, 161280u);
  std::vector<std::pair<int32_t, uint32_t>> got;
  // Each chord note is a symbol of its own with the full duration, and chordNext on all but the
  // last joins them. A rest has pitch -1.
  for (const StyleSymbol& sym : s.symbols) got.push_back({sym.pitch, sym.duration});
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, uint32_t>>{
                     {46, 60480}, {62, 60480}, {54, 20160}, {-1, 26880}, {64, 13440}, {72, 40320}}));
  EXPECT_TRUE(s.symbols[0].chordNext);
  EXPECT_FALSE(s.symbols[1].chordNext);
  const BuiltInDrumTrack& t = library.patterns[0].tracks[0];
  EXPECT_EQ(t.instrumentCode, 20038);
  ASSERT_EQ(t.symbols.size(), 2u);
  EXPECT_LT(t.symbols[0].velocity, t.symbols[1].velocity);  // X accents
}

TEST(AccompanimentStyles, DamagedResourcesAreRefusedWithTheirReason) {
  AccompanimentLibrary library;
  std::string error;
  ASSERT_TRUE(Read(Fixture("good.acst"), library, &error)) << error;
  EXPECT_EQ(library.styles.size(), 2u);
  EXPECT_EQ(library.patterns.size(), 1u);
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"cut-in-a-symbol.acst", "accompaniment styles: style 2: symbol count"},
      {"style-longer-than-its-notes.acst", "accompaniment styles: style 2: its notes do not fill its length"},
      {"chord-past-the-end.acst", "accompaniment styles: pattern 1 track 1: a chord runs past the last symbol"},
      {"huge-count.acst", "accompaniment styles: style count"},
  };
  for (const auto& c : cases) {
    // Leaves a style in the library, so that the emptiness check below proves a refused read
    // clears old content.
    library.styles.resize(1);
    EXPECT_FALSE(Read(Fixture(c.file), library, &error)) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
    EXPECT_TRUE(library.styles.empty() && library.patterns.empty()) << c.file;
  }
  // Every cut of a good resource is refused, none read past its end.
  const std::string good = Fixture("good.acst");
  // Starts with no bytes at all and stops one short of the full size, since the whole resource is
  // valid.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(Read(good.substr(0, n), library, &error)) << n;
}

// Each authored style, over a C major bar, plays its written notes (the map
// of C is the identity but for B-flat, which without a seventh doubles the
// root); over A minor its notes move to the chord.
TEST(AccompanimentStyles, EveryAuthoredStylePlaysItsNotesOnTheGrid) {
  // Stands in for the host's chord lookup: root 0 gives C major and any other root A minor, with
  // -1 in the unused places.
  ScopedPlaybackHost host({.GetChordTones = [](const ChordRecord* chord, int16_t tones[5]) {
    const int16_t c[5] = {48, 52, 55, -1, -1}, am[5] = {57, 60, 64, -1, -1};
    std::copy(chord->root == 0 ? c : am, (chord->root == 0 ? c : am) + 5, tones);
  }});
  // The loop's reference to the styles member keeps the whole temporary library alive until the
  // loop ends.
  for (const BuiltInStyle& style : Authored().styles) {
    SCOPED_TRACE(style.name);
    PlaybackScore s(1, 4);
    Handle grid = NewHandleClearTagged(4 * static_cast<int32_t>(sizeof(ChordGridBar)), MakeTag("T193"));
    for (int32_t m = 0; m < 4; ++m) {
      reinterpret_cast<ChordGridBar*>(*grid)[m].chordCount = 1;
      // Bars 0 and 1 get C major and bars 2 and 3, through root 5, the A minor of the lookup
      // above.
      reinterpret_cast<ChordGridBar*>(*grid)[m].chords[0].root = m < 2 ? 0 : 5;
    }
    (*s.score())->chordGrid = grid;
    s.Refresh();
    const int32_t t = AddAccompanimentTrack(s.score(), style.name.c_str(), 3, 0);
    ASSERT_TRUE(ApplyBuiltInStyle(s.score(), t, style));
    AddAccompanimentPlacement(s.score(), t, 0, 3, 0);
    ASSERT_EQ(GenerateChordGridAccompaniment(s.score(), false, true), 1);
    AccompanimentTrack track{};
    GetAccompanimentTrack(s.score(), t, &track);
    StaffHandle staff = GetScoreStaff(s.score(), track.staffIndex);
    ASSERT_NE(staff, nullptr);
    // The pattern's first window: a bar, or the pattern when it is shorter.
    const int64_t window = std::min<int64_t>(style.length, kBar);
    std::vector<std::pair<int64_t, int32_t>> written, played, moved;
    int64_t time = 0;
    for (const StyleSymbol& sym : style.symbols) {
      // Pitch class 10 is B-flat, and two semitones up is the doubled root: 46 becomes 48. Rests
      // are not written down but still move the time on.
      if (sym.pitch >= 0 && time < window) written.push_back({time, sym.pitch % 12 == 10 ? sym.pitch + 2 : sym.pitch});
      // Notes of a chord share one start, so time advances only after the last of them.
      if (!sym.chordNext) time += sym.duration;
    }
    // The A minor bars start the pattern afresh only when it fits two bars a whole number of times.
    const bool aligned = (2 * kBar) % style.length == 0;
    // A one-bar 3/4 pattern is not aligned: two 4/4 bars hold eight quarters, which leaves two
    // over after two rounds. The A minor bars would then begin in mid-pattern.
    for (const SymbolSpan& sp : StaffSpans(staff)) {
      if (sp.pitch < 0) continue;
      if (sp.time < window) played.push_back({sp.time, sp.pitch});
      // Times are taken relative to the third bar, so that they can be compared with those of the
      // first.
      if (aligned && sp.time >= 2 * kBar && sp.time < 2 * kBar + window) moved.push_back({sp.time - 2 * kBar, sp.pitch});
    }
    // Notes of a chord start together and may come in different orders, so all lists are sorted by
    // time, then pitch.
    std::sort(written.begin(), written.end());
    std::sort(played.begin(), played.end());
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(played, written);
    if (!aligned) continue;
    ASSERT_EQ(moved.size(), played.size());
    // Asks only that each note differs from its C major counterpart, not which chord tone it
    // became.
    for (size_t i = 0; i < moved.size(); ++i) EXPECT_NE(moved[i], played[i]);
  }
}

TEST(AccompanimentStyles, ADrumPatternGetsAnInstrumentPerSoundAndPlays) {
  PlaybackScore s(1, 2);
  const AccompanimentLibrary library = Authored();
  // Points into library, which must therefore outlive it.
  const BuiltInPattern* beat = nullptr;
  for (const BuiltInPattern& p : library.patterns)
    if (p.name == "Rock beat") beat = &p;
  ASSERT_NE(beat, nullptr);
  const int32_t before = (*s.score())->instrumentCount;
  const int32_t index = AddBuiltInPattern(s.score(), *beat);
  ASSERT_GE(index, 0);
  EXPECT_EQ((*s.score())->instrumentCount, before + 3);
  // Adding the same beat again makes a second pattern with the next index, but no new instruments.
  EXPECT_EQ(AddBuiltInPattern(s.score(), *beat), index + 1);
  EXPECT_EQ((*s.score())->instrumentCount, before + 3);  // the sounds are shared
  const PatternTrack* kick = GetPatternTrack(s.score(), index, 0);
  ASSERT_NE(kick, nullptr);
  EXPECT_EQ(GetScoreInstrument(s.score(), kick->instrumentId)->programCode, 20036);
  // Generated staves are appended, one per drum sound, so the old count is the index of the first
  // new staff, the kick's.
  const int32_t staves = (*s.score())->staffCount;
  ASSERT_EQ(GeneratePatternAccompaniment(s.score(), {{index, 0, 1, 0, false}}, false), 1);
  ASSERT_EQ((*s.score())->staffCount, staves + 3);
  StaffHandle kickStaff = GetScoreStaff(s.score(), staves);
  std::vector<int32_t> hits;
  for (const SymbolSpan& sp : StaffSpans(kickStaff))
    if (sp.pitch >= 0) hits.push_back(sp.time);
  const int32_t q = kQuarterTicks;
  // The kick falls on beats 1 and 3 and on the eighth after beat 3, and the second bar repeats
  // this one kBar later.
  EXPECT_EQ(hits, (std::vector<int32_t>{0, 2 * q, 2 * q + q / 2, kBar, kBar + 2 * q, kBar + 2 * q + q / 2}));
}

}  // namespace
