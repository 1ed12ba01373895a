/*
 * Plays one song at a time out of a document of its own, HiddenEngineDocument.
 * OpenFileIntoCurrentScore replaces the song there with one read from a path or from memory, and
 * PlayFile goes on to set output, range, volume, tempo and transposition before it starts
 * playback. The setters act on the current song and, where it matters, on playback already
 * running. The play range and the loop flag are kept outside the song, so they carry over to the
 * next one played. Reading a play-list entry's information uses the same document and therefore
 * ends whatever song was there.
 */
#include "player/instance/hidden_engine.h"

#include <cstring>
#include <string>
#include <vector>

#include "engraving/layout/page_settings.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/collection.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "import/abc/abc_import.h"
#include "import/audio/audio_score.h"
#include "import/midi/midi_import.h"
#include "import/modules/module_import.h"
#include "import/musicxml/musicxml_container.h"
#include "import/musicxml/musicxml_import.h"
#include "playback/devices/physical_instruments.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_preparation.h"
#include "playback/transport.h"
#include "player/capped_text.h"
#include "player/instance/document_loading.h"
#include "player/player_state.h"
#include "player/playlist/album_file.h"
#include "player/playlist/entry_information.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "score/instruments/instrument_table.h"
#include "score/native/native_reader.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "score/time/tempo_mark_scaling.h"
#include "synth/effects/effect_presets.h"
#include "synth/render/output_config.h"
#include "synth/sounds/sound_base.h"
#include "text/strings/styled_string.h"

DocumentRecord HiddenEngineDocument;
int16_t MetronomeVolume = 64;

namespace {

// Parts are the numbers FindStaffByXmlPart looks up, and start and end are score times. The bar
// form is kept because bar numbers become times only against a loaded score, so PlayFile converts
// them again for each song.
struct HiddenRange {
  bool armed = false;
  int16_t firstPart = -1, lastPart = -1;
  int32_t start = -1, end = -1;
  // The bar form, kept apart.
  int16_t barFirstPart = -1, barLastPart = -1, firstBar = -1, lastBar = -1;
};

HiddenRange gRange;
bool gLoop = false;
std::string gError;
// The instruments' own transpositions before the first TransposeHiddenSong
// of the hidden song; kUntransposed where none was taken yet.
constexpr int16_t kUntransposed = 9999;
// The song gUntransposed was taken from. It is reset when the song is removed, since a later score
// could be given the same handle and would then inherit the old song's values.
ScoreHandle gTransposedSong = nullptr;
std::vector<int16_t> gUntransposed;

ScoreHandle HiddenSong() { return HiddenEngineDocument.currentScore; }

bool HiddenSongPlaying() {
  ScoreHandle song = HiddenSong();
  return song && IsDocumentPlaying(song);
}

int32_t StaffIndex(ScoreHandle song, StaffHandle staff) {
  for (int32_t i = 0; i < (*song)->staffCount; ++i)
    if (GetScoreStaff(song, i) == staff) return i;
  return -1;
}

// Stops and starts the hidden song again, as a changed range needs.
void RestartHiddenSong(ScoreHandle song) {
  StopPlayback(0);
  if (StartPlayback(song, 1)) ResumePlaybackAudio();
}

void Refuse(const char* path) { gError = std::string("Error. Can't play file '") + (path ? path : "") + "'"; }

bool ImportXmlBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* name) {
  ImportResult result;
  if (ImportMusicXmlBytes(document, bytes, size, name, &result)) {
    TellWhatTheReadLeftOut(name, result.cuts);
    return true;
  }
  gError = std::string(name) + ": " + result.error;
  return false;
}

