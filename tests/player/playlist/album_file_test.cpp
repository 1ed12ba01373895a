/*
 * Tests the reading of album files, which hold several named entries with their data: listing,
 * extracting and opening them, and refusing damaged ones. Most tests build an album in memory,
 * write it to a temporary folder and open it on the program's one file stream. The album functions
 * then work on that stream and on one current index, which ReloadAlbumIndex builds and
 * FreeAlbumIndex drops. Both are global, so the fixture releases them before another album is
 * opened and after each test. The last two tests cover shortening texts for an entry's fields and
 * filling an entry from a document.
 */
#include "player/playlist/album_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "import/module_bytes.h"
#include "playback/play_order/play_order.h"
#include "player/instance/document_loading.h"
#include "player/playlist/album_writer.h"
#include "player/playlist/entry_information.h"
#include "player/playlist/play_list_entry.h"
#include "player/window/host_hooks.h"
#include "score/document_record.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "score/time/tempo_map.h"
#include "support/player_engine_layers.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"

namespace {

const std::string kFixtures = std::string(CAVELO_TEST_FIXTURES) + "/album_file/";
const std::string kImportFixtures = std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures";

// Sets the three fields most tests need; the others keep the defaults of AlbumEntryFields.
AlbumEntryFields Entry(const std::string& name, int32_t duration, const std::string& data) {
  AlbumEntryFields e;
  e.name = name;
  e.duration = duration;
  e.data = data;
  return e;
}

AlbumEntryFields FullEntry() {
  AlbumEntryFields e = Entry("second.mid", 95, "MThd");
  // Larger than the highest signed 32-bit value, 2147483647, so a date read as signed would not
  // compare equal. The category 0xFFFFFFFF below does the same for the codes.
  e.date = 3600000000u;
  e.comment = "a comment";
  e.playOrder = "1-4,2";
  e.hasLyrics = 1;
  e.title = "The Title";
  e.composer = "A Composer";
  e.remarks = std::string(300, 'r');  // a long string: 255 and a 16-bit length
  e.web = "http://example.org/";
  e.mail = "someone@example.org";
  e.documentTime = 1234;
  e.documentFlag = 1;
  e.categories[0] = 7;
  e.categories[1] = 0xFFFFFFFFu;
  e.categories[2] = 9;
  e.edition = 3;
  e.textColour = 5;
  e.ratingCount = 4;
  e.ratingStyle = 2;
  return e;
}

std::string Bytes(const module_test::Bytes& v) { return std::string(v.begin(), v.end()); }

// Produces the bytes of a native score file, with two measures and one note on one staff, so that
// an album can hold one without a fixture on disk.
std::string NativeScore() {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320);
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test its own album folder and cache folder. The engine layers are brought up before
// the first test of the suite and shared by all of them.
class Album : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BringUpEngineLayersOnce(); }
  void SetUp() override { SetCacheFolderForTesting(cache_.path()); }
  // The index and the stream are not members of the fixture and would otherwise stay behind for
  // the next test.
  void TearDown() override {
    FreeAlbumIndex();
    CloseStream();
    SetCacheFolderForTesting("");
  }
  // The album written to the temp folder and open on the stream.
  void Open(const std::string& bytes, const std::string& name = "album.vta") {
    CloseStream();
    // The index holds positions in the previous album, which mean nothing in the new file.
    FreeAlbumIndex();
    path_ = folder_.File(name);
    WriteWholeFile(path_, bytes);
    ASSERT_TRUE(OpenFileStream(path_.c_str(), "rb"));
  }
  void OpenFixture(const std::string& name) {
    CloseStream();
    FreeAlbumIndex();
    ASSERT_TRUE(OpenFileStream((kFixtures + name).c_str(), "rb"));
  }
  TempFolder folder_, cache_;
  // Kept so that a test can open the same album again after a call that closed the stream.
  // OpenFixture does not set it.
  std::string path_;
  AlertRecorder alerts_;
};

