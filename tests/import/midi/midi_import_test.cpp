// The MIDI import against files written here, one per edge case: each file
// is committed beside its golden dump (CAVELO_UPDATE_FIXTURES=1 rewrites
// both after review), and the behaviours the dumps show are checked by name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "foundation/time/time_services.h"
#include "import/engine_layers.h"
#include "import/midi/midi_import.h"
#include "voice/languages/bayes_language.h"
#include "voice/languages/singing_languages.h"
#include "import/midi/midi_state.h"
#include "import/midi_writer.h"
#include "import/import_staves.h"
#include "engraving/layout/page_layout.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "notation/tablature/tablature_record.h"
#include "score/objects/control_curves.h"
#include "score/native/document_dump.h"
#include "score/score_host.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/instruments/instrument_table.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/tempo_map.h"
#include "support/test_support.h"
#include "text/staff_texts/staff_texts.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"

using namespace midi_test;

namespace {

const std::string kDir = std::string(CAVELO_TEST_FIXTURES) + "/midi_file/";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
bool Updating() { return std::getenv("CAVELO_UPDATE_FIXTURES") != nullptr; }

// One imported document, disposed with the test.
class Imported {
 public:
  explicit Imported(const Bytes& bytes, const char* name = "song.mid") {
    // Lyrics are measured in the text layer's port: graphics, fonts and text styles first.
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      // Stems and staff room come from the notes' places on the staves.
      StartEngineLayers();
      return true;
    }();
    (void)once;
    InitDocumentRecord(&document_);
    ok_ = ImportMidiBytes(&document_, bytes.data(), bytes.size(), name, &result_);
  }
  ~Imported() { DisposeDocumentContents(&document_); }
  bool ok() const { return ok_; }
  const MidiImportResult& result() const { return result_; }
  DocumentRecord* document() { return &document_; }
  ScoreHandle score() { return document_.currentScore; }
  int32_t staffCount() { return (*score())->staffCount; }
  StaffHandle staff(int32_t i) { return (*score())->staves[i]; }
  InstrumentRecord* instrument(int32_t i) { return GetScoreInstrument(score(), (*staff(i))->instrumentIndex); }
  // The notes of a staff as "pitch@tick" in order, rests left out.
  std::string Notes(int32_t i) {
    std::string out;
    int64_t t = 0;
    StaffHandle s = staff(i);
    for (int32_t k = 0; k < (*s)->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(s, k);
      if (sym->pitch >= 0) out += (out.empty() ? "" : " ") + std::to_string(sym->pitch) + "@" + std::to_string(t);
      if (!(sym->flags & chordNext)) t += sym->duration;
    }
    return out;
  }
  // In the warnings or in what the import left out.
  bool Warned(const std::string& text) const {
    for (const auto* list : {&result_.warnings, &result_.cuts})
      for (const std::string& w : *list)
        if (w.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  DocumentRecord document_;
  MidiImportResult result_;
  bool ok_ = false;
};

void InstallPlaybackOnce() {
  if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
}

// ---- The fixtures ------------------------------------------------------------

Track Conductor() {
  Track t;
  t.Text(0, 3, "Conductor").Tempo(0, 500000).TimeSignature(0, 4, 2).Key(0, 0, false);
  return t;
}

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

Bytes Format2() {
  Track a;
  a.Program(0, 0, 0).On(0, 0, 67).Off(240, 0, 67).End();
  return MidiFile(2, 240, {Conductor(), a});
}

// Running status over a meta event and a system-exclusive event.
Bytes RunningStatus() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Raw({0x00, 64, 90});  // running: note on 64
  t.Text(0, 1, "between").Raw({0x00, 67, 90});         // still running after the meta
  t.SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).Raw({0x00, 72, 90});
  t.Raw({0x83, 0x60, 60, 0, 0x00, 64, 0, 0x00, 67, 0, 0x00, 72, 0});  // velocity 0 ends them, running
  t.End();
  return MidiFile(0, 480, {t});
}

Bytes MetaEvents() {
  Track t;
  t.Text(0, 3, "Meta events").Text(0, 2, "Copyright holder").Text(0, 1, "A remark").Text(0, 4, "Lead[Ch1]");
  t.Meta(0, 0x0A, {1, 2, 3}).Meta(0, 0x0B, {4});  // unknown: one warning for both
  t.Meta(0, 0x21, {2}).Meta(0, 0x7F, {0, 0, 0x41}).Meta(0, 0x54, {0, 0, 0, 0, 0});
  t.Program(0, 0, 73).On(0, 0, 72).Off(480, 0, 72).End();
  return MidiFile(0, 480, {t});
}

Bytes TempoAndTimeChanges() {
  Track c;
  c.Tempo(0, 500000).TimeSignature(0, 3, 2).Key(0, -3, false);
  c.TimeSignature(1440, 3, 2);              // the same again: no change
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
  for (int i = 1; i <= 6; ++i) c.Tempo(i == 1 ? 1920 : 240, 500000 + i * 25000);
  c.End();
  Track a;
  a.Program(0, 0, 0);
  for (int i = 0; i < 16; ++i) a.On(0, 0, 60 + i).Off(240, 0, 60 + i);
  a.End();
  return MidiFile(1, 480, {c, a});
}

Bytes NotesLeftOn() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).On(480, 0, 64).Off(480, 0, 64).End(480);  // 60 never ends
  return MidiFile(0, 480, {t});
}

Bytes OverlappingNotes() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).On(240, 0, 60).Off(240, 0, 60).Off(480, 0, 60).End();
  return MidiFile(0, 480, {t});
}

// Doubled keys: one key started twice at one tick, a second start a few
// ticks after the first (the re-notation writes both at one tick), and a
// drum key struck twice at once.
Bytes UnisonDoublings() {
  Track t;
  t.Program(0, 0, 0).Program(0, 9, 0).On(0, 0, 60).On(0, 0, 60).On(0, 9, 36).On(0, 9, 36);
  t.Off(120, 9, 36).Off(0, 9, 36).Off(360, 0, 60).Off(0, 0, 60);
  t.On(0, 0, 64).On(5, 0, 64).Off(475, 0, 64).Off(5, 0, 64).End();
  return MidiFile(0, 480, {t});
}

// A note of track 1 ended by track 2, and notes of zero length.
Bytes CrossTrackNoteOff() {
  Track a, b;
  a.Program(0, 3, 0).On(0, 3, 60).On(0, 3, 48).Off(0, 3, 48).End(960);
  b.Program(0, 3, 0).Off(960, 3, 60).End();
  return MidiFile(1, 480, {Conductor(), a, b});
}

Bytes DrumChannel() {
  Track a, b;
  a.Program(0, 9, 0).On(0, 9, 36).Off(120, 9, 36).On(360, 9, 38).Off(120, 9, 38).On(360, 9, 36).Off(120, 9, 36).End();
  b.Program(0, 9, 0).On(0, 9, 42).Off(120, 9, 42).On(360, 9, 42).Off(120, 9, 42).End();
  return MidiFile(1, 480, {Conductor(), a, b});
}

Bytes ProgramAndBankChanges() {
  Track t;
  t.Control(0, 0, 0, 1).Control(0, 0, 0, 2).Control(0, 0, 32, 3).Program(0, 0, 24);
  t.On(0, 0, 52).Off(480, 0, 52);
  t.Control(0, 0, 0, 0).Control(0, 0, 32, 0).Program(0, 0, 71).On(0, 0, 67).Off(480, 0, 67);  // a new staff
  t.Control(0, 0, 7, 100).Control(0, 0, 10, 32).Control(0, 0, 64, 127).Control(240, 0, 64, 0);
  t.Control(0, 0, 101, 0).Control(0, 0, 100, 2).Control(0, 0, 6, 66);  // coarse tuning +2
  t.On(240, 0, 60).Off(480, 0, 60).End();
  return MidiFile(0, 480, {t});
}

// Volume with expression, a pan jump, a bend, reverb and chorus sends on one channel, and one
// lone volume event on another.
Bytes ControllerCurves() {
  Track t;
  t.Program(0, 0, 0).Control(0, 0, 7, 100).Control(0, 0, 10, 0).Control(0, 0, 91, 20).Control(0, 0, 93, 10);
  t.On(0, 0, 60).Control(480, 0, 11, 64).Control(480, 0, 10, 127).Event(0, {0xE0, 127, 127});
  t.Control(240, 0, 91, 90).Event(240, {0xE0, 0, 64}).Off(480, 0, 60);
  t.Program(0, 1, 40).Control(0, 1, 7, 90).On(0, 1, 72).Off(960, 1, 72).End();
  return MidiFile(0, 480, {t});
}

// Vibrato from the modulation wheel during a note, beamed eighths, and fixed effect sends.
Bytes ExpressionMarks() {
  Track t;
  t.Program(0, 0, 73).Control(0, 0, 91, 30).Control(0, 0, 93, 15);
  for (int pitch : {72, 74, 76, 77}) t.On(0, 0, pitch).Off(240, 0, pitch);
  t.On(0, 0, 79).Control(240, 0, 1, 40).Control(120, 0, 1, 90).Control(120, 0, 1, 127).Off(480, 0, 79);
  t.Control(0, 0, 1, 0).End();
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
  words.Text(0, 3, "Words").Text(0, 1, "Hel").Text(480, 1, "lo ").Text(480, 1, "/big ").Text(480, 1, "world");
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

Bytes RiffWrappedFile() { return RiffWrapped(Format0()); }

Bytes SmpteDivision() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Off(96, 0, 60).End();
  return MidiFile(0, 0xE728, {t});  // -25 frames, 40 ticks
}

Bytes HeaderLengthEight() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).End();
  FileOptions o;
  o.headerLength = 8;
  return MidiFile(0, 480, {t}, o);
}

// One track whose length reads "to the end of the file".
Bytes HugeSingleTrack() {
  Track t;
  t.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).On(0, 0, 62).Off(480, 0, 62);  // no end of track
  FileOptions o;
  o.trackLengths = {0xFFFFFFFF};
  return MidiFile(0, 480, {t}, o);
}

// A marker and a technique event; a two-channel piano track.
Bytes MarkersAndJoinedPiano() {
  Track c;
  c.Tempo(0, 500000).Text(0, 6, "Intro").Text(1920, 6, "Verse").End();
  Track piano;
  piano.Program(0, 0, 0).Program(0, 1, 0).On(0, 0, 72).On(0, 1, 43).Off(1920, 0, 72).Off(0, 1, 43).End();
  return MidiFile(1, 480, {c, piano});
}

// A file of one track, which ends a quarter note after its last event.
Bytes OneTrack(Track t) {
  t.End(480);
  return MidiFile(0, 480, {t});
}

void ExpectNotesAtTheFileOnsets(const Bytes& bytes, DocumentRecord* document, double toleranceChunks = 1.0);

// Sets import preferences for one test and puts them back.
class ScopedMidiOptions {
 public:
  explicit ScopedMidiOptions(const MidiImportOptions& o) : saved_(MidiImportPreferences()) { MidiImportPreferences() = o; }
  ~ScopedMidiOptions() { MidiImportPreferences() = saved_; }

 private:
  MidiImportOptions saved_;
};

struct Fixture {
  const char* name;
  const char* fileName;  // the mode follows the extension
  Bytes (*build)();
};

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
    {"unison_doublings", "unison_doublings.mid", UnisonDoublings},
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
    {"controller_curves", "controller_curves.mid", ControllerCurves},
    {"expression_marks", "expression_marks.mid", ExpressionMarks},
};

std::string FixtureFile(const Fixture& f) {
  std::string name = f.fileName;
  return kDir + name.substr(0, name.rfind('.')) + (name.ends_with(".kar") ? ".kar" : ".mid");
}

std::string Extras(Imported& doc) {
  std::ostringstream out;
  out << "charset " << doc.result().charset << "\n";
  for (const auto* list : {&doc.result().warnings, &doc.result().cuts})
    for (const std::string& w : *list) out << "warning " << w << "\n";
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    StaffHandle staff = doc.staff(i);
    out << "staff " << i + 1 << " kind " << (*staff)->kind << " group " << (*staff)->groupKind << " joined "
        << int{(*staff)->joinedToNext} << "\n";
    if (const InstrumentRecord* r = doc.instrument(i))
      out << "  instrument channel " << r->channel << " code " << r->programCode << " bank " << r->bank << " drum "
          << int{r->percussion} << " volume " << r->volume << " pan " << r->pan << " port " << r->devicePort
          << (r->reverbEnabled ? " reverb " + std::to_string(r->reverbSend) : "")
          << (r->chorusEnabled ? " chorus " + std::to_string(r->chorusSend) : "") << "\n";
    int32_t n = 0;
    const DynamicsObject* objects = GetStaffObjects(staff, &n);
    for (int32_t k = 0; k < n; ++k) {
      const DynamicsObject& o = objects[k];
      out << "  object " << o.objectType << " ticks " << o.startTick << ".." << o.endTick << " text \"" << o.text
          << "\"";
      if (o.objectType == 22) out << " tempo " << GetTempoMarkValue(&o);
      out << "\n";
    }
    // The expression marks' fields, which the dump's record line leaves out.
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const SymbolAttributeRecord* a = GetAttributeRecord(staff, GetStaffSymbol(staff, k)->attrIndex);
      if (!a) continue;
      auto four = [](const uint16_t* v) {
        return std::to_string(v[0]) + "/" + std::to_string(v[1]) + "/" + std::to_string(v[2]) + "/" + std::to_string(v[3]);
      };
      if (a->mark13Flag) out << "  symbol " << k << " vibrato " << four(a->mark13) << "\n";
      if (a->mark21Flag) out << "  symbol " << k << " tremolo " << four(a->mark21) << "\n";
      if (a->lengthMarkFlag)
        out << "  symbol " << k << " envelope " << a->values3[0] << "/" << a->values3[1] << "/" << a->values3[2]
            << " rise " << a->lengthMark[0] << " release " << a->lengthMark[1] << "\n";
    }
    for (int32_t k = 0; k < CountStaffTexts(staff); ++k) {
      const TextItem* item = GetStaffTextItem(staff, k);
      out << "  text kind " << item->kind << " ticks " << item->start << ".." << item->end << " \""
          << GetStaffTextItemString(staff, k) << "\"\n";
    }
    if ((*staff)->textBands.lyricsBandOn)
      for (int32_t m = 0; m < (*doc.score())->measureCount; ++m) {
        char text[kBandTextBufferSize];
        GetStaffTextAt(staff, m, 0, 1, text, nullptr);
        std::string line = text;
        for (char& c : line) c = c == '\r' ? '|' : c;
        out << "  lyrics " << m + 1 << " \"" << line << "\"\n";
      }
  }
  return out.str();
}

