/*
 * Turns a dictionary of string keys and string, number or data values into the layout described in
 * StateFile.h, and reads it back. Encode walks the dictionary and sends every piece to a ByteSink.
 * EncodeState points that sink at a vector. SaveStateFile points it at an open file and removes
 * the file if anything fails. DecodeState reads through a Cursor that checks each length against
 * the bytes left. LoadStateFile first reads the whole file with kMaxFileBytes as its limit, then
 * decodes it.
 */
#include "tools/StateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "tools/RegularFile.h"

namespace qlmhost {

namespace {

// Eight bytes with no terminating null. They are written and compared with memcmp over sizeof
// kMagic.
constexpr char kMagic[8] = {'Q', 'L', 'M', 'S', 'T', 'A', 'T', 'E'};
// Each value's length is a u32, so a file the format can hold stays below
// one full-length value plus room for the class-info keys around it.
constexpr uint64_t kMaxFileBytes = (uint64_t(1) << 32) + (uint64_t(1) << 16);

// Where encoded bytes go: a vector, or a file written piece by piece so a
// large state is not held twice.
using ByteSink = std::function<void(const void* bytes, size_t size)>;

// Least significant byte first, so 0x01020304 goes out as 04 03 02 01.
void PutU32(const ByteSink& out, uint32_t value)
{
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
  out(bytes, 4);
}

// A size above the u32 maximum writes nothing and returns false. Otherwise the length goes first,
// then the bytes.
bool PutBytes(const ByteSink& out, const void* bytes, size_t size)
{
  if (size > std::numeric_limits<uint32_t>::max()) return false;  // lengths are u32
  PutU32(out, uint32_t(size));
  out(bytes, size);
  return true;
}

// Copies the bits of a double or an int64_t as they are, so Bits64 rebuilds the same bits.
void Put64(const ByteSink& out, const void* value)
{
  uint64_t bits;
  std::memcpy(&bits, value, 8);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(bits >> (8 * i));
  out(bytes, 8);
}

class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& data) : bytes(data) {}
  bool Take(size_t size, const uint8_t*& out)
  {
    // Compares the bytes left with the size instead of adding size to position, so a huge size
    // from the file cannot wrap around. This keeps position at or below bytes.size().
    if (bytes.size() - position < size) return false;
    out = bytes.data() + position;
    position += size;
    return true;
  }
  bool U32(uint32_t& value)
  {
    const uint8_t* p;
    if (!Take(4, p)) return false;
    value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
  }
  bool Bits64(void* value)
  {
    const uint8_t* p;
    if (!Take(8, p)) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    std::memcpy(value, &bits, 8);
    return true;
  }
  bool Sized(const uint8_t*& data, uint32_t& size) { return U32(size) && Take(size, data); }
  bool AtEnd() const { return position == bytes.size(); }

 private:
  // A reference: the vector must outlive the Cursor.
  const std::vector<uint8_t>& bytes;
  size_t position = 0;
};

// Writes a one-byte kind, then the value. A float number is stored as a double and any other
// number as an int64_t. Any other type, or data past the u32 length, returns false.
bool EncodeValue(CFTypeRef value, const ByteSink& out)
{
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) {
    const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8);
    out("s", 1);
    return PutBytes(out, text, std::strlen(text));
  } else if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(value);
    out("d", 1);
    return PutBytes(out, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
  } else if (type == CFNumberGetTypeID()) {
    auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double real = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &real);
      out("f", 1);
      Put64(out, &real);
    } else {
      int64_t integer = 0;
      CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
      out("i", 1);
      Put64(out, &integer);
    }
  } else {
    return false;
  }
  return true;
}

// Returns a new object the caller releases. It returns null for an unknown kind or for a value
// that runs past the bytes left.
CFTypeRef DecodeValue(Cursor& cursor)
{
  const uint8_t* kind;
  if (!cursor.Take(1, kind)) return nullptr;
  const uint8_t* data;
  uint32_t size;
  switch (*kind) {
    case 's':
      return cursor.Sized(data, size) ? CFStringCreateWithBytes(nullptr, data, size, kCFStringEncodingUTF8, false)
                                      : nullptr;
    case 'd': return cursor.Sized(data, size) ? CFDataCreate(nullptr, data, size) : nullptr;
    case 'f': {
      double real;
      return cursor.Bits64(&real) ? CFNumberCreate(nullptr, kCFNumberFloat64Type, &real) : nullptr;
    }
    case 'i': {
      int64_t integer;
      return cursor.Bits64(&integer) ? CFNumberCreate(nullptr, kCFNumberSInt64Type, &integer) : nullptr;
    }
    default: return nullptr;
  }
}

