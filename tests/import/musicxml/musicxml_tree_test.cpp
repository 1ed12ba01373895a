/*
 * Checks the XML tree builder mainly by comparison: random, cut, damaged and real documents go
 * both to ParseXmlTree and to a slow, simple builder over expat, and ExpectSameTree demands equal
 * errors, warnings and elements. The same comparison covers scores whose parts are read apart on
 * several threads, which the tests force by setting the size threshold to 0. Smaller table tests
 * pin down the scan for parts, text conversion, refusals, private instructions, path expressions
 * and number reading. The random generators run from fixed seeds, so a round named in a failure
 * comes up again, but adding or reordering a draw changes every document after it.
 */
#include "import/musicxml/musicxml_tree.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Trimming is on here; the untrimmed mode is reached through ExpectSameTree.
std::unique_ptr<XmlTree> Parse(const std::string& xml, std::string* error = nullptr, const XmlTreeLimits& limits = {}) {
  return ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), error, true, limits);
}

XmlNode* First(const XmlTree* tree, const std::string& path) {
  auto nodes = SelectXmlNodes(tree, path);
  return nodes.empty() ? nullptr : nodes[0];
}

// A plain build of the same tree over expat: one record per element with
// its own strings, the text trimmed and converted by the rules the tree
// states, written for reading rather than speed. The tree must equal it.
struct PlainElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Set by the first chunk that is kept, and cleared again when a first child shows that the
  // blanks so far were only indentation.
  bool hasText = false;
  std::string text;
  int parent = -1;  // -1: the root
  std::vector<int> children;
};

// The user data of the expat callbacks, shared by the outer parser and the one that reads a
// private instruction. Because both work on the same stack of open elements, what an instruction
// contains lands under the element around it.
struct PlainTree {
  // In document order, as each start tag appends one. Elements refer to each other by index, not
  // by pointer, since the vector moves its records when it grows.
  std::vector<PlainElement> elements;
  std::vector<int> top;   // the root's children
  std::vector<int> open;  // open elements, innermost last
  std::vector<std::string> warnings;
  // The parser running at the moment. A private instruction puts its own here while its body is
  // read, so that a stop reaches the parser whose callback asked for it.
  XML_Parser parser = nullptr;
  bool trim = true;
  bool failed = false;
  std::string failure;
};

// Control characters count as blank too, and so does an empty string. Without the cast, bytes of
// UTF-8 sequences would be negative where char is signed and would pass for blanks.
bool Blank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x20) return false;
  return true;
}

// Works in two passes, and the order matters: references and br marks are resolved first, line
// ends are unified afterwards. A CR and an LF that were both written as escaped references thus
// meet as a pair in the second pass and become a single CR.
std::string PlainConversion(const std::string& text) {
  std::string resolved;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "<br>") == 0) {
      resolved += '\n';
      i += 4;
      continue;
    }
    if (text.compare(i, 2, "&#") == 0) {
      size_t j = i + 2;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) j++;
      const size_t first = j;
      // Eight digits at most keep std::stoul in range, as eight hex digits fit 32 bits. With a
      // ninth digit the character after the run is not a semicolon, so the whole reference stays
      // as text.
      while (j < text.size() && j - first < 8 && (hex ? std::isxdigit(static_cast<unsigned char>(text[j])) != 0
                                                      : std::isdigit(static_cast<unsigned char>(text[j])) != 0))
        j++;
      const unsigned long code = j > first ? std::stoul(text.substr(first, j - first), nullptr, hex ? 16 : 10) : 0;
      // Zero, surrogates and values past the last Unicode code point are rejected. A rejected
      // reference is not skipped: the ampersand is copied by the line at the end of the loop and
      // the scan goes on with the next character.
      if (j > first && j < text.size() && text[j] == ';' && code != 0 && code <= 0x10FFFF &&
          !(code >= 0xD800 && code <= 0xDFFF)) {
        // Encodes the code point as UTF-8 in one to four bytes. For 0xE9 the two-byte case gives
        // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (code < 0x80) {
          resolved += static_cast<char>(code);
        } else if (code < 0x800) {
          resolved += static_cast<char>(0xC0 | (code >> 6));
          resolved += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
          resolved += static_cast<char>(0xE0 | (code >> 12));
          resolved += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          resolved += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          resolved += static_cast<char>(0xF0 | (code >> 18));
          resolved += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
          resolved += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          resolved += static_cast<char>(0x80 | (code & 0x3F));
        }
        i = j + 1;
        continue;
      }
    }
    resolved += text[i++];
  }
  std::string out;
  for (size_t i = 0; i < resolved.size(); i++) {
    const char c = resolved[i];
    if (c != '\n' && c != '\r') {
      out += c;
      continue;
    }
    out += '\r';
    // Two different line end characters in a row are one line end, in either order. Two equal ones
    // are two, so an empty line survives.
    if (i + 1 < resolved.size() && resolved[i + 1] == (c == '\n' ? '\r' : '\n')) i++;
  }
  return out;
}

