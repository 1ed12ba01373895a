/*
 * Loads recorded strokes and plays them mixed into an instrument. WAV files named in a text
 * configuration become mono 16-bit samples at one rate in a process-wide bank; each instrument
 * then gets copies coloured by its body's response. A playing slot reads both at the same
 * position, the bank for the dry signal and the copy for the wet one, so the two lists must keep
 * the same order and lengths. The bank therefore has to be loaded before the copies are built, and
 * must not be freed while a slot still points into it.
 */
#include "synth/strings/strokes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/keyword_file.h"
#include "synth/strings/physical_body.h"
#include "synth/strings/spectral.h"

namespace {

constexpr FourCharTag kWavTag = MakeTag("wavl");
constexpr FourCharTag kResampledTag = MakeTag("wav2");
constexpr FourCharTag kBankSamplesTag = MakeTag("glps");
constexpr FourCharTag kCopiesTag = MakeTag("glws");
constexpr FourCharTag kFilteredTag = MakeTag("glsm");

// The process-wide bank (main thread; the render reads only the samples
// its slots were given).
struct StrokeBank {
  // The entries own their samples, which FreeStrokeBank releases. An entry's index is also the
  // index of its filtered copy in an instrument.
  std::vector<StrokeSample> entries;
  float rate = 0;
};
StrokeBank gBank;

// Asks for at least one sample, so a null result means memory ran out and not an empty stroke.
int16_t* NewSamples(int32_t count, FourCharTag tag) {
  return reinterpret_cast<int16_t*>(NewPtrClearTagged(std::max(count, 1) * 2, tag));
}

bool IsId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

struct WavFormat {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
};

// Brings a sample to 16 bits. Bytes of 8-bit files are unsigned around 128, so 128 gives 0 and 255
// gives 32512; 32-bit integers keep their upper half.
int32_t SampleAt(const uint8_t* p, const WavFormat& f) {
  switch (f.bits) {
    case 8: return (int32_t{p[0]} - 128) * 256;
    case 16: return static_cast<int16_t>(p[0] | (p[1] << 8));
    case 32:
      if (f.tag == 3) {
        float v;
        const uint32_t bits = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        std::memcpy(&v, &bits, 4);
        // Out-of-range and not-a-number values are limits and silence.
        return SaturateToInt16(double{v} * 32767.0);
      }
      return static_cast<int16_t>(p[2] | (p[3] << 8));
    default: return 0;
  }
}

// Accepts a token that begins with a number, so "12ab" gives 12. Without digits the value is left
// untouched, and the caller's 0 stands.
bool IsNumberToken(const char* token, int32_t* value) {
  char* end = nullptr;
  const long v = std::strtol(token, &end, 10);
  if (end == token) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// One definition between "{" and "}".
struct Definition {
  char file[1024];
  int32_t kind;
  int16_t min, max;
};

}  // namespace

// Answers a new handle of mono samples that the caller must dispose, or null for data it cannot
// use. A rate of 0 or less means 44100.
Handle ReadWavBytes(const uint8_t* bytes, size_t size, float rate) {
  const double r = rate > 0 ? rate : 44100.0;
  ByteReader in(bytes, size);
  uint8_t id[4];
  uint32_t riffSize = 0;
  if (!in.ReadBytes(id, 4) || !IsId(id, "RIFF") || !in.ReadU32LE(riffSize) || !in.ReadBytes(id, 4) ||
      !IsId(id, "WAVE"))
    return nullptr;
  const size_t chunksStart = in.Position();
  WavFormat format;
  bool haveFormat = false;
  while (!haveFormat) {
    uint32_t length = 0;
    if (!in.ReadBytes(id, 4) || !in.ReadU32LE(length)) return nullptr;
    if (IsId(id, "fmt ")) {
      if (length < 16) return nullptr;
      ByteReader fmt = in.Sub(in.Position(), length);
      uint32_t byteRate = 0;
      uint16_t align = 0;
      if (!fmt.ReadU16LE(format.tag) || !fmt.ReadU16LE(format.channels) || !fmt.ReadU32LE(format.rate) ||
          !fmt.ReadU32LE(byteRate) || !fmt.ReadU16LE(align) || !fmt.ReadU16LE(format.bits))
        return nullptr;
      haveFormat = true;
    }
    // A format chunk that ends the file still counts: the failed skip ends the loop with the
    // format already read.
    if (!in.Skip(length)) break;
  }
  if (!haveFormat || (format.tag != 1 && format.tag != 3) || format.bits == 0) return nullptr;
  // No channels or no rate: there are no frames to speak of.
  if (format.channels == 0 || format.rate == 0) return nullptr;
  if (format.bits != 8 && format.bits != 16 && format.bits != 32) return nullptr;

  // Goes back to the first chunk, so the data chunk is found even when it stands before the
  // format.
  in.Seek(chunksStart);
  ByteReader data;
  bool haveData = false;
  while (!haveData) {
    uint32_t length = 0;
    if (!in.ReadBytes(id, 4) || !in.ReadU32LE(length)) break;
    if (IsId(id, "data")) {
      // A length past the file's end is cut at it.
      data = in.Sub(in.Position(), std::min<size_t>(length, in.Remaining()));
      haveData = true;
    } else if (!in.Skip(length)) {
      break;
    }
  }
  if (!haveData) return nullptr;
  const size_t frameBytes = size_t{format.channels} * (format.bits / 8);
  // A partial frame at the end is dropped by the division.
  const size_t frames = data.Size() / frameBytes;
  if (frames == 0 || frames > static_cast<size_t>(kMaxStrokeSamples)) return nullptr;
  std::vector<int16_t> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* p = data.Data() + f * frameBytes;
    int64_t sum = 0;
    // The channels are averaged, not added, so the mono sample stays within 16 bits.
    for (uint16_t c = 0; c < format.channels; ++c) sum += SampleAt(p + c * (format.bits / 8), format);
    mono[f] = static_cast<int16_t>(sum / format.channels);
  }
  if (format.rate == r) {
    Handle h = NewHandleTagged(static_cast<int32_t>(frames * 2), kWavTag);
    if (!h) return nullptr;
    std::memcpy(*h, mono.data(), frames * 2);
    return h;
  }
  // 1000 frames at 22050 become 2000 at 44100. Reading then moves 0.5 a step, and the last output,
  // at 999.5, has no upper neighbour and repeats frame 999.
  const double out = std::floor(static_cast<double>(frames) * r / format.rate);
  if (out < 1 || out > kMaxStrokeSamples) return nullptr;
  const auto count = static_cast<size_t>(out);
  Handle h = NewHandleTagged(static_cast<int32_t>(count * 2), kResampledTag);
  if (!h) return nullptr;
  auto* dst = reinterpret_cast<int16_t*>(*h);
  const double step = format.rate / r;
  for (size_t i = 0; i < count; ++i) {
    const double pos = static_cast<double>(i) * step;
    const auto j = static_cast<size_t>(pos);
    const double t = pos - static_cast<double>(j);
    const double a = mono[std::min(j, frames - 1)];
    const double b = mono[std::min(j + 1, frames - 1)];
    dst[i] = static_cast<int16_t>(std::lround(a + (b - a) * t));
  }
  return h;
}

