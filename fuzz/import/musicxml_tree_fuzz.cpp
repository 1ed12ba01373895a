// The XML element tree on arbitrary bytes, then the path language over
// whatever tree came out: the parse either builds a tree or is refused,
// and every selection and value call stays inside the tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/musicxml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlTreeLimits limits;
  limits.maxInputBytes = 1u << 20;
  limits.maxElements = 1u << 16;
  std::string error;
  auto tree = ParseXmlTree(data, size, &error, true, limits);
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
