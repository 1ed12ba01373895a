#include "voice/fragments/fragment_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "voice/fragments/spectra_coding.h"
#include "voice/fragments/voice_fragments_file.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kBinHz = kSampleRate / 512.0;
constexpr double kTiltCornerHz = 150.0;
// The partial bank lifts the partials under 1 kHz of a voice under half its
// full level (by 1.66 at the 72 % of a mezzo-forte note), which left the
// vowels' second formants 4 to 5 dB weaker than natural ones: the voiced
// spectra carry that lift undone.
constexpr double kBankLiftHz = 1000.0;
constexpr double kBankLift = (0.5 - 72.0 / 256.0) * 3.0 + 1.0;
// Six resonators leave nothing above 5 kHz (-98 dB under the first
// formant): a voiced row also carries the breath of the open glottis, a
// band rising from nothing at 5 kHz to its full level at 6 kHz and falling
// above 9 kHz, at the source level 33 dB under its value at 150 Hz, which
// sings 43 to 47 dB under the first formant as natural voices do. Below
// 5 kHz it would pass for a formant.
constexpr double kBreathLowHz = 5000.0, kBreathRiseHz = 1000.0, kBreathHighHz = 9000.0;
constexpr double kBreathLevel = 0.0224;  // -33 dB
constexpr double kLoudestBin = 8388608.0;  // 2^23: whole numbers stay exact in a float
// The partial bank sings a spectrum at a level set by its bins' sum, the
// formant synthesizer a parametric twin at the level its AV and formants
// give: at 2^23 the spectral vowels came out 1 dB above their twins on
// the vowels at A3 and C4, and another 0.6 dB once they carried their
// breath above 5 kHz and the bank's lift undone. Their powers make that
// up, so a voice sounds as loud on both paths; the breath keeps its own.
constexpr float kSpectralVoicedGain = 0.490f;
// A formant whose level is "*" sounds through the cascade alone. The frame
// sounds the parallel branch with the cascade on the same voicing, and a
// parallel first formant at the cascade's level, fed the undifferentiated
// source, lifted the first formant's region 6 to 10 dB over the second's
// and cancelled peaks: half the vowels sang formants 10 to 340 % off. The
// floor level is below what the frame sounds at all. Without that branch a
// vowel sang softer than its spectra; with 4 dB more voicing (the voicing
// moves in whole decibels) the two paths differ by 0.9 dB on the English
// vowels' mean, at most 2.6, on A3 and C4.
constexpr float kCascadeOnlyLevel = -30.0f;
constexpr float kCascadeOnlyLift = 4.0f;
// Every fragment sounds this much under the levels above, on both paths
// alike (whole decibels, so the parametric levels stay whole). Choir voices
// are added with saturation, and at the levels above a lone voice peaked at
// -4 dBFS and a four-voice chord at +6 dBFS on the spectral path: a sung
// chord clipped. 9 dB keeps such a chord under -2 dBFS on roots C3 to C5,
// and the softest vowel still 2 dB over the -30 dB a vowel is heard at.
constexpr float kVoiceLevel = -9.0f;
const float kVoiceLevelFactor = static_cast<float>(std::pow(10.0, kVoiceLevel / 20.0));

// A source level moved by the voice's level; a silent source stays silent.
float VoiceSourceLevel(float db) { return db > 0 ? std::max(1.0f, db + kVoiceLevel) : db; }
constexpr int32_t kBins = kMaxSpectrumSize;
constexpr int32_t kColumns = 29;

const char* const kColumnNames[kColumns] = {"name", "kind", "weight", "duration", "form", "lips", "F1", "F2", "F3", "F4",
                                           "F5", "F6", "B1", "B2", "B3", "B4", "B5", "B6", "A1", "A2",
                                           "A3", "A4", "A5", "A6", "AV", "AH", "AF", "fullname", "source"};

// Transition settings by kind, in the tracks' units (percent, 10 ms).
struct KindTransitions {
  float mixBefore, timeBefore, timeStart, mixAfter, timeEnd, timeAfter;
};
KindTransitions TransitionsOf(uint32_t kind) {
  switch (kind) {
    case 0: return {30, 5, 5, 30, 5, 5};
    case 1:
    case 2: return {50, 4, 2, 50, 2, 4};
    case 3: return {50, 5, 2, 50, 2, 5};
    default: return {20, 4, 3, 20, 3, 4};
  }
}

