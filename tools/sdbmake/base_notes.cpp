// cavelo-basenotes BASEFOLDER OUT.wav CODE:KEY...: opens the sound base in
// BASEFOLDER (the folder holding "Velk.sdb"), plays each note at velocity
// 127 through the voices and the chunk mixer, one every 330 chunks, held
// 200 chunks, and writes the 16-bit stereo output at 44100 Hz. For
// side-by-side measurements against other synthesizers (bench/).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/wav_header.h"
#include "score/instrument_table.h"
#include "synth/base_instrument_sounds.h"
#include "synth/chunk_render.h"
#include "synth/effect_channels.h"
#include "synth/instrument_sounds.h"
#include "synth/sample_block.h"
#include "synth/sound_base.h"
#include "synth/voices.h"
#include "tool_io.h"

namespace {

constexpr int kSpacing = 330, kHeld = 200;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: cavelo-basenotes BASEFOLDER OUT.wav CODE:KEY...\n");
    return 2;
  }
  char cache[] = "/tmp/cavelo-notes-XXXXXX";
  if (!mkdtemp(cache)) return 1;
  SetSoundBaseFolders("", argv[1], cache);
  if (!DetectSoundBase()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], SoundBaseMissingMessage());
    rmdir(cache);
    return 1;
  }
  DigitalOutputConfig config;
  config.BitsPerSample = 16;
  config.Quality = 1;
  config.ChannelCode = 1;
  config.SpeakerMask = GetSpeakerMaskForChannels(1);
  if (OpenEffectChannels(nullptr, &config) != 1 || !AllocateVoiceTable(32)) return 1;
  std::string pcm;
  std::vector<uint8_t> bytes(880);
  for (int n = 3; n < argc; ++n) {
    int code = 0, key = 0;
    if (std::sscanf(argv[n], "%d:%d", &code, &key) != 2) return 2;
    InstrumentRecord record{};
    record.used = 1;
    record.volume = 127;
    record.deviceKind = MakeTag("obsn");
    record.programCode = code;
    SynthVoice* voice = nullptr;
    if (LoadInstrumentSounds(&record)) {
      InstrumentSounds* s = GetInstrumentSounds(&record, false);
      for (int i = 0; i < kSampleSlotCount; ++i)
        if (s->SourceSamples[i])
          s->Samples[i] = CvtBuffDugit(s->SourceSamples[i], 16, SampleBlockHeaderOf(s->SourceSamples[i])->sampleRate, 0);
      s->SoundsLoaded = 1;
      if (s->Template.FixedKey > 0 && code >= 20000) key = s->Template.FixedKey;
      for (int i = 0; i < kSampleSlotCount && s->Samples[i]; ++i) {
        const int8_t highest = SampleBlockHeaderOf(s->Samples[i])->highestKey;
        if (highest > 0 && highest < key) continue;
        if ((voice = AllocateVoice(&record)))
          StartVoice(voice, 0, 0, &record, s->Samples[i], 256, nullptr, key, 127, kHeld * 5, i, 0, VoiceNote{});
        break;
      }
    } else {
      std::fprintf(stderr, "code %d: not in the base\n", code);
    }
    for (int c = 0; c < kSpacing; ++c) {
      if (c == kHeld && voice) ReleaseVoice(voice);
      MixEffectChannels(nullptr, bytes.data(), 880);
      pcm.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Voices hold the record's samples: silence them before it goes.
    for (int32_t i = 0; i < GetVoiceTableCount(); ++i) GetVoiceTable()[i] = SynthVoice{};
    FreeInstrumentSampleSlots(&record);
  }
  const std::vector<uint8_t> header = BuildWavHeader(44100, 16, 2, 3, static_cast<int64_t>(pcm.size()));
  std::string wav(header.begin(), header.end());
  wav += pcm;
  const bool ok = WriteFileBytes(argv[2], wav);
  CloseEffectChannels();
  FreeVoiceTable();
  FreePitchIncrementTable();
  std::remove((std::string(cache) + "/Velk-FileCache.dat").c_str());
  rmdir(cache);
  return ok ? 0 : 1;
}
