// The score stream's readers on arbitrary bytes: typed values and strings
// from a handle stream, then the same bytes as a file read with LZW switched
// on and off where the bytes say.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "score/native/score_stream.h"

namespace {

// The low three bits of a byte from the stream choose each read, so the input decides which value,
// string or skip comes next. The entry point runs this over a memory handle, then over a scratch
// file holding the same bytes, where LZW is switched off for one byte between rounds. The limit
// bounds the work even when the stream has not ended.
void ReadValues(int limit) {
  char text[300];
  for (int op = 0; op < limit && !StreamAtEnd(); ++op) {
    Rect r;
    Rect32 r32;
    switch (StreamGetByte() & 7) {
      case 0: ReadInt16BE(); break;
      case 1: ReadInt32BE(); break;
      case 2: ReadFloatBE(); break;
      case 3: ReadPString(text, sizeof text); break;
      case 4: ReadTextString(text, 40); break;
      case 5: ReadRect16(&r); ReadRect32(&r32); break;
      case 6: StreamSkipBytes(StreamGetByte()); break;
      default: StreamReadBytes(text, StreamGetByte()); break;
    }
  }
}

const char* ScratchPath() {
  static char path[64] = "";
  // The path is made on the first call and reused after it; mkstemp fills in the X's and creates
  // the file, which callers then open by name.
  if (!path[0]) {
    snprintf(path, sizeof path, "/tmp/score-stream-fuzz-XXXXXX");
    const int fd = mkstemp(path);
    if (fd < 0) abort();
    close(fd);
    std::atexit([] { std::remove(path); });
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  // This only peeks at the first byte, which is read again as the first choice; empty input gets
  // 2404.
  CurrentFileVersion = size > 0 && (data[0] & 1) ? 2300 : 2404;

  Handle h = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!h && size > 0) return 0;
  for (size_t i = 0; i < size; ++i) (*h)[i] = static_cast<char>(data[i]);
  if (BeginHandleStreamRead(h)) {
    ReadValues(20000);
    PopStreamState();
  }
  DisposeHandle(h);

  FILE* f = fopen(ScratchPath(), "wb");
  if (!f) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);
  if (OpenFileStream(ScratchPath(), "rb")) {
    SetStreamLzw(true);
    for (int round = 0; round < 8 && !StreamAtEnd(); ++round) {
      ReadValues(2000);
      SetStreamLzw(false);
      StreamGetByte();
      SetStreamLzw(true);
    }
    CloseStream();
  }
  return 0;
}
