/*
 * Checks a reader that takes words, numbers, quoted strings and hex runs from a current input, and
 * a writer that puts indented keyword lines to a current output; a memory handle or an open file
 * stands behind either. A Begin call selects the source or target and returns the previous one,
 * which the tests put back when done. Each read goes on where the last one stopped, so the order
 * of calls within a test matters, and many checks read one more token to prove the position left
 * behind.
 */
#include "foundation/text/keyword_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

// The handle is sized to the exact byte count with no terminator added, so a reader has to stop at
// the size. The caller disposes of it.
Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// Reads from a memory handle for the life of the object.
class HandleSource {
 public:
  // Remembers the handle that was current, so nested sources unwind correctly when their scopes
  // end in reverse order.
  explicit HandleSource(const std::string& bytes) : handle_(HandleOf(bytes)) {
    previous_ = BeginKeywordHandle(handle_);
  }
  ~HandleSource() {
    // Restored before the disposal, so that the reader's current handle is not one already
    // disposed of.
    BeginKeywordHandle(previous_);
    DisposeHandle(handle_);
  }

 private:
  Handle handle_;
  Handle previous_;
};

// Reads from a real file for the life of the object.
class FileSource {
 public:
  // Opened in binary mode so that line ends and high bytes reach the reader untranslated.
  explicit FileSource(const std::string& bytes) {
    WriteWholeFile(folder_.File("in.txt"), bytes);
    previous_ = BeginKeywordFile(std::fopen(folder_.File("in.txt").c_str(), "rb"));
  }
  ~FileSource() {
    // Both calls run before folder_ is destroyed, since members go only after the destructor's
    // body.
    EndKeywordFile();
    BeginKeywordFile(previous_);
  }

 private:
  TempFolder folder_;
  FILE* previous_;
};

// Reads until ReadToken answers 0. A nonzero answer with an empty buffer does not end the loop;
// that token is just left out. maxLength excludes the terminator, hence the extra byte.
std::vector<std::string> AllTokens(int16_t maxLength = 255) {
  std::vector<std::string> tokens;
  std::vector<char> buffer(static_cast<size_t>(maxLength) + 1);
  while (ReadToken(buffer.data(), maxLength)) {
    if (buffer[0]) tokens.emplace_back(buffer.data());
  }
  return tokens;
}

// There are two expected lists because the sources differ on high bytes: 0xE9 separates tokens in
// a handle but belongs to the word in a file.
struct TokenCase {
  const char* name;
  std::string input;
  std::vector<std::string> fromHandle;
  std::vector<std::string> fromFile;
};