void XMLCALL PlainStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* t = static_cast<PlainTree*>(data);
  if (t->failed) return;
  const int index = static_cast<int>(t->elements.size());
  PlainElement element;
  element.name = name;
  // Expat passes names and values alternately and ends the array with a null pointer.
  for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) element.attributes.emplace_back(attributes[i], attributes[i + 1]);
  if (!t->open.empty()) {
    // This reference must be done with before the new element is appended below, because the
    // append can move all elements.
    PlainElement& parent = t->elements[static_cast<size_t>(t->open.back())];
    // Text in front of the first child is dropped only if all of it is blank; a single visible
    // character keeps it whole, blanks included.
    if (t->trim && parent.hasText && Blank(parent.text)) {
      parent.hasText = false;
      parent.text.clear();
    }
    element.parent = t->open.back();
    parent.children.push_back(index);
  } else {
    t->top.push_back(index);
  }
  t->elements.push_back(std::move(element));
  t->open.push_back(index);
}

// Text is converted here and not chunk by chunk, because expat may cut a text inside an escaped
// reference or between two line end characters. The name is not used, which lets PlainInstruction
// call this with null to close what was left open.
void XMLCALL PlainEnd(void* data, const XML_Char*) {
  auto* t = static_cast<PlainTree*>(data);
  if (t->open.empty()) return;
  PlainElement& element = t->elements[static_cast<size_t>(t->open.back())];
  if (element.hasText) element.text = PlainConversion(element.text);
  t->open.pop_back();
}

void XMLCALL PlainText(void* data, const XML_Char* s, int len) {
  auto* t = static_cast<PlainTree*>(data);
  if (t->failed || t->open.empty()) return;
  PlainElement& element = t->elements[static_cast<size_t>(t->open.back())];
  const std::string chunk(s, static_cast<size_t>(len));
  // Looks at this chunk alone, not at the text gathered so far, so the outcome depends on how
  // expat cuts the text. A line end comes as a chunk of its own: after a child, a line end
  // followed by " x" loses the line end and keeps " x".
  if (t->trim && !element.children.empty() && Blank(chunk)) return;
  element.hasText = true;
  element.text += chunk;
}

// Any entity declaration ends the parse for good, before the entity can be used. The reason is
// stored here because expat itself would only report that parsing was aborted.
void XMLCALL PlainEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
  auto* t = static_cast<PlainTree*>(data);
  t->failed = true;
  t->failure = "entity declarations are not accepted";
  XML_StopParser(t->parser, XML_FALSE);
}

XML_Parser PlainParser(PlainTree* t, bool instructions);

// Reads the body of the instruction as a small document of its own. A syntax error in it becomes a
// warning and the outer parse goes on; the elements read up to the error stay in the tree. The
// line in the warning counts from the start of the body, since the inner parser knows nothing of
// the outer one.
void XMLCALL PlainInstruction(void* data, const XML_Char* target, const XML_Char* body) {
  auto* t = static_cast<PlainTree*>(data);
  if (t->failed || std::strcmp(target, "Vantrel") != 0) return;
  // Remembered so that elements a broken body leaves open can be closed afterwards. Without that,
  // the rest of the outer document would become their children and the outer end tags would close
  // the wrong elements.
  const size_t depth = t->open.size();
  XML_Parser outer = t->parser;
  // The inner parser gets no instruction handler, so this function cannot call itself.
  t->parser = PlainParser(t, false);
  if (XML_Parse(t->parser, body, static_cast<int>(std::strlen(body)), XML_TRUE) != XML_STATUS_OK && !t->failed)
    t->warnings.push_back(std::string(XML_ErrorString(XML_GetErrorCode(t->parser))) + " at line " +
                          std::to_string(XML_GetCurrentLineNumber(t->parser)) + " in private tag");
  XML_ParserFree(t->parser);
  t->parser = outer;
  while (t->open.size() > depth) PlainEnd(t, nullptr);
  // A refused entity declaration in the body is no mere warning. It stopped the inner parser only,
  // so the outer one has to be stopped here as well.
  if (t->failed) XML_StopParser(outer, XML_FALSE);
}

XML_Parser PlainParser(PlainTree* t, bool instructions) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, t);
  XML_SetElementHandler(parser, PlainStart, PlainEnd);
  XML_SetCharacterDataHandler(parser, PlainText);
  XML_SetEntityDeclHandler(parser, PlainEntity);
  // Expat must not go after the external DTD that a DOCTYPE names.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  if (instructions) XML_SetProcessingInstructionHandler(parser, PlainInstruction);
  return parser;
}

