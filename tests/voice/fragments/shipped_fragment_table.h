// The fragment table the build ships, read from the source tree.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "voice/fragments/fragment_table.h"

inline bool ReadShippedFragmentTable(std::vector<FragmentTableRow>* rows, std::string* error) {
  std::ifstream in(std::string(CAVELO_SOURCE_DIR) + "/data/voice/fragments.tsv");
  std::stringstream text;
  text << in.rdbuf();
  return ParseFragmentTable(text.str(), rows, error);
}
