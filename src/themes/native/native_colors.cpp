/*
 * Holds the native look's colours as two constant tables of one layout, light and dark, and picks
 * between them. Drawing code calls NativeColors and reads the fields by name, so it needs no test
 * of its own for the appearance. The title-bar widget families stand apart and have a single set
 * of values for both appearances.
 */
#include "themes/native/native_colors.h"

#include "themes/theme_manager.h"

// Designated initialisers have to follow the order of the declaration, and a field left out would
// silently be 0, that is black. A new field therefore needs an entry in both tables.
const NativeLookColors kNativeLight = {
    .windowBackground = 0.93f,
    .activeTitleTop = 0.90f, .activeTitleBottom = 0.70f,
    .inactiveTitleTop = 0.97f, .inactiveTitleBottom = 0.99f,
    .activeTitleLine = 0.42f,
    .inactiveTitleLine = 0.5f, .inactiveOutline = 0.99f,
    .dialogOutline = 0.48f,
    .editTextOuter = 0.96f, .editTextInner = 0.61f,
    .listBoxFrame = 0.67f,
    .groupOuter = 0.78f, .groupInner = 0.87f,
    .focusGrey = 0.93f,
    .focusColour = 0x5C9DDA,
    .utilityTitleTop = 0.97f, .utilityTitleBottom = 0.87f, .utilityTitleLine = 0.76f,
    .widgetInactive = {0.96f, 0.94f, 0.92f, 0.93f},
    .widgetInactiveFrame = 0.80f,
    .widgetActiveOff = {1.0f, 0.96f, 0.93f, 0.95f},
    .widgetActiveOn = 0x00A4FF,
    .widgetRollover = {0xE5E5E5, 0xD8D8D8, 0xC8C8C8},
    .widgetPressed = {0xB2CAE9, 0x8CBAEF, 0xBCE1F3},
    .widgetPressedOtherTop = 0.8f, .widgetPressedOtherBottom = 0.7f,
    .widgetFrameOff = 0.35f,
    .widgetFrameOn = 0x4D56AC,
    .widgetFrameRollover = 0.6f,
    .checkMark = 0x0F0F0F, .radioDot = 0x000000,
    .pulseFrom = {0xE1F7FF, 0x88C6FB, 0xCEF5FE},
    .pulseTo = {0xCBE1F3, 0x70ADEF, 0xBCE0F3},
    .scrollTrackTop = 0.95f, .scrollTrackBottom = 0.97f, .scrollTrackTopLine = 0.89f, .scrollTrackBottomLine = 0.94f,
    .thumbInactive = 0.80f, .thumbPressed = 0.48f, .thumbActive = 0.76f,
    .sliderBarTop = 0.45f, .sliderBarBottom = 0.6f,
    .knobTop = 1.0f, .knobBottom = 0.96f, .knobFrame = 0.35f,
    .growBoxPlain = 0.95f, .growBoxGrip = 1.0f,
    .titleTextActive = 0x000000, .titleTextInactive = 0x808080,
    .labelActive = 0x000000, .labelPressed = 0x000000, .labelInactive = 0x9D9D9D,
};

// Some entries repeat the light table, such as listBoxFrame, the utility title greys and
// widgetActiveOn; a change meant for both looks has to be made twice. The rollover, pressed and
// pulse colours repeat one value because the drawing code passes three stops in either look.
const NativeLookColors kNativeDark = {
    .windowBackground = 0.17f,
    .activeTitleTop = 0.24f, .activeTitleBottom = 0.20f,
    .inactiveTitleTop = 0.15f, .inactiveTitleBottom = 0.13f,
    .activeTitleLine = 0.0f,
    .inactiveTitleLine = 0.0f, .inactiveOutline = 0.13f,
    .dialogOutline = 0.0f,
    .editTextOuter = 0.20f, .editTextInner = 0.30f,
    .listBoxFrame = 0.67f,
    .groupOuter = 0.10f, .groupInner = 0.20f,
    .focusGrey = 0.17f,
    .focusColour = 0xFF0000,
    .utilityTitleTop = 0.97f, .utilityTitleBottom = 0.87f, .utilityTitleLine = 0.76f,
    .widgetInactive = {0.30f, 0.28f, 0.28f, 0.26f},
    .widgetInactiveFrame = 0.10f,
    .widgetActiveOff = {0.31f, 0.33f, 0.37f, 0.40f},
    .widgetActiveOn = 0x00A4FF,
    .widgetRollover = {0x00B6FF, 0x00B6FF, 0x00B6FF},
    .widgetPressed = {0x00D6FF, 0x00D6FF, 0x00D6FF},
    .widgetPressedOtherTop = 0.8f, .widgetPressedOtherBottom = 0.7f,
    .widgetFrameOff = 0.10f,
    .widgetFrameOn = 0x999999,
    .widgetFrameRollover = 0.6f,
    .checkMark = 0xC0F2FF, .radioDot = 0xBDF2FF,
    .pulseFrom = {0x00A4FF, 0x00A4FF, 0x00A4FF},
    .pulseTo = {0x0063FF, 0x0063FF, 0x0063FF},
    .scrollTrackTop = 0.16f, .scrollTrackBottom = 0.16f, .scrollTrackTopLine = 0.23f, .scrollTrackBottomLine = 0.16f,
    .thumbInactive = 0.41f, .thumbPressed = 0.57f, .thumbActive = 0.41f,
    .sliderBarTop = 0.45f, .sliderBarBottom = 0.6f,
    .knobTop = 0.8f, .knobBottom = 0.70f, .knobFrame = 0.10f,
    .growBoxPlain = 0.15f, .growBoxGrip = 0.15f,
    .titleTextActive = 0xB8B8B8, .titleTextInactive = 0x696969,
    .labelActive = 0xFFFFFF, .labelPressed = 0xFFFFFF, .labelInactive = 0x9D9D9D,
};

// The appearance is asked on each call, so a reference kept from an earlier call goes on showing
// the old table after a switch.
const NativeLookColors& NativeColors() { return IsThemeDark() ? kNativeDark : kNativeLight; }

// Values stand in the order fill, frame, rollover fill, pressed fill.
const NativeWidgetFamily kNativeCloseWidget = {0xFF544D, 0xE0453E, 0xFF847D, 0xEE847D};
const NativeWidgetFamily kNativeCollapseWidget = {0xFFBD2E, 0xDFA014, 0xFFEF2E, 0xEEEF2E};
// All three fills are alike, so this widget looks the same at rest, under the mouse and pressed.
const NativeWidgetFamily kNativeZoomWidget = {0x28CA41, 0x13AC27, 0x28CA41, 0x28CA41};
