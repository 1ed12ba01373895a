#include "graphics/graphics_host.h"

#include <cassert>

namespace {
GraphicsHostProcs gProcs{};
bool gInstalled = false;
}  // namespace

void InstallGraphicsHostProcs(const GraphicsHostProcs& procs) {
  assert(!gInstalled && "graphics host procedures installed twice");
  gProcs = procs;
  gInstalled = true;
}

void UninstallGraphicsHostProcs() {
  gProcs = GraphicsHostProcs{};
  gInstalled = false;
}

const GraphicsHostProcs& GraphicsHost() { return gProcs; }

ScopedGraphicsHost::ScopedGraphicsHost(const GraphicsHostProcs& fake)
    : saved_(gProcs), wasInstalled_(gInstalled) {
  gProcs = fake;
  gInstalled = true;
}

ScopedGraphicsHost::~ScopedGraphicsHost() {
  gProcs = saved_;
  gInstalled = wasInstalled_;
}
