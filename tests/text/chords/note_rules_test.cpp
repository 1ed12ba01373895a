#include "text/chords/note_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "score/time/key_signatures.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;

KeyRecord KeyWithTonic(int32_t pitchClass) {
  KeyRecord k{};
  for (int32_t i = 0; i < kKeySignatureCount; ++i) {
    MakeKeySignature(i, 1, &k);
    if (GetPitchClass(&k) == pitchClass) break;
  }
  return k;
}

StaffSymbol Note(int pitch) {
  StaffSymbol s = MakeNote(pitch, kQuarter);
  s.cachedTime = 0;
  return s;
}

TEST(NoteRules, NewRulesTakeTheDefaultsOrCopyTheLastOne) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  (*staff)->instrumentIndex = 3;
  ASSERT_EQ(0, AddNoteRule(staff));
  NoteRule* first = GetNoteRule(staff, 0);
  EXPECT_EQ(-1, first->pitch);
  EXPECT_EQ(-1, first->markFilter);
  EXPECT_EQ(65535, first->valueFilter);
  EXPECT_EQ(3, first->instrumentIndex);
  EXPECT_EQ(255, first->velocity);
  EXPECT_EQ(80640, first->tickValue);
  EXPECT_EQ(1u, first->labelMode);
  EXPECT_EQ(127, first->velocityHigh);
  std::strcpy(first->label, "Bells");
  first->pitch = 72;
  ASSERT_EQ(1, AddNoteRule(staff));
  EXPECT_STREQ("", GetNoteRule(staff, 1)->label);
  EXPECT_EQ(72, GetNoteRule(staff, 1)->pitch);
  Handle copy = DuplicateNoteRules(staff);
  ASSERT_NE(nullptr, copy);
  DisposeHandle(copy);
  FreeNoteRules(staff);
  EXPECT_EQ(0, (*staff)->noteRuleCount);
  EXPECT_EQ(nullptr, GetNoteRule(staff, 0));
}

