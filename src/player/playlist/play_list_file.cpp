/*
 * Reads and writes play-list files through the program's one shared stream, so only one file can
 * be in work at a time. Reading checks the magic and version, gathers everything in a private
 * ReadResult, and replaces the caller's list only once all of it has been read and moved into
 * handles. Writing goes to a temporary file beside the target, which takes the target's name only
 * after it has reached the disk. The player's view settings travel through the callbacks of
 * PlayListInstanceTable. Each failure is kept in gError, logged and shown.
 */
#include "player/playlist/play_list_file.h"

#include <memory>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_to_utf8.h"
#include "player/host_answers.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/mixer_strip.h"
#include "score/native/score_stream.h"
#include "ui/events/event_queue.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

constexpr char kMagic[4] = {'Q', 'B', 'o', 'x'};
// 66 years with 17 leap days make 24107 days of 86400 seconds. Lists before version 7 count their
// dates from 1970, so a stored 0 becomes 1 January 1970 in seconds since 1904.
constexpr uint32_t kSeconds1904To1970 = 2082844800u;
constexpr uint32_t kLongestDocumentTime = 3240000;
constexpr int16_t kSmallestWindowSide = 200;
// The reader skips these bytes and the writer fills them with zeros. Both must use the same
// number, or every field after them is misread.
constexpr int32_t kEntryPadding = 8;
constexpr int32_t kStripPadding = 16;
constexpr int32_t kSettingsPadding = 13;
// String caps, terminator included.
constexpr int32_t kTextCap = 255;
// A cap must not exceed the array it is read into. This one is the size of title, composer and
// webAddress; kTextCap exactly fits playOrderText, which is one byte shorter than comment.
constexpr int32_t kNameCap = 128;
constexpr int32_t kRemarksCap = 512;
constexpr int32_t kMailCap = 64;
constexpr int32_t kStripNameCap = 256;
// A strip is a staff of the entry's score; beyond these the file is taken
// as damaged rather than read into ever more memory.
constexpr int32_t kMostStripsOfAnEntry = 4096;
// Sixteen entries with 4096 strips each reach this limit exactly; one strip more and the file is
// refused.
constexpr int32_t kMostStripsOfAList = 65536;

std::string gError;

PlayListViewSettings TakeViewSettings() {
  auto take = PlayListInstanceTable().Get().TakeViewSettings;
  return take ? take() : PlayListViewSettings{};
}

// 0.5..4.0; a value that is not a number becomes the smallest.
float ClampZoom(float zoom) {
  // The negated test catches a NaN, for which every comparison is false; "zoom < 0.5f" would let
  // it through.
  if (!(zoom >= 0.5f)) return 0.5f;
  return zoom > 4.0f ? 4.0f : zoom;
}

// The message, with the path put in place of its "%s".
void Fail(const char* message, const char* path) {
  std::string text = message;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  gError = text;
  // The text goes in as an argument, not as the format, so a "%" in a path is logged as it stands.
  WriteLogLine("Play list: %s", gError.c_str());
  AlertMessage(gError.c_str());
}

// ---- Reading ----

uint8_t ReadU8() { return static_cast<uint8_t>(StreamGetByte()); }

// The stream's state and the string lengths decide whether a read is good.
class BodyReader {
 public:
  // Once false it stays false for this body. The field readers therefore run on without checks of
  // their own, and the loops ask between items.
  bool ok() const { return ok_ && !StreamReadPastEnd() && !StreamDataCorrupt(); }
  void String(char* buffer, int32_t cap) {
    if (!ReadPString(buffer, cap)) ok_ = false;
  }
  void Refuse() { ok_ = false; }

 private:
  bool ok_ = true;
};

// Widths of the descriptors older files lack, by position from 15 on.
constexpr int16_t kAddedColumnWidths[6] = {32, 64, 64, 64, 32, 48};

// The file does not store how many columns it has, so this must match what each version wrote; one
// too many and the settings that follow are taken for a column.
int32_t StoredColumnCount(int16_t version) {
  if (version < 3) return 0;
  if (version == 3) return 15;
  if (version == 4) return 16;
  if (version <= 6) return 17;
  if (version == 7) return 20;
  return kPlayListColumnCount;
}