// The reader of the name's kind; the score stream is open on the file for
// the native and MIDI readers.
bool ReadIntoHiddenDocument(const char* path, Handle bytes, int16_t tuneIndex) {
  DocumentRecord* document = &HiddenEngineDocument;
  // Bytes in memory are taken as MusicXML whatever the path's extension; the path then only names
  // them in messages.
  if (bytes) {
    LoadKind = -1;
    // The import allocates memory, which could move an unlocked block and leave the pointer to its
    // bytes dangling.
    HLock(bytes);
    const bool ok = ImportXmlBytes(document, reinterpret_cast<const uint8_t*>(*bytes),
                                   static_cast<size_t>(GetHandleSize(bytes)), path);
    HUnlock(bytes);
    return ok;
  }
  // LoadKind is -1 for every import and 1 for a native score; the native case below changes it
  // before its reader runs.
  LoadKind = -1;
  switch (ClassifyPlayerFile(path)) {
    case PlayerFileKind::kNative: {
      LoadKind = 1;
      ImportResult result;
      if (ReadScoreDocument(document, &result)) return true;
      gError = std::string(path) + ": " + result.error;
      return false;
    }
    case PlayerFileKind::kMidi: {
      MidiImportResult result;
      if (ImportMidiFile(document, false, path, &result)) {
        TellWhatTheReadLeftOut(path, result.cuts);
        return true;
      }
      gError = std::string(path) + ": " + result.error;
      return false;
    }
    case PlayerFileKind::kMusicXml: {
      std::vector<uint8_t> data;
      std::string error;
      // An .mxl file is a compressed container the score has to be taken out of; any other name is
      // read whole as the XML itself. Both ways end with the bytes in `data`, so one import call
      // serves them.
      if (HasFileExtension(path, "mxl")) {
        if (!OpenMusicXmlContainer(path, &data, &error)) {
          gError = std::string(path) + ": " + error;
          return false;
        }
      } else {
        Handle whole = ReadWholeFile(path);
        if (!whole) {
          gError = std::string(path) + ": cannot be read";
          return false;
        }
        data.assign(reinterpret_cast<uint8_t*>(*whole), reinterpret_cast<uint8_t*>(*whole) + GetHandleSize(whole));
        DisposeHandle(whole);
      }
      return ImportXmlBytes(document, data.data(), data.size(), path);
    }
    case PlayerFileKind::kAbc: {
      AbcImportResult result;
      if (ImportAbcFile(document, tuneIndex, nullptr, &result)) return true;
      gError = std::string(path) + ": " + result.error;
      return false;
    }
    case PlayerFileKind::kModule: {
      ImportResult result;
      // Only the extension tells the two module readers apart: whatever is not .s3m goes to the
      // MOD reader.
      const int16_t ok = HasFileExtension(path, "s3m") ? ImportS3MFile(document, &result)
                                                       : ImportModFile(document, &result);
      if (ok) return true;
      gError = std::string(path) + ": " + result.error;
      return false;
    }
    case PlayerFileKind::kAudio: {
      std::vector<std::string> cuts;
      if (ImportAudioFileAsScore(document, path, &cuts)) {
        TellWhatTheReadLeftOut(path, cuts);
        return true;
      }
      Refuse(path);
      return false;
    }
    case PlayerFileKind::kAlbum: {
      // The entry is reached by walking: no index of another album is used.
      FreeAlbumIndex();
      ImportResult result;
      // tuneIndex counts from 0 while the message counts from 1, so index 2 is reported as entry
      // 3.
      if (OpenAlbumEntry(document, tuneIndex, nullptr, &result)) {
        TellWhatTheReadLeftOut((std::string(path) + " (entry " + std::to_string(tuneIndex + 1) + ")").c_str(),
                               result.cuts);
        return true;
      }
      gError = std::string(path) + ": " + result.error;
      return false;
    }
  }
  return false;
}

}  // namespace

const char* HiddenEngineError() { return gError.c_str(); }

void SetPlayerVolume(int16_t volume) { PlayerVolume = volume; }

namespace {

// The song's timing made again from its tempo.
void RefreshHiddenSongTiming(ScoreHandle song) {
  // The old time maps go first, as they were worked out from the tempo that has just been
  // replaced.
  DisposeTimeMaps(song);
  MarkScoreDirty(song, kDirtyContent | kDirtyTiming);
  RefreshDirtyScore(song, kDirtyContent | kDirtyTiming);
  NotifyTempoChanged(song);
}

}  // namespace

