/*
 * Lays out and draws the karaoke pane: from top to bottom the voice strip, the lyrics, the mix
 * pane and, below them, the keyboard panel's room. OpenKaraokeText builds the lyrics and their
 * syllable map, LayOutKaraokeText fits them to the view, and UpdateKaraokeText is then called with
 * the play time to move countdown, highlight and scroll on by one step. The highlight state, the
 * mix settings and the strip's last time are process-wide, while text, map, pending scroll and
 * countdown belong to the instance. The rectangles are worked out afresh from the current heights,
 * so drawing and clicks agree.
 */
#include "player/view/karaoke/karaoke_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/page_items/image_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/instance/mixer_strips.h"
#include "player/playlist/mixer_strip.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/karaoke/karaoke_walker.h"
#include "player/view/karaoke/voice_strip.h"
#include "player/view/player_messages.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "text/strings/text_edit_record.h"
#include "ui/text_editing/te_record.h"
#include "ui/text_editing/te_styles.h"

uint8_t MixOn = 1;
int16_t MixValue = 1024;
// The play time the voice strip was last drawn for; DrawVoiceStrip skips a repeated time unless
// forced.
int32_t lastStripTime = -1;
KaraokeHighlight KaraokeHighlightState;

namespace {

constexpr uint32_t kPaneBackground = 0xFDFDDF;
constexpr uint32_t kHighlightGreen = 0x00FF00;

RGBColor Rgb(uint32_t rgb) {
  // Multiplying by 257 repeats the byte, so 0xFD becomes 0xFDFD and 0xFF the full 0xFFFF.
  return RGBColor{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257), static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
                  static_cast<uint16_t>((rgb & 0xFF) * 257)};
}

void Paint(const Rect& r, uint32_t rgb) {
  const RGBColor c = Rgb(rgb);
  RGBForeColor(&c);
  PaintRect(&r);
}

void Frame(const Rect& r, uint32_t rgb) {
  const RGBColor c = Rgb(rgb);
  RGBForeColor(&c);
  FrameRect(&r);
}

int16_t C16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

bool IsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The grab handle of a pane: three dots in a 6 x 6 square.
// The grip the keyboard panel's header shows too.
constexpr int16_t kGrabHandleIcon = 3012;

void DrawGrabHandle(const Rect& square) {
  if (IsEmpty(square)) return;
  DrawIcon(&square, kGrabHandleIcon, 0, 100, 100);
}

TEHandle Text(const PlayerInstance* instance) { return instance->karaokeText; }

// Draws the text again under a rectangle of the view.
void RedrawTextUnder(PlayerInstance* instance, const Rect& r) {
  TEHandle te = Text(instance);
  if (!te || IsEmpty(r)) return;
  Rect clipped;
  // Limited to the text's view, so erasing cannot reach into the neighbouring panes.
  if (!SectRect(&r, &(*te)->viewRect, &clipped)) return;
  const RGBColor back = Rgb(kPaneBackground);
  EraseRectWithColor(&clipped, &back);
  TEUpdate(&clipped, te);
}

// The highlight of a span: the text engine's rectangle around its glyphs.
Rect SpanRect(PlayerInstance* instance, int32_t start, int32_t end) {
  // The result is the bounding box of the region, so a span broken over two lines gives one box
  // around both. It is empty without a text, a span or a region.
  TEHandle te = Text(instance);
  Rect r{0, 0, 0, 0};
  if (!te || end <= start) return r;
  RegionHandle region = TEGetHiliteRgn(start, end, te);
  if (!region) return r;
  CopyRegionBounds(region, &r);
  DisposeRgn(region);
  return r;
}

void DrawHighlight(PlayerInstance* instance, const Rect& a) {
  TEHandle te = Text(instance);
  if (!te || IsEmpty(a)) return;
  Rect clipped;
  if (!SectRect(&a, &(*te)->viewRect, &clipped)) return;
  Paint(clipped, kHighlightGreen);
  // The text over the bar, without erasing it.
  const uint8_t erase = (*te)->eraseBackground;
  // With erasing on, TEUpdate would wipe out the green just painted. The former setting is put
  // back afterwards for other updates.
  TESetEraseBackground(0, te);
  TEUpdate(&clipped, te);
  TESetEraseBackground(erase, te);
}

