/*
 * Exercises the byte stream that score data is read from and written to: length-prefixed strings,
 * text conversion for old file versions, big-endian numbers, and streams over a handle or a file
 * with optional LZW coding. The stream functions take no stream argument but act on one current
 * stream, set up by OpenFileStream or by a handle stream. A handle stream can be opened on top of
 * a file stream, and ending it brings the file stream back with its coding state. Several tests
 * write and then read back, so the two directions have to change together.
 */
#include "score/native/score_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "score/score_resolution.h"
#include "score/read_bytes_stream.h"
#include "support/handle_bytes.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// CurrentFileVersion is global and some tests lower it, so SetUp sets it afresh. TearDown closes
// the stream even if the test has done so, because an ASSERT that returns early would otherwise
// leave a file open for the next test.
class ScoreStream : public ::testing::Test {
 protected:
  void SetUp() override { CurrentFileVersion = 2404; }
  void TearDown() override { CloseStream(); }
  TempFolder folder;
};

// Builds the stored form of a string. Lengths below 255 take one byte; longer ones take the marker
// 255 and two bytes, high byte first, so 300 becomes 255, 0x01, 0x2C.
Bytes PString(const std::string& text) {
  Bytes b;
  if (text.size() < 255) {
    b.push_back(static_cast<uint8_t>(text.size()));
  } else {
    b = {255, static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())};
  }
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

