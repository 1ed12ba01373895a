// MOD bytes -> score document: the samples become instruments with their
// own sound, the orders are walked row by row into notes and tempo marks.
//
//   reading            ModSignatureChannels, ReadModModule
//   the walk           ModWalk
//   the entry points   ImportModBytes, ImportModFile
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "import/modules/mod_format.h"
#include "import/modules/module_import.h"
#include "import/modules/module_score.h"
#include "score/native/score_stream.h"

using namespace module_import;

// Compares exactly four bytes, so the signature needs no terminator.
int32_t ModSignatureChannels(const uint8_t s[4]) {
  if (!std::memcmp(s, "M.K.", 4) || !std::memcmp(s, "M!K!", 4) || !std::memcmp(s, "FLT4", 4)) return 4;
  if (!std::memcmp(s, "FLT8", 4)) return 8;
  // "%dCHN" for 4 to 9 channels, "%dCH" for 10 to 64.
  if (s[0] >= '4' && s[0] <= '9' && s[1] == 'C' && s[2] == 'H' && s[3] == 'N') return s[0] - '0';
  // Two digits from 10 to 64 are accepted; 65 to 69 pass the digit test but fall through to 0.
  if (s[0] >= '1' && s[0] <= '6' && s[1] >= '0' && s[1] <= '9' && s[2] == 'C' && s[3] == 'H') {
    const int32_t n = (s[0] - '0') * 10 + (s[1] - '0');
    if (n >= 10 && n <= 64) return n;
  }
  return 0;
}

// Reads front to back, since each part's position depends on the sizes before it. After a failure
// the module may be partly filled and should not be used.
bool ReadModModule(ByteReader file, ModModule* module, std::string* error) {
  ModModule& m = *module;
  m = ModModule{};
  uint8_t signature[4] = {};
  // A separate reader looks ahead for the signature, leaving `in` at the start. A file too short
  // to hold one is read as the 15-sample form.
  ByteReader at1080 = file.Sub(1080, 4);
  if (at1080.ReadBytes(signature, 4)) m.channels = ModSignatureChannels(signature);
  else m.channels = 0;
  m.sampleSlots = m.channels ? 31 : 15;
  if (!m.channels) m.channels = 4;
  ByteReader in = file;
  char title[20];
  if (!in.ReadBytes(title, sizeof title)) return *error = kByteReadFailed, false;
  // The title may fill all 20 bytes without a terminator, hence the bounded length.
  m.title.assign(title, strnlen(title, sizeof title));
  struct Header {
    char name[23];
    uint16_t words, loopStart, loopWords;
    uint8_t finetune, volume;
  };
  std::vector<Header> headers(static_cast<size_t>(m.sampleSlots));
  for (Header& h : headers) {
    // Only 22 of the 23 bytes are read, so the last zero always terminates the name.
    std::memset(h.name, 0, sizeof h.name);
    if (!in.ReadBytes(h.name, 22) || !in.ReadU16BE(h.words) || !in.ReadU8(h.finetune) || !in.ReadU8(h.volume) ||
        !in.ReadU16BE(h.loopStart) || !in.ReadU16BE(h.loopWords))
      return *error = kByteReadFailed, false;
  }
  uint8_t songLength = 0, unused = 0, orders[128];
  if (!in.ReadU8(songLength) || !in.ReadU8(unused) || !in.ReadBytes(orders, 128))
    return *error = kByteReadFailed, false;
  if (songLength > 128) {
    m.warnings.push_back("MOD: song length above 128 orders, cut to 128");
    songLength = 128;
  }
  m.orders.assign(orders, orders + songLength);
  // All 128 entries are searched, not only those within the song length: a pattern named after the
  // song's end is still stored, and the sample data begin behind it.
  m.patternCount = *std::max_element(orders, orders + 128) + 1;
  // Steps over the signature that was read ahead; the 15-sample form has none.
  if (m.sampleSlots == 31 && !in.Skip(4)) return *error = kByteReadFailed, false;
  const size_t patternBytes = size_t{64} * static_cast<size_t>(m.channels) * 4;
  // Checked before anything is allocated.
  if (!in.CanRead(static_cast<size_t>(m.patternCount), patternBytes)) return *error = kByteReadFailed, false;
  m.cells.resize(static_cast<size_t>(m.patternCount) * 64 * static_cast<size_t>(m.channels));
  for (ModCell& c : m.cells) {
    uint8_t b[4] = {};
    // The result needs no test, because CanRead has already confirmed the bytes of all patterns.
    in.ReadBytes(b, 4);
    // The sample number is split over two bytes. Bytes 11 AC 5C 20 (hex) give sample 0x15 = 21,
    // period 0x1AC = 428 and effect 0xC20, which sets volume 32.
    c.sample = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
    c.period = static_cast<uint16_t>(((b[0] & 0x0F) << 8) | b[1]);
    c.effect = static_cast<uint16_t>(((b[2] & 0x0F) << 8) | b[3]);
  }
  bool padded = false;
  for (int32_t i = 0; i < m.sampleSlots; ++i) {
    const Header& h = headers[static_cast<size_t>(i)];
    const size_t length = size_t{h.words} * 2;
    // Shorter than two words: no sample, but its bytes are still in the file.
    if (h.words < 2) {
      in.Skip(std::min(length, in.Remaining()));
      continue;
    }
    ModSample s{};
    std::memcpy(s.name, h.name, sizeof s.name);
    // Skipped slots leave gaps, so the slot number is kept here; cells refer to samples by it and
    // not by position in m.samples.
    s.number = i + 1;
    s.length = static_cast<uint32_t>(length);
    // The low four bits are a signed number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    s.finetune = (h.finetune & 0x0F) >= 8 ? (h.finetune & 0x0F) - 16 : (h.finetune & 0x0F);
    s.volume = std::min<int32_t>(h.volume, 64);
    s.loopStart = uint32_t{h.loopStart} * 2;
    s.loopLength = h.loopWords < 2 ? 0 : uint32_t{h.loopWords} * 2;
    // Testing the start first keeps the subtraction from wrapping below zero.
    if (s.loopLength && (s.loopStart >= s.length || s.loopLength > s.length - s.loopStart)) {
      m.warnings.push_back("MOD: sample " + std::to_string(s.number) + " loop runs past the sample, clamped");
      // With a length of 1000, a loop of 400 from 800 is cut to 200. A start at or past the end
      // leaves a loop length of 0, which means no loop.
      s.loopStart = std::min(s.loopStart, s.length);
      s.loopLength = s.length - s.loopStart;
    }
    // A sample cut short by the file's end is completed with silence.
    s.data.assign(length, 0);
    const size_t present = std::min(length, in.Remaining());
    in.ReadBytes(s.data.data(), present);
    if (present < length) padded = true;
    m.samples.push_back(std::move(s));
  }
  if (padded) m.warnings.push_back("MOD: sample data cut short by the end of the file, completed with silence");
  return true;
}

