#pragma once
// Fixed-width scalar names that the platform's C interfaces use. Kept in one
// place so the AudioUnit, CoreMIDI and CoreFoundation stand-ins agree.

#include <cstddef>
#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef UInt8 Byte;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 OSType;
typedef UInt32 FourCharCode;

enum { noErr = 0 };

// Four-character code from a string of exactly four characters, first
// character in the high byte; avoids multi-character literals.
constexpr UInt32 QlmFourCC(const char (&code)[5])
{
  return (UInt32(UInt8(code[0])) << 24) | (UInt32(UInt8(code[1])) << 16) |
         (UInt32(UInt8(code[2])) << 8) | UInt32(UInt8(code[3]));
}
