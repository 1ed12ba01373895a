/*
 * Shows sounding notes on a piano keyboard. Note starts and ends go through a queue as timed
 * marks; a step drains them into the panel's slots, moves the slots through on, held, fading and
 * idle, and repaints their keys. A slot waits until the play position given to the step reaches
 * its start, so a mark may arrive early. Key shapes follow from the panel's rectangle and octave
 * range and are kept as regions, which must be freed before a changed range or size can be built.
 * Clicks in the header change the staff filter, the height or the octaves, and such a change
 * resets the marks.
 */
#include "player/view/keyboard_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engraving/page_items/image_cache.h"
#include "foundation/host/window_services.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_port.h"
#include "pictures/picture_player.h"
#include "playback/instruments.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/instance/playback_history.h"
#include "player/player_state.h"
#include "player/startup_probe.h"
#include "player/view/colour_schemes.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/popups/popup_slider.h"
#include "player/view/popups/popup_string_list.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_record.h"

// 0 selects the built-in colours in KeySlotColour, for a hand as for a note, so plain black cannot
// be asked for.
int32_t LeftHandKeyColour = 0, RightHandKeyColour = 0;

namespace {

// By semitone from C: 2 white, 1 black; a white key's place in its octave.
constexpr uint8_t kKeyKind[12] = {2, 1, 2, 1, 2, 2, 1, 2, 1, 2, 1, 2};
// A black key carries the place of the white key on its left: semitone 6 gives 3, the same as
// semitone 5. KeyboardKeyRect centres the black key on that white key's right edge.
constexpr uint8_t kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

RGBColor ToRGB(uint32_t c) {
  return RGBColor{static_cast<uint16_t>(((c >> 16) & 0xFF) * 256), static_cast<uint16_t>(((c >> 8) & 0xFF) * 256),
                  static_cast<uint16_t>((c & 0xFF) * 256)};
}

uint32_t Largest(uint32_t c) { return std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}); }

// Each component moved three quarters of the way towards the largest one;
// with toFull the largest itself becomes 255.
uint32_t LightOf(uint32_t c, bool toFull) {
  // 0x804020 becomes 0xFFCFC7 with toFull and 0x807068 without. No component exceeds the top one,
  // so the unsigned difference below cannot wrap.
  const uint32_t top = Largest(c);
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    uint32_t v = (c >> shift) & 0xFF;
    if (v == top) {
      v = toFull ? 255 : v;
    } else {
      const uint32_t target = toFull ? 255 : top;
      v = v + (target - v) * 3 / 4;
    }
    out |= v << shift;
  }
  return out;
}

// Keeps just the strongest components, at full strength: 0x804020 gives 0xFF0000, 0x808000 gives
// 0xFFFF00, and a grey, whose three components tie, gives white.
uint32_t PureOf(uint32_t c) {
  const uint32_t top = Largest(c);
  uint32_t out = 0;
  for (int shift : {16, 8, 0})
    if (((c >> shift) & 0xFF) == top) out |= 0xFFu << shift;
  return out;
}

// Nothing is drawn without a port (a test that only clicks).
bool HasCurrentPort() {
  GraphicsPort* port = nullptr;
  GetGWorld(&port);
  return port != nullptr;
}

bool InstancePaused(const PlayerInstance* instance) { return instance->pausedPosition != 0; }

// The key's index within the shown range, or -1 when the note is not to be shown: panel hidden,
// another staff filtered, or pitch out of range. Pitch 60 with firstOctave 3 gives key 24; with a
// transposition of 2 it gives 22.
int32_t KeyOf(const PlayerInstance* instance, int32_t staff, int32_t pitch) {
  const KeyboardPanelState& p = instance->keyboardPanel;
  if (!instance->keyboardShown) return -1;
  if (p.staffFilter != -1 && p.staffFilter != staff) return -1;
  const int32_t key = pitch - p.firstOctave * 12 - instance->transposeApplied;
  return key >= 0 && key < p.keyCount ? key : -1;
}

int32_t GetStaffPan(const PlayerInstance* instance, int16_t staff) {
  // The fallback of 64 lies just above the limit of 63 in KeySlotColour, so a note without a
  // document or staff takes the right hand's colour.
  return instance->document && staff >= 0 ? GetInstrumentPan(instance->document, staff) : 64;
}

constexpr int16_t kBlackKeyPicture = 3000;
constexpr uint32_t kIdleWhiteKey = 0xFFFFF0, kIdleBlackKey = 0x202020;

// Paints a key: through its region when built, else its rectangle (a white
// key's full width: its black neighbours are then painted again over it).
void PaintKeyShape(const KeyboardPanelState& p, int32_t key, const Rect& r) {
  if (RegionHandle region = KeyboardKeyRegion(p, key)) PaintRgn(region);
  else PaintRect(&r);
}

void FrameKeyShape(const KeyboardPanelState& p, int32_t key, const Rect& r) {
  if (RegionHandle region = KeyboardKeyRegion(p, key)) FrameRgn(region);
  else FrameRect(&r);
}

// An idle black key: its picture in the key's bounds, a plain fill without it.
void DrawIdleBlackKey(const KeyboardPanelState& p, int32_t key, const Rect& r) {
  // The key's region, when built, supplies the picture's bounds; otherwise the rectangle the
  // caller worked out is used.
  if (Handle picture = GetPicture(kBlackKeyPicture)) {
    Rect bounds = r;
    if (RegionHandle region = KeyboardKeyRegion(p, key)) CopyRegionBounds(region, &bounds);
    DrawPicture(picture, &bounds);
    return;
  }
  const RGBColor fill = ToRGB(kIdleBlackKey);
  RGBForeColor(&fill);
  PaintKeyShape(p, key, r);
}

