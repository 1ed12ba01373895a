/*
 * Turns keyword text into effect settings and gives the staves of a score the presets that belong
 * to their instruments. A reader opens a text source, skips to each start word and passes the
 * words of the block to the top callback, which stores plain values or hands an inner block to its
 * own callback. The callbacks share one parse record, so later blocks write over or add to what
 * earlier ones left in the same entry. The file search walks a folder tree by name and ends in
 * that same reader. The instrument pass uses the search for each staff that qualifies, then may
 * set the master effects.
 */
#include "synth/effects/effect_presets.h"

#include <algorithm>
#include <cstring>

#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/files.h"
#include "foundation/files/folders.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/keyword_file.h"
#include "foundation/text/strings.h"
#include "score/instruments/instrument_table.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "synth/effects/master_effects.h"

using Parse = EffectPresetParse;

namespace {

// The context must be a parse record whose entry is set; neither pointer is tested here.
EffectParameters& P(void* context) { return static_cast<Parse*>(context)->entry->parameters; }

// Whole words are compared, case included, so the order of tests in the callbacks does not matter:
// "FrequenceMin" cannot be taken for "Frequence".
bool Is(const char* keyword, const char* word) { return std::strcmp(keyword, word) == 0; }

int16_t Short() { return ReadTokenShort(); }
// Keeps the low 8 bits of the number read: 1 stays 1, but 256 becomes 0 and -1 becomes 255.
uint8_t Byte() { return static_cast<uint8_t>(ReadTokenShort()); }

// The three delay-like blocks use the same keywords, so the target fields are passed as member
// pointers and each instance writes to its own trio.
template <int16_t EffectParameters::*Time, int16_t EffectParameters::*Power, uint8_t EffectParameters::*PingPong>
bool DelayBlockKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Temps")) p.*Time = Short();
  else if (Is(k, "Puissance")) p.*Power = Short();
  else if (Is(k, "PingPong")) p.*PingPong = Byte();
  // True keeps the block going, also after a word that matched nothing, so text with unfamiliar
  // keywords can still be read.
  return true;
}

// The LFO resonator's block: its stored end word is "FinResonateurLFP";
// the spelling that matches its start word ends it too.
bool LfoResonatorBlockKey(const char* k, void* c) {
  if (Is(k, "FinResonateurLFO")) return false;
  return ParseLfoResonatorKey(k, c);
}

}  // namespace

bool ParseFixedResonatorKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Frequence")) p.fixedFrequency = Short();
  else if (Is(k, "Resonance")) p.fixedResonance = Short();
  else if (Is(k, "Gain")) p.fixedGain = Short();
  return true;
}

bool ParseLfoResonatorKey(const char* k, void* c) {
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

bool ParseWahKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "FrequenceMin")) p.wahFrequencyMin = Short();
  else if (Is(k, "FrequenceMax")) p.wahFrequencyMax = Short();
  else if (Is(k, "VolumeMin")) p.wahLevelMin = Short();
  else if (Is(k, "VolumeMax")) p.wahLevelMax = Short();
  else if (Is(k, "Resonance")) p.wahResonance = Short();
  else if (Is(k, "Gain")) p.wahGain = Short();
  return true;
}

bool ParseDistortionKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Puissance")) p.distortionPower = Short();
  else if (Is(k, "Gain")) p.distortionGain = Short();
  else if (Is(k, "Tone")) p.distortionTone = Short();
  return true;
}

// Same keywords as the distortion block but separate fields, so a preset can carry both settings
// without one overwriting the other.
bool ParseOverdriveKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Puissance")) p.overdrivePower = Short();
  else if (Is(k, "Gain")) p.overdriveGain = Short();
  else if (Is(k, "Tone")) p.overdriveTone = Short();
  return true;
}

bool ParseFlangerKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "DelaiMin")) p.flangerDelayMin = Short();
  else if (Is(k, "DelaiMax")) p.flangerDelayMax = Short();
  else if (Is(k, "Periode")) p.flangerPeriod = Short();
  else if (Is(k, "Puissance")) p.flangerPower = Short();
  return true;
}

