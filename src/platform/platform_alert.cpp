#include "platform/platform_alert.h"

#include <SDL.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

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

int PlatformMessageBoxAlert(const char* text, const char* const* buttons, int buttonCount, int defaultButton) {
  if (buttonCount <= 0 || buttonCount > 8 || !buttons) return HeadlessAlert(text, buttons, buttonCount, defaultButton);
  // The first line is the message, the rest the informative text.
  const std::string all = text ? text : "";
  const size_t cut = all.find('\n');
  const std::string title = cut == std::string::npos ? all : all.substr(0, cut);
  const std::string body = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(buttonCount));
  for (int i = 0; i < buttonCount; ++i) {
    data[static_cast<size_t>(i)].buttonid = i;
    data[static_cast<size_t>(i)].text = buttons[i] ? buttons[i] : "";
    data[static_cast<size_t>(i)].flags = i == defaultButton ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
  }
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_ERROR;
  box.title = title.c_str();
  box.message = body.empty() ? title.c_str() : body.c_str();
  box.numbuttons = buttonCount;
  box.buttons = data.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0 || chosen >= buttonCount)
    return HeadlessAlert(text, buttons, buttonCount, defaultButton);
  return chosen;
}
