// A sung note's ornaments: the velocity shape, the bends, the ornament's
// notes before and after it, the trill's steps; and the dynamics in a sung
// note's velocities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/links/element_links.h"
#include "score/objects/staff_objects.h"
#include "score/objects/velocity_curves.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/key_signatures.h"
#include "support/score_builder.h"
#include "voice/languages/singing_languages.h"
#include "voice/lyrics/sung_syllables.h"

namespace {

constexpr int32_t kQ = 40320;
constexpr int32_t kStart = 1000;
constexpr int32_t kQuarterMs = 500;  // the unit of the record's lengths

std::string Ascii(const uint16_t* units) {
  std::string out;
  for (const uint16_t* p = units; *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}

struct Part {
  int32_t start, duration, transposition, rate;
  bool operator==(const Part&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Part& p) {
  return os << "{" << p.start << ", " << p.duration << ", " << p.transposition << ", " << p.rate << "}";
}

// One note (C4, a quarter) on a staff, its attribute record to fill, and
// the syllable "la" sung on it.
class SungOrnaments : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
    builder_.Measures(1);
    staff_ = builder_.AddStaff();
    builder_.Note(staff_, 0, 60, kQ).Refresh();
    index_ = GetOrCreateSymbolAttributeRecord(staff_, 0);
    ASSERT_GE(index_, 0);
    records_ = NewHandleClearTagged(0, kSungSyllablesTag);
    state_.language = GetLanguageIdAt(FindLanguageIndexByCode("eng-0"));
  }
  void TearDown() override {
    FreeSungSyllables(records_);
    LoadSingingLanguagesFrom(nullptr);
  }
  SymbolAttributeRecord& Record() { return *GetAttributeRecord(staff_, index_); }
  void Sing(int32_t duration, const uint8_t velocities[3] = nullptr) {
    FreeSungSyllables(records_);
    records_ = NewHandleClearTagged(0, kSungSyllablesTag);
    SungNoteInput note;
    note.symbolIndex = 0;
    note.start = kStart;
    note.duration = duration;
    note.pitches[0] = 60;
    for (int32_t k = 0; k < 3; ++k) note.velocities[0][k] = velocities ? velocities[k] : 100;
    note.ornament = static_cast<uint16_t>(index_);
    note.noteLength = kQuarterMs;
    const std::u16string text = u"la ";
    AddSungSyllable(staff_, records_, note, reinterpret_cast<const uint16_t*>(text.data()),
                    static_cast<int32_t>(text.size()), &state_, false);
  }
  std::vector<Part> Parts() {
    std::vector<Part> out;
    for (int32_t i = 0; i < SungSyllableCount(records_); ++i) {
      const SungSyllable* y = SungSyllableAt(records_, i);
      out.push_back({y->start, y->duration, y->transposition, y->glideRate});
    }
    return out;
  }
  // Every part after the first goes on with the vowel; together they fill the note.
  void ExpectJoined(int32_t duration) {
    int32_t total = 0;
    for (int32_t i = 0; i < SungSyllableCount(records_); ++i) {
      const SungSyllable* y = SungSyllableAt(records_, i);
      EXPECT_EQ(i == 0 ? "la " : "*", Ascii(y->text)) << i;
      EXPECT_EQ(kStart + total, y->start) << i;
      EXPECT_EQ(60, y->notes[0].pitch) << i;
      total += y->duration;
    }
    EXPECT_EQ(duration, total);
  }

  ScoreBuilder builder_;
  StaffHandle staff_ = nullptr;
  int32_t index_ = -1;
  SungSyllables records_ = nullptr;
  SungTextState state_;
};

TEST_F(SungOrnaments, TheVelocityShapeFollowsRiseAndFall) {
  // D = 1009 ms: three quarters of D / 10 in whole units is 75 (not 75.675).
  const uint8_t given[3] = {90, 100, 110};
  const struct {
    uint16_t rise, fall, p1, p2, p3;
    uint8_t start, middle, end;
    const char* why;
  } cases[] = {
      {80, 0, 50, 80, 0, 45, 66, 88, "a rise over most of the note: start and end scaled, middle between"},
      {75, 0, 50, 80, 0, 45, 66, 88, "a rise of exactly the threshold counts as long"},
      {74, 0, 50, 80, 0, 50, 80, 80, "a short rise: from the middle, then held"},
      {40, 30, 50, 80, 120, 45, 80, 127, "rise and fall: each scaled, held to a MIDI velocity"},
      {0, 80, 50, 80, 20, 72, 47, 22, "a fall over most of the note"},
      {0, 74, 50, 80, 20, 80, 80, 22, "a short fall: the middle held from the start"},
      {0, 0, 50, 80, 20, 80, 80, 22, "no times at all: a short fall"},
  };
  for (const auto& c : cases) {
    SymbolAttributeRecord& r = Record();
    r.lengthMarkFlag = 1;
    r.lengthMark[0] = c.rise;
    r.lengthMark[1] = c.fall;
    r.values3[0] = c.p1;
    r.values3[1] = c.p2;
    r.values3[2] = c.p3;
    Sing(1009, given);
    ASSERT_EQ(1, SungSyllableCount(records_)) << c.why;
    const SungChordNote& n = SungSyllableAt(records_, 0)->notes[0];
    EXPECT_EQ(c.start, n.velocityStart) << c.why;
    EXPECT_EQ(c.middle, n.velocityMiddle) << c.why;
    EXPECT_EQ(c.end, n.velocityEnd) << c.why;
  }
  Record().lengthMarkFlag = 0;
  Sing(1009, given);
  const SungChordNote& plain = SungSyllableAt(records_, 0)->notes[0];
  EXPECT_EQ((std::vector<int>{90, 100, 110}),
            (std::vector<int>{plain.velocityStart, plain.velocityMiddle, plain.velocityEnd}));
}

TEST_F(SungOrnaments, BendsSplitTheNoteIntoParts) {
  struct Case {
    const char* why;
    uint32_t glideKind;
    int16_t glideStart, glideInterval;
    uint8_t bendFlag;
    uint16_t bend[5];
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"a glide into the next note a whole tone up, from half a quarter (250 ms)",
       2, 128, 2, 0, {}, {{1000, 250, 0, -1}, {1250, 750, 200, 100}}},
      {"a glide from the start: part A still lasts 20 ms, without a glide",
       2, 0, 2, 0, {}, {{1000, 20, 0, 0}, {1020, 980, 200, 102}}},
      {"a glide kind without an interval is no bend, and keeps the record's own bend out",
       2, 128, 0, 1, {64, 10, 32, 15, 100}, {{1000, 1000, 0, -1}}},
      {"a bend: 125 ms before, 100 ms up to a semitone held 62 ms, back over 150 ms",
       0, 0, 0, 1, {64, 10, 32, 15, 100}, {{1000, 125, 0, -1}, {1125, 162, 100, 61}, {1287, 713, 0, 21}}},
      {"a quick bend up and straight back: part B still lasts 20 ms",
       0, 0, 0, 1, {64, 1, 0, 10, 100}, {{1000, 125, 0, -1}, {1125, 20, 100, 50}, {1145, 855, 0, 11}}},
      {"the bend mark's defaults: up at once over 250 ms and held to the end",
       0, 0, 0, 1, {0, 25, 32000, 0, 100}, {{1000, 20, 0, 0}, {1020, 980, 100, 25}}},
      {"a bend down, held from the start: one part, bent",
       0, 0, 0, 1, {0, 0, 32000, 0, static_cast<uint16_t>(-50)}, {{1000, 1000, -50, 0}}},
  };
  for (const Case& c : cases) {
    SymbolAttributeRecord& r = Record();
    r.linkStyleCopy = c.glideKind;
    r.linkValueCopy = c.glideStart;
    r.endPitchDistance = c.glideInterval;
    r.bendFlag = c.bendFlag;
    std::copy(c.bend, c.bend + 5, r.bend);
    Sing(1000);
    EXPECT_EQ(c.parts, Parts()) << c.why;
    ExpectJoined(1000);
  }
}

