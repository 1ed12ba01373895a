// Start-up of the application's folders. Apart from app_folders.h because it
// also sets up the user sound folder and the installation identifier, which
// themselves stand on the recorded folders.
#pragma once
#include <cstddef>

#include "foundation/types.h"

// Records every folder, the preferences folder, the user sound folder and the
// installation identifier; ends with the application folder current. The
// message buffer (may be null) receives the last missing-folder message.
OSErr CreateApplicationFolders(char* message, size_t capacity);
