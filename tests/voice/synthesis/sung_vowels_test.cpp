// The vowels of the shipped fragment table sung through the whole event
// synthesis, measured by an all-pole model of their harmonics: first the
// measurement itself on signals of known formants, then both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/singing/formant_test_support.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/shipped_fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/presets/voice_parameters.h"
#include "voice/presets/voice_record.h"
#include "voice/synthesis/additive_synthesis.h"
#include "voice/synthesis/sung_note_frames.h"
#include "voice/synthesis/sung_vowel_support.h"
#include "voice/synthesis/voice_events.h"
#include "voice/voice_init.h"

namespace {

std::vector<FragmentTableRow> TableRows() {
  std::vector<FragmentTableRow> rows;
  std::string error;
  EXPECT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
  return rows;
}

std::vector<FragmentTableRow> TableVowels() {
  std::vector<FragmentTableRow> rows, vowels;
  std::string error;
  EXPECT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
  for (const FragmentTableRow& r : rows)
    if (r.kind == 0) vowels.push_back(r);
  return vowels;
}

// A band-limited impulse train at f0 through the row's six resonators.
std::vector<int16_t> ImpulseTrainThrough(const FragmentTableRow& row, double f0, double seconds) {
  const size_t n = static_cast<size_t>(seconds * 44100);
  std::vector<double> x(n, 0.0);
  const int32_t harmonics = static_cast<int32_t>(20000.0 / f0);
  for (size_t i = 0; i < n; ++i) {
    const double theta = 2.0 * M_PI * f0 * static_cast<double>(i) / 44100.0;
    const double sr = std::cos(theta), si = std::sin(theta);
    double zr = sr, zi = si;
    for (int32_t m = 1; m <= harmonics; ++m) {
      x[i] += zr;
      const double r = zr * sr - zi * si;
      zi = zr * si + zi * sr;
      zr = r;
    }
  }
  for (int32_t k = 0; k < 6; ++k) {
    const double r = std::exp(-M_PI * row.B[k] / 44100.0);
    const double c = -r * r, b = 2.0 * r * std::cos(2.0 * M_PI * row.F[k] / 44100.0), a = 1.0 - b - c;
    double y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = a * v + b * y1 + c * y2;
      y2 = y1, y1 = y, v = y;
    }
  }
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::lround(x[i] * 20000.0 / peak));
  return out;
}


// The measurement finds the formants of an impulse train through the
// table's resonators at the two pitches within 3 %, where plain LPC of the
// waveform locked onto harmonics.
TEST(HarmonicFormants, FindTheResonatorsOfAnImpulseTrain) {
  for (double f0 : {220.0, 261.63}) {
    for (const FragmentTableRow& v : TableVowels()) {
      SCOPED_TRACE(testing::Message() << v.name << " at " << f0 << " Hz");
      const std::vector<int16_t> s = ImpulseTrainThrough(v, f0, 0.4);
      const MeasuredFormants m = MeasureHarmonicFormants(s, 4410, 17640, f0);
      EXPECT_NEAR(v.F[0], m.F1, 0.03 * v.F[0]);
      EXPECT_NEAR(v.F[1], m.F2, 0.03 * v.F[1]);
    }
  }
}

// A table vowel on the cascade alone, as a parametric fragment gives it but
// with the row's exact formants and no parallel branch.
FormantFrame CascadeFrame(const FragmentTableRow& row, double f0) {
  FormantFrame f{};
  f.F0 = static_cast<int32_t>(std::lround(f0 * 100.0));
  f.AV = 60;
  int32_t* F[6] = {&f.F1, &f.F2, &f.F3, &f.F4, &f.F5, &f.F6};
  int32_t* B[6] = {&f.B1, &f.B2, &f.B3, &f.B4, &f.B5, &f.B6};
  for (int32_t k = 0; k < 6; ++k) *F[k] = static_cast<int32_t>(row.F[k]), *B[k] = static_cast<int32_t>(row.B[k]);
  f.EndGain = f.StartGain = 60.0f;
  return f;
}

