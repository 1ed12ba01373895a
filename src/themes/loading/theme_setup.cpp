/*
 * Turns a theme's Setup.txt into tagged items of a collection. ParseThemeSetup checks the name,
 * reads the whole file into memory and hands it to ParseThemeSetupBytes, which runs one
 * SetupParser over the bytes. Its loop takes a command word and passes it to Command, which reads
 * the arguments through the same cursor, so the order of the reads is the order of the words in
 * the file. EFFECT only prepares a record that later DISPLAY lines fill and add. A false from a
 * command ends the loop and reaches the caller, while items already added stay.
 */
#include "themes/loading/theme_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/saturate.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "themes/loading/theme_names.h"

namespace {

// Leaves one byte of each kThemeTokenSize buffer for the terminator.
constexpr int32_t kMaxWord = kThemeTokenSize - 1;
// Marks "no EFFECT seen yet"; the element codes in kEffectElements start at 0, so none can equal
// it.
constexpr int16_t kNoEffect = -1;

// Commands and table words are all matched through this test; Switch alone compares byte for byte.
bool Same(const char* a, const char* b) { return CompareStringNoCaseNoAccent(a, b) == 0; }

bool AtEnd(const ThemeSetupReader* file) { return file->position >= file->size; }
bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// "%hd": an optional sign and leading digits, anything else 0; numbers past
// the 16-bit range are held at its ends.
int16_t NumberOf(const char* word) {
  errno = 0;
  // strtol holds an overflowing number at the ends of long, so the saturation below still lands on
  // the right side: "40000" gives 32767, "-40000" gives -32768, "12px" gives 12 and "px" gives 0.
  const long value = std::strtol(word, nullptr, 10);
  return SaturateToInt16(value);
}

// A colour component: "%hx" after "0x", else "%hd"; the 16 bits as stored.
uint16_t ComponentOf(const char* word) {
  if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const unsigned long value = std::strtoul(word + 2, nullptr, 16);
    // A hex number of more than 16 bits is held at 65535, so "0x1FFFF" does not wrap.
    return static_cast<uint16_t>(std::min<unsigned long>(value, UINT16_MAX));
  }
  // The signed result is kept bit for bit: "-1" becomes 65535, while "40000" has already been held
  // at 32767.
  return static_cast<uint16_t>(NumberOf(word));
}

// A colour word RRGGBB ("%X"): each 8-bit channel c becomes c × 256. Only the
// last six digits count, as a 24-bit colour holds no more.
void ColourOf(const char* word, uint16_t* red, uint16_t* green, uint16_t* blue) {
  uint32_t value = 0;
  // Stops at the first character that is no hex digit. "FF" is read as 0000FF and sets only blue,
  // to 0xFF00.
  for (const char* p = word; *p; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    // The mask drops the oldest digit as a seventh comes in: "1FF8000" leaves FF8000, so red is
    // 0xFF00, green 0x8000 and blue 0.
    value = ((value << 4) | static_cast<uint32_t>(digit)) & 0xFFFFFF;
  }
  *red = static_cast<uint16_t>(((value >> 16) & 0xFF) << 8);
  *green = static_cast<uint16_t>(((value >> 8) & 0xFF) << 8);
  *blue = static_cast<uint16_t>((value & 0xFF) << 8);
}

struct Name {
  const char* word;
  int32_t value;
};

// The value of word in the table, or fallback when absent.
int32_t Lookup(const Name* table, size_t count, const char* word, int32_t fallback) {
  // The first match wins, so a word must stand only once in a table.
  for (size_t i = 0; i < count; ++i)
    if (Same(word, table[i].word)) return table[i].value;
  return fallback;
}
// Takes the count from the array type, so a table can grow without a second number to keep in
// step.
template <size_t N>
int32_t Lookup(const Name (&table)[N], const char* word, int32_t fallback) {
  return Lookup(table, N, word, fallback);
}

// Lies outside the values of every table, so that 0, a valid value in several of them, can be told
// from "not found".
constexpr int32_t kUnknown = INT32_MIN;

// Ends the parse; the message is shown only after "DEBUG". Formats stay
// literals, the file's words go through "%s".
#define STOP_PARSE(...)                          \
  do {                                           \
    if (report_) ShowErrorAlert(__VA_ARGS__);    \
    return false;                                \
  } while (0)

