// The keyboard panel at the bottom of the player view: a piano keyboard whose
// keys light while their notes sound, in the colour of the hand (the
// instrument's pan), with finger numbers, fading after the note ends.
//
// The note hooks run on the audio render thread: they only push a mark into
// a preallocated single-producer, single-consumer queue (no allocation, no
// lock). The idle step drains it on the main thread, which alone owns the
// note slots.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"
#include "player/instance/player_instance.h"

constexpr int16_t kKeyboardHeaderHeight = 32;
constexpr int16_t kKeyboardFilterMenuId = 310;
constexpr int32_t kNoteStillHeld = 0x7FFFFFFF;
constexpr int32_t kResetMarkTime = -9999;

enum KeySlotState : int16_t { kKeyIdle = 0, kKeyOn = 1, kKeyHeld = 2, kKeyFading = 3 };


// One note event on its way from the render thread to the main thread.
struct KeyboardMark {
  enum Kind : uint8_t { kOn, kOff, kOffImmediate, kAllOff } kind;
  int8_t finger;
  int16_t staff;
  int16_t pitch;
  int32_t playTime;  // the play clock when the event happened, less one
  uint32_t colour;
};

// Fixed-capacity ring; one producer thread, one consumer thread. The note
// hooks push from the render thread or, while it is stopped, from the main
// thread, always under the synthesizer mutex, so pushes never overlap.
class KeyboardMarkQueue {
 public:
  constexpr KeyboardMarkQueue() = default;
  static constexpr uint32_t kCapacity = 1024;
  // Producer. False (and counted) when the ring is full: the mark is lost.
  bool Push(const KeyboardMark& mark) noexcept;
  // Consumer.
  bool Pop(KeyboardMark* mark) noexcept;
  // Consumer: forgets what is queued.
  void Clear() noexcept;
  uint32_t Dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::array<KeyboardMark, kCapacity> items_{};
  alignas(64) std::atomic<uint32_t> head_{0};  // next to write
  alignas(64) std::atomic<uint32_t> tail_{0};  // next to read
  std::atomic<uint32_t> dropped_{0};
};

// The queue the player's note hooks push into.
KeyboardMarkQueue& KeyboardMarks();

// Process-wide settings of the panel.
extern int32_t LeftHandKeyColour, RightHandKeyColour;  // 0xRRGGBB; 0 the built-in colours

// Render-thread hooks (the playback host's note slots).
void QueueKeyboardNoteOn(int32_t staff, int32_t pitch, int32_t velocity, int32_t finger, uint32_t colour,
                         int32_t reserved);
void QueueKeyboardNoteOff(int32_t staff, int32_t pitch, bool immediate);
void QueueKeyboardAllNotesOff();


// Main thread. The instance's applied transposition and pause count.
void MarkKeyboardNoteOn(PlayerInstance* instance, int32_t staff, int32_t pitch, int32_t ignored, int32_t finger,
                        int32_t colour);
void MarkKeyboardNoteOff(PlayerInstance* instance, int32_t staff, int32_t pitch, bool immediate);
// The same with the play time given (the time the mark was queued).
void MarkKeyboardNoteOnAt(PlayerInstance* instance, int32_t staff, int32_t pitch, int32_t finger, int32_t colour,
                          int32_t playTime);
void MarkKeyboardNoteOffAt(PlayerInstance* instance, int32_t staff, int32_t pitch, bool immediate,
                           int32_t playTime);
void ClearKeyboardMarks(PlayerInstance* instance);
void ResetKeyboardMarks(KeyboardPanelState* panel);
// Applies every queued mark to the instance's slots.
void DrainKeyboardMarks(PlayerInstance* instance);