bool ParseNumber(const std::string& cell, double low, double high, float* out) {
  if (cell.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(cell.c_str(), &end);
  if (end != cell.c_str() + cell.size() || !(v >= low && v <= high)) return false;
  *out = static_cast<float>(v);
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

double SourceLevel(const FragmentTableRow& row) {
  const double db = row.AV > 0 ? row.AV : row.AH;
  return std::pow(10.0, (db - 60.0) / 20.0);
}

// How a row's spectra change from one to the next: a trill beats at 25 Hz.
double RowGain(const FragmentTableRow& row, int32_t index, int16_t stepLength) {
  if (row.kind != 5) return 1.0;
  const double t = index * static_cast<double>(stepLength) / kSampleRate;
  return 0.55 + 0.45 * std::cos(2.0 * M_PI * 25.0 * t);
}

int16_t SpectrumRows(const FragmentTableRow& row) {
  const double rows = std::round(row.duration * 10.0 * kSampleRate / 1000.0 / kDefaultStepLength);
  return static_cast<int16_t>(std::clamp(rows, 2.0, double{kMaxSpectrumSize}));
}

// The synthesis closes the lips of a rounded vowel or consonant: it reads
// the stored envelope at frequencies raised by the closing (breakpoints 310
// and 1500 Hz scaled by L = 1 - 0.42 lips, 2400 Hz by (L + 1) / 2, none from
// 3600 Hz). The formants a row names are those sung, so its spectra hold the
// envelope with the lips open: at bin frequency f, the value of the row's
// envelope at the frequency the closing maps f to. Without this the rounding
// was applied twice, and a rounded vowel sang 25 % below its formants.
double LipsClosedFrequency(const FragmentTableRow& row, double f) {
  if (row.lips <= 0 || (row.kind != 0 && row.kind != 4)) return f;
  const double L = 1.0 - 0.42 * row.lips;
  static constexpr double kOpen[] = {0.0, 310.0, 1500.0, 2400.0, 3600.0};
  const double closed[] = {0.0, 310.0 * L, 1500.0 * L, 2400.0 * (L + 1.0) / 2.0, 3600.0};
  for (int32_t i = 0; i < 4; ++i)
    if (f < kOpen[i + 1]) return closed[i] + (f - kOpen[i]) * (closed[i + 1] - closed[i]) / (kOpen[i + 1] - kOpen[i]);
  return f;
}

double UnscaledBin(const FragmentTableRow& row, int32_t bin) {
  const double f = LipsClosedFrequency(row, bin * kBinHz);
  return SourceLevel(row) * (CascadeMagnitude(row, f) * SourceTilt(row, f) + VoicedBreath(row, bin * kBinHz));
}

void CopyText(char* dest, size_t size, const std::string& text) {
  std::snprintf(dest, size, "%s", text.c_str());
}

void FillParametric(const FragmentTableRow& row, VoiceFragment* f) {
  // The cleared record's spectral step length would lie inside the tracks.
  std::memset(&f->variant, 0, sizeof f->variant);
  f->parametric = 1;
  FragmentTrack* t = f->variant.parametric.tracks;
  const KindTransitions k = TransitionsOf(row.kind);
  for (int32_t i = 0; i < 6; ++i) {
    t[kPrmF1 + i].Val = row.F[i];
    t[kPrmB1 + i].Val = row.B[i];
    t[kPrmA1 + i].Val = row.levelComputed[i] ? kCascadeOnlyLevel : row.A[i];
  }
  t[kPrmAV].Val = VoiceSourceLevel(row.levelComputed[0] ? std::min(row.AV + kCascadeOnlyLift, 78.0f) : row.AV);
  t[kPrmASP].Val = VoiceSourceLevel(row.AH);
  t[kPrmAF].Val = VoiceSourceLevel(row.AF);
  // Formants and bandwidths move toward the neighbours; levels ramp briefly.
  for (int32_t i = 0; i < kFragmentTrackCount; ++i) {
    FragmentTrack& track = t[i];
    const bool shape = i < kPrmA1;
    const bool silent = row.AV <= 0 && row.AH <= 0 && row.AF <= 0 && row.kind == 3 && row.weight <= 1;
    if (silent) continue;
    track.RaAv = shape ? k.mixBefore : 0;
    track.RaAp = shape ? k.mixAfter : 0;
    track.DurTAv = shape ? k.timeBefore : 1;
    track.DutTDeb = shape ? k.timeStart : 1;
    track.DurTFi = shape ? k.timeEnd : 1;
    track.DurTAp = shape ? k.timeAfter : 1;
  }
}

void AppendLine(std::string* out, int32_t depth, const std::string& text) {
  out->push_back('\n');
  out->append(static_cast<size_t>(depth), '\t');
  out->append(text);
}

std::string Quoted(const char* text) {
  std::string t = text;
  t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
  return "\"" + t + "\"";
}

void WriteSpectra(std::string* out, const VoiceFragment& f, SpectraForm form) {
  const SpectralFragmentPart& s = f.variant.spectral;
  const int64_t count = int64_t{s.NbSpectre} * s.TailleSpectre;
  if (!s.spectra || count <= 0) return;
  if (form == SpectraForm::Data) {
    AppendLine(out, 3, "DebutDataSpectre");
    for (int32_t r = 0; r < s.NbSpectre; ++r) {
      AppendLine(out, 4, "");
      for (int32_t c = 0; c < s.TailleSpectre; ++c) {
        out->append(FormatFragmentNumber(s.spectra[int64_t{r} * s.TailleSpectre + c]));
        out->push_back(' ');
      }
    }
    return;
  }
  std::vector<uint8_t> bytes;
  if (form == SpectraForm::Packed) {
    for (int64_t i = 0; i < count; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &s.spectra[i], sizeof bits);
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    AppendLine(out, 3, "DebutPackedSpectre ");
  } else {
    bytes = EncodeRicePackedSpectra(s.spectra, s.NbSpectre, s.TailleSpectre);
    AppendLine(out, 3, "RicePackedSpectreSize " + std::to_string(bytes.size()));
    AppendLine(out, 3, "DebutRicePackedSpectre ");
  }
  // The characters follow the keyword's blank; the line end after them is
  // the one character more that the reader takes.
  out->append(EncodeTextCodedBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
}

}  // namespace

double SourceTilt(const FragmentTableRow& row, double f) {
  // Breath has a flat source; a voiced one falls 6 dB an octave.
  if (row.AV <= 0 && row.AH > 0) return 1.0;
  const double tilt = 1.0 / std::sqrt(1.0 + (f / kTiltCornerHz) * (f / kTiltCornerHz));
  return f < kBankLiftHz ? tilt / kBankLift : tilt;
}

double VoicedBreath(const FragmentTableRow& row, double f) {
  if (row.AV <= 0 || !(f > kBreathLowHz)) return 0.0;
  const double rise = std::min(1.0, (f - kBreathLowHz) / kBreathRiseHz);
  return kBreathLevel * rise * rise / (1.0 + std::pow(f / kBreathHighHz, 4.0));
}

double CascadeMagnitude(const FragmentTableRow& row, double f) {
  double magnitude = 1.0;
  const double w = 2.0 * M_PI * f / kSampleRate;
  for (int32_t i = 0; i < 6; ++i) {
    if (row.F[i] <= 0 || row.B[i] <= 0) continue;
    const double c = -std::exp(-2.0 * M_PI * row.B[i] / kSampleRate);
    const double b = 2.0 * std::exp(-M_PI * row.B[i] / kSampleRate) * std::cos(2.0 * M_PI * row.F[i] / kSampleRate);
    const double a = 1.0 - b - c;
    // |1 - b e^-jw - c e^-2jw|
    const double re = 1.0 - b * std::cos(w) - c * std::cos(2.0 * w);
    const double im = b * std::sin(w) + c * std::sin(2.0 * w);
    magnitude *= std::fabs(a) / std::sqrt(re * re + im * im);
  }
  return magnitude;
}

std::string FormatFragmentNumber(float v) {
  char text[64];
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15f) {
    std::snprintf(text, sizeof text, "%.0f", double{v});
  } else {
    std::snprintf(text, sizeof text, "%.9g", double{v});
    if (std::strchr(text, 'e')) std::snprintf(text, sizeof text, "%.12f", double{v});
  }
  return text;
}

bool ParseFragmentTable(const std::string& text, std::vector<FragmentTableRow>* rows, std::string* error) {
  rows->clear();
  size_t start = 0;
  int32_t lineNumber = 0;
  bool header = false;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> cells = SplitTabs(line);
    if (cells.size() != kColumns) return fail("expected " + std::to_string(kColumns) + " tab-separated cells");
    if (!header) {
      for (int32_t i = 0; i < kColumns; ++i)
        if (cells[static_cast<size_t>(i)] != kColumnNames[i]) return fail(std::string("column ") + kColumnNames[i] + " expected");
      header = true;
      continue;
    }
    FragmentTableRow row;
    row.name = cells[0];
    if (row.name.empty() || row.name.size() >= kFragmentIdSize || row.name.find('"') != std::string::npos)
      return fail("a name is 1 to 9 characters without quotes");
    float v = 0;
    if (!ParseNumber(cells[1], 0, 5, &v) || v != std::trunc(v)) return fail("kind is 0 to 5");
    row.kind = static_cast<uint32_t>(v);
    if (!ParseNumber(cells[2], 1, 1000, &v) || v != std::trunc(v)) return fail("weight is a whole number from 1");
    row.weight = static_cast<int32_t>(v);
    if (!ParseNumber(cells[3], 1, 1000, &row.duration)) return fail("duration is 1 to 1000 (10-ms units)");
    static const struct {
      const char* name;
      SpectraForm form;
    } kForms[] = {{"param", SpectraForm::Parametric}, {"data", SpectraForm::Data}, {"packed", SpectraForm::Packed},
                  {"rice", SpectraForm::Rice}};
    const auto* form = std::find_if(std::begin(kForms), std::end(kForms), [&](const auto& f) { return cells[4] == f.name; });
    if (form == std::end(kForms)) return fail("form is param, data, packed or rice");
    row.form = form->form;
    if (!ParseNumber(cells[5], 0, 1, &row.lips)) return fail("lips is 0 to 1");
    for (int32_t i = 0; i < 6; ++i) {
      if (!ParseNumber(cells[static_cast<size_t>(6 + i)], 1, 20000, &row.F[i])) return fail("a formant is 1 to 20000 Hz");
      if (!ParseNumber(cells[static_cast<size_t>(12 + i)], 1, 5000, &row.B[i])) return fail("a bandwidth is 1 to 5000 Hz");
      const std::string& level = cells[static_cast<size_t>(18 + i)];
      row.levelComputed[i] = level == "*";
      if (!row.levelComputed[i] && !ParseNumber(level, -30, 78, &row.A[i])) return fail("a level is -30 to 78 dB or *");
    }
    if (!ParseNumber(cells[24], 0, 78, &row.AV) || !ParseNumber(cells[25], 0, 78, &row.AH) ||
        !ParseNumber(cells[26], 0, 78, &row.AF))
      return fail("AV, AH and AF are 0 to 78 dB");
    if ((row.levelComputed[0] || row.form != SpectraForm::Parametric) && row.AV <= 0 && row.AH <= 0)
      return fail("a spectral row or computed levels need a voicing or aspiration level");
    row.fullName = cells[27];
    row.source = cells[28];
    if (row.source.empty()) return fail("every row names its source");
    if (std::any_of(rows->begin(), rows->end(), [&](const FragmentTableRow& r) { return r.name == row.name; }))
      return fail("fragment " + row.name + " is listed twice");
    rows->push_back(row);
  }
  if (!header) return fail("no header row");
  return true;
}

