// The subcommands of cavelo-voicedata, each in its own file.
#pragma once

namespace voicedata {

int RunRules(int argc, char** argv);
int RunLyrics(int argc, char** argv);
int RunLangModel(int argc, char** argv);
int RunLangCheck(int argc, char** argv);

}  // namespace voicedata
