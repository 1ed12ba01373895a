/*
 * Converts sampled sounds between widths, rates and stored forms, so that a caller gets a plain
 * copy it can play. CvtBuffDugit drives the work in a fixed order: undo any compaction, widen to
 * 16 bits if the rate must change, resample, go to the wanted width, then adjust the loop. Each
 * stage returns a new handle and leaves its input alone, and the driver disposes of the
 * intermediates. MakePlain16InPlace is the exception that rewrites the block it is given. The one
 * piece of shared state is the installed decompactor, which is tried before the built-in decoding
 * of stored forms.
 */
#include "synth/samples/sample_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "synth/samples/sample_compaction.h"

namespace {

constexpr FourCharTag kTagPlain = MakeTag("dgit");
constexpr FourCharTag kTagConverted = MakeTag("T008");

// Every width other than 8 counts as two bytes, so the width has to be checked elsewhere.
int32_t BytesPerSample(int32_t bits) { return bits == 8 ? 1 : 2; }

// Samples the data of a plain block really holds: the frame count, never
// more than the handle carries.
int32_t HeldFrames(Handle block) {
  const SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr) return 0;
  const int32_t held = SampleBlockDataBytes(block) / BytesPerSample(h->sampleBits);
  const uint32_t frames = h->frameCount;  // packed: no reference to the field
  return static_cast<int32_t>(std::min(frames, static_cast<uint32_t>(held)));
}

// The header is copied whole, so rate, keys and loop words carry over from the source; only
// compaction, width and frame count are set afresh. The data and guard are left zeroed for the
// caller to fill.
Handle NewBlockLike(const SampleBlock& from, int32_t frames, int32_t bits, FourCharTag tag) {
  // Computed in 64 bits: 0x7FFFFFFF frames of 16 bits would overflow an int32_t before the size
  // test could refuse them.
  const int64_t dataBytes = static_cast<int64_t>(frames) * BytesPerSample(bits);
  if (frames < 0 || dataBytes + kSampleBlockExtra > INT32_MAX) return nullptr;
  Handle block = NewHandleClearTagged(static_cast<int32_t>(dataBytes) + kSampleBlockExtra, tag);
  if (block == nullptr) return nullptr;
  SampleBlock* h = SampleBlockHeaderOf(block);
  *h = from;
  h->compaction = 0;
  h->sampleBits = static_cast<uint16_t>(bits);
  h->frameCount = static_cast<uint32_t>(frames);
  return block;
}

// The guard repeats the last sample so interpolation at the end stays flat.
void WriteGuard(Handle block) {
  SampleBlock* h = SampleBlockHeaderOf(block);
  const int32_t frames = static_cast<int32_t>(h->frameCount);
  uint8_t* data = static_cast<uint8_t*>(SampleBlockData(block));
  if (h->sampleBits == 16) {
    int16_t last = 0;
    if (frames > 0) std::memcpy(&last, data + 2 * (frames - 1), 2);
    std::memcpy(data + 2 * frames, &last, 2);
  } else {
    // 8-bit data is unsigned, so silence for an empty block is 0x80. Two guard bytes take the same
    // room as one 16-bit guard sample, which keeps the handle 24 bytes longer than the data at
    // both widths.
    const uint8_t last = frames > 0 ? data[frames - 1] : 0x80;
    data[frames] = last;
    data[frames + 1] = last;
  }
}

}  // namespace

// 61440 is 0xF000, the first rate whose shifted form would run into the range of the direct codes.
// So 48000 Hz gives 0xBB800000 and 96000 Hz gives 0xF0017700. Zero or negative rates give code 0.
uint32_t RateCodeFromHz(int32_t hz) {
  if (hz <= 0) return 0;
  if (hz < 61440) return static_cast<uint32_t>(hz) << 16;
  return 0xF0000000u + static_cast<uint32_t>(hz);
}

// Adding 0x8000 rounds the 16.16 form: 0x56EE8BA3 becomes 22255, not 22254. The sum cannot
// overflow, because codes from 0xF0000000 up have already returned.
int32_t RateCodeToHz(uint32_t code) {
  if (code >= 0xF0000000u) return static_cast<int32_t>(code - 0xF0000000u);
  return static_cast<int32_t>((code + 0x8000u) >> 16);
}

