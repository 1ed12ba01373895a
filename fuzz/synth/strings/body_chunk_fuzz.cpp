// Raw bytes as an instrument's "BODY" chunk (at the top level or inside
// "IPHY"), then the body prepared at two rates with its slap shape: the
// arrays stay within their sizes and every sample is a number.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "foundation/memory/memory.h"
#include "synth/strings/physical_body.h"
#include "synth/strings/tagged_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Handle file = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!file) return 0;
  if (size) std::memcpy(*file, data, size);
  const int32_t iphy = FindChunk(file, 0, "IPHY", 0);
  PhysicalBody body{};
  BodySympathy sympathy{};
  if (ReadBodyChunk(file, iphy > 0 ? iphy : 0, &body, &sympathy)) {
    if (body.name[sizeof body.name - 1] != 0) __builtin_trap();
    for (float rate : {44100.0f, 22050.0f}) {
      body.sampleRate = rate;
      PrepareBody(&body);
      if (body.impulseLength > 0 && !body.impulse) __builtin_trap();
      for (uint32_t i = 0; i < body.impulseLength; ++i)
        if (!std::isfinite(body.impulse[i])) __builtin_trap();
      BuildSlapShape(&body, static_cast<int32_t>(size * 97), 0.5f, 0.25f);
      if (body.slapLength > static_cast<uint32_t>(kMaxSlapSize)) __builtin_trap();
      (void)BodyResponseAt(&body, 1000.0f + static_cast<float>(size));
      (void)BodyEnvelopeAt(&body, 30000.0f);
    }
  }
  DisposeBody(&body);
  DisposeHandle(file);
  return 0;
}
