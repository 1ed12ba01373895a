#include "voice/languages/bayes_language.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <unordered_map>

#include "engraving/resolution.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/xdg_folders.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "graphics/graphics_port.h"
#include "score/staff_symbols.h"
#include "text/lyrics/lyrics_import.h"
#include "text/strings/text_edit_record.h"
#include "voice/languages/singing_languages.h"

namespace {

constexpr int32_t kPoolBlockValues = 40000;
constexpr int32_t kMaxDepth = 4;  // the longest n-gram
constexpr float kScale = 268435456.0f;  // 2^28
constexpr size_t kFirstLinesLimit = 20;
constexpr size_t kBranchLineLimit = 2047;
constexpr double kMissingPenalty = 100.0;

struct ModelNode {
  uint16_t character = 0;
  int32_t* counts = nullptr;  // N values from the pool, or none
  std::vector<ModelNode> children;
};

struct Model {
  int32_t languages = 0;
  int32_t smoothing = 0;
  ModelNode root;
  std::vector<std::unique_ptr<int32_t[]>> pool;
  int32_t poolUsed = kPoolBlockValues;
  int32_t poolBlockSize = kPoolBlockValues;
};

Model gModel;

int32_t SaturateInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

void ResetModel(int32_t languages) {
  gModel.root = ModelNode{};
  gModel.pool.clear();
  gModel.languages = languages < 0 ? 0 : languages;
  gModel.smoothing = 0;
  gModel.poolBlockSize = std::max(kPoolBlockValues, gModel.languages);
  gModel.poolUsed = gModel.poolBlockSize;
}

// Count arrays come from blocks so that a model of many nodes does not make
// one allocation per node.
int32_t* AllocModelCounts() {
  const int32_t n = gModel.languages;
  if (n <= 0) return nullptr;
  if (gModel.poolUsed + n > gModel.poolBlockSize) {
    gModel.pool.push_back(std::make_unique<int32_t[]>(static_cast<size_t>(gModel.poolBlockSize)));
    gModel.poolUsed = 0;
  }
  int32_t* counts = gModel.pool.back().get() + gModel.poolUsed;
  gModel.poolUsed += n;
  return counts;
}

ModelNode* FindChild(ModelNode* node, uint16_t character) {
  for (ModelNode& child : node->children)
    if (child.character == character) return &child;
  return nullptr;
}

ModelNode* FindModelNode(const uint16_t* ngram, int32_t length, bool create) {
  ModelNode* node = &gModel.root;
  for (int32_t i = 0; i < length; ++i) {
    ModelNode* child = FindChild(node, ngram[i]);
    if (!child) {
      if (!create) return nullptr;
      node->children.push_back(ModelNode{ngram[i], nullptr, {}});
      child = &node->children.back();
    }
    node = child;
  }
  return node;
}

// ---- Text ----

bool IsValidUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    const int32_t n = DecodeUtf8CodePoint(reinterpret_cast<const uint8_t*>(bytes.data()) + i,
                                          static_cast<int64_t>(bytes.size() - i), &cp);
    if (n <= 0) return false;
    if (n == 1 && static_cast<uint8_t>(bytes[i]) >= 0x80) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

// A sample file's units: UTF-8 when it reads as such (a byte-order mark
// dropped), else Latin-1, as Debian's older word lists are.
std::u16string DecodeSample(const std::string& bytes) {
  std::u16string units;
  size_t start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  if (IsValidUtf8(bytes)) {
    for (size_t i = start; i < bytes.size();) {
      uint32_t cp = 0;
      int32_t n = DecodeUtf8CodePoint(reinterpret_cast<const uint8_t*>(bytes.data()) + i,
                                      static_cast<int64_t>(bytes.size() - i), &cp);
      if (n <= 0) n = 1;
      i += static_cast<size_t>(n);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(cp));
      }
    }
  } else {
    for (size_t i = start; i < bytes.size(); ++i) units.push_back(static_cast<uint8_t>(bytes[i]));
  }
  return units;
}

