#include "import/musicxml/musicxml_tree.h"

#include <expat.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "foundation/memory/memory.h"
static_assert(sizeof(XmlNode) <= 64, "a node fits one cache line");

namespace {

// The children and the text of every open element gather in two stacks,
// the innermost element's run last, so a closing element takes its own off
// the end; `open` (one entry per open element, the root first) gives where
// each run begins. The stacks are walked through raw ends: these handlers
// run for every element and text of a large document.
struct ParseState {
  XmlTree* tree = nullptr;
  XML_Parser parser = nullptr;
  int depth = 0;              // open elements
  uint32_t elementCount = 0;  // made so far
  // Each element name once, with the names that followed it last time (as
  // its next sibling, as its first child, as its first attribute): a
  // document repeats the same runs of elements, so a guess checked against
  // the name mostly saves the lookup.
  struct Name {
    std::string_view text;  // in the tree's text store, NUL-ended
    Name* next = nullptr;
    Name* first = nullptr;
    Name* attribute = nullptr;  // as an element: its first attribute's name
    Name* nextAttribute = nullptr;  // as an attribute: the one after it
  };
  std::deque<Name> names;
  // An open-addressed table of them (a power of two in size, at most half full).
  std::vector<Name*> nameTable;
  struct OpenElement {
    XmlNode* node;    // the tree's root first
    Name* name;       // null for the root
    Name* lastChild;  // the name of the latest child so far
    uint32_t childStart, textStart;
  };
  std::vector<OpenElement> open;
  OpenElement* top = nullptr;  // the innermost open element
  std::vector<XmlNode*> openChildren;
  XmlNode** childTop = nullptr;  // the end of the used part of openChildren
  std::vector<char> openText;
  // The innermost element's text while it has no children goes straight to
  // the end of the tree's text store, not yet claimed (nothing else writes
  // there before the element ends or a child begins), so a leaf's text is
  // copied once.
  XmlNode* direct = nullptr;
  size_t directSize = 0;
  XmlNode** blockNext = nullptr;  // free room in the tree's newest child block
  size_t blockLeft = 0;
  XmlAttribute* attributeNext = nullptr;  // free room in the tree's newest attribute block
  size_t attributeLeft = 0;
  XmlNode* nodeNext = nullptr;  // free room in the tree's newest node block
  size_t nodeLeft = 0;
  size_t maxElements = 0;
  int maxDepth = 0;
  bool trim = true;
  bool failed = false;
  std::string failure;  // a limit that stopped the parse
};

bool OnlyBlanks(const char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(s[i]) > 0x20) return false;
  return true;
}

size_t OpenChildCount(const ParseState* state) {
  return static_cast<size_t>(state->childTop - state->openChildren.data());
}

// Moves the children gathered for the innermost open element into the
// tree's child store.
void CloseChildren(ParseState* state, XmlNode* node) {
  const size_t start = state->top->childStart;
  XmlNode** from = state->openChildren.data() + start;
  const size_t count = static_cast<size_t>(state->childTop - from);
  node->children = XmlChildList{};
  if (count == 0) return;
  if (count + 1 > state->blockLeft) {
    const size_t size = std::max<size_t>(count + 1, 16384);
    state->tree->childBlocks.emplace_back(new XmlNode*[size]);
    state->blockNext = state->tree->childBlocks.back().get();
    state->blockLeft = size;
  }
  XmlNode** out = state->blockNext;
  out[0] = reinterpret_cast<XmlNode*>(static_cast<uintptr_t>(count));
  // Runs are short: a loop costs less than the call.
  for (size_t i = 0; i < count; i++) out[i + 1] = from[i];
  node->children = XmlChildList{out + 1};
  state->blockNext += count + 1;
  state->blockLeft -= count + 1;
  state->childTop = from;
}

// Nodes are made in document order, so the blocks list the elements once the
// parse is done (no list grown one element at a time).
constexpr size_t kNodeBlock = 8192;

[[gnu::noinline]] void NewNodeBlock(ParseState* state) {
  XmlTree* tree = state->tree;
  if (!tree->nodeBlockUsed.empty()) tree->nodeBlockUsed.back() = kNodeBlock;
  tree->nodeBlockUsed.push_back(0);  // first: the destructor reads a count for every block
  tree->nodeBlocks.push_back(nullptr);
  tree->nodeBlocks.back() = static_cast<XmlNode*>(::operator new(sizeof(XmlNode) * kNodeBlock));
  state->nodeNext = tree->nodeBlocks.back();
  state->nodeLeft = kNodeBlock;
}

// A NUL-ended copy in the tree's text store.
const char* StoreText(XmlTree* tree, const char* text, size_t size) {
  const size_t need = size + 1;
  if (need > tree->textLeft) {
    const size_t room = std::max<size_t>(need, 1u << 16);
    tree->textBlocks.emplace_back(new char[room]);
    tree->textNext = tree->textBlocks.back().get();
    tree->textLeft = room;
  }
  char* out = tree->textNext;
  std::memcpy(out, text, size);
  out[size] = 0;
  tree->textNext += need;
  tree->textLeft -= need;
  return out;
}

[[gnu::noinline]] void GrowDirectText(ParseState* state, size_t need) {
  XmlTree* tree = state->tree;
  const size_t room = std::max<size_t>(need, 1u << 16);
  tree->textBlocks.emplace_back(new char[room]);
  char* block = tree->textBlocks.back().get();
  if (state->directSize) std::memcpy(block, tree->textNext, state->directSize);
  tree->textNext = block;
  tree->textLeft = room;
}

