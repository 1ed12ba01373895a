/*
 * Connects playback with the layers on both sides of it. Calls upward go through one shared table
 * of optional hooks, and the small wrappers here test a slot before calling it, so playback also
 * runs with nothing installed. In the other direction, InstallPlaybackLayer hands playback's own
 * functions to the score model and the track playback, with adapters where a signature differs. It
 * has to run before those layers can reach playback.
 */
#include "playback/playback_host.h"

#include "playback/concert_pitch.h"

#include "playback/accompaniment/accompaniment.h"
#include "synth/strings/physical_instrument.h"
#include "playback/concert_pitch.h"
#include "playback/dynamics.h"
#include "playback/play_order/jump_mark_edit.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "playback/transport.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"
#include "score/score_host.h"
#include "score/staff_record.h"

// The table is built on first use, so start-up code in other files can install into it whatever
// the initialisation order.
InstalledTable<PlaybackHostProcs>& PlaybackHostTable() {
  static InstalledTable<PlaybackHostProcs> table;
  return table;
}

// Both slots must be filled, and singing must be on, before the host is asked about the staff;
// otherwise the answer is false.
bool IsStaffSungNow(StaffHandle staff) {
  const PlaybackHostProcs& host = PlaybackHost();
  return host.IsSingingEnabled && host.IsSungStaff && host.IsSingingEnabled() && host.IsSungStaff(staff);
}

// The singsOnly mark counts even while singing is switched off.
bool PlaysNoInstrument(StaffHandle staff) { return (staff && *staff && (*staff)->singsOnly) || IsStaffSungNow(staff); }

void BeginScoreChange(ScoreHandle score) {
  if (auto begin = PlaybackHost().BeginScoreChange) begin(score);
}

void EndScoreChange(ScoreHandle score) {
  if (auto end = PlaybackHost().EndScoreChange) end(score);
}

int32_t FindOutputDeviceIndex(FourCharTag, uint32_t) { return -1; }

bool IsStaffRuleDriven(StaffHandle staff) {
  if (!staff || (*staff)->kind == kDrumStaff) return false;
  return (*staff)->noteRuleCount > 0 || (*staff)->kind == kStaffKind8;
}

namespace {

// The slot names a document, so the measures are taken out of the user order of each of its
// scores.
void RemovePlayOrderRangeOfDocument(DocumentRecord* document, int32_t first, int32_t count) {
  if (!document) return;
  for (int32_t i = 0; i < document->scoreCount; ++i) RemoveMeasuresFromUserOrder(document->scoreList[i], first, count);
}

bool ReadTrackOfStaff(StaffHandle staff, const char** why) {
  const bool ok = ReadDigitalTrack(staff);
  // The error text is fetched right after the read, on success as well; a caller that does not
  // want it passes null.
  if (why) *why = TrackReadError();
  return ok;
}

// Tracks stay silent during the count-in, although the transport is already playing.
bool TracksSoundNow() { return Transport().IsPlaying.load(std::memory_order_relaxed) && !IsCountInActive(); }

// Read under the synthesizer mutex.
int32_t PlayedRangeEnd() {
  const TransportState& t = Transport();
  // A range end applies in order mode 1 only; other modes report 0.
  return t.OrderMode == 1 ? t.RangeEndPlayTick : 0;
}

}  // namespace

// The controller value lives with the instrument's sounds; an instrument
// without sounds has none to reset.
void ResetInstrumentControllers(ScoreHandle score) {
  // The walk needs no count: it ends at the first index without a record.
  for (int32_t i = 0; InstrumentRecord* record = GetScoreInstrument(score, i); ++i)
    if (InstrumentSounds* s = GetInstrumentSounds(record, false)) s->ControllerValue = 0;
}

void InstallPlaybackLayer() {
  ScorePlaybackProcs procs;
  procs.IsDocumentPlaying = IsDocumentPlaying;
  procs.StopPlayback = StopPlayback;
  procs.FreeScoreVelocityCurves = DisposeScoreVelocityCurves;
  procs.SetJumpMarkFirstValue = SetMarkNumber;
  procs.SetJumpMarkSecondValue = SetMarkPassLimit;
  procs.RemoveJumpMarksInRange = RemoveJumpMarksInRange;
  procs.RemovePlayOrderRange = RemovePlayOrderRangeOfDocument;
  procs.ClearAccompanimentStaffRefs = DeleteAccompanimentStaves;
  procs.AddCourtesyDynamics = AddCourtesyDynamics;
  procs.PrepareDynamicsForPlayback = PrepareDynamicsForPlayback;
  procs.ResetInstrumentControllers = ResetInstrumentControllers;
  procs.FindFirstJumpMarkAtBar = FindFirstJumpMarkAtBar;
  procs.FindNextJumpMarkAtBar = FindNextJumpMarkAtBar;
  procs.SwitchConcertPitchDisplay = SwitchConcertPitchDisplay;
  procs.SetConcertPitchDisplay = SetConcertPitchDisplay;
  procs.AssignLyricVerseCounts = AssignLyricVerseCounts;
  procs.ReadDigitalTrack = ReadTrackOfStaff;
  procs.GetAudioTrackLengthTicks = GetAudioTrackLengthTicks;
  // Wrapped because the slot returns a plain void pointer, which keeps the model's type out of the
  // score layer.
  procs.BuildEmbeddedPhysicalModel = [](const uint8_t* bytes, size_t size) -> void* {
    return BuildEmbeddedPhysicalModel(bytes, size);
  };
  InstallScorePlaybackProcs(procs);
  // Track procedures installed earlier are kept, so this function does not replace them, even when
  // called again.
  if (!TrackPlaybackTable().IsInstalled())
    InstallTrackPlaybackProcs({.TracksSound = TracksSoundNow, .RangeEndPlayTick = PlayedRangeEnd});
}
