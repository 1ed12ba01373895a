// The MusicXML import's part list, instruments and the values the import
// hands on to the score: staves per score-instrument with the instrument
// mix, the bar-number collection, the program's own played-measures and
// reserved-pages elements, and the sung staves' transposition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/collection.h"
#include "import/musicxml/musicxml_import.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "voice/presets/voice_parameters.h"

namespace {

class Imported {
 public:
  explicit Imported(const std::string& xml) {
    InitDocumentRecord(&document_);
    ok_ = ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "parts.xml",
                              &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  const ImportResult& result() const { return result_; }
  ScoreHandle score() { return document_.currentScore; }
  DocumentRecord* document() { return &document_; }
  int32_t staffCount() { return (*score())->staffCount; }
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  const InstrumentRecord* instrument(int32_t staffIndex) {
    return GetScoreInstrument(score(), (*staff(staffIndex))->instrumentIndex);
  }
  // The pitches of a staff's notes, in order (rests left out).
  std::string Pitches(int32_t i) {
    std::string out;
    for (int32_t k = 0; k < (*staff(i))->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(staff(i), k);
      if (sym->pitch < 0) continue;
      if (!out.empty()) out += ' ';
      out += std::to_string(sym->pitch);
    }
    return out;
  }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

std::string Note(const char* step, int octave, const char* extra = "") {
  return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
         "</octave></pitch><duration>1</duration>" + extra + "<type>quarter</type></note>";
}

// One part, one measure of 4/4 in quarter divisions.
std::string OnePart(const std::string& scorePart, const std::string& notes, const std::string& after = "") {
  return "<score-partwise><part-list>" + scorePart +
         "</part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
         "<beat-type>4</beat-type></time></attributes>" +
         notes + "</measure></part>" + after + "</score-partwise>";
}

// Two score-instruments (flute and oboe) with their MIDI settings, in one part.
const char* const kTwoInstruments =
    "<score-part id=\"P1\"><part-name>Winds</part-name>"
    "<score-instrument id=\"P1-I1\"><instrument-name>Fl\xC3\xBBte</instrument-name></score-instrument>"
    "<score-instrument id=\"P1-I2\"><instrument-name>Oboe</instrument-name></score-instrument>"
    "<midi-instrument id=\"P1-I1\"><midi-channel>3</midi-channel><midi-program>74</midi-program>"
    "<volume>50</volume><pan>-90</pan></midi-instrument>"
    "<midi-instrument id=\"P1-I2\"><midi-channel>4</midi-channel><midi-bank>2</midi-bank><midi-program>69</midi-program>"
    "<midi-volume>100</midi-volume><pan>90</pan><elevation>0</elevation></midi-instrument>"
    "</score-part>";

TEST(MusicXmlParts, EachScoreInstrumentGetsItsStavesAndNotesFindTheirs) {
  Imported doc(OnePart(kTwoInstruments,
                       Note("C", 5, "<instrument id=\"P1-I1\"/>") + Note("D", 5, "<instrument id=\"P1-I2\"/>") +
                           Note("E", 5) + Note("F", 5, "<instrument id=\"P9-I9\"/>")));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc.staffCount(), 2);
  // A note naming no instrument, or one the part list does not give, goes to
  // the first staff of its voice.
  EXPECT_EQ(doc.Pitches(0), "72 76 77");
  EXPECT_EQ(doc.Pitches(1), "74");
  // Both staves are named after the part and shown together as one staff.
  for (int32_t i = 0; i < 2; i++) {
    EXPECT_STREQ((*doc.staff(i))->name, "Winds") << i;
    EXPECT_EQ((*doc.staff(i))->groupKind, 2u) << i;
  }
  EXPECT_EQ((*doc.staff(0))->joinedToNext, 1);
  EXPECT_EQ((*doc.staff(1))->joinedToNext, 0);

  const InstrumentRecord* flute = doc.instrument(0);
  const InstrumentRecord* oboe = doc.instrument(1);
  ASSERT_TRUE(flute && oboe);
  ASSERT_NE(flute, oboe);
  EXPECT_STREQ(flute->name, "Fl\x9E" "te");  // Mac Roman
  EXPECT_STREQ(oboe->name, "Oboe");
  EXPECT_EQ(flute->channel, 2);
  EXPECT_EQ(oboe->channel, 3);
  // Program 74 (from 1) is 73 from 0, bank 1 as two reversed digits; 69 with bank 2 (from 1) likewise.
  EXPECT_EQ(flute->programCode, 7300);
  EXPECT_EQ(oboe->programCode, 6810);
  // The mix: volume 50 % is 63, midi-volume stays; pan -90 is 0 and 90 is 126.
  EXPECT_EQ(flute->volume, 63);
  EXPECT_EQ(oboe->volume, 100);
  EXPECT_EQ(flute->pan, 0);
  EXPECT_EQ(oboe->pan, 126);
  EXPECT_EQ(oboe->elevation, 63);
  EXPECT_EQ(oboe->elevationEnabled, 1);
  EXPECT_EQ((*doc.staff(0))->volume, 63);
  EXPECT_EQ((*doc.staff(0))->pan, 0);
  EXPECT_EQ((*doc.staff(1))->volume, 100);
  EXPECT_EQ((*doc.staff(1))->pan, 126);
  // The new score's own first instrument plays nothing of the file; the
  // metronome's two come next, then the file's.
  ASSERT_EQ((*doc.score())->instrumentCount, 5);
  EXPECT_EQ(GetScoreInstrument(doc.score(), 0)->used, 0);
  EXPECT_EQ((*doc.score())->metronomeBellInstrument, 1);
  EXPECT_EQ((*doc.score())->metronomeClickInstrument, 2);
  EXPECT_EQ((*doc.staff(0))->instrumentIndex, 3);
  EXPECT_EQ(flute->used, 1);
  EXPECT_EQ(oboe->used, 1);
}

TEST(MusicXmlParts, VoicesTimesInstrumentsAndDefaultInstruments) {
  // Two voices and two instruments: four staves, voice by voice.
  const std::string twoVoices = Note("C", 5, "<instrument id=\"P1-I2\"/><voice>1</voice>") +
                                "<backup><duration>1</duration></backup>" +
                                Note("C", 4, "<instrument id=\"P1-I2\"/><voice>2</voice>");
  Imported doc(OnePart(kTwoInstruments, twoVoices));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc.staffCount(), 4);
  EXPECT_EQ(doc.Pitches(1), "72");
  EXPECT_EQ(doc.Pitches(3), "60");
  EXPECT_STREQ((*doc.staff(2))->name, "Winds-2");
  // Each staff keeps its part, MusicXML staff and voice in its collection.
  for (int32_t i = 0; i < 4; i++) {
    int32_t value = -1, size = 4;
    ASSERT_EQ(GetCollectionItem((*doc.staff(i))->staffCollection, MakeTag("XML "),
                                static_cast<int32_t>(MakeTag("voic")), &size, &value), 0);
    EXPECT_EQ(value, i / 2) << i;
    ASSERT_EQ(GetCollectionItem((*doc.staff(i))->staffCollection, MakeTag("XML "),
                                static_cast<int32_t>(MakeTag("part")), &size, &value), 0);
    EXPECT_EQ(value, 0);
  }
  EXPECT_EQ(doc.instrument(0), doc.instrument(2));
  EXPECT_EQ(doc.instrument(1), doc.instrument(3));

