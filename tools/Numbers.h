#pragma once
// Numbers and paths as the host program reads them from its command line and
// its scripts: the whole word must be the number, in range, or the reading
// fails (no sign where none belongs, no wrap-around, no trailing words).

#include <cstdint>
#include <string>

namespace qlmhost {

// Decimal, or hexadecimal after "0x"; at most `max`.
bool ParseCount(const std::string& text, uint64_t max, uint64_t& value);
// Decimal with an optional sign, within [min, max].
bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value);
// A finite decimal number.
bool ParseReal(const std::string& text, double& value);

// The shortest decimal text that reads back to the same double.
std::string ShortestText(double value);

// The same without an exponent, as a sample rate is read: "100000", "44100.5".
std::string PlainText(double value);

// A reading for the text report: one decimal and the unit. The number keeps
// to its column (six characters) whatever the value: one beyond it, which
// no measurement produces, is shown as the bound it passed (">9999.9").
std::string ReadingText(double value, const char* unit);

// The path made absolute against `folder` (itself absolute); an absolute or
// empty path is returned as it is.
std::string AbsolutePath(const std::string& path, const std::string& folder);
// The working folder now.
std::string WorkingFolder();

}  // namespace qlmhost
