#include "synth/strings/instrument_table_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/text/keyword_file.h"
#include "synth/sounds/sound_base.h"
#include "synth/strings/physical_instrument.h"

namespace {

constexpr const char* kTableFileName = "VtlSynth.cfg";

std::vector<InstrumentTableEntry>& Table() {
  static std::vector<InstrumentTableEntry> table;
  return table;
}

// The installed file is looked for at every load while the table is empty;
// one message is enough.
bool& MissingReported() {
  static bool reported = false;
  return reported;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool ReadEntryKey(const char* key, void* context) {
  InstrumentTableEntry& e = *static_cast<InstrumentTableEntry*>(context);
  if (Is(key, "Id")) e.id = ReadTokenInt();
  else if (Is(key, "Modified")) e.modified = static_cast<uint8_t>(ReadTokenShort());
  else if (Is(key, "Instrument")) ReadQuotedToken(e.instrument, sizeof e.instrument);
  else if (Is(key, "PlayMode")) ReadQuotedToken(e.playMode, sizeof e.playMode);
  return true;
}

bool ReadLutKey(const char* key, void*) {
  if (!Is(key, "BeginEntry")) return true;
  InstrumentTableEntry entry{};
  // An entry the end of the file cuts short is not finished: it is dropped.
  if (ReadKeywordBlock("EndEntry", ReadEntryKey, &entry)) AddInstrumentTableEntry(entry);
  return true;
}

bool Ignore(const char*) { return true; }

void CopyName(char* out, const char* name) {
  if (out) std::memcpy(out, name, std::strlen(name) + 1);
}

}  // namespace

int16_t ReadInstrumentTableStream(FILE* file) {
  if (!file) return 0;
  FILE* previous = BeginKeywordFile(file);
  Handle previousHandle = BeginKeywordHandle(nullptr);
  while (SkipToKeyword("BeginLut", Ignore)) ReadKeywordBlock("EndLut", ReadLutKey, nullptr);
  BeginKeywordHandle(previousHandle);
  BeginKeywordFile(previous);
  return 1;
}

int16_t ReadInstrumentTableFile(const char* name) {
  if (!name || !*name) return 0;
  const std::string folder = CurrentFolderPath();
  if (folder.empty()) return 0;
  FILE* file = std::fopen((folder + name).c_str(), "rb");
  if (!file) return 0;
  const int16_t read = ReadInstrumentTableStream(file);
  std::fclose(file);
  return read;
}

void AddInstrumentTableEntry(const InstrumentTableEntry& entry) {
  InstrumentTableEntry copy = entry;
  copy.instrument[sizeof copy.instrument - 1] = 0;
  copy.playMode[sizeof copy.playMode - 2] = 0;  // both names hold at most 254 characters
  for (InstrumentTableEntry& stored : Table()) {
    if (stored.id != copy.id) continue;
    const bool same = Is(stored.instrument, copy.instrument) && Is(stored.playMode, copy.playMode);
    if (!same && copy.modified) stored = copy;
    return;
  }
  Table().push_back(copy);
}

void LoadInstrumentTable() {
  const std::string saved = CurrentFolderPath();
  FreeInstrumentTable();
  if (SetSynthFolderCurrent() != noErr || !ReadInstrumentTableFile(kTableFileName)) {
    if (!MissingReported()) {
      MissingReported() = true;
      std::string folder = CurrentFolderPath();
      if (!folder.empty() && folder.back() == '/') folder.pop_back();
      Collapse("VtlSynth : File '%s/%s' not found", folder.c_str(), kTableFileName);
    }
  }
  for (InstrumentTableEntry& e : Table()) e.modified = 0;
  if (SetPreferencesFolderCurrent() == noErr) ReadInstrumentTableFile(kTableFileName);
  if (!saved.empty()) SetCurrentFolderByPathOrId(saved.c_str(), 0);
}

int32_t FindInstrumentTableEntry(int32_t code, char* instrument, char* playMode) {
  if (code > kHighestModelCode) return -1;
  const std::vector<InstrumentTableEntry>& table = Table();
  auto find = [&](int32_t id) -> int32_t {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].id == id) return static_cast<int32_t>(i);
    return -1;
  };
  int32_t index = find(code);
  if (index < 0) {
    // The nearest lower instrument of the base itself stands in for a code
    // the table does not name, as it does for the sampled sounds.
    int32_t program = 0;
    for (const SoundBaseProgramMapEntry& m : GetSoundBaseState().ProgramMap) {
      if (m.program > code) break;
      if (m.kind == 0) program = m.program;
    }
    index = find(program);
  }
  if (index < 0) return -1;
  CopyName(instrument, table[static_cast<size_t>(index)].instrument);
  CopyName(playMode, table[static_cast<size_t>(index)].playMode);
  return index;
}

int32_t CountInstrumentTableEntries() { return static_cast<int32_t>(Table().size()); }

const InstrumentTableEntry* GetInstrumentTableEntry(int32_t index) {
  if (index < 0 || index >= CountInstrumentTableEntries()) return nullptr;
  return &Table()[static_cast<size_t>(index)];
}

void FreeInstrumentTable() { Table().clear(); }

void ResetInstrumentTableReports() { MissingReported() = false; }
