/*
 * Parses XML with expat into a tree of nodes, then offers path queries, typed reads and attribute
 * changes on it. The parser callbacks share one ParseState: a start tag opens a node on its stack,
 * text gathers beside it, and the end tag moves text and children into blocks owned by the tree.
 * Pointers to nodes and their text therefore end with the tree. Path queries rest on MatchXmlPath,
 * which tests a single node against a pattern. Two helpers at the end resize arrays held in tagged
 * memory blocks.
 */
#include "import/musicxml_tree.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory.h"

namespace {

// Working data of one parse. The bottom of the stack is the tree's own root, put there by
// ParseXmlTree, so every element met has a parent. stack and childStarts grow and shrink together;
// openText only grows.
struct ParseState {
  XmlTree* tree = nullptr;
  // The parser now running. OnInstruction swaps in its inner one for a while, so that Stop halts
  // the right parser.
  XML_Parser parser = nullptr;
  std::vector<XmlNode*> stack;
  // The children met so far of every open element, innermost last; each open
  // element's run starts at its entry of childStarts (parallel to stack).
  std::vector<XmlNode*> openChildren;
  std::vector<size_t> childStarts;
  // The text gathered so far of every open element (parallel to stack; the
  // strings keep their room from one element to the next).
  std::vector<std::string> openText;
  XmlNode** blockNext = nullptr;  // free room in the tree's newest child block
  size_t blockLeft = 0;
  const XmlTreeLimits* limits = nullptr;
  bool trim = true;
  std::string failure;  // a limit that stopped the parse
};

// Everything up to 0x20 counts as blank, control characters included, and so does an empty run.
// The unsigned cast keeps UTF-8 bytes from 0x80 up from comparing as negative and passing for
// blanks.
bool OnlyBlanks(const char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(s[i]) > 0x20) return false;
  return true;
}

// Moves the children gathered for the innermost open element into the
// tree's child store.
void CloseChildren(ParseState* state, XmlNode* node) {
  // The innermost run is the tail of openChildren. If that holds a, b, c and the node's run starts
  // at 1, then b and c become its children, and a stays behind for an outer element.
  const size_t start = state->childStarts.back();
  state->childStarts.pop_back();
  const size_t count = state->openChildren.size() - start;
  node->children = XmlChildList{};
  if (count == 0) return;
  if (count > state->blockLeft) {
    // A child list must be contiguous, so one that does not fit leaves the rest of the old block
    // unused. 3 children get a block of 16384 entries, 20000 get one of exactly 20000. Blocks are
    // not moved later, so finished lists stay valid.
    const size_t size = std::max<size_t>(count, 16384);
    state->tree->childBlocks.emplace_back(new XmlNode*[size]);
    state->blockNext = state->tree->childBlocks.back().get();
    state->blockLeft = size;
  }
  std::copy(state->openChildren.begin() + static_cast<std::ptrdiff_t>(start), state->openChildren.end(),
            state->blockNext);
  node->children = XmlChildList{state->blockNext, count};
  state->blockNext += count;
  state->blockLeft -= count;
  state->openChildren.resize(start);
}

// Nodes are handed out from fixed blocks instead of a growing vector, because parent pointers,
// child lists and the elements list all keep their addresses.
XmlNode* NewNode(XmlTree* tree) {
  constexpr size_t kBlock = 8192;
  if (tree->nodeBlocks.empty() || tree->nodeBlockUsed == kBlock) {
    tree->nodeBlocks.emplace_back(new XmlNode[kBlock]);
    tree->nodeBlockUsed = 0;
  }
  return &tree->nodeBlocks.back()[tree->nodeBlockUsed++];
}

// A NUL-ended copy in the tree's text store.
const char* StoreText(XmlTree* tree, const std::string& text) {
  const size_t need = text.size() + 1;
  if (need > tree->textLeft) {
    // Texts share blocks of 65536 bytes; one that needs more gets a block of its own size. The
    // room left in the previous block is given up.
    const size_t size = std::max<size_t>(need, 1u << 16);
    tree->textBlocks.emplace_back(new char[size]);
    tree->textNext = tree->textBlocks.back().get();
    tree->textLeft = size;
  }
  char* out = tree->textNext;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  tree->textNext += need;
  tree->textLeft -= need;
  return out;
}

