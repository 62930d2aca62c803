// The store of parameter sets parked for the instance lock: what a take
// hands out, in what order, and that posts from several threads at once
// lose nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "WDL/IPlug/DeferredParamSets.h"

namespace {

using ParamSet = std::pair<int, double>;

std::vector<ParamSet> TakeEverything(DeferredParamSets& sets)
{
  std::vector<ParamSet> taken;
  sets.TakeAll([&](int paramIdx, double value) { taken.emplace_back(paramIdx, value); });
  return taken;
}

struct ParkedOrderCase {
  const char* name;
  std::vector<ParamSet> posted;
  std::vector<ParamSet> taken;
};

TEST(DeferredParamSets, ATakeHandsOutTheSetsInTheOrderTheyWereMade)
{
  const ParkedOrderCase cases[] = {
      {"one set", {{2, 0.5}}, {{2, 0.5}}},
      {"a parameter set again after another", {{0, 3}, {1, -18}, {0, 3}}, {{0, 3}, {1, -18}, {0, 3}}},
      {"the same parameter twice", {{1, 1}, {1, 2}}, {{1, 1}, {1, 2}}},
      {"nothing", {}, {}},
  };
  for (const ParkedOrderCase& c : cases) {
    DeferredParamSets sets(3);
    for (const ParamSet& set : c.posted) sets.Post(set.first, set.second);
    EXPECT_EQ(sets.Any(), !c.posted.empty()) << c.name;
    EXPECT_EQ(TakeEverything(sets), c.taken) << c.name;
    EXPECT_FALSE(sets.Any()) << c.name;
    EXPECT_TRUE(TakeEverything(sets).empty()) << c.name;
  }
}

// Past the ring's capacity a parameter keeps only its latest value, after
// everything that came before it.
TEST(DeferredParamSets, BeyondTheRingTheLatestValueOfEachParameterIsKept)
{
  DeferredParamSets sets(3);
  const int nPosts = static_cast<int>(DeferredParamSets::kQueueCapacity) + 40;
  std::vector<ParamSet> posted;
  for (int i = 0; i < nPosts; ++i) posted.emplace_back(i % 3, i);
  for (const ParamSet& set : posted) sets.Post(set.first, set.second);

  const std::vector<ParamSet> taken = TakeEverything(sets);
  const size_t inRing = DeferredParamSets::kQueueCapacity;
  ASSERT_EQ(taken.size(), inRing + 3);
  EXPECT_EQ(std::vector<ParamSet>(taken.begin(), taken.begin() + inRing),
            std::vector<ParamSet>(posted.begin(), posted.begin() + inRing));
  EXPECT_EQ(std::vector<ParamSet>(taken.begin() + inRing, taken.end()),
            std::vector<ParamSet>(posted.end() - 3, posted.end()));
  // The ring is free again.
  sets.Post(1, 7.0);
  EXPECT_EQ(TakeEverything(sets), (std::vector<ParamSet>{{1, 7.0}}));
}

TEST(DeferredParamSets, TheLatestWaitingSetOfAParameterIsKnownUntilItIsTaken)
{
  DeferredParamSets sets(2);
  double value = 0.0;
  EXPECT_FALSE(sets.Waiting(0, &value));
  sets.Post(0, 3.0);
  sets.Post(1, 4.0);
  sets.Post(0, 5.0);
  ASSERT_TRUE(sets.Waiting(0, &value));
  EXPECT_EQ(value, 5.0);
  // Still waiting while the take applies it, so a reader never sees an older value.
  sets.TakeAll([&](int paramIdx, double) {
    double waiting = 0.0;
    if (paramIdx == 0) {
      EXPECT_TRUE(sets.Waiting(0, &waiting));
    }
  });
  EXPECT_FALSE(sets.Waiting(0, &value));
  EXPECT_FALSE(sets.Waiting(1, &value));
}

// A reaction to a taken set may set a parameter the way a window does,
// which takes again: that inner take leaves the outer one's sets alone.
TEST(DeferredParamSets, ATakeFromInsideATakeDoesNothing)
{
  DeferredParamSets sets(2);
  sets.Post(0, 1.0);
  sets.Post(1, 2.0);
  std::vector<ParamSet> taken;
  sets.TakeAll([&](int paramIdx, double value) {
    taken.emplace_back(paramIdx, value);
    if (paramIdx == 0) {
      sets.Post(0, 3.0);
      EXPECT_TRUE(TakeEverything(sets).empty());
    }
  });
  EXPECT_EQ(taken, (std::vector<ParamSet>{{0, 1.0}, {1, 2.0}}));
  EXPECT_EQ(TakeEverything(sets), (std::vector<ParamSet>{{0, 3.0}}));
}

// Render threads of a pool post, far more than the ring holds, while the
// holder of the lock takes: the last set of each is the one that stays.
TEST(DeferredParamSets, PostsFromSeveralThreadsBesideTakesLoseNothing)
{
  constexpr int kThreads = 4;
  constexpr int kPostsPerThread = 20000;
  DeferredParamSets sets(kThreads);
  std::vector<double> applied(kThreads, -1.0);
  auto take = [&] {
    sets.TakeAll([&](int paramIdx, double value) { applied[static_cast<size_t>(paramIdx)] = value; });
  };
  std::atomic<int> running{kThreads};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPostsPerThread; ++i) sets.Post(t, i);
      running.fetch_sub(1);
    });
  while (running.load() > 0) take();
  for (std::thread& poster : posters) poster.join();
  take();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(applied[static_cast<size_t>(t)], kPostsPerThread - 1.0) << t;
}

}  // namespace
