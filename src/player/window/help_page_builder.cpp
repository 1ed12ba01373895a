/*
 * Turns one combined help file into separate HTML pages with a menu and a header around each.
 * BuildHelpPages reads the file and the template and gives both to MakeHelpPages, which has
 * ReadHelpChunks cut the text into chunks and ParseHelpContents turn the contents chunk into a
 * tree. The entries of the tree refer to one another by index into one vector, -1 meaning none.
 * For a page with an accepted name, Menu and Header are built from the tree, FillTemplate sets
 * them into the template, and the result goes to the write callback. There WritePage stores it
 * beside the combined file.
 */
#include "player/window/help_page_builder.h"

#include <cstdio>
#include <filesystem>

#include "foundation/files/files.h"
#include "foundation/host/error_report.h"

namespace {

constexpr std::string_view kChunkStart = "<!--|";
constexpr std::string_view kChunkEnd = "<!--ENDPAGE-->";
constexpr std::string_view kContentsName = "summary.txt";
constexpr std::string_view kPrintableName = "printable.htm";
constexpr size_t kMaxHeaderField = 254;
constexpr size_t kMaxContentsLine = 253;
constexpr size_t kMaxHeaderText = 255;
constexpr size_t kMaxFooter = 1024;
// Bounds for files that are not ours: the combined file, the template, one
// written page, and the entries of the contents (every page's menu walks them).
constexpr size_t kMaxPrintableBytes = 16u << 20;
constexpr size_t kMaxTemplateBytes = 1u << 20;
constexpr size_t kMaxPageBytes = 32u << 20;
constexpr size_t kMaxEntries = 4096;

// The length of the well-formed UTF-8 sequence of two or more bytes at i, or 0.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte has narrower bounds after four leads: E0 and F0 would otherwise allow
    // overlong forms, ED the surrogates, and F4 values above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (b(i + 1) < low || b(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return length;
}

// '|' stands for '<', a tab for '>', a lone byte 0xA7 for '|'. The byte 0xA7
// inside a UTF-8 character ("ç", "§") is that character's, not an escape.
// Comment markers left in the text are dropped.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t length = Utf8SequenceAt(text, i)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c == '|') out.push_back('<');
    else if (c == '\t') out.push_back('>');
    else if (c == 0xA7) out.push_back('|');
    else out.push_back(static_cast<char>(c));
    // The test is on the output after each single byte, so it also catches markers that escapes
    // produce ("|!--") and ones that a removal joins: in "<!<!----" the inner marker goes, the
    // remaining "<!" meets the last "--", and that goes too.
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, "<!--") == 0) out.resize(out.size() - 4);
    else if (out.size() >= 3 && out.compare(out.size() - 3, 3, "-->") == 0) out.resize(out.size() - 3);
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string Capped(std::string_view s, size_t limit) { return std::string(s.substr(0, limit)); }

// An entry's text: "*" marks it; "(l=file)", "(!)", "(e)" and "(1)".."(9)"
// are options; what is left is the title.
void ParseEntryText(std::string_view text, HelpContentsEntry* entry) {
  // "*Playing files (l=play.htm) (!)" gives marked, the link "play.htm", isNew and the title
  // "Playing files".
  text = Trim(text);
  if (!text.empty() && text.front() == '*') {
    entry->marked = true;
    text.remove_prefix(1);
  }
  std::string title;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '(') {
      const size_t close = text.find(')', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view option = text.substr(i + 1, close - i - 1);
        bool taken = true;
        if (StartsWith(option, "l=")) entry->link = std::string(Trim(option.substr(2)));
        else if (option == "!") entry->isNew = true;
        else if (option == "e") entry->englishOnly = true;
        else if (option.size() == 1 && option[0] >= '1' && option[0] <= '9') entry->number = static_cast<int16_t>(option[0] - '0');
        else taken = false;
        // Unknown text in parentheses, such as "(beta)", and a "(" that is not closed fall through
        // to the title character by character.
        if (taken) {
          i = close + 1;
          continue;
        }
      }
    } else if (StartsWith(text.substr(i), "l=(")) {
      // The link written before its parentheses.
      const size_t close = text.find(')', i + 3);
      if (close != std::string_view::npos) {
        entry->link = std::string(Trim(text.substr(i + 3, close - i - 3)));
        i = close + 1;
        continue;
      }
    }
    title.push_back(text[i++]);
  }
  // Options between words leave doubled blanks.
  std::string tidy;
  for (char c : Trim(title))
    if (c != ' ' || tidy.empty() || tidy.back() != ' ') tidy.push_back(c);
  entry->title = tidy;
}