void AppendDirectText(ParseState* state, const char* s, size_t n) {
  XmlTree* tree = state->tree;
  const size_t need = state->directSize + n + 1;
  if (need > tree->textLeft) GrowDirectText(state, need);
  char* out = tree->textNext + state->directSize;
  // Chunks are mostly a few letters: a loop costs less than the call.
  if (n <= 16) {
    for (size_t i = 0; i < n; i++) out[i] = s[i];
  } else {
    std::memcpy(out, s, n);
  }
  state->directSize += n;
}

// A child begins: the text so far joins the open elements' text stack.
[[gnu::noinline]] void MoveDirectText(ParseState* state) {
  const char* text = state->tree->textNext;
  state->openText.insert(state->openText.end(), text, text + state->directSize);
  state->direct = nullptr;
  state->directSize = 0;
}

uint32_t HashName(const char* s, size_t n) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
  return h;
}

void GrowNameTable(ParseState* state) {
  std::vector<ParseState::Name*> table(state->nameTable.empty() ? 256 : state->nameTable.size() * 2);
  const size_t mask = table.size() - 1;
  for (ParseState::Name* name : state->nameTable) {
    if (!name) continue;
    size_t i = HashName(name->text.data(), name->text.size()) & mask;
    while (table[i]) i = (i + 1) & mask;
    table[i] = name;
  }
  state->nameTable.swap(table);
}

[[gnu::noinline]] ParseState::Name* InternName(ParseState* state, const char* name) {
  if (2 * (state->names.size() + 1) > state->nameTable.size()) GrowNameTable(state);
  // The hash and the length in one pass (names are short: a call each cost more).
  uint32_t h = 2166136261u;
  size_t size = 0;
  for (; name[size]; size++) h = (h ^ static_cast<unsigned char>(name[size])) * 16777619u;
  const size_t mask = state->nameTable.size() - 1;
  size_t i = h & mask;
  for (;; i = (i + 1) & mask) {
    ParseState::Name* slot = state->nameTable[i];
    if (!slot) break;
    if (slot->text.size() == size && std::memcmp(slot->text.data(), name, size) == 0) return slot;
  }
  ParseState::Name& added = state->names.emplace_back();
  added.text = std::string_view(StoreText(state->tree, name, size), size);
  state->nameTable[i] = &added;
  return &added;
}

// Whether a NUL-ended name spells the stored one (also NUL-ended: the
// library compare reads it a vector at a time).
bool SameName(const ParseState::Name* stored, const char* name) { return std::strcmp(stored->text.data(), name) == 0; }

// The name the guess slot holds when it spells this one, else the table's
// entry, which becomes the next guess.
ParseState::Name* GuessedName(ParseState* state, ParseState::Name** guess, const char* name) {
  if (guess && *guess && SameName(*guess, name)) return *guess;
  ParseState::Name* found = InternName(state, name);
  if (guess) *guess = found;
  return found;
}

[[gnu::noinline]] void Stop(ParseState* state, const char* why) {
  if (!state->failed) state->failure = why;
  state->failed = true;
  XML_StopParser(state->parser, XML_FALSE);
}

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
  return j + 1 - i;
}

// Resolves what the XML parse left escaped (numeric references, "<br>"),
// then makes every line end one CR (CR LF and LF CR count as one).
std::string ConvertElementText(const std::string& text) {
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
  std::string out;
  out.reserve(resolved.size());
  for (size_t i = 0; i < resolved.size(); i++) {
    char c = resolved[i];
    if (c == '\n' || c == '\r') {
      out.push_back('\r');
      char other = c == '\n' ? '\r' : '\n';
      if (i + 1 < resolved.size() && resolved[i + 1] == other) i++;
    } else {
      out.push_back(c);
    }
  }
  return out;
}


// Line ends and the two characters that start what the conversion resolves.
constexpr auto kConvertedChars = [] {
  std::array<bool, 256> table{};
  table['&'] = table['<'] = table['\r'] = table['\n'] = true;
  return table;
}();

bool NeedsConversion(const char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (kConvertedChars[static_cast<unsigned char>(s[i])]) return true;
  return false;
}

[[gnu::noinline]] void GrowChildStack(ParseState* state) {
  const size_t used = OpenChildCount(state);
  state->openChildren.resize(state->openChildren.size() * 2);
  state->childTop = state->openChildren.data() + used;
}

[[gnu::noinline]] ParseState::OpenElement* GrowOpenStack(ParseState* state) {
  const size_t used = static_cast<size_t>(state->top - state->open.data());
  state->open.resize(state->open.size() * 2);
  state->top = state->open.data() + used;
  return state->top;
}

[[gnu::noinline]] void StoreAttributes(ParseState* state, XmlNode* node, ParseState::Name* element,
                                       const XML_Char** attributes) {
  XmlTree* tree = state->tree;
  size_t n = 1;
  while (attributes[2 * n] && attributes[2 * n + 1]) n++;
  if (n > state->attributeLeft) {
    const size_t size = std::max<size_t>(n, 4096);
    tree->attributeBlocks.emplace_back(new XmlAttribute[size]);
    state->attributeNext = tree->attributeBlocks.back().get();
    state->attributeLeft = size;
  }
  node->parsed = state->attributeNext;
  node->parsedCount = static_cast<uint32_t>(n);
  state->attributeNext += n;
  state->attributeLeft -= n;
  // Attribute names are stored once, like element names.
  ParseState::Name** guess = &element->attribute;
  for (size_t i = 0; i < n; i++) {
    ParseState::Name* attributeName = GuessedName(state, guess, attributes[2 * i]);
    guess = &attributeName->nextAttribute;
    node->parsed[i].name = attributeName->text.data();
    node->parsed[i].value = StoreText(tree, attributes[2 * i + 1], std::strlen(attributes[2 * i + 1]));
  }
}