std::vector<BuiltFragment> BuildFragmentRecords(const std::vector<FragmentTableRow>& rows, bool parametricOnly) {
  // One scale for the whole table, so the fragments keep their relative levels.
  double loudest = 0;
  for (const FragmentTableRow& row : rows) {
    if (parametricOnly || row.form == SpectraForm::Parametric) continue;
    for (int32_t b = 0; b < kBins; ++b) loudest = std::max(loudest, UnscaledBin(row, b));
  }
  const double scale = loudest > 0 ? kLoudestBin / loudest : 1.0;
  std::vector<BuiltFragment> built;
  for (const FragmentTableRow& row : rows) {
    VoiceFragment base;
    ClearVoiceFragment(&base);
    CopyText(base.name, sizeof base.name, row.name);
    CopyText(base.fullName, sizeof base.fullName, row.fullName);
    base.weight = row.weight;
    base.duration = row.duration;
    base.kind = row.kind;
    if (!parametricOnly && row.form != SpectraForm::Parametric) {
      BuiltFragment spectral{base, row.form};
      SpectralFragmentPart& s = spectral.record.variant.spectral;
      const bool breath = row.AV <= 0;
      s.BeginTrans = static_cast<int16_t>(row.kind == 0 ? 30 : breath ? 50 : 20);
      s.EndTrans = s.BeginTrans;
      s.NoiseRatio = static_cast<int16_t>(breath ? 400 : row.AF > 0 ? 100 : 0);
      s.PowerStart = row.kind == 0 ? 80.0f : breath ? 100.0f : 70.0f;
      s.PowerMax = row.kind == 0 ? 100.0f : breath ? 100.0f : 90.0f;
      if (!breath) {
        s.PowerStart *= kSpectralVoicedGain;
        s.PowerMax *= kSpectralVoicedGain;
      }
      s.PowerStart *= kVoiceLevelFactor;
      s.PowerMax *= kVoiceLevelFactor;
      s.CloseLips = row.lips;
      s.NbSpectre = SpectrumRows(row);
      s.StepLength = kDefaultStepLength;
      s.TailleSpectre = kBins;
      if (AllocateFragmentSpectra(&spectral.record)) {
        for (int32_t r = 0; r < s.NbSpectre; ++r)
          for (int32_t b = 0; b < kBins; ++b)
            s.spectra[r * kBins + b] =
                static_cast<float>(std::round(UnscaledBin(row, b) * scale * RowGain(row, r, s.StepLength)));
        built.push_back(spectral);
      }
      base.weight = row.weight - 1;
    }
    BuiltFragment parametric{base, SpectraForm::Parametric};
    FillParametric(row, &parametric.record);
    built.push_back(parametric);
  }
  return built;
}

