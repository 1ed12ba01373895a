/*
 * Keeps a mixer strip with volume, pan and mute for each listed staff and carries those settings
 * to the staves and instruments that playback reads. Strips are either copied from a play list
 * entry by TakeEntryMixerStrips or made from the score by BuildMixerStrips, which also decides
 * whether copied ones still fit. The refresh functions then work out which strips lead a visible
 * row, and ApplyMixerStrips relies on that to let the other strips follow their row. The saved
 * values in a strip are the baseline for comparing and restoring. An owner key ties the strips to
 * their entry, so that they are stored back only there.
 */
#include "player/instance/mixer_strips.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/instruments/staff_play_settings.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/score_views.h"
#include "score/structure/staff_groups.h"

// When false, nothing is written back to an entry; strips an entry already holds are still taken
// from it.
bool KeepMixerPerEntry = true;

namespace {
// One offset shared by all instances; releasing the strips of any instance sets it back to 0.
int32_t gScrollOffset = 0;
}  // namespace

int32_t& MixerScrollOffset() { return gScrollOffset; }

namespace {

ScoreHandle InstanceScore(const PlayerInstance* instance) {
  return instance && instance->document ? instance->document->currentScore : nullptr;
}

int16_t Clamp(int32_t v, int32_t high) { return static_cast<int16_t>(std::clamp(v, 0, high)); }

void CopyName(char* to, const char* from) {
  // The length is bounded by the destination, so a longer name is cut and the terminator still has
  // room.
  size_t n = strnlen(from, kMixerStripNameSize - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The group's name when the staff is the first of a plain group holding
// exactly two joined staves; else null.
const char* GroupNameOf(ScoreHandle score, int32_t index) {
  Handle groups = (*score)->staffGroups;
  const int32_t count = CountStaffGroups(groups);
  for (int32_t g = 0; g < count; ++g) {
    const StaffGroupRecord* group = GetStaffGroup(score, g);
    if (!group || group->kind != kGroupBracket || group->firstStaff != index) continue;
    if (group->lastStaff != index + 1) continue;
    StaffHandle first = GetScoreStaff(score, index);
    if (first && (*first)->joinedToNext) return group->name;
  }
  return nullptr;
}

// Leads a row: one row per staff, or the first staff of its instrument.
bool LeadsRow(const PlayerInstance* instance, const MixerStrip& s) {
  return instance->showAllStaves || !s.continuation;
}

// BuildMixerStrips uses this both to choose staves and to check kept strips, so one kept strip
// whose staff no longer passes causes the whole list to be rebuilt.
bool IsListed(StaffHandle staff) {
  // Playback's own staves (copies, metronome) follow their sources.
  return staff && (*staff)->visible && (*staff)->kind != kTempoStaff && (*staff)->generatedTag == 0;
}

StaffHandle StripStaff(ScoreHandle score, const MixerStrip& s) {
  // The strips may come from a file written for another version of the score.
  if (s.staffNumber < 0 || s.staffNumber >= (*score)->staffCount) return nullptr;
  return GetScoreStaff(score, s.staffNumber);
}

// Expects the synthesizer mutex to be held, as ApplyMixerStrips does around its loop.
void ApplyToStaff(ScoreHandle score, StaffHandle staff, int32_t volume, int32_t pan, bool muted) {
  InstrumentRecord* instrument =
      (*staff)->instrumentIndex >= 0 ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr;
  const bool track = (*staff)->kind == kAudioTrackStaff;
  // An audio track plays at its own level and place; its instrument stays.
  if (track) instrument = nullptr;
  // BuildMixerStrips reads an instrument's volume and pan only with these flags set and otherwise
  // assumes 127 and 64, so levels written below would be missed without them.
  if (instrument) instrument->volumeEnabled = instrument->panEnabled = 1;
  const uint8_t plays = muted ? 0 : 1;
  (*staff)->playEnabled = (*staff)->playActive = plays;
  // A muted staff only has its play flags cleared. Its levels are not written until it is applied
  // unmuted.
  if (!muted) {
    // The pan is 0..128 in the strip; the staff and the instrument keep 0..127.
    const int16_t v = Clamp(volume, 127);
    const int16_t p = Clamp(pan, 127);
    if (track) {
      (*staff)->audioTrack.trackVolume = v;
      (*staff)->trackPan = p;
    } else {
      (*staff)->volume = v;
      (*staff)->pan = p;
      // A sung staff sounds through its voice track, which plays at the
      // track's own level: a voice computed in an earlier playback keeps
      // the level it was computed with unless the strip sets it here.
      if ((*staff)->sungVoice)
        std::atomic_ref<int16_t>((*staff)->audioTrack.trackVolume).store(v, std::memory_order_relaxed);
    }
    if (instrument) {
      instrument->volume = v;
      instrument->pan = p;
    }
  }
  // Generated staves have no strip of their own, so this call, made for muted staves too, is how
  // they receive the settings.
  PropagatePlaySettingsToCopies(score, staff);
}

}  // namespace

// The pointer goes into the handle's block, so fetch it again after anything that releases, takes
// or rebuilds the strips.
MixerStrip* GetMixerStrips(PlayerInstance* instance) {
  return instance && instance->mixerStrips ? reinterpret_cast<MixerStrip*>(*instance->mixerStrips) : nullptr;
}

int32_t CountMixerStrips(const PlayerInstance* instance) {
  if (!instance || !instance->mixerStrips) return 0;
  return GetHandleSize(instance->mixerStrips) / static_cast<int32_t>(sizeof(MixerStrip));
}

int32_t CountUngroupedStrips(PlayerInstance* instance) {
  const MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (LeadsRow(instance, s[i])) ++count;
  return count;
}

int32_t CountMixerRows(PlayerInstance* instance) {
  const int32_t n = CountMixerStrips(instance);
  if (n == 0) return 0;
  if (!instance->viewStavesOnly) return CountUngroupedStrips(instance);
  const MixerStrip* s = GetMixerStrips(instance);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (s[i].shown) ++count;
  return count;
}

// n counts shown strips from 0 and drops only on a shown one. With shown flags 1, 0, 1 and n = 1,
// strip 0 lowers n to 0, strip 1 is passed over and 2 is returned.
int32_t FindShownStrip(PlayerInstance* instance, int32_t n) {
  const MixerStrip* s = GetMixerStrips(instance);
  const int32_t count = CountMixerStrips(instance);
  if (n < 0) return -1;
  for (int32_t i = 0; i < count; ++i)
    if (s[i].shown && n-- == 0) return i;
  return -1;
}

bool BuildMixerStrips(PlayerInstance* instance) {
  ScoreHandle score = InstanceScore(instance);
  if (!score) return true;
  if (instance->mixerStrips) {
    // Strips kept with the entry stay unless they name a staff the score
    // does not have (the file changed, or the list was damaged).
    const MixerStrip* kept = GetMixerStrips(instance);
    // An empty list counts as not fitting and is rebuilt. Otherwise every strip must pass, as a
    // single mismatch discards all the kept levels.
    bool fits = CountMixerStrips(instance) > 0;
    for (int32_t i = 0; fits && i < CountMixerStrips(instance); ++i) {
      fits = kept[i].staffNumber >= 0 && kept[i].staffNumber < (*score)->staffCount;
      // Strips of another tune (a list whose entries moved) name other staves.
      StaffHandle staff = fits ? GetScoreStaff(score, kept[i].staffNumber) : nullptr;
      // Only the length CopyName can keep is compared, so a staff name that was cut still matches.
      fits = staff && IsListed(staff) && strncmp(kept[i].name, (*staff)->name, kMixerStripNameSize - 1) == 0;
    }
    if (fits) {
      // The file does not keep which staves are joined: the score says.
      MixerStrip* strips = GetMixerStrips(instance);
      for (int32_t i = 0; i < CountMixerStrips(instance); ++i) {
        StaffHandle before = strips[i].staffNumber > 0 ? GetScoreStaff(score, strips[i].staffNumber - 1) : nullptr;
        strips[i].continuation = before && (*before)->joinedToNext ? 1 : 0;
      }
      // This branch returns before the loop below that sets hasJoinedStaves, so the flag is worked
      // out here.
      FindJoinedStaves(instance);
      if (auto follow = GetInstanceViewFollowers().MixerStripsBuilt) follow(instance);
      // Has to come after the continuation flags are set, since they decide which strips are
      // shown.
      RefreshMixerVisibility(instance);
      return true;
    }
    // The owner key is left as it is, so the rebuilt strips can still be stored in the same entry.
    ReleaseMixerStrips(instance);
  }
  instance->hasJoinedStaves = 0;
  std::vector<MixerStrip> strips;
  StaffHandle previous = nullptr;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff) continue;
    // Read before previous moves on. Unlisted staves also become previous, so the join is always
    // judged by the staff directly before in the score, as for kept strips above.
    const bool continuation = previous && (*previous)->joinedToNext;
    previous = staff;
    if ((*staff)->joinedToNext) instance->hasJoinedStaves = 1;
    if (!IsListed(staff)) continue;
    MixerStrip s;
    // Clears the padding too, as the strip is copied byte for byte into the handle. The shown flag
    // stays 0 until RefreshMixerVisibility sets it.
    std::memset(&s, 0, sizeof s);
    s.visible = IsStaffVisibleInView(instance->document, staff) ? 1 : 0;
    // Strip numbers run without gaps while staff numbers are score indexes: if only staves 0 and 2
    // are listed, they get strips 0 and 1.
    s.stripNumber = static_cast<int16_t>(strips.size());
    s.staffNumber = static_cast<int16_t>(i);
    const InstrumentRecord* instrument =
        (*staff)->instrumentIndex >= 0 ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr;
    int32_t volume = 127;
    int32_t pan = 64;
    if ((*staff)->kind == kAudioTrackStaff) {
      volume = (*staff)->audioTrack.trackVolume;
      pan = (*staff)->trackPan;
    } else if (instrument) {
      if (instrument->volumeEnabled) volume = instrument->volume;
      if (instrument->panEnabled) pan = instrument->pan;
    }
    // Value and baseline start equal, so MixerDiffers reports no change for strips just built
    // unless the callback below alters them.
    s.volume = s.savedVolume = Clamp(volume, 127);
    s.pan = s.savedPan = Clamp(pan, 127);
    s.muted = s.savedMuted = (*staff)->playEnabled ? 0 : 1;
    s.continuation = continuation ? 1 : 0;
    CopyName(s.name, (*staff)->name);
    const char* group = GroupNameOf(score, i);
    CopyName(s.groupName, group ? group : (*staff)->name);
    strips.push_back(s);
  }
  if (!strips.empty()) {
    const int32_t bytes = static_cast<int32_t>(strips.size() * sizeof(MixerStrip));
    // With no listed staff or no memory the handle stays null, which the other functions treat as
    // having no strips.
    instance->mixerStrips = NewHandleClearTagged(bytes, MakeTag("mixe"));
    if (instance->mixerStrips) std::memcpy(*instance->mixerStrips, strips.data(), static_cast<size_t>(bytes));
  }
  // The karaoke mix slider scales the new strips' volumes.
  if (auto follow = GetInstanceViewFollowers().MixerStripsBuilt) follow(instance);
  RefreshMixerVisibility(instance);
  return true;
}

