/*
 * Checks how one combined help file is split into chunks, how its contents text becomes a tree of
 * entries, and how the two are merged with a template into linked pages. The tests climb in
 * layers: the parsers alone, then page making in memory through Pages, then BuildHelpPages on a
 * temporary folder, and last the help files shipped in the source tree. Combined, kContents and
 * kTemplate are one matched set, so entry indexes, page names and link targets expected in later
 * tests follow from their text. Changing a line of kContents shifts those numbers.
 */
#include "player/window/help_page_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The chunk syntax: '<' as '|', '>' as a tab.
std::string Escaped(const std::string& html) {
  std::string out;
  // Only the two angle brackets change, so a paragraph tag around Hi turns into bar, p, tab, Hi,
  // bar, /p, tab. Text that already holds a bar or a tab would come back from the reader as a
  // bracket.
  for (char c : html) out.push_back(c == '<' ? '|' : c == '>' ? '\t' : c);
  return out;
}

// Only the page text is escaped. The name and the title go in as they stand, so a bar inside
// either would be taken for a field separator.
std::string Chunk(const std::string& name, const std::string& title, const std::string& html) {
  return "<!--|" + name + "|" + title + "|" + Escaped(html) + "<!--ENDPAGE-->\n";
}

// HeaderLink and the menu check rely on this layout: the menu stands before the header, and the
// header ends at the first closing div after its opening.
const char* const kTemplate =
    "<html><head><title>$$TITLE$$</title></head><body>"
    "<div id='menu'>$$MENU$$</div><div id='header'>$$HEADER$$</div>"
    "<div id='content'>$$CONTENT$$</div><div id='footer'>$$FOOTER$$</div></body></html>";

// A plus opens a heading, and the entries after it are its children until a lone minus closes it.
// The six entries are numbered in file order from 0, Start, to 5, Printable. Reference has no link
// and Printable has no chunk of its own in Combined, which gives the reading order something to
// pass over and something to stop at.
const char* const kContents =
    "# a remark\n"
    "$title=Help\n"
    "$comment=made here\n"
    "$prev=Back\n"
    "$next=On\n"
    "$footer=the footer\n"
    "$3=third footer\n"
    "+Start (l=index.htm)\n"
    "  First steps (l=first.htm)\n"
    "  *Keys (l=keys.htm) (!)\n"
    "-\n"
    "+Reference\n"
    "  Formats (e) (l=formats.htm) (4)\n"
    "-\n"
    "Printable (l=printable.htm)\n";

// The contents travel as an ordinary chunk named summary.txt. The keys page carries a template key
// in its own text, to show that inserted content is not expanded again.
std::string Combined() {
  return "<html><body>\n" + Chunk("summary.txt", "Contents", kContents) +
         Chunk("index.htm", "Welcome", "<p>Welcome text</p>") + Chunk("first.htm", "First", "<p>First steps</p>") +
         Chunk("keys.htm", "Keys", "<p>Keys $$MENU$$ stay</p>") + Chunk("formats.htm", "Formats", "<p>Formats</p>") +
         "</body></html>\n";
}

std::map<std::string, std::string> Pages(const std::string& printable, const std::string* pageTemplate,
                                         HelpPageSet* set = nullptr) {
  std::map<std::string, std::string> pages;
  HelpPageSet made = MakeHelpPages(printable, pageTemplate, [&](const std::string& name, const std::string& html) {
    // A name handed over twice would silently replace the first page in the map, so the repeat is
    // caught here.
    EXPECT_FALSE(pages.count(name)) << name;
    pages[name] = html;
  });
  if (set) *set = made;
  return pages;
}

// The target of the header's link made with the given picture, or empty.
std::string HeaderLink(const std::string& page, const std::string& picture) {
  // The search is confined to the header because the menu holds links too. The page must have the
  // header div, since substr throws when the start is not found.
  const size_t header = page.find("<div id='header'>");
  const size_t end = page.find("</div>", header);
  const std::string part = page.substr(header, end - header);
  const size_t image = part.find(picture);
  if (image == std::string::npos) return {};
  // The picture sits inside its link, so the nearest href before it is that link's. The 6 below is
  // the length of href, the equals sign and the opening quote.
  const size_t href = part.rfind("href='", image);
  if (href == std::string::npos) return {};
  return part.substr(href + 6, part.find('\'', href + 6) - href - 6);
}