// Behind the synthesizer's glottal pulse (open ratio 90: the first harmonic
// far above the rest, dips near 8 and 17 times f0) the measurement finds the
// cascade's formants within 3 % once the pulse's own harmonics are divided
// out; without that its F1 falls up to a third low.
TEST(HarmonicFormants, FindTheCascadeBehindTheGlottalPulse) {
  HarmonicAnalysis known;
  known.sourceOpenRatio = 90.0f;
  for (double f0 : {220.0, 261.63}) {
    for (const FragmentTableRow& v : TableVowels()) {
      SCOPED_TRACE(testing::Message() << v.name << " at " << f0 << " Hz");
      StartTestFormantLine(1, 30, 90.0f);
      const std::vector<int16_t> s = RenderFrames(CascadeFrame(v, f0), 400);
      const MeasuredFormants m = MeasureHarmonicFormants(s, 4410, 17640, f0, known);
      EXPECT_NEAR(v.F[0], m.F1, 0.03 * v.F[0]);
      EXPECT_NEAR(v.F[1], m.F2, 0.03 * v.F[1]);
      const MeasuredFormants plain = MeasureHarmonicFormants(s, 4410, 17640, f0);
      std::printf("%-3s %.0f  F1 %4.0f: %4.0f, plain %4.0f  F2 %4.0f: %4.0f, plain %4.0f\n", v.name.c_str(), f0, v.F[0],
                  m.F1, plain.F1, v.F[1], m.F2, plain.F2);
    }
  }
}

// The vowels each language sings alone: the kind-0 fragments its phoneme
// file gives a phoneme of one fragment.
std::map<std::string, std::set<std::string>> LanguageVowels(const std::vector<FragmentTableRow>& rows) {
  std::map<std::string, std::set<std::string>> out;
  for (const char* language : {"eng", "fre", "ger", "ita", "spa"}) {
    std::ifstream in(std::string(CAVELO_SOURCE_DIR) + "/data/voice/languages/" + language + "-0/" + language + "-0.sam");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line.find('#') != std::string::npos) continue;
      std::istringstream words(line.substr(0, line.find('[')));
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      if (w.size() != 2) continue;
      for (const FragmentTableRow& r : rows)
        if (r.name == w[1] && r.kind == 0) out[language].insert(r.name);
    }
  }
  return out;
}

struct SungVowel {
  std::string name;
  int32_t pitch;
  MeasuredFormants formants;  // behind the path's whole source
  MeasuredFormants tiltOnly;  // spectral: behind the envelope's tilt alone
  double level;
};

// The level a one-second note's envelope holds at ms, at velocity 90: the
// level the partial bank reads.
float SungLevelAt(const VoiceParameters& voice, int32_t ms) {
  SungLineRecord line{};
  line.Voice = &voice;
  StartSungNote(&line, 1000);
  float amplitude = 0.0f, factor = 1.0f;
  for (int32_t i = 0; i <= ms; ++i) StepSungEnvelope(&line, 0, 0, &amplitude, &factor, 90 * 100.0f / 127.0f);
  return amplitude;
}

// The default voice, without fragments of its own, and a set built from the
// table's rows (the spectral fragments or the parametric-only twin), freed
// when it goes.
struct TableVoice {
  VoiceParameters voice{};
  std::vector<BuiltFragment> built;
  VoiceFragmentSet set{};
  TableVoice(const std::vector<FragmentTableRow>& rows, bool parametric) {
    InitVoiceLayer();
    ResetVoiceParameters();
    GetVoiceParameters(&voice);
    voice.fragments = nullptr;
    InitAdditiveTables();
    built = BuildFragmentRecords(rows, parametric);
    set = VoiceFragmentSet{1, NewHandleClearTagged(0, kFragmentSetTag)};
    for (const BuiltFragment& b : built) EXPECT_TRUE(AppendFragmentCopy(&b.record, set.records));
    SortFragmentSet(&set);
    FillSpectralFormants(&set, &set);  // as the fragment file's reader does
  }
  ~TableVoice() {
    FreeFragmentSet(&set);
    FreeBuiltFragments(&built);
  }
  TableVoice(const TableVoice&) = delete;
  TableVoice& operator=(const TableVoice&) = delete;
};

