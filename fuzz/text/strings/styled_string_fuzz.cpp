// The styled-string reader and the editing calls on arbitrary bytes: the
// input (up to its first NUL) as a string, read at two resolutions, rebuilt,
// cut, joined and split at offsets taken from its own bytes.
#include <cstdint>
#include <string>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "score/score_resolution.h"
#include "text/strings/styled_string.h"

namespace {

void DisposeHandleIf(Handle h) {
  if (h) DisposeHandle(h);
}

void Exercise(const char* s, int32_t a, int32_t b) {
  if (TEStyleRecord* record = CvtTextDataToStyleHandle(s)) {
    DisposeHandleIf(StyleRecordToStyledHeader(record, nullptr));
    TextStyle out{};
    DisposeHandleIf(StyleRecordToStyledHeader(record, &out));
    DisposeHandleIf(StyledHeaderForRange(record, a, b, nullptr, &out));
    DisposeTEStyleRecord(record);
  }
  char small[8];
  char large[600];
  NormalizeStyledString(s, small, sizeof small);
  NormalizeStyledString(s, large, sizeof large);
  TextStyle style{};
  GetStyledStringStyleAt(s, a, &style);
  const int32_t length = GetStyledStringLength(s);
  DisposeStyledString(CopyStyledSubstring(s, a, b, &style));
  DisposeStyledString(DeleteStyledRange(s, a, b, length));
  DisposeStyledString(InsertStyledText(s, length, s, a, length));
  StyledString made = MakeStyleRunsFromString(s, &style);
  made = AppendStyledSubstring(s, a, b, made);
  DisposeStyledString(made);
  Handle marked = StyledStringToRunMarkedText(s, static_cast<int32_t>(std::string(s).size()));
  if (marked) {
    std::string text(*marked, static_cast<size_t>(GetHandleSize(marked)));
    text.push_back(0);
    DisposeHandleIf(StyledStringFromRunMarkedText(s, 0, text.c_str()));
    DisposeHandle(marked);
  }
  DisposeHandleIf(GetStyledStringTextHandle(s, static_cast<int32_t>(std::string(s).size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  std::string s(reinterpret_cast<const char*>(data), size);
  s = s.c_str();  // up to the first NUL
  const int32_t a = size > 1 ? static_cast<int8_t>(data[size - 1]) : 0;
  const int32_t b = size > 2 ? static_cast<uint8_t>(data[size - 2]) : 5;
  SetResolution(72);
  Exercise(s.c_str(), a, b);
  SetResolution(144);
  Exercise(s.c_str(), a, b);
  SetResolution(72);
  return 0;
}
