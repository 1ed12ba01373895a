/*
 * Checks the path from the fragment table to the fragments a voice uses: ParseFragmentTable makes
 * rows, BuildFragmentRecords turns them into records, WriteVoiceFragmentsText writes those as text
 * and ReadVoiceFragmentsBytes loads the text into a set. The first tests send the repository's
 * table along that path and compare the loaded set with the rows. The later ones build single rows
 * by hand and check the computed spectra, breath and levels, or feed in damaged tables and awkward
 * numbers. Built records and loaded sets own memory, so each test frees what it made, and pointers
 * into them end there.
 */
#include "voice/fragments/fragment_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/presets/voice_parameters.h"
#include "voice/synthesis/additive_synthesis.h"

namespace {

// A helper that returns a value can only use EXPECT, so after a parse error the test goes on with
// whatever rows there are. Tests that loop over the rows would then check little, which is why the
// first one asserts that there are some.
std::vector<FragmentTableRow> RepositoryTable() {
  std::vector<FragmentTableRow> rows;
  std::string error;
  EXPECT_TRUE(ParseFragmentTable(ReadWholeFile(CAVELO_SOURCE_DIR "/data/voice/fragments.tsv"), &rows, &error)) << error;
  return rows;
}

// The size is passed along, so the reader works from the length and not from a closing zero. A
// result of 1 means the set was read.
int16_t ReadText(VoiceFragmentSet* set, const std::string& text) {
  return ReadVoiceFragmentsBytes(set, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// The fragment of that name and form in the set.
const VoiceFragment* Find(const VoiceFragmentSet& set, const std::string& name, bool parametric) {
  // The name alone is not enough, since a row with spectra puts two fragments of the same name
  // into the set, one spectral and one parametric.
  for (int32_t i = 0; i < FragmentCount(&set); ++i) {
    const VoiceFragment* f = FragmentAt(&set, i);
    if (name == f->name && (f->parametric != 0) == parametric) return f;
  }
  return nullptr;
}

// Holds for silent sources and for levels well above 9 dB. A source so faint that it is held at 1,
// like the one at the end of BothPathsSoundNineDecibelsUnderTheTable, would not match.
void ExpectTracksOfRow(const VoiceFragment& f, const FragmentTableRow& row) {
  const FragmentTrack* t = f.variant.parametric.tracks;
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t[kPrmF1 + i].Val, row.F[i]) << "F" << i + 1;
    EXPECT_EQ(t[kPrmB1 + i].Val, row.B[i]) << "B" << i + 1;
    // A "*" formant sounds through the cascade alone: its parallel level
    // is the floor, and a computed A1 lifts the voicing 4 dB.
    EXPECT_EQ(t[kPrmA1 + i].Val, row.levelComputed[i] ? -30.0f : row.A[i]) << "A" << i + 1;
  }
  // Every source sounds 9 dB under the table; a silent one stays silent.
  const auto trimmed = [](float db) { return db > 0 ? db - 9 : db; };
  // An AV of 60 with a computed A1 gives 60 + 4 - 9 = 55; an AV of 76 is stopped at 78 and gives
  // 69. The ceiling applies before the 9 dB come off.
  EXPECT_EQ(t[kPrmAV].Val, trimmed(row.levelComputed[0] ? std::min(row.AV + 4, 78.0f) : row.AV));
  EXPECT_EQ(t[kPrmASP].Val, trimmed(row.AH));
  EXPECT_EQ(t[kPrmAF].Val, trimmed(row.AF));
}

TEST(FragmentTable, TheBuiltFileReloadsAsItsTable) {
  const std::vector<FragmentTableRow> rows = RepositoryTable();
  ASSERT_FALSE(rows.empty());
  std::vector<BuiltFragment> built = BuildFragmentRecords(rows, false);
  const std::string text = WriteVoiceFragmentsText(built, 1);
  for (const char* form : {"DebutDataSpectre", "DebutPackedSpectre", "DebutRicePackedSpectre"})
    EXPECT_NE(text.find(form), std::string::npos) << form;
  VoiceFragmentSet set{1, nullptr};
  ASSERT_EQ(ReadText(&set, text), 1);
  EXPECT_EQ(FragmentCount(&set), static_cast<int32_t>(built.size()));
  for (const FragmentTableRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A lookup by name alone must give the spectral fragment where a row has one, although its
    // parametric twin is in the same set.
    const VoiceFragment* found = FragmentAt(&set, FindFragmentIndex(&set, row.name.c_str()));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, row.kind);
    EXPECT_EQ(found->weight, row.weight);
    EXPECT_EQ(found->duration, row.duration);
    // The record keeps one byte for the closing zero, so a longer name is compared only up to what
    // fits.
    EXPECT_STREQ(found->fullName, row.fullName.substr(0, kFragmentFullNameSize - 1).c_str());
    const VoiceFragment* parametric = Find(set, row.name, true);
    ASSERT_NE(parametric, nullptr);
    ExpectTracksOfRow(*parametric, row);
    if (row.form == SpectraForm::Parametric) {
      EXPECT_EQ(found, parametric);
      continue;
    }
    // The spectral fragment is the one found, its twin carries its formants.
    ASSERT_EQ(found->parametric, 0);
    // The twin weighs one less than the row, so the two fragments of a name never weigh the same.
    EXPECT_EQ(parametric->weight, row.weight - 1);
    const SpectralFragmentPart& s = found->variant.spectral;
    const BuiltFragment* source = nullptr;
    // Looks up the record the text was made from, since the row itself holds no spectra to compare
    // with.
    for (const BuiltFragment& b : built)
      if (row.name == b.record.name && !b.record.parametric) source = &b;
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(s.NbSpectre, source->record.variant.spectral.NbSpectre);
    ASSERT_EQ(s.TailleSpectre, 256);
    // Compares bytes, not approximate values: every number has to survive being written as text or
    // packed and read back.
    EXPECT_EQ(0, std::memcmp(s.spectra, source->record.variant.spectral.spectra, sizeof(float) * s.NbSpectre * 256u));
    EXPECT_EQ(s.CloseLips, row.lips);
    // Kinds 0, 4 and up carry the row's six formants with their spectra. For kinds 1 to 3 a first
    // formant of -1 marks that there are none.
    if (row.kind == 0 || row.kind >= 4) {
      for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(s.formants[i], row.F[i]);
    } else {
      EXPECT_EQ(s.formants[0], -1.0f);
    }
  }
  FreeFragmentSet(&set);
  FreeBuiltFragments(&built);
}

