// The list's window services (Part 10.110): its port, its window and its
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
uint32_t LGetRefCon(ListRecord** list);  // 0 for no list
