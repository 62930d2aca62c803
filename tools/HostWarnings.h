#pragma once
// Warnings of what the run will do or did that would surprise: options
// without effect, an input shorter than its header says, samples that are
// not numbers.
#include "tools/HostOptions.h"

namespace qlmhost {

class SoundFileReader;

// A file that ends before its header says it does, or whose data cannot be
// decoded past a point, is measured as far as it goes, which is said.
void WarnOfShortFile(const Options& options, const SoundFileReader& file);

// The meter measures a sample that is NaN or infinite as silence: a file
// that holds some is not what it seems, which is said.
void WarnOfNonFiniteSamples(const Options& options, const SoundFileReader& file);

// Options that parse but would surprise: said before the run.
void WarnOfIdleOptions(const Options& options);

}  // namespace qlmhost
