// cavelo-render FILE -o OUT.wav [--rate HZ] [--bits 8|16|24|32] [--quality 0|1|2]
// [--voices N] [--base FOLDER | --sine] [--dry]: reads one document with the reader
// its contents call for and renders its current score through the
// synthesizer into a WAV file, through the same render path as the audio
// device, as fast as the machine can, until the sound after the score's end
// has died away. Instruments play the sound base of the application folder
// (the program's own, else the build's staged one), or of --base FOLDER (the
// folder holding "Velk.sdb"); with --sine those that carry no samples of
// their own play a built-in sine tone. --dry turns the effects switch and
// the master stage's widening off (no reverb, equalizer, widening or
// limiter; the master volume stays): the instruments' own sounds, to check
// them. The file appears only when it is
// complete. Exit status 0 when the file was written; nothing is printed then.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/document_readers.h"
#include "common/playback_wiring.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "platform/platform_audio.h"
#include "playback/digital_device.h"
#include "playback/digital_output.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "synth/base_instrument_sounds.h"
#include "synth/instrument_sounds.h"
#include "synth/master_effects.h"
#include "synth/sound_base.h"
#include "synth/sample_block.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cavelo-render FILE -o OUT.wav [--rate HZ] [--bits 8|16|24|32] [--quality 0|1|2] [--voices N]\n"
               "                    [--base FOLDER | --sine] [--dry]\n");
  return 2;
}

// A looped sine of exactly 100 frames a period: 440 Hz at 44000 Hz, key 69.
Handle SineTone() {
  Handle block = NewSampleBlock(44000, 16, RateCodeFromHz(44000));
  if (!block) return nullptr;
  auto* data = static_cast<int16_t*>(SampleBlockData(block));
  for (int i = 0; i <= 44000; ++i) data[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * i / 100.0)));
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->rootKey = 69;
  h->highestKey = 127;
  h->loopStart = 100;
  h->loopEnd = 44000;
  return block;
}

void GiveToneToInstruments(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
    InstrumentRecord* r = GetScoreInstrument(score, i);
    if (!r || r->deviceKind == MakeTag("vtls")) continue;
    r->deviceKind = MakeTag("exmo");
    InstrumentSounds* s = GetInstrumentSounds(r, true);
    if (!s || s->OwnSamples || s->SourceSamples[0]) continue;
    s->OwnSamples = 1;
    s->SourceSamples[0] = SineTone();
    s->Template.Zones[0].AttackRate = 2000;
    s->Template.Zones[0].DecayRate = 20;
    s->Template.Zones[0].ReleaseRate = 500;
  }
}

// The application folder: the program's own (or CAVELO_APP_DIR's) when it
// holds a sound base, else the one the build staged. Every layer then looks
// there, so the data it holds (fonts too) is found and not reported missing.
std::string FindApplicationFolder() {
  const std::string own = GetApplicationFolderPath();
  std::error_code error;
  if (!own.empty() && std::filesystem::exists(own + "ZAZurod/Velk.sdb", error)) return own;
  return std::string(CAVELO_STAGED_APP_DIR) + "/";
}

