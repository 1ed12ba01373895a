// cavelo-render FILE -o OUT.wav [--rate HZ] [--bits 8|16|24|32] [--quality 0|1|2]
// [--voices N] [--base FOLDER | --sine] [--dry] [--no-reverb] [--no-widening] [--volume N] [--sampled]
// [--voice STAFF]:
// reads one document with the reader its contents call for and renders its current score through the
// synthesizer into a WAV file, through the same render path as the audio
// device, as fast as the machine can, until the sound after the score's end
// has died away. The guitars, basses and banjos the instrument table names
// play through the plucked-string model, as in the player (with --sampled
// through the sound base). Other instruments play the sound base of the application folder
// (the one the tool runs from, staged by the build or installed), or of --base FOLDER (the
// folder holding "Velk.sdb"); with --sine those that carry no samples of
// their own play a built-in sine tone. --dry turns the effects switch and
// the master stage's widening off (no reverb, equalizer, widening or
// limiter; the master volume stays): the instruments' own sounds, to check
// them. --no-reverb and --no-widening turn one master effect off and leave
// the rest, to hear what each adds. --volume N renders at the level the
// player gives a file it opened with its volume at N. The file appears only when it is
// complete. Exit status 0 when the file was written; nothing is printed then.
// Sound that does not fit a WAV file (4 GB of data), or a playback that runs
// on far past the score's length, is cut: the file holds what was rendered,
// a message says what was cut and why, and the exit status is 1.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/app_folder.h"
#include "common/document_readers.h"
#include "common/playback_wiring.h"
#include "common/plucked_model.h"
#include "common/staged_output.h"
#include "common/tool_cli.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/private_temp_folder.h"
#include "foundation/memory/memory.h"
#include "platform/platform_audio.h"
#include "platform/platform_speech.h"
#include "score/time/tempo_map.h"
#include "playback/devices/digital_device.h"
#include "playback/devices/digital_output.h"
#include "playback/play_order/play_order.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "playback/playback_preparation.h"
#include "playback/transport.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/effects/master_effects.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "voice/languages/singing_languages.h"
#include "voice/sung_staves.h"
#include "voice/sung_voices.h"
#include "voice/voice_init.h"
#include "synth/sounds/sound_base.h"
#include "synth/samples/sample_block.h"
#include "synth/tracks/track_playback.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-render", "FILE -o OUT.wav [OPTION...]",
    "Reads one score document and renders its current score through the synthesizer into a\n"
    "WAV file, through the same render path as the audio device, as fast as the machine can,\n"
    "until the sound after the score's end has died away. The guitars, basses and banjos that\n"
    "the instrument table (VtlSynth.cfg) names play through the plucked-string model, as in the\n"
    "player. Other instruments play the sound base of the application folder, or of --base\n"
    "FOLDER; with --sine, those that carry no samples of their own play a built-in sine tone.\n"
    "The file appears only when it is complete. Sound that does not fit a WAV file (4 GB of\n"
    "data), or a playback that runs on far past the score's length, is cut: the file holds what\n"
    "was rendered, a message says what was cut and why, and the exit status is 1.",
    "  -o OUT.wav         the WAV file to write (- for standard output)\n"
    "  --rate HZ          the output rate, 8000..192000\n"
    "  --tune N           the N-th tune of an ABC file (1 by default; 0 the whole file)\n"
    "  --bits N           bits per sample: 8, 16, 24 or 32\n"
    "  --quality N        the render quality, 0..2\n"
    "  --voices N         the number of voices, 1..2048 (2048 by default)\n"
    "  --base FOLDER      the sound base folder (the folder holding Velk.sdb)\n"
    "  --sine             a sine tone instead of the sound base\n"
    "  --dry              the effects and the master widening off: the instruments' own sounds\n"
    "  --no-reverb        the master reverb off (the other effects stay)\n"
    "  --no-widening      the master stereo widening off (the other effects stay)\n"
    "  --volume N         the player's volume, 0..200 (it starts at 64): the level the player\n"
    "                     plays a file opened at that volume (without it, the file's own level)\n"
    "  --sampled          plucked-string instruments play the sound base too, not the model\n"
    "  --voice-progress   print the sung voices' progress texts on standard error\n"
    "  --chant-tracks DIR also write each sung staff's track as DIR/chant-N.wav (N its staff)\n"
    "  --voice STAFF      only the singing voice's line of the staff STAFF (from 1), every choir\n"
    "                     voice of it, straight from its voice events (44100 Hz, 16 bits, mono);\n"
    "                     the other options do not apply\n"};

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