// Gives the song a new base tempo and scales its tempo marks with it. A tempo below 1 is ignored.
void SetHiddenSongTempo(int16_t tempo) {
  ScoreHandle song = HiddenSong();
  if (tempo < 1 || !song) return;
  // Read before the tempo is overwritten, because the marks are scaled from the old base to the
  // new one: going from 120 to 90, a mark of 160 becomes 120.
  const float oldBase = GetScoreBaseTempo(song);
  (*song)->tempo = static_cast<uint16_t>(tempo);
  (*song)->tempoFraction = 0;
  // With the base unchanged the marks already fit, so only the timing is made again.
  if (oldBase == static_cast<float>(tempo)) {
    RefreshHiddenSongTiming(song);
    return;
  }
  const bool playing = HiddenSongPlaying();
  if (playing) PausePlaybackAudio();
  // The marks keep their proportion to the base tempo; a base of 0 or
  // below gives none, and they stay.
  ScaleTempoMarks(song, oldBase);
  DisposeTimeMaps(song);
  BuildTempoList(song);
  MarkScoreDirty(song, kDirtyTiming);
  RefreshDirtyScore(song, kDirtyTiming);
  // The audio was held while the tempo list was rebuilt. Seeking to the position it already had
  // lets playback carry on from the same place under the new tempo.
  if (playing) {
    SeekPlayPosition(GetPlayPosition());
    ResumePlaybackAudio();
  }
  RefreshHiddenSongTiming(song);
}

// Changes only the metronome staves the song has at this moment, known by their tag; the song's
// other staves keep their volume.
void SetMetronomeVolume(int16_t volume) {
  ScoreHandle song = HiddenSong();
  if (!song) return;
  for (int32_t i = 0; i < (*song)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(song, i);
    if (!staff || (*staff)->generatedTag != kMetronomeStaffTag) continue;
    InstrumentRecord* instrument = GetScoreInstrument(song, (*staff)->instrumentIndex);
    if (!instrument) continue;
    instrument->volumeEnabled = 1;
    // The volume stops at 127 and the rest goes to the velocity: 100 gives volume 100 and offset
    // 0, 140 gives volume 127 and offset 13.
    instrument->volume = volume < 127 ? volume : int16_t{127};
    // Louder than the volume goes: the clicks' velocity is raised.
    instrument->velocityOffset = volume >= 128 ? static_cast<int16_t>(volume - 127) : int16_t{0};
  }
}

// Sets the transposition counted from the instruments' own, not from the last call: 3 followed by
// 5 leaves them 5 above their own, and 0 puts them back.
void TransposeHiddenSong(int16_t semitones) {
  ScoreHandle song = HiddenSong();
  if (!song) return;
  if (gTransposedSong != song) {
    gTransposedSong = song;
    gUntransposed.clear();
  }
  const int32_t count = (*song)->instrumentCount;
  // The list only grows, so values already taken stay and instruments added since start as
  // kUntransposed.
  if (static_cast<int32_t>(gUntransposed.size()) < count) gUntransposed.resize(static_cast<size_t>(count), kUntransposed);
  for (int32_t i = 0; i < count; ++i) {
    InstrumentRecord* instrument = GetScoreInstrument(song, i);
    // Percussion is passed over, as its notes choose sounds rather than pitches.
    if (!instrument || !instrument->used || instrument->percussion) continue;
    // Taken the first time an instrument is changed; taking it again later would count the earlier
    // transposition twice.
    if (gUntransposed[i] == kUntransposed) gUntransposed[i] = instrument->transposition;
    instrument->transposition = static_cast<int16_t>(gUntransposed[i] + semitones);
  }
  if (HiddenSongPlaying()) ApplyTranspositionToSungVoices(&HiddenEngineDocument);
}

// Writes into the shared output configuration, the same one PlayFile's modes change, so a call
// after PlayFile replaces the voice count and latency preset its mode chose.
void SetDefaultAudioSettings() {
  DigitalOutputConfig& c = GetDigitalOutputConfig();
  c.RateCode = 0xAC440000u;
  c.BitsPerSample = 16;
  c.ChannelCode = 1;
  c.SpeakerMask = 3;
  c.VoiceCount = 32;
  c.Quality = 1;
  c.EffectsOn = 1;
  ApplyLatencyPreset(&c, 0);
  c.Tuning = 4400;
}

// Returns the first staff that carries the part number in its collection, or null when none does.
// A part on several staves is thus known by the first staff found with its number.
StaffHandle FindStaffByXmlPart(ScoreHandle song, int16_t part) {
  if (!song) return nullptr;
  for (int32_t i = 0; i < (*song)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(song, i);
    int32_t value = 0;
    // The size goes in as the room available and comes back as the item's own, so it is set afresh
    // for each staff; an item that is not 4 bytes long is no match.
    int32_t size = 4;
    if (staff && GetCollectionItem((*staff)->staffCollection, MakeTag("XML "), static_cast<int32_t>(MakeTag("part")),
                                   &size, &value) == noErr &&
        size == 4 && value == part)
      return staff;
  }
  return nullptr;
}

