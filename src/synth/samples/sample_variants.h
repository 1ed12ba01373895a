// Soft and loud variants of an instrument's samples for the velocity
// cross-fade: each 16-bit sample filtered by two resonant filters (the
// template's descriptors), rescaled to the source's range, and kept in a
// cache file ('C100': for every slot with a sample, u32 size and the soft
// block, u32 size and the loud block; size 0 for none) so that the next
// preparation only reads them. A cache that does not read back is rebuilt;
// one that cannot be written means playing without variants.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/instruments/instrument_table.h"
#include "synth/samples/variant_filter_block.h"

// The filters of the soft and loud variants of a template image (offsets 18
// and 46 of the stored 4700 bytes).
void ReadVariantDescriptors(const uint8_t* templateImage, VariantFilterPair* soft, VariantFilterPair* loud);

void DesignResonantFilter(int16_t type, float* a0, float* a1, float* b1, float* b2, double cutoff, double damping,
                          double sampleRate);
void SetupVariantFilters(int16_t typeA, int16_t typeB, double rootFrequency, double sampleRate, double frequencyA,
                         double resonanceA, double amountA, double frequencyB, double resonanceB, double amountB);
// Writes n samples; nothing when the work buffer cannot be had.
void FilterSamples(const int16_t* source, int32_t n, int16_t* destination);
// The wet shares the last setup chose (for tests and the cache).
void GetVariantWetShares(float* wetA, float* wetB);

// Builds or reads the record's variants (the template's velocity switch on,
// not layered); 1 unless the cache could neither be read nor written, in
// which case the instrument plays without variants and the answer is still 1.
int16_t BuildInstrumentSampleVariants(InstrumentRecord* record, int16_t rebuild);
void DeleteInstrumentVariantCache(InstrumentRecord* record);
// Where a record's variant cache lives (the base's cache folder for base
// instruments, the temporary folder for instruments with their own samples).
bool InstrumentVariantCachePath(InstrumentRecord* record, char* path, size_t capacity);
