// The MOD and S3M imports on modules built here byte by byte: what each
// reads, how the song is walked, and what a damaged module does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/import_staves.h"
#include "import/modules/mod_format.h"
#include "import/modules/module_score.h"
#include "import/modules/module_import.h"
#include "import/modules/s3m_format.h"
#include "import/module_bytes.h"
#include "notation/notation_init.h"
#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/time/key_signatures.h"
#include "score/time/tempo_map.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/instrument_sounds.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

using namespace module_test;

namespace {

struct Note {
  int32_t pitch, tick, duration, playPercent, velocity, playOffset;
};

class Imported {
 public:
  Imported(const Bytes& bytes, bool s3m) {
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      StartNotationLayers();
      return true;
    }();
    (void)once;
    InitDocumentRecord(&document_);
    ok_ = s3m ? ImportS3MBytes(&document_, bytes.data(), bytes.size(), &result_)
              : ImportModBytes(&document_, bytes.data(), bytes.size(), &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  std::string title() const { return document_.texts[0].text; }
  bool ok() const { return ok_; }
  const ImportResult& result() const { return result_; }
  ScoreHandle score() { return document_.currentScore; }
  int32_t staffCount() { return score() ? (*score())->staffCount : 0; }
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  std::vector<Note> Notes(int32_t i) {
    std::vector<Note> out;
    int32_t t = 0;
    StaffHandle s = staff(i);
    for (int32_t k = 0; k < (*s)->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(s, k);
      if (sym->pitch >= 0)
        out.push_back({sym->pitch, t, static_cast<int32_t>(sym->duration), sym->playPercent, sym->velocity,
                       sym->playOffset});
      t += static_cast<int32_t>(sym->duration);
    }
    return out;
  }
  std::vector<int32_t> Pitches(int32_t i) {
    std::vector<int32_t> out;
    for (const Note& n : Notes(i)) out.push_back(n.pitch);
    return out;
  }
  // Tempo at tick 0 and every mark after it, as "tempo@tick".
  std::string Tempi() {
    BuildTempoList(score());
    std::string out = std::to_string((*score())->tempo);
    for (int32_t i = 0; i < CountTempoChanges(score()); ++i) {
      const TempoChange* c = GetTempoChange(score(), i);
      if (c->tickPosition == 0) continue;
      char tempo[32];
      std::snprintf(tempo, sizeof tempo, "%g", static_cast<double>(c->tempo));
      out += std::string(" ") + tempo + "@" + std::to_string(c->tickPosition);
    }
    return out;
  }
  Handle SampleOf(int32_t i) {
    InstrumentRecord* r = GetScoreInstrument(score(), (*staff(i))->instrumentIndex);
    return r && r->sampledSounds ? r->sampledSounds->SourceSamples[0] : nullptr;
  }
  DocumentRecord* document() { return &document_; }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

constexpr int32_t kRow = 10080;

// ---- MOD ---------------------------------------------------------------

TEST(ModReader, SignaturesGiveTheSampleAndChannelCounts) {
  struct Case {
    const char* signature;
    int channels, slots;
  };
  const Case kCases[] = {{"M.K.", 4, 31}, {"M!K!", 4, 31}, {"FLT4", 4, 31}, {"FLT8", 8, 31}, {"6CHN", 6, 31},
                         {"8CHN", 8, 31}, {"16CH", 16, 31}, {"32CH", 32, 31}, {"", 4, 15}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.signature);
    // A note on the last channel shows the import reads that many channels.
    const Bytes bytes = ModBytes(c.signature, c.channels).Cell(0, 0, c.channels - 1, 1, 428).Build();
    ModModule module;
    std::string error;
    ASSERT_TRUE(ReadModModule(ByteReader(bytes.data(), bytes.size()), &module, &error)) << error;
    EXPECT_EQ(c.channels, module.channels);
    EXPECT_EQ(c.slots, module.sampleSlots);
    Imported doc(bytes, false);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    ASSERT_EQ(1, doc.staffCount());
    EXPECT_EQ(std::vector<int32_t>{60}, doc.Pitches(0));
  }
  // Counts the CH and CHN forms do not cover read as the 15-sample form.
  const uint8_t kOthers[][4] = {{'3', 'C', 'H', 'N'}, {'9', '9', 'C', 'H'}, {'0', '8', 'C', 'H'}, {'C', 'D', '8', '1'}};
  for (const auto& s : kOthers) EXPECT_EQ(0, ModSignatureChannels(s));
}

TEST(ModuleImport, TheSongNameIsTheTitle) {
  // The builders write "cavelo test" padded with NULs.
  Imported mod(ModBytes().Cell(0, 0, 0, 1, 428).Build(), false);
  Imported s3m(S3MBytes().Note(0, 0, 0, 0x40).Build(), true);
  EXPECT_EQ("cavelo test", mod.title());
  EXPECT_EQ("cavelo test", s3m.title());
}

TEST(ModuleImport, StavesAreNamedAfterTheirSamples) {
  // Names padded with spaces lose the padding; a name of spaces is none.
  // Their 8-bit characters are code page 437 in S3M (DOS) and Latin-1 in
  // MOD (Amiga), read into UTF-8.
  S3MBytes::Instrument padded, blank, dos;
  padded.name = "BassDrum        ";
  blank.name = "  \xFF  ";
  dos.name = "no\xFFheader \x82t\xE9";
  Imported s3m(S3MBytes()
                   .Instruments({padded, blank, dos})
                   .Note(0, 0, 0, 0x40, 1)
                   .Note(0, 0, 1, 0x40, 2)
                   .Note(0, 0, 2, 0x40, 3)
                   .Build(),
               true);
  ModBytes mod;
  mod.SampleAt(2, ModBytes::Sample{"", 32, 0, 64, 0, 0}).SampleAt(3, ModBytes::Sample{"caf\xE9", 32, 0, 64, 0, 0});
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 0, 1, 2, 428).Cell(0, 0, 2, 3, 428);
  Imported named(mod.Build(), false);
  ASSERT_TRUE(s3m.ok());
  ASSERT_TRUE(named.ok());
  ASSERT_EQ(3, s3m.staffCount());
  ASSERT_EQ(3, named.staffCount());
  const std::pair<StaffHandle, const char*> kCases[] = {
      {s3m.staff(0), "BassDrum"},      {s3m.staff(1), "Instr2"},
      {s3m.staff(2), "no\u00A0header \u00E9t\u0398"}, {named.staff(0), "square"},
      {named.staff(1), "Instr2"},      {named.staff(2), "caf\u00E9"}};
  for (const auto& [staff, name] : kCases) {
    EXPECT_STREQ(name, (*staff)->name);
    // Shown on the first system.
    EXPECT_EQ(1, (*staff)->nameDisplayMode);
  }
}

// Module authors write their messages over the sample names: a line of the
// message names its staff by the sample's number, the instrument keeps the
// line; a sound's name names the staff.
TEST(ModImport, MessageLinesInSampleNamesLeaveTheStaffNamedByNumber) {
  const std::pair<const char*, bool> kLines[] = {
      {"written by meta/ethic", true}, {"- Carl Cox -", true},     {"this one's very old!", true},
      {"\"Music doesnt have to", true}, {"bassdrum", false},        {"st-01:snare", false},
      {"Violin Pizzicato", false},      {"for linux.", false},      {"", false}};
  for (const auto& [line, message] : kLines) EXPECT_EQ(message, module_import::ReadsAsMessageLine(line)) << line;

  ModBytes mod;
  mod.SampleAt(1, ModBytes::Sample{"written by meta/ethic"}).SampleAt(2, ModBytes::Sample{"bassdrum"});
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 0, 1, 2, 428);
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  EXPECT_STREQ("Instr1", (*doc.staff(0))->name);
  EXPECT_STREQ("bassdrum", (*doc.staff(1))->name);
  EXPECT_STREQ("written by meta/ethic", GetScoreInstrument(doc.score(), (*doc.staff(0))->instrumentIndex)->name);
}