// A child begins after text: blanks only are dropped, else the text moves
// to the stack (before anything else is stored over it).
[[gnu::noinline]] void TextBeforeChild(ParseState* state, const ParseState::OpenElement* open, XmlNode* parent) {
  if (state->direct) {
    if (state->trim && OnlyBlanks(state->tree->textNext, state->directSize)) {
      parent->hasText = false;
      state->direct = nullptr;
      state->directSize = 0;
    } else {
      MoveDirectText(state);
    }
    return;
  }
  const size_t start = open->textStart;
  if (state->trim && OnlyBlanks(state->openText.data() + start, state->openText.size() - start)) {
    parent->hasText = false;
    state->openText.resize(start);
  }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failed) return;
  if (state->elementCount >= state->maxElements) return Stop(state, "too many elements");
  if (state->depth >= state->maxDepth) return Stop(state, "elements nested too deeply");
  ParseState::OpenElement* parentOpen = state->top;
  XmlNode* parent = parentOpen->node;
  if (state->direct || parent->hasText) TextBeforeChild(state, parentOpen, parent);
  if (state->nodeLeft == 0) NewNodeBlock(state);
  XmlNode* node = ::new (state->nodeNext) XmlNode();
  state->nodeNext++;
  state->nodeLeft--;
  ParseState::Name** guess = parentOpen->lastChild ? &parentOpen->lastChild->next
                             : parentOpen->name     ? &parentOpen->name->first
                                                    : nullptr;
  ParseState::Name* interned = GuessedName(state, guess, name);
  parentOpen->lastChild = interned;
  node->index = state->elementCount++;
  node->name = interned->text;
  node->parent = parent;
  if (attributes[0] && attributes[1]) StoreAttributes(state, node, interned, attributes);
  state->tree->elements.push_back(node);
  if (state->childTop == state->openChildren.data() + state->openChildren.size()) GrowChildStack(state);
  *state->childTop++ = node;
  if (parentOpen + 1 == state->open.data() + state->open.size()) parentOpen = GrowOpenStack(state);
  ParseState::OpenElement* open = parentOpen + 1;
  open->node = node;
  open->name = interned;
  open->lastChild = nullptr;
  open->childStart = static_cast<uint32_t>(OpenChildCount(state));
  open->textStart = static_cast<uint32_t>(state->openText.size());
  state->top = open;
  state->depth++;
}

// The text of an element that had children (or lost its direct text to
// one); the stack gives its run back.
[[gnu::noinline]] void GatheredText(ParseState* state, const ParseState::OpenElement* open, XmlNode* node) {
  if (node->hasText) {
    const char* text = state->openText.data() + open->textStart;
    const size_t size = state->openText.size() - open->textStart;
    if (NeedsConversion(text, size)) {
      const std::string converted = ConvertElementText(std::string(text, size));
      node->text = StoreText(state->tree, converted.data(), converted.size());
    } else {
      node->text = StoreText(state->tree, text, size);
    }
  }
  state->openText.resize(open->textStart);
}

[[gnu::noinline]] void ConvertDirectText(ParseState* state, XmlNode* node, const char* text, size_t size) {
  // A copy first: the result is stored over the unclaimed text.
  const std::string converted = ConvertElementText(std::string(text, size));
  node->text = StoreText(state->tree, converted.data(), converted.size());
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* state = static_cast<ParseState*>(data);
  if (state->depth == 0) return;  // a private instruction's stray end
  ParseState::OpenElement* open = state->top;
  XmlNode* node = open->node;
  if (state->direct == node) {
    XmlTree* tree = state->tree;
    char* text = tree->textNext;
    const size_t size = state->directSize;
    state->direct = nullptr;
    state->directSize = 0;
    if (NeedsConversion(text, size)) {
      ConvertDirectText(state, node, text, size);
    } else {
      text[size] = 0;
      tree->textNext += size + 1;
      tree->textLeft -= size + 1;
      node->text = text;
    }
  } else if (node->hasText || state->openText.size() != open->textStart) {
    GatheredText(state, open, node);
  }
  // A leaf keeps the empty list it was built with.
  if (state->childTop != state->openChildren.data() + open->childStart) CloseChildren(state, node);
  state->top = open - 1;
  state->depth--;
}

// Text for an element with children, or after its text went to the stack.
[[gnu::noinline]] void GatherText(ParseState* state, const XML_Char* s, int len) {
  const ParseState::OpenElement* open = state->top;
  XmlNode* node = open->node;
  // The node's children are still gathering: it has some when its run is not empty.
  const bool hasChildren = state->childTop != state->openChildren.data() + open->childStart;
  if (state->trim && hasChildren && OnlyBlanks(s, static_cast<size_t>(len))) return;
  node->hasText = true;
  state->openText.insert(state->openText.end(), s, s + len);
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failed || len < 0) return;
  if (state->depth == 0) return;
  const ParseState::OpenElement* open = state->top;
  XmlNode* node = open->node;
  if (state->childTop == state->openChildren.data() + open->childStart &&
      (state->direct == node || (!state->direct && state->openText.size() == open->textStart))) {
    node->hasText = true;
    state->direct = node;
    AppendDirectText(state, s, static_cast<size_t>(len));
    return;
  }
  GatherText(state, s, len);
}

void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
  Stop(static_cast<ParseState*>(data), "entity declarations are not accepted");
}