TEST(HelpChunks, HeadersAndEscapesAreRead) {
  // Each case is one whole file and the single chunk expected from it. In the text a typed bar
  // stands for an opening bracket, so a literal bar has to be written as the byte 0xA7. The hidden
  // case holds an escaped comment marker, which shows that markers are dropped in that form as
  // well as when they stand raw in the text.
  struct Case {
    const char* file;
    const char* name;
    const char* title;
    const char* text;
  } cases[] = {
      {"<!--|a.htm|Title|x|b\tc<!--ENDPAGE-->", "a.htm", "Title", "x<b>c"},
      {"<!--|STARTPAGE|a.htm|T|x<!--ENDPAGE-->", "a.htm", "T", "x"},
      // Without a second bar the title is empty and the text follows the name.
      {"<!--|a.htm|plain text<!--ENDPAGE-->", "a.htm", "", "plain text"},
      // A lone 0xA7 is a bar; inside UTF-8 characters it is theirs.
      {"<!--|a.htm|T|one \xA7 two \xC3\xA7\xC2\xA7<!--ENDPAGE-->", "a.htm", "T", "one | two \xC3\xA7\xC2\xA7"},
      // Comment markers left in the text are dropped.
      {"<!--|a.htm|T|x|!--hidden--\ty<!--ENDPAGE-->", "a.htm", "T", "xhiddeny"},
      {"<!--|a.htm|T|x-->y<!--ENDPAGE-->", "a.htm", "T", "xy"},
  };
  for (const Case& c : cases) {
    const std::vector<HelpChunk> chunks = ReadHelpChunks(c.file);
    // The checks below index the first chunk, so a wrong count has to stop the test here.
    ASSERT_EQ(1u, chunks.size()) << c.file;
    EXPECT_EQ(c.name, chunks[0].name) << c.file;
    EXPECT_EQ(c.title, chunks[0].title) << c.file;
    EXPECT_EQ(c.text, chunks[0].text) << c.file;
  }
}

TEST(HelpChunks, AChunkWithoutItsEndEndsTheReading) {
  const std::vector<HelpChunk> chunks =
      ReadHelpChunks("<!--|a.htm|A|one<!--ENDPAGE--> <!--|b.htm|B|two <!--|c.htm|C|three<!--ENDPAGE-->");
  // The second chunk runs to the third's end marker; nothing after it.
  ASSERT_EQ(2u, chunks.size());
  EXPECT_EQ("a.htm", chunks[0].name);
  EXPECT_EQ("b.htm", chunks[1].name);
  // Text that never reaches an end marker gives no chunk at all, not a partial one.
  EXPECT_TRUE(ReadHelpChunks("<!--|a.htm|A|never ended").empty());
  EXPECT_TRUE(ReadHelpChunks("").empty());
}

TEST(HelpContents, TheTreeTheOptionsAndTheReadingOrder) {
  const HelpContents contents = ParseHelpContents(kContents);
  EXPECT_EQ("Help", contents.title);
  EXPECT_EQ("made here", contents.comment);
  EXPECT_EQ("Back", contents.previousText);
  EXPECT_EQ("On", contents.nextText);
  EXPECT_EQ("the footer", contents.footer);
  // The numbers in the contents count from one and the array from zero, so the line for footer 3
  // lands at index 2.
  EXPECT_EQ("third footer", contents.numberedFooters[2]);
  // The remark, the option lines and the closing minus lines make no entries. A fatal check also
  // keeps the loop below inside the six expected rows.
  ASSERT_EQ(6u, contents.entries.size());
  // Two flags rise from a child to its heading: Start is new because Keys is, and Reference is
  // English only because Formats is. The mark and the number stay where they were written, so
  // Start is not marked and Reference keeps 0.
  struct Expect {
    const char* title;
    const char* link;
    int parent;
    bool marked, isNew, englishOnly;
    int number;
  } expected[] = {{"Start", "index.htm", -1, false, true, false, 0},
                  {"First steps", "first.htm", 0, false, false, false, 0},
                  {"Keys", "keys.htm", 0, true, true, false, 0},
                  {"Reference", "", -1, false, false, true, 0},
                  {"Formats", "formats.htm", 3, false, false, true, 4},
                  {"Printable", "printable.htm", -1, false, false, false, 0}};
  for (size_t i = 0; i < contents.entries.size(); ++i) {
    const HelpContentsEntry& e = contents.entries[i];
    EXPECT_EQ(expected[i].title, e.title) << i;
    EXPECT_EQ(expected[i].link, e.link) << i;
    EXPECT_EQ(expected[i].parent, e.parent) << i;
    EXPECT_EQ(expected[i].marked, e.marked) << i;
    EXPECT_EQ(expected[i].isNew, e.isNew) << i;
    EXPECT_EQ(expected[i].englishOnly, e.englishOnly) << i;
    EXPECT_EQ(expected[i].number, e.number) << i;
  }
  // Siblings: the top level is Start, Reference, Printable.
  EXPECT_EQ(3, contents.entries[0].nextSibling);
  // Sibling links jump over children: Start at 0 leads to Reference at 3, and that to Printable at
  // 5.
  EXPECT_EQ(5, contents.entries[3].nextSibling);
  EXPECT_EQ(1, contents.entries[0].firstChild);
  EXPECT_EQ(2, contents.entries[1].nextSibling);
  // The reading order passes over the heading without a link.
  std::vector<std::string> order;
  // A negative index ends the chain. The walk visits entries 0, 1, 2, 4 and 5.
  for (int e = 0; e >= 0; e = contents.entries[static_cast<size_t>(e)].nextLinked)
    order.push_back(contents.entries[static_cast<size_t>(e)].link);
  EXPECT_EQ((std::vector<std::string>{"index.htm", "first.htm", "keys.htm", "formats.htm", "printable.htm"}), order);
  // Backwards the heading is passed over as well: from Formats at 4 the link goes to Keys at 2,
  // not to Reference at 3.
  EXPECT_EQ(2, contents.entries[4].previousLinked);
}

