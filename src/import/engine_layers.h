// The engine's layers started in their one order: the text styles, the text
// layer, the engraving (which finds the music font), the notation and the
// voice. Each step runs once a program; a second call does nothing more than
// choose the text styles again.
#pragma once

void StartEngineLayers();