// Values reach 65535 and are therefore stored as unsigned 16 bits. Command falls back to 33, the
// value of NONE.
constexpr Name kGlobalColours[] = {{"RED", 205},     {"GREEN", 341},  {"BLUE", 409},
                                   {"CYAN", 273},    {"MAGENTA", 137}, {"YELLOW", 69},
                                   {"GRAY", 65535},  {"NONE", 33}};
// These become the low byte of a 'thst' id. They start at 2 because ids 0 and 1 of that tag hold
// the picture names.
constexpr Name kInfoKinds[] = {{"COMMENT", 2}, {"VERSION", 3},  {"COPYRIGHT", 4},
                               {"EMAIL", 5},   {"HOMEPAGE", 6}, {"DOWNLOADPAGE", 7}};
// EN is 0, which is also what an unknown language word gives.
constexpr Name kLanguages[] = {{"EN", 0}, {"FR", 1}, {"DE", 2}, {"ES", 3}, {"IT", 4}, {"JP", 5}};
constexpr Name kBrushes[] = {{"DialogActive", 1},
                             {"DialogInactive", 2},
                             {"AlertActive", 3},
                             {"AlertInactive", 4},
                             {"ModelessDialogActive", 5},
                             {"ModelessDialogInactive", 6},
                             {"UtilityWindowActive", 7},
                             {"UtilityWindowInactive", 8},
                             {"Document", 15},
                             {"MenuBar", 100},
                             {"MenuBarSelected", 101},
                             {"MenuBarHovered", 102},
                             {"MenuPane", 103}};
// Used as ids under 'twsh'. The extra kinds below also count from 0 but go under 'trct', so the
// two sets do not clash.
constexpr Name kMarginKinds[] = {{"DOCUMENTWINDOW", 0},     {"DIALOGWINDOW", 1},      {"MOVABLEDIALOGWINDOW", 2},
                                 {"ALERTWINDOW", 3},        {"MOVABLEALERTWINDOW", 4}, {"PLAINDIALOGWINDOW", 5},
                                 {"SHADOWDIALOGWINDOW", 6}, {"POPUPWINDOW", 7},       {"UTILITYWINDOW", 8},
                                 {"UTILITYSIDEWINDOW", 9},  {"EDITTEXT", 1000},       {"LIST", 1001},
                                 {"FOCUS", 1002},           {"PRIMARYGROUP", 1003},   {"PUSHBUTTON", 1004},
                                 {"POPUPBUTTON", 1005},     {"BEVELBUTTON", 1007},    {"TABFRONT", 1009},
                                 {"TABBACK", 1010}};
constexpr Name kExtraMarginKinds[] = {
    {"DEFAULTBUTTON", 0}, {"POPUPARROW", 1}, {"PUSHBUTTONCAPTION", 2}, {"POPUPBUTTONCAPTION", 3}};
// The highest value must stay below 153: JPFONT adds 152 to the same values, and its lowest id is
// 1 + 152 = 153.
constexpr Name kFontKinds[] = {{"SYSTEM", 5},      {"SMALLSYSTEMFONT", 1},    {"SMALLEMPHASIZEDSYSTEMFONT", 2},
                               {"MENUTITLE", 100}, {"MENUITEM", 101},         {"WINDOWTITLE", 104},
                               {"PUSHBUTTON", 105}, {"UTILITYWINDOWTITLE", 106}, {"TABTITLE", 150}};
// Both tab words share 1000, so only the state code separates their items. The two tab columns of
// kEffectStates must therefore have no code in common.
constexpr Name kEffectElements[] = {{"PUSHBUTTON", 0},    {"CHECKBOX", 1},    {"RADIOBUTTON", 2},
                                    {"POPUPBUTTON", 5},   {"STATICTEXT", 127}, {"TABFRONT", 1000},
                                    {"TABBACK", 1000},    {"WINDOWTITLE", 1002}, {"MENUTITLE", 1003},
                                    {"MENUITEM", 1004}};
constexpr Name kWindowEffects[] = {{"NONE", 0},     {"FROMTOP", 1},      {"FROMLEFT", 2}, {"FROMBOTTOM", 4},
                                   {"FROMRIGHT", 5}, {"FROMBOTRIGHT", 6}, {"FADE", 7}};
