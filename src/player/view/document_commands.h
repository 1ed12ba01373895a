// The score view's document commands: page setup and printing, saving a
// copy of the source file (and a viewer's page beside it), the about box,
// the information and the author's mail address. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct PlayerInstance;

// ---- Other ----
void PlugInMiseEnPage(PlayerInstance* instance);
void PlugInPrint(PlayerInstance* instance);
void PlugInSave(PlayerInstance* instance);
// Copies the source file to `destination` through a temporary file renamed
// over it; refuses a destination that is the source itself (same device and
// inode). Empty on success, else the message to show.
std::string CopySourceFile(const char* source, const char* destination);
// The page written beside a copy saved from a viewer window.
std::string ViewerPageText(const char* copyName);
// The box drawn over the page area until the next click in the view
// (about_box.h).
void ShowAboutBox(PlayerInstance* instance);
void PlugInInfo(PlayerInstance* instance);
void MailToAuthor(PlayerInstance* instance);
// The address MailToAuthor opens: every byte outside the unreserved set
// percent-encoded; empty without an author address.
std::string AuthorMailUrl(const PlayerInstance* instance);
