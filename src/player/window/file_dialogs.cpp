/*
 * Asks the user for a file to open, a name to save under or a folder, through the platform's
 * panel, and hands the answer back in the caller's buffer. Each chooser fills a
 * PlatformFilePanelRequest and checks the length of the answer before touching that buffer. For a
 * file, TakeChosenFile then changes the current directory and copies out the bare name. The
 * confirmed folder goes into a map held in memory, where the next panel of that kind finds it.
 * FileFilterForExtensions reads its list and filter from gOpenFilter, so these must be set before
 * an open panel is shown.
 */
#include "player/window/file_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/xdg_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "platform/platform_file_panel.h"
#include "player/player_identity.h"
#include "player/playlist/play_list_entry.h"

namespace {

// The open panel's remembered extension list and caller's filter.
struct OpenPanelFilter {
  std::string extensions;
  // Null rejects no name; the extension rules then decide alone.
  OpenFileNameFilter filter = nullptr;
};
OpenPanelFilter gOpenFilter;

// At most 255 bytes, never cut inside a character.
std::string CutTo255(std::string out) {
  if (out.size() > 255) {
    // out[cut] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut would
    // split a character, so it moves back to the lead byte and drops that character whole: a
    // two-byte character at 254 and 255 gives a cut of 254.
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// A resource string (in the layer's 8-bit encoding) as UTF-8, at most 255
// bytes, never cut inside a character.
std::string ResourceTextUtf8(const char* text) {
  if (!text || !text[0]) return {};
  int32_t length = 0;
  char* converted = MacRomanToUtf8(text, 0, static_cast<int32_t>(std::strlen(text)), &length);
  std::string out = converted ? std::string(converted, static_cast<size_t>(length)) : std::string{};
  ReleaseScratchBuffer(converted);
  return CutTo255(out);
}

// The open panel's prompt: the format's "%s" (at most two) each take the
// extension list; a format with any other directive, or none, gives the list.
std::string PromptWithExtensions(const char* format, const char* extensions) {
  const std::string text = ResourceTextUtf8(format);
  std::string out;
  int slots = 0;
  // "100%% of %s" with "mp3,wav" gives "100% of mp3,wav". The format is walked by hand instead of
  // going to printf, so unexpected directives cannot read arguments that are not there.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == 's' && slots < 2) {
      out += extensions;
      ++slots;
      ++i;
    } else {
      // A third "%s", another directive or a "%" at the very end lands here, and the text built so
      // far is dropped.
      return extensions;
    }
  }
  return slots == 0 ? std::string(extensions) : CutTo255(out);
}

// "mp3,,wav," gives "mp3" and "wav": empty items are skipped, and null gives an empty list. Blanks
// are kept, so " wav" would not equal "wav".
std::vector<std::string> SplitExtensions(const char* list) {
  std::vector<std::string> out;
  std::string item;
  for (const char* p = list ? list : ""; ; ++p) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

// The last folder a panel of each kind was confirmed in.
std::map<FourCharTag, std::string>& RememberedFolders() {
  static std::map<FourCharTag, std::string> folders;
  return folders;
}

// An empty path stays empty, since "/" would turn "no folder" into the root.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool IsFolderPath(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

bool InsideInstallFolder(const std::string& path) {
  const std::string install = WithSlash(GetApplicationFolderPath());
  // Both sides end in "/", so the install folder itself counts as inside while "/opt/player2" does
  // not match "/opt/player/". An install folder that is empty or "/" is ignored, as it would match
  // every absolute path.
  return install.size() > 1 && WithSlash(path).compare(0, install.size(), install) == 0;
}

void RememberFolder(FourCharTag kind, const std::string& folder) {
  if (kind != kCurrentFolderKind && !folder.empty()) RememberedFolders()[kind] = WithSlash(folder);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Makes the chosen file's folder current and copies its name out.
bool TakeChosenFile(const std::string& chosen, char* name, size_t capacity) {
  char folder[kPlayListPathSize];
  char leaf[kPlayListPathSize];
  // The tests come before ChangeDirectory and the copy, so a refused choice leaves the current
  // directory and name as they were. An empty leaf means that the path names no file.
  if (chosen.size() >= kPlayListPathSize) return false;
  if (!SplitPath(chosen.c_str(), folder, sizeof folder, leaf, sizeof leaf) || !leaf[0]) return false;
  if (std::strlen(leaf) >= capacity) return false;
  if (folder[0] && ChangeDirectory(folder) != 0) return false;
  CopyStringBounded(name, leaf, capacity);
  return true;
}

}  // namespace

std::string PanelStartFolder(FourCharTag kind) {
  std::vector<std::string> candidates;
  if (kind == kCurrentFolderKind) candidates.push_back(CurrentFolderPath());
  const auto remembered = RememberedFolders().find(kind);
  if (remembered != RememberedFolders().end()) candidates.push_back(remembered->second);
  candidates.push_back(GetDocumentsFolderPath());
  candidates.push_back(GetXdgFolder(XdgFolder::Documents));
  candidates.push_back(GetXdgFolder(XdgFolder::Home));
  for (const std::string& folder : candidates)
    if (IsFolderPath(folder) && !InsideInstallFolder(folder)) return WithSlash(folder);
  return "";
}

void ForgetPanelFoldersForTesting() { RememberedFolders().clear(); }

std::string BuildOpenTypeList(const char* extensions) {
  const std::vector<std::string> list = SplitExtensions(extensions);
  if (list.empty()) return "|*.*|*.*";
  std::string patterns;
  for (const std::string& e : list) patterns += (patterns.empty() ? "*." : ";*.") + e;
  return std::string("|") + extensions + "|" + patterns;
}

void SetOpenPanelFilter(const char* extensions, OpenFileNameFilter filter) {
  gOpenFilter.extensions = extensions ? extensions : "";
  gOpenFilter.filter = filter;
}

FourCharTag SoundFileTypeCode(const std::string& path) {
  std::FILE* file = OpenFileConverted(path.c_str(), "rb");
  if (!file) return 0;
  // Twelve bytes hold the RIFF or FORM tag, a four-byte size and the form type at offset 8.
  // Shorter files can still match the tests that need fewer bytes.
  unsigned char h[12] = {};
  const size_t n = std::fread(h, 1, sizeof h, file);
  std::fclose(file);
  if (n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) return MakeTag("WAVE");
  if (n >= 12 && std::memcmp(h, "FORM", 4) == 0 && (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0))
    return MakeTag("AIFF");
  if (n >= 4 && std::memcmp(h, "OggS", 4) == 0) return MakeTag("OggS");
  if (n >= 4 && std::memcmp(h, ".snd", 4) == 0) return MakeTag("sfil");
  if (n >= 3 && std::memcmp(h, "ID3", 3) == 0) return MakeTag("PLAY");
  // A bare MPEG frame: eleven set sync bits, and layer bits other than 00, the reserved value. FF
  // FB passes (FB & 06 = 02); FF F1, as in an AAC ADTS header, does not (F1 & 06 = 0).
  if (n >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] & 0x06) != 0) return MakeTag("PLAY");
  return 0;
}