TEST(HelpContents, HostileTextStaysBounded) {
  // More closings than openings, a long line, options never closed.
  const std::string text = "-\n-\n+A (l=a.htm\n" + std::string(5000, 'x') + "\n-\n-\n(((((\n";
  const HelpContents contents = ParseHelpContents(text);
  ASSERT_EQ(3u, contents.entries.size());
  // The 5000 characters are cut to a fixed length, and the rest of the line does not spill into
  // another entry.
  EXPECT_EQ(253u, contents.entries[1].title.size());
  EXPECT_EQ(0, contents.entries[1].parent);
  EXPECT_EQ(-1, contents.entries[2].parent);
}

TEST(HelpPageNames, OnlyPlainPageNamesAreWritten) {
  struct Case {
    const char* name;
    bool page;
  } cases[] = {{"index.htm", true},    {"A-b_c.HTML", true},    {"x.Htm", true},     {"../x.htm", false},
               {"/x.htm", false},      {"a/b.htm", false},      {"x.sh", false},     {".htm", false},
               {".hidden.htm", false}, {"printable.htm", false}, {"x.htm ", false},  {"x\n.htm", false},
               {"", false},            {"-x.htm", false},       {"x.htm.sh", false}, {"x.htmx", false}};
  // The extension matches in either case, but a leading dot or dash, a slash, a space or a line
  // break refuses the name. The plain name printable.htm is refused too, since a page written
  // there would replace the file the pages are made from.
  for (const Case& c : cases) EXPECT_EQ(c.page, IsHelpPageName(c.name)) << c.name;
  // The longest name accepted has 254 characters with its extension: 250 letters plus 4 pass, 251
  // plus 4 do not.
  EXPECT_FALSE(IsHelpPageName(std::string(251, 'a') + ".htm"));
  EXPECT_TRUE(IsHelpPageName(std::string(250, 'a') + ".htm"));
}

