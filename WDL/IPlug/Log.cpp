/*
 * Trace and the four name lookups are stubs, so tracing costs a call and yields nothing; the rest
 * are small text and time helpers. They are an interval timer on processor time, whitespace and
 * lower-casing helpers, a local-time stamp with its UTC offset, and a build stamp taken from
 * __DATE__ and __TIME__ style texts. CurrentTime and AppendTimestamp return pointers into static
 * storage, so each call overwrites the previous result.
 */
#include "WDL/IPlug/Log.h"

#include <cstdio>
#include <cstring>

void Trace(const char*, int, const char*, ...) {}

const char* VSTOpcodeStr(int) { return ""; }
const char* AUSelectStr(int) { return ""; }
const char* AUPropertyStr(int) { return ""; }
const char* AUScopeStr(int) { return ""; }

// std::clock counts processor time, not wall time, in CLOCKS_PER_SEC ticks, which POSIX fixes at
// one million, hence seconds * 1e6: Every(0.5) fires once 500000 ticks have passed.
bool Timer::Every(double seconds) {
  const std::clock_t now = std::clock();
  if (static_cast<double>(now - mStart) > seconds * 1e6) {
    mStart = now;
    return true;
  }
  return false;
}

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The output is always terminated and a null input gives an empty string; with outSize 4, "ABCDE"
// becomes "abc".
void ToLower(char* out, const char* in, int outSize) {
  if (!out || outSize < 1) return;
  int i = 0;
  for (; in && in[i] && i < outSize - 1; ++i) {
    const char c = in[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[i] = '\0';
}

// Example: local 01:30 on day 10 and UTC 23:00 on day 9 give 90 - 1380 = -1290, plus 1440 for the
// later local date, so 150 minutes.
int UtcOffsetMinutes(const std::tm& local, const std::tm& utc) {
  int offset = (local.tm_hour * 60 + local.tm_min) - (utc.tm_hour * 60 + utc.tm_min);
  // The dates differ near midnight: compare year first so a year end works too.
  const bool localLater = local.tm_year != utc.tm_year ? local.tm_year > utc.tm_year : local.tm_yday > utc.tm_yday;
  const bool localEarlier = local.tm_year != utc.tm_year ? local.tm_year < utc.tm_year : local.tm_yday < utc.tm_yday;
  if (localLater) offset += 1440;
  if (localEarlier) offset -= 1440;
  return offset;
}

const char* CurrentTime() {
  static char text[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // The sign is written on its own and the magnitude split, so 150 prints as "+0230" and -330 as
  // "-0530".
  int offset = UtcOffsetMinutes(local, utc);
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  const size_t length = std::strftime(text, sizeof(text), "%Y%m%d %H:%M ", &local);
  std::snprintf(text + length, sizeof(text) - length, "%c%02d%02d", sign, offset / 60, offset % 60);
  return text;
}

// Takes the first three characters of the date, then the two at offset 4, then the first five of
// the time.
void CompileTimestamp(const char* date, const char* time, WDL_String* out) {
  if (!out) return;
  const char* safeDate = date ? date : "";
  const char* safeTime = time ? time : "";
  out->Set("[");
  out->Append(safeDate, 3);
  if (std::strlen(safeDate) > 4) out->Append(safeDate + 4, 2);
  out->Append(" ");
  out->Append(safeTime, 5);
  out->Append("]");
}

const char* AppendTimestamp(const char* date, const char* time, const char* text) {
  static WDL_String combined;
  WDL_String stamp;
  CompileTimestamp(date, time, &stamp);
  combined.Set(text ? text : "");
  combined.Append(" ");
  combined.Append(stamp.Get());
  return combined.Get();
}
