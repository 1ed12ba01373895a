// Texts of the MIDI import: the document's title, composer and remarks, the
// karaoke header lines, lyric events gathered into timed lines on a lyrics
// staff per track, markers, the character set the texts are written in, the
// staff and instrument names, and the lyrics handed to a tune staff.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "graphics/fonts/system_font.h"
#include "import/import_staves.h"
#include "import/midi/midi_import.h"
#include "import/midi/midi_state.h"
#include "playback/instruments.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_symbols.h"
#include "text/lyrics/lyrics_import.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"
#include "voice/languages/bayes_language.h"

namespace midi_import {

namespace {

// The texts gathered to choose the character set; enough to decide, bounded.
constexpr size_t kCollectionLimit = 65536;
// Syllables held at one tick for the notes after it; more join the last.
constexpr size_t kMaxHeldLyrics = 64;

void Collect(MidiImportState& s, const std::string& text) {
  if (s.textCollection.size() + text.size() <= kCollectionLimit) s.textCollection += text;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void AppendLimited(std::string& to, const std::string& text, size_t limit) {
  if (to.size() + text.size() < limit) to += text;
}

int32_t LyricTextKind(const MidiImportState& s) { return s.styleMode ? 0 : 1; }

void WriteLyricLine(MidiImportState& s, MidiTrackReader& t, int64_t endMidi, bool endIsLength) {
  if (t.lyricLine.empty() || !t.lyricStaff) return;
  const int32_t start = ToScoreTicks(s, t.lyricStart);
  const int32_t end = endIsLength ? ToScoreTicks(s, t.lyricStart + endMidi) : ToScoreTicks(s, endMidi) - 1;
  if (s.textsMade >= kMaxImportTexts) {
    CountCut(s, ImportCut::kTexts);
  } else {
    AddPlainStaffText(t.lyricStaff, LyricTextKind(s), 16, start, end, t.lyricLine.c_str());
    ++s.textsMade;
  }
  t.lyricLine.clear();
}

bool HasLetter(const std::string& text) {
  for (char c : text)
    if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The first held syllable starts a line at the note-on being handled, or
// (without a note for them) all join the line they came in.
void ReleaseHeldLyric(MidiImportState& s, MidiTrackReader& t, bool atNote) {
  if (t.heldLyrics.empty()) return;
  if (atNote) {
    WriteLyricLine(s, t, s.currentTime, false);
    t.lyricLine = t.heldLyrics.front();
    t.lyricStart = s.currentTime;
    t.heldLyrics.erase(t.heldLyrics.begin());
  } else {
    for (const std::string& held : t.heldLyrics)
      if (t.lyricLine.size() + held.size() < kLyricLineLimit + 1) t.lyricLine += held;
    t.heldLyrics.clear();
  }
  if (t.heldLyrics.empty()) --s.tracksHoldingLyrics;
}

void HandleLyric(MidiImportState& s, std::string text, MidiTrackReader& t) {
  if (!t.lyricStaff) {
    if ((*s.score)->staffCount >= kMaxImportStaves) {
      CountCut(s, ImportCut::kTexts);
      return;
    }
    StaffHandle staff = CreateStaffWithInstrument(s.score, kLyricsLineStaff, 0, false);
    if (!staff) return;
    (*staff)->lyricsLine = 0;
    SetStaffSourceTrack(s, staff, t.index);
    t.lyricStaff = staff;
  }
  if (!text.empty() && text[0] == '@') return;
  Collect(s, text);
  if (s.karaokeMode && !text.empty()) {
    if (text[0] == '/') text[0] = '\n';
    else if (text[0] == '\\') text.replace(0, 1, "\n\n");
  }
  if (t.lyricStart < s.currentTime) {
    // No note came for the held syllable: it stays with the line it came in.
    ReleaseHeldLyric(s, t, false);
    WriteLyricLine(s, t, s.currentTime, false);
    t.lyricLine.clear();
    t.lyricStart = s.currentTime;
  }
  std::replace(text.begin(), text.end(), '\n', '\r');
  // A second syllable at one tick would run into the first on one note.
  if (!t.heldLyrics.empty() || (HasLetter(text) && HasLetter(t.lyricLine))) {
    if (t.heldLyrics.empty()) ++s.tracksHoldingLyrics;
    text.resize(std::min(text.size(), kLyricLineLimit));
    // A blank or a line end stays with the syllable before it.
    if (t.heldLyrics.empty() || (HasLetter(text) && t.heldLyrics.size() < kMaxHeldLyrics))
      t.heldLyrics.push_back(text);
    else if (t.heldLyrics.back().size() + text.size() < kLyricLineLimit + 1)
      t.heldLyrics.back() += text;
    return;
  }
  if (t.lyricLine.size() + text.size() < kLyricLineLimit + 1) t.lyricLine += text;
}

// Without a lyrics language model (no languages installed), a set is scored
// by how much of the converted text reads as letters: symbols and controls
// that a misread byte set produces count against it.
int64_t ScoreConvertedText(const char* text, int32_t length) {
  int64_t score = 0;
  bool lower = false;
  for (int32_t i = 0; i < length;) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t cp = c;
    int32_t n = 1;
    if (c >= 0xF0 && i + 3 < length) {
      cp = ((c & 7u) << 18) | ((text[i + 1] & 63u) << 12) | ((text[i + 2] & 63u) << 6) | (text[i + 3] & 63u);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < length) {
      cp = ((c & 15u) << 12) | ((text[i + 1] & 63u) << 6) | (text[i + 2] & 63u);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < length) {
      cp = ((c & 31u) << 6) | (text[i + 1] & 63u);
      n = 2;
    }
    i += n;
    const bool isLower = (cp >= 'a' && cp <= 'z') || (cp >= 0xDF && cp <= 0xFF && cp != 0xF7);
    const bool isUpper = (cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7);
    if (cp < 0x80) {
      score += (cp >= 0x20 || cp == '\r' || cp == '\n' || cp == '\t') ? 2 : -4;
    } else if (isLower || isUpper) {
      score += 2;
      if (isUpper && lower && cp >= 0xC0) score -= 2;  // a capital inside a word
    } else if ((cp >= 0x100 && cp <= 0x24F) || (cp >= 0x370 && cp <= 0x52F) || (cp >= 0x5D0 && cp <= 0x6FF) ||
               (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF)) {
      score += 2;
    } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
      // Half-width kana: what single bytes above 127 become in Shift-JIS; neither for nor against.
    } else {
      score -= 3;
    }
    lower = isLower;
  }
  return score;
}

// Text in a legacy set is seldom valid UTF-8 once it holds bytes above 127,
// so valid multi-byte sequences decide for UTF-8 before any scoring.
bool IsMultibyteUtf8(const std::string& text) {
  bool multibyte = false;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    multibyte |= n > 1;
    i += n;
  }
  return multibyte;
}

int32_t CharsetWeight(int32_t set, bool singles, bool pairs) {
  if (set == 7) return singles ? 12 : 10;
  if ((set >= 2 && set <= 6) || set == 8 || set == 9) return singles ? 6 : 5;
  if (set == 13 || set == 20) return pairs ? 13 : 11;
  if (set == 11 || set == 12 || (set >= 14 && set <= 19)) return pairs ? 6 : 5;
  if (set >= 21 && set <= 38) return 2;
  return 0;
}

// The General MIDI sound names stand for the sound base's until it exists.
constexpr const char* kProgramNames[128] = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano", "Electric Piano 1",
    "Electric Piano 2", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba",
    "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion", "Nylon Guitar", "Steel Guitar", "Jazz Guitar",
    "Clean Guitar", "Muted Guitar", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass",
    "Finger Bass", "Pick Bass", "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin",
    "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs",
    "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section",
    "Synth Brass 1", "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn",
    "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle",
    "Ocarina", "Square Lead", "Sawtooth Lead", "Calliope Lead", "Chiff Lead", "Charang Lead", "Voice Lead",
    "Fifths Lead", "Bass Lead", "New Age Pad", "Warm Pad", "Polysynth Pad", "Choir Pad", "Bowed Pad", "Metallic Pad",
    "Halo Pad", "Sweep Pad", "Rain", "Soundtrack", "Crystal", "Atmosphere", "Brightness", "Goblins", "Echoes",
    "Sci-fi", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo",
    "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise",
    "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return text.substr(a, b - a);
}

