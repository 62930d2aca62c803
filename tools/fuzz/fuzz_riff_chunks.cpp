// Feeds arbitrary bytes to the header readers that run before a sound file
// is handed to the library; they must end, read only inside the bytes, and
// rewrite a size only inside them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "tools/SoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const qlmhost::ByteReader read = [&](uint64_t offset, size_t wanted, uint8_t* out) -> size_t {
    if (offset >= size) return 0;
    const size_t got = std::min<uint64_t>(wanted, size - offset);
    std::memcpy(out, data + offset, got);
    return got;
  };
  std::string error;
  qlmhost::CheckRiffChunks(read, error);
  const qlmhost::HeaderLength length = qlmhost::ReadHeaderLength(read, size);
  if (length.sizeRewritten && (length.sizeOffset > size || size - length.sizeOffset < length.sizeLength ||
                                length.sizeLength > sizeof length.size))
    __builtin_trap();
  return 0;
}