bool IsHiddenRangeArmed() { return gRange.armed; }
void SetHiddenRangeArmed(bool armed) { gRange.armed = armed; }

// Each pointer may be null. The values are filled in even when the range is not armed, so the
// caller has to go by the result before using them.
bool GetHiddenPlayRange(int16_t* firstPart, int16_t* lastPart, int32_t* start, int32_t* end) {
  if (firstPart) *firstPart = gRange.firstPart;
  if (lastPart) *lastPart = gRange.lastPart;
  if (start) *start = gRange.start;
  if (end) *end = gRange.end;
  return gRange.armed;
}

// The engine plays a range as a selection played in score order.
void ApplyHiddenPlayRange(ScoreHandle song) {
  if (!song) return;
  ScoreRecord& s = **song;
  if (!gRange.armed) {
    // The selection fields stay as they were; order mode 0 is what keeps them from being played as
    // a range.
    s.orderMode = 0;
    return;
  }
  s.orderMode = 1;
  // A part that no staff carries leaves that edge of the selection as the score already has it.
  if (StaffHandle first = FindStaffByXmlPart(song, gRange.firstPart)) s.selFirstStaff = StaffIndex(song, first);
  // The lookup gives one staff of the last part, so the edge is moved to the last staff of its
  // group to take in the others.
  if (StaffHandle last = FindStaffByXmlPart(song, gRange.lastPart))
    s.selLastStaff = GetStaffGroupLastIndex(song, StaffIndex(song, last));
  s.selStart = static_cast<uint32_t>(gRange.start);
  s.selEnd = static_cast<uint32_t>(gRange.end);
}

// Stores the four values in any case, but arms the range only when the end lies after the start
// and a song is loaded. Equal or reversed times, such as the four -1 values from the bar form,
// therefore switch the range off.
void SetHiddenPlayRange(int16_t firstPart, int16_t lastPart, int32_t start, int32_t end) {
  gRange.firstPart = firstPart;
  gRange.lastPart = lastPart;
  gRange.start = start;
  gRange.end = end;
  ScoreHandle song = HiddenSong();
  if (end > start && song) {
    gRange.armed = true;
    ApplyHiddenPlayRange(song);
    if (!HiddenSongPlaying()) {
      MarkPlayableStaves(song);
      return;
    }
    // Playback already running is started again so that it takes up the new selection; the
    // playable staves and the loop follow from the restarted song.
    RestartHiddenSong(song);
    MarkPlayableStaves(song);
    RestartLoopRange();
    return;
  }
  gRange.armed = false;
  if (song && HiddenSongPlaying()) {
    (*song)->orderMode = 0;
    RestartHiddenSong(song);
  }
}

// The bar form is stored before the song is looked for, so it can be set with nothing loaded and
// takes effect in PlayFile.
void SetHiddenPlayRangeByBars(int16_t firstPart, int16_t lastPart, int16_t firstBar, int16_t lastBar) {
  gRange.barFirstPart = firstPart;
  gRange.barLastPart = lastPart;
  gRange.firstBar = firstBar;
  gRange.lastBar = lastBar;
  ScoreHandle song = HiddenSong();
  if (!song) return;
  // A first bar or a first part is enough to ask for a range; with both negative the range is
  // cleared.
  if (firstBar >= 0 || firstPart >= 0) {
    const int32_t first = MeasureIndexFromBarNumber(song, firstBar);
    // The range ends where the bar after the last one starts, so bars 5 to 8 run from the start of
    // bar 5 to the start of bar 9.
    const int32_t after = MeasureIndexFromBarNumber(song, lastBar + 1);
    SetHiddenPlayRange(firstPart, lastPart, GetMeasureStartTime(song, first), GetMeasureStartTime(song, after));
    (*song)->orderMode = 1;
  } else {
    SetHiddenPlayRange(-1, -1, -1, -1);
    (*song)->orderMode = 0;
  }
}

// The wish is kept in gLoop for the next PlayFile, in the score for the current song, and in the
// transport when that song is already running.
void SetHiddenLoop(bool loop) {
  gLoop = loop;
  ScoreHandle song = HiddenSong();
  if (!song) return;
  (*song)->loopPlayback = loop ? 1 : 0;
  if (HiddenSongPlaying()) Transport().LoopFlag = loop ? 1 : 0;
}

