// cavelo-samples: writes the sample play list a new user finds on the first
// start: three short tunes of our own as a native score, a type-1 MIDI file
// and a MusicXML file (plain and compressed), and "sample.box" listing them
// with empty folder paths, so that each entry is found next to the list
// wherever it is copied. A build tool: the build runs it into the staged
// application folder; nothing it writes depends on the build machine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zip.h>

#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/playlist/play_list_file.h"
#include "engraving/layout/page_settings.h"
#include "notation/staff_vertical_layout.h"
#include "score/score_record.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "samples/sample_tunes.h"

namespace {

// Score ticks in a quarter note, so an eighth is 20160.
constexpr int32_t kQuarterTicks = 40320;

// The close comes first in the return expression, so the file is closed even after a short write.
// Its result counts too, because buffered bytes may reach the disk only then.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// ---- The native score ----

std::vector<uint8_t> NativeScore(const SampleTune& tune) {
  ScoreBuilder b;
  b.Measures(tune.bars);
  std::vector<StaffHandle> staves;
  for (const std::vector<TuneNote>* voice : {&tune.melody, &tune.bass})
    if (!voice->empty()) staves.push_back(b.AddStaff());
  // The normal staff size, not a new staff's small one, and the body, top
  // margin and bands of that size: left at the small staff's, the lines and
  // stems would stand above the staff's band, into the texts over the first
  // system.
  for (StaffHandle staff : staves) {
    (*staff)->staffSize = 72;
    InitStaffVerticalLayout(staff);
  }
  // After the staves, so that each staff starts in the tune's metre.
  b.Signature(0, tune.beats, tune.beatUnit);
  // Counts only the voices that have notes, in the same order as the loop that added the staves,
  // so staves[next] is the current voice's staff. A tune with an empty bass has one staff.
  size_t next = 0;
  for (const std::vector<TuneNote>* voice : {&tune.melody, &tune.bass}) {
    if (voice->empty()) continue;
    StaffHandle staff = staves[next++];
    int32_t tick = 0;
    for (const TuneNote& n : *voice) {
      // Multiplying before halving keeps odd lengths exact: 3 eighths are 3 * 40320 / 2 = 60480
      // ticks. A rest writes no note but still moves the tick on.
      const int32_t length = n.eighths * kQuarterTicks / 2;
      if (n.pitch > 0) b.Note(staff, tick, n.pitch, length);
      tick += length;
    }
  }
  (*b.score())->tempo = static_cast<uint16_t>(tune.tempo);
  b.Refresh();
  DocumentRecord* d = b.document();
  // A new document's page settings and text styles (the title centred and
  // large, the composer right), not the fixture writer's plain ones.
  InitDocumentPageSettings(d);
  // Texts 0 and 1 take the title and the composer; a text longer than its field is cut and still
  // ends in a zero.
  std::snprintf(d->texts[0].text, sizeof d->texts[0].text, "%s", tune.title);
  std::snprintf(d->texts[1].text, sizeof d->texts[1].text, "%s", tune.composer);
  NativeWriterOptions options;
  options.documentPageSettings = true;
  return WriteNativeFile(d, true, options);
}

// ---- The MIDI file ----

void PutVarLength(std::vector<uint8_t>& out, uint32_t value) {
  // Seven bits go in each byte, collected lowest first and written highest first, with the top bit
  // set on all but the last. 480 gives 0x60 and then 3, written as 0x83 0x60. Five bytes hold any
  // 32-bit value, and the do loop makes zero one byte.
  uint8_t bytes[5];
  int count = 0;
  do {
    bytes[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (count--) out.push_back(static_cast<uint8_t>(bytes[count] | (count ? 0x80 : 0)));
}

// Big-endian, as MIDI chunk lengths are.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Collects the events in a buffer first, because the chunk header in front of them needs their
// size. Each event starts with the time since the one before it; the setup events all have time 0.
// Only the conductor track carries the tempo and the metre, which in a type-1 file hold for both
// tracks.
std::vector<uint8_t> MidiTrack(const SampleTune& tune, const std::vector<TuneNote>& notes, int channel, int program,
                               bool conductor, const char* name) {
  constexpr int kDivision = 480;
  std::vector<uint8_t> e;
  auto meta = [&](uint8_t kind, const std::vector<uint8_t>& data) {
    e.push_back(0);
    e.push_back(0xFF);
    e.push_back(kind);
    PutVarLength(e, static_cast<uint32_t>(data.size()));
    e.insert(e.end(), data.begin(), data.end());
  };
  meta(0x03, std::vector<uint8_t>(name, name + std::strlen(name)));
  if (conductor) {
    // MIDI stores the tempo as microseconds per quarter in three bytes: 100 quarters a minute give
    // 600000, written 0x09 0x27 0xC0. The tempo must be at least 4 for the value to fit.
    const uint32_t microseconds = 60000000u / static_cast<uint32_t>(tune.tempo);
    meta(0x51, {static_cast<uint8_t>(microseconds >> 16), static_cast<uint8_t>(microseconds >> 8),
                static_cast<uint8_t>(microseconds)});
    // The beat unit is stored as a power of two: 3 for an eighth, and 2, a quarter, for everything
    // else.
    const uint8_t unitPower = tune.beatUnit == 8 ? 3 : 2;
    meta(0x58, {static_cast<uint8_t>(tune.beats), unitPower, 24, 8});
  }
  e.insert(e.end(), {0, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
  // Time owed to the next event. Rests write nothing and add up here until a note or the end of
  // the track uses them.
  uint32_t rest = 0;
  for (const TuneNote& n : notes) {
    const uint32_t length = static_cast<uint32_t>(n.eighths * kDivision / 2);
    if (n.pitch <= 0) {
      rest += length;
      continue;
    }
    PutVarLength(e, rest);
    e.insert(e.end(), {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(n.pitch), 88});
    // The note ends 30 ticks early and the 30 are carried to the next event: a quarter sounds for
    // 450 of its 480 ticks, and the next note still starts on time. A repeated pitch is thus
    // released before it is struck again. A note must last at least one eighth, 240 ticks, as a
    // length of 0 would wrap around.
    PutVarLength(e, length - kDivision / 16);
    e.insert(e.end(), {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(n.pitch), 64});
    rest = kDivision / 16;
  }
  // The end-of-track event takes the time still owed, so the track lasts as long as its notes and
  // rests, the last 30 ticks included.
  PutVarLength(e, rest);
  e.insert(e.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> track = {'M', 'T', 'r', 'k'};
  PutU32(track, static_cast<uint32_t>(e.size()));
  track.insert(track.end(), e.begin(), e.end());
  return track;
}

std::vector<uint8_t> MidiFile(const SampleTune& tune) {
  // The header data is 6 bytes: format 1, two tracks and 480 ticks to a quarter. The track count
  // must match the list below, and the 480 must match kDivision in MidiTrack, or the tune plays at
  // the wrong speed.
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 480 >> 8, 480 & 0xFF};
  for (const std::vector<uint8_t>& track :
       {MidiTrack(tune, tune.melody, 0, 73, true, tune.title), MidiTrack(tune, tune.bass, 1, 32, false, "Bass")})
    out.insert(out.end(), track.begin(), track.end());
  return out;
}

// ---- The MusicXML file ----

std::string XmlPitch(int pitch) {
  // Black keys are spelled as the sharp of the step below. Pitch 60 is C in octave 60 / 12 - 1 =
  // 4, and 66 is F with an alter of 1 in the same octave. The alter element has to stand between
  // the step and the octave.
  static const char* const kSteps[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
  static const bool kSharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  const int octave = pitch / 12 - 1;
  std::string s = "<pitch><step>" + std::string(kSteps[pitch % 12]) + "</step>";
  if (kSharp[pitch % 12]) s += "<alter>1</alter>";
  return s + "<octave>" + std::to_string(octave) + "</octave></pitch>";
}

// Lengths in eighths: 1 an eighth ... 8 a whole.
std::string XmlType(int eighths) {
  // Meant for lengths that a single plain or dotted note can show; the default stands for 8.
  switch (eighths) {
    case 1: return "<type>eighth</type>";
    case 2: return "<type>quarter</type>";
    case 3: return "<type>quarter</type><dot/>";
    case 4: return "<type>half</type>";
    case 6: return "<type>half</type><dot/>";
    default: return "<type>whole</type>";
  }
}

// Writes the melody as the only part; the bass is not used. The title and the composer go in
// unescaped, so they must not contain an ampersand or a less-than sign.
std::string MusicXml(const SampleTune& tune) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
      "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
      "<score-partwise version=\"3.1\">\n";
  x += "  <work><work-title>" + std::string(tune.title) + "</work-title></work>\n";
  x += "  <movement-title>" + std::string(tune.title) + "</movement-title>\n";
  x += "  <identification><creator type=\"composer\">" + std::string(tune.composer) + "</creator></identification>\n";
  x += "  <part-list><score-part id=\"P1\"><part-name>Melody</part-name></score-part></part-list>\n";
  x += "  <part id=\"P1\">\n";
  // 4/4 gives 4 * 8 / 4 = 8 eighths, and 6/8 gives 6.
  const int barLength = tune.beats * 8 / tune.beatUnit;  // eighths
  int filled = 0;
  int bar = 1;
  for (size_t i = 0; i < tune.melody.size(); ++i) {
    if (filled == 0) {
      x += "    <measure number=\"" + std::to_string(bar) + "\">\n";
      if (bar == 1) {
        // Two divisions to a quarter make one division an eighth, so the durations below are the
        // tune's lengths unchanged.
        x += "      <attributes><divisions>2</divisions><key><fifths>0</fifths></key><time><beats>" +
             std::to_string(tune.beats) + "</beats><beat-type>" + std::to_string(tune.beatUnit) +
             "</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n";
        x += "      <direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
             "<per-minute>" +
             std::to_string(tune.tempo) + "</per-minute></metronome></direction-type><sound tempo=\"" +
             std::to_string(tune.tempo) + "\"/></direction>\n";
      }
    }
    const TuneNote& n = tune.melody[i];
    x += "      <note>";
    x += n.pitch > 0 ? XmlPitch(n.pitch) : std::string("<rest/>");
    x += "<duration>" + std::to_string(n.eighths) + "</duration>" + XmlType(n.eighths) + "</note>\n";
    filled += n.eighths;
    // Notes are not split or tied over a barline, so the melody's lengths must add up to whole
    // bars: 2 + 2 + 4 fills one of 8.
    if (filled >= barLength) {
      if (i + 1 == tune.melody.size()) x += "      <barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n";
      x += "    </measure>\n";
      filled = 0;
      ++bar;
    }
  }
  // Closes a last bar that the melody left short; such a bar gets no final barline.
  if (filled) x += "    </measure>\n";
  x += "  </part>\n</score-partwise>\n";
  return x;
}

bool WriteZip(const std::string& path, const std::string& scoreName, const std::string& score) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  // A reader finds the score through this entry, so its path must be the name the score is stored
  // under; both come from scoreName.
  const std::string container =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container><rootfiles><rootfile full-path=\"" +
      scoreName + "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>\n";
  const std::string mimetype = "application/vnd.recordare.musicxml";
  struct Member {
    const char* name;
    const std::string* text;
    int method;
  };
  // The mimetype member comes first and uncompressed, so its text stands readable near the start
  // of the archive.
  const Member members[] = {{"mimetype", &mimetype, 0},
                            {"META-INF/container.xml", &container, Z_DEFLATED},
                            {scoreName.c_str(), &score, Z_DEFLATED}};
  bool ok = true;
  for (const Member& m : members) {
    zip_fileinfo info{};  // a fixed date: the same bytes on every build
    info.tmz_date = {0, 0, 12, 1, 0, 2026};
    // After a failure the remaining calls are skipped, but the archive is still closed at the end
    // and the failure is kept.
    ok = ok && zipOpenNewFileInZip(zip, m.name, &info, nullptr, 0, nullptr, 0, nullptr, m.method,
                                   m.method ? Z_DEFAULT_COMPRESSION : 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, m.text->data(), static_cast<unsigned>(m.text->size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// ---- The play list ----

int32_t TuneSeconds(const SampleTune& tune) {
  int32_t eighths = 0;
  for (const TuneNote& n : tune.melody) eighths += n.eighths;
  // An eighth lasts 30 / tempo seconds, and the sum is rounded up: 64 eighths at 112 are 1920 /
  // 112, a little over 17, so 18.
  return (eighths * 30 + tune.tempo - 1) / tune.tempo;
}

bool WriteSampleList(const std::string& path, const std::vector<SampleFile>& files) {
  JukeboxList list{};
  SetJukeboxListDefaults(&list);
  InitPlayerInstanceRecord(GetStaticPlayerInstance(), nullptr);
  InstallPlayListInstanceProcs();
  for (const SampleFile& file : files) {
    PlayListEntry entry{};
    entry.available = 1;
    std::snprintf(entry.fileName, sizeof entry.fileName, "%s", file.fileName.c_str());
    std::snprintf(entry.title, sizeof entry.title, "%s", file.tune->title);
    std::snprintf(entry.composer, sizeof entry.composer, "%s", file.tune->composer);
    std::snprintf(entry.comment, sizeof entry.comment, "%s", file.comment);
    entry.duration = TuneSeconds(*file.tune);
    for (uint32_t& code : entry.categoryCodes) code = 0xFFFFFFFF;
    // Inserting at the current count appends, so the list keeps the order of the files.
    if (!InsertPlayListEntry(list.entryCount, &entry, &list)) return false;
  }
  list.currentEntry = 0;
  list.playMode = 2;
  // Reading a list places the window: where a first start puts it.
  list.windowRect = Rect{200, 200, 600, 800};
  list.listPaneWidth = 300;
  const bool written = WriteJukeboxList(nullptr, path.c_str(), &list) == 1;
  // The contents go only after the list has been written from them.
  DisposeJukeboxListContents(&list);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2 and a failed write with 1. An argument that starts with a dash is
  // taken for an option and refused.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "Usage: cavelo-samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<SampleFile> files = SampleFiles();
  for (const SampleFile& file : files) {
    const std::string path = folder + "/" + file.fileName;
    // Stays false for a kind that has no case below, so such a file is reported as not written.
    bool ok = false;
    switch (file.kind) {
      case SampleKind::kNative: ok = WriteBytes(path, NativeScore(*file.tune)); break;
      case SampleKind::kMidi: ok = WriteBytes(path, MidiFile(*file.tune)); break;
      case SampleKind::kMusicXml: {
        const std::string xml = MusicXml(*file.tune);
        ok = WriteBytes(path, std::vector<uint8_t>(xml.begin(), xml.end()));
        break;
      }
      case SampleKind::kCompressedMusicXml: ok = WriteZip(path, "score.musicxml", MusicXml(*file.tune)); break;
    }
    if (!ok) {
      std::fprintf(stderr, "cavelo-samples: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // Written after the files it names, from the same table. A failure above ends the run without a
  // list, though the files already written stay.
  const std::string list = folder + "/" + kSampleListName;
  if (!WriteSampleList(list, files)) {
    std::fprintf(stderr, "cavelo-samples: cannot write %s: %s\n", list.c_str(), PlayListFileError().c_str());
    return 1;
  }
  return 0;
}
