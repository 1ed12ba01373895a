// The program's own pictures, lines and frames in MusicXML files: the
// unpacking of picture rows, the page objects they become, and damaged
// pictures that leave nothing behind.
#include "import/musicxml/musicxml_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "import/musicxml/musicxml_tree.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/notation_init.h"
#include "pictures/png_codec.h"
#include "graphics/pixels/offscreen.h"
#include "score/document_record.h"
#include "score/objects/page_objects.h"
#include "score/score_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// Fills the destination with 0xEE before unpacking, so a byte the unpacker never wrote is visible
// in the result. The buffer is returned on failure too, which lets a case check that a refused
// block wrote nothing. With size 0 or nothing packed, data() of the empty vector may be null, and
// the unpacker is called with it all the same.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, size_t size, const char* packing, bool* ok) {
  std::vector<uint8_t> out(size, 0xEE);
  *ok = UnpackMusicXmlPictureData(packed.data(), packed.size(), out.data(), out.size(), packing);
  return out;
}

// In the rle1 rows the first packed byte names the escape, here 9, and is not output. After it,
// escape, count, value is a run: {9, 5, 9, 3, 7} gives 5, then 7 three times, and the fifth byte
// of the destination stays 0xEE. Short input still succeeds, while an unknown packing, a bad zip
// block or empty rle1 input fails.
TEST(MusicXmlPictureData, UnpackingByName) {
  using B = std::vector<uint8_t>;
  struct Case {
    const char* what;
    B packed;
    size_t size;
    const char* packing;
    bool ok;
    // The whole destination, not just the bytes written, so its length must equal size and
    // untouched places are listed as 0xEE.
    B out;
  } const cases[] = {
      {"plain bytes", {9, 1, 2, 3}, 3, "rle1", true, {1, 2, 3}},
      {"a run", {9, 5, 9, 3, 7}, 5, "rle1", true, {5, 7, 7, 7, 0xEE}},
      {"escape then 0 writes the escape", {9, 9, 0, 4}, 3, "rle1", true, {9, 4, 0xEE}},
      {"a run cut after its count repeats the escape", {9, 9, 2}, 3, "rle1", true, {9, 9, 0xEE}},
      {"an escape at the end is written once", {9, 1, 9}, 3, "rle1", true, {1, 9, 0xEE}},
      {"a run stops at the destination", {9, 9, 200, 1}, 2, "rle1", true, {1, 1}},
      {"the escape alone", {9}, 2, "rle1", true, {0xEE, 0xEE}},
      {"upper case", {9, 1}, 1, "RLE1", true, {1}},
      {"unpacked", {1, 2, 3}, 2, "unpacked", true, {1, 2}},
      {"unknown packing", {1, 2, 3}, 2, "lzw", false, {0xEE, 0xEE}},
      {"a zip block that is not one", {0, 0, 0, 9, 0, 0, 0, 1, 7}, 2, "zip", false, {0xEE, 0xEE}},
      {"nothing packed", {}, 2, "rle1", false, {0xEE, 0xEE}},
      {"no room to write into", {1, 2}, 0, "unpacked", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    const std::vector<uint8_t> out = Unpack(c.packed, c.size, c.packing, &ok);
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.out, out);
  }
}

// Four characters carry three bytes: AQID is 0, 16, 8, 3 in six-bit values, which join to 1, 2, 3.
// Line breaks inside a group do not disturb it. AQ== carries only 12 bits, so one whole byte comes
// out and the remaining four bits are dropped.
TEST(MusicXmlPictureData, Base64SkipsOtherCharactersAndStopsAtItsLimit) {
  uint8_t out[8] = {};
  EXPECT_EQ(3u, DecodeMusicXmlBase64("AQ\nID\r\n", out, sizeof out));
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(2, out[1]);
  EXPECT_EQ(3, out[2]);
  EXPECT_EQ(2u, DecodeMusicXmlBase64("AQID", out, 2));
  EXPECT_EQ(1u, DecodeMusicXmlBase64("AQ==", out, sizeof out)) << "padding is skipped";
  EXPECT_EQ(0u, DecodeMusicXmlBase64("!!", out, sizeof out));
}

class ImportedPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A function-local static is initialised once per process, so the layers are not started again
    // if the suite is set up a second time.
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      StartNotationLayers();
      return true;
    }();
    (void)once;
  }
  // Imports a two-page score with extra placed after the part, as a child of the root. The old
  // contents are disposed first, so one test may import repeatedly and each count belongs to the
  // last call alone. 100 tenths are 10 mm, so one tenth is 0.1 mm, the unit of the page objects,
  // and file lengths keep their numbers. Page 1 is 2000 high and page 2 is 3000.
  bool Import(const std::string& extra) {
    DisposeDocumentContents(&document_);
    InitDocumentRecord(&document_);
    const std::string xml =
        "<score-partwise><defaults><scaling><millimeters>10</millimeters><tenths>100</tenths></scaling>"
        "<page-layout><page-height>2000</page-height><page-width>1000</page-width></page-layout></defaults>"
        "<part-list><score-part id='P1'><part-name>A</part-name></score-part></part-list>"
        "<part id='P1'><measure number='1'><print new-page='yes'/><note><rest/><duration>4</duration></note></measure>"
        "<measure number='2'><print new-page='yes'><page-layout><page-height>3000</page-height></page-layout></print>"
        "<note><rest/><duration>4</duration></note></measure></part>" +
        extra + "</score-partwise>";
    return ImportMusicXmlBytes(&document_, reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "a.xml",
                               nullptr);
  }
  void TearDown() override { DisposeDocumentContents(&document_); }
  int32_t Count() { return CountPageObjects(document_.currentScore); }
  PageObjectRecord* Object(int32_t i) { return GetPageObject(document_.currentScore, i); }
  DocumentRecord document_{};
};

TEST_F(ImportedPictures, LinesAndFramesByTheirEnds) {
  ASSERT_TRUE(Import(
      "<graphic-line x-start='0' y-start='0' x-end='100' y-end='0' width='2' color='#FFFFFF'/>"
      "<graphic-line x-start='0' y-start='0' x-end='0' y-end='100'/>"
      "<graphic-line page='2' x-start='0' y-start='0' x-end='100' y-end='100'/>"
      "<graphic-frame x-start='10' y-start='20' x-end='30' y-end='40'/>"
      "<graphic-frame x-start='10' y-start='20' x-end='30' y-end='40' mode='FILL'/>"));
  ASSERT_EQ(5, Count());
  // Objects are expected in file order. Equal y at both ends makes a horizontal line, equal x a
  // vertical one, and mode FILL turns the frame into a filled rectangle.
  const int32_t kinds[] = {kPageObjectHorizontalLine, kPageObjectVerticalLine, kPageObjectDiagonalDown,
                           kPageObjectRectFrame, kPageObjectRectFill};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(kinds[i], Object(i)->kind) << i;
  // (0, 0) is the bottom-left corner of a 200 mm page; tenths of a millimetre from the top.
  EXPECT_EQ(0, Object(0)->rect.left);
  EXPECT_EQ(2000, Object(0)->rect.top);
  EXPECT_EQ(100, Object(0)->rect.right);
  EXPECT_EQ(2000, Object(0)->rect.bottom);
  // Two tenths are 0.2 mm, and times 16 that is 3.2, stored as 3.
  EXPECT_EQ(3, Object(0)->penWidth) << "0.1 mm x 2 x 16";
  RGBColor white{65535, 65535, 65535};
  // The colour is stored as an index into the colour table, so the expected index is looked up
  // here instead of being written as a number.
  EXPECT_EQ(FindNearestIndexedColor(&white), Object(0)->colourOrSource);
  // Pages count from 1 in the file and from 0 in the object.
  EXPECT_EQ(1, Object(2)->page);
  // The rectangle keeps the line's start and end unsorted: y 0 becomes 3000 - 0 and y 100 becomes
  // 3000 - 100, so top is larger than bottom.
  EXPECT_EQ(3000, Object(2)->rect.top) << "page 2 is 300 mm high";
  EXPECT_NEAR(2900, Object(2)->rect.bottom, 1);
}

// Base64 of the bytes.
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes missing from the last group count as 0, and '=' later takes the place of the
    // characters they would have filled. A lone 0x80 gives gA==.
    uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? k[v & 63] : '=';
  }
  return out;
}

