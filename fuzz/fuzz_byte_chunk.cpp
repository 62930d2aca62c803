// Drives the ByteChunk getters over arbitrary bytes, copied or borrowed: the
// input is both the chunk and the script of reads (kind and position), so
// positions near the end, negative ones and lengths that overflow are all
// reached.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "WDL/IPlug/IPlugStructs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // Half the inputs are read where they lie, as a restored state is, so a
  // read past the end runs off the input buffer itself.
  ByteChunk chunk;
  if (size > 0 && (data[0] & 1)) chunk.Borrow(data, static_cast<int>(size));
  else chunk.PutBytes(data, static_cast<int>(size));
  size_t cursor = 0;
  int pos = 0;
  WDL_String text;
  while (cursor + 2 <= size) {
    const uint8_t kind = data[cursor];
    const int8_t jump = static_cast<int8_t>(data[cursor + 1]);
    cursor += 2;
    // Reads start at the current position moved by a small signed jump, or
    // from a fresh position when the previous read failed.
    int at = pos < 0 ? static_cast<int>(kind) : pos + jump;
    int next = -1;
    switch (kind % 6) {
      case 0: {
        int32_t v;
        next = chunk.Get(&v, at);
        break;
      }
      case 1: {
        double v;
        next = chunk.Get(&v, at);
        break;
      }
      case 2: {
        next = chunk.GetStr(&text, at);
        // A text read is cut at its first NUL, so the length is the C length.
        if (std::strlen(text.Get()) != static_cast<size_t>(text.GetLength())) __builtin_trap();
        break;
      }
      case 3: {
        bool v;
        next = chunk.GetBool(&v, at);
        break;
      }
      case 4: {
        uint8_t bytes[64];
        next = chunk.GetBytes(bytes, jump & 63, at);
        break;
      }
      default: {
        // Far positions, on both sides.
        at = jump * 1000000;
        int32_t v;
        next = chunk.Get(&v, at);
        break;
      }
    }
    if (next != -1 && (next < at || next > chunk.Size())) __builtin_trap();
    pos = next;
  }
  return 0;
}