int64_t GoldenUnixSeconds() { return 1772701625; }  // 2026-03-05: imports are dated when made

TEST(MidiFixtures, EveryFixtureIsWhatTheWriterWritesAndImportsToItsGoldenDump) {
  SetCalendarClockForTesting(GoldenUnixSeconds);
  struct RealClockAfterwards {
    ~RealClockAfterwards() { SetCalendarClockForTesting(nullptr); }
  } restore;
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const Bytes bytes = f.build();
    if (Updating()) WriteFile(FixtureFile(f), bytes.data(), bytes.size());
    EXPECT_EQ(bytes, ReadFile(FixtureFile(f))) << "the writer changed: review, then CAVELO_UPDATE_FIXTURES=1";
    Imported doc(bytes, f.fileName);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    const std::string dump = DumpDocument(doc.document());
    const std::string golden = kDir + f.name + ".dump";
    if (Updating()) WriteFile(golden, dump.data(), dump.size());
    const Bytes expected = ReadFile(golden);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), dump);
    // What the score dump leaves out: staff objects, texts, lyrics, instruments' settings, warnings.
    const std::string extras = Extras(doc);
    const std::string extrasGolden = kDir + f.name + ".extras";
    if (Updating()) WriteFile(extrasGolden, extras.data(), extras.size());
    const Bytes expectedExtras = ReadFile(extrasGolden);
    EXPECT_EQ(std::string(expectedExtras.begin(), expectedExtras.end()), extras);
  }
}


// ---- The reader ------------------------------------------------------------------

TEST(MidiReader, RiffWrappedSmpteAndLongHeadersImportLikePlainFiles) {
  // One clock for both imports: a second may pass between them.
  SetCalendarClockForTesting(GoldenUnixSeconds);
  struct RealClockAfterwards {
    ~RealClockAfterwards() { SetCalendarClockForTesting(nullptr); }
  } restore;
  Imported plain(Format0(), "a.mid");
  Imported riff(RiffWrapped(Format0()), "a.mid");
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(riff.ok()) << riff.result().error;
  EXPECT_EQ(DumpDocument(plain.document()), DumpDocument(riff.document()));

  Imported eight(HeaderLengthEight());
  ASSERT_TRUE(eight.ok());
  EXPECT_TRUE(eight.Warned("Bad header chunk"));
  EXPECT_EQ("60@0", eight.Notes(0));

  // SMPTE time code: 96 ticks to the quarter instead, so 96 ticks are a quarter note.
  Imported smpte(SmpteDivision());
  ASSERT_TRUE(smpte.ok());
  EXPECT_TRUE(smpte.Warned("can't load time division format"));
  EXPECT_EQ(40320u, GetStaffSymbol(smpte.staff(0), 0)->duration);

  // A single track whose length reads "to the end of the file", with no end-of-track event.
  Imported huge(HugeSingleTrack());
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ("60@0 62@40320", huge.Notes(0));
}

TEST(MidiReader, RunningStatusOutlivesMetaAndSystemExclusiveEvents) {
  Imported doc(RunningStatus());
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(1, doc.staffCount());
  EXPECT_EQ("72@0 67@0 64@0 60@0", doc.Notes(0));  // chords list their notes from the top
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(40320u, GetStaffSymbol(doc.staff(0), i)->duration);
}

TEST(MidiReader, UnknownMetaEventsWarnOnceAndTextsFillTheDocument) {
  Imported doc(MetaEvents());
  ASSERT_TRUE(doc.ok());
  int unknown = 0;
  for (const std::string& w : doc.result().warnings) unknown += w.find("Bad meta event FF [0x0a]") != std::string::npos;
  EXPECT_EQ(1, unknown);
  EXPECT_FALSE(doc.Warned("[0x0b]"));
  EXPECT_STREQ("Meta events", doc.document()->texts[0].text);
  EXPECT_STREQ("Copyright holder", doc.document()->texts[1].text);
  EXPECT_STREQ("A remark", doc.document()->texts[2].text);
  // With the default options the staff takes the sound's name, the instrument its channel too.
  ASSERT_EQ(1, doc.staffCount());
  EXPECT_STREQ("Flute", (*doc.staff(0))->name);
  EXPECT_STREQ("Flute[Ch1]", doc.instrument(0)->name);
  EXPECT_EQ(2u, doc.instrument(0)->devicePort);
}

TEST(MidiReader, TimeKeyAndTempoChangesReachTheScore) {
  Imported doc(TempoAndTimeChanges());
  ASSERT_TRUE(doc.ok());
  ScoreHandle score = doc.score();
  ASSERT_GE((*score)->measureCount, 2);
  // 3/4 from the start (the repeated 3/4 changes nothing), 6/8 from the second measure.
  EXPECT_EQ(120960, GetMeasureStartTime(score, 1));
  EXPECT_EQ(120960 + 120960, GetMeasureStartTime(score, 2));
  KeyRecord key, flats;
  GetKeyAtMeasure(doc.staff(0), 0, &key);
  MakeKeySignature(10, 1, &flats);  // -3 is key index 10
  EXPECT_TRUE(SameKey(&key, &flats));
  GetKeyAtMeasure(doc.staff(0), 1, &key);
  MakeKeySignature(2, 0, &flats);
  EXPECT_TRUE(SameKey(&key, &flats));
  EXPECT_FLOAT_EQ(120.0f, GetTempoAt(score, 0));
  EXPECT_FLOAT_EQ(60.0f, GetTempoAt(score, 3 * 40320 + 10));
}

// The tempo marks outlive the drum split: a file whose first notes are
// drums keeps its tempo (128.98 here) instead of the score's whole-number
// start tempo, whether a melodic staff follows or not.
TEST(MidiReader, TempoMarksOutliveTheDrumSplit) {
  for (const bool piano : {true, false}) {
    SCOPED_TRACE(piano ? "drums, then a piano" : "drums only");
    Track tempo;
    tempo.Tempo(0, 465172).End();
    Track drums;
    drums.On(0, 9, 36).Off(96, 9, 36).On(96, 9, 38).Off(96, 9, 38).End();
    Track keys;
    keys.Program(0, 0, 0).On(0, 0, 60).Off(192, 0, 60).End();
    Imported doc(piano ? MidiFile(1, 192, {tempo, drums, keys}) : MidiFile(1, 192, {tempo, drums}));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(128, (*doc.score())->tempo);
    EXPECT_NEAR(128.985, GetTempoAt(doc.score(), 4 * 40320), 0.01);
    // The marks stand over the melody when there is one, else over the first drum staff.
    int32_t n = 0;
    StaffHandle holder = nullptr;
    for (int32_t i = 0; i < doc.staffCount(); ++i)
      if (GetStaffObjects(doc.staff(i), &n) && n > 0) holder = doc.staff(i);
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(piano ? kStandardStaff : kDrumStaff, (*holder)->kind);
  }
}

// A tempo off the hundredths grid plays at the file's rate: the thousandth
// quarter starts where the file puts it, not 31 ms early.
TEST(MidiReader, TempoOffTheHundredthsKeepsTheFilesTiming) {
  for (const uint32_t micro : {624187u, 465172u, 1499999u}) {
    SCOPED_TRACE(micro);
    Track tempo;
    tempo.Tempo(0, micro).End();
    Track keys;
    keys.Program(0, 0, 0).On(0, 0, 60).Off(96, 0, 60).On(1000 * 192 - 96, 0, 62).Off(96, 0, 62).End();
    Imported doc(MidiFile(1, 192, {tempo, keys}));
    ASSERT_TRUE(doc.ok());
    EXPECT_NEAR(static_cast<double>(micro), PositionToTimeExact(doc.score(), 1000 * 40320, false), 1.0);
  }
}

// The score lasts to the file's last end-of-track event: the trailing time
// becomes empty measures, up to the bar line at or after that event.
TEST(MidiReader, TheScoreLastsToTheLastEndOfTrack) {
  struct Case {
    const char* name;
    uint32_t firstEnd, secondEnd;  // end-of-track delays after the note; 0: no second track
    bool endEvent;                 // without one, a track ends with its data
    int32_t measures;
  };
  const Case kCases[] = {
      {"end right after the note", 0, 0, true, 1},
      {"end on a bar line", 7680 - 240, 0, true, 4},
      {"end a tick after a bar line", 7681 - 240, 0, true, 5},
      {"the later of two tracks", 3840 - 240, 9600, true, 5},
      {"no end event", 0, 0, false, 1},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    Track a;
    a.Program(0, 0, 0).On(0, 0, 60).Off(240, 0, 60);
    if (k.endEvent) a.End(k.firstEnd);
    std::vector<Track> tracks{a};
    if (k.secondEnd) {
      Track b;
      b.End(k.secondEnd);
      tracks.push_back(b);
    }
    Imported doc(MidiFile(tracks.size() > 1 ? 1 : 0, 480, tracks));
    ASSERT_TRUE(doc.ok());
    ScoreHandle score = doc.score();
    EXPECT_EQ(k.measures, (*score)->measureCount);
    // 4/4 at 120: two seconds a measure, to the last bar line.
    EXPECT_NEAR(2000.0 * k.measures, PositionToTimeExact(score, GetMeasureStartTime(score, k.measures), false), 1.0);
  }
}

// Forty runs of steps no ramp can follow, each searched for percentages
// until the import's budget is spent: those searched and those past the
// budget alike play at the file's times.
TEST(MidiReader, RunsPastTheSearchBudgetStillKeepTheFilesTime) {
  Track c;
  std::vector<std::pair<int64_t, double>> steps;  // MIDI tick, quarter notes per minute
  int64_t tick = 0;
  c.Tempo(0, 500000);
  steps.emplace_back(0, 120.0);
  for (int run = 0; run < 40; ++run) {
    // A jump, then a straight run onward in its direction.
    const bool down = run % 2 == 0;
    for (int k = 0; k < 200; ++k) {
      const double tempo = down ? 60.0 - k * 0.05 : 120.0 + k * 0.1;
      const auto micro = static_cast<uint32_t>(std::lround(60000000.0 / tempo));
      c.Tempo(240, micro);
      tick += 240;
      steps.emplace_back(tick, 60000000.0 / micro);
    }
  }
  c.End();
  Track a;
  a.Program(0, 0, 0).On(0, 0, 60).Off(static_cast<uint32_t>(tick + 480), 0, 60).End();
  Imported doc(MidiFile(1, 480, {c, a}));
  ASSERT_TRUE(doc.ok());
  double ms = 0;
  double worst = 0;
  for (size_t n = 1; n < steps.size(); ++n) {
    ms += static_cast<double>(steps[n].first - steps[n - 1].first) / 480 * 60000.0 / steps[n - 1].second;
    const int32_t at = static_cast<int32_t>(steps[n].first * 40320 / 480);
    worst = std::max(worst, std::fabs(PositionToTimeExact(doc.score(), at, false) - ms));
  }
  EXPECT_LT(worst, 5.0);
}

TEST(MidiReader, SmallTempoStepsMakeOneGradualChange) {
  Imported doc(Ritardando());
  ASSERT_TRUE(doc.ok());
  int32_t n = 0;
  const DynamicsObject* objects = GetStaffObjects(doc.staff(0), &n);
  std::vector<std::string> labels;
  for (int32_t i = 0; i < n; ++i)
    if (objects[i].objectType == 22) labels.push_back(objects[i].text);
  ASSERT_EQ(2u, labels.size());
  EXPECT_EQ("Rit.", labels[1]);
}

// ---- Notes and staves --------------------------------------------------------------

TEST(MidiNotes, NoteEndsPairWithTheRightStarts) {
  Imported overlap(OverlappingNotes());
  ASSERT_TRUE(overlap.ok());
  // The first end closes the earlier start: 0..240+240, then 240..960.
  EXPECT_EQ("60@0 60@20160", overlap.Notes(0));

  Imported left(NotesLeftOn());
  ASSERT_TRUE(left.ok());
  EXPECT_EQ("60@0 64@40320", left.Notes(0));

  // Track 2 ends the note track 1 started; a zero-length note becomes a sixty-fourth.
  Imported cross(CrossTrackNoteOff());
  ASSERT_TRUE(cross.ok());
  ASSERT_EQ(1, cross.staffCount());
  EXPECT_EQ("60@0 48@0", cross.Notes(0));
}

TEST(MidiNotes, DrumChannelSplitsIntoOneDrumStaffPerSound) {
  Imported doc(DrumChannel());
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(3, doc.staffCount());
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kDrumStaff, (*doc.staff(i))->kind);
    EXPECT_TRUE(doc.instrument(i)->percussion);
    keys.push_back(doc.instrument(i)->program);
  }
  // The first note met starts each pass: 42 heads the chord at tick 0.
  EXPECT_EQ((std::vector<int32_t>{42, 36, 38}), keys);

  // A drum kit numbered above 63 still gathers its notes on one staff before the split.
  Track kit;
  kit.Program(0, 9, 100);
  for (int i = 0; i < 8; ++i) kit.On(0, 9, i % 2 ? 38 : 36).Off(240, 9, i % 2 ? 38 : 36);
  kit.End();
  Imported high(MidiFile(0, 480, {kit}));
  ASSERT_TRUE(high.ok());
  EXPECT_EQ(2, high.staffCount());
}