// 102 and 104 are left free on purpose of the doubling in Command, which writes 101 and 103 a
// second time under the next id.
constexpr Name kWindowClasses[] = {{"FIRSTMENUPANE", 10}, {"HIERARCHICALMENUPANE", 11}, {"POPUPMENUPANE", 12},
                                   {"OTHERMENUPANE", 13}, {"ALERTWINDOW", 101},         {"MODALWINDOW", 103},
                                   {"FLOATINGWINDOW", 105}, {"DOCUMENTWINDOW", 106}};
// Id 3 of the same 'tstg' tag is taken by SystemIcons, so a new setting cannot use it.
constexpr Name kSettings[] = {{"TITLETOPOFFSET", 0}, {"CENTERDOCUMENTTITLE", 1}, {"TRANSPARENTWIDGETS", 2}};
// No source may be 0, as SystemIcons reads 0 as "not a source word".
constexpr Name kIconSources[] = {{"SYSTEM", 1}, {"THEME", 2}, {"OXEL", 3}, {"APP", 4}, {"RESOURCE", 5}};

// State codes by state word; columns: menu title and item, tab front, tab
// back, every other element.
struct StateRow {
  const char* word;
  int16_t menu, tabFront, tabBack, other;
};
// Several words may share a code: every TABFRONT state but INACTIVE is 3, so those EFFECT lines
// all lead to the same item id.
constexpr StateRow kEffectStates[] = {{"INACTIVE", 3, 4, 2, 0},   {"ACTIVE", 0, 3, 0, 1},
                                      {"PRESSED", 1, 3, 1, 2},    {"SELECTED", 1, 3, 1, 2},
                                      {"UNDERMOUSE", 4, 3, 0, 4}, {"DEFAULT", 0, 3, 0, 5}};

// One object serves one parse. It borrows the bytes and the theme name, so both must outlive it.
class SetupParser {
 public:
  SetupParser(const uint8_t* bytes, size_t size, const char* theme, ThemeCollection collection)
      : theme_(theme ? theme : ""), collection_(collection) {
    // Null bytes get size 0, so the cursor is at its end from the start and the pointer is never
    // read.
    file_.bytes = bytes;
    file_.size = bytes ? size : 0;
  }

  bool Run() {
    // Goes in before any command, hence even for an empty file; NOSTEMFONTANTIALIAS adds the same
    // id with 0.
    const int16_t one = 1;
    Add(kThemeValueTag, 4, &one, sizeof one);
    char word[kThemeTokenSize];
    while (!AtEnd(&file_)) {
      ReadThemeToken(&file_, word);
      // The word reader passes over blanks and line ends, so an empty word means that the bytes
      // have run out.
      if (!word[0]) {
        SkipLine();
        continue;
      }
      // Declared outside the test below because command may point into it until Command returns.
      char next[kThemeTokenSize];
      const char* command = word;
      // "#" starts a comment, but "#~" hides a command in one: "#~DARKMODE 1" and "#~ DARKMODE 1"
      // both run DARKMODE, while "# DARKMODE 1" is skipped.
      if (word[0] == '#') {
        if (word[1] != '~') {
          SkipLine();
          continue;
        }
        command = word + 2;
        if (!*command) {
          ReadThemeToken(&file_, next);
          command = next;
          if (!*command) continue;
        }
      }
      // Handled here because it changes only the reporting: errors on earlier lines stay silent,
      // and the parse stops at the same places with or without it.
      if (Same(command, "DEBUG")) {
        SkipLine();
        report_ = true;
        continue;
      }
      if (!Command(command)) return false;
    }
    return true;
  }

 private:
  // The array of five takes only four-character literals, so a tag of another length does not
  // compile.
  void Add(const char (&tag)[5], int32_t id, const void* data, size_t size) {
    Add(MakeTag(tag), id, data, size);
  }
  void Add(FourCharTag tag, int32_t id, const void* data, size_t size) {
    AddCollectionItem(collection_, tag, id, static_cast<int32_t>(size), data);
  }
  void Word(char* buffer) { ReadThemeToken(&file_, buffer); }
  // Line ends count as blanks for the word reader, so arguments may run on to the next line. A
  // word that is no number, or the end of the file, gives 0.
  int16_t Number() {
    char w[kThemeTokenSize];
    Word(w);
    return NumberOf(w);
  }
  void SkipLine() { ReadThemeRestOfLine(&file_, nullptr); }
  // Only the exact word "1" switches on; "01" or "yes" stores 0. The item is a single byte, unlike
  // the 16-bit values under the same tag.
  void Switch(int32_t id) {
    char w[kThemeTokenSize];
    Word(w);
    const uint8_t value = std::strcmp(w, "1") == 0 ? 1 : 0;
    Add(kThemeValueTag, id, &value, 1);
  }
  // Stores the terminator too. The line end is consumed here, so the caller must return without
  // another SkipLine.
  void Text(int32_t id) {
    char line[kThemeTokenSize];
    ReadThemeRestOfLine(&file_, line);
    Add("thst", id, line, std::strlen(line) + 1);
  }

