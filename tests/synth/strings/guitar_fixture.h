// A small plucked-string model built as tagged chunk bytes, with the knobs
// the tests damage: a guitar's strings, its frets, a flat body and three
// microphone rows.
#pragma once
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chunk_bytes.h"
#include "foundation/memory/memory.h"
#include "synth/strings/physical_instrument.h"

struct GuitarSpec {
  std::vector<float> frequencies{82.41F, 110.0F, 146.83F, 196.0F, 246.94F, 329.63F};
  float lengthCm = 65.0F;
  float pluckCm = 65.0F / 4.0F;  // where the harmonic weights say the string is plucked
  int16_t fretCount = 20;        // the open string and 19 frets
  int32_t storedFrets = -1;      // positions written: -1 all of them
  float badRatio = 0.0F;         // written over fret 3 when not 0
  float decay = 0.0F, sharpness = 0.0F;
  int32_t skipString = -1;       // a "STRG" left out
  std::vector<int16_t> micsPerRow{6, 6, 6};
  std::vector<float> micRowPositions{0.1F, 0.2F, 0.0F};
  std::vector<float> micRowVolumes{1.0F, 0.5F, 0.0F};
  float sympathyPower = 0.0F;
  bool withIphy = true;
};

inline ChunkBytes GuitarStringsChunk(const GuitarSpec& g) {
  ChunkBytes stgs;
  stgs.Field("isSimplifiedStrings", 1, 1, {0})
      .Text("stringSetName", "nylon")
      .Field("isSimplifiedMicrophones", 1, 1, {0})
      .Shorts("nbStrings", {static_cast<int16_t>(g.frequencies.size())});
  const double beta = g.pluckCm / g.lengthCm;
  for (size_t i = 0; i < g.frequencies.size(); ++i) {
    if (static_cast<int32_t>(i) == g.skipString) continue;
    ChunkBytes s;
    s.Floats("emptyfreq", {g.frequencies[i]})
        .Floats("lengthincm", {g.lengthCm})
        .Floats("decay", {g.decay})
        .Floats("volume", {1.0F})
        .Floats("soundsharpness", {g.sharpness})
        .Floats("traitdensity", {0.0F})
        .Floats("traitroughness", {0.0F});
    for (int n = 1; n <= 64; ++n) {
      const double w = std::sin(n * M_PI * beta) / (n * n);
      s.Floats("harmotable." + std::to_string(n - 1), {static_cast<float>(std::fabs(w) < 1e-9 ? 0.0 : w)});
    }
    s.Shorts("nbfrets", {g.fretCount});
    std::vector<float> frets;
    const int32_t stored = g.storedFrets < 0 ? g.fretCount : g.storedFrets;
    for (int k = 0; k < stored; ++k) frets.push_back(static_cast<float>(std::pow(2.0, -k / 12.0)));
    if (g.badRatio != 0.0F && frets.size() > 3) frets[3] = g.badRatio;
    s.Floats("frets", frets);
    stgs.Chunk("STRG", static_cast<uint32_t>(i), s);
  }
  return stgs;
}

inline ChunkBytes GuitarMicsChunk(const GuitarSpec& g) {
  ChunkBytes mics;
  mics.Field("isSimplifiedMicrophones", 1, 1, {0});
  for (size_t r = 0; r < g.micsPerRow.size(); ++r) {
    ChunkBytes row;
    row.Shorts("nbMics", {g.micsPerRow[r]});
    for (int16_t m = 0; m < g.micsPerRow[r]; ++m) {
      ChunkBytes mic;
      mic.Floats("position", {g.micRowPositions[r]}).Floats("volume", {g.micRowVolumes[r]});
      row.Chunk("MIC_", static_cast<uint32_t>(m), mic);
    }
    mics.Chunk("MROW", static_cast<uint32_t>(r), row);
  }
  return mics;
}

inline std::vector<uint8_t> GuitarBytes(const GuitarSpec& g) {
  ChunkBytes body;
  body.Field("isSimplifiedBody", 1, 1, {0})
      .Text("name", "flat")
      .Floats("volume", {1.0F})
      .Floats("sympathyPower", {g.sympathyPower})
      .Floats("sympathyDecay", {1.0F})
      .Floats("sympathySharpness", {1.0F})
      .Floats("sympathyDetune", {3.0F})
      .Floats("IRSharpness", {1.0F})
      .Shorts("nbeq", {2})
      .Floats("equalizer", {0.0F, 1.0F, 22050.0F, 1.0F});
  ChunkBytes iphy;
  iphy.Chunk("BODY", 0, body).Chunk("STGS", 0, GuitarStringsChunk(g)).Chunk("MICS", 0, GuitarMicsChunk(g));
  ChunkBytes inst;
  inst.Text("physicalCurrentPanel", "Strings").Text("playModeCurrentPanel", "Pluck");
  if (g.withIphy) inst.Chunk("IPHY", 0, iphy);
  ChunkBytes top;
  top.Chunk("INST", 0, inst);
  return top.Bytes();
}

inline Handle BytesToHandle(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

struct InstrumentDeleter {
  void operator()(PhysicalInstrument* p) const { DisposePhysicalInstrument(p); }
};
using InstrumentPtr = std::unique_ptr<PhysicalInstrument, InstrumentDeleter>;

// The model read from its bytes, or null when the reader refused it.
inline InstrumentPtr ReadGuitar(const GuitarSpec& g) {
  Handle h = BytesToHandle(GuitarBytes(g));
  InstrumentPtr p(CreatePhysicalInstrument());
  const int16_t ok = ReadInstrumentChunk(h, 0, p.get());
  DisposeHandle(h);
  if (!ok) return nullptr;
  return p;
}

// A plain pluck: the brightest tables, a few periods long, nothing else.
inline void SetPlainStrikeLevels(PhysicalInstrument* p) {
  for (int32_t i = 0; i < kStrikeLevelCount; ++i) {
    StrikeLevel& s = p->playMode.strikeLevels[i];
    s.present = 1;
    s.bodyharmotilt = 1.0F;
    s.harmopower = 1.0F;
    s.harmolen = 1.0F;
    s.harmosustainratio = 0.5F;
  }
  PluckPlayMode& m = p->playMode;
  m.volMicRow1 = m.volMicRow2 = m.volMicRow3 = 1.0F;
  p->livePlayMode = p->playMode;
}

// Samples of one string's output alone, chunk by chunk as the mixer asks.
inline std::vector<float> RenderString(PhysicalInstrument* p, int32_t string, double seconds, float rate) {
  const int32_t chunk = 220;
  std::vector<float> out;
  const auto total = static_cast<size_t>(seconds * rate);
  while (out.size() < total) {
    UpdatePluckedStringChunk(p->strings[string], chunk);
    for (int32_t f = 0; f < chunk; ++f) out.push_back(StepPluckedString(p, string, 0.0F, 1.0F));
  }
  out.resize(total);
  return out;
}
