// The skin engine's element ids, draw states, part codes and frame margins,
// which the native look shares.
#pragma once
#include <cstdint>

// Framed elements and the window kinds that share their ids.
enum SkinElement : int16_t {
  kSkinDocumentWindow = 0,
  kSkinDialogWindow = 1,
  kSkinMovableDialogWindow = 2,
  kSkinAlertWindow = 3,
  kSkinMovableAlertWindow = 4,
  kSkinPlainDialogWindow = 5,
  kSkinShadowDialogWindow = 6,
  kSkinPopupWindow = 7,
  kSkinUtilityWindow = 8,
  kSkinUtilitySideWindow = 9,
  kSkinEditTextFrame = 1000,
  kSkinListBoxFrame = 1001,
  kSkinFocusRing = 1002,
  kSkinPrimaryGroup = 1003,  // the native look's group box
  kSkinPushButton = 1004,
  kSkinPopupButton = 1005,
  kSkinBevelButton = 1006,  // the native look's; the skin draws bevel buttons as 1007
  kSkinBevelButtonOther = 1007,
  kSkinBevelButtonThird = 1008,
  kSkinFrontTab = 1009,
  kSkinBackTab = 1010,
};

// The state that selects pieces and effects.
enum SkinDrawState : uint8_t {
  kSkinStateInactive = 0,
  kSkinStateActive = 1,
  kSkinStatePressed = 2,
  kSkinStateDisabledOrSelected = 3,
  kSkinStateRollover = 4,         // active, under the mouse
  kSkinStateDefault = 5,          // active, the default button
  kSkinStatePressedRollover = 6,  // pressed, under the mouse, where the theme has its pieces
};

// Part codes of a framed element's nine pieces (bits: 1 top, 2 left,
// 4 right, 8 bottom).
enum : int16_t {
  kSkinPartTop = 1,
  kSkinPartLeft = 2,
  kSkinPartTopLeft = 3,
  kSkinPartRight = 4,
  kSkinPartTopRight = 5,
  kSkinPartBottom = 8,
  kSkinPartBottomLeft = 10,
  kSkinPartBottomRight = 12,
  kSkinPartCentre = 15,
};

// Frame margins of an element ('twsh'): how far the frame reaches outside
// the content rectangle, four values the window frames read, the shadow.
struct SkinFrameMargins {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
  int16_t further[4];
  int16_t shadowX;
  int16_t shadowY;
};

