/*
 * Feeds hand-built big-endian event data through the stream layer into a staff's event list and
 * checks what the list holds afterwards. EventBytes builds the bytes, ReadFrom plays them into the
 * staff through a temporary handle, and Events copies the stored list out as tuples for
 * comparison. The later tests then run ValidateStaffMeasureEvents, which uses up the 'L' events
 * and leaves valid others in place.
 */
#include "score/time/measure_event_reader.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/time/measure_attributes.h"
#include "score/score_host.h"
#include "score/native/score_stream.h"
#include "support/handle_bytes.h"
#include "support/score_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Layout is a 2-byte count, then 8 bytes per event: type (2), measure (2), value (4), high byte
// first. {'G', 3, -20} becomes 00 47 00 03 FF FF FF EC. A non-negative count replaces the true one
// in the header only, so a test can promise more events than follow.
Bytes EventBytes(const std::vector<std::tuple<uint16_t, int16_t, int32_t>>& events, int32_t count = -1) {
  const uint16_t n = static_cast<uint16_t>(count < 0 ? events.size() : count);
  Bytes b = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  for (const auto& [type, measure, value] : events) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (uint8_t byte : {uint8_t(type >> 8), uint8_t(type), uint8_t(uint16_t(measure) >> 8), uint8_t(measure),
                         uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)})
      b.push_back(byte);
  }
  return b;
}

bool ReadFrom(const Bytes& bytes, StaffHandle staff) {
  Handle h = HandleWith(bytes);
  EXPECT_TRUE(BeginHandleStreamRead(h));
  const bool ok = ReadStaffMeasureEvents(staff);
  // The stream state is popped before the handle it reads from is disposed, and on a failed read
  // too.
  PopStreamState();
  DisposeHandle(h);
  return ok;
}

std::vector<std::tuple<uint32_t, int, int>> Events(StaffHandle staff) {
  std::vector<std::tuple<uint32_t, int, int>> out;
  for (int32_t i = 0; i < CountStaffMeasureEvents(staff); ++i) {
    const StaffMeasureEvent& e = (*reinterpret_cast<StaffMeasureEvent**>((*staff)->measureEvents))[i];
    out.emplace_back(e.eventType, e.measure, e.value);
  }
  return out;
}

TEST(MeasureEventReader, ReadsTypeMeasureAndValueInOrder) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  ASSERT_TRUE(ReadFrom(EventBytes({{'G', 3, -20}, {'A', 0, 0x12345678}}), staff));
  EXPECT_EQ((std::vector<std::tuple<uint32_t, int, int>>{{'G', 3, -20}, {'A', 0, 0x12345678}}), Events(staff));
  EXPECT_EQ(2, (*staff)->measureEventCount);
  ASSERT_TRUE(ReadFrom(EventBytes({}), staff));  // a count of 0 leaves no list
  EXPECT_EQ(nullptr, (*staff)->measureEvents);
}

TEST(MeasureEventReader, DataCutShortLeavesTheListAsItWas) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  ASSERT_TRUE(ReadFrom(EventBytes({{'G', 1, 5}}), staff));
  // In turn: three events promised but two present, half a count, no bytes at all, and 65535
  // promised with one present. The sizes 18, 1, 0 and 10 differ, so the trace tells which one
  // failed.
  for (const Bytes& damaged : {EventBytes({{'G', 3, 1}, {'H', 4, 2}}, 3), Bytes{0x00}, Bytes{},
                               EventBytes({{'G', 3, 1}}, 0xFFFF)}) {
    SCOPED_TRACE(damaged.size());
    EXPECT_FALSE(ReadFrom(damaged, staff));
    EXPECT_EQ((std::vector<std::tuple<uint32_t, int, int>>{{'G', 1, 5}}), Events(staff));
  }
  EXPECT_FALSE(ReadStaffMeasureEvents(nullptr));
}

struct Edit {
  int first, last, verse, mode, line;
  bool operator==(const Edit&) const = default;
};
std::vector<Edit> gEdits;

TEST(MeasureEventReader, VerseLineEventsRenumberRunsThenGo) {
  ScoreBuilder b;
  b.Measures(8);
  StaffHandle staff = b.AddStaff();
  // Measures 1-2 verses {0, 2}; 3 verse {1}; 4 none; 5-6 verse {1}; 7 none.
  // The high 16 bits are not part of the set; a second event at 5 is ignored.
  ASSERT_TRUE(ReadFrom(EventBytes({{'L', 1, 0x5}, {'G', 1, 9}, {'L', 2, 0x70005}, {'L', 3, 0x2}, {'L', 5, 0x2},
                                   {'L', 6, 0x2}, {'L', 5, 0x1}}),
                       staff));
  gEdits.clear();
  ScoreLyricsProcs lyrics{};
  // The lambda captures nothing, so it records its calls in the global gEdits, which is cleared
  // first.
  lyrics.EditVerseLineTables = [](StaffHandle, int32_t first, int32_t last, int32_t verse, int16_t mode,
                                  int32_t line) { gEdits.push_back({first, last, verse, mode, line}); };
  ScopedScoreLyrics host(lyrics);
  ValidateStaffMeasureEvents(b.score());
  // Without verse-line tables every verse sits on its own line.
  const std::vector<Edit> expected = {{1, 2, 0, 2, 0}, {1, 2, 2, 2, 2}, {3, 3, 1, 2, 1}, {5, 6, 1, 2, 1}};
  EXPECT_EQ(expected, gEdits);
  EXPECT_EQ((std::vector<std::tuple<uint32_t, int, int>>{{'G', 1, 9}}), Events(staff));
}

TEST(MeasureEventReader, VerseLineEventsGoEvenWithoutLyrics) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  // The score has three measures and no lyrics host is installed, so both 'L' events must go
  // without any edit.
  ASSERT_TRUE(ReadFrom(EventBytes({{'L', 1, 1}, {'L', 40, 1}, {'T', -1, 3}, {'P', 2, 4}}), staff));
  ValidateStaffMeasureEvents(b.score());
  EXPECT_EQ((std::vector<std::tuple<uint32_t, int, int>>{{'P', 2, 4}}), Events(staff));
}

}  // namespace
