#include "graphics/graphics_host.h"

InstalledTable<GraphicsHostProcs>& GraphicsHostTable() {
  static InstalledTable<GraphicsHostProcs> table;
  return table;
}
