// The MIDI import driver: reads the file with the reader, finishes the
// staves and turns the result into an ordinary score: instruments with
// their volumes, karaoke lyrics on a tune staff, transposing instruments,
// document texts, and the staves of one track sorted and joined.
#include "import/midi/midi_import.h"

#include "synth/effects/effect_presets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engraving/layout/view_modes.h"
#include "foundation/memory/memory.h"
#include "import/import_staves.h"
#include "import/midi/midi_state.h"
#include "playback/concert_pitch.h"
#include "playback/dynamics.h"
#include "playback/metronome.h"
#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/time/measure_attributes.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/native/score_stream.h"
#include "score/structure/staff_cleanup.h"
#include "score/structure/staff_groups.h"
#include "score/time/rhythm_renotation.h"
#include "score/staff_symbols.h"
#include "score/time/tempo_map.h"
#include "score/symbol_attributes.h"
#include "text/staff_texts/staff_texts.h"
#include "voice/sung_staves.h"
#include "voice/presets/voice_parameters.h"

using namespace midi_import;

namespace {

constexpr char kKaraokeVoice[] = ":Default:Karaoke Voice.prv";
constexpr char kStandardVoice[] = ":Default:Std voice.prv";

// A file larger than this is not a MIDI file anybody wrote.
constexpr int32_t kMaxMidiFileBytes = 64 << 20;

std::string Extension(const char* fileName) {
  if (!fileName) return "";
  const char* slash = std::strrchr(fileName, '/');
  const char* base = slash ? slash + 1 : fileName;
  const char* dot = std::strrchr(base, '.');
  std::string ext = dot ? dot + 1 : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string BaseNameWithoutExtension(const char* fileName) {
  if (!fileName) return "";
  const char* slash = std::strrchr(fileName, '/');
  std::string base = slash ? slash + 1 : fileName;
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

void CopyText(DocumentTextBlock& block, const std::string& text) {
  std::snprintf(block.text, sizeof block.text, "%s", text.c_str());
}

void OnDrumSplit(StaffHandle from, StaffHandle to, void* context) {
  auto* s = static_cast<MidiImportState*>(context);
  SetStaffSourceTrack(*s, to, StaffSourceTrack(*s, from));
}

void ConvertStaffTexts(ScoreHandle score, int16_t charset) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    for (int32_t j = 0; j < CountStaffTexts(staff); ++j) {
      const char* text = GetStaffTextItemString(staff, j);
      if (!text) continue;
      // A text that cannot be converted stays as it was.
      if (Handle converted = ConvertTextToUtf8Handle(text, charset)) {
        SetStaffTextString(staff, j, *converted);
        DisposeHandle(converted);
      }
    }
  }
}

void FinishInstruments(MidiImportState& s) {
  ScoreHandle score = s.score;
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i)
    if (InstrumentRecord* r = GetScoreInstrument(score, i); r && r->channel < 0) r->used = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!r || r->channel < 0 || r->channel > 15) continue;
    const ChannelState& ch = s.channels[r->channel];
    r->volume = 127;
    r->volumeEnabled = 1;
    if (ch.pan >= 0) {
      r->pan = ch.pan;
      r->panEnabled = 1;
    }
    if (ch.reverb >= 0) {
      r->reverbSend = ch.reverb;
      r->reverbEnabled = 1;
    }
    if (ch.chorus >= 0) {
      r->chorusSend = ch.chorus;
      r->chorusEnabled = 1;
    }
    const int32_t h = ch.highestVolume;
    if (h < 0) continue;
    r->volume = static_cast<int16_t>(h / 127);
    // The notes' swells were read against the loudest level; the instrument now plays at it.
    for (int32_t k = 0; h > 0 && k < (*staff)->symbolCount; ++k) {
      SymbolAttributeRecord* a = GetAttributeRecord(staff, GetStaffSymbol(staff, k)->attrIndex);
      if (!a || !a->lengthMarkFlag) continue;
      for (uint16_t& v : a->values3) v = static_cast<uint16_t>(std::clamp(MulDivRound(v, 16129, h), 0, 100));
    }
  }
}

