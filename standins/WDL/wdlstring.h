#pragma once
// WDL_String: a growable NUL-terminated text. Get() never returns null, so
// callers may hand it straight to C text functions.
//
// Length limits: every `maxlen` below counts characters of the source (Set,
// Append, Insert) or the size of a buffer including its terminator
// (SetFormatted, AppendFormatted, as snprintf does). 0 means "no limit" for
// the first kind.

#include <cstdarg>
#include <string>

class WDL_String {
public:
  WDL_String() = default;
  explicit WDL_String(const char* initial, int maxlen = 0) { Set(initial, maxlen); }
  WDL_String(const WDL_String&) = default;
  WDL_String& operator=(const WDL_String&) = default;
  WDL_String(WDL_String&&) noexcept = default;
  WDL_String& operator=(WDL_String&&) noexcept = default;

  // Replaces the text with at most maxlen characters of str (all when 0).
  void Set(const char* str, int maxlen = 0);
  void Append(const char* str, int maxlen = 0);
  // Inserts at a position clamped to [0, length].
  void Insert(const char* str, int position, int maxlen = 0);
  // Removes up to count characters from position on; out-of-range parts are ignored.
  void DeleteSub(int position, int count);
  // Cuts the text to `length` characters or pads it with NUL bytes.
  void SetLen(int length);

  // Formats into the text; the result keeps below maxlen characters.
  void SetFormatted(int maxlen, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  void AppendFormatted(int maxlen, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;

  char* Get() { return &mText[0]; }
  const char* Get() const { return mText.c_str(); }
  int GetLength() const { return static_cast<int>(mText.size()); }

private:
  static std::string Formatted(int maxlen, const char* format, va_list args);
  std::string mText;
};
