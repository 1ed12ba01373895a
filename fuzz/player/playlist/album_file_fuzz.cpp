// The album reader on arbitrary bytes: the index keeps only whole entries,
// every indexed entry reads the same with and without the index, copies out
// exactly its stated size and opens or is refused; nothing is ever written
// outside the cache folder, and no read leaves the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/engine_layers.h"
#include "player/instance/document_loading.h"
#include "player/playlist/album_file.h"
#include "player/playlist/play_list_entry.h"
#include "score/document_record.h"
#include "score/native/score_stream.h"

#include "../scratch_folder.h"

namespace {

// Entries past these are read for their information only.
constexpr int32_t kEntriesOpened = 4;
constexpr int32_t kEntriesChecked = 64;

bool SameEntry(const PlayListEntry& a, const PlayListEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  static ScratchFolder scratch;
  static const std::filesystem::path album = scratch.folder / "album" / "fuzz.vta";
  static const std::filesystem::path copy = scratch.folder / "album" / "copy.bin";
  static const bool started = [] {
    InitGraphicsLayer();
    EnumerateSystemFonts();
    StartEngineLayers();
    std::filesystem::create_directories(album.parent_path());
    SetCacheFolderForTesting((scratch.folder / "cache").string());
    return true;
  }();
  (void)started;
  {
    std::ofstream out(album, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (!OpenFileStream(album.c_str(), "rb")) std::abort();
  ReloadAlbumIndex();
  const int32_t count = CurrentAlbumIndex().count;
  for (int32_t n = 0; n < count && n < kEntriesChecked; ++n) {
    PlayListEntry indexed{}, walked{};
    if (!ReadAlbumEntry(n, &indexed)) std::abort();  // an indexed entry is whole
    if (indexed.fileSize < 0 || static_cast<size_t>(indexed.fileSize) > size) std::abort();
    FILE* file = std::fopen(copy.c_str(), "wb");
    if (!file || !ExtractAlbumEntry(n, file)) std::abort();
    std::fclose(file);
    if (std::filesystem::file_size(copy) != static_cast<uintmax_t>(indexed.fileSize)) std::abort();
    if (n < kEntriesOpened) {
      DocumentRecord document;
      InitDocumentRecord(&document);
      OpenAlbumEntry(&document, n);
      DisposeDocumentContents(&document);
      CloseStream();
      if (!OpenFileStream(album.c_str(), "rb")) std::abort();
    }
    // The same entry reached by walking the album.
    AlbumIndex kept = CurrentAlbumIndex();
    CurrentAlbumIndex().positions = nullptr;
    if (!ReadAlbumEntry(n, &walked) || !SameEntry(indexed, walked)) std::abort();
    CurrentAlbumIndex() = kept;
  }
  FreeAlbumIndex();
  CloseStream();
  // Only the album, its copy and the cache folder: no entry escaped.
  for (const auto& item : std::filesystem::directory_iterator(scratch.folder)) {
    const std::string leaf = item.path().filename().string();
    if (leaf != "album" && leaf != "cache") std::abort();
  }
  std::error_code none;
  for (const auto& item : std::filesystem::directory_iterator(scratch.folder / "cache", none)) {
    if (item.path().filename() != "Cache") std::abort();
  }
  for (const auto& item : std::filesystem::directory_iterator(album.parent_path())) {
    if (item.path() != album && item.path() != copy) std::abort();
  }
  return 0;
}
