#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "playback/play_trace.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "score/native/native_reader.h"
#include "score/symbol_attributes.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Chunks at 44.1 kHz and tempo 120 are 402.2857 ticks: a quarter note is 100.2 chunks.
TEST(PlayTrace, TrillsTremolosAndChordsSoundAsTheirExpansions) {
  PlaybackScore s(1, 1);
  StaffHandle staff = s.staff(0);
  s.Note(staff, 0, 60, kQuarterTicks);                        // a trill from the main note
  s.Note(staff, kQuarterTicks, 64, kQuarterTicks);            // a tremolo of eighths
  s.Chord(staff, 2 * kQuarterTicks, {67, 71}, kQuarterTicks);  // two notes sounding together
  s.Note(staff, 3 * kQuarterTicks, 72, kQuarterTicks);
  s.Refresh();
  SymbolAttributeRecord* trill = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 0));
  trill->trillFlag = 1;
  trill->trillOption = 0;
  trill->trill[0] = 64;  // eighths: 10080 ticks
  trill->trill[1] = 100;
  trill->trillInterval = 2;
  SymbolAttributeRecord* tremolo = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 1));
  tremolo->tremoloFlag = 1;
  tremolo->tremoloValue = 128;  // eighths
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(RunPlayTrace(s.score(), PlayTraceOptions{}, &events));
  const std::string expected =
      "0 0 on 60 64\n"     // trill: main, upper, then the main note to the end
      "25 0 off 60 0\n"
      "25 0 on 62 64\n"
      "50 0 off 62 0\n"
      "50 0 on 60 64\n"
      "100 0 off 60 0\n"
      "100 0 on 64 64\n"   // tremolo: two repetitions
      "150 0 off 64 0\n"
      "150 0 on 64 64\n"
      "200 0 off 64 0\n"
      "200 0 on 71 64\n"   // the chord's notes start and stop together
      "200 0 on 67 64\n"
      "300 0 off 71 0\n"
      "300 0 off 67 0\n"
      "300 0 on 72 64\n"
      "400 0 off 72 0\n";
  EXPECT_EQ(FormatPlayTrace(events), expected);
  EXPECT_EQ(GetTraceDroppedEvents(), 0);
}

// A note played before its written time (a negative play offset, as the
// re-notation of an imported performance or a grace note leaves it) starts
// that much before the notes on its beat, also on the first beat and across
// a bar line: the whole score sounds the longest lead late. The notes that
// end with the score still end as long after it.
TEST(PlayTrace, NotesWithANegativePlayOffsetStartBeforeTheirBeat) {
  PlaybackScore s(2, 2);
  StaffHandle early = s.staff(0);
  StaffHandle beat = s.staff(1);
  struct Case {
    int32_t pitch;
    int32_t tick;
    int16_t offset;  // 1/256 of a quarter
  };
  const Case cases[] = {
      {60, 0, -64},                  // the first beat, 125 ms early
      {62, kQuarterTicks, -64},      //
      {64, 2 * kQuarterTicks, -12},  // a grace note's 23.4 ms
      {65, 4 * kQuarterTicks, -128}, // the second bar's first beat, 250 ms early
  };
  for (const Case& c : cases) {
    s.Note(early, c.tick, c.pitch, kQuarterTicks);
    s.Note(beat, c.tick, c.pitch + 12, kQuarterTicks);
  }
  s.Note(beat, 7 * kQuarterTicks, 50, kQuarterTicks);  // ends with the score
  s.Refresh();
  for (int32_t i = 0; i < (*early)->symbolCount; ++i) {
    StaffSymbol* symbol = GetStaffSymbol(early, i);
    for (const Case& c : cases)
      if (symbol->pitch == c.pitch) symbol->playOffset = c.offset;
  }
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(RunPlayTrace(s.score(), PlayTraceOptions{}, &events));
  auto chunkOf = [&](int32_t pitch, bool on) {
    const auto e = std::find_if(events.begin(), events.end(),
                                [&](const PlayTraceEvent& e) { return e.staff >= 0 && e.on == on && e.pitch == pitch; });
    return e == events.end() ? int64_t{-1} : e->chunk;
  };
  constexpr double kTicksPerChunk = 120 * 3.35238095245697;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    ASSERT_GE(chunkOf(c.pitch, true), 0);
    const double lead = -c.offset * kQuarterTicks / 256.0 / kTicksPerChunk;
    EXPECT_NEAR(static_cast<double>(chunkOf(c.pitch + 12, true) - chunkOf(c.pitch, true)), lead, 1.0);
  }
  // The longest lead, 250 ms, delays the last note's end past the score's.
  const double delay = kQuarterTicks / 2.0 / kTicksPerChunk;
  EXPECT_NEAR(static_cast<double>(chunkOf(50, false)), 8 * kQuarterTicks / kTicksPerChunk + delay, 1.5);
  EXPECT_NEAR(static_cast<double>(chunkOf(50, false) - chunkOf(50, true)), kQuarterTicks / kTicksPerChunk, 1.0);
}

