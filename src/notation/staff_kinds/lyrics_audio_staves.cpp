/*
 * Sets up and draws two staff kinds that carry no notes, one showing text bands and one tied to an
 * audio stream. Each installer resets the handler table, fills in the slots both kinds share and
 * then adds its own metrics, line, note and frame handlers. Both measure themselves through the
 * same helper, which fixes the room at the left in points. The audio installer also settles the
 * track's sample format before it creates the stream, because the stream is made from the values
 * stored in the record.
 */
#include "notation/staff_kinds/lyrics_audio_staves.h"

#include <algorithm>

#include "engraving/drawing/bar_marks.h"
#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/view_modes.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/system_font.h"
#include "graphics/graphics_port.h"
#include "foundation/memory/memory.h"
#include "notation/notes/note_values.h"
#include "notation/staff_kinds/standard_staff.h"
#include "score/instruments/staff_play_settings.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "synth/render/output_config.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "text/staff_texts/text_bands.h"

namespace {

constexpr uint32_t kRate44100 = 0xAC440000u;  // 44100 Hz in 16.16 fixed point
constexpr int32_t kTextHeaderWidth = 59;       // points: the room left of a text or audio staff

void DoNothing(StaffHandle) {}
void NoStaffHeader(StaffHandle, const Rect*, const Rect*, int32_t, uint8_t) {}
void NoLines(StaffHandle, const Rect*, int16_t, const Rect*, int32_t, uint8_t) {}
int16_t NoY(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) { return 0; }
int16_t NoNote(StaffHandle, int16_t, int32_t, uint8_t, StaffSymbol*, int32_t) { return 0; }
// Answers -2, which differs from the -1 that the drum staff's handler gives for a rest.
int16_t TakesNoNotes(StaffHandle, Point, char, StaffSymbol*) { return -2; }
int32_t NoNotes(StaffHandle, int16_t, int16_t, StaffSymbol*, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t) {
  return 0;
}

// The slots both kinds share.
void InstallTextKindSlots(StaffKindHandlers& h) {
  // Has to run after the table is reset to the neutral handlers, which would wipe these slots. The
  // metrics, line, note and measure frame slots are left to the two installers.
  h.DrawStaffHeader = NoStaffHeader;
  h.NoteY = NoY;
  h.NoteYLayout = NoY;
  h.YToNote = NoNote;
  h.PointToNote = TakesNoNotes;
  h.Reserved10 = DoNothing;
}

// Does not check the staff; both callers do so first. The work is done in the shared offscreen
// port, and the caller's port returns when saved goes out of scope.
void UpdateTextStaffMetrics(StaffHandle staff) {
  ScopedPort saved;
  UseSharedOffscreenPort();
  UpdateStaffMetrics(staff);
  SetStaffMusicFont(staff, (*staff)->staffSize);
  // 59 points at every resolution, not 59 pixels: the header keeps its size on paper.
  (*staff)->headerWidth = static_cast<int16_t>(ScaleToResolution(kTextHeaderWidth));
}

// The texts of the bar's jump marks; a line of text has no bar lines to
// restyle, so marks drawn as a bar style stay away. A mark placed at a
// measure's end belongs to the next bar.
void DrawLyricsLineJumpTexts(StaffHandle staff, int32_t bar, int16_t x) {
  ScoreHandle score = (*staff)->score;
  if (!score || !*score || !(*score)->jumpMarks) return;
  // The stored count is limited by what the block really holds: a count of 5 with room for 3 marks
  // reads 3.
  const int32_t count = std::min<int32_t>((*score)->jumpMarkCount,
                                          GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark)));
  const int32_t referenceY = (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut;
  for (int32_t i = 0; i < count; ++i) {
    // Copied out of the handle, so the pointer passed to the calls below stays valid even if the
    // block moves.
    JumpMark mark = reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks)[i];
    // A mark at the end of bar 3 is therefore drawn with bar 4.
    const int32_t at = mark.placement == kJumpAtEnd ? mark.bar + 1 : mark.bar;
    if (at != bar || mark.sign != kJumpSignNone) continue;
    Rect frame{}, text{};
    GetJumpMarkBounds(score, staff, &mark, &frame, &text);
    // The bounds are moved by the bar's x and the staff's reference line; the text is then started
    // from their bottom left corner.
    OffsetRectClamped(&text, x, referenceY);
    MirrorMoveTo(text.left, text.bottom);
    DrawTextBlock(nullptr, staff, &mark, static_cast<float>((*staff)->staffSize), true, true);
  }
}

}  // namespace