// Equal names share one stored string. The incoming name belongs to expat and lasts only for the
// callback, so a new one is copied first. The index holds views into names, whose strings must
// therefore not move as it grows.
std::string_view InternName(XmlTree* tree, const char* name) {
  const std::string_view key(name);
  auto it = tree->nameIndex.find(key);
  if (it != tree->nameIndex.end()) return *it;
  const std::string& stored = tree->names.emplace_back(key);
  return *tree->nameIndex.insert(std::string_view(stored)).first;
}

// Keeps the first reason, since later ones are only consequences. Expat may still deliver some
// callbacks after being stopped, which is why the handlers test failure before they add anything.
void Stop(ParseState* state, const char* why) {
  if (state->failure.empty()) state->failure = why;
  XML_StopParser(state->parser, XML_FALSE);
}

// Expects a code point already checked by NumericReference. U+00E9 falls in the two-byte range and
// gives C3 A9.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A numeric reference "&#N;" or "&#xH;" at text[i]: its length, and the
// code point when it is a valid one (no surrogates, no NUL, <= 0x10FFFF).
size_t NumericReference(const std::string& text, size_t i, uint32_t* code) {
  if (text.compare(i, 2, "&#") != 0) return 0;
  size_t j = i + 2;
  bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
  if (hex) j++;
  uint32_t value = 0;
  size_t digits = 0;
  // Eight digits at most keep the value within 32 bits, even for FFFFFFFF. With a ninth digit the
  // next character is not ';', and the reference is refused.
  for (; j < text.size() && digits < 8; j++, digits++) {
    char c = text[j];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (digits == 0 || j >= text.size() || text[j] != ';') return 0;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  // At this point j stands on the ';'. For "&#233;" at 0 it is 5, so the length is 6. A result of
  // 0 means no valid reference, and the caller then copies the characters as they are.
  return j + 1 - i;
}

// Resolves what the XML parse left escaped (numeric references, "<br>"),
// then makes every line end one CR (CR LF and LF CR count as one).
std::string ConvertElementText(const std::string& text) {
  // Most texts hold none of these characters and are returned unchanged. Expat has already
  // resolved ordinary references; one still visible here was escaped twice, as in "&amp;#233;".
  if (text.find_first_of("&<\r\n") == std::string::npos) return text;
  std::string resolved;
  resolved.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code;
    if (size_t n = NumericReference(text, i, &code)) {
      AppendUtf8(&resolved, code);
      i += n;
    } else if (text.compare(i, 4, "<br>") == 0) {
      resolved.push_back('\n');
      i += 4;
    } else {
      resolved.push_back(text[i++]);
    }
  }
  // Line ends are unified in a second pass so that those written as references or "<br>" are
  // covered too: "&#13;&#10;" becomes one CR.
  std::string out;
  out.reserve(resolved.size());
  for (size_t i = 0; i < resolved.size(); i++) {
    char c = resolved[i];
    if (c == '\n' || c == '\r') {
      out.push_back('\r');
      char other = c == '\n' ? '\r' : '\n';
      // Only the opposite character is swallowed as a partner, so two LF in a row remain two line
      // ends.
      if (i + 1 < resolved.size() && resolved[i + 1] == other) i++;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  if (!state->failure.empty()) return;
  XmlTree* tree = state->tree;
  if (tree->elements.size() >= state->limits->maxElements) return Stop(state, "too many elements");
  // The stack also counts the tree root. With a maxDepth of 2, an element on the third level finds
  // three entries and is refused.
  if (static_cast<int>(state->stack.size()) > state->limits->maxDepth) return Stop(state, "elements nested too deeply");
  XmlNode* node = NewNode(tree);
  // The index is the node's place in tree->elements, which is in document order. It relies on the
  // node being appended there before the next element starts.
  node->index = static_cast<uint32_t>(tree->elements.size());
  node->name = InternName(tree, name);
  // Expat passes names and values alternately, ended by a null. They are counted first to reserve
  // once, and an element without attributes gets no attribute object at all.
  if (attributes[0] && attributes[1]) {
    size_t n = 0;
    while (attributes[2 * n] && attributes[2 * n + 1]) n++;
    node->attributes = std::make_unique<XmlAttributes>();
    node->attributes->parsed.reserve(n);
    for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) node->attributes->parsed.emplace_back(a[0], a[1]);
  }
  XmlNode* parent = state->stack.back();
  node->parent = parent;
  std::string& parentText = state->openText[state->stack.size() - 1];
  // Blank text before a child is usually just indentation. It is dropped together with hasText, so
  // GetXmlText gives null for such a parent. Text with anything visible in it stays.
  if (state->trim && parent->hasText && OnlyBlanks(parentText.data(), parentText.size())) {
    parent->hasText = false;
    parentText.clear();
  }
  state->openChildren.push_back(node);
  state->stack.push_back(node);
  // Adding an entry may move the strings, so parentText must not be used from here on.
  if (state->openText.size() < state->stack.size()) state->openText.emplace_back();
  state->openText[state->stack.size() - 1].clear();
  // Recorded after the node itself was added, so the node belongs to its parent's run and its own
  // run starts empty.
  state->childStarts.push_back(state->openChildren.size());
  tree->elements.push_back(node);
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* state = static_cast<ParseState*>(data);
  if (state->stack.size() <= 1) return;  // a private instruction's stray end
  XmlNode* node = state->stack.back();
  // Fetched before the stack is popped, because the text slot is found from the stack's size.
  std::string& text = state->openText[state->stack.size() - 1];
  state->stack.pop_back();
  if (node->hasText) {
    if (text.find_first_of("&<\r\n") != std::string::npos) text = ConvertElementText(text);
    node->text = StoreText(state->tree, text);
    node->textSize = static_cast<uint32_t>(text.size());
  }
  // Needed for childless elements too, since it removes their entry from childStarts; otherwise
  // the runs of all outer elements would shift.
  CloseChildren(state, node);
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* state = static_cast<ParseState*>(data);
  if (!state->failure.empty() || len < 0) return;
  XmlNode* node = state->stack.back();
  if (node == &state->tree->root) return;
  // The node's children are still gathering: it has some when its run is not empty.
  const bool hasChildren = state->openChildren.size() > state->childStarts.back();
  // Blanks after a child are dropped here, and those before the first child by OnStart. An element
  // that holds only a space and no children keeps it.
  if (state->trim && hasChildren && OnlyBlanks(s, static_cast<size_t>(len))) return;
  // Expat may deliver one stretch of text in several calls, so the pieces are appended and not
  // assigned.
  node->hasText = true;
  state->openText[state->stack.size() - 1].append(s, static_cast<size_t>(len));
}

void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
  // Any entity declaration ends the parse. The five predefined entities and character references
  // need no declaration and still work.
  Stop(static_cast<ParseState*>(data), "entity declarations are not accepted");
}

