// The about box: the document's three texts and the version line in a
// cream box with a soft shadow, centred on the page area, drawn over it
// until the next click in the view. Main thread only.
#pragma once
#include <string>

#include "foundation/types.h"

struct PlayerInstance;

// The box's text: the three document texts and the version line, at most
// 3327 bytes.
std::string AboutBoxText(const PlayerInstance* instance);
// The box centred on the page area; false when the window is smaller.
bool AboutBoxRect(PlayerInstance* instance, Rect* box);
// Draws the box when it is shown (not as a dialog).
void DrawAboutBox(PlayerInstance* instance);