// Turns "Disk:Music:Songs" into "/Disk/Music/Songs". A path without a colon is left as it is, and
// one that began with a colon already has its leading slash after the replacement.
void ColonsToSeparators(char* path, int32_t size) {
  if (!std::strchr(path, ':')) return;
  for (char* p = path; *p; ++p) {
    if (*p == ':') *p = '/';
  }
  if (path[0] == '/') return;
  // Leaves room for the added slash and the terminator: 778 bytes and these two fill the 780 of a
  // path.
  const size_t length = strnlen(path, size - 2);
  std::memmove(path + 1, path, length);
  path[0] = '/';
  path[length + 1] = 0;
}

// Size is that of the whole field. The text is converted in a second buffer just as large, so the
// copy back cannot run past the field.
void LegacyTextToUtf8(char* text, int32_t size) {
  std::vector<char> converted(static_cast<size_t>(size));
  ResourceTextToUtf8(text, IsJapaneseInterface(), converted.data(), converted.size());
  std::memcpy(text, converted.data(), std::strlen(converted.data()) + 1);
}

void ReadEntry(BodyReader& in, int16_t version, uint8_t nativePaths, PlayListEntry* e) {
  // Fields that the file's version does not have stay zero or empty through this.
  std::memset(e, 0, sizeof *e);
  e->available = 1;
  e->date = ReadUInt32BE();
  if (version < 7) e->date += kSeconds1904To1970;
  e->volumeNumber = ReadInt16BE();
  e->directoryId = ReadUInt32BE();
  in.String(e->folderPath, kPlayListPathSize);
  ColonsToSeparators(e->folderPath, kPlayListPathSize);
  in.String(e->fileName, kPlayListPathSize);
  e->duration = ReadInt32BE();
  e->hasLyrics = ReadU8();
  // Older lists get the code for no category, because 0 is a real code: the first category at each
  // of the four levels.
  for (uint32_t& code : e->categoryCodes) code = version >= 3 ? ReadUInt32BE() : 0xFFFFFFFFu;
  in.String(e->relativeFolderPath, kPlayListPathSize);
  if (!nativePaths) {
    for (char* p = e->relativeFolderPath; *p; ++p) {
      if (*p == '\\') *p = '/';
    }
  }
  if (std::strcmp(e->relativeFolderPath, ":") == 0) e->relativeFolderPath[0] = 0;
  if (version >= 2) {
    e->tuneNumber = ReadInt16BE();
    in.String(e->alternativeTitle, kPlayListPathSize);
  }
  if (version >= 3) {
    e->fileSize = ReadInt32BE();
    in.String(e->title, kNameCap);
    in.String(e->composer, kNameCap);
    in.String(e->remarks, kRemarksCap);
    if (version < 6) {
      LegacyTextToUtf8(e->title, sizeof e->title);
      LegacyTextToUtf8(e->composer, sizeof e->composer);
      LegacyTextToUtf8(e->remarks, sizeof e->remarks);
    }
    e->documentTime = ReadUInt32BE();
    if (e->documentTime > kLongestDocumentTime) e->documentTime = 0;
    e->documentFlag = ReadU8();
    in.String(e->webAddress, kNameCap);
    in.String(e->mailAddress, kMailCap);
  }
  // These are single bytes in the file, although textColourIndex and editionCode have 16 bits in
  // memory; WriteEntry narrows them the same way.
  e->textColourIndex = ReadU8();
  e->ratingCount = ReadU8();
  e->ratingStyle = ReadU8();
  e->editionCode = ReadU8();
  e->reservedValue = ReadUInt32BE();
  if (version >= 7) {
    in.String(e->comment, kTextCap);
    in.String(e->playOrderText, kTextCap);
    if (version >= 8) e->documentWord = static_cast<uint16_t>(ReadInt16BE());
  }
  StreamSkipBytes(kEntryPadding);
}

