// cavelo-guitardata: the plucked-string synthesizer's data, built from the
// readable sources in data/guitars/. Each subcommand is its own file and
// one row of the dispatch table in main.cpp; it is called with argv[0] its
// own name.
#pragma once

namespace guitardata {

int ChunksCommand(int argc, char** argv);
int BodyCommand(int argc, char** argv);
int StrokesCommand(int argc, char** argv);
int PluckCommand(int argc, char** argv);
int PlectrumCommand(int argc, char** argv);

}  // namespace guitardata
