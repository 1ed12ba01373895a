// The toolbox's small sound services: the alert beep, and a sound channel
// on which a classic sound resource ('snd ') plays. A resource is turned
// into a WAV image and played through the platform's sound playback.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct SoundCommand {
  uint16_t cmd;
  int16_t param1;
  intptr_t param2;  // a value, or a handle for a buffer command
};

constexpr uint16_t kSoundCallBackCmd = 13;
constexpr uint16_t kSoundVolumeCmd = 46;
constexpr uint16_t kSoundBufferCmd = 81;

struct SoundChannel;
using SoundCallBackProc = void (*)(SoundChannel* channel, SoundCommand* command);

struct SoundChannel {
  SoundCallBackProc callBack;
  uint8_t allocatedHere;  // SndNewChannel made the record: SndDisposeChannel frees it
};

// What the beep needs from the layers above: the menu bar's flash and the
// wait between two flashes. Empty slots are skipped.
struct SystemSoundProcs {
  void (*FlashMenuById)(int16_t menuId) = nullptr;
  void (*Delay)(int32_t ticks) = nullptr;
};
InstalledTable<SystemSoundProcs>& SystemSoundTable();
inline const SystemSoundProcs& SystemSounds() { return SystemSoundTable().Get(); }
inline void InstallSystemSoundProcs(const SystemSoundProcs& procs) { SystemSoundTable().Install(procs); }
class ScopedSystemSoundProcs : public InstalledTable<SystemSoundProcs>::Scoped {
 public:
  explicit ScopedSystemSoundProcs(const SystemSoundProcs& fake) : Scoped(SystemSoundTable(), fake) {}
};

// With the channel volume at 0 (the initial state): flashes the menu bar,
// waits `duration` ticks, flashes it again. Otherwise the platform's beep.
void SysBeep(int16_t duration);

// Makes the channel (when *channel is null) and stores the callback; 0.
OSErr SndNewChannel(SoundChannel** channel, int16_t synth, int32_t options, SoundCallBackProc callBack);
// Plays a sound resource: 0, SndToWav's error, or -1 when it could not play
// and nothing is playing. A synchronous play returns when the sound ended.
OSErr SndPlay(SoundChannel* channel, Handle sound, uint8_t async);
// Queues a command on the channel; 0.
OSErr SndDoCommand(SoundChannel* channel, const SoundCommand* command, uint8_t noWait);
// Runs the first queued command; 1 when the next one should be run.
int16_t SndProcessCommand(OSErr* error);
// Stops the sound, drops the queued commands, frees the channel it made; 0.
OSErr SndDisposeChannel(SoundChannel* channel, uint8_t quietNow);

// A WAV image (tag 'Awv3' header and the samples) of a sound resource in
// *wav: 0, -204 for an unknown format, -206 for a compressed encoding, -207
// when the header or its samples lie beyond the handle.
OSErr SndToWav(Handle sound, Handle* wav);

// The channel volume (the last volume command's low 16 bits / 32), and a
// test hook that empties the queue and forgets every sound.
int32_t GetSoundChannelVolume();
void ResetSystemSoundsForTesting();