bool Encode(CFDictionaryRef state, const ByteSink& out, std::string& error)
{
  if (CFGetTypeID(state) != CFDictionaryGetTypeID()) {
    error = "state is not a dictionary";
    return false;
  }
  const CFIndex count = CFDictionaryGetCount(state);
  const size_t entries = size_t(count);
  // CFDictionaryGetKeysAndValues fills both arrays in the same order, so keys[i] belongs to
  // values[i].
  std::vector<const void*> keys(entries), values(entries);
  CFDictionaryGetKeysAndValues(state, keys.data(), values.data());
  out(kMagic, sizeof kMagic);
  // The count goes out before any entry. An error partway leaves a partial encoding behind;
  // SaveStateFile removes it.
  PutU32(out, uint32_t(count));
  for (CFIndex i = 0; i < count; ++i) {
    if (CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID()) {
      error = "state has a key that is not a string";
      return false;
    }
    const char* key = CFStringGetCStringPtr(static_cast<CFStringRef>(keys[size_t(i)]), kCFStringEncodingUTF8);
    PutBytes(out, key, std::strlen(key));
    if (!EncodeValue(values[size_t(i)], out)) {
      error = std::string("state entry \"") + key + "\" is not a string, number or data of less than 4 GiB";
      return false;
    }
  }
  return true;
}

}  // namespace

bool EncodeState(CFDictionaryRef state, std::vector<uint8_t>& bytes, std::string& error)
{
  bytes.clear();
  const ByteSink append = [&bytes](const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  };
  return Encode(state, append, error);
}

CFDictionaryRef DecodeState(const std::vector<uint8_t>& bytes, std::string& error)
{
  Cursor cursor(bytes);
  const uint8_t* magic;
  uint32_t count;
  if (!cursor.Take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !cursor.U32(count)) {
    error = "not a saved state file";
    return nullptr;
  }
  CFMutableDictionaryRef state =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The loop stops at the first entry that cannot be read. The check after the loop then reports
  // the file as damaged.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* keyBytes;
    uint32_t keySize;
    if (!cursor.Sized(keyBytes, keySize)) break;
    CFStringRef key = CFStringCreateWithBytes(nullptr, keyBytes, keySize, kCFStringEncodingUTF8, false);
    CFTypeRef value = DecodeValue(cursor);
    // The dictionary holds its own references, so the key and value made here are released.
    if (value) CFDictionarySetValue(state, key, value);
    CFRelease(key);
    if (!value) break;
    CFRelease(value);
  }
  // Repeated keys also fail here. For example, a count of 2 with the same key twice leaves one
  // entry, and 1 differs from 2. Bytes left after the last entry fail too.
  if (CFDictionaryGetCount(state) != CFIndex(count) || !cursor.AtEnd()) {
    CFRelease(state);
    error = "saved state file is damaged";
    return nullptr;
  }
  return state;
}

bool SaveStateFile(const std::string& path, CFDictionaryRef state, std::string& error)
{
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // After the first failure, later writes are skipped, so the errno kept is the first one.
  int writeError = 0;  // the first write that failed says why
  const ByteSink write = [&](const void* data, size_t size) {
    if (writeError == 0 && std::fwrite(data, 1, size, file) != size) writeError = errno ? errno : EIO;
  };
  const bool encoded = Encode(state, write, error);
  // fclose writes out what is still buffered, so its failure counts as a write failure.
  if (std::fclose(file) != 0 && writeError == 0) writeError = errno ? errno : EIO;
  const bool written = writeError == 0;
  // When encoding failed, Encode's own message is kept.
  if (encoded && !written) error = "cannot write " + path + ": " + std::strerror(writeError);
  if (!encoded || !written) std::remove(path.c_str());  // no half-written state left to restore later
  return encoded && written;
}

CFDictionaryRef LoadStateFile(const std::string& path, std::string& error)
{
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path, kMaxFileBytes, bytes, error)) return nullptr;
  CFDictionaryRef state = DecodeState(bytes, error);
  // Adds the path in front of DecodeState's message.
  if (!state) error = path + ": " + error;
  return state;
}

}  // namespace qlmhost