// Climbs the parent indexes from of to the top level. A parent's index is smaller than its
// child's, so the walk ends; -1 as of answers false.
bool IsAncestorOrSelf(const HelpContents& contents, int entry, int of) {
  for (int e = of; e >= 0; e = contents.entries[static_cast<size_t>(e)].parent)
    if (e == entry) return true;
  return false;
}

std::string Attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The path is relative to the written page: pictures is a sibling of the page's folder.
std::string Image(const char* picture) {
  return std::string("<img border='0' align='texttop' alt='' src='../pictures/") + picture + "'>";
}

// The search resumes behind the match in the old text, so a replacement that holds from again is
// not replaced a second time. from must not be empty: find would keep matching at the same place
// and the loop would not end.
void ReplaceAll(std::string* text, std::string_view from, const std::string& to) {
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text->find(from, at)) != std::string::npos; at = found + from.size()) {
    out.append(*text, at, found - at);
    out += to;
  }
  out.append(*text, at, std::string::npos);
  *text = std::move(out);
}

// Writes first and its later siblings, and goes down only into entries on the way to current,
// current included. The others show as closed, which keeps the menu short, and with current -1 no
// branch is open.
void AppendMenuEntries(const HelpContents& contents, int first, int depth, int current, std::string* menu) {
  for (int e = first; e >= 0; e = contents.entries[static_cast<size_t>(e)].nextSibling) {
    const HelpContentsEntry& entry = contents.entries[static_cast<size_t>(e)];
    const bool open = current >= 0 && IsAncestorOrSelf(contents, e, current);
    for (int level = 1; level < depth; ++level) *menu += Image("indent.gif");
    if (depth > 0) *menu += Image(entry.nextSibling >= 0 ? "indentplus.gif" : "indentend.gif");
    if (entry.firstChild >= 0) *menu += Image(open ? "open.gif" : "closed.gif");
    std::string text = entry.title;
    if (!entry.link.empty()) {
      text = "<a style='font-size:11px;' href='" + Attribute(entry.link) + "'" +
             (EqualsIgnoringCase(entry.link, kPrintableName) ? " target='_blank'" : "") + ">" + text + "</a>";
    } else {
      text = "<span style='font-size:11px;'>" + text + "</span>";
    }
    if (entry.marked) text = "<span style='color:#8b0000; font-weight:bold'>" + text + "</span>";
    if (e == current) text = "<b>" + text + "</b>";
    *menu += text;
    if (entry.isNew) *menu += " (!)";
    if (entry.englishOnly) *menu += " (e)";
    *menu += "<br>\n";
    if (open && entry.firstChild >= 0) AppendMenuEntries(contents, entry.firstChild, depth + 1, current, menu);
  }
}

std::string Menu(const HelpContents& contents, int current) {
  std::string menu;
  // The first entry of the text is the first of the top level.
  AppendMenuEntries(contents, contents.entries.empty() ? -1 : 0, 0, current, &menu);
  menu += "<br><hr><center><span style='font-size:11px; color:#777'>" + contents.comment + "</span></center><hr>";
  // Done on the finished menu, where AppendMenuEntries left the marks as plain text, so a "(!)" or
  // "(e)" in the comment becomes a picture too.
  ReplaceAll(&menu, "(!)", Image("littlenew.gif"));
  ReplaceAll(&menu, "(e)", Image("littlenglish.gif"));
  return menu;
}

