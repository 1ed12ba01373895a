// Upward calls of the score model, one table for each layer that installs
// one: engraving (with the page layout), playback, notation and the singing
// voice, each at its own start-up. Every slot may be empty; the score model
// then does the neutral thing noted beside the slot (in brackets).
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/byte_reader.h"
#include "foundation/installed_table.h"
#include "foundation/rect32.h"
#include "foundation/types.h"
#include "score/time/measure_table.h"
#include "score/text_style.h"

struct DocumentRecord;
struct JumpMark;
struct DynamicsObject;
struct StaffEffectEntry;
struct SyllableSlot;
struct StaffRecord;
struct StaffSymbol;
struct KeyRecord;
struct TextStyle;
using StaffHandle = StaffRecord**;

// Installed by engraving. Empty: nothing is done.
struct ScoreEngravingProcs {
  void (*RebuildEngravePositions)(DocumentRecord* document) = nullptr;
  void (*ComputeScoreLayoutMetrics)(ScoreHandle score) = nullptr;
  void (*UpdateViewStaffFrames)(DocumentRecord* document) = nullptr;
  void (*PreparePageLayoutForView)(DocumentRecord* document) = nullptr;
  void (*LayOutViewPageFrames)(DocumentRecord* document) = nullptr;
  void (*RelayoutPageView)(DocumentRecord* document, int16_t flag) = nullptr;
  double (*GetViewScale)(DocumentRecord* document) = nullptr;                     // [1.0]
  int32_t (*GetEngraveXOfTimeOrNone)(ScoreHandle score, int32_t tick) = nullptr;  // [-1]
  int32_t (*GetEngraveTimeOfXOrNone)(ScoreHandle score, int32_t x) = nullptr;     // [-1]
  int32_t (*GetMeasureFixedWidth)(ScoreHandle score) = nullptr;  // [16 at 72 dpi, scaled]
  // The width of a jump mark's bar-line sign, at the output resolution
  // (mode 1) or the score's (0). [0]
  int32_t (*GetJumpMarkSignWidth)(int32_t mode, ScoreHandle score, const JumpMark* mark) = nullptr;
  void (*InitStaffVerticalLayout)(StaffHandle staff) = nullptr;
  // Rewrites, in place, a picture stored by older versions of the program. [unchanged]
  bool (*ConvertPictureFromOldFormat)(Handle picture) = nullptr;
  // Width of a music-font glyph at the staff's size, current resolution. [0]
  int32_t (*MusicGlyphWidth)(StaffHandle staff, uint8_t glyph) = nullptr;
  // The wider of a time signature's two strings at the staff's size. [0]
  int32_t (*TimeSignatureTextWidth)(StaffHandle staff, const TimeSignature* timeSig) = nullptr;
  // The score's pages.
  void (*FreeScorePages)(ScoreHandle score) = nullptr;  // [the pages handle is freed]
  // Symbol and view positions, at the output resolution.
  int32_t (*GetXOfTime)(ScoreHandle score, int32_t tick) = nullptr;         // [TimeToXPosition]
  int32_t (*GetEngraveXOfTime)(ScoreHandle score, int32_t tick) = nullptr;  // [TimeToXPosition]
  int32_t (*GetNoteXOffset)(StaffHandle staff, int32_t index) = nullptr;    // [0]
  int32_t (*GetMeasureRight)(ScoreHandle score, int32_t measure) = nullptr;       // [xStart + width]
  int32_t (*GetMeasureEntryWidth)(ScoreHandle score, int32_t measure) = nullptr;  // [GetMeasureWidth]
  int32_t (*GetMeasureRestArea)(ScoreHandle score, int32_t measure) = nullptr;    // [notes x]
  // [from the rest area to the right end less the trailing space]
  int32_t (*GetMeasureRestAreaWidth)(ScoreHandle score, int32_t measure) = nullptr;
  // The score area's offset, the view's left edge and the wide-margin
  // setting of the document's view. [0, 0, off]
  void (*GetScoreViewOrigin)(DocumentRecord* document, int32_t* areaOffset, int32_t* viewLeft,
                             bool* wideMargin) = nullptr;
  int32_t (*FindStaffAtPagePoint)(DocumentRecord* document, Point point) = nullptr;  // [as off the pages]
  // A text's size in a style at the current resolution. [0 wide, the music
  // font's 20 points high at the style's size]
  void (*MeasureTextInStyle)(const char* text, const TextStyle* style, int32_t* width, int32_t* height) = nullptr;
  // A staff object's start as an anchor while the score's structure changes,
  // and the tick back from it (negative: the anchor names nothing). [the
  // objects keep their ticks]
  int32_t (*AnchorFromPosition)(ScoreHandle score, int32_t staff, int32_t kind, int32_t tick, int16_t mode,
                                int32_t* anchorPart) = nullptr;
  int32_t (*PositionFromAnchor)(ScoreHandle score, int32_t staff, int32_t kind, int16_t mode, int32_t anchor,
                                int32_t anchorPart) = nullptr;
  // The score's layout metrics of one staff (or every staff) at the current
  // resolution. [nothing is done]
  void (*ComputeLayoutMetricsOfStaff)(ScoreHandle score, StaffHandle staff) = nullptr;
  // Score rectangles (layout units) to the window: along one staff, with
  // the view's horizontal origin, or anywhere in the document. [empty
  // rectangle; 0]
  void (*ScoreSpanToViewRect)(DocumentRecord* document, StaffHandle staff, int32_t scrollX, const Rect32* span,
                              Rect* out) = nullptr;
  int16_t (*ScoreRectToViewRect)(DocumentRecord* document, const Rect32* rect, Rect* out) = nullptr;
  // The x of a tick in the base measure table at the score's layout
  // resolution: where staff objects lie in score coordinates. [GetXOfTime]
  int32_t (*GetBaseXOfTime)(ScoreHandle score, int32_t tick) = nullptr;
  // Screen-only objects are shown. [true]
  bool (*IsScreenMarkupVisible)(ScoreHandle score) = nullptr;
  // Staff names of files before 2320 moved to their styled width. [kept as read]
  void (*AdjustStaffNamePositions)(StaffHandle staff) = nullptr;
  // After a score is read: each staff's font-set name is looked up and what
  // it lacks noted in the font reports. [nothing is noted]
  void (*CheckStaffCharsets)(ScoreHandle score) = nullptr;
  // Drawing is mirrored left to right (a mirror axis is set). [false]
  bool (*IsMirrorDrawing)() = nullptr;
  // The measure whose times and positions a measure-repeat measure shows:
  // the repeated one before it. [the measure itself]
  int32_t (*StepBackOverSpecialMeasures)(StaffHandle staff, int32_t measure) = nullptr;
  // A neck stored in a score (id, presence byte, definition), read to its
  // end and joined to the process-wide neck table when its id is new; the id
  // out, 4000 as 0. False when it is damaged. [read, checked and dropped]
  bool (*ReadScoreNeck)(ByteReader& in, uint32_t* neck) = nullptr;
  // The current print record made a 72-dpi one, and its page and paper
  // rectangles; false when there is no record. [false: an old file keeps
  // the rectangles it stores]
  bool (*PrintRecordRectsAt72Dpi)(Rect* page, Rect* paper) = nullptr;
};

