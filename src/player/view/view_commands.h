// The score view's commands: what the control-bar slots, the view's keys
// and the window's play and stop buttons do to a player instance. Start,
// stop, pause and seek its playback, transpose, change tempo, volume, zoom
// and metronome through pop-up sliders, turn pages, switch score views,
// save a copy of the source file and show the about box. Commands that need
// the document load it first and do nothing when that fails. Main thread
// only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"

struct PlayerInstance;

// Set when any view starts playing; never cleared.
extern bool viewHasPlayed;
// The instance the last playing one handed over to; its view is redrawn by
// the idle step and the pointer cleared.
extern PlayerInstance* PreviouslyPlayingInstance;

void GetInstanceMouse(PlayerInstance* instance, Point* point);
// Runs the instance's idle work while the mouse button is down.
void WaitButtonUp(PlayerInstance* instance);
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

// ---- Transposition ----
// ApplyTransposition and ApplyPartTransposition are the loader's
// (document_loading.h): every load applies what was asked.
void PlugInTranspose(PlayerInstance* instance, int16_t delta);
void SetPartTransposition(PlayerInstance* instance, int16_t value);
void StartPartTransposeSlider(PlayerInstance* instance);

// ---- Tempo, volume and zoom ----
void StartTempoSlider(PlayerInstance* instance);
void TempoSlider(PlayerInstance* instance, bool stillDown);
void StartVolumeSlider(PlayerInstance* instance);
void StepZoom(PlayerInstance* instance, bool up);
void StartZoomSlider(PlayerInstance* instance);
void ZoomSlider(PlayerInstance* instance, bool stillDown);

// ---- Pages and views ----
bool StepPage(PlayerInstance* instance, int16_t delta);
bool GoToPage(PlayerInstance* instance, int16_t page);
void SwitchScoreView(PlayerInstance* instance, int16_t delta);
void ToggleViewStavesOnly(PlayerInstance* instance);
void ToggleSinging(PlayerInstance* instance);
// The page shown follows the play position (single-page display: the page
// holding it).
void FollowPlayback(PlayerInstance* instance);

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

// ---- The control bar's clicks and the idle step ----
// The shown slot under a point (window coordinates), enabled unless
// anyState; its state in *state; -1 when none.
int16_t FindControlBarButton(PlayerInstance* instance, Point point, bool anyState, uint8_t* state);
// Carries out slot `slot`'s command.
void RunControlSlotCommand(PlayerInstance* instance, int16_t slot);
// A click at a point in window coordinates: true when the control bar took it.
bool ClickControlBar(PlayerInstance* instance, Point point);
// The same with a point in global coordinates, taken into the instance's
// window port.
bool PlugInClick(PlayerInstance* instance, Point where);
// Called at every pass of the main loop while the score view is shown.
void InstanceIdle(PlayerInstance* instance);