TEST(FragmentTable, TheParametricOnlyFileHasEveryRowOnce) {
  const std::vector<FragmentTableRow> rows = RepositoryTable();
  // With true, no spectra are built: each row gives one parametric record that keeps the row's
  // full weight, as there is no twin to rank below.
  std::vector<BuiltFragment> built = BuildFragmentRecords(rows, true);
  VoiceFragmentSet set{1, nullptr};
  ASSERT_EQ(ReadText(&set, WriteVoiceFragmentsText(built, 1)), 1);
  EXPECT_EQ(FragmentCount(&set), static_cast<int32_t>(rows.size()));
  for (const FragmentTableRow& row : rows) {
    SCOPED_TRACE(row.name);
    const VoiceFragment* f = FragmentAt(&set, FindFragmentIndex(&set, row.name.c_str()));
    ASSERT_TRUE(f && f->parametric);
    EXPECT_EQ(f->weight, row.weight);
    ExpectTracksOfRow(*f, row);
  }
  FreeFragmentSet(&set);
  FreeBuiltFragments(&built);
}

TEST(FragmentTable, TheVoiceFindsTheNamesItReliesOn) {
  const std::vector<FragmentTableRow> rows = RepositoryTable();
  // A name missing from the table gives -1, which is no kind, so the checks below fail for it too.
  auto kindOf = [&](const char* name) {
    for (const FragmentTableRow& r : rows)
      if (r.name == name) return static_cast<int32_t>(r.kind);
    return -1;
  };
  EXPECT_EQ(kindOf("Q"), 3);
  EXPECT_EQ(kindOf("SQ"), 3);
  EXPECT_EQ(kindOf("ASP"), 2);
  for (const char* vowel : {"a", "e", "i", "o", "u", "@", "i:", "y", "e~"}) EXPECT_EQ(kindOf(vowel), 0) << vowel;
  for (const FragmentTableRow& r : rows) {
    // Only the voiced fragments and the breath carry spectra.
    if (r.form != SpectraForm::Parametric) {
      EXPECT_TRUE(r.kind == 0 || r.kind >= 4 || r.name == "ASP") << r.name;
    }
  }
}

