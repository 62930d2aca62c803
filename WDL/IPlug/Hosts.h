#pragma once
// Host identity from the host's name, and version numbers packed as
// 0xMMMMmmbb (major in the upper 16 bits, read unsigned; minor in bits 8-15;
// patch in bits 0-7). Writers into caller buffers take the buffer's size,
// terminator included, and cut the text to fit.

#include "WDL/IPlug/IPlugStructs.h"

// Lower-cases the name (its first 255 characters) and tests known
// substrings in a fixed order; the first found decides. 0 when none; null
// reads as the empty name.
EHost LookUpHost(const char* name);
// Display name of a host value, "Unknown" for values the table lacks.
void GetHostNameStr(EHost host, char* out, int outSize);

void GetVersionParts(int version, int* major, int* minor, int* patch);
int GetDecimalVersion(int version);
// "v%d.%d.%d"
void GetVersionStr(int version, char* out, int outSize);