SampleBlock* SampleBlockHeaderOf(Handle block) {
  if (block == nullptr || *block == nullptr || GetHandleSize(block) < kSampleBlockHeaderSize) return nullptr;
  return reinterpret_cast<SampleBlock*>(*block);
}

void* SampleBlockData(Handle block) {
  if (SampleBlockHeaderOf(block) == nullptr) return nullptr;
  return *block + kSampleBlockHeaderSize;
}

int32_t SampleBlockDataBytes(Handle block) {
  if (SampleBlockHeaderOf(block) == nullptr) return 0;
  // A handle of 22 or 23 bytes has a header but no full guard, and the subtraction alone would go
  // negative.
  return std::max(0, GetHandleSize(block) - kSampleBlockExtra);
}

Handle NewSampleBlock(int32_t frameCount, int32_t bits, uint32_t rateCode) {
  if (bits != 8 && bits != 16) return nullptr;
  SampleBlock header{};
  header.sampleRate = rateCode;
  header.rootKey = 60;
  header.highestKey = 127;
  Handle block = NewBlockLike(header, frameCount, bits, kTagPlain);
  if (block == nullptr) return nullptr;
  // The cleared bytes would be the lowest level in unsigned 8-bit data, so they are set to the
  // midpoint, the two guard bytes included.
  if (bits == 8) std::memset(SampleBlockData(block), 0x80, static_cast<size_t>(frameCount) + 2);
  return block;
}

int16_t IsUsableSampleBlock(Handle block) {
  const SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr || h->compaction != 0 || (h->sampleBits != 8 && h->sampleBits != 16)) return 0;
  // HeldFrames caps the count at what the handle carries, so a difference here means the header
  // claims more samples than are present.
  if (h->frameCount == 0 || HeldFrames(block) != static_cast<int32_t>(h->frameCount)) return 0;
  // Whether a loop exists is decided on the whole words, its bounds on the low 24 bits. A start of
  // 0x00000064 with an end of 0x80000064 therefore counts as a loop, but one of zero length, and
  // is refused.
  if (h->loopEnd > h->loopStart) {
    const uint32_t start = h->loopStart & kSampleIndexMask;
    const uint32_t end = h->loopEnd & kSampleIndexMask;
    if (end <= start || end > h->frameCount) return 0;
  }
  return 1;
}

// With 1000 frames a loop of 200 to 1000 becomes 199 to 999, and a second call then changes
// nothing. Each index is lowered only when its low 24 bits are not zero, so the subtraction cannot
// borrow from the top byte; a loop starting at 0 becomes one sample shorter instead of moving.
void AdjustSampleLoop(Handle block) {
  SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr) return;
  if (h->loopEnd > h->loopStart && (h->loopEnd & kSampleIndexMask) >= h->frameCount) {
    if ((h->loopEnd & kSampleIndexMask) != 0) h->loopEnd -= 1;
    if ((h->loopStart & kSampleIndexMask) > 0) h->loopStart -= 1;
  }
}

// Reads the data as plain whatever the compaction field says, and marks the result plain, so a
// compacted block must be undone first.
Handle ChangeSampleBits(Handle block, int32_t bits) {
  const SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr || (bits != 8 && bits != 16) || (h->sampleBits != 8 && h->sampleBits != 16)) {
    Collapse("BIG_BAD_ERROR %s %d", "SCvtdgit", 1);
    return nullptr;
  }
  const int32_t frames = HeldFrames(block);
  const SampleBlock header = *h;
  Handle out = NewBlockLike(header, frames, bits, kTagConverted);
  if (out == nullptr) return nullptr;
  const uint8_t* src = static_cast<const uint8_t*>(SampleBlockData(block));
  uint8_t* dst = static_cast<uint8_t*>(SampleBlockData(out));
  for (int32_t i = 0; i < frames; ++i) {
    if (header.sampleBits == 16 && bits == 8) {
      int16_t s;
      std::memcpy(&s, src + 2 * i, 2);
      // The sum wraps to a byte: 0 gives 0x80, 32767 gives 0xFF, and -256 (0xFF00) gives 0xFF +
      // 128, which is kept as 0x7F.
      dst[i] = static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) + 128);
    } else if (header.sampleBits == 8 && bits == 16) {
      const auto s = static_cast<int16_t>(static_cast<uint16_t>((src[i] ^ 0x80) << 8));
      std::memcpy(dst + 2 * i, &s, 2);
    } else {
      std::memcpy(dst + BytesPerSample(bits) * i, src + BytesPerSample(bits) * i, static_cast<size_t>(BytesPerSample(bits)));
    }
  }
  WriteGuard(out);
  return out;
}

