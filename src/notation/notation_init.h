// Start-up of the notation layer: the staff kinds' installers and the
// tablature's answers to the engraving geometry. Once per program; after
// the engraving layer.
#pragma once

void InitNotationLayer();
