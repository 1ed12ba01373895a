// MusicXML lyrics from small hand-written documents: the lines of each
// verse, the syllables' separators, verses found by number, height or
// search, the staff switched to singing, and the languages of "xml:lang".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "foundation/text/text_encoding.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/notation_init.h"
#include "score/objects/text_items.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "voice/languages/singing_languages.h"

namespace {

class Imported {
 public:
  explicit Imported(const std::string& xml) {
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      StartNotationLayers();
      return true;
    }();
    (void)once;
    InitDocumentRecord(&document_);
    ok_ = ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "score.xml",
                              &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  ScoreHandle score() { return document_.currentScore; }
  StaffHandle staff(int32_t i = 0) { return (*score())->staves[i]; }
  // The plain text of a verse's line in a measure (from 0).
  std::string Line(int32_t measure, int32_t verse, int32_t s = 0) {
    char buffer[kBandTextBufferSize];
    GetStaffTextAt(staff(s), measure, verse, 1, buffer, nullptr);
    return buffer;
  }
  int32_t LyricItems(int32_t s = 0) { return CountStaffTextsOfKind(staff(s), kLyricItem); }

 private:
  DocumentRecord document_;
  ImportResult result_;
  bool ok_ = false;
};

std::string Score(const std::vector<std::string>& measures) {
  std::string xml =
      "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name>"
      "</score-part></part-list><part id=\"P1\">";
  for (size_t i = 0; i < measures.size(); i++) {
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
    if (i == 0) xml += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
    xml += measures[i] + "</measure>";
  }
  return xml + "</part></score-partwise>";
}

// A quarter note C5 with the lyric elements given.
std::string Sung(const std::string& lyrics) {
  return "<note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration>" + lyrics + "</note>";
}

std::string Lyric(const char* syllabic, const char* text, const std::string& attributes = "",
                  const std::string& extra = "") {
  return "<lyric" + attributes + "><syllabic>" + syllabic + "</syllabic><text>" + text + "</text>" + extra +
         "</lyric>";
}

TEST(MusicXmlLyrics, SyllablesFillTheirVersesLine) {
  Imported doc(Score({Sung(Lyric("begin", "Hal")) + Sung(Lyric("middle", "le")) + Sung(Lyric("end", "lu")) +
                      Sung(Lyric("single", "ja"))}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.LyricItems(), 1);
  EXPECT_EQ(doc.Line(0, 0), "Hal-le-lu ja ");
  EXPECT_TRUE((*doc.staff())->textBands.lyricsBandOn);
  EXPECT_EQ((*doc.staff())->sungVoice, 1);
}

}  // namespace

namespace {

TEST(MusicXmlLyrics, SyllableTextsKeepTheirSeparatorsApart) {
  const struct {
    std::string lyric;
    const char* line;
  } cases[] = {
      {Lyric("single", "two words"), "two^words "},  // a blank inside a syllable separates nothing
      {Lyric("single", "a-b"), "a=b "},
      {Lyric("single", "held_on"), "held^on "},
      {Lyric("begin", "abc"), "abc-"},
      {Lyric("middle", "-"), "-"},  // nothing but a hyphen: the slot keeps the word going
      // The returns end the syllable; its separator follows them.
      {Lyric("end", "x", "", "<end-paragraph/>"), "x\r\r "},
      {Lyric("single", "x", "", "<end-line/>"), "x\r "},
      // "extend" without a type, or starting, holds the word: '_'; a
      // continuing or stopping one begins no line; a hyphen goes first.
      {Lyric("single", "ma", "", "<extend/>"), "ma_"},
      {Lyric("end", "ma", "", "<extend type=\"start\"/>"), "ma_"},
      {Lyric("single", "ma", "", "<extend type=\"stop\"/>"), "ma "},
      {Lyric("single", "ma", "", "<extend type=\"continue\"/>"), "ma "},
      {Lyric("begin", "ma", "", "<extend/>"), "ma-"},
  };
  for (const auto& c : cases) {
    Imported doc(Score({Sung(c.lyric) + "<note><rest/><duration>3</duration></note>"}));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.Line(0, 0), c.line) << c.lyric;
  }
  // Without a syllabic the lyric is a whole word (MusicXML's default: the
  // suite's 22a names its heads so); without a text it is left out, its
  // note keeping an empty syllable.
  Imported none(Score({Sung("<lyric><text>la</text></lyric>") + Sung("<lyric><syllabic>single</syllabic></lyric>") +
                       "<note><rest/><duration>2</duration></note>"}));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.Line(0, 0), "la  ");
}

