// Notes, channels and staves of the MIDI import: the sixteen channels'
// state, the table that pairs note starts with note ends, one staff per
// track, channel, program and bank, and the finished notes written as
// symbols at their exact converted times (re-notated later).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "import/midi/midi_state.h"
#include "notation/staff_vertical_layout.h"
#include "notation/tablature/tablature_record.h"
#include "foundation/host/fixed_answers.h"
#include "playback/instruments.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace midi_import {

// Multiplies before dividing and rounds halves away from zero by adding half the division with the
// sign of the value: at a division of 4, a scaled 10 gives 12 / 4 = 3 and -10 gives -3. The 96
// keeps the divisor positive, and the clamp keeps huge times from wrapping in the narrowing cast.
int32_t ToScoreTicks(const MidiImportState& s, int64_t midiTicks) {
  const int64_t division = s.division > 0 ? s.division : 96;
  const int64_t scaled = midiTicks * kQuarterTicks;
  int64_t ticks = (scaled + (scaled >= 0 ? division / 2 : -division / 2)) / division;
  return static_cast<int32_t>(std::clamp<int64_t>(ticks, INT32_MIN, INT32_MAX));
}

void CountCut(MidiImportState& s, ImportCut what, int64_t count) { s.cuts[static_cast<int>(what)] += count; }

// Adds up the time span by span: each tempo holds until the next entry, and 120 applies before the
// first. One quarter at 120 adds 60 / 120 = 0.5 s. The entries are taken in list order, in score
// ticks, so the MIDI time is converted first.
double MidiTimeToSeconds(const MidiImportState& s, int64_t midiTicks) {
  const int64_t end = std::clamp<int64_t>(ToScoreTicks(s, midiTicks), 0, INT32_MAX);
  double seconds = 0, tempo = 120;
  int64_t at = 0;
  for (const TempoEntry& e : s.tempos) {
    // An entry earlier than the point already reached adds no time, though its tempo still takes
    // over. This also keeps at from passing end, which the clamp needs as ordered bounds.
    const int64_t tick = std::clamp<int64_t>(e.tick, at, end);
    seconds += static_cast<double>(tick - at) * 60.0 / (tempo * kQuarterTicks);
    at = tick;
    if (e.tick >= end) break;
    tempo = std::clamp<double>(e.tempo, 1.0, 5000.0);
  }
  return seconds + static_cast<double>(end - at) * 60.0 / (tempo * kQuarterTicks);
}

// Rounds to whole seconds before choosing the form, so 59.6 gives "1 min 0 s" and not "60 s"; 3725
// gives "1 h 2 min 5 s". Negative input reads as zero.
std::string DurationText(double seconds) {
  const int64_t s = std::llround(std::max(seconds, 0.0));
  char text[64];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld h %lld min %lld s", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else if (s >= 60)
    std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
  return text;
}

// Kept in a list apart from the ordinary warnings, so a flood of those can't crowd out the news of
// a cut. Past 64 entries further messages are dropped.
void WarnCut(MidiImportState& s, const std::string& message) {
  if (s.cutWarnings.size() < 64) s.cutWarnings.push_back(message);
}

void Warn(MidiImportState& s, const std::string& message) {
  if (s.warnings.size() < 64) s.warnings.push_back(message);
}

// A result of -1 means either no entry for the staff or one stored as -1, as the tempo staff's is.
int16_t StaffSourceTrack(const MidiImportState& s, StaffHandle staff) {
  for (const auto& [h, track] : s.staffTracks)
    if (h == staff) return track;
  return -1;
}

void SetStaffSourceTrack(MidiImportState& s, StaffHandle staff, int16_t track) {
  for (auto& entry : s.staffTracks)
    if (entry.first == staff) {
      entry.second = track;
      return;
    }
  s.staffTracks.emplace_back(staff, track);
}

