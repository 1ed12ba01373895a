// The fixture catalogue: small documents built in memory, written by the
// fixture writer (plain and LZW-coded) into tests/score/fixtures/score_document/,
// each read back to its golden dump beside it. Set CAVELO_UPDATE_FIXTURES=1
// to rewrite the files and dumps after a deliberate change (then review the
// dumps' diff).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "score/native/document_dump.h"
#include "score/native/chord_blocks.h"
#include "score/objects/chord_storage.h"
#include "score/objects/control_curves.h"
#include "score/objects/graphic_objects.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/jump_marks.h"
#include "score/time/measure_attributes.h"
#include "score/native_block_bytes.h"
#include "score/native/native_reader.h"
#include "score/objects/page_objects.h"
#include "score/objects/patterns.h"
#include "score/objects/range_definitions.h"
#include "score/objects/range_lists.h"
#include "score/objects/rehearsal_marks.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/objects/staff_objects.h"
#include "score/structure/score_views.h"
#include "score/structure/staff_groups.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// File names are appended directly, so the slash at the end has to stay.
const std::string kDir = std::string(CAVELO_TEST_FIXTURES) + "/score_document/";

// A file that cannot be opened gives an empty vector rather than an error, so a missing fixture
// shows up as a failed comparison or a failed size check in the tests.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The folder must be there already, since ofstream does not create one.
// Binary mode keeps newline bytes in the data from being changed on some platforms.
void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

TextStyle MakeStyle(int16_t font, uint8_t face, int16_t size) { return TextStyle{font, face, 0, size, {0x1000, 0x2000, 0x3000}}; }

// Creates the block list the first time it is asked for and stores it in the owner's field, so
// later blocks of the same staff or score join the same list.
StoredBlocks* Blocks(StoredBlocks** owner) {
  if (!*owner) *owner = new StoredBlocks;
  return *owner;
}

// The tag has to be a literal of exactly four characters: its array type counts the terminator as
// the fifth, and another length does not compile. The count is kept next to the bytes and not
// taken from them, so the caller must pass the number that the block itself holds.
void KeepBlock(StoredBlocks** owner, const char (&tag)[5], int32_t count, const Bytes& bytes) {
  Blocks(owner)->Add(MakeTag(tag), count)->bytes = bytes;
}

// Thirteen fixed bytes and the chord's text, the part that the chord grid and the chord diagram
// have in common. Returning the writer lets the caller append the fields that differ.
NativeBytes& ChordRecordBytes(NativeBytes& b, const std::string& text) {
  return b.U32(0).U8(0).U8(0).U8(4).U8(1).U8(0).U8(0xFF).U8(2).U8(1).U8(4).PStr(text);
}

void Minimal(ScoreBuilder& b) {
  StaffHandle staff = b.AddStaff();
  // 161280 ticks fill a measure of four quarters, so a quarter is 40320 throughout these fixtures.
  b.Note(staff, 0, 60, 161280);
}

void NotesChordsRests(ScoreBuilder& b) {
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  // Measures count from 0, so the 3/4 time falls on the third one, which starts at tick 322560,
  // where the last note of the lower staff lies.
  b.Measures(3).Signature(2, 3, 4);
  // Stretches without a note are left on purpose, such as ticks 40320 to 80640 here. The note
  // added below at 201600 lasts 120960 and so ends exactly at the end of the second measure.
  b.Note(upper, 0, 72, 40320).Chord(upper, 80640, {76, 79, 84}, 80640).Note(upper, 161280, 74, 20160);
  b.Note(upper, 201600, 71, 120960);
  // A triplet: three eighths in the time of two.
  for (int i = 0; i < 3; ++i) b.Note(lower, 13440 * i, 48 + 2 * i, 13440);
  // Each triplet note above takes 13440 ticks, a third of a quarter, and the rest of that first
  // measure stays empty.
  b.Chord(lower, 161280, {36, 43}, 161280).Note(lower, 322560, 41, 40320);
}

void TextsViewsPages(ScoreBuilder& b) {
  Minimal(b);
  b.Measures(2);
  DocumentRecord* d = b.document();
  std::strcpy(d->texts[0].text, "Suite in D");
  d->texts[0].style = MakeStyle(3, 1, 24);
  d->texts[0].flag = 1;
  std::strcpy(d->texts[1].text, "A. Composer");
  d->texts[1].style = MakeStyle(3, 2, 14);
  // The accented letters are written as their two UTF-8 bytes each, so the text has more bytes
  // than letters.
  std::strcpy(d->texts[2].text, "Remarks \xC3\xA9t\xC3\xA9");
  d->texts[2].style = MakeStyle(4, 0, 10);
  std::strcpy(d->docString1, "catalogue");
  d->docValues[0] = 7;
  // Both times lie above 2147483647, the largest signed 32-bit number, so a reader that took them
  // as signed would show them as negative.
  d->creationTime = 3800000000u;
  d->modificationTime = 3800000100u;
  d->revisionCount = 3;
  d->extraValue = -5;
  d->extraData = NewHandleTagged(3, MakeTag("T015"));
  // Exactly three bytes without a terminator: the handle's size is the length of the data.
  std::memcpy(*d->extraData, "xyz", 3);
  d->customPaper = 1;
  d->pageRect = {0, 0, 800, 600};
  // The paper reaches 10 units beyond the page on each side, which makes its top left corner
  // negative.
  d->paperRect = {-10, -10, 810, 610};
  const int32_t v1 = b.AddView();
  const int32_t v2 = b.AddView();
  // Views are kept as indices while the second one is added and are looked up in the table
  // afterwards, so it does not matter where the table lies in memory.
  std::strcpy((*d->scoreViews)[v1].name, "Full score");
  std::strcpy((*d->scoreViews)[v2].name, "Part");
}