TEST(MusicXmlLyrics, WordsSharingANoteAndAVerseTakeTheNextFreeVerse) {
  // Two voices of one staff, both verse 1 (42a), or two names numbered 1 on
  // one note (61g): the second word goes to the next free verse instead of
  // running into the first ("ThisThis").
  Imported doc(Score({Sung(Lyric("single", "up", " number=\"1\"") + Lyric("single", "down", " number=\"1\"")) +
                      Sung(Lyric("single", "two", " number=\"1\"")) + Sung("") + Sung("")}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Line(0, 0), "up two   ");
  EXPECT_EQ(doc.Line(0, 1), "down ");
}

TEST(MusicXmlLyrics, AnElisionKeepsBothTextsOnTheNote) {
  // "d" elision "e" (61j): one syllable on the note, its parts joined by the
  // elision's symbol, an undertie when the elision names none; texts without
  // an elision between them, or an underscore (our held-syllable mark), are
  // joined by a blank that ends no syllable.
  const std::string undertie = "\xE2\x80\xBF";
  struct Case {
    const char* lyric;
    std::string line;
  } cases[] = {
      {"<text>d</text><elision>&#x203F;</elision><syllabic>single</syllabic><text>e</text>", "d" + undertie + "e "},
      {"<text>f</text><elision>&#x203F;</elision><text>g</text><elision/><text>h</text>",
       "f" + undertie + "g" + undertie + "h "},
      {"<text>a</text><elision>~</elision><text>b</text>", "a~b "},
      {"<text>a</text><elision>_</elision><text>b</text>", "a^b "},
      {"<text>a</text><text>b</text>", "a^b "},
      {"<text>x y</text><elision>&#x203F;</elision><text>z</text>", "x^y" + undertie + "z "},
      {"<text>a</text><elision>much too long a symbol</elision><text>b</text>", "a" + undertie + "b "},
      {"<text>a</text><elision>&#13;</elision><text>b</text>", "a" + undertie + "b "},
  };
  for (const Case& c : cases) {
    Imported doc(Score({Sung(std::string("<lyric><syllabic>single</syllabic>") + c.lyric + "</lyric>") +
                        "<note><rest/><duration>3</duration></note>"}));
    ASSERT_TRUE(doc.ok()) << c.lyric;
    char buffer[kBandTextBufferSize];
    GetStaffTextAtConverted(doc.staff(0), 0, 0, 1, buffer, nullptr, kEncodingUtf8);
    EXPECT_EQ(std::string(buffer), c.line) << c.lyric;
  }
}

TEST(MusicXmlLyrics, VersesComeFromNumberHeightOrSearch) {
  // Verses 1 and 2 at -80 and -110: 30 tenths apart.
  const std::string one = " number=\"1\" default-y=\"-80\"", two = " number=\"2\" default-y=\"-110\"";
  Imported doc(Score({Sung(Lyric("single", "a", one) + Lyric("single", "b", two)) +
                      Sung(Lyric("single", "c", one) + Lyric("single", "d", " number=\"2\" default-y=\"-140\"")) +
                      Sung(Lyric("single", "e", one) + Lyric("single", "f")) +
                      Sung(Lyric("single", "g", " number=\"0\"") + Lyric("single", "h", " number=\"999999\""))}));
  ASSERT_TRUE(doc.ok());
  // "d" says verse 2 but stands at verse 3's height: searched, it takes the
  // first free verse at its note (verse 2, the second line). Without a
  // number, "f" goes there too; numbers 0 and 999999 are searched.
  EXPECT_EQ(doc.Line(0, 0), "a c e g ");
  EXPECT_EQ(doc.Line(0, 1), "b d f h ");
  EXPECT_EQ(doc.Line(0, 2), "");
}

TEST(MusicXmlLyrics, MissingSyllablesKeepTheLaterOnesOnTheirNotes) {
  // Three notes of one word whose middle note has no lyric, then a new word.
  Imported doc(Score({Sung(Lyric("begin", "Hal")) + Sung("") + Sung(Lyric("end", "lo")) + Sung(Lyric("single", "du"))}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Line(0, 0), "Hal--lo du ");
  // A word that ends before a note without lyric leaves a blank there.
  Imported after(Score({Sung(Lyric("single", "ja")) + Sung("") + Sung(Lyric("single", "nein")) + Sung("")}));
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.Line(0, 0), "ja  nein  ");
}

// A file's words say where their lines go: the band draws a line only after
// '_' (a word before notes without words has none), and a held word keeps
// its line over the notes that follow it.
TEST(MusicXmlLyrics, OnlyAnExtendedWordHoldsItsLine) {
  Imported doc(Score({Sung(Lyric("single", "Ja!")) + Sung("") + Sung(Lyric("single", "ma", "", "<extend/>")) + Sung(""),
                      Sung("") + Sung(Lyric("single", "ra!")) + Sung("") + Sung("")}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Line(0, 0), "Ja!  ma_ ");
  EXPECT_EQ(doc.Line(1, 0), " ra!   ");
  EXPECT_EQ((*doc.staff())->textBands.lyricsBand.onlyMarkedExtenders, 1);
  // A staff without words keeps the native rule.
  Imported plain(Score({Sung("") + Sung("") + Sung("") + Sung("")}));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ((*plain.staff())->textBands.lyricsBand.onlyMarkedExtenders, 0);
}

TEST(MusicXmlLyrics, EachMeasureHoldsItsOwnLine) {
  Imported doc(Score({Sung(Lyric("begin", "one")) + Sung(Lyric("end", "two")) + "<note><rest/><duration>2</duration></note>",
                      Sung(Lyric("single", "three")) + "<note><rest/><duration>3</duration></note>"}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.LyricItems(), 2);
  EXPECT_EQ(doc.Line(0, 0), "one-two ");
  EXPECT_EQ(doc.Line(1, 0), "three ");
}

// The file's words stay free texts even where the lyrics line comes to
// stand: the first verse keeps its own syllable (the suite's 31d put its
// "cresc." there and its lyrics one verse down).
TEST(MusicXmlLyrics, WordsAboveTheStaffStayWords) {
  for (const char* placement : {"above", "below"}) {
    const std::string words = std::string("<direction placement=\"") + placement +
                              "\"><direction-type><words>cresc.</words></direction-type></direction>";
    Imported doc(Score({Sung(Lyric("single", "one", " number=\"1\"") + Lyric("single", "two", " number=\"2\"")) +
                            "<note><rest/><duration>3</duration></note>",
                        words + Sung(Lyric("single", "three", " number=\"1\"") +
                                     Lyric("single", "four", " number=\"2\"")) +
                            "<note><rest/><duration>3</duration></note>"}));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.Line(1, 0), "three ") << placement;
    EXPECT_EQ(doc.Line(1, 1), "four ") << placement;
    EXPECT_EQ(doc.Line(1, 2), "") << placement;
    EXPECT_EQ(CountStaffTextsOfKind(doc.staff(), kFreeTextItem), 1) << placement;
  }
}

// Notes a staff shows as slashes keep their lyrics, sung on the slashes.
TEST(MusicXmlLyrics, SlashMeasuresKeepTheirLyrics) {
  const std::string slashes =
      "<attributes><measure-style><slash type=\"start\"><slash-type>quarter</slash-type></slash>"
      "</measure-style></attributes>";
  const std::string back = "<attributes><measure-style><slash type=\"stop\"/></measure-style></attributes>";
  Imported doc(Score({Sung(Lyric("single", "plain")) + "<note><rest/><duration>3</duration></note>",
                      slashes + Sung(Lyric("single", "one") + Lyric("single", "un", " number=\"2\"")) +
                          Sung(Lyric("begin", "two")) + Sung(Lyric("end", "three")) + Sung(""),
                      back + Sung(Lyric("single", "again")) + "<note><rest/><duration>3</duration></note>"}));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.Line(0, 0), "plain ");
  EXPECT_EQ(doc.Line(1, 0), "one two-three  ");
  EXPECT_EQ(doc.Line(1, 1), "un ");
  EXPECT_EQ(doc.Line(2, 0), "again ");
}

TEST(MusicXmlLyrics, ALyricLessStaffStaysUnsung) {
  Imported doc(Score({Sung("") + "<note><rest/><duration>3</duration></note>"}));
  ASSERT_TRUE(doc.ok());
  EXPECT_FALSE((*doc.staff())->textBands.lyricsBandOn);
  EXPECT_EQ(doc.LyricItems(), 0);
}

TEST(SingingLanguages, XmlLangValuesNameTheirLanguage) {
  const struct {
    const char* value;
    uint16_t id;
  } cases[] = {{"de", 10}, {"fr", 1}, {"us", 4}, {"jp", 9}, {"en", 3}, {"it", 7},
               {"ja", 0},  {"DE", 0}, {"el", 13506}, {"deu", 0}, {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(XmlLangToLanguageId(c.value), c.id) << (c.value ? c.value : "null");
  EXPECT_EQ(LanguageCodeToId("gre-0"), 13506);
  EXPECT_EQ(LanguageCodeToId("fre-1"), 2);
  EXPECT_EQ(LanguageCodeToId("gre-00"), 0);
  EXPECT_EQ(ValidateLanguageId(0), 0);
}

}  // namespace
