// The MIDI import against files written here, one per edge case: each file
// is committed beside its golden dump (CAVELO_UPDATE_FIXTURES=1 rewrites
// both after review), and the behaviours the dumps show are checked by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "import/midi_import.h"
#include "midi_writer.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "score/document_dump.h"
#include "score/instrument_table.h"
#include "score/score_record.h"
#include "score/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/tempo_map.h"
#include "text/staff_texts.h"
#include "text/text_init.h"

using namespace midi_test;

namespace {

// CAVELO_TEST_FIXTURES has to be a string literal macro from the build; the songs and their dumps
// share this one directory.
const std::string kDir = std::string(CAVELO_TEST_FIXTURES) + "/midi_file/";

// A file that can't be opened gives an empty result instead of an error, so a fixture not yet
// committed shows up as a failed comparison.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
// Only the presence of the variable counts: setting it to 0 or to nothing still turns rewriting
// on.
bool Updating() { return std::getenv("CAVELO_UPDATE_FIXTURES") != nullptr; }

// One imported document, disposed with the test.
class Imported {
 public:
  explicit Imported(const Bytes& bytes, const char* name = "song.mid") {
    // The initialiser of a local static runs once per process, so the text layer is set up before
    // the first document and not again for later ones.
    static bool once = [] {
      InitTextLayer();
      return true;
    }();
    (void)once;
    // The record is initialised before the import fills it, so the destructor can dispose it
    // whether or not the import succeeded.
    InitDocumentRecord(&document_);
    ok_ = ImportMidiBytes(&document_, bytes.data(), bytes.size(), name, &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  const MidiImportResult& result() const { return result_; }
  DocumentRecord* document() { return &document_; }
  // The accessors from here down follow the handle without checking it, so a test should assert
  // ok() before using them.
  ScoreHandle score() { return document_.currentScore; }
  int32_t staffCount() { return (*score())->staffCount; }
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  // The index counts staves, not instruments: the staff's own instrumentIndex selects the record.
  InstrumentRecord* instrument(int32_t i) { return GetScoreInstrument(score(), (*staff(i))->instrumentIndex); }
  // The notes of a staff as "pitch@tick" in order, rests left out.
  std::string Notes(int32_t i) {
    std::string out;
    int64_t t = 0;
    StaffHandle s = staff(i);
    for (int32_t k = 0; k < (*s)->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(s, k);
      if (sym->pitch >= 0) out += (out.empty() ? "" : " ") + std::to_string(sym->pitch) + "@" + std::to_string(t);
      // A symbol flagged chordNext sounds together with the one after it, so only the last symbol
      // of a chord moves the time on. Quarter notes 60 and 64 in a chord, then 67, read "60@0 64@0
      // 67@480". Rests print nothing but still add their duration.
      if (!(sym->flags & chordNext)) t += sym->duration;
    }
    return out;
  }
  // Matches any part of a warning, so a test can name a fragment and survive changes of wording
  // around it.
  bool Warned(const std::string& text) const {
    for (const std::string& w : result_.warnings)
      if (w.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  DocumentRecord document_;
  MidiImportResult result_;
  bool ok_ = false;
};

// ---- The fixtures ------------------------------------------------------------

Track Conductor() {
  Track t;
  // 500000 microseconds per quarter is 120 beats a minute; the denominator is a power of two, so 4
  // and 2 mean 4/4.
  t.Text(0, 3, "Conductor").Tempo(0, 500000).TimeSignature(0, 4, 2).Key(0, 0, false);
  return t;
}

// Two channels share the single track: 60 and 76 both sound from tick 0 to 480, then 64 sounds
// alone on channel 0.
Bytes Format0() {
  Track t;
  t.Text(0, 3, "Format zero").Tempo(0, 500000).Program(0, 0, 0).Program(0, 1, 40);
  t.On(0, 0, 60).On(0, 1, 76).Off(480, 0, 60).Off(0, 1, 76).On(0, 0, 64).Off(480, 0, 64).End();
  return MidiFile(0, 480, {t});
}

Bytes Format1() {
  Track a, b;
  a.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).On(0, 0, 62).Off(480, 0, 62).End();
  b.Program(0, 1, 32).On(0, 1, 40).Off(960, 1, 40).End();
  return MidiFile(1, 480, {Conductor(), a, b});
}

// Format 2 tracks are independent sequences by the standard, not parallel parts. The division is
// 240 here, so the note is still a quarter.
Bytes Format2() {
  Track a;
  a.Program(0, 0, 0).On(0, 0, 67).Off(240, 0, 67).End();
  return MidiFile(2, 240, {Conductor(), a});
}

// Running status over a meta event and a system-exclusive event.
Bytes RunningStatus() {
  // The raw events carry no status byte, only delta, pitch and velocity. The standard has meta and
  // system-exclusive events cancel running status, so 67 and 72 can be read only by a reader that
  // remembers the last channel status across them.
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Raw({0x00, 64, 90});  // running: note on 64
  t.Text(0, 1, "between").Raw({0x00, 67, 90});         // still running after the meta
  t.SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).Raw({0x00, 72, 90});
  // The delta 0x83 0x60 is a variable-length number: 3 * 128 + 96 = 480 ticks.
  t.Raw({0x83, 0x60, 60, 0, 0x00, 64, 0, 0x00, 67, 0, 0x00, 72, 0});  // velocity 0 ends them, running
  t.End();
  return MidiFile(0, 480, {t});
}

Bytes MetaEvents() {
  Track t;
  t.Text(0, 3, "Meta events").Text(0, 2, "Copyright holder").Text(0, 1, "A remark").Text(0, 4, "Lead[Ch1]");
  t.Meta(0, 0x0A, {1, 2, 3}).Meta(0, 0x0B, {4});  // unknown: one warning for both
  // These types are defined by the standard or in common use: port, sequencer-specific data and
  // SMPTE offset.
  t.Meta(0, 0x21, {2}).Meta(0, 0x7F, {0, 0, 0x41}).Meta(0, 0x54, {0, 0, 0, 0, 0});
  t.Program(0, 0, 73).On(0, 0, 72).Off(480, 0, 72).End();
  return MidiFile(0, 480, {t});
}

Bytes TempoAndTimeChanges() {
  Track c;
  // Three flats, major. A 3/4 bar is 3 * 480 = 1440 ticks, so the events below fall exactly on the
  // second bar line.
  c.Tempo(0, 500000).TimeSignature(0, 3, 2).Key(0, -3, false);
  c.TimeSignature(1440, 3, 2);              // the same again: no change
  // Deltas of 0 keep these on tick 1440 too: 60 beats a minute, 6/8 and B minor. A 6/8 bar is also
  // 1440 ticks, so the six quarters of the other track fill one bar of each metre.
  c.Tempo(0, 1000000).TimeSignature(0, 6, 3).Key(0, 2, true);
  c.End();
  Track a;
  a.Program(0, 0, 0);
  for (int i = 0; i < 6; ++i) a.On(i ? 0 : 0, 0, 60 + i).Off(480, 0, 60 + i);
  a.End();
  return MidiFile(1, 480, {c, a});
}

// A run of small tempo steps reads as one gradual change.
Bytes Ritardando() {
  Track c;
  c.Tempo(0, 500000);
  // Steps fall every 240 ticks from 1920 to 3120 and slow from about 114 to 92 beats a minute; the
  // held note lasts beyond the final step, to 3840.
  for (int i = 1; i <= 6; ++i) c.Tempo(i == 1 ? 1920 : 240, 500000 + i * 25000);
  c.End();
  Track a;
  a.Program(0, 0, 0).On(0, 0, 60).Off(1920 * 2, 0, 60).End();
  return MidiFile(1, 480, {c, a});
}

Bytes NotesLeftOn() {
  Track t;
  // The track ends at tick 1440, after 64 has stopped at 960, so the end of the track is the only
  // event left that can bound 60.
  t.Program(0, 0, 0).On(0, 0, 60).On(480, 0, 64).Off(480, 0, 64).End(480);  // 60 never ends
  return MidiFile(0, 480, {t});
}

Bytes OverlappingNotes() {
  Track t;
  // Starts at 0 and 240, ends at 480 and 960. Pairing the oldest start first gives 0-480 and
  // 240-960, pairing the newest first gives 240-480 and 0-960; the golden dump fixes which one the
  // import uses.
  t.Program(0, 0, 0).On(0, 0, 60).On(240, 0, 60).Off(240, 0, 60).Off(480, 0, 60).End();
  return MidiFile(0, 480, {t});
}

// A note of track 1 ended by track 2, and notes of zero length.
Bytes CrossTrackNoteOff() {
  Track a, b;
  // 48 starts and ends on tick 0, while 60 stays open in this track until the other track's event
  // at 960.
  a.Program(0, 3, 0).On(0, 3, 60).On(0, 3, 48).Off(0, 3, 48).End(960);
  b.Program(0, 3, 0).Off(960, 3, 60).End();
  return MidiFile(1, 480, {Conductor(), a, b});
}

Bytes DrumChannel() {
  Track a, b;
  // Channel 9 counted from zero is the General MIDI percussion channel. Hits last 120 ticks and
  // fall on 0, 480 and 960, with gaps between them.
  a.Program(0, 9, 0).On(0, 9, 36).Off(120, 9, 36).On(360, 9, 38).Off(120, 9, 38).On(360, 9, 36).Off(120, 9, 36).End();
  b.Program(0, 9, 0).On(0, 9, 42).Off(120, 9, 42).On(360, 9, 42).Off(120, 9, 42).End();
  return MidiFile(1, 480, {Conductor(), a, b});
}

Bytes ProgramAndBankChanges() {
  Track t;
  // Bank select is latched by the next program change, so the second coarse value replaces the
  // first: bank 2 * 128 + 3.
  t.Control(0, 0, 0, 1).Control(0, 0, 0, 2).Control(0, 0, 32, 3).Program(0, 0, 24);
  t.On(0, 0, 52).Off(480, 0, 52);
  t.Program(0, 0, 71).On(0, 0, 67).Off(480, 0, 67);  // a new staff for the clarinet
  // The pedal goes down at 960 and up at 1200, wholly inside the gap before the note at 1440.
  t.Control(0, 0, 7, 100).Control(0, 0, 10, 32).Control(0, 0, 64, 127).Control(240, 0, 64, 0);
  // Controllers 101 and 100 must select the parameter before controller 6 gives its value; 64 is
  // the centre, so 66 means two semitones up.
  t.Control(0, 0, 101, 0).Control(0, 0, 100, 2).Control(0, 0, 6, 66);  // coarse tuning +2
  t.On(240, 0, 60).Off(480, 0, 60).End();
  return MidiFile(0, 480, {t});
}

Bytes KaraokeText() {
  Track c;
  c.Text(0, 1, "@KMIDI KARAOKE FILE").Text(0, 1, "@TSong title").Text(0, 1, "@TThe composer").Text(0, 1, "@IVersion 1");
  c.Tempo(0, 500000).End();
  Track melody;
  melody.Text(0, 3, "Melody").Program(0, 0, 0);
  const int pitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int p : pitches) melody.On(0, 0, p).Off(480, 0, p);
  melody.End();
  Track words;
  // One syllable falls on each of the eight notes. By karaoke convention a slash starts a new line
  // and a backslash a new verse or screen.
  words.Text(0, 3, "Words").Text(0, 1, "Hel").Text(480, 1, "lo ").Text(480, 1, "/big ").Text(480, 1, "world");
  // The last byte is e acute in Latin-1 and not valid UTF-8 by itself.
  words.Text(480, 1, "\\New ").Text(480, 1, "verse ").Text(480, 1, "ca").Text(480, 1, "f\xE9").End();
  return MidiFile(1, 480, {c, melody, words});
}

// Lyric events (type 5) with Mac Roman accents and lone carriage returns.
Bytes LyricsMacRoman() {
  Track t;
  t.Text(0, 3, "Chanson \x8E\x8F").Program(0, 0, 0);
  t.Text(0, 5, "\x8E").On(0, 0, 60).Off(480, 0, 60).Text(0, 5, "t\x8E\r").On(0, 0, 62).Off(480, 0, 62);
  t.Text(0, 5, "\x88").On(0, 0, 64).Off(480, 0, 64).End();
  return MidiFile(0, 480, {t});
}

// The same kind of lyrics in UTF-8.
Bytes LyricsUtf8() {
  Track t;
  t.Text(0, 3, "Cha\xC3\xAEne \xC3\xA9t\xC3\xA9").Program(0, 0, 0);
  t.Text(0, 5, "\xC3\xA9").On(0, 0, 60).Off(480, 0, 60).Text(0, 5, "t\xC3\xA9").On(0, 0, 62).Off(480, 0, 62);
  t.Text(0, 5, "\xC3\xA0").On(0, 0, 64).Off(480, 0, 64).End();
  return MidiFile(0, 480, {t});
}

// Wraps the bytes of Format0, so apart from the file name any difference between the two dumps
// comes from the wrapper.
Bytes RiffWrappedFile() { return RiffWrapped(Format0()); }

Bytes SmpteDivision() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Off(96, 0, 60).End();
  // The high byte 0xE7 is -25 and the low byte 0x28 is 40, giving 1000 ticks a second: the note
  // lasts 96 ms whatever the tempo.
  return MidiFile(0, 0xE728, {t});  // -25 frames, 40 ticks
}

Bytes HeaderLengthEight() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).End();
  FileOptions o;
  // The standard header holds six bytes, so the reader has to go by the declared length to find
  // the first track.
  o.headerLength = 8;
  return MidiFile(0, 480, {t}, o);
}