void TwoScores(ScoreBuilder& b) {
  Minimal(b);
  (*b.score())->tempo = 96;
  // This score is made with the score functions directly, so its measures, staff and note are
  // added here by hand, and it is refreshed once its contents are complete.
  ScoreHandle second = NewDefaultScore(b.document());
  AppendMeasures(second, 2);
  StaffHandle staff = NewStaff(second, 0);
  const StaffSymbol note = MakeNote(67, 80640);
  AddSymbolToStaff(staff, &note, 0, 0);
  (*second)->tempo = 140;
  RefreshDirtyScore(second, kDirtyAll);
  // The index and the handle both name the current score and have to be changed together; 1 is the
  // second score.
  b.document()->currentScoreIndex = 1;
  b.document()->currentScore = second;
}

void StaffKinds(ScoreBuilder& b) {
  // The kind also raises the pitch, from 60 for kind 0 upwards, so the notes of two staves differ.
  // As the audio kind is skipped, a staff's place in the score is not its kind for the kinds after
  // it.
  for (uint32_t kind = 0; kind < 12; ++kind) {
    if (kind == kAudioTrackStaff) continue;  // their samples are uncoded in a coded file: native_track_curves_test
    StaffHandle staff = b.AddStaff(kind);
    if (kind != kTempoStaff && kind != kLyricsLineStaff) b.Note(staff, 0, 60 + static_cast<int32_t>(kind), 40320);
  }
}

void MarksTiesSlurs(ScoreBuilder& b) {
  StaffHandle staff = b.AddStaff();
  // These five notes become the symbols 0 to 4, and the calls below name them by those numbers.
  // Adding a note before or between them would move the marks to other notes.
  b.Measures(2).Note(staff, 0, 60, 40320).Note(staff, 40320, 62, 40320).Note(staff, 80640, 64, 80640);
  b.Note(staff, 161280, 64, 40320).Note(staff, 201600, 65, 40320);
  AddSymbolAttributeItem(staff, 0, 60, -2, 3, 64);   // staccato above
  AddSymbolAttributeItem(staff, 1, 94, 0, 0, 128);   // accent below
  AddSymbolMarkSlot(staff, 1, 0, 4, 2, false, -1);   // an added head a third up
  // A link is set at both ends, out of the first symbol and into the last. The slur runs from
  // symbol 0 to 2 over the note between them.
  SetElementLinkOut(staff, 0, 1, nullptr, kLinkSlur);
  SetElementLinkIn(staff, 2, 1, nullptr, kLinkSlur);
  SetSlurShape(staff, 0, 6, -8, 500, 1000, 2, 8);
  // The tie joins two notes of pitch 64, symbols 2 and 3, across the bar line at tick 161280.
  SetElementLinkOut(staff, 2, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 3, 1, nullptr, kLinkTie);
  // The item gives symbol 4 an attribute record, which the next call fetches so that the trill
  // fields can be set on it.
  AddSymbolAttributeItem(staff, 4, 32, 0, 0, 0);
  SymbolAttributeRecord* trill = GetSymbolAttributeRecordPtr(staff, 4);
  trill->trillFlag = 1;
  trill->trillCode = 32;
  std::strcpy(trill->text, "tr");
}

// A chromatic run, a key run played all at once, and a two-note tremolo
// from a note to a chord (a flagged tie carrying the stroke counts).
void RunsTremolos(ScoreBuilder& b) {
  StaffHandle staff = b.AddStaff();
  b.Measures(2).Note(staff, 0, 60, 40320).Note(staff, 40320, 64, 40320).Note(staff, 80640, 62, 80640);
  // The chord takes the symbols 4 and 5, so the tremolo's link below goes from note 3 to the lower
  // chord note, 64.
  b.Note(staff, 161280, 60, 80640).Chord(staff, 241920, {64, 67}, 80640);
  SymbolAttributeRecord* chromatic = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 0));
  chromatic->play.runKind = 1;
  chromatic->play.runCount = 4;
  SymbolAttributeRecord* keys = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 1));
  keys->play.runKind = 3;
  // The count is negative here and positive in the run before, so the sign has to survive writing
  // and reading.
  keys->play.runCount = -5;
  keys->play.runAllAtOnce = 1;
  SetElementLinkOut(staff, 3, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 4, 1, nullptr, kLinkTie);
  // The record comes from the link set just before. Byte 2 of the tie is the flag that makes it a
  // tremolo, and the two stroke counts differ, 2 and 1, so that an exchange would show.
  SymbolAttributeRecord* tremolo = GetSymbolAttributeRecordPtr(staff, 3);
  tremolo->tie.bytes[2] = 1;
  tremolo->play.linkCount = 1;
  tremolo->play.linkFlag = 1;
  tremolo->play.strokeCounts[0] = 2;
  tremolo->play.strokeCounts[1] = 1;
}

