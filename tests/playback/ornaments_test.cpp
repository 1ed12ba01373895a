// Ornaments as the sequencer plays them: the notes each kind becomes, on the chunk clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/play_trace.h"
#include "playback_fixture.h"
#include "score/symbol_attributes.h"

namespace {

// Chunks at 44.1 kHz, tempo 120: a quarter is 100.2 chunks.
TEST(Ornaments, TraceOfMordentTurnAndGraceNote) {
  PlaybackScore s(1, 1);
  StaffHandle staff = s.staff(0);
  for (int32_t q = 0; q < 3; ++q) s.Note(staff, q * kQuarterTicks, 67, kQuarterTicks);
  s.Refresh();
  SymbolAttributeRecord* mordent = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 0));
  mordent->ornamentNoteLength = 32;  // thirty-seconds
  for (int16_t& g : mordent->graceNotes) g = 127;
  mordent->ornamentSteps[0] = {1, 0, 0, 0, -1, 0};
  mordent->ornamentSteps[1] = {1, 0, -2, 0, -1, 0};
  SymbolAttributeRecord* turn = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 1));
  turn->ornamentNoteLength = 64;  // sixteenths
  for (int16_t& g : turn->graceNotes) g = 127;
  const int8_t offsets[4] = {2, 0, -1, 0};
  for (int32_t k = 0; k < 4; ++k) turn->ornamentSteps[k] = {1, 1, offsets[k], 0, -1, 0};
  SymbolAttributeRecord* grace = GetAttributeRecord(staff, GetOrCreateSymbolAttributeRecord(staff, 2));
  grace->graceGroupOn = 1;
  grace->graceNoteLength = 32;
  grace->graceNotes[0] = 2;
  for (int32_t k = 1; k < 4; ++k) grace->graceNotes[k] = 127;
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(RunPlayTrace(s.score(), PlayTraceOptions{}, &events));
  const std::string expected =
      "0 0 on 67 64\n"   // mordent: main, lower, then the note
      "12 0 off 67 0\n"
      "12 0 on 65 64\n"
      "25 0 off 65 0\n"
      "25 0 on 67 64\n"
      "100 0 off 67 0\n"
      "100 0 on 69 64\n"  // turn at the end: four sixteenths leave the note itself no time
      "125 0 off 69 0\n"
      "125 0 on 67 64\n"
      "150 0 off 67 0\n"
      "150 0 on 66 64\n"
      "175 0 off 66 0\n"
      "175 0 on 67 64\n"
      "200 0 off 67 0\n"
      "200 0 on 69 64\n"  // grace note on the beat, then the note
      "212 0 off 69 0\n"
      "212 0 on 67 64\n"
      "300 0 off 67 0\n";
  EXPECT_EQ(FormatPlayTrace(events), expected);
}

}  // namespace
