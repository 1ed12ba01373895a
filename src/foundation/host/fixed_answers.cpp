#include "foundation/host/fixed_answers.h"

void IgnoreUnhandledClick() {}
void IgnorePopUpListMenuDisposal() {}
void* NoCustomControlDefinition() { return nullptr; }

void FillDefaultPair(int32_t pair[2]) {
  pair[0] = 3;
  pair[1] = 100;
}

void DefaultRenotationOptions(RenotationOptions* options) {
  *options = RenotationOptions{};
  options->gridExponent = 3;
  options->secondValue = 100;
}

int16_t IsMidiOutputPortValid(int32_t) { return 1; }