XML_Parser NewParser(ParseState* state, bool withInstructions);

// Parses the body of one particular processing instruction as a document of its own, with the same
// handlers and state, so its elements become children of the element open at that point. Other
// instructions are ignored.
void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char* body) {
  auto* state = static_cast<ParseState*>(data);
  if (!state->failure.empty() || std::strcmp(target, "Vantrel") != 0) return;
  // The inner document's elements join the enclosing element; whatever it
  // leaves open is closed again so the outer document keeps its nesting.
  size_t depth = state->stack.size();
  XML_Parser outer = state->parser;
  // The inner parser gets no instruction handler, so instructions inside an instruction are not
  // followed and the nesting ends here.
  XML_Parser inner = NewParser(state, false);
  if (!inner) return;
  state->parser = inner;
  // An empty body is an error for expat as well, since it has no root element; it ends up as a
  // warning below.
  XML_Status status = XML_Parse(inner, body, static_cast<int>(std::strlen(body)), XML_TRUE);
  if (status != XML_STATUS_OK && state->failure.empty()) {
    // Reported and passed over: the rest of the document is kept.
    state->tree->warnings.push_back(std::string(XML_ErrorString(XML_GetErrorCode(inner))) + " at line " +
                                    std::to_string(static_cast<long>(XML_GetCurrentLineNumber(inner))) +
                                    " in private tag");
  }
  XML_ParserFree(inner);
  state->parser = outer;
  while (state->stack.size() > depth) OnEnd(state, nullptr);
  // A broken inner document is only a warning, but a limit or an entity declaration met inside it
  // must end the outer parse too. The inner stop did not reach that parser.
  if (!state->failure.empty()) XML_StopParser(outer, XML_FALSE);
}

