// Index: stream helpers; effect parameter block; effect entries; digital
// samples; instrument chunks; embedded instruments.
#include "score/native/instrument_blocks.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "foundation/host/error_report.h"

#include "score/instruments/instrument_table.h"
#include "score/native/score_format.h"
#include "score/native/score_stream.h"

namespace {

// Points at a string literal and is never freed, so pass only text that lives for the whole
// program. The public readers reset it to empty on entry, and ReadChunks relies on that to tell
// whether a message has already been set.
const char* gError = "";

// Returns false so that a reader can record the message and leave in one statement. A later call
// replaces the earlier message.
bool Fail(const char* block) {
  gError = block;
  return false;
}

// The readers test this once after a run of reads instead of after each one, which relies on both
// conditions staying raised until then.
bool StreamFailed() { return StreamReadPastEnd() || StreamDataCorrupt(); }

// A negative result from the stream becomes 0, so a zero may be real data or a failed read. Test
// StreamFailed before acting on a zero.
uint8_t U8() {
  const int16_t byte = StreamGetByte();
  return byte < 0 ? uint8_t{0} : static_cast<uint8_t>(byte);
}
uint16_t U16() { return static_cast<uint16_t>(ReadInt16BE()); }
uint32_t U32() { return ReadUInt32BE(); }

// Reads length bytes without trusting the length: the buffer grows only as
// the bytes arrive, so a huge length in a short file allocates little.
enum class Read { kDone, kShort, kNoMemory };

// Grows in 64 KiB steps: a length of 150000 arrives as 65536, 65536 and 18928 bytes. Length 0
// gives kDone and an empty vector. On kShort the vector keeps its last piece, perhaps only partly
// filled, so callers must drop it.
Read ReadGrowing(std::vector<uint8_t>* out, uint32_t length) {
  constexpr uint32_t kPiece = 64 * 1024;
  out->clear();
  while (length > 0) {
    const uint32_t n = length < kPiece ? length : kPiece;
    const size_t at = out->size();
    try {
      out->resize(at + n);
    } catch (const std::bad_alloc&) {
      out->clear();
      return Read::kNoMemory;
    }
    StreamReadBytes(out->data() + at, static_cast<int32_t>(n));
    if (StreamFailed()) return Read::kShort;
    length -= n;
  }
  return Read::kDone;
}

// Skips up to 4 GB without looping past the end of the data.
bool SkipLong(uint32_t length) {
  while (length > 0) {
    // The stream takes a signed 32-bit count, so the length is cut into pieces of at most 1 GiB.
    // The largest length, 0xFFFFFFFF, takes four steps.
    const uint32_t n = length < 0x40000000u ? length : 0x40000000u;
    StreamSkipBytes(static_cast<int32_t>(n));
    if (StreamFailed()) return false;
    length -= n;
  }
  return true;
}

// Swaps the low seven bits with the next seven and drops the top two: 5 becomes 640, and 640
// becomes 5 again.
void Exchange7BitHalves(uint16_t* bank) { *bank = static_cast<uint16_t>((*bank & 0x7F) << 7 | (*bank >> 7 & 0x7F)); }

// ---- Effect parameter block ----

// The fixed part in stored order: runs of bytes, each present from a version
// on; older files get the run's default bytes.
struct EffectRun {
  int32_t bytes;
  uint16_t fromVersion;
  // A pattern repeated every six bytes over the run; empty braces give zeros.
  uint8_t fill[6];
};
// The runs start at offsets 0, 78, 84, 101 and 113. DecodeEffectParameterBlock has these positions
// written into it, so a changed run length means changed offsets there.
constexpr EffectRun kEffectRuns[] = {
    {78, 0, {}},
    {6, 2404, {0xFF, 0x9C, 0xFF, 0x9C, 0xFF, 0x9C}},  // -100, 65436, 65436
    {17, 0, {}},
    {12, 1808, {}},
    {2, 2404, {}},
};
constexpr int32_t RunTotal() {
  int32_t total = 0;
  for (const EffectRun& run : kEffectRuns) total += run.bytes;
  return total;
}
// ReadEffect writes one run after another into the fixed bytes with no bounds test of its own, so
// this sum, 78 + 6 + 17 + 12 + 2 = 115, is what keeps it inside them.
static_assert(RunTotal() == kEffectFixedBytes);

// Fills a local block and copies it out only at the end, so a failed read leaves the caller's
// block unchanged.
bool ReadEffect(EffectParameterBlock* out) {
  EffectParameterBlock b{};
  int32_t at = 0;
  for (const EffectRun& run : kEffectRuns) {
    // An absent run takes nothing from the stream but still fills its place, so offsets are the
    // same for every version. A file of version 2000 supplies 78 + 17 + 12 = 107 bytes, and the
    // other 8 come from the fill.
    if (CurrentFileVersion >= run.fromVersion) {
      StreamReadBytes(b.fixed + at, run.bytes);
    } else {
      for (int32_t i = 0; i < run.bytes; ++i) b.fixed[at + i] = run.fill[i % 6];
    }
    at += run.bytes;
  }
  if (StreamFailed()) return Fail("effect parameter block cut short");
  if (CurrentFileVersion >= 2404) {
    const uint16_t count = U16();
    b.levelCount = static_cast<int16_t>(count < kEffectLevels ? count : kEffectLevels);
    // Runs over the stored count, not the clamped one: surplus levels are read and dropped so that
    // the stream ends up at the next field.
    for (uint32_t i = 0; i < count; ++i) {
      const int16_t level = ReadInt16BE();
      if (StreamFailed()) return Fail("effect level list cut short");
      if (i < kEffectLevels) b.levels[i] = level;
    }
  }
  if (CurrentFileVersion >= 38917 && !SkipLong(U32())) return Fail("effect parameter tail cut short");
  // SkipLong looks at the stream only while it has something to skip, so a tail length that failed
  // to read and came back as zero is caught here.
  if (StreamFailed()) return Fail("effect parameter block cut short");
  *out = b;
  return true;
}

// ---- Digital samples ----

bool ReadSampleData(DigitalSampleSlot* slot) {
  const uint32_t size = U32();
  if (StreamFailed()) return Fail("sample size cut short");
  // An empty slot stores only its size; no header follows and hasSample is not set.
  if (size == 0) return true;
  // The stored block is size + 24 bytes: refuse what cannot be allocated.
  if (size > kMaxSampleBytes) return Fail("sample larger than the limit");
  uint16_t flags = U16();
  // Of the bits 0x4, 0x10 and 0x20 only the first one set survives, in that order: 0x34 becomes
  // 0x04 and 0x30 becomes 0x10. A stored zero becomes 0x4000.
  if (flags & 0x4) flags &= ~0x30;
  else if (flags & 0x10) flags &= ~0x20;
  if (flags == 0) flags = 0x4000;
  slot->flags = flags;
  slot->header1 = U16();
  slot->header2 = U32();
  for (uint8_t& byte : slot->headerBytes) {
    // Each header byte is stored as the second of a pair, so the first is skipped.
    StreamSkipBytes(1);
    byte = U8();
  }
  for (uint32_t& value : slot->header3) value = U32();
  StreamSkipBytes(16);
  if (StreamFailed()) return Fail("sample header cut short");
  // From 2048 the samples are stored outside the LZW coding.
  const bool raw = CurrentFileVersion >= 2048 && IsStreamLzwOn();
  // The header above is still read under the stream's current coding, so the switch has to come
  // after it. The failure test before this point also means an early return never leaves the
  // coding changed.
  if (raw) SetStreamLzw(false);
  const Read result = ReadGrowing(&slot->samples, size);
  // Restored before the result is examined, so the failing paths also leave the stream in the mode
  // they found it.
  if (raw) SetStreamLzw(true);
  if (result == Read::kNoMemory) {
    Collapse("Pas assez de place memoire pour charger l'echantillon numerique");
    return Fail("no memory for the sample data");
  }
  if (result != Read::kDone) return Fail("sample data cut short");
  // A sample stored compressed (flags bit 3) stays as read. Its
  // conversion (CvtBuffDugit) lives in the synthesizer, above the score model,
  // and would need a conversion slot the synthesizer installs here; see
  // "Compressed samples of score files" in docs/departures.md.
  slot->hasSample = 1;
  return true;
}

// Reads in two passes, first all slot headers and then the sample data in the same slot order.
// Everything gathers in a local block that is moved out only when complete.
bool ReadDigital(DigitalSampleBlock* out) {
  DigitalSampleBlock d{};
  d.format = U16();
  int32_t slotCount = 0;
  bool oldFormat = false;
  switch (d.format) {
    case 257: {
      StreamSkipBytes(1);
      d.hasData = U8();
      d.values[0] = U16();
      // Separate declarators are evaluated in order, so the three words are read as stored.
      // Written as arguments of one call, their order would not be guaranteed. This format has one
      // triple for the whole block, copied to each key slot.
      const uint16_t a = U16(), b = U16(), c = U16();
      for (auto& key : d.keySlots) {
        key[0] = a;
        key[1] = b;
        key[2] = c;
      }
      StreamSkipBytes(32);
      slotCount = 6;
      oldFormat = true;
      break;
    }
    case 512:
      StreamSkipBytes(1);
      d.hasData = U8();
      d.values[0] = U16();
      slotCount = 12;
      oldFormat = true;
      break;
    case 768:
    case 1024:
      StreamSkipBytes(1);
      d.hasData = U8();
      for (uint16_t& v : d.values) v = U16();
      d.byte = U8();
      for (auto& entry : d.entries) {
        entry.a = U8();
        entry.b = U32();
        entry.c = U32();
        entry.d = U32();
      }
      if (d.format == 1024) StreamReadBytes(d.extra, sizeof d.extra);
      slotCount = U16();
      // Tested before the count is judged, so a truncated header is not reported as a count beyond
      // the limit.
      if (StreamFailed()) return Fail("digital sample header cut short");
      if (slotCount > kMaxSampleSlots) return Fail("digital sample slot count beyond the limit");
      break;
    default:
      return Fail("digital sample block of an unknown format");
  }
  if (StreamFailed()) return Fail("digital sample header cut short");
  d.slots.resize(static_cast<size_t>(slotCount));
  for (DigitalSampleSlot& slot : d.slots) {
    if (oldFormat) {
      // The old formats store no upper value, so each slot gets 9999. Format 257 stores nothing
      // per slot, while 512 stores three words.
      slot.upper = 9999;
      if (d.format == 512)
        for (int32_t i = 0; i < 3; ++i) slot.values[i] = U16();
      continue;
    }
    for (uint16_t& v : slot.values) v = U16();
    slot.upper = ReadInt16BE();
    if (d.format == 1024) {
      for (uint8_t& byte : slot.bytes) byte = U8();
      StreamSkipBytes(U16());
    }
    if (StreamFailed()) return Fail("digital sample slot cut short");
  }
  // Slots of the old formats leave the loop body before its own test, so a cut within them is
  // found here.
  if (StreamFailed()) return Fail("digital sample slots cut short");
  // When hasData is zero not even the sample sizes are stored, so nothing may be read for the
  // slots.
  if (d.hasData) {
    for (DigitalSampleSlot& slot : d.slots)
      if (!ReadSampleData(&slot)) return false;
  }
  *out = std::move(d);
  return true;
}

// ---- Chunks ----

// Unknown chunk versions read nothing more for the chunk; the list goes on.
enum class Chunk { kNext, kFailed };

Chunk ReadMidiChunk(EmbeddedInstrument* in) {
  const uint16_t version = U16();
  if (version == 258) {
    in->midiProgram = U16();
    const uint8_t a = U8(), b = U8();
    in->midiFlag = a & 1;
    // Bit 0 of the first byte is the flag and its upper seven bits are the high half of the bank.
    // With a = 5 and b = 3 the flag is 1 and the bank is 3 + 256 = 259; before version 2064 the
    // exchange then makes it 386.
    in->midiBank = static_cast<uint16_t>(b + ((a * 64) & 0x3F80));
    if (CurrentFileVersion < 2064) Exchange7BitHalves(&in->midiBank);
    in->midiByte = U8();
  } else if (version == 257) {
    const uint16_t transposition = U16();
    in->midiValues[0] = U16();
    in->midiValues[1] = U16();
    in->deviceTag = kDeviceMidi;
    // Widened through a signed type, so a stored -1 becomes 0xFFFFFFFF and not 65535.
    in->deviceIndex = static_cast<uint32_t>(static_cast<int32_t>(ReadInt16BE()));
    in->midiValues[2] = U16();
    StreamSkipBytes(1);
    in->midiProgram = U16();
    in->midiFlag = U8();
    in->options[1] = U8();
    in->midiBank = U16();
    Exchange7BitHalves(&in->midiBank);
    // The stored bits are inverted: a clear bit means on. Bit 3 is passed over, so settings[3]
    // comes from bit 4. A stored 0xEE turns into 0x11, which switches on settings 0 and 3.
    const uint8_t flags = static_cast<uint8_t>(~U8());
    in->settings[0].on = flags & 1;
    in->settings[1].on = flags >> 1 & 1;
    in->settings[2].on = flags >> 2 & 1;
    in->settings[3].on = flags >> 4 & 1;
    in->settings[4].on = 0;
    in->midiValues[3] = U16();
    in->midiValues[4] = U16();
    StreamSkipBytes(2);
    in->midiValues[5] = U16();
    StreamSkipBytes(2);
    in->midiValues[6] = U16();
    in->midiTransposition = transposition;
    // The chunk's program and bank replace the stored program code.
    const int32_t code = in->options[1] ? MakeDecimalInstrumentCode(in->midiProgram, transposition)
                                        : MakeInstrumentCode(in->midiProgram, in->midiBank);
    // A non-zero options[1] builds the code from program and transposition, zero from program and
    // bank. The bank must already have had its halves exchanged.
    in->programCode = static_cast<uint32_t>(code);
  } else {
    // An unknown version: nothing more is read for the chunk.
    return StreamFailed() ? Chunk::kFailed : Chunk::kNext;
  }
  in->hasMidi = 1;
  return StreamFailed() ? Chunk::kFailed : Chunk::kNext;
}

// No chunk length is read here, so each branch must consume exactly the bytes of its chunk for the
// next tag to line up.
Chunk ReadChunk(uint32_t tag, EmbeddedInstrument* in) {
  if (tag == MakeTag("AALI")) {
    const uint16_t version = U16();
    if (version == 258) StreamSkipBytes(12);
    else if (version == 257) StreamSkipBytes(22);
  } else if (tag == MakeTag("DGIT")) {
    if (!ReadDigital(&in->digital)) return Chunk::kFailed;
    in->hasDigital = 1;
  } else if (tag == MakeTag("HP\0\0")) {
    const uint16_t version = U16();
    if (version == 0x101) in->hpValue = U16();
  } else if (tag == MakeTag("MIDI")) {
    return ReadMidiChunk(in);
  } else if (tag == MakeTag("ONDE")) {
    const uint16_t version = U16();
    if (version == 257) {
      StreamReadBytes(in->waveform, sizeof in->waveform);
      in->hasWaveform = 1;
    }
  }
  if (StreamFailed()) {
    Fail("instrument chunk cut short");
    return Chunk::kFailed;
  }
  return Chunk::kNext;
}

bool ReadChunks(EmbeddedInstrument* in) {
  for (int32_t n = 0;; ++n) {
    const uint32_t tag = U32();
    // Comes before the test for the zero tag, so a failed read that yields zero is not taken for
    // the end of the list.
    if (StreamFailed()) return Fail("instrument chunk list cut short");
    if (tag == 0) return true;
    // Checked after the end tag, so a list of exactly kMaxInstrumentChunks chunks is still
    // accepted.
    if (n >= kMaxInstrumentChunks) return Fail("instrument chunk list without an end");
    switch (ReadChunk(tag, in)) {
      case Chunk::kNext: break;
      case Chunk::kFailed:
        // ReadMidiChunk fails without a message, so one is supplied here; a more exact one from
        // ReadDigital is kept.
        if (!gError[0]) gError = "instrument chunk cut short";
        return false;
    }
  }
}

// Codes 2 to 4 give MIDI indexes 0 to 2, and 9 to 21 give 0 to 12, so 12 yields index 3. The comma
// operator stores the index before the tag is returned. Other codes are sign-extended and used as
// the tag, with index 0.
uint32_t DeviceFromOldCode(int16_t code, uint32_t* index) {
  *index = 0;
  if (code >= 2 && code <= 4) return *index = static_cast<uint32_t>(code - 2), kDeviceMidi;
  if (code >= 9 && code <= 21) return *index = static_cast<uint32_t>(code - 9), kDeviceMidi;
  if (code == 7) return kDeviceQuic;
  if (code == 6) return kDeviceObsn;
  return static_cast<uint32_t>(static_cast<int32_t>(code));
}

bool ReadModel(EmbeddedInstrument* in) {
  if (in->deviceTag == kDeviceExmo) {
    char text[782];
    U32();
    if (!ReadPString(text, 780)) return Fail("plucked-string model cut short");
    U32();
    U32();
    if (!SkipLong(U32())) return Fail("plucked-string model cut short");
    // The data of this model is read only to get past it, and the instrument goes on as a
    // kDeviceObsn one. ReadInstrumentBody tests the tag afterwards, so its transposition
    // correction can apply here too.
    in->deviceTag = kDeviceObsn;
    return true;
  }
  const uint32_t length = U32();
  if (StreamFailed()) return Fail("physical-model data cut short");
  // Checked before any byte is read, so an oversized length costs no memory.
  if (length > kMaxModelBytes) return Fail("physical-model data larger than the limit");
  const Read result = ReadGrowing(&in->modelData, length);
  if (result == Read::kNoMemory) return Fail("no memory for the physical-model data");
  if (result != Read::kDone) return Fail("physical-model data cut short");
  if (!ReadPString(in->modelPath, sizeof in->modelPath)) return Fail("physical-model path cut short");
  in->hasModel = 1;
  return true;
}

// Writes straight into the instrument as it goes, so the caller must pass a scratch object and
// discard it on failure.
bool ReadInstrumentBody(EmbeddedInstrument* in) {
  const uint16_t version = CurrentFileVersion;
  if (version < 512) {
    if (!ReadPString(in->name, sizeof in->name)) return Fail("instrument name cut short");
    in->deviceTag = kDeviceMidi;
    in->present = 1;
    in->options[0] = 1;
    return ReadChunks(in);
  }
  // A zero word means no instrument is stored: the read succeeds with present unset. The stream
  // test separates that from a word that could not be read.
  if (U16() == 0) return !StreamFailed() || Fail("instrument cut short");
  in->present = 1;
  if (!ReadPString(in->name, sizeof in->name)) return Fail("instrument name cut short");
  in->options[0] = U8();
  in->options[1] = U8();
  in->programCode = U32();
  if (version >= 38448) {
    in->deviceTag = U32();
    in->deviceIndex = U32();
  } else {
    in->deviceTag = DeviceFromOldCode(ReadInt16BE(), &in->deviceIndex);
  }
  if (StreamFailed()) return Fail("instrument header cut short");
  if (U8() == 1 && !ReadModel(in)) return false;
  // The byte is signed: 0xF4 means -12.
  in->transposition = static_cast<int8_t>(U8());
  if (version < 38657 && in->deviceTag == kDeviceObsn && in->programCode == 2483) in->transposition -= 12;
  for (uint16_t& v : in->values) v = U16();
  // Files before 38944 store four settings; the fifth keeps its initial value.
  const int32_t settings = version >= 38944 ? 5 : 4;
  for (int32_t i = 0; i < settings; ++i) {
    in->settings[i].on = U8() != 0;
    in->settings[i].value = U16();
  }
  if (version >= 1280) {
    for (int32_t i = 0; i < 2; ++i) {
      in->hasBlock[i] = U8() != 0;
      if (in->hasBlock[i])
        for (uint16_t& v : in->blocks[i]) v = U16();
    }
  }
  if (StreamFailed()) return Fail("instrument settings cut short");
  if (version >= 1808) {
    in->hasEffect = U8() != 0;
    if (in->hasEffect && !ReadEffect(&in->effect)) return false;
  }
  // The chunks must come last, because a MIDI chunk of version 257 overwrites the device, program
  // code, settings and options[1] read above.
  return ReadChunks(in);
}

}  // namespace

