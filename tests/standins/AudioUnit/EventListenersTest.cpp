// The list of parameter listeners exists before the first event: a host's
// first parameter set may come from a render thread, which must not
// allocate.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "standins/AudioUnit/AudioUnit.h"
#include "tests/support/AllocationCounter.h"

namespace {

int AllocationsOfAParameterEvent()
{
  AudioUnitEvent event{};
  event.mEventType = kAudioUnitEvent_ParameterValueChange;
  return static_cast<int>(
      allocation_counter::AllocationsDuring([&] { AUEventListenerNotify(nullptr, nullptr, &event); }));
}

// Only a process that has sent no event yet can show it, and the tests
// before this one in a shuffled run may have sent some: the event is sent
// in a process of its own, which the "threadsafe" style starts afresh (the
// default style forks this one, state and all).
TEST(AUEventListeners, TheFirstParameterEventOfAProcessAllocatesNothing)
{
  const std::string style = ::testing::FLAGS_gtest_death_test_style;
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(AllocationsOfAParameterEvent()), ::testing::ExitedWithCode(0), "");
  ::testing::FLAGS_gtest_death_test_style = style;
}

}  // namespace