std::u16string PrepareText(std::u16string units) {
  auto* p = reinterpret_cast<uint16_t*>(units.data());
  int32_t n = NormalizeModelText(p, static_cast<int32_t>(std::min<size_t>(units.size(), INT32_MAX)));
  n = RemoveRepeatedBigrams(p, n);
  units.resize(static_cast<size_t>(n));
  return units;
}

void CountText(const std::u16string& text, int32_t language, std::vector<int64_t>* totals) {
  ForEachNgram(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()),
               [&](const uint16_t* ngram, int32_t n) {
                 // CountNgram: longer n-grams weigh more.
                 const int64_t weight = static_cast<int64_t>(n) * n;
                 (*totals)[static_cast<size_t>(language)] = SaturatingAdd((*totals)[static_cast<size_t>(language)], weight);
                 ModelNode* node = FindModelNode(ngram, n, true);
                 if (!node->counts) node->counts = AllocModelCounts();
                 if (node->counts)
                   node->counts[language] = SaturateInt32(static_cast<int64_t>(node->counts[language]) + weight);
                 return true;
               });
}

void NormalizeNode(ModelNode* node, const std::vector<int64_t>& totals) {
  if (node->counts)
    for (int32_t i = 0; i < gModel.languages; ++i) {
      const int64_t total = totals[static_cast<size_t>(i)];
      if (node->counts[i] == 0 || total <= 0) continue;
      const float scaled = static_cast<float>(node->counts[i]) * kScale / static_cast<float>(total);
      node->counts[i] = SaturateInt32(static_cast<int64_t>(std::min(scaled, 2147483520.0f)));
    }
  for (ModelNode& child : node->children) NormalizeNode(&child, totals);
}

void NormalizeModelCounts(std::vector<int64_t>* totals) {
  for (int32_t i = 0; i < gModel.languages; ++i) {
    const char* code = GetLanguageCodeAt(i);
    if (code && std::strcmp(code, "gre-0") == 0) (*totals)[static_cast<size_t>(i)] /= 4;
  }
  NormalizeNode(&gModel.root, *totals);
  int64_t smallest = -1;
  for (const int64_t total : *totals)
    if (total > 0) {
      const int64_t value = static_cast<int64_t>(std::trunc(static_cast<double>(kScale) / static_cast<double>(total)));
      if (smallest < 0 || value < smallest) smallest = value;
    }
  gModel.smoothing = smallest < 0 ? 0 : SaturateInt32(smallest / 2);
}

// ---- The file form ----

void WriteBranch(const ModelNode& node, std::string* out) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "+%hu ", static_cast<unsigned short>(node.character));
  *out += buffer;
  if (node.counts)
    for (int32_t i = 0; i < gModel.languages; ++i)
      if (node.counts[i] != 0) {
        const char* code = GetLanguageCodeAt(i);
        if (!code) continue;
        std::snprintf(buffer, sizeof buffer, "=%d ", node.counts[i]);
        *out += code;
        *out += buffer;
      }
  *out += '\n';
  *out += std::to_string(node.children.size());
  *out += '\n';
  for (const ModelNode& child : node.children) WriteBranch(child, out);
}

class ModelReader {
 public:
  ModelReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {
    // Lines left bound every child count, so a damaged count cannot ask
    // for more nodes than the file could describe.
    for (size_t i = 0; i < size; ++i)
      if (bytes[i] >= 14 && (i + 1 == size || bytes[i + 1] < 14)) ++linesLeft_;
  }

  // ReadModelLine: control bytes before the line skipped, the line up to
  // the first one or the limit.
  bool ReadModelLine(size_t limit, std::string* line) {
    line->clear();
    while (pos_ < size_ && bytes_[pos_] < 14) ++pos_;
    if (pos_ >= size_) return false;
    while (pos_ < size_ && bytes_[pos_] >= 14 && line->size() < limit) line->push_back(static_cast<char>(bytes_[pos_++]));
    if (pos_ >= size_ || bytes_[pos_] < 14) --linesLeft_;
    return true;
  }

