// The ABC file reader: cuts the text into lines with their escapes, selects
// a tune (or reads the whole file), keeps each tune's header fields, collects
// the music of each of its parts with the fields met inside it as markers,
// and converts a tune into the document's score in the order of its parts.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <type_traits>


#include "engraving/layout/view_modes.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "import/abc/abc_state.h"
#include "import/import_staves.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "score/instruments/instrument_table.h"
#include "score/links/element_links.h"
#include "score/native/score_stream.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/staff_cleanup.h"
#include "score/structure/staff_groups.h"
#include "score/time/tempo_map.h"
#include "text/text_style_prefs.h"
#include "voice/sung_staves.h"

namespace {

// A line whose letter is not in this list, such as one starting with "U:", does not count as a
// field line and is treated like any other text.
constexpr char kFieldLetters[] = "ABCDEFGHIKLMNOPQRSTVWwXZ";
constexpr char kNoMusic[] = "This file doesn't include ABC music.";
// A file larger than this is not ABC text anybody wrote.
constexpr int32_t kMaxAbcFileBytes = 64 << 20;

InstalledTable<AbcImportHooks> gHooks;

// At the end it returns -1 and does not move. PutBack must not follow a -1, or the last byte of
// the text would be read again, which is why the callers test for a value of 0 or more first.
int16_t GetByte(AbcReader& r) { return r.position < r.size ? r.data[r.position++] : -1; }
void PutBack(AbcReader& r) {
  if (r.position > 0) --r.position;
}
bool AtEnd(const AbcReader& r) { return r.position >= r.size; }

bool IsLineEnd(int16_t c) { return c < 32 && c != 9; }  // -1 (the end) included

// The accented letter of a backslash escape, in the text's 8-bit set.
int32_t AccentedLetter(char accent, char letter) {
  static constexpr const char kVowels[] = "aeiou";
  static constexpr uint8_t kGrave[] = {0xE0, 0xE8, 0xEC, 0xF2, 0xF9};
  static constexpr uint8_t kAcute[] = {0xE1, 0xE9, 0xED, 0xF3, 0xFA};
  static constexpr uint8_t kCircumflex[] = {0xE2, 0xEA, 0xEE, 0xF4, 0xFB};
  static constexpr uint8_t kDiaeresis[] = {0xE4, 0xEB, 0xEF, 0xF6, 0xFC};
  if (accent == '`' && letter == 'A') return 0xC0;
  if (accent == '\'' && letter == 'E') return 0xC9;
  const char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
  const char* at = std::strchr(kVowels, lower);
  // strchr also finds the terminating zero of its string, so a zero letter has to be refused on
  // its own before the index is used.
  if (!lower || !at) return -1;
  const size_t i = static_cast<size_t>(at - kVowels);
  switch (accent) {
    case '`': return kGrave[i];
    case '\'': return kAcute[i];
    case '^': return kCircumflex[i];
    default: return kDiaeresis[i];
  }
}

bool IsEmptyLine(const char* line) {
  for (const char* p = line; *p; ++p)
    if (static_cast<uint8_t>(*p) > 32) return false;
  return true;
}

// A field line's value without the carriage return that ended the line.
void TrimLineEnd(char* line) {
  // Removes control bytes from the end, but not blanks.
  size_t n = std::strlen(line);
  while (n > 0 && static_cast<uint8_t>(line[n - 1]) < 32) line[--n] = 0;
}

// The value begins right behind the letter and the colon, so a blank after the colon is still part
// of it. The line must be at least two characters long, which IsAbcFieldLine ensures.
char* FieldValue(char* line) { return line + 2; }

void CopyField(char* field, const char* value) {
  // The target must hold kAbcFieldSize bytes. A longer value is cut so that the terminator still
  // fits.
  const size_t n = strnlen(value, kAbcFieldSize - 1);
  std::memcpy(field, value, n);
  field[n] = 0;
}

}  // namespace

AbcReader& GetAbcReader() {
  // One reader serves the whole program and holds the position, the records and the current
  // fields, so two imports cannot run at the same time.
  static AbcReader reader;
  return reader;
}

InstalledTable<AbcImportHooks>& AbcImportHookTable() { return gHooks; }

void SendAbcMessage(int32_t kind, const std::string& text) {
  AbcReader& r = GetAbcReader();
  // The message is kept in the result as well as shown, so an import without an alert hook still
  // reports it.
  if (r.result) r.result->messages.push_back(text);
  if (auto alert = gHooks.Get().AlertMessage) alert(kind, text.c_str());
}

bool AskAbcQuestion(const std::string& question) {
  const AbcImportHooks& hooks = gHooks.Get();
  // A quiet import, or a program that has set no Confirm hook, counts as a yes, so the import does
  // not stop to wait for an answer.
  if (hooks.IsQuietImport && hooks.IsQuietImport()) return true;
  return hooks.Confirm ? hooks.Confirm(question.c_str()) : true;
}

void LibereDataPartie() {
  AbcReader& r = GetAbcReader();
  // Destroys the part records, so pointers from NewAbcPartRecord are invalid after this. Key and
  // meter go back to the values a tune has when it names none.
  r.records.clear();
  CopyField(r.currentMeter, "4/4");
  CopyField(r.currentKey, "C");
}

