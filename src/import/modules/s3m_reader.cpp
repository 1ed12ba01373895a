// S3M bytes -> score document, the MOD import's way with the S3M's own
// effects, note numbers and sample rates.
//
//   reading            ReadS3MWord, ReadS3MLong, ReadS3MModule
//   the walk           S3MWalk, FindS3MLoopChannel
//   the entry point    ImportS3MBytes
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "import/modules/module_import.h"
#include "import/modules/module_score.h"
#include "import/modules/s3m_format.h"

using namespace module_import;

namespace {

// The newline reaches the host's alert; Fail strips it from the error kept in the result.
constexpr char kNotS3M[] = "the content is not that of an S3M module\n";

bool IsValidS3MHeader(ByteReader file) {
  uint8_t tag[4];
  ByteReader at44 = file.Sub(44, 4);
  return at44.ReadBytes(tag, 4) && std::memcmp(tag, "SCRM", 4) == 0;
}

}  // namespace

bool ReadS3MWord(ByteReader& in, size_t offset, uint16_t& value) { return in.Seek(offset) && in.ReadU16LE(value); }
bool ReadS3MLong(ByteReader& in, size_t offset, uint32_t& value) { return in.Seek(offset) && in.ReadU32LE(value); }

// Volume starts at -1 rather than 0, because 0 in a cell silences the channel while -1 leaves its
// volume alone.
void InitS3MPatternCells(std::vector<S3MCell>& cells, int32_t patterns) {
  cells.assign(static_cast<size_t>(patterns) * 64 * kS3MChannels, S3MCell{0, 0, false, 0, -1});
}