// Each vowel of the table sung 1 s at velocity 90 on A3 and on C4 through
// the whole event synthesis, from the spectral fragments or from the
// parametric-only set.
std::vector<SungVowel> SingTableVowels(const std::vector<FragmentTableRow>& rows, bool parametric) {
  TableVoice table(rows, parametric);
  VoiceParameters& voice = table.voice;
  VoiceFragmentSet& set = table.set;
  // The measured stretch lies in the note's sustain, where the level holds.
  const float level = SungLevelAt(voice, 550);
  EXPECT_EQ(SungLevelAt(voice, 300), level);
  EXPECT_EQ(SungLevelAt(voice, 800), level);
  std::printf("the partial bank reads level %.2f\n", level);
  std::vector<SungVowel> sung;
  for (int32_t pitch : {57, 60}) {
    for (const FragmentTableRow& v : rows) {
      if (v.kind != 0) continue;
      const int32_t index = FindFragmentIndex(&set, v.name.c_str());
      EXPECT_GE(index, 0) << v.name;
      if (index < 0) continue;
      EXPECT_EQ(parametric ? 1 : 0, FragmentAt(&set, index)->parametric) << v.name;
      const std::vector<int16_t> out = SingVowelForASecond(&set, &voice, v.name.c_str(), pitch);
      EXPECT_GE(out.size(), 44100u * 9 / 10) << v.name;
      if (out.size() < 44100u * 9 / 10) continue;
      const size_t from = 44100 * 3 / 10, to = 44100 * 8 / 10;
      const double f0 = NoteFrequency(pitch, 0, 0);
      // Each path's source is known and divided out: the parametric path
      // sings the formant synthesizer's glottal pulse through its filters,
      // the partial bank the envelope, which carries the table's tilt, with
      // its own colouring of the partials (the open ratio's slope, the
      // level's lift under 1 kHz, the lift of the lowest six).
      HarmonicAnalysis how, tilt;
      if (parametric) {
        how.sourceOpenRatio = voice.open_ratio, how.sourceClipping = voice.clipping;
      } else {
        tilt.sourceMagnitude = [&v](double hz) { return SourceTilt(v, hz); };
        how.sourceMagnitude = [&v, &voice, f0, level](double hz) {
          const int32_t k = static_cast<int32_t>(std::lround(hz / f0)) - 1;
          return SourceTilt(v, hz) * PartialColouring(&voice, k, hz, f0, level);
        };
      }
      const MeasuredFormants m = MeasureHarmonicFormants(out, from, to, f0, how);
      sung.push_back({v.name, pitch, m, parametric ? m : MeasureHarmonicFormants(out, from, to, f0, tilt),
                      RmsDb(out, from, to)});
    }
  }
  return sung;
}