void ReleaseMixerStrips(PlayerInstance* instance) {
  if (!instance) return;
  DisposeHandleRef(&instance->mixerStrips);
  gScrollOffset = 0;
}

// Unlike ReleaseMixerStrips this also drops the owner, so no entry matches the instance until
// TakeEntryMixerStrips sets a new one.
void FreeInstanceMixerStrips(PlayerInstance* instance) {
  if (!instance) return;
  ReleaseMixerStrips(instance);
  instance->mixerStripsOwner = 0;
}

namespace {

// FNV-1a over the entry's folder, file and tune; never 0, which means none.
uint64_t OwnerKey(const PlayListEntry& entry) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<uint8_t>(bytes[i]);
      h *= 1099511628211ull;
    }
  };
  // Bounded by the field's size, so a field filled to its last byte without a terminator is not
  // read beyond its end.
  mix(entry.folderPath, strnlen(entry.folderPath, sizeof entry.folderPath));
  mix("", 1);
  mix(entry.fileName, strnlen(entry.fileName, sizeof entry.fileName));
  mix("", 1);
  // Split by shifting, high byte first, so the key does not depend on the machine's byte order.
  const char tune[2] = {static_cast<char>(entry.tuneNumber >> 8), static_cast<char>(entry.tuneNumber)};
  mix(tune, 2);
  return h ? h : 1;
}

}  // namespace