Handle ReadWavFile(const char* path, float rate) {
  Handle file = ReadWholeFile(path);
  if (!file) return nullptr;
  Handle samples = ReadWavBytes(reinterpret_cast<const uint8_t*>(*file), static_cast<size_t>(GetHandleSize(file)), rate);
  DisposeHandle(file);
  return samples;
}

void FreeStrokeBank() {
  // Slots hold plain pointers to these samples, so no stroke may be playing when they go.
  for (StrokeSample& s : gBank.entries)
    if (s.samples) DisposePtrTagged(s.samples);
  gBank.entries.clear();
  gBank.rate = 0;
}

int16_t AddStroke(const char* fileName, int32_t kind, int16_t min, int16_t max, float rate) {
  Handle wav = ReadWavFile(fileName, rate);
  if (!wav) return 0;
  const int32_t length = GetHandleSize(wav) / 2;
  // Copied from the handle into a pointer block, because the bank and the slots keep a raw
  // address. The rate given must be the bank's, as entries do not store their own.
  int16_t* samples = NewSamples(length, kBankSamplesTag);
  if (!samples) {
    DisposeHandle(wav);
    return 0;
  }
  std::memcpy(samples, *wav, static_cast<size_t>(length) * 2);
  DisposeHandle(wav);
  gBank.entries.push_back(StrokeSample{kind, min, max, length, samples});
  return 1;
}