// Moves the text and the highlight rectangles up by dy (down when negative).
void MoveText(PlayerInstance* instance, int32_t dy) {
  TEHandle te = Text(instance);
  if (!te || dy == 0) return;
  (*te)->destTop -= dy;
  (*te)->destBottom -= dy;
  // The stored rectangles move with the text so that they stay on their syllables; empty ones stay
  // at zero.
  KaraokeHighlight& h = KaraokeHighlightState;
  for (Rect* r : {&h.drawn, &h.animated, &h.target})
    if (!IsEmpty(*r)) OffsetRect(r, 0, C16(-dy));
  if (!IsEmpty(instance->countdownRect)) OffsetRect(&instance->countdownRect, 0, C16(-dy));
  RedrawTextUnder(instance, (*te)->viewRect);
  // The whole view has just been redrawn, so no bar is on the screen any more. The caller has to
  // draw it again.
  h.drawn = Rect{0, 0, 0, 0};
}

// The text offset of the first entry with words after the one playing.
int32_t NextLineOffset(BandTextIndex map, int32_t t) {
  const int32_t count = map ? RecordCount(map) : 0;
  // The search starts at the entry for this time, or at the first one when there is none yet.
  // Entries without words are passed over, and -1 means that no words follow.
  for (int32_t e = std::max(FindSyllableMapEntry(t, map), 0); e < count; ++e)
    if ((*map)[e].itemIndex >= 0 && (*map)[e].firstTick > t) return (*map)[e].textOffset;
  return -1;
}

int32_t TextHeight(TEHandle te) {
  return static_cast<int32_t>(std::ceil(TEGetHeight((*te)->nLines, 1, te)));
}

void DrawCountdown(PlayerInstance* instance, int32_t wait) {
  PlayerInstance& in = *instance;
  TEHandle te = Text(instance);
  if (!te || in.countdownStart <= 0) return;
  const Rect view = (*te)->viewRect;
  const float scale = std::max(in.karaokeTextScale, 0.1f);
  // lastEnd can be -1 before anything was lit, or stem from a longer text, so it is brought within
  // this one.
  const int32_t anchor = std::clamp(KaraokeHighlightState.lastEnd, 0, (*te)->teLength);
  TextStyle style{};
  int16_t lineHeight = 0, ascent = 0;
  TEGetStyle(anchor, &style, &lineHeight, &ascent, te);
  const int32_t h = std::max<int32_t>(style.tsSize, 10);
  const int32_t line = LineOfOffset(anchor, te);
  // Gives 0 for a line that does not exist, so a missing next line counts as a blank one below.
  auto lineLength = [te](int32_t l) {
    return l >= 0 && l < (*te)->nLines ? TELineStarts(*te)[l + 1] - TELineStarts(*te)[l] : 0;
  };
  const int32_t length = lineLength(line), nextLength = lineLength(line + 1);
  TEPoint point{};
  int32_t left = 0, right = 0, barWidth = 0;
  // With words on this line and the next, a small box goes right after the last character.
  // Otherwise there is an empty line to use, and the box takes the view's width less 8 pixels on
  // each side.
  if (length >= 2 && nextLength >= 2) {
    TEGetPoint(anchor, te, &point);
    left = point.h + static_cast<int32_t>(2 * scale);
    right = point.h + static_cast<int32_t>(4 * scale) + static_cast<int32_t>(64 * scale);
    barWidth = static_cast<int32_t>(64 * scale);
  } else {
    // A short next line gives the box its place; when the current line is the short one, or there
    // is no next line, the box stays at the anchor.
    const int32_t at = nextLength < 2 && line + 1 < (*te)->nLines ? TELineStarts(*te)[line + 1] : anchor;
    TEGetPoint(at, te, &point);
    left = view.left + 8;
    right = view.right - 8;
    barWidth = right - left;
  }
  // The box is shifted, not cut, so that it keeps its width at the end of a long line.
  if (right > view.right) {
    left -= right - view.right;
    right = view.right;
  }
  // The box stands on the point's v and rises from there: a size of 12 at scale 1.5 makes it 21
  // pixels high.
  const Rect box{C16(point.v - static_cast<int32_t>((h + 2) * scale)), C16(left), C16(point.v), C16(right)};
  if (IsEmpty(box)) return;
  in.countdownRect = box;
  const RGBColor back = Rgb(kPaneBackground);
  EraseRectWithColor(&box, &back);
  Frame(box, 0x00C000);
  Rect bar = box;
  InsetRect(&bar, 3, 3);
  // The filled width is scaled to barWidth, which can be more than the inset bar holds, so it is
  // cut at the inset edge and does not run over the frame.
  bar.right = C16(std::min<int32_t>(bar.right, bar.left + CountdownFillWidth(in.countdownStart, wait, barWidth)));
  if (!IsEmpty(bar)) Paint(bar, 0x00FF80);
  char digits[16];
  // Whole seconds, cut off: 5900 shows 5, and the last second shows 0.
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(wait / 1000));
  TextFont(style.tsFont);
  TextFace(style.tsFace);
  TextSize(static_cast<float>(h) * scale * 0.8f);
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  const int32_t w = CStringWidth(digits);
  MoveTo(C16((box.left + box.right - w) / 2), C16(box.bottom - static_cast<int32_t>(3 * scale) - 2));
  DrawCString(digits);
}

}  // namespace

