// Calls from the text layer up into engraving and notation, installed by them
// at start-up. Every slot may be empty; the text layer then does without.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "score/text_style.h"

struct DocumentRecord;
struct ScoreRecord;
struct TextFieldSources;
struct MarkupSymbol;
struct MarkupParams;

struct Rect;
struct FRect;
struct FPoint;

struct TextHostProcs {
  // Engraving: the font number found for the music font family (its line
  // metrics count a quarter in range headers). Empty: no font is the music font.
  int16_t (*GetMusicFontNumber)() = nullptr;
  // Engraving: makes the style the current drawing style without resolution
  // scaling. Empty: nothing changes.
  void (*ApplyTextStyleUnscaled)(const TextStyle* style) = nullptr;
  // Notation: the two glyph numbers of a note-mark symbol code. Empty: 0 and 0.
  void (*GetSymbolGlyphs)(int16_t code, int16_t* first, int16_t* second) = nullptr;
  // The player and engraving: a document's title, file name, dates, view
  // name, page count and played length for the "$" fields of free texts.
  // Empty: those fields insert nothing.
  void (*FillTextFieldSources)(DocumentRecord* document, TextFieldSources* sources) = nullptr;
  // Playback: rebuilds the score's play order; false when it cannot be
  // built. Empty: the stored play order (or none) is used as it stands.
  bool (*RebuildPlayOrder)(ScoreRecord** score) = nullptr;
  // Notation: draws the symbols of an inline markup at the current pen and
  // returns the width drawn. Empty: the symbols take no room.
  int32_t (*DrawInlineSymbols)(const MarkupSymbol* symbols, int32_t count, const MarkupParams* params) = nullptr;
  // Notation: a tie-shaped arc from x1 to x2 below y, of that height (the
  // elision arc of two syllables on one note). Empty: no arc.
  void (*DrawTieArc)(int32_t x1, int32_t x2, int32_t y, int32_t height) = nullptr;
  // Engraving: a free text's position as an anchor while the measures of a
  // score change, and the position back from it. Empty: texts stay where
  // their ticks put them.
  int32_t (*AnchorFromPosition)(ScoreRecord** score, int32_t staff, int32_t kind, int32_t tick, int16_t flag,
                                int32_t* anchorPart) = nullptr;
  int32_t (*PositionFromAnchor)(ScoreRecord** score, int32_t staff, int32_t kind, int16_t flag, int32_t anchor,
                                int32_t anchorPart) = nullptr;
  // Engraving: a lyric syllable of the verse (from 0) or, verse -1, a free
  // text was drawn (the pages tool counts them). Empty: nothing is counted.
  void (*TallyDrawnStaffText)(int32_t verse, const char* utf8) = nullptr;
  // Playback: the program code of a score's instrument. Empty: none (-1).
  int32_t (*GetInstrumentProgramCode)(ScoreRecord** score, int32_t instrument) = nullptr;
  // Engraving: a neck of the neck table, its strings counted from the
  // lowest; -1 for a neck the table does not hold. Empty: only the two
  // necks the global diagram dictionary is written for are known.
  int32_t (*GetNeckStringCount)(uint32_t neck) = nullptr;
  int32_t (*GetNeckOpenPitch)(uint32_t neck, int32_t position) = nullptr;
  // Engraving: the rectangle shrunk to the bounds of the styled text
  // wrapped in it (bottom: top + the lines' height; right: the furthest x
  // + 1). Empty: one line, the port's width and the font's height.
  void (*MeasureStyledTextBounds)(const char* text, int32_t length, const TextStyle* style, Rect* rect,
                                  int16_t justification) = nullptr;
  // Engraving: a point turned by the angle (degrees counter-clockwise)
  // about the rectangle's centre. Empty: turned texts and frames stay
  // where they stand unturned.
  void (*RotateShapeAboutRectCentre)(int16_t angle, const FRect* rect, FPoint* point) = nullptr;
  // Engraving: a rectangle filled or outlined turned by the angle about its
  // centre. Empty: the upright rectangle.
  void (*PaintRotatedRect)(const Rect* rect, int16_t angle) = nullptr;
  void (*FrameRotatedRect)(const Rect* rect, int16_t angle) = nullptr;
};

InstalledTable<TextHostProcs>& TextHostTable();
inline void InstallTextHostProcs(const TextHostProcs& procs) { TextHostTable().Install(procs); }
inline void UninstallTextHostProcs() { TextHostTable().Uninstall(); }
inline const TextHostProcs& TextHost() { return TextHostTable().Get(); }

class ScopedTextHost : public InstalledTable<TextHostProcs>::Scoped {
 public:
  explicit ScopedTextHost(const TextHostProcs& fake) : Scoped(TextHostTable(), fake) {}
};