void SetHiddenSong(DocumentRecord* document) {
  // Only the score handle is taken, so both documents then name the same score. A null document
  // leaves the present song in place.
  if (document) HiddenEngineDocument.currentScore = document->currentScore;
}

int16_t PlayDocumentThroughHiddenEngine(DocumentRecord* document) {
  SetHiddenSong(document);
  if (!document || !document->currentScore) return 0;
  PlayInstanceDocument(document);
  return IsDocumentPlaying(document->currentScore) ? 1 : 0;
}

// Answers 1 with the new song in HiddenEngineDocument, or 0 with the document holding no song. The
// old song is given up before the new file is tried, so a failed open does not bring it back.
int16_t OpenFileIntoCurrentScore(const char* path, Handle bytes, const char* playOrderText, int16_t tuneIndex,
                                 bool structureOnly) {
  (void)structureOnly;  // the MusicXML reader always reads the whole score
  gError.clear();
  ResetCurrentScoreFormat();
  if (ScoreHandle song = HiddenSong()) {
    // Playback has to end before the score it reads is removed.
    StopPlayback(1);
    RemoveScoreObject(&HiddenEngineDocument, song);
    HiddenEngineDocument.currentScore = nullptr;
    gTransposedSong = nullptr;
  }
  // An empty path is a way to unload the song: the answer is 0, but no error is set.
  if (!path || !path[0]) return 0;
  DisposeDocumentContents(&HiddenEngineDocument);
  InitDocumentRecord(&HiddenEngineDocument);
  InitDocumentPageSettings(&HiddenEngineDocument);
  // Bytes in memory and MusicXML files do not use the shared score stream. For the other kinds it
  // is opened here and closed after the read, whether that succeeded or not.
  const bool streamed = !bytes && ClassifyPlayerFile(path) != PlayerFileKind::kMusicXml;
  if (streamed && !OpenFileStream(path, "rb")) {
    const std::string reason = UserFileRefusal(path);
    gError = std::string(path) + ": " + (reason.empty() ? "cannot be opened" : reason);
    return 0;
  }
  bool ok = ReadIntoHiddenDocument(path, bytes, tuneIndex);
  if (streamed) CloseStream();
  ScoreHandle song = HiddenSong();
  // A reader can report success and still leave no score, which counts as a failure here since the
  // callers use the song straight away.
  if (ok && !song) {
    gError = std::string(path) + ": no score";
    ok = false;
  }
  // A failed read may leave the document partly filled, so it is emptied and set up again for the
  // next open.
  if (!ok) {
    DisposeDocumentContents(&HiddenEngineDocument);
    InitDocumentRecord(&HiddenEngineDocument);
    return 0;
  }
  (*song)->document = &HiddenEngineDocument;
  LoadPhysicalModelInstruments(&HiddenEngineDocument, ClassifyPlayerFile(path) != PlayerFileKind::kNative, false);
  // The given play order is switched on only when its text can be parsed; otherwise the song keeps
  // its own.
  if (playOrderText && playOrderText[0] &&
      ParsePlayOrder(song, playOrderText, static_cast<int32_t>(std::strlen(playOrderText)), nullptr))
    (*song)->playOrderOn = 1;
  return 1;
}