void FreeBuiltFragments(std::vector<BuiltFragment>* fragments) {
  for (BuiltFragment& f : *fragments) FreeFragmentSpectra(&f.record);
  fragments->clear();
}

std::string WriteVoiceFragmentsText(const std::vector<BuiltFragment>& fragments, int32_t version) {
  static const char* const kTracks[kFragmentTrackCount] = {
      "PRM_F1", "PRM_F2", "PRM_F3", "PRM_F4", "PRM_F5", "PRM_F6", "PRM_B1", "PRM_B2",
      "PRM_B3", "PRM_B4", "PRM_B5", "PRM_B6", "PRM_A1", "PRM_A2", "PRM_A3", "PRM_A4",
      "PRM_A5", "PRM_A6", "PRM_AV", "PRM_RL", "PRM_ASP", "PRM_AF"};
  std::string out = "DebutFichierVoix";
  AppendLine(&out, 1, "DebutEnteteVoix");
  AppendLine(&out, 2, "Version " + std::to_string(version));
  AppendLine(&out, 1, "FinEnteteVoix");
  AppendLine(&out, 1, "DebutFichierFragment");
  for (const BuiltFragment& b : fragments) {
    const VoiceFragment& f = b.record;
    AppendLine(&out, 2, "DebutFragment");
    AppendLine(&out, 3, "ID " + Quoted(f.name));
    AppendLine(&out, 3, "Nom " + Quoted(f.fullName));
    AppendLine(&out, 3, "Poids " + std::to_string(f.weight));
    AppendLine(&out, 3, "Duree " + FormatFragmentNumber(f.duration));
    AppendLine(&out, 3, "TypeFrag " + std::to_string(f.kind));
    if (f.parametric) {
      for (int32_t i = 0; i < kFragmentTrackCount; ++i) {
        const FragmentTrack& t = f.variant.parametric.tracks[i];
        AppendLine(&out, 3, std::string(kTracks[i]) + " Val " + FormatFragmentNumber(t.Val) + " RaAv " +
                                FormatFragmentNumber(t.RaAv) + " OfDe " + FormatFragmentNumber(t.OfDe) + " DurTAv " +
                                FormatFragmentNumber(t.DurTAv) + " DutTDeb " + FormatFragmentNumber(t.DutTDeb) +
                                " RaAp " + FormatFragmentNumber(t.RaAp) + " OfFi " + FormatFragmentNumber(t.OfFi) +
                                " DurTFi " + FormatFragmentNumber(t.DurTFi) + " DurTAp " +
                                FormatFragmentNumber(t.DurTAp) + " FinPrm");
      }
    } else {
      const SpectralFragmentPart& s = f.variant.spectral;
      AppendLine(&out, 3, "BeginTrans " + std::to_string(s.BeginTrans));
      AppendLine(&out, 3, "EndTrans " + std::to_string(s.EndTrans));
      AppendLine(&out, 3, "NoiseRatio " + std::to_string(s.NoiseRatio));
      AppendLine(&out, 3, "PowerStart " + FormatFragmentNumber(s.PowerStart));
      AppendLine(&out, 3, "PowerMax " + FormatFragmentNumber(s.PowerMax));
      AppendLine(&out, 3, "CloseLips " + FormatFragmentNumber(s.CloseLips));
      AppendLine(&out, 3, "NbSpectre " + std::to_string(s.NbSpectre));
      AppendLine(&out, 3, "StepLength " + std::to_string(s.StepLength));
      AppendLine(&out, 3, "TailleSpectre " + std::to_string(s.TailleSpectre));
      WriteSpectra(&out, f, b.form);
    }
    AppendLine(&out, 2, "FinFragment");
  }
  AppendLine(&out, 1, "FinFichierFragment");
  AppendLine(&out, 0, "FinFichierVoix");
  out.push_back('\n');
  return out;
}