// Installed by playback (with the accompaniment).
struct ScorePlaybackProcs {
  bool (*IsDocumentPlaying)(ScoreHandle score) = nullptr;  // [false]
  void (*StopPlayback)(int16_t flag) = nullptr;
  void (*FreeScoreVelocityCurves)(ScoreHandle score) = nullptr;
  int32_t (*GetAudioTrackLengthTicks)(StaffHandle staff) = nullptr;  // [0]
  // The track block of an audio-track staff read from the score stream
  // into the staff's samples; false with the reason on damaged data. [the
  // block is checked and kept as stored]
  bool (*ReadDigitalTrack)(StaffHandle staff, const char** why) = nullptr;
  // Unhooks the range definitions from the accompaniment staves and deletes
  // them. [the accompaniment staves are deleted]
  void (*ClearAccompanimentStaffRefs)(ScoreHandle score) = nullptr;
  // An old file's jump mark takes its value and its parameter into the
  // fields its kind uses, with the text codes that show them. [stored as
  // read: the value as the number, the parameter as the pass limit]
  void (*SetJumpMarkFirstValue)(JumpMark* mark, int32_t value) = nullptr;
  void (*SetJumpMarkSecondValue)(JumpMark* mark, int32_t value) = nullptr;
  // Removes the jump marks of the measures first..first+count-1 and moves the later ones down.
  void (*RemoveJumpMarksInRange)(ScoreHandle score, int32_t first, int32_t count) = nullptr;
  // Removes the measures from a built play order and renumbers the later items.
  void (*RemovePlayOrderRange)(DocumentRecord* document, int32_t first, int32_t count) = nullptr;
  // Playback of the score starts again from its play position (a score
  // view was selected while it plays). [nothing is done]
  void (*RestartScorePlayback)(ScoreHandle score) = nullptr;
  // After a native file is read, for each of its scores: the bracketed
  // marks restating the level after jumps, then the dynamics prepared for
  // playback. [nothing is done]
  void (*AddCourtesyDynamics)(ScoreHandle score) = nullptr;
  void (*PrepareDynamicsForPlayback)(ScoreHandle score) = nullptr;
  // Every instrument's controller value back to 0 before playback. [nothing is done]
  void (*ResetInstrumentControllers)(ScoreHandle score) = nullptr;
  // The first jump mark of a bar, as page layout asks it. [-1: none]
  int32_t (*FindFirstJumpMarkAtBar)(ScoreHandle score, int32_t bar) = nullptr;
  // The next jump mark from `start` that counts at the bar (an end-of-bar
  // mark at the bar after its own). [-1: none]
  int32_t (*FindNextJumpMarkAtBar)(ScoreHandle score, int32_t start, int32_t bar) = nullptr;
  // The transposing staves shown at concert pitch or as written: switching
  // the score's flag (0 when it already had that value; 1 when a staff
  // changed), and applying the flag that is on to the staves that are not
  // yet at concert pitch. [the flag alone is stored; nothing is done]
  int16_t (*SwitchConcertPitchDisplay)(ScoreHandle score, bool on) = nullptr;
  int16_t (*SetConcertPitchDisplay)(ScoreHandle score, bool report) = nullptr;
  // The lyrics staves' verse counts from the passes of the play order, after
  // staves were shown or hidden. [nothing is done]
  void (*AssignLyricVerseCounts)(ScoreHandle score) = nullptr;
  // A plucked-string model built from the data a native file embeds with
  // its instrument, or null when the data makes no playable model. [none:
  // the instrument plays as if it had no data]
  void* (*BuildEmbeddedPhysicalModel)(const uint8_t* bytes, size_t size) = nullptr;
};