// Each drum staff is named after its sound (a key General MIDI does not
// name by its number) and stands at the other staves' size, its grid's room
// in proportion to a five-line staff's.
TEST(MidiNotes, DrumStavesAreNamedAfterTheirSoundsAndKeptInProportion) {
  Track piano, drums;
  piano.Program(0, 0, 0);
  for (int k = 0; k < 4; ++k) piano.On(0, 0, 60 + k).Off(480, 0, 60 + k);
  drums.Program(0, 9, 0);
  for (const int key : {36, 38, 90, 42}) drums.On(0, 9, key).Off(480, 9, key);
  MidiImportOptions o;
  o.sortAndJoin = false;
  ScopedMidiOptions scoped(o);
  Imported doc(MidiFile(1, 480, {Conductor(), piano.End(), drums.End()}));
  ASSERT_TRUE(doc.ok());
  std::map<std::string, StaffHandle> drumStaves;
  StaffHandle standard = nullptr;
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    StaffHandle staff = doc.staff(i);
    if ((*staff)->kind == kDrumStaff) drumStaves[(*staff)->name] = staff;
    if ((*staff)->kind == kStandardStaff) standard = staff;
  }
  ASSERT_NE(standard, nullptr);
  const std::map<std::string, int32_t> kNames = {{"Bass Drum", 36}, {"Snare", 38}, {"Drum 90", 90}, {"Closed Hi-Hat", 42}};
  ASSERT_EQ(kNames.size(), drumStaves.size());
  for (const auto& [name, key] : kNames) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(drumStaves.count(name));
    StaffHandle drum = drumStaves[name];
    EXPECT_EQ(key, GetScoreInstrument(doc.score(), (*drum)->instrumentIndex)->program);
    EXPECT_NE(0, (*drum)->nameDisplayMode);
    EXPECT_EQ((*standard)->staffSize, (*drum)->staffSize);
    // Two spaces of grid in no more room than four spaces of lines take.
    EXPECT_LE((*drum)->geometry.bodyHeight, (*standard)->geometry.bodyHeight);
    EXPECT_GE((*drum)->geometry.bodyHeight, 2 * (*drum)->lineSpacing72);
  }
  EXPECT_STREQ("Ride Bell", DrumKeyName(53));
  EXPECT_EQ(nullptr, DrumKeyName(34));
  EXPECT_EQ(nullptr, DrumKeyName(82));
}

// Every note-on of a file stays a note of the score and sounds at its onset:
// a key doubled on one channel becomes a unison in one chord, whether the
// file starts both at one tick or the re-notation writes them at one.
TEST(MidiNotes, DoubledKeysAndSameTickCollisionsKeepEveryNote) {
  InstallPlaybackOnce();
  const struct {
    const char* what;
    std::function<Bytes()> file;
    const char* notes;  // per staff, "|" between staves
  } kCases[] = {
      {"one key started twice at one tick",
       [] { return OneTrack(Track().On(0, 0, 60).On(0, 0, 60).Off(480, 0, 60).Off(0, 0, 60)); }, "60@0 60@0"},
      {"one key twice at one tick, the two of different lengths",
       [] { return OneTrack(Track().On(0, 0, 60).On(0, 0, 60).Off(240, 0, 60).Off(240, 0, 60)); }, "60@0 60@0"},
      {"a second start while the key sounds, written at the first one's tick",
       [] { return OneTrack(Track().On(0, 0, 60).On(30, 0, 60).Off(450, 0, 60).Off(30, 0, 60)); }, "60@0 60@0"},
      {"a short note and a repeat of its key just after it, joined in one chord",
       [] { return OneTrack(Track().On(0, 0, 60).Off(5, 0, 60).On(0, 0, 60).Off(475, 0, 60)); }, "60@0 60@0"},
      {"a chord holding one key twice",
       [] {
         return OneTrack(Track().On(0, 0, 60).On(0, 0, 64).On(0, 0, 60).Off(480, 0, 60).Off(0, 0, 64).Off(0, 0, 60));
       },
       "64@0 60@0 60@0"},
      {"a drum key struck twice at once and again just after",
       [] {
         return OneTrack(
             Track().On(0, 9, 36).On(0, 9, 36).Off(3, 9, 36).On(0, 9, 36).Off(117, 9, 36).Off(0, 9, 36).On(360, 9, 38).Off(120, 9, 38));
       },
       "0@0 0@0 0@0|0@40320"},
      {"two tracks doubling one key on one channel",
       [] {
         Track a, b;
         a.On(0, 0, 60).Off(480, 0, 60).End();
         b.On(0, 0, 60).Off(480, 0, 60).End();
         return MidiFile(1, 480, {Conductor(), a, b});
       },
       "60@0|60@0"},
      {"a doubled key never ended",
       [] { return OneTrack(Track().On(0, 0, 60).On(240, 0, 60)); }, "60@0 60@20160"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.file();
    Imported doc(bytes);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    std::string notes;
    for (int32_t i = 0; i < doc.staffCount(); ++i) {
      const std::string staff = doc.Notes(i);
      if (!staff.empty()) notes += (notes.empty() ? "" : "|") + staff;
    }
    EXPECT_EQ(c.notes, notes);
    ExpectNotesAtTheFileOnsets(bytes, doc.document());
  }
}

TEST(MidiNotes, ProgramsBanksControllersAndTranspositions) {
  Imported doc(ProgramAndBankChanges());
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  // Bank MSB 1 then 2 and LSB 3: bank 2 x 128 + 3; the guitar sounds an octave below its writing.
  // Bank MSB 2 is what the code keeps: its digits reversed after the program.
  EXPECT_EQ(2420, doc.instrument(0)->programCode);
  EXPECT_EQ(2 * 128, doc.instrument(0)->packedNumber);
  EXPECT_EQ(-12, doc.instrument(0)->transposition);
  EXPECT_EQ("64@0", doc.Notes(0));
  // The clarinet is written a tone up; the coarse tuning of +2 raises the last note.
  EXPECT_EQ(7100, doc.instrument(1)->programCode);
  EXPECT_EQ(-2, doc.instrument(1)->transposition);
  const std::string clarinet = doc.Notes(1);
  EXPECT_EQ(0u, clarinet.find("69@")) << clarinet;
  EXPECT_NE(std::string::npos, clarinet.find(" 64@")) << clarinet;
  // Volume 100 (x expression 127) sets the instrument's volume; the pan is kept.
  EXPECT_EQ(100, doc.instrument(1)->volume);
  EXPECT_EQ(32, doc.instrument(1)->pan);
  // The sustain pedal: 127 places 100, 0 places the release.
  int32_t n = 0;
  const DynamicsObject* objects = GetStaffObjects(doc.staff(1), &n);
  std::string pedals;
  for (int32_t i = 0; i < n; ++i)
    if (objects[i].objectType == 23 || objects[i].objectType == 24) pedals += std::to_string(objects[i].objectType) + " ";
  EXPECT_EQ("23 24 ", pedals);
}

// A transposing instrument's staff is written at its written pitch only when
// every note fits a key there; otherwise it stays written as it sounds, so
// that no note is clamped to another key (or, at 0, left behind).
TEST(MidiNotes, AStaffWhoseNotesCannotBeWrittenTransposedStaysAtItsPitch) {
  const struct {
    int program, key;
    int32_t transposition;  // the instrument's after the import
    std::string notes;      // the written pitches
  } kCases[] = {
      {33, 115, -12, "127@0"},  // a bass's highest writable key
      {33, 116, 0, "116@0"},    // an octave up it would pass 127
      {24, 127, 0, "127@0"},
      {24, 0, 0, "0@0"},        // the rewrite leaves a key 0 unmoved
      {24, 1, -12, "13@0"},
      {66, 113, -14, "127@0"},  // tenor saxophone, written a ninth up
      {66, 114, 0, "114@0"},
      {8, 12, 0, "12@0"},       // celesta, written an octave down: 0 is not a key to write
      {8, 13, 12, "1@0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.program) + " key " + std::to_string(c.key));
    Imported doc(OneTrack(Track().Program(0, 0, c.program).On(0, 0, c.key).Off(480, 0, c.key)));
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    ASSERT_EQ(1, doc.staffCount());
    EXPECT_EQ(c.transposition, doc.instrument(0)->transposition);
    EXPECT_EQ(c.notes, doc.Notes(0));
  }
}

TEST(MidiNotes, TransposedStavesPlayTheirWrittenPitches) {
  // Playback adds the instrument's transposition to the played pitch, so a
  // written note moved by it must not keep the sounding pitch as its played
  // one (a guitar's E2 would then count as E1 and drop its string to E0).
  Imported doc(ProgramAndBankChanges());
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    StaffHandle staff = doc.staff(i);
    int32_t notes = 0;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(staff, k);
      if (sym->pitch < 0) continue;
      ++notes;
      EXPECT_EQ(sym->pitch, static_cast<int8_t>(sym->playPitch)) << "staff " << i << " symbol " << k;
    }
    EXPECT_GT(notes, 0) << i;
  }
}

// The item codes of the first note that has marks, and its record.
std::vector<int> MarkCodes(StaffHandle staff, const SymbolAttributeRecord** record) {
  for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
    const StaffSymbol* sym = GetStaffSymbol(staff, k);
    if (sym->pitch < 0 || sym->attrIndex < 0) continue;
    const SymbolAttributeRecord* r = GetAttributeRecord(staff, sym->attrIndex);
    if (!r) continue;
    std::vector<int> codes;
    for (int32_t i = 0; i < CountRecordItems(r); ++i) codes.push_back(GetAttributeItem(r, i)->code);
    *record = r;
    return codes;
  }
  return {};
}

TEST(MidiControllers, BendsAndModulationDuringANoteBecomeMarks) {
  // Bend marks are made when bends do not become the pitch curve.
  MidiImportOptions o;
  o.pitchCurve = false;
  ScopedMidiOptions scoped(o);
  // A bend up to the top, held to the note's end: a plain bend of two semitones after an eighth.
  Track bend;
  bend.Program(0, 0, 0).On(0, 0, 60).Event(240, {0xE0, 127, 127}).Off(720, 0, 60).End();
  Imported bent(MidiFile(0, 480, {bend}));
  ASSERT_TRUE(bent.ok());
  const SymbolAttributeRecord* r = nullptr;
  EXPECT_EQ(std::vector<int>{8}, MarkCodes(bent.staff(0), &r));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->bendFlag);
  EXPECT_EQ(128, r->bend[0]);   // the delay: an eighth in 256ths of a quarter
  EXPECT_EQ(1024, r->bend[2]);  // held to the end
  EXPECT_EQ(200, r->bend[4]);   // hundredths of a semitone at the default range of 2

  // Bent at once, then released gradually, with a range of 12 semitones set by RPN 0.
  Track release;
  release.Program(0, 0, 0).Control(0, 0, 101, 0).Control(0, 0, 100, 0).Control(0, 0, 6, 12);
  release.On(0, 0, 60).Event(0, {0xE0, 0, 0x60}).Event(240, {0xE0, 0, 0x50}).Event(120, {0xE0, 0, 0x40});
  release.Off(600, 0, 60).End();
  Imported released(MidiFile(0, 480, {release}));
  ASSERT_TRUE(released.ok());
  r = nullptr;
  EXPECT_EQ(std::vector<int>{9}, MarkCodes(released.staff(0), &r));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(600, r->bend[4]);  // 4096 of 8192 at 12 semitones: 6 semitones

  Track modulation;
  modulation.Program(0, 0, 0).On(0, 0, 60).Control(240, 0, 1, 64).Control(120, 0, 1, 127).Off(600, 0, 60).End();
  Imported vibrato(MidiFile(0, 480, {modulation}));
  ASSERT_TRUE(vibrato.ok());
  EXPECT_EQ(std::vector<int>{35}, MarkCodes(vibrato.staff(0), &r));
  ASSERT_NE(nullptr, r);
  // Modulation 127 at its peak: depth 50 at speed 17, starting a quarter in (25 hundredths at 120).
  EXPECT_EQ(1, r->mark13Flag);
  EXPECT_EQ(25, r->mark13[0]);
  EXPECT_EQ(17, r->mark13[2]);
  EXPECT_EQ(50, r->mark13[3]);

  // Without controllers a note has no marks.
  Imported plain(Format0());
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(MarkCodes(plain.staff(0), &r).empty());
}

