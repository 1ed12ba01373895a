#include "ui/windows/list_window_services.h"

#include "graphics/graphics_port.h"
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