void ReadStrip(BodyReader& in, MixerStrip* s) {
  std::memset(s, 0, sizeof *s);
  s->stripNumber = ReadInt16BE();
  s->staffNumber = ReadInt16BE();
  in.String(s->name, kStripNameCap);
  in.String(s->groupName, kStripNameCap);
  s->volume = ReadInt16BE();
  s->pan = ReadInt16BE();
  s->muted = ReadU8();
  s->savedVolume = ReadInt16BE();
  s->savedPan = ReadInt16BE();
  s->savedMuted = ReadU8();
  StreamSkipBytes(kStripPadding);
}

// A list read whole, not yet given to anyone.
struct ReadResult {
  // Its entries handle stays null until BuildEntryArray. Until then the vectors own everything
  // read, so a failed read is dropped without freeing anything by hand.
  JukeboxList list;
  PlayListViewSettings settings;
  std::vector<PlayListEntry> entries;
  std::vector<std::vector<MixerStrip>> strips;
};

// The body after the version; false, with gError set, when it is damaged.
bool ReadBody(int16_t version, ReadResult& r, const char* path) {
  BodyReader in;
  JukeboxList& list = r.list;
  PlayListViewSettings& s = r.settings;
  list.nativePaths = ReadU8();
  list.karaokeShown = ReadU8();
  // One bit per option: 9, for example, sets optionA (1) and locked (8).
  const uint8_t flags = ReadU8();
  list.optionA = flags & 1;
  list.optionB = (flags >> 1) & 1;
  list.optionC = (flags >> 2) & 1;
  list.locked = (flags >> 3) & 1;
  list.reservedFlag = (flags >> 4) & 1;
  const int16_t count = ReadInt16BE();
  if (count < 0) in.Refuse();
  // Held apart until the end, where it can be checked against a count known to be good.
  int16_t selected = -1;
  if (version >= 3) {
    list.sortColumn = ReadInt16BE();
    list.sortAscending = ReadU8();
    if (version >= 7) {
      list.scoreViewShown = ReadU8();
      list.listPaneWidth = ReadInt16BE();
      list.savedWindowHeight = ReadInt16BE();
      Rect& rect = list.windowRect;
      ReadRect16(&rect);
      // Keeps each side at 200 or more: left 100 and right 150 become 100 and 300.
      if (rect.right < rect.left + kSmallestWindowSide) rect.right = static_cast<int16_t>(rect.left + kSmallestWindowSide);
      if (rect.bottom < rect.top + kSmallestWindowSide) rect.bottom = static_cast<int16_t>(rect.top + kSmallestWindowSide);
      selected = ReadInt16BE();
      s.mixerShown = ReadU8();
      s.keyboardShown = ReadU8();
      s.twoPages = ReadU8();
      s.metronome = ReadU8();
      s.countInBars = ReadInt16BE();
      s.controlBarShown = ReadU8();
      s.statusLineShown = ReadU8();
      s.positionBarShown = ReadU8();
      list.playMode = ReadInt16BE();
    }
    if (version >= 9) s.karaokeTextScale = ClampZoom(ReadFloatBE());
    if (version >= 10) s.zoom = ClampZoom(ReadFloatBE());
    const int32_t stored = StoredColumnCount(version);
    for (int32_t i = 0; i < stored; ++i) {
      PlayListColumn& column = list.columns[i];
      column.shown = ReadU8();
      column.kind = ReadU8();
      column.width = ReadInt16BE();
      if (column.kind > kLastPlayListColumnKind) in.Refuse();
    }
    // The smallest stored count in this branch is 15, so i - 15 stays within the six widths. A
    // version 5 list stores 17 columns, and positions 17 to 20 get kinds 17 to 20 with the widths
    // 64, 64, 32 and 48.
    for (int32_t i = stored; i < kPlayListColumnCount; ++i) {
      list.columns[i].kind = static_cast<PlayListColumnKind>(i);
      list.columns[i].width = kAddedColumnWidths[i - 15];
      if (i == 15) list.columns[i].shown = 0;
    }
  }
  list.reservedByte = ReadU8();
  s.displayOption = ReadU8();
  s.specialView = ReadU8();
  StreamSkipBytes(kSettingsPadding);
  // Must come before the entries: a negative count would turn into a huge number in the cast
  // below.
  if (!in.ok()) {
    Fail("The play list '%s' is damaged.", path);
    return false;
  }
  // The count is still only the file's claim. An entry takes over 4500 bytes, so reserving for
  // 32767 of them would ask for about 150 MB before one is read.
  r.entries.reserve(static_cast<size_t>(count < 64 ? count : 64));
  for (int16_t i = 0; i < count && in.ok(); ++i) {
    PlayListEntry entry;
    ReadEntry(in, version, list.nativePaths, &entry);
    r.entries.push_back(entry);
  }
  r.strips.resize(r.entries.size());
  // The strips are optional. A list that ends after its entries is whole, and testing for the end
  // first keeps the marker's read from counting as a read past it.
  if (in.ok() && count > 0 && !StreamAtEnd() && ReadUInt32BE() == kEndOfEntriesMarker) {
    int32_t total = 0;
    for (int16_t i = 0; i < count && in.ok(); ++i) {
      const int16_t strips = ReadInt16BE();
      total += strips;
      if (strips < 0 || strips > kMostStripsOfAnEntry || total > kMostStripsOfAList) in.Refuse();
      for (int16_t k = 0; k < strips && in.ok(); ++k) {
        MixerStrip strip;
        ReadStrip(in, &strip);
        r.strips[i].push_back(strip);
      }
    }
  }
  if (!in.ok()) {
    Fail("The play list '%s' is damaged.", path);
    return false;
  }
  list.entryCount = count;
  // Values that the window and the play modes take as they stand.
  if (list.playMode < 0 || list.playMode > 5) list.playMode = 0;
  if (list.sortColumn < -1 || list.sortColumn > static_cast<int16_t>(kLastPlayListColumnKind)) list.sortColumn = -1;
  // With 3 entries only -1 to 2 are kept; a selection of 3 becomes -1.
  list.currentEntry = selected >= -1 && selected < count ? selected : -1;
  return true;
}