// With current -1, for a page the contents do not list, both side cells stay empty but are still
// written, which keeps the title in the middle column.
std::string Header(const HelpContents& contents, int current, const std::string& title) {
  std::string header =
      "<table cellspacing='0' cellpadding='0' border='0' width=608><tr><td width='30%' align='left'>";
  if (current >= 0) {
    const HelpContentsEntry& entry = contents.entries[static_cast<size_t>(current)];
    if (entry.previousLinked >= 0) {
      header += "<a href='" + Attribute(contents.entries[static_cast<size_t>(entry.previousLinked)].link) + "'>" +
                Image("previous.gif") + " " + contents.previousText + "</a>";
    }
  }
  header += "</td><td width='40%' align='center'><span style='font-size:20px; font-weight:bold; color:#777'>" +
            title + "</span></td><td width='30%' align='right'>";
  if (current >= 0) {
    const HelpContentsEntry& entry = contents.entries[static_cast<size_t>(current)];
    if (entry.nextLinked >= 0) {
      const std::string& next = contents.entries[static_cast<size_t>(entry.nextLinked)].link;
      if (!EqualsIgnoringCase(next, kPrintableName))
        header += "<a href='" + Attribute(next) + "'>" + contents.nextText + " " + Image("next.gif") + "</a>";
    }
  }
  header += "</td></tr></table>";
  return header;
}