namespace {

void ReadPattern(ByteReader file, S3MModule& m, int32_t pattern, uint16_t parapointer) {
  // The packed length word is passed over: the rows run to their 64th
  // end-of-row byte, bounded by the file's end. Trackers wrote lengths short
  // of the rows they packed, and stopping there lost the patterns' last rows.
  if (file.Sub(size_t{parapointer} * 16, 2).Size() < 2) {
    m.warnings.push_back("S3M: pattern " + std::to_string(pattern) + " lies past the end of the file");
    return;
  }
  // Parapointer 0x20 is byte 512; with the two length bytes passed over, the rows start at 514.
  const size_t begin = size_t{parapointer} * 16 + 2;
  ByteReader in = file.Sub(begin, file.Size() - begin);
  int32_t row = 0;
  uint8_t b = 0;
  // A zero byte ends the row. Any other holds the channel in its low five bits and flags for what
  // follows: 32 note and instrument, 64 volume, 128 command and info. When the bytes run out, the
  // cells filled so far are kept and the rest stay empty.
  while (row < 64 && in.ReadU8(b)) {
    if (b == 0) {
      ++row;
      continue;
    }
    // A channel the song does not have reads into a cell nobody keeps.
    S3MCell unused{};
    // The bytes of an unused channel must still be consumed, or the next one would be taken for a
    // channel byte in the wrong place.
    S3MCell& cell = (b & 31) >= m.channels
                        ? unused
                        : m.cells[(static_cast<size_t>(pattern) * 64 + static_cast<size_t>(row)) * kS3MChannels +
                                  static_cast<size_t>(b & 31)];
    if (b & 32) {
      uint8_t note = 0, instrument = 0;
      if (!in.ReadU8(note) || !in.ReadU8(instrument)) break;
      cell.instrument = instrument;
      if (note == 254) {
        cell.cut = true;
      } else if (note != 255 && (note & 15) <= 11) {
        // The high nibble is the octave, the low one the semitone: 0x45 gives 12 * (4 + 1) + 5 =
        // 65. The lowest result is 12, so a stored pitch is never mistaken for 0, no note.
        cell.note = static_cast<uint8_t>(12 * ((note >> 4) + 1) + (note & 15));
      }
    }
    if (b & 64) {
      uint8_t volume = 0;
      if (!in.ReadU8(volume)) break;
      cell.volume = std::min<int16_t>(volume, 64);
    }
    if (b & 128) {
      uint8_t command = 0, info = 0;
      if (!in.ReadU8(command) || !in.ReadU8(info)) break;
      // Command 19 with info 0xB2 becomes 0xB213, which S3MCommand and S3MInfo take apart again.
      cell.effect = static_cast<uint16_t>(command | (info << 8));
    }
  }
}

// One instrument header; false when the instrument is not kept.
bool ReadInstrument(ByteReader file, S3MModule& m, int32_t number, uint16_t parapointer, int16_t sampleFormat,
                    S3MInstrument* out) {
  const std::string which = "S3M: instrument " + std::to_string(number);
  ByteReader h = file.Sub(size_t{parapointer} * 16, 80);
  if (!h.Size()) {
    m.warnings.push_back(which + " lies past the end of the file");
    return false;
  }
  // Zeroed first, so the 12 and 28 text bytes read below stay NUL-terminated in their 13- and
  // 29-byte arrays. The reads up to the rate follow the record's byte order, so none can be moved
  // or dropped.
  S3MInstrument s{};
  s.number = number;
  uint8_t memHigh = 0, volume = 0, unused = 0, pack = 0;
  uint16_t memLow = 0;
  uint8_t tag[4];
  h.ReadU8(s.type);
  h.ReadBytes(s.fileName, 12);
  h.ReadU8(memHigh);
  h.ReadU16LE(memLow);
  h.ReadU32LE(s.length);
  h.ReadU32LE(s.loopBegin);
  h.ReadU32LE(s.loopEnd);
  h.ReadU8(volume);
  h.ReadU8(unused);
  h.ReadU8(pack);
  h.ReadU8(s.flags);
  h.ReadU32LE(s.c2spd);
  h.Seek(48);
  h.ReadBytes(s.name, 28);
  h.ReadBytes(tag, 4);
  if (s.type >= 2) {
    m.warnings.push_back(which + ": AdLib instruments are not read, skipped");
    return false;
  }
  if (pack != 0) {
    m.warnings.push_back(which + ": packed samples are not read, skipped");
    return false;
  }
  // A slot without the sample mark or without frames is dropped silently, unlike the cases above.
  if (std::memcmp(tag, "SCRS", 4) != 0 || s.length == 0) return false;
  s.volume = std::min<int32_t>(volume, 64);
  if (s.c2spd == 0) s.c2spd = 8363;
  // Positions left in an unlooped sample would otherwise make a loop, since later code looks at
  // the positions and not at the flag.
  if (!(s.flags & 1)) s.loopBegin = s.loopEnd = 0;
  const bool stereo = (s.flags & 2) != 0, wide = (s.flags & 4) != 0;
  const size_t frameBytes = wide ? 2 : 1;
  // The sample's paragraph number has 24 bits, high byte first: memHigh 1 and memLow 0x0234 give
  // 0x10234, byte 0x102340.
  const size_t offset = ((size_t{memHigh} << 16) | memLow) * 16;
  ByteReader data = file.Sub(offset, offset <= file.Size() ? file.Size() - offset : 0);
  // The length is checked against the file before anything is allocated.
  const size_t channels = stereo ? 2 : 1;
  size_t frames = s.length;
  if (!data.CanRead(frames * channels, frameBytes)) {
    // Only whole frames count: 1001 bytes left for a 16-bit mono sample make 500 frames.
    frames = data.Size() / (frameBytes * channels);
    m.warnings.push_back(which + ": sample cut short by the end of the file");
    if (frames == 0) return false;
  }
  s.length = static_cast<uint32_t>(frames);
  if (s.loopEnd > s.length || s.loopBegin > s.loopEnd) {
    m.warnings.push_back(which + ": loop runs past the sample, clamped");
    // The end is clamped before the beginning, which is held to the new end. With 1000 frames, a
    // loop from 1100 to 1200 becomes 1000 to 1000, which MakeSampleBlock treats as no loop.
    s.loopEnd = std::min(s.loopEnd, s.length);
    s.loopBegin = std::min(s.loopBegin, s.loopEnd);
  }
  const uint8_t* p = data.Data();
  // Format 1 is signed data; flipping the top bit turns it into the unsigned form S3MInstrument
  // keeps, so silence 0x00 becomes 0x80.
  const uint8_t flip = sampleFormat == 1 ? 0x80 : 0;
  // A 16-bit frame keeps its high byte.
  auto frameAt = [&](size_t i) -> int32_t { return p[i * frameBytes + frameBytes - 1] ^ flip; };
  s.data.resize(frames);
  for (size_t i = 0; i < frames; ++i)
    s.data[i] = static_cast<uint8_t>(stereo ? (frameAt(i) + frameAt(frames + i)) / 2 : frameAt(i));
  *out = std::move(s);
  return true;
}

}  // namespace