// Slots rendered after the score's end until the sound has died away:
// below -90 dBFS, at most a minute.
constexpr double kTailFloor = 3.1622776601683794e-05;
constexpr int32_t kTailSeconds = 60;

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  const char* base = nullptr;
  bool sine = false;
  bool dry = false;
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  // Every voice the synthesizer can have: a dense score never drops notes.
  config.VoiceCount = 2048;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "-o") == 0 && more) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--rate") == 0 && more) {
      const int rate = std::atoi(argv[++i]);
      if (rate < 8000 || rate > 192000) return Usage();
      SetDigitalOutputSampleRateHz(rate);
    } else if (std::strcmp(argv[i], "--bits") == 0 && more) {
      const int bits = std::atoi(argv[++i]);
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Usage();
      config.BitsPerSample = static_cast<int16_t>(bits);
    } else if (std::strcmp(argv[i], "--quality") == 0 && more) {
      const int q = std::atoi(argv[++i]);
      if (q < 0 || q > 2) return Usage();
      config.Quality = static_cast<uint32_t>(q);
    } else if (std::strcmp(argv[i], "--voices") == 0 && more) {
      const int n = std::atoi(argv[++i]);
      if (n < 1 || n > 2048) return Usage();
      config.VoiceCount = static_cast<int16_t>(n);
    } else if (std::strcmp(argv[i], "--base") == 0 && more) {
      base = argv[++i];
    } else if (std::strcmp(argv[i], "--sine") == 0) {
      sine = true;
    } else if (std::strcmp(argv[i], "--dry") == 0) {
      dry = true;
      config.EffectsOn = 0;
    } else if (!file) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (!file || !out || (sine && base)) return Usage();
  const std::string app = FindApplicationFolder();
  setenv("CAVELO_APP_DIR", app.c_str(), 1);
  const std::string appBase = app + "ZAZurod";
  if (!sine && !base) base = appBase.c_str();
  // Installed before the read: a native score gets its courtesy dynamics as it is read.
  tools::InstallToolPlaybackHost();
  InstallPlaybackLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  tools::LoadForSoundOnly() = true;
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file, &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure("cavelo-render", result, error);
  InstallDigitalPlaybackDevice();
  if (const MasterEffectSettings* master = GetMasterEffectSettings(); master && dry) {
    MasterEffectSettings plain = *master;
    plain.wideningOn = 0;
    SetMasterEffectSettings(&plain);
  }
  std::string cacheFolder;
  if (base) {
    char pattern[] = "/tmp/cavelo-render-XXXXXX";
    if (mkdtemp(pattern)) cacheFolder = pattern;
    SetSoundBaseFolders("", base, cacheFolder);
    if (!DetectSoundBase()) {
      std::fprintf(stderr, "cavelo-render: %s: %s\n", base, SoundBaseMissingMessage());
      if (!cacheFolder.empty()) std::filesystem::remove_all(cacheFolder);
      return 1;
    }
    InstallSoundBaseLoader();
  }
  ScoreHandle score = document.currentScore;
  bool written = false;
  // Written beside the output and renamed when complete: a killed render
  // leaves no file that looks finished.
  const std::string partial = std::string(out) + ".partial-" + std::to_string(getpid());
  if (score) {
    PrepareInstrumentsForPlay(score);
    if (sine) GiveToneToInstruments(score);
    SetOfflineAudioSink(partial.c_str());
    if (StartPlayback(score, 1)) {
      ResumeDigitalOutput();
      const int64_t slot = RenderSideConfig().SlotBytes;
      bool ok = slot > 0;
      // At most an hour of sound, then the tail and the ring's delay.
      const int64_t limit = 3600ll * DecodeSampleRate(RenderSideConfig().RateCode) / RenderSideConfig().SlotFrames;
      for (int64_t n = 0; ok && n < limit && !IsPlayEndReached(); ++n) ok = PumpOfflineAudio(slot) == slot;
      // The ring's delay, then the tail until a whole slot is below the floor.
      const int64_t tail = int64_t{kTailSeconds} * DecodeSampleRate(RenderSideConfig().RateCode) /
                           std::max<int64_t>(RenderSideConfig().SlotFrames, 1);
      for (int32_t n = 0; ok && n < RenderSideConfig().RingSlotCount; ++n) ok = PumpOfflineAudio(slot) == slot;
      for (int64_t n = 0; ok && n < tail; ++n) {
        ok = PumpOfflineAudio(slot) == slot;
        if (GetOfflineAudioPeak() < kTailFloor) break;
      }
      StopPlayback(1);
      written = ok;
    }
    SetOfflineAudioSink(nullptr);
    // Stopping closed the output and with it the file; closing again is a no-op.
    CloseOfflineAudioSink();
    std::error_code renamed;
    if (written) std::filesystem::rename(partial, out, renamed);
    if (renamed) {
      std::fprintf(stderr, "cavelo-render: %s: %s\n", out, renamed.message().c_str());
      written = false;
    }
    std::error_code ignored;
    if (!written) std::filesystem::remove(partial, ignored);
  }
  DisposeDocumentContents(&document);
  if (!cacheFolder.empty()) {
    ResetSoundBase();
    std::filesystem::remove_all(cacheFolder);
  }
  if (!written) {
    std::fprintf(stderr, "cavelo-render: %s: the score could not be rendered\n", error.c_str());
    return 1;
  }
  return 0;
}
