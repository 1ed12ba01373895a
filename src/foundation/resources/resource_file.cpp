// Sections: the chain of open files; opening; loading; getters; handle
// calls; string lists; versions; the 'Dgig' template.
#include "foundation/resources/resource_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <new>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/byte_reader.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/layer_folders.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_map.h"
#include "foundation/text/strings.h"
#include "foundation/host/window_services.h"

// The entries are owned through plain pointers: clearing the vector does not delete them,
// FreeEntries does.
struct ResourceTypeEntry {
  FourCharTag type;
  int16_t count;
  // The type's entries in map order; the newest (searched first) is the last.
  std::vector<ResourceEntry*> entries;
};

// One open file. The stream may be null after a failed read, and LoadEntry then reopens it from
// folder and fileName; requestedName is what later open calls are compared with.
struct ResourceFileRecord {
  int16_t refNum;
  char folder[kResourcePathSize];
  char fileName[kResourcePathSize];
  char requestedName[kResourcePathSize];
  ResourceFileHeader header;
  FILE* stream;
  int16_t typeCount;
  std::vector<ResourceTypeEntry> types;
  ResourceFileRecord* next;  // the file opened before this one
};

namespace {

// The newest file is the head and each next leads to an older one, so a search that starts at the
// current file does not see files opened after it.
ResourceFileRecord* gChainHead = nullptr;
int16_t gCurrentFile = -1;
// The resource getters leave this value alone; their sign of failure is a null handle or a 0.
OSErr gResError = noErr;
// While this is false, LoadEntry gives an unloaded entry an empty handle as a placeholder, and a
// later get with loading on replaces it.
bool gResLoad = true;

constexpr FourCharTag kDRVR = MakeTag("DRVR");

void CopyBounded(char* destination, size_t capacity, const char* source) {
  std::snprintf(destination, capacity, "%s", source ? source : "");
}

// The layer's case- and accent-blind comparison of names.
bool SameRequestedName(const char* a, const char* b) { return CompareStringNoCaseNoAccent(a, b) == 0; }

ResourceFileRecord* FindFile(int16_t refNum) {
  for (ResourceFileRecord* f = gChainHead; f; f = f->next)
    if (f->refNum == refNum) return f;
  return nullptr;
}

// Handles the entries still hold die with the file. A caller who wants to keep one has to call
// DetachResource before the file is closed.
void FreeEntries(ResourceFileRecord* file) {
  for (ResourceTypeEntry& type : file->types) {
    for (ResourceEntry* e : type.entries) {
      if (e->data) DisposeHandle(e->data);
      if (e->name) DisposePtrTagged(e->name);
      delete e;
    }
  }
  file->types.clear();
}

// The record must be off the chain already, or not yet on it: OpenResourceStream also uses this to
// drop a half-built file.
void FreeRecord(ResourceFileRecord* file) {
  FreeEntries(file);
  if (file->stream) std::fclose(file->stream);
  delete file;
}

// Anything but a regular file gives -1, since its size could not serve as a bound for the map
// checks.
int64_t FileLength(FILE* stream) {
  struct stat st {};
  if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// Positioned reads past the stream's buffer, so a file changed underneath is seen as it is.
bool ReadAt(FILE* stream, uint64_t position, void* buffer, size_t count) {
  auto* out = static_cast<char*>(buffer);
  // pread may deliver less than was asked, so the loop goes on until the count is met; reaching
  // the end of the file first is a failure. The stream's own position does not move.
  while (count > 0) {
    const ssize_t n = pread(fileno(stream), out, count, static_cast<off_t>(position));
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
  return true;
}

// Builds the file's entries from its map, checking every data length word
// against the data area. False: the map is unusable.
bool BuildEntries(ResourceFileRecord* file, const std::vector<ParsedResourceType>& parsed) {
  file->types.reserve(parsed.size());
  for (const ParsedResourceType& p : parsed) {
    ResourceTypeEntry type{p.type, static_cast<int16_t>(p.resources.size()), {}};
    file->types.push_back(std::move(type));
    ResourceTypeEntry& t = file->types.back();
    t.entries.reserve(p.resources.size());
    for (const ParsedResource& r : p.resources) {
      uint8_t lengthBytes[4];
      // Each resource's data starts with a big-endian 32-bit length, and the contents follow it.
      if (!ReadAt(file->stream, r.dataPosition, lengthBytes, 4)) return false;
      uint32_t length = 0;
      ByteReader(lengthBytes, 4).ReadU32BE(length);
      // The second test is there because handle sizes are signed 32-bit.
      if (!ResourceDataFits(file->header, r.dataPosition, length) || length > INT32_MAX) return false;
      auto* e = new ResourceEntry{r.type, r.id, r.attributes, nullptr, r.dataPosition, nullptr, 0, length};
      // The entry joins the list before its name is made, so that a false return below leaves it
      // where FreeRecord can find and delete it.
      t.entries.push_back(e);
      if (r.hasName) {
        std::string name = r.name;
        // The first character of a 'DRVR' name, by convention a period, is dropped: ".Abc" is
        // stored as "Abc".
        if (r.type == kDRVR && !name.empty()) name.erase(0, 1);
        e->name = NewPtrTagged(static_cast<int32_t>(name.size() + 1), MakeTag("ArM2"));
        if (!e->name) return false;
        std::memcpy(e->name, name.c_str(), name.size() + 1);
      }
    }
  }
  return true;
}

// A failed data read closes the file (the next read reopens it) and says why.
void FailEntryRead(ResourceFileRecord* file, const char* message) {
  // The stream has to be open here, which is why LoadEntry reports a failed fopen itself instead
  // of calling this.
  std::fclose(file->stream);
  file->stream = nullptr;
  ShowErrorAlert("%s", message);
}

// Loads an entry's data following the load switch. A short read leaves no
// handle: a half-filled block is never returned as loaded.
void LoadEntry(ResourceFileRecord* file, ResourceEntry* e) {
  if (e->data) {
    // A handle with data is kept whatever the switch says. An empty one may be a placeholder, so
    // with loading on it is disposed of and the data read; copies of the old handle held by
    // callers are then dead. A resource of length 0 also takes this way and gets a new handle on
    // each load.
    if (GetHandleSize(e->data) != 0 || !gResLoad) return;
    DisposeHandle(e->data);
    e->data = nullptr;
  }
  if (!gResLoad) {
    e->data = NewHandleTagged(0, MakeTag("Arm1"));
    return;
  }
  // An earlier failed read closed the stream, so it is opened again at the place where the file
  // was first found.
  if (!file->stream) {
    const std::string path = std::string(file->folder) + file->fileName;
    file->stream = std::fopen(path.c_str(), "rb");
    if (!file->stream) {
      ShowErrorAlert("%s", "Erreur lecture datas ressource #2");
      return;
    }
  }
  uint8_t lengthBytes[4];
  uint32_t length = 0;
  // The length is read again and must equal the one checked against the data area when the file
  // was opened. Otherwise the file has changed since, and the new length has not been checked.
  if (!ReadAt(file->stream, e->dataPosition, lengthBytes, 4) || !ByteReader(lengthBytes, 4).ReadU32BE(length) ||
      length != e->dataLength) {
    FailEntryRead(file, "Erreur lecture datas ressource #2");
    return;
  }
  Handle data = NewHandleTagged(static_cast<int32_t>(length), MakeTag("Arm2"));
  if (!data) {
    FailEntryRead(file, "No more mem #25446");
    return;
  }
  // The contents start after the four length bytes; the position is widened first so that adding 4
  // cannot wrap at 32 bits.
  if (length && !ReadAt(file->stream, uint64_t{e->dataPosition} + 4, *data, length)) {
    DisposeHandle(data);
    FailEntryRead(file, "Erreur lecture datas ressource");
    return;
  }
  e->data = data;
}

ResourceTypeEntry* FindType(ResourceFileRecord* file, FourCharTag type) {
  for (ResourceTypeEntry& t : file->types)
    if (t.type == type) return &t;
  return nullptr;
}

// The newest entry of the type and id: the one listed last in the map.
ResourceEntry* FindEntry(ResourceFileRecord* file, FourCharTag type, int16_t id) {
  ResourceTypeEntry* t = FindType(file, type);
  if (!t) return nullptr;
  for (auto it = t->entries.rbegin(); it != t->entries.rend(); ++it)
    if ((*it)->id == id) return *it;
  return nullptr;
}

ResourceEntry* FindEntryHolding(Handle data, ResourceFileRecord** owner = nullptr) {
  // Unloaded entries hold a null data pointer, so without this test a null handle would match the
  // first of them.
  if (!data) return nullptr;
  for (ResourceFileRecord* f = gChainHead; f; f = f->next)
    for (ResourceTypeEntry& t : f->types)
      for (ResourceEntry* e : t.entries)
        if (e->data == data) {
          if (owner) *owner = f;
          return e;
        }
  return nullptr;
}

// LoadEntry returns no status: a failed load shows as a data pointer that is still null.
Handle LoadAndReturn(ResourceFileRecord* file, ResourceEntry* e) {
  LoadEntry(file, e);
  return e->data;
}

// Replaces the extension (the part after the last '.') by "rsr".
std::string WithRsrExtension(const std::string& name) {
  // "menus.v2.dat" becomes "menus.v2.rsr", and "menus" becomes "menus.rsr".
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".rsr";
}

}  // namespace

// ---- Opening and the chain ----

namespace {

// A file whose header was read: its map is checked and it joins the chain.
int16_t OpenResourceStream(FILE* stream, const uint8_t* head, const char* folder, const char* fileName,
                           const char* name) {
  // The stream belongs to this function from here on: each failure closes it, and success leaves
  // it with the record until CloseResFile.
  auto* file = new (std::nothrow) ResourceFileRecord{};
  if (!file) {
    std::fclose(stream);
    return -1;
  }
  file->stream = stream;
  CopyBounded(file->folder, sizeof file->folder, folder);
  CopyBounded(file->fileName, sizeof file->fileName, fileName);
  CopyBounded(file->requestedName, sizeof file->requestedName, name);
  ReadResourceFileHeader(ByteReader(head, kResourceHeaderSize), file->header);

  // Every area, count and offset is checked against the file before use: a
  // damaged map is refused whole (-4), never read past.
  const int64_t fileLength = FileLength(stream);
  bool mapOk = fileLength >= 0 && ResourceAreasFitFile(file->header, static_cast<uint64_t>(fileLength));
  Ptr map = nullptr;
  // NewPtrTagged takes a signed size, so a larger map is not requested. The pointer then stays
  // null and the file is refused with -4, whereas a failed allocation gives -1.
  if (mapOk && file->header.mapLength <= INT32_MAX) {
    map = NewPtrTagged(static_cast<int32_t>(file->header.mapLength), MakeTag("are1"));
    if (!map) {
      FreeRecord(file);
      return -1;
    }
  }
  mapOk = mapOk && map && ReadAt(stream, file->header.mapOffset, map, file->header.mapLength);
  std::vector<ParsedResourceType> parsed;
  if (mapOk) mapOk = ParseResourceMap(ByteReader(map, file->header.mapLength), file->header, parsed);
  // The raw map is freed before BuildEntries runs, so nothing in the parsed list may point into
  // it.
  if (map) DisposePtrTagged(map);
  if (mapOk) mapOk = BuildEntries(file, parsed);
  if (!mapOk) {
    ShowErrorAlert("Resource map read error on file : %s", name);
    FreeRecord(file);
    return -4;
  }
  file->typeCount = static_cast<int16_t>(file->types.size());
  // One more than the head's number. The head is the newest file and has the highest number, so
  // numbers in the chain stay distinct. They are reused, though: with 1, 2 and 3 open, closing 3
  // gives 3 to the next file, so a number kept after closing may name another file.
  file->refNum = static_cast<int16_t>(gChainHead ? gChainHead->refNum + 1 : 1);
  // The number is known only now, after the checks have passed; GetHandleResFile later reads it
  // from the entry.
  for (ResourceTypeEntry& t : file->types)
    for (ResourceEntry* e : t.entries) e->fileRefNum = file->refNum;
  file->next = gChainHead;
  gChainHead = file;
  gCurrentFile = file->refNum;
  return file->refNum;
}

}  // namespace

int16_t OpenResFile(const char* name) {
  gResError = noErr;
  if (!name || !name[0]) {
    gResError = resFNotFound;
    return -1;
  }
  // A file already open under this name gives back its number without being read again. It does
  // not become the current file, as a newly opened one does.
  for (ResourceFileRecord* f = gChainHead; f; f = f->next)
    if (SameRequestedName(f->requestedName, name)) return f->refNum;

  char folder[kResourcePathSize] = {};
  char fileName[kResourcePathSize] = {};
  FILE* stream = OpenApplicationResourceFile(name, "rb", -1, folder, fileName);
  if (!stream) {
    gResError = resFNotFound;
    return -1;
  }
  uint8_t head[kResourceHeaderSize + kResourceSignatureSize];
  if (std::fread(head, 1, sizeof head, stream) != sizeof head) {
    // A data fork without the layout: try the file's resource fork.
    std::fclose(stream);
    // The fork mode is set around this one call and put back before the result is tested, so no
    // return below leaves it on.
    SetResourceForkMode(1);
    stream = OpenApplicationResourceFile(name, "rb", -1, folder, fileName);
    SetResourceForkMode(0);
    if (!stream) {
      ShowErrorAlert("Error #2: RSRC file Header read error on '%s'", name);
      return -1;
    }
    if (std::fread(head, 1, sizeof head, stream) != sizeof head) {
      std::fclose(stream);
      std::string where = folder;
      // The message adds its own slash, so a trailing one is removed, except when the folder is
      // the root.
      if (where.size() > 1 && where.back() == '/') where.pop_back();
      ShowErrorAlert("Error #1: RSRC file Header read error on '%s/%s'", where.c_str(), name);
      return -1;
    }
  }
  return OpenResourceStream(stream, head, folder, fileName, name);
}

int16_t OpenResourceFileByName(const char* name) { return OpenResFile(name); }

int16_t OpenResFileAtPath(const char* path) {
  gResError = noErr;
  if (!path || !path[0] || std::strlen(path) >= kResourcePathSize) {
    gResError = resFNotFound;
    return -1;
  }
  // The absolute path also serves as the requested name, so different spellings that resolve to
  // the same path share one open file.
  const std::string absolute = MakeAbsolutePath(path);
  for (ResourceFileRecord* f = gChainHead; f; f = f->next)
    if (SameRequestedName(f->requestedName, absolute.c_str())) return f->refNum;
  FILE* stream = std::fopen(absolute.c_str(), "rb");
  if (!stream) {
    gResError = resFNotFound;
    return -1;
  }
  uint8_t head[kResourceHeaderSize + kResourceSignatureSize];
  if (std::fread(head, 1, sizeof head, stream) != sizeof head) {
    std::fclose(stream);
    gResError = resFNotFound;
    return -1;
  }
  // The slash stays with the folder, because LoadEntry joins folder and file name with nothing
  // between: "/a/b.rsr" splits into "/a/" and "b.rsr".
  const size_t slash = absolute.find_last_of('/');
  const std::string folder = absolute.substr(0, slash + 1);
  const std::string fileName = absolute.substr(slash + 1);
  return OpenResourceStream(stream, head, folder.c_str(), fileName.c_str(), absolute.c_str());
}

namespace {

// Opens the name with the "Rsrc/" folder current; `searched` receives that
// folder, so a report can name it before the caller's folder comes back.
int16_t OpenInRsrcFolder(const char* name, std::string* searched) {
  if (!name || std::strlen(name) > 254) return -1;
  // The current folder is changed below, so the caller's is remembered here and put back whether
  // or not the open succeeds.
  const std::string saved = CurrentFolderPath();
  if (GetAppFolderRef(AppFolder::Rsrc).dirId != 0) {
    SetRsrcFolderCurrent();
  } else {
    // Before the application folders are recorded, the staged layout.
    SetCurrentFolderByPathOrId((GetApplicationFolderPath() + "Rsrc/").c_str(), 0);
  }
  int16_t refNum = OpenResFile(name);
  if (refNum < 0) {
    const std::string other = WithRsrExtension(name);
    // A name that already ends in ".rsr" comes back unchanged and is not tried a second time.
    if (other != name) refNum = OpenResFile(other.c_str());
  }
  if (refNum < 0 && searched) *searched = CurrentFolderPath();
  SetCurrentFolderByPathOrId(saved.c_str(), 0);
  return refNum;
}

}  // namespace

int16_t OpenRsrcFolderResourceFile(const char* name) { return OpenInRsrcFolder(name, nullptr); }

int16_t OpenResourceFileOrReport(const char* name, int16_t quiet) {
  // This starts as the caller's folder because a null or overlong name is refused before any
  // folder is searched, and the report still needs one to show.
  std::string folder = CurrentFolderPath();
  const int16_t refNum = OpenInRsrcFolder(name, &folder);
  if (refNum < 0 && quiet == 0) {
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    Collapse("Can't find resource file '%s/%s'", folder.c_str(), name ? name : "");
  }
  return refNum;
}

void CloseResFile(int16_t refNum) {
  // The link is the address of the pointer leading to a record, so the head and later records are
  // unlinked by the same assignment.
  ResourceFileRecord** link = &gChainHead;
  while (*link && (*link)->refNum != refNum) link = &(*link)->next;
  if (!*link) {
    gResError = resFNotFound;
    return;
  }
  ResourceFileRecord* file = *link;
  *link = file->next;
  FreeRecord(file);
  // Closing the current file makes the newest remaining one current, or -1 if none is left;
  // closing another file changes nothing here.
  if (gCurrentFile == refNum) gCurrentFile = gChainHead ? gChainHead->refNum : -1;
}

// An unknown number leaves the current file as it was. The returned record belongs to the chain
// and is deleted when its file is closed.
ResourceFileRecord* UseResFile(int16_t refNum) {
  ResourceFileRecord* file = FindFile(refNum);
  if (!file) {
    gResError = resFNotFound;
    return nullptr;
  }
  gCurrentFile = refNum;
  gResError = noErr;
  return file;
}

int16_t CurResFile() { return gCurrentFile; }
int16_t GetCurrentResFileChainHead() { return gChainHead ? gChainHead->refNum : -1; }

int16_t GetHandleResFile(Handle resource) {
  ResourceEntry* e = FindEntryHolding(resource);
  if (!e) {
    gResError = resNotFound;
    return -1;
  }
  return e->fileRefNum;
}

void SetResLoad(bool load) { gResLoad = load; }
bool GetResLoad() { return gResLoad; }
OSErr ResError() { return gResError; }

int16_t ResourceFileRefNum(const ResourceFileRecord* record) { return record ? record->refNum : -1; }
const char* ResourceFileFolder(const ResourceFileRecord* record) { return record ? record->folder : ""; }
const char* ResourceFileName(const ResourceFileRecord* record) { return record ? record->fileName : ""; }

void CloseAllResourceFilesForTesting() {
  while (gChainHead) CloseResFile(gChainHead->refNum);
  gCurrentFile = -1;
  gResError = noErr;
  gResLoad = true;
}

// ---- Getters ----

Handle GetResource(FourCharTag type, int16_t id) {
  // The search runs from the current file to older ones. An entry that is found but cannot be
  // loaded does not end it, so an older file's resource of the same type and id may be returned
  // instead. With no current file the result is null.
  ResourceFileRecord* file = FindFile(gCurrentFile);
  for (; file; file = file->next) {
    if (ResourceEntry* e = FindEntry(file, type, id)) {
      if (Handle h = LoadAndReturn(file, e)) return h;
    }
  }
  return nullptr;
}

Handle GetResourceShort(FourCharTag type, int16_t id) { return GetResource(type, id); }

// This looks in the current file alone: when the entry is missing or fails to load, no older file
// is tried.
Handle Get1Resource(FourCharTag type, int16_t id) {
  ResourceFileRecord* file = FindFile(gCurrentFile);
  if (!file) return nullptr;
  ResourceEntry* e = FindEntry(file, type, id);
  return e ? LoadAndReturn(file, e) : nullptr;
}

Handle Get1ResourceShort(FourCharTag type, int16_t id) { return Get1Resource(type, id); }

Handle Get1IndResource(FourCharTag type, int16_t index) {
  ResourceFileRecord* file = FindFile(gCurrentFile);
  if (!file || index < 1) return nullptr;
  ResourceTypeEntry* t = FindType(file, type);
  if (!t || static_cast<size_t>(index) > t->entries.size()) return nullptr;
  // Indexes run from the end of the map's list, the order in which FindEntry searches: of three
  // entries, index 1 takes entries[2] and index 3 takes entries[0].
  return LoadAndReturn(file, t->entries[t->entries.size() - static_cast<size_t>(index)]);
}

Handle Get1IndResourceShort(FourCharTag type, int16_t index) { return Get1IndResource(type, index); }

int16_t Count1Resources(FourCharTag type) {
  ResourceFileRecord* file = FindFile(gCurrentFile);
  if (!file) return 0;
  ResourceTypeEntry* t = FindType(file, type);
  return t ? t->count : 0;
}

int16_t Count1Types() {
  ResourceFileRecord* file = FindFile(gCurrentFile);
  return file ? file->typeCount : 0;
}

FourCharTag Get1IndType(int16_t index) {
  ResourceFileRecord* file = FindFile(gCurrentFile);
  if (!file || index < 1 || index > file->typeCount) return 0;
  // Types, unlike resources within a type, are numbered in map order: index 1 is the first type
  // parsed.
  return file->types[static_cast<size_t>(index) - 1].type;
}

// ---- Handle calls ----

void ReleaseResource(Handle resource) {
  // A handle that no open file holds, such as a detached one, is not disposed of here; it only
  // sets resNotFound.
  ResourceEntry* e = FindEntryHolding(resource);
  if (!e) {
    gResError = resNotFound;
    return;
  }
  // The entry forgets the handle before it is freed, so the next get reads the data from the file
  // again instead of returning a dead handle.
  e->data = nullptr;
  DisposeHandle(resource);
  gResError = noErr;
}

void ReleaseResourceWrapper(Handle resource) { ReleaseResource(resource); }

void DetachResource(Handle resource) {
  ResourceEntry* e = FindEntryHolding(resource);
  if (!e) {
    gResError = resNotFound;
    return;
  }
  // The handle now belongs to the caller, who disposes of it with DisposeHandle. It outlives the
  // file, and the next get of this resource loads a separate copy.
  e->data = nullptr;
  gResError = noErr;
}

void DetachResourceWrapper(Handle resource) { DetachResource(resource); }

// Each output may be null, and the name needs room for 256 bytes. A handle that is not found gives
// id 0, type 0 and an empty name; a success leaves gResError unchanged.
void GetResInfo(Handle resource, int16_t* id, FourCharTag* type, char* name) {
  ResourceEntry* e = FindEntryHolding(resource);
  if (!e) gResError = resNotFound;
  if (id) *id = e ? e->id : 0;
  if (type) *type = e ? e->type : 0;
  if (name) CopyBounded(name, 256, e && e->name ? e->name : "");
}

// ---- String lists ----

namespace {

// The bytes of item index (from 1) of a 'STR#' list, bounded by the handle.
bool FindListItem(Handle list, int16_t index, ByteReader& item) {
  if (!list || !*list) return false;
  ByteReader in(*list, static_cast<size_t>(std::max<int32_t>(0, GetHandleSize(list))));
  uint16_t count = 0;
  // The count is cut to 32767 before the cast, which would otherwise turn a larger one negative
  // and refuse each index.
  if (!in.ReadU16BE(count) || index < 1 || index > static_cast<int16_t>(std::min<uint16_t>(count, 0x7FFF)))
    return false;
  // Items have no table of offsets, so earlier ones are stepped over. In the bytes 0 2, 1 'A', 2
  // 'B' 'C', item 2 is reached by reading length 1, skipping 'A' and reading length 2. The loop
  // ends at the index or where the bytes run out.
  for (int16_t i = 1;; ++i) {
    uint8_t length = 0;
    if (!in.ReadU8(length) || !in.CanRead(length)) return false;
    if (i == index) {
      item = in.Sub(in.Position(), length);
      return true;
    }
    in.Skip(length);
  }
}

}  // namespace

// The destination needs 256 bytes, for the longest item of 255 and its terminator. It holds an
// empty string whenever the result is false.
bool GetIndStringFromHandle(Handle list, int16_t index, char* destination) {
  if (!destination) return false;
  destination[0] = '\0';
  ByteReader item;
  if (!FindListItem(list, index, item)) return false;
  item.ReadBytes(destination, item.Size());  // at most 255 bytes
  destination[item.Size()] = '\0';
  return true;
}

int16_t CountStringsInHandle(Handle list) {
  if (!list || !*list) return 0;
  ByteReader in(*list, static_cast<size_t>(std::max<int32_t>(0, GetHandleSize(list))));
  uint16_t count = 0;
  if (!in.ReadU16BE(count)) return 0;
  // A count the list's bytes cannot hold is cut to the items really there.
  int16_t present = 0;
  // A count of 10 followed by the bytes of three whole items gives 3.
  for (; present < static_cast<int16_t>(std::min<uint16_t>(count, 0x7FFF)); ++present) {
    uint8_t length = 0;
    if (!in.ReadU8(length) || !in.Skip(length)) break;
  }
  return present;
}

void GetIndStringFromResource(char* destination, int16_t listId, int16_t index) {
  if (!destination) return;
  destination[0] = '\0';
  // The list stays loaded afterwards, so further items of it come from memory.
  GetIndStringFromHandle(GetResource(MakeTag("STR#"), listId), index, destination);
}

// ---- Versions ----

int16_t GetResourceFileVersion(int16_t refNum) {
  const int16_t saved = gCurrentFile;
  int16_t version = 0;
  if (FindFile(refNum)) {
    // Get1Resource looks in the current file, so the wanted file is made current for this read and
    // the old one restored below. A missing file or a missing 'Rver' 128 gives version 0.
    gCurrentFile = refNum;
    if (Handle h = Get1Resource(MakeTag("Rver"), 128)) {
      ByteReader in(*h, static_cast<size_t>(GetHandleSize(h)));
      in.ReadI16BE(version);
      ReleaseResource(h);
    }
  }
  gCurrentFile = saved;
  return version;
}

int32_t VersionStringToNumber(const char* version) {
  if (!version) return 0;
  int a = 0, b = 0, c = 0;
  char suffix[256] = {};
  // Scanning stops at the first mismatch and leaves the rest at zero, so "2.1" has c = 0, and a
  // letter counts only after three numbers: in "2.1b" it is ignored.
  std::sscanf(version, "%d.%d.%d%255s", &a, &b, &c, suffix);
  int32_t letter = 0;
  // Just a single lower-case letter counts: 'a' is 1 and 'b' is 2, while two letters in a row give
  // 0.
  if (suffix[0] >= 'a' && suffix[0] <= 'z' && !(suffix[1] >= 'a' && suffix[1] <= 'z')) letter = suffix[0] - 96;
  int n = 0;
  if (suffix[0]) std::sscanf(suffix + 1, "%d", &n);
  // 32-bit arithmetic, wrapping as the stored numbers were computed.
  uint32_t r = static_cast<uint32_t>(a);
  // The parts are digits in base 30: "1.2.3" runs through 1, 32, 963 and 28890 to 866700.
  r = r * 30 + static_cast<uint32_t>(b);
  r = r * 30 + static_cast<uint32_t>(c);
  r = r * 30 + static_cast<uint32_t>(letter);
  // The number after the letter is lowered by 29, so numbered versions come before the plain
  // letter: "1.2.3b3" gives 866734 and "1.2.3b" gives 866760.
  r = r * 30 + (n != 0 ? static_cast<uint32_t>(n) - 29u : 0u);
  return static_cast<int32_t>(r);
}

// ---- The 'Dgig' template ----

namespace {

// Swapping single bytes lets a field lie at an address that is not aligned for its size.
void Swap16At(uint8_t* p) { std::swap(p[0], p[1]); }
void Swap32At(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

}  // namespace

// Swaps in place, the same way in both directions, so a second call with the same count undoes the
// first. The block must hold 92 bytes plus 18 for each sound. On a big-endian host nothing
// changes.
void CvtTmplDgigInterne(void* tmpl, int32_t numberOfSounds) {
  if (!tmpl) return;
  if constexpr (std::endian::native == std::endian::big) return;
  auto* p = static_cast<uint8_t*>(tmpl);
  for (int i = 0; i < 8; ++i) Swap16At(p + 2 * i);
  for (int g = 0; g < 4; ++g) {
    // Four groups of 14 bytes fill bytes 18 to 73. The first two bytes of each stay as they are,
    // and the other twelve are three 32-bit values: in the first group at 20, 24 and 28.
    uint8_t* group = p + 18 + 14 * g;
    for (int k = 0; k < 3; ++k) Swap32At(group + 2 + 4 * k);
  }
  Swap16At(p + 90);
  if (numberOfSounds > 256 || numberOfSounds < 0) {
    Collapse("%s", "CvtTmplDgigInterne : nbSons out of range");
    // After the report the count is limited, so the loop below handles at most 256 records.
    numberOfSounds = numberOfSounds < 0 ? 0 : 256;
  }
  for (int32_t s = 0; s < numberOfSounds; ++s) {
    // Records of 18 bytes start at byte 92, so the second is at 110. Each has five 16-bit values,
    // then a 32-bit one at offset 10; its last four bytes are not swapped.
    uint8_t* sound = p + 92 + 18 * s;
    for (int k = 0; k < 5; ++k) Swap16At(sound + 2 * k);
    Swap32At(sound + 10);
  }
}

void SwapDigitalInstrumentTemplate(void* tmpl, bool fileToHost) {
  if (!tmpl) return;
  const auto* p = static_cast<const uint8_t*>(tmpl);
  // The count is read in host order: after the swap on the way in, before it on the way out.
  const uint16_t big = static_cast<uint16_t>((p[90] << 8) | p[91]);
  const uint16_t little = static_cast<uint16_t>((p[91] << 8) | p[90]);
  const bool hostIsBig = std::endian::native == std::endian::big;
  // On a little-endian host a count of 3 is the bytes 00 03 when it comes from the file and 03 00
  // when it goes out, so each direction picks the reading that gives 3.
  const uint16_t count = fileToHost ? big : (hostIsBig ? big : little);
  CvtTmplDgigInterne(tmpl, count);
}

// The swap is done whatever the host's byte order, unlike CvtTmplDgigInterne, so the caller
// decides whether it is needed.
void SwapThreeLongs(uint32_t values[3]) {
  if (!values) return;
  for (int i = 0; i < 3; ++i) values[i] = __builtin_bswap32(values[i]);
}

int64_t GetStreamLength(FILE* stream) {
  if (!stream) return -1;
  // The position is saved and put back, so a stream can be measured in the middle of reading. One
  // that cannot seek, such as a pipe, gives -1.
  const off_t saved = ftello(stream);
  if (saved < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(stream);
  fseeko(stream, saved, SEEK_SET);
  return length;
}