XML_Parser NewParser(ParseState* state, bool withInstructions);

void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char* body) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failed || std::strcmp(target, "Vantrel") != 0) return;
  // The inner document's elements join the enclosing element; whatever it
  // leaves open is closed again so the outer document keeps its nesting.
  const int depth = state->depth;
  XML_Parser outer = state->parser;
  XML_Parser inner = NewParser(state, false);
  if (!inner) return;
  state->parser = inner;
  XML_Status status = XML_Parse(inner, body, static_cast<int>(std::strlen(body)), XML_TRUE);
  if (status != XML_STATUS_OK && !state->failed) {
    // Reported and passed over: the rest of the document is kept.
    state->tree->warnings.push_back(std::string(XML_ErrorString(XML_GetErrorCode(inner))) + " at line " +
                                    std::to_string(static_cast<long>(XML_GetCurrentLineNumber(inner))) +
                                    " in private tag");
  }
  XML_ParserFree(inner);
  state->parser = outer;
  while (state->depth > depth) OnEnd(state, nullptr);
  if (state->failed) XML_StopParser(outer, XML_FALSE);
}

XML_Parser NewParser(ParseState* state, bool withInstructions) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return nullptr;
  XML_SetUserData(parser, state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_SetEntityDeclHandler(parser, OnEntityDeclaration);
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

bool AttributeHolds(const XmlNode* node, Span name, const Span* value) {
  for (uint32_t i = 0; i < node->parsedCount; i++)
    if (name.Equals(node->parsed[i].name) && (!value || value->Equals(node->parsed[i].value))) return true;
  if (!node->attributes) return false;
  for (const auto& [n, v] : node->attributes->added)
    if (name.Equals(n) && (!value || value->Equals(v))) return true;
  return false;
}

bool TextHolds(const XmlNode* node, Span pattern) {
  if (!node->hasText) return false;
  bool head = pattern.size() > 0 && *pattern.begin == '*';
  if (head) pattern.begin++;
  bool tail = pattern.size() > 0 && pattern.end[-1] == '*';
  if (tail) pattern.end--;
  const std::string_view text(node->text);  // texts hold no NUL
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
  bool negated = p < step.end && *p == '!';
  if (negated) p++;
  const char* nameEnd = p;
  while (nameEnd < step.end && *nameEnd != '<' && *nameEnd != '[') nameEnd++;
  bool same = Span{p, nameEnd}.Equals(node->name);
  if (same == negated) return false;
  p = nameEnd;
  while (p < step.end) {
    char open = *p++;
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

const char* StepEnd(const char* p, const char* end) {
  while (p < end && *p != '/') p++;
  return p;
}

// A child requirement: the first step of [begin, end) and, below it, the rest.
bool ChildMatches(const XmlNode* child, const char* begin, const char* end, int depth);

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
    if (!StepMatches(ancestor, Span{start, stop})) return false;
    ancestor = ancestor->parent;
    stepEnd = start;
  }
  if (selectedEnd < end) return ChildrenSatisfy(node, selectedEnd + 1, end, 0);
  return true;
}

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
    XmlNode* child = current->children[next++];
    if (MatchXmlPath(child, path)) out->push_back(child);
    else pending.emplace_back(child, 0);
  }
}

// A sign or a digit first, then digits; a value outside 32 bits is none.
// (strtoll with errno cost more than the rest of a value lookup.)
bool LeadingInt(const char* s, int32_t* value) {
  const bool negative = *s == '-';
  if (*s == '+' || *s == '-') s++;
  if (!(*s >= '0' && *s <= '9')) return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + static_cast<uint64_t>(*s - '0');
    if (v > uint64_t{1} << 31) return false;
  }
  if (!negative && v > INT32_MAX) return false;
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

}  // namespace