TEST(MidiControllers, SwellsAndComingAndGoingExpressionBecomeEnvelopeAndTremoloMarks) {
  // Without a volume curve the volume's shape during a note becomes marks.
  MidiImportOptions o;
  o.volumeCurve = false;
  ScopedMidiOptions scoped(o);
  // Up over three eighths of a beat, held, then down: a swell with rise and release.
  Track swell;
  swell.Program(0, 0, 0).Control(0, 0, 7, 20).On(0, 0, 60).Control(120, 0, 7, 60).Control(120, 0, 7, 100);
  swell.Control(120, 0, 7, 127).Control(240, 0, 7, 100).Control(120, 0, 7, 60).Control(120, 0, 7, 20);
  swell.Off(120, 0, 60).End();
  Imported swelled(MidiFile(0, 480, {swell}));
  ASSERT_TRUE(swelled.ok());
  const SymbolAttributeRecord* r = nullptr;
  EXPECT_EQ(std::vector<int>{43}, MarkCodes(swelled.staff(0), &r));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->lengthMarkFlag);
  // Start, peak and end in percent of the loudest level; rise and release in hundredths.
  EXPECT_EQ(16, r->values3[0]);
  EXPECT_EQ(100, r->values3[1]);
  EXPECT_EQ(16, r->values3[2]);
  EXPECT_EQ(38, r->lengthMark[0]);
  EXPECT_EQ(25, r->lengthMark[1]);
  // The instrument keeps its full volume: the swell is the note's.
  EXPECT_EQ(127, swelled.instrument(0)->volume);

  // Expression alternating 127 and 64 every sixteenth: a tremolo of depth 50 every eighth.
  Track trem;
  trem.Program(0, 0, 0).Control(0, 0, 7, 127).On(0, 0, 60);
  for (int k = 1; k <= 7; ++k) trem.Control(60, 0, 11, k % 2 ? 64 : 127);
  trem.Off(540, 0, 60).End();
  Imported trembling(MidiFile(0, 480, {trem}));
  ASSERT_TRUE(trembling.ok());
  const std::vector<int> codes = MarkCodes(trembling.staff(0), &r);
  ASSERT_NE(codes.end(), std::find(codes.begin(), codes.end(), 21));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->mark21Flag);
  EXPECT_EQ(13, r->mark21[2]);  // an eighth at 120: 12.5 hundredths
  EXPECT_EQ(50, r->mark21[3]);

  // Fewer than five turns of the expression make no tremolo.
  Track once;
  once.Program(0, 0, 0).On(0, 0, 60).Control(60, 0, 11, 64).Control(60, 0, 11, 127).Off(840, 0, 60).End();
  Imported single(MidiFile(0, 480, {once}));
  ASSERT_TRUE(single.ok());
  const std::vector<int> none = MarkCodes(single.staff(0), &r);
  EXPECT_EQ(none.end(), std::find(none.begin(), none.end(), 21));
}

