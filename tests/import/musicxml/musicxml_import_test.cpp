// The MusicXML import: every file of the shared suite imports under the
// sanitizers, the covered groups match their reviewed golden dumps
// (CAVELO_UPDATE_FIXTURES=1 rewrites them), hostile values are refused or
// bounded, and ten suite files play the notes they state, unfolded through
// their repeats.
#include "import/musicxml/musicxml_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/time/time_services.h"
#include "engraving/engraving_init.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_tree.h"
#include "notation/notation_init.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "score/native/document_dump.h"
#include "score/score_host.h"
#include "playback/play_order/jump_mark_edit.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/accidentals.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_record.h"
#include "score/structure/staff_groups.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

// Directories of the inputs and of the reviewed dumps. Both end in a slash because the tests
// append a file name straight to them.
const std::string kSuite = CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/";
const std::string kGoldens = CAVELO_TEST_FIXTURES "/musicxml_suite/";

// The binary mode keeps line endings as they are, so dumps compare byte for byte. A path that
// cannot be opened yields an empty string instead of an error, so an absent golden file shows up
// as a mismatch against nothing.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One imported document for the length of a test. The constructor runs the import, the accessors
// read the result, and the destructor disposes of the document. Handles and symbol pointers taken
// from it belong to that document, so they must not be used after the object goes out of scope.
class Imported {
 public:
  // The bytes are passed with their length, so the XML may be empty or cut off. Nothing is
  // asserted here: a refused import leaves ok() false, and each test decides whether that is a
  // failure.
  explicit Imported(const std::string& bytes, const char* name = "score.xml") {
    // Automatic stems come from the notes' places on the staves, as in the
    // program, whichever test of this program runs first.
    static bool once = [] {
      // This runs once in the process, as the initialiser of a function-local static. Every later
      // Imported skips it, so a test gives the same stems whether it runs alone or after others.
      InitGraphicsLayer();
      EnumerateSystemFonts();
      StartNotationLayers();
      return true;
    }();
    (void)once;
    // The record has to be initialised before the import, because the destructor disposes of its
    // contents whether the import succeeds or not.
    InitDocumentRecord(&document_);
    ok_ = ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name,
                              &result_);
  }
  // It also runs after a refused import, as in the cases that expect an error, so the document
  // must be disposable in that state too.
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  const ImportResult& result() const { return result_; }
  DocumentRecord* document() { return &document_; }
  // The score is a handle, a pointer to a pointer, which is why callers write (*score())->field.
  // Check ok() first: staffCount(), staff() and the helpers below dereference it without a test.
  ScoreHandle score() { return document_.currentScore; }
  int32_t staffCount() { return (*score())->staffCount; }
  // The index is not checked against staffCount(), so tests that read staff 1 or 2 assert the
  // count beforehand.
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  // "pitch@tick/duration" per symbol, rests as "r".
  std::string Symbols(int32_t i) {
    std::string out;
    StaffHandle s = staff(i);
    // Symbols are listed in stored order, with chord notes as separate entries. C4 with a chord E4
    // gives "64/40320 60/40320", the higher pitch first.
    for (int32_t k = 0; k < (*s)->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(s, k);
      if (!out.empty()) out += ' ';
      // An entry is the pitch, a slash and the duration in ticks, with 40320 ticks to the quarter:
      // middle C as a quarter is "60/40320", and a half rest is "r/80640". Any negative pitch is
      // taken as a rest. No onset is written, so the string tells the order but not the position.
      out += (sym->pitch < 0 ? std::string("r") : std::to_string(sym->pitch)) + "/" + std::to_string(sym->duration);
    }
    return out;
  }
  // Lengths in ticks for every measure of the score, in score order. A 4/4 measure is 4 x 40320 =
  // 161280. A MusicXML measure split by a change inside it counts here as two.
  std::vector<int32_t> MeasureLengths() {
    std::vector<int32_t> out;
    for (int32_t m = 0; m < (*score())->measureCount; m++) out.push_back(GetMeasureDuration(score(), m));
    return out;
  }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

// A partwise document of one part from the measures' inner text.
std::string Score(const std::vector<std::string>& measures, const std::string& partList = "") {
  // The part is always called P1, so a caller's own part list has to declare that id. The list
  // replaces only what stands inside the part-list element, not the element itself.
  std::string xml = "<?xml version=\"1.0\"?><score-partwise><part-list>" +
                    (partList.empty() ? std::string("<score-part id=\"P1\"><part-name>A</part-name></score-part>")
                                      : partList) +
                    "</part-list><part id=\"P1\">";
  // Measures are numbered from 1 and their text is pasted in unescaped, so callers pass ready XML.
  // Attributes such as divisions go in the first measure's text and hold for the later ones.
  for (size_t i = 0; i < measures.size(); i++)
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">" + measures[i] + "</measure>";
  return xml + "</part></score-partwise>";
}

// The duration is in divisions, not ticks. Without a divisions element the importer counts 16 to
// the quarter, so a duration of 16 gives 40320 ticks, and 8 gives an eighth. The extra text
// follows the duration, which is where type, dot, chord, voice, stem, beam and notations are
// added.
std::string Note(const char* step, int octave, int duration, const char* extra = "") {
  return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
         "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" + extra + "</note>";
}

// A smoke test over the whole suite: each file has to import and give at least one staff. What the
// import makes of the covered groups is left to the golden dumps.
TEST(MusicXmlSuite, EveryFileImports) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    // These two are the suite's own documents, not scores. Any other file found in the directory
    // is imported and counted.
    if (name == "LICENSE" || name == "README.md") continue;
    Imported doc(ReadText(entry.path().string()), name.c_str());
    EXPECT_TRUE(doc.ok()) << name << ": " << doc.result().error;
    if (doc.ok()) {
      // staffCount() dereferences the score handle, so it is read only when the import succeeded.
      // EXPECT is used above so that one bad file does not hide the results of the others.
      EXPECT_GT(doc.staffCount(), 0) << name;
    }
    count++;
  }
  // The exact count catches a suite that is incomplete or has gained a file. Without it the loop
  // would pass over an empty directory without testing anything. Change the number together with
  // the fixtures.
  EXPECT_EQ(count, 166);
}

// The groups this import covers; texts, lyrics and layout come later.
bool Covered(const std::string& name) {
  // The suite's file names begin with a two-digit group number, and the comparison looks at those
  // two characters only: "45b-RepeatWithAlternatives.xml" is covered through "45". Files of other
  // groups are still imported by the test above, but have no dump to match.
  static const char* const kGroups[] = {"01", "02", "03", "11", "12", "13", "21", "22", "23", "24",
                                        "32", "33", "41", "42", "43", "45", "46", "71", "90"};
  for (const char* g : kGroups)
    if (name.compare(0, 2, g) == 0) return true;
  return false;
}

// Any fixed moment would do, but changing it changes the date in the dumps, so the golden files
// would have to be rewritten with it.
int64_t GoldenUnixSeconds() { return 1772701625; }  // 2026-03-05: imports are dated when made

// Compares the whole document, as text, with a dump that was read and accepted by a person. With
// the environment variable set, each dump is written first and then compared with itself, so an
// updating run says nothing about correctness: the changed files must be read.
TEST(MusicXmlSuite, CoveredFilesMatchTheirGoldenDumps) {
  const bool updating = std::getenv("CAVELO_UPDATE_FIXTURES") != nullptr;
  // The clock is fixed before the first document is made, since the import date goes into the
  // document. With the real clock a dump would differ from one run to the next.
  SetCalendarClockForTesting(GoldenUnixSeconds);
  // A destructor puts the real clock back, because ASSERT_TRUE in the loop returns from the
  // function early. A plain call at the end would be skipped then, and later tests would run with
  // the fixed clock.
  struct RealClockAfterwards {
    ~RealClockAfterwards() { SetCalendarClockForTesting(nullptr); }
  } restore;
  if (updating) std::filesystem::create_directories(kGoldens);
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    if (!Covered(name)) continue;
    Imported doc(ReadText(entry.path().string()), name.c_str());
    // This ends the test at the first covered file that does not import, so the files after it are
    // not compared in that run.
    ASSERT_TRUE(doc.ok()) << name;
    const std::string dump = DumpDocument(doc.document());
    const std::string golden = kGoldens + name + ".dump";
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file. Only then can the next line read back the complete dump.
    if (updating) std::ofstream(golden, std::ios::binary) << dump;
    EXPECT_EQ(dump, ReadText(golden)) << name << ": review the change, then CAVELO_UPDATE_FIXTURES=1";
  }
}

// How a note's length is found. The base is 40320 ticks to the quarter: a dotted half is 80640 +
// 40320 = 120960, and a triplet quarter is 40320 x 2 / 3 = 26880. Where type and duration disagree
// the type decides: 2 of 3 divisions would be 26880, but the written eighth gives 20160.
TEST(MusicXmlImport, DurationsFromDivisionsTypesDotsAndTuplets) {
  struct Case {
    const char* what;
    std::string measure;
    std::string symbols;
  } cases[] = {
      {"dotted half, duration 3 of 1", "<attributes><divisions>1</divisions></attributes>" +
                                           Note("C", 4, 3, "<type>half</type><dot/>"),
       "60/120960"},
      {"triplet quarters", "<attributes><divisions>3</divisions></attributes>" +
                               Note("C", 4, 2, "<type>quarter</type><time-modification><actual-notes>3</actual-notes>"
                                               "<normal-notes>2</normal-notes></time-modification>") +
                               Note("D", 4, 2, "<type>quarter</type><time-modification><actual-notes>3</actual-notes>"
                                               "<normal-notes>2</normal-notes></time-modification>") +
                               Note("E", 4, 2, "<type>quarter</type><time-modification><actual-notes>3</actual-notes>"
                                               "<normal-notes>2</normal-notes></time-modification>"),
       "60/26880 62/26880 64/26880"},
      {"the written type wins over a swung duration", "<attributes><divisions>3</divisions></attributes>" +
                                                          Note("C", 4, 2, "<type>eighth</type>"),
       "60/20160"},
      {"no divisions: 16 to the quarter", Note("C", 4, 16), "60/40320"},
      {"a chord shares its onset", Note("C", 4, 16) + Note("E", 4, 16, "<chord/>"), "64/40320 60/40320"},
      {"alter", "<note><pitch><step>C</step><alter>1</alter><octave>4</octave></pitch><duration>16</duration></note>",
       "61/40320"},
      {"rests after the last note keep their values", Note("C", 4, 16) + "<note><rest/><duration>16</duration></note>"
                                                        "<note><rest/><duration>32</duration></note>",
       "60/40320 r/40320 r/80640"},
      {"a measure of rests only", "<note><rest/><duration>32</duration></note><note><rest/><duration>32</duration></note>",
       "r/80640 r/80640"},
      {"a grace note is not placed", "<note><grace/><pitch><step>D</step><octave>4</octave></pitch><type>eighth</type>"
                                     "</note>" + Note("C", 4, 16),
       "60/40320"},
  };
  // Every case is one measure, and only the first staff is compared. The expected string is the
  // staff's full content, so an extra filler rest or a grace note stored as a symbol would also
  // fail it.
  for (const Case& c : cases) {
    Imported doc(Score({c.measure}));
    ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.result().error;
    EXPECT_EQ(doc.Symbols(0), c.symbols) << c.what;
  }
}

// Each note's letter and the accidental the page shows before it ("" none).
std::string Spelled(StaffHandle staff) {
  // Indexed by the accidental code that ComputeNoteLineAndAccidental returns: 0 natural, 1 sharp,
  // 2 nothing, 3 flat, 4 double sharp, 5 double flat. The order has to follow those codes.
  static const char* const kShown[] = {"n", "#", "", "b", "x", "bb"};
  std::string out;
  for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
    const StaffSymbol* s = GetStaffSymbol(staff, k);
    // Rests have no letter. They are skipped here, but k still counts them, because the accidental
    // is worked out from the symbol's index and time in the staff.
    if (s->pitch < 0) continue;
    // Code 2 stands for no accidental, so a note for which nothing is shown prints as its bare
    // letter.
    int32_t line = 0, shown = 2;
    // The answer depends on the notes before this one in its measure, hence the index and the
    // time: the second D flat of a measure gets code 2, since the first one still holds.
    ComputeNoteLineAndAccidental(staff, s, &line, &shown, k, GetSymbolTime(staff, k));
    if (!out.empty()) out += ' ';
    // As drawn: a hidden accidental shows nothing, a bracketed one in parentheses.
    if (s->voice & kHiddenAccidental) shown = 2;
    // The low six bits hold the sign. A code outside the table prints "?", which makes the
    // comparison fail visibly instead of reading past the array.
    const std::string sign = (shown & 0x3F) < 6 ? kShown[shown & 0x3F] : "?";
    out += std::string(1, "CDEFGAB"[line % 7]) + ((s->voice & kBracketedAccidental) ? "(" + sign + ")" : sign);
  }
  return out;
}

