/*
 * Parses the keyword text of an effect preset into an EffectPresetEntry, from an open file, a path
 * or a memory handle. Each entry point points the process-wide keyword reader at its source, runs
 * ReadBlocks and then puts the previous source back. ReadBlocks finds the outer blocks and hands
 * their words to PresetKey, which reads single values itself and passes nested blocks to the
 * readers in kBlocks. One Parse travels through all of them as the untyped context, so repeated
 * blocks write over the same entry and the later value wins.
 */
#include "synth/effect_presets.h"

#include <cstring>

#include "foundation/text/keyword_file.h"

namespace {

// State of one read, shared by the callbacks through their void pointer. The entry belongs to the
// caller of the read.
struct Parse {
  EffectPresetEntry* entry;
  // Multiband level lines met so far, kept across blocks. It can pass 11, the number of levels
  // stored.
  int32_t levelCount;
};

// The cast is unchecked: the context must be the Parse that ReadBlocks passed down.
EffectParameters& P(void* context) { return static_cast<Parse*>(context)->entry->parameters; }

// Whole words are compared, case included, so "Gain" does not match "GainSmooth" and the order of
// the tests in the readers does not matter.
bool Is(const char* keyword, const char* word) { return std::strcmp(keyword, word) == 0; }

int16_t Short() { return ReadTokenShort(); }
// Keeps the low eight bits of the number read: 300 becomes 44 and -1 becomes 255.
uint8_t Byte() { return static_cast<uint8_t>(ReadTokenShort()); }

// Like the other setting readers, it reads a value only for a word it knows. An unknown word
// changes nothing and still returns true, so the block goes on; a missing word leaves the field as
// it was.
bool FixedResonatorKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Frequence")) p.fixedFrequency = Short();
  else if (Is(k, "Resonance")) p.fixedResonance = Short();
  else if (Is(k, "Gain")) p.fixedGain = Short();
  return true;
}

bool LfoResonatorKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Frequence")) p.lfoFrequency = Short();
  else if (Is(k, "FrequenceMin")) p.lfoFrequencyMin = Short();
  else if (Is(k, "FrequenceMax")) p.lfoFrequencyMax = Short();
  else if (Is(k, "Resonance")) p.lfoResonance = Short();
  else if (Is(k, "Gain")) p.lfoGain = Short();
  else if (Is(k, "Periode")) p.lfoPeriod = Short();
  else if (Is(k, "Sens")) p.lfoDirection = Byte();
  return true;
}

// The LFO resonator's block: its stored end word is "FinResonateurLFP";
// the spelling that matches its start word ends it too.
bool LfoResonatorBlockKey(const char* k, void* c) {
  if (Is(k, "FinResonateurLFO")) return false;
  return LfoResonatorKey(k, c);
}

bool WahKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "FrequenceMin")) p.wahFrequencyMin = Short();
  else if (Is(k, "FrequenceMax")) p.wahFrequencyMax = Short();
  else if (Is(k, "VolumeMin")) p.wahLevelMin = Short();
  else if (Is(k, "VolumeMax")) p.wahLevelMax = Short();
  else if (Is(k, "Resonance")) p.wahResonance = Short();
  else if (Is(k, "Gain")) p.wahGain = Short();
  return true;
}

bool DistortionKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Puissance")) p.distortionPower = Short();
  else if (Is(k, "Gain")) p.distortionGain = Short();
  else if (Is(k, "Tone")) p.distortionTone = Short();
  return true;
}

bool OverdriveKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Puissance")) p.overdrivePower = Short();
  else if (Is(k, "Gain")) p.overdriveGain = Short();
  else if (Is(k, "Tone")) p.overdriveTone = Short();
  return true;
}

bool FlangerKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "DelaiMin")) p.flangerDelayMin = Short();
  else if (Is(k, "DelaiMax")) p.flangerDelayMax = Short();
  else if (Is(k, "Periode")) p.flangerPeriod = Short();
  else if (Is(k, "Puissance")) p.flangerPower = Short();
  return true;
}

// Serves both the plain and the multiband equalizer block, so either may hold any of these words
// and the levels are counted on from one to the other.
bool EqualizerKey(const char* k, void* c) {
  Parse* parse = static_cast<Parse*>(c);
  EffectParameters& p = P(c);
  if (Is(k, "GraveAiguSmooth")) p.bassTrebleSmoothing = Byte();
  else if (Is(k, "GainSmooth")) p.gainSmoothing = Byte();
  else if (Is(k, "Gain")) p.equalizerGain = Short();
  else if (Is(k, "Grave")) p.bass = Short();
  else if (Is(k, "Aigu")) p.treble = Short();
  else if (Is(k, "Limiter")) p.limiter = Short();
  else if (Is(k, "MultiBandGain")) p.multibandGain = Short();
  else if (Is(k, "MultiBandLevel")) {
    // The value is read before the range test, so that a twelfth level is still taken from the
    // text and then dropped.
    const int16_t v = Short();
    if (parse->levelCount < 11) p.multibandLevels[parse->levelCount] = v;
    // The cap keeps the counter from overflowing on endless input; any value of 11 or more means
    // the same here.
    if (parse->levelCount < 1000) ++parse->levelCount;
  }
  return true;
}

