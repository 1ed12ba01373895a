// The XML element tree on arbitrary bytes, then the path language over
// whatever tree came out: the parse either builds a tree or is refused,
// and every selection and value call stays inside the tree; a score read
// with its parts apart gives the same tree or the same refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/musicxml/musicxml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlTreeLimits limits;
  limits.maxInputBytes = 1u << 20;
  limits.maxElements = 1u << 16;
  std::string error;
  auto tree = ParseXmlTree(data, size, &error, true, limits);
  // A score's parts read apart on threads: the same tree, or the same refusal.
  XmlTreeLimits apart = limits;
  apart.minBytesApart = 0;
  apart.maxThreads = 2;
  std::string apartError;
  auto split = ParseXmlTree(data, size, &apartError, true, apart);
  if ((split == nullptr) != (tree == nullptr) || apartError != error) __builtin_trap();
  if (split && (split->elements.size() != tree->elements.size() || split->warnings != tree->warnings)) __builtin_trap();
  for (size_t i = 0; split && i < split->elements.size(); i++) {
    const XmlNode* a = split->elements[i];
    const XmlNode* b = tree->elements[i];
    if (a->index != b->index || a->name != b->name || a->children.size() != b->children.size() ||
        a->hasText != b->hasText || (a->hasText && std::string_view(a->text) != b->text) ||
        a->parsedCount != b->parsedCount || (a->parent->parent && a->parent->index != b->parent->index))
      __builtin_trap();
    for (uint32_t k = 0; k < a->parsedCount; k++)
      if (std::string_view(a->parsed[k].name) != b->parsed[k].name ||
          std::string_view(a->parsed[k].value) != b->parsed[k].value)
        __builtin_trap();
    for (size_t k = 0; k < a->children.size(); k++)
      if (a->children[k]->index != b->children[k]->index) __builtin_trap();
  }
  if (!tree) return 0;
  static const char* const kPaths[] = {"@part-list",      "part-list/@score-part", "measure/@note/!staff",
                                       "@note<x=1>/!staff[2*]", "@!a/b[*x*]/!c", "measure/attributes/clef/@sign",
                                       "@a<!q>[!t]",      "container/rootfiles/@rootfile"};
  for (const char* path : kPaths) {
    for (XmlNode* node : SelectXmlNodes(tree.get(), path)) {
      (void)GetXmlTextInt(node);
      (void)GetXmlTextFloat(node);
      (void)GetXmlAttributeInt(node, "number");
      SetXmlAttributeInt(node, "seen", 1);
      (void)FindXmlChild(node, "!x", 1);
    }
  }
  if (!tree->elements.empty()) (void)SelectXmlDescendants(tree->elements[0], "@note");
  return 0;
}