// The pitch alone cannot tell these cases apart: D flat and C sharp are both 61. The test
// therefore compares the letter and the sign a reader would see, so a spelling chosen from the key
// instead of the file would fail.
TEST(MusicXmlImport, NotesKeepTheirWrittenSpelling) {
  // A null accidental leaves the element out, while alter is written even when it is 0. The pair
  // separates what the note sounds from what the page prints: F with alter 0 and a "natural"
  // element must give "Fn".
  auto note = [](const char* step, int alter, const char* accidental) {
    return std::string("<note><pitch><step>") + step + "</step><alter>" + std::to_string(alter) +
           "</alter><octave>4</octave></pitch><duration>4</duration>" +
           (accidental ? std::string("<accidental>") + accidental + "</accidental>" : "") + "</note>";
  };
  // With four divisions to the quarter and a duration of 4, each note is a quarter. The few notes
  // of a case share one measure, so an accidental carries from one to the next.
  const std::string divisions = "<attributes><divisions>4</divisions></attributes>";
  struct Case {
    const char* what;
    std::string measure;
    const char* spelled;
  } cases[] = {
      {"flats stay flats, sharps sharps, once a measure",
       note("D", -1, "flat") + note("D", -1, nullptr) + note("C", 1, "sharp") + note("C", 1, nullptr), "Db D C# C"},
      {"double alterations", note("E", -2, "flat-flat") + note("F", 2, "double-sharp"), "Ebb Fx"},
      {"alter alone spells the letter", note("G", -1, nullptr) + note("A", 1, nullptr), "Gb A#"},
      {"a written accidental is shown where the measure needs none",
       note("D", -1, "flat") + note("D", -1, "flat") + note("F", 0, "natural"), "Db Db Fn"},
      {"letters no key would choose", note("F", -1, "flat") + note("B", 1, "sharp"), "Fb B#"},
  };
  for (const Case& c : cases) {
    Imported doc(Score({divisions + c.measure}));
    ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.result().error;
    EXPECT_EQ(Spelled(doc.staff(0)), c.spelled) << c.what;
  }
}

// A part that writes its accidentals shows those and no others; a part
// without accidental elements shows what the measure needs.
TEST(MusicXmlImport, AccidentalsShowAsThePartWritesThem) {
  // An empty accidental string leaves the element out. That matters beyond the note itself:
  // whether the part holds any accidental element decides how its other notes are shown. The first
  // two cases have the same pitches and ties and differ only in this, giving "F# F F# F" and "F#
  // F# F F".
  auto note = [](const char* step, int alter, const std::string& accidental, const char* tie = "") {
    return std::string("<note><pitch><step>") + step + "</step><alter>" + std::to_string(alter) +
           "</alter><octave>4</octave></pitch><duration>4</duration>" + tie + accidental + "</note>";
  };
  // In the first case the F tied into measure two has no accidental element, so its sharp is
  // hidden. A hidden sign does not count for the measure, so the next F, which has one, shows its
  // sharp, and the third needs none.
  const std::string divisions = "<attributes><divisions>4</divisions></attributes>";
  const std::string sharp = "<accidental>sharp</accidental>";
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    const char* spelled;
  } cases[] = {
      {"a tied-over sharp the part leaves out is hidden, and does not count in its measure",
       {divisions + note("F", 1, sharp, "<tie type=\"start\"/>"), note("F", 1, "", "<tie type=\"stop\"/>") +
                                                                      note("F", 1, sharp) + note("F", 1, "")},
       "F# F F# F"},
      {"without accidental elements the measure decides",
       {divisions + note("F", 1, "", "<tie type=\"start\"/>"), note("F", 1, "", "<tie type=\"stop\"/>") +
                                                                   note("F", 1, "") + note("F", 1, "")},
       "F# F# F F"},
      {"a natural the part leaves out after a sharp is hidden",
       {divisions + note("C", 1, sharp) + note("C", 0, "")}, "C# C"},
      {"parentheses and editorial accidentals are bracketed and shown",
       {divisions + note("C", 0, "<accidental parentheses=\"yes\">natural</accidental>") +
        note("D", -1, "<accidental editorial=\"yes\">flat</accidental>")},
       "C(n) D(b)"},
      {"an accidental of no sign known here hides nothing and forces nothing",
       {divisions + note("C", 1, sharp) + note("C", 0, "<accidental>quarter-sharp</accidental>") + note("C", 0, "")},
       "C# Cn C"},
  };
  for (const Case& c : cases) {
    // These cases pass several measures, unlike the spelling test, because a tie over the bar line
    // is what brings up the question of repeating a sign.
    Imported doc(Score(c.measures));
    ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.result().error;
    EXPECT_EQ(Spelled(doc.staff(0)), c.spelled) << c.what;
  }
}

// Checks both halves of one rule: pitch chooses the stems only on a staff for which the file gives
// none.
TEST(MusicXmlImport, StemsTheFileDoesNotGiveAreChosenByPitch) {
  // One letter per note in stored order, "d" for a stem down and "u" for up, with rests left out.
  // The document is taken by reference because it owns what its handles point to.
  auto stems = [](Imported& doc) {
    std::string out;
    StaffHandle s = doc.staff(0);
    for (int32_t k = 0; k < (*s)->symbolCount; ++k)
      if (GetStaffSymbol(s, k)->pitch >= 0) out += (GetStaffSymbol(s, k)->flags & kStemDown) ? 'd' : 'u';
    return out;
  };
  // No stems in the file: high notes stem down, low ones up.
  Imported automatic(Score({Note("C", 4, 16) + Note("A", 5, 16) + Note("E", 4, 16) + Note("D", 5, 16)}));
  ASSERT_TRUE(automatic.ok());
  // C4 and E4 lie in the lower half of the staff and point up; A5 and D5 lie high and point down.
  EXPECT_EQ(stems(automatic), "udud");
  // A staff whose file gives stems keeps them, even against the pitch.
  Imported given(Score({Note("C", 4, 16, "<stem>down</stem>") + Note("A", 5, 16, "<stem>up</stem>") +
                        Note("E", 4, 16) + Note("D", 5, 16)}));
  ASSERT_TRUE(given.ok());
  // The first two notes keep the file's stems against their pitch. The last two have none, yet D5
  // is now "u", where the automatic staff above gave "d": one written stem turns the choice by
  // pitch off for the rest of the staff.
  EXPECT_EQ(stems(given), "duuu");
}

// Grace notes take no time and are not symbols of the staff. They are kept in slots of the
// attribute record of the note they lead to, in written order.
TEST(MusicXmlImport, GraceNotesBecomeSlotsOfTheirMainNote) {
  const std::string grace = "<note><grace/><pitch><step>E</step><octave>4</octave></pitch><type>16th</type></note>"
                            "<note><grace/><pitch><step>D</step><octave>4</octave></pitch><type>eighth</type></note>";
  Imported doc(Score({grace + Note("C", 4, 16) + Note("G", 4, 16)}));
  ASSERT_TRUE(doc.ok());
  // The first 17 characters are exactly the two quarters, "60/40320 67/40320". Anything the staff
  // holds after them is left out of the comparison.
  EXPECT_EQ(doc.Symbols(0).substr(0, 17), "60/40320 67/40320");
  const SymbolAttributeRecord* record = GetAttributeRecord(doc.staff(0), GetStaffSymbol(doc.staff(0), 0)->attrIndex);
  // The record has to exist before its slots are read below, so this stops the test instead of
  // dereferencing null.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->heads[0].inUse, 1);
  // The slot holds the distance in semitones from the main note, not a pitch of its own: E4 is 64
  // and C4 is 60, so 4. The D in the next slot gives 2.
  EXPECT_EQ(record->heads[0].pitchOffset, 4);  // E over C
  EXPECT_EQ(record->heads[0].byte5, 1);        // a 16th
  EXPECT_EQ(record->heads[1].pitchOffset, 2);
  EXPECT_EQ(record->heads[1].byte5, 0);
  // The slots fill from the front, so the first one not in use ends the group.
  EXPECT_EQ(record->heads[2].inUse, 0);
  // An index of -1 means the symbol has no attribute record.
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 1)->attrIndex, -1);  // the next note has none
}

// The item codes of a note's marks, in order ("code/flags" each).
std::string MarkCodes(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  // A symbol without a record leaves r null, and the loop condition then gives an empty string, so
  // tests can compare a note that has no marks with "".
  const SymbolAttributeRecord* r = s ? GetAttributeRecord(staff, s->attrIndex) : nullptr;
  std::string out;
  for (int32_t k = 0; r && k < CountRecordItems(r); k++) {
    const AttributeItem* item = GetAttributeItem(r, k);
    if (!out.empty()) out += ' ';
    out += std::to_string(item->code) + "/" + std::to_string(item->flags);
    // Value and text are added only when they are set. A string number 7 reads "112/0=7", an
    // accidental mark with a sharp "99/0:#", and a plain trill just "31/0".
    if (item->value) out += "=" + std::to_string(item->value);
    if (item->text[0]) out += std::string(":") + item->text;
  }
  return out;
}

// Each case puts one group of notations on a quarter C4 and compares the marks in order. Two
// elements can make one mark, as a trill with a flat does (32 rather than 31), and different
// elements can give the same one, as fingering 0 and open-string both give 22.
TEST(MusicXmlImport, NotationsBecomeNoteMarks) {
  struct Case {
    const char* what;
    const char* notations;
    const char* marks;
  };
  // The number after the slash is the mark's flags. 64 stands for a mark below the note, so both
  // an accent placed below and an inverted fermata have it. Elements with no mark here, such as
  // scoop or fingering 9, are dropped and leave no entry.
  const Case cases[] = {
      {"trill with a flat", "<ornaments><trill-mark/><accidental-mark>flat</accidental-mark></ornaments>", "32/0"},
      {"plain trill, turns", "<ornaments><trill-mark/><turn/><delayed-turn/></ornaments>", "31/0 29/0 30/0"},
      {"mordents", "<ornaments><mordent/><mordent long=\"yes\"/><inverted-mordent/><inverted-mordent long=\"yes\"/>"
                   "</ornaments>", "37/0 39/0 36/0 38/0"},
      {"tremolos", "<ornaments><tremolo>3</tremolo><tremolo>7</tremolo><wavy-line/></ornaments>", "53/0 51/0"},
      {"fingering 0 is open string", "<technical><fingering>0</fingering><fingering>3</fingering>"
                                     "<fingering>9</fingering><open-string/></technical>", "22/0 25/0 22/0"},
      {"string numbers", "<technical><string>2</string><string>7</string><up-bow/><down-bow/></technical>",
       "89/0 112/0=7 15/0 44/0"},
      {"articulations", "<articulations><accent placement=\"below\"/><strong-accent type=\"down\"/>"
                        "<staccato placement=\"above\"/><tenuto/><staccatissimo/><breath-mark/><scoop/>"
                        "</articulations>", "94/64 56/0 60/0 59/0 101/0 95/0"},
      {"fermatas", "<fermata/><fermata type=\"inverted\"/>", "49/0 50/64"},
      {"arpeggio and accidental mark", "<arpeggiate direction=\"down\"/><accidental-mark>sharp</accidental-mark>",
       "98/0 99/0:#"},
  };
  for (const Case& c : cases) {
    Imported doc(Score({Note("C", 4, 16, (std::string("<notations>") + c.notations + "</notations>").c_str())}));
    ASSERT_TRUE(doc.ok()) << c.what;
    EXPECT_EQ(MarkCodes(doc.staff(0), 0), c.marks) << c.what;
  }
  // The direction of an arpeggio does not appear in the mark string, where it is only "98/0". The
  // record keeps it in two fields of its own, which are read here.
  Imported arpeggio(Score({Note("C", 4, 16, "<notations><arpeggiate direction=\"down\"/></notations>")}));
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(arpeggio.staff(0), 0);
  ASSERT_NE(r, nullptr);
  // One field says that the file gave a direction, the other which one it was. Both are needed,
  // since an arpeggio without a direction must stay distinct from one that runs up.
  EXPECT_EQ(r->arpeggioDirectionGiven, 1);
  EXPECT_EQ(r->arpeggioDown, 1);
  // A rest keeps its fermata and nothing else.
  Imported rest(Score({"<note><rest/><duration>16</duration><notations><fermata/><articulations><accent/>"
                       "</articulations></notations></note>" + Note("C", 4, 48)}));
  ASSERT_TRUE(rest.ok());
  // Over the staff: a mark over a rest would stand on it.
  EXPECT_EQ(MarkCodes(rest.staff(0), 0), "49/128");
}

