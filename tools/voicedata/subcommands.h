// The subcommands of cavelo-voicedata, one file each: each takes the
// arguments after its name (argv[0] is the subcommand) and returns the
// tool's exit status.
#pragma once

int RunFragments(int argc, char** argv);
