/*
 * Turns a text table of chord diagrams into DiagramEntry records, and those into the bytes of a
 * dictionary block. The text is cut into lines and comments are dropped; what remains goes through
 * ParseLine, which takes the words in a fixed order: neck, chord name, one fret for each string,
 * options. The first line that fails ends the run with its number in the message.
 * CompileDiagramTable runs the same parse and writes the block from its result.
 */
#include "text/chords/diagram_table.h"

#include <cstring>
#include <sstream>

#include "foundation/text/strings.h"
#include "score/native/chord_blocks.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_symbols.h"

namespace {

// Returns false in every case, so a caller can fill the message and leave in one return statement.
bool Fail(std::string& error, int line, const std::string& message) {
  error = "line " + std::to_string(line) + ": " + message;
  return false;
}

bool ParseLine(const std::string& line, int number, DiagramEntry& entry, std::string& error) {
  std::istringstream words(line);
  std::string neckName, name;
  words >> neckName >> name;
  uint32_t neck;
  if (neckName == "guitar") neck = kStandardGuitarNeck;
  else if (neckName == "ukulele") neck = kUkuleleNeck;
  else if (neckName == "keyboard") neck = kKeyboardNeck;
  else return Fail(error, number, "unknown neck '" + neckName + "'");
  if (name.empty() || name.size() > 31) return Fail(error, number, "a name of 1 to 31 characters is needed");
  ChordRecord chord;
  ClearChordRecord(&chord);
  if (!ParseChordSymbol(name.c_str(), nullptr, 0, &chord)) return Fail(error, number, "'" + name + "' names no chord");
  chord.neck = neck;

  std::memset(&entry, 0, sizeof entry);
  entry.baseFret = 1;
  // A keyboard has 0 strings here, so no frets are read and the words after the name go straight
  // to the options: "keyboard C 3" fails with unknown option '3'.
  int32_t strings = neck == kKeyboardNeck ? 0 : GetNeckStringCount(neck);
  std::vector<ChordNote> notes;
  std::vector<bool> muted(kDiagramStrings, false);
  for (int32_t position = 0; position < strings; ++position) {
    std::string fret;
    if (!(words >> fret)) return Fail(error, number, "a fret for each of the " + std::to_string(strings) + " strings");
    if (fret == "x" || fret == "X") {
      muted[position] = true;
      continue;
    }
    char* end = nullptr;
    long value = std::strtol(fret.c_str(), &end, 10);
    // *end is non-zero when something follows the digits, so "3a" is refused as well as -1 and 25.
    if (*end || value < 0 || value > 24) return Fail(error, number, "bad fret '" + fret + "'");
    // The third value numbers the strings from the other end: with 6 strings, position 0 gets 5
    // and position 5 gets 0.
    notes.push_back({static_cast<int16_t>(GetNeckOpenPitch(neck, position) + value), static_cast<int16_t>(value),
                     static_cast<int16_t>(strings - 1 - position)});
  }
  std::string option;
  bool preferred = false, movable = false;
  while (words >> option) {
    if (option == "preferred") preferred = true;
    else if (option == "movable") movable = true;
    else return Fail(error, number, "unknown option '" + option + "'");
  }
  if (strings > 0) {
    // BuildChordFingering gets no note count; a note of pitch -1 closes the list, and the loops
    // over notes below pass over it by testing the pitch.
    notes.push_back({-1, 0, 0});
    if (!BuildChordFingering(notes.data(), neck, false, &entry))
      return Fail(error, number, "the fingering cannot be played (a span over 5 frets, or more than 5 barres)");
    for (int32_t p = 0; p < strings; ++p)
      if (muted[p]) entry.strings[p] = 'X';
    if (movable) {
      int32_t lowest = 0;
      for (const ChordNote& n : notes)
        if (n.pitch >= 0 && n.fret > 0 && (lowest == 0 || n.fret < lowest)) lowest = n.fret;
      for (const ChordNote& n : notes)
        if (n.pitch >= 0 && n.fret == 0) return Fail(error, number, "a movable shape has no open string");
      // Moves the base fret to the lowest fretted note. Barre frets are relative to the base, so
      // they shift the other way: with base 1 and lowest 3, a barre at 3 becomes 1 and the sum
      // stays 4.
      if (lowest > 0 && entry.baseFret != lowest) {
        for (int32_t b = 0; b < entry.barreCount; ++b)
          entry.barres[b].fret = static_cast<int8_t>(entry.barres[b].fret + entry.baseFret - lowest);
        entry.baseFret = static_cast<int8_t>(lowest);
      }
    }
  }
  entry.chord = chord;
  entry.preferred = preferred;
  entry.movable = movable;
  // The id is hashed last, when the chord and both options are already in the entry.
  entry.id = HashDiagramEntry(&entry);
  return true;
}

}  // namespace

bool ParseDiagramTable(const std::string& text, std::vector<DiagramEntry>& entries, std::string& error) {
  entries.clear();
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    size_t hash = line.find('#');
    // A '#' opens a comment only at a word's start ("C#" is a name).
    while (hash != std::string::npos && hash > 0 && line[hash - 1] != ' ' && line[hash - 1] != '\t')
      hash = line.find('#', hash + 1);
    if (hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    DiagramEntry entry;
    if (!ParseLine(line, number, entry, error)) return false;
    entries.push_back(entry);
    // Tested after the push, so entry 10000 is the one that fails.
    if (entries.size() > 9999) return Fail(error, number, "a dictionary holds at most 9999 diagrams");
  }
  return true;
}

bool CompileDiagramTable(const std::string& text, std::string& bytes, std::string& error) {
  std::vector<DiagramEntry> entries;
  if (!ParseDiagramTable(text, entries, error)) return false;
  std::vector<uint8_t> out;
  // Format 257 keeps the keyboard's neck id (4000) in its 16-bit neck field.
  WriteDiagramDictionaryBlock(out, kDictionaryFormat257, kStoredLetterNames, entries.data(),
                              static_cast<int32_t>(entries.size()));
  bytes.assign(out.begin(), out.end());
  return true;
}
