// The help page builder: one combined "printable.htm" holding every page in
// escaped chunks "<!--|name|title|text<!--ENDPAGE-->", split into pages
// filled into the shared template, linked by a table of contents (the chunk
// "summary.txt") and by previous and next links in reading order.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct HelpChunk {
  std::string name;
  std::string title;
  std::string text;  // unescaped
};

struct HelpContentsEntry {
  std::string title;
  std::string link;  // the page's file name; empty for a heading
  bool marked = false;
  bool isNew = false;        // set on the entry and its ancestors
  bool englishOnly = false;  // likewise
  int16_t number = 0;        // 1..9, 0 for none
  int parent = -1;
  int firstChild = -1;
  int previousSibling = -1;
  int nextSibling = -1;
  int previousLinked = -1;  // the reading order of the entries with links
  int nextLinked = -1;
};

struct HelpContents {
  std::string title;
  std::string comment;
  std::string previousText;
  std::string nextText;
  std::string footer;
  std::string numberedFooters[9];
  std::vector<HelpContentsEntry> entries;  // in the order of the text
};

// The chunks of a combined file, in order; a chunk without its end marker
// ends the reading.
std::vector<HelpChunk> ReadHelpChunks(std::string_view file);
// The contents syntax of "summary.txt".
HelpContents ParseHelpContents(std::string_view text);
// A plain base name ending ".htm" or ".html" that is not the combined file
// itself: the only names a page is written under.
bool IsHelpPageName(std::string_view name);

struct HelpPageSet {
  int32_t written = 0;
  std::vector<std::string> refusedNames;  // chunks skipped for their names
  std::vector<std::string> tooLarge;      // pages past their bound
};
// Fills the template for every page chunk and hands each page to write;
// without a template no page is made. Pages are made one at a time, so a
// large file never holds every page in memory.
HelpPageSet MakeHelpPages(std::string_view printable, const std::string* pageTemplate,
                          const std::function<void(const std::string& name, const std::string& html)>& write);

// Splits the file at printablePath into pages in its own folder, with the
// template "templates/template.htm" of the folder above. False only when the
// file cannot be read. Each chunk skipped is one line of the program's log.
bool BuildHelpPages(const char* printablePath);
// The same, the lines told to log (the build's own tool prints them).
bool BuildHelpPages(const char* printablePath, const std::function<void(const char* line)>& log);