namespace {

// ---- one parse over a state

void InitState(ParseState* state, XmlTree* tree, const XmlTreeLimits& limits, int maxDepth, size_t bytes) {
  state->tree = tree;
  state->maxElements = limits.maxElements;
  state->maxDepth = maxDepth;
  state->open.resize(64);
  state->open[0] = {&tree->root, nullptr, nullptr, 0, 0};
  state->top = state->open.data();
  state->openChildren.resize(1024);
  state->childTop = state->openChildren.data();
  // An element takes at least four bytes ("<a/>"); a common score about
  // sixteen, so the list mostly never moves.
  tree->elements.reserve(std::min(bytes / 16 + 16, limits.maxElements));
}

// One whole document through a fresh parser over the state (a state may
// read several in turn, their elements joining the root); false on an
// error or a limit, told in `error` (may be null).
bool ParseDocument(ParseState* state, const char* data, size_t size, std::string* error) {
  state->parser = NewParser(state, true);
  if (!state->parser) {
    if (error) *error = "out of memory";
    return false;
  }
  const XML_Status status = XML_Parse(state->parser, data, static_cast<int>(size), XML_TRUE);
  if (!state->tree->nodeBlockUsed.empty()) state->tree->nodeBlockUsed.back() = kNodeBlock - state->nodeLeft;
  const bool ok = status == XML_STATUS_OK && !state->failed;
  if (!ok && error) {
    const char* why = !state->failed ? XML_ErrorString(XML_GetErrorCode(state->parser)) : state->failure.c_str();
    *error = std::string(why ? why : "error") + " at line " +
             std::to_string(static_cast<long>(XML_GetCurrentLineNumber(state->parser)));
  }
  XML_ParserFree(state->parser);
  state->parser = nullptr;
  return ok;
}

std::unique_ptr<XmlTree> ParseWhole(const uint8_t* data, size_t size, std::string* error, bool trim,
                                    const XmlTreeLimits& limits) {
  auto tree = std::make_unique<XmlTree>();
  ParseState state;
  state.trim = trim;
  InitState(&state, tree.get(), limits, limits.maxDepth, size);
  if (!ParseDocument(&state, reinterpret_cast<const char*>(data), size, error)) return nullptr;
  CloseChildren(&state, &tree->root);
  return tree;
}

// ---- the top-level parts, found ahead of the parse

using PartRanges = std::vector<std::pair<size_t, size_t>>;
constexpr size_t kNone = std::string_view::npos;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The '>' ending the tag whose name starts at `i`; quoted values are passed
// over whole ('>' may stand in them). kNone when a bare '<' or '[' (a
// DOCTYPE's internal subset) or the end comes first.
size_t TagEnd(std::string_view doc, size_t i) {
  for (; i < doc.size(); i++) {
    const char c = doc[i];
    if (c == '"' || c == '\'') {
      i = doc.find(c, i + 1);
      if (i == kNone) return kNone;
    } else if (c == '>') {
      return i;
    } else if (c == '<' || c == '[') {
      return kNone;
    }
  }
  return kNone;
}

std::string_view TagName(std::string_view doc, size_t i) {
  size_t end = i;
  while (end < doc.size() && !IsXmlSpace(doc[end]) && doc[end] != '/' && doc[end] != '>') end++;
  return doc.substr(i, end - i);
}

// Past the next `mark` from `i`, or kNone.
size_t Past(std::string_view doc, size_t i, std::string_view mark) {
  const size_t at = doc.find(mark, i);
  return at == kNone ? kNone : at + mark.size();
}

// Past the part's end tag, from inside its content: the first "</part"
// outside comments, CDATA sections and instructions (nowhere else may a bare
// '<' stand in well-formed content, so the tags between need no reading; an
// inner element of the same name cuts the part short, and its parse refuses
// it). kNone when there is none.
size_t PartEnd(std::string_view doc, size_t i) {
  for (;;) {
    const size_t lt = doc.find('<', i);
    if (lt == kNone || lt + 1 >= doc.size()) return kNone;
    const char kind = doc[lt + 1];
    if (kind == '/' && doc.substr(lt + 2, 4) == "part" && lt + 6 < doc.size() &&
        (IsXmlSpace(doc[lt + 6]) || doc[lt + 6] == '>')) {
      const size_t gt = doc.find('>', lt + 6);
      return gt == kNone ? kNone : gt + 1;
    }
    if (kind == '?') {
      i = Past(doc, lt + 2, "?>");
    } else if (kind == '!' && doc.substr(lt, 4) == "<!--") {
      i = Past(doc, lt + 4, "-->");
    } else if (kind == '!' && doc.substr(lt, 9) == "<![CDATA[") {
      i = Past(doc, lt + 9, "]]>");
    } else {
      i = lt + 1;
    }
    if (i == kNone) return kNone;
  }
}

// Whether every '&' in [begin, end) starts a predefined entity or a
// character reference: a part parsed on its own knows no other entity.
bool OnlyPlainReferences(std::string_view doc, size_t begin, size_t end) {
  const std::string_view span = doc.substr(0, end);
  for (size_t i = span.find('&', begin); i != kNone; i = span.find('&', i + 1)) {
    const std::string_view rest = span.substr(i + 1, 12);
    if (rest.starts_with("amp;") || rest.starts_with("lt;") || rest.starts_with("gt;") || rest.starts_with("quot;") ||
        rest.starts_with("apos;"))
      continue;
    if (rest.starts_with('#')) {
      size_t j = 1;
      const bool hex = j < rest.size() && rest[j] == 'x';
      if (hex) j++;
      const size_t digits = j;
      while (j < rest.size() && (hex ? std::isxdigit(static_cast<unsigned char>(rest[j])) != 0
                                     : rest[j] >= '0' && rest[j] <= '9'))
        j++;
      if (j > digits && j < rest.size() && rest[j] == ';') continue;
    }
    return false;
  }
  return true;
}

// The encoding named after "encoding" in a declaration is UTF-8.
bool DeclaresUtf8(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && IsXmlSpace(rest[i])) i++;
  if (i >= rest.size() || rest[i] != '=') return false;
  i++;
  while (i < rest.size() && IsXmlSpace(rest[i])) i++;
  if (i + 7 > rest.size() || (rest[i] != '"' && rest[i] != '\'') || rest[i + 6] != rest[i]) return false;
  const std::string_view name = rest.substr(i + 1, 5);
  return (name[0] == 'u' || name[0] == 'U') && (name[1] == 't' || name[1] == 'T') &&
         (name[2] == 'f' || name[2] == 'F') && name[3] == '-' && name[4] == '8';
}

}  // namespace

