#pragma once
// The values of one array read where they are stored (native byte order, any
// alignment), such as a saved state's bytes, so that a restore builds from
// them without copying them first. Borrowed: the bytes must stay alive and
// unchanged while it is read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

template <class T>
class StoredValues {
 public:
  static_assert(std::is_trivially_copyable<T>::value, "values are read as bytes");

  StoredValues() = default;
  StoredValues(const void* bytes, size_t count) : mBytes(static_cast<const uint8_t*>(bytes)), mCount(count) {}
  // The values of a contiguous container of T (a vector), read where it holds them.
  template <class Container,
            class = std::enable_if_t<std::is_same<typename Container::value_type, T>::value &&
                                     std::is_pointer<decltype(std::declval<const Container&>().data())>::value>>
  StoredValues(const Container& values) : StoredValues(values.data(), values.size()) {}

  size_t size() const { return mCount; }
  bool empty() const { return mCount == 0; }
  T operator[](size_t i) const {
    T value;
    std::memcpy(&value, mBytes + i * sizeof(T), sizeof value);
    return value;
  }
  // Values first .. first + count - 1 into out (inside the size).
  void CopyTo(size_t first, size_t count, T* out) const {
    if (count > 0) std::memcpy(out, mBytes + first * sizeof(T), count * sizeof(T));
  }

 private:
  const uint8_t* mBytes = nullptr;
  size_t mCount = 0;
};
