// The least the foundation needs of the window layer: the error alert
// (declared in error_report.h), the alert substitution texts, alerts, the
// start-up messages, keyboard and mouse state, and the control manager's
// rollover flag. The window layer takes these over through
// FoundationHostProcs when it exists.
#pragma once
#include "foundation/host/error_report.h"
#include "foundation/types.h"

// The four substitution texts (^0 to ^3) of the next alert, 255 bytes each.
// A caret inside a text is kept literally: substituted text is never expanded again.
void ParamText(const char* text0, const char* text1, const char* text2, const char* text3);

// Substitution text index (0 to 3); an empty string for any other index.
const char* ParamString(int16_t index);

// The alert text with ^0 to ^3 replaced by the ParamText texts.
void SubstituteParamText(const char* alertText, char* out, size_t capacity);

// Shows alert resource alertId and returns the item that ended it (1 = OK).
// When the layer's alert answers -1 (no such alert, or no display), the
// built-in form goes to the platform's alert sink instead.
int16_t Alert(int16_t alertId, void* filterProc);

// Shows the start-up messages of AppendLayerLogText, once, at exit.
void FlushLayerMessagesAtExit();

void GetKeys(uint32_t keyMap[4]);
int16_t Button();
void GetMouse(Point* where);

// True while the control manager draws a control part in its mouse-over
// highlight; the control manager sets the flag around that drawing.
bool IsDrawingRollover();
void SetDrawingRolloverFlag(bool drawing);

// Extra height other desktops add to a title bar; X11 window frames have
// none, so 0.
int16_t GetExtraTitleBarHeight();