  bool Command(const char* c);
  bool Effect();
  bool Display();
  void SystemIcons();

  // The one cursor shared by all reads; each method leaves it where the next one goes on.
  ThemeSetupReader file_;
  const char* theme_;
  ThemeCollection collection_;
  bool report_ = false;
  // Set by EFFECT and kept across other commands, so a DISPLAY need not follow its EFFECT
  // directly.
  int16_t element_ = kNoEffect, state_ = kNoEffect;
  ThemeTextEffect effect_{-1, {}};
};

// There are two ways out. A branch that has read only words falls through to the SkipLine at the
// end, which drops the rest of its line. A branch that has taken the whole line returns at once,
// since another skip would swallow the following line.
bool SetupParser::Command(const char* c) {
  // Shared by all branches and overwritten by each Word, so a word must be looked up before the
  // next one is read.
  char w[kThemeTokenSize];
  if (Same(c, "BACKGROUNDTYPE")) {
    Word(w);
    int16_t value;
    if (Same(w, "STRETCH")) value = 1;
    else if (Same(w, "MOSAIC")) value = 0;
    else STOP_PARSE("Theme : %s, command : BACKGROUNDTYPE\n Error : unknown type %s", theme_, w);
    Add(kThemeValueTag, 0, &value, sizeof value);
  } else if (Same(c, "THEMEGLOBALCOLOR")) {
    Word(w);
    const uint16_t value = static_cast<uint16_t>(Lookup(kGlobalColours, w, 33));
    Add(kThemeValueTag, 1, &value, sizeof value);
  } else if (Same(c, "CHILDMENUDELAY") || Same(c, "NBFLASHESMENU")) {
    const int16_t value = Number();
    Add(kThemeValueTag, Same(c, "CHILDMENUDELAY") ? 3 : 7, &value, sizeof value);
  } else if (Same(c, "NOSTEMFONTANTIALIAS")) {
    const int16_t value = 0;
    Add(kThemeValueTag, 4, &value, sizeof value);
  } else if (Same(c, "DRAWBYHAND")) {
    Switch(kThemeValueDrawByHand);
  } else if (Same(c, "ALLOWUNDERMOUSE")) {
    Switch(6);
  } else if (Same(c, "DARKMODE")) {
    Switch(kThemeValueDarkMode);
  } else if (Same(c, "THEMEBMP") || Same(c, "THEMEPICTURE") || Same(c, "THEMEPICTRETINA")) {
    Text(0);
    return true;
  } else if (Same(c, "BACKGROUNDBMP") || Same(c, "BACKGROUNDPICTURE")) {
    Text(1);
    return true;
  } else if (const int32_t kind = Lookup(kInfoKinds, c, kUnknown); kind != kUnknown) {
    Word(w);
    // Language in the upper part, kind in the low byte: FR and VERSION give 1 * 256 + 3 = 259.
    const int32_t id = ParseThemeLanguageTag(w) * 256 + kind;
    char line[kThemeTokenSize];
    ReadThemeRestOfLine(&file_, line);
    if (kind <= 4) {
      int32_t length = 0;
      char* mac = ConvertWindowsTextToMac(line, static_cast<int32_t>(std::strlen(line)), &length);
      // The converted text comes with a length, so it is copied into a string that supplies the
      // terminator. An empty or failed conversion adds no item.
      if (mac && length > 0) {
        std::string text(mac, static_cast<size_t>(length));
        Add("thst", id, text.c_str(), text.size() + 1);
      }
      ReleaseScratchBuffer(mac);
    } else {
      Add("thst", id, line, std::strlen(line) + 1);
    }
    return true;
  } else if (Same(c, "THEMECOLOR")) {
    Word(w);
    const int32_t id = Lookup(kBrushes, w, 1);
    uint16_t rgb[3];
    for (uint16_t& part : rgb) {
      Word(w);
      part = ComponentOf(w);
    }
    // Three components below 256 are taken as 8-bit and widened, so "128 0 255" becomes 32896, 0,
    // 65535. A single one of 256 or more marks the colour as 16-bit, and all three stay as they
    // are.
    if (rgb[0] < 256 && rgb[1] < 256 && rgb[2] < 256)
      for (uint16_t& part : rgb) part = static_cast<uint16_t>(part * 257);
    Add("rgbb", id, rgb, sizeof rgb);
    return true;  // a further word on the line is the next command
  } else if (Same(c, "MARGIN") || Same(c, "EXTRAMARGIN")) {
    const bool extra = Same(c, "EXTRAMARGIN");
    Word(w);
    const int32_t kind = extra ? Lookup(kExtraMarginKinds, w, kUnknown) : Lookup(kMarginKinds, w, kUnknown);
    if (kind == kUnknown && extra)
      STOP_PARSE("Theme : %s, command : EXTRAMARGIN\n Error : unknown %s", theme_, w);
    if (kind == kUnknown)
      STOP_PARSE("Theme : %s, command : MARGIN\n Error : unknown %s", theme_, w);
    int16_t margins[10] = {0};
    // Separate declarators are evaluated from left to right, which keeps the reads in file order.
    // The item wants another order: "1 2 3 4" is stored as 2, 1, 4, 3. MARGIN stores all ten
    // values, the last six 0; EXTRAMARGIN only the first four.
    const int16_t left = Number(), top = Number(), right = Number(), bottom = Number();
    margins[0] = top, margins[1] = left, margins[2] = bottom, margins[3] = right;
    Add(extra ? "trct" : "twsh", kind, margins, extra ? 8 : sizeof margins);
  } else if (Same(c, "FONT") || Same(c, "JPFONT")) {
    const bool japanese = Same(c, "JPFONT");
    Word(w);
    const int32_t kind = Lookup(kFontKinds, w, kUnknown);
    if (kind == kUnknown)
      STOP_PARSE("Theme : %s, command : FONT\n Error : unknown %s", theme_, w);
    char line[kThemeTokenSize];
    ReadThemeRestOfLine(&file_, line);
    // Stored without a terminator, unlike the 'thst' texts, so a reader has to go by the item's
    // size. JPFONT MENUITEM gets id 101 + 152 = 253.
    Add("font", kind + (japanese ? 152 : 0), line, std::strlen(line));
    return true;
  } else if (Same(c, "EFFECT")) {
    if (!Effect()) return false;
  } else if (Same(c, "DISPLAY")) {
    if (!Display()) return false;
  } else if (Same(c, "WINDOWEFFECT")) {
    Word(w);
    const int32_t id = Lookup(kWindowClasses, w, -1);
    WindowClassEffects e{};
    Word(w);
    e.openEffect = ParseWindowEffectName(w);
    e.openDuration = Number();
    Word(w);
    e.closeEffect = ParseWindowEffectName(w);
    e.closeDuration = Number();
    e.transparency = Number();
    e.fadeLevel = Number();
    Add("ttra", id, &e, sizeof e);
    // One line serves two ids: ALERTWINDOW fills 101 and 102, MODALWINDOW 103 and 104.
    // WINDOWSHADOW does the same.
    if (id == 101 || id == 103) Add("ttra", id + 1, &e, sizeof e);
  } else if (Same(c, "WINDOWSHADOW")) {
    Word(w);
    // MENUBAR is a word for shadows only, so it is kept out of the table that WINDOWEFFECT shares.
    const int32_t id = Same(w, "MENUBAR") ? 1 : Lookup(kWindowClasses, w, -1);
    WindowClassShadow s{};
    for (int16_t& value : s.values) value = Number();
    Word(w);
    ColourOf(w, &s.red, &s.green, &s.blue);
    Add("tsha", id, &s, sizeof s);
    if (id == 101 || id == 103) Add("tsha", id + 1, &s, sizeof s);
  } else if (Same(c, "SETTING")) {
    Word(w);
    const int32_t id = Lookup(kSettings, w, kUnknown);
    // Overwrites the setting's name, which is why its id is looked up first. The value is stored
    // as text.
    Word(w);
    if (id != kUnknown) Add("tstg", id, w, std::strlen(w) + 1);
  } else if (Same(c, "SYSTEMICONS")) {
    SystemIcons();
    return true;
  } else if (Same(c, "KNOBARROWSHAPE")) {
    Word(w);
    // Byte 0 is the shape and byte 1 stays 0; the four numbers follow at offsets 2, 4, 6 and 8,
    // copied by memcpy because a byte array has no 16-bit alignment.
    uint8_t knob[10] = {0};
    knob[0] = Same(w, "CIRCLE") ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
      const int16_t value = Number();
      std::memcpy(knob + 2 + 2 * i, &value, 2);
    }
    Add("tkas", 0, knob, sizeof knob);
  } else if (Same(c, "KNOBARROWCOLOR")) {
    Word(w);
    uint16_t rgb[3];
    ColourOf(w, &rgb[0], &rgb[1], &rgb[2]);
    Add("tkac", 0, rgb, sizeof rgb);
  } else if (Same(c, "KNOBSHADOW")) {
    // A braced list is evaluated from left to right, so the first number in the file comes first
    // in the item.
    const int16_t values[2] = {Number(), Number()};
    Add("tkns", 0, values, sizeof values);
  } else if (report_) {
    // An unknown command does not end the parse; its line is skipped below.
    ShowErrorAlert("Theme : %s\n Error : unknown command %s", theme_, c);
  }
  SkipLine();
  return true;
}

