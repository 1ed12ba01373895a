// The player window's own items drawn: the icon buttons, the window header
// with the list's name and its close and zoom boxes, the score view toggle,
// the volume bar or the list's totals, the blank item and the information
// band's text. Everything is drawn into the dialog's port on the player's
// background colour. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"

struct DialogRecord;
struct JukeboxList;
struct WindowRecord;

inline constexpr uint32_t kInfoBandColour = 0x0A2E02;
inline constexpr uint32_t kVolumeFillColour = 0x505050;
inline constexpr int16_t kLockedListIconId = 85;

// The icon a button item shows now (0 for none): by item, the play mode
// and the playing state.
int16_t PlayerButtonIcon(int16_t item, int16_t playMode, bool playing, bool instanceRunning, bool scoreViewShown);
// Draws the item's icon moved by (dh, dv) (2, 2 for the pressed look);
// false when the item is empty, outside 5..23 or has no icon.
bool DrawPlayerButton(WindowRecord* window, int16_t item, int16_t dh, int16_t dv);
// The button items' procedure; a locked list shows no save, save-as,
// add-files, add-folder or remove button.
void DrawPlayerButtonItem(WindowRecord* window, int16_t item);
// The grow box redrawn on the score view's own colour (0xRRGGBB).
void RedrawGrowBoxOnColour(uint32_t rgb);

// ---- The header ----
Rect GetHeaderCloseBoxRect(const Rect& header);
Rect GetHeaderZoomBoxRect(const Rect& header);
Rect GetHeaderReservedRect(const Rect& header);
// The header's text: "Cavelo Player <version>" without a list file, else
// the list's folder and name, with a check mark while modified; at most 512
// bytes.
std::string HeaderTitleText(const JukeboxList* list, const std::string& version);
// The first byte of the text shown after "..." so that it fits the limit;
// 0 when the whole text fits with room for "...". Never inside a UTF-8
// character.
size_t HeaderTitleStart(const std::string& text, int16_t limit, int16_t (*measure)(const char*));
// The title drawn in the area on the baseline: centred when it fits, else
// "..." and its end; measured as it is drawn, as UTF-8.
void DrawHeaderTitle(const std::string& text, const Rect& area, int baseline);
int16_t HeaderTextWidth(const char* text);
void DrawHeaderItem(WindowRecord* window, int16_t item);
void HighlightCloseButton(bool on);
void HighlightZoomButton(bool on);

void DrawScoreViewToggleItem(WindowRecord* window, int16_t item);
void DrawBlankItem(WindowRecord* window, int16_t item);

// ---- Volume and totals ----
Rect GetVolumeBarRect(const Rect& item);
// The seconds of every entry with a known duration.
int32_t PlayListTotalSeconds(const JukeboxList* list);
// The totals line from its format: the first "%d" takes the count, the
// first "%s" the duration text; any other "%" stays as it is written.
std::string FormatPlayListTotals(const std::string& format, int32_t count, const std::string& duration);
void DrawVolumeItem(WindowRecord* window, int16_t item);

// ---- The information band ----
// White blended with the band's green: level 0 is the green, 100 white.
uint32_t BandTextColour(int16_t level);
void DrawInfoBandText(WindowRecord* window, const std::string& text, bool centred, int16_t level);
