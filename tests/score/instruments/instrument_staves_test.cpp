/*
 * Checks how staves are copied for playback and for editing. Measure-repeat signs are written out
 * on a generated copy, and the notes of a staff with rules are dealt out to one staff per used
 * rule plus a main copy. ReapplyInstrumentSetups does both, repeats first, so the rule staves are
 * made from the expanded copy. Playback copies carry a tag by which DeleteStandardInstrumentCopies
 * finds them again; the edit variant leaves the tag at 0, so its staves stay. Some tests skip the
 * staves and apply a single rule to a single note.
 */
#include "score/instruments/instrument_staves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "score/objects/chord_records.h"
#include "score/instruments/instrument_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/instruments/staff_effects.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

// Four quarters, 4 * 40320 = 161280, so n * kBar is the start of measure n, counted from 0.
constexpr int32_t kBar = 161280;
constexpr int32_t kQuarter = 40320;

// The spans of the staff from a tick on, moved to start at 0.
std::vector<SymbolSpan> SpansFrom(StaffHandle staff, int32_t from, int32_t to) {
  std::vector<SymbolSpan> out;
  // Each span is a copy, so shifting its time leaves the staff as it is. A span belongs to the
  // window by its start alone: one that begins before `from` and lasts into it is left out. With
  // from = 161280, a note at 201600 comes out at 40320, which makes two measures comparable.
  for (SymbolSpan s : StaffSpans(staff))
    if (s.time >= from && s.time < to) {
      s.time -= from;
      out.push_back(s);
    }
  return out;
}

// A generated staff is appended, so the last index finds the copy just made. The score needs at
// least one staff; an empty one would ask for index -1.
StaffHandle LastStaff(ScoreHandle score) { return GetScoreStaff(score, (*score)->staffCount - 1); }

TEST(MeasureRepeats, AOneMeasureSignRepeatsThePreviousMeasure) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, kQuarter).Chord(staff, kQuarter, {64, 67}, 2 * kQuarter).Note(staff, 3 * kQuarter, 62, kQuarter);
  // The sign is entered like a note: its code stands in the pitch and its length fills the
  // measure. The note 72 after it checks that copying goes on behind a sign.
  b.Note(staff, kBar, kRepeatOneMeasure, kBar).Note(staff, 2 * kBar, 72, kBar);
  ScoreHandle score = b.score();
  ASSERT_EQ(1, ExpandMeasureRepeatsForPlayback(score));
  ASSERT_EQ(2, (*score)->staffCount);
  StaffHandle copy = LastStaff(score);
  EXPECT_EQ(kRepeatCopyTag, (*copy)->generatedTag);
  EXPECT_EQ(0, (*copy)->sourceStaff);
  EXPECT_EQ(0, (*copy)->visible);
  // The copy plays in the source's place; with both sounding, the notes would be heard twice.
  EXPECT_EQ(1, (*staff)->silenced);
  EXPECT_EQ(SpansFrom(staff, 0, kBar), SpansFrom(copy, kBar, 2 * kBar));
  EXPECT_EQ(SpansFrom(staff, 0, kBar), SpansFrom(copy, 0, kBar));
  EXPECT_EQ(SpansFrom(staff, 2 * kBar, 3 * kBar), SpansFrom(copy, 2 * kBar, 3 * kBar));
  // The bound lets notes and rests through and nothing with a code below the rest's.
  for (const SymbolSpan& s : StaffSpans(copy)) EXPECT_GE(s.pitch, kRestPitch);
  // The call removes repeat copies as well as standard copies, so just the source is left.
  DeleteStandardInstrumentCopies(score);
  EXPECT_EQ(1, (*score)->staffCount);
}

TEST(MeasureRepeats, ATwoMeasureSignExpandsToTheSameNotesAsWritingThemOut) {
  // Both staves start with the same two measures. One goes on with a sign lasting two measures,
  // the other with the same notes by hand, so the two results can be compared as whole staves. The
  // shared note at 4 * kBar covers the time after the sign.
  ScoreBuilder b;
  b.Measures(5);
  StaffHandle repeated = b.AddStaff();
  StaffHandle written = b.AddStaff();
  for (StaffHandle staff : {repeated, written}) {
    b.Note(staff, 0, 60, 2 * kQuarter).Note(staff, 2 * kQuarter, 62, 2 * kQuarter);
    b.Chord(staff, kBar, {55, 59, 62}, kQuarter).Note(staff, kBar + kQuarter, 67, 3 * kQuarter);
  }
  b.Note(written, 2 * kBar, 60, 2 * kQuarter).Note(written, 2 * kBar + 2 * kQuarter, 62, 2 * kQuarter);
  b.Chord(written, 3 * kBar, {55, 59, 62}, kQuarter).Note(written, 3 * kBar + kQuarter, 67, 3 * kQuarter);
  b.Note(repeated, 2 * kBar, kRepeatTwoMeasures, 2 * kBar);
  for (StaffHandle staff : {repeated, written}) b.Note(staff, 4 * kBar, 48, kBar);
  ScoreHandle score = b.score();
  ASSERT_EQ(1, ExpandMeasureRepeatsForPlayback(score));
  ASSERT_EQ(3, (*score)->staffCount);  // the written staff has nothing to expand
  EXPECT_EQ(1, (*written)->silenced == 0);
  EXPECT_EQ(StaffSpans(written), StaffSpans(LastStaff(score)));
}

