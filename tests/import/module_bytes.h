// Byte builders for the module tests and the fuzz seeds: small MOD and S3M
// modules with our own synthesized samples.
#pragma once
#include <array>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace module_test {

using Bytes = std::vector<uint8_t>;

// A MOD module: samples, orders, patterns of 64 rows x channels.
class ModBytes {
 public:
  // Lengths and loops count 16-bit words: 32 words are 64 bytes. There is no sample data here, as
  // Build makes the wave from the length. Tests fill the fields by position, so their order
  // matters.
  struct Sample {
    std::string name;
    uint16_t words = 32;
    int8_t finetune = 0;
    uint8_t volume = 64;
    uint16_t loopStart = 0, loopWords = 0;
  };

  // An empty signature gives the 15-sample, 4-channel form.
  explicit ModBytes(std::string signature = "M.K.", int channels = 4)
      : signature_(std::move(signature)), channels_(channels) {
    samples_.resize(signature_.empty() ? 15 : 31);
    // Without this, each unused slot would keep the default 32 words and add 64 bytes of wave to
    // the file.
    for (Sample& s : samples_) s.words = 0;
    samples_[0] = Sample{"square", 32, 0, 64, 0, 0};
  }
  // Numbers count from 1, as in the cells, and must lie within the 15 or 31 slots.
  ModBytes& SampleAt(int number, Sample s) { samples_[static_cast<size_t>(number - 1)] = s; return *this; }
  // Needs 1 to 128 entries: Build takes the highest to count the patterns, and the table has 128
  // places.
  ModBytes& Orders(std::vector<uint8_t> orders) { orders_ = std::move(orders); return *this; }
  // A cell; sample 0 and period 0 mean none.
  ModBytes& Cell(int pattern, int row, int channel, int sample, int period, int command = 0, int param = 0) {
    // Growing can move the buffer, so it has to happen before the pointer is taken.
    Grow(pattern);
    uint8_t* c = &patterns_[(static_cast<size_t>(pattern) * 64 + static_cast<size_t>(row)) * channels_ * 4 +
                            static_cast<size_t>(channel) * 4];
    // The sample number is split over two bytes around the 12-bit period. Sample 31, period 428
    // (0x1AC) and command 0xC give 11 AC FC, then the parameter.
    c[0] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    c[1] = static_cast<uint8_t>(period & 0xFF);
    c[2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (command & 0x0F));
    c[3] = static_cast<uint8_t>(param);
    return *this;
  }
  // Overwrites the whole cell, so a note set there earlier is lost; to have both, give the command
  // to Cell.
  ModBytes& Effect(int pattern, int row, int channel, int command, int param) {
    return Cell(pattern, row, channel, 0, 0, command, param);
  }

  // With a four-character signature the patterns start at 20 + 31 * 30 + 2 + 128 + 4 = 1084, and
  // with none at 600. Tests that cut files short count on these offsets.
  Bytes Build() const {
    Bytes b(20, 0);
    std::memcpy(b.data(), "cavelo test", 11);
    for (const Sample& s : samples_) {
      char name[22] = {};
      std::memcpy(name, s.name.data(), std::min<size_t>(22, s.name.size()));
      b.insert(b.end(), name, name + 22);
      Put16(b, s.words);
      // Finetune is a signed nibble: -8 is stored as 8, -1 as 15.
      b.push_back(static_cast<uint8_t>(s.finetune & 0x0F));
      b.push_back(s.volume);
      Put16(b, s.loopStart);
      Put16(b, s.loopWords);
    }
    b.push_back(static_cast<uint8_t>(orders_.size()));
    b.push_back(127);
    for (size_t i = 0; i < 128; ++i) b.push_back(i < orders_.size() ? orders_[i] : 0);
    if (!signature_.empty()) b.insert(b.end(), signature_.begin(), signature_.end());
    Bytes patterns = patterns_;
    // The highest order decides how many patterns are written, as the format stores no count.
    // Cells in patterns beyond it are left out, and patterns named but never filled are written
    // empty.
    const int count = *std::max_element(orders_.begin(), orders_.end()) + 1;
    patterns.resize(static_cast<size_t>(count) * 64 * channels_ * 4, 0);
    b.insert(b.end(), patterns.begin(), patterns.end());
    // Samples follow in slot order with nothing between them, so their header lengths alone locate
    // them. The wave is signed: eight bytes of -64, then eight of 64.
    for (const Sample& s : samples_)
      for (int i = 0; i < s.words * 2; ++i) b.push_back(static_cast<uint8_t>((i / 8) % 2 ? 0x40 : 0xC0));
    return b;
  }

