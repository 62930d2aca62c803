// The meter's module loaded, used and unloaded again and again, as a host
// that scans or closes its plug-ins does: every unload leaves no memory of
// the module's behind (checked by the leak checker in the sanitizer build)
// and no handler into its unmapped code.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "standins/AudioUnit/AudioUnit.h"
#include "standins/AudioUnit/Components.h"
#include "standins/CoreFoundation/CoreFoundation.h"
#include "tools/HostSession.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLM_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QLM_LEAK_CHECKED 1
#endif

#ifdef QLM_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
// Fontconfig keeps its process-wide cache until exit by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

constexpr UInt32 kBlock = 512;

// The module opened as the host program opens it, with its entry registered
// as a component and its bundle known by identifier; closed in reverse.
class LoadedModule {
 public:
  LoadedModule() {
    mModule = dlopen(QLM_METER_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!mModule) return;
    auto entry = reinterpret_cast<ComponentRoutineProcPtr>(dlsym(mModule, QLM_METER_ENTRY));
    if (!entry) return;
    QlmCFBundleRegister(QLM_METER_ID, QLM_METER_BUNDLE, QLM_METER_MODULE);
    const ComponentDescription description{QlmFourCC("aufx"), QlmFourCC("QLMt"), QlmFourCC("Qrvl"), 0, 0};
    mComponent = RegisterComponentEntry(&description, entry, "meter");
  }
  ~LoadedModule() {
    if (mComponent) {
      UnregisterComponent(mComponent);
      QlmCFBundleRegister(QLM_METER_ID, "", "");
    }
    if (mModule) dlclose(mModule);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  Component Get() const { return mComponent; }

 private:
  void* mModule = nullptr;
  Component mComponent = nullptr;
};

// A unit opened, rendered, saved, restored and closed.
void UseOneUnit(Component component) {
  qlmhost::SineSource tone(2, 48000.0, 2.0, 997.0, -20.0);
  qlmhost::HostSession unit;
  ASSERT_EQ(unit.Open(component), noErr) << unit.LastError();
  unit.SetSource(&tone);
  ASSERT_EQ(unit.Negotiate(kBlock), noErr) << unit.LastError();
  ASSERT_EQ(unit.Render(48000, kBlock, true, 2, [](const float* const*, int, size_t) {}), noErr) << unit.LastError();
  CFPropertyListRef state = nullptr;
  ASSERT_EQ(unit.GetState(state), noErr) << unit.LastError();
  EXPECT_EQ(unit.SetState(state), noErr) << unit.LastError();
  CFRelease(state);
  unit.Close();
}

TEST(BundleUnload, LeavesNothingBehindOverLoadsUsesAndUnloads) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    LoadedModule module;
    ASSERT_NE(module.Get(), nullptr) << dlerror();
    UseOneUnit(module.Get());
  }
  // A fork after the unloads runs no handler of the module's.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#ifdef QLM_LEAK_CHECKED
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker's report is above";
#endif
}

}  // namespace
