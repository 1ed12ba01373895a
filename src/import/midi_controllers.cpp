// Controllers of the MIDI import: every control change, pitch bend and
// registered-parameter entry is recorded per channel while the file is
// replayed; each written note then takes its coarse tuning and raises its
// channel's highest volume, from which the driver sets the instrument's.
#include <algorithm>

#include "import/midi_state.h"
#include "score/staff_symbols.h"

namespace midi_import {

namespace {

int32_t FindControllerList(const MidiImportState& s, int32_t kind, int32_t channel, int32_t number) {
  if (kind == 176 && number == 11) number = 7;
  for (size_t i = 0; i < s.controllers.size(); ++i) {
    const ControllerList& l = s.controllers[i];
    if (l.kind != kind || l.channel != channel) continue;
    if (kind == 224 || l.number == number) return static_cast<int32_t>(i);
  }
  return -1;
}

// Points kept per list; a dense stream is bounded, its later points dropped.
constexpr size_t kMaxPointsPerList = 1 << 20;

}  // namespace

void RecordControllerEvent(MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int32_t value) {
  if (!s.options.analyseControllers) return;
  int32_t index = FindControllerList(s, kind, channel, number);
  if (index < 0) {
    ControllerList list{};
    list.kind = static_cast<uint16_t>(kind);
    list.channel = static_cast<uint16_t>(channel);
    list.number = static_cast<uint16_t>(kind == 224 ? 0 : (kind == 176 && number == 11 ? 7 : number));
    s.controllers.push_back(list);
    index = static_cast<int32_t>(s.controllers.size()) - 1;
  }
  ControllerList& l = s.controllers[static_cast<size_t>(index)];
  int32_t stored = value;
  if (kind == 176 && number == 7) {
    stored = value * l.lastExpression;
    l.lastVolume = static_cast<int16_t>(value);
  } else if (kind == 176 && number == 11) {
    stored = l.lastVolume * value;
    l.lastExpression = static_cast<int16_t>(value);
  }
  const int16_t v = static_cast<int16_t>(std::clamp(stored, -32768, 32767));
  if (!l.points.empty() && l.points.back().time == s.currentTime) {
    l.points.back().value = v;
  } else if (l.points.size() < kMaxPointsPerList) {
    l.points.push_back({s.currentTime, v});
  }
}

int32_t ControllerValueAt(const MidiImportState& s, int32_t kind, int32_t channel, int32_t number, int64_t time,
                          int32_t fallback) {
  const int32_t index = FindControllerList(s, kind, channel, number);
  if (index < 0) return fallback;
  const std::vector<ControllerPoint>& p = s.controllers[static_cast<size_t>(index)].points;
  auto after = std::upper_bound(p.begin(), p.end(), time,
                                [](int64_t t, const ControllerPoint& point) { return t < point.time; });
  return after == p.begin() ? fallback : std::prev(after)->value;
}

void AnalyseNoteControllers(MidiImportState& s, StaffHandle staff, int32_t symbol, int32_t channel, int64_t start,
                            int64_t end) {
  // Coarse tuning (RPN 2) moves the note by whole semitones.
  const int32_t tuning = ControllerValueAt(s, 1000, channel, 2, start, 8192);
  if (tuning != 8192) {
    if (StaffSymbol* sym = GetStaffSymbol(staff, symbol)) {
      const int32_t pitch = std::clamp(sym->pitch + (tuning - 8192) / 128, 0, 127);
      sym->pitch = static_cast<int8_t>(pitch);
      sym->playPitch = static_cast<uint8_t>(pitch);
    }
  }
  // The loudest volume the channel reaches during the note.
  const int32_t index = FindControllerList(s, 176, channel, 7);
  if (index < 0) return;
  int32_t loudest = ControllerValueAt(s, 176, channel, 7, start, -32768);
  for (const ControllerPoint& p : s.controllers[static_cast<size_t>(index)].points)
    if (p.time >= start && p.time < std::max(end, start + 1)) loudest = std::max<int32_t>(loudest, p.value);
  if (loudest < 0) return;
  ChannelState& ch = s.channels[channel];
  ch.highestVolume = static_cast<int16_t>(std::max<int32_t>(ch.highestVolume, loudest));
}

void FinishControllers(MidiImportState& s) { s.controllers.clear(); }

}  // namespace midi_import