// Opens the file, sets it up and starts it, answering 1 only if it is playing at the end. A
// negative volume, a tempo below 1 and a transposition of 0 each mean that the setting is left
// alone.
int16_t PlayFile(const char* path, Handle bytes, const char* playOrderText, int16_t tuneIndex, const char* mode,
                 int16_t volume, int16_t tempo, int16_t transposition, bool metronome, bool countIn) {
  if (!OpenFileIntoCurrentScore(path, bytes, playOrderText, tuneIndex, false)) return 0;
  ScoreHandle song = HiddenSong();
  (*song)->document = &HiddenEngineDocument;
  (*song)->metronomeOn = metronome ? 1 : 0;
  const bool midi = mode && CompareStringNoCaseNoAccent(mode, "MIDI") == 0;
  // Any named mode but MIDI sends the instruments to the sound base, except that those on the
  // "vtls" device keep it. A null or empty mode leaves every instrument's device as the file had
  // it.
  if (mode && mode[0] && !midi) {
    for (int32_t i = 0; i < (*song)->instrumentCount; ++i) {
      InstrumentRecord* instrument = GetScoreInstrument(song, i);
      if (instrument && instrument->deviceKind != MakeTag("vtls")) instrument->deviceKind = MakeTag("obsn");
    }
    MapInstrumentsToSoundBase(&HiddenEngineDocument, 0, 1);
    AssignInstrumentEffectPresets(song, false);
  }
  SetCountInActive(countIn ? 1 : 0);
  // The file stays loaded and the count-in stays set, though the answer is 0.
  if (midi) return 0;  // there is no MIDI output
  DigitalOutputConfig& output = GetDigitalOutputConfig();
  // The mode also picks the output settings. DIGIT_NO_TOUCH, like a null or empty mode, leaves
  // them alone, and a name not listed here changes only the latency preset.
  if (mode && CompareStringNoCaseNoAccent(mode, "DIGIT_QUALITE_OPTIMISE") == 0) {
    SetDigitalOutputFormat(EncodeSampleRate(44100), 16, 8);
    ApplyLatencyPreset(&output, 2);
  } else if (mode && CompareStringNoCaseNoAccent(mode, "DIGIT_QUALITE") == 0) {
    SetDigitalOutputFormat(EncodeSampleRate(44100), 16, 8);
    output.VoiceCount = 8;
    ApplyLatencyPreset(&output, 0);
  } else if (mode && CompareStringNoCaseNoAccent(mode, "DIGIT_VITESSE") == 0) {
    SetDigitalOutputFormat(EncodeSampleRate(22050), 16, 8);
    output.VoiceCount = 8;
    ApplyLatencyPreset(&output, 0);
  } else if (mode && mode[0] && CompareStringNoCaseNoAccent(mode, "DIGIT_NO_TOUCH") != 0) {
    ApplyLatencyPreset(&output, 1);
  }
  (*song)->loopPlayback = gLoop ? 1 : 0;
  // The timing is brought up to date before the ranges below, because turning bars into times
  // relies on the measures' start times.
  MarkScoreDirty(song, kDirtyTiming);
  RefreshDirtyScore(song, kDirtyTiming);
  ApplyHiddenPlayRange(song);
  if (volume >= 0) SetPlayerVolume(volume);
  if (tempo >= 1) SetHiddenSongTempo(tempo);
  if (transposition != 0) TransposeHiddenSong(transposition);
  // The stored times may come from an earlier song, so a range given in bars is worked out again
  // for this one and replaces what was applied above.
  if (gRange.firstBar >= 0 || gRange.barFirstPart >= 0)
    SetHiddenPlayRangeByBars(gRange.barFirstPart, gRange.barLastPart, gRange.firstBar, gRange.lastBar);
  PlayInstanceDocument(&HiddenEngineDocument);
  return IsDocumentPlaying(song) ? 1 : 0;
}

// Fills the entry by opening its file as the hidden song and then removing that song. The entry
// counts as available only once the file has been read.
int16_t ReadPlayListEntryInfo(PlayListEntry* entry) {
  if (!entry) return 0;
  entry->available = 0;
  PushPath();
  const bool located = LocatePlayListEntryFile(entry, GetApplicationJukeboxList()) != 0;
  // The path is put together before PopPath, because it depends on the folder that is current
  // after the search.
  const std::string path = CurrentFolderPath() + entry->fileName;
  PopPath();
  if (!located) return 0;
  // Tune numbers count from 1 and the readers from 0: number 3 becomes index 2, and 0, for none
  // chosen, becomes the first tune.
  const int16_t tuneIndex = static_cast<int16_t>(entry->tuneNumber > 0 ? entry->tuneNumber - 1 : 0);
  if (!OpenFileIntoCurrentScore(path.c_str(), nullptr, entry->playOrderText, tuneIndex, false)) return 0;
  ScoreHandle song = HiddenSong();
  entry->available = 1;
  entry->fileTime = static_cast<uint32_t>(FileDateToMacTime(path.c_str()));
  FillPlayListEntryFromDocument(&HiddenEngineDocument, entry);
  // The song was loaded only to be described, so the engine is left without one, and
  // gTransposedSong is reset along with it.
  StopPlayback(1);
  RemoveScoreObject(&HiddenEngineDocument, song);
  HiddenEngineDocument.currentScore = nullptr;
  gTransposedSong = nullptr;
  return 1;
}
