// The score stream reading test bytes from a handle, for the life of the object.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/native/score_stream.h"
#include "support/handle_bytes.h"

class ReadBytesStream {
 public:
  explicit ReadBytesStream(const std::vector<uint8_t>& bytes) : handle_(HandleWith(bytes)) {
    EXPECT_TRUE(BeginHandleStreamRead(handle_));
  }
  ~ReadBytesStream() {
    PopStreamState();
    DisposeHandle(handle_);
  }
  ReadBytesStream(const ReadBytesStream&) = delete;
  ReadBytesStream& operator=(const ReadBytesStream&) = delete;

 private:
  Handle handle_;
};