// The folder keeping a sound base's cache (its file list and catalogue)
// between runs, so a run reads the list instead of opening every file of
// the base: in the private temporary folder, one per base folder and per
// identity of its "Velk.sdb" (a rebuilt base is a new folder). Empty when
// it cannot be made.
std::string KeptCacheFolder(const std::string& base) {
  const std::string root = LocatePrivateTempFolder();
  struct stat st {};
  if (root.empty() || stat((base + "/Velk.sdb").c_str(), &st) != 0) return {};
  std::error_code error;
  const std::string path = std::filesystem::weakly_canonical(base, error).string();
  if (error) return {};
  uint64_t hash = 1469598103934665603ull;  // FNV-1a of the path
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  char name[96];
  std::snprintf(name, sizeof name, "/render-%016llx-%llx-%llx", static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<unsigned long long>(st.st_mtim.tv_nsec));
  const std::string folder = root + name;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Ours and no link, as its parent.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return folder;
}

// ---- Sung staves -----------------------------------------------------------------
// Every sung staff is computed and sung into its track as the player does;
// the tool renders faster than real time, so the lines are finished before
// the first slot is rendered rather than a step per slot.
bool gVoiceProgress = false;

void PrintVoiceProgress(const char* text) {
  if (gVoiceProgress) std::fprintf(stderr, "%s\n", text);
}

// Text staves speak through the desktop's speech engine.
bool SelectPhraseVoice(const char* language, int32_t) { return PlatformSelectSpeechVoice(language); }
int32_t SpeakPhrase(const char* text, int32_t, int32_t rate, int32_t, int16_t** samples) {
  std::vector<int16_t> spoken;
  if (!PlatformSpeakToSamples(text, rate, &spoken)) return 0;
  *samples = new int16_t[spoken.size()];
  std::copy(spoken.begin(), spoken.end(), *samples);
  return static_cast<int32_t>(spoken.size());
}

void InstallRenderSinging() {
  // The voice reads its fragments and presets from the application folder's
  // "Chorivox/" folders, as the player records them at start-up.
  const std::string app = tools::ApplicationFolder();
  if (!app.empty()) {
    RecordAppFolder(AppFolder::Voices, RegisterFolderPath(app + "Chorivox/Voices/"));
    RecordAppFolder(AppFolder::Languages, RegisterFolderPath(app + "Chorivox/Languages/"));
    RecordAppFolder(AppFolder::VoiceData, RegisterFolderPath(app + "Chorivox/Data/"));
  }
  // Started before the read, whatever the reader: a MusicXML or native
  // reader does not start the engine's layers, and a score read without the
  // voice gets no sung staff set up, so it would render its tracks silent.
  InitVoiceLayer();
  PlaybackHostProcs procs = PlaybackHost();
  procs.ComputeSungVoices = ComputeSungVoices;
  procs.InvalidateSungStaves = InvalidateSungStaves;
  procs.FreeSungVoices = FreeSungVoices;
  procs.IsSungStaff = IsSungStaff;
  procs.IsSingingEnabled = [] { return true; };
  UninstallPlaybackHostProcs();
  InstallPlaybackHostProcs(procs);
  // No mouse: nothing cuts the computation short.
  if (!SungVoiceHostTable().IsInstalled())
    SungVoiceHostTable().Install({.MouseButtonDown = [] { return false; },
                                  .DrawStatusText = PrintVoiceProgress,
                                  .SelectSpeechVoice = SelectPhraseVoice,
                                  .SetSpeechPitch = PlatformSetSpeechPitchSetting,
                                  .RenderSpeechToSamples = SpeakPhrase});
}

std::string gChantFolder;  // --chant-tracks: each sung staff's track as "chant-N.wav"

