// The object kit behind CoreFoundation.h. Every object is a QlmCFObject with
// an atomic reference count and a type tag; the public opaque types are
// derived structs, so a CFTypeRef converts back by a static cast after the
// tag has been checked.

#include "standins/CoreFoundation/CoreFoundation.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tags start at 1 so that kNoType, the answer for a null reference, never matches a real object;
// the CF*GetTypeID functions return these same values.
enum TypeTag : CFTypeID {
  kNoType = 0, kStringType, kNumberType, kDataType, kDictionaryType, kArrayType, kURLType, kBundleType
};

}  // namespace

// Base of every object. Without an override, equality is identity and the hash is the address,
// which is what arrays, dictionaries and bundles get.
struct QlmCFObject {
  explicit QlmCFObject(CFTypeID tag, bool immortal = false) : typeTag(tag), isImmortal(immortal) {}
  QlmCFObject(const QlmCFObject&) = delete;
  QlmCFObject& operator=(const QlmCFObject&) = delete;
  virtual ~QlmCFObject() = default;
  virtual bool EqualTo(const QlmCFObject& other) const { return this == &other; }
  virtual CFHashCode Hash() const { return CFHashCode(reinterpret_cast<uintptr_t>(this)); }

  // Starts at 1: the creator owns the first reference and balances it with one CFRelease.
  std::atomic<long> refCount{1};
  const CFTypeID typeTag;
  const bool isImmortal;  // constant strings and bundles: never freed
};

struct QlmCFString : QlmCFObject {
  explicit QlmCFString(std::string value, bool immortal = false)
      : QlmCFObject(kStringType, immortal), text(std::move(value)) {}
  bool EqualTo(const QlmCFObject& other) const override
  {
    // Equal when the other is a string with the same bytes; no Unicode normalisation is done.
    return other.typeTag == kStringType && static_cast<const QlmCFString&>(other).text == text;
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(text); }
  const std::string text;
};

struct QlmCFNumber : QlmCFObject {
  QlmCFNumber(bool floating, double f, int64_t i)
      : QlmCFObject(kNumberType), isFloat(floating), floatValue(f), intValue(i) {}
  bool EqualTo(const QlmCFObject& other) const override
  {
    if (other.typeTag != kNumberType) return false;
    auto& number = static_cast<const QlmCFNumber&>(other);
    // An integer and a float are compared as doubles, so 3 and 3.0 are equal; two integers compare
    // exactly as int64_t.
    if (isFloat || number.isFloat) return AsDouble() == number.AsDouble();
    return intValue == number.intValue;
  }
  // Hashing the double keeps the hash consistent with EqualTo, since equal numbers have equal
  // double values.
  CFHashCode Hash() const override { return std::hash<double>()(AsDouble()); }
  double AsDouble() const { return isFloat ? floatValue : double(intValue); }
  const bool isFloat;
  const double floatValue;
  const int64_t intValue;
};

struct QlmCFData : QlmCFObject {
  explicit QlmCFData(std::vector<UInt8> value)
      : QlmCFObject(kDataType), copied(std::move(value)), bytes(copied.data()), size(copied.size()) {}
  // Bytes from malloc, freed with the data.
  QlmCFData(UInt8* handedOver, size_t length)
      : QlmCFObject(kDataType), bytes(handedOver), size(length), freesBytes(true) {}
  ~QlmCFData() override
  {
    // Only handed-over bytes are freed here; copied bytes go with the vector.
    if (freesBytes) std::free(const_cast<UInt8*>(bytes));
  }
  bool EqualTo(const QlmCFObject& other) const override
  {
    if (other.typeTag != kDataType) return false;
    const QlmCFData& data = static_cast<const QlmCFData&>(other);
    // The size test skips memcmp for empty data, whose bytes may be null.
    return data.size == size && (size == 0 || std::memcmp(data.bytes, bytes, size) == 0);
  }
  // Equal data always has equal sizes, so hashing the size alone stays consistent with EqualTo.
  CFHashCode Hash() const override { return size; }
  // Must stay declared before bytes: members are initialised in declaration order and the first
  // constructor points bytes into this vector; the other constructor leaves it empty.
  const std::vector<UInt8> copied;
  const UInt8* const bytes;
  const size_t size;
  const bool freesBytes = false;
};

