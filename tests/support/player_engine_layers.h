// The engine's layers that the player's tests load, draw and play documents
// with, brought up once for the whole test program.
#pragma once
#include "engraving/engraving_init.h"
#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "notation/notation_init.h"
#include "playback/playback_host.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "voice/voice_init.h"

inline void BringUpEngineLayersOnce() {
  static bool once = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    InitTextStylePrefs();
    InitTextLayer();
    // The music font's absence is not these tests' concern.
    ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
    InitEngravingLayer();
    InitNotationLayer();
    InitVoiceLayer();
    if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
    return true;
  }();
  (void)once;
}