// The channel counts from 0 but the setting counts from 1: a setting of 10 matches channel 9. A
// setting of -1 accepts both 8 and 9.
bool IsDrumChannel(const MidiImportState& s, int32_t channel) {
  if (s.drumChannel == -1) return channel == 8 || channel == 9;
  return channel + 1 == s.drumChannel;
}

namespace {

// Grows the table on demand, so the index must not be negative. Don't hold the reference across
// another call, which may grow the table again.
InstrumentKnowledge& KnowledgeOf(MidiImportState& s, int32_t instrument) {
  if (instrument >= static_cast<int32_t>(s.knowledge.size())) s.knowledge.resize(static_cast<size_t>(instrument) + 1);
  return s.knowledge[static_cast<size_t>(instrument)];
}

struct TechniqueMark {
  uint8_t technique;
  int16_t item;
  int16_t offset;
};
// Several techniques may share one item, as 9 and 24 share 35. A technique without a row, such as
// 0, leaves the note unmarked.
constexpr TechniqueMark kTechniqueMarks[] = {
    {1, 1, -6}, {2, 2, -6}, {3, 4, 0},   {4, 5, 0},   {7, 19, 0},  {8, 20, 0},  {9, 35, 0},
    {24, 35, 0}, {10, 21, 0}, {25, 21, 0}, {11, 31, 0}, {26, 31, 0}, {12, 8, 0},  {13, 11, 0},
    {14, 11, 0}, {15, 16, 0}, {16, 10, 0}, {17, 9, 0},  {18, 9, 0},  {19, 15, 0}, {20, 14, 0},
    {21, 17, 0}, {22, 18, 0},
};

int32_t CountImportStaves(const MidiImportState& s) { return (*s.score)->staffCount; }

}  // namespace

// A program or bank of -1 means that none was given: 0 is stored in its place and the flags keep
// the difference. FindOrCreateChannelStaff relies on them, and calls this again once a program is
// known.
void SetUpMidiInstrument(MidiImportState& s, int32_t instrument, int32_t port, int32_t channel, int32_t program,
                         int32_t bank) {
  InstrumentRecord* r = GetScoreInstrument(s.score, instrument);
  if (!r) return;
  r->channel = static_cast<int16_t>(channel);
  // The program has no MIDI output: imported instruments play on the sampled
  // synthesizer, on the port the file gave when it is a valid one.
  r->deviceKind = MakeTag("obsn");
  r->devicePort = IsMidiOutputPortValid(port) ? static_cast<uint32_t>(port) : 0;
  InstrumentKnowledge& k = KnowledgeOf(s, instrument);
  k.programUnknown = program == -1;
  k.bankKnown = bank != -1;
  k.program = static_cast<int16_t>(program == -1 ? 0 : program);
  k.bank = static_cast<int16_t>(bank == -1 ? 0 : bank);
  r->percussion = IsDrumChannel(s, channel) ? 1 : 0;
  // A drum kit's key is set when its staff is split by sound.
  SetInstrumentCodeFromProgram(r, k.program, k.bank, 0);
  r->used = 1;
}