  // No score-instrument: one default instrument named after the part's place
  // in the part list, shared by all the part's staves; a drum channel with
  // an unpitched key gives a drum code.
  Imported plain(OnePart("<score-part id=\"P1\"><part-name>Piano</part-name></score-part>",
                         "<attributes><transpose><chromatic>-2</chromatic><octave-change>-1</octave-change>"
                         "</transpose></attributes>" +
                             Note("C", 5, "<staff>1</staff>") + "<backup><duration>1</duration></backup>" +
                             Note("C", 3, "<staff>2</staff>")));
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(plain.staffCount(), 2);
  EXPECT_STREQ(plain.instrument(0)->name, "def 0");
  EXPECT_EQ(plain.instrument(0)->transposition, -14);
  EXPECT_EQ(plain.instrument(0), plain.instrument(1));
  EXPECT_EQ((*plain.staff(0))->joinedToNext, 0);  // two MusicXML staves are not one

  Imported drums(OnePart(
      "<score-part id=\"P1\"><part-name>Drums</part-name><score-instrument id=\"D\"><instrument-name>Snare"
      "</instrument-name></score-instrument><midi-instrument id=\"D\"><midi-channel>10</midi-channel>"
      "<midi-program>1</midi-program><midi-unpitched>39</midi-unpitched></midi-instrument></score-part>",
      Note("C", 5)));
  ASSERT_TRUE(drums.ok());
  const InstrumentRecord* snare = drums.instrument(0);
  ASSERT_TRUE(snare);
  EXPECT_EQ(snare->channel, 9);
  EXPECT_EQ(snare->percussion, 1);
  EXPECT_EQ(snare->transposition, 38);  // the drum key
  EXPECT_EQ(snare->programCode, 20038);
}

TEST(MusicXmlParts, HostileInstrumentValuesAreBounded) {
  std::string many = "<score-part id=\"P1\"><part-name>Many</part-name>";
  for (int i = 0; i < 40; i++)
    many += "<score-instrument id=\"I" + std::to_string(i) + "\"><instrument-name>x</instrument-name></score-instrument>";
  many += "<midi-instrument id=\"I0\"><midi-channel>99</midi-channel><midi-bank>-4</midi-bank>"
          "<midi-program>100000</midi-program><volume>1e9</volume><pan>-1e9</pan><midi-unpitched>-5</midi-unpitched>"
          "</midi-instrument></score-part>";
  Imported doc(OnePart(many, Note("C", 5)));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.staffCount(), kMaxMusicXmlInstrumentsPerPart);
  const InstrumentRecord* first = doc.instrument(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->channel, 15);
  EXPECT_EQ(first->volume, 127);
  EXPECT_EQ(first->pan, 0);
  EXPECT_EQ(first->transposition, 0);
}

