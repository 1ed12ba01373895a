// Start-up of the notation layer: the staff kinds' installers and the
// tablature's answers to the engraving geometry. Once per program; after
// the engraving layer.
#pragma once

void InitNotationLayer();

// The layers up to this one started in their one order: the text styles,
// the text layer, the engraving (which finds the music font), the notation.
// Programs and tests that need no singing voice start here; the rest call
// StartEngineLayers (import/engine_layers.h), which goes on to the voice.
void StartNotationLayers();