TEST_F(ScoreStream, LongStringIsCutAndTheStreamStaysInStep) {
  Bytes bytes = PString(std::string(300, 'x'));
  bytes.push_back(0x12);
  bytes.push_back(0x34);
  ReadBytesStream in(bytes);
  // Holds 255 characters and the terminator, so 45 of the 300 are dropped. They still have to be
  // consumed, or the next number read would be two x's instead of 0x1234.
  char buffer[256];
  ASSERT_TRUE(ReadPString(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
  EXPECT_EQ(ReadInt16BE(), 0x1234);
  EXPECT_FALSE(StreamReadPastEnd());
}

TEST_F(ScoreStream, EscapedAndNegativeLengths) {
  {
    ReadBytesStream in({255, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o', '!'});
    char buffer[64];
    ASSERT_TRUE(ReadPString(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(StreamGetByte(), '!');
  }
  {
    // 0x8000 as a signed 16-bit length is -32768. The three length bytes are consumed, the buffer
    // is emptied and the text stays unread.
    ReadBytesStream in({255, 0x80, 0x00, 'a', 'b'});
    char buffer[64] = "old";
    EXPECT_FALSE(ReadPString(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(StreamGetByte(), 'a');  // not advanced past the text
  }
  {
    ReadBytesStream in({});
    char buffer[8] = "old";
    EXPECT_FALSE(ReadPString(buffer, sizeof buffer));  // at the end: the length reads as -1
    EXPECT_TRUE(StreamReadPastEnd());
  }
}

TEST_F(ScoreStream, OldFilesDropControlBytesAndConvertFromMacRoman) {
  const Bytes bytes = {3, 'A', 0x03, 'B'};
  struct Case { uint16_t version; std::string expected; };
  // Control byte 0x03 is dropped at version 2335 and kept at 2336. The literal is split because a
  // hex escape takes in all hex digits that follow, and B is one.
  for (const Case& c : {Case{2335, "AB"}, Case{2336, "A\x03" "B"}}) {
    SCOPED_TRACE(c.version);
    CurrentFileVersion = c.version;
    ReadBytesStream in(bytes);
    char buffer[16];
    ASSERT_TRUE(ReadTextString(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), c.expected);
  }
  CurrentFileVersion = 2300;
  {
    ReadBytesStream in({4, 'c', 'a', 'f', 0x8E});  // 0x8E is e acute in Mac Roman
    char buffer[16];
    ASSERT_TRUE(ReadTextString(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
  }
  {
    // Cut to the buffer at a character boundary, never inside one.
    ReadBytesStream in({4, 'c', 'a', 'f', 0x8E});
    // Room for four bytes and the terminator. The first three letters take three and the converted
    // one takes two, 0xC3 0xA9, so it is left out whole.
    char buffer[5];
    ASSERT_TRUE(ReadTextString(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "caf");
  }
}

struct HostLog {
  std::vector<std::string> charsetLists;
  FontNotFoundProc hook = nullptr;
};
// The host functions below are lambdas without captures, so they can reach the test's log only
// through a global.
HostLog* gHostLog = nullptr;

TEST_F(ScoreStream, StyledStringsAreNormalisedAt72Dpi) {
  HostLog log;
  gHostLog = &log;
  ScopedScoreStreamHost host({
      .ParseCharsetList = [](const char* text, int16_t flag) {
        gHostLog->charsetLists.push_back(std::to_string(flag) + ":" + text);
      },
      .SetFontNotFoundHook = [](FontNotFoundProc hook) { gHostLog->hook = hook; },
      .NormalizeStyledString = [](const char* text, char* out, int32_t capacity) -> bool {
        // The test sets 300 before reading, so the reader has to switch to 72 for this call and
        // restore 300 afterwards.
        EXPECT_EQ(GetResolution(), 72);
        // The reader must install its hook before it asks for normalising, and take it away again
        // later, as the check for a null hook shows.
        if (!gHostLog->hook) return false;
        char times[] = "Times";
        char none[] = "";
        // Plays a host that misses two fonts. The reader's hook turns a name with a replacement
        // into "Palatino=>Times" and one with an empty replacement into "Zapf" alone, and it
        // passes the last argument on as the charset flag, 1 and then 0.
        gHostLog->hook("Palatino", times, 1, 1);
        gHostLog->hook("Zapf", none, 1, 0);
        // text + 2 skips the leading 0x01 and the A, so only the remaining three bytes are carried
        // over behind the new start.
        snprintf(out, static_cast<size_t>(capacity), "\x01N%s", text + 2);
        return true;
      },
  });
  SetResolution(300);
  ReadBytesStream in({5, 0x01, 'A', '3', 0x02, 'x'});
  char buffer[64];
  ASSERT_TRUE(ReadTextString(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "\x01N3\x02x");
  EXPECT_EQ(GetResolution(), 300);
  SetResolution(72);
  EXPECT_EQ(log.hook, nullptr);
  EXPECT_EQ(log.charsetLists, (std::vector<std::string>{"1:Palatino=>Times", "0:Zapf"}));
  gHostLog = nullptr;
}

TEST_F(ScoreStream, TypedValuesRoundTripBigEndian) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  ASSERT_TRUE(BeginHandleStreamWrite(h));
  WriteInt16BE(-2);
  WriteInt32BE(0x01020304);
  WriteFloatBE(1.5f);
  const Rect r = {.top = 20, .left = 10, .bottom = 40, .right = 30};
  WriteRect16(&r);
  WritePString("short");
  // 700 is too long for a one-byte length, so this string takes the escaped form through both the
  // writer and the reader.
  WritePString(std::string(700, 'L').c_str());
  const int32_t length = EndMemoryStream();
  // The rectangle goes out as left, top, right, bottom, not in the order the initialiser above
  // names them. 0x3FC00000 is 1.5f, and the closing 5 is the length byte of "short".
  const Bytes expectedStart = {0xFF, 0xFE, 1, 2, 3, 4, 0x3F, 0xC0, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 5};
  ASSERT_EQ(GetHandleSize(h), length);
  EXPECT_EQ(Bytes(*h, *h + expectedStart.size()), expectedStart);

  ASSERT_TRUE(BeginHandleStreamRead(h));
  EXPECT_EQ(ReadInt16BE(), -2);
  EXPECT_EQ(ReadUInt32BE(), 0x01020304u);
  EXPECT_EQ(ReadFloatBE(), 1.5f);
  Rect back = {};
  ReadRect16(&back);
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.right, 30);
  EXPECT_EQ(back.bottom, 40);
  char text[1024];
  ASSERT_TRUE(ReadPString(text, sizeof text));
  EXPECT_STREQ(text, "short");
  ASSERT_TRUE(ReadPString(text, sizeof text));
  EXPECT_EQ(std::string(text), std::string(700, 'L'));
  EXPECT_TRUE(StreamAtEnd());
  PopStreamState();
  DisposeHandle(h);

  // Rect32 has the same order with 32-bit numbers; 0xFFFFFFFD shows that the sign survives, as -3.
  ReadBytesStream in({0, 0, 0, 1, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 4});
  Rect32 r32 = {};
  ReadRect32(&r32);
  EXPECT_EQ(r32.left, 1);
  EXPECT_EQ(r32.top, 2);
  EXPECT_EQ(r32.right, -3);
  EXPECT_EQ(r32.bottom, 4);
}

TEST_F(ScoreStream, HandleStreamGrowsInStepsAndIsTrimmed) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  ASSERT_TRUE(BeginHandleStreamWrite(h));
  for (int i = 0; i < 40000; ++i) ASSERT_TRUE(StreamPutByte(static_cast<uint8_t>(i)));
  // The handle grows by 32768 bytes at a time, so 40000 bytes need two steps. Until
  // EndMemoryStream cuts it down to the written length, its size doesn't tell how much was
  // written.
  EXPECT_EQ(GetHandleSize(h), 65536);
  EXPECT_EQ(EndMemoryStream(), 40000);
  EXPECT_EQ(GetHandleSize(h), 40000);
  EXPECT_EQ(StreamGetByte(), -1);  // no stream any more
  EXPECT_EQ(StreamGetByte(), -1);
  DisposeHandle(h);
}

TEST_F(ScoreStream, AHandleThatCannotGrowFailsTheWrite) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  ASSERT_TRUE(BeginHandleStreamWrite(h));
  // Fills the first step exactly, so the next byte can't be stored without growing the handle.
  for (int i = 0; i < 32768; ++i) ASSERT_TRUE(StreamPutByte(1));
  FailNextAllocationsForTesting(2);
  EXPECT_FALSE(StreamPutByte(2));
  FailNextAllocationsForTesting(0);
  EXPECT_TRUE(StreamWriteFailed());
  // A failed growth costs only the new byte: the handle keeps its size, and the stream can still
  // be ended with the 32768 bytes it took.
  EXPECT_EQ(GetHandleSize(h), 32768);
  EXPECT_EQ(EndMemoryStream(), 32768);
  DisposeHandle(h);
}

TEST_F(ScoreStream, AWriteAfterAPositionPastTheEndStaysInTheHandle) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  ASSERT_TRUE(BeginHandleStreamWrite(h));
  ASSERT_TRUE(StreamPutByte(1));
  // One more step would bring the handle to 65536, still short of this position, so growth has to
  // follow the position: at least 100002 after two more bytes.
  SetStreamPosition(100000);
  ASSERT_TRUE(StreamPutByte(7));
  ASSERT_TRUE(StreamPutByte(8));
  EXPECT_GE(GetHandleSize(h), 100002);
  EXPECT_EQ(EndMemoryStream(), 100002);
  EXPECT_EQ((*h)[0], 1);
  EXPECT_EQ((*h)[100000], 7);
  EXPECT_EQ((*h)[100001], 8);
  DisposeHandle(h);
}

TEST_F(ScoreStream, EndedHandleStreamGivesMinusOneEveryTime) {
  ReadBytesStream in({7});
  EXPECT_EQ(StreamGetByte(), 7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StreamGetByte(), -1);
  EXPECT_TRUE(StreamAtEnd());
  EXPECT_TRUE(StreamReadPastEnd());
  uint8_t past[3];
  StreamReadBytes(past, 3);
  // A block read past the end fills the buffer with 0xFF, the low byte of the -1 that
  // StreamGetByte gives.
  EXPECT_EQ(Bytes(past, past + 3), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_F(ScoreStream, LzwCodesTheFourLettersExactly) {
  const std::string path = folder.File("aaaa.bin");
  ASSERT_TRUE(OpenFileStream(path.c_str(), "wb"));
  EXPECT_FALSE(IsStreamLzwOn());
  // SetStreamLzw returns the former setting, so a caller can switch coding for a while and then
  // restore it.
  EXPECT_FALSE(SetStreamLzw(true));
  EXPECT_TRUE(IsStreamLzwOn());
  StreamWriteBytes("AAAA", 4);
  EXPECT_TRUE(SetStreamLzw(false));
  CloseStream();
  // Read as 9-bit codes from the top bit, the bytes are 65, 256 and 65, followed by five zero bits
  // to fill the last byte. 65 is A and 256 is the first new table entry, AA, which makes four
  // letters.
  EXPECT_EQ(ReadWholeFile(path), std::string("\x20\xC0\x08\x20", 4));
}

TEST_F(ScoreStream, AFileOpenedForUpdateIsWritten) {
  const std::string path = folder.File("update.bin");
  for (const char* mode : {"r+", "rb+", "r+b"}) {
    SCOPED_TRACE(mode);
    // Opening for update overwrites without shortening the file. The old text is as long as the
    // four coded bytes, so nothing of it is left behind them.
    WriteWholeFile(path, "old!");
    ASSERT_TRUE(OpenFileStream(path.c_str(), mode));
    SetStreamLzw(true);  // the encoder, not the decoder
    StreamWriteBytes("AAAA", 4);
    SetStreamLzw(false);
    CloseStream();
    EXPECT_EQ(ReadWholeFile(path), std::string("\x20\xC0\x08\x20", 4));
  }
}

TEST_F(ScoreStream, ReservedSpaceZerosAndSkips) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  ASSERT_TRUE(BeginHandleStreamWrite(h));
  ASSERT_TRUE(StreamPutByte('a'));
  EXPECT_EQ(GetHandleSize(h), 32768);
  ReserveStreamSpace(32766);  // 1 + 32766 stays below the limit
  EXPECT_EQ(GetHandleSize(h), 32768);
  ReserveStreamSpace(32767);  // reaches it: room for the bytes and one step more
  EXPECT_EQ(GetHandleSize(h), 1 + 32767 + 32768);
  // Reserving made room but moved neither the position nor the length, so the zeros land at
  // offsets 1 to 3 and the b at 4, five bytes in all.
  StreamWriteZeros(3);
  ASSERT_TRUE(StreamPutByte('b'));
  EXPECT_EQ(GetHandleSize(h), 1 + 32767 + 32768);
  EXPECT_EQ(EndMemoryStream(), 5);
  EXPECT_EQ(std::string(*h, 5), std::string("a\0\0\0b", 5));
  DisposeHandle(h);

  ReadBytesStream in({1, 2, 3, 4, 5, 6});
  StreamSkipBytes(2);
  EXPECT_EQ(StreamGetByte(), 3);
  StreamSkipBytes(0);
  EXPECT_EQ(StreamGetByte(), 4);
  StreamSkipBytes(10);  // stops at the end
  EXPECT_EQ(StreamGetByte(), -1);
}

// Writes: raw "HDR", coded part 1, raw "RAW!", coded part 2, raw "END".
void WriteMixedFile(const std::string& path, const std::string& part1, const std::string& part2) {
  ASSERT_TRUE(OpenFileStream(path.c_str(), "wb"));
  StreamWriteBytes("HDR", 3);
  SetStreamLzw(true);
  WritePString(part1.c_str());
  WriteInt32BE(123456789);
  // Switching off ends the code sequence and fills up its last byte, so the raw bytes that follow
  // start on a byte boundary.
  SetStreamLzw(false);
  StreamWriteBytes("RAW!", 4);
  SetStreamLzw(true);
  WritePString(part2.c_str());
  WriteInt16BE(-7);
  CloseStream();  // ends the coder too
  // Append mode keeps what is there, so END sits directly behind the second coded part, where the
  // reader has to find it.
  ASSERT_TRUE(OpenFileStream(path.c_str(), "ab"));
  StreamWriteBytes("END", 3);
  EXPECT_FALSE(StreamWriteFailed());
  CloseStream();
}

TEST_F(ScoreStream, SwitchingLzwOffAndOnResumesAtTheRightByte) {
  const std::string path = folder.File("mixed.bin");
  std::string part1, part2;
  // Each round adds at least 8 characters, 3200 or more in all, so the resize to 3000 cuts the
  // text and never pads it with zero bytes, which would end the C string early.
  for (int i = 0; i < 400; ++i) part1 += "staff " + std::to_string(i % 13) + ";";
  part1.resize(3000);
  for (int i = 0; i < 90; ++i) part2 += "note";
  WriteMixedFile(path, part1, part2);

  ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
  char head[3];
  StreamReadBytes(head, 3);
  EXPECT_EQ(std::string(head, 3), "HDR");
  SetStreamLzw(true);
  std::vector<char> text(4000);
  ASSERT_TRUE(ReadPString(text.data(), 4000));
  EXPECT_EQ(std::string(text.data()), part1);
  EXPECT_EQ(ReadInt32BE(), 123456789);
  // Switching off must leave the file at the first byte after the coded part, even if the decoder
  // has fetched more than it used; otherwise the raw bytes would come out shifted.
  SetStreamLzw(false);
  char raw[4];
  StreamReadBytes(raw, 4);
  EXPECT_EQ(std::string(raw, 4), "RAW!");

  // A handle stream in between leaves the file stream as it was.
  const int32_t position = GetStreamPosition();
  SetStreamLzw(true);
  {
    ReadBytesStream in({1, 2});
    // A new handle stream starts without LZW, whatever the stream beneath it uses. When the block
    // ends, the file stream is back with its decoder on.
    EXPECT_FALSE(IsStreamLzwOn());
    EXPECT_EQ(ReadInt16BE(), 0x0102);
  }
  EXPECT_TRUE(IsStreamLzwOn());
  // The position was taken before the decoder went on, so neither that switch nor the visit to the
  // handle stream may move it.
  EXPECT_EQ(GetStreamPosition(), position);
  ASSERT_TRUE(ReadPString(text.data(), 4000));
  EXPECT_EQ(std::string(text.data()), part2);
  EXPECT_EQ(ReadInt16BE(), -7);
  SetStreamLzw(false);
  char tail[3];
  StreamReadBytes(tail, 3);
  EXPECT_EQ(std::string(tail, 3), "END");
  // Reading right up to the last byte doesn't count as reading past the end; only the attempt
  // below gets -1.
  EXPECT_FALSE(StreamReadPastEnd());
  EXPECT_FALSE(StreamDataCorrupt());
  EXPECT_EQ(StreamGetByte(), -1);
  CloseStream();
}

TEST_F(ScoreStream, UnderLzwTheEndIsWhenTheDecoderHasNothingLeft) {
  const std::string path = folder.File("run.bin");
  ASSERT_TRUE(OpenFileStream(path.c_str(), "wb"));
  SetStreamLzw(true);
  for (int i = 0; i < 5000; ++i) StreamPutByte('z');
  CloseStream();
  // A run of one letter is coded in phrases of 1, 2, 3 and so on letters. 99 of them cover 4950,
  // so about 100 codes of 9 bits, some 113 bytes, are enough for 5000.
  ASSERT_LT(ReadWholeFile(path).size(), 200u);

  ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
  SetStreamLzw(true);
  for (int i = 0; i < 4999; ++i) ASSERT_EQ(StreamGetByte(), 'z');
  EXPECT_FALSE(StreamAtEnd());  // the raw file is used up, one decoded byte is left
  EXPECT_EQ(StreamGetByte(), 'z');
  EXPECT_TRUE(StreamAtEnd());
  EXPECT_EQ(StreamGetByte(), -1);
  EXPECT_FALSE(StreamDataCorrupt());
  CloseStream();
}

TEST_F(ScoreStream, TruncatedAndCorruptCodedFilesAreDetected) {
  const std::string path = folder.File("cut.bin");
  std::string text;
  // 7919 leaves 15 when divided by 26, so the letters advance by 15 each time, a, p, e, t, and
  // pass through the whole alphabet before repeating.
  for (int i = 0; i < 2000; ++i) text += static_cast<char>('a' + (i * 7919) % 26);
  ASSERT_TRUE(OpenFileStream(path.c_str(), "wb"));
  SetStreamLzw(true);
  WritePString(text.c_str());
  CloseStream();
  const std::string coded = ReadWholeFile(path);

  struct Case { const char* name; std::string bytes; };
  std::string flipped = coded;
  // A first byte of 0xFF makes the first 9-bit code 510 or 511, and the decoder has no entry for
  // it at the start.
  flipped[0] = static_cast<char>(0xFF);  // a first code of 256 or more
  const Case cases[] = {
      {"cut in half", coded.substr(0, coded.size() / 2)},
      {"cut by one byte", coded.substr(0, coded.size() - 1)},
      {"bad first code", flipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(path, c.bytes);
    ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
    SetStreamLzw(true);
    std::vector<char> buffer(4000);
    ReadPString(buffer.data(), 4000);
    // The kind of damage decides which of the two states is reported, so either is accepted; in
    // each case the text must not come out whole.
    EXPECT_TRUE(StreamReadPastEnd() || StreamDataCorrupt());
    EXPECT_NE(std::string(buffer.data()), text);
    CloseStream();
  }
}

TEST_F(ScoreStream, FailedFileWritesStickUntilTheNextOpen) {
  // A device is no file to write a score to.
  EXPECT_FALSE(OpenFileStream("/dev/full", "wb"));
  // A file that may not grow: each write fails (EFBIG, the signal ignored).
  const std::string full = folder.File("full.bin");
  ASSERT_TRUE(OpenFileStream(full.c_str(), "wb"));
  // Without a buffer each write reaches the file at once, so the failure shows in StreamPutByte
  // and not only at the close. setvbuf has to come before other work on the file.
  setvbuf(GetStreamFile(), nullptr, _IONBF, 0);
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write just returns an error.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = was;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  EXPECT_FALSE(StreamPutByte(1));
  EXPECT_TRUE(StreamWriteFailed());
  EXPECT_FALSE(StreamWriteBytes("ab", 2));
  // The limit covers the whole process, so it has to be back before the next file is written.
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, handler);
  CloseStream();
  const std::string path = folder.File("ok.bin");
  ASSERT_TRUE(OpenFileStream(path.c_str(), "wb"));
  EXPECT_FALSE(StreamWriteFailed());
  EXPECT_TRUE(StreamPutByte(1));
  CloseStream();
  EXPECT_FALSE(OpenFileStream(folder.File("missing/none.bin").c_str(), "rb"));
  // The failed open leaves no current stream behind, so reading gives -1.
  EXPECT_EQ(StreamGetByte(), -1);
  EXPECT_FALSE(FileReadable(folder.File("missing/none.bin").c_str()));
  EXPECT_TRUE(FileReadable(path.c_str()));
}

TEST_F(ScoreStream, MisusesAreReported) {
  AlertRecorder alerts;
  const std::string path = folder.File("a.bin");
  WriteWholeFile(path, "abc");
  ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
  ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));  // still open: closed first
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0], "BIG_BAD_ERROR GamFiles 4");
  // The second open was reported but still succeeded, and reading starts again at the first byte.
  EXPECT_EQ(StreamGetByte(), 'a');
  UnGetCar('a');
  EXPECT_EQ(StreamGetByte(), 'a');
  SetStreamLzw(true);
  // Neither pushing a byte back nor asking for the write position is possible under LZW. Both
  // calls raise an alert, while the UnGetCar on the plain file above added none, which makes three
  // in all.
  UnGetCar('x');
  GetPosWrite();
  EXPECT_EQ(alerts.alerts.size(), 3u);
  EXPECT_EQ(alerts.alerts[1], "UnGetCar");
  EXPECT_EQ(alerts.alerts[2], "GetPosWrite : LZW on");
  CloseStream();
}

TEST_F(ScoreStream, WriteTextToFileConvertsAndMarks) {
  const std::string path = folder.File("lyrics.txt");
  ASSERT_TRUE(WriteTextToFile(path.c_str(), "caf\x8E", 4, kEncodingMacRoman, kEncodingUtf8));
  // The output starts with the UTF-8 byte order mark. The literal is split after it because c, a
  // and f are hex digits and would be drawn into the escape.
  EXPECT_EQ(ReadWholeFile(path), "\xEF\xBB\xBF" "caf\xC3\xA9");
  EXPECT_FALSE(WriteTextToFile(folder.File("missing/lyrics.txt").c_str(), "x", 1, kEncodingUtf8, kEncodingUtf8));
}

TEST(ScoreStreamFiles, BigEndianFileHelpers) {
  FILE* f = tmpfile();
  // The helpers return the number of items moved, as fwrite and fread do: 1 for a number, 6 for
  // six bytes, and 0 at the end of the file.
  EXPECT_EQ(1u, FWriteInt32BE(-2, f));
  EXPECT_EQ(1u, FWriteInt16BE(0x1234, f));
  // C requires repositioning between writing and reading on the same FILE; it also brings the
  // reader back to the first byte.
  rewind(f);
  uint8_t b[6];
  ASSERT_EQ(6u, FReadBytes(b, 6, f));
  EXPECT_EQ(Bytes(b, b + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34}));
  rewind(f);
  int32_t v32 = 0;
  int16_t v16 = 0;
  EXPECT_EQ(1u, FReadInt32BE(&v32, f));
  EXPECT_EQ(1u, FReadInt16BE(&v16, f));
  EXPECT_EQ(v32, -2);
  EXPECT_EQ(v16, 0x1234);
  EXPECT_EQ(0u, FReadInt16BE(&v16, f));
  fclose(f);
  int16_t a = 1, c = 2;
  SwapInt16(a, c);
  EXPECT_EQ(a, 2);
  int32_t x = 3, y = 4;
  SwapInt32(x, y);
  EXPECT_EQ(y, 3);
}

}  // namespace