bool FileFilterForExtensions(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (gOpenFilter.filter && gOpenFilter.filter(name.c_str())) return true;
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return true;
  if (gOpenFilter.extensions == "brt") return false;
  // Names are UTF-8; the comparison ignoring accents reads the 8-bit encoding.
  std::string extension = name.substr(dot + 1);
  int32_t length = 0;
  if (char* roman = Utf8ToMacRoman(extension.c_str(), 0, static_cast<int32_t>(extension.size()), &length)) {
    extension.assign(roman, static_cast<size_t>(length));
    ReleaseScratchBuffer(roman);
  }
  // Cut after the conversion, so that the nine count converted characters rather than UTF-8 bytes.
  extension.resize(std::min<size_t>(extension.size(), 9));
  const std::vector<std::string> list = SplitExtensions(gOpenFilter.extensions.c_str());
  for (const std::string& e : list)
    if (CompareStringNoCaseNoAccent(extension.c_str(), e.c_str()) == 0) return false;
  static const struct {
    const char* extension;
    FourCharTag code;
  } kSounds[] = {{"wav", MakeTag("WAVE")}, {"aif", MakeTag("AIFF")}, {"mp3", MakeTag("PLAY")},
                 {"snd", MakeTag("sfil")}, {"ogg", MakeTag("OggS")}};
  FourCharTag wanted = 0;
  // There is no break: a later sound extension overwrites an earlier one, so "mp3,wav" looks for
  // WAVE content.
  for (const std::string& e : list)
    for (const auto& sound : kSounds)
      if (CompareStringNoCaseNoAccent(e.c_str(), sound.extension) == 0) wanted = sound.code;
  // The file is opened only here, and not at all when the list names no sound type. A file that
  // cannot be read gives 0, which differs from wanted, so it is hidden.
  return wanted == 0 || SoundFileTypeCode(path) != wanted;
}