// Looks for a staff whose instrument fits before making one, so notes with the same track,
// channel, program and bank gather together. Null means that the staff limit is reached or
// creation failed, and callers must check for it.
StaffHandle FindOrCreateChannelStaff(MidiImportState& s, int32_t track, int32_t channel, int32_t program, int32_t bank) {
  ScoreHandle score = s.score;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if ((*staff)->kind == kLyricsLineStaff || (*staff)->kind == kTempoStaff || staff == s.tempoStaff) continue;
    // Drum channels ignore the track, so drum notes from several tracks can share a staff.
    if (StaffSourceTrack(s, staff) != track && !IsDrumChannel(s, channel)) continue;
    const int32_t index = (*staff)->instrumentIndex;
    InstrumentRecord* r = GetScoreInstrument(score, index);
    if (!r || r->channel != channel) continue;
    InstrumentKnowledge& k = KnowledgeOf(s, index);
    // Without a program any staff of the channel will do. This must come before the next test,
    // which would otherwise set up the instrument again with no program.
    if (program == -1) return staff;
    if (k.programUnknown) {
      SetUpMidiInstrument(s, index, static_cast<int32_t>(r->devicePort), channel, program, bank);
      return staff;
    }
    // An unknown bank is stored as 0, so a request for bank 0 joins such a staff. A request for -1
    // joins only a staff whose bank was never given.
    if (k.program == program && (k.bank == bank || (bank == -1 && !k.bankKnown))) return staff;
  }
  if (CountImportStaves(s) >= kMaxImportStaves) return nullptr;
  const MidiTrackReader* t = track >= 0 && track < static_cast<int32_t>(s.tracks.size()) ? &s.tracks[track] : nullptr;
  const bool tab = t && t->tabPresent && t->tabChannel == channel;
  StaffHandle staff = CreateStaffWithInstrument(score, tab ? kTablatureStaff : kStandardStaff, 0, false);
  if (!staff || !CreateStaffInstrument(staff)) {
    Warn(s, "Impossible de creer l'instrument");
    return nullptr;
  }
  SetStaffSourceTrack(s, staff, static_cast<int16_t>(track));
  SetUpMidiInstrument(s, (*staff)->instrumentIndex, t ? t->outputPort : 0, channel, program, bank);
  if (tab) SetUpTablatureStrings(staff, *t);
  return staff;
}

// The track's tuning: its strings an octave above the pitches it gives, the
// numbers shown over the standard staff.
void SetUpTablatureStrings(StaffHandle staff, const MidiTrackReader& t) {
  Handle handle = GetStaffTablature(staff);
  if (!handle) handle = CreateStaffTablature(staff, kFrettedTablature);
  if (!handle) return;
  InitTablatureTextStyles(staff);
  TablatureRecord* r = TablatureOf(handle);
  const int32_t strings = std::min<int32_t>(t.tabStrings, kMaxTablatureStrings);
  r->stringCount = static_cast<int16_t>(strings);
  // A pitch of 40 becomes 52, and 120 stops at 127. The frets in StartMidiNote are counted from
  // the track's own pitches, not from these raised ones.
  for (int32_t i = 0; i < strings; ++i) r->strings[i].openPitch = static_cast<uint16_t>(std::min(t.tabPitches[i] + 12, 127));
  r->displayBits = kTabShowNotes | kTabShowStaffAbove;
  UpdateStaffBodyHeight(staff);
}

// Adds a staff while the score has fewer than two, and falls back on the first one if creation
// fails.
StaffHandle EnsureImportStaff(MidiImportState& s, int32_t track) {
  ScoreHandle score = s.score;
  if ((*score)->staffCount >= 2) return (*score)->staves[0];
  StaffHandle staff = CreateStaffWithInstrument(score, kStandardStaff, 0, false);
  if (!staff) return (*score)->staffCount > 0 ? (*score)->staves[0] : nullptr;
  if (CreateStaffInstrument(staff)) {
    // No MIDI channel equals -1, so FindOrCreateChannelStaff never picks this staff for notes.
    if (InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex)) r->channel = -1;
  }
  SetStaffSourceTrack(s, staff, static_cast<int16_t>(track));
  return staff;
}

// Touches only the channel's state. Notes copy the program when they start, so those already
// sounding keep their old one.
void ChangeMidiProgram(MidiImportState& s, int32_t channel, int32_t program) {
  s.channels[channel].program = static_cast<int8_t>(program);
}