TEST(NoteRules, PitchConditions) {
  ScoreBuilder builder;
  builder.Measures(1);
  StaffHandle staff = builder.AddStaff();
  AddNoteRule(staff);
  NoteRule* rule = GetNoteRule(staff, 0);
  struct Case {
    const char* what;
    int16_t pitch;
    bool octaveFree, keyRelative;
    int noteTonic;  // key of the staff: tonic pitch class
    std::vector<int> matches, misses;
  } cases[] = {
      {"exact", 60, false, false, 0, {60}, {48, 72, 61}},
      {"every C", 60, true, false, 0, {48, 60, 72, 120}, {61, 62}},
      {"every D in D major", 60, true, true, 2, {50, 62, 74}, {60, 61}},
      {"the D above in D major", 60, false, true, 2, {62}, {50, 74, 60}},
      {"G major is reached downwards", 67, false, true, 7, {62}, {74, 67}},
      {"any pitch", -1, false, false, 0, {0, 60, 127}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyRecord key = KeyWithTonic(c.noteTonic);
    SetKeyAtMeasure(builder.score(), staff, 0, &key, 0);
    rule = GetNoteRule(staff, 0);
    rule->pitch = c.pitch;
    rule->octaveFree = c.octaveFree;
    rule->keyRelative = c.keyRelative;
    for (int p : c.matches) {
      StaffSymbol s = Note(p);
      EXPECT_TRUE(NoteMatchesRule(staff, &s, 0, 0)) << p;
    }
    for (int p : c.misses) {
      StaffSymbol s = Note(p);
      EXPECT_FALSE(NoteMatchesRule(staff, &s, 0, 0)) << p;
    }
  }
  StaffSymbol rest = Note(60);
  rest.pitch = -1;
  rule->pitch = 60;
  EXPECT_FALSE(NoteMatchesRule(staff, &rest, 0, 0));
}

TEST(NoteRules, MarkValueVelocityAndAccidentalConditions) {
  ScoreBuilder builder;
  builder.Measures(1);
  StaffHandle staff = builder.AddStaff();
  AddNoteRule(staff);
  NoteRule* rule = GetNoteRule(staff, 0);
  StaffSymbol s = Note(66);
  s.markByte = 4;
  s.markValue = 9;
  s.velocity = 80;
  EXPECT_TRUE(NoteMatchesRule(staff, &s, 0, 0));
  rule->markFilter = 5;
  EXPECT_FALSE(NoteMatchesRule(staff, &s, 0, 0));
  s.markByte = 255;  // "any" on the note passes every filter
  EXPECT_TRUE(NoteMatchesRule(staff, &s, 0, 0));
  rule->valueFilter = 8;
  EXPECT_FALSE(NoteMatchesRule(staff, &s, 0, 0));
  rule->valueFilter = 9;
  rule->velocityRange = 1;
  rule->velocityLow = 81;
  EXPECT_FALSE(NoteMatchesRule(staff, &s, 0, 0));
  rule->velocityLow = 80;
  rule->velocityHigh = 80;
  EXPECT_TRUE(NoteMatchesRule(staff, &s, 0, 0));
  rule->itemFilter = 1;
  rule->itemCode = 60;
  EXPECT_FALSE(NoteMatchesRule(staff, &s, 0, 0));  // no attribute record
  {
    // A staff note with a staccato item matches; with an accent only it does not.
    builder.Note(staff, 0, 66, kQuarter);
    AddSymbolAttributeItem(staff, 0, 94, 0, 0, 0);
    StaffSymbol* held = GetStaffSymbol(staff, 0);
    held->markByte = 255;
    held->markValue = 9;
    held->velocity = 80;
    EXPECT_FALSE(NoteMatchesRule(staff, held, 0, 0));
    AddSymbolAttributeItem(staff, 0, 60, 0, 0, 0);
    held = GetStaffSymbol(staff, 0);
    held->velocity = 80;  // the staccato's defaults touch the playback fields only
    EXPECT_TRUE(NoteMatchesRule(staff, held, 0, 0));
    ClearStaffSymbols(staff);
  }
  rule->itemFilter = 0;

  // F sharp in C major is written with a sharp; in G major it needs none.
  rule->pitch = 66;
  rule->checkAccidental = 1;
  rule->accidental = kAlterationSharp;
  EXPECT_TRUE(NoteMatchesRule(staff, &s, 0, 0));
  rule->accidental = kAlterationFlat;
  EXPECT_FALSE(NoteMatchesRule(staff, &s, 0, 0));
  KeyRecord g = KeyWithTonic(7);
  SetKeyAtMeasure(builder.score(), staff, 0, &g, 0);
  EXPECT_TRUE(NoteMatchesRule(staff, &s, 0, 0));  // key sharp + rule flat = no sign written
  // A natural in G major needs its sign: only a natural or "none" rule fits.
  StaffSymbol f = s;  // the same marks and velocity
  f.pitch = 65;
  rule->pitch = 65;
  rule->accidental = kAlterationNatural;
  EXPECT_TRUE(NoteMatchesRule(staff, &f, 0, 0));
  rule->accidental = kAlterationSharp;
  EXPECT_FALSE(NoteMatchesRule(staff, &f, 0, 0));
}

// The written accidental counts the signs met earlier in the measure: a
// second F sharp in a bar of C major is written without its sign.
TEST(NoteRules, WrittenAccidentalsFollowTheMeasure) {
  ScoreBuilder builder;
  builder.Measures(2);
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 66, kQuarter).Note(staff, kQuarter, 66, kQuarter).Note(staff, 4 * kQuarter, 66, kQuarter);
  builder.Refresh();
  AddNoteRule(staff);
  NoteRule* rule = GetNoteRule(staff, 0);
  rule->pitch = 66;
  rule->checkAccidental = 1;
  struct Case {
    int32_t tick;
    uint8_t accidental;
    bool matches;
  };
  const Case cases[] = {
      {0, kAlterationSharp, true},             {0, kAlterationNone, false},
      {kQuarter, kAlterationSharp, false},     {kQuarter, kAlterationNone, true},  // no sign the second time
      {4 * kQuarter, kAlterationSharp, true},  // the next measure starts from the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    rule->accidental = c.accidental;
    const int32_t i = FindSymbolIndexAtTime(staff, c.tick);
    EXPECT_EQ(c.matches, NoteMatchesRule(staff, GetStaffSymbol(staff, i), 0, c.tick));
    const StaffSymbol copy = *GetStaffSymbol(staff, i);  // a copy is placed by its tick
    EXPECT_EQ(c.matches, NoteMatchesRule(staff, &copy, 0, c.tick));
  }
}