// The rectangle made fit for the window, as the list is opened.
void PlaceWindow(WindowRecord* window, JukeboxList* list) {
  Rect& rect = list->windowRect;
  // Lists before version 7 store no rectangle and arrive here with an empty one.
  if (rect.right <= rect.left || rect.bottom <= rect.top) rect = Rect{200, 200, 400, 400};
  if (list->listPaneWidth < kMinimumListPaneWidth) list->listPaneWidth = kMinimumListPaneWidth;
  // When the list pane alone is wider than the window, the window grows to the pane and the score
  // view is hidden for want of room: 200 pixels with a pane of 300 become 300.
  if (rect.right - rect.left < list->listPaneWidth) {
    rect.right = static_cast<int16_t>(rect.left + list->listPaneWidth);
    list->scoreViewShown = 0;
  }
  if (rect.bottom - rect.top < kSmallestWindowSide) rect.bottom = static_cast<int16_t>(rect.top + kSmallestWindowSide);
  // Without a window the rectangle and pane width are still put right, as they are kept in the
  // list.
  if (!window) return;
  FitRectToScreens(&rect, kSmallestWindowSide);
  // With Shift held the window keeps its present place and size.
  if (!(GetCocoaModifiers() & shiftKey)) {
    MoveWindow(window, rect.left, rect.top, false);
    SizeWindow(window, static_cast<int16_t>(rect.right - rect.left), static_cast<int16_t>(rect.bottom - rect.top), true);
  }
  ShowWindow(window);
  SetPortWindowPort(window);
  // The caller lays the player window out again: its items live a floor above.
}

// Hands the entries and strips over to handles; false when memory is short.
bool BuildEntryArray(ReadResult& r) {
  const int32_t count = static_cast<int32_t>(r.entries.size());
  r.list.entries = NewHandleClearTagged(count * static_cast<int32_t>(sizeof(PlayListEntry)), MakeTag("T222"));
  if (!r.list.entries) return false;
  auto* entries = reinterpret_cast<PlayListEntry*>(*r.list.entries);
  for (int32_t i = 0; i < count; ++i) {
    entries[i] = r.entries[i];
    const auto& strips = r.strips[i];
    // The handle is still null from ReadEntry, which means no strips.
    if (strips.empty()) continue;
    const int32_t bytes = static_cast<int32_t>(strips.size() * sizeof(MixerStrip));
    entries[i].mixerStrips = NewHandleClearTagged(bytes, MakeTag("slid"));
    if (entries[i].mixerStrips) std::memcpy(*entries[i].mixerStrips, strips.data(), bytes);
  }
  return true;
}