// Holds its elements, retained or not according to the call-back record it
// was made with.
class QlmCFHeld {
 public:
  explicit QlmCFHeld(bool retainsElements) : retains(retainsElements) {}
  const void* Take(const void* value) const
  {
    // Null values are stored as given without a retain.
    if (retains && value) CFRetain(value);
    return value;
  }
  void Drop(const void* value) const
  {
    if (retains && value) CFRelease(value);
  }
  // Retaining containers compare elements by content with CFEqual; the others compare raw
  // pointers.
  bool Same(const void* a, const void* b) const { return retains ? CFEqual(a, b) : a == b; }
  const bool retains;
};

// Find searches the entries linearly, so lookups cost grows with the count.
struct QlmCFDictionary : QlmCFObject {
  QlmCFDictionary(bool retainKeys, bool retainValues)
      : QlmCFObject(kDictionaryType), keyPolicy(retainKeys), valuePolicy(retainValues) {}
  ~QlmCFDictionary() override
  {
    // Each key and value is released once, matching the Take made when it was stored.
    for (auto& entry : entries) {
      keyPolicy.Drop(entry.first);
      valuePolicy.Drop(entry.second);
    }
  }
  std::vector<std::pair<const void*, const void*>>::iterator Find(const void* key)
  {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (keyPolicy.Same(it->first, key)) return it;
    return entries.end();
  }
  QlmCFHeld keyPolicy;
  QlmCFHeld valuePolicy;
  // Insertion order; dictionaries here hold a handful of keys.
  std::vector<std::pair<const void*, const void*>> entries;
};

struct QlmCFArray : QlmCFObject {
  explicit QlmCFArray(bool retainValues) : QlmCFObject(kArrayType), policy(retainValues) {}
  ~QlmCFArray() override
  {
    for (const void* value : values) policy.Drop(value);
  }
  QlmCFHeld policy;
  std::vector<const void*> values;
};

struct QlmCFURL : QlmCFObject {
  QlmCFURL(std::string filePath, bool directory)
      : QlmCFObject(kURLType), path(std::move(filePath)), isDirectory(directory) {}
  bool EqualTo(const QlmCFObject& other) const override
  {
    // Equality and hash use the path only, so two URLs differing only in isDirectory compare
    // equal.
    return other.typeTag == kURLType && static_cast<const QlmCFURL&>(other).path == path;
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(path); }
  const std::string path;
  const bool isDirectory;
};

struct QlmCFBundle : QlmCFObject {
  // Immortal, so CFRetain and CFRelease leave bundles alone; folder and executable are written and
  // read under the registry lock.
  QlmCFBundle() : QlmCFObject(kBundleType, true) {}
  CFStringRef identifier = nullptr;  // immortal string
  std::string folder;
  std::string executable;
};

// Has no state; only its address tells kCFAllocatorMalloc apart from the null default.
struct QlmCFAllocator {};

namespace {

const QlmCFObject* AsObject(CFTypeRef ref) { return static_cast<const QlmCFObject*>(ref); }

template <typename T>
const T* As(CFTypeRef ref, CFTypeID tag)
{
  const QlmCFObject* object = AsObject(ref);
  // A wrong tag yields null, so every getter below answers 0 or null for a null or mistyped
  // reference instead of casting it.
  return object && object->typeTag == tag ? static_cast<const T*>(object) : nullptr;
}

template <typename T>
T* AsMutable(CFTypeRef ref, CFTypeID tag)
{
  // Lets mutators work through references declared const; every object was created non-const by
  // new.
  return const_cast<T*>(As<T>(ref, tag));
}

// Negative lengths become 0.
size_t ClampLength(CFIndex length) { return length > 0 ? size_t(length) : 0; }

}  // namespace

const CFAllocatorRef kCFAllocatorDefault = nullptr;
namespace {
const QlmCFAllocator gMallocAllocator;
}
const CFAllocatorRef kCFAllocatorMalloc = &gMallocAllocator;
// Containers compare call-back pointers, not contents: only these exact records turn on retaining,
// and a copy of one does not.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, {}};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, {}};
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, {}};

