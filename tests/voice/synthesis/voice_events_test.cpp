// Voice event synthesis: the track transitions, the pitch cursor, the call
// spans and the singing formant; then whole lines of the shipped fragment
// table (its parametric fragments, and for the scale its spectral ones too)
// rendered and measured: pitch, onsets, silent rests, chords and
// repeatability; one vowel on both paths: its level, its velocity and its
// vibrato.
#include "voice/synthesis/voice_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/singing/formant_test_support.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/shipped_fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/presets/voice_parameters.h"
#include "voice/presets/voice_record.h"
#include "voice/synthesis/sung_vowel_support.h"
#include "voice/voice_init.h"

namespace {

TEST(VoiceEvents, CallSpans) {
  struct Case {
    int32_t total;
    std::vector<int32_t> spans;
  };
  const Case cases[] = {{100, {46, 46, 8}}, {46, {46}}, {47, {46, 1}}, {93, {46, 46, 1}}, {1, {1}}};
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    for (int32_t done = 0; done < c.total;) {
      const int32_t n = VoiceCallSpan(done, c.total);
      ASSERT_GT(n, 0);
      got.push_back(n);
      done += n;
    }
    EXPECT_EQ(c.spans, got) << c.total;
  }
  EXPECT_EQ(0, VoiceCallSpan(100, 100));
}

TEST(VoiceEvents, VelocityAcrossARecord) {
  PitchRecord records[2] = {};
  records[0].count = 1;
  records[0].frequency[0] = 220.0f;
  records[0].duration = 100;
  records[0].velocity[0][0] = 40, records[0].velocity[0][1] = 80, records[0].velocity[0][2] = 40;
  records[1] = records[0];
  records[1].frequency[0] = 330.0f;
  records[1].duration = 0;
  records[1].carried16 = 7;
  PitchCursor cursor{records, 2, 0, -1, 0};
  const struct {
    int32_t ms;
    float velocity, frequency;
  } cases[] = {{0, 40, 220}, {25, 60, 220}, {50, 80, 220}, {75, 60, 220}, {100, 40, 330}};
  for (const auto& c : cases) {
    cursor.ms = c.ms;
    PitchSample s;
    PitchAt(&cursor, &s);
    EXPECT_NEAR(c.velocity, s.velocity, 0.5f) << c.ms;
    EXPECT_FLOAT_EQ(c.frequency, s.frequency) << c.ms;
  }
  PitchCursor none{nullptr, 0, 0, -1, 0};
  PitchSample s;
  EXPECT_EQ(0, PitchAt(&none, &s));
  EXPECT_EQ(-1, s.carried16);
  EXPECT_EQ(0.0f, s.velocity);
}

TEST(VoiceEvents, TrackValues) {
  struct Case {
    const char* name;
    TrackTransitionSide start, end;
    float n, t, value;
  };
  const Case cases[] = {
      {"start target", {0, 20}, {0, 20}, 100, 0, 0},
      {"ramp in", {0, 20}, {0, 20}, 100, 10, 50},
      {"nominal", {0, 20}, {0, 20}, 100, 50, 100},
      {"ramp out", {0, 20}, {0, 20}, 100, 90, 50},
      {"no transitions", {7, 0}, {9, 0}, 100, 50, 100},
      // 60 + 60 on 100 ms: the ramps cross at 50 ms, 100 x 50 / 60 up.
      {"crossing", {0, 60}, {0, 60}, 100, 50, 100.0f * 50 / 60},
      {"crossing, before", {0, 60}, {0, 60}, 100, 30, 50},
      {"crossing, after", {0, 60}, {0, 60}, 100, 70, 50},
      // Parallel ramps never cross: one line from the start to the end target.
      {"no crossing", {0, 80}, {200, 80}, 100, 25, 50},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.value, TrackValueAt(c.start, c.end, c.t, c.n, 100), 1e-3) << c.name;
}

