// The sample tunes: our own short melodies, each with a bass line, and the
// files the sample play list is made of. Lengths are in eighths.
#pragma once
#include <string>
#include <vector>

struct TuneNote {
  int pitch;    // MIDI note number; 0 a rest
  int eighths;  // length
};

struct SampleTune {
  const char* title;
  const char* composer;
  int beats, beatUnit;
  int bars;
  int tempo;  // quarters a minute
  std::vector<TuneNote> melody;
  std::vector<TuneNote> bass;
};

inline const SampleTune& LanternWalk() {
  static const SampleTune tune{
      "Lantern Walk", "Cavelo Player", 4, 4, 8, 112,
      {{64, 2}, {67, 2}, {72, 4}, {71, 2}, {69, 2}, {67, 4},
       {65, 2}, {69, 2}, {74, 4}, {72, 2}, {71, 2}, {69, 4},
       {64, 2}, {67, 2}, {72, 2}, {76, 2}, {74, 2}, {72, 2}, {69, 4},
       {65, 2}, {71, 2}, {74, 2}, {71, 2}, {72, 8}},
      {}};
  return tune;
}

inline const SampleTune& HarbourRound() {
  static const SampleTune tune{
      "Harbour Round", "Cavelo Player", 4, 4, 8, 100,
      {{67, 2}, {69, 2}, {71, 2}, {74, 2}, {72, 4}, {71, 2}, {69, 2},
       {67, 2}, {71, 2}, {74, 2}, {79, 2}, {78, 4}, {76, 2}, {74, 2},
       {76, 2}, {72, 2}, {69, 2}, {72, 2}, {74, 2}, {71, 2}, {67, 4},
       {69, 2}, {71, 2}, {72, 2}, {69, 2}, {67, 8}},
      {{43, 4}, {50, 4}, {48, 4}, {50, 4}, {43, 4}, {47, 4}, {50, 4}, {45, 4},
       {48, 4}, {45, 4}, {43, 4}, {47, 4}, {50, 4}, {50, 4}, {43, 8}}};
  return tune;
}

inline const SampleTune& MeadowSong() {
  static const SampleTune tune{
      "Meadow Song", "Cavelo Player", 4, 4, 8, 96,
      {{60, 2}, {62, 2}, {64, 4}, {67, 2}, {64, 2}, {60, 4},
       {62, 2}, {64, 2}, {65, 2}, {62, 2}, {64, 4}, {60, 4},
       {57, 2}, {60, 2}, {65, 4}, {64, 2}, {60, 2}, {62, 4},
       {59, 2}, {62, 2}, {67, 2}, {65, 2}, {64, 8}},
      {}};
  return tune;
}

enum class SampleKind { kNative, kMidi, kMusicXml, kCompressedMusicXml };

struct SampleFile {
  std::string fileName;
  SampleKind kind;
  const SampleTune* tune;
  const char* comment;
};

inline constexpr const char* kSampleListName = "sample.box";

// In the list's order: the first is opened on the first start.
inline std::vector<SampleFile> SampleFiles() {
  return {
      {"Lantern Walk.mus", SampleKind::kNative, &LanternWalk(), "A score of the player's own format"},
      {"Harbour Round.mid", SampleKind::kMidi, &HarbourRound(), "A MIDI file, two tracks"},
      {"Meadow Song.musicxml", SampleKind::kMusicXml, &MeadowSong(), "MusicXML"},
      {"Meadow Song.mxl", SampleKind::kCompressedMusicXml, &MeadowSong(), "Compressed MusicXML"},
  };
}