void JumpMarksPlayOrder(ScoreBuilder& b) {
  Minimal(b);
  b.Measures(4);
  ScoreHandle score = b.score();
  auto marks = NewRecordHandle<JumpMark>(3, kJumpMarkTag);
  JumpMark start = {};
  start.bar = 1;
  start.placement = kJumpAfterBar;
  start.sign = kJumpSignRepeatStart;
  start.kind = kJumpRepeatStart;
  JumpMark volta = {};
  volta.bar = 2;
  volta.placement = kJumpAfterBar;
  volta.kind = kJumpVoltaStart;
  volta.condition = kPassOnEnding;
  // The first flag is the first pass, so the volta on bar 2 is played the first time round and
  // passed over the second time.
  volta.endingFlags[0] = 1;
  std::strcpy(volta.text, "$[$#");
  JumpMark end = {};
  end.bar = 2;
  end.placement = kJumpAtEnd;
  end.sign = kJumpSignRepeatEnd;
  end.kind = kJumpRepeatEnd;
  end.condition = kPassUpToLimit;
  // One return at most, which fits the single repeat in the play order below.
  end.passLimit = 1;
  (*marks)[0] = start;
  (*marks)[1] = volta;
  (*marks)[2] = end;
  (*score)->jumpMarks = AsHandle(marks);
  (*score)->jumpMarkCount = 3;
  (*score)->lastMeasureMark = 2;
  // Bars 0, 1 and 2, then back to the repeat start at bar 1, past the volta at bar 2, and on to
  // bar 3. The list is given by hand, so it has to be kept in step with the marks above.
  b.PlayOrder({0, 1, 2, 1, 3});
  (*score)->playOrderOn = 1;
}

void Instruments(ScoreBuilder& b) {
  StaffHandle flute = b.AddStaff();
  StaffHandle clarinet = b.AddStaff();
  ScoreHandle score = b.score();
  // The table is emptied first so that the two new instruments get the places 0 and 1, the numbers
  // given to the staves below.
  FreeInstrumentTable(score);
  SetInstrumentName(score, AllocateInstrument(score), "Flute");
  const int32_t c = AllocateInstrument(score);
  SetInstrumentName(score, c, "Clarinet in Bb");
  // Minus two semitones: a clarinet in B flat sounds a whole tone below what is written.
  GetScoreInstrument(score, c)->transposition = -2;
  (*flute)->instrumentIndex = 0;
  (*clarinet)->instrumentIndex = 1;
  b.Note(flute, 0, 79, 80640).Note(clarinet, 0, 62, 80640);
}

void AttributeChanges(ScoreBuilder& b) {
  StaffHandle staff = b.AddStaff();
  b.Measures(3).Note(staff, 0, 60, 40320);
  KeyRecord g;
  MakeKeySignature(8, 1, &g);
  // The key changes at the second measure and the clef at the third, so the two changes cannot be
  // mistaken for one another.
  SetKeyAtMeasure(b.score(), staff, 1, &g, 0);
  ClefRecord bass;
  MakeClef(2, &bass);
  SetClefAtMeasure(b.score(), staff, 2, &bass, 0);
  SetStaffMeasureEvent(staff, 7, 1, 2);
  b.Refresh();
}

