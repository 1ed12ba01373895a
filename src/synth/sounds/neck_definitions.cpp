#include "synth/sounds/neck_definitions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/text/keyword_file.h"

namespace {

std::vector<NeckDefinition>& Table() {
  static std::vector<NeckDefinition> table;
  return table;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

struct NeckParse {
  NeckDefinition* entry;
  NeckString string;
  bool sawBlock;
};

bool ReadStringKey(const char* key, void* context) {
  NeckString& s = static_cast<NeckParse*>(context)->string;
  if (Is(key, "Pch")) s.pitch = static_cast<uint16_t>(ReadTokenShort());
  else if (Is(key, "Nb")) s.fretCount = static_cast<uint16_t>(ReadTokenShort());
  else if (Is(key, "Fst")) s.firstFret = static_cast<uint16_t>(ReadTokenShort());
  return true;
}

bool ReadNeckKey(const char* key, void* context) {
  NeckParse& parse = *static_cast<NeckParse*>(context);
  NeckDefinition& e = *parse.entry;
  if (Is(key, "ID")) e.id = static_cast<uint32_t>(ReadTokenInt());
  else if (Is(key, "Name")) ReadQuotedToken(e.name, sizeof e.name);
  else if (Is(key, "Comment")) ReadQuotedToken(e.comment, sizeof e.comment);
  else if (Is(key, "NameFR")) ReadQuotedToken(e.nameFR, sizeof e.nameFR);
  else if (Is(key, "CommentFR")) ReadQuotedToken(e.commentFR, sizeof e.commentFR);
  else if (Is(key, "Transpose")) e.transpose = static_cast<uint8_t>(ReadTokenShort() & 0xFF);
  else if (Is(key, "Mode")) e.mode = static_cast<uint8_t>(ReadTokenShort() & 0xFF);
  else if (Is(key, "{")) {
    parse.string = {};
    ReadKeywordBlock("}", ReadStringKey, &parse);
    if (e.stringCount < kMaxNeckStrings) e.strings[e.stringCount++] = parse.string;
  }
  return true;
}

bool Ignore(const char*) { return true; }

bool SortsBefore(const NeckDefinition& a, const NeckDefinition& b) {
  if (a.source != b.source) return a.source > b.source;
  return a.id < b.id;
}

}  // namespace

bool ReadNeckStream(FILE* file, NeckDefinition* entry) {
  if (!file || !entry) return false;
  std::memset(entry, 0, sizeof *entry);
  NeckParse parse{entry, {}, false};
  FILE* previous = BeginKeywordFile(file);
  Handle previousHandle = BeginKeywordHandle(nullptr);
  while (SkipToKeyword("{", Ignore)) {
    parse.sawBlock = true;
    ReadKeywordBlock("}", ReadNeckKey, &parse);
  }
  BeginKeywordHandle(previousHandle);
  BeginKeywordFile(previous);
  return parse.sawBlock;
}

int32_t ReadNeckFolder(uint8_t source) {
  const std::string folder = CurrentFolderPath();
  if (folder.empty()) return 0;
  FolderListing listing;
  if (!OpenFolderListing((folder + "*.nck").c_str(), 0, &listing)) return 0;
  int32_t added = 0;
  do {
    const std::string path = std::string(listing.folder) + listing.name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) continue;
    NeckDefinition entry;
    const bool read = ReadNeckStream(file, &entry);
    std::fclose(file);
    if (!read) continue;
    entry.source = source;
    if (!entry.name[0]) {
      std::string base = listing.name;
      if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
      std::snprintf(entry.name, sizeof entry.name, "%s", base.c_str());
    }
    if (!entry.nameFR[0]) std::memcpy(entry.nameFR, entry.name, sizeof entry.nameFR);
    AddNeckDefinition(entry);
    ++added;
  } while (NextFolderEntry(&listing));
  CloseFolderListing(&listing);
  return added;
}

void LoadNeckDefinitions() {
  const std::string saved = CurrentFolderPath();
  FreeNeckDefinitions();
  std::string necks;
  if (SetNecksFolderCurrent() == noErr) {
    ReadNeckFolder(0);
    necks = CurrentFolderPath();
  }
  // Without a recorded user folder the current folder stays where it is:
  // the application's necks would be read a second time as the user's.
  if (SetNeckKindFolderCurrent() == noErr && CurrentFolderPath() != necks) ReadNeckFolder(1);
  SortNeckDefinitions();
  if (!saved.empty()) SetCurrentFolderByPathOrId(saved.c_str(), 0);
}

