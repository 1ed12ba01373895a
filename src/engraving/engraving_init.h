// Starting the engraving layer: the music font and the font sets found, and
// the tables through which the score model and the text layer call engraving.
#pragma once

// Registers the application's fonts, finds the music font, loads the font
// sets and installs the upward tables that are still empty. Once per run.
void InitEngravingLayer();