// ---- Writing ----

void WriteU8(uint8_t value) { StreamPutByte(value); }
void WriteU32(uint32_t value) { WriteInt32BE(static_cast<int32_t>(value)); }

// At most cap - 1 characters: what the reader keeps.
void WriteString(const char* text, int32_t cap) {
  const int32_t length = static_cast<int32_t>(strnlen(text, static_cast<size_t>(cap - 1)));
  // Lengths up to 254 take one byte; 255 announces a 16-bit length. A text of 300 bytes is written
  // as 255, 1, 44 and then its bytes.
  if (length < 255) {
    WriteU8(static_cast<uint8_t>(length));
  } else {
    WriteU8(255);
    WriteInt16BE(static_cast<int16_t>(length));
  }
  StreamWriteBytes(text, length);
}

void WriteSettings(const JukeboxList& list, const Rect& rect, const PlayListViewSettings& s) {
  // This is the nativePaths byte: relative paths are written with "/", so the reader must not
  // convert them.
  WriteU8(1);
  WriteU8(list.karaokeShown);
  WriteU8(static_cast<uint8_t>((list.optionA & 1) | (list.optionB & 1) << 1 | (list.optionC & 1) << 2 |
                               (list.locked & 1) << 3 | (list.reservedFlag & 1) << 4));
  // The reader expects exactly this many entries, so a list without a handle has to announce 0.
  WriteInt16BE(list.entries ? list.entryCount : 0);
  WriteInt16BE(list.sortColumn);
  WriteU8(list.sortAscending);
  WriteU8(list.scoreViewShown);
  WriteInt16BE(list.listPaneWidth);
  WriteInt16BE(list.savedWindowHeight);
  WriteRect16(&rect);
  WriteInt16BE(list.currentEntry);
  WriteU8(s.mixerShown);
  WriteU8(s.keyboardShown);
  WriteU8(s.twoPages);
  WriteU8(s.metronome);
  WriteInt16BE(s.countInBars);
  WriteU8(s.controlBarShown);
  WriteU8(s.statusLineShown);
  WriteU8(s.positionBarShown);
  WriteInt16BE(list.playMode);
  WriteFloatBE(s.karaokeTextScale);
  WriteFloatBE(s.zoom);
  for (const PlayListColumn& column : list.columns) {
    WriteU8(column.shown);
    WriteU8(static_cast<uint8_t>(column.kind));
    WriteInt16BE(column.width);
  }
  WriteU8(static_cast<uint8_t>(list.reservedByte));
  WriteU8(s.displayOption);
  WriteU8(s.specialView);
  StreamWriteZeros(kSettingsPadding);
}

// The fields follow the order in which ReadEntry takes them at the newest version. A field added
// here needs the same place there, behind a version check, or older lists no longer read.
void WriteEntry(const PlayListEntry& e) {
  WriteU32(e.date);
  WriteInt16BE(e.volumeNumber);
  WriteU32(e.directoryId);
  WriteString(e.folderPath, kPlayListPathSize);
  WriteString(e.fileName, kPlayListPathSize);
  WriteInt32BE(e.duration);
  WriteU8(e.hasLyrics);
  for (uint32_t code : e.categoryCodes) WriteU32(code);
  WriteString(e.relativeFolderPath, kPlayListPathSize);
  WriteInt16BE(e.tuneNumber);
  WriteString(e.alternativeTitle, kPlayListPathSize);
  WriteInt32BE(e.fileSize);
  WriteString(e.title, kNameCap);
  WriteString(e.composer, kNameCap);
  WriteString(e.remarks, kRemarksCap);
  WriteU32(e.documentTime);
  WriteU8(e.documentFlag);
  WriteString(e.webAddress, kNameCap);
  WriteString(e.mailAddress, kMailCap);
  WriteU8(static_cast<uint8_t>(e.textColourIndex));
  WriteU8(e.ratingCount);
  WriteU8(e.ratingStyle);
  WriteU8(static_cast<uint8_t>(e.editionCode));
  WriteU32(e.reservedValue);
  WriteString(e.comment, kTextCap);
  WriteString(e.playOrderText, kTextCap);
  WriteInt16BE(static_cast<int16_t>(e.documentWord));
  StreamWriteZeros(kEntryPadding);
}

