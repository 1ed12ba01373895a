/*
 * Checks how a score's page objects are read from native files of several versions. ObjectBytes
 * and ObjectBlock lay out StoredObject values as a given version stores them, and ReadBlock runs
 * the reader over those bytes so that a test can compare the records with what went in. The last
 * test works on whole files instead: it damages bytes written by WriteNativeFile and expects the
 * load to fail without changing the open document. The stream and CurrentFileVersion are shared by
 * all reads, so ReadBlock has to open, set, read, close and reset in that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/native/document_dump.h"
#include "score/native/native_reader.h"
#include "score/native/score_stream.h"
#include "score/objects/page_objects.h"
#include "score/score_host.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// From a string, not a braced list: GCC 12 at -O2 takes the list's inlined
// backing array for uninitialised (maybe-uninitialized).
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The defaults are what FieldsByVersion expects to find in the record. The lengths of the two
// names also fix the offset used in DamageFails, so a changed default has to be followed there.
struct StoredObject {
  uint8_t kind = kPageObjectText;
  std::string first = "first";
  std::string second = "second";
  Bytes data = BytesOf("ab");
  uint8_t mode = kPageModeGiven;
  uint8_t format = 0;
  uint8_t tile = 1;
  int16_t rotation = 30;
  uint8_t face = 0;
};

// One object as a file of the version stores it.
void ObjectBytes(NativeWriter& w, uint16_t version, const StoredObject& o) {
  w.U8(o.kind).U32(11).U32(22).U16(33).PStr(o.first).PStr(o.second);
  w.U32(static_cast<uint32_t>(o.data.size())).Raw(o.data);
  w.U8(o.mode).U16(2).U16(10).U16(20).U16(30).U16(40).U8(kPageAnchorRight).U8(1);
  w.U16(0).PStr("").U8(0).U8(o.face);
  // The text size is a 32-bit float from 39169 on and a 16-bit integer before. Both forms store
  // 14, so one expectation serves each version.
  if (version >= 39169) w.F32(14.0f);
  else w.U16(14);
  w.U16(1).U16(2).U16(3);
  w.U8(1).U8(o.format).U16(5).U16(7).U16(44).U8(o.tile);
  // The three version checks follow the order of the fields in the file. A field written for too
  // old a version would shift everything after it.
  if (version >= 2336) w.U16(static_cast<uint16_t>(o.rotation));
  if (version >= 2368) w.U32(static_cast<uint32_t>(-3));
  // The 9 is read back as 8, and the 3 has its two lowest bits set where the field test expects
  // both file flags to be 1.
  w.U16(9).U8(3);
  if (version >= 2403) w.PStr("kept");
  w.Zeros(12);
}

Bytes ObjectBlock(uint16_t version, const std::vector<StoredObject>& objects, bool escapedCount = false) {
  NativeWriter w;
  // 0x7FFF in the 16-bit count says that a 32-bit count follows: two objects are stored as 7F FF
  // 00 00 00 02.
  if (escapedCount) w.U16(0x7FFF).U32(static_cast<uint32_t>(objects.size()));
  else w.U16(static_cast<uint32_t>(objects.size()));
  for (const StoredObject& o : objects) ObjectBytes(w, version, o);
  return w.Bytes();
}

// Reads the block into the builder's score; the stream's end must be reached.
bool ReadBlock(ScoreBuilder& b, uint16_t version, const Bytes& bytes) {
  EXPECT_TRUE(OpenBytesFileStream(bytes.data(), bytes.size()));
  CurrentFileVersion = version;
  const bool ok = ReadPageObjects(b.score());
  if (ok) {
    // Checked only after a successful read, since a failed one may stop anywhere.
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), GetStreamPosition()) << "stopped short";
  }
  CloseStream();
  // Reset after failures as well, so an old version does not carry over into the next case. It
  // goes to the newest version, not to the value found on entry.
  CurrentFileVersion = kNewestFileVersion;
  return ok;
}

std::string DataText(const PageObjectRecord* o) {
  // The length comes from the handle, as the data has no closing zero. A missing handle and an
  // empty one both give an empty string.
  return o->data ? std::string(*o->data, static_cast<size_t>(GetHandleSize(o->data))) : std::string();
}

TEST(PageObjectReader, FieldsByVersion) {
  struct Case {
    uint16_t version;
    int16_t rotation;
    int32_t view;
    // 2403, 2368 and 2336 are the first versions with the stored text, the view and the rotation.
    // In 1920 all three are absent and must read as empty or 0.
    const char* storedText;
  } cases[] = {
      {kNewestFileVersion, 30, -3, "kept"}, {2404, 30, -3, "kept"}, {2403, 30, -3, "kept"},
      {2368, 30, -3, ""},                   {2336, 30, 0, ""},      {1920, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ScoreBuilder b;
    ASSERT_TRUE(ReadBlock(b, c.version, ObjectBlock(c.version, {StoredObject{}})));
    ASSERT_EQ(1, CountPageObjects(b.score()));
    const PageObjectRecord* o = GetPageObject(b.score(), 0);
    EXPECT_EQ(kPageObjectText, o->kind);
    EXPECT_EQ(11, o->storedValueA);
    EXPECT_EQ(22, o->storedValueB);
    EXPECT_EQ(33, o->storedValueC);
    EXPECT_STREQ("first", o->firstName);
    EXPECT_STREQ("second", o->secondName);
    EXPECT_EQ("ab", DataText(o));
    EXPECT_EQ(2, o->page);
    // Stored left, top, right, bottom.
    EXPECT_EQ(20, o->rect.top);
    EXPECT_EQ(10, o->rect.left);
    EXPECT_EQ(40, o->rect.bottom);
    EXPECT_EQ(30, o->rect.right);
    EXPECT_EQ(kPageAnchorRight, o->anchorBits);
    EXPECT_EQ(1, o->inFront);
    EXPECT_EQ(14, o->textStyle.tsSize);
    // The colour is stored as 1, 2, 3, so blue is right only if all three parts were taken in
    // order.
    EXPECT_EQ(3, o->textStyle.tsColor.blue);
    EXPECT_EQ(5, o->colourOrSource);
    EXPECT_EQ(7, o->penWidth);
    EXPECT_EQ(44, o->storedValueD);
    EXPECT_EQ(1, o->tileFlag);
    EXPECT_EQ(c.rotation, o->rotation);
    EXPECT_EQ(c.view, o->scoreView);
    EXPECT_EQ(8, o->storedValueE);  // stored plus one
    EXPECT_EQ(1, o->fileFlagA);
    EXPECT_EQ(1, o->fileFlagB);
    EXPECT_STREQ(c.storedText, o->storedText);
  }
}

TEST(PageObjectReader, OldFilesConvertTextsAndPictures) {
  // Static, so the lambda below can count without a capture.
  static int converted;
  converted = 0;
  ScoreEngravingProcs procs;
  procs.ConvertPictureFromOldFormat = [](Handle) { return ++converted > 0; };
  InstalledTable<ScoreEngravingProcs>::Scoped fake(ScoreEngravingTable(), procs);
  StoredObject text;
  // The single byte 0x8A becomes the two bytes C3 A4 in UTF-8 when the text is converted.
  text.data = {'K', 0x8A, 'r'};  // Mac Roman a-umlaut
  StoredObject picture;
  picture.kind = kPageObjectPicture;
  picture.format = kPageDataOldPicture;
  // 2335 lies below both limits, 2336 for texts and 2404 for pictures; 2404 lies below neither.
  for (uint16_t version : {uint16_t{2335}, uint16_t{2404}}) {
    SCOPED_TRACE(version);
    converted = 0;
    ScoreBuilder b;
    ASSERT_TRUE(ReadBlock(b, version, ObjectBlock(version, {text, picture})));
    const PageObjectRecord* t = GetPageObject(b.score(), 0);
    const PageObjectRecord* p = GetPageObject(b.score(), 1);
    if (version < 2336) {
      EXPECT_EQ("K\xC3\xA4r", DataText(t));
      // The stored face is 0, so this bit can only have been set by the reader.
      EXPECT_EQ(kPageTextGrows, t->textStyle.tsFace & kPageTextGrows);
    } else {
      EXPECT_EQ("K\x8Ar", DataText(t));
      EXPECT_EQ(0, t->textStyle.tsFace & kPageTextGrows);
    }
    EXPECT_EQ(version < 2404 ? 1 : 0, converted);
    EXPECT_EQ(version < 2404 ? 0 : 1, p->tileFlag);  // old pictures never tiled
    // Both objects store a tile flag of 1. The text keeps it in either version, so the reset
    // applies to the old picture alone.
    EXPECT_EQ(1, t->tileFlag);
  }
}

TEST(PageObjectReader, EscapedCountAndLongNames) {
  StoredObject longNames;
  // The record keeps 779 characters of a name. The first is cut and its other 221 bytes must still
  // be passed over; the second just fits.
  longNames.first = std::string(1000, 'n');
  longNames.second = std::string(779, 'm');
  ScoreBuilder b;
  ASSERT_TRUE(ReadBlock(b, kNewestFileVersion, ObjectBlock(kNewestFileVersion, {longNames, StoredObject{}}, true)));
  ASSERT_EQ(2, CountPageObjects(b.score()));
  EXPECT_EQ(std::string(779, 'n'), GetPageObject(b.score(), 0)->firstName);
  EXPECT_EQ(std::string(779, 'm'), GetPageObject(b.score(), 0)->secondName);
  EXPECT_EQ("ab", DataText(GetPageObject(b.score(), 0)));  // the rest of the name was skipped
  EXPECT_STREQ("first", GetPageObject(b.score(), 1)->firstName);
}

TEST(PageObjectReader, ObjectsReplaceTheScoresOwn) {
  ScoreBuilder b;
  AddPageObject(b.document(), kPageObjectLeftBrace);
  AddPageObject(b.document(), kPageObjectLeftBrace);
  ASSERT_TRUE(ReadBlock(b, kNewestFileVersion, ObjectBlock(kNewestFileVersion, {StoredObject{}})));
  // Had the read object been added to the two braces, the count would be 3.
  ASSERT_EQ(1, CountPageObjects(b.score()));
  EXPECT_EQ(kPageObjectText, GetPageObject(b.score(), 0)->kind);
}

// Lengths and counts beyond the bytes left fail before anything is made;
// a block cut anywhere fails without reading past its end.
TEST(PageObjectReader, DamageFails) {
  const Bytes good = ObjectBlock(kNewestFileVersion, {StoredObject{}, StoredObject{}});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes huge = good;
  // The sum is 26. Each name takes a length byte and its letters, 6 for "first" and 7 for
  // "second".
  const size_t lengthAt = 2 + 1 + 4 + 4 + 2 + 6 + 7;  // count, fields, two names
  huge[lengthAt] = 0x7F;  // data length 0x7F000002
  cases.push_back({"data length past the end", huge});
  Bytes justPast = good;
  // Sets the lowest byte of the length to the size of the whole block, of which 26 + 4 = 30 bytes
  // are already used up. The block has to stay below 256 bytes for the cast to keep its size.
  justPast[lengthAt + 3] = static_cast<uint8_t>(good.size());  // a few bytes more than are left
  cases.push_back({"data length just past the end", justPast});
  cases.push_back({"escaped count past the end", {0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}});
  // Three objects are announced and a single byte follows.
  cases.push_back({"escaped count of a few more", {0x7F, 0xFF, 0x00, 0x00, 0x00, 0x03, 0x00}});
  cases.push_back({"negative count", {0x80, 0x00}});
  // The first cut leaves half of the 16-bit count; later ones end inside the first or the second
  // object.
  for (size_t cut = 1; cut < good.size(); cut += 7)
    cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    EXPECT_FALSE(ReadBlock(b, kNewestFileVersion, c.bytes));
  }
}

// A file whose page-object data is damaged fails as a whole and leaves the
// open document as it was.
TEST(PageObjectReader, DamagedBlockLeavesTheOpenDocument) {
  ScoreBuilder open;
  AddPageObject(open.document(), kPageObjectOvalFill);
  const Bytes good = WriteNativeFile(open.document(), false);
  DocumentRecord current;
  InitDocumentRecord(&current);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(good.data(), good.size(), &current, &error)) << error;
  // The dump stands for the whole document, so comparing it after each failed load shows any
  // change.
  const std::string before = DumpDocument(&current);

  ScoreBuilder other;
  // Its 14 letters are easy to find in the written file, and they lead to the fields stored just
  // before them.
  const std::string text = "PAGEOBJECTTEXT";
  const int32_t at = AddPageObject(other.document(), kPageObjectText);
  // The handle has to be resized first, because the copy writes through its pointer and does not
  // enlarge it.
  SetHandleSize(GetPageObject(other.score(), at)->data, static_cast<int32_t>(text.size()));
  std::memcpy(*GetPageObject(other.score(), at)->data, text.data(), text.size());
  Bytes bad = WriteNativeFile(other.document(), false);
  // The four bytes before the text are its length, highest byte first, so the one at found - 4
  // turns 0x0000000E into 0x4000000E.
  const auto found = std::search(bad.begin(), bad.end(), text.begin(), text.end());
  ASSERT_NE(bad.end(), found);
  *(found - 4) = 0x40;  // the data length becomes 0x4000000E
  EXPECT_FALSE(LoadNativeScoreBytes(bad.data(), bad.size(), &current, &error));
  EXPECT_NE(std::string::npos, error.find("page object")) << error;
  EXPECT_EQ(before, DumpDocument(&current));
  // An escaped count of far more objects than the bytes left could hold is
  // refused as a count, before any object is read.
  Bytes many = WriteNativeFile(other.document(), false);
  const auto text2 = std::search(many.begin(), many.end(), text.begin(), text.end());
  ASSERT_NE(many.end(), text2);
  // Steps back 19 bytes from the text to the count. Each name is counted as one byte, which holds
  // only while both are empty.
  const auto count = text2 - 4 - 1 - 1 - 2 - 4 - 4 - 1 - 2;  // length, names, stored values, kind, count
  // Together with the next check this proves the step back landed on a count of 1 before the bytes
  // are overwritten.
  ASSERT_EQ(0, *count);
  ASSERT_EQ(1, *(count + 1));
  *count = 0x7F;
  *(count + 1) = 0xFF;
  const uint8_t escaped[4] = {0x00, 0x10, 0x00, 0x00};
  // The 32-bit count 0x00100000, or 1048576, goes right behind the escape. The insertion may move
  // the buffer, so `count` and `text2` must not be used after it.
  many.insert(count + 2, escaped, escaped + 4);
  EXPECT_FALSE(LoadNativeScoreBytes(many.data(), many.size(), &current, &error));
  EXPECT_NE(std::string::npos, error.find("page objects (count 1048576)")) << error;
  EXPECT_EQ(before, DumpDocument(&current));
  DisposeDocumentContents(&current);
}

}  // namespace
