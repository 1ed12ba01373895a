/*
 * Brings up the notation layers first and the voice layer after them.
 */
#include "import/engine_layers.h"

#include "notation/notation_init.h"
#include "voice/voice_init.h"

void StartEngineLayers() {
  StartNotationLayers();
  InitVoiceLayer();
}
