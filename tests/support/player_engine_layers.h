// The engine's layers that the player's tests load, draw and play documents
// with, brought up once for the whole test program.
#pragma once
#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/engine_layers.h"
#include "playback/playback_host.h"
#include "score/score_host.h"

inline void BringUpEngineLayersOnce() {
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    // The music font's absence is not these tests' concern.
    ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
    StartEngineLayers();
    if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
    return true;
  }();
  (void)once;
}
