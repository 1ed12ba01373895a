/*
 * Turns clicks in the score view into commands and does the work of each main-loop pass.
 * PlugInClick brings a global point into the view's port and hands it to ClickControlBar, which
 * offers it to the mixer and panes first, then to the bar's slots, and last to the scroll bars,
 * position bar and page. A slot that is hit runs through RunControlSlotCommand. A drag lives on in
 * the instance's dragCallback, which InstanceIdle calls until the button is up, so a loop that
 * waits here has to keep calling InstanceIdle.
 */
#include "player/view/view_commands.h"

#include "foundation/host/window_services.h"
#include "foundation/time/time_services.h"
#include "graphics/graphics_port.h"
#include "playback/playback_tick.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/startup_probe.h"
#include "player/view/control_bar.h"
#include "player/view/document_commands.h"
#include "player/view/following/follow_display.h"
#include "player/view/instance_tips.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/keyboard_panel.h"
#include "player/view/page_commands.h"
#include "player/view/playback_commands.h"
#include "player/view/position_bar.h"
#include "player/view/position_bar_drag.h"
#include "player/view/scrolling_view.h"
#include "player/view/slider_commands.h"
#include "player/view/view_command_support.h"
#include "player/view/view_drawing.h"
#include "player/view/view_scroll_bars.h"
#include "player/view/view_layout.h"
#include "graphics/regions/region.h"
#include "player/view/mixer/mixer_panel.h"
#include "score/document_record.h"
#include "ui/events/keyboard.h"
#include "ui/layer_startup.h"

namespace {

// Slots by number.
enum Slot : int16_t {
  // Values follow from position, from kInfo at 0 to kKeyboard at 31, and the same number indexes
  // the instance's controlBar array. A name inserted in the middle would shift the command of
  // every slot after it.
  kInfo = 0, kPlay, kRewind, kForward, kPause, kStop, kVolume, kMixer, kTwoPages, kMeasureNumbers, kScrollView,
  kTempo, kMetronome, kPageSetup, kPrint, kPreviousPage, kNextPage, kZoom, kTransposeDown, kTransposeUp,
  kPartTranspose, kSaveCopy, kAbout, kSinging, kKaraoke, kMail, kSlot26, kPreviousDocument, kStavesChoice,
  kNextDocument, kRotate, kKeyboard
};

}  // namespace

void GetInstanceMouse(PlayerInstance* instance, Point* point) {
  (void)instance;
  GetMouse(point);
}

void WaitButtonUp(PlayerInstance* instance) {
  // The release that ends this loop may not have been seen by an idle step yet; a drag callback
  // still set then gets its closing call at the next pass.
  while (Button() > 0) {
    InstanceIdle(instance);
    SleepMilliseconds(5);
  }
}

// ---- The control bar's clicks and the idle step ----