// Clears `module` first, so nothing of an earlier read remains. A bad header or short tables fail
// the whole read, while a bad instrument or pattern costs a warning at most and reading goes on.
bool ReadS3MModule(ByteReader file, S3MModule* module, std::string* error) {
  S3MModule& m = *module;
  m = S3MModule{};
  if (!IsValidS3MHeader(file)) return *error = kNotS3M, false;
  ByteReader in = file;
  uint16_t orderCount = 0, instrumentCount = 0, patternCount = 0, format = 0;
  uint8_t global = 0, speed = 0, tempo = 0;
  // The closing Seek leaves `in` at 96, where the orders start, followed by the instrument and
  // then the pattern parapointers. The table reads below rely on that position and order.
  if (!ReadS3MWord(in, 32, orderCount) || !ReadS3MWord(in, 34, instrumentCount) ||
      !ReadS3MWord(in, 36, patternCount) || !ReadS3MWord(in, 38, format) || !in.Seek(48) || !in.ReadU8(global) ||
      !in.ReadU8(speed) || !in.ReadU8(tempo) || !in.Seek(96))
    return *error = kByteReadFailed, false;
  uint8_t settings[kS3MChannels];
  if (!file.Sub(64, kS3MChannels).ReadBytes(settings, kS3MChannels)) return *error = kByteReadFailed, false;
  // Unused channels below the last used one still count: with only channels 0 and 5 in use the
  // result is 6. With none in use it is 0, and every cell read is discarded.
  m.channels = 0;
  for (int32_t c = 0; c < kS3MChannels; ++c)
    if (settings[c] != 255) m.channels = c + 1;
  char title[28] = {};
  file.Sub(0, sizeof title).ReadBytes(title, sizeof title);
  m.title.assign(title, strnlen(title, sizeof title));
  m.globalVolume = global;
  m.speed = speed;
  m.tempo = tempo;
  m.patternCount = patternCount;
  // Checked before anything is allocated: orders and both parapointer tables.
  if (!in.CanRead(orderCount) || !in.CanRead(size_t{instrumentCount} + patternCount, 2))
    return *error = kByteReadFailed, false;
  m.orders.resize(orderCount);
  in.ReadBytes(m.orders.data(), orderCount);
  std::vector<uint16_t> instrumentPointers(instrumentCount), patternPointers(patternCount);
  for (uint16_t& p : instrumentPointers) in.ReadU16LE(p);
  for (uint16_t& p : patternPointers) in.ReadU16LE(p);
  // Rejected instruments leave no gap in the vector, so an index there is not an instrument
  // number. Cells refer to `number`, which is why it is stored with each instrument.
  for (int32_t i = 0; i < instrumentCount; ++i) {
    S3MInstrument s;
    if (ReadInstrument(file, m, i + 1, instrumentPointers[static_cast<size_t>(i)], static_cast<int16_t>(format), &s))
      m.instruments.push_back(std::move(s));
  }
  const int32_t stored = std::min<int32_t>(patternCount, kMaxS3MPatterns);
  if (stored < patternCount) m.warnings.push_back("S3M: patterns beyond 256 are not read");
  InitS3MPatternCells(m.cells, stored);
  for (int32_t i = 0; i < stored; ++i) ReadPattern(file, m, i, patternPointers[static_cast<size_t>(i)]);
  return true;
}

