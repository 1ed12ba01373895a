// The score side of the module imports: instruments that carry their
// sample, one staff each, notes and tempo marks at row times.
#include "import/modules/module_score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "import/import_staves.h"
#include "notation/staff_vertical_layout.h"
#include "playback/metronome.h"
#include "playback/playback_host.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/instrument_sounds.h"

namespace module_import {

// Times stay far below the score's 32-bit tick range.
constexpr int64_t kMaxModuleTick = int64_t{1} << 30;

std::string ModuleTextToUtf8(const std::string& bytes, TextEncodingCode codePage) {
  std::vector<uint16_t> units;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == 0) break;
    units.push_back(byte < 32 || byte == 127 ? uint16_t{' '} : CodePageUnit(codePage, byte));
  }
  // The padding: spaces, and the no-break spaces DOS trackers used.
  auto padding = [](uint16_t unit) { return unit == ' ' || unit == 0xA0; };
  size_t begin = 0, end = units.size();
  while (begin < end && padding(units[begin])) ++begin;
  while (end > begin && padding(units[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    uint8_t encoded[4];
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(EncodeUtf8Char(units[i], encoded)));
  }
  return out;
}

void CutUtf8(std::string& text, size_t most) {
  if (text.size() <= most) return;
  size_t cut = most;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

int32_t TimeFactorForTempo(int32_t highest) {
  if (highest < 832) return 1;
  int32_t f = 2;
  for (int32_t t = highest; t > 1663 && f < (1 << 20); t /= 2) f *= 2;
  return f;
}

int32_t RowTicks(const ModuleScore& m, int64_t rows) {
  const int64_t ticks = rows * 10080 / m.f;
  return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, kMaxModuleTick));
}

void Fail(ModuleScore& m, const char* message) {
  if (auto alert = PlaybackHost().AlertMessage) alert(message);
  if (m.result && m.result->error.empty()) {
    m.result->error = message;
    while (!m.result->error.empty() && m.result->error.back() == '\n') m.result->error.pop_back();
  }
}

void Warn(ModuleScore& m, std::string text) {
  if (m.result) m.result->warnings.push_back(std::move(text));
}

bool StartModuleScore(ModuleScore& m) {
  ScoreHandle score = NewDefaultScore(m.document);
  if (!score) {
    Collapse("%s", "Plus de place memoire");
    Fail(m, "Plus de place memoire");
    return false;
  }
  (*score)->document = m.document;
  m.document->currentScore = score;
  PrepareImportedDocument(m.document);
  FreeInstrumentTable(score);
  m.score = score;
  return true;
}

namespace {

// 127 at -6.9 dB.
constexpr int16_t kModuleInstrumentVolume = 57;

// The block at the sample's own rate, then brought back to 22050 Hz so the
// root key sounds at the pitch the rate asked for.
Handle MakeSampleBlock(const OwnSample& sample) {
  const uint32_t length = static_cast<uint32_t>(sample.data.size());
  uint32_t loopStart = std::min(sample.loopStart, length);
  uint32_t loopEnd = std::min(sample.loopEnd, length);
  const bool looped = loopEnd > loopStart;
  if (!looped) loopStart = loopEnd = 0;
  // A loop reaching the last sample plays it once more before it turns.
  const bool extra = looped && length > 0 && length - 1 <= loopEnd;
  const int32_t frames = static_cast<int32_t>(length + (extra ? 1 : 0));
  Handle block = NewSampleBlock(frames, 8, RateCodeFromHz(22050));
  if (!block) return nullptr;
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->rootKey = static_cast<int8_t>(std::clamp(sample.rootKey, 0, 127));
  h->highestKey = 127;
  h->loopStart = loopStart;
  h->loopEnd = loopEnd;
  h->frameCount = static_cast<uint32_t>(frames);
  auto* data = static_cast<uint8_t*>(SampleBlockData(block));
  if (length) std::memcpy(data, sample.data.data(), length);
  if (extra) data[length] = sample.data[length - 1];
  if (std::fabs(sample.rate - 22050.0) < 1e-6) return block;
  const double code = std::clamp(sample.rate, 1.0, 61439.0) * 65536.0;
  h->sampleRate = static_cast<uint32_t>(code);
  if (Handle converted = CvtBuffDugit(block, 8, RateCodeFromHz(22050), 0)) {
    DisposeHandle(block);
    return converted;
  }
  SampleBlockHeaderOf(block)->sampleRate = RateCodeFromHz(22050);
  return block;
}

}  // namespace

