/*
 * Finds a list's window and port through its record, and sets the font and size its text is drawn
 * with.
 */
#include "ui/windows/list_window_services.h"

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"
#include "ui/lists/list_record.h"
#include "ui/windows/window_manager.h"

void SetPortListPort(ListRecord** list) {
  if (GraphicsPort* port = GetListPort(list)) SetPort(port);
}

GraphicsPort* GetListPort(ListRecord** list) { return GetWindowPort(GetListWindow(list)); }

WindowRecord* GetListWindow(ListRecord** list) { return list && *list ? (*list)->port : nullptr; }

void LSetRefCon(ListRecord** list, uint32_t value) {
  if (list && *list) (*list)->refCon = value;
}

uint32_t LGetRefCon(ListRecord** list) { return list && *list ? (*list)->refCon : 0; }

void SetRecordFontAndSize(ListRecord** list, int16_t font, int16_t size) {
  GraphicsPort* port = GetListPort(list);
  if (!port) return;
  // TextFont and TextSize act on the current port, so the list's port is current only until this
  // scope ends.
  ScopedPort saved(port);
  TextFont(font);
  TextSize(size);
}

void SetListDefaultFont(ListRecord** list) {
  char name[256] = {};
  int16_t size = 0;
  uint8_t style = 0;
  GetThemeFont(0, 0, name, sizeof name, &size, &style);
  int16_t number = 0;
  GetFNum(name, &number);
  // Only the font number comes from the theme; the size it reports gives way to a fixed 10.
  SetRecordFontAndSize(list, number, 10);
}