// Whether every note of the staff can be written t semitones from how it
// sounds: a pitch byte above 0 whose written pitch stays within 1..127.
bool StaffFitsTransposition(StaffHandle staff, int32_t t) {
  for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
    const int32_t pitch = GetStaffSymbol(staff, k)->pitch;
    if (pitch < 0) continue;
    if (pitch == 0 || pitch - t < 1 || pitch - t > 127) return false;
  }
  return true;
}

void TransposeInstruments(MidiImportState& s) {
  ScoreHandle score = s.score;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!r) continue;
    const int32_t t = GetProgramTransposition(r->programCode);
    if (t == 0 || ((*staff)->lyricsLine && t % 12 != 0)) continue;
    // A note that could not be written t semitones away (a bass's key 116 an
    // octave up, past 127; a key 0, which the rewrite leaves where it is)
    // would sound at another pitch: such a staff is written as it sounds.
    if (!StaffFitsTransposition(staff, t)) continue;
    // The notes are written at the instrument's pitch; it sounds them t semitones away.
    SetStaffTransposition(score, staff, t, t < 0 ? 1 : 2);
    ClefRecord clef;
    MakeClef(1, &clef);
    SetClefEverywhere(score, staff, &clef);
    ChooseImportClef(staff);
    FitStaffGeometryToContent(staff, 4, false, true);
  }
}

// Staves of one source track together, and within one track by staff kind.
bool CompareImportStaves(const MidiImportState& s, StaffHandle a, StaffHandle b) {
  const int16_t ta = StaffSourceTrack(s, a), tb = StaffSourceTrack(s, b);
  if (ta != tb) return ta < tb;
  return (*a)->kind < (*b)->kind;
}

void SortAndJoinStaves(MidiImportState& s) {
  ScoreHandle score = s.score;
  std::vector<StaffHandle> order((*score)->staves, (*score)->staves + (*score)->staffCount);
  std::stable_sort(order.begin(), order.end(),
                   [&](StaffHandle a, StaffHandle b) { return CompareImportStaves(s, a, b); });
  for (size_t i = 0; i < order.size(); ++i) MoveStaff(score, order[i], static_cast<int32_t>(i));
  RenumberStaves(score);
  for (int32_t i = 0; i + 1 < (*score)->staffCount; ++i) {
    StaffHandle a = (*score)->staves[i], b = (*score)->staves[i + 1];
    if ((*a)->kind != kStandardStaff || StaffSourceTrack(s, a) != StaffSourceTrack(s, b)) continue;
    // A sung copy stands apart from the part it sings.
    if ((*a)->singsOnly || (*b)->singsOnly) continue;
    (*a)->groupKind = 2;
    (*b)->groupKind = 2;
    (*a)->joinedToNext = 1;
    ClearMeasureAttributes(b);
    if (Handle copy = CopyMeasureAttributes(a, false)) {
      (*b)->measureAttrs = copy;
      (*b)->measureAttrCount = (*a)->measureAttrCount;
    }
  }
  NormalizeStaffGroupRanges(score);
}

// The file lasts to its last end-of-track event, also where its last notes
// end earlier: the measures up to that time are kept (empty after the last
// note), so the score plays as long as the file.
void KeepTimeToEndOfTrack(MidiImportState& s) {
  const int32_t end = std::min<int64_t>(ToScoreTicks(s, s.endTime), kMaxScoreTick);
  if (end <= 0) return;
  ScoreHandle score = s.score;
  ExtendMeasureCountToContent(score, true);
  // The measures that begin before the end.
  int32_t count = FindMeasureAtTime(score, end);
  if (GetMeasureStartTime(score, count) < end) ++count;
  count = std::min(count, kMaxMeasureCount);
  if (count <= (*score)->targetMeasureCount) return;
  (*score)->targetMeasureCount = static_cast<int16_t>(count);
  MarkScoreDirty(score, kDirtyAll);
}