 private:
  // MOD words are big-endian, unlike those of S3MBytes.
  static void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void Grow(int pattern) {
    const size_t need = static_cast<size_t>(pattern + 1) * 64 * channels_ * 4;
    if (patterns_.size() < need) patterns_.resize(need, 0);
  }
  std::string signature_;
  size_t channels_;
  std::vector<Sample> samples_;
  std::vector<uint8_t> orders_{0};
  Bytes patterns_;
};

// An S3M module: instruments with their samples, orders, packed patterns.
class S3MBytes {
 public:
  struct Instrument {
    std::string name = "sine";
    uint8_t type = 1;
    uint8_t flags = 0;  // 1 loop, 2 stereo, 4 16-bit
    uint8_t pack = 0;
    uint32_t c2spd = 22050;  // at 22050 Hz middle C needs no conversion
    uint8_t volume = 64;
    uint32_t loopBegin = 0, loopEnd = 0;
    Bytes data = Bytes(64, 0x80);  // as stored (unsigned 8-bit by default)
    // Counts frames, not bytes; another value is declared as it stands and leaves the data
    // unchanged.
    uint32_t length = 0;           // 0: from the data
    bool scrs = true;
  };
  // For note and volume, 0 is a real value and -1 means none; for instrument and command, 0 means
  // none.
  struct Event {
    int row, channel;
    int note = -1, instrument = 0, volume = -1, command = 0, info = 0;
  };

  // Gives Note's default instrument 1 something to play. Instruments replaces this entry rather
  // than adding to it.
  S3MBytes() { instruments_.push_back(Instrument{}); }
  S3MBytes& Orders(std::vector<uint8_t> orders) { orders_ = std::move(orders); return *this; }
  S3MBytes& Header(int global, int speed, int tempo) { global_ = global; speed_ = speed; tempo_ = tempo; return *this; }
  S3MBytes& Instruments(std::vector<Instrument> list) { instruments_ = std::move(list); return *this; }
  // A count below the present one drops the patterns past it, with their events.
  S3MBytes& Patterns(int count) { patterns_.resize(static_cast<size_t>(count)); return *this; }
  S3MBytes& Note(int pattern, int row, int channel, int note, int instrument = 1, int volume = -1) {
    return Add(pattern, {row, channel, note, instrument, volume});
  }
  // Commands are stored as letter numbers: 'A' is 1, 'T' is 20.
  S3MBytes& Effect(int pattern, int row, int channel, char command, int info) {
    return Add(pattern, {row, channel, -1, 0, -1, command - 'A' + 1, info});
  }
  // Events add up: a second one for the same row and channel is packed after the first, where
  // ModBytes would overwrite.
  S3MBytes& Add(int pattern, Event e) {
    if (patterns_.size() <= static_cast<size_t>(pattern)) patterns_.resize(static_cast<size_t>(pattern) + 1);
    patterns_[static_cast<size_t>(pattern)].push_back(e);
    return *this;
  }
  // Changes only the header's count; the pointer table and the patterns still follow the real
  // list.
  S3MBytes& PatternCount(int n) { patternCountOverride_ = n; return *this; }
  // The header's channel setting (255: a channel the song does not have).
  S3MBytes& ChannelSetting(int channel, uint8_t setting) { settings_[static_cast<size_t>(channel)] = setting; return *this; }
  // Every pattern's packed length written this many bytes short, as some
  // trackers did.
  S3MBytes& PackedLengthShortBy(int bytes) { lengthShortBy_ = bytes; return *this; }
  // Build copies four bytes, so pass four characters.
  S3MBytes& Signature(const char* s) { signature_ = s; return *this; }

