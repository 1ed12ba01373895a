// cavelo-basenotes BASEFOLDER OUT.wav CODE:KEY...: opens the sound base in
// BASEFOLDER (the folder holding "Velk.sdb"), plays each note at velocity
// 127 through the voices and the chunk mixer, one every 330 chunks, held
// 200 chunks, and writes the 16-bit stereo output at 44100 Hz. For
// side-by-side measurements against other synthesizers (bench/).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/wav_header.h"
#include "score/instruments/instrument_table.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_channels.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"
#include "synth/voices/voices.h"
#include "common/tool_cli.h"
#include "tool_io.h"

namespace {

constexpr int kSpacing = 330, kHeld = 200;

const tools::ToolDescription kTool = {
    "cavelo-basenotes", "BASEFOLDER OUT.wav CODE:KEY...",
    "Opens the sound base in BASEFOLDER (the folder holding Velk.sdb), plays each note (an\n"
    "instrument code and a MIDI key) at velocity 127 through the voices and the chunk mixer,\n"
    "one every 330 chunks, held 200 chunks, and writes the 16-bit stereo output at 44100 Hz\n"
    "to OUT.wav (- for standard output). For measurements against other synthesizers.",
    ""};

}  // namespace

int main(int argc, char** argv) {
  std::string baseFolder, out;
  std::vector<std::pair<int, int>> notes;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    std::string note;
    if (args.Operand(&baseFolder) || args.Operand(&out)) continue;
    if (args.Operand(&note)) {
      int code = 0, key = 0;
      // Catches trailing text: "12:60x" fills all three fields, so sscanf returns 3 and the note
      // is refused.
      char tail = 0;
      if (std::sscanf(note.c_str(), "%d:%d%c", &code, &key, &tail) != 2 || key < 0 || key > 127)
        args.Fail("invalid note '%s' (CODE:KEY, the key 0..127)", note.c_str());
      notes.emplace_back(code, key);
      continue;
    }
    args.Unknown();
  }
  args.Require(!baseFolder.empty(), "BASEFOLDER");
  args.Require(!out.empty(), "OUT.wav");
  args.Require(!notes.empty(), "CODE:KEY");
  if (args.Stopped()) return args.ExitStatus();
  struct stat st {};
  if (stat(baseFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const char* reason = stat(baseFolder.c_str(), &st) != 0 ? std::strerror(errno) : "not a folder";
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, baseFolder.c_str(), reason);
    return tools::kExitFailure;
  }
  // A writable array, because mkdtemp puts the real name over the X characters.
  char cache[] = "/tmp/cavelo-notes-XXXXXX";
  if (!mkdtemp(cache)) {
    std::fprintf(stderr, "%s: cannot make a temporary folder: %s\n", kTool.name, std::strerror(errno));
    return tools::kExitFailure;
  }
  SetSoundBaseFolders("", baseFolder, cache);
  if (!DetectSoundBase()) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, baseFolder.c_str(), SoundBaseMissingMessage());
    rmdir(cache);
    return tools::kExitFailure;
  }
  DigitalOutputConfig config;
  config.BitsPerSample = 16;
  config.Quality = 1;
  config.ChannelCode = 1;
  config.SpeakerMask = GetSpeakerMaskForChannels(1);
  if (OpenEffectChannels(nullptr, &config) != 1 || !AllocateVoiceTable(32)) return 1;
  std::string pcm;
  std::vector<uint8_t> bytes(880);
  for (auto [code, key] : notes) {
    InstrumentRecord record{};
    record.used = 1;
    record.volume = 127;
    record.deviceKind = MakeTag("obsn");
    record.programCode = code;
    SynthVoice* voice = nullptr;
    if (LoadInstrumentSounds(&record)) {
      InstrumentSounds* s = GetInstrumentSounds(&record, false);
      // Each filled source slot gets a 16-bit copy in the slot of the same number; the search
      // below and the voice use these copies.
      for (int i = 0; i < kSampleSlotCount; ++i)
        if (s->SourceSamples[i])
          s->Samples[i] = CvtBuffDugit(s->SourceSamples[i], 16, SampleBlockHeaderOf(s->SourceSamples[i])->sampleRate, 0);
      s->SoundsLoaded = 1;
      // For codes from 20000 up, a fixed key in the template replaces the key asked for. Here key
      // is the loop's own copy, so the notes list does not change.
      if (s->Template.FixedKey > 0 && code >= 20000) key = s->Template.FixedKey;
      // Takes the first slot whose highest key reaches the note: with slots up to 59 and 72, key
      // 60 skips the first and plays the second. A highest key of 0 or less sets no limit. The
      // search ends at the first empty slot, and if no slot fits the note stays silent.
      for (int i = 0; i < kSampleSlotCount && s->Samples[i]; ++i) {
        const int8_t highest = SampleBlockHeaderOf(s->Samples[i])->highestKey;
        if (highest > 0 && highest < key) continue;
        if ((voice = AllocateVoice(&record)))
          StartVoice(voice, 0, 0, &record, s->Samples[i], 256, nullptr, key, 127, kHeld * 5, i, 0, VoiceNote{});
        break;
      }
    } else {
      std::fprintf(stderr, "%s: code %d: not in the base\n", kTool.name, code);
    }
    // Runs for a note without a voice too, so a missing code leaves silence of the same length and
    // later notes keep their places. A voice is released at chunk 200, which leaves 130 chunks for
    // its tail.
    for (int c = 0; c < kSpacing; ++c) {
      if (c == kHeld && voice) ReleaseVoice(voice);
      MixEffectChannels(nullptr, bytes.data(), 880);
      pcm.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Voices hold the record's samples: silence them before it goes.
    for (int32_t i = 0; i < GetVoiceTableCount(); ++i) GetVoiceTable()[i] = SynthVoice{};
    // The slots belong to this note's record, which ends with the loop pass, so they are freed for
    // each note.
    FreeInstrumentSampleSlots(&record);
  }
  // Built last because the header holds the size of the sound data.
  const std::vector<uint8_t> header = BuildWavHeader(44100, 16, 2, 3, static_cast<int64_t>(pcm.size()));
  std::string wav(header.begin(), header.end());
  wav += pcm;
  std::string error;
  const bool ok = WriteOutputBytes(out, wav, &error);
  if (!ok) std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, out.c_str(), error.c_str());
  // The teardown runs after a failed write too; the exit status comes from ok.
  CloseEffectChannels();
  FreeVoiceTable();
  FreePitchIncrementTable();
  // rmdir removes only an empty folder, so the cache file has to go first.
  std::remove((std::string(cache) + "/Velk-FileCache.dat").c_str());
  rmdir(cache);
  return ok ? 0 : 1;
}