int16_t AcceptTuneStaff(StaffHandle candidate, StaffHandle) {
  return (*candidate)->kind == kStandardStaff && (*candidate)->visible && CountStaffTexts(candidate) == 0;
}

// A copy of the tune staff, after it, playing a copy of its instrument
// from the same track; null (the tune itself then sings) when memory ran out.
StaffHandle SungCopyOfTune(MidiImportState& s, StaffHandle tune) {
  ScoreHandle score = s.score;
  const int32_t playedIndex = (*tune)->instrumentIndex;
  const bool played = GetScoreInstrument(score, playedIndex) != nullptr;
  StaffHandle copy = DuplicateStaff(score, tune);
  if (!copy) return nullptr;
  // The table may move as it grows: the records are looked up after.
  if (played && CreateStaffInstrument(copy)) {
    InstrumentRecord* own = GetScoreInstrument(score, (*copy)->instrumentIndex);
    const int16_t index = own->index;
    char name[sizeof own->name];
    std::memcpy(name, own->name, sizeof name);
    CopyInstrument(GetScoreInstrument(score, playedIndex), own, 0);
    own->index = index;
    std::memcpy(own->name, name, sizeof name);
  }
  SetStaffSourceTrack(s, copy, StaffSourceTrack(s, tune));
  (*copy)->singsOnly = 1;
  (*copy)->singsPartOf = tune;
  return copy;
}

}  // namespace

}  // namespace midi_import