// A staff kind's note placement (the NoteY slots of StaffKindHandlers).
using NoteYSlot = int16_t (*)(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol,
                              uint8_t* flags);

// Installed by notation.
struct ScoreNotationProcs {
  // The placement forced on a mark of that code in files before 1298
  // (bits 7-5 of its flags), negative when the code keeps its own. [none]
  int16_t (*GetSymbolCategory)(int32_t code) = nullptr;
  bool (*NeedsChordStemFlag)(StaffHandle staff, int32_t index) = nullptr;  // [false]
  // A drum staff's insertion. [the plain notation insertion]
  int32_t (*AjouteEvenementBatterie)(StaffHandle staff, const StaffSymbol* symbol, int32_t tick) = nullptr;
  // Stems, heads and beams at the output resolution.
  int32_t (*GetStemLengthPixels)(StaffHandle staff, int32_t index) = nullptr;  // [0]
  // The same stem at the layout resolution (the score's). [0]
  int32_t (*GetStemLengthLayout)(StaffHandle staff, int32_t index) = nullptr;
  int32_t (*GetNoteHeadWidth)(StaffHandle staff) = nullptr;                    // [0]
  int32_t (*GetNoteHeadOffset)(StaffHandle staff) = nullptr;                   // [0]
  int16_t (*GetBeamSlopeSetting)(StaffHandle staff) = nullptr;                 // [100: no limit]
  int16_t (*GetBeamSpacing)(StaffHandle staff) = nullptr;                      // [0], 1/288 inch
  int16_t (*GetSymbolBeamCount)(StaffHandle staff, int32_t index) = nullptr;   // [1]
  // After a pitch shift. [nothing is done]
  void (*DrawSymbolTechniqueMarks)(StaffHandle staff, int32_t index) = nullptr;
  void (*RefreshSelectionLayout)(ScoreHandle score) = nullptr;
  void (*RespellKind9Staves)(ScoreHandle score) = nullptr;
  // A tablature note's pitch from its string and fret. [the pitch moves with the fret]
  int32_t (*GetTablaturePitch)(StaffHandle staff, const StaffSymbol* symbol) = nullptr;
  // The one to three music-font glyphs of a dynamic mark's type (types 18
  // and 19: its one glyph). [none]
  int32_t (*GetDynamicGlyphs)(uint32_t type, uint8_t glyphs[3]) = nullptr;
  // The written pieces of a note tied over itself: the first piece's length,
  // the last piece's start tick and length; false for one piece. [cut at the
  // bar lines it crosses, for tests without notation]
  bool (*GetNoteWrittenPieces)(StaffHandle staff, int32_t index, int32_t* firstLength, int32_t* lastStart,
                               int32_t* lastLength) = nullptr;
  // A note's y on the staff's tablature. [the staff's own note y]
  int32_t (*GetTablatureNoteY)(StaffHandle staff, int32_t index, bool output) = nullptr;
  // The room a note's marks take above (negative, 999 none) and below (0
  // none) the note, at 72 dpi. [999 and 0]
  void (*GetNoteMarkExtent)(StaffHandle staff, int32_t index, int32_t* top, int32_t* bottom) = nullptr;
  // Draws the slur or tie that starts at the symbol, clipped to x at or
  // right of clipLeft. [nothing is drawn]
  void (*DrawLinkCurve)(StaffHandle staff, uint32_t drawingPosition, int32_t index, int32_t tablatureMode,
                        int32_t recordIndex, int32_t kind, int32_t clipLeft) = nullptr;
  // A staff object in its window rectangle: a hairpin drawn piece by piece
  // across the systems it spans (false: not such a hairpin, nothing drawn),
  // and any object whole. [false; nothing is drawn]
  bool (*DrawHairpinAcrossSystems)(StaffHandle staff, const DynamicsObject* object, const Rect* rect,
                                   int32_t scrollX) = nullptr;
  void (*DrawStaffObject)(StaffHandle staff, const DynamicsObject* object, const Rect* rect) = nullptr;
  // An effect entry's label in its view rectangle: the name in its text
  // style and its 32 x 32 icon, when shown or while screen markup is
  // visible. [nothing is drawn]
  void (*DrawStaffEffectBox)(StaffHandle staff, const StaffEffectEntry* entry, const Rect* rect) = nullptr;
  // What the staff objects' and stems' own drawing needs of the current
  // port, at the output resolution. [nothing is drawn; widths and ascent 0]
  // A line of that width in a colour index.
  void (*DrawObjectLine)(float x1, float y1, float x2, float y2, float width, int16_t colour) = nullptr;
  // The music font at a size (72 dpi points) for the staff (may be null);
  // its ascent.
  float (*SelectObjectMusicFont)(StaffHandle staff, int16_t size) = nullptr;
  // A music glyph with its origin at (x, y) in a colour index (with draw
  // false only measured); its advance.
  float (*DrawObjectGlyph)(int16_t glyph, float x, float y, int16_t colour, bool draw) = nullptr;
  // A text in a style, its baseline's start at (x, y); with draw false only
  // measured. Its width.
  float (*DrawObjectText)(const char* text, const TextStyle* style, float x, float y, int16_t colour,
                          bool draw) = nullptr;
  // A tablature staff's pending links of mode 0 are placed with the
  // standard staff's two note placements. [the staff's own]
  void (*GetStandardNotePlacement)(NoteYSlot* noteY, NoteYSlot* noteYLayout) = nullptr;
  // Whether the staff's tablature draws its ties. [false]
  bool (*TablatureDrawsTies)(StaffHandle staff) = nullptr;
  // Whether the staff's tablature also shows the standard staff (its
  // notation flag). [false]
  bool (*TablatureShowsStaff)(StaffHandle staff) = nullptr;
  // Grows the staff's stored body height to what its kind, tablature and
  // bands need; 1 when it grew. [0: the height stays]
  int16_t (*UpdateStaffBodyHeight)(StaffHandle staff) = nullptr;
  // The augmentation dots of the note as notation writes it (tuplets and
  // values written in pieces included). [from the duration alone]
  int32_t (*GetWrittenDotCount)(StaffHandle staff, int32_t index) = nullptr;
  // From a head's y to where its stem starts (head shape, stem down, head
  // on the other side). [0]
  float (*GetStemAttachOffset)(int16_t headShape, bool stemDown, bool otherSide) = nullptr;
  // The staff's tablature forgets its cached fingering: always, and only
  // when the tablature keeps that cache in use. [nothing]
  void (*InvalidateTablatureFingering)(StaffHandle staff) = nullptr;
  void (*ClearTablatureCache)(StaffHandle staff) = nullptr;
  // After a document is read: the jump marks of each of the score's bars
  // stacked. [unchanged]
  void (*ArrangeScoreJumpMarks)(ScoreHandle score) = nullptr;
  // After a native document is read: sung staves keep no slur that opens
  // inside another. [nothing]
  void (*RepairScoreSungSlurs)(ScoreHandle score) = nullptr;
  // A sung staff's syllable slots of a measure, one per neume. [null: the
  // staff's notes, one slot each]
  int32_t (*CollectSungSyllableSlots)(SyllableSlot* slots, StaffHandle staff, int32_t measure, bool withGeometry,
                                     bool withTimes) = nullptr;
};

