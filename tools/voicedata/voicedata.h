// The subcommands of cavelo-voicedata, each in its own file.
#pragma once

namespace voicedata {

int RunRules(int argc, char** argv);

}  // namespace voicedata