namespace {

// Periods fall from left to right, twelve to the octave; entry i stands for pitch 36 + i, so 428
// at index 24 is pitch 60. PitchOfPeriod relies on the falling order.
constexpr int32_t kPeriods[72] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907, 856, 808, 762, 720, 678, 640,
    604,  570,  538,  508,  480,  453,  428,  404,  381,  360,  339,  320, 302, 285, 269, 254, 240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113, 107, 101, 95,  90,  85,  80,
    75,   71,   67,   63,   60,   56,   53,   50,   47,   45,   42,   40,  37,  35,  33,  31,  30,  28};

// Periods below the table take its top pitch.
int32_t PitchOfPeriod(int32_t period) {
  // The first entry not above the period wins, so a value between two entries takes the higher
  // pitch: 430 also gives 60.
  for (int32_t i = 0; i < 72; ++i)
    if (kPeriods[i] <= period) return 36 + i;
  return 107;
}

// Integer quarter notes a minute would put a song at speed 8 nearly 1 %
// late; the fraction is kept.
double ModEffectiveTempo(int32_t tempo, int32_t speed) { return tempo * 6.0 / std::max(1, speed); }

// The note of `rows` rows from `start`; its played length follows the rows
// that sounded and a note cut (in ticks of 1/16 row), its delay the note
// delay.
int16_t WriteModNote(ModuleScore& m, StaffHandle staff, int64_t start, int32_t pitch, int32_t volume, int64_t rows,
                     int64_t sounding, int32_t delay, int32_t cut) {
  // Keeps both divisions below away from zero.
  rows = std::max<int64_t>(rows, 1);
  int64_t percent = sounding * 100 / rows;
  // A cut of 3 on a fully sounding note of 4 rows gives 4 * 100 / 64 = 6 percent, about the
  // quarter row that 4 ticks of 1/16 make.
  if (cut) percent = (cut + 1) * percent / (16 * rows);
  // m.f must be set before the first note is written; Run does so ahead of the walk.
  return WriteModuleNote(m, staff, start, pitch, volume, rows, static_cast<int32_t>(percent),
                         delay ? (4 * delay + 4) / m.f : 0);
}

