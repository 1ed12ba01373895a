/*
 * Checks how a file is matched to a reader and what that reader then does with it. The first tests
 * work on names and leading bytes alone. The rest write real files to a temporary folder, look up
 * the reader with the same bytes, open the shared file stream, import into a fresh document, close
 * the stream and dispose the document. Successful imports are judged by their staff count, refused
 * ones by the exact error text and by a document left without a score.
 */
#include "import/document_readers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/engine_layers.h"
#include "import/module_bytes.h"
#include "import/modules/module_import.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so the size is the text's own length. A
// literal with a zero byte inside would be cut there on its way into the string.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A MOD module's mark sits at 1080.
Bytes WithModMark() {
  // 1084 is 1080 plus the four bytes of the mark, the shortest buffer that holds it whole.
  Bytes head(1084, 0);
  std::memcpy(head.data() + 1080, "M.K.", 4);
  return head;
}

// An S3M header is known by "SCRM" in bytes 44 to 47. The type byte at 29 is filled in too, and
// all else stays zero.
Bytes WithS3MMark() {
  Bytes head(64, 0);
  std::memcpy(head.data() + 44, "SCRM", 4);
  head[29] = 16;  // a module
  return head;
}

// Nothing is written to disk here: the lookup gets only a path and the first bytes. The pairs show
// the order of the rules: "<?xml" under score.txt is MusicXML, but under tune.abc the name wins
// and it is ABC. Rows with empty bytes can be settled by the name alone.
TEST(DocumentReaders, TheNameDecidesAndTheFirstBytesOnlyWhenItNamesNoFormat) {
  const struct {
    const char* path;
    Bytes head;
    const char* reader;  // null: none
  } cases[] = {
      {"tune.mus", Text("GAML...."), "native score"},
      {"tune.dat", Text("DOVO...."), "native score"},
      {"tune", Text("GAML...."), "native score"},
      // A native score under another format's name is that format's file.
      {"song.wav", Text("GAML...."), "audio"},
      {"album.mid", Text("DOVO...."), "MIDI"},
      {"TUNE.MID", Text("MThd"), "MIDI"},
      {"song.kar", Bytes{}, "MIDI"},
      {"song.dat", Text("RIFF....RMID"), "MIDI"},
      {"score.mxl", Text("PK"), "MusicXML"},
      {"score.txt", Text("<?xml version=\"1.0\"?>"), "MusicXML"},
      {"noise.mus", Bytes(300, 0x7f), "native score"},
      {"song.bin", WithModMark(), "module"},
      {"song.bin", WithS3MMark(), "module"},
      {"song.s3m", Bytes(10, 0), "module"},
      {"tune.txt", Text("X:1\nT:Tune\nK:G\n"), "ABC"},
      {"tune.abc", Text("<?xml"), "ABC"},
      {"tune.ABC", Bytes(300, 0x7f), "ABC"},
      {"song.bin", Text("OggS"), "audio"},
      {"song.oga", Bytes{}, "audio"},  // the desktop's name for Ogg audio
      {"song.bin", Text("ID3\x03"), "audio"},
      {"song.aiff", Bytes{}, "audio"},
      {"notes.dat", Bytes(300, 0x7f), nullptr},
      {"empty", Bytes{}, nullptr},
      {"album.vta", Text("vta "), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const DocumentReader* reader = FindDocumentReader(c.path, c.head.data(), c.head.size());
    if (!c.reader) {
      // The streamed name is evaluated only if the expectation fails, which is when the reader is
      // not null, so a passing row never dereferences null.
      EXPECT_EQ(nullptr, reader) << reader->name;
      continue;
    }
    ASSERT_NE(nullptr, reader);
    EXPECT_STREQ(c.reader, reader->name);
  }
}

TEST(DocumentReaders, OnlyTheNativeReaderReadsWithoutImporting) {
  // Iterates by reference because the check below compares addresses; a copied entry would never
  // be the native reader.
  for (const DocumentReader& reader : DocumentReaders()) {
    SCOPED_TRACE(reader.name);
    // Both sides must agree for each entry: the native reader has the native format, and no other
    // entry may claim it.
    EXPECT_EQ(&reader == &NativeDocumentReader(), reader.format == DocumentFormat::kNative);
    EXPECT_NE(nullptr, reader.extensions[0]);
    EXPECT_NE(nullptr, reader.Recognises);
  }
}

// Each test gets its own fixture object and so its own temporary folder, while the engine's
// start-up is shared by the whole suite.
class ModuleByName : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartEngineLayers();
  }
  // The module file's staves, read through the table's module reader; -1
  // when the read failed.
  int32_t StavesRead(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_.File(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const DocumentReader* reader = FindDocumentReader(path.c_str(), bytes.data(), bytes.size());
    EXPECT_NE(nullptr, reader);
    // A missing reader is reported above and also ends the call here, before it could be
    // dereferenced. The -1 cannot pass for a staff count in the callers' checks.
    if (!reader || !OpenFileStream(path.c_str(), "rb")) return -1;
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    const DocumentReadRequest request{path.c_str(), name.c_str()};
    const bool ok = reader->Import(request, &document, &result);
    CloseStream();
    // The count has to be read before the document's contents are disposed, since the score goes
    // with them. A failed import is disposed in the same way.
    const int32_t staves = ok && document.currentScore ? (*document.currentScore)->staffCount : -1;
    DisposeDocumentContents(&document);
    return staves;
  }
  TempFolder folder_;
};