// Reads one line with its escapes resolved into the buffer, which must hold kAbcLineSize bytes.
// False means that the text is used up; a blank line gives true with nothing but its line end, if
// that. Text beyond the buffer's size is read and dropped, so the next call starts on the next
// line.
bool ReadAbcLine(char* buffer) {
  AbcReader& r = GetAbcReader();
  if (AtEnd(r)) return false;
  int32_t stored = 0;
  bool storing = true;
  // Bytes below 13 are not kept, so a line feed does not reach the buffer while a carriage return
  // does. TrimLineEnd removes it where it is in the way.
  auto store = [&](int32_t byte) {
    if (storing && stored < kAbcLineSize - 2 && byte >= 13) buffer[stored++] = static_cast<char>(byte);
  };
  for (;;) {
    int16_t c = GetByte(r);
    if (IsLineEnd(c)) {
      if (c >= 0) {
        store(c);
        if (c == 13 || c == 10) {
          // A carriage return and a line feed side by side, in either order, make one line end.
          // Any other byte belongs to the next line and goes back.
          const int16_t next = GetByte(r);
          if (next >= 0 && !((c == 13 && next == 10) || (c == 10 && next == 13))) PutBack(r);
        }
      }
      break;
    }
    if (c == 9) c = ' ';
    if (c == '%') {
      const int16_t next = GetByte(r);
      // A doubled "%" is stored as a single one, which is why the directives are compared further
      // down as "%staves" and "%score".
      if (next == '%' || next == '!') {
        store('%');
        continue;
      }
      if (next >= 0) PutBack(r);
      // A line that is all comment gets this byte as its content. It must not look empty, because
      // an empty line ends a tune.
      if (storing && stored == 0) buffer[stored++] = static_cast<char>(0xFF);
      storing = false;
      continue;
    }
    if (c != '\\') {
      store(c);
      continue;
    }
    const int16_t b = GetByte(r);
    if (IsLineEnd(b)) {
      // A continuation. A field line goes on with the next line, as ABC has
      // it, unless that one is a field of its own; music marks only that
      // its line goes on, which the music pass reads from the missing line end.
      // A comment or a directive goes on too: its next line is no music.
      const bool field = stored >= 2 && buffer[1] == ':' && std::isalpha(static_cast<uint8_t>(buffer[0]));
      const bool remark = !storing || (stored >= 1 && buffer[0] == '%');
      if ((field || remark) && b >= 0) {
        size_t q = r.position;
        // The byte b is one half of the line end. If the other half follows, the next line starts
        // one byte later.
        if (q < r.size && ((b == 13 && r.data[q] == 10) || (b == 10 && r.data[q] == 13))) ++q;
        const bool next = q < r.size && !IsLineEnd(r.data[q]) &&
                          (remark || !(q + 1 < r.size && r.data[q + 1] == ':' && std::isalpha(r.data[q])));
        if (next) {
          // Reading goes on at the start of the next line with the same buffer, so the caller sees
          // the two lines as one.
          r.position = q;
          continue;
        }
      }
      // Nothing is joined, so the line end goes back and the next turn of the loop ends the line
      // in the usual way.
      if (b >= 0) PutBack(r);
      continue;
    }
    if (b == '%' || b == '\\' || b == '&') {  // the character itself
      store(b);
      continue;
    }
    if (b == '`' || b == '\'' || b == '^' || b == '"') {
      const int16_t letter = GetByte(r);
      const int32_t accented = letter > 0 ? AccentedLetter(static_cast<char>(b), static_cast<char>(letter)) : -1;
      if (accented >= 0) {
        store(accented);
      } else {
        store(b);
        // An accent at the end of a line has no letter, and the line end it met still has to end
        // the line.
        if (IsLineEnd(letter) && letter >= 0) PutBack(r);
      }
      continue;
    }
    if (b == 'c' || b == 's' || b == '~') {
      const int16_t next = GetByte(r);
      int32_t out = b;
      // Two-character escapes: "\cc" gives the c with cedilla, "\ss" the sharp s, "\~n" the n with
      // tilde. These are bytes of the 8-bit set, which ConvertAbcText turns into UTF-8 later.
      if (b == 'c' && next == 'c') out = 0xE7;
      else if (b == 'c' && next == 'C') out = 0xC7;
      else if (b == 's' && next == 's') out = 0xDF;
      else if (b == '~' && next == 'n') out = 0xF1;
      else if (b == '~' && next == 'N') out = 0xD1;
      else if (IsLineEnd(next) && next >= 0) PutBack(r);
      store(out);
      continue;
    }
    if (b == '-') {
      store('=');
      continue;
    }
    if (b >= '0' && b <= '9') {
      int32_t n = b - '0';
      int16_t d;
      // The digits are read to their end even when the number is too large; n just stops growing,
      // so it cannot overflow.
      while ((d = GetByte(r)) >= '0' && d <= '9')
        if (n < 100000) n = n * 10 + (d - '0');
      if (d >= 0) PutBack(r);
      // 251 is the octal way of writing 0xA9, here compared by its digits. Any other number leaves
      // nothing in the line.
      if (n == 251) store(0xA9);
      continue;
    }
    storing = false;  // any other escape ends what the line keeps
  }
  buffer[stored] = 0;
  return true;
}

bool IsAbcFieldLine(const char* line) {
  // The test of the first character also covers the empty line, for which strchr would match the
  // end of the letter list. A line starting with "|:" is a repeat bar and belongs to the music.
  return line[0] && line[0] != '|' && line[1] == ':' && std::strchr(kFieldLetters, line[0]);
}