// One staff per sample: a module of many samples keeps every staff readable
// (five lines at least 4 mm high on the page), with a real clef, and lets a
// system taller than a page go on over the next.
TEST(ModImport, ManySamplesStayReadable) {
  for (const int samples : {2, 31}) {
    SCOPED_TRACE(samples);
    ModBytes mod;
    for (int i = 1; i <= samples; ++i) {
      mod.SampleAt(i, ModBytes::Sample{"s" + std::to_string(i)});
      mod.Cell(0, i, (i - 1) % 4, i, 428);
    }
    Imported doc(mod.Build(), false);
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(samples, doc.staffCount());
    for (int32_t i = 0; i < doc.staffCount(); ++i) {
      StaffHandle staff = doc.staff(i);
      const double millimetres = (*staff)->staffSize / 3.0 * doc.document()->pageSettings[0].scale * 25.4 / 72.0;
      EXPECT_GE(millimetres, 4.0) << "staff " << i;
      ClefRecord clef;
      GetClefAtMeasure(staff, 0, &clef);
      EXPECT_EQ(1u, clef.clefKind) << "staff " << i;  // middle C: a treble clef, not the neutral one
      EXPECT_GE((*staff)->geometry.bodyHeight, (*staff)->staffSize + 4) << "staff " << i;
    }
    EXPECT_EQ(samples > kStavesShownWhole ? 0 : 1, doc.document()->pageSettings[0].keepSystemsWhole);
  }
}