// Each of the 22 tracks lands in its frame field: bandwidths in both
// branches, the levels 14 dB up, AV in both voicings, RL as the flutter
// depth; F0 waits for the pitch and the gains are left to the caller.
TEST(VoiceEvents, FrameFromTracks) {
  float tracks[kFragmentTrackCount];
  for (int32_t k = 0; k < kFragmentTrackCount; ++k) tracks[k] = 100.0f + 10.0f * k;  // all distinct
  tracks[kPrmRL] = 2.5f;
  FormantFrame f{};
  f.EndGain = 55.0f, f.StartGain = 54.0f;
  FrameFromTracks(tracks, &f);
  struct Field {
    const char* name;
    double got, want;
  };
  const Field fields[] = {
      {"F1", double(f.F1), tracks[kPrmF1]},       {"F6", double(f.F6), tracks[kPrmF6]},
      {"B1", double(f.B1), tracks[kPrmB1]},       {"B1p", double(f.B1p), tracks[kPrmB1]},
      {"B4", double(f.B4), tracks[kPrmB4]},       {"B6p", double(f.B6p), tracks[kPrmB6]},
      {"A1", double(f.A1), tracks[kPrmA1] + 14},  {"A3", double(f.A3), tracks[kPrmA3] + 14},
      {"A6", double(f.A6), tracks[kPrmA6] + 14},  {"AV", double(f.AV), tracks[kPrmAV]},
      {"AVS", double(f.AVS), tracks[kPrmAV]},     {"AH", double(f.AH), tracks[kPrmASP]},
      {"AF", double(f.AF), tracks[kPrmAF]},       {"flutter depth", f.ModulationDepth, 2.5},
      {"F0", double(f.F0), 13000},                {"end gain", f.EndGain, 55},
      {"start gain", f.StartGain, 54},
  };
  for (const Field& x : fields) EXPECT_EQ(x.want, x.got) << x.name;
}

VoiceFragment Parametric(const char* name, float val) {
  VoiceFragment f{};
  ClearVoiceFragment(&f);
  std::strncpy(f.name, name, kFragmentIdSize - 1);
  f.parametric = 1;
  for (FragmentTrack& t : f.variant.parametric.tracks) {
    t.Val = val;
    t.RaAv = 25, t.OfDe = 1, t.DurTAv = 3, t.DutTDeb = 4;
    t.RaAp = 50, t.OfFi = 2, t.DurTFi = 5, t.DurTAp = 6;
  }
  return f;
}

TEST(VoiceEvents, ParameterTransitions) {
  VoiceFragment l = Parametric("a", 100), o = Parametric("e", 200);
  struct Case {
    int32_t mode;
    float ratio;
    int32_t hold;
    float length, target;
  };
  const Case cases[] = {
      {0, 1.0f, 0, 30, 126},   // DurTAv x 10, 75 % of 100 + 25 % of 200 + 1
      {0, 1.0f, 12, 12, 126},  // the next event's hold
      {1, 1.0f, 0, 40, 126},
      {2, 1.0f, 0, 50, 152},
      {3, 1.0f, 0, 60, 152},
      {1, 0.5f, 0, 30, 126},    // 1 - 0.5^2
      {1, 0.01f, 0, 6, 126},    // at least 0.15 of the time
  };
  for (const Case& c : cases) {
    TrackTransitionSide side[kFragmentTrackCount] = {};
    SetParameterTransitions(&l, &o, c.mode, side, c.ratio, c.hold);
    EXPECT_NEAR(c.length, side[kPrmF2].length, 1e-3) << c.mode << " " << c.ratio;
    EXPECT_NEAR(c.target, side[kPrmF2].target, 1e-3) << c.mode << " " << c.ratio;
  }
  // A length of 0 keeps the leading value; a spectral fragment sets nothing.
  for (FragmentTrack& t : l.variant.parametric.tracks) t.DutTDeb = 0;
  TrackTransitionSide side[kFragmentTrackCount] = {};
  SetParameterTransitions(&l, &o, 1, side, 1.0f, 0);
  EXPECT_EQ(100.0f, side[kPrmA1].target);
  o.parametric = 0;
  TrackTransitionSide untouched[kFragmentTrackCount] = {};
  SetParameterTransitions(&l, &o, 2, untouched, 1.0f, 0);
  EXPECT_EQ(0.0f, untouched[0].length);
  EXPECT_EQ(0.0f, untouched[0].target);
}

