#include "voice/synthesis/voice_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "foundation/saturate.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/presets/voice_record.h"
#include "voice/synthesis/sung_note_frames.h"

void SetParameterTransitions(const VoiceFragment* leading, const VoiceFragment* other, int32_t mode,
                             TrackTransitionSide* out, float ratio, int32_t hold) {
  if (!leading || !other || !leading->parametric || !other->parametric) return;
  const float shortfall = 1.0f - std::min(1.0f, ratio);
  const float f = kTransitionTimeUnit * std::max(0.15f, 1.0f - shortfall * shortfall);
  for (int32_t k = 0; k < kFragmentTrackCount; k++) {
    const FragmentTrack& L = leading->variant.parametric.tracks[k];
    const FragmentTrack& O = other->variant.parametric.tracks[k];
    float length = 0, mix = 0, offset = 0;
    switch (mode) {
      case 0:
        length = hold > 0 ? static_cast<float>(hold) : L.DurTAv * f;
        mix = L.RaAv, offset = L.OfDe;
        break;
      case 1:
        length = L.DutTDeb * f, mix = L.RaAv, offset = L.OfDe;
        break;
      case 2:
        length = L.DurTFi * f, mix = L.RaAp, offset = L.OfFi;
        break;
      default:
        length = L.DurTAp * f, mix = L.RaAp, offset = L.OfFi;
        break;
    }
    out[k].length = std::max(0.0f, length);
    out[k].target = out[k].length == 0.0f ? L.Val : ((100.0f - mix) * L.Val + mix * O.Val) / 100.0f + offset;
  }
}

float TrackValueAt(const TrackTransitionSide& start, const TrackTransitionSide& end, float t, float n, float nominal) {
  const float s = start.length, e = end.length;
  auto startRamp = [&](float x) { return s > 0 ? start.target + (nominal - start.target) * x / s : nominal; };
  auto endRamp = [&](float x) { return e > 0 ? nominal + (end.target - nominal) * (x - (n - e)) / e : nominal; };
  if (s + e <= n) {
    if (t < s) return startRamp(t);
    if (t >= n - e && e > 0) return endRamp(t);
    return nominal;
  }
  // Overlapping ramps meet where they cross.
  const float a1 = s > 0 ? (nominal - start.target) / s : 0.0f;
  const float a2 = e > 0 ? (end.target - nominal) / e : 0.0f;
  if (s > 0 && e > 0 && a1 != a2) {
    const float crossing = (nominal - start.target + a2 * (e - n)) / (a1 - a2);
    if (crossing >= 0.0f && crossing <= n) return t < crossing ? startRamp(t) : endRamp(t);
  }
  if (n <= 0) return start.target;
  return start.target + (end.target - start.target) * t / n;
}

int32_t PitchAt(PitchCursor* c, PitchSample* out) {
  *out = PitchSample{};
  out->carried16 = -1;
  const int32_t t = ToRealMs(c->ms);
  while (c->endTime <= t && c->next < c->count) {
    c->endTime = (c->endTime < 0 ? 0 : c->endTime) + c->records[c->next].duration;
    c->next++;
  }
  if (c->next == 0 || c->records == nullptr) return 0;
  const PitchRecord& r = c->records[c->next - 1];
  out->frequency = r.frequency[0];
  out->carried[0] = r.carried[0];
  out->carried[1] = r.carried[1];
  out->carried16 = r.carried16;
  const float vs = r.velocity[0][0], vm = r.velocity[0][1], ve = r.velocity[0][2];
  if (r.duration <= 0) {
    out->velocity = vs;
  } else {
    const float p = 1.0f - static_cast<float>(c->endTime - t) / static_cast<float>(r.duration);
    out->velocity = p < 0.5f ? vs + 2.0f * p * (vm - vs) : vm + 2.0f * (p - 0.5f) * (ve - vm);
  }
  return r.duration;
}

int32_t VoiceCallSpan(int32_t rendered, int32_t total) {
  const int32_t left = std::max(0, total - rendered);
  return left >= kMaxVoiceCallMs + 1 ? kMaxVoiceCallMs : left;
}

