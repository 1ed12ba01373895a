#include "foundation/host/window_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "platform/platform_alert.h"
#include "platform/platform_input.h"

namespace {

constexpr size_t kParamTextSize = 256;
char gParamText[4][kParamTextSize];
bool gErrorAlertShowing = false;
bool gDrawingRollover = false;
// The start-up messages: text lines, each followed by CR LF (tag 'Agr1').
Handle LayerMessageBuffer = nullptr;

// The built-in texts of the alerts the foundation shows before resources exist.
const char* BuiltInAlertText(int16_t alertId) {
  switch (alertId) {
    case 300: return "^0";
    default: return "^0 ^1 ^2 ^3";
  }
}

}  // namespace

void ShowErrorAlert(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Raised while the alert is up (from its own modal loop): no second alert,
  // but the message still reaches the log.
  if (gErrorAlertShowing) {
    WriteLogLine("%s", text);
    return;
  }

  gErrorAlertShowing = true;
  WriteLogLine("%s", text);
  int quit = 0;
  if (auto show = FoundationHost().ShowErrorAlert) {
    quit = show(text);
  } else {
    std::string full = std::string("The program has encountered an error:\n") + text;
    static const char* const kButtons[] = {"Continue", "Quit"};
    quit = PlatformShowAlert(full.c_str(), kButtons, 2, 0) == 1;
  }
  gErrorAlertShowing = false;
  if (quit) std::exit(-1);
}

void ParamText(const char* text0, const char* text1, const char* text2, const char* text3) {
  const char* texts[4] = {text0, text1, text2, text3};
  for (int i = 0; i < 4; ++i) {
    std::snprintf(gParamText[i], kParamTextSize, "%s", texts[i] ? texts[i] : "");
  }
}

const char* ParamString(int16_t index) { return index >= 0 && index < 4 ? gParamText[index] : ""; }

void SubstituteParamText(const char* alertText, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < capacity) out[n++] = c;
  };
  for (const char* p = alertText ? alertText : ""; *p; ++p) {
    if (p[0] == '^' && p[1] >= '0' && p[1] <= '3') {
      // The substituted text is copied as it stands: a caret in it stays a caret.
      for (const char* s = gParamText[p[1] - '0']; *s; ++s) put(*s);
      ++p;
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
}

int16_t Alert(int16_t alertId, void* filterProc) {
  // -1 from the layer: the alert resource is missing or nothing can show it
  // (Collapse before the player's files are open); the built-in form keeps
  // the message from vanishing.
  if (auto alert = FoundationHost().Alert) {
    const int16_t item = alert(alertId, filterProc);
    if (item != -1) return item;
    WriteLogLine("Alert %d could not be shown; using the built-in form", alertId);
  }
  char text[4 * kParamTextSize + 64];
  SubstituteParamText(BuiltInAlertText(alertId), text, sizeof text);
  static const char* const kButtons[] = {"OK"};
  return static_cast<int16_t>(PlatformShowAlert(text, kButtons, 1, 0) + 1);
}

void AppendLayerLogText(const char* text) {
  if (!text) text = "";
  if (!LayerMessageBuffer) LayerMessageBuffer = NewHandleTagged(0, MakeTag("Agr1"));
  if (!LayerMessageBuffer) return;
  const int32_t old = GetHandleSize(LayerMessageBuffer);
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(0x7FFFFFF0 - old)) return;
  const int32_t grown = old + static_cast<int32_t>(length) + 2;
  SetHandleSize(LayerMessageBuffer, grown);
  if (GetHandleSize(LayerMessageBuffer) != grown) return;  // out of memory: the line is lost
  char* data = *LayerMessageBuffer;
  std::memcpy(data + old, text, length);
  data[old + static_cast<int32_t>(length)] = 13;
  data[old + static_cast<int32_t>(length) + 1] = 10;
}

void FlushLayerMessagesAtExit() {
  if (!LayerMessageBuffer) return;
  Handle buffer = LayerMessageBuffer;
  LayerMessageBuffer = nullptr;
  const int32_t size = GetHandleSize(buffer);
  // The final CR becomes the end of the text: no last line break.
  std::string text(*buffer, static_cast<size_t>(size >= 2 ? size - 2 : 0));
  DisposeHandle(buffer);
  ShowErrorAlert("%s", text.c_str());
}

void GetKeys(uint32_t keyMap[4]) {
  if (auto layer = FoundationHost().GetKeys) return layer(keyMap);
  PlatformGetKeyMap(keyMap);
}

int16_t Button() {
  if (auto layer = FoundationHost().Button) return layer();
  return static_cast<int16_t>(PlatformMouseButton());
}

void GetMouse(Point* where) {
  if (!where) return;
  if (auto layer = FoundationHost().GetMouse) return layer(where);
  PlatformMousePosition(&where->h, &where->v);
}

bool IsDrawingRollover() { return gDrawingRollover; }
void SetDrawingRolloverFlag(bool drawing) { gDrawingRollover = drawing; }

int16_t GetExtraTitleBarHeight() { return 0; }