void TakeEntryMixerStrips(PlayerInstance* instance, const PlayListEntry* entry) {
  if (!instance) return;
  FreeInstanceMixerStrips(instance);
  if (!entry) return;
  // Set even when the entry holds no strips, so that those built later from the score can be
  // stored in it.
  instance->mixerStripsOwner = OwnerKey(*entry);
  // A duplicate, so mixer changes reach the entry only through StoreMixerStripsInEntry.
  if (entry->mixerStrips) instance->mixerStrips = DuplicateHandle(entry->mixerStrips);
}

bool MixerStripsBelongTo(const PlayerInstance* instance, const PlayListEntry* entry) {
  // Compares contents and not addresses, so an entry that has moved within the list is still
  // recognized.
  return instance && entry && instance->mixerStripsOwner != 0 && instance->mixerStripsOwner == OwnerKey(*entry);
}

// The shown and visible flags must be up to date, because they decide which strip sets the level
// of which staff.
bool ApplyMixerStrips(PlayerInstance* instance) {
  ScoreHandle score = InstanceScore(instance);
  MixerStrip* strips = GetMixerStrips(instance);
  if (!score || !strips) return true;
  const int32_t n = CountMixerStrips(instance);
  // The latest shown strip, which leads the row that the hidden strips after it belong to.
  const MixerStrip* p = nullptr;
  // The render thread reads the staves' play flags and levels under the
  // synthesizer mutex: a change while the tune plays takes it too.
  LockSynthMutex();
  for (int32_t i = 0; i < n; ++i) {
    const MixerStrip& s = strips[i];
    int32_t volume = s.volume;
    int32_t pan = s.pan;
    bool muted = s.muted != 0;
    if (!s.shown) {
      // Hidden by grouping: it sounds as the strip of its row.
      if (!p || !s.visible) {
        // A strip that is not visible ends the row: its staff keeps its settings, and so do the
        // staves of later hidden strips until the next shown one.
        p = nullptr;
        continue;
      }
      // Its level and mute are the row's; its place moves as the row's
      // moved, so a stereo pair keeps its sides.
      volume = p->volume;
      // If the row's pan went from 64 to 44, a strip saved at 100 plays at 80. The clamp stops the
      // shift at either side.
      pan = std::clamp(s.savedPan + (p->pan - p->savedPan), 0, 128);
      muted = p->muted != 0;
    } else {
      p = &s;
    }
    StaffHandle staff = StripStaff(score, s);
    if (staff) ApplyToStaff(score, staff, volume, pan, muted);
  }
  // The loop skips strips but has no early return, so the mutex is released on every path.
  UnlockSynthMutex();
  return true;
}