// Conservative: anything the scan does not know to read the same in a part
// parsed apart (another encoding, an internal DTD subset, an unknown entity,
// a root other than score-partwise, an element, text or private instruction
// at the root's level after the first part) keeps the document whole. The
// parse checks what the scan passes over: the bytes outside the parts are
// still read by a parser of their own.
bool FindXmlTopLevelParts(const uint8_t* data, size_t size, size_t minBytes, PartRanges* parts) {
  parts->clear();
  if (!data) return false;
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  size_t i = doc.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (doc.substr(i).starts_with("<?xml") && i + 5 < size && IsXmlSpace(doc[i + 5])) {
    const size_t end = doc.find("?>", i);
    if (end == kNone) return false;
    const std::string_view declaration = doc.substr(i, end - i);
    const size_t at = declaration.find("encoding");
    if (at != kNone && !DeclaresUtf8(declaration.substr(at + 8))) return false;
    i = end + 2;
  }
  // Comments, instructions and a DOCTYPE without an internal subset, then the root.
  for (;;) {
    while (i < size && IsXmlSpace(doc[i])) i++;
    if (i >= size || doc[i] != '<') return false;
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<!--")) {
      i = Past(doc, i + 4, "-->");
    } else if (rest.starts_with("<?")) {
      i = Past(doc, i + 2, "?>");
    } else if (rest.starts_with("<!DOCTYPE")) {
      i = TagEnd(doc, i + 9);
      if (i != kNone) i++;
    } else {
      break;
    }
    if (i == kNone) return false;
  }
  if (TagName(doc, i + 1) != "score-partwise") return false;
  const size_t rootEnd = TagEnd(doc, i + 1);
  if (rootEnd == kNone || doc[rootEnd - 1] == '/') return false;
  i = rootEnd + 1;
  // Up to the first part, every tag: the root's level must be known.
  int depth = 1;  // open elements, the root's included
  for (;;) {
    const size_t lt = doc.find('<', i);
    if (lt == kNone || lt + 1 >= size) return false;
    const char kind = doc[lt + 1];
    if (kind == '/') {
      if (--depth == 0) return false;  // no part
      i = doc.find('>', lt);
      if (i != kNone) i++;
    } else if (kind == '?') {
      i = Past(doc, lt + 2, "?>");
    } else if (kind == '!') {
      const std::string_view rest = doc.substr(lt);
      if (rest.starts_with("<!--")) i = Past(doc, lt + 4, "-->");
      else if (rest.starts_with("<![CDATA[")) i = Past(doc, lt + 9, "]]>");
      else return false;
    } else if (depth == 1 && TagName(doc, lt + 1) == "part") {
      i = lt;
      break;
    } else {
      const size_t end = TagEnd(doc, lt + 1);
      if (end == kNone) return false;
      if (doc[end - 1] != '/') depth++;
      i = end + 1;
    }
    if (i == kNone) return false;
  }
  // From there on only parts, blanks and comments up to the root's end tag:
  // anything else would be numbered, or be the root's text, after all the parts.
  size_t apart = 0;
  for (;;) {
    while (i < size && IsXmlSpace(doc[i])) i++;
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<!--")) {
      i = Past(doc, i + 4, "-->");
    } else if (rest.starts_with("</")) {
      i = doc.find('>', i);  // the root's end tag: its name is the parse's to check
      if (i == kNone) return false;
      i++;
      break;
    } else if (rest.starts_with("<part") && TagName(doc, i + 1) == "part") {
      const size_t tagEnd = TagEnd(doc, i + 1);
      if (tagEnd == kNone) return false;
      const size_t end = doc[tagEnd - 1] == '/' ? tagEnd + 1 : PartEnd(doc, tagEnd + 1);
      if (end == kNone || !OnlyPlainReferences(doc, i, end)) return false;
      parts->emplace_back(i, end);
      apart += end - i;
      i = end;
    } else {
      return false;
    }
    if (i == kNone) return false;
  }
  // After the root only blanks and comments (an instruction there could add elements).
  for (;;) {
    while (i < size && IsXmlSpace(doc[i])) i++;
    if (i >= size) break;
    if (!doc.substr(i).starts_with("<!--")) return false;
    i = Past(doc, i + 4, "-->");
    if (i == kNone) return false;
  }
  return parts->size() >= 2 && apart >= minBytes;
}

namespace {

// ---- the parts parsed apart

unsigned UsableCpus() {
  unsigned n = std::thread::hardware_concurrency();
#if defined(__linux__)
  // Under an affinity mask (taskset, a container) the library still counts every CPU.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const auto allowed = static_cast<unsigned>(CPU_COUNT(&set));
    if (allowed > 0 && (n == 0 || allowed < n)) n = allowed;
  }
#endif
  return n == 0 ? 1 : n;
}

// Neighbouring parts read by one thread into one tree.
struct PartRun {
  size_t first = 0;
  size_t count = 0;
  std::unique_ptr<XmlTree> tree;
  bool ok = false;
};

// Runs of about equal bytes: a part goes to the run its middle byte falls in.
std::vector<PartRun> SplitIntoRuns(const PartRanges& parts, unsigned threads) {
  size_t total = 0;
  for (const auto& [begin, end] : parts) total += end - begin;
  const size_t share = total / threads + 1;
  std::vector<PartRun> runs;
  size_t before = 0, lastRun = 0;
  for (size_t k = 0; k < parts.size(); k++) {
    const size_t bytes = parts[k].second - parts[k].first;
    const size_t run = std::min<size_t>(threads - 1, (before + bytes / 2) / share);
    if (runs.empty() || run != lastRun) runs.push_back(PartRun{k, 0, nullptr, false});
    runs.back().count++;
    lastRun = run;
    before += bytes;
  }
  return runs;
}

// Each part through a parser of its own, one level below the root (so one
// level less of depth); never throws: a failed run keeps the document whole.
void ParseRun(std::string_view doc, const PartRanges* parts, const XmlTreeLimits* limits, PartRun* run) noexcept {
  try {
    run->tree = std::make_unique<XmlTree>();
    ParseState state;
    state.trim = true;
    size_t bytes = 0;
    for (size_t k = run->first; k < run->first + run->count; k++) bytes += (*parts)[k].second - (*parts)[k].first;
    InitState(&state, run->tree.get(), *limits, limits->maxDepth - 1, bytes);
    for (size_t k = run->first; k < run->first + run->count; k++) {
      const auto [begin, end] = (*parts)[k];
      if (!ParseDocument(&state, doc.data() + begin, end - begin, nullptr)) return;
    }
    CloseChildren(&state, &run->tree->root);
    run->ok = true;
  } catch (...) {
    run->ok = false;
  }
}