// Installed by the singing voice.
struct ScoreVoiceProcs {
  void (*InvalidateSungStaff)(StaffHandle staff) = nullptr;
  bool (*IsSungStaff)(StaffHandle staff) = nullptr;  // [false]
  // The program option that leaves sung staves as they are for playback. [false]
  bool (*LeavesSungStavesAlone)() = nullptr;
  // A copy of the current voice parameters, or null. [null]
  Handle (*CopyCurrentVoiceParameters)() = nullptr;
  // Loads a voice preset file (a path in the voices folder) into the staff's voice.
  void (*LoadStaffVoicePreset)(StaffHandle staff, const char* preset) = nullptr;
  // Frees the staff's copy and the fragments it owns, clearing the field.
  // [the copy alone is disposed]
  void (*FreeStaffVoiceParameters)(StaffHandle staff) = nullptr;
  // Fills the staff from its voice block as the native reader kept it, at
  // the file's version: 1 read, 0 damaged (the staff keeps default voice
  // settings). [the block stays kept only]
  int32_t (*ReadStaffVoiceBlock)(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff) = nullptr;
  // Gives a text staff whose speech a document switches on the language
  // code of its lyrics, when it has none. [the code stays empty]
  void (*SetStaffLyricLanguageCode)(StaffHandle staff) = nullptr;
  // Writes an instrument's transposition (semitones) into a sung staff's
  // voice parameters. [the voice keeps its own]
  void (*SetSungStaffTransposition)(StaffHandle staff, int16_t semitones) = nullptr;
  // Marks every staff with a sung voice for recomputation; true when one was.
  bool (*InvalidateSungStaves)(ScoreHandle score) = nullptr;
};

