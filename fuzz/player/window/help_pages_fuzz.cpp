// The help page builder on arbitrary bytes as a combined help file: the
// chunks, the contents and every page filled into a template that holds each
// key twice are made without a crash, a hang or a read outside the input,
// and only plain page names come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "player/window/help_page_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string pageTemplate =
      "<html><title>$$TITLE$$</title>$$MENU$$$$HEADER$$$$CONTENT$$$$FOOTER$$"
      "$$MENU$$$$HEADER$$$$CONTENT$$$$FOOTER$$$$TITLE$$$$ $$$</html>";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseHelpContents(text);
  MakeHelpPages(text, &pageTemplate, [](const std::string& name, const std::string&) {
    if (!IsHelpPageName(name)) std::abort();
  });
  return 0;
}