void SetModTempo(ModuleScore& m, double tempo, int64_t row) { SetModuleTempo(m, tempo, row); }

// The note a channel is holding, together with the effect and loop state that outlive it. A note
// is written only when the next one begins or the walk ends, because its length is not known
// before.
struct ModChannel {
  int32_t period = 0, volume = 0, highest = 0;
  // Counted in song rows. lastSounding is the row after the last audible one, or -1 while nothing
  // has sounded.
  int64_t rows = 0, start = 0, lastSounding = -1;
  uint16_t effect = 0;
  int32_t loopRow = 0, loopCount = 0;
  int32_t delay = 0, cut = 0;
  int32_t sample = 0;
};

int32_t ModCommand(uint16_t effect) { return effect >> 8; }
int32_t ModParam(uint16_t effect) { return effect & 0xFF; }

// Replays the song row by row. Run creates the staves and the time factor, Walk follows the orders
// and hands finished notes to WriteHeld, and Run writes the notes still held at the end.
class ModWalk {
 public:
  ModWalk(ModuleScore& score, const ModModule& module) : m_(score), mod_(module), ch_(module.channels) {
    // 256 entries cover each value a cell's sample byte can take, so lookups need no range check.
    // Entry 0 never exists, as sample numbers start at 1.
    staves_.assign(256, nullptr);
    exists_.assign(256, false);
    volumes_.assign(256, 0);
  }

  // Scans all orders in sequence, without following jumps or loops, because the time factor is
  // needed before the first note is placed.
  int32_t HighestTempo() const {
    int32_t speed = 6, tempo = 125;
    double highest = 125;
    auto scan = [&](int32_t pattern, int32_t row) {
      for (int32_t c = 0; c < mod_.channels; ++c) {
        const uint16_t e = mod_.Cell(pattern, row, c).effect;
        if (ModCommand(e) != 15 || ModParam(e) == 0) continue;
        // Parameters 1 to 32 set the speed and larger ones the tempo, the same split Walk uses. A
        // later channel overrides an earlier one in the row.
        if (ModParam(e) <= 32) speed = ModParam(e);
        else tempo = ModParam(e);
      }
    };
    if (!mod_.orders.empty()) {
      scan(mod_.orders[0], 0);
      // Replaces the default instead of comparing with it, so a song that starts slower than 125
      // is not measured by a tempo it never plays.
      highest = ModEffectiveTempo(tempo, speed);
    }
    for (uint8_t o : mod_.orders)
      for (int32_t r = 0; r < 64; ++r) {
        scan(o, r);
        // Speed and tempo act together: tempo 125 at speed 3 counts as 125 * 6 / 3 = 250.
        highest = std::max(highest, ModEffectiveTempo(tempo, speed));
      }
    return static_cast<int32_t>(highest);
  }

  bool Run() {
    m_.f = TimeFactorForTempo(HighestTempo());
    for (const ModSample& s : mod_.samples) {
      OwnSample own{s.name, s.number, {}, s.loopStart, s.loopStart + s.loopLength, 77, 22050.0};
      own.data.resize(s.data.size());
      // Flipping the top bit turns signed bytes into unsigned ones: -128 becomes 0 and silence
      // becomes 128.
      for (size_t i = 0; i < s.data.size(); ++i) own.data[i] = static_cast<uint8_t>(s.data[i] ^ 0x80);
      // The factor is the 96th root of 2, an eighth of a semitone, so a finetune of -8 lowers the
      // rate by one semitone.
      if (s.finetune) own.rate = 22050.0 * std::pow(1.007246412, s.finetune);
      staves_[static_cast<size_t>(s.number)] = CreateSampleStaff(m_, own);
      exists_[static_cast<size_t>(s.number)] = true;
      volumes_[static_cast<size_t>(s.number)] = s.volume;
    }
    speed_ = 6;
    tempo_ = 125;
    // Places the default mark at row 0 first; a tempo cell in the first row then sets its own at
    // the same row.
    SetModTempo(m_, 125, 0);
    if (!Walk()) return true;  // a note that cannot be inserted stops the walk, keeping what was written
    for (ModChannel& c : ch_)
      if (!WriteHeld(c)) break;
    return true;
  }

 private:
  // Returns true when there is nothing to write: no sample, an unknown one, or a note that never
  // sounded. Only a failed insertion gives false.
  bool WriteHeld(const ModChannel& c) {
    if (c.sample <= 0 || !exists_[static_cast<size_t>(c.sample)] || c.lastSounding <= c.start) return true;
    return WriteModNote(m_, staves_[static_cast<size_t>(c.sample)], c.start, PitchOfPeriod(c.period), c.highest,
                        c.rows, c.lastSounding - c.start, c.delay, c.cut) != 0;
  }