void ApplySingingFormant(const VoiceParameters* voice, float msSincePitchChange, float tracks[kFragmentTrackCount]) {
  if (voice->SingingFormantSharpness == 0 && voice->SingingFormantPower == 0) return;
  float r = voice->SingingFormantDureeMontee > 0 ? msSincePitchChange / (voice->SingingFormantDureeMontee * 10.0f) : 1.0f;
  r = std::min(r, 1.0f);
  if (!(r > 0.0f)) return;
  const float s = voice->SingingFormantSharpness / 25.0f;
  const float P = voice->SingingFormantPower * 0.25f + 60.0f;
  for (int32_t i = 0; i < 6; i++) {
    const float f = tracks[kPrmF1 + i];
    if (f < 2000.0f || f > 4000.0f) continue;
    if (s >= 0.0f)
      tracks[kPrmB1 + i] /= 1.0f + s * r;
    else
      tracks[kPrmB1 + i] *= 1.0f - 2.0f * s * r;
    if (voice->SingingFormantPower != 0) tracks[kPrmA1 + i] = P - (P - tracks[kPrmA1 + i]) / (1.0f + r);
  }
}

namespace {

FormantFrame TemplateFrame() {
  FormantFrame f{};
  f.F0 = 13300;
  f.AV = 60;
  f.F1 = 500, f.B1 = 60, f.F2 = 1500, f.B2 = 90, f.F3 = 2800, f.B3 = 150;
  f.F4 = 3250, f.B4 = 200, f.F5 = 3700, f.B5 = 200, f.F6 = 4990, f.B6 = 500;
  f.SourceSetting = 50;
  f.B1p = 60, f.B2p = 90, f.B3p = 150, f.B4p = 500, f.B5p = 600, f.B6p = 800;
  f.EndGain = 62.0f;
  return f;
}

bool IsParametric(const VoiceFragment* f) { return f && f->parametric; }

void SetTransitions(ChoirVoice* st, const VoiceFragmentSet* set, const VoiceEvent& ev, const VoiceEvent* next) {
  std::memset(&st->transition, 0, sizeof st->transition);
  const VoiceFragment* a = FragmentAt(set, ev.fragment);
  const VoiceFragment* p = FragmentAt(set, st->lastFragment);
  const VoiceFragment* x = next ? FragmentAt(set, next->fragment) : nullptr;
  const float ratio = ev.timeRatio;
  const int32_t nextHold = next && next->hold > 0 ? next->hold : 0;
  if (IsParametric(a)) {
    if (!IsParametric(x)) {
      SetParameterTransitions(a, a, 1, st->transition.start, ratio, 0);
      SetParameterTransitions(a, a, 2, st->transition.end, ratio, 0);
      return;
    }
    if (IsParametric(p)) {
      if (a->weight <= p->weight) SetParameterTransitions(p, a, 3, st->transition.start, ratio, 0);
      else SetParameterTransitions(a, p, 1, st->transition.start, ratio, 0);
    } else {
      SetParameterTransitions(a, a, 1, st->transition.start, ratio, 0);
    }
    if (a->weight <= x->weight) SetParameterTransitions(x, a, 0, st->transition.end, ratio, nextHold);
    else SetParameterTransitions(a, x, 2, st->transition.end, ratio, 0);
  } else if (IsParametric(x)) {
    SetParameterTransitions(x, x, 1, st->transition.start, ratio, 0);
    SetParameterTransitions(x, x, 2, st->transition.end, ratio, 0);
  }
}

}  // namespace

void FrameFromTracks(const float* tr, FormantFrame* f) {
  auto i = [&](int32_t k) { return static_cast<int32_t>(std::lround(tr[k])); };
  f->F1 = i(kPrmF1), f->F2 = i(kPrmF2), f->F3 = i(kPrmF3), f->F4 = i(kPrmF4), f->F5 = i(kPrmF5), f->F6 = i(kPrmF6);
  f->B1 = f->B1p = i(kPrmB1), f->B2 = f->B2p = i(kPrmB2), f->B3 = f->B3p = i(kPrmB3);
  f->B4 = f->B4p = i(kPrmB4), f->B5 = f->B5p = i(kPrmB5), f->B6 = f->B6p = i(kPrmB6);
  f->A1 = i(kPrmA1) + 14, f->A2 = i(kPrmA2) + 14, f->A3 = i(kPrmA3) + 14;
  f->A4 = i(kPrmA4) + 14, f->A5 = i(kPrmA5) + 14, f->A6 = i(kPrmA6) + 14;
  f->AV = f->AVS = i(kPrmAV);
  f->AH = i(kPrmASP);
  f->AF = i(kPrmAF);
  f->ModulationDepth = tr[kPrmRL];  // the amplitude flutter's depth
  f->F0 = 13000;
}