// Records the model does not hold yet, written by hand from the layout and
// kept by the reader as stored.
void KeptBlocks(ScoreBuilder& b) {
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320);
  // The layouts of styles and effects depend on the file version, so the blocks written by hand
  // must use the version that the file writer puts into the file.
  const uint16_t v = kWriterVersion;
  NativeBytes grid;
  // Two bars: the first announces one chord, and the zero after its record is the second bar's
  // chord count. KeptBlocksComeBackByteForByte relies on that empty bar.
  grid.U16(2).U8(1);
  ChordRecordBytes(grid, "Cmaj7").U8(0);
  KeepBlock(&(*b.score())->stored, "grid", 2, grid.Bytes());
  NativeBytes text;
  // Values such as 0xFFFFFFF0 are negative numbers written as unsigned ones, here -16; 0xFFFFFFFF
  // is -1.
  text.U16(1).U32(0).U32(0xFFFFFFF0).U32(40320).U32(0xFFFFFFFF).U16(3).U16(4).Style(v, 3, "", 0, 12);
  // This text has a whole word as its length, not the length byte of PStr, so the 5 has to match
  // the five letters.
  text.U16(5).Raw({'v', 'e', 'r', 's', 'e'}).U8(1).U16(0).U32(0xFFFFFFFE);
  KeepBlock(&(*staff)->stored, "T014", 1, text.Bytes());
  NativeBytes diagram;
  diagram.U16(1);
  ChordRecordBytes(diagram, "G").U32(0).U32(0).U32(100).U32(80).U16(0).U16(0).U16(1).U8(0).U8(0).U8(0).U8(0).U8(0);
  diagram.U32(0).U8(3).U8(2).U8(0).U8(0).U8(0).U8(3).U8(0).U8(1).U8(1).U8(1).U8(6);
  KeepBlock(&(*staff)->stored, "diag", 1, diagram.Bytes());
  NativeBytes tab;
  // This block starts without a count of records, which is why it is kept with the count 0. The 2
  // is the number of string entries that the loop below writes.
  tab.U8(1).U32(0).U16(2);
  for (int s = 0; s < 2; ++s) tab.U8(0).U8(64 + s).U16(0).U16(0);
  tab.U8(0).U8(0).U16(1).U16(2).U16(3).U16(4).U16(5).U32(0x41200000).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  tab.U16(0).U8(0).U8(0).U16(0);
  tab.U16(0).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0).U16(0);  // neck part, no string part, no tuning
  tab.U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U16(0).U16(0).U8(0).U8(0).U16(0).U16(0).U16(0).Fill(13, 0);
  tab.U16(0).PStr("Sans").Style(v, 0, "", 0, 10).Style(v, 0, "", 0, 10);
  KeepBlock(&(*staff)->stored, "tabl", 0, tab.Bytes());
  NativeBytes rule;
  rule.U16(1).PStr("rule").U16(1).U16(2).U16(3).U16(4).U16(5);
  rule.U8(60).U8(64).U8(0).U8(0).U8(2).U32(40320).U8(0).U8(0).U8(0).Fill(5, 0).U16(100).U8(0).U8(0);
  rule.Fill(5, 0).U32(0).U16(0).U8(0).U8(0).U8(0).U8(0).U8(0);  // symbol without attributes
  rule.Fill(5, 0).U8(0).U8(0).U16(0).U16(0).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  KeepBlock(&(*staff)->stored, "rule", 1, rule.Bytes());
  NativeBytes dynamics;
  // KeptBlocksComeBackByteForByte checks many of these values in the object read from them, such
  // as the type 5, the text, the size of 100 percent and the 33 and 66, so a change here needs one
  // there.
  dynamics.U16(1).U16(5).PStr("mf").Style(v, 0, "", 0, 12).U8(0).U8(1).U32(0).U32(0).U32(10).U32(10).U16(0).U16(0);
  dynamics.U16(0).U16(0).U16(0).U32(0).U16(0).U8(0).U8(0).U16(100).U32(0x3FFFFFFF).U8(0).U16(33).U16(66).U16(0);
  KeepBlock(&(*staff)->stored, "dyna", 1, dynamics.Bytes());
  NativeBytes effect;
  effect.U16(1).PStr("Hall").PStr("").Style(v, 0, "", 0, 12).U32(0).U32(0).U32(1).U32(1).U16(0).U16(0).U8(0);
  // The 2048 zeros stand for the two pictures of 1024 bytes that an effect entry holds, and the
  // parameters follow directly.
  effect.Fill(2048, 0).Effect(v, 7, {1, 2});
  KeepBlock(&(*staff)->stored, "effe", 1, effect.Bytes());
}

