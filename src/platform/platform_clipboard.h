// The desktop clipboard's text, through SDL (UTF-8 both ways). Without a
// started desktop (no video) the clipboard is empty and refuses text.
#pragma once

// Whether the clipboard holds non-empty text.
bool PlatformHasClipboardText();
// The clipboard's text, to be freed with PlatformFreeClipboardText; null when
// it holds none (or it is empty).
char* PlatformGetClipboardText();
void PlatformFreeClipboardText(char* text);
// Replaces the clipboard's content; false when the desktop refused it.
bool PlatformSetClipboardText(const char* utf8);
