// The saved drawing state of the appearance calls, and its normal form.
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/pen.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"

namespace {
constexpr FourCharTag kDrawingStateTag = MakeTag("AaP1");
}  // namespace

// On success the caller owns the record and must hand it to SetThemeDrawingState with dispose true
// to free it. On failure *state is null.
int16_t GetThemeDrawingState(ThemeDrawingState* state) {
  if (!state) return paramErr;
  *state = nullptr;
  auto* record = reinterpret_cast<ThemeDrawingStateRecord*>(
      NewPtrClearTagged(sizeof(ThemeDrawingStateRecord), kDrawingStateTag));
  if (!record) return memFullErr;
  // Without a current port the cleared record is still returned, and the call succeeds.
  if (const GraphicsPort* port = GetQDThePort()) {
    record->penMode = port->PnMode;
    record->textMode = port->TxMode;
    record->textFont = port->TxFont;
    record->textFace = port->TxFace;
    record->textSize = port->TxSize;
    record->backPattern = port->BkPat;
    record->penPattern = port->PnPat;
    // Pixel patterns are copied, so the record holds its own whatever happens to the port's
    // afterwards. Null records that the port had none.
    record->backPixPat = port->BkPixPat ? CopyPixPat(port->BkPixPat) : nullptr;
    record->penPixPat = port->PnPixPat ? CopyPixPat(port->PnPixPat) : nullptr;
    record->penLocation = port->PnLoc;
    record->penLocationF[0] = port->PnLocF[0];
    record->penLocationF[1] = port->PnLocF[1];
    record->penSizeF[0] = port->PnSizeF[0];
    record->penSizeF[1] = port->PnSizeF[1];
    record->foreColor = port->RGBFgColor;
    record->backColor = port->RGBBkColor;
    record->penSize = port->PnSize;
    record->foreConstant = port->FgColor;
    record->backConstant = port->BkColor;
    record->foreIndex = port->FgIndex;
    record->backIndex = port->BkIndex;
    record->foreAlpha = port->FgAlpha;
    record->backAlpha = port->BkAlpha;
  }
  *state = record;
  return noErr;
}

// Restores into whichever port is current now, so that must be the port the state was taken from.
// With dispose false the same record can be restored again later.
int16_t SetThemeDrawingState(ThemeDrawingState state, bool dispose) {
  if (!state) return paramErr;
  if (GraphicsPort* port = GetQDThePort()) {
    // Through the port calls first, so that a picture being recorded sees
    // every change.
    RGBForeColor(&state->foreColor);
    RGBBackColor(&state->backColor);
    PenMode(state->penMode);
    TextMode(state->textMode);
    TextFont(state->textFont);
    TextFace(static_cast<uint8_t>(state->textFace));
    TextSize(state->textSize);
    BackPat(&state->backPattern);
    PenPat(&state->penPattern);
    if (state->backPixPat) SetBackPixPat(state->backPixPat);
    if (state->penPixPat) SetPenPixPat(state->penPixPat);
    // The pen location and fractional sizes go in directly. The colour fields are written again
    // after the calls above, so that constants, indices and alphas end exactly as saved, whatever
    // those calls derived.
    port->PnLoc = state->penLocation;
    port->PnLocF[0] = state->penLocationF[0];
    port->PnLocF[1] = state->penLocationF[1];
    port->PnSizeF[0] = state->penSizeF[0];
    port->PnSizeF[1] = state->penSizeF[1];
    port->PnSize = state->penSize;
    port->RGBFgColor = state->foreColor;
    port->RGBBkColor = state->backColor;
    port->FgColor = state->foreConstant;
    port->BkColor = state->backConstant;
    port->FgIndex = state->foreIndex;
    port->BkIndex = state->backIndex;
    port->FgAlpha = state->foreAlpha;
    port->BkAlpha = state->backAlpha;
    // The direct write to PnLoc is invisible to a picture being recorded, so the move is repeated
    // as a call.
    if (IsPortPictureBeingDefined(port)) MoveTo(state->penLocation.h, state->penLocation.v);
  }
  if (dispose) {
    // Freed even when there is no current port; the state pointer is dead afterwards.
    DisposePixPat(state->backPixPat);
    DisposePixPat(state->penPixPat);
    DisposePtrTagged(state);
  }
  return noErr;
}

int16_t NormalizeThemeDrawingState() {
  // In QuickDraw's numbering 30 is white and 33 black; pen mode 8 is patCopy and text mode 1 is
  // srcOr. Font, text size and pen location are left alone. Nothing is saved here, so take the
  // state first, as BuiltInDrawElement does.
  BackColor(30);
  ForeColor(33);
  BackPat(&QDGlobals().white);
  PenMode(8);
  PenSize(1, 1);
  PenPat(&QDGlobals().black);
  TextMode(1);
  return noErr;
}