TEST(FragmentTable, SpectraPeakAtTheirFormantsAndFallWithTheTilt) {
  FragmentTableRow row;
  row.name = "a";
  row.form = SpectraForm::Rice;
  row.duration = 20;
  row.AV = 60;
  const float F[6] = {700, 1200, 2500, 3300, 3750, 4900}, B[6] = {80, 90, 150, 250, 200, 1000};
  std::memcpy(row.F, F, sizeof F);
  std::memcpy(row.B, B, sizeof B);
  // Stands for "*" in all six level cells.
  for (bool& computed : row.levelComputed) computed = true;
  std::vector<BuiltFragment> built = BuildFragmentRecords({row}, false);
  // One spectral row gives two records, the spectral one first and its parametric twin second.
  ASSERT_EQ(built.size(), 2u);
  const float* bins = built[0].record.variant.spectral.spectra;
  ASSERT_NE(bins, nullptr);
  // The 256 bins are 44100 / 512, or about 86.1 Hz, apart. 700 Hz falls on bin 8, 1200 Hz on bin
  // 14 and 2500 Hz on bin 29.
  const double binHz = 44100.0 / 512;
  for (float formant : {700.0f, 1200.0f, 2500.0f}) {
    const int32_t at = static_cast<int32_t>(std::lround(formant / binHz));
    // Looks for the highest bin within three of the expected one and accepts a neighbour, since a
    // formant rarely lies exactly on a bin.
    int32_t peak = at - 3;
    for (int32_t b = at - 3; b <= at + 3; ++b)
      if (bins[b] > bins[peak]) peak = b;
    EXPECT_LE(std::abs(peak - at), 1) << formant;
  }
  float largest = 0;
  for (int32_t b = 0; b < 256; ++b) largest = std::max(largest, bins[b]);
  // Spectra are scaled so that their largest bin is exactly 2 to the power of 23.
  EXPECT_EQ(largest, 8388608.0f) << "the loudest bin of the table";
  EXPECT_GT(bins[8], bins[29]) << "the first formant stands above the second";
  EXPECT_GT(bins[29], bins[58]) << "the second above the third";
  // "*" levels: the parallel branch silent, the voicing 4 dB up to make up for it.
  const FragmentTrack* t = built[1].record.variant.parametric.tracks;
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(t[kPrmA1 + i].Val, -30.0f) << "A" << i + 1;
  EXPECT_EQ(t[kPrmAV].Val, 64.0f - 9);
  FreeBuiltFragments(&built);
  // Only a computed first formant lifts the voicing; a given level stays.
  row.levelComputed[0] = false;
  row.A[0] = 55;
  row.AV = 74;
  built = BuildFragmentRecords({row}, false);
  // The earlier records have been freed, so the track pointer must be taken from the new ones.
  t = built[1].record.variant.parametric.tracks;
  EXPECT_EQ(t[kPrmA1].Val, 55.0f);
  EXPECT_EQ(t[kPrmA2].Val, -30.0f);
  EXPECT_EQ(t[kPrmAV].Val, 74.0f - 9);
  FreeBuiltFragments(&built);
  // The lift stops at the table's ceiling.
  row.levelComputed[0] = true;
  built = BuildFragmentRecords({row}, false);
  EXPECT_EQ(built[1].record.variant.parametric.tracks[kPrmAV].Val, 78.0f - 9);
  FreeBuiltFragments(&built);
}

TEST(FragmentTable, VoicedSpectraFallSixDecibelsAnOctaveAndBreathIsFlat) {
  FragmentTableRow voiced;
  voiced.name = "v";
  voiced.form = SpectraForm::Data;
  voiced.duration = 10;
  voiced.AV = 60;
  const float F[6] = {500, 1500, 2500, 3300, 3750, 4900}, B[6] = {60, 90, 150, 250, 200, 1000};
  std::memcpy(voiced.F, F, sizeof F);
  std::memcpy(voiced.B, B, sizeof B);
  FragmentTableRow breath = voiced;
  breath.name = "h";
  breath.AV = 0;
  breath.AH = 60;
  std::vector<BuiltFragment> built = BuildFragmentRecords({voiced, breath}, false);
  // Two rows with two records each: the spectra are at 0 and 2, their twins at 1 and 3.
  ASSERT_EQ(built.size(), 4u);
  const float* v = built[0].record.variant.spectral.spectra;
  const float* h = built[2].record.variant.spectral.spectra;
  const double binHz = 44100.0 / 512;
  // The source's share of a bin: the bin over the resonators' own magnitude there.
  auto source = [&](const float* bins, const FragmentTableRow& row, int32_t b) { return bins[b] / CascadeMagnitude(row, b * binHz); };
  // Under 1 kHz the voiced spectra hold back what the partial bank adds to a
  // mezzo-forte voice (72 %) there, so that the sung balance falls 6 dB an
  // octave throughout.
  VoiceParameters voice{};
  voice.open_ratio = 50.0f;
  auto bank = [&](int32_t b) { return PartialColouring(&voice, 20, b * binHz, 100.0, 72.0f); };
  // The pairs run from bin 7 to 14, 14 to 28 and 28 to 56, about 600 Hz to 4.8 kHz, and so stay
  // below the 5 kHz where the breath sets in.
  for (int32_t b : {7, 14, 28}) {
    SCOPED_TRACE(b);
    // Half the amplitude is 6 dB less. The bank's colouring is multiplied back in first, because
    // the stored spectrum alone does not fall evenly under 1 kHz.
    EXPECT_NEAR(source(v, voiced, 2 * b) * bank(2 * b) / (source(v, voiced, b) * bank(b)), 0.5, 0.02) << "an octave up";
    EXPECT_NEAR(source(h, breath, 2 * b) / source(h, breath, b), 1.0, 0.01);
  }
  FreeBuiltFragments(&built);
}