void VoiceStripRect(const PlayerInstance* instance, Rect* rect) {
  const int16_t top = C16(instance->viewTop + TopAreaHeight(instance));
  *rect = Rect{top, instance->viewLeft, C16(top + VoiceStripHeight(instance)), ViewWindowRight(instance)};
}

// At the bottom left, since the strip grows downward; the mix pane's handle is at its top left
// because that pane grows upward.
void VoiceStripHandleRect(const PlayerInstance* instance, Rect* rect) {
  Rect strip;
  VoiceStripRect(instance, &strip);
  *rect = IsEmpty(strip) ? Rect{0, 0, 0, 0}
                         : Rect{C16(strip.bottom - 6), strip.left, strip.bottom, C16(strip.left + 6)};
}

void KaraokeTextRect(const PlayerInstance* instance, Rect* rect) {
  const int16_t top = C16(instance->viewTop + TopAreaHeight(instance) + VoiceStripHeight(instance));
  // In a low window the lower panes can reach above the text's top; the bottom is then set to the
  // top, which gives an empty rectangle, not an inverted one. The 14 pixels on the right are left
  // for the scroll bar.
  const int16_t bottom =
      C16(ViewWindowBottom(instance) - GetKeyboardPanelHeight(instance) - MixPaneHeight(instance));
  *rect = Rect{top, instance->viewLeft, std::max(top, bottom), C16(ViewWindowRight(instance) - 14)};
}

void KaraokeTextViewRect(const PlayerInstance* instance, Rect* rect) {
  *rect = Rect{0, 0, 0, 0};
  // The rectangle of the last layout, which is where the text really is, not the one the current
  // heights would give.
  if (IsKaraokeMode(instance) && instance->karaokeText) *rect = (*instance->karaokeText)->viewRect;
}

bool MixPaneRect(const PlayerInstance* instance, Rect* rect) {
  const int16_t h = MixPaneHeight(instance);
  *rect = Rect{0, 0, 0, 0};
  if (h == 0) return false;
  Rect text;
  KaraokeTextRect(instance, &text);
  const int16_t bottom = C16(ViewWindowBottom(instance) - GetKeyboardPanelHeight(instance));
  *rect = Rect{C16(bottom - h), text.left, bottom, ViewWindowRight(instance)};
  return true;
}

void MixPaneHandleRect(const PlayerInstance* instance, Rect* rect) {
  Rect pane;
  *rect = MixPaneRect(instance, &pane) ? Rect{pane.top, pane.left, C16(pane.top + 6), C16(pane.left + 6)}
                                       : Rect{0, 0, 0, 0};
}

