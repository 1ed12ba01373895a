// The floating mixer panel over the page area: a row per strip with its
// name, volume bar, pan marker, mute button and two level meters; arrows to
// scroll, a reset button, a grouping button, a title bar to move it and a
// corner to resize it. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"
#include "graphics/regions/region.h"

struct PlayerInstance;
struct MixerStrip;

// The window, above the view, marks its list changed when a strip changes;
// without it the list's flag is set alone.
struct MixerPanelHooks {
  void (*listModified)() = nullptr;
};
InstalledTable<MixerPanelHooks>& MixerPanelHooksTable();

// Process-wide: where the panel is and how it was last dragged.
struct MixerPanelState {
  Rect panel;               // M, in window coordinates
  int16_t storedWidth;      // 0: not set
  int16_t storedHeight;
  int16_t dragH, dragV;     // offset from the centred place
  int32_t visibleRows;
  Rect closeButton;
  uint8_t paintMuteTarget;
  Point lastMouse;
};
MixerPanelState& GetMixerPanelState();

// Pure geometry: the panel in an area for a number of rows, with the
// stored size and drag offset of the state; the rows that fit.
struct MixerPlacement {
  Rect panel;
  int32_t visibleRows;
};
MixerPlacement PlaceMixer(const Rect& area, int32_t rows, const MixerPanelState& state);
Rect MixerRowRect(const Rect& panel, int32_t row);
Rect MixerVolumeBar(const Rect& row);
Rect MixerMeterRect(const Rect& row, int32_t channel);  // 0 left, 1 right
Rect MixerResetButton(const Rect& panel);
Rect MixerGroupingButton(const Rect& panel);
Rect MixerTitleBar(const Rect& panel);
Rect MixerResizeCorner(const Rect& panel);
Rect MixerCloseButton(const Rect& panel);
// The lit part of a meter for a level (0..200 full scale); true when it
// shows red (the level is above full scale).
bool MixerMeterFill(const Rect& meter, int32_t level, Rect* lit);
// Volume 0..127 and pan 0..128 from a mouse position on a bar.
int32_t MixerVolumeAt(const Rect& bar, int16_t h);
int32_t MixerPanAt(const Rect& bar, int16_t h);

void ShowMixer(PlayerInstance* instance);
void ToggleMixer(PlayerInstance* instance);
void RedrawMixerIfShown(PlayerInstance* instance);
void MixerRect(PlayerInstance* instance, Rect* rect);
// When shown, the clip loses the panel; the saved clip to put back with
// SetClip and DisposeRgn, or null.
RegionHandle ClipOutMixer(PlayerInstance* instance);
void LayOutMixer(PlayerInstance* instance);
void DrawMixerPanel(PlayerInstance* instance);
void DrawMixerStrip(PlayerInstance* instance, int32_t strip, int32_t row);
void DrawMixerMeter(PlayerInstance* instance, int32_t strip, int32_t row);
void DrawMixerMeters(PlayerInstance* instance);
// A row's two meters at the given levels.
void DrawMixerMeterLevels(int32_t row, int32_t left, int32_t right);
// The meter levels of a strip: the maxima over it and the strips that
// grouping hides behind it.
void MixerStripLevels(PlayerInstance* instance, int32_t strip, int32_t* left, int32_t* right);
// The point in window coordinates; true when the mixer took the click.
bool PlugClickMixer(PlayerInstance* instance, Point point);
// The hover text over the panel; false when the point is not over it.
bool MixerHelpText(PlayerInstance* instance, Point point, char* text, int32_t capacity);
// The hover list of an interface language.
int16_t MixerHelpListId(int16_t language);
// The item of the hover list for a point in the panel.
int16_t MixerHelpItem(const Rect& panel, bool joined, Point point);
