// The MIDI import's working state, shared by the reader, the note and staff
// builder, the texts and the controller analysis. One import at a time: the
// state lives for one call of ImportMidiFile and nothing of it survives.
//
// Every read of the file goes through a track's own bounded data: a length,
// delta-time or event that runs past the end of its track ends the track.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score/score_record.h"
#include "import/midi/midi_import.h"
#include "score/staff_record.h"

namespace midi_import {

// The program's quarter note; MIDI ticks become score ticks through it.
constexpr int32_t kQuarterTicks = 40320;
// Beyond this score tick nothing more is read from a track: ticks and note
// ends stay well inside 32 bits (at 120 bpm, over five hours). What a track
// holds past it is counted and reported.
constexpr int64_t kMaxScoreTick = 1500000000;
// Notes that still sound at one time, and staves one import may create.
constexpr size_t kMaxPendingNotes = 4096;
constexpr int32_t kMaxImportStaves = 256;
// Staff objects (pedal and tempo marks) and text items one import may make,
// tempo changes it keeps, and the longest run read as one gradual change.
constexpr int32_t kMaxImportObjects = 32768;
constexpr int32_t kMaxImportTexts = 32768;
constexpr size_t kMaxTempoChanges = 65536;
constexpr size_t kMaxGradualRun = 256;
// Notes written and controller points kept by one import (far beyond any song).
constexpr int64_t kMaxImportNotes = 1000000;
constexpr size_t kMaxControllerPoints = size_t{1} << 22;
constexpr int32_t kTextLimit = 1024;  // document texts, NUL included
constexpr size_t kLyricLineLimit = 253;

struct MidiTrackReader {
  bool ended = false;
  bool cutByLength = false;  // ended at kMaxScoreTick, with events after it
  int16_t index = 0;
  std::vector<uint8_t> data;
  size_t position = 0;
  int64_t nextTime = 0;  // MIDI ticks: the sum of the delta-times read
  uint8_t runningStatus = 0;
  uint16_t outputPort = 0;
  std::string trackName;       // at most 254 bytes
  std::string instrumentName;  // at most 254 bytes
  std::string lyricLine;
  int64_t lyricStart = 0;
  // Syllables that came at the tick of one already in the line: each waits
  // for a later note-on, where it starts a line of its own.
  std::vector<std::string> heldLyrics;
  StaffHandle lyricStaff = nullptr;
  bool tabPresent = false;
  uint8_t tabStrings = 0;
  uint8_t tabChannel = 0;
  uint8_t tabExtra = 0;
  uint8_t tabPitches[16] = {};
  uint8_t pendingString = 255;
  uint8_t pendingTechnique = 0;
  uint8_t pendingExtra = 0;
};

struct TempoEntry {
  int32_t tick;  // score ticks
  float tempo;   // quarter notes per minute
};

struct PendingMidiNote {
  bool inUse = false;
  uint8_t channel = 0;
  int8_t program = -1;
  int16_t bank = -1;
  uint8_t pitch = 0;
  uint8_t velocity = 0;
  int16_t track = 0;
  int64_t start = 0;
  int64_t end = -1;  // -1 while sounding
  int8_t stringNumber = -1;
  uint8_t fret = 0;
  uint8_t technique = 0;
  uint8_t extra = 0;
};

struct ChannelState {
  int8_t program = -1;
  int16_t bank = -1;
  int8_t pan = -1;
  int8_t reverb = -1;
  int8_t chorus = -1;
  int16_t highestVolume = -1;
  uint8_t rpnMsb = 0;
  uint8_t rpnLsb = 0;
  uint8_t dataMsb = 0;
  uint8_t dataLsb = 0;
};

struct ControllerPoint {
  int64_t time;  // MIDI ticks
  int16_t value;
};

struct ControllerList {
  uint16_t kind;  // 176 control change, 224 pitch bend, 1000 registered parameter
  uint16_t channel;
  uint16_t number;
  int16_t lastExpression = 127;
  int16_t lastVolume = 127;
  std::vector<ControllerPoint> points;
};

// What the instrument record has no room for: whether the program and the bank were known.
struct InstrumentKnowledge {
  bool programUnknown = true;
  bool bankKnown = false;
  int16_t program = 0;  // as set up (drum instruments keep theirs in the code only below 64)
  int16_t bank = 0;     // MSB x 128 + LSB, as set up
};

// What a cap of the import leaves out: counted as it happens, reported once
// at the end with what was kept and what was dropped.
enum class ImportCut { kLength, kNotes, kSounding, kStaves, kTempos, kMarks, kTexts, kControllerPoints, kCount };

struct MidiImportState {
  MidiImportOptions options;
  ScoreHandle score = nullptr;
  std::vector<MidiTrackReader> tracks;
  int16_t format = 0;
  size_t headerExtra = 0;  // header bytes past the six the reader knows
  int16_t division = 96;
  int16_t lyricMetaType = 5;
  bool karaokeMode = false;
  bool styleMode = false;
  int16_t drumChannel = 10;  // the option's copy; -1 in style mode
  bool unknownMetaReported = false;
  std::vector<TempoEntry> tempos;
  int32_t objectsMade = 0;  // pedal and tempo marks
  int32_t textsMade = 0;
  int32_t tracksHoldingLyrics = 0;
  int64_t notesWritten = 0;
  size_t controllerPoints = 0;
  int64_t cuts[static_cast<int>(ImportCut::kCount)] = {};
  // The longest delta-time read (MIDI ticks), where it started and its track.
  int64_t longestDelta = 0, longestDeltaAt = 0;
  int16_t longestDeltaTrack = -1;
  // Per track: the time of its last note-on (-1: none).
  std::vector<int64_t> lastNoteOn;
  int32_t lastNumerator = -1, lastDenominator = -1;
  int32_t lastKeyIndex = -1, lastKeyMajor = -1;
  int64_t currentTime = 0;  // MIDI ticks of the event being handled
  int16_t currentTrack = 0;
  int64_t endTime = 0;
  std::vector<PendingMidiNote> notes;
  size_t notesInUse = 0;
  int32_t endedNotes[16] = {};  // per channel: entries ended but not yet written
  ChannelState channels[16];
  std::vector<ControllerList> controllers;
  std::string texts[3];  // title, composer, remarks
  std::string textCollection;
  std::vector<std::string> warnings;
  std::vector<std::string> cutWarnings;  // what the import left out (ImportResult::cuts)
  // The source track of every staff the import made (the score model keeps none).
  std::vector<std::pair<StaffHandle, int16_t>> staffTracks;
  std::vector<InstrumentKnowledge> knowledge;  // by instrument index
  StaffHandle tempoStaff = nullptr;
  int16_t charset = -1;
};

// ---- Shared helpers --------------------------------------------------------------
int32_t ToScoreTicks(const MidiImportState& s, int64_t midiTicks);
void Warn(MidiImportState& s, const std::string& message);
// A warning of what the import leaves out of the file.
void WarnCut(MidiImportState& s, const std::string& message);
void CountCut(MidiImportState& s, ImportCut what, int64_t count = 1);
// Seconds from the start to a MIDI time, through the tempo changes read so far.
double MidiTimeToSeconds(const MidiImportState& s, int64_t midiTicks);
// "1 h 22 min 10 s", "3 min 5 s", "42 s".
std::string DurationText(double seconds);
int16_t StaffSourceTrack(const MidiImportState& s, StaffHandle staff);
void SetStaffSourceTrack(MidiImportState& s, StaffHandle staff, int16_t track);
bool IsDrumChannel(const MidiImportState& s, int32_t channel);

// ---- The reader (header, tracks, replay, meta events) ---------------------------
// Checks "MThd" (also at byte 20 of a RIFF wrapper), the header length and
// the format; false with the reason in `error` when the file is refused.
bool ReadMidiHeader(MidiImportState& s, const uint8_t* data, size_t size, size_t* position, std::string* error);
// Reads the track count, division and tracks after the format field, replays
// them and runs the end-of-file steps. False with `error` when refused.
bool ReadMidiTracks(MidiImportState& s, const uint8_t* data, size_t size, size_t position, std::string* error);

// ---- Notes, channels and staves ---------------------------------------------------
void StartMidiNote(MidiImportState& s, int32_t channel, int32_t pitch, int32_t velocity, MidiTrackReader& track);
void EndMidiNote(MidiImportState& s, int32_t channel, int32_t pitch, int32_t track);
void ChangeMidiProgram(MidiImportState& s, int32_t channel, int32_t program);
void ChangeMidiControl(MidiImportState& s, int32_t channel, int32_t controller, int32_t value, int32_t track);
bool WriteMidiNotes(MidiImportState& s, int32_t channel, int64_t time);
StaffHandle FindOrCreateChannelStaff(MidiImportState& s, int32_t track, int32_t channel, int32_t program, int32_t bank);
void SetUpMidiInstrument(MidiImportState& s, int32_t instrument, int32_t port, int32_t channel, int32_t program,
                         int32_t bank);
StaffHandle EnsureImportStaff(MidiImportState& s, int32_t track);
// A tablature staff takes the strings of its track's tuning event.
void SetUpTablatureStrings(StaffHandle staff, const MidiTrackReader& t);

// ---- Texts, lyrics and character sets ------------------------------------------
void HandleTextEvent(MidiImportState& s, int32_t type, std::string text, MidiTrackReader& track);
void FlushLyricLines(MidiImportState& s);
// A note-on: the syllables held for it start their lines at its time.
void ReleaseHeldLyrics(MidiImportState& s);
int16_t ChooseTextCharset(MidiImportState& s);
void NameImportStaves(MidiImportState& s);
void MoveLyricsToTuneStaves(MidiImportState& s);
// A new handle with the text converted from the set to UTF-8, NUL included;
// null when it cannot be converted (the caller disposes it).
Handle ConvertTextToUtf8Handle(const char* text, int16_t charset);
// The same in place; false (text unchanged) when it cannot be converted.
bool ConvertTextToUtf8(std::string* text, int16_t charset);

// ---- Controllers --------------------------------------------------------------
void RecordControllerEvent(MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int32_t value);
// The value in force at the time (the last point at or before it), or `fallback`.
int32_t ControllerValueAt(const MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int64_t time,
                          int32_t fallback);
void AnalyseNoteControllers(MidiImportState& s, StaffHandle staff, int32_t symbol, int32_t channel, int64_t start,
                            int64_t end);
// Turns the lists into the staves' control curves (after the staves are
// finished: the curves end after the last measure), then frees them.
void FinishControllers(MidiImportState& s);

struct ControllerShape {
  int64_t firstChange = 0, lastChange = 0, peakTime = 0, hold = 0, release = 0;  // MIDI ticks
  int64_t delay = 0, rise = 0;
  int32_t peak = 0, minimum = 0, maximum = 0, period = 0, first = 0, last = 0;
};
// The controller's values over [t0, t1) (the value in force at t0 first),
// bends smoothed, summarised; false when there are no points.
bool AnalyseControllerShape(const MidiImportState& s, int32_t kind, int32_t number, int32_t channel, int64_t t0,
                            int64_t t1, int32_t fallback, ControllerShape* shape);
// The local extrema of a series: every inner index where it turns.
std::vector<size_t> FindExtrema(const std::vector<int32_t>& values);
// A span of MIDI ticks in hundredths of a second at the score's tempo there.
int32_t TicksToHundredths(const MidiImportState& s, int64_t time, int64_t duration);

}  // namespace midi_import