XML_Parser NewParser(ParseState* state, bool withInstructions) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return nullptr;
  XML_SetUserData(parser, state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_SetEntityDeclHandler(parser, OnEntityDeclaration);
  // Keeps expat from processing parameter entities, and with them an external DTD subset.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  if (withInstructions) XML_SetProcessingInstructionHandler(parser, OnInstruction);
  return parser;
}

// ---- paths

struct Span {
  const char* begin;
  const char* end;
  size_t size() const { return static_cast<size_t>(end - begin); }
  bool Equals(std::string_view s) const { return s.size() == size() && std::memcmp(s.data(), begin, size()) == 0; }
};

// With a null value, the attribute only has to be present. Attributes read from the file and those
// added later are both searched.
bool AttributeHolds(const XmlNode* node, Span name, const Span* value) {
  if (!node->attributes) return false;
  for (const auto* list : {&node->attributes->parsed, &node->attributes->added})
    for (const auto& [n, v] : *list)
      if (name.Equals(n) && (!value || value->Equals(v))) return true;
  return false;
}

// A '*' at either end is a wildcard: "ab*" tests the start, "*ab" the end, "*ab*" any place, and
// "ab" the whole text. A lone "*" accepts any text, but an element without text fails every
// pattern.
bool TextHolds(const XmlNode* node, Span pattern) {
  if (!node->hasText) return false;
  bool head = pattern.size() > 0 && *pattern.begin == '*';
  if (head) pattern.begin++;
  bool tail = pattern.size() > 0 && pattern.end[-1] == '*';
  if (tail) pattern.end--;
  const std::string_view text(node->text, node->textSize);
  size_t n = pattern.size();
  if (n > text.size()) return false;
  if (!head && !tail) return pattern.Equals(text);
  if (!head) return std::memcmp(text.data(), pattern.begin, n) == 0;
  if (!tail) return std::memcmp(text.data() + text.size() - n, pattern.begin, n) == 0;
  return text.find(std::string_view(pattern.begin, n)) != std::string_view::npos;
}

// One step [begin, end) (no '/', no leading '@').
bool StepMatches(const XmlNode* node, Span step) {
  if (!node || node->parent == nullptr) return false;  // the root has no name
  const char* p = step.begin;
  // A leading '!' inverts the name only; the predicates after it must still hold. A lone '!' fits
  // any element, because no element name is empty.
  bool negated = p < step.end && *p == '!';
  if (negated) p++;
  const char* nameEnd = p;
  while (nameEnd < step.end && *nameEnd != '<' && *nameEnd != '[') nameEnd++;
  bool same = Span{p, nameEnd}.Equals(node->name);
  if (same == negated) return false;
  p = nameEnd;
  while (p < step.end) {
    char open = *p++;
    // A '!' just inside the bracket inverts that one predicate: "note<!size=cue>" fits a note
    // whose size attribute is absent or has another value.
    bool invert = p < step.end && *p == '!';
    if (invert) p++;
    bool holds;
    if (open == '<') {
      const char* q = p;
      while (q < step.end && *q != '=' && *q != '>') q++;
      Span name{p, q};
      if (q < step.end && *q == '=') {
        const char* v = q + 1;
        const char* w = v;
        while (w < step.end && *w != '>') w++;
        Span value{v, w};
        holds = AttributeHolds(node, name, &value);
        // A predicate without its closing bracket runs to the end of the step.
        p = w < step.end ? w + 1 : w;
      } else {
        holds = AttributeHolds(node, name, nullptr);
        p = q < step.end ? q + 1 : q;
      }
    } else if (open == '[') {
      const char* q = p;
      while (q < step.end && *q != ']') q++;
      holds = TextHolds(node, Span{p, q});
      p = q < step.end ? q + 1 : q;
    } else {
      return false;  // stray text after a predicate
    }
    if (holds == invert) return false;
  }
  return true;
}

// Brackets are not considered here, so a '/' inside a predicate ends the step as well. An
// attribute value or text containing one cannot be written in a path.
const char* StepEnd(const char* p, const char* end) {
  while (p < end && *p != '/') p++;
  return p;
}

// A child requirement: the first step of [begin, end) and, below it, the rest.
bool ChildMatches(const XmlNode* child, const char* begin, const char* end, int depth);