TEST(VoiceEvents, SingingFormantRise) {
  VoiceParameters voice{};
  voice.SingingFormantDureeMontee = 20;  // full effect 200 ms after the pitch changed
  voice.SingingFormantSharpness = 25;
  voice.SingingFormantPower = 40;  // P = 70 dB
  struct Case {
    float ms, bandwidth, level;
  };
  const Case cases[] = {{0, 200, 40}, {100, 200 / 1.5f, 70 - 30 / 1.5f}, {200, 100, 55}, {400, 100, 55}};
  for (const Case& c : cases) {
    float tracks[kFragmentTrackCount] = {};
    tracks[kPrmF1] = 500, tracks[kPrmB1] = 200, tracks[kPrmA1] = 40;  // below 2000 Hz: untouched
    tracks[kPrmF3] = 2500, tracks[kPrmB3] = 200, tracks[kPrmA3] = 40;
    ApplySingingFormant(&voice, c.ms, tracks);
    EXPECT_NEAR(c.bandwidth, tracks[kPrmB3], 1e-3) << c.ms;
    EXPECT_NEAR(c.level, tracks[kPrmA3], 1e-3) << c.ms;
    EXPECT_EQ(200, tracks[kPrmB1]);
    EXPECT_EQ(40, tracks[kPrmA1]);
  }
  // A negative sharpness widens instead.
  voice.SingingFormantSharpness = -25;
  float tracks[kFragmentTrackCount] = {};
  tracks[kPrmF4] = 3300, tracks[kPrmB4] = 100;
  ApplySingingFormant(&voice, 200, tracks);
  EXPECT_NEAR(300, tracks[kPrmB4], 1e-3);
}

// The shipped fragment table's parametric fragments, or its spectral ones
// (with the parametric consonants they come with), as a set.
template <bool Parametric>
class SungLinesOn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<FragmentTableRow> rows;
    std::string error;
    ASSERT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
    built = new std::vector<BuiltFragment>(BuildFragmentRecords(rows, Parametric));
  }
  static void TearDownTestSuite() {
    FreeBuiltFragments(built);
    delete built;
  }
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
    GetVoiceParameters(&voice);
    voice.fragments = nullptr;
    InitAdditiveTables();
    FormantSynthSeed() = 1;
    SungFrameSeed() = 1;
    set.records = NewHandleClearTagged(0, kFragmentSetTag);
    for (const BuiltFragment& b : *built) ASSERT_TRUE(AppendFragmentCopy(&b.record, set.records));
    SortFragmentSet(&set);
  }
  void TearDown() override { FreeFragmentSet(&set); }

  struct Sung {
    std::vector<const char*> fragments;
    int32_t pitch;  // MIDI; -1 a rest
    int32_t start, duration;  // real ms
    int16_t chord = 1;
  };
  // Note entries as the phonetizer would leave them, timed and split.
  std::vector<std::vector<VoiceEvent>> Line(const std::vector<Sung>& notes) {
    std::vector<SungNoteEntry> entries;
    for (const Sung& s : notes) {
      entries.emplace_back();
      entries.back().scoreStart = s.start;
      entries.back().phonemes[0] = 'x';  // the split reads the fragment names given
      PitchRecord r{};
      r.count = s.pitch < 0 ? 0 : s.chord;
      for (int32_t v = 0; v < s.chord; v++) {
        r.frequency[v] = NoteFrequency(s.pitch + 4 * v, 0, 0);
        r.velocity[v][0] = r.velocity[v][1] = r.velocity[v][2] = 90;
      }
      r.start = s.start;
      r.duration = s.duration;
      AddPitchRecord(&entries, r);
      if (s.pitch < 0) MarkEndOfPhrase(&entries);
    }
    MarkEndOfPhrase(&entries);
    TimeNoteEntries(&entries);
    for (size_t i = 0; i < entries.size(); i++) {
      const std::vector<const char*>& names = notes[i].fragments;
      SplitNoteFragments(&set, names.data(), static_cast<int32_t>(names.size()), &entries[i]);
    }
    std::vector<VoiceEvent> events;
    BuildLineEvents(&set, &entries, &events);
    return SpreadChoirVoices(events);
  }
  std::vector<int16_t> Render(const std::vector<std::vector<VoiceEvent>>& voices) {
    std::vector<int16_t> out;
    for (size_t v = 0; v < voices.size(); v++) RenderChoirVoice(&set, &voice, voices[v], v == 0, &out);
    return out;
  }
  static size_t At(int32_t realMs) { return static_cast<size_t>(realMs) * 44100 / 1000; }

  // C3 to C5 in 1-s notes of "a", with the voice's own vibrato from 370 ms:
  // the mean pitch of each note's middle half within 5 cents of the note.
  void ExpectScaleInTune() {
    const int32_t scale[] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72};
    std::vector<Sung> notes;
    for (int32_t i = 0; i < 15; i++) notes.push_back({{"a"}, scale[i], 1000 * i, 1000});
    const std::vector<int16_t> out = Render(Line(notes));
    ASSERT_GE(out.size(), At(15000));
    for (int32_t i = 0; i < 15; i++) {
      SCOPED_TRACE(scale[i]);
      const double hz = NoteFrequency(scale[i], 0, 0);
      double cents = 0;
      int32_t counted = 0;
      for (int32_t ms = 250; ms + 40 <= 750; ms += 20) {
        const double f = MeasurePitch(out, At(1000 * i + ms), 1323);
        if (f <= 0) continue;
        cents += CentsBetween(f, hz);
        counted++;
      }
      ASSERT_GT(counted, 15);
      EXPECT_NEAR(0.0, cents / counted, 5.0);
    }
  }

  static inline std::vector<BuiltFragment>* built = nullptr;
  VoiceParameters voice{};
  VoiceFragmentSet set{1, nullptr};
};
using SungLines = SungLinesOn<true>;
using SpectralSungLines = SungLinesOn<false>;

