// Page pictures: each page of the shown document recorded once into a
// picture at 72 dpi, and replayed at the view's zoom and scroll position
// through an offscreen of twice the destination size. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct DocumentRecord;
struct PlayerInstance;
using PictureHandle = Handle;

// Page from 1; frame receives the recording frame. Null when no picture
// can be opened.
PictureHandle PlugInCreatePictPage(PlayerInstance* instance, DocumentRecord* document, int16_t page, Rect* frame);
// Side 0 single page, 1 the left page of a spread, 2 the right page.
void DrawPagePicture(PlayerInstance* instance, PictureHandle picture, int16_t side, Rect* paperRect,
                     bool facingMissing);
// In two-page display: the next page playback reaches while the instance
// plays, else the page after the current one; 0 when none.
int16_t ChooseFacingPage(PlayerInstance* instance);
// The 1-based page whose systems hold the play-order time; 0 when none.
int16_t FindPageAtPlayTime(DocumentRecord* document, int32_t playTime);
void RotateRectInFrame(Rect* rect, const Rect* frame, int16_t quarterTurns);
void TransposeRect(Rect* rect);