  Bytes Build() const {
    Bytes b(96, 0);
    std::memcpy(b.data(), "cavelo test", 11);
    b[28] = 0x1A;
    b[29] = 16;
    Put16At(b, 32, static_cast<uint16_t>(orders_.size()));
    Put16At(b, 34, static_cast<uint16_t>(instruments_.size()));
    const int patternCount = patternCountOverride_ >= 0 ? patternCountOverride_ : static_cast<int>(patterns_.size());
    Put16At(b, 36, static_cast<uint16_t>(patternCount));
    Put16At(b, 40, 0x1320);
    std::memcpy(&b[44], signature_.data(), 4);
    b[48] = static_cast<uint8_t>(global_);
    b[49] = static_cast<uint8_t>(speed_);
    b[50] = static_cast<uint8_t>(tempo_);
    // Settings start at 0, so every channel is in use until a test gives it 255.
    std::copy(settings_.begin(), settings_.end(), b.begin() + 64);
    b.insert(b.end(), orders_.begin(), orders_.end());
    const size_t pointers = b.size();
    // The pointer table is reserved as zeros and filled in as each block gets its place. It starts
    // right after the orders, at 97 with one order.
    b.resize(b.size() + 2 * (instruments_.size() + patterns_.size()), 0);
    // Pointers count units of 16 bytes, so each block must start on a multiple of 16: 101 is
    // padded to 112, stored as 7.
    auto align = [&] { b.resize((b.size() + 15) / 16 * 16, 0); };
    for (size_t i = 0; i < instruments_.size(); ++i) {
      const Instrument& in = instruments_[i];
      align();
      const size_t at = b.size();
      Put16At(b, pointers + 2 * i, static_cast<uint16_t>(at / 16));
      b.resize(at + 80, 0);
      b[at] = in.type;
      std::memcpy(&b[at + 1], "sample.raw", 10);
      // Stereo or 16-bit data has fewer frames than bytes: 64 bytes of 8-bit stereo are 32 frames.
      Put32At(b, at + 16, in.length ? in.length : static_cast<uint32_t>(in.data.size() / FrameBytes(in)));
      Put32At(b, at + 20, in.loopBegin);
      Put32At(b, at + 24, in.loopEnd);
      b[at + 28] = in.volume;
      b[at + 30] = in.pack;
      b[at + 31] = in.flags;
      Put32At(b, at + 32, in.c2spd);
      std::memcpy(&b[at + 48], in.name.data(), std::min<size_t>(28, in.name.size()));
      if (in.scrs) std::memcpy(&b[at + 76], "SCRS", 4);
      align();
      const size_t data = b.size();
      // The sample pointer has 24 bits: its high byte stands at 13, before the low 16 bits at 14.
      b[at + 13] = static_cast<uint8_t>((data / 16) >> 16);
      Put16At(b, at + 14, static_cast<uint16_t>(data / 16));
      b.insert(b.end(), in.data.begin(), in.data.end());
    }
    for (size_t p = 0; p < patterns_.size(); ++p) {
      align();
      const size_t at = b.size();
      Put16At(b, pointers + 2 * (instruments_.size() + p), static_cast<uint16_t>(at / 16));
      Bytes packed;
      // Going row by row lets events be added in any order; those outside rows 0 to 63 are not
      // written.
      for (int row = 0; row < 64; ++row) {
        for (const Event& e : patterns_[p]) {
          if (e.row != row) continue;
          // The low five bits hold the channel, the upper three say which fields follow: a note
          // with a volume on channel 2 gives 2 + 32 + 64 = 98. An event with no fields on channel
          // 0 would give 0, which ends the row.
          uint8_t what = static_cast<uint8_t>(e.channel & 31);
          if (e.note >= 0 || e.instrument) what |= 32;
          if (e.volume >= 0) what |= 64;
          if (e.command) what |= 128;
          packed.push_back(what);
          if (what & 32) {
            // Note and instrument share one flag, so both bytes are written if either is set; 255
            // stands for no note.
            packed.push_back(static_cast<uint8_t>(e.note >= 0 ? e.note : 255));
            packed.push_back(static_cast<uint8_t>(e.instrument));
          }
          if (what & 64) packed.push_back(static_cast<uint8_t>(e.volume));
          if (what & 128) {
            packed.push_back(static_cast<uint8_t>(e.command));
            packed.push_back(static_cast<uint8_t>(e.info));
          }
        }
        // Each row ends with a 0, even an empty one, so an empty pattern packs to 64 bytes.
        packed.push_back(0);
      }
      b.resize(at + 2);
      // The length includes its own two bytes: one plain note packs to 3 + 64 = 67 and is stored
      // as 69, or as 29 when 40 short. The rows themselves are written in full.
      Put16At(b, at, static_cast<uint16_t>(static_cast<int>(packed.size()) + 2 - lengthShortBy_));
      b.insert(b.end(), packed.begin(), packed.end());
    }
    return b;
  }

 private:
  static size_t FrameBytes(const Instrument& in) { return ((in.flags & 4) ? 2 : 1) * ((in.flags & 2) ? 2 : 1); }
  // Little-endian, and it overwrites bytes already there, so the buffer must be resized first.
  static void Put16At(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32At(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<Instrument> instruments_;
  std::vector<std::vector<Event>> patterns_{1};
  std::vector<uint8_t> orders_{0};
  int global_ = 64, speed_ = 6, tempo_ = 125;
  std::array<uint8_t, 32> settings_{};
  int lengthShortBy_ = 0;
  int patternCountOverride_ = -1;
  std::string signature_ = "SCRM";
};

}  // namespace module_test