// Two signs in a row: the second repeats a measure that is itself a repeat, so the copy holds the
// note of measure 0 three times. The slur ids must differ between the repeats, or ends from
// different measures would be taken for one slur. Each repeat adds 65536, which gives 5, 65541 and
// 131077.
TEST(MeasureRepeats, RepeatedNotesGetTheirOwnRecordsWithRaisedLinks) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, kBar).Note(staff, kBar, kRepeatOneMeasure, kBar).Note(staff, 2 * kBar, kRepeatOneMeasure, kBar);
  SetElementLinkOut(staff, 0, 5, nullptr, kLinkSlur);
  ScoreHandle score = b.score();
  ASSERT_EQ(1, ExpandMeasureRepeats(score, staff, true));
  StaffHandle copy = LastStaff(score);
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < (*copy)->symbolCount; ++i) {
    const SymbolAttributeRecord* r = GetAttributeRecord(copy, GetStaffSymbol(copy, i)->attrIndex);
    ASSERT_NE(nullptr, r) << i;
    ids.push_back(r->slur.ends.outId);
    // The link has to lead within the copy, not back to the staff it was made from.
    EXPECT_EQ((*copy)->index, r->slur.ends.outStaff);
  }
  EXPECT_EQ((std::vector<uint32_t>{5, 5 + 65536, 5 + 2 * 65536}), ids);
}

// Three cases with nothing to do: no sign, no symbols, and a staff already silenced, whose sign is
// ignored. Each counts as success, so the call answers 1 and adds no staff.
TEST(MeasureRepeats, StavesWithNothingToExpandAreLeftAlone) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle plain = b.AddStaff();
  b.Note(plain, 0, 60, kBar);
  StaffHandle empty = b.AddStaff();
  StaffHandle silenced = b.AddStaff();
  b.Note(silenced, kBar, kRepeatOneMeasure, kBar);
  (*silenced)->silenced = 1;
  ScoreHandle score = b.score();
  for (StaffHandle staff : {plain, empty, silenced}) EXPECT_EQ(1, ExpandMeasureRepeats(score, staff, true));
  EXPECT_EQ(3, (*score)->staffCount);
}

}  // namespace

