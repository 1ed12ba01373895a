/*
 * Builds a small score in memory, writes it to native bytes with the lzw flag off and then on,
 * loads each result with LoadNativeScoreBytes and prints a dump of what was read.
 */
#include "score/native_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/document_dump.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed load returns an empty string and puts the reason in error; a good one leaves error as
// it was.
std::string ReadAndDump(const Bytes& file, std::string* error = nullptr) {
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string why;
  if (!LoadNativeScoreBytes(file.data(), file.size(), &document, &why)) {
    if (error) *error = why;
    return "";
  }
  std::string dump = DumpDocument(&document);
  DisposeDocumentContents(&document);
  return dump;
}

TEST(NativeReader, SmallScoreRoundTrips) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Measures(2).Note(staff, 0, 60, 40320).Chord(staff, 40320, {64, 67}, 80640);
  for (bool lzw : {false, true}) {
    SCOPED_TRACE(lzw);
    std::string error;
    const std::string dump = ReadAndDump(WriteNativeFile(b.document(), lzw), &error);
    EXPECT_EQ("", error);
    std::printf("%s", dump.c_str());
  }
}

}  // namespace
