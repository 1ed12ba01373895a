// The engraving tests' helpers (graphics started, the staged music font,
// ink and reference images), shared with the notation tests; reference
// images are read from tests/notation/fixtures.
#include "engraving/engraving_test_support.cpp"
