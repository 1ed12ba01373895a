/*
 * Builds small zip archives in memory and checks that a MusicXML document and the images it names
 * are found in them, or refused. MakeZip, fed by Crc32 and the two Put helpers, supplies the
 * archives except for one real archive read from the source tree. The first four tests work on
 * entries, through readers that fill a byte vector and readers that return a Handle. The last two
 * import whole scores and look for the image, first as an object of the page and then as an object
 * of a staff. Those two start the graphics and notation layers themselves before drawing.
 */
#include "import/musicxml/musicxml_container.h"

#include <gtest/gtest.h>

#include "engraving/engraving_init.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/notation_init.h"
#include "pictures/png_codec.h"
#include "score/document_record.h"
#include "score/objects/graphic_objects.h"
#include "score/objects/page_objects.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bitwise CRC-32 as zip uses it: reflected polynomial, all-ones start, inverted result. An empty
// string gives 0, which is right for the folder entries with no data.
uint32_t Crc32(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The default on the last field lets a case list just name and data; giving a third value makes
// the archive state a size its data does not have.
struct ZipEntry {
  std::string name;
  std::string data;
  uint32_t statedSize = 0xFFFFFFFFu;  // the directory's uncompressed size; all ones: the real one
};

// Zip numbers are little-endian whatever the host is, so the low byte goes first: 0x4b50 is
// written as 50 4b. Bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// A zip archive of stored (uncompressed) entries.
std::vector<uint8_t> MakeZip(const std::vector<ZipEntry>& entries) {
  // The directory is collected apart while the entries are written, because it has to follow the
  // last entry yet needs each entry's offset.
  std::vector<uint8_t> out, directory;
  for (const ZipEntry& e : entries) {
    // Taken before the local header is written, as the directory must point at the header and not
    // at the data.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t size = static_cast<uint32_t>(e.data.size());
    uint32_t stated = e.statedSize == 0xFFFFFFFFu ? size : e.statedSize;
    uint32_t crc = Crc32(e.data);
    Put32(&out, 0x04034b50);
    Put16(&out, 10);
    Put16(&out, 0);
    Put16(&out, 0);
    Put32(&out, 0);
    Put32(&out, crc);
    // The compressed size stays the real one even when a case states another uncompressed size, so
    // the entry's bytes can still be located. For "<s/>" stated as 200u << 20, the two fields hold
    // 4 and 209715200.
    Put32(&out, size);
    Put32(&out, stated);
    Put16(&out, static_cast<uint32_t>(e.name.size()));
    Put16(&out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    // The directory repeats the CRC, sizes and name of the local header; the fixed part is 46
    // bytes here against 30 there.
    Put32(&directory, 0x02014b50);
    Put16(&directory, 20);
    Put16(&directory, 10);
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put32(&directory, 0);
    Put32(&directory, crc);
    Put32(&directory, size);
    Put32(&directory, stated);
    Put16(&directory, static_cast<uint32_t>(e.name.size()));
    for (int i = 0; i < 4; i++) Put16(&directory, 0);
    Put32(&directory, 0);
    Put32(&directory, offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  // Must be read before the directory is appended, since the end record gives the place where the
  // directory starts.
  uint32_t start = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(&out, 0x06054b50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(entries.size()));
  Put16(&out, static_cast<uint32_t>(entries.size()));
  Put32(&out, static_cast<uint32_t>(directory.size()));
  Put32(&out, start);
  Put16(&out, 0);
  return out;
}

// The path goes into the attribute unescaped, so it must hold no quotes, ampersands or angle
// brackets.
std::string Container(const std::string& fullPath) {
  return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + fullPath +
         "\"/></rootfiles></container>";
}

// Returns whatever the reader left in its output, also after a failure, so a caller can check that
// a refused archive yields no text.
std::string Read(const std::vector<uint8_t>& zip, const char* name, bool* ok, std::string* error) {
  std::vector<uint8_t> out;
  *ok = ReadMusicXmlContainer(zip.data(), zip.size(), name, &out, error);
  return std::string(out.begin(), out.end());
}

// In the first case a second "a.xml" holds "wrong", and the archive is named x.mxl: only following
// the full path gives "<a/>". The second case shows that the folder is dropped from the archive's
// own path before its name is used. A description that names a bad path is refused even though
// Song.xml is there to fall back on, unlike one that cannot be read or names nothing.
TEST(MusicXmlContainer, FindsTheRootDocument) {
  struct Case {
    std::vector<ZipEntry> entries;
    const char* archive;
    const char* expected;  // null: refused
  } cases[] = {
      {{{"META-INF/container.xml", Container("scores/a.xml")}, {"a.xml", "wrong"}, {"scores/a.xml", "<a/>"}},
       "x.mxl", "<a/>"},
      {{{"Song.xml", "<song/>"}}, "/some/folder/Song.mxl", "<song/>"},
      {{{"META-INF/container.xml", "<container><rootfiles><rootfile/></rootfiles></container>"}, {"Song.xml", "<s/>"}},
       "Song.mxl", "<s/>"},  // no full-path: the fallback
      {{{"META-INF/container.xml", "not xml"}, {"Song.xml", "<s/>"}}, "Song.mxl", "<s/>"},
      {{{"META-INF/container.xml", Container("../../etc/passwd")}, {"Song.xml", "<s/>"}}, "Song.mxl", nullptr},
      {{{"META-INF/container.xml", Container("dir/")}, {"dir/", ""}}, "Song.mxl", nullptr},
      {{{"song.xml", "<s/>"}}, "Song.mxl", nullptr},  // names compare exactly
      {{{"Song.xml", "<s/>", 200u << 20}}, "Song.mxl", nullptr},  // stated size past the cap
  };
  for (const Case& c : cases) {
    bool ok;
    std::string error;
    std::string text = Read(MakeZip(c.entries), c.archive, &ok, &error);
    if (c.expected) {
      EXPECT_TRUE(ok) << c.archive << ": " << error;
      EXPECT_EQ(text, c.expected);
    } else {
      EXPECT_FALSE(ok) << c.archive;
      // A refusal has to explain itself and leave no partial text.
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(text.empty());
    }
  }
}

TEST(MusicXmlContainer, DamagedArchivesAreRefused) {
  std::vector<uint8_t> zip = MakeZip({{"a.xml", std::string(5000, 'x')}});
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(ExtractZipEntry(zip.data(), zip.size(), "a.xml", &out, &error, 4096));  // larger than the cap
  EXPECT_TRUE(ExtractZipEntry(zip.data(), zip.size(), "a.xml", &out, &error));
  EXPECT_EQ(out.size(), 5000u);
  // The archive is 5108 bytes: 35 of header and name, 5000 of data, 51 of directory and 22 of end
  // record. The cuts end inside the first signature, just into the data, midway through it, and at
  // 5078, where the end record and the last 8 directory bytes are lost.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{40}, zip.size() / 2, zip.size() - 30}) {
    std::vector<uint8_t> truncated(zip.begin(), zip.begin() + static_cast<long>(cut));
    EXPECT_FALSE(ExtractZipEntry(truncated.data(), truncated.size(), "a.xml", &out, &error)) << cut;
  }
  std::vector<uint8_t> corrupt = zip;
  // The data starts at byte 35, so byte 100 is inside it and all headers stay intact; only the
  // checksum can reveal the change.
  corrupt[100] ^= 0xFF;  // the data no longer matches its CRC
  EXPECT_FALSE(ExtractZipEntry(corrupt.data(), corrupt.size(), "a.xml", &out, &error));
  // The vector held 5000 bytes after the successful read above, so a failed read must not leave
  // old or mismatched data in it.
  EXPECT_TRUE(out.empty());
}

TEST(MusicXmlContainer, ReadsTheSuiteArchive) {
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(OpenMusicXmlContainer(CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/90a-Compressed-MusicXML.mxl",
                                    &out, &error))
      << error;
  std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("score-partwise"), std::string::npos);
  EXPECT_FALSE(OpenMusicXmlContainer("/nonexistent.mxl", &out, &error));
}

// The forms that read an archive on disk into handles: the same entries by
// the same rules, and nothing left of the score stream's memory writer.
TEST(MusicXmlContainer, HandlesFromAnArchiveOnDisk) {
  // Folder and file name are joined directly, so the folder has to end in a separator.
  const std::string folder = testing::TempDir();
  auto write = [&](const char* name, const std::vector<ZipEntry>& entries) {
    const std::string path = folder + name;
    const std::vector<uint8_t> zip = MakeZip(entries);
    FILE* out = std::fopen(path.c_str(), "wb");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // lambda that returns the path.
    EXPECT_TRUE(out);
    if (out) {
      std::fwrite(zip.data(), 1, zip.size(), out);
      std::fclose(out);
    }
    return path;
  };
  auto text = [](Handle h) { return h ? std::string(*h, *h + GetHandleSize(h)) : std::string("<none>"); };
  const std::string several = write("several.mxl", {{"META-INF/container.xml", Container("scores/a.xml")},
                                                    {"a.xml", "wrong"},
                                                    {"scores/", ""},
                                                    {"scores/a.xml", "<a/>"},
                                                    {"scores/b.xml", "<b/>"}});
  struct Case {
    const char* entry;
    const char* expected;
  } cases[] = {{"scores/b.xml", "<b/>"}, {"a.xml", "wrong"}, {"scores/", ""}, {"Scores/b.xml", "<none>"},
               {"../several.mxl", "<none>"}};
  for (const Case& c : cases) {
    Handle h = ExtractZipEntryToHandle(several.c_str(), c.entry);
    EXPECT_EQ(text(h), c.expected) << c.entry;
    // Two of the five cases expect a null handle, so this call runs on null as well.
    DisposeMusicXmlData(h);
  }
  Handle root = OpenMusicXmlContainer(several.c_str());
  EXPECT_EQ(text(root), "<a/>");
  DisposeMusicXmlData(root);
  // Without a description, the archive's own name with "xml".
  const std::string song = write("Song.mxl", {{"other.xml", "<o/>"}, {"Song.xml", "<song/>"}});
  // "other.xml" comes first in the archive, so the document is chosen by name and not by position.
  root = OpenMusicXmlContainer(song.c_str());
  EXPECT_EQ(text(root), "<song/>");
  DisposeMusicXmlData(root);
  // Refused: a stated size past the cap, a damaged archive, no file.
  const std::string big = write("big.mxl", {{"big.xml", "<b/>", 200u << 20}});
  EXPECT_EQ(ExtractZipEntryToHandle(big.c_str(), "big.xml"), nullptr);
  std::vector<uint8_t> cut = MakeZip({{"c.xml", std::string(3000, 'c')}});
  // Takes 3108 bytes down to 3068: the end record and the last 18 bytes of the directory go, while
  // the entry and its data remain whole. An intact entry is not enough without the directory.
  cut.resize(cut.size() - 40);
  const std::string damaged = folder + "damaged.mxl";
  if (FILE* out = std::fopen(damaged.c_str(), "wb")) {
    std::fwrite(cut.data(), 1, cut.size(), out);
    std::fclose(out);
  }
  EXPECT_EQ(ExtractZipEntryToHandle(damaged.c_str(), "c.xml"), nullptr);
  EXPECT_EQ(OpenMusicXmlContainer("/nonexistent.mxl"), nullptr);
  // The suite's archive gives the same document as the in-memory reader.
  const char* suite = CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/90a-Compressed-MusicXML.mxl";
  std::vector<uint8_t> expected;
  std::string error;
  ASSERT_TRUE(OpenMusicXmlContainer(suite, &expected, &error)) << error;
  root = OpenMusicXmlContainer(suite);
  EXPECT_EQ(text(root), std::string(expected.begin(), expected.end()));
  DisposeMusicXmlData(root);
  for (const std::string& path : {several, song, big, damaged}) std::remove(path.c_str());
}

TEST(MusicXmlContainer, ACreditImageIsAnEntryOfTheContainer) {
  // A static initializer runs once per process however often the test repeats. It is local to this
  // test, and the next one has its own, so either can run alone.
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartNotationLayers();
    return true;
  }();
  (void)once;
  GWorldPtr world = NewGWorld(4, 2, 32);
  ASSERT_NE(nullptr, world);
  Handle png = WritePNG(world, true, true, "", "", "", "");
  // Released before png is checked, since a failing ASSERT leaves the test at once.
  DisposeGWorld(world);
  ASSERT_NE(nullptr, png);
  const std::string pngBytes(*png, static_cast<size_t>(GetHandleSize(png)));
  DisposeHandle(png);
  // The scaling makes a tenth 0.1 mm. MusicXML measures default-y upwards from the bottom of the
  // page, so 1900 on a page 2000 high puts the image 100 below the top, the value expected for
  // rect.top.
  auto score = [](const char* source) {
    return std::string(
               "<score-partwise><defaults><scaling><millimeters>10</millimeters><tenths>100</tenths></scaling>"
               "<page-layout><page-height>2000</page-height><page-width>1000</page-width></page-layout></defaults>"
               "<credit page='1'><credit-image source='") +
           source +
           "' type='image/PNG' default-x='100' default-y='1900'/></credit>"
           "<part-list><score-part id='P1'><part-name>A</part-name></score-part></part-list>"
           "<part id='P1'><measure number='1'><note><rest/><duration>4</duration></note></measure></part>"
           "</score-partwise>";
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t objects;
  } const cases[] = {
      {"in the container", MakeZip({{"score.xml", score("logo.png")}, {"logo.png", pngBytes}}), 1},
      {"missing from the container", MakeZip({{"score.xml", score("gone.png")}, {"logo.png", pngBytes}}), 0},
      {"not an image", MakeZip({{"score.xml", score("logo.png")}, {"logo.png", "not a picture"}}), 0},
      {"a plain file", [&] {
         const std::string xml = score("logo.png");
         return std::vector<uint8_t>(xml.begin(), xml.end());
       }(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentRecord document;
    InitDocumentRecord(&document);
    // The archives carry no description, so "score.mxl" is what leads to score.xml. The plain XML
    // goes in under the same name and must import too, so the name alone does not decide the
    // format. A missing or unreadable image costs only the image, never the import.
    ASSERT_TRUE(ImportMusicXmlBytes(&document, c.bytes.data(), c.bytes.size(), "score.mxl", nullptr));
    ASSERT_EQ(c.objects, CountPageObjects(document.currentScore));
    if (c.objects) {
      const PageObjectRecord* o = GetPageObject(document.currentScore, 0);
      EXPECT_EQ(kPageObjectPicture, o->kind);
      EXPECT_EQ(3, o->dataFormat) << "PNG";
      EXPECT_EQ(0, o->page);
      EXPECT_EQ(100, o->rect.left);
      EXPECT_NEAR(100, o->rect.top, 1);
      EXPECT_NEAR(4, o->rect.right - o->rect.left, 1) << "a pixel a tenth";
      // The object holds as many bytes as the PNG file itself, not an unpacked bitmap.
      EXPECT_EQ(static_cast<int32_t>(pngBytes.size()), GetHandleSize(o->data));
    }
    DisposeDocumentContents(&document);
  }
}

TEST(MusicXmlContainer, ADirectionImageIsAGraphicObjectOfItsStaff) {
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartNotationLayers();
    return true;
  }();
  (void)once;
  GWorldPtr world = NewGWorld(8, 40, 32);
  ASSERT_NE(nullptr, world);
  Handle png = WritePNG(world, true, true, "", "", "", "");
  DisposeGWorld(world);
  ASSERT_NE(nullptr, png);
  const std::string pngBytes(*png, static_cast<size_t>(GetHandleSize(png)));
  DisposeHandle(png);
  // With one division to the quarter, the rest before the direction takes one beat, which places
  // the image at tick 40320.
  auto score = [](const char* source) {
    return std::string(
               "<score-partwise><part-list><score-part id='P1'><part-name>A</part-name></score-part></part-list>"
               "<part id='P1'><measure number='1'><attributes><divisions>1</divisions></attributes>"
               "<note><rest/><duration>1</duration></note>"
               "<direction placement='above'><direction-type><image source='") +
           source +
           "' type='image/png'/></direction-type></direction>"
           "<note><rest/><duration>3</duration></note></measure></part></score-partwise>";
  };
  // The "not an image" data begins with the first four bytes of a PNG signature and then breaks
  // off, so a look at the opening letters alone would not reject it.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t objects;
  } const cases[] = {
      {"in the container", MakeZip({{"score.xml", score("sign.png")}, {"sign.png", pngBytes}}), 1},
      {"missing from the container", MakeZip({{"score.xml", score("gone.png")}, {"sign.png", pngBytes}}), 0},
      {"not an image", MakeZip({{"score.xml", score("sign.png")}, {"sign.png", "\x89PNG cut"}}), 0},
      {"a plain file", [&] {
         const std::string xml = score("sign.png");
         return std::vector<uint8_t>(xml.begin(), xml.end());
       }(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentRecord document;
    InitDocumentRecord(&document);
    ASSERT_TRUE(ImportMusicXmlBytes(&document, c.bytes.data(), c.bytes.size(), "score.mxl", nullptr));
    StaffHandle staff = (*document.currentScore)->staves[0];
    ASSERT_EQ(c.objects, CountGraphicObjects(staff));
    if (c.objects) {
      const GraphicObject* o = GetGraphicObject(staff, 0);
      EXPECT_EQ(3u, o->kind) << "PNG";
      EXPECT_EQ(static_cast<int32_t>(pngBytes.size()), GetHandleSize(o->data));
      EXPECT_EQ(40320, o->box.left) << "the direction's beat";
      // Width is held in ticks, 212 to a pixel: 8 pixels are 1696, so the right edge is at 42016.
      EXPECT_EQ(40320 + 8 * 212, o->box.right);
      // Two spaces above the top line, less 20 eighths; 40 pixels are 10.
      const double spacing = (*staff)->lineSpacing72;
      // Measured from the bottom line, where the top line is at -32 eighths: 16 more for two
      // spaces and 20 more give -68. At four pixels to an eighth, the 40 pixels reach down to -58.
      EXPECT_NEAR(-68 * spacing / 8, o->box.top, 1);
      EXPECT_NEAR(-58 * spacing / 8, o->box.bottom, 1);
    }
    DisposeDocumentContents(&document);
  }
}

}  // namespace
