// The user sound folder of the synthesizer: the folder named by "PathBase.cfg"
// in the preferences folder, else "ZAZurod/" inside the preferences folder.
#pragma once

// Records it as AppFolder::UserSound; the current folder is left as it was.
void InitCheminDigitUser();