TEST_F(SungLines, ScaleInTune) { ExpectScaleInTune(); }
TEST_F(SpectralSungLines, ScaleInTune) { ExpectScaleInTune(); }

TEST_F(SungLines, OnsetsOnTheBeatAndSilentRests) {
  // "ta", a 600-ms rest, "sa", "la": the consonants sound ahead of the note.
  const std::vector<Sung> notes = {{{"t", "a"}, 57, 200, 500},
                                   {{"Q"}, -1, 700, 600},
                                   {{"s", "a"}, 60, 1300, 500},
                                   {{"l", "a"}, 62, 1800, 500}};
  const std::vector<std::vector<VoiceEvent>> voices = Line(notes);
  const std::vector<int16_t> out = Render(voices);
  ASSERT_GE(out.size(), At(2300));
  // Each vowel (the nucleus, its length taken from the note) starts within
  // 30 ms of its note, counted in the samples the renderer writes.
  std::vector<double> onsets;
  size_t samples = 0;
  int32_t lastEntry = -1;
  for (const VoiceEvent& ev : voices[0]) {
    samples += static_cast<size_t>(ev.silenceBefore) * 44;
    if (ev.fromNote && ev.entry != lastEntry && ev.pitches[0].frequency[0] > 100.0f) {
      onsets.push_back(samples / 44.1);
      lastEntry = ev.entry;
    }
    samples += static_cast<size_t>(ev.duration) * 44;
  }
  EXPECT_EQ(samples, out.size());
  const double starts[] = {200, 1300, 1800};
  ASSERT_EQ(3u, onsets.size());
  for (int32_t i = 0; i < 3; i++) EXPECT_NEAR(starts[i], onsets[i], 30.0) << i;
  // The consonant before the first vowel sounds ahead of it, and the vowel is voiced.
  EXPECT_GT(RmsDb(out, At(140), At(190)), -60.0);
  EXPECT_GT(MeasurePitch(out, At(300), 1323), 0.0);
  // Inside the rest, away from its edges, nothing sounds.
  EXPECT_LT(RmsDb(out, At(800), At(1100)), -60.0);
  EXPECT_LT(RmsDb(out, At(0), At(100)), -60.0);
}

