#include "voice/documents/staff_voice_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "score/score_record.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/singing_languages.h"
#include "voice/presets/voice_parameters.h"
#include "voice/sung_staves.h"

namespace {

constexpr uint16_t kOldEnvelopeVersion = 1903;   // this and below: old envelope, no fragment flag
constexpr uint16_t kSharedFragmentsVersion = 2128;
constexpr uint16_t kSilentPhonemeVersion = 38448;
constexpr int32_t kFragmentTrackFields = 9;

// Reads fields in order; the first short read or damage sticks.
class BlockReader {
 public:
  BlockReader(const uint8_t* bytes, size_t size) : in_(bytes, size) {}
  bool ok() const { return ok_; }
  void Damage() { ok_ = false; }
  uint8_t U8() {
    uint8_t v = 0;
    if (ok_ && !in_.ReadU8(v)) ok_ = false;
    return v;
  }
  int16_t I16() {
    int16_t v = 0;
    if (ok_ && !in_.ReadI16BE(v)) ok_ = false;
    return v;
  }
  int32_t I32() {
    int32_t v = 0;
    if (ok_ && !in_.ReadI32BE(v)) ok_ = false;
    return v;
  }
  float F32() {
    const uint32_t bits = static_cast<uint32_t>(I32());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A negative count or one beyond the block is damage.
  void Skip(int64_t n) {
    if (n < 0 || static_cast<uint64_t>(n) > in_.Remaining()) ok_ = false;
    if (ok_) in_.Skip(static_cast<size_t>(n));
  }
  void Bytes(uint8_t* out, size_t n) {
    if (ok_ && !in_.ReadBytes(out, n)) ok_ = false;
  }
  const uint8_t* Take(int32_t n) {
    if (n < 0 || static_cast<uint64_t>(n) > in_.Remaining()) ok_ = false;
    if (!ok_) return nullptr;
    const uint8_t* at = in_.Cursor();
    in_.Skip(static_cast<size_t>(n));
    return at;
  }
  // A length byte (255: a 16-bit length follows); the text is cut to the field.
  void Text(char* out, int32_t keep) {
    int32_t length = U8();
    if (length == 255) length = static_cast<uint16_t>(I16());
    const int32_t kept = std::min(length, keep);
    const uint8_t* at = Take(length);
    if (!at) return;
    std::memcpy(out, at, static_cast<size_t>(kept));
    out[kept] = '\0';
  }

 private:
  ByteReader in_;
  bool ok_ = true;
};

int32_t StaffNumberInScore(StaffHandle staff) {
  ScoreHandle score = (*staff)->score;
  if (!score || !*score) return -1;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (GetScoreStaff(score, i) == staff) return i;
  return -1;
}

// Appends to the set, creating it; false when memory runs out.
bool AppendToSet(Handle* set, const VoiceFragment& record) {
  if (!*set) *set = NewHandleClearTagged(0, kFragmentSetTag);
  return *set && AppendFragmentCopy(&record, *set);
}

bool ReadSpectralPart(BlockReader& in, VoiceFragment& f) {
  SpectralFragmentPart& s = f.variant.spectral;
  s.BeginTrans = in.I16();
  s.EndTrans = in.I16();
  s.NoiseRatio = in.I16();
  s.PowerStart = in.F32();
  s.PowerMax = in.F32();
  const int16_t x = in.I16();
  int32_t packing = 0;
  if (x < 2) {
    in.Skip(x);
  } else if (x == 2) {
    s.StepLength = in.I16();
  } else if (x == 3) {
    s.StepLength = in.I16();
    s.CloseLips = static_cast<int8_t>(in.U8());
  } else if (x == 6) {
    s.StepLength = in.I16();
    s.CloseLips = in.F32();
  } else if (x >= 7) {
    s.StepLength = in.I16();
    s.CloseLips = in.F32();
    packing = in.U8();
    in.Skip(x - 7);
  } else {
    in.Skip(x);  // sizes 4 and 5 hold nothing known
  }
  const int16_t rows = in.I16();
  const int16_t columns = in.I16();
  if (!in.ok()) return false;
  if (rows < 0 || columns < 0 || rows > kMaxSpectrumSize || columns > kMaxSpectrumSize) return false;
  s.NbSpectre = rows;
  s.TailleSpectre = columns;
  const bool any = rows > 0 && columns > 0;
  if (any && !AllocateFragmentSpectra(&f)) return false;
  if (packing == 0) {
    for (int32_t i = 0; any && i < rows * columns; ++i) s.spectra[i] = std::round(in.F32());
    if (!any) in.Skip(4 * static_cast<int64_t>(rows) * columns);
    return in.ok();
  }
  const int32_t length = in.I32();
  const uint8_t* packed = in.Take(length);
  if (!packed) return false;
  if (packing == 1 && any) return DecodeRicePackedSpectra(packed, length, &f);
  return true;  // an unknown packing: the spectra stay zero
}

bool ReadFragment(BlockReader& in, uint16_t version, VoiceFragment& f) {
  in.Text(f.name, kFragmentIdSize - 1);
  in.Text(f.fullName, kFragmentFullNameSize - 1);
  f.weight = in.I32();
  f.duration = in.F32();
  f.kind = static_cast<uint16_t>(in.I16());
  f.voiceOwn = 1;
  f.parametric = version > kOldEnvelopeVersion ? (in.U8() != 0) : 1;
  if (!in.ok()) return false;
  if (f.parametric) {
    for (FragmentTrack& t : f.variant.parametric.tracks) {
      float* fields[kFragmentTrackFields] = {&t.Val,  &t.RaAv, &t.OfDe,   &t.DurTAv, &t.DutTDeb,
                                             &t.RaAp, &t.OfFi, &t.DurTFi, &t.DurTAp};
      for (float* field : fields) *field = in.F32();
    }
  } else {
    f.variant.spectral.StepLength = kDefaultStepLength;
    if (!ReadSpectralPart(in, f)) return false;
  }
  in.Skip(in.I16());
  return in.ok();
}

void ReadVoiceSettings(BlockReader& in, uint16_t version, VoiceParameters& p) {
  const bool old = version <= kOldEnvelopeVersion;
  const uint8_t semitone = in.U8();
  p.decalageDemiTon = static_cast<int16_t>(semitone >= 128 ? 0 : semitone >= 64 ? semitone - 128 : semitone);
  p.decalageOctave = static_cast<int8_t>(in.U8());
  p.timeShiftMax = in.F32();
  if (old) in.Skip(8);
  for (float* f : {&p.PitchAttaque, &p.RangeVelociteNotes, &p.F0_Jitter_max, &p.F0_Jitter_vitesse, &p.F1_Jitter_max,
                   &p.F1_Jitter_vitesse, &p.F2_Jitter_max, &p.F2_Jitter_vitesse, &p.volume_Jitter_max,
                   &p.volume_Jitter_vitesse, &p.F0_Drift_pourcentNoteStableMontee,
                   &p.F0_Drift_pourcentNoteStableDescente, &p.F0_Drift_maxDuree, &p.F0_Drift_minDuree})
    *f = in.F32();
  if (old) {
    in.Skip(16);  // the old envelope; the defaults stay
  } else {
    for (float* f : {&p.enveloppe_coeff_max, &p.enveloppe_coeff_consonne, &p.enveloppe_coeff_sustain,
                     &p.enveloppe_coeff_weak, &p.enveloppe_attaque_consonne, &p.enveloppe_attaque_voyelle,
                     &p.enveloppe_chute, &p.enveloppe_relache})
      *f = in.F32();
  }
  for (float* f : {&p.F0_Vibrato_freqMinVibrato, &p.F0_Vibrato_ratioVibratoFrequence, &p.F0_Vibrato_delaiAvantVibrato,
                   &p.F0_Vibrato_dureeMonteeVibrato, &p.F0_Vibrato_puissanceVibrato,
                   &p.F0_Vibrato_ratioPuissanceFrequenceVibrato})
    *f = in.F32();
  p.amplificationVoix = in.F32();
  for (float& f : p.coeffF) f = in.F32();
  p.graveAigu = in.F32();
  if (old) {
    p.open_ratio = p.decalageOctave < 0 ? 90.0f : p.decalageOctave == 0 ? 60.0f : 40.0f;
  } else {
    p.open_ratio = in.F32();
    p.clipping = in.F32();
  }
  // The icon is stored as its first two bytes, its second half, then the rest.
  in.Bytes(p.Icone, 2);
  in.Bytes(p.Icone + 1026, 2048);
  in.Bytes(p.Icone + 2, 1024);
  p.DureeMinSilence = in.I16();
  p.TailleChoeur = in.U8();
  p.DephasageChoeur = in.U8();
  if (version >= kSilentPhonemeVersion) in.Text(p.PhonemeSansParole, kSilentPhonemeLength);
  else p.PhonemeSansParole[0] = '\0';
  p.keptValues[0] = static_cast<uint32_t>(in.I32());
  const uint8_t n = in.U8();
  if (n >= 6) {
    p.SingingFormantDureeMontee = in.I16();
    p.SingingFormantSharpness = in.I16();
    p.SingingFormantPower = in.I16();
    in.Skip(23 - 6);
  } else {
    in.Skip(23);
  }
}

void FreeRecord(VoiceParameters& p) { ReleaseVoiceFragments(&p); }

// The staff's copy becomes the given record (its fragments handed over).
bool StoreStaffRecord(StaffHandle staff, VoiceParameters& p) {
  FreeStaffVoiceParameters(staff);
  Handle h = NewHandleClearTagged(static_cast<int32_t>(sizeof(VoiceParameters)), kVoiceParametersTag);
  if (!h) return false;
  std::memcpy(*h, &p, sizeof p);
  p.fragments = nullptr;
  (*staff)->voiceParameters = h;
  return true;
}

void ResetToDefaults(VoiceParameters& p) {
  FreeRecord(p);
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  CopyVoiceParameters(CurrentVoiceParameters(), &p);
}

}  // namespace

int32_t ReadVoiceBlockBytes(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff) {
  if (!staff || !*staff) return 0;
  BlockReader in(bytes, size);
  const uint8_t presence = in.U8();
  if (!in.ok()) return 0;
  if (presence == 2) return 1;
  uint8_t kind = presence;
  if (!IsSungStaff(staff)) {
    (*staff)->sungVoice = kind;
    return 1;
  }
  const int16_t volume = in.I16();
  const int16_t pan = std::clamp<int16_t>(in.I16(), 0, 127);
  const uint16_t language = static_cast<uint16_t>(in.I16());

  VoiceParameters p;
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  CopyVoiceParameters(CurrentVoiceParameters(), &p);
  ReadVoiceSettings(in, version, p);
  if (in.ok() && p.TailleChoeur == 0) {
    ResetToDefaults(p);
    kind = 0;
  }
  const int16_t count = in.I16();
  if (count < 0) in.Damage();
  if (in.ok() && count > 0) {
    bool shared = false;
    if (version >= kSharedFragmentsVersion) {
      const int16_t source = in.I16();
      shared = source >= 0;
      const int32_t own = StaffNumberInScore(staff);
      if (shared && source < own) {
        const VoiceParameters* from = StaffVoiceParametersOf(GetScoreStaff((*staff)->score, source));
        if (from && from->fragments) {
          FreeRecord(p);
          p.fragments = DuplicateFragmentSet(from->fragments);
        }
      }
    }
    if (!shared) {
      FreeRecord(p);
      for (int16_t i = 0; in.ok() && i < count; ++i) {
        VoiceFragment f;
        ClearVoiceFragment(&f);
        const bool read = ReadFragment(in, version, f);
        if (!read || !AppendToSet(&p.fragments, f)) in.Damage();
        FreeFragmentSpectra(&f);
      }
    }
    if (version >= kSharedFragmentsVersion)
      for (int32_t i = 1; i <= 4; ++i) p.keptValues[i] = static_cast<uint32_t>(static_cast<int32_t>(in.I16()));
  }
  if (!in.ok()) {
    // Nothing of a damaged block is taken: the staff sings with the defaults.
    ResetToDefaults(p);
    const bool stored = StoreStaffRecord(staff, p);
    FreeRecord(p);
    (*staff)->voiceSet = 0;
    (void)stored;
    return 0;
  }
  (*staff)->volume = volume;
  (*staff)->pan = pan;
  (*staff)->voiceLanguage = ValidateLanguageId(language);
  (*staff)->sungVoice = kind;
  if (!StoreStaffRecord(staff, p)) {
    FreeRecord(p);
    return 0;
  }
  (*staff)->voiceSet = 1;
  return 1;
}
