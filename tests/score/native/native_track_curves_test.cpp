// Audio-track staves and control curves: tracks read by their stored
// layout and kept byte for byte, curves read into their records, and damage
// in either fails the file cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "score/native_block_bytes.h"
#include "score/native/native_reader.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A track at the writer's version: rate, bits, volume, pan, length, six
// display bytes, the label style, markers, codec, its parameter, chunks.
Bytes Track(uint32_t length, const std::vector<uint32_t>& markers, uint8_t codec, const Bytes& chunks) {
  NativeBytes b;
  // A track holds no chunk count and no end mark. The tests with sound tracks therefore pass a
  // length equal to the samples their chunks announce, such as 3 + 2 = 5 for Chunks().
  b.U32(22050).U16(16).U16(100).U16(32).U32(length).U8(1).U8(3).U8(0).U8(1).U8(5).U8(1);
  b.Style(kWriterVersion, 2, "", 0, 9).U16(static_cast<uint16_t>(markers.size()));
  for (uint32_t m : markers) b.U32(m);
  b.U8(codec).U32(576).Raw(chunks);
  return b.Bytes();
}

// A curve announcing `points` points, of which `stored` (all, when -1) follow.
Bytes Curve(const char* code, int32_t points, const char* name, int32_t stored = -1) {
  NativeBytes b;
  b.Tag(code).U16(0).U16(200).U8(0).U16(35).U32(static_cast<uint32_t>(points)).U8(1).U8(0);
  // The label is a fixed field of 64 bytes. At most 63 are copied, so a zero remains at the end
  // however long the name is.
  Bytes label(64, 0);
  for (size_t i = 0; name[i] && i < 63; ++i) label[i] = static_cast<uint8_t>(name[i]);
  b.Raw(label);
  // Point p lies at tick p * 40320 with value p * 50, and only the second has its gap byte set:
  // three points give 0/0, 40320/50 and 80640/100. With `stored` below `points` the header
  // promises more than follows.
  for (int32_t p = 0; p < (stored < 0 ? points : stored); ++p) b.U32(static_cast<uint32_t>(p) * 40320).U16(static_cast<uint16_t>(p * 50)).U8(p == 1).U8(0);
  return b.Bytes();
}

// The curve records of a staff in their stored layout, ended by a zero code.
Bytes StoredCurves(StaffHandle staff) {
  // Field for field the same order as Curve writes, so a read staff can be compared with the bytes
  // that went in. A change to one layout has to be made in the other.
  NativeBytes b;
  for (int32_t i = 0; i < CountStaffCurves(staff); ++i) {
    const ControlCurve& c = *GetStaffCurve(staff, i);
    b.U32(c.code).U16(static_cast<uint16_t>(c.minimum)).U16(static_cast<uint16_t>(c.maximum)).U8(c.stepped);
    b.U16(c.value).U32(static_cast<uint32_t>(c.pointCount)).U8(c.scoreWide).U8(c.disabled);
    b.Raw(Bytes(c.name, c.name + sizeof c.name));
    for (int32_t p = 0; p < c.pointCount; ++p)
      b.U32((*c.points)[p].tick).U16(static_cast<uint16_t>((*c.points)[p].value)).U8((*c.points)[p].gap).U8(0);
  }
  // Written even for a staff with no curves, so the result is then four zero bytes and not empty.
  b.U32(0);
  return b.Bytes();
}

// The count fields start at values no read would give, and lastSymbols and writtenLast start
// apart, so fields left unfilled cannot pass for a match.
struct Loaded {
  bool ok;
  std::string error;
  Bytes track, curves;
  int32_t trackCount = -1, curveCount = -1, staves = 0, lastSymbols = -1, writtenLast = -2;
  size_t size = 0;
  Bytes file;
};