int32_t CountStrokeBank() { return static_cast<int32_t>(gBank.entries.size()); }

// The address holds until the bank is next extended or freed, since the vector may move its
// entries.
const StrokeSample* GetStrokeBankEntry(int32_t index) {
  if (index < 0 || index >= CountStrokeBank()) return nullptr;
  return &gBank.entries[static_cast<size_t>(index)];
}

float GetStrokeBankRate() { return gBank.rate; }

int16_t LoadGolpeConfig(float rate) {
  // Samples already loaded were converted to the old rate. Freeing resets the bank's rate to 0, so
  // the new one is stored afterwards.
  if (rate != gBank.rate) FreeStrokeBank();
  gBank.rate = rate;
  Handle text = ReadWholeFileToHandle("golpe-config.txt");
  if (!text) return 0;
  ReadGolpeConfigText(text, rate);
  DisposeHandle(text);
  return 1;
}

// The keyword reader has one current text: the previous one is kept and put back at the end, so a
// caller in the middle of its own text can go on.
void ReadGolpeConfigText(Handle text, float rate) {
  Handle previous = BeginKeywordHandle(text);
  char token[256];
  Definition def{};
  bool inDefinition = false;
  while (SkipToKeyword("Begin", nullptr)) {
    for (;;) {
      if (!ReadToken(token, sizeof token - 1) || !token[0]) break;
      if (std::strcmp(token, "End") == 0) break;
      if (std::strcmp(token, "{") == 0) {
        // Starts from zeros, so a field left out does not inherit the definition before it.
        def = Definition{};
        inDefinition = true;
      } else if (!inDefinition) {
        continue;
      } else if (std::strcmp(token, "File") == 0) {
        ReadQuotedToken(def.file, sizeof def.file);
      } else if (std::strcmp(token, "Min") == 0 || std::strcmp(token, "Max") == 0) {
        // Decided before the next read, which overwrites the token with the number.
        const bool isMin = token[1] == 'i';
        int32_t v = 0;
        if (ReadToken(token, sizeof token - 1)) IsNumberToken(token, &v);
        (isMin ? def.min : def.max) = static_cast<int16_t>(v);
      } else if (std::strcmp(token, "Nail") == 0) {
        def.kind = kStrokeNail;
      } else if (std::strcmp(token, "Knock") == 0) {
        def.kind = kStrokeKnock;
      } else if (std::strcmp(token, "Thumb") == 0) {
        def.kind = kStrokeThumb;
      } else if (std::strcmp(token, "Palm") == 0) {
        def.kind = kStrokePalm;
      } else if (std::strcmp(token, "Wipe") == 0) {
        def.kind = kStrokeWipe;
      } else if (std::strcmp(token, "}") == 0) {
        // A definition without a file name or with a maximum of 0 or less is dropped. A file that
        // cannot be loaded adds no entry, and reading goes on.
        if (def.max > 0 && def.file[0]) AddStroke(def.file, def.kind, def.min, def.max, rate);
        inDefinition = false;
      }
    }
  }
  BeginKeywordHandle(previous);
}

