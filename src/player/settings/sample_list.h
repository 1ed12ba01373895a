// The sample play list a new user meets: the build stages "sample.box" and
// its tunes in "Samples/" of the application folder; a first start (no
// preferences yet) copies them into "<documents>/Vantrel Documents/Cavelo
// Player/sample/", where the preferences reader looks for the list. Main
// thread only.
#pragma once
#include <cstdint>
#include <string>


inline constexpr const char* kSampleListFileName = "sample.box";
inline constexpr const char* kStagedSampleFolder = "Samples";

// "<Vantrel Documents>/Cavelo Player/sample/" for the documents folder found
// at start-up; "" before it was found.
std::string SampleListFolder();
// Copies each regular file of source (links and subfolders left out) into
// destination, made when missing; a file already there is never replaced
// and nothing is written through a link. The number of files copied, or -1
// when the destination cannot be made or a copy failed.
int InstallSampleFiles(const std::string& source, const std::string& destination);
// On a first start (no preferences file in preferencesFolder), the staged
// samples into SampleListFolder(); the number copied, 0 when not a first
// start, -1 on failure.
int InstallSamplePlayList(const std::string& preferencesFolder);