// Serves both the plain and the multiband equalizer blocks. The level count lives in the parse
// record, not in the block, so levels met in either block go on in one list.
bool ParseEqualizerKey(const char* k, void* c) {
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
    // The number is taken from the text before the bound is tested, so a surplus level is still
    // consumed and is not left behind as the next word.
    const int16_t v = Short();
    // The array has room for 11 levels: with 13 in the text, indexes 0 to 10 are stored and the
    // last two are dropped.
    if (parse->levelCount < 11) p.multibandLevels[parse->levelCount] = v;
    // Counting goes on past 11 but stops at 1000, which keeps the counter from overflowing on very
    // long input.
    if (parse->levelCount < 1000) ++parse->levelCount;
  }
  return true;
}

bool ParseFixedPanningKey(const char* k, void* c) {
  EffectParameters& p = P(c);
  if (Is(k, "Stereo")) p.stereo = Short();
  else if (Is(k, "Fading")) p.fading = Short();
  else if (Is(k, "StereoSmooth")) p.stereoSmoothing = Byte();
  return true;
}

bool ParseLfoPanningKey(const char* k, void* c) {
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

bool ParseDelayKey(const char* k, void* c) {
  return DelayBlockKey<&EffectParameters::delayTime, &EffectParameters::delayPower, &EffectParameters::delayPingPong>(k, c);
}

bool ParseMultiDelayKey(const char* k, void* c) {
  return DelayBlockKey<&EffectParameters::multiDelayTime, &EffectParameters::multiDelayPower,
                       &EffectParameters::multiDelayPingPong>(k, c);
}

bool ParseReverbKey(const char* k, void* c) {
  return DelayBlockKey<&EffectParameters::reverbTime, &EffectParameters::reverbPower, &EffectParameters::reverbPingPong>(k, c);
}

namespace {

// Ties a block's start word to the word that closes it and to the callback that takes the words
// between them.
struct Block {
  const char* start;
  const char* end;
  bool (*reader)(const char*, void*);
};

// Start words are matched whole, so "DebutReverb" does not catch "DebutReverbDelai" and the order
// of the rows is free.
const Block kBlocks[] = {
    {"DebutResonateurFixe", "FinResonateurFixe", ParseFixedResonatorKey},
    {"DebutResonateurLFO", "FinResonateurLFP", LfoResonatorBlockKey},
    {"DebutWah", "FinWah", ParseWahKey},
    {"DebutDistorsion", "FinDistorsion", ParseDistortionKey},
    {"DebutOverdrive", "FinOverdrive", ParseOverdriveKey},
    {"DebutFlanger", "FinFlanger", ParseFlangerKey},
    {"DebutEqualizer", "FinEqualizer", ParseEqualizerKey},
    {"DebutMultibandEqualizer", "FinMultibandEqualizer", ParseEqualizerKey},
    {"DebutPanningFixe", "FinPanningFixe", ParseFixedPanningKey},
    {"DebutPanningLFO", "FinPanningLFO", ParseLfoPanningKey},
    {"DebutReverbDelai", "FinReverbDelai", ParseDelayKey},
    {"DebutReverbDelaiMult", "FinReverbDelaiMult", ParseMultiDelayKey},
    {"DebutReverb", "FinReverb", ParseReverbKey},
};

}  // namespace

// Handles the words directly inside a preset block. Names and hex data are limited by the size of
// their destination, and a word that is no plain key is looked up in the block table.
bool ParseEffectPresetKey(const char* k, void* c) {
  StaffEffectEntry& e = *static_cast<Parse*>(c)->entry;
  EffectParameters& p = e.parameters;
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
      // Set before the block is read, so the block's own FadingMin and FadingMax replace it; a
      // block that leaves either out ends with -100 there.
      if (b.reader == ParseLfoPanningKey) p.lfoFadingMin = p.lfoFadingMax = -100;
      ReadKeywordBlock(b.end, b.reader, c);
      break;
    }
  }
  return true;
}

namespace {

bool Ignore(const char*) { return true; }

// Zeroes the levels the text did not give: after 7 levels, indexes 7 to 10 are cleared. With 11 or
// more the loop does not run, and with none all 11 become zero.
void FinishLevels(Parse* parse) {
  for (int32_t n = parse->levelCount; n < 11; ++n) parse->entry->parameters.multibandLevels[n] = 0;
}

void ReadBlocks(Parse* parse, const char* start, const char* end) {
  while (SkipToKeyword(start, Ignore)) ReadKeywordBlock(end, ParseEffectPresetKey, parse);
  // Done once after the last block, since a later block may still add levels.
  FinishLevels(parse);
}

}  // namespace