namespace {

// The fraction is kept, as in the MOD import. The header's tempo is at least
// 31; the walk's marks are not held up: with a fraction, the slowest (32 at
// speed 255) is 0.75, not 0, and the score's least tempo takes it.
double S3MWalkTempo(int32_t tempo, int32_t speed) { return tempo * 6.0 / std::max(1, speed); }
// Used for the opening tempo and the time factor: 125 at speed 3 gives 250, while 32 at speed 12
// gives 16 and is raised to 31.
double S3MEffectiveTempo(int32_t tempo, int32_t speed) { return std::max(31.0, S3MWalkTempo(tempo, speed)); }

int32_t S3MCommand(uint16_t e) { return e & 0xFF; }
int32_t S3MInfo(uint16_t e) { return e >> 8; }
// Info 0xB0 is left out because it marks the loop's first row instead of asking for a repeat.
bool IsS3MLoopCommand(uint16_t e) { return S3MCommand(e) == 19 && (S3MInfo(e) >> 4) == 0xB && (S3MInfo(e) & 15) != 0; }

// The note a channel holds, in song rows. `start` + `rows` equals the song row reached, also while
// nothing sounds, so the next note's start comes from these two alone. `lastSounding` is the end
// of the last row with a volume above 0, or -1 when there was none; `highest` is the loudest
// volume so far.
struct S3MChannel {
  int32_t pitch = 0, volume = 0, highest = 0;
  int64_t rows = 0, start = 0, lastSounding = -1;
  uint16_t effect = 0;
  int32_t loopRow = 0, loopCount = 0;
  int32_t instrument = 0;
  bool cut = false;  // the held note was cut: nothing sounds until the next note
};

// The channel whose pattern loop the row takes: the running loop's, else the
// last with S B x (x not 0) from the last pattern break on (channel 0 without
// one); -1 none.
int32_t FindS3MLoopChannel(const std::vector<S3MChannel>& channels, int32_t running) {
  if (running >= 0) return running;
  int32_t from = 0;
  for (int32_t c = kS3MChannels - 1; c >= 0; --c)
    if (S3MCommand(channels[static_cast<size_t>(c)].effect) == 3) {
      from = c;
      break;
    }
  // With a break on channel 3 and loop commands on 1 and 5, channel 5 is chosen; with a loop
  // command on 1 alone, none is.
  for (int32_t c = kS3MChannels - 1; c >= from; --c)
    if (IsS3MLoopCommand(channels[static_cast<size_t>(c)].effect)) return c;
  return -1;
}

// The note takes up all its rows but plays for the sounding share: 4 sounding rows of 6 give 66
// percent. A note that cannot be inserted does not stop the walk.
int16_t WriteS3MNote(ModuleScore& m, StaffHandle staff, int64_t start, int32_t pitch, int32_t volume, int64_t rows,
                     int64_t sounding) {
  rows = std::max<int64_t>(rows, 1);
  WriteModuleNote(m, staff, start, pitch, volume, rows, static_cast<int32_t>(sounding * 100 / rows), 0);
  return 1;
}

void SetS3MTempo(ModuleScore& m, double tempo, int64_t row) { SetModuleTempo(m, tempo, row); }

class S3MWalk {
 public:
  // 256 entries let any 8-bit instrument number from a cell index these tables unchecked. Entry 0
  // stays unused, since 0 means no instrument.
  S3MWalk(ModuleScore& score, const S3MModule& module) : m_(score), s3m_(module), ch_(kS3MChannels) {
    staves_.assign(256, nullptr);
    exists_.assign(256, false);
    volumes_.assign(256, 0);
  }