void MixSwitchRect(const PlayerInstance* instance, Rect* rect) {
  Rect pane;
  *rect = Rect{0, 0, 0, 0};
  if (!MixPaneRect(instance, &pane)) return;
  // The label is measured in the font DrawMixPane draws it in. The call therefore changes the
  // port's font, also when it is made for a click.
  TextFont(3);
  TextFace(0);
  TextSize(10);
  const int32_t w = CStringWidth(GetPlayerMessageString(4));
  // Box and label are centred together: in a pane from 0 to 400 with a label of 92, they take 150
  // to 250.
  const int32_t x0 = (pane.left + pane.right - 8 - w) / 2;
  *rect = Rect{C16(pane.top + 4), C16(x0), C16(pane.top + 12), C16(x0 + w + 8)};
}

void MixTrackRect(const PlayerInstance* instance, Rect* rect) {
  Rect pane;
  *rect = MixPaneRect(instance, &pane)
              ? Rect{C16(pane.top + 16), C16(pane.left + 18), C16(pane.bottom - 4), C16(pane.right - 18)}
              : Rect{0, 0, 0, 0};
}

void MixThumbRect(const PlayerInstance* instance, Rect* rect) {
  Rect track;
  MixTrackRect(instance, &track);
  // Without a mix pane the track is all zeros, so the thumb has no height and no point can hit it.
  const int32_t x = MixThumbLeft(track.left, track.right, MixValue);
  *rect = Rect{track.top, C16(x), track.bottom, C16(x + kMixThumbWidth)};
}

bool ApplyMix(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!IsKaraokeMode(instance) || !MixOn) return false;
  StaffHandle sung = FindKaraokeStaff(instance);
  ScoreHandle score = in.document ? in.document->currentScore : nullptr;
  const int32_t count = in.mixerStrips ? GetHandleSize(in.mixerStrips) / static_cast<int32_t>(sizeof(MixerStrip)) : 0;
  // False tells the caller that no volume was changed, so the mixer need not be redrawn.
  if (!sung || !score || count == 0) return false;
  // A copy that only sings (a karaoke file's words) sings a part the file
  // still plays on its own staff: that staff is the voice's side too, or
  // the sung line would go on sounding at the slider's voice end.
  const StaffHandle played = (*sung)->singsOnly ? (*sung)->singsPartOf : nullptr;
  // The strips name their staff by its index in the score, so the two handles are first turned
  // into indexes; playedIndex stays -1 when there is no second staff.
  int32_t sungIndex = -1, playedIndex = -1;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    if ((*score)->staves[i] == sung) sungIndex = i;
    if (played && (*score)->staves[i] == played) playedIndex = i;
  }
  auto* strips = reinterpret_cast<MixerStrip*>(*in.mixerStrips);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t staff = strips[i].staffNumber;
    const bool voice = staff == sungIndex || (playedIndex >= 0 && staff == playedIndex);
    // Worked out from the saved volume, not the current one, so moving the slider back and forth
    // does not wear the volume down.
    strips[i].volume = static_cast<int16_t>(MixedVolume(strips[i].savedVolume, MixValue, voice));
  }
  ApplyMixerStrips(instance);
  return true;
}