// Null with the error text when the document is refused.
std::unique_ptr<PlainTree> PlainBuild(const std::string& xml, bool trim, std::string* error) {
  auto t = std::make_unique<PlainTree>();
  t->trim = trim;
  t->parser = PlainParser(t.get(), true);
  const bool ok = XML_Parse(t->parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK && !t->failed;
  // A reason stored by a handler goes before expat's own error text. The message has to be built
  // while the parser still exists, as both the error code and the line come from it.
  if (!ok)
    *error = (t->failed ? t->failure : std::string(XML_ErrorString(XML_GetErrorCode(t->parser)))) + " at line " +
             std::to_string(XML_GetCurrentLineNumber(t->parser));
  XML_ParserFree(t->parser);
  if (!ok) t.reset();
  return t;
}

// Random documents over the cases the tree treats apart: leaf and mixed
// texts in chunks (references, line ends, CDATA, blanks), long texts,
// attributes, empty elements, private instructions, deep and wide runs.
std::string RandomElement(std::mt19937* rng, int depth) {
  static const char* const kNames[] = {"a", "b", "note", "pitch", "step", "x-y", "measure", "c",
                                       "an-element-name-longer-than-thirty-two-letters"};
  static const char* const kAttributes[] = {"id", "number", "type", "q", "an-attribute-name-longer-than-sixteen"};
  static const char* const kTexts[] = {
      "",      " ",     "\n",         "\r\n",       "  \t",       "abc",          "C",
      "4",     "&amp;", "&lt;",       "&#13;",      "&#10;",      "&amp;#233;",   "&lt;br&gt;",
      "\xC3\xA9",       "x\ry",       "sixteen-letters!",         "seventeen-letters",
      "<![CDATA[a<b&c\n d]]>",        "&amp;#x41;z", "<!-- c -->", "\n   ",       "&amp;#99999999;"};
  auto pick = [rng](size_t n) { return static_cast<size_t>((*rng)() % n); };
  const std::string name = kNames[pick(std::size(kNames))];
  std::string out = "<" + name;
  // Three elements in four get no attributes, the others none to three. Names are drawn from
  // neighbouring entries, so the first and the second attribute can both land on "number".
  const size_t attributes = pick(4) == 0 ? pick(4) : 0;
  for (size_t i = 0; i < attributes; i++)  // a name twice is refused by the parse, both ways
    out += std::string(" ") + kAttributes[(i + pick(2)) % std::size(kAttributes)] + "=\"v" + std::to_string(pick(100)) +
           (pick(3) == 0 ? " &amp; &#10;more\"" : "\"");
  if (pick(5) == 0) return out + "/>";
  out += ">";
  for (size_t parts = pick(5), i = 0; i < parts; i++) {
    // Four kinds in ten nest, until depth 7 turns them into plain texts, which bounds the
    // document. The instruction and the long text need a second lucky draw and otherwise fall
    // through to a short text. The second instruction is malformed on purpose and yields a
    // warning.
    const size_t kind = pick(10);
    if (kind < 4 && depth < 7) out += RandomElement(rng, depth + 1);
    else if (kind == 4 && pick(6) == 0) out += pick(2) ? "<?Vantrel <p q=\"1\"><r>t</r></p>?>" : "<?Vantrel <p><q>?>";
    else if (kind == 5 && pick(40) == 0) out += std::string(70000 + pick(3), 'L');  // past a text block
    else out += kTexts[pick(std::size(kTexts))];
  }
  return out + "</" + name + ">";
}

// The tree's way of reading (one parse, or parts apart) does not show:
// returns how many parts were read apart.
size_t ExpectSameTree(const std::string& xml, bool trim, const std::string& label, const XmlTreeLimits& limits = {}) {
  std::string error, plainError;
  auto tree = ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), &error, trim, limits);
  auto plain = PlainBuild(xml, trim, &plainError);
  // ASSERT_EQ can only return from a void function, hence the lambda. A failure leaves just the
  // lambda, so the next check still has to return when either tree is missing; the callers see the
  // failure through HasFatalFailure and end their loops.
  [&] { ASSERT_EQ(tree != nullptr, plain != nullptr) << label << " " << error << " / " << plainError; }();
  if (!tree || !plain) {
    EXPECT_EQ(error, plainError) << label;
    return 0;
  }
  EXPECT_EQ(tree->warnings, plain->warnings) << label;
  // With different counts the loop below could index past the tree's elements, so the comparison
  // ends here.
  if (tree->elements.size() != plain->elements.size()) {
    ADD_FAILURE() << label << ": " << tree->elements.size() << " elements, not " << plain->elements.size();
    return tree->partsApart;
  }
  // Children are compared by element index, which also checks their order.
  auto indices = [](const XmlChildList& list) {
    std::vector<int> out;
    for (const XmlNode* child : list) out.push_back(static_cast<int>(child->index));
    return out;
  };
  EXPECT_EQ(indices(tree->root.children), plain->top) << label;
  for (size_t i = 0; i < plain->elements.size(); i++) {
    const XmlNode* node = tree->elements[i];
    const PlainElement& want = plain->elements[i];
    const std::string at = label + " element " + std::to_string(i);
    if (node->index != i) {
      ADD_FAILURE() << at << " has index " << node->index;
      return tree->partsApart;
    }
    EXPECT_EQ(node->name, want.name) << at;
    // The root is not among the elements, so its address is turned into the -1 that the plain tree
    // uses.
    EXPECT_EQ(node->parent == &tree->root ? -1 : static_cast<int>(node->parent->index), want.parent) << at;
    EXPECT_EQ(node->hasText, want.hasText) << at;
    if (want.hasText && node->hasText) {
      EXPECT_EQ(std::string(node->text), want.text) << at;
    }
    std::vector<std::pair<std::string, std::string>> attributes;
    // Covers the attributes read from the document, with order and repeats; attributes added later
    // are kept in another list.
    for (uint32_t k = 0; k < node->parsedCount; k++) attributes.emplace_back(node->parsed[k].name, node->parsed[k].value);
    EXPECT_EQ(attributes, want.attributes) << at;
    EXPECT_EQ(indices(node->children), want.children) << at;
  }
  return tree->partsApart;
}