  // The speed and tempo cells of a row, highest channel first; true when
  // either was set.
  bool ScanTempo(int32_t pattern, int32_t row, int32_t& speed, int32_t& tempo) const {
    // Going down from the highest channel and keeping the first hit lets the highest channel win.
    // Speed 0 and tempos below 32 are ignored, and a value not set here keeps what the caller
    // passed in, so settings carry over from row to row.
    bool speedSet = false, tempoSet = false;
    for (int32_t c = kS3MChannels - 1; c >= 0; --c) {
      const uint16_t e = s3m_.Cell(pattern, row, c).effect;
      if (!speedSet && S3MCommand(e) == 1 && S3MInfo(e) != 0) speed = S3MInfo(e), speedSet = true;
      if (!tempoSet && S3MCommand(e) == 20 && S3MInfo(e) >= 32) tempo = S3MInfo(e), tempoSet = true;
    }
    return speedSet || tempoSet;
  }

  // Goes through the orders straight, without jumps, breaks or loops, so rows the walk skips count
  // too. A missing pattern is passed over here, whereas it ends the walk.
  int32_t HighestTempo() const {
    int32_t speed = s3m_.speed, tempo = s3m_.tempo;
    double highest = S3MEffectiveTempo(tempo, speed);
    for (uint8_t o : s3m_.orders) {
      if (o == 254) continue;
      if (o == 255) break;
      if (o >= s3m_.StoredPatterns()) continue;
      for (int32_t r = 0; r < 64; ++r)
        if (ScanTempo(o, r, speed, tempo)) highest = std::max(highest, S3MEffectiveTempo(tempo, speed));
    }
    return static_cast<int32_t>(highest);
  }

  bool Run() {
    // Must come before any tempo or note is written, because RowTicks divides by this factor. A
    // highest tempo of 1500 gives 2, so a row lasts 5040 ticks.
    m_.f = TimeFactorForTempo(HighestTempo());
    for (const S3MInstrument& s : s3m_.instruments) {
      // Finds the key at which the sample runs at 22050 Hz, given that pitch 60 runs at c2spd. The
      // whole part becomes the root key and the fraction lowers the rate: 8363 gives about 76.78,
      // so key 76 at roughly 21070 Hz.
      const double k = 60.0 + std::log(22050.0 / s.c2spd) / std::log(1.0594693094);
      const double key = std::trunc(k);
      OwnSample own{s.name, s.number, s.data, s.loopBegin, s.loopEnd, static_cast<int32_t>(key),
                    22050.0 / (1.0 + (k - key) * 0.0594693094)};
      // Cells name instruments up to 255.
      if (s.number > 255) break;
      const size_t n = static_cast<size_t>(s.number);
      staves_[n] = CreateSampleStaff(m_, own);
      // Set even when the staff came back null: WriteModuleNote then drops the notes, but the
      // instrument's default volume still applies.
      exists_[n] = true;
      volumes_[n] = s.volume;
    }
    global_ = s3m_.globalVolume;
    speed_ = s3m_.speed;
    tempo_ = s3m_.tempo;
    // A tempo cell in the song's first row also lands on tick 0 and replaces this value.
    SetS3MTempo(m_, S3MEffectiveTempo(tempo_, speed_), 0);
    Walk();
    // A note is written when the next one displaces it, so those still held at the end need this
    // pass.
    for (S3MChannel& c : ch_) WriteHeld(c);
    return true;
  }

 private:
  // Writes nothing for a cut note, an instrument that was not kept, or a note that never sounded.
  // The loudness is the note's highest volume scaled by the global volume in force at this moment:
  // 48 under 32 gives 24.
  void WriteHeld(const S3MChannel& c) {
    if (c.cut || c.instrument <= 0 || !exists_[static_cast<size_t>(c.instrument)] || c.lastSounding <= c.start)
      return;
    WriteS3MNote(m_, staves_[static_cast<size_t>(c.instrument)], c.start, c.pitch, c.highest * global_ / 64, c.rows,
                 c.lastSounding - c.start);
  }