// Importing the S3M bytes directly, without the table, gives the staff count to expect. The same
// bytes must then give that count under either extension, which they would not if the name had
// sent them to the MOD import. The MOD bytes need only give at least one staff under both names.
TEST_F(ModuleByName, TheModuleMarkChoosesBeforeTheName) {
  const Bytes s3m = module_test::S3MBytes().Patterns(1).Orders({0}).Note(0, 0, 0, 0x40).Build();
  const Bytes mod = module_test::ModBytes().Cell(0, 0, 0, 1, 428).Build();
  DocumentRecord direct;
  InitDocumentRecord(&direct);
  ASSERT_TRUE(ImportS3MBytes(&direct, s3m.data(), s3m.size(), nullptr));
  const int32_t s3mStaves = (*direct.currentScore)->staffCount;
  DisposeDocumentContents(&direct);
  EXPECT_EQ(s3mStaves, StavesRead("tune.s3m", s3m));
  EXPECT_EQ(s3mStaves, StavesRead("tune.mod", s3m));
  EXPECT_GT(StavesRead("tune.mod", mod), 0);
  EXPECT_GT(StavesRead("tune.s3m", mod), 0);
}

// Tracker formats that are not read go to the module reader by their mark
// or their name and are refused naming the format, whatever the file's name.
TEST_F(ModuleByName, OtherTrackerFormatsAreRefusedByName) {
  Bytes xm = Text("Extended Module: A song");
  // The padding stops at 400 bytes, short of offset 1080, so no MOD mark can be present and only
  // the leading text identifies the format.
  xm.resize(400, 0);
  Bytes it = Text("IMPMA song");
  it.resize(400, 0);
  const struct {
    const char* name;
    // Refers to the buffers declared above instead of copying them for each row.
    const Bytes& bytes;
    const char* format;
  } cases[] = {
      {"song.mod", xm, "XM module"}, {"song.xm", xm, "XM module"}, {"song.bin", xm, "XM module"},
      {"song.it", it, "IT module"},  {"song.mod", it, "IT module"}, {"song.dat", it, "IT module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.format);
    const std::string path = folder_.File(c.name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    const DocumentReader* reader = FindDocumentReader(path.c_str(), c.bytes.data(), c.bytes.size());
    ASSERT_NE(nullptr, reader);
    EXPECT_STREQ("module", reader->name);
    ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    const DocumentReadRequest request{path.c_str(), c.name};
    EXPECT_FALSE(reader->Import(request, &document, &result));
    CloseStream();
    // The row's format starts the sentence, as in "XM module is not read (only MOD and S3M modules
    // are)", even when the file is called song.mod.
    EXPECT_EQ(std::string(c.format) + " is not read (only MOD and S3M modules are)", result.error);
    EXPECT_EQ(nullptr, document.currentScore);
    DisposeDocumentContents(&document);
  }
}

// A file of over 4 GB (sparse: nothing is written past its first bytes) is
// refused by every reader as too large, not taken for the few bytes a
// 32-bit size would see.
TEST_F(ModuleByName, FilesPastFourGigabytesAreRefusedAsTooLarge) {
  const struct {
    const char* name;
    Bytes head;
    const char* kind;
  } cases[] = {
      {"huge.mid", Text("MThd"), "a MIDI file"},
      {"huge.xml", Text("<?xml version=\"1.0\"?><score-partwise>"), "a MusicXML document"},
      {"huge.abc", Text("X:1\nK:C\n"), "ABC text"},
      {"huge.mod", WithModMark(), "a module"},
  };
  // Each row writes a short valid start and then stretches the file. If the file system refuses
  // that size, the skip leaves the whole test, not just the row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File(c.name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.head.data()), c.head.size());
    // 4 GB and 16 bytes: a 32-bit size is 16.
    if (truncate(path.c_str(), (int64_t{1} << 32) + 16) != 0) GTEST_SKIP() << "no sparse file here";
    // The lookup sees only the first bytes and their count, never the file's length, so a reader
    // is still found and the refusal has to come from its import.
    const DocumentReader* reader = FindDocumentReader(path.c_str(), c.head.data(), c.head.size());
    ASSERT_NE(nullptr, reader);
    ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
    DocumentRecord document;
    InitDocumentRecord(&document);
    ImportResult result;
    const DocumentReadRequest request{path.c_str(), c.name};
    EXPECT_FALSE(reader->Import(request, &document, &result));
    CloseStream();
    // For huge.mid this reads "The file is too large to be a MIDI file (4.0 GB; at most 64 MB)";
    // the 16 extra bytes vanish in the rounding.
    EXPECT_EQ(std::string("The file is too large to be ") + c.kind + " (4.0 GB; at most 64 MB)", result.error);
    EXPECT_EQ(nullptr, document.currentScore);
    DisposeDocumentContents(&document);
    std::remove(path.c_str());
  }
}

}  // namespace
