/*
 * Sets up a document's default page settings, header and footer blocks and text styles, and draws
 * headers and footers from texts with $ fields. Drawing runs one way: DrawHeaderFooter chooses the
 * sides and rules, DrawHeaderFooterText styles and places each of the three texts, and
 * ExpandHeaderFooterText replaces the fields with values from the document, the clock, the text
 * host and the caller's page numbers. The lyrics field goes further and walks the score's staves,
 * changing the score's view mode while it does so. The defaults are kept in static records between
 * calls, and drawing works on the current port, so font and resolution changes here reach beyond a
 * single call.
 */
#include "engraving/layout/page_settings.h"
#include "engraving/drawing/styled_text_rect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engraving/drawing/mirror.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "score/score_record.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "text/lyrics/lyrics_import.h"
#include "text/strings/styled_string.h"
#include "text/strings/text_edit_record.h"
#include "text/strings/text_fields.h"
#include "text/text_host.h"
#include "text/measuring_port.h"

namespace {

TextStyle MakeStyle(int16_t font, int16_t size, uint8_t face) {
  TextStyle s{};
  s.tsFont = font;
  s.tsSize = size;
  s.tsFace = face;
  return s;
}

int16_t TimesFont() {
  int16_t number = 0;
  GetFNum("Times", &number);
  return number;
}

// Cuts the text to capacity - 1 bytes and ends it with a NUL. The text must not overlap out, which
// is why SubstituteUserName works on a string of its own first.
void CopyText(char* out, size_t capacity, const char* text) {
  std::snprintf(out, capacity, "%s", text);
}

// The stored texts are plain here; a styled string's text ends at its first NUL.
std::string PlainOf(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

// The font number of "Times" is looked up once per record: a document's
// five page settings need it fifteen times, and a play list of ABC tunes
// imports a document per tune.
void InitHeaderFooterBlockIn(HeaderFooterBlock* block, bool withTexts, int16_t times) {
  // Whatever is not set below stays zero or empty, so earlier contents of the block are lost and
  // custom styles must be set after this call.
  std::memset(block, 0, sizeof *block);
  block->styles[0] = MakeStyle(times, 10, 3);
  block->styles[1] = MakeStyle(times, 12, 0);
  block->styles[2] = MakeStyle(times, 10, 3);
  block->leftDistance = block->rightDistance = block->verticalDistance = 60;
  if (withTexts) {
    block->used = 1;
    // The name mark is taken out at once by the next call, while $Y stays in the stored text and
    // becomes the document's creation year each time the text is expanded.
    CopyText(block->texts[1], sizeof block->texts[1], "\xC2\xA9 $Y <name>");
    SubstituteUserName(block->texts[1], sizeof block->texts[1]);
    CopyText(block->texts[2], sizeof block->texts[2], "$Q");
    block->swapOnEvenPages = 1;
  } else {
    block->notOnFirstPage = 1;
  }
}

void InitPageSettingsIn(PageSettingsRecord* record, int32_t kind, int16_t times) {
  std::memset(record, 0, sizeof *record);
  record->kind = kind;
  record->scale = kind == 2 ? 1.0f : 0.7f;
  // Only the left margin gets a value; top, right and bottom keep the 0 of the memset
  // (PageMarginsOf shows the order).
  record->margins[0] = 100;
  record->firstSystemIndent = 100;
  InitHeaderFooterBlockIn(&record->footer, true, times);
  // These replace the styles InitHeaderFooterBlockIn has just set, so they have to follow it.
  record->footer.styles[0] = MakeStyle(times, 10, 2);
  record->footer.styles[1] = MakeStyle(times, 12, 1);
  record->footer.styles[2] = MakeStyle(times, 10, 2);
  InitHeaderFooterBlockIn(&record->header, false, times);
  record->firstMeasure = 1;
  record->lastMeasure = 9999;
  record->textsOnFirstPage = 1;
  record->keepSystemsWhole = 1;
  record->justifySystems = 1;
  record->multiRestMinimum = 2;
  record->relayoutEachSystem = 1;
  record->spreadSystems = 1;
}

}  // namespace

void InitHeaderFooterBlock(HeaderFooterBlock* block, bool withTexts) {
  InitHeaderFooterBlockIn(block, withTexts, TimesFont());
}

void InitPageSettings(PageSettingsRecord* record, int32_t kind) { InitPageSettingsIn(record, kind, TimesFont()); }

void InitDocumentPageSettings(DocumentRecord* document) {
  static const int32_t kKinds[5] = {0, 1, 2, 3, 5};
  // The five records depend on Times' number alone: they are built once per
  // number and copied, as a play list of ABC tunes makes a document per tune.
  static PageSettingsRecord built[5];
  // The cache has no lock, so two threads must not call this at the same time. A changed Times
  // number rebuilds all five records.
  static int32_t builtTimes = -1;
  const int16_t times = TimesFont();
  if (builtTimes != times) {
    // The index is not the kind: the last record, at index 4, has kind 5.
    for (int i = 0; i < 5; ++i) InitPageSettingsIn(&built[i], kKinds[i], times);
    builtTimes = times;
  }
  std::copy(std::begin(built), std::end(built), document->pageSettings);
  // The rows are the title, composer and remarks, in the order $T, $C and $R read them. Only style
  // and placement are set here; the texts themselves are left as they are.
  const struct {
    int16_t size;
    uint8_t justification;
    int16_t dy;
  } kTexts[3] = {{24, 1, 80}, {16, 255, 180}, {16, 0, 180}};
  for (int i = 0; i < 3; ++i) {
    DocumentTextBlock& t = document->texts[i];
    t.style = MakeStyle(20, kTexts[i].size, 0);
    t.flag = kTexts[i].justification;
    t.values[0] = 0;
    t.values[1] = static_cast<uint16_t>(kTexts[i].dy);
    t.values[2] = 0;
    t.values[3] = static_cast<uint16_t>(kTexts[i].dy);
  }
  // Must follow the copy above, since it reads the new record: kind 0 gives 0.7.
  document->currentPageScale = document->pageSettings[0].scale;
}

PageMargins PageMarginsOf(const PageSettingsRecord* settings) {
  PageMargins m{};
  m.left = settings->margins[0];
  m.top = settings->margins[1];
  m.right = settings->margins[2];
  m.bottom = settings->margins[3];
  m.pageScale = settings->scale;
  m.mirroredMargins = settings->mirroredMargins;
  return m;
}

// Takes every "<name>" out and puts nothing in its place. The text must end in a NUL, as strstr
// reads it before the capacity is applied. The result can only get shorter, so it fits where it
// came from.
void SubstituteUserName(char* text, size_t capacity) {
  if (!text || !std::strstr(text, "<name")) return;
  std::string s(text, strnlen(text, capacity));
  // The search starts from the front each time, so a mark formed by a removal goes too:
  // "<na<name>me>" becomes "<name>" and then an empty text.
  for (size_t at; (at = s.find("<name>")) != std::string::npos;) s.erase(at, 6);
  CopyText(text, capacity, s.c_str());
}

namespace {

// The output with its byte limit. Add cuts a text at the limit, whereas Fits lets a caller leave
// out a text that would not go in whole.
struct Expansion {
  std::string out;
  size_t max;  // bytes the output may hold
  bool Fits(size_t n) const { return out.size() + n <= max; }
  void Add(const std::string& s) {
    for (char c : s) {
      if (out.size() >= max) return;
      out.push_back(c);
    }
  }
};

std::string Number(int64_t n) { return std::to_string(n); }

// The most times the play order passes one measure: the number of verses
// a staff can sing (1 without a play order).
int32_t MostPlayings(ScoreHandle score) {
  PlayOrderItem** order = (*score)->playOrder;
  // The smaller of the stored count and the handle's real size, so that a count that is too large
  // does not read past the items.
  const int32_t n = order ? std::min<int32_t>((*score)->playOrderCount, RecordCount(order)) : 0;
  std::vector<int32_t> counts(static_cast<size_t>(std::max<int32_t>((*score)->targetMeasureCount, 0)), 0);
  int32_t most = 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t m = (*order)[i].measure;
    // Items that point outside the score's measures are skipped. A play order of measures 0, 1, 0,
    // 1, 2 counts 2, 2 and 1, which gives 2.
    if (m >= 0 && m < static_cast<int32_t>(counts.size())) most = std::max(most, ++counts[static_cast<size_t>(m)]);
  }
  return most;
}

// The lyrics of the staves that print theirs (or of the staff so named) as
// plain text, a staff's after the other's: every verse in play order, or
// verses first..last (from 1: the measures' first playing, second, ...).
std::string PrintedLyricsText(ScoreHandle score, const char* staffName, bool allVerses, int32_t first,
                              int32_t last) {
  std::string out;
  if (!score || !*score) return out;
  // The band records read the scrolling view's table, whatever view is shown.
  const int32_t mode = (*score)->scoreViewMode;
  (*score)->scoreViewMode = 0;
  // Verse 0 asks for every verse in play order, so allVerses makes a single pass with v = 0.
  // Otherwise the range is cut to what is sung: verses 1-3 without a play order leave verse 1
  // alone. The view mode changed above is put back only at the end, so an early return from here
  // on would leave the score in the wrong view.
  const int32_t verses = allVerses ? 0 : std::min(last, MostPlayings(score));
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || !(*staff)->textBands.lyricsBandOn || (*staff)->hiddenInLayout) continue;
    if (staffName) {
      const char* plain = GetStyledStringText((*staff)->name);
      if (!plain || std::strcmp(plain, staffName) != 0) continue;
    }
    // Starting from 1 keeps a typed verse 0 from being taken as "every verse"; $L,0 therefore
    // gives nothing.
    for (int32_t v = allVerses ? 0 : std::max(first, 1); v <= verses; ++v) {
      StyledTextRecord* record = BuildBandTextRecord(staff, 1, false, false, nullptr, v, 0, 0);
      // A missing record ends this staff's verses only; the next staff is still tried.
      if (!record) break;
      if (!record->text.empty()) {
        if (!out.empty()) out.push_back('\r');
        out += record->text;
      }
      // Each record built in this loop is released here, also when its text was empty.
      DisposeStyledTERecord(record);
    }
  }
  (*score)->scoreViewMode = mode;
  return out;
}