  void Walk() {
    const int32_t count = static_cast<int32_t>(s3m_.orders.size());
    int32_t order = 0, row = 0, loopChannel = -1, loopAtRow = -1;
    int64_t songRow = 0, walked = 0;
    auto resetLoops = [&] {
      for (S3MChannel& c : ch_) c.loopCount = 0;
      loopChannel = -1;
      loopAtRow = -1;
    };
    auto nextOrder = [&](int32_t to, int32_t atRow) {
      order = to;
      row = atRow;
    };
    while (order < count) {
      const int32_t pattern = s3m_.orders[static_cast<size_t>(order)];
      if (pattern == 254) {
        nextOrder(order + 1, 0);
        continue;
      }
      if (pattern == 255) return;
      // A missing pattern ends the walk; the notes held are still written.
      if (pattern >= s3m_.patternCount || pattern >= s3m_.StoredPatterns()) return;
      // Counts rows visited, repeats included. Reaching the limit gives a warning, and the score
      // built so far is kept.
      if (++walked > kMaxWalkRows) {
        Warn(m_, "S3M: the song loops without end; the walk stops");
        return;
      }
      for (int32_t c = 0; c < kS3MChannels; ++c) {
        S3MChannel& ch = ch_[static_cast<size_t>(c)];
        const S3MCell& cell = s3m_.Cell(pattern, row, c);
        // An instrument number that repeats the current one, without a note, does not start a new
        // note. The held note has to be written before its instrument, pitch and rows are
        // overwritten below.
        if ((cell.instrument && cell.instrument != ch.instrument) || cell.note || cell.cut) {
          WriteHeld(ch);
          if (cell.instrument) {
            ch.instrument = cell.instrument;
            if (exists_[cell.instrument]) ch.volume = volumes_[cell.instrument];
          }
          if (cell.note) ch.pitch = cell.note;
          ch.cut = cell.cut;
          // Moves on by the rows just finished: a note at row 8 that lasted 6 rows puts the next
          // one at 14.
          ch.start += ch.rows;
          ch.rows = 0;
          ch.highest = 0;
          ch.lastSounding = -1;
        }
        ch.effect = cell.effect;
        // Comes after the instrument's default volume, so a volume in the cell overrides it.
        if (cell.volume >= 0) ch.volume = cell.volume;
        if (S3MCommand(cell.effect) == 19 && S3MInfo(cell.effect) == 0xB0) ch.loopRow = row;
        if (S3MCommand(cell.effect) == 22 && S3MInfo(cell.effect) <= 64) global_ = S3MInfo(cell.effect);
        ch.highest = std::max(ch.highest, ch.volume);
        ++ch.rows;
        // The row is already counted, so this is its end: the third row of a note starting at 8
        // gives 11. Trailing silent rows leave it where it was.
        if (ch.volume != 0) ch.lastSounding = ch.start + ch.rows;
      }
      // Done before songRow advances, so the change takes effect at the start of this row.
      if (ScanTempo(pattern, row, speed_, tempo_)) SetS3MTempo(m_, S3MWalkTempo(tempo_, speed_), songRow);
      ++songRow;
      auto last = [&](auto test) {
        for (int32_t c = kS3MChannels - 1; c >= 0; --c)
          if (test(ch_[static_cast<size_t>(c)].effect)) return c;
        return -1;
      };
      const int32_t delayChannel = last([](uint16_t e) { return S3MCommand(e) == 19 && (S3MInfo(e) >> 4) == 0xE; });
      if (delayChannel >= 0) {
        const int32_t x = S3MInfo(ch_[static_cast<size_t>(delayChannel)].effect) & 15;
        // The row lasts x rows longer, so x = 3 makes it four. Every channel and songRow grow
        // alike, or later notes would drift away from the tempo marks.
        for (S3MChannel& c : ch_) c.rows += x;
        songRow += x;
      }
      bool looped = false;
      // While a loop runs, other rows' loop commands are ignored until its own row comes round
      // again.
      if (loopChannel < 0 || loopAtRow == row) {
        int32_t c = FindS3MLoopChannel(ch_, loopChannel);
        while (c >= 0) {
          S3MChannel& ch = ch_[static_cast<size_t>(c)];
          // The count goes up with each jump back, so x = 2 plays the section three times in all.
          if (IsS3MLoopCommand(ch.effect) && ch.loopCount < (S3MInfo(ch.effect) & 15)) {
            ++ch.loopCount;
            loopChannel = c;
            loopAtRow = row;
            looped = true;
            row = ch.loopRow;
            break;
          }
          // This loop is used up, so a higher channel's loop command on the same row gets its
          // turn. When there is none, all counts are cleared and the row ends normally.
          int32_t next = -1;
          for (int32_t k = c + 1; k < kS3MChannels && next < 0; ++k)
            if (IsS3MLoopCommand(ch_[static_cast<size_t>(k)].effect)) next = k;
          c = next;
          if (c < 0) resetLoops();
          else loopChannel = -1;
        }
      }
      if (looped) continue;
      const int32_t jumpChannel = last([](uint16_t e) { return S3MCommand(e) == 2; });
      if (jumpChannel >= 0) {
        const int32_t target = S3MInfo(ch_[static_cast<size_t>(jumpChannel)].effect);
        // Jumps back, to this order and to the next are not taken.
        if (target >= order + 2) {
          resetLoops();
          // A target past the end of the orders leads to the next order instead. A jump that is
          // taken also overrides a break on the same row.
          nextOrder(target < count ? target : order + 1, 0);
          continue;
        }
      }
      const int32_t breakChannel = last([](uint16_t e) { return S3MCommand(e) == 3; });
      // A break waits while a loop is running, so the repeats are finished first.
      if (loopChannel < 0 && breakChannel >= 0) {
        const int32_t target = S3MInfo(ch_[static_cast<size_t>(breakChannel)].effect);
        for (S3MChannel& c : ch_) c.loopCount = 0;
        nextOrder(order + 1, target < 64 ? target : 0);
        continue;
      }
      // Loop state does not outlive the pattern, since loopAtRow would otherwise match an
      // unrelated row of the next one.
      if (++row >= 64) {
        resetLoops();
        nextOrder(order + 1, 0);
      }
    }
  }

