// A target that dies on purpose, for the driver's own test: the first byte
// chooses how. 'a' aborts, 't' traps, 'o' reads past the input's end (caught
// by AddressSanitizer), 'm' aborts only once mutation has made the input at
// least three bytes long. Anything else returns.
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0]) {
    case 'a': std::abort();
    case 't': __builtin_trap();
    case 'o': {
      volatile uint8_t past = data[size];
      return past;
    }
    case 'm': if (size >= 3) std::abort(); break;
    default: break;
  }
  return 0;
}
