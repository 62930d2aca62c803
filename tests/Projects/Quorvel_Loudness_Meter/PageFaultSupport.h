#pragma once
// Page faults of the calling thread, and whether the system backs memory
// advised for large pages with them, for the tests that count the faults a
// large copy takes.

#include <sys/resource.h>

#include <fstream>
#include <string>

inline long MinorFaultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// False under the sanitizers, whose allocators map memory their own way and
// whose shadow memory faults in beside every write.
inline bool FaultsAreTheProgramsOwn() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  return true;
}

// False where the system gives no large pages on advice, and under the
// sanitizers.
inline bool AdvisedLargePagesAvailable() {
  if (!FaultsAreTheProgramsOwn()) return false;
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(setting, modes);
  return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}
