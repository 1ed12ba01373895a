#include "foundation/host/host_procs.h"

InstalledTable<FoundationHostProcs>& FoundationHostTable() {
  static InstalledTable<FoundationHostProcs> table;
  return table;
}
