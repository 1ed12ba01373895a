// The viewer window (dialog 303): one score opened on its own beside the
// player view and played, as a tutorial step's score is shown; and what an
// instance holding a tutorial lets go of when it closes. Main thread only.
#pragma once
#include <cstdint>

struct DocumentRecord;
struct DialogRecord;
struct PlayerInstance;

// Opens the native score file in the viewer window, in place of the one
// there, and plays it; true when it plays.
bool OpenFileInViewer(const char* path);
// The viewer's document stopped, its window and record gone; nothing when
// none is open.
void CloseViewerDocument();
// The viewer's document and window; null when none is open.
DocumentRecord* GetViewerDocument();
DialogRecord* GetViewerWindow();
// Closes the viewer, frees the instance's tutorial, closes its open files
// and removes its temporary file; what freeing the tutorial answers.
int16_t CloseInstanceMedia(PlayerInstance* instance);
int16_t CanHostDocument(PlayerInstance* instance);
