// MusicXML lyrics: the "lyric" children of the placed notes become the
// syllables of the staves' lyric lines (band 1, one line per measure and
// verse), with the verse taken from the lyric's number and height; a staff
// that receives lyrics shows its lyrics line and gets its singing voice.
//
// Lyric lines are plain text with the band's separators: a blank ends a
// word, '-' a syllable inside one, '_' holds a syllable; '^' and '=' are a
// blank and a hyphen that separate nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score/document_record.h"
#include "score/staff_record.h"

struct XmlNode;

struct LyricRef {
  StaffHandle staff;
  uint32_t time;  // ticks
  const XmlNode* lyric;
};

// Verses past this are placed by search, like a number that is not one.
inline constexpr int32_t kMaxMusicXmlVerse = 32;

void ImportMusicXmlLyrics(DocumentRecord* document, const std::vector<LyricRef>& refs);
// Every note without a syllable gets a separator, so that the syllables
// after it stay on their notes.
void FillMissingLyricSyllables(DocumentRecord* document);
// The syllable of the verse at the note's slot, with its separator; empty
// when the slot holds none.
std::string GetLyricSyllableAt(ScoreHandle score, StaffHandle staff, int32_t verse, int32_t time);
// Puts the text at the note's slot of the verse's line, after a syllable
// already there; `join` fills missing slots before it with hyphens instead
// of blanks. A style (font, size and face not -1, -1, 65535) becomes the
// lyrics band's.
void InsertLyricSyllable(StaffHandle staff, int32_t time, int32_t verse, const char* text, int16_t font, int16_t size,
                         int32_t face, const struct RGBColor* colour, bool join);
// The character range [start, end) of slot `index`'s syllable in a line,
// its separator included, and how many separators the line lacks before it.
void FindSyllableRange(const char* line, int32_t index, int32_t* start, int32_t* end, int32_t* missing);