// Adds nothing to the collection itself: an EFFECT with no DISPLAY after it leaves no item.
bool SetupParser::Effect() {
  char elementWord[kThemeTokenSize], stateWord[kThemeTokenSize];
  Word(elementWord);
  const int32_t element = Lookup(kEffectElements, elementWord, kUnknown);
  if (element == kUnknown)
    STOP_PARSE("Theme : %s, command : EFFECT\n Error : unknown %s", theme_, elementWord);
  Word(stateWord);
  const StateRow* row = nullptr;
  for (const StateRow& r : kEffectStates)
    if (Same(stateWord, r.word)) row = &r;
  if (!row)
    STOP_PARSE("Theme : %s, command : EFFECT %s\n Error : unknown %s", theme_,
                                          elementWord, stateWord);
  // The element picks the column: PRESSED is 2 for PUSHBUTTON but 1 for MENUITEM.
  int16_t state = row->other;
  if (element == 1003 || element == 1004) state = row->menu;
  else if (element == 1000) state = Same(elementWord, "TABFRONT") ? row->tabFront : row->tabBack;
  element_ = static_cast<int16_t>(element);
  state_ = state;
  // Clears all the layers, so none of the previous EFFECT remain in the new record.
  effect_ = ThemeTextEffect{0, {}};
  return true;
}