// Normally one fitting child is enough. If the step begins with '!', every child has to fit, so
// "!rest" means that no child is a rest, and it also holds for a node without children. The depth
// bound limits the recursion on long paths.
bool ChildrenSatisfy(const XmlNode* node, const char* begin, const char* end, int depth) {
  if (depth > 64) return false;
  bool every = begin < end && *begin == '!';
  if (every) {
    for (const XmlNode* child : node->children)
      if (!ChildMatches(child, begin, end, depth)) return false;
    return true;
  }
  for (const XmlNode* child : node->children)
    if (ChildMatches(child, begin, end, depth)) return true;
  return false;
}

bool ChildMatches(const XmlNode* child, const char* begin, const char* end, int depth) {
  const char* stepEnd = StepEnd(begin, end);
  if (!StepMatches(child, Span{begin, stepEnd})) return false;
  if (stepEnd >= end) return true;
  return ChildrenSatisfy(child, stepEnd + 1, end, depth + 1);
}

// The '@' marks the step the node itself must fit. Steps before it are its ancestors, steps after
// it are required below it. "part/@measure/note" fits a measure whose parent is a part and which
// has a note child. Without '@' the first step is the node's.
bool MatchXmlPath(const XmlNode* node, std::string_view path) {
  if (!node) return false;
  const char* begin = path.data();
  const char* end = begin + path.size();
  const char* at = static_cast<const char*>(std::memchr(begin, '@', path.size()));
  const char* selected = at ? at + 1 : begin;
  const char* selectedEnd = StepEnd(selected, end);
  if (!StepMatches(node, Span{selected, selectedEnd})) return false;
  // Ancestors, nearest first.
  const XmlNode* ancestor = node->parent;
  const char* stepEnd = at ? at : begin;  // just past the '/' before the selected step
  while (stepEnd > begin) {
    const char* stop = stepEnd - 1;  // the '/'
    const char* start = stop;
    while (start > begin && start[-1] != '/') start--;
    // StepMatches refuses both null and the tree root. A path with more ancestors than the node
    // has thus ends here, before the parent is followed.
    if (!StepMatches(ancestor, Span{start, stop})) return false;
    ancestor = ancestor->parent;
    stepEnd = start;
  }
  if (selectedEnd < end) return ChildrenSatisfy(node, selectedEnd + 1, end, 0);
  return true;
}

// Collects fitting nodes at or below the given one. Nothing inside a fitting node is searched, so
// a match nested in another is not listed.
void CollectTopmost(XmlNode* node, std::string_view path, std::vector<XmlNode*>* out) {
  // Iterative, in child order: the tree may be deep.
  std::vector<std::pair<XmlNode*, size_t>> pending{{node, 0}};
  if (MatchXmlPath(node, path)) {
    out->push_back(node);
    return;
  }
  while (!pending.empty()) {
    auto& [current, next] = pending.back();
    if (next >= current->children.size()) {
      pending.pop_back();
      continue;
    }
    // The position is advanced before anything is pushed: emplace_back may move the vector, and
    // then current and next no longer refer to anything valid.
    XmlNode* child = current->children[next++];
    if (MatchXmlPath(child, path)) out->push_back(child);
    else pending.emplace_back(child, 0);
  }
}