void PaintKeyState(PlayerInstance* instance, const KeyNoteSlot& slot, const Rect& r, uint32_t tick) {
  const KeyboardPanelState& p = instance->keyboardPanel;
  const bool black = IsBlackKey(slot.keyIndex);
  const int32_t colour =
      KeySlotColour(slot, black, LeftHandKeyColour, RightHandKeyColour, GetStaffPan(instance, slot.staff), tick);
  // A negative colour means idle. Black keys then show their picture, while idle white keys go on
  // to a plain fill.
  if (colour < 0 && black) {
    DrawIdleBlackKey(p, slot.keyIndex, r);
    return;
  }
  const RGBColor c = colour < 0 ? ToRGB(kIdleWhiteKey) : ToRGB(static_cast<uint32_t>(colour));
  RGBForeColor(&c);
  PaintKeyShape(p, slot.keyIndex, r);
  // The fill covers the key's edge, so a white key's outline is drawn again after it.
  if (!black) {
    const RGBColor ink{0, 0, 0};
    RGBForeColor(&ink);
    PenSize(1, 1);
    FrameKeyShape(p, slot.keyIndex, r);
  }
}

void DrawKeyboardKey(PlayerInstance* instance, const KeyNoteSlot& slot, uint32_t tick) {
  if (!instance->hostView || !HasCurrentPort()) return;
  Rect keys;
  GetKeyboardKeysRect(instance, &keys);
  Rect r;
  const KeyboardPanelState& p = instance->keyboardPanel;
  // Also turns away a slot whose key no longer lies in the shown range, so nothing below uses such
  // an index.
  if (!KeyboardKeyRect(keys, p, slot.keyIndex, &r)) return;
  PaintKeyState(instance, slot, r, tick);
  const bool black = IsBlackKey(slot.keyIndex);
  if (!black && !p.regions) {
    // Without regions the black neighbours lie over this key's rectangle.
    for (int32_t k : {slot.keyIndex - 1, slot.keyIndex + 1}) {
      // Only the lower end needs a check; KeyboardKeyRect refuses a neighbour past the last key.
      if (k < 0 || !IsBlackKey(k)) continue;
      KeyNoteSlot idle{};
      idle.keyIndex = static_cast<int16_t>(k);
      idle.staff = -1;
      for (const KeyNoteSlot& s : p.slots)
        if (s.keyIndex == k && s.state != kKeyIdle) idle = s;
      Rect b;
      if (KeyboardKeyRect(keys, p, k, &b)) PaintKeyState(instance, idle, b, tick);
    }
  }
  if (slot.keyIndex < kMaximumKeyCount && p.keyLabels[slot.keyIndex]) {
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    TextFont(3);
    TextSize(9);
    const char label[2] = {static_cast<char>(p.keyLabels[slot.keyIndex]), 0};
    MoveTo(static_cast<int16_t>((r.left + r.right) / 2 - TextWidth(label, 0, 1) / 2),
           static_cast<int16_t>(keys.bottom - 3));
    DrawText(label, 0, 1);
  }
  // The finger number is shown only while the key is on or held, and -1 means none. The next
  // repaint of the key, once it fades, covers the circle.
  if ((slot.state == kKeyOn || slot.state == kKeyHeld) && slot.finger >= 0) {
    const int16_t mid = static_cast<int16_t>((r.left + r.right) / 2);
    const Rect circle{static_cast<int16_t>(r.bottom - 18), static_cast<int16_t>(mid - 7),
                      static_cast<int16_t>(r.bottom - 4), static_cast<int16_t>(mid + 7)};
    const RGBColor blue{0, 0, 0xF000};
    RGBForeColor(&blue);
    PaintOval(&circle);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    TextFont(3);
    TextSize(10);
    TextFace(1);
    // Limited to 9 so that the number stays a single digit.
    char digit[2] = {static_cast<char>('0' + std::min<int>(slot.finger, 9)), 0};
    MoveTo(static_cast<int16_t>(mid - TextWidth(digit, 0, 1) / 2), static_cast<int16_t>(circle.top + 12));
    DrawText(digit, 0, 1);
    TextFace(0);
  }
  const RGBColor ink{0, 0, 0};
  RGBForeColor(&ink);
}

void DrawIdleKey(PlayerInstance* instance, const Rect& keys, int32_t key) {
  Rect r;
  if (!KeyboardKeyRect(keys, instance->keyboardPanel, key, &r)) return;
  KeyNoteSlot idle{};
  idle.keyIndex = static_cast<int16_t>(key);
  // With staff -1, GetStaffPan answers without looking up an instrument.
  idle.staff = -1;
  PaintKeyState(instance, idle, r, 0);
}

}  // namespace

// ---- The queue