TEST_F(SungLines, ThreeVoicesForAChordAndRepeatableRenders) {
  const std::vector<Sung> notes = {{{"a"}, 48, 0, 800, 3}, {{"e"}, 50, 800, 800, 1}};
  const std::vector<std::vector<VoiceEvent>> voices = Line(notes);
  ASSERT_EQ(3u, voices.size());
  FormantSynthSeed() = 1;
  SungFrameSeed() = 1;
  const std::vector<int16_t> first = Render(voices);
  FormantSynthSeed() = 1;
  SungFrameSeed() = 1;
  const std::vector<int16_t> second = Render(voices);
  EXPECT_EQ(first, second);
  // The chord's three voices against the first alone: louder, and the lone
  // second note the same in both.
  FormantSynthSeed() = 1;
  SungFrameSeed() = 1;
  std::vector<int16_t> alone;
  RenderChoirVoice(&set, &voice, voices[0], true, &alone);
  EXPECT_GT(RmsDb(first, At(200), At(600)), RmsDb(alone, At(200), At(600)) + 2.0);
  const double loneNote = MeasurePitch(first, At(1200), 1323);
  EXPECT_NEAR(0.0, CentsBetween(loneNote, NoteFrequency(50, 0, 0)), 30.0);
}

TEST_F(SungLines, ANoteWhosePhonemesNoFragmentSingsKeepsItsTime) {
  // The middle note's phonemes name no fragment: it is held silent, and the
  // note after it is still sung on its beat, not one note early.
  const std::vector<Sung> notes = {{{"l", "a"}, 57, 200, 500}, {{}, 59, 700, 500}, {{"l", "a"}, 60, 1200, 500}};
  const std::vector<std::vector<VoiceEvent>> voices = Line(notes);
  const std::vector<int16_t> out = Render(voices);
  std::vector<double> onsets;
  size_t samples = 0;
  int32_t lastEntry = -1;
  for (const VoiceEvent& ev : voices[0]) {
    samples += static_cast<size_t>(ev.silenceBefore) * 44;
    if (ev.fromNote && ev.entry != lastEntry && std::strcmp(FragmentAt(&set, ev.fragment)->name, "a") == 0) {
      onsets.push_back(samples / 44.1);
      lastEntry = ev.entry;
    }
    samples += static_cast<size_t>(ev.duration) * 44;
  }
  EXPECT_EQ(samples, out.size());
  ASSERT_EQ(2u, onsets.size());
  EXPECT_NEAR(200.0, onsets[0], 30.0);
  EXPECT_NEAR(1200.0, onsets[1], 30.0);
  EXPECT_LT(RmsDb(out, At(800), At(1100)), -60.0);
}