TEST_F(Album, EntryInformationOfBothVersions) {
  // Version 256 yields only an entry's name, duration and data size; 257 yields the descriptive
  // fields as well. The same entries are written in both, so the difference lies in the format
  // alone.
  for (const int16_t version : {int16_t{256}, int16_t{257}}) {
    SCOPED_TRACE(version);
    Open(AlbumWriter(version).Add(Entry("first.mus", 12, "abc")).Add(FullEntry()).Build());
    ImportResult result;
    ASSERT_EQ(1, ReloadAlbumIndex(&result)) << result.error;
    EXPECT_EQ(2, CurrentAlbumIndex().count);
    EXPECT_EQ(version, CurrentAlbumIndex().version);

    PlayListEntry first{};
    ASSERT_TRUE(ReadAlbumEntry(0, &first, &result)) << result.error;
    EXPECT_STREQ("first.mus", first.alternativeTitle);
    EXPECT_EQ(12, first.duration);
    // The size is that of the entry's data: 3 for "abc", and 4 for "MThd" in the second entry.
    EXPECT_EQ(3, first.fileSize);

    PlayListEntry second{};
    ASSERT_TRUE(ReadAlbumEntry(1, &second, &result)) << result.error;
    EXPECT_STREQ("second.mid", second.alternativeTitle);
    EXPECT_EQ(95, second.duration);
    EXPECT_EQ(4, second.fileSize);
    if (version == 256) {
      // Only the name and the duration: the rest stays as the caller left it.
      PlayListEntry zero{};
      // The whole array is copied and not just the string, because the comparison below covers
      // every byte of the record, including those behind the terminating zero.
      std::memcpy(zero.alternativeTitle, second.alternativeTitle, sizeof zero.alternativeTitle);
      zero.duration = second.duration;
      zero.fileSize = second.fileSize;
      EXPECT_EQ(0, std::memcmp(&zero, &second, sizeof zero));
    } else {
      EXPECT_EQ(3600000000u, second.date);
      EXPECT_STREQ("a comment", second.comment);
      EXPECT_STREQ("1-4,2", second.playOrderText);
      EXPECT_EQ(1, second.hasLyrics);
      EXPECT_STREQ("The Title", second.title);
      EXPECT_STREQ("A Composer", second.composer);
      EXPECT_EQ(std::string(300, 'r'), second.remarks);
      EXPECT_STREQ("http://example.org/", second.webAddress);
      EXPECT_STREQ("someone@example.org", second.mailAddress);
      EXPECT_EQ(1234u, second.documentTime);
      EXPECT_EQ(1, second.documentFlag);
      EXPECT_EQ(7u, second.categoryCodes[0]);
      EXPECT_EQ(0xFFFFFFFFu, second.categoryCodes[1]);
      EXPECT_EQ(9u, second.categoryCodes[2]);
      EXPECT_EQ(3, second.editionCode);
      EXPECT_EQ(5, second.textColourIndex);
      EXPECT_EQ(4, second.ratingCount);
      EXPECT_EQ(2, second.ratingStyle);
    }
    PlayListEntry none{};
    // The album has entries 0 and 1, so 2 is the first number past the end. The result argument
    // can be left out, as here.
    EXPECT_FALSE(ReadAlbumEntry(2, &none));
    EXPECT_FALSE(ReadAlbumEntry(-1, &none, &result));
    EXPECT_FALSE(result.error.empty());
  }
}

TEST_F(Album, WithoutAnIndexEachEntryIsReachedByWalking) {
  Open(AlbumWriter(257).Add(Entry("a.mid", 1, "x")).Add(Entry("b.mid", 2, "yy")).Add(Entry("c.mid", 3, "")).Build());
  // The order goes back and forth, so a read may not depend on where the previous one left the
  // stream. Each duration is the entry's number plus one, which shows that the right entry was
  // reached.
  for (int32_t n : {2, 0, 1}) {
    PlayListEntry e{};
    ASSERT_TRUE(ReadAlbumEntry(n, &e)) << n;
    EXPECT_EQ(n + 1, e.duration);
  }
}

