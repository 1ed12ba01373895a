#include "foundation/host/host_procs.h"

#include <cassert>

namespace {

FoundationHostProcs gHost{};
bool gInstalled = false;

}  // namespace

void InstallFoundationHostProcs(const FoundationHostProcs& procs) {
  assert(!gInstalled && "foundation host procedures installed twice");
  gHost = procs;
  gInstalled = true;
}

void UninstallFoundationHostProcs() {
  gHost = FoundationHostProcs{};
  gInstalled = false;
}

const FoundationHostProcs& FoundationHost() { return gHost; }

ScopedFoundationHost::ScopedFoundationHost(const FoundationHostProcs& fake)
    : saved_(gHost), wasInstalled_(gInstalled) {
  gHost = fake;
  gInstalled = true;
}

ScopedFoundationHost::~ScopedFoundationHost() {
  gHost = saved_;
  gInstalled = wasInstalled_;
}