bool FixedPanningKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Stereo")) p.stereo = Short();
  else if (Is(k, "Fading")) p.fading = Short();
  else if (Is(k, "StereoSmooth")) p.stereoSmoothing = Byte();
  return true;
}

bool LfoPanningKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Stereo")) p.lfoStereo = Short();
  else if (Is(k, "StereoMin")) p.lfoStereoMin = Short();
  else if (Is(k, "StereoMax")) p.lfoStereoMax = Short();
  else if (Is(k, "FadingMin")) p.lfoFadingMin = Short();
  else if (Is(k, "FadingMax")) p.lfoFadingMax = Short();
  else if (Is(k, "Periode")) p.lfoPanningPeriod = Short();
  else if (Is(k, "Sens")) p.lfoPanningDirection = Byte();
  return true;
}

// The three member pointers choose the fields at compile time, so the delay, multiple delay and
// reverb blocks share one body while each still has the plain function signature that Block needs.
template <int16_t EffectParameters::*Time, int16_t EffectParameters::*Power, uint8_t EffectParameters::*PingPong>
bool DelayKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Temps")) p.*Time = Short();
  else if (Is(k, "Puissance")) p.*Power = Short();
  else if (Is(k, "PingPong")) p.*PingPong = Byte();
  return true;
}

// Ties a nested block's start word to its end word and to the callback for the words inside it. A
// callback returning false ends the block before the end word.
struct Block {
  const char* start;
  const char* end;
  bool (*reader)(const char*, void*);
};

const Block kBlocks[] = {
    {"DebutResonateurFixe", "FinResonateurFixe", FixedResonatorKey},
    {"DebutResonateurLFO", "FinResonateurLFP", LfoResonatorBlockKey},
    {"DebutWah", "FinWah", WahKey},
    {"DebutDistorsion", "FinDistorsion", DistortionKey},
    {"DebutOverdrive", "FinOverdrive", OverdriveKey},
    {"DebutFlanger", "FinFlanger", FlangerKey},
    {"DebutEqualizer", "FinEqualizer", EqualizerKey},
    {"DebutMultibandEqualizer", "FinMultibandEqualizer", EqualizerKey},
    {"DebutPanningFixe", "FinPanningFixe", FixedPanningKey},
    {"DebutPanningLFO", "FinPanningLFO", LfoPanningKey},
    {"DebutReverbDelai", "FinReverbDelai",
     DelayKey<&EffectParameters::delayTime, &EffectParameters::delayPower, &EffectParameters::delayPingPong>},
    {"DebutReverbDelaiMult", "FinReverbDelaiMult",
     DelayKey<&EffectParameters::multiDelayTime, &EffectParameters::multiDelayPower,
              &EffectParameters::multiDelayPingPong>},
    {"DebutReverb", "FinReverb",
     DelayKey<&EffectParameters::reverbTime, &EffectParameters::reverbPower, &EffectParameters::reverbPingPong>},
};

// Reads the words directly inside an outer block. A nested settings block does not switch its
// effect on: the modes come only from the "Activite" words.
bool PresetKey(const char* k, void* c) {
  EffectPresetEntry& e = *static_cast<Parse*>(c)->entry;
  EffectParameters& p = e.parameters;
  // The sizes come from the member arrays themselves; if one became a pointer, sizeof would give
  // the pointer's size instead.
  if (Is(k, "Nom")) ReadQuotedToken(e.name, sizeof e.name);
  else if (Is(k, "Commentaire")) ReadQuotedToken(e.comment, sizeof e.comment);
  else if (Is(k, "Icone")) ReadHexToken(e.icon, sizeof e.icon);
  else if (Is(k, "Couleur")) ReadHexToken(e.colour, sizeof e.colour);
  else if (Is(k, "ActiviteResonateur")) p.resonatorMode = Short();
  else if (Is(k, "ActiviteDistorsion")) p.distortionMode = Short();
  else if (Is(k, "ActiviteFlanger")) p.flangerMode = Short();
  else if (Is(k, "ActiviteEqualizer")) p.equalizerMode = Short();
  else if (Is(k, "ActivitePanning")) p.panningMode = Short();
  else if (Is(k, "ActiviteReverb")) p.reverbMode = Short();
  else {
    for (const Block& b : kBlocks) {
      if (!Is(k, b.start)) continue;
      // Set before the block is read, so an LFO panning block that names no fading ends with both
      // limits at -100, not at the -50 and 50 of InitEffectParameters or at an earlier block's
      // values.
      if (b.reader == LfoPanningKey) p.lfoFadingMin = p.lfoFadingMax = -100;
      ReadKeywordBlock(b.end, b.reader, c);
      break;
    }
  }
  return true;
}

