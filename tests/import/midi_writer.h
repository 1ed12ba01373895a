// Writes Standard MIDI Files for the import tests: tracks of events with
// delta-times, the header, and the RIFF wrapper. It writes exactly what it
// is told, so damaged files are written with it too.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace midi_test {

using Bytes = std::vector<uint8_t>;

// Takes seven bits at a time, lowest first, then writes the groups in reverse so the highest comes
// first; each byte but the last has its top bit set. 200 (0xC8) splits into 0x48 and 1, and is
// written as 81 48.
inline void PutVariableLength(Bytes& out, uint32_t value) {
  // Five groups hold 35 bits, enough for any uint32_t. Values above 0x0FFFFFFF need the fifth
  // byte, one more than the MIDI file standard allows.
  uint8_t groups[5];
  int n = 0;
  // The test comes after the first group, so 0 still writes one byte.
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value && n < 5);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

inline void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Collects the body of one track chunk; MidiFile adds the tag and length. Calls append in order,
// and each delta counts from the event before it.
class Track {
 public:
  // A channel or system event: the delta-time, then the bytes as given (no status means running status).
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    PutVariableLength(data_, delta);
    data_.insert(data_.end(), bytes);
    return *this;
  }
  // The channel counts from 0 and is not masked, so it must stay within 0 to 15: in Off, 16 would
  // turn 0x80 into 0x90, a note-on.
  Track& On(uint32_t delta, int channel, int pitch, int velocity = 100) {
    return Event(delta, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(pitch), static_cast<uint8_t>(velocity)});
  }
  Track& Off(uint32_t delta, int channel, int pitch) {
    return Event(delta, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(pitch), 64});
  }
  Track& Program(uint32_t delta, int channel, int program) {
    return Event(delta, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
  }
  Track& Control(uint32_t delta, int channel, int controller, int value) {
    return Event(delta, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), static_cast<uint8_t>(value)});
  }
  // The length is taken from the bytes given, so it agrees with them; a wrong length has to be
  // written with Raw.
  Track& Meta(uint32_t delta, uint8_t type, const Bytes& bytes) {
    PutVariableLength(data_, delta);
    data_.push_back(0xFF);
    data_.push_back(type);
    PutVariableLength(data_, static_cast<uint32_t>(bytes.size()));
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Track& Text(uint32_t delta, uint8_t type, const std::string& text) { return Meta(delta, type, Bytes(text.begin(), text.end())); }
  // Three bytes, high first: 500000 (120 quarter notes a minute) is 07 A1 20. Bits above the 24th
  // are dropped.
  Track& Tempo(uint32_t delta, uint32_t microsPerQuarter) {
    return Meta(delta, 0x51, {static_cast<uint8_t>(microsPerQuarter >> 16), static_cast<uint8_t>(microsPerQuarter >> 8),
                              static_cast<uint8_t>(microsPerQuarter)});
  }
  // The denominator is a power of two: 6/8 is numerator 6, power 3.
  Track& TimeSignature(uint32_t delta, int numerator, int power) {
    return Meta(delta, 0x58, {static_cast<uint8_t>(numerator), static_cast<uint8_t>(power), 24, 8});
  }
  // Flats are negative, stored as a signed byte: -3 is written as FD.
  Track& Key(uint32_t delta, int sharps, bool minor) {
    return Meta(delta, 0x59, {static_cast<uint8_t>(static_cast<int8_t>(sharps)), static_cast<uint8_t>(minor ? 1 : 0)});
  }
  // The length leaves out the F0, and a closing F7 is written only if the bytes contain it.
  Track& SysEx(uint32_t delta, const Bytes& bytes) {
    PutVariableLength(data_, delta);
    data_.push_back(0xF0);
    PutVariableLength(data_, static_cast<uint32_t>(bytes.size()));
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Nothing adds this event by itself; a track without this call has no end mark.
  Track& End(uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
  Track& Raw(std::initializer_list<uint8_t> bytes) {
    data_.insert(data_.end(), bytes);
    return *this;
  }
  const Bytes& data() const { return data_; }

 private:
  Bytes data_;
};

// These change only what the file declares; the track data is written whole either way.
struct FileOptions {
  uint32_t headerLength = 6;
  int trackCount = -1;                 // -1: the tracks given
  std::vector<int64_t> trackLengths;  // per track, -1 (or missing) the real length
};

inline Bytes MidiFile(int format, int division, const std::vector<Track>& tracks, const FileOptions& o = {}) {
  Bytes out = {'M', 'T', 'h', 'd'};
  PutU32(out, o.headerLength);
  PutU16(out, static_cast<uint16_t>(format));
  PutU16(out, static_cast<uint16_t>(o.trackCount < 0 ? tracks.size() : o.trackCount));
  PutU16(out, static_cast<uint16_t>(division));
  // A declared length above 6 is filled up with zeros, 10 giving four of them. The stop at 64
  // keeps a huge declared length from producing a huge file, and one below 6 still gets all six
  // bytes.
  for (uint32_t extra = 6; extra < o.headerLength && extra < 64; ++extra) out.push_back(0);
  for (size_t i = 0; i < tracks.size(); ++i) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // A declared length of 0 counts as an override; only negative or missing entries fall back to
    // the real size.
    const int64_t declared = i < o.trackLengths.size() && o.trackLengths[i] >= 0
                                 ? o.trackLengths[i]
                                 : static_cast<int64_t>(tracks[i].data().size());
    PutU32(out, static_cast<uint32_t>(declared));
    out.insert(out.end(), tracks[i].data().begin(), tracks[i].data().end());
  }
  return out;
}

// The RIFF form of a MIDI file: "RIFF", size, "RMID", "data", size, the file.
inline Bytes RiffWrapped(const Bytes& midi) {
  Bytes out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows it: "RMID", "data" and the inner size, 12 bytes, plus the
  // file.
  const uint32_t size = static_cast<uint32_t>(midi.size() + 12);
  // RIFF sizes are little-endian, so PutU32 cannot be used here.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(midi.size() >> (8 * i)));
  out.insert(out.end(), midi.begin(), midi.end());
  return out;
}

}  // namespace midi_test