// A volume that wavers during a note is read through its peaks: levels move
// only at steps of 384 or more (of 16129), so a waver of one volume step is
// no swell, while one of four ends the note on a release from its level.
// Volume and expression share one list, so either waver is also a tremolo.
TEST(MidiControllers, WaveringVolumesAreReadThroughTheirPeaks) {
  MidiImportOptions o;
  o.volumeCurve = false;
  ScopedMidiOptions scoped(o);
  const struct {
    const char* name;
    int low, high;
    std::vector<int> codes;
    std::vector<int> percents;  // start, peak, end
    int release;                // hundredths
  } cases[] = {
      {"a waver of one step", 50, 51, {21}, {}, 0},
      {"a waver of four steps", 50, 54, {58, 21}, {43, 43, 39}, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.Program(0, 0, 0).Control(0, 0, 7, c.low).On(0, 0, 60);
    for (int k = 1; k <= 6; ++k) t.Control(60, 0, 7, k % 2 ? c.high : c.low);
    t.Off(60, 0, 60).End();
    Imported doc(MidiFile(0, 480, {t}));
    ASSERT_TRUE(doc.ok());
    const SymbolAttributeRecord* r = nullptr;
    EXPECT_EQ(c.codes, MarkCodes(doc.staff(0), &r));
    ASSERT_NE(nullptr, r);
    if (c.percents.empty()) {
      EXPECT_EQ(0, r->lengthMarkFlag);
      continue;
    }
    EXPECT_EQ(c.percents, (std::vector<int>{r->values3[0], r->values3[1], r->values3[2]}));
    EXPECT_EQ(0, r->lengthMark[0]);
    EXPECT_EQ(c.release, r->lengthMark[1]);
  }
}

TEST(MidiControllers, ExtremaAreWhereASeriesTurns) {
  const struct {
    std::vector<int32_t> values;
    std::vector<size_t> extrema;
  } cases[] = {
      {{}, {}},
      {{5}, {}},
      {{1, 2, 3, 4}, {}},
      {{1, 3, 1}, {1}},
      {{3, 1, 3, 1, 3}, {1, 2, 3}},
      {{1, 2, 2, 1}, {2}},  // a plateau turns at its last point
      {{4, 2, 2, 4}, {1}},  // a trough turns at its first
  };
  for (const auto& c : cases) EXPECT_EQ(c.extrema, midi_import::FindExtrema(c.values));
}

TEST(MidiImport, EffectSendsViewAndSelectionOfTheImportedScore) {
  Track t;
  t.Program(0, 0, 0).Control(0, 0, 91, 40).Control(0, 0, 93, 20).On(0, 0, 60).Off(480, 0, 60).End();
  Imported doc(MidiFile(0, 480, {t}));
  ASSERT_TRUE(doc.ok());
  const InstrumentRecord* r = doc.instrument(0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->reverbEnabled);
  EXPECT_EQ(40, r->reverbSend);
  EXPECT_EQ(1, r->chorusEnabled);
  EXPECT_EQ(20, r->chorusSend);
  // Sends that change become curves instead of fixed values.
  Track moving;
  moving.Program(0, 0, 0).Control(0, 0, 91, 40).On(0, 0, 60).Control(240, 0, 91, 90).Off(240, 0, 60).End();
  Imported curved(MidiFile(0, 480, {moving}));
  ASSERT_TRUE(curved.ok());
  EXPECT_EQ(0, curved.instrument(0)->reverbEnabled);
  EXPECT_EQ(0, curved.instrument(0)->chorusEnabled);
  // The score opens in the scrolling view with nothing selected.
  EXPECT_EQ(0, (*doc.score())->scoreViewMode);
  EXPECT_EQ(0, (*doc.score())->hasSelection);
  EXPECT_EQ(0u, (*doc.score())->selStart);
}

TEST(MidiImport, StavesGetTheRoomTheirNotesNeed) {
  // The same rhythm in the middle of the treble staff and far above it.
  Track a, b;
  a.Program(0, 0, 0).On(0, 0, 71).Off(480, 0, 71).On(0, 0, 72).Off(480, 0, 72).End();
  b.Program(0, 1, 0).On(0, 1, 83).Off(480, 1, 83).On(0, 1, 84).Off(480, 1, 84).End();
  MidiImportOptions o;
  o.sortAndJoin = false;
  ScopedMidiOptions scoped(o);
  Imported doc(MidiFile(1, 480, {Conductor(), a, b}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  const StaffGeometry& middle = (*doc.staff(0))->geometry;
  const StaffGeometry& high = (*doc.staff(1))->geometry;
  EXPECT_GT(high.refLineDistance, middle.refLineDistance);
  EXPECT_GE(middle.spaceBelow, middle.refLineDistance);
  EXPECT_GT(middle.bodyHeight, 0);
  // The measure numbers start above the notes.
  EXPECT_GT(high.measureNumberDy, middle.measureNumberDy);
}

// The height of a staff's five lines on the page, at the page's scale.
double StaffMillimetres(DocumentRecord* document, StaffHandle staff) {
  return (*staff)->staffSize / 3.0 * document->pageSettings[0].scale * 25.4 / 72.0;
}

// A file of one track per part, on the fifteen channels that are not the
// drum channel in turn (a channel's program is the channel's, whichever
// track sets it), every part playing a bar of quarter notes.
Bytes ManyParts(int parts) {
  std::vector<Track> tracks{Conductor()};
  for (int i = 0; i < parts; ++i) {
    const int channel = i < 9 ? i : i % 15 + 1 == 9 ? 10 : i % 15 + 1;
    Track t;
    t.Program(0, channel, 5 * channel);
    for (int k = 0; k < 4; ++k) t.On(0, channel, 60 + (i + k) % 12).Off(480, channel, 60 + (i + k) % 12);
    tracks.push_back(t.End());
  }
  return MidiFile(1, 480, tracks);
}

// However many parts a file has, every staff stays readable at the page view
// (the five lines at least 4 mm high; the usual size while a system of them
// fits a page), and a system taller than a page goes on over the next rather
// than its staves being drawn over each other.
TEST(MidiImport, EveryStaffStaysReadableHoweverManyPartsTheFileHas) {
  StartEngineLayers();
  struct Case {
    int parts;
    bool usualSize, runsOn;
  } cases[] = {{1, true, false}, {3, true, false}, {12, true, true}, {24, false, true}, {40, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    MidiImportOptions o;
    o.sortAndJoin = false;
    ScopedMidiOptions scoped(o);
    Imported doc(ManyParts(c.parts));
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(c.parts, doc.staffCount());
    DocumentRecord* document = doc.document();
    for (int32_t i = 0; i < doc.staffCount(); ++i) {
      EXPECT_GE(StaffMillimetres(document, doc.staff(i)), 4.0) << "staff " << i;
      EXPECT_EQ(c.usualSize, (*doc.staff(i))->staffSize == kUsualStaffSize) << "staff " << i;
      EXPECT_EQ(c.runsOn ? 2 : 1, (*doc.staff(i))->nameDisplayMode) << "staff " << i;
    }
    EXPECT_EQ(c.runsOn ? 0 : 1, document->pageSettings[0].keepSystemsWhole);

    // Laid out on A4: each system's staves one below the other, inside the page.
    PrintInfo info{};
    MakeA4PrintInfo(72, &info);
    LayOutPages(document, &document->pageSettings[0], &info);
    ScoreHandle score = doc.score();
    int32_t placed = 0;
    for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
      PageRecord* page = GetScorePage(score, p);
      for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
        PageSystemRecord* system = GetPageBlock(page, b);
        if (system->kind != kBlockMusicSystem) continue;
        int32_t above = page->printable.top;
        for (int32_t k = 0; k < CountSystemStaves(system); ++k) {
          const Rect& r = GetSystemStaff(system, k)->layoutRect;
          EXPECT_GE(r.top, above) << "page " << p + 1 << " staff " << k;
          EXPECT_LE(r.bottom, page->printable.bottom) << "page " << p + 1 << " staff " << k;
          above = r.bottom;
          ++placed;
        }
      }
    }
    EXPECT_GE(placed, c.parts);
  }
}

// The curve's points as "value@tick".
std::string CurvePoints(StaffHandle staff, const char (&code)[5]) {
  const int32_t index = FindStaffCurve(staff, MakeTag(code));
  if (index < 0) return "none";
  const ControlCurve* c = GetStaffCurve(staff, index);
  std::string out;
  for (int32_t k = 0; k < c->pointCount; ++k)
    out += (k ? " " : "") + std::to_string((*c->points)[k].value) + "@" + std::to_string((*c->points)[k].tick);
  return out;
}

TEST(MidiControllers, ControllerListsBecomeTheStavesCurves) {
  Imported doc(ControllerCurves());
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  StaffHandle piano = doc.staff(0);
  const uint32_t end = static_cast<uint32_t>(GetMeasureStartTime(doc.score(), (*doc.score())->measureCount));
  const std::string last = "@" + std::to_string(end);
  // Volume 100 then expression 64: 787 and 396 thousandths, a step one tick before the change,
  // at the instrument's full volume of 127 in tenths of a percent.
  EXPECT_EQ("78@0 78@40319 39@40320 39" + last, CurvePoints(piano, "Volu"));
  // Pan 0 to 127: -100 (left) to 100 (right), stepped.
  EXPECT_EQ("-100@0 -100@80639 100@80640 100" + last, CurvePoints(piano, "Ster"));
  EXPECT_EQ("none", CurvePoints(doc.staff(1), "Volu")) << "a single volume event makes no curve";
  EXPECT_NE("none", CurvePoints(piano, "Revp"));
  EXPECT_EQ("none", CurvePoints(piano, "Flap")) << "a single chorus event makes no curve";
  EXPECT_NE("none", CurvePoints(piano, "Freq"));
  // The curve kinds replace the fixed values; the lone volume keeps its instrument volume.
  EXPECT_EQ(127, doc.instrument(0)->volume);
  EXPECT_EQ(90, doc.instrument(1)->volume);
  // With the pitch curve on, a bend makes no bend mark.
  const SymbolAttributeRecord* r = nullptr;
  EXPECT_TRUE(MarkCodes(piano, &r).empty());

  // Every curve option off: no curves, the loudest volume and the last pan are the instrument's.
  MidiImportOptions o;
  o.volumeCurve = o.panCurve = o.pitchCurve = o.reverbCurve = o.chorusCurve = false;
  ScopedMidiOptions scoped(o);
  Imported fixed(ControllerCurves());
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(0, CountStaffCurves(fixed.staff(0)));
  EXPECT_EQ(100, fixed.instrument(0)->volume);
  EXPECT_EQ(127, fixed.instrument(0)->pan);
  EXPECT_EQ(std::vector<int>{8}, MarkCodes(fixed.staff(0), &r)) << "the bend became a mark";
}

TEST(MidiControllers, BendsMapOntoTheFrequencyCurveThroughTheBendRange) {
  const struct {
    const char* name;
    int rangeSemitones;  // RPN 0; 0 leaves the default of 2
    uint8_t lsb, msb;
    int expected;  // cents: 500 thousandths are no bend, 0 and 1000 two octaves down and up
  } cases[] = {
      {"top at the default range", 0, 127, 127, 196},     // 541 thousandths
      {"no bend", 0, 0, 64, 0},                           // 500
      {"bottom at the default range", 0, 0, 0, -202},     // 458
      {"top at twelve semitones", 12, 127, 127, 1195},    // 749
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.Program(0, 0, 0);
    if (c.rangeSemitones) t.Control(0, 0, 101, 0).Control(0, 0, 100, 0).Control(0, 0, 6, c.rangeSemitones);
    t.Event(0, {0xE0, 0, 0x50}).On(0, 0, 60).Event(240, {0xE0, c.lsb, c.msb}).Off(240, 0, 60).End();
    Imported doc(MidiFile(0, 480, {t}));
    ASSERT_TRUE(doc.ok());
    const std::string points = CurvePoints(doc.staff(0), "Freq");
    // The bend at an eighth, a step from the value before it.
    const std::string at = "@20159 " + std::to_string(c.expected) + "@20160";
    EXPECT_NE(std::string::npos, points.find(at)) << points;
  }
}

TEST(MidiNotes, StavesOfOneTrackAreJoinedAndMarkersGoAboveTheFirst) {
  Imported doc(MarkersAndJoinedPiano());
  ASSERT_TRUE(doc.ok());
  // The markers came before any note: the staff made for them keeps them, above the piano.
  ASSERT_EQ(3, doc.staffCount());
  EXPECT_EQ(0u, (*doc.staff(0))->groupKind);
  EXPECT_EQ(2u, (*doc.staff(1))->groupKind);
  EXPECT_EQ(1, (*doc.staff(1))->joinedToNext);
  EXPECT_EQ(2u, (*doc.staff(2))->groupKind);
  EXPECT_EQ(0, (*doc.staff(2))->joinedToNext);
  // Only the first staff numbers its measures.
  EXPECT_EQ(1, (*doc.staff(0))->geometry.measureNumberSetting);
  EXPECT_EQ(0, (*doc.staff(1))->geometry.measureNumberSetting);
  EXPECT_EQ(0, (*doc.staff(2))->geometry.measureNumberSetting);
  std::vector<std::string> markers;
  for (int32_t i = 0; i < CountStaffTexts(doc.staff(0)); ++i) markers.push_back(GetStaffTextItemString(doc.staff(0), i));
  EXPECT_EQ((std::vector<std::string>{"Intro", "Verse"}), markers);
  EXPECT_EQ(4 * 40320, GetStaffTextItem(doc.staff(0), 1)->start);
}

TEST(MidiNotes, TablatureTracksMakeTablatureStavesWithTechniqueMarks) {
  // Six strings on channel 2 (E A D G B E), then a hammer-on on the second string for the next note.
  Track t;
  t.Meta(0, 0x10, {2, 0, 40, 45, 50, 55, 59, 64}).Program(0, 2, 25);
  t.Meta(0, 0x11, {1, 1, 0}).On(0, 2, 47).Off(480, 2, 47).On(0, 2, 45).Off(480, 2, 45).End();
  Imported doc(MidiFile(0, 480, {t}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(1, doc.staffCount());
  EXPECT_EQ(kTablatureStaff, (*doc.staff(0))->kind);
  // The strings sound an octave above the pitches the event gives, numbers over the staff.
  Handle tab = GetStaffTablature(doc.staff(0));
  ASSERT_NE(nullptr, tab);
  const TablatureRecord* tr = TablatureOf(tab);
  ASSERT_EQ(6, tr->stringCount);
  const int open[] = {52, 57, 62, 67, 71, 76};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(open[i], tr->strings[i].openPitch) << "string " << i;
  EXPECT_EQ(kTabShowNotes | kTabShowStaffAbove, tr->displayBits);
  const SymbolAttributeRecord* r = nullptr;
  EXPECT_EQ(std::vector<int>{1}, MarkCodes(doc.staff(0), &r));  // only the first note has the technique
  // A guitar is written an octave above its sound, as its strings are: the
  // notes stand two frets up the second string and on it open.
  EXPECT_EQ("59@0 57@40320", doc.Notes(0));
  std::vector<PlayTraceEvent> events;
  InstallPlaybackOnce();
  ASSERT_TRUE(TraceDocument(doc.document(), PlayTraceOptions{}, &events));
  std::vector<int> sounded;
  for (const PlayTraceEvent& e : events)
    if (e.on) sounded.push_back(e.pitch);
  EXPECT_EQ((std::vector<int>{47, 45}), sounded);
}

// ---- Texts ---------------------------------------------------------------------

TEST(MidiTexts, KaraokeHeaderLinesAndLyricsReachTheTuneStaff) {
  Imported doc(KaraokeText(), "song.kar");
  ASSERT_TRUE(doc.ok());
  EXPECT_STREQ("Song title", doc.document()->texts[0].text);
  EXPECT_STREQ("The composer", doc.document()->texts[1].text);
  EXPECT_STREQ("Version 1 ", doc.document()->texts[2].text);
  // The words go to a sung copy of the tune, above it; the lyrics staff is
  // gone, and the tune's own staff keeps playing its instrument.
  ASSERT_EQ(2, doc.staffCount());
  StaffHandle tune = doc.staff(0);
  StaffHandle played = doc.staff(1);
  EXPECT_EQ(kStandardStaff, (*tune)->kind);
  EXPECT_EQ(1, (*tune)->singsOnly);
  EXPECT_EQ(0, (*played)->singsOnly);
  // The copy knows the staff that plays the part it sings.
  EXPECT_EQ(played, (*tune)->singsPartOf);
  EXPECT_EQ(nullptr, (*played)->singsPartOf);
  EXPECT_EQ(0, CountStaffTexts(played));
  EXPECT_EQ(0, (*played)->textBands.lyricsBandOn);
  EXPECT_EQ(0, (*played)->sungVoice);
  EXPECT_EQ((*tune)->symbolCount, (*played)->symbolCount);
  // Each has its own instrument, at the file's level.
  ASSERT_NE((*tune)->instrumentIndex, (*played)->instrumentIndex);
  const InstrumentRecord* sung = doc.instrument(0);
  const InstrumentRecord* part = doc.instrument(1);
  ASSERT_NE(nullptr, sung);
  ASSERT_NE(nullptr, part);
  EXPECT_EQ(part->programCode, sung->programCode);
  EXPECT_EQ(part->volume, sung->volume);
  // '/' and '\\' start lines and paragraphs.
  char text[kBandTextBufferSize];
  GetStaffTextAt(tune, 0, 0, 1, text, nullptr);
  EXPECT_STREQ("Hel-lo \rbig world\r ", text);
  GetStaffTextAt(tune, 1, 0, 1, text, nullptr);
  EXPECT_STREQ("\rNew verse ca-f\xC3\xA9 ", text);
  // The tune staff sings its lyrics: a voice is set up for it.
  EXPECT_EQ(1, (*tune)->sungVoice);
  EXPECT_EQ(1, (*tune)->voiceSet);
  EXPECT_NE(0, (*tune)->voiceLanguage);
  EXPECT_NE(nullptr, (*tune)->voiceParameters);
}

// Lyric events at one tick: the second waits for the next note-on, so each
// syllable gets a note of its own; with no note after it, nothing is lost.
TEST(MidiTexts, ASyllableAtTheTickOfAnotherWaitsForTheNextNote) {
  struct Case {
    const char* name;
    bool ownTrack;  // the words in a track of their own (karaoke) or beside the notes
    std::vector<std::pair<int, std::string>> syllables;  // (tick, text)
    int notes;                                           // quarter notes from tick 0
    const char* expected;
  };
  const Case cases[] = {
      {"karaoke track", true, {{0, "ci"}, {0, "ty "}, {960, "lights"}}, 3, "ci-ty lights "},
      {"beside the notes", false, {{0, "ci"}, {0, "ty "}, {960, "lights"}}, 3, "ci-ty lights "},
      {"three at one tick", true, {{0, "a"}, {0, "ni"}, {0, "mal"}}, 3, "a-ni-mal "},
      {"blank after the second", true, {{0, "ci"}, {0, "ty"}, {0, " "}, {480, "lights"}}, 3, "ci-ty lights "},
      {"no note left", true, {{0, "do"}, {480, "la"}, {480, "la"}}, 2, "do-lala "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Track conductor;
    conductor.Text(0, 1, "@KMIDI KARAOKE FILE").Tempo(0, 500000).End();
    Track melody, words;
    melody.Text(0, 3, "Melody").Program(0, 0, 0);
    words.Text(0, 3, "Words");
    Track& lyrics = c.ownTrack ? words : melody;
    // Each note's syllables come before it, as karaoke files write them.
    int wordsTime = 0, melodyTime = 0;
    size_t next = 0;
    for (int n = 0; n < c.notes; ++n) {
      int& now = c.ownTrack ? wordsTime : melodyTime;
      for (; next < c.syllables.size() && c.syllables[next].first <= n * 480; ++next) {
        lyrics.Text(c.syllables[next].first - now, 1, c.syllables[next].second.c_str());
        now = c.syllables[next].first;
      }
      melody.On(n * 480 - melodyTime, 0, 60 + 2 * n).Off(480, 0, 60 + 2 * n);
      melodyTime = (n + 1) * 480;
    }
    melody.End();
    words.End();
    Imported doc(c.ownTrack ? MidiFile(1, 480, {conductor, melody, words}) : MidiFile(1, 480, {conductor, melody}),
                 "song.kar");
    ASSERT_TRUE(doc.ok());
    // The staff that sings the words, and the melody's own that plays.
    ASSERT_EQ(2, doc.staffCount());
    char text[kBandTextBufferSize];
    GetStaffTextAt(doc.staff(0), 0, 0, 1, text, nullptr);
    EXPECT_STREQ(c.expected, text);
  }
}

TEST(MidiTexts, TheCharacterSetIsChosenFromTheTexts) {
  struct Case {
    Bytes (*build)();
    const char* title;
  };
  const Case cases[] = {
      {LyricsMacRoman, "Chanson \xC3\xA9\xC3\xA8"},
      {LyricsUtf8, "Cha\xC3\xAEne \xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    Imported doc(c.build());
    ASSERT_TRUE(doc.ok());
    EXPECT_STREQ(c.title, doc.document()->texts[0].text);
  }
  // Without a title the file's name stands in.
  Imported untitled(NotesLeftOn(), "/some/folder/Untitled tune.mid");
  ASSERT_TRUE(untitled.ok());
  EXPECT_STREQ("Untitled tune", untitled.document()->texts[0].text);
}

TEST(MidiTexts, KaraokeModeFollowsTheHeaderLineAndLineEndingsBreakTies) {
  // The "@KMIDI KARAOKE FILE" line makes a ".mid" file a karaoke file too.
  Imported mid(KaraokeText(), "song.mid");
  ASSERT_TRUE(mid.ok());
  char text[kBandTextBufferSize];
  GetStaffTextAt(mid.staff(0), 0, 0, 1, text, nullptr);
  EXPECT_STREQ("Hel-lo \rbig world\r ", text);
  // ASCII texts read the same in many sets: lone carriage returns choose Mac
  // Roman, carriage-return line-feed pairs Windows-1252.
  const struct {
    const char* ending;
    int16_t charset;
  } cases[] = {{"\r", 7}, {"\r\n", 13}, {"", 13}};
  for (const auto& c : cases) {
    Track t;
    t.Text(0, 3, std::string("Plain words") + c.ending + "more words").Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).End();
    Imported doc(MidiFile(0, 480, {t}));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(c.charset, doc.result().charset) << c.ending;
  }
}

TEST(MidiTexts, TheLanguageModelChoosesTheCharacterSet) {
  // A French model: the Mac Roman reading of 0x8E, "é", is French; the
  // Windows-1252 one, "Ž", which the line-end pairs would favour, is not.
  Track first;
  first.On(0, 0, 60).Off(480, 0, 60).End();
  Imported({MidiFile(0, 480, {first})});  // the program's start-up done before the model is set
  TempFolder languages;
  for (const char* code : {"eng-0", "fre-0"}) {
    mkdir(languages.File(code).c_str(), 0700);
    WriteWholeFile(languages.File(code) + "/" + code + "-setup.txt", "NAME_EN=x\n");
  }
  LoadSingingLanguagesFrom(languages.path().c_str());
  std::vector<std::vector<std::string>> samples(2);
  samples[static_cast<size_t>(FindLanguageIndexByCode("fre-0"))] = {"chanté été café thé né blé pré dé épée"};
  samples[static_cast<size_t>(FindLanguageIndexByCode("eng-0"))] = {"the song is sung and the night is long"};
  BuildBayesLanguage(samples);
  Track t;
  t.Text(0, 3, "chant\x8e\r\nl'\x8et\x8e \r\ncaf\x8e").Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).End();
  Imported doc(MidiFile(0, 480, {t}));
  ClearBayesLanguage();
  LoadSingingLanguagesFrom(nullptr);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(7, doc.result().charset);
}

TEST(MidiNotes, AProgramSeenLateReusesTheStaffAndAnEmptyFileKeepsOne) {
  Track t;
  t.On(0, 0, 60).Off(480, 0, 60).Program(0, 0, 40).On(0, 0, 62).Off(480, 0, 62).Program(0, 0, 41).On(0, 0, 64).Off(480, 0, 64).End();
  Imported doc(MidiFile(0, 480, {t}));
  ASSERT_TRUE(doc.ok());
  // The first staff's program was never known: program 40 takes it over; 41 needs a staff of its own.
  ASSERT_EQ(2, doc.staffCount());
  EXPECT_EQ("60@0 62@40320", doc.Notes(0));
  EXPECT_EQ(4000, doc.instrument(0)->programCode);
  EXPECT_EQ(4100, doc.instrument(1)->programCode);

  Track silent;
  silent.Text(0, 3, "Nothing to play").End();
  Imported empty(MidiFile(0, 480, {silent}));
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(1, empty.staffCount());
  EXPECT_EQ(kStandardStaff, (*empty.staff(0))->kind);
}

TEST(MidiTexts, HeaderLinesFillTheDocumentTextsInOrder) {
  const struct {
    std::vector<std::pair<int, std::string>> events;  // type, text on track 0
    const char* title;
    const char* composer;
    const char* remarks;
  } cases[] = {
      {{{1, "@TOne"}, {1, "@TTwo"}, {1, "@TThree"}, {1, "@TFour"}}, "One", "Two", "Three"},
      {{{1, "@IFirst"}, {1, "@ISecond"}}, "", "", "First Second "},
      {{{3, "Name"}, {2, "(c) Someone"}, {1, "Remark "}, {1, "more"}}, "Name", "(c) Someone", "Remark more"},
      // The karaoke line empties what came before it.
      {{{3, "Early"}, {1, "@kmidi karaoke file"}, {1, "@TLate"}}, "Late", "", ""},
  };
  for (const auto& c : cases) {
    Track t;
    for (const auto& [type, text] : c.events) t.Text(0, static_cast<uint8_t>(type), text);
    t.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).End();
    Imported doc(MidiFile(0, 480, {t}), "x.mid");
    ASSERT_TRUE(doc.ok());
    SCOPED_TRACE(c.title);
    EXPECT_STREQ(*c.title ? c.title : "x", doc.document()->texts[0].text);
    EXPECT_STREQ(c.composer, doc.document()->texts[1].text);
    EXPECT_STREQ(c.remarks, doc.document()->texts[2].text);
  }
}

TEST(MidiTexts, StyleFilesKeepTheirMarkerLinesAndDrumOnTwoChannels) {
  Track t;
  t.Program(0, 8, 0).Program(0, 9, 0).Program(0, 0, 0);
  t.Text(0, 6, "Intro A").On(0, 8, 36).On(0, 9, 38).On(0, 0, 60).Off(480, 8, 36).Off(0, 9, 38).Off(0, 0, 60);
  t.Text(1440, 6, "Main A").On(0, 0, 62).Off(480, 0, 62).End();
  Imported doc(MidiFile(0, 480, {t}), "groove.sty");
  ASSERT_TRUE(doc.ok());
  int drums = 0, lines = 0;
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    StaffHandle s = doc.staff(i);
    if ((*s)->kind == kDrumStaff) ++drums;
    if ((*s)->kind == kLyricsLineStaff) {
      ++lines;
      ASSERT_EQ(2, CountStaffTexts(s));
      EXPECT_EQ(0, GetStaffTextItem(s, 0)->kind);  // free texts, not lyrics
      EXPECT_STREQ("Intro A", GetStaffTextItemString(s, 0));
    }
  }
  // Channel 9 splits into its drum staff; channel 8 is a drum channel too (its staff is a drum instrument).
  EXPECT_EQ(1, lines);
  EXPECT_GE(drums, 1);
  bool channel8Drum = false;
  for (int32_t i = 0; i < doc.staffCount(); ++i)
    if (InstrumentRecord* r = doc.instrument(i); r && r->channel == 8) channel8Drum = r->percussion;
  EXPECT_TRUE(channel8Drum);
}

TEST(MidiImport, TransposingInstrumentsAndSoundNamesByProgramCode) {
  const struct {
    int32_t code;
    int32_t transposition;
    const char* name;
  } cases[] = {
      {0, 0, "Acoustic Grand Piano"}, {2400, -12, "Nylon Guitar"}, {3300, -12, "Finger Bass"},
      {4300, -12, "Contrabass"},      {800, 12, "Celesta"},        {1303, 12, "Xylophone"},
      {1304, 0, "Xylophone"},         {900, 24, "Glockenspiel"},  {6000, -7, "French Horn"},
      {7106, -2, "Clarinet"},         {7107, 0, "Clarinet"},      {6500, -9, "Alto Sax"},
      {6600, -14, "Tenor Sax"},       {6700, -21, "Baritone Sax"}, {20000 + 36, 0, "Drum Kit"},
      {12900, 0, "???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.transposition, GetProgramTransposition(c.code)) << c.code;
    EXPECT_STREQ(c.name, GetProgramSoundName(c.code)) << c.code;
  }
}

TEST(MidiImport, PreferencesNameStavesFixTheCharsetAndTurnOffTransposition) {
  Track a, b;
  a.Text(0, 3, "Lead \x8E").Program(0, 0, 71).On(0, 0, 60).Off(480, 0, 60).End();
  b.Text(0, 3, "Lead \x8E").Program(0, 1, 0).On(0, 1, 48).Off(480, 1, 48).End();
  const Bytes file = MidiFile(1, 480, {Conductor(), a, b});
  MidiImportOptions o;
  o.nameStavesAfterTracks = true;
  o.charset = 13;  // Windows-1252: 0x8E is Z with caron
  o.transposingInstruments = false;
  ScopedMidiOptions scoped(o);
  Imported doc(file);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(2, doc.staffCount());
  EXPECT_EQ(13, doc.result().charset);
  // The second staff of the same name keeps its sound's name.
  EXPECT_STREQ("Lead \xC5\xBD", (*doc.staff(0))->name);
  EXPECT_STREQ("Acoustic Grand Piano", (*doc.staff(1))->name);
  EXPECT_EQ(0, doc.instrument(0)->transposition);
  EXPECT_EQ("60@0", doc.Notes(0));
}

TEST(MidiImport, AnotherDrumChannelAndNoControllerAnalysis) {
  Track t;
  t.Program(0, 3, 0).Control(0, 3, 7, 50).On(0, 3, 36).Off(240, 3, 36).On(0, 3, 38).Off(240, 3, 38).End();
  MidiImportOptions o;
  o.drumChannel = 4;
  ScopedMidiOptions scoped(o);
  Imported drums(MidiFile(0, 480, {t}));
  ASSERT_TRUE(drums.ok());
  // Channel 4 is the drum channel, but only the tenth channel is split into drum staves.
  ASSERT_EQ(1, drums.staffCount());
  EXPECT_TRUE(drums.instrument(0)->percussion);
  EXPECT_EQ(50, drums.instrument(0)->volume);
  MidiImportPreferences().analyseControllers = false;
  Imported plain(MidiFile(0, 480, {t}));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(127, plain.instrument(0)->volume);  // no loudest volume without the analysis
}

// ---- Damaged files -------------------------------------------------------------

Bytes Truncated(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

TEST(MidiDamaged, RefusedFilesFailWithAClearMessageAndLeaveTheDocumentAlone) {
  Track one;
  one.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).End();
  FileOptions manyTracks;
  manyTracks.trackCount = 65535;
  Bytes badMagic = Format0();
  badMagic[1] = 'X';
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "Can't find 'Mthd' header"},
      {"bad magic", badMagic, "Can't find 'Mthd' header"},
      {"truncated header", Truncated(Format0(), 10), "The MIDI header is truncated"},
      {"truncated division", Truncated(Format0(), 13), "The MIDI header is truncated"},
      {"format 3", MidiFile(3, 480, {one}), "This MIDI file format is unknown"},
      {"65535 tracks", MidiFile(1, 480, {one}, manyTracks), "The file declares 65535 tracks"},
      {"zero division", MidiFile(0, 0, {one}), "The MIDI time division is zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Imported doc(Format1());
    ASSERT_TRUE(doc.ok());
    const std::string before = DumpDocument(doc.document());
    MidiImportResult result;
    EXPECT_FALSE(ImportMidiBytes(doc.document(), c.bytes.data(), c.bytes.size(), "x.mid", &result));
    EXPECT_NE(std::string::npos, result.error.find(c.message)) << result.error;
    EXPECT_EQ(before, DumpDocument(doc.document()));
  }
}

// The tools' reader loads a cut file and passes the reader's warning on,
// so that the user is told; a whole file loads without one.
TEST(MidiDamaged, ACutFileLoadsWithAWarningForTheTools) {
  TempFolder folder;
  const Bytes whole = Format1();
  for (const size_t cut : {size_t{0}, size_t{1}, size_t{5}}) {
    SCOPED_TRACE(cut);
    const std::string path = folder.File("cut.mid");
    const Bytes bytes = Truncated(whole, whole.size() - cut);
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string messages = "left from before";
    ASSERT_TRUE(LoadMidiFile(path.c_str(), &document, &messages));
    if (cut == 0) {
      EXPECT_EQ(messages, "");
    } else {
      EXPECT_NE(messages.find("A track is longer than the file and ends where the file does"), std::string::npos)
          << messages;
    }
    DisposeDocumentContents(&document);
  }
}

TEST(MidiDamaged, TracksThatRunOutEndWhereTheirDataDoes) {
  Track a, b;
  a.Program(0, 0, 0).On(0, 0, 60).Off(480, 0, 60).On(0, 0, 62).Off(480, 0, 62).End();
  b.Program(0, 1, 0).On(0, 1, 48).Off(960, 1, 48).End();
  FileOptions overlong;
  overlong.trackLengths = {-1, 0x7FFFFFF0};
  Track hugeMeta;
  hugeMeta.Program(0, 0, 0).On(0, 0, 60).Raw({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'x'});
  Track hugeSysEx;
  hugeSysEx.Program(0, 0, 0).On(0, 0, 60).Raw({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2});
  const Bytes full = MidiFile(1, 480, {a, b});
  const struct {
    const char* name;
    Bytes bytes;
    const char* notes;  // of the first staff
    const char* warning;
  } cases[] = {
      {"cut in the second track", Truncated(full, full.size() - 6), "60@0 62@40320", "longer than the file"},
      {"second track overlong", MidiFile(1, 480, {a, b}, overlong), "60@0 62@40320", "longer than the file"},
      {"cut before the second track", Truncated(full, 14 + 8 + a.data().size()), "60@0 62@40320",
       "Some tracks are incorrect"},
      {"huge meta length", MidiFile(0, 480, {hugeMeta}), "60@0", ""},
      {"huge system exclusive length", MidiFile(0, 480, {hugeSysEx}), "60@0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Imported doc(c.bytes);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    EXPECT_EQ(c.notes, doc.Notes(0));
    if (*c.warning) {
      EXPECT_TRUE(doc.Warned(c.warning));
    }
  }
}

TEST(MidiDamaged, ManyTracksAndNotesThatNeverEndStayBounded) {
  // Six hundred tracks of one channel and program each: one staff per track up to the limit.
  std::vector<Track> tracks(600);
  for (size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].Program(0, 0, static_cast<int>(i % 128)).On(static_cast<uint32_t>(i), 0, 60).Off(10, 0, 60).End();
  }
  Imported many(MidiFile(1, 480, tracks));
  ASSERT_TRUE(many.ok());
  EXPECT_LE(many.staffCount(), 256);
  EXPECT_TRUE(many.Warned("Too many staves"));

  // Notes started and never ended: 4096 are kept, to the end of the file, where the
  // written chord holds each of the 128 keys 32 times; a hundred starts of one key
  // leave 32 of it, the most one chord holds.
  const auto notesOf = [](Imported& doc) {
    int32_t notes = 0;
    for (int32_t k = 0; k < (*doc.staff(0))->symbolCount; ++k) notes += GetStaffSymbol(doc.staff(0), k)->pitch >= 0;
    return notes;
  };
  Track t;
  for (int i = 0; i < 6000; ++i) t.On(0, 0, i % 128);
  t.End(480);
  Imported never(MidiFile(0, 480, {t}));
  ASSERT_TRUE(never.ok());
  EXPECT_EQ(4096, notesOf(never));
  // The warning gives what was kept and what was dropped.
  EXPECT_TRUE(never.Warned("Too many notes sounding at once: " + std::to_string(notesOf(never)) + " notes kept, " +
                           std::to_string(6000 - notesOf(never)) + " dropped"))
      << ::testing::PrintToString(never.result().cuts);
  Track one;
  for (int i = 0; i < 100; ++i) one.On(0, 0, 60);
  one.End(480);
  Imported flood(MidiFile(0, 480, {one}));
  ASSERT_TRUE(flood.ok());
  EXPECT_EQ(kMaxUnisonMembers, notesOf(flood));
}

// The notes of every staff, rests left out.
int64_t NoteCount(Imported& doc) {
  int64_t notes = 0;
  for (int32_t i = 0; i < doc.staffCount(); ++i)
    for (int32_t k = 0; k < (*doc.staff(i))->symbolCount; ++k) notes += GetStaffSymbol(doc.staff(i), k)->pitch >= 0;
  return notes;
}

// Long files keep every note up to the longest score the import makes; a
// file past it, or one whose times look damaged, loads with a warning that
// says what was kept and what was cut.
TEST(MidiDamaged, LongFilesKeepTheirNotesOrSayWhatWasCut) {
  // At one MIDI tick a quarter, 30,000 quarters are over four hours at 120 bpm.
  Track longPiece;
  longPiece.Program(0, 0, 0);
  for (int i = 0; i < 30; ++i) longPiece.On(i ? 999 : 0, 0, 60 + i % 12).Off(1, 0, 60 + i % 12);
  longPiece.End();
  // 40,000 quarters are past it: the note there and the two after it are cut.
  Track tooLong;
  tooLong.Program(0, 0, 0).On(0, 0, 60).Off(1, 0, 60).On(1000, 0, 62).Off(1, 0, 62);
  tooLong.On(38998, 0, 64).Off(1, 0, 64).On(0, 0, 65).Off(1, 0, 65).Event(0, {0x90, 67, 90}).Event(1, {67, 0}).End();
  // A minute and a half of eighths, then a jump of an hour before the last note.
  Track jump, steady;
  jump.Program(0, 0, 0);
  steady.Program(0, 0, 0);
  for (int i = 0; i < 360; ++i) {
    jump.On(0, 0, 60).Off(240, 0, 60);
    steady.On(0, 0, 60).Off(240, 0, 60);
  }
  jump.On(480 * 7200, 0, 72).Off(240, 0, 72).End();
  // A pause of a minute is music.
  steady.On(480 * 120, 0, 72).Off(240, 0, 72).End();
  // Two tracks: one ends after half a minute, the other plays notes half a
  // minute apart for an hour.
  Track early, onAndOn;
  early.Program(0, 1, 0);
  for (int i = 0; i < 120; ++i) early.On(0, 1, 48).Off(240, 1, 48);
  early.End();
  onAndOn.Program(0, 0, 0);
  for (int i = 0; i < 120; ++i) onAndOn.On(i ? 480 * 60 - 240 : 0, 0, 60).Off(240, 0, 60);
  onAndOn.End();
  // A conductor track whose tempo comes first and whose end waits for the
  // end of ten minutes of music.
  Track conductor, tenMinutes;
  conductor.Tempo(0, 500000).End(480 * 1200);
  tenMinutes.Program(0, 0, 0);
  for (int i = 0; i < 1200; ++i) tenMinutes.On(0, 0, 60 + i % 12).Off(480, 0, 60 + i % 12);
  tenMinutes.End();
  // In 1/4 time, 8,000 quarters are more measures than a score holds: the
  // last note lies past them.
  Track manyMeasures;
  manyMeasures.TimeSignature(0, 1, 2).Program(0, 0, 0);
  for (int i = 0; i < 9; ++i) manyMeasures.On(i ? 999 : 0, 0, 60 + i).Off(1, 0, 60 + i);
  manyMeasures.End();
  const struct {
    const char* name;
    Bytes bytes;
    int64_t notes;
    const char* warning;  // "" for none
  } cases[] = {
      {"over four hours", MidiFile(0, 1, {longPiece}), 30, ""},
      {"more measures than a score holds", MidiFile(0, 1, {manyMeasures}), 9,
       "The file needs more measures than a score holds (7999): the music after 1 h 6 min 40 s is not played; 8 "
       "notes play, 1 after it do not"},
      {"past the longest score", MidiFile(0, 1, {tooLong}), 2,
       "The file lasts longer than a score can hold: it is cut at 5 h 10 min 1 s; 2 notes kept, 3 after the cut "
       "dropped"},
      {"a jump of an hour", MidiFile(0, 480, {jump}), 361,
       "Track 1 waits 1 h 0 min 0 s without an event at 1 min 30 s, longer than the rest of the file together (1 "
       "min 30 s): the file may be damaged; the score lasts 1 h 1 min 30 s"},
      {"a pause of a minute", MidiFile(0, 480, {steady}), 361, ""},
      {"a conductor track waiting for the music's end", MidiFile(1, 480, {conductor, tenMinutes}), 1200, ""},
      {"a track playing on", MidiFile(1, 480, {early, onAndOn}), 240,
       "Track 2 plays on 59 min 0 s after the last note of every other track (at 30 s): the file may be damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Imported doc(c.bytes);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    EXPECT_EQ(c.notes, NoteCount(doc));
    // What was cut is told as a cut, for the player to show.
    if (*c.warning)
      EXPECT_TRUE(std::count(doc.result().cuts.begin(), doc.result().cuts.end(), c.warning))
          << ::testing::PrintToString(doc.result().cuts);
    else
      EXPECT_TRUE(doc.result().cuts.empty()) << ::testing::PrintToString(doc.result().cuts);
    EXPECT_TRUE(doc.result().warnings.empty()) << ::testing::PrintToString(doc.result().warnings);
  }
}

TEST(MidiDamaged, FloodsOfTempoAndPedalEventsStayBounded) {
  // Tempo steps one tick apart on a straight line: runs are read in pieces, not as one.
  Track c;
  for (int i = 0; i < 3000; ++i) c.Tempo(1, 500000 + static_cast<uint32_t>(i) * 50);
  c.End();
  Track a;
  a.Program(0, 0, 0).On(0, 0, 60);
  for (int i = 0; i < 40000; ++i) a.Control(1, 0, 64, i % 2 ? 0 : 127);
  a.Off(0, 0, 60).End();
  Imported doc(MidiFile(1, 480, {c, a}));
  ASSERT_TRUE(doc.ok());
  int32_t objects = 0;
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    int32_t n = 0;
    GetStaffObjects(doc.staff(i), &n);
    objects += n;
  }
  EXPECT_GT(objects, 0);
  EXPECT_LE(objects, 32768);
}

// ---- Playback ----------------------------------------------------------------

// The note-ons of a file as (seconds, pitch; -1 on the drum channel), read independently of the
// importer: tracks, running status, skipped events and the tempo map.
std::vector<std::pair<double, int>> ReferenceOnsets(const Bytes& file) {
  size_t at = file.size() >= 4 && file[0] == 'R' ? 20 : 0;
  auto u32 = [&](size_t p) { return uint32_t{file[p]} << 24 | uint32_t{file[p + 1]} << 16 | uint32_t{file[p + 2]} << 8 | file[p + 3]; };
  auto u16 = [&](size_t p) { return static_cast<uint16_t>(file[p] << 8 | file[p + 1]); };
  const uint32_t headerLength = u32(at + 4);
  const int tracks = u16(at + 10);
  int division = static_cast<int16_t>(u16(at + 12));
  if (division <= 0) division = 96;
  at += 8 + headerLength;
  std::vector<std::tuple<int64_t, int, int>> events;  // tick, kind (0 tempo, 1 note), value
  for (int t = 0; t < tracks && at + 8 <= file.size(); ++t) {
    size_t p = at + 8;
    const size_t end = std::min<size_t>(file.size(), p + u32(at + 4));
    at = end;
    int64_t tick = 0;
    uint8_t status = 0;
    auto vlq = [&] {
      uint32_t v = 0;
      for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t b = file[p++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
      }
      return v;
    };
    while (p < end) {
      tick += vlq();
      if (p >= end) break;
      uint8_t b = file[p];
      if (b >= 0x80) ++p;
      if (b == 0xFF) {
        const uint8_t type = file[p++];
        const uint32_t n = vlq();
        if (type == 0x51) events.emplace_back(tick, 0, file[p] << 16 | file[p + 1] << 8 | file[p + 2]);
        p += n;
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        p += vlq();
        continue;
      }
      if (b >= 0x80) status = b;
      const int kind = status & 0xF0;
      const int size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      // The drum channel's notes sound their staff's key: -1, any pitch.
      if (kind == 0x90 && file[p + 1] > 0) events.emplace_back(tick, 1, (status & 0x0F) == 9 ? -1 : file[p]);
      p += size;
    }
  }
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return std::get<0>(a) < std::get<0>(b); });
  std::vector<std::pair<double, int>> out;
  double seconds = 0, micro = 500000;
  int64_t last = 0;
  for (const auto& [tick, kind, value] : events) {
    seconds += static_cast<double>(tick - last) * micro / division / 1e6;
    last = tick;
    if (kind == 0) micro = value;
    else out.emplace_back(seconds, value);
  }
  return out;
}

