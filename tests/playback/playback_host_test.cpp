#include "playback/playback_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "playback/play_order/jump_mark_edit.h"
#include "playback/playback_fixture.h"
#include "score/native/native_reader_internal.h"
#include "score/native/score_stream.h"
#include "score/native_block_bytes.h"
#include "score/read_bytes_stream.h"
#include "support/score_builder.h"

namespace {

class VersionScope {
 public:
  explicit VersionScope(uint16_t v) : saved_(CurrentFileVersion) { CurrentFileVersion = v; }
  ~VersionScope() { CurrentFileVersion = saved_; }
  VersionScope(const VersionScope&) = delete;
  VersionScope& operator=(const VersionScope&) = delete;

 private:
  uint16_t saved_;
};

// A jump mark of a file before 1856 takes its value and its parameter
// through the layer's setters, which also write the text codes that show
// them.
TEST(PlaybackHost, AnOldFilesJumpMarksShowTheirNumbersAndPassLimits) {
  InstallPlaybackLayerOnce();
  struct Case {
    int16_t code, measure, value, parameter;
    int16_t bar, number, passLimit;
    uint32_t condition;
    const char* text;
  };
  const Case cases[] = {
      // A repeat end played three times shows "x3"; one played once shows nothing.
      {4, 3, 0, 3, 3, 0, 3, 1, "x$P"},
      {4, 3, 0, 1, 3, 0, 1, 1, ""},
      // A D.S. to the second segno, acting on its pass; without a number it names none.
      {5, 3, 2, 0, 2, 2, 0, 2, "Dal Segno $S$N"},
      {5, 0, 0, 0, 0, 0, 0, 0, "Dal Segno $S"},
      // A numbered segno.
      {6, 1, 1, 0, 1, 1, 0, 0, "$S$N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " value " << c.value);
    ScoreBuilder b;
    b.Measures(4);
    VersionScope v(1800);
    NativeBytes bytes;
    bytes.U16(static_cast<uint16_t>(c.code)).U16(static_cast<uint16_t>(c.measure)).U16(static_cast<uint16_t>(c.value));
    bytes.U16(0).U16(static_cast<uint16_t>(c.parameter));
    ReadBytesStream s(bytes.Bytes());
    ASSERT_TRUE(native::ReadJumpMark(b.score())) << native::Error();
    ASSERT_EQ(1, CountJumpMarks(b.score()));
    const JumpMark& mark = GetJumpMarks(b.score())[0];
    EXPECT_EQ(c.bar, mark.bar);
    EXPECT_EQ(c.number, mark.number);
    EXPECT_EQ(c.passLimit, mark.passLimit);
    EXPECT_EQ(c.condition, mark.condition);
    EXPECT_STREQ(c.text, mark.text);
  }
}

}  // namespace
