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
// more than one format chunk, which readers disagree on, whose format gives
// 0 channels, a sample rate of 0 or one too large for the library's number,
// or a plain WAV whose data size is left open and whose data passes the
// 4 GiB the library then reads; other files pass (empty error). `promisedFrames`, when given, gets
// the frames the header says the data chunk holds, where it says so exactly
// (plain samples, a size that is not left open), and 0 otherwise.
bool CheckRiffChunks(const ByteReader& read, std::string& error, uint64_t* promisedFrames = nullptr);

// What the header of an AIFF, W64, AU or CAF file says of its length.
struct HeaderLength {
  // The frames the header promises where it gives them exactly (plain
  // samples or packets of one size, a size that is not left open); 0 otherwise.
  uint64_t promisedFrames = 0;
  // A data size the library misreads: a CAF's data chunk that runs past the
  // end of the file, which it refuses, is shown as the whole packets the
  // file holds; an AU's data of 2 GiB or more, of which it reads nothing, as
  // running to the end of the file, the frames read then stopping at
  // promisedFrames. The library is shown the first `sizeLength` bytes of
  // `size` at `sizeOffset` in place of the header's.
  bool sizeRewritten = false;
  uint64_t sizeOffset = 0;
  size_t sizeLength = 0;
  uint8_t size[8] = {};
  // Why the file is refused, where the library would read only part of its
  // data and nothing would tell (an AIFF whose sound data passes the 4 GiB
  // its chunk size can state) or would never end (a CAF data size it takes
  // for a step back).
  std::string refusal;
};
HeaderLength ReadHeaderLength(const ByteReader& read, uint64_t fileSize);

}  // namespace qlmhost
