#include "voice/singing_languages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/text/text_encoding.h"

namespace {

struct FixedId {
  const char* code;
  uint16_t id;
};
constexpr FixedId kFixedIds[] = {{"fre-0", 1}, {"fre-1", 2}, {"eng-0", 3}, {"enu-0", 4}, {"lat-0", 5}, {"spa-0", 6},
                                 {"ita-0", 7}, {"fin-0", 8}, {"jpn-0", 9}, {"ger-0", 10}, {"oci-0", 11}};

// Two-letter codes and the three-letter codes our language folders use (the
// bibliographic forms: "ger", "fre", "gre"...); "us" is the program's own
// American English and "jp" Japanese. Pairs of 2 + 3 letters, one string.
constexpr const char kXmlLanguages[] =
    "aaaar" "ababk" "aeave" "afafr" "akaka" "amamh" "anarg" "arara" "asasm" "avava" "ayaym" "azaze" "babak"
    "bebel" "bgbul" "bhbih" "bibis" "bmbam" "bnben" "botib" "brbre" "bsbos" "cacat" "ceche" "chcha" "cocos"
    "crcre" "csces" "cuchu" "cvchv" "cywel" "dadan" "deger" "dvdiv" "dzdzo" "eeewe" "elgre" "eneng" "eoepo"
    "esspa" "etest" "eubaq" "faper" "ffful" "fifin" "fjfij" "fofao" "frfre" "fyfry" "gagle" "gdgla" "glglg"
    "gngrn" "guguj" "gvglv" "hahau" "heheb" "hihin" "hohmo" "hrhrv" "hthat" "huhun" "hyarm" "hzher" "iaina"
    "idind" "ieile" "igibo" "iiiii" "ikipk" "ioido" "isice" "itita" "iuiku" "jpjpn" "jvjav" "kageo" "kgkon"
    "kikik" "kjkua" "kkkaz" "klkal" "kmkhm" "knkan" "kokor" "krkau" "kskas" "kukur" "kvkom" "kwcor" "kykir"
    "lalat" "lbltz" "lglug" "lilim" "lnlin" "lolao" "ltlit" "lulub" "lvlav" "mgmlg" "mhmah" "mimao" "mkmac"
    "mlmal" "mnmon" "mrmar" "msmay" "mtmlt" "mybur" "nanau" "nbnob" "ndnde" "nenep" "ngndo" "nldut" "nnnno"
    "nonor" "nrnbl" "nvnav" "nynya" "ococi" "ojoji" "omorm" "orori" "ososs" "papan" "pipli" "plpol" "pspus"
    "ptpor" "quque" "rmroh" "rnrun" "rorum" "rurus" "rwkin" "sasan" "scsrd" "sdsnd" "sesme" "sgsag" "sisin"
    "skslo" "slslv" "smsmo" "snsna" "sosom" "sqalb" "srsrp" "ssssw" "stsot" "susun" "svswe" "swswa" "tatam"
    "tetel" "tgtgk" "ththa" "titir" "tktuk" "tltgl" "tntsn" "toton" "trtur" "tstso" "tttat" "twtwi" "tytah"
    "uguig" "ukukr" "usenu" "ururd" "uzuzb" "veven" "vivie" "vovol" "wawln" "wowol" "xhxho" "yiyid" "yoyor" "zazha"
    "zhchi" "zuzul";

struct LanguageEntry {
  uint16_t id;
  std::string code;
  PhonemeTable phonemes;
};

struct Registry {
  bool read = false;
  std::vector<LanguageEntry> languages;  // by ascending id
};
Registry gRegistry;

constexpr long kMaxLanguageFile = 4 << 20;

// A whole file's bytes; empty when it cannot be read or is too large.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0 && size <= kMaxLanguageFile && std::fseek(file, 0, SEEK_SET) == 0) {
      bytes.resize(static_cast<size_t>(size));
      if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    }
  }
  std::fclose(file);
  return bytes;
}

bool HasP2fExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".p2f";
}

