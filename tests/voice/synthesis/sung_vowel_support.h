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

inline std::vector<int16_t> SingVowelForASecond(VoiceFragmentSet* set, VoiceParameters* voice, const char* name,
                                                int32_t pitch) {
  std::vector<SungNoteEntry> entries(1);
  entries[0].phonemes[0] = 'x';
  PitchRecord r{};
  r.count = 1;
  r.frequency[0] = NoteFrequency(pitch, 0, 0);
  r.velocity[0][0] = r.velocity[0][1] = r.velocity[0][2] = 90;
  r.duration = 1000;
  AddPitchRecord(&entries, r);
  MarkEndOfPhrase(&entries);
  TimeNoteEntries(&entries);
  const char* names[] = {name};
  SplitNoteFragments(set, names, 1, &entries[0]);
  std::vector<VoiceEvent> events;
  BuildLineEvents(set, &entries, &events);
  FormantSynthSeed() = 1;
  SungFrameSeed() = 1;
  std::vector<int16_t> out;
  RenderChoirVoice(set, voice, SpreadChoirVoices(events)[0], true, &out);
  return out;
}
