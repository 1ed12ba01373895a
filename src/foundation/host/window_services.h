// The least the foundation needs of the window layer: the error alert, the
// alert substitution texts, alerts, and keyboard and mouse state. The window
// layer takes these over through FoundationHostProcs when it exists.
#pragma once
#include "foundation/types.h"

// Formats into 8192 bytes and shows the layer's error alert
// ("The program has encountered an error:", Continue or Quit). While such an
// alert is showing, a second one shows nothing. Returns when the user continues.
void ShowErrorAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The four substitution texts (^0 to ^3) of the next alert, 255 bytes each.
// A caret inside a text is kept literally: substituted text is never expanded again.
void ParamText(const char* text0, const char* text1, const char* text2, const char* text3);

// The alert text with ^0 to ^3 replaced by the ParamText texts.
void SubstituteParamText(const char* alertText, char* out, size_t capacity);

// Shows alert resource alertId and returns the item that ended it (1 = OK).
int16_t Alert(int16_t alertId, void* filterProc);

// Appends text and CR LF to the layer's start-up message buffer, shown once at exit.
void AppendLayerLogText(const char* text);
void FlushLayerMessagesAtExit();

void GetKeys(uint32_t keyMap[4]);
int16_t Button();
void GetMouse(Point* where);