// The score model's own records of curves, groups, views, graphic objects,
// patterns and rehearsal marks, written by the writer and read back whole.
void ScoreRecords(ScoreBuilder& b) {
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Measures(2).Note(upper, 0, 72, 161280).Note(lower, 0, 48, 161280);
  ScoreHandle score = b.score();
  // The curve is named by its index and looked up again for each change, so no pointer into the
  // staff's curves is held while points are added.
  const int32_t volume = FindOrAddStaffCurve(upper, MakeTag("Volu"));
  AddCurvePoint(upper, volume, 0, 100, 0);
  AddCurvePoint(upper, volume, 80640, 60, 1);
  AddCurvePoint(upper, volume, 161280, 120, 0);
  std::strcpy(GetStaffCurve(upper, volume)->name, "Volume");
  const int32_t pan = FindOrAddStaffCurve(lower, MakeTag("Ster"));
  AddCurvePoint(lower, pan, 40320, -50, 0);
  GetStaffCurve(lower, pan)->scoreWide = 1;
  const int32_t brace = AddStaffGroup(score, kGroupBraceBoth, 1, 0, 1, 6, "Piano", "Pno.");
  GetStaffGroup(score, brace)->nameX = -30;
  GetStaffGroup(score, brace)->showSingle = 1;
  const int32_t line = AddGraphicObject(upper);
  GraphicObject* o = GetGraphicObject(upper, line);
  o->resourceId = kLineObjectResource;
  // The first two values are ticks, so the line runs from the start of the staff to the third
  // quarter at 80640. The picture below sets byPosition and has a box that is not in ticks.
  o->box = Rect32{0, 80640, -20, -10};
  o->lineStyle = 1;
  o->endEnd = 4;
  o->lineWidth = 1;
  o->layer = 1;
  const int32_t image = AddGraphicObject(lower);
  o = GetGraphicObject(lower, image);
  o->kind = 3;
  o->data = NewHandleTagged(4, MakeTag("T015"));
  // Four bytes that are no real picture; they are there to be stored and read back unchanged.
  std::memcpy(*o->data, "PNG?", 4);
  o->byPosition = 1;
  o->box = Rect32{64, 640, 0, 32};
  o->id = 77;
  std::strcpy(o->text, "picture");
  AddPattern(score, false);
  std::strcpy(GetPattern(score, 0)->name, "Bossa");
  AddPatternTrack((*score)->patterns, 0);
  PatternTrack* track = GetPatternTrack(score, 0, 0);
  std::strcpy(track->name, "Bass");
  track->instrumentId = 33;
  // The handle holds a single symbol, and noteCount has to say the same, since the handle itself
  // is just memory.
  track->notes = NewRecordHandle<StaffSymbol>(1, MakeTag("T148"));
  InitStaffSymbol(&(*track->notes)[0], 36, 80640);
  track->noteCount = 1;
  RehearsalMark mark = {};
  std::strcpy(mark.markName, "Verse");
  AppendRehearsalMark(score, mark);
  std::strcpy(mark.markName, "Chorus");
  // One local record serves both marks, so the second starts with the fields of the first and
  // changes the name, the id and the excluded flag.
  mark.markId = 1;
  mark.excluded = 1;
  AppendRehearsalMark(score, mark);
  const int32_t part = b.AddView();
  // The reference points into the view table itself, so no further view may be added while it is
  // in use.
  ScoreViewRecord& view = (*b.document()->scoreViews)[part];
  std::strcpy(view.name, "Left hand");
  // Tells that the view has staff groups of its own, which are appended below, instead of those of
  // the score.
  view.useFlags[kViewOwnsGroups] = 1;
  view.showHiddenDynamics = 1;
  AddViewStaffEntry(b.document(), part, lower);
  std::strcpy(view.texts[0].text, "Left hand part");
  StaffGroupRecord single = {};
  single.firstStaff = 1;
  single.lastStaff = 1;
  single.showSingle = 1;
  AppendStaffGroup(&view.groups, single);
  const int32_t definition = AddRangeDefinition(score);
  RangeDefinition* d = GetRangeDefinition(score, definition);
  std::strcpy(d->name, "Comping");
  d->valueA = 0;
  d->valueB = 3;
  d->clipValueA = 5;
  d->clipValueB = 65534;
  // The clip comes from cleared memory, so the fields not set here are zero. It carries a staff
  // record of its own, and both hang on the range definition once the clip is stored there.
  auto* clip = reinterpret_cast<RangeClip*>(NewPtrClearTagged(sizeof(RangeClip), MakeTag("T019")));
  std::strcpy(clip->name, "Groove");
  clip->end = 322560;
  clip->staffType = 1;
  clip->staff = NewStaffRecord();
  InitStaffByType(clip->staff, kStandardStaff);
  SetStaffName(clip->staff, "Pattern");
  d->clip = clip;
  AddRange((*score)->rangeList, -1, 0, 0, 1, 0);
  const uint16_t v = kWriterVersion;
  NativeBytes effect;
  // The entry stores start tick, top, end tick and bottom in this order, so it covers the second
  // quarter, from 40320 to 80640.
  effect.U16(1).PStr("Hall").PStr("").Style(v, 0, "", 0, 12).U32(40320).U32(0).U32(80640).U32(1).U16(0).U16(0).U8(0);
  effect.Fill(2048, 0).Effect(v, 7, {1, 2});
  KeepBlock(&(*score)->stored, "ref1", 1, effect.Bytes());
}

// Page objects of every kind over three pages: a text with header fields,
// one with markup, a picture, an image drawn tiled and one scaled, shapes,
// curves and braces, before and over the music.
const uint8_t kCheckerPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xC4, 0x0F, 0xBE, 0x8B, 0x00, 0x00, 0x00,
    0x1F, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xD0, 0x88, 0x3A, 0xB1, 0x00, 0x19, 0x9F, 0xD0, 0xD0, 0xF8,
    0x8F, 0x8C, 0x19, 0xE8, 0xA0, 0x00, 0x5D, 0x00, 0x5D, 0x03, 0x1D, 0x14, 0x00, 0x00, 0xED, 0xA7, 0x80, 0x21,
    0x7F, 0xF3, 0x48, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// A picture in text form: a box of 100 by 50 with one painted rectangle inside. The array also has
// the terminator of the literal, which the caller leaves out with sizeof minus 1.
const char kBoxPicture[] =
    "FPCTA\nVERS 1 \t\"1.0.0\" \r\nBBOX 4 \t0 0 100 50 \r\nBRUSH 5 \t0 32768 0 255 \"\" \r\n"
    "RECT 5 \tPAINT 10 10 90 40 \r\nEND 0 \t\r\n";

// Fills the fields that the page objects have in common and appends the record. Objects are found
// by their place afterwards, so the order of the calls matters. With size 0 the data is not
// touched and may be null.
void AddObject(ScoreBuilder& b, int32_t kind, int32_t mode, int16_t page, Rect rect, const void* data, size_t size,
               uint8_t inFront) {
  PageObjectRecord o = {};
  o.kind = kind;
  o.pageMode = mode;
  o.page = page;
  o.rect = rect;
  o.inFront = inFront;
  o.penWidth = 5;
  o.colourOrSource = 0;
  o.storedValueE = -1;
  o.textStyle = {0, kPageTextGrows, 0, 14, {0, 0, 0}};
  std::snprintf(o.firstName, sizeof o.firstName, "object %d", kind);
  if (size > 0) {
    o.data = NewHandleTagged(static_cast<int32_t>(size), MakeTag("objd"));
    std::memcpy(*o.data, data, size);
  }
  // Inside a helper a failed ASSERT leaves just the helper, and the fixture goes on being built.
  ASSERT_GE(AppendPageObject(b.score(), o), 0);
}

