/*
 * Makes one lazily created offscreen port current while a guard lives, and afterwards restores the
 * text font, face and size it had.
 */
#include "text/measuring_port.h"

#include "graphics/pixels/offscreen.h"

namespace {

GraphicsPort* SharedPort() {
  static GraphicsPort* port = NewGWorld(16, 16, 32);
  return port;
}

}  // namespace

ScopedMeasuringPort::ScopedMeasuringPort() {
  port_ = SharedPort();
  if (!port_) {
    port_ = saved_.saved();  // measure in the caller's port rather than not at all
    return;
  }
  font_ = port_->TxFont;
  face_ = port_->TxFace;
  size_ = port_->TxSize;
  SetGWorld(port_);
}

ScopedMeasuringPort::~ScopedMeasuringPort() {
  // In the fallback nothing was saved, so the caller's port is left alone.
  if (port_ && port_ != saved_.saved()) {
    port_->TxFont = font_;
    port_->TxFace = face_;
    port_->TxSize = size_;
  }
}
