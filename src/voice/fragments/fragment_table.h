// The authored fragment table (data/voice/fragments.tsv) and what is built
// from it: the fragment records, spectral ones computed from the same
// formants as their parametric twins, and the text of a fragments file in
// any of the three spectrum forms. Used by the data tool at build time and
// by the tests that reload what it writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "voice/fragments/voice_fragment.h"

enum class SpectraForm { Parametric, Data, Packed, Rice };

struct FragmentTableRow {
  std::string name;
  uint32_t kind = 0;
  int32_t weight = 0;
  float duration = 0;
  SpectraForm form = SpectraForm::Parametric;
  float lips = 0;
  float F[6] = {}, B[6] = {}, A[6] = {};
  bool levelComputed[6] = {};  // "*": the formant sounds through the cascade alone
  float AV = 0, AH = 0, AF = 0;
  std::string fullName;
  std::string source;
};

// Rows of the table text; false with "line N: why" on the first bad line.
bool ParseFragmentTable(const std::string& text, std::vector<FragmentTableRow>* rows, std::string* error);

struct BuiltFragment {
  VoiceFragment record;  // owns its spectra
  SpectraForm form;
};
// Every row as a parametric fragment; unless parametricOnly, a row of a
// spectrum form comes first as a spectral fragment and then as a
// parametric one a weight lower, which carries its formants.
std::vector<BuiltFragment> BuildFragmentRecords(const std::vector<FragmentTableRow>& rows, bool parametricOnly);
void FreeBuiltFragments(std::vector<BuiltFragment>* fragments);

// The magnitude of the row's six cascade resonators at f Hz (1 at 0 Hz).
double CascadeMagnitude(const FragmentTableRow& row, double f);
// The magnitude of the source the row's spectra carry at f Hz: a voiced row
// falls 6 dB an octave from 150 Hz (under 1 kHz less the partial bank's lift
// of a mezzo-forte voice), breath is flat.
double SourceTilt(const FragmentTableRow& row, double f);
// The breath a voiced row carries besides its resonances, at f Hz: a band
// from 5 to 9 kHz, none below 5 kHz (0 for a row without voicing).
double VoicedBreath(const FragmentTableRow& row, double f);

// A fragments file holding the fragments, each spectral one in its form.
// Its "Version" is version.
std::string WriteVoiceFragmentsText(const std::vector<BuiltFragment>& fragments, int32_t version);
// One number as the file writes it: whole numbers without a point, never an exponent.
std::string FormatFragmentNumber(float v);
