#pragma once
// Files the host program is told to read: only regular files are opened, so
// a folder, a FIFO or a device (/dev/zero) gets a one-line message instead
// of a read that blocks, aborts or never ends.

#include <cstdint>
#include <string>
#include <vector>

namespace qlmhost {

// A descriptor open for reading (the caller closes it) and the file's size,
// or -1 with a message.
int OpenRegularFile(const std::string& path, uint64_t& size, std::string& error);

// The whole file, refused when it is larger than maxBytes.
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace qlmhost
