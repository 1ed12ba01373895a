#include "voice/synthesis/voice_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/host/error_report.h"
#include "voice/fragments/voice_fragments_file.h"

int32_t ToSynthesisMs(int32_t realMs) {
  return static_cast<int32_t>(std::lround(static_cast<double>(realMs) * 44100.0 / 44000.0));
}

int32_t ToRealMs(int32_t synthesisMs) {
  return static_cast<int32_t>(std::lround(static_cast<double>(synthesisMs) * 44000.0 / 44100.0));
}

bool IsPhraseBreakChar(uint16_t c) {
  switch (c) {
    case '!': case '+': case ',': case '.': case ':': case ';': case '?': case '$':
      return true;
    default:
      return false;
  }
}

float NoteFrequency(int32_t pitch, int32_t cents, int32_t transpositionCents) {
  double f = 8.175798915643707 * std::pow(2.0, (pitch * 100.0 + cents) / 1200.0);
  if (transpositionCents != 0) f *= std::pow(2.0, transpositionCents / 1200.0);
  return static_cast<float>(f);
}

bool AddPitchRecord(std::vector<SungNoteEntry>* entries, const PitchRecord& record) {
  if (entries->empty()) return false;
  SungNoteEntry& entry = entries->back();
  if (!entry.pitches.empty()) {
    const PitchRecord& last = entry.pitches.back();
    if (record.start > last.start + last.duration) return false;
  }
  PitchRecord r = record;
  if (r.count <= 0) {
    r.count = 1;
    r.frequency[0] = 100.0f;
    r.velocity[0][0] = r.velocity[0][1] = r.velocity[0][2] = 64;
    entry.rest = true;
  }
  r.count = std::min<int16_t>(r.count, kMaxChordVoices);
  entry.pitches.push_back(r);
  entry.duration += r.duration;
  return true;
}

void MarkEndOfPhrase(std::vector<SungNoteEntry>* entries) {
  if (entries->empty()) return;
  SungNoteEntry& entry = entries->back();
  entry.endOfPhrase = true;
  if (entry.rest && !entry.pitches.empty()) entry.pitches.back().frequency[0] = 90.0f;
}

void TimeNoteEntries(std::vector<SungNoteEntry>* entries) {
  int32_t t = 0;
  for (SungNoteEntry& e : *entries) {
    e.synthesisStart = t;
    int32_t gap = e.scoreStart - ToRealMs(t);
    e.gap = gap >= 50 ? gap : 0;
    t += ToSynthesisMs(e.duration) + ToSynthesisMs(e.gap);
  }
}