TEST(NoteRules, AnItemConditionLooksInTheNotesAttributeRecord) {
  ScoreBuilder builder;
  builder.Measures(1);
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 60, 40320).Note(staff, 40320, 62, 40320);
  ASSERT_GE(AddSymbolAttributeItem(staff, 1, 24, 2, 0, 0), 0);  // a fingering on the second note
  AddNoteRule(staff);
  NoteRule* rule = GetNoteRule(staff, 0);
  rule->itemFilter = 1;
  rule->itemCode = 24;
  EXPECT_FALSE(NoteMatchesRule(staff, GetStaffSymbol(staff, 0), 0, 0));  // no record
  EXPECT_TRUE(NoteMatchesRule(staff, GetStaffSymbol(staff, 1), 0, 0));
  rule->itemCode = 25;
  EXPECT_FALSE(NoteMatchesRule(staff, GetStaffSymbol(staff, 1), 0, 0));  // a record without that item
}

TEST(NoteRules, RelativeRulesFollowTheReferenceStaff) {
  ScoreBuilder builder;
  builder.Measures(1);
  StaffHandle bass = builder.AddStaff();
  StaffHandle upper = builder.AddStaff();
  builder.Note(bass, 0, 48, kQuarter).Note(bass, kQuarter, 50, kQuarter);
  builder.Refresh();
  AddNoteRule(bass);
  GetNoteRule(bass, 0)->referenceRule = 1;
  EXPECT_EQ(48, FindReferencePitch(builder.score(), 0));
  EXPECT_EQ(48, FindReferencePitch(builder.score(), kQuarter / 2));
  EXPECT_EQ(50, FindReferencePitch(builder.score(), kQuarter));

  AddNoteRule(upper);
  NoteRule* fifth = GetNoteRule(upper, 0);
  fifth->relativeToReference = 1;
  fifth->pitch = 67;  // a fifth above
  StaffSymbol g = Note(67), a = Note(69), e = Note(64);
  EXPECT_TRUE(NoteMatchesRule(upper, &g, 0, 0));
  EXPECT_FALSE(NoteMatchesRule(upper, &a, 0, 0));
  EXPECT_TRUE(NoteMatchesRule(upper, &a, 0, kQuarter));
  EXPECT_FALSE(NoteMatchesRule(upper, &g, 0, -1));
  fifth->pitch = 55;  // below the unison and not a whole octave: never
  EXPECT_FALSE(NoteMatchesRule(upper, &e, 0, 0));
  EXPECT_FALSE(NoteMatchesRule(upper, &g, 0, 0));
  fifth->pitch = 48;  // an octave below: the same pitch class
  StaffSymbol c = Note(72);
  EXPECT_TRUE(NoteMatchesRule(upper, &c, 0, 0));
}

