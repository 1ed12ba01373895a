#include "import/engine_layers.h"

#include "engraving/engraving_init.h"
#include "notation/notation_init.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "voice/voice_init.h"

void StartEngineLayers() {
  // The styles' fonts are looked up among those known so far, before the
  // engraving registers the application's own: a caller that wants those
  // chooses the styles again afterwards.
  InitTextStylePrefs();
  InitTextLayer();
  InitEngravingLayer();
  InitNotationLayer();
  InitVoiceLayer();
}