TEST_F(SungOrnaments, OrnamentNotesComeBeforeAndAfterTheNote) {
  SymbolAttributeRecord& r = Record();
  r.turnFlag = 1;
  r.ornamentNoteLength = 64;  // 125 ms
  // Opening: a grace chord (+4 sounding with +2: only +2 is sung), the main
  // note and its upper neighbour, each half the base length.
  r.ornamentSteps[0] = {1, 0, 4, 1, -1, 1};
  r.ornamentSteps[1] = {1, 0, 2, 1, -1, 0};
  r.ornamentSteps[2] = {1, 0, 0, 1, -1, 0};
  // A grace group of one note a semitone below, 62 ms.
  r.graceGroupOn = 1;
  r.graceNoteLength = 32;
  r.graceNotes[0] = -1;
  r.graceNotes[1] = r.graceNotes[2] = r.graceNotes[3] = 127;
  // Closing: a whole tone below, the full base length.
  r.ornamentSteps[3] = {1, 1, -2, 0, -1, 0};
  Sing(1000);
  // The grace note's 62.5 ms round to 63; the note keeps what is left.
  EXPECT_EQ((std::vector<Part>{{1000, 62, 200, -1},
                               {1062, 62, 0, -1},
                               {1124, 63, -100, -1},
                               {1187, 688, 0, -1},
                               {1875, 125, -200, -1}}),
            Parts());
  ExpectJoined(1000);
}