TEST(MusicXmlTree, EqualsAPlainBuildOnRandomAndCutDocuments) {
  std::mt19937 rng(29);
  for (int round = 0; round < 400; round++) {
    std::string xml = (round % 3 == 0 ? "<?xml version=\"1.0\"?>\n" : "") + RandomElement(&rng, 0);
    const std::string label = "round " + std::to_string(round);
    ExpectSameTree(xml, true, label);
    ExpectSameTree(xml, false, label + " untrimmed");
    // Cut at an odd length: refused the same way, or read the same way.
    const size_t cut = (static_cast<size_t>(rng()) % xml.size()) | 1;
    // Setting the low bit can carry the cut to the very end: in a document of 9 bytes a draw of 8
    // becomes 9, which would cut nothing.
    if (cut < xml.size()) ExpectSameTree(xml.substr(0, cut), true, label + " cut at " + std::to_string(cut));
    if (HasFatalFailure()) return;
  }
  // Past the tree's node, child, attribute and text blocks.
  std::string wide = "<r>";
  for (int k = 0; k < 30001; k++) wide += "<e n=\"" + std::to_string(k) + "\">" + std::to_string(k) + "</e>";
  ExpectSameTree(wide + "</r>", true, "wide");
  // Past the open elements' first stack.
  std::string deep;
  // Each level has text before its children and after them, so the texts of all open elements are
  // in progress at once. 200 levels stay within the default depth limit, which the 300 levels of a
  // later test exceed.
  for (int k = 0; k < 200; k++) deep += "<d k=\"" + std::to_string(k) + "\">t" + std::to_string(k) + "<s/>";
  for (int k = 0; k < 200; k++) deep += "u</d>";
  ExpectSameTree(deep, true, "deep");
}

// A partwise score of random parts, with what a scan for the parts must
// pass over: comments, CDATA sections and instructions holding "</part>",
// quoted '>' and "</part>" in attributes, references, blanks and comments
// between the parts, a DOCTYPE (a bare '<' in a value, refused by the
// parse, now and then).
std::string RandomScore(std::mt19937* rng, size_t* partCount) {
  auto pick = [rng](size_t n) { return static_cast<size_t>((*rng)() % n); };
  static const char* const kBetween[] = {"", "\n  ", " ", "<!-- </part><part> -->", "\r\n\t<!--x-->\n"};
  static const char* const kInside[] = {
      "<!-- </part> -->", "<![CDATA[</part>]]>",         "<?pi </part>?>",           "&amp;&#233;&#x41;",
      "\n    ",           "<x a=\"&lt;/part>\" b='>'/>", "<?Vantrel <p q=\"1\"/>?>", "t&lt;"};
  std::string xml = pick(4) == 0 ? "\xEF\xBB\xBF" : "";
  if (pick(2))
    xml += pick(2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "<?xml version='1.0' standalone='no'?>";
  if (pick(2)) xml += "<!DOCTYPE score-partwise PUBLIC \"-//X//DTD 4.0 Partwise//EN\" \"http://x/partwise.dtd\">\n";
  if (pick(3) == 0) xml += "<!-- <part> --><?other <part>?>";
  xml += "<score-partwise version=\"4.0\">";
  if (pick(3) == 0) xml += "lead text";
  // Starting at depth 4 leaves three levels of nesting, which keeps the lead before the parts
  // short.
  xml += "<part-list>" + RandomElement(rng, 4) + "</part-list>";
  if (pick(3) == 0) xml += "<?Vantrel <q/>?>";
  *partCount = 2 + pick(5);
  for (size_t p = 0; p < *partCount; p++) {
    xml += kBetween[pick(std::size(kBetween))];
    // The id comes in three forms: plain, with an end tag spelled through references (legal,
    // though it holds a bare '>'), or with a bare end tag. The last is drawn about once in thirty
    // parts and makes the whole score malformed.
    const std::string id = " id=\"P" + std::to_string(p) +
                           (pick(3) == 0    ? "&quot;&lt;/part>&gt;\""
                            : pick(20) == 0 ? "</part>\""
                                            : "\"");  // a bare '<' is refused
    if (pick(8) == 0) {
      xml += "<part" + id + "/>";
      continue;
    }
    xml += "<part" + id + ">";
    for (size_t n = pick(6), k = 0; k < n; k++)
      xml += pick(3) == 0 ? std::string(kInside[pick(std::size(kInside))]) : RandomElement(rng, 2);
    xml += "</part>";
  }
  xml += pick(2) ? "\n" : "<!-- end -->";
  return xml + "</score-partwise>" + (pick(2) ? "\n<!-- after -->\n" : "");
}

TEST(MusicXmlTree, PartsReadApartEqualAPlainBuildOnRandomCutAndDamagedScores) {
  std::mt19937 rng(2929);
  XmlTreeLimits apart;
  // Lets these small scores qualify for reading apart, which normally asks for a minimum size.
  apart.minBytesApart = 0;
  size_t readApart = 0;
  for (int round = 0; round < 300; round++) {
    size_t parts = 0;
    const std::string xml = RandomScore(&rng, &parts);
    // Runs through 2, 3 and 4 threads. Scores have 2 to 6 parts, so there are at times more parts
    // than threads and at times fewer.
    apart.maxThreads = 2 + round % 3;
    const std::string label = "score " + std::to_string(round);
    const size_t read = ExpectSameTree(xml, true, label, apart);
    // A score that parses is split whole, or (a '&' in a CDATA section) not at all.
    if (read) {
      EXPECT_EQ(read, parts) << label;
      readApart++;
    }
    // Cut or damaged at an odd place: refused with the one parse's words, or read the same.
    const size_t at = (static_cast<size_t>(rng()) % xml.size()) | 1;
    if (at < xml.size()) {
      ExpectSameTree(xml.substr(0, at), true, label + " cut at " + std::to_string(at), apart);
      static const char kDamage[] = "<>&\"'/-?![]x \xFF";
      for (int d = 0; d < 2; d++) {
        std::string damaged = xml;
        const size_t where = (static_cast<size_t>(rng()) % xml.size()) | 1;
        // The array ends with a terminating zero, which the subtraction keeps out of the draw. The
        // position falls back to 1 when setting the low bit has moved it past the last byte.
        damaged[where < xml.size() ? where : 1] = kDamage[rng() % (sizeof kDamage - 1)];
        ExpectSameTree(damaged, true, label + " damaged at " + std::to_string(where), apart);
      }
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(readApart, 60u);  // many comparisons above went through the split
}

// Real scores of several parts, each part read apart.
TEST(MusicXmlTree, SuiteScoresReadApartEqualAPlainBuild) {
  const std::filesystem::path suite = CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite";
  XmlTreeLimits apart;
  apart.minBytesApart = 0;
  apart.maxThreads = 3;
  size_t readApart = 0, files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    if (entry.path().extension() != ".xml") continue;
    // Binary mode hands the line ends to both builders just as they are stored.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files++;
    if (ExpectSameTree(xml, true, entry.path().filename().string(), apart) > 0) readApart++;
  }
  EXPECT_GT(files, 100u);
  EXPECT_GE(readApart, 15u);  // every file of several parts
}

TEST(MusicXmlTree, LimitsMetInAPartReadApartGiveTheOneParseError) {
  std::string xml = "<score-partwise><part-list/>";
  for (int p = 0; p < 3; p++) xml += "<part><m><n/></m><m><n><d><e/></d></n></m></part>";
  xml += "</score-partwise>";
  XmlTreeLimits apart, whole;
  apart.minBytesApart = 0;
  apart.maxThreads = 3;
  // A single thread forces the one parse whose result and message the split has to reproduce.
  whole.maxThreads = 1;
  // 1 + 1 + 3 * 7 elements, 6 levels deep: around both limits, met in a part or only in the whole.
  for (const auto& [elements, depth] :
       std::vector<std::pair<size_t, int>>{{23, 6}, {22, 6}, {6, 6}, {23, 5}, {23, 4}}) {
    // 23 elements and 6 levels fit exactly. A limit of 22 is exceeded only by the total, as one
    // part holds 7 elements, so the split has to add up its counts; a limit of 6 is exceeded
    // within a single part. Depths 5 and 4 are exceeded at e and at d, also within a part.
    apart.maxElements = whole.maxElements = elements;
    apart.maxDepth = whole.maxDepth = depth;
    std::string apartError, wholeError;
    auto split = ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), &apartError, true, apart);
    auto one = ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), &wholeError, true, whole);
    const std::string label = std::to_string(elements) + " elements, depth " + std::to_string(depth);
    EXPECT_EQ(split != nullptr, one != nullptr) << label;
    EXPECT_EQ(apartError, wholeError) << label;
    if (split) {
      EXPECT_EQ(split->partsApart, 3u) << label;
      ExpectSameTree(xml, true, label, apart);
    }
  }
}