Handle ResampleSample16(Handle block, uint32_t rateCode) {
  const SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr || h->sampleBits != 16) {
    Collapse("BIG_BAD_ERROR %s %d", "SCvtdgit", 2);
    return nullptr;
  }
  const int64_t oldHz = RateCodeToHz(h->sampleRate);
  const int64_t newHz = RateCodeToHz(rateCode);
  if (oldHz <= 0 || newHz <= 0) return nullptr;
  // Source samples advanced per output sample, in 1/256. 44100 to 22050 Hz gives 512, so 1000
  // frames become 500; 48000 to 44100 Hz gives 278 after truncation, so 1000 frames become 920.
  const int64_t step = (oldHz * 256) / newHz;
  if (step <= 0) return nullptr;  // more than 256 times up: no sound rate asks it
  const int32_t count = HeldFrames(block);
  const int64_t newCount = (static_cast<int64_t>(count) * 256) / step;
  if (newCount > (INT32_MAX - kSampleBlockExtra) / 2) return nullptr;
  SampleBlock header = *h;
  header.sampleRate = rateCode;
  Handle out = NewBlockLike(header, static_cast<int32_t>(newCount), 16, kTagConverted);
  if (out == nullptr) return nullptr;
  const auto* src = static_cast<const uint8_t*>(SampleBlockData(block));
  auto* dst = static_cast<uint8_t*>(SampleBlockData(out));
  auto at = [&](int64_t i) -> int32_t {
    int16_t s = 0;
    // Indexes past the end read the last sample, because the interpolation below asks for k + 1
    // even when k is already the last.
    if (count > 0) std::memcpy(&s, src + 2 * std::min<int64_t>(i, count - 1), 2);
    return s;
  };
  for (int64_t i = 0; i < newCount; ++i) {
    // With a step of 278, output sample 1 lies at 278/256: k is 1 and f is 22, so sample 2 weighs
    // 22 and sample 1 weighs 234.
    const int64_t p = i * step;
    const int64_t k = p >> 8;
    const int32_t f = static_cast<int32_t>(p & 255);
    const int32_t s = (at(k + 1) * f + at(k) * (256 - f)) >> 8;
    const auto v = static_cast<int16_t>(s);
    std::memcpy(dst + 2 * i, &v, 2);
  }
  SampleBlock* oh = SampleBlockHeaderOf(out);
  // Without a loop the words copied from the source header stay as they are.
  if (header.loopEnd > header.loopStart) {
    const int64_t start = header.loopStart & kSampleIndexMask;
    const int64_t end = header.loopEnd & kSampleIndexMask;
    const int64_t newEnd = (end * 256) / step;
    // The start is counted back from the new end, so the length is scaled once rather than being
    // the difference of two rounded ends. With a step of 278, a loop of 200 to 1000 ends at 920,
    // has length 736 and starts at 184.
    const int64_t newStart = std::max<int64_t>(0, newEnd - ((end - start) * 256) / step);
    // Only the low byte is kept; a long loop taken up in rate (or a masked
    // end before its start) goes past 32 bits, where it wraps as integers do.
    const float scaled = static_cast<float>(newHz) * static_cast<float>((end - start) * 256) / static_cast<float>(oldHz);
    // Loop length at the new rate in 1/256 sample. A loop of 301 samples taken from 44100 to 22050
    // Hz gives 38528, that is 150.5 samples, whose low byte 128 goes into the top of loopEnd.
    const auto fraction = scaled >= 0 && scaled < 4294967296.0f
                              ? static_cast<uint32_t>(scaled)
                              : static_cast<uint32_t>(static_cast<int64_t>(std::fmod(scaled, 256.0f)));
    oh->loopStart = static_cast<uint32_t>(newStart) & kSampleIndexMask;
    oh->loopEnd = (static_cast<uint32_t>(newEnd) & kSampleIndexMask) | ((fraction & 0xFF) << 24);
  }
  WriteGuard(out);
  return out;
}

namespace {
SampleDecompactor gDecompactor = nullptr;
}  // namespace

void SetSampleDecompactor(SampleDecompactor decompactor) { gDecompactor = decompactor; }

