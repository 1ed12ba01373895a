// Voice lines: the clocks, note entries and their pitch records, the
// consonants placed ahead of the beat, the events of a phrase and the
// chords spread over choir voices, on a small fragment set of our own.
#include "voice/synthesis/voice_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "voice/fragments/voice_fragments_file.h"

namespace {

struct SetFixture {
  VoiceFragmentSet set{1, nullptr};
  // name, kind, nominal duration in 10-ms units.
  SetFixture(std::initializer_list<std::tuple<const char*, uint32_t, float>> rows) {
    set.records = NewHandleClearTagged(static_cast<int32_t>(rows.size() * sizeof(VoiceFragment)), kFragmentSetTag);
    VoiceFragment* out = reinterpret_cast<VoiceFragment*>(*set.records);
    for (const auto& [name, kind, duration] : rows) {
      ClearVoiceFragment(out);
      std::strncpy(out->name, name, kFragmentIdSize - 1);
      out->kind = kind;
      out->duration = duration;
      out->parametric = 1;
      ++out;
    }
  }
  ~SetFixture() { DisposeHandle(set.records); }
  int16_t Index(const char* name) const { return static_cast<int16_t>(FindFragmentIndex(&set, name)); }
};

SetFixture& Fragments() {
  static SetFixture f({{"Q", 3, 5}, {"SQ", 3, 5}, {"a", 0, 18}, {"e", 0, 18}, {"t", 3, 9}, {"s", 2, 12},
                       {"l", 4, 7}, {"t/a", 3, 4}});
  return f;
}

PitchRecord Note(float hz, int32_t start, int32_t duration, int16_t count = 1) {
  PitchRecord r{};
  r.count = count;
  for (int32_t v = 0; v < count; v++) {
    r.frequency[v] = hz * static_cast<float>(v + 1);
    r.velocity[v][0] = r.velocity[v][1] = r.velocity[v][2] = static_cast<uint8_t>(60 + v);
  }
  r.start = start;
  r.duration = duration;
  return r;
}

TEST(VoiceLines, Clocks) {
  const int32_t cases[][2] = {{0, 0}, {1000, 1002}, {44000, 44100}, {50, 50}, {440, 441}, {10, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(c[1], ToSynthesisMs(c[0])) << c[0];
    EXPECT_EQ(c[0], ToRealMs(c[1])) << c[1];
  }
  EXPECT_NEAR(440.0f, NoteFrequency(69, 0, 0), 1e-3);
  EXPECT_NEAR(440.0f, NoteFrequency(68, 100, 0), 1e-3);
  EXPECT_NEAR(880.0f, NoteFrequency(69, 0, 1200), 1e-2);
}

TEST(VoiceLines, PhraseBreakCharacters) {
  for (char c : std::string("!+,.:;?$")) EXPECT_TRUE(IsPhraseBreakChar(static_cast<uint16_t>(c))) << c;
  for (char c : std::string(" -'^*~a")) EXPECT_FALSE(IsPhraseBreakChar(static_cast<uint16_t>(c))) << c;
}

TEST(VoiceLines, MelismaJoinsRecordsAndALateSyllableIsRefused) {
  std::vector<SungNoteEntry> entries;
  EXPECT_FALSE(AddPitchRecord(&entries, Note(220, 0, 400)));
  entries.emplace_back();
  ASSERT_TRUE(AddPitchRecord(&entries, Note(220, 0, 400)));
  ASSERT_TRUE(AddPitchRecord(&entries, Note(247, 400, 300)));  // "*": the vowel goes on
  EXPECT_EQ(2u, entries[0].pitches.size());
  EXPECT_EQ(700, entries[0].duration);
  EXPECT_FALSE(AddPitchRecord(&entries, Note(262, 800, 300)));  // starts after 700
  EXPECT_EQ(700, entries[0].duration);
  // A rest sounds 100 Hz at 64, and 90 Hz once it ends a phrase.
  entries.emplace_back();
  ASSERT_TRUE(AddPitchRecord(&entries, Note(0, 700, 200, 0)));
  EXPECT_TRUE(entries[1].rest);
  EXPECT_FLOAT_EQ(100.0f, entries[1].pitches[0].frequency[0]);
  EXPECT_EQ(64, entries[1].pitches[0].velocity[0][1]);
  MarkEndOfPhrase(&entries);
  EXPECT_TRUE(entries[1].endOfPhrase);
  EXPECT_FLOAT_EQ(90.0f, entries[1].pitches[0].frequency[0]);
}

TEST(VoiceLines, GapsBelowFiftyMsAreIgnored) {
  std::vector<SungNoteEntry> entries(3);
  const int32_t starts[] = {0, 530, 1090};  // 30 ms after the first, 60 after the second
  for (int32_t i = 0; i < 3; i++) {
    entries[i].scoreStart = starts[i];
    entries[i].duration = 500;
  }
  TimeNoteEntries(&entries);
  EXPECT_EQ(0, entries[0].gap);
  EXPECT_EQ(0, entries[1].gap);
  EXPECT_EQ(ToSynthesisMs(500), entries[1].synthesisStart);
  EXPECT_EQ(1090 - ToRealMs(2 * ToSynthesisMs(500)), entries[2].gap);
  EXPECT_GE(entries[2].gap, 50);
  // 50 ms is kept, 49 is not.
  for (const auto& [start, gap] : {std::pair{550, 50}, std::pair{549, 0}}) {
    std::vector<SungNoteEntry> two(2);
    two[0].duration = 500;
    two[1].scoreStart = start;
    TimeNoteEntries(&two);
    EXPECT_EQ(gap, two[1].gap) << start;
  }
}

TEST(VoiceLines, SplitAroundTheNucleus) {
  const VoiceFragmentSet* set = &Fragments().set;
  struct Case {
    std::vector<const char*> names;
    int32_t before, nucleus, sameAfter, otherAfter, position;
    bool voiced;
  };
  const Case cases[] = {
      {{"t", "a", "l"}, 90, 180, 0, 70, 1, true},
      {{"s", "t", "a", "e"}, 210, 180, 180, 0, 2, true},
      {{"t", "s"}, 90, 120, 0, 0, 1, false},  // the fricative outranks the stop
      {{"l", "t"}, 0, 70, 0, 90, 0, true},
      {{"zz", "a"}, 50, 180, 0, 0, 1, true},  // unknown: "SQ"
  };
  for (const Case& c : cases) {
    SungNoteEntry e{};
    e.gap = 100;
    e.duration = 1000;
    SplitNoteFragments(set, c.names.data(), static_cast<int32_t>(c.names.size()), &e);
    EXPECT_EQ(ToSynthesisMs(100), e.gap);
    EXPECT_EQ(ToSynthesisMs(1000), e.duration);
    EXPECT_EQ(c.before, e.before) << c.names[0];
    EXPECT_EQ(c.nucleus, e.nucleus) << c.names[0];
    EXPECT_EQ(c.sameAfter, e.sameAfter) << c.names[0];
    EXPECT_EQ(c.otherAfter, e.otherAfter) << c.names[0];
    EXPECT_EQ(c.position, e.nucleusPosition) << c.names[0];
    EXPECT_EQ(c.voiced, e.voiced) << c.names[0];
  }
}

TEST(VoiceLines, ConsonantsTakenFromTheRestAndThePreviousNote) {
  // 120 ms of consonants after a 50-ms rest: 50 from the rest, 70 from the
  // previous note's spare time.
  std::vector<SungNoteEntry> entries(2);
  entries[0].duration = 500;
  entries[0].nucleus = 180;
  entries[0].pitches = {Note(220, 0, 500)};
  entries[1].gap = 50;
  entries[1].duration = 400;
  entries[1].before = 120;
  entries[1].nucleus = 180;
  entries[1].synthesisStart = 550;
  entries[1].pitches = {Note(247, 550, 400)};
  PlaceConsonantsAhead(&entries);
  EXPECT_EQ(430, entries[0].duration);
  EXPECT_EQ(0, entries[1].gap);
  EXPECT_EQ(520, entries[1].duration);
  EXPECT_EQ(430, entries[1].synthesisStart);
  EXPECT_EQ(550 - ToRealMs(120), entries[1].pitches[0].start);
  // The previous note gives no more than its spare time.
  std::vector<SungNoteEntry> tight(2);
  tight[0].duration = 200;
  tight[0].nucleus = 180;
  tight[1].before = 120;
  tight[1].duration = 400;
  PlaceConsonantsAhead(&tight);
  EXPECT_EQ(180, tight[0].duration);
  EXPECT_EQ(420, tight[1].duration);
}

TEST(VoiceLines, ConsonantsAheadUseUpTheLastShortPartsOfTheNoteBefore) {
  // The note before ends in two 30-ms trill steps: 70 ms of consonants use
  // both up and shorten the part before them, none left negative.
  std::vector<SungNoteEntry> entries(2);
  entries[0].duration = 500;
  entries[0].nucleus = 180;
  entries[0].pitches = {Note(220, 0, 440), Note(247, 440, 30), Note(220, 470, 30)};
  entries[1].duration = 400;
  entries[1].before = 70;
  entries[1].nucleus = 180;
  entries[1].synthesisStart = 500;
  entries[1].pitches = {Note(247, 500, 400)};
  PlaceConsonantsAhead(&entries);
  const int32_t taken = ToRealMs(70);
  ASSERT_GT(taken, 60);
  ASSERT_EQ(1u, entries[0].pitches.size());
  EXPECT_EQ(500 - taken, entries[0].pitches[0].duration);
  EXPECT_EQ(430, entries[0].duration);
}

TEST(VoiceLines, ConsonantsAheadLeaveHalfOfAMelismasShortLastNote) {
  // A melisma ending in a 60-ms note, then 120 ms of consonants: the note
  // keeps half of itself and the consonants that do not fit stay in their
  // own note.
  std::vector<SungNoteEntry> entries(2);
  entries[0].duration = 500;
  entries[0].nucleus = 180;
  entries[0].pitches = {Note(220, 0, 440), Note(247, 440, 60)};
  entries[1].duration = 400;
  entries[1].before = 120;
  entries[1].nucleus = 180;
  entries[1].synthesisStart = 500;
  entries[1].pitches = {Note(262, 500, 400)};
  PlaceConsonantsAhead(&entries);
  ASSERT_EQ(2u, entries[0].pitches.size()) << "the melisma's last note is not unvoiced";
  EXPECT_GE(entries[0].pitches[1].duration, 29);
  EXPECT_LE(entries[0].pitches[1].duration, 31);
  const int32_t taken = 500 - entries[0].duration;
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, ToSynthesisMs(30) + 1);
  EXPECT_EQ(400 + taken, entries[1].duration);
  EXPECT_EQ(500 - taken, entries[1].synthesisStart);
}

TEST(VoiceLines, SilenceEvents) {
  const VoiceFragmentSet* set = &Fragments().set;
  SungNoteEntry e{};
  e.pitches = {Note(220, 0, 500, 2)};
  std::vector<VoiceEvent> shortGap;
  AddSilenceEvents(set, e, 30, &shortGap);
  ASSERT_EQ(1u, shortGap.size());
  EXPECT_EQ(30u, shortGap[0].duration);
  EXPECT_EQ(2, shortGap[0].pitches[0].count);
  std::vector<VoiceEvent> longGap;
  AddSilenceEvents(set, e, 300, &longGap);
  ASSERT_EQ(2u, longGap.size());
  for (const VoiceEvent& ev : longGap) {
    EXPECT_EQ(20u, ev.duration);
    EXPECT_EQ(Fragments().Index("Q"), ev.fragment);
    ASSERT_EQ(1, ev.pitchCount);
    EXPECT_EQ(1, ev.pitches[0].count);
    EXPECT_EQ(20, ev.pitches[0].duration);
  }
  EXPECT_EQ(0u, longGap[0].silenceBefore);
  EXPECT_EQ(260u, longGap[1].silenceBefore);
}

std::vector<SungNoteEntry> Syllable(const std::vector<const char*>& names, int32_t gap, int32_t duration) {
  std::vector<SungNoteEntry> entries(1);
  entries[0].gap = gap;
  entries[0].duration = duration;
  entries[0].pitches = {Note(220, 0, duration)};
  SplitNoteFragments(&Fragments().set, names.data(), static_cast<int32_t>(names.size()), &entries[0]);
  entries[0].endOfPhrase = true;
  return entries;
}

TEST(VoiceLines, PhraseEventsStretchTheNucleusAndCompressShortNotes) {
  const VoiceFragmentSet* set = &Fragments().set;
  struct Case {
    const char* name;
    int32_t gap, duration;
    std::vector<uint32_t> lengths;  // events, the closing silence included
    uint32_t silenceBefore;
    float ratio;
  };
  // "t a l": 90 + 180 + 70 nominal.
  const int32_t d1 = ToSynthesisMs(1000), d2 = ToSynthesisMs(170);
  const Case cases[] = {
      {"long note", 0, 1000, {90, static_cast<uint32_t>(d1 - 160), 70, 20}, 0, 1.0f},
      {"short note", 0, 170, {45, 90, static_cast<uint32_t>(d2 - 135), 20}, 0, d2 / 340.0f},
      // A 300-ms gap before the phrase: 20 ms stay as "Q", the rest is its silence before.
      {"after a rest", 300, 1000, {20, 90, static_cast<uint32_t>(d1 - 160), 70, 20},
       static_cast<uint32_t>(ToSynthesisMs(300) - 20), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SungNoteEntry> entries = Syllable({"t", "a", "l"}, c.gap, c.duration);
    std::vector<VoiceEvent> events;
    BuildPhraseEvents(set, &entries, 0, 0, true, &events);
    ASSERT_EQ(c.lengths.size(), events.size());
    for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(c.lengths[i], events[i].duration) << i;
    EXPECT_EQ(c.silenceBefore, events[0].silenceBefore);
    EXPECT_EQ(static_cast<int16_t>(events.size()), events[0].phraseEvents);
    const size_t t = c.gap > 0 ? 1 : 0;
    EXPECT_NEAR(c.ratio, events[t].timeRatio, 1e-3);
    EXPECT_EQ(1, events[t + 1].fromNote);
    EXPECT_EQ(0, events[t].fromNote);
    // "t/a" joins the consonant and the vowel.
    EXPECT_EQ(Fragments().Index("t/a"), events[t].transition);
    EXPECT_EQ(Fragments().Index("t/a"), events[t + 1].transition);
    EXPECT_EQ(Fragments().Index("Q"), events.back().fragment);
  }
}

// On a note too short for its consonants and vowel the consonants give up
// time first, each down to a floor, so the vowel keeps at least half the
// note (or its nominal share when that is more); a note too short for the
// floors, and a rest, scale everything alike.
TEST(VoiceLines, ConsonantsShrinkOnShortNotesAndTheVowelKeepsItsShare) {
  struct Case {
    const char* name;
    std::vector<int32_t> nominal;
    std::vector<bool> stretch;
    int32_t duration;
    bool proportional;
    std::vector<int32_t> lengths;
  };
  // t a l, s t a l and a s t, nominal ms as the fixture set gives them.
  const std::vector<int32_t> tal = {90, 180, 70}, stal = {120, 90, 180, 70}, ast = {180, 120, 90};
  const std::vector<bool> v2 = {false, true, false}, v3 = {false, false, true, false}, v1 = {true, false, false};
  const Case cases[] = {
      {"long note: consonants whole, the vowel stretched", tal, v2, 1000, false, {90, 840, 70}},
      {"vowel's own share above half: all alike", tal, v2, 170, false, {45, 90, 35}},
      // Half of 200 to the vowel; the 100 left to three consonants whose
      // floors (40, 30, 23) take 93; the other 7 shared by what is above them.
      {"cluster before the vowel", stal, v3, 200, false, {43, 32, 100, 25}},
      {"cluster after the vowel", ast, v1, 200, false, {100, 57, 43}},
      // Half of 160 is less than the floors: they are kept, the vowel gets
      // the other 67 (its nominal share would be 62).
      {"consonants at their floors", stal, v3, 160, false, {40, 30, 67, 23}},
      // The floors (93) would leave the vowel under its 46 % share of 120.
      {"too short for the floors", stal, v3, 120, false, {31, 23, 47, 19}},
      {"a rest scales everything", tal, v2, 1000, true, {265, 529, 206}},
      {"consonants alone keep their length", {120, 90}, {false, false}, 400, false, {120, 280}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> got = FitFragmentLengths(c.nominal, c.stretch, c.duration, c.proportional);
    EXPECT_EQ(c.lengths, got);
    int32_t sum = 0, nominal = 0, vowel = 0, vowelNominal = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      sum += got[k];
      nominal += c.nominal[k];
      if (c.stretch[k]) vowel += got[k], vowelNominal += c.nominal[k];
      EXPECT_GE(got[k], 1);
    }
    EXPECT_EQ(c.duration, sum) << "the fragments fill the note";
    if (!c.proportional && vowelNominal > 0) {
      EXPECT_GE(vowel + 1, static_cast<int64_t>(c.duration) * vowelNominal / nominal) << "the vowel's share";
    }
  }
}

// The event builder takes its lengths from the fit: "s t a l" on 160 ms.
TEST(VoiceLines, PhraseEventsFitAClusterOnAShortNote) {
  const int32_t d = ToSynthesisMs(160);
  ASSERT_EQ(160, d);
  std::vector<SungNoteEntry> entries = Syllable({"s", "t", "a", "l"}, 0, 160);
  std::vector<VoiceEvent> events;
  BuildPhraseEvents(&Fragments().set, &entries, 0, 0, true, &events);
  const std::vector<uint32_t> lengths = {40, 30, 67, 23, 20};
  ASSERT_EQ(lengths.size(), events.size());
  for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], events[i].duration) << i;
  EXPECT_NEAR(93.0f / 280.0f, events[0].timeRatio, 1e-4) << "transitions shorten with the consonants";
  EXPECT_EQ(1, events[2].fromNote);
}

