// The play list's costs on large lists: sorting 10,000 entries by a name, a
// number and the rating; drawing the rows a view shows of such a list after
// a sort; and adding a folder of 1,000 files (args 1: small MIDI files, read
// as a user's are, the reading of their information also timed apart as
// reading_ms; 0: files the scan does not take, the walk alone).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "player/instance/hidden_engine.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/playlist/play_list_sort.h"
#include "player/window/play_list_operations.h"
#include "player/window/play_list_view.h"

namespace {

// Times sorting, row drawing and folder adding on play lists of known content. The sort benchmark
// owns a local list, while the other two work on the application's shared list, because the
// drawing and adding calls take no list argument. FillRandomList empties and resets a list before
// refilling it, so it can run again on a list already in use. Both users of the shared list leave
// it disposed and reset, so one benchmark's entries do not reach the next.
void FillRandomList(JukeboxList* list, int count) {
  DisposeJukeboxListContents(list);
  ResetJukeboxList(list);
  // The fixed seed gives the same entries on every refill, so each iteration and each sort
  // criterion starts from identical input.
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    PlayListEntry entry{};
    std::snprintf(entry.fileName, sizeof entry.fileName, "Tune %u.mid", static_cast<unsigned>(random() % 100000));
    std::snprintf(entry.title, sizeof entry.title, "Title %u", static_cast<unsigned>(random() % 100000));
    entry.duration = static_cast<int32_t>(random() % 3600);
    // Seven styles times six counts give only 42 different ratings, so 10,000 entries average
    // about 238 per rating and the rating sort meets many ties.
    entry.ratingStyle = static_cast<uint8_t>(random() % 7);
    entry.ratingCount = static_cast<uint8_t>(random() % 6);
    entry.available = 1;
    for (uint32_t& code : entry.categoryCodes) code = 0xFFFFFFFF;
    // Inserting at the current count appends, so no existing entry has to move.
    InsertPlayListEntry(list->entryCount, &entry, list);
  }
}

// args: the criterion
void BM_SortTenThousand(benchmark::State& state) {
  JukeboxList list{};
  for (auto _ : state) {
    // A sort leaves the list ordered, so it is refilled with the clock stopped; otherwise later
    // iterations would sort sorted input.
    state.PauseTiming();
    FillRandomList(&list, 10000);
    MarkPlayListEntry(&list, 5000);
    state.ResumeTiming();
    benchmark::DoNotOptimize(SortPlayListEntries(&list, static_cast<int32_t>(state.range(0)), true));
  }
  DisposeJukeboxListContents(&list);
}
BENCHMARK(BM_SortTenThousand)->Arg(kSortByName)->Arg(kSortByDuration)->Arg(kSortByTitle)->Arg(kSortByRating)
    ->Unit(benchmark::kMillisecond);

// A sort both ways, then the 40 rows of a 640-pixel view drawn.
void BM_SortAndRedrawTenThousand(benchmark::State& state) {
  InitGraphicsLayer();
  EnumerateSystemFonts();
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  GWorldPtr port = NewGWorld(900, 640, 32);
  SetGWorld(port);
  JukeboxList* list = GetApplicationJukeboxList();
  FillRandomList(list, 10000);
  bool ascending = true;
  for (auto _ : state) {
    SortPlayListEntries(list, kSortByName, ascending);
    // Flipping the direction keeps the sort working: after the first iteration each one starts
    // from the opposite order.
    ascending = !ascending;
    for (int16_t row = 0; row < 40; ++row) {
      // Top, left, bottom, right: row 39 spans 624 to 640, which ends exactly at the port's lower
      // edge.
      const Rect r{static_cast<int16_t>(row * 16), 0, static_cast<int16_t>(row * 16 + 16), 900};
      DrawPlayListRow(r, row, row == 3, false);
    }
  }
  // The earlier port is made current again before this one is disposed, so the current port never
  // refers to freed memory.
  SetGWorld(saved);
  DisposeGWorld(port);
  DisposeJukeboxListContents(list);
  ResetJukeboxList(list);
}
BENCHMARK(BM_SortAndRedrawTenThousand)->Unit(benchmark::kMillisecond);

std::string SmallMidi() {
  // Emits the most significant byte first, so a length of 16 becomes 0, 0, 0, 16.
  auto u32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The explicit length is needed because the data holds zero bytes; without it the string would
  // end at the first one. It must be changed along with the literal.
  std::string notes("\x00\xc0\x00\x00\x90\x3c\x64\x83\x60\x80\x3c\x00\x00\xff\x2f\x00", 16);
  return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 14) + "MTrk" +
         u32(static_cast<uint32_t>(notes.size())) + notes;
}

// args: 1 MIDI files, 0 text files
void BM_AddFolderOfThousand(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("cavelo_bench_folder_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "sub");
  const std::string midi = SmallMidi();
  for (int i = 0; i < 1000; ++i) {
    // Odd numbers go into "sub" and even ones into the folder itself, 500 each. The .txt files
    // hold the same bytes as the .mid files, so only the extension differs between the two runs.
    const std::filesystem::path file =
        folder / (i % 2 ? "sub" : "") / ("tune" + std::to_string(i) + (state.range(0) ? ".mid" : ".txt"));
    std::ofstream(file, std::ios::binary) << midi;
  }
  ResetFolderTableForTesting(folder.string());
  JukeboxList* list = GetApplicationJukeboxList();
  for (auto _ : state) {
    state.PauseTiming();
    DisposeJukeboxListContents(list);
    ResetJukeboxList(list);
    // AddFolderToPlayList takes no path, so the folder is made current first, outside the timing.
    ChangeDirectory(folder.c_str());
    state.ResumeTiming();
    AddFolderToPlayList();
  }
  // The files' own reading, apart: each entry's information read again.
  const auto start = std::chrono::steady_clock::now();
  for (int16_t i = 0; i < list->entryCount; ++i) {
    PlayListEntry entry = *GetPlayListEntry(list, i);
    // The copy would otherwise share its strips handle with the list's entry, and the disposal
    // below would free a handle the list still holds.
    entry.mixerStrips = nullptr;
    // The path is saved and restored around each entry, so one entry's folder does not stay
    // current for the next.
    PushPath();
    ChangeDirectory(entry.folderPath);
    ReadPlayListEntryInfo(&entry);
    PopPath();
    if (entry.mixerStrips) DisposeHandle(entry.mixerStrips);
  }
  state.counters["reading_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["entries"] = list->entryCount;
  ForgetRefusedFilesForTesting();
  DisposeJukeboxListContents(list);
  ResetJukeboxList(list);
  ResetFolderTableForTesting("");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AddFolderOfThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
