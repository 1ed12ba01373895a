/*
 * Pulls a named entry, or the root score, out of a zipped MusicXML archive held in memory. An
 * archive on disk is first read whole into a vector; minizip then works on that block through a
 * small set of callbacks that share one cursor. The inflating loop hands its pieces to a sink,
 * which is either a vector or the score stream's memory writer. Two parallel routes rest on it:
 * one fills vectors and explains failures in an error text, the other answers handles or null.
 * Both look for the root's name in the container description before falling back on the archive's
 * own name.
 */
#include "import/musicxml/musicxml_container.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "import/musicxml/musicxml_tree.h"
#include "score/native/score_stream.h"

namespace {

// minizip reads the archive through these calls from one memory block.
struct MemoryArchive {
  // Borrowed, not owned: the block and this struct must both outlive the unzFile opened on them.
  const uint8_t* data;
  size_t size;
  // Stays within 0..size, since MemorySeek refuses anything beyond and MemoryRead stops at the
  // end; the subtraction in MemoryRead relies on it.
  size_t position;
};

// The opaque pointer set in OpenMemoryArchive comes back as the stream, so the other callbacks
// receive the same MemoryArchive.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int) {
  auto* archive = static_cast<MemoryArchive*>(opaque);
  archive->position = 0;
  return archive;
}

// Near the end of the block the count is cut to what is left, and minizip sees a short read.
uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* archive = static_cast<MemoryArchive*>(stream);
  size_t n = std::min<size_t>(size, archive->size - archive->position);
  std::memcpy(buffer, archive->data + archive->position, n);
  archive->position += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->position; }

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* archive = static_cast<MemoryArchive*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? archive->position
                  : origin == ZLIB_FILEFUNC_SEEK_END ? archive->size
                                                     : 0;
  // The offset is tested alone first so that base + offset cannot wrap around. Being unsigned, it
  // moves forward from its base, so from the end just 0 is accepted, which is how the archive's
  // size is found together with MemoryTell.
  if (offset > archive->size || base + offset > archive->size) return -1;
  archive->position = static_cast<size_t>(base + offset);
  return 0;
}

// Nothing to release here: the caller owns the block.
int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

unzFile OpenMemoryArchive(MemoryArchive* archive) {
  zlib_filefunc64_def calls{};
  calls.zopen64_file = MemoryOpen;
  calls.zread_file = MemoryRead;
  calls.zwrite_file = MemoryWrite;
  calls.ztell64_file = MemoryTell;
  calls.zseek64_file = MemorySeek;
  calls.zclose_file = MemoryClose;
  calls.zerror_file = MemoryError;
  calls.opaque = archive;
  // The name is a mere label, which MemoryOpen ignores. The table of calls may be a local because
  // minizip copies it.
  return unzOpen2_64("memory", &calls);
}

// "dir/song.mxl" gives "song.xml" and "a.b.mxl" gives "a.b.xml". A leading dot is not taken as an
// extension, so ".mxl" gives ".mxl.xml"; a null name gives ".xml".
std::string FallbackEntryName(const char* archiveName) {
  std::string name = archiveName ? archiveName : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  name += ".xml";
  if (name.size() > 255) name.resize(255);
  return name;
}

// Where the bytes of an entry go as they are inflated; false stops the read.
using EntrySink = bool (*)(void* context, const uint8_t* bytes, int32_t count);

// The current entry of an open archive into the sink, the size cap checked
// against the directory's stated size before inflating and again while
// reading; 0 or the archive library's error code (or kEntryTooLarge), with
// the reason in `error` when given.
constexpr int32_t kEntryTooLarge = -1000;

