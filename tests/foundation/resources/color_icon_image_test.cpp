/*
 * Runs MakeColorIconImage with small callbacks that record the rectangle they are asked to render,
 * so sizes and call counts can be checked without real icons.
 */
#include "foundation/resources/color_icon_image.h"

#include <gtest/gtest.h>

#include "foundation/resources/resource_file.h"

namespace {

// The callbacks capture nothing, so what they record has to live outside the test body.
int gRendered = 0;
Rect gLastRect{};
int gIcon = 7;

TEST(ColorIconImage, NullWithoutIconsAndSizedFromTheIcon) {
  EXPECT_EQ(MakeColorIconImage(128, nullptr), nullptr);  // nothing installed
  ScopedColorIconProcs procs({.GetColorIcon = [](int16_t id) -> void* { return id == 128 ? &gIcon : nullptr; },
                              .DisposeColorIcon = [](void*) {},
                              .ColorIconBounds = [](const void*) { return Rect{10, 20, 42, 36}; },
                              .RenderIconWithAlpha = [](int16_t, const Rect* r) -> void* {
                                ++gRendered;
                                gLastRect = *r;
                                return &gRendered;
                              }});
  EXPECT_EQ(MakeColorIconImage(129, nullptr), nullptr);
  EXPECT_EQ(gRendered, 0);
  EXPECT_EQ(MakeColorIconImage(128, nullptr), &gRendered);
  // The icon's bounds are top 10, left 20, bottom 42, right 36. Without a given rectangle they are
  // moved to the origin: 42 - 10 = 32 high and 36 - 20 = 16 wide.
  EXPECT_EQ(gLastRect.bottom, 32);
  EXPECT_EQ(gLastRect.right, 16);
  EXPECT_EQ(gLastRect.top, 0);
  const Rect given{1, 2, 3, 4};
  MakeColorIconImage(128, &given);
  EXPECT_EQ(gLastRect.right, 4);

  // The caller's load switch comes back as it was, either way.
  for (bool load : {false, true}) {
    SetResLoad(load);
    EXPECT_EQ(MakeColorIconImage(128, nullptr), &gRendered);
    EXPECT_EQ(GetResLoad(), load);
  }
}

}  // namespace
