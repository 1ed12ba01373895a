// The desktop module's calls that only the platform's own files make: the
// SDL audio device under the output unit, the alert's message box, and the
// cairo side of the fonts.
#pragma once
#include <cstdint>

// SDL's audio started for the output unit, which keeps its own hold on it
// (SDL counts its starts) until a close with `stopAudio`: a system sound
// that ends stops no output, an output that ends stops no sound. False
// when it cannot start.
bool PlatformAudioStart();
// The system sounds' device: whether one is open; closed when its sound has
// played out (drivers such as "disk" and "dummy" open one output at a time).
bool HoldsSoundImageDevice();
void ReleaseFinishedSoundImage();
// The SDL audio device: opened for playback or capture with the stream
// format (bits 8, 16, or 32 for 24- and 32-bit samples) and the callback;
// 0 when it cannot open, else its id, with the frames it asks for each time.
uint32_t PlatformAudioDeviceOpen(bool capture, int32_t rateHz, int32_t channels, int32_t bits, int32_t frames,
                                 void (*callback)(void* context, uint8_t* stream, int bytes), int32_t* gotFrames);
// Pauses or resumes its callbacks (a pause returns once no callback runs).
void PlatformAudioDevicePause(uint32_t device, bool paused);
// Closes it; with `stopAudio` SDL's audio is stopped too, so the next open
// chooses its driver afresh.
void PlatformAudioDeviceClose(uint32_t device, bool stopAudio);
// SDL's count of the devices of one kind (-1 when it cannot tell); false
// when SDL's audio cannot start.
bool PlatformAudioDeviceCount(bool capture, int32_t* count);

// SDL's message box: the first line of the text its message, the rest its
// informative text; false when no box could be shown, else the button chosen.
bool PlatformShowMessageBox(const char* text, const char* const* buttons, int buttonCount, int defaultButton,
                            int* chosen);

// A face's cairo face (made by its first drawing, and from then on the owner
// of its FreeType face) let go when the face is closed.
void PlatformReleaseCairoFontFace(void* cairoFace);
// cairo's own caches torn down (leak-check builds, at exit).
void PlatformResetCairoCaches();

// Not the module's: whether it is in the process (the platform's own files
// ask before a teardown that would otherwise load it).
bool PlatformDesktopModuleLoaded();