void AddNeckDefinition(const NeckDefinition& entry) {
  NeckDefinition copy = entry;
  copy.stringCount = std::clamp<int16_t>(copy.stringCount, 0, kMaxNeckStrings);
  copy.name[sizeof copy.name - 1] = 0;
  copy.nameFR[sizeof copy.nameFR - 1] = 0;
  copy.comment[sizeof copy.comment - 1] = 0;
  copy.commentFR[sizeof copy.commentFR - 1] = 0;
  Table().push_back(copy);
}

void SortNeckDefinitions() { std::stable_sort(Table().begin(), Table().end(), SortsBefore); }

void FreeNeckDefinitions() { Table().clear(); }

int16_t FindNeckById(uint32_t id) {
  const std::vector<NeckDefinition>& table = Table();
  for (size_t i = 0; i < table.size() && i < 32767; ++i)
    if (table[i].id == id) return static_cast<int16_t>(i);
  return -1;
}

int32_t CountNeckDefinitions() { return static_cast<int32_t>(Table().size()); }

const NeckDefinition* GetNeckDefinition(int32_t index) {
  if (index < 0 || index >= CountNeckDefinitions()) return nullptr;
  return &Table()[static_cast<size_t>(index)];
}

void SetNeckFlag(uint32_t id, uint8_t value) {
  for (NeckDefinition& e : Table())
    if (e.id == id) {
      e.flag = value;
      return;
    }
}

namespace {

// A length-prefixed string of the score stream: a byte, or 255 and a
// 16-bit length; what does not fit the field is read and dropped.
bool ReadStreamString(ByteReader& in, char* out, size_t size) {
  uint8_t b = 0;
  if (!in.ReadU8(b)) return false;
  size_t length = b;
  if (b == 255) {
    uint16_t w = 0;
    if (!in.ReadU16BE(w)) return false;
    length = w;
  }
  if (!in.CanRead(length)) return false;
  const size_t kept = std::min(length, size - 1);
  in.ReadBytes(out, kept);
  out[kept] = 0;
  return in.Skip(length - kept);
}

}  // namespace

bool ReadScoreNeck(ByteReader& in, uint32_t* neck) {
  uint32_t id = 0;
  uint8_t present = 0;
  if (!in.ReadU32BE(id) || !in.ReadU8(present)) return false;
  if (neck) *neck = id == kNeckKeyboardId ? 0 : id;
  if (present != 1) return true;
  NeckDefinition entry;
  std::memset(&entry, 0, sizeof entry);
  entry.source = 1;
  entry.id = id;
  uint16_t transpose = 0, mode = 0;
  int16_t count = 0;
  if (!ReadStreamString(in, entry.name, sizeof entry.name) ||
      !ReadStreamString(in, entry.comment, sizeof entry.comment) ||
      !ReadStreamString(in, entry.nameFR, sizeof entry.nameFR) ||
      !ReadStreamString(in, entry.commentFR, sizeof entry.commentFR) || !in.ReadU16BE(transpose) ||
      !in.ReadU16BE(mode) || !in.ReadI16BE(count) || count < 0 || !in.CanRead(static_cast<size_t>(count), 6))
    return false;
  entry.transpose = static_cast<uint8_t>(transpose & 0xFF);
  entry.mode = static_cast<uint8_t>(mode & 0xFF);
  for (int16_t i = 0; i < count; ++i) {
    NeckString string{};
    in.ReadU16BE(string.pitch);
    in.ReadU16BE(string.fretCount);
    in.ReadU16BE(string.firstFret);
    if (entry.stringCount < kMaxNeckStrings) entry.strings[entry.stringCount++] = string;
  }
  if (FindNeckById(id) < 0) {
    AddNeckDefinition(entry);
    SortNeckDefinitions();
  }
  return true;
}

int32_t GetNeckDefinitionStringCount(uint32_t id) {
  const NeckDefinition* n = GetNeckDefinition(FindNeckById(id));
  return n ? n->stringCount : -1;
}

int32_t GetNeckDefinitionOpenPitch(uint32_t id, int32_t position) {
  const NeckDefinition* n = GetNeckDefinition(FindNeckById(id));
  if (!n || position < 0 || position >= n->stringCount) return -1;
  // The table lists the strings from the top line: position 0 is the last.
  return n->strings[n->stringCount - 1 - position].pitch;
}
