/*
 * Keeps the text in a std::string and maps the WDL-style calls onto it. Set, Append and Insert
 * take a prefix of the source bounded by maxlen through LimitedLength. Positions and counts
 * outside the text are clamped or ignored rather than rejected. Both formatted setters share one
 * vsnprintf helper that keeps whatever fits before the terminator.
 */
#include "standins/WDL/wdlstring.h"

#include <cstdio>
#include <cstring>

namespace {
// Number of characters of str to take under a limit of maxlen (0: all).
size_t LimitedLength(const char* str, int maxlen) {
  if (!str) return 0;
  if (maxlen <= 0) return std::strlen(str);
  // memchr looks at no more than maxlen bytes, so the source need not be terminated within the
  // limit: "abc" with maxlen 10 gives 3, "abcdef" with maxlen 4 gives 4.
  const void* nul = std::memchr(str, 0, static_cast<size_t>(maxlen));
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - str) : static_cast<size_t>(maxlen);
}
}  // namespace

void WDL_String::Set(const char* str, int maxlen) {
  mText.assign(str ? str : "", LimitedLength(str, maxlen));
}

void WDL_String::Append(const char* str, int maxlen) {
  if (str) mText.append(str, LimitedLength(str, maxlen));
}

void WDL_String::Insert(const char* str, int position, int maxlen) {
  if (!str) return;
  if (position < 0) position = 0;
  if (position > GetLength()) position = GetLength();
  mText.insert(static_cast<size_t>(position), str, LimitedLength(str, maxlen));
}

void WDL_String::DeleteSub(int position, int count) {
  if (position < 0 || position >= GetLength() || count <= 0) return;
  // erase clamps count to the characters left, so DeleteSub(2, 100) on "hello" leaves "he".
  mText.erase(static_cast<size_t>(position), static_cast<size_t>(count));
}

void WDL_String::SetLen(int length) {
  mText.resize(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
}

std::string WDL_String::Formatted(int maxlen, const char* format, va_list args) {
  if (maxlen <= 1 || !format) return std::string();
  std::string out(static_cast<size_t>(maxlen), '\0');
  const int written = std::vsnprintf(&out[0], out.size(), format, args);
  if (written < 0) return std::string();
  // vsnprintf returns the length the whole output would have had; from maxlen on the text was cut
  // to maxlen - 1 characters, so maxlen 4 with "12345" keeps "123".
  out.resize(written < maxlen ? static_cast<size_t>(written) : static_cast<size_t>(maxlen - 1));
  return out;
}

void WDL_String::SetFormatted(int maxlen, const char* format, ...) {
  va_list args;
  va_start(args, format);
  mText = Formatted(maxlen, format, args);
  va_end(args);
}

void WDL_String::AppendFormatted(int maxlen, const char* format, ...) {
  va_list args;
  va_start(args, format);
  mText += Formatted(maxlen, format, args);
  va_end(args);
}
