/*
 * Turns presses in the karaoke pane into a play range, a mix value or a new pane height. A click
 * function tests its rectangles, returns false when the point is not its own, and for a drag notes
 * the press in the statics below and puts a tracker in the instance's dragCallback. The tracker
 * reads the mouse on each call and clears the callback when called with stillDown false. Heights
 * are worked out from the height at the press, so a drag beyond a limit and back ends where the
 * mouse is.
 */
#include <algorithm>

#include "foundation/host/window_services.h"
#include "graphics/geometry.h"
#include "player/instance/mixer_strips.h"
#include "player/instance/player_instance.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/karaoke/karaoke_walker.h"
#include "player/view/mixer/mixer_panel.h"
#include "player/view/playback_commands.h"
#include "ui/events/keyboard.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"

namespace {

bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

int16_t gGrabOffset = 0;  // the press's distance from the thumb's left
// Shared by both height handles: the press on either one overwrites them, and only its tracker
// reads them.
int16_t gClickV = 0, gHeightAtClick = 0;

void TrackMixThumb(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    instance->dragCallback = nullptr;
    return;
  }
  Point mouse{};
  GetMouse(&mouse);
  Rect track;
  MixTrackRect(instance, &track);
  // Taking off the grab distance keeps the grabbed spot of the thumb under the mouse.
  const int16_t value = MixValueAt(track.left, track.right, mouse.h - gGrabOffset, MixValue);
  if (value == MixValue) return;
  // Stored first, because DrawMixPane and ApplyMix read the new value from here.
  MixValue = value;
  DrawMixPane(instance);
  if (ApplyMix(instance)) RedrawMixerIfShown(instance);
}

// A new height moves the neighbouring panes as well, so the whole instance is drawn again. Laying
// out also sends the text back to its top.
void RelayOut(PlayerInstance* instance) {
  LayOutKaraokeText(instance);
  RequestInstanceRedraw(instance);
}

void TrackMixHandle(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    instance->dragCallback = nullptr;
    return;
  }
  Point mouse{};
  GetMouse(&mouse);
  const int16_t h = DraggedMixPaneHeight(gHeightAtClick, gClickV, mouse.v);
  if (h == MixPaneHeightSetting) return;
  MixPaneHeightSetting = h;
  RelayOut(instance);
}

void TrackStripHandle(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    instance->dragCallback = nullptr;
    return;
  }
  Point mouse{};
  GetMouse(&mouse);
  Rect strip, text;
  VoiceStripRect(instance, &strip);
  KaraokeTextRect(instance, &text);
  // The strip may grow down to the text area's bottom, no further.
  const int16_t h = DraggedVoiceStripHeight(gHeightAtClick, gClickV, mouse.v,
                                            static_cast<int16_t>(text.bottom - strip.top));
  if (h == VoiceStripHeightSetting) return;
  VoiceStripHeightSetting = h;
  RelayOut(instance);
}

}  // namespace

// A strip 60 high, pressed at 100 and dragged to 130, becomes 90 before the limits apply. If the
// room is less than the minimum height, the minimum wins.
int16_t DraggedVoiceStripHeight(int16_t atClick, int16_t clickV, int16_t mouseV, int16_t most) {
  const int32_t h = int32_t{atClick} + mouseV - clickV;
  return static_cast<int16_t>(std::clamp<int32_t>(h, kMinimumVoiceStripHeight,
                                                  std::max<int32_t>(most, kMinimumVoiceStripHeight)));
}

// The handle sits at the pane's top, so moving up makes it higher: 40 high, pressed at 300 and
// dragged to 280 gives 60 before the limits.
int16_t DraggedMixPaneHeight(int16_t atClick, int16_t clickV, int16_t mouseV) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(int32_t{atClick} + clickV - mouseV, kMinimumMixPaneHeight, kMaximumMixPaneHeight));
}