// The marks attached to the attribute change starting at the bar ("code/offset" each).
std::string BarMarkCodes(StaffHandle staff, int32_t bar) {
  // A negative result means that nothing changes at this bar. That case, and a change without an
  // attached record, both end in an empty string.
  const int32_t at = FindAttributeChangeAt(staff, bar);
  const MeasureAttributeRecord* change = at >= 0 ? GetAttributeChange(staff, at) : nullptr;
  const SymbolAttributeRecord* r = change && change->attachedAttr >= 0 ? GetAttributeRecord(staff, change->attachedAttr)
                                                                        : nullptr;
  std::string out;
  for (int32_t k = 0; r && k < CountRecordItems(r); k++) {
    const AttributeItem* item = GetAttributeItem(r, k);
    if (!out.empty()) out += ' ';
    // This prints the vertical offset, not the flags MarkCodes prints, so "49/50" and "49/128" are
    // different kinds of number for the same fermata code.
    out += std::to_string(item->code) + "/" + std::to_string(item->verticalOffset);
  }
  return out;
}

// A fermata over a bar line stands over it, attached to the bar it opens;
// over the closing bar line, where no bar follows, it goes on the last note.
TEST(MusicXmlImport, BarLineFermatasStandOverTheirBarLines) {
  auto bar = [](const char* location, const char* fermatas) {
    return std::string("<barline location=\"") + location + "\">" + fermatas + "</barline>";
  };
  // Two sharps and a bass clef, chosen so that a change record made with default contents would be
  // told apart further down. At four divisions to the quarter a duration of 16 fills the measure
  // and 8 is a half.
  const std::string keyClef = "<attributes><divisions>4</divisions><key><fifths>2</fifths></key>"
                              "<clef><sign>F</sign><line>4</line></clef></attributes>";
  // The four notes are symbols 0 to 3: C and D as whole notes, then E and F as halves. Measure two
  // closes with two fermatas and measure three opens with another, so three marks meet at the same
  // bar line.
  Imported doc(Score({keyClef + Note("C", 3, 16) + bar("right", "<fermata/>"),
                      Note("D", 3, 16) + bar("right", "<fermata/><fermata type=\"inverted\"/>"),
                      bar("left", "<fermata/>") + Note("E", 3, 8) + Note("F", 3, 8) + bar("right", "<fermata/>")}));
  ASSERT_TRUE(doc.ok());
  StaffHandle staff = doc.staff(0);
  // The fermata at the end of the first measure belongs to the bar it opens, so bar 0 itself has
  // none.
  EXPECT_EQ(BarMarkCodes(staff, 0), "");
  EXPECT_EQ(BarMarkCodes(staff, 1), "49/50");
  // The marks come in file order: the upright and the inverted one from the right bar line of
  // measure two, then the one from the left bar line of measure three. The upright ones stand at
  // 50, the inverted one at -22.
  EXPECT_EQ(BarMarkCodes(staff, 2), "49/50 50/-22 49/50");
  // No bar follows the closing bar line, so its fermata goes to the last note, symbol 3, with the
  // flag 128 that sets it over the staff. Symbol 2, the E, stays without a mark.
  EXPECT_EQ(MarkCodes(staff, 3), "49/128");
  EXPECT_EQ(MarkCodes(staff, 2), "");
  // The change made to hold them keeps the key and the clef in force.
  KeyRecord key{}, two{};
  // Filled for bar 2 and for bar 0, then compared. Bar 2 states no key or clef in the file, so
  // both have to carry over from the start.
  ClefRecord clef{}, first{};
  GetKeyAtMeasure(staff, 2, &key);
  GetKeyAtMeasure(staff, 0, &two);
  GetClefAtMeasure(staff, 2, &clef);
  GetClefAtMeasure(staff, 0, &first);
  EXPECT_TRUE(SameKey(&key, &two));
  EXPECT_TRUE(SameClef(&clef, &first));
  // This pins the clef itself. Without it the comparison above would also pass if both bars had
  // some other clef in common.
  EXPECT_EQ(first.clefKind, 2);
}

// A beam is stored as a flag on each note that is joined to the one after it. The last note of a
// group therefore has no flag, and neither has a note without a beam.
TEST(MusicXmlImport, BeamsSetTheBeamedToNextFlags) {
  auto beamed = [](const char* step, const char* beams) {
    return Note(step, 4, 8, beams);
  };
  // A group of three (its first a chord, its second beam ignored), an
  // unbeamed eighth, a pair, and a pair opened by a stray "continue".
  const std::string chordC = "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>8</duration>"
                             "<beam number=\"1\">begin</beam></note>";
  // The chord counts as two symbols, so there are nine: C and its chord E, D, E, F, G, A, B, C.
  // The flags read "bbb" for the first three, then a dot for the E that ends the group, a dot for
  // the single F, and "b." for each of the two pairs.
  Imported doc(Score({beamed("C", "<beam number=\"1\">begin</beam>") + chordC +
                      beamed("D", "<beam number=\"1\">continue</beam><beam number=\"2\">begin</beam>") +
                      beamed("E", "<beam number=\"1\">end</beam><beam number=\"2\">end</beam>") +
                      beamed("F", "") + beamed("G", "<beam number=\"1\">begin</beam>") +
                      beamed("A", "<beam number=\"1\">end</beam>") + beamed("B", "<beam>continue</beam>") +
                      beamed("C", "<beam>end</beam>")}));
  ASSERT_TRUE(doc.ok());
  std::string flags;
  for (int32_t i = 0; i < (*doc.staff(0))->symbolCount; i++)
    flags += (GetStaffSymbol(doc.staff(0), i)->flags & kBeamedToNext) ? 'b' : '.';
  EXPECT_EQ(flags, "bbb..b.b.");
}

// The share of time a grace group takes is kept on the record of its main note, in 512ths.
TEST(MusicXmlImport, GraceGroupsKeepTheirStealRatio) {
  auto grace = [](const char* attrs) {
    return std::string("<note><grace") + attrs + "/><pitch><step>D</step><octave>4</octave></pitch>"
           "<type>eighth</type></note>";
  };
  // Traced: 7560 of 120960 is one sixteenth, and 512 / 16 = 32. Half of the main quarter is 20160
  // of 40320, so 256. A quarter of the note before gives 128.
  struct Case {
    const char* what;
    std::string graces;
    int32_t ratio;
  };
  const Case cases[] = {
      {"three eighths without steal values", grace("") + grace("") + grace(""), 32},  // 7560 of 120960
      {"half of the main quarter", grace(" steal-time-following=\"50\""), 256},        // 20160 of 40320
      {"a quarter of the previous quarter", grace(" steal-time-previous=\"25\""), 128},
  };
  for (const Case& c : cases) {
    Imported doc(Score({Note("G", 4, 16) + c.graces + Note("C", 4, 16)}));
    ASSERT_TRUE(doc.ok()) << c.what;
    // Symbol 0 is the G and symbol 1 the C that follows the graces. Even a group that steals from
    // the G keeps its ratio on the C's record.
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(doc.staff(0), 1);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->headSpacing, c.ratio) << c.what;
  }
}

// A measure lasts as long as its contents, whatever the signature says. The 2/4 signature stands
// after the notes of the third measure, so that measure keeps its four quarters.
TEST(MusicXmlImport, MeasureLengthsAndTimeSignatures) {
  // A pickup of one quarter, then 3/4, then a 4/4 measure.
  Imported doc(Score({"<attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"
                      "</attributes>" + Note("C", 4, 1),
                      Note("C", 4, 3), Note("C", 4, 4) + "<attributes><time><beats>2</beats><beat-type>4</beat-type>"
                                                         "</time></attributes>",
                      Note("C", 4, 2)}));
  ASSERT_TRUE(doc.ok());
  // With one division to the quarter: 1, 3, 4 and 2 quarters of 40320 ticks each.
  EXPECT_EQ(doc.MeasureLengths(), (std::vector<int32_t>{40320, 120960, 161280, 80640}));
  TimeSignature t;
  // A 64th is 161280 / 64 = 2520 ticks, and 41580 / 2520 = 16.5, which becomes 17. The second
  // argument is the denominator to prefer, and it gives way here because the length does not fit
  // it.
  TimeSignatureFromLength(41580, 4, &t);  // no power of two up to 64 divides it: 64ths, rounded up
  EXPECT_EQ(t.numerator, 17);
  EXPECT_EQ(t.denominator, 64);
  // Here the preferred denominator fits: a quarter's length asked for in eighths is 40320 / 20160
  // = 2, so 2/8 and not 1/4.
  TimeSignatureFromLength(40320, 8, &t);
  EXPECT_EQ(t.numerator, 2);
  EXPECT_EQ(t.denominator, 8);
}

// The first measure's signature as the file writes it: "beats" (an
// additive "3+2" or a second "beats"), the first "beat-type", and the
// common or cut symbol. Empty when the first measure states none.
struct WrittenTime {
  // With present false the other fields mean nothing. A plain signature leaves b at 0, and a type
  // of 0 stands for a signature shown as a single number.
  bool present = false;
  int a = 0, b = 0, type = 0;
  bool symbol = false;
};

// Reads the signature with plain text searches instead of the XML tree, so that the expected value
// does not come from the importer's own reading.
WrittenTime FirstMeasureTime(const std::string& xml) {
  WrittenTime w;
  const size_t start = xml.find("<measure");
  const size_t end = xml.find("</measure>", start);
  const size_t time = xml.find("<time", start);
  // A time element after the end of the first measure belongs to a later one, and the opening
  // measure then states nothing.
  if (start == std::string::npos || time == std::string::npos || time > end) return w;
  // An interchangeable signature is shown beside it, not in its place.
  std::string body = xml.substr(time, xml.find("</time>", time) - time);
  // When there is no interchangeable element, find returns npos and the whole body is kept.
  body = body.substr(0, body.find("<interchangeable"));
  // Returns the element's text and the position where it starts, so that a second search can go on
  // from there. An npos position says the element was not found, which an empty text alone could
  // not tell from an empty element.
  auto text = [&](const char* tag, size_t from) -> std::pair<std::string, size_t> {
    const std::string open = std::string("<") + tag + ">";
    const size_t at = body.find(open, from);
    if (at == std::string::npos) return {"", std::string::npos};
    const size_t first = at + open.size();
    return {body.substr(first, body.find('<', first) - first), first};
  };
  const auto beats = text("beats", 0);
  const auto type = text("beat-type", 0);
  // A time element without numbers, such as one for unmeasured music, counts as no signature, so
  // the suite test skips the file.
  if (beats.second == std::string::npos || type.second == std::string::npos) return w;
  w.present = true;
  // "3+2" sets both numbers. For a plain "4" the scan stops at the missing plus sign and b stays
  // 0.
  std::sscanf(beats.first.c_str(), "%d+%d", &w.a, &w.b);
  // Starting at the first text's own position skips the first opening tag, so only a second
  // element can match.
  const auto more = text("beats", beats.second);  // a second "beats" gives the second number
  if (more.second != std::string::npos) w.b = std::atoi(more.first.c_str());
  w.type = std::atoi(type.first.c_str());
  // A single number stands without its beat type.
  if (body.substr(0, body.find('>')).find("symbol=\"single-number\"") != std::string::npos) w.type = 0;
  // The common and cut symbols stand for 4/4 and 2/2 whatever numbers follow.
  const std::string head = body.substr(0, body.find('>'));
  // Only the opening tag is searched for the symbol, so nothing in the element's body can be taken
  // for it.
  const bool common = head.find("symbol=\"common\"") != std::string::npos;
  const bool cut = head.find("symbol=\"cut\"") != std::string::npos;
  // This replaces everything gathered so far, so it has to come last. Common becomes 4 over 4 and
  // cut 2 over 2, each with b at 0 and symbol set.
  if (common || cut) w = WrittenTime{true, common ? 4 : 2, 0, common ? 4 : 2, true};
  return w;
}

