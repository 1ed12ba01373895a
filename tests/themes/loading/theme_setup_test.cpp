// The "Setup.txt" reader: commands into theme items, over a table of files,
// damaged and over-long lines among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/collection.h"
#include "support/test_support.h"
#include "themes/loading/theme_setup.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value's bytes as they lie in memory, so the byte order is the machine's and the type
// of the argument sets the width: Put<int16_t> adds two bytes, an int32_t argument adds four.
// Changing a parameter type in a helper below therefore changes the expected layout.
template <typename T>
void Put(Bytes& b, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}
// Narrows each value to 16 bits, so a stored unsigned field may be written by its signed reading:
// 65535 appears in the table as -1 and 0xFF00 as -256.
Bytes I16(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) Put<int16_t>(b, static_cast<int16_t>(v));
  return b;
}
// Pass false for items stored without a closing zero, as the font descriptors are. An empty text
// with the zero still yields one byte, which keeps it apart from the empty Bytes that mean an
// absent item.
Bytes Text(const std::string& s, bool zero = true) {
  Bytes b(s.begin(), s.end());
  if (zero) b.push_back(0);
  return b;
}
Bytes Byte(uint8_t v) { return Bytes{v}; }

struct Item {
  // Needs four characters, since ItemBytes reads tag[0] to tag[3] without checking the length.
  const char* tag;
  int32_t id;
  Bytes bytes;  // empty: the item must be absent
};

struct Case {
  const char* name;
  std::string file;
  // The result Parse must give: false where an unknown kind or a sixth DISPLAY stops the reading,
  // so that a DRAWBYHAND on a later line must leave no item.
  bool complete;
  std::vector<Item> items;
};

// Asks twice: the first call has no buffer and tells whether the item exists and how long it is,
// the second fills a buffer of that length.
Bytes ItemBytes(Collection c, const char* tag, int32_t id, bool* found) {
  // Packs the first character into the highest byte, so "tval" becomes 0x7476616C. The uint8_t
  // casts keep a character above 0x7F from being sign-extended over its neighbours.
  FourCharTag t = static_cast<FourCharTag>((uint8_t(tag[0]) << 24) | (uint8_t(tag[1]) << 16) |
                                           (uint8_t(tag[2]) << 8) | uint8_t(tag[3]));
  int32_t size = 0;
  *found = GetCollectionItem(c, t, id, &size, nullptr) == 0;
  // An item of length zero also returns empty Bytes, but with found left true. Callers that must
  // tell it from an absent item have to look at found.
  if (!*found || size <= 0) return {};
  Bytes b(static_cast<size_t>(size));
  GetCollectionItem(c, t, id, &size, b.data());
  return b;
}

// Passes the length beside the pointer, so a zero byte inside the file does not end it; the case
// with control and high bytes depends on this.
bool Parse(const std::string& file, Collection c, const char* theme = "Test") {
  return ParseThemeSetupBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), theme, c);
}

// Longer than the 254 bytes a word or value can hold, so a line containing it has to be skipped
// past the end of one buffer.
const std::string kLong300(300, 'x');

// Builds the 52 bytes of an effect: a 16-bit count, then five layers of five 16-bit fields. The
// two offsets stand in the reverse of their order in the file, so "DISPLAY FF8000 1 -2" is the
// layer {0xFF00, 0x8000, 0, -2, 1}.
Bytes Effect(int count, std::vector<std::vector<int>> layers) {
  Bytes b = I16({count});
  for (size_t i = 0; i < 5; ++i) {
    // Layers that are not given are written as zeros, because the stored item has its full length
    // whatever the count says. A given layer must have all five numbers, as they are indexed
    // unchecked below.
    std::vector<int> l = i < layers.size() ? layers[i] : std::vector<int>{0, 0, 0, 0, 0};
    Put<uint16_t>(b, uint16_t(l[0])), Put<uint16_t>(b, uint16_t(l[1])), Put<uint16_t>(b, uint16_t(l[2]));
    Put<int16_t>(b, int16_t(l[3])), Put<int16_t>(b, int16_t(l[4]));
  }
  return b;
}