constexpr int32_t kPageObjectMeasures = 8;

void PageObjects(ScoreBuilder& b) {
  StaffHandle staff = b.AddStaff();
  (*staff)->staffSize = 64;
  b.Measures(kPageObjectMeasures);
  // With eight measures the pitches run from 60 to 67; the remainder by 12 matters if there were
  // more than twelve.
  for (int32_t m = 0; m < kPageObjectMeasures; ++m) b.Note(staff, m * 161280, 60 + m % 12, 161280);
  (*(*b.score())->measureTables[0])[3].barFlagB = 1;  // a page break: two pages of music
  const std::string header = "Page $P of $N";
  const std::string markup = "Tempo $(4) = 96";
  // The objects get the places 0 to 4 in the order of these calls, and the GetPageObject calls in
  // between use those numbers. An object inserted earlier would shift them.
  AddObject(b, kPageObjectText, kPageModeEvery, 0, {50, 100, 150, 1000}, header.data(), header.size(), 1);
  AddObject(b, kPageObjectText, kPageModeGiven, 1, {300, 100, 400, 900}, markup.data(), markup.size(), 1);
  AddObject(b, kPageObjectPicture, kPageModeGiven, 0, {400, 200, 900, 1200}, kBoxPicture, sizeof kBoxPicture - 1, 0);
  GetPageObject(b.score(), 2)->dataFormat = kPageDataPicture;
  AddObject(b, kPageObjectImage, kPageModeOdd, 0, {1000, 200, 1500, 1000}, kCheckerPng, sizeof kCheckerPng, 0);
  GetPageObject(b.score(), 3)->dataFormat = 3;
  GetPageObject(b.score(), 3)->tileFlag = 1;
  AddObject(b, kPageObjectImage, kPageModeGiven, 2, {1000, 200, 1500, 700}, kCheckerPng, sizeof kCheckerPng, 1);
  GetPageObject(b.score(), 4)->dataFormat = 3;
  // Runs over all kinds between the two named ones and so depends on their values being
  // consecutive; a kind added between them gets an object without a change here.
  for (int32_t kind = kPageObjectRectFrame; kind <= kPageObjectRightBracket; ++kind) {
    const int16_t step = static_cast<int16_t>(kind - kPageObjectRectFrame);
    // Six shapes make a row. Step 7 is the second one of the second row: left is 100 + 1 x 300 =
    // 400 and top is 100 + 1 x 400 = 500.
    const int16_t left = static_cast<int16_t>(100 + (step % 6) * 300);
    const int16_t top = static_cast<int16_t>(100 + (step / 6) * 400);
    AddObject(b, kind, kPageModeFromLast, 0, {top, left, static_cast<int16_t>(top + 300), static_cast<int16_t>(left + 200)},
              nullptr, 0, 1);
    // The object appended last is the one at the count minus 1.
    GetPageObject(b.score(), CountPageObjects(b.score()) - 1)->anchorBits = kPageAnchorBottom;
  }
}

struct Fixture {
  // The stem of three file names: the plain file, the coded one with _lzw, and the dump that both
  // are compared with.
  const char* name;
  std::function<void(ScoreBuilder&)> build;
};

// A new entry needs one run with the update variable set, as its files do not exist before that
// and the comparisons would fail.
const Fixture kFixtures[] = {
    {"minimal", Minimal},
    {"notes_chords_rests", NotesChordsRests},
    {"texts_views_pages", TextsViewsPages},
    {"two_scores", TwoScores},
    {"staff_kinds", StaffKinds},
    {"marks_ties_slurs", MarksTiesSlurs},
    {"runs_tremolos", RunsTremolos},
    {"jump_marks_play_order", JumpMarksPlayOrder},
    {"instruments", Instruments},
    {"attribute_changes", AttributeChanges},
    {"kept_blocks", KeptBlocks},
    {"score_records", ScoreRecords},
    {"page_objects", PageObjects},
};

// It is enough that the variable exists: set to 0 or to nothing it still turns updating on.
bool Updating() { return std::getenv("CAVELO_UPDATE_FIXTURES") != nullptr; }