// The runs' parts take the stand-in's place, last among the score's
// children: their nodes numbered on from the stand-in's index, their
// storage and warnings handed over in document order. False when the tree
// is not as the scan promised, or the whole would pass the element limit
// (the one parse then says so in its own words).
bool GraftParts(XmlTree* tree, std::vector<PartRun>* runs, size_t maxElements) {
  if (tree->elements.empty()) return false;
  XmlNode* standIn = tree->elements.back();
  XmlNode* score = standIn->parent;
  if (standIn->name != "part" || !standIn->children.empty() || standIn->parsedCount != 0 || standIn->hasText ||
      score == &tree->root || score->children.empty() || score->children.back() != standIn)
    return false;
  size_t added = 0, parts = 0;
  for (const PartRun& run : *runs) {
    added += run.tree->elements.size();
    parts += run.tree->root.children.size();
  }
  const size_t total = tree->elements.size() - 1 + added;
  if (total > maxElements || total > UINT32_MAX) return false;
  const size_t kept = score->children.size() - 1;
  tree->childBlocks.emplace_back(new XmlNode*[kept + parts + 1]);
  XmlNode** list = tree->childBlocks.back().get();
  list[0] = reinterpret_cast<XmlNode*>(static_cast<uintptr_t>(kept + parts));
  std::copy(score->children.begin(), score->children.begin() + kept, list + 1);
  XmlNode** out = list + 1 + kept;
  tree->elements.pop_back();
  tree->elements.reserve(total);
  uint32_t index = standIn->index;
  for (PartRun& run : *runs) {
    XmlTree* part = run.tree.get();
    for (XmlNode* node : part->elements) {
      node->index += index;
      tree->elements.push_back(node);
    }
    index += static_cast<uint32_t>(part->elements.size());
    for (XmlNode* child : part->root.children) {
      child->parent = score;
      *out++ = child;
    }
    tree->nodeBlocks.insert(tree->nodeBlocks.end(), part->nodeBlocks.begin(), part->nodeBlocks.end());
    tree->nodeBlockUsed.insert(tree->nodeBlockUsed.end(), part->nodeBlockUsed.begin(), part->nodeBlockUsed.end());
    part->nodeBlocks.clear();
    part->nodeBlockUsed.clear();
    for (auto& block : part->childBlocks) tree->childBlocks.push_back(std::move(block));
    for (auto& block : part->attributeBlocks) tree->attributeBlocks.push_back(std::move(block));
    for (auto& block : part->textBlocks) tree->textBlocks.push_back(std::move(block));
    for (auto& warning : part->warnings) tree->warnings.push_back(std::move(warning));
  }
  score->children = XmlChildList{list + 1};
  return true;
}

// The parts on `threads` threads (this one reading a share), the rest of
// the document here with one empty part standing in for them all; null
// when anything failed, for the one parse to redo and report.
std::unique_ptr<XmlTree> ParseApart(std::string_view doc, const PartRanges& parts, const XmlTreeLimits& limits,
                                    unsigned threads) {
  std::vector<PartRun> runs = SplitIntoRuns(parts, threads);
  if (runs.size() < 2) return nullptr;
  std::vector<std::thread> workers;
  workers.reserve(runs.size() - 1);
  struct JoinAll {  // no thread outlives the parse, even when this one throws
    std::vector<std::thread>* workers;
    ~JoinAll() {
      for (std::thread& worker : *workers)
        if (worker.joinable()) worker.join();
    }
  } joinAll{&workers};
  for (size_t r = 1; r < runs.size(); r++) {
    try {
      workers.emplace_back(ParseRun, doc, &parts, &limits, &runs[r]);
    } catch (const std::system_error&) {
      ParseRun(doc, &parts, &limits, &runs[r]);  // no thread to be had: read here
    }
  }
  // Between the parts only blanks and comments: read here, after the stand-in.
  std::string rest(doc.substr(0, parts.front().first));
  rest += "<part/>";
  for (size_t k = 1; k < parts.size(); k++)
    rest += doc.substr(parts[k - 1].second, parts[k].first - parts[k - 1].second);
  rest += doc.substr(parts.back().second);
  auto tree = std::make_unique<XmlTree>();
  ParseState state;
  state.trim = true;
  InitState(&state, tree.get(), limits, limits.maxDepth, rest.size());
  bool ok = ParseDocument(&state, rest.data(), rest.size(), nullptr);
  if (ok) {
    CloseChildren(&state, &tree->root);
    ParseRun(doc, &parts, &limits, &runs[0]);
  }
  for (std::thread& worker : workers) worker.join();
  for (const PartRun& run : runs) ok = ok && run.ok;
  if (!ok || !GraftParts(tree.get(), &runs, limits.maxElements)) return nullptr;
  tree->partsApart = parts.size();
  return tree;
}

}  // namespace