// Puts the fields one by one, so no padding comes between them: 4 + 2 + 4 + 2 + 2 + 2 makes 16
// bytes. The order is that of the command's arguments, with each effect name replaced by its
// number.
Bytes WindowEffect(int32_t open, int16_t openTime, int32_t close, int16_t closeTime, int16_t alpha, int16_t fade) {
  Bytes b;
  Put(b, open), Put(b, openTime), Put(b, close), Put(b, closeTime), Put(b, alpha), Put(b, fade);
  return b;
}

// Ids are written as sums where they combine two parts: a text in French is 1 * 256 plus its kind,
// an inactive menu item 1004 * 256 + 3. An unknown language such as XX falls to language 0, the
// same as EN.
const std::vector<Case>& Cases() {
  // Brush components given in decimal below 256 are multiplied by 257, so 255 becomes 65535 (-1)
  // and 1 becomes 257, while 0x1FF stays 511. Effect and shadow colours move each hexadecimal byte
  // up by eight bits instead, so FF becomes 0xFF00. Margins are swapped in pairs: 1 2 3 4 is
  // stored as 2 1 4 3, the top, left, bottom, right of a Rect.
  static const std::vector<Case> cases = {
      {"EveryParseMarksTheFontRendering", "", true, {{"tval", 4, I16({1})}}},
      {"HashTildeJoinedIsACommand", "#~DRAWBYHAND 1\n", true, {{"tval", 5, Byte(1)}}},
      {"HashTildeAloneTakesTheNextWord", "#~ DRAWBYHAND 1\n", true, {{"tval", 5, Byte(1)}}},
      {"HashAloneIsAComment", "# DRAWBYHAND 1\n", true, {{"tval", 5, {}}}},
      {"CommandsIgnoreCase", "drawbyhand 1\r\n", true, {{"tval", 5, Byte(1)}}},
      {"OnlyTheWordOneSwitchesOn", "DRAWBYHAND yes\nDARKMODE 1\nALLOWUNDERMOUSE 01\n", true,
       {{"tval", 5, Byte(0)}, {"tval", 8, Byte(1)}, {"tval", 6, Byte(0)}}},
      {"ArgumentsMayContinueOnTheNextLine", "DRAWBYHAND\n1\n", true, {{"tval", 5, Byte(1)}}},
      {"BackgroundTypes", "BACKGROUNDTYPE stretch\nNOSTEMFONTANTIALIAS\n", true,
       {{"tval", 0, I16({1})}, {"tval", 4, I16({0})}}},
      {"AnUnknownBackgroundTypeStops", "BACKGROUNDTYPE TILE\nDRAWBYHAND 1\n", false,
       {{"tval", 0, {}}, {"tval", 5, {}}}},
      {"GlobalColourDropsTheRestOfItsLine", "THEMEGLOBALCOLOR Gray DRAWBYHAND 1\nTHEMEGLOBALCOLOR\n", true,
       {{"tval", 1, I16({33})}, {"tval", 5, {}}}},
      {"GlobalColourGray", "THEMEGLOBALCOLOR gray\n", true, {{"tval", 1, I16({-1})}}},
      {"NumbersAreSigned16Bit", "CHILDMENUDELAY -12\nNBFLASHESMENU 70000\n", true,
       {{"tval", 3, I16({-12})}, {"tval", 7, I16({32767})}}},
      {"ANumberThatIsNoNumberIsZero", "CHILDMENUDELAY soon\n", true, {{"tval", 3, I16({0})}}},
      {"BrushColoursBelow256AreScaled", "THEMECOLOR MenuPane 255 0 0\n", true,
       {{"rgbb", 103, I16({-1, 0, 0})}}},
      {"HexadecimalBrushColoursStayAsGiven", "THEMECOLOR MenuPane 0x1FF 0 0\n", true,
       {{"rgbb", 103, I16({511, 0, 0})}}},
      {"AnUnknownBrushIsOne", "THEMECOLOR Whatever 1 2 3\n", true, {{"rgbb", 1, I16({257, 514, 771})}}},
      {"AWordAfterTheColourIsTheNextCommand", "THEMECOLOR Document 1 2 3 DRAWBYHAND 1\n", true,
       {{"rgbb", 15, I16({257, 514, 771})}, {"tval", 5, Byte(1)}}},
      {"MarginsAreARect", "MARGIN PUSHBUTTON 1 2 3 4\n", true,
       {{"twsh", 1004, I16({2, 1, 4, 3, 0, 0, 0, 0, 0, 0})}}},
      {"AnUnknownMarginKindStops", "MARGIN DOOR 1 2 3 4\nDRAWBYHAND 1\n", false, {{"tval", 5, {}}}},
      {"ExtraMargins", "EXTRAMARGIN POPUPARROW 1 2 3 4\n", true, {{"trct", 1, I16({2, 1, 4, 3})}}},
      {"AnUnknownExtraMarginKindStops", "EXTRAMARGIN NOTHING 1 2 3 4\n", false, {}},
      {"FontDescriptorsHaveNoZeroByte", "FONT MENUTITLE DejaVu Sans,13px\nJPFONT MENUTITLE Noto,12\n", true,
       {{"font", 100, Text("DejaVu Sans,13px", false)}, {"font", 252, Text("Noto,12", false)}}},
      {"AnUnknownFontKindStops", "JPFONT HEADLINE Noto,12\n", false, {}},
      {"PictureNamesTheLastWins", "THEMEBMP a.png\nTHEMEPICTRETINA  b c.png  \nBACKGROUNDPICTURE back.png", true,
       {{"thst", 0, Text("b c.png  ")}, {"thst", 1, Text("back.png")}}},
      {"InformationTextsByLanguage", "EMAIL fr me@example.org\nHOMEPAGE XX http://x\n", true,
       {{"thst", 1 * 256 + 5, Text("me@example.org")}, {"thst", 6, Text("http://x")}}},
      {"VersionTextsBecomeMacRoman", "VERSION EN caf\xE9\r\n", true, {{"thst", 3, Text("caf\x8E")}}},
      {"AnEmptyCommentStoresNothing", "COMMENT EN\n", true, {{"thst", 2, {}}}},
      {"TabBackUnderMouseWithTwoLayers", "EFFECT TABBACK UNDERMOUSE\nDISPLAY FF8000 1 -2\nDISPLAY 0000FF 3 4\n",
       true, {{"ttxe", 256000, Effect(2, {{0xFF00, 0x8000, 0, -2, 1}, {0, 0, 0xFF00, 4, 3}})}}},
      {"MenuItemStates", "EFFECT MENUITEM inactive\nDISPLAY 010203 0 0\n", true,
       {{"ttxe", 1004 * 256 + 3, Effect(1, {{0x100, 0x200, 0x300, 0, 0}})}}},
      {"TabFrontIsInactiveFour", "EFFECT TABFRONT INACTIVE\nDISPLAY 000000 0 0\n", true,
       {{"ttxe", 1000 * 256 + 4, Effect(1, {})}}},
      {"ANewEffectStartsAfresh",
       "EFFECT PUSHBUTTON ACTIVE\nDISPLAY 111111 1 1\nDISPLAY 222222 2 2\nEFFECT PUSHBUTTON ACTIVE\nDISPLAY 333333 3 3\n",
       true, {{"ttxe", 1, Effect(1, {{0x3300, 0x3300, 0x3300, 3, 3}})}}},
      {"DisplayBeforeAnyEffectIsIgnored", "DISPLAY FFFFFF 1 1\nDRAWBYHAND 1\n", true, {{"tval", 5, Byte(1)}}},
      {"ASixthDisplayStops",
       "EFFECT CHECKBOX DEFAULT\nDISPLAY 1 0 0\nDISPLAY 2 0 0\nDISPLAY 3 0 0\nDISPLAY 4 0 0\nDISPLAY 5 0 0\n"
       "DISPLAY 6 0 0\nDRAWBYHAND 1\n",
       false, {{"ttxe", 1 * 256 + 5, Effect(5, {{0, 0, 0x100, 0, 0}, {0, 0, 0x200, 0, 0}, {0, 0, 0x300, 0, 0},
                                               {0, 0, 0x400, 0, 0}, {0, 0, 0x500, 0, 0}})},
               {"tval", 5, {}}}},
      {"AnUnknownEffectElementStops", "EFFECT SLIDER ACTIVE\n", false, {}},
      {"AnUnknownEffectStateStops", "EFFECT PUSHBUTTON HAPPY\n", false, {}},
      {"WindowEffectsOfAlertsAreStoredTwice", "WINDOWEFFECT ALERTWINDOW FADE 10 FROMTOP 20 900 3\n", true,
       {{"ttra", 101, WindowEffect(7, 10, 1, 20, 900, 3)}, {"ttra", 102, WindowEffect(7, 10, 1, 20, 900, 3)}}},
      {"AnUnknownClassIsTheDefaultEntry", "WINDOWEFFECT MENUBAR SPIN 1 NONE 2 3", true,
       {{"ttra", -1, WindowEffect(0, 1, 0, 2, 3, 0)}}},
      {"WindowShadow", "WINDOWSHADOW MENUBAR 1 2 3 4 5 80FF01\n", true,
       {{"tsha", 1, I16({1, 2, 3, 4, 5, 0x8000, -256, 0x100})}}},
      {"KnownSettingsAreText", "SETTING CenterDocumentTitle 1\nSETTING PADDING 4\nDRAWBYHAND 1\n", true,
       {{"tstg", 1, Text("1")}, {"tval", 5, Byte(1)}}},
      {"KnobItems", "KNOBARROWSHAPE CIRCLE 1 2 3 4\nKNOBARROWCOLOR 102030\nKNOBSHADOW 5 -6\n", true,
       {{"tkas", 0, Bytes{1, 0, 1, 0, 2, 0, 3, 0, 4, 0}},
        {"tkac", 0, I16({0x1000, 0x2000, 0x3000})},
        {"tkns", 0, I16({5, -6})}}},
      {"UnknownCommandsAreSkipped", "FROBNICATE 1 2 3\nDRAWBYHAND 1", true, {{"tval", 5, Byte(1)}}},
      {"CarriageReturnLineEnds", "THEMEBMP pic.png\rDRAWBYHAND\r1\r", true,
       {{"thst", 0, Text("pic.png")}, {"tval", 5, Byte(1)}}},
      // Over-long and damaged lines.
      {"AWordHoldsAtMost254Bytes", "SETTING TITLETOPOFFSET " + std::string(254, 'Q') + "Z7\nDRAWBYHAND 1\n", true,
       {{"tstg", 0, Text(std::string(254, 'Q'))}, {"tval", 5, Byte(1)}}},
      {"TheByteAfterALongWordIsDropped", "CHILDMENUDELAY\n" + std::string(254, '5') + "x-3\n", true,
       {{"tval", 3, I16({32767})}}},
      {"AValueHolds254BytesAndTheRestIsWords", "THEMEBMP " + std::string(254, 'p') + "DRAWBYHAND 1\n", true,
       {{"thst", 0, Text(std::string(254, 'p'))}, {"tval", 5, Byte(1)}}},
      {"ALongCommentIsSkippedWhole", "# " + kLong300 + " DRAWBYHAND 1\nDARKMODE 1\n", true,
       {{"tval", 5, {}}, {"tval", 8, Byte(1)}}},
      {"AnUnknownLongLineIsSkippedWhole", "JUNK " + kLong300 + " DRAWBYHAND 1\n", true, {{"tval", 5, {}}}},
      {"ControlAndHighBytesAreHarmless", std::string("\x01\x02THEMEBMP \xFF\xFE\x00z\nDRAWBYHAND\t1\x7F", 29),
       true, {{"thst", 0, Text("\xFF\xFE")}, {"tval", 5, Byte(0)}}},
      {"ArgumentsMissingAtTheEnd", "MARGIN LIST", true, {{"twsh", 1001, I16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
      {"AMissingKindAtTheEndStops", "FONT", false, {}},
      {"HashTildeAtTheEnd", "#~", true, {}},
  };
  return cases;
}

// Runs once per row of Cases, so a failing row is reported under its own name and does not hide
// the others.
class SetupCases : public ::testing::TestWithParam<Case> {};

TEST_P(SetupCases, StoreTheirItems) {
  const Case& c = GetParam();
  Collection theme = NewCollection();
  ASSERT_NE(theme, nullptr);
  AlertRecorder alerts;
  // Does not end the test on a mismatch, and the items are checked after a stopped parse too: the
  // five layers before a sixth DISPLAY must still be stored.
  EXPECT_EQ(Parse(c.file, theme), c.complete);
  for (const Item& item : c.items) {
    bool found = false;
    const Bytes got = ItemBytes(theme, item.tag, item.id, &found);
    // Names the tag and id in a failure below, since one case may check several items.
    SCOPED_TRACE(std::string(item.tag) + " " + std::to_string(item.id));
    // Tests found rather than the bytes, because an item of length zero would give empty bytes as
    // well.
    if (item.bytes.empty()) {
      EXPECT_FALSE(found);
    } else {
      EXPECT_TRUE(found);
      EXPECT_EQ(got, item.bytes);
    }
  }
  // Holds for the cases that stop as well, as no file in the table contains the DEBUG command.
  EXPECT_TRUE(alerts.errorAlerts.empty()) << "no DEBUG: nothing is reported";
  DisposeCollection(theme);
}

INSTANTIATE_TEST_SUITE_P(ThemeSetup, SetupCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           // A parameterized test name may hold only letters, digits and
                           // underscores. The cast matters because isalnum is undefined for
                           // negative char values.
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The first FROB comes before DEBUG and goes unreported, so two alerts remain: the second FROB,
// which is skipped, and the unknown DOOR, which ends the parse.
TEST(ThemeSetup, DebugReportsUnknownCommandsAndTheErrorThatStops) {
  Collection theme = NewCollection();
  AlertRecorder alerts;
  EXPECT_FALSE(Parse("FROB 1\nDEBUG\nFROB %s%n 2\nMARGIN DOOR 1 2 3 4\nDRAWBYHAND 1\n", theme, "Mine"));
  // Must end the test on failure, since both elements are indexed next.
  ASSERT_EQ(alerts.errorAlerts.size(), 2u);
  EXPECT_NE(alerts.errorAlerts[0].find("Theme : Mine\n Error : unknown command FROB"), std::string::npos);
  EXPECT_NE(alerts.errorAlerts[1].find("Theme : Mine, command : MARGIN\n Error : unknown DOOR"), std::string::npos);
  DisposeCollection(theme);
}

TEST(ThemeSetup, DebugReportsTheEffectAndDisplayErrors) {
  // The command part of a message shows how far the line was understood: a bad state names "EFFECT
  // PUSHBUTTON", a bad element just "EFFECT". JPFONT is reported under the name FONT.
  struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"DEBUG\nEFFECT PUSHBUTTON HAPPY\n", "Theme : T, command : EFFECT PUSHBUTTON\n Error : unknown HAPPY"},
      {"DEBUG\nEFFECT KNOB ACTIVE\n", "Theme : T, command : EFFECT\n Error : unknown KNOB"},
      {"DEBUG\nBACKGROUNDTYPE TILE\n", "Theme : T, command : BACKGROUNDTYPE\n Error : unknown type TILE"},
      {"DEBUG\nJPFONT X a\n", "Theme : T, command : FONT\n Error : unknown X"},
      {"DEBUG\nEXTRAMARGIN X 1 2 3 4\n", "Theme : T, command : EXTRAMARGIN\n Error : unknown X"},
      {"DEBUG\nEFFECT MENUTITLE ACTIVE\nDISPLAY 1 0 0\nDISPLAY 1 0 0\nDISPLAY 1 0 0\nDISPLAY 1 0 0\n"
       "DISPLAY 1 0 0\nDISPLAY 1 0 0\n",
       "Theme : T, command : DISPLAY\n Error : too many DISPLAY for an EFFECT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new collection and recorder for each file keep the count of one alert from including those
    // of the file before.
    Collection theme = NewCollection();
    AlertRecorder alerts;
    EXPECT_FALSE(Parse(c.file, theme, "T"));
    ASSERT_EQ(alerts.errorAlerts.size(), 1u);
    EXPECT_NE(alerts.errorAlerts[0].find(c.message), std::string::npos) << alerts.errorAlerts[0];
    DisposeCollection(theme);
  }
}

TEST(ThemeSetup, TheWordReaderLeavesALineEndThatEndsAWord) {
  const std::string text = "ab cd\nef\r\n  gh";
  // Points into text without copying it, so text has to outlive the reader; the last field is the
  // starting position.
  ThemeSetupReader file{reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0};
  char buffer[kThemeTokenSize];
  ReadThemeToken(&file, buffer);
  EXPECT_STREQ(buffer, "ab");
  ReadThemeToken(&file, buffer);
  EXPECT_STREQ(buffer, "cd");
  // Position 5: the word reader has consumed "cd" but not the line end behind it. If it took that
  // byte too, the following rest-of-line read would return "ef" instead of an empty string.
  EXPECT_EQ(text[file.position], '\n');
  ReadThemeRestOfLine(&file, buffer);  // the empty rest of "cd"'s line
  EXPECT_STREQ(buffer, "");
  ReadThemeRestOfLine(&file, buffer);
  EXPECT_STREQ(buffer, "ef");
  // Skips the two leading spaces before the word; the read after it finds the end of the text,
  // gives an empty word and leaves the position at the size, 14.
  ReadThemeToken(&file, buffer);
  EXPECT_STREQ(buffer, "gh");
  ReadThemeToken(&file, buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(file.position, text.size());
}

TEST(ThemeSetup, NameTables) {
  // Names match in either case, and an unknown name gives 0 rather than an error.
  EXPECT_EQ(ParseWindowEffectName("frombotright"), 6);
  EXPECT_EQ(ParseWindowEffectName("sideways"), 0);
  EXPECT_EQ(ParseThemeLanguageTag("jp"), 5);
  EXPECT_EQ(ParseThemeLanguageTag("NL"), 0);
}

// The flags come first, "bogus" is passed over, and the source words fill the six slots in order.
// The seventh, APP, finds no slot and is dropped with the rest of its line.
TEST(ThemeSetup, SystemIconsTakeFlagsAndSixSources) {
  Collection theme = NewCollection();
  ASSERT_TRUE(Parse("SYSTEMICONS NO_ZOOM SHADOWED_OVERLAY_APP_ICON bogus THEME APP SYSTEM OXEL RESOURCE THEME APP\n"
                    "DRAWBYHAND 1\n",
                    theme));
  ThemeSystemIcons icons{};
  // Goes in as the room in icons and comes back as the length of the stored item, which is checked
  // to be 32.
  int32_t size = sizeof icons;
  ASSERT_EQ(GetCollectionItem(theme, MakeTag("tstg"), 3, &size, &icons), 0);
  EXPECT_EQ(size, 32);
  EXPECT_EQ(icons.zoom, 0);
  EXPECT_EQ(icons.shadow, 0);
  EXPECT_EQ(icons.overlayAppIcon, 1);
  EXPECT_EQ(icons.shadowedOverlay, 1);
  const int32_t sources[6] = {2, 4, 1, 3, 5, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(icons.sources[i], sources[i]) << i;
  EXPECT_EQ(GetCollectionItem(theme, kThemeValueTag, 5, &size, nullptr), 0) << "the next line is read";
  DisposeCollection(theme);
}

// The parse ends at FONT NOPE without undoing anything: the items of the two lines before it are
// there, and the DRAWBYHAND after it has left none.
TEST(ThemeSetup, AStoppedParseKeepsWhatCameBefore) {
  Collection theme = NewCollection();
  EXPECT_FALSE(Parse("DARKMODE 1\nFONT SYSTEM DejaVu Sans,12\nFONT NOPE x\nDRAWBYHAND 1\n", theme));
  int32_t size = 0;
  EXPECT_EQ(GetCollectionItem(theme, kThemeValueTag, 8, &size, nullptr), 0);
  EXPECT_EQ(GetCollectionItem(theme, MakeTag("font"), 5, &size, nullptr), 0);
  EXPECT_NE(GetCollectionItem(theme, kThemeValueTag, 5, &size, nullptr), 0);
  DisposeCollection(theme);
}

}  // namespace