TEST(ModImport, PeriodsGivePitches) {
  const std::pair<int, int> kCases[] = {{428, 60}, {1712, 36}, {1713, 36}, {1000, 46}, {28, 107}, {20, 107}};
  ModBytes mod;
  int row = 0;
  for (auto [period, pitch] : kCases) mod.Cell(0, row++, 0, 1, period);
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  std::vector<int32_t> expected;
  for (auto c : kCases) expected.push_back(c.second);
  EXPECT_EQ(expected, doc.Pitches(0));
}

TEST(ModImport, VolumeZeroAfterTwoRowsPlaysHalfAQuarter) {
  Imported doc(ModBytes().Cell(0, 0, 0, 1, 428).Effect(0, 2, 0, 0xC, 0).Cell(0, 4, 0, 1, 428).Build(), false);
  ASSERT_TRUE(doc.ok());
  const std::vector<Note> notes = doc.Notes(0);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(0, notes[0].tick);
  EXPECT_EQ(4 * kRow, notes[0].duration);
  EXPECT_EQ(50, notes[0].playPercent);
  EXPECT_EQ(127, notes[0].velocity);
  EXPECT_EQ(4 * kRow, notes[1].tick);
}

TEST(ModImport, VolumeSlidesAndTheLoudestLevel) {
  ModBytes mod;
  mod.SampleAt(1, {"soft", 32, 0, 20, 0, 0});
  mod.Cell(0, 0, 0, 1, 428).Effect(0, 1, 0, 0xA, 0x30);  // up 3 x 64 / 13: 34
  mod.Cell(0, 2, 0, 1, 428).Effect(0, 3, 0, 0xA, 0x05);  // down 5 x 64 / 13: past 0
  mod.Cell(0, 4, 0, 1, 428).Effect(0, 5, 0, 0xA, 0xF0).Effect(0, 6, 0, 0xA, 0xF0);  // held at 64
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  const std::vector<Note> notes = doc.Notes(0);
  ASSERT_EQ(3u, notes.size());
  EXPECT_EQ(68, notes[0].velocity);
  EXPECT_EQ(40, notes[1].velocity);
  EXPECT_EQ(50, notes[1].playPercent);
  EXPECT_EQ(127, notes[2].velocity);
}

TEST(ModImport, ANoteSlidToSilenceOnItsOwnRowStillSounds) {
  // The slide starts after the row's first tick: the note sounds for that
  // row, at the level it was struck with. Set to 0 on its own row, it never
  // sounds. Slid down a little on its own row, its loudest is still 64.
  ModBytes mod;
  mod.Cell(0, 0, 0, 1, 428, 0xA, 0x0F).Cell(0, 4, 0, 1, 428, 0xC, 0).Cell(0, 8, 0, 1, 405, 0xA, 0x02);
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  const std::vector<Note> notes = doc.Notes(0);
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ(60, notes[0].pitch);
  EXPECT_EQ(4 * kRow, notes[0].duration);
  EXPECT_EQ(25, notes[0].playPercent);
  EXPECT_EQ(127, notes[0].velocity);
  EXPECT_EQ(8 * kRow, notes[1].tick);
  EXPECT_EQ(61, notes[1].pitch);
  EXPECT_EQ(127, notes[1].velocity);
}