Handle UndoSampleCompaction(Handle block) {
  const SampleBlock* h = SampleBlockHeaderOf(block);
  // Tests for the swap bit alone; combined with another form, or on data that is not 16-bit, the
  // block goes on to the decoders below.
  if (h != nullptr && h->compaction == kSampleCompactionSwapped && h->sampleBits == 16) {
    Handle copy = DuplicateHandle(block);
    if (copy == nullptr) {
      Collapse("Digital sound conversion : no more mem (6).");
      return nullptr;
    }
    SampleBlock* ch = SampleBlockHeaderOf(copy);
    auto* data = static_cast<uint8_t*>(SampleBlockData(copy));
    const int32_t frames = HeldFrames(copy);
    for (int32_t i = 0; i < frames; ++i) std::swap(data[2 * i], data[2 * i + 1]);
    ch->compaction = 0;
    return copy;
  }
  if (h != nullptr && gDecompactor != nullptr) {
    // A null from the installed decoder is not final: the built-in decoding still gets its turn.
    Handle plain = gDecompactor(block);
    if (plain != nullptr) return plain;
  }
  return UndoStoredCompaction(block);
}

bool MakePlain16InPlace(Handle block) {
  SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr || h->sampleBits != 16 || (h->compaction != 0 && h->compaction != kSampleCompactionSwapped)) return false;
  if (h->compaction == kSampleCompactionSwapped) {
    auto* data = static_cast<uint8_t*>(SampleBlockData(block));
    const int32_t frames = HeldFrames(block);
    for (int32_t i = 0; i < frames; ++i) std::swap(data[2 * i], data[2 * i + 1]);
    // Clearing the field keeps a second call from swapping the bytes back.
    h->compaction = 0;
  }
  AdjustSampleLoop(block);
  return true;
}

Handle CvtBuffDugit(Handle block, int32_t targetBits, uint32_t targetRate, int32_t targetCompaction) {
  (void)targetCompaction;  // every caller asks for plain data
  const SampleBlock* h = SampleBlockHeaderOf(block);
  if (h == nullptr) {
    Collapse("CvtBuffDugit: Sample NULL");
    return nullptr;
  }
  if (h->compaction == 0 && h->sampleRate == targetRate && h->sampleBits == targetBits) {
    Handle copy = DuplicateHandle(block);
    if (copy == nullptr) {
      Collapse("Digital sound conversion : no more mem (0).");
      return nullptr;
    }
    AdjustSampleLoop(copy);
    return copy;
  }
  // `work` is the intermediate owned here, and is null as long as `current` is still the caller's
  // block. Disposing of `work` and never of `current` is what protects the source.
  Handle work = nullptr;
  if (h->compaction != 0) {
    work = UndoSampleCompaction(block);
    if (work == nullptr) return nullptr;
  }
  Handle current = work != nullptr ? work : block;
  bool widthChanged = false;
  // Resampling exists only for 16-bit data, so 8-bit samples are widened first and narrowed again
  // afterwards if 8 bits were asked for.
  if (SampleBlockHeaderOf(current)->sampleRate != targetRate) {
    if (SampleBlockHeaderOf(current)->sampleBits != 16) {
      Handle wide = ChangeSampleBits(current, 16);
      if (wide == nullptr) {
        DisposeHandle(work);
        Collapse("Digital sound conversion : no more mem (1).");
        return nullptr;
      }
      DisposeHandle(work);
      work = current = wide;
      widthChanged = true;
    }
    Handle resampled = ResampleSample16(current, targetRate);
    DisposeHandle(work);
    work = current = resampled;
    if (resampled == nullptr) {
      Collapse(widthChanged ? "Digital sound conversion : no more mem (2)." : "Digital sound conversion : no more mem (3).");
      return nullptr;
    }
  }
  if (SampleBlockHeaderOf(current)->sampleBits != targetBits) {
    Handle narrowed = ChangeSampleBits(current, targetBits);
    DisposeHandle(work);
    work = current = narrowed;
    if (narrowed == nullptr) {
      Collapse("Digital sound conversion : no more mem (4).");
      return nullptr;
    }
  }
  if (work == nullptr) {
    work = DuplicateHandle(block);
    if (work == nullptr) {
      Collapse("Digital sound conversion : no more mem (0).");
      return nullptr;
    }
  }
  // Done last because resampling changes both the frame count and the loop: an end of 920 in 920
  // frames only now becomes 919.
  AdjustSampleLoop(work);
  return work;
}