bool ChooseFileToOpen(char* name, size_t capacity, const char* extensions, OpenFileNameFilter filter,
                      FourCharTag kind) {
  if (!name || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kOpen;
  request.folder = PanelStartFolder(kind);
  request.extensions = SplitExtensions(extensions);
  if (!request.extensions.empty()) {
    request.prompt = PromptWithExtensions(GetStringByNumber(288), extensions);
    const std::string types = BuildOpenTypeList(extensions);
    // With "|mp3,wav|*.mp3;*.wav" the second bar is at 8, so the label takes 7 characters from 1
    // and becomes "mp3,wav (*.mp3;*.wav)".
    request.filterName = types.substr(1, types.find('|', 1) - 1) + " (" + types.substr(types.find('|', 1) + 1) + ")";
    SetOpenPanelFilter(extensions, filter);
    request.hidden = [](const std::string& path) { return FileFilterForExtensions(path); };
  }
  std::string chosen;
  if (!PlatformChooseFile(request, &chosen) || !TakeChosenFile(chosen, name, capacity)) return false;
  RememberFolder(kind, FolderOf(chosen));
  return true;
}

bool ChooseFileToSave(char* name, size_t capacity, const char* folder) {
  if (!name || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kSave;
  request.prompt = ResourceTextUtf8(GetStringByNumber(48));
  // A folder that is null, empty or inside the install folder gives way to the start folder for
  // play lists.
  request.folder = folder && folder[0] && !InsideInstallFolder(folder) ? WithSlash(folder) : PanelStartFolder(kPlayListFolderKind);
  request.name = name;
  request.extensions = {"box"};
  std::string chosen;
  if (!PlatformChooseFile(request, &chosen) || !TakeChosenFile(chosen, name, capacity)) return false;
  RememberFolder(kPlayListFolderKind, FolderOf(chosen));
  return true;
}

bool ChooseFolder(char* path, size_t capacity) {
  if (!path || capacity == 0) return false;
  PlatformFilePanelRequest request;
  request.kind = PlatformFilePanelKind::kFolder;
  request.folder = PanelStartFolder(kMusicFolderKind);
  std::string chosen;
  // The folder is refused when it would not fit with its terminating zero. Unlike the file
  // choosers, this one leaves the current directory alone.
  if (!PlatformChooseFile(request, &chosen) || chosen.empty() || chosen.size() >= capacity ||
      chosen.size() >= kPlayListPathSize)
    return false;
  CopyStringBounded(path, chosen.c_str(), capacity);
  RememberFolder(kMusicFolderKind, chosen);
  return true;
}
