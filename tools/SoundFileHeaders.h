#pragma once
// What a sound file's header says, read before the library opens the file.
// The library counts a cut file's frames from what is there (WAV, AIFF,
// W64, AU) or refuses it outright (CAF), so only the header tells that
// frames are missing; and a WAV some readers take one way and others
// another is refused before the library sees it. Only headers are read, a
// few bytes at a time, so a large file costs a few reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qlmhost {

// Fills `size` bytes at `offset` and answers how many it could.
using ByteReader = std::function<size_t(uint64_t offset, size_t size, uint8_t* out)>;

// Walks the chunks of a RIFF/WAVE or RF64 file and refuses one that holds
// more than one format chunk, which readers disagree on, or whose format
// gives 0 channels, a sample rate of 0 or one too large for the library's
// number; other files pass (empty error). `promisedFrames`, when given, gets
// the frames the header says the data chunk holds, where it says so exactly
// (plain samples, a size that is not left open), and 0 otherwise.
bool CheckRiffChunks(const ByteReader& read, std::string& error, uint64_t* promisedFrames = nullptr);

// What the header of an AIFF, W64, AU or CAF file says of its length.
struct HeaderLength {
  // The frames the header promises where it gives them exactly (plain
  // samples or packets of one size, a size that is not left open); 0 otherwise.
  uint64_t promisedFrames = 0;
  // A CAF whose data chunk runs past the end of the file, which the library
  // refuses: the size the library is to be shown at `sizeOffset` in place
  // of the header's, the whole packets the file holds (8 bytes, big-endian).
  bool sizeRewritten = false;
  uint64_t sizeOffset = 0;
  uint8_t size[8] = {};
};
HeaderLength ReadHeaderLength(const ByteReader& read, uint64_t fileSize);

}  // namespace qlmhost