TEST(ModImport, SpeedAndTempoMarksStandAtTheirRow) {
  ModBytes mod;
  mod.Cell(0, 0, 0, 1, 428);
  // Row 4: channels 1 and 3 both set the speed; the higher channel wins
  // (speed 4: 187.5, the fraction kept).
  mod.Effect(0, 4, 1, 0xF, 3).Effect(0, 4, 3, 0xF, 4);
  mod.Effect(0, 8, 2, 0xF, 3);            // speed 3: 250
  mod.Effect(0, 12, 0, 0xF, 0);           // a zero parameter changes nothing
  mod.Effect(0, 16, 1, 0xF, 150);         // tempo 150 at speed 3: 300
  // Row 20: a speed on one channel and a tempo on another both count.
  mod.Effect(0, 20, 0, 0xF, 2).Effect(0, 20, 2, 0xF, 111);  // 111 at speed 2: 333
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ("125 187.5@" + std::to_string(4 * kRow) + " 250@" + std::to_string(8 * kRow) + " 300@" +
                std::to_string(16 * kRow) + " 333@" + std::to_string(20 * kRow),
            doc.Tempi());
  // The same at row 0 sets the score's own tempo, its fraction kept.
  ModBytes first;
  first.Cell(0, 0, 0, 1, 428).Effect(0, 0, 1, 0xF, 4).Effect(0, 0, 3, 0xF, 150);
  Imported start(first.Build(), false);
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(225, (*start.score())->tempo);
  EXPECT_EQ(0, (*start.score())->tempoFraction);
  ModBytes fraction;
  fraction.Cell(0, 0, 0, 1, 428).Effect(0, 0, 1, 0xF, 4);
  Imported quarter(fraction.Build(), false);
  ASSERT_TRUE(quarter.ok());
  EXPECT_EQ(187, (*quarter.score())->tempo);
  EXPECT_NEAR(0.5, (*quarter.score())->tempoFraction / 65535.0, 1e-4);
}

TEST(ModImport, JumpsAndBreaksSteerTheWalk) {
  // Order 0 plays pattern 0, order 1 pattern 1: one note at row 0 of each,
  // a fresh note in each so the onsets show where the walk went.
  auto song = [](int command, int param) {
    ModBytes mod;
    mod.Orders({0, 1, 2});
    mod.Cell(0, 0, 0, 1, 428).Cell(1, 0, 0, 1, 404).Cell(2, 0, 0, 1, 381).Cell(2, 1, 0, 1, 360);
    mod.Effect(0, 3, 1, command, param);
    return mod.Build();
  };
  struct Case {
    const char* name;
    int command, param;
    std::vector<int32_t> pitches;
    int32_t secondTick;
  };
  const Case kCases[] = {
      {"jump to the current order ignored", 0xB, 0, {60, 61, 62, 63}, 64 * kRow},
      {"forward jump", 0xB, 2, {60, 62, 63}, 4 * kRow},
      {"jump past the song ends the pattern", 0xB, 9, {60, 61, 62, 63}, 4 * kRow},
      {"break to row 0", 0xD, 0, {60, 61, 62, 63}, 4 * kRow},
      {"break to row 1 skips the note at row 0", 0xD, 1, {60, 62, 63}, 67 * kRow},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Imported doc(song(c.command, c.param), false);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(c.pitches, doc.Pitches(0));
    ASSERT_GE(doc.Notes(0).size(), 2u);
    EXPECT_EQ(c.secondTick, doc.Notes(0)[1].tick);
  }
  // A backward jump in the last order does not loop: the song ends.
  ModBytes last;
  last.Orders({0, 1}).Cell(0, 0, 0, 1, 428).Cell(1, 0, 0, 1, 404).Effect(1, 2, 0, 0xB, 0);
  Imported doc(last.Build(), false);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((std::vector<int32_t>{60, 61}), doc.Pitches(0));
}

TEST(ModImport, PatternLoopRepeatsRowsTwiceMore) {
  ModBytes mod;
  for (int r = 0; r < 10; ++r) mod.Cell(0, r, 0, 1, 428);
  mod.Effect(0, 0, 1, 0xE, 0x60).Effect(0, 8, 1, 0xE, 0x62);
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  const std::vector<Note> notes = doc.Notes(0);
  ASSERT_EQ(28u, notes.size());
  EXPECT_EQ(27 * kRow, notes.back().tick);
}

TEST(ModImport, NoteDelayCutAndPatternDelay) {
  ModBytes mod;
  mod.Cell(0, 0, 0, 1, 428).Effect(0, 0, 1, 0xE, 0xD3);  // note delay 3 on channel 1 only
  mod.SampleAt(2, {"other", 32, 0, 64, 0, 0}).Cell(0, 0, 2, 2, 428, 0xE, 0xD3);
  mod.Cell(0, 1, 0, 1, 428, 0xE, 0xC8);  // a one-row note cut at tick 8 of 16
  mod.Cell(0, 2, 0, 1, 428, 0xE, 0xE2);  // pattern delay: two rows more
  mod.Cell(0, 3, 0, 1, 428);
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  const std::vector<Note> notes = doc.Notes(0);
  ASSERT_EQ(4u, notes.size());
  EXPECT_EQ(32767, notes[0].playOffset);
  EXPECT_EQ(9 * 100 / 16, notes[1].playPercent);
  EXPECT_EQ(3 * kRow, notes[2].duration);
  EXPECT_EQ(5 * kRow, notes[3].tick);
  ASSERT_EQ(2, doc.staffCount());
  EXPECT_EQ(16, doc.Notes(1)[0].playOffset);
}