bool ReadsAsMessageLine(const std::string& name) {
  int32_t words = 0;
  bool inWord = false;
  for (const char c : name) {
    const bool space = c == ' ' || c == '\t';
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  if (words >= 3) return true;
  if (name.empty()) return false;
  const char first = name.front(), last = name.back();
  return first == '"' || first == '-' || last == '!' || last == '"' || last == '-';
}

StaffHandle CreateSampleStaff(ModuleScore& m, const OwnSample& sample) {
  ScoreHandle score = m.score;
  // Trackers pad sample names; a name of padding is no name.
  const std::string given = ModuleTextToUtf8(sample.name ? sample.name : "", m.codePage);
  std::string name = given.empty() ? "Instr" + std::to_string(sample.number) : given;
  CutUtf8(name, 49);
  // Module authors write their messages over the sample names, a line per
  // sample: the instrument keeps the line, the staff is named by its number.
  const std::string staffName = ReadsAsMessageLine(given) ? "Instr" + std::to_string(sample.number) : name;
  // Instrument names are Mac Roman.
  char roman[50];
  std::snprintf(roman, sizeof roman, "%s", name.c_str());
  Utf8ToMacRomanInPlace(roman, sizeof roman);
  const int32_t index = AllocateInstrument(score);
  InstrumentRecord* r = GetScoreInstrument(score, index);
  if (!r) return nullptr;
  SetInstrumentName(score, index, roman);
  r->deviceKind = MakeTag("obsn");
  r->used = 1;
  r->pan = 64;
  r->panEnabled = 1;
  // A module's channels each play at full scale and sum past it: players of
  // modules mix a channel about 7 dB below, and so does the instrument.
  r->volume = kModuleInstrumentVolume;
  if (InstrumentSounds* s = GetInstrumentSounds(r, true)) {
    s->OwnSamples = 1;
    s->Template.FixedKey = 0;
    for (SampleZone& z : s->Template.Zones) {
      z.SoundNumber = -1;
      z.AttackRate = 9999;
      z.DecayRate = 0;
      z.ReleaseRate = 5000;
      z.KeepLoop = 1;
      z.AttackOffset = 0;
    }
    s->SourceSamples[0] = MakeSampleBlock(sample);
  }
  StaffHandle staff = CreateStaffWithInstrument(score, kStandardStaff, 0, false);
  if (!staff) return nullptr;
  (*staff)->instrumentIndex = static_cast<int16_t>(index);
  SetStaffName(staff, staffName.c_str());
  (*staff)->nameDisplayMode = 1;  // on the first system: which sample each staff plays
  return staff;
}

int16_t WriteModuleNote(ModuleScore& m, StaffHandle staff, int64_t startRow, int32_t pitch, int32_t volume,
                        int64_t rows, int32_t playPercent, int32_t delay) {
  if (!staff || rows <= 0) return 1;
  const int32_t duration = std::max(1, RowTicks(m, rows));
  StaffSymbol symbol;
  InitStaffSymbol(&symbol, std::clamp(pitch, 0, 127), duration);
  symbol.velocity = static_cast<uint8_t>(volume < 64 ? std::max(0, 2 * volume) : 127);
  symbol.playPercent = static_cast<uint16_t>(std::clamp(playPercent, 0, 100));
  if (delay > 0) symbol.playOffset = static_cast<int16_t>(std::min(delay, 32766));
  return InsertSymbolAtTime(staff, &symbol, RowTicks(m, startRow), true) >= 0 ? 1 : 0;
}

void SetModuleTempo(ModuleScore& m, double tempo, int64_t row) {
  tempo = std::clamp(tempo, 1.0, 65535.0);
  const int32_t tick = RowTicks(m, row);
  if (tick == 0) {
    const double whole = std::floor(tempo);
    (*m.score)->tempo = static_cast<uint16_t>(whole);
    (*m.score)->tempoFraction = static_cast<int32_t>(std::lround((tempo - whole) * 65535.0));
    return;
  }
  CreateTempoMark(m.score, nullptr, tick, static_cast<float>(tempo));
}

void FinishModuleScore(ModuleScore& m, bool success) {
  // Without a score there is nothing to fit.
  if (!m.score) return;
  MarkScoreDirty(m.score, 7);
  RefreshDirtyScore(m.score, 7);
  ExtendMeasureCountToContent(m.score, true);
  // One staff per sample: many, and at the new staff's small size unreadable.
  const int32_t staves = CountStavesWithNotes(m.score);
  const int16_t size = ReadableImportStaffSize(m.document, staves);
  for (int32_t i = 0; i < (*m.score)->staffCount; ++i) {
    StaffHandle staff = (*m.score)->staves[i];
    SetImportedStaffSize(staff, size);
    ChooseImportClef(staff);
    FitStaffGeometryToContent(staff, 4, false, true);
    // At least the room the kind keeps at its size: a staff of rests fits in
    // little more than its lines, and the next staff's notes would reach it.
    UpdateStaffBodyHeight(staff);
  }
  LetLargeImportSystemsRunOn(m.document, staves);
  UpdateScoreStaffGeometry(m.score);
  MarkScoreDirty(m.score, 7);
  FitImportedMeasureWidths(m.score, 500, 3000);
  if (success) CreateMetronomeInstruments(m.score);
}

bool ImportIntoFreshDocument(DocumentRecord* document, ImportResult* result,
                             bool (*import)(ModuleScore& m, const uint8_t* bytes, size_t size), const uint8_t* bytes,
                             size_t size) {
  ImportResult local;
  if (!result) result = &local;
  *result = ImportResult{};
  auto fresh = std::make_unique<DocumentRecord>();
  InitDocumentRecord(fresh.get());
  ModuleScore m;
  m.document = fresh.get();
  m.result = result;
  const bool ok = StartModuleScore(m) && import(m, bytes, size);
  FinishModuleScore(m, ok);
  if (ok) {
    // Trackers pad the name; control bytes are not text.
    std::string title = ModuleTextToUtf8(m.title, m.codePage);
    CutUtf8(title, sizeof fresh->texts[0].text - 1);
    std::snprintf(fresh->texts[0].text, sizeof fresh->texts[0].text, "%s", title.c_str());
  }
  if (!ok) {
    if (result->error.empty()) result->error = "The module cannot be read";
    DisposeDocumentContents(fresh.get());
    return false;
  }
  HandOverDocument(fresh.get(), document);
  return true;
}

}  // namespace module_import