bool InstallStaffKind3Handlers(StaffHandle staff) {
  if (!staff || !*staff) return false;
  ApplyStaffKindFields(staff, kLyricsLineStaff);
  StaffRecord& s = **staff;
  s.kind = kLyricsLineStaff;
  StaffKindHandlers& h = s.kindHandlers;
  // Replaces the whole table, so the slots have to be filled in after this line.
  h = NeutralStaffKindHandlers();
  InstallTextKindSlots(h);
  h.UpdateMetrics = UpdateLyricsLineMetrics;
  h.DrawStaffLines = DrawLyricsLineStaffLines;
  h.DrawNotes = DrawLyricsLineNotes;
  h.DrawMeasureFrame = DrawLyricsLineMeasureFrame;
  s.notifyChanges = 0;
  s.instrumentIndex = -1;
  s.geometry.heightInSpaces = 1;
  s.lyricsBarSeparators = 1;
  s.textBands.lyricsBand.lineCount = 1;
  s.textBands.lyricsBandOn = 1;
  EnsureStaffVoiceParameters(staff);
  UpdateTextBandLayout(staff, 1, true);
  // The record is looked up again through the handle because the calls above may have moved it; s
  // should not be used from here on.
  StaffTextBands& bands = (*staff)->textBands;
  bands.chordBandOn = 1;
  bands.showLyrics = 1;
  bands.showChordNames = 1;
  bands.showFreeTexts = 1;
  // This kind holds no notes, so any symbols the staff had before are discarded.
  ClearStaffSymbols(staff);
  return true;
}

void UpdateLyricsLineMetrics(StaffHandle staff) {
  if (staff && *staff) UpdateTextStaffMetrics(staff);
}

void DrawLyricsLineStaffLines(StaffHandle staff, const Rect* area, int16_t, const Rect*, int32_t, uint8_t) {
  if (staff && *staff && area) DrawStaffTextBands(staff, area);
}

int32_t DrawLyricsLineNotes(StaffHandle, int16_t, int16_t, StaffSymbol*, int32_t, int32_t index, int32_t, int32_t,
                            int32_t, uint8_t) {
  // Nothing is drawn, but the index still moves on, so a caller stepping by the result does not
  // stay on the same symbol.
  return index + 1;
}

int16_t DrawLyricsLineMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t, uint8_t drawBarLine) {
  if (!staff || !*staff) return x;
  const StaffRecord& s = **staff;
  if (!s.geometry.suppressBarLines) {
    bool draw = false;
    // Separators switched on are drawn black. Otherwise a light grey line appears only while
    // screen markup is visible. Suppressed bar lines rule out both.
    if (s.lyricsBarSeparators) {
      ForeColorRGB(0, 0, 0);
      draw = true;
    } else if (IsScreenMarkupVisible(s.score)) {
      ForeColorRGB(53248, 53248, 53248);
      draw = true;
    }
    if (draw) {
      MirrorMoveTo(x, s.frame.top);
      MirrorLineTo(x, s.frame.bottom);
    }
  }
  if ((*staff)->geometry.measureNumberSetting != 0) DrawMeasureNumber(staff, x, measure);
  // The separators inside the text bands depend on drawBarLine alone, not on the suppression
  // tested above.
  if (drawBarLine) DrawBandBarSeparators(staff, x);
  if (ShouldDrawJumpMarks((*staff)->score, staff)) DrawLyricsLineJumpTexts(staff, measure, x);
  return x;
}