TEST(VoiceLines, ThreeChoirVoicesForAChord) {
  std::vector<VoiceEvent> events(3);
  for (VoiceEvent& ev : events) ev.duration = 100, ev.fragment = 2;
  events[0].pitches = {Note(200, 0, 100, 1)};
  events[1].pitches = {Note(200, 100, 100, 3)};
  events[2].pitches = {Note(300, 200, 100, 1)};
  std::vector<std::vector<VoiceEvent>> voices = SpreadChoirVoices(events);
  ASSERT_EQ(3u, voices.size());
  for (int32_t v = 0; v < 3; v++) {
    SCOPED_TRACE(v);
    const PitchRecord& chord = voices[v][1].pitches[0];
    EXPECT_EQ(1, chord.count);
    EXPECT_FLOAT_EQ(200.0f * (v + 1), chord.frequency[0]);
    EXPECT_EQ(60 + v, chord.velocity[0][1]);
    // Outside the chord only the first voice sounds.
    EXPECT_EQ(v == 0 ? 1 : 0, voices[v][0].pitches[0].count);
    EXPECT_EQ(v == 0 ? 1 : 0, voices[v][2].pitches[0].count);
  }
  EXPECT_TRUE(voices[1][1].firstOfPassage);
  EXPECT_TRUE(voices[1][1].lastOfPassage);
  EXPECT_FALSE(voices[0][1].firstOfPassage);
  EXPECT_TRUE(voices[0][0].firstOfPassage);
  EXPECT_TRUE(voices[0][2].lastOfPassage);
  // Inside an event, a voice's silent record takes the first voice's
  // frequency when another of its records sounds.
  std::vector<VoiceEvent> mixed(2);
  mixed[0].pitches = {Note(200, 0, 100, 1)};
  mixed[1].pitches = {Note(250, 100, 50, 2), Note(300, 150, 50, 1)};
  const std::vector<std::vector<VoiceEvent>> spread = SpreadChoirVoices(mixed);
  ASSERT_EQ(2u, spread.size());
  EXPECT_EQ(0, spread[1][1].pitches[1].count);
  EXPECT_FLOAT_EQ(250.0f, spread[1][1].pitches[1].frequency[0]);
  EXPECT_FLOAT_EQ(500.0f, spread[1][1].pitches[0].frequency[0]);
  // A single line stays one voice.
  events[1].pitches = {Note(200, 100, 100, 1)};
  EXPECT_EQ(1u, SpreadChoirVoices(events).size());
}

}  // namespace