  int64_t LinesLeft() const { return linesLeft_ < 0 ? 0 : linesLeft_; }
  bool structureError = false;

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t pos_ = 0;
  int64_t linesLeft_ = 0;
};

// ParseModelNumber: blanks and controls 1..9 skipped, then at most 10
// digits, saturating; anything else gives 0.
int32_t ParseModelNumber(const char** text) {
  const char* p = *text;
  while (*p == ' ' || (*p >= 1 && *p <= 9)) ++p;
  int64_t value = 0;
  for (int32_t digits = 0; digits < 10 && *p >= '0' && *p <= '9'; ++digits, ++p) value = value * 10 + (*p - '0');
  *text = p;
  return SaturateInt32(value);
}

int32_t ParseLineNumber(const std::string& line) {
  const char* p = line.c_str();
  return ParseModelNumber(&p);
}

void ReportStructureError(ModelReader* reader) {
  // One alert per file: a damaged file would otherwise ask once per line.
  if (!reader->structureError) Collapse("LoadBayesLanguage/ReadBranch: structure error for data file");
  reader->structureError = true;
}

void ReadPairs(const char* p, ModelNode* node) {
  while (true) {
    while (*p && (static_cast<uint8_t>(*p) < 33 || static_cast<uint8_t>(*p) >= 128)) ++p;
    char code[8] = {};
    int32_t n = 0;
    while (n < 6 && static_cast<uint8_t>(*p) >= 33 && *p != '=') code[n++] = *p++;
    if (n == 0 || *p != '=') return;
    ++p;
    const int32_t count = ParseModelNumber(&p);
    if (!node->counts) node->counts = AllocModelCounts();
    const int32_t index = FindLanguageIndexByCode(code);
    if (node->counts && index >= 0 && index < gModel.languages) node->counts[index] = count;
  }
}

int32_t ReadChildCount(ModelReader* reader) {
  std::string line;
  if (!reader->ReadModelLine(kBranchLineLimit, &line)) return 0;
  const int64_t count = ParseLineNumber(line);
  const int64_t bound = reader->LinesLeft() / 2;
  if (count > bound) {
    ReportStructureError(reader);
    return static_cast<int32_t>(bound);
  }
  return static_cast<int32_t>(count);
}

// A subtree below the deepest n-gram is read past without being kept.
void SkipBranches(ModelReader* reader, int64_t pending) {
  std::string line;
  while (pending > 0 && reader->ReadModelLine(kBranchLineLimit, &line)) {
    pending += ReadChildCount(reader) - 1;
  }
}

void ReadBranch(ModelReader* reader, ModelNode* node, int32_t depth) {
  std::string line;
  if (!reader->ReadModelLine(kBranchLineLimit, &line)) return;
  const char* p = line.c_str();
  if (*p != '+') ReportStructureError(reader);
  else ++p;
  node->character = static_cast<uint16_t>(ParseModelNumber(&p));
  ReadPairs(p, node);
  const int32_t children = ReadChildCount(reader);
  if (children <= 0) return;
  if (depth >= kMaxDepth) {
    ReportStructureError(reader);
    SkipBranches(reader, children);
    return;
  }
  node->children.resize(static_cast<size_t>(children));
  for (ModelNode& child : node->children) ReadBranch(reader, &child, depth + 1);
}

// ---- Scoring ----

