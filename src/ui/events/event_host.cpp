/*
 * Builds the shared host table on first call and returns it.
 */
#include "ui/events/event_host.h"

InstalledTable<EventHostProcs>& EventHostTable() {
  static InstalledTable<EventHostProcs> table;
  return table;
}
