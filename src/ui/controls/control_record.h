// The control record, the control kinds, part codes and definition messages.
// A control is a handle (tag 'Act5') linked into its window's control list;
// the control manager (control_manager.h) creates, draws and tracks it.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/memory/collection.h"
#include "foundation/types.h"

struct WindowRecord;
struct ControlRecord;
using ControlHandle = ControlRecord**;

// The definition procedure: (variant, control, message, parameter) -> answer.
// The parameter is a packed point (v high 16 bits, h low), a part code, or a
// pointer (a region handle, a ControlThumbLimits record) by message.
using ControlDefProc = int32_t (*)(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
// Called while a part is held.
using ControlActionProc = void (*)(ControlHandle control, int16_t part);
// A user item's drawing procedure: (window, item number).
using UserItemProc = void (*)(WindowRecord* window, int16_t item);
// A user pane's 'draw' property: (control, part).
using ControlUserPaneDrawProc = void (*)(ControlHandle control, int16_t part);
// A user pane's 'trak' property: (control, point, action) -> part.
using ControlUserPaneTrackingProc = int16_t (*)(ControlHandle control, Point where, ControlActionProc action);

// The action that means "send the definition procedure's auto-track message".
inline ControlActionProc UseDefinitionAutoTrack() {
  return reinterpret_cast<ControlActionProc>(static_cast<intptr_t>(-1));
}

struct ControlRecord {
  ControlHandle nextControl;       // the window's list; null = last
  ControlHandle parent;            // embedding user pane or tab control; null = top level
  WindowRecord* owner;             // the window whose port the control draws in
  Rect bounds;                     // owner's local coordinates
  uint8_t visible;                 // 255 visible, 0 hidden
  uint8_t highlight;               // 0 normal, 1-253 the highlighted part, 254 inactive, 255 disabled
  int32_t value;
  int32_t minimum;
  int32_t maximum;
  ControlDefProc definitionProc;
  intptr_t refCon;
  char* title;                     // zero-terminated, never null once created
  uint16_t kind;                   // sliders store 48
  uint32_t ownerTag;               // 'ditl' for dialog items, else 0
  int32_t itemNumber;              // dialog item number, else 0
  uint16_t variant;                // slider variant (kind - 48); bit 2 reverses the track
  uint8_t alternateFlag;           // 1: alternateHandle holds the item's drawing procedure
  uint16_t stateWord;              // kControlState* bits
  UserItemProc alternateHandle;
  int16_t font;                    // family number, or a meta font (kControlFont*)
  int16_t size;
  uint8_t style;
  uint16_t textMode;               // 1 at creation
  int16_t justification;           // 0 left, 1 centre, other values right
  RGBColor textColor;              // black at creation
  ControlActionProc actionProc;    // UseDefinitionAutoTrack(): the definition's auto-track
  Collection properties;           // tagged data by (tag, part); control_properties.h
};

// The window's root control (tag 'Act4'), made with its first control.
struct RootControlRecord {
  WindowRecord* owner;
};

// Control kinds (procIDs).
constexpr int16_t pushButProc = 0;
constexpr int16_t checkBoxProc = 1;
constexpr int16_t radioButProc = 2;
constexpr int16_t scrollBarProc = 16;
constexpr int16_t kControlSliderProc = 48;       // 48 to 63: variant = kind - 48
constexpr int16_t kControlSliderLastProc = 63;
constexpr int16_t kControlProgressBarProc = 80;
constexpr int16_t kControlTabLargeProc = 128;
constexpr int16_t kControlTabSmallProc = 129;
constexpr int16_t kControlUserPaneProc = 256;
constexpr int16_t kControlEditTextProc = 272;
constexpr int16_t kControlEditUnicodeTextProc = 274;
constexpr int16_t kControlStaticTextProc = 288;
constexpr int16_t kControlPictureProc = 304;
constexpr int16_t kControlIconProc = 320;        // 1-bit 'ICON'
constexpr int16_t kControlColorIconProc = 321;   // 'cicn'
constexpr int16_t kControlPushButtonProc = 368;
constexpr int16_t kControlCheckBoxProc = 369;
constexpr int16_t kControlRadioButtonProc = 370;
constexpr int16_t kControlScrollBarProc = 384;
constexpr int16_t kControlScrollBarLiveProc = 386;
constexpr int16_t kControlUserItemKind = 1000;   // no built-in definition

// Highlight values beyond the parts.
constexpr uint8_t kControlInactiveHilite = 254;
constexpr uint8_t kControlDisabledHilite = 255;

// Part codes.
constexpr int16_t kControlNoPart = 0;
constexpr int16_t kControlContentPart = 1;       // picture, icon, edit text
constexpr int16_t kControlUserPanePart = 7;
constexpr int16_t kControlButtonPart = 10;
constexpr int16_t kControlCheckBoxPart = 11;     // also radio buttons
constexpr int16_t kControlUpButtonPart = 20;
constexpr int16_t kControlDownButtonPart = 21;
constexpr int16_t kControlPageUpPart = 22;
constexpr int16_t kControlPageDownPart = 23;
constexpr int16_t kControlIndicatorPart = 129;

// Definition procedure messages.
constexpr int16_t drawCntl = 0;   // parameter: 0 all, a part drawn highlighted, 129 the indicator, 255 nothing (tracks)
constexpr int16_t testCntl = 1;   // parameter: packed point -> part or 0
constexpr int16_t calcCRgns = 2;  // parameter: region handle, set to the bounds
constexpr int16_t initCntl = 3;
constexpr int16_t dispCntl = 4;
constexpr int16_t posCntl = 5;    // parameter: packed thumb offset (v high, h low); sets the value
constexpr int16_t thumbCntl = 6;  // parameter: ControlThumbLimits*
constexpr int16_t dragCntl = 7;   // -> non-zero when the procedure dragged the thumb itself
constexpr int16_t autoTrack = 8;  // parameter: part

// Message 6: in the mouse point, out the limits.
struct ControlThumbLimits {
  Point mouse;
  Rect limitRect;
  Rect slopRect;
  int16_t axis;  // 1 horizontal, 2 vertical
};

// State word bits.
constexpr uint16_t kControlStateDefault = 0x0001;
constexpr uint16_t kControlStateFocus = 0x0004;
constexpr uint16_t kControlStateMouseOver = 0x0040;
constexpr uint16_t kControlStateOverIndicator = 0x0100;
constexpr uint16_t kControlStateOverPart20 = 0x0200;
constexpr uint16_t kControlStateOverPart21 = 0x0400;

// Meta fonts of the font field.
constexpr int16_t kControlFontThemeAsIs = -1;
constexpr int16_t kControlFontSmall = -2;      // size x 10/11
constexpr int16_t kControlFontSmallBold = -3;  // size x 10/11, bold
constexpr int16_t kControlFontMini = -5;       // size x 9/11

// The feature word ('cfea').
constexpr uint32_t kControlFeatureRollover = 0x04;
constexpr uint32_t kControlFeatureTracksMouse = 0x20;

// The style record of SetControlFontStyle and the 'font' property.
constexpr int16_t kControlUseFontMask = 0x0001;
constexpr int16_t kControlUseSizeMask = 0x0002;
constexpr int16_t kControlUseFaceMask = 0x0004;
constexpr int16_t kControlUseJustMask = 0x0008;
struct ControlFontStyleRec {
  int16_t flags;
  int16_t font;
  int16_t size;
  int16_t style;
  int16_t mode;
  int16_t just;
  RGBColor foreColor;
  RGBColor backColor;
};

constexpr FourCharTag kControlRecordTag = MakeTag("Act5");
constexpr FourCharTag kRootControlTag = MakeTag("Act4");
constexpr FourCharTag kDialogItemOwnerTag = MakeTag("ditl");

inline bool IsSliderKind(int32_t kind) { return kind >= kControlSliderProc && kind <= kControlSliderLastProc; }
inline bool IsScrollBarKind(int32_t kind) {
  return kind == scrollBarProc || kind == kControlScrollBarProc || kind == kControlScrollBarLiveProc;
}
inline bool IsPushButtonKind(int32_t kind) { return kind == pushButProc || kind == kControlPushButtonProc; }