// Reads the number at the start and ignores what follows: "4.5" gives 4. Leading blanks, a sign
// alone and values outside 32 bits are refused, and value is then left untouched.
bool LeadingInt(const char* s, int32_t* value) {
  if (!(*s == '+' || *s == '-' || (*s >= '0' && *s <= '9'))) return false;
  errno = 0;
  char* end;
  long long v = std::strtoll(s, &end, 10);
  if (end == s || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::unique_ptr<XmlTree> ParseXmlTree(const uint8_t* data, size_t size, std::string* error, bool trim,
                                      const XmlTreeLimits& limits) {
  if (error) error->clear();
  if (!data || size == 0) {
    if (error) *error = "empty document";
    return nullptr;
  }
  // Expat takes the length as an int, so that limit applies whatever the caller allows.
  if (size > limits.maxInputBytes || size > static_cast<size_t>(INT_MAX)) {
    if (error) *error = "document too large";
    return nullptr;
  }
  auto tree = std::make_unique<XmlTree>();
  ParseState state;
  state.tree = tree.get();
  state.limits = &limits;
  state.trim = trim;
  // The root gets an entry in each of the three parallel lists, just as OnStart gives one to an
  // element.
  state.stack.push_back(&tree->root);
  state.childStarts.push_back(0);
  state.openText.emplace_back();
  state.parser = NewParser(&state, true);
  if (!state.parser) {
    if (error) *error = "out of memory";
    return nullptr;
  }
  XML_Status status = XML_Parse(state.parser, reinterpret_cast<const char*>(data), static_cast<int>(size), XML_TRUE);
  if (status != XML_STATUS_OK || !state.failure.empty()) {
    if (error) {
      // A limit's own message is preferred, as expat would only report that parsing was aborted.
      // Text and line number must be read before the parser is freed.
      const char* why = state.failure.empty() ? XML_ErrorString(XML_GetErrorCode(state.parser)) : state.failure.c_str();
      *error = std::string(why ? why : "error") + " at line " +
               std::to_string(static_cast<long>(XML_GetCurrentLineNumber(state.parser)));
    }
    XML_ParserFree(state.parser);
    return nullptr;
  }
  XML_ParserFree(state.parser);
  // No end tag closes the tree root, so its children are moved to the store here.
  CloseChildren(&state, &tree->root);
  tree->elements.shrink_to_fit();
  return tree;
}

void FreeXmlTree(std::unique_ptr<XmlTree>* tree) {
  if (tree) tree->reset();
}

// Tests every element in document order, so matches nested in other matches are included, unlike
// in SelectXmlDescendants. The nodes still belong to the tree.
std::vector<XmlNode*> SelectXmlNodes(const XmlTree* tree, std::string_view path) {
  std::vector<XmlNode*> out;
  if (!tree) return out;
  for (XmlNode* node : tree->elements)
    if (MatchXmlPath(node, path)) out.push_back(node);
  return out;
}

std::vector<XmlNode*> SelectXmlDescendants(XmlNode* node, std::string_view path) {
  std::vector<XmlNode*> out;
  if (node) CollectTopmost(node, path, &out);
  return out;
}

// Each start node is searched on its own. If one lies inside another, the same node can appear
// twice in the result.
std::vector<XmlNode*> SelectXmlNodesUnder(const std::vector<XmlNode*>& nodes, std::string_view path) {
  std::vector<XmlNode*> out;
  for (XmlNode* node : nodes)
    if (node) CollectTopmost(node, path, &out);
  return out;
}

static bool IsPlainName(std::string_view path) {
  for (char c : path)
    if (c == '@' || c == '/' || c == '<' || c == '[' || c == '!') return false;
  return true;
}

XmlNode* FindXmlChild(const XmlNode* node, std::string_view path, int n) {
  if (!node || n < 0) return nullptr;
  if (IsPlainName(path)) {  // a plain name: the common case, kept cheap
    // n counts only fitting children, since it is lowered only after the name has matched: 0 gives
    // the first, 1 the second.
    for (XmlNode* child : node->children)
      if (child->name == path && n-- == 0) return child;
    return nullptr;
  }
  for (XmlNode* child : node->children)
    if (MatchXmlPath(child, path) && n-- == 0) return child;
  return nullptr;
}

bool XmlNodeMatches(const XmlNode* node, std::string_view path) { return MatchXmlPath(node, path); }

// The result points into the stored string and holds only until that attribute is changed or the
// tree is freed.
const char* GetXmlAttribute(const XmlNode* node, const char* name) {
  if (!node || !name || !node->attributes) return nullptr;
  for (const auto* list : {&node->attributes->parsed, &node->attributes->added})
    for (const auto& [n, v] : *list)
      if (n == name) return v.c_str();
  return nullptr;
}

// Blanks before the number are not skipped, unlike in GetXmlTextInt: " 4" gives kXmlNoInt.
int32_t GetXmlAttributeInt(const XmlNode* node, const char* name) {
  const char* value = GetXmlAttribute(node, name);
  int32_t result;
  return value && LeadingInt(value, &result) ? result : kXmlNoInt;
}

// Text after the number is ignored. Since strtod also reads "inf" and "nan", a caller that needs a
// finite value has to check for it.
double GetXmlAttributeFloat(const XmlNode* node, const char* name) {
  const char* value = GetXmlAttribute(node, name);
  if (!value) return kXmlNoFloat;
  char* end;
  double v = std::strtod(value, &end);
  return end == value ? kXmlNoFloat : v;
}

// Gives null, not an empty string, for an element without text, so callers can tell the two apart.
const char* GetXmlText(const XmlNode* node) { return node && node->hasText ? node->text : nullptr; }

int32_t GetXmlTextInt(const XmlNode* node) {
  const char* text = GetXmlText(node);
  if (!text) return kXmlNoInt;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
  int32_t result;
  return LeadingInt(text, &result) ? result : kXmlNoInt;
}

double GetXmlTextFloat(const XmlNode* node) {
  const char* text = GetXmlText(node);
  if (!text) return kXmlNoFloat;
  char* end;
  double v = std::strtod(text, &end);
  return end == text ? kXmlNoFloat : v;
}

void SetXmlAttribute(XmlNode* node, const char* name, const std::string& value) {
  if (!node || !name) return;
  if (!node->attributes) node->attributes = std::make_unique<XmlAttributes>();
  for (auto& [n, v] : node->attributes->parsed)
    if (n == name) {
      // Replaces the string in place; a pointer that GetXmlAttribute returned for this name
      // earlier must not be used any more.
      v = value;
      return;
    }
  node->attributes->added.emplace_back(name, value);
}

void SetXmlAttributeInt(XmlNode* node, const char* name, int32_t value) {
  SetXmlAttribute(node, name, std::to_string(value));
}

const char* GetXmlChildText(const XmlNode* node, std::string_view path) {
  return GetXmlText(FindXmlChild(node, path, 0));
}

void FreeXmlNodeList(std::vector<XmlNode*>* list) {
  // Swapping with an empty vector gives the memory back, which clear() would not have to do. The
  // nodes themselves belong to the tree and stay.
  if (list) std::vector<XmlNode*>().swap(*list);
}

namespace {

constexpr size_t kGrowStep = 4096;

// Rounds up to whole steps: 1 and 4096 give 4096, 4097 gives 8192, and 0 stays 0.
size_t RoundedGrowSize(size_t bytes) { return (bytes + kGrowStep - 1) / kGrowStep * kGrowStep; }

}  // namespace

// oldCount must be the count this array was last sized for, because the block's size is worked out
// from it. A newCount of 0 frees the array. If no new block can be had, the old array comes back
// unchanged and still belongs to the caller.
void* GrowPtr(void* array, size_t elementSize, size_t oldCount, size_t newCount) {
  if (newCount == 0) {
    if (array) DisposePtrTagged(array);
    return nullptr;
  }
  const size_t oldSize = array ? RoundedGrowSize(oldCount * elementSize) : 0;
  // Sizes past what a block can hold are refused like a failed allocation.
  const bool fits = elementSize != 0 && newCount <= (static_cast<size_t>(INT32_MAX) - kGrowStep) / elementSize;
  const size_t newSize = fits ? RoundedGrowSize(newCount * elementSize) : 0;
  // Both counts fall in the same step, so the block already has the room. With 8-byte elements,
  // going from 100 to 500 keeps 4096 bytes; 600 needs 8192 and a new block.
  if (array && newSize == oldSize) return array;
  void* grown = fits ? NewPtrTagged(static_cast<int32_t>(newSize), MakeTag("xmlp")) : nullptr;
  if (!grown) {
    const size_t wanted = fits ? newCount * elementSize : static_cast<size_t>(INT32_MAX);
    std::printf("GrowPtr error :curGSize=%d newGSize=%d\n", static_cast<int>(oldSize), static_cast<int>(wanted));
    return array;
  }
  if (array) {
    // The new count may also be smaller, so only the bytes that both blocks hold are copied.
    std::memcpy(grown, array, std::min(oldSize, newSize));
    DisposePtrTagged(array);
  }
  return grown;
}

// Moves the first count pointers to a block of exactly that size and frees the old one, which must
// hold at least that many. If count is too large or allocation fails, the old array is returned.
// The result is not rounded to steps as GrowPtr assumes, so it must not be passed on to that
// function.
void** ShrinkPtrArray(void** array, size_t count) {
  if (count == 0 || count > static_cast<size_t>(INT32_MAX) / sizeof(void*)) {
    if (count == 0 && array) DisposePtrTagged(array);
    return count == 0 ? nullptr : array;
  }
  auto** copy = reinterpret_cast<void**>(NewPtrTagged(static_cast<int32_t>(count * sizeof(void*)), MakeTag("xmlq")));
  if (!copy) return array;
  if (array) {
    std::memcpy(copy, array, count * sizeof(void*));
    DisposePtrTagged(array);
  }
  return copy;
}