// Runs the text reading above and the importer over the same files and compares them. Files whose
// first measure states no signature are passed over before the import.
TEST(MusicXmlSuite, TheOpeningSignatureIsShownAsWritten) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    // Only plain XML can be searched as text, so files with another extension are left out.
    if (entry.path().extension() != ".xml") continue;
    const std::string xml = ReadText(entry.path().string());
    const WrittenTime w = FirstMeasureTime(xml);
    if (!w.present) continue;
    Imported doc(xml, name.c_str());
    ASSERT_TRUE(doc.ok()) << name;
    TimeSignature shown{};
    GetMeasureTimeSignature(doc.score(), 0, &shown);
    EXPECT_EQ(shown.partA, w.a) << name;
    EXPECT_EQ(shown.partB, w.b) << name;
    EXPECT_EQ(shown.partDenominator, w.type) << name;
    // One flag stands for both symbols. Common and cut are told apart by the numbers compared
    // above, 4/4 against 2/2.
    EXPECT_EQ(shown.commonTime != 0, w.symbol) << name;
    checked++;
  }
  // If the text search stopped finding signatures, the loop would skip every file and still pass.
  // The lower limit makes that a failure.
  EXPECT_GT(checked, 140);
}

// A measure's length and the signature it shows are kept apart. If the signature came from the
// length, this opening quarter would show 1/4.
TEST(MusicXmlImport, APickupShowsTheSignatureButKeepsItsLength) {
  // A quarter under 4/4, then full measures: the pickup shows 4/4, lasts a
  // quarter, and the next measure restates nothing.
  Imported doc(Score({"<attributes><divisions>1</divisions><time symbol=\"common\"><beats>4</beats>"
                      "<beat-type>4</beat-type></time></attributes>" + Note("C", 4, 1),
                      Note("C", 4, 4), Note("C", 4, 4)}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.MeasureLengths(), (std::vector<int32_t>{40320, 161280, 161280}));
  TimeSignature shown{};
  GetMeasureTimeSignature(doc.score(), 0, &shown);
  EXPECT_EQ(shown.partA, 4);
  EXPECT_EQ(shown.partDenominator, 4);
  EXPECT_EQ(shown.commonTime, 1);
  // The second measure has no time element of its own but must still report 4/4, which is the
  // signature in force.
  GetMeasureTimeSignature(doc.score(), 1, &shown);
  EXPECT_EQ(shown.partA, 4);
  EXPECT_EQ(shown.partDenominator, 4);
}

// The smallest multiple-rest count of the file switches the page layout's
// rest runs on with that minimum; a file without one, or with only empty or
// negative counts, leaves them off.
TEST(MusicXmlImport, MultipleRestsSwitchOnRestRunsWithTheSmallestCount) {
  // Four divisions at one to the quarter make a whole measure of rest.
  const std::string rest = "<note><rest/><duration>4</duration></note>";
  // The count is passed as text so that the cases can also use an empty or a negative one. The
  // rest after it is the first measure of the run.
  auto style = [&](const char* count) {
    return std::string("<attributes><divisions>1</divisions><measure-style><multiple-rest>") + count +
           "</multiple-rest></measure-style></attributes>" + rest;
  };
  // Mode 0 is off and 1 is on. With no usable count the minimum stays at 2, the value a new
  // document has here too, so a bad count must leave both fields untouched.
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    uint8_t mode;
    int16_t minimum;
  } cases[] = {
      {"none", {Note("C", 4, 4), rest, rest}, 0, 2},
      {"the smallest of two", {style("5"), rest, rest, rest, rest, style("3"), rest, rest}, 1, 3},
      {"negative and empty counts", {style("-2"), rest, style(""), rest}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Imported doc(Score(c.measures));
    ASSERT_TRUE(doc.ok());
    // The document holds several page settings records, and the import has to set them all alike.
    for (const PageSettingsRecord& settings : doc.document()->pageSettings) {
      EXPECT_EQ(c.mode, settings.multiRestMode);
      EXPECT_EQ(c.minimum, settings.multiRestMinimum);
    }
  }
}

// Each multiple-rest group of the file is stored as measures joined with the
// next, the group's last measure unjoined, so page layout can end a run there.
TEST(MusicXmlImport, MultipleRestGroupsJoinEachMeasureButTheLast) {
  const std::string rest = "<note><rest/><duration>4</duration></note>";
  // Unlike the setting above, which takes one minimum for the whole file, the count here marks out
  // one group, starting at the measure that holds the element.
  auto style = [&](const char* count) {
    return std::string("<attributes><divisions>1</divisions><measure-style><multiple-rest>") + count +
           "</multiple-rest></measure-style></attributes>" + rest;
  };
  // A group of n measures sets the join on its first n - 1. Counts 3 and 2 side by side give 1 1 0
  // and 1 0, so the 0 at the third measure keeps the two groups apart. A count of 4 with two
  // measures left joins only the first, as the last measure has none after it.
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    std::vector<int> joined;  // per measure
  } cases[] = {
      {"groups side by side", {style("3"), rest, rest, style("2"), rest, rest}, {1, 1, 0, 1, 0, 0}},
      {"a group of one", {rest, style("1"), style("2"), rest}, {0, 0, 1, 0}},
      {"a group past the last measure", {rest, style("4"), rest}, {0, 1, 0}},
      {"negative and empty counts", {style("-2"), rest, style(""), rest}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Imported doc(Score(c.measures));
    ASSERT_TRUE(doc.ok());
    // The score keeps a list of measure tables, and the joins are read from the first.
    MeasureTableHandle table = (*doc.score())->measureTables[0];
    // The lengths are compared first, so a wrong measure count is reported as such and not as a
    // wrong join.
    ASSERT_EQ(static_cast<int32_t>(c.joined.size()), (*doc.score())->measureCount);
    std::vector<int> joined;
    for (int32_t m = 0; m < (*doc.score())->measureCount; ++m) joined.push_back((*table)[m].restJoin);
    EXPECT_EQ(c.joined, joined);
  }
}

// Values that make no sense must neither stop the import nor run out of range: the note is kept
// with a sensible length or dropped, and the rest of the measure goes on. Input that is no usable
// score is refused as a whole further down.
TEST(MusicXmlImport, HostileValuesAreBounded) {
  struct Case {
    const char* what;
    std::string measure;
    std::string symbols;
  } cases[] = {
      {"divisions 0 keeps the previous divisions", "<attributes><divisions>0</divisions></attributes>" +
                                                        Note("C", 4, 16),
       "60/40320"},
      {"negative divisions", "<attributes><divisions>-4</divisions></attributes>" + Note("C", 4, 16), "60/40320"},
      {"a negative duration counts nothing", Note("C", 4, -16) + Note("D", 4, 16), "62/40320"},
      {"an overflowing duration is capped", "<attributes><divisions>1</divisions></attributes>" +
                                                Note("C", 4, 2147483000),
       "60/10321920"},
      {"actual-notes 0: no tuplet", "<attributes><divisions>1</divisions></attributes>" +
                                        Note("C", 4, 1, "<type>quarter</type><time-modification><actual-notes>0"
                                                        "</actual-notes></time-modification>"),
       "60/40320"},
      {"a backup before the measure start stops at it",
       Note("C", 4, 16) + "<backup><duration>1000</duration></backup>" + Note("D", 4, 16, "<voice>1</voice>"),
       "62/40320 60/40320"},
      {"a pitch outside the MIDI range is dropped",
       "<note><pitch><step>G</step><octave>10</octave></pitch><duration>16</duration></note>", ""},
  };
  // The cap of 10321920 ticks is 64 whole notes of 161280. The backup case puts C and D at the
  // same onset, so they list as a chord with the higher one first. G in octave 10 would be 12 x 11
  // + 7 = 139, over 127, and leaves the staff empty.
  for (const Case& c : cases) {
    Imported doc(Score({c.measure}));
    ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.result().error;
    EXPECT_EQ(doc.Symbols(0), c.symbols) << c.what;
  }

  // Voice numbers are made dense and staff numbers capped.
  Imported voices(Score({Note("C", 4, 16, "<voice>1000000</voice><staff>99999</staff>") +
                         "<backup><duration>16</duration></backup>" + Note("D", 4, 16, "<voice>5</voice>")}));
  ASSERT_TRUE(voices.ok());
  // A voice number of a million and a staff number of 99999 must not make staves for the numbers
  // in between. The limit is the cap per part plus two.
  EXPECT_LE(voices.staffCount(), kMaxMusicXmlStavesPerPart + 2);

  // A later part whose measure overruns the table's length is cut at the bar.
  Imported overrun("<score-partwise><part-list><score-part id=\"A\"/><score-part id=\"B\"/></part-list>"
                   "<part id=\"A\"><measure number=\"1\">" + Note("C", 4, 64) + "</measure><measure number=\"1\">" +
                   Note("C", 4, 64) + "</measure></part><part id=\"B\"><measure>" + Note("E", 4, 64) + Note("F", 4, 64) +
                   "</measure></part></score-partwise>");
  ASSERT_TRUE(overrun.ok());
  EXPECT_EQ(overrun.MeasureLengths()[0], 161280 * 2);

  // Inputs that are refused entirely. Each has to return false and also give a message, since the
  // message is what a user would see.
  struct Refused {
    const char* what;
    std::string xml;
  } refused[] = {
      {"timewise", "<score-timewise><part-list><score-part id=\"P1\"/></part-list><measure number=\"1\"><part "
                   "id=\"P1\"/></measure></score-timewise>"},
      {"not MusicXML", "<html/>"},
      {"malformed", Score({Note("C", 4, 16)}).substr(0, 120)},
      {"an entity bomb", "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
                         "<score-partwise>&b;</score-partwise>"},
      {"empty", ""},
  };
  for (const Refused& r : refused) {
    // The document was initialised but the import gave up, so this also runs the destructor over a
    // refused import.
    Imported doc(r.xml);
    EXPECT_FALSE(doc.ok()) << r.what;
    EXPECT_FALSE(doc.result().error.empty()) << r.what;
  }
}

// Each voice of each file staff becomes a staff of its own, with the file's staff as the first
// order and the voice as the second. The backups of 16 take each voice back to the start of the
// measure.
TEST(MusicXmlImport, StavesPerStaffAndVoice) {
  const std::string two = "<attributes><staves>2</staves></attributes>" + Note("C", 5, 16, "<voice>1</voice><staff>1</staff>") +
                          "<backup><duration>16</duration></backup>" + Note("E", 4, 16, "<voice>2</voice><staff>1</staff>") +
                          "<backup><duration>16</duration></backup>" + Note("C", 3, 16, "<voice>5</voice><staff>2</staff>");
  Imported doc(Score({two}, "<score-part id=\"P1\"><part-name>Piano</part-name></score-part>"));
  ASSERT_TRUE(doc.ok());
  // Two voices on staff 1 and one on staff 2 make three. The count is asserted because the lines
  // below read staves 0 to 2.
  ASSERT_EQ(doc.staffCount(), 3);
  EXPECT_EQ(doc.Symbols(0), "72/40320");
  EXPECT_EQ(doc.Symbols(1), "64/40320");
  EXPECT_EQ(doc.Symbols(2), "48/40320");
  // The part's staves, voices and all, under one brace.
  const StaffGroupRecord* piano = GetStaffGroup(doc.score(), 0);
  ASSERT_NE(piano, nullptr);
  // The file has no part-group element, so the brace comes from the part having more than one
  // staff. It spans all three, including the one made for the second voice.
  EXPECT_EQ(piano->kind, kGroupBraceBoth);
  EXPECT_EQ(piano->firstStaff, 0);
  EXPECT_EQ(piano->lastStaff, 2);
}

// Rests the file writes stay shown; the rests the score makes to fill a
// voice that waits (a forward, a late start) are hidden fillers.
TEST(MusicXmlImport, OnlyTheFilesRestsAreShown) {
  // A 2/4 measure at four divisions to the quarter. Voice 1 has a written quarter rest and then
  // C5. The backup of 8 returns to the start, and voice 2 waits a quarter by a forward before its
  // E4.
  const std::string measure = "<attributes><divisions>4</divisions><time><beats>2</beats><beat-type>4</beat-type>"
                              "</time></attributes><note><rest/><duration>4</duration><voice>1</voice></note>" +
                              Note("C", 5, 4, "<voice>1</voice>") + "<backup><duration>8</duration></backup>" +
                              "<forward><duration>4</duration><voice>2</voice></forward>" +
                              Note("E", 4, 4, "<voice>2</voice>");
  Imported doc(Score({measure, "<note><rest/><duration>8</duration><voice>1</voice></note>"}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc.staffCount(), 2);
  // One letter for each rest of a staff: "s" for shown, "h" for hidden. Notes are left out.
  auto hidden = [&](int32_t staff) {
    std::string out;
    for (int32_t k = 0; k < (*doc.staff(staff))->symbolCount; ++k) {
      const StaffSymbol* s = GetStaffSymbol(doc.staff(staff), k);
      if (s->pitch != kRestPitch) continue;
      out += (s->flags & kHiddenFiller) ? 'h' : 's';
      // The import uses these two bits while it works and has to clear them, so a value left over
      // would end up in the finished score.
      EXPECT_EQ(s->flags & 0xC000, 0) << "no working mark is left";
    }
    return out;
  };
  EXPECT_EQ(doc.Symbols(0), "r/40320 72/40320 r/80640");
  // The quarter rest in the first measure and the half rest in the second are both written in the
  // file.
  EXPECT_EQ(hidden(0), "ss");
  // The second voice's wait and its empty second measure.
  EXPECT_EQ(doc.Symbols(1).substr(0, 16), "r/40320 64/40320");
  // The wait of voice 2 and its empty second measure are rests the file does not write, so none of
  // them may be shown. The whole string is printed on failure.
  EXPECT_EQ(hidden(1).find('s'), std::string::npos) << hidden(1);
  // Without this, a staff with no rests at all would pass the line above.
  EXPECT_FALSE(hidden(1).empty());
}

// The bracket and number of a tuplet as its first element asks, on notes
// and on rests.
TEST(MusicXmlImport, TupletBracketsAsTheFileAsks) {
  const std::string modification =
      "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
  // Three bits are compared: 0x200 for the bracket, 0x400 for a curved one and 0x800 for a hidden
  // number. A curved bracket is 0x200 + 0x400 = 0x600, and a bracket with its number hidden 0x200
  // + 0x800 = 0xA00.
  struct Case {
    const char* what;
    const char* tuplet;
    bool rest;
    uint16_t bits;
  } cases[] = {
      {"no attributes: a straight bracket", "<tuplet type=\"start\"/>", false, 0x200},
      {"bracket no", "<tuplet type=\"start\" bracket=\"no\"/>", false, 0},
      {"curved", "<tuplet type=\"start\" bracket=\"yes\" line-shape=\"curved\"/>", false, 0x600},
      {"number hidden", "<tuplet type=\"start\" show-number=\"none\"/>", false, 0xA00},
      {"bracket no, number hidden", "<tuplet type=\"start\" bracket=\"no\" show-number=\"none\"/>", false, 0x800},
      {"a rest starts it", "<tuplet type=\"start\"/>", true, 0x200},
      {"no tuplet element", "", false, 0},
  };
  for (const Case& c : cases) {
    // An empty string in the table means that the note gets no notations element at all, not an
    // empty one.
    const std::string notations = *c.tuplet ? std::string("<notations>") + c.tuplet + "</notations>" : "";
    const std::string first = c.rest ? "<note><rest/><duration>2</duration><type>quarter</type>" + modification +
                                           notations + "</note>"
                                     : Note("C", 4, 2, ("<type>quarter</type>" + modification + notations).c_str());
    const std::string measure = "<attributes><divisions>3</divisions></attributes>" + first +
                                Note("D", 4, 2, ("<type>quarter</type>" + modification).c_str()) +
                                Note("E", 4, 2, ("<type>quarter</type>" + modification).c_str());
    Imported doc(Score({measure}));
    ASSERT_TRUE(doc.ok()) << c.what;
    // Only the first symbol is looked at, because the tuplet's start stands on it.
    const StaffSymbol* s = GetStaffSymbol(doc.staff(0), 0);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->flags2 & 0xE00, c.bits) << c.what;
    // The ratio sits in the low byte as two hex digits, 2 for the normal notes and 3 for the
    // actual ones. It comes from the time modification, so it is there even in the case without a
    // tuplet element.
    EXPECT_EQ(s->flags2 & 0xFF, 0x23) << c.what << ": three in the time of two";
  }
}

// A note's attack and release (in divisions) move its played start and
// end; its dynamics set its velocity. Values past the fields are held in them.
TEST(MusicXmlImport, AttackReleaseAndDynamicsOfANote) {
  // The note is a quarter of 8 divisions. An attack of 2 starts it a sixteenth late and gives 64.
  // A release of -4 leaves 4 of 8, so 50 percent. Both together leave 4 - 2 = 2 of 8, so 25.
  struct Case {
    const char* what;
    const char* attributes;
    int32_t offset, percent, velocity;
  } cases[] = {
      {"none", "", 32767, 100, 64},
      {"a sixteenth late", " attack=\"2\"", 64, 100, 64},
      {"an eighth short", " release=\"-4\"", 32767, 50, 64},
      {"late and short: the length counts from the late start", " attack=\"2\" release=\"-4\"", 64, 25, 64},
      {"a release past the next note", " release=\"8\"", 32767, 200, 64},
      {"a release before the start plays nothing", " release=\"-40\"", 32767, 0, 64},
      {"huge values", " attack=\"1e9\" release=\"1e12\"", 32766, 65535, 64},
      {"not numbers", " attack=\"nan\" release=\"inf\" dynamics=\"x\"", 32767, 100, 64},
      {"dynamics in percent, rounded", " dynamics=\"80\"", 32767, 100, 102},
      {"dynamics past a forte", " dynamics=\"200\"", 32767, 100, 127},
  };
  // An offset of 32767 means that none is set, so a huge attack is held at 32766 to stay distinct
  // from it. The length stops at 65535 percent. Dynamics of 80 give 80 percent of 127, which is
  // 101.6 and rounds to 102, while 200 percent is held at 127.
  for (const Case& c : cases) {
    // Attack, release and dynamics are attributes of the note element, so they go inside its
    // opening tag and Note() cannot be used.
    const std::string measure = std::string("<attributes><divisions>8</divisions></attributes><note") + c.attributes +
                                "><pitch><step>C</step><octave>4</octave></pitch><duration>8</duration></note>";
    Imported doc(Score({measure}));
    ASSERT_TRUE(doc.ok()) << c.what;
    const StaffSymbol* s = GetStaffSymbol(doc.staff(0), 0);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->playOffset, c.offset) << c.what;
    EXPECT_EQ(s->playPercent, c.percent) << c.what;
    EXPECT_EQ(s->velocity, c.velocity) << c.what;
  }
}

