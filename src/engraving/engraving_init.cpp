/*
 * Connects engraving with the score model and the text layer, which call it through tables of
 * function pointers. A guarded start function prepares the fonts first and then fills whichever of
 * the two tables is still empty, partly with engraving functions directly and partly with small
 * adapters that fit other functions to the slots. What notation or the scrolling view must answer
 * is looked up in their own tables at the moment of the call, so those layers may be installed
 * later than this one. Until then the adapters give zero or do nothing.
 */
#include "engraving/engraving_init.h"
#include "engraving/drawing/drawn_tally.h"
#include "engraving/layout/page_layout.h"

#include "engraving/layout/engrave_spacing.h"

#include "engraving/drawing/styled_lines.h"
#include "engraving/drawing/styled_text_rect.h"

#include <cstring>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/music_font/font_sets.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/picture_conversion.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "engraving/drawing/page_drawing.h"
#include "graphics/graphics_port.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/score_host.h"
#include "score/staff_record.h"
#include "synth/sounds/neck_definitions.h"
#include "text/text_host.h"

// Of engraving/drawing/bar_marks.h, whose include would tie this file into
// the include cycle of the layout passes.
int32_t GetJumpMarkSignWidth(int32_t mode, ScoreHandle score, const JumpMark* mark);

namespace {

// The width depends on the port's current font, so the music font is set at the staff's own size
// in the shared offscreen port and not in the port being drawn to. An empty staff handle gives 0.
int32_t StaffGlyphWidth(StaffHandle staff, uint8_t glyph) {
  if (!staff || !*staff) return 0;
  ScopedPort saved;
  UseSharedOffscreenPort();
  SetStaffMusicFont(staff, (*staff)->staffSize);
  const int32_t width = MusicGlyphWidth(glyph);
  return width;
}

// Change-mark widths count the time signature's numbers as notation draws them.
int32_t ForwardTimeSignatureTextWidth(StaffHandle staff, const TimeSignature* timeSig) {
  // Fetched at each call and not kept, so a table installed or swapped after the start is followed
  // at once.
  auto width = EngravingNotationTable().Get().TimeSignatureTextWidth;
  return width ? width(staff, timeSig) : 0;
}

// The score model's view origin: the score area's offset (0 in the player),
// the view's left edge and the margin switch.
void ViewOriginForScore(DocumentRecord* document, int32_t* areaOffset, int32_t* viewLeft, bool* wideMargin) {
  Rect view{0, 0, 0, 0};
  // The rectangle keeps its zeros when no scrolling view is installed, and the left edge then
  // comes out as 0.
  if (auto get = ScrollingViewTable().Get().GetViewRect) get(document, &view);
  auto wide = ScrollingViewTable().Get().IsWideMarginOn;
  // Each output pointer may be null, so a caller can ask for just the values it needs.
  if (areaOffset) *areaOffset = 0;
  if (viewLeft) *viewLeft = view.left;
  if (wideMargin) *wideMargin = wide && wide();
}

void ForwardInitStaffVerticalLayout(StaffHandle staff) {
  if (auto init = EngravingNotationTable().Get().InitStaffVerticalLayout) init(staff);
}

int32_t ForwardDrawInlineSymbols(const MarkupSymbol* symbols, int32_t count, const MarkupParams* params) {
  auto draw = EngravingNotationTable().Get().DrawInlineSymbols;
  return draw ? draw(symbols, count, params) : 0;
}

// A staff object's text at the current resolution.
// A staff object's start by its staff's index, kept as an anchor while the
// score's structure changes; negative when the anchor names nothing.
int32_t AnchorOfStaffObject(ScoreHandle score, int32_t staff, int32_t kind, int32_t tick, int16_t mode,
                            int32_t* part) {
  // The table's slots carry kind and mode as integers; here each non-zero value counts as true.
  return AnchorFromPosition(score, GetScoreStaff(score, staff), kind != 0, tick, mode != 0, part);
}
int32_t StartOfStaffObject(ScoreHandle score, int32_t staff, int32_t kind, int16_t mode, int32_t anchor, int32_t part) {
  // The position counts only when the conversion reports success; otherwise the caller gets -1,
  // even if the call wrote something here.
  int32_t position = -1;
  return PositionFromAnchor(score, GetScoreStaff(score, staff), kind != 0, mode != 0, anchor, part, &position)
             ? position
             : -1;
}

void TextSizeInStyle(const char* text, const TextStyle* style, int32_t* width, int32_t* height) {
  // The measuring call fills 16-bit values, which are widened for the caller. A null text goes in
  // with length 0, because strlen must not be given null.
  int16_t w = 0, h = 0;
  MeasureStyledText(text, text ? static_cast<int32_t>(std::strlen(text)) : 0, style, &w, &h, 4);
  if (width) *width = w;
  if (height) *height = h;
}

}  // namespace