void ChangeMidiControl(MidiImportState& s, int32_t channel, int32_t c, int32_t v, int32_t track) {
  ChannelState& ch = s.channels[channel];
  const int32_t bank = ch.bank < 0 ? 0 : ch.bank;
  switch (c) {
    // The bank is a 14-bit number in two halves, and each message replaces only its own: 0 with
    // value 1, then 32 with value 5, gives 128 + 5 = 133. An unset bank counts as 0 here.
    case 0: ch.bank = static_cast<int16_t>((bank & 0x7F) | (v << 7)); break;
    case 32: ch.bank = static_cast<int16_t>((bank & ~0x7F) | v); break;
    case 10: ch.pan = static_cast<int8_t>(v); break;
    case 91: ch.reverb = static_cast<int8_t>(v); break;
    case 93: ch.chorus = static_cast<int8_t>(v); break;
    case 64: {
      StaffHandle staff = FindOrCreateChannelStaff(s, track, channel, ch.program, ch.bank);
      if (staff && s.objectsMade >= kMaxImportObjects) {
        CountCut(s, ImportCut::kMarks);
      } else if (staff) {
        // Scales 0 to 127 onto 0 to 100, rounding to nearest: 64 gives 6463 / 127 = 50, and 127
        // gives 100.
        int32_t value = (v * 100 + 63) / 127;
        if (v > 0 && value < 1) value = 1;
        AddPedalMark(staff, ToScoreTicks(s, s.currentTime), value, 4);
        ++s.objectsMade;
      }
      break;
    }
    // Selecting a non-registered parameter puts 127 here, which makes the data entry below record
    // nothing until a registered one is selected.
    case 98: case 99: ch.rpnMsb = 127; break;
    case 100: ch.rpnLsb = static_cast<uint8_t>(v); break;
    case 101: ch.rpnMsb = static_cast<uint8_t>(v); break;
    case 6: case 38:
      (c == 6 ? ch.dataMsb : ch.dataLsb) = static_cast<uint8_t>(v);
      // Each half is recorded as it arrives, joined to the last value of the other. With the low
      // half at 0, a high half of 2 records 256, and a low half of 5 then records 261.
      if (ch.rpnMsb != 127) RecordControllerEvent(s, 1000, channel, ch.rpnMsb * 128 + ch.rpnLsb, ch.dataMsb * 128 + ch.dataLsb);
      break;
    default: break;
  }
  // Parameter selection and data entry are left out, as the data entry case records their combined
  // result. Bank, pan and pedal changes are recorded here as well as handled above.
  if (c != 6 && c != 38 && (c < 98 || c > 101)) RecordControllerEvent(s, 176, channel, c, v);
}

// Ends the first sounding match in table order from the same track, so two starts of one pitch
// need two ends. The note keeps its slot until WriteMidiNotes releases it.
void EndMidiNote(MidiImportState& s, int32_t channel, int32_t pitch, int32_t track) {
  for (PendingMidiNote& n : s.notes)
    if (n.inUse && n.end < 0 && n.pitch == pitch && n.channel == channel && n.track == track) {
      n.end = s.currentTime;
      ++s.endedNotes[channel];
      return;
    }
  // No match in this track: the start may lie in another one, so every sounding note of this pitch
  // and channel is ended.
  for (PendingMidiNote& n : s.notes)
    if (n.inUse && n.end < 0 && n.pitch == pitch && n.channel == channel) {
      n.end = s.currentTime;
      ++s.endedNotes[channel];
    }
}

