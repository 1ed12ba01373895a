// The MusicXML directions that become staff objects: dynamic marks,
// hairpins, pedal marks, octave lines, rehearsal marks and tempo marks,
// with the placement they share. The event walk hands them the children of
// each "direction-type"; the part reader hands the "dynamics" and "wedge"
// of a note's notations, with the note as anchor.
//
// Positions: x in ticks, vertical positions in eighths of a staff space
// below the staff's bottom line (the top line is -32), shifts in 72-dpi
// units.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "score/document_record.h"
#include "score/staff_record.h"

struct XmlNode;
struct PendingStacks;
struct DynamicsObject;

struct MusicXmlDirectionContext {
  DocumentRecord* document = nullptr;
  PendingStacks* pending = nullptr;
  std::vector<std::string>* warnings = nullptr;  // may be null
  // The staff's size against a 14.4-point staff; empty: 1.
  float (*staffSizeFactor)(StaffHandle staff) = nullptr;
  // The octave lines made, by staff and object index, for the notes to be
  // moved under them once every part is in.
  std::vector<std::pair<StaffHandle, int32_t>> octaveShifts;
  // Every object made, by staff and index: their vertical positions wait in
  // eighths of a space until the staves have their geometry.
  std::vector<std::pair<StaffHandle, int32_t>> made;
  // The dynamic marks the file leaves below the staff at the usual
  // distance, or shifts from it: they move down past the heads under them.
  std::vector<std::pair<StaffHandle, int32_t>> belowByDefault;
  // The tempo marks over the staff: they rise clear of the top line and of
  // the heads under them.
  std::vector<std::pair<StaffHandle, int32_t>> tempoAbove;
};

// The tick and vertical position of a direction child (or a chord symbol,
// whose own "offset" is read), and its horizontal shift when `shift` is
// given. `note` (-1 none) anchors "relative-y" to that note's staff step.
void ComputeDirectionPlacement(const MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                               int32_t note, int32_t tick, int32_t divisions, double* x, double* y,
                               int32_t placement, double* shift);

void ImportMusicXmlDynamics(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                            int32_t tick, int32_t note, int32_t divisions, int32_t placement);
void ImportMusicXmlWedge(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff, int32_t tick,
                         int32_t note, int32_t divisions, int32_t placement);
void ImportMusicXmlPedal(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff, int32_t tick,
                         int32_t note, int32_t divisions, int32_t placement);
void ImportMusicXmlRehearsal(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                             int32_t tick, int32_t note, int32_t divisions, int32_t placement);
// Words: a free staff text in the file's format, the word font standing in
// for what the element does not give.
void ImportMusicXmlWords(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff, int32_t tick,
                         int32_t note, int32_t divisions, int32_t placement);
void ImportMusicXmlOctaveShift(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                               int32_t tick, int32_t note, int32_t divisions, int32_t placement);
// An "image" of the compressed container (named by "source") as a graphic
// object over the staff at the direction's place, sized by its pixels;
// nothing when the file has no such entry or it cannot be decoded.
void ImportMusicXmlDirectionImage(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                                  int32_t tick, int32_t note, int32_t divisions, int32_t placement);

// The tempo mark of a direction: its "metronome" (or the sound's tempo)
// with the words kept before and after it. `tempoSource` is the metronome
// or the sound element; `soundTempo` the last sound tempo (>= 1e20 none).
// The mark's index on the staff, -1 when none was made.
int32_t AddMusicXmlTempoMark(MusicXmlDirectionContext& context, const XmlNode* tempoSource, StaffHandle staff,
                             int32_t tick, int32_t divisions, int32_t placement, double soundTempo,
                             const char* wordsBefore, const char* wordsAfter);

// The objects made take their vertical positions in the staff's own
// units (72 dpi from the top of the staff's frame), from the eighths of a
// space below the bottom line they were placed in. A dynamic mark left at
// the usual distance below the staff first moves down until it clears the
// lowest head of the notes it stands under by a quarter of a space.
void PlaceImportedStaffObjects(MusicXmlDirectionContext& context);
// Each staff's objects reach its bracketed group (scope 2) or stay with the
// staff (1): an inner staff's always reach it, the first staff's when they
// stand below its middle line, the last staff's when above it.
void SetDynamicsGroupScope(DocumentRecord* document);
// Each free text ends where its text does, once the measures have their
// widths (they were given a default length when made).
void FitFreeTextEnds(DocumentRecord* document);
// Every octave line made moves the notes it covers by its octaves.
void ApplyImportedOctaveShifts(MusicXmlDirectionContext& context, ScoreHandle score);
// The notes in the object's range move by -12 x octaves (the written pitch
// under an octave line), their set stems by 21 units an octave; on a grouped
// staff, on every staff of its group.
void ApplyOctaveShiftObject(ScoreHandle score, StaffHandle staff, const DynamicsObject* object, int32_t octaves);