// Empty after a successful read, but also after a call refused for a null argument, so judge
// success by the reader's return value.
const char* InstrumentBlockError() { return gError; }

bool ReadEffectParameterBlock(EffectParameterBlock* block) {
  gError = "";
  return block && ReadEffect(block);
}

namespace {

// Joins two bytes, high one first, as a signed word: FF 9C gives -100. The caller must keep at + 1
// within the block; the highest offset used is 113, which ends on the last of the 115 bytes.
int16_t Word(const uint8_t* b, int32_t at) { return static_cast<int16_t>(b[at] << 8 | b[at + 1]); }

}  // namespace

// Works on the block alone, without the stream. The version must be the one the block was read
// under, since it decides which bytes are stored data and which are fill.
void DecodeEffectParameterBlock(const EffectParameterBlock& block, uint16_t version, EffectParameters* out) {
  EffectParameters p;
  InitEffectParameters(&p);
  const uint8_t* b = block.fixed;
  auto w = [b](int32_t at) { return Word(b, at); };
  p.resonatorMode = w(0), p.distortionMode = w(2), p.flangerMode = w(4), p.panningMode = w(6), p.reverbMode = w(8);
  p.fixedFrequency = w(10), p.fixedFrequencySmoothing = b[12], p.fixedResonance = w(13);
  p.fixedResonanceSmoothing = b[15], p.fixedGain = w(16);
  p.lfoFrequency = w(18), p.lfoFrequencyMin = w(20), p.lfoFrequencyMax = w(22), p.lfoResonance = w(24);
  p.lfoResonanceSmoothing = b[26], p.lfoGain = w(27), p.lfoPeriod = w(29), p.lfoDirection = b[31];
  p.wahFrequencyMin = w(32), p.wahFrequencyMax = w(34), p.wahLevelMin = w(36), p.wahLevelMax = w(38);
  p.wahResonance = w(40), p.wahResonanceSmoothing = b[42], p.wahGain = w(43);
  p.distortionPower = w(45), p.distortionGain = w(47), p.distortionTone = w(49);
  p.overdrivePower = w(51), p.overdriveGain = w(53), p.overdriveTone = w(55);
  p.flangerDelayMin = w(57), p.flangerDelayMax = w(59), p.flangerPeriod = w(61), p.flangerPower = w(63);
  p.stereo = w(65), p.stereoSmoothing = b[68];  // an i16 of which the low byte is kept
  p.lfoStereo = w(69), p.lfoStereoMin = w(71), p.lfoStereoMax = w(73), p.lfoPanningPeriod = w(75);
  p.lfoPanningDirection = b[77];
  p.fading = w(78), p.lfoFadingMin = w(80), p.lfoFadingMax = w(82);  // -100 each before 2404
  p.delayTime = w(84), p.delayPower = w(86), p.delayPingPong = b[88];
  // This ping-pong value and the reverb's take two bytes each, of which the second is kept, hence
  // 94 and 100; the delay's at 88 is a single byte.
  p.multiDelayTime = w(89), p.multiDelayPower = w(91), p.multiDelayPingPong = b[94];
  p.reverbTime = w(95), p.reverbPower = w(97), p.reverbPingPong = b[100];
  // In older files bytes 101 to 112 are only zero fill, so they are not decoded and the values
  // from InitEffectParameters stand.
  if (version >= 1808) {
    p.equalizerMode = w(101), p.bass = w(103), p.treble = w(105), p.bassTrebleSmoothing = b[107];
    p.equalizerGain = w(108), p.gainSmoothing = b[110], p.limiter = w(111);
  }
  if (version >= 2404) {
    p.multibandGain = w(113);
    for (int32_t i = 0; i < kEffectLevels; ++i) p.multibandLevels[i] = i < block.levelCount ? block.levels[i] : 0;
  }
  *out = p;
}

