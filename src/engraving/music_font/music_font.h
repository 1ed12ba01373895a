// The music font: every notation symbol is a character of the font family
// "Sbrevina", reached through the reserved font number 0xF856. Finding and
// registering it, selecting it at a staff's size (through the staff's font
// set), drawing and measuring its glyphs, rotated pen moves, and the staff
// metrics that depend on it. Main thread only; process-wide state.
#pragma once
#include <cstdint>

#include "graphics/float/float_drawing.h"
#include "score/staff_record.h"

constexpr int16_t kMusicFontReservedNumber = static_cast<int16_t>(0xF856);
constexpr const char* kMusicFontFamily = "Sbrevina";

// Start-up, in this order: the application's "Fonts/*.ttf", the music font,
// the font sets ("Fonts/*.set").
void RegisterApplicationFonts();
// The music font by its exact family name; without it font 0 stands in, and
// the missing font is logged and shown to the user once.
void FindMusicFont();
// The same under another family name (tests).
void FindMusicFontNamed(const char* family);
// Looks the music font up in a given folder's files as well (tests and tools):
// registers "Sbrevina.ttf" from the folder first. True when found.
bool RegisterMusicFontFrom(const char* folder);
bool FindExactFontNumber(const char* name, int16_t* number);

int16_t GetMusicFontNumber();
bool WasMusicFontFound();
bool IsMusicFontNumber(int16_t font);
// Tests: forget the music font and the alert shown for its absence.
void ResetMusicFontForTesting();

// Selecting the music font on the current port (sizes: 72 dpi points).
void SetStaffMusicFont(StaffHandle staff, int16_t size);
void SetMusicFontAtSize(int16_t size);
void SetMusicFontForMeasuring(int16_t size);
void SelectMusicFontNumber();
void SetTextFont(int16_t font, float size);  // 0xF856: the music font
void SetFontSizeFace(int16_t font, float size, uint8_t face);
int16_t GetMusicFontSize();
int16_t GetCurrentFontSet();  // -1: none
void SetMusicMeasuringFlag(uint8_t flag);
uint8_t GetMusicMeasuringFlag();

// Glyphs at the pen; the pen moves by the glyph's advance.
int16_t SelectFontSetGlyphFont(int16_t code);
void DrawMusicGlyphEx(int16_t code, int16_t angle);
void DrawMusicGlyph(int16_t code);
void DrawMusicGlyphString(const char* text);
void DrawMusicChar(int16_t code, int16_t angle);
int16_t MusicGlyphWidth(int16_t code);
int16_t MeasureMusicString(const char* text);
void DrawTextWithHalo(const char* text);

// One glyph's width in the current port font with symbol mapping off.
float MusicCharWidthF(uint8_t code);

// Rotations: degrees counter-clockwise on the screen, y downwards.
void MoveRotated(int16_t angle, float dx, float dy);
void MoveToRotated(const FRect* rect, int16_t angle, float x, float y);
void LineToRotated(const FRect* rect, int16_t angle, float x, float y);
void GetRotatedPenLocation(FPoint* out, const FRect* rect, int16_t angle);

// The staff's head width and line spacings from the font at its size.
void ComputeStaffMusicFontMetrics(StaffHandle staff);