// Every note-on of the file starts in the trace at the chunk its time
// gives (within the given number of chunks, one by default), at its pitch;
// and nothing else starts.
void ExpectNotesAtTheFileOnsets(const Bytes& bytes, DocumentRecord* document, double toleranceChunks) {
  const double chunkSeconds = 220.0 / 44100.0;
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(TraceDocument(document, PlayTraceOptions{}, &events));
  ScoreHandle score = document->currentScore;
  std::vector<std::pair<int64_t, int>> played;  // chunk, pitch (-1 on drum staves)
  for (const PlayTraceEvent& e : events)
    if (e.on) {
      const bool drum = e.staff >= 0 && e.staff < (*score)->staffCount && (*(*score)->staves[e.staff])->kind == kDrumStaff;
      played.emplace_back(e.chunk, drum ? -1 : e.pitch);
    }
  const std::vector<std::pair<double, int>> wanted = ReferenceOnsets(bytes);
  EXPECT_EQ(wanted.size(), played.size());
  for (const auto& onset : wanted) {
    // Plain names: clang 14 cannot capture a structured binding in a lambda.
    const double seconds = onset.first;
    const int pitch = onset.second;
    const double tolerance = toleranceChunks;
    const auto hit = std::find_if(played.begin(), played.end(), [&](const auto& p) {
      return p.second == pitch && std::fabs(static_cast<double>(p.first) - seconds / chunkSeconds) <= tolerance;
    });
    EXPECT_NE(played.end(), hit) << "pitch " << pitch << " at " << seconds << " s";
    if (hit != played.end()) played.erase(hit);
  }
}

