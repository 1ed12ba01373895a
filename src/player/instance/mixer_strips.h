// The mixer's strips: one per staff of the document (or per instrument when
// joined staves are grouped), built from the score when it loads, applied
// back to the staves and instruments, kept with the play-list entry. Main
// thread only.
#pragma once
#include <cstdint>

#include "player/playlist/mixer_strip.h"

struct PlayerInstance;
struct JukeboxList;
struct PlayListEntry;

// Process-wide: the play list keeps each entry's mixer settings.
extern bool KeepMixerPerEntry;
// The panel's first row shown; the strips' release scrolls back to the top.
int32_t& MixerScrollOffset();

// Builds the strips of the loaded score when there are none yet; true.
bool BuildMixerStrips(PlayerInstance* instance);
// Frees the strips; the panel scrolls back to its first row.
void ReleaseMixerStrips(PlayerInstance* instance);
// Frees the instance's copy and forgets the entry it belonged to.
void FreeInstanceMixerStrips(PlayerInstance* instance);
// The instance's strips become a copy of the entry's (none when it keeps
// none), and the entry their owner: what is built or changed from now on
// is stored back into it.
void TakeEntryMixerStrips(PlayerInstance* instance, const PlayListEntry* entry);
// The strips were taken from this entry (the same file, folder and tune).
bool MixerStripsBelongTo(const PlayerInstance* instance, const PlayListEntry* entry);

MixerStrip* GetMixerStrips(PlayerInstance* instance);
int32_t CountMixerStrips(const PlayerInstance* instance);
// The strips that lead a row: those without the continuation flag, or all
// of them with one row per staff.
int32_t CountUngroupedStrips(PlayerInstance* instance);
int32_t CountMixerRows(PlayerInstance* instance);
// The index of the n-th shown strip, -1 when there is none.
int32_t FindShownStrip(PlayerInstance* instance, int32_t n);

// Puts the strips' volume, pan and mute on the staves and instruments; true.
bool ApplyMixerStrips(PlayerInstance* instance);
void RefreshMixerVisibility(PlayerInstance* instance);
void RefreshMixerShown(PlayerInstance* instance);
// Some strip leading a row has a live value other than its saved one.
bool MixerDiffers(PlayerInstance* instance);
// The leading strips get their saved values back, then are applied.
void RestoreMixerStrips(PlayerInstance* instance);
void FindJoinedStaves(PlayerInstance* instance);

// Shift-click on a mute: every other strip takes the opposite of this one's
// mute. False for a strip index out of range.
bool SoloMixerStrip(PlayerInstance* instance, int32_t strip);

// Replaces the list's current entry's strips with a copy of the instance's,
// when the entry is the one they belong to: after a removal, a sort or a
// drag the current index names another entry, whose own strips stay.
void StoreMixerStripsInEntry(PlayerInstance* instance, JukeboxList* list);
void SaveMixerStripsToEntry(PlayerInstance* instance, JukeboxList* list);