// Each English vowel of the shipped table sung 1 s on A3 and on C4 through
// the whole event synthesis, once from the spectral fragments and once from
// the parametric-only file: the same vowel on the same note as loud on both
// paths (the spectral powers calibrated on these vowels: on average within
// 1 dB, each within 3 dB). Given the envelope's level as a fraction, the
// spectral path was 35 dB down.
TEST(SungVowels, BothPathsSingAVowelAsLoud) {
  std::vector<FragmentTableRow> rows;
  std::string error;
  ASSERT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
  struct Vowel {
    std::string name;
  };
  // The English vowels: the table's first rows of kind 0, up to the schwa.
  std::vector<Vowel> vowels;
  for (const FragmentTableRow& r : rows) {
    if (r.kind != 0) continue;
    vowels.push_back({r.name});
    if (r.name == "@") break;
  }
  ASSERT_EQ(11u, vowels.size());
  InitVoiceLayer();
  ResetVoiceParameters();
  VoiceParameters voice{};
  GetVoiceParameters(&voice);
  voice.fragments = nullptr;
  InitAdditiveTables();
  double levelGap = 0, meanGap = 0;
  std::vector<double> levels[2];
  for (int32_t path = 0; path < 2; path++) {
    const bool parametric = path == 1;
    std::vector<BuiltFragment> built = BuildFragmentRecords(rows, parametric);
    VoiceFragmentSet set{1, NewHandleClearTagged(0, kFragmentSetTag)};
    for (const BuiltFragment& b : built) ASSERT_TRUE(AppendFragmentCopy(&b.record, set.records));
    SortFragmentSet(&set);
    for (int32_t pitch : {57, 60}) {
      for (const Vowel& v : vowels) {
        SCOPED_TRACE(testing::Message() << v.name << (parametric ? " parametric" : " spectral") << " on " << pitch);
        const int32_t index = FindFragmentIndex(&set, v.name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_EQ(parametric ? 1 : 0, FragmentAt(&set, index)->parametric);
        const std::vector<int16_t> out = SingVowelForASecond(&set, &voice, v.name.c_str(), pitch);
        ASSERT_GE(out.size(), 44100u * 9 / 10);
        levels[path].push_back(RmsDb(out, 44100 * 3 / 10, 44100 * 8 / 10));
      }
    }
    FreeFragmentSet(&set);
    FreeBuiltFragments(&built);
  }
  ASSERT_EQ(2 * 2 * vowels.size(), levels[0].size() + levels[1].size());
  for (size_t i = 0; i < levels[0].size(); i++) {
    EXPECT_NEAR(levels[0][i], levels[1][i], 3.0) << i;
    EXPECT_GT(levels[0][i], -30.0) << i;
    levelGap = std::max(levelGap, std::abs(levels[0][i] - levels[1][i]));
    meanGap += (levels[0][i] - levels[1][i]) / static_cast<double>(levels[0].size());
  }
  EXPECT_NEAR(0.0, meanGap, 1.0);
  std::printf("spectral minus parametric level: mean %.2f dB, largest %.2f dB\n", meanGap, levelGap);
}

// A pitch track's vibrato, in cents from a note, sampled every hopMs: its
// mean, its swing (peak to peak of the sine of the same power) and its rate
// (where its periodogram peaks between 3 and 10 Hz).
struct Vibrato {
  double mean, swing, rate;
};
Vibrato VibratoOf(const std::vector<double>& cents, double hopMs) {
  Vibrato v{0.0, 0.0, 0.0};
  for (double c : cents) v.mean += c / static_cast<double>(cents.size());
  double power = 0.0;
  for (double c : cents) power += (c - v.mean) * (c - v.mean) / static_cast<double>(cents.size());
  v.swing = 2.0 * std::sqrt(2.0 * power);
  double best = -1.0;
  for (double hz = 3.0; hz <= 10.0; hz += 0.01) {
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < cents.size(); k++) {
      const double phase = 2.0 * M_PI * hz * static_cast<double>(k) * hopMs / 1000.0;
      re += (cents[k] - v.mean) * std::cos(phase);
      im += (cents[k] - v.mean) * std::sin(phase);
    }
    if (re * re + im * im > best) best = re * re + im * im, v.rate = hz;
  }
  return v;
}