bool ApplyKaraokeSelection(PlayerInstance* instance, int32_t selStart, int32_t selEnd) {
  PlayerInstance& in = *instance;
  in.loopPlayback = 0;
  if (selEnd <= selStart) {
    // An empty selection, such as a plain click leaves, stops playback only when there was a range
    // to drop; otherwise the music goes on.
    if (in.rangeEndTick > in.rangeStartTick) {
      StopInstancePlayback(instance, false);
      in.rangeStartTick = in.rangeEndTick = 0;
      SetLoopRange(instance, 0, 9999, 0, 0);
    }
    return true;
  }
  StaffHandle staff = FindKaraokeStaff(instance);
  // The selection's end is exclusive, so the range runs from the start of character selStart to
  // the end of character selEnd - 1: a selection of 4 to 9 asks for characters 4 and 8. If either
  // has no time the old range stays, with looping off.
  int32_t start = 0, end = 0, ignored = 0;
  if (!staff || !KaraokeCharToTime(staff, in.karaokeSyllableMap, selStart, &start, &ignored) ||
      !KaraokeCharToTime(staff, in.karaokeSyllableMap, selEnd - 1, &ignored, &end))
    return false;
  in.rangeStartTick = start;
  in.rangeEndTick = end;
  // The range is given by times here, so no measure bounds are kept beside it.
  in.loopStartMeasure = in.loopEndMeasure = -1;
  SetLoopRange(instance, 0, 9999, start, end);
  in.loopPlayback = 1;
  return true;
}

bool ClickKaraokeText(PlayerInstance* instance, Point point) {
  PlayerInstance& in = *instance;
  if (!IsKaraokeMode(instance) || !in.karaokeText) return false;
  Rect view;
  KaraokeTextViewRect(instance, &view);
  if (!Inside(view, point)) return false;
  uint32_t keys[4] = {};
  GetKeys(keys);
  // The lyrics are read-only: the syllable map indexes every byte of them,
  // so the secondary button's Edit menu offers Copy and Select All alone.
  TEContextualMenu(point, KeyMapHasKey(keys, 56) ? 1 : 0, in.karaokeText, true);
  RedrawKaraokeText(instance);
  ApplyKaraokeSelection(instance, (*in.karaokeText)->selStart, (*in.karaokeText)->selEnd);
  return true;
}

bool ClickVoiceStripHandle(PlayerInstance* instance, Point point) {
  Rect handle;
  VoiceStripHandleRect(instance, &handle);
  if (!IsKaraokeMode(instance) || !Inside(handle, point)) return false;
  gClickV = point.v;
  gHeightAtClick = VoiceStripHeightSetting;
  instance->dragCallback = TrackStripHandle;
  return true;
}

bool ClickMixPane(PlayerInstance* instance, Point point) {
  if (!IsKaraokeMode(instance)) return false;
  Rect sw, track, thumb, handle;
  MixSwitchRect(instance, &sw);
  MixTrackRect(instance, &track);
  MixThumbRect(instance, &thumb);
  MixPaneHandleRect(instance, &handle);
  if (Inside(sw, point)) {
    const bool wasOn = MixOn != 0;
    // Switched before the volumes are touched, since ApplyMix does nothing while MixOn is 0.
    // Turning the mix off therefore goes through RestoreMixerStrips instead.
    MixOn = wasOn ? 0 : 1;
    if (wasOn) {
      RestoreMixerStrips(instance);
      RedrawMixerIfShown(instance);
    } else {
      if (ApplyMix(instance)) RedrawMixerIfShown(instance);
    }
    DrawMixPane(instance);
    return true;
  }
  if (Inside(track, point)) {
    const bool onThumb = Inside(thumb, point);
    // Off the thumb, half its width is used: a press 100 pixels along puts the thumb's left at 78,
    // where the track allows it.
    gGrabOffset = onThumb ? static_cast<int16_t>(point.h - thumb.left) : kMixThumbWidth / 2;
    MixOn = 1;
    // Off the thumb it jumps to centre on the mouse; on it, it waits for a move.
    const int16_t value = onThumb ? MixValue : MixValueAt(track.left, track.right, point.h - gGrabOffset, MixValue);
    if (value != MixValue) {
      MixValue = value;
      DrawMixPane(instance);
      if (ApplyMix(instance)) RedrawMixerIfShown(instance);
    }
    instance->dragCallback = TrackMixThumb;
    return true;
  }
  if (Inside(handle, point)) {
    gClickV = point.v;
    gHeightAtClick = MixPaneHeightSetting;
    instance->dragCallback = TrackMixHandle;
    return true;
  }
  return false;
}