namespace {

constexpr uint8_t kSomeKinds = 1;
constexpr uint8_t kEveryKind = 2;

// Any state but kSomeKinds means that all kinds are wanted. The mask has 32 bits, so a kind
// outside 0..31 cannot be named in it.
bool StrokeKindWanted(const InstrumentStrokes* strokes, int32_t kind) {
  if (strokes->someKinds != kSomeKinds) return true;
  return kind >= 0 && kind < 32 && ((strokes->wantedKinds >> kind) & 1U) != 0;
}

}  // namespace

void MarkStrokeKindWanted(InstrumentStrokes* strokes, int32_t kind) {
  if (strokes->someKinds == kEveryKind) return;
  // Records that the music plays no stroke: the mask is in force but empty. Kinds already marked
  // are kept.
  if (kind == kNoStrokeKind) {
    if (strokes->someKinds != kSomeKinds) {
      strokes->someKinds = kSomeKinds;
      strokes->wantedKinds = 0;
    }
    return;
  }
  // A kind that does not fit the mask switches to wanting all kinds, which later calls do not
  // undo.
  if (kind < 0 || kind >= 32) {
    strokes->someKinds = kEveryKind;
    return;
  }
  strokes->someKinds = kSomeKinds;
  strokes->wantedKinds |= uint32_t{1} << kind;
}

bool StrokesLackWantedKinds(const InstrumentStrokes* strokes) {
  if (!strokes->strokes) return false;  // the preparation makes them all at once
  if (strokes->someKinds != kSomeKinds) return strokes->builtKinds != 0xFFFFFFFFU;
  // Wanted bits 0110 against built bits 0010 leave 0100, so the copies have to be made again.
  return (strokes->wantedKinds & ~strokes->builtKinds) != 0;
}

void FreeInstrumentStrokes(InstrumentStrokes* strokes) {
  if (!strokes) return;
  if (strokes->strokes) {
    for (int16_t i = 0; i < strokes->strokeCount; ++i)
      if (strokes->strokes[i].samples) DisposePtrTagged(strokes->strokes[i].samples);
    DisposePtrTagged(strokes->strokes);
  }
  strokes->strokes = nullptr;
  strokes->strokeCount = 0;
  // The slots refer to the copies by index and must not outlive them. The wanted kinds stay, ready
  // for the next build.
  for (StrokeSlot& slot : strokes->strokeSlots) slot = StrokeSlot{};
}