const char* GetProgramSoundName(int32_t programCode) {
  if (programCode >= 20000) return "Drum Kit";
  if (programCode < 0 || programCode / 100 >= 128) return "???";
  return midi_import::kProgramNames[programCode / 100];
}

namespace midi_import {

Handle ConvertTextToUtf8Handle(const char* text, int16_t charset) {
  if (!text || charset < 0) return nullptr;
  const int32_t size = static_cast<int32_t>(std::strlen(text));
  int32_t length = 0;
  const char* converted = size ? CharsetToUtf8(charset, text, 0, size, &length) : "";
  if (!converted || length < 0) return nullptr;
  Handle handle = NewHandleTagged(length + 1, MakeTag("utf8"));
  if (handle) {
    std::memcpy(*handle, converted, static_cast<size_t>(length));
    (*handle)[length] = '\0';
  }
  if (size) ReleaseScratchBuffer(const_cast<char*>(converted));
  return handle;
}

bool ConvertTextToUtf8(std::string* text, int16_t charset) {
  Handle handle = ConvertTextToUtf8Handle(text->c_str(), charset);
  if (!handle) return false;
  text->assign(*handle);
  DisposeHandle(handle);
  return true;
}

void HandleTextEvent(MidiImportState& s, int32_t type, std::string text, MidiTrackReader& t) {
  if (type == 0x4B) {
    if (!text.empty()) text[0] = ' ';
    type = 1;
  }
  switch (type) {
    case 1:
      if (!text.empty() && text[0] == '@') {
        if (EqualsNoCase(text, "@KMIDI KARAOKE FILE")) {
          for (std::string& doc : s.texts) doc.clear();
          s.lyricMetaType = 1;
          s.karaokeMode = true;
        }
        if (t.trackName.empty()) t.trackName = "Paroles";
        if (text.size() >= 2 && text[1] == 'T') {
          const std::string value = text.substr(2);
          for (std::string& doc : s.texts)
            if (doc.empty()) {
              doc = value;
              break;
            }
          Collect(s, value);
        } else if (text.size() >= 2 && text[1] == 'I') {
          if (s.texts[2].size() + text.size() < kTextLimit - 2) s.texts[2] += text.substr(2) + " ";
          Collect(s, text.substr(2));
        }
        break;
      }
      if (s.styleMode) break;
      if (t.trackName.empty()) t.trackName = text;
      if (t.index == 0) AppendLimited(s.texts[2], text, kTextLimit - 2);
      Collect(s, text);
      break;
    case 2:
      if (t.index == 0 && s.texts[1].empty()) s.texts[1] = text;
      Collect(s, text);
      break;
    case 3:
      t.trackName = text;
      if (t.index == 0 && s.texts[0].empty()) s.texts[0] = text;
      Collect(s, text);
      break;
    case 4:
      t.instrumentName = text;
      Collect(s, text);
      break;
    default:
      break;
  }
  if (type == s.lyricMetaType) HandleLyric(s, text, t);
  if (type == 6 && s.lyricMetaType != 6) {
    StaffHandle first = EnsureImportStaff(s, t.index);
    if (first && (*s.score)->staffCount > 0) {
      const int32_t tick = ToScoreTicks(s, s.currentTime);
      if (s.textsMade >= kMaxImportTexts) {
        CountCut(s, ImportCut::kTexts);
      } else {
        AddPlainStaffText((*s.score)->staves[0], 0, -40, tick, tick + 4 * kQuarterTicks, text.c_str());
        ++s.textsMade;
      }
    }
  }
}

void FlushLyricLines(MidiImportState& s) {
  for (MidiTrackReader& t : s.tracks) {
    ReleaseHeldLyric(s, t, false);
    WriteLyricLine(s, t, 16, true);
  }
}

void ReleaseHeldLyrics(MidiImportState& s) {
  if (s.tracksHoldingLyrics <= 0) return;
  for (MidiTrackReader& t : s.tracks)
    if (!t.heldLyrics.empty() && t.lyricStart < s.currentTime) ReleaseHeldLyric(s, t, true);
}

int16_t ChooseTextCharset(MidiImportState& s) {
  int16_t chosen = s.options.charset;
  if (chosen < 0) {
    const std::string& c = s.textCollection;
    bool pairs = false, singles = false;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i] == '\r' && i + 1 < c.size() && c[i + 1] == '\n') {
        pairs = true;
        ++i;
      } else if (c[i] == '\r' || c[i] == '\n') {
        singles = true;
      }
    }
    const bool utf8 = IsMultibyteUtf8(c);
    chosen = utf8 ? kCharsetUtf8 : 7;
    // Each set's reading of the text. Sets that read it alike score alike, so
    // each distinct reading is scored once; when every set reads it alike
    // (plain ASCII does), only the weights decide and the lyrics model is not
    // needed at all.
    struct Reading {
      int16_t set;
      bool readable;
      std::string text;
    };
    std::vector<Reading> readings;
    for (int16_t set = 0; set < 54 && !utf8; ++set) {
      int32_t length = 0;
      const char* converted = CharsetToUtf8(set, c.data(), 0, static_cast<int32_t>(c.size()), &length);
      if (!converted) continue;
      readings.push_back({set, length >= 0, length >= 0 ? std::string(converted, static_cast<size_t>(length)) : ""});
      ReleaseScratchBuffer(const_cast<char*>(converted));
    }
    const bool alike = std::all_of(readings.begin(), readings.end(), [&](const Reading& r) {
      return r.readable == readings.front().readable && r.text == readings.front().text;
    });
    const bool model = !alike && BayesLanguageCount() > 0;
    std::vector<std::pair<const std::string*, double>> scored;
    double bestScore = -HUGE_VAL;
    int32_t bestWeight = -1;
    for (const Reading& r : readings) {
      // The model's best score: n-grams a misread set makes up are missing
      // from every language and weigh against it.
      double score = -DBL_MAX;
      if (alike) {
        score = 0;
      } else if (r.readable) {
        auto known = std::find_if(scored.begin(), scored.end(), [&](const auto& e) { return *e.first == r.text; });
        if (known != scored.end()) {
          score = known->second;
        } else {
          const int32_t length = static_cast<int32_t>(r.text.size());
          if (model) DetectLyricsLanguage(r.text.c_str(), length, &score);
          else score = static_cast<double>(ScoreConvertedText(r.text.c_str(), length));
          scored.emplace_back(&r.text, score);
        }
      }
      const int32_t weight = CharsetWeight(r.set, singles, pairs);
      if (score > bestScore || (score == bestScore && weight > bestWeight)) {
        bestScore = score;
        bestWeight = weight;
        chosen = r.set;
      }
    }
  }
  for (MidiTrackReader& t : s.tracks) {
    ConvertTextToUtf8(&t.trackName, chosen);
    ConvertTextToUtf8(&t.instrumentName, chosen);
    if (t.trackName.size() > 254) t.trackName.resize(254);
    if (t.instrumentName.size() > 254) t.instrumentName.resize(254);
  }
  return chosen;
}

