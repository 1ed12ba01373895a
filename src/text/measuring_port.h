// The text layer's shared measuring port: a small offscreen port made once,
// current for the life of a guard, with the caller's port and the measuring
// port's text state put back afterwards. Main thread only.
#pragma once
#include "graphics/graphics_port.h"

class ScopedMeasuringPort {
 public:
  ScopedMeasuringPort();
  ~ScopedMeasuringPort();
  ScopedMeasuringPort(const ScopedMeasuringPort&) = delete;
  ScopedMeasuringPort& operator=(const ScopedMeasuringPort&) = delete;
  GraphicsPort* port() const { return port_; }

 private:
  ScopedPort saved_;
  GraphicsPort* port_ = nullptr;
  int16_t font_ = 0;
  uint8_t face_ = 0;
  float size_ = 0;
};