// Notes past the last measure a score holds are kept on their staves but
// not played: told with how many play and how many do not.
void ReportNotesPastTheLastMeasure(ScoreHandle score, MidiImportResult* result) {
  const int32_t count = (*score)->measureCount;
  if (count < kMaxMeasureCount) return;
  const int64_t end = int64_t{GetMeasureStartTime(score, count - 1)} + GetMeasureDuration(score, count - 1);
  int64_t played = 0, past = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    int64_t t = 0;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* symbol = GetStaffSymbol(staff, k);
      if (symbol->pitch >= 0) ++(t < end ? played : past);
      if (!(symbol->flags & chordNext)) t += symbol->duration;
    }
  }
  if (past == 0) return;
  const double seconds = PositionToTime(score, static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)), false) / 1000.0;
  char text[240];
  std::snprintf(text, sizeof text,
                "The file needs more measures than a score holds (%d): the music after %s is not played; %lld notes "
                "play, %lld after it do not",
                kMaxMeasureCount, DurationText(seconds).c_str(), static_cast<long long>(played),
                static_cast<long long>(past));
  result->cuts.push_back(text);
}

// The import proper, into a fresh document; false with the reason in `result`.
bool ImportInto(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* fileName,
                MidiImportResult* result) {
  ScoreHandle score = NewDefaultScore(document);
  if (!score) {
    result->error = "The score cannot be created";
    return false;
  }
  (*score)->engraveSettings[0] = 0;
  (*score)->tempo = 120;
  (*score)->document = document;
  document->currentScore = score;
  PrepareImportedDocument(document);
  FreeInstrumentTable(score);

  auto state = std::make_unique<MidiImportState>();
  MidiImportState& s = *state;
  s.options = MidiImportPreferences();
  s.score = score;
  s.drumChannel = s.options.drumChannel;
  const std::string ext = Extension(fileName);
  if (ext == "kar") {
    s.karaokeMode = true;
    s.lyricMetaType = 1;
  } else if (ext == "sty") {
    s.styleMode = true;
    s.lyricMetaType = 6;
    s.drumChannel = -1;
  }
  size_t position = 0;
  if (!ReadMidiHeader(s, bytes, size, &position, &result->error)) {
    result->warnings = s.warnings;
    result->cuts = s.cutWarnings;
    return false;
  }
  // Sung staves take the karaoke voice; the standard voice is current again afterwards.
  if (!LoadVoiceParameters(kKaraokeVoice)) LoadVoiceParameters(kStandardVoice);
  struct StandardVoiceAfterwards {
    ~StandardVoiceAfterwards() { LoadVoiceParameters(kStandardVoice); }
  } restore;
  const bool ok = ReadMidiTracks(s, bytes, size, position, &result->error);
  result->warnings = s.warnings;
  result->cuts = s.cutWarnings;
  if (!ok) return false;
  result->charset = s.charset;
  if (s.charset >= 0) {
    for (std::string& text : s.texts) ConvertTextToUtf8(&text, s.charset);
    ConvertStaffTexts(score, s.charset);
  }
  KeepTimeToEndOfTrack(s);
  SelectWholeScore(document);
  FinishImportedStaves(document, OnDrumSplit, &s);
  LetLargeImportSystemsRunOn(document, CountStavesWithNotes(score));
  // The curves end after the last measure, which exists once the staves are finished.
  FinishControllers(s);
  FinishInstruments(s);
  CreateMetronomeInstruments(score);
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, 7);
  MoveLyricsToTuneStaves(s);
  if (s.options.transposingInstruments) TransposeInstruments(s);
  ClearStaffRhythmCache(score);
  CopyText(document->texts[0], s.texts[0].empty() ? BaseNameWithoutExtension(fileName) : s.texts[0]);
  CopyText(document->texts[1], s.texts[1]);
  CopyText(document->texts[2], s.texts[2]);
  DeleteEmptyStaves(score, 0);
  if ((*score)->staffCount == 0)
    if (StaffHandle staff = CreateStaffWithInstrument(score, kStandardStaff, 0, false)) SetStaffSourceTrack(s, staff, 0);
  // The sung staves are added to the file's parts, which keep their levels.
  SetUpSungStaves(score, false);
  // Every import gets the master stage's defaults (volume, reverb, widening,
  // limiter), as a native score plays with its own; the instruments' presets
  // only where the player asks for them (without a score none is looked up).
  AssignInstrumentEffectPresets(s.options.effectPresets ? score : nullptr, true);
  if (s.format == 1 && s.options.sortAndJoin) SortAndJoinStaves(s);
  GatherTempoMarksOnFirstStaff(score);
  // The first staff, once the staves are in their order, numbers its
  // measures in italic digits, unboxed, where systems begin.
  if ((*score)->staffCount > 0) {
    StaffGeometry& g = (*(*score)->staves[0])->geometry;
    g.measureNumberSetting = 1;
    g.measureNumberAtSystemStarts = 1;
    g.measureNumberStyle.tsFace = 2;
    g.measureNumberBoxed = 0;
  }
  SetScoreSelection(document, 0, 0, 0, 0, 0);
  SetViewMode(score, 1);
  // The played pitches follow the written ones the transposing instruments
  // moved (a guitar's lowest note would drop its model's string an octave
  // too far before playback first set them), and the velocity curves, as
  // after a native read.
  PrepareDynamicsForPlayback(score);
  MarkScoreDirty(score, 7);
  ReportNotesPastTheLastMeasure(score, result);
  return true;
}

}  // namespace