TEST(NoteRules, UseFollowsContinuedMatching) {
  ScoreBuilder builder;
  builder.Measures(1);
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 60, kQuarter);
  builder.Refresh();
  for (int i = 0; i < 3; ++i) AddNoteRule(staff);
  GetNoteRule(staff, 0)->pitch = 60;
  GetNoteRule(staff, 1)->pitch = 62;
  GetNoteRule(staff, 2)->pitch = 60;
  EXPECT_TRUE(IsNoteRuleUsed(staff, 0));
  EXPECT_FALSE(IsNoteRuleUsed(staff, 1));
  EXPECT_FALSE(IsNoteRuleUsed(staff, 2));
  GetNoteRule(staff, 0)->continueMatching = 1;
  EXPECT_TRUE(IsNoteRuleUsed(staff, 2));
  StaffSymbol c = Note(60);
  EXPECT_EQ(2, FindMatchingNoteRule(staff, 1, &c, 0));
  EXPECT_TRUE(StaffUsesNoteRules(staff));
  StaffHandle drums = builder.AddStaff(kDrumStaff);
  AddNoteRule(drums);
  EXPECT_FALSE(StaffUsesNoteRules(drums));
  EXPECT_TRUE(StaffUsesNoteRules(builder.AddStaff(kStaffKind8)));
  EXPECT_FALSE(StaffUsesNoteRules(builder.AddStaff()));
}

TEST(NoteRules, PlacedLabelsDoNotOverlap) {
  LabelBands bands{.areaTop = 0, .areaBottom = 200, .staffTop = 100, .staffBottom = 140, .halfSpace = 5,
                   .labelHeight = 10, .halfHeadWidth = 4, .maxShift = 127};
  std::vector<NoteRuleLabel> labels;
  for (int i = 0; i < 12; ++i) {
    NoteRuleLabel l{};
    l.x = 50;
    l.y = 120;
    l.symbol = i;
    l.rect = {0, 30, 0, 0};
    l.toPlace = 1;
    labels.push_back(l);
  }
  NoteRuleLabel fixed{};
  fixed.x = 50;
  fixed.rect = {54, 84, 0, 10};  // a label item holds this place already
  labels.push_back(fixed);
  PlaceNoteRuleLabels(labels, bands);
  EXPECT_EQ(0, labels[0].toPlace);  // fixed ones first
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].rect.right - labels[i].rect.left, 30);
    for (size_t j = 0; j < i; ++j) {
      const Rect32& a = labels[i].rect;
      const Rect32& b = labels[j].rect;
      bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      EXPECT_FALSE(overlap) << i << " meets " << j;
    }
    if (i >= 1) {
      EXPECT_GE(labels[i].rect.left, 54);
    }
  }
  // Above the staff from the area's top (the fixed label holds 0..10), the
  // bottoms at most 95; then below it, from the area's bottom upwards.
  EXPECT_EQ(10, labels[1].rect.top);
  EXPECT_EQ(20, labels[2].rect.top);
  EXPECT_EQ(90, labels[8].rect.bottom);
  EXPECT_EQ(190, labels[9].rect.top);
  EXPECT_EQ(160, labels[12].rect.top);
}

// The written accidental counts the ones met earlier in the measure: a
// second F sharp in a bar is written without its sign.
TEST(NoteRules, AccidentalsEarlierInTheMeasureCount) {
  ScoreBuilder builder;
  builder.Measures(2);
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 66, kQuarter).Note(staff, kQuarter, 66, kQuarter).Note(staff, 4 * kQuarter, 66, kQuarter);
  builder.Refresh();
  AddNoteRule(staff);
  NoteRule* rule = GetNoteRule(staff, 0);
  rule->pitch = 66;
  rule->checkAccidental = 1;
  rule->accidental = kAlterationSharp;
  std::vector<bool> matches;  // by note, the rests between them left out
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch >= 0)
      matches.push_back(NoteMatchesRule(staff, GetStaffSymbol(staff, i), 0, GetSymbolTime(staff, i)));
  EXPECT_EQ((std::vector<bool>{true, false, true}), matches) << "the sign again in the next measure";
  // A copy of the second note is found on the staff by its tick and pitch.
  StaffSymbol copy = *GetStaffSymbol(staff, 1);
  ASSERT_EQ(66, copy.pitch);
  EXPECT_FALSE(NoteMatchesRule(staff, &copy, 0, kQuarter));
}