TEST_F(Album, AfterTheIndexIsBuiltEntriesAreReachedWithoutReadingTheOnesBefore) {
  Open(AlbumWriter(256).Add(Entry("a.mid", 1, "x")).Add(Entry("b.mid", 2, "yy")).Build());
  // The index has to be built while the file is still whole; the damage done below would keep it
  // from getting past the first entry.
  ASSERT_EQ(1, ReloadAlbumIndex());
  // The first entry's name length becomes negative under the open stream.
  {
    FILE* f = std::fopen(path_.c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    std::fseek(f, 10, SEEK_SET);
    // Setting the top bit of the length's first byte turns it negative, the number being stored
    // with its high byte first.
    std::fputc(0x80, f);
    std::fclose(f);
  }
  PlayListEntry e{};
  ImportResult result;
  // Entry 1 is found by its stored position and does not notice the damage. Entry 0 still fails,
  // since its own name length is read.
  ASSERT_TRUE(ReadAlbumEntry(1, &e, &result)) << result.error;
  EXPECT_STREQ("b.mid", e.alternativeTitle);
  EXPECT_FALSE(ReadAlbumEntry(0, &e));
  FreeAlbumIndex();
  EXPECT_EQ(nullptr, CurrentAlbumIndex().positions);
  // With the index gone, entry 1 can only be reached by walking over entry 0, and the damaged
  // length stops that.
  EXPECT_FALSE(ReadAlbumEntry(1, &e));
}

TEST_F(Album, AlbumsOfNewerVersionsAndOtherFilesAreRefused) {
  // 258 is the first version past the two that are read. The row with another magic replaces just
  // the first four bytes, so the rest of that album is well formed.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 258", AlbumWriter(258).Add(Entry("a.mid", 1, "x")).Build()},
      {"version 300", AlbumWriter(300).Add(Entry("a.mid", 1, "x")).Build()},
      {"another magic", "VTA " + AlbumWriter(256).Add(Entry("a.mid", 1, "x")).Build().substr(4)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.bytes);
    PlayListEntry e{};
    EXPECT_EQ(0, ReloadAlbumIndex());
    // Reading has to refuse the album by itself, as no index was built that could have reported
    // it.
    ImportResult result;
    EXPECT_FALSE(ReadAlbumEntry(0, &e, &result));
    EXPECT_FALSE(result.error.empty());
    EXPECT_STREQ("", e.alternativeTitle);
  }
}

TEST_F(Album, EntriesAreExtractedWholeAcrossTheCopyBlock) {
  // Data is copied in blocks of 102400 bytes. The sizes are one byte less than a block, exactly
  // one, one byte more, and two blocks and a byte.
  for (const size_t size : {size_t{102399}, size_t{102400}, size_t{102401}, size_t{204801}}) {
    SCOPED_TRACE(size);
    std::string data(size, 0);
    // The quotient keeps the blocks different. With i * 7 alone the bytes would repeat every 256,
    // and 102400 is 400 times 256, so a block copied twice would look right.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    Open(AlbumWriter(257).Add(Entry("big.mid", 1, data)).Add(Entry("after.mid", 2, "tail")).Build());
    const std::string out = folder_.File("out.bin");
    // The second entry lies behind the large one, so reading it correctly also shows that the
    // large entry's length was taken exactly.
    for (int32_t n : {0, 1}) {
      FILE* f = std::fopen(out.c_str(), "wb");
      ASSERT_NE(nullptr, f);
      ImportResult result;
      ASSERT_EQ(1, ExtractAlbumEntry(n, f, &result)) << result.error;
      // Closing writes out what is still buffered; the comparison reads the file by its name.
      std::fclose(f);
      EXPECT_EQ(n == 0 ? data : std::string("tail"), ReadWholeFile(out));
    }
  }
}

TEST_F(Album, EntriesOpenByTheirNamesExtension) {
  const std::string midi = ReadWholeFile(kImportFixtures + "/midi_file/format1.mid");
  const std::string xml = ReadWholeFile(kImportFixtures + "/musicxml-suite/01a-Pitches-Pitches.xml");
  const std::string mxl = ReadWholeFile(kImportFixtures + "/musicxml-suite/90a-Compressed-MusicXML.mxl");
  const std::string mod = Bytes(module_test::ModBytes().Cell(0, 0, 0, 1, 428).Cell(0, 8, 0, 1, 404).Build());
  // The extension alone tells the entries apart, in capitals as well, as SONG.MID shows. The
  // marker is what OpenAlbumEntry must report for that kind.
  const struct {
    const char* name;
    std::string data;
    uint32_t marker;
  } cases[] = {
      {"SONG.MID", midi, 1},        {"tune.kar", midi, 1},          {"pitches.xml", xml, 0x20584D4C},
      {"packed.mxl", mxl, 0x20584D4C}, {"native.mus", NativeScore(), 0}, {"tracker.mod", mod, 1},
      {"folk.abc", "X:1\nT:Folk\nL:1/8\nK:G\nGABc d2B2|\n", 1},
  };
  AlbumWriter writer(257);
  // Takes number 0 and is kept for the refusal at the end, so the entries that open start at 1.
  writer.Add(Entry("placeholder.txt", 0, "nothing"));
  for (const auto& c : cases) writer.Add(Entry(c.name, 10, c.data));
  Open(writer.Build());
  ASSERT_EQ(1, ReloadAlbumIndex());
  int32_t n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentRecord document;
    InitDocumentRecord(&document);
    // None of the rows expects 99, so a marker that was never set would be noticed.
    uint32_t marker = 99;
    // Each open may close the stream: the caller opens the album again.
    ASSERT_TRUE(OpenFileStream(path_.c_str(), "rb"));
    ImportResult result;
    EXPECT_EQ(1, OpenAlbumEntry(&document, n++, &marker, &result)) << result.error;
    CloseStream();
    // Stops the test before the handle is followed twice on the next line.
    ASSERT_NE(nullptr, document.currentScore);
    EXPECT_GE((*document.currentScore)->staffCount, 1);
    EXPECT_EQ(c.marker, marker);
    DisposeDocumentContents(&document);
  }
  // A kind no album entry opens as.
  ASSERT_TRUE(OpenFileStream(path_.c_str(), "rb"));
  DocumentRecord document;
  InitDocumentRecord(&document);
  ImportResult result;
  // The marker may be null when the caller has no use for it. The error has to name the refused
  // entry.
  EXPECT_EQ(0, OpenAlbumEntry(&document, 0, nullptr, &result));
  EXPECT_NE(std::string::npos, result.error.find("placeholder.txt"));
  DisposeDocumentContents(&document);
}

