/*
 * Expands the "$" fields of free texts and formats dates and times in the interface language.
 * GatherTextFieldSources first collects the values that an item's fields may need;
 * ExpandTextFieldCodes then reads the text once from left to right, writing values to the result
 * and frame requests to a separate record. Date fields pass through FormatDateField, which splits
 * off an optional format, to FormatDateCodes, which builds the text. The current-date functions
 * take the same path with the clock's present value.
 */
#include "text/strings/text_fields.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/resources/language.h"
#include "foundation/text/string_source.h"
#include "foundation/time/time_services.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_host.h"

namespace {

struct NameLists {
  int16_t days;
  int16_t months;
};

// Picks the string lists that hold the day and month names. A language without a case of its own
// gets lists 130 and 129, and FormatDateCodes likewise falls back to its default layout.
NameLists ListsOfLanguage(int16_t language) {
  switch (language) {
    case 0: return {132, 131};
    case 2: return {140, 139};
    case 3: return {134, 133};
    case 4: return {136, 135};
    case 5: return {144, 143};
    case 6: return {142, 141};
    case 7: return {138, 137};
    default: return {130, 129};
  }
}

// Every occurrence, from the left; the replacement is not scanned again.
void ReplaceAll(std::string* text, const char* token, const std::string& with) {
  const size_t n = std::strlen(token);
  // The search resumes behind the inserted text; a replacement that held the token itself would
  // otherwise keep the loop running for ever.
  for (size_t at = text->find(token); at != std::string::npos; at = text->find(token, at + with.size()))
    text->replace(at, n, with);
}

// A name cut to three bytes and a '.', when it has four bytes or more.
std::string ShortName(const std::string& name) { return name.size() >= 4 ? name.substr(0, 3) + "." : name; }

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts the result to 511 bytes and the NUL. The format attribute on the declaration lets
// the compiler check the arguments against the format.
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

uint32_t Now() {
  uint32_t seconds = 0;
  GetDateTime(&seconds);
  return seconds;
}

}  // namespace

std::string FormatDateCodes(uint32_t seconds, const char* format, bool withTime) {
  DateTimeRec d{};
  SecondsToDate(seconds, &d);
  const int16_t language = GetInterfaceLanguage();
  const NameLists lists = ListsOfLanguage(language);
  const std::string day = GetSourceString(lists.days, d.dayOfWeek);
  const std::string month = GetSourceString(lists.months, d.month);
  std::string out;
  // A format decides the whole result, so withTime matters only for the default layouts below. The
  // codes are case-sensitive here: "$M" is the minute and "$m" the month.
  if (format && format[0]) {
    out = format;
    ReplaceAll(&out, "$A", day);
    ReplaceAll(&out, "$a", ShortName(day));
    ReplaceAll(&out, "$e", std::to_string(d.day));
    ReplaceAll(&out, "$B", month);
    ReplaceAll(&out, "$b", ShortName(month));
    ReplaceAll(&out, "$m", std::to_string(d.month));
    ReplaceAll(&out, "$H", std::to_string(d.hour));
    ReplaceAll(&out, "$M", std::to_string(d.minute));
    ReplaceAll(&out, "$S", std::to_string(d.second));
    ReplaceAll(&out, "$Y", std::to_string(d.year));
    ReplaceAll(&out, "$y", std::to_string(d.year % 100));
  } else {
    switch (language) {
      case 0: case 2: case 3: case 6: case 7:
        out = Printf("%s %d %s %d", day.c_str(), d.day, month.c_str(), d.year);
        break;
      case 4:
        out = Printf("%s %d de %s de %d", day.c_str(), d.day, month.c_str(), d.year);
        break;
      // This layout puts the year first and sets a mark from the string lists directly behind the
      // year and the day numbers.
      case 5: {
        const std::string yearMark = GetSourceString(9999, 1);
        const std::string dayMark = GetSourceString(9998, 1);
        out = Printf("%d%s %s %d%s %s", d.year, yearMark.c_str(), month.c_str(), d.day, dayMark.c_str(), day.c_str());
        break;
      }
      default:
        out = Printf("%s, %s %d, %d", day.c_str(), month.c_str(), d.day, d.year);
        break;
    }
    if (withTime) out += Printf(" %2d:%02d:%02d", d.hour, d.minute, d.second);
  }
  if (out.size() > kDateFieldSize - 1) out.resize(kDateFieldSize - 1);
  return out;
}

// The format is read from behind the '[' up to the ']' or 255 bytes. For "D[$Y]" the format is
// "$Y" and the result is 4, the offset of the ']'; the caller uses it to step over the format.
size_t FormatDateField(const char* field, uint32_t seconds, std::string* out) {
  if (!field || !out) return 0;
  std::string format;
  size_t consumed = 0;
  if (field[0] && field[1] == '[') {
    size_t i = 2;
    while (field[i] && field[i] != ']' && format.size() < kDateFieldSize - 1) format += field[i++];
    if (field[i] == ']') consumed = i;
  }
  *out = FormatDateCodes(seconds, format.c_str(), false);
  return consumed;
}

size_t FormatCurrentDateField(const char* field, std::string* out) { return FormatDateField(field, Now(), out); }