// A DISPLAY line before any EFFECT has no record to join and is ignored.
bool SetupParser::Display() {
  if (element_ == kNoEffect) return true;
  // The record has room for five layers; a sixth DISPLAY ends the parse instead of writing past
  // them.
  if (effect_.count >= 5) {
    if (report_) ShowErrorAlert("Theme : %s, command : DISPLAY\n Error : too many DISPLAY for an EFFECT", theme_);
    return false;
  }
  char w[kThemeTokenSize];
  ThemeTextEffectLayer& layer = effect_.layers[effect_.count++];
  Word(w);
  ColourOf(w, &layer.red, &layer.green, &layer.blue);
  // The file gives horizontal first, while the layer holds vertical first, so the fields are set
  // by name.
  layer.horizontal = Number();
  layer.vertical = Number();
  // The whole record is added again after each layer under the same id, so no closing command is
  // needed. MENUITEM PRESSED has id 1004 * 256 + 1 = 257025.
  Add("ttxe", element_ * 256 + state_, &effect_, sizeof effect_);
  return true;
}

// Words may come in any order and a later one overrides an earlier one. An empty line still adds
// the item, with zoom and overlay on. Icon sources keep their order in the file, and those after
// the sixth are ignored.
void SetupParser::SystemIcons() {
  ThemeSystemIcons icons{};
  icons.zoom = 1;
  icons.overlayAppIcon = 1;
  char line[kThemeTokenSize];
  ReadThemeRestOfLine(&file_, line);
  int sources = 0;
  for (char* p = line; *p;) {
    while (*p && static_cast<uint8_t>(*p) <= 32) ++p;
    char* start = p;
    while (*p && static_cast<uint8_t>(*p) > 32) ++p;
    if (p == start) break;
    // Each word is cut out in place by a terminator. The byte beneath is put back afterwards, as
    // the loop would otherwise take it for the end of the line.
    const char saved = *p;
    *p = 0;
    if (Same(start, "ZOOM")) icons.zoom = 1;
    else if (Same(start, "NO_ZOOM")) icons.zoom = 0;
    else if (Same(start, "SHADOW")) icons.shadow = 1;
    else if (Same(start, "NO_SHADOW")) icons.shadow = 0;
    else if (Same(start, "OVERLAY_APP_ICON")) icons.overlayAppIcon = 1;
    else if (Same(start, "SHADOWED_OVERLAY_APP_ICON")) icons.overlayAppIcon = 1, icons.shadowedOverlay = 1;
    else if (Same(start, "NO_OVERLAY_APP_ICON")) icons.overlayAppIcon = 0;
    else if (const int32_t source = Lookup(kIconSources, start, 0); source && sources < 6)
      icons.sources[sources++] = source;
    *p = saved;
  }
  Add("tstg", 3, &icons, sizeof icons);
}

}  // namespace