// Above 5 kHz, where the resonators leave nothing, a voiced row keeps its
// breath 30 to 50 dB under its loudest bin; below it there is none, and a
// row without voicing carries none.
TEST(FragmentTable, VoicedSpectraBreatheAboveFiveKilohertzOnly) {
  FragmentTableRow voiced;
  voiced.name = "a";
  voiced.form = SpectraForm::Data;
  voiced.duration = 10;
  voiced.AV = 60;
  const float F[6] = {700, 1200, 2500, 3300, 3750, 4900}, B[6] = {80, 90, 150, 250, 200, 1000};
  std::memcpy(voiced.F, F, sizeof F);
  std::memcpy(voiced.B, B, sizeof B);
  std::vector<BuiltFragment> built = BuildFragmentRecords({voiced}, false);
  ASSERT_EQ(built.size(), 2u);
  const float* v = built[0].record.variant.spectral.spectra;
  const float loudest = *std::max_element(v, v + 256);
  // These bins lie between about 6.0 and 8.6 kHz.
  for (int32_t b : {70, 80, 90, 100}) {
    SCOPED_TRACE(b);
    const double db = 20 * std::log10(v[b] / loudest);
    EXPECT_GT(db, -50.0);
    EXPECT_LT(db, -30.0);
  }
  const struct {
    double hz, av;
    bool breath;
  } kCases[] = {{4000, 60, false}, {4990, 60, false}, {5500, 60, true}, {7000, 60, true}, {7000, 0, false}};
  for (const auto& c : kCases) {
    FragmentTableRow row = voiced;
    row.AV = static_cast<float>(c.av);
    // The unvoiced case gets aspiration instead, so the row still has a source and the missing
    // breath is due to the missing voicing.
    row.AH = c.av > 0 ? 0 : 60;
    EXPECT_EQ(VoicedBreath(row, c.hz) > 0.0, c.breath) << c.hz << " Hz, AV " << c.av;
  }
  FreeBuiltFragments(&built);
}

TEST(FragmentTable, BothPathsSoundNineDecibelsUnderTheTable) {
  // The spectral powers of a vowel, a voiced consonant and the breath, and
  // the parametric twin of each: all 9 dB (x 0.355) under what the row says.
  const float cut = static_cast<float>(std::pow(10.0, -9.0 / 20.0));
  // For the vowel this expects 80 * 0.490 * 0.355, about 13.9, at the start and about 17.4 at
  // most. The breath has no voicing factor and stays at about 35.5 throughout.
  const struct {
    uint32_t kind;
    float AV, AH, AF;
    float powerStart, powerMax;
  } kCases[] = {
      {0, 60, 0, 0, 80 * 0.490f * cut, 100 * 0.490f * cut},
      {1, 50, 0, 45, 70 * 0.490f * cut, 90 * 0.490f * cut},
      {2, 0, 55, 0, 100 * cut, 100 * cut},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    FragmentTableRow row;
    row.name = "a";
    row.kind = c.kind;
    row.form = SpectraForm::Data;
    row.duration = 10;
    const float F[6] = {700, 1200, 2500, 3300, 3750, 4900}, B[6] = {80, 90, 150, 250, 200, 1000};
    std::memcpy(row.F, F, sizeof F);
    std::memcpy(row.B, B, sizeof B);
    // Given levels and not computed ones, so the 4 dB lift stays out and an AV of 60 must come
    // back as plain 51.
    for (float& a : row.A) a = 40;
    row.AV = c.AV;
    row.AH = c.AH;
    row.AF = c.AF;
    std::vector<BuiltFragment> built = BuildFragmentRecords({row}, false);
    ASSERT_EQ(built.size(), 2u);
    const SpectralFragmentPart& s = built[0].record.variant.spectral;
    EXPECT_NEAR(s.PowerStart, c.powerStart, 1e-3f);
    EXPECT_NEAR(s.PowerMax, c.powerMax, 1e-3f);
    const FragmentTrack* t = built[1].record.variant.parametric.tracks;
    EXPECT_EQ(t[kPrmAV].Val, c.AV > 0 ? c.AV - 9 : 0.0f);
    EXPECT_EQ(t[kPrmASP].Val, c.AH > 0 ? c.AH - 9 : 0.0f);
    EXPECT_EQ(t[kPrmAF].Val, c.AF > 0 ? c.AF - 9 : 0.0f);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(t[kPrmA1 + i].Val, 40.0f) << "the parallel levels stay";
    FreeBuiltFragments(&built);
  }
  // A faint source keeps sounding rather than falling silent.
  FragmentTableRow faint;
  faint.name = "x";
  faint.kind = 2;
  faint.form = SpectraForm::Parametric;
  faint.duration = 10;
  // 5 - 9 would be -4, below audibility; the level is held at 1. A parametric row yields a single
  // record even when spectra are asked for.
  faint.AF = 5;
  std::vector<BuiltFragment> built = BuildFragmentRecords({faint}, false);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].record.variant.parametric.tracks[kPrmAF].Val, 1.0f);
  FreeBuiltFragments(&built);
}

