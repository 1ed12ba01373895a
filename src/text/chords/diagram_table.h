// The readable table of chord diagrams that the program's global dictionary
// is compiled from (data/chords/diagrams.txt), one diagram a line:
//
//   # neck    name     frets, lowest string first    options
//   guitar    C        x 3 2 0 1 0                   preferred
//   guitar    Bbm7     x 1 3 1 2 1                   movable
//   ukulele   C        0 0 0 3
//   keyboard  Cmaj7
//
// Necks: guitar (standard tuning), ukulele, keyboard (no frets). A fret is a
// number (0 open) or x (muted). Options: preferred, movable.
#pragma once
#include <string>
#include <vector>

#include "score/objects/chord_records.h"

// False with "line N: message" in error.
bool ParseDiagramTable(const std::string& text, std::vector<DiagramEntry>& entries, std::string& error);
// The dictionary block of the table ('Chor' resource data).
bool CompileDiagramTable(const std::string& text, std::string& bytes, std::string& error);