TEST_F(ImportedPictures, ABitmapBecomesAPngAtItsPlace) {
  // Width 10: two bytes a row; pixel 9 is bit 6 of the second byte.
  const std::string rows = Base64({0x80, 0x40, 0x00, 0x00});
  // default-y is measured up from the bottom of the page, so 2900 on a page 3000 high puts the top
  // edge at 100. The sizes then give right 100 + 100 and bottom 100 + 20.
  ASSERT_TRUE(Import("<image page='2' source-width='10' source-height='2' colorbits='bitmap' default-x='100' "
                     "default-y='2900' x-size='100' y-size='20'>" + rows + "</image>"));
  ASSERT_EQ(1, Count());
  PageObjectRecord* o = Object(0);
  EXPECT_EQ(kPageObjectPicture, o->kind);
  EXPECT_EQ(1, o->page);
  EXPECT_EQ(100, o->rect.left);
  EXPECT_NEAR(100, o->rect.top, 1) << "10 mm below the top of the 300 mm page 2";
  EXPECT_EQ(200, o->rect.right);
  EXPECT_NEAR(120, o->rect.bottom, 1);
  ASSERT_EQ(3, o->dataFormat);
  GWorldPtr image = ReadPNG(o->data);
  ASSERT_NE(nullptr, image);
  auto pixel = [image](int x, int y) {
    // Rows are stepped by rowBytes, not by width times 4, because a row may be padded. The mask
    // drops the top byte, so only the three colour bytes are compared.
    const uint8_t* row = image->PixelBase + static_cast<size_t>(y) * image->PortBits.rowBytes;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  };
  EXPECT_EQ(0x000000u, pixel(0, 0));
  EXPECT_EQ(0xFFFFFFu, pixel(1, 0));
  EXPECT_EQ(0x000000u, pixel(9, 0));
  EXPECT_EQ(0xFFFFFFu, pixel(8, 0));
  EXPECT_EQ(0xFFFFFFu, pixel(0, 1));
  DisposeGWorld(image);
}

// Each import must succeed whatever its picture is like. Pictures without a usable size, depth or
// packing leave no object, but the last three cases do make one: a packed size beyond the text,
// and pixel data that is too short, are tolerated. 65536 x 65536 is 2^32 pixels, which would wrap
// to 0 in 32 bits. CQE= decodes to 9, 1, an escape byte and then one literal gray pixel.
TEST_F(ImportedPictures, DamagedPicturesLeaveNoObjectAndTheRestImports) {
  struct Case {
    const char* what;
    std::string element;
    int32_t objects;
  } const cases[] = {
      {"no colour depth", "<image source-width='2' source-height='2'>AAAA</image>", 0},
      {"zero width", "<image source-width='0' source-height='2' colorbits='8bitgray'>AAAA</image>", 0},
      {"65536 x 65536", "<image source-width='65536' source-height='65536' colorbits='rgb'>AAAA</image>", 0},
      {"a size past 32 bits", "<picture source-width='2147483647' source-height='2147483647' colorbits='rgb' "
                              "packing='unpacked' packedsize='4'>AAAA</picture>", 0},
      {"an unknown packing", "<picture source-width='2' source-height='1' colorbits='8bitgray' packing='lzw' "
                             "packedsize='3'>AAAA</picture>", 0},
      {"a packed size past the text", "<picture source-width='2' source-height='1' colorbits='8bitgray' "
                                      "packing='unpacked' packedsize='2000000000'>AAAA</picture>", 1},
      {"cut Base64", "<image source-width='4' source-height='4' colorbits='rgb'>AAA</image>", 1},
      {"a picture deep in the file", "<part><picture source-width='1' source-height='1' colorbits='8bitgray' "
                                     "packing='rle1' packedsize='2'>CQE=</picture></part>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Import(c.element));
    EXPECT_EQ(c.objects, Count());
    // Both measures are still there, so the damaged element did not cost the music around it.
    EXPECT_EQ(2, (*document_.currentScore)->measureCount);
  }
}

// Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 0x80 becomes 32896.
TEST(MusicXmlLineColor, ChannelsScaleBy257) {
  const std::string xml = "<a><l color='#FF8000'/><l color='red'/><l/></a>";
  auto tree = ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), nullptr);
  ASSERT_NE(nullptr, tree);
  const auto lines = SelectXmlNodes(tree.get(), "@l");
  ASSERT_EQ(3u, lines.size());
  // Starts at 1 in each channel, so the 0 expected for blue shows that the channel was really
  // written.
  RGBColor c{1, 1, 1};
  ReadMusicXmlLineColor(lines[0], &c);
  EXPECT_EQ(65535, c.red);
  EXPECT_EQ(0x80 * 257, c.green);
  EXPECT_EQ(0, c.blue);
  // The colour still holds red 65535 from the first line, so reading 0 shows that a colour name
  // overwrites it instead of leaving it alone.
  ReadMusicXmlLineColor(lines[1], &c);
  EXPECT_EQ(0, c.red);
  ReadMusicXmlLineColor(lines[2], &c);
  EXPECT_EQ(0, c.green);
}

}  // namespace