// The line count of the part's first staff details: one line is the
// middle line, more stand up from the bottom line; later details change
// nothing here.
TEST(MusicXmlImport, StaffLinesFromTheFirstStaffDetails) {
  // The count is text, so any number can be tried, including 0 and more than a staff has room for.
  auto details = [](const char* lines) {
    return std::string("<attributes><staff-details><staff-lines>") + lines + "</staff-lines></staff-details></attributes>";
  };
  // The expected string has one digit for each of the 16 positions, split in the source into 5
  // below the staff, the 5 normal lines and 6 above. A single line is position 2, so "00100".
  // Three lines are positions 0 to 2, and 40 lines fill everything from 0 up to 10.
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    const char* shown;  // positions -5..10
  } cases[] = {
      {"five by default", {Note("C", 4, 16)}, "00000" "11111" "000000"},
      {"one line", {details("1") + Note("C", 4, 16)}, "00000" "00100" "000000"},
      {"three lines", {details("3") + Note("C", 4, 16)}, "00000" "11100" "000000"},
      {"none", {details("0") + Note("C", 4, 16)}, "00000" "00000" "000000"},
      {"more than the positions hold", {details("40") + Note("C", 4, 16)}, "00000" "11111" "111111"},
      {"details of a later measure", {Note("C", 4, 16), details("1") + Note("C", 4, 16)}, "00000" "11111" "000000"},
  };
  for (const Case& c : cases) {
    Imported doc(Score(c.measures));
    ASSERT_TRUE(doc.ok()) << c.what;
    std::string shown;
    // The array starts at position -5, hence the 5 added to the index.
    for (int32_t position = -5; position <= 10; position++)
      shown += (*doc.staff(0))->geometry.lineVisible[position + 5] ? '1' : '0';
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

// Every staff of a part, whatever its kind, voice or instrument, is drawn at
// the normal size (a new staff's own default is a third of it).
TEST(MusicXmlImport, PartStavesTakeTheNormalSize) {
  // The backup of 16 returns to the start of the measure, so the E sounds with the C in a second
  // voice, which becomes a second staff.
  const std::string secondVoice = "<backup><duration>16</duration></backup>" + Note("E", 4, 16, "<voice>2</voice>");
  struct Case {
    const char* what;
    std::string measure;
    int32_t staves;
    int16_t body;  // at least, 72 dpi
  } cases[] = {
      {"standard, two voices", Note("C", 4, 16) + secondVoice, 2, 76},
      {"tablature", "<attributes><clef><sign>TAB</sign></clef></attributes>" + Note("E", 2, 16), 1, 24},
      {"drums", "<attributes><clef><sign>percussion</sign></clef></attributes>" + Note("C", 4, 16), 1, 74},
  };
  for (const Case& c : cases) {
    Imported doc(Score({c.measure}));
    ASSERT_TRUE(doc.ok()) << c.what;
    ASSERT_EQ((*doc.score())->staffCount, c.staves) << c.what;
    for (int32_t i = 0; i < c.staves; i++) {
      // A new staff starts at a third of 72, so a kind of staff the import forgets to resize would
      // show 24 here.
      EXPECT_EQ((*doc.staff(i))->staffSize, 72) << c.what << " staff " << i;
      // The body made for the small size would let the staves overlap.
      EXPECT_GE((*doc.staff(i))->geometry.bodyHeight, c.body) << c.what << " staff " << i;
    }
  }
}

// A TAB part is a tablature without the standard staff above it, tuned as
// its staff details say: the highest line first, a line not tuned at 0.
TEST(MusicXmlImport, TablaturePartsTakeTheFilesTuning) {
  auto tuning = [](int line, const char* step, int octave) {
    return "<staff-tuning line=\"" + std::to_string(line) + "\"><tuning-step>" + step + "</tuning-step><tuning-octave>" +
           std::to_string(octave) + "</tuning-octave></staff-tuning>";
  };
  const std::string clef = "<clef><sign>TAB</sign><line>5</line></clef>";
  struct Case {
    const char* what;
    std::string details;
    std::vector<int> strings;  // open pitches, the top line first
  } cases[] = {
      {"a guitar", "<staff-details><staff-lines>6</staff-lines>" + tuning(1, "E", 2) + tuning(2, "A", 2) +
                       tuning(3, "D", 3) + tuning(4, "G", 3) + tuning(5, "B", 3) + tuning(6, "E", 4) + "</staff-details>",
       {64, 59, 55, 50, 45, 40}},
      {"a line left out, lines past the strings ignored",
       "<staff-details>" + tuning(1, "G", 2) + tuning(3, "C", 3) + tuning(17, "C", 4) + tuning(0, "C", 4) +
           "</staff-details>",
       {48, 0, 43}},
  };
  for (const Case& c : cases) {
    Imported doc(Score({"<attributes>" + clef + c.details + "</attributes>" +
                        "<note><pitch><step>E</step><octave>2</octave></pitch><duration>16</duration>"
                        "<notations><technical><string>6</string><fret>3</fret></technical></notations></note>"}));
    ASSERT_TRUE(doc.ok()) << c.what;
    StaffHandle staff = doc.staff(0);
    // The kind is asserted before the tablature record is read, since the next lines depend on
    // there being one.
    ASSERT_EQ((*staff)->kind, kTablatureStaff) << c.what;
    const TablatureRecord* r = TablatureOf(GetStaffTablature(staff));
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->displayBits & kTabShowStaffAbove, 0) << c.what;
    EXPECT_EQ(r->subType, 1001u) << c.what;
    std::vector<int> strings;
    // Only the first stringCount entries of the array are in use.
    for (int32_t k = 0; k < r->stringCount; k++) strings.push_back(r->strings[k].openPitch);
    EXPECT_EQ(strings, c.strings) << c.what;
    // The string number and fret go to the note on a tablature, not to marks.
    EXPECT_EQ(GetStaffSymbol(staff, 0)->fretting[1], 5) << c.what;
    EXPECT_EQ(GetStaffSymbol(staff, 0)->fretting[0], 3) << c.what;
    // On an ordinary staff a string number makes a mark. Here it must not, or the number would be
    // drawn twice, so the note has no attribute record.
    EXPECT_EQ(GetStaffSymbol(staff, 0)->attrIndex, -1) << c.what;
  }
}