TEST(MusicXmlTree, PartsAreSplitOnlyFromScoresTheScanIsSureOf) {
  const std::string part = "<part id=\"P\"><measure><note/></measure></part>";
  const std::string two = part + "\n  " + part;
  // A score is split only if between and after its top-level parts there is nothing but blanks and
  // comments. Text, other elements, CDATA or a private instruction there keep it whole, as do an
  // internal DTD subset, another encoding, or a reference other than the five predefined names and
  // numeric ones. A part element inside the part-list is not counted.
  struct Case {
    std::string xml;
    size_t parts;  // 0: kept whole
  } cases[] = {
      {"<score-partwise>" + two + "</score-partwise>", 2},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?><!DOCTYPE score-partwise PUBLIC \"a\" "
       "\"b\"><score-partwise>" +
           two + "</score-partwise>",
       2},
      {"<score-partwise><part-list><part/></part-list>" + part + "<!-- c -->" + part + part + "</score-partwise>", 3},
      {"<score-partwise><part a=\"</part>\" b='>'><!-- </part> --><![CDATA[</part>]]><?x </part>?></part>" + part +
           "</score-partwise>",
       2},
      {"<score-partwise>" + part + "<part/></score-partwise>", 2},
      {"<score-partwise>" + part + "<part>&amp;&lt;&gt;&quot;&apos;&#233;&#x41;</part></score-partwise>", 2},
      {"<score-partwise>" + part + "</score-partwise>", 0},  // one part
      {"<score-timewise>" + two + "</score-timewise>", 0},
      {"<score-partwise/>", 0},
      {"<!DOCTYPE score-partwise [<!ATTLIST part id CDATA \"x\">]><score-partwise>" + two + "</score-partwise>", 0},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><score-partwise>" + two + "</score-partwise>", 0},
      {std::string("\xFF\xFE<\0s\0", 6), 0},  // UTF-16
      {"<score-partwise>" + part + "<part>&e;</part></score-partwise>", 0},
      {"<score-partwise>" + part + "<part a=\"&e;\"/></score-partwise>", 0},
      {"<score-partwise>" + part + "<part><![CDATA[&e]]></part></score-partwise>", 0},  // safe, if more than needed
      {"<score-partwise>" + part + "<part><part></part></part></score-partwise>",
       0},  // cut short: what follows is refused
      {"<score-partwise>" + part + "<part><part/></part></score-partwise>", 2},
      {"<score-partwise>" + part + "text" + part + "</score-partwise>", 0},
      {"<score-partwise>" + part + "<x/>" + part + "</score-partwise>", 0},
      {"<score-partwise>" + two + "<x/></score-partwise>", 0},
      {"<score-partwise>" + part + "<?Vantrel <x/>?>" + part + "</score-partwise>", 0},
      {"<score-partwise>" + part + "<![CDATA[ ]]>" + part + "</score-partwise>", 0},
      {"<score-partwise>" + two + "</score-partwise><?Vantrel <x/>?>", 0},
      {"<score-partwise>" + two, 0},  // cut
      {"<score-partwise>" + part + "<part a=\"x></part></score-partwise>", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> ranges;
    // The ranges count only if the call returns true, so a score kept whole is treated as having
    // none. Each range has to run from the '<' of a start tag up to and including the end of its
    // part, which may be a self-closing tag.
    const bool split = FindXmlTopLevelParts(reinterpret_cast<const uint8_t*>(c.xml.data()), c.xml.size(), 0, &ranges);
    EXPECT_EQ(split ? ranges.size() : 0, c.parts) << c.xml;
    for (const auto& [begin, end] : split ? ranges : std::vector<std::pair<size_t, size_t>>{}) {
      const std::string range = c.xml.substr(begin, end - begin);
      EXPECT_TRUE(range.starts_with("<part") && (range.ends_with("</part>") || range.ends_with("/>"))) << range;
    }
  }
  // Parts under the size asked for are not worth the threads.
  const std::string small = "<score-partwise>" + two + "</score-partwise>";
  std::vector<std::pair<size_t, size_t>> ranges;
  // The size asked for is compared with the bytes of the parts alone: the three blanks between
  // them do not help to reach one byte more than both parts. The next call shows that meeting the
  // size exactly is enough.
  EXPECT_FALSE(FindXmlTopLevelParts(reinterpret_cast<const uint8_t*>(small.data()), small.size(), 2 * part.size() + 1,
                                    &ranges));
  EXPECT_TRUE(FindXmlTopLevelParts(reinterpret_cast<const uint8_t*>(small.data()), small.size(), 2 * part.size(),
                                   &ranges));
}

