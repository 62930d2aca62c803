#pragma once
// Standard input, output and error as the program finds them at its start.

namespace qlmhost {

// Puts /dev/null on each of descriptors 0, 1 and 2 that the program was
// started without, so that no file it opens later takes their place and
// receives what it prints. Each opens in the direction its stream is not
// used in: a report or a message sent to a stream that was closed then
// fails as it would have, and is not lost without a word. False when
// /dev/null cannot be opened.
bool OccupyStandardDescriptors();

// Whether everything printed on standard output has been written.
bool StandardOutputWritten();

}  // namespace qlmhost