// Without a score, or for a strip whose staff number is out of range, the strip becomes invisible.
// When viewStavesOnly is off, every strip with a staff is visible.
void RefreshMixerVisibility(PlayerInstance* instance) {
  ScoreHandle score = InstanceScore(instance);
  MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = score ? StripStaff(score, s[i]) : nullptr;
    s[i].visible =
        staff ? (instance->viewStavesOnly ? (IsStaffVisibleInView(instance->document, staff) ? 1 : 0) : 1) : 0;
  }
  RefreshMixerShown(instance);
}

void RefreshMixerShown(PlayerInstance* instance) {
  MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  // A continuation strip can be shown only while showAllStaves is set, so this must run again when
  // that setting changes.
  for (int32_t i = 0; i < n; ++i) s[i].shown = LeadsRow(instance, s[i]) ? s[i].visible : 0;
}

bool MixerDiffers(PlayerInstance* instance) {
  const MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  for (int32_t i = 0; i < n; ++i) {
    // Continuation strips are skipped because ApplyMixerStrips gives them their row's level and
    // mute, whatever their own values say.
    if (!LeadsRow(instance, s[i])) continue;
    if (s[i].volume != s[i].savedVolume || s[i].pan != s[i].savedPan || s[i].muted != s[i].savedMuted) return true;
  }
  return false;
}

void RestoreMixerStrips(PlayerInstance* instance) {
  MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  for (int32_t i = 0; i < n; ++i) {
    // Continuation strips need no reset: once the leader's pan equals its saved pan, the shift
    // applied to them is 0 and they play at their own saved pan.
    if (!LeadsRow(instance, s[i])) continue;
    s[i].volume = s[i].savedVolume;
    s[i].pan = s[i].savedPan;
    s[i].muted = s[i].savedMuted;
  }
  ApplyMixerStrips(instance);
}

void FindJoinedStaves(PlayerInstance* instance) {
  ScoreHandle score = InstanceScore(instance);
  instance->hasJoinedStaves = 0;
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && (*staff)->joinedToNext) instance->hasJoinedStaves = 1;
  }
}

bool SoloMixerStrip(PlayerInstance* instance, int32_t strip) {
  MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  if (strip < 0 || strip >= n) return false;
  // The others take the opposite of this strip's mute: an audible strip silences them, a muted one
  // lets them play. Its own flag is untouched, so calling again gives the same result. Only the
  // strips change; the staves follow at the next ApplyMixerStrips.
  const uint8_t others = s[strip].muted ? 0 : 1;
  for (int32_t i = 0; i < n; ++i)
    if (i != strip) s[i].muted = others;
  return true;
}

void StoreMixerStripsInEntry(PlayerInstance* instance, JukeboxList* list) {
  if (!KeepMixerPerEntry || !instance || !list || !instance->mixerStrips) return;
  PlayListEntry* entry = GetPlayListEntry(list, list->currentEntry);
  // The list's current entry may no longer be the one these strips were taken from; storing them
  // then would overwrite another tune's mix.
  if (!MixerStripsBelongTo(instance, entry)) return;
  Handle copy = DuplicateHandle(instance->mixerStrips);
  // The copy is made before the old strips are disposed of, so when memory runs out the entry
  // keeps what it had.
  if (!copy) return;
  DisposeHandleRef(&entry->mixerStrips);
  entry->mixerStrips = copy;
}

void SaveMixerStripsToEntry(PlayerInstance* instance, JukeboxList* list) { StoreMixerStripsInEntry(instance, list); }