// One vowel held on one note through the whole event synthesis, from the
// shipped table's spectral fragments or from its parametric-only twin.
class SungPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<FragmentTableRow> rows;
    std::string error;
    ASSERT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
    for (int32_t path = 0; path < 2; path++) built[path] = new std::vector<BuiltFragment>(BuildFragmentRecords(rows, path == 1));
  }
  static void TearDownTestSuite() {
    for (std::vector<BuiltFragment>*& b : built) FreeBuiltFragments(b), delete b, b = nullptr;
  }
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
    GetVoiceParameters(&voice);
    voice.fragments = nullptr;
    InitAdditiveTables();
    for (int32_t path = 0; path < 2; path++) {
      sets[path].records = NewHandleClearTagged(0, kFragmentSetTag);
      for (const BuiltFragment& b : *built[path]) ASSERT_TRUE(AppendFragmentCopy(&b.record, sets[path].records));
      SortFragmentSet(&sets[path]);
    }
  }
  void TearDown() override {
    for (VoiceFragmentSet& s : sets) FreeFragmentSet(&s);
  }
  std::vector<VoiceEvent> Events(int32_t path, std::vector<const char*> names, int32_t pitch, int32_t ms,
                                 uint8_t velocity) {
    return OneNoteEvents(&sets[path], std::move(names), pitch, ms, velocity);
  }
  std::vector<int16_t> Sing(int32_t path, const char* name, int32_t pitch, int32_t ms, uint8_t velocity) {
    FormantSynthSeed() = 1;
    SungFrameSeed() = 1;
    std::vector<int16_t> out;
    RenderChoirVoice(&sets[path], &voice, Events(path, {name}, pitch, ms, velocity), true, &out);
    return out;
  }
  // As Sing, call by call, keeping each millisecond's frame F0 (0 in
  // silences) beside the samples: 44 of them a millisecond.
  std::vector<int16_t> SingTraced(int32_t path, const char* name, int32_t pitch, int32_t ms,
                                  std::vector<int32_t>* frameF0) {
    FormantSynthSeed() = 1;
    SungFrameSeed() = 1;
    const std::vector<VoiceEvent> events = Events(path, {name}, pitch, ms, 90);
    ChoirVoice* st = new ChoirVoice;
    StartChoirVoice(st, &voice, &events);
    st->pitchTrace = frameF0;
    std::vector<int16_t> out, block(kMaxVoiceCallMs * kSynthesisSamplesPerMs);
    for (int32_t i = 0; i < static_cast<int32_t>(events.size()); i++) {
      const size_t silence = events[static_cast<size_t>(i)].silenceBefore;
      out.insert(out.end(), silence * kSynthesisSamplesPerMs, int16_t{0});
      frameF0->insert(frameF0->end(), silence, 0);
      int32_t n;
      do {
        n = SynthesizeVoiceEvent(&sets[path], st, true, i, block.data());
        out.insert(out.end(), block.begin(), block.begin() + std::max(n, 0));
      } while (n > 0 && st->current == i);
    }
    delete st;
    return out;
  }
  static size_t At(int32_t realMs) { return static_cast<size_t>(realMs) * 44100 / 1000; }

  static inline std::vector<BuiltFragment>* built[2] = {nullptr, nullptr};
  VoiceParameters voice{};
  VoiceFragmentSet sets[2] = {{1, nullptr}, {1, nullptr}};  // spectral, parametric
};

// The velocity reaches the level once, through the envelope's range share,
// on both paths alike: a note at velocity 127 and at 50 differs by the same
// few dB from the spectral and from the parametric fragments. Counted again
// as the modulation's volume, the parametric note at 50 was 8 dB further down.
TEST_F(SungPaths, BothPathsTakeTheVelocityAlike) {
  for (int32_t pitch : {57, 64}) {
    double drop[2];
    for (int32_t path = 0; path < 2; path++) {
      const std::vector<int16_t> loud = Sing(path, "a", pitch, 1000, 127);
      const std::vector<int16_t> soft = Sing(path, "a", pitch, 1000, 50);
      ASSERT_GE(std::min(loud.size(), soft.size()), At(900));
      drop[path] = RmsDb(loud, At(300), At(800)) - RmsDb(soft, At(300), At(800));
    }
    // The envelope's sustain at 50 of 127 is 1 - 0.16 x 0.61 of its level at 127.
    const double envelope = -20.0 * std::log10(1.0 - voice.RangeVelociteNotes / 100.0 * (1.0 - 50.0 / 127.0));
    std::printf("%d: velocity 127 over 50 %.2f dB spectral, %.2f dB parametric, envelope %.2f dB\n", pitch, drop[0],
                drop[1], envelope);
    EXPECT_NEAR(drop[0], drop[1], 1.0) << pitch;
    EXPECT_NEAR(envelope, drop[1], 1.0) << pitch;
    EXPECT_GT(drop[0], 0.3) << pitch;
  }
}

