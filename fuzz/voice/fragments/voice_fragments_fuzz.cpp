// A voice fragments file on arbitrary bytes: read as the singing voice
// reads it, then every spectrum touched, the set copied in as a voice's
// own fragments, merged and adjusted as a voice would have it.
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/presets/voice_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  VoiceFragmentSet set{1, nullptr};
  if (!ReadVoiceFragmentsBytes(&set, data, static_cast<int32_t>(size))) return 0;
  double sum = 0;
  Handle own = NewHandleTagged(0, kFragmentSetTag);
  for (int32_t i = 0; i < FragmentCount(&set); ++i) {
    const VoiceFragment* f = FragmentAt(&set, i);
    if (!f->parametric && f->variant.spectral.spectra)
      for (int32_t v = 0; v < f->variant.spectral.NbSpectre * f->variant.spectral.TailleSpectre; ++v)
        sum += f->variant.spectral.spectra[v];
    sum += FragmentNominalDuration(&set, f->name) + (IsVowelFragment(&set, f->name) ? 1 : 0);
    if (own && i % 2 == 0) AppendFragmentCopy(f, own);
  }
  VoiceParameters params;
  std::memset(&params, 0, sizeof params);
  for (float& c : params.coeffF) c = 1.3f;
  params.graveAigu = 20;
  params.fragments = own;
  MergeVoiceFragments(&params, &set);
  AdjustFragmentsToVoice(&set, &params);
  VoiceFragmentSet ownSet{1, own};
  FreeFragmentSet(&ownSet);
  FreeFragmentSet(&set);
  return sum == 0.5 ? 1 : 0;
}