TEST(ModImport, FinetuneMinusEightPlaysASemitoneLower) {
  ModBytes mod;
  mod.SampleAt(1, {"low", 512, -8, 64, 0, 0}).SampleAt(2, {"plain", 512, 0, 64, 0, 0});
  mod.Cell(0, 0, 0, 1, 428).Cell(0, 0, 1, 2, 428);
  Imported doc(mod.Build(), false);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  const SampleBlock* low = SampleBlockHeaderOf(doc.SampleOf(0));
  const SampleBlock* plain = SampleBlockHeaderOf(doc.SampleOf(1));
  ASSERT_TRUE(low && plain);
  EXPECT_EQ(77, low->rootKey);
  EXPECT_EQ(RateCodeFromHz(22050), low->sampleRate);
  EXPECT_EQ(1024u, plain->frameCount);
  // The same key sounds a semitone lower: 2^(1/12) more frames at 22050 Hz.
  EXPECT_NEAR(1024.0 * std::pow(2.0, 1.0 / 12), low->frameCount, 3.0);
  EXPECT_EQ(0x80 ^ 0xC0, static_cast<const uint8_t*>(SampleBlockData(doc.SampleOf(1)))[0]);
}

TEST(ModImport, DamagedModulesFailOrAreRepaired) {
  const Bytes good = ModBytes().Cell(0, 0, 0, 1, 428).Build();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case kFailing[] = {
      {"header cut at 100 bytes", Bytes(good.begin(), good.begin() + 100)},
      {"pattern data cut short", Bytes(good.begin(), good.begin() + 1084 + 500)},
      {"empty file", Bytes()},
  };
  for (const Case& c : kFailing) {
    SCOPED_TRACE(c.name);
    Imported doc(c.bytes, false);
    EXPECT_FALSE(doc.ok());
    EXPECT_EQ("cannot read a byte: the file ends early", doc.result().error);
  }
  // A last sample cut short is completed with silence.
  Imported cut(Bytes(good.begin(), good.end() - 10), false);
  ASSERT_TRUE(cut.ok()) << cut.result().error;
  EXPECT_EQ(64u, SampleBlockHeaderOf(cut.SampleOf(0))->frameCount);
  EXPECT_FALSE(cut.result().warnings.empty());
  // A loop past the sample is clamped to it.
  ModBytes looped;
  looped.SampleAt(1, {"loop", 32, 0, 64, 20, 40}).Cell(0, 0, 0, 1, 428);
  Imported clamped(looped.Build(), false);
  ASSERT_TRUE(clamped.ok());
  const SampleBlock* h = SampleBlockHeaderOf(clamped.SampleOf(0));
  EXPECT_EQ(40u, h->loopStart);
  EXPECT_LE(h->loopEnd, h->frameCount);
}

TEST(ModImport, AFailedImportKeepsTheOpenDocument) {
  Imported doc(ModBytes().Cell(0, 0, 0, 1, 428).Build(), false);
  ASSERT_TRUE(doc.ok());
  ScoreHandle before = doc.score();
  const Bytes bad(200, 0);
  ImportResult result;
  EXPECT_FALSE(ImportModBytes(doc.document(), bad.data(), bad.size(), &result));
  EXPECT_EQ(before, doc.score());
  EXPECT_EQ(1, doc.staffCount());
}

// ---- S3M ---------------------------------------------------------------

TEST(S3MImport, WithoutScrmTheContentIsRefused) {
  Imported doc(S3MBytes().Signature("SCRX").Build(), true);
  EXPECT_FALSE(doc.ok());
  EXPECT_EQ("the content is not that of an S3M module", doc.result().error);
}

TEST(S3MImport, NotesAndTheNoteCut) {
  S3MBytes s;
  s.Note(0, 0, 0, 0x59).Note(0, 4, 0, 0x40).Note(0, 6, 0, 254, 0).Note(0, 10, 0, 0x4C).Note(0, 12, 0, 0x41, 0);
  Imported doc(s.Build(), true);
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  const std::vector<Note> notes = doc.Notes(0);
  // 0x4C has no pitch (note nibble 12); the cut ends 0x40 at row 6 and the
  // note without instrument after it plays with the channel's instrument.
  ASSERT_EQ(3u, notes.size());
  EXPECT_EQ(81, notes[0].pitch);
  EXPECT_EQ(60, notes[1].pitch);
  EXPECT_EQ(2 * kRow, notes[1].duration);
  EXPECT_EQ(61, notes[2].pitch);
  EXPECT_EQ(12 * kRow, notes[2].tick);
}

