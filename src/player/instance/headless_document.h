// The static instance with one document loaded and an offscreen port of
// the given size made current, for the tools that trace what the view
// would do without a window. Main thread only; one at a time.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"

struct GraphicsPort;
struct PlayerInstance;

class HeadlessInstanceDocument {
 public:
  // The view's bounds, when given, lie in the port (whose size is their
  // right and bottom), as a window's item does.
  HeadlessInstanceDocument(const char* path, int16_t width, int16_t height, const Rect* viewBounds = nullptr);
  ~HeadlessInstanceDocument();
  HeadlessInstanceDocument(const HeadlessInstanceDocument&) = delete;
  HeadlessInstanceDocument& operator=(const HeadlessInstanceDocument&) = delete;

  // The instance, with its document and current score, or null with error().
  PlayerInstance* instance() const { return loaded_ ? instance_ : nullptr; }
  const std::string& error() const { return error_; }

 private:
  PlayerInstance* instance_ = nullptr;
  GWorldPtr port_ = nullptr;
  GraphicsPort* saved_ = nullptr;
  bool loaded_ = false;
  std::string error_;
};