TEST(FragmentTable, DamagedTablesNameTheirLine) {
  const std::string header =
      "name\tkind\tweight\tduration\tform\tlips\tF1\tF2\tF3\tF4\tF5\tF6\tB1\tB2\tB3\tB4\tB5\tB6\tA1\tA2\tA3\tA4\tA5\tA6\tAV\tAH\tAF\t"
      "fullname\tsource\n";
  const std::string good = "a\t0\t2\t18\trice\t0\t684\t1256\t2503\t3300\t3750\t4900\t90\t110\t160\t250\t200\t1000\t*\t*\t*\t*\t*\t*\t60\t0\t0\topen a\tsomewhere\n";
  // Gives the good row with one cell replaced. Cells count from 0, so 1 is the kind, 18 is A1, 24
  // is AV and 28 the source. The search ends at a tab or the line end, which lets the last cell be
  // changed as well.
  auto with = [&](size_t cell, const std::string& value) {
    std::string row = good;
    size_t start = 0;
    for (size_t i = 0; i < cell; ++i) start = row.find('\t', start) + 1;
    const size_t end = row.find_first_of("\t\n", start);
    return row.replace(start, end - start, value);
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // Each error is a piece of the expected message. Comment lines count in the line numbers: header
  // 1, row 2, comment 3, and the repeated row 4.
  const Case cases[] = {
      {"no header", good, "line 1"},
      {"a missing cell", header + "a\t0\n", "line 2"},
      {"kind 6", header + with(1, "6"), "kind"},
      {"unknown form", header + with(4, "mp3"), "form"},
      {"a name of ten characters", header + with(0, "abcdefghij"), "name"},
      {"no source", header + with(28, ""), "source"},
      {"a level out of range", header + with(18, "90"), "level"},
      {"a spectral row without a source level", header + with(24, "0"), "voicing"},
      {"a name twice", header + good + "# comment\n" + good, "line 4: fragment a is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FragmentTableRow> rows;
    std::string error;
    EXPECT_FALSE(ParseFragmentTable(c.text, &rows, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::vector<FragmentTableRow> rows;
  std::string error;
  // The unchanged row must pass, or the failures above could have some other cause. It also shows
  // that a comment may stand before the header.
  EXPECT_TRUE(ParseFragmentTable("# a comment\n" + header + good, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].form, SpectraForm::Rice);
  EXPECT_TRUE(rows[0].levelComputed[0]);
}

TEST(FragmentTable, NumbersAreWrittenAsTheReaderTakesThem) {
  // The reader ends a token at '+' or '-' after its first character.
  for (float v : {0.0f, -0.0f, 1.0f, -3.0f, 8388608.0f, 0.3f, -1e-7f, 1e20f, 123.456f}) {
    const std::string text = FormatFragmentNumber(v);
    EXPECT_EQ(text.find_first_of("eE+"), std::string::npos) << text;
    // The text must give back the same float exactly. Negative zero equals zero here, so its sign
    // is not checked.
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
  }
}

}  // namespace