TEST(S3MImport, HeaderTempo) {
  // Speed 12 at 125 is 62.5: the fraction is kept.
  const std::tuple<int, int, double> kCases[] = {{6, 125, 125}, {24, 33, 31}, {3, 125, 250}, {12, 125, 62.5}};
  for (auto [speed, tempo, expected] : kCases) {
    SCOPED_TRACE(speed);
    Imported doc(S3MBytes().Header(64, speed, tempo).Note(0, 0, 0, 0x40).Build(), true);
    ASSERT_TRUE(doc.ok());
    EXPECT_NEAR(expected, (*doc.score())->tempo + (*doc.score())->tempoFraction / 65535.0, 1e-4);
  }
  // A T at row 8 marks row 8. The walk's marks are not held at 31: speed
  // 41 at 125 is 18.29 quarter notes a minute.
  Imported marked(
      S3MBytes().Note(0, 0, 0, 0x40).Effect(0, 8, 5, 'T', 150).Effect(0, 12, 2, 'A', 41).Effect(0, 13, 2, 'T', 125).Build(),
      true);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ("125 150@" + std::to_string(8 * kRow) + " 21.9512@" + std::to_string(12 * kRow) + " 18.2927@" +
                std::to_string(13 * kRow),
            marked.Tempi());
}

TEST(S3MImport, PatternRowsAndTheSongsChannels) {
  // A packed length 40 bytes short still reads all 64 rows: the note at row
  // 63 is there.
  Imported shortLength(S3MBytes().Note(0, 0, 0, 0x40).Note(0, 63, 0, 0x42).PackedLengthShortBy(40).Build(), true);
  ASSERT_TRUE(shortLength.ok());
  EXPECT_EQ((std::vector<int32_t>{60, 62}), shortLength.Pitches(0));
  // Channels past the last one in use (setting 255) are not the song's: a
  // speed cell there changes nothing, a note there is no note. An unused
  // channel between used ones stays.
  S3MBytes unused;
  unused.Note(0, 0, 0, 0x40).Note(0, 0, 2, 0x47).Note(0, 0, 5, 0x44).Effect(0, 0, 6, 'A', 3);
  for (int c = 3; c < 32; ++c) unused.ChannelSetting(c, 255);
  unused.ChannelSetting(1, 255).ChannelSetting(2, 8);
  Imported channels(unused.Build(), true);
  ASSERT_TRUE(channels.ok());
  EXPECT_EQ((std::vector<int32_t>{67, 60}), channels.Pitches(0));  // a chord, the higher first
  EXPECT_EQ("125", channels.Tempi());
}

TEST(S3MImport, SampleForms) {
  S3MBytes::Instrument stereo;
  stereo.flags = 2;
  stereo.data = Bytes(32, 100);
  stereo.data.insert(stereo.data.end(), 32, 200);
  S3MBytes::Instrument wide;
  wide.flags = 4;
  for (int i = 0; i < 32; ++i) wide.data.insert(wide.data.end(), {0x34, 0x90});
  wide.data.erase(wide.data.begin(), wide.data.begin() + 64);
  S3MBytes::Instrument looped;
  looped.flags = 0;
  looped.loopBegin = 8;
  looped.loopEnd = 40;  // the loop bit is clear: no loop
  Imported doc(S3MBytes().Instruments({stereo, wide, looped}).Note(0, 0, 0, 0x40, 1).Note(0, 0, 1, 0x40, 2)
                   .Note(0, 0, 2, 0x40, 3).Build(),
               true);
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  ASSERT_EQ(3, doc.staffCount());
  const SampleBlock* h = SampleBlockHeaderOf(doc.SampleOf(0));
  EXPECT_EQ(32u, h->frameCount);
  EXPECT_EQ(60, h->rootKey);
  EXPECT_EQ(150, static_cast<const uint8_t*>(SampleBlockData(doc.SampleOf(0)))[5]);
  EXPECT_EQ(32u, SampleBlockHeaderOf(doc.SampleOf(1))->frameCount);
  EXPECT_EQ(0x90, static_cast<const uint8_t*>(SampleBlockData(doc.SampleOf(1)))[3]);
  EXPECT_EQ(0u, SampleBlockHeaderOf(doc.SampleOf(2))->loopEnd);
}

