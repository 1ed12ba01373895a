// Stored sample blocks as a sound base or a score file hands them over: the
// bytes are a block (header, samples, guard). Each is checked, converted to
// the widths and rates voices ask for, and, when usable, played by a voice
// through a few chunks, so a damaged header can never make the resampler
// read outside the block.
#include <cstring>

#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_channels.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/voices/voices.h"

namespace {

void Play(Handle block) {
  static bool open = [] {
    DigitalOutputConfig config;
    OpenEffectChannels(nullptr, &config);
    return AllocateVoiceTable(4);
  }();
  if (!open) return;
  InstrumentRecord instrument{};
  instrument.used = 1;
  InstrumentSounds* sounds = GetInstrumentSounds(&instrument, true);
  if (!sounds) return;
  sounds->Template.Zones[0].AttackOffset = SampleBlockHeaderOf(block)->loopStart;
  SynthVoice* v = AllocateVoice(&instrument);
  if (v) {
    StartVoice(v, 0, 0, &instrument, block, 256, nullptr, 30 + SampleBlockHeaderOf(block)->rootKey % 90, 100, 400, 0, 0,
               VoiceNote{});
    uint8_t out[880];
    for (int i = 0; i < 8; ++i) MixEffectChannels(nullptr, out, sizeof out);
    v->State = kVoiceFree;
  }
  FreeInstrumentSampleSlots(&instrument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Handle block = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!block) return 0;
  if (size) std::memcpy(*block, data, size);
  const bool usable = IsUsableSampleBlock(block) != 0;
  if (SampleBlockHeaderOf(block)) {
    const uint32_t own = SampleBlockHeaderOf(block)->sampleRate;
    for (uint32_t rate : {own, RateCodeFromHz(22050), RateCodeFromHz(96000)}) {
      for (int bits : {8, 16}) {
        Handle converted = CvtBuffDugit(block, bits, rate, 0);
        if (converted && bits == 16 && IsUsableSampleBlock(converted)) Play(converted);
        DisposeHandle(converted);
      }
    }
  }
  if (usable && SampleBlockHeaderOf(block)->sampleBits == 16) Play(block);
  DisposeHandle(block);
  return 0;
}