TEST_F(Album, OnlyPlainNamesAreWrittenToTheCacheFolder) {
  // The names cover a parent folder, a subfolder and an absolute path. The last two have no
  // separator at all and are refused for their two dots in a row, even in the middle of a name.
  const char* names[] = {"../escape.mod", "sub/inner.mod", "/tmp/album-absolute.mod", "..mod", "a..b.mxl"};
  const std::string mod = Bytes(module_test::ModBytes().Cell(0, 0, 0, 1, 428).Build());
  AlbumWriter writer(256);
  for (const char* name : names) writer.Add(Entry(name, 1, mod));
  Open(writer.Build());
  for (int32_t n = 0; n < static_cast<int32_t>(std::size(names)); ++n) {
    SCOPED_TRACE(names[n]);
    ASSERT_TRUE(OpenFileStream(path_.c_str(), "rb"));
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    EXPECT_EQ(0, OpenAlbumEntry(&document, n, nullptr, &result));
    EXPECT_NE(std::string::npos, result.error.find("plain file name")) << result.error;
    // Copying to the cache directly is a second way to the same folder and must apply the same
    // rule as opening.
    EXPECT_EQ(0, CopieFichierDansCache(n, names[n]));
    DisposeDocumentContents(&document);
    CloseStream();
  }
  // Nothing was made beside or below the cache folder, nor in it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(SetCacheFolder()).parent_path() / "escape.mod"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/album-absolute.mod"));
  EXPECT_TRUE(std::filesystem::is_empty(SetCacheFolder()));
  // A plain name is written there, under that name.
  Open(AlbumWriter(256).Add(Entry("tune.mod", 1, mod)).Build());
  // The counterpart to the refusals: the check must not stop an ordinary name, and the data has to
  // arrive unchanged.
  ASSERT_EQ(1, CopieFichierDansCache(0, "tune.mod"));
  EXPECT_EQ(mod, ReadWholeFile(SetCacheFolder() + "/tune.mod"));
}

TEST_F(Album, ANameHoldingANulByteIsRefused) {
  // The length of 15 is given explicitly, as the string would otherwise end at the zero byte after
  // 6 characters. Read as a C string the name would appear to be just "ok.mid".
  Open(AlbumWriter(256).Add(Entry(std::string("ok.mid\0../x.mod", 15), 1, "x")).Build());
  PlayListEntry e{};
  ImportResult result;
  EXPECT_FALSE(ReadAlbumEntry(0, &e, &result));
  EXPECT_NE(std::string::npos, result.error.find("NUL"));
}