void WriteStrips(const PlayListEntry& e) {
  // The count comes from the handle's size, as no count is stored with the strips. An entry
  // without any still writes 0, because the reader takes one count per entry.
  const int32_t bytes = e.mixerStrips ? GetHandleSize(e.mixerStrips) : 0;
  int32_t count = bytes / static_cast<int32_t>(sizeof(MixerStrip));
  if (count > INT16_MAX) count = INT16_MAX;
  WriteInt16BE(static_cast<int16_t>(count));
  const auto* strips = count ? reinterpret_cast<const MixerStrip*>(*e.mixerStrips) : nullptr;
  for (int32_t k = 0; k < count; ++k) {
    const MixerStrip& s = strips[k];
    WriteInt16BE(s.stripNumber);
    WriteInt16BE(s.staffNumber);
    WriteString(s.name, kStripNameCap);
    WriteString(s.groupName, kStripNameCap);
    WriteInt16BE(s.volume);
    WriteInt16BE(s.pan);
    WriteU8(s.muted);
    WriteInt16BE(s.savedVolume);
    WriteInt16BE(s.savedPan);
    WriteU8(s.savedMuted);
    StreamWriteZeros(kStripPadding);
  }
}

// A new file beside the path, open for writing, with the mode the old file
// had (or the usual mode of a new one); null when none can be made. It is
// written through this stream only, never opened again by its name.
FILE* CreateSiblingFile(const char* path, std::string* temporary) {
  FILE* file = CreateTempStreamBeside(path, "wb", temporary);
  if (!file) return nullptr;
  // On failure the new file is closed and removed, so the caller has nothing to clean up after a
  // null.
  if (!TakeDocumentFileModeOn(file, path)) {
    std::fclose(file);
    RemoveFile(temporary->c_str());
    return nullptr;
  }
  return file;
}

}  // namespace

InstalledTable<PlayListInstanceProcs>& PlayListInstanceTable() {
  // A static inside the function is built at the first call, so the table is ready even for code
  // that runs before main.
  static InstalledTable<PlayListInstanceProcs> table;
  return table;
}

const std::string& PlayListFileError() { return gError; }

// Sets the defaults and also has the player forget its shown document, if that callback is
// installed. Meant for the list the player works on; the answer is 1 in every case.
int16_t ResetJukeboxList(JukeboxList* list) {
  SetJukeboxListDefaults(list);
  if (auto forget = PlayListInstanceTable().Get().ForgetShownDocument) forget();
  return 1;
}