// The entry is not cleared first: apart from the multiband levels, a field the text does not
// mention keeps the caller's value, so callers prepare the entry.
int16_t ReadEffectPresetStream(FILE* file, StaffEffectEntry* entry) {
  if (!file || !entry) return 0;
  Parse parse{entry, 0};
  FILE* previous = BeginKeywordFile(file);
  // Any handle an outer read was using is put aside while the file is read; both sources are put
  // back afterwards, in reverse order.
  Handle previousHandle = BeginKeywordHandle(nullptr);
  ReadBlocks(&parse, "Debut", "Fin");
  BeginKeywordHandle(previousHandle);
  BeginKeywordFile(previous);
  return 1;
}

int16_t ReadEffectPresetFile(const char* path, StaffEffectEntry* entry) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return 0;
  const int16_t result = ReadEffectPresetStream(file, entry);
  std::fclose(file);
  return result;
}

// Reads into a work entry and copies out the parameters alone, so a name or comment in the text is
// dropped and a null argument leaves the output untouched.
int16_t ReadEffectPresetHandle(Handle text, EffectParameters* out) {
  if (!text || !out) return 0;
  static StaffEffectEntry work;  // main thread only, like the keyword reader
  // The work entry is static and still holds the previous read. It is cleared first and then given
  // its initial parameters; the other order would wipe those out.
  std::memset(&work, 0, sizeof work);
  InitEffectParameters(&work.parameters);
  Parse parse{&work, 0};
  Handle previous = BeginKeywordHandle(text);
  ReadBlocks(&parse, "DebutParamFx", "DebutFinParamFx");
  BeginKeywordHandle(previous);
  *out = work.parameters;
  return 1;
}

namespace {

// Folders nested deeper than this are not entered (a linked folder could
// lead back into its own tree).
constexpr int32_t kMaxPresetFolderDepth = 16;

// Searches depth first and stops at the first success. The folder path must end in a separator, as
// the pattern and the recursion append straight to it. A file with the right name that cannot be
// opened gives 0, so the search goes on.
int16_t SearchPresetFolder(const std::string& folder, const char* fileName, StaffEffectEntry* entry, int32_t depth) {
  FolderListing listing;
  if (!OpenFolderListing((folder + "*.fx").c_str(), 8, &listing)) return 0;
  int16_t found = 0;
  do {
    const std::string path = std::string(listing.folder) + listing.name;
    if (listing.attribute == 8) {
      // Names shorter than three characters are not entered, which keeps out "." and ".."; the
      // second would lead back up the tree.
      if (std::strlen(listing.name) >= 3 && depth < kMaxPresetFolderDepth)
        found = SearchPresetFolder(path + "/", fileName, entry, depth + 1);
    } else if (CompareStringNoCaseNoAccent(listing.name, fileName) == 0) {
      found = ReadEffectPresetFile(path.c_str(), entry);
    }
  } while (!found && NextFolderEntry(&listing));
  CloseFolderListing(&listing);
  return found;
}

}  // namespace

int16_t ReadEffectPresetFolder(const char* fileName, StaffEffectEntry* entry) {
  if (!fileName || !entry) return 0;
  const std::string folder = CurrentFolderPath();
  if (folder.empty()) return 0;
  return SearchPresetFolder(folder, fileName, entry, 0);
}

// The search starts from the current folder, so the effects folder is made current for its
// duration and the caller's folder is set again afterwards, whether or not a preset was found.
int16_t FindEffectPreset(const char* fileName, StaffEffectEntry* entry) {
  const std::string saved = CurrentFolderPath();
  if (SetEffectsFolderCurrent() != noErr) return 0;
  const int16_t found = ReadEffectPresetFolder(fileName, entry);
  if (!saved.empty()) SetCurrentFolderByPathOrId(saved.c_str(), 0);
  return found;
}