// A 44.1 kHz mono 16-bit WAV of the staff's track.
bool WriteChantTrack(StaffHandle staff, const std::string& path) {
  const int32_t id = (*staff)->audioTrack.trackStream;
  const int32_t n = GetFluxLength(id);
  if (id == 0 || n <= 0 || GetFluxBits(id) != 16) return false;
  std::vector<int16_t> samples(static_cast<size_t>(n));
  SeekFlux(id, 0);
  ReadFlux(samples.data(), n, id);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) { const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
  auto u16 = [&](uint16_t v) { const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
  const uint32_t bytes = static_cast<uint32_t>(n) * 2;
  std::fwrite("RIFF", 1, 4, f), u32(36 + bytes), std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
  std::fwrite("data", 1, 4, f), u32(bytes);
  for (int16_t v : samples) u16(static_cast<uint16_t>(v));
  return std::fclose(f) == 0;
}

bool FinishSungVoices(ScoreHandle score) {
  while (SynthesizeVoiceLines(false)) {
  }
  // The language each sung staff was given, so a check can tell a verse
  // sung with the wrong language's rules.
  for (int32_t i = 0; gVoiceProgress && i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !(*staff)->sungVoice || !(*staff)->audioTrack.trackStream) continue;
    const char* code = GetLanguageCodeAt(FindLanguageIndex((*staff)->voiceLanguage));
    std::fprintf(stderr, "staff %d sung in %s\n", i + 1, code ? code : "?");
  }
  if (gChantFolder.empty()) return true;
  bool ok = true;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (staff && (*staff)->sungVoice && (*staff)->audioTrack.trackStream)
      ok = WriteChantTrack(staff, gChantFolder + "/chant-" + std::to_string(i + 1) + ".wav") && ok;
  }
  return ok;
}

// Slots rendered after the score's end until the sound has died away:
// a whole slot's peak below -90 dBFS, at most a minute.
constexpr double kTailFloor = 3.1622776601683794e-05;
constexpr int32_t kTailSeconds = 60;
// The most sample data a WAV file's 32-bit sizes describe, its header's
// own bytes left out.
constexpr int64_t kMaxWavDataBytes = 0xFFFFFFFFll - 4096;

std::string HoursMinutesSeconds(double seconds) {
  const int64_t s = std::llround(std::max(seconds, 0.0));
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

// The longest audio track's seconds (0 without one).
double AudioFileSeconds(ScoreHandle score) {
  double seconds = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || (*staff)->kind != kAudioTrackStaff || GetAudioTrackSampleRate(staff) <= 0) continue;
    seconds = std::max(seconds, static_cast<double>(GetAudioTrackLength(staff)) / GetAudioTrackSampleRate(staff));
  }
  return seconds;
}

}  // namespace

int RenderVoiceStaff(const char* tool, const std::string& file, int32_t number, const std::string& out);