  bool Walk() {
    const int32_t length = static_cast<int32_t>(mod_.orders.size());
    int32_t order = 0, row = 0;
    int32_t loopChannel = -1, loopAtRow = -1;
    int64_t songRow = 0, walked = 0;
    // Ends the active loop and clears the counts, but leaves each channel's loop start row in
    // place.
    auto resetLoops = [&] {
      for (ModChannel& c : ch_) c.loopCount = 0;
      loopChannel = -1;
      loopAtRow = -1;
    };
    while (order < length) {
      // Bounds the walk however loops are nested. It ends with true, so Run still writes the held
      // notes.
      if (++walked > kMaxWalkRows) {
        Warn(m_, "MOD: the song loops without end; the walk stops");
        return true;
      }
      const int32_t pattern = mod_.orders[static_cast<size_t>(order)];
      for (int32_t c = 0; c < mod_.channels; ++c) {
        ModChannel& ch = ch_[static_cast<size_t>(c)];
        const ModCell& cell = mod_.Cell(pattern, row, c);
        // A period or a different sample number starts a new note. The same number repeated
        // without a period lets the held note continue and does not reload its volume.
        if ((cell.sample && cell.sample != ch.sample) || cell.period) {
          // Must come before the fields below are overwritten, since it writes the old note from
          // them.
          if (!WriteHeld(ch)) return false;
          if (cell.sample) {
            ch.sample = cell.sample;
            if (exists_[cell.sample]) ch.volume = volumes_[cell.sample];
          }
          // Without a period the new sample takes over the previous pitch.
          if (cell.period) ch.period = cell.period;
          // Moves the start to the current row: at the top of each row, start + rows equals
          // songRow in every channel.
          ch.start += ch.rows;
          ch.rows = 0;
          ch.highest = 0;
          ch.delay = 0;
          ch.cut = 0;
          ch.lastSounding = -1;
        }
        // Kept until all cells are read, because the row's tempo, loop, jump and break decisions
        // look at all channels together.
        ch.effect = cell.effect;
        const int32_t cmd = ModCommand(cell.effect), p = ModParam(cell.effect), x = p >> 4, y = p & 15;
        if (cmd == 14 && x == 0xD) ch.delay = y;
        if (cmd == 14 && x == 0xC) ch.cut = y;
        if (cmd == 14 && x == 6 && y == 0) ch.loopRow = row;
        // A slide begins after the row's first tick: a note struck with a
        // slide to silence on its own row still sounds in that row.
        const bool struck = ch.rows == 0 && cmd == 10 && ch.volume != 0;
        if (struck) ch.highest = std::max(ch.highest, ch.volume);
        // Each step is worth 64/13, rounded down after multiplying: a parameter of 2 moves the
        // volume by 9. The upward half wins when both are given.
        if (cmd == 10) ch.volume = x ? std::min(64, ch.volume + x * 64 / 13) : std::max(0, ch.volume - y * 64 / 13);
        if (cmd == 12) ch.volume = p;
        ch.highest = std::max(ch.highest, ch.volume);
        ++ch.rows;
        // Taken after the row is counted, so it marks the row's end. A note of 8 rows that falls
        // silent after 3 gets 3 * 100 / 8 = 37 percent.
        if (ch.volume != 0 || struck) ch.lastSounding = ch.start + ch.rows;
      }
      // The row's cells decide what follows, the highest channel first.
      auto last = [&](auto test, int32_t from = 0) {
        for (int32_t c = mod_.channels - 1; c >= from; --c)
          if (test(ch_[static_cast<size_t>(c)].effect)) return c;
        return -1;
      };
      // The last speed cell and the last tempo cell each count: F03 beside
      // F6F sets both, as the tempo scan above reads them.
      const int32_t speedChannel = last([](uint16_t e) { return ModCommand(e) == 15 && ModParam(e) && ModParam(e) <= 32; });
      const int32_t tempoChannel = last([](uint16_t e) { return ModCommand(e) == 15 && ModParam(e) > 32; });
      if (speedChannel >= 0) speed_ = ModParam(ch_[static_cast<size_t>(speedChannel)].effect);
      if (tempoChannel >= 0) tempo_ = ModParam(ch_[static_cast<size_t>(tempoChannel)].effect);
      // The mark stands at the row that sets it.
      if (speedChannel >= 0 || tempoChannel >= 0) SetModTempo(m_, ModEffectiveTempo(tempo_, speed_), songRow);
      // Advanced only after the tempo mark, which belongs to the row just read.
      songRow += 1;
      const int32_t delayChannel = last([](uint16_t e) { return ModCommand(e) == 14 && (ModParam(e) >> 4) == 0xE; });
      if (delayChannel >= 0) {
        const int32_t x = ModParam(ch_[static_cast<size_t>(delayChannel)].effect) & 15;
        // A row delay lengthens the held notes and the song alike; if only one of them grew, later
        // notes would drift from the tempo marks.
        for (ModChannel& c : ch_) c.rows += x;
        songRow += x;
      }
      auto isLoop = [](uint16_t e) { return ModCommand(e) == 14 && (ModParam(e) >> 4) == 6 && (ModParam(e) & 15) != 0; };
      bool looped = false;
      // While a loop is active, loop cells on other rows are passed over until the walk is back at
      // the loop's own row.
      if (loopChannel < 0 || loopAtRow == row) {
        const int32_t breakChannel = last([](uint16_t e) { return ModCommand(e) == 13; });
        int32_t c = loopChannel >= 0 ? loopChannel : last(isLoop, std::max(0, breakChannel));
        while (c >= 0) {
          ModChannel& ch = ch_[static_cast<size_t>(c)];
          const int32_t x = ModParam(ch.effect) & 15;
          // A count of 2 plays the section three times: the first two passes jump back, the third
          // finds the count used up, and with no loop cell further right the loop state is
          // cleared.
          if (isLoop(ch.effect) && ch.loopCount < x) {
            ++ch.loopCount;
            loopChannel = c;
            loopAtRow = row;
            looped = true;
            row = ch.loopRow;
            break;
          }
          int32_t next = -1;
          for (int32_t k = c + 1; k < mod_.channels && next < 0; ++k)
            if (isLoop(ch_[static_cast<size_t>(k)].effect)) next = k;
          c = next;
          if (c < 0) resetLoops();
          else loopChannel = -1;
        }
      }
      // Song time keeps running through the repeats, so each pass writes its notes anew.
      if (looped) continue;
      const int32_t jumpChannel = last([](uint16_t e) { return ModCommand(e) == 11; });
      if (jumpChannel >= 0) {
        const int32_t target = ModParam(ch_[static_cast<size_t>(jumpChannel)].effect);
        // Backward jumps and jumps to the current order are not taken.
        if (target > order) {
          resetLoops();
          // A target past the end of the order list moves on to the next order. The jump is
          // handled before the break, so a break in the same row has no effect.
          order = target < length ? target : order + 1;
          row = 0;
          continue;
        }
      }
      const int32_t breakChannel = last([](uint16_t e) { return ModCommand(e) == 13; });
      // A break inside an active loop waits until the loop is finished; the row that ends the loop
      // can take its break at once.
      if (loopChannel < 0 && breakChannel >= 0) {
        const int32_t target = ModParam(ch_[static_cast<size_t>(breakChannel)].effect);
        ++order;
        row = target < 64 ? target : 0;
        for (ModChannel& ch : ch_) ch.loopCount = 0;
        continue;
      }
      if (++row >= 64) {
        ++order;
        row = 0;
        resetLoops();
      }
    }
    return true;
  }

  // Both are references, so the score and the module must outlive the walk.
  ModuleScore& m_;
  const ModModule& mod_;
  std::vector<ModChannel> ch_;
  std::vector<StaffHandle> staves_;
  std::vector<bool> exists_;
  std::vector<int32_t> volumes_;
  int32_t speed_ = 6, tempo_ = 125;
};

bool ImportMod(ModuleScore& m, const uint8_t* bytes, size_t size) {
  ModModule module;
  std::string error;
  if (!ReadModModule(ByteReader(bytes, size), &module, &error)) {
    Fail(m, error.c_str());
    return false;
  }
  // Warnings are passed on only after a complete read; a failed one reports its error alone.
  for (std::string& w : module.warnings) Warn(m, std::move(w));
  m.title = module.title;
  return ModWalk(m, module).Run();
}

}  // namespace

bool ImportModBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, ImportResult* result) {
  return ImportIntoFreshDocument(document, result, ImportMod, bytes, size);
}

bool LooksLikeModFile(const uint8_t* head, size_t size) {
  // The signature ends at byte 1084. Files of the 15-sample form have none and are not recognised
  // here, although ImportModBytes can read them.
  return size >= 1084 && ModSignatureChannels(head + 1080) != 0;
}