uint32_t Now() {
  uint32_t seconds = 0;
  GetDateTime(&seconds);
  return seconds;
}

}  // namespace

// Page numbers print as the page less firstNumberedPage: page 5 with firstNumberedPage 2 prints 3,
// and $P, $Q and $VP print nothing on pages before firstNumberedPage. Without a document,
// placeholders or the current time stand in for its values.
std::string ExpandHeaderFooterText(DocumentRecord* document, const char* text, int32_t firstNumberedPage,
                                   int32_t pageNumber, int32_t lastPage, int32_t pageValue, int32_t pageCountValue,
                                   int32_t maxLength) {
  if (!text || !*text || maxLength < 1) return {};
  TextFieldSources sources;
  if (document && TextHost().FillTextFieldSources) TextHost().FillTextFieldSources(document, &sources);
  // One byte of maxLength is kept for a closing NUL, so 512 allows 511 bytes of text.
  Expansion e{{}, static_cast<size_t>(maxLength - 1)};
  const size_t n = std::strlen(text);
  // Each branch leaves i on the last character it used up, and the loop's ++i steps past it. A new
  // field must keep to this, or characters are repeated or lost.
  for (size_t i = 0; i < n && e.out.size() < e.max; ++i) {
    const char c = text[i];
    if (c != '$') {
      e.out.push_back(c);
      continue;
    }
    if (i + 1 >= n) break;  // a '$' that ends the text is dropped
    const char next = text[i + 1];
    if (next == '$') {
      e.out.push_back('$');
      ++i;
      continue;
    }
    const char letter = static_cast<char>(next >= 'a' && next <= 'z' ? next - 32 : next);
    if (letter < 'A' || letter > 'Y') {
      // The braces make a string of these two characters; with parentheses it would be a count and
      // a fill character.
      e.Add(std::string{'$', next});
      ++i;
      continue;
    }
    ++i;
    std::string field;
    // Worked out again for each field, because an earlier $O may have moved pageNumber.
    const bool below = pageNumber < firstNumberedPage;
    switch (letter) {
      case 'A':
      case 'U':
      case 'D': {
        const uint32_t when = letter == 'D' || !document ? Now()
                              : letter == 'A'            ? document->creationTime
                                                         : document->modificationTime;
        // i is on the field's letter, and the result counts the characters used after it.
        i += FormatDateField(text + i, when, &field);
        break;
      }
      case 'H': {
        DateTimeRec d{};
        SecondsToDate(Now(), &d);
        char b[32];
        std::snprintf(b, sizeof b, "%2d:%02d:%02d", d.hour, d.minute, d.second);
        field = b;
        break;
      }
      case 'Y': {
        DateTimeRec d{};
        SecondsToDate(document ? document->creationTime : Now(), &d);
        field = Number(d.year);
        break;
      }
      case 'T':
      case 'C':
      case 'R': {
        const int which = letter == 'T' ? 0 : letter == 'C' ? 1 : 2;
        static const char* kPlaceholders[3] = {"[Title]", "[Composer]", "[Remarks]"};
        const std::string s = document ? PlainOf(document->texts[which].text, sizeof document->texts[which].text)
                                       : kPlaceholders[which];
        // A document text that does not fit whole is left out, whereas other fields are cut at the
        // limit by Add.
        if (e.Fits(s.size())) field = s;
        break;
      }
      case 'F':
        field = !document ? "[File name]" : sources.fileName ? sources.fileName : "";
        break;
      case 'M': {
        // Minutes are not carried into hours: 3725000 ms prints as 62:05.
        const int64_t seconds = sources.playedMilliseconds / 1000;
        char b[48];
        std::snprintf(b, sizeof b, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
        field = b;
        break;
      }
      case 'P':
        if (!below) field = Number(pageNumber - firstNumberedPage);
        break;
      case 'Q':
        // Leaves the number out when the numbering comes to less than two pages: with
        // firstNumberedPage 0, a lastPage of 1 prints nothing and 2 prints numbers.
        if (!below && lastPage - firstNumberedPage >= 2) field = Number(pageNumber - firstNumberedPage);
        break;
      case 'N':
        field = Number(lastPage - firstNumberedPage);
        break;
      // Prints nothing itself but shifts pageNumber and lastPage for the fields after it in this
      // text: "$O2$P" on page 5 with firstNumberedPage 0 prints 7. The parameters are copies, so
      // the caller's numbers stay as they were.
      case 'O': {
        char* end = nullptr;
        const long offset = std::strtol(text + i + 1, &end, 10);
        if (end && end != text + i + 1) {
          pageNumber += static_cast<int32_t>(offset);
          lastPage += static_cast<int32_t>(offset);
          i = static_cast<size_t>(end - text) - 1;
        }
        break;
      }
      case 'V': {
        const char v = i + 1 < n ? text[i + 1] : 0;
        if (v == 'P' || v == 'p') {
          ++i;
          if (!below) field = Number(pageValue - firstNumberedPage);
        } else if (v == 'N' || v == 'n') {
          ++i;
          field = Number(pageCountValue - firstNumberedPage);
        } else {
          field = !document ? "Piano" : sources.viewName ? sources.viewName : "";
        }
        break;
      }
      case 'L': {
        // $L, $L"staff", $L"staff",2 or $L"staff",1-3 (and $L,2 for every staff).
        size_t j = i + 1;
        std::string staffName;
        bool named = false;
        // Without a closing quote no name is read, and the quote is copied as ordinary text.
        if (j < n && text[j] == '"')
          if (const char* close = std::strchr(text + j + 1, '"')) {
            staffName.assign(text + j + 1, close);
            named = true;
            j = static_cast<size_t>(close - text) + 1;
          }
        // These bounds stay when no number follows the comma: verses 1 up to the most playings are
        // printed, and the comma itself is copied as text.
        int32_t first = 0, last = 9999;
        const bool allVerses = !(j < n && text[j] == ',');
        if (!allVerses) {
          char* end = nullptr;
          const long a = std::strtol(text + j + 1, &end, 10);
          if (end != text + j + 1) {
            // Clamped while still a long, so a huge typed number cannot wrap in the cast. A single
            // number is both ends of the range until a "-" with a second number follows.
            first = last = static_cast<int32_t>(std::clamp(a, 0L, 9999L));
            j = static_cast<size_t>(end - text);
            if (j < n && text[j] == '-') {
              const long b = std::strtol(text + j + 1, &end, 10);
              if (end != text + j + 1) {
                last = static_cast<int32_t>(std::clamp(b, 0L, 9999L));
                j = static_cast<size_t>(end - text);
              }
            }
          }
        }
        // Back to the last character used up; with nothing after $L this leaves i on the L.
        i = j - 1;
        if (document)
          field = PrintedLyricsText(document->currentScore, named ? staffName.c_str() : nullptr, allVerses, first, last);
        break;
      }
      // These two fields print nothing, and their letters are dropped.
      case 'B':
      case 'W':
        break;
      default:  // E G I J K S X: copied as typed
        field = std::string{'$', next};
        break;
    }
    e.Add(field);
  }
  return e.out;
}

// The height of the tallest of the three styles' fonts, whatever the texts hold; the rules are not
// counted.
int16_t HeaderFooterBlockHeight(const HeaderFooterBlock* block) {
  // Its fonts' heights, with or without a port of the caller's.
  ScopedMeasuringPort measuring;
  const int16_t saved = GetResolution();
  // Measured at 72 dpi so the height does not depend on the current resolution, which is shared
  // and has to be restored before returning.
  SetResolution(72);
  float best = 0;
  for (const TextStyle& s : block->styles) {
    TextStyleRecord r{s.tsFont, s.tsFace, s.tsSize, s.tsColor};
    ApplyTextStyleRecord(nullptr, &r);
    FontInfoF info{};
    GetFontInfo(&info);
    best = std::max(best, info.ascent + info.descent);
  }
  SetResolution(saved);
  // Rounds to the nearest whole number: 13.4 gives 13 and 13.5 gives 14.
  return static_cast<int16_t>(best + 0.5f);
}

void DrawHeaderFooterText(DocumentRecord* document, const HeaderFooterBlock* /*block*/, const char* text,
                          const TextStyle* style, int32_t justification, int32_t firstNumberedPage,
                          int32_t pageNumber, int32_t lastPage, int32_t pageValue, int32_t pageCountValue,
                          const Rect* rect, int16_t* maxHeight) {
  const std::string s =
      ExpandHeaderFooterText(document, text, firstNumberedPage, pageNumber, lastPage, pageValue, pageCountValue, 512);
  if (!s.empty()) {
    TextStyleRecord r{style->tsFont, style->tsFace, style->tsSize, style->tsColor};
    ApplyTextStyleRecord(nullptr, &r);
    FontInfoF info{};
    GetFontInfo(&info);
    // Measured after the style is applied, since the width depends on the current font.
    const float width = MeasureUTF8TextWidth(s.c_str(), 0, static_cast<int32_t>(s.size()));
    float x = rect->left;
    // Between 100 and 500, a text 100 wide starts at (600 - 100) / 2 = 250. A justification other
    // than 1 or -1 keeps the left edge.
    if (justification == 1) x = (rect->left + rect->right - width) / 2;
    else if (justification == -1) x = rect->right - width;
    // Text is drawn from its baseline, so the ascent is added to bring its top to the rectangle's
    // top.
    MirrorMoveToF(x, rect->top + info.ascent);
    MirrorDrawString(s.c_str());
    // Only ever raises the caller's value, so one variable can gather the tallest of several
    // texts; the caller has to start it at 0.
    if (maxHeight)
      *maxHeight = std::max<int16_t>(
          *maxHeight, MeasureStyledTextHeight(s.c_str(), static_cast<int32_t>(s.size()), 32000, style, 0));
  }
  // Done for an empty text too, so each call ends with the same colour and face; the font and size
  // stay as last set.
  ForeColor(33);
  TextFace(0);
}

void DrawHeaderFooter(DocumentRecord* document, const HeaderFooterBlock* block, int32_t firstNumberedPage,
                      int32_t pageNumber, int32_t lastPage, int32_t pageValue, int32_t pageCountValue,
                      const Rect* rect) {
  if (!block || !rect) return;
  // Tested before the page number is raised to 1 below, so a pageNumber under 1 still draws a
  // block that is kept off the first page.
  if (pageNumber == 1 && block->notOnFirstPage) return;
  Rect r = *rect;
  r.bottom = 32000;
  if (pageNumber < 1) pageNumber = 1;
  const bool swap = block->swapOnEvenPages && pageNumber % 2 == 0;
  // On even pages the outer texts change sides and the middle one stays: a page number in the
  // third text is at the right on page 3 and at the left on page 4. Each text keeps its own style.
  const int32_t justify[3] = {swap ? -1 : 0, 1, swap ? 0 : -1};
  int16_t tallest = 0;
  for (int i = 0; i < 3; ++i)
    DrawHeaderFooterText(document, block, block->texts[i], &block->styles[i], justify[i], firstNumberedPage,
                         pageNumber, lastPage, pageValue, pageCountValue, &r, block->ruleBelow ? &tallest : nullptr);
  if (block->ruleAbove) {
    const int16_t y = static_cast<int16_t>(r.top - ScaleToResolution(2));
    MirrorMoveTo(r.left, y);
    MirrorLineTo(r.right, y);
  }
  if (block->ruleBelow) {
    // The texts have to be drawn first, since tallest comes from them; with three empty texts it
    // is 0 and the rule lies just under the top.
    const int16_t y = static_cast<int16_t>(r.top + ScaleToResolution(tallest + 1));
    MirrorMoveTo(r.left, y);
    MirrorLineTo(r.right, y);
  }
}
