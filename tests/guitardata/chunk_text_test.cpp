#include "chunk_text.h"

#include <gtest/gtest.h>

#include <cstdint>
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

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string FieldBytes(const std::string& name, uint8_t type, uint32_t count, const std::string& data) {
  return name + std::string(1, '\0') + static_cast<char>(type) + Be32(count) + Be32(static_cast<uint32_t>(data.size())) +
         data;
}
std::string ChunkBytes(const std::string& tag, uint32_t number, const std::string& body) {
  return "\xff" + tag + Be32(number) + Be32(static_cast<uint32_t>(body.size())) + body;
}

TEST(ChunkText, EveryFileTheDumpAcceptsCompilesToTheSameBytes) {
  std::string deep = FieldBytes("x", 1, 1, "\x07");
  for (int level = 0; level < 64; ++level) deep = ChunkBytes("DEEP", static_cast<uint32_t>(level), deep);
  const struct {
    const char* name;
    std::string bytes;
  } kFiles[] = {
      {"subnormal float", std::string("v\0\x04\0\0\0\x01\0\0\0\x04\0\0\x83\x00", 15)},
      {"type code 255", std::string("g\0\xff\0\0\0\xae\0\0\0\0", 11)},
      {"largest chunk number", std::string("\xffMIC_\xff\xff\xff\xff\0\0\0\0", 13)},
      {"name that reads as a comment", FieldBytes("#", 0, 4289790272u, "")},
      {"name that starts a comment", FieldBytes("#name", 1, 1, "\x01")},
      {"name that opens a quote", FieldBytes("\"a", 3, 1, Be32(7))},
      {"name of one quote", FieldBytes("\"", 0, 1, std::string("t\0", 2))},
      {"quote and backslash in a name", FieldBytes("a\"\\#", 2, 1, "\x80\x00")},
      {"tag that reads as a comment", ChunkBytes("#TAG", 0, FieldBytes("#", 4, 1, Be32(0x3f800000)))},
      {"tag in quotes", ChunkBytes("\"AB\"", 3, "")},
      {"tag of backslashes", ChunkBytes("\\\\\\\\", 1, "")},
      {"empty raw field", FieldBytes("r", 9, 5, "")},
      {"text with every kind of byte", FieldBytes("t", 0, 1, std::string("#\"\\\x01\x7f\xff\0", 7))},
      {"negative zero", FieldBytes("z", 4, 1, Be32(0x80000000u))},
      {"64 nested chunks", deep},
  };
  for (const auto& file : kFiles) {
    std::string text, error, again;
    ASSERT_TRUE(DumpChunkBytes(file.bytes, text, error)) << file.name << ": " << error;
    ASSERT_TRUE(CompileChunkText(text, again, error)) << file.name << ":\n" << text << error;
    EXPECT_EQ(again, file.bytes) << file.name << ":\n" << text;
  }
  // One level deeper is refused.
  std::string text, error;
  EXPECT_FALSE(DumpChunkBytes(ChunkBytes("DEEP", 64, deep), text, error));
  EXPECT_NE(error.find("nested deeper than 64"), std::string::npos) << error;
}

}  // namespace
}  // namespace guitardata