// The setup file's lines: characters up to 13 end a line (tabs stay), a
// line of at most 2047 bytes; key before the first '=', value after it.
void ReadSetup(const std::filesystem::path& folder, const std::string& text, LanguageEntry* language) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 13 && text[i] != '\t') ++i;
    size_t end = i;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) > 13 || text[end] == '\t')) ++end;
    const std::string line = text.substr(i, std::min<size_t>(end - i, 2047));
    i = end;
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "SAMPA" && !value.empty()) {
      const std::vector<uint8_t> bytes = ReadFileBytes(folder / value);
      ReadPhonemeTableBytes(bytes.data(), static_cast<int32_t>(bytes.size()), HasP2fExtension(value),
                            &language->phonemes);
    }
  }
}

void ReadLanguage(const std::filesystem::path& folder, const std::string& code) {
  const std::vector<uint8_t> setup = ReadFileBytes(folder / (code + "-setup.txt"));
  if (setup.empty()) return;
  LanguageEntry language{LanguageCodeToId(code.c_str()), code, {}};
  if (language.id == 0) return;
  int32_t mark = 0;
  const TextEncodingCode encoding = DetectTextEncoding(setup.data(), static_cast<int32_t>(setup.size()), &mark);
  int32_t count = static_cast<int32_t>(setup.size()) - mark;
  if ((encoding & kEncodingMask) >= kEncodingUtf16) count /= 2;
  int32_t length = 0;
  char* text = count > 0 ? static_cast<char*>(ConvertTextEncoding(setup.data() + mark, 0, count, encoding,
                                                                  kEncodingUtf8 | kLineEndsKeep, &length))
                         : nullptr;
  if (text) {
    ReadSetup(folder, std::string(text, static_cast<size_t>(std::max(length, 0))), &language);
    ReleaseScratchBuffer(text);
  }
  gRegistry.languages.push_back(std::move(language));
}

void ReadRegistryFrom(const std::string& folder) {
  gRegistry.read = true;
  gRegistry.languages.clear();
  if (folder.empty()) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string code = entry.path().filename().string();
    if (code.size() != 5 || code[3] != '-' || !entry.is_directory(error)) continue;
    if (gRegistry.languages.size() >= 1000) break;
    ReadLanguage(entry.path(), code);
  }
  std::stable_sort(gRegistry.languages.begin(), gRegistry.languages.end(),
                   [](const LanguageEntry& a, const LanguageEntry& b) { return a.id < b.id; });
}

void ReadRegistry() {
  PushPath();
  const bool found = SetLanguagesFolderCurrent() == 0;
  const std::string folder = found ? CurrentFolderPath() : std::string();
  PopPath();
  ReadRegistryFrom(folder);
}

}  // namespace

uint16_t LanguageCodeToId(const char* code) {
  if (!code || std::strlen(code) != 5) return 0;
  for (const FixedId& f : kFixedIds)
    if (std::strcmp(code, f.code) == 0) return f.id;
  const auto c = [code](int i) { return static_cast<int32_t>(static_cast<unsigned char>(code[i])); };
  return static_cast<uint16_t>(((c(0) * 676 + c(1) * 26 + c(2)) * 3 + c(4) - 8013) & 0xFFFF);
}

uint16_t XmlLangToLanguageId(const char* value) {
  if (!value || std::strlen(value) != 2) return 0;
  for (const char* p = kXmlLanguages; p[0] && p[1]; p += 5)
    if (p[0] == value[0] && p[1] == value[1]) {
      const std::string code = std::string(p + 2, 3) + "-0";
      return LanguageCodeToId(code.c_str());
    }
  return 0;
}

int32_t FindLanguageIndex(uint16_t id) {
  if (!gRegistry.read) ReadRegistry();
  for (size_t i = 0; i < gRegistry.languages.size(); i++)
    if (gRegistry.languages[i].id == id) return static_cast<int32_t>(i);
  return -1;
}

const PhonemeTable* GetLanguageCharset(uint16_t id) {
  const int32_t index = id != 0 ? FindLanguageIndex(id) : -1;
  return index >= 0 ? &gRegistry.languages[static_cast<size_t>(index)].phonemes : nullptr;
}

void LoadSingingLanguagesFrom(const char* folder) { ReadRegistryFrom(folder ? folder : ""); }

uint16_t ValidateLanguageId(uint16_t id) { return id != 0 && FindLanguageIndex(id) >= 0 ? id : 0; }

void ReloadLanguageRegistry() { ReadRegistry(); }