// A staff number below the part's staves puts the note on the first staff;
// the most negative one too (run under the sanitizers, it
// would overflow on its way there), and a clef of that number changes none.
TEST(MusicXmlParts, StaffNumbersBelowThePartGoToTheFirstStaff) {
  const struct {
    const char* staff;
    const char* first;   // the pitches of the first staff
    const char* second;  // of the second
  } cases[] = {
      {"1", "72 74", ""},
      {"2", "74", "72"},
      {"0", "72 74", ""},
      {"-1", "72 74", ""},
      {"-2147483648", "72 74", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.staff);
    const std::string staff = std::string("<staff>") + c.staff + "</staff>";
    Imported doc(OnePart("<score-part id=\"P1\"><part-name>Piano</part-name></score-part>",
                         "<attributes><staves>2</staves><clef number=\"" + std::string(c.staff) +
                             "\"><sign>F</sign><line>4</line></clef></attributes>" + Note("C", 5, staff.c_str()) +
                             Note("D", 5, "<staff>1</staff>") + "<backup><duration>1</duration></backup>" +
                             Note("E", 3, "<staff>2</staff>")));
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(doc.staffCount(), 2);
    EXPECT_EQ(doc.Pitches(0), c.first);
    EXPECT_EQ(doc.Pitches(1), std::string(c.second) + (*c.second ? " " : "") + "52");
  }
}

