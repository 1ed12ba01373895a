// One vowel fragment sung for a second on one pitch, as a voice line sings
// it: one note entry, its fragment split in, the line's events rendered by
// the first choir voice with fixed seeds.
#pragma once
#include <cstdint>
#include <vector>

#include "synth/singing/formant_synth.h"
#include "voice/synthesis/sung_note_frames.h"
#include "voice/synthesis/voice_events.h"
#include "voice/synthesis/voice_lines.h"

// The first choir voice's events of one note entry of `ms` at `pitch`, its
// fragments split in by name.
inline std::vector<VoiceEvent> OneNoteEvents(VoiceFragmentSet* set, std::vector<const char*> names, int32_t pitch,
                                             int32_t ms, uint8_t velocity) {
  std::vector<SungNoteEntry> entries(1);
  entries[0].phonemes[0] = 'x';
  PitchRecord r{};
  r.count = 1;
  r.frequency[0] = NoteFrequency(pitch, 0, 0);
  r.velocity[0][0] = r.velocity[0][1] = r.velocity[0][2] = velocity;
  r.duration = ms;
  AddPitchRecord(&entries, r);
  MarkEndOfPhrase(&entries);
  TimeNoteEntries(&entries);
  SplitNoteFragments(set, names.data(), static_cast<int32_t>(names.size()), &entries[0]);
  std::vector<VoiceEvent> events;
  BuildLineEvents(set, &entries, &events);
  return SpreadChoirVoices(events)[0];
}

inline std::vector<int16_t> SingVowelForASecond(VoiceFragmentSet* set, VoiceParameters* voice, const char* name,
                                                int32_t pitch) {
  const std::vector<VoiceEvent> events = OneNoteEvents(set, {name}, pitch, 1000, 90);
  FormantSynthSeed() = 1;
  SungFrameSeed() = 1;
  std::vector<int16_t> out;
  RenderChoirVoice(set, voice, events, true, &out);
  return out;
}
