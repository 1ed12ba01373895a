/*
 * Keeps a score's instruments in one growing table, where an instrument's index is its position,
 * and packs bank and program numbers into single codes. AllocateInstrument appends a record with
 * playback defaults, and the other functions reach records through GetScoreInstrument or a bounded
 * walk. Pointers into the table should not be held across an allocation, which resizes it.
 */
#include "score/instruments/instrument_table.h"

#include <algorithm>
#include <cstring>

#include "score/score_internal.h"

namespace {
constexpr FourCharTag kInstrumentTag = MakeTag("T152");
}

InstrumentRecord* GetScoreInstrument(ScoreHandle score, int32_t index) {
  if (!score || !(*score)->instruments || index < 0) return nullptr;
  const int32_t count = (*score)->instrumentCount;
  // Both the count and the handle's real size must cover the index.
  if (index >= count || index >= RecordCount((*score)->instruments)) return nullptr;
  return &(*(*score)->instruments)[index];
}

int32_t AllocateInstrument(ScoreHandle score) {
  if (!score) return -1;
  const int32_t count = (*score)->instrumentCount;
  // Indexes and the count are stored in 16 bits.
  if (count >= INT16_MAX) return -1;
  if (!(*score)->instruments) {
    auto table = NewRecordHandle<InstrumentRecord>(count + 1, kInstrumentTag);
    if (!table) return -1;
    (*score)->instruments = table;
  } else if (!ResizeRecordHandle((*score)->instruments, count + 1)) {
    return -1;
  }
  InstrumentRecord& r = (*(*score)->instruments)[count];
  // Cleared by hand, as the slot may come from a resize; the count goes up last, so a failure
  // leaves the table's count unchanged.
  std::memset(&r, 0, sizeof r);
  r.index = static_cast<int16_t>(count);
  r.volume = 127;
  r.pan = 64;
  // Playback's defaults, so that an instrument made here plays at full velocity.
  r.defaultFlag = 1;
  r.velocityScale = 127;
  r.volumeEnabled = 1;
  r.setupByte1 = 15;
  r.setupByte2 = 39;
  r.packedNumber = 65535;
  (*score)->instrumentCount = static_cast<int16_t>(count + 1);
  return count;
}

void SetInstrumentName(ScoreHandle score, int32_t index, const char* text) {
  InstrumentRecord* r = GetScoreInstrument(score, index);
  if (!r || !text) return;
  const size_t length = std::strlen(text);
  // A longer name is cut to leave room for the terminator.
  const size_t kept = length < sizeof r->name - 1 ? length : sizeof r->name - 1;
  std::memcpy(r->name, text, kept);
  r->name[kept] = '\0';
}

namespace {
void (*gRecordFreeHook)(InstrumentRecord*) = nullptr;
}  // namespace

void SetInstrumentRecordFreeHook(void (*hook)(InstrumentRecord* record)) { gRecordFreeHook = hook; }

void FreeInstrumentTable(ScoreHandle score) {
  if (!score) return;
  // The hook sees each record while the table still exists, so it must run before the disposal.
  if (gRecordFreeHook && (*score)->instruments) {
    const int32_t count = std::min<int32_t>((*score)->instrumentCount, RecordCount((*score)->instruments));
    for (int32_t i = 0; i < count; ++i) gRecordFreeHook(&(*(*score)->instruments)[i]);
  }
  DisposeRecordHandle((*score)->instruments);
  (*score)->instrumentCount = 0;
}

bool IsPhysicalModelInstrument(const InstrumentRecord* record) {
  return record && record->used && record->deviceKind == MakeTag("vtls") && record->physicalModel;
}

int32_t MakeInstrumentCode(int32_t bank, int32_t program) {
  if (bank < 0 || bank >= 64) bank = 0;
  if (program > 124) program = 124;
  if (program < 0) program = 0;
  // Programs stay below 125, so no two pairs share a code: bank 2, program 10 gives 20260, and the
  // highest is 27999.
  return 20000 + bank * 125 + program;
}

int32_t MakeDecimalInstrumentCode(int32_t bank, uint16_t packed) {
  const int32_t n = packed / 128;
  // Swaps the two last decimal digits of n: packed 2944 gives n = 23, and with bank 1 the code is
  // 132.
  return bank * 100 + (n % 10) * 10 + (n / 10) % 10;
}