TEST(S3MImport, C2spdSetsTheRootKey) {
  const std::pair<uint32_t, int> kCases[] = {{22050, 60}, {11025, 71}, {44100, 48}, {8363, 76}, {0, 76}};
  for (auto [c2spd, key] : kCases) {
    SCOPED_TRACE(c2spd);
    S3MBytes::Instrument in;
    in.c2spd = c2spd;
    Imported doc(S3MBytes().Instruments({in}).Note(0, 0, 0, 0x40).Build(), true);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(key, SampleBlockHeaderOf(doc.SampleOf(0))->rootKey);
  }
}

TEST(S3MImport, OrdersJumpsAndGlobalVolume) {
  auto song = [](std::vector<uint8_t> orders) {
    S3MBytes s;
    s.Orders(std::move(orders)).Patterns(3);
    s.Note(0, 0, 0, 0x40).Note(1, 0, 0, 0x41).Note(2, 0, 0, 0x42);
    return s;
  };
  Imported skipped(song({0, 254, 1, 255, 2}).Build(), true);
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ((std::vector<int32_t>{60, 61}), skipped.Pitches(0));
  Imported next(song({0, 1, 2}).Effect(0, 2, 3, 'B', 1).Build(), true);
  EXPECT_EQ(64 * kRow, next.Notes(0)[1].tick);
  Imported taken(song({0, 1, 2}).Effect(0, 2, 3, 'B', 2).Build(), true);
  EXPECT_EQ((std::vector<int32_t>{60, 62}), taken.Pitches(0));
  EXPECT_EQ(3 * kRow, taken.Notes(0)[1].tick);
  Imported broken(song({0, 1}).Effect(0, 2, 3, 'C', 0).Build(), true);
  EXPECT_EQ(3 * kRow, broken.Notes(0)[1].tick);
  // Held notes are written when the walk meets a missing pattern.
  Imported missing(song({0, 7}).Build(), true);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(std::vector<int32_t>{60}, missing.Pitches(0));
  Imported quiet(S3MBytes().Header(32, 6, 125).Note(0, 0, 0, 0x40).Build(), true);
  EXPECT_EQ(64, quiet.Notes(0)[0].velocity);
  Imported changed(S3MBytes().Note(0, 0, 0, 0x40).Effect(0, 1, 4, 'V', 16).Build(), true);
  EXPECT_EQ(32, changed.Notes(0)[0].velocity);
}

TEST(S3MImport, LoopsAndPatternDelay) {
  S3MBytes s;
  for (int r = 0; r < 10; ++r) s.Note(0, r, 0, 0x40);
  s.Effect(0, 0, 1, 'S', 0xB0).Effect(0, 8, 1, 'S', 0xB2);
  Imported doc(s.Build(), true);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(28u, doc.Notes(0).size());
  Imported delayed(S3MBytes().Note(0, 0, 0, 0x40).Effect(0, 0, 2, 'S', 0xE3).Note(0, 1, 0, 0x41).Build(), true);
  EXPECT_EQ(4 * kRow, delayed.Notes(0)[0].duration);
}

TEST(S3MImport, DamagedModules) {
  const Bytes good = S3MBytes().Note(0, 0, 0, 0x40).Build();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  Bytes hugeCounts = good;
  hugeCounts[36] = 0x28;  // 9000 patterns
  hugeCounts[37] = 0x23;
  const Case kFailing[] = {
      {"header cut at 40 bytes", Bytes(good.begin(), good.begin() + 40), "the content is not that of an S3M module"},
      {"header cut at 60 bytes", Bytes(good.begin(), good.begin() + 60), "cannot read a byte: the file ends early"},
      {"pattern count beyond the file", hugeCounts, "cannot read a byte: the file ends early"},
  };
  for (const Case& c : kFailing) {
    SCOPED_TRACE(c.name);
    Imported doc(c.bytes, true);
    EXPECT_FALSE(doc.ok());
    EXPECT_EQ(c.error, doc.result().error);
  }
  // Instruments that cannot be read are skipped, the rest imports.
  S3MBytes::Instrument adlib, packed, longer, plain;
  adlib.type = 2;
  packed.pack = 1;
  longer.length = 1u << 30;  // past the file: cut to it
  const Bytes mixed =
      S3MBytes().Instruments({adlib, packed, longer, plain}).Note(0, 0, 0, 0x40, 3).Note(0, 0, 1, 0x40, 4).Build();
  Imported doc(mixed, true);
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  EXPECT_EQ(2, doc.staffCount());
  EXPECT_GE(doc.result().warnings.size(), 3u);
  // A pattern whose parapointer lies past the end reads as empty.
  Bytes lost = good;
  lost[96 + 1 + 2] = 0xFF;
  lost[96 + 1 + 3] = 0xFF;
  Imported empty(lost, true);
  EXPECT_TRUE(empty.ok());
}

}  // namespace