// Cue notes, and notes whose type asks for cue size, are drawn small.
TEST(MusicXmlImport, CueNotesAreSmall) {
  Imported doc(Score({Note("C", 4, 16, "<cue/>") + Note("D", 4, 16, "<type size=\"cue\">quarter</type>") +
                      Note("E", 4, 16, "<type>quarter</type>")}));
  ASSERT_TRUE(doc.ok());
  // Asserting the whole staff also makes sure that the three symbols read below exist.
  ASSERT_EQ(doc.Symbols(0), "60/40320 62/40320 64/40320");
  // A cue element and a type of cue size give the same 70, against 100 for the plain note.
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 0)->level2, 70);
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 1)->level2, 70);
  EXPECT_EQ(GetStaffSymbol(doc.staff(0), 2)->level2, 100);
}

// The file holds one repeat with two endings, so it should give one repeat end and two ending
// starts. The same file is played through in the playback test further down.
TEST(MusicXmlImport, RepeatsAndEndingsBecomeJumpMarks) {
  Imported doc(ReadText(kSuite + "45b-RepeatWithAlternatives.xml"));
  ASSERT_TRUE(doc.ok());
  int32_t repeatEnds = 0, endingStarts = 0;
  for (int32_t i = 0; i < CountJumpMarks(doc.score()); i++) {
    const JumpMark& m = GetJumpMarks(doc.score())[i];
    // Kind and sign together identify a mark, and both are taken from the template table rather
    // than written out as numbers.
    if (m.kind == GetJumpMarkTemplate(4).kind && m.sign == GetJumpMarkTemplate(4).sign) repeatEnds++;
    if (m.kind == GetJumpMarkTemplate(9).kind && m.sign == GetJumpMarkTemplate(9).sign) {
      endingStarts++;
      // Exactly one of the first two flags is set, so each ending belongs to a single pass and
      // never to both.
      EXPECT_EQ(m.endingFlags[0] + m.endingFlags[1], 1);
    }
  }
  EXPECT_EQ(repeatEnds, 1);
  EXPECT_EQ(endingStarts, 2);
}

// ---- the play trace against the notes the file states

struct StatedNote {
  // Used for the stated and for the played notes, so that both lists can be sorted and compared
  // alike. Played notes have part 0 throughout, and the part is not compared.
  int32_t part, pitch;
  double onset, duration;  // quarter notes
};

// The notes of a simple file read straight from its elements, in the given
// order of measures (numbers from 1). Tied notes stay two: the sequencer
// sounds every stored note.
std::vector<StatedNote> StatedNotes(const std::string& file, const std::vector<int>& order) {
  std::string text = ReadText(file);
  auto tree = ParseXmlTree(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, true);
  std::vector<StatedNote> out;
  // An unreadable file gives no notes, which the playback test reports through its check that the
  // list is not empty.
  if (!tree) return out;
  auto parts = SelectXmlNodes(tree.get(), "@part");
  // Measure lengths over all parts (the longest content), in quarters.
  std::vector<std::vector<std::vector<StatedNote>>> perPart;
  // One entry per measure, the longest content found in any part. Every part then starts its next
  // measure at the same time, even where one part writes less than another.
  std::vector<double> lengths;
  for (size_t p = 0; p < parts.size(); p++) {
    perPart.emplace_back();
    // Starts at 1 for each part and carries on from measure to measure, as a measure states
    // divisions only when they change.
    double divisions = 1;
    // Counts measure elements only. The part's other children do not move it, so k is the same
    // measure in every part.
    size_t k = 0;
    for (XmlNode* measure : parts[p]->children) {
      if (measure->name != "measure") continue;
      std::vector<StatedNote> notes;
      // pos is the cursor in the measure, in quarters. end is the furthest point it reached, and
      // last is the length of the latest note or rest that is not part of a chord.
      double pos = 0, end = 0, last = 0;
      for (XmlNode* c : measure->children) {
        if (c->name == "attributes" && FindXmlChild(c, "divisions", 0))
          divisions = GetXmlTextInt(FindXmlChild(c, "divisions", 0));
        // The divisions were updated just above if this child is the attributes element, so the
        // division uses the value now in force. A child without a duration counts as 0.
        double d = FindXmlChild(c, "duration", 0) ? GetXmlTextInt(FindXmlChild(c, "duration", 0)) / divisions : 0;
        if (c->name == "backup") pos -= d;
        if (c->name == "forward") pos += d;
        if (c->name == "note") {
          // Grace notes have no time of their own and are not in the stated list. Skipping the
          // rest of the loop loses nothing, because the cursor has not moved.
          if (FindXmlChild(c, "grace", 0)) continue;
          const bool chord = FindXmlChild(c, "chord", 0) != nullptr;
          // The cursor already stands after the chord's first note, so its other notes begin one
          // length back. After a quarter at 0 the cursor is at 1, and a chord note starts at 1 - 1
          // = 0.
          double at = chord ? pos - last : pos;
          if (XmlNode* pitch = FindXmlChild(c, "pitch", 0)) {
            // Semitones above C for the letters A to G, since the index is the letter less "A". C4
            // gives 0 + 12 x (4 + 1) = 60.
            static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};
            int alter = FindXmlChild(pitch, "alter", 0) ? GetXmlTextInt(FindXmlChild(pitch, "alter", 0)) : 0;
            int midi = kSteps[GetXmlText(FindXmlChild(pitch, "step", 0))[0] - 'A'] +
                       12 * (GetXmlTextInt(FindXmlChild(pitch, "octave", 0)) + 1) + alter;
            notes.push_back({static_cast<int32_t>(p), midi, at, d});
          }
          // Rests come through here too and move the cursor. Chord notes do not, or the next note
          // would start late.
          if (!chord) {
            pos += d;
            last = d;
          }
        }
        // A backup can leave the cursor before the end of the measure, so the maximum is kept and
        // not the final position.
        end = std::max(end, pos);
      }
      if (lengths.size() <= k) lengths.push_back(0);
      lengths[k] = std::max(lengths[k], end);
      perPart[p].push_back(notes);
      k++;
    }
  }
  // Lays the measures out in the order they are played. For the order 1 2 1 3 4 the notes of
  // measure 1 are copied twice, each time moved by the lengths of the measures played before.
  double start = 0;
  for (int number : order) {
    const size_t k = static_cast<size_t>(number - 1);
    // A number past the last measure is skipped and takes no time.
    if (k >= lengths.size()) continue;
    for (auto& part : perPart)
      if (k < part.size())
        for (StatedNote n : part[k]) {
          n.onset += start;
          out.push_back(n);
        }
    start += lengths[k];
  }
  // By onset, then from the lowest pitch up, so that chords and parts that sound together come out
  // in one fixed order.
  std::sort(out.begin(), out.end(), [](const StatedNote& a, const StatedNote& b) {
    return a.onset != b.onset ? a.onset < b.onset : a.pitch < b.pitch;
  });
  return out;
}

// Both ends are included. The playback cases use it for files that are played straight through.
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; i++) v.push_back(i);
  return v;
}

// Imports a file, traces its playback and compares every note that starts with the notes read
// directly from the XML. It covers the chain from divisions to sound, including the repeat
// unfolding that the stored symbols alone do not show.
TEST(MusicXmlPlayback, TenSuiteFilesPlayTheNotesTheyState) {
  // The MIDI tests of this program may have installed it already.
  if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
  // The order lists measures from 1 as they sound. Only the last file has a repeat: measure 2 is
  // the first ending, so the second pass goes from 1 straight to 3.
  struct Case {
    const char* file;
    std::vector<int> order;
  } cases[] = {
      {"01a-Pitches-Pitches.xml", Range(1, 27)},
      {"01b-Pitches-Intervals.xml", Range(1, 41)},
      {"03b-Rhythm-Backup.xml", Range(1, 2)},
      {"11a-TimeSignatures.xml", Range(1, 11)},
      {"21a-Chord-Basic.xml", Range(1, 1)},
      {"23a-Tuplets.xml", Range(1, 2)},
      {"33b-Spanners-Tie.xml", Range(1, 2)},
      {"43a-PianoStaff.xml", Range(1, 1)},
      {"41a-MultiParts-Partorder.xml", Range(1, 4)},
      {"45b-RepeatWithAlternatives.xml", {1, 2, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    Imported doc(ReadText(kSuite + c.file));
    ASSERT_TRUE(doc.ok()) << c.file;
    std::vector<PlayTraceEvent> events;
    ASSERT_TRUE(TraceDocument(doc.document(), PlayTraceOptions{}, &events)) << c.file;
    // Onsets are counted in chunks of 220 samples at 44100 a second. At a tempo of 120 a quarter
    // lasts half a second, which is about 100.2 chunks, so one chunk is close to 0.01 of a
    // quarter.
    const double quarterChunks = 60.0 / (*doc.score())->tempo * 44100.0 / 220.0;
    std::vector<StatedNote> played;
    // Only the events that start a note are taken, and each carries its length in milliseconds. At
    // a tempo of 120, 500 ms becomes 0.5 x 120 / 60 = 1 quarter.
    for (const PlayTraceEvent& e : events)
      if (e.on) played.push_back({0, e.pitch, e.chunk / quarterChunks, e.durationMs / 1000.0 * (*doc.score())->tempo / 60.0});
    // Played onsets are rounded to chunks, so onsets within 0.02 of a quarter count as one and the
    // pitch decides. Otherwise notes stated together could come out in another order than in the
    // stated list.
    std::sort(played.begin(), played.end(), [](const StatedNote& a, const StatedNote& b) {
      return std::abs(a.onset - b.onset) > 0.02 ? a.onset < b.onset : a.pitch < b.pitch;
    });
    const std::vector<StatedNote> stated = StatedNotes(kSuite + c.file, c.order);
    EXPECT_FALSE(stated.empty()) << c.file;
    // The counts must agree before the lists are walked side by side by one index.
    ASSERT_EQ(played.size(), stated.size()) << c.file;
    for (size_t i = 0; i < stated.size(); i++) {
      EXPECT_EQ(played[i].pitch, stated[i].pitch) << c.file << " note " << i;
      // The tolerances are in quarters: 0.02 covers an onset rounded to a chunk, and lengths are
      // allowed 0.05.
      EXPECT_NEAR(played[i].onset, stated[i].onset, 0.02) << c.file << " note " << i;
      EXPECT_NEAR(played[i].duration, stated[i].duration, 0.05) << c.file << " note " << i;
    }
  }
}

}  // namespace

namespace {

// As after a native read, an imported score comes out with a velocity curve
// on every staff (empty without dynamics).
TEST(MusicXmlImport, TheDynamicsArePreparedForPlayback) {
  Imported doc(Score({"<attributes><divisions>1</divisions></attributes>" + Note("C", 4, 4), Note("E", 4, 4)}));
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  // The score has no dynamics, so the check is only that a curve exists on every staff, not what
  // it holds.
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    StaffHandle s = doc.staff(i);
    EXPECT_NE((*s)->velocityCurves, nullptr) << i;
  }
}

}  // namespace