std::u16string DecodeUtf8Text(const char* text, int32_t length) {
  std::u16string units;
  if (!text || length <= 0) return units;
  int32_t count = 0;
  uint16_t* decoded = Utf8ToUtf16(text, 0, length, &count);
  if (decoded) {
    units.assign(reinterpret_cast<const char16_t*>(decoded), static_cast<size_t>(std::max(count, 0)));
    ReleaseScratchBuffer(decoded);
  } else {
    units = DecodeSample(std::string(text, static_cast<size_t>(length)));
  }
  return units;
}

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// The sample files of a language folder, sorted so that the fingerprint
// and the counts do not depend on the listing's order.
std::vector<std::filesystem::path> SampleFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (!entry.is_directory(error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string LyricsFolderOf(const char* lyricsFolder, const char* code) {
  return std::string(lyricsFolder) + "/" + code;
}

std::string DefaultCacheFolder() {
  const std::string cache = GetXdgFolder(XdgFolder::CacheHome);
  return cache.empty() ? std::string{} : cache + "/cavelo";
}

}  // namespace

// ---- Steps ----

int32_t NormalizeModelText(uint16_t* text, int32_t length) {
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i) {
    const uint16_t c = UniCharToUpper(text[i]);
    if ((c >= 'A' && c <= 'Z') || (c > 127 && (c < 0x2000 || c > 0x2BFF))) text[kept++] = c;
  }
  return kept;
}

int32_t RemoveRepeatedBigrams(uint16_t* text, int32_t length) {
  if (!text || length <= 0) return 0;
  std::unordered_map<uint32_t, int32_t> pairs;
  auto key = [](uint16_t a, uint16_t b) { return (static_cast<uint32_t>(a) << 16) | b; };
  for (int32_t i = 1; i < length; ++i) ++pairs[key(text[i - 1], text[i])];
  const int32_t threshold = std::max(length / 20, 4);
  int32_t n = length;
  int32_t run = -1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t* count = nullptr;
    if (i + 1 < n)
      if (auto it = pairs.find(key(text[i], text[i + 1])); it != pairs.end()) count = &it->second;
    if (count && *count >= threshold) {
      --*count;
      if (run < 0) run = i;
      continue;
    }
    if (run >= 0 && i - run >= 2) {
      const int32_t removed = i - run - 1;
      std::memmove(text + run, text + i - 1, static_cast<size_t>(n - (i - 1)) * sizeof *text);
      n -= removed;
      i -= removed;
    }
    run = -1;
  }
  return n;
}

// ---- The model ----

namespace {

// The start-up load is put off to the first question asked of the model:
// most documents carry no lyrics, and reading the model is a good part of a
// short render's time.
bool gLoadDue = false;
void LoadBayesLanguageNow();
void LoadIfDue() {
  if (!gLoadDue) return;
  gLoadDue = false;
  LoadBayesLanguageNow();
}

}  // namespace

void ClearBayesLanguage() {
  gLoadDue = false;
  ResetModel(0);
}

int32_t BayesLanguageSmoothing() {
  LoadIfDue();
  return gModel.smoothing;
}
int32_t BayesLanguageCount() {
  LoadIfDue();
  return gModel.languages;
}

int32_t BayesLanguageCount(const std::u16string& ngram, int32_t language) {
  LoadIfDue();
  const ModelNode* node = FindModelNode(reinterpret_cast<const uint16_t*>(ngram.data()),
                                        static_cast<int32_t>(ngram.size()), false);
  if (!node || !node->counts || language < 0 || language >= gModel.languages) return 0;
  return node->counts[language];
}

bool ReadBayesLanguageBytes(const uint8_t* bytes, size_t size) {
  gLoadDue = false;
  ResetModel(CountSingingLanguages());
  ModelReader reader(bytes, size);
  std::string line;
  if (!reader.ReadModelLine(kFirstLinesLimit, &line) || line != kBayesLanguageVersion) return false;
  if (reader.ReadModelLine(kFirstLinesLimit, &line)) gModel.smoothing = ParseLineNumber(line);
  ReadBranch(&reader, &gModel.root, 0);
  return true;
}

