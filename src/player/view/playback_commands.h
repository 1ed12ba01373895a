// The score view's playback commands: start, stop, pause and seek a player
// instance's tune, its volume and play range, and the metronome (its slot,
// held or pressed, and its volume and count-in sliders). Commands that need
// the document load it first and do nothing when that fails. Main thread
// only.
#pragma once
#include <cstdint>

struct PlayerInstance;

// Set when any view starts playing; never cleared.
extern bool viewHasPlayed;
// The instance the last playing one handed over to; its view is redrawn by
// the idle step and the pointer cleared.
extern PlayerInstance* PreviouslyPlayingInstance;

// The digital output's settings for a view's playback (more voices, the
// better quality, the shorter latency), over the rate and channels chosen.
void SetInstanceAudioSettings();

// ---- Playback ----
// Loads the document when needed, stops another instance, applies the
// metronome, volume and play range, resumes 35000 ticks before a paused
// position or plays from the start; 1 when the instance plays.
int16_t StartInstancePlayback(PlayerInstance* instance);
// When the instance's album plays at random (play mode 4) and the instance
// is not playing or paused, goes to an entry not played yet (every entry
// once before any repeats): the document is let go so that the next start
// loads that entry.
void PickRandomAlbumEntry(PlayerInstance* instance);
// Stops the instance's tune when it plays (true then) and releases the
// document; clearPause forgets a pause as well.
bool StopInstancePlayback(PlayerInstance* instance, bool clearPause);
// Playing: keeps the play position and stops. Paused: plays again.
void ToggleInstancePause(PlayerInstance* instance);
bool ResumeInstanceAfterChange(PlayerInstance* instance);
void StartSeek(PlayerInstance* instance, int16_t direction);
void SeekStep(PlayerInstance* instance, bool stillDown);
// The volume 0..200; the loaded document's output volume follows it.
void SetInstanceVolume(PlayerInstance* instance, int16_t volume);
// Play ranges: bars first..last (the end of the last one included), or ticks.
void SetLoopRangeByBars(PlayerInstance* instance, int16_t firstStaff, int16_t lastStaff, int16_t firstBar,
                        int16_t lastBar);
void SetLoopRange(PlayerInstance* instance, int16_t firstStaff, int16_t lastStaff, int32_t start, int32_t end);
bool PlayInstanceScore(PlayerInstance* instance);

// ---- Metronome ----
void ApplyMetronomeSettings(PlayerInstance* instance);
void SetMetronome(PlayerInstance* instance, bool on);
void ToggleMetronome(PlayerInstance* instance);
void PressMetronome(PlayerInstance* instance);
void MetronomeHold(PlayerInstance* instance, bool stillDown);
void MetronomeVolumeSlider(PlayerInstance* instance, bool stillDown);
void CountInSlider(PlayerInstance* instance, bool stillDown);
// Test hook: the tick count the metronome slot was pressed at.
void SetMetronomePressTickForTesting(uint32_t tick);