InstalledTable<EngravingNotationProcs>& EngravingNotationTable() {
  // Built on the first call, so code that runs during static initialisation elsewhere can already
  // use the table.
  static InstalledTable<EngravingNotationProcs> table;
  return table;
}

void InitEngravingLayer() {
  static bool started = false;
  if (started) return;
  // Raised before the work begins, so a call that comes back here from one of the steps below
  // returns at once instead of repeating them.
  started = true;
  RegisterApplicationFonts();
  FindMusicFont();
  LoadFontSets();
  InstallPageObjectPictures();
  // A table filled beforehand is left as it is, so replacements put in before the start survive
  // it.
  if (!TextHostTable().IsInstalled())
    InstallTextHostProcs({.GetMusicFontNumber = GetMusicFontNumber,
                          .ApplyTextStyleUnscaled = ApplyTextStyleUnscaled,
                          .DrawInlineSymbols = ForwardDrawInlineSymbols,
                          .AnchorFromPosition = AnchorOfStaffObject,
                          .PositionFromAnchor = StartOfStaffObject,
                          .TallyDrawnStaffText = TallyDrawnStaffText,
                          .GetNeckStringCount = GetNeckDefinitionStringCount,
                          .GetNeckOpenPitch = GetNeckDefinitionOpenPitch,
                          .MeasureStyledTextBounds = MeasureStyledTextBounds,
                          .RotateShapeAboutRectCentre = RotateShapeAboutRectCentre,
                          .PaintRotatedRect = PaintRotatedRect,
                          .FrameRotatedRect = FrameRotatedRect});
  // Tested apart from the text table, so filling one beforehand does not keep the other from being
  // filled. GetEngraveXOfTimeOrNone and GetEngraveXOfTime differ for a time without an engraved
  // position: the first answers -1, the second falls back to a proportional x.
  if (!ScoreEngravingTable().IsInstalled())
    InstallScoreEngravingProcs({.RebuildEngravePositions = ComputeScoreEngraveSpacing,
                                .ComputeScoreLayoutMetrics = ComputeScoreLayoutMetrics,
                                .UpdateViewStaffFrames = PlaceStaffFramesInView,
                                .GetEngraveXOfTimeOrNone = GetEngraveXOfTimeInNotes,
                                .GetEngraveTimeOfXOrNone = GetEngraveTimeAtX,
                                .GetJumpMarkSignWidth = GetJumpMarkSignWidth,
                                .InitStaffVerticalLayout = ForwardInitStaffVerticalLayout,
                                .ConvertPictureFromOldFormat = ConvertPictureFromOldFormat,
                                .MusicGlyphWidth = StaffGlyphWidth,
                                .TimeSignatureTextWidth = ForwardTimeSignatureTextWidth,
                                .GetEngraveXOfTime = GetEngraveXOfTime,
                                .GetScoreViewOrigin = ViewOriginForScore,
                                .MeasureTextInStyle = TextSizeInStyle,
                                .AnchorFromPosition = AnchorOfStaffObject,
                                .PositionFromAnchor = StartOfStaffObject,
                                .ComputeLayoutMetricsOfStaff = ComputeStaffLayoutMetrics,
                                .ScoreSpanToViewRect = ScoreSpanToViewRect,
                                .ScoreRectToViewRect = ScoreRectToViewRect,
                                .GetBaseXOfTime = GetXOfTime,
                                .IsScreenMarkupVisible = IsScreenMarkupVisible,
                                .AdjustStaffNamePositions = ConvertOldStaffNameOffsets,
                                .CheckStaffCharsets = CollectScoreFontReports,
                                .IsMirrorDrawing = IsMirrorDrawing,
                                .StepBackOverSpecialMeasures = StepBackOverSpecialMeasures,
                                .ReadScoreNeck = ReadScoreNeck,
                                .PrintRecordRectsAt72Dpi = PrintRecordRectsAt72Dpi});
}