void BuildBayesLanguage(const std::vector<std::vector<std::string>>& samples) {
  gLoadDue = false;
  ResetModel(CountSingingLanguages());
  std::vector<int64_t> totals(static_cast<size_t>(gModel.languages), 0);
  for (int32_t i = 0; i < gModel.languages && i < static_cast<int32_t>(samples.size()); ++i)
    for (const std::string& sample : samples[static_cast<size_t>(i)])
      CountText(PrepareText(DecodeSample(sample)), i, &totals);
  NormalizeModelCounts(&totals);
}

std::string WriteBayesLanguage() {
  LoadIfDue();
  std::string out = kBayesLanguageVersion;
  out += '\n';
  out += std::to_string(gModel.smoothing);
  out += '\n';
  WriteBranch(gModel.root, &out);
  return out;
}

std::string BayesLanguageCacheName(const char* lyricsFolder) {
  uint64_t hash = 1469598103934665603ull;
  const int32_t n = CountSingingLanguages();
  std::string bytes;
  for (int32_t i = 0; i < n; ++i) {
    const char* code = GetLanguageCodeAt(i);
    if (!code) continue;
    hash = Fnv1a(hash, code, std::strlen(code) + 1);
    if (!lyricsFolder) continue;
    for (const auto& file : SampleFiles(LyricsFolderOf(lyricsFolder, code))) {
      const std::string name = file.filename().string();
      hash = Fnv1a(hash, name.c_str(), name.size() + 1);
      if (ReadFileBytes(file.string(), &bytes)) hash = Fnv1a(hash, bytes.data(), bytes.size());
      const uint64_t size = bytes.size();
      hash = Fnv1a(hash, &size, sizeof size);
    }
  }
  char name[64];
  std::snprintf(name, sizeof name, "BayesLanguage-%016llx.txt", static_cast<unsigned long long>(hash));
  return name;
}

void LoadBayesLanguageFrom(const char* modelPath, const char* lyricsFolder, const char* cacheFolder) {
  gLoadDue = false;
  std::string bytes;
  auto readModel = [&](const std::string& path, const char* folderForMessage) {
    if (!ReadFileBytes(path, &bytes)) return false;
    if (!ReadBayesLanguageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
      const std::filesystem::path p(path);
      Collapse("LoadBayesLanguage : '%s/%s' wrong version, you need to regenerate the base",
               folderForMessage ? folderForMessage : p.parent_path().c_str(), p.filename().c_str());
    }
    return true;
  };
  if (modelPath && modelPath[0] && readModel(modelPath, nullptr)) return;
  // A rebuild never goes into the application folder: it is kept in the
  // user's cache under the samples' fingerprint, so new samples rebuild it.
  const std::string cacheName = BayesLanguageCacheName(lyricsFolder);
  const std::string cachePath = cacheFolder && cacheFolder[0] ? std::string(cacheFolder) + "/" + cacheName : "";
  if (!cachePath.empty() && readModel(cachePath, nullptr)) return;

  std::vector<std::vector<std::string>> samples(static_cast<size_t>(CountSingingLanguages()));
  for (int32_t i = 0; lyricsFolder && i < static_cast<int32_t>(samples.size()); ++i) {
    const char* code = GetLanguageCodeAt(i);
    if (!code) continue;
    const std::string folder = LyricsFolderOf(lyricsFolder, code);
    for (const auto& file : SampleFiles(folder)) {
      std::string sample;
      if (ReadFileBytes(file.string(), &sample)) samples[static_cast<size_t>(i)].push_back(std::move(sample));
      else Collapse("Impossible d'ouvrir le fichier  %s\\%s", folder.c_str(), file.filename().c_str());
    }
  }
  BuildBayesLanguage(samples);
  // Without samples there is nothing worth keeping.
  const bool anySample = std::any_of(samples.begin(), samples.end(), [](const auto& s) { return !s.empty(); });
  if (cachePath.empty() || !anySample) return;
  std::error_code error;
  std::filesystem::create_directories(cacheFolder, error);
  const std::string temporary = cachePath + ".part";
  if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
    const std::string text = WriteBayesLanguage();
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) == 0 && ok) std::rename(temporary.c_str(), cachePath.c_str());
    else std::remove(temporary.c_str());
  }
}