void NameImportStaves(MidiImportState& s) {
  ScoreHandle score = s.score;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    const int32_t t = StaffSourceTrack(s, staff);
    const MidiTrackReader* track = t >= 0 && t < static_cast<int32_t>(s.tracks.size()) ? &s.tracks[t] : nullptr;
    InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    const int32_t channel = instrument ? instrument->channel : 0;
    std::string text = track ? track->instrumentName : "";
    const size_t cut = text.find("[Ch");
    if (cut != std::string::npos) text.resize(cut);
    if (instrument && (text.empty() || !s.options.nameStavesAfterTracks)) text = GetProgramSoundName(instrument->programCode);
    std::string name = text;
    if (track && !track->trackName.empty() && s.options.nameStavesAfterTracks) {
      bool taken = false;
      for (int32_t j = 0; j < (*score)->staffCount; ++j)
        if (j != i && track->trackName == (*(*score)->staves[j])->name) taken = true;
      if (!taken) name = track->trackName;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "[Ch%d]", channel + 1);
    text += suffix;
    SetStaffName(staff, Trim(name).c_str());
    (*staff)->nameDisplayMode = 1;  // on the first system
    if (instrument) {
      std::string roman = text;
      int32_t length = 0;
      if (const char* converted = Utf8ToMacRoman(text.c_str(), 0, static_cast<int32_t>(text.size()), &length)) {
        roman.assign(converted, static_cast<size_t>(std::max(length, 0)));
        ReleaseScratchBuffer(const_cast<char*>(converted));
      }
      SetInstrumentName(score, (*staff)->instrumentIndex, roman.c_str());
    }
  }
}