// A 1-s "a" with the default voice sings the frame's pitch on both paths:
// the pitch heard, tracked over 30-ms stretches, keeps to the note on
// average, and swings as far and as fast as the frame's F0 over the same
// stretches. Given the note's own frequency, the partial bank sang a
// 1.2-cent swing where the frame's is over 100.
TEST_F(SungPaths, BothPathsSingTheFramesVibrato) {
  constexpr int32_t kHopMs = 5, kStretchMs = 30;
  for (int32_t pitch : {48, 57, 64}) {
    const double hz = NoteFrequency(pitch, 0, 0);
    for (int32_t path = 0; path < 2; path++) {
      SCOPED_TRACE(testing::Message() << pitch << (path == 1 ? " parametric" : " spectral"));
      std::vector<int32_t> frameF0;
      const std::vector<int16_t> out = SingTraced(path, "a", pitch, 1000, &frameF0);
      ASSERT_EQ(out.size(), frameF0.size() * kSynthesisSamplesPerMs);
      ASSERT_GE(frameF0.size(), 950u);
      // From where the vibrato has begun (370 ms) to before the release.
      std::vector<double> heard, framed;
      for (int32_t ms = 400; ms + kStretchMs <= 900; ms += kHopMs) {
        const double f = MeasurePitch(out, static_cast<size_t>(ms) * kSynthesisSamplesPerMs,
                                      static_cast<size_t>(kStretchMs) * kSynthesisSamplesPerMs);
        ASSERT_GT(f, 0.0) << ms;
        heard.push_back(CentsBetween(f, hz));
        double cents = 0.0;
        for (int32_t m = ms; m < ms + kStretchMs; m++) cents += CentsBetween(frameF0[static_cast<size_t>(m)] / 100.0, hz);
        framed.push_back(cents / kStretchMs);
      }
      const Vibrato sung = VibratoOf(heard, kHopMs), frame = VibratoOf(framed, kHopMs);
      std::printf("%d %s: heard mean %+.1f cents, swing %.1f cents at %.2f Hz; frame mean %+.1f, swing %.1f cents at %.2f Hz\n",
                  pitch, path == 1 ? "parametric" : "spectral", sung.mean, sung.swing, sung.rate, frame.mean, frame.swing,
                  frame.rate);
      EXPECT_GT(frame.swing, 30.0);  // the voice's vibrato is in the frame
      EXPECT_NEAR(0.0, sung.mean, 5.0);
      EXPECT_NEAR(frame.swing, sung.swing, 0.15 * frame.swing);
      EXPECT_NEAR(frame.rate, sung.rate, 0.3);
    }
  }
}

// A millisecond between two spectral fragments takes no formants from the
// parametric frame before it: the frame is cleared, and the modulation
// fills only the pitch and the levels.
TEST_F(SungPaths, TwoSpectralFragmentsClearTheFrame) {
  const std::vector<VoiceEvent> events = Events(0, {"a", "i"}, 57, 400, 90);
  ChoirVoice* st = new ChoirVoice;
  StartChoirVoice(st, &voice, &events);
  std::vector<int16_t> block(kMaxVoiceCallMs * kSynthesisSamplesPerMs);
  int32_t index = -1;
  for (size_t i = 0; i + 1 < events.size() && index < 0; i++)
    if (!FragmentAt(&sets[0], events[i].fragment)->parametric && !FragmentAt(&sets[0], events[i + 1].fragment)->parametric)
      index = static_cast<int32_t>(i);
  ASSERT_GE(index, 0);
  st->frame.F1 = 500, st->frame.F2 = 1500, st->frame.AV = 60, st->frame.A1 = 74;
  ASSERT_GT(SynthesizeVoiceEvent(&sets[0], st, true, index, block.data()), 0);
  EXPECT_EQ(0, st->frame.F1);
  EXPECT_EQ(0, st->frame.F2);
  EXPECT_EQ(0, st->frame.A1);
  EXPECT_GT(st->frame.F0, 0);
  EXPECT_EQ(st->lastEndGain, st->frame.EndGain);
  delete st;
}

}  // namespace
