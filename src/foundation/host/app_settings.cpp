#include "foundation/host/app_settings.h"

#include "foundation/text/strings.h"

namespace {
LayerAppSettings gSettings{};
}  // namespace

LayerAppSettings& GetLayerAppSettings() { return gSettings; }

void SetApplicationName() {
  gSettings.applicationHook = EmptyApplicationHook;
  CopyStringBounded(gSettings.displayName, "Cavelo Player", sizeof gSettings.displayName);
  CopyStringBounded(gSettings.displayNameCopy, "Cavelo Player", sizeof gSettings.displayNameCopy);
  gSettings.options[0] = 1;
  gSettings.options[1] = 0;
  gSettings.options[2] = 0;
  gSettings.options[3] = 1;
  gSettings.uiScalePercent = 100;
}

void EmptyApplicationHook() {}
