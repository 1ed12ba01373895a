// Start-up of the singing voice: the default voice settings, and the score
// model's questions about sung staves. Once per program.
#pragma once

void InitVoiceLayer();
