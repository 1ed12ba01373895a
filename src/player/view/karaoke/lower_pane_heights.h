// The heights of the panes karaoke mode adds around the lyrics: the voice
// strip above them and the mix slider pane below. Process-wide sizes, kept
// in the preferences; the view's layout takes them off the page area.
#pragma once
#include <cstdint>

struct PlayerInstance;

extern int16_t VoiceStripHeightSetting;  // at least 8
extern int16_t MixPaneHeightSetting;     // 8..64
constexpr int16_t kMinimumVoiceStripHeight = 8;
constexpr int16_t kMinimumMixPaneHeight = 8, kMaximumMixPaneHeight = 64;

// Karaoke mode: a sung staff and the pane shown.
bool IsKaraokeMode(const PlayerInstance* instance);
int16_t VoiceStripHeight(const PlayerInstance* instance);
// 0 unless the lyrics' text is open in karaoke mode.
int16_t MixPaneHeight(const PlayerInstance* instance);
// The fixed-height panes karaoke mode adds, 0 each while hidden: the voice
// strip above the lyrics and the mix slider pane below them.
int16_t GetKaraokePaneHeight(const PlayerInstance* instance);
int16_t GetMixSliderPaneHeight(const PlayerInstance* instance);