TEST_F(SungOrnaments, TrillsAlternateInStepsOfTheirSpeed) {
  // A quarter sung for D ms with a trill of speed 32 (1/8 quarter): steps of
  // round(32 x D x 157 / 40320) ms, at least 20.
  struct Case {
    const char* why;
    int32_t duration;
    uint16_t startUpper, speed, portion;
    std::vector<int32_t> lengths;
    int32_t firstCents;
    int32_t heldAfter;  // the plain note after the trill's portion
  };
  const Case cases[] = {
      {"eight steps of 125 ms", 1000, 0, 32, 100, std::vector<int32_t>(8, 125), 0, 0},
      {"the last step takes what is left", 1010, 0, 32, 100, {126, 126, 126, 126, 126, 126, 126, 128}, 0, 0},
      {"starting on the upper note", 1000, 1, 32, 100, std::vector<int32_t>(8, 125), 200, 0},
      {"half the note trilled, then held", 1000, 0, 32, 50, std::vector<int32_t>(4, 125), 0, 500},
      {"a portion of 0 trills the whole note", 1000, 0, 32, 0, std::vector<int32_t>(8, 125), 0, 0},
      {"steps never shorter than 20 ms", 100, 1, 32, 100, std::vector<int32_t>(5, 20), 200, 0},
  };
  for (const Case& c : cases) {
    SymbolAttributeRecord& r = Record();
    r.trillFlag = 1;
    r.trillCode = 31;
    r.trillOption = c.startUpper;
    r.trill[0] = c.speed;
    r.trill[1] = c.portion;
    Sing(c.duration);
    const std::vector<Part> parts = Parts();
    ASSERT_EQ(c.lengths.size() + (c.heldAfter ? 1 : 0), parts.size()) << c.why;
    int32_t cents = c.firstCents;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(c.lengths[i], parts[i].duration) << c.why << " step " << i;
      EXPECT_EQ(cents, parts[i].transposition) << c.why << " step " << i;
      cents = cents ? 0 : 200;  // C4's upper note in C major is D4
    }
    if (c.heldAfter) {
      EXPECT_EQ(c.heldAfter, parts.back().duration) << c.why;
      EXPECT_EQ(0, parts.back().transposition) << c.why;
    }
    ExpectJoined(c.duration);
  }
}

TEST_F(SungOrnaments, TheTrillsUpperNoteIsFoundInTheKey) {
  KeyRecord cMajor{};
  KeyRecord dMajor{};
  dMajor.alterations[3] = 1;  // F sharp
  dMajor.alterations[0] = 1;  // C sharp
  StaffSymbol note = *GetStaffSymbol(staff_, 0);
  const struct {
    int32_t pitch, kind;
    const KeyRecord* key;
    bool up;
    int32_t upper;
  } cases[] = {
      {60, 31, &cMajor, true, 62},  // C: D
      {64, 31, &cMajor, true, 65},  // E: F, a semitone
      {64, 31, &dMajor, true, 66},  // E in D major: F sharp
      {62, 32, &cMajor, true, 63},  // the flat mark over D: E flat
      {60, 33, &cMajor, true, 63},  // the sharp mark over C: D sharp
      {64, 34, &dMajor, true, 65},  // the natural mark over E in D major: F
      {64, 31, &cMajor, false, 62}, // below E: D
  };
  for (const auto& c : cases) {
    note.pitch = static_cast<int8_t>(c.pitch);
    EXPECT_EQ(c.upper, FindTrillUpperNote(staff_, note, 0, c.up, c.kind, *c.key)) << c.pitch << " kind " << c.kind;
  }
}

TEST(SungDynamics, ASungNotesVelocityFollowsTheMarks) {
  // p over the first measure, f from the second: a note's velocity byte of 100
  // is sung at 40 and then at 120, as the devices would play it.
  ScoreBuilder builder;
  builder.Measures(2);
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 60, 4 * kQ).Note(staff, 4 * kQ, 62, 4 * kQ).Refresh();
  for (int32_t i = 0; i < 2; ++i) GetStaffSymbol(staff, i)->velocity = 100;
  const struct {
    uint32_t kind;
    int32_t tick;
  } marks[] = {{4, 0}, {8, 4 * kQ}};
  for (const auto& m : marks) {
    const int32_t at = AddDynamicsObject(staff);
    int32_t n = 0;
    DynamicsObject& o = GetStaffObjects(staff, &n)[at];
    InitDynamicsObject(&o, m.kind);
    o.startTick = o.endTick = m.tick;
  }
  ASSERT_EQ(nullptr, (*staff)->velocityCurves) << "never prepared for playback";
  EXPECT_EQ(40, GetNoteVelocity(staff, 100, 0));
  EXPECT_EQ(120, GetNoteVelocity(staff, 100, 4 * kQ + 10));
  EXPECT_EQ(127, GetNoteVelocity(staff, 120, 4 * kQ)) << "held to a MIDI velocity";
  EXPECT_EQ(ScaleVelocityByDynamics(staff, 77, 4 * kQ), GetNoteVelocity(staff, 77, 4 * kQ));
}

}  // namespace