// Notes of one tick (4 ms here) between two render steps still sound: the
// second chord begins and ends between two steps.
// A staff of more notes than 16 bits count, over more than half an hour:
// every note sounds, the last at its time, and the trace runs to the end.
TEST(MidiPlayback, LongStavesPlayEveryNoteToTheEnd) {
  InstallPlaybackOnce();
  constexpr int kNotes = 33000;  // sixteenths at 120 bpm: 68 minutes and 45 seconds
  Track t;
  t.Program(0, 0, 0);
  for (int i = 0; i < kNotes; ++i) t.On(0, 0, 48 + i % 24).Off(120, 0, 48 + i % 24);
  t.End();
  Imported doc(MidiFile(0, 480, {t}));
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(kNotes, NoteCount(doc));
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(TraceDocument(doc.document(), PlayTraceOptions{}, &events));
  EXPECT_FALSE(TraceStoppedBeforeTheEnd());
  EXPECT_EQ(0, GetTraceDroppedEvents());
  int64_t on = 0, lastChunk = -1;
  int lastPitch = -1;
  for (const PlayTraceEvent& e : events)
    if (e.on && e.staff >= 0) {
      ++on;
      lastChunk = e.chunk;
      lastPitch = e.pitch;
    }
  EXPECT_EQ(kNotes, on);
  EXPECT_EQ(48 + (kNotes - 1) % 24, lastPitch);
  // Chunks of 220 frames at 44.1 kHz; the last note starts an eighth of a second before the end.
  EXPECT_NEAR((kNotes - 1) * 0.125 * 44100 / 220, static_cast<double>(lastChunk), 2);
}

TEST(MidiPlayback, ChordsShorterThanAStepAreHeard) {
  InstallPlaybackOnce();
  Track t;
  t.Program(0, 0, 17).On(91, 0, 79).On(0, 0, 84).On(0, 0, 88).Off(1, 0, 88).Off(0, 0, 84).Off(29, 0, 79);
  t.On(0, 0, 79).On(0, 0, 84).On(0, 0, 88).Off(1, 0, 88).Off(0, 0, 84).Off(0, 0, 79).End();
  Imported doc(MidiFile(0, 120, {t}));
  ASSERT_TRUE(doc.ok());
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(TraceDocument(doc.document(), PlayTraceOptions{}, &events));
  std::vector<int> heard;
  for (const PlayTraceEvent& e : events)
    if (e.on) heard.push_back(e.pitch);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ((std::vector<int>{79, 79, 84, 84, 88, 88}), heard);
}

// Every note starts at the chunk its file time gives through the tempo map,
// within one chunk, at the pitch the file gives (any pitch on drum staves).
TEST(MidiPlayback, NotesPlayAtTheOnsetsTheFileGives) {
  InstallPlaybackOnce();
  for (const Fixture& f : kFixtures) {
    const std::string name = f.name;
    // Coarse tuning moves a pitch: checked by name above.
    if (name == "program_bank") continue;
    SCOPED_TRACE(name);
    const Bytes bytes = f.build();
    Imported doc(bytes, f.fileName);
    ASSERT_TRUE(doc.ok());
    // A run of small tempo steps plays as one smooth change that keeps within
    // 5 ms of the file's steps: a chunk more there.
    ExpectNotesAtTheFileOnsets(bytes, doc.document(), name == "ritardando" ? 2.0 : 1.0);
  }
}

// With singing on, the sung copy sings and the file's parts still play
// every note once: a sung staff plays no instrument, so lyrics on the
// file's own staff would silence that part.
TEST(MidiPlayback, FilesWithLyricsPlayEveryPartWhetherOrNotTheyAreSung) {
  InstallPlaybackOnce();
  std::vector<const Fixture*> withLyrics;
  for (const Fixture& f : kFixtures)
    if (std::string(f.name) == "karaoke" || std::string(f.name).starts_with("lyrics")) withLyrics.push_back(&f);
  ASSERT_EQ(3U, withLyrics.size());
  for (bool singing : {false, true}) {
    PlaybackHostProcs host = PlaybackHost();
    if (singing) {
      host.IsSingingEnabled = [] { return true; };
      host.IsSungStaff = [](StaffHandle staff) { return (*staff)->textBands.lyricsBandOn != 0; };
      host.ComputeSungVoices = [](ScoreHandle, bool) { return true; };
    }
    ScopedPlaybackHost scoped(host);
    for (const Fixture* f : withLyrics) {
      SCOPED_TRACE(std::string(f->name) + (singing ? " sung" : " not sung"));
      const Bytes bytes = f->build();
      Imported doc(bytes, f->fileName);
      ASSERT_TRUE(doc.ok());
      ExpectNotesAtTheFileOnsets(bytes, doc.document());
    }
  }
}

// Steps no three-piece ramp from the tempo before can follow (the first
// halves the tempo at once) stay marks of their own, each at its step.
TEST(MidiPlayback, TempoStepsARampCannotFollowStaySeparateMarks) {
  Track c;
  c.Tempo(0, 500000).Tempo(1920, 1000000);
  for (int i = 1; i <= 4; ++i) c.Tempo(240, static_cast<uint32_t>(60000000 / (60 - 2 * i)));
  c.End();
  Track a;
  a.Program(0, 0, 0);
  for (int i = 0; i < 16; ++i) a.On(0, 0, 60 + i).Off(240, 0, 60 + i);
  a.End();
  const Bytes bytes = MidiFile(1, 480, {c, a});
  Imported doc(bytes);
  ASSERT_TRUE(doc.ok());
  int32_t n = 0;
  const DynamicsObject* objects = GetStaffObjects(doc.staff(0), &n);
  std::vector<int32_t> ticks;
  for (int32_t i = 0; i < n; ++i)
    if (objects[i].objectType == 22) {
      EXPECT_EQ(0, objects[i].rampFlag);
      ticks.push_back(objects[i].startTick);
    }
  EXPECT_EQ((std::vector<int32_t>{0, 161280, 181440, 201600, 221760, 241920}), ticks);
  InstallPlaybackOnce();
  ExpectNotesAtTheFileOnsets(bytes, doc.document());
}

