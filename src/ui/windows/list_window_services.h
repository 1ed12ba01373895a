// The list's window services: its port, its window, its cells' font and its
// reference value. A unit of its own that reads only the list record
// (ui/lists/list_record.h): the window manager's units stay clear of the
// list manager, which reaches the window manager through the controls.
#pragma once
#include <cstdint>

struct GraphicsPort;
struct ListRecord;
struct WindowRecord;

// Makes the list's port current; GetListPort answers it (null for none).
void SetPortListPort(ListRecord** list);
GraphicsPort* GetListPort(ListRecord** list);
// The window the list draws in, or null.
WindowRecord* GetListWindow(ListRecord** list);
void LSetRefCon(ListRecord** list, uint32_t value);
// The font and size the list's cells are drawn in: its port's text font and
// size (the current port is kept).
void SetRecordFontAndSize(ListRecord** list, int16_t font, int16_t size);
// The theme's system font (kind 0) at 10 points for the list's cells.
void SetListDefaultFont(ListRecord** list);
uint32_t LGetRefCon(ListRecord** list);  // 0 for no list
