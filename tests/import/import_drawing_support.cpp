// The engraving tests' helpers (graphics started, the staged music font,
// reference images), for the imported scores drawn here; reference images
// are read from tests/import/fixtures.
#include "engraving/engraving_test_support.cpp"
