#include "foundation/host/graphics_procs.h"

#include <cassert>

namespace {

FoundationGraphicsProcs gGraphics{};
bool gInstalled = false;

}  // namespace

void InstallFoundationGraphicsProcs(const FoundationGraphicsProcs& procs) {
  assert(!gInstalled && "foundation graphics procedures installed twice");
  gGraphics = procs;
  gInstalled = true;
}

void UninstallFoundationGraphicsProcs() {
  gGraphics = FoundationGraphicsProcs{};
  gInstalled = false;
}

const FoundationGraphicsProcs& FoundationGraphics() { return gGraphics; }

ScopedFoundationGraphics::ScopedFoundationGraphics(const FoundationGraphicsProcs& fake)
    : saved_(gGraphics), wasInstalled_(gInstalled) {
  gGraphics = fake;
  gInstalled = true;
}

ScopedFoundationGraphics::~ScopedFoundationGraphics() {
  gGraphics = saved_;
  gInstalled = wasInstalled_;
}