void DrawMixPane(PlayerInstance* instance) {
  Rect pane;
  if (!MixPaneRect(instance, &pane)) return;
  // A lower pane has no room for the controls and gets the plain background, but still its handle,
  // so that it can be pulled open again.
  if (MixPaneHeightSetting >= 9) {
    Paint(pane, 0x000060);
    Rect sw;
    MixSwitchRect(instance, &sw);
    // The switch's rectangle covers the label too, so that a click on the words works; the box
    // itself is its first 8 pixels.
    const Rect box{sw.top, sw.left, C16(sw.top + 8), C16(sw.left + 8)};
    Frame(box, 0xB0B0B0);
    if (MixOn) {
      Rect inner = box;
      InsetRect(&inner, 2, 2);
      Paint(inner, 0x00B000);
    }
    TextFont(3);
    TextFace(0);
    TextSize(10);
    const RGBColor label = Rgb(0xB0B0B0);
    RGBForeColor(&label);
    MoveTo(C16(box.right + 2), box.bottom);
    DrawCString(GetPlayerMessageString(4));
    Rect track, thumb;
    MixTrackRect(instance, &track);
    MixThumbRect(instance, &thumb);
    Frame(track, 0x0080D0);
    Frame(thumb, 0x808080);
    Rect fill = thumb;
    InsetRect(&fill, 2, 2);
    if (!IsEmpty(fill)) Paint(fill, 0x009090);
    const RGBColor ends = Rgb(0xC0C0C0);
    RGBForeColor(&ends);
    MoveTo(track.left, C16(track.top - 4));
    DrawCString(GetPlayerMessageString(2));
    const char* right = GetPlayerMessageString(3);
    MoveTo(C16(track.right - CStringWidth(right)), C16(track.top - 4));
    DrawCString(right);
  } else {
    Paint(pane, kPaneBackground);
  }
  Rect handle;
  MixPaneHandleRect(instance, &handle);
  DrawGrabHandle(handle);
  instance->cornerColour = 0x000060;
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

void DrawVoiceStrip(PlayerInstance* instance, bool force, int32_t playTime) {
  if (!IsKaraokeMode(instance)) return;
  if (!force && playTime == lastStripTime) return;
  lastStripTime = playTime;
  Rect strip;
  VoiceStripRect(instance, &strip);
  if (IsEmpty(strip)) return;
  StaffHandle staff = FindKaraokeStaff(instance);
  ScoreHandle score = instance->document ? instance->document->currentScore : nullptr;
  // Under 9 pixels, or without a staff to show, only the background and the handle are drawn.
  if (staff && score && strip.bottom - strip.top >= 9) {
    DrawStaffStrip(score, staff, 72, &strip, playTime, 0xFFFFFF, 0x0000FF);
  } else {
    Paint(strip, kPaneBackground);
  }
  Rect handle;
  VoiceStripHandleRect(instance, &handle);
  DrawGrabHandle(handle);
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

// Text and map go together, because the map's offsets count bytes of this very text. Countdown and
// scroll were measured on it and start again from 0.
void DisposeKaraokeText(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (in.karaokeText) TEDispose(in.karaokeText);
  in.karaokeText = nullptr;
  DisposeRecordHandle(in.karaokeSyllableMap);
  in.karaokeSyllableMap = nullptr;
  in.countdownStart = 0;
  in.countdownRect = Rect{0, 0, 0, 0};
  in.karaokeScroll = 0;
  DisposeStaffStripCache();
}

void OpenKaraokeText(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  // The old text goes first, so an instance whose new document has no karaoke staff is left
  // without one.
  DisposeKaraokeText(instance);
  if (!EnsureInstanceDocument(instance) || !in.document) return;
  StaffHandle staff = FindKaraokeStaff(instance);
  if (staff) {
    std::snprintf(in.karaokeStaffName, sizeof in.karaokeStaffName, "%s", (*staff)->name);
    BandTextIndex map = nullptr;
    StyledTextRecord* lyrics = BuildKaraokeLyrics(staff, &map);
    Rect r;
    KaraokeTextRect(instance, &r);
    TEHandle te = lyrics ? TEStyleNew(&r, &r) : nullptr;
    if (te) {
      TESetText(lyrics->text.data(), static_cast<int32_t>(lyrics->text.size()), te);
      if (lyrics->styles) {
        lyrics->styles->scale = std::clamp(in.karaokeTextScale, kMinimumZoom, kMaximumZoom);
        TESetStyleHandle(lyrics->styles, te);
        // The text has taken over the styles, so they are unhooked here; otherwise disposing of
        // the lyrics record would dispose of them too.
        lyrics->styles = nullptr;
      }
      const RGBColor back = Rgb(kPaneBackground), hilite = Rgb(0x00FFFF);
      TESetBackColor(te, &back);
      TESetHiliteColor(te, &hilite);
      in.colours[12] = hilite;
      in.karaokeText = te;
      in.karaokeSyllableMap = map;
      // The map now belongs to the instance. Without the null, the disposal below would free it;
      // when no text could be made, that disposal is what frees it.
      map = nullptr;
      // Comes after karaokeText is set, because the layout reads the text from the instance and
      // does nothing without one.
      LayOutKaraokeText(instance);
    }
    if (lyrics) DisposeStyledTERecord(lyrics);
    DisposeRecordHandle(map);
  }
  // Matches the EnsureInstanceDocument above, whether or not a staff was found.
  ReleaseInstanceDocument(instance);
}

void LayOutLowerPanes(PlayerInstance* instance) {
  if (IsKaraokeMode(instance)) LayOutKaraokeText(instance);
}

void InstallKaraokeFollowers() {
  InstanceViewFollowers followers;
  followers.BoundsChanged = LayOutLowerPanes;
  // Newly built strips do not have the slider's mix yet, so it is applied to them again.
  followers.MixerStripsBuilt = [](PlayerInstance* instance) { ApplyMix(instance); };
  SetInstanceViewFollowers(followers);
}

void UninstallKaraokeFollowers() { SetInstanceViewFollowers(InstanceViewFollowers{}); }

void LayOutKaraokeText(PlayerInstance* instance) {
  TEHandle te = Text(instance);
  if (!te) return;
  Rect r;
  KaraokeTextRect(instance, &r);
  (*te)->viewRect = r;
  // The line breaks depend on the width, so the destination is set before TECalText breaks the
  // lines, and the scroll limits come last, from the new height. The text starts at its top again,
  // which drops any scroll still pending.
  RectToTEDest(&r, *te);
  TESetAlignment(teCenter, te);
  TECalText(te);
  instance->karaokeScroll = 0;
  instance->scrollPosV = 0;
  UpdateKaraokeScrollLimits(instance);
}

void ResetKaraokeHighlight(PlayerInstance*) { ResetHighlightState(&KaraokeHighlightState); }

// The rectangles are emptied only after the text under them has been redrawn, since they say where
// to redraw.
void EraseKaraokeHighlight(PlayerInstance* instance) {
  RedrawTextUnder(instance, KaraokeHighlightState.drawn);
  RedrawTextUnder(instance, instance->countdownRect);
  KaraokeHighlightState.drawn = Rect{0, 0, 0, 0};
  instance->countdownRect = Rect{0, 0, 0, 0};
}

void RedrawKaraokeText(PlayerInstance* instance) {
  TEHandle te = Text(instance);
  if (te) {
    RedrawTextUnder(instance, (*te)->viewRect);
    // FIXME(issue 91): the vertical scroll bar is drawn in its strip when the text is taller than the view.
    const Rect& v = (*te)->viewRect;
    Paint(Rect{v.top, v.right, v.bottom, ViewWindowRight(instance)}, kPaneBackground);
    KaraokeHighlightState.drawn = Rect{0, 0, 0, 0};
    RefreshKaraokeScrollBar(instance);
  }
  DrawMixPane(instance);
  // Forced, as the strip's pixels may be gone though its time is the same. It is drawn for time 0
  // until the next update brings the play time.
  DrawVoiceStrip(instance, true, 0);
}

// One step of the pane: countdown, new target, slide, scroll, then the voice strip. The result
// only says whether the pane is in karaoke mode; it is true even when there is no text to update.
bool UpdateKaraokeText(PlayerInstance* instance, int32_t t) {
  PlayerInstance& in = *instance;
  if (!IsKaraokeMode(instance)) return false;
  StaffHandle staff = FindKaraokeStaff(instance);
  TEHandle te = Text(instance);
  if (staff && te && t >= 0) {
    const Rect view = (*te)->viewRect;
    RegionHandle saved = NewRgn();
    GetClip(saved);
    // Inside the caller's clip, which leaves out the mixer panel while it shows.
    RegionHandle inside = NewRgn();
    if (inside) {
      RectRgn(inside, &view);
      SectRgn(inside, saved, inside);
      SetClip(inside);
      DisposeRgn(inside);
    } else {
      ClipRect(&view);
    }
    int32_t length = 0, wait = 0, syllableMs = 0;
    const int32_t offset = KaraokeTimeToChar(staff, t, &length, in.karaokeSyllableMap, &syllableMs, &wait);
    KaraokeHighlight& h = KaraokeHighlightState;
    const float scale = std::max(in.karaokeTextScale, 0.1f);
    if (wait > 0) {
      if (StartsCountdown(wait, in.countdownStart)) in.countdownStart = wait;
      // The box goes after the line before the one awaited, also when
      // playback started in the gap and nothing was lit yet.
      int32_t next = NextLineOffset(in.karaokeSyllableMap, t);
      const char* bytes = (*te)->hText ? *(*te)->hText : nullptr;
      next = std::min(next, (*te)->teLength);
      while (bytes && next > 0 && static_cast<unsigned char>(bytes[next - 1]) <= 32) --next;
      // DrawCountdown takes its place from lastEnd.
      if (next > 0) KaraokeHighlightState.lastEnd = next;
      if (in.countdownStart > 0) {
        EraseKaraokeHighlight(instance);
        // With both empty no bar slides during the wait, and the next syllable's bar appears in
        // place, not after a slide across the gap.
        h.animated = h.target = Rect{0, 0, 0, 0};
        DrawCountdown(instance, wait);
      }
    } else if (!IsEmpty(in.countdownRect)) {
      // Back to 0 so that the next long wait can start a countdown of its own.
      in.countdownStart = 0;
      RedrawTextUnder(instance, in.countdownRect);
      in.countdownRect = Rect{0, 0, 0, 0};
    }
    if (offset >= 0) {
      const KaraokeSpan span = TrimKaraokeSpan((*te)->hText ? *(*te)->hText : nullptr, (*te)->teLength, offset, length);
      const Rect spanRect = SpanRect(instance, span.start, span.end);
      // The span's line scrolls back into sight when it went above the view.
      if (!IsEmpty(spanRect) && spanRect.top < view.top - 4)
        in.karaokeScroll = C16(in.karaokeScroll - (view.top - spanRect.top));
      SetHighlightTarget(&h, span.start, span.end, spanRect);
      if (!IsEmpty(spanRect)) {
        // Toward the middle, as long as text is left below the view.
        const int32_t d = (spanRect.top - in.karaokeScroll) - (view.top + view.bottom) / 2;
        // The scroll still pending is taken off here and from d, so repeated updates do not add
        // the same distance twice. With a view of 0 to 200, a syllable at 150 and 30 pixels of
        // text below, the text is sent up 30, not 50.
        const int32_t below = (*te)->destTop + TextHeight(te) - view.bottom - in.karaokeScroll;
        if (d > 0) in.karaokeScroll = C16(in.karaokeScroll + std::min(d, std::max(below, 0)));
      }
    }
    if (!(h.animated.top == h.target.top && h.animated.left == h.target.left &&
          h.animated.bottom == h.target.bottom && h.animated.right == h.target.right)) {
      // The old bar is taken away before the new one is drawn, since the two can overlap.
      RedrawTextUnder(instance, h.drawn);
      h.drawn = Rect{0, 0, 0, 0};
      if (SlideHighlight(&h, scale, view.left)) {
        DrawHighlight(instance, h.animated);
        h.drawn = h.animated;
      }
    }
    const int32_t step = SmoothScrollStep(in.karaokeScroll, scale);
    if (step != 0) {
      in.karaokeScroll = C16(in.karaokeScroll - step);
      MoveText(instance, step);
      RefreshKaraokeScrollBar(instance);
      // MoveText has redrawn the whole view without the bar, so the bar is drawn again at its
      // moved place.
      if (!IsEmpty(h.animated)) {
        DrawHighlight(instance, h.animated);
        h.drawn = h.animated;
      }
    }
    // The voice strip lies outside the text's view, so the caller's clip has to be back before it
    // is drawn.
    SetClip(saved);
    DisposeRgn(saved);
  }
  DrawVoiceStrip(instance, false, t);
  return true;
}