bool ConsonantLoci(const VoiceFragmentSet* set, const std::vector<VoiceEvent>& events, int32_t from, int32_t step,
                   float* loci) {
  if (step != 1 && step != -1) return false;
  const int32_t n = static_cast<int32_t>(events.size());
  for (int32_t i = from; i >= 0 && i < n; i += step) {
    const VoiceFragment* f = FragmentAt(set, events[static_cast<size_t>(i)].fragment);
    if (!f) return false;
    if (f->name[0] == '_') continue;
    if (!f->parametric || f->kind == 0 || f->kind >= 4) return false;
    const FragmentTrack* t = f->variant.parametric.tracks;
    if (f->kind != 1 && !(t[kPrmAF].Val > 0.0f)) return false;
    for (int32_t k = 0; k < 6; ++k) {
      loci[k] = t[kPrmF1 + k].Val;
      if (!(loci[k] > 0.0f)) return false;
    }
    return true;
  }
  return false;
}

void StartChoirVoice(ChoirVoice* st, VoiceParameters* voice, const std::vector<VoiceEvent>* events) {
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  st->voice = voice;
  st->events = events;
  st->current = -1;
  st->lastFragment = 0;
  st->noteEntry = -2;
  st->frame = TemplateFrame();
  st->context = SynthesisContext{voice->amplificationVoix * 0.85f, 44100, kSynthesisSamplesPerMs, voice->clipping,
                                 voice->open_ratio, kTransitionTimeUnit};
  InitPartials(&st->bank);
  // The synthesis context of the line, then the choir of the voice.
  const FormantSynthState saved = CurrentFormantSynth();
  FormantSynthState& s = CurrentFormantSynth();
  s = FormantSynthState{};
  s.MasterGain = st->context.gain;
  s.SampleRate = st->context.sampleRate;
  s.BlockLength = st->context.samplesPerMs;
  s.ClippingPercent = st->context.clipping;
  s.OpenRatioPercent = st->context.openRatio;
  InitFormantSynth(voice->TailleChoeur, voice->DephasageChoeur);
  st->synth = s;
  CurrentFormantSynth() = saved;
}