TEST(PlayTrace, ANativeDocumentTracesAsRecorded) {
  struct Case {
    const char* document;
    const char* trace;
  };
  const Case cases[] = {
      {"tests/score/fixtures/score_document/notes_chords_rests.mus", "tests/playback/fixtures/notes_chords_rests.trace"},
      {"tests/score/fixtures/score_document/marks_ties_slurs.mus", "tests/playback/fixtures/marks_ties_slurs.trace"},
  };
  InstallPlaybackLayerOnce();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    ASSERT_TRUE(LoadNativeScoreFile((std::string(CAVELO_SOURCE_DIR) + "/" + c.document).c_str(), &document, &error))
        << error;
    std::vector<PlayTraceEvent> events;
    ASSERT_TRUE(TraceDocument(&document, PlayTraceOptions{}, &events));
    DisposeDocumentContents(&document);
    EXPECT_EQ(FormatPlayTrace(events), ReadText(std::string(CAVELO_SOURCE_DIR) + "/" + c.trace));
  }
}

}  // namespace

namespace {

// Order mode 2 plays every score of the document in turn.
TEST(PlayTrace, EveryScoreOfTheDocumentInTurn) {
  InstallPlaybackLayerOnce();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const std::string path = std::string(CAVELO_SOURCE_DIR) + "/tests/score/fixtures/score_document/two_scores.mus";
  ASSERT_TRUE(LoadNativeScoreFile(path.c_str(), &document, &error)) << error;
  ASSERT_EQ(document.scoreCount, 2);
  std::vector<PlayTraceEvent> alone;
  ASSERT_TRUE(TraceDocument(&document, PlayTraceOptions{}, &alone));
  for (int32_t i = 0; i < document.scoreCount; ++i) {
    PrepareInstrumentsForPlay(document.scoreList[i]);
    (*document.scoreList[i])->orderMode = 2;
  }
  std::vector<PlayTraceEvent> both;
  ASSERT_TRUE(TraceDocument(&document, PlayTraceOptions{}, &both));
  DisposeDocumentContents(&document);
  int32_t onsAlone = 0;
  int32_t onsBoth = 0;
  for (const PlayTraceEvent& e : alone) onsAlone += e.on;
  for (const PlayTraceEvent& e : both) onsBoth += e.on;
  EXPECT_GT(onsAlone, 0);
  EXPECT_GT(onsBoth, onsAlone);  // the second score's notes follow the first's
  EXPECT_GT(both.back().chunk, alone.back().chunk);
}

}  // namespace

namespace {

// The chunk a tick falls in at 44.1 kHz, the fixture's tempo 60 and
// 220-frame chunks.
int64_t ChunkOf(int64_t tick) { return tick * 44100 / (40320 * 220); }

// Runs and a two-note tremolo read from a native file play their notes at
// the ticks the scheduling rules give (a quarter is 40320 ticks):
// - a chromatic run of 4 from 60 over a quarter: step 40320 / 4, the note
//   itself first, then 61, 62, 63;
// - a key run of -5 from 64 all at once: the white keys 62 and 60 for the
//   whole quarter, without the note itself;
// - a half-note 60 tremolo with a half-note chord (67 over 64, as the staff
//   holds it), two strokes: u = 10080; 60 at every other u from 161280,
//   the chord's notes between, until the end of the second half note.
TEST(PlayTrace, RunsAndTwoNoteTremolosOfANativeFilePlayAtTheirTicks) {
  InstallPlaybackLayerOnce();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const std::string path = std::string(CAVELO_SOURCE_DIR) + "/tests/score/fixtures/score_document/runs_tremolos.mus";
  ASSERT_TRUE(LoadNativeScoreFile(path.c_str(), &document, &error)) << error;
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(TraceDocument(&document, PlayTraceOptions{}, &events));
  DisposeDocumentContents(&document);

  struct Expected {
    int64_t on, off;
    int32_t pitch, code;
  };
  std::vector<Expected> expected = {
      {0, 10080, 60, 0},           {10080, 20160, 61, 6000}, {20160, 30240, 62, 6001}, {30240, 40320, 63, 6002},
      {40320, 80640, 62, 5000},    {40320, 80640, 60, 5001}, {80640, 161280, 62, 0},
  };
  int32_t code = 2000;
  for (int64_t t = 161280; t < 322560; t += 20160) expected.push_back({t, t + 10080, 60, code++});
  for (int32_t pitch : {67, 64})
    for (int64_t t = 171360; t < 322560; t += 20160) expected.push_back({t, t + 10080, pitch, code++});

  auto key = [](int64_t chunk, bool on, int32_t pitch, int32_t code) {
    return std::to_string(chunk) + (on ? " on " : " off ") + std::to_string(pitch) + (on ? " " + std::to_string(code) : "");
  };
  std::multiset<std::string> want, got;
  for (const Expected& e : expected) {
    want.insert(key(ChunkOf(e.on), true, e.pitch, e.code));
    want.insert(key(ChunkOf(e.off), false, e.pitch, 0));
  }
  for (const PlayTraceEvent& e : events)
    if (e.staff >= 0) got.insert(key(e.chunk, e.on, e.pitch, e.noteCode));
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), std::vector<std::string>(want.begin(), want.end()));
}

}  // namespace