void LoadBayesLanguage() { gLoadDue = true; }

namespace {

void LoadBayesLanguageNow() {
  PushPath();
  std::string model, lyrics;
  if (SetVoiceDataFolderCurrent() == 0) model = CurrentFolderPath() + kBayesLanguageFile;
  if (SetAppFolderCurrent() == 0) lyrics = CurrentFolderPath() + "Lyrics";
  PopPath();
  LoadBayesLanguageFrom(model.c_str(), lyrics.empty() ? nullptr : lyrics.c_str(), DefaultCacheFolder().c_str());
}

}  // namespace

// ---- Detection ----

uint16_t DetectLyricsLanguage(const char* text, int32_t length, double* score) {
  if (score) *score = 0;
  LoadIfDue();
  const int32_t n = gModel.languages;
  if (n <= 0) return 0;
  const std::u16string units = PrepareText(DecodeUtf8Text(text, length));
  std::vector<double> scores(static_cast<size_t>(n), 0.0);
  const double smoothing = gModel.smoothing;
  const bool any = ForEachNgram(
      reinterpret_cast<const uint16_t*>(units.data()), static_cast<int32_t>(units.size()),
      [&](const uint16_t* ngram, int32_t length) {
        // ScoreNgram: a missing count takes the floor.
        const double floor = length == 1 ? 0.00001 : smoothing;
        const ModelNode* node = FindModelNode(ngram, length, false);
        if (!node || !node->counts) {
          for (double& s : scores) s -= kMissingPenalty;
          return true;
        }
        double sum = 0;
        for (int32_t i = 0; i < n; ++i) sum += node->counts[i] != 0 ? node->counts[i] : floor;
        if (sum == 0) return true;
        for (int32_t i = 0; i < n; ++i) {
          const double value = node->counts[i] != 0 ? node->counts[i] : floor;
          if (value > 0) scores[static_cast<size_t>(i)] += std::log(value / sum);
          else scores[static_cast<size_t>(i)] -= kMissingPenalty;
        }
        return true;
      });
  if (!any) return 0;
  int32_t best = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (scores[static_cast<size_t>(i)] == 0) continue;
    if (best < 0 || scores[static_cast<size_t>(i)] > scores[static_cast<size_t>(best)]) best = i;
  }
  if (best < 0) return 0;
  if (score) *score = scores[static_cast<size_t>(best)];
  return GetLanguageIdAt(best);
}

uint16_t DetectStaffLyricsLanguage(StaffHandle staff) {
  if (!staff || !*staff) return 0;
  StyledTextRecord* record = nullptr;
  {
    ScopedPort saved;
    SetPortToDocument(GetDialogPortee(staff));
    record = BuildBandTextRecord(staff, 1, false, false, nullptr, 0, 0, 0);
  }
  if (!record) return 0;
  const uint16_t id = DetectLyricsLanguage(record->text.data(), static_cast<int32_t>(record->text.size()), nullptr);
  DisposeStyledTERecord(record);
  return id;
}

bool StaffLyricsAreOnlyNumbers(StaffHandle staff) {
  if (!staff || !*staff) return false;
  StyledTextRecord* record = nullptr;
  {
    ScopedPort saved;
    SetPortToDocument(GetDialogPortee(staff));
    record = BuildBandTextRecord(staff, 1, false, false, nullptr, 0, 0, 0);
  }
  if (!record) return false;
  bool digit = false, letter = false;
  for (const char c : record->text) {
    const auto b = static_cast<unsigned char>(c);
    // Any byte of a multi-byte character is taken for a letter.
    letter |= b >= 0x80 || std::isalpha(b);
    digit |= std::isdigit(b) != 0;
  }
  DisposeStyledTERecord(record);
  return digit && !letter;
}