bool KeyboardMarkQueue::Push(const KeyboardMark& mark) noexcept {
  // One thread may push and one may pop: head_ is written only here, tail_ only by Pop and Clear.
  // The counters run on without being reduced, so their unsigned difference is the number waiting,
  // even after they wrap; the item index stays continuous over a wrap only if kCapacity is a power
  // of two. When full, the new mark is dropped and counted, so the pushing thread never waits.
  const uint32_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  items_[head % kCapacity] = mark;
  // Published after the item is written; the release pairs with the acquire in Pop, which
  // therefore sees a complete mark.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

bool KeyboardMarkQueue::Pop(KeyboardMark* mark) noexcept {
  const uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (tail == head_.load(std::memory_order_acquire)) return false;
  *mark = items_[tail % kCapacity];
  // Released only after the copy, since from here on Push may overwrite the item.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

// Moves tail_, so it belongs to the popping thread, like Pop.
void KeyboardMarkQueue::Clear() noexcept { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

namespace {
// Constant-initialised: no guard (and no lock) on the render thread's first push.
constinit KeyboardMarkQueue gMarks;
}  // namespace

KeyboardMarkQueue& KeyboardMarks() { return gMarks; }

namespace {
// Taken when the mark is pushed, not when it is drained, so a late step does not shift the note.
// The one subtracted matches MarkKeyboardNoteOn and MarkKeyboardNoteOff.
int32_t QueuedTime() { return static_cast<int32_t>(GetPlayTime()) - 1; }
}  // namespace

void QueueKeyboardNoteOn(int32_t staff, int32_t pitch, int32_t, int32_t finger, uint32_t colour, int32_t) {
  // The finger is clamped to what one digit can show, which also makes it fit the 8-bit field; -1
  // stays as "no finger".
  KeyboardMarks().Push(KeyboardMark{KeyboardMark::kOn, static_cast<int8_t>(std::clamp(finger, -1, 9)),
                                    static_cast<int16_t>(staff), static_cast<int16_t>(pitch), QueuedTime(), colour});
}

void QueueKeyboardNoteOff(int32_t staff, int32_t pitch, bool immediate) {
  KeyboardMarks().Push(KeyboardMark{immediate ? KeyboardMark::kOffImmediate : KeyboardMark::kOff, -1,
                                    static_cast<int16_t>(staff), static_cast<int16_t>(pitch), QueuedTime(), 0});
}

// Carries no play time: draining it resets the slots at once, apart from the play position.
void QueueKeyboardAllNotesOff() { KeyboardMarks().Push(KeyboardMark{KeyboardMark::kAllOff, -1, -1, 0, 0, 0}); }

// ---- The slots

void MarkKeyboardNoteOnAt(PlayerInstance* instance, int32_t staff, int32_t pitch, int32_t finger, int32_t colour,
                          int32_t playTime) {
  // Puts the note in the first free slot, one whose keyIndex is -1; with no slot free the note is
  // not shown. The slot begins as idle but with a start time, which is how StepKeyboardSlots knows
  // a waiting note from a finished one.
  const int32_t key = KeyOf(instance, staff, pitch);
  if (key < 0) return;
  for (KeyNoteSlot& s : instance->keyboardPanel.slots) {
    if (s.keyIndex != -1) continue;
    s = KeyNoteSlot{static_cast<int16_t>(key), kKeyIdle, playTime, kNoteStillHeld, 0, 0,
                    static_cast<int8_t>(finger), colour, static_cast<int16_t>(staff)};
    return;
  }
}

void MarkKeyboardNoteOffAt(PlayerInstance* instance, int32_t staff, int32_t pitch, bool immediate,
                           int32_t playTime) {
  // While paused, ends are ignored so that the keys stay as they were.
  if (InstancePaused(instance)) return;
  const int32_t key = KeyOf(instance, staff, pitch);
  if (key < 0) return;
  for (KeyNoteSlot& s : instance->keyboardPanel.slots) {
    // Another staff's end on the same key leaves this note sounding.
    if (s.keyIndex != key || s.staff != staff) continue;
    // An immediate end skips what is left of the note; fadeLength 0 tells the next step to start
    // the fade's clock. An ordinary end only records its time, so even a very short note still
    // passes through on and held.
    if (immediate) {
      s.noteOffTime = playTime;
      s.state = kKeyFading;
      s.fadeLength = 0;
    } else if (s.noteOffTime == kNoteStillHeld) {
      s.noteOffTime = playTime;
    }
  }
}

void MarkKeyboardNoteOn(PlayerInstance* instance, int32_t staff, int32_t pitch, int32_t, int32_t finger,
                        int32_t colour) {
  MarkKeyboardNoteOnAt(instance, staff, pitch, finger, colour, static_cast<int32_t>(GetPlayTime()) - 1);
}

void MarkKeyboardNoteOff(PlayerInstance* instance, int32_t staff, int32_t pitch, bool immediate) {
  MarkKeyboardNoteOffAt(instance, staff, pitch, immediate, static_cast<int32_t>(GetPlayTime()) - 1);
}

void ResetKeyboardMarks(KeyboardPanelState* panel) {
  // Slots in use are not freed but sent to fading, so the following steps paint their keys back to
  // idle. Freed at once, a lit key would stay lit on the screen.
  for (KeyNoteSlot& s : panel->slots) {
    if (s.keyIndex == -1) continue;
    s.state = kKeyFading;
    s.noteOnTime = s.noteOffTime = kResetMarkTime;
    s.fadeLength = 0;
  }
}

void ClearKeyboardMarks(PlayerInstance* instance) { ResetKeyboardMarks(&instance->keyboardPanel); }

void DrainKeyboardMarks(PlayerInstance* instance) {
  KeyboardMark m;
  // Marks are taken in the order pushed, so a note's start has its slot before its end looks for
  // it.
  while (KeyboardMarks().Pop(&m)) {
    switch (m.kind) {
      case KeyboardMark::kOn:
        MarkKeyboardNoteOnAt(instance, m.staff, m.pitch, m.finger, static_cast<int32_t>(m.colour), m.playTime);
        break;
      case KeyboardMark::kOff:
      case KeyboardMark::kOffImmediate:
        MarkKeyboardNoteOffAt(instance, m.staff, m.pitch, m.kind == KeyboardMark::kOffImmediate, m.playTime);
        break;
      // Marks pushed after this one are still applied to the slots that the reset leaves free.
      case KeyboardMark::kAllOff:
        // A pause silences the staves too: its keys stay lit.
        if (!InstancePaused(instance)) ClearKeyboardMarks(instance);
        break;
    }
  }
}

void StepKeyboardSlots(PlayerInstance* instance, int32_t now, uint32_t tick, KeyboardKeyDrawer drawKey) {
  KeyboardPanelState& p = instance->keyboardPanel;
  for (KeyNoteSlot& s : p.slots) {
    // A slot makes at most one change of state per step. A note that has already ended is
    // therefore shown on in one step, held in the next and fading in the third, instead of being
    // missed.
    if (s.keyIndex == -1 || s.noteOnTime > now) continue;
    switch (s.state) {
      case kKeyIdle:
        // A restruck key shows its new note at once.
        for (KeyNoteSlot& other : p.slots)
          if (&other != &s && other.keyIndex == s.keyIndex && other.state > kKeyIdle) other.keyIndex = -1;
        s.state = kKeyOn;
        s.fadeStart = tick;
        s.fadeLength = 1;
        break;
      case kKeyOn:
        s.state = kKeyHeld;
        s.fadeStart = tick;
        s.fadeLength = 30;
        break;
      case kKeyHeld:
        // The end is compared with the play position, whereas the fades run on `tick`, so a fade
        // goes on at its own pace whatever the play position does.
        if (s.noteOffTime <= now) {
          // The fade starts now, not when the note began to be held.
          s.state = kKeyFading;
          s.fadeStart = tick;
          s.fadeLength = 10;
        }
        break;
      case kKeyFading:
        // A fade begun off this step (a reset, an immediate end) starts here.
        if (s.fadeLength == 0) {
          s.fadeStart = tick;
          // With fadeStart 100 the fade is over at tick 111, the first one past 110.
          s.fadeLength = 10;
        } else if (tick > s.fadeStart + s.fadeLength) {
          s.state = kKeyIdle;
          // Marks the slot as finished; a waiting note is idle too, but holds its start time.
          s.noteOnTime = -1;
        }
        break;
    }
    if (drawKey) drawKey(instance, s, tick);
    // Freed only after the drawing above, which needs keyIndex to paint the key idle one last
    // time.
    if (s.state == kKeyIdle && s.noteOnTime == -1) s.keyIndex = -1;
  }
}

namespace {
// The chunks the last two steps were heard in, for the probe's pause line.
int32_t gSteppedChunk = -1, gChunkBefore = -1;
}  // namespace

void StepKeyboardPanel(PlayerInstance* instance) {
  if (!instance->keyboardShown) {
    // Emptied while hidden, so the queue does not fill up and old notes do not light keys when the
    // panel is shown again.
    KeyboardMarks().Clear();
    return;
  }
  int32_t chunk = -1;
  const int32_t now = GetDelayedPlayPosition(&chunk);
  // Several steps can fall in one chunk, so the previous chunk is replaced only when the number
  // changes.
  if (chunk >= 0 && chunk != gSteppedChunk) {
    gChunkBefore = gSteppedChunk;
    gSteppedChunk = chunk;
  }
  StepKeyboardPanelAt(instance, now, TickCount());
}

void ProbeKeyboardPause(const PlayerInstance* instance) {
  if (!instance->keyboardShown || gSteppedChunk < 0) return;
  // The keys stay as the last step lit them: the notes heard in its chunk,
  // and those ended since the step before, whose fade shows its first colour.
  char step[80];
  std::snprintf(step, sizeof step, "keyboard paused at chunk %d after %d", gSteppedChunk, gChunkBefore);
  MarkStartupStep(step);
}

void StepKeyboardPanelAt(PlayerInstance* instance, int32_t now, uint32_t tick) {
  if (!instance->keyboardShown) return;
  instance->tipVisible = 0;
  // Before the draining, for two reasons: building the regions sets keyCount, which KeyOf needs,
  // and it resets the marks, which would send notes drained just before straight into fading.
  if (instance->hostView) EnsureKeyboardRegions(instance);
  DrainKeyboardMarks(instance);
  StepKeyboardSlots(instance, now, tick, DrawKeyboardKey);
}

// ---- Colours

uint32_t FadeKeyColour(uint32_t from, uint32_t to, uint32_t start, uint32_t length, uint32_t tick) {
  // A length of 0 counts as a finished fade, which also avoids dividing by zero. With start 100
  // and length 10, tick 105 gives 0.5, so black to white stands at 0x7F7F7F.
  double f = length == 0 ? 1.0 : (static_cast<double>(tick) - start) / length;
  f = std::clamp(f, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
    out |= static_cast<uint32_t>(a + (b - a) * f) << shift;
  }
  return out;
}

// Key 0 is a C, because KeyOf takes off whole octaves; that is why the remainder by 12 finds the
// semitone. A negative key counts as not black.
bool IsBlackKey(int32_t key) { return key >= 0 && kKeyKind[key % 12] == 1; }

int32_t KeySlotColour(const KeyNoteSlot& slot, bool blackKey, int32_t leftColour, int32_t rightColour,
                      int32_t pan, uint32_t tick) {
  // The note's own colour wins over the hand's.
  uint32_t c = static_cast<uint32_t>(slot.colour ? slot.colour : (pan > 63 ? rightColour : leftColour)) & 0xFFFFFF;
  // Tested after the mask, so a value with nothing in its low 24 bits also gets the built-in
  // colours.
  const bool builtIn = c == 0;
  if (!blackKey) {
    const uint32_t c1 = builtIn ? 0xCF0000 : c, c2 = builtIn ? 0xFFA000 : LightOf(c, true);
    switch (slot.state) {
      case kKeyOn: return 0x000000;
      case kKeyHeld: return static_cast<int32_t>(FadeKeyColour(c1, c2, slot.fadeStart, slot.fadeLength, tick));
      // Ends on the same value as kIdleWhiteKey, so the key does not jump in colour when the slot
      // turns idle.
      case kKeyFading: return static_cast<int32_t>(FadeKeyColour(c2, 0xFFFFF0, slot.fadeStart, slot.fadeLength, tick));
      default: return -1;
    }
  }
  // A black key needs other tones: it strikes in the pure form of its colour rather than in black,
  // and its light tone keeps the colour's own brightness. 0x804020 strikes as 0xFF0000, then goes
  // from 0x804020 to 0x807068.
  const uint32_t p = builtIn ? 0xFF0000 : PureOf(c), c1 = builtIn ? 0xCF0000 : c,
                 c2 = builtIn ? 0xC0A000 : LightOf(c, false);
  switch (slot.state) {
    case kKeyOn: return static_cast<int32_t>(p);
    case kKeyHeld: return static_cast<int32_t>(FadeKeyColour(c1, c2, slot.fadeStart, slot.fadeLength, tick));
    // Fades to a mid grey; DrawIdleBlackKey takes over once the slot is idle.
    case kKeyFading: return static_cast<int32_t>(FadeKeyColour(c2, 0x808080, slot.fadeStart, slot.fadeLength, tick));
    default: return -1;
  }
}

// ---- Geometry

void GetKeyboardPanelRect(const PlayerInstance* instance, Rect* rect) {
  const int16_t bottom = ViewWindowBottom(instance);
  *rect = Rect{static_cast<int16_t>(bottom - GetKeyboardPanelHeight(instance)), instance->viewLeft, bottom,
               ViewWindowRight(instance)};
}

void GetKeyboardHeaderRect(const PlayerInstance* instance, Rect* rect) {
  GetKeyboardPanelRect(instance, rect);
  // Header and keys share this edge; the limit keeps both inside a panel lower than the header,
  // where the keys' rectangle comes out empty.
  rect->bottom = std::min<int16_t>(rect->bottom, static_cast<int16_t>(rect->top + kKeyboardHeaderHeight));
}

void GetKeyboardKeysRect(const PlayerInstance* instance, Rect* rect) {
  GetKeyboardPanelRect(instance, rect);
  rect->top = std::min<int16_t>(rect->bottom, static_cast<int16_t>(rect->top + kKeyboardHeaderHeight));
}

void GetKeyboardGripRect(const PlayerInstance* instance, Rect* rect) {
  Rect h;
  GetKeyboardHeaderRect(instance, &h);
  *rect = Rect{h.top, h.left, static_cast<int16_t>(h.top + 6), static_cast<int16_t>(h.left + 6)};
}

void KeyboardPanelHandleRect(const PlayerInstance* instance, Rect* rect) {
  if (!instance->keyboardShown) {
    *rect = Rect{0, 0, 0, 0};
    return;
  }
  GetKeyboardGripRect(instance, rect);
}

void GetOctaveButtonRect(const PlayerInstance* instance, int16_t button, Rect* rect) {
  Rect h;
  GetKeyboardHeaderRect(instance, &h);
  int16_t left = 0, top = 0;
  // Four 12-pixel squares set as a diamond: more octaves at the top, fewer at the bottom, up on
  // the right and down on the left, which is also the default case.
  switch (button) {
    case kMoreOctaves: left = static_cast<int16_t>(h.right - 20), top = static_cast<int16_t>(h.top + 4); break;
    case kFewerOctaves: left = static_cast<int16_t>(h.right - 20), top = static_cast<int16_t>(h.top + 20); break;
    case kOctaveUp: left = static_cast<int16_t>(h.right - 10), top = static_cast<int16_t>(h.top + 12); break;
    default: left = static_cast<int16_t>(h.right - 32), top = static_cast<int16_t>(h.top + 12); break;
  }
  *rect = Rect{top, left, static_cast<int16_t>(top + 12), static_cast<int16_t>(left + 12)};
}

void GetKeyboardTitleRect(const PlayerInstance* instance, Rect* rect) {
  Rect h, down;
  GetKeyboardHeaderRect(instance, &h);
  // The title box stops 4 pixels before the leftmost button and is at most 184 wide, from 26 to
  // 210.
  GetOctaveButtonRect(instance, kOctaveDown, &down);
  *rect = Rect{static_cast<int16_t>(h.top + 10), static_cast<int16_t>(h.left + 26), static_cast<int16_t>(h.top + 26),
               std::min<int16_t>(static_cast<int16_t>(h.left + 210), static_cast<int16_t>(down.left - 4))};
}

bool KeyboardKeyRect(const Rect& keys, const KeyboardPanelState& panel, int32_t key, Rect* rect) {
  if (key < 0 || key >= panel.keyCount || panel.octaveCount < 1) return false;
  const int32_t width = keys.right - keys.left, height = keys.bottom - keys.top;
  // White keys get a whole number of pixels. At 500 wide with 5 octaves, 35 keys are 14 each, and
  // half of the 10 left over goes before the first key.
  const int32_t w = width / (panel.octaveCount * 7);
  if (w < 2 || height < 4) return false;
  // Labels need 14 pixels below the keys. From a height of 140 on, a tenth is at least that much,
  // so the fixed value applies only up to 139.
  const int32_t margin = (w >= 12 && panel.keyLabelsShown && height <= 139) ? 14 : height / 10;
  const int32_t x0 = keys.left + (width - panel.octaveCount * 7 * w) / 2;
  const int32_t whiteBottom = keys.bottom - margin;
  const int32_t semitone = key % 12;
  if (kKeyKind[semitone] == 1) {
    // Two thirds of a white key, rounded down to an even number so that it halves exactly: w = 14
    // gives b = 8, and a shift s of 1.
    const int32_t b = (2 * w / 3) & ~1;
    const int32_t s = ((2 * w / 3) - 2) / 4;
    const int32_t blackBottom = keys.top + 1 + (whiteBottom - keys.top) * 2 / 3;
    int32_t x = ((key / 12) * 7 + 1 + kWhiteIndex[semitone]) * w + x0 - b / 2;
    // A black key with no black neighbour on its right moves right, and one with none on its left
    // moves left. C and F sharp thus move left, D and A sharp right, and G sharp stays centred.
    if (kKeyKind[(semitone + 2) % 12] == 2) x += s;
    if (kKeyKind[(semitone + 10) % 12] == 2) x -= s;
    *rect = Rect{keys.top, static_cast<int16_t>(x + 1), static_cast<int16_t>(blackBottom), static_cast<int16_t>(x + b - 1)};
  } else {
    const int32_t n = kWhiteIndex[semitone] + (key / 12) * 7;
    *rect = Rect{keys.top, static_cast<int16_t>(x0 + n * w), static_cast<int16_t>(whiteBottom),
                 static_cast<int16_t>(x0 + (n + 1) * w)};
  }
  return true;
}

// ---- Key regions

RegionHandle KeyboardKeyRegion(const KeyboardPanelState& panel, int32_t key) {
  // Null means "use the rectangle" to the painting helpers, so the panel can still be drawn when
  // its regions could not be built.
  if (!panel.regions || key < 0 || key >= panel.regionCount) return nullptr;
  return reinterpret_cast<RegionHandle*>(panel.regions)[key];
}

uint8_t GetKeyLabel(int32_t) { return 0; }

int16_t BuildKeyboardRegions(const Rect& keys, int32_t transposition, KeyboardPanelState* panel) {
  // Existing regions are kept as they are, even for other arguments; whoever changes the size or
  // range must call FreeKeyboardRegions first.
  if (panel->regions) return 1;
  panel->keyCount = KeyboardKeyCount(panel->firstOctave, panel->octaveCount);
  const int16_t count = panel->keyCount;
  if (count <= 0) return 0;
  // The block comes cleared, so after a failure the clean-up can tell from null which regions were
  // never made.
  Ptr block = NewPtrClearTagged(static_cast<int32_t>(count * sizeof(RegionHandle)), MakeTag("FLTC"));
  if (!block) return 0;
  RegionHandle* regions = reinterpret_cast<RegionHandle*>(block);
  RegionHandle blacks = NewRgn();
  bool ok = blacks != nullptr;
  // The black keys first: the white keys are cut around their union.
  for (int pass = 0; pass < 2 && ok; ++pass) {
    for (int16_t k = 0; k < count && ok; ++k) {
      if (IsBlackKey(k) != (pass == 0)) continue;
      regions[k] = NewRgn();
      if (!regions[k]) {
        ok = false;
        break;
      }
      Rect r;
      if (!KeyboardKeyRect(keys, *panel, k, &r)) continue;  // too small to show: empty
      RectRgn(regions[k], &r);
      if (pass == 0) ok = UnionRgn(blacks, regions[k], blacks);
      else ok = DiffRgn(regions[k], blacks, regions[k]);
    }
  }
  if (blacks) DisposeRgn(blacks);
  // All or nothing: a partial set is disposed of and panel->regions stays null, so painting falls
  // back on rectangles.
  if (!ok) {
    for (int16_t k = 0; k < count; ++k)
      if (regions[k]) DisposeRgn(regions[k]);
    DisposePtrTagged(block);
    return 0;
  }
  // From here the panel owns the block and its regions.
  panel->regions = block;
  panel->regionCount = count;
  const int32_t w = panel->octaveCount > 0 ? (keys.right - keys.left) / (panel->octaveCount * 7) : 0;
  // Runs over the whole array, not just the shown keys, so that labels from a wider range are
  // cleared. The width limit of 12 is the one KeyboardKeyRect uses to leave room for labels.
  for (int16_t k = 0; k < kMaximumKeyCount; ++k)
    panel->keyLabels[k] = k < count && panel->keyLabelsShown && w >= 12
                              ? GetKeyLabel(panel->firstOctave * 12 + k + transposition)
                              : 0;
  // The slots hold key indices, which may stand for other pitches in the new range.
  ResetKeyboardMarks(panel);
  return 1;
}

void EnsureKeyboardRegions(PlayerInstance* instance) {
  KeyboardPanelState& p = instance->keyboardPanel;
  Rect keys;
  GetKeyboardKeysRect(instance, &keys);
  // The top too: a dragged grip changes the keys' height.
  if (keys.left != p.builtLeft || keys.right != p.builtRight || keys.bottom != p.builtBottom ||
      keys.top != p.builtTop) {
    // Only a changed rectangle is noticed here. A new octave range in the same rectangle has to
    // free the regions itself, as RebuildKeyboardPanel does.
    FreeKeyboardRegions(&p);
    p.builtLeft = keys.left;
    p.builtRight = keys.right;
    p.builtBottom = keys.bottom;
    p.builtTop = keys.top;
  }
  // Called each time: it returns at once when the regions exist, and tries again if the last build
  // failed.
  BuildKeyboardRegions(keys, instance->transposeApplied, &p);
}

// ---- Drawing and clicks

void DrawKeyboardPanel(PlayerInstance* instance) {
  if (!instance->keyboardShown || !instance->hostView || !HasCurrentPort()) return;
  KeyboardPanelState& p = instance->keyboardPanel;
  // A key count of 0 means the panel has not been set up yet, so the first drawing does it.
  if (p.keyCount == 0) InitKeyboardPanel(&p);
  EnsureKeyboardRegions(instance);
  Rect keys;
  GetKeyboardKeysRect(instance, &keys);
  RGBForeColor(&KeyboardPanelColour);
  PaintRect(&keys);
  // White keys first, then black: without regions a white key's rectangle runs under its black
  // neighbours and would paint over them. Lit keys come last, on top of the idle keyboard.
  for (int32_t k = 0; k < p.keyCount; ++k)
    if (!IsBlackKey(k)) DrawIdleKey(instance, keys, k);
  for (int32_t k = 0; k < p.keyCount; ++k)
    if (IsBlackKey(k)) DrawIdleKey(instance, keys, k);
  for (const KeyNoteSlot& s : p.slots)
    if (s.keyIndex != -1 && s.state != kKeyIdle) DrawKeyboardKey(instance, s, TickCount());
  DrawKeyboardHeader(instance);
  // Where the keys lie on the screen, for the end-to-end checks.
  Point topLeft{keys.top, keys.left}, bottomRight{keys.bottom, keys.right};
  LocalToGlobal(&topLeft);
  LocalToGlobal(&bottomRight);
  char step[112];
  std::snprintf(step, sizeof step, "keyboard keys at %d %d %d %d octave %d count %d keys %d labels %d", topLeft.h,
                topLeft.v, bottomRight.h, bottomRight.v, p.firstOctave, p.octaveCount, p.keyCount,
                p.keyLabelsShown ? 1 : 0);
  MarkStartupStep(step);
}

void DrawKeyboardHeader(PlayerInstance* instance) {
  if (!instance->keyboardShown || !instance->hostView || !HasCurrentPort()) return;
  const KeyboardPanelState& p = instance->keyboardPanel;
  Rect header, title;
  GetKeyboardHeaderRect(instance, &header);
  RGBForeColor(&KeyboardPanelColour);
  PaintRect(&header);
  GetKeyboardTitleRect(instance, &title);
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, grey{0xC000, 0xC000, 0xC000}, black{0, 0, 0},
      label{0xE0E0, 0xE0E0, 0xE0E0};
  RGBForeColor(&white);
  PaintRect(&title);
  RGBForeColor(&grey);
  FrameRect(&title);
  const char* name = "All";
  if (p.staffFilter != -1) {
    ScoreHandle score = instance->document ? instance->document->currentScore : nullptr;
    // The name may be missing, as may the score; an empty string keeps strlen and DrawText from
    // meeting null.
    name = score ? GetInstrumentName(score, p.staffFilter) : "";
    if (!name) name = "";
  }
  RGBForeColor(&black);
  TextFont(0);
  TextSize(12);
  MoveTo(static_cast<int16_t>(title.left + 4), static_cast<int16_t>(title.bottom - 4));
  DrawText(name, 0, static_cast<int32_t>(std::strlen(name)));
  char octave[8];
  // Names the C of the leftmost key: firstOctave 5 starts at pitch 60 and shows as C4.
  std::snprintf(octave, sizeof octave, "C%d", p.firstOctave - 1);
  RGBForeColor(&label);
  TextFont(3);
  TextSize(9);
  MoveTo(static_cast<int16_t>(header.left + 3), static_cast<int16_t>(header.bottom - 4));
  DrawText(octave, 0, static_cast<int32_t>(std::strlen(octave)));
  // The octave buttons, greyed where they cannot be used, and the grip, each
  // at its icon's own size; a missing icon leaves a grey square of its place.
  RGBForeColor(&grey);
  for (int16_t b = 0; b < 4; ++b) {
    Rect r;
    GetOctaveButtonRect(instance, b, &r);
    DrawIcon(&r, KeyboardButtonIcon(p, b), 0, 100, 100);
  }
  Rect grip;
  GetKeyboardGripRect(instance, &grip);
  DrawIcon(&grip, kKeyboardGripIcon, 0, 100, 100);
  RGBForeColor(&black);
}

int16_t KeyboardButtonIcon(const KeyboardPanelState& p, int16_t button) {
  switch (button) {
    // The limits are those at which ClickKeyboardPanel stops changing the value, so they must be
    // altered together. Each greyed icon's number is 4 above its active one.
    case kMoreOctaves: return p.octaveCount >= 9 ? 3006 : 3002;
    case kFewerOctaves: return p.octaveCount <= 1 ? 3007 : 3003;
    case kOctaveUp: return p.firstOctave >= 6 ? 3005 : 3001;
    default: return p.firstOctave <= 1 ? 3004 : 3000;
  }
}

void RebuildKeyboardPanel(PlayerInstance* instance) {
  KeyboardPanelState& p = instance->keyboardPanel;
  // Clamped before anything is derived from them, so the key count, the regions and the stored
  // defaults all agree.
  p.firstOctave = std::clamp<int16_t>(p.firstOctave, 1, 6);
  p.octaveCount = std::clamp<int16_t>(p.octaveCount, 1, 9);
  p.keyCount = KeyboardKeyCount(p.firstOctave, p.octaveCount);
  // Freed here because the rectangle may be unchanged, in which case EnsureKeyboardRegions would
  // keep the old keys.
  FreeKeyboardRegions(&p);
  ResetKeyboardMarks(&p);
  DefaultKeyboardFirstOctave = p.firstOctave;
  DefaultKeyboardOctaveCount = p.octaveCount;
  DrawKeyboardPanel(instance);
}

namespace {
// The right and bottom edges are left out, so a point on the line between two touching rectangles
// belongs to one of them.
bool InRect(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }
}  // namespace

namespace {
int16_t gGripOffset = 0;  // the press's distance below the panel's top

void TrackKeyboardGrip(PlayerInstance* instance, bool stillDown) {
  // The height has followed the mouse during the drag, so the release has nothing left to do.
  if (!stillDown) return;
  Point mouse{};
  GetMouse(&mouse);
  SetKeyboardPanelHeightFromMouse(instance, mouse.v, gGripOffset);
}
}  // namespace

void SetKeyboardPanelHeightFromMouse(PlayerInstance* instance, int16_t mouseV, int16_t grabOffset) {
  const int32_t bottom = ViewWindowBottom(instance);
  // The karaoke panes keep their heights; the lyrics keep at least 64 pixels.
  const int32_t most = bottom - instance->viewTop - 64 - TopAreaHeight(instance) - GetKaraokePaneHeight(instance) -
                       GetMixSliderPaneHeight(instance);
  // With the bottom at 600, the mouse at 480 and a grab 3 below the top, the height is 123. In a
  // view too small for everything the minimum height wins over the room for the lyrics, and
  // std::clamp keeps its bounds in order.
  const int32_t height = std::clamp<int32_t>(bottom - mouseV + grabOffset, kMinimumKeyboardPanelHeight,
                                             std::max<int32_t>(most, kMinimumKeyboardPanelHeight));
  // A drag reports many positions; one that leaves the height alone costs no new layout or redraw.
  if (height == KeyboardPanelHeight) return;
  KeyboardPanelHeight = static_cast<int16_t>(height);
  LayOutLowerPanes(instance);
  ResetKeyboardMarks(&instance->keyboardPanel);
  RequestInstanceRedraw(instance);
}

int16_t KeyboardFilterChoices(const PlayerInstance* instance, int16_t* filters, int16_t capacity) {
  if (capacity < 1) return 0;
  int16_t n = 0;
  // Entry 0 stands for all staves, so menu item k is filters[k - 1]. Unused instruments are left
  // out, which is why a position in the list is not an instrument number.
  filters[n++] = -1;
  ScoreHandle score = instance->document ? instance->document->currentScore : nullptr;
  if (!score) return n;
  for (int32_t i = 0; i < (*score)->instrumentCount && n < capacity; ++i) {
    const InstrumentRecord* r = GetScoreInstrument(score, i);
    if (r && r->used) filters[n++] = static_cast<int16_t>(i);
  }
  return n;
}

bool SetKeyboardFilterFromItem(PlayerInstance* instance, int16_t item) {
  int16_t filters[256];
  // The list is made again instead of being handed over, so it matches the menu only while the
  // score's instruments stay the same between the two calls.
  const int16_t n = KeyboardFilterChoices(instance, filters, 256);
  if (item < 1 || item > n) return false;
  instance->keyboardPanel.staffFilter = filters[item - 1];
  // Notes already lit may belong to staves the new filter hides.
  ResetKeyboardMarks(&instance->keyboardPanel);
  DrawKeyboardHeader(instance);
  return true;
}

namespace {
void RunKeyboardFilterPopUp(PlayerInstance* instance) {
  Rect title;
  GetKeyboardTitleRect(instance, &title);
  title.bottom = static_cast<int16_t>(title.bottom + 96);
  MenuHandle menu = PopUpMenuCreate(title, kKeyboardFilterMenuId);
  if (!menu) return;
  int16_t filters[256];
  const int16_t n = KeyboardFilterChoices(instance, filters, 256);
  // Relies on the caller having checked the document and its score.
  ScoreHandle score = instance->document->currentScore;
  // "All" stays ticked when the filtered staff is not among the choices.
  int16_t current = 1;
  for (int16_t i = 0; i < n; ++i) {
    const char* name = i == 0 ? "All" : GetInstrumentName(score, filters[i]);
    // A placeholder first, so that the name itself is never parsed.
    AppendMenu(menu, "A");
    SetMenuItemText(menu, CountMenuItems(menu), name && *name ? name : "???");
    if (filters[i] == instance->keyboardPanel.staffFilter) current = static_cast<int16_t>(i + 1);
  }
  CheckMenuItem(menu, current, true);
  const int16_t item = PopUpMenuTrack(menu, current);
  PopUpMenuDispose(menu);
  SetKeyboardFilterFromItem(instance, item);
}
}  // namespace

int16_t ClickKeyboardPanel(PlayerInstance* instance, Point point) {
  if (!instance->keyboardShown) return 0;
  KeyboardPanelState& p = instance->keyboardPanel;
  Rect r;
  GetKeyboardTitleRect(instance, &r);
  // Without an open score there is nothing to choose from, and the title takes no click.
  if (InRect(point, r) && instance->document && instance->document->currentScore) {
    RunKeyboardFilterPopUp(instance);
    return 0;
  }
  GetKeyboardGripRect(instance, &r);
  if (InRect(point, r)) {
    // Kept so that the panel's top does not jump to the mouse when the drag begins.
    gGripOffset = static_cast<int16_t>(point.v - r.top);
    instance->dragCallback = TrackKeyboardGrip;
    return 0;
  }
  // The squares overlap a little at the corners of the diamond, on the right-hand side; there the
  // button with the lower number gets the click.
  for (int16_t b = 0; b < 4; ++b) {
    GetOctaveButtonRect(instance, b, &r);
    if (!InRect(point, r)) continue;
    bool changed = false;
    if (b == kMoreOctaves && p.octaveCount <= 8) ++p.octaveCount, changed = true;
    if (b == kFewerOctaves && p.octaveCount >= 2) --p.octaveCount, changed = true;
    if (b == kOctaveUp && p.firstOctave <= 5) ++p.firstOctave, changed = true;
    if (b == kOctaveDown && p.firstOctave >= 2) --p.firstOctave, changed = true;
    // At a limit the click is used up without a rebuild, so lit keys are not reset for nothing.
    if (changed) RebuildKeyboardPanel(instance);
    return 0;
  }
  return 0;
}