  ModuleScore& m_;
  const S3MModule& s3m_;
  std::vector<S3MChannel> ch_;
  std::vector<StaffHandle> staves_;
  std::vector<bool> exists_;
  std::vector<int32_t> volumes_;
  int32_t global_ = 64, speed_ = 6, tempo_ = 125;
};

bool ImportS3M(ModuleScore& m, const uint8_t* bytes, size_t size) {
  S3MModule module;
  std::string error;
  if (!ReadS3MModule(ByteReader(bytes, size), &module, &error)) {
    Fail(m, error.c_str());
    return false;
  }
  for (std::string& w : module.warnings) Warn(m, std::move(w));
  // Both are set before the walk: staff creation decodes the sample names with this code page, and
  // ImportIntoFreshDocument uses it for the title afterwards.
  m.title = module.title;
  m.codePage = kEncodingCp437;
  return S3MWalk(m, module).Run();
}

}  // namespace

// ImportS3M fills a fresh document, and `document` is replaced only when it succeeds.
bool ImportS3MBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, ImportResult* result) {
  return ImportIntoFreshDocument(document, result, ImportS3M, bytes, size);
}

// 48 is the mark's offset 44 plus its four bytes, so a shorter buffer is rejected before the
// comparison.
bool LooksLikeS3MFile(const uint8_t* head, size_t size) {
  return size >= 48 && std::memcmp(head + 44, "SCRM", 4) == 0;
}