// One step of the slots at audible play time now and tick count tick; calls
// drawKey for each slot it visits (before a slot that ends is freed).
using KeyboardKeyDrawer = void (*)(PlayerInstance* instance, const KeyNoteSlot& slot, uint32_t tick);
void StepKeyboardSlots(PlayerInstance* instance, int32_t now, uint32_t tick, KeyboardKeyDrawer drawKey);
// The idle step: drains the queue, steps the slots and draws their keys.
void StepKeyboardPanel(PlayerInstance* instance);
// With the start-up probe on, names the chunk the keys were last lit for
// (before a pause, which keeps them lit).
void ProbeKeyboardPause(const PlayerInstance* instance);
// The same at a given audible play time and tick count.
void StepKeyboardPanelAt(PlayerInstance* instance, int32_t now, uint32_t tick);

// Colours: the light of one key in a state (0xRRGGBB); the fade between two.
uint32_t FadeKeyColour(uint32_t from, uint32_t to, uint32_t start, uint32_t length, uint32_t tick);
// The colour a slot's key shows; -1 for the idle key's own look.
int32_t KeySlotColour(const KeyNoteSlot& slot, bool blackKey, int32_t leftColour, int32_t rightColour,
                      int32_t pan, uint32_t tick);
bool IsBlackKey(int32_t key);

// Geometry (window coordinates).
void GetKeyboardPanelRect(const PlayerInstance* instance, Rect* rect);
void GetKeyboardHeaderRect(const PlayerInstance* instance, Rect* rect);
void GetKeyboardKeysRect(const PlayerInstance* instance, Rect* rect);
void GetKeyboardGripRect(const PlayerInstance* instance, Rect* rect);
enum OctaveButton : int16_t { kMoreOctaves, kFewerOctaves, kOctaveUp, kOctaveDown };
void GetOctaveButtonRect(const PlayerInstance* instance, int16_t button, Rect* rect);
void GetKeyboardTitleRect(const PlayerInstance* instance, Rect* rect);
// A key's rectangle in the keys rectangle (a white key's full width: the
// black keys are drawn over it). False when the key is outside the panel.
bool KeyboardKeyRect(const Rect& keys, const KeyboardPanelState& panel, int32_t key, Rect* rect);

// The key regions: each white key's rectangle less the black keys over it,
// each black key's rectangle. 0 when the region block cannot be made (the
// keys are then drawn as rectangles); 1 without work when they exist.
// transposition moves the pitches the key labels are asked for.
int16_t BuildKeyboardRegions(const Rect& keys, int32_t transposition, KeyboardPanelState* panel);
// Frees the regions when the keys area moved or changed size, then builds them.
void EnsureKeyboardRegions(PlayerInstance* instance);
// A key's region; null when none is built.
RegionHandle KeyboardKeyRegion(const KeyboardPanelState& panel, int32_t key);
// The label the host gives a key of this pitch; 0 for none (this program
// shows none).
uint8_t GetKeyLabel(int32_t pitch);
// The grip's 6 x 6 square; empty while the keyboard is hidden.
void KeyboardPanelHandleRect(const PlayerInstance* instance, Rect* rect);

void DrawKeyboardPanel(PlayerInstance* instance);
void DrawKeyboardHeader(PlayerInstance* instance);
// The icon of an octave button (its greyed form when it cannot be used) and the grip's.
int16_t KeyboardButtonIcon(const KeyboardPanelState& panel, int16_t button);
constexpr int16_t kKeyboardGripIcon = 3012;
void RebuildKeyboardPanel(PlayerInstance* instance);
// The title pop-up's filters in its item order: -1 ("All"), then each
// instrument in use; their count (at most capacity).
int16_t KeyboardFilterChoices(const PlayerInstance* instance, int16_t* filters, int16_t capacity);
// Item (1-based) of the title pop-up chosen: the filter set, the marks reset
// and the header drawn again; false for no item.
bool SetKeyboardFilterFromItem(PlayerInstance* instance, int16_t item);
// Octave buttons, the title box's filter pop-up and the grip (its drag runs
// at the idle steps); 0.
int16_t ClickKeyboardPanel(PlayerInstance* instance, Point point);
// The grip dragged to mouseV: the panel's height, at least 80, leaving the
// bars and 64 pixels of score above it.
void SetKeyboardPanelHeightFromMouse(PlayerInstance* instance, int16_t mouseV, int16_t grabOffset);