namespace {

// Wraps text as a direction element. The caller supplies the direction type and the sound element.
std::string Direction(const std::string& inner) { return "<direction>" + inner + "</direction>"; }

// Segno, D.S. al Coda, To Coda and Coda from sound attributes and words:
// marks of the right kinds with matching numbers, and a play order that
// goes 1 2 3 | 2 (to coda) 4.
TEST(MusicXmlImport, JumpDirectionsBecomeLabelledJumpMarks) {
  // A whole measure at one division to the quarter, so where a direction stands before or after it
  // tells whether it is at the start or the end.
  const std::string q = Note("C", 4, 4);
  Imported doc(Score({"<attributes><divisions>1</divisions></attributes>" + q,
                      Direction("<direction-type><segno/></direction-type><sound segno=\"s1\"/>") + q +
                          Direction("<direction-type><words>To Coda</words></direction-type><sound tocoda=\"c1\"/>"),
                      q + Direction("<direction-type><words>D.S. al Coda</words></direction-type>"
                                    "<sound dalsegno=\"s1\"/>"),
                      Direction("<direction-type><coda/></direction-type><sound coda=\"c1\"/>") + q}));
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  // These point into the score's own array of marks and hold only while the marks are not changed.
  // If two marks had the same kind, the later one would be kept.
  const JumpMark* segno = nullptr;
  const JumpMark* dalSegno = nullptr;
  const JumpMark* toCoda = nullptr;
  const JumpMark* coda = nullptr;
  for (int32_t i = 0; i < CountJumpMarks(doc.score()); i++) {
    const JumpMark& m = GetJumpMarks(doc.score())[i];
    if (m.kind == kJumpSegno) segno = &m;
    if (m.kind == kJumpDalSegno) dalSegno = &m;
    if (m.kind == kJumpToCoda) toCoda = &m;
    if (m.kind == kJumpCoda) coda = &m;
  }
  ASSERT_TRUE(segno && dalSegno && toCoda && coda);
  EXPECT_EQ(segno->bar, 1);
  EXPECT_STREQ(segno->text, "$S");
  EXPECT_EQ(dalSegno->bar, 2);
  // Both sound elements name "s1", and the import turns that name into a shared number. The number
  // is what links the jump to its target, so equality is tested and not a particular value.
  EXPECT_EQ(dalSegno->number, segno->number);
  EXPECT_EQ(dalSegno->thenMode, kThenAlCoda);  // the words name the coda
  EXPECT_STREQ(dalSegno->text, "D.S. al Coda");
  EXPECT_EQ(toCoda->bar, 1);
  EXPECT_EQ(toCoda->number, coda->number);
  EXPECT_EQ(coda->bar, 3);
  std::vector<int32_t> order;
  // Each entry of the play order names a measure counted from 0, after repeats and jumps have been
  // worked out.
  for (int32_t i = 0; i < (*doc.score())->playOrderCount; i++) order.push_back((*(*doc.score())->playOrder)[i].measure);
  // The To Coda in bar 1 is passed over on the first time through. After the jump back from bar 2
  // it is followed, so bar 1 leads to bar 3 and bar 2 is not played again.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 1, 3}));
}

// A clef inside a measure splits it there: the second piece starts at the
// change, is uncounted, carries the clef; the notes keep their ticks; a
// right barline of the MusicXML measure lands on the last piece.
TEST(MusicXmlImport, AChangeInsideAMeasureSplitsIt) {
  Imported doc(Score({"<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                      "<clef><sign>G</sign><line>2</line></clef></attributes>" +
                          Note("C", 4, 1) + "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" +
                          Note("D", 3, 3) +
                          "<barline location=\"right\"><bar-style>light-heavy</bar-style></barline>",
                      Note("E", 3, 4)}));
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  // The first 4/4 measure becomes a piece of one quarter and a piece of three, 40320 + 120960 =
  // 161280, and the second measure follows whole.
  EXPECT_EQ(doc.MeasureLengths(), (std::vector<int32_t>{40320, 120960, 161280}));
  EXPECT_EQ(doc.Symbols(0), "60/40320 50/120960 52/161280");
  // The light-heavy bar line is found by the sign of its template. Bar 1 below is the second piece
  // of the split measure, and on bar 0 the line would stand in the middle of it.
  const JumpMark* end = nullptr;
  for (int32_t i = 0; i < CountJumpMarks(doc.score()); i++)
    if (GetJumpMarks(doc.score())[i].sign == GetJumpMarkTemplate(2).sign) end = &GetJumpMarks(doc.score())[i];
  ASSERT_TRUE(end);
  EXPECT_EQ(end->bar, 1);
}

// Part groups: a bracket over three parts with a brace nested in it over the
// last two; MusicXML's brace is our brace kind, its bracket our bracket.
TEST(MusicXmlImport, PartGroupsBecomeStaffGroups) {
  std::string xml = "<?xml version=\"1.0\"?><score-partwise><part-list>"
                    "<part-group number=\"1\" type=\"start\"><group-symbol>bracket</group-symbol>"
                    "<group-barline>yes</group-barline><group-name>Winds</group-name></part-group>"
                    "<score-part id=\"P1\"><part-name>A</part-name></score-part>"
                    "<part-group number=\"2\" type=\"start\"><group-symbol>brace</group-symbol>"
                    "<group-barline>Mensurstrich</group-barline></part-group>"
                    "<score-part id=\"P2\"><part-name>B</part-name></score-part>"
                    "<score-part id=\"P3\"><part-name>C</part-name></score-part>"
                    "<part-group number=\"2\" type=\"stop\"/><part-group number=\"1\" type=\"stop\"/>"
                    "<score-part id=\"P4\"><part-name>D</part-name></score-part></part-list>";
  // Every part in the list needs a body with at least one measure. P4 belongs to no group, which
  // shows that the bracket ends where the file stops it.
  for (const char* id : {"P1", "P2", "P3", "P4"})
    xml += std::string("<part id=\"") + id + "\"><measure number=\"1\">" + Note("C", 4, 4) + "</measure></part>";
  Imported doc(xml + "</score-partwise>");
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  ASSERT_EQ(doc.staffCount(), 4);
  // The two references below are made from these pointers, so both are checked first. The third
  // call must return null: two groups and no more.
  ASSERT_NE(GetStaffGroup(doc.score(), 0), nullptr);
  ASSERT_NE(GetStaffGroup(doc.score(), 1), nullptr);
  EXPECT_EQ(GetStaffGroup(doc.score(), 2), nullptr);
  const StaffGroupRecord& outer = *GetStaffGroup(doc.score(), 0);
  const StaffGroupRecord& inner = *GetStaffGroup(doc.score(), 1);
  EXPECT_EQ(outer.kind, kGroupBracket);
  // Mode 1 comes from a group-barline of "yes", and the inner group's 2 from "Mensurstrich".
  EXPECT_EQ(outer.barLineMode, 1u);
  EXPECT_EQ(outer.firstStaff, 0);
  EXPECT_EQ(outer.lastStaff, 2);
  EXPECT_STREQ(outer.name, "Winds");
  EXPECT_EQ(inner.kind, kGroupBraceBoth);
  EXPECT_EQ(inner.barLineMode, 2u);
  EXPECT_EQ(inner.firstStaff, 1);
  EXPECT_EQ(inner.lastStaff, 2);
  // The bracket has to stand further out than the brace nested in it, or the two would be drawn
  // over each other.
  EXPECT_GT(outer.offset, inner.offset);
}

// A group symbol's default-x, in tenths left of the system, is the bracket's
// width in points at the file's scaling; without one the width two staves
// that no group spans yet have. The groups are never stopped, so nothing
// widens them afterwards.
TEST(MusicXmlImport, AGroupSymbolsDefaultXSetsItsWidth) {
  // Traced for the first row: 7.2 mm over 40 tenths is 0.18 mm a tenth, so 16 tenths are 2.88 mm,
  // or 8.16 points, stored as 8. Thirty tenths give 15.3 points and 15. Half the scaling gives
  // 4.08 and 4.
  const struct {
    const char* symbol;
    const char* scaling;
    int32_t width;
  } kCases[] = {
      {"<group-symbol default-x=\"-16\">bracket</group-symbol>", "7.2</millimeters><tenths>40", 8},
      {"<group-symbol default-x=\"-30\">bracket</group-symbol>", "7.2</millimeters><tenths>40", 15},
      {"<group-symbol default-x=\"-16\">bracket</group-symbol>", "3.6</millimeters><tenths>40", 4},
      {"<group-symbol>bracket</group-symbol>", "7.2</millimeters><tenths>40", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + c.scaling);
    // The scaling text of each case carries the closing millimeters tag and the opening tenths tag
    // itself, so that one string fills both elements.
    std::string xml = std::string("<?xml version=\"1.0\"?><score-partwise><defaults><scaling><millimeters>") +
                      c.scaling + "</tenths></scaling></defaults><part-list>"
                      "<part-group number=\"1\" type=\"start\">" + c.symbol + "</part-group>"
                      "<score-part id=\"P1\"><part-name>A</part-name></score-part>"
                      "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>";
    for (const char* id : {"P1", "P2"})
      xml += std::string("<part id=\"") + id + "\"><measure number=\"1\">" + Note("C", 4, 4) + "</measure></part>";
    Imported doc(xml + "</score-partwise>");
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    ASSERT_NE(GetStaffGroup(doc.score(), 0), nullptr);
    EXPECT_EQ(GetStaffGroup(doc.score(), 0)->offset, c.width);
  }
}

}  // namespace

namespace {

// A grace note that a slur from the note before ends on is an after-grace of
// that note; one slurred to the note after stays before that one.
TEST(MusicXmlImport, AfterGracesJoinTheNoteTheirSlurStartsOn) {
  // Two otherwise similar grace notes: this one ends a slur, the other below starts one. That
  // difference alone decides which neighbour each of them joins.
  const std::string grace = "<note><grace/><pitch><step>G</step><octave>4</octave></pitch><type>16th</type>"
                            "<notations><slur type=\"stop\"/></notations></note>";
  const std::string before = "<note><grace/><pitch><step>B</step><octave>4</octave></pitch><type>16th</type>"
                             "<notations><slur type=\"start\"/></notations></note>";
  Imported doc(Score({"<attributes><divisions>1</divisions></attributes>" +
                          Note("E", 4, 2, "<notations><slur type=\"start\"/></notations>") + grace + Note("D", 4, 2),
                      before + Note("C", 5, 4, "<notations><slur type=\"stop\"/></notations>")}));
  ASSERT_TRUE(doc.ok()) << doc.result().error;
  StaffHandle s = doc.staff(0);
  // E, D and C only. The two grace notes must not become symbols, and the indexes below rely on
  // that.
  ASSERT_EQ((*s)->symbolCount, 3);
  EXPECT_EQ(GetSymbolAttributeRecordPtr(s, 1), nullptr);  // the note after the after-grace has none
  const SymbolAttributeRecord* e = GetSymbolAttributeRecordPtr(s, 0);
  const SymbolAttributeRecord* c = GetSymbolAttributeRecordPtr(s, 2);
  ASSERT_TRUE(e && c);
  EXPECT_TRUE(e->heads[0].inUse);
  // The flag in the slot tells the two kinds apart: 1 for a grace after its note, 0 for one before
  // it.
  EXPECT_EQ(e->heads[0].flag, 1);  // after the note
  // The distance is counted from the note the grace joins, so the G is measured from E4, 67 - 64 =
  // 3, and not from the D that follows it.
  EXPECT_EQ(e->heads[0].pitchOffset, 67 - 64);
  EXPECT_FALSE(e->heads[1].inUse);
  EXPECT_TRUE(c->heads[0].inUse);
  EXPECT_EQ(c->heads[0].flag, 0);
  // A grace below its main note gives a negative distance: B4 is 71 and C5 is 72, so -1.
  EXPECT_EQ(c->heads[0].pitchOffset, 71 - 72);
  EXPECT_EQ(c->heads[0].byte5, 1);  // a 16th
}

}  // namespace