int32_t ReadCurrentZipEntry(unzFile zip, bool withoutPath, const char* password, size_t cap, EntrySink sink,
                            void* context, std::string* error) {
  // The handle route passes no error string, so the reason is dropped there and the code alone
  // goes back.
  auto fail = [error](int32_t code, const std::string& why) {
    if (error) *error = why;
    return code;
  };
  unz_file_info64 info{};
  char name[257];
  int rc = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
  if (rc != UNZ_OK) return fail(rc, "error " + std::to_string(rc) + " with zipfile in unzGetCurrentFileInfo");
  const char* base = std::max(std::strrchr(name, '/'), std::strrchr(name, '\\'));
  // A folder entry: nothing to write (nothing is created either way).
  (void)withoutPath;
  // The later of the two separators starts the base name, so "scores/" has an empty one. The
  // answer 0 looks the same as a successful read of an empty entry, which is why ExtractZipEntry
  // tests for folders itself.
  if ((base ? base[1] : name[0]) == '\0') return 0;
  if (info.uncompressed_size > cap) return fail(kEntryTooLarge, std::string("entry ") + name + " is too large");
  // Small entries may compress to any ratio; the test starts above 1 MiB. In whole numbers,
  // 2097152 bytes stated from 2000 gives 1048 and is refused, while from 2100 it gives 998 and
  // passes. The max keeps a stated compressed size of 0 from dividing by zero.
  if (info.uncompressed_size > (1u << 20) && info.uncompressed_size / std::max<uint64_t>(info.compressed_size, 1) > kMaxZipRatio)
    return fail(kEntryTooLarge, std::string("entry ") + name + " is compressed beyond any real file");
  rc = unzOpenCurrentFilePassword(zip, password);
  if (rc != UNZ_OK) return fail(rc, "error " + std::to_string(rc) + " with zipfile in unzOpenCurrentFilePassword");
  uint8_t buffer[8192];
  size_t total = 0;
  for (;;) {
    // A positive result is the number of bytes inflated, 0 the end of the entry and a negative one
    // an error.
    rc = unzReadCurrentFile(zip, buffer, sizeof buffer);
    if (rc < 0) {
      unzCloseCurrentFile(zip);
      return fail(rc, "error " + std::to_string(rc) + " with zipfile in unzReadCurrentFile");
    }
    if (rc == 0) break;
    total += static_cast<size_t>(rc);
    // Tested before the sink is called, so the sink receives at most cap bytes even when the
    // stated size was too small.
    if (total > cap) {
      unzCloseCurrentFile(zip);
      return fail(kEntryTooLarge, std::string("entry ") + name + " is too large");
    }
    if (!sink(context, buffer, rc)) {
      unzCloseCurrentFile(zip);
      return fail(UNZ_INTERNALERROR, "Error allocating memory");
    }
  }
  rc = unzCloseCurrentFile(zip);  // also checks the entry's CRC
  // By now the sink has the whole entry, so a CRC error arrives after the output is written.
  // Callers must therefore discard it on any non-zero code: ExtractZipEntry clears its vector and
  // ExtractZipEntryToHandle disposes its handle.
  if (rc != UNZ_OK) return fail(rc, "error " + std::to_string(rc) + " with zipfile in unzCloseCurrentFile");
  return 0;
}

bool AppendToVector(void* context, const uint8_t* bytes, int32_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return true;
}

// The context is unused because the target is the score stream's shared writer, which must have
// been opened with BeginHandleStreamWrite.
bool AppendToStream(void*, const uint8_t* bytes, int32_t count) { return StreamWriteBytes(bytes, count); }

// The whole file, within the cap; false when it cannot be read or is larger.
bool ReadArchiveFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
  std::string reason;
  FILE* in = path ? OpenUserFile(path, "rb", &reason) : nullptr;
  if (!in) {
    *error = std::string("cannot open ") + (path ? path : "") + ": " + reason;
    return false;
  }
  uint8_t buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    // Tested before appending, so the vector stays within 64 MiB. The cap here is on the
    // compressed archive; ReadCurrentZipEntry applies its own to the inflated entry.
    if (bytes->size() + n > kMaxZipEntryBytes) {
      std::fclose(in);
      *error = "the archive is too large";
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  std::fclose(in);
  return true;
}

}  // namespace

int32_t ExtractCurrentZipEntry(void* archive, bool withoutPath, const char* password) {
  if (!archive) return UNZ_PARAMERROR;
  return ReadCurrentZipEntry(static_cast<unzFile>(archive), withoutPath, password, kMaxZipEntryBytes, AppendToStream,
                             nullptr, nullptr);
}

// The archive is read from disk anew on each call, and the handle returned belongs to the caller.
Handle ExtractZipEntryToHandle(const char* archivePath, const char* entryName) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!entryName || !ReadArchiveFile(archivePath, &bytes, &error)) return nullptr;
  MemoryArchive archive{bytes.data(), bytes.size(), 0};
  unzFile zip = bytes.empty() ? nullptr : OpenMemoryArchive(&archive);
  if (!zip) return nullptr;
  // By exact name, in memory: no name in the archive ever reaches the disk.
  if (unzLocateFile(zip, entryName, 1) != UNZ_OK) {
    unzClose(zip);
    return nullptr;
  }
  Handle handle = NewHandleTagged(0, MakeTag("mxla"));
  if (!handle || !BeginHandleStreamWrite(handle)) {
    DisposeHandle(handle);
    unzClose(zip);
    return nullptr;
  }
  const int32_t rc = ExtractCurrentZipEntry(zip, true, nullptr);
  // Closed before the result is looked at, so that the shared stream is released after a failed
  // read too.
  EndMemoryStream();
  unzClose(zip);
  if (rc != 0) {
    DisposeHandle(handle);
    return nullptr;
  }
  return handle;
}

