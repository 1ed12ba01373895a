// A window's theme attributes follow its class and the current theme: the
// transparency in the record and on the native window, the fade level, the
// opening and closing effects, the shadow, and the switch to the native
// animation.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform_windows.h"
#include "themes/loading/theme_setup.h"
#include "themes/theme_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_attributes.h"
#include "ui/windows/window_fixture.h"

namespace {

class WindowAttributesApplied : public WindowTest {
 protected:
  // The current theme is global, so it is dropped here, before the base fixture takes the windows
  // down.
  void TearDown() override {
    SetCurrentThemeCollection(nullptr);
    WindowTest::TearDown();
  }
  // Parses the setup text into a new collection and makes it current. A failed parse returns
  // before the switch, so the former theme stays in force.
  static void UseTheme(const char* setup) {
    ThemeCollection theme = NewCollection();
    ASSERT_TRUE(ParseThemeSetupBytes(reinterpret_cast<const uint8_t*>(setup), std::strlen(setup), "T", theme));
    SetCurrentThemeCollection(theme);
  }
  // Without a native window the answer is -1, which no real opacity equals, so the comparison
  // fails instead of reading through null.
  static float NativeOpacity(WindowRecord* w) {
    return w->nativeWindow ? PlatformGetWindowOpacity(w->nativeWindow->platform) : -1.0f;
  }
};

TEST_F(WindowAttributesApplied, AFloatingWindowIsAFifthTransparentAndADocumentOpaque) {
  SetCurrentThemeCollection(nullptr);
  WindowRecord* document = Document(100, 100);
  WindowRecord* floating = Floating(400, 100);
  ASSERT_TRUE(document && floating);
  EXPECT_EQ(0, document->transparency);
  // Transparency counts in thousandths, 0 being opaque: 200 gives an opacity of 1 - 200 / 1000 =
  // 0.8.
  EXPECT_EQ(200, floating->transparency);
  ASSERT_NE(nullptr, floating->nativeWindow);
  EXPECT_FLOAT_EQ(1.0f, NativeOpacity(document));
  EXPECT_FLOAT_EQ(0.8f, NativeOpacity(floating));
  EXPECT_EQ(7, floating->showKind);
  EXPECT_EQ(100, floating->showDuration);
  EXPECT_EQ(7, document->hideKind);
  EXPECT_EQ(300, document->hideDuration);
}

TEST_F(WindowAttributesApplied, ClassesTakeTheThemesItemsAndATheThemeChangeReappliesThem) {
  // The effect line reads: show effect and duration, hide effect and duration, transparency, fade
  // level. FROMLEFT is stored as 2 and FROMTOP as 1.
  UseTheme(
      "WINDOWEFFECT DOCUMENTWINDOW FROMLEFT 40 FROMTOP 50 250 6\n"
      "WINDOWSHADOW DOCUMENTWINDOW 1 2 3 4 900 102030\n");
  WindowRecord* document = Document(100, 100);
  ASSERT_NE(nullptr, document);
  EXPECT_EQ(250, document->transparency);
  EXPECT_EQ(6, document->fadeLevel);
  EXPECT_EQ(2, document->showKind);
  EXPECT_EQ(40, document->showDuration);
  EXPECT_EQ(1, document->hideKind);
  EXPECT_EQ(50, document->hideDuration);
  EXPECT_EQ(900, document->shadowValues[4]);
  // The colour 102030 is hexadecimal, a byte each for red, green and blue; red 0x10 moves into the
  // high byte of a 16-bit value.
  EXPECT_EQ(0x1000, document->shadowColor.red);
  EXPECT_FLOAT_EQ(0.75f, NativeOpacity(document));
  // A theme without the item: the built-in opaque document window again.
  UseTheme("DRAWBYHAND 1\n");
  RedrawWindowsForTheme();
  EXPECT_EQ(0, document->transparency);
  EXPECT_EQ(0, document->fadeLevel);
  EXPECT_EQ(0, document->shadowValues[4]);
  EXPECT_FLOAT_EQ(1.0f, NativeOpacity(document));
}

TEST_F(WindowAttributesApplied, AnEightBitPortKeepsNoTransparencyInItsRecord) {
  WindowRecord* floating = Floating(400, 100);
  ASSERT_NE(nullptr, floating);
  const uint16_t depth = floating->port.PixelDepth;
  // Only the depth field is changed, to reach the 8-bit case. The record then keeps 0 while the
  // native window still gets 1 - 75 / 1000 = 0.925, so the two differ on purpose.
  floating->port.PixelDepth = 8;
  SetWindowAlpha(floating, 75);
  EXPECT_EQ(0, floating->transparency);
  EXPECT_FLOAT_EQ(0.925f, NativeOpacity(floating));
  floating->port.PixelDepth = depth;
  SetWindowAlpha(floating, 75);
  EXPECT_EQ(75, floating->transparency);
}

TEST_F(WindowAttributesApplied, TransparencyIsHeldToItsRangeAndTheWholeBufferIsCopiedAgain) {
  WindowRecord* document = Document(100, 100);
  ASSERT_NE(nullptr, document);
  struct Row {
    int32_t asked;
    uint16_t kept;
    float alpha;
  };
  // Values are held to 0 through 1000 in both places: -40 is kept as 0 (opaque) and 5000 as 1000
  // (invisible).
  for (const Row& r : {Row{-40, 0, 1.0f}, Row{1000, 1000, 0.0f}, Row{5000, 1000, 0.0f}, Row{500, 500, 0.5f}}) {
    SCOPED_TRACE(r.asked);
    // Emptied before each call, so a dirty rectangle as large as the buffer proves that this call
    // marked all of it.
    document->port.DirtyRect = Rect{0, 0, 0, 0};
    SetWindowAlpha(document, r.asked);
    EXPECT_EQ(r.kept, document->transparency);
    EXPECT_FLOAT_EQ(r.alpha, NativeOpacity(document));
    EXPECT_EQ(GetPortBufferWidth(&document->port), document->port.DirtyRect.right);
    EXPECT_EQ(GetPortBufferHeight(&document->port), document->port.DirtyRect.bottom);
  }
  document->port.DirtyRect = Rect{0, 0, 0, 0};
  SetWindowFadeLevel(document, 12);
  EXPECT_EQ(12, document->fadeLevel);
  EXPECT_EQ(GetPortBufferWidth(&document->port), document->port.DirtyRect.right);
}

TEST_F(WindowAttributesApplied, ThemeEffectsCanBeTurnedOffForTheNativeAnimation) {
  WindowRecord* document = Document(100, 100);
  ASSERT_NE(nullptr, document);
  // The record's flag has the opposite sense: turning theme effects off sets noAnimation to 1.
  SetWindowUsesThemeEffects(document, false);
  EXPECT_EQ(1, document->noAnimation);
  SetWindowUsesThemeEffects(document, true);
  EXPECT_EQ(0, document->noAnimation);
}

}  // namespace