void RunControlSlotCommand(PlayerInstance* instance, int16_t slot) {
  PlayerInstance& in = *instance;
  switch (slot) {
    case kInfo: PlugInInfo(instance); break;
    case kPlay:
      // Only an unpaused tune of this very instance is stopped. A paused one, or one playing in
      // another instance, takes the start path below.
      if (PlayingInstance == instance && in.pausedPosition == 0) {
        StopInstancePlayback(instance, true);
      } else {
        PickRandomAlbumEntry(instance);
        StartInstancePlayback(instance);
      }
      break;
    case kRewind: StartSeek(instance, -1); break;
    case kForward: StartSeek(instance, 1); break;
    case kPause: ToggleInstancePause(instance); break;
    case kStop: StopInstancePlayback(instance, true); break;
    case kVolume: StartVolumeSlider(instance); break;
    case kMixer:
      ShowMixer(instance);
      break;
    case kTwoPages:
      in.twoPages = !in.twoPages;
      if (in.twoPages) in.refreshLevel = 2;
      // DrawPageArea records pages only while it holds no left picture, so a change to how pages
      // look shows only once the old pictures are gone.
      DisposePagePictures(instance);
      break;
    case kMeasureNumbers:
      in.measureNumbersShown = !in.measureNumbersShown;
      DisposePagePictures(instance);
      break;
    case kScrollView:
      ToggleScrollingPageView(instance);
      DisposePagePictures(instance);
      break;
    case kTempo: StartTempoSlider(instance); break;
    case kMetronome: PressMetronome(instance); break;
    case kPageSetup: PlugInMiseEnPage(instance); break;
    case kPrint: PlugInPrint(instance); break;
    case kPreviousPage: StepPage(instance, -1); break;
    case kNextPage: StepPage(instance, 1); break;
    case kZoom: StartZoomSlider(instance); break;
    case kTransposeDown: PlugInTranspose(instance, -1); break;
    case kTransposeUp: PlugInTranspose(instance, 1); break;
    case kPartTranspose: StartPartTransposeSlider(instance); break;
    case kSaveCopy: PlugInSave(instance); break;
    case kAbout: ShowAboutBox(instance); break;
    case kSinging: ToggleSinging(instance); break;
    case kKaraoke:
      in.karaokePaneShown = !in.karaokePaneShown;
      // Shown, the pane lays out its text at the next draw; the page area changes size.
      DisposeKaraokeText(instance);
      break;
    case kMail: MailToAuthor(instance); break;
    case kSlot26: break;
    case kPreviousDocument: SwitchScoreView(instance, -1); break;
    case kStavesChoice: ToggleViewStavesOnly(instance); break;
    case kNextDocument: SwitchScoreView(instance, 1); break;
    case kRotate:
      // Pages are never drawn turned: the slot leaves the page as it is.
      break;
    case kKeyboard:
      in.keyboardShown = !in.keyboardShown;
      MarkStartupStep(in.keyboardShown ? "keyboard shown" : "keyboard hidden");
      ResetKeyboardMarks(&in.keyboardPanel);
      KeyboardMarks().Clear();
      DisposePagePictures(instance);
      break;
    // An unknown number leaves without a redraw, while slots that do nothing, such as kSlot26,
    // still reach the request below.
    default: return;
  }
  RequestInstanceRedraw(instance);
}

bool ClickControlBar(PlayerInstance* instance, Point point) {
  // FIXME(issue 91): the album's play-mode area takes its clicks here.
  if (instance->skipNextClick) {
    // One click is swallowed whole: the flag is cleared, so the next click is handled normally.
    instance->skipNextClick = 0;
    RequestInstanceRedraw(instance);
    return true;
  }
  // The about box goes at the next click, wherever it is.
  if (instance->aboutShown && !instance->aboutIsDialog) {
    instance->aboutShown = 0;
    // The full form paints the view's background before the bands, so nothing of the box stays
    // behind between them.
    if (GetQDThePort() && instance->document) PlugInDoDraw(instance, true);
    else RequestInstanceRedraw(instance);
    return true;
  }
  if (PlugClickMixer(instance, point)) return true;
  // The first pane to take the click ends the search, so the order here decides which one wins
  // where two overlap.
  if (ClickKaraokeText(instance, point) || ClickKaraokeScrollBar(instance, point) ||
      ClickVoiceStripHandle(instance, point) || ClickMixPane(instance, point))
    return true;
  Rect panel;
  GetKeyboardPanelRect(instance, &panel);
  // The right and bottom edges are outside: with a panel from 400 to 528, row 527 is a hit and row
  // 528 is not.
  if (instance->keyboardShown && point.v >= panel.top && point.v < panel.bottom && point.h >= panel.left &&
      point.h < panel.right) {
    ClickKeyboardPanel(instance, point);
    return true;
  }
  uint8_t state = 0;
  const int16_t slot = FindControlBarButton(instance, point, false, &state);
  if (slot < 0) {
    uint32_t keys[4] = {};
    GetKeys(keys);
    Rect bar;
    PositionBarRect(instance, &bar);
    // A range is chosen in the upper row of a two-row bar, or with a secondary (control) click.
    const bool range = instance->playOrder ? point.v < bar.top + 16 && PositionStripHeight(instance) > 16
                                           : KeyMapHasKey(keys, 59);
    if (ClickViewScrollBars(instance, point)) return true;
    if (ClickPositionBar(instance, point, KeyMapHasKey(keys, 56), range)) return true;
    Rect page;
    PageAreaRect(instance, &page);
    // The drag needs key 55 held and a document open. Otherwise a click on the page falls through
    // and, outside the logo area, is reported as not taken.
    if (KeyMapHasKey(keys, 55) && instance->document && point.v >= page.top && point.v < page.bottom &&
        point.h >= page.left && point.h < page.right) {
      BeginPageDrag(instance, point);
      return true;
    }
    Rect controls;
    if (instance->barStyle == 3 && ControlBarRect(instance, &controls)) {
      const Rect logo = LogoAreaRect(controls);
      if (point.v >= logo.top && point.v < logo.bottom && point.h >= logo.left && point.h < logo.right) {
        // Without an address nothing is opened, but the click still counts as taken.
        if (!LogoWebAddress().empty()) OpenURL(LogoWebAddress().c_str());
        return true;
      }
    }
    return false;
  }
  // Taken before the command runs, so the command's own time counts towards the hold: one that
  // lasts 20 ticks leaves 10 to wait, and one of 30 or more leaves none.
  const uint32_t pressed = TickCount();
  ControlBarSlot& s = instance->controlBar[slot];
  s.state = 1;
  // Drawn before the command, so that the press is visible while a slow command works.
  if (GetQDThePort()) DrawControlSlot(instance, static_cast<int16_t>(s.displayIndex), slot);
  RunControlSlotCommand(instance, slot);
  // The press shows for half a second; the command's drag runs meanwhile.
  while (TickCount() - pressed < kSlotHoldTicks) {
    InstanceIdle(instance);
    SleepMilliseconds(5);
  }
  HideInstanceTip();
  instance->tipShown = 0;
  RedrawInstanceControlBar(instance);
  return true;
}