TEST(KeywordReader, TokenCases) {
  // A minus sign is kept at the start of a token and separates inside one, so "5-3" gives 5 and 3.
  const TokenCase cases[] = {
      {"comma splits", "a,b", {"a", "b"}, {"a", "b"}},
      {"sign only first", "-12 5-3", {"-12", "5", "3"}, {"-12", "5", "3"}},
      {"no trailing blank", "abc", {"abc"}, {"abc"}},
      {"blanks and line ends", "\n\t  Key\r\n 12\n", {"Key", "12"}, {"Key", "12"}},
      {"quote starts a token", "\"x\" y", {"\"x", "y"}, {"\"x", "y"}},
      {"punctuation below '.' is lost", "a(b)c#d", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
      {"high byte", "caf\xE9s", {"caf", "s"}, {"caf\xE9s"}},
      {"empty input", "", {}, {}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      HandleSource source(c.input);
      EXPECT_EQ(AllTokens(), c.fromHandle);
    }
    {
      FileSource source(c.input);
      EXPECT_EQ(AllTokens(), c.fromFile);
    }
  }
}

TEST(KeywordReader, EndOfInputAndEmptyTokens) {
  HandleSource source("abc");
  char token[256];
  ASSERT_EQ(ReadToken(token, 255), 1);
  EXPECT_STREQ(token, "abc");
  // The end already shows after the last good token, so a loop must handle its token before
  // testing for the end.
  EXPECT_TRUE(KeywordInputAtEnd());
  EXPECT_EQ(ReadToken(token, 255), 0);
}

// Of the 300 letters, the first read returns indexes 0 to 254 and also consumes index 255. The
// second starts at 256 and returns the remaining 44.
TEST(KeywordReader, OverLongTokenIsSplitAndReported) {
  std::string word;
  for (int i = 0; i < 300; ++i) word += static_cast<char>('a' + i % 26);
  HandleSource source(word);
  char token[256];
  ASSERT_EQ(ReadToken(token, 255), 1);
  EXPECT_EQ(std::string(token), word.substr(0, 255));
  EXPECT_TRUE(KeywordTokenWasCut());
  ASSERT_EQ(ReadToken(token, 255), 1);
  EXPECT_EQ(std::string(token), word.substr(256));  // the 256th letter is lost
  EXPECT_FALSE(KeywordTokenWasCut());
}

TEST(KeywordReader, Numbers) {
  // A word that is no number is still consumed, and so is one too large for 32 bits, which sticks
  // at INT32_MAX. The answer 0 may therefore mean a real zero, a bad word or the end of input.
  HandleSource source("-12 1.5e3 abc 70000 99999999999 7");
  EXPECT_EQ(ReadTokenShort(), -12);
  EXPECT_FLOAT_EQ(ReadTokenFloat(), 1500.0f);
  EXPECT_EQ(ReadTokenInt(), 0);  // not a number
  EXPECT_EQ(ReadTokenInt(), 70000);
  EXPECT_EQ(ReadTokenInt(), INT32_MAX);
  EXPECT_EQ(ReadTokenShort(), 7);
  EXPECT_EQ(ReadTokenInt(), 0);  // the end
}

TEST(KeywordReader, ShortNumbersKeepTheirLow16Bits) {
  HandleSource source("40000 -40000 65536 32767 -32768 x");
  // Unlike the 32-bit read, this one wraps: 40000 - 65536 = -25536, and 65536 becomes 0.
  for (int16_t expected : {-25536, 25536, 0, 32767, -32768, 0}) EXPECT_EQ(ReadTokenShort(), expected);
}

TEST(KeywordReader, QuotedStrings) {
  struct Case {
    const char* name;
    std::string input;
    // Counts the terminator, so 6 leaves room for the five letters of "Grand".
    int32_t size;
    const char* expected;
  } const cases[] = {
      {"whole", "Name \"Grand piano\" next", 64, "Grand piano"},
      {"cut to the buffer", "\"Grand piano\"", 6, "Grand"},
      {"line end inside", "\"a\nb\"", 64, "a\nb"},
      {"unterminated", "\"abc", 64, "abc"},
      {"no quote at all", "abc def", 64, ""},
      {"end of input", "", 64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleSource source(c.input);
    char buffer[64];
    // Old contents make the empty results meaningful: the buffer must be cleared even when no
    // string is found.
    std::strcpy(buffer, "garbage");
    ReadQuotedToken(buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
  }
  // The rest of an over-long string is skipped up to its closing quote.
  HandleSource source("\"Grand piano\" next");
  char buffer[6];
  ReadQuotedToken(buffer, sizeof buffer);
  char token[256];
  ASSERT_EQ(ReadToken(token, 255), 1);
  EXPECT_STREQ(token, "next");
}

TEST(KeywordReader, HexRuns) {
  // A line end is passed over between pairs, but a blank takes a digit's place: in "<0A 1B>" the
  // second pair is the blank and the 1, giving 01, and the B left before the bracket adds nothing.
  struct Case {
    const char* name;
    std::string input;
    std::vector<uint8_t> expected;
    const char* after;  // the next token, or null
  } const cases[] = {
      {"pairs across a line end", "<0A1B\n2C> tail", {0x0A, 0x1B, 0x2C}, nullptr},
      {"blank is a pair character", "<0A 1B>", {0x0A, 0x01, 0x00, 0x00}, nullptr},
      {"stops at the count", "<0102030405> tail", {0x01, 0x02}, "030405>"},
      {"not hex", "<ZZ01>", {0x00, 0x01}, nullptr},
      {"no run", "abc", {0x00, 0x00}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleSource source(c.input);
    // The 0xEE filling shows that places the run does not reach are set to 0 and not left alone.
    std::vector<uint8_t> out(c.expected.size(), 0xEE);
    ReadHexToken(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out, c.expected);
    if (c.after) {
      char token[256];
      ASSERT_EQ(ReadToken(token, 255), 1);
      EXPECT_STREQ(token, c.after);
    }
  }
  // The closing bracket stays unread after a run read to its count.
  HandleSource source("<0A1B\n2C>");
  uint8_t out[3];
  ReadHexToken(out, 3);
  EXPECT_EQ(GetKeywordChar(), '>');
}

TEST(KeywordReader, SkipAndBlocks) {
  HandleSource source("junk DebutParamVoix Speed 12 Name \"Ann\" Unknown FinParamVoix after");
  std::vector<std::string> skipped;
  static std::vector<std::string>* gSkipped;
  // The lambda captures nothing and is handed only the token, so it reaches the local list through
  // this static pointer, which must be set again on each run.
  gSkipped = &skipped;
  ASSERT_EQ(SkipToKeyword("DebutParamVoix", [](const char* t) {
              gSkipped->emplace_back(t);
              return true;
            }),
            1);
  EXPECT_EQ(skipped, std::vector<std::string>{"junk"});

  struct Voice {
    int16_t speed = 0;
    char name[32] = {};
    std::vector<std::string> unknown;
  } voice;
  // The handler reads a keyword's value itself: after "Speed" it consumes 12, so the next keyword
  // is "Name". The closing word ends the block without being passed to the handler.
  ASSERT_EQ(ReadKeywordBlock("FinParamVoix",
                             [](const char* keyword, void* context) {
                               auto* v = static_cast<Voice*>(context);
                               if (std::strcmp(keyword, "Speed") == 0) v->speed = ReadTokenShort();
                               else if (std::strcmp(keyword, "Name") == 0) ReadQuotedToken(v->name, sizeof v->name);
                               else v->unknown.emplace_back(keyword);
                               return true;
                             },
                             &voice),
            1);
  EXPECT_EQ(voice.speed, 12);
  EXPECT_STREQ(voice.name, "Ann");
  EXPECT_EQ(voice.unknown, std::vector<std::string>{"Unknown"});
  // The search runs past "after" to the end of the input, and 0 reports that the word was not
  // found.
  EXPECT_EQ(SkipToKeyword("Missing", nullptr), 0);
}

TEST(KeywordReader, AHandlerAnsweringFalseStopsTheBlock) {
  HandleSource source("Begin One Two Stop Three End Four");
  static std::vector<std::string>* gSeen;
  std::vector<std::string> seen;
  gSeen = &seen;
  auto handler = [](const char* keyword, void*) {
    gSeen->emplace_back(keyword);
    return std::strcmp(keyword, "Stop") != 0;
  };
  // The refused word itself has been handed over, so "Stop" is in the list, and 0 sets this result
  // apart from a block that reached its closing word.
  EXPECT_EQ(ReadKeywordBlock("End", handler, nullptr), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Begin", "One", "Two", "Stop"}));
  char token[256];
  ASSERT_EQ(ReadToken(token, 255), 1);
  EXPECT_STREQ(token, "Three");  // nothing read past the refusal
  // The same for a skip callback.
  seen.clear();
  // "End" is the next word and is refused at once, so the search fails although "Four" comes right
  // after it.
  EXPECT_EQ(SkipToKeyword("Four", [](const char* t) {
              gSeen->emplace_back(t);
              return false;
            }),
            0);
  EXPECT_EQ(seen, std::vector<std::string>{"End"});
  ASSERT_EQ(ReadToken(token, 255), 1);
  EXPECT_STREQ(token, "Four");
}

TEST(KeywordWriter, ExactOutputIntoAHandle) {
  Handle out = NewHandleTagged(0, MakeTag("test"));
  Handle previous = BeginKeywordHandle(out);
  // LineIn writes at the current depth and then goes one deeper, while LineOut comes back first
  // and then writes. "Inner" and "EndInner" thus both stand at depth 1, with "Big" at 2 between
  // them. The line break goes before each line, not after it.
  EXPECT_EQ(PutKeywordLineIn("Begin"), 1);
  EXPECT_EQ(PutKeywordShort("Size", 12), 1);
  EXPECT_EQ(PutKeywordLineIn("Inner"), 1);
  EXPECT_EQ(PutKeywordLong("Big", -70000), 1);
  EXPECT_EQ(PutKeywordLineOut("EndInner"), 1);
  EXPECT_EQ(PutKeywordLineOut("End"), 1);
  EXPECT_EQ(PutKeywordLineOut("Extra"), 1);  // never below depth 0
  // Adds no bytes at all: the expected text still ends with "Extra" and its blank.
  EXPECT_EQ(PutKeywordToken(""), 1);
  BeginKeywordHandle(previous);
  const std::string text(*out, static_cast<size_t>(GetHandleSize(out)));
  EXPECT_EQ(text,
            "\nBegin \n\t Size 12 \n\t Inner \n\t \t Big -70000 \n\t EndInner \nEnd \nExtra ");
  DisposeHandle(out);
}

TEST(KeywordWriter, FileRoundTripAndRefusedWrite) {
  TempFolder folder;
  // Only this first call's result is kept, since it names the file that was current before the
  // test; the last line restores it.
  FILE* previous = BeginKeywordFile(std::fopen(folder.File("out.cfg").c_str(), "wb"));
  PutKeywordLineIn("DebugCfgDigit");
  PutKeywordShort("SampleRate", 22050);
  PutKeywordLong("Stereo", 1);
  PutKeywordLineOut("FinCfgDigit");
  // The file must be ended before it is read back, or buffered output might not be in it yet.
  EndKeywordFile();
  EXPECT_EQ(ReadWholeFile(folder.File("out.cfg")),
            "\nDebugCfgDigit \n\t SampleRate 22050 \n\t Stereo 1 \nFinCfgDigit ");

  BeginKeywordFile(std::fopen(folder.File("out.cfg").c_str(), "rb"));
  ASSERT_EQ(SkipToKeyword("SampleRate", nullptr), 1);
  EXPECT_EQ(ReadTokenInt(), 22050);
  EndKeywordFile();

  // A file opened for reading refuses writes.
  BeginKeywordFile(std::fopen(folder.File("out.cfg").c_str(), "rb"));
  EXPECT_EQ(PutKeywordLine("x"), 0);
  EndKeywordFile();
  BeginKeywordFile(previous);
}

}  // namespace