MidiImportOptions& MidiImportPreferences() {
  static MidiImportOptions options;
  return options;
}

int32_t GetProgramTransposition(int32_t code) {
  struct Range {
    int32_t first, last, semitones;
  };
  static constexpr Range kRanges[] = {
      {2400, 3199, -12}, {3200, 3999, -12}, {4300, 4399, -12}, {800, 899, 12},   {7200, 7299, 12},
      {1300, 1303, 12},  {900, 999, 24},    {6000, 6099, -7},  {5600, 5699, -2}, {6400, 6499, -2},
      {7100, 7106, -2},  {6500, 6599, -9},  {6600, 6699, -14}, {6700, 6799, -21},
  };
  for (const Range& r : kRanges)
    if (code >= r.first && code <= r.last) return r.semitones;
  return 0;
}

bool LooksLikeMidiFile(const uint8_t* head, size_t size) {
  if (size >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

bool ImportMidiBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* fileName,
                     MidiImportResult* result) {
  MidiImportResult local;
  if (!result) result = &local;
  *result = MidiImportResult{};
  auto fresh = std::make_unique<DocumentRecord>();
  InitDocumentRecord(fresh.get());
  if (!ImportInto(fresh.get(), bytes, size, fileName, result)) {
    DisposeDocumentContents(fresh.get());
    return false;
  }
  HandOverDocument(fresh.get(), document);
  return true;
}

int16_t ImportMidiFile(DocumentRecord* document, bool, const char* fileName, MidiImportResult* result) {
  const int64_t size = StreamSizeFromStart();
  if (size < 0 || size > kMaxMidiFileBytes) {
    if (result) result->error = TooLargeMessage(size, "a MIDI file", kMaxMidiFileBytes);
    return 0;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  StreamReadBytes(bytes.data(), static_cast<int32_t>(size));
  return ImportMidiBytes(document, bytes.data(), bytes.size(), fileName, result) ? 1 : 0;
}

bool LoadMidiFile(const char* path, DocumentRecord* document, std::string* error) {
  if (!OpenFileStream(path, "rb")) {
    if (error) *error = std::string("cannot open ") + path;
    return false;
  }
  MidiImportResult result;
  const int16_t ok = ImportMidiFile(document, false, path, &result);
  CloseStream();
  if (error) {
    *error = ok ? "" : result.error;
    if (ok)
      for (const auto* list : {&result.warnings, &result.cuts})
        for (const std::string& w : *list) *error += (error->empty() ? "" : "\n") + w;
  }
  return ok != 0;
}
