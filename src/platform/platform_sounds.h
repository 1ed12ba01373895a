// Short sounds beside the music output: a WAV image (a whole RIFF/WAVE file
// in memory) played once on an SDL audio device of its own, and the alert
// beep. A new sound replaces the one playing.
#pragma once
#include <cstdint>

// 1 when the sound started; 0 when SDL cannot read the image or no audio
// device opens (nothing plays then).
int16_t PlaySoundImage(const uint8_t* image, int32_t size);
// Stops the sound and closes its device.
void StopSoundImage();
// True while queued samples of the sound remain to be played.
bool IsSoundImagePlaying();

// The beep: plays the image registered last (copied); 0 without one or when
// it cannot play.
void SetPlatformBeepImage(const uint8_t* image, int32_t size);
int16_t PlatformBeep();