TEST_F(Album, DamagedAlbumsFailClearly) {
  const struct {
    const char* file;
    // Also the number of the first entry that cannot be read, as the entries in front of the
    // damage keep their numbers.
    int32_t wholeEntries;  // what the index keeps
  } cases[] = {
      {"truncated_header.vta", 0},
      {"count_beyond_file.vta", 1},
      {"data_beyond_file.vta", 1},
      {"negative_name_length.vta", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    OpenFixture(c.file);
    // An album with at least one whole entry still gets an index, so what precedes the damage
    // stays usable. Only when none is left does building it fail.
    EXPECT_EQ(c.wholeEntries > 0, ReloadAlbumIndex() == 1);
    EXPECT_EQ(c.wholeEntries, CurrentAlbumIndex().count);
    PlayListEntry e{};
    ImportResult result;
    for (int32_t n = 0; n < c.wholeEntries; ++n) EXPECT_TRUE(ReadAlbumEntry(n, &e, &result)) << result.error;
    EXPECT_FALSE(ReadAlbumEntry(c.wholeEntries, &e, &result));
    EXPECT_FALSE(result.error.empty());
    // Without the index, as a list being filled meets them.
    FreeAlbumIndex();
    // The same entry must be refused when reached by walking, and by extraction and opening as
    // well, since none of them can count on an index having been built.
    EXPECT_FALSE(ReadAlbumEntry(c.wholeEntries, &e));
    FILE* sink = std::fopen(folder_.File("sink").c_str(), "wb");
    ASSERT_NE(nullptr, sink);
    EXPECT_EQ(0, ExtractAlbumEntry(c.wholeEntries, sink));
    std::fclose(sink);
    DocumentRecord document;
    InitDocumentRecord(&document);
    EXPECT_EQ(0, OpenAlbumEntry(&document, c.wholeEntries));
    DisposeDocumentContents(&document);
  }
}

TEST(EntryTexts, LongTextsAreCutWithAnEllipsis) {
  const struct {
    size_t length;
    std::string expected;
  } cases[] = {
      {200, std::string(124, 't') + "..."},
      {125, std::string(124, 't') + "..."},
      {124, std::string(124, 't')},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    char field[128];
    // Filled with a visible character so that a missing terminating zero would show in the
    // comparison, above all for the empty text.
    std::memset(field, 'x', sizeof field);
    // Blanks, tab and line end are removed before the length is judged; otherwise the text of 124
    // would count as 128 and be cut.
    CopyStyledTextToField(("  " + std::string(c.length, 't') + "\t\n").c_str(), field, sizeof field);
    EXPECT_EQ(c.expected, field);
  }
  // A cut never splits a character.
  char field[128];
  std::string accented(123, 'a');
  // Each of these characters takes two bytes. The limit of 124 falls between the two bytes of the
  // first one, so the cut moves back to 123 and drops it whole.
  for (int i = 0; i < 10; ++i) accented += "\xC3\xA9";
  CopyStyledTextToField(accented.c_str(), field, sizeof field);
  EXPECT_EQ(std::string(123, 'a') + "...", field);
}

TEST_F(Album, AnEntryIsFilledFromADocument) {
  PlayListEntry entry{};
  // Set beforehand, so that the 0 expected below must come from the call with no document.
  entry.available = 1;
  FillPlayListEntryFromDocument(nullptr, &entry);
  EXPECT_EQ(0, entry.available);

  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  // One note at the start of each measure: a measure is four lengths of 40320, which puts them at
  // 0, 161280 and 322560.
  for (int32_t m = 0; m < 3; ++m) b.Note(staff, m * 4 * 40320, 60, 40320);
  b.Refresh();
  DocumentRecord* document = b.document();
  // Longer than the field's limit, so the title has to pass through the same shortening as above.
  // The composer below checks the trimming, the 63 characters for the mail address a text that
  // fits.
  std::snprintf(document->texts[0].text, sizeof document->texts[0].text, "%s", std::string(200, 't').c_str());
  std::snprintf(document->texts[1].text, sizeof document->texts[1].text, " \tComposer\r");
  std::snprintf(document->docString2, sizeof document->docString2, "%s", std::string(63, 'm').c_str());
  // A leftover from an earlier use of the entry, which filling must reset to 0.
  entry.reservedValue = 7;
  FillPlayListEntryFromDocument(document, &entry);
  EXPECT_EQ(1, entry.available);
  EXPECT_EQ(std::string(124, 't') + "...", entry.title);
  EXPECT_STREQ("Composer", entry.composer);
  EXPECT_STREQ("", entry.remarks);
  EXPECT_EQ(std::string(63, 'm'), entry.mailAddress);
  EXPECT_EQ(0, entry.hasLyrics);
  EXPECT_EQ(0u, entry.reservedValue);
  ScoreHandle score = document->currentScore;
  // The entry keeps whole seconds: the played time is divided by 1000 and the fraction dropped.
  // The check that follows rules out that both sides agree merely by being 0.
  EXPECT_EQ(static_cast<int32_t>(PositionToTime(score, GetPlayedLength(score), true) / 1000), entry.duration);
  EXPECT_GT(entry.duration, 0);
}

}  // namespace
