// The in-memory XML element tree that the MusicXML import walks, and the
// program's small path language over it.
//
// expat builds the tree in one call over the whole buffer, or, for a large
// partwise score, one call per top-level part on several threads with the
// parts' trees grafted into the rest's (the same tree, node for node). The
// tree is bounded: input size, nesting depth and element count have caps, entity
// declarations refuse the document (so no entity expansion of any kind) and
// no external entity is ever loaded. Element texts have their numeric
// character references and "<br>" resolved (written escaped in the file,
// they survive the XML parse as plain text) and every line end made one CR.
//
// Paths: steps separated by '/'; the step marked with a leading '@' (else
// the first) is the one the node must match, the steps before it its
// ancestors, the text after it a requirement on its children ("!" first:
// every child must match, else at least one). A step is an optional '!'
// (inverting the name test), a name, and predicates: <attr>, <attr=value>,
// [text], [text*], [*text], [*text*], each invertible by a '!' after the
// opening bracket. Every call accepts a missing node and gives the absent
// result. Values: an absent or unreadable integer is kXmlNoInt, an absent
// float kXmlNoFloat (callers treat >= 1e20 as absent).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int32_t kXmlNoInt = 2147483647;
inline constexpr double kXmlNoFloat = 1e30;

struct XmlNode;

// A node's children: a fixed run of the tree's child store, set when the
// element closes (a growing array per node cost several allocations each).
// The slot before the run holds its length, so a leaf keeps one null
// pointer.
struct XmlChildList {
  XmlNode** first = nullptr;
  size_t size() const { return first ? reinterpret_cast<uintptr_t>(first[-1]) : 0; }
  XmlNode** begin() const { return first; }
  XmlNode** end() const { return first + size(); }
  bool empty() const { return first == nullptr; }
  XmlNode* operator[](size_t i) const { return first[i]; }
  XmlNode* back() const { return first[size() - 1]; }
};

// A parsed attribute: both NUL-ended, held by the tree's text store (a
// value replaced by the import points into the node's XmlAttributes).
struct XmlAttribute {
  const char* name;
  const char* value;
};

// What the import wrote on a node.
struct XmlAttributes {
  std::vector<std::pair<std::string, std::string>> added;
  std::deque<std::string> replaced;  // new values of parsed attributes
};

// Kept to 64 bytes: a large document has hundreds of thousands of them.
struct XmlNode {
  uint32_t index = 0;  // document order over all elements, from 0
  uint32_t parsedCount : 31 = 0;
  bool hasText : 1 = false;
  std::string_view name;  // held by the tree's name stores; compare by content (parts parsed apart keep their own)
  const char* text = nullptr;  // NUL-ended, held by the tree's text store; null without text
  XmlNode* parent = nullptr;   // the tree's root for the document element
  XmlChildList children;
  XmlAttribute* parsed = nullptr;             // parsedCount of them, held by the tree's attribute store
  std::unique_ptr<XmlAttributes> attributes;  // none: the import wrote nothing
};

struct XmlTree {
  XmlTree() = default;
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;
  ~XmlTree();
  // No name, no text; its child is the document element. It also holds
  // attributes once the import wrote on any node: only then are the nodes
  // visited when the tree goes (none of them holds anything to free else).
  XmlNode root;
  std::vector<XmlNode*> elements;     // document order
  std::vector<std::string> warnings;  // private instructions that failed to parse
  // Storage the nodes point into, in blocks that never move. A node is built
  // when it is taken (building a block whole cost a pass over fresh memory).
  std::vector<XmlNode*> nodeBlocks;
  std::vector<size_t> nodeBlockUsed;  // nodes built in each block (a part parsed apart leaves its last block short)
  std::vector<std::unique_ptr<XmlNode*[]>> childBlocks;
  std::vector<std::unique_ptr<XmlAttribute[]>> attributeBlocks;
  std::vector<std::unique_ptr<char[]>> textBlocks;
  char* textNext = nullptr;
  size_t textLeft = 0;
  size_t partsApart = 0;  // top-level parts parsed on their own (0: the document in one parse)
};

struct XmlTreeLimits {
  size_t maxInputBytes = 64u << 20;
  size_t maxElements = 4u << 20;
  int maxDepth = 256;
  // A score whose parts hold at least this many bytes has its parts parsed
  // on several threads (never more than maxThreads; 0: the CPUs this process
  // may run on). The tree and any error are those of the one parse.
  size_t minBytesApart = 256u << 10;
  unsigned maxThreads = 0;
};

// The byte ranges [first, second) of the <part> children of a partwise
// score's root, when the document is plain enough that each part parses on
// its own exactly as in place (see the scan); else false, and the document
// is parsed whole.
bool FindXmlTopLevelParts(const uint8_t* data, size_t size, size_t minBytes,
                          std::vector<std::pair<size_t, size_t>>* parts);

// Parses a whole document; on failure null, and `error` (may be null)
// receives "<expat text> at line <n>" or the limit that was met.
std::unique_ptr<XmlTree> ParseXmlTree(const uint8_t* data, size_t size, std::string* error, bool trim = true,
                                      const XmlTreeLimits& limits = {});

// Frees the tree with all its nodes, names, texts and lists, and leaves null.
void FreeXmlTree(std::unique_ptr<XmlTree>* tree);

// Every element of the tree that matches, in document order.
std::vector<XmlNode*> SelectXmlNodes(const XmlTree* tree, std::string_view path);
// The topmost matches at or below a node (a match is not searched further).
std::vector<XmlNode*> SelectXmlDescendants(XmlNode* node, std::string_view path);
// The same over every node of a list, as one list.
std::vector<XmlNode*> SelectXmlNodesUnder(const std::vector<XmlNode*>& nodes, std::string_view path);
// The n-th direct child (from 0) matching the path, or null.
XmlNode* FindXmlChild(const XmlNode* node, std::string_view path, int n = 0);
bool XmlNodeMatches(const XmlNode* node, std::string_view path);

const char* GetXmlAttribute(const XmlNode* node, const char* name);
int32_t GetXmlAttributeInt(const XmlNode* node, const char* name);
double GetXmlAttributeFloat(const XmlNode* node, const char* name);
const char* GetXmlText(const XmlNode* node);
int32_t GetXmlTextInt(const XmlNode* node);
double GetXmlTextFloat(const XmlNode* node);
// Replaces a parsed attribute's value, else appends an added pair (the added
// list is not searched first: lookups return the first pair of a name).
void SetXmlAttribute(XmlNode* node, const char* name, const std::string& value);
void SetXmlAttributeInt(XmlNode* node, const char* name, int32_t value);

// The text of a child element found by path, or null.
const char* GetXmlChildText(const XmlNode* node, std::string_view path);

// A selection's list, freed once the caller is done with it (the nodes stay
// the tree's).
void FreeXmlNodeList(std::vector<XmlNode*>* list);

// Growing arrays of pointer blocks (tag 'xmlp') in whole 4096-byte steps:
// the array for newCount entries of elementSize bytes, the same block while
// the rounded size does not change; a newCount of 0 frees it and gives null.
// When memory runs out the old block comes back unchanged, so the caller
// must not add the entry. The tree itself grows its arrays geometrically:
// fixed steps would copy a large document's arrays over and over.
void* GrowPtr(void* array, size_t elementSize, size_t oldCount, size_t newCount);
// A copy of exactly count pointer entries (tag 'xmlq'), the old array freed;
// null for 0 entries, or when memory ran out (the old array is then kept).
void** ShrinkPtrArray(void** array, size_t count);
