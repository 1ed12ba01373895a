// Handles made from test bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"

// A new handle holding a copy of the bytes; the caller disposes of it.
Handle HandleWith(const std::vector<uint8_t>& bytes);