bool InstallAudioStaffHandlers(StaffHandle staff, uint32_t rateCode, int16_t sampleFormat) {
  if (!staff || !*staff) return false;
  ApplyStaffKindFields(staff, kAudioTrackStaff);
  StaffRecord& s = **staff;
  s.kind = kAudioTrackStaff;
  StaffKindHandlers& h = s.kindHandlers;
  // Both slots are read before the reset below and put back afterwards if they were set, so
  // handlers installed earlier by other code survive a new setup.
  const auto header = h.DrawStaffHeader;
  const auto bounds = h.GetStaffSymbolBounds;
  h = NeutralStaffKindHandlers();
  InstallTextKindSlots(h);
  // Has to follow InstallTextKindSlots, which writes the empty header handler into this slot.
  if (header) h.DrawStaffHeader = header;
  if (bounds) h.GetStaffSymbolBounds = bounds;
  h.UpdateMetrics = UpdateAudioStaffMetrics;
  h.DrawStaffLines = NoLines;
  h.DrawNotes = NoNotes;
  h.DrawMeasureFrame = DrawAudioStaffMeasureFrame;
  s.notifyChanges = 0;
  s.instrumentIndex = -2;
  s.geometry.heightInSpaces = 1;
  // The output's rate is used but not below 44100 Hz: an output at 22050 gives 44100, one at 48000
  // stays at 48000.
  if (rateCode == 0) rateCode = std::max(GetOutputRateCode(nullptr), kRate44100);
  if (sampleFormat == 0) sampleFormat = GetOutputBits(nullptr);
  SetAudioTrackFormat(staff, DecodeSampleRate(rateCode), sampleFormat);
  // A fresh reference, since setting the format may have moved the record that s refers to.
  StaffRecord& t = **staff;
  t.volume = 127;
  t.trackPan = 64;
  t.trackPan2 = 0;
  AudioTrackFields& a = t.audioTrack;
  // A staff set up again keeps its stream: nothing disposes streams with staves yet.
  if (a.trackStream == 0) a.trackStream = static_cast<int16_t>(CreateFlux("FlxStaff", 0, 1, a.trackRate, a.trackBits));
  // Unlike the stream, these display and level settings return to their defaults each time the
  // staff is set up.
  a.trackVolume = 127;
  a.ownLevel = 0;
  a.frameShown = 1;
  a.frameColour = 0;
  a.backgroundColour = 0;
  a.waveformShown = 1;
  a.waveformColour = 0;
  a.timeLabelShown = 0;
  // Resetting the style first clears what an earlier setup left in the fields not assigned below.
  a.timeLabelStyle = TextStyle{};
  a.timeLabelStyle.tsFont = GetSystemFontNumber(1);
  a.timeLabelStyle.tsSize = 9;
  a.timeLabelStyle.tsColor.green = 65535;
  t.geometry.systemStartLine = 0;
  return true;
}

void UpdateAudioStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  // The shared metrics come first; a track stream of 0 means there is none to open.
  UpdateTextStaffMetrics(staff);
  // The waveform reads the track: a track kept in a closed file opens again.
  if ((*staff)->audioTrack.trackStream != 0) EnsureFluxFileOpen((*staff)->audioTrack.trackStream);
}

// Draws only the measure number and the band separators, with no bar line or jump texts of its
// own, and takes up no width: x comes back unchanged.
int16_t DrawAudioStaffMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t, uint8_t drawBarLine) {
  if (!staff || !*staff) return x;
  if ((*staff)->geometry.measureNumberSetting != 0) DrawMeasureNumber(staff, x, measure);
  if (drawBarLine) DrawBandBarSeparators(staff, x);
  return x;
}