void BuildInstrumentStrokes(InstrumentStrokes* strokes, const PhysicalBody* body) {
  // Also ends the strokes this instrument is playing, so building is not for the middle of a
  // render.
  FreeInstrumentStrokes(strokes);
  const auto count = static_cast<int16_t>(std::min<size_t>(gBank.entries.size(), 32767));
  if (count == 0) return;
  auto* copies = reinterpret_cast<StrokeSample*>(NewPtrClearTagged(count * int32_t{sizeof(StrokeSample)}, kCopiesTag));
  if (!copies) return;
  strokes->strokes = copies;
  strokes->strokeCount = count;

  // The body's curve over 513 bins of 0..22050 Hz, smoothed over five.
  float curve[513] = {};
  const uint32_t n = body && body->response ? body->responseSize : 0;
  for (uint32_t i = 1; i < 513 && n; ++i) curve[i] = body->response[std::min(n - 1, i * n / 513)];
  for (uint32_t i : {0u, 1u, 510u, 511u, 512u}) curve[i] = 0;
  // Works in place, so the two lower neighbours are already averaged when they are used; running
  // the loop the other way would give another curve.
  for (uint32_t i = 3; i <= 510; ++i) curve[i] = (curve[i - 2] + curve[i - 1] + curve[i] + curve[i + 1] + curve[i + 2]) / 5;
  float window[1024] = {};
  // A triangle of 256 samples around 512. Blocks are 128 apart, so neighbouring triangles add up
  // to 1: halfway, at 448 and 576, both are 0.5.
  for (int32_t i = 384; i < 640; ++i) window[i] = i <= 512 ? (i - 384) / 128.0f : (640 - i) / 128.0f;
  const double rate = gBank.rate > 0 ? gBank.rate : 44100.0;

  std::vector<float> frame(1024), magnitudes(513), phases(513);
  strokes->builtKinds = strokes->someKinds == kSomeKinds ? strokes->wantedKinds : 0xFFFFFFFFU;
  for (int16_t s = 0; s < count; ++s) {
    const StrokeSample& from = gBank.entries[static_cast<size_t>(s)];
    StrokeSample& to = copies[s];
    to = StrokeSample{from.kind, from.min, from.max, from.length, nullptr};
    // A kind the music does not play keeps no copy (and plays nothing).
    if (!StrokeKindWanted(strokes, from.kind)) continue;
    const int32_t len = from.length;
    int16_t* filtered = NewSamples(len, kFilteredTag);
    if (!filtered) {
      // A length that differs from the bank's makes PlayStroke refuse the entry; the index stays
      // in place so that later entries still line up.
      to.length = 0;
      continue;
    }
    to.samples = filtered;
    int32_t peak = 0;
    for (int32_t i = 0; i < len; ++i) peak = std::max(peak, std::abs(int32_t{from.samples[i]}));
    std::vector<float> acc(static_cast<size_t>(len), 0.0f);
    for (int32_t b = 0; 128 * b < len; ++b) {
      for (int32_t j = 0; j < 1024; ++j) {
        const int32_t at = 128 * b + j;
        frame[static_cast<size_t>(j)] = at < len ? from.samples[at] / 32768.0f : 0.0f;
      }
      if (!ComputeSpectrum(frame.data(), 10, kWindowNone, magnitudes.data(), phases.data())) break;
      for (int32_t i = 0; i < 513; ++i) {
        // The curve is laid out for 44100, so at other rates a bin is moved to the same frequency:
        // at 48000 bin 256 reads curve bin 278. Bins above the curve's range use its last one,
        // which is 0.
        const int32_t c = rate == 44100.0 ? i : std::min(512, static_cast<int32_t>(i * rate / 44100.0));
        magnitudes[static_cast<size_t>(i)] *= curve[c];
      }
      InverseSpectrum(magnitudes.data(), phases.data(), 10, frame.data());
      for (int32_t j = 0; j < 1024; ++j) {
        const int32_t at = 128 * b + j - 448;
        if (at >= 1 && at < len) acc[static_cast<size_t>(at)] += frame[static_cast<size_t>(j)] * window[j];
      }
    }
    float largest = 0;
    for (float v : acc) largest = std::max(largest, std::fabs(v));
    // A body that passes nothing leaves the copy silent.
    if (largest == 0) continue;
    // Brings the copy back to the peak of its source, so filtering changes the colour and not the
    // level: a peak of 16384 with a largest value of 0.25 gives scale 65534, and 0.25 lands on
    // 16384 again.
    const double scale = 32767.0 * (peak / 32768.0) / largest;
    for (int32_t i = 0; i < len; ++i) filtered[i] = SaturateToInt16(std::lround(acc[static_cast<size_t>(i)] * scale));
  }
}

// Overwrites the target without freeing it, so it must not own copies. Its slots start idle, and
// on failure it is left without strokes.
int16_t CopyInstrumentStrokes(const InstrumentStrokes* from, InstrumentStrokes* to) {
  *to = InstrumentStrokes{};
  to->someKinds = from->someKinds;
  to->wantedKinds = from->wantedKinds;
  to->builtKinds = from->builtKinds;
  if (!from->strokes || from->strokeCount <= 0) return 1;
  auto* copies =
      reinterpret_cast<StrokeSample*>(NewPtrClearTagged(from->strokeCount * int32_t{sizeof(StrokeSample)}, kCopiesTag));
  if (!copies) return 0;
  to->strokes = copies;
  to->strokeCount = from->strokeCount;
  for (int16_t i = 0; i < from->strokeCount; ++i) {
    copies[i] = from->strokes[i];
    // The struct copy brought the source's pointer along. Clearing it first keeps the clean-up
    // below from freeing samples that belong to the source.
    copies[i].samples = nullptr;
    if (!from->strokes[i].samples) continue;
    copies[i].samples = NewSamples(from->strokes[i].length, kFilteredTag);
    if (!copies[i].samples) {
      FreeInstrumentStrokes(to);
      return 0;
    }
    std::memcpy(copies[i].samples, from->strokes[i].samples, static_cast<size_t>(from->strokes[i].length) * 2);
  }
  return 1;
}