TEST(HelpPages, EachPageIsFilledAndLinkedInReadingOrder) {
  const std::string pageTemplate = kTemplate;
  HelpPageSet set;
  const std::map<std::string, std::string> pages = Pages(Combined(), &pageTemplate, &set);
  EXPECT_EQ((std::set<std::string>{"index.htm", "first.htm", "keys.htm", "formats.htm"}),
            [&] {
              std::set<std::string> names;
              for (const auto& [name, html] : pages) names.insert(name);
              return names;
            }());
  // Combined has five chunks, but summary.txt is used up as the contents. It counts neither as a
  // page nor, below, as a refused name.
  EXPECT_EQ(4, set.written);
  EXPECT_TRUE(set.refusedNames.empty());

  // Next from the first page visits each page once and ends without linking
  // the printable file; previous walks back the same way.
  std::vector<std::string> forward;
  // The step reads the page just asserted to exist, and an empty target, given when the header has
  // no next picture, ends the walk.
  for (std::string name = "index.htm"; !name.empty(); name = HeaderLink(pages.at(name), "next.gif")) {
    ASSERT_TRUE(pages.count(name)) << name;
    // With four pages a fifth step fails here, so links that form a ring cannot keep the test
    // running.
    ASSERT_LT(forward.size(), pages.size()) << "the chain loops";
    forward.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{"index.htm", "first.htm", "keys.htm", "formats.htm"}), forward);
  std::vector<std::string> backward;
  // Names go in at the front, so the walk from the last page yields the same order as the forward
  // one.
  for (std::string name = "formats.htm"; !name.empty(); name = HeaderLink(pages.at(name), "previous.gif"))
    backward.insert(backward.begin(), name);
  EXPECT_EQ(forward, backward);

  const std::string& keys = pages.at("keys.htm");
  EXPECT_NE(std::string::npos, keys.find("<title>Keys</title>"));
  EXPECT_NE(std::string::npos, keys.find("<div id='footer'>the footer</div>"));
  // The page's own text is never searched for keys.
  EXPECT_NE(std::string::npos, keys.find("<p>Keys $$MENU$$ stay</p>"));
  EXPECT_NE(std::string::npos, keys.find("'> Back</a>"));
  EXPECT_NE(std::string::npos, keys.find("On <img"));
  // Its own entry is emphasised, marked, and shown as new; the heading above
  // it open, the other closed; the printable file opens apart.
  EXPECT_NE(std::string::npos, keys.find("<b><span style='color:#8b0000; font-weight:bold'><a style='font-size:11px;' "
                                         "href='keys.htm'>Keys</a></span></b> <img"));
  EXPECT_NE(std::string::npos, keys.find("littlenew.gif"));
  EXPECT_NE(std::string::npos, keys.find("open.gif"));
  EXPECT_NE(std::string::npos, keys.find("closed.gif"));
  EXPECT_NE(std::string::npos, keys.find("href='printable.htm' target='_blank'"));
  EXPECT_NE(std::string::npos, keys.find("made here"));
  // A closed heading's children are not listed; an open one's are.
  const std::string menu = keys.substr(0, keys.find("<div id='header'>"));
  EXPECT_EQ(std::string::npos, menu.find("href='formats.htm'>"));
  EXPECT_NE(std::string::npos, menu.find("href='first.htm'>"));
  EXPECT_NE(std::string::npos, pages.at("formats.htm").find("littlenglish.gif"));
  // The menu key is left out of this loop because the keys page rightly keeps one in its own text.
  for (const auto& [name, html] : pages) {
    EXPECT_EQ(std::string::npos, html.find("$$TITLE$$")) << name;
    EXPECT_EQ(std::string::npos, html.find("$$CONTENT$$")) << name;
    EXPECT_EQ(std::string::npos, html.find("$$HEADER$$")) << name;
  }
}

TEST(HelpPages, WithoutATemplateNothingIsMadeAndHostileNamesAreRefused) {
  const std::string printable = Chunk("index.htm", "I", "x") + Chunk("../x.htm", "E", "x") +
                                Chunk("/x.htm", "E", "x") + Chunk("a/b.htm", "E", "x") + Chunk("x.sh", "E", "x") +
                                Chunk("printable.htm", "E", "x");
  HelpPageSet set;
  // A null template means no template: no page is handed over and the count stays zero.
  EXPECT_TRUE(Pages(printable, nullptr, &set).empty());
  EXPECT_EQ(0, set.written);
  const std::string pageTemplate = kTemplate;
  const std::map<std::string, std::string> pages = Pages(printable, &pageTemplate, &set);
  // The input has no summary.txt, so a page is made even when no contents name it.
  ASSERT_EQ(1u, pages.size());
  EXPECT_TRUE(pages.count("index.htm"));
  // Refused names are kept as written and in file order, which the log checks of BuildHelpPages
  // depend on as well.
  EXPECT_EQ((std::vector<std::string>{"../x.htm", "/x.htm", "a/b.htm", "x.sh", "printable.htm"}), set.refusedNames);
}

// Every regular file and link below root, by relative path.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  // Folders are listed along with files, so a stray empty folder would show up too. Links to
  // folders are named but not entered.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.insert(fs::relative(entry.path(), root).string());
  return names;
}

// The members are built in the order declared, each path from the one before, so temp has to stay
// first. The combined file itself is not written: each test decides whether it exists.
struct HelpFolder {
  TempFolder temp;
  fs::path docs = fs::path(temp.path()) / "Docs";
  fs::path language = docs / "english";
  fs::path printable = language / "printable.htm";
  HelpFolder() {
    fs::create_directories(docs / "templates");
    fs::create_directories(language);
    WriteWholeFile((docs / "templates" / "template.htm").string(), kTemplate);
  }
};

