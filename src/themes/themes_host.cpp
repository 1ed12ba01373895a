/*
 * Holds the one table of host calls, built on first use.
 */
#include "themes/themes_host.h"

InstalledTable<ThemeHostProcs>& ThemeHostTable() {
  static InstalledTable<ThemeHostProcs> table;
  return table;
}