// Installed by the lyrics.
struct ScoreLyricsProcs {
  // Renumbers verse `verse`'s syllables over the measures first..last onto a line.
  void (*EditVerseLineTables)(StaffHandle staff, int32_t first, int32_t last, int32_t verse, int16_t mode,
                              int32_t line) = nullptr;
  // The chord grid bars of a measure range, and the chord names of staves
  // first..last over a tick range, moved by semitones (key: null for the
  // prevailing one). [nothing is done]
  void (*TransposeChordGridBars)(ScoreHandle score, int32_t firstMeasure, int32_t lastMeasure, int32_t semitones,
                                 const KeyRecord* key) = nullptr;
  void (*TransposeChordNamesOfStaves)(ScoreHandle score, int32_t fromTick, int32_t firstStaff, int32_t toTick,
                                      int32_t lastStaff, int32_t semitones, const KeyRecord* key) = nullptr;
  // The chord names of one measure on every staff named again moved by
  // semitones in the key. [nothing is done]
  void (*FormatStaffRangeChordNames)(ScoreHandle score, int32_t measure, int32_t semitones,
                                     const KeyRecord* key) = nullptr;
  // Before playback: every ordinary staff's chord band named and parsed,
  // and played through chord staves where it asks for one. [nothing is done]
  void (*RefreshChordBands)(ScoreHandle score, bool playable) = nullptr;
  // A new staff's band styles (the chord band's from the style
  // preferences). [the bands keep their neutral defaults]
  void (*InitStaffBandStyles)(StaffHandle staff) = nullptr;
  // The note rules: the first rule from `start` that the note matches at the
  // tick, and whether some note of the staff uses a rule. [-1; false]
  int32_t (*FindMatchingNoteRule)(StaffHandle staff, int32_t start, const StaffSymbol* symbol, int32_t tick) = nullptr;
  bool (*IsNoteRuleUsed)(StaffHandle staff, int32_t rule) = nullptr;
  // The note rules' labels placed as label items of the notes of every
  // staff. [the notes keep the items they have]
  void (*LayOutAllNoteRuleLabels)(ScoreHandle score) = nullptr;
  // Text-style preference `index` (0..16). [a plain 12-point style]
  void (*GetTextStylePreference)(int32_t index, TextStyle* out) = nullptr;
  // Frees the strings of the staff's text items; the list handle is freed
  // by the caller. [only the list is freed]
  void (*FreeStaffTexts)(StaffHandle staff) = nullptr;
  // A copy of the text list with every string copied, or null. [no texts]
  Handle (*DuplicateStaffTexts)(StaffHandle staff) = nullptr;
  // The native reader hands over the bytes it kept of a staff's text-item
  // list and of its lyrics-band block (at the file's version); each answers
  // the bytes it used, or -1 (the staff unchanged) for damaged bytes.
  // [-1: nothing is read]
  int32_t (*ReadStaffTexts)(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff) = nullptr;
  int32_t (*ReadStaffBandSettings)(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff) = nullptr;
  // At the end of a staff's section: its bands laid out and its lyric items'
  // verses recomputed. [nothing is done]
  void (*FinishStaffTexts)(StaffHandle staff) = nullptr;
  // The texts starting in measures first..first+count-1 are deleted and the
  // later ones move back by the range's ticks (measure times before the
  // measures go). [the texts stay]
  void (*ShiftStaffTextsForMeasures)(StaffHandle staff, int32_t first, int32_t count) = nullptr;
  // The staff's lyrics and chord bands measured again (a view gave the staff
  // its layout settings). [nothing is done]
  void (*RemeasureStaffBands)(StaffHandle staff) = nullptr;
};

