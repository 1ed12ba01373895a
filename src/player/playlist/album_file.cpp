/*
 * Reads the music files packed in an album through the shared score stream and turns them into
 * play-list fields, cached copies or documents. A call positions the stream on an entry, by the
 * built index or by walking from the first one, reads its header and data length, then lists,
 * copies or imports the data. The index, the error text, the cuts and the album's end are globals,
 * so an entry header can be parsed only after the album's own header has set the version and the
 * end. Opening an entry may close the album's stream.
 */
#include "player/playlist/album_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engraving/layout/engrave_spacing.h"
#include "engraving/layout/page_settings.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "import/abc/abc_import.h"
#include "import/document_readers.h"
#include "import/midi/midi_import.h"
#include "import/modules/module_import.h"
#include "import/musicxml/musicxml_container.h"
#include "import/musicxml/musicxml_import.h"
#include "player/player_state.h"
#include "player/playlist/cache_files.h"
#include "player/playlist/play_list_entry.h"
#include "score/document_record.h"
#include "score/native/native_reader.h"
#include "score/native/score_format.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"

namespace {

constexpr char kMagic[4] = {'v', 't', 'a', ' '};
// The 4 bytes of the magic, 2 of the version and 4 of the entry count.
constexpr int32_t kHeaderSize = 10;
// The smallest entry of each layout: every length zero, every string empty.
constexpr int32_t kSmallestEntry = 2 + 4 + 4;
// Adds the date, two strings, the lyrics byte, five strings, the document time and flag, three
// categories and four 16-bit values: 47 bytes in all. It has to change together with
// ReadEntryHeader, because the entry count is capped by it.
constexpr int32_t kSmallestFullEntry = kSmallestEntry + 4 + 2 + 1 + 5 + 4 + 1 + 12 + 8;
constexpr int32_t kCopyBlock = 102400;
constexpr uint32_t kXmlMarker = 0x20584D4C;  // 'XML '
// String caps of the entry fields, terminator included.
constexpr int32_t kTextCap = 255;
constexpr int32_t kNameCap = 128;
constexpr int32_t kRemarksCap = 512;
constexpr int32_t kMailCap = 64;

AlbumIndex gIndex{};
std::string gError;
// What the last entry's read left out of it.
std::vector<std::string> gCuts;
// Where the album open on the stream ends, taken at each positioning.
int64_t gEnd = 0;

// Returns 0 so that a reader can record its reason and leave in one statement. A later call
// replaces the reason, so the outermost one is reported.
int16_t Fail(const std::string& why) {
  gError = why;
  return 0;
}

// A public call's answer, with the reason of its failure for the caller.
int16_t Answer(int16_t ok, ImportResult* result) {
  if (result) result->error = ok ? std::string() : gError;
  if (result) result->cuts = ok ? gCuts : std::vector<std::string>();
  // Nested public calls clear the cuts too, so an import has to set them after its last nested
  // call.
  gCuts.clear();
  return ok;
}

// The sum is made in 64 bits: a damaged length of 4294967295 at position 500 gives 4294967795,
// which is past the end, where 32 bits would wrap to 499 and pass.
bool Need(int64_t bytes) { return bytes >= 0 && GetStreamPosition() + bytes <= gEnd; }

bool GetU8(uint8_t* value) {
  if (!Need(1)) return false;
  *value = static_cast<uint8_t>(StreamGetByte());
  return true;
}
bool GetI16(int16_t* value) {
  if (!Need(2)) return false;
  *value = ReadInt16BE();
  return true;
}
bool GetI32(int32_t* value) {
  if (!Need(4)) return false;
  *value = ReadInt32BE();
  return true;
}
bool GetU32(uint32_t* value) {
  if (!Need(4)) return false;
  *value = ReadUInt32BE();
  return true;
}
bool GetU16(uint16_t* value) {
  int16_t v = 0;
  if (!GetI16(&v)) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}
// Takes two bytes from the stream but keeps the low one: 0x0103 gives 3.
bool GetByteOfI16(uint8_t* value) {
  int16_t v = 0;
  if (!GetI16(&v)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

// Skips forward within the album only.
bool Skip(int64_t bytes) {
  if (!Need(bytes)) return false;
  SetStreamPosition(static_cast<int32_t>(GetStreamPosition() + bytes));
  return true;
}

// A length byte, or 255 and a 16-bit length, then the bytes; at most
// cap - 1 are kept, the rest skipped.
bool GetString(char* field, int32_t cap) {
  field[0] = 0;
  uint8_t first = 0;
  if (!GetU8(&first)) return false;
  int32_t length = first;
  if (first == 255) {
    int16_t longer = 0;
    // The longer length is signed, so 32767 is the largest a string can have.
    if (!GetI16(&longer) || longer < 0) return false;
    length = longer;
  }
  if (!Need(length)) return false;
  // With a cap of 255, a stored length of 300 keeps 254 bytes and skips 46, which leaves the
  // stream at the next field whatever the cap is.
  const int32_t keep = std::min(length, cap - 1);
  StreamReadBytes(field, keep);
  field[keep] = 0;
  return Skip(length - keep);
}

// The album's end from the stream; false when nothing sensible is open.
bool TakeEnd() {
  const int32_t at = GetStreamPosition();
  const int64_t left = StreamBytesLeft();
  // Position plus bytes left gives the same end from anywhere in the stream. It must fit 32 bits,
  // because positions are cast to int32_t when the stream is moved.
  if (at < 0 || left < 0 || at + left > INT32_MAX) return false;
  gEnd = at + left;
  return true;
}

// Takes the headers that are read just to get past them; its contents mean nothing from one call
// to the next.
PlayListEntry gScratch;

// Past one entry: its header, its length and its data.
bool SkipEntry() {
  // The header has to be parsed even when skipping, since its strings vary in length and the data
  // length comes after them.
  uint32_t size = 0;
  return ReadAlbumEntryHeader(&gScratch) && GetU32(&size) && Skip(size);
}

// Positioned on entry n's data with its header read into entry.
bool ReachEntryData(int32_t n, PlayListEntry* entry, uint32_t* size) {
  if (!ReadAlbumIndex(n, false)) return false;
  if (!ReadAlbumEntryHeader(entry)) return false;
  // Once this test passes, the readers that follow may take size bytes without checking again, and
  // size fits an int32_t because gEnd does.
  if (!GetU32(size) || !Need(*size)) {
    Fail("album entry " + std::to_string(n + 1) + " runs past the end of the album");
    return false;
  }
  return true;
}

void ResetScoreFormat(DocumentRecord* document) {
  if (ScoreHandle score = document->currentScore) SetDefaultScoreFormat(&(*score)->format);
}

// The entry's bytes, read from the stream into a handle ('xmll'); null when
// memory is short.
Handle ReadEntryBytes(uint32_t size) {
  // An empty entry still gets a block of one byte, so null means short memory and nothing else.
  Handle bytes = NewHandleTagged(static_cast<int32_t>(size ? size : 1), MakeTag("xmll"));
  if (!bytes) return nullptr;
  StreamReadBytes(*bytes, static_cast<int32_t>(size));
  return bytes;
}

const uint8_t* Bytes(Handle h) { return reinterpret_cast<const uint8_t*>(*h); }

// Replaces the album on the score stream and leaves the stream closed, so the album must be opened
// again before another entry is read.
int16_t ReadNativeEntry(DocumentRecord* document, uint32_t size, const char* name) {
  Handle bytes = ReadEntryBytes(size);
  if (!bytes) return Fail("not enough memory for album entry " + std::string(name));
  // The native reader needs a file stream of its own (it may code from a
  // point on): the entry's bytes become one.
  CloseStream();
  bool ok = OpenBytesFileStream(Bytes(bytes), size);
  ImportResult read;
  if (ok) ok = ReadScoreDocument(document, &read);
  // Closed before the handle is disposed of, so that the stream does not outlive the bytes it was
  // opened on.
  CloseStream();
  DisposeHandle(bytes);
  if (!ok) return Fail(std::string(name) + ": " + read.error);
  return 1;
}

// The entry copied to the cache folder under its own name; its full path,
// or empty (reported).
std::string CopyEntryToCache(int32_t n, const char* name) {
  // The name becomes part of a path in the cache folder, so one with a slash or \"..\" is refused
  // before a file is made.
  if (!IsPlainAlbumEntryName(name)) {
    Fail(std::string("album entry ") + std::to_string(n + 1) + " has no plain file name");
    return {};
  }
  if (!CopieFichierDansCache(n, name)) {
    // Reaching the entry cleared gError, so a text in it now is the extraction's own reason and is
    // kept. The general message covers a file that could not be created or closed.
    if (gError.empty()) Fail(std::string(name) + ": cannot be copied to the cache folder");
    return {};
  }
  return SetCacheFolder() + "/" + name;
}

// The module importers are handed no bytes and no path: they read the score stream. The entry
// therefore goes to a cached file, which takes the album's place on the stream.
int16_t ReadModuleEntry(DocumentRecord* document, int32_t n, const char* name) {
  const std::string path = CopyEntryToCache(n, name);
  if (path.empty()) return 0;
  CloseStream();
  if (!OpenFileStream(path.c_str(), "rb")) return Fail(path + ": cannot be opened");
  ImportResult result;
  const int16_t ok =
      HasFileExtension(name, "s3m") ? ImportS3MFile(document, &result) : ImportModFile(document, &result);
  CloseStream();
  if (!ok) return Fail(std::string(name) + ": " + result.error);
  if (ScoreHandle score = document->currentScore) ResetScoreEngraveSettings(score);
  ResetScoreFormat(document);
  return 1;
}

int16_t ReadContainerEntry(DocumentRecord* document, int32_t n, const char* name) {
  const std::string path = CopyEntryToCache(n, name);
  if (path.empty()) return 0;
  std::vector<uint8_t> data;
  std::string error;
  const bool opened = OpenMusicXmlContainer(path.c_str(), &data, &error);
  // The container's content is in data by now, so the cached copy is removed whether or not it
  // could be opened.
  RemoveOwnCachedFile(path.c_str());
  if (!opened) return Fail(std::string(name) + ": " + error);
  ImportResult result;
  if (!ImportMusicXmlBytes(document, data.data(), data.size(), name, &result))
    return Fail(std::string(name) + ": " + result.error);
  return 1;
}

// Expects the stream on the first byte of the entry's data. Native, module and .mxl entries go to
// the functions above; MIDI, other MusicXML and ABC are imported from a block in memory.
int16_t ReadEntryOfKind(DocumentRecord* document, int32_t n, const char* name, uint32_t size, uint32_t* marker) {
  *marker = 1;
  // An entry's kind is its name's, by the reader table's extensions.
  const DocumentReader* reader = FindDocumentReader(name, nullptr, 0);
  // A name without a reader counts as audio, which no branch below takes, so it ends in the
  // refusal.
  const DocumentFormat format = reader ? reader->format : DocumentFormat::kAudio;
  if (format == DocumentFormat::kNative) {
    *marker = 0;
    return ReadNativeEntry(document, size, name);
  }
  if (format == DocumentFormat::kModule) return ReadModuleEntry(document, n, name);
  if (format == DocumentFormat::kMusicXml && HasFileExtension(name, "mxl")) {
    *marker = kXmlMarker;
    return ReadContainerEntry(document, n, name);
  }
  const bool midi = format == DocumentFormat::kMidi;
  const bool xml = format == DocumentFormat::kMusicXml;
  const bool abc = format == DocumentFormat::kAbc;
  // Audio files and names no reader knows are not album entries.
  if (!midi && !xml && !abc) return Fail(std::string(name) + ": not a kind of file an album entry opens as");
  Handle bytes = ReadEntryBytes(size);
  if (!bytes) return Fail("not enough memory for album entry " + std::string(name));
  std::string error;
  bool ok = false;
  if (midi) {
    MidiImportResult result;
    ok = ImportMidiBytes(document, Bytes(bytes), size, name, &result);
    error = result.error;
    // Kept for Answer, which passes the cuts to the caller if the whole call succeeds.
    gCuts = result.cuts;
    if (ok)
      if (ScoreHandle score = document->currentScore) ResetScoreEngraveSettings(score);
  } else if (xml) {
    *marker = kXmlMarker;
    ImportResult result;
    ok = ImportMusicXmlBytes(document, Bytes(bytes), size, name, &result);
    error = result.error;
  } else {
    // An entry is one file: its first tune.
    AbcImportResult result;
    ok = ImportAbcBytes(document, Bytes(bytes), size, 0, &result);
    error = result.error;
  }
  DisposeHandle(bytes);
  if (!ok) return Fail(std::string(name) + ": " + error);
  ResetScoreFormat(document);
  return 1;
}

}  // namespace

AlbumIndex& CurrentAlbumIndex() { return gIndex; }

// The version stays, as ReadEntryHeader goes by it. Freeing twice does no harm, since the pointer
// is cleared.
void FreeAlbumIndex() {
  if (gIndex.positions) DisposePtrTagged(gIndex.positions);
  gIndex.positions = nullptr;
  gIndex.count = 0;
}

// The old index goes first, so that a failure in the new album's header does not leave the
// positions of the previous one in use.
int16_t ReloadAlbumIndex(ImportResult* result) {
  FreeAlbumIndex();
  return ReadAlbumIndex(0, true, result);
}

// The public calls' work; each public call below gives its reason to the
// caller's result.
namespace {

// With an index this is a single jump, and the album's header is not read again. Without one the
// stream goes back to the start and the entries are walked.
int16_t PositionAtEntry(int32_t n, bool build) {
  gError.clear();
  if (!TakeEnd()) return Fail("no album is open");
  if (gIndex.positions && !build) {
    if (n < 0 || n >= gIndex.count) return Fail("the album has no entry " + std::to_string(n + 1));
    // Tells an index from a longer album by its bounds only; after opening another album the
    // caller has to rebuild the index.
    if (gIndex.positions[n] > gEnd) return Fail("the album's index does not fit the album open");
    SetStreamPosition(static_cast<int32_t>(gIndex.positions[n]));
    return 1;
  }
  SetStreamPosition(0);
  if (!TakeEnd()) return Fail("no album is open");
  if (!Need(kHeaderSize)) return Fail("not an album: too short");
  char magic[4];
  StreamReadBytes(magic, 4);
  if (std::memcmp(magic, kMagic, 4) != 0) return Fail("not an album");
  const int16_t version = ReadInt16BE();
  gIndex.version = version;
  if (version > kNewestAlbumVersion) return Fail("the album is of a newer version (" + std::to_string(version) + ")");
  int32_t count = ReadInt32BE();
  if (count < 0) return Fail("the album's entry count is negative");
  // No more entries than the file could hold.
  const int32_t smallest = version >= 257 ? kSmallestFullEntry : kSmallestEntry;
  // In a full album of 1000 bytes at most (1000 - 10) / 47 = 21 entries fit, so a damaged count of
  // two thousand million asks for 21 positions and not for gigabytes.
  count = static_cast<int32_t>(std::min<int64_t>(count, (gEnd - kHeaderSize) / smallest));
  if (build) {
    FreeAlbumIndex();
    gIndex.positions =
        reinterpret_cast<uint32_t*>(NewPtrTagged(std::max(count, 1) * static_cast<int32_t>(sizeof(uint32_t)), MakeTag("tabs")));
    if (!gIndex.positions) return Fail("not enough memory for the album's index");
    // The whole entries only: a damaged one ends the album.
    int32_t whole = 0;
    while (whole < count) {
      // The position is noted before the entry is tried; if the entry is damaged, whole does not
      // advance and the slot lies beyond the count.
      gIndex.positions[whole] = static_cast<uint32_t>(GetStreamPosition());
      if (!SkipEntry()) break;
      ++whole;
    }
    gIndex.count = whole;
    // The entry that ended the loop left its reason here, but an album with some whole entries is
    // a success.
    gError.clear();
    if (whole == 0) return Fail("the album holds no whole entry");
    SetStreamPosition(static_cast<int32_t>(gIndex.positions[0]));
    return 1;
  }
  if (n < 0 || n >= count) return Fail("the album has no entry " + std::to_string(n + 1));
  // Each entry before n must be whole, as its end is the only way to find the next one.
  for (int32_t i = 0; i < n; ++i) {
    if (!SkipEntry()) return Fail("album entry " + std::to_string(i + 1) + " is damaged");
  }
  return 1;
}

// Goes by the version of the last album header read. Below 257 the reading stops after the
// duration and the remaining fields keep what the caller had in them, so entry should be cleared
// beforehand.
int16_t ReadEntryHeader(PlayListEntry* entry) {
  int16_t length = 0;
  if (!GetI16(&length)) return Fail("an album entry's header runs past the end of the album");
  if (length < 0) return Fail("an album entry's name has a negative length");
  if (!Need(length)) return Fail("an album entry's name runs past the end of the album");
  // Longer names are cut to the field.
  const int32_t keep = std::min<int32_t>(length, kPlayListPathSize - 1);
  StreamReadBytes(entry->alternativeTitle, keep);
  entry->alternativeTitle[keep] = 0;
  // A NUL would end the name early for code that takes it as a C string, hiding what follows, such
  // as the real extension.
  if (std::memchr(entry->alternativeTitle, 0, static_cast<size_t>(keep)))
    return Fail("an album entry's name holds a NUL byte");
  Skip(length - keep);
  bool ok = GetI32(&entry->duration);
  if (ok && gIndex.version >= 257) {
    // The order of the calls is the order in the file, and the first failure stops the chain.
    ok = GetU32(&entry->date) && GetString(entry->comment, kTextCap) && GetString(entry->playOrderText, kTextCap) &&
         GetU8(&entry->hasLyrics) && GetString(entry->title, kNameCap) && GetString(entry->composer, kNameCap) &&
         GetString(entry->remarks, kRemarksCap) && GetString(entry->webAddress, kNameCap) &&
         GetString(entry->mailAddress, kMailCap) && GetU32(&entry->documentTime) && GetU8(&entry->documentFlag) &&
         GetU32(&entry->categoryCodes[0]) && GetU32(&entry->categoryCodes[1]) && GetU32(&entry->categoryCodes[2]) &&
         GetU16(&entry->editionCode) && GetU16(&entry->textColourIndex) && GetByteOfI16(&entry->ratingCount) &&
         GetByteOfI16(&entry->ratingStyle);
  }
  if (!ok) return Fail("an album entry's header runs past the end of the album");
  return 1;
}

// Leaves the stream at the first byte of the entry's data.
int16_t ReadEntryInfo(int32_t n, PlayListEntry* entry) {
  uint32_t size = 0;
  if (!ReachEntryData(n, entry, &size)) return 0;
  entry->fileSize = static_cast<int32_t>(size);
  return 1;
}

int16_t ExtractEntry(int32_t n, FILE* file) {
  uint32_t size = 0;
  if (!file || !ReachEntryData(n, &gScratch, &size)) return 0;
  char* buffer = NewPtrTagged(kCopyBlock, MakeTag("buff"));
  if (!buffer) return Fail("not enough memory to copy an album entry");
  int16_t ok = 1;
  // An entry of 250000 bytes goes out in blocks of 102400, 102400 and 45200; an empty one writes
  // nothing and still succeeds. The file stays open for the caller to close.
  for (uint32_t done = 0; done < size;) {
    const int32_t block = static_cast<int32_t>(std::min<uint32_t>(size - done, kCopyBlock));
    StreamReadBytes(buffer, block);
    if (std::fwrite(buffer, 1, static_cast<size_t>(block), file) != static_cast<size_t>(block)) {
      ok = Fail("an album entry could not be written out");
      break;
    }
    done += static_cast<uint32_t>(block);
  }
  DisposePtrTagged(buffer);
  return ok;
}

// The score format and page settings are reset before the entry is looked for, so they are changed
// even when the entry cannot be reached. Both ways out go through PopPath, to match the PushPath
// here.
int16_t OpenEntry(DocumentRecord* document, int32_t n, uint32_t* importMarker) {
  PushPath();
  ResetCurrentScoreFormat();
  InitDocumentPageSettings(document);
  PlayListEntry entry{};
  uint32_t size = 0;
  if (!ReachEntryData(n, &entry, &size)) {
    PopPath();
    return 0;
  }
  const std::string name = entry.alternativeTitle;
  CopyStringBounded(document->texts[0].text, name.c_str(), sizeof document->texts[0].text);
  uint32_t marker = 0;
  const int16_t ok = ReadEntryOfKind(document, n, name.c_str(), size, &marker);
  // After a failure the caller's marker keeps its old value.
  if (ok && importMarker) *importMarker = marker;
  PopPath();
  return ok;
}

}  // namespace

// Inner callers pass no result; the reason then waits in gError for the outer call's Answer.
int16_t ReadAlbumIndex(int32_t n, bool build, ImportResult* result) {
  return Answer(PositionAtEntry(n, build), result);
}

int16_t ReadAlbumEntryHeader(PlayListEntry* entry, ImportResult* result) {
  return Answer(ReadEntryHeader(entry), result);
}

bool ReadAlbumEntry(int32_t n, PlayListEntry* entry, ImportResult* result) {
  return Answer(ReadEntryInfo(n, entry), result) != 0;
}

int16_t ExtractAlbumEntry(int32_t n, FILE* file, ImportResult* result) {
  return Answer(ExtractEntry(n, file), result);
}

int16_t OpenAlbumEntry(DocumentRecord* document, int32_t n, uint32_t* importMarker, ImportResult* result) {
  return Answer(OpenEntry(document, n, importMarker), result);
}

int16_t CopieFichierDansCache(int32_t entry, const char* name) {
  std::string path;
  FILE* file = CreateNamedCachedFile(name, &path);
  if (!file) return 0;
  const int16_t written = ExtractAlbumEntry(entry, file);
  // Buffered bytes may be written only at the close, so a full disk can show here first. A partial
  // copy is removed below.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    RemoveOwnCachedFile(path.c_str());
    return 0;
  }
  return 1;
}
