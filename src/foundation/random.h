// The layer's pseudo-random generator: a multiplicative congruential
// generator (multiplier 16807, modulus 2^31 - 1) on a process-wide seed.
// Main thread only, like the rest of the layer's drawing state.
#pragma once
#include <cstdint>

// Advances the seed and returns the low 16 bits of the new seed as a signed
// value. From seed 1 the first result is 16807.
int16_t Random();

// The layer's seed (1 at start-up). A seed of 0, or any multiple of
// 2^31 - 1, stays there: the generator then answers 0 for ever.
uint32_t GetRandomSeed();
void SetRandomSeed(uint32_t seed);