bool PlugInClick(PlayerInstance* instance, Point where) {
  PlayerDebugLog("PlugInClick %d %d", where.h, where.v);
  ScopedPort keep(instance->hostView ? instance->hostView->port : nullptr);
  // GlobalToLocal converts for the current port, so the view's port has to be set before this. The
  // point is a copy, and the caller's stays global.
  GlobalToLocal(&where);
  return ClickControlBar(instance, where);
}

void InstanceIdle(PlayerInstance* instance) {
  // The render thread refuses a score whose times are dirty: a change made
  // since the last pass is laid out here.
  if (PlayingInstance == instance) RefreshPlayingScore();
  // Whichever instance idles first asks for this redraw and clears the pointer, so each change of
  // player is handled once.
  if (PreviouslyPlayingInstance) {
    RequestInstanceRedraw(PreviouslyPlayingInstance);
    PreviouslyPlayingInstance = nullptr;
  }
  // A tune that ended leaves its view on page 1, ready to play again.
  if (PlayingInstance == instance && instance->document && IsPlaybackTailOver()) {
    StopInstancePlayback(instance, true);
    instance->currentPage = 1;
    DisposePagePictures(instance);
    RequestInstanceRedraw(instance);
  }
  // FIXME(issue 91): the singing voice's steps and chained instances come
  // with the instance's idle step.
  RegionHandle clip = PlayingInstance == instance ? ClipOutMixer(instance) : nullptr;
  UpdateFollowDisplay(instance);
  // The region that ClipOutMixer hands over is owned here. It is set as the clip after the follow
  // display has drawn and then freed; a return placed between the two calls would leave the clip
  // changed and the region unfreed.
  if (clip) {
    SetClip(clip);
    DisposeRgn(clip);
  }
  if (PlayingInstance) DrawMixerMeters(instance);
  BlinkPlayButton(instance);
  // A negative position means there is none to show, and the bar is left as it was.
  if (GetHeardScorePosition(instance) >= 0) DrawPositionBar(instance, true);
  StepKeyboardPanel(instance);
  if (instance->dragCallback && instance->document) {
    // The pointer is copied because the field is cleared before the closing call. A callback that
    // sets a new drag from inside that call therefore keeps it, and the old one is not called
    // again.
    InstanceContinuousHandler callback = instance->dragCallback;
    if (Button() <= 0) {
      instance->dragCallback = nullptr;
      callback(instance, false);
    } else {
      // True means the button is still down. The false call above comes once, at the first pass
      // that finds it up.
      callback(instance, true);
    }
  } else if (!instance->skipNextClick && GetQDThePort()) {
    // Tips and the position label wait while a drag runs or a click is due to be swallowed, and
    // they need a port to draw in.
    UpdateInstanceTip(instance);
    UpdatePositionLabel(instance, true);
  }
}