std::string ConvertAbcText(const char* text) {
  std::string out;
  if (GetAbcReader().utf8Charset) {
    out = text;
  } else {
    // ABC text is UTF-8 by default; bytes that are no UTF-8 (older files,
    // the reader's own accent escapes) are Windows-1252.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const int64_t length = static_cast<int64_t>(std::strlen(text));
    for (int64_t i = 0; i < length;) {
      uint32_t point = 0;
      // A byte below 0xC0 cannot start a sequence of several bytes, so it is taken by itself.
      // Where decoding fails, one byte is used and the next is tried afresh, so valid UTF-8 and
      // old bytes may be mixed in one line.
      const int32_t used = bytes[i] >= 0xC0 ? DecodeUtf8CodePoint(bytes + i, length - i, &point) : 1;
      if (used > 1 && point != 0xFFFD) {
        out.append(text + i, static_cast<size_t>(used));
        i += used;
        continue;
      }
      if (bytes[i] < 0x80) {
        out += text[i];
      } else {
        uint8_t encoded[4];
        // A lone 0xE9, which is an accented e in Windows-1252, becomes the two bytes 0xC3 0xA9.
        const int32_t n = EncodeUtf8CodePoint(CodePageUnit(kEncodingWindows1252, bytes[i]), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
      }
      ++i;
    }
  }
  if (out.size() > kAbcFieldSize - 1) {
    // Steps back from the size limit while it points at a continuation byte, so the cut falls
    // between two characters.
    size_t keep = kAbcFieldSize - 1;
    while (keep > 0 && (static_cast<uint8_t>(out[keep]) & 0xC0) == 0x80) --keep;
    out.resize(keep);
  }
  return out;
}

// Repeated fields are gathered in one text: two "C:" lines with A and B give "A", a carriage
// return and "B". A text that fills the field by itself replaces what was there.
void StoreAbcTextField(const char* value, char* field) {
  const std::string text = ConvertAbcText(value);
  if (text.size() >= kAbcFieldSize - 1) {
    // Cut on a character's first byte, so the field stays valid UTF-8.
    size_t keep = kAbcFieldSize - 2;
    while (keep > 0 && (static_cast<uint8_t>(text[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(field, text.data(), keep);
    field[keep] = 0;
    return;
  }
  const size_t length = std::strlen(field);
  // A value that does not fit behind the text already stored is left out whole and not cut.
  if (length + text.size() + 1 >= kAbcFieldSize - 1) return;
  if (length > 0) std::strcat(field, "\r");
  std::strcat(field, text.c_str());
}

AbcPartRecord* NewAbcPartRecord() {
  AbcReader& r = GetAbcReader();
  auto record = std::make_unique<AbcPartRecord>();
  record->document = r.document;
  AbcPartRecord* raw = record.get();
  // The list owns the record. When the list grows, the owning pointers move but the records do
  // not, so the raw pointer stays valid until the records are cleared.
  r.records.push_back(std::move(record));
  return raw;
}

void StartAbcPart(AbcPartRecord* record, char letter) {
  AbcReader& r = GetAbcReader();
  for (size_t i = 0; i < record->parts.size(); ++i)
    if (record->parts[i].letter == letter) {
      if (r.syntaxMessages) {
        char text[1200];
        std::snprintf(text, sizeof text, "Error : Part '%c' defined twice in music '%s'.", letter,
                      record->fields[kAbcTitle]);
        SendAbcMessage(1, text);
      }
      // The part already there is kept and currentPart does not change, so the music that follows
      // goes to the part that was being filled.
      return;
    }
  record->parts.push_back({letter, std::string()});
  // Must be set before the markers are added: with no current part, AppendAbcMusicText would start
  // one named '?' by itself.
  record->currentPart = static_cast<int16_t>(record->parts.size() - 1);
  // Each part begins with the key and meter in force, so it can be converted on its own wherever
  // the parts order puts it.
  AppendAbcMarker(record, "KEY", r.currentKey);
  AppendAbcMarker(record, "DIV", r.currentMeter);
  if (r.currentLength[0]) {
    AppendAbcMarker(record, "NLG", r.currentLength);
    // A length waiting from an "L:" line is handed to one part and then forgotten.
    r.currentLength[0] = 0;
  }
}

void AppendAbcMusicText(AbcPartRecord* record, const char* text) {
  if (!text || !text[0]) return;
  // Music that comes before any "P:" line still needs a home, so a part named '?' is opened for
  // it.
  if (record->currentPart < 0) StartAbcPart(record, '?');
  record->parts[static_cast<size_t>(record->currentPart)].text += text;
}

void AppendAbcMarker(AbcPartRecord* record, const char* keyword, const char* value) {
  if (!value || !value[0]) return;
  // The fields met inside the music travel in the same text as the notes. "K:G" becomes "@KEYG@",
  // at the place where it was written.
  std::string marker = std::string("@") + keyword + value + "@";
  // An "@" within the value would end the marker early, so it becomes "=". The two outer ones are
  // left out of the replacement.
  std::replace(marker.begin() + 1, marker.end() - 1, '@', '=');
  AppendAbcMusicText(record, marker.c_str());
}

// Returns the record that later lines belong to, which is a new one when this line began a tune. A
// caller that reads several tunes has to go on with the returned pointer.
AbcPartRecord* HandleAbcFieldLine(DocumentRecord*, AbcPartRecord* record, char* line) {
  AbcReader& r = GetAbcReader();
  TrimLineEnd(line);
  char* value = FieldValue(line);
  // Title, key and length lines open a record when there is none. Most other fields are ignored
  // outside a tune.
  auto ensure = [&] { return record ? record : (record = NewAbcPartRecord()); };
  switch (line[0]) {
    case 'A': case 'B': case 'C': case 'D': case 'G': case 'I': case 'N': case 'O': case 'R': case 'S': case 'Z': {
      if (!record) break;
      // The two tables run in parallel: the place of a letter here selects the field at the same
      // place below, so both must be changed together.
      static constexpr char kLetters[] = "ASBCDGINZORE";
      static constexpr AbcTextField kFields[] = {kAbcArea,        kAbcSource, kAbcBook,  kAbcComposer,
                                                 kAbcDiscography, kAbcGroup,  kAbcInformation, kAbcNotes,
                                                 kAbcTranscription, kAbcOrigin, kAbcRhythm, kAbcElemskip};
      const char* at = std::strchr(kLetters, line[0]);
      StoreAbcTextField(value, record->fields[kFields[at - kLetters]]);
      break;
    }
    case 'E':
      if (record) StoreAbcTextField(value, record->fields[kAbcElemskip]);
      break;
    case 'T':
      StoreAbcTextField(value, ensure()->fields[kAbcTitle]);
      break;
    case 'K':
      // Set before the marker is added, because the marker may open the first part, and that part
      // starts with the current key.
      CopyField(r.currentKey, value);
      ensure();
      // The first key is the tune's own and is kept for the header. Later ones are changes of key
      // and live on as markers in the music.
      if (!record->fields[kAbcKey][0]) CopyField(record->fields[kAbcKey], value);
      AppendAbcMarker(record, "KEY", value);
      break;
    case 'L':
      CopyField(r.currentLength, value);
      CopyField(ensure()->fields[kAbcLength], value);
      AppendAbcMarker(record, "NLG", value);
      break;
    case 'M':
      // Kept even outside a tune, so a meter ahead of the first tune reaches the parts started
      // after it.
      CopyField(r.currentMeter, value);
      if (!record) break;
      CopyField(record->fields[kAbcMeter], value);
      AppendAbcMarker(record, "DIV", value);
      break;
    case 'P': {
      if (!record) break;
      while (*value == ' ') ++value;
      if (!value[0]) break;
      // A single character names the part that starts here; anything longer is the order in which
      // the parts are played.
      if (!value[1]) StartAbcPart(record, value[0]);
      else StoreAbcTextField(value, record->fields[kAbcPartsOrder]);
      break;
    }
    case 'Q':
      if (!record) break;
      CopyField(record->fields[kAbcTempo], value);
      AppendAbcMarker(record, "TMP", value);
      break;
    case 'V':
      if (record) AppendAbcMarker(record, "NPO", value);
      break;
    case 'W':
      if (record) AppendAbcMarker(record, "LYR", value[0] == ' ' ? value + 1 : value);
      break;
    case 'w':
      // Words under the music line before them, sung.
      if (record) AppendAbcMarker(record, "WRD", value[0] == ' ' ? value + 1 : value);
      break;
    case 'X': {
      const int32_t number = std::atoi(value);
      // The number goes to the open record if that has none yet, as when a title came before it. A
      // second "X:" means that another tune begins.
      if (record && !record->numbered) {
        record->tuneNumber = static_cast<int16_t>(number);
        record->numbered = true;
      } else {
        record = NewAbcPartRecord();
        record->tuneNumber = static_cast<int16_t>(number);
        record->numbered = true;
      }
      break;
    }
    default:  // F, H
      break;
  }
  return record;
}

namespace {

void AppendMusicLine(AbcPartRecord* record, char* line) {
  const size_t n = std::strlen(line);
  std::string text(line, n);
  // Each music line ends with a backslash in the collected text, added when the line has none. It
  // marks where the line stopped, and OpenAbcChord, for one, ends its search for a closing bracket
  // there.
  if (n == 0 || line[n - 1] != '\\') text += '\\';
  AppendAbcMusicText(record, text.c_str());
}

// Whether the next line starts with one of the field letters and ":".
bool FieldLineAhead(const AbcReader& r, const char* letters) {
  // Looks ahead without moving the position. The zero byte is ruled out first, since strchr would
  // find it at the end of the letter list.
  return r.position + 1 < r.size && r.data[r.position + 1] == ':' && r.data[r.position] != 0 &&
         std::strchr(letters, r.data[r.position]);
}

// Passes over the next line as ReadAbcLine would end it; false at the end.
bool SkipAbcLine(AbcReader& r) {
  if (AtEnd(r)) return false;
  const uint8_t* p = r.data + r.position;
  const uint8_t* end = r.data + r.size;
  while (p < end && (*p >= 32 || *p == 9)) ++p;
  if (p < end) {
    const uint8_t c = *p++;
    // The second byte of a paired line end is passed as well, or it would count as an empty line
    // of its own.
    if (p < end && ((c == 13 && *p == 10) || (c == 10 && *p == 13))) ++p;
  }
  r.position = static_cast<size_t>(p - r.data);
  return true;
}

// Where each tune of the last text read begins, with the fields carried
// over to it: the play list reads tune 0, 1, 2 ... of one file, and each
// would otherwise pass over every tune before it again. A start holds while
// the bytes before it are the same, so only that prefix is compared with the
// copy kept of the text.
struct TuneStart {
  size_t position;
  std::string fields[4];  // key, length, meter, tempo
  std::string key, meter;  // the current key and meter texts
};
struct TuneStarts {
  std::vector<uint8_t> text;  // the bytes up to the last start at least
  std::vector<TuneStart> starts;
};
// Lives on between imports. The place in the list is the number of the tune, so starts[2] belongs
// to the third tune of the text.
TuneStarts gTuneStarts;

// The start to resume from for the tune, checked against the text; -1 when
// none holds (the cache is then cleared).
int32_t ResumableStart(TuneStarts& known, const AbcReader& r, int16_t index) {
  if (known.starts.empty()) return -1;
  // Takes the tune's own start or the last one known before it. With three starts known and tune 5
  // wanted, reading resumes at tune 2 and finds the others on the way.
  const size_t k = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(index, 0)), known.starts.size() - 1);
  const size_t position = known.starts[k].position;
  // The bytes before the start must be the same as last time. One difference there could move
  // every later tune, so the whole cache is dropped.
  if (position > r.size || position > known.text.size() ||
      (position > 0 && std::memcmp(r.data, known.text.data(), position) != 0)) {
    known = TuneStarts{};
    return -1;
  }
  // Later starts hold only if the rest is the same too.
  if (k + 1 < known.starts.size() &&
      (known.text.size() != r.size || (r.size > 0 && std::memcmp(r.data, known.text.data(), r.size) != 0)))
    known.starts.resize(k + 1);
  return static_cast<int32_t>(k);
}

constexpr AbcTextField kCarried[4] = {kAbcKey, kAbcLength, kAbcMeter, kAbcTempo};

// Reads the tune with the given number, counted from 0, into a single record. The counter is -1 in
// the file header and goes up at each "X:" line. Reading stops at the line that takes it past the
// index.
void ReadOneTune(int16_t index, char* line) {
  AbcReader& r = GetAbcReader();
  AbcPartRecord* record = NewAbcPartRecord();
  int32_t counter = -1;
  bool ended = false;
  TuneStarts& known = gTuneStarts;
  const int32_t resumed = ResumableStart(known, r, index);
  // This many bytes were just found equal to the kept copy, so the copying at the end can start
  // behind them.
  const size_t checked = resumed >= 0 ? known.starts[static_cast<size_t>(resumed)].position : 0;
  if (resumed >= 0) {
    const TuneStart& start = known.starts[static_cast<size_t>(resumed)];
    r.position = start.position;
    for (int i = 0; i < 4; ++i) CopyField(record->fields[kCarried[i]], start.fields[i].c_str());
    CopyField(r.currentKey, start.key.c_str());
    CopyField(r.currentMeter, start.meter.c_str());
    // One less than the number of the start, because the "X:" line at that position is read next
    // and raises the counter itself.
    counter = static_cast<int32_t>(&start - known.starts.data()) - 1;
  }
  bool keyMet = false;
  std::vector<std::string> beforeKey;
  for (;;) {
    // A start is noted before its "X:" line is read, with the position and the fields as they
    // stand there. The test of the list's size lets each tune be added once and in order.
    if (counter < index && FieldLineAhead(r, "X") && known.starts.size() == static_cast<size_t>(counter + 1)) {
      TuneStart start{r.position, {}, r.currentKey, r.currentMeter};
      for (int i = 0; i < 4; ++i) start.fields[i] = record->fields[kCarried[i]];
      known.starts.push_back(std::move(start));
    }
    // Before the selected tune only the field lines that carry over matter:
    // the others are passed over without their escapes (the same line ends).
    if (counter < index && !FieldLineAhead(r, "XKLMQ")) {
      if (!SkipAbcLine(r)) break;
      continue;
    }
    if (!ReadAbcLine(line)) break;
    if (counter == index && !ended && IsEmptyLine(line)) {
      // An empty line closes the selected tune. What follows it, up to the next "X:", is not part
      // of the music.
      ended = true;
      continue;
    }
    const bool selected = counter == index && !ended;
    if (IsAbcFieldLine(line)) {
      if (line[0] == 'X') {
        if (++counter > index) break;
      }
      if (!ended || counter != index) {
        char copy[kAbcLineSize];
        // Copies the full size of the buffer, so line must point to kAbcLineSize bytes. The
        // trimming is done on the copy and leaves the line as it was read.
        std::memcpy(copy, line, kAbcLineSize);
        TrimLineEnd(copy);
        const int32_t field = line[0] == 'K' ? kAbcKey : line[0] == 'L' ? kAbcLength
                              : line[0] == 'M' ? kAbcMeter : line[0] == 'Q' ? kAbcTempo : -1;
        // A tune's own length and tempo end with it: the next tune starts
        // again from the file header's.
        const bool carried = counter < 0 || counter == index || field == kAbcKey || field == kAbcMeter;
        // If the file header has "L:1/16" and tune 0 sets "L:1/4", tune 1 still starts with 1/16,
        // because the length of an earlier tune is not carried. Its key and meter would be.
        if (field >= 0 && counter <= index && carried) {
          CopyField(record->fields[field], FieldValue(copy));
          // An earlier tune's key and meter stay in force for a tune without its own.
          if (field == kAbcKey) CopyField(r.currentKey, FieldValue(copy));
          if (field == kAbcMeter) CopyField(r.currentMeter, FieldValue(copy));
        }
      }
      if (counter == index && !ended) {
        if (line[0] == 'K') {
          // The header ends at K:; a stray line in it ("1/4=120" without
          // its "Q:") is no music.
          keyMet = true;
          beforeKey.clear();
        }
        // The returned record can be ignored here: the record exists and has no number until its
        // own "X:" line, and the next "X:" ends the loop before it gets this far.
        HandleAbcFieldLine(r.document, record, line);
      }
      continue;
    }
    if (selected && (std::strncmp(line, "%staves", 7) == 0 || std::strncmp(line, "%score", 6) == 0)) {
      std::string value(line + (line[1] == 's' && line[2] == 't' ? 7 : 6));
      // The directive's name must end here. A longer word that merely begins with "%score" is not
      // taken for a list of staves.
      if (value.empty() || value[0] == ' ' || value[0] == '\t') record->stavesLine = value.substr(0, kAbcLineSize);
    }
    if (selected && static_cast<uint8_t>(line[0]) != 0xFF) {
      if (keyMet) AppendMusicLine(record, line);
      else if (beforeKey.size() < 4096) beforeKey.emplace_back(line);
    }
  }
  // A tune without a K: of its own plays what it has.
  for (std::string& music : beforeKey) AppendMusicLine(record, music.data());
  // The text ended before the wanted tune came. An empty record list is how ImportInto learns this
  // and reports that there is no such tune.
  if (counter < index) r.records.clear();
  // The kept copy covers every start now known; the bytes before `checked`
  // are already the same.
  const size_t last = known.starts.empty() ? 0 : known.starts.back().position;
  // Copies just the stretch between the resumed start and the last one known, so going through a
  // file tune by tune does not copy it from the beginning each time.
  if (last > checked && last <= r.size) {
    if (known.text.size() < last) known.text.resize(last);
    std::memcpy(known.text.data() + checked, r.data + checked, last - checked);
  }
}

void ReadWholeFile(char* line) {
  AbcReader& r = GetAbcReader();
  AbcPartRecord* record = nullptr;
  while (ReadAbcLine(line)) {
    if (IsEmptyLine(line)) {
      // An empty line ends the tune. The next title, key, length or number line then opens a new
      // record.
      record = nullptr;
      continue;
    }
    if (line[0] == '%' || static_cast<uint8_t>(line[0]) == 0xFF) continue;
    if (IsAbcFieldLine(line)) {
      record = HandleAbcFieldLine(r.document, record, line);
      continue;
    }
    if (record) {
      AppendMusicLine(record, line);
      continue;
    }
    const char* p = line;
    while (*p && (static_cast<uint8_t>(*p) < 33 || static_cast<uint8_t>(*p) > 127)) ++p;
    if (std::strncmp(p, "%POLYVANE", 9) == 0) r.dialect = true;
    if (std::strncmp(p, "%abc-charset", 12) == 0) {
      p += 12;
      while (*p == ' ') ++p;
      if (std::strncmp(p, "utf-8", 5) == 0) r.utf8Charset = true;
    }
  }
}

void SetDocumentText(DocumentTextBlock& block, uint8_t face, int16_t size, uint8_t flag, uint16_t value) {
  block.style.tsFont = 20;
  block.style.tsFace = face;
  block.style.tsSize = size;
  block.flag = flag;
  block.values[0] = value;
}

void AppendRemark(char* text, const char* prefix, const char* value) {
  if (!value[0]) return;
  const size_t length = std::strlen(text);
  // Counts the separator, the prefix and the value together, so a remark goes in whole or not at
  // all.
  const size_t addition = (length ? 1 : 0) + std::strlen(prefix) + std::strlen(value);
  if (length + addition > kAbcFieldSize - 1) return;
  if (length) std::strcat(text, "\r");
  std::strcat(text, prefix);
  std::strcat(text, value);
}

// Follows the parts order: letters, counts, and groups in brackets.
bool ConvertInPartsOrder(DocumentRecord* document, AbcPartRecord* record) {
  const char* p = record->fields[kAbcPartsOrder];
  auto skipBlanks = [&] {
    while (*p == ' ') ++p;
  };
  auto readCount = [&](bool* given) {
    skipBlanks();
    if (*p == 'x') ++p;
    skipBlanks();
    int32_t n = 0;
    *given = *p >= '0' && *p <= '9';
    while (*p >= '0' && *p <= '9')
      if ((n = n * 10 + (*p++ - '0')) > 999) n = 999;
    return n;
  };
  auto moreAfter = [](const char* q) {
    for (; *q; ++q)
      if (static_cast<uint8_t>(*q) >= 33 && static_cast<uint8_t>(*q) <= 127 && *q != ')' && *q != ']') return true;
    return false;
  };
  while (*p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c < 33 || c > 127) {
      ++p;
      continue;
    }
    if (c == '(' || c == '[') {
      // A group runs to the first closing bracket of either kind, so groups do not nest. The count
      // that follows applies to the group as a whole.
      const char* start = ++p;
      while (*p && *p != ')' && *p != ']') ++p;
      const std::string group(start, static_cast<size_t>(p - start));
      if (*p) ++p;
      bool given = false;
      int32_t count = readCount(&given);
      // No number means once, which is not the same as a written 0: that leaves the group out.
      if (!given) count = 1;
      for (int32_t k = 0; k < count; ++k)
        for (size_t g = 0; g < group.size(); ++g) {
          const char letter = group[g];
          if (static_cast<uint8_t>(letter) < 33 || static_cast<uint8_t>(letter) > 127) continue;
          // Tells the conversion whether more music comes after this part. It looks at further
          // rounds, further letters of the group and the remaining text, where blanks and closing
          // brackets do not count.
          record->partsFollow = k + 1 < count || g + 1 < group.size() || moreAfter(p);
          if (!ConvertAbcPart(document, record, letter)) return false;
        }
      continue;
    }
    const char letter = *p++;
    skipBlanks();
    int32_t count = 1;
    if (*p == 'x' || (*p >= '0' && *p <= '9')) {
      bool given = false;
      count = readCount(&given);
    }
    for (int32_t k = 0; k < count; ++k) {
      record->partsFollow = k + 1 < count || moreAfter(p);
      if (!ConvertAbcPart(document, record, letter)) return false;
    }
  }
  return true;
}

}  // namespace

// Converts one collected tune into the document's current score: header fields first, then the
// parts, then the staves as a whole. It fails at once when there is no score or no staff with the
// record's number. With first set, the tune also gives the document its title, composer and
// remarks.
bool ConvertAbcTune(DocumentRecord* document, AbcPartRecord* record, bool first) {
  ScoreHandle score = document->currentScore;
  if (!score || !(*score)->staves || record->staffIndex >= (*score)->staffCount) return false;
  record->document = document;
  SetDocumentText(document->texts[0], 1, 24, 1, 40);
  SetDocumentText(document->texts[1], 2, 12, 0xFF, 100);
  SetDocumentText(document->texts[2], 2, 12, 0, 100);
  // The music state of a new tune.
  ResetAbcTemplate(record);
  // Stays in force when neither an "L:" nor an "M:" field gives a usable length below.
  record->defaultLength = 20160;
  record->tempo = 120;
  record->slurCounter = 1;
  record->openSlurs = 0;
  record->slurStartPending = record->slurEndPending = record->tiePending = false;
  record->sungStaffMode = 0;
  record->chordNames.clear();
  record->clefGiven.clear();
  record->startTempoGiven = false;
  // A tick of -1 means that no tie waits on that pitch. Ticks from a tune before would otherwise
  // join notes that have nothing to do with each other.
  std::fill(std::begin(record->tieTick), std::end(record->tieTick), -1);
  record->chordTies.clear();
  record->overlay = false;
  // The staff the caller made for the tune has no instrument yet.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) EnsureAbcStaffInstrument((*score)->staves[i]);
  if (record->fields[kAbcKey][0]) {
    char value[kAbcFieldSize];
    CopyField(value, record->fields[kAbcKey]);
    KeyRecord key{};
    ClefRecord clef{};
    bool sung = false;
    ParseAbcKey(value, &key, &clef, &sung);
    SetInitialKeyAllStaves(score, &key, 7);
    // Has to come after the key is set, because it reads the alterations from the staff.
    ResetAbcAlterations(record);
  }
  // Without L: the meter gives the length, as ABC has it.
  int32_t length = record->fields[kAbcLength][0] ? ParseAbcNoteLength(record->fields[kAbcLength]) : 0;
  if (length <= 0 && record->fields[kAbcMeter][0]) {
    TimeSignature unused{};
    length = ParseAbcMeter(record->fields[kAbcMeter], &unused);
  }
  if (length > 0) record->defaultLength = length;
  record->currentDuration = record->defaultLength;
  if (record->fields[kAbcTempo][0]) record->tempo = static_cast<int16_t>(ParseAbcTempo(record, record->fields[kAbcTempo]));
  (*score)->tempo = static_cast<uint16_t>(record->tempo);
  if (first) {
    CopyField(document->texts[0].text, record->fields[kAbcTitle]);
    CopyField(document->texts[1].text, record->fields[kAbcComposer]);
    char* remarks = document->texts[2].text;
    CopyField(remarks, record->fields[kAbcInformation]);
    AppendRemark(remarks, "", record->fields[kAbcNotes]);
    AppendRemark(remarks, "Source : ", record->fields[kAbcSource]);
    AppendRemark(remarks, "Book : ", record->fields[kAbcBook]);
    AppendRemark(remarks, "Disc. : ", record->fields[kAbcDiscography]);
    AppendRemark(remarks, "Area. : ", record->fields[kAbcArea]);
    AppendRemark(remarks, "Orig. : ", record->fields[kAbcOrigin]);
    AppendRemark(remarks, "Transc. : ", record->fields[kAbcTranscription]);
    AppendRemark(remarks, "Rhythm : ", record->fields[kAbcRhythm]);
    StaffHandle staff = AbcCurrentStaff(record);
    if (InstrumentRecord* instrument = staff ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr)
      instrument->programCode = 0;
  }
  bool result = true;
  if (record->parts.size() == 1) {
    // With a single part '?' is passed whatever its letter is, and the parts order is not looked
    // at.
    result = ConvertAbcPart(document, record, '?');
  } else if (record->parts.size() >= 2) {
    if (!record->fields[kAbcPartsOrder][0]) {
      // The loop runs over a copy, so a change to record->parts during the conversion cannot
      // disturb it.
      const std::vector<AbcPart> parts(record->parts);
      for (size_t k = 0; k < parts.size(); ++k) {
        record->partsFollow = k + 1 < parts.size();
        result = ConvertAbcPart(document, record, parts[k].letter);
      }
      record->partsFollow = false;
    } else {
      result = ConvertInPartsOrder(document, record);
      record->partsFollow = false;
    }
  }
  RebuildScoreLinks(score);
  // The staves of each "%%staves" group, kept by handle: empty staves go next.
  std::vector<std::pair<bool, std::vector<StaffHandle>>> groups;
  for (const AbcStaffGroup& g : ReadAbcStavesGroups(record->stavesLine)) {
    std::vector<StaffHandle> staves;
    for (const std::string& id : g.voices)
      for (const AbcVoice& v : record->voices)
        if (v.id == id && v.staffIndex >= 0 && v.staffIndex < (*score)->staffCount)
          staves.push_back((*score)->staves[v.staffIndex]);
    groups.emplace_back(g.brace, std::move(staves));
  }
  DeleteEmptyStaves(score, 0);
  // Deleting the empty staves may have left none, and the steps below need at least one, such as
  // the tempo mark that goes on staves[0].
  if ((*score)->staffCount == 0) EnsureAbcStaffInstrument(CreateStaffWithInstrument(score, kStandardStaff, 1, false));
  // The tempo the music starts with, on the first staff kept.
  if (first && record->startTempoGiven)
    AddAbcTempoMark(score, (*score)->staves[0], 0, record->startTempo, (*score)->tempo);
  // The normal size, not a new staff's small one, with its metrics and
  // vertical layout made again for it.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    (*staff)->staffSize = 72;
    if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
    if (auto layout = ScoreEngraving().InitStaffVerticalLayout) layout(staff);
  }
  for (const auto& [brace, staves] : groups) {
    // The group reaches from its highest to its lowest staff still in the score. Staves deleted as
    // empty are simply not found. With one staff left, or none, bottom is not greater than top and
    // no bracket is added.
    int32_t top = (*score)->staffCount, bottom = -1;
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if (std::find(staves.begin(), staves.end(), (*score)->staves[i]) != staves.end())
        top = std::min(top, i), bottom = std::max(bottom, i);
    if (bottom > top)
      AddStaffGroup(score, brace ? kGroupBraceBoth : kGroupBracket, 1, top, bottom,
                    GetStaffGroupBracketWidth(score, nullptr, top, bottom), nullptr, nullptr);
  }
  // Where no clef is written a low staff takes the bass clef.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (std::find(record->clefGiven.begin(), record->clefGiven.end(), staff) == record->clefGiven.end())
      ChooseImportClef(staff, false);
  }
  PlaceAbcChordNames(record);
  CreateMetronomeInstruments(score);
  RebuildTempoListLocked(score);
  SetUpSungStaves(score, true);
  return result;
}

