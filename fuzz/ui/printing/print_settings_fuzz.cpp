// Reads the input as a saved print settings file into the shared page setup
// and settings, then validates a record from whatever was taken.
#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory.h"
#include "platform/platform_print.h"
#include "ui/printing/print_manager.h"
#include "ui/printing/print_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlatformResetPrintSetup();
  LoadPrintSettingsBytes(data, size);
  Handle record = NewHandleClearTagged(2176, MakeTag("fuzz"));
  if (record) {
    PrValidate(record);
    DisposeHandle(record);
  }
  return 0;
}