TEST(NoteRules, AnItemFilterLooksInTheAttributeRecord) {
  ScoreBuilder builder;
  builder.Measures(1);
  StaffHandle staff = builder.AddStaff();
  builder.Note(staff, 0, 60, kQuarter).Note(staff, kQuarter, 60, kQuarter);
  builder.Refresh();
  ASSERT_GE(AddSymbolAttributeItem(staff, 0, 42, 0, 0, 0), 0);
  AddNoteRule(staff);
  NoteRule* rule = GetNoteRule(staff, 0);
  rule->itemFilter = 1;
  rule->itemCode = 42;
  EXPECT_TRUE(NoteMatchesRule(staff, GetStaffSymbol(staff, 0), 0, 0));
  EXPECT_FALSE(NoteMatchesRule(staff, GetStaffSymbol(staff, 1), 0, kQuarter)) << "no attribute record";
  rule->itemCode = 43;
  EXPECT_FALSE(NoteMatchesRule(staff, GetStaffSymbol(staff, 0), 0, 0)) << "a record without that item";
}

// The label items (code 100) the layout leaves on the notes, by note.
std::vector<std::string> LabelTexts(StaffHandle staff) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    if (GetStaffSymbol(staff, i)->pitch < 0) continue;  // the rests filling the measures
    std::string text;
    const SymbolAttributeRecord* record = GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, i));
    for (int32_t k = 0; k < CountRecordItems(record); ++k)
      if (GetAttributeItem(record, k)->code == 100) text += GetAttributeItem(record, k)->text;
    out.push_back(text);
  }
  return out;
}

TEST(NoteRules, LabelsBecomeLabelItemsOfTheNotesTheirRulesSelect) {
  // The labels are measured in their style's font.
  ASSERT_TRUE(InitGraphicsLayer());
  ScoreBuilder builder;
  builder.Measures(2);
  StaffHandle staff = builder.AddStaff();
  // C, then the chord C-E, then C in the next measure.
  builder.Note(staff, 0, 60, kQuarter).Chord(staff, kQuarter, {60, 64}, kQuarter).Note(staff, 4 * kQuarter, 60, kQuarter);
  builder.Refresh();
  StaffGeometry& g = (*staff)->geometry;
  g.layoutFrame = Rect32{0, 400, 0, 120};
  g.layoutRefLineDistance = 80;
  g.layoutLineSpacing = 8;
  AddNoteRule(staff);
  AddNoteRule(staff);
  std::strcpy(GetNoteRule(staff, 0)->label, "Horn");
  GetNoteRule(staff, 0)->pitch = 60;
  std::strcpy(GetNoteRule(staff, 1)->label, "Bells");
  GetNoteRule(staff, 1)->pitch = 64;
  const int32_t e = (*(*staff)->symbols)[1].pitch == 64 ? 1 : 2;  // the chord's E, top first or not
  const int32_t chordC = 3 - e;  // both before the first rest: symbol and note indexes agree
  std::vector<std::string> firstOnly(4), every(4);
  firstOnly[0] = "Horn";
  firstOnly[e] = "Bells";
  every = {"Horn", "", "", "Horn"};
  every[chordC] = "Horn";
  every[e] = "Bells";
  LayOutNoteRuleLabels(staff);
  EXPECT_EQ(firstOnly, LabelTexts(staff)) << "label mode 1: the first note of each rule";
  GetNoteRule(staff, 0)->labelMode = kLabelEveryNote;
  LayOutNoteRuleLabels(staff);
  EXPECT_EQ(every, LabelTexts(staff));
  {
    const AttributeItem* c = GetAttributeItem(GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, chordC)), 0);
    const AttributeItem* b = GetAttributeItem(GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, e)), 0);
    ASSERT_NE(nullptr, c);
    ASSERT_NE(nullptr, b);
    // The chord's two labels stand at one x and do not meet.
    EXPECT_TRUE(c->value != b->value || c->verticalOffset != b->verticalOffset) << "one place for two labels";
  }
  // A note the rules no longer select loses its label; a label kept keeps its item.
  GetNoteRule(staff, 0)->pitch = 62;
  LayOutNoteRuleLabels(staff);
  std::vector<std::string> onlyBells(4);
  onlyBells[e] = "Bells";
  EXPECT_EQ(onlyBells, LabelTexts(staff));
}

}  // namespace
