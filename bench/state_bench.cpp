// Saving and restoring the meter's class-info state with a long measurement,
// through the component entry as a host does when it saves and reopens a
// session. Prints one line per case:
//   state_mb chunk 24h VALUE          size of the measurement's chunk
//   state_ms restore 24h VALUE        setting the class-info dictionary
//   state_peak_mb restore 24h VALUE   memory the restore added at its peak
//   state_mb held 24h VALUE           memory the restored measurement holds
//   state_ms save 24h VALUE           getting the class-info dictionary
//   state_faults restore 24h N        minor page faults of the restore alone
//   state_faults save 24h N           minor page faults of the save alone
// Usage: state_bench [HOURS] (default 24).

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlugAU.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"
#include "standins/AudioUnit/AudioUnit.h"
#include "standins/CoreFoundation/CoreFoundation.h"
#include "tools/HostSession.h"

namespace {

constexpr double kRate = 48000.0;

ComponentResult MeterEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUEntry(params, storage, &MakePlug);
}

// Resident and peak resident memory of this process, in bytes.
size_t StatusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
  }
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Minor page faults of this process so far: each is a page touched for the
// first time, so they count the fresh memory an operation wrote.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class T>
void Append(std::vector<uint8_t>& bytes, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}
template <class T>
void AppendCounted(std::vector<uint8_t>& bytes, const std::vector<T>& items) {
  Append(bytes, static_cast<int32_t>(items.size()));
  const auto* p = reinterpret_cast<const uint8_t*>(items.data());
  bytes.insert(bytes.end(), p, p + sizeof(T) * items.size());
}

// The measurement part of a chunk holding `hours` of a programme whose
// loudness wanders around -23 LUFS, measured at 48 kHz.
std::vector<uint8_t> MeasurementOf(double hours) {
  const size_t slots10 = static_cast<size_t>(hours * 3600 * 100);
  const size_t slots100 = slots10 / 10;
  std::mt19937 random(7);
  std::normal_distribution<float> loudness(-23.0f, 4.0f);
  std::vector<float> levels(slots10);
  for (float& l : levels) l = loudness(random);
  std::vector<float> energies(slots100);
  for (size_t i = 0; i < slots100; ++i) energies[i] = std::pow(10.0f, (levels[i * 10] + 0.691f) / 10.0f);
  std::vector<float> sorted{0.0f};
  for (float e : energies)
    if (e > 1e-7f) sorted.push_back(e);
  std::sort(sorted.begin() + 1, sorted.end());

  std::vector<uint8_t> bytes;
  bytes.reserve(slots10 * 20 + slots100 * 16 + 4096);
  Append(bytes, int32_t(10500));
  for (double value : {-12.0, -14.0, -1.0, -23.0, 8.0, 0.5, 1.0, 0.5, 1.0}) Append(bytes, value);
  Append(bytes, int32_t(INT32_MAX));  // a day of samples does not fit
  Append(bytes, int32_t(3600));
  Append(bytes, int32_t(0));
  Append(bytes, int32_t(qlm::kDistributionBins));
  for (int i = 0; i < qlm::kDistributionBins; ++i) Append(bytes, double(i % 17));
  AppendCounted(bytes, levels);
  AppendCounted(bytes, levels);
  AppendCounted(bytes, levels);
  AppendCounted(bytes, std::vector<int32_t>(slots10, 0));
  AppendCounted(bytes, std::vector<int32_t>(slots10, kSlotWritten));
  AppendCounted(bytes, energies);
  AppendCounted(bytes, energies);
  AppendCounted(bytes, sorted);
  AppendCounted(bytes, std::vector<int32_t>(slots100, kSlotWritten));
  Append(bytes, kRate);
  return bytes;
}