// Does nothing with the word it is given, so words met outside a block have no effect on the
// entry.
bool Ignore(const char*) { return true; }

// Zeroes the levels the text did not give: after three level lines, 0 to 2 are kept and 3 to 10
// cleared. With none, all eleven are cleared, whatever the entry held before.
void FinishLevels(Parse* parse) {
  for (int32_t n = parse->levelCount; n < 11; ++n) parse->entry->parameters.multibandLevels[n] = 0;
}

void ReadBlocks(Parse* parse, const char* start, const char* end) {
  while (SkipToKeyword(start, Ignore)) ReadKeywordBlock(end, PresetKey, parse);
  // Runs once after the last block, because the levels may be spread over several blocks.
  FinishLevels(parse);
}

}  // namespace

void InitEffectParameters(EffectParameters* p) {
  // Zero also stands for "keep" in every mode field, so a fresh block changes no effect until a
  // mode is read.
  std::memset(p, 0, sizeof *p);
  p->fixedFrequency = 1000, p->fixedResonance = 50, p->fixedGain = 50;
  p->lfoFrequency = 1000, p->lfoFrequencyMin = 500, p->lfoFrequencyMax = 2000;
  p->lfoResonance = 50, p->lfoGain = 50, p->lfoPeriod = 3000;
  p->wahFrequencyMin = 500, p->wahFrequencyMax = 2000, p->wahLevelMin = 20, p->wahLevelMax = 80;
  p->wahResonance = 50, p->wahGain = 50;
  p->distortionPower = p->distortionGain = p->distortionTone = 50;
  p->overdrivePower = p->overdriveGain = p->overdriveTone = 50;
  p->flangerDelayMax = 6000, p->flangerPeriod = 3000, p->flangerPower = 80;
  p->equalizerGain = 100, p->limiter = 100;
  p->fading = -100;
  p->lfoStereoMin = -50, p->lfoStereoMax = 50, p->lfoFadingMin = -50, p->lfoFadingMax = 50;
  p->lfoPanningPeriod = 3000;
  p->delayTime = 400, p->delayPower = 40;
  p->multiDelayTime = 400, p->multiDelayPower = 40;
  p->reverbTime = 3000, p->reverbPower = 40;
}

// The entry is not initialised here: apart from the multiband levels, whatever the text does not
// name keeps the caller's value. Call InitEffectParameters on its parameters first where defaults
// are wanted.
int16_t ReadEffectPresetStream(FILE* file, EffectPresetEntry* entry) {
  if (!file || !entry) return 0;
  Parse parse{entry, 0};
  FILE* previous = BeginKeywordFile(file);
  // The handle source is cleared for the read as well, and both sources are restored in reverse
  // order afterwards, so a read already under way in the caller gets its own back.
  Handle previousHandle = BeginKeywordHandle(nullptr);
  ReadBlocks(&parse, "Debut", "Fin");
  BeginKeywordHandle(previousHandle);
  BeginKeywordFile(previous);
  return 1;
}

// A null path or a file that does not open gives 0 and leaves the entry untouched. A null entry
// also gives 0, after the file has been closed again.
int16_t ReadEffectPresetFile(const char* path, EffectPresetEntry* entry) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return 0;
  const int16_t result = ReadEffectPresetStream(file, entry);
  std::fclose(file);
  return result;
}

// Unlike the stream reader it starts from the defaults, so text without any block still returns 1
// and yields them. The name, comment, icon and colour are parsed into the work entry but not
// handed out; on a null argument nothing is written.
int16_t ReadEffectPresetHandle(Handle text, EffectParameters* out) {
  if (!text || !out) return 0;
  static EffectPresetEntry work;  // main thread only, like the keyword reader
  // The static entry still holds the previous call's values, so it is cleared each time.
  std::memset(&work, 0, sizeof work);
  InitEffectParameters(&work.parameters);
  Parse parse{&work, 0};
  Handle previous = BeginKeywordHandle(text);
  ReadBlocks(&parse, "DebutParamFx", "DebutFinParamFx");
  BeginKeywordHandle(previous);
  *out = work.parameters;
  return 1;
}
