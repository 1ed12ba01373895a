// The score view's pop-up slider commands: transposition (the whole score
// or one part), tempo, volume and zoom; the step commands beside them.
// Main thread only.
#pragma once
#include <cstdint>

struct PlayerInstance;

// ---- Transposition ----
// ApplyTransposition and ApplyPartTransposition are the loader's
// (document_loading.h): every load applies what was asked.
void PlugInTranspose(PlayerInstance* instance, int16_t delta);
void SetPartTransposition(PlayerInstance* instance, int16_t value);
void StartPartTransposeSlider(PlayerInstance* instance);

// ---- Tempo, volume and zoom ----
void StartTempoSlider(PlayerInstance* instance);
void TempoSlider(PlayerInstance* instance, bool stillDown);
void StartVolumeSlider(PlayerInstance* instance);
void StepZoom(PlayerInstance* instance, bool up);
void StartZoomSlider(PlayerInstance* instance);
void ZoomSlider(PlayerInstance* instance, bool stillDown);