// A class-info dictionary of the unit with the measurement in front of its
// own parameter block.
CFPropertyListRef StateWithMeasurement(qlmhost::HostSession& unit, std::vector<uint8_t> measurement) {
  CFPropertyListRef ownState = nullptr;
  if (unit.GetState(ownState) != noErr) return nullptr;
  auto dict = static_cast<CFDictionaryRef>(ownState);
  auto ownData = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("data")));
  // The unit's parameter block follows its head, bins, nine histories and
  // sample rate.
  const uint8_t* own = CFDataGetBytePtr(ownData);
  const uint8_t* end = own + CFDataGetLength(ownData);
  size_t at = 92 + 8 * qlm::kDistributionBins;
  for (int history = 0; history < 9; ++history) {
    int32_t count = 0;
    std::memcpy(&count, own + at, sizeof count);
    at += 4 + 4 * static_cast<size_t>(count);
  }
  measurement.insert(measurement.end(), own + at + 8, end);

  CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, dict);
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, measurement.data(), static_cast<CFIndex>(measurement.size()));
  CFDictionarySetValue(state, CFSTR("data"), data);
  CFRelease(data);
  CFRelease(ownState);
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
  if (!(hours > 0.0 && hours <= 48.0)) {
    std::fprintf(stderr, "usage: state_bench [HOURS up to 48]\n");
    return 2;
  }
  char label[32];
  std::snprintf(label, sizeof label, "%gh", hours);

  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("qlm-state-bench-" + std::to_string(getpid()));
  fs::create_directories(home / "bundle" / QLM_BUNDLE_RESOURCES_FOLDER);
  setenv("HOME", home.c_str(), 1);
  QlmCFBundleRegister(BUNDLE_ID, (home / "bundle").c_str(), "");
  const ComponentDescription description{PLUG_TYPE_CODE, PLUG_UNIQUE_ID, PLUG_MFR_ID, 0, 0};
  const Component component = RegisterComponentEntry(&description, &MeterEntry, PLUG_NAME);

  qlmhost::HostSession unit;
  qlmhost::SineSource silence(2, kRate, 1.0, 997.0, -200.0);
  unit.SetSource(&silence);
  if (unit.Open(component) != noErr || unit.Negotiate(512) != noErr) {
    std::fprintf(stderr, "state_bench: %s\n", unit.LastError().c_str());
    return 1;
  }

  CFPropertyListRef state = StateWithMeasurement(unit, MeasurementOf(hours));
  const size_t chunkBytes = static_cast<size_t>(
      CFDataGetLength(static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data")))));
  std::printf("state_mb chunk %s %.1f\n", label, chunkBytes / 1e6);

  const size_t residentBefore = StatusField("VmRSS:");
  ResetPeakMemory();
  const long faultsBeforeRestore = MinorFaults();
  auto start = std::chrono::steady_clock::now();
  const OSStatus restored = unit.SetState(state);
  const double restoreMs = MsSince(start);
  const long restoreFaults = MinorFaults() - faultsBeforeRestore;
  const size_t peak = StatusField("VmHWM:");
  const size_t residentAfter = StatusField("VmRSS:");
  if (restored != noErr) {
    std::fprintf(stderr, "state_bench: restore refused: %s\n", unit.LastError().c_str());
    return 1;
  }
  std::printf("state_ms restore %s %.1f\n", label, restoreMs);
  std::printf("state_faults restore %s %ld\n", label, restoreFaults);
  std::printf("state_peak_mb restore %s %.1f\n", label, (peak > residentBefore ? peak - residentBefore : 0) / 1e6);
  std::printf("state_mb held %s %.1f\n", label,
              (residentAfter > residentBefore ? residentAfter - residentBefore : 0) / 1e6);
  CFRelease(state);

  const long faultsBeforeSave = MinorFaults();
  start = std::chrono::steady_clock::now();
  CFPropertyListRef saved = nullptr;
  const OSStatus savedStatus = unit.GetState(saved);
  const double saveMs = MsSince(start);
  const long saveFaults = MinorFaults() - faultsBeforeSave;
  std::printf("state_ms save %s %.1f\n", label, saveMs);
  std::printf("state_faults save %s %ld\n", label, saveFaults);
  if (savedStatus != noErr) return 1;
  CFRelease(saved);
  unit.Close();
  fs::remove_all(home);
  return 0;
}