TEST(MusicXmlTree, BuildsElementsInDocumentOrderWithTrimmedText) {
  auto tree = Parse("<a x=\"1\">\n  <b>  keep  </b>\n  <c/>\n</a>");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->elements.size(), 3u);
  XmlNode* a = tree->elements[0];
  EXPECT_EQ(a->name, "a");
  EXPECT_FALSE(a->hasText);  // indentation between children is dropped
  EXPECT_EQ(a->parent, &tree->root);
  ASSERT_EQ(a->children.size(), 2u);
  // Blanks in an element without children are content and stay, unlike the indentation around b
  // and c.
  EXPECT_EQ(GetXmlText(a->children[0]), std::string("  keep  "));
  EXPECT_EQ(a->children[1]->index, 2u);
  EXPECT_STREQ(GetXmlAttribute(a, "x"), "1");
}

TEST(MusicXmlTree, TextConversion) {
  // Expat has already resolved one layer of escapes when the tree sees the text. An escaped
  // ampersand followed by #233; therefore arrives as a numeric reference, which the tree resolves
  // itself, while named references that appear this way remain text.
  struct Case {
    const char* xml;
    const char* text;
  } cases[] = {
      {"<t>one\ntwo\nthree</t>", "one\rtwo\rthree"},
      {"<t>a&#13;&#10;b</t>", "a\rb"},           // CR LF as references: one line end
      {"<t>a\n\nb</t>", "a\r\rb"},               // an empty line stays
      {"<t>&amp;#233;t&amp;#xE9;</t>", "\xC3\xA9t\xC3\xA9"},  // escaped reference resolved once
      {"<t>x&lt;br&gt;y</t>", "x\ry"},
      {"<t>&amp;lt;b&amp;gt;</t>", "&lt;b&gt;"},  // named references are not decoded a second time
      {"<t>&amp;#0;&amp;#xD800;&amp;#1114112;</t>", "&#0;&#xD800;&#1114112;"},  // invalid code points kept as text
  };
  for (const Case& c : cases) {
    auto tree = Parse(c.xml);
    ASSERT_TRUE(tree) << c.xml;
    EXPECT_EQ(GetXmlText(tree->elements[0]), std::string(c.text)) << c.xml;
  }
}