void StartMidiNote(MidiImportState& s, int32_t channel, int32_t pitch, int32_t velocity, MidiTrackReader& track) {
  // Writing the channel's ended notes first also frees their slots, so the search below can reuse
  // them.
  if (!WriteMidiNotes(s, channel, s.currentTime)) return;
  PendingMidiNote* slot = nullptr;
  // The count spares a scan of a full table.
  if (s.notesInUse < s.notes.size())
    for (PendingMidiNote& n : s.notes)
      if (!n.inUse) {
        slot = &n;
        break;
      }
  if (!slot) {
    // Notes that are never ended would grow the table without end.
    if (s.notes.size() >= kMaxPendingNotes) {
      CountCut(s, ImportCut::kSounding);
      return;
    }
    s.notes.emplace_back();
    slot = &s.notes.back();
  }
  // Program and bank are copied now because the staff is chosen only when the note is written,
  // after the channel may have changed.
  const ChannelState& ch = s.channels[channel];
  *slot = PendingMidiNote{};
  slot->inUse = true;
  ++s.notesInUse;
  slot->channel = static_cast<uint8_t>(channel);
  slot->program = ch.program;
  slot->bank = ch.bank;
  slot->pitch = static_cast<uint8_t>(pitch);
  slot->velocity = static_cast<uint8_t>(velocity);
  slot->track = track.index;
  slot->start = s.currentTime;
  slot->end = -1;
  if (track.tabPresent && track.tabChannel == channel) {
    slot->stringNumber = static_cast<int8_t>(track.pendingString == 255 ? -1 : track.pendingString);
    // The fret is the distance from the open string: pitch 53 on a string at 50 is fret 3. A
    // string number of 16 or more lies outside the pitch table and counts as open at 0.
    const uint8_t open = track.pendingString < 16 ? track.tabPitches[track.pendingString] : 0;
    slot->fret = static_cast<uint8_t>(pitch - open);
    slot->technique = track.pendingTechnique;
    slot->extra = track.pendingExtra;
    // The pending string and technique serve one note only; 255 means no string.
    track.pendingString = 255;
    track.pendingTechnique = 0;
    track.pendingExtra = 0;
  }
}

// With a channel, writes only that channel's ended notes. With -1, as at the end of the file,
// writes all of them and ends those still sounding at the given time. False means that a symbol
// could not be inserted; notes dropped by a cap are counted and still give true.
bool WriteMidiNotes(MidiImportState& s, int32_t channel, int64_t time) {
  // Only ended notes are written before a new one starts: without any, nothing to scan.
  if (channel >= 0 && s.endedNotes[channel] == 0) return true;
  for (PendingMidiNote& n : s.notes) {
    if (!n.inUse) continue;
    if (channel >= 0) {
      if (n.channel != channel || n.end < 0) continue;
    } else if (n.end < 0) {
      n.end = time;
      // Balances the decrement in release, which treats every note as ended.
      ++s.endedNotes[n.channel];
    }
    auto release = [&s](PendingMidiNote& note) {
      note.inUse = false;
      --s.notesInUse;
      --s.endedNotes[note.channel];
    };
    if (s.notesWritten >= kMaxImportNotes) {
      CountCut(s, ImportCut::kNotes);
      release(n);
      continue;
    }
    StaffHandle staff = FindOrCreateChannelStaff(s, n.track, n.channel, n.program, n.bank);
    if (!staff) {
      CountCut(s, ImportCut::kStaves);
      release(n);
      continue;
    }
    ++s.notesWritten;
    int64_t duration = ToScoreTicks(s, n.end - n.start);
    // A note too short to last one tick would never enter the loop below, so it gets a sixteenth
    // of a quarter.
    if (duration < 1) duration = kQuarterTicks / 16;
    int32_t tick = ToScoreTicks(s, n.start);
    while (duration > 0) {
      // The longest duration, 2147483647 ticks, becomes two pieces of 1000000000 and one of
      // 147483647, placed end to end.
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(duration, 1000000000));
      StaffSymbol symbol;
      InitStaffSymbol(&symbol, n.pitch, piece);
      symbol.velocity = n.velocity;
      symbol.playPercent = 100;
      const int32_t index = InsertSymbolKeepingUnisons(staff, &symbol, tick, true);
      if (index < 0) return false;
      if (s.options.analyseControllers) AnalyseNoteControllers(s, staff, index, n.channel, n.start, n.end);
      if (n.stringNumber >= 0)
        for (const TechniqueMark& m : kTechniqueMarks)
          if (m.technique == n.technique) {
            AddSymbolAttributeItem(staff, index, m.item, m.offset, 0, 96);
            break;
          }
      duration -= piece;
      tick += piece;
    }
    release(n);
  }
  return true;
}

}  // namespace midi_import