InstalledTable<ScoreLyricsProcs>& ScoreLyricsTable();
inline const ScoreLyricsProcs& ScoreLyrics() { return ScoreLyricsTable().Get(); }
inline void InstallScoreLyricsProcs(const ScoreLyricsProcs& procs) { ScoreLyricsTable().Install(procs); }
inline void UninstallScoreLyricsProcs() { ScoreLyricsTable().Uninstall(); }
class ScopedScoreLyrics : public InstalledTable<ScoreLyricsProcs>::Scoped {
 public:
  explicit ScopedScoreLyrics(const ScoreLyricsProcs& fake) : Scoped(ScoreLyricsTable(), fake) {}
};

InstalledTable<ScoreEngravingProcs>& ScoreEngravingTable();
InstalledTable<ScorePlaybackProcs>& ScorePlaybackTable();
InstalledTable<ScoreNotationProcs>& ScoreNotationTable();
InstalledTable<ScoreVoiceProcs>& ScoreVoiceTable();

inline void InstallScoreEngravingProcs(const ScoreEngravingProcs& procs) { ScoreEngravingTable().Install(procs); }
inline void InstallScorePlaybackProcs(const ScorePlaybackProcs& procs) { ScorePlaybackTable().Install(procs); }
inline void InstallScoreNotationProcs(const ScoreNotationProcs& procs) { ScoreNotationTable().Install(procs); }
inline void InstallScoreVoiceProcs(const ScoreVoiceProcs& procs) { ScoreVoiceTable().Install(procs); }
inline void UninstallScoreEngravingProcs() { ScoreEngravingTable().Uninstall(); }
inline void UninstallScorePlaybackProcs() { ScorePlaybackTable().Uninstall(); }
inline void UninstallScoreNotationProcs() { ScoreNotationTable().Uninstall(); }
inline void UninstallScoreVoiceProcs() { ScoreVoiceTable().Uninstall(); }
inline const ScoreEngravingProcs& ScoreEngraving() { return ScoreEngravingTable().Get(); }
inline const ScorePlaybackProcs& ScorePlayback() { return ScorePlaybackTable().Get(); }
inline const ScoreNotationProcs& ScoreNotation() { return ScoreNotationTable().Get(); }
inline const ScoreVoiceProcs& ScoreVoice() { return ScoreVoiceTable().Get(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedScoreEngraving : public InstalledTable<ScoreEngravingProcs>::Scoped {
 public:
  explicit ScopedScoreEngraving(const ScoreEngravingProcs& fake) : Scoped(ScoreEngravingTable(), fake) {}
};
class ScopedScorePlayback : public InstalledTable<ScorePlaybackProcs>::Scoped {
 public:
  explicit ScopedScorePlayback(const ScorePlaybackProcs& fake) : Scoped(ScorePlaybackTable(), fake) {}
};
class ScopedScoreNotation : public InstalledTable<ScoreNotationProcs>::Scoped {
 public:
  explicit ScopedScoreNotation(const ScoreNotationProcs& fake) : Scoped(ScoreNotationTable(), fake) {}
};
class ScopedScoreVoice : public InstalledTable<ScoreVoiceProcs>::Scoped {
 public:
  explicit ScopedScoreVoice(const ScoreVoiceProcs& fake) : Scoped(ScoreVoiceTable(), fake) {}
};

// A bad index or broken link found by the score model: "BIG_BAD_ERROR %s %d"
// with the module name and a number, through Collapse. The caller then
// returns without changing anything.
void ReportBigBadError(const char* source, int32_t line);