// A score of an audio track, a staff with curves and a plain staff after both.
Loaded WriteAndRead(const Bytes& track, const Bytes& curves, size_t cut = 0) {
  ScoreBuilder builder;
  StaffHandle audio = builder.AddStaff(kAudioTrackStaff);
  StaffHandle curved = builder.AddStaff();
  StaffHandle last = builder.AddStaff();
  builder.Note(curved, 0, 60, 40320).Note(last, 0, 64, 40320).Note(last, 40320, 65, 40320);
  (*audio)->stored = new StoredBlocks;
  (*audio)->stored->Add(MakeTag("dtrk"), 0)->bytes = track;
  // With no curve bytes the staff gets no block at all, which differs from a block holding only
  // the end code.
  if (!curves.empty()) {
    (*curved)->stored = new StoredBlocks;
    (*curved)->stored->Add(MakeTag("curv"), 0)->bytes = curves;
  }
  builder.Refresh();
  // Taken after Refresh, so it is the count of the staff as it goes into the file.
  const int32_t writtenLast = (*last)->symbolCount;
  Bytes file = WriteNativeFile(builder.document(), false);
  const size_t size = file.size();
  // A cut of 0 means the whole file, and a cut at or past its end changes nothing.
  if (cut && cut < file.size()) file.resize(cut);
  DocumentRecord document;
  InitDocumentRecord(&document);
  Loaded out;
  out.size = size;
  if (!cut) out.file = file;
  out.writtenLast = writtenLast;
  out.ok = LoadNativeScoreBytes(file.data(), file.size(), &document, &out.error);
  if (out.ok) {
    ScoreHandle score = document.scoreList[0];
    out.staves = (*score)->staffCount;
    auto block = [&](int32_t staff, FourCharTag tag, Bytes* bytes, int32_t* count) {
      // A staff without the block leaves the bytes empty and the count at -1.
      const StoredBlocks* kept = (*GetScoreStaff(score, staff))->stored;
      const StoredBlock* b = kept ? kept->Find(tag) : nullptr;
      if (b) *bytes = b->bytes, *count = b->count;
    };
    block(0, MakeTag("dtrk"), &out.track, &out.trackCount);
    out.curves = StoredCurves(GetScoreStaff(score, 1));
    out.curveCount = CountStaffCurves(GetScoreStaff(score, 1));
    out.lastSymbols = (*GetScoreStaff(score, 2))->symbolCount;
  }
  // Runs after a failed load too; InitDocumentRecord has made the record valid before the load
  // began.
  DisposeDocumentContents(&document);
  return out;
}

Bytes Chunks() {
  NativeBytes c;
  // A silent chunk is only its kind and a sample count, with no data after it.
  c.U8(0).U32(3);                                  // three samples of silence
  // Raw samples carry no byte length: two samples of 16 bits are the four bytes that follow.
  c.U8(1).U32(2).U16(0x1234).U16(0xFEDC);          // two 16-bit samples
  return c.Bytes();
}

TEST(AudioTrackAndCurves, AreReadWholeAndTheStavesAfterThemRead) {
  const Bytes track = Track(5, {0, 4}, 0, Chunks());
  Bytes curves = Curve("Volu", 3, "Volume");
  const Bytes second = Curve("Ster", 0, "Pan");
  curves.insert(curves.end(), second.begin(), second.end());
  // The zero code that ends the list, which StoredCurves writes as well.
  curves.insert(curves.end(), 4, 0);
  const Loaded r = WriteAndRead(track, curves);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(3, r.staves);
  EXPECT_EQ(track, r.track);
  EXPECT_EQ(2, r.trackCount);  // markers
  EXPECT_EQ(curves, r.curves);
  EXPECT_EQ(2, r.curveCount);
  // The plain staff comes last, so its symbols are right only if the reader left the track and the
  // curves at the exact byte where each ends.
  EXPECT_EQ(r.writtenLast, r.lastSymbols);
}

