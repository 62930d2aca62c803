#pragma once
// Trace hooks. The entry points of the core, the API layer and the view call
// Trace; in this system it produces no output. The helpers below only feed it.

#include <ctime>

#include "standins/WDL/wdlstring.h"

void Trace(const char* funcName, int line, const char* format, ...);
#define TRACE Trace(__FUNCTION__, __LINE__, "")

const char* VSTOpcodeStr(int opcode);
const char* AUSelectStr(int select);
const char* AUPropertyStr(int propID);
const char* AUScopeStr(int scope);

// True, restarting the timer, when more than `seconds` have passed since the last restart.
class Timer {
public:
  Timer() : mStart(std::clock()) {}
  bool Every(double seconds);

private:
  std::clock_t mStart;
};

// Tab, line feed, carriage return and space.
bool IsWhitespace(char c);
// Lower-cased copy of in, cut to outSize - 1 characters.
void ToLower(char* out, const char* in, int outSize);
// Local time "%Y%m%d %H:%M " and the UTC offset as +hhmm / -hhmm, in one static buffer.
const char* CurrentTime();
// Local minus UTC time in minutes, from the local and the UTC broken-down
// times of one instant: the minutes of the day differ, plus a day when the
// local date is the later one, minus a day when it is the earlier one.
int UtcOffsetMinutes(const std::tm& local, const std::tm& utc);
// "[" + month + day + " " + hh:mm + "]" from __DATE__ and __TIME__ style texts.
void CompileTimestamp(const char* date, const char* time, WDL_String* out);
// text + " " + the stamp, in one static string.
const char* AppendTimestamp(const char* date, const char* time, const char* text);