const FragmentTableRow* RowNamed(const std::vector<FragmentTableRow>& rows, const std::string& name) {
  for (const FragmentTableRow& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

// Each parametric vowel fragment's own frame, as the event synthesis builds
// it from the fragment's tracks, on the cascade alone: the fragments and the
// cascade keep the table's formants within 3 % behind the glottal pulse the
// voice sings (open ratio 90). The event synthesis adds the parallel
// branch, which vowels leave silent.
TEST(SungVowels, ParametricFragmentsOnTheCascadeKeepTheTableFormants) {
  const std::vector<FragmentTableRow> rows = TableRows();
  InitVoiceLayer();
  ResetVoiceParameters();
  VoiceParameters voice{};
  GetVoiceParameters(&voice);
  std::vector<BuiltFragment> built = BuildFragmentRecords(rows, true);
  HarmonicAnalysis known;
  known.sourceOpenRatio = voice.open_ratio;
  known.sourceClipping = voice.clipping;
  size_t measured = 0;
  for (double f0 : {220.0, 261.63}) {
    for (const BuiltFragment& b : built) {
      const FragmentTableRow* row = RowNamed(rows, b.record.name);
      if (!row || row->kind != 0) continue;
      SCOPED_TRACE(testing::Message() << row->name << " at " << f0 << " Hz");
      float tracks[kFragmentTrackCount];
      for (int32_t k = 0; k < kFragmentTrackCount; ++k) tracks[k] = b.record.variant.parametric.tracks[k].Val;
      FormantFrame f{};
      FrameFromTracks(tracks, &f);
      f.F0 = static_cast<int32_t>(std::lround(f0 * 100.0));
      f.AVS = 0;
      f.EndGain = f.StartGain = 51.0f;  // the lifted voicing, as loud as before: clear of the limit
      StartTestFormantLine(1, 30, voice.open_ratio);
      CurrentFormantSynth().ClippingPercent = voice.clipping;
      const MeasuredFormants m = MeasureHarmonicFormants(RenderFrames(f, 400), 4410, 17640, f0, known);
      EXPECT_NEAR(row->F[0], m.F1, 0.03 * row->F[0]);
      EXPECT_NEAR(row->F[1], m.F2, 0.03 * row->F[1]);
      ++measured;
    }
  }
  EXPECT_EQ(2 * TableVowels().size(), measured);
  FreeBuiltFragments(&built);
}

// The vowel of the language nearest the measured formants when it is not
// the vowel's own ("" when none lies nearer than its own targets; a vowel
// with the same targets is the same one).
std::string NearerVowel(const std::vector<FragmentTableRow>& rows, const std::set<std::string>& language,
                        const FragmentTableRow& own, const MeasuredFormants& m) {
  auto distance = [&](const FragmentTableRow& r) {
    return std::hypot(std::log(m.F1 / r.F[0]), std::log(m.F2 / r.F[1]));
  };
  double nearest = distance(own);
  std::string found;
  for (const std::string& other : language) {
    const FragmentTableRow* r = RowNamed(rows, other);
    if (r->F[0] == own.F[0] && r->F[1] == own.F[1]) continue;
    if (distance(*r) < nearest) nearest = distance(*r), found = other;
  }
  return found;
}

// Each vowel of the table on A3 and C4 from both paths: each path within
// 10 % of the table's F1 and F2 (measured behind its own source: the
// glottal pulse; the envelope's tilt and the bank's colouring) and
// identified as itself by nearest formants among its language's vowels;
// both paths as loud within 3 dB.
TEST(SungVowels, BothPathsKeepTheTableFormants) {
  const std::vector<FragmentTableRow> rows = TableRows();
  const auto languages = LanguageVowels(rows);
  std::set<std::string> covered;
  for (const auto& l : languages) covered.insert(l.second.begin(), l.second.end());
  EXPECT_EQ(TableVowels().size(), covered.size());
  const std::vector<SungVowel> paths[2] = {SingTableVowels(rows, false), SingTableVowels(rows, true)};
  ASSERT_EQ(paths[0].size(), paths[1].size());
  ASSERT_EQ(2 * TableVowels().size(), paths[0].size());
  for (size_t i = 0; i < paths[0].size(); ++i) {
    const FragmentTableRow& v = *RowNamed(rows, paths[0][i].name);
    const int32_t pitch = paths[0][i].pitch;
    SCOPED_TRACE(testing::Message() << v.name << " on " << pitch);
    for (int32_t p = 0; p < 2; ++p) {
      const SungVowel& s = paths[p][i];
      std::string wrong;
      for (const auto& l : languages)
        if (l.second.count(v.name)) {
          const std::string nearer = NearerVowel(rows, l.second, v, s.formants);
          if (!nearer.empty()) wrong += " " + l.first + " (" + nearer + ")";
        }
      std::printf("%-3s %d %s  F1 %4.0f %5.0f %+6.1f%%  F2 %4.0f %5.0f %+6.1f%%  %6.2f dB%s%s\n", v.name.c_str(),
                  s.pitch, p ? "parametric" : "spectral  ", v.F[0], s.formants.F1, 100 * (s.formants.F1 / v.F[0] - 1),
                  v.F[1], s.formants.F2, 100 * (s.formants.F2 / v.F[1] - 1), s.level,
                  wrong.empty() ? "" : "  taken for another in", wrong.c_str());
      if (p == 1) {
        EXPECT_NEAR(v.F[0], s.formants.F1, 0.1 * v.F[0]);
        EXPECT_NEAR(v.F[1], s.formants.F2, 0.1 * v.F[1]);
        EXPECT_EQ("", wrong);
        continue;
      }
      // Behind the tilt alone the bank's colouring still counts as formant
      // (French A and a~ stand 5 % apart): within 10 %, not identified.
      std::printf("    behind the tilt alone  F1 %5.0f %+6.1f%%  F2 %5.0f %+6.1f%%\n", s.tiltOnly.F1,
                  100 * (s.tiltOnly.F1 / v.F[0] - 1), s.tiltOnly.F2, 100 * (s.tiltOnly.F2 / v.F[1] - 1));
      EXPECT_NEAR(v.F[0], s.tiltOnly.F1, 0.1 * v.F[0]);
      EXPECT_NEAR(v.F[1], s.tiltOnly.F2, 0.1 * v.F[1]);
      EXPECT_NEAR(v.F[0], s.formants.F1, 0.1 * v.F[0]);
      EXPECT_NEAR(v.F[1], s.formants.F2, 0.1 * v.F[1]);
      EXPECT_EQ("", wrong);
    }
    const double gap = paths[0][i].level - paths[1][i].level;
    std::printf("    spectral minus parametric %+.2f dB\n", gap);
    EXPECT_NEAR(0.0, gap, 3.0);
    EXPECT_GT(paths[0][i].level, -30.0);
  }
}

}  // namespace

namespace {
struct ChordPeaks {
  double soloHighest = -200, chordHighest = -200;
  std::vector<double> solo, chord;
  std::string soloWorst, chordWorst;
};

double PeakDbfs(const std::vector<int32_t>& s) {
  int32_t peak = 1;
  for (int32_t v : s) peak = std::max(peak, std::abs(v));
  return 20 * std::log10(peak / 32768.0);
}

ChordPeaks SingChords(const std::vector<FragmentTableRow>& rows, bool parametric, const std::vector<std::string>& names,
                      const std::vector<int32_t>& roots) {
  TableVoice table(rows, parametric);
  VoiceParameters& voice = table.voice;
  VoiceFragmentSet& set = table.set;
  ChordPeaks peaks;
  for (const std::string& name : names)
    for (int32_t root : roots) {
      std::vector<int32_t> sum;
      for (int32_t step : {0, 4, 8, 12}) {
        const std::vector<int16_t> out = SingVowelForASecond(&set, &voice, name.c_str(), root + step);
        if (sum.size() < out.size()) sum.resize(out.size());
        std::vector<int32_t> alone(out.begin(), out.end());
        for (size_t i = 0; i < out.size(); ++i) sum[i] += out[i];
        const double p = PeakDbfs(alone);
        peaks.solo.push_back(p);
        if (p > peaks.soloHighest) peaks.soloHighest = p, peaks.soloWorst = name + " " + std::to_string(root + step);
      }
      const double p = PeakDbfs(sum);
      peaks.chord.push_back(p);
      if (p > peaks.chordHighest) peaks.chordHighest = p, peaks.chordWorst = name + " " + std::to_string(root);
    }
  return peaks;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Choir voices add up with saturation, so a sung chord must leave its
// voices room: four voices a major third apart (root to octave), each
// rendered alone and summed without saturation, stay under -1 dBFS; a lone
// voice under -6 dBFS. The spectral path over the roots C3 to C5 on the
// table's loudest vowels; the parametric one up to C4, as above it the
// formants follow the pitch and its vowels ring louder.
TEST(SungVowels, AChordOfFourVoicesStaysUnderFullScale) {
  const std::vector<FragmentTableRow> rows = TableRows();
  const std::vector<std::string> loudest = {"A:", "u", "O:", "a"};
  const struct {
    bool parametric;
    std::vector<int32_t> roots;
  } kPaths[] = {{false, {48, 60, 72}}, {true, {48, 60}}};
  for (const auto& path : kPaths) {
    SCOPED_TRACE(path.parametric ? "parametric" : "spectral");
    const ChordPeaks p = SingChords(rows, path.parametric, loudest, path.roots);
    std::printf("%s: lone voice highest %.1f dBFS (%s), four voices highest %.1f dBFS (%s)\n",
                path.parametric ? "parametric" : "spectral", p.soloHighest, p.soloWorst.c_str(), p.chordHighest,
                p.chordWorst.c_str());
    EXPECT_LT(p.chordHighest, -1.0) << p.chordWorst;
    EXPECT_LT(p.soloHighest, -6.0) << p.soloWorst;
    // Not silent either: the median chord sounds within 12 dB of full scale.
    EXPECT_GT(Median(p.chord), -12.0);
  }
}
}  // namespace

namespace {

// F2 of a sung line every 10 ms, one model frame each, from `from` ms to `to`.
std::vector<double> SecondFormantTrack(const std::vector<int16_t>& out, double f0, int32_t from, int32_t to,
                                       const HarmonicAnalysis& how) {
  std::vector<double> track;
  const size_t window = static_cast<size_t>(how.periods * 44100.0 / f0);
  for (int32_t ms = from; ms <= to; ms += 10) {
    const size_t start = static_cast<size_t>(ms) * 441 / 10;
    if (start + window + 1002 > out.size()) break;
    track.push_back(MeasureHarmonicFormants(out, start, start + window + 1002, f0, how).F2);
  }
  return track;
}

// English "I" sung on one note through the whole event synthesis: its
// second formant glides from a's to I's over the join, rising frame by
// frame, with frames between the two, where two steady blocks cross-faded
// jumped from one to the other.
TEST(SungVowels, ADiphthongGlidesFromItsFirstVowelToItsSecond) {
  const std::vector<FragmentTableRow> rows = TableRows();
  TableVoice table(rows, false);
  const int32_t pitch = 48;
  const double f0 = NoteFrequency(pitch, 0, 0);
  const std::vector<VoiceEvent> events = OneNoteEvents(&table.set, {"a", "I"}, pitch, 800, 90);
  FormantSynthSeed() = 1;
  SungFrameSeed() = 1;
  std::vector<int16_t> out;
  RenderChoirVoice(&table.set, &table.voice, events, true, &out);
  const FragmentTableRow& a = *RowNamed(rows, "a");
  const FragmentTableRow& i = *RowNamed(rows, "I");
  const std::vector<double> track = SecondFormantTrack(out, f0, 60, 740, HarmonicAnalysis{});
  ASSERT_EQ(69u, track.size());
  std::string shown;
  for (double f : track) shown += " " + std::to_string(static_cast<int32_t>(f));
  SCOPED_TRACE("F2 every 10 ms from 60 ms:" + shown);
  // a's steady part (60-200 ms) and I's (500-740 ms).
  for (size_t k = 0; k <= 14; ++k) EXPECT_NEAR(a.F[1], track[k], 0.05 * a.F[1]) << k;
  for (size_t k = 44; k < track.size(); ++k) EXPECT_NEAR(i.F[1], track[k], 0.05 * i.F[1]) << k;
  int32_t between = 0;
  for (size_t k = 1; k < track.size(); ++k) {
    EXPECT_GE(track[k], 0.97 * track[k - 1]) << "F2 turned back at frame " << k;
    if (track[k] > 1.08 * a.F[1] && track[k] < 0.92 * i.F[1]) ++between;
  }
  EXPECT_GE(between, 8) << "at least 80 ms on the way";
}

// Which neighbour of a vowel gives the loci its formants leave from or
// move toward: a stop (past its closure and aspiration) or a fricative,
// voiced or not; not an h, a glottal stop, a sonorant or silence.
TEST(SungVowels, AVowelGlidesFromTheLociOfTheConsonantNextToIt) {
  const std::vector<FragmentTableRow> rows = TableRows();
  TableVoice table(rows, false);
  struct Case {
    std::vector<const char*> names;
    const char* vowel;
    int32_t step;
    const char* consonant;  // whose formants are the loci; null none
  };
  const Case cases[] = {
      {{"_cl", "t", "_h", "I"}, "I", -1, "t"}, {{"_vb", "d", "a"}, "a", -1, "d"},
      {{"I", "_cl", "k"}, "I", 1, "k"},        {{"s", "I"}, "I", -1, "s"},
      {{"v", "I"}, "I", -1, "v"},              {{"B", "a"}, "a", -1, "B"},
      {{"h", "I"}, "I", -1, nullptr},          {{"?", "a"}, "a", -1, nullptr},
      {{"l", "I"}, "I", -1, nullptr},          {{"a", "n"}, "a", 1, nullptr},
      {{"a"}, "a", 1, nullptr},                {{"a"}, "a", -1, nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* n : c.names) name += std::string(n) + " ";
    SCOPED_TRACE(name + (c.step < 0 ? "before" : "after"));
    const std::vector<VoiceEvent> events = OneNoteEvents(&table.set, c.names, 48, 500, 90);
    int32_t vowel = -1;
    for (size_t k = 0; k < events.size(); ++k)
      if (std::strcmp(FragmentAt(&table.set, events[k].fragment)->name, c.vowel) == 0) vowel = static_cast<int32_t>(k);
    ASSERT_GE(vowel, 0);
    float loci[6] = {};
    const bool found = ConsonantLoci(&table.set, events, vowel + c.step, c.step, loci);
    EXPECT_EQ(c.consonant != nullptr, found);
    if (!c.consonant || !found) continue;
    const FragmentTableRow& row = *RowNamed(rows, c.consonant);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(row.F[k], loci[k], 0.5) << "F" << k + 1;
  }
}

}  // namespace