namespace {

int32_t KindPriority(uint32_t kind) {
  switch (kind) {
    case 0: return 4;
    case 4: case 5: return 3;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

int32_t NominalMs(const VoiceFragment* f) { return f ? static_cast<int32_t>(std::lround(f->duration * 10.0f)) : 0; }

const VoiceFragment* At(const VoiceFragmentSet* set, int32_t index) { return FragmentAt(set, index); }

int32_t NominalSum(const VoiceFragmentSet* set, const SungNoteEntry& e) {
  int32_t sum = 0;
  for (int16_t i : e.fragments) sum += NominalMs(At(set, i));
  return sum;
}

VoiceEvent BlankEvent() {
  VoiceEvent ev{};
  ev.fragment = -1;
  ev.transition = -1;
  ev.hold = -1;
  ev.entry = -1;
  ev.timeRatio = 1.0f;
  return ev;
}

// The "previous/current" transition fragment, or -1.
int16_t TransitionIndex(const VoiceFragmentSet* set, int16_t previous, int16_t current) {
  const VoiceFragment* a = At(set, previous);
  const VoiceFragment* b = At(set, current);
  if (!a || !b) return -1;
  char name[2 * kFragmentIdSize + 2];
  std::snprintf(name, sizeof name, "%s/%s", a->name, b->name);
  if (std::strlen(name) >= static_cast<size_t>(kFragmentIdSize)) return -1;
  return static_cast<int16_t>(FindFragmentIndex(set, name));
}

void AppendEvent(const VoiceFragmentSet* set, VoiceEvent ev, std::vector<VoiceEvent>* events) {
  ev.duration = std::max<uint32_t>(ev.duration, 1);
  ev.pitchCount = static_cast<int16_t>(ev.pitches.size());
  if (!events->empty()) {
    VoiceEvent& prev = events->back();
    const VoiceFragment* f = At(set, ev.fragment);
    if (f && f->kind == 5) ev.hold = static_cast<int16_t>(std::min<uint32_t>(prev.duration / 2, 1000));
    int16_t t = TransitionIndex(set, prev.fragment, ev.fragment);
    if (t >= 0) {
      prev.transition = t;
      ev.transition = t;
    }
  }
  events->push_back(std::move(ev));
}

}  // namespace

void SplitNoteFragments(const VoiceFragmentSet* set, const char* const* names, int32_t count, SungNoteEntry* entry) {
  entry->gap = ToSynthesisMs(entry->gap);
  entry->duration = ToSynthesisMs(entry->duration);
  entry->fragments.clear();
  entry->before = entry->nucleus = entry->sameAfter = entry->otherAfter = 0;
  entry->nucleusPosition = -1;
  entry->nucleusKind = 0;
  entry->voiced = false;
  int32_t best = -1;
  for (int32_t i = 0; i < count; i++) {
    int32_t index = FindFragmentIndex(set, names[i]);
    if (index < 0) {
      WriteAppLogLine("Conversion gave fragment %s (unknown)", names[i]);
      index = FindFragmentIndex(set, "SQ");
      if (index < 0) continue;
    }
    const VoiceFragment* f = At(set, index);
    entry->fragments.push_back(static_cast<int16_t>(index));
    if (f->kind == 0 || f->kind == 4 || f->kind == 5) entry->voiced = true;
    int32_t priority = KindPriority(f->kind);
    if (priority > best) {
      best = priority;
      entry->nucleusPosition = static_cast<int16_t>(entry->fragments.size() - 1);
      entry->nucleusKind = f->kind;
    }
  }
  // Phonemes that no fragment sings would drop the entry from the line and
  // every later note would come early by its length: it is held silent.
  if (entry->fragments.empty() && count == 0 && entry->phonemes[0] != 0) {
    int32_t index = FindFragmentIndex(set, "Q");
    if (index < 0) index = FindFragmentIndex(set, "SQ");
    if (index >= 0) {
      entry->fragments.push_back(static_cast<int16_t>(index));
      entry->nucleusPosition = 0;
      entry->nucleusKind = At(set, index)->kind;
      best = KindPriority(entry->nucleusKind);
    }
  }
  for (size_t i = 0; i < entry->fragments.size(); i++) {
    const VoiceFragment* f = At(set, entry->fragments[i]);
    int32_t ms = NominalMs(f);
    int32_t position = static_cast<int32_t>(i);
    if (position < entry->nucleusPosition) entry->before += ms;
    else if (position == entry->nucleusPosition) entry->nucleus += ms;
    else if (KindPriority(f->kind) == best) entry->sameAfter += ms;
    else entry->otherAfter += ms;
  }
}

// The longest part of a note (in real ms) that consonants ahead of the next
// note may use up whole: an ornament's step, not a written note.
constexpr int32_t kLongestUsedUpPartMs = 50;

void PlaceConsonantsAhead(std::vector<SungNoteEntry>* entries) {
  for (size_t i = 0; i < entries->size(); i++) {
    SungNoteEntry& e = (*entries)[i];
    int32_t b = e.before;
    if (b <= 0) continue;
    int32_t fromGap = std::min(b, e.gap);
    int32_t taken = fromGap;
    if (fromGap < b && i > 0) {
      SungNoteEntry& prev = (*entries)[i - 1];
      int32_t spare = prev.duration - (prev.before + prev.nucleus + prev.sameAfter + prev.otherAfter);
      // A melisma's notes stay voiced: one of 50 ms or more keeps at least
      // half of itself; only an ornament's shorter steps may be used up.
      if (prev.pitches.size() > 1) {
        int32_t cuttable = 0;
        for (auto part = prev.pitches.rbegin(); part != prev.pitches.rend(); ++part) {
          if (part->duration >= kLongestUsedUpPartMs) {
            cuttable += part->duration / 2;
            break;
          }
          cuttable += std::max(part->duration, 0);
        }
        spare = std::min(spare, ToSynthesisMs(cuttable));
      }
      int32_t fromPrev = std::clamp(b - fromGap, 0, std::max(spare, 0));
      prev.duration -= fromPrev;
      // The time comes off the end of the previous note: a last part shorter
      // than it (a trill's step, a melisma's note) is used up and the part
      // before it shortened, never left with a negative length.
      for (int32_t cut = ToRealMs(fromPrev); cut > 0 && !prev.pitches.empty();) {
        PitchRecord& back = prev.pitches.back();
        if (back.duration > cut || prev.pitches.size() == 1) {
          back.duration -= cut;
          break;
        }
        cut -= back.duration;
        prev.pitches.pop_back();
      }
      taken += fromPrev;
    }
    e.gap -= fromGap;
    e.duration += taken;
    e.synthesisStart -= taken;
    if (!e.pitches.empty()) {
      e.pitches.front().start -= ToRealMs(taken);
      e.pitches.front().duration += ToRealMs(taken);
    }
  }
}

void AddSilenceEvents(const VoiceFragmentSet* set, const SungNoteEntry& entry, int32_t gap,
                      std::vector<VoiceEvent>* events) {
  int16_t q = static_cast<int16_t>(FindFragmentIndex(set, "Q"));
  VoiceEvent ev = BlankEvent();
  ev.fragment = q;
  if (gap <= 40) {
    ev.duration = static_cast<uint32_t>(gap);
    ev.pitches = entry.pitches;
    AppendEvent(set, std::move(ev), events);
    return;
  }
  PitchRecord r = entry.pitches.empty() ? PitchRecord{} : entry.pitches.front();
  r.count = 1;
  r.duration = 20;
  ev.duration = 20;
  ev.pitches.assign(1, r);
  AppendEvent(set, ev, events);
  VoiceEvent second = BlankEvent();
  second.fragment = q;
  second.duration = 20;
  second.silenceBefore = static_cast<uint32_t>(gap - 40);
  second.pitches.assign(1, r);
  AppendEvent(set, std::move(second), events);
}

std::vector<int32_t> FitFragmentLengths(const std::vector<int32_t>& nominalMs, const std::vector<bool>& stretch,
                                        int32_t duration, bool proportional) {
  const size_t n = std::min(nominalMs.size(), stretch.size());
  std::vector<int32_t> out(n, 0);
  if (n == 0) return out;
  std::vector<int32_t> nominal(n), least(n, 0);
  int64_t consonants = 0, shared = 0, floors = 0;
  for (size_t k = 0; k < n; k++) {
    nominal[k] = std::max(nominalMs[k], 0);
    if (stretch[k]) {
      shared += nominal[k];
    } else {
      consonants += nominal[k];
      least[k] = std::min(nominal[k], std::max(10, static_cast<int32_t>(std::lround(nominal[k] / 3.0))));
      floors += least[k];
    }
  }
  const int64_t sum = consonants + shared;
  const int64_t d = std::max(duration, 0);
  // What the consonants get: all of their time when it fits, else down
  // toward their floors so the nucleus keeps its share.
  int64_t budget = consonants;
  bool scaleAll = proportional || shared == 0;
  if (!scaleAll && d < sum) {
    const int64_t share = d * shared / sum;
    budget = std::min(consonants, d - std::max<int64_t>(share, (d + 1) / 2));
    // Floors that would leave the nucleus under its own share give way.
    if (budget < floors) {
      if (floors <= d - share) budget = floors;
      else scaleAll = true;
    }
  }
  if (sum == 0) {
    // Nothing to share out: the last fragment holds the note.
  } else if (scaleAll && (proportional || d < sum)) {
    for (size_t k = 0; k < n; k++)
      out[k] = static_cast<int32_t>(std::lround(static_cast<double>(nominal[k]) * static_cast<double>(d) / sum));
  } else {
    const double give = consonants > floors ? static_cast<double>(budget - floors) / (consonants - floors) : 0.0;
    int64_t used = 0;
    for (size_t k = 0; k < n; k++)
      if (!stretch[k]) {
        out[k] = budget >= consonants ? nominal[k]
                                      : least[k] + static_cast<int32_t>(std::lround((nominal[k] - least[k]) * give));
        used += out[k];
      }
    const int64_t remaining = std::max<int64_t>(d - used, 0);
    for (size_t k = 0; k < n; k++)
      if (stretch[k] && shared > 0)
        out[k] = static_cast<int32_t>(std::lround(static_cast<double>(remaining) * nominal[k] / shared));
  }
  // Every fragment sounds at least a millisecond; the last one takes what
  // rounding left, so the whole fills the note.
  int64_t used = 0;
  for (size_t k = 0; k + 1 < n; k++) {
    out[k] = std::max(out[k], 1);
    used += out[k];
  }
  out[n - 1] = static_cast<int32_t>(std::clamp<int64_t>(d - used, 1, INT32_MAX));
  return out;
}

void BuildPhraseEvents(const VoiceFragmentSet* set, std::vector<SungNoteEntry>* entries, int32_t first, int32_t last,
                       bool lastPhrase, std::vector<VoiceEvent>* events) {
  size_t phraseStart = events->size();
  uint32_t silenceBefore = 0;
  for (int32_t i = first; i <= last; i++) {
    SungNoteEntry& e = (*entries)[i];
    if (e.pitches.size() > 1) {
      const PitchRecord& back = e.pitches.back();
      int32_t real = back.start + back.duration - e.pitches.front().start;
      if (real > 0) e.duration = ToSynthesisMs(real);
    }
    if (i == first && e.gap >= 40) {
      silenceBefore = static_cast<uint32_t>(e.gap - 20);
      e.gap = 20;
    }
    if (e.gap > 0) AddSilenceEvents(set, e, e.gap, events);
    if (i == first && e.gap == 0 && silenceBefore == 0) {
      // nothing before the phrase
    }
    int32_t sum = NominalSum(set, e);
    int32_t count = static_cast<int32_t>(e.fragments.size());
    if (count == 0) continue;
    if (sum == 0) {
      for (int32_t k = 0; k < count; k++) {
        VoiceEvent ev = BlankEvent();
        ev.fragment = e.fragments[k];
        ev.entry = i;
        ev.duration = 1;
        ev.noteDuration = static_cast<uint32_t>(e.duration);
        ev.pitches = e.pitches;
        ev.unison[0] = e.unison[0];
        ev.unison[1] = e.unison[1];
        AppendEvent(set, std::move(ev), events);
      }
      if (e.duration > count) AddSilenceEvents(set, e, e.duration - count, events);
      continue;
    }
    const bool compress = e.rest || e.duration < sum;
    std::vector<int32_t> nominal(static_cast<size_t>(count));
    std::vector<bool> stretches(static_cast<size_t>(count));
    int32_t consonants = 0;
    for (int32_t k = 0; k < count; k++) {
      const VoiceFragment* f = At(set, e.fragments[k]);
      nominal[static_cast<size_t>(k)] = NominalMs(f);
      stretches[static_cast<size_t>(k)] =
          k == e.nucleusPosition || (k > e.nucleusPosition && KindPriority(f->kind) == KindPriority(e.nucleusKind));
      if (!stretches[static_cast<size_t>(k)]) consonants += nominal[static_cast<size_t>(k)];
    }
    const std::vector<int32_t> lengths = FitFragmentLengths(nominal, stretches, e.duration, e.rest);
    // The transitions shorten with the consonants.
    float ratio = 1.0f;
    if (compress) {
      int32_t fitted = 0;
      for (int32_t k = 0; k < count; k++)
        if (!stretches[static_cast<size_t>(k)]) fitted += lengths[static_cast<size_t>(k)];
      ratio = consonants > 0 ? std::min(1.0f, static_cast<float>(fitted) / static_cast<float>(consonants))
                             : static_cast<float>(e.duration) / static_cast<float>(sum);
    }
    for (int32_t k = 0; k < count; k++) {
      const bool stretch = stretches[static_cast<size_t>(k)];
      const int32_t length = lengths[static_cast<size_t>(k)];
      VoiceEvent ev = BlankEvent();
      ev.fragment = e.fragments[k];
      ev.entry = i;
      ev.duration = static_cast<uint32_t>(length);
      ev.noteDuration = static_cast<uint32_t>(e.duration);
      ev.timeRatio = ratio;
      ev.fromNote = stretch ? 1 : 0;
      ev.firstSyllable = k == 0 && e.firstSyllable;
      ev.endOfPhonetized = k == count - 1 && e.endOfPhonetized;
      ev.pitches = e.pitches;
      ev.unison[0] = e.unison[0];
      ev.unison[1] = e.unison[1];
      AppendEvent(set, std::move(ev), events);
    }
  }
  int32_t next = last + 1;
  bool closing = lastPhrase;
  if (!lastPhrase && next < static_cast<int32_t>(entries->size()) && (*entries)[next].gap >= 40) {
    (*entries)[next].gap -= 20;
    closing = true;
  }
  if (closing && last >= first) {
    VoiceEvent ev = BlankEvent();
    ev.fragment = static_cast<int16_t>(FindFragmentIndex(set, "Q"));
    ev.duration = 20;
    PitchRecord r = (*entries)[last].pitches.empty() ? PitchRecord{} : (*entries)[last].pitches.back();
    r.count = 1;
    r.duration = 20;
    ev.pitches.assign(1, r);
    AppendEvent(set, std::move(ev), events);
  }
  if (events->size() > phraseStart) {
    VoiceEvent& head = (*events)[phraseStart];
    head.phraseEvents = static_cast<int16_t>(std::min<size_t>(events->size() - phraseStart, INT16_MAX));
    uint32_t total = 0;
    for (size_t k = phraseStart; k < events->size(); k++) total += (*events)[k].duration + (*events)[k].silenceBefore;
    head.phraseDuration = total;
    head.silenceBefore += silenceBefore;
  }
}

void BuildLineEvents(const VoiceFragmentSet* set, std::vector<SungNoteEntry>* entries, std::vector<VoiceEvent>* events) {
  PlaceConsonantsAhead(entries);
  int32_t n = static_cast<int32_t>(entries->size());
  int32_t first = 0;
  for (int32_t i = 0; i < n; i++) {
    if ((*entries)[i].endOfPhrase || i == n - 1) {
      BuildPhraseEvents(set, entries, first, i, i == n - 1, events);
      first = i + 1;
    }
  }
}

std::vector<std::vector<VoiceEvent>> SpreadChoirVoices(const std::vector<VoiceEvent>& events) {
  int32_t voices = 1;
  for (const VoiceEvent& ev : events)
    for (const PitchRecord& r : ev.pitches) voices = std::max<int32_t>(voices, std::min<int16_t>(r.count, kMaxChordVoices));
  std::vector<std::vector<VoiceEvent>> out(static_cast<size_t>(voices), events);
  for (int32_t v = 0; v < voices; v++) {
    std::vector<VoiceEvent>& line = out[static_cast<size_t>(v)];
    for (size_t k = 0; k < line.size(); k++) {
      VoiceEvent& ev = line[k];
      bool anySounds = false;
      for (PitchRecord& r : ev.pitches) {
        if (r.count > v) {
          r.frequency[0] = r.frequency[v];
          std::memcpy(r.velocity[0], r.velocity[v], 3);
          r.count = 1;
          anySounds = true;
        } else {
          r.count = 0;
        }
      }
      if (k > 0 && anySounds) {
        const VoiceEvent& base = events[k];
        float f0 = base.pitches.empty() ? 0.0f : base.pitches.front().frequency[0];
        for (PitchRecord& r : ev.pitches)
          if (r.count == 0) r.frequency[0] = f0;
      }
    }
    for (size_t k = 0; k < line.size(); k++) {
      auto sounds = [](const VoiceEvent& e) {
        for (const PitchRecord& r : e.pitches)
          if (r.count > 0) return true;
        return false;
      };
      line[k].firstOfPassage = k == 0 || !sounds(line[k - 1]);
      line[k].lastOfPassage = k + 1 == line.size() || !sounds(line[k + 1]);
    }
  }
  return out;
}