// ---- any object ----

CFTypeRef CFRetain(CFTypeRef ref)
{
  const QlmCFObject* object = AsObject(ref);
  if (!object) return nullptr;
  // Relaxed order suffices for an increment, since the caller already holds a reference.
  if (!object->isImmortal) const_cast<QlmCFObject*>(object)->refCount.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void CFRelease(CFTypeRef ref)
{
  const QlmCFObject* object = AsObject(ref);
  if (!object || object->isImmortal) return;
  // acq_rel makes the thread that takes the count from 1 to 0 see every earlier write before it
  // deletes.
  if (const_cast<QlmCFObject*>(object)->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
  const QlmCFObject* object = AsObject(ref);
  if (!object) return 0;
  // Immortal objects report the largest CFIndex instead of their unused counter.
  return object->isImmortal ? std::numeric_limits<CFIndex>::max() : object->refCount.load();
}

CFTypeID CFGetTypeID(CFTypeRef ref) { return ref ? AsObject(ref)->typeTag : kNoType; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
  if (a == b) return true;
  if (!a || !b) return false;
  // Dispatches on a's override; each override checks b's tag before casting.
  return AsObject(a)->EqualTo(*AsObject(b));
}

CFHashCode CFHash(CFTypeRef ref) { return ref ? AsObject(ref)->Hash() : 0; }

// ---- strings ----

CFTypeID CFStringGetTypeID() { return kStringType; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding)
{
  // Copies bytes up to the first NUL; the encoding is ignored, so the text is kept as given.
  if (!text) return nullptr;
  return new QlmCFString(text);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length, CFStringEncoding, Boolean)
{
  if (!bytes && length > 0) return nullptr;
  // Embedded NULs within the length are kept in the text.
  return new QlmCFString(std::string(reinterpret_cast<const char*>(bytes), ClampLength(length)));
}

CFIndex CFStringGetLength(CFStringRef ref)
{
  const QlmCFString* string = As<QlmCFString>(ref, kStringType);
  if (!string) return 0;
  // Counts UTF-16 units from UTF-8 bytes: continuation bytes add nothing, other lead bytes add one
  // and four-byte leads add two. Example: "aé" followed by one four-byte character gives 1 + 1 + 2
  // = 4.
  CFIndex units = 0;
  for (unsigned char byte : string->text) {
    if ((byte & 0xC0) == 0x80) continue;        // continuation byte
    units += (byte >= 0xF0) ? 2 : 1;             // four-byte forms take a surrogate pair
  }
  return units;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
  // Three bytes per UTF-16 unit covers any UTF-8 character, and a surrogate pair of two units
  // needs four of the six it is given; other encodings get one byte a unit.
  return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

Boolean CFStringGetCString(CFStringRef ref, char* buffer, CFIndex bufferSize, CFStringEncoding)
{
  const QlmCFString* string = As<QlmCFString>(ref, kStringType);
  if (!string || !buffer || bufferSize <= 0) return false;
  // The terminator must fit too: "abc" needs a buffer of at least 4, and a shorter one is left
  // holding an empty string.
  if (string->text.size() + 1 > size_t(bufferSize)) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef ref, CFStringEncoding)
{
  const QlmCFString* string = As<QlmCFString>(ref, kStringType);
  // The pointer stays valid only as long as the string object lives.
  return string ? string->text.c_str() : nullptr;
}

CFStringRef QlmCFStringMakeConstant(const char* text)
{
  // Interned so that CFSTR of one text is one object, as hosts may compare
  // keys by identity. Never freed.
  static std::mutex internLock;
  // The map is never destroyed, so lookups still work from other static destructors.
  static auto* interned = new std::map<std::string, QlmCFString*>();
  std::lock_guard<std::mutex> guard(internLock);
  // Null text is interned as the empty string.
  auto found = interned->find(text ? text : "");
  if (found != interned->end()) return found->second;
  auto* string = new QlmCFString(text ? text : "", true);
  // Keyed by the string's own copy of the text.
  interned->emplace(string->text, string);
  return string;
}

// ---- numbers ----

CFTypeID CFNumberGetTypeID() { return kNumberType; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
  // Reads value with the width the type names; a null pointer or an unknown type gives null.
  if (!value) return nullptr;
  switch (type) {
    // Integers are widened to int64_t and floats to double when stored, so the original width is
    // not remembered.
    case kCFNumberSInt8Type: return new QlmCFNumber(false, 0, *static_cast<const int8_t*>(value));
    case kCFNumberSInt16Type: return new QlmCFNumber(false, 0, *static_cast<const int16_t*>(value));
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return new QlmCFNumber(false, 0, *static_cast<const int32_t*>(value));
    case kCFNumberSInt64Type:
    case kCFNumberLongType: return new QlmCFNumber(false, 0, *static_cast<const int64_t*>(value));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return new QlmCFNumber(true, *static_cast<const float*>(value), 0);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return new QlmCFNumber(true, *static_cast<const double*>(value), 0);
    default: return nullptr;
  }
}

namespace {

// Converts a stored number to an integer type; lossy when out of range or
// when a fraction is dropped. Non-finite floats give 0.
template <typename Int>
bool ToInteger(const QlmCFNumber& number, void* out)
{
  Int result;
  bool exact = true;
  if (number.isFloat) {
    const double value = number.floatValue;
    // -double(min) is 2^(bits-1), one past the maximum and exactly representable. Example for
    // int8_t: 127.9 passes, gives 127 and returns false; 128.0 fails, writes 0 and returns false.
    if (!std::isfinite(value) || value < double(std::numeric_limits<Int>::min()) ||
        value >= -double(std::numeric_limits<Int>::min())) {
      result = 0;
      exact = false;
    } else {
      result = Int(value);
      // Inexact when a fraction was truncated toward zero, as -2.5 giving -2.
      exact = double(result) == value;
    }
  } else {
    result = Int(number.intValue);
    // An integer is exact only if narrowing round-trips, so 300 read as int8_t returns false.
    exact = int64_t(result) == number.intValue;
  }
  // memcpy writes through the untyped pointer without needing it to be aligned for Int.
  std::memcpy(out, &result, sizeof(Int));
  return exact;
}

template <typename Real>
bool ToReal(const QlmCFNumber& number, void* out)
{
  // A NaN is accepted as exact because NaN never compares equal to itself.
  const Real result = Real(number.AsDouble());
  std::memcpy(out, &result, sizeof(Real));
  // Only narrowing a stored float can lose precision worth reporting.
  return !number.isFloat || double(result) == number.floatValue || std::isnan(number.floatValue);
}

}  // namespace

Boolean CFNumberGetValue(CFNumberRef ref, CFNumberType type, void* value)
{
  const QlmCFNumber* number = As<QlmCFNumber>(ref, kNumberType);
  if (!number || !value) return false;
  // For a known type the value is always written, even when false reports a loss; an unknown type
  // writes nothing.
  switch (type) {
    case kCFNumberSInt8Type: return ToInteger<int8_t>(*number, value);
    case kCFNumberSInt16Type: return ToInteger<int16_t>(*number, value);
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return ToInteger<int32_t>(*number, value);
    case kCFNumberSInt64Type:
    case kCFNumberLongType: return ToInteger<int64_t>(*number, value);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return ToReal<float>(*number, value);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return ToReal<double>(*number, value);
    default: return false;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef ref)
{
  const QlmCFNumber* number = As<QlmCFNumber>(ref, kNumberType);
  return number && number->isFloat;
}

// ---- data ----

CFTypeID CFDataGetTypeID() { return kDataType; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
  if (!bytes && length > 0) return nullptr;
  const size_t size = ClampLength(length);
  // Zero length stores an empty vector, so bytes is never read from.
  return new QlmCFData(size ? std::vector<UInt8>(bytes, bytes + size) : std::vector<UInt8>());
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8* bytes, CFIndex length, CFAllocatorRef)
{
  if (!bytes && length > 0) return nullptr;
  // The data takes the bytes and frees them with std::free on its last release.
  return new QlmCFData(const_cast<UInt8*>(bytes), ClampLength(length));
}

CFIndex CFDataGetLength(CFDataRef ref)
{
  const QlmCFData* data = As<QlmCFData>(ref, kDataType);
  return data ? CFIndex(data->size) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef ref)
{
  const QlmCFData* data = As<QlmCFData>(ref, kDataType);
  // Empty data reports null rather than a pointer.
  return data && data->size > 0 ? data->bytes : nullptr;
}

// ---- dictionaries ----

CFTypeID CFDictionaryGetTypeID() { return kDictionaryType; }

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keys,
                                                 const CFDictionaryValueCallBacks* values)
{
  // Retains keys or values only when given the exact kCFType records; anything else, including
  // null, stores raw pointers compared by address.
  return new QlmCFDictionary(keys == &kCFTypeDictionaryKeyCallBacks, values == &kCFTypeDictionaryValueCallBacks);
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
{
  CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(allocator, count, keyCallBacks, valueCallBacks);
  // Goes through CFDictionarySetValue, so a repeated key keeps its last value; null key or value
  // arrays give an empty dictionary.
  if (keys && values)
    for (CFIndex i = 0; i < count; ++i) CFDictionarySetValue(dictionary, keys[i], values[i]);
  return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef ref)
{
  const QlmCFDictionary* original = As<QlmCFDictionary>(ref, kDictionaryType);
  if (!original) return nullptr;
  auto* copy = new QlmCFDictionary(original->keyPolicy.retains, original->valuePolicy.retains);
  for (const auto& entry : original->entries)
    copy->entries.emplace_back(copy->keyPolicy.Take(entry.first), copy->valuePolicy.Take(entry.second));
  return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef ref)
{
  const QlmCFDictionary* dictionary = As<QlmCFDictionary>(ref, kDictionaryType);
  return dictionary ? CFIndex(dictionary->entries.size()) : 0;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef ref, const void* key, const void** value)
{
  // Mutable only because Find returns a non-const iterator; nothing is changed.
  QlmCFDictionary* dictionary = AsMutable<QlmCFDictionary>(ref, kDictionaryType);
  if (!dictionary) return false;
  auto found = dictionary->Find(key);
  if (found == dictionary->entries.end()) return false;
  // value is left untouched when the key is absent.
  if (value) *value = found->second;
  return true;
}

const void* CFDictionaryGetValue(CFDictionaryRef ref, const void* key)
{
  const void* value = nullptr;
  // A stored null value cannot be told apart from an absent key here;
  // CFDictionaryGetValueIfPresent can.
  return CFDictionaryGetValueIfPresent(ref, key, &value) ? value : nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef ref, const void* key)
{
  return CFDictionaryGetValueIfPresent(ref, key, nullptr);
}

void CFDictionarySetValue(CFMutableDictionaryRef ref, const void* key, const void* value)
{
  QlmCFDictionary* dictionary = AsMutable<QlmCFDictionary>(ref, kDictionaryType);
  if (!dictionary) return;
  auto found = dictionary->Find(key);
  if (found == dictionary->entries.end()) {
    // New keys go at the end, so entries keep insertion order.
    dictionary->entries.emplace_back(dictionary->keyPolicy.Take(key), dictionary->valuePolicy.Take(value));
    return;
  }
  // Take the new value before dropping the old one: they may be the same object.
  const void* old = found->second;
  found->second = dictionary->valuePolicy.Take(value);
  dictionary->valuePolicy.Drop(old);
}

void CFDictionaryAddValue(CFMutableDictionaryRef ref, const void* key, const void* value)
{
  // An existing entry is never replaced.
  if (!CFDictionaryContainsKey(ref, key)) CFDictionarySetValue(ref, key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef ref, const void* key)
{
  QlmCFDictionary* dictionary = AsMutable<QlmCFDictionary>(ref, kDictionaryType);
  if (!dictionary) return;
  auto found = dictionary->Find(key);
  if (found == dictionary->entries.end()) return;
  // Copied out because erase invalidates the iterator; the releases come only after the entry has
  // left the vector.
  const auto entry = *found;
  dictionary->entries.erase(found);
  dictionary->keyPolicy.Drop(entry.first);
  dictionary->valuePolicy.Drop(entry.second);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef ref, const void** keys, const void** values)
{
  const QlmCFDictionary* dictionary = As<QlmCFDictionary>(ref, kDictionaryType);
  if (!dictionary) return;
  // keys and values must each have room for CFDictionaryGetCount entries; entries come in
  // insertion order and are not retained.
  size_t i = 0;
  for (auto& entry : dictionary->entries) {
    if (keys) keys[i] = entry.first;
    if (values) values[i] = entry.second;
    ++i;
  }
}

// ---- arrays ----

CFTypeID CFArrayGetTypeID() { return kArrayType; }

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks)
{
  return new QlmCFArray(callBacks == &kCFTypeArrayCallBacks);
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks)
{
  CFMutableArrayRef array = CFArrayCreateMutable(allocator, count, callBacks);
  // A null values array gives an empty array whatever count says.
  if (values)
    for (CFIndex i = 0; i < count; ++i) CFArrayAppendValue(array, values[i]);
  return array;
}

CFIndex CFArrayGetCount(CFArrayRef ref)
{
  const QlmCFArray* array = As<QlmCFArray>(ref, kArrayType);
  return array ? CFIndex(array->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef ref, CFIndex index)
{
  const QlmCFArray* array = As<QlmCFArray>(ref, kArrayType);
  // Out-of-range indices return null instead of failing.
  if (!array || index < 0 || size_t(index) >= array->values.size()) return nullptr;
  return array->values[size_t(index)];
}

void CFArrayAppendValue(CFMutableArrayRef ref, const void* value)
{
  QlmCFArray* array = AsMutable<QlmCFArray>(ref, kArrayType);
  if (array) array->values.push_back(array->policy.Take(value));
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef ref, CFIndex index)
{
  QlmCFArray* array = AsMutable<QlmCFArray>(ref, kArrayType);
  if (!array || index < 0 || size_t(index) >= array->values.size()) return;
  const void* value = array->values[size_t(index)];
  // Erased before Drop, so the array no longer lists a value that the release may free.
  array->values.erase(array->values.begin() + index);
  array->policy.Drop(value);
}

// ---- file URLs ----

CFTypeID CFURLGetTypeID() { return kURLType; }

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length,
                                                 Boolean isDirectory)
{
  // Non-positive lengths give no URL.
  if (!path || length <= 0) return nullptr;
  std::string text(reinterpret_cast<const char*>(path), size_t(length));
  // Example: the bytes a, NUL, b with length 3 give the path "a"; a leading NUL leaves it empty,
  // and null is returned.
  text.resize(std::strlen(text.c_str()));  // a NUL inside the length ends the path
  if (text.empty()) return nullptr;
  return new QlmCFURL(std::move(text), isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path, CFURLPathStyle,
                                       Boolean isDirectory)
{
  const QlmCFString* string = As<QlmCFString>(path, kStringType);
  if (!string) return nullptr;
  // Uses the string's full byte length, so a string with an embedded NUL is cut there.
  return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8*>(string->text.data()),
                                                 CFIndex(string->text.size()), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef ref, Boolean, UInt8* buffer, CFIndex maxLength)
{
  const QlmCFURL* url = As<QlmCFURL>(ref, kURLType);
  // The terminator must fit; on failure the buffer is not written.
  if (!url || !buffer || maxLength <= 0 || url->path.size() + 1 > size_t(maxLength)) return false;
  std::memcpy(buffer, url->path.c_str(), url->path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef ref, CFURLPathStyle)
{
  const QlmCFURL* url = As<QlmCFURL>(ref, kURLType);
  // A new string that the caller owns and must release once.
  return url ? new QlmCFString(url->path) : nullptr;
}

Boolean CFURLHasDirectoryPath(CFURLRef ref)
{
  const QlmCFURL* url = As<QlmCFURL>(ref, kURLType);
  return url && url->isDirectory;
}

// ---- bundles ----

namespace {

// Bundles are found by identifier and live for the whole run, so CFBundleRef values handed out
// never dangle.
struct BundleRegistry {
  std::mutex lock;
  std::map<std::string, QlmCFBundle*> byIdentifier;  // bundles are never freed
  QlmCFBundle* mainBundle = nullptr;

  static BundleRegistry& Instance()
  {
    static auto* registry = new BundleRegistry();  // outlives every static destructor
    return *registry;
  }

  // Caller holds the lock.
  QlmCFBundle* FindOrAdd(const std::string& identifier)
  {
    auto found = byIdentifier.find(identifier);
    // An existing bundle is returned unchanged; the caller decides whether to overwrite its folder
    // and executable.
    if (found != byIdentifier.end()) return found->second;
    auto* bundle = new QlmCFBundle();
    // The interned string is immortal, so the bundle's identifier never needs releasing.
    bundle->identifier = QlmCFStringMakeConstant(identifier.c_str());
    byIdentifier.emplace(identifier, bundle);
    return bundle;
  }
};

std::string WithoutTrailingSlash(std::string path)
{
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

CFURLRef NewDirectoryURL(const std::string& path)
{
  // An empty folder gives no URL.
  if (path.empty()) return nullptr;
  return new QlmCFURL(path, true);
}

}  // namespace

CFTypeID CFBundleGetTypeID() { return kBundleType; }

CFBundleRef QlmCFBundleRegister(const char* identifier, const char* bundleFolder, const char* executablePath)
{
  // Registering an identifier again updates the same bundle in place, so earlier references see
  // the new folder and executable.
  if (!identifier || !*identifier) return nullptr;
  BundleRegistry& registry = BundleRegistry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmCFBundle* bundle = registry.FindOrAdd(identifier);
  bundle->folder = WithoutTrailingSlash(bundleFolder ? bundleFolder : "");
  bundle->executable = executablePath ? executablePath : "";
  return bundle;
}

void QlmCFBundleSetMainIdentifier(const char* identifier)
{
  BundleRegistry& registry = BundleRegistry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  // An unknown identifier creates a bundle with an empty folder and executable; null or empty text
  // clears the main bundle.
  registry.mainBundle = (identifier && *identifier) ? registry.FindOrAdd(identifier) : nullptr;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
  const QlmCFString* string = As<QlmCFString>(identifier, kStringType);
  // Only looks up; unlike registration it never creates a bundle.
  if (!string) return nullptr;
  BundleRegistry& registry = BundleRegistry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.byIdentifier.find(string->text);
  return found == registry.byIdentifier.end() ? nullptr : found->second;
}

CFBundleRef CFBundleGetMainBundle()
{
  BundleRegistry& registry = BundleRegistry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.mainBundle;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef ref)
{
  const QlmCFBundle* bundle = As<QlmCFBundle>(ref, kBundleType);
  return bundle ? bundle->identifier : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef ref)
{
  const QlmCFBundle* bundle = As<QlmCFBundle>(ref, kBundleType);
  if (!bundle) return nullptr;
  // The lock is held while folder is read, since QlmCFBundleRegister may rewrite it.
  std::lock_guard<std::mutex> guard(BundleRegistry::Instance().lock);
  return NewDirectoryURL(bundle->folder);
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef ref)
{
  const QlmCFBundle* bundle = As<QlmCFBundle>(ref, kBundleType);
  if (!bundle) return nullptr;
  std::lock_guard<std::mutex> guard(BundleRegistry::Instance().lock);
  if (bundle->folder.empty()) return nullptr;
  // Avoids a doubled slash when the folder is the root.
  const std::string separator = bundle->folder == "/" ? "" : "/";
  return NewDirectoryURL(bundle->folder + separator + QLM_BUNDLE_RESOURCES_FOLDER);
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef ref)
{
  const QlmCFBundle* bundle = As<QlmCFBundle>(ref, kBundleType);
  if (!bundle) return nullptr;
  std::lock_guard<std::mutex> guard(BundleRegistry::Instance().lock);
  // An empty executable path gives no URL.
  if (bundle->executable.empty()) return nullptr;
  return new QlmCFURL(bundle->executable, false);
}

// ---- system services ----

OSErr Gestalt(OSType selector, SInt32* response)
{
  // Only the system-version selector with a non-null response is answered.
  if (selector != gestaltSystemVersion || !response) return -5551;  // unknown selector
  *response = 0x1070;
  return noErr;
}