std::unique_ptr<XmlTree> ParseXmlTree(const uint8_t* data, size_t size, std::string* error, bool trim,
                                      const XmlTreeLimits& limits) {
  if (error) error->clear();
  if (!data || size == 0) {
    if (error) *error = "empty document";
    return nullptr;
  }
  if (size > limits.maxInputBytes || size > static_cast<size_t>(INT_MAX)) {
    if (error) *error = "document too large";
    return nullptr;
  }
  // Kept text between parts would join the root's: only a trimmed tree is split.
  const unsigned threads = limits.maxThreads ? limits.maxThreads : UsableCpus();
  if (trim && threads > 1 && limits.maxDepth >= 2) {
    PartRanges parts;
    if (FindXmlTopLevelParts(data, size, limits.minBytesApart, &parts)) {
      auto tree = ParseApart(std::string_view(reinterpret_cast<const char*>(data), size), parts, limits,
                             std::min<unsigned>(threads, static_cast<unsigned>(std::min<size_t>(parts.size(), 64))));
      if (tree) return tree;
    }
  }
  return ParseWhole(data, size, error, trim, limits);
}

XmlTree::~XmlTree() {
  const bool written = root.attributes != nullptr;
  for (size_t b = 0; b < nodeBlocks.size(); b++) {
    if (written) {
      const size_t used = nodeBlockUsed[b];
      for (size_t i = 0; i < used; i++) nodeBlocks[b][i].~XmlNode();
    }
    ::operator delete(nodeBlocks[b]);
  }
}

void FreeXmlTree(std::unique_ptr<XmlTree>* tree) {
  if (tree) tree->reset();
}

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
    if (path.empty()) return nullptr;
    for (XmlNode* child : node->children) {
      const std::string_view name = child->name;
      if (name.size() == path.size() && name[0] == path[0] && std::memcmp(name.data(), path.data(), path.size()) == 0 &&
          n-- == 0)
        return child;
    }
    return nullptr;
  }
  for (XmlNode* child : node->children)
    if (MatchXmlPath(child, path) && n-- == 0) return child;
  return nullptr;
}

bool XmlNodeMatches(const XmlNode* node, std::string_view path) { return MatchXmlPath(node, path); }

const char* GetXmlAttribute(const XmlNode* node, const char* name) {
  if (!node || !name) return nullptr;
  // The first letters first: most names asked for are not there.
  for (uint32_t i = 0; i < node->parsedCount; i++)
    if (node->parsed[i].name[0] == name[0] && std::strcmp(node->parsed[i].name, name) == 0)
      return node->parsed[i].value;
  if (!node->attributes) return nullptr;
  for (const auto& [n, v] : node->attributes->added)
    if (n == name) return v.c_str();
  return nullptr;
}

int32_t GetXmlAttributeInt(const XmlNode* node, const char* name) {
  const char* value = GetXmlAttribute(node, name);
  int32_t result;
  return value && LeadingInt(value, &result) ? result : kXmlNoInt;
}

double GetXmlAttributeFloat(const XmlNode* node, const char* name) {
  const char* value = GetXmlAttribute(node, name);
  if (!value) return kXmlNoFloat;
  char* end;
  double v = std::strtod(value, &end);
  return end == value ? kXmlNoFloat : v;
}

const char* GetXmlText(const XmlNode* node) { return node && node->hasText ? node->text : nullptr; }

int32_t GetXmlTextInt(const XmlNode* node) {
  const char* text = GetXmlText(node);
  if (!text) return kXmlNoInt;
  // One or two digits first, the commonest values (a duration, a voice, an
  // octave), read without the general walk; a third digit goes the long way.
  const auto d0 = static_cast<unsigned>(static_cast<unsigned char>(text[0])) - '0';
  if (d0 < 10) {
    const auto d1 = static_cast<unsigned>(static_cast<unsigned char>(text[1])) - '0';
    if (d1 >= 10) return static_cast<int32_t>(d0);
    const auto d2 = static_cast<unsigned>(static_cast<unsigned char>(text[2])) - '0';
    if (d2 >= 10) return static_cast<int32_t>(d0 * 10 + d1);
  }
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
  XmlNode* top = node;
  while (top->parent) top = top->parent;
  if (!top->attributes) top->attributes = std::make_unique<XmlAttributes>();  // the tree's root: see XmlTree
  for (uint32_t i = 0; i < node->parsedCount; i++)
    if (std::strcmp(node->parsed[i].name, name) == 0) {
      node->parsed[i].value = node->attributes->replaced.emplace_back(value).c_str();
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
  if (list) std::vector<XmlNode*>().swap(*list);
}

namespace {

constexpr size_t kGrowStep = 4096;

size_t RoundedGrowSize(size_t bytes) { return (bytes + kGrowStep - 1) / kGrowStep * kGrowStep; }

}  // namespace

void* GrowPtr(void* array, size_t elementSize, size_t oldCount, size_t newCount) {
  if (newCount == 0) {
    if (array) DisposePtrTagged(array);
    return nullptr;
  }
  const size_t oldSize = array ? RoundedGrowSize(oldCount * elementSize) : 0;
  // Sizes past what a block can hold are refused like a failed allocation.
  const bool fits = elementSize != 0 && newCount <= (static_cast<size_t>(INT32_MAX) - kGrowStep) / elementSize;
  const size_t newSize = fits ? RoundedGrowSize(newCount * elementSize) : 0;
  if (array && newSize == oldSize) return array;
  void* grown = fits ? NewPtrTagged(static_cast<int32_t>(newSize), MakeTag("xmlp")) : nullptr;
  if (!grown) {
    const size_t wanted = fits ? newCount * elementSize : static_cast<size_t>(INT32_MAX);
    std::fprintf(stderr, "GrowPtr error :curGSize=%d newGSize=%d\n", static_cast<int>(oldSize), static_cast<int>(wanted));
    return array;
  }
  if (array) {
    std::memcpy(grown, array, std::min(oldSize, newSize));
    DisposePtrTagged(array);
  }
  return grown;
}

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
