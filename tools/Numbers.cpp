/*
 * Reads counts, signed integers and reals from text, accepting a word only when all of it is the
 * number and the number is in range. It also writes doubles back as text and makes paths absolute.
 * Each parser writes `value` only on success, so a rejected word leaves the caller's value as it
 * was.
 */
#include "tools/Numbers.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qlmhost {

bool ParseCount(const std::string& text, uint64_t max, uint64_t& value)
{
  // "0x" alone is not taken as hexadecimal, so it then fails as decimal at the x; unsigned
  // from_chars takes no sign, so "-1" fails.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  uint64_t parsed = 0;
  const auto [end, fault] = std::from_chars(first, last, parsed, hex ? 16 : 10);
  if (first == last || fault != std::errc() || end != last || parsed > max) return false;
  value = parsed;
  return true;
}

bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value)
{
  // from_chars takes no '+', so a leading one is skipped, but not when it is the whole text, which
  // then fails.
  const char* first = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  int64_t parsed = 0;
  const auto [end, fault] = std::from_chars(first, last, parsed);
  if (first == last || fault != std::errc() || end != last || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

bool ParseReal(const std::string& text, double& value)
{
  // Decimal only: strtod would also take hexadecimal, "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  // A trailing character, or a value past the double's range such as 1e999, fails the reading.
  if (*end || errno == ERANGE || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string ShortestText(double value)
{
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string PlainText(double value)
{
  char text[512];  // the longest finite double written out in full
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return result.ec == std::errc() ? std::string(text, result.ptr) : ShortestText(value);
}

std::string ReadingText(double value, const char* unit)
{
  constexpr double kLargestShown = 9999.9, kLowestShown = -999.9;
  char number[16];
  // The 0.05 follows %.1f rounding: 9999.94 still prints as 9999.9, and 9999.95 or above prints as
  // ">9999.9".
  if (value >= kLargestShown + 0.05)
    std::snprintf(number, sizeof number, ">%.1f", kLargestShown);
  else if (value <= kLowestShown - 0.05)
    std::snprintf(number, sizeof number, "<%.1f", kLowestShown);
  else
    std::snprintf(number, sizeof number, "%.1f", value);
  return std::string(number) + " " + unit;
}

std::string AbsolutePath(const std::string& path, const std::string& folder)
{
  if (path.empty() || path[0] == '/') return path;
  // A slash is added only where the folder lacks one: "a.wav" against "/tmp" gives "/tmp/a.wav".
  return folder + (folder.empty() || folder.back() != '/' ? "/" : "") + path;
}

std::string WorkingFolder()
{
  std::vector<char> buffer(4096);
  // getcwd reports ERANGE when the buffer is too short, so the buffer is doubled until the path
  // fits; any other failure gives an empty string.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace qlmhost