TEST(NativeFixtures, EveryFixtureIsWhatTheWriterWritesAndReadsBackToItsGoldenDump) {
  for (const Fixture& f : kFixtures) {
    // The plain file has to come first, because updating writes the golden dump in that round and
    // the coded round is then compared with it.
    for (bool lzw : {false, true}) {
      const std::string name = std::string(f.name) + (lzw ? "_lzw" : "") + ".mus";
      SCOPED_TRACE(name);
      // Each round builds the document anew, so the coded file cannot be affected by anything that
      // writing the plain one left behind.
      ScoreBuilder builder;
      f.build(builder);
      builder.Refresh();
      const Bytes written = WriteNativeFile(builder.document(), lzw);
      // Written before the comparison, so an updating run compares the new bytes with themselves.
      if (Updating()) WriteFile(kDir + name, written.data(), written.size());
      EXPECT_EQ(written, ReadFile(kDir + name)) << "the writer changed: review, then CAVELO_UPDATE_FIXTURES=1";
      DocumentRecord document;
      InitDocumentRecord(&document);
      std::string error;
      // Loads the file from disk rather than the bytes just written, so a stored fixture is still
      // read when the writer has changed.
      ASSERT_TRUE(LoadNativeScoreFile((kDir + name).c_str(), &document, &error)) << error;
      // The dump is taken as a string before the document's contents are given up.
      const std::string dump = DumpDocument(&document);
      DisposeDocumentContents(&document);
      const std::string golden = kDir + f.name + ".dump";  // plain and coded read the same
      if (Updating() && !lzw) WriteFile(golden, dump.data(), dump.size());
      const Bytes expected = ReadFile(golden);
      EXPECT_EQ(std::string(expected.begin(), expected.end()), dump);
    }
  }
}

}  // namespace

namespace {

// The reader keeps a block's bytes exactly: it read each field of the
// hand-written layouts, no more and no less, or what follows would not read.
// The chord grid and the diagrams become records; a diagram writes back the same bytes.
TEST(NativeFixtures, KeptBlocksComeBackByteForByte) {
  ScoreBuilder builder;
  // Uses the same builder function as the fixture but stays in memory, so this test does not need
  // the files. The builder remains alive as the source of the expected bytes.
  KeptBlocks(builder);
  builder.Refresh();
  const Bytes file = WriteNativeFile(builder.document(), true);
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
  StaffHandle written = GetScoreStaff(builder.score(), 0);
  StaffHandle read = GetScoreStaff(document.scoreList[0], 0);
  for (const char* tag : {"T014", "tabl", "rule", "dyna", "effe"}) {
    SCOPED_TRACE(tag);
    // The characters go through uint8_t before they are shifted, so that one above 127 could not
    // spread its sign over the higher bytes. The first character ends up in the highest byte.
    const FourCharTag t = (FourCharTag{static_cast<uint8_t>(tag[0])} << 24) | (FourCharTag{static_cast<uint8_t>(tag[1])} << 16) |
                          (FourCharTag{static_cast<uint8_t>(tag[2])} << 8) | static_cast<uint8_t>(tag[3]);
    // An absent block stops the test here, since the lines after it use the pointer.
    ASSERT_NE(nullptr, (*read)->stored->Find(t));
    EXPECT_EQ((*written)->stored->Find(t)->bytes, (*read)->stored->Find(t)->bytes);
    EXPECT_EQ((*written)->stored->Find(t)->count, (*read)->stored->Find(t)->count);
  }
  // The dynamics are read into the staff's objects as well.
  int32_t objects = 0;
  const DynamicsObject* o = GetStaffObjects(read, &objects);
  ASSERT_EQ(1, objects);
  EXPECT_EQ(5u, o->objectType);
  EXPECT_STREQ("mf", o->text);
  EXPECT_EQ(3u, o->scope);  // bit 0 of the flags: every staff
  EXPECT_EQ(1, o->printable);
  EXPECT_EQ(10, o->startY);
  EXPECT_EQ(100, o->sizePercent);
  EXPECT_EQ(0x3FFFFFFFu, o->reserved);
  EXPECT_EQ(33, o->rampPercent1);
  EXPECT_EQ(66, o->rampPercent2);
  ScoreHandle score = document.scoreList[0];
  // The grid has been turned into records, so it must not also remain as a stored block, or it
  // would exist twice. The same holds for the diagrams below.
  EXPECT_EQ(nullptr, (*score)->stored->Find(MakeTag("grid")));
  ASSERT_EQ(2, (*score)->chordGridCount);  // a bar stored with no chord holds one empty chord
  EXPECT_STREQ("Cmaj7", GetChordGridBar(score, 0)->chords[0].text);
  EXPECT_EQ(1, GetChordGridBar(score, 1)->chordCount);
  EXPECT_EQ(nullptr, (*read)->stored->Find(MakeTag("diag")));
  // Starts with the count word 1 that leads the stored block, since WriteStaffChordDiagramBlock
  // appends a single diagram without a count.
  std::vector<uint8_t> diagrams = {0, 1};
  WriteStaffChordDiagramBlock(diagrams, kWriterVersion, *GetStaffChordDiagram(read, 0));
  EXPECT_EQ((*written)->stored->Find(MakeTag("diag"))->bytes, diagrams);
  DisposeDocumentContents(&document);
}

// The staff header's name fields reach the staff record.
TEST(NativeFixtures, StaffNamesKeepTheirAlignmentAndOffsets) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  // The offsets set below are all different and some negative, so exchanged fields and lost signs
  // both show up.
  SetStaffName(staff, "Oboe");
  SetStaffShortName(staff, "Ob.");
  (*staff)->nameJustification = -1;
  (*staff)->nameDx = 7, (*staff)->nameDy = -3;
  (*staff)->shortNameDx = 4, (*staff)->shortNameDy = 5;
  builder.Refresh();
  const Bytes file = WriteNativeFile(builder.document(), false);
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
  StaffHandle read = GetScoreStaff(document.scoreList[0], 0);
  EXPECT_STREQ("Oboe", (*read)->name);
  EXPECT_STREQ("Ob.", (*read)->shortName);
  EXPECT_EQ(-1, (*read)->nameJustification);
  EXPECT_EQ(7, (*read)->nameDx);
  EXPECT_EQ(-3, (*read)->nameDy);
  EXPECT_EQ(4, (*read)->shortNameDx);
  EXPECT_EQ(5, (*read)->shortNameDy);
  DisposeDocumentContents(&document);
}

