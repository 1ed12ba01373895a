/*
 * Checks how accompaniment staves are made from chords. A chord is turned into a 128-entry pitch
 * map, a measure is cut into chord spans, and held chords or a bent copy of a pattern are written
 * into those spans. The tests go from the bare mapping functions, through one staff generated
 * directly, to whole scores whose stored tracks and placements are generated by
 * GenerateChordGridAccompaniment or by playback preparation. The fixtures fill the score's chord
 * grid by hand and install a host hook that turns a grid chord into tones, so every expected pitch
 * can be worked out from the tables here. In the score-level tests a track must be added, styled
 * if it is of kind 3, and placed before generation, then read again to learn its staff index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "playback/accompaniment/accompaniment.h"
#include "playback/playback_host.h"
#include "playback/playback_preparation.h"
#include "score/objects/control_curves.h"
#include "score/objects/range_lists.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/objects/staff_objects.h"
#include "score/symbol_attributes.h"
#include "playback/playback_fixture.h"

namespace {

// Length of a 4/4 bar in ticks, so a quarter is 40320. It also divides evenly by three, which lets
// the three-chord split below be compared exactly.
constexpr int32_t kBar = 161280;

// D, F sharp and A as MIDI pitches, in the order root, third, fifth, seventh, ninth. A tone of -1
// means the chord lacks it.
ChordTones DMajor() { return {{50, 54, 57, -1, -1}}; }

// Each source pitch is read as a C major degree plus an octave and moved to the chord tone of that
// degree, with octave 4 (48 to 59) landing on the tones as given. E at 64 is the third one octave
// higher, so it becomes 54 + 12 = 66; C sharp at 61 has no degree and becomes 50 + 12 + 1 = 63.
TEST(Accompaniment, ADMajorChordBendsACMajorPattern) {
  uint8_t map[128];
  MapPitchesToChord(DMajor(), map, 0);
  EXPECT_EQ(map[60], 62);  // C, the root
  EXPECT_EQ(map[64], 66);  // E, the third
  EXPECT_EQ(map[67], 69);  // G, the fifth
  EXPECT_EQ(map[61], 63);  // other classes move with the root
  EXPECT_EQ(map[70], 74);  // B-flat without a seventh: the root an octave up
  EXPECT_EQ(map[62], 64);  // D without a ninth: two semitones above the root
  // The last argument raises the whole map by octaves: 62 becomes 74 and 66 becomes 78. For 127, a
  // G, the result would be 57 + 72 + 12 = 141, beyond 127, so the entry holds 255, the mark for no
  // pitch.
  MapPitchesToChord(DMajor(), map, 1);
  EXPECT_EQ(map[60], 74);
  EXPECT_EQ(map[64], 78);
  EXPECT_EQ(map[61], 75);
  EXPECT_EQ(map[127], 255);  // out of the key range
  // The argument is a pitch class counted from C, and whole octaves in it must drop out: 2 + 12 *
  // 100 gives the same D7 as 2, with the seventh at 60 filled in.
  const ChordTones d7 = FixedDominantSeventh(2), far = FixedDominantSeventh(2 + 12 * 100);
  EXPECT_EQ(std::vector<int16_t>(d7.tone, d7.tone + 5), (std::vector<int16_t>{50, 54, 57, 60, -1}));
  EXPECT_EQ(std::vector<int16_t>(far.tone, far.tone + 5), std::vector<int16_t>(d7.tone, d7.tone + 5));
  // With no root there is nothing to move to, so the whole map must be 255 and a pattern run
  // through it stays silent.
  MapPitchesToChord({{-1, -1, -1, -1, -1}}, map, 0);
  for (int32_t p = 0; p < 128; ++p) ASSERT_EQ(map[p], 255);
}

TEST(Accompaniment, ThreeChordsShareAMeasureEvenly) {
  // Each span takes 161280 / 3 = 53760 ticks. The non-zero start shows that the bounds are
  // absolute ticks, and each end is the next start, so there is neither gap nor overlap.
  const std::vector<ChordSpan> spans = SplitMeasureIntoChordSpans(1000, kBar, 3);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].start, 1000);
  EXPECT_EQ(spans[0].end, 1000 + 53760);
  EXPECT_EQ(spans[1].end, 1000 + 107520);
  EXPECT_EQ(spans[2].start, 1000 + 107520);
  EXPECT_EQ(spans[2].end, 1000 + kBar);
}

// Fixture for generating one staff directly: a grid of D, D, no chord, D, a one-bar pattern staff
// and an empty target staff. The gap in the third measure is what the pattern restart is tested
// against.
class AccompanimentStaff : public ::testing::Test {
 protected:
  AccompanimentStaff() : s_(1, 4) {
    // One zeroed ChordGridBar for each of the four measures. The raw pointer taken from the handle
    // is used up before anything else is allocated, and the score then holds the handle.
    Handle grid = NewHandleClearTagged(4 * static_cast<int32_t>(sizeof(ChordGridBar)), MakeTag("T193"));
    auto* bars = reinterpret_cast<ChordGridBar*>(*grid);
    for (int32_t m : {0, 1, 3}) {
      bars[m].chordCount = 1;
      bars[m].chords[0].root = 1;  // D
    }
    // The missing chord has to be written as -1, since the cleared memory leaves a root of 0,
    // which is a chord step of its own.
    bars[2].chordCount = 1;
    bars[2].chords[0].root = -1;  // no chord
    (*s_.score())->chordGrid = grid;
    pattern_ = s_.AddStaff();
    const int32_t pitches[4] = {60, 64, 67, 72};
    for (int32_t q = 0; q < 4; ++q) s_.Note(pattern_, q * kQuarterTicks, pitches[q], kQuarterTicks);
    target_ = s_.AddStaff();
    s_.Refresh();
  }
  // Leaves out spans with a negative pitch, which are not notes, and keeps the order of
  // StaffSpans.
  std::vector<SymbolSpan> Notes() {
    std::vector<SymbolSpan> out;
    for (const SymbolSpan& sp : StaffSpans(target_))
      if (sp.pitch >= 0) out.push_back(sp);
    return out;
  }
  // Host hook for this grid: a root of 1 gives the D major tones, and any other root gives five
  // times -1, meaning silence.
  static void Tones(const ChordRecord* chord, int16_t tones[5]) {
    const ChordTones d = DMajor();
    for (int32_t i = 0; i < 5; ++i) tones[i] = chord->root == 1 ? d.tone[i] : -1;
  }
  PlaybackScore s_;
  StaffHandle pattern_;
  StaffHandle target_;
};

// A source of -2 takes its chord from the track itself, so no host hook is installed, and the D in
// the grid's first measure must not show in the result. Kind 1 holds four tones for the whole
// span.
TEST_F(AccompanimentStaff, HeldSeventhChordsOnAFixedSource) {
  AccompanimentTrack track{};
  track.source = -2;  // C7
  track.kind = 1;
  ASSERT_EQ(GenerateAccompanimentStaff(s_.score(), &track, 0, target_, {{0, 0, 0, false}}, false, true), 1);
  std::vector<int32_t> pitches;
  for (const SymbolSpan& sp : Notes()) {
    pitches.push_back(sp.pitch);
    EXPECT_EQ(sp.time, 0);
    EXPECT_EQ(sp.duration, kBar);
  }
  // The four notes start together, so their order on the staff carries no meaning; sorting makes
  // the comparison independent of it.
  std::sort(pitches.begin(), pitches.end());
  EXPECT_EQ(pitches, (std::vector<int32_t>{48, 52, 55, 58}));
  // Generation leaves two links: the tag marks the staff as generated, and the index written into
  // the track tells which staff belongs to it.
  EXPECT_EQ((*target_)->generatedTag, kAccompanimentStaffTag);
  EXPECT_EQ(track.staffIndex, (*target_)->index);
}

// D major moves the pattern C E G C to 62, 66, 69, 74. The start offset of 1 times the phase unit
// of a quarter begins at the second note, giving 66, 69, 74, 62. The second measure follows
// without a break and keeps that phase, one quarter plus a full bar being one quarter again. After
// the silent third measure the phase is back at zero, so the fourth begins on 62.
TEST_F(AccompanimentStaff, APatternFollowsTheGridAndRestartsAfterAGap) {
  ScopedPlaybackHost host({.GetChordTones = Tones});
  AccompanimentTrack track{};
  // A source of -1 reads the chords from the score's grid, through the GetChordTones hook
  // installed above.
  track.source = -1;
  track.kind = 3;
  track.style = {pattern_, kBar, kQuarterTicks, 0};  // a one-bar pattern: C E G C
  ASSERT_EQ(GenerateAccompanimentStaff(s_.score(), &track, 0, target_, {{0, 3, 1, false}}, false, true), 1);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const SymbolSpan& sp : Notes()) got.push_back({sp.time, sp.pitch});
  const int32_t q = kQuarterTicks;
  // Start offset 1 beat: the first measure begins on the pattern's E; the
  // measure without a chord is silent and the pattern starts again after it.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 66}, {q, 69}, {2 * q, 74}, {3 * q, 62},
      {kBar, 66}, {kBar + q, 69}, {kBar + 2 * q, 74}, {kBar + 3 * q, 62},
      {3 * kBar, 62}, {3 * kBar + q, 66}, {3 * kBar + 2 * q, 69}, {3 * kBar + 3 * q, 74}};
  EXPECT_EQ(got, expected);
}

}  // namespace

namespace {

// C - Am - F - G, one chord a 4/4 bar, as the grid holds them (steps C=0, F=3, G=4, A=5).
class ChordGridTracks : public ::testing::Test {
 protected:
  // The hook stays installed for the whole test. Because host_ is declared after s_, it is
  // destroyed first, while the score still exists.
  ChordGridTracks() : s_(1, 4), host_({.GetChordTones = Tones}) {
    Handle grid = NewHandleClearTagged(4 * static_cast<int32_t>(sizeof(ChordGridBar)), MakeTag("T193"));
    auto* bars = reinterpret_cast<ChordGridBar*>(*grid);
    // Roots here are scale steps, not semitones, and serve as indexes into the triad table in
    // Tones.
    const int8_t steps[4] = {0, 5, 3, 4};
    for (int32_t m = 0; m < 4; ++m) {
      bars[m].chordCount = 1;
      bars[m].chords[0].root = steps[m];
    }
    (*s_.score())->chordGrid = grid;
    s_.Refresh();
  }
  static void Tones(const ChordRecord* chord, int16_t tones[5]) {
    // Only rows 0, 3, 4 and 5 hold chords, the steps used in the grid. The empty rows are filled
    // with zeros, not -1, and a root of -1 would index outside the table, so a test that adds a
    // chord to the grid needs a row for it.
    static const int16_t kTriads[7][3] = {{48, 52, 55}, {}, {}, {53, 57, 60}, {55, 59, 62}, {57, 60, 64}, {}};
    for (int32_t i = 0; i < 5; ++i) tones[i] = i < 3 ? kTriads[chord->root][i] : -1;
  }
  // (time, pitch) of the staff's notes, in time order then pitch.
  static std::vector<std::pair<int32_t, int32_t>> Notes(StaffHandle staff) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const SymbolSpan& sp : StaffSpans(staff))
      if (sp.pitch >= 0) out.push_back({sp.time, sp.pitch});
    std::sort(out.begin(), out.end());
    return out;
  }
  PlaybackScore s_;
  ScopedPlaybackHost host_;
};

// Runs two tracks over the same four chords, one of kind 0 holding triads and one of kind 3
// bending a pattern. For A minor (57, 60, 64) the written 48, 64, 67, 72 become 57, 60 + 12 = 72,
// 64 + 12 = 76 and 57 + 24 = 81, so the bass note stays an octave below the rest.
TEST_F(ChordGridTracks, HeldTriadsAndAStylePatternFollowTheGrid) {
  const int32_t q = kQuarterTicks;
  StaffHandle pattern = s_.AddStaff();
  const int32_t written[4] = {48, 64, 67, 72};  // bass C, then E G C above
  for (int32_t k = 0; k < 4; ++k) s_.Note(pattern, k * q, written[k], q);
  s_.Refresh();
  const int32_t held = AddAccompanimentTrack(s_.score(), "Pad", 0, 0);
  const int32_t styled = AddAccompanimentTrack(s_.score(), "Piano", 3, 0);
  ASSERT_GE(held, 0);
  ASSERT_GE(styled, 0);
  ASSERT_TRUE(SetAccompanimentTrackStyle(s_.score(), styled, pattern, kBar, q, 0));
  // The numbers after the track are the first measure, the last measure, which is included, and
  // the start offset.
  ASSERT_GE(AddAccompanimentPlacement(s_.score(), held, 0, 3, 0), 0);
  ASSERT_GE(AddAccompanimentPlacement(s_.score(), styled, 0, 3, 0), 0);
  const int32_t before = (*s_.score())->staffCount;
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  ASSERT_EQ((*s_.score())->staffCount, before + 2);

  const struct {
    int32_t track;
    std::vector<std::pair<int32_t, int32_t>> notes;
  } cases[] = {
      {held, {{0, 48}, {0, 52}, {0, 55},                              // C
              {kBar, 57}, {kBar, 60}, {kBar, 64},                     // Am
              {2 * kBar, 53}, {2 * kBar, 57}, {2 * kBar, 60},         // F
              {3 * kBar, 55}, {3 * kBar, 59}, {3 * kBar, 62}}},       // G
      {styled, {{0, 48}, {q, 64}, {2 * q, 67}, {3 * q, 72},
                {kBar, 57}, {kBar + q, 72}, {kBar + 2 * q, 76}, {kBar + 3 * q, 81},
                {2 * kBar, 53}, {2 * kBar + q, 69}, {2 * kBar + 2 * q, 72}, {2 * kBar + 3 * q, 77},
                {3 * kBar, 55}, {3 * kBar + q, 71}, {3 * kBar + 2 * q, 74}, {3 * kBar + 3 * q, 79}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    AccompanimentTrack track{};
    // The track has to be read after generation, because that is when its staffIndex is set. The
    // staff points back through ruleIndex, so the loop checks the link in both directions.
    ASSERT_TRUE(GetAccompanimentTrack(s_.score(), c.track, &track));
    StaffHandle staff = GetScoreStaff(s_.score(), track.staffIndex);
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ((*staff)->generatedTag, kAccompanimentStaffTag);
    EXPECT_EQ((*staff)->ruleIndex, c.track);
    EXPECT_STREQ((*staff)->name, track.name);
    EXPECT_EQ(Notes(staff), c.notes);
  }
  // Held chords last their whole span.
  AccompanimentTrack pad{};
  GetAccompanimentTrack(s_.score(), held, &pad);
  for (const SymbolSpan& sp : StaffSpans(GetScoreStaff(s_.score(), pad.staffIndex)))
    if (sp.pitch >= 0) {
      EXPECT_EQ(sp.duration, kBar);
    }
}

// A track gets a staff only through a placement that is in force. One track has its placement in a
// hidden group and the other has none; generation still returns 1, adds no staff and leaves both
// indexes at -1, the value for no staff.
TEST_F(ChordGridTracks, TracksWithoutAnActivePlacementMakeNoStaff) {
  const int32_t hidden = AddAccompanimentTrack(s_.score(), "Hidden", 0, 0);
  AddAccompanimentTrack(s_.score(), "Unplaced", 1, 0);
  const int32_t r = AddAccompanimentPlacement(s_.score(), hidden, 0, 1, 0);
  ASSERT_GE(r, 0);
  // Hiding belongs to the range's group, not to the range, so the group number is looked up from
  // the new range and its flag is set in the list header.
  reinterpret_cast<RangeListHeader*>(*(*s_.score())->rangeList)->groupHidden[GetRange((*s_.score())->rangeList, r)->group] = 1;
  const int32_t before = (*s_.score())->staffCount;
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  EXPECT_EQ((*s_.score())->staffCount, before);
  for (int32_t t = 0; t < 2; ++t) {
    AccompanimentTrack track{};
    GetAccompanimentTrack(s_.score(), t, &track);
    EXPECT_EQ(track.staffIndex, -1);
  }
}

// Deleting must undo both sides of the link: the generated staves go, and each track's staffIndex
// returns to -1 so that it cannot name a staff that is gone. The score's own staves, whose tag is
// 0, stay.
TEST_F(ChordGridTracks, DeletingTheStavesUnhooksTheirTracks) {
  const int32_t a = AddAccompanimentTrack(s_.score(), "A", 0, 0);
  const int32_t b = AddAccompanimentTrack(s_.score(), "B", 1, 0);
  AddAccompanimentPlacement(s_.score(), a, 0, 3, 0);
  AddAccompanimentPlacement(s_.score(), b, 2, 3, 0);
  const int32_t before = (*s_.score())->staffCount;
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  ASSERT_EQ((*s_.score())->staffCount, before + 2);
  DeleteAccompanimentStaves(s_.score());
  EXPECT_EQ((*s_.score())->staffCount, before);
  for (int32_t t : {a, b}) {
    AccompanimentTrack track{};
    GetAccompanimentTrack(s_.score(), t, &track);
    EXPECT_EQ(track.staffIndex, -1);
  }
  for (int32_t i = 0; i < (*s_.score())->staffCount; ++i) EXPECT_EQ((*s_.staff(i))->generatedTag, 0u);
}

// The chord bands are named through the text layer, once per preparation.
TEST(AccompanimentPreparation, TheChordBandsAreRefreshedOnce) {
  // Static, so that the lambda below can reach it without a capture; cleared first because it
  // would otherwise keep entries if the test ran again in the same process.
  static std::vector<ScoreHandle> refreshed;
  refreshed.clear();
  ScoreLyricsProcs lyrics{};
  lyrics.RefreshChordBands = [](ScoreHandle score, bool) { refreshed.push_back(score); };
  ScopedScoreLyrics host{lyrics};
  PlaybackScore s(1, 1);
  ASSERT_EQ(PrepareDocumentForPlayback(s.score()), 1);
  // Comparing with a one-element list checks both that the right score was passed and that the
  // call came exactly once.
  EXPECT_EQ(refreshed, std::vector<ScoreHandle>{s.score()});
}

// Prepares the same score three times: with accompanimentOn clear nothing is added, with it set
// one staff appears, and a further run replaces that staff, so the count stays at one more than
// before.
TEST_F(ChordGridTracks, PreparationGeneratesTheTracksWhenTheScoreAsksForThem) {
  const int32_t t = AddAccompanimentTrack(s_.score(), "Pad", 0, 0);
  AddAccompanimentPlacement(s_.score(), t, 0, 0, 0);
  const int32_t before = (*s_.score())->staffCount;
  ASSERT_EQ(PrepareDocumentForPlayback(s_.score()), 1);
  EXPECT_EQ((*s_.score())->staffCount, before);  // the switch is off
  (*s_.score())->accompanimentOn = 1;
  ASSERT_EQ(PrepareDocumentForPlayback(s_.score()), 1);
  EXPECT_EQ((*s_.score())->staffCount, before + 1);
  ASSERT_EQ(PrepareDocumentForPlayback(s_.score()), 1);  // made afresh, never twice
  EXPECT_EQ((*s_.score())->staffCount, before + 1);
}

// A pattern with a tie from its last note to its first and a slur over two
// notes: every copy gets ends of its own, the tie that leaves the pattern
// finds no end in the copy and is cleared.
TEST_F(ChordGridTracks, CopiedLinksAreRelinkedWithFreshIds) {
  const int32_t q = kQuarterTicks;
  StaffHandle pattern = s_.AddStaff();
  for (int32_t k = 0; k < 4; ++k) s_.Note(pattern, k * q, 60, q);
  s_.Refresh();
  // Every note needs its attribute record before the pointer calls below, since a symbol without
  // one yields null, as the reading loop further down allows for.
  for (int32_t k = 0; k < 4; ++k) ASSERT_GE(GetOrCreateSymbolAttributeRecord(pattern, k), 0);
  // An outId on one note and the same number as inId on a later one make a link. Here 7 joins the
  // first two notes, while 9 has no matching inId anywhere in the pattern.
  GetSymbolAttributeRecordPtr(pattern, 0)->slur.ends.outId = 7;
  GetSymbolAttributeRecordPtr(pattern, 1)->slur.ends.inId = 7;
  GetSymbolAttributeRecordPtr(pattern, 3)->tie.ends.outId = 9;  // its partner lies outside the pattern
  const int32_t t = AddAccompanimentTrack(s_.score(), "Legato", 3, 0);
  ASSERT_TRUE(SetAccompanimentTrackStyle(s_.score(), t, pattern, kBar, q, 0));
  AddAccompanimentPlacement(s_.score(), t, 0, 1, 0);
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  AccompanimentTrack track{};
  GetAccompanimentTrack(s_.score(), t, &track);
  StaffHandle staff = GetScoreStaff(s_.score(), track.staffIndex);
  ASSERT_NE(staff, nullptr);
  std::vector<uint32_t> slurOut, slurIn;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
    if (!r) continue;
    if (r->slur.ends.outId) slurOut.push_back(r->slur.ends.outId);
    if (r->slur.ends.inId) slurIn.push_back(r->slur.ends.inId);
    EXPECT_EQ(r->tie.ends.outId, 0u);
    if (r->slur.ends.outId) {
      // The copied slur must name the new staff; keeping the pattern's own staff index would send
      // the link back to the source.
      EXPECT_EQ(r->slur.ends.outStaff, (*staff)->index);
    }
  }
  ASSERT_EQ(slurOut.size(), 2u);  // one per bar
  // Both lists are gathered in symbol order, so equality means that each bar's slur start meets
  // its own end. If both copies shared one id, a start could be matched with the end in the other
  // bar, hence the check that the ids differ.
  EXPECT_EQ(slurOut, slurIn);
  EXPECT_NE(slurOut[0], slurOut[1]);
  // Ids are stored unsigned, but they must also stay above zero when read as signed numbers; 0
  // stands for no link.
  for (uint32_t id : slurOut) EXPECT_GT(static_cast<int32_t>(id), 0);
}

}  // namespace

namespace {

// What the naming hook was given, one entry a call. They are globals because the hook is a plain
// function with no state of its own, and the test clears them before use.
std::vector<std::vector<int16_t>> gHeard;
std::vector<int32_t> gToneCounts;

// Names every chord it hears as the major chord on its lowest pitch.
void NameLowestAsMajor(const KeyRecord*, int32_t toneCount, const int16_t* pitches, int32_t count, char* name,
                       int16_t tones[5]) {
  gHeard.emplace_back(pitches, pitches + count);
  gToneCounts.push_back(toneCount);
  // Needs at least one pitch, because the result of min_element is dereferenced. The hook
  // therefore relies on silent spans not being sent to it.
  const int16_t root = *std::min_element(pitches, pitches + count);
  const int16_t out[5] = {root, static_cast<int16_t>(root + 4), static_cast<int16_t>(root + 7), -1, -1};
  std::copy(out, out + 5, tones);
  name[0] = 0;
}

// A track on staff 0's chords hears what sounds there in each grid span.
TEST_F(ChordGridTracks, AStaffSourceHearsTheStaffsNotesInEachSpan) {
  gHeard.clear();
  gToneCounts.clear();
  ScopedPlaybackHost names({.GetChordTones = Tones, .FormatChordNameWithExtensions = NameLowestAsMajor});
  StaffHandle source = s_.staff(0);
  // The long G crosses a bar line, so it must be heard twice, once for each grid span it sounds
  // in, although it is a single note.
  s_.Note(source, 0, 62, kBar).Note(source, kBar, 55, 2 * kBar);  // D held a bar, then G over two
  s_.Refresh();
  const int32_t t = AddAccompanimentTrack(s_.score(), "Follow", 1, 0);
  AccompanimentTrack track{};
  GetAccompanimentTrack(s_.score(), t, &track);
  // A source of 0 or more is the index of the staff to listen to. The track is a local copy, so
  // the change takes effect only once it is stored back.
  track.source = 0;
  StoreAccompanimentTrack(s_.score(), t, track);
  AddAccompanimentPlacement(s_.score(), t, 0, 3, 0);
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  EXPECT_EQ(gHeard, (std::vector<std::vector<int16_t>>{{62}, {55}, {55}}));  // the last bar is silent
  EXPECT_EQ(gToneCounts, (std::vector<int32_t>{4, 4, 4}));                  // sevenths: four tones
  GetAccompanimentTrack(s_.score(), t, &track);
  // Held sevenths; a chord without a seventh doubles its root an octave up.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 62}, {0, 66}, {0, 69}, {0, 74},
      {kBar, 55}, {kBar, 59}, {kBar, 62}, {kBar, 67},
      {2 * kBar, 55}, {2 * kBar, 59}, {2 * kBar, 62}, {2 * kBar, 67}};
  EXPECT_EQ(Notes(GetScoreStaff(s_.score(), track.staffIndex)), expected);
}

}  // namespace

namespace {

// A pattern's dynamics (tempo marks aside) and control curves repeat with it.
TEST_F(ChordGridTracks, APatternsDynamicsAndCurvesRepeatWithIt) {
  const int32_t q = kQuarterTicks;
  StaffHandle pattern = s_.AddStaff();
  for (int32_t k = 0; k < 4; ++k) s_.Note(pattern, k * q, 60, q);
  s_.Refresh();
  int32_t n = 0;
  // Both objects are added before either is filled in, and they are kept as indexes; the array is
  // fetched again for each access, so no pointer is held across an addition.
  const int32_t mark = AddDynamicsObject(pattern);
  const int32_t tempo = AddDynamicsObject(pattern);
  ASSERT_GE(mark, 0);
  ASSERT_GE(tempo, 0);
  GetStaffObjects(pattern, &n)[mark].objectType = 8;
  // The mark sits one quarter into the pattern, so with two bars placed its copies belong at q and
  // kBar + q. The object of type 22 is the tempo mark, which must not be copied.
  GetStaffObjects(pattern, &n)[mark].startTick = GetStaffObjects(pattern, &n)[mark].endTick = q;
  GetStaffObjects(pattern, &n)[tempo].objectType = 22;
  const int32_t curve = FindOrAddStaffCurve(pattern, MakeTag("Volu"));
  ASSERT_GE(curve, 0);
  // A point on the third quarter; each repetition has to shift it by a whole bar, giving 2q and
  // kBar + 2q.
  ASSERT_GE(AddCurvePoint(pattern, curve, 2 * q, 50, 0), 0);
  const int32_t t = AddAccompanimentTrack(s_.score(), "Shaped", 3, 0);
  ASSERT_TRUE(SetAccompanimentTrackStyle(s_.score(), t, pattern, kBar, q, 0));
  AddAccompanimentPlacement(s_.score(), t, 0, 1, 0);
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  AccompanimentTrack track{};
  GetAccompanimentTrack(s_.score(), t, &track);
  StaffHandle staff = GetScoreStaff(s_.score(), track.staffIndex);
  ASSERT_NE(staff, nullptr);
  std::vector<std::pair<uint32_t, int32_t>> objects;
  const DynamicsObject* o = GetStaffObjects(staff, &n);
  for (int32_t k = 0; k < n; ++k) objects.push_back({o[k].objectType, o[k].startTick});
  EXPECT_EQ(objects, (std::vector<std::pair<uint32_t, int32_t>>{{8, q}, {8, kBar + q}}));
  const int32_t copied = FindStaffCurve(staff, MakeTag("Volu"));
  ASSERT_GE(copied, 0);
  std::vector<uint32_t> ticks;
  const ControlCurve* c = GetStaffCurve(staff, copied);
  ASSERT_NE(c->points, nullptr);
  for (int32_t k = 0; k < RecordCount(c->points); ++k) ticks.push_back((*c->points)[k].tick);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{2 * q, kBar + 2 * q}));
}

}  // namespace

namespace {

// A pattern whose symbols take no time (a damaged stored style) is copied
// once and the span ends, rather than filling one tick forever.
TEST_F(ChordGridTracks, APatternThatTakesNoTimeIsCopiedOnce) {
  StaffHandle pattern = s_.AddStaff();
  s_.Note(pattern, 0, 60, kQuarterTicks).Note(pattern, kQuarterTicks, 64, kQuarterTicks);
  s_.Refresh();
  // Zeroed after the refresh, directly in the symbols. The copy position can then not advance by
  // durations, so the end of the span at kBar would never be reached that way.
  for (int32_t k = 0; k < (*pattern)->symbolCount; ++k) GetStaffSymbol(pattern, k)->duration = 0;
  AccompanimentTrack track{};
  track.kind = 3;
  track.style = {pattern, kBar, kQuarterTicks, 0};
  uint8_t map[128];
  // A C major chord leaves the pattern's pitches where they are: 60 is 48 + 12 and 64 is 52 + 12.
  MapPitchesToChord({{48, 52, 55, -1, -1}}, map, 0);
  StaffHandle target = s_.AddStaff();
  ASSERT_EQ(CopyPatternIntoStaff(target, track, 0, kBar, map, 0), 1);
  int32_t notes = 0;
  for (int32_t k = 0; k < (*target)->symbolCount; ++k) notes += GetStaffSymbol(target, k)->pitch >= 0;
  // An upper limit rather than an exact count: what matters is that the pattern is not copied a
  // second time.
  EXPECT_LE(notes, (*pattern)->symbolCount);
}

}  // namespace

namespace {

// The largest stored start offset and phase unit: the pattern starts where
// their product falls within it, without overflowing.
TEST_F(ChordGridTracks, LargeStoredOffsetsStartInsideThePattern) {
  const int32_t q = kQuarterTicks;
  StaffHandle pattern = s_.AddStaff();
  const int32_t written[4] = {48, 52, 55, 60};
  for (int32_t k = 0; k < 4; ++k) s_.Note(pattern, k * q, written[k], q);
  s_.Refresh();
  const int32_t t = AddAccompanimentTrack(s_.score(), "Far", 3, 0);
  ASSERT_TRUE(SetAccompanimentTrackStyle(s_.score(), t, pattern, kBar, 65535, 0));
  AddAccompanimentPlacement(s_.score(), t, 0, 0, 65535);
  ASSERT_EQ(GenerateChordGridAccompaniment(s_.score(), false, true), 1);
  AccompanimentTrack track{};
  GetAccompanimentTrack(s_.score(), t, &track);
  // The product, 4294836225, does not fit in 32 bits, so it is formed in 64 bits before the
  // remainder is taken.
  const int64_t phase = int64_t{65535} * 65535 % kBar;  // 96705 ticks in: inside the third quarter
  const std::vector<std::pair<int32_t, int32_t>> notes = Notes(GetScoreStaff(s_.score(), track.staffIndex));
  ASSERT_FALSE(notes.empty());
  // The phase lies within the third quarter, whose note has already begun and is left out. The
  // first note heard is therefore the fourth, pitch 60, after what remains of the third quarter.
  EXPECT_EQ(notes.front(), std::make_pair(static_cast<int32_t>(3 * q - phase), 60));
}

}  // namespace