namespace {

// Rules of a test staff: an enabled rule r takes the notes of its `pitch` (-1 every note).
int32_t MatchByPitch(StaffHandle staff, int32_t start, const StaffSymbol* symbol, int32_t) {
  // The staff holds its rules as an untyped handle, hence the cast. The first enabled match from
  // `start` on wins, so the order of the rules decides, and a negative start is taken as 0. For
  // rules with pitches 36 and -1, a note 36 gives rule 0 from start 0 and rule 1 from start 1.
  auto** rules = reinterpret_cast<NoteRule**>((*staff)->noteRules);
  for (int32_t r = std::max(start, 0); r < (*staff)->noteRuleCount; ++r)
    if ((*rules)[r].enabled && ((*rules)[r].pitch < 0 || (*rules)[r].pitch == symbol->pitch)) return r;
  return -1;
}

// The search begins at the rule itself, so rules before it can't hide it: with two enabled rules
// for pitch 60, one note 60 makes both used. A disabled rule is never used, because the search
// passes over it.
bool UsedByPitch(StaffHandle staff, int32_t rule) {
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (MatchByPitch(staff, rule, GetStaffSymbol(staff, i), 0) == rule) return true;
  return false;
}

// One staff whose rules are matched by pitch through the two functions above. Members are built in
// the order written, and that order matters: `staff` and `score` are taken from `b`, and `text`
// comes first so that it is built before the builder and destroyed after it.
struct Ruled {
  ScopedScoreLyrics text{{.FindMatchingNoteRule = MatchByPitch, .IsNoteRuleUsed = UsedByPitch}};
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  ScoreHandle score = b.score();
  // Appends an enabled rule that leaves velocity, voice and play percent alone until the caller
  // sets more. The returned reference points into the rule block, which the next Add resizes and
  // may move, so finish with one rule before adding another.
  NoteRule& Add(const char* label, int16_t pitch, int16_t instrument) {
    // The old count is the index of the new rule; the count is raised only after the rule has been
    // filled in.
    const int32_t n = (*staff)->noteRuleCount;
    auto** rules = reinterpret_cast<NoteRule**>((*staff)->noteRules);
    // The first rule creates the block and later ones grow it by one; either way the handle is
    // stored back on the staff.
    if (!rules) rules = NewRecordHandle<NoteRule>(1, MakeTag("rule"));
    else ResizeRecordHandle(rules, n + 1);
    (*staff)->noteRules = AsHandle(rules);
    NoteRule& r = (*rules)[n];
    r = NoteRule{};
    // A label too long for its field is cut and still ends in a zero.
    std::snprintf(r.label, sizeof r.label, "%s", label);
    r.pitch = pitch;
    r.instrumentIndex = instrument;
    r.enabled = 1;
    // A velocity of 255 and a percent of 65535 mean no change, and 32767 is also the offset of an
    // untouched note. The "nothing" row of RuleActionsChangeTheCopiedNote relies on these values.
    r.velocity = 255;
    r.playPercent = 65535;
    r.playOffset = 32767;
    (*staff)->noteRuleCount = static_cast<int16_t>(n + 1);
    return r;
  }
  // Negative codes are skipped, so rests that fill the gaps in a copy drop out and a test lists
  // just the notes it expects.
  std::vector<int> Pitches(int32_t index) {
    std::vector<int> out;
    StaffHandle s = GetScoreStaff(score, index);
    for (int32_t i = 0; i < (*s)->symbolCount; ++i)
      if (GetStaffSymbol(s, i)->pitch >= 0) out.push_back(GetStaffSymbol(s, i)->pitch);
    return out;
  }
};

// Notes 36, 38, 36 meet a rule for 99 and a rule for 36. The first rule finds no note and gets no
// staff, so the score ends up with the source, the main copy holding 38, and the kick staff
// holding both 36s.
TEST(StandardInstrumentCopies, OnlyUsedRulesGetAStaffAndTheOtherNotesGoToTheMainCopy) {
  Ruled t;
  SetStaffName(t.staff, "Drums");
  t.b.Note(t.staff, 0, 36, kQuarter).Note(t.staff, kQuarter, 38, kQuarter).Note(t.staff, 2 * kQuarter, 36, kQuarter);
  t.Add("unused", 99, 3);
  t.Add("kick", 36, 4);
  ASSERT_GE(AddStaffEffect(t.staff), 0);
  ASSERT_EQ(1, ReapplyInstrumentSetups(t.score));
  EXPECT_EQ(1, (*t.score)->setupApplied);
  ASSERT_EQ(3, (*t.score)->staffCount);
  StaffHandle main = GetScoreStaff(t.score, 1), kick = GetScoreStaff(t.score, 2);
  EXPECT_STREQ("Drums-StdInstr", (*main)->name);
  // -2 marks the main copy, which belongs to no rule.
  EXPECT_EQ(-2, (*main)->ruleIndex);
  EXPECT_STREQ("Drums-kick", (*kick)->name);
  // This is the rule's place in the source's list, so it is 1 even though the rule before it got
  // no staff.
  EXPECT_EQ(1, (*kick)->ruleIndex);
  EXPECT_EQ(4, (*kick)->instrumentIndex);
  for (StaffHandle s : {main, kick}) {
    EXPECT_EQ(kStandardCopyTag, (*s)->generatedTag);
    EXPECT_EQ(0, (*s)->sourceStaff);
    EXPECT_EQ(0, (*s)->visible);
  }
  EXPECT_EQ((std::vector<int>{38}), t.Pitches(1));
  EXPECT_EQ((std::vector<int>{36, 36}), t.Pitches(2));
  // The rule's staff plays the source's effects; the standard copy has none.
  EXPECT_EQ(1, (*kick)->effectCount);
  // The handles must differ: with a shared one, a change to the copy's effects would reach the
  // source.
  EXPECT_NE((*t.staff)->effects, (*kick)->effects);
  EXPECT_EQ(0, (*main)->effectCount);
  DeleteStandardInstrumentCopies(t.score);
  EXPECT_EQ(1, (*t.score)->staffCount);
}

// The expanded staff plays in the source's place, so it keeps the rules and
// effects that shape the source's sound, as copies of its own.
TEST(MeasureRepeats, TheCopyTakesTheSourcesRulesAndEffects) {
  Ruled t;
  t.b.Measures(2);
  t.b.Note(t.staff, 0, 36, kBar).Note(t.staff, kBar, kRepeatOneMeasure, kBar);
  t.Add("kick", 36, 4).attributeGroups = NewNoteRuleAttributes();
  ASSERT_GE(AddStaffEffect(t.staff), 0);
  ASSERT_EQ(1, ExpandMeasureRepeats(t.score, t.staff, true));
  StaffHandle copy = LastStaff(t.score);
  ASSERT_EQ(1, (*copy)->noteRuleCount);
  ASSERT_NE((*t.staff)->noteRules, (*copy)->noteRules);
  const NoteRule& rule = (*reinterpret_cast<NoteRule**>((*copy)->noteRules))[0];
  EXPECT_STREQ("kick", rule.label);
  EXPECT_EQ(4, rule.instrumentIndex);
  EXPECT_NE(nullptr, rule.attributeGroups);
  // The settings hang off the rule by a handle of their own. Copying just the rule block would
  // leave both staves pointing to the same settings, and releasing one staff's rules would pull
  // them from under the other.
  EXPECT_NE((*reinterpret_cast<NoteRule**>((*t.staff)->noteRules))[0].attributeGroups, rule.attributeGroups);
  EXPECT_EQ(1, (*copy)->effectCount);
  EXPECT_NE(nullptr, (*copy)->effects);
  EXPECT_NE((*t.staff)->effects, (*copy)->effects);
  DeleteStandardInstrumentCopies(t.score);
  EXPECT_EQ(1, (*t.score)->staffCount);
}

// Measure 0 holds 36 and 38 and measure 1 repeats it, so each staff made from the repeat copy has
// its note twice. That needs the repeats expanded first and the rules carried over to the repeat
// copy, because the silenced source is not split itself.
TEST(StandardInstrumentCopies, ARepeatedMeasureReachesTheRuleStavesAndTheRuleCopiesKeepTheEffects) {
  Ruled t;
  t.b.Measures(2);
  t.b.Note(t.staff, 0, 36, kQuarter).Note(t.staff, kQuarter, 38, 3 * kQuarter);
  t.b.Note(t.staff, kBar, kRepeatOneMeasure, kBar);
  t.Add("kick", 36, 4);
  ASSERT_GE(AddStaffEffect(t.staff), 0);
  ASSERT_EQ(1, ReapplyInstrumentSetups(t.score));
  // The source, its repeat copy, then the copies made from the repeat copy.
  ASSERT_EQ(4, (*t.score)->staffCount);
  StaffHandle repeat = GetScoreStaff(t.score, 1), main = GetScoreStaff(t.score, 2), kick = GetScoreStaff(t.score, 3);
  EXPECT_EQ(kRepeatCopyTag, (*repeat)->generatedTag);
  EXPECT_EQ(1, (*repeat)->noteRuleCount);
  EXPECT_EQ(std::string((*repeat)->name) + "-StdInstr", (*main)->name);  // named from the staff copied
  for (StaffHandle s : {main, kick}) {
    EXPECT_EQ(kStandardCopyTag, (*s)->generatedTag);
    EXPECT_EQ(0, (*s)->sourceStaff);  // the user staff, not the repeat copy
  }
  EXPECT_EQ((std::vector<int>{38, 38}), t.Pitches(2));
  EXPECT_EQ((std::vector<int>{36, 36}), t.Pitches(3));
  for (StaffHandle s : {repeat, kick}) {
    EXPECT_EQ(1, (*s)->effectCount);
    EXPECT_NE((*t.staff)->effects, (*s)->effects);
  }
  EXPECT_EQ(0, (*main)->effectCount);  // the main copy plays without the staff's effects
  DeleteStandardInstrumentCopies(t.score);
  EXPECT_EQ(1, (*t.score)->staffCount);
}

// The first rule has instrument -1 and so gets no staff; through continueMatching it hands the
// note on to the next rule. That one has an instrument, so the note lands on its staff at index 2,
// and the main copy at index 1 has no notes.
TEST(StandardInstrumentCopies, ARuleThatPassesTheNoteOnAlsoSendsItToTheMainCopy) {
  Ruled t;
  t.b.Note(t.staff, 0, 60, kQuarter);
  NoteRule& pass = t.Add("louder", 60, -1);
  pass.velocity = 100;
  pass.continueMatching = 1;
  NoteRule& other = t.Add("other", 60, 2);
  other.velocity = 30;
  ASSERT_EQ(1, DuplicateStaffAsStandard(t.score, t.staff, true));
  EXPECT_EQ((std::vector<int>{60}), t.Pitches(2));  // the "other" rule's staff
  // The later rule has the last word: its fixed 30 stands, not the 100 of the rule before it.
  EXPECT_EQ(30, GetStaffSymbol(GetScoreStaff(t.score, 2), 0)->velocity);
  EXPECT_EQ((std::vector<int>{}), t.Pitches(1));  // a rule took it and nothing passed it on to an instrument
}

TEST(StandardInstrumentCopies, LongNamesAreCutToTheField) {
  Ruled t;
  std::string name(200, 'n');
  SetStaffName(t.staff, name.c_str());
  t.b.Note(t.staff, 0, 60, kQuarter);
  t.Add(std::string(100, 'r').c_str(), -1, 1);
  ASSERT_EQ(1, DuplicateStaffAsStandard(t.score, t.staff, true));
  EXPECT_EQ(255u, std::strlen((*GetScoreStaff(t.score, 2))->name));
  // 200 letters of the staff name, one hyphen and 54 letters of the label make the 255 that fit.
  // The label is what gets cut, and the staff name survives whole.
  EXPECT_EQ(name + "-" + std::string(54, 'r'), std::string((*GetScoreStaff(t.score, 2))->name));
}

// There is nothing to copy, yet the call answers 1 and sets the flag, so an empty score counts as
// set up and not as a failure.
TEST(StandardInstrumentCopies, AScoreWithoutStavesIsSetUp) {
  ScoreBuilder b;
  ASSERT_EQ(0, (*b.score())->staffCount);
  EXPECT_EQ(1, ReapplyInstrumentSetups(b.score()));
  EXPECT_EQ(1, (*b.score())->setupApplied);
}

// Applies one rule directly to a note of velocity 80, without any staves. Each row gives the
// values expected in the note and the call's answer, which is 0 for the rule that drops the
// attributes.
TEST(StandardInstrumentCopies, RuleActionsChangeTheCopiedNote) {
  struct Case {
    const char* what;
    // Runs after the neutral values are in place, so a row names only the fields it changes.
    void (*set)(NoteRule&);
    int velocity, voice, percent, offset;
    int32_t result;
  };
  // Mapped: 80 lies halfway in 40..120 and comes out halfway in 0..40, at 20. Where low equals
  // high there is no width to divide by, and the middle of 10..20 is expected, 15. Clamped: 0..10
  // onto 0..100 multiplies by ten, and the 800 is held to 127.
  const Case cases[] = {
      {"nothing", [](NoteRule&) {}, 80, 2, 100, 32767, 1},
      {"mapped", [](NoteRule& r) { r.velocityRange = 1, r.velocityLow = 40, r.velocityHigh = 120, r.velocityOutLow = 0,
                                   r.velocityOutHigh = 40; }, 20, 2, 100, 32767, 1},
      {"empty range", [](NoteRule& r) { r.velocityRange = 1, r.velocityLow = r.velocityHigh = 5, r.velocityOutLow = 10,
                                        r.velocityOutHigh = 20; }, 15, 2, 100, 32767, 1},
      {"clamped", [](NoteRule& r) { r.velocityRange = 1, r.velocityLow = 0, r.velocityHigh = 10, r.velocityOutLow = 0,
                                    r.velocityOutHigh = 100; }, 127, 2, 100, 32767, 1},
      {"fixed", [](NoteRule& r) { r.velocity = 7, r.voice = 3, r.playPercent = 50, r.playOffset = -64; }, 7, 3, 50, -64, 1},
      {"keeps no attributes", [](NoteRule& r) { r.attributeAction = 65535; }, 80, 2, 100, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteRule rule = {};
    rule.velocity = 255;
    rule.playPercent = 65535;
    rule.playOffset = 32767;
    c.set(rule);
    StaffSymbol source;
    InitStaffSymbol(&source, 60, kQuarter);
    source.velocity = 80;
    // The note starts as a copy of the source, so a field the rule leaves alone must still show
    // the source's value.
    StaffSymbol note = source;
    SymbolAttributeRecord attributes = {};
    EXPECT_EQ(c.result, ApplyNoteRuleAction(rule, &attributes, source, &note));
    EXPECT_EQ(c.velocity, note.velocity);
    EXPECT_EQ(c.voice, note.voice);
    EXPECT_EQ(c.percent, note.playPercent);
    EXPECT_EQ(c.offset, note.playOffset);
  }
}

}  // namespace

namespace {

// A rule's attribute settings reach the copied note's record group by group.
TEST(StandardInstrumentCopies, RuleAttributeGroupsItemsAndHeadsReachTheCopiedRecord) {
  struct Case {
    const char* what;
    uint16_t groups;
    bool heads;
    // Receives the record from before and after the rule, so a row can ask for a change in one
    // group and for none in another.
    void (*check)(const SymbolAttributeRecord& before, const SymbolAttributeRecord& after);
  };
  // The rows share the same filled-in settings and differ only in the group bits and the heads
  // switch. A value can therefore sit in the settings and still must not reach the record while
  // its group is off.
  const Case cases[] = {
      {"nothing switched on", 0, false,
       [](const SymbolAttributeRecord& b, const SymbolAttributeRecord& a) {
         EXPECT_EQ(b.bendFlag, a.bendFlag);
         EXPECT_EQ(b.trillCode, a.trillCode);
         EXPECT_EQ(b.headSpacing, a.headSpacing);
         EXPECT_EQ(0, a.heads[1].inUse);
       }},
      {"bend only", kRuleGroupBend, false,
       [](const SymbolAttributeRecord& b, const SymbolAttributeRecord& a) {
         EXPECT_EQ(1, a.bendFlag);
         EXPECT_EQ(25, a.bend[1]);
         EXPECT_EQ(b.trillCode, a.trillCode);
         EXPECT_EQ(b.values3[1], a.values3[1]);
       }},
      {"trill, tremolo, length marks and the three values",
       kRuleGroupTrill | kRuleGroupTremolo | kRuleGroupLengthMarks | kRuleGroupThreeValues, false,
       [](const SymbolAttributeRecord& b, const SymbolAttributeRecord& a) {
         EXPECT_EQ(b.bendFlag, a.bendFlag);
         EXPECT_EQ(1, a.trillFlag);
         EXPECT_EQ(33, a.trillCode);
         EXPECT_EQ(64, a.tremoloValue);
         EXPECT_EQ(9, a.lengthMark[1]);
         EXPECT_EQ(77, a.values3[2]);
       }},
      {"heads", 0, true,
       [](const SymbolAttributeRecord& b, const SymbolAttributeRecord& a) {
         EXPECT_EQ(48, a.headSpacing);
         EXPECT_EQ(b.headOptions[0], a.headOptions[0]);  // the rule's is 0: kept
         EXPECT_EQ(5, a.headOptions[1]);
         // The note's own head stays in slot 0; the rule's two fill slots 1 and 2.
         EXPECT_EQ(3, a.heads[0].pitchOffset);
         EXPECT_EQ(4, a.heads[1].pitchOffset);
         EXPECT_EQ(7, a.heads[2].pitchOffset);
         EXPECT_EQ(0, a.heads[3].inUse);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle settings = NewNoteRuleAttributes();
    ASSERT_NE(nullptr, settings);
    NoteRuleAttributes& s = *GetNoteRuleAttributes(settings);
    s.groups = c.groups;
    s.headsEnabled = c.heads;
    s.values.bendFlag = 1;
    s.values.bend[1] = 25;
    s.values.trillFlag = 1;
    s.values.trillCode = 33;
    s.values.tremoloValue = 64;
    s.values.lengthMark[1] = 9;
    s.values.values3[2] = 77;
    s.values.headSpacing = 48;
    s.values.headOptions[0] = 0;
    s.values.headOptions[1] = 5;
    // Slots 0 and 4 are filled, with a gap between them. In the record they close up to slots 1
    // and 2 behind the note's own head, which gives the pitch offsets 3, 4 and 7 of the "heads"
    // row.
    s.values.heads[0] = AddedHeadSlot{1, 0, 4, 2, 0, 255, 0, 0};
    s.values.heads[4] = AddedHeadSlot{1, 0, 7, 2, 0, 255, 0, 0};
    NoteRule rule = {};
    rule.velocity = 255;
    rule.playPercent = 65535;
    rule.playOffset = 32767;
    rule.attributeGroups = settings;
    StaffSymbol source;
    InitStaffSymbol(&source, 60, kQuarter);
    StaffSymbol note = source;
    SymbolAttributeRecord record;
    InitSymbolAttributeRecord(nullptr, &record);
    record.heads[0] = AddedHeadSlot{1, 0, 3, 2, 0, 255, 0, 0};
    // Taken after the note's own head is set and before the rule runs. It serves to compare
    // fields; only `record` is released below.
    const SymbolAttributeRecord before = record;
    EXPECT_EQ(1, ApplyNoteRuleAction(rule, &record, source, &note));
    c.check(before, record);
    FreeAttributeRecordCopy(&record);
    // Takes the address because it also sets the handle to null. `settings` still holds the old
    // value and must not be used from here on.
    FreeNoteRuleAttributes(&rule.attributeGroups);
    EXPECT_EQ(nullptr, rule.attributeGroups);
  }
}

// The rule brings items 94 and 82 and the offset -175; the record has the offset 11. An active
// tuning item in the record protects its 11, while with none, or only an inactive one, the rule's
// -175 takes over. The rule's items are appended in each case.
TEST(StandardInstrumentCopies, RuleItemsAreAppendedAndTheFirstTuningItemBringsTheRulesOffset) {
  struct Case {
    const char* what;
    int recordTuningItem;  // 0 none, else its code
    bool recordItemActive;
    int16_t expectedOffset;
  };
  const Case cases[] = {
      {"no tuning item yet", 0, true, -175},
      {"an active one already", 78, true, 11},
      {"only a switched-off one", 78, false, -175},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle settings = NewNoteRuleAttributes();
    ASSERT_NE(nullptr, settings);
    ASSERT_GE(AppendAttributeItem(&GetNoteRuleAttributes(settings)->values, 94), 0);
    ASSERT_GE(AppendAttributeItem(&GetNoteRuleAttributes(settings)->values, 82), 0);
    GetNoteRuleAttributes(settings)->values.tuningOffset = -175;
    NoteRule rule = {};
    rule.velocity = 255;
    rule.playPercent = 65535;
    rule.playOffset = 32767;
    rule.attributeGroups = settings;
    SymbolAttributeRecord record;
    InitSymbolAttributeRecord(nullptr, &record);
    record.tuningOffset = 11;
    if (c.recordTuningItem) {
      const int32_t at = AppendAttributeItem(&record, static_cast<uint8_t>(c.recordTuningItem));
      ASSERT_GE(at, 0);
      // Switched off, the item no longer protects the record's offset, but it still stays in the
      // list and is counted below.
      reinterpret_cast<AttributeItem*>(*record.items)[at].active = c.recordItemActive ? 1 : 0;
    }
    StaffSymbol source;
    InitStaffSymbol(&source, 60, kQuarter);
    StaffSymbol note = source;
    ASSERT_EQ(1, ApplyNoteRuleAction(rule, &record, source, &note));
    const int32_t n = CountRecordItems(&record);
    ASSERT_EQ((c.recordTuningItem ? 1 : 0) + 2, n);
    // Counting from the end works with or without an item of the record's own: the rule's two come
    // last, in the rule's order.
    EXPECT_EQ(94, GetAttributeItem(&record, n - 2)->code);
    EXPECT_EQ(82, GetAttributeItem(&record, n - 1)->code);
    EXPECT_EQ(c.expectedOffset, record.tuningOffset);
    // The rule keeps its own two items.
    EXPECT_EQ(2, CountRecordItems(&GetNoteRuleAttributes(settings)->values));
    FreeAttributeRecordCopy(&record);
    FreeNoteRuleAttributes(&rule.attributeGroups);
  }
}

}  // namespace

namespace {

// The edit variant replaces the staff for good by visible staves: the plain
// notes in its place, then one staff per enabled rule with an instrument, a
// drum staff for a percussion instrument.
TEST(StandardInstrumentCopies, TheEditVariantReplacesTheStaffByItsCopies) {
  Ruled t;
  // A neighbour in front puts the replaced staff at index 1, which shows that the copies start at
  // its place and leave the staff before it alone.
  StaffHandle before = t.b.AddStaff();
  SetStaffName(before, "Before");
  MoveStaff(t.score, before, 0);
  SetStaffName(t.staff, "Kit");
  t.b.Note(t.staff, 0, 60, kQuarter).Note(t.staff, kQuarter, 62, kQuarter).Note(t.staff, 2 * kQuarter, 64, kQuarter);
  const int32_t drums = AllocateInstrument(t.score), horn = AllocateInstrument(t.score);
  ASSERT_GE(drums, 0);
  ASSERT_GE(horn, 0);
  GetScoreInstrument(t.score, drums)->percussion = 1;
  t.Add("snare", 62, static_cast<int16_t>(drums));
  // Switched off, this rule gets no staff and does not hold back the note 64, which goes to the
  // "horn" rule.
  t.Add("off", 64, static_cast<int16_t>(horn)).enabled = 0;
  t.Add("horn", 64, static_cast<int16_t>(horn));
  // Without an instrument the rule gets no staff, so the note 60 stays among the plain notes under
  // the name "Kit".
  t.Add("none", 60, -1);
  // The source is gone after this call: four staves are the neighbour, the plain copy and two rule
  // staves. From here on they are reached by index and no longer through `t.staff`.
  ASSERT_EQ(1, DuplicateStaffAsStandard(t.score, t.staff, false));
  ASSERT_EQ(4, (*t.score)->staffCount);
  const struct {
    const char* name;
    uint32_t kind;
    std::vector<int> pitches;
  } expected[] = {{"Before", kStandardStaff, {}},
                  {"Kit", kStandardStaff, {60}},
                  {"Kit-snare", kDrumStaff, {62}},
                  {"Kit-horn", kStandardStaff, {64}}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    StaffHandle s = GetScoreStaff(t.score, i);
    EXPECT_STREQ(expected[i].name, (*s)->name);
    EXPECT_EQ(expected[i].kind, (*s)->kind);
    EXPECT_EQ(0u, (*s)->generatedTag);
    if (i > 0) {
      EXPECT_EQ(expected[i].pitches, t.Pitches(i));
    }
  }
  EXPECT_EQ(drums, (*GetScoreStaff(t.score, 2))->instrumentIndex);
  EXPECT_EQ(horn, (*GetScoreStaff(t.score, 3))->instrumentIndex);
  EXPECT_EQ(1, (*GetScoreStaff(t.score, 1))->notifyChanges);
  // Nothing generated: showing the score deletes none of them.
  DeleteStandardInstrumentCopies(t.score);
  EXPECT_EQ(4, (*t.score)->staffCount);
}

}  // namespace

namespace {

// A copied note's links that named its own staff name the staff it goes to;
// links to other staves are cleared there.
TEST(StandardInstrumentCopies, LinksOfACopiedNoteFollowItToItsNewStaff) {
  Ruled t;
  t.b.Note(t.staff, 0, 60, kQuarter).Note(t.staff, kQuarter, 62, kQuarter);
  t.Add("high", 62, 3);
  // Both notes get the same links, so the main copy and the rule's staff can be checked by one
  // loop.
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t slot = GetOrCreateSymbolAttributeRecord(t.staff, i);
    ASSERT_GE(slot, 0);
    SymbolAttributeRecord* r = GetAttributeRecord(t.staff, slot);
    r->slur.ends.outId = 5;
    r->slur.ends.outStaff = static_cast<uint16_t>((*t.staff)->index);
    r->tie.ends.outId = 9;
    r->tie.ends.outStaff = 7;  // another staff
  }
  ASSERT_EQ(1, DuplicateStaffAsStandard(t.score, t.staff, true));
  ASSERT_EQ(3, (*t.score)->staffCount);
  for (int32_t index : {1, 2}) {  // the main copy (60), the rule's staff (62)
    SCOPED_TRACE(index);
    StaffHandle copy = GetScoreStaff(t.score, index);
    int32_t note = 0;  // rests may fill the time before it
    while (note < (*copy)->symbolCount && GetStaffSymbol(copy, note)->pitch < 0) ++note;
    ASSERT_LT(note, (*copy)->symbolCount);
    const SymbolAttributeRecord* r = GetAttributeRecord(copy, GetStaffSymbol(copy, note)->attrIndex);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(index, r->slur.ends.outStaff);
    // The id grows by 65536 times the index of the new staff: 65541 on staff 1 and 131077 on staff
    // 2. The two copies of id 5 therefore stay apart.
    EXPECT_EQ(5u + static_cast<uint32_t>(index) * 65536u, r->slur.ends.outId);
    EXPECT_EQ(0u, r->tie.ends.outId);
  }
}

// The repeat copy takes the source's rules and effects: the repeated notes
// reach the rule's staff, though the silenced source is not copied itself.
TEST(StandardInstrumentCopies, RepeatedMeasuresGoThroughTheSourcesRules) {
  Ruled t;
  t.b.Measures(2);
  t.b.Note(t.staff, 0, 60, kBar).Note(t.staff, kBar, kRepeatOneMeasure, kBar);
  t.Add("bells", 60, 4);
  ASSERT_GE(AddStaffEffect(t.staff), 0);
  ASSERT_EQ(1, ReapplyInstrumentSetups(t.score));
  StaffHandle repeat = nullptr, bells = nullptr;
  // Starts behind the source and finds the staves by tag and rule index, so the test does not
  // depend on the order in which they were added.
  for (int32_t i = 1; i < (*t.score)->staffCount; ++i) {
    StaffHandle s = GetScoreStaff(t.score, i);
    if ((*s)->generatedTag == kRepeatCopyTag) repeat = s;
    if ((*s)->ruleIndex == 0) bells = s;
  }
  ASSERT_NE(nullptr, repeat);
  EXPECT_EQ(1, (*repeat)->noteRuleCount);
  EXPECT_EQ(1, (*repeat)->effectCount);
  ASSERT_NE(nullptr, bells);
  EXPECT_EQ(4, (*bells)->instrumentIndex);
  int32_t notes = 0;
  // Each comparison adds 1 or 0, so the sum counts the notes of pitch 60 and passes over rests.
  for (int32_t i = 0; i < (*bells)->symbolCount; ++i) notes += GetStaffSymbol(bells, i)->pitch == 60;
  EXPECT_EQ(2, notes) << "the written C and its repeat";
  DeleteStandardInstrumentCopies(t.score);
  EXPECT_EQ(1, (*t.score)->staffCount);
}

}  // namespace