// Parts and voices past what the import makes staves for are told as left
// out, with how many the file has and how many were read.
TEST(MusicXmlParts, PartsAndVoicesPastTheCapsAreTold) {
  std::string manyParts = "<score-partwise><part-list>";
  for (int i = 0; i < kMaxMusicXmlParts + 2; i++)
    manyParts += "<score-part id=\"P" + std::to_string(i) + "\"><part-name>x</part-name></score-part>";
  manyParts += "</part-list><part id=\"P0\"><measure number=\"1\">" + Note("C", 5) + "</measure></part></score-partwise>";
  std::string voices;
  for (int v = 1; v <= kMaxMusicXmlVoicesPerStaff + 3; v++)
    voices += (v > 1 ? "<backup><duration>1</duration></backup>" : "") +
              Note("C", 5, ("<voice>" + std::to_string(v) + "</voice>").c_str());
  const struct {
    const char* name;
    std::string xml;
    std::string cut;  // "" for none
  } cases[] = {
      {"parts", manyParts,
       "the score has " + std::to_string(kMaxMusicXmlParts + 2) + " parts; the first " +
           std::to_string(kMaxMusicXmlParts) + " were read"},
      {"voices", OnePart("<score-part id=\"P1\"><part-name>A</part-name></score-part>", voices),
       "a staff of part 1 has " + std::to_string(kMaxMusicXmlVoicesPerStaff + 3) + " voices; the first " +
           std::to_string(kMaxMusicXmlVoicesPerStaff) + " were read"},
      {"within the caps", OnePart("<score-part id=\"P1\"><part-name>A</part-name></score-part>", Note("C", 5)), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Imported doc(c.xml);
    ASSERT_TRUE(doc.ok());
    if (c.cut.empty())
      EXPECT_TRUE(doc.result().cuts.empty()) << ::testing::PrintToString(doc.result().cuts);
    else
      EXPECT_EQ(doc.result().cuts, std::vector<std::string>{c.cut});
  }
}

// Measures of a 4/4 part from their inner text, numbered as given.
std::string Measures(const std::vector<std::pair<std::string, std::string>>& measures, const std::string& after = "") {
  std::string xml =
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>"
      "<part id=\"P1\">";
  for (const auto& m : measures) xml += "<measure " + m.first + ">" + m.second + "</measure>";
  return xml + "</part>" + after + "</score-partwise>";
}

const std::string kFirst = "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
std::string Whole(const char* step) {
  return std::string("<note><pitch><step>") + step + "</step><octave>5</octave></pitch><duration>4</duration>"
                                                      "<type>whole</type></note>";
}

TEST(MusicXmlParts, BarNumbersAreKeptForThePlayer) {
  // A pick-up "0" (not counted), then 1, then 2 split by a clef in its middle, then 3.
  const std::string half = Note("C", 5) + Note("D", 5);
  Imported doc(Measures({{"number=\"0\" implicit=\"yes\"", kFirst + Note("G", 4)},
                         {"number=\"1\"", Whole("C")},
                         {"number=\"2\"", half + "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" + half},
                         {"number=\"3\"", Whole("E")}}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ((*doc.score())->measureCount, 5);
  // Bar-number entries from 1: the pick-up is measure 1, "3" the fifth (after the split).
  EXPECT_EQ(MeasureIndexFromBarNumber(doc.score(), 1), 1);
  EXPECT_EQ(MeasureIndexFromBarNumber(doc.score(), 2), 2);
  EXPECT_EQ(MeasureIndexFromBarNumber(doc.score(), 3), 3);
  EXPECT_EQ(MeasureIndexFromBarNumber(doc.score(), 4), 5);
  // No such entry, or no collection: the number itself.
  EXPECT_EQ(MeasureIndexFromBarNumber(doc.score(), 9), 9);
  EXPECT_EQ(MeasureIndexFromBarNumber(nullptr, 4), 4);
}

TEST(MusicXmlParts, AMultiMeasureRestCoversTheMeasuresAfterIt) {
  const std::string rest = "<note><rest/><duration>4</duration></note>";
  const std::string style = "<attributes><measure-style><multiple-rest>3</multiple-rest></measure-style></attributes>";
  Imported doc(Measures({{"number=\"1\"", kFirst + Whole("C")},
                         {"number=\"2\"", style + rest},
                         {"number=\"3\"", rest},
                         {"number=\"4\"", rest},
                         {"number=\"5\"", Whole("D")}}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ((*doc.score())->measureCount, 5);
  EXPECT_EQ(GetMeasureStartTime(doc.score(), 4), 4 * 161280);
  // The entry of the rest itself is not covered; the two after it are, the last measure not.
  const int16_t expected[] = {0, 0, 1, 1, 0};
  for (int32_t i = 0; i < 5; i++) {
    int16_t record[26];
    int32_t size = sizeof record;
    ASSERT_EQ(GetCollectionItem((*doc.score())->auxCollection, MakeTag("bnum"), i, &size, record), 0) << i;
    int16_t covered;
    std::memcpy(&covered, reinterpret_cast<const uint8_t*>(record) + size - 2, 2);
    EXPECT_EQ(covered, expected[i]) << i;
  }
}

// A second time signature inside a measure gives the next entry its
// length, also when a later part is the one that makes that entry; an empty
// measure takes its entry's signature length.
TEST(MusicXmlParts, ASecondTimeSignatureReachesAnEntryALaterPartMakes) {
  auto part = [](int p, const std::vector<std::pair<std::string, std::string>>& measures) {
    std::string xml = "<part id=\"P" + std::to_string(p) + "\">";
    for (const auto& m : measures) xml += "<measure number=\"" + m.first + "\">" + m.second + "</measure>";
    return xml + "</part>";
  };
  const std::string threeEight = "<attributes><time><beats>3</beats><beat-type>8</beat-type></time></attributes>";
  std::string xml = "<score-partwise><part-list>";
  for (int p = 1; p <= 3; p++) xml += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>A</part-name></score-part>";
  xml += "</part-list>" + part(1, {{"1", kFirst + Whole("C")}, {"2", Whole("D")}}) +
         // "3" is the table's last entry when this part is read; its 3/8 waits for "4".
         part(2, {{"3", kFirst + Whole("E") + threeEight}, {"1", Whole("C")}, {"2", Whole("D")}}) +
         part(3, {{"1", kFirst + Whole("C")}, {"2", Whole("D")}, {"3", Whole("E")}, {"4", ""}}) + "</score-partwise>";
  Imported doc(xml);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ((*doc.score())->measureCount, 4);
  for (int32_t m = 0; m < 3; m++) EXPECT_EQ(GetMeasureDuration(doc.score(), m), 161280) << m;
  EXPECT_EQ(GetMeasureDuration(doc.score(), 3), 3 * 20160);
}

TEST(MusicXmlParts, PlayedMeasuresAreDisplayedNumbersAndReservedPagesBlankPages) {
  // Measures 1 and 2 repeated twice (a backward repeat), 2 split in two by a clef change:
  // "2-3,1-2" names displayed numbers, so measure 2 plays both its pieces.
  const std::string half = Note("C", 5) + Note("D", 5);
  const std::string repeat = "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>";
  Imported doc(Measures({{"number=\"1\"", kFirst + Whole("C")},
                         {"number=\"2\"", half + "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" + half + repeat},
                         {"number=\"3\"", Whole("E")}},
                        "<played-measures>2-3,1-2</played-measures><reserved-pages>2</reserved-pages>"));
  ASSERT_TRUE(doc.ok());
  ScoreHandle score = doc.score();
  ASSERT_EQ((*score)->measureCount, 4);
  EXPECT_EQ((*score)->playOrderOn, 1);
  std::vector<int32_t> measures;
  for (int32_t i = 0; i < (*score)->playOrderCount; i++) measures.push_back((*(*score)->playOrder)[i].measure);
  EXPECT_EQ(measures, (std::vector<int32_t>{1, 2, 3, 0, 1, 2}));
  // The times follow the order: the second piece of measure 2 starts a half note in.
  EXPECT_EQ((*(*score)->playOrder)[1].scoreTick, 161280 + 80640);
  EXPECT_EQ((*(*score)->playOrder)[3].playTick, 2 * 161280);
  EXPECT_EQ(doc.document()->pageSettings[0].blankPages, 2);

  // An open range stops at the last number shown, though the split gives one measure more.
  Imported open(Measures({{"number=\"1\"", kFirst + Whole("C")},
                          {"number=\"2\"", half + "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>" + half},
                          {"number=\"3\"", Whole("E")}},
                         "<played-measures>2-</played-measures>"));
  ASSERT_TRUE(open.ok());
  measures.clear();
  for (int32_t i = 0; i < (*open.score())->playOrderCount; i++) measures.push_back((*(*open.score())->playOrder)[i].measure);
  EXPECT_EQ(measures, (std::vector<int32_t>{1, 2, 3}));

  // Without the element the repeat unfolds; a text naming no measure leaves it so.
  Imported plain(Measures({{"number=\"1\"", kFirst + Whole("C") + repeat}, {"number=\"2\"", Whole("D")}},
                          "<played-measures>7</played-measures><reserved-pages>-3</reserved-pages>"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ((*plain.score())->playOrderOn, 0);
  EXPECT_EQ((*plain.score())->playOrderCount, 3);
  EXPECT_EQ(plain.document()->pageSettings[0].blankPages, 0);
}

TEST(MusicXmlParts, SungStavesTakeTheirInstrumentsTranspositionAsVoiceShifts) {
  Imported doc(OnePart("<score-part id=\"P1\"><part-name>A</part-name></score-part>", Note("C", 5)));
  ASSERT_TRUE(doc.ok());
  StaffHandle staff = doc.staff(0);
  InstrumentRecord* instrument = GetScoreInstrument(doc.score(), (*staff)->instrumentIndex);
  ASSERT_TRUE(instrument);
  // Not sung: nothing changes.
  ApplyTranspositionToSungVoices(doc.document());
  EXPECT_EQ((*staff)->voiceParameters, nullptr);
  (*staff)->sungVoice = 1;
  if (!IsSingingVoiceInitialised()) ResetVoiceParameters();
  (*staff)->voiceParameters = NewStaffVoiceParameters();
  ASSERT_TRUE((*staff)->voiceParameters);
  VoiceParameters* voice = StaffVoiceParametersOf(staff);
  const struct {
    int16_t transposition;
    int16_t octave, semitones;
  } kCases[] = {{-14, -1, -2}, {12, 1, 0}, {26, 2, 2}, {-11, 0, -11}, {-24, -2, 0}, {5, 0, 5}};
  for (const auto& c : kCases) {
    voice->decalageOctave = 0;
    voice->decalageDemiTon = 0;
    (*staff)->voiceDone = 1;
    (*staff)->voiceChanged = 0;
    instrument->transposition = c.transposition;
    ApplyTranspositionToSungVoices(doc.document());
    EXPECT_EQ(voice->decalageOctave, c.octave) << c.transposition;
    EXPECT_EQ(voice->decalageDemiTon, c.semitones) << c.transposition;
    EXPECT_EQ(instrument->transposition, c.transposition);
    // A new semitone shift asks for the voice to be rendered again; none keeps it.
    EXPECT_EQ((*staff)->voiceDone, c.semitones == 0 ? 1 : 0) << c.transposition;
    EXPECT_EQ((*staff)->voiceChanged, c.semitones == 0 ? 0 : 1) << c.transposition;
  }
}

}  // namespace
