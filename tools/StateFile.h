#pragma once
// The class-info state in a file, so it can be restored in another process.
// Layout (little-endian): "QLMSTATE", u32 entry count, then per entry a u32
// key length and the key's UTF-8 bytes, a one-byte kind ('i' 64-bit integer,
// 'f' double, 's' string, 'd' data) and the value (8 bytes, or a u32 length
// and that many bytes). Only strings, numbers and data are stored: that is
// all a class-info dictionary holds. Reading checks every length against the
// bytes left.

#include <cstdint>
#include <string>
#include <vector>

#include "standins/CoreFoundation/CoreFoundation.h"

namespace qlmhost {

// False for a dictionary holding anything other than strings, numbers and data.
bool EncodeState(CFDictionaryRef state, std::vector<uint8_t>& bytes, std::string& error);
// A new dictionary (the caller releases it), or null with a message.
CFDictionaryRef DecodeState(const std::vector<uint8_t>& bytes, std::string& error);

bool SaveStateFile(const std::string& path, CFDictionaryRef state, std::string& error);
CFDictionaryRef LoadStateFile(const std::string& path, std::string& error);

}  // namespace qlmhost