int main(int argc, char** argv) {
  std::string file, out, baseFolder, reason;
  int tune = 1;
  int rate = 0, bits = 0, quality = -1, voices = 0, volume = -1;
  bool sine = false, dry = false, sampled = false, noReverb = false, noWidening = false;
  int voiceStaff = 0;
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("-o", &out) || args.Int("--rate", 8000, 192000, &rate) || args.Int("--bits", 8, 32, &bits) ||
        args.Int("--quality", 0, 2, &quality) || args.Int("--voices", 1, 2048, &voices) ||
        args.Value("--base", &baseFolder) || args.Flag("--sine", &sine) || args.Flag("--dry", &dry) ||
        args.Flag("--no-reverb", &noReverb) || args.Flag("--no-widening", &noWidening) ||
        args.Int("--volume", 0, 200, &volume) ||
        args.Flag("--sampled", &sampled) || args.Flag("--voice-progress", &gVoiceProgress) ||
        args.Value("--chant-tracks", &gChantFolder) ||
        args.Int("--tune", 0, 32767, &tune) || args.Operand(&file))
      continue;
    if (args.Int("--voice", 1, 32767, &voiceStaff)) continue;
    args.Unknown();
  }
  if (bits && bits % 8 != 0) args.Fail("invalid value '%d' for --bits (8, 16, 24 or 32)", bits);
  args.Require(!file.empty(), "FILE");
  args.Require(!out.empty(), "-o OUT.wav");
  if (sine && !baseFolder.empty()) args.Fail("--sine and --base exclude each other");
  if (args.Stopped()) return args.ExitStatus();
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  if (voiceStaff > 0) return RenderVoiceStaff(kTool.name, file, voiceStaff, out);
  if (rate) SetDigitalOutputSampleRateHz(rate);
  if (bits) config.BitsPerSample = static_cast<int16_t>(bits);
  if (quality >= 0) config.Quality = static_cast<uint32_t>(quality);
  // Every voice the synthesizer can have by default: a dense score never drops notes.
  config.VoiceCount = static_cast<int16_t>(voices ? voices : 2048);
  if (dry) config.EffectsOn = 0;
  if (!sine && baseFolder.empty()) {
    std::string velk;
    if (!tools::FindApplicationItem("ZAZurod/Velk.sdb", &velk, &reason)) {
      std::fprintf(stderr, "%s: no sound base: %s (--sine renders without one)\n", kTool.name, reason.c_str());
      return tools::kExitFailure;
    }
    baseFolder = tools::ApplicationFolder() + "ZAZurod";
  }
  const char* base = baseFolder.empty() ? nullptr : baseFolder.c_str();
  // Installed before the read: a native score gets its courtesy dynamics as it is read.
  tools::InstallToolPlaybackHost();
  InstallPlaybackLayer();
  InstallRenderSinging();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file.c_str(), &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure(kTool.name, result, error);
  tools::StagedOutput wav;
  if (!wav.Open(out, &reason)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, out.c_str(), reason.c_str());
    DisposeDocumentContents(&document);
    return tools::kExitFailure;
  }
  InstallDigitalPlaybackDevice();
  if (const MasterEffectSettings* master = GetMasterEffectSettings();
      master && (dry || noReverb || noWidening || volume >= 0)) {
    MasterEffectSettings plain = *master;
    if (dry || noWidening) plain.wideningOn = 0;
    if (noReverb) plain.reverbOn = 0;
    // The player keeps its volume at the load as the file's own and scales
    // that by its volume again: at 64, 64 x 64 / 100.
    if (volume >= 0) plain.masterVolume = static_cast<int16_t>(std::clamp(volume * volume / 100, 0, 127));
    SetMasterEffectSettings(&plain);
  }
  std::string cacheFolder;  // a folder of this run only, removed at the end
  if (base) {
    std::string kept = KeptCacheFolder(base);
    if (kept.empty()) {
      char pattern[] = "/tmp/cavelo-render-XXXXXX";
      if (mkdtemp(pattern)) cacheFolder = pattern;
    }
    SetSoundBaseFolders("", base, kept.empty() ? cacheFolder : kept);
    if (!DetectSoundBase()) {
      std::fprintf(stderr, "cavelo-render: %s: %s\n", base, SoundBaseMissingMessage());
      DisposeDocumentContents(&document);
      if (!cacheFolder.empty()) std::filesystem::remove_all(cacheFolder);
      return 1;
    }
    InstallSoundBaseLoader();
  }
  ScoreHandle score = document.currentScore;
  bool written = false, cut = false;
  if (score) {
    PrepareInstrumentsForPlay(score);
    if (!sampled) tools::LoadTablePluckedInstruments(&document, tools::LastDocumentImported());
    if (sine) GiveToneToInstruments(score);
    SetOfflineAudioSinkDescriptor(wav.Descriptor());
    if (StartPlayback(score, 1)) {
      if (!FinishSungVoices(score))
        std::fprintf(stderr, "%s: cannot write the sung tracks into %s\n", kTool.name, gChantFolder.c_str());
      ResumeDigitalOutput();
      const int64_t slot = RenderSideConfig().SlotBytes;
      const int64_t rateHz = DecodeSampleRate(RenderSideConfig().RateCode);
      // Everything sounds the playback delay late (the longest lead of the
      // notes played before their beat). Only what a note sounding before
      // the first beat needs of it is music; the rest is a latency of the
      // live player, which the file leaves out as it leaves out the ring's.
      const int64_t late = int64_t{std::max(0, GetPlaybackDelay(score))} * 5 * rateHz / 1000;
      const double ahead = ComputePlaybackStartLead(score, GetPlaybackStartTick(score));
      SkipOfflineAudioFrames(std::max<int64_t>(
          0, late - static_cast<int64_t>(std::ceil(ahead * static_cast<double>(rateHz) / 1000.0))));
      const int64_t slotFrames = std::max<int64_t>(RenderSideConfig().SlotFrames, 1);
      bool ok = slot > 0;
      // Every slot is written whole until the WAV file is full.
      int64_t pumped = 0;
      bool full = false;
      // The tool's loop does the main loop's part: audio tracks read ahead before each slot.
      auto pump = [&](int64_t bytes) {
        if (pumped + bytes > kMaxWavDataBytes) {
          full = true;
          return false;
        }
        RefillAudioTrackBuffers();
        pumped += bytes;
        return PumpOfflineAudio(bytes) == bytes;
      };
      // The score to its end, whatever its length. A playback that does not
      // end is stopped at twice the score's length and ten minutes more.
      const double scoreSeconds = PositionToTime(score, GetPlayedLength(score), true) / 1000.0;
      const int64_t runaway = static_cast<int64_t>((2 * scoreSeconds + 600) * static_cast<double>(rateHz)) / slotFrames;
      // An audio file lasts as long as its samples, not its last bar.
      const double trackSeconds = AudioFileSeconds(score);
      const bool audioFile = tools::LastDocumentReader() && tools::LastDocumentReader()->format == DocumentFormat::kAudio;
      bool endless = false;
      if (audioFile) {
        // The ring's first slots reach the file ahead of the sound: the
        // frames to the track's last one, then the ring.
        const int64_t frameBytes = slot / slotFrames;
        int64_t left = std::llround(trackSeconds * static_cast<double>(rateHz)) * frameBytes +
                       int64_t{RenderSideConfig().RingSlotCount} * slot;
        for (; ok && left > 0; left -= slot) ok = pump(std::min(left, slot));
      } else {
        for (int64_t played = 0; ok && played < runaway && !IsPlayEndReached(); ++played) ok = pump(slot);
        endless = ok && !IsPlayEndReached();
        // The ring's delay, then the tail until a whole slot is below the floor.
        for (int32_t n = 0; ok && n < RenderSideConfig().RingSlotCount; ++n) ok = pump(slot);
      }
      const int64_t tail = int64_t{kTailSeconds} * DecodeSampleRate(RenderSideConfig().RateCode) /
                           std::max<int64_t>(RenderSideConfig().SlotFrames, 1);
      // The last notes sound the playback delay after the end.
      for (int64_t n = 0; ok && !audioFile && n * std::max<int64_t>(1, RenderSideConfig().SlotFrames) < late; ++n)
        ok = pump(slot);
      for (int64_t n = 0; ok && !audioFile && n < tail; ++n) {
        ok = pump(slot);
        if (GetOfflineAudioPeak() < kTailFloor) break;
      }
      StopPlayback(1);
      const double renderedSeconds = static_cast<double>(pumped / std::max<int64_t>(slot, 1) * slotFrames) /
                                     static_cast<double>(std::max<int64_t>(rateHz, 1));
      if (full) {
        std::fprintf(stderr,
                     "%s: %s: the sound does not fit a WAV file (at most 4 GB of samples): %s of the score's %s are "
                     "written, the rest is cut\n",
                     kTool.name, out.c_str(), HoursMinutesSeconds(renderedSeconds).c_str(),
                     HoursMinutesSeconds(scoreSeconds).c_str());
        cut = true;
        ok = true;
      } else if (endless) {
        std::fprintf(stderr,
                     "%s: %s: the playback did not end at twice the score's length (%s): it is cut at %s\n",
                     kTool.name, out.c_str(), HoursMinutesSeconds(scoreSeconds).c_str(),
                     HoursMinutesSeconds(renderedSeconds).c_str());
        cut = true;
      }
      written = ok;
    }
    SetOfflineAudioSink(nullptr);
  }
  DisposeDocumentContents(&document);
  ReleaseStrokeSources();
  if (base) ResetSoundBase();
  if (!cacheFolder.empty()) std::filesystem::remove_all(cacheFolder);
  if (!written) {
    std::fprintf(stderr, "cavelo-render: %s: the score could not be rendered\n", error.c_str());
    return tools::kExitFailure;
  }
  if (!wav.Commit(&reason)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, out == "-" ? "standard output" : out.c_str(),
                 reason.c_str());
    return tools::kExitFailure;
  }
  return cut ? tools::kExitFailure : tools::kExitOk;
}