// A description that is absent, or has no "full-path", leaves the fallback name in force. The path
// is copied into `entry` before the description is disposed.
Handle OpenMusicXmlContainer(const char* archivePath) {
  std::string entry = FallbackEntryName(archivePath);
  if (Handle description = ExtractZipEntryToHandle(archivePath, "META-INF/container.xml")) {
    std::string ignored;
    auto tree = ParseXmlTree(reinterpret_cast<const uint8_t*>(*description),
                             static_cast<size_t>(GetHandleSize(description)), &ignored, true);
    auto roots = SelectXmlNodes(tree.get(), "container/rootfiles/@rootfile");
    if (!roots.empty())
      if (const char* path = GetXmlAttribute(roots[0], "full-path")) {
        entry = path;
        if (entry.size() > 255) entry.resize(255);
      }
    DisposeHandle(description);
  }
  return ExtractZipEntryToHandle(archivePath, entry.c_str());
}

void DisposeMusicXmlData(Handle data) { DisposeHandle(data); }

// The size is tested first, so a shorter buffer is not read past its end. An archive without
// entries begins with other signature bytes and answers false.
bool LooksLikeZipArchive(const uint8_t* head, size_t size) {
  return size >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

bool ExtractZipEntry(const uint8_t* data, size_t size, const std::string& entry, std::vector<uint8_t>* out,
                     std::string* error, size_t cap) {
  out->clear();
  MemoryArchive archive{data, size, 0};
  unzFile zip = data && size ? OpenMemoryArchive(&archive) : nullptr;
  if (!zip) {
    *error = "not a readable zip archive";
    return false;
  }
  // For use once the archive is open: it closes it and empties the output, so no partial entry is
  // left behind.
  auto fail = [&](const std::string& why) {
    unzClose(zip);
    out->clear();
    *error = why;
    return false;
  };
  // The 1 asks minizip for a case-sensitive match.
  if (unzLocateFile(zip, entry.c_str(), 1) != UNZ_OK) return fail("file " + entry + " not found in the zipfile");
  unz_file_info64 info{};
  char name[257];
  if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) {
    const char* base = std::max(std::strrchr(name, '/'), std::strrchr(name, '\\'));
    if ((base ? base[1] : name[0]) == '\0') return fail("entry " + entry + " is a folder");
    // The stated size is a hint for the allocation, followed only within the cap; a larger one is
    // refused in ReadCurrentZipEntry.
    if (info.uncompressed_size <= cap) out->reserve(static_cast<size_t>(info.uncompressed_size));
  }
  std::string why;
  if (ReadCurrentZipEntry(zip, true, nullptr, cap, AppendToVector, out, &why) != 0) return fail(why);
  unzClose(zip);
  return true;
}

// Failure to get the description, which is capped at 1 MiB, is not an error in itself: its reason
// goes to `ignored` and the fallback name is tried. `error` reports on the root entry.
bool ReadMusicXmlContainer(const uint8_t* archive, size_t size, const char* archiveName, std::vector<uint8_t>* out,
                           std::string* error) {
  std::string entry = FallbackEntryName(archiveName);
  std::vector<uint8_t> description;
  std::string ignored;
  if (ExtractZipEntry(archive, size, "META-INF/container.xml", &description, &ignored, 1u << 20)) {
    auto tree = ParseXmlTree(description.data(), description.size(), &ignored, true);
    auto roots = SelectXmlNodes(tree.get(), "container/rootfiles/@rootfile");
    if (!roots.empty())
      if (const char* path = GetXmlAttribute(roots[0], "full-path")) {
        entry = path;
        if (entry.size() > 255) entry.resize(255);
      }
  }
  return ExtractZipEntry(archive, size, entry, out, error);
}

// The path serves twice, to read the file and to form the fallback entry name.
bool OpenMusicXmlContainer(const char* path, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadArchiveFile(path, &bytes, error)) return false;
  return ReadMusicXmlContainer(bytes.data(), bytes.size(), path, out, error);
}