TEST(MusicXmlTree, MalformedAndHostileDocumentsAreRefused) {
  struct Case {
    std::string xml;
    // Null accepts any message, as long as there is one.
    const char* error;
  } cases[] = {
      {"<a><b></a>", "mismatched tag at line 1"},
      {"<a>\n<b>", "no element found at line 2"},
      {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "entity declarations are not accepted"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>", "entity declarations are not accepted"},
      {std::string(300, '<') , nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.xml, &error)) << c.xml;
    EXPECT_FALSE(error.empty());
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "<d>";
  for (int i = 0; i < 300; i++) deep += "</d>";
  std::string error;
  EXPECT_FALSE(Parse(deep, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos);
  XmlTreeLimits small;
  // The document has four elements, one over the limit.
  small.maxElements = 3;
  EXPECT_FALSE(Parse("<a><b/><c/><d/></a>", &error, small));
  EXPECT_NE(error.find("too many elements"), std::string::npos);
  // The element limit of 3 still holds, but this document has one element, so the refusal has to
  // come from its 17 bytes.
  small.maxInputBytes = 8;
  EXPECT_FALSE(Parse("<a>0123456789</a>", &error, small));
  EXPECT_FALSE(ParseXmlTree(nullptr, 0, &error));
  // A public DOCTYPE (every MusicXML file has one) is fine and loads nothing.
  EXPECT_TRUE(Parse("<!DOCTYPE score-partwise PUBLIC \"-//X//DTD 3.0//EN\" \"http://x/partwise.dtd\"><score-partwise/>"));
}

TEST(MusicXmlTree, PrivateInstructionJoinsTheEnclosingElement) {
  auto tree = Parse("<a><b/><?Vantrel <p q=\"1\"><r/></p>?><c/><?other <z/>?></a>");
  ASSERT_TRUE(tree);
  XmlNode* a = tree->elements[0];
  ASSERT_EQ(a->children.size(), 3u);
  EXPECT_EQ(a->children[1]->name, "p");
  EXPECT_EQ(a->children[1]->children[0]->name, "r");
  EXPECT_EQ(a->children[2]->name, "c");
  // Elements from the instruction are numbered in document order with the others: a 0, b 1, p 2, r
  // 3, c 4. The instruction with another target adds nothing.
  EXPECT_EQ(a->children[2]->index, 4u);
  EXPECT_TRUE(tree->warnings.empty());

  // Two top-level elements: reported, the document is still read, and what
  // the instruction left open does not swallow the rest.
  tree = Parse("<a><?Vantrel <p><q></q></p><s/>?><c/></a>");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->warnings.size(), 1u);
  EXPECT_NE(tree->warnings[0].find("in private tag"), std::string::npos);
  // The old pointer went with the tree that the assignment above replaced.
  a = tree->elements[0];
  // The children are p and c. The second top-level element s is where the inner parse fails, so it
  // never enters the tree, while p was complete by then and stays.
  ASSERT_EQ(a->children.size(), 2u);
  EXPECT_EQ(a->children[1]->name, "c");
  tree = Parse("<a><?Vantrel <p><q>?><c/></a>");
  ASSERT_TRUE(tree);
  // Here p and q are still open when the body ends; c is a child of a only because they are closed
  // on leaving the instruction.
  EXPECT_EQ(tree->elements[0]->children.back()->name, "c");
}

TEST(MusicXmlTree, PathExpressions) {
  auto tree = Parse(
      "<score><part-list><score-part id=\"P1\"/><score-part id=\"P2 \"/></part-list>"
      "<part id=\"P1\"><measure number=\"1\"><note><pitch/><staff>2</staff></note><note/>"
      "<note><staff>1</staff></note><attributes><clef><sign>G</sign></clef></attributes></measure></part>"
      "<part id=\"P2 \"><measure number=\"1\"><words>Allegro vivace</words></measure></part></score>");
  ASSERT_TRUE(tree);
  // The '@' marks the step whose nodes are returned; steps before it must match its ancestors,
  // steps after it its descendants, and without a mark nothing is found. A path may start at any
  // depth. Angle brackets test an attribute and square brackets the text, '*' leaves an end open,
  // and '!' negates. A negated step below the mark means that no such child exists: only the
  // second of the three notes passes "measure/@note/!staff".
  struct Case {
    const char* path;
    size_t count;
  } cases[] = {
      {"@part-list", 1},
      {"part-list/@score-part", 2},
      {"@part<id=P1>", 1},
      {"part<id=P1>/@measure", 1},
      {"part<id=P2>/@measure", 0},  // values compare exactly
      {"measure/attributes/clef/@sign", 1},
      {"measure/note/@staff", 2},
      {"measure/@note/!staff", 1},  // a note with no children at all passes
      {"part<id=P1>/measure/@note/staff[2]", 1},
      {"@note", 3},
      {"@note<!x>", 3},
      {"@measure<number>", 2},
      {"@measure<!number=1>", 0},
      {"@words[Allegro*]", 1},
      {"@words[*vivace]", 1},
      {"@words[*o v*]", 1},
      {"@words[*Allegro vivace*]", 1},
      {"@words[!Allegro]", 1},
      {"@words[Allegro]", 0},
      {"@!note", tree->elements.size() - 3},
      {"score/@part-list", 1},
      {"x/score/@part-list", 0},  // the root matches no step
      {"@measure/note/staff[1]", 1},
      {"@part/!measure", 0},
      {"@measure/!note", 1},
      {"@score/part/measure/note/pitch", 1},
      {"", 0},
      {"@", 0},
      {"<<[[", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectXmlNodes(tree.get(), c.path).size(), c.count) << c.path;

  XmlNode* part = First(tree.get(), "@part<id=P1>");
  // The search starts with the given node itself and does not look inside a node that matched.
  EXPECT_EQ(SelectXmlDescendants(part, "@note").size(), 3u);
  EXPECT_EQ(SelectXmlDescendants(part, "@part").size(), 1u);  // the node itself; not searched further
  EXPECT_EQ(SelectXmlNodesUnder(SelectXmlNodes(tree.get(), "@part"), "@measure").size(), 2u);
  XmlNode* measure = First(tree.get(), "@measure");
  // The position counts from 0 among the children of that name, so 1 is the second note, the empty
  // one, and 3 lies past the last.
  EXPECT_EQ(FindXmlChild(measure, "note", 1)->children.size(), 0u);
  EXPECT_EQ(FindXmlChild(measure, "note", 3), nullptr);
  EXPECT_EQ(FindXmlChild(nullptr, "note", 0), nullptr);
  EXPECT_TRUE(SelectXmlDescendants(nullptr, "@note").empty());
  EXPECT_FALSE(XmlNodeMatches(nullptr, "note"));
}

// Blanks, a sign, digits: the value when it fits 32 bits, else none.
int32_t PlainTextInt(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return kXmlNoInt;
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
    value = value * 10 + (*text - '0');
    // Stops the sum long before it could overflow. 2^31 itself must get through, because with a
    // minus sign it is the smallest valid value; without one the range check at the end turns it
    // away.
    if (value > (1LL << 31)) return kXmlNoInt;
  }
  if (negative) value = -value;
  return value < INT32_MIN || value > INT32_MAX ? kXmlNoInt : static_cast<int32_t>(value);
}

TEST(MusicXmlTree, TextIntegersEqualAPlainReadOnRandomTexts) {
  std::mt19937 rng(7);
  // Repeated digits make numbers likelier than blanks, signs and stray letters. Texts of up to 11
  // characters go past 32 bits now and then.
  static const char kLetters[] = "0123456789000111999 \t\n+-x.";
  std::string xml = "<a>";
  // The values on both sides of the 32-bit limits, which random texts would hardly ever hit.
  std::vector<std::string> texts = {"2147483647", "2147483648", "-2147483648", "-2147483649", "99", "100", "7"};
  for (int i = 0; i < 4000; i++) {
    std::string text;
    for (size_t n = 1 + 2 * (rng() % 6), k = 0; k < n; k++) text += kLetters[rng() % (sizeof kLetters - 1)];  // odd lengths
    texts.push_back(text);
  }
  for (const std::string& text : texts) xml += "<t>" + text + "</t>";
  auto tree = Parse(xml + "</a>");
  ASSERT_TRUE(tree);
  const XmlNode* a = tree->elements[0];
  ASSERT_EQ(a->children.size(), texts.size());
  for (const XmlNode* t : a->children) {
    // The plain read gets the converted text, in which a line end has become a CR, so it has to
    // skip CR as a blank. No text is empty, and blanks alone are kept in an element without
    // children, so the pointer is never null.
    const char* text = GetXmlText(t);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(GetXmlTextInt(t), PlainTextInt(text)) << '"' << text << '"';
  }
}

TEST(MusicXmlTree, Values) {
  auto tree = Parse("<a i=\" 5\" j=\"-12x\" f=\"2.5\" g=\"big\" k=\"99999999999\"><t> 5</t><u/><v>x</v></a>");
  ASSERT_TRUE(tree);
  XmlNode* a = tree->elements[0];
  // Attributes and texts differ here: the attribute with a leading blank has no integer value,
  // while the same characters as text give 5 below. In both, reading ends at the first character
  // that is no digit.
  EXPECT_EQ(GetXmlAttributeInt(a, "i"), kXmlNoInt);  // leading blank
  EXPECT_EQ(GetXmlAttributeInt(a, "j"), -12);
  EXPECT_EQ(GetXmlAttributeInt(a, "k"), kXmlNoInt);  // does not fit
  EXPECT_EQ(GetXmlAttributeInt(a, "none"), kXmlNoInt);
  EXPECT_DOUBLE_EQ(GetXmlAttributeFloat(a, "f"), 2.5);
  // A missing or unreadable float is reported as a huge value, so callers test for 1e20 or more
  // and not for one exact number.
  EXPECT_GE(GetXmlAttributeFloat(a, "g"), 1e20);
  EXPECT_GE(GetXmlAttributeFloat(a, "none"), 1e20);
  EXPECT_EQ(GetXmlTextInt(a->children[0]), 5);
  EXPECT_EQ(GetXmlTextInt(a->children[1]), kXmlNoInt);
  EXPECT_EQ(GetXmlTextInt(a->children[2]), kXmlNoInt);
  EXPECT_GE(GetXmlTextFloat(a->children[1]), 1e20);
  EXPECT_EQ(GetXmlTextInt(nullptr), kXmlNoInt);

  SetXmlAttribute(a, "new", "1");
  SetXmlAttribute(a, "new", "2");  // a second pair; lookups still find the first
  EXPECT_STREQ(GetXmlAttribute(a, "new"), "1");
  EXPECT_EQ(a->attributes->added.size(), 2u);
  // An attribute from the document is changed in its place, so the list of added ones stays at
  // two, whereas setting an added name again appends another pair.
  SetXmlAttributeInt(a, "j", 7);  // a parsed attribute is replaced
  EXPECT_EQ(GetXmlAttributeInt(a, "j"), 7);
  EXPECT_EQ(a->attributes->added.size(), 2u);
  EXPECT_TRUE(XmlNodeMatches(a, "a<new=1>"));
  EXPECT_TRUE(XmlNodeMatches(a, "a<new=2>"));  // any matching pair suffices
  // Nothing is compared here; the call just has to return when there is no node.
  SetXmlAttribute(nullptr, "x", "y");
}

}  // namespace
