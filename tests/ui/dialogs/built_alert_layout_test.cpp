/*
 * Checks the arithmetic that places a built alert's buttons, icon and texts, with no window or
 * font involved. Measured sizes go into the layout function, and the rectangles that come back are
 * compared as text with a table. A second test covers the width the message is wrapped to, which
 * depends on the parent's width and on the buttons.
 */
#include <gtest/gtest.h>

#include "ui/dialogs/alerts.h"

namespace {

std::string R(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The computed rectangles of the built alert, as left,top,right,bottom.
TEST(BuiltAlertLayout, ThreeButtonsAndTheTextsAsATable) {
  struct Case {
    const char* name;
    // In order: parent width (0 for none), three title widths (-1 for no button), message width
    // and height, informative width and height, and the title height. A title of 30 by 16 gives a
    // button of 62 by 24.
    BuiltAlertMeasures m;
    int16_t width, height, buttons, cancel;
    // Indexed by item, not by title: when the second title is dropped, the third title's button
    // takes the second place. Places without a button stay all zero.
    const char* rects[3];
    const char* message;
    const char* informative;
  };
  const Case cases[] = {
      // "Save", "Cancel", "Don't Save" with a one-line message and a two-line informative text.
      {"three buttons, no parent",
       {0, {30, 40, 70}, 300, 16, 280, 32, 16},
       600, 122, 3, 2,
       {"517,82,579,106", "435,82,507,106", "253,82,355,106"},
       "96,16,584,32", "96,40,584,72"},
      {"the second title too short: the third sits 10 left of the default",
       {0, {30, -1, 70}, 120, 16, 0, 0, 16},
       600, 114, 2, 0,
       {"517,74,579,98", "405,74,507,98", "0,0,0,0"},
       "96,16,584,32", "0,0,0,0"},
      {"narrow parent: width follows it, at least 220 before the text margin",
       {300, {20, -1, -1}, 100, 32, 0, 0, 15},
       384, 114, 1, 0,
       {"311,75,363,98", "0,0,0,0", "0,0,0,0"},
       "96,16,368,48", "0,0,0,0"},
      {"very narrow parent: at least 220 before the text margin",
       {100, {20, -1, -1}, 50, 16, 0, 0, 15},
       320, 114, 1, 0,
       {"247,75,299,98", "0,0,0,0", "0,0,0,0"},
       "96,16,304,32", "0,0,0,0"},
      {"wide buttons widen the alert",
       {0, {300, 200, 100}, 100, 16, 0, 0, 16},
       872, 114, 3, 2,
       {"519,74,851,98", "277,74,509,98", "65,74,197,98"},
       "96,16,856,32", "0,0,0,0"},
      {"a long message sets the width, a tall one the height",
       {0, {30, -1, -1}, 640, 200, 0, 0, 16},
       740, 274, 1, 0,
       {"657,234,719,258", "0,0,0,0", "0,0,0,0"},
       "96,16,724,216", "0,0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltAlertLayout l = LayOutBuiltAlert(c.m);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.buttonCount, c.buttons);
    EXPECT_EQ(l.cancelItem, c.cancel);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(R(l.buttons[i]), c.rects[i]) << "item " << i + 1;
    EXPECT_EQ(R(l.icon), "20,20,84,84");
    EXPECT_EQ(R(l.message), c.message);
    EXPECT_EQ(R(l.informative), c.informative);
  }
}

TEST(BuiltAlertLayout, TheMessageBoxIsTheBaseWidthLessOneHundred) {
  // The base is the parent's width less 16, held between 220 and 500, and 500 without a parent:
  // 300 gives 284 - 100 = 184. 515 and 516 sit on either side of the upper limit, and the last
  // case shows wide buttons pushing past it.
  EXPECT_EQ(BuiltAlertTextBoxWidth({0, {30, -1, -1}, 0, 0, 0, 0, 16}), 400);
  EXPECT_EQ(BuiltAlertTextBoxWidth({300, {30, -1, -1}, 0, 0, 0, 0, 16}), 184);
  EXPECT_EQ(BuiltAlertTextBoxWidth({515, {30, -1, -1}, 0, 0, 0, 0, 16}), 399);
  EXPECT_EQ(BuiltAlertTextBoxWidth({516, {30, -1, -1}, 0, 0, 0, 0, 16}), 400);
  EXPECT_EQ(BuiltAlertTextBoxWidth({0, {300, 200, 100}, 0, 0, 0, 0, 16}), 672);
}

}  // namespace
