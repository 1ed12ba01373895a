// The instrument and effect block readers, and the score format record, on
// arbitrary bytes: byte 0 picks the file version, byte 1 the reader; the
// rest is read from a handle stream, then from a file with LZW coding on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "score/native/instrument_blocks.h"
#include "score/native/score_format.h"
#include "score/native/score_stream.h"

namespace {

const uint16_t kVersions[] = {400, 600, 1280, 1808, 2048, 2063, 2400, 2403, 2404, 30000, 38448, 38449, 38657, 38917, 38944, 39169, 39184};

void ReadBlocks(uint8_t reader) {
  switch (reader % 4) {
    case 0:
      for (int i = 0; i < 16; ++i) {
        auto in = std::make_unique<EmbeddedInstrument>();
        if (!ReadEmbeddedInstrument(in.get())) break;
      }
      break;
    case 1: {
      auto entry = std::make_unique<StaffEffectEntry>();
      ReadStaffEffectEntry(entry.get());
      EffectParameters parameters;
      ReadEffectParameters(&parameters);
      break;
    }
    case 2: {
      EffectParameterBlock block;
      ReadEffectParameterBlock(&block);
      break;
    }
    default: {
      ScoreFormatRecord format;
      SetDefaultScoreFormat(&format);
      ReadScoreFormat(&format);
      break;
    }
  }
}

const char* ScratchPath() {
  static char path[64] = "";
  if (!path[0]) {
    snprintf(path, sizeof path, "/tmp/instrument-blocks-fuzz-XXXXXX");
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
  if (size < 2) return 0;
  CurrentFileVersion = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
  const uint8_t reader = data[1];
  data += 2;
  size -= 2;

  Handle h = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!h && size > 0) return 0;
  for (size_t i = 0; i < size; ++i) (*h)[i] = static_cast<char>(data[i]);
  if (BeginHandleStreamRead(h)) {
    ReadBlocks(reader);
    PopStreamState();
  }
  DisposeHandle(h);

  // Coded files switch the coding off around samples and back on.
  if (reader & 4) {
    FILE* f = fopen(ScratchPath(), "wb");
    if (!f) return 0;
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
    if (OpenFileStream(ScratchPath(), "rb")) {
      SetStreamLzw(true);
      ReadBlocks(reader);
      CloseStream();
    }
  }
  return 0;
}