// One track whose length reads "to the end of the file".
Bytes HugeSingleTrack() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).On(0, 0, 62).Off(480, 0, 62);  // no end of track
  FileOptions o;
  // Adding this length to an offset in 32 bits would wrap round, so it has to be limited to the
  // bytes that remain.
  o.trackLengths = {0xFFFFFFFF};
  return MidiFile(0, 480, {t}, o);
}

// A marker and a technique event; a two-channel piano track.
Bytes MarkersAndJoinedPiano() {
  Track c;
  c.Tempo(0, 500000).Text(0, 6, "Intro").Text(1920, 6, "Verse").End();
  Track piano;
  // Both channels use the same program in one track, with a high note on one and a low note on the
  // other.
  piano.Program(0, 0, 0).Program(0, 1, 0).On(0, 0, 72).On(0, 1, 43).Off(1920, 0, 72).Off(0, 1, 43).End();
  return MidiFile(1, 480, {c, piano});
}

struct Fixture {
  const char* name;
  const char* fileName;  // the mode follows the extension
  Bytes (*build)();
};

// A new entry needs a name and file name of its own, since both become files in one directory.
const Fixture kFixtures[] = {
    {"format0", "format0.mid", Format0},
    {"format1", "format1.mid", Format1},
    {"format2", "format2.mid", Format2},
    {"running_status", "running_status.mid", RunningStatus},
    {"meta_events", "meta_events.mid", MetaEvents},
    {"tempo_time_key", "tempo_time_key.mid", TempoAndTimeChanges},
    {"ritardando", "ritardando.mid", Ritardando},
    {"notes_left_on", "notes_left_on.mid", NotesLeftOn},
    {"overlapping_notes", "overlapping_notes.mid", OverlappingNotes},
    {"cross_track_note_off", "cross_track_note_off.mid", CrossTrackNoteOff},
    {"drum_channel", "drum_channel.mid", DrumChannel},
    {"program_bank", "program_bank.mid", ProgramAndBankChanges},
    {"karaoke", "karaoke.kar", KaraokeText},
    {"lyrics_mac_roman", "lyrics_mac_roman.mid", LyricsMacRoman},
    {"lyrics_utf8", "lyrics_utf8.mid", LyricsUtf8},
    {"riff_wrapped", "riff_wrapped.mid", RiffWrappedFile},
    {"smpte_division", "smpte_division.mid", SmpteDivision},
    {"header_length_8", "header_length_8.mid", HeaderLengthEight},
    {"huge_single_track", "huge_single_track.mid", HugeSingleTrack},
    {"markers_joined_piano", "markers_joined_piano.mid", MarkersAndJoinedPiano},
};

std::string FixtureFile(const Fixture& f) {
  std::string name = f.fileName;
  return kDir + name.substr(0, name.rfind('.')) + (name.ends_with(".kar") ? ".kar" : ".mid");
}

TEST(MidiFixtures, EveryFixtureIsWhatTheWriterWritesAndImportsToItsGoldenDump) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const Bytes bytes = f.build();
    // Writing comes before reading back, so an update run compares against the fresh files.
    if (Updating()) WriteFile(FixtureFile(f), bytes.data(), bytes.size());
    EXPECT_EQ(bytes, ReadFile(FixtureFile(f))) << "the writer changed: review, then CAVELO_UPDATE_FIXTURES=1";
    // The import takes the built bytes, not the committed file, so the dump is checked even when
    // that file differs.
    Imported doc(bytes, f.fileName);
    // A failed import ends the whole test, leaving later fixtures unchecked and, in an update run,
    // this golden dump unwritten; the other checks let the loop go on.
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    const std::string dump = DumpDocument(doc.document());
    const std::string golden = kDir + f.name + ".dump";
    if (Updating()) WriteFile(golden, dump.data(), dump.size());
    const Bytes expected = ReadFile(golden);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), dump);
  }
}

}  // namespace
