// A history store against a plain array: whatever order the writes come in
// (at the end, past it after a jump, before it, after a pre-roll), and
// whether it started empty or from a restore's bulk build, every range
// inside the history summarises to what its slots hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_History.h"

namespace {

constexpr float kGap = -100.0f;

// Integer values keep every sum exact, so any order of adding agrees.
float Value(std::mt19937& random) { return float(int(random() % 200) - 150); }

// The store and the slots it should hold.
struct ModelledStore {
  explicit ModelledStore(int64_t reach = 0, int64_t assigned = 0) : store(kGap, reach, assigned) {}
  HistoryStore<float> store;
  std::vector<float> slots;  // slot k of the history
  int64_t shift = 0;
  RetireList retired;

  void Set(int64_t k, float v) {
    if (k >= int64_t(slots.size())) slots.resize(size_t(k) + 1, kGap);
    slots[size_t(k)] = v;
    store.Set(k, v, retired);
  }
  // The bulk build of a restore: random values, with whole pages of gap
  // fill among them (pages the store leaves out).
  void Assign(int64_t n, std::mt19937& random) {
    slots.resize(size_t(n));
    for (int64_t k = 0; k < n; ++k) slots[size_t(k)] = (k / 5000) % 3 == 1 ? kGap : Value(random);
    store.Assign(n, [this](int64_t k) { return slots[size_t(k)]; });
  }
  void Prepend(int64_t count) {
    slots.insert(slots.begin(), size_t(count), kGap);
    shift -= count;
    store.Prepend(count, retired);
  }
};


void ExpectEveryRangeMatches(const ModelledStore& m, std::mt19937& random, const std::string& step, int trials) {
  const int64_t size = int64_t(m.slots.size());
  ASSERT_EQ(m.store.Size(), size) << step;
  for (int trial = 0; trial < trials; ++trial) {
    const int64_t first = int64_t(random() % uint64_t(size));
    const int64_t count = 1 + int64_t(random() % uint64_t(size - first));
    double sum = 0.0;
    float max = -std::numeric_limits<float>::infinity();
    for (int64_t k = first; k < first + count; ++k) {
      sum += m.slots[size_t(k)];
      max = std::max(max, m.slots[size_t(k)]);
    }
    const RangeSummary<float> s = m.store.Summarise(first, count, m.shift);
    ASSERT_EQ(s.sum, sum) << step << ": slots " << first << " + " << count;
    ASSERT_EQ(s.max, max) << step << ": slots " << first << " + " << count;
  }
}

struct Step {
  const char* name;
  void (*apply)(ModelledStore&, std::mt19937&);
};
const Step kSteps[] = {
    {"writes at the end",
     [](ModelledStore& m, std::mt19937& r) {
       for (int i = 0; i < 5000; ++i) m.Set(int64_t(m.slots.size()), Value(r));
     }},
    {"a short jump", [](ModelledStore& m, std::mt19937& r) { m.Set(int64_t(m.slots.size()) + 37, Value(r)); }},
    {"a jump onto a long run's end",
     [](ModelledStore& m, std::mt19937& r) {
       const int64_t to = (int64_t(m.slots.size()) - m.shift + 8192) / 8192 * 8192 + m.shift - 1;
       m.Set(to, Value(r));
     }},
    {"writes at the end again",
     [](ModelledStore& m, std::mt19937& r) {
       for (int i = 0; i < 3000; ++i) m.Set(int64_t(m.slots.size()), Value(r));
     }},
    {"rewrites before the end",
     [](ModelledStore& m, std::mt19937& r) {
       for (int i = 0; i < 500; ++i) m.Set(int64_t(r() % m.slots.size()), Value(r));
     }},
    {"a pre-roll", [](ModelledStore& m, std::mt19937&) { m.Prepend(1000); }},
    {"writes into the pre-roll",
     [](ModelledStore& m, std::mt19937& r) {
       for (int64_t k = 0; k < 700; ++k) m.Set(k, Value(r));
     }},
    {"a second pre-roll, from a first cell no run starts at",
     [](ModelledStore& m, std::mt19937&) { m.Prepend(777); }},
    {"rewrites across both pre-rolls",
     [](ModelledStore& m, std::mt19937& r) {
       for (int i = 0; i < 1500; ++i) m.Set(int64_t(r() % 2500), Value(r));
     }},
    {"writes at the end after the pre-roll",
     [](ModelledStore& m, std::mt19937& r) {
       for (int i = 0; i < 3000; ++i) m.Set(int64_t(m.slots.size()), Value(r));
     }},
    {"gap fill written at the end",
     [](ModelledStore& m, std::mt19937&) {
       for (int i = 0; i < 200; ++i) m.Set(int64_t(m.slots.size()), kGap);
     }},
    {"a far jump", [](ModelledStore& m, std::mt19937& r) { m.Set(int64_t(m.slots.size()) + 300000, Value(r)); }},
    {"writes at the end after the far jump",
     [](ModelledStore& m, std::mt19937& r) {
       for (int i = 0; i < 2000; ++i) m.Set(int64_t(m.slots.size()), Value(r));
     }},
};

TEST(HistoryStore, RangesMatchTheSlotsWhateverTheOrderOfWrites) {
  ModelledStore m;
  std::mt19937 random(7);
  for (const Step& step : kSteps) {
    step.apply(m, random);
    ExpectEveryRangeMatches(m, random, step.name, 300);
  }
}

// Short ones, which store no summary longer than themselves, and one long
// enough that its pages come from one slab: the store then grows, rewrites
// and pre-rolls as any other, and frees what it took from where it took it.
TEST(HistoryStore, ABulkBuiltStoreReadsAndChangesLikeAnyOther) {
  for (const int64_t length : {1, 100, 4097, 700000}) {
    SCOPED_TRACE(testing::Message() << "built with " << length << " slots");
    ModelledStore m;
    std::mt19937 random(11);
    m.Assign(length, random);
    ExpectEveryRangeMatches(m, random, "assigned", 60);
    for (const Step& step : kSteps) {
      step.apply(m, random);
      ExpectEveryRangeMatches(m, random, step.name, 60);
    }
  }
}

// The engine's stores cover their whole reach in their directories from the
// start: the same ranges read the same.
TEST(HistoryStore, AStoreCoveringItsReachReadsLikeAnyOther) {
  ModelledStore m(600000);
  std::mt19937 random(13);
  for (const Step& step : kSteps) {
    step.apply(m, random);
    ExpectEveryRangeMatches(m, random, step.name, 300);
  }
}

// A store told the length of its build takes its directories, leaves and
// pages from its own slab. Growth beyond the reach then outgrows directories
// that lie in the slab, and pre-rolls reach before it: the store reads the
// same, and gives back every block to where it came from (a block of the
// slab freed on its own is a fault the allocator reports).
TEST(HistoryStore, AStoreBuiltInItsOwnSlabReadsAndChangesLikeAnyOther) {
  struct Case {
    int64_t reach;
    int64_t assigned;
  };
  const Case cases[] = {{0, 100}, {3000, 1}, {3000, 2500}, {600000, 4097}, {800000, 700000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reach " << c.reach << ", built with " << c.assigned << " slots");
    ModelledStore m(c.reach, c.assigned);
    std::mt19937 random(17);
    m.Assign(c.assigned, random);
    ExpectEveryRangeMatches(m, random, "assigned", 60);
    for (const Step& step : kSteps) {
      step.apply(m, random);
      ExpectEveryRangeMatches(m, random, step.name, 60);
    }
  }
}

}  // namespace

// A short history that a pre-roll carried before its store's first cell is
// cleared where it lies by a restart: the runs before cell 0 are passed over
// (they were never the history's), and the history after the restart reads
// its own value alone, then gap fill as it grows.
TEST(HistoryStore, AShortHistoryPrerolledBeforeCellZeroRestartsClean) {
  ModelledStore m;
  for (int64_t k = 0; k < 50; ++k) m.Set(k, float(k));
  m.Prepend(100);
  for (int64_t k = 0; k < 100; ++k) m.Set(k, -float(k));
  m.store.Restart(7.0f, m.retired);
  ASSERT_EQ(m.store.Size(), 1);
  const int64_t shift = m.store.Shift();
  EXPECT_EQ(m.store.Get(0, shift), 7.0f);
  m.store.Set(120, 3.0f, m.retired);
  const RangeSummary<float> whole = m.store.Summarise(0, 121, shift);
  EXPECT_EQ(whole.sum, 7.0 + 3.0 + 119 * double(kGap));
  EXPECT_EQ(whole.max, 7.0f);
}
