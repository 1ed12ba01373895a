// The native look's grey levels (fractions of white) and colours
// (0xRRGGBB), light and dark.
#pragma once
#include <cstdint>

struct NativeLookColors {
  float windowBackground;
  float activeTitleTop, activeTitleBottom;
  float inactiveTitleTop, inactiveTitleBottom;
  float activeTitleLine;  // the band's frame, its last line, the outline
  float inactiveTitleLine, inactiveOutline;
  float dialogOutline;
  float editTextOuter, editTextInner;
  float listBoxFrame;
  float groupOuter, groupInner;
  float focusGrey;
  uint32_t focusColour;
  float utilityTitleTop, utilityTitleBottom, utilityTitleLine;
  float widgetInactive[4];
  float widgetInactiveFrame;
  float widgetActiveOff[4];
  uint32_t widgetActiveOn;
  uint32_t widgetRollover[3];  // the dark look gives one colour: all three alike
  uint32_t widgetPressed[3];
  float widgetPressedOtherTop, widgetPressedOtherBottom;
  float widgetFrameOff;
  uint32_t widgetFrameOn;
  float widgetFrameRollover;
  uint32_t checkMark, radioDot;
  uint32_t pulseFrom[3], pulseTo[3];
  float scrollTrackTop, scrollTrackBottom, scrollTrackTopLine, scrollTrackBottomLine;
  float thumbInactive, thumbPressed, thumbActive;
  float sliderBarTop, sliderBarBottom;
  float knobTop, knobBottom, knobFrame;
  float growBoxPlain, growBoxGrip;
  uint32_t titleTextActive, titleTextInactive;
  uint32_t labelActive, labelPressed, labelInactive;
};

extern const NativeLookColors kNativeLight;
extern const NativeLookColors kNativeDark;

// The table of the current appearance (IsThemeDark).
const NativeLookColors& NativeColors();

// Title-bar widget families: fill and frame, under the mouse, pressed.
struct NativeWidgetFamily {
  uint32_t fill, frame, rolloverFill, pressedFill;
};
extern const NativeWidgetFamily kNativeCloseWidget;
extern const NativeWidgetFamily kNativeCollapseWidget;
extern const NativeWidgetFamily kNativeZoomWidget;
constexpr uint32_t kNativeWidgetInactive = 0xDDDDDD;