// ---- Real files ------------------------------------------------------------------

const std::string kRealMidiDir = "/usr/share/planetblupi/music/";

using ChannelCounts = std::map<int, int>;  // MIDI channel 1 to 16: note-ons of velocity above 0

// What midicsv lists for a file; none when midicsv is not installed.
std::optional<ChannelCounts> MidicsvCounts(const std::string& path) {
  static const bool installed = std::system("command -v midicsv > /dev/null 2>&1") == 0;
  if (!installed) return std::nullopt;
  FILE* pipe = popen(("midicsv '" + path + "'").c_str(), "r");
  if (!pipe) return std::nullopt;
  ChannelCounts counts;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    int track = 0, channel = 0, key = 0, velocity = 0;
    long tick = 0;
    if (std::sscanf(line, "%d, %ld, Note_on_c, %d, %d, %d", &track, &tick, &channel, &key, &velocity) == 5 && velocity > 0)
      ++counts[channel + 1];
  }
  return pclose(pipe) == 0 ? std::optional<ChannelCounts>(counts) : std::nullopt;
}

// A format 0 copy: every track's events in one track, in time order (events
// of one time in track order), running status written out, the ends of the
// tracks replaced by one at the latest of them.
Bytes MergeToFormat0(const Bytes& file) {
  auto u32 = [&](size_t p) { return uint32_t{file[p]} << 24 | uint32_t{file[p + 1]} << 16 | uint32_t{file[p + 2]} << 8 | file[p + 3]; };
  const int tracks = file[10] << 8 | file[11];
  const int division = file[12] << 8 | file[13];
  struct Event {
    int64_t tick;
    Bytes bytes;
  };
  std::vector<Event> events;
  int64_t last = 0;
  size_t at = 8 + u32(4);
  for (int t = 0; t < tracks && at + 8 <= file.size(); ++t) {
    size_t p = at + 8;
    const size_t end = std::min<size_t>(file.size(), p + u32(at + 4));
    at = end;
    int64_t tick = 0;
    uint8_t status = 0;
    auto vlq = [&] {
      uint32_t v = 0;
      for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t b = file[p++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
      }
      return v;
    };
    while (p < end) {
      tick += vlq();
      if (p >= end) break;
      const size_t from = p;
      const uint8_t b = file[p];
      if (b == 0xFF || b == 0xF0 || b == 0xF7) {
        p += b == 0xFF ? 2 : 1;
        const size_t length = vlq();
        p = std::min(end, p + length);
        if (b == 0xFF && file[from + 1] == 0x2F) {
          last = std::max(last, tick);
          break;
        }
        events.push_back({tick, Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(p))});
        continue;
      }
      if (b >= 0x80) status = file[p++];
      const int size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      Bytes bytes = {status};
      for (int i = 0; i < size && p < end; ++i) bytes.push_back(file[p++]);
      events.push_back({tick, bytes});
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
  Bytes track;
  int64_t now = 0;
  for (const Event& e : events) {
    PutVariableLength(track, static_cast<uint32_t>(e.tick - now));
    now = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  PutVariableLength(track, static_cast<uint32_t>(std::max<int64_t>(last - now, 0)));
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  PutU16(out, static_cast<uint16_t>(division));
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  PutU32(out, static_cast<uint32_t>(track.size()));
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

// The notes of the imported score and the notes its trace starts, by the MIDI channel of each
// staff's instrument.
std::pair<ChannelCounts, ChannelCounts> ImportedCounts(const Bytes& bytes, const std::string& name) {
  Imported doc(bytes, name.c_str());
  EXPECT_TRUE(doc.ok()) << doc.result().error;
  if (!doc.ok()) return {};
  std::vector<int> channelOf;
  ChannelCounts scored, played;
  for (int32_t i = 0; i < doc.staffCount(); ++i) {
    const InstrumentRecord* r = doc.instrument(i);
    channelOf.push_back(r ? r->channel + 1 : 0);
    StaffHandle staff = doc.staff(i);
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k)
      if (GetStaffSymbol(staff, k)->pitch >= 0) ++scored[channelOf.back()];
  }
  std::vector<PlayTraceEvent> events;
  EXPECT_TRUE(TraceDocument(doc.document(), PlayTraceOptions{}, &events));
  for (const PlayTraceEvent& e : events)
    if (e.on && e.staff >= 0 && e.staff < static_cast<int32_t>(channelOf.size())) ++played[channelOf[static_cast<size_t>(e.staff)]];
  return {scored, played};
}

std::string Listed(const ChannelCounts& counts) {
  std::string out;
  for (const auto& [channel, n] : counts) out += (out.empty() ? "" : " ") + std::to_string(channel) + ":" + std::to_string(n);
  return out;
}

struct RealFile {
  std::string name;
  size_t size = 0;
  ChannelCounts listed;  // what midicsv listed for the file of that size
};

void PrintTo(const RealFile& f, std::ostream* out) { *out << f.name; }

// The committed listing: name, size, channel:count.
std::vector<RealFile> ListedRealFiles() {
  std::vector<RealFile> files;
  std::ifstream listing(kDir + "planetblupi_midicsv.counts");
  for (std::string line; std::getline(listing, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    RealFile f;
    fields >> f.name >> f.size;
    for (std::string pair; fields >> pair;) f.listed[std::stoi(pair)] = std::stoi(pair.substr(pair.find(':') + 1));
    files.push_back(f);
  }
  return files;
}

// General MIDI files that nobody here wrote (Debian's planetblupi-music-midi,
// format 1) and a format 0 copy of each: every note-on that midicsv lists is
// a note of the imported score, on a staff of its channel, and sounds. The
// counts midicsv gave are committed, so midicsv is needed only to check them.
class MidiRealFiles : public testing::TestWithParam<RealFile> {};

TEST_P(MidiRealFiles, NotesPerChannelAreThoseMidicsvLists) {
  InstallPlaybackOnce();
  const RealFile& f = GetParam();
  const std::string path = kRealMidiDir + f.name;
  const Bytes bytes = ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << path << " is not installed (planetblupi-music-midi)";
  ChannelCounts listed = f.listed;
  const std::optional<ChannelCounts> midicsv = MidicsvCounts(path);
  if (bytes.size() != f.size) {
    // Another version of the package: only midicsv can say what it holds.
    if (!midicsv) GTEST_SKIP() << path << " is not the listed version and midicsv is not installed";
    listed = *midicsv;
  } else if (midicsv) {
    EXPECT_EQ(Listed(listed), Listed(*midicsv)) << "the committed counts are not midicsv's";
  }
  const Bytes format0 = MergeToFormat0(bytes);
  for (const auto& [form, file] : {std::pair{"format 1", bytes}, std::pair{"format 0", format0}}) {
    SCOPED_TRACE(form);
    const auto [scored, played] = ImportedCounts(file, f.name);
    EXPECT_EQ(Listed(listed), Listed(scored)) << "notes of the score";
    EXPECT_EQ(Listed(listed), Listed(played)) << "notes the score plays";
  }
  if (midicsv) {
    const std::string copy = testing::TempDir() + "format0_" + f.name;
    WriteFile(copy, format0.data(), format0.size());
    EXPECT_EQ(Listed(listed), Listed(MidicsvCounts(copy).value_or(ChannelCounts{}))) << "the format 0 copy lost events";
    std::remove(copy.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Planetblupi, MidiRealFiles, testing::ValuesIn(ListedRealFiles()),
                         [](const testing::TestParamInfo<RealFile>& info) {
                           return info.param.name.substr(0, info.param.name.find('.'));
                         });

}  // namespace

// A tune reaching down under the staff, its words beside the notes.
Bytes LowTuneWithLyrics() {
  Track t;
  t.Text(0, 3, "Low tune").Program(0, 0, 0);
  const std::pair<int, const char*> notes[] = {{79, "high "}, {57, "low "}, {55, "low"}, {53, "er "}, {76, "up"}};
  for (const auto& [pitch, word] : notes) t.Text(0, 5, word).On(0, 0, pitch).Off(480, 0, pitch);
  return MidiFile(0, 480, {t.End()});
}

// The lines of a staff's words lie under its lowest note or stem and two
// spaces under its lines at least, and inside its own room: laid out on
// A4, the next staff of the system starts below them.
TEST(MidiTexts, LyricsLieUnderTheirNotesAndInsideTheirStaffsRoom) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* fileName;
  } cases[] = {
      {"twinkle.kar", ReadFile(std::string(CAVELO_SOURCE_DIR) + "/tests/player/fixtures/karaoke/twinkle.kar"), "twinkle.kar"},
      {"karaoke", KaraokeText(), "song.kar"},
      {"lyrics beside the notes", LyricsUtf8(), "song.mid"},
      {"tune under the staff", LowTuneWithLyrics(), "song.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    Imported doc(c.bytes, c.fileName);
    ASSERT_TRUE(doc.ok()) << doc.result().error;
    ScoreHandle score = doc.score();
    std::map<int32_t, int32_t> lyricsBottom;  // staff index: 72 dpi under the staff's top
    for (int32_t i = 0; i < doc.staffCount(); ++i) {
      StaffHandle staff = doc.staff(i);
      if (!(*staff)->textBands.lyricsBandOn) continue;
      const StaffGeometry& g = (*staff)->geometry;
      const TextBand& band = (*staff)->textBands.lyricsBand;
      ASSERT_GT(band.lineHeight, 0);
      EXPECT_GE(g.lyricsBandOffset, g.spaceBelow) << "staff " << i << ": the words on the notes";
      const int32_t twoSpaces = ScaleFromScoreResolution(score, static_cast<int32_t>(2 * g.layoutLineSpacing));
      EXPECT_GE(g.lyricsBandOffset, g.refLineDistance + twoSpaces - 1) << "staff " << i;
      const int32_t bottom = g.lyricsBandOffset + std::max<int32_t>(band.lineCount, 1) * band.lineHeight + 2;
      EXPECT_LE(bottom, g.bodyHeight) << "staff " << i << ": the words past the staff's room";
      lyricsBottom[(*staff)->index] = bottom;
    }
    ASSERT_FALSE(lyricsBottom.empty());

    PrintInfo info{};
    MakeA4PrintInfo(72, &info);
    LayOutPages(doc.document(), &doc.document()->pageSettings[0], &info);
    int32_t checked = 0;
    for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
      PageRecord* page = GetScorePage(score, p);
      for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
        PageSystemRecord* system = GetPageBlock(page, b);
        if (system->kind != kBlockMusicSystem) continue;
        for (int32_t k = 0; k + 1 < CountSystemStaves(system); ++k) {
          const PageSystemStaffEntry* entry = GetSystemStaff(system, k);
          const auto found = lyricsBottom.find(entry->staffIndex);
          if (found == lyricsBottom.end()) continue;
          const int32_t next = GetSystemStaff(system, k + 1)->layoutRect.top;
          EXPECT_GE(next, entry->layoutRect.top + ScaleToScoreResolution(score, found->second))
              << "page " << p + 1 << " system " << b << " staff " << k;
          ++checked;
        }
      }
    }
    // Every case has a staff under the sung one (the played part, or the tune's next system).
    if (doc.staffCount() > 1) {
      EXPECT_GT(checked, 0);
    }
  }
}

// Measures are numbered on the first staff as the staves stand once sorted,
// and only there; the numbers stand over the clef, their foot clear of its
// top (an octave clef's figure too) and of the staff's top line.
TEST(MidiImport, MeasureNumbersStandOverTheFirstStaffsClef) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Fixture& f : kFixtures) files.emplace_back(f.fileName, f.build());
  files.emplace_back("twinkle.kar", ReadFile(std::string(CAVELO_SOURCE_DIR) + "/tests/player/fixtures/karaoke/twinkle.kar"));
  files.emplace_back("parts.mid", ManyParts(5));
  {
    // The first track on a later channel than the second's.
    std::vector<Track> tracks{Conductor()};
    for (int channel : {5, 0}) {
      Track t;
      t.Program(0, channel, 40 - channel);
      for (int k = 0; k < 4; ++k) t.On(0, channel, 60 + channel + k).Off(480, channel, 60 + channel + k);
      tracks.push_back(t.End());
    }
    files.emplace_back("channels.mid", MidiFile(1, 480, tracks));
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    Imported doc(bytes, name.c_str());
    if (!doc.ok()) continue;  // the damaged fixtures
    int32_t numbering = 0;
    for (int32_t i = 0; i < doc.staffCount(); ++i) numbering += (*doc.staff(i))->geometry.measureNumberSetting != 0;
    EXPECT_EQ(1, numbering);
    StaffHandle first = doc.staff(0);
    if (name == "channels.mid") {
      ASSERT_EQ(2, doc.staffCount());
      EXPECT_EQ(3500, doc.instrument(0)->programCode) << "the first track's staff first";
    }
    const StaffGeometry& g = (*first)->geometry;
    EXPECT_NE(0, g.measureNumberSetting);
    if ((*first)->kind != kStandardStaff) continue;
    ClefRecord clef{};
    GetClefAtMeasure(first, 0, &clef);
    const double space = ScaleFromScoreResolution(doc.score(), static_cast<int32_t>(std::lround(100 * g.layoutLineSpacing))) / 100.0;
    const double topLine = g.refLineDistance - 4 * space;
    const double clefTop = topLine - (clef.octaveShift > 0 ? 3.0 : 1.5) * space;
    EXPECT_LE(g.measureNumberDy + g.measureNumberStyle.tsSize, clefTop) << "octave " << int{clef.octaveShift};
  }
}
