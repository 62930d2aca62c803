/*
 * Prints the measurement as one JSON object on standard output. Every reading passes through Shown
 * or ShownRange and then JsonNumber, so a reading with no value and any non-finite number both
 * print as null. Every name passes through JsonString, so any bytes a file name holds still give
 * valid JSON.
 */
#include "tools/JsonReport.h"

#include <cmath>
#include <cstdio>

#include "tools/HostSession.h"
#include "tools/Names.h"
#include "tools/Numbers.h"

namespace qlmhost {
namespace {

// A reading for JSON: null where the window shows "-".
std::string JsonReading(bool holdsValue, double value) { return JsonNumber(holdsValue, value); }

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The bytes of the well-formed UTF-8 sequence that starts at `p`, or 0 where
// none does: a stray continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, or a sequence cut short (the terminating 0 is no
// continuation byte, so nothing past it is read).
size_t Utf8SequenceBytes(const unsigned char* p)
{
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) return IsContinuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After 0xE0 the second byte must be at least 0xA0, which rules out overlong forms. After 0xED
    // it must be at most 0x9F, so ED A0 80, a surrogate, returns 0.
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && IsContinuation(p[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After 0xF0 the second byte must be at least 0x90 (overlong). After 0xF4 it must be at most
    // 0x8F, which would otherwise pass U+10FFFF.
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && IsContinuation(p[2]) && IsContinuation(p[3]) ? 4 : 0;
  }
  // Reached for continuation bytes 0x80 to 0xBF, for 0xC0 and 0xC1, and for 0xF5 to 0xFF.
  return 0;
}

}  // namespace

std::string JsonNumber(bool known, double value)
{
  // JSON has no NaN or infinity, so these print as null just like unknown values.
  return known && std::isfinite(value) ? ShortestText(value) : "null";
}

std::string JsonString(const char* text)
{
  if (!text) return "null";
  std::string out = "\"";
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const unsigned char c = *p;
    if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++p;
      continue;
    }
    // The quote and backslash are single ASCII bytes, so the backslash goes first and the byte
    // itself is then copied as a one-byte sequence.
    if (c == '"' || c == '\\') out += '\\';
    const size_t bytes = Utf8SequenceBytes(p);
    if (bytes == 0) {
      out += "\\ufffd";
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), bytes);
    p += bytes;
  }
  return out + "\"";
}

namespace {

std::string JsonRestoredState(const Options& options, const RestoredState& restored)
{
  // With no state restored, the field is null rather than an object.
  if (!restored.restored) return "null";
  return "{\"file\": " + JsonString(options.restoreStateAsGiven.c_str()) +
         ", \"continued\": " + (restored.continued ? "true" : "false") +
         ", \"measured_s\": " + JsonNumber(restored.isMeasurement, restored.measuredSeconds) + "}";
}

}  // namespace

void PrintJsonReport(const Options& options, const SignalSource& source, const MeasureReport& report)
{
  const MeterReadings& r = report.readings;
  const LoudnessUnits units = LoudnessUnitsOf(report.standard);
  auto json = [](ShownReading reading) { return JsonReading(reading.holdsValue, reading.value); };
  std::printf(
      "{\"file\": %s, \"integrated\": %s, \"loudness_range\": %s, \"momentary_max\": %s, "
      "\"short_term_max\": %s, \"true_peak_max\": %s, \"sample_rate\": %s, \"channels\": %d, \"frames\": %zu, "
      "\"duration_s\": %s, \"standard\": %s, \"loudness_unit\": %s, \"configuration\": %s, "
      "\"restored_state\": %s, \"run\": {\"block_size\": %ld, \"dispatch\": \"%s\"}}\n",
      options.fileAsGiven.empty() ? "null" : JsonString(options.fileAsGiven.c_str()).c_str(),
      json(Shown(report, r.integrated)).c_str(), json(ShownRange(report)).c_str(),
      json(Shown(report, r.momentaryMax)).c_str(), json(Shown(report, r.shortTermMax)).c_str(),
      json(Shown(report, r.truePeakMax)).c_str(), PlainText(source.SampleRate()).c_str(), source.Channels(),
      source.Frames(), JsonNumber(true, double(source.Frames()) / source.SampleRate()).c_str(),
      JsonString(StandardName(report.standard)).c_str(), JsonString(units.absolute).c_str(),
      JsonString(ConfigurationName(report.configuration)).c_str(),
      JsonRestoredState(options, report.restoredState).c_str(), options.block, options.fast ? "fast" : "entry");
}

}  // namespace qlmhost