void MoveLyricsToTuneStaves(MidiImportState& s) {
  ScoreHandle score = s.score;
  std::vector<StaffHandle> kept;
  for (bool again = true; again;) {
    again = false;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if ((*staff)->kind != kLyricsLineStaff || (*staff)->lyricsLine) continue;
      if (std::find(kept.begin(), kept.end(), staff) != kept.end()) continue;
      if (CountStaffTexts(staff) <= 1) {
        DeleteStaff(score, i, false);
        again = true;
        break;
      }
      if (s.styleMode) {
        kept.push_back(staff);
        continue;
      }
      (*staff)->lyricsLine = 1;
      TextStyle& style = (*staff)->textBands.staffTextStyle;
      style.tsFont = GetSystemFontNumber(0);
      style.tsFace = 0;
      style.tsSize = 9;
      UpdateTextBandLayout(staff, 1, false);
      StaffHandle tune = FindTuneStaff(score, staff, AcceptTuneStaff);
      if (!tune) {
        if ((*staff)->symbolCount <= 0 || IsStaffEmpty(staff)) DeleteStaff(score, i, false);
        again = true;
        break;
      }
      // The words are sung by a copy of the tune with its own instrument: a
      // sung staff plays no instrument, and the file's part must keep
      // sounding as the file plays it.
      StaffHandle sung = SungCopyOfTune(s, tune);
      if (sung) tune = sung;
      PrepareStaffChords(tune);
      ImportKaraokeLyrics(staff, tune);
      FitStaffGeometryToContent(tune, 4, false, true);
      int32_t target = std::max(0, (*score)->staffCount - 2);
      for (int32_t j = 0; j < (*score)->staffCount - 1; ++j)
        if (!(*(*score)->staves[j])->lyricsLine) {
          target = j;
          break;
        }
      MoveStaff(score, tune, target);
      again = true;
      break;
    }
  }
}

}  // namespace midi_import
