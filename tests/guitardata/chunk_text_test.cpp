#include "chunk_text.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/memory/memory.h"
#include "support/handle_bytes.h"
#include "synth/strings/tagged_chunks.h"

namespace guitardata {
namespace {

// The canonical form, as the dump writes it.
const char kInstrument[] =
    "chunk INST 0\n"
    "  text physicalCurrentPanel \"Strings \\\"A\\\" \\\\ \\x01\"\n"
    "  chunk IPHY 0\n"
    "    chunk BODY 0\n"
    "      byte isSimplifiedBody 1\n"
    "      text name \"nylon\"\n"
    "      long apertureType -2\n"
    "      float volume 0.8\n"
    "      float sympathyDetune 1.0000001\n"
    "      chunk SPEC 0\n"
    "        long IRSpectrumsize 3\n"
    "        float IRSpectrum 0 1e-06 33554432\n"
    "      end\n"
    "      short nbeq -1\n"
    "      float equalizer\n"
    "    end\n"
    "    chunk MIC_ 7\n"
    "    end\n"
    "  end\n"
    "  raw odd 4 9 3f800000\n"
    "  raw unended 0 1 6162\n"
    "  raw nan 4 1 7fc00001\n"
    "end\n";

TEST(ChunkText, TextToFileToTextIsTheSameText) {
  std::string bytes, text, error;
  ASSERT_TRUE(CompileChunkText(kInstrument, bytes, error)) << error;
  ASSERT_TRUE(DumpChunkBytes(bytes, text, error)) << error;
  EXPECT_EQ(text, kInstrument);
  // And the file is the same file again.
  std::string again;
  ASSERT_TRUE(CompileChunkText(text, again, error)) << error;
  EXPECT_EQ(again, bytes);
}

TEST(ChunkText, TheCompiledFileReadsThroughTheSynthesizersLookups) {
  std::string bytes, error;
  ASSERT_TRUE(CompileChunkText("# a comment\n\nchunk IPHY 0\n chunk STGS 0\n  short nbStrings 6\n"
                               "  chunk STRG 5\n   float frets 0.9438743 0.8908987\n   text x \"\"\n  end\n end\nend\n",
                               bytes, error))
      << error;
  Handle file = HandleWith(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const int32_t iphy = FindChunk(file, 0, "IPHY", 0);
  const int32_t stgs = FindChunk(file, iphy, "STGS", 0);
  int16_t strings = 0;
  ReadChunkField(file, stgs, "nbStrings", kChunkShort, 1, &strings, sizeof strings);
  EXPECT_EQ(strings, 6);
  const int32_t strg = FindChunk(file, stgs, "STRG", 5);
  ASSERT_GT(strg, 0);
  float frets[2] = {};
  EXPECT_EQ(ReadChunkField(file, strg, "frets", kChunkFloat, 2, frets, sizeof frets), 2);
  EXPECT_EQ(frets[1], 0.8908987f);
  DisposeHandle(file);
}

TEST(ChunkText, FaultsInTheTextNameTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case kCases[] = {
      {"chunk BODY 0\n", "not closed"},
      {"end\n", "line 1: \"end\" without"},
      {"chunk BOD 0\nend\n", "line 1: a chunk is"},
      {"chunk BODY -1\nend\n", "line 1: a chunk is"},
      {"\nbyte b 256\n", "line 2: not a byte: 256"},
      {"short s 70000\n", "not a short"},
      {"long l 1.5\n", "not a long"},
      {"float f x\n", "not a float"},
      {"float f 1e40\n", "not a float"},
      {"text t unquoted\n", "a text field is"},
      {"text t \"open\n", "closing quote"},
      {"text t \"\\q\"\n", "unknown escape"},
      {"text t \"a\\x00b\"\n", "no zero byte"},
      {"word w 1\n", "unknown line \"word\""},
      {"float\n", "needs its type and a name"},
      {"raw r 4 1 abc\n", "odd number"},
      {"raw r 4 1 zz\n", "not a hex digit"},
  };
  for (const Case& c : kCases) {
    std::string bytes, error;
    EXPECT_FALSE(CompileChunkText(c.text, bytes, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(ChunkText, DamagedFilesAreRefusedWithTheirOffset) {
  std::string good, error;
  ASSERT_TRUE(CompileChunkText("chunk BODY 0\n  float volume 1\nend\n", good, error));
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string longChunk = good;
  longChunk[12] = static_cast<char>(longChunk[12] + 1);
  std::string longField = good;
  longField[13 + 7 + 1 + 4 + 3] = 9;
  std::string field;
  ASSERT_TRUE(CompileChunkText("float volume 1\n", field, error));
  std::string badTag = good;
  badTag[2] = ' ';
  const Case kCases[] = {
      {"chunk length", longChunk, "chunk length runs past its parent at offset 0"},
      {"field length", longField, "field length runs past its chunk at offset 13"},
      {"cut header", good.substr(0, 7), "chunk header cut short"},
      {"cut name", field.substr(0, 3), "field name without its end at offset 0"},
      {"cut field header", field.substr(0, 10), "field header cut short at offset 0"},
      {"tag with a blank", badTag, "chunk tag that is no text"},
  };
  for (const Case& c : kCases) {
    std::string text;
    EXPECT_FALSE(DumpChunkBytes(c.bytes, text, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << " gave: " << error;
  }
  std::string text;
  EXPECT_TRUE(DumpChunkBytes("", text, error));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace guitardata