std::string FormatCurrentDate(const char* format) { return FormatDateCodes(Now(), format, false); }

std::string FormatCurrentTime() {
  DateTimeRec d{};
  SecondsToDate(Now(), &d);
  // The hour is padded with a blank and the rest with zeros, as in " 9:05:07".
  return Printf("%2d:%02d:%02d", d.hour, d.minute, d.second);
}

// Each case leaves i on the last character it used, because the loop's own ++i then moves to the
// next one. A '$' at the very end of the text has no code and is copied. With no frame given, the
// requests go to a local one, so the cases need no null check.
std::string ExpandTextFieldCodes(const char* text, size_t length, const TextFieldSources& sources,
                                 TextFieldFrame* frame) {
  TextFieldFrame unused;
  if (!frame) frame = &unused;
  std::string out;
  out.reserve(length + 64);
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != '$' || i + 1 >= length) {
      out += c;
      continue;
    }
    const char raw = text[i + 1];
    // Codes match in either case, so "$d" works like "$D" and a frame kind is always stored as a
    // capital.
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    // A date field reads its optional format from the text itself, which
    // must end at `length`.
    const std::string rest(text + i + 1, length - i - 1);
    std::string date;
    switch (code) {
      case '$': out += '$'; ++i; break;
      case '(':
        // The "$(" stays in the result, because the text is later drawn as markup; the flag tells
        // the caller so.
        out += "$(";
        frame->markup = true;
        ++i;
        break;
      case '!':
        // The letter after "$!" is handed on in its own case as the mark's style. Without a label
        // source the field vanishes; without a letter, the '$' is kept and the '!' follows as
        // plain text.
        if (i + 2 < length && std::isalpha(static_cast<unsigned char>(text[i + 2]))) {
          if (sources.rehearsalLabel)
            out += sources.rehearsalLabel(sources.rehearsalContext, text[i + 2], sources.itemStart + 20160);
          i += 2;
        } else {
          out += c;
        }
        break;
      case 'A': case 'U': case 'D': {
        const uint32_t seconds = code == 'A' ? sources.created : code == 'U' ? sources.modified : sources.now;
        const size_t used = FormatDateField(rest.c_str(), seconds, &date);
        // The created and modified dates need a document, the present date does not. The field is
        // stepped over either way: "$D[$Y]" at 0 gives used 4 and moves i to 5, the ']'.
        if (code == 'D' || sources.hasDocument) out += date;
        i += 1 + used;
        break;
      }
      case 'H': {
        DateTimeRec d{};
        SecondsToDate(sources.now, &d);
        out += Printf("%2d:%02d:%02d", d.hour, d.minute, d.second);
        ++i;
        break;
      }
      case 'B':
        if (sources.displayedMeasureNumber >= 1) out += std::to_string(sources.displayedMeasureNumber);
        ++i;
        break;
      case 'F': if (sources.hasDocument && sources.fileName) out += sources.fileName; ++i; break;
      case 'T': if (sources.hasDocument && sources.title) out += sources.title; ++i; break;
      case 'V': if (sources.hasDocument && sources.viewName) out += sources.viewName; ++i; break;
      case 'M': {
        // Minutes are not carried into hours: 3725000 milliseconds give "62:05".
        const int64_t s = sources.playedMilliseconds / 1000;
        out += Printf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
        ++i;
        break;
      }
      case 'N': out += std::to_string(sources.pageCount - sources.pageNumberOffset); ++i; break;
      // A frame code adds no text. A later one replaces the kind, but filled stays set once a '~'
      // has followed any of them.
      case 'S': case 'O': case 'X':
        frame->kind = code;
        ++i;
        if (i + 1 < length && text[i + 1] == '~') {
          frame->filled = true;
          ++i;
        }
        break;
      default:
        out += c;  // an unknown code stays as text; its character follows as plain text
        break;
    }
  }
  return out;
}

void GatherTextFieldSources(DocumentRecord* document, StaffHandle staff, const TextItem* item,
                            TextFieldSources* out) {
  if (!out) return;
  *out = TextFieldSources{};
  out->hasDocument = document != nullptr;
  out->now = Now();
  out->itemStart = item ? item->start : 0;
  ScoreHandle score = staff ? (*staff)->score : nullptr;
  if (score && item) {
    // The score is brought up to date before its measure table is fetched and read.
    RefreshDirtyScore(score, kDirtyAll);
    MeasureTableHandle table = GetCurrentMeasureTable(score);
    const int32_t count = table ? RecordCount(table) : 0;
    // Walks back from the item's measure to the nearest one with a displayed number. If measures 7
    // and 6 hold 0 and measure 5 holds 12, an item in measure 7 gets 12. If none has a number, the
    // field stays 0 and "$B" inserts nothing.
    for (int32_t m = TextMeasureAtTick(score, item->start); m >= 0; --m)
      if (m < count && (*table)[m].displayedNumber != 0) {
        out->displayedMeasureNumber = (*table)[m].displayedNumber;
        break;
      }
  }
  // The host runs last, so it can add to or replace what was set above. Without this procedure,
  // the document's names and dates keep their empty defaults.
  if (auto fill = TextHost().FillTextFieldSources) fill(document, out);
}