void ReadThemeToken(ThemeSetupReader* file, char* buffer) {
  int32_t length = 0;
  while (!AtEnd(file) && file->bytes[file->position] <= 32) ++file->position;
  // A blank that ends a word is consumed, a line end is not. After "#note" at the end of a line,
  // SkipLine thus removes only that line end and not the next line.
  while (!AtEnd(file)) {
    const uint8_t c = file->bytes[file->position];
    if (c <= 32) {
      if (!IsLineEnd(c)) ++file->position;  // a line end that ends a word stays unread
      break;
    }
    ++file->position;
    if (length == kMaxWord) break;  // the byte after the 254th is dropped
    buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = 0;
}

void ReadThemeRestOfLine(ThemeSetupReader* file, char* buffer) {
  // Stops at a line end, unlike the word reader, so an empty value stays empty and does not take
  // its text from the next line.
  while (!AtEnd(file) && file->bytes[file->position] < 33 && !IsLineEnd(file->bytes[file->position]))
    ++file->position;
  int32_t length = 0;
  while (!AtEnd(file)) {
    const uint8_t c = file->bytes[file->position];
    // Only one byte is consumed: after "\r\n" the "\n" remains, and the next ReadThemeToken passes
    // over it as a blank.
    if (IsLineEnd(c)) {
      ++file->position;
      break;
    }
    // A value holds 254 bytes; the excess stays for the word reader. A line
    // that is only skipped goes whole, so the tail of a long comment never
    // runs as commands.
    if (buffer && length == kMaxWord) break;
    ++file->position;
    if (buffer) buffer[length++] = static_cast<char>(c);
  }
  if (buffer) buffer[length] = 0;
}

// A null or unknown word gives 0, the value of NONE.
int32_t ParseWindowEffectName(const char* word) { return Lookup(kWindowEffects, word ? word : "", 0); }

int16_t ParseThemeLanguageTag(const char* word) {
  return static_cast<int16_t>(Lookup(kLanguages, word ? word : "", 0));
}

// Null or empty bytes are no error: the result is true and the collection gets the one item that
// Run adds first.
bool ParseThemeSetupBytes(const uint8_t* bytes, size_t size, const char* themeName, ThemeCollection collection) {
  if (!collection) return false;
  SetupParser parser(bytes, size, themeName, collection);
  return parser.Run();
}

bool ParseThemeSetup(const char* themeName, ThemeCollection collection) {
  // The name is checked before it becomes part of a path.
  if (!collection || !IsPlainThemeName(themeName)) return false;
  const std::string relative = std::string(themeName) + "/Setup.txt";
  // The limit covers the name and "/Setup.txt", not the current folder in front of them.
  if (relative.size() > kMaxThemePathLength) return false;
  FILE* file = OpenOutsideFileForReading((CurrentFolderPath() + relative).c_str());
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error, so the stream is asked which it was, and
  // before fclose, after which it may not be used. On an error nothing has been added yet.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  return ParseThemeSetupBytes(bytes.data(), bytes.size(), themeName, collection);
}