int32_t SynthesizeVoiceEvent(const VoiceFragmentSet* set, ChoirVoice* st, bool firstVoice, int32_t index,
                             int16_t* output) {
  const std::vector<VoiceEvent>& events = *st->events;
  if (index < 0 || index >= static_cast<int32_t>(events.size())) return 0;
  const VoiceEvent& ev = events[static_cast<size_t>(index)];
  const VoiceEvent* next = index + 1 < static_cast<int32_t>(events.size()) ? &events[static_cast<size_t>(index) + 1] : nullptr;
  FormantSynthState saved = CurrentFormantSynth();
  CurrentFormantSynth() = st->synth;

  if (st->current != index) {
    if (ev.unison[0] == 1) SetChoirVoices(ev.unison[1]);
    if (ev.firstOfPassage) {
      st->lastFragment = 0;
      st->frame = TemplateFrame();
    }
    if (ev.entry != st->noteEntry) {
      st->cursor = PitchCursor{ev.pitches.data(), static_cast<int32_t>(ev.pitches.size()), 0, -1, 0};
      st->noteEntry = ev.entry;
      st->noteTotal = 0;
      for (size_t k = static_cast<size_t>(index); k < events.size() && events[k].entry == ev.entry; k++)
        st->noteTotal += events[k].duration;
      st->voice->driftState[2] = -1.0f;
      if (ev.entry >= 0) StartSungNote(&st->line, st->noteTotal);
    } else {
      st->cursor.records = ev.pitches.data();
      st->cursor.count = static_cast<int32_t>(ev.pitches.size());
      st->cursor.next = std::min(st->cursor.next, st->cursor.count);
    }
    st->current = index;
    st->total = static_cast<int32_t>(ev.duration);
    st->rendered = 0;
    st->hasFromLoci = ConsonantLoci(set, events, index - 1, -1, st->fromLoci) ? 1 : 0;
    st->hasTowardLoci = ConsonantLoci(set, events, index + 1, 1, st->towardLoci) ? 1 : 0;
    const VoiceFragment* own = FragmentAt(set, ev.fragment);
    const VoiceFragment* after = next ? FragmentAt(set, next->fragment) : nullptr;
    st->glideMs = own && after && own->kind == 0 && after->kind == 0 && next->entry == ev.entry && ev.entry >= 0
                      ? std::min(kDiphthongGlideMs, st->total / 2)
                      : 0;
  }
  const bool firstCall = st->rendered == 0;
  const int32_t span = VoiceCallSpan(st->rendered, st->total);
  if (ev.fragment < 0 || (next && next->fragment < 0) || span <= 0) {
    st->current = -1;
    st->synth = CurrentFormantSynth();
    CurrentFormantSynth() = saved;
    return 0;
  }
  PitchSample pitch;
  int32_t recordLength = PitchAt(&st->cursor, &pitch);
  SetDriftCoefficients(st->voice, recordLength, pitch.carried16);
  SetTransitions(st, set, ev, next);

  const VoiceFragment* a = FragmentAt(set, ev.fragment);
  const VoiceFragment* x = next ? FragmentAt(set, next->fragment) : nullptr;
  const bool aParam = IsParametric(a), xParam = next ? IsParametric(x) : aParam;
  SungLineRecord& line = st->line;
  line.Voice = st->voice;
  int16_t block[kSynthesisSamplesPerMs];
  int16_t spectral[kSynthesisSamplesPerMs];
  int32_t written = 0;
  for (int32_t m = 0; m < span; m++) {
    const int32_t t = st->rendered + m;
    float tracks[kFragmentTrackCount] = {};
    const VoiceFragment* source = aParam ? a : (xParam ? x : nullptr);
    if (source) {
      for (int32_t k = 0; k < kFragmentTrackCount; k++)
        tracks[k] = TrackValueAt(st->transition.start[k], st->transition.end[k], static_cast<float>(t),
                                 static_cast<float>(st->total), source->variant.parametric.tracks[k].Val);
      if (ev.fromNote && !firstCall) ApplySingingFormant(st->voice, st->msSincePitchChange, tracks);
      FrameFromTracks(tracks, &st->frame);
    } else {
      // Two spectral fragments give the frame no formants: what the last
      // parametric one left must not reach the modulation.
      st->frame = FormantFrame{};
    }
    PitchSample now;
    PitchAt(&st->cursor, &now);
    if (now.frequency != st->lastPitch) st->msSincePitchChange = 0;
    st->lastPitch = now.frequency;
    const float volume = now.velocity * 100.0f / 127.0f;
    float amplitude = 0.0f, factor = 1.0f;
    // The attack pitch only at the note's first call (the drift glides from
    // it); the end of a phonetized phrase has none.
    const uint8_t noAttack = ev.endOfPhonetized || st->cursor.ms >= kMaxVoiceCallMs ? 1 : 0;
    StepSungEnvelope(&line, static_cast<int32_t>(a->kind), noAttack, &amplitude, &factor, volume);
    const bool sounds = now.frequency > 0.0f && now.velocity > 0.0f && std::strcmp(a->name, "Q") != 0;
    // The envelope's level, in percent, is the volume the modulation turns
    // into AV and the frication's levels; the velocity is in it already
    // (its range share), and the output gain stays at 55 dB. The partial
    // bank reads the same percent as a share of 256 that tilts the
    // spectrum (below a half, the partials under 1 kHz rise by up to 2.5
    // times).
    const float level = sounds ? amplitude : 0.0f;
    st->frame.EndGain = kVoiceEndGain;
    ComputeVoiceModulation(&line, st->voice, &st->frame, t, nullptr, nullptr, now.frequency * factor, level);
    st->frame.StartGain = st->lastEndGain;
    if (st->pitchTrace) st->pitchTrace->push_back(st->frame.F0);
    const float pitchHz = static_cast<float>(st->frame.F0) / 100.0f;  // after vibrato, jitter and glides
    int16_t* out = output + written;
    if (level <= 0.0f) {
      if (firstVoice) std::fill(out, out + kSynthesisSamplesPerMs, int16_t{0});
    } else if (!aParam && !xParam) {
      RenderSpectralFrame(set, st->voice, &st->bank, a, ev.transition, x, next ? next->transition : -1,
                          next ? next->hold : -1, t, st->total, st->context.openRatio, out, kSynthesisSamplesPerMs,
                          firstVoice, pitchHz, level * st->context.gain,
                          SpectralFrameTiming{static_cast<uint8_t>(ev.fromNote && !firstCall), st->msSincePitchChange,
                                              st->context.gain, st->hasFromLoci ? st->fromLoci : nullptr,
                                              st->hasTowardLoci ? st->towardLoci : nullptr, st->glideMs});
    } else if (aParam && xParam) {
      if (firstVoice) {
        RenderFormantBlock(&st->frame, out, 1);
      } else {
        RenderFormantBlock(&st->frame, block, 1);
        for (int32_t k = 0; k < kSynthesisSamplesPerMs; k++) out[k] = SaturateToInt16(out[k] + block[k]);
      }
    } else {
      RenderFormantBlock(&st->frame, block, 1);
      const VoiceFragment* spectralFragment = aParam ? x : a;
      // Under a consonant the next vowel fades in as it is: its glide from
      // the consonant's loci is its own event's (held at the loci here, it
      // blurred where the vowel starts).
      const float* from = aParam || !st->hasFromLoci ? nullptr : st->fromLoci;
      RenderSpectralFrame(set, st->voice, &st->bank, spectralFragment, -1, nullptr, -1, -1, aParam ? 0 : t,
                          st->total, st->context.openRatio, spectral, kSynthesisSamplesPerMs, true, pitchHz,
                          level * st->context.gain,
                          SpectralFrameTiming{0, st->msSincePitchChange, st->context.gain, from,
                                              aParam || !st->hasTowardLoci ? nullptr : st->towardLoci, 0});
      const int32_t left = st->total - t;
      float w;
      if (aParam) {
        const int32_t begin = x->variant.spectral.BeginTrans;
        w = begin > 0 && left <= begin ? 1.0f - static_cast<float>(left) / begin : 0.0f;
      } else {
        const int32_t endTrans = a->variant.spectral.EndTrans;
        w = endTrans > 0 && left <= endTrans ? static_cast<float>(left) / endTrans : 1.0f;
      }
      for (int32_t k = 0; k < kSynthesisSamplesPerMs; k++) {
        const int32_t mixed = static_cast<int32_t>(block[k] * (1.0f - w) + spectral[k] * w);
        out[k] = firstVoice ? SaturateToInt16(mixed) : SaturateToInt16(out[k] + mixed);
      }
    }
    st->lastEndGain = st->frame.EndGain;
    written += kSynthesisSamplesPerMs;
    st->cursor.ms++;
    st->msSincePitchChange += 1.0f;
  }
  st->rendered += span;
  if (st->rendered >= st->total) {
    st->current = -1;
    st->lastFragment = ev.fragment;
  }
  st->samplesWritten += static_cast<uint32_t>(written);
  st->synth = CurrentFormantSynth();
  CurrentFormantSynth() = saved;
  return written;
}

