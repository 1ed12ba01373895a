#include "platform/platform_alert.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>

namespace {

int HeadlessAlert(const char* text, const char* const* buttons, int buttonCount, int defaultButton) {
  std::fprintf(stderr, "[alert] %s", text ? text : "");
  if (buttons && defaultButton >= 0 && defaultButton < buttonCount && buttons[defaultButton])
    std::fprintf(stderr, " [%s]", buttons[defaultButton]);
  std::fputc('\n', stderr);
  return defaultButton;
}

std::atomic<PlatformAlertSink> gSink{HeadlessAlert};

}  // namespace

int PlatformShowAlert(const char* text, const char* const* buttons, int buttonCount, int defaultButton) {
  return gSink.load()(text, buttons, buttonCount, defaultButton);
}

void PlatformSetAlertSink(PlatformAlertSink sink) { gSink = sink ? sink : HeadlessAlert; }

void PlatformWriteSystemLog(const char* text) { syslog(LOG_NOTICE, "%s", text ? text : ""); }