TEST(AudioTrackAndCurves, CodedSamplesAreSkippedByTheirByteLength) {
  NativeBytes mp3;
  // Coded chunks add a byte length after the sample count: here 1152 samples in 5 bytes, then 100
  // of silence, which makes the track length 1252.
  mp3.U8(1).U32(1152).U32(5).Fill(5, 0xAA).U8(0).U32(100);
  NativeBytes lossless;
  // 10 samples in 7 bytes, of which the first four are the mark that codec 3 is checked for.
  lossless.U8(1).U32(10).U32(7).Raw({'K', 'S', 'P', 'W', 1, 2, 3});
  for (const auto& [codec, chunks, length] : {std::tuple<uint8_t, Bytes, uint32_t>{1, mp3.Bytes(), 1252},
                                              std::tuple<uint8_t, Bytes, uint32_t>{2, mp3.Bytes(), 1252},
                                              std::tuple<uint8_t, Bytes, uint32_t>{3, lossless.Bytes(), 10}}) {
    SCOPED_TRACE(codec);
    const Bytes track = Track(length, {}, codec, chunks);
    const Loaded r = WriteAndRead(track, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(track, r.track);
    EXPECT_EQ(r.writtenLast, r.lastSymbols);
  }
}

TEST(AudioTrackAndCurves, DamageFailsWithTheDamagedPart) {
  NativeBytes badChunk;
  // Kind 2, where the readable chunks use 0 for silence and 1 for samples.
  badChunk.U8(2).U32(5);
  NativeBytes hugeChunk;
  // Announces 0x7FFFFFFF samples and stores one, so the count must be held against the bytes left.
  hugeChunk.U8(1).U32(0x7FFFFFFF).U16(1);
  NativeBytes notLossless;
  notLossless.U8(1).U32(5).U32(4).Raw({'W', 'A', 'V', 'E'});
  // Two points follow a count of 0x7FFFFFF0. The track in this case is sound, so the error has to
  // name the curve.
  const Bytes endless = Curve("Volu", 0x7FFFFFF0, "x", 2);
  struct Case {
    Bytes track, curves;
    const char* says;
  };
  const Case cases[] = {
      {Track(5, {}, 0, badChunk.Bytes()), {}, "bad chunk"},
      {Track(0x7FFFFFFF, {}, 0, hugeChunk.Bytes()), {}, "audio track"},
      {Track(5, {}, 3, notLossless.Bytes()), {}, "not a lossless sample stream"},
      {Track(5, {1, 2}, 0, Chunks()), endless, "control curve"},
  };
  for (const Case& c : cases) {
    const Loaded r = WriteAndRead(c.track, c.curves);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.error.find(c.says)) << r.error;
  }
}

TEST(AudioTrackAndCurves, EveryCutOfTheFileFailsCleanly) {
  const Bytes track = Track(5, {0, 4}, 0, Chunks());
  Bytes curves = Curve("Freq", 2, "Pitch");
  curves.insert(curves.end(), 4, 0);
  // The uncut file gives the track's position. Each later call builds the same score, so the
  // offset holds for the cut files too.
  const Loaded whole = WriteAndRead(track, curves);
  ASSERT_TRUE(whole.ok) << whole.error;
  // Cuts inside the track and the curves, which come one after the other.
  const auto at = std::search(whole.file.begin(), whole.file.end(), track.begin(), track.end());
  ASSERT_NE(whole.file.end(), at);
  const size_t first = static_cast<size_t>(at - whole.file.begin());
  // The curve list is 81 bytes of header, 2 * 8 of points and 4 of end code, 101 in all, which the
  // 120 added here allows for.
  for (size_t cut = first + 1; cut < first + track.size() + 120; cut += 3) {
    const Loaded r = WriteAndRead(track, curves, cut);
    EXPECT_FALSE(r.ok) << cut;
  }
}

TEST(AudioTrackAndCurves, CurvePointsStoredOutOfOrderAreSortedOnePerTick) {
  NativeBytes b;
  b.Tag("Volu").U16(0).U16(200).U8(0).U16(35).U32(4).U8(0).U8(0).Raw(Bytes(64, 0));
  // Tick 300 is stored twice, first with value 3 and then with 4. The later one wins, so four
  // stored points become three.
  for (auto [tick, value] : {std::pair<uint32_t, uint16_t>{300, 3}, {100, 1}, {300, 4}, {200, 2}})
    b.U32(tick).U16(value).U8(0).U8(0);
  b.U32(0);
  const Loaded r = WriteAndRead(Track(5, {0, 4}, 0, Chunks()), b.Bytes());
  ASSERT_TRUE(r.ok) << r.error;
  NativeBytes sorted;
  sorted.Tag("Volu").U16(0).U16(200).U8(0).U16(35).U32(3).U8(0).U8(0).Raw(Bytes(64, 0));
  for (auto [tick, value] : {std::pair<uint32_t, uint16_t>{100, 1}, {200, 2}, {300, 4}})
    sorted.U32(tick).U16(value).U8(0).U8(0);
  sorted.U32(0);
  EXPECT_EQ(sorted.Bytes(), r.curves);
}

}  // namespace