// Every staff read into a score takes part in its display (the scrolling
// view places only such staves), the first as much as the later ones.
TEST(NativeFixtures, ReadStavesAreShown) {
  // These are the stored fixture files, so they must have been written before by an updating run
  // of the catalogue test.
  for (const char* name : {"minimal.mus", "staff_kinds.mus", "instruments.mus"}) {
    SCOPED_TRACE(name);
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    ASSERT_TRUE(LoadNativeScoreFile((kDir + name).c_str(), &document, &error)) << error;
    ScoreHandle score = document.scoreList[0];
    // Without this a score that lost its staves would pass, as the loop below would have nothing
    // to check.
    ASSERT_GT((*score)->staffCount, 0);
    for (int32_t i = 0; i < (*score)->staffCount; ++i) EXPECT_EQ(1, (*GetScoreStaff(score, i))->visible) << i;
    DisposeDocumentContents(&document);
  }
}

// Cut anywhere, the blocks with records (texts, dynamics) fail cleanly.
TEST(NativeFixtures, KeptBlocksCutAnywhereFailCleanly) {
  ScoreBuilder builder;
  KeptBlocks(builder);
  builder.Refresh();
  const Bytes file = WriteNativeFile(builder.document(), false);
  // The first cut is 0, an empty input. Steps of 5 move through the file without loading it once
  // for each byte.
  for (size_t cut = 0; cut < file.size(); cut += 5) {
    SCOPED_TRACE(cut);
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    EXPECT_FALSE(LoadNativeScoreBytes(file.data(), cut, &document, &error));
    EXPECT_FALSE(error.empty());
    // A failed load may leave part of a document behind, so it is disposed of just like a good
    // one; the loader has to leave the record in a state that allows it.
    DisposeDocumentContents(&document);
  }
}

}  // namespace

namespace {

// Measure repeats (pitch bytes 252, 253): one that follows an equal one it
// is chorded to replaces it.
TEST(NativeFixtures, RepeatedMeasureRepeatsFoldIntoOne) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  builder.Measures(3).Note(staff, 0, 60, 161280);
  StaffSymbol repeat = MakeNote(60, 161280);
  // 252 does not fit a signed byte and is stored as -4, so the comparison below needs the same
  // cast.
  repeat.pitch = static_cast<int8_t>(252);
  ASSERT_GE(InsertStaffSymbol(staff, 1), 0);
  // The first repeat is marked as chorded to the symbol after it, and the second, added without
  // the flag, ends the chord. This is the pair that reading has to fold into one.
  repeat.flags = chordNext;
  *GetStaffSymbol(staff, 1) = repeat;
  ASSERT_GE(InsertStaffSymbol(staff, 2), 0);
  repeat.flags = 0;
  *GetStaffSymbol(staff, 2) = repeat;
  // Counted after both repeats are in place, so the document read back must have exactly one
  // symbol fewer.
  const int32_t written = (*staff)->symbolCount;
  const Bytes file = WriteNativeFile(builder.document(), false);
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
  StaffHandle read = GetScoreStaff(document.scoreList[0], 0);
  ASSERT_EQ(written - 1, (*read)->symbolCount);
  EXPECT_EQ(static_cast<int8_t>(252), GetStaffSymbol(read, 1)->pitch);
  // The repeat that stays is the second one, without the flag. Had the first stayed, it would be
  // chorded to a symbol that has nothing to do with it.
  EXPECT_EQ(0, GetStaffSymbol(read, 1)->flags & chordNext);
  DisposeDocumentContents(&document);
}

}  // namespace

namespace {

// Damage anywhere in the records of curves, groups, views, objects,
// patterns and marks fails the file with a named part, never a crash.
TEST(NativeFixtures, EveryCutThroughTheScoreRecordsFailsCleanly) {
  for (bool lzw : {false, true}) {
    const Bytes file = ReadFile(kDir + (lzw ? "score_records_lzw.mus" : "score_records.mus"));
    // A missing file reads as empty and the loop below would then test nothing, so the size is
    // checked first.
    ASSERT_GT(file.size(), 100u);
    // The loop stops short of the full size, as the uncut file loads well. The coded file is cut
    // at other steps than the plain one, 7 instead of 5.
    for (size_t cut = 1; cut < file.size(); cut += lzw ? 7 : 5) {
      DocumentRecord document;
      InitDocumentRecord(&document);
      std::string error;
      EXPECT_FALSE(LoadNativeScoreBytes(file.data(), cut, &document, &error)) << cut;
      EXPECT_FALSE(error.empty()) << cut;
      DisposeDocumentContents(&document);
    }
  }
}

}  // namespace