namespace {

struct SampleSink {
  std::vector<int16_t>* samples;
  size_t position;
  bool firstVoice;
  void Put(const int16_t* s, int32_t count) {
    if (samples->size() < position + static_cast<size_t>(count)) samples->resize(position + static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; i++) {
      int16_t& d = (*samples)[position + static_cast<size_t>(i)];
      d = firstVoice ? s[i] : SaturateToInt16(d + s[i]);
    }
    position += static_cast<size_t>(count);
  }
  static void Silence(void* sink, int32_t ms) {
    SampleSink* self = static_cast<SampleSink*>(sink);
    std::vector<int16_t> zeros(static_cast<size_t>(std::max(ms, 0)) * kSynthesisSamplesPerMs, 0);
    self->Put(zeros.data(), static_cast<int32_t>(zeros.size()));
  }
  static void Samples(void* sink, const int16_t* s, int32_t count) { static_cast<SampleSink*>(sink)->Put(s, count); }
};

}  // namespace

void RenderChoirVoice(const VoiceFragmentSet* set, VoiceParameters* voice, const std::vector<VoiceEvent>& events,
                      bool firstVoice, std::vector<int16_t>* samples) {
  auto* st = new ChoirVoice;
  StartChoirVoice(st, voice, &events);
  SampleSink sink{samples, 0, firstVoice};
  BreathLine breath{set, voice, &st->bank, st->context.gain, 0, 0, &sink, SampleSink::Silence, SampleSink::Samples};
  int16_t block[kMaxVoiceCallMs * kSynthesisSamplesPerMs];
  for (int32_t i = 0; i < static_cast<int32_t>(events.size()); i++) {
    const VoiceEvent& ev = events[static_cast<size_t>(i)];
    if (ev.silenceBefore > 0) {
      breath.framesWritten = static_cast<uint32_t>(sink.position);
      const float hz = ev.pitches.empty() || ev.pitches[0].count == 0 ? 0.0f : ev.pitches[0].frequency[0];
      RenderSilenceWithBreath(&breath, hz, static_cast<int32_t>(ev.silenceBefore));
    }
    int32_t guard = 0;
    do {
      const int32_t n = SynthesizeVoiceEvent(set, st, true, i, block);  // the sink adds
      if (n <= 0) break;
      sink.Put(block, n);
    } while (st->current == i && ++guard < (1 << 20));
  }
  delete st;
}