namespace {

// Builds the score inside the given document, reads the text into records and converts them. A
// negative tune index reads the whole file. On failure the result gets an error text, and the
// caller must drop the document, which may be partly filled.
bool ImportInto(DocumentRecord* document, int16_t tuneIndex, AbcImportResult* result) {
  AbcReader& r = GetAbcReader();
  ScoreHandle score = NewDefaultScore(document);
  if (!score) {
    result->error = "The score cannot be created";
    return false;
  }
  (*score)->document = document;
  (*score)->tempo = 120;
  document->currentScore = score;
  PrepareImportedDocument(document);
  if ((*score)->staffCount == 0 && !CreateStaffWithInstrument(score, kStandardStaff, 1, false)) {
    result->error = "The score cannot be created";
    return false;
  }
  // The mode is put aside and is 0 during the conversion. It goes back below, just before
  // SetViewMode switches the view.
  const int32_t viewMode = (*score)->scoreViewMode;
  (*score)->scoreViewMode = 0;
  r.document = document;
  // The reader outlives an import, so its records, key and meter are cleared before the reading
  // and once more after the conversion. The flags below start afresh for the same reason.
  LibereDataPartie();
  r.durationOk = 1;
  r.dialect = false;
  r.utf8Charset = false;
  r.currentLength[0] = 0;
  r.syntaxMessages = TextStylePrefs().abcImportMessages != 0;
  r.instrumentCode = TextStylePrefs().abcInstrumentValue;
  auto line = std::make_unique<char[]>(kAbcLineSize);
  if (tuneIndex >= 0) ReadOneTune(tuneIndex, line.get());
  else ReadWholeFile(line.get());
  bool ok = false;
  if (tuneIndex >= 0 && r.records.empty()) {
    result->error = "There is no tune " + std::to_string(tuneIndex + 1) + " in the file";
  } else if (r.dialect && tuneIndex < 0 && !r.records.empty()) {
    ok = true;
    for (size_t i = 0; i < r.records.size() && ok; ++i) ok = ConvertAbcTune(document, r.records[i].get(), i == 0);
    if (!ok) result->error = "A part of the music cannot be converted";
  } else if (r.records.size() == 1) {
    ok = ConvertAbcTune(document, r.records[0].get(), true);
    if (!ok) result->error = "A part of the music cannot be converted";
  } else {
    SendAbcMessage(0, kNoMusic);
    result->error = kNoMusic;
  }
  LibereDataPartie();
  MarkScoreDirty(score, 7);
  (*score)->scoreViewMode = viewMode;
  SetViewMode(score, 1);
  // The score ends with its last note: fillers after it (padding to a
  // measure that a short last bar then shortened) go, and with them the
  // measure past the music.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    while ((*staff)->symbolCount > 0 && GetStaffSymbol(staff, (*staff)->symbolCount - 1)->pitch == -2)
      DeleteStaffSymbol(staff, (*staff)->symbolCount - 1);
  }
  const int32_t end = ContentEndTick(score);
  // Two ticks are taken off so that music ending right on a bar line does not count the measure
  // behind it. With measures of 1000 ticks and an end at 4000, tick 3998 lies in measure 3,
  // counted from 0, which makes 4 measures.
  const int32_t count = std::max<int32_t>(1, FindMeasureAtTime(score, std::max(0, end - 2)) + 1);
  if ((*score)->targetMeasureCount > count) {
    (*score)->targetMeasureCount = static_cast<int16_t>(count);
    MarkScoreDirty(score, kDirtyContent | kDirtyTiming);
    RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
  }
  ExtendMeasureCountToContent(score, false);
  RebuildPlayOrder(score, 0);
  return ok;
}

}  // namespace