int16_t PlayStroke(InstrumentStrokes* strokes, int32_t kind, float level) {
  StrokeSlot* slot = nullptr;
  for (StrokeSlot& s : strokes->strokeSlots) {
    if (s.state == 0) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    // The most advanced stroke (the loudest at equal progress) is cut off.
    double best = -1e30;
    for (StrokeSlot& s : strokes->strokeSlots) {
      // Progress counts in tenths from 0 to 10 and the level is added to it: a stroke half played
      // at 0.8 scores 5.8 and goes before one at 0.5 with 5.5.
      const double progress = s.length ? static_cast<int32_t>(10.0 * s.position / s.length) : 10;
      if (progress + s.volume > best) {
        best = progress + s.volume;
        slot = &s;
      }
    }
  }
  slot->state = 1;
  // The bank and the copies are made together; a bank reloaded since the
  // copies were built is not used.
  const int32_t entries = std::min<int32_t>(strokes->strokes ? strokes->strokeCount : 0, CountStrokeBank());
  for (int32_t i = 0; i < entries; ++i) {
    const StrokeSample& bank = gBank.entries[static_cast<size_t>(i)];
    const StrokeSample& copy = strokes->strokes[i];
    // The first entry of the kind whose range holds the level, both ends included, is the one
    // used.
    if (bank.kind != kind || level < bank.min || level > bank.max) continue;
    if (copy.length != bank.length || !copy.samples || bank.length <= 0) break;
    slot->strokeIndex = static_cast<int16_t>(i);
    slot->position = 0;
    slot->samples = bank.samples;
    slot->length = static_cast<uint32_t>(bank.length);
    slot->volume = level;
    // Set last, because state 2 is what lets StepStrokeSlots read the other fields.
    slot->state = 2;
    return 2;
  }
  // No usable entry. If the slot was taken from a sounding stroke, that stroke is cut off all the
  // same.
  slot->state = 0;
  return 0;
}

bool AnyStrokePlaying(const InstrumentStrokes* strokes) {
  for (const StrokeSlot& slot : strokes->strokeSlots)
    if (slot.state == 2) return true;
  return false;
}

// Advances each playing slot by one sample and adds to the two sums, which the caller must have
// set.
void StepStrokeSlots(InstrumentStrokes* strokes, float* dry, float* wet) {
  for (StrokeSlot& slot : strokes->strokeSlots) {
    if (slot.state != 2) continue;
    if (slot.position >= slot.length || slot.strokeIndex < 0 || slot.strokeIndex >= strokes->strokeCount) {
      slot.state = 0;
      continue;
    }
    const float a = slot.samples[slot.position];
    const float b = strokes->strokes[slot.strokeIndex].samples[slot.position];
    // Both samples are read before the position moves, so the last one is still heard and the slot
    // becomes free in the same step.
    if (++slot.position >= slot.length) slot.state = 0;
    const float v = slot.volume;
    *dry += v * v * v * a / 32768.0f;
    // The dry part follows the cube of the level and the wet part its power of 1.5, so soft
    // strokes sound more of the body: level 0.5 gives 0.125 dry and about 0.354 wet. The test
    // keeps a negative level from the square root.
    if (v > 0) *wet += v * std::sqrt(v) * b / 32768.0f;
  }
}