// One pass over the template, so that a page's own text is never searched
// for keys. False when the page would pass its bound.
bool FillTemplate(const std::string& pageTemplate, const std::string& menu, const std::string& header,
                  const std::string& title, const std::string& content, const std::string& footer,
                  std::string* page) {
  struct Key {
    std::string_view name;
    const std::string* value;
  } const keys[] = {{"$$MENU$$", &menu},
                    {"$$HEADER$$", &header},
                    {"$$TITLE$$", &title},
                    {"$$CONTENT$$", &content},
                    {"$$FOOTER$$", &footer}};
  page->clear();
  for (size_t i = 0; i < pageTemplate.size();) {
    bool replaced = false;
    if (pageTemplate[i] == '$') {
      // No key is the start of another, so their order in the table does not matter.
      for (const Key& key : keys) {
        if (pageTemplate.compare(i, key.name.size(), key.name) == 0) {
          // Tested before each insertion, so a template that repeats $$CONTENT$$ cannot first grow
          // the page far past the bound.
          if (page->size() + key.value->size() > kMaxPageBytes) return false;
          *page += *key.value;
          i += key.name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) page->push_back(pageTemplate[i++]);
  }
  return page->size() <= kMaxPageBytes;
}

// The name as a log line may show it.
std::string Printable(std::string_view name) {
  std::string out;
  // A line break in a name would split the log line, so control characters become "?"; bytes from
  // 0x80 up pass unchanged.
  for (char c : name.substr(0, 80)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
  return out;
}

// Reads at most limit bytes of a regular file; false when it cannot be read
// or is larger.
bool ReadBounded(const char* path, size_t limit, std::string* text) {
  FILE* file = OpenOutsideFileForReading(path);
  if (!file) return false;
  text->clear();
  char block[65000];
  bool ok = true;
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    // Tested before the append, so text does not exceed limit; a file of exactly limit bytes
    // passes.
    if (text->size() + got > limit) {
      ok = false;
      break;
    }
    text->append(block, got);
  }
  // fread gives 0 at the end and on an error alike; only ferror tells a broken-off read from a
  // complete one.
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  return ok;
}

// The page beside its siblings: a temporary file renamed over the name, so a
// link at the name is replaced, never followed. Readable by all, as the rest
// of the installed help.
bool WritePage(const std::string& path, const std::string& html) {
  std::string temp;
  FILE* file = CreateTempStreamBeside(path.c_str(), "wb", &temp);
  if (!file) return false;
  // Flushed before the rename, so a full disk shows up while the old page is still in place.
  bool ok = std::fwrite(html.data(), 1, html.size(), file) == html.size() && std::fflush(file) == 0;
  std::error_code error;
  using std::filesystem::perms;
  // Set on the temporary file before the rename, so the new page does not appear under its name
  // with other rights.
  std::filesystem::permissions(temp, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                               error);
  ok = ok && !error;
  if (ok) ok = ReplaceWithTempFile(temp.c_str(), path.c_str());
  else std::remove(temp.c_str());
  // fclose stands first so that it runs whatever ok says.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

// "<!--|a.htm|Title|Body<!--ENDPAGE-->" gives the name "a.htm", the title "Title" and the text
// "Body". The name is kept raw, as IsHelpPageName judges it later; title and text are unescaped.
std::vector<HelpChunk> ReadHelpChunks(std::string_view file) {
  std::vector<HelpChunk> chunks;
  for (size_t at = file.find(kChunkStart); at != std::string_view::npos; at = file.find(kChunkStart, at)) {
    const size_t start = at + kChunkStart.size();
    const size_t end = file.find(kChunkEnd, start);
    // An unterminated chunk ends the reading; the chunks before it are kept.
    if (end == std::string_view::npos) break;
    at = end + kChunkEnd.size();
    std::string_view raw = file.substr(start, end - start);
    if (StartsWith(raw, "STARTPAGE|")) raw.remove_prefix(10);
    HelpChunk chunk;
    const size_t nameEnd = raw.find('|');
    if (nameEnd == std::string_view::npos) {
      // Keeps 255 bytes, one over the limit, so IsHelpPageName still refuses an overlong name
      // instead of seeing it shortened to an acceptable one.
      chunk.name = std::string(raw.substr(0, kMaxHeaderField + 1));
      chunks.push_back(std::move(chunk));
      continue;
    }
    chunk.name = std::string(raw.substr(0, nameEnd));
    std::string_view rest = raw.substr(nameEnd + 1);
    const size_t titleEnd = rest.find('|');
    // Without a "|" in the first 255 bytes there is no title, and everything after the name is
    // text.
    if (titleEnd != std::string_view::npos && titleEnd <= kMaxHeaderField) {
      chunk.title = Unescape(rest.substr(0, titleEnd));
      rest.remove_prefix(titleEnd + 1);
    }
    chunk.text = Unescape(rest);
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// The lines "+Basics", "Play (l=play.htm)", "-" and "Keys (l=keys.htm)" give entry 0 at the top,
// entry 1 as its child, and entry 2 at the top with previousSibling 0. Entry 2's previousLinked is
// 1, as Basics has no link.
HelpContents ParseHelpContents(std::string_view text) {
  HelpContents contents;
  int level = -1;      // the entry whose children the next lines are
  int rootLast = -1;   // the last entry of the top level
  std::vector<int> lastChild;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = Trim(text.substr(0, newline).substr(0, kMaxContentsLine));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '$') {
      line.remove_prefix(1);
      const struct {
        std::string_view key;
        std::string* value;
        size_t limit;
      } fields[] = {{"title=", &contents.title, kMaxHeaderText},  {"comment=", &contents.comment, kMaxHeaderText},
                    {"prev=", &contents.previousText, kMaxHeaderText}, {"next=", &contents.nextText, kMaxHeaderText},
                    {"footer=", &contents.footer, kMaxFooter}};
      for (const auto& field : fields)
        if (StartsWith(line, field.key)) *field.value = Capped(line.substr(field.key.size()), field.limit);
      if (line.size() >= 2 && line[0] >= '1' && line[0] <= '9' && line[1] == '=')
        contents.numberedFooters[line[0] - '1'] = Capped(line.substr(2), kMaxHeaderText);
      continue;
    }
    if (line == "-") {
      if (level >= 0) level = contents.entries[static_cast<size_t>(level)].parent;
      continue;
    }
    if (contents.entries.size() >= kMaxEntries) continue;
    // The "+" is taken off first, so an entry that both opens a level and is marked is written
    // "+*Title".
    const bool opens = line.front() == '+';
    if (opens) line.remove_prefix(1);
    HelpContentsEntry entry;
    ParseEntryText(line, &entry);
    const int index = static_cast<int>(contents.entries.size());
    entry.parent = level;
    // A reference into lastChild, so it must be read and written before the push_back below, which
    // may move the vector's storage.
    int& previous = level >= 0 ? lastChild[static_cast<size_t>(level)] : rootLast;
    entry.previousSibling = previous;
    if (previous >= 0) contents.entries[static_cast<size_t>(previous)].nextSibling = index;
    else if (level >= 0) contents.entries[static_cast<size_t>(level)].firstChild = index;
    previous = index;
    // A new or English-only entry marks all its ancestors, so the mark shows in the menu even
    // while the branch is closed.
    for (int up = level; up >= 0 && (entry.isNew || entry.englishOnly);
         up = contents.entries[static_cast<size_t>(up)].parent) {
      contents.entries[static_cast<size_t>(up)].isNew |= entry.isNew;
      contents.entries[static_cast<size_t>(up)].englishOnly |= entry.englishOnly;
    }
    contents.entries.push_back(std::move(entry));
    // lastChild runs parallel to entries: both must grow together, since level indexes either.
    lastChild.push_back(-1);
    if (opens) level = index;
  }
  // The text's order is the reading order: every entry comes after its parent.
  int previousLinked = -1;
  for (size_t e = 0; e < contents.entries.size(); ++e) {
    if (contents.entries[e].link.empty()) continue;
    contents.entries[e].previousLinked = previousLinked;
    if (previousLinked >= 0) contents.entries[static_cast<size_t>(previousLinked)].nextLinked = static_cast<int>(e);
    previousLinked = static_cast<int>(e);
  }
  return contents;
}

// Accepted names become file names, so "/" is not allowed and a page cannot land in another
// folder. A leading "." rules out ".." and hidden files, and refusing printable.htm keeps a page
// from replacing a combined file of that name.
bool IsHelpPageName(std::string_view name) {
  if (name.empty() || name.size() > kMaxHeaderField || name.front() == '.' || name.front() == '-') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    if (!plain) return false;
  }
  if (EqualsIgnoringCase(name, kPrintableName)) return false;
  return EndsWithIgnoringCase(name, ".htm") || EndsWithIgnoringCase(name, ".html");
}

HelpPageSet MakeHelpPages(std::string_view printable, const std::string* pageTemplate,
                          const std::function<void(const std::string& name, const std::string& html)>& write) {
  HelpPageSet set;
  const std::vector<HelpChunk> chunks = ReadHelpChunks(printable);
  HelpContents contents;
  // The contents are read in a pass of their own because every menu needs the whole tree, wherever
  // its chunk stands. If several chunks have that name, the last one counts.
  for (const HelpChunk& chunk : chunks)
    if (chunk.name == kContentsName) contents = ParseHelpContents(chunk.text);
  std::string page;
  for (const HelpChunk& chunk : chunks) {
    if (chunk.name == kContentsName) continue;
    if (!IsHelpPageName(chunk.name)) {
      set.refusedNames.push_back(chunk.name);
      continue;
    }
    // Without a template nothing is written, but the refused names are still collected.
    if (!pageTemplate) continue;
    int current = -1;
    // The name must match the link exactly, case included; the first match wins, and no match
    // leaves -1.
    for (size_t e = 0; e < contents.entries.size() && current < 0; ++e)
      if (contents.entries[e].link == chunk.name) current = static_cast<int>(e);
    if (!FillTemplate(*pageTemplate, Menu(contents, current), Header(contents, current, chunk.title), chunk.title,
                      chunk.text, contents.footer, &page)) {
      set.tooLarge.push_back(chunk.name);
      continue;
    }
    write(chunk.name, page);
    ++set.written;
  }
  return set;
}

bool BuildHelpPages(const char* printablePath) {
  // The line goes through "%s" because a page name in it may hold a "%".
  return BuildHelpPages(printablePath, [](const char* line) { WriteLogLine("%s", line); });
}

// False means that the combined file could not be read or its path not resolved. A missing
// template or a page that cannot be written still answers true; page failures go to log.
bool BuildHelpPages(const char* printablePath, const std::function<void(const char* line)>& log) {
  if (!printablePath || !*printablePath) return false;
  std::string printable;
  if (!ReadBounded(printablePath, kMaxPrintableBytes, &printable)) return false;
  std::error_code error;
  // A bare "printable.htm" has no parent folder, hence the absolute path: "/help/en/printable.htm"
  // puts the pages in "/help/en" and looks for "/help/templates/template.htm".
  const std::filesystem::path absolute = std::filesystem::absolute(printablePath, error);
  if (error) return false;
  const std::string folder = absolute.parent_path().string();
  const std::string parent = absolute.parent_path().parent_path().string();
  std::string pageTemplate;
  const bool haveTemplate = ReadBounded((parent + "/templates/template.htm").c_str(), kMaxTemplateBytes, &pageTemplate);
  const HelpPageSet set =
      MakeHelpPages(printable, haveTemplate ? &pageTemplate : nullptr, [&](const std::string& name, const std::string& html) {
        if (!WritePage(folder + "/" + name, html)) log(("Help page '" + name + "' could not be written").c_str());
      });
  // Refused names are raw text from the combined file, hence Printable; a name in the write
  // callback has already passed IsHelpPageName.
  for (const std::string& name : set.refusedNames)
    log(("Help page '" + Printable(name) + "' skipped: not a plain .htm or .html name in its folder").c_str());
  for (const std::string& name : set.tooLarge)
    log(("Help page '" + Printable(name) + "' skipped: larger than a page may be").c_str());
  return true;
}