// Imports into a fresh document and hands it over on success, so a failed import leaves the given
// one as it was. The bytes are borrowed, not copied into the reader, and must stay valid until the
// call returns.
bool ImportAbcBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, int16_t tuneIndex,
                    AbcImportResult* result) {
  AbcImportResult local;
  // With a local result in place of a null one, the code further in can write its messages and
  // errors without testing the pointer.
  if (!result) result = &local;
  *result = AbcImportResult{};
  result->tuneIndex = tuneIndex;
  AbcReader& r = GetAbcReader();
  r.data = bytes;
  r.size = size;
  r.position = 0;
  r.result = result;
  // Left uninitialised by new: InitDocumentRecord clears all of it, once a
  // tune of a long play list.
  static_assert(std::is_trivially_default_constructible_v<DocumentRecord>);
  std::unique_ptr<DocumentRecord> fresh(new DocumentRecord);
  InitDocumentRecord(fresh.get());
  const bool ok = ImportInto(fresh.get(), tuneIndex, result);
  // The reader is static and would otherwise keep pointers to the caller's bytes, to the result
  // and to a document that is freed below.
  r.data = nullptr;
  r.size = r.position = 0;
  r.result = nullptr;
  r.document = nullptr;
  if (!ok) {
    // Frees what the document owns; the record itself goes with the unique_ptr on return.
    DisposeDocumentContents(fresh.get());
    return false;
  }
  HandOverDocument(fresh.get(), document);
  return true;
}

