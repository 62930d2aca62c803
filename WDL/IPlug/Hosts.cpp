/*
 * Finds which host is running from its name by searching a fixed substring table. It also maps a
 * host value back to a display name, and unpacks or formats packed version numbers. The lookup and
 * the display names use two separate tables, so the two need not list the same hosts.
 */
#include "WDL/IPlug/Hosts.h"

#include <cstdio>
#include <cstring>

#include "WDL/IPlug/Log.h"

namespace {
// One entry of the substring table searched by LookUpHost.
struct HostName {
  const char* substring;  // searched in the lower-cased host name
  EHost host;
};

// Tested in this order; the first substring found decides.
constexpr HostName kHostSubstrings[] = {
    {"cubase", kHostCubase},         {"reaper", kHostReaper},
    {"nuendo", kHostNuendo},         {"cakewalk", kHostSonar},
    {"samplitude", kHostSamplitude}, {"fruity", kHostFL},
    {"live", kHostAbletonLive},      {"melodyne", kHostMelodyneStudio},
    {"vstmanlib", kHostVSTScanner},  {"aulab", kHostAULab},
    {"garageband", kHostGarageBand}, {"forte", kHostForte},
    {"chainer", kHostChainer},       {"audition", kHostAudition},
    {"orion", kHostOrion},           {"sawstudio", kHostSAWStudio},
    {"logic", kHostLogic},           {"digital", kHostDigitalPerformer},
    {"audiomulch", kHostAudioMulch}, {"presonus", kHostStudioOne},
    {"vst3plugintesthost", kHostVST3TestHost},
    {"protools", kHostProTools},     {"ardour", kHostArdour},
    {"openmpt", kHostOpenMPT},       {"renoise", kHostRenoise},
    {"standalone", kHostStandalone}, {"wavelab", kHostWaveLab},
};

// Display names; kHostVegas has a name here but no substring entry, and kHostMelodyneStudio has a
// substring but falls to "Unknown" here.
const char* DisplayName(EHost host) {
  switch (host) {
    case kHostReaper: return "Reaper";
    case kHostProTools: return "ProTools";
    case kHostCubase: return "Cubase";
    case kHostNuendo: return "Nuendo";
    case kHostSonar: return "Sonar";
    case kHostVegas: return "Vegas";
    case kHostFL: return "FLStudio";
    case kHostSamplitude: return "Samplitude";
    case kHostAbletonLive: return "Live";
    case kHostVSTScanner: return "VSTScanner";
    case kHostAULab: return "AULab";
    case kHostForte: return "Forte";
    case kHostChainer: return "Chainer";
    case kHostAudition: return "Audition";
    case kHostOrion: return "Orion";
    case kHostSAWStudio: return "SAWStudio";
    case kHostLogic: return "Logic";
    case kHostGarageBand: return "GarageBand";
    case kHostDigitalPerformer: return "DigitalPerformer";
    case kHostStandalone: return "Standalone";
    case kHostAudioMulch: return "AudioMulch";
    case kHostStudioOne: return "StudioOne";
    case kHostVST3TestHost: return "VST3PluginTestHost";
    case kHostArdour: return "Ardour";
    case kHostRenoise: return "Renoise";
    case kHostOpenMPT: return "OpenMPT";
    case kHostWaveLab: return "WaveLab";
    default: return "Unknown";
  }
}
}  // namespace

EHost LookUpHost(const char* name) {
  char lowered[256];
  // The 256-byte buffer holds at most 255 characters plus the terminator.
  ToLower(lowered, name ? name : "", sizeof(lowered));
  // The first match wins: a name containing both "cubase" and "nuendo" gives Cubase, and
  // "REAPER64" lowers to "reaper64", which matches "reaper".
  for (const HostName& entry : kHostSubstrings)
    if (std::strstr(lowered, entry.substring)) return entry.host;
  return kHostUnknown;
}

void GetHostNameStr(EHost host, char* out, int outSize) {
  // snprintf cuts the name to outSize - 1 characters and always terminates it; a null or empty
  // buffer gets nothing.
  if (out && outSize > 0) std::snprintf(out, static_cast<size_t>(outSize), "%s", DisplayName(host));
}

void GetVersionParts(int version, int* major, int* minor, int* patch) {
  // Read unsigned so that a version with the top bit set gives a large major rather than a
  // negative one.
  const unsigned packed = static_cast<unsigned>(version);
  if (major) *major = static_cast<int>(packed >> 16);
  if (minor) *minor = static_cast<int>((packed >> 8) & 0xFF);
  // Example: 0x00010203 gives major 1, minor 2, patch 3; any null out-pointer is skipped.
  if (patch) *patch = static_cast<int>(packed & 0xFF);
}

int GetDecimalVersion(int version) {
  int major, minor, patch;
  GetVersionParts(version, &major, &minor, &patch);
  // Example: 0x00010203 gives 1*10000 + 2*100 + 3 = 10203.
  return major * 10000 + minor * 100 + patch;
}

void GetVersionStr(int version, char* out, int outSize) {
  if (!out || outSize < 1) return;
  int major, minor, patch;
  GetVersionParts(version, &major, &minor, &patch);
  // Example: 0x00010203 gives "v1.2.3", cut to fit outSize.
  std::snprintf(out, static_cast<size_t>(outSize), "v%d.%d.%d", major, minor, patch);
}