bool ReadEffectParameters(EffectParameters* parameters) {
  gError = "";
  EffectParameterBlock block;
  if (!parameters || !ReadEffect(&block)) return false;
  DecodeEffectParameterBlock(block, CurrentFileVersion, parameters);
  return true;
}

bool ReadStaffEffectEntry(StaffEffectEntry* entry) {
  gError = "";
  if (!entry) return false;
  // The entry is built on the heap and copied out at the end, so a failure leaves the caller's
  // entry as it was. The nothrow form turns a lack of memory into a message instead of an
  // exception.
  std::unique_ptr<StaffEffectEntry> e(new (std::nothrow) StaffEffectEntry());
  if (!e) return Fail("no memory for the effect entry");
  // Valid only while StaffEffectEntry stays plain data; a member that owns memory would be
  // overwritten. The zeros also serve as the offsets of files before 2048, which store none.
  std::memset(e.get(), 0, sizeof *e);
  if (!ReadPString(e->name, sizeof e->name) || !ReadPString(e->comment, sizeof e->comment))
    return Fail("effect entry names cut short");
  if (!ReadStoredTextStyle(&e->style)) return Fail("effect entry style cut short");
  Rect32 range;
  ReadRect32(&range);
  // The range is stored as a rectangle whose left and right edges are ticks.
  e->startTick = range.left, e->top = range.top, e->endTick = range.right, e->bottom = range.bottom;
  if (CurrentFileVersion >= 2048) {
    e->leftOffset = ReadInt16BE();
    e->rightOffset = ReadInt16BE();
  }
  e->shown = U8();
  // The array sizes are the stored sizes here, so resizing either array would shift every later
  // read.
  StreamReadBytes(e->icon, sizeof e->icon);
  StreamReadBytes(e->colour, sizeof e->colour);
  if (StreamFailed()) return Fail("effect entry cut short");
  EffectParameterBlock block;
  if (!ReadEffect(&block)) return false;
  DecodeEffectParameterBlock(block, CurrentFileVersion, &e->parameters);
  *entry = *e;
  return true;
}

// An absent instrument is still a success and replaces the caller's object with a fresh one whose
// present is unset. On failure the caller's object is untouched.
bool ReadEmbeddedInstrument(EmbeddedInstrument* instrument) {
  gError = "";
  if (!instrument) return false;
  std::unique_ptr<EmbeddedInstrument> in(new (std::nothrow) EmbeddedInstrument());
  if (!in) return Fail("no memory for the instrument");
  if (!ReadInstrumentBody(in.get())) return false;
  *instrument = std::move(*in);
  return true;
}
