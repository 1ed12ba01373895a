/*
 * Loads one document into the static player instance while a 32-bit offscreen is the current port,
 * and undoes both on destruction. Without an offscreen the constructor stops before it loads or
 * switches ports, so the destructor then only disposes the instance.
 */
#include "player/instance/headless_document.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics_port.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "score/document_record.h"

HeadlessInstanceDocument::HeadlessInstanceDocument(const char* path, int16_t width, int16_t height,
                                                   const Rect* viewBounds) {
  InitPlayerInstance(nullptr);
  instance_ = GetStaticPlayerInstance();
  PlayerInstance& in = *instance_;
  if (viewBounds) SetPlayerViewBounds(viewBounds);
  port_ = NewGWorld(width, height, 32);
  if (!port_) {
    error_ = "no offscreen to draw in";
    return;
  }
  GetPort(&saved_);
  SetGWorld(port_);
  const char* slash = std::strrchr(path, '/');
  std::snprintf(in.sourcePath, sizeof in.sourcePath, "%s", path);
  std::snprintf(in.sourceName, sizeof in.sourceName, "%s", slash ? slash + 1 : path);
  ImportResult loaded;
  PlugInLoadDoc(instance_, &loaded);
  loaded_ = in.document && in.document->currentScore;
  // A file read without a score leaves a document but no error text, hence the fallback reason.
  if (!loaded_) error_ = loaded.error.empty() ? "the file could not be read" : loaded.error;
}

HeadlessInstanceDocument::~HeadlessInstanceDocument() {
  if (port_) {
    PlugInDisposeDoc(instance_);
    SetGWorld(saved_);
    DisposeGWorld(port_);
  }
  DisposeStaticPlayerInstance();
}