namespace {

// A grace group's record says whether it is slurred to its main note, drawn
// with a slash and stems down, as its grace notes are written.
TEST(MusicXmlImport, GraceGroupsKeepTheirSlurSlashAndStemSide) {
  // The grace text starts inside the opening tag, so a case can add a slash attribute before
  // closing it.
  struct Case {
    const char* what;
    const char* grace;  // the grace note's children after <grace
    const char* slur;   // the main note's notations
    uint8_t slurred, slash, down;
  } cases[] = {
      {"plain", "/><pitch><step>D</step><octave>5</octave></pitch><type>eighth</type>", "", 0, 0, 0},
      {"slashed, stem down", " slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch><type>eighth</type>"
                             "<stem>down</stem>", "", 0, 1, 1},
      {"slurred to its note",
       " slash=\"no\"/><pitch><step>D</step><octave>5</octave></pitch><type>16th</type>"
       "<notations><slur type=\"start\" number=\"1\"/></notations>",
       "<notations><slur type=\"stop\" number=\"1\"/></notations>", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Imported doc(Score({"<attributes><divisions>1</divisions></attributes>" + Note("E", 4, 4) +
                        std::string("<note><grace") + c.grace + "</note>" + Note("C", 5, 4, c.slur)}));
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    // Symbol 0 is the E and symbol 1 the C after the grace note, whose record holds the group.
    const SymbolAttributeRecord* main = GetSymbolAttributeRecordPtr(doc.staff(0), 1);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->heads[0].inUse);
    // Slur, slash and stem side belong to the group as a whole, so they are read from the record
    // and not from a slot.
    EXPECT_EQ(main->headFlags[1], c.slurred);
    EXPECT_EQ(main->headOptions[3], c.slash);
    EXPECT_EQ(main->headOptions[1], c.down);
    EXPECT_EQ(main->headOptions[0], 32);
  }
}

// Marks take their side from "placement" and their offsets from relative-x
// and relative-y in tenths, by the file's scaling (0.15 mm a tenth without
// one); relative-y moves 5 tenths towards the stem when the mark sits on
// the stem's side.
TEST(MusicXmlImport, MarkPlacementAndOffsets) {
  // Traced at 0.15 mm a tenth: 10 tenths are 1.5 mm or 4.25 points, stored as 4, and 20 tenths are
  // 8.5, stored as 9. At 7 mm over 40 they give 4.96 and 9.92, so 5 and 10. A scaling with 0
  // tenths cannot be divided by and falls back to 0.15: -20 tenths become -9.
  struct Case {
    const char* scaling;
    const char* stem;
    const char* mark;
    uint8_t flags;
    int8_t horizontal, vertical;
  } cases[] = {
      {"", "up", "<staccato placement=\"above\" relative-x=\"10\" relative-y=\"20\"/>", 0, 4, 9},
      {"<millimeters>7</millimeters><tenths>40</tenths>", "up",
       "<staccato placement=\"above\" relative-x=\"10\" relative-y=\"20\"/>", 0, 5, 10},
      {"", "up", "<accent placement=\"below\" relative-y=\"-20\"/>", 0x40, 0, -11},     // -25 tenths
      {"", "down", "<tenuto placement=\"above\" relative-y=\"20\"/>", 0, 0, 11},        // 25 tenths
      {"<millimeters>7</millimeters><tenths>0</tenths>", "down", "<tenuto relative-x=\"-20\"/>", 0, -9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    std::string xml = Score({"<attributes><divisions>1</divisions></attributes>" +
                             Note("C", 5, 4,
                                  (std::string("<stem>") + c.stem + "</stem><notations><articulations>" + c.mark +
                                   "</articulations></notations>")
                                      .c_str())});
    // Replacing nothing at the position of the part list inserts the defaults in front of it.
    // Cases with an empty string have no defaults element at all.
    if (*c.scaling)
      xml.replace(xml.find("<part-list>"), 0, std::string("<defaults><scaling>") + c.scaling + "</scaling></defaults>");
    Imported doc(xml);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    const AttributeItem* item = GetAttributeItem(GetSymbolAttributeRecordPtr(doc.staff(0), 0), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->flags & 0x40, c.flags);
    // For these marks the item's value holds the sideways offset, and the upright one has a field
    // of its own. Both are in points.
    EXPECT_EQ(item->value, c.horizontal);
    EXPECT_EQ(item->verticalOffset, c.vertical);
  }
}

}  // namespace

namespace {

// A slur's placement or orientation puts it on its side; between two notes
// of one pitch that follow each other it takes the tie shape there.
TEST(MusicXmlImport, SlurSideFromPlacementAndOrientation) {
  // Above and over share one side and below and under the other. A negative y lies above the note.
  struct Case {
    const char* attributes;
    int8_t startY;
  } cases[] = {{"placement=\"above\"", -4}, {"placement=\"below\"", 5}, {"orientation=\"over\"", -4},
               {"orientation=\"under\"", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Imported doc(Score({"<attributes><divisions>1</divisions></attributes>" +
                        Note("C", 5, 2, (std::string("<notations><slur type=\"start\" ") + c.attributes + "/></notations>").c_str()) +
                        Note("C", 5, 2, "<notations><slur type=\"stop\"/></notations>")}));
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(doc.staff(0), 0);
    ASSERT_NE(r, nullptr);
    // An outgoing id other than 0 shows that a slur starts at this note, so the positions below
    // belong to a real slur.
    ASSERT_NE(r->slur.ends.outId, 0u);
    EXPECT_EQ(r->slur.startY, c.startY);
    EXPECT_EQ(r->slur.endY, c.startY);
  }
}

}  // namespace

// A rest's display step and octave give its height in points above the
// middle line of the clef in force: 3 a diatonic step.
TEST(MusicXmlImport, RestsTakeTheirDisplayedHeight) {
  // The middle line is B4 in the treble clef and D3 in the bass clef. E4 lies four steps under B4,
  // so 4 x -3 = -12, and B2 two steps under D3, so -6. An octave of 90000 would be far out of
  // range and is held at 127.
  struct Case {
    const char* what;
    const char* clef;
    const char* rest;
    int8_t position;
  } cases[] = {
      {"treble, on the middle line", "G", "<display-step>B</display-step><display-octave>4</display-octave>", 0},
      {"treble, a step higher", "G", "<display-step>C</display-step><display-octave>5</display-octave>", 3},
      {"treble, on the bottom line", "G", "<display-step>E</display-step><display-octave>4</display-octave>", -12},
      {"bass, on the middle line", "F", "<display-step>D</display-step><display-octave>3</display-octave>", 0},
      {"bass, two steps lower", "F", "<display-step>B</display-step><display-octave>2</display-octave>", -6},
      {"an octave without a step counts from C", "G", "<display-octave>5</display-octave>", 3},
      {"a step without an octave is not read", "G", "<display-step>G</display-step>", 0},
      {"far away, kept to a byte", "G", "<display-step>C</display-step><display-octave>90000</display-octave>", 127},
  };
  for (const Case& c : cases) {
    const std::string clef = std::string("<attributes><divisions>1</divisions><clef><sign>") + c.clef +
                             "</sign><line>" + (c.clef[0] == 'G' ? "2" : "4") + "</line></clef></attributes>";
    Imported doc(Score({clef + "<note><rest>" + c.rest + "</rest><duration>4</duration></note>"}));
    ASSERT_TRUE(doc.ok()) << c.what;
    const StaffSymbol* s = GetStaffSymbol(doc.staff(0), 0);
    ASSERT_TRUE(s && s->pitch == kRestPitch) << c.what;
    // The height is kept in one unsigned byte and has to be read back as signed: -12 is stored as
    // 244.
    EXPECT_EQ(static_cast<int8_t>(s->fretting[kRestPositionByte]), c.position) << c.what;
  }
}

// The note's own stem: its direction, the length the file gives and its
// sideways offset.
TEST(MusicXmlImport, NotesKeepTheFilesStemAndOffset) {
  // Lengths are in points. A relative-y of 10 gives 18 + 7 = 25, and -100 gives 18 - 70, held at
  // 0. A default-y of 40 gives 24, and G4 lies six steps below the staff's top line, so 24 + 18 =
  // 42. For the down stem it is 36 - 18 = 18.
  struct Case {
    const char* what;
    const char* attributes;
    const char* stem;
    uint8_t direction, length;
    bool down;
    int8_t offset;
  } cases[] = {
      {"none", "", "", kStemAutomatic, 0, false, 0},
      {"up", "", "<stem>up</stem>", kStemSetUp, 0, false, 0},
      {"down", "", "<stem>down</stem>", kStemSetDown, 0, true, 0},
      {"an unknown word changes nothing", "", "<stem>sideways</stem>", kStemAutomatic, 0, false, 0},
      {"relative-y: 0.7 a tenth over 18", "", "<stem relative-y=\"10\">up</stem>", kStemSetUp, 25, false, 0},
      // G4 is two steps above the treble clef's bottom line.
      {"default-y less three a step", "", "<stem default-y=\"40\">up</stem>", kStemSetUp, 24 - 3 * -6, false, 0},
      {"default-y of a down stem is turned", "", "<stem default-y=\"-60\">down</stem>", kStemSetDown, 36 + 3 * -6,
       true, 0},
      {"a length below none is none", "", "<stem relative-y=\"-100\">up</stem>", kStemSetUp, 0, false, 0},
      {"relative-x in quarters of a tenth", " relative-x=\"-2.4\"", "", kStemAutomatic, 0, false, -10},
      {"relative-x kept to a byte", " relative-x=\"1e9\"", "", kStemAutomatic, 0, false, 127},
  };
  for (const Case& c : cases) {
    const std::string measure = std::string("<attributes><divisions>1</divisions><clef><sign>G</sign><line>2</line>"
                                            "</clef></attributes><note") +
                                c.attributes + "><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration>" +
                                c.stem + "</note>";
    Imported doc(Score({measure}));
    ASSERT_TRUE(doc.ok()) << c.what;
    const StaffSymbol* s = GetStaffSymbol(doc.staff(0), 0);
    ASSERT_TRUE(s && s->pitch == 67) << c.what;
    EXPECT_EQ(s->fretting[kStemDirectionByte], c.direction) << c.what;
    EXPECT_EQ(s->fretting[kStemLengthByte], c.length) << c.what;
    // Without a stem element the direction is chosen by the program, so the flag is checked only
    // where the file states something.
    if (*c.stem) {
      EXPECT_EQ((s->flags & kStemDown) != 0, c.down) << c.what;
    }
    // The sideways offset counts in quarters, so -2.4 x 4 = -9.6 becomes -10. The byte is unsigned
    // and is cast back to show the sign.
    EXPECT_EQ(static_cast<int8_t>(s->fretting[kHorizontalOffsetByte]), c.offset) << c.what;
  }
  // A double stem: the note up, its copy down.
  Imported doc(Score({"<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration>"
                      "<stem>double</stem></note>"}));
  ASSERT_TRUE(doc.ok());
  // The single note has become two symbols of pitch 67, and each adds its direction code and its
  // drawn side. "2u1d" is the note set up followed by its copy set down.
  std::string stems;
  for (int32_t k = 0; k < (*doc.staff(0))->symbolCount; ++k)
    if (const StaffSymbol* s = GetStaffSymbol(doc.staff(0), k); s->pitch == 67)
      stems += std::to_string(s->fretting[kStemDirectionByte]) + ((s->flags & kStemDown) ? "d" : "u");
  EXPECT_EQ(stems, "2u1d");
}

// The measure table holds 7998 measures: a longer part stops there and says
// so (each measure past it once cost a search of the whole table, for
// nothing), and a second part stops at the same place.
TEST(MusicXmlImport, PartsPastTheMeasureCapStopThereWithAWarning) {
  // A duration of 4 at one division to the quarter fills a measure. Rests keep the two long parts
  // as small as possible.
  const std::string note = "<note><rest/><duration>4</duration></note>";
  // The first count fills the table exactly and must give no warning. The second goes past it and
  // must give one for each part.
  for (const int32_t count : {kMaxMeasureCount - 1, kMaxMeasureCount + 100}) {
    SCOPED_TRACE(count);
    std::string xml = "<?xml version=\"1.0\"?><score-partwise><part-list>"
                      "<score-part id=\"P1\"><part-name>A</part-name></score-part>"
                      "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>";
    // Both parts have the same length, so the second one meets a table the first has already
    // filled.
    for (const char* id : {"P1", "P2"}) {
      xml += std::string("<part id=\"") + id + "\">";
      for (int32_t i = 0; i < count; i++)
        xml += "<measure number=\"" + std::to_string(i + 1) + "\">" + (i == 0 ? "<attributes><divisions>1</divisions></attributes>" : "") +
               note + "</measure>";
      xml += "</part>";
    }
    xml += "</score-partwise>";
    Imported doc(xml);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    // Both counts end at the same number of measures: the long score is shortened to what the
    // table holds, not refused.
    EXPECT_EQ((*doc.score())->measureCount, kMaxMeasureCount - 1);
    // Told as what the import left out, for the player to show.
    std::vector<std::string> capped;
    // The list of cuts may hold other notices, so only those that speak of measures are collected.
    for (const std::string& w : doc.result().cuts)
      if (w.find("measures") != std::string::npos) capped.push_back(w);
    if (count < kMaxMeasureCount) {
      EXPECT_TRUE(capped.empty());
    } else {
      // The count is the part's full length in the file, so the message tells how much was left
      // out. It is expected twice, once for each part.
      const std::string expected = "the part has " + std::to_string(count) + " measures; the first 7998 were read";
      EXPECT_EQ(capped, (std::vector<std::string>{expected, expected}));
    }
  }
}