bool ImportAbcFile(DocumentRecord* document, int16_t tuneIndex, int16_t* tuneIndexOut, AbcImportResult* result) {
  // Set before anything can fail, so the caller gets the index back in each case.
  if (tuneIndexOut) *tuneIndexOut = tuneIndex;
  const int64_t size = StreamSizeFromStart();
  // Checked before the memory is taken. The limit also keeps the size within the 32-bit count that
  // StreamReadBytes is given.
  if (size < 0 || size > kMaxAbcFileBytes) {
    if (result) result->error = TooLargeMessage(size, "ABC text", kMaxAbcFileBytes);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  StreamReadBytes(bytes.data(), static_cast<int32_t>(size));
  return ImportAbcBytes(document, bytes.data(), bytes.size(), tuneIndex, result);
}

// Works on the raw bytes and leaves the reader alone. An "X:" counts at the very beginning or
// right after a line end, so one in the middle of a line is not a tune.
int32_t CountAbcTunes(const uint8_t* bytes, size_t size) {
  int32_t count = 0;
  bool lineStart = true;
  for (size_t i = 0; i < size; ++i) {
    if (lineStart && bytes[i] == 'X' && i + 1 < size && bytes[i + 1] == ':') ++count;
    lineStart = bytes[i] == '\n' || bytes[i] == '\r';
  }
  return count;
}

bool LooksLikeAbcFile(const uint8_t* head, size_t size) {
  size_t i = 0;
  // These three bytes are the UTF-8 byte order mark, which may stand before the first line. Blanks
  // and empty lines after it are passed over as well.
  if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < size && (head[i] == '\n' || head[i] == '\r' || head[i] == ' ' || head[i] == '\t')) ++i;
  if (i + 4 <= size && std::memcmp(head + i, "%abc", 4) == 0) return true;
  if (i + 9 <= size && std::memcmp(head + i, "%POLYVANE", 9) == 0) return true;
  if (i + 10 <= size && std::memcmp(head + i, "%%POLYVANE", 10) == 0) return true;
  // Without one of the marks above, the text has to begin with an "X:" or "T:" field. Each test
  // checks the remaining size first, so a very short head is not read past its end.
  return i + 2 <= size && std::strchr("XT", head[i]) && head[i + 1] == ':';
}
