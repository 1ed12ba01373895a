/*
 * Feeds small XML strings through the tree parser and checks the tree, the text and number
 * conversions, the path expressions and the refusals. The unique_ptr from Parse owns the tree, and
 * the nodes that First and the selectors give are plain pointers, so the tests hold the tree in a
 * local while they read nodes. Refused input shows as a null tree with a message in the error
 * string, while trouble inside a private instruction leaves a usable tree and a line in its
 * warnings.
 */
#include "import/musicxml_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::unique_ptr<XmlTree> Parse(const std::string& xml, std::string* error = nullptr, const XmlTreeLimits& limits = {}) {
  return ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), error, true, limits);
}

XmlNode* First(const XmlTree* tree, const std::string& path) {
  auto nodes = SelectXmlNodes(tree, path);
  return nodes.empty() ? nullptr : nodes[0];
}

TEST(MusicXmlTree, BuildsElementsInDocumentOrderWithTrimmedText) {
  auto tree = Parse("<a x=\"1\">\n  <b>  keep  </b>\n  <c/>\n</a>");
  ASSERT_TRUE(tree);
  // Elements are numbered in document order from 0: a is 0, b is 1 and c is 2. The root node above
  // a is not one of them.
  ASSERT_EQ(tree->elements.size(), 3u);
  XmlNode* a = tree->elements[0];
  EXPECT_EQ(a->name, "a");
  EXPECT_FALSE(a->hasText);  // indentation between children is dropped
  EXPECT_EQ(a->parent, &tree->root);
  ASSERT_EQ(a->children.size(), 2u);
  EXPECT_EQ(GetXmlText(a->children[0]), std::string("  keep  "));
  EXPECT_EQ(a->children[1]->index, 2u);
  EXPECT_STREQ(GetXmlAttribute(a, "x"), "1");
}

// Line ends come out as CR, and a br tag that appears once the XML references are resolved becomes
// one too. Numeric references get a second step: the escaped 233 is first read as a plain
// reference and then becomes the UTF-8 bytes C3 A9. D800 is a surrogate and 1114112 is 0x110000,
// one past the last code point, so both stay as written.
TEST(MusicXmlTree, TextConversion) {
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
  // The 300 elements are all closed, so the depth is the only reason to refuse this document.
  for (int i = 0; i < 300; i++) deep += "<d>";
  for (int i = 0; i < 300; i++) deep += "</d>";
  std::string error;
  EXPECT_FALSE(Parse(deep, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos);
  XmlTreeLimits small;
  // The document has four elements, a to d, one over this bound.
  small.maxElements = 3;
  EXPECT_FALSE(Parse("<a><b/><c/><d/></a>", &error, small));
  EXPECT_NE(error.find("too many elements"), std::string::npos);
  // The input is 17 bytes with a single element, so the byte bound of 8 is what stops it and not
  // the element bound of 3.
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
  // Elements from the instruction take numbers in place: a 0, b 1, p 2, r 3, c 4. The z in the
  // other instruction is neither a child nor counted.
  EXPECT_EQ(a->children[2]->index, 4u);
  EXPECT_TRUE(tree->warnings.empty());

  // Two top-level elements: reported, the document is still read, and what
  // the instruction left open does not swallow the rest.
  tree = Parse("<a><?Vantrel <p><q></q></p><s/>?><c/></a>");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->warnings.size(), 1u);
  EXPECT_NE(tree->warnings[0].find("in private tag"), std::string::npos);
  a = tree->elements[0];
  // One child comes from the instruction and one is c, so p and s did not both join a.
  ASSERT_EQ(a->children.size(), 2u);
  EXPECT_EQ(a->children[1]->name, "c");
  // Both p and q are still open when the instruction ends; c must land under a, not under q.
  tree = Parse("<a><?Vantrel <p><q>?><c/></a>");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->elements[0]->children.back()->name, "c");
}

TEST(MusicXmlTree, PathExpressions) {
  auto tree = Parse(
      "<score><part-list><score-part id=\"P1\"/><score-part id=\"P2 \"/></part-list>"
      "<part id=\"P1\"><measure number=\"1\"><note><pitch/><staff>2</staff></note><note/>"
      "<note><staff>1</staff></note><attributes><clef><sign>G</sign></clef></attributes></measure></part>"
      "<part id=\"P2 \"><measure number=\"1\"><words>Allegro vivace</words></measure></part></score>");
  ASSERT_TRUE(tree);
  // The step marked @ is the one returned and the steps around it are conditions, so
  // measure/@note/!staff gives the one note without a staff child. Angle brackets test an
  // attribute, square brackets the whole text unless a * opens that end, and ! negates. A path may
  // start at any depth.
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
  EXPECT_EQ(SelectXmlDescendants(part, "@note").size(), 3u);
  EXPECT_EQ(SelectXmlDescendants(part, "@part").size(), 1u);  // the node itself; not searched further
  EXPECT_EQ(SelectXmlNodesUnder(SelectXmlNodes(tree.get(), "@part"), "@measure").size(), 2u);
  XmlNode* measure = First(tree.get(), "@measure");
  // The last argument counts from 0 among the children of that name: 1 is the second note, and 3
  // is past the end.
  EXPECT_EQ(FindXmlChild(measure, "note", 1)->children.size(), 0u);
  EXPECT_EQ(FindXmlChild(measure, "note", 3), nullptr);
  EXPECT_EQ(FindXmlChild(nullptr, "note", 0), nullptr);
  EXPECT_TRUE(SelectXmlDescendants(nullptr, "@note").empty());
  EXPECT_FALSE(XmlNodeMatches(nullptr, "note"));
}

TEST(MusicXmlTree, Values) {
  auto tree = Parse("<a i=\" 5\" j=\"-12x\" f=\"2.5\" g=\"big\" k=\"99999999999\"><t> 5</t><u/><v>x</v></a>");
  ASSERT_TRUE(tree);
  XmlNode* a = tree->elements[0];
  // Attribute integers refuse a leading blank but text integers accept one, so the same characters
  // give no value here and 5 further down.
  EXPECT_EQ(GetXmlAttributeInt(a, "i"), kXmlNoInt);  // leading blank
  EXPECT_EQ(GetXmlAttributeInt(a, "j"), -12);
  EXPECT_EQ(GetXmlAttributeInt(a, "k"), kXmlNoInt);  // does not fit
  EXPECT_EQ(GetXmlAttributeInt(a, "none"), kXmlNoInt);
  EXPECT_DOUBLE_EQ(GetXmlAttributeFloat(a, "f"), 2.5);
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
  SetXmlAttributeInt(a, "j", 7);  // a parsed attribute is replaced
  EXPECT_EQ(GetXmlAttributeInt(a, "j"), 7);
  EXPECT_EQ(a->attributes->added.size(), 2u);
  EXPECT_TRUE(XmlNodeMatches(a, "a<new=1>"));
  EXPECT_TRUE(XmlNodeMatches(a, "a<new=2>"));  // any matching pair suffices
  SetXmlAttribute(nullptr, "x", "y");
}

}  // namespace