TEST(BuildHelpPages, WritesThePagesBesideTheFileAndNothingElse) {
  HelpFolder help;
  WriteWholeFile(help.printable.string(),
                 Combined() + Chunk("../x.htm", "E", "x") + Chunk("/x.htm", "E", "x") + Chunk("a/b.htm", "E", "x") +
                     Chunk("x.sh", "E", "x"));
  // With this folder in place a/b.htm could be written, so its absence afterwards proves the
  // refusal and not merely a missing folder.
  fs::create_directories(help.language / "a");
  // A link at a page's name is replaced, never written through.
  const std::string outside = help.temp.File("outside.htm");
  WriteWholeFile(outside, "keep");
  fs::create_symlink(outside, help.language / "first.htm");
  std::vector<std::string> log;
  ASSERT_TRUE(BuildHelpPages(help.printable.c_str(), [&](const char* line) { log.emplace_back(line); }));
  // The whole temporary tree is compared, so a leftover work file or a page one level up would
  // fail as surely as a missing page.
  EXPECT_EQ((std::set<std::string>{"Docs", "Docs/templates", "Docs/templates/template.htm", "Docs/english",
                                   "Docs/english/a", "Docs/english/printable.htm", "Docs/english/index.htm",
                                   "Docs/english/first.htm", "Docs/english/keys.htm", "Docs/english/formats.htm",
                                   "outside.htm"}),
            Tree(help.temp.path()));
  EXPECT_EQ("keep", ReadWholeFile(outside));
  EXPECT_FALSE(fs::is_symlink(help.language / "first.htm"));
  EXPECT_NE(std::string::npos, ReadWholeFile((help.language / "first.htm").string()).find("First steps"));
  // Readable by all, as installed files are.
  struct stat info {};
  ASSERT_EQ(0, stat((help.language / "index.htm").c_str(), &info));
  EXPECT_EQ(0644u, info.st_mode & 0777);
  // One line per skipped chunk, naming it.
  ASSERT_EQ(4u, log.size());
  EXPECT_NE(std::string::npos, log[0].find("'../x.htm'"));
  EXPECT_NE(std::string::npos, log[3].find("'x.sh'"));
}

TEST(BuildHelpPages, AFileThatCannotBeReadAnswersFalse) {
  HelpFolder help;
  const auto quiet = [](const char*) {};
  // The four failures are a file not yet written, a folder in place of a file, an empty path and a
  // null one.
  EXPECT_FALSE(BuildHelpPages(help.printable.c_str(), quiet));
  EXPECT_FALSE(BuildHelpPages(help.language.c_str(), quiet));
  EXPECT_FALSE(BuildHelpPages("", quiet));
  EXPECT_FALSE(BuildHelpPages(nullptr, quiet));
  // Without its template the file is read, and no page is written.
  fs::remove(help.docs / "templates" / "template.htm");
  WriteWholeFile(help.printable.string(), Combined());
  // True means that the combined file could be read, not that pages came out of it.
  EXPECT_TRUE(BuildHelpPages(help.printable.c_str(), quiet));
  EXPECT_EQ((std::set<std::string>{"printable.htm"}), Tree(help.language));
}

// Our own help: each language's combined file builds every page its contents
// list, each in the reading order once, and the printable file last.
TEST(BuildHelpPages, OurOwnPagesBuildWhole) {
  for (const char* language : {"english", "francais"}) {
    const std::string source = std::string(CAVELO_SOURCE_DIR) + "/data/help/";
    const std::string printable = ReadWholeFile(source + language + "/printable.htm");
    const std::string pageTemplate = ReadWholeFile(source + "templates/template.htm");
    ASSERT_FALSE(printable.empty()) << language;
    ASSERT_FALSE(pageTemplate.empty());
    HelpPageSet set;
    // The pages are made in memory, so the source tree is left untouched.
    const std::map<std::string, std::string> pages = Pages(printable, &pageTemplate, &set);
    EXPECT_TRUE(set.refusedNames.empty()) << language;
    ASSERT_TRUE(pages.count("index.htm")) << language;
    HelpContents contents;
    // The contents are parsed again here, apart from the page maker, to have a list to hold its
    // pages against.
    for (const HelpChunk& chunk : ReadHelpChunks(printable))
      if (chunk.name == "summary.txt") contents = ParseHelpContents(chunk.text);
    std::set<std::string> listed;
    for (const HelpContentsEntry& entry : contents.entries) {
      // Headings without a link have no page, and the printable file is the source itself.
      if (entry.link.empty() || entry.link == "printable.htm") continue;
      EXPECT_TRUE(pages.count(entry.link)) << language << " " << entry.link;
      EXPECT_TRUE(listed.insert(entry.link).second) << language << " listed twice: " << entry.link;
    }
    // Each listed link was checked to have a page and to occur once, so equal counts leave no room
    // for a page missing from the contents.
    EXPECT_EQ(listed.size(), pages.size()) << language << ": a page the contents do not list";
    EXPECT_EQ("printable.htm", contents.entries.back().link) << language;
  }
}

}  // namespace