namespace {

Bytes ReadFixture(const std::string& name) {
  std::FILE* f = std::fopen((std::string(CAVELO_TEST_FIXTURES) + "/" + name).c_str(), "rb");
  Bytes out;
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

// The modules make_modules.py writes: each imports with the staves it has,
// or fails with the message its fault calls for.
TEST(ModuleFixtures, ImportOrFailAsNamed) {
  struct Case {
    const char* file;
    int staves;         // -1: the import fails
    const char* error;  // the failure's message, or a warning the import gives
  };
  const Case kCases[] = {
      {"mod_reader/effects.mod", 1, ""},
      {"mod_reader/eight-channels.mod", 1, ""},
      {"mod_reader/fifteen-samples.mod", 1, ""},
      {"mod_reader/sample-past-end.mod", 1, "completed with silence"},
      {"mod_reader/header-cut-short.mod", -1, "cannot read a byte: the file ends early"},
      {"mod_reader/patterns-cut-short.mod", -1, "cannot read a byte: the file ends early"},
      {"s3m_reader/effects.s3m", 1, ""},
      {"s3m_reader/stereo-sample.s3m", 1, ""},
      {"s3m_reader/header-cut-short.s3m", -1, "the content is not that of an S3M module"},
      {"s3m_reader/pattern-count-past-end.s3m", -1, "cannot read a byte: the file ends early"},
      {"s3m_reader/order-past-patterns.s3m", 1, ""},
      {"s3m_reader/sample-length-past-end.s3m", 1, "cut short"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = ReadFixture(c.file);
    ASSERT_FALSE(bytes.empty());
    const bool s3m = std::string(c.file).find(".s3m") != std::string::npos;
    Imported doc(bytes, s3m);
    if (c.staves < 0) {
      EXPECT_FALSE(doc.ok());
      EXPECT_EQ(c.error, doc.result().error);
      continue;
    }
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    EXPECT_EQ(c.staves, doc.staffCount());
    ASSERT_GT(doc.staffCount(), 0);
    EXPECT_FALSE(doc.Notes(0).empty());
    bool warned = c.error[0] == 0;
    for (const std::string& w : doc.result().warnings) warned |= w.find(c.error) != std::string::npos;
    EXPECT_TRUE(warned);
  }
}

}  // namespace

// Real modules from Debian's game data: each imports, with the notes and the
// song end libopenmpt's playback gives (module_files/expected.txt, made by
// bench/compare_openmpt.py; the differences it lists are in its count).
TEST(ModuleFiles, RealModulesMatchThePlayback) {
  std::FILE* list = std::fopen((std::string(CAVELO_TEST_FIXTURES) + "/module_files/expected.txt").c_str(), "r");
  ASSERT_NE(nullptr, list);
  char line[256];
  int files = 0;
  while (std::fgets(line, sizeof line, list)) {
    char name[64];
    double end = 0;
    int probeNotes = 0, ourNotes = 0, endChecked = 0;
    if (line[0] == '#' || std::sscanf(line, "%63s %lf %d %d %d", name, &end, &probeNotes, &ourNotes, &endChecked) != 5)
      continue;
    SCOPED_TRACE(name);
    ++files;
    const Bytes bytes = ReadFixture(std::string("module_files/") + name);
    ASSERT_FALSE(bytes.empty());
    Imported doc(bytes, std::string(name).find(".s3m") != std::string::npos);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    ScoreHandle score = doc.score();
    BuildTimeMap(score, false);
    int notes = 0;
    double last = 0;
    for (int32_t s = 0; s < doc.staffCount(); ++s) {
      StaffHandle staff = doc.staff(s);
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
        const StaffSymbol* symbol = GetStaffSymbol(staff, i);
        if (symbol->pitch < 0) continue;
        ++notes;
        const int32_t tick = GetSymbolTime(staff, i) + static_cast<int32_t>(symbol->duration);
        last = std::max(last, PositionToTimeExact(score, tick, false) / 1000.0);
      }
    }
    EXPECT_EQ(ourNotes, notes);
    EXPECT_LE(ourNotes, probeNotes);
    if (endChecked) {
      EXPECT_NEAR(end, last, end * 0.01);
    }
  }
  std::fclose(list);
  EXPECT_GT(files, 0);
}