namespace {

// The file name an 'Fxfl' resource holds: a length-prefixed text, or plain
// bytes up to a NUL; kept within the resource and the buffer.
bool ResourceFileName(Handle resource, char* out, size_t capacity) {
  out[0] = 0;
  if (!resource || !*resource) return false;
  const auto size = static_cast<size_t>(GetHandleSize(resource));
  const auto* bytes = reinterpret_cast<const uint8_t*>(*resource);
  size_t from = 0, length = 0;
  const size_t n = size > 0 ? bytes[0] : 0;
  // The first byte counts as a length only if the text it announces ends the resource or is
  // followed by a NUL. Byte 5 in a resource of 6 gives five characters from index 1; "Organ" with
  // its NUL starts with 79, which does not fit in 6, so it is read as plain text.
  if (n > 0 && n + 1 <= size && (n + 1 == size || bytes[n + 1] == 0)) from = 1, length = n;
  if (from == 0)
    while (length < size && bytes[length]) ++length;
  // The capacity must be more than 8, as the subtraction is unsigned. A 256-byte buffer takes at
  // most 248 characters of the name.
  length = std::min(length, capacity - 8);  // room for the extension
  std::memcpy(out, bytes + from, length);
  out[length] = 0;
  return length > 0;
}

// The new entry is looked up by the index the add returned; a negative index means none was added
// and the preset is dropped.
void AppendPreset(StaffHandle staff, const StaffEffectEntry& read) {
  const int32_t at = AddStaffEffect(staff);
  if (at < 0) return;
  StaffEffectEntry& e = EffectEntries((*staff)->effects)[at];
  // The whole preset is copied first, because the fields set below would otherwise be overwritten
  // by those of the read entry.
  e = read;
  e.startTick = 0;
  e.endTick = 215000;
  e.top = -59;
  e.bottom = -27;
  e.shown = 0;
}

}  // namespace

void AssignInstrumentEffectPresets(ScoreHandle score, bool setMasterDefaults) {
  // A null score gives -1 here, which skips the staves but still lets the master defaults below be
  // set.
  const int16_t file = score ? OpenRsrcFolderResourceFile("MidiFx.rsrc") : -1;
  if (file > 0) {
    static StaffEffectEntry read;  // main thread only
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = GetScoreStaff(score, i);
      if (!staff) continue;
      const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
      auto sungTest = ScoreVoice().IsSungStaff;
      // The host may have no test installed; then no staff counts as sung.
      const bool sung = sungTest && sungTest(staff);
      // Cleared for each staff, since the reader leaves unmentioned fields alone and the last
      // staff's preset would show through.
      std::memset(&read, 0, sizeof read);
      // A staff with note rules gets no instrument preset. A sung staff takes the other branch,
      // which needs no instrument.
      if (instrument && (*staff)->noteRuleCount <= 0 && !sung && instrument->deviceKind != MakeTag("vtls")) {
        // Get1Resource looks in the current resource file alone, so this file is selected again
        // before each lookup.
        UseResFile(file);
        Handle name = Get1Resource(MakeTag("Fxfl"), static_cast<int16_t>(instrument->programCode));
        char fileName[256];
        if (ResourceFileName(name, fileName, sizeof fileName) && SetFileExtension(fileName, sizeof fileName, "fx") &&
            FindEffectPreset(fileName, &read))
          AppendPreset(staff, read);
        // Released only after the name has been copied into the local buffer.
        if (name) ReleaseResource(name);
      } else if (sung) {
        if (FindEffectPreset("Voice reverb.fx", &read)) AppendPreset(staff, read);
      }
    }
    CloseResFile(file);
  }
  if (setMasterDefaults) {
    // Starts from the current settings when there are some, so fields not assigned below keep
    // their values.
    MasterEffectSettings defaults;
    if (const MasterEffectSettings* current = GetMasterEffectSettings()) defaults = *current;
    defaults.masterVolume = 64;
    defaults.reverbOn = 1;
    defaults.reverbTime = 100;
    defaults.reverbSend = 2830;
    defaults.wideningOn = 1;
    defaults.wideningDelay = 15;
    defaults.wideningWidth = 9999;
    defaults.extraFlag = 0;
    defaults.equalizerOn = 0;
    defaults.limiterOn = 1;
    SetMasterEffectSettings(&defaults);
  }
}