int16_t ReadJukeboxList(WindowRecord* window, const char* path, JukeboxList* list) {
  gError.clear();
  if (!path || !list) return 0;
  // filePath must hold the path with its terminator, so 779 bytes is the longest; a longer one
  // would be stored cut short.
  if (std::strlen(path) >= static_cast<size_t>(kPlayListPathSize)) {
    Fail("The path of the play list '%s' is too long.", path);
    return 0;
  }
  if (!OpenFileStream(path, "rb")) {
    const std::string reason = UserFileRefusal(path);
    // The joined text is a temporary that lives until the whole statement ends, so its pointer is
    // good during Fail.
    Fail(reason.empty() ? "Can't open the file '%s'." : ("Can't open the file '%s': " + reason + ".").c_str(), path);
    return 0;
  }
  // The native score's string rules (dropped bytes, old encodings) are not
  // the list file's.
  const uint16_t fileVersion = CurrentFileVersion;
  CurrentFileVersion = UINT16_MAX;
  char magic[4];
  StreamReadBytes(magic, 4);
  const int16_t version = ReadInt16BE();
  bool read = false;
  // make_unique zeroes the record, which SetJukeboxListDefaults needs: it first disposes of
  // whatever the list holds.
  auto r = std::make_unique<ReadResult>();
  if (StreamReadPastEnd() || std::memcmp(magic, kMagic, 4) != 0 || version < 1) {
    Fail("'%s' is not a play list.", path);
  } else if (version > kPlayListFileVersion) {
    Fail("Jukebox list too recent, please update your program.", path);
  } else {
    SetJukeboxListDefaults(&r->list);
    // Starting from the present settings lets those that an older file lacks keep their values.
    r->settings = TakeViewSettings();
    // Only the body is compressed. The magic and version before it are plain, so they can be
    // judged first.
    SetStreamLzw(true);
    read = ReadBody(version, *r, path);
  }
  CloseStream();
  // The version is a global shared with score reading, so it is put back before any return that
  // follows its change.
  CurrentFileVersion = fileVersion;
  if (!read) return 0;
  if (!BuildEntryArray(*r)) {
    DisposeJukeboxListContents(&r->list);
    Fail("Not enough memory to read the play list '%s'.", path);
    return 0;
  }
  // What a save of this list killed mid-write left beside it.
  RemoveStaleTempFilesOf(path);
  CopyStringBounded(r->list.filePath, path, sizeof r->list.filePath);
  int32_t dirId = 0;
  // The list's folder is taken from the current folder, not from path, so the current folder must
  // be the play list's at this point.
  HGetVol(&r->list.volumeNumber, nullptr, 0, &dirId);
  r->list.directoryId = static_cast<uint32_t>(dirId);
  if (!GetFolderPath(nullptr, 0, r->list.folderPath, sizeof r->list.folderPath)) r->list.folderPath[0] = 0;
  // The old contents are freed only now, so a failed read leaves the caller's list as it was. The
  // assignment below hands over the handles, and r, which has no destructor for them, must not
  // dispose of them afterwards.
  ResetJukeboxList(list);
  *list = r->list;
  if (auto give = PlayListInstanceTable().Get().GiveViewSettings) give(r->settings);
  PlaceWindow(window, list);
  return 1;
}

int16_t WriteJukeboxList(WindowRecord* window, const char* path, JukeboxList* list) {
  gError.clear();
  if (!path || !list) return 0;
  // Without a window the rectangle last read or written is stored again.
  if (window) GetWindowContentRect(window, &list->windowRect);
  std::string temporary;
  FILE* file = CreateSiblingFile(path, &temporary);
  if (!file || !OpenFileStreamOn(file, true)) {
    if (file) RemoveFile(temporary.c_str());
    Fail("Can't open the file '%s' for writing.", path);
    return 0;
  }
  StreamWriteBytes(kMagic, 4);
  WriteInt16BE(kPlayListFileVersion);
  SetStreamLzw(true);
  WriteSettings(*list, list->windowRect, TakeViewSettings());
  if (list->entries) {
    auto* entries = reinterpret_cast<PlayListEntry*>(*list->entries);
    for (int16_t i = 0; i < list->entryCount; ++i) {
      // Saving changes the entries: their relative paths are worked out anew from
      // list->folderPath. This function does not set that folder from path, so it must be right
      // beforehand.
      MakeEntryPathRelative(&entries[i], list);
      WriteEntry(entries[i]);
    }
    WriteU32(kEndOfEntriesMarker);
    // Strips follow all entries in the same order, since only their position tells which entry
    // they belong to.
    for (int16_t i = 0; i < list->entryCount; ++i) WriteStrips(entries[i]);
  } else {
    WriteU32(kEndOfEntriesMarker);
  }
  // Compression ends before the failure check and the sync, so both cover whatever ending it
  // writes.
  SetStreamLzw(false);
  // The data must be on disk before the rename, or a crash could leave the list's name on an
  // incomplete file.
  bool ok = !StreamWriteFailed() && SyncFileToDisk(GetStreamFile());
  // Renamed while the stream still holds the file: a cleaner leaves it be.
  if (ok) {
    ok = ReplaceWithTempFile(temporary.c_str(), path);
  } else {
    RemoveFile(temporary.c_str());
  }
  CloseStream();
  if (!ok) {
    Fail("Can't write the file '%s'; the old file is kept.", path);
    return 0;
  }
  // Set on the final name, once the new file has taken it.
  SetFileTypeAndCreator(path, MakeTag("Jbox"), MakeTag("Polv"));
  return 1;
}
