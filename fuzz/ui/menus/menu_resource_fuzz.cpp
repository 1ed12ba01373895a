// Reads the input as a 'MENU' resource, then walks what loaded the way the
// menu bar and the Edit-menu search do; the same bytes also go through the
// item-string parser.
#include <cstdint>
#include <string>

#include "ui/menus/menu_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const bool started = [] {
    InitMenus();
    return true;
  }();
  (void)started;
  MenuHandle menu = MenuFromResourceBytes(128, data, static_cast<int32_t>(size));
  if (!menu) menu = NewMenu(128, "Fuzz");
  if (!menu) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  InsertMenuItem(menu, text.c_str(), 1);
  InsertMenu(menu, 0);
  char buffer[256];
  const int16_t count = CountMenuItems(menu);
  for (int16_t i = 0; i <= count + 1; ++i) {
    GetMenuItemText(menu, i, buffer);
    IsMenuItemEnabled(menu, i);
    SetMenuItemText(menu, i, buffer);
  }
  int16_t editMenu = 0;
  FindEditMenu(&editMenu);
  DeleteMenu(128);
  DisposeMenu(menu);
  return 0;
}
